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
// In the order of InvokerEntry, then the null end.
#define VANTREL_INVOKER(function) reinterpret_cast<const void*>(&function)
const void* const py_to_cs_invokers[kInvokerCount + 1] = {
    VANTREL_INVOKER(INamedObject_get_name_invoker),
    VANTREL_INVOKER(IIndexedVertexElement_get_indices_invoker),
    VANTREL_INVOKER(IMeshConvertible_to_mesh_invoker),
    VANTREL_INVOKER(IOrientable_get_direction_invoker),
    VANTREL_INVOKER(IOrientable_set_direction_invoker),
    VANTREL_INVOKER(IOrientable_get_target_invoker),
    VANTREL_INVOKER(IOrientable_set_target_invoker),
    VANTREL_INVOKER(ICommandList_bind_pipeline_invoker),
    VANTREL_INVOKER(ICommandList_bind_vertex_buffer_invoker),
    VANTREL_INVOKER(ICommandList_bind_index_buffer_invoker),
    VANTREL_INVOKER(ICommandList_bind_descriptor_set_invoker),
    VANTREL_INVOKER(ICommandList_draw_000_invoker),
    VANTREL_INVOKER(ICommandList_draw_001_invoker),
    VANTREL_INVOKER(ICommandList_draw_index_000_invoker),
    VANTREL_INVOKER(ICommandList_draw_index_001_invoker),
    VANTREL_INVOKER(ICommandList_push_constants_000_invoker),
    VANTREL_INVOKER(ICommandList_push_constants_001_invoker),
    VANTREL_INVOKER(IRenderQueue_add_invoker),
    VANTREL_INVOKER(ITextureCodec_get_decoders_invoker),
    VANTREL_INVOKER(ITextureCodec_get_encoders_invoker),
    VANTREL_INVOKER(ITextureDecoder_decode_invoker),
    VANTREL_INVOKER(ITextureEncoder_encode_invoker),
    VANTREL_INVOKER(ITextureEncoder_get_file_extension_invoker),
    nullptr, // end of the table
};
#undef VANTREL_INVOKER

} // namespace vantrel
