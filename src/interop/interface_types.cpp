// The nine interface types Python may implement: their type creation per
// interpreter version, their slots, and their bound instances.
#include "interop/interface_types.h"

#include <cstddef>
#include <vector>

#if PY_VERSION_HEX >= 0x03090000 && PY_VERSION_HEX < 0x030C0000
#include <structmember.h>
#endif

// The wrappers the interfaces' own members take and return.
#include "classes.h"
#include "host/host_tables.h"
#include "interop/bridge_methods.h"
#include "interop/class_core.h"
#include "interop/errors.h"
#include "interop/names.h"
#include "interop/siblings.h"
#include "interop/stream_types.h"
#include "interop/types.h"
#include "interop/wrapper.h"
#include "py_modules/projects/PyM_vantrel_1A881341/startup_errors.h"
#include "wrappers/enums/enums.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Type slots, binding tables and readiness
// ---------------------------------------------------------------------------

#define VANTREL_SLOT_NAME(name) #name,
// For one interface this defines the type pointer, null until register_interface_type fills it,
// and three accessors. The binding table and the readiness record are function-local statics, so
// they are built on first use and kept. The readiness record points at the table, so both must
// live equally long. ensure_ready yields 0 on success, and callers stop on anything else.
#define VANTREL_DEFINE_INTERFACE(Name, module, bridge, LIST)                                      \
    PyTypeObject* Name##_type = nullptr;                                                                     \
    const BindingTable<Name##_slot::kCount>& Name##_binding_table() {                                        \
        static const char* const names[] = {LIST(VANTREL_SLOT_NAME)};                                        \
        static const BindingTable<Name##_slot::kCount> table = make_binding_table(bridge, names);            \
        return table;                                                                                        \
    }                                                                                                        \
    const TypeReadiness& Name##_readiness() {                                                                \
        static const TypeReadiness readiness = make_readiness(&Name##_binding_table(), {});                  \
        return readiness;                                                                                    \
    }                                                                                                        \
    int Name##_ensure_ready() { return ensure_type_ready(Name##_readiness()); }
VANTREL_INTERFACES(VANTREL_DEFINE_INTERFACE)
#undef VANTREL_DEFINE_INTERFACE
#undef VANTREL_SLOT_NAME

namespace {

#if PY_VERSION_HEX >= 0x030C0000
// The instance dictionary the interpreter manages (its functions lost their
// leading underscore in 3.13).
int visit_managed_dict(PyObject* self, visitproc visit, void* arg) {
#if PY_VERSION_HEX >= 0x030D0000
    return PyObject_VisitManagedDict(self, visit, arg);
#else
    return _PyObject_VisitManagedDict(self, visit, arg);
#endif
}

// Shared by deallocation and by the collector's clear. It empties what the instance holds,
// including the safe handle of a bound instance, but leaves the object itself allocated.
void clear_managed_dict(PyObject* self) {
#if PY_VERSION_HEX >= 0x030D0000
    PyObject_ClearManagedDict(self);
#else
    _PyObject_ClearManagedDict(self);
#endif
}
#endif

// Holds the addresses of the type pointers rather than their values, because the pointers are
// still null when this table is initialised and are replaced at every registration. Its entries
// follow the order of VANTREL_INTERFACES and are indexed by InterfaceId, so the two orders must
// agree.
PyTypeObject** const type_slots[kInterfaceCount] = {
#define VANTREL_TYPE_SLOT(Name, module, bridge, LIST) &Name##_type,
    VANTREL_INTERFACES(VANTREL_TYPE_SLOT)
#undef VANTREL_TYPE_SLOT
};

// Same order as type_slots. These are the attribute names under which the types are added to the
// module, without the module prefix that kFullName carries.
const char* const short_names[kInterfaceCount] = {
#define VANTREL_SHORT_NAME(Name, module, bridge, LIST) #Name,
    VANTREL_INTERFACES(VANTREL_SHORT_NAME)
#undef VANTREL_SHORT_NAME
};

// The interfaces' own methods and properties, placed before the bridge methods
// and after `__dict__` (null-terminated tables; null for none).
struct InterfaceMembers {
    // Ends at the entry whose ml_name is null; interface_methods copies the entries before it.
    PyMethodDef* methods;
    // Ends at the entry whose name is null; interface_getset copies the entries before it.
    PyGetSetDef* getset;
};

// The member functions and `own_members[kInterfaceCount]`, generated from the
// catalogue (catalogue/interfaces.cat).
#include "interface_members.inc"

// What the per-type templates need of one interface.
template <InterfaceId I>
struct Interface;

// Gives the templates below a compile-time view of one interface. type() reads the pointer on each
// call instead of storing it, so a type registered again is picked up. delegate<Fn>(slot) casts
// nothing by itself: the caller must name the signature that belongs to the slot.
#define VANTREL_INTERFACE_TRAITS(Name, module, bridge, LIST)                                      \
    template <>                                                                                              \
    struct Interface<InterfaceId::Name> {                                                                    \
        static constexpr int kIndex = static_cast<int>(InterfaceId::Name);                                   \
        static constexpr const char* kFullName = module "." #Name;                                           \
        static PyTypeObject* type() { return Name##_type; }                                                  \
        static int ensure_ready() { return Name##_ensure_ready(); }                                          \
        template <typename Fn>                                                                               \
        static Fn delegate(size_t slot) {                                                                    \
            return Name##_binding_table().template get<Fn>(slot);                                            \
        }                                                                                                    \
        static constexpr size_t kTypeOf = Name##_slot::btp_TypeOf;                                           \
        static constexpr size_t kCastTo = Name##_slot::btp_CastTo;                                           \
        static constexpr size_t kCastAs = Name##_slot::btp_CastAs;                                           \
        static constexpr size_t kIsAssignable = Name##_slot::btp_IsAssignable;                               \
        static constexpr size_t kGetType = Name##_slot::btp_GetType;                                         \
        static constexpr size_t kGetTpExtraBind = Name##_slot::btp_GetTpExtraBind;                           \
    };
VANTREL_INTERFACES(VANTREL_INTERFACE_TRAITS)
#undef VANTREL_INTERFACE_TRAITS

const char kUnboundSlot[] = "the method cannot be invoked on an object that is not bound to the clr object";
// Unlike kUnboundSlot, which repr, hash and comparison use, this text and the next are chosen by
// raise_unbound_member for ordinary methods and for properties.
const char kUnboundMethod[] = "the method cannot be invoked on an object that is not bound to clr object";
const char kUnboundProperty[] = "the property cannot be get/set on an object that is not bound to clr object";

} // namespace

// The reference is borrowed from the slot. The result is null before registration and after a
// failed one, so a caller that can run that early has to check it, as is_interface_instance does.
PyTypeObject* interface_type(InterfaceId id) { return *type_slots[static_cast<int>(id)]; }

// ---------------------------------------------------------------------------
// Bound instances
// ---------------------------------------------------------------------------

int bound_handle(PyObject* self, ClrHandle* out) {
    // The attribute comes as a new reference and is dropped again below. The handle written to out
    // is therefore borrowed: it stays usable only while the instance still holds its safe handle.
    PyObject* attribute = handle_attribute(self);
    if (attribute == nullptr) return 0;
    // An attribute of some other kind counts as unbound, and so does a safe handle whose value is
    // null. In both cases out is left untouched.
    ClrHandle handle = is_safe_handle(attribute) ? safe_handle_value(attribute) : nullptr;
    Py_DECREF(attribute);
    if (handle == nullptr) return 0;
    *out = handle;
    return 1;
}

// Returns null so that a member can return the call's result directly. The abstract text is used
// only for a subclass instance, where it means the subclass did not implement the member; the
// interface type itself, or a null text, gets the general message.
PyObject* raise_unbound_member(PyObject* self, PyTypeObject* type, bool property, const char* abstract_text) {
    if (Py_TYPE(self) == type || abstract_text == nullptr) {
        PyErr_SetString(PyExc_NotImplementedError, property ? kUnboundProperty : kUnboundMethod);
    } else {
        PyErr_SetString(PyExc_NotImplementedError, abstract_text);
    }
    return nullptr;
}

// Takes over the handle: on every path it ends up owned by a safe handle or is released here, so
// the caller must not free it afterwards. A null handle becomes None and needs no release.
PyObject* box_bound_object(ClrHandle handle, PyTypeObject* type) {
    if (handle == nullptr) Py_RETURN_NONE;
    PyObject* safe_handle = make_safe_handle(handle);
    if (safe_handle == nullptr) {
        // Nothing owns the handle yet: release it, keeping the error.
        PyObject *error_type, *error, *traceback;
        PyErr_Fetch(&error_type, &error, &traceback);
        exchange_host().free_instance(handle);
        PyErr_Restore(error_type, error, traceback);
        return nullptr;
    }
    // tp_new with no arguments: the readiness check of the type applies and
    // tp_init, which refuses the type itself, is not run.
    PyObject* no_arguments = PyTuple_New(0);
    // With no tuple there is no call, and the null instance carries the memory error through the
    // steps below to the return.
    PyObject* instance = no_arguments != nullptr ? type->tp_new(type, no_arguments, nullptr) : nullptr;
    Py_XDECREF(no_arguments);
    // This attribute is what makes the instance bound. If it can't be set, the half-made instance
    // is dropped and null is returned with the error still pending.
    if (instance != nullptr && PyObject_SetAttr(instance, g_names.qelbind_handle, safe_handle) < 0) {
        Py_CLEAR(instance);
    }
    // The instance's dictionary now owns the safe handle; on failure this
    // releases it and with it the .NET handle.
    Py_DECREF(safe_handle);
    return instance;
}

// ---------------------------------------------------------------------------
// Shared slots
// ---------------------------------------------------------------------------

void bound_object_dealloc(PyObject* self, PyTypeObject* type) {
    // Read before the memory is freed, since the type is still needed for the last step and can't
    // be read from the object by then.
    PyTypeObject* own = Py_TYPE(self);
    // Must come before any teardown: clearing the dictionary can run other code, and a collection
    // started there must not traverse a half-destroyed object. Untracking an object that is
    // already untracked is harmless.
    PyObject_GC_UnTrack(self);
#if PY_VERSION_HEX >= 0x030C0000
    clear_managed_dict(self);
    PyObject_ClearWeakRefs(self);
#else
    auto* instance = reinterpret_cast<InterfaceObject*>(self);
    Py_CLEAR(instance->dict);
    // The list pointer stays null until the first weak reference is made, so most teardown can
    // skip the call.
    if (instance->weaklist != nullptr) PyObject_ClearWeakRefs(self);
#endif
    own->tp_free(self);
    // An instance of a heap type holds a reference to its type. Before 3.8 the
    // subclass deallocation of the interpreter releases it for subclasses.
#if PY_VERSION_HEX >= 0x03080000
    (void)type;
    // From 3.8 on, the interpreter's subclass deallocation leaves this release to a base that is
    // itself a heap type, so it is done for subclasses as well. It comes last because it may
    // destroy the type.
    Py_DECREF(own);
#else
    // For a Python subclass Impl of the interface, own is Impl and differs from type, so nothing
    // is released here; for a bound instance the two are equal and the reference is dropped.
    if (own == type) Py_DECREF(own);
#endif
}

int interface_traverse(PyObject* self, visitproc visit, void* arg) {
#if PY_VERSION_HEX >= 0x03090000
    // Since 3.9 instances of heap types must report their type, or the collector can't account for
    // that reference and cycles through the type are never freed. interface_clear does not drop
    // it; deallocation does.
    Py_VISIT(Py_TYPE(self));
#endif
#if PY_VERSION_HEX >= 0x030C0000
    return visit_managed_dict(self, visit, arg);
#else
    Py_VISIT(reinterpret_cast<InterfaceObject*>(self)->dict);
    return 0;
#endif
}

// Breaks reference cycles by emptying the dictionary. The object can outlive this call, and a
// bound instance has then lost its safe handle, so its members report it as unbound.
int interface_clear(PyObject* self) {
#if PY_VERSION_HEX >= 0x030C0000
    clear_managed_dict(self);
#else
    Py_CLEAR(reinterpret_cast<InterfaceObject*>(self)->dict);
#endif
    return 0;
}

PyObject* bound_object_repr(PyObject* self) {
    PyObject *kept_type, *kept_value, *kept_traceback;
    // repr can be asked for while another error is being reported. That error is set aside first,
    // because the checks below would otherwise take it for a failure of this call.
    PyErr_Fetch(&kept_type, &kept_value, &kept_traceback);

    PyObject* result = nullptr;
    ClrHandle handle = nullptr;
    // An instance of the interface type without a handle can exist: calling the type's __new__
    // directly never reaches tp_init, which would have refused it.
    if (!bound_handle(self, &handle)) {
        PyErr_SetString(PyExc_NotImplementedError, kUnboundSlot);
    } else {
        PyObject* text = nullptr;
        const int32_t status = object_host().to_string_of_obj(handle, &text);
        // Status 1 delivers the text. Any other status with no error pending falls back to the
        // generic "<name object at address>" form, and with an error pending the result stays
        // null.
        if (status == 1) {
            result = text;
        } else if (!PyErr_Occurred()) {
            result = PyUnicode_FromFormat("<%s object at %p>", Py_TYPE(self)->tp_name, static_cast<void*>(self));
        }
    }

    // The earlier error wins. A new one can't be raised beside it, so it is written out as
    // unraisable before the kept one is restored. With no earlier error, a failure here simply
    // stays pending for the caller.
    if (kept_type != nullptr) {
        if (PyErr_Occurred()) PyErr_WriteUnraisable(g_names.FormatCallbackException);
        PyErr_Restore(kept_type, kept_value, kept_traceback);
    }
    return result;
}

Py_hash_t bound_object_hash(PyObject* self) {
    ClrHandle handle = nullptr;
    if (!bound_handle(self, &handle)) {
        PyErr_SetString(PyExc_NotImplementedError, kUnboundSlot);
        return -1;
    }
    // The 32-bit value is widened with its sign, so errors can't be told from values by the number
    // alone; the pending error is checked first.
    const int32_t hash = object_host().get_hash_of_obj(handle);
    if (PyErr_Occurred()) return -1;
    // -1 is reserved by the interpreter for failure, so a genuine hash of -1 is reported as -2, as
    // the built-in types do.
    if (hash == -1) return -2;
    return static_cast<Py_hash_t>(hash);
}

PyObject* bound_object_richcompare(PyObject* self, PyObject* other, int op) {
    ClrHandle handle = nullptr;
    if (!bound_handle(self, &handle)) {
        PyErr_SetString(PyExc_NotImplementedError, kUnboundSlot);
        return nullptr;
    }
    // The handle is checked before the operator, so an unbound instance raises even for "<". For a
    // bound one, ordering is left to the other operand and then to the interpreter's usual
    // TypeError.
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    // Identity is decided here without asking .NET: the same Python object is always equal to
    // itself.
    if (other == self) return PyBool_FromLong(op == Py_EQ);
    HandleRef reference{kHandleObject, nullptr};
    // None is passed on as a null reference for .NET to judge. Any other object without a handle
    // is not a .NET object, so the interpreter may try its reflected comparison.
    if (other != Py_None && !extract_handle(other, &reference)) Py_RETURN_NOTIMPLEMENTED;
    const uint8_t equal = object_host().is_equals_of_obj(handle, &reference);
    if (PyErr_Occurred()) return nullptr;
    // An answer of 1 gives True for == and False for !=; an answer of 0 gives the reverse.
    return PyBool_FromLong(op == Py_EQ ? equal == 1 : equal == 0);
}

// Builds super(T, object) so that a lookup on the result skips the wrapper's own slots and finds
// the next Python implementation, such as one from a mixin. Without this, the forwarding functions
// below would call back into the slot they came from. Returns a new reference, or null with an
// error set.
PyObject* super_after_wrapper(PyTypeObject* type, PyObject* object) {
    // builtins.super, fetched anew on every call.
    PyObject* builtins = PyImport_Import(g_names.builtins);
    if (builtins == nullptr) {
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import the specified module %U. The module not found or errors occurred "
                            "while initializing it.",
                            g_names.builtins);
        return nullptr;
    }
    PyObject* super = PyObject_GetAttr(builtins, g_names.super);
    Py_DECREF(builtins);
    if (super == nullptr) {
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import the specified function %U from the module %U. The function not found.",
                            g_names.super, g_names.builtins);
        return nullptr;
    }
    // The name is looked up at run time and may have been rebound, so what it holds is checked
    // before it is called.
    if (!PyCallable_Check(super)) {
        PyErr_Format(PyExc_TypeError, "Attribute must be a callable object, not '%.200s'", Py_TYPE(super)->tp_name);
        Py_DECREF(super);
        return nullptr;
    }

    // Find the type in the object's method resolution order (not at its ends),
    // then walk on through both orders while they agree: the lookup continues
    // after the last class the two share.
    PyObject* object_mro = Py_TYPE(object)->tp_mro;
    // Both orders are borrowed from their types and stay valid through the object and type
    // references the caller holds.
    PyObject* type_mro = type->tp_mro;
    const Py_ssize_t object_count = PyTuple_GET_SIZE(object_mro);
    const Py_ssize_t type_count = PyTuple_GET_SIZE(type_mro);
    // type_mro[0] is the type itself, so k starts behind it and type_mro[k - 1] is the type unless
    // the walk below advances. That is also the choice when the loop finds no match.
    Py_ssize_t k = 1;
    for (Py_ssize_t i = 1; i <= object_count - 2; ++i) {
        if (PyTuple_GET_ITEM(object_mro, i) != reinterpret_cast<PyObject*>(type)) continue;
        // Take object order (Impl, A, B, Mixin, object) and type order (A, B, object). A is found
        // at i = 1; B matches at j = 2, k = 1, giving j = 3, k = 2, where the bound k < 2 stops
        // the walk. type_mro[1] is B, so the lookup continues at Mixin. The shared final object is
        // never counted, as nothing follows it.
        Py_ssize_t j = i + 1;
        while (j < object_count - 1 && k < type_count - 1 &&
               PyTuple_GET_ITEM(object_mro, j) == PyTuple_GET_ITEM(type_mro, k)) {
            ++j;
            ++k;
        }
        break;
    }
    PyObject* proxy = PyObject_CallFunctionObjArgs(super, PyTuple_GET_ITEM(type_mro, k - 1), object, nullptr);
    Py_DECREF(super);
    return proxy;
}

// Passes the constructor arguments on unchanged to the next __init__ in the order. If no mixin
// takes them the call reaches object.__init__, which refuses surplus arguments.
int forward_init_to_python(PyTypeObject* type, PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* proxy = super_after_wrapper(type, self);
    if (proxy == nullptr) return -1;
    PyObject* init = PyObject_GetAttr(proxy, g_names.dunder_init);
    Py_DECREF(proxy);
    if (init == nullptr) return -1;
    PyObject* result = PyObject_Call(init, args, kwargs);
    Py_DECREF(init);
    if (result == nullptr) return -1;
    // The returned value is discarded; only failure matters here.
    Py_DECREF(result);
    return 0;
}

Py_hash_t forward_hash_to_python(PyTypeObject* type, PyObject* self) {
    PyObject* proxy = super_after_wrapper(type, self);
    if (proxy == nullptr) return -1;
    PyObject* method = PyObject_GetAttr(proxy, g_names.dunder_hash);
    Py_DECREF(proxy);
    if (method == nullptr) return -1;
    // A class sets __hash__ to None to make its instances unhashable. Calling None would give a
    // misleading message, so the interpreter's own "unhashable type" error is raised instead.
    if (method == Py_None) {
        Py_DECREF(method);
        return PyObject_HashNotImplemented(self);
    }
    PyObject* result = PyObject_CallObject(method, nullptr);
    Py_DECREF(method);
    if (result == nullptr) return -1;
    Py_ssize_t hash = PyLong_AsSsize_t(result);
    // -1 may be a real value or a failure, so the pending error decides. Only overflow is
    // recovered from; a result that is not an int keeps its TypeError and leaves hash at -1.
    if (hash == -1 && PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_OverflowError)) {
        // An int beyond the hash range is reduced as the interpreter reduces
        // the result of a class's own __hash__: to the hash of that int.
        PyErr_Clear();
        // With 64-bit hashes, for example, 2**64 does not fit and becomes 8, which is what
        // hash(2**64) gives.
        hash = PyLong_Type.tp_hash(result);
    }
    Py_DECREF(result);
    // A pending error gives -1, while a method that really returned -1 gives -2.
    if (hash == -1) return PyErr_Occurred() ? -1 : -2;
    return static_cast<Py_hash_t>(hash);
}

PyObject* forward_richcompare_to_python(PyTypeObject* type, PyObject* self, PyObject* other, int op) {
    PyObject* proxy = super_after_wrapper(type, self);
    if (proxy == nullptr) return nullptr;
    // Indexed directly by op, so the order must follow Py_LT = 0, Py_LE = 1, Py_EQ = 2, Py_NE = 3,
    // Py_GT = 4 and Py_GE = 5.
    PyObject* const names[] = {g_names.dunder_lt, g_names.dunder_le, g_names.dunder_eq,
                               g_names.dunder_ne, g_names.dunder_gt, g_names.dunder_ge};
    PyObject* result;
    if (op < Py_LT || op > Py_GE) {
        result = Py_NotImplemented;
        Py_INCREF(result);
    } else {
        // A NotImplemented answer from the method is passed back as it is, which lets the
        // interpreter try the other operand.
        result = PyObject_CallMethodObjArgs(proxy, names[op], other, nullptr);
    }
    Py_DECREF(proxy);
    return result;
}

namespace {

// ---------------------------------------------------------------------------
// Per-type slots
// ---------------------------------------------------------------------------

template <class T>
PyObject* interface_new(PyTypeObject* type, PyObject*, PyObject*) {
    // Only the interface itself needs its .NET class: subclasses are Python
    // implementations.
    if (type == T::type() && T::ensure_ready() != 0) return nullptr;
    // The arguments are ignored here and judged by tp_init. The allocation is zero-filled, so the
    // dictionary and weak-list fields start out null.
    return type->tp_alloc(type, 0);
}

// Calling the interface type from Python gets past interface_new and is refused here.
// box_bound_object makes its instances through tp_new alone and so avoids this refusal.
template <class T>
int interface_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyTypeObject* own = T::type();
    if (Py_TYPE(self) == own) {
        PyErr_Format(PyExc_TypeError, "Can't directly instantiate the '%.100s' abstract class. '%.100s' must be subclassed.",
                     own->tp_name, own->tp_name);
        return -1;
    }
    return forward_init_to_python(own, self, args, kwargs);
}

template <class T>
void interface_dealloc(PyObject* self) {
    bound_object_dealloc(self, T::type());
}

// An instance whose type is exactly the interface stands for a .NET object and is answered by
// .NET. A subclass is a Python implementation, so the call moves on to the next class in its
// order. The hash and comparison slots below split the same way.
template <class T>
PyObject* interface_repr(PyObject* self) {
    PyTypeObject* own = T::type();
    if (Py_TYPE(self) == own) return bound_object_repr(self);
    PyObject* proxy = super_after_wrapper(own, self);
    if (proxy == nullptr) return nullptr;
    PyObject* text = PyObject_CallMethodObjArgs(proxy, g_names.dunder_repr, nullptr);
    Py_DECREF(proxy);
    return text;
}

template <class T>
Py_hash_t interface_hash(PyObject* self) {
    PyTypeObject* own = T::type();
    if (Py_TYPE(self) == own) return bound_object_hash(self);
    return forward_hash_to_python(own, self);
}

template <class T>
PyObject* interface_richcompare(PyObject* self, PyObject* other, int op) {
    PyTypeObject* own = T::type();
    if (Py_TYPE(self) == own) return bound_object_richcompare(self, other, op);
    return forward_richcompare_to_python(own, self, other, op);
}

template <class T>
int interface_set_dict(PyObject* self, PyObject* value, void* closure) {
    // The dictionary of a bound instance holds its safe handle; replacing it would unbind the
    // object and could release the .NET handle. Subclass instances may swap theirs freely.
    if (Py_TYPE(self) == T::type()) {
        PyErr_SetString(PyExc_AttributeError, "the __dict__ attribute is read-only");
        return -1;
    }
#if PY_VERSION_HEX >= 0x030D0000
    // The generic setter only swaps the dictionary pointer: the attributes the
    // instance keeps inline would still answer reads and take writes. The
    // managed assignment moves them into the old dictionary first. Deletion
    // and what is no dictionary are refused by the generic setter.
    if (value != nullptr && PyDict_Check(value)) return _PyObject_SetManagedDict(self, value);
#endif
    return PyObject_GenericSetDict(self, value, closure);
}

// ---------------------------------------------------------------------------
// Bridge methods
// ---------------------------------------------------------------------------

// The answer of btp_CastTo / btp_CastAs: failure with .NET's error, the
// not-castable result, or the status with the handle bound as a new instance
// of the interface (None for a null handle).
PyObject* interface_cast_result(PyTypeObject* type, int32_t status, ClrHandle result) {
    // The error is checked before the status, since a status returned beside a pending error means
    // nothing. The handle has no owner yet, so the two early exits must release it; after them
    // box_bound_object takes it over.
    if (PyErr_Occurred()) {
        if (result != nullptr) exchange_host().free_instance(result);
        return nullptr;
    }
    if (status == 0) {
        if (result != nullptr) exchange_host().free_instance(result);
        return make_cast_result(0, nullptr);
    }
    // A successful cast of a null reference yields a null handle, which becomes None here and is
    // returned together with the nonzero status.
    PyObject* value = box_bound_object(result, type);
    if (value == nullptr) {
        if (PyErr_Occurred()) return nullptr;
        return make_cast_result(status, nullptr);
    }
    PyObject* cast = make_cast_result(status, value);
    Py_DECREF(value);
    return cast;
}

// The methods that fetch a delegate with a cast, type or assignability question first require
// ensure_ready to return 0, so a type whose .NET side failed to load reports that error instead of
// calling through its table.
template <class T>
struct InterfaceBridge {
    static PyObject* type_of(PyObject*, PyObject*) {
        if (T::ensure_ready() != 0) return nullptr;
        return bridge_type_of(T::template delegate<interop_fn::TypeOf>(T::kTypeOf));
    }

    // None is a null reference, which .NET is asked to cast like any other.
    static PyObject* cast_to(PyObject*, PyObject* object) {
        if (T::ensure_ready() != 0) return nullptr;
        HandleRef reference{kHandleObject, nullptr};
        // An object without a handle is not an error: the caller gets the ordinary not-castable
        // result and .NET is never asked.
        if (object != Py_None && !extract_handle(object, &reference)) return make_cast_result(0, nullptr);
        // Starts as null so that interface_cast_result can tell whether .NET handed back something
        // to release.
        ClrHandle result = nullptr;
        const int32_t status = T::template delegate<interop_fn::CastTo>(T::kCastTo)(&reference, &result);
        return interface_cast_result(T::type(), status, result);
    }

    // Every argument, None included, must carry a handle.
    static PyObject* cast_as(PyObject*, PyObject* object) {
        if (T::ensure_ready() != 0) return nullptr;
        HandleRef reference{kHandleObject, nullptr};
        if (!extract_handle(object, &reference)) return make_cast_result(0, nullptr);
        ClrHandle result = nullptr;
        const int32_t status = T::template delegate<interop_fn::CastAs>(T::kCastAs)(&reference, &result);
        return interface_cast_result(T::type(), status, result);
    }

    // Needs no readiness check, because the answer does not involve the binding table.
    static PyObject* reinterpret_obj(PyObject*, PyObject* object) {
        return bridge_reinterpret_refused(T::type(), object);
    }

    static PyObject* is_assignable(PyObject*, PyObject* object) {
        if (T::ensure_ready() != 0) return nullptr;
        return is_assignable_with(T::template delegate<int32_t (*)(const HandleRef*)>(T::kIsAssignable), object);
    }

    // Asks .NET for the type of the object behind the handle. No readiness check is made here: an
    // instance of exactly this type comes from interface_new, which already required it.
    static PyObject* get_type(PyObject* self, PyObject*) {
        PyTypeObject* own = T::type();
        if (Py_TYPE(self) != own) {
            PyErr_SetString(PyExc_NotImplementedError, "get_type method should be implemented in subclasses");
            return nullptr;
        }
        ClrHandle handle = nullptr;
        // The null text selects the general message; subclass instances have been turned away
        // above.
        if (!bound_handle(self, &handle)) return raise_unbound_member(self, own, false, nullptr);
        ClrHandle type_handle = nullptr;
        // A .NET error left pending wins over any status; a handle that came
        // with it is released.
        T::template delegate<object_host_fn::GetType>(T::kGetType)(handle, &type_handle);
        if (PyErr_Occurred()) {
            if (type_handle != nullptr) exchange_host().free_instance(type_handle);
            return nullptr;
        }
        return box_type_handle(type_handle);
    }

    // Registered as a class method, so cls is the class it was called on: True for the interface
    // itself, False when a subclass inherits it.
    static PyObject* asserttp(PyObject* cls, PyObject*) {
        return PyBool_FromLong(cls == reinterpret_cast<PyObject*>(T::type()));
    }

    static PyObject* get_tp_extra_bind(PyObject*, PyObject*) {
        if (T::ensure_ready() != 0) return nullptr;
        return extra_pointer_with(T::template delegate<void* (*)()>(T::kGetTpExtraBind));
    }
};

// ---------------------------------------------------------------------------
// The PyType_Spec of each interface type
// ---------------------------------------------------------------------------

template <class T>
std::vector<PyMethodDef> interface_methods() {
    std::vector<PyMethodDef> methods;
    // A null table means the interface has no methods of its own. The copying stops before the
    // terminator, since a terminator in the middle would hide the bridge methods behind it.
    if (PyMethodDef* own = own_members[T::kIndex].methods) {
        for (; own->ml_name != nullptr; ++own) methods.push_back(*own);
    }
    using B = InterfaceBridge<T>;
    const PyMethodDef bridge[] = {
        VANTREL_METHOD("_type_of", B::type_of, METH_NOARGS | METH_STATIC),
        VANTREL_METHOD("_cast_to", B::cast_to, METH_O | METH_STATIC),
        VANTREL_METHOD("_cast_from", cast_from_not_castable, METH_O),
        VANTREL_METHOD("_reinterpret_obj", B::reinterpret_obj, METH_O | METH_STATIC),
        VANTREL_METHOD("_cast_as", B::cast_as, METH_O | METH_STATIC),
        VANTREL_METHOD("_is_assignable", B::is_assignable, METH_O | METH_STATIC),
        VANTREL_METHOD("get_type", B::get_type, METH_NOARGS),
        VANTREL_METHOD("_qelbind_asserttp", B::asserttp, METH_NOARGS | METH_CLASS),
        VANTREL_METHOD("_qelbind_gettpextrabind", B::get_tp_extra_bind, METH_NOARGS | METH_STATIC),
        {nullptr, nullptr, 0, nullptr},
    };
    // The null entry that ends the array is copied too, and it terminates the whole table.
    methods.insert(methods.end(), std::begin(bridge), std::end(bridge));
    return methods;
}

template <class T>
std::vector<PyGetSetDef> interface_getset() {
    std::vector<PyGetSetDef> getset;
    getset.push_back({slot_name("__dict__"), PyObject_GenericGetDict, interface_set_dict<T>, nullptr, nullptr});
    if (PyGetSetDef* own = own_members[T::kIndex].getset) {
        for (; own->name != nullptr; ++own) getset.push_back(*own);
    }
    // Added last because the entries copied above come without their terminator.
    getset.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    return getset;
}

#if PY_VERSION_HEX >= 0x030C0000
// The interpreter keeps the dictionary and the weak references.
constexpr unsigned int kInterfaceFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC |
                                         Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_MANAGED_DICT |
                                         Py_TPFLAGS_MANAGED_WEAKREF;
#elif PY_VERSION_HEX >= 0x030A0000
// Immutable types refuse attribute assignment on the type itself; Python subclasses stay open to
// it. Collector support is needed because an instance dictionary can take part in reference
// cycles.
constexpr unsigned int kInterfaceFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE;
#else
// The immutable flag does not exist before 3.10, so these versions go without it.
constexpr unsigned int kInterfaceFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VERSION_TAG;
#endif

#if PY_VERSION_HEX >= 0x03090000 && PY_VERSION_HEX < 0x030C0000
// The dictionary and weak-list positions, declared as members of the PyType_Spec.
constexpr int kSizeMember = T_PYSSIZET;
constexpr int kReadOnly = READONLY;
// PyType_FromModuleAndSpec recognises these two names and copies their values into the type's
// offsets. It expects them as read-only Py_ssize_t members.
PyMemberDef interface_members[] = {
    {slot_name("__dictoffset__"), kSizeMember, offsetof(InterfaceObject, dict), kReadOnly, nullptr},
    {slot_name("__weaklistoffset__"), kSizeMember, offsetof(InterfaceObject, weaklist), kReadOnly, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};
#endif

// PyType_Slot stores every value as void*, so function pointers need this cast.
template <typename F>
void* slot_function(F function) {
    return reinterpret_cast<void*>(function);
}

// The PyType_Spec of one interface type, built on first use and kept for
// the process (the types made from it keep pointing into its tables).
template <class T>
PyType_Spec* interface_spec() {
    // The two vectors must be complete before slots is initialised, because slots keeps the
    // addresses from data(). Adding an entry later could move the storage and leave the types with
    // dangling tables.
    static std::vector<PyMethodDef> methods = interface_methods<T>();
    static std::vector<PyGetSetDef> getset = interface_getset<T>();
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, slot_function(&interface_dealloc<T>)},
        {Py_tp_repr, slot_function(&interface_repr<T>)},
        {Py_tp_hash, slot_function(&interface_hash<T>)},
        {Py_tp_traverse, slot_function(&interface_traverse)},
        {Py_tp_clear, slot_function(&interface_clear)},
        {Py_tp_richcompare, slot_function(&interface_richcompare<T>)},
        {Py_tp_methods, methods.data()},
        {Py_tp_getset, getset.data()},
        {Py_tp_init, slot_function(&interface_init<T>)},
        {Py_tp_new, slot_function(&interface_new<T>)},
#if PY_VERSION_HEX >= 0x03090000 && PY_VERSION_HEX < 0x030C0000
        {Py_tp_members, interface_members},
#endif
        {0, nullptr},
    };
    // The part of the full name before the last dot becomes the type's __module__. The item size
    // is 0 because instances have a fixed size.
    static PyType_Spec spec = {T::kFullName, static_cast<int>(sizeof(InterfaceObject)), 0, kInterfaceFlags, slots};
    return &spec;
}

// Turns a run-time index into the matching template instance. An index outside the catalogue gives
// null.
PyType_Spec* spec_of(int index) {
    switch (static_cast<InterfaceId>(index)) {
#define VANTREL_SPEC_CASE(Name, module, bridge, LIST) \
    case InterfaceId::Name:                                      \
        return interface_spec<Interface<InterfaceId::Name>>();
        VANTREL_INTERFACES(VANTREL_SPEC_CASE)
#undef VANTREL_SPEC_CASE
    }
    return nullptr;
}

PyObject* make_interface_type(PyObject* module, PyType_Spec* spec) {
#if PY_VERSION_HEX >= 0x03090000
    // Ties the type to its module. The null bases argument leaves object as the base.
    return PyType_FromModuleAndSpec(module, spec, nullptr);
#else
    (void)module;
    PyObject* made = PyType_FromSpecWithBases(spec, nullptr);
    if (made != nullptr) {
        auto* type = reinterpret_cast<PyTypeObject*>(made);
        // These versions don't read the offsets from the spec, so they are set by hand, before any
        // instance or subclass exists that would rely on them.
        type->tp_dictoffset = offsetof(InterfaceObject, dict);
        type->tp_weaklistoffset = offsetof(InterfaceObject, weaklist);
    }
    return made;
#endif
}

} // namespace

// Creates one type, publishes it in its slot and adds it to the module; returns 0, or -1 with an
// error raised. The index must lie in the range of kInterfaceCount, as it addresses both the slot
// and the name tables.
int register_interface_type(PyObject* module, int index) {
    PyType_Spec* spec = spec_of(index);
    PyObject* made = make_interface_type(module, spec);
    // The slot takes the result whatever it is, and lets go of the type of an
    // earlier start-up.
    PyTypeObject*& slot = *type_slots[index];
    // The old type is released only after the slot has its new value, because that release can run
    // code that reads the slot.
    PyTypeObject* earlier = slot;
    slot = reinterpret_cast<PyTypeObject*>(made);
    Py_XDECREF(earlier);
    if (made == nullptr) {
        raise_type_init_error(kTypeNotReady, spec->name);
        return -1;
    }
    // One reference for the slot (kept from the creation), one for the module.
    Py_INCREF(made);
    // PyModule_AddObject takes over the reference only when it succeeds, so on failure it is
    // dropped here. The slot keeps its own reference either way.
    if (PyModule_AddObject(module, short_names[index], made) < 0) {
        raise_member_init_error(kTypeNotAdded, PyModule_GetDef(module)->m_name, spec->name);
        Py_DECREF(made);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Interface-typed arguments and results
// ---------------------------------------------------------------------------

namespace {

using IsAssignableFn = int32_t (*)(const HandleRef*);

// What the argument converter needs of each interface, by InterfaceId.
struct InterfaceArgument {
    const char* short_name;
    int (*ensure_ready)();
    // A function rather than the delegate itself, so that the table is read at call time, after
    // ensure_ready has succeeded, and not during static initialisation.
    IsAssignableFn (*is_assignable)();
};

#define VANTREL_ARGUMENT_ENTRY(Name, module, bridge, LIST)                                   \
    {#Name, &Name##_ensure_ready, [] {                                                                  \
         return Name##_binding_table().get<IsAssignableFn>(Name##_slot::btp_IsAssignable);             \
     }},
const InterfaceArgument interface_arguments[kInterfaceCount] = {VANTREL_INTERFACES(VANTREL_ARGUMENT_ENTRY)};
#undef VANTREL_ARGUMENT_ENTRY

// Whether the object is an instance of the interface type; a failed check
// counts as no.
bool is_interface_instance(PyObject* object, PyTypeObject* type) {
    // Without a registered type nothing can be an instance of it, and PyObject_IsInstance must not
    // be given null.
    if (type == nullptr) return false;
    const int answer = PyObject_IsInstance(object, reinterpret_cast<PyObject*>(type));
    // The check can consult the object's __class__, which may raise. The error is dropped so that
    // the caller can go on to its other conversions.
    if (answer < 0) PyErr_Clear();
    return answer > 0;
}

} // namespace

// Fills ref and returns 1 when the object is acceptable. The reference owns nothing, so the Python
// object must be kept alive for as long as ref is in use.
int interface_from_python(InterfaceId id, PyObject* object, HandleRef* ref) {
    const InterfaceArgument& entry = interface_arguments[static_cast<int>(id)];
    if (object == Py_None) {
        ref->kind = kHandleObject;
        ref->pointer = nullptr;
        return 1;
    }
    if (is_interface_instance(object, interface_type(id))) {
        // A bound instance crosses as its .NET object, any other instance
        // (Python code implementing the interface) as itself.
        PyObject* attribute = handle_attribute(object);
        if (attribute != nullptr && is_safe_handle(attribute)) {
            ref->kind = kHandleObject;
            ref->pointer = safe_handle_value(attribute);
        } else {
            ref->kind = kHandlePyObject;
            ref->pointer = object;
        }
        // Dropping this reference leaves the pointer usable, since the instance itself still holds
        // the safe handle.
        Py_XDECREF(attribute);
        return 1;
    }
    // A wrapper of another class may still implement the interface, which only .NET can tell. A
    // separate variable is used so that ref is not written until the object has been accepted.
    HandleRef found{kHandleObject, nullptr};
    if (extract_handle(object, &found)) {
        // A .NET class that could not be made ready is reported with its own error, not as a wrong
        // argument type.
        if (entry.ensure_ready() != 0) return 0;
        const int32_t assignable = entry.is_assignable()(&found);
        // An answer of 1 with no error pending accepts the handle. An answer of 0, or any answer
        // with an error pending, goes on to the refusal below.
        if (!PyErr_Occurred() && assignable != 0) {
            *ref = found;
            return 1;
        }
        // A refusal, whatever .NET left pending, is reported as the type error.
        PyErr_Clear();
    }
    return refuse_class_argument(object, ref, entry.short_name);
}

// Turns what a .NET call returned into a Python object and takes over the handle. A pending error
// comes first, and a handle returned beside it is released because nobody else owns it.
PyObject* interface_result(InterfaceId id, ClrHandle handle) {
    if (PyErr_Occurred()) {
        if (handle != nullptr) exchange_host().free_instance(handle);
        return nullptr;
    }
    return box_bound_object(handle, interface_type(id));
}

} // namespace vantrel
