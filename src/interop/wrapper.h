// The wrapper object model: the instance of every class wrapper, the marks by
// which a wrapper class declares itself .NET-backed, the rules that pull a
// handle out of an arbitrary object, and the slots and methods every
// generated wrapper class installs instead of carrying its own.
#pragma once

#include <Python.h>

#include "interop/records.h"

namespace vantrel {

struct WrapperObject {
    PyObject_HEAD
    ClrHandle handle; // null until bound, and after release
    int32_t kind;     // 0 reference object, 1 value struct
};

// Writes _zantor_clr_host (None for reference classes, Ellipsis for value
// structs) into the type's own dictionary; false when the store failed.
bool mark_reference_class(PyTypeObject* type);
bool mark_value_class(PyTypeObject* type);

// Handle rules: 1 and the record filled, or 0 with no error set.
int extract_handle(PyObject* object, HandleRef* out);
int extract_plain_handle(PyObject* object, ClrHandle* out);

// A new instance of a wrapper type (through its constructor slot, called with
// no arguments) owning the handle; None for a null handle. When the instance
// cannot be made the handle is released and null returned.
PyObject* box_handle(PyTypeObject* type, ClrHandle handle);

// Shared slots of reference classes and of value-struct classes.
void wrapper_dealloc(PyObject* self);
void struct_wrapper_dealloc(PyObject* self);
PyObject* wrapper_richcompare(PyObject* self, PyObject* other, int op);
PyObject* struct_wrapper_richcompare(PyObject* self, PyObject* other, int op);
Py_hash_t wrapper_hash(PyObject* self);
Py_hash_t struct_wrapper_hash(PyObject* self);
PyObject* wrapper_repr(PyObject* self);
PyObject* struct_wrapper_repr(PyObject* self);
int init_without_constructor(PyObject* self, PyObject* args, PyObject* kwargs);

// Shared methods.
PyObject* wrapper_get_type(PyObject* self, PyObject* unused);
PyObject* struct_wrapper_get_type(PyObject* self, PyObject* unused);
PyObject* wrapper_asserttp(PyObject* cls, PyObject* unused);
PyObject* cast_from_not_castable(PyObject* self, PyObject* object);
PyObject* return_self(PyObject* self, PyObject* unused = nullptr);
PyObject* wrapper_exit(PyObject* self, PyObject* args);

} // namespace vantrel
