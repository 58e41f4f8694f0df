"""Reads the class catalogue (catalogue/*.cat) into a model and checks it.

Run as a script it loads every catalogue file, checks it and prints one line
per class; it exits nonzero on the first fault.
"""
import glob
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE_DIR = os.path.join(os.path.dirname(os.path.dirname(HERE)), "catalogue")

sys.path.insert(0, HERE)
from check_enums import load_enums  # noqa: E402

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
# The members an interface wrapper may have (it has no constructor).
WRAPPER_INTERFACE_MEMBER_KINDS = ("method", "get", "set")
# The members a Python-implementable interface may have.
INTERFACE_MEMBER_KINDS = ("method", "get", "set")
HASH_RE = re.compile(r"^[0-9A-F]{8}$")
# A collection wrapper of the generic module, named by its element hash.
COLLECTION_RE = re.compile(r"^_[A-Za-z]+Wrapper_[0-9A-F]{8}$")

# Scalar types: C type of an argument, C type of a result.
SCALARS = {
    "double": ("double", "double"),
    "float32": ("float", "float"),
    "int16": ("int16_t", "int16_t"),
    "uint16": ("uint16_t", "uint16_t"),
    "int32": ("int32_t", "int32_t"),
    "uint32": ("uint32_t", "uint32_t"),
    "int64": ("int64_t", "int64_t"),
    "bool": ("uint8_t", "uint8_t"),
    "str": ("const vantrel::StringRef*", "PyObject*"),
    "bytes": ("const vantrel::ByteBufferRef*", "PyObject*"),
    "datetime": ("int64_t", "PyObject*"),
    "variant": ("const vantrel::VariantRef*", "PyObject*"),
    "Object": ("void*", "void*"),
    "Type": ("void*", "void*"),
}

MEMBER_KINDS = ("ctor", "method", "static", "get", "set", "const", "item")

SLOT_GRAMMAR = [
    ("ctor", re.compile(r"^ctor_\d{3}_\w+$")),
    ("method", re.compile(r"^call_\d{3}_\w+$")),
    ("static", re.compile(r"^call_\d{3}_\w+$")),
    ("get", re.compile(r"^get_\w+$")),
    ("set", re.compile(r"^set_\w+$")),
    ("const", re.compile(r"^getsa_\w+$")),
    ("item", re.compile(r"^btp_Sq(Get|Set)Item$")),
]
# Slot groups must come in this order in a table.
GROUP_ORDER = {"ctor": 0, "method": 1, "static": 1, "get": 2, "set": 2, "const": 3, "item": 4}

BRIDGE_RE = re.compile(r"^(WrpNs_[A-Za-z0-9]+\.)+WrpCs_[A-Za-z0-9]{1,8}_[0-9A-F]{8,9}$")
IDENT_RE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
SLOT_LINE_RE = re.compile(
    r"^(?P<delegate>(?:\w+\.)?\w+)\s+(?P<member>ctor|item|(?:method|static|get|set|const)\s+\w+)"
    r"\s*(?:\((?P<params>[^)]*)\))?\s*(?:->\s*(?P<result>\S+))?\s*$")


class CatalogueError(Exception):
    pass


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

    def __init__(self, index, delegate, member_kind, member_name, params, result):
        self.index = index
        self.delegate = delegate
        self.kind = member_kind
        self.name = member_name
        self.params = params
        result, self.result_record = split_record(result)
        self.result, self.result_optional = split_optional(result)
        self.disabled = None
        # The class whose table holds the delegate: the class itself, or for an
        # overload re-bound from a base interface, that interface.
        self.owner = None

    @property
    def is_static(self):
        return self.kind in ("ctor", "static", "const")


class ClassEntry(object):
    def __init__(self, name, kind, module, source):
        self.name = name
        self.kind = kind
        self.module = module
        self.source = source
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
            raise CatalogueError("%s: parameter %r has no type" % (where, part))
        name, type_name = [p.strip() for p in part.split(":", 1)]
        if not IDENT_RE.match(name):
            raise CatalogueError("%s: bad keyword %r" % (where, name))
        params.append(Param(name, type_name, out))
    return params


def parse_file(path, collections=None):
    """The classes of one catalogue file; the collection types it declares
    (`collection <Name>`) are added to `collections`."""
    classes = []
    current = None
    with open(path) as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            where = "%s:%d" % (os.path.basename(path), number)
            words = line.split()
            if not raw.startswith((" ", "\t")):
                if words[0] == "collection" and len(words) == 2:
                    if not COLLECTION_RE.match(words[1]):
                        raise CatalogueError("%s: a collection type is _<Kind>Wrapper_<8 hex digits>" % where)
                    if collections is not None:
                        collections.append(words[1])
                    current = None
                    continue
                if words[0] != "class" or len(words) != 4:
                    raise CatalogueError("%s: expected 'class <Name> <kind> <module>'" % where)
                if words[2] not in KINDS:
                    raise CatalogueError("%s: unknown kind %r" % (where, words[2]))
                current = ClassEntry(words[1], words[2], words[3], where)
                classes.append(current)
                continue
            if current is None:
                raise CatalogueError("%s: line outside a class" % where)
            if words[0] == "bridge":
                current.bridge = words[1]
            elif words[0] == "base":
                current.base = words[1]
            elif words[0] == "tail":
                current.tail = words[1]
            elif words[0] == "slots":
                current.slot_count = int(words[1])
            elif words[0] == "disabled":
                current.disabled[words[1]] = " ".join(words[2:])
            elif words == ["no-converter"]:
                current.converter = False
            elif words == ["disposable"]:
                current.disposable = True
            elif words[0] == "enumerable" and len(words) == 2:
                current.enumerable = words[1]
            else:
                match = SLOT_LINE_RE.match(line.strip())
                if match is None:
                    raise CatalogueError("%s: cannot read slot line" % where)
                member = match.group("member").split()
                params = parse_params(match.group("params"), where)
                delegate = match.group("delegate")
                slot = Slot(len(current.slots), delegate, member[0], member[1] if len(member) > 1 else None,
                            params, match.group("result"))
                if "." in delegate:
                    # An overload served by a base interface's slot: not in this table.
                    slot.owner, slot.delegate = delegate.split(".")
                    slot.index = None
                    current.rebound_overloads.append(slot)
                else:
                    current.slots.append(slot)
    return classes


def load_catalogue(directory=CATALOGUE_DIR, interfaces=()):
    """All classes of the catalogue, checked, in file order (files sorted),
    its enums and the collection types it declares. `interfaces` names the
    implementable interfaces (catalogued or not) members may take and return."""
    classes = []
    collections = []
    for path in sorted(glob.glob(os.path.join(directory, "*.cat"))):
        classes.extend(parse_file(path, collections))
    enums = load_enums(os.path.join(directory, "enums.txt"))
    check(classes, enums, collections, interfaces)
    return classes, enums, collections


def known_types(classes, enums, collections=(), interfaces=()):
    types = dict((name, "scalar") for name in SCALARS)
    for name in interfaces:
        types[name] = "interface"
    for entry in classes:
        types[entry.name] = entry.kind
    for enum in enums:
        types[enum["name"]] = "enum"
    for name in collections:
        types[name] = "collection"
    return types


def optional_argument_types(classes, enums):
    """The types an argument may take as optional (`type?`): int32, the int32
    enums and the value classes."""
    names = set(["int32"])
    names.update(enum["name"] for enum in enums if enum["width"] != "uint8")
    names.update(entry.name for entry in classes if entry.kind == "value")
    return names


def check(classes, enums, collections=(), interfaces=()):
    names = set()
    if len(set(collections)) != len(collections):
        raise CatalogueError("a collection type is declared twice")
    types = known_types(classes, enums, collections, interfaces)
    optionals = optional_argument_types(classes, enums)
    by_name = {}
    for entry in classes:
        where = "%s (%s)" % (entry.name, entry.source)
        if entry.name in names:
            raise CatalogueError("%s: class listed twice" % where)
        names.add(entry.name)
        by_name[entry.name] = entry
        if entry.name in collections:
            raise CatalogueError("%s: also declared as a collection type" % where)
        if entry.outer is not None:
            outer = by_name.get(entry.outer)
            if outer is None or outer.kind == "interface" or outer.module != entry.module:
                raise CatalogueError("%s: a nested class follows its outer class %s, in its module" % (
                    where, entry.outer))
            if entry.kind != "reference":
                raise CatalogueError("%s: a nested class is a reference class" % where)
        if entry.bridge is None or not BRIDGE_RE.match(entry.bridge):
            raise CatalogueError("%s: missing or malformed bridge class %r" % (where, entry.bridge))
        inner = entry.short_name
        if entry.bridge.split(".WrpCs_")[1].rsplit("_", 1)[0] != inner[:8]:
            raise CatalogueError("%s: bridge class does not name %s" % (where, inner))
        if entry.tail not in TAILS:
            raise CatalogueError("%s: unknown tail %r" % (where, entry.tail))
        if entry.tail not in KIND_TAILS[entry.kind]:
            raise CatalogueError("%s: a %s class cannot end with the %s tail" % (where, entry.kind, entry.tail))
        if entry.base is not None:
            if entry.base not in names:
                raise CatalogueError("%s: base %s must come earlier" % (where, entry.base))
            if entry.kind == "value" or types[entry.base] == "value":
                raise CatalogueError("%s: value structs have no base and are no base" % where)
            if (entry.kind == WRAPPER_INTERFACE) != (types[entry.base] == WRAPPER_INTERFACE):
                raise CatalogueError("%s: an interface wrapper re-binds the members of an interface wrapper "
                                     "and is no class's base" % where)
        if entry.disposable and entry.kind not in ("reference", WRAPPER_INTERFACE):
            raise CatalogueError("%s: only a reference class is a context manager" % where)
        if not entry.converter and entry.kind != WRAPPER_INTERFACE:
            raise CatalogueError("%s: only an interface wrapper goes without its converter" % where)
        check_rebound_overloads(entry, where, by_name)
        if entry.enumerable is not None:
            if not HASH_RE.match(entry.enumerable) or entry.kind != "reference":
                raise CatalogueError("%s: 'enumerable <8 hex digits>' belongs to a reference class" % where)
        delegates = entry.delegate_names()
        if len(set(delegates)) != len(delegates):
            raise CatalogueError("%s: a delegate name repeats" % where)
        if entry.slot_count != len(delegates):
            raise CatalogueError("%s: %d slots, the table says %s" % (where, len(delegates), entry.slot_count))
        check_slots(entry, where, types, optionals)


def base_chain(entry, by_name):
    """The base interfaces of an interface wrapper, nearest first."""
    chain = []
    while entry.base is not None:
        entry = by_name[entry.base]
        chain.append(entry)
    return chain


def check_rebound_overloads(entry, where, by_name):
    """Each `<Base>.<delegate>` line names a method slot of a base interface,
    with its parameters and result, as the last overloads of an own method."""
    if entry.rebound_overloads and entry.kind != WRAPPER_INTERFACE:
        raise CatalogueError("%s: only an interface wrapper calls a base's slot" % where)
    for slot in entry.rebound_overloads:
        here = "%s re-bound overload %s.%s" % (where, slot.owner, slot.delegate)
        owners = dict((base.name, base) for base in base_chain(entry, by_name))
        if slot.owner not in owners:
            raise CatalogueError("%s: %s is not a base interface" % (here, slot.owner))
        owner = owners[slot.owner]
        found = [own for own in owner.slots if own.delegate == slot.delegate]
        if not found or found[0].kind != "method" or slot.kind != "method":
            raise CatalogueError("%s: not a method slot of %s" % (here, owner.name))
        base_slot = found[0]
        if (repr(slot.params) != repr(base_slot.params) or slot.result != base_slot.result
                or slot.result_optional != base_slot.result_optional):
            raise CatalogueError("%s: parameters and result differ from the slot of %s" % (here, owner.name))
        if not any(own.kind == "method" and own.name == slot.name for own in entry.slots):
            raise CatalogueError("%s: re-bound overloads follow an own method (a whole member is "
                                 "re-bound by `base`)" % here)
        slot.owner = owner
        slot.index = base_slot.index
        slot.disabled = base_slot.disabled


def check_slots(entry, where, types, optionals):
    if entry.kind == WRAPPER_INTERFACE:
        for slot in entry.slots:
            if slot.kind not in WRAPPER_INTERFACE_MEMBER_KINDS:
                raise CatalogueError("%s: an interface wrapper has only methods and properties (%s)" % (
                    where, slot.delegate))
    if entry.kind == "interface":
        if entry.base is not None or entry.disposable or entry.enumerable is not None:
            raise CatalogueError("%s: an interface has no base, is no context manager and is not iterated" % where)
        for slot in entry.slots:
            if slot.kind not in INTERFACE_MEMBER_KINDS:
                raise CatalogueError("%s: an interface has only methods and properties (%s)" % (where, slot.delegate))
    if entry.kind == "static":
        for slot in entry.slots:
            if slot.kind not in ("static", "const"):
                raise CatalogueError("%s: a static class has only static members (%s)" % (where, slot.delegate))
    items = [slot.delegate for slot in entry.slots if slot.kind == "item"]
    if items and items not in (["btp_SqGetItem"], ["btp_SqGetItem", "btp_SqSetItem"]):
        raise CatalogueError("%s: item access is btp_SqGetItem, then btp_SqSetItem if writable" % where)
    last_group = 0
    overloads = {}
    seen_getters = set()
    for slot in entry.slots:
        here = "%s slot %d %s" % (where, slot.index + 1, slot.delegate)
        grammar = dict(SLOT_GRAMMAR)[slot.kind]
        if not grammar.match(slot.delegate):
            raise CatalogueError("%s: name does not fit a %s slot" % (here, slot.kind))
        group = GROUP_ORDER[slot.kind]
        if group < last_group:
            raise CatalogueError("%s: out of slot order" % here)
        last_group = group
        if slot.kind == "ctor":
            expected = "ctor_%03d_%s" % (overloads.get("ctor", 0), entry.short_name)
            overloads["ctor"] = overloads.get("ctor", 0) + 1
            if slot.delegate != expected:
                raise CatalogueError("%s: expected %s" % (here, expected))
        if slot.kind in ("method", "static"):
            dotnet = slot.delegate[len("call_000_"):]
            expected = "call_%03d_%s" % (overloads.get(dotnet, 0), dotnet)
            overloads[dotnet] = overloads.get(dotnet, 0) + 1
            if slot.delegate != expected:
                raise CatalogueError("%s: expected %s" % (here, expected))
        if slot.kind == "get":
            seen_getters.add(slot.name)
        if slot.kind == "set":
            if slot.name not in seen_getters or len(slot.params) != 1 or slot.result is not None:
                raise CatalogueError("%s: a setter follows its getter and takes one value" % here)
        if slot.kind in ("get", "const") and (slot.params or slot.result is None):
            raise CatalogueError("%s: a getter takes nothing and returns a value" % here)
        slot.disabled = entry.disabled.get(slot.delegate)
        if slot.disabled is not None:
            continue
        for param in slot.params:
            if param.type not in types:
                raise CatalogueError("%s: unknown type %r" % (here, param.type))
            if types[param.type] in ("static", "collection"):
                raise CatalogueError("%s: %s cannot be an argument" % (here, param.type))
            if types[param.type] == "interface" and (param.out or param.optional):
                raise CatalogueError("%s: an interface argument is neither out nor optional" % here)
            if param.optional and (param.out or param.type not in optionals):
                raise CatalogueError("%s: %s cannot be an optional argument (only int32, an int32 enum "
                                     "or a value class)" % (here, param.type))
        if slot.result is not None and slot.result not in types:
            raise CatalogueError("%s: unknown result type %r" % (here, slot.result))
        if slot.result_record and (slot.result_optional or types[slot.result] != "collection"):
            raise CatalogueError("%s: only a collection result comes as a HandleRef ('&')" % here)
        if slot.result_optional and types[slot.result] not in ("value", "reference"):
            raise CatalogueError("%s: only a class result can be optional" % here)
    for delegate in entry.disabled:
        if delegate not in [slot.delegate for slot in entry.slots]:
            raise CatalogueError("%s: disabled delegate %s is not in the table" % (where, delegate))


def main():
    try:
        classes, enums, _ = load_catalogue()
    except CatalogueError as error:
        print("catalogue: %s" % error)
        return 1
    for entry in classes:
        print("%-24s %-9s %-28s %3d slots" % (entry.name, entry.kind, entry.module, len(entry.delegate_names())))
    print("catalogue: %d classes, %d enums" % (len(classes), len(enums)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
