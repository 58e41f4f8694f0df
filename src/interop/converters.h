// Argument converters: Python values into the records and numbers .NET
// delegates take. Each follows the "O&" protocol of the argument parser:
// (object, address of the output) -> 1 on success, 0 with a Python error set.
// Strings and buffers are not copied: the records point into the Python
// objects, which the caller keeps alive for the delegate call.
#pragma once

#include <Python.h>

#include <cstdint>

#include "interop/records.h"

namespace vantrel {

// 1 for an int (or a member of an enum class), 0 for anything else (bool
// included), -1 with an error pending.
int is_integer_argument(PyObject* object);

// A conversion the overload search is watching. Most arguments that fail an
// overload fail because their type is not the one it takes; the search goes
// on to the next overload, and the text of the refusal is needed only when
// every overload fails. A converter that refuses an object for its type calls
// refuse_type(): while the search watches that very conversion (the same
// object into the same target) the refusal is written here, for the text to
// be built later, and no error is raised; otherwise it raises the TypeError
// at once. The target tells the watched conversion from any other: one
// nested in it (Python code a converter runs may convert the same object
// again) writes to a target of its own, and so does a converter that hands
// the object on to another with a target of its own; both raise as usual.
struct ConversionProbe {
    PyObject* object;
    void* target;
    // Set by a refusal: the text's format, and the name that comes before
    // the type name in it (null: the format takes the type name only).
    const char* format;
    const char* name;
};

// The probe of the calling thread (object and target null: no conversion
// watched). Converters run Python code, and the interpreter may switch
// threads there, so each thread watches its own conversions; a search keeps
// the probe it found by value and puts it back when it ends, so that the
// probe never refers to a search's frame.
ConversionProbe& conversion_probe();

// Refuses the object for its type: TypeError of the format with the object's
// type name (after `name` when given), or the refusal written to the watching
// probe. 0.
int refuse_type(PyObject* object, void* target, const char* format, const char* name = nullptr);

// The refusal of a class's or a collection type's converter: "can't build
// <type_name> value from '<type>'", through refuse_type(). 0.
int refuse_class_argument(PyObject* object, void* target, const char* type_name);

// The text of a refusal, as refuse_type() would have raised it; a new
// reference, or null with the error.
PyObject* refusal_text(const char* format, const char* name, PyTypeObject* type);

int bool_from_python(PyObject* object, void* out);   // uint8_t
int int16_from_python(PyObject* object, void* out);  // int16_t
int uint16_from_python(PyObject* object, void* out); // uint16_t
int int32_from_python(PyObject* object, void* out);  // int32_t
int uint32_from_python(PyObject* object, void* out); // uint32_t
int int64_from_python(PyObject* object, void* out);  // int64_t
int double_from_python(PyObject* object, void* out); // double
int float_from_python(PyObject* object, void* out);  // float
int string_from_python(PyObject* object, void* out); // StringRef
int bytes_from_python(PyObject* object, void* out);  // ByteBufferRef (zeroed by the caller, view released after)
int datetime_from_python(PyObject* object, void* out);    // int64_t ticks with kind bits
int variant_from_python(PyObject* object, void* out);     // VariantRef
int Object_from_python(PyObject* object, void* out);      // ClrHandle
int Type_from_python(PyObject* object, void* out);        // ClrHandle
int Type_or_class_from_python(PyObject* object, void* out); // TypeArgRef (held released after the call)
int out_list_from_python(PyObject* object, void* out);    // PyObject* (borrowed list)

// Describes a str without copying it: its length, character width and
// storage. .NET counts a string's characters in 32 bits: a longer str is
// refused with OverflowError "string is too long" before any of it is read.
int unicode_to_string_ref(PyObject* text, StringRef* out);

// The refusal of a str too long for .NET: OverflowError "string is too long". 0.
int refuse_long_string();

// Stores a value at index 0 of an out-parameter list, consuming the reference.
// 0, or -1 with the error set.
int store_out_value(PyObject* list, PyObject* value);

// Holds a buffer view of the object in the record's view storage and points
// the record at its bytes: acquired is 1 from the moment the view is held, so
// that a failure after it (not contiguous, too long) still leaves the view for
// release_byte_buffer. 1, or 0 with a BufferError.
int acquire_byte_buffer(PyObject* object, ByteBufferRef* buffer);

// Releases what a ByteBufferRef holds after the delegate call.
void release_byte_buffer(ByteBufferRef& buffer);

// Date and time arithmetic shared with the value readers.
struct UtcOffset {
    bool failed;
    bool has_offset;
    int64_t ticks;
};
UtcOffset utc_offset_ticks(PyObject* value);
bool ticks_from_date_fields(int year, int month, int day, int hour, int minute, int second, int microsecond,
                            int64_t& ticks);
bool ticks_from_timedelta_fields(int64_t days, int64_t seconds, int64_t microseconds, int64_t& ticks);

} // namespace vantrel
