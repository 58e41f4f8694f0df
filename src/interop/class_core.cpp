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

Overloads::~Overloads() {
    for (PyObject* error : errors_) Py_XDECREF(error);
}

void Overloads::keep_error() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    errors_.push_back(value);
}

PyObject* Overloads::fail() {
    PyObject* texts = PyList_New(static_cast<Py_ssize_t>(errors_.size()));
    if (texts == nullptr) return nullptr;
    for (size_t i = 0; i < errors_.size(); ++i) {
        PyObject* text = errors_[i] != nullptr ? PyObject_Str(errors_[i]) : PyUnicode_FromString("");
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

PyObject* raise_cant_build(const char* short_name, PyObject* object) {
    PyErr_Format(PyExc_TypeError, "can't build %s value from '%s'", short_name, Py_TYPE(object)->tp_name);
    return nullptr;
}

int waiting_class_from_python(PyObject* object, void* out) {
    raise_cant_build(static_cast<const WaitingClass*>(out)->short_name, object);
    return 0;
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
