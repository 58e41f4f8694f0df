// Streams across the boundary: the _StreamWrapper over a .NET stream, and the
// stream callbacks through which .NET reads and writes Python files.
#include "interop/stream_types.h"

#include <algorithm>
#include <cstring>

#include "host/host_tables.h"
#include "interop/bridge_methods.h"
#include "interop/converters.h"
#include "interop/errors.h"
#include "interop/names.h"
#include "interop/siblings.h"
#include "interop/types.h"
#include "interop/wrapper.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// The SiApiStream table and the readiness of _StreamWrapper
// ---------------------------------------------------------------------------

const BindingTable<si_stream::kCount>& StreamWrapper_binding_table() {
#define VANTREL_SLOT_NAME(name) #name,
    static const char* const names[] = {VANTREL_SI_API_STREAM(VANTREL_SLOT_NAME)};
#undef VANTREL_SLOT_NAME
    static const BindingTable<si_stream::kCount> table =
        make_binding_table("Zantor.WrpGen.Interop.SiApiStream", names);
    return table;
}

const TypeReadiness& StreamWrapper_readiness() {
    static const TypeReadiness readiness = make_readiness(&StreamWrapper_binding_table(), {});
    return readiness;
}

bool StreamWrapper_ensure_ready() { return ensure_type_ready(StreamWrapper_readiness()) != 0; }

namespace {

// ---------------------------------------------------------------------------
// Common rules of the file methods
// ---------------------------------------------------------------------------

// One delegate call moves at most this many bytes (a .NET count is int32).
constexpr Py_ssize_t kMaxChunk = 2147483647;
// The first buffer of an unbounded read or of a line.
constexpr Py_ssize_t kFirstBuffer = 1024;
// read(size) up to this size fills a buffer of the size with one Read call;
// a larger size reads with a buffer that grows with the data actually read,
// so that a huge size never allocates its whole size up front.
constexpr Py_ssize_t kReadUpFront = 65536;

// What an emptied view points at: no bytes.
char g_no_bytes[1];

StreamWrapperObject* as_stream(PyObject* self) { return reinterpret_cast<StreamWrapperObject*>(self); }
ShlBufferViewObject* as_view(PyObject* self) { return reinterpret_cast<ShlBufferViewObject*>(self); }

template <typename Fn>
Fn stream_delegate(si_stream::Slot slot) {
    return StreamWrapper_binding_table().get<Fn>(slot);
}

// 0 while open; -1 with ValueError once closed.
int closed_check(PyObject* self) {
    if (!as_stream(self)->closed) return 0;
    PyErr_SetString(PyExc_ValueError, "I/O operation on closed stream");
    return -1;
}

// The argument count of the methods with one optional argument.
bool too_many_arguments(const char* name, PyObject* args) {
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (given <= 1) return false;
    PyErr_Format(PyExc_TypeError, "%.150s%s takes %s %d argument%s (%zd given)", name, "()", "at most", 1, "",
                 given);
    return true;
}

// The optional size argument: None or missing is -1, anything with
// __index__ a machine-size integer.
bool size_argument(PyObject* args, Py_ssize_t& size) {
    size = -1;
    if (PyTuple_GET_SIZE(args) == 0) return true;
    PyObject* value = PyTuple_GET_ITEM(args, 0);
    if (value == Py_None) return true;
    if (!PyIndex_Check(value)) {
        PyErr_Format(PyExc_TypeError, "argument should be integer or None, not '%.200s'", Py_TYPE(value)->tp_name);
        return false;
    }
    size = PyNumber_AsSsize_t(value, PyExc_OverflowError);
    return !(size == -1 && PyErr_Occurred());
}

// "CanSeek" must say yes before a line can be read: the bytes read beyond
// a line's end are given back by seeking.
int seekable_check(PyObject* self) {
    const uint8_t can_seek = stream_delegate<stream_fn::CanRead>(si_stream::CanSeek)(as_stream(self)->handle);
    if (PyErr_Occurred()) {
        raise_chained(PyExc_TypeError, "the operation supported only for seekable inner streams. an exception was "
                                       "thrown during 'CanSeek' check");
        return -1;
    }
    if (!can_seek) {
        PyErr_SetString(PyExc_TypeError,
                        "the operation supported only for seekable inner streams. the inner stream is not seekable");
        return -1;
    }
    return 0;
}

// One "Read" into `count` bytes at `into` (at most kMaxChunk): the count
// read, 0 at the end, -1 with the error pending. A count outside 0 to the
// chunk asked for is a broken stream, reported as OSError rather than taken.
Py_ssize_t read_some(PyObject* self, char* into, Py_ssize_t count) {
    const auto chunk = static_cast<int32_t>(std::min(count, kMaxChunk));
    const int32_t got = stream_delegate<stream_fn::Read>(si_stream::Read)(as_stream(self)->handle,
                                                                          reinterpret_cast<uint8_t*>(into), chunk);
    if (PyErr_Occurred()) return -1;
    if (got < 0 || got > chunk) {
        PyErr_Format(PyExc_OSError, "Stream.Read() returned invalid length %d (should have been between 0 and %d)",
                     got, chunk);
        return -1;
    }
    return got;
}

// The next size of a full read buffer.
Py_ssize_t grown_size(Py_ssize_t size) {
    Py_ssize_t step;
    if (size <= 8192) {
        step = 4096;
    } else if (size <= 65536) {
        step = size * 2;
    } else if (size < 524288) {
        step = 65536;
    } else {
        step = size / 8;
    }
    return size > PY_SSIZE_T_MAX - step ? PY_SSIZE_T_MAX : size + step;
}

// A bytes object being filled by reads; shortened to what was read at the
// end. `limit` < 0: none.
class ReadBuffer {
public:
    explicit ReadBuffer(Py_ssize_t limit) : limit_(limit) {}
    ~ReadBuffer() { Py_XDECREF(bytes_); }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    // A first buffer of `size` bytes (at most the limit), to grow from.
    bool start(Py_ssize_t size = kFirstBuffer) {
        capacity_ = limit_ >= 0 ? std::min(limit_, size) : size;
        bytes_ = PyBytes_FromStringAndSize(nullptr, capacity_);
        return bytes_ != nullptr;
    }

    bool at_limit() const { return limit_ >= 0 && filled_ >= limit_; }
    bool full() const { return filled_ == capacity_; }
    char* free_space() { return PyBytes_AS_STRING(bytes_) + filled_; }
    Py_ssize_t free_count() const { return capacity_ - filled_; }
    void advance(Py_ssize_t count) { filled_ += count; }

    // Grows a full buffer, never beyond the limit.
    bool grow() {
        if (capacity_ == PY_SSIZE_T_MAX) {
            PyErr_SetString(PyExc_OverflowError,
                            "unbounded read returned more bytes than a Python bytes buffer can hold");
            return false;
        }
        Py_ssize_t size = grown_size(capacity_);
        if (limit_ >= 0) size = std::min(size, limit_);
        if (_PyBytes_Resize(&bytes_, size) < 0) return false; // the object is gone then
        capacity_ = size;
        return true;
    }

    PyObject* finish() {
        if (filled_ != capacity_ && _PyBytes_Resize(&bytes_, filled_) < 0) return nullptr;
        PyObject* result = bytes_;
        bytes_ = nullptr;
        return result;
    }

private:
    Py_ssize_t limit_;
    Py_ssize_t capacity_ = 0;
    Py_ssize_t filled_ = 0;
    PyObject* bytes_ = nullptr;
};

// Reads until the end of the stream or the limit (< 0: none).
PyObject* read_all(PyObject* self, Py_ssize_t limit) {
    ReadBuffer data(limit);
    if (!data.start()) return nullptr;
    while (!data.at_limit()) {
        if (data.full() && !data.grow()) return nullptr;
        const Py_ssize_t got = read_some(self, data.free_space(), data.free_count());
        if (got < 0) return nullptr;
        if (got == 0) break;
        data.advance(got);
    }
    return data.finish();
}

// One line, its "\n" included, of at most `limit` bytes (< 0: no limit);
// empty at the end of the stream. Bytes read beyond the line's end are
// given back by seeking back from the current position.
PyObject* read_line(PyObject* self, Py_ssize_t limit) {
    ReadBuffer data(limit);
    if (!data.start()) return nullptr;
    while (!data.at_limit()) {
        if (data.full() && !data.grow()) return nullptr;
        char* fresh = data.free_space();
        const Py_ssize_t got = read_some(self, fresh, data.free_count());
        if (got < 0) return nullptr;
        if (got == 0) break;
        const void* newline = std::memchr(fresh, '\n', static_cast<size_t>(got));
        if (newline == nullptr) {
            data.advance(got);
            continue;
        }
        const Py_ssize_t kept = static_cast<const char*>(newline) - fresh + 1;
        data.advance(kept);
        if (got > kept) {
            stream_delegate<stream_fn::Seek>(si_stream::Seek)(as_stream(self)->handle, -(got - kept), 1);
            if (PyErr_Occurred()) return nullptr;
        }
        break;
    }
    return data.finish();
}

// The steps of write(b) after the closed check: "Write" in chunks of at most
// kMaxChunk bytes (one call for an empty buffer). The count written, or -1.
Py_ssize_t write_buffer(PyObject* self, PyObject* data) {
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "write argument must be bytes-like object, not '%s'",
                     data == Py_None ? "None" : Py_TYPE(data)->tp_name);
        return -1;
    }
    if (!PyBuffer_IsContiguous(&view, 'C')) {
        PyBuffer_Release(&view);
        PyErr_Format(PyExc_TypeError, "write argument must be contiguous buffer, not '%s'",
                     data == Py_None ? "None" : Py_TYPE(data)->tp_name);
        return -1;
    }
    auto write = stream_delegate<stream_fn::Write>(si_stream::Write);
    const auto* from = static_cast<const uint8_t*>(view.buf);
    Py_ssize_t left = view.len;
    do {
        const auto chunk = static_cast<int32_t>(std::min(left, kMaxChunk));
        write(as_stream(self)->handle, from, chunk);
        if (PyErr_Occurred()) {
            PyBuffer_Release(&view);
            return -1;
        }
        from += chunk;
        left -= chunk;
    } while (left > 0);
    const Py_ssize_t total = view.len;
    PyBuffer_Release(&view);
    return total;
}

// ---------------------------------------------------------------------------
// _StreamWrapper methods
// ---------------------------------------------------------------------------

PyObject* stream_close(PyObject* self, PyObject*) {
    StreamWrapperObject* stream = as_stream(self);
    if (!stream->closed) {
        stream_delegate<stream_fn::Close>(si_stream::Close)(stream->handle);
        stream->closed = 1; // also when .NET raised
        if (PyErr_Occurred()) return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* stream_flush(PyObject* self, PyObject*) {
    if (closed_check(self) < 0) return nullptr;
    stream_delegate<stream_fn::Flush>(si_stream::Flush)(as_stream(self)->handle);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

template <si_stream::Slot Slot>
PyObject* stream_can(PyObject* self, PyObject*) {
    if (closed_check(self) < 0) return nullptr;
    const uint8_t answer = stream_delegate<stream_fn::CanRead>(Slot)(as_stream(self)->handle);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* stream_tell(PyObject* self, PyObject*) {
    if (closed_check(self) < 0) return nullptr;
    const int64_t position = stream_delegate<stream_fn::Position>(si_stream::Position)(as_stream(self)->handle);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(position);
}

PyObject* stream_seek(PyObject* self, PyObject* args) {
    int64_t offset = 0;
    int whence = 0;
    if (!PyArg_ParseTuple(args, "O&|i:seek", int64_from_python, &offset, &whence)) return nullptr;
    if (whence < 0 || whence > 2) {
        PyErr_Format(PyExc_ValueError, "invalid whence (%i, should be 0, 1 or 2)", whence);
        return nullptr;
    }
    if (whence == 0 && offset < 0) {
        PyErr_Format(PyExc_ValueError, "negative seek value %zd", static_cast<Py_ssize_t>(offset));
        return nullptr;
    }
    if (closed_check(self) < 0) return nullptr;
    const int64_t position =
        stream_delegate<stream_fn::Seek>(si_stream::Seek)(as_stream(self)->handle, offset, whence);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(position);
}

PyObject* stream_truncate(PyObject* self, PyObject* args) {
    if (too_many_arguments("truncate", args)) return nullptr;
    uint8_t use_position = 1;
    int64_t size = 0;
    if (PyTuple_GET_SIZE(args) == 1 && PyTuple_GET_ITEM(args, 0) != Py_None) {
        if (!int64_from_python(PyTuple_GET_ITEM(args, 0), &size)) return nullptr;
        use_position = 0;
    }
    if (closed_check(self) < 0) return nullptr;
    const int64_t result =
        stream_delegate<stream_fn::SetLength>(si_stream::SetLength)(as_stream(self)->handle, use_position, size);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(result);
}

PyObject* stream_write(PyObject* self, PyObject* data) {
    if (closed_check(self) < 0) return nullptr;
    const Py_ssize_t written = write_buffer(self, data);
    return written < 0 ? nullptr : PyLong_FromSsize_t(written);
}

PyObject* stream_writelines(PyObject* self, PyObject* lines) {
    if (closed_check(self) < 0) return nullptr;
    PyObject* iterator = PyObject_GetIter(lines);
    if (iterator == nullptr) return nullptr;
    PyObject* line;
    while ((line = PyIter_Next(iterator)) != nullptr) {
        const bool failed = closed_check(self) < 0 || write_buffer(self, line) < 0;
        Py_DECREF(line);
        if (failed) {
            Py_DECREF(iterator);
            return nullptr;
        }
    }
    Py_DECREF(iterator);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* stream_readline(PyObject* self, PyObject* args) {
    if (too_many_arguments("readline", args)) return nullptr;
    Py_ssize_t size;
    if (!size_argument(args, size)) return nullptr;
    if (closed_check(self) < 0 || seekable_check(self) < 0) return nullptr;
    return read_line(self, size);
}

PyObject* stream_readlines(PyObject* self, PyObject* args) {
    if (too_many_arguments("readlines", args)) return nullptr;
    Py_ssize_t hint;
    if (!size_argument(args, hint)) return nullptr;
    if (closed_check(self) < 0 || seekable_check(self) < 0) return nullptr;
    PyObject* lines = PyList_New(0);
    if (lines == nullptr) return nullptr;
    if (hint <= 0) {
        PyObject* result = PyObject_CallMethodObjArgs(lines, g_names.extend, self, nullptr);
        if (result == nullptr) {
            Py_DECREF(lines);
            return nullptr;
        }
        Py_DECREF(result);
        return lines;
    }
    PyObject* iterator = PyObject_GetIter(self);
    if (iterator == nullptr) {
        Py_DECREF(lines);
        return nullptr;
    }
    Py_ssize_t total = 0;
    PyObject* line;
    while ((line = PyIter_Next(iterator)) != nullptr) {
        const Py_ssize_t length = PyObject_Length(line);
        const bool failed = length < 0 || PyList_Append(lines, line) < 0;
        Py_DECREF(line);
        if (failed) break;
        total += length;
        if (total >= hint) break;
    }
    Py_DECREF(iterator);
    if (PyErr_Occurred()) {
        Py_DECREF(lines);
        return nullptr;
    }
    return lines;
}

PyObject* stream_readinto(PyObject* self, PyObject* target) {
    if (closed_check(self) < 0) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(target, &view, PyBUF_WRITABLE) < 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "readinto argument must be read-write bytes-like object, not '%s'",
                     Py_TYPE(target)->tp_name);
        return nullptr;
    }
    if (!PyBuffer_IsContiguous(&view, 'C')) {
        PyBuffer_Release(&view);
        PyErr_Format(PyExc_TypeError, "readinto argument must be read-write contiguous buffer, not '%s'",
                     Py_TYPE(target)->tp_name);
        return nullptr;
    }
    // Successive chunks while each call fills its whole chunk.
    char* into = static_cast<char*>(view.buf);
    Py_ssize_t total = 0, chunk, got;
    do {
        chunk = std::min(view.len - total, kMaxChunk);
        got = read_some(self, into + total, chunk);
        if (got < 0) {
            PyBuffer_Release(&view);
            return nullptr;
        }
        total += got;
    } while (got == chunk && total < view.len);
    PyBuffer_Release(&view);
    return PyLong_FromSsize_t(total);
}

PyObject* stream_read(PyObject* self, PyObject* args) {
    if (too_many_arguments("read", args)) return nullptr;
    Py_ssize_t size;
    if (!size_argument(args, size)) return nullptr;
    if (closed_check(self) < 0) return nullptr;
    if (size < 0) return read_all(self, -1);
    if (size > kReadUpFront) return read_all(self, size);
    ReadBuffer data(size);
    if (!data.start(size)) return nullptr;
    const Py_ssize_t got = read_some(self, data.free_space(), data.free_count());
    if (got < 0) return nullptr;
    data.advance(got);
    return data.finish();
}

PyObject* stream_readall(PyObject* self, PyObject*) {
    if (closed_check(self) < 0) return nullptr;
    return read_all(self, -1);
}

PyObject* stream_fileno(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_ValueError, "fileno method is not supported");
    return nullptr;
}

PyObject* stream_isatty(PyObject* self, PyObject*) {
    if (closed_check(self) < 0) return nullptr;
    Py_RETURN_FALSE;
}

PyObject* stream_exit(PyObject* self, PyObject*) {
    StreamWrapperObject* stream = as_stream(self);
    object_host().dispose(stream->handle);
    stream->closed = 1;
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* stream_iter(PyObject* self) {
    if (closed_check(self) < 0 || seekable_check(self) < 0) return nullptr;
    Py_INCREF(self);
    return self;
}

PyObject* stream_iternext(PyObject* self) {
    PyObject* line = read_line(self, -1);
    if (line != nullptr && PyBytes_GET_SIZE(line) == 0) Py_CLEAR(line); // the end, no error
    return line;
}

PyObject* stream_get_closed(PyObject* self, void*) { return PyBool_FromLong(as_stream(self)->closed != 0); }

PyObject* stream_new(PyTypeObject* type, PyObject*, PyObject*) {
    if (StreamWrapper_ensure_ready()) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    StreamWrapperObject* stream = as_stream(self);
    stream->handle = nullptr;
    stream->kind = kHandleObject;
    stream->closed = 0;
    return self;
}

struct StreamBridge {
    static PyTypeObject* type() { return &StreamWrapper_Type; }
    static bool ensure_ready() { return StreamWrapper_ensure_ready(); }
    static const auto& table() { return StreamWrapper_binding_table(); }
    static constexpr size_t kTypeOf = si_stream::btp_TypeOf;
    static constexpr size_t kCastTo = si_stream::btp_CastTo;
    static constexpr size_t kReInterpretObj = si_stream::btp_ReInterpretObj;
    static constexpr size_t kCastAs = si_stream::btp_CastAs;
    static constexpr size_t kIsAssignable = si_stream::btp_IsAssignable;
    static constexpr HandleForm kCastAsForm = HandleForm::Plain;
    static constexpr HandleForm kIsAssignableForm = HandleForm::Ref;
};

using Bridge = BridgeMethods<StreamBridge>;

PyMethodDef stream_methods[] = {
    {"close", stream_close, METH_NOARGS, nullptr},
    {"flush", stream_flush, METH_NOARGS, nullptr},
    {"readable", stream_can<si_stream::CanRead>, METH_NOARGS, nullptr},
    {"seekable", stream_can<si_stream::CanSeek>, METH_NOARGS, nullptr},
    {"writable", stream_can<si_stream::CanWrite>, METH_NOARGS, nullptr},
    {"tell", stream_tell, METH_NOARGS, nullptr},
    {"seek", stream_seek, METH_VARARGS, nullptr},
    {"truncate", stream_truncate, METH_VARARGS, nullptr},
    {"write", stream_write, METH_O, nullptr},
    {"writelines", stream_writelines, METH_O, nullptr},
    {"readline", stream_readline, METH_VARARGS, nullptr},
    {"readlines", stream_readlines, METH_VARARGS, nullptr},
    {"readinto", stream_readinto, METH_O, nullptr},
    {"read", stream_read, METH_VARARGS, nullptr},
    {"readall", stream_readall, METH_NOARGS, nullptr},
    {"fileno", stream_fileno, METH_NOARGS, nullptr},
    {"isatty", stream_isatty, METH_NOARGS, nullptr},
    {"get_type", wrapper_get_type, METH_NOARGS, nullptr},
    {"__enter__", return_self, METH_NOARGS, nullptr},
    {"__exit__", stream_exit, METH_VARARGS, nullptr},
    {"_type_of", Bridge::type_of, METH_NOARGS | METH_CLASS, nullptr},
    {"_cast_to", Bridge::cast_to, METH_O | METH_CLASS, nullptr},
    {"_cast_from", cast_from_not_castable, METH_O, nullptr},
    {"_is_assignable", Bridge::is_assignable, METH_O | METH_CLASS, nullptr},
    {"_reinterpret_obj", Bridge::reinterpret_obj, METH_O | METH_CLASS, nullptr},
    {"_cast_as", Bridge::cast_as, METH_O | METH_CLASS, nullptr},
    {"_qelbind_asserttp", wrapper_asserttp, METH_NOARGS | METH_STATIC, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef stream_getset[] = {
    {slot_name("closed"), stream_get_closed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject make_stream_type() {
    PyTypeObject type = static_type_base();
    type.tp_name = "zantor.vantrel._wrpgen._interop._StreamWrapper";
    type.tp_basicsize = sizeof(StreamWrapperObject);
    type.tp_dealloc = wrapper_dealloc; // releases the handle; the .NET stream is not closed
    type.tp_hash = wrapper_hash;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    type.tp_iter = stream_iter;
    type.tp_iternext = stream_iternext;
    type.tp_methods = stream_methods;
    type.tp_getset = stream_getset;
    type.tp_init = init_without_constructor;
    type.tp_new = stream_new;
    return type;
}

// ---------------------------------------------------------------------------
// _ShlBufferView
// ---------------------------------------------------------------------------

// The storage of the views. The block of a view that is gone is kept for the
// next view (up to kSpareLimit bytes), so that a copy loop allocates once and
// each call costs one memcpy. Only bytes a view has already shown stay in it;
// a new block starts zeroed. The interpreter lock guards both variables.
constexpr int32_t kSpareLimit = 1 << 20;
void* g_spare = nullptr;
int32_t g_spare_capacity = 0;

// A block of at least `count` (> 0) bytes; null with MemoryError.
void* take_storage(int32_t count, int32_t& capacity) {
    if (g_spare != nullptr && g_spare_capacity >= count) {
        void* block = g_spare;
        capacity = g_spare_capacity;
        g_spare = nullptr;
        g_spare_capacity = 0;
        return block;
    }
    void* block = PyMem_RawCalloc(static_cast<size_t>(count), 1);
    if (block == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    capacity = count;
    return block;
}

void give_back_storage(void* block, int32_t capacity) {
    if (block == nullptr) return;
    if (capacity <= kSpareLimit && capacity > g_spare_capacity) {
        PyMem_RawFree(g_spare);
        g_spare = block;
        g_spare_capacity = capacity;
        return;
    }
    PyMem_RawFree(block);
}

int view_getbuffer(PyObject* self, Py_buffer* buffer, int flags) {
    ShlBufferViewObject* view = as_view(self);
    void* data = view->data != nullptr ? view->data : g_no_bytes;
    return PyBuffer_FillInfo(buffer, self, data, view->length, view->readonly, flags);
}

// A buffer description holds a reference to the view, so the storage lives
// as long as any export of it.
void view_dealloc(PyObject* self) {
    ShlBufferViewObject* view = as_view(self);
    give_back_storage(view->data, view->capacity);
    view->data = nullptr;
    Py_TYPE(self)->tp_free(self);
}

PyBufferProcs view_buffer_procs = {view_getbuffer, nullptr};

PyTypeObject make_view_type() {
    PyTypeObject type = static_type_base();
    type.tp_name = "zantor.vantrel._wrpgen._interop._ShlBufferView";
    type.tp_basicsize = sizeof(ShlBufferViewObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_dealloc = view_dealloc;
    type.tp_as_buffer = &view_buffer_procs;
    return type;
}

// ---------------------------------------------------------------------------
// StreamApi
// ---------------------------------------------------------------------------

// A fresh view over `count` bytes of its own storage (none for a count of 0
// or below); null with the error.
ShlBufferViewObject* new_view(int32_t count, bool readonly) {
    PyObject* object = PyType_GenericAlloc(&ShlBufferView_Type, 0);
    if (object == nullptr) return nullptr;
    ShlBufferViewObject* view = as_view(object);
    view->data = nullptr;
    view->length = 0;
    view->readonly = readonly ? 1 : 0;
    view->capacity = 0;
    if (count > 0) {
        view->data = take_storage(count, view->capacity);
        if (view->data == nullptr) {
            Py_DECREF(object);
            return nullptr;
        }
        view->length = count;
    }
    return view;
}

// Calls file.<method>(view); the view is emptied when the call returns, so a
// view kept past it offers no bytes (a buffer taken from it during the call
// keeps the view's own storage alive and reads what it held). The method's
// result, or null with the error pending.
PyObject* call_with_view(PyObject* file, PyObject* method, ShlBufferViewObject* view) {
    PyObject* result = PyObject_CallMethodObjArgs(file, method, reinterpret_cast<PyObject*>(view), nullptr);
    view->length = 0;
    return result;
}

// OSError "raw <method>() returned invalid length %zd (should have been
// between 0 and %zd)", the wording of the interpreter's own buffered reader
// and writer; the count is printed as int prints it, also beyond 64 bits.
void invalid_length(PyObject* count, const char* method, Py_ssize_t offered) {
    PyObject* digits = PyLong_Type.tp_repr(count);
    if (digits == nullptr) return;
    PyErr_Format(PyExc_OSError, "raw %s() returned invalid length %U (should have been between 0 and %zd)", method,
                 digits, offered);
    Py_DECREF(digits);
}

// The count a readinto or write returned (borrowed), checked against the
// `offered` bytes: None is 0; anything else must be an integer argument
// (TypeError "integer argument expected, got '%s'") from 0 to `offered`
// (the invalid-length OSError). The count, or -1 with the error pending.
Py_ssize_t count_in_range(PyObject* result, const char* method, Py_ssize_t offered) {
    if (result == Py_None) return 0;
    const int integer = is_integer_argument(result);
    if (integer != 1) {
        if (integer == 0) {
            PyErr_Format(PyExc_TypeError, "integer argument expected, got '%s'", Py_TYPE(result)->tp_name);
        }
        return -1;
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(result, &overflow);
    if (value == -1 && PyErr_Occurred()) return -1;
    if (overflow == 0 && value >= 0 && value <= offered) return static_cast<Py_ssize_t>(value);
    invalid_length(result, method, offered);
    return -1;
}

// count_in_range for a method's result (consumed; null: the call failed).
Py_ssize_t checked_count(PyObject* result, const char* method, Py_ssize_t offered) {
    if (result == nullptr) return -1;
    const Py_ssize_t count = count_in_range(result, method, offered);
    Py_DECREF(result);
    return count;
}

// write(view) over a copy of the `count` bytes at `data`: the count the file
// took, or -1 with the error pending.
int32_t write_copy(PyObject* file, const uint8_t* data, int32_t count) {
    ShlBufferViewObject* view = new_view(count, true);
    if (view == nullptr) return -1;
    if (count > 0) std::memcpy(view->data, data, static_cast<size_t>(count));
    const Py_ssize_t taken = checked_count(call_with_view(file, g_names.write, view), "write", count > 0 ? count : 0);
    Py_DECREF(view);
    return static_cast<int32_t>(taken);
}

// readinto(view) over `count` bytes of the view's storage, then the bytes the
// file reports copied to `data`: the count, or -1 with the error pending;
// *none is set when the file returned None.
int32_t read_copy(PyObject* file, uint8_t* data, int32_t count, bool* none = nullptr) {
    ShlBufferViewObject* view = new_view(count, false);
    if (view == nullptr) return -1;
    PyObject* result = call_with_view(file, g_names.readinto, view);
    if (none != nullptr) *none = result == Py_None;
    const Py_ssize_t got = checked_count(result, "readinto", count > 0 ? count : 0);
    if (got > 0) std::memcpy(data, view->data, static_cast<size_t>(got));
    Py_DECREF(view);
    return static_cast<int32_t>(got);
}

// A position a method returned (consumed) as int64; -1 with an error pending.
int64_t position_of(PyObject* result) {
    if (result == nullptr) return -1;
    int64_t position = -1;
    if (!int64_from_python(result, &position)) position = -1;
    Py_DECREF(result);
    return position;
}

// 1 or 0 for a method's answer, which must be exactly a bool; -1 with an
// error pending.
int bool_answer(PyObject* file, PyObject* method) {
    PyObject* answer = PyObject_CallMethodObjArgs(file, method, nullptr);
    if (answer == nullptr) return -1;
    int truth = answer == Py_True ? 1 : 0;
    if (!PyBool_Check(answer)) {
        PyErr_Format(PyExc_TypeError, "can't build bool from '%s'", Py_TYPE(answer)->tp_name);
        truth = -1;
    }
    Py_DECREF(answer);
    return truth;
}

// The file's `closed` attribute, which must be exactly a bool: 1 closed,
// 0 open, -1 with the error chained under the closed-check TypeError.
int is_closed(PyObject* file) {
    PyObject* flag = PyObject_GetAttr(file, g_names.closed);
    if (flag != nullptr && !PyBool_Check(flag)) {
        PyErr_Format(PyExc_TypeError, "can't build bool from '%s'", Py_TYPE(flag)->tp_name);
        Py_CLEAR(flag);
    }
    if (flag == nullptr) {
        raise_chained(PyExc_TypeError, "An error occurred while checking if the stream is closed");
        return -1;
    }
    const int closed = flag == Py_True ? 1 : 0;
    Py_DECREF(flag);
    return closed;
}

int32_t api_write(PyObject* file, const uint8_t* data, int32_t count) { return write_copy(file, data, count); }

int32_t api_write_byte(PyObject* file, int32_t value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    return write_copy(file, &byte, 1);
}

int32_t api_read_byte(PyObject* file) {
    uint8_t byte = 0;
    bool none = false;
    const int32_t got = read_copy(file, &byte, 1, &none);
    if (got < 0) return -2;
    if (none) {
        PyErr_SetString(PyExc_OSError, "no bytes are available for reading");
        return -2;
    }
    return got == 0 ? -1 : byte;
}

int32_t api_read_into(PyObject* file, uint8_t* data, int32_t count) { return read_copy(file, data, count); }

int64_t api_seek(PyObject* file, int64_t offset, int32_t origin) {
    PyObject* offset_object = PyLong_FromLongLong(offset);
    PyObject* origin_object = offset_object != nullptr ? PyLong_FromLong(origin) : nullptr;
    PyObject* result = origin_object != nullptr
                           ? PyObject_CallMethodObjArgs(file, g_names.seek, offset_object, origin_object, nullptr)
                           : nullptr;
    Py_XDECREF(offset_object);
    Py_XDECREF(origin_object);
    return position_of(result);
}

// truncate(length); then a position left beyond the new end is moved to it.
// Only a failing truncate is reported.
int32_t api_set_length(PyObject* file, int64_t length) {
    PyObject* size = PyLong_FromLongLong(length);
    if (size == nullptr) return -1;
    PyObject* result = PyObject_CallMethodObjArgs(file, g_names.truncate, size, nullptr);
    if (result == nullptr) {
        Py_DECREF(size);
        return -1;
    }
    Py_DECREF(result);
    int64_t position = position_of(PyObject_CallMethodObjArgs(file, g_names.tell, nullptr));
    if (PyErr_Occurred()) {
        PyErr_Clear();
    } else if (position > length) {
        PyObject* start = PyLong_FromLong(0);
        result = start != nullptr ? PyObject_CallMethodObjArgs(file, g_names.seek, size, start, nullptr) : nullptr;
        Py_XDECREF(start);
        if (result == nullptr) PyErr_Clear();
        Py_XDECREF(result);
    }
    Py_DECREF(size);
    return 0;
}

int32_t api_flush(PyObject* file) {
    PyObject* result = PyObject_CallMethodObjArgs(file, g_names.flush, nullptr);
    if (result == nullptr) return -1;
    Py_DECREF(result);
    return 0;
}

// Keeps an error pending on entry; a failing close() is reported as
// unraisable, naming the file object.
void api_close(PyObject* file) {
    PyObject *kept_type, *kept_value, *kept_traceback;
    PyErr_Fetch(&kept_type, &kept_value, &kept_traceback);
    PyObject* result = PyObject_CallMethodObjArgs(file, g_names.close, nullptr);
    if (result == nullptr) {
        PyErr_WriteUnraisable(file);
    } else {
        Py_DECREF(result);
    }
    PyErr_Restore(kept_type, kept_value, kept_traceback);
}

// readable(), writable(), seekable(): 0 for a closed file without asking.
template <PyObject* InternedNames::*Method>
int32_t api_ask(PyObject* file) {
    const int closed = is_closed(file);
    if (closed != 0) return closed < 0 ? -1 : 0;
    return bool_answer(file, g_names.*Method);
}

int64_t api_tell(PyObject* file) { return position_of(PyObject_CallMethodObjArgs(file, g_names.tell, nullptr)); }

// The end position found by seeking there, the position restored after.
bool measure_length(PyObject* file, int64_t& length) {
    PyObject* zero = PyLong_FromLong(0);
    PyObject* current = zero != nullptr ? PyLong_FromLong(1) : nullptr;
    PyObject* end = current != nullptr ? PyLong_FromLong(2) : nullptr;
    bool ok = false;
    if (end != nullptr) {
        PyObject* saved = PyObject_CallMethodObjArgs(file, g_names.seek, zero, current, nullptr);
        PyObject* last = saved != nullptr ? PyObject_CallMethodObjArgs(file, g_names.seek, zero, end, nullptr) : nullptr;
        if (last != nullptr) {
            // The saved position comes back before the end position is read,
            // so a refused end position does not leave the file at its end.
            PyObject* restored = PyObject_CallMethodObjArgs(file, g_names.seek, saved, nullptr);
            ok = restored != nullptr && int64_from_python(last, &length);
            Py_XDECREF(restored);
        }
        Py_XDECREF(last);
        Py_XDECREF(saved);
    }
    Py_XDECREF(zero);
    Py_XDECREF(current);
    Py_XDECREF(end);
    return ok;
}

int64_t api_length(PyObject* file) {
    const int closed = is_closed(file);
    if (closed != 0) return closed < 0 ? -1 : -3;
    const int seekable = bool_answer(file, g_names.seekable);
    if (seekable == 0) return -2;
    int64_t length = -1;
    if (seekable < 0 || !measure_length(file, length)) {
        raise_chained(PyExc_TypeError, "While calculating the length of the stream, an error occurred.");
        return -1;
    }
    return length;
}

} // namespace

PyTypeObject StreamWrapper_Type = make_stream_type();
PyTypeObject ShlBufferView_Type = make_view_type();

const StreamApi stream_api = {
    api_write,
    api_write_byte,
    api_read_byte,
    api_read_into,
    api_seek,
    api_set_length,
    api_flush,
    api_close,
    api_ask<&InternedNames::readable>,
    api_ask<&InternedNames::writable>,
    api_ask<&InternedNames::seekable>,
    api_tell,
    api_length,
};

// ---------------------------------------------------------------------------
// Converter and boxing
// ---------------------------------------------------------------------------

int StreamWrapper_from_python(PyObject* object, void* out) {
    auto* reference = static_cast<HandleRef*>(out);
    if (object == Py_None) {
        *reference = HandleRef{kHandleObject, nullptr};
        return 1;
    }
    if (PyObject_TypeCheck(object, &StreamWrapper_Type)) {
        *reference = HandleRef{kHandleObject, as_stream(object)->handle};
        return 1;
    }
    ClrHandle handle = nullptr;
    if (extract_plain_handle(object, &handle)) {
        if (StreamWrapper_ensure_ready()) return 0;
        const uint8_t assignable = StreamWrapper_binding_table().get<interop_fn::IsAssignablePlain>(
            si_stream::btp_IsAssignable)(handle);
        if (PyErr_Occurred()) return 0;
        if (assignable) {
            *reference = HandleRef{kHandleObject, handle};
            return 1;
        }
    } else {
        // Binary file objects, the classes imported by name at every call.
        struct FileClass {
            PyObject* InternedNames::*module;
            PyObject* InternedNames::*name;
        };
        static const FileClass file_classes[] = {
            {&InternedNames::io_module, &InternedNames::RawIOBase},
            {&InternedNames::io_module, &InternedNames::BufferedIOBase},
            {&InternedNames::zantor_pyhelm, &InternedNames::BytesAsStream},
        };
        for (const FileClass& file_class : file_classes) {
            PyObject* cls = import_type_from_module(g_names.*file_class.module, g_names.*file_class.name);
            if (cls == nullptr) return 0;
            const int instance = PyObject_IsInstance(object, cls);
            Py_DECREF(cls);
            if (instance < 0) return 0;
            if (instance) {
                *reference = HandleRef{kHandlePyObject, object};
                return 1;
            }
        }
    }
    PyErr_Format(PyExc_TypeError, "can't build Stream from '%s'", Py_TYPE(object)->tp_name);
    return 0;
}

PyObject* StreamWrapper_box(const HandleRef& reference) {
    if (reference.kind == kHandlePyStream || reference.kind == kHandlePyObject) {
        auto* object = static_cast<PyObject*>(reference.pointer);
        if (object == nullptr) Py_RETURN_NONE;
        if (reference.kind == kHandlePyObject) Py_INCREF(object); // kind 6 hands its reference over
        return object;
    }
    return box_handle(&StreamWrapper_Type, reference.pointer);
}

} // namespace vantrel
