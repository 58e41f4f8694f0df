// Creation of the enum classes at start-up, their process-wide slots, and the
// boxing and unboxing of enum values.
#include "wrappers/enums/enums.h"

#include <climits>

#include "interop/names.h"
#include "interop/siblings.h"
#include "py_modules/projects/PyM_vantrel_1A881341/startup_errors.h"

namespace vantrel {

namespace {

// One reference each, to the class of the latest start-up; never cleared.
PyObject* g_enum_classes[kEnumCount] = {};

PyObject* class_slot(int index) { return g_enum_classes[index]; }

// The (name, value) pairs of the class, in definition order.
PyObject* member_pairs(const EnumInfo& info) {
    PyObject* pairs = PyTuple_New(info.member_count);
    if (pairs == nullptr) return nullptr;
    for (int i = 0; i < info.member_count; ++i) {
        const EnumMemberInfo& member = info.members[i];
        PyObject* value = info.byte_wide ? PyLong_FromUnsignedLong(member.value)
                                         : PyLong_FromLong(static_cast<int32_t>(member.value));
        PyObject* name = PyUnicode_FromString(member.name);
        PyObject* pair = (value != nullptr && name != nullptr) ? PyTuple_New(2) : nullptr;
        if (pair == nullptr) {
            Py_XDECREF(value);
            Py_XDECREF(name);
            Py_DECREF(pairs);
            return nullptr;
        }
        PyTuple_SET_ITEM(pair, 0, name);
        PyTuple_SET_ITEM(pair, 1, value);
        PyTuple_SET_ITEM(pairs, i, pair);
    }
    return pairs;
}

// Stores the nine bridge methods in the class's own dictionary, each made
// into a descriptor of the class. 0, or -1 with the error pending.
int install_bridge_methods(PyObject* cls, int index) {
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(cls);
    PyObject* dict = type->tp_dict;
    PyMethodDef* methods = enum_bridge_methods(index);
    for (int i = 0; i < kEnumBridgeMethodCount; ++i) {
        // The methods marked static or class are class-level: a class-method
        // descriptor hands them the class; the others get the member.
        const bool class_level = (methods[i].ml_flags & (METH_STATIC | METH_CLASS)) != 0;
        PyObject* descriptor = class_level ? PyDescr_NewClassMethod(type, &methods[i])
                                           : PyDescr_NewMethod(type, &methods[i]);
        if (descriptor == nullptr) return -1;
        if (PyDict_SetItemString(dict, methods[i].ml_name, descriptor) < 0) {
            raise_member_init_error(kMemberNotStored, type->tp_name, methods[i].ml_name);
            Py_DECREF(descriptor);
            return -1;
        }
        Py_DECREF(descriptor);
    }
    // The dictionary was written behind the type's back: drop cached lookups.
    PyType_Modified(type);
    return 0;
}

// A new class from the catalogue entry: the standard IntEnum or IntFlag
// called with the class name and the member pairs, then the bridge methods.
// New reference, or null with the error pending.
PyObject* create_enum_class(int index) {
    const EnumInfo& info = kEnumCatalogue[index];
    PyObject* pairs = member_pairs(info);
    if (pairs == nullptr) return nullptr;
#if PY_VERSION_HEX >= 0x03060000
    PyObject* kind = info.flag ? g_names.IntFlag : g_names.IntEnum;
#else
    // The 3.5 enum module has no IntFlag: the flag enums are IntEnum classes.
    PyObject* kind = g_names.IntEnum;
#endif
    PyObject* factory = import_type_from_module(g_names.enum_module, kind);
    if (factory == nullptr) {
        Py_DECREF(pairs);
        return nullptr;
    }
    PyObject* name = PyUnicode_FromString(info.name);
    if (name == nullptr) {
        Py_DECREF(pairs);
        Py_DECREF(factory);
        return nullptr;
    }
    PyObject* cls = PyObject_CallFunctionObjArgs(factory, name, pairs, nullptr);
    Py_DECREF(name);
    Py_DECREF(pairs);
    Py_DECREF(factory);
    if (cls == nullptr) return nullptr;
    if (!PyType_Check(cls)) {
        // Only a replaced enum module could answer this way.
        PyErr_Format(PyExc_TypeError, "enum.%U() did not return a class, but '%s'", kind, Py_TYPE(cls)->tp_name);
        Py_DECREF(cls);
        return nullptr;
    }
    if (install_bridge_methods(cls, index) < 0) {
        Py_DECREF(cls);
        return nullptr;
    }
    return cls;
}

PyObject* missing_class(int index) {
    PyErr_Format(PyExc_SystemError, "the enum class %s has not been created", kEnumCatalogue[index].full_name);
    return nullptr;
}

// A .NET value, already a Python int, as a member: the class called with it.
PyObject* box_int(int index, PyObject* number) {
    if (number == nullptr) return nullptr;
    PyObject* cls = class_slot(index);
    PyObject* member = cls != nullptr ? PyObject_CallFunctionObjArgs(cls, number, nullptr) : missing_class(index);
    Py_DECREF(number);
    return member;
}

} // namespace

PyObject* enum_class(EnumId id) { return class_slot(static_cast<int>(id)); }

int register_enum_class(PyObject* module, int index) {
    const EnumInfo& info = kEnumCatalogue[index];
    PyObject* cls = create_enum_class(index);
    // The slot takes the result whatever it is, and lets go of the class of an
    // earlier start-up.
    PyObject* earlier = g_enum_classes[index];
    g_enum_classes[index] = cls;
    Py_XDECREF(earlier);
    if (cls == nullptr) {
        raise_type_init_error(kEnumNotCreated, info.full_name);
        return -1;
    }
    // One reference for the slot (kept from the creator), one for the module.
    Py_INCREF(cls);
    if (PyModule_AddObject(module, info.name, cls) < 0) {
        raise_member_init_error(kTypeNotAdded, PyModule_GetDef(module)->m_name,
                                reinterpret_cast<PyTypeObject*>(cls)->tp_name);
        Py_DECREF(cls);
        return -1;
    }
    return 0;
}

PyObject* enum_box(EnumId id, int32_t value) { return box_int(static_cast<int>(id), PyLong_FromLong(value)); }

PyObject* enum_box_u8(EnumId id, uint8_t value) {
    return box_int(static_cast<int>(id), PyLong_FromUnsignedLong(value));
}

PyObject* enum_result(EnumId id, int32_t value) { return PyErr_Occurred() ? nullptr : enum_box(id, value); }

PyObject* enum_result_u8(EnumId id, uint8_t value) { return PyErr_Occurred() ? nullptr : enum_box_u8(id, value); }

PyObject* optional_enum_result(EnumId id, OptionalInt32 value) {
    if (PyErr_Occurred()) return nullptr;
    if (value.has_value == 0) Py_RETURN_NONE;
    return enum_box(id, value.value);
}

int enum_unbox(EnumId id, PyObject* object, void* out) {
    const int index = static_cast<int>(id);
    const EnumInfo& info = kEnumCatalogue[index];
    PyObject* cls = class_slot(index);
    if (cls == nullptr || !PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(cls))) {
        PyErr_Format(PyExc_TypeError, info.unbox_error, Py_TYPE(object)->tp_name);
        return 0;
    }
    if (info.byte_wide) {
        // Read as an unsigned 32-bit value; .NET gets its low byte.
        unsigned long value = PyLong_AsUnsignedLong(object);
        if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return 0;
        if (value > UINT32_MAX) {
            PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C unsigned long");
            return 0;
        }
        *static_cast<uint8_t*>(out) = static_cast<uint8_t>(value & 0xFF);
        return 1;
    }
    long value = PyLong_AsLong(object);
    if (value == -1 && PyErr_Occurred()) return 0;
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
        return 0;
    }
    *static_cast<int32_t*>(out) = static_cast<int32_t>(value);
    return 1;
}

int enum_unbox_optional(EnumId id, PyObject* object, OptionalEnumRef* record) {
    if (object == Py_None) return 1;
    if (!enum_unbox(id, object, record->target)) return 0;
    record->has_value = 1;
    return 1;
}

int CoordinateSystem_unbox_optional(PyObject* object, void* record) {
    return enum_unbox_optional(EnumId::CoordinateSystem, object, static_cast<OptionalEnumRef*>(record));
}

int Axis_unbox_optional(PyObject* object, void* record) {
    return enum_unbox_optional(EnumId::Axis, object, static_cast<OptionalEnumRef*>(record));
}

} // namespace vantrel
