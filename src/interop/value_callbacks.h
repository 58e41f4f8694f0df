// Value callbacks: the functions through which .NET keeps Python references,
// reads values, builds results, borrows buffers and reaches Python classes.
#pragma once

#include <Python.h>

#include "interop/records.h"

namespace vantrel {

extern const ValueReaders value_readers;
extern const ValueBuilders value_builders;
extern const BufferApi buffer_api;
extern const ObjectFactoryApi object_factory_api;

// ContainerApi entry 6: one UTF-16 character from a str.
int32_t read_char(PyObject* text, PyObject** out_bytes, int32_t* out_count, const char16_t** out_chars);
// Element readers of the generic tables for unsigned 32-bit elements.
int32_t read_uint32_list_item(PyObject* list, int32_t index, uint32_t* out);
int32_t read_uint32_sequence_item(PyObject* sequence, int32_t index, PyObject** out_item, uint32_t* out);

// An instance of pymirth's Object holding the handle (None for null); the
// handle is released when the instance cannot be made.
PyObject* Object_box(ClrHandle handle);

// Points the object factory's class-path table at the module's own (which
// holds no class path).
void use_module_class_paths();

} // namespace vantrel
