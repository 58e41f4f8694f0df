// The wrapper object model: handle extraction from any object, and the slots
// and methods every generated wrapper class installs.
#include "interop/wrapper.h"

#include <cstring>

#include "host/host_tables.h"
#include "interop/names.h"
#include "interop/siblings.h"

namespace vantrel {

bool mark_reference_class(PyTypeObject* type) {
    return PyDict_SetItem(type->tp_dict, g_names.zantor_clr_host, Py_None) == 0;
}

bool mark_value_class(PyTypeObject* type) {
    return PyDict_SetItem(type->tp_dict, g_names.zantor_clr_host, Py_Ellipsis) == 0;
}

bool is_wrapper_type(PyTypeObject* type) {
    for (; type != nullptr; type = type->tp_base) {
        if (type->tp_dealloc == wrapper_dealloc || type->tp_dealloc == struct_wrapper_dealloc) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Handle rules
// ---------------------------------------------------------------------------

namespace {

// Whether the object is of a built-in type that can have no handle: those
// types take no attributes of their own, and their instances are what most
// arguments are.
bool is_plain_builtin(PyObject* object) {
    return object == Py_None || PyLong_CheckExact(object) || PyFloat_CheckExact(object) || PyBool_Check(object) ||
           PyUnicode_CheckExact(object) || PyTuple_CheckExact(object) || PyList_CheckExact(object) ||
           PyDict_CheckExact(object);
}

// Both rules; `plain` accepts reference objects only.
int extract(PyObject* object, bool plain, HandleRef* out) {
    if (is_plain_builtin(object)) return 0;
    const bool wrapper = is_wrapper(object);

    // The _qelbind_handle attribute: Ellipsis names the instance's own field,
    // a safe handle carries a handle of its own.
    PyObject* attribute = handle_attribute(object);
    if (attribute != nullptr) {
        HandleRef found{kHandleObject, nullptr};
        if (attribute == Py_Ellipsis) {
            if (wrapper) {
                const WrapperObject* instance = as_wrapper(object);
                if (!plain || instance->kind == kHandleObject) found = HandleRef{instance->kind, instance->handle};
            }
        } else if (is_safe_handle != nullptr && is_safe_handle(attribute)) {
            found = HandleRef{kHandleObject, safe_handle_value(attribute)};
        }
        Py_DECREF(attribute);
        if (found.pointer != nullptr) {
            *out = found;
            return 1;
        }
    }

    // The class mark of the exact type, for wrappers only (an unbound
    // wrapper gives a null handle).
    if (!wrapper) return 0;
    PyObject* dict = Py_TYPE(object)->tp_dict;
    if (dict == nullptr) return 0;
    PyObject* host = PyDict_GetItemWithError(dict, g_names.zantor_clr_host);
    if (host == nullptr) {
        PyErr_Clear();
        return 0;
    }
    if (host == Py_None) {
        *out = HandleRef{kHandleObject, as_wrapper(object)->handle};
        return 1;
    }
    if (host == Py_Ellipsis && !plain) {
        *out = HandleRef{kHandleStruct, as_wrapper(object)->handle};
        return 1;
    }
    return 0;
}

// An instance of the type made by its constructor slot with no arguments.
PyObject* new_unbound(PyTypeObject* type) {
    PyObject* no_arguments = PyTuple_New(0);
    if (no_arguments == nullptr) return nullptr;
    PyObject* instance = type->tp_new(type, no_arguments, nullptr);
    Py_DECREF(no_arguments);
    return instance;
}

} // namespace

int extract_handle(PyObject* object, HandleRef* out) { return extract(object, false, out); }

int extract_plain_handle(PyObject* object, ClrHandle* out) {
    HandleRef found{kHandleObject, nullptr};
    if (!extract(object, true, &found)) return 0;
    *out = found.pointer;
    return 1;
}

PyObject* box_handle(PyTypeObject* type, ClrHandle handle) {
    if (handle == nullptr) Py_RETURN_NONE;
    PyObject* instance = new_unbound(type);
    if (instance == nullptr) {
        exchange_host().free_instance(handle);
        return nullptr;
    }
    as_wrapper(instance)->handle = handle;
    return instance;
}

PyObject* box_type_handle(ClrHandle type_handle) {
    PyObject* type_class = import_type_from_module(g_names.zantor_pymirth, g_names.Type);
    if (type_class == nullptr) {
        if (type_handle != nullptr) exchange_host().free_instance(type_handle);
        return nullptr;
    }
    PyObject* result;
    if (type_handle == nullptr) {
        result = Py_None;
        Py_INCREF(result);
    } else {
        // pymirth's instances keep their handle where a WrapperObject does.
        result = new_unbound(reinterpret_cast<PyTypeObject*>(type_class));
        if (result == nullptr) {
            exchange_host().free_instance(type_handle);
        } else {
            as_wrapper(result)->handle = type_handle;
        }
    }
    Py_DECREF(type_class);
    return result;
}

// ---------------------------------------------------------------------------
// Shared slots
// ---------------------------------------------------------------------------

namespace {

// Frees the memory; an instance of a heap type that installs the release slot
// itself (rather than inheriting it) also owns a reference to its type.
void free_wrapper(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    if ((type->tp_flags & Py_TPFLAGS_HEAPTYPE) &&
        (type->tp_dealloc == wrapper_dealloc || type->tp_dealloc == struct_wrapper_dealloc)) {
        Py_DECREF(type);
    }
}

PyObject* compare_handles(PyObject* self, PyObject* other, int op, bool value_struct) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    if (other == self) return PyBool_FromLong(op == Py_EQ);
    HandleRef reference{kHandleObject, nullptr};
    if (other != Py_None && !extract_handle(other, &reference)) Py_RETURN_NOTIMPLEMENTED;
    const ObjectHost& host = object_host();
    uint8_t equal = value_struct ? host.is_equals_of_stc(handle_of(self), &reference)
                                 : host.is_equals_of_obj(handle_of(self), &reference);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(op == Py_EQ ? equal == 1 : equal == 0);
}

Py_hash_t hash_handle(PyObject* self, bool value_struct) {
    const ObjectHost& host = object_host();
    int32_t hash = value_struct ? host.get_hash_of_stc(handle_of(self)) : host.get_hash_of_obj(handle_of(self));
    if (PyErr_Occurred()) return -1;
    if (hash == -1) return -2;
    return static_cast<Py_hash_t>(hash);
}

// The text form keeps an error that was pending on entry: its own failure is
// then reported as unraisable and the kept error restored.
PyObject* handle_repr(PyObject* self, bool value_struct) {
    PyObject *kept_type, *kept_value, *kept_traceback;
    PyErr_Fetch(&kept_type, &kept_value, &kept_traceback);

    const ObjectHost& host = object_host();
    PyObject* text = nullptr;
    int32_t status = value_struct ? host.to_string_of_stc(handle_of(self), &text)
                                  : host.to_string_of_obj(handle_of(self), &text);
    PyObject* result;
    if (status == 1) {
        result = text;
    } else if (PyErr_Occurred()) {
        result = nullptr;
    } else {
        result = PyUnicode_FromFormat("<%s object at %p>", Py_TYPE(self)->tp_name, static_cast<void*>(self));
    }

    if (kept_type != nullptr) {
        if (PyErr_Occurred()) PyErr_WriteUnraisable(g_names.FormatCallbackException);
        PyErr_Restore(kept_type, kept_value, kept_traceback);
    }
    return result;
}

PyObject* get_type_of(PyObject* self, bool value_struct) {
    const ObjectHost& host = object_host();
    ClrHandle type_handle = nullptr;
    // A .NET error left pending wins over any status; a handle that came with
    // it is released.
    if (value_struct) {
        host.get_stc_type(handle_of(self), &type_handle);
    } else {
        host.get_obj_type(handle_of(self), &type_handle);
    }
    if (PyErr_Occurred()) {
        if (type_handle != nullptr) exchange_host().free_instance(type_handle);
        return nullptr;
    }
    return box_type_handle(type_handle);
}

} // namespace

void wrapper_dealloc(PyObject* self) {
    WrapperObject* instance = as_wrapper(self);
    if (instance->handle != nullptr) {
        exchange_host().free_instance(instance->handle);
        instance->handle = nullptr;
    }
    free_wrapper(self);
}

void struct_wrapper_dealloc(PyObject* self) {
    WrapperObject* instance = as_wrapper(self);
    if (instance->handle != nullptr) {
        exchange_host().free_struct_instance(instance->handle);
        instance->handle = nullptr;
    }
    free_wrapper(self);
}

PyObject* wrapper_richcompare(PyObject* self, PyObject* other, int op) {
    return compare_handles(self, other, op, false);
}

PyObject* struct_wrapper_richcompare(PyObject* self, PyObject* other, int op) {
    return compare_handles(self, other, op, true);
}

Py_hash_t wrapper_hash(PyObject* self) { return hash_handle(self, false); }
Py_hash_t struct_wrapper_hash(PyObject* self) { return hash_handle(self, true); }

PyObject* wrapper_repr(PyObject* self) { return handle_repr(self, false); }
PyObject* struct_wrapper_repr(PyObject* self) { return handle_repr(self, true); }

int init_without_constructor(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "type has no available constructor");
    return -1;
}

// ---------------------------------------------------------------------------
// Shared methods
// ---------------------------------------------------------------------------

PyObject* wrapper_get_type(PyObject* self, PyObject*) { return get_type_of(self, false); }
PyObject* struct_wrapper_get_type(PyObject* self, PyObject*) { return get_type_of(self, true); }

PyObject* wrapper_asserttp(PyObject*, PyObject*) { Py_RETURN_TRUE; }

PyObject* cast_from_not_castable(PyObject*, PyObject*) { return make_cast_result(0, nullptr); }

PyObject* return_self(PyObject* self, PyObject*) {
    Py_INCREF(self);
    return self;
}

PyObject* return_self_iter(PyObject* self) { return return_self(self, nullptr); }

PyObject* wrapper_exit(PyObject* self, PyObject*) {
    object_host().dispose(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------------------
// Iteration over a .NET enumerable
// ---------------------------------------------------------------------------

PyObject* enumerable_iter_with(PyObject* self, interop_fn::GetEnumerator get_enumerator,
                               PyTypeObject* iterator_type) {
    HandleRef reply{kHandleObject, nullptr};
    const int32_t status = get_enumerator(handle_of(self), &reply);
    // A .NET error left pending fails the call whatever the status; an
    // enumerator handed out with it is released (a Python object, kind 2,
    // is only lent).
    if (status < 0 || PyErr_Occurred()) {
        if (reply.kind != kHandlePyObject && reply.pointer != nullptr) exchange_host().free_instance(reply.pointer);
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "a .NET enumerable failed without an error");
        return nullptr;
    }
    if (reply.kind == kHandlePyObject) {
        // An enumerator implemented in Python.
        PyObject* enumerator = reply.pointer != nullptr ? static_cast<PyObject*>(reply.pointer) : Py_None;
        Py_INCREF(enumerator);
        return enumerator;
    }
    return box_handle(iterator_type, reply.pointer);
}

} // namespace vantrel
