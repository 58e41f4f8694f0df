// Everything that crosses between the module and the .NET side: the argument
// records, the callback tables the module hands to .NET, the signatures of the
// host delegates and of the host wrapper library's exports.
//
// This is the one header of the module that code outside it (the host wrapper
// library and the runtime) may include, so it must not depend on Python.h:
// Python objects appear only as pointers to the opaque `struct _object`.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _object PyObject;

namespace vantrel {

// An opaque .NET object handle; null stands for no object.
using ClrHandle = void*;

// ---------------------------------------------------------------------------
// Argument records
// ---------------------------------------------------------------------------

// Kinds of a HandleRef / VariantRef that carry a handle or a Python object.
enum HandleKind : int32_t {
    kHandleObject = 0,     // handle of a .NET reference object (null: None)
    kHandleStruct = 1,     // handle of a .NET value struct
    kHandlePyObject = 2,   // the Python object itself, borrowed
    kHandlePySequence = 3, // another sized Python sequence, borrowed
    kHandlePyStream = 6,   // a Python object handed back unchanged (stream results)
};

struct HandleRef {
    int32_t kind;
    void* pointer;
};

struct StringRef {
    int32_t length;   // code points; -1 for None
    int32_t width;    // bytes per code point: 1, 2 or 4; 0 for None
    const void* data; // into the str's own storage; null for None
    // (string_from_python sets only the length for None: the caller's record
    // starts as {-1, 0, null}.)
};

// Size of a CPython buffer view (Py_buffer) on 64-bit builds.
constexpr size_t kBufferViewSize = 80;

struct ByteBufferRef {
    int32_t acquired; // 1 once a buffer view is held
    void* view;       // caller-provided, zeroed storage of kBufferViewSize bytes
    const void* data; // null for None
    int32_t length;
};

enum VariantKind : int32_t {
    kVariantHandle = 0,
    kVariantStruct = 1,
    kVariantStr = 2,
    kVariantBytes = 3,
    kVariantBool = 4,
    kVariantInt = 5,
    kVariantFloat = 6,
    kVariantDecimal = 7,
    kVariantDecimalTuple = 8,
    kVariantDateTime = 9,
    kVariantDate = 10,
    kVariantTime = 11,
    kVariantTimeDelta = 12,
    kVariantUuid = 13,
    kVariantList = 14,
    kVariantTuple = 15,
};

struct VariantRef {
    int32_t kind;
    void* pointer; // a handle for kinds 0 and 1, else the Python object
};

// Optional (.NET nullable) arguments. An optional int32 or int32 enum is
// passed by value as 8 bytes: the present flag in the low half, the value in
// the high half ({0, 0} when absent).
struct OptionalInt32 {
    int32_t has_value;
    int32_t value;
};
static_assert(sizeof(OptionalInt32) == 8, "an optional int32 is one 8-byte word");

// An optional value struct is passed as a pointer to this record: the present
// flag, then the HandleRef that holds the value (always set; {0, null} when
// absent).
struct OptionalStructRef {
    int32_t has_value;
    HandleRef* target;
};
static_assert(sizeof(OptionalStructRef) == 16, "the optional struct record is two words");

// An optional Boolean crosses by value in both directions as 8 bytes: the
// present flag, then the value byte (0 false, 1 true; 0 when absent), then
// padding without meaning.
struct OptionalBool {
    int32_t has_value;
    uint8_t value;
};
static_assert(sizeof(OptionalBool) == 8, "an optional Boolean is one 8-byte word");

// An optional DateTime argument is passed as a pointer to this record: the
// present flag, then the ticks with their kind bits (0 when absent).
struct OptionalDateTime {
    int32_t has_value;
    int64_t ticks;
};
static_assert(sizeof(OptionalDateTime) == 16, "the optional DateTime record is two words");

// An optional result .NET builds as a Python object (a DateTime), returned by
// value: the present flag, then a new reference, valid only when the flag is
// set.
struct OptionalObject {
    int32_t has_value;
    PyObject* object;
};
static_assert(sizeof(OptionalObject) == 16, "the optional object record is two words");

struct TypeArgRef {
    ClrHandle handle; // the System.Type object
    PyObject* held;   // a reference made by the conversion, released after the call
};

// .NET System.Decimal: 96-bit mantissa (lo least significant), scale in bits
// 16..23 of flags, sign in bit 31.
struct NetDecimal {
    uint32_t lo;
    uint32_t mid;
    uint32_t hi;
    uint32_t flags;
};

// A DateTime together with a UTC offset, both in ticks.
struct NetDateTimeWithOffset {
    int64_t ticks;
    int64_t offset;
};

// DateTime ticks carry their kind in the top two bits.
constexpr uint64_t kDateTimeKindMask = 0xC000000000000000ull;
constexpr uint64_t kDateTimeKindUtc = 0x4000000000000000ull;
constexpr int64_t kMaxDateTimeTicks = 3155378975999999999ll;
constexpr int64_t kTicksPerDay = 864000000000ll;

// ---------------------------------------------------------------------------
// Host callbacks (registered one by one with ExchangeHost)
// ---------------------------------------------------------------------------

using ExceptionCallback = void (*)(PyObject* type_name, PyObject* message);
using CatchAndClearCallback = int32_t (*)(PyObject** out_text, StringRef* out_view);
using U16StringBuilder = char16_t* (*)(const char16_t* chars, int32_t count);
using PyStrBuilder = PyObject* (*)(const char16_t* chars, int32_t count);
using PyBytesBuilder = PyObject* (*)(const uint8_t* bytes, int32_t count);

// ---------------------------------------------------------------------------
// Callback tables (their order is shared with the bridge assembly)
// ---------------------------------------------------------------------------

struct PyObjApiCallbacks {
    PyObject* (*new_none)();
    void (*add_ref)(PyObject* object);
    void (*release)(PyObject* object);
    PyObject* (*intern)(const char* utf8);
};

struct ValueReaders {
    int32_t (*read_str)(PyObject* value, StringRef* out);
    uint8_t (*read_bool)(PyObject* value);
    int32_t (*read_integer)(PyObject* value, int64_t* out);
    int32_t (*read_float)(PyObject* value, double* out);
    int32_t (*read_decimal)(PyObject* value, NetDecimal* out);
    int32_t (*read_decimal_tuple)(PyObject* value, NetDecimal* out);
    int32_t (*read_datetime)(PyObject* value, NetDateTimeWithOffset* out);
    int32_t (*read_date)(PyObject* value, int64_t* out);
    int32_t (*read_time)(PyObject* value, NetDateTimeWithOffset* out);
    int32_t (*read_timedelta)(PyObject* value, int64_t* out);
    void (*read_uuid)(PyObject* value, uint8_t* out16);
};

struct ValueBuilders {
    PyObject* (*build_object)(ClrHandle handle);
    PyObject* (*build_bool)(uint8_t value);
    PyObject* (*build_int32)(int32_t value);
    PyObject* (*build_uint32)(uint32_t value);
    PyObject* (*build_int64)(int64_t value);
    PyObject* (*build_uint64)(uint64_t value);
    PyObject* (*build_double)(double value);
    PyObject* (*build_decimal)(const NetDecimal* value);
    PyObject* (*build_datetime)(const NetDateTimeWithOffset* value);
    PyObject* (*build_datetime_offset)(const NetDateTimeWithOffset* value);
    PyObject* (*build_timedelta)(int64_t ticks);
    PyObject* (*build_timezone)(const char16_t* name, int32_t length, int64_t offset_ticks);
    PyObject* (*build_uuid)(const uint8_t* bytes16);
    PyObject* (*build_char)(char16_t code_unit);
    PyObject* (*build_int32_tuple)(const int32_t* count_then_values);
};

struct BufferApi {
    int32_t (*view_size)();
    void (*clear_view)(void* view);
    int32_t (*acquire)(PyObject* object, ByteBufferRef* buffer);
    void (*release_view)(void* view);
};

struct ObjectFactoryApi {
    ClrHandle (*target_by_index)(int32_t index, int32_t quiet, PyObject** out_object);
    ClrHandle (*target_by_path)(PyObject* const* class_path, int32_t quiet, PyObject** out_object);
    PyObject* (*box_result)(PyObject* const* class_path, const HandleRef* reference);
    PyObject* (*construct)(PyObject* const* class_path, PyObject* argument);
};

// Collection callbacks: how .NET proxies read and edit a Python list (kind 2)
// or another sized sequence (kind 3) handed to them, and walk a Python
// iterator. Statuses:
//   get, set, insert         0 done; -1 failure; -2 IndexError
//   append (typed), clear,   0 done (pop also -2 for IndexError); -1 failure
//   pop
//   append (untyped)         the list's new length; -1 failure
//   remove (typed), contains 1 yes; 0 no; -1 failure
//   remove (untyped)         0 removed; -1 failure, a missing element included
//   index                    the position; -1 not found; -2 failure
//   next of an iterator      0 an item; 1 exhausted; 2 failure
//   length                   the length; -1 failure
// Every failure leaves one Python error pending for the catch-and-clear
// callback. Elements handed to a set/append/insert/remove/contains/index are
// taken over by the callee (an object reference, or a .NET handle that a new
// instance of the element class then owns).

struct IteratorApi {
    // The item reference (new, owned by .NET) and its record.
    int32_t (*next)(PyObject* iterator, PyObject** out_item, VariantRef* out);
};

struct ContainerApi {
    int32_t (*list_length)(PyObject* list);
    int32_t (*list_pop)(PyObject* list, int32_t index);
    int32_t (*clear)(PyObject* object);
    int32_t (*sequence_length)(PyObject* object);
    PyObject* (*iterator)(PyObject* object); // new reference, or null with an error
    int32_t (*generic_length)(PyObject* object);
    int32_t (*read_char)(PyObject* text, PyObject** out_bytes, int32_t* out_count, const char16_t** out_chars);
};

// Untyped elements of a list: VariantRef records out, object references in.
struct ObjectListApi {
    int32_t (*get)(PyObject* list, int32_t index, VariantRef* out); // borrowed from the list
    int32_t (*set)(PyObject* list, int32_t index, PyObject* item);
    int32_t (*append)(PyObject* list, PyObject* item);
    int32_t (*insert)(PyObject* list, int32_t index, PyObject* item);
    int32_t (*remove)(PyObject* list, PyObject* item);
    int32_t (*contains)(PyObject* list, PyObject* item);
    int32_t (*index)(PyObject* list, PyObject* item);
};

struct ObjectSequenceApi {
    // The record of kinds 2 and up carries a new reference to the element,
    // which .NET releases.
    int32_t (*get)(PyObject* sequence, int32_t index, VariantRef* out);
    int32_t (*contains)(PyObject* sequence, PyObject* item);
    int32_t (*index)(PyObject* sequence, PyObject* item);
};

// The five kinds of sub-tables of PyGenericCallbacks, by element record
// (what a get hands out: a bare handle, a HandleRef, a number, a StringRef)
// and element (what .NET hands in: a bare handle or an int32).
template <class Record>
struct ListItemFetcher {
    int32_t (*get)(PyObject* list, int32_t index, Record* out);
};

template <class Record>
struct SequenceItemFetcher {
    int32_t (*get)(PyObject* sequence, int32_t index, PyObject** out_item, Record* out);
};

template <class Record>
struct IteratorItemFetcher {
    int32_t (*next)(PyObject* iterator, PyObject** out_item, Record* out);
};

template <class Record, class Element>
struct TypedListApi {
    int32_t (*get)(PyObject* list, int32_t index, Record* out);
    int32_t (*set)(PyObject* list, int32_t index, Element item);
    int32_t (*append)(PyObject* list, Element item);
    int32_t (*insert)(PyObject* list, int32_t index, Element item);
    int32_t (*remove)(PyObject* list, Element item);
    int32_t (*contains)(PyObject* list, Element item);
    int32_t (*index)(PyObject* list, Element item);
};

template <class Record, class Element>
struct TypedSequenceApi {
    int32_t (*get)(PyObject* sequence, int32_t index, PyObject** out_item, Record* out);
    int32_t (*contains)(PyObject* sequence, Element item);
    int32_t (*index)(PyObject* sequence, Element item);
};

// The sub-table types of PyGenericCallbacks, by element record and element.
namespace generic {
using HandleList = ListItemFetcher<ClrHandle>;
using HandleSequence = SequenceItemFetcher<ClrHandle>;
using HandleIterator = IteratorItemFetcher<ClrHandle>;
using HandleListApi = TypedListApi<ClrHandle, ClrHandle>;
using HandleSequenceApi = TypedSequenceApi<ClrHandle, ClrHandle>;
using RefList = ListItemFetcher<HandleRef>;
using RefSequence = SequenceItemFetcher<HandleRef>;
using RefIterator = IteratorItemFetcher<HandleRef>;
using RefListApi = TypedListApi<HandleRef, ClrHandle>;
using RefSequenceApi = TypedSequenceApi<HandleRef, ClrHandle>;
using BoolList = ListItemFetcher<uint8_t>;
using BoolSequence = SequenceItemFetcher<uint8_t>;
using DoubleList = ListItemFetcher<double>;
using DoubleSequence = SequenceItemFetcher<double>;
using FloatList = ListItemFetcher<float>;
using FloatSequence = SequenceItemFetcher<float>;
using Int16List = ListItemFetcher<int16_t>;
using Int16Sequence = SequenceItemFetcher<int16_t>;
using UInt16List = ListItemFetcher<uint16_t>;
using UInt16Sequence = SequenceItemFetcher<uint16_t>;
using UInt32List = ListItemFetcher<uint32_t>;
using UInt32Sequence = SequenceItemFetcher<uint32_t>;
using Int32ListApi = TypedListApi<int32_t, int32_t>;
using Int32Iterator = IteratorItemFetcher<int32_t>;
using Int32SequenceApi = TypedSequenceApi<int32_t, int32_t>;
using StringList = ListItemFetcher<StringRef>;
using StringSequence = SequenceItemFetcher<StringRef>;
} // namespace generic

// The entries of PyGenericCallbacks, in table order: (name, sub-table type of
// namespace generic). The module defines `generic_<name>` for each; the
// bridge assembly reads entry n by its sub-table type.
#define VANTREL_GENERIC_CALLBACKS(X)                                                                          \
    X(enum_value_list, HandleList)                                                                            \
    X(property_list, HandleList)                                                                              \
    X(node_iterator, HandleIterator)                                                                          \
    X(node_list_api, HandleListApi)                                                                           \
    X(texture_decoder_list, RefList)                                                                          \
    X(texture_encoder_list, RefList)                                                                          \
    X(fvector2_list, RefList)                                                                                 \
    X(fvector3_list, RefList)                                                                                 \
    X(fvector4_list, RefList)                                                                                 \
    X(vector2_iterator, RefIterator)                                                                          \
    X(vector2_list, RefList)                                                                                  \
    X(vector3_iterator, RefIterator)                                                                          \
    X(vector3_list, RefList)                                                                                  \
    X(vector4_iterator, RefIterator)                                                                          \
    X(vector4_list_api, RefListApi)                                                                           \
    X(bool_list, BoolList)                                                                                    \
    X(double_list, DoubleList)                                                                                \
    X(int16_list, Int16List)                                                                                  \
    X(int32_list_api, Int32ListApi)                                                                           \
    X(int32_iterator, Int32Iterator)                                                                          \
    X(int32_array_iterator, RefIterator)                                                                      \
    X(int32_array_list_api, RefListApi)                                                                       \
    X(float_list, FloatList)                                                                                  \
    X(string_list, StringList)                                                                                \
    X(uint16_list, UInt16List)                                                                                \
    X(uint32_list, UInt32List)                                                                                \
    X(enum_value_sequence, HandleSequence)                                                                    \
    X(property_sequence, HandleSequence)                                                                      \
    X(node_sequence_api, HandleSequenceApi)                                                                   \
    X(texture_decoder_sequence, RefSequence)                                                                  \
    X(texture_encoder_sequence, RefSequence)                                                                  \
    X(fvector2_sequence, RefSequence)                                                                         \
    X(fvector3_sequence, RefSequence)                                                                         \
    X(fvector4_sequence, RefSequence)                                                                         \
    X(vector2_sequence, RefSequence)                                                                          \
    X(vector3_sequence, RefSequence)                                                                          \
    X(vector4_sequence_api, RefSequenceApi)                                                                   \
    X(bool_sequence, BoolSequence)                                                                            \
    X(double_sequence, DoubleSequence)                                                                        \
    X(int16_sequence, Int16Sequence)                                                                          \
    X(int32_sequence_api, Int32SequenceApi)                                                                   \
    X(int32_array_sequence_api, RefSequenceApi)                                                               \
    X(float_sequence, FloatSequence)                                                                          \
    X(string_sequence, StringSequence)                                                                        \
    X(uint16_sequence, UInt16Sequence)                                                                        \
    X(uint32_sequence, UInt32Sequence)

#define VANTREL_COUNT_ENTRY(...) +1
constexpr int kGenericCallbackCount = 0 VANTREL_GENERIC_CALLBACKS(VANTREL_COUNT_ENTRY);
static_assert(kGenericCallbackCount == 46, "the bridge assembly reads 46 entries");

// PyStaticCallbacks: nine sub-table pointers, then a null pointer.
enum StaticCallbackTable : int {
    kValueReaders = 0,
    kValueBuilders = 1,
    kBufferApi = 2,
    kIteratorApi = 3,
    kContainerApi = 4,
    kObjectListApi = 5,
    kObjectSequenceApi = 6,
    kStreamApi = 7,
    kObjectFactoryApi = 8,
    kStaticCallbackTableCount = 9,
};


// ---------------------------------------------------------------------------
// Host delegates
// ---------------------------------------------------------------------------

namespace exchange_host_fn {
using SetExceptionCallback = int32_t (*)(ExceptionCallback callback);
using SetCatchAndClearErrorCallback = int32_t (*)(CatchAndClearCallback callback);
using SetU16StrBuilderCallback = int32_t (*)(U16StringBuilder callback);
using SetPyStrBuilderCallback = int32_t (*)(PyStrBuilder callback);
using SetPyBytesBuilderCallback = int32_t (*)(PyBytesBuilder callback);
using SetPyObjApiCallbacks = int32_t (*)(const PyObjApiCallbacks* table);
using SetTable = int32_t (*)(const void* const* table);
using FreeInstance = void (*)(ClrHandle handle);
using InitServices = void (*)();
} // namespace exchange_host_fn

namespace object_host_fn {
using ToString = int32_t (*)(ClrHandle handle, PyObject** out_text);
using GetHash = int32_t (*)(ClrHandle handle);
using IsEquals = uint8_t (*)(ClrHandle handle, const HandleRef* other);
using GetType = int32_t (*)(ClrHandle handle, ClrHandle* out_type);
using Dispose = void (*)(ClrHandle handle);
} // namespace object_host_fn

// ---------------------------------------------------------------------------
// Bridge operations of the wrapped classes and delegates of the interop helper
// classes ("Zantor.WrpGen.Interop.SiApi*"). Statuses and counts are int32,
// truth values one byte (0 or 1). Items handed back to Python are new
// references built by .NET through the value callbacks; items handed to .NET
// are VariantRef records.
// ---------------------------------------------------------------------------

namespace interop_fn {
// btp_TypeOf: status, 0 with a Python error pending = failure.
using TypeOf = int32_t (*)(ClrHandle* out_type);
// btp_CastTo and the HandleRef form of btp_CastAs: -1 failure, 0 not
// castable, anything else the cast status.
using CastTo = int32_t (*)(const HandleRef* object, ClrHandle* out_object);
using CastAs = CastTo;
// The plain-handle form of btp_CastAs (reference objects only).
using CastAsPlain = int32_t (*)(const ClrHandle* object, ClrHandle* out_object);
// btp_IsAssignable, given the argument's HandleRef or its bare handle.
using IsAssignable = uint8_t (*)(const HandleRef* object);
using IsAssignablePlain = uint8_t (*)(ClrHandle object);
// btp_ReInterpretObj: a System.Object (null for None) seen as the class.
using ReInterpretObj = int32_t (*)(ClrHandle object, ClrHandle* out_object);

// Enumerables and enumerators.
// Negative: failure; kind 2 gives a Python object (borrowed), else a handle.
using GetEnumerator = int32_t (*)(ClrHandle enumerable, HandleRef* out_enumerator);
// 0 an item was stored (new reference), 1 the end, other: failure.
using MoveNext = int32_t (*)(ClrHandle enumerator, PyObject** out_item);

// Collections, lists and arrays.
using SqLength = int32_t (*)(ClrHandle collection);
using SqContains = uint8_t (*)(ClrHandle collection, const VariantRef* item);
using CountOf = int32_t (*)(ClrHandle collection, const VariantRef* item);
// 0 stored, 2 index out of range, other: failure.
using SqGetItem = int32_t (*)(ClrHandle list, int32_t index, PyObject** out_item);
using SqGetItemNoCheck = PyObject* (*)(ClrHandle list, int32_t index);
using SqSetItem = int32_t (*)(ClrHandle list, int32_t index, const VariantRef* item);
using SqSetItemNoCheck = void (*)(ClrHandle list, int32_t index, const VariantRef* item);
using Add = void (*)(ClrHandle list, const VariantRef* item);
using Insert = void (*)(ClrHandle list, int32_t index, const VariantRef* item);
using Remove = uint8_t (*)(ClrHandle list, const VariantRef* item);
using RemoveAt = int32_t (*)(ClrHandle list, int32_t index);
// 0 stored, 1 the list is empty, 2 index out of range, other: failure.
using Pop = int32_t (*)(ClrHandle list, int32_t has_index, int32_t index, PyObject** out_item);
using Clear = void (*)(ClrHandle list);
// 1 when .NET appended every item itself.
using SqInplaceConcat = int32_t (*)(ClrHandle list, const HandleRef* other);
using SqInplaceRepeat = void (*)(ClrHandle list, int32_t factor);
// 1 when .NET assigned every item itself.
using MpSetItems = int32_t (*)(ClrHandle list, const HandleRef* value, int32_t start, int32_t count, int32_t step);
using MpRemoveItems = void (*)(ClrHandle list, int32_t first, int32_t count, int32_t step);
using Reverse = void (*)(ClrHandle list);
using Sort = void (*)(ClrHandle list, int32_t reverse);
// The index of the first match; negative when there is none.
using IndexBy = int32_t (*)(ClrHandle list, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
                            const VariantRef* item);
using EnsureCapacity = void (*)(ClrHandle list, int32_t count);
} // namespace interop_fn

// ---------------------------------------------------------------------------
// Generic collections ("Zantor.WrpGen.Generic")
// ---------------------------------------------------------------------------

// The delegates of the generic bridge classes of one element hash <H>, in
// slot order; the class generator reads these lists for the stand-in's table.
// "SqSetItemNoChek" is the .NET method's own spelling.
//   SiApiCntList_<H>        behind _IListWrapper_<H>
#define VANTREL_GENERIC_LIST_DELEGATES(X)                                                                     \
    X(SqGetItem) X(SqGetItemNoCheck) X(SqSetItem) X(SqSetItemNoChek) X(Insert) X(RemoveAt) X(Pop)             \
    X(SqInplaceConcat) X(SqInplaceRepeat) X(MpSetItems) X(MpRemoveItems) X(Reverse) X(Sort) X(IndexBy)       \
    X(CountOf) X(btp_TypeOf) X(btp_CastTo) X(btp_CastAs) X(btp_IsAssignable)
//   SiApiCntCollection_<H>  the collection table of _IListWrapper_<H>
#define VANTREL_GENERIC_COLLECTION_DELEGATES(X)                                                               \
    X(SqLength) X(Add) X(Remove) X(Clear) X(SqInplaceConcat) X(SqInplaceRepeat) X(SqContains) X(CountOf)
//   SiApiCntCollection_<H>  when an ICollection wrapper of the hash shares it: the bridge methods follow
#define VANTREL_GENERIC_SHARED_COLLECTION_DELEGATES(X)                                                        \
    VANTREL_GENERIC_COLLECTION_DELEGATES(X) X(btp_TypeOf) X(btp_CastTo) X(btp_CastAs) X(btp_IsAssignable)
//   SiApiList_<H>           behind _ListWrapper_<H>, a .NET List<T>
#define VANTREL_GENERIC_VALUE_LIST_DELEGATES(X)                                                               \
    X(SqLength) X(Add) X(Remove) X(Clear) X(SqContains) X(SqGetItem) X(SqGetItemNoCheck) X(SqSetItem)         \
    X(SqSetItemNoChek) X(Insert) X(RemoveAt) X(Pop) X(SqInplaceConcat) X(SqInplaceRepeat) X(MpSetItems)       \
    X(MpRemoveItems) X(Reverse) X(Sort) X(IndexBy) X(CountOf) X(EnsureCapacity) X(btp_TypeOf) X(btp_CastTo)  \
    X(btp_ReInterpretObj) X(btp_CastAs) X(btp_IsAssignable)
//   SiApiArray_<H>          behind _ArrayWrapper_<H>, a .NET T[]
#define VANTREL_GENERIC_ARRAY_DELEGATES(X)                                                                    \
    X(SqLength) X(SqContains) X(SqGetItem) X(SqGetItemNoCheck) X(SqSetItem) X(SqSetItemNoChek) X(MpSetItems)  \
    X(Reverse) X(Sort) X(IndexBy) X(CountOf) X(btp_TypeOf) X(btp_CastTo) X(btp_ReInterpretObj) X(btp_CastAs)  \
    X(btp_IsAssignable)
//   SiApiEnumerator_<H>     behind _IterWrapper_<H>
#define VANTREL_GENERIC_ENUMERATOR_DELEGATES(X) X(MoveNext) X(btp_TypeOf) X(btp_CastTo) X(btp_CastAs) X(btp_IsAssignable)
//   SiApiEnumerable_<H>     GetEnumerator, btp_IsAssignable or both, in this order (per hash: catalogue/generic.txt)
#define VANTREL_GENERIC_ENUMERABLE_DELEGATES(X) X(GetEnumerator) X(btp_IsAssignable)

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------

// The delegates of "Zantor.WrpGen.Interop.SiApiStream" over a .NET stream
// handle; its bridge operations have the interop_fn shapes (btp_CastAs and
// the converter's btp_IsAssignable take the bare-handle forms).
namespace stream_fn {
using CanRead = uint8_t (*)(ClrHandle stream); // also CanSeek, CanWrite
using Length = int64_t (*)(ClrHandle stream);
using Position = int64_t (*)(ClrHandle stream);
using Close = void (*)(ClrHandle stream);
using Flush = void (*)(ClrHandle stream);
// The bytes read, 0 at the end of the stream.
using Read = int32_t (*)(ClrHandle stream, uint8_t* destination, int32_t count);
// origin: 0 start, 1 current position, 2 end. The new position.
using Seek = int64_t (*)(ClrHandle stream, int64_t offset, int32_t origin);
// use_position 1: the current position is the new size. The resulting size.
using SetLength = int64_t (*)(ClrHandle stream, uint8_t use_position, int64_t size);
using Write = void (*)(ClrHandle stream, const uint8_t* source, int32_t count);
} // namespace stream_fn

// StreamApi (entry 7 of PyStaticCallbacks): .NET's access to a Python file
// object that crossed as HandleRef kind 2. Failures return the status given
// per entry with one Python error pending (close reports and clears its own).
struct StreamApi {
    int32_t (*write)(PyObject* file, const uint8_t* data, int32_t count); // count written; -1
    int32_t (*write_byte)(PyObject* file, int32_t value);                 // as write
    int32_t (*read_byte)(PyObject* file);                      // 0..255; -1 at the end; -2
    int32_t (*read_into)(PyObject* file, uint8_t* data, int32_t count); // count read; -1
    int64_t (*seek)(PyObject* file, int64_t offset, int32_t origin);    // the position; -1
    int32_t (*set_length)(PyObject* file, int64_t length);              // 0; -1
    int32_t (*flush)(PyObject* file);                                   // 0; -1
    void (*close)(PyObject* file);
    int32_t (*readable)(PyObject* file); // 1 or 0 (0 when closed); -1
    int32_t (*writable)(PyObject* file);
    int32_t (*seekable)(PyObject* file);
    int64_t (*tell)(PyObject* file);   // the position; -1
    int64_t (*length)(PyObject* file); // the length; -3 closed; -2 not seekable; -1
};

// ---------------------------------------------------------------------------
// Implementable interfaces
// ---------------------------------------------------------------------------

// The tail every interface's binding table ends with.
#define VANTREL_INTERFACE_TAIL(X) \
    X(btp_TypeOf) X(btp_CastTo) X(btp_CastAs) X(btp_IsAssignable) X(btp_GetType) X(btp_GetTpExtraBind)

// The delegates of each interface's bridge class, in slot order: its own
// members, then the tail.
#define VANTREL_INAMEDOBJECT_DELEGATES(X) X(get_Name) VANTREL_INTERFACE_TAIL(X)
#define VANTREL_IINDEXEDVERTEXELEMENT_DELEGATES(X) X(get_Indices) VANTREL_INTERFACE_TAIL(X)
#define VANTREL_IMESHCONVERTIBLE_DELEGATES(X) X(call_000_ToMesh) VANTREL_INTERFACE_TAIL(X)
#define VANTREL_IORIENTABLE_DELEGATES(X) \
    X(get_Direction) X(set_Direction) X(get_Target) X(set_Target) VANTREL_INTERFACE_TAIL(X)
#define VANTREL_ICOMMANDLIST_DELEGATES(X)                                                                     \
    X(call_000_Draw) X(call_001_Draw) X(call_000_DrawIndex) X(call_001_DrawIndex) X(call_000_PushConstants)   \
    X(call_001_PushConstants) X(call_000_BindPipeline) X(call_000_BindVertexBuffer)                          \
    X(call_000_BindIndexBuffer) X(call_000_BindDescriptorSet) VANTREL_INTERFACE_TAIL(X)
#define VANTREL_IRENDERQUEUE_DELEGATES(X) X(call_000_Add) VANTREL_INTERFACE_TAIL(X)
#define VANTREL_ITEXTURECODEC_DELEGATES(X) X(call_000_GetDecoders) X(call_000_GetEncoders) VANTREL_INTERFACE_TAIL(X)
#define VANTREL_ITEXTUREDECODER_DELEGATES(X) X(call_000_Decode) VANTREL_INTERFACE_TAIL(X)
#define VANTREL_ITEXTUREENCODER_DELEGATES(X) X(call_000_Encode) X(get_FileExtension) VANTREL_INTERFACE_TAIL(X)

// The nine .NET interfaces that Python code may implement, in the order of
// InterfaceId: (name, Python module, bridge class, delegate list).
#define VANTREL_INTERFACES(X)                                                                                     \
    X(INamedObject, "zantor.vantrel",                                                                             \
      "WrpNs_Zantor.WrpNs_Vantrel.WrpCs_INamedOb_EA872FA4", VANTREL_INAMEDOBJECT_DELEGATES)                       \
    X(IIndexedVertexElement, "zantor.vantrel.entities",                                                           \
      "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_IIndexed_B5CE5189", VANTREL_IINDEXEDVERTEXELEMENT_DELEGATES) \
    X(IMeshConvertible, "zantor.vantrel.entities",                                                                \
      "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_IMeshCon_22AF51A0", VANTREL_IMESHCONVERTIBLE_DELEGATES)    \
    X(IOrientable, "zantor.vantrel.entities",                                                                     \
      "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_IOrienta_9D78FD0F", VANTREL_IORIENTABLE_DELEGATES)         \
    X(ICommandList, "zantor.vantrel.render",                                                                      \
      "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_ICommand_39C38BC9", VANTREL_ICOMMANDLIST_DELEGATES)          \
    X(IRenderQueue, "zantor.vantrel.render",                                                                      \
      "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_IRenderQ_57FFB281", VANTREL_IRENDERQUEUE_DELEGATES)          \
    X(ITextureCodec, "zantor.vantrel.render",                                                                     \
      "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_ITexture_75AC1BD5", VANTREL_ITEXTURECODEC_DELEGATES)         \
    X(ITextureDecoder, "zantor.vantrel.render",                                                                   \
      "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_ITexture_4DC0613B", VANTREL_ITEXTUREDECODER_DELEGATES)       \
    X(ITextureEncoder, "zantor.vantrel.render",                                                                   \
      "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_ITexture_EFB2BAB9", VANTREL_ITEXTUREENCODER_DELEGATES)

enum class InterfaceId : int {
#define VANTREL_INTERFACE_ID(Name, module, bridge, LIST) Name,
    VANTREL_INTERFACES(VANTREL_INTERFACE_ID)
#undef VANTREL_INTERFACE_ID
};
constexpr int kInterfaceCount = 0 VANTREL_INTERFACES(VANTREL_COUNT_ENTRY);
static_assert(kInterfaceCount == 9, "nine interfaces can be implemented in Python");

// ---------------------------------------------------------------------------
// Invokers of the Python-implemented interfaces (PyToCsInvokers)
// ---------------------------------------------------------------------------

// The signatures, by the shape of their arguments (slots: the keep-alive
// slots). Stream records are {kind, pointer}: kind 0 a .NET stream handle the
// invoker owns, 2 a Python object (borrowed), 6 a Python object handed over
// with its reference.
namespace invoker_fn {
using StringResult = int32_t (*)(PyObject* self, StringRef* out, PyObject** slots);
using HandleRefResult = int32_t (*)(PyObject* self, HandleRef* out, PyObject** slots);
using HandleResult = int32_t (*)(PyObject* self, ClrHandle* out, PyObject** slots);
using HandleArgument = int32_t (*)(PyObject* self, ClrHandle handle, PyObject** slots);
using TwoInts = int32_t (*)(PyObject* self, int32_t first, int32_t second, PyObject** slots);
using NoArguments = int32_t (*)(PyObject* self, PyObject** slots);
using PushConstants = int32_t (*)(PyObject* self, int32_t stage, PyObject* data, PyObject** slots);
using PushConstantsSized = int32_t (*)(PyObject* self, int32_t stage, PyObject* data, int32_t size,
                                       PyObject** slots);
using RenderQueueAdd = int32_t (*)(PyObject* self, int32_t group, ClrHandle pipeline, PyObject* resource,
                                   int32_t sub_entity, PyObject** slots);
using Decode = int32_t (*)(PyObject* self, const HandleRef* stream, uint8_t reverse_y, ClrHandle* out,
                           PyObject** slots);
using Encode = int32_t (*)(PyObject* self, ClrHandle texture, const HandleRef* stream, PyObject** slots);
} // namespace invoker_fn

// The entries of PyToCsInvokers, in table order: (entry, the module's invoker
// function, its signature in invoker_fn), each with the member .NET calls.
#define VANTREL_INVOKERS(X)                                                                                   \
    X(GetName, INamedObject_get_name_invoker, StringResult)                     /* INamedObject.name */       \
    X(GetIndices, IIndexedVertexElement_get_indices_invoker, HandleRefResult)   /* .indices */                \
    X(ToMesh, IMeshConvertible_to_mesh_invoker, HandleResult)                   /* .to_mesh() */              \
    X(GetDirection, IOrientable_get_direction_invoker, HandleRefResult)         /* IOrientable.direction */   \
    X(SetDirection, IOrientable_set_direction_invoker, HandleArgument)          /* .direction = ... */        \
    X(GetTarget, IOrientable_get_target_invoker, HandleResult)                  /* .target */                 \
    X(SetTarget, IOrientable_set_target_invoker, HandleArgument)                /* .target = ... */           \
    X(BindPipeline, ICommandList_bind_pipeline_invoker, HandleArgument)         /* .bind_pipeline(p) */       \
    X(BindVertexBuffer, ICommandList_bind_vertex_buffer_invoker, HandleArgument) /* .bind_vertex_buffer(b) */ \
    X(BindIndexBuffer, ICommandList_bind_index_buffer_invoker, HandleArgument)  /* .bind_index_buffer(b) */   \
    X(BindDescriptorSet, ICommandList_bind_descriptor_set_invoker, HandleArgument) /* .bind_descriptor_set */ \
    X(Draw000, ICommandList_draw_000_invoker, TwoInts)                          /* .draw(a, b) */             \
    X(Draw001, ICommandList_draw_001_invoker, NoArguments)                      /* .draw() */                 \
    X(DrawIndex000, ICommandList_draw_index_000_invoker, NoArguments)           /* .draw_index() */           \
    X(DrawIndex001, ICommandList_draw_index_001_invoker, TwoInts)               /* .draw_index(a, b) */       \
    X(PushConstants000, ICommandList_push_constants_000_invoker, PushConstants) /* (stage, data) */           \
    X(PushConstants001, ICommandList_push_constants_001_invoker, PushConstantsSized) /* (stage, data, size) */ \
    X(RenderQueueAdd, IRenderQueue_add_invoker, RenderQueueAdd)                 /* IRenderQueue.add(...) */   \
    X(GetDecoders, ITextureCodec_get_decoders_invoker, HandleRefResult)         /* .get_decoders() */         \
    X(GetEncoders, ITextureCodec_get_encoders_invoker, HandleRefResult)         /* .get_encoders() */         \
    X(Decode, ITextureDecoder_decode_invoker, Decode)                           /* .decode(stream, flag) */   \
    X(Encode, ITextureEncoder_encode_invoker, Encode)                           /* .encode(texture, stream) */ \
    X(GetFileExtension, ITextureEncoder_get_file_extension_invoker, StringResult) /* .file_extension */

enum InvokerEntry : int {
#define VANTREL_INVOKER_ENTRY(entry, function, Signature) kInvoker##entry,
    VANTREL_INVOKERS(VANTREL_INVOKER_ENTRY)
#undef VANTREL_INVOKER_ENTRY
    kInvokerCount
};
static_assert(kInvokerCount == 23, "the bridge assembly reads 23 invokers");

// ---------------------------------------------------------------------------
// Exports of the host wrapper library
// ---------------------------------------------------------------------------

namespace tavrin {
using Load = int (*)(const char16_t* coreclr_path);
using Initialize = int (*)(const char* exe_path, const char* domain_name, int property_count,
                           const char** keys, const char** values);
using CreateDelegate = int (*)(const char* assembly, const char* type_name, const char* method,
                               void** out_delegate);
using Shutdown = int (*)();
using IsDomainInitialized = int (*)();
} // namespace tavrin

} // namespace vantrel
