// Streams across the boundary, in both directions.
//
// A .NET System.IO.Stream seen from Python is a `_StreamWrapper`: a file-like
// object whose methods call the stream through the delegates of the helper
// class "Zantor.WrpGen.Interop.SiApiStream". A Python file object handed to
// .NET crosses as itself (HandleRef kind 2); .NET reads, writes and positions
// it through the StreamApi callbacks. The Python object never sees .NET's
// memory: readinto and write get a `_ShlBufferView` over storage of its own,
// filled from .NET's buffer before a write and copied into it after a
// readinto, and only a count from 0 to the bytes offered is passed on.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "interop/binding.h"
#include "interop/records.h"

// The delegates of "SiApiStream", in slot order.
#define VANTREL_SI_API_STREAM(X)                                                                              \
    X(CanRead) X(CanSeek) X(CanWrite) X(Length) X(Position) X(Close) X(Flush) X(Read) X(Seek) X(SetLength)    \
    X(Write) X(btp_IsAssignable) X(btp_TypeOf) X(btp_CastTo) X(btp_ReInterpretObj) X(btp_CastAs)

namespace vantrel {

#define VANTREL_SLOT_ENUMERATOR(name) name,
namespace si_stream { enum Slot : size_t { VANTREL_SI_API_STREAM(VANTREL_SLOT_ENUMERATOR) kCount }; }
#undef VANTREL_SLOT_ENUMERATOR

// A _StreamWrapper: the WrapperObject fields (kind always 0), then the flag
// set by close() and __exit__, which never returns to open.
struct StreamWrapperObject {
    PyObject_HEAD
    ClrHandle handle;
    int32_t kind;
    int32_t closed;
};

// The buffer handed to one readinto or write call: `length` bytes of storage
// the view owns at `data` (null when it has none), `capacity` bytes long and
// freed (or kept for the next view) when the view goes. It is emptied (length
// 0) when the call returns, so a view kept past it offers no bytes; a buffer
// taken from it during the call keeps the view, and so its storage, alive.
struct ShlBufferViewObject {
    PyObject_HEAD
    void* data;
    Py_ssize_t length;
    int32_t readonly;
    int32_t capacity;
};

extern PyTypeObject StreamWrapper_Type;
extern PyTypeObject ShlBufferView_Type;

// The process-wide SiApiStream table, filled on first use.
const BindingTable<si_stream::kCount>& StreamWrapper_binding_table();
// Readiness of _StreamWrapper: its own table only.
const TypeReadiness& StreamWrapper_readiness();
// False when ready; otherwise the TypeError is raised and true returned.
bool StreamWrapper_ensure_ready();

// The Stream argument converter ("O&" protocol, out: HandleRef): None, a
// _StreamWrapper, an object with a .NET handle assignable to a stream (kind
// 0), or a binary Python file object (io.RawIOBase, io.BufferedIOBase,
// zantor.pyhelm.BytesAsStream), which crosses as itself, borrowed (kind 2).
int StreamWrapper_from_python(PyObject* object, void* out);

// A stream record coming back from .NET as a Python object (new reference):
// kind 6 hands over the reference in the record, kind 2 the Python object
// with a new reference, any other kind a new _StreamWrapper over the handle
// (None for null; the handle is released when no wrapper can be made).
PyObject* StreamWrapper_box(const HandleRef& reference);

// Entry 7 of PyStaticCallbacks.
extern const StreamApi stream_api;

} // namespace vantrel
