"""The generic collections of zantor.vantrel._wrpgen._generic, from
catalogue/generic.txt: one line per type or table, everything else derived.

    <family> <hash> <element> [<kind>] [<option> ...]
    enumerable <hash> <delegate> [<delegate>]

Families: `ilist` (an _IListWrapper_<H> over SiApiCntList_<H> and
SiApiCntCollection_<H>), `list` (a _ListWrapper_<H> over SiApiList_<H>, a .NET
List<T>), `array` (an _ArrayWrapper_<H> over SiApiArray_<H>, a .NET T[]),
`icol` (an _IColWrapper_<H> over the 12-delegate SiApiCntCollection_<H>) and
`iter` (an _IterWrapper_<H> over SiApiEnumerator_<H>); `enumerable` lines give the delegates of the
SiApiEnumerable_<H> table (GetEnumerator, btp_IsAssignable, or both in that
order). The element is a type word (int32, uint16, double, str, bytes,
variant), a generic collection (_ArrayWrapper_1C150A13), or a class name
followed by its kind (class, value, interface, interface-wrapper). An element
class not catalogued yet is pending: the types are generated all the same,
and its trait switches to the class once the class is catalogued.

Option `shared-collection` (ilist): the collection table is the 12-delegate
table of the hash's ICollection bridge class (IColWrapper_<H>_binding_table).
Option `argument` (ilist): the list is an argument type (its form B converter
is made even before a member takes it).

This module reads and checks the lines, resolves the elements against the
catalogue, and writes generic.h, one source per family (generic_<family>.cpp),
the stand-in's part (standin_generic.cpp), and gives rows.py the registration
rows of its types.
"""
import os

from catalogue import COLLECTION_RE, HASH_RE, WRAPPER_INTERFACE, CatalogueError
from shared_lists import load_generic_delegates
from typemap import converter_lines, dotnet_module

NOTE = "// Generated from the catalogue; do not edit."
MODULE = "zantor.vantrel._wrpgen._generic"
NAMESPACE = "Zantor.WrpGen.Generic."
FILE_NAME = "generic.txt"

# Element words that are no class: (iterator rule, .NET type).
BUILTIN_ELEMENTS = {
    "int32": ("I", "System.Int32"),
    "uint16": ("U", "System.UInt16"),
    "double": ("D", "System.Double"),
    "str": ("F", "System.String"),
    "bytes": ("F", "System.Byte[]"),
    "variant": ("F", "System.Object"),
}
# The kind words of class elements, and the catalogue kind each stands for.
CLASS_KINDS = {"class": "reference", "value": "value", "interface": "interface",
               "interface-wrapper": WRAPPER_INTERFACE}
# The output rules of the iterators by element (Part of the enumerator's
# out slot): W a wrapper of the declared class, F a finished Python object, B
# a bound interface, I / U / D a number.
NUMBER_RULES = {"I": "Int32Value", "U": "UInt16Value", "D": "DoubleValue"}
ENUMERABLE_DELEGATES = ("GetEnumerator", "btp_IsAssignable")


class Family(object):
    """What a family's lines may say and what its types are called."""

    def __init__(self, word, prefix, file_stem, elements, options):
        self.word = word              # the data's first word
        self.prefix = prefix          # Python type prefix: _IListWrapper_
        self.file_stem = file_stem    # generic_<stem>.cpp
        self.elements = elements      # the element kinds its lines may name
        self.options = options


ELEMENT_KINDS = ("class", "value", "interface", "interface-wrapper", "builtin", "collection")
FAMILIES = {
    "ilist": Family("ilist", "_IListWrapper_", "ilist", ("class", "value", "interface-wrapper", "builtin", "collection"),
                    ("shared-collection", "argument")),
    "list": Family("list", "_ListWrapper_", "list", ("class", "builtin"), ()),
    "array": Family("array", "_ArrayWrapper_", "array", ("class", "value", "interface", "builtin", "collection"), ()),
    "icol": Family("icol", "_IColWrapper_", "icol", ("class",), ()),
    "iter": Family("iter", "_IterWrapper_", "iter", ELEMENT_KINDS, ()),
}
# The families of collection types (all but the iterators), and the .NET
# generic type each stands for.
CONTAINERS = ("ilist", "list", "array", "icol")
NET_GENERICS = {"ilist": "IList", "list": "List", "icol": "ICollection", "iter": "IEnumerator"}
# The generated sources, one per family (the build lists them).
SOURCES = ["generic_%s.cpp" % FAMILIES[word].file_stem for word in sorted(FAMILIES)]


class Line(object):
    def __init__(self, family, hash_, where):
        self.family = family
        self.hash = hash_
        self.where = where
        self.element = None
        self.kind = None
        self.options = []
        self.delegates = []


def parse_lines(path):
    """The lines of generic.txt (none when the file does not exist), their
    words checked."""
    lines = []
    if not os.path.exists(path):
        return lines
    with open(path) as handle:
        for number, raw in enumerate(handle, 1):
            text = raw.split("#", 1)[0].strip()
            if not text:
                continue
            where = "%s:%d" % (path, number)
            words = text.split()
            if len(words) < 3:
                raise CatalogueError(where, "expected '<family> <hash> <element> ...' or "
                                            "'enumerable <hash> <delegate> ...'")
            family, hash_ = words[0], words[1]
            if family != "enumerable" and family not in FAMILIES:
                raise CatalogueError(where, "unknown family %r (%s, enumerable)" % (family, ", ".join(sorted(FAMILIES))))
            if not HASH_RE.match(hash_):
                raise CatalogueError(where, "a hash is 8 upper-case hexadecimal digits, not %r" % hash_)
            line = Line(family, hash_, where)
            rest = words[2:]
            if family == "enumerable":
                if len(set(rest)) != len(rest) or any(name not in ENUMERABLE_DELEGATES for name in rest) or \
                        rest != sorted(rest, key=ENUMERABLE_DELEGATES.index):
                    raise CatalogueError(where, "an enumerable table binds %s, in this order"
                                         % " and/or ".join(ENUMERABLE_DELEGATES))
                line.delegates = rest
            else:
                line.element = rest.pop(0)
                if line.element in BUILTIN_ELEMENTS:
                    line.kind = "builtin"
                elif COLLECTION_RE.match(line.element):
                    line.kind = "collection"
                else:
                    if not rest or rest[0] not in CLASS_KINDS:
                        raise CatalogueError(where, "the class %s needs its kind (%s)" % (
                            line.element, ", ".join(sorted(CLASS_KINDS))))
                    line.kind = rest.pop(0)
                line.options = rest
                spec = FAMILIES[family]
                if line.kind not in spec.elements:
                    raise CatalogueError(where, "an %s line takes no %s element" % (family, line.kind))
                for option in line.options:
                    if option not in spec.options:
                        raise CatalogueError(where, "unknown option %r of an %s line" % (option, family))
            lines.append(line)
    return lines


class Element(object):
    """The element type of a hash, resolved against the catalogue."""

    def __init__(self, line):
        self.word = line.element
        self.kind = line.kind
        self.real = False          # its Python type exists (catalogued, an interface, a generated type)
        self.type = None           # "&Node_Type"
        self.converter = None      # "Node_from_python" (class elements)
        self.python_name = None    # "zantor.vantrel.Node"
        self.net = None            # "Zantor.Vantrel.Node"
        self.rule = None
        if line.kind == "builtin":
            self.rule, self.net = BUILTIN_ELEMENTS[line.element]
            self.real = True
        elif line.kind == "interface":
            self.rule = "B"
        else:
            self.rule = "W"

    @property
    def pending_name(self):
        return "kPending_" + self.word.lstrip("_").replace("+", "_")

    def in_code(self):
        """The stand-in's code of the element handed to .NET."""
        if self.kind in ("class",):
            return "obj:" + self.net
        if self.kind == "builtin":
            return {"int32": "i32", "uint16": "u16", "double": "f64", "str": "str", "bytes": "bytes",
                    "variant": "var"}[self.word]
        return "ref:" + self.net

    def read_code(self):
        """The stand-in's code of an element .NET hands back (the out slot of
        SqGetItem and Pop without "out:", the result of SqGetItemNoCheck)."""
        if self.rule in NUMBER_RULES:
            return {"I": "i32", "U": "u16", "D": "f64"}[self.rule]
        if self.rule == "F":
            return "pyobj:" + self.word
        if self.rule == "B":
            return "handleref:" + self.net
        return "handle:" + self.net

    def read_out_code(self):
        code = self.read_code()
        if code.startswith("handle:"):
            return "out:obj:" + self.net
        if code.startswith("handleref:"):
            return "out:ref:" + self.net
        return "out:" + code

    def out_code(self):
        """The stand-in's code of the enumerator's out slot."""
        if self.rule in NUMBER_RULES:
            return {"I": "i32", "U": "u16", "D": "f64"}[self.rule]
        if self.rule == "F":
            return "pyobj:" + self.word
        if self.rule == "B":
            return "ref:" + self.net
        return "obj:" + self.net

    def list_trait(self):
        """The element trait of a collection (sequence_protocol.h, element_kinds.h)."""
        if self.kind == "builtin":
            return {"int32": "NumberElement<Int32Value, int32_from_python>",
                    "uint16": "NumberElement<UInt16Value, uint16_from_python>",
                    "double": "NumberElement<DoubleValue, double_from_python>",
                    "str": "StringElement", "bytes": "BytesElement", "variant": "ObjectValueElement"}[self.word]
        if self.kind == "interface":
            return "ImplementableElement<InterfaceId::%s>" % self.word
        if self.kind == "class":
            if self.real:
                return "HandleElement<%s, %s>" % (self.type, self.converter)
            return "PendingElement<%s>" % self.pending_name
        if self.real:
            return "RefElement<%s, %s>" % (self.type, self.converter)
        return "PendingRefElement<%s>" % self.pending_name

    def iterator_rule(self):
        """The output rule of an iterator (generic_types.h)."""
        if self.rule in NUMBER_RULES:
            return "NumberRule<%s>" % NUMBER_RULES[self.rule]
        if self.rule == "F":
            return "FinishedRule"
        if self.rule == "B":
            return "BoundInterfaceRule<InterfaceId::%s>" % self.word
        if self.real:
            return "WrapperRule<ClassHandleElement<%s>>" % self.type
        return "WrapperRule<PendingElement<%s>>" % self.pending_name


class GenericType(object):
    """One generated type: an _IListWrapper_<H> or an _IterWrapper_<H>."""

    def __init__(self, line, element):
        self.line = line
        self.family = line.family
        self.hash = line.hash
        self.element = element
        self.name = FAMILIES[line.family].prefix + line.hash          # _IListWrapper_BA8236A1
        self.c_base = self.name[1:]                                   # IListWrapper_BA8236A1
        self.family_word = self.c_base.split("_")[0]                  # IListWrapper
        self.where = line.where

    @property
    def full_name(self):
        return "%s.%s" % (MODULE, self.name)

    @property
    def net(self):
        """The .NET type the type stands for (an interface, List<T> or T[])."""
        if self.family == "array":
            return self.element.net + "[]"
        return "System.Collections.Generic.%s`1[%s]" % (NET_GENERICS[self.family], self.element.net)

    @property
    def shared_collection(self):
        return "shared-collection" in self.line.options

    def collection_accessor(self):
        if self.shared_collection:
            return "IColWrapper_%s_binding_table" % self.hash
        return "SiApiCntCollection_%s_binding_table" % self.hash


def collection_net(word, element_of):
    """The .NET type of a generic collection used as an element
    (_ArrayWrapper_1C150A13: System.Int32[]), from the element of its hash."""
    family, hash_ = word[1:].split("_")
    inner = element_of(hash_)
    if inner is None:
        return None
    if family == "ArrayWrapper":
        return inner + "[]"
    generic = {"ListWrapper": "List", "IListWrapper": "IList", "IColWrapper": "ICollection",
               "IterWrapper": "IEnumerator"}[family]
    return "System.Collections.Generic.%s`1[%s]" % (generic, inner)


class GenericTypes(object):
    """The generic types and enumerable tables of generic.txt, resolved and
    checked against the catalogue, and the code made from them."""

    def __init__(self, catalogue, lines, interfaces, registration, records_header):
        self.catalogue = catalogue
        self.lines = lines
        self.interfaces = dict((row.name, row) for row in interfaces)
        self.delegates = load_generic_delegates(records_header)
        self.registered = {}
        for module, items in registration:
            for name, _, where in items:
                self.registered.setdefault(name, (module, where))
        self.types = {}
        self.enumerables = {}
        self.element_nets = {}
        self._read()

    # -- reading -------------------------------------------------------------

    def _read(self):
        seen = {}
        for line in self.lines:
            key = (line.family, line.hash)
            if key in seen:
                raise CatalogueError(line.where, "%s %s is listed twice (first at %s)" % (line.family, line.hash,
                                                                                          seen[key]))
            seen[key] = line.where
        for line in self.lines:
            if line.family == "enumerable":
                self.enumerables[line.hash] = list(line.delegates)
        typed = [line for line in self.lines if line.family != "enumerable"]
        for line in typed:
            element = Element(line)
            gtype = GenericType(line, element)
            self.types[gtype.name] = gtype
        for gtype in self.types.values():
            self._resolve(gtype.element, gtype.line)
        for gtype in self.types.values():
            net = gtype.element.net
            other = self.element_nets.setdefault(gtype.hash, net)
            if other != net:
                raise CatalogueError(gtype.where, "the hash %s names %s here and %s elsewhere: one element type has "
                                                  "one hash" % (gtype.hash, net, other))
        self._check()

    def _resolve(self, element, line):
        word, kind = element.word, element.kind
        if kind == "builtin":
            return
        if kind == "collection":
            element.python_name = "%s.%s" % (MODULE, word)
            if word in self.types:
                element.real = True
                element.type = "&%s_Type" % word[1:]
                element.converter = "%s_from_python" % word[1:]
            net = collection_net(word, self._element_net_of)
            if net is None:
                raise CatalogueError(line.where, "no line gives the element of %s" % word)
            element.net = net
            return
        entry = self.catalogue.by_name.get(word)
        if kind == "interface":
            declared = self.interfaces.get(word)
            if declared is None:
                raise CatalogueError(line.where, "%s is not an interface of VANTREL_INTERFACES" % word)
            element.real = True
            element.python_name = "%s.%s" % (declared.module, word)
            element.net = "%s.%s" % (dotnet_module(declared.module), word)
            return
        if entry is not None:
            if entry.kind != CLASS_KINDS[kind]:
                raise CatalogueError(line.where, "%s is catalogued as a %s class, not as %s" % (word, entry.kind, kind))
            element.real = True
            element.type = "&%s_Type" % entry.c_name
            element.converter = "%s_from_python" % entry.c_name if entry.has_converter else None
            element.python_name = entry.full_name
            element.net = "%s.%s" % (dotnet_module(entry.module), entry.name)
            if kind == "class" and element.converter is None:
                raise CatalogueError(line.where, "%s has no argument converter to be a list element" % word)
            return
        # Not catalogued yet: its module comes from the registration order
        # (a nested class is in its outer class's).
        listed = self.registered.get(word.split("+")[0])
        if listed is None:
            raise CatalogueError(line.where, "the element class %s is neither catalogued nor in the registration "
                                             "order" % word)
        module = listed[0]
        element.python_name = "%s.%s" % (module, word)
        element.net = "%s.%s" % (dotnet_module(module), word)

    def _element_net_of(self, hash_):
        for line in self.lines:
            if line.hash == hash_ and line.family != "enumerable":
                if line.kind == "builtin":
                    return BUILTIN_ELEMENTS[line.element][1]
                gtype = self.types[FAMILIES[line.family].prefix + line.hash]
                if gtype.element.net is None and line.kind != "collection":
                    self._resolve(gtype.element, line)
                return gtype.element.net
        return None

    def _check(self):
        for gtype in self.types.values():
            where = gtype.where
            if gtype.name not in self.registered or self.registered[gtype.name][0] != MODULE:
                raise CatalogueError(where, "%s is not in the registration order of %s" % (gtype.name, MODULE))
            names = self.enumerables.get(gtype.hash)
            if names is None or "GetEnumerator" not in names:
                raise CatalogueError(where, "%s is iterated: an 'enumerable %s GetEnumerator' line is needed"
                                     % (gtype.name, gtype.hash))
            if gtype.family in CONTAINERS and ("_IterWrapper_" + gtype.hash) not in self.types:
                raise CatalogueError(where, "%s is iterated by _IterWrapper_%s: an 'iter' line is needed"
                                     % (gtype.name, gtype.hash))
        for hash_, names in self.enumerables.items():
            if "GetEnumerator" in names and ("_IterWrapper_" + hash_) not in self.types:
                where = [line.where for line in self.lines if line.family == "enumerable" and line.hash == hash_][0]
                raise CatalogueError(where, "the enumerable table %s binds GetEnumerator: an 'iter %s' line is "
                                            "needed for its iterator" % (hash_, hash_))
        declared = dict((d.name, d) for d in self.catalogue.collections)
        for name, declaration in declared.items():
            if name in self.types:
                raise CatalogueError(declaration.where, "%s is declared twice (first at %s)" % (
                    name, self.types[name].where))
        for entry in self.catalogue.classes:
            if entry.enumerable is None:
                continue
            names = self.enumerables.get(entry.enumerable)
            if names is not None and "GetEnumerator" not in names:
                raise CatalogueError(entry.line_of("enumerable"), "the enumerable table %s of generic.txt binds no "
                                                                  "GetEnumerator" % entry.enumerable)
        for declaration in self.catalogue.argtables:
            family, hash_ = declaration.name[len("SiApi"):].split("_")
            names = self.enumerables.get(hash_)
            if family == "Enumerable" and names is not None and "btp_IsAssignable" not in names:
                raise CatalogueError(declaration.where, "the enumerable table %s of generic.txt binds no "
                                                        "btp_IsAssignable" % hash_)

    # -- what the rest of the generator asks ---------------------------------

    def of_family(self, family):
        """The types of one family, in hash order."""
        return sorted((t for t in self.types.values() if t.family == family), key=lambda t: t.hash)

    def get(self, name):
        return self.types.get(name)

    def iterated(self, hash_):
        """Whether the hash has an iterator type (and so an iteration entry)."""
        return ("_IterWrapper_" + hash_) in self.types

    def enumerable_net(self, hash_):
        """The .NET type of the SiApiEnumerable class of a hash: IEnumerable<T>,
        or the class itself for an argument-only hash without a known element."""
        element = self.element_nets.get(hash_)
        if element is None:
            return NAMESPACE + "SiApiEnumerable_" + hash_
        return "System.Collections.Generic.IEnumerable`1[%s]" % element

    # -- C++ -----------------------------------------------------------------

    def header(self, argument_uses):
        out = [NOTE, "// (generic.txt)", "#pragma once", "", "#include <Python.h>", "",
               '#include "interop/binding.h"', '#include "interop/records.h"', "", "namespace vantrel {", ""]
        out += self.pending_lines()
        list_size = len(self.delegates["list"])
        for gtype in self.of_family("ilist"):
            c = gtype.c_base
            out.append("// %s: a .NET IList<%s> (%s%s)" % (gtype.name, gtype.element.word, NAMESPACE, "SiApiCntList_"
                                                            + gtype.hash))
            out.append("extern PyTypeObject %s_Type;" % c)
            out.append("const BindingTable<%d>& %s_binding_table();" % (list_size, c))
            out.append("const BindingTable<%d>& %s();" % (self.collection_size(gtype), gtype.collection_accessor()))
            out.append("const TypeReadiness& %s_readiness();" % c)
            out.append("int %s_ensure_ready();" % c)
            out.append("int32_t %s_is_assignable(const HandleRef* reference);" % c)
            if gtype.name in argument_uses or "argument" in gtype.line.options:
                out.append("int %s_from_python(PyObject* object, void* out);" % c)
            out.append("")
        for family, key, what, handle in (("list", "value_list", "List", "ClrHandle handle"),
                                          ("array", "array", "T[]", "ClrHandle handle"),
                                          ("icol", "shared_collection", "ICollection", "const HandleRef* reference")):
            size = len(self.delegates[key])
            for gtype in self.of_family(family):
                c = gtype.c_base
                out.append("// %s: a .NET %s of %s (%s%s)" % (gtype.name, what, gtype.element.word, NAMESPACE,
                                                              self.bridge_class(gtype)))
                out.append("extern PyTypeObject %s_Type;" % c)
                out.append("const BindingTable<%d>& %s_binding_table();" % (size, c))
                out.append("const TypeReadiness& %s_readiness();" % c)
                out.append("int %s_ensure_ready();" % c)
                out.append("int32_t %s_is_assignable(%s);" % (c, handle))
                if family != "icol":
                    out.append("int %s_from_python(PyObject* object, void* out);" % c)
                out.append("")
        enumerator_size = len(self.delegates["enumerator"])
        for gtype in self.of_family("iter"):
            c = gtype.c_base
            out.append("// %s: a .NET IEnumerator<%s> (%sSiApiEnumerator_%s)" % (gtype.name, gtype.element.word,
                                                                             NAMESPACE, gtype.hash))
            out.append("extern PyTypeObject %s_Type;" % c)
            out.append("const BindingTable<%d>& %s_binding_table();" % (enumerator_size, c))
            out.append("const TypeReadiness& %s_readiness();" % c)
            out.append("int %s_ensure_ready();" % c)
            out.append("// The iteration entry of the hash: tp_iter of every type of its elements.")
            out.append("PyObject* SiApiEnumerable_%s_iter(PyObject* self);" % gtype.hash)
            out.append("")
        out.append("} // namespace vantrel")
        return "\n".join(out) + "\n"

    @staticmethod
    def bridge_class(gtype):
        return {"ilist": "SiApiCntList_", "list": "SiApiList_", "array": "SiApiArray_",
                "icol": "SiApiCntCollection_", "iter": "SiApiEnumerator_"}[gtype.family] + gtype.hash

    def collection_size(self, gtype):
        return len(self.delegates["shared_collection" if gtype.shared_collection else "collection"])

    def pending_lines(self):
        """The names of the element classes not wrapped in this build, one
        definition for the generic sources (template arguments of the
        pending element trait)."""
        names = sorted(set((t.element.pending_name, t.element.python_name) for t in self.types.values()
                           if not t.element.real and t.element.rule == "W"))
        if not names:
            return []
        lines = ["// The element classes not wrapped in this build, by their Python names."]
        lines += ['inline constexpr char %s[] = "%s";' % pair for pair in names]
        return lines + [""]

    def source(self, family, argument_uses):
        """generic_<family>.cpp: the tables, readiness and type objects of a family."""
        types = self.of_family(family)
        out = [NOTE, "// (generic.txt: %s)" % family, '#include "generic.h"', "", '#include "classes.h"',
               '#include "enumerables.h"', '#include "interop/collection_arguments.h"',
               '#include "interop/generic_types.h"', "", "namespace vantrel {", ""]
        code = {"ilist": lambda t: self.list_code(t, argument_uses), "list": self.value_list_code,
                "array": self.array_code, "icol": self.collection_code, "iter": self.iterator_code}[family]
        for gtype in types:
            out += code(gtype)
        out.append("} // namespace vantrel")
        return "\n".join(out) + "\n"

    @staticmethod
    def table_lines(accessor, size, bridge_class, names):
        return ["const BindingTable<%d>& %s() {" % (size, accessor),
                '    static const BindingTable<%d> table = make_binding_table("%s%s", %s);' % (
                    size, NAMESPACE, bridge_class, names),
                "    return table;", "}", ""]

    @staticmethod
    def readiness_lines(c, own, dependencies):
        chain = ", ".join("depends_on<&%s>()" % name for name in dependencies)
        return ["const TypeReadiness& %s_readiness() {" % c,
                "    static const TypeReadiness readiness = make_readiness(&%s(), {%s});" % (own, chain),
                "    return readiness;", "}", "",
                "int %s_ensure_ready() { return ensure_type_ready(%s_readiness()); }" % (c, c), ""]

    def list_code(self, gtype, argument_uses):
        c, h = gtype.c_base, gtype.hash
        out = ["// " + "-" * 75, "// %s: %s" % (gtype.name, gtype.element.python_name), "// " + "-" * 75, ""]
        out += self.table_lines("%s_binding_table" % c, len(self.delegates["list"]), "SiApiCntList_" + h,
                                "kGenericListNames")
        if gtype.shared_collection:
            # The table an ICollection wrapper of the hash has is defined with it.
            if ("_IColWrapper_" + h) not in self.types:
                out += self.table_lines(gtype.collection_accessor(), self.collection_size(gtype),
                                        "SiApiCntCollection_" + h, "kGenericSharedCollectionNames")
        else:
            out += self.table_lines(gtype.collection_accessor(), self.collection_size(gtype),
                                    "SiApiCntCollection_" + h, "kGenericCollectionNames")
        out += self.readiness_lines(c, "%s_binding_table" % c,
                                    [gtype.collection_accessor(), "SiApiEnumerable_%s_binding_table" % h])
        out += ["int32_t %s_is_assignable(const HandleRef* reference) {" % c,
                "    return %s_binding_table().get<int32_t (*)(const HandleRef*)>(generic_list::btp_IsAssignable)"
                "(reference);" % c, "}", ""]
        out += ["namespace {",
                "using %s_traits = GenericListTraits<%s, &%s_binding_table, &%s, &%s_Type, &%s_ensure_ready>;" % (
                    c, gtype.element.list_trait(), c, gtype.collection_accessor(), c, c),
                "} // namespace", "",
                'PyTypeObject %s_Type = GenericList<%s_traits>::make("%s", SiApiEnumerable_%s_iter);' % (
                    c, c, gtype.full_name, h), ""]
        # An IList a member takes, or one whose line says it is an argument
        # type, has the converter of the form B.
        if gtype.name in argument_uses or "argument" in gtype.line.options:
            out += converter_lines(c, "B", "IList", [
                "    static PyTypeObject* type() { return &%s_Type; }" % c,
                "    static int ensure_ready() { return %s_ensure_ready(); }" % c,
                "    static int32_t is_assignable(const HandleRef* reference) { return %s_is_assignable(reference); }"
                % c])
        return out

    @staticmethod
    def banner(gtype):
        return ["// " + "-" * 75, "// %s: %s" % (gtype.name, gtype.element.python_name or gtype.element.word),
                "// " + "-" * 75, ""]

    def value_list_code(self, gtype):
        return self.indexed_code(gtype, "value_list", "kGenericValueListNames", "generic_value_list",
                                 ["SiApiEnumerable_%s_binding_table" % gtype.hash], "GenericValueListTraits",
                                 "GenericValueList", "List")

    def array_code(self, gtype):
        return self.indexed_code(gtype, "array", "kGenericArrayNames", "generic_array",
                                 ["ArrayWrapper_readiness", "SiApiEnumerable_%s_binding_table" % gtype.hash],
                                 "GenericArrayTraits", "GenericArray", "Array")

    def indexed_code(self, gtype, key, names, slots, dependencies, traits, maker, what):
        """A List<T> or T[] type: its one table, readiness, bare-handle
        btp_IsAssignable, type object and form A converter."""
        c, h = gtype.c_base, gtype.hash
        out = self.banner(gtype)
        out += self.table_lines("%s_binding_table" % c, len(self.delegates[key]), self.bridge_class(gtype), names)
        out += self.readiness_lines(c, "%s_binding_table" % c, dependencies)
        out += ["int32_t %s_is_assignable(ClrHandle handle) {" % c,
                "    return %s_binding_table().get<int32_t (*)(ClrHandle)>(%s::btp_IsAssignable)(handle);" % (c, slots),
                "}", ""]
        out += ["namespace {",
                "using %s_traits = %s<%s, &%s_binding_table, &%s_Type, &%s_ensure_ready>;" % (
                    c, traits, gtype.element.list_trait(), c, c, c),
                "} // namespace", "",
                'PyTypeObject %s_Type = %s<%s_traits>::make("%s", SiApiEnumerable_%s_iter);' % (
                    c, maker, c, gtype.full_name, h), ""]
        out += converter_lines(c, "A", what, [
            "    static PyTypeObject* type() { return &%s_Type; }" % c,
            "    static int ensure_ready() { return %s_ensure_ready(); }" % c,
            "    static int32_t is_assignable(ClrHandle handle) { return %s_is_assignable(handle); }" % c])
        return out

    def collection_code(self, gtype):
        c, h = gtype.c_base, gtype.hash
        out = self.banner(gtype)
        out += self.table_lines("%s_binding_table" % c, len(self.delegates["shared_collection"]),
                                self.bridge_class(gtype), "kGenericSharedCollectionNames")
        out += self.readiness_lines(c, "%s_binding_table" % c, ["SiApiEnumerable_%s_binding_table" % h])
        out += ["int32_t %s_is_assignable(const HandleRef* reference) {" % c,
                "    return %s_binding_table().get<int32_t (*)(const HandleRef*)>("
                "generic_shared_collection::btp_IsAssignable)(reference);" % c, "}", ""]
        out += ["namespace {",
                "using %s_traits = GenericCollectionTraits<%s, &%s_binding_table, &%s_Type, &%s_ensure_ready>;" % (
                    c, gtype.element.list_trait(), c, c, c),
                "} // namespace", "",
                'PyTypeObject %s_Type = GenericCollection<%s_traits>::make("%s", SiApiEnumerable_%s_iter);' % (
                    c, c, gtype.full_name, h), ""]
        return out

    def iterator_code(self, gtype):
        c, h = gtype.c_base, gtype.hash
        out = ["// %s: %s" % (gtype.name, gtype.element.python_name or gtype.element.word), ""]
        out += self.table_lines("%s_binding_table" % c, len(self.delegates["enumerator"]), "SiApiEnumerator_" + h,
                                "kGenericEnumeratorNames")
        out += self.readiness_lines(c, "%s_binding_table" % c, ["IDisposableWrapper_binding_table"])
        out += ['PyTypeObject %s_Type = GenericIterator<%s, &%s_binding_table, &%s_Type, &%s_ensure_ready>::make("%s");'
                % (c, gtype.element.iterator_rule(), c, c, c, gtype.full_name), "",
                "PyObject* SiApiEnumerable_%s_iter(PyObject* self) {" % h,
                "    return enumerable_iter<&SiApiEnumerable_%s_binding_table, &%s_Type>(self);" % (h, c), "}", ""]
        return out

    # -- registration ---------------------------------------------------------

    def row(self, name, module_id):
        """The registration row of a generated type (None for another name)."""
        gtype = self.types.get(name)
        if gtype is None:
            return None
        return '{RowKind::ReferenceType, %s, "%s", &%s_Type, nullptr, nullptr, nullptr, 0},' % (
            module_id, gtype.name, gtype.c_base)

    # -- stand-in --------------------------------------------------------------

    def standin_lines(self):
        """The lines of the generic bridge classes for the stand-in's
        catalogue: class|<bridge class>|<.NET type>|generic|-, then one slot
        line per delegate, as standin_table.py writes them."""
        lines = []
        for gtype in self.of_family("ilist"):
            element = gtype.element
            e_in = element.in_code()
            lst = gtype.net
            enumerable = self.enumerable_net(gtype.hash)
            list_codes = {
                "SqGetItem": ("h,i32,%s" % element.read_out_code(), "i32"),
                "SqGetItemNoCheck": ("h,i32", element.read_code()),
                "SqSetItem": ("h,i32,%s" % e_in, "i32"), "SqSetItemNoChek": ("h,i32,%s" % e_in, "void"),
                "Insert": ("h,i32,%s" % e_in, "void"), "RemoveAt": ("h,i32", "i32"),
                "Pop": ("h,i32,i32,%s" % element.read_out_code(), "i32"),
                "SqInplaceConcat": ("h,ref:" + enumerable, "i32"),
                "SqInplaceRepeat": ("h,i32", "void"), "MpSetItems": ("h,ref:%s,i32,i32,i32" % enumerable, "i32"),
                "MpRemoveItems": ("h,i32,i32,i32", "void"), "Reverse": ("h", "void"), "Sort": ("h,i32", "void"),
                "IndexBy": ("h,i32,i32,i32,i32,%s" % e_in, "i32"), "CountOf": ("h,%s" % e_in, "i32"),
            }
            lines += self.class_lines("SiApiCntList_" + gtype.hash, lst, self.delegates["list"], list_codes)
            collection = "System.Collections.Generic.ICollection`1[%s]" % element.net
            collection_codes = {
                "SqLength": ("h", "i32"), "Add": ("h,%s" % e_in, "void"), "Remove": ("h,%s" % e_in, "i32"),
                "Clear": ("h", "void"), "SqInplaceConcat": ("h,ref:" + enumerable, "i32"),
                "SqInplaceRepeat": ("h,i32", "void"), "SqContains": ("h,%s" % e_in, "i32"),
                "CountOf": ("h,%s" % e_in, "i32"),
            }
            names = self.delegates["shared_collection" if gtype.shared_collection else "collection"]
            lines += self.class_lines("SiApiCntCollection_" + gtype.hash, collection, names, collection_codes)
        for gtype in self.of_family("list") + self.of_family("array"):
            element = gtype.element
            e_in = element.in_code()
            enumerable = self.enumerable_net(gtype.hash)
            codes = {
                "SqLength": ("h", "i32"), "Add": ("h,%s" % e_in, "void"), "Remove": ("h,%s" % e_in, "i32"),
                "Clear": ("h", "void"), "SqContains": ("h,%s" % e_in, "i32"),
                "SqGetItem": ("h,i32,%s" % element.read_out_code(), "i32"),
                "SqGetItemNoCheck": ("h,i32", element.read_code()),
                "SqSetItem": ("h,i32,%s" % e_in, "i32"), "SqSetItemNoChek": ("h,i32,%s" % e_in, "void"),
                "Insert": ("h,i32,%s" % e_in, "void"), "RemoveAt": ("h,i32", "i32"),
                "Pop": ("h,i32,i32,%s" % element.read_out_code(), "i32"),
                "SqInplaceConcat": ("h,ref:" + enumerable, "i32"), "SqInplaceRepeat": ("h,i32", "void"),
                "MpSetItems": ("h,ref:%s,i32,i32,i32" % enumerable, "i32"), "MpRemoveItems": ("h,i32,i32,i32", "void"),
                "Reverse": ("h", "void"), "Sort": ("h,i32", "void"),
                "IndexBy": ("h,i32,i32,i32,i32,%s" % e_in, "i32"), "CountOf": ("h,%s" % e_in, "i32"),
                "EnsureCapacity": ("h,i32", "void"),
            }
            key = "value_list" if gtype.family == "list" else "array"
            lines += self.class_lines(self.bridge_class(gtype), gtype.net, self.delegates[key], codes, bare=True)
        for gtype in self.of_family("icol"):
            if ("_IListWrapper_" + gtype.hash) in self.types:
                continue  # the IList of the hash lists the shared class
            e_in = gtype.element.in_code()
            enumerable = self.enumerable_net(gtype.hash)
            codes = {
                "SqLength": ("h", "i32"), "Add": ("h,%s" % e_in, "void"), "Remove": ("h,%s" % e_in, "i32"),
                "Clear": ("h", "void"), "SqInplaceConcat": ("h,ref:" + enumerable, "i32"),
                "SqInplaceRepeat": ("h,i32", "void"), "SqContains": ("h,%s" % e_in, "i32"),
                "CountOf": ("h,%s" % e_in, "i32"),
            }
            lines += self.class_lines(self.bridge_class(gtype), gtype.net, self.delegates["shared_collection"], codes)
        for gtype in self.of_family("iter"):
            codes = {"MoveNext": ("h,out:" + gtype.element.out_code(), "i32")}
            lines += self.class_lines("SiApiEnumerator_" + gtype.hash, gtype.net, self.delegates["enumerator"], codes)
        for hash_ in sorted(self.enumerables):
            net = self.enumerable_net(hash_)
            enumerator = "System.Collections.Generic.IEnumerator`1[%s]" % self.element_nets.get(hash_)
            codes = {"GetEnumerator": ("h,out:ref:" + enumerator, "i32")}
            lines += self.class_lines("SiApiEnumerable_" + hash_, net, self.enumerables[hash_], codes)
        return lines

    @staticmethod
    def class_lines(bridge_class, net, names, codes, bare=False):
        # The List and array classes take bare handles in btp_CastAs and
        # btp_IsAssignable; the IList, ICollection and enumerator classes a
        # HandleRef.
        given = "obj:" if bare else "ref:"
        tails = {
            "btp_TypeOf": ("out:obj:System.Type", "i32"),
            "btp_CastTo": ("ref:%s,out:obj:%s" % (net, net), "i32"),
            "btp_ReInterpretObj": ("obj:System.Object,out:obj:%s" % net, "i32"),
            "btp_CastAs": ("%s%s,out:obj:%s" % (given, net, net), "i32"),
            "btp_IsAssignable": (given + net, "i32"),
        }
        lines = ["class|%s%s|%s|generic|-" % (NAMESPACE, bridge_class, net)]
        for name in names:
            if name in tails:
                params, result = tails[name]
                lines.append("slot|%s|btp||%s|%s" % (name, params, result))
            else:
                params, result = codes[name]
                lines.append("slot|%s|method||%s|%s" % (name, params, result))
        return lines

    def standin_part(self):
        return "%s\n// (generic.txt)\nextern const char standin_catalogue_generic[];\nconst char " \
               "standin_catalogue_generic[] = R\"CATALOGUE(\n%s\n)CATALOGUE\";\n" % (NOTE,
                                                                                  "\n".join(self.standin_lines()))


def load_generic(catalogue_dir):
    """The lines of catalogue_dir/generic.txt (none without the file)."""
    return parse_lines(os.path.join(catalogue_dir, FILE_NAME))
