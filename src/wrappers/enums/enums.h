// The 56 enum classes: .NET enums exposed as classes of the standard `enum`
// module (IntEnum, or IntFlag for the flag enums), created at start-up from the
// generated catalogue, each carrying nine bridge methods that reach its .NET
// wrapper class, and the conversions of enum values across the boundary.
//
// Values cross .NET as plain integers: signed 32-bit, or one unsigned byte for
// the byte-wide enums (PropertyFlags, EntityRendererFeatures; see
// EnumInfo::byte_wide). Boxing and unboxing never touch the binding tables, so
// they keep working for an enum whose wrapper class failed to bind.
//
// Use from wrapper code (EnumId names the class, e.g. EnumId::LightType):
//   result   PyObject* member = enum_box(EnumId::LightType, value);        // int32 enums
//            PyObject* member = enum_box_u8(EnumId::PropertyFlags, byte);  // byte-wide enums
//            (enum_result / enum_result_u8 / optional_enum_result after a delegate call)
//   argument "O&" with enum_converter<EnumId::LightType> into an int32_t
//            (a uint8_t for the byte-wide enums), or enum_unbox(id, obj, &out);
//   nullable "O&" with Axis_unbox_optional / CoordinateSystem_unbox_optional
//            (or enum_optional_converter<id>) into an OptionalEnumRef.
#pragma once

#include <Python.h>

#include <cstdint>

#include "interop/records.h"
#include "wrapgen/enum_catalogue.h"

namespace vantrel {

inline const EnumInfo& enum_info(EnumId id) { return kEnumCatalogue[static_cast<int>(id)]; }

// The class created for the enum by the latest start-up (borrowed); null
// before the first start-up and after its creator failed.
PyObject* enum_class(EnumId id);

// Start-up: creates the class with the given catalogue index, keeps it in its
// process-wide slot (replacing and releasing the class of an earlier start-up)
// and adds it to the module. 0, or -1 with ImportError pending.
int register_enum_class(PyObject* module, int index);

// ---------------------------------------------------------------------------
// Values across the boundary
// ---------------------------------------------------------------------------

// A .NET value as a member of its class: the class called with the value as an
// int. New reference, or null with the class's error (ValueError for a value
// that is no member of an IntEnum class).
PyObject* enum_box(EnumId id, int32_t value); // the int32 enums
PyObject* enum_box_u8(EnumId id, uint8_t value); // the byte-wide enums

// A delegate's enum result: null with the pending error (a .NET error beats
// the value), else the member; the optional form gives None without a value.
PyObject* enum_result(EnumId id, int32_t value);
PyObject* enum_result_u8(EnumId id, uint8_t value);
PyObject* optional_enum_result(EnumId id, OptionalInt32 value);

// An argument as the .NET value: only instances of the enum's class (or a
// subclass) pass; anything else raises TypeError "can't build <Enum> value
// from '<type>'". Writes an int32_t, or one uint8_t (the low byte, unchecked)
// for the byte-wide enums. 1, or 0 with an error set.
int enum_unbox(EnumId id, PyObject* object, void* out);

template <EnumId E>
int enum_converter(PyObject* object, void* out) {
    return enum_unbox(E, object, out);
}

// A nullable enum argument: the caller zeroes has_value and points target at
// the int32 that receives the value; .NET gets {has_value, value}.
struct OptionalEnumRef {
    int32_t has_value;
    int32_t* target;
};

// None leaves the record untouched; anything else is unboxed into *target and
// sets has_value to 1. For the int32 enums. 1, or 0 with an error set.
int enum_unbox_optional(EnumId id, PyObject* object, OptionalEnumRef* record);

template <EnumId E>
int enum_optional_converter(PyObject* object, void* record) {
    return enum_unbox_optional(E, object, static_cast<OptionalEnumRef*>(record));
}

// The two nullable enum parameters of the wrapped library (AxisSystem's
// constructor): "O&" converters into an OptionalEnumRef.
int CoordinateSystem_unbox_optional(PyObject* object, void* record);
int Axis_unbox_optional(PyObject* object, void* record);

// ---------------------------------------------------------------------------
// The wrapper class of each enum in the bridge assembly
// ---------------------------------------------------------------------------

// Its seven methods, in binding-table order.
enum EnumDelegateSlot : int {
    kEnumTypeOf = 0,
    kEnumCastTo,
    kEnumReInterpretObj,
    kEnumAsUniEnum,
    kEnumCastAs,
    kEnumIsAssignable,
    kEnumGetType,
    kEnumDelegateCount,
};

// Their signatures; V is int32_t, or uint8_t for the byte-wide enums.
namespace enum_fn {
using TypeOf = int32_t (*)(ClrHandle* out_type);
template <class V>
using CastTo = int32_t (*)(const HandleRef* source, V* out_value);
template <class V>
using ReInterpretObj = int32_t (*)(ClrHandle source, V* out_value);
template <class V>
using AsUniEnum = int32_t (*)(V value, ClrHandle* out_enum);
template <class V>
using CastAs = int32_t (*)(ClrHandle source, V* out_value);
using IsAssignable = int32_t (*)(ClrHandle source);
template <class V>
using GetType = int32_t (*)(V value, ClrHandle* out_type);
} // namespace enum_fn

// The nine bridge methods of an enum class, in the order they are installed
// (no terminating entry).
constexpr int kEnumBridgeMethodCount = 9;
PyMethodDef* enum_bridge_methods(int index);

} // namespace vantrel
