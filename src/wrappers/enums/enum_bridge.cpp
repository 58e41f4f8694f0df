// The nine bridge methods of the enum classes, the binding table of each
// enum's .NET wrapper class (seven delegates, resolved on first use) and its
// readiness check.
//
// Every family is written once, parameterised by the catalogue index; the
// per-enum instances (a binding table, a readiness record and nine method
// entries per class) are template instantiations over that index, so each
// enum keeps its own one-time statics and its methods answer for their own
// enum whatever class they are called through.
#include <array>
#include <utility>

#include "host/host_tables.h"
#include "interop/binding.h"
#include "interop/converters.h"
#include "interop/names.h"
#include "interop/siblings.h"
#include "interop/wrapper.h"
#include "wrappers/enums/enums.h"

namespace vantrel {

namespace {

using EnumBindingTable = BindingTable<kEnumDelegateCount>;

// The wrapper class's methods, in slot order.
const char* const kEnumDelegateNames[kEnumDelegateCount] = {
    "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_AsUniEnum", "btp_CastAs", "btp_IsAssignable",
    "btp_GetType",
};

// Filled on the first call, in whatever thread; a failure is final.
template <int I>
const EnumBindingTable& enum_binding_table() {
    static const EnumBindingTable table = make_binding_table(kEnumCatalogue[I].bridge_class, kEnumDelegateNames);
    return table;
}

// -1 with TypeError (the table's failure text) when the enum's delegates are
// unusable; 0 otherwise.
template <int I>
int enum_ensure_ready() {
    static const TypeReadiness readiness = make_readiness(&enum_binding_table<I>(), {});
    return ensure_type_ready(readiness);
}

struct EnumBinding {
    const EnumBindingTable& (*table)();
    int (*ensure_ready)();
};

template <int... I>
constexpr std::array<EnumBinding, sizeof...(I)> make_bindings(std::integer_sequence<int, I...>) {
    return {{{&enum_binding_table<I>, &enum_ensure_ready<I>}...}};
}

constexpr std::array<EnumBinding, kEnumCount> kBindings = make_bindings(std::make_integer_sequence<int, kEnumCount>());

int ensure_ready(int index) { return kBindings[index].ensure_ready(); }

template <class Fn>
Fn delegate(int index, EnumDelegateSlot slot) {
    const EnumBindingTable& table = kBindings[index].table();
    return table.get<Fn>(slot);
}

PyObject* class_of(int index) { return enum_class(static_cast<EnumId>(index)); }

// A .NET value as a member: a Python int from it (signed, or from the unsigned
// byte), then the enum class called with it.
PyObject* box_value(int index, int32_t value) { return enum_box(static_cast<EnumId>(index), value); }
PyObject* box_value(int index, uint8_t value) { return enum_box_u8(static_cast<EnumId>(index), value); }

// A handle from .NET in a new instance of zantor.pymirth's Type or Enum, which
// then owns it; None for a null handle. A handle that cannot be placed is
// released.
PyObject* wrap_reflection(ClrHandle handle, PyObject* class_name) {
    PyObject* cls = import_type_from_module(g_names.zantor_pymirth, class_name);
    if (cls == nullptr) {
        if (handle != nullptr) exchange_host().free_instance(handle);
        return nullptr;
    }
    PyObject* result;
    if (handle == nullptr) {
        result = Py_None;
        Py_INCREF(result);
    } else {
        PyTypeObject* type = reinterpret_cast<PyTypeObject*>(cls);
        result = type->tp_new(type, nullptr, nullptr);
        if (result == nullptr) {
            exchange_host().free_instance(handle);
        } else {
            *reinterpret_cast<ClrHandle*>(reinterpret_cast<char*>(result) + sizeof(PyObject)) = handle;
        }
    }
    Py_DECREF(cls);
    return result;
}

// The handle a type method returned, after the call: with a .NET error
// pending (whatever the status) the handle is released and the call fails;
// otherwise it is placed as wrap_reflection does.
PyObject* reflection_result(ClrHandle handle, PyObject* class_name) {
    if (PyErr_Occurred()) {
        if (handle != nullptr) exchange_host().free_instance(handle);
        return nullptr;
    }
    return wrap_reflection(handle, class_name);
}

// A member's value as .NET takes it: signed 32-bit, or the low byte of an
// unsigned 32-bit read for the byte-wide enums. False with the error set.
bool read_member(PyObject* member, int32_t& out) {
    long value = PyLong_AsLong(member);
    if (value == -1 && PyErr_Occurred()) return false;
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

bool read_member(PyObject* member, uint8_t& out) {
    unsigned long value = PyLong_AsUnsignedLong(member);
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return false;
    if (value > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C unsigned long");
        return false;
    }
    out = static_cast<uint8_t>(value & 0xFF);
    return true;
}

// ---------------------------------------------------------------------------
// Cast methods
// ---------------------------------------------------------------------------

// The cast result for a status and, unless the status is 0, the member made
// from the out value.
template <class V>
PyObject* cast_result(int index, int32_t status, V value) {
    PyObject* member = nullptr;
    if (status != 0) {
        member = box_value(index, value);
        if (member == nullptr && PyErr_Occurred()) return nullptr;
    }
    PyObject* result = make_cast_result(status, member);
    Py_XDECREF(member);
    return result;
}

template <class V>
PyObject* cast_to(int index, PyObject* object) {
    if (ensure_ready(index)) return nullptr;
    HandleRef source{kHandleObject, nullptr};
    if (object != Py_None && !extract_handle(object, &source)) return make_cast_result(0, nullptr);
    V value = 0;
    int32_t status = delegate<enum_fn::CastTo<V>>(index, kEnumCastTo)(&source, &value);
    // A .NET error left pending wins over any status.
    if (PyErr_Occurred()) return nullptr;
    return cast_result(index, status, value);
}

template <class V>
PyObject* cast_as(int index, PyObject* object) {
    if (ensure_ready(index)) return nullptr;
    ClrHandle source = nullptr;
    if (!extract_plain_handle(object, &source)) return make_cast_result(0, nullptr);
    V value = 0;
    int32_t status = delegate<enum_fn::CastAs<V>>(index, kEnumCastAs)(source, &value);
    if (PyErr_Occurred()) return nullptr;
    return cast_result(index, status, value);
}

PyObject* is_assignable(int index, PyObject* object) {
    if (ensure_ready(index)) return nullptr;
    ClrHandle source = nullptr;
    if (!extract_plain_handle(object, &source)) Py_RETURN_FALSE;
    int32_t answer = delegate<enum_fn::IsAssignable>(index, kEnumIsAssignable)(source);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

template <class V>
PyObject* reinterpret_obj(int index, PyObject* object) {
    if (ensure_ready(index)) return nullptr;
    ClrHandle source = nullptr;
    if (!Object_from_python(object, &source)) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "_reinterpret_obj() expects a .Net Object argument, got a %.100s object",
                     Py_TYPE(object)->tp_name);
        return nullptr;
    }
    V value = 0;
    delegate<enum_fn::ReInterpretObj<V>>(index, kEnumReInterpretObj)(source, &value);
    if (PyErr_Occurred()) return nullptr;
    return box_value(index, value);
}

// ---------------------------------------------------------------------------
// Type methods
// ---------------------------------------------------------------------------

PyObject* type_of(int index) {
    if (ensure_ready(index)) return nullptr;
    ClrHandle type = nullptr;
    delegate<enum_fn::TypeOf>(index, kEnumTypeOf)(&type);
    return reflection_result(type, g_names.Type);
}

template <class V>
PyObject* get_type(int index, PyObject* member) {
    if (reinterpret_cast<PyObject*>(Py_TYPE(member)) != class_of(index)) {
        PyErr_SetString(PyExc_NotImplementedError, "get_type method should be implemented in subclasses");
        return nullptr;
    }
    if (ensure_ready(index)) return nullptr;
    V value = 0;
    if (!read_member(member, value)) return nullptr;
    ClrHandle type = nullptr;
    delegate<enum_fn::GetType<V>>(index, kEnumGetType)(value, &type);
    return reflection_result(type, g_names.Type);
}

template <class V>
PyObject* as_uni_enum(int index, PyObject* member) {
    if (ensure_ready(index)) return nullptr;
    V value = 0;
    if (!read_member(member, value)) return nullptr;
    ClrHandle boxed = nullptr;
    delegate<enum_fn::AsUniEnum<V>>(index, kEnumAsUniEnum)(value, &boxed);
    return reflection_result(boxed, g_names.Enum);
}

PyObject* qelbind_asserttp(int index, PyObject* cls) {
    PyObject* answer = cls == class_of(index) ? Py_Ellipsis : Py_False;
    Py_INCREF(answer);
    return answer;
}

// ---------------------------------------------------------------------------
// The method entries of each enum
// ---------------------------------------------------------------------------

// The width-dependent methods pick the enum's value type: one unsigned byte
// for the byte-wide enums, a signed 32-bit integer for the others.
PyObject* cast_to_any(int i, PyObject* o) {
    return kEnumCatalogue[i].byte_wide ? cast_to<uint8_t>(i, o) : cast_to<int32_t>(i, o);
}
PyObject* cast_as_any(int i, PyObject* o) {
    return kEnumCatalogue[i].byte_wide ? cast_as<uint8_t>(i, o) : cast_as<int32_t>(i, o);
}
PyObject* reinterpret_obj_any(int i, PyObject* o) {
    return kEnumCatalogue[i].byte_wide ? reinterpret_obj<uint8_t>(i, o) : reinterpret_obj<int32_t>(i, o);
}
PyObject* get_type_any(int i, PyObject* member) {
    return kEnumCatalogue[i].byte_wide ? get_type<uint8_t>(i, member) : get_type<int32_t>(i, member);
}
PyObject* as_uni_enum_any(int i, PyObject* member) {
    return kEnumCatalogue[i].byte_wide ? as_uni_enum<uint8_t>(i, member) : as_uni_enum<int32_t>(i, member);
}

// The entry points of one enum: the index is fixed, the class the descriptor
// passes in is not used (except by _qelbind_asserttp, which compares it).
template <int I>
struct EnumMethods {
    static PyObject* type_of_m(PyObject*, PyObject*) { return type_of(I); }
    static PyObject* cast_to_m(PyObject*, PyObject* o) { return cast_to_any(I, o); }
    static PyObject* reinterpret_obj_m(PyObject*, PyObject* o) { return reinterpret_obj_any(I, o); }
    static PyObject* as_uni_enum_m(PyObject* self, PyObject*) { return as_uni_enum_any(I, self); }
    static PyObject* cast_as_m(PyObject*, PyObject* o) { return cast_as_any(I, o); }
    static PyObject* is_assignable_m(PyObject*, PyObject* o) { return is_assignable(I, o); }
    static PyObject* get_type_m(PyObject* self, PyObject*) { return get_type_any(I, self); }
    static PyObject* asserttp_m(PyObject* cls, PyObject*) { return qelbind_asserttp(I, cls); }

    static PyMethodDef table[kEnumBridgeMethodCount];
};

template <int I>
PyMethodDef EnumMethods<I>::table[kEnumBridgeMethodCount] = {
    {"_type_of", &type_of_m, METH_NOARGS | METH_STATIC, nullptr},
    {"_cast_to", &cast_to_m, METH_O | METH_STATIC, nullptr},
    {"_cast_from", &cast_from_not_castable, METH_O, nullptr},
    {"_reinterpret_obj", &reinterpret_obj_m, METH_O | METH_STATIC, nullptr},
    {"_as_uni_enum", &as_uni_enum_m, METH_NOARGS, nullptr},
    {"_cast_as", &cast_as_m, METH_O | METH_STATIC, nullptr},
    {"_is_assignable", &is_assignable_m, METH_O | METH_STATIC, nullptr},
    {"get_type", &get_type_m, METH_NOARGS, nullptr},
    {"_qelbind_asserttp", &asserttp_m, METH_NOARGS | METH_CLASS, nullptr},
};

template <int... I>
constexpr std::array<PyMethodDef*, sizeof...(I)> make_method_tables(std::integer_sequence<int, I...>) {
    return {{EnumMethods<I>::table...}};
}

constexpr std::array<PyMethodDef*, kEnumCount> kMethodTables =
    make_method_tables(std::make_integer_sequence<int, kEnumCount>());

} // namespace

PyMethodDef* enum_bridge_methods(int index) { return kMethodTables[index]; }

} // namespace vantrel
