"""Generates the class wrappers from the catalogue.

    gen_classes.py [--catalogue DIR] [--interfaces-header PATH] <output directory>

(by default the repository's catalogue/ and src/interop/records.h)

writes:
  classes.h             the per-class families other code calls
  classes.cpp           binding tables, readiness, type objects and one small
                        function per member
  class_rows.inc        the registration rows of the enum classes and the classes,
                        in registration order
  standin_catalogue.inc the delegate signatures, for the stand-in bridge
  interface_members.inc the own methods and properties of the Python-implementable
                        interfaces and the `own_members` table pointing to them,
                        included by src/interop/interface_types.cpp (whose
                        VANTREL_INTERFACES list the catalogue must agree with)

Common behaviour lives in src/interop/class_core.h; generated code only says
which argument goes through which converter into which delegate, and how the
result comes back.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from catalogue import CATALOGUE_DIR, SCALARS, WRAPPER_INTERFACE, CatalogueError, load_catalogue  # noqa: E402

SOURCE_DIR = os.path.join(os.path.dirname(CATALOGUE_DIR), "src")
INTERFACE_HEADER = os.path.join(SOURCE_DIR, "interop", "records.h")
REGISTRATION_HEADER = os.path.join(SOURCE_DIR, "py_modules", "projects", "PyM_vantrel_1A881341", "registration.h")


# Scalar converters of arguments and the stand-in's codes of scalar types.
SCALAR_CONVERTERS = {
    "double": "double_from_python", "float32": "float_from_python", "int16": "int16_from_python",
    "uint16": "uint16_from_python", "int32": "int32_from_python", "uint32": "uint32_from_python",
    "int64": "int64_from_python", "bool": "bool_from_python", "str": "string_from_python",
    "bytes": "bytes_from_python", "datetime": "datetime_from_python", "variant": "variant_from_python",
    "Object": "Object_from_python", "Type": "Type_from_python",
}
STANDIN_CODES = {
    "double": "f64", "float32": "f32", "int16": "i16", "uint16": "u16", "int32": "i32", "uint32": "u32",
    "int64": "i64", "bool": "u8", "str": "str", "bytes": "bytes", "datetime": "i64", "variant": "var",
    "Object": "obj:System.Object", "Type": "obj:System.Type",
}
# The named converters of the optional enum arguments; other enums use the
# enum_optional_converter template.
OPTIONAL_ENUM_CONVERTERS = {"Axis": "Axis_unbox_optional", "CoordinateSystem": "CoordinateSystem_unbox_optional"}
ELEMENT_TRAITS = {"double": "DoubleElement", "float32": "FloatElement"}
# The kinds of wrapped classes whose objects cross as handles.
CLASS_KINDS = ("value", "reference", "static", WRAPPER_INTERFACE)
ENUMERABLE_CLASS = "Zantor.WrpGen.Generic.SiApiEnumerable_%s"


def dotnet_module(module):
    return ".".join(part.capitalize() if part.islower() else part for part in module.split("."))


def dotnet_name(entry):
    """The .NET type the stand-in runtime models for a wrapped class."""
    parts = [part.capitalize() if part.islower() else part for part in entry.module.split(".")]
    return ".".join(parts + [entry.name])


class Generator(object):
    def __init__(self, classes, enums, collections=(), declared=(), submodules=None):
        # The wrapper classes; the interfaces are types of their own
        # (interface_types.h) and only their members are generated here.
        self.classes = [entry for entry in classes if entry.kind != "interface"]
        self.interfaces = [entry for entry in classes if entry.kind == "interface"]
        self.by_name = dict((entry.name, entry) for entry in classes)
        self.enums = dict((enum["name"], index) for index, enum in enumerate(enums))
        self.enum_widths = dict((enum["name"], enum["width"]) for enum in enums)
        # The collection types members may return (their types live elsewhere)
        # and the implementable interfaces of records.h by name: module.
        self.collections = list(collections)
        self.declared = dict((row[0], row[1]) for row in declared)
        # The method and getset entries each class's tables list, by class
        # name: what a derived interface wrapper re-binds.
        self.listed = {}
        # The Submodule id of each module name.
        self.submodules = submodules or {}

    # -- types ---------------------------------------------------------------

    def type_kind(self, type_name):
        if type_name in SCALARS:
            return "scalar"
        if type_name in self.enums:
            return "enum"
        if type_name in self.collections:
            return "collection"
        if type_name not in self.by_name and type_name in self.declared:
            return "interface"
        return self.by_name[type_name].kind

    def argument(self, param):
        """(local declaration, converter, delegate argument, C parameter type, cleanup)."""
        name = param.name + "_arg"
        kind = self.type_kind(param.type)
        if param.out:
            return self.out_argument(param)
        if param.optional:
            return self.optional_argument(param)
        if kind == "scalar":
            c_type = SCALARS[param.type][0]
            if param.type == "str":
                return ("vantrel::StringRef %s{-1, 1, nullptr};" % name, "string_from_python", "&" + name,
                        c_type, None)
            if param.type == "bytes":
                return ("unsigned char %s_view[kBufferViewSize] = {};\n        ByteBufferRef %s{0, %s_view, nullptr, 0};"
                        % (name, name, name), "bytes_from_python", "&" + name, c_type,
                        "release_byte_buffer(%s);" % name)
            if param.type == "variant":
                return ("VariantRef %s{0, nullptr};" % name, "variant_from_python", "&" + name, c_type, None)
            if param.type in ("Object", "Type"):
                return ("ClrHandle %s = nullptr;" % name, SCALAR_CONVERTERS[param.type], name, "void*", None)
            return ("%s %s = 0;" % (c_type, name), SCALAR_CONVERTERS[param.type], name, c_type, None)
        if kind == "enum":
            c_type = "uint8_t" if self.enum_widths[param.type] == "uint8" else "int32_t"
            return ("%s %s = 0;" % (c_type, name), "enum_converter<EnumId::%s>" % param.type, name, c_type, None)
        if kind == "value":
            return ("HandleRef %s{0, nullptr};" % name, "%s_from_python" % self.by_name[param.type].c_name,
                    "&" + name, "const vantrel::HandleRef*", None)
        if kind == "reference":
            # A reference object crosses as its bare handle (null for None).
            return ("ClrHandle %s = nullptr;" % name, "%s_from_python" % self.by_name[param.type].c_name, name,
                    "void*", None)
        if kind == WRAPPER_INTERFACE:
            # Any object whose handle .NET accepts, in a HandleRef passed by pointer.
            entry = self.by_name[param.type]
            if not entry.has_converter:
                raise CatalogueError("%s has no converter: it cannot be an argument" % param.type)
            return ("HandleRef %s{0, nullptr};" % name, "%s_from_python" % entry.c_name, "&" + name,
                    "const vantrel::HandleRef*", None)
        if kind == "interface":
            # The object itself or its handle, in a HandleRef passed by pointer.
            return ("HandleRef %s{0, nullptr};" % name, "interface_converter<InterfaceId::%s>" % param.type,
                    "&" + name, "const vantrel::HandleRef*", None)
        raise NotImplementedError("%s arguments" % kind)

    def optional_argument(self, param):
        """An optional (nullable) argument. The converter fills a record
        {has_value, pointer to the target} whose flag the caller zeroes; an
        int32 or enum reaches .NET by value as {has_value, value}, a value
        struct as a pointer to the record {has_value, HandleRef*}."""
        name = param.name + "_arg"
        kind = self.type_kind(param.type)
        if kind == "value":
            decl = "HandleRef %s_value{0, nullptr};\n        OptionalStructRef %s{0, &%s_value};" % (name, name, name)
            return (decl, "%s_from_python_optional" % self.by_name[param.type].c_name, "&" + name,
                    "const vantrel::OptionalStructRef*", None)
        if kind == "enum":
            record = "OptionalEnumRef"
            converter = OPTIONAL_ENUM_CONVERTERS.get(param.type, "enum_optional_converter<EnumId::%s>" % param.type)
        elif param.type == "int32":
            record = "OptionalInt32Ref"
            converter = "int32_from_python_optional"
        else:
            raise NotImplementedError("optional %s arguments" % param.type)
        decl = "int32_t %s_value = 0;\n        %s %s{0, &%s_value};" % (name, record, name, name)
        return (decl, converter, "optional_int32_of(%s)" % name, "vantrel::OptionalInt32", None)

    def out_argument(self, param):
        name = param.name + "_arg"
        kind = self.type_kind(param.type)
        if kind == "value":
            value_decl = "ClrHandle %s_out = nullptr;" % param.name
            c_type = "void**"
        elif param.type in ("double", "float32", "int32", "bool"):
            value_decl = "%s %s_out = 0;" % (SCALARS[param.type][0], param.name)
            c_type = SCALARS[param.type][0] + "*"
        else:
            raise NotImplementedError("out %s" % param.type)
        return ("PyObject* %s = nullptr;\n        %s" % (name, value_decl), "out_list_from_python",
                "&%s_out" % param.name, c_type, None)

    def result_type(self, type_name, optional=False, record=False):
        if type_name is None:
            return "void"
        if optional:
            return "OptionalHandle"
        if record:
            return "vantrel::HandleRef"
        kind = self.type_kind(type_name)
        if kind == "scalar":
            return SCALARS[type_name][1]
        if kind == "enum":
            return "uint8_t" if self.enum_widths[type_name] == "uint8" else "int32_t"
        return "void*"

    def convert_result(self, type_name, expression, optional=False, record=False):
        """C++ statements returning the Python result of `expression`."""
        if type_name is None:
            return "%s;\n    if (PyErr_Occurred()) return nullptr;\n    Py_RETURN_NONE;" % expression
        kind = self.type_kind(type_name)
        if optional:
            return "return optional_handle_result(&%s_Type, %s);" % (self.by_name[type_name].c_name, expression)
        if record:
            return "return handle_ref_result(&%s_Type, %s);" % (type_name, expression)
        if kind == "collection":
            return "return handle_result(&%s_Type, %s);" % (type_name, expression)
        if kind == "interface":
            return "return interface_result(InterfaceId::%s, %s);" % (type_name, expression)
        if kind in CLASS_KINDS:
            return "return handle_result(&%s_Type, %s);" % (self.by_name[type_name].c_name, expression)
        if type_name in ("str", "bytes", "variant", "datetime"):
            return "PyObject* result = %s;\n    if (PyErr_Occurred()) {\n        Py_XDECREF(result);\n        return nullptr;\n    }\n    return host_object_result(result);" % expression
        builders = {
            "double": "PyFloat_FromDouble(result)", "float32": "PyFloat_FromDouble(result)",
            "int16": "PyLong_FromLong(result)", "uint16": "PyLong_FromLong(result)",
            "int32": "PyLong_FromLong(result)", "uint32": "PyLong_FromUnsignedLong(result)",
            "int64": "PyLong_FromLongLong(result)", "bool": "bool_result(result)",
            "Object": "Object_box(result)", "Type": "box_type_handle(result)",
        }
        if kind == "enum":
            box = "enum_box_u8" if self.enum_widths[type_name] == "uint8" else "enum_box"
            builders[type_name] = "%s(EnumId::%s, result)" % (box, type_name)
        if type_name in builders:
            release = ""
            if type_name in ("Object", "Type"):
                release = "\n        if (result != nullptr) exchange_host().free_instance(result);"
            return ("const auto result = %s;\n    if (PyErr_Occurred()) {%s\n        return nullptr;\n    }\n    return %s;"
                    % (expression, release, builders[type_name]))
        raise NotImplementedError("%s results" % type_name)

    def delegate_type(self, entry, slot):
        params = []
        if slot.kind in ("method", "get", "set"):
            params.append("void*")
        params.extend(self.argument(param)[3] for param in slot.params)
        result = "void*"
        if slot.kind != "ctor":
            result = self.result_type(slot.result, slot.result_optional, slot.result_record)
        return "%s (*)(%s)" % (result, ", ".join(params))

    # -- members -------------------------------------------------------------

    def call_expression(self, entry, slot, self_expression):
        args = []
        if slot.kind in ("method", "get", "set"):
            args.append(self_expression)
        args.extend(self.argument(param)[2] for param in slot.params)
        # A re-bound overload calls the slot of the base interface's table.
        owner = slot.owner if slot.owner is not None else entry
        return "%s_binding_table().get<%s>(%d)(%s)" % (owner.c_name, self.delegate_type(entry, slot), slot.index,
                                                       ", ".join(args))

    def parse_call(self, slot, parser):
        """The argument parse of one overload; `parser` is 'overloads.parse' or 'PyArg'."""
        keywords = ", ".join('"%s"' % param.name for param in slot.params) + (", " if slot.params else "")
        outputs = "".join(", %s, &%s_arg" % (self.argument(param)[1], param.name) for param in slot.params)
        fmt = "O&" * len(slot.params)
        lines = ["        static const char* const keywords[] = {%snullptr};" % keywords]
        if parser == "PyArg":
            call = 'PyArg_ParseTupleAndKeywords(args, kwargs, "%s", keyword_list(keywords)%s)' % (fmt, outputs)
        else:
            call = 'overloads.parse(args, kwargs, "%s", keywords%s)' % (fmt, outputs)
        return lines, call

    def overload_body(self, entry, slot, single, is_ctor, self_expression="handle_of(self)"):
        """One overload: locals, parse, call, result. Returns C++ lines."""
        lines = []
        decls = [self.argument(param)[0] for param in slot.params]
        cleanups = [self.argument(param)[4] for param in slot.params if self.argument(param)[4]]
        for decl in decls:
            lines.append("        " + decl)
        keyword_lines, parse = self.parse_call(slot, "PyArg" if single else "overloads")
        lines.extend(keyword_lines)
        fail = "-1" if is_ctor else "nullptr"
        expression = self.call_expression(entry, slot, self_expression)
        if single:
            lines.append("        if (!%s) {" % parse)
            lines.extend("            " + c for c in cleanups)
            lines.append("            return %s;" % fail)
            lines.append("        }")
            lines.extend("        " + line for line in self.call_and_return(entry, slot, expression, cleanups,
                                                                          is_ctor).split("\n"))
        else:
            lines.append("        if (%s) {" % parse)
            lines.extend("            " + line for line in self.call_and_return(entry, slot, expression, cleanups,
                                                                              is_ctor).split("\n"))
            lines.append("        }")
            lines.extend("        " + c for c in cleanups)
        return lines

    def call_and_return(self, entry, slot, expression, cleanups, is_ctor):
        if is_ctor:
            text = "const int status = finish_constructor(self, %s);" % expression
            for cleanup in cleanups:
                text += "\n" + cleanup
            return text + "\nreturn status;"
        outs = [param for param in slot.params if param.out]
        if not outs and not cleanups:
            return self.convert_result(slot.result, expression, slot.result_optional,
                                       slot.result_record).replace("\n    ", "\n")
        # Call first, then release what the call borrowed, store the out values
        # and convert the result.
        result_type = self.result_type(slot.result, slot.result_optional, slot.result_record)
        text = ""
        if result_type == "void":
            text += "%s;\n" % expression
        else:
            text += "const auto result = %s;\n" % expression
        for cleanup in cleanups:
            text += cleanup + "\n"
        if outs:
            handles = [param.name + "_out" for param in outs if self.type_kind(param.type) == "value"]
            text += "if (PyErr_Occurred()) {\n"
            for handle in handles:
                text += "    if (%s != nullptr) exchange_host().free_struct_instance(%s);\n" % (handle, handle)
            text += "    return nullptr;\n}\n"
            for position, param in enumerate(outs):
                if self.type_kind(param.type) == "value":
                    value = "box_handle(&%s_Type, %s_out)" % (self.by_name[param.type].c_name, param.name)
                elif param.type == "bool":
                    value = "bool_result(%s_out)" % param.name
                elif param.type == "int32":
                    value = "PyLong_FromLong(%s_out)" % param.name
                else:
                    value = "PyFloat_FromDouble(%s_out)" % param.name
                text += "if (store_out(%s_arg, %s) < 0) {\n" % (param.name, value)
                for later in outs[position + 1:]:
                    if self.type_kind(later.type) == "value":
                        text += ("    if (%s_out != nullptr) exchange_host().free_struct_instance(%s_out);\n"
                                 % (later.name, later.name))
                text += "    return nullptr;\n}\n"
        if result_type == "void":
            text += "if (PyErr_Occurred()) return nullptr;\nPy_RETURN_NONE;"
        else:
            text += self.convert_result(slot.result, "result", slot.result_optional, slot.result_record).replace(
                "\n    ", "\n").replace("const auto result = result;\n", "")
        return text

    def own_members(self, entry, out):
        """The functions of a class's own methods (in slot order) and properties,
        appended to `out`; returns the method entries (name, function, flags)
        and the property entries (name, getter, setter)."""
        methods = []
        for name, slots in entry.members("method"):
            if all(slot.disabled is not None for slot in slots):
                continue
            c_name, code, flags = self.member_function(entry, name, slots, slots[0].kind)
            out.append(code + "\n")
            methods.append((name, c_name, flags))
        getset = []
        setters = dict((slot.name, slot) for slot in entry.slots if slot.kind == "set" and slot.disabled is None)
        for slot in entry.slots:
            if slot.kind != "get" or slot.disabled is not None:
                continue
            get_name, set_name, code = self.property_functions(entry, slot.name, slot, setters.get(slot.name))
            out.append(code + "\n")
            getset.append((slot.name, get_name, set_name))
        return methods, getset

    def member_function(self, entry, name, slots, kind):
        """The C++ function of one constructor or method (all its overloads)."""
        active = [slot for slot in slots if slot.disabled is None]
        is_ctor = kind == "ctor"
        c_name = "%s_%s" % (entry.c_name, "init" if is_ctor else "method_" + name)
        # An interface method works on the handle of a bound instance.
        interface = entry.kind == "interface"
        self_expression = "handle" if interface else "handle_of(self)"
        noargs = not is_ctor and len(active) == 1 and not active[0].params
        out = []
        if is_ctor:
            out.append("int %s(PyObject* self, PyObject* args, PyObject* kwargs) {" % c_name)
        elif noargs:
            out.append("PyObject* %s(PyObject* self, PyObject*) {" % c_name)
        else:
            out.append("PyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs) {" % c_name)
        if kind == "static":
            out.append("    (void)self;")
            out.append("    if (%s_ensure_ready() != 0) return nullptr;" % entry.c_name)
        if interface:
            out.extend(self.bound_prelude(entry, active[0], "nullptr"))
        if noargs:
            expression = self.call_expression(entry, active[0], self_expression)
            out.append("    " + self.convert_result(active[0].result, expression, active[0].result_optional,
                                                         active[0].result_record))
        elif len(active) == 1:
            out.append("    {")
            out.extend(self.overload_body(entry, active[0], True, is_ctor, self_expression))
            out.append("    }")
        else:
            out.append("    Overloads overloads;")
            for slot in active:
                out.append("    {")
                out.extend(self.overload_body(entry, slot, False, is_ctor, self_expression))
                out.append("    }")
            out.append("    return overloads.%s();" % ("fail_int" if is_ctor else "fail"))
        out.append("}")
        flags = "METH_NOARGS" if noargs else "METH_VARARGS | METH_KEYWORDS"
        if kind == "static":
            flags += " | METH_STATIC"
        return c_name, "\n".join(out), flags

    def bound_prelude(self, entry, slot, fail):
        """The first lines of an interface member: the handle of a bound
        instance, or the NotImplementedError of an unbound one (of the type
        itself, or of a subclass that does not define the member)."""
        return ["    ClrHandle handle = nullptr;",
                "    if (!bound_handle(self, &handle)) {",
                '        raise_unbound_member(self, %s_type, %s, "%s");' % (
                    entry.c_name, "false" if slot.kind == "method" else "true", entry.abstract_text(slot)),
                "        return %s;" % fail,
                "    }"]

    def property_functions(self, entry, name, getter, setter):
        code = []
        get_name = "%s_get_%s" % (entry.c_name, name)
        interface = entry.kind == "interface"
        self_expression = "handle" if interface else "handle_of(self)"
        prelude = "\n".join(self.bound_prelude(entry, getter, "nullptr")) + "\n" if interface else ""
        code.append("PyObject* %s(PyObject* self, void*) {\n%s    %s\n}" % (
            get_name, prelude, self.convert_result(getter.result, self.call_expression(entry, getter, self_expression),
                                                   getter.result_optional, getter.result_record)))
        set_name = "nullptr"
        if setter is not None:
            set_name = "%s_set_%s" % (entry.c_name, name)
            decl, converter, arg, _, cleanup = self.argument(setter.params[0])
            body = ["int %s(PyObject* self, PyObject* value, void*) {" % set_name,
                    '    if (value == nullptr) return refuse_property_deletion(self, "%s");' % name]
            if interface:
                body.extend(self.bound_prelude(entry, setter, "-1"))
            body += ["    " + decl.replace("\n        ", "\n    "),
                     "    if (!%s(value, &%s)) return -1;" % (converter, setter.params[0].name + "_arg"),
                     "    %s;" % self.call_expression(entry, setter, self_expression)]
            if cleanup:
                body.append("    " + cleanup)
            body.append("    return PyErr_Occurred() ? -1 : 0;\n}")
            code.append("\n".join(body))
        return get_name, set_name, "\n\n".join(code)

    def reference_bridges(self, entry, tail_index):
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

    def rebound_members(self, entry, methods, getset):
        """The method and getset entries an interface wrapper re-binds: those
        its base interface lists (its own and those it re-binds in turn) whose
        names the wrapper does not use itself. They are the base's very
        functions, which call the base's table."""
        if entry.kind != WRAPPER_INTERFACE or entry.base is None:
            return [], []
        base_methods, base_getset = self.listed[entry.base]
        own = set(name for name, _, _ in methods) | set(name for name, _, _ in getset)
        return ([item for item in base_methods if item[0] not in own],
                [item for item in base_getset if item[0] not in own])

    def class_code(self, entry):
        c = entry.c_name
        names = entry.delegate_names()
        tail_index = dict((name, len(entry.slots) + i) for i, name in enumerate(entry.tail_names()))
        out = ["// " + "-" * 75, "// %s" % entry.full_name, "// " + "-" * 75, ""]
        out.append("namespace {")
        out.append("const char* const %s_names[] = {\n%s\n};" % (
            c, "\n".join('    "%s",' % name for name in names)))
        out.append("} // namespace\n")
        out.append("const BindingTable<%d>& %s_binding_table() {" % (len(names), c))
        out.append('    static const BindingTable<%d> table = make_binding_table("%s", %s_names);' % (
            len(names), entry.bridge, c))
        out.append("    return table;\n}\n")
        # The readiness chain: the own table, the base's readiness, then the
        # tables of the helper classes the members use.
        deps = []
        wrapper_interface = entry.kind == WRAPPER_INTERFACE
        if entry.base and not wrapper_interface:
            deps.append("%s_readiness()" % self.by_name[entry.base].c_name)
        if entry.disposable:
            deps.append("IDisposableWrapper_binding_table()")
        if entry.base and wrapper_interface:
            # The table of the base interface whose members are re-bound (the
            # table itself, not its readiness record).
            deps.append("%s_binding_table()" % self.by_name[entry.base].c_name)
        if entry.enumerable:
            deps.append("SiApiEnumerable_%s_binding_table()" % entry.enumerable)
        deps = "{%s}" % ", ".join(deps)
        out.append("const TypeReadiness& %s_readiness() {" % c)
        out.append("    static const TypeReadiness readiness = make_readiness(&%s_binding_table(), %s);" % (c, deps))
        out.append("    return readiness;\n}\n")
        out.append("int %s_ensure_ready() { return ensure_type_ready(%s_readiness()); }\n" % (c, c))
        out.append("namespace {\n")
        out.append("struct %s_class {" % c)
        out.append("    static const BindingTable<%d>& table() { return %s_binding_table(); }" % (len(names), c))
        out.append("    static int ensure_ready() { return %s_ensure_ready(); }" % c)
        out.append("    static PyTypeObject* type() { return &%s_Type; }" % c)
        out.append('    static constexpr const char* kShortName = "%s";' % entry.short_name)
        if entry.kind == "value":
            for btp in ("TypeOf", "CastTo", "CastFrom", "ReInterpretObj", "CastAs", "IsAssignable", "GetTpExtraBind",
                        "GetTpExtraTie"):
                out.append("    static constexpr int k%s = %d;" % (btp, tail_index.get("btp_" + btp, -1)))
        else:
            # Also the traits of BridgeMethods: reference objects cross as bare handles.
            for btp in ("TypeOf", "CastTo", "ReInterpretObj", "CastAs", "IsAssignable"):
                position = tail_index.get("btp_" + btp)
                out.append("    static constexpr size_t k%s = %s;" % (
                    btp, "kNoDelegate" if position is None else str(position)))
            # Interface wrappers hand .NET the HandleRef of extract_handle.
            form = "Ref" if wrapper_interface else "Bare"
            out.append("    static constexpr HandleForm kCastAsForm = HandleForm::%s;" % form)
            out.append("    static constexpr HandleForm kIsAssignableForm = HandleForm::%s;" % form)
            if wrapper_interface:
                out.append("    static constexpr size_t kGetTpExtraBind = %d;" % tail_index["btp_GetTpExtraBind"])
        out.append("};\n")
        # Constructors.
        ctors = [slot for slot in entry.slots if slot.kind == "ctor"]
        init = "init_without_constructor"
        if any(slot.disabled is None for slot in ctors):
            init, code, _ = self.member_function(entry, "ctor", ctors, "ctor")
            out.append(code + "\n")
        # Methods in slot order.
        methods, getset = self.own_members(entry, out)
        # Class constants.
        consts = [slot for slot in entry.slots if slot.kind == "const" and slot.disabled is None]
        for slot in consts:
            out.append("PyObject* %s_const_%s(PyObject*, void*) {" % (c, slot.name))
            out.append("    if (%s_ensure_ready() != 0) return nullptr;" % c)
            out.append("    " + self.convert_result(slot.result, self.call_expression(entry, slot, ""),
                                                slot.result_optional, slot.result_record))
            out.append("}\n")
        if consts:
            out.append("const StaticFieldEntry %s_static_fields[] = {" % c)
            for slot in consts:
                out.append('    {"%s", %s_const_%s, nullptr, nullptr, nullptr},' % (slot.name, c, slot.name))
            out.append("};\n")
        # Item access.
        items = dict((slot.delegate, slot) for slot in entry.slots if slot.kind == "item")
        sequence = None
        if items:
            getter = items.get("btp_SqGetItem")
            setter = items.get("btp_SqSetItem")
            if getter.result in ELEMENT_TRAITS:
                element = ELEMENT_TRAITS[getter.result]
            elif self.type_kind(getter.result) in ("reference", "static") and setter is None:
                element = "ClassHandleElement<&%s_Type>" % self.by_name[getter.result].c_name
            else:
                raise NotImplementedError("item access with %s elements%s" % (
                    getter.result, " (writable)" if setter is not None else ""))
            sequence = "%s_sequence" % c
            out.append("PySequenceMethods %s = [] {" % sequence)
            out.append("    PySequenceMethods methods{};")
            out.append("    methods.sq_item = item_get<%s_class, %s, %d>;" % (c, element, getter.index))
            if setter is not None:
                out.append("    methods.sq_ass_item = item_set<%s_class, %s, %d>;" % (c, element, setter.index))
            out.append("    return methods;\n}();\n")
        # Method table: own methods, then the bridge methods.
        out.append("PyMethodDef %s_methods[] = {" % c)
        if entry.disposable:
            # A context manager: __exit__ disposes the .NET object.
            out.append('    VANTREL_METHOD("__enter__", return_self, METH_NOARGS),')
            out.append('    VANTREL_METHOD("__exit__", wrapper_exit, METH_VARARGS),')
        rebound_methods, rebound_getset = self.rebound_members(entry, methods, getset)
        self.listed[entry.name] = (methods + rebound_methods, getset + rebound_getset)
        for name, c_name, flags in methods + rebound_methods:
            out.append('    VANTREL_METHOD("%s", %s, %s),' % (name, c_name, flags))
        if entry.kind != "value":
            out.extend(self.reference_bridges(entry, tail_index))
        if wrapper_interface:
            out.append('    VANTREL_METHOD("_qelbind_gettpextrabind", interface_wrapper_extra_bind<%s_class>, '
                       'METH_NOARGS | METH_STATIC),' % c)
        if entry.kind == "value":
            bridge = "ValueBridge<%s_class>" % c
            cast_from = bridge + "::cast_from" if entry.tail == "vector" else "cast_from_not_castable"
            out.extend([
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
            ])
        out.append("    {nullptr, nullptr, 0, nullptr},\n};\n")
        out.append("PyGetSetDef %s_getset[] = {" % c)
        for name, get_name, set_name in getset + rebound_getset:
            out.append('    {slot_name("%s"), %s, %s, nullptr, nullptr},' % (name, get_name, set_name))
        out.append("    {nullptr, nullptr, nullptr, nullptr, nullptr},\n};\n")
        value = entry.kind == "value"
        out.append("PyTypeObject make_%s_type() {" % c)
        out.append("    PyTypeObject type = static_type_base();")
        out.append('    type.tp_name = "%s";' % entry.full_name)
        out.append("    type.tp_basicsize = sizeof(WrapperObject);")
        prefix = "struct_wrapper" if value else "wrapper"
        out.append("    type.tp_dealloc = %s_dealloc;" % prefix)
        out.append("    type.tp_repr = %s_repr;" % prefix)
        out.append("    type.tp_hash = %s_hash;" % prefix)
        out.append("    type.tp_richcompare = %s_richcompare;" % prefix)
        out.append("    type.tp_flags = Py_TPFLAGS_DEFAULT;")
        out.append("    type.tp_methods = %s_methods;" % c)
        out.append("    type.tp_getset = %s_getset;" % c)
        if sequence:
            out.append("    type.tp_as_sequence = &%s;" % sequence)
        if entry.base and not wrapper_interface:
            out.append("    type.tp_base = &%s_Type;" % self.by_name[entry.base].c_name)
        if entry.enumerable:
            iterator = self.by_name.get("_IterWrapper_%s" % entry.enumerable)
            if iterator is not None:
                out.append("    type.tp_iter = enumerable_iter<&SiApiEnumerable_%s_binding_table, &%s_Type>;" % (
                    entry.enumerable, iterator.c_name))
            else:
                # The iterator type of this element hash is not wrapped yet:
                # iter() falls back to item access until it is.
                out.append("    // tp_iter: _IterWrapper_%s is not catalogued yet." % entry.enumerable)
        out.append("    type.tp_init = %s;" % init)
        out.append("    type.tp_new = class_new<%s_ensure_ready, %d>;" % (c, 1 if value else 0))
        out.append("    return type;\n}\n")
        out.append("} // namespace\n")
        out.append("PyTypeObject %s_Type = make_%s_type();\n" % (c, c))
        if entry.kind == "value":
            out.append("int %s_from_python(PyObject* object, void* out) { return value_from_python<%s_class>(object, out); }\n"
                       % (c, c))
            out.append("int %s_from_python_optional(PyObject* object, void* record) {\n"
                       "    return value_from_python_optional<%s_class>(object, record);\n}\n" % (c, c))
        elif entry.has_converter:
            converter = "interface_wrapper_from_python" if wrapper_interface else "reference_from_python"
            out.append("int %s_from_python(PyObject* object, void* out) {\n"
                       "    return %s<%s_class>(object, out);\n}\n" % (c, converter, c))
        if consts:
            out.append("int %s_install_static_fields() {" % c)
            out.append("    return install_static_fields(&%s_Type, %s_static_fields, %d);\n}\n" % (c, c, len(consts)))
        return "\n".join(out)

    # -- files ---------------------------------------------------------------

    def header(self):
        out = ["// Generated from the catalogue; do not edit.", "#pragma once", "", "#include <Python.h>", "",
               '#include "interop/binding.h"', "", "namespace vantrel {", ""]
        for hash_ in self.enumerable_hashes():
            out.append("// %s (GetEnumerator), a readiness dependency of the classes iterated through it"
                       % (ENUMERABLE_CLASS % hash_))
            out.append("const BindingTable<1>& SiApiEnumerable_%s_binding_table();" % hash_)
            out.append("")
        for name in self.collections:
            out.append("// A collection type members return, defined with the generic collections")
            out.append("extern PyTypeObject %s_Type;" % name)
            out.append("")
        for entry in self.classes:
            c = entry.c_name
            out.append("// %s" % entry.full_name)
            out.append("extern PyTypeObject %s_Type;" % c)
            out.append("const BindingTable<%d>& %s_binding_table();" % (len(entry.delegate_names()), c))
            out.append("const TypeReadiness& %s_readiness();" % c)
            out.append("int %s_ensure_ready();" % c)
            if entry.kind == "value" or entry.has_converter:
                out.append("int %s_from_python(PyObject* object, void* out);" % c)
            if entry.kind == "value":
                out.append("int %s_from_python_optional(PyObject* object, void* record);" % c)
            if any(slot.kind == "const" and slot.disabled is None for slot in entry.slots):
                out.append("int %s_install_static_fields();" % c)
            out.append("")
        out.append("} // namespace vantrel")
        return "\n".join(out) + "\n"

    def source(self):
        out = ["// Generated from the catalogue; do not edit.", '#include "classes.h"', "",
               '#include "host/host_tables.h"', '#include "interop/class_core.h"',
               '#include "interop/descriptors.h"', '#include "interop/interop_types.h"',
               '#include "interop/types.h"', '#include "wrappers/enums/enums.h"', "", "namespace vantrel {", ""]
        if self.uses_interfaces():
            out.insert(out.index('#include "interop/interop_types.h"') + 1, '#include "interop/interface_types.h"')
        for hash_ in self.enumerable_hashes():
            out.append("const BindingTable<1>& SiApiEnumerable_%s_binding_table() {" % hash_)
            out.append('    static const char* const names[] = {"GetEnumerator"};')
            out.append('    static const BindingTable<1> table = make_binding_table("%s", names);' % (
                ENUMERABLE_CLASS % hash_))
            out.append("    return table;\n}\n")
        for entry in self.classes:
            out.append(self.class_code(entry))
        out.append("} // namespace vantrel")
        return "\n".join(out) + "\n"

    def uses_interfaces(self):
        """Whether a wrapped class's member takes or returns an interface."""
        for entry in self.classes:
            for slot in entry.slots:
                if slot.disabled is not None:
                    continue
                types = [param.type for param in slot.params] + [slot.result]
                if any(name is not None and self.type_kind(name) == "interface" for name in types):
                    return True
        return False

    def enumerable_hashes(self):
        """The element hashes of the enumerable tables the classes iterate through, once each."""
        hashes = []
        for entry in self.classes:
            if entry.enumerable and entry.enumerable not in hashes:
                hashes.append(entry.enumerable)
        return hashes

    def registration_order(self, modules, enum_order):
        """Every registered name as (module, name, tag), in registration order.

        Each module keeps its own order; the enum classes come in their
        creation order, each after what precedes it in its module; the rest of
        each module follows, root module first. Bases must come first."""
        queues = dict((module, list(items)) for module, items in modules)
        order = []

        def flush(module, until=None):
            queue = queues[module]
            while queue:
                name, tag = queue.pop(0)
                order.append((module, name, tag))
                if name == until:
                    return
            if until is not None:
                raise ValueError("%s is not listed in %s" % (until, module))

        for name, module in enum_order:
            flush(module, name)
        for module, _ in modules:
            flush(module)
        return order

    def rows(self, modules, enum_order):
        out = ["// Generated from the catalogue; do not edit."]
        registered = set()
        for module, name, tag in self.registration_order(modules, enum_order):
            if tag == "enum":
                out.append("VANTREL_ENUM_ROW(%s)," % name)
                continue
            if tag == "interface":
                # Made at start-up from its PyType_Spec (interface_types.h).
                entry = self.by_name.get(name)
                if entry is not None and (entry.kind != "interface" or entry.module != module):
                    raise ValueError("%s is registered as an interface of %s but catalogued as a %s class of %s"
                                     % (name, module, entry.kind, entry.module))
                registered.add(name)
                out.append("VANTREL_INTERFACE_ROW(%s, %s)," % (name, self.submodules[module]))
                continue
            entry = self.by_name.get(name)
            if entry is None:
                continue
            if entry.outer is not None:
                raise ValueError("%s is a nested class: it is registered after %s, not listed" % (name, entry.outer))
            if entry.module != module:
                raise ValueError("%s is registered in %s but catalogued in %s" % (name, module, entry.module))
            if entry.base is not None and entry.base not in registered:
                raise ValueError("%s is registered before its base %s" % (name, entry.base))
            self.class_rows(entry, out, registered)
        missing = [entry.name for entry in self.classes + self.interfaces if entry.name not in registered]
        if missing:
            raise ValueError("not in the registration order: %s" % ", ".join(missing))
        return "\n".join(out) + "\n"

    def class_rows(self, entry, out, registered):
        """The row of a class, then those of the classes nested in it (stored
        in its dictionary once it is registered), in catalogue order."""
        registered.add(entry.name)
        kind = "RowKind::ValueType" if entry.kind == "value" else "RowKind::ReferenceType"
        outer = "nullptr"
        if entry.outer is not None:
            if entry.base is not None and entry.base not in registered:
                raise ValueError("%s is registered before its base %s" % (entry.name, entry.base))
            kind = "RowKind::NestedType"
            outer = "&%s_Type" % self.by_name[entry.outer].c_name
        has_consts = any(slot.kind == "const" and slot.disabled is None for slot in entry.slots)
        installer = "%s_install_static_fields" % entry.c_name if has_consts else "nullptr"
        out.append('{%s, %s, "%s", &%s_Type, %s, %s, nullptr, 0},' % (
            kind, self.submodules[entry.module], entry.short_name, entry.c_name, outer, installer))
        for nested in self.classes:
            if nested.outer == entry.name:
                self.class_rows(nested, out, registered)

    def interface_members(self, declared):
        """The own members of the catalogued interfaces and the `own_members`
        table, in the order of `declared` (the interfaces of
        records.h: [(name, module, bridge, delegates)])."""
        out = ["// Generated from the catalogue; do not edit.",
               "// The interfaces' own methods and properties; included by interface_types.cpp inside its",
               "// anonymous namespace, after InterfaceMembers.", ""]
        tables = {}
        for entry in self.interfaces:
            c = entry.c_name
            out.append("// %s" % entry.full_name)
            methods, getset = self.own_members(entry, out)
            method_table = getset_table = "nullptr"
            if methods:
                method_table = "%s_own_methods" % c
                out.append("PyMethodDef %s[] = {" % method_table)
                for name, c_name, flags in methods:
                    out.append('    VANTREL_METHOD("%s", %s, %s),' % (name, c_name, flags))
                out.append("    {nullptr, nullptr, 0, nullptr},\n};\n")
            if getset:
                getset_table = "%s_own_getset" % c
                out.append("PyGetSetDef %s[] = {" % getset_table)
                for name, get_name, set_name in getset:
                    out.append('    {slot_name("%s"), %s, %s, nullptr, nullptr},' % (name, get_name, set_name))
                out.append("    {nullptr, nullptr, nullptr, nullptr, nullptr},\n};\n")
            tables[entry.name] = (method_table, getset_table)
        out.append("// By InterfaceId; an interface not catalogued yet has none.")
        out.append("const InterfaceMembers own_members[kInterfaceCount] = {")
        for name, _, _, _ in declared:
            out.append("    {%s, %s}, // %s" % (tables.get(name, ("nullptr", "nullptr")) + (name,)))
        out.append("};")
        return "\n".join(out) + "\n"

    def check_interfaces(self, declared):
        """The catalogued interfaces must be those of VANTREL_INTERFACES (records.h), with
        its module, bridge class and delegates in slot order."""
        by_name = dict((row[0], row) for row in declared)
        for entry in self.interfaces:
            row = by_name.get(entry.name)
            if row is None:
                raise CatalogueError("%s: not an interface of VANTREL_INTERFACES" % entry.name)
            _, module, bridge, delegates = row
            if module != entry.module or bridge != entry.bridge:
                raise CatalogueError("%s: VANTREL_INTERFACES has it in %s as %s" % (entry.name, module, bridge))
            if delegates != entry.delegate_names():
                raise CatalogueError("%s: slots %s, VANTREL_INTERFACES lists %s" % (
                    entry.name, ", ".join(entry.delegate_names()), ", ".join(delegates)))

    def dotnet_type(self, type_name):
        """The .NET type name the stand-in models for a class, an interface or
        a collection type (which keeps its own name)."""
        if type_name in self.by_name:
            return dotnet_name(self.by_name[type_name])
        if type_name in self.declared:
            return "%s.%s" % (dotnet_module(self.declared[type_name]), type_name)
        return type_name

    def standin_code(self, type_name, out_param=False, optional=False):
        if optional:
            # {has_value, value} by value, or a pointer to {has_value, HandleRef*}.
            if type_name in self.by_name:
                return "optref:" + dotnet_name(self.by_name[type_name])
            return "opt:" + self.standin_code(type_name)
        if type_name in STANDIN_CODES:
            code = STANDIN_CODES[type_name]
        elif type_name in self.enums:
            code = "enum:%s:%s" % (type_name, "u8" if self.enum_widths[type_name] == "uint8" else "i32")
        elif type_name in self.by_name or type_name in self.declared:
            by_ref = self.type_kind(type_name) in ("value", "interface", WRAPPER_INTERFACE)
            code = ("ref:" if by_ref else "obj:") + self.dotnet_type(type_name)
        else:
            code = "unknown:" + type_name
        return "out:" + code if out_param else code

    def standin_result(self, type_name, record=False):
        if type_name is None:
            return "void"
        if type_name in ("str", "bytes", "variant", "datetime"):
            return "pyobj:" + type_name
        if record:
            return "handleref:" + type_name
        if type_name in self.by_name or type_name in self.declared or type_name in self.collections:
            return "handle:" + self.dotnet_type(type_name)
        return self.standin_code(type_name)

    def standin(self):
        """Lines the stand-in bridge reads: one per class, one per delegate."""
        tails = {
            "btp_TypeOf": ("", "out:obj:System.Type", "i32"),
            "btp_CastTo": ("", "ref:*,out:obj:*", "i32"),
            "btp_CastFrom": ("h", "obj:System.Type,out:obj:System.Object", "i32"),
            "btp_ReInterpretObj": ("", "obj:System.Object,out:obj:*", "i32"),
            "btp_CastAs": ("", "ref:*,out:obj:*", "i32"),
            "btp_IsAssignable": ("", "ref:*", "i32"),
            "btp_GetTpExtraBind": ("", "", "ptr"),
            "btp_GetTpExtraTie": ("", "", "ptr"),
        }
        # Reference objects reach btp_CastAs and btp_IsAssignable as bare handles.
        bare_tails = dict(tails, btp_CastAs=("", "obj:*,out:obj:*", "i32"), btp_IsAssignable=("", "obj:*", "i32"))
        lines = []
        for entry in self.classes:
            base = dotnet_name(self.by_name[entry.base]) if entry.base else "-"
            lines.append("class|%s|%s|%s|%s" % (entry.bridge, dotnet_name(entry), entry.kind, base))
            for slot in entry.slots:
                params = []
                if slot.kind in ("method", "get", "set") or slot.kind == "item":
                    params.append("h")
                if slot.kind == "item":
                    params.append("i32")
                    if slot.delegate == "btp_SqGetItem":
                        params.append("out:" + self.standin_code(slot.result))
                        result = "i32"
                    else:
                        params.append(self.standin_code(slot.params[0].type))
                        result = "i32"
                else:
                    params.extend(self.standin_code(p.type, p.out, p.optional) for p in slot.params)
                    if slot.kind == "ctor":
                        result = "handle:" + dotnet_name(entry)
                    else:
                        result = self.standin_result(slot.result, slot.result_record)
                    if slot.result_optional:
                        result = "opt:" + dotnet_name(self.by_name[slot.result])
                    if slot.kind == "method" and slot.result == "bool":
                        result = "u8"
                name = slot.name or ""
                lines.append("slot|%s|%s|%s|%s|%s" % (slot.delegate, slot.kind, name, ",".join(params), result))
            for name in entry.tail_names():
                by_ref = entry.kind in ("value", WRAPPER_INTERFACE)
                self_param, params, result = (tails if by_ref else bare_tails)[name]
                joined = ",".join(p for p in (self_param, params) if p)
                lines.append("slot|%s|btp||%s|%s" % (name, joined.replace("*", dotnet_name(entry)), result))
        body = "\n".join(lines)
        return "// Generated from the catalogue; do not edit.\nR\"CATALOGUE(\n%s\n)CATALOGUE\"\n" % body


def load_registration_order(path):
    """[(module, [(name, tag)])] from the registration order file."""
    modules = []
    with open(path) as handle:
        for raw in handle:
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            words = line.split()
            if words[0] == "module":
                modules.append((words[1], []))
            else:
                modules[-1][1].append((words[0], words[1] if len(words) > 1 else "reference"))
    return modules


def load_declared_interfaces(path=INTERFACE_HEADER):
    """[(name, module, bridge, [delegate, ...])] of VANTREL_INTERFACES in
    records.h, in InterfaceId order, each delegate list expanded."""
    with open(path) as handle:
        text = handle.read().replace("\\\n", " ")
    macros = {}
    for match in re.finditer(r"^#define (VANTREL_\w+)\(X\)(.*)$", text, re.M):
        macros[match.group(1)] = match.group(2)

    def expand(body):
        names = []
        for token in re.findall(r"X\((\w+)\)|(VANTREL_\w+)\(X\)", body):
            names.extend([token[0]] if token[0] else expand(macros[token[1]]))
        return names

    if "VANTREL_INTERFACES" not in macros:
        raise CatalogueError("%s: no VANTREL_INTERFACES list" % path)
    rows = re.findall(r'X\((\w+),\s*"([^"]+)",\s*"([^"]+)",\s*(VANTREL_\w+)\)', macros["VANTREL_INTERFACES"])
    # Every row must be read: a row the pattern missed would shift InterfaceId.
    if len(rows) != macros["VANTREL_INTERFACES"].count("X("):
        raise CatalogueError("%s: cannot read VANTREL_INTERFACES" % path)
    return [(name, module, bridge, expand(macros[delegates])) for name, module, bridge, delegates in rows]


def load_submodules(path=REGISTRATION_HEADER):
    """{module name: its Submodule id} of VANTREL_SUBMODULES in registration.h."""
    with open(path) as handle:
        text = handle.read().replace("\\\n", " ")
    match = re.search(r"^#define VANTREL_SUBMODULES\(X\)(.*)$", text, re.M)
    if match is None:
        raise CatalogueError("%s: no VANTREL_SUBMODULES list" % path)
    rows = re.findall(r'X\((\w+),\s*"([^"]+)"', match.group(1))
    return dict((name, constant) for constant, name in rows)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as handle:
            if handle.read() == text:
                return
    with open(path, "w") as handle:
        handle.write(text)


def parse_arguments(argv):
    """(catalogue directory, interface header, output directory), or None."""
    options = {"--catalogue": CATALOGUE_DIR, "--interfaces-header": INTERFACE_HEADER}
    positional = []
    words = list(argv[1:])
    while words:
        word = words.pop(0)
        if word in options:
            if not words:
                return None
            options[word] = words.pop(0)
        elif word.startswith("-"):
            return None
        else:
            positional.append(word)
    if len(positional) != 1:
        return None
    return options["--catalogue"], options["--interfaces-header"], positional[0]


def main(argv):
    arguments = parse_arguments(argv)
    if arguments is None:
        print(__doc__)
        return 2
    catalogue_dir, interfaces_header, output = arguments
    if not os.path.isdir(output):
        os.makedirs(output)
    try:
        declared = load_declared_interfaces(interfaces_header)
        classes, enums, collections = load_catalogue(catalogue_dir, [row[0] for row in declared])
        generator = Generator(classes, enums, collections, declared, load_submodules())
        generator.check_interfaces(declared)
    except CatalogueError as error:
        print("catalogue: %s" % error)
        return 1
    modules = load_registration_order(os.path.join(catalogue_dir, "registration.txt"))
    enum_order = [(enum["name"], enum["module"]) for enum in enums]
    write_if_changed(os.path.join(output, "classes.h"), generator.header())
    write_if_changed(os.path.join(output, "classes.cpp"), generator.source())
    write_if_changed(os.path.join(output, "class_rows.inc"), generator.rows(modules, enum_order))
    write_if_changed(os.path.join(output, "standin_catalogue.inc"), generator.standin())
    write_if_changed(os.path.join(output, "interface_members.inc"), generator.interface_members(declared))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
