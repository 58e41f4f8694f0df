// The callback tables handed to .NET at start-up, filled in the order the
// bridge assembly expects.
#include "interop/callback_tables.h"

#include "interop/collection_callbacks.h"
#include "interop/invokers.h"
#include "interop/stream_types.h"
#include "interop/value_callbacks.h"

namespace vantrel {

const void* const py_static_callbacks[kStaticCallbackTableCount + 1] = {
    &value_readers,      // kValueReaders
    &value_builders,     // kValueBuilders
    &buffer_api,         // kBufferApi
    &iterator_api,        // kIteratorApi
    &container_api,       // kContainerApi
    &object_list_api,     // kObjectListApi
    &object_sequence_api, // kObjectSequenceApi
    &stream_api,         // kStreamApi
    &object_factory_api, // kObjectFactoryApi
    nullptr,             // end of the table
};
#define VANTREL_GENERIC_CALLBACK_ADDRESS(name, Table) &generic_##name,
const void* const py_generic_callbacks[kGenericCallbackCount] = {
    VANTREL_GENERIC_CALLBACKS(VANTREL_GENERIC_CALLBACK_ADDRESS)};
#undef VANTREL_GENERIC_CALLBACK_ADDRESS
// In the order of InvokerEntry, then the null end; each invoker has its
// entry's signature.
#define VANTREL_INVOKER(entry, function, Signature) \
    reinterpret_cast<const void*>(static_cast<invoker_fn::Signature>(&function)),
const void* const py_to_cs_invokers[kInvokerCount + 1] = {
    VANTREL_INVOKERS(VANTREL_INVOKER) nullptr, // end of the table
};
#undef VANTREL_INVOKER

} // namespace vantrel
