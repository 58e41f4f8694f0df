// The collection callbacks: through them .NET proxies read and edit a Python
// list or sequence that crossed to .NET as a HandleRef of kind 2 or 3, and
// walk a Python iterator. The untyped set (VariantRef elements) fills entries
// 3 to 6 of PyStaticCallbacks; the typed set, one small sub-table per element
// type and kind of container, is PyGenericCallbacks.
//
// Every typed entry is one instantiation of the families in
// collection_callbacks.cpp, told by its element: the record a get hands out
// and, for the editing tables, how an element coming from .NET becomes a
// Python object.
#pragma once

#include <Python.h>

#include "interop/records.h"

namespace vantrel {

extern const IteratorApi iterator_api;
extern const ContainerApi container_api;
extern const ObjectListApi object_list_api;
extern const ObjectSequenceApi object_sequence_api;

// The entries of PyGenericCallbacks: VANTREL_GENERIC_CALLBACKS (records.h).
#define VANTREL_DECLARE_GENERIC_CALLBACK(name, Table) extern const generic::Table generic_##name;
VANTREL_GENERIC_CALLBACKS(VANTREL_DECLARE_GENERIC_CALLBACK)
#undef VANTREL_DECLARE_GENERIC_CALLBACK

} // namespace vantrel
