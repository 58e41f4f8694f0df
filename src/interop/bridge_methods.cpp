// The bridge methods' answers from the "btp_" delegates, shared by every
// wrapper type: types, casts, assignability and reinterpretation.
#include "interop/bridge_methods.h"

#include "host/host_tables.h"
#include "interop/converters.h"
#include "interop/siblings.h"

namespace vantrel {

namespace {

void release_if_any(ClrHandle handle) {
    if (handle != nullptr) exchange_host().free_instance(handle);
}

PyObject* not_castable() { return make_cast_result(0, nullptr); }

// The answer of btp_CastTo / btp_CastAs as a cast result: 0 is "not
// castable"; another status carries the cast object, a new instance of the
// very type asked (None for a null handle). A failure of .NET (its error
// pending) returns null.
PyObject* cast_result(PyTypeObject* type, int32_t status, ClrHandle result) {
    if (PyErr_Occurred()) {
        release_if_any(result);
        return nullptr;
    }
    if (status == 0) {
        release_if_any(result);
        return not_castable();
    }
    PyObject* value = box_handle(type, result);
    if (value == nullptr && PyErr_Occurred()) return nullptr;
    PyObject* cast = make_cast_result(status, value);
    Py_XDECREF(value);
    return cast;
}

} // namespace

PyObject* bridge_type_of(interop_fn::TypeOf type_of) {
    ClrHandle type_handle = nullptr;
    // A .NET error left pending wins over any status; a handle that came with
    // it is released.
    type_of(&type_handle);
    if (PyErr_Occurred()) {
        release_if_any(type_handle);
        return nullptr;
    }
    return box_type_handle(type_handle);
}

PyObject* bridge_cast_to(PyTypeObject* type, interop_fn::CastTo cast_to, PyObject* object) {
    // None is a null reference, which .NET is asked to cast like any other.
    HandleRef reference{kHandleObject, nullptr};
    if (object != Py_None && !extract_handle(object, &reference)) return not_castable();
    ClrHandle result = nullptr;
    int32_t status = cast_to(&reference, &result);
    return cast_result(type, status, result);
}

PyObject* bridge_cast_as(PyTypeObject* type, interop_fn::CastAs cast_as, PyObject* object) {
    // None carries no handle: not castable, without asking .NET.
    HandleRef reference{kHandleObject, nullptr};
    if (!extract_handle(object, &reference)) return not_castable();
    ClrHandle result = nullptr;
    int32_t status = cast_as(&reference, &result);
    return cast_result(type, status, result);
}

PyObject* bridge_cast_as_plain(PyTypeObject* type, interop_fn::CastAsPlain cast_as, PyObject* object) {
    ClrHandle source = nullptr;
    if (!extract_plain_handle(object, &source)) return not_castable();
    ClrHandle result = nullptr;
    int32_t status = cast_as(&source, &result);
    return cast_result(type, status, result);
}

PyObject* bridge_is_assignable(interop_fn::IsAssignable is_assignable, PyObject* object) {
    HandleRef reference{kHandleObject, nullptr};
    if (!extract_handle(object, &reference)) Py_RETURN_FALSE;
    uint8_t answer = is_assignable(&reference);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* bridge_is_assignable_plain(interop_fn::IsAssignablePlain is_assignable, PyObject* object) {
    ClrHandle source = nullptr;
    if (!extract_plain_handle(object, &source)) Py_RETURN_FALSE;
    uint8_t answer = is_assignable(source);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* bridge_cast_as_bare(PyTypeObject* type, bare_fn::CastAs cast_as, PyObject* object) {
    ClrHandle source = nullptr;
    if (!extract_plain_handle(object, &source)) return not_castable();
    ClrHandle result = nullptr;
    int32_t status = cast_as(source, &result);
    return cast_result(type, status, result);
}

PyObject* bridge_is_assignable_bare(bare_fn::IsAssignable is_assignable, PyObject* object) {
    ClrHandle source = nullptr;
    if (!extract_plain_handle(object, &source)) Py_RETURN_FALSE;
    int32_t answer = is_assignable(source);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* bridge_is_assignable_ref32(int32_t (*is_assignable)(const HandleRef*), PyObject* object) {
    HandleRef reference{kHandleObject, nullptr};
    if (!extract_handle(object, &reference)) Py_RETURN_FALSE;
    const int32_t answer = is_assignable(&reference);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* bridge_reinterpret_obj(PyTypeObject* type, interop_fn::ReInterpretObj reinterpret, PyObject* object) {
    ClrHandle source = nullptr;
    if (!Object_from_python(object, &source)) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "_reinterpret_obj() expects a .Net Object argument, got a %.100s object",
                     Py_TYPE(object)->tp_name);
        return nullptr;
    }
    ClrHandle result = nullptr;
    reinterpret(source, &result);
    if (PyErr_Occurred()) {
        release_if_any(result);
        return nullptr;
    }
    return box_handle(type, result);
}

PyObject* bridge_reinterpret_refused(PyTypeObject* type, PyObject* object) {
    PyErr_Format(PyExc_TypeError, "cannot convert from  '%.100s' to '%.100s'", Py_TYPE(object)->tp_name,
                 type->tp_name);
    return nullptr;
}

} // namespace vantrel
