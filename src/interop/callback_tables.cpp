#include "interop/callback_tables.h"

#include "interop/value_callbacks.h"

namespace vantrel {

const void* const py_static_callbacks[kStaticCallbackTableCount + 1] = {
    &value_readers,      // kValueReaders
    &value_builders,     // kValueBuilders
    &buffer_api,         // kBufferApi
    nullptr,             // kIteratorApi
    nullptr,             // kContainerApi
    nullptr,             // kObjectListApi
    nullptr,             // kObjectSequenceApi
    nullptr,             // kStreamApi
    &object_factory_api, // kObjectFactoryApi
    nullptr,             // end of the table
};
const void* const py_generic_callbacks[kGenericCallbackCount] = {};
const void* const py_to_cs_invokers[kInvokerCount + 1] = {};

} // namespace vantrel
