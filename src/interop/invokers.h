// The invokers: how .NET calls the members of a Python implementation of one
// of the nine interfaces (interface_types.h). The object crosses to .NET as
// itself (HandleRef kind 2); for each member .NET may call there is one plain
// function, and the module hands .NET all of them at once as PyToCsInvokers
// (callback_tables.h), whose order is shared with the bridge assembly.
//
// Convention of every invoker:
//   - the Python implementation comes first, then the member's arguments in
//     their native form, then (for a member with a result) the record that
//     receives it, and last the keep-alive slots;
//   - the status is 1 on success, or 0 with a Python error pending, which .NET
//     takes with the catch-and-clear callback;
//   - keep-alive slots: an array the caller provides zeroed, one object
//     reference per Python object the invoker makes or receives for the call,
//     in order: first each argument, then the result of the call (or the
//     value read or written). A slot is filled as soon as its object exists;
//     the caller releases every filled slot after it has read the result, also
//     after a failure. Records handed back (a StringRef, a HandleRef of kind 2
//     or 3) may point into an object held in a slot;
//   - an argument the invoker owns (a handle, an object handed over with its
//     reference) and has not yet put in a slot when it fails is released by
//     the invoker.
#pragma once

#include <Python.h>

#include <cstdint>

#include "interop/records.h"

namespace vantrel {

// The entries of PyToCsInvokers (InvokerEntry) and their signatures
// (invoker_fn) are VANTREL_INVOKERS in interop/records.h.

int32_t INamedObject_get_name_invoker(PyObject* self, StringRef* out, PyObject** slots);
int32_t IIndexedVertexElement_get_indices_invoker(PyObject* self, HandleRef* out, PyObject** slots);
int32_t IMeshConvertible_to_mesh_invoker(PyObject* self, ClrHandle* out, PyObject** slots);
int32_t IOrientable_get_direction_invoker(PyObject* self, HandleRef* out, PyObject** slots);
int32_t IOrientable_set_direction_invoker(PyObject* self, ClrHandle vector, PyObject** slots);
int32_t IOrientable_get_target_invoker(PyObject* self, ClrHandle* out, PyObject** slots);
int32_t IOrientable_set_target_invoker(PyObject* self, ClrHandle node, PyObject** slots);
int32_t ICommandList_bind_pipeline_invoker(PyObject* self, ClrHandle pipeline, PyObject** slots);
int32_t ICommandList_bind_vertex_buffer_invoker(PyObject* self, ClrHandle buffer, PyObject** slots);
int32_t ICommandList_bind_index_buffer_invoker(PyObject* self, ClrHandle buffer, PyObject** slots);
int32_t ICommandList_bind_descriptor_set_invoker(PyObject* self, ClrHandle set, PyObject** slots);
int32_t ICommandList_draw_000_invoker(PyObject* self, int32_t first, int32_t second, PyObject** slots);
int32_t ICommandList_draw_001_invoker(PyObject* self, PyObject** slots);
int32_t ICommandList_draw_index_000_invoker(PyObject* self, PyObject** slots);
int32_t ICommandList_draw_index_001_invoker(PyObject* self, int32_t first, int32_t second, PyObject** slots);
int32_t ICommandList_push_constants_000_invoker(PyObject* self, int32_t stage, PyObject* data, PyObject** slots);
int32_t ICommandList_push_constants_001_invoker(PyObject* self, int32_t stage, PyObject* data, int32_t size,
                                                PyObject** slots);
int32_t IRenderQueue_add_invoker(PyObject* self, int32_t group, ClrHandle pipeline, PyObject* resource,
                                 int32_t sub_entity, PyObject** slots);
int32_t ITextureCodec_get_decoders_invoker(PyObject* self, HandleRef* out, PyObject** slots);
int32_t ITextureCodec_get_encoders_invoker(PyObject* self, HandleRef* out, PyObject** slots);
int32_t ITextureDecoder_decode_invoker(PyObject* self, const HandleRef* stream, uint8_t reverse_y, ClrHandle* out,
                                       PyObject** slots);
int32_t ITextureEncoder_encode_invoker(PyObject* self, ClrHandle texture, const HandleRef* stream,
                                       PyObject** slots);
int32_t ITextureEncoder_get_file_extension_invoker(PyObject* self, StringRef* out, PyObject** slots);

} // namespace vantrel
