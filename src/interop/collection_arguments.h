// The argument converters of collection parameters: a .NET array, List,
// IList or IEnumerable parameter takes None, a wrapper of the collection, a
// .NET object the collection's bridge class accepts, or a Python list or
// sequence (any iterable for IEnumerable), and hands the delegate a HandleRef:
// kind 0 with a handle (null for None), kind 1 with an extracted value-struct
// handle (forms B and D), kind 2 with the list or iterable itself, kind 3 with
// another sized sequence. Python objects are borrowed for the call; their
// items are read by .NET later, through the collection callbacks.
//
// Four forms, one template each, instantiated per collection type from a
// traits struct W (generated from the catalogue for the typed collections):
//   static PyTypeObject* type();        the wrapper type (null: none)
//   static int ensure_ready();          0, or -1 with the readiness TypeError
//   static int32_t is_assignable(...);  the bridge class's btp_IsAssignable:
//                                       a bare handle (A, C), a HandleRef (B, D)
//   static constexpr const char* kTypeText;  "Array", "List", "IList" or
//                                       "IEnumerable", for "can't build %s value from '%s'"
// An error .NET leaves pending in btp_IsAssignable fails the conversion with
// that error.
#pragma once

#include <Python.h>

#include <cstdint>

#include "interop/records.h"
#include "interop/sequence_protocol.h"
#include "interop/wrapper.h"

namespace vantrel {

// Whether the object is a plain int or float: no collection, no handle and
// no sequence, refused at once.
inline bool is_plain_number(PyObject* object) { return PyLong_CheckExact(object) || PyFloat_CheckExact(object); }

// The Python forms of a collection argument: a list (or list subclass) is
// kind 2, another sized sequence (a tuple, str, range ...) kind 3; anything
// else is refused. 1, or 0 with the TypeError.
int python_sequence_argument(PyObject* object, HandleRef* out, const char* type_text);

// Form A (an array or List with a generated wrapper W) and form C (an
// argument-only array or List table, W::type() null): None; an instance of W
// or a subtype (its handle, no .NET call); an object carrying a reference
// handle that W accepts (after W's readiness check); then the Python forms.
// An object carrying a handle is never read as a Python sequence.
template <class W>
int array_argument_from_python(PyObject* object, void* out) {
    auto* ref = static_cast<HandleRef*>(out);
    *ref = HandleRef{kHandleObject, nullptr};
    if (object == Py_None) return 1;
    if (is_plain_number(object)) return refuse_class_argument(object, out, W::kTypeText);
    PyTypeObject* type = W::type();
    if (type != nullptr && PyObject_TypeCheck(object, type)) {
        ref->pointer = handle_of(object);
        return 1;
    }
    ClrHandle handle = nullptr;
    if (extract_plain_handle(object, &handle)) {
        if (W::ensure_ready() != 0) return 0;
        const int32_t assignable = W::is_assignable(handle);
        if (PyErr_Occurred()) return 0;
        if (assignable == 0) return refuse_class_argument(object, out, W::kTypeText);
        ref->pointer = handle;
        return 1;
    }
    return python_sequence_argument(object, ref, W::kTypeText);
}

// Form B (an IList with a generated wrapper W): None; an instance of exactly
// W; an object whose extracted HandleRef W accepts, passed as extracted; then
// the Python forms.
template <class W>
int ilist_argument_from_python(PyObject* object, void* out) {
    auto* ref = static_cast<HandleRef*>(out);
    *ref = HandleRef{kHandleObject, nullptr};
    if (object == Py_None) return 1;
    if (is_plain_number(object)) return refuse_class_argument(object, out, W::kTypeText);
    if (Py_TYPE(object) == W::type()) {
        ref->pointer = handle_of(object);
        return 1;
    }
    if (extract_handle(object, ref)) {
        if (W::ensure_ready() != 0) return 0;
        const int32_t assignable = W::is_assignable(ref);
        if (PyErr_Occurred()) return 0;
        if (assignable == 0) return refuse_class_argument(object, out, W::kTypeText);
        return 1;
    }
    return python_sequence_argument(object, ref, W::kTypeText);
}

// Form D (an IEnumerable, argument-only table W): None; an object whose
// extracted HandleRef W accepts, passed as extracted; any other iterable (an
// iterator slot or the sequence protocol: sets, generators, str ...) as
// itself, kind 2.
template <class W>
int enumerable_argument_from_python(PyObject* object, void* out) {
    auto* ref = static_cast<HandleRef*>(out);
    *ref = HandleRef{kHandleObject, nullptr};
    if (object == Py_None) return 1;
    if (is_plain_number(object)) return refuse_class_argument(object, out, W::kTypeText);
    if (extract_handle(object, ref)) {
        if (W::ensure_ready() != 0) return 0;
        const int32_t assignable = W::is_assignable(ref);
        if (PyErr_Occurred()) return 0;
        if (assignable == 0) return refuse_class_argument(object, out, W::kTypeText);
        return 1;
    }
    if (is_iterable(object)) {
        *ref = HandleRef{kHandlePyObject, object};
        return 1;
    }
    return refuse_class_argument(object, out, W::kTypeText);
}

} // namespace vantrel
