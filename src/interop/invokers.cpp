#include "interop/invokers.h"

#include "classes.h"
#include "host/host_tables.h"
#include "interop/converters.h"
#include "interop/names.h"
#include "interop/wrapper.h"

namespace vantrel {

namespace {

// Steps of the convention. Each fills the next slot as soon as its object
// exists and answers false, with the error pending, when the object cannot be
// made.
bool keep(PyObject** slots, int index, PyObject* object) {
    if (object == nullptr) return false;
    slots[index] = object;
    return true;
}

// A string attribute as a view into its value, which the slot keeps alive:
// None gives length -1, a str (or subclass) its characters.
int32_t read_string_attribute(PyObject* self, PyObject* name, StringRef* out, PyObject** slots) {
    if (!keep(slots, 0, PyObject_GetAttr(self, name))) return 0;
    PyObject* value = slots[0];
    if (value == Py_None) {
        out->length = -1;
        out->width = 0;
        out->data = nullptr;
        return 1;
    }
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "can't build String from '%s'", Py_TYPE(value)->tp_name);
        return 0;
    }
    return unicode_to_string_ref(value, out) ? 1 : 0;
}

// method(first, second) with both made Python ints; the result is kept, not
// converted.
int32_t call_with_two_ints(PyObject* self, PyObject* method, int32_t first, int32_t second, PyObject** slots) {
    if (!keep(slots, 0, PyLong_FromLong(first)) || !keep(slots, 1, PyLong_FromLong(second))) return 0;
    return keep(slots, 2, PyObject_CallMethodObjArgs(self, method, slots[0], slots[1], nullptr)) ? 1 : 0;
}

// The attribute, kept in slot 0, converted into .NET's result record by an
// argument converter ("O&" protocol).
int32_t read_converted_attribute(PyObject* self, PyObject* name, int (*convert)(PyObject*, void*), void* out,
                                 PyObject** slots) {
    if (!keep(slots, 0, PyObject_GetAttr(self, name))) return 0;
    return convert(slots[0], out) ? 1 : 0;
}

// Assigns the attribute the handle .NET handed over, boxed into `type` (None
// for null); the box, kept in slot 0, owns the handle, which is released at
// once when no box can be made.
int32_t assign_boxed_attribute(PyObject* self, PyObject* name, PyTypeObject* type, ClrHandle handle,
                               PyObject** slots) {
    if (!keep(slots, 0, box_handle(type, handle))) return 0;
    return PyObject_SetAttr(self, name, slots[0]) == 0 ? 1 : 0;
}

int32_t call_without_arguments(PyObject* self, PyObject* method, PyObject** slots) {
    return keep(slots, 0, PyObject_CallMethodObjArgs(self, method, nullptr)) ? 1 : 0;
}

// Entries whose arguments or results need wrappers of later subsystems keep
// their place in the table and fail until those exist, releasing what .NET
// handed over.
void release_handle(ClrHandle handle) {
    if (handle != nullptr) exchange_host().free_instance(handle);
}

void release_stream_record(const HandleRef* stream) {
    if (stream == nullptr) return;
    if (stream->kind == kHandleObject) release_handle(stream->pointer);
    if (stream->kind == kHandlePyStream) Py_XDECREF(static_cast<PyObject*>(stream->pointer));
}

int32_t not_available(InvokerEntry entry, const char* member, const char* missing) {
    PyErr_Format(PyExc_NotImplementedError, "PyToCsInvokers entry %d (%s) is not available yet: it needs %s",
                 static_cast<int>(entry), member, missing);
    return 0;
}

} // namespace

int32_t INamedObject_get_name_invoker(PyObject* self, StringRef* out, PyObject** slots) {
    return read_string_attribute(self, g_names.name, out, slots);
}

int32_t IIndexedVertexElement_get_indices_invoker(PyObject*, HandleRef*, PyObject**) {
    return not_available(kInvokerGetIndices, "IIndexedVertexElement.indices", "the _IListWrapper_1C150A13 wrapper");
}

// The mesh of to_mesh(), kept in slot 0 while .NET takes its handle: None is
// a null handle, a Mesh (or an object whose .NET object is one) its handle.
int32_t IMeshConvertible_to_mesh_invoker(PyObject* self, ClrHandle* out, PyObject** slots) {
    if (!keep(slots, 0, PyObject_CallMethodObjArgs(self, g_names.to_mesh, nullptr))) return 0;
    return Mesh_from_python(slots[0], out) ? 1 : 0;
}

int32_t IOrientable_get_direction_invoker(PyObject* self, HandleRef* out, PyObject** slots) {
    return read_converted_attribute(self, g_names.direction, Vector3_from_python, out, slots);
}

int32_t IOrientable_set_direction_invoker(PyObject* self, ClrHandle vector, PyObject** slots) {
    return assign_boxed_attribute(self, g_names.direction, &Vector3_Type, vector, slots);
}

int32_t IOrientable_get_target_invoker(PyObject* self, ClrHandle* out, PyObject** slots) {
    return read_converted_attribute(self, g_names.target, Node_from_python, out, slots);
}

int32_t IOrientable_set_target_invoker(PyObject* self, ClrHandle node, PyObject** slots) {
    return assign_boxed_attribute(self, g_names.target, &Node_Type, node, slots);
}

int32_t ICommandList_bind_pipeline_invoker(PyObject*, ClrHandle pipeline, PyObject**) {
    release_handle(pipeline);
    return not_available(kInvokerBindPipeline, "ICommandList.bind_pipeline", "the IPipeline wrapper");
}

int32_t ICommandList_bind_vertex_buffer_invoker(PyObject*, ClrHandle buffer, PyObject**) {
    release_handle(buffer);
    return not_available(kInvokerBindVertexBuffer, "ICommandList.bind_vertex_buffer", "the IVertexBuffer wrapper");
}

int32_t ICommandList_bind_index_buffer_invoker(PyObject*, ClrHandle buffer, PyObject**) {
    release_handle(buffer);
    return not_available(kInvokerBindIndexBuffer, "ICommandList.bind_index_buffer", "the IIndexBuffer wrapper");
}

int32_t ICommandList_bind_descriptor_set_invoker(PyObject*, ClrHandle set, PyObject**) {
    release_handle(set);
    return not_available(kInvokerBindDescriptorSet, "ICommandList.bind_descriptor_set",
                         "the IDescriptorSet wrapper");
}

int32_t ICommandList_draw_000_invoker(PyObject* self, int32_t first, int32_t second, PyObject** slots) {
    return call_with_two_ints(self, g_names.draw, first, second, slots);
}

int32_t ICommandList_draw_001_invoker(PyObject* self, PyObject** slots) {
    return call_without_arguments(self, g_names.draw, slots);
}

int32_t ICommandList_draw_index_000_invoker(PyObject* self, PyObject** slots) {
    return call_without_arguments(self, g_names.draw_index, slots);
}

int32_t ICommandList_draw_index_001_invoker(PyObject* self, int32_t first, int32_t second, PyObject** slots) {
    return call_with_two_ints(self, g_names.draw_index, first, second, slots);
}

int32_t ICommandList_push_constants_000_invoker(PyObject*, int32_t, PyObject* data, PyObject**) {
    Py_XDECREF(data);
    return not_available(kInvokerPushConstants000, "ICommandList.push_constants", "the members of ICommandList");
}

int32_t ICommandList_push_constants_001_invoker(PyObject*, int32_t, PyObject* data, int32_t, PyObject**) {
    Py_XDECREF(data);
    return not_available(kInvokerPushConstants001, "ICommandList.push_constants", "the members of ICommandList");
}

int32_t IRenderQueue_add_invoker(PyObject*, int32_t, ClrHandle pipeline, PyObject* resource, int32_t, PyObject**) {
    release_handle(pipeline);
    Py_XDECREF(resource);
    return not_available(kInvokerRenderQueueAdd, "IRenderQueue.add", "the IPipeline wrapper");
}

int32_t ITextureCodec_get_decoders_invoker(PyObject*, HandleRef*, PyObject**) {
    return not_available(kInvokerGetDecoders, "ITextureCodec.get_decoders", "the _ArrayWrapper_269F2716 wrapper");
}

int32_t ITextureCodec_get_encoders_invoker(PyObject*, HandleRef*, PyObject**) {
    return not_available(kInvokerGetEncoders, "ITextureCodec.get_encoders", "the _ArrayWrapper_E4E20762 wrapper");
}

int32_t ITextureDecoder_decode_invoker(PyObject*, const HandleRef* stream, uint8_t, ClrHandle*, PyObject**) {
    release_stream_record(stream);
    return not_available(kInvokerDecode, "ITextureDecoder.decode", "the TextureData wrapper");
}

int32_t ITextureEncoder_encode_invoker(PyObject*, ClrHandle texture, const HandleRef* stream, PyObject**) {
    release_handle(texture);
    release_stream_record(stream);
    return not_available(kInvokerEncode, "ITextureEncoder.encode", "the TextureData wrapper");
}

int32_t ITextureEncoder_get_file_extension_invoker(PyObject* self, StringRef* out, PyObject** slots) {
    return read_string_attribute(self, g_names.file_extension, out, slots);
}

} // namespace vantrel
