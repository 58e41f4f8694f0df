#include "interop/interop_types.h"

#include <initializer_list>

#include "interop/bridge_methods.h"
#include "interop/types.h"
#include "interop/wrapper.h"
#include "py_modules/projects/PyM_vantrel_1A881341/registration.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Helper tables
// ---------------------------------------------------------------------------

#define VANTREL_SLOT_NAME(name) #name,
#define VANTREL_HELPER_TABLE(Owner, Slots, LIST, helper_class)                                               \
    const BindingTable<Slots::kCount>& Owner##_binding_table() {                                              \
        static const char* const names[] = {LIST(VANTREL_SLOT_NAME)};                                        \
        static const BindingTable<Slots::kCount> table =                                                      \
            make_binding_table("Zantor.WrpGen.Interop." helper_class, names);                                 \
        return table;                                                                                         \
    }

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

namespace {

using TableAccessor = const BindingTableBase& (*)();

// The own table, then the dependencies in order; a table is filled only when
// every table before it is usable, so the first failure also ends the fills.
TypeReadiness table_chain_readiness(TableAccessor own, std::initializer_list<TableAccessor> dependencies) {
    const BindingTableBase& own_table = own();
    if (own_table.failed) return make_readiness(&own_table, {});
    for (TableAccessor dependency : dependencies) {
        const BindingTableBase& table = dependency();
        if (table.failed) return make_readiness(nullptr, {table});
    }
    return TypeReadiness{};
}

#define VANTREL_TABLE(Owner) []() -> const BindingTableBase& { return Owner##_binding_table(); }

} // namespace

#define VANTREL_INTEROP_READINESS(Name, ...)                                                                  \
    const TypeReadiness& Name##_readiness() {                                                                 \
        static const TypeReadiness readiness = table_chain_readiness(__VA_ARGS__);                            \
        return readiness;                                                                                     \
    }                                                                                                         \
    bool Name##_ensure_ready() { return ensure_type_ready(Name##_readiness()) != 0; }

VANTREL_INTEROP_READINESS(IDisposableWrapper, VANTREL_TABLE(IDisposableWrapper), {})
VANTREL_INTEROP_READINESS(IterWrapper, VANTREL_TABLE(IterWrapper), {})
VANTREL_INTEROP_READINESS(IterableWrapper, VANTREL_TABLE(IterableWrapper), {})
VANTREL_INTEROP_READINESS(IColWrapper, VANTREL_TABLE(IColWrapper), {VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(IListWrapper, VANTREL_TABLE(IListWrapper),
                          {VANTREL_TABLE(IColWrapper), VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(RoColBaseWrapper, VANTREL_TABLE(RoColBaseWrapper),
                          {VANTREL_TABLE(IColWrapper), VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(ColBaseWrapper, VANTREL_TABLE(ColBaseWrapper),
                          {VANTREL_TABLE(IListWrapper), VANTREL_TABLE(IColWrapper), VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(ArrayWrapper, VANTREL_TABLE(ArrayWrapper), {VANTREL_TABLE(IterableWrapper)})
VANTREL_INTEROP_READINESS(ArrListWrapper, VANTREL_TABLE(ArrListWrapper), {VANTREL_TABLE(IterableWrapper)})

#undef VANTREL_INTEROP_READINESS
#undef VANTREL_TABLE

// ---------------------------------------------------------------------------
// Iteration and length
// ---------------------------------------------------------------------------

PyObject* IterableWrapper_iter(PyObject* self) {
    return enumerable_iter<&IterableWrapper_binding_table, &IterWrapper_Type>(self);
}

PyObject* IterWrapper_iternext(PyObject* self) {
    auto move_next = IterWrapper_binding_table().get<interop_fn::MoveNext>(si_enumerator::MoveNext);
    PyObject* item = nullptr;
    int32_t status = move_next(handle_of(self), &item);
    if (status == 0) {
        if (item != nullptr) return item;
        if (PyErr_Occurred()) return nullptr;
        Py_RETURN_NONE; // a null element
    }
    if (status == 1) PyErr_SetNone(PyExc_StopIteration);
    return nullptr;
}

Py_ssize_t interop_length(PyObject* self, interop_fn::SqLength sq_length) {
    int32_t count = sq_length(handle_of(self));
    if (PyErr_Occurred()) return -1;
    if (count < 0) {
        PyErr_SetString(PyExc_SystemError, "a .NET collection reported a negative length without an error");
        return -1;
    }
    return count;
}

namespace {

PyObject* length_value(Py_ssize_t count) { return count < 0 ? nullptr : PyLong_FromSsize_t(count); }

// The read-only property `length`, through the SqLength of the table the
// type's length operations use.
PyObject* collection_length(PyObject* self, void*) {
    return length_value(interop_length(
        self, IColWrapper_binding_table().get<interop_fn::SqLength>(si_cnt_collection::SqLength)));
}

PyObject* array_length(PyObject* self, void*) {
    return length_value(
        interop_length(self, ArrayWrapper_binding_table().get<interop_fn::SqLength>(si_array::SqLength)));
}

PyObject* array_list_length(PyObject* self, void*) {
    return length_value(
        interop_length(self, ArrListWrapper_binding_table().get<interop_fn::SqLength>(si_array_list::SqLength)));
}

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
// Construction and bridge methods
// ---------------------------------------------------------------------------

// tp_new of every base type: the readiness check, then an unbound instance
// (handle null, kind 0) into which boxing code stores a handle. Arguments are
// ignored; a call from Python then fails in tp_init.
template <bool (*EnsureReady)()>
PyObject* interop_new(PyTypeObject* type, PyObject*, PyObject*) {
    if (EnsureReady()) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    as_wrapper(self)->handle = nullptr;
    return self;
}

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

PyMethodDef IterWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(IterWrapperBridge){nullptr, nullptr, 0, nullptr},
};

PyMethodDef IterableWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(IterableWrapperBridge){nullptr, nullptr, 0, nullptr},
};

PyMethodDef IColWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(IColWrapperBridge){nullptr, nullptr, 0, nullptr},
};

PyMethodDef IListWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(IListWrapperBridge){nullptr, nullptr, 0, nullptr},
};

PyMethodDef RoColBaseWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(RoColBaseWrapperBridge){nullptr, nullptr, 0, nullptr},
};

PyMethodDef ColBaseWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(ColBaseWrapperBridge){nullptr, nullptr, 0, nullptr},
};

PyMethodDef ArrayWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(ArrayWrapperBridge){nullptr, nullptr, 0, nullptr},
};

PyMethodDef ArrListWrapper_methods[] = {
    VANTREL_INTEROP_BRIDGE_METHODS(ArrListWrapperBridge){nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// Type objects
// ---------------------------------------------------------------------------

// The slots all nine share: reference-wrapper release, hash and equality,
// the construction refusal, the interpreter's default flags and text form.
PyTypeObject interop_type(const char* name, newfunc new_slot, PyMethodDef* methods, PyGetSetDef* getset,
                          getiterfunc iter, iternextfunc iternext) {
    PyTypeObject type = static_type_base();
    type.tp_name = name;
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_hash = wrapper_hash;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    type.tp_iter = iter;
    type.tp_iternext = iternext;
    type.tp_methods = methods;
    type.tp_getset = getset;
    type.tp_init = init_without_constructor;
    type.tp_new = new_slot;
    return type;
}

#define VANTREL_INTEROP_NAME(short_name) "zantor.vantrel._wrpgen._interop." short_name

} // namespace

PyTypeObject IDisposableWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_IDisposableWrapper"), interop_new<IDisposableWrapper_ensure_ready>,
                 IDisposableWrapper_methods, nullptr, nullptr, nullptr);
PyTypeObject IterWrapper_Type = interop_type(VANTREL_INTEROP_NAME("_IterWrapper"),
                                             interop_new<IterWrapper_ensure_ready>, IterWrapper_methods, nullptr,
                                             return_self_iter, IterWrapper_iternext);
PyTypeObject IterableWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_IterableWrapper"), interop_new<IterableWrapper_ensure_ready>,
                 IterableWrapper_methods, nullptr, IterableWrapper_iter, nullptr);
PyTypeObject IColWrapper_Type = interop_type(VANTREL_INTEROP_NAME("_IColWrapper"),
                                             interop_new<IColWrapper_ensure_ready>, IColWrapper_methods,
                                             collection_getset, IterableWrapper_iter, nullptr);
PyTypeObject IListWrapper_Type = interop_type(VANTREL_INTEROP_NAME("_IListWrapper"),
                                              interop_new<IListWrapper_ensure_ready>, IListWrapper_methods,
                                              collection_getset, IterableWrapper_iter, nullptr);
PyTypeObject RoColBaseWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_RoColBaseWrapper"), interop_new<RoColBaseWrapper_ensure_ready>,
                 RoColBaseWrapper_methods, collection_getset, IterableWrapper_iter, nullptr);
PyTypeObject ColBaseWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_ColBaseWrapper"), interop_new<ColBaseWrapper_ensure_ready>,
                 ColBaseWrapper_methods, collection_getset, IterableWrapper_iter, nullptr);
PyTypeObject ArrayWrapper_Type = interop_type(VANTREL_INTEROP_NAME("_ArrayWrapper"),
                                              interop_new<ArrayWrapper_ensure_ready>, ArrayWrapper_methods,
                                              array_getset, IterableWrapper_iter, nullptr);
PyTypeObject ArrListWrapper_Type =
    interop_type(VANTREL_INTEROP_NAME("_ArrListWrapper"), interop_new<ArrListWrapper_ensure_ready>,
                 ArrListWrapper_methods, array_list_getset, IterableWrapper_iter, nullptr);

#undef VANTREL_INTEROP_NAME

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

int register_interop_base_types(PyObject* module) {
    struct Row {
        PyTypeObject* type;
        const char* name;
    };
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
        // _ShlBufferView (without class marks) and _StreamWrapper follow here,
        // in this order, with the stream types.
    };
    for (const Row& row : rows) {
        if (register_static_type(module, row.type, row.name, false, true, nullptr) < 0) return -1;
    }
    return 0;
}

} // namespace vantrel
