"""Reads the class catalogue (catalogue/*.cat and registration.txt) into a
model and checks its structure: names, kinds, tails, bases, slot order and
counts. The types of the slots are checked by their type words (typemap.py).

Every fault is a CatalogueError whose text is one line, "file:line: fault".
Run as a script it loads the catalogue and prints one line per class.
"""
import glob
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE_DIR = os.path.join(os.path.dirname(os.path.dirname(HERE)), "catalogue")

sys.path.insert(0, HERE)
import check_enums  # noqa: E402

KINDS = ("reference", "value", "static", "interface", "interface-wrapper")
# A .NET interface Python code cannot implement: a wrapper whose objects
# come only from .NET (`interface-wrapper`).
WRAPPER_INTERFACE = "interface-wrapper"

TAILS = {
    "reference": ["btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable"],
    "value": ["btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable",
              "btp_GetTpExtraBind", "btp_GetTpExtraTie"],
    "vector": ["btp_TypeOf", "btp_CastTo", "btp_CastFrom", "btp_ReInterpretObj", "btp_CastAs",
               "btp_IsAssignable", "btp_GetTpExtraBind", "btp_GetTpExtraTie"],
    "typeof": ["btp_TypeOf"],
    "interface": ["btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable", "btp_GetType", "btp_GetTpExtraBind"],
    "interface-wrapper": ["btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable", "btp_GetTpExtraBind"],
}
# The tails each kind of class may end with.
KIND_TAILS = {"value": ("value", "vector"), "reference": ("reference", "typeof"), "static": ("reference",),
              "interface": ("interface",), "interface-wrapper": ("interface-wrapper",)}
# The members an interface (implementable or wrapped) may have: no constructor.
INTERFACE_MEMBER_KINDS = ("method", "get", "set")
HASH_RE = re.compile(r"^[0-9A-F]{8}$")
# A collection type of the generic module, named by its family and element hash.
COLLECTION_RE = re.compile(r"^_(ArrayWrapper|ListWrapper|IListWrapper|IColWrapper|IterWrapper)_[0-9A-F]{8}$")
# An argument-only bridge class of "Zantor.WrpGen.Generic", named by its family and element hash.
ARGTABLE_RE = re.compile(r"^SiApi(Array|List|Enumerable)_[0-9A-F]{8}$")
# Catalogue files: their stems name generated files and C identifiers.
FILE_RE = re.compile(r"^[a-z][a-z0-9_]*\.cat$")

MEMBER_KINDS = ("ctor", "method", "static", "get", "set", "const", "item")

SLOT_GRAMMAR = {
    "ctor": re.compile(r"^ctor_\d{3}_\w+$"),
    "method": re.compile(r"^call_\d{3}_\w+$"),
    "static": re.compile(r"^call_\d{3}_\w+$"),
    "get": re.compile(r"^get_\w+$"),
    "set": re.compile(r"^set_\w+$"),
    "const": re.compile(r"^getsa_\w+$"),
    "item": re.compile(r"^btp_Sq(Get|Set)Item$"),
}
# Slot groups must come in this order in a table.
GROUP_ORDER = {"ctor": 0, "method": 1, "static": 1, "get": 2, "set": 2, "const": 3, "item": 4}

BRIDGE_RE = re.compile(r"^(WrpNs_[A-Za-z0-9]+\.)+WrpCs_[A-Za-z0-9]{1,8}_[0-9A-F]{8,9}$")
IDENT_RE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
SLOT_LINE_RE = re.compile(
    r"^(?P<delegate>(?:\w+\.)?\w+)\s+(?P<member>ctor|item|(?:method|static|get|set|const)\s+\w+)"
    r"\s*(?:\((?P<params>[^)]*)\))?\s*(?:->\s*(?P<result>\S+))?\s*$")


class CatalogueError(Exception):
    """A fault of the catalogue, at a place: str() is "file:line: fault"."""

    def __init__(self, where, fault):
        Exception.__init__(self, fault if where is None else "%s: %s" % (where, fault))
        self.where = where
        self.fault = fault


def split_record(type_name):
    """('_IListWrapper_F77919C5', True) for '_IListWrapper_F77919C5&', a result
    returned as a HandleRef by value; (name, False) otherwise."""
    if type_name is not None and type_name.endswith("&"):
        return type_name[:-1], True
    return type_name, False


def split_optional(type_name):
    """('Vector2', True) for 'Vector2?', a nullable type; (name, False) otherwise."""
    if type_name is not None and type_name.endswith("?"):
        return type_name[:-1], True
    return type_name, False


class Param(object):
    def __init__(self, name, type_name, out=False):
        self.name = name
        self.type, self.optional = split_optional(type_name)
        self.out = out

    def __repr__(self):
        return "%s%s: %s%s" % ("out " if self.out else "", self.name, self.type, "?" if self.optional else "")


class Slot(object):
    """One delegate of a binding table and the Python member it serves."""

    def __init__(self, index, delegate, member_kind, member_name, params, result, where):
        self.index = index
        self.delegate = delegate
        self.kind = member_kind
        self.name = member_name
        self.params = params
        result, self.result_record = split_record(result)
        self.result, self.result_optional = split_optional(result)
        self.where = where
        self.disabled = None
        # For an overload re-bound from a base interface, that interface
        # (None otherwise); owner_entry: the class whose table holds the
        # delegate, the class itself or that interface.
        self.owner = None
        self.owner_entry = None

    @property
    def is_static(self):
        return self.kind in ("ctor", "static", "const")

    @property
    def has_instance(self):
        """Whether the delegate takes the instance's handle first."""
        return self.kind in ("method", "get", "set")


class ClassEntry(object):
    def __init__(self, name, kind, module, where, stem):
        self.name = name
        self.kind = kind
        self.module = module
        self.where = where
        # The catalogue file (its stem) that holds the class.
        self.stem = stem
        # The line of each class attribute (bridge, base, ...), for its faults.
        self.lines = {}
        self.bridge = None
        self.base = None
        self.tail = None
        self.slot_count = None
        self.slots = []
        self.disabled = {}
        self.disposable = kind == WRAPPER_INTERFACE
        self.enumerable = None
        # Interface wrappers: overloads that call a base interface's slot
        # (`<Base>.<delegate>` lines), and whether the argument converter is made.
        self.rebound_overloads = []
        self.converter = True

    def line_of(self, attribute):
        return self.lines.get(attribute, self.where)

    @property
    def full_name(self):
        return "%s.%s" % (self.module, self.name)

    @property
    def c_name(self):
        return self.name.replace("+", "_")

    @property
    def short_name(self):
        return self.name.split("+")[-1]

    @property
    def outer(self):
        """The name of the class a nested class belongs to (None otherwise)."""
        return self.name.rsplit("+", 1)[0] if "+" in self.name else None

    def tail_names(self):
        return TAILS[self.tail]

    @property
    def has_converter(self):
        """Whether the class has an argument converter (`<Name>_from_python`)."""
        if self.kind == WRAPPER_INTERFACE:
            return self.converter
        return self.kind not in ("static", "interface") and "btp_IsAssignable" in self.tail_names()

    def abstract_text(self, slot):
        """The NotImplementedError text of an interface member that a Python
        subclass reaches without defining it."""
        what = "method" if slot.kind == "method" else "property"
        return "'%s' abstract %s should be implemented in subclasses" % (slot.name, what)

    def delegate_names(self):
        return [slot.delegate for slot in self.slots] + self.tail_names()

    def members(self, kind):
        """Slots of one member kind grouped by Python name, in slot order."""
        groups = []
        by_name = {}
        for slot in self.slots:
            if slot.kind != kind and not (kind == "method" and slot.kind == "static"):
                continue
            if slot.name not in by_name:
                by_name[slot.name] = []
                groups.append((slot.name, by_name[slot.name]))
            by_name[slot.name].append(slot)
        if kind == "method":
            # A re-bound overload comes after the member's own overloads.
            for slot in self.rebound_overloads:
                by_name[slot.name].append(slot)
        return groups

    def active_slots(self):
        return [slot for slot in self.slots + self.rebound_overloads if slot.disabled is None]


class Declaration(object):
    """A top-level line that declares a type: `collection <Name>` or `argtable <Name>`."""

    def __init__(self, word, name, where, stem):
        self.word = word
        self.name = name
        self.where = where
        self.stem = stem


class Catalogue(object):
    """The whole catalogue: its files, classes, declared types and enums."""

    def __init__(self, stems, classes, declarations, enums):
        self.stems = stems
        self.classes = classes
        self.collections = [d for d in declarations if d.word == "collection"]
        self.argtables = [d for d in declarations if d.word == "argtable"]
        self.enums = enums
        self.by_name = dict((entry.name, entry) for entry in classes)

    def classes_of(self, stem):
        return [entry for entry in self.classes if entry.stem == stem]

    def declarations_of(self, stem):
        return [d for d in self.collections + self.argtables if d.stem == stem]


def parse_params(text, where):
    params = []
    text = (text or "").strip()
    if not text:
        return params
    for part in text.split(","):
        part = part.strip()
        out = part.startswith("out ")
        if out:
            part = part[4:].strip()
        if ":" not in part:
            raise CatalogueError(where, "parameter %r has no type" % part)
        name, type_name = [p.strip() for p in part.split(":", 1)]
        if not IDENT_RE.match(name):
            raise CatalogueError(where, "bad keyword %r" % name)
        params.append(Param(name, type_name, out))
    return params


CLASS_ATTRIBUTES = ("bridge", "base", "tail", "slots", "enumerable")


def parse_file(path, display):
    """The classes and type declarations of one catalogue file; `display` is
    the path its faults name."""
    stem = os.path.basename(path)[:-len(".cat")]
    classes = []
    declarations = []
    current = None
    with open(path) as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            where = "%s:%d" % (display, number)
            words = line.split()
            if not raw.startswith((" ", "\t")):
                current = None
                if words[0] in ("collection", "argtable"):
                    pattern = COLLECTION_RE if words[0] == "collection" else ARGTABLE_RE
                    if len(words) != 2 or not pattern.match(words[1]):
                        raise CatalogueError(where, "expected '%s' %s" % (
                            words[0], "_<Family>Wrapper_<8 hex digits>" if words[0] == "collection"
                            else "SiApi<Array|List|Enumerable>_<8 hex digits>"))
                    declarations.append(Declaration(words[0], words[1], where, stem))
                    continue
                if words[0] != "class" or len(words) != 4:
                    raise CatalogueError(where, "expected 'class <Name> <kind> <module>'")
                if words[2] not in KINDS:
                    raise CatalogueError(where, "unknown kind %r" % words[2])
                current = ClassEntry(words[1], words[2], words[3], where, stem)
                classes.append(current)
                continue
            if current is None:
                raise CatalogueError(where, "line outside a class")
            if words[0] in CLASS_ATTRIBUTES:
                if len(words) != 2:
                    raise CatalogueError(where, "expected '%s <value>'" % words[0])
                if words[0] in current.lines:
                    raise CatalogueError(where, "'%s' given twice" % words[0])
                current.lines[words[0]] = where
                if words[0] == "slots":
                    if not words[1].isdigit():
                        raise CatalogueError(where, "'slots' takes a number")
                    current.slot_count = int(words[1])
                else:
                    setattr(current, words[0], words[1])
            elif words[0] == "disabled":
                if len(words) < 3:
                    raise CatalogueError(where, "expected 'disabled <delegate> <reason>'")
                current.disabled[words[1]] = " ".join(words[2:])
                current.lines["disabled " + words[1]] = where
            elif words == ["no-converter"]:
                current.converter = False
                current.lines["no-converter"] = where
            elif words == ["disposable"]:
                current.disposable = True
                current.lines["disposable"] = where
            else:
                match = SLOT_LINE_RE.match(line.strip())
                if match is None:
                    raise CatalogueError(where, "cannot read slot line")
                member = match.group("member").split()
                params = parse_params(match.group("params"), where)
                delegate = match.group("delegate")
                slot = Slot(len(current.slots), delegate, member[0], member[1] if len(member) > 1 else None,
                            params, match.group("result"), where)
                slot.owner_entry = current
                if "." in delegate:
                    # An overload served by a base interface's slot: not in this table.
                    slot.owner, slot.delegate = delegate.split(".")
                    slot.index = None
                    current.rebound_overloads.append(slot)
                else:
                    current.slots.append(slot)
    return classes, declarations


def load_catalogue(directory=CATALOGUE_DIR):
    """The catalogue in `directory`, its structure checked. Classes keep file
    order (files sorted by name); nothing else depends on that order."""
    classes = []
    declarations = []
    stems = []
    for path in sorted(glob.glob(os.path.join(directory, "*.cat"))):
        display = path
        if not FILE_RE.match(os.path.basename(path)):
            raise CatalogueError(display + ":1", "a catalogue file is named <lower-case letters, digits, _>.cat")
        stems.append(os.path.basename(path)[:-len(".cat")])
        file_classes, file_declarations = parse_file(path, display)
        classes.extend(file_classes)
        declarations.extend(file_declarations)
    enums_path = os.path.join(directory, "enums.txt")
    try:
        enums = check_enums.load_enums(enums_path)
    except check_enums.CatalogueError as error:
        raise CatalogueError(None, str(error))  # it names its file and line
    catalogue = Catalogue(stems, classes, declarations, enums)
    check(catalogue)
    return catalogue


def check(catalogue):
    """The structure of every class and declaration; types are left to the
    type words. Bases, outer classes and re-bound interfaces may lie in any
    file."""
    seen = {}
    for declaration in catalogue.collections + catalogue.argtables:
        if declaration.name in seen:
            raise CatalogueError(declaration.where, "%s is declared twice (first at %s)" % (
                declaration.name, seen[declaration.name]))
        seen[declaration.name] = declaration.where
    by_name = {}
    for entry in catalogue.classes:
        if entry.name in by_name:
            raise CatalogueError(entry.where, "class %s is listed twice (first at %s)" % (
                entry.name, by_name[entry.name].where))
        if entry.name in seen:
            raise CatalogueError(entry.where, "%s is also declared as a type at %s" % (entry.name, seen[entry.name]))
        by_name[entry.name] = entry
    for entry in catalogue.classes:
        check_class(entry, by_name)
    for entry in catalogue.classes:
        check_base_chain(entry, by_name)
        check_rebound_overloads(entry, by_name)


def check_class(entry, by_name):
    if entry.outer is not None:
        outer = by_name.get(entry.outer)
        if outer is None or outer.kind == "interface" or outer.module != entry.module:
            raise CatalogueError(entry.where, "the outer class %s of a nested class must be a catalogued class "
                                              "of its module" % entry.outer)
        if entry.kind != "reference":
            raise CatalogueError(entry.where, "a nested class is a reference class")
    if entry.bridge is None or not BRIDGE_RE.match(entry.bridge):
        raise CatalogueError(entry.line_of("bridge"), "missing or malformed bridge class %r" % entry.bridge)
    if entry.bridge.split(".WrpCs_")[1].rsplit("_", 1)[0] != entry.short_name[:8]:
        raise CatalogueError(entry.line_of("bridge"), "bridge class does not name %s" % entry.short_name)
    if entry.tail not in TAILS:
        raise CatalogueError(entry.line_of("tail"), "unknown tail %r" % entry.tail)
    if entry.tail not in KIND_TAILS[entry.kind]:
        raise CatalogueError(entry.line_of("tail"), "a %s class cannot end with the %s tail" % (entry.kind, entry.tail))
    if entry.base is not None:
        base = by_name.get(entry.base)
        if base is None:
            raise CatalogueError(entry.line_of("base"), "base %s is not catalogued" % entry.base)
        if entry.kind == "value" or base.kind == "value":
            raise CatalogueError(entry.line_of("base"), "value structs have no base and are no base")
        if (entry.kind == WRAPPER_INTERFACE) != (base.kind == WRAPPER_INTERFACE):
            raise CatalogueError(entry.line_of("base"), "an interface wrapper re-binds the members of an interface "
                                                        "wrapper and is no class's base")
    if entry.disposable and entry.kind not in ("reference", WRAPPER_INTERFACE):
        raise CatalogueError(entry.line_of("disposable"), "only a reference class is a context manager")
    if not entry.converter and entry.kind != WRAPPER_INTERFACE:
        raise CatalogueError(entry.line_of("no-converter"), "only an interface wrapper goes without its converter")
    if entry.enumerable is not None:
        if not HASH_RE.match(entry.enumerable) or entry.kind != "reference":
            raise CatalogueError(entry.line_of("enumerable"),
                                 "'enumerable <8 hex digits>' belongs to a reference class")
    delegates = entry.delegate_names()
    for position, name in enumerate(delegates):
        if name in delegates[:position]:
            where = entry.slots[position].where if position < len(entry.slots) else entry.where
            raise CatalogueError(where, "delegate name %s repeats" % name)
    if entry.slot_count != len(delegates):
        raise CatalogueError(entry.line_of("slots"), "%s has %d slots, the table says %s" % (
            entry.name, len(delegates), entry.slot_count))
    check_slots(entry)


def check_base_chain(entry, by_name):
    """A base chain ends: no class is its own base, however far up."""
    seen = [entry.name]
    current = entry
    while current.base is not None:
        current = by_name[current.base]
        if current.name in seen:
            raise CatalogueError(entry.line_of("base"), "the bases of %s form a cycle: %s" % (
                entry.name, " -> ".join(seen + [current.name])))
        seen.append(current.name)


def base_chain(entry, by_name):
    """The bases of a class, nearest first."""
    chain = []
    while entry.base is not None:
        entry = by_name[entry.base]
        chain.append(entry)
    return chain


def check_rebound_overloads(entry, by_name):
    """Each `<Base>.<delegate>` line names a method slot of a base interface,
    with its parameters and result, as the last overloads of an own method."""
    for slot in entry.rebound_overloads:
        if entry.kind != WRAPPER_INTERFACE:
            raise CatalogueError(slot.where, "only an interface wrapper calls a base's slot")
        owners = dict((base.name, base) for base in base_chain(entry, by_name))
        if slot.owner not in owners:
            raise CatalogueError(slot.where, "%s is not a base interface of %s" % (slot.owner, entry.name))
        owner = owners[slot.owner]
        found = [own for own in owner.slots if own.delegate == slot.delegate]
        if not found or found[0].kind != "method" or slot.kind != "method":
            raise CatalogueError(slot.where, "%s is not a method slot of %s" % (slot.delegate, owner.name))
        base_slot = found[0]
        if (repr(slot.params) != repr(base_slot.params) or slot.result != base_slot.result
                or slot.result_optional != base_slot.result_optional
                or slot.result_record != base_slot.result_record):
            raise CatalogueError(slot.where, "parameters and result differ from the slot of %s" % owner.name)
        if not any(own.kind == "method" and own.name == slot.name for own in entry.slots):
            raise CatalogueError(slot.where, "re-bound overloads follow an own method (a whole member is "
                                             "re-bound by `base`)")
        slot.owner = owner
        slot.owner_entry = owner
        slot.index = base_slot.index
        slot.disabled = base_slot.disabled


def check_slots(entry):
    if entry.kind in ("interface", WRAPPER_INTERFACE):
        for slot in entry.slots:
            if slot.kind not in INTERFACE_MEMBER_KINDS:
                raise CatalogueError(slot.where, "an %s has only methods and properties (%s)" % (
                    "interface wrapper" if entry.kind == WRAPPER_INTERFACE else "interface", slot.delegate))
    if entry.kind == "interface" and (entry.base is not None or entry.disposable or entry.enumerable is not None):
        raise CatalogueError(entry.where, "an interface has no base, is no context manager and is not iterated")
    if entry.kind == "static":
        for slot in entry.slots:
            if slot.kind not in ("static", "const"):
                raise CatalogueError(slot.where, "a static class has only static members (%s)" % slot.delegate)
    items = [slot for slot in entry.slots if slot.kind == "item"]
    if items and [slot.delegate for slot in items] not in (["btp_SqGetItem"], ["btp_SqGetItem", "btp_SqSetItem"]):
        raise CatalogueError(items[0].where, "item access is btp_SqGetItem, then btp_SqSetItem if writable")
    last_group = 0
    overloads = {}
    seen_getters = set()
    for slot in entry.slots:
        if not SLOT_GRAMMAR[slot.kind].match(slot.delegate):
            raise CatalogueError(slot.where, "%s does not fit a %s slot" % (slot.delegate, slot.kind))
        group = GROUP_ORDER[slot.kind]
        if group < last_group:
            raise CatalogueError(slot.where, "%s is out of slot order" % slot.delegate)
        last_group = group
        if slot.kind == "ctor":
            expected = "ctor_%03d_%s" % (overloads.get("ctor", 0), entry.short_name)
            overloads["ctor"] = overloads.get("ctor", 0) + 1
            if slot.delegate != expected:
                raise CatalogueError(slot.where, "expected %s" % expected)
        if slot.kind in ("method", "static"):
            dotnet = slot.delegate[len("call_000_"):]
            expected = "call_%03d_%s" % (overloads.get(dotnet, 0), dotnet)
            overloads[dotnet] = overloads.get(dotnet, 0) + 1
            if slot.delegate != expected:
                raise CatalogueError(slot.where, "expected %s" % expected)
        if slot.kind == "get":
            seen_getters.add(slot.name)
        if slot.kind == "set":
            if slot.name not in seen_getters or len(slot.params) != 1 or slot.result is not None:
                raise CatalogueError(slot.where, "a setter follows its getter and takes one value")
        if slot.kind in ("get", "const") and (slot.params or slot.result is None):
            raise CatalogueError(slot.where, "a getter takes nothing and returns a value")
        if slot.kind == "ctor" and slot.result is not None:
            raise CatalogueError(slot.where, "a constructor returns its new handle, no declared result")
        if slot.kind not in ("method", "static") and any(param.out for param in slot.params):
            raise CatalogueError(slot.where, "only a method has out parameters")
        slot.disabled = entry.disabled.get(slot.delegate)
    own = [slot.delegate for slot in entry.slots]
    for delegate in entry.disabled:
        if delegate not in own:
            raise CatalogueError(entry.line_of("disabled " + delegate), "disabled delegate %s is not in the table"
                                 % delegate)


def load_registration_order(path):
    """[(module, [(name, tag, where)])] from the registration order file."""
    modules = []
    with open(path) as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            where = "%s:%d" % (path, number)
            words = line.split()
            if words[0] == "module" and len(words) == 2:
                modules.append((words[1], []))
            elif not modules or len(words) > 2:
                raise CatalogueError(where, "expected 'module <name>' or '<Name> [<tag>]'")
            else:
                modules[-1][1].append((words[0], words[1] if len(words) > 1 else "reference", where))
    return modules


def main():
    try:
        catalogue = load_catalogue()
    except CatalogueError as error:
        print(error)
        return 1
    for entry in catalogue.classes:
        print("%-24s %-9s %-28s %3d slots" % (entry.name, entry.kind, entry.module, len(entry.delegate_names())))
    print("catalogue: %d classes, %d enums" % (len(catalogue.classes), len(catalogue.enums)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
