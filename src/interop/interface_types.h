// The nine .NET interfaces that Python code may implement. Each is a heap type
// made at start-up from a PyType_Spec and plays two roles:
//   - a base class: a Python subclass implements the interface, its instances
//     cross to .NET as the Python objects themselves (HandleRef kind 2) and
//     .NET calls them back through the invoker table (invokers.h);
//   - a bound instance: a .NET object implementing the interface, returned to
//     Python, is an instance of exactly the interface type holding a pyloam
//     safe handle in its `_qelbind_handle` attribute.
// The slots the nine share, the bridge methods and the boxing of a handle into
// a bound instance are here; the interfaces' own members are generated from
// the catalogue (catalogue/interfaces.cat), whose entries must list the same
// module, bridge class and delegates as VANTREL_INTERFACES (records.h).
#pragma once

#include <Python.h>

#include <cstddef>

#include "interop/binding.h"
#include "interop/records.h"

namespace vantrel {

// The instance of every interface type and of its Python subclasses. It has no
// handle field: a bound instance keeps its safe handle in its dictionary. From
// 3.12 on the interpreter manages the dictionary and the weak references: an
// instance as large as object's lets one class implement several interfaces,
// which these interpreters refuse for bases with fields of their own.
struct InterfaceObject {
    PyObject_HEAD
#if PY_VERSION_HEX < 0x030C0000
    PyObject* dict;
    PyObject* weaklist;
#endif
};

// The slot position of each delegate of an interface's binding table, e.g.
// INamedObject_slot::get_Name, ICommandList_slot::btp_GetType.
#define VANTREL_SLOT_ENUMERATOR(name) name,
#define VANTREL_INTERFACE_SLOTS(Name, module, bridge, LIST) \
    namespace Name##_slot {                                            \
    enum Slot : size_t { LIST(VANTREL_SLOT_ENUMERATOR) kCount };       \
    }
VANTREL_INTERFACES(VANTREL_INTERFACE_SLOTS)
#undef VANTREL_INTERFACE_SLOTS
#undef VANTREL_SLOT_ENUMERATOR

// Per interface: the `<Interface>_type` slot holding the type made by the
// latest start-up (its own reference; null before the first), the binding
// table of its bridge class (filled on first use) and its readiness, built
// from that table alone; <Interface>_ensure_ready() is 0, or -1 with the
// readiness TypeError raised.
#define VANTREL_DECLARE_INTERFACE(Name, module, bridge, LIST) \
    extern PyTypeObject* Name##_type;                                    \
    const BindingTable<Name##_slot::kCount>& Name##_binding_table();     \
    const TypeReadiness& Name##_readiness();                             \
    int Name##_ensure_ready();
VANTREL_INTERFACES(VANTREL_DECLARE_INTERFACE)
#undef VANTREL_DECLARE_INTERFACE

// The `<Interface>_type` slot of an interface by its id (borrowed).
PyTypeObject* interface_type(InterfaceId id);

// Start-up: makes the interface type with the given index of InterfaceId,
// keeps it in its slot (releasing the type of an earlier start-up) and adds it
// to the module. 0, or -1 with ImportError pending.
int register_interface_type(PyObject* module, int index);

// The registration row of an interface type (expanded inside the
// registration table, where RowKind and the module constants are declared).
#define VANTREL_INTERFACE_ROW(Name, module_id)                                                               \
    {                                                                                                        \
        RowKind::Created, module_id, #Name, nullptr, nullptr, nullptr, &register_interface_type,             \
            static_cast<int>(InterfaceId::Name)                                                              \
    }

// A .NET handle as a bound instance of the interface type: None for a null
// handle; otherwise a new instance made by the type's tp_new with no arguments
// (so the type's readiness is checked) whose `_qelbind_handle` is a new safe
// handle owning the handle. On failure null with the error pending and the
// handle released exactly once (by the safe handle once it owns it).
PyObject* box_bound_object(ClrHandle handle, PyTypeObject* type);

// The converter of an argument typed by an interface ("O&" form), into the
// HandleRef .NET receives by pointer: None is {0, null}; an instance of the
// interface (or of a Python subclass) is {0, handle} when its
// `_qelbind_handle` is a safe handle, else {2, the object itself, borrowed};
// any other object carrying a handle is accepted when the interface is ready
// and its btp_IsAssignable says so. Anything else: TypeError "can't build
// <Interface> value from '<type>'". 1, or 0 with the error.
int interface_from_python(InterfaceId id, PyObject* object, HandleRef* ref);

template <InterfaceId Id>
int interface_converter(PyObject* object, void* out) {
    return interface_from_python(Id, object, static_cast<HandleRef*>(out));
}

// A delegate's handle result as a bound instance of the interface (None for a
// null handle); with an error pending the handle is released and the call
// fails.
PyObject* interface_result(InterfaceId id, ClrHandle handle);

// The handle of a bound instance: 1 with the handle held by its
// `_qelbind_handle` safe handle, else 0 with no error pending (a failed lookup
// is cleared).
int bound_handle(PyObject* self, ClrHandle* out);

// The NotImplementedError of an interface member reached without a handle:
// on an instance of exactly the type "the method cannot be invoked on an
// object that is not bound to clr object" (properties: "the property cannot
// be get/set on an object that is not bound to clr object"); on a subclass
// instance `abstract_text`, the member's own text (null: as on the type).
// Returns null.
PyObject* raise_unbound_member(PyObject* self, PyTypeObject* type, bool property, const char* abstract_text);

// The shared slots (each given the interface type where it needs it).
void bound_object_dealloc(PyObject* self, PyTypeObject* type);
int interface_traverse(PyObject* self, visitproc visit, void* arg);
int interface_clear(PyObject* self);
PyObject* bound_object_repr(PyObject* self);
Py_hash_t bound_object_hash(PyObject* self);
PyObject* bound_object_richcompare(PyObject* self, PyObject* other, int op);
// `super(C, object)` for the class C after which the lookup continues past
// `type` in the object's method resolution order. New reference or null.
PyObject* super_after_wrapper(PyTypeObject* type, PyObject* object);
int forward_init_to_python(PyTypeObject* type, PyObject* self, PyObject* args, PyObject* kwargs);
Py_hash_t forward_hash_to_python(PyTypeObject* type, PyObject* self);
PyObject* forward_richcompare_to_python(PyTypeObject* type, PyObject* self, PyObject* other, int op);

} // namespace vantrel
