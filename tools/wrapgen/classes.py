"""The code of each class: its binding table with the names in slot order,
its readiness record and dependency chain, the traits struct the templates of
class_core.h read, the method and getset tables, the type object and the
argument converters; and the generated files that hold it: one header and
one source per catalogue file, the umbrella classes.h, and the interfaces'
own members (interface_members.inc).
"""
from catalogue import WRAPPER_INTERFACE
from members import MemberWriter

NOTE = "// Generated from the catalogue; do not edit."
BRIDGE_METHODS = ("TypeOf", "CastTo", "CastFrom", "ReInterpretObj", "CastAs", "IsAssignable", "GetTpExtraBind",
                  "GetTpExtraTie")


class ClassWriter(object):
    def __init__(self, catalogue, types, generic=None):
        self.catalogue = catalogue
        self.types = types
        self.generic = generic
        self.members = MemberWriter(types)
        self.by_name = catalogue.by_name
        self.collections = dict((d.name, d) for d in catalogue.collections)
        self.argument_uses = types.argument_uses()

    # -- one class -----------------------------------------------------------

    def listed(self, entry):
        """The method and property entries a class's tables list: its own, and
        for an interface wrapper those its base lists (its own and those the
        base re-binds in turn) whose names it does not use itself. Re-bound
        entries are the base's very functions, which call the base's table."""
        methods, getset = self.members.listing(entry)
        if entry.kind != WRAPPER_INTERFACE or entry.base is None:
            return methods, getset
        base_methods, base_getset = self.listed(self.by_name[entry.base])
        own = set(name for name, _, _ in methods) | set(name for name, _, _ in getset)
        return (methods + [item for item in base_methods if item[0] not in own],
                getset + [item for item in base_getset if item[0] not in own])

    def readiness_dependencies(self, entry):
        """The own table comes first; then the base's readiness, the
        SiApiDisposable table, the base interface's table (an interface
        wrapper's, the table itself) and the enumerable table, each reached
        through its accessor only when the ones before it are sound."""
        deps = []
        wrapper_interface = entry.kind == WRAPPER_INTERFACE
        if entry.base and not wrapper_interface:
            deps.append("%s_readiness" % self.by_name[entry.base].c_name)
        if entry.disposable:
            deps.append("IDisposableWrapper_binding_table")
        if entry.base and wrapper_interface:
            deps.append("%s_binding_table" % self.by_name[entry.base].c_name)
        if entry.enumerable:
            deps.append("SiApiEnumerable_%s_binding_table" % entry.enumerable)
        return ["depends_on<&%s>()" % accessor for accessor in deps]

    def traits(self, entry, tail_index):
        c = entry.c_name
        size = len(entry.delegate_names())
        lines = ["struct %s_class {" % c,
                 "    static const BindingTable<%d>& table() { return %s_binding_table(); }" % (size, c),
                 "    static int ensure_ready() { return %s_ensure_ready(); }" % c,
                 "    static PyTypeObject* type() { return &%s_Type; }" % c,
                 '    static constexpr const char* kShortName = "%s";' % entry.short_name]
        if entry.kind == "value":
            for btp in BRIDGE_METHODS:
                lines.append("    static constexpr int k%s = %d;" % (btp, tail_index.get("btp_" + btp, -1)))
        else:
            # Also the traits of BridgeMethods: reference objects cross as bare handles.
            for btp in ("TypeOf", "CastTo", "ReInterpretObj", "CastAs", "IsAssignable"):
                position = tail_index.get("btp_" + btp)
                lines.append("    static constexpr size_t k%s = %s;" % (
                    btp, "kNoDelegate" if position is None else str(position)))
            # Interface wrappers hand .NET the HandleRef of extract_handle.
            form = "Ref" if entry.kind == WRAPPER_INTERFACE else "Bare"
            lines.append("    static constexpr HandleForm kCastAsForm = HandleForm::%s;" % form)
            lines.append("    static constexpr HandleForm kIsAssignableForm = HandleForm::%s;" % form)
            if entry.kind == WRAPPER_INTERFACE:
                lines.append("    static constexpr size_t kGetTpExtraBind = %d;" % tail_index["btp_GetTpExtraBind"])
        return lines + ["};", ""]

    @staticmethod
    def reference_bridges(entry, tail_index):
        """The method-table lines of the bridge methods of a reference class.
        A class without one of the btp_ delegates answers without .NET: not
        castable, False, or the reinterpret refusal."""
        bridge = "BridgeMethods<%s_class>" % entry.c_name
        has = lambda name: ("btp_" + name) in tail_index  # noqa: E731
        return [
            '    VANTREL_METHOD("_type_of", %s::type_of, METH_NOARGS | METH_STATIC),' % bridge,
            '    VANTREL_METHOD("_cast_to", %s, METH_O | METH_STATIC),' % (
                bridge + "::cast_to" if has("CastTo") else "cast_from_not_castable"),
            '    VANTREL_METHOD("_cast_from", cast_from_not_castable, METH_O),',
            '    VANTREL_METHOD("_reinterpret_obj", %s::reinterpret_obj, METH_O | METH_STATIC),' % bridge,
            '    VANTREL_METHOD("_cast_as", %s, METH_O | METH_STATIC),' % (
                bridge + "::cast_as" if has("CastAs") else "cast_from_not_castable"),
            '    VANTREL_METHOD("_is_assignable", %s, METH_O | METH_STATIC),' % (
                bridge + "::is_assignable" if has("IsAssignable") else "is_assignable_never"),
            '    VANTREL_METHOD("get_type", wrapper_get_type, METH_NOARGS),',
            '    VANTREL_METHOD("_qelbind_asserttp", wrapper_asserttp, METH_NOARGS | METH_CLASS),',
        ]

    @staticmethod
    def value_bridges(entry):
        bridge = "ValueBridge<%s_class>" % entry.c_name
        cast_from = bridge + "::cast_from" if entry.tail == "vector" else "cast_from_not_castable"
        return [
            '    VANTREL_METHOD("_type_of", %s::type_of, METH_NOARGS | METH_STATIC),' % bridge,
            '    VANTREL_METHOD("_cast_to", %s::cast_to, METH_O | METH_STATIC),' % bridge,
            '    VANTREL_METHOD("_cast_from", %s, METH_O),' % cast_from,
            '    VANTREL_METHOD("_reinterpret_obj", %s::reinterpret_obj, METH_O | METH_STATIC),' % bridge,
            '    VANTREL_METHOD("_cast_as", %s::cast_as, METH_O | METH_STATIC),' % bridge,
            '    VANTREL_METHOD("_is_assignable", %s::is_assignable, METH_O | METH_STATIC),' % bridge,
            '    VANTREL_METHOD("get_type", struct_wrapper_get_type, METH_NOARGS),',
            '    VANTREL_METHOD("_qelbind_asserttp", wrapper_asserttp, METH_NOARGS | METH_CLASS),',
            '    VANTREL_METHOD("_qelbind_gettpextrabind", %s::get_tp_extra_bind, METH_NOARGS | METH_STATIC),' % bridge,
            '    VANTREL_METHOD("_qelbind_gettpextratie", %s::get_tp_extra_tie, METH_NOARGS | METH_STATIC),' % bridge,
        ]

    def iterator(self, entry):
        """tp_iter of an enumerable class: the enumerator of its
        SiApiEnumerable table boxed into `_IterWrapper_<H>`: the iteration
        entry of the hash where generic.txt makes that type, inline where a
        `collection` line declares it (until then iteration falls back to
        item access)."""
        name = "_IterWrapper_%s" % entry.enumerable
        if self.generic is not None and self.generic.iterated(entry.enumerable):
            return "    type.tp_iter = SiApiEnumerable_%s_iter;" % entry.enumerable
        if name in self.collections:
            return "    type.tp_iter = enumerable_iter<&SiApiEnumerable_%s_binding_table, &%s_Type>;" % (
                entry.enumerable, name[1:])
        return "    // tp_iter: %s is not declared yet." % name

    def class_code(self, entry):
        c = entry.c_name
        names = entry.delegate_names()
        tail_index = dict((name, len(entry.slots) + i) for i, name in enumerate(entry.tail_names()))
        wrapper_interface = entry.kind == WRAPPER_INTERFACE
        value = entry.kind == "value"
        out = ["// " + "-" * 75, "// %s" % entry.full_name, "// " + "-" * 75, ""]
        out += ["namespace {", "const char* const %s_names[] = {" % c]
        out += ['    "%s",' % name for name in names]
        out += ["};", "} // namespace", ""]
        out += ["const BindingTable<%d>& %s_binding_table() {" % (len(names), c),
                '    static const BindingTable<%d> table = make_binding_table("%s", %s_names);' % (
                    len(names), entry.bridge, c),
                "    return table;", "}", ""]
        out += ["const TypeReadiness& %s_readiness() {" % c,
                "    static const TypeReadiness readiness = make_readiness(&%s_binding_table(), {%s});" % (
                    c, ", ".join(self.readiness_dependencies(entry))),
                "    return readiness;", "}", ""]
        out += ["int %s_ensure_ready() { return ensure_type_ready(%s_readiness()); }" % (c, c), ""]
        out += ["namespace {", ""] + self.traits(entry, tail_index)
        init, ctor_lines = self.members.constructor(entry)
        out += ctor_lines
        # The member functions of an interface wrapper may be re-bound by a
        # derived wrapper in another file: they are declared in the header.
        member_lines, methods, getset = self.members.own_members(entry)
        if wrapper_interface:
            out += ["} // namespace", ""] + member_lines + ["namespace {", ""]
        else:
            out += member_lines
        const_lines, const_count = self.members.constants(entry)
        out += const_lines
        sequence, sequence_lines = self.members.item_access(entry)
        out += sequence_lines
        # Method table: own methods (and re-bound ones), then the bridge methods.
        listed_methods, listed_getset = self.listed(entry)
        out.append("PyMethodDef %s_methods[] = {" % c)
        if entry.disposable:
            # A context manager: __exit__ disposes the .NET object.
            out.append('    VANTREL_METHOD("__enter__", return_self, METH_NOARGS),')
            out.append('    VANTREL_METHOD("__exit__", wrapper_exit, METH_VARARGS),')
        for name, c_name, flags in listed_methods:
            out.append('    VANTREL_METHOD("%s", %s, %s),' % (name, c_name, flags))
        if value:
            out += self.value_bridges(entry)
        else:
            out += self.reference_bridges(entry, tail_index)
        if wrapper_interface:
            out.append('    VANTREL_METHOD("_qelbind_gettpextrabind", interface_wrapper_extra_bind<%s_class>, '
                       'METH_NOARGS | METH_STATIC),' % c)
        out += ["    {nullptr, nullptr, 0, nullptr},", "};", ""]
        out.append("PyGetSetDef %s_getset[] = {" % c)
        for name, get_name, set_name in listed_getset:
            out.append('    {slot_name("%s"), %s, %s, nullptr, nullptr},' % (name, get_name, set_name))
        out += ["    {nullptr, nullptr, nullptr, nullptr, nullptr},", "};", ""]
        prefix = "struct_wrapper" if value else "wrapper"
        out += ["PyTypeObject make_%s_type() {" % c,
                "    PyTypeObject type = static_type_base();",
                '    type.tp_name = "%s";' % entry.full_name,
                "    type.tp_basicsize = sizeof(WrapperObject);",
                "    type.tp_dealloc = %s_dealloc;" % prefix,
                "    type.tp_repr = %s_repr;" % prefix,
                "    type.tp_hash = %s_hash;" % prefix,
                "    type.tp_richcompare = %s_richcompare;" % prefix,
                "    type.tp_flags = Py_TPFLAGS_DEFAULT;",
                "    type.tp_methods = %s_methods;" % c,
                "    type.tp_getset = %s_getset;" % c]
        if sequence:
            out.append("    type.tp_as_sequence = &%s;" % sequence)
        if entry.base and not wrapper_interface:
            out.append("    type.tp_base = &%s_Type;" % self.by_name[entry.base].c_name)
        if entry.enumerable:
            out.append(self.iterator(entry))
        out += ["    type.tp_init = %s;" % init,
                "    type.tp_new = class_new<%s_ensure_ready, %d>;" % (c, 1 if value else 0),
                "    return type;", "}", "", "} // namespace", ""]
        out += ["PyTypeObject %s_Type = make_%s_type();" % (c, c), ""]
        if value:
            out += ["int %s_from_python(PyObject* object, void* out) {" % c,
                    "    return value_from_python<%s_class>(object, out);" % c, "}", "",
                    "int %s_from_python_optional(PyObject* object, void* record) {" % c,
                    "    return value_from_python_optional<%s_class>(object, record);" % c, "}", ""]
        elif entry.has_converter:
            converter = "interface_wrapper_from_python" if wrapper_interface else "reference_from_python"
            out += ["int %s_from_python(PyObject* object, void* out) {" % c,
                    "    return %s<%s_class>(object, out);" % (converter, c), "}", ""]
        if const_count:
            out += ["int %s_install_static_fields() {" % c,
                    "    return install_static_fields(&%s_Type, %s_static_fields, %d);" % (c, c, const_count),
                    "}", ""]
        return out

    def declarations(self, entry):
        c = entry.c_name
        lines = ["// %s" % entry.full_name,
                 "extern PyTypeObject %s_Type;" % c,
                 "const BindingTable<%d>& %s_binding_table();" % (len(entry.delegate_names()), c),
                 "const TypeReadiness& %s_readiness();" % c,
                 "int %s_ensure_ready();" % c]
        if entry.kind == "value" or entry.has_converter:
            lines.append("int %s_from_python(PyObject* object, void* out);" % c)
        if entry.kind == "value":
            lines.append("int %s_from_python_optional(PyObject* object, void* record);" % c)
        if any(slot.kind == "const" and slot.disabled is None for slot in entry.slots):
            lines.append("int %s_install_static_fields();" % c)
        if entry.kind == WRAPPER_INTERFACE:
            # Re-bound by the wrappers that extend it.
            methods, getset = self.members.listing(entry)
            for _, c_name, flags in methods:
                lines.append("PyObject* %s(PyObject* self, PyObject* %s);" % (
                    c_name, "unused" if flags.startswith("METH_NOARGS") else "args, PyObject* kwargs"))
            for _, get_name, set_name in getset:
                lines.append("PyObject* %s(PyObject* self, void* closure);" % get_name)
                if set_name != "nullptr":
                    lines.append("int %s(PyObject* self, PyObject* value, void* closure);" % set_name)
        return lines + [""]

    # -- files ---------------------------------------------------------------

    def uses(self, stem):
        """The type words the code of a file's classes uses, and the other
        classes it names (bases, outer classes, re-bound interfaces)."""
        words = []
        named = set()
        for entry in self.catalogue.classes_of(stem):
            for slot in self.types.tried_slots(entry):
                words.extend(self.types.words_of(slot))
                named.add(slot.owner_entry.name)
            if entry.base:
                named.add(entry.base)
            if entry.outer:
                named.add(entry.outer)
            iterator = self.types.word("_IterWrapper_%s" % entry.enumerable) if entry.enumerable else None
            if iterator is not None:
                words.append(iterator)
        words.extend(self.types.word(d.name) for d in self.catalogue.declarations_of(stem))
        words.extend(self.types.word(name) for name in named if self.types.word(name) is not None)
        return words, named

    def header(self, stem):
        """classes_<stem>.h: what a file's classes and declared types offer."""
        out = [NOTE, "// (%s.cat)" % stem, "#pragma once", "", "#include <Python.h>", "",
               '#include "interop/binding.h"', '#include "interop/records.h"', "", "namespace vantrel {", ""]
        for declaration in self.catalogue.declarations_of(stem):
            out += self.types.word(declaration.name).header_lines(declaration.name in self.argument_uses)
        for entry in self.catalogue.classes_of(stem):
            if entry.kind != "interface":
                out += self.declarations(entry)
        out.append("} // namespace vantrel")
        return "\n".join(out) + "\n"

    def source(self, stem):
        """classes_<stem>.cpp: the code of a file's classes and declared types."""
        words, named = self.uses(stem)
        entries = [entry for entry in self.catalogue.classes_of(stem) if entry.kind != "interface"]
        own = "classes_%s.h" % stem
        declared = set(word.declared_in for word in words if word.declared_in is not None)
        declared.update("classes_%s.h" % self.by_name[name].stem for name in named)
        declared.discard(own)
        includes = ['"%s"' % own] + ['"%s"' % header for header in sorted(declared)]
        if any(entry.enumerable for entry in entries) or any(
                getattr(word, "enumerable", False) for word in words):
            includes.append('"enumerables.h"')
        headers = set(["host/host_tables.h", "interop/class_core.h", "interop/descriptors.h",
                       "interop/interop_types.h", "interop/types.h", "wrappers/enums/enums.h"])
        for word in words:
            headers.update(word.headers)
        out = [NOTE, "// (%s.cat)" % stem] + ["#include %s" % include for include in includes] + [""]
        out += ['#include "%s"' % header for header in sorted(headers)]
        out += ["", "namespace vantrel {", ""]
        for declaration in self.catalogue.declarations_of(stem):
            out += self.types.word(declaration.name).source_lines(declaration.name in self.argument_uses)
        for entry in entries:
            out += self.class_code(entry)
        out.append("} // namespace vantrel")
        return "\n".join(out) + "\n"

    def umbrella(self):
        """classes.h: every file's header, for the hand-written code."""
        out = [NOTE, "#pragma once", ""]
        out += ['#include "classes_%s.h"' % stem for stem in self.catalogue.stems]
        out.append('#include "enumerables.h"')
        out.append('#include "generic.h"')
        return "\n".join(out) + "\n"

    def interface_members(self, declared):
        """The own members of the catalogued interfaces and the `own_members`
        table, in the order of VANTREL_INTERFACES (`declared`)."""
        out = [NOTE, "// The interfaces' own methods and properties; included by interface_types.cpp inside its",
               "// anonymous namespace, after InterfaceMembers.", ""]
        tables = {}
        for entry in self.catalogue.classes:
            if entry.kind != "interface":
                continue
            c = entry.c_name
            out.append("// %s" % entry.full_name)
            lines, methods, getset = self.members.own_members(entry)
            out += lines
            method_table = getset_table = "nullptr"
            if methods:
                method_table = "%s_own_methods" % c
                out.append("PyMethodDef %s[] = {" % method_table)
                for name, c_name, flags in methods:
                    out.append('    VANTREL_METHOD("%s", %s, %s),' % (name, c_name, flags))
                out += ["    {nullptr, nullptr, 0, nullptr},", "};", ""]
            if getset:
                getset_table = "%s_own_getset" % c
                out.append("PyGetSetDef %s[] = {" % getset_table)
                for name, get_name, set_name in getset:
                    out.append('    {slot_name("%s"), %s, %s, nullptr, nullptr},' % (name, get_name, set_name))
                out += ["    {nullptr, nullptr, nullptr, nullptr, nullptr},", "};", ""]
            tables[entry.name] = (method_table, getset_table)
        out.append("// By InterfaceId; an interface not catalogued yet has none.")
        out.append("const InterfaceMembers own_members[kInterfaceCount] = {")
        for row in declared:
            out.append("    {%s, %s}, // %s" % (tables.get(row.name, ("nullptr", "nullptr")) + (row.name,)))
        out.append("};")
        return "\n".join(out) + "\n"

