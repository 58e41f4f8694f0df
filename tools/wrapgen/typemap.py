"""The catalogue's type words. Each word is one mapping that owns everything
about its type: the delegate's C parameter, the local and its initial value,
the argument converter, the cleanup after the call and after a failed parse,
out parameters, the result boxing, item elements, the stand-in's codes, and
the declarations and definitions the type needs of its own (the converters
of collection and argument-only types). Adding a type word is adding a
mapping here; the rest of the generator asks the words and never looks at a
type's name.

A word refuses a use it does not have (TypeUse); TypeMap names the slot.
"""
from catalogue import ARGTABLE_RE, COLLECTION_RE, IDENT_RE, WRAPPER_INTERFACE, CatalogueError

GENERIC_NAMESPACE = "Zantor.WrpGen.Generic."


class TypeUse(Exception):
    """A use of a type its word does not allow; the caller adds the place."""


class Argument(object):
    """An argument of a delegate call: `locals` declare `var` (and helpers)
    with their initial values, `converter` fills `&var` ("O&"), `passed` is
    what the delegate receives as `c_type`, `cleanup` runs after the call and
    after a failed parse."""

    def __init__(self, var, c_type, locals_, converter, passed, standin, cleanup=()):
        self.var = var
        self.c_type = c_type
        self.locals = list(locals_)
        self.converter = converter
        self.passed = passed
        self.standin = standin
        self.cleanup = list(cleanup)

    @property
    def target(self):
        return "&" + self.var


class OutArgument(Argument):
    """An out parameter: a list from Python (`var`), a slot the delegate
    writes (`slot`), `box` its new Python value, `release` what the slot holds
    when it is never boxed (None: nothing)."""

    def __init__(self, var, slot_type, slot, box, release, standin):
        Argument.__init__(self, var, slot_type + "*", ["PyObject* %s = nullptr;" % var,
                                                       "%s %s = %s;" % (slot_type, slot, "nullptr" if slot_type ==
                                                                         "ClrHandle" else "0")],
                          "out_list_from_python", "&" + slot, "out:" + standin)
        self.slot = slot
        self.box = box
        self.release = release


class Result(object):
    """A delegate's result: its C type, the expression that boxes a value
    `%s` of it (a new reference, or null with the pending error, releasing
    what a failed call returned) and the stand-in's code."""

    def __init__(self, c_type, box, standin):
        self.c_type = c_type
        self.box = box
        self.standin = standin

    def boxed(self, expression):
        return self.box % expression


VOID = Result("void", None, "void")


class Element(object):
    """The element traits of item access (class_core.h)."""

    def __init__(self, traits):
        self.traits = traits


class Word(object):
    """A type word: every use refused until a subclass allows it."""

    # The generated header that declares the type (None for the built-in
    # words: their headers are among `headers`), and the headers generated
    # code includes when it uses the word.
    declared_in = None
    headers = ()

    def __init__(self, name):
        self.name = name

    def argument(self, var):
        raise TypeUse("%s cannot be an argument" % self.name)

    def optional_argument(self, var):
        raise TypeUse("%s cannot be an optional argument" % self.name)

    def out_argument(self, var):
        raise TypeUse("%s cannot be an out parameter" % self.name)

    def result(self):
        raise TypeUse("%s cannot be a result" % self.name)

    def optional_result(self):
        raise TypeUse("%s cannot be an optional result" % self.name)

    def record_result(self):
        raise TypeUse("only a collection result comes as a HandleRef ('&')")

    def element(self, writable):
        raise TypeUse("item access with %s elements%s" % (self.name, " (writable)" if writable else ""))

    def standin_code(self):
        """The stand-in's code of a plain argument of the type."""
        return "unknown:" + self.name

    # What the declaring file's header and source hold for the type, given
    # whether any member takes it as an argument.
    def header_lines(self, as_argument):
        return []

    def source_lines(self, as_argument):
        return []

    def standin_lines(self):
        return []


# ---------------------------------------------------------------------------
# Numbers, truth values, texts, buffers, dates, objects, types and streams
# ---------------------------------------------------------------------------

class Number(Word):
    def __init__(self, name, c_type, converter, box, code, out_box=None):
        Word.__init__(self, name)
        self.c_type = c_type
        self.converter = converter
        self.box = box
        self.code = code
        self.out_box = out_box

    def standin_code(self):
        return self.code

    def argument(self, var):
        return Argument(var, self.c_type, ["%s %s = 0;" % (self.c_type, var)], self.converter, var, self.code)

    def result(self):
        return Result(self.c_type, self.box + "(%s)", self.code)

    def out_argument(self, var):
        if self.out_box is None:
            return Word.out_argument(self, var)
        slot = var.replace("_arg", "_out")
        return OutArgument(var, self.c_type, slot, "%s(%s)" % (self.out_box, slot), None, self.code)


class Int32(Number):
    """int32, also optional: {has_value, value} by value in both directions."""

    def __init__(self):
        Number.__init__(self, "int32", "int32_t", "int32_from_python", "int_result", "i32", "PyLong_FromLong")

    def optional_argument(self, var):
        return Argument(var, "vantrel::OptionalInt32", ["int32_t %s_value = 0;" % var,
                                                         "OptionalInt32Ref %s{0, &%s_value};" % (var, var)],
                        "int32_from_python_optional", "optional_int32_of(%s)" % var, "opt:i32")

    def optional_result(self):
        return Result("vantrel::OptionalInt32", "optional_int_result(%s)", "opt:i32")


class Bool(Number):
    """bool (exactly bool from Python, one byte to .NET), also optional:
    {int32 has_value, byte value} by value in both directions."""

    def __init__(self):
        Number.__init__(self, "bool", "uint8_t", "bool_from_python", "bool_result", "u8", "bool_result")

    def optional_argument(self, var):
        return Argument(var, "vantrel::OptionalBool", ["OptionalBool %s{0, 0};" % var], "bool_from_python_optional",
                        var, "opt:u8")

    def optional_result(self):
        return Result("vantrel::OptionalBool", "optional_bool_result(%s)", "opt:u8")


class Text(Word):
    """str: a StringRef over the str (None: length -1); results are the str .NET built."""

    def standin_code(self):
        return "str"

    def argument(self, var):
        return Argument(var, "const vantrel::StringRef*", ["vantrel::StringRef %s{-1, 0, nullptr};" % var],
                        "string_from_python", "&" + var, "str")

    def result(self):
        return Result("PyObject*", "object_result(%s)", "pyobj:str")


class Bytes(Word):
    """bytes: a buffer view held for the call and released after it."""

    def standin_code(self):
        return "bytes"

    def argument(self, var):
        return Argument(var, "const vantrel::ByteBufferRef*",
                        ["unsigned char %s_view[kBufferViewSize] = {};" % var,
                         "ByteBufferRef %s{0, %s_view, nullptr, 0};" % (var, var)],
                        "bytes_from_python", "&" + var, "bytes", ["release_byte_buffer(%s);" % var])

    def result(self):
        return Result("PyObject*", "object_result(%s)", "pyobj:bytes")


class Variant(Word):
    def standin_code(self):
        return "var"

    def argument(self, var):
        return Argument(var, "const vantrel::VariantRef*", ["VariantRef %s{0, nullptr};" % var],
                        "variant_from_python", "&" + var, "var")

    def result(self):
        return Result("PyObject*", "object_result(%s)", "pyobj:variant")


class DateTime(Word):
    """datetime: int64 ticks to .NET, the datetime .NET built back. Optional:
    a pointer to {has_value, ticks} to .NET; back {has_value, the object}."""

    def standin_code(self):
        return "i64"

    def argument(self, var):
        return Argument(var, "int64_t", ["int64_t %s = 0;" % var], "datetime_from_python", var, "i64")

    def optional_argument(self, var):
        return Argument(var, "const vantrel::OptionalDateTime*", ["OptionalDateTime %s{0, 0};" % var],
                        "datetime_from_python_optional", "&" + var, "optdate")

    def result(self):
        return Result("PyObject*", "object_result(%s)", "pyobj:datetime")

    def optional_result(self):
        return Result("vantrel::OptionalObject", "optional_object_result(%s)", "optpyobj:datetime")


class DotNetObject(Word):
    """Object: an instance of exactly pymirth's Object, as its bare handle."""

    def standin_code(self):
        return "obj:System.Object"

    def argument(self, var):
        return Argument(var, "void*", ["ClrHandle %s = nullptr;" % var], "Object_from_python", var,
                        "obj:System.Object")

    def result(self):
        return Result("void*", "Object_result(%s)", "obj:System.Object")


class DotNetType(Word):
    """Type: a pymirth Type, or a wrapper or enum class standing for its .NET
    type through its `_type_of`, whose object is released after the call
    (and when a later argument fails to parse)."""

    def standin_code(self):
        return "obj:System.Type"

    def argument(self, var):
        return Argument(var, "void*", ["TypeArgRef %s{nullptr, nullptr};" % var], "Type_or_class_from_python",
                        var + ".handle", "obj:System.Type", ["Py_XDECREF(%s.held);" % var])

    def result(self):
        return Result("void*", "type_result(%s)", "obj:System.Type")


class Stream(Word):
    """Stream: a _StreamWrapper, a .NET stream or a binary Python file object
    as a HandleRef; a HandleRef by value back, boxed by StreamWrapper_box."""

    headers = ("interop/stream_types.h",)

    def standin_code(self):
        return "ref:System.IO.Stream"

    def argument(self, var):
        return Argument(var, "const vantrel::HandleRef*", ["HandleRef %s{0, nullptr};" % var],
                        "StreamWrapper_from_python", "&" + var, "ref:System.IO.Stream")

    def result(self):
        return Result("vantrel::HandleRef", "stream_result(%s)", "handleref:System.IO.Stream")


class UntypedArray(Word):
    """Array: an untyped .NET array argument (ArrayWrapper_from_python): an
    _ArrayWrapper or an array .NET accepts by its handle, a list (kind 2) or
    another sized sequence (kind 3), each in a HandleRef."""

    def standin_code(self):
        return "ref:System.Array"

    def argument(self, var):
        return Argument(var, "const vantrel::HandleRef*", ["HandleRef %s{0, nullptr};" % var],
                        "ArrayWrapper_from_python", "&" + var, "ref:System.Array")


# The named converters of the optional enum arguments; other enums use the
# enum_optional_converter template.
OPTIONAL_ENUM_CONVERTERS = {"Axis": "Axis_unbox_optional", "CoordinateSystem": "CoordinateSystem_unbox_optional"}


class Enum(Word):
    """An enum class of enums.txt: its int32 (or byte) value; int32 enums also
    optional, as int32 is."""

    def __init__(self, name, width):
        Word.__init__(self, name)
        self.byte = width == "uint8"
        self.c_type = "uint8_t" if self.byte else "int32_t"
        self.code = "enum:%s:%s" % (name, "u8" if self.byte else "i32")

    def standin_code(self):
        return self.code

    def argument(self, var):
        return Argument(var, self.c_type, ["%s %s = 0;" % (self.c_type, var)], "enum_converter<EnumId::%s>" % self.name,
                        var, self.code)

    def result(self):
        box = "enum_result%s(EnumId::%s, %%s)" % ("_u8" if self.byte else "", self.name)
        return Result(self.c_type, box, self.code)

    def optional_argument(self, var):
        if self.byte:
            return Word.optional_argument(self, var)
        converter = OPTIONAL_ENUM_CONVERTERS.get(self.name, "enum_optional_converter<EnumId::%s>" % self.name)
        return Argument(var, "vantrel::OptionalInt32", ["int32_t %s_value = 0;" % var,
                                                         "OptionalEnumRef %s{0, &%s_value};" % (var, var)],
                        converter, "optional_int32_of(%s)" % var, "opt:" + self.code)

    def optional_result(self):
        if self.byte:
            return Word.optional_result(self)
        return Result("vantrel::OptionalInt32", "optional_enum_result(EnumId::%s, %%s)" % self.name, "opt:" + self.code)


# ---------------------------------------------------------------------------
# Wrapped classes and interfaces
# ---------------------------------------------------------------------------

def dotnet_module(module):
    """'zantor.vantrel.entities' -> 'Zantor.Vantrel.Entities'."""
    return ".".join(part.capitalize() if part.islower() else part for part in module.split("."))


class WrappedClass(Word):
    """A catalogued class: value struct, reference class (nested ones too),
    static class or interface wrapper."""

    def __init__(self, entry):
        Word.__init__(self, entry.name)
        self.entry = entry
        self.declared_in = "classes_%s.h" % entry.stem
        self.type = "&%s_Type" % entry.c_name
        self.net = "%s.%s" % (dotnet_module(entry.module), entry.name)
        # Value structs and interface wrappers cross in a HandleRef, the
        # others as bare handles.
        self.by_ref = entry.kind in ("value", WRAPPER_INTERFACE)

    def standin_code(self):
        return ("ref:" if self.by_ref else "obj:") + self.net

    def argument(self, var):
        entry = self.entry
        if entry.kind == "static":
            return Word.argument(self, var)
        if not entry.has_converter:
            raise TypeUse("%s has no converter: it cannot be an argument" % self.name)
        converter = "%s_from_python" % entry.c_name
        if self.by_ref:
            return Argument(var, "const vantrel::HandleRef*", ["HandleRef %s{0, nullptr};" % var], converter,
                            "&" + var, self.standin_code())
        # A reference object crosses as its bare handle (null for None).
        return Argument(var, "void*", ["ClrHandle %s = nullptr;" % var], converter, var, self.standin_code())

    def optional_argument(self, var):
        if self.entry.kind != "value":
            return Word.optional_argument(self, var)
        return Argument(var, "const vantrel::OptionalStructRef*",
                        ["HandleRef %s_value{0, nullptr};" % var, "OptionalStructRef %s{0, &%s_value};" % (var, var)],
                        "%s_from_python_optional" % self.entry.c_name, "&" + var, "optref:" + self.net)

    def out_argument(self, var):
        if self.entry.kind != "value":
            return Word.out_argument(self, var)
        slot = var.replace("_arg", "_out")
        return OutArgument(var, "ClrHandle", slot, "box_handle(%s, %s)" % (self.type, slot),
                           "release_struct_handle_if_any(%s);" % slot, self.standin_code())

    def result(self):
        return Result("void*", "handle_result(%s, %%s)" % self.type, "handle:" + self.net)

    def optional_result(self):
        if self.entry.kind not in ("value", "reference"):
            return Word.optional_result(self)
        return Result("OptionalHandle", "optional_handle_result(%s, %%s)" % self.type, "opt:" + self.net)

    def element(self, writable):
        if self.entry.kind not in ("reference", "static") or writable:
            return Word.element(self, writable)
        return Element("ClassHandleElement<%s>" % self.type)


class Interface(Word):
    """One of the nine interfaces Python code may implement: the object itself
    or its handle in a HandleRef; results are bound instances."""

    headers = ("interop/interface_types.h",)

    def __init__(self, name, module):
        Word.__init__(self, name)
        self.net = "%s.%s" % (dotnet_module(module), name)

    def standin_code(self):
        return "ref:" + self.net

    def argument(self, var):
        return Argument(var, "const vantrel::HandleRef*", ["HandleRef %s{0, nullptr};" % var],
                        "interface_converter<InterfaceId::%s>" % self.name, "&" + var, "ref:" + self.net)

    def out_argument(self, var):
        raise TypeUse("an interface argument is neither out nor optional")

    optional_argument = out_argument

    def result(self):
        return Result("void*", "interface_result(InterfaceId::%s, %%s)" % self.name, "handle:" + self.net)


class ElementNumber(Number):
    """double and float32, which are also the elements of writable item access."""

    def __init__(self, name, c_type, converter, code, traits):
        Number.__init__(self, name, c_type, converter, "float_result", code, "PyFloat_FromDouble")
        self.traits = traits

    def element(self, writable):
        return Element(self.traits)


# ---------------------------------------------------------------------------
# Collections of the generic module and argument-only bridge classes
# ---------------------------------------------------------------------------

# The argument forms of the collection types (a HandleRef by pointer):
#   A  an array or List with a generated wrapper: its own handle, a .NET
#      object its btp_IsAssignable accepts (bare handle), a list (kind 2) or
#      another sized sequence (kind 3);
#   B  an IList with a generated wrapper: as A, but an instance of exactly the
#      wrapper, and btp_IsAssignable on the extracted HandleRef;
#   C  an argument-only array or List table: as A without a Python type;
#   D  an argument-only IEnumerable table: a .NET object as in B, or any
#      iterable (kind 2).
COLLECTION_FORMS = {"ArrayWrapper": ("A", "Array"), "ListWrapper": ("A", "List"), "IListWrapper": ("B", "IList")}
ARGTABLE_FORMS = {"Array": ("C", "Array"), "List": ("C", "List"), "Enumerable": ("D", "IEnumerable")}
FORM_TEMPLATES = {"A": "array_argument_from_python", "B": "ilist_argument_from_python",
                  "C": "array_argument_from_python", "D": "enumerable_argument_from_python"}


class Collection(Word):
    """A collection type of the generic module (`collection <Name>`): results
    as a bare handle or (`<Name>&`) a HandleRef by value, out parameters, and
    arguments of the forms A (_ArrayWrapper_, _ListWrapper_) and B
    (_IListWrapper_). Its type `<Name>_Type` is defined with the generic
    collections; for arguments they also supply `<Family>_<H>_ensure_ready()`
    (0, or -1 with the readiness TypeError) and `<Family>_<H>_is_assignable`
    (the type's btp_IsAssignable: a bare handle for A, a HandleRef for B)."""

    headers = ("interop/collection_arguments.h",)

    def __init__(self, declaration):
        Word.__init__(self, declaration.name)
        self.declared_in = "classes_%s.h" % declaration.stem
        self.family = declaration.name.split("_")[1]
        self.c_base = declaration.name[1:]  # ArrayWrapper_23DE84C0
        self.type = "&%s_Type" % self.c_base

    def standin_code(self):
        return "ref:" + self.name

    @property
    def form(self):
        return COLLECTION_FORMS.get(self.family, (None, None))

    def argument(self, var):
        if self.form[0] is None:
            return Word.argument(self, var)
        return Argument(var, "const vantrel::HandleRef*", ["HandleRef %s{0, nullptr};" % var],
                        "%s_from_python" % self.c_base, "&" + var, "ref:" + self.name)

    def out_argument(self, var):
        slot = var.replace("_arg", "_out")
        return OutArgument(var, "ClrHandle", slot, "box_handle(%s, %s)" % (self.type, slot),
                           "release_handle_if_any(%s);" % slot, "obj:" + self.name)

    def result(self):
        return Result("void*", "handle_result(%s, %%s)" % self.type, "handle:" + self.name)

    def record_result(self):
        return Result("vantrel::HandleRef", "handle_ref_result(%s, %%s)" % self.type, "handleref:" + self.name)

    def header_lines(self, as_argument):
        lines = ["// %s, defined with the generic collections" % self.name,
                 "extern PyTypeObject %s_Type;" % self.c_base]
        if as_argument:
            handle = "ClrHandle handle" if self.form[0] == "A" else "const HandleRef* reference"
            lines += ["int %s_ensure_ready();" % self.c_base,
                      "int32_t %s_is_assignable(%s);" % (self.c_base, handle),
                      "int %s_from_python(PyObject* object, void* out);" % self.c_base]
        return lines + [""]

    def source_lines(self, as_argument):
        if not as_argument:
            return []
        form, what = self.form
        return converter_lines(self.c_base, form, what, [
            "    static PyTypeObject* type() { return %s; }" % self.type,
            "    static int ensure_ready() { return %s_ensure_ready(); }" % self.c_base,
            "    static int32_t is_assignable(%s) { return %s_is_assignable(%s); }" % (
                "ClrHandle handle" if form == "A" else "const HandleRef* reference", self.c_base,
                "handle" if form == "A" else "reference"),
        ])


class GenericCollection(Collection):
    """A type of generic.txt (generic.py): declared in generic.h and defined
    with its family in generic_<family>.cpp, which also holds its argument
    converter when a member takes it. Its stand-in codes name the .NET
    interface it stands for (IList`1[T], ...)."""

    def __init__(self, generic_type):
        Word.__init__(self, generic_type.name)
        self.declared_in = "generic.h"
        self.family = generic_type.family_word
        self.c_base = generic_type.c_base
        self.type = "&%s_Type" % self.c_base
        self.net = generic_type.net

    def standin_code(self):
        return "ref:" + self.net

    def argument(self, var):
        if self.form[0] is None:
            return Word.argument(self, var)
        return Argument(var, "const vantrel::HandleRef*", ["HandleRef %s{0, nullptr};" % var],
                        "%s_from_python" % self.c_base, "&" + var, "ref:" + self.net)

    def out_argument(self, var):
        slot = var.replace("_arg", "_out")
        return OutArgument(var, "ClrHandle", slot, "box_handle(%s, %s)" % (self.type, slot),
                           "release_handle_if_any(%s);" % slot, "obj:" + self.net)

    def result(self):
        return Result("void*", "handle_result(%s, %%s)" % self.type, "handle:" + self.net)

    def record_result(self):
        return Result("vantrel::HandleRef", "handle_ref_result(%s, %%s)" % self.type, "handleref:" + self.net)

    def header_lines(self, as_argument):
        return []

    def source_lines(self, as_argument):
        return []


def converter_lines(c_base, form, what, traits):
    """The traits of a collection argument converter and the converter."""
    return (["namespace {", "struct %s_argument {" % c_base] + traits +
            ['    static constexpr const char* kTypeText = "%s";' % what,
             "};", "} // namespace", "",
             "int %s_from_python(PyObject* object, void* out) {" % c_base,
             "    return %s<%s_argument>(object, out);" % (FORM_TEMPLATES[form], c_base), "}", ""])


class ArgTable(Word):
    """An argument-only bridge class (`argtable SiApi<Array|List|Enumerable>_<H>`)
    of "Zantor.WrpGen.Generic": no Python type, only the one-delegate table of
    btp_IsAssignable, its readiness (from the table alone) and the converter of
    the form C (Array, List) or D (Enumerable). An Enumerable table is the
    SiApiEnumerable_<H> table the iteration of that hash also uses
    (families.py), which then binds GetEnumerator first."""

    headers = ("interop/collection_arguments.h",)

    def __init__(self, declaration, enumerables, generic=None):
        Word.__init__(self, declaration.name)
        self.declared_in = "classes_%s.h" % declaration.stem
        self.family = declaration.name[len("SiApi"):].split("_")[0]
        self.net = GENERIC_NAMESPACE + declaration.name
        self.enumerables = enumerables
        self.generic = generic
        if self.enumerable and generic is not None and self.name.split("_")[1] in generic.enumerables:
            self.net = generic.enumerable_net(self.name.split("_")[1])

    def standin_code(self):
        return "ref:" + self.net

    def argument(self, var):
        return Argument(var, "const vantrel::HandleRef*", ["HandleRef %s{0, nullptr};" % var],
                        "%s_from_python" % self.name, "&" + var, "ref:" + self.net)

    @property
    def enumerable(self):
        return self.family == "Enumerable"

    def table_size(self):
        return len(self.enumerables.names(self.name.split("_")[1])) if self.enumerable else 1

    def assignable_index(self):
        return self.enumerables.index(self.name.split("_")[1], "btp_IsAssignable") if self.enumerable else 0

    def header_lines(self, as_argument):
        lines = ["// %s: an argument-only bridge class" % self.net]
        if not self.enumerable:
            lines.append("const BindingTable<1>& %s_binding_table();" % self.name)
        return lines + ["const TypeReadiness& %s_readiness();" % self.name,
                        "int %s_from_python(PyObject* object, void* out);" % self.name, ""]

    def source_lines(self, as_argument):
        lines = []
        if not self.enumerable:
            lines += ["const BindingTable<1>& %s_binding_table() {" % self.name,
                      '    static const char* const names[] = {"btp_IsAssignable"};',
                      '    static const BindingTable<1> table = make_binding_table("%s", names);' % self.net,
                      "    return table;", "}", ""]
        lines += ["const TypeReadiness& %s_readiness() {" % self.name,
                  "    static const TypeReadiness readiness = make_readiness(&%s_binding_table(), {});" % self.name,
                  "    return readiness;", "}", ""]
        form, what = ARGTABLE_FORMS[self.family]
        handle = "ClrHandle handle" if form == "C" else "const HandleRef* reference"
        return lines + converter_lines(self.name, form, what, [
            "    static PyTypeObject* type() { return nullptr; }",
            "    static int ensure_ready() { return ensure_type_ready(%s_readiness()); }" % self.name,
            "    static int32_t is_assignable(%s) {" % handle,
            "        return %s_binding_table().get<int32_t (*)(%s)>(%d)(%s);" % (
                self.name, "ClrHandle" if form == "C" else "const HandleRef*", self.assignable_index(),
                "handle" if form == "C" else "reference"),
            "    }",
        ])

    def standin_lines(self):
        # The stand-in answers btp_IsAssignable for objects of the class's own
        # type; an enumerable table of generic.txt has the lines of its own.
        if self.enumerable and self.generic is not None and self.name.split("_")[1] in self.generic.enumerables:
            return []
        return ["class|%s|%s|argtable|-" % (self.net, self.net),
                "slot|btp_IsAssignable|btp||%s:%s|i32" % ("ref" if self.enumerable else "obj", self.net)]


# ---------------------------------------------------------------------------
# The map
# ---------------------------------------------------------------------------

def builtin_words():
    words = [
        ElementNumber("double", "double", "double_from_python", "f64", "DoubleElement"),
        ElementNumber("float32", "float", "float_from_python", "f32", "FloatElement"),
        Number("int16", "int16_t", "int16_from_python", "int_result", "i16"),
        Number("uint16", "uint16_t", "uint16_from_python", "int_result", "u16"),
        Int32(),
        Number("uint32", "uint32_t", "uint32_from_python", "int_result", "u32"),
        Number("int64", "int64_t", "int64_from_python", "int_result", "i64"),
        Bool(),
        Text("str"),
        Bytes("bytes"),
        DateTime("datetime"),
        Variant("variant"),
        DotNetObject("Object"),
        DotNetType("Type"),
        Stream("Stream"),
        UntypedArray("Array"),
    ]
    return dict((word.name, word) for word in words)


class TypeMap(object):
    """The word of every type name the catalogue may use, and the arguments,
    results and elements of its slots, each fault named at its slot line."""

    def __init__(self, catalogue, interfaces, enumerables, generic=None):
        self.words = builtin_words()
        for enum in catalogue.enums:
            self.words[enum["name"]] = Enum(enum["name"], enum["width"])
        for declared in interfaces:
            self.words[declared.name] = Interface(declared.name, declared.module)
        for entry in catalogue.classes:
            if entry.kind != "interface":
                self.words[entry.name] = WrappedClass(entry)
        for declaration in catalogue.collections:
            self.words[declaration.name] = Collection(declaration)
        for generic_type in generic.types.values() if generic is not None else []:
            self.words[generic_type.name] = GenericCollection(generic_type)
        for declaration in catalogue.argtables:
            self.words[declaration.name] = ArgTable(declaration, enumerables, generic)
        self.catalogue = catalogue

    def word(self, name):
        return self.words.get(name)

    def _checked(self, slot, use, *args):
        try:
            return use(*args)
        except TypeUse as error:
            raise CatalogueError(slot.where, "%s: %s" % (slot.delegate, error))

    def argument(self, param):
        """The Argument (or OutArgument) of one parameter; TypeUse when its
        word refuses the use, KeyError for an unknown type."""
        word = self.words[param.type]
        var = param.name + "_arg"
        if param.out and param.optional:
            raise TypeUse("an out parameter is not optional")
        if param.out:
            return word.out_argument(var)
        if param.optional:
            return word.optional_argument(var)
        return word.argument(var)

    def arguments(self, slot):
        """The Argument (or OutArgument) of each parameter of an active slot."""
        made = []
        for param in slot.params:
            if param.type not in self.words:
                raise CatalogueError(slot.where, "%s: unknown type %r" % (slot.delegate, param.type))
            made.append(self._checked(slot, self.argument, param))
        return made

    def waiting_arguments(self, slot):
        """The arguments of a disabled overload that keeps its place in its
        member's dispatch, or None when it does not: its parameters are types
        with a word, and at least one class not catalogued yet (a name that is
        neither a word nor a collection or argument-only table), whose argument
        refuses every object with that class's converter text. It is parsed
        for its failure text and never called."""
        made = []
        waiting = False
        for param in slot.params:
            if param.out:
                return None
            if param.type in self.words:
                try:
                    made.append(self.argument(param))
                except TypeUse:
                    return None
                continue
            if not IDENT_RE.match(param.type) or COLLECTION_RE.match(param.type) or ARGTABLE_RE.match(param.type):
                return None
            var = param.name + "_arg"
            made.append(Argument(var, "void*", ['WaitingClass %s{"%s"};' % (var, param.type)],
                                 "waiting_class_from_python", None, "unknown:" + param.type))
            waiting = True
        return made if waiting else None

    def result(self, slot):
        """The Result of an active slot (a constructor's is the new handle)."""
        if slot.kind == "ctor":
            owner = slot.owner_entry
            return Result("void*", None, "handle:%s.%s" % (dotnet_module(owner.module), owner.name))
        if slot.result is None:
            return VOID
        word = self.words.get(slot.result)
        if word is None:
            raise CatalogueError(slot.where, "%s: unknown result type %r" % (slot.delegate, slot.result))
        if slot.result_record:
            if slot.result_optional:
                raise CatalogueError(slot.where, "%s: only a collection result comes as a HandleRef ('&')"
                                     % slot.delegate)
            return self._checked(slot, word.record_result)
        if slot.result_optional:
            return self._checked(slot, word.optional_result)
        return self._checked(slot, word.result)

    def element(self, getter, setter):
        """The element of item access: btp_SqGetItem (and btp_SqSetItem)."""
        word = self.words.get(getter.result)
        if word is None:
            raise CatalogueError(getter.where, "%s: unknown result type %r" % (getter.delegate, getter.result))
        element = self._checked(getter, word.element, setter is not None)
        if setter is not None and (len(setter.params) != 1 or setter.params[0].type != getter.result):
            raise CatalogueError(setter.where, "btp_SqSetItem takes one value of the type btp_SqGetItem returns")
        return element

    def words_of(self, slot):
        """The words a slot's code uses."""
        names = [param.type for param in slot.params] + ([slot.result] if slot.result else [])
        return [self.words[name] for name in names if name in self.words]

    def check(self):
        """Every active slot of every class, as the code will use it."""
        for entry in self.catalogue.classes:
            for slot in entry.slots + entry.rebound_overloads:
                if slot.disabled is not None or slot.kind == "item":
                    continue
                self.arguments(slot)
                self.result(slot)
            items = dict((slot.delegate, slot) for slot in entry.slots if slot.kind == "item")
            if items:
                self.element(items["btp_SqGetItem"], items.get("btp_SqSetItem"))

    def tried_slots(self, entry):
        """The slots whose code the class has: the active ones and the
        disabled overloads that wait in the dispatch of a member with an
        active overload (waiting_arguments)."""
        dispatched = set((slot.kind == "ctor", slot.name) for slot in entry.active_slots()
                         if slot.kind in ("ctor", "method", "static"))
        return [slot for slot in entry.slots + entry.rebound_overloads
                if slot.disabled is None or ((slot.kind == "ctor", slot.name) in dispatched
                                             and self.waiting_arguments(slot) is not None)]

    def argument_uses(self):
        """The names of the types some slot with code takes as an argument."""
        used = set()
        for entry in self.catalogue.classes:
            for slot in self.tried_slots(entry):
                used.update(param.type for param in slot.params if not param.out and param.type in self.words)
        return used
