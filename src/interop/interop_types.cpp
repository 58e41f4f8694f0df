// The untyped interop base types of zantor.vantrel._wrpgen._interop: their
// helper tables, list and collection protocols, and bridge methods.
#include "interop/interop_types.h"

#include <initializer_list>

#include "interop/bridge_methods.h"
#include "interop/collection_arguments.h"
#include "interop/sequence_protocol.h"
#include "interop/stream_types.h"
#include "interop/types.h"
#include "interop/wrapper.h"
#include "py_modules/projects/PyM_vantrel_1A881341/registration.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Helper tables
// ---------------------------------------------------------------------------

#define VANTREL_SLOT_NAME(name) #name,
// The static locals defer the work to the first call, so a table is built once, on first use, and
// later calls return the same object. LIST yields the names in the order in which Slots must
// number them: delegates are fetched by enumerator, and a list out of step with its enum would
// hand back a different delegate under the expected name.
#define VANTREL_HELPER_TABLE(Owner, Slots, LIST, helper_class)                                               \
    const BindingTable<Slots::kCount>& Owner##_binding_table() {                                              \
        static const char* const names[] = {LIST(VANTREL_SLOT_NAME)};                                        \
        static const BindingTable<Slots::kCount> table =                                                      \
            make_binding_table("Zantor.WrpGen.Interop." helper_class, names);                                 \
        return table;                                                                                         \
    }

// These tables are reached from several types, not just the one in the function's name. For
// example, _ColBaseWrapper takes its list operations from the IListWrapper table, its length from
// the IColWrapper table and its iteration from the IterableWrapper table, while its own table
// serves its bridge methods here.
VANTREL_HELPER_TABLE(IDisposableWrapper, si_disposable, VANTREL_SI_API_DISPOSABLE, "SiApiDisposable")
VANTREL_HELPER_TABLE(IterWrapper, si_enumerator, VANTREL_SI_API_ENUMERATOR, "SiApiEnumerator")
VANTREL_HELPER_TABLE(IterableWrapper, si_enumerable, VANTREL_SI_API_ENUMERABLE, "SiApiEnumerable")
VANTREL_HELPER_TABLE(IColWrapper, si_cnt_collection, VANTREL_SI_API_CNT_COLLECTION, "SiApiCntCollection")
VANTREL_HELPER_TABLE(IListWrapper, si_cnt_list, VANTREL_SI_API_CNT_LIST, "SiApiCntList")
VANTREL_HELPER_TABLE(RoColBaseWrapper, si_read_only_collection_base, VANTREL_SI_API_READ_ONLY_COLLECTION_BASE,
                     "SiApiReadOnlyCollectionBase")
VANTREL_HELPER_TABLE(ColBaseWrapper, si_collection_base, VANTREL_SI_API_COLLECTION_BASE, "SiApiCollectionBase")
VANTREL_HELPER_TABLE(ArrayWrapper, si_array, VANTREL_SI_API_ARRAY, "SiApiArray")
VANTREL_HELPER_TABLE(ArrListWrapper, si_array_list, VANTREL_SI_API_ARRAY_LIST, "SiApiArrayList")

#undef VANTREL_HELPER_TABLE
#undef VANTREL_SLOT_NAME

// ---------------------------------------------------------------------------
// Readiness
// ---------------------------------------------------------------------------

// Each record builds its own table, then its helpers' tables in order, each
// only when everything before it is sound (depends_on).
#define VANTREL_TABLE(Owner) depends_on<&Owner##_binding_table>()

#define VANTREL_INTEROP_READINESS(Name, ...)                                                                  \
    const TypeReadiness& Name##_readiness() {                                                                 \
        static const TypeReadiness readiness = make_readiness(&Name##_binding_table(), __VA_ARGS__);          \
        return readiness;                                                                                     \
    }                                                                                                         \
    bool Name##_ensure_ready() { return ensure_type_ready(Name##_readiness()) != 0; }

VANTREL_INTEROP_READINESS(IDisposableWrapper, {})
VANTREL_INTEROP_READINESS(IterWrapper, {})
VANTREL_INTEROP_READINESS(IterableWrapper, {})
VANTREL_INTEROP_READINESS(IColWrapper, {VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(IListWrapper, {VANTREL_TABLE(IColWrapper), VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(RoColBaseWrapper, {VANTREL_TABLE(IColWrapper), VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(ColBaseWrapper,
                          {VANTREL_TABLE(IListWrapper), VANTREL_TABLE(IColWrapper), VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(ArrayWrapper, {VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(ArrListWrapper, {VANTREL_TABLE(IterableWrapper)})

#undef VANTREL_INTEROP_READINESS
#undef VANTREL_TABLE

// ---------------------------------------------------------------------------
// Iteration and length
// ---------------------------------------------------------------------------

PyObject* IterableWrapper_iter(PyObject* self) {
    // The six collection types below use this function as their tp_iter too, so their iteration
    // goes through SiApiEnumerable whatever their own helper class is. That is why the
    // IterableWrapper table appears in each of their readiness records; a new type given this slot
    // needs the same entry.
    return enumerable_iter<&IterableWrapper_binding_table, &IterWrapper_Type>(self);
}

// MoveNext reports through two channels, the status and the item. Status 0 means the enumerator
// advanced and 1 means it is exhausted; with another status the function returns null and leaves
// whatever error is pending as it is.
PyObject* IterWrapper_iternext(PyObject* self) {
    // The delegate is fetched without a readiness check, because interop_new has already made that
    // check before an instance could be allocated.
    auto move_next = IterWrapper_binding_table().get<interop_fn::MoveNext>(si_enumerator::MoveNext);
    PyObject* item = nullptr;
    int32_t status = move_next(handle_of(self), &item);
    if (status == 0) {
        // A non-null item goes straight to the caller, who takes over the reference, so no count
        // is changed here.
        if (item != nullptr) return item;
        // A null item with status 0 has two meanings, and just the pending error tells them apart:
        // with an error the element could not be delivered, without one the element is a .NET
        // null. The test must stay ahead of the None return, which would otherwise be made with an
        // exception set.
        if (PyErr_Occurred()) return nullptr;
        Py_RETURN_NONE; // a null element
    }
    // Setting StopIteration explicitly is allowed but optional for tp_iternext, since the
    // interpreter also reads a null result without an exception as the end of the iteration.
    if (status == 1) PyErr_SetNone(PyExc_StopIteration);
    return nullptr;
}

// Shared by the three `length` getters below, which differ in the table they read the delegate
// from. The result follows the convention of Python's length slots: a count of 0 or more, or -1
// with an exception set.
Py_ssize_t interop_length(PyObject* self, interop_fn::SqLength sq_length) {
    int32_t count = sq_length(handle_of(self));
    // The error is tested whatever the count is, because a failed call may still return a
    // plausible number. A count of 0 with an exception pending therefore becomes -1 and not an
    // empty collection.
    if (PyErr_Occurred()) return -1;
    // Python callers take a negative length as a failure and expect an exception with it. A count
    // of -3 without an error thus becomes -1 with a SystemError, so that -1 is not returned with
    // nothing pending.
    if (count < 0) {
        PyErr_SetString(PyExc_SystemError, "a .NET collection reported a negative length without an error");
        return -1;
    }
    // The .NET count is 32 bits wide, so widening it to Py_ssize_t loses nothing.
    return count;
}

namespace {

// The untyped array as the form A collection argument (collection_arguments.h).
struct ArrayArgument {
    static PyTypeObject* type() { return &ArrayWrapper_Type; }
    // The two conventions differ: ArrayWrapper_ensure_ready() returns true when the type is not
    // ready, while the collection arguments expect 0 or -1. True therefore maps to -1.
    static int ensure_ready() { return ArrayWrapper_ensure_ready() ? -1 : 0; }
    static int32_t is_assignable(ClrHandle handle) {
        return ArrayWrapper_binding_table().get<interop_fn::IsAssignablePlain>(si_array::btp_IsAssignable)(handle);
    }
    static constexpr const char* kTypeText = "Array";
};

} // namespace

// The untyped `void* out` gives this function the signature PyArg_Parse expects of an "O&"
// converter; what is specific to the type comes from ArrayArgument.
int ArrayWrapper_from_python(PyObject* object, void* out) { return array_argument_from_python<ArrayArgument>(object, out); }

namespace {

// Turns the length convention into the getter convention. A negative count means interop_length
// has already set the exception, so null is returned without raising another; 0 becomes the Python
// integer 0.
PyObject* length_value(Py_ssize_t count) { return count < 0 ? nullptr : PyLong_FromSsize_t(count); }

// The read-only property `length`, through the SqLength of the table the
// type's length operations use.
PyObject* collection_length(PyObject* self, void*) {
    // The getter does not look at the type of self: it serves the four types that list
    // collection_getset, and each of them has the IColWrapper table in its readiness record or as
    // its own table.
    return length_value(interop_length(
        self, IColWrapper_binding_table().get<interop_fn::SqLength>(si_cnt_collection::SqLength)));
}

// Arrays do not go through SiApiCntCollection; their count comes from SiApiArray, the same
// delegate ArrayTraits gives to the sequence operations.
PyObject* array_length(PyObject* self, void*) {
    return length_value(
        interop_length(self, ArrayWrapper_binding_table().get<interop_fn::SqLength>(si_array::SqLength)));
}

PyObject* array_list_length(PyObject* self, void*) {
    return length_value(
        interop_length(self, ArrListWrapper_binding_table().get<interop_fn::SqLength>(si_array_list::SqLength)));
}

// The null setter is what makes `length` read-only: assigning to it from Python raises
// AttributeError. The all-null row ends the table.
PyGetSetDef collection_getset[] = {
    {slot_name("length"), collection_length, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef array_getset[] = {
    {slot_name("length"), array_length, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef array_list_getset[] = {
    {slot_name("length"), array_list_length, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// List, array and collection operations
// ---------------------------------------------------------------------------

// _IListWrapper and _ColBaseWrapper: SqLength of SiApiCntCollection, every
// other delegate of SiApiCntList.
struct IListTraits {
    using Element = VariantElement;
    static constexpr SliceDeletion kSliceDeletion = SliceDeletion::FromTop;
    static constexpr bool kFixedSize = false;
    // The lambda runs once, on the first call, and its result is kept for the life of the process.
    // The delegates are copied out of the tables and not looked up again, so the tables must be
    // sound by then; the readiness check in tp_new sees to that for instances made through it.
    static const ListDelegates<Element>& delegates() {
        static const ListDelegates<Element> resolved = [] {
            ListDelegates<Element> d;
            const auto& t = IListWrapper_binding_table();
            // This is the one delegate taken from a second table, and the reason why both
            // _IListWrapper and _ColBaseWrapper depend on the IColWrapper table.
            take(d.sq_length, IColWrapper_binding_table(), si_cnt_collection::SqLength);
            take(d.sq_set_item_no_check, t, si_cnt_list::SqSetItemNoCheck);
            // The Slot enum is passed as a template argument because each helper class has an enum
            // of its own, and the position of a delegate in one says nothing about its position in
            // another.
            take_indexed_delegates<si_cnt_list::Slot>(d, t);
            take_resizing_delegates<si_cnt_list::Slot>(d, t);
            return d;
        }();
        return resolved;
    }
};

// _ArrListWrapper: everything from SiApiArrayList, which also reserves room
// before an extension of known size and removes unit-step slices as ranges.
struct ArrListTraits {
    using Element = VariantElement;
    // A slice such as `del x[2:5]` has step 1 and covers neighbouring elements, so it can go as
    // one range; `del x[0:6:2]` leaves gaps and cannot.
    static constexpr SliceDeletion kSliceDeletion = SliceDeletion::RangeForUnitStep;
    static constexpr bool kFixedSize = false;
    static const ListDelegates<Element>& delegates() {
        static const ListDelegates<Element> resolved = [] {
            ListDelegates<Element> d;
            const auto& t = ArrListWrapper_binding_table();
            take(d.sq_length, t, si_array_list::SqLength);
            // The slot is spelled SqSetItemNoChek in this helper class and in SiApiArray, unlike
            // SqSetItemNoCheck in SiApiCntList. The tables are built from such names as text, so
            // the spelling is part of the binding.
            take(d.sq_set_item_no_check, t, si_array_list::SqSetItemNoChek);
            take_indexed_delegates<si_array_list::Slot>(d, t);
            take_resizing_delegates<si_array_list::Slot>(d, t);
            // Of the list traits here, this is the one that takes ensure_capacity; in the others
            // the member stays as ListDelegates initialises it.
            take(d.ensure_capacity, t, si_array_list::EnsureCapacity);
            return d;
        }();
        return resolved;
    }
};

// _ArrayWrapper: a fixed-size array over SiApiArray; nothing is added or
// removed.
struct ArrayTraits {
    using Element = VariantElement;
    static constexpr SliceDeletion kSliceDeletion = SliceDeletion::FromTop;
    // This goes together with the missing take_resizing_delegates call below: the resizing members
    // of ListDelegates are not filled for arrays, so the protocol must not reach for them.
    // Changing one without the other would break that agreement.
    static constexpr bool kFixedSize = true;
    static const ListDelegates<Element>& delegates() {
        static const ListDelegates<Element> resolved = [] {
            ListDelegates<Element> d;
            const auto& t = ArrayWrapper_binding_table();
            take(d.sq_length, t, si_array::SqLength);
            take(d.sq_set_item_no_check, t, si_array::SqSetItemNoChek);
            take_indexed_delegates<si_array::Slot>(d, t);
            return d;
        }();
        return resolved;
    }
};

// _IColWrapper and _RoColBaseWrapper: SiApiCntCollection, and their own
// iteration for +, * and copy().
struct IColTraits {
    using Element = VariantElement;
    // Three delegates are enough here because the type has no indexed access: length, membership
    // and counting are answered by .NET, and the remaining operations are derived from iteration.
    static const CollectionDelegates<Element>& delegates() {
        static const CollectionDelegates<Element> resolved = [] {
            CollectionDelegates<Element> d;
            const auto& t = IColWrapper_binding_table();
            take(d.sq_length, t, si_cnt_collection::SqLength);
            take(d.sq_contains, t, si_cnt_collection::SqContains);
            take(d.count_of, t, si_cnt_collection::CountOf);
            return d;
        }();
        return resolved;
    }
};

using IListProtocol = ListProtocol<IListTraits>;
using ArrListProtocol = ListProtocol<ArrListTraits>;
using ArrayProtocol = ListProtocol<ArrayTraits>;
using IColProtocol = CollectionProtocol<IColTraits>;

// The type objects below keep the addresses of these eight tables, so they need static storage.
// Two pairs are shared: the list pair by _IListWrapper and _ColBaseWrapper, the collection pair by
// _IColWrapper and _RoColBaseWrapper. A change to a shared table alters both of its types.
PySequenceMethods list_sequence = IListProtocol::sequence_methods();
PyMappingMethods list_mapping = IListProtocol::mapping_methods();
PySequenceMethods array_list_sequence = ArrListProtocol::sequence_methods();
PyMappingMethods array_list_mapping = ArrListProtocol::mapping_methods();
PySequenceMethods array_sequence = ArrayProtocol::sequence_methods();
PyMappingMethods array_mapping = ArrayProtocol::mapping_methods();
PySequenceMethods collection_sequence = IColProtocol::sequence_methods();
PyMappingMethods collection_mapping = IColProtocol::mapping_methods();

// ---------------------------------------------------------------------------
// Construction and bridge methods
// ---------------------------------------------------------------------------

// tp_new of every base type: the readiness check, then an unbound instance
// (handle null, kind 0) into which boxing code stores a handle. Arguments are
// ignored; a call from Python then fails in tp_init.
template <bool (*EnsureReady)()>
PyObject* interop_new(PyTypeObject* type, PyObject*, PyObject*) {
    // True means failure, with the error already raised. Checking before the allocation means that
    // a type whose delegates could not be bound never gets an instance from here.
    if (EnsureReady()) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    // The handle is set explicitly, while the kind is not: it is 0 because tp_alloc returns zeroed
    // memory. Until boxing code stores a handle, the instance refers to no .NET object.
    as_wrapper(self)->handle = nullptr;
    return self;
}

// Gathers what the bridge methods need to know about a type into compile-time members, so one set
// of method templates serves all nine types. ReInterpretObj is a macro parameter and not a fixed
// slot because some helper classes have no such delegate; those pass kNoDelegate.
#define VANTREL_INTEROP_BRIDGE(Name, Slots, ReInterpretObj, CastAsForm)                                       \
    struct Name##Bridge {                                                                                     \
        static PyTypeObject* type() { return &Name##_Type; }                                                  \
        static bool ensure_ready() { return Name##_ensure_ready(); }                                          \
        static const auto& table() { return Name##_binding_table(); }                                         \
        static constexpr size_t kTypeOf = Slots::btp_TypeOf;                                                  \
        static constexpr size_t kCastTo = Slots::btp_CastTo;                                                  \
        static constexpr size_t kReInterpretObj = ReInterpretObj;                                             \
        static constexpr size_t kCastAs = Slots::btp_CastAs;                                                  \
        static constexpr size_t kIsAssignable = Slots::btp_IsAssignable;                                      \
        static constexpr HandleForm kCastAsForm = HandleForm::CastAsForm;                                     \
        static constexpr HandleForm kIsAssignableForm = HandleForm::Ref;                                      \
    };

// The nine rows fall into two groups. The first five have no reinterpret delegate and use the Ref
// form for CastAs; the four from _RoColBaseWrapper on have one and use Plain. The form must match
// how the helper class's delegate takes its handle.
VANTREL_INTEROP_BRIDGE(IDisposableWrapper, si_disposable, kNoDelegate, Ref)
VANTREL_INTEROP_BRIDGE(IterWrapper, si_enumerator, kNoDelegate, Ref)
VANTREL_INTEROP_BRIDGE(IterableWrapper, si_enumerable, kNoDelegate, Ref)
VANTREL_INTEROP_BRIDGE(IColWrapper, si_cnt_collection, kNoDelegate, Ref)
VANTREL_INTEROP_BRIDGE(IListWrapper, si_cnt_list, kNoDelegate, Ref)
VANTREL_INTEROP_BRIDGE(RoColBaseWrapper, si_read_only_collection_base,
                       si_read_only_collection_base::btp_ReInterpretObj, Plain)
VANTREL_INTEROP_BRIDGE(ColBaseWrapper, si_collection_base, si_collection_base::btp_ReInterpretObj, Plain)
VANTREL_INTEROP_BRIDGE(ArrayWrapper, si_array, si_array::btp_ReInterpretObj, Plain)
VANTREL_INTEROP_BRIDGE(ArrListWrapper, si_array_list, si_array_list::btp_ReInterpretObj, Plain)

#undef VANTREL_INTEROP_BRIDGE

// Method tables: each type's own operations first, then the eight bridge
// methods. The list, array and collection operations of the six collection
// types go before the bridge methods.
PyMethodDef IDisposableWrapper_methods[] = {
    {"__enter__", return_self, METH_NOARGS, nullptr},
    {"__exit__", wrapper_exit, METH_VARARGS, nullptr},
    VANTREL_INTEROP_BRIDGE_METHODS(IDisposableWrapperBridge){nullptr, nullptr, 0, nullptr},
};

// No comma stands between the bridge macro and the terminating row because the macro's expansion
// brings its own trailing comma. The list macros do not, which is why they are followed by one in
// the tables below.
PyMethodDef IterWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(IterWrapperBridge){nullptr, nullptr, 0, nullptr},
};

PyMethodDef IterableWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(IterableWrapperBridge){nullptr, nullptr, 0, nullptr},
};

PyMethodDef IColWrapper_methods[] = {
    VANTREL_LIST_COUNT(IColProtocol),
    VANTREL_LIST_COPY(IColProtocol),
    VANTREL_LIST_CONTAINS(IColProtocol),
    VANTREL_INTEROP_BRIDGE_METHODS(IColWrapperBridge){nullptr, nullptr, 0, nullptr},
};

// The methods of the mutable untyped lists, in method-table order.
#define VANTREL_MUTABLE_LIST_METHODS(Protocol)                                                              \
    VANTREL_LIST_APPEND(Protocol), VANTREL_LIST_INSERT(Protocol), VANTREL_LIST_EXTEND(Protocol),           \
        VANTREL_LIST_REMOVE(Protocol), VANTREL_LIST_POP(Protocol), VANTREL_LIST_CLEAR(Protocol),            \
        VANTREL_LIST_INDEX(Protocol), VANTREL_LIST_COUNT(Protocol), VANTREL_LIST_CONTAINS(Protocol),        \
        VANTREL_LIST_SORT(Protocol), VANTREL_LIST_REVERSE(Protocol), VANTREL_LIST_COPY(Protocol)

PyMethodDef IListWrapper_methods[] = {
    VANTREL_MUTABLE_LIST_METHODS(IListProtocol),
    VANTREL_INTEROP_BRIDGE_METHODS(IListWrapperBridge){nullptr, nullptr, 0, nullptr},
};

// The same three operations as _IColWrapper, through the same protocol, so nothing here changes
// the collection. The table is separate because its bridge methods must be bound to this type's
// own helper class.
PyMethodDef RoColBaseWrapper_methods[] = {
    VANTREL_LIST_COUNT(IColProtocol),
    VANTREL_LIST_COPY(IColProtocol),
    VANTREL_LIST_CONTAINS(IColProtocol),
    VANTREL_INTEROP_BRIDGE_METHODS(RoColBaseWrapperBridge){nullptr, nullptr, 0, nullptr},
};

// The operations are those of IListProtocol and so call SiApiCntList, not SiApiCollectionBase.
PyMethodDef ColBaseWrapper_methods[] = {
    VANTREL_MUTABLE_LIST_METHODS(IListProtocol),
    VANTREL_INTEROP_BRIDGE_METHODS(ColBaseWrapperBridge){nullptr, nullptr, 0, nullptr},
};

// Nothing that would change the length is offered: there is no append, insert, extend, remove, pop
// or clear. Sorting and reversing remain, since they rearrange the elements in place.
PyMethodDef ArrayWrapper_methods[] = {
    VANTREL_LIST_INDEX(ArrayProtocol),
    VANTREL_LIST_COUNT(ArrayProtocol),
    VANTREL_LIST_SORT(ArrayProtocol),
    VANTREL_LIST_REVERSE(ArrayProtocol),
    VANTREL_LIST_COPY(ArrayProtocol),
    VANTREL_LIST_CONTAINS(ArrayProtocol),
    VANTREL_INTEROP_BRIDGE_METHODS(ArrayWrapperBridge){nullptr, nullptr, 0, nullptr},
};

// These are the same twelve operations as in VANTREL_MUTABLE_LIST_METHODS but in another order, so
// they are written out here. An operation added to the macro has to be added here as well.
PyMethodDef ArrListWrapper_methods[] = {
    VANTREL_LIST_EXTEND(ArrListProtocol),
    VANTREL_LIST_APPEND(ArrListProtocol),
    VANTREL_LIST_INSERT(ArrListProtocol),
    VANTREL_LIST_REMOVE(ArrListProtocol),
    VANTREL_LIST_POP(ArrListProtocol),
    VANTREL_LIST_CLEAR(ArrListProtocol),
    VANTREL_LIST_INDEX(ArrListProtocol),
    VANTREL_LIST_COUNT(ArrListProtocol),
    VANTREL_LIST_SORT(ArrListProtocol),
    VANTREL_LIST_REVERSE(ArrListProtocol),
    VANTREL_LIST_COPY(ArrListProtocol),
    VANTREL_LIST_CONTAINS(ArrListProtocol),
    VANTREL_INTEROP_BRIDGE_METHODS(ArrListWrapperBridge){nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// Type objects
// ---------------------------------------------------------------------------

// The slots all nine share: reference-wrapper release, hash and equality,
// the construction refusal, the interpreter's default flags and text form.
PyTypeObject interop_type(const char* name, newfunc new_slot, PyMethodDef* methods, PyGetSetDef* getset,
                          getiterfunc iter, iternextfunc iternext, PySequenceMethods* sequence = nullptr,
                          PyMappingMethods* mapping = nullptr) {
    PyTypeObject type = static_type_base();
    type.tp_name = name;
    // All nine types use the same instance layout, which is what lets the shared slots treat any
    // of their instances as a WrapperObject.
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_as_sequence = sequence;
    type.tp_as_mapping = mapping;
    // Hash and comparison are set as a pair. Python inherits them from the base only when a type
    // defines neither, and equal wrappers must have equal hashes, so neither should be replaced
    // alone.
    type.tp_hash = wrapper_hash;
    // The default flags do not include Py_TPFLAGS_BASETYPE, so a Python class cannot derive from
    // these types, nor Py_TPFLAGS_HAVE_GC, so the instances are not tracked by the cycle
    // collector.
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    // Null is a valid choice for the iteration, sequence and mapping slots: `iter()` on an
    // _IDisposableWrapper, for instance, raises TypeError.
    type.tp_iter = iter;
    type.tp_iternext = iternext;
    type.tp_methods = methods;
    type.tp_getset = getset;
    // Calling a type from Python runs tp_new first and tp_init second, so a binding problem is
    // reported in preference to the refusal to construct. Code that calls tp_new directly does not
    // pass through this slot.
    type.tp_init = init_without_constructor;
    type.tp_new = new_slot;
    return type;
}

// The argument must be a string literal, since it is joined to the prefix by literal
// concatenation. Python splits tp_name at the last dot: "_IterWrapper" becomes `__name__` and the
// part before it `__module__`.
#define VANTREL_INTEROP_NAME(short_name) "zantor.vantrel._wrpgen._interop." short_name

} // namespace

PyTypeObject IDisposableWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_IDisposableWrapper"), interop_new<IDisposableWrapper_ensure_ready>,
                 IDisposableWrapper_methods, nullptr, nullptr, nullptr);
// The only one of the nine with a tp_iternext. Its tp_iter returns the object itself, as Python
// requires of an iterator, so a partly consumed one can be passed to a `for` loop and continues
// where it stopped.
PyTypeObject IterWrapper_Type = interop_type(VANTREL_INTEROP_NAME("_IterWrapper"),
                                             interop_new<IterWrapper_ensure_ready>, IterWrapper_methods, nullptr,
                                             return_self_iter, IterWrapper_iternext);
PyTypeObject IterableWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_IterableWrapper"), interop_new<IterableWrapper_ensure_ready>,
                 IterableWrapper_methods, nullptr, IterableWrapper_iter, nullptr);
PyTypeObject IColWrapper_Type = interop_type(VANTREL_INTEROP_NAME("_IColWrapper"),
                                             interop_new<IColWrapper_ensure_ready>, IColWrapper_methods,
                                             collection_getset, IterableWrapper_iter, nullptr,
                 &collection_sequence, &collection_mapping);
PyTypeObject IListWrapper_Type = interop_type(VANTREL_INTEROP_NAME("_IListWrapper"),
                                              interop_new<IListWrapper_ensure_ready>, IListWrapper_methods,
                                              collection_getset, IterableWrapper_iter, nullptr,
                 &list_sequence, &list_mapping);
PyTypeObject RoColBaseWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_RoColBaseWrapper"), interop_new<RoColBaseWrapper_ensure_ready>,
                 RoColBaseWrapper_methods, collection_getset, IterableWrapper_iter, nullptr,
                 &collection_sequence, &collection_mapping);
PyTypeObject ColBaseWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_ColBaseWrapper"), interop_new<ColBaseWrapper_ensure_ready>,
                 ColBaseWrapper_methods, collection_getset, IterableWrapper_iter, nullptr,
                 &list_sequence, &list_mapping);
PyTypeObject ArrayWrapper_Type = interop_type(VANTREL_INTEROP_NAME("_ArrayWrapper"),
                                              interop_new<ArrayWrapper_ensure_ready>, ArrayWrapper_methods,
                                              array_getset, IterableWrapper_iter, nullptr,
                 &array_sequence, &array_mapping);
PyTypeObject ArrListWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_ArrListWrapper"), interop_new<ArrListWrapper_ensure_ready>,
                 ArrListWrapper_methods, array_list_getset, IterableWrapper_iter, nullptr,
                 &array_list_sequence, &array_list_mapping);

#undef VANTREL_INTEROP_NAME

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

int register_interop_base_types(PyObject* module) {
    struct Row {
        PyTypeObject* type;
        const char* name;
        // Rows that leave this member out get true from the default initialiser; _ShlBufferView is
        // the one that overrides it.
        bool marked = true;
    };
    // The names repeat the last part of each type's tp_name, and the two must be kept equal by
    // hand, or the module attribute would differ from the type's `__name__`. The last two types
    // are not among the nine defined above and are just registered here.
    static const Row rows[] = {
        {&IDisposableWrapper_Type, "_IDisposableWrapper"},
        {&IterWrapper_Type, "_IterWrapper"},
        {&IterableWrapper_Type, "_IterableWrapper"},
        {&IColWrapper_Type, "_IColWrapper"},
        {&IListWrapper_Type, "_IListWrapper"},
        {&RoColBaseWrapper_Type, "_RoColBaseWrapper"},
        {&ColBaseWrapper_Type, "_ColBaseWrapper"},
        {&ArrayWrapper_Type, "_ArrayWrapper"},
        {&ArrListWrapper_Type, "_ArrListWrapper"},
        {&ShlBufferView_Type, "_ShlBufferView", false}, // no class marks
        {&StreamWrapper_Type, "_StreamWrapper"},
    };
    for (const Row& row : rows) {
        // The loop stops at the first failure and undoes nothing: if the fourth row fails, the
        // first three types stay registered and the caller gets -1.
        if (register_static_type(module, row.type, row.name, false, row.marked, nullptr) < 0) return -1;
    }
    return 0;
}

} // namespace vantrel
