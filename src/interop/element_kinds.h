// The element kinds of the generic collections: how one element crosses to a
// .NET delegate and back, one trait per kind, for the list protocol of
// sequence_protocol.h (Held, In, Out, convert, pass, to_python,
// unchecked_to_python, discard).
//
//   NumberElement<Int32Value, int32_from_python>    Int32: the value itself both ways
//   NumberElement<UInt16Value, uint16_from_python>  UInt16
//   NumberElement<DoubleValue, double_from_python>  Double
//   StringElement      a StringRef into the str (None: the null string); out the object .NET built
//   BytesElement       a ByteBufferRef over a buffer view, released when the call is over
//                      (and when the conversion fails after taking it); out the object .NET built
//   ObjectValueElement      a VariantRef; out the object .NET built
//   RefElement<&T_Type, T_from_python>   a HandleRef made by T's converter (value structs,
//                      interface wrappers, Int32 arrays); out a handle boxed into T
//   ImplementableElement<Id>   an interface Python code may implement: a HandleRef both ways,
//                      kind 2 back is the Python object .NET holds
//   PendingRefElement<kName>   a HandleRef element whose class is not wrapped in this build
// A null object or handle read back is None.
#pragma once

#include <Python.h>

#include <cstdint>

#include "interop/converters.h"
#include "interop/interface_types.h"
#include "interop/records.h"
#include "interop/sequence_protocol.h"
#include "interop/wrapper.h"

namespace vantrel {

// The Python value of a number read from .NET.
struct Int32Value {
    using Slot = int32_t;
    static PyObject* to_python(Slot value) { return PyLong_FromLong(value); }
};
struct UInt16Value {
    using Slot = uint16_t;
    static PyObject* to_python(Slot value) { return PyLong_FromUnsignedLong(value); }
};
struct DoubleValue {
    using Slot = double;
    static PyObject* to_python(Slot value) { return PyFloat_FromDouble(value); }
};

template <class V, int (*Converter)(PyObject*, void*)>
struct NumberElement {
    using Held = typename V::Slot;
    using In = typename V::Slot;
    using Out = typename V::Slot;
    static int convert(PyObject* object, void* held) { return Converter(object, held); }
    static In pass(const Held& held) { return held; }
    static PyObject* to_python(Out value) { return V::to_python(value); }
    static PyObject* unchecked_to_python(Out value) { return V::to_python(value); }
    static void discard(Out) {}
};

// An object .NET built for an element (a str, a bytearray, any value of an
// Object element), a new reference; null with no error is a null element.
PyObject* finished_element(PyObject* object);

struct FinishedOut {
    using Out = PyObject*;
    static PyObject* to_python(Out object) { return finished_element(object); }
    static PyObject* unchecked_to_python(Out object) { return finished_element(object); }
    static void discard(Out object) { Py_XDECREF(object); }
};

// The record of a str element starts as the null string.
struct HeldString {
    StringRef text{-1, 0, nullptr};
};

struct StringElement : FinishedOut {
    using Held = HeldString;
    using In = const StringRef*;
    static int convert(PyObject* object, void* held) {
        return string_from_python(object, &static_cast<HeldString*>(held)->text);
    }
    static In pass(const Held& held) { return &held.text; }
};

// A byte buffer element: the view it takes is released when the record goes,
// that is after the delegate call, or when a later step fails.
struct HeldBytes {
    HeldBytes() : buffer{0, view, nullptr, 0} {}
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    ~HeldBytes() { release_byte_buffer(buffer); }
    alignas(8) unsigned char view[kBufferViewSize] = {};
    ByteBufferRef buffer;
};

struct BytesElement : FinishedOut {
    using Held = HeldBytes;
    using In = const ByteBufferRef*;
    static int convert(PyObject* object, void* held) {
        return bytes_from_python(object, &static_cast<HeldBytes*>(held)->buffer);
    }
    static In pass(const Held& held) { return &held.buffer; }
};

struct ObjectValueElement : FinishedOut {
    using Held = VariantRef;
    using In = const VariantRef*;
    static int convert(PyObject* object, void* held) { return variant_from_python(object, held); }
    static In pass(const Held& held) { return &held; }
};

// Elements handed over as a HandleRef that T's converter fills, read back as
// a handle boxed into T (T's own tp_new: its readiness check, kind 1 for a
// value struct).
template <PyTypeObject* Type, int (*Converter)(PyObject*, void*)>
struct RefElement {
    using Held = HandleRef;
    using In = const HandleRef*;
    using Out = ClrHandle;
    static int convert(PyObject* object, void* held) {
        *static_cast<HandleRef*>(held) = HandleRef{kHandleObject, nullptr};
        return Converter(object, held);
    }
    static In pass(const Held& held) { return &held; }
    static PyObject* to_python(Out handle) { return box_handle(Type, handle); }
    static PyObject* unchecked_to_python(Out handle) { return box_handle(Type, handle); }
    static void discard(Out handle) { free_discarded_handle(handle); }
};

// An interface Python code may implement: kind 2 read back is the Python
// object .NET holds (a new reference), anything else a bound instance.
PyObject* implementable_element(InterfaceId id, const HandleRef& reference);
void discard_implementable_element(const HandleRef& reference);

template <InterfaceId Id>
struct ImplementableElement {
    using Held = HandleRef;
    using In = const HandleRef*;
    using Out = HandleRef;
    static int convert(PyObject* object, void* held) {
        *static_cast<HandleRef*>(held) = HandleRef{kHandleObject, nullptr};
        return interface_converter<Id>(object, held);
    }
    static In pass(const Held& held) { return &held; }
    static PyObject* to_python(Out reference) { return implementable_element(Id, reference); }
    static PyObject* unchecked_to_python(Out reference) { return implementable_element(Id, reference); }
    static void discard(Out reference) { discard_implementable_element(reference); }
};

// A HandleRef element of a class not wrapped in this build: None crosses as
// {0, null} and back; anything else is NotImplementedError naming the class.
int pending_ref_element_from_python(const char* class_name, PyObject* object, HandleRef* out);
PyObject* pending_element_to_python(const char* class_name, ClrHandle handle);

template <const char* ClassName>
struct PendingRefElement {
    using Held = HandleRef;
    using In = const HandleRef*;
    using Out = ClrHandle;
    static int convert(PyObject* object, void* held) {
        return pending_ref_element_from_python(ClassName, object, static_cast<HandleRef*>(held));
    }
    static In pass(const Held& held) { return &held; }
    static PyObject* to_python(Out handle) { return pending_element_to_python(ClassName, handle); }
    static PyObject* unchecked_to_python(Out handle) { return pending_element_to_python(ClassName, handle); }
    static void discard(Out handle) { free_discarded_handle(handle); }
};

} // namespace vantrel
