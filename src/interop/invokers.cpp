// The invokers: the functions through which .NET calls the members of a Python
// implementation of an interface.
#include "interop/invokers.h"

#include "classes.h"
#include "host/host_tables.h"
#include "interop/collection_arguments.h"
#include "interop/converters.h"
#include "interop/names.h"
#include "interop/stream_types.h"
#include "interop/wrapper.h"
#include "wrappers/enums/enums.h"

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

// What .NET handed over and an invoker could not place, released.
void release_handle(ClrHandle handle) {
    if (handle != nullptr) exchange_host().free_instance(handle);
}

void release_stream_record(const HandleRef* stream) {
    if (stream == nullptr) return;
    if (stream->kind == kHandleObject) release_handle(stream->pointer);
    if (stream->kind == kHandlePyStream) Py_XDECREF(static_cast<PyObject*>(stream->pointer));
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

// method(box) with the handle .NET handed over boxed into `type` (None for
// null), kept in slot 0; the result in slot 1, not converted.
int32_t call_with_boxed_handle(PyObject* self, PyObject* method, PyTypeObject* type, ClrHandle handle,
                               PyObject** slots) {
    if (!keep(slots, 0, box_handle(type, handle))) return 0;
    return keep(slots, 1, PyObject_CallMethodObjArgs(self, method, slots[0], nullptr)) ? 1 : 0;
}

// Slot `index` the data object .NET handed over with its reference. A null
// data object fails with the error .NET left, or, when it left none, with a
// SystemError: a failure always has its error.
bool keep_data(PyObject** slots, int index, PyObject* data) {
    if (data == nullptr && !PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "no data object was handed over");
    return keep(slots, index, data);
}

// Slot 0 the enum member of `value`, slot 1 the data object .NET handed over
// with its reference; the data is released when the member cannot be made.
bool keep_member_and_data(EnumId id, int32_t value, PyObject* data, PyObject** slots) {
    if (!keep(slots, 0, enum_result(id, value))) {
        Py_XDECREF(data);
        return false;
    }
    return keep_data(slots, 1, data);
}

// The codec's array, already kept in slot 0, as .NET's result record: None a
// null handle; an instance of the array's wrapper type its handle; another
// object with a .NET handle that handle, once the array type is ready and its
// btp_IsAssignable accepts it; a list kind 2, another sized sequence kind 3.
template <PyTypeObject* Type, int (*EnsureReady)(), int32_t (*IsAssignable)(ClrHandle)>
int32_t codec_array_result(PyObject* value, HandleRef* out) {
    if (value == Py_None) {
        *out = HandleRef{kHandleObject, nullptr};
        return 1;
    }
    if (PyObject_TypeCheck(value, Type)) {
        *out = HandleRef{kHandleObject, handle_of(value)};
        return 1;
    }
    ClrHandle handle = nullptr;
    if (extract_plain_handle(value, &handle)) {
        if (EnsureReady() != 0) return 0;
        const int32_t accepted = IsAssignable(handle);
        if (PyErr_Occurred()) return 0; // an error .NET raised stands
        if (accepted) {
            *out = HandleRef{kHandleObject, handle};
            return 1;
        }
        PyErr_Format(PyExc_TypeError, "can't build Array value from '%s'", Py_TYPE(value)->tp_name);
        return 0;
    }
    return python_sequence_argument(value, out, "Array") ? 1 : 0;
}

} // namespace

int32_t INamedObject_get_name_invoker(PyObject* self, StringRef* out, PyObject** slots) {
    return read_string_attribute(self, g_names.name, out, slots);
}

// The indices attribute, kept in slot 0 while .NET reads it, as an IList of
// Int32 (form B): a list crosses as itself, another sized sequence as kind 3,
// a wrapped list as its handle.
int32_t IIndexedVertexElement_get_indices_invoker(PyObject* self, HandleRef* out, PyObject** slots) {
    return read_converted_attribute(self, g_names.indices, IListWrapper_1C150A13_from_python, out, slots);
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

int32_t ICommandList_bind_pipeline_invoker(PyObject* self, ClrHandle pipeline, PyObject** slots) {
    return call_with_boxed_handle(self, g_names.bind_pipeline, &IPipeline_Type, pipeline, slots);
}

int32_t ICommandList_bind_vertex_buffer_invoker(PyObject* self, ClrHandle buffer, PyObject** slots) {
    return call_with_boxed_handle(self, g_names.bind_vertex_buffer, &IVertexBuffer_Type, buffer, slots);
}

int32_t ICommandList_bind_index_buffer_invoker(PyObject* self, ClrHandle buffer, PyObject** slots) {
    return call_with_boxed_handle(self, g_names.bind_index_buffer, &IIndexBuffer_Type, buffer, slots);
}

int32_t ICommandList_bind_descriptor_set_invoker(PyObject* self, ClrHandle set, PyObject** slots) {
    return call_with_boxed_handle(self, g_names.bind_descriptor_set, &IDescriptorSet_Type, set, slots);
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

int32_t ICommandList_push_constants_000_invoker(PyObject* self, int32_t stage, PyObject* data, PyObject** slots) {
    if (!keep_member_and_data(EnumId::ShaderStage, stage, data, slots)) return 0;
    return keep(slots, 2, PyObject_CallMethodObjArgs(self, g_names.push_constants, slots[0], slots[1], nullptr)) ? 1 : 0;
}

int32_t ICommandList_push_constants_001_invoker(PyObject* self, int32_t stage, PyObject* data, int32_t size,
                                                PyObject** slots) {
    if (!keep_member_and_data(EnumId::ShaderStage, stage, data, slots)) return 0;
    if (!keep(slots, 2, PyLong_FromLong(size))) return 0;
    return keep(slots, 3, PyObject_CallMethodObjArgs(self, g_names.push_constants, slots[0], slots[1], slots[2],
                                                     nullptr))
               ? 1
               : 0;
}

int32_t IRenderQueue_add_invoker(PyObject* self, int32_t group, ClrHandle pipeline, PyObject* resource,
                                 int32_t sub_entity, PyObject** slots) {
    if (!keep(slots, 0, enum_result(EnumId::RenderQueueGroupId, group))) {
        release_handle(pipeline);
        Py_XDECREF(resource);
        return 0;
    }
    if (!keep(slots, 1, box_handle(&IPipeline_Type, pipeline))) { // the box releases the handle it cannot keep
        Py_XDECREF(resource);
        return 0;
    }
    if (!keep_data(slots, 2, resource) || !keep(slots, 3, PyLong_FromLong(sub_entity))) return 0;
    return keep(slots, 4, PyObject_CallMethodObjArgs(self, g_names.add, slots[0], slots[1], slots[2], slots[3],
                                                     nullptr))
               ? 1
               : 0;
}

int32_t ITextureCodec_get_decoders_invoker(PyObject* self, HandleRef* out, PyObject** slots) {
    if (!keep(slots, 0, PyObject_CallMethodObjArgs(self, g_names.get_decoders, nullptr))) return 0;
    return codec_array_result<&ArrayWrapper_269F2716_Type, ArrayWrapper_269F2716_ensure_ready,
                              ArrayWrapper_269F2716_is_assignable>(slots[0], out);
}

int32_t ITextureCodec_get_encoders_invoker(PyObject* self, HandleRef* out, PyObject** slots) {
    if (!keep(slots, 0, PyObject_CallMethodObjArgs(self, g_names.get_encoders, nullptr))) return 0;
    return codec_array_result<&ArrayWrapper_E4E20762_Type, ArrayWrapper_E4E20762_ensure_ready,
                              ArrayWrapper_E4E20762_is_assignable>(slots[0], out);
}

int32_t ITextureDecoder_decode_invoker(PyObject* self, const HandleRef* stream, uint8_t reverse_y, ClrHandle* out,
                                       PyObject** slots) {
    if (!keep(slots, 0, StreamWrapper_box(*stream))) return 0;
    if (!keep(slots, 1, PyBool_FromLong(reverse_y != 0))) return 0;
    if (!keep(slots, 2, PyObject_CallMethodObjArgs(self, g_names.decode, slots[0], slots[1], nullptr))) return 0;
    // The handle stays the returned wrapper's, which slot 2 keeps alive.
    return TextureData_from_python(slots[2], out) ? 1 : 0;
}

int32_t ITextureEncoder_encode_invoker(PyObject* self, ClrHandle texture, const HandleRef* stream, PyObject** slots) {
    if (!keep(slots, 0, box_handle(&TextureData_Type, texture))) { // the box releases the handle it cannot keep
        release_stream_record(stream);
        return 0;
    }
    if (!keep(slots, 1, StreamWrapper_box(*stream))) return 0;
    return keep(slots, 2, PyObject_CallMethodObjArgs(self, g_names.encode, slots[0], slots[1], nullptr)) ? 1 : 0;
}

int32_t ITextureEncoder_get_file_extension_invoker(PyObject* self, StringRef* out, PyObject** slots) {
    return read_string_attribute(self, g_names.file_extension, out, slots);
}

} // namespace vantrel
