// The shared behaviour of the generated class wrappers: handle release, the
// constructor's end, overload dispatch and its failure texts, result boxing,
// item access, out arguments and optional arguments.
#include "interop/class_core.h"

#include "host/host_tables.h"
#include "interop/names.h"
#include "interop/stream_types.h"

namespace vantrel {

namespace {

// Releases a handle of the given wrapper kind; nothing for null.
void release_wrapper_handle(int32_t kind, ClrHandle handle) {
    if (handle == nullptr) return;
    if (kind == kHandleStruct) {
        exchange_host().free_struct_instance(handle);
    } else {
        exchange_host().free_instance(handle);
    }
}

} // namespace

int finish_constructor(PyObject* self, ClrHandle handle) {
    auto* wrapper = reinterpret_cast<WrapperObject*>(self);
    if (PyErr_Occurred()) {
        // A failed constructor leaves the object as it was: a handle that
        // came with the error is released, the one the object holds is kept.
        release_wrapper_handle(wrapper->kind, handle);
        return -1;
    }
    // A second __init__ replaces the object: the one it held is released
    // once the new handle is stored.
    ClrHandle replaced = wrapper->handle;
    wrapper->handle = handle;
    release_wrapper_handle(wrapper->kind, replaced);
    return 0;
}

// ---------------------------------------------------------------------------
// Overload dispatch
// ---------------------------------------------------------------------------

namespace {

// Places the keyword arguments of a call among the values of an overload's
// arguments, after the `given` positional ones; false when one has no place
// there (not a keyword of the overload, one given by position too, a key
// that is not a str): the interpreter's parser refuses such a call.
bool place_keywords(PyObject* kwargs, const char* const* keywords, size_t count, size_t given,
                    PyObject** values) {
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
        if (!PyUnicode_Check(key)) return false;
        size_t index = given;
        while (index < count && PyUnicode_CompareWithASCIIString(key, keywords[index]) != 0) ++index;
        if (index == count) return false;
        values[index] = value;
    }
    return true;
}

} // namespace

Overloads::~Overloads() {
    for (size_t i = 0; i < count_; ++i) {
        Outcome& outcome = at(i);
        if (outcome.kind == Outcome::kSkipped) continue;
        Py_XDECREF(outcome.type);
        Py_XDECREF(outcome.value);
        Py_XDECREF(outcome.traceback);
    }
}

const char* Overloads::format_of(size_t count) {
    static const char kFormats[] = "O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&O&";
    static_assert(sizeof(kFormats) == 2 * kMostArguments + 1, "one O& for each argument");
    return kFormats + 2 * (kMostArguments - count);
}

void Overloads::keep_error(Outcome& outcome) {
    outcome.kind = Outcome::kError;
    PyErr_Fetch(&outcome.type, &outcome.value, &outcome.traceback);
}

bool Overloads::convert(const char* const* keywords, const Argument* arguments, size_t count) {
    // The shape first: a value for every argument, from the positional
    // arguments and the keywords, or the overload is skipped. Without
    // keywords parse() has checked the count, and the values are the
    // positional arguments themselves.
    PyObject* const* values = &PyTuple_GET_ITEM(args_, 0);
    PyObject* placed[kMostArguments];
    if (keywords_) {
        bool fits = given_ <= count;
        if (fits) {
            for (size_t i = 0; i < count; ++i) placed[i] = i < given_ ? values[i] : nullptr;
            fits = place_keywords(kwargs_, keywords, count, given_, placed);
        }
        for (size_t i = given_; fits && i < count; ++i) fits = placed[i] != nullptr;
        if (!fits) {
            skip();
            return false;
        }
        values = placed;
    }
    // Then each argument in order, each conversion watched for a refusal. A
    // search nested in a converter (in this thread) watches its own and puts
    // this one back.
    if (probe_ == nullptr) probe_ = &conversion_probe();
    ConversionProbe& probe = *probe_;
    const ConversionProbe outer = probe;
    for (size_t i = 0; i < count; ++i) {
        probe = ConversionProbe{values[i], arguments[i].target, nullptr, nullptr};
        const int converted = arguments[i].converter(values[i], arguments[i].target);
        if (converted != 0) continue;
        const ConversionProbe refused = probe;
        probe = outer;
        if (refused.format != nullptr) {
            Outcome& outcome = add(Outcome::kRefused);
            outcome.type = reinterpret_cast<PyObject*>(Py_TYPE(values[i]));
            Py_INCREF(outcome.type);
            outcome.format = refused.format;
            outcome.name = refused.name;
            if (PyErr_Occurred()) PyErr_Clear();
        } else {
            // A converter that failed without an error gets the parser's own
            // report of it.
            if (!PyErr_Occurred()) PyErr_Format(PyExc_SystemError, "argument %zu (unspecified)", i + 1);
            keep_error(add(Outcome::kError));
        }
        return false;
    }
    probe = outer;
    return true;
}

bool Overloads::next_is_skipped() { return at(position_++).kind == Outcome::kSkipped; }

bool Overloads::parse_skipped(int parsed) {
    if (parsed) return true;
    keep_error(at(position_ - 1));
    return false;
}

void Overloads::keep_waiting_parsed() {
    PyErr_SetString(PyExc_SystemError, "an overload that waits for its types was parsed");
    keep_error(texts_pass_ ? at(position_ - 1) : add(Outcome::kError));
}

bool Overloads::again() {
    if (texts_pass_ || !skipped_) return false;
    texts_pass_ = true;
    position_ = 0;
    return true;
}

PyObject* Overloads::fail() {
    PyObject* texts = PyList_New(static_cast<Py_ssize_t>(count_));
    if (texts == nullptr) return nullptr;
    for (size_t i = 0; i < count_; ++i) {
        Outcome& outcome = at(i);
        PyObject* text;
        if (outcome.kind == Outcome::kRefused) {
            text = refusal_text(outcome.format, outcome.name, reinterpret_cast<PyTypeObject*>(outcome.type));
        } else if (outcome.kind == Outcome::kError && outcome.type != nullptr) {
            PyErr_NormalizeException(&outcome.type, &outcome.value, &outcome.traceback);
            text = outcome.value != nullptr ? PyObject_Str(outcome.value) : PyUnicode_FromString("");
        } else {
            text = PyUnicode_FromString("");
        }
        if (text == nullptr) {
            Py_DECREF(texts);
            return nullptr;
        }
        PyList_SET_ITEM(texts, static_cast<Py_ssize_t>(i), text);
    }
    PyErr_SetObject(PyExc_TypeError, texts);
    Py_DECREF(texts);
    return nullptr;
}

PyObject* none_result() {
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* float_result(double value) { return PyErr_Occurred() ? nullptr : PyFloat_FromDouble(value); }

PyObject* int_result(int64_t value) { return PyErr_Occurred() ? nullptr : PyLong_FromLongLong(value); }

PyObject* bool_result(uint8_t value) { return PyErr_Occurred() ? nullptr : PyBool_FromLong(value != 0); }

PyObject* object_result(PyObject* object) {
    if (PyErr_Occurred()) {
        Py_XDECREF(object);
        return nullptr;
    }
    if (object == nullptr) Py_RETURN_NONE;
    return object;
}

PyObject* Object_result(ClrHandle handle) {
    if (PyErr_Occurred()) {
        release_handle_if_any(handle);
        return nullptr;
    }
    return Object_box(handle);
}

PyObject* type_result(ClrHandle handle) {
    if (PyErr_Occurred()) {
        release_handle_if_any(handle);
        return nullptr;
    }
    return box_type_handle(handle);
}

PyObject* stream_result(HandleRef result) {
    if (PyErr_Occurred()) {
        if (result.kind == kHandlePyStream) {
            Py_XDECREF(static_cast<PyObject*>(result.pointer)); // handed over with its reference
        } else if (result.kind != kHandlePyObject) {
            release_handle_if_any(result.pointer);
        }
        return nullptr;
    }
    return StreamWrapper_box(result);
}

PyObject* optional_int_result(OptionalInt32 result) {
    if (PyErr_Occurred()) return nullptr;
    if (result.has_value == 0) Py_RETURN_NONE;
    return PyLong_FromLong(result.value);
}

PyObject* optional_bool_result(OptionalBool result) {
    if (PyErr_Occurred()) return nullptr;
    if (result.has_value == 0) Py_RETURN_NONE;
    return PyBool_FromLong(result.value != 0);
}

PyObject* optional_object_result(OptionalObject result) {
    // The object is valid only when the flag is set.
    PyObject* object = result.has_value != 0 ? result.object : nullptr;
    if (PyErr_Occurred()) {
        Py_XDECREF(object);
        return nullptr;
    }
    if (object == nullptr) Py_RETURN_NONE;
    return object;
}

PyObject* handle_result(PyTypeObject* type, ClrHandle handle) {
    if (PyErr_Occurred()) {
        if (handle != nullptr) exchange_host().free_instance(handle);
        return nullptr;
    }
    return box_handle(type, handle);
}

PyObject* handle_ref_result(PyTypeObject* type, HandleRef result) {
    if (result.kind == kHandlePyObject) {
        if (PyErr_Occurred()) return nullptr;
        if (result.pointer == nullptr) Py_RETURN_NONE;
        auto* object = static_cast<PyObject*>(result.pointer);
        Py_INCREF(object);
        return object;
    }
    return handle_result(type, result.pointer);
}

PyObject* optional_handle_result(PyTypeObject* type, OptionalHandle result) {
    if (PyErr_Occurred() || result.has_value == 0) {
        release_handle_if_any(result.handle);
        if (PyErr_Occurred()) return nullptr;
        Py_RETURN_NONE;
    }
    return box_handle(type, result.handle);
}

void release_handle_if_any(ClrHandle handle) {
    if (handle != nullptr) exchange_host().free_instance(handle);
}

void release_struct_handle_if_any(ClrHandle handle) {
    if (handle != nullptr) exchange_host().free_struct_instance(handle);
}

PyObject* is_assignable_never(PyObject*, PyObject*) { Py_RETURN_FALSE; }

int waiting_class_from_python(PyObject* object, void* out) {
    return refuse_class_argument(object, out, static_cast<const WaitingClass*>(out)->short_name);
}

PyObject* is_assignable_with(int32_t (*delegate)(const HandleRef*), PyObject* object) {
    HandleRef source{kHandleObject, nullptr};
    if (!extract_handle(object, &source)) Py_RETURN_FALSE;
    const int32_t answer = delegate(&source);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* cast_from_with(int32_t (*delegate)(ClrHandle, ClrHandle, ClrHandle*), PyObject* self, PyObject* type) {
    ClrHandle type_handle = nullptr;
    if (!Type_from_python(type, &type_handle)) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "_cast_from() expects a .Net Type argument, got a %.100s object",
                     Py_TYPE(type)->tp_name);
        return nullptr;
    }
    ClrHandle out = nullptr;
    const int32_t status = delegate(handle_of(self), type_handle, &out);
    // A .NET error left pending wins over any status; a handle that came with
    // it (or with the not-castable answer) is released.
    if (PyErr_Occurred() || status == 0) {
        if (out != nullptr) exchange_host().free_instance(out);
        return PyErr_Occurred() ? nullptr : make_cast_result(0, nullptr);
    }
    PyObject* value = Object_box(out);
    if (value == nullptr) return nullptr;
    PyObject* result = make_cast_result(status, value);
    Py_DECREF(value);
    return result;
}

PyObject* extra_pointer_with(void* (*delegate)()) {
    void* pointer = delegate();
    if (PyErr_Occurred()) return nullptr;
    return make_safe_handle(pointer);
}

int refuse_property_deletion(PyObject* self, const char* property) {
    PyErr_Format(PyExc_AttributeError, "'%.100s' object does not support deletion of '%s' property",
                 Py_TYPE(self)->tp_name, property);
    return -1;
}

int check_int32_index(Py_ssize_t index) {
    if (index < INT32_MIN || index > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the index (%zi) is out of the INT32 range", index);
        return -1;
    }
    return 0;
}

PyObject* item_status_error(int32_t status) {
    if (status == 2) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
    } else if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_SystemError, "item access failed with status %d", status);
    }
    return nullptr;
}

int store_out(PyObject* list, PyObject* value) {
    if (value == nullptr) return -1;
    return store_out_value(list, value);
}

int int32_from_python_optional(PyObject* object, void* record) {
    auto* optional = static_cast<OptionalInt32Ref*>(record);
    if (object == Py_None) return 1;
    if (!int32_from_python(object, optional->target)) return 0;
    optional->has_value = 1;
    return 1;
}

int bool_from_python_optional(PyObject* object, void* record) {
    auto* optional = static_cast<OptionalBool*>(record);
    if (object == Py_None) return 1;
    if (!bool_from_python(object, &optional->value)) return 0;
    optional->has_value = 1;
    return 1;
}

int datetime_from_python_optional(PyObject* object, void* record) {
    auto* optional = static_cast<OptionalDateTime*>(record);
    if (object == Py_None) return 1;
    if (!datetime_from_python(object, &optional->ticks)) return 0;
    optional->has_value = 1;
    return 1;
}

} // namespace vantrel
