// The generic collections of zantor.vantrel._wrpgen._generic, written once:
// the list types _IListWrapper_<H> over a .NET IList<T>, the iterator types
// _IterWrapper_<H> over a .NET enumerator, and the element traits both take.
// <H> is the element hash, the eight hexadecimal digits that name the element
// type T in every generated name and in the bridge classes of
// "Zantor.WrpGen.Generic" (SiApiCntList_<H>, SiApiCntCollection_<H>,
// SiApiEnumerator_<H>, SiApiEnumerable_<H>).
//
// The generator (tools/wrapgen/generic.py, from catalogue/generic.txt) writes
// per hash the binding tables, the readiness chain and one type object that
// instantiates these templates; everything a list or an iterator does lives
// here and in sequence_protocol.h.
//
// Elements:
//   HandleElement<&T_Type, T_from_python>   a wrapped class T (sequence_protocol.h)
//   PendingElement<kName>                    a class T not wrapped in this build: None crosses as a
//                                            null element and back; anything else is NotImplementedError
//                                            naming the class, and a handle .NET hands out is released
// Iterator rules (the form of MoveNext's out slot, and the value it becomes):
//   WrapperRule<Element>   a handle boxed into the element's class (T's own tp_new: kind 1 for value
//                          structs); a null handle is None
//   FinishedRule           a str, bytearray or any object .NET built; a null object is None
//   BoundInterfaceRule<I>  a HandleRef: kind 2 the Python implementation .NET holds, else a bound
//                          instance of the interface; null is None
//   NumberRule<Int32Value> / <UInt16Value> / <DoubleValue>
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "interop/binding.h"
#include "interop/bridge_methods.h"
#include "interop/class_core.h"
#include "interop/element_kinds.h"
#include "interop/interface_types.h"
#include "interop/interop_types.h"
#include "interop/records.h"
#include "interop/sequence_protocol.h"
#include "interop/types.h"
#include "interop/wrapper.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Slots of the generic bridge classes
// ---------------------------------------------------------------------------

#define VANTREL_GENERIC_SLOT(name) name,
namespace generic_list { enum Slot : size_t { VANTREL_GENERIC_LIST_DELEGATES(VANTREL_GENERIC_SLOT) kCount }; }
namespace generic_collection { enum Slot : size_t { VANTREL_GENERIC_COLLECTION_DELEGATES(VANTREL_GENERIC_SLOT) kCount }; }
namespace generic_shared_collection {
enum Slot : size_t { VANTREL_GENERIC_SHARED_COLLECTION_DELEGATES(VANTREL_GENERIC_SLOT) kCount };
}
namespace generic_enumerator { enum Slot : size_t { VANTREL_GENERIC_ENUMERATOR_DELEGATES(VANTREL_GENERIC_SLOT) kCount }; }
namespace generic_value_list { enum Slot : size_t { VANTREL_GENERIC_VALUE_LIST_DELEGATES(VANTREL_GENERIC_SLOT) kCount }; }
namespace generic_array { enum Slot : size_t { VANTREL_GENERIC_ARRAY_DELEGATES(VANTREL_GENERIC_SLOT) kCount }; }
#undef VANTREL_GENERIC_SLOT

// The names each table binds, in slot order (make_binding_table).
extern const char* const kGenericListNames[generic_list::kCount];
extern const char* const kGenericCollectionNames[generic_collection::kCount];
extern const char* const kGenericSharedCollectionNames[generic_shared_collection::kCount];
extern const char* const kGenericEnumeratorNames[generic_enumerator::kCount];
extern const char* const kGenericValueListNames[generic_value_list::kCount];
extern const char* const kGenericArrayNames[generic_array::kCount];

// ---------------------------------------------------------------------------
// Elements of classes not wrapped in this build
// ---------------------------------------------------------------------------

// NotImplementedError "the element class '<class>' is not wrapped in this
// build"; null.
PyObject* raise_missing_element_class(const char* class_name);
// None is a null element (1); anything else the NotImplementedError (0).
int pending_element_from_python(const char* class_name, PyObject* object, ClrHandle* out);
// A null handle is None; any other handle is released and the
// NotImplementedError raised.
PyObject* pending_element_to_python(const char* class_name, ClrHandle handle);

template <const char* ClassName>
struct PendingElement {
    using Held = ClrHandle;
    using In = ClrHandle;
    using Out = ClrHandle;
    static int convert(PyObject* object, void* held) {
        return pending_element_from_python(ClassName, object, static_cast<ClrHandle*>(held));
    }
    static In pass(const Held& held) { return held; }
    static PyObject* to_python(Out handle) { return pending_element_to_python(ClassName, handle); }
    static PyObject* unchecked_to_python(Out handle) { return pending_element_to_python(ClassName, handle); }
    static void discard(Out handle) { free_discarded_handle(handle); }
};

// ---------------------------------------------------------------------------
// Lists: _IListWrapper_<H>
// ---------------------------------------------------------------------------

// The delegates of a list type: SqLength, Add, Remove, Clear and SqContains
// of the collection table (an 8-delegate SiApiCntCollection table, or the
// 12-delegate one an ICollection wrapper of the hash shares: the same first
// eight), everything else of the list table, CountOf included.
template <class E, size_t NL, size_t NC>
ListDelegates<E, int32_t> generic_list_delegates(const BindingTable<NL>& list, const BindingTable<NC>& collection) {
    static_assert(NL == generic_list::kCount, "a list table has the delegates of SiApiCntList");
    static_assert(NC >= generic_collection::kCount, "a collection table starts with those of SiApiCntCollection");
    ListDelegates<E, int32_t> d;
    take(d.sq_length, collection, generic_collection::SqLength);
    take(d.add, collection, generic_collection::Add);
    take(d.remove, collection, generic_collection::Remove);
    take(d.clear, collection, generic_collection::Clear);
    take(d.sq_contains, collection, generic_collection::SqContains);
    take(d.sq_get_item, list, generic_list::SqGetItem);
    take(d.sq_get_item_no_check, list, generic_list::SqGetItemNoCheck);
    take(d.sq_set_item, list, generic_list::SqSetItem);
    take(d.sq_set_item_no_check, list, generic_list::SqSetItemNoChek);
    take(d.insert, list, generic_list::Insert);
    take(d.remove_at, list, generic_list::RemoveAt);
    take(d.pop, list, generic_list::Pop);
    take(d.sq_inplace_concat, list, generic_list::SqInplaceConcat);
    take(d.sq_inplace_repeat, list, generic_list::SqInplaceRepeat);
    take(d.mp_set_items, list, generic_list::MpSetItems);
    take(d.mp_remove_items, list, generic_list::MpRemoveItems);
    take(d.reverse, list, generic_list::Reverse);
    take(d.sort, list, generic_list::Sort);
    take(d.index_by, list, generic_list::IndexBy);
    take(d.count_of, list, generic_list::CountOf);
    return d;
}

// What the bridge methods of a generic type read from its traits: the type,
// its readiness and binding table, the positions of its btp_ delegates (the
// family's slot enum; kNoDelegate where the family has none) and the handle
// forms its cast and assignability delegates take.
template <class Slot, auto Table, PyTypeObject* Type, int (*EnsureReady)(), size_t ReInterpretObj,
          HandleForm CastAsForm, HandleForm IsAssignableForm>
struct BridgeSlots {
    static PyTypeObject* type() { return Type; }
    static int ensure_ready() { return EnsureReady(); }
    static const auto& table() { return Table(); }
    static constexpr size_t kTypeOf = Slot::btp_TypeOf;
    static constexpr size_t kCastTo = Slot::btp_CastTo;
    static constexpr size_t kReInterpretObj = ReInterpretObj;
    static constexpr size_t kCastAs = Slot::btp_CastAs;
    static constexpr size_t kIsAssignable = Slot::btp_IsAssignable;
    static constexpr HandleForm kCastAsForm = CastAsForm;
    static constexpr HandleForm kIsAssignableForm = IsAssignableForm;
};

// The traits of one list type: ListProtocol's (element, delegates) and
// BridgeMethods' (type, readiness, table, the btp_ positions; the HandleRef
// of extract_handle with int32 answers; no btp_ReInterpretObj).
template <class E, auto ListTable, auto CollectionTable, PyTypeObject* Type, int (*EnsureReady)()>
struct GenericListTraits
    : BridgeSlots<generic_list::Slot, ListTable, Type, EnsureReady,
                  kNoDelegate, HandleForm::Ref, HandleForm::RefInt32> {
    using Element = E;
    static constexpr SliceDeletion kSliceDeletion = SliceDeletion::FromTop;
    static constexpr bool kFixedSize = false;
    static const ListDelegates<E, int32_t>& delegates() {
        static const ListDelegates<E, int32_t> resolved = generic_list_delegates<E>(ListTable(), CollectionTable());
        return resolved;
    }
};

// The eight bridge methods that begin the method table of every generic
// list and iterator type, in their order.
#define VANTREL_GENERIC_BRIDGE_METHODS(Traits)                                                                \
    VANTREL_METHOD("_type_of", BridgeMethods<Traits>::type_of, METH_NOARGS | METH_STATIC),                   \
        VANTREL_METHOD("_cast_to", BridgeMethods<Traits>::cast_to, METH_O | METH_STATIC),                    \
        VANTREL_METHOD("_cast_from", cast_from_not_castable, METH_O),                                        \
        VANTREL_METHOD("_reinterpret_obj", BridgeMethods<Traits>::reinterpret_obj, METH_O | METH_STATIC),    \
        VANTREL_METHOD("_cast_as", BridgeMethods<Traits>::cast_as, METH_O | METH_STATIC),                    \
        VANTREL_METHOD("_is_assignable", BridgeMethods<Traits>::is_assignable, METH_O | METH_STATIC),        \
        VANTREL_METHOD("get_type", wrapper_get_type, METH_NOARGS),                                           \
        VANTREL_METHOD("_qelbind_asserttp", wrapper_asserttp, METH_NOARGS | METH_CLASS)

// The slots, methods and property shared by every generic type: reference
// wrapper release, text form, hash and equality, no constructor, its own
// tp_new with the readiness check.
PyTypeObject generic_type_base(const char* name, newfunc new_slot);

// The type object of one list, array or collection type: the shared base,
// the family's sequence slots and method table, the protocol P's mapping
// slots and `length` property, and `tp_iter` the iteration entry of its hash.
template <class T, class P>
PyTypeObject generic_sequence_type(const char* name, PySequenceMethods* sequence, PyMethodDef* methods,
                                   getiterfunc iter) {
    static PyMappingMethods mapping = P::mapping_methods();
    static PyGetSetDef getset[] = {
        {slot_name("length"), P::length_property, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    PyTypeObject type = generic_type_base(name, class_new<T::ensure_ready, 0>);
    type.tp_as_sequence = sequence;
    type.tp_as_mapping = &mapping;
    type.tp_methods = methods;
    type.tp_getset = getset;
    type.tp_iter = iter;
    return type;
}

// The type object of one list type, `tp_iter` the iteration entry of its hash.
template <class T>
struct GenericList {
    using P = ListProtocol<T>;

    static PyTypeObject make(const char* name, getiterfunc iter) {
        static PySequenceMethods sequence = P::sequence_methods();
        static PyMethodDef methods[] = {
            VANTREL_GENERIC_BRIDGE_METHODS(T),
            VANTREL_METHOD("extend", P::extend, METH_O),
            VANTREL_METHOD("insert", P::insert, METH_VARARGS),
            VANTREL_METHOD("pop", P::pop, METH_VARARGS),
            VANTREL_METHOD("index", P::index, METH_VARARGS),
            VANTREL_METHOD("count", P::count, METH_O),
            VANTREL_METHOD("sort", P::sort, METH_VARARGS | METH_KEYWORDS),
            VANTREL_METHOD("reverse", P::reverse, METH_NOARGS),
            VANTREL_METHOD("copy", P::copy, METH_NOARGS),
            VANTREL_METHOD("append", P::append, METH_O),
            VANTREL_METHOD("remove", P::remove, METH_O),
            VANTREL_METHOD("clear", P::clear, METH_NOARGS),
            VANTREL_METHOD("contains", P::contains, METH_O),
            {nullptr, nullptr, 0, nullptr},
        };
        return generic_sequence_type<T, P>(name, &sequence, methods, iter);
    }
};


// ---------------------------------------------------------------------------
// Lists of List<T>: _ListWrapper_<H>
// ---------------------------------------------------------------------------

// Every delegate of a List<T> type comes from its one SiApiList table.
template <class E, size_t N>
ListDelegates<E, int32_t> value_list_delegates(const BindingTable<N>& t) {
    static_assert(N == generic_value_list::kCount, "a List table has the delegates of SiApiList");
    namespace s = generic_value_list;
    ListDelegates<E, int32_t> d;
    take(d.sq_length, t, s::SqLength);
    take(d.sq_set_item_no_check, t, s::SqSetItemNoChek);
    take_indexed_delegates<s::Slot>(d, t);
    take_resizing_delegates<s::Slot>(d, t);
    take(d.ensure_capacity, t, s::EnsureCapacity);
    return d;
}

// The traits of one List<T> type: a slice deletion names a unit-step run
// from its lowest index; the bridge methods pass bare handles.
template <class E, auto Table, PyTypeObject* Type, int (*EnsureReady)()>
struct GenericValueListTraits
    : BridgeSlots<generic_value_list::Slot, Table, Type, EnsureReady,
                  generic_value_list::btp_ReInterpretObj, HandleForm::Bare, HandleForm::Bare> {
    using Element = E;
    static constexpr SliceDeletion kSliceDeletion = SliceDeletion::RangeForUnitStep;
    static constexpr bool kFixedSize = false;
    static const ListDelegates<E, int32_t>& delegates() {
        static const ListDelegates<E, int32_t> resolved = value_list_delegates<E>(Table());
        return resolved;
    }
};

template <class T>
struct GenericValueList {
    using P = ListProtocol<T>;

    static PyTypeObject make(const char* name, getiterfunc iter) {
        static PySequenceMethods sequence = P::sequence_methods();
        static PyMethodDef methods[] = {
            VANTREL_GENERIC_BRIDGE_METHODS(T),
            VANTREL_METHOD("extend", P::extend, METH_O),
            VANTREL_METHOD("append", P::append, METH_O),
            VANTREL_METHOD("insert", P::insert, METH_VARARGS),
            VANTREL_METHOD("remove", P::remove, METH_O),
            VANTREL_METHOD("pop", P::pop, METH_VARARGS),
            VANTREL_METHOD("clear", P::clear, METH_NOARGS),
            VANTREL_METHOD("index", P::index, METH_VARARGS),
            VANTREL_METHOD("count", P::count, METH_O),
            VANTREL_METHOD("sort", P::sort, METH_VARARGS | METH_KEYWORDS),
            VANTREL_METHOD("reverse", P::reverse, METH_NOARGS),
            VANTREL_METHOD("copy", P::copy, METH_NOARGS),
            VANTREL_METHOD("contains", P::contains, METH_O),
            {nullptr, nullptr, 0, nullptr},
        };
        return generic_sequence_type<T, P>(name, &sequence, methods, iter);
    }
};

// ---------------------------------------------------------------------------
// Arrays: _ArrayWrapper_<H>
// ---------------------------------------------------------------------------

template <class E, size_t N>
ListDelegates<E, int32_t> array_delegates(const BindingTable<N>& t) {
    static_assert(N == generic_array::kCount, "an array table has the delegates of SiApiArray");
    namespace s = generic_array;
    ListDelegates<E, int32_t> d;
    take(d.sq_length, t, s::SqLength);
    take(d.sq_set_item_no_check, t, s::SqSetItemNoChek);
    take_indexed_delegates<s::Slot>(d, t);
    return d;
}

// The traits of one T[] type: fixed in size, deletion refused with TypeError;
// the bridge methods pass bare handles.
template <class E, auto Table, PyTypeObject* Type, int (*EnsureReady)()>
struct GenericArrayTraits
    : BridgeSlots<generic_array::Slot, Table, Type, EnsureReady,
                  generic_array::btp_ReInterpretObj, HandleForm::Bare, HandleForm::Bare> {
    using Element = E;
    static constexpr SliceDeletion kSliceDeletion = SliceDeletion::FromTop;
    static constexpr bool kFixedSize = true;
    static constexpr bool kTypedArray = true;
    static const ListDelegates<E, int32_t>& delegates() {
        static const ListDelegates<E, int32_t> resolved = array_delegates<E>(Table());
        return resolved;
    }
};

// The type object of one array type, derived from the untyped _ArrayWrapper
// (whose every slot and method it overrides).
template <class T>
struct GenericArray {
    using P = ListProtocol<T>;

    static PyTypeObject make(const char* name, getiterfunc iter) {
        static PySequenceMethods sequence = P::sequence_methods();
        static PyMethodDef methods[] = {
            VANTREL_GENERIC_BRIDGE_METHODS(T),
            VANTREL_METHOD("index", P::index, METH_VARARGS),
            VANTREL_METHOD("count", P::count, METH_O),
            VANTREL_METHOD("sort", P::sort, METH_VARARGS | METH_KEYWORDS),
            VANTREL_METHOD("reverse", P::reverse, METH_NOARGS),
            VANTREL_METHOD("copy", P::copy, METH_NOARGS),
            VANTREL_METHOD("contains", P::contains, METH_O),
            {nullptr, nullptr, 0, nullptr},
        };
        PyTypeObject type = generic_sequence_type<T, P>(name, &sequence, methods, iter);
        type.tp_base = &ArrayWrapper_Type;
        return type;
    }
};

// ---------------------------------------------------------------------------
// Collections: _IColWrapper_<H>
// ---------------------------------------------------------------------------

// The twelve delegates of SiApiCntCollection_<H> when an ICollection wrapper
// stands on it (the bridge methods take HandleRef records). Its `+` lets an
// error of the .NET enumerator through, as * and copy() do.
template <class E, auto Table, PyTypeObject* Type, int (*EnsureReady)()>
struct GenericCollectionTraits
    : BridgeSlots<generic_shared_collection::Slot, Table, Type, EnsureReady,
                  kNoDelegate, HandleForm::Ref, HandleForm::RefInt32> {
    using Element = E;
    static constexpr bool kConcatKeepsIteratorErrors = true;
    static const CollectionDelegates<E, int32_t>& delegates() {
        static const CollectionDelegates<E, int32_t> resolved = [] {
            namespace s = generic_shared_collection;
            const auto& t = Table();
            CollectionDelegates<E, int32_t> d;
            take(d.sq_length, t, s::SqLength);
            take(d.add, t, s::Add);
            take(d.remove, t, s::Remove);
            take(d.clear, t, s::Clear);
            take(d.sq_inplace_concat, t, s::SqInplaceConcat);
            take(d.sq_inplace_repeat, t, s::SqInplaceRepeat);
            take(d.sq_contains, t, s::SqContains);
            take(d.count_of, t, s::CountOf);
            return d;
        }();
        return resolved;
    }
};

template <class T>
struct GenericCollection {
    using P = CollectionProtocol<T>;

    static PyTypeObject make(const char* name, getiterfunc iter) {
        static PySequenceMethods sequence = P::sequence_methods(true);
        static PyMethodDef methods[] = {
            VANTREL_GENERIC_BRIDGE_METHODS(T),
            VANTREL_METHOD("append", P::append, METH_O),
            VANTREL_METHOD("extend", P::extend, METH_O),
            VANTREL_METHOD("remove", P::remove, METH_O),
            VANTREL_METHOD("clear", P::clear, METH_NOARGS),
            VANTREL_METHOD("contains", P::contains, METH_O),
            VANTREL_METHOD("count", P::count, METH_O),
            VANTREL_METHOD("copy", P::copy, METH_NOARGS),
            {nullptr, nullptr, 0, nullptr},
        };
        return generic_sequence_type<T, P>(name, &sequence, methods, iter);
    }
};

// ---------------------------------------------------------------------------
// Iterators: _IterWrapper_<H>
// ---------------------------------------------------------------------------

// An element handle boxed by the element trait E (a wrapped class, or a
// class not wrapped in this build).
template <class E>
struct WrapperRule {
    using Slot = ClrHandle;
    static PyObject* to_python(Slot handle) { return E::to_python(handle); }
    static void discard(Slot handle) { E::discard(handle); }
};

// A Python object .NET built for the element (a str, a bytearray, any value
// of an Object element), a new reference; a null object is a null element.
struct FinishedRule {
    using Slot = PyObject*;
    static PyObject* to_python(Slot object) {
        if (object != nullptr) return object;
        Py_RETURN_NONE;
    }
    static void discard(Slot object) { Py_XDECREF(object); }
};

// An interface Python code may implement: kind 2 is the Python object .NET
// holds (lent), anything else a handle boxed into a bound instance.
template <InterfaceId Id>
struct BoundInterfaceRule {
    using Slot = HandleRef;
    static PyObject* to_python(Slot reference) {
        if (reference.kind == kHandlePyObject) {
            PyObject* object = reference.pointer != nullptr ? static_cast<PyObject*>(reference.pointer) : Py_None;
            Py_INCREF(object);
            return object;
        }
        return interface_result(Id, reference.pointer);
    }
    static void discard(Slot reference) {
        if (reference.kind != kHandlePyObject) free_discarded_handle(reference.pointer);
    }
};

template <class V>
struct NumberRule {
    using Slot = typename V::Slot;
    static PyObject* to_python(Slot value) { return V::to_python(value); }
    static void discard(Slot) {}
};

// tp_iternext: one MoveNext per call. Status 0 gives the element by the
// rule, 1 StopIteration; a .NET error left pending beats any status, and
// what came in the slot with it (or with a failure) is released.
template <class Rule, auto Table>
PyObject* generic_iternext(PyObject* self) {
    using Slot = typename Rule::Slot;
    Slot slot{};
    const int32_t status =
        Table().template get<int32_t (*)(ClrHandle, Slot*)>(generic_enumerator::MoveNext)(handle_of(self), &slot);
    if (status == 0 && !PyErr_Occurred()) return Rule::to_python(slot);
    Rule::discard(slot);
    if (PyErr_Occurred()) return nullptr;
    if (status == 1) {
        PyErr_SetNone(PyExc_StopIteration);
        return nullptr;
    }
    return status_failure(status);
}

// The traits of one iterator type, for BridgeMethods.
template <auto Table, PyTypeObject* Type, int (*EnsureReady)()>
struct GenericIteratorTraits {
    static PyTypeObject* type() { return Type; }
    static int ensure_ready() { return EnsureReady(); }
    static const auto& table() { return Table(); }
    static constexpr size_t kTypeOf = generic_enumerator::btp_TypeOf;
    static constexpr size_t kCastTo = generic_enumerator::btp_CastTo;
    static constexpr size_t kReInterpretObj = kNoDelegate;
    static constexpr size_t kCastAs = generic_enumerator::btp_CastAs;
    static constexpr size_t kIsAssignable = generic_enumerator::btp_IsAssignable;
    static constexpr HandleForm kCastAsForm = HandleForm::Ref;
    static constexpr HandleForm kIsAssignableForm = HandleForm::RefInt32;
};

// The type object of one iterator type: its own iterator, a context manager
// whose __exit__ disposes the .NET enumerator.
template <class Rule, auto Table, PyTypeObject* Type, int (*EnsureReady)()>
struct GenericIterator {
    using T = GenericIteratorTraits<Table, Type, EnsureReady>;

    static PyTypeObject make(const char* name) {
        static PyMethodDef methods[] = {
            VANTREL_GENERIC_BRIDGE_METHODS(T),
            VANTREL_METHOD("__enter__", return_self, METH_NOARGS),
            VANTREL_METHOD("__exit__", wrapper_exit, METH_VARARGS),
            {nullptr, nullptr, 0, nullptr},
        };
        PyTypeObject type = generic_type_base(name, class_new<EnsureReady, 0>);
        type.tp_methods = methods;
        type.tp_iter = return_self_iter;
        type.tp_iternext = generic_iternext<Rule, Table>;
        return type;
    }
};

} // namespace vantrel
