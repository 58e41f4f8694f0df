// The untyped interop base types of zantor.vantrel._wrpgen._interop: a .NET
// object seen as a disposable object, an enumerator, an enumerable, a
// collection, a list, an array or one of the .NET collection base classes,
// without knowing its element type. Each type reaches .NET through one helper
// class of the bridge assembly ("Zantor.WrpGen.Interop.SiApi*"), whose
// delegates are kept in a process-wide binding table; the positions of the
// delegates in each table are the enumerators below.
#pragma once

#include <Python.h>

#include <cstddef>

#include "interop/binding.h"
#include "interop/records.h"

// The delegates of each helper class, in slot order.
#define VANTREL_SI_API_DISPOSABLE(X) X(btp_IsAssignable) X(btp_TypeOf) X(btp_CastTo) X(btp_CastAs)
#define VANTREL_SI_API_ENUMERATOR(X) X(MoveNext) X(btp_IsAssignable) X(btp_TypeOf) X(btp_CastTo) X(btp_CastAs)
#define VANTREL_SI_API_ENUMERABLE(X) X(GetEnumerator) X(btp_IsAssignable) X(btp_TypeOf) X(btp_CastTo) X(btp_CastAs)
#define VANTREL_SI_API_CNT_COLLECTION(X)                                                                      \
    X(SqLength) X(SqContains) X(CountOf) X(btp_IsAssignable) X(btp_TypeOf) X(btp_CastTo) X(btp_CastAs)
#define VANTREL_SI_API_CNT_LIST(X)                                                                            \
    X(SqGetItem) X(SqGetItemNoCheck) X(SqSetItem) X(SqSetItemNoCheck) X(Add) X(Insert) X(Remove) X(RemoveAt)  \
    X(Pop) X(Clear) X(SqInplaceConcat) X(SqInplaceRepeat) X(MpSetItems) X(MpRemoveItems) X(Reverse) X(Sort)   \
    X(IndexBy) X(SqContains) X(CountOf) X(btp_IsAssignable) X(btp_TypeOf) X(btp_CastTo) X(btp_CastAs)
#define VANTREL_SI_API_READ_ONLY_COLLECTION_BASE(X)                                                           \
    X(btp_IsAssignable) X(btp_TypeOf) X(btp_CastTo) X(btp_ReInterpretObj) X(btp_CastAs)
#define VANTREL_SI_API_COLLECTION_BASE(X)                                                                     \
    X(btp_IsAssignable) X(btp_TypeOf) X(btp_CastTo) X(btp_ReInterpretObj) X(btp_CastAs)
// "SqSetItemNoChek" is the .NET method's own spelling in the two array classes.
#define VANTREL_SI_API_ARRAY(X)                                                                               \
    X(SqLength) X(SqContains) X(SqGetItem) X(SqGetItemNoCheck) X(SqSetItem) X(SqSetItemNoChek) X(MpSetItems)  \
    X(Reverse) X(Sort) X(IndexBy) X(CountOf) X(btp_IsAssignable) X(btp_TypeOf) X(btp_CastTo)                 \
    X(btp_ReInterpretObj) X(btp_CastAs)
#define VANTREL_SI_API_ARRAY_LIST(X)                                                                          \
    X(SqLength) X(Add) X(Remove) X(Clear) X(SqContains) X(SqGetItem) X(SqGetItemNoCheck) X(SqSetItem)         \
    X(SqSetItemNoChek) X(Insert) X(RemoveAt) X(Pop) X(SqInplaceConcat) X(SqInplaceRepeat) X(MpSetItems)       \
    X(MpRemoveItems) X(Reverse) X(Sort) X(IndexBy) X(CountOf) X(EnsureCapacity) X(btp_IsAssignable)          \
    X(btp_TypeOf) X(btp_CastTo) X(btp_ReInterpretObj) X(btp_CastAs)

namespace vantrel {

#define VANTREL_SLOT_ENUMERATOR(name) name,
namespace si_disposable { enum Slot : size_t { VANTREL_SI_API_DISPOSABLE(VANTREL_SLOT_ENUMERATOR) kCount }; }
namespace si_enumerator { enum Slot : size_t { VANTREL_SI_API_ENUMERATOR(VANTREL_SLOT_ENUMERATOR) kCount }; }
namespace si_enumerable { enum Slot : size_t { VANTREL_SI_API_ENUMERABLE(VANTREL_SLOT_ENUMERATOR) kCount }; }
namespace si_cnt_collection { enum Slot : size_t { VANTREL_SI_API_CNT_COLLECTION(VANTREL_SLOT_ENUMERATOR) kCount }; }
namespace si_cnt_list { enum Slot : size_t { VANTREL_SI_API_CNT_LIST(VANTREL_SLOT_ENUMERATOR) kCount }; }
namespace si_read_only_collection_base {
enum Slot : size_t { VANTREL_SI_API_READ_ONLY_COLLECTION_BASE(VANTREL_SLOT_ENUMERATOR) kCount };
}
namespace si_collection_base { enum Slot : size_t { VANTREL_SI_API_COLLECTION_BASE(VANTREL_SLOT_ENUMERATOR) kCount }; }
namespace si_array { enum Slot : size_t { VANTREL_SI_API_ARRAY(VANTREL_SLOT_ENUMERATOR) kCount }; }
namespace si_array_list { enum Slot : size_t { VANTREL_SI_API_ARRAY_LIST(VANTREL_SLOT_ENUMERATOR) kCount }; }
#undef VANTREL_SLOT_ENUMERATOR

// The helper tables, each named after the type that owns it, filled on first
// use and kept for the process.
const BindingTable<si_disposable::kCount>& IDisposableWrapper_binding_table();         // SiApiDisposable
const BindingTable<si_enumerator::kCount>& IterWrapper_binding_table();                // SiApiEnumerator
const BindingTable<si_enumerable::kCount>& IterableWrapper_binding_table();            // SiApiEnumerable
const BindingTable<si_cnt_collection::kCount>& IColWrapper_binding_table();            // SiApiCntCollection
const BindingTable<si_cnt_list::kCount>& IListWrapper_binding_table();                 // SiApiCntList
const BindingTable<si_read_only_collection_base::kCount>& RoColBaseWrapper_binding_table(); // SiApiReadOnlyCollectionBase
const BindingTable<si_collection_base::kCount>& ColBaseWrapper_binding_table();        // SiApiCollectionBase
const BindingTable<si_array::kCount>& ArrayWrapper_binding_table();                    // SiApiArray
const BindingTable<si_array_list::kCount>& ArrListWrapper_binding_table();             // SiApiArrayList

// Readiness of each type (own table, then the tables its operations call),
// and its check: false when ready, else the TypeError is raised and true
// returned. The SiApiDisposable table and the _ArrayWrapper readiness are
// dependencies of generated types too.
#define VANTREL_INTEROP_TYPES(X)                                                                              \
    X(IDisposableWrapper) X(IterWrapper) X(IterableWrapper) X(IColWrapper) X(IListWrapper) X(RoColBaseWrapper)  \
    X(ColBaseWrapper) X(ArrayWrapper) X(ArrListWrapper)

#define VANTREL_DECLARE_INTEROP_TYPE(Name)                                                                    \
    const TypeReadiness& Name##_readiness();                                                                  \
    bool Name##_ensure_ready();                                                                               \
    extern PyTypeObject Name##_Type;
VANTREL_INTEROP_TYPES(VANTREL_DECLARE_INTEROP_TYPE)
#undef VANTREL_DECLARE_INTEROP_TYPE

// tp_iter of _IterableWrapper and of the six collection types: a new
// _IterWrapper over the .NET enumerator.
PyObject* IterableWrapper_iter(PyObject* self);
// tp_iternext of _IterWrapper.
PyObject* IterWrapper_iternext(PyObject* self);

// The item count of a collection through an SqLength delegate: the count, or
// -1 with an error set (the host's, or SystemError for a negative count
// reported without one).
Py_ssize_t interop_length(PyObject* self, interop_fn::SqLength sq_length);

// The argument converter of untyped .NET array parameters ("O&" protocol,
// out: HandleRef): None, an _ArrayWrapper (or a generated array type), a
// .NET object the array class accepts, a Python list (kind 2) or another
// sized sequence (kind 3, both borrowed for the call). 1, or 0 with TypeError.
int ArrayWrapper_from_python(PyObject* object, void* out);

// Readies, marks and adds the base types to zantor.vantrel._wrpgen._interop.
// 0, or -1 with ImportError.
int register_interop_base_types(PyObject* module);

} // namespace vantrel
