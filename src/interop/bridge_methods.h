// The bridge methods of a wrapper type: `_type_of`, `_cast_to`, `_cast_as`,
// `_is_assignable` and `_reinterpret_obj`, class-level methods through which
// Python code asks .NET whether and how an object converts to the type's .NET
// class. Written once; each type instantiates BridgeMethods with a small
// traits class naming its box type, its readiness check, its binding table and
// the positions of its "btp_" delegates there.
//
//   struct CylinderBridge {
//       static PyTypeObject* type() { return &Cylinder_Type; }
//       static bool ensure_ready() { return Cylinder_ensure_ready(); }
//       static const auto& table() { return Cylinder_binding_table(); }
//       static constexpr size_t kTypeOf = 7, kCastTo = 8, kReInterpretObj = 9, kCastAs = 10, kIsAssignable = 11;
//       static constexpr HandleForm kCastAsForm = HandleForm::Ref, kIsAssignableForm = HandleForm::Ref;
//   };
//   PyMethodDef Cylinder_methods[] = { ..., VANTREL_INTEROP_BRIDGE_METHODS(CylinderBridge) {nullptr} };
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "interop/records.h"
#include "interop/wrapper.h"

namespace vantrel {

// How a delegate receives its argument: a pointer to the HandleRef of
// extract_handle, or (reference objects only) a pointer to the bare handle of
// extract_plain_handle / the bare handle itself (Plain), or the bare handle
// by value with an int32 answer (Bare: the generated reference classes), or
// a pointer to the HandleRef with an int32 answer (RefInt32: the generic
// lists and iterators of "Zantor.WrpGen.Generic").
enum class HandleForm { Ref, Plain, Bare, RefInt32 };

// The delegates of the Bare form.
namespace bare_fn {
using CastAs = int32_t (*)(ClrHandle object, ClrHandle* out_object);
using IsAssignable = int32_t (*)(ClrHandle object);
} // namespace bare_fn

// Position of a delegate the class does not have.
constexpr size_t kNoDelegate = static_cast<size_t>(-1);

// The algorithms, each given the delegate it calls and the type whose fresh
// instances hold the handles .NET hands back. Readiness is checked by the
// callers.
PyObject* bridge_type_of(interop_fn::TypeOf type_of);
PyObject* bridge_cast_to(PyTypeObject* type, interop_fn::CastTo cast_to, PyObject* object);
PyObject* bridge_cast_as(PyTypeObject* type, interop_fn::CastAs cast_as, PyObject* object);
PyObject* bridge_cast_as_plain(PyTypeObject* type, interop_fn::CastAsPlain cast_as, PyObject* object);
PyObject* bridge_is_assignable(interop_fn::IsAssignable is_assignable, PyObject* object);
PyObject* bridge_is_assignable_plain(interop_fn::IsAssignablePlain is_assignable, PyObject* object);
PyObject* bridge_cast_as_bare(PyTypeObject* type, bare_fn::CastAs cast_as, PyObject* object);
PyObject* bridge_is_assignable_bare(bare_fn::IsAssignable is_assignable, PyObject* object);
PyObject* bridge_is_assignable_ref32(int32_t (*is_assignable)(const HandleRef*), PyObject* object);
PyObject* bridge_reinterpret_obj(PyTypeObject* type, interop_fn::ReInterpretObj reinterpret, PyObject* object);
// For a class without btp_ReInterpretObj: always TypeError "cannot convert
// from  '<argument type>' to '<type>'".
PyObject* bridge_reinterpret_refused(PyTypeObject* type, PyObject* object);

template <class Traits>
struct BridgeMethods {
    template <typename Fn>
    static Fn delegate(size_t position) {
        return Traits::table().template get<Fn>(position);
    }

    // Static, no argument.
    static PyObject* type_of(PyObject*, PyObject*) {
        if (Traits::ensure_ready()) return nullptr;
        return bridge_type_of(delegate<interop_fn::TypeOf>(Traits::kTypeOf));
    }

    // Static, one argument.
    static PyObject* cast_to(PyObject*, PyObject* object) {
        if (Traits::ensure_ready()) return nullptr;
        return bridge_cast_to(Traits::type(), delegate<interop_fn::CastTo>(Traits::kCastTo), object);
    }

    static PyObject* cast_as(PyObject*, PyObject* object) {
        if (Traits::ensure_ready()) return nullptr;
        if constexpr (Traits::kCastAsForm == HandleForm::Plain) {
            return bridge_cast_as_plain(Traits::type(), delegate<interop_fn::CastAsPlain>(Traits::kCastAs), object);
        } else if constexpr (Traits::kCastAsForm == HandleForm::Bare) {
            return bridge_cast_as_bare(Traits::type(), delegate<bare_fn::CastAs>(Traits::kCastAs), object);
        } else {
            return bridge_cast_as(Traits::type(), delegate<interop_fn::CastAs>(Traits::kCastAs), object);
        }
    }

    static PyObject* is_assignable(PyObject*, PyObject* object) {
        if (Traits::ensure_ready()) return nullptr;
        if constexpr (Traits::kIsAssignableForm == HandleForm::Plain) {
            return bridge_is_assignable_plain(delegate<interop_fn::IsAssignablePlain>(Traits::kIsAssignable),
                                              object);
        } else if constexpr (Traits::kIsAssignableForm == HandleForm::Bare) {
            return bridge_is_assignable_bare(delegate<bare_fn::IsAssignable>(Traits::kIsAssignable), object);
        } else if constexpr (Traits::kIsAssignableForm == HandleForm::RefInt32) {
            return bridge_is_assignable_ref32(delegate<int32_t (*)(const HandleRef*)>(Traits::kIsAssignable), object);
        } else {
            return bridge_is_assignable(delegate<interop_fn::IsAssignable>(Traits::kIsAssignable), object);
        }
    }

    static PyObject* reinterpret_obj(PyObject*, PyObject* object) {
        if constexpr (Traits::kReInterpretObj == kNoDelegate) {
            return bridge_reinterpret_refused(Traits::type(), object);
        } else {
            if (Traits::ensure_ready()) return nullptr;
            return bridge_reinterpret_obj(Traits::type(),
                                          delegate<interop_fn::ReInterpretObj>(Traits::kReInterpretObj), object);
        }
    }
};

} // namespace vantrel

// The eight methods that end the method table of every interop base type, in
// their order: get_type, _type_of, _cast_to, _cast_from, _is_assignable,
// _reinterpret_obj, _cast_as, _qelbind_asserttp.
#define VANTREL_INTEROP_BRIDGE_METHODS(Traits)                                                               \
    {"get_type", ::vantrel::wrapper_get_type, METH_NOARGS, nullptr},                                         \
        {"_type_of", ::vantrel::BridgeMethods<Traits>::type_of, METH_NOARGS | METH_STATIC, nullptr},         \
        {"_cast_to", ::vantrel::BridgeMethods<Traits>::cast_to, METH_O | METH_STATIC, nullptr},              \
        {"_cast_from", ::vantrel::cast_from_not_castable, METH_O, nullptr},                                  \
        {"_is_assignable", ::vantrel::BridgeMethods<Traits>::is_assignable, METH_O | METH_STATIC, nullptr},  \
        {"_reinterpret_obj", ::vantrel::BridgeMethods<Traits>::reinterpret_obj, METH_O | METH_STATIC,        \
         nullptr},                                                                                           \
        {"_cast_as", ::vantrel::BridgeMethods<Traits>::cast_as, METH_O | METH_STATIC, nullptr},              \
        {"_qelbind_asserttp", ::vantrel::wrapper_asserttp, METH_NOARGS | METH_CLASS, nullptr},
