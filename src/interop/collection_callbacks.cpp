// The collection callbacks through which .NET reads and edits Python lists and
// sequences and walks Python iterators: the untyped set and PyGenericCallbacks.
#include "interop/collection_callbacks.h"

#include "classes.h"
#include "host/host_tables.h"
#include "interop/converters.h"
#include "interop/generic_types.h"
#include "interop/interface_types.h"
#include "interop/names.h"
#include "interop/sequence_protocol.h"
#include "interop/value_callbacks.h"
#include "interop/wrapper.h"

namespace vantrel {

namespace {

// ---------------------------------------------------------------------------
// Records: an element on its way to .NET
// ---------------------------------------------------------------------------

// Each gives `Record` and `to_record(item, out)`: 1, or 0 with the error.

struct VariantRecord {
    using Record = VariantRef;
    static int to_record(PyObject* item, Record* out) { return variant_from_python(item, out); }
};

// Only bool itself is a bool element.
struct BoolRecord {
    using Record = uint8_t;
    static int to_record(PyObject* item, Record* out) {
        if (!PyBool_Check(item)) {
            PyErr_Format(PyExc_TypeError, "can't build bool from '%s'", Py_TYPE(item)->tp_name);
            return 0;
        }
        *out = item == Py_True ? 1 : 0;
        return 1;
    }
};

// Numbers, strings (None: length -1) and the value structs (a HandleRef)
// through their argument converters.
template <class R, int (*Converter)(PyObject*, void*)>
struct ConverterRecord {
    using Record = R;
    static int to_record(PyObject* item, Record* out) { return Converter(item, out); }
};

using DoubleRecord = ConverterRecord<double, double_from_python>;
using FloatRecord = ConverterRecord<float, float_from_python>;
using Int16Record = ConverterRecord<int16_t, int16_from_python>;
using UInt16Record = ConverterRecord<uint16_t, uint16_from_python>;
using Int32Record = ConverterRecord<int32_t, int32_from_python>;
using StringRecord = ConverterRecord<StringRef, string_from_python>;
using FVector2Record = ConverterRecord<HandleRef, FVector2_from_python>;
using FVector3Record = ConverterRecord<HandleRef, FVector3_from_python>;
using FVector4Record = ConverterRecord<HandleRef, FVector4_from_python>;
using Vector2Record = ConverterRecord<HandleRef, Vector2_from_python>;
using Vector3Record = ConverterRecord<HandleRef, Vector3_from_python>;
using Vector4Record = ConverterRecord<HandleRef, Vector4_from_python>;

// Nodes (a bare handle) and the texture codecs Python may implement (a
// HandleRef: a bound instance's handle, or the Python implementation itself).
using NodeRecord = ConverterRecord<ClrHandle, Node_from_python>;
using TextureDecoderRecord = ConverterRecord<HandleRef, interface_converter<InterfaceId::ITextureDecoder>>;
using TextureEncoderRecord = ConverterRecord<HandleRef, interface_converter<InterfaceId::ITextureEncoder>>;

// Int32 arrays through the array argument converter: a wrapped Int32[] (or
// a .NET array it accepts) as its handle, a Python list as kind 2 and another
// sized sequence as kind 3, which .NET reads in turn through the int32
// entries; None as a null handle.
using Int32ArrayRecord = ConverterRecord<HandleRef, ArrayWrapper_1C150A13_from_python>;

// ---------------------------------------------------------------------------
// Elements: a value coming from .NET
// ---------------------------------------------------------------------------

// Each gives `Element` and `make(element)`: a new reference, or null with the
// error (a handle that no instance took is released).

// Untyped: a reference the callee takes over.
struct ObjectElement {
    using Element = PyObject*;
    static PyObject* make(Element item) {
        if (item == nullptr) PyErr_SetString(PyExc_SystemError, "no element was handed over");
        return item;
    }
};

// A .NET handle that a new instance of the class (made by its allocation
// slot) then owns; null stands for None.
template <PyTypeObject* Type>
struct ClassElement {
    using Element = ClrHandle;
    static PyObject* make(Element handle) { return box_handle(Type, handle); }
};

struct Int32Element {
    using Element = int32_t;
    static PyObject* make(Element value) { return PyLong_FromLong(value); }
};

// ---------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------

int32_t failed_fetch() { return PyErr_ExceptionMatches(PyExc_IndexError) ? -2 : -1; }

// A length as int32: OverflowError "the value of 'length' (%zi) is out of
// the INT32 range" from 2^31 on; -1 with the error pending on failure.
int32_t int32_length(Py_ssize_t length) {
    if (length < 0) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "a negative length was reported without an error");
        }
        return -1;
    }
    if (length > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the value of 'length' (%zi) is out of the INT32 range", length);
        return -1;
    }
    return static_cast<int32_t>(length);
}

// The iterator test of the interpreter: a usable next-item slot.
bool is_iterator(PyObject* object) {
#if PY_VERSION_HEX >= 0x030A0000
    return PyIter_Check(object) != 0;
#else
    iternextfunc next = Py_TYPE(object)->tp_iternext;
    return next != nullptr && next != &_PyObject_NextNotImplemented;
#endif
}

PyObject* no_iterator(PyObject* object) {
    PyErr_Format(PyExc_TypeError, "No iterator in '%s'", Py_TYPE(object)->tp_name);
    return nullptr;
}

// The list's method of that name called with the element.
PyObject* call_with(PyObject* list, PyObject* name, PyObject* item) {
    return PyObject_CallMethodObjArgs(list, name, item, nullptr);
}

// "index" of the list: the position, -1 when not there (its ValueError
// cleared), -2 on any other failure.
int32_t list_index_of(PyObject* list, PyObject* item) {
    PyObject* result = call_with(list, g_names.index, item);
    if (result == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) return -2;
        PyErr_Clear();
        return -1;
    }
    if (!has_index_method(result)) {
        PyErr_Format(PyExc_TypeError, "argument should be integer or None, not '%.200s'", Py_TYPE(result)->tp_name);
        Py_DECREF(result);
        return -2;
    }
    const Py_ssize_t position = PyNumber_AsSsize_t(result, PyExc_OverflowError);
    Py_DECREF(result);
    if (position == -1 && PyErr_Occurred()) return -2;
    if (!check_int32_index_value(position)) return -2;
    return static_cast<int32_t>(position);
}

// "index" or "remove" answering 1 yes, 0 not there (ValueError cleared), -1.
int32_t call_found(PyObject* list, PyObject* name, PyObject* item) {
    PyObject* result = call_with(list, name, item);
    if (result != nullptr) {
        Py_DECREF(result);
        return 1;
    }
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) return -1;
    PyErr_Clear();
    return 0;
}

// A sequence element through the sequence protocol; "item is null" when the
// fetch failed without an error.
PyObject* sequence_item(PyObject* sequence, Py_ssize_t position) {
    PyObject* item = PySequence_GetItem(sequence, position);
    if (item == nullptr && !PyErr_Occurred()) PyErr_SetString(PyExc_IndexError, "item is null");
    return item;
}

// The scan of a sequence for an equal element: the position, -1 at the end,
// -2 on failure. The length is asked before every position (contains) or
// once (index).
Py_ssize_t scan_sequence(PyObject* sequence, PyObject* item, bool length_each_step) {
    Py_ssize_t length = PySequence_Size(sequence);
    if (length < 0) return -2;
    for (Py_ssize_t position = 0; position < length; ++position) {
        PyObject* present = sequence_item(sequence, position);
        if (present == nullptr) return -2;
        const int equal = PyObject_RichCompareBool(present, item, Py_EQ);
        Py_DECREF(present);
        if (equal < 0) return -2;
        if (equal > 0) return position;
        if (length_each_step) {
            length = PySequence_Size(sequence);
            if (length < 0) return -2;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// The families
// ---------------------------------------------------------------------------

// Get from a list: the element stays borrowed from the list (which keeps it
// alive); it is held only while it is converted. Conversion may run Python
// code that takes the element out of the list: then nothing would keep alive
// what the record lends, and the get fails instead.
template <class R>
int32_t list_get(PyObject* list, int32_t index, typename R::Record* out) {
    PyObject* item = PyList_GetItem(list, index); // a negative index is out of range
    if (item == nullptr) return failed_fetch();
    Py_INCREF(item);
    const int converted = R::to_record(item, out);
    const bool still_held = index < PyList_GET_SIZE(list) && PyList_GET_ITEM(list, index) == item;
    Py_DECREF(item);
    if (!converted) return -1;
    if (!still_held) {
        collection_modified();
        return -1;
    }
    return 0;
}

// Get from a sequence: the element reference goes to .NET with its record.
template <class R>
int32_t sequence_get(PyObject* sequence, int32_t index, PyObject** out_item, typename R::Record* out) {
    PyObject* item = PySequence_GetItem(sequence, index);
    if (item == nullptr) return failed_fetch();
    if (!R::to_record(item, out)) {
        Py_DECREF(item);
        return -1;
    }
    *out_item = item;
    return 0;
}

template <class R>
int32_t iterator_next(PyObject* iterator, PyObject** out_item, typename R::Record* out) {
    if (!is_iterator(iterator)) {
        no_iterator(iterator);
        return 2;
    }
    PyObject* item = PyIter_Next(iterator);
    if (item == nullptr) return PyErr_Occurred() ? 2 : 1;
    if (!R::to_record(item, out)) {
        Py_DECREF(item);
        return 2;
    }
    *out_item = item;
    return 0;
}

// The list takes the element over, also when the store fails.
template <class M>
int32_t list_set(PyObject* list, int32_t index, typename M::Element element) {
    PyObject* item = M::make(element);
    if (item == nullptr) return -1;
    if (PyList_SetItem(list, index, item) < 0) return failed_fetch();
    return 0;
}

template <class M>
int32_t list_append(PyObject* list, typename M::Element element) {
    PyObject* item = M::make(element);
    if (item == nullptr) return -1;
    const int appended = PyList_Append(list, item);
    Py_DECREF(item);
    return appended < 0 ? -1 : 0;
}

template <class M>
int32_t list_insert(PyObject* list, int32_t index, typename M::Element element) {
    PyObject* item = M::make(element);
    if (item == nullptr) return -1;
    const int inserted = PyList_Insert(list, index, item);
    Py_DECREF(item);
    return inserted < 0 ? failed_fetch() : 0;
}

template <class M>
int32_t list_remove(PyObject* list, typename M::Element element) {
    PyObject* item = M::make(element);
    if (item == nullptr) return -1;
    const int32_t found = call_found(list, g_names.remove, item);
    Py_DECREF(item);
    return found;
}

template <class M>
int32_t list_contains(PyObject* list, typename M::Element element) {
    PyObject* item = M::make(element);
    if (item == nullptr) return -1;
    const int32_t found = call_found(list, g_names.index, item);
    Py_DECREF(item);
    return found;
}

template <class M>
int32_t list_index(PyObject* list, typename M::Element element) {
    PyObject* item = M::make(element);
    if (item == nullptr) return -2;
    const int32_t position = list_index_of(list, item);
    Py_DECREF(item);
    return position;
}

template <class M>
int32_t sequence_contains(PyObject* sequence, typename M::Element element) {
    PyObject* item = M::make(element);
    if (item == nullptr) return -1;
    const Py_ssize_t found = scan_sequence(sequence, item, true);
    Py_DECREF(item);
    return found == -2 ? -1 : (found >= 0 ? 1 : 0);
}

template <class M>
int32_t sequence_index(PyObject* sequence, typename M::Element element) {
    PyObject* item = M::make(element);
    if (item == nullptr) return -2;
    const Py_ssize_t found = scan_sequence(sequence, item, false);
    Py_DECREF(item);
    if (found < 0) return static_cast<int32_t>(found);
    if (!check_int32_index_value(found)) return -2;
    return static_cast<int32_t>(found);
}

template <class R, class M>
constexpr TypedListApi<typename R::Record, typename M::Element> typed_list_api() {
    return {list_get<R>,      list_set<M>,      list_append<M>, list_insert<M>,
            list_remove<M>, list_contains<M>, list_index<M>};
}

template <class R, class M>
constexpr TypedSequenceApi<typename R::Record, typename M::Element> typed_sequence_api() {
    return {sequence_get<R>, sequence_contains<M>, sequence_index<M>};
}

// ---------------------------------------------------------------------------
// The untyped set
// ---------------------------------------------------------------------------

int32_t iterator_api_next(PyObject* iterator, PyObject** out_item, VariantRef* out) {
    return iterator_next<VariantRecord>(iterator, out_item, out);
}

int32_t list_length(PyObject* list) { return int32_length(PyList_Size(list)); }

int32_t list_pop(PyObject* list, int32_t index) {
    PyObject* position = PyLong_FromLong(index);
    if (position == nullptr) return -1;
    PyObject* popped = call_with(list, g_names.pop, position);
    Py_DECREF(position);
    if (popped == nullptr) return failed_fetch();
    Py_DECREF(popped);
    return 0;
}

int32_t clear(PyObject* object) {
    PyObject* result = PyObject_CallMethodObjArgs(object, g_names.clear, nullptr);
    if (result == nullptr) return -1;
    Py_DECREF(result);
    return 0;
}

int32_t sequence_length(PyObject* object) { return int32_length(PySequence_Size(object)); }

// The object's own iteration slot is called, so that a slot returning a
// non-iterator is caught here; objects without one iterate as sequences.
PyObject* iterator_of(PyObject* object) {
    getiterfunc iter = Py_TYPE(object)->tp_iter;
    PyObject* iterator = iter != nullptr ? iter(object) : PyObject_GetIter(object);
    if (iterator == nullptr) return nullptr;
    if (!is_iterator(iterator)) {
        Py_DECREF(iterator);
        return no_iterator(object);
    }
    return iterator;
}

int32_t generic_length(PyObject* object) { return int32_length(PyObject_Size(object)); }

int32_t object_list_append(PyObject* list, PyObject* item) {
    const int appended = PyList_Append(list, item);
    Py_DECREF(item);
    if (appended < 0) return -1;
    return int32_length(PyList_GET_SIZE(list));
}

int32_t object_list_remove(PyObject* list, PyObject* item) {
    PyObject* result = call_with(list, g_names.remove, item);
    Py_DECREF(item);
    if (result == nullptr) return -1;
    Py_DECREF(result);
    return 0;
}

// The untyped get from a sequence hands the element reference to .NET in the
// record itself. A record of kind 0 or 1 carries a handle instead, so .NET
// cannot release the reference: it is released here when the sequence still
// holds the element (whose wrapper keeps the handle alive); an element that
// nothing else holds keeps its reference rather than leave .NET a dead handle.
int32_t object_sequence_get(PyObject* sequence, int32_t index, VariantRef* out) {
    PyObject* item = PySequence_GetItem(sequence, index);
    if (item == nullptr) return failed_fetch();
    if (!variant_from_python(item, out)) {
        Py_DECREF(item);
        return -1;
    }
    const bool carries_handle = out->kind == kVariantHandle || out->kind == kVariantStruct;
    if (carries_handle && (out->pointer == nullptr || Py_REFCNT(item) > 1)) {
        Py_DECREF(item);
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

const IteratorApi iterator_api = {iterator_api_next};

const ContainerApi container_api = {
    list_length, list_pop, clear, sequence_length, iterator_of, generic_length, read_char,
};

const ObjectListApi object_list_api = {
    list_get<VariantRecord>,   list_set<ObjectElement>,      object_list_append,       list_insert<ObjectElement>,
    object_list_remove,        list_contains<ObjectElement>, list_index<ObjectElement>,
};

const ObjectSequenceApi object_sequence_api = {
    object_sequence_get,
    sequence_contains<ObjectElement>,
    sequence_index<ObjectElement>,
};

namespace {
// The glTF metadata's enum values and properties: bare handles of their
// wrappers (or of .NET objects of their classes), None as a null handle.
using EnumValueRecord = ConverterRecord<ClrHandle, StructuralMetadata_EnumValue_from_python>;
using PropertyRecord = ConverterRecord<ClrHandle, StructuralMetadata_Property_from_python>;
using NodeElement = ClassElement<&Node_Type>;
using Int32ArrayElement = ClassElement<&ArrayWrapper_1C150A13_Type>;
using Vector4Element = ClassElement<&Vector4_Type>;
} // namespace

namespace generic {
template <class R>
constexpr ListItemFetcher<typename R::Record> list_fetcher() {
    return {list_get<R>};
}
template <class R>
constexpr SequenceItemFetcher<typename R::Record> sequence_fetcher() {
    return {sequence_get<R>};
}
template <class R>
constexpr IteratorItemFetcher<typename R::Record> iterator_fetcher() {
    return {iterator_next<R>};
}
} // namespace generic

using generic::iterator_fetcher;
using generic::list_fetcher;
using generic::sequence_fetcher;

const generic::HandleList generic_enum_value_list = list_fetcher<EnumValueRecord>();
const generic::HandleList generic_property_list = list_fetcher<PropertyRecord>();
const generic::HandleIterator generic_node_iterator = iterator_fetcher<NodeRecord>();
const generic::HandleListApi generic_node_list_api = typed_list_api<NodeRecord, NodeElement>();
const generic::RefList generic_texture_decoder_list = list_fetcher<TextureDecoderRecord>();
const generic::RefList generic_texture_encoder_list = list_fetcher<TextureEncoderRecord>();
const generic::RefList generic_fvector2_list = list_fetcher<FVector2Record>();
const generic::RefList generic_fvector3_list = list_fetcher<FVector3Record>();
const generic::RefList generic_fvector4_list = list_fetcher<FVector4Record>();
const generic::RefIterator generic_vector2_iterator = iterator_fetcher<Vector2Record>();
const generic::RefList generic_vector2_list = list_fetcher<Vector2Record>();
const generic::RefIterator generic_vector3_iterator = iterator_fetcher<Vector3Record>();
const generic::RefList generic_vector3_list = list_fetcher<Vector3Record>();
const generic::RefIterator generic_vector4_iterator = iterator_fetcher<Vector4Record>();
const generic::RefListApi generic_vector4_list_api = typed_list_api<Vector4Record, Vector4Element>();
const generic::BoolList generic_bool_list = list_fetcher<BoolRecord>();
const generic::DoubleList generic_double_list = list_fetcher<DoubleRecord>();
const generic::Int16List generic_int16_list = list_fetcher<Int16Record>();
const generic::Int32ListApi generic_int32_list_api = typed_list_api<Int32Record, Int32Element>();
const generic::Int32Iterator generic_int32_iterator = iterator_fetcher<Int32Record>();
const generic::RefIterator generic_int32_array_iterator = iterator_fetcher<Int32ArrayRecord>();
const generic::RefListApi generic_int32_array_list_api = typed_list_api<Int32ArrayRecord, Int32ArrayElement>();
const generic::FloatList generic_float_list = list_fetcher<FloatRecord>();
const generic::StringList generic_string_list = list_fetcher<StringRecord>();
const generic::UInt16List generic_uint16_list = list_fetcher<UInt16Record>();
const generic::UInt32List generic_uint32_list = {read_uint32_list_item};
const generic::HandleSequence generic_enum_value_sequence = sequence_fetcher<EnumValueRecord>();
const generic::HandleSequence generic_property_sequence = sequence_fetcher<PropertyRecord>();
const generic::HandleSequenceApi generic_node_sequence_api = typed_sequence_api<NodeRecord, NodeElement>();
const generic::RefSequence generic_texture_decoder_sequence = sequence_fetcher<TextureDecoderRecord>();
const generic::RefSequence generic_texture_encoder_sequence = sequence_fetcher<TextureEncoderRecord>();
const generic::RefSequence generic_fvector2_sequence = sequence_fetcher<FVector2Record>();
const generic::RefSequence generic_fvector3_sequence = sequence_fetcher<FVector3Record>();
const generic::RefSequence generic_fvector4_sequence = sequence_fetcher<FVector4Record>();
const generic::RefSequence generic_vector2_sequence = sequence_fetcher<Vector2Record>();
const generic::RefSequence generic_vector3_sequence = sequence_fetcher<Vector3Record>();
const generic::RefSequenceApi generic_vector4_sequence_api = typed_sequence_api<Vector4Record, Vector4Element>();
const generic::BoolSequence generic_bool_sequence = sequence_fetcher<BoolRecord>();
const generic::DoubleSequence generic_double_sequence = sequence_fetcher<DoubleRecord>();
const generic::Int16Sequence generic_int16_sequence = sequence_fetcher<Int16Record>();
const generic::Int32SequenceApi generic_int32_sequence_api = typed_sequence_api<Int32Record, Int32Element>();
const generic::RefSequenceApi generic_int32_array_sequence_api =
    typed_sequence_api<Int32ArrayRecord, Int32ArrayElement>();
const generic::FloatSequence generic_float_sequence = sequence_fetcher<FloatRecord>();
const generic::StringSequence generic_string_sequence = sequence_fetcher<StringRecord>();
const generic::UInt16Sequence generic_uint16_sequence = sequence_fetcher<UInt16Record>();
const generic::UInt32Sequence generic_uint32_sequence = {read_uint32_sequence_item};

} // namespace vantrel
