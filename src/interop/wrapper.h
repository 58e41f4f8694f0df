// The wrapper object model: the instance of every class wrapper, the marks by
// which a wrapper class declares itself .NET-backed, the rules that pull a
// handle out of an arbitrary object, and the slots and methods every
// generated wrapper class installs instead of carrying its own.
#pragma once

#include <Python.h>

#include "interop/names.h"
#include "interop/records.h"

namespace vantrel {

struct WrapperObject {
    PyObject_HEAD
    ClrHandle handle; // null until bound, and after release
    int32_t kind;     // 0 reference object, 1 value struct
};

inline WrapperObject* as_wrapper(PyObject* object) { return reinterpret_cast<WrapperObject*>(object); }
inline ClrHandle handle_of(PyObject* object) { return as_wrapper(object)->handle; }

// Writes _zantor_clr_host (None for reference classes, Ellipsis for value
// structs) into the type's own dictionary; false when the store failed.
bool mark_reference_class(PyTypeObject* type);
bool mark_value_class(PyTypeObject* type);

// True for a type with the WrapperObject layout: one whose deallocation (or
// that of one of its bases) is one of the two shared release slots. Every
// wrapper type of the module installs one of them, so no other type can pass.
bool is_wrapper_type(PyTypeObject* type);
inline bool is_wrapper(PyObject* object) { return is_wrapper_type(Py_TYPE(object)); }

// The object's _qelbind_handle attribute as a new reference, or null (any
// error of the lookup cleared). Where the interpreter offers it, a missing
// attribute is answered without raising the AttributeError, which most
// objects given as arguments would cost.
// Inline: the handle rules read it for nearly every argument they are given.
inline PyObject* handle_attribute(PyObject* object) {
    PyObject* attribute = nullptr;
#if PY_VERSION_HEX >= 0x030D0000
    if (PyObject_GetOptionalAttr(object, g_names.qelbind_handle, &attribute) < 0) PyErr_Clear();
#elif PY_VERSION_HEX >= 0x03070000
    if (_PyObject_LookupAttr(object, g_names.qelbind_handle, &attribute) < 0) PyErr_Clear();
#else
    attribute = PyObject_GetAttr(object, g_names.qelbind_handle);
    if (attribute == nullptr) PyErr_Clear();
#endif
    return attribute;
}

// Handle rules: 1 and the record filled, or 0 with no error set. The handle
// field is read only from instances of the module's wrapper types; any other
// object carrying the marks gets the "no handle" answer.
int extract_handle(PyObject* object, HandleRef* out);
int extract_plain_handle(PyObject* object, ClrHandle* out);

// A new instance of a wrapper type (through its constructor slot, called with
// no arguments) owning the handle; None for a null handle. When the instance
// cannot be made the handle is released and null returned.
PyObject* box_handle(PyTypeObject* type, ClrHandle handle);

// The same for a System.Type handle, boxed into zantor.pymirth's Type (the
// class imported anew on every call); None for a null handle. The handle is
// released whenever it cannot be placed in a new instance.
PyObject* box_type_handle(ClrHandle type_handle);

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
// The same as tp_iter (iterator wrappers are their own iterators).
PyObject* return_self_iter(PyObject* self);
PyObject* wrapper_exit(PyObject* self, PyObject* args);

// Iteration over a .NET enumerable: asks the enumerable table's GetEnumerator
// for the object's enumerator and wraps it in a new instance of the iterator
// type (kind 2 replies hand back the Python object, a null enumerator gives
// None). A .NET error left pending fails it whatever the status, and an
// enumerator handed out with it is released.
PyObject* enumerable_iter_with(PyObject* self, interop_fn::GetEnumerator get_enumerator,
                               PyTypeObject* iterator_type);

// The tp_iter of one element hash: the accessor of its SiApiEnumerable table
// (GetEnumerator in slot 0) and its iterator wrapper type, e.g.
//   tp_iter = enumerable_iter<&SiApiEnumerable_E2EB6BB6_binding_table, &IterWrapper_E2EB6BB6_Type>
template <auto EnumerableTable, PyTypeObject* IteratorType>
PyObject* enumerable_iter(PyObject* self) {
    return enumerable_iter_with(self, EnumerableTable().template get<interop_fn::GetEnumerator>(0), IteratorType);
}

} // namespace vantrel
