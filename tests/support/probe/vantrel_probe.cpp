// _vantrel_probe: a test-only extension that exposes the module's argument
// converters, and the value callbacks that no registered table reaches yet,
// as Python functions returning what they fill in.
//
// It is built from the module's own sources, so it carries its own copy of the
// module's state: at import it interns the shared names and takes the pyloam
// capsule, as the module's start-up does, and it starts no .NET host. Use it
// only in a process that does not need zantor.vantrel (the two copies would
// not know each other's wrapper types).
//
// Every converter call checks the "O&" contract: 1 with no Python error
// pending, 0 with one; a breach raises SystemError.
#include <Python.h>

#include <cstring>

#include "classes.h"
#include "interop/class_core.h"
#include "interop/collection_arguments.h"
#include "interop/converters.h"
#include "interop/names.h"
#include "interop/siblings.h"
#include "interop/stream_types.h"
#include "interop/value_callbacks.h"

namespace {

using namespace vantrel;

using Converter = int (*)(PyObject*, void*);

// Runs a converter; true on success, false with its error pending.
bool convert(Converter converter, PyObject* object, void* out) {
    const int result = converter(object, out);
    const bool pending = PyErr_Occurred() != nullptr;
    if ((result == 1 && !pending) || (result == 0 && pending)) return result == 1;
    if (pending) PyErr_Clear();
    PyErr_Format(PyExc_SystemError, "converter returned %d with%s an error pending", result, pending ? "" : "out");
    return false;
}

// The pending exception as an object (the error indicator cleared), None
// when nothing is pending.
PyObject* take_error() {
    if (!PyErr_Occurred()) Py_RETURN_NONE;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
}

PyObject* is_integer_argument_probe(PyObject*, PyObject* object) {
    const int result = is_integer_argument(object);
    if ((result < 0) != (PyErr_Occurred() != nullptr)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_SystemError, "is_integer_argument broke its contract");
        return nullptr;
    }
    return result < 0 ? nullptr : PyLong_FromLong(result);
}

template <Converter C, typename T>
PyObject* integer_probe(PyObject*, PyObject* object) {
    T value{};
    if (!convert(C, object, &value)) return nullptr;
    return PyLong_FromLongLong(static_cast<long long>(value));
}

template <Converter C, typename T>
PyObject* floating_probe(PyObject*, PyObject* object) {
    T value{};
    if (!convert(C, object, &value)) return nullptr;
    return PyFloat_FromDouble(static_cast<double>(value));
}

// (length, width, where data points, the bytes at data): where is "storage"
// for the str's own storage, "untouched" when the converter left the field
// alone, "other" otherwise.
const void* const kUntouchedData = &kUntouchedData;
constexpr int32_t kUntouchedWidth = -7;

PyObject* string_record(PyObject* object, const StringRef& text) {
    const char* where = "other";
    PyObject* raw = nullptr;
    if (text.data == kUntouchedData) {
        where = "untouched";
    } else if (PyUnicode_Check(object) && text.data == PyUnicode_DATA(object)) {
        where = "storage";
    }
    if (text.data != kUntouchedData && text.data != nullptr && text.length >= 0) {
        raw = PyBytes_FromStringAndSize(static_cast<const char*>(text.data),
                                        static_cast<Py_ssize_t>(text.length) * text.width);
    } else {
        raw = Py_None;
        Py_INCREF(raw);
    }
    if (raw == nullptr) return nullptr;
    return Py_BuildValue("(iisN)", text.length, text.width, where, raw);
}

PyObject* string_from_python_probe(PyObject*, PyObject* object) {
    StringRef text{kUntouchedWidth, kUntouchedWidth, kUntouchedData};
    if (!convert(string_from_python, object, &text)) return nullptr;
    return string_record(object, text);
}

PyObject* unicode_to_string_ref_probe(PyObject*, PyObject* object) {
    if (!PyUnicode_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "unicode_to_string_ref takes a str");
        return nullptr;
    }
    StringRef text{kUntouchedWidth, kUntouchedWidth, kUntouchedData};
    const int result = unicode_to_string_ref(object, &text);
    if (!result) return nullptr;
    return string_record(object, text);
}

// unfilled_str(length, maxchar): a str of `length` characters whose storage
// is left as the allocation made it. A large one is mapped memory that is
// never touched, so the refusal of a str too long for .NET can be tried
// without filling gigabytes; its characters are not meant to be read.
PyObject* unfilled_str_probe(PyObject*, PyObject* args) {
    Py_ssize_t length;
    int maxchar;
    if (!PyArg_ParseTuple(args, "ni", &length, &maxchar)) return nullptr;
    return PyUnicode_New(length, static_cast<Py_UCS4>(maxchar));
}

// unicode_to_string_ref's record without its characters: (length, width).
PyObject* string_ref_shape_probe(PyObject*, PyObject* object) {
    StringRef text{kUntouchedWidth, kUntouchedWidth, kUntouchedData};
    if (!convert(string_from_python, object, &text)) return nullptr;
    return Py_BuildValue("(ii)", text.length, text.width);
}

// The last buffer conversion: whether the view was held when the converter
// returned, and whether releasing it left the record clear.
int g_last_acquired = -1;
int g_last_released = -1;

template <int (*Acquire)(PyObject*, ByteBufferRef*)>
PyObject* buffer_probe(PyObject* object) {
    unsigned char view[kBufferViewSize] = {};
    ByteBufferRef buffer{0, view, nullptr, 0};
    const int result = Acquire(object, &buffer);
    const bool pending = PyErr_Occurred() != nullptr;
    g_last_acquired = buffer.acquired;
    PyObject* record = nullptr;
    if (result == 1 && !pending) {
        PyObject* raw = buffer.data != nullptr
                            ? PyBytes_FromStringAndSize(static_cast<const char*>(buffer.data), buffer.length)
                            : (Py_INCREF(Py_None), Py_None);
        if (raw != nullptr) record = Py_BuildValue("(iiN)", buffer.acquired, buffer.length, raw);
    } else if (result == 1 || !pending) {
        if (pending) PyErr_Clear();
        PyErr_Format(PyExc_SystemError, "buffer conversion returned %d with%s an error pending", result,
                     pending ? "" : "out");
    }
    // The caller's duty after the delegate call, also when the conversion failed.
    release_byte_buffer(buffer);
    g_last_released = buffer.acquired == 0 ? 1 : 0;
    return record;
}

int bytes_converter(PyObject* object, ByteBufferRef* buffer) { return bytes_from_python(object, buffer); }

PyObject* bytes_from_python_probe(PyObject*, PyObject* object) { return buffer_probe<bytes_converter>(object); }
PyObject* acquire_byte_buffer_probe(PyObject*, PyObject* object) { return buffer_probe<acquire_byte_buffer>(object); }

PyObject* last_buffer_probe(PyObject*, PyObject*) { return Py_BuildValue("(ii)", g_last_acquired, g_last_released); }

PyObject* datetime_from_python_probe(PyObject*, PyObject* object) {
    int64_t ticks = 0;
    if (!convert(datetime_from_python, object, &ticks)) return nullptr;
    return PyLong_FromLongLong(ticks);
}

PyObject* variant_from_python_probe(PyObject*, PyObject* object) {
    VariantRef variant{-1, nullptr};
    if (!convert(variant_from_python, object, &variant)) return nullptr;
    return Py_BuildValue("(iN)", variant.kind, PyLong_FromVoidPtr(variant.pointer));
}

PyObject* Object_from_python_probe(PyObject*, PyObject* object) {
    ClrHandle handle = reinterpret_cast<ClrHandle>(1);
    if (!convert(Object_from_python, object, &handle)) return nullptr;
    return PyLong_FromVoidPtr(handle);
}

PyObject* Type_from_python_probe(PyObject*, PyObject* object) {
    ClrHandle handle = reinterpret_cast<ClrHandle>(1);
    if (!convert(Type_from_python, object, &handle)) return nullptr;
    return PyLong_FromVoidPtr(handle);
}

// (handle, held or None); the probe then drops the record's reference to
// held as the caller does after the delegate call.
PyObject* Type_or_class_from_python_probe(PyObject*, PyObject* object) {
    TypeArgRef argument{reinterpret_cast<ClrHandle>(1), reinterpret_cast<PyObject*>(&argument)};
    if (!convert(Type_or_class_from_python, object, &argument)) {
        if (argument.held != nullptr) {
            PyErr_Clear();
            PyErr_SetString(PyExc_SystemError, "a failed conversion kept a reference for the caller");
        }
        return nullptr;
    }
    PyObject* record = Py_BuildValue("(NO)", PyLong_FromVoidPtr(argument.handle),
                                     argument.held != nullptr ? argument.held : Py_None);
    Py_XDECREF(argument.held);
    return record;
}

// Collection arguments: the forms of collection_arguments.h over a probe
// collection type whose readiness and btp_IsAssignable answer as the test
// sets them (set_collection_type), and the generated converter of a real
// argument-only table. (Only Python values reach the real one: its table
// would need the .NET host this process does not start.)
int g_collection_ready = 1;
int g_collection_answer = 1;
int g_collection_asked = 0;

int32_t probe_assignable() {
    ++g_collection_asked;
    if (g_collection_answer < 0) {
        PyErr_SetString(PyExc_RuntimeError, "Proxy error(System.NullReferenceException): raised in btp_IsAssignable");
        return 0;
    }
    return g_collection_answer;
}

struct ProbeCollection {
    static PyTypeObject* type() { return nullptr; }
    static int ensure_ready() {
        if (g_collection_ready) return 0;
        PyErr_SetString(PyExc_TypeError, "the probe collection type is not ready");
        return -1;
    }
    static int32_t is_assignable(ClrHandle) { return probe_assignable(); }
    static int32_t is_assignable(const HandleRef*) { return probe_assignable(); }
};
struct ProbeArray : ProbeCollection {
    static constexpr const char* kTypeText = "Array";
};
struct ProbeIList : ProbeCollection {
    static constexpr const char* kTypeText = "IList";
};
struct ProbeEnumerable : ProbeCollection {
    static constexpr const char* kTypeText = "IEnumerable";
};

// (kind, pointer): the object itself for kinds 2 and 3, else the handle as an
// int (None for null).
PyObject* collection_record(const HandleRef& reference) {
    if (reference.kind == kHandlePyObject || reference.kind == kHandlePySequence)
        return Py_BuildValue("(iO)", reference.kind, static_cast<PyObject*>(reference.pointer));
    if (reference.pointer == nullptr) return Py_BuildValue("(iO)", reference.kind, Py_None);
    return Py_BuildValue("(iN)", reference.kind, PyLong_FromVoidPtr(reference.pointer));
}

// collection_argument(form, object): form "A" (array), "B" (IList), "D"
// (IEnumerable) over the probe type, "C" the real SiApiArray_A4A4219C.
PyObject* collection_argument_probe(PyObject*, PyObject* args) {
    const char* form;
    PyObject* object;
    if (!PyArg_ParseTuple(args, "sO", &form, &object)) return nullptr;
    Converter converter = nullptr;
    switch (form[0]) {
    case 'A': converter = array_argument_from_python<ProbeArray>; break;
    case 'B': converter = ilist_argument_from_python<ProbeIList>; break;
    case 'C': converter = SiApiArray_A4A4219C_from_python; break;
    case 'D': converter = enumerable_argument_from_python<ProbeEnumerable>; break;
    default: PyErr_SetString(PyExc_ValueError, "no such form"); return nullptr;
    }
    HandleRef reference{-1, reinterpret_cast<void*>(1)};
    if (!convert(converter, object, &reference)) return nullptr;
    return collection_record(reference);
}

// set_collection_type(ready, answer) -> the btp_IsAssignable calls since the
// last setting; answer -1 makes btp_IsAssignable leave an error pending.
PyObject* set_collection_type_probe(PyObject*, PyObject* args) {
    int ready, answer;
    if (!PyArg_ParseTuple(args, "ii", &ready, &answer)) return nullptr;
    const int asked = g_collection_asked;
    g_collection_ready = ready;
    g_collection_answer = answer;
    g_collection_asked = 0;
    return PyLong_FromLong(asked);
}

PyObject* out_list_from_python_probe(PyObject*, PyObject* object) {
    PyObject* list = nullptr;
    if (!convert(out_list_from_python, object, &list)) return nullptr;
    Py_INCREF(list);
    return list;
}

PyObject* store_out_value_probe(PyObject*, PyObject* args) {
    PyObject *list, *value;
    if (!PyArg_ParseTuple(args, "OO:store_out_value", &list, &value)) return nullptr;
    Py_INCREF(value); // the reference store_out_value takes over
    if (store_out_value(list, value) < 0) return nullptr;
    Py_RETURN_NONE;
}

// (has_offset, ticks), or the error of a failed offset.
PyObject* utc_offset_ticks_probe(PyObject*, PyObject* object) {
    const UtcOffset offset = utc_offset_ticks(object);
    if (offset.failed != (PyErr_Occurred() != nullptr)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_SystemError, "utc_offset_ticks broke its contract");
        return nullptr;
    }
    if (offset.failed) return nullptr;
    return Py_BuildValue("(NL)", PyBool_FromLong(offset.has_offset), static_cast<long long>(offset.ticks));
}

PyObject* ticks_from_date_fields_probe(PyObject*, PyObject* args) {
    int year, month, day, hour, minute, second, microsecond;
    if (!PyArg_ParseTuple(args, "iiiiiii:ticks_from_date_fields", &year, &month, &day, &hour, &minute, &second,
                          &microsecond)) {
        return nullptr;
    }
    int64_t ticks = -1;
    if (!ticks_from_date_fields(year, month, day, hour, minute, second, microsecond, ticks)) Py_RETURN_NONE;
    return PyLong_FromLongLong(ticks);
}

PyObject* ticks_from_timedelta_fields_probe(PyObject*, PyObject* args) {
    long long days, seconds, microseconds;
    if (!PyArg_ParseTuple(args, "LLL:ticks_from_timedelta_fields", &days, &seconds, &microseconds)) return nullptr;
    int64_t ticks = -1;
    if (!ticks_from_timedelta_fields(days, seconds, microseconds, ticks)) Py_RETURN_NONE;
    return PyLong_FromLongLong(ticks);
}

// (bytes object, count, code units read at the handed-out address, whether
// that address is the first unit after the byte-order mark).
PyObject* read_char_probe(PyObject*, PyObject* object) {
    PyObject* bytes = nullptr;
    int32_t count = -1;
    const char16_t* chars = nullptr;
    if (!read_char(object, &bytes, &count, &chars)) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "read_char failed without an error");
        return nullptr;
    }
    const bool after_mark = chars == reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(bytes) + 2);
    PyObject* units = PyTuple_New(count);
    if (units == nullptr) {
        Py_DECREF(bytes);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) PyTuple_SET_ITEM(units, i, PyLong_FromLong(chars[i]));
    return Py_BuildValue("(NiNN)", bytes, count, units, PyBool_FromLong(after_mark));
}

// (status, value, pending error or None).
PyObject* read_uint32_list_item_probe(PyObject*, PyObject* args) {
    PyObject* list;
    int index;
    if (!PyArg_ParseTuple(args, "Oi:read_uint32_list_item", &list, &index)) return nullptr;
    uint32_t value = 0xDEADBEEF;
    const int32_t status = read_uint32_list_item(list, index, &value);
    PyObject* error = take_error();
    return Py_BuildValue("(ikN)", status, static_cast<unsigned long>(value), error);
}

// (status, value, item handed out or None, pending error or None).
PyObject* read_uint32_sequence_item_probe(PyObject*, PyObject* args) {
    PyObject* sequence;
    int index;
    if (!PyArg_ParseTuple(args, "Oi:read_uint32_sequence_item", &sequence, &index)) return nullptr;
    uint32_t value = 0xDEADBEEF;
    PyObject* item = nullptr;
    const int32_t status = read_uint32_sequence_item(sequence, index, &item, &value);
    PyObject* error = take_error();
    if (item == nullptr) {
        item = Py_None;
        Py_INCREF(item);
    }
    return Py_BuildValue("(ikNN)", status, static_cast<unsigned long>(value), item, error);
}

// StreamWrapper_from_python: (kind, the object itself for kind 2, else the
// handle as an int).
PyObject* StreamWrapper_from_python_probe(PyObject*, PyObject* object) {
    HandleRef reference{-1, nullptr};
    if (!convert(StreamWrapper_from_python, object, &reference)) return nullptr;
    if (reference.kind == kHandlePyObject) return Py_BuildValue("(iO)", reference.kind, reference.pointer);
    return Py_BuildValue("(iK)", reference.kind,
                         static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(reference.pointer)));
}

// StreamWrapper_box(kind, object): kinds 2 and 6 carry the object (kind 6
// is handed a reference of its own), any other kind a null handle.
PyObject* StreamWrapper_box_probe(PyObject*, PyObject* args) {
    int kind;
    PyObject* object;
    if (!PyArg_ParseTuple(args, "iO", &kind, &object)) return nullptr;
    HandleRef reference{kind, nullptr};
    if (kind == kHandlePyObject || kind == kHandlePyStream) {
        if (kind == kHandlePyStream) Py_INCREF(object);
        reference.pointer = object;
    }
    return StreamWrapper_box(reference);
}

// parser_text(keywords, args, kwargs): the text of the interpreter's own
// argument parser refusing args and kwargs for required arguments of those
// names ("O" each, so that no converter runs), or None when it takes them.
PyObject* parser_text_probe(PyObject*, PyObject* args) {
    PyObject* names;
    PyObject* call_args;
    PyObject* call_kwargs;
    if (!PyArg_ParseTuple(args, "O!O!O", &PyTuple_Type, &names, &PyTuple_Type, &call_args, &call_kwargs)) {
        return nullptr;
    }
    const Py_ssize_t count = PyTuple_GET_SIZE(names);
    if (count > 8) {
        PyErr_SetString(PyExc_ValueError, "parser_text takes at most 8 keywords");
        return nullptr;
    }
    const char* keywords[9] = {};
    for (Py_ssize_t i = 0; i < count; ++i) {
        keywords[i] = PyUnicode_AsUTF8(PyTuple_GET_ITEM(names, i));
        if (keywords[i] == nullptr) return nullptr;
    }
    const char format[] = "OOOOOOOO";
    PyObject* values[8];
    const int parsed = PyArg_ParseTupleAndKeywords(
        call_args, call_kwargs == Py_None ? nullptr : call_kwargs, format + (8 - count), const_cast<char**>(keywords),
        &values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7]);
    if (parsed) Py_RETURN_NONE;
    PyObject* error = take_error();
    if (error == nullptr) return nullptr;
    PyObject* text = PyObject_Str(error);
    Py_DECREF(error);
    return text;
}

PyMethodDef probe_methods[] = {
    {"parser_text", parser_text_probe, METH_VARARGS, nullptr},
    {"is_integer_argument", is_integer_argument_probe, METH_O, nullptr},
    {"bool_from_python", integer_probe<bool_from_python, uint8_t>, METH_O, nullptr},
    {"int16_from_python", integer_probe<int16_from_python, int16_t>, METH_O, nullptr},
    {"uint16_from_python", integer_probe<uint16_from_python, uint16_t>, METH_O, nullptr},
    {"int32_from_python", integer_probe<int32_from_python, int32_t>, METH_O, nullptr},
    {"uint32_from_python", integer_probe<uint32_from_python, uint32_t>, METH_O, nullptr},
    {"int64_from_python", integer_probe<int64_from_python, int64_t>, METH_O, nullptr},
    {"double_from_python", floating_probe<double_from_python, double>, METH_O, nullptr},
    {"float_from_python", floating_probe<float_from_python, float>, METH_O, nullptr},
    {"string_from_python", string_from_python_probe, METH_O, nullptr},
    {"unicode_to_string_ref", unicode_to_string_ref_probe, METH_O, nullptr},
    {"unfilled_str", unfilled_str_probe, METH_VARARGS, nullptr},
    {"string_ref_shape", string_ref_shape_probe, METH_O, nullptr},
    {"bytes_from_python", bytes_from_python_probe, METH_O, nullptr},
    {"acquire_byte_buffer", acquire_byte_buffer_probe, METH_O, nullptr},
    {"last_buffer", last_buffer_probe, METH_NOARGS, nullptr},
    {"datetime_from_python", datetime_from_python_probe, METH_O, nullptr},
    {"variant_from_python", variant_from_python_probe, METH_O, nullptr},
    {"Object_from_python", Object_from_python_probe, METH_O, nullptr},
    {"Type_from_python", Type_from_python_probe, METH_O, nullptr},
    {"Type_or_class_from_python", Type_or_class_from_python_probe, METH_O, nullptr},
    {"collection_argument", collection_argument_probe, METH_VARARGS, nullptr},
    {"set_collection_type", set_collection_type_probe, METH_VARARGS, nullptr},
    {"out_list_from_python", out_list_from_python_probe, METH_O, nullptr},
    {"store_out_value", store_out_value_probe, METH_VARARGS, nullptr},
    {"utc_offset_ticks", utc_offset_ticks_probe, METH_O, nullptr},
    {"ticks_from_date_fields", ticks_from_date_fields_probe, METH_VARARGS, nullptr},
    {"ticks_from_timedelta_fields", ticks_from_timedelta_fields_probe, METH_VARARGS, nullptr},
    {"read_char", read_char_probe, METH_O, nullptr},
    {"read_uint32_list_item", read_uint32_list_item_probe, METH_VARARGS, nullptr},
    {"read_uint32_sequence_item", read_uint32_sequence_item_probe, METH_VARARGS, nullptr},
    {"StreamWrapper_from_python", StreamWrapper_from_python_probe, METH_O, nullptr},
    {"StreamWrapper_box", StreamWrapper_box_probe, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef probe_module = {
    PyModuleDef_HEAD_INIT, "_vantrel_probe", "Test-only access to the argument converters of zantor.vantrel.", -1,
    probe_methods,         nullptr,          nullptr,                                                         nullptr,
    nullptr,
};

} // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__vantrel_probe() {
    if (intern_shared_strings() < 0 || intern_startup_names() < 0) return nullptr;
    // The capsule is reached through the imported sibling, as at start-up.
    PyObject* pyloam = PyImport_Import(g_names.zantor_pyloam);
    if (pyloam == nullptr) return nullptr;
    Py_DECREF(pyloam);
    if (import_pyloam_capsule() < 0) return nullptr;
    return PyModule_Create(&probe_module);
}
