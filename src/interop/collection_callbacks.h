// The collection callbacks: through them .NET proxies read and edit a Python
// list or sequence that crossed to .NET as a HandleRef of kind 2 or 3, and
// walk a Python iterator. The untyped set (VariantRef elements) fills entries
// 3 to 6 of PyStaticCallbacks; the typed set, one small sub-table per element
// type and kind of container, is PyGenericCallbacks.
//
// Every typed entry is one instantiation of the families in
// collection_callbacks.cpp, told by its element: the record a get hands out
// and, for the editing tables, how an element coming from .NET becomes a
// Python object. Entries whose element class is not wrapped in this build keep
// their place in the table and fail with an error naming the class.
#pragma once

#include <Python.h>

#include "interop/records.h"

namespace vantrel {

extern const IteratorApi iterator_api;
extern const ContainerApi container_api;
extern const ObjectListApi object_list_api;
extern const ObjectSequenceApi object_sequence_api;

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

// The 46 entries of PyGenericCallbacks in table order: (name, sub-table type).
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

#define VANTREL_DECLARE_GENERIC_CALLBACK(name, Table) extern const generic::Table generic_##name;
VANTREL_GENERIC_CALLBACKS(VANTREL_DECLARE_GENERIC_CALLBACK)
#undef VANTREL_DECLARE_GENERIC_CALLBACK

} // namespace vantrel
