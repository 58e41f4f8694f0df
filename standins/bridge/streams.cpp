// .NET streams: System.IO.MemoryStream, a FileStream over a real file, a
// restricted stream for the awkward cases, all behind the delegates of
// "Zantor.WrpGen.Interop.SiApiStream"; and the .NET side of a Python file
// object handed over as HandleRef kind 2, a stream that reads, writes and
// positions the Python object through the module's StreamApi callbacks.
//
// Every SiApiStream delegate counts its calls under "SiApiStream.<method>"
// (standin_counter). Read, Write, Seek and SetLength also journal their
// arguments: "SiApiStream.Read <count>", "SiApiStream.Write <count>",
// "SiApiStream.Seek <offset> <origin>", "SiApiStream.SetLength <flag> <size>".
//
// Test exports (ctypes; the ones taking or reaching Python objects through
// ctypes.PyDLL, so that the interpreter lock stays held):
//   standin_new_memory_stream(bytes, n)   a fresh handle of a MemoryStream
//       holding the bytes, positioned at 0.
//   standin_new_stream(bytes, n, flags, max_chunk)   the same with
//       restrictions (type "Standin.LimitedStream" unless flags and max_chunk
//       are 0): flags 1 not readable, 2 not writable, 4 not seekable, 8 every
//       member throws System.IO.IOException "The stream failed.", 16 Read
//       reports 5 bytes more than it copied, 32 Read reports -1 bytes (a
//       broken stream); max_chunk > 0 caps the bytes one Read hands out.
//   standin_open_file_stream(path, mode)   a FileStream over the file opened
//       with the fopen mode ("rb", "wb", "r+b", ...); null when it cannot be
//       opened.
//   standin_stream_content(handle, out, capacity)   the bytes of a memory
//       stream (also once closed): its length, at most `capacity` bytes
//       copied to out; -1 for anything else.
//   standin_stream_closed(handle)   1 once closed, 0 while open, -1 unknown.
//   standin_wrap_python_stream(file)   a fresh handle of a .NET stream over the
//       Python object (it keeps a reference until released).
//   standin_copy_from_python(file, chunk)   .NET reads the Python file to its
//       end in reads of `chunk` bytes (1: one byte at a time) into a new
//       MemoryStream and returns its handle (position 0); null on failure.
//   standin_copy_to_python(handle, file, chunk)   .NET copies the rest of a
//       .NET stream into the Python file in writes of `chunk` bytes (1: byte
//       by byte), then flushes it; 1, or 0 on failure.
//   standin_drain_python(file, chunk)   .NET reads the Python file to its end
//       in reads of `chunk` bytes into one buffer it reuses, keeping nothing;
//       the number of bytes read, or -1 on failure (the benchmark's reader).
//   standin_feed_python(file, total, chunk)   .NET writes `total` bytes to the
//       Python file in writes of `chunk` bytes from one buffer it reuses; 1,
//       or 0 on failure (the benchmark's writer).
//   standin_stream_api(file, entry, a, b, buffer)   calls one StreamApi entry
//       as .NET does and returns its result widened to int64: a is the count,
//       byte, offset or length, b the origin, buffer the memory of entries 0
//       and 3 (entry 7 gives 0).
//   standin_stream_error()   the text of the last failure of the three
//       functions above: the .NET exception's message, which for a Python
//       exception is the text .NET took through the catch-and-clear callback;
//       null when the last call left none (also after the drain and feed).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bridge.h"
#include "driver.h"
#include "runtime.h"
#include "stream_access.h"

namespace bridge {
namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;

constexpr const char* kClass = "Zantor.WrpGen.Interop.SiApiStream";
constexpr const char* kStream = "System.IO.Stream";
constexpr const char* kMemoryStream = "System.IO.MemoryStream";
constexpr const char* kFileStream = "System.IO.FileStream";
constexpr const char* kLimitedStream = "Standin.LimitedStream";
constexpr const char* kPythonStream = "Standin.PythonStream";


[[noreturn]] void not_supported(const char* what) {
    throw_net("System.NotSupportedException", std::string("Stream does not support ") + what + ".");
}

// ---------------------------------------------------------------------------
// System.IO.Stream and its kinds
// ---------------------------------------------------------------------------

class Stream : public clr::Object {
public:
    using Object::Object;

    virtual bool can_read() = 0;
    virtual bool can_seek() = 0;
    virtual bool can_write() = 0;
    virtual int64_t length() = 0;
    virtual int64_t position() = 0;
    virtual int32_t read(uint8_t* into, int32_t count) = 0;
    virtual void write(const uint8_t* from, int32_t count) = 0;
    virtual int64_t seek(int64_t offset, int32_t origin) = 0;
    virtual void set_length(int64_t size) = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
    virtual bool closed() const = 0;

    // Stream.Dispose closes the stream.
    void Dispose() override {
        clr::bump("Standin.Stream.Dispose");
        close();
    }

    // SetLength with the position as the size when asked; the new length.
    int64_t set_length_at(bool use_position, int64_t size) {
        set_length(use_position ? position() : size);
        return length();
    }
};

int64_t seek_target(int64_t offset, int32_t origin, int64_t position, int64_t length) {
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = position; break;
    case 2: base = length; break;
    default: throw_net("System.ArgumentException", "Invalid seek origin. (Parameter 'loc')");
    }
    const int64_t target = base + offset;
    if (target < 0) {
        throw_net("System.IO.IOException", "An attempt was made to move the position before the beginning of the stream.");
    }
    return target;
}

void check_count(int32_t count) {
    if (count < 0) {
        throw_net("System.ArgumentOutOfRangeException", "Non-negative number required. (Parameter 'count')");
    }
}

// A MemoryStream, or with restrictions a Standin.LimitedStream.
class MemoryStream final : public Stream {
public:
    enum Flags { kNoRead = 1, kNoWrite = 2, kNoSeek = 4, kFailing = 8, kOverReport = 16, kNegative = 32 };

    MemoryStream(std::vector<uint8_t> bytes, int flags, int max_chunk)
        : Stream(clr::find_type(flags == 0 && max_chunk <= 0 ? kMemoryStream : kLimitedStream)),
          data_(std::move(bytes)), flags_(flags), max_chunk_(max_chunk) {}

    const std::vector<uint8_t>& data() const { return data_; }
    bool closed() const override { return closed_; }

    bool can_read() override { return usable() && !(flags_ & kNoRead); }
    bool can_seek() override { return usable() && !(flags_ & kNoSeek); }
    bool can_write() override { return usable() && !(flags_ & kNoWrite); }

    int64_t length() override {
        require_seek();
        return static_cast<int64_t>(data_.size());
    }

    int64_t position() override {
        require_seek();
        return position_;
    }

    int32_t read(uint8_t* into, int32_t count) override {
        require_open();
        if (flags_ & kNoRead) not_supported("reading");
        check_count(count);
        int64_t available = std::max<int64_t>(0, static_cast<int64_t>(data_.size()) - position_);
        int64_t n = std::min<int64_t>(count, available);
        if (max_chunk_ > 0) n = std::min<int64_t>(n, max_chunk_);
        if (n > 0) std::memcpy(into, data_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        if (flags_ & kNegative) return -1;
        if (flags_ & kOverReport) return static_cast<int32_t>(n) + 5;
        return static_cast<int32_t>(n);
    }

    void write(const uint8_t* from, int32_t count) override {
        require_open();
        if (flags_ & kNoWrite) not_supported("writing");
        check_count(count);
        const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
        if (end > data_.size()) data_.resize(end);
        if (count > 0) std::memcpy(data_.data() + position_, from, static_cast<size_t>(count));
        position_ = static_cast<int64_t>(end);
    }

    int64_t seek(int64_t offset, int32_t origin) override {
        require_seek();
        position_ = seek_target(offset, origin, position_, static_cast<int64_t>(data_.size()));
        return position_;
    }

    void set_length(int64_t size) override {
        require_seek();
        if (flags_ & kNoWrite) not_supported("writing");
        if (size < 0) throw_net("System.ArgumentOutOfRangeException", "Non-negative number required. (Parameter 'value')");
        data_.resize(static_cast<size_t>(size));
        position_ = std::min(position_, size);
    }

    void flush() override { fail_if_failing(); }

    void close() override {
        fail_if_failing();
        closed_ = true;
    }

private:
    void fail_if_failing() const {
        if (flags_ & kFailing) throw_net("System.IO.IOException", "The stream failed.");
    }
    bool usable() const {
        fail_if_failing();
        return !closed_;
    }
    void require_open() const {
        fail_if_failing();
        if (closed_) throw_net("System.ObjectDisposedException", "Cannot access a closed Stream.");
    }
    void require_seek() const {
        require_open();
        if (flags_ & kNoSeek) not_supported("seeking");
    }

    std::vector<uint8_t> data_;
    int64_t position_ = 0;
    int flags_;
    int max_chunk_;
    bool closed_ = false;
};

// A FileStream over a file opened with an fopen mode.
class FileStream final : public Stream {
public:
    FileStream(FILE* file, bool readable, bool writable)
        : Stream(clr::find_type(kFileStream)), file_(file), readable_(readable), writable_(writable) {}
    ~FileStream() override {
        if (file_ != nullptr) std::fclose(file_);
    }

    bool closed() const override { return file_ == nullptr; }
    bool can_read() override { return file_ != nullptr && readable_; }
    bool can_seek() override { return file_ != nullptr; }
    bool can_write() override { return file_ != nullptr && writable_; }

    int64_t length() override {
        require_open();
        std::fflush(file_);
        const off_t here = ftello(file_);
        fseeko(file_, 0, SEEK_END);
        const off_t end = ftello(file_);
        fseeko(file_, here, SEEK_SET);
        return end;
    }

    int64_t position() override {
        require_open();
        return ftello(file_);
    }

    int32_t read(uint8_t* into, int32_t count) override {
        require_open();
        if (!readable_) not_supported("reading");
        check_count(count);
        return static_cast<int32_t>(std::fread(into, 1, static_cast<size_t>(count), file_));
    }

    void write(const uint8_t* from, int32_t count) override {
        require_open();
        if (!writable_) not_supported("writing");
        check_count(count);
        if (std::fwrite(from, 1, static_cast<size_t>(count), file_) != static_cast<size_t>(count)) {
            throw_net("System.IO.IOException", "The file could not be written.");
        }
    }

    int64_t seek(int64_t offset, int32_t origin) override {
        require_open();
        const int64_t target = seek_target(offset, origin, position(), length());
        fseeko(file_, target, SEEK_SET);
        return target;
    }

    void set_length(int64_t size) override {
        require_open();
        if (!writable_) not_supported("writing");
        std::fflush(file_);
        if (ftruncate(fileno(file_), size) != 0) throw_net("System.IO.IOException", "The file could not be resized.");
        if (position() > size) fseeko(file_, size, SEEK_SET);
    }

    void flush() override {
        if (file_ != nullptr) std::fflush(file_);
    }

    void close() override {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
    }

private:
    void require_open() const {
        if (file_ == nullptr) throw_net("System.ObjectDisposedException", "Cannot access a closed file.");
    }

    FILE* file_;
    bool readable_;
    bool writable_;
};

// The .NET stream over a Python file object: every member goes through the
// module's StreamApi; a Python failure is taken through the catch-and-clear
// callback and thrown as System.IO.IOException carrying its text.
class PythonStream final : public Stream {
public:
    explicit PythonStream(PyObject* file) : Stream(clr::find_type(kPythonStream)), file_(file) {
        objects().add_ref(file_);
    }
    ~PythonStream() override {
        if (const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api) api->release(file_);
    }

    bool closed() const override { return closed_; }
    bool can_read() override { return ask(api().readable(file_)); }
    bool can_seek() override { return ask(api().seekable(file_)); }
    bool can_write() override { return ask(api().writable(file_)); }

    int64_t length() override {
        const int64_t length = api().length(file_);
        if (length == -3) throw_net("System.ObjectDisposedException", "Cannot access a closed file.");
        if (length == -2) not_supported("seeking");
        if (length < 0) python_failed();
        return length;
    }

    int64_t position() override { return checked(api().tell(file_)); }

    int32_t read(uint8_t* into, int32_t count) override {
        check_count(count);
        return static_cast<int32_t>(checked(api().read_into(file_, into, count)));
    }

    // Stream.ReadByte: the byte, or -1 at the end.
    int32_t read_byte() {
        const int32_t value = api().read_byte(file_);
        if (value == -2) python_failed();
        return value;
    }

    // A Python write may take fewer bytes than offered: the rest is offered
    // again until all are taken.
    void write(const uint8_t* from, int32_t count) override {
        check_count(count);
        int32_t done = 0;
        int32_t taken;
        do {
            taken = static_cast<int32_t>(checked(api().write(file_, from + done, count - done)));
            done += taken;
        } while (taken > 0 && done < count);
        if (done < count) {
            throw_net("System.IO.IOException", "The Python stream took " + std::to_string(done) + " of " +
                                                   std::to_string(count) + " bytes.");
        }
    }

    void write_byte(uint8_t value) { checked(api().write_byte(file_, value)); }

    int64_t seek(int64_t offset, int32_t origin) override { return checked(api().seek(file_, offset, origin)); }
    void set_length(int64_t size) override { checked(api().set_length(file_, size)); }
    void flush() override { checked(api().flush(file_)); }

    void close() override {
        if (closed_) return;
        closed_ = true;
        api().close(file_);
    }

private:
    static const vantrel::PyObjApiCallbacks& objects() {
        const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
        if (api == nullptr) throw_net("System.InvalidOperationException", "The object callbacks are not registered.");
        return *api;
    }
    static const vantrel::StreamApi& api() {
        const auto* table = clr::static_table<vantrel::StreamApi>(vantrel::kStreamApi);
        if (table == nullptr) throw_net("System.InvalidOperationException", "The stream callbacks are not registered.");
        return *table;
    }
    [[noreturn]] static void python_failed() { clr::throw_python_error("System.IO.IOException"); }
    static int64_t checked(int64_t status) {
        if (status < 0) python_failed();
        return status;
    }
    static bool ask(int32_t answer) { return checked(answer) == 1; }

    PyObject* file_;
    bool closed_ = false;
};

void register_types() {
    clr::register_type(kStream, "", {"System.IDisposable"}, false);
    clr::register_type(kMemoryStream, kStream, {}, false);
    clr::register_type(kFileStream, kStream, {}, false);
    clr::register_type(kLimitedStream, kStream, {}, false);
    clr::register_type(kPythonStream, kStream, {}, false);
}

const clr::TypeInfo* stream_type() { return clr::find_type(kStream); }

std::shared_ptr<Stream> require_stream(ClrHandle handle) { return clr::resolve_as<Stream>(handle, kStream); }

void count_call(const char* method) { clr::bump(std::string("SiApiStream.") + method); }

// ---------------------------------------------------------------------------
// SiApiStream
// ---------------------------------------------------------------------------

template <bool (Stream::*Ask)()>
uint8_t Can(ClrHandle handle) {
    return clr::guard<uint8_t>(0, [&]() -> uint8_t { return ((*require_stream(handle)).*Ask)() ? 1 : 0; });
}

uint8_t CanRead(ClrHandle handle) {
    count_call("CanRead");
    return Can<&Stream::can_read>(handle);
}

uint8_t CanSeek(ClrHandle handle) {
    count_call("CanSeek");
    return Can<&Stream::can_seek>(handle);
}

uint8_t CanWrite(ClrHandle handle) {
    count_call("CanWrite");
    return Can<&Stream::can_write>(handle);
}

int64_t Length(ClrHandle handle) {
    count_call("Length");
    return clr::guard<int64_t>(-1, [&] { return require_stream(handle)->length(); });
}

int64_t Position(ClrHandle handle) {
    count_call("Position");
    return clr::guard<int64_t>(-1, [&] { return require_stream(handle)->position(); });
}

void Close(ClrHandle handle) {
    count_call("Close");
    clr::guard_void([&] { require_stream(handle)->close(); });
}

void Flush(ClrHandle handle) {
    count_call("Flush");
    clr::guard_void([&] { require_stream(handle)->flush(); });
}

int32_t Read(ClrHandle handle, uint8_t* destination, int32_t count) {
    count_call("Read");
    clr::journal_record("SiApiStream.Read " + std::to_string(count));
    return clr::guard(0, [&] { return require_stream(handle)->read(destination, count); });
}

int64_t Seek(ClrHandle handle, int64_t offset, int32_t origin) {
    count_call("Seek");
    clr::journal_record("SiApiStream.Seek " + std::to_string(offset) + " " + std::to_string(origin));
    return clr::guard<int64_t>(-1, [&] { return require_stream(handle)->seek(offset, origin); });
}

int64_t SetLength(ClrHandle handle, uint8_t use_position, int64_t size) {
    count_call("SetLength");
    clr::journal_record("SiApiStream.SetLength " + std::to_string(use_position) + " " + std::to_string(size));
    return clr::guard<int64_t>(-1, [&] { return require_stream(handle)->set_length_at(use_position != 0, size); });
}

void Write(ClrHandle handle, const uint8_t* source, int32_t count) {
    count_call("Write");
    clr::journal_record("SiApiStream.Write " + std::to_string(count));
    clr::guard_void([&] { require_stream(handle)->write(source, count); });
}

// --- bridge operations ---------------------------------------------------------

int32_t cast_stream(int32_t kind, ClrHandle source, ClrHandle* out) {
    if (out == nullptr) throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'result')");
    *out = nullptr;
    if (kind != vantrel::kHandleObject && kind != vantrel::kHandleStruct) return 0;
    if (source == nullptr) return 1;
    std::shared_ptr<clr::Object> object = clr::resolve(source);
    if (!clr::is_assignable(object->type(), stream_type())) return 0;
    *out = clr::new_handle(object);
    return 1;
}

int32_t TypeOf(ClrHandle* out_type) {
    count_call("btp_TypeOf");
    return clr::guard(0, [&] {
        *out_type = clr::new_handle(clr::type_object(stream_type()));
        return 1;
    });
}

int32_t CastTo(const HandleRef* source, ClrHandle* out) {
    count_call("btp_CastTo");
    return clr::guard(-1, [&] {
        clr::journal_record("SiApiStream.btp_CastTo " + clr::describe_handle(*source));
        return cast_stream(source->kind, source->pointer, out);
    });
}

int32_t CastAs(const ClrHandle* source, ClrHandle* out) {
    count_call("btp_CastAs");
    return clr::guard(-1, [&] {
        clr::journal_record("SiApiStream.btp_CastAs plain " +
                            clr::describe_handle(HandleRef{vantrel::kHandleObject, *source}));
        return cast_stream(vantrel::kHandleObject, *source, out);
    });
}

// The Stream converter passes the bare handle, _is_assignable a pointer to a
// HandleRef: a value the runtime knows as a handle is taken as one.
uint8_t IsAssignable(const void* argument) {
    count_call("btp_IsAssignable");
    return clr::guard<uint8_t>(0, [&]() -> uint8_t {
        if (argument == nullptr) return 0;
        std::shared_ptr<clr::Object> object;
        try {
            object = clr::resolve(const_cast<void*>(argument));
        } catch (const clr::NetException&) {
        }
        if (object) {
            clr::journal_record("SiApiStream.btp_IsAssignable plain " +
                                clr::describe_handle(HandleRef{vantrel::kHandleObject, const_cast<void*>(argument)}));
        } else {
            const auto* reference = static_cast<const HandleRef*>(argument);
            clr::journal_record("SiApiStream.btp_IsAssignable " + clr::describe_handle(*reference));
            if (reference->kind != vantrel::kHandleObject && reference->kind != vantrel::kHandleStruct) return 0;
            if (reference->pointer == nullptr) return 0;
            object = clr::resolve(reference->pointer);
        }
        return clr::is_assignable(object->type(), stream_type()) ? 1 : 0;
    });
}

int32_t ReInterpretObj(ClrHandle source, ClrHandle* out) {
    count_call("btp_ReInterpretObj");
    return clr::guard(0, [&] {
        *out = nullptr;
        if (source == nullptr) return 1;
        std::shared_ptr<clr::Object> object = clr::resolve(source);
        if (!clr::is_assignable(object->type(), stream_type())) {
            throw_net("System.InvalidCastException",
                      "Unable to cast object of type '" + object->type()->name + "' to type '" + kStream + "'.");
        }
        *out = clr::new_handle(object);
        return 1;
    });
}

// ---------------------------------------------------------------------------
// Test controls
// ---------------------------------------------------------------------------

std::string& last_error() {
    static thread_local std::string text;
    return text;
}

thread_local bool has_error = false;

// Runs a control body as .NET code: a .NET exception becomes the last error.
template <class R, class F>
R control(R failure, F&& body) {
    has_error = false;
    last_error().clear();
    try {
        return body();
    } catch (const clr::NetException& error) {
        has_error = true;
        last_error() = clr::utf8(error.message);
    }
    return failure;
}

} // namespace

void register_streams() {
    register_types();
    namespace sig = vantrel::stream_fn;
    namespace bridge_sig = vantrel::interop_fn;
    clr::register_delegate_fn<sig::CanRead>(kClass, "CanRead", &CanRead);
    clr::register_delegate_fn<sig::CanRead>(kClass, "CanSeek", &CanSeek);
    clr::register_delegate_fn<sig::CanRead>(kClass, "CanWrite", &CanWrite);
    clr::register_delegate_fn<sig::Length>(kClass, "Length", &Length);
    clr::register_delegate_fn<sig::Position>(kClass, "Position", &Position);
    clr::register_delegate_fn<sig::Close>(kClass, "Close", &Close);
    clr::register_delegate_fn<sig::Flush>(kClass, "Flush", &Flush);
    clr::register_delegate_fn<sig::Read>(kClass, "Read", &Read);
    clr::register_delegate_fn<sig::Seek>(kClass, "Seek", &Seek);
    clr::register_delegate_fn<sig::SetLength>(kClass, "SetLength", &SetLength);
    clr::register_delegate_fn<sig::Write>(kClass, "Write", &Write);
    clr::register_delegate_fn(kClass, "btp_IsAssignable", &IsAssignable);
    clr::register_delegate_fn<bridge_sig::TypeOf>(kClass, "btp_TypeOf", &TypeOf);
    clr::register_delegate_fn<bridge_sig::CastTo>(kClass, "btp_CastTo", &CastTo);
    clr::register_delegate_fn<bridge_sig::ReInterpretObj>(kClass, "btp_ReInterpretObj", &ReInterpretObj);
    clr::register_delegate_fn<bridge_sig::CastAsPlain>(kClass, "btp_CastAs", &CastAs);
}

// ---------------------------------------------------------------------------
// Byte access for the other classes of the assembly (stream_access.h)
// ---------------------------------------------------------------------------

namespace {

class Access final : public StreamAccess {
public:
    explicit Access(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}
    bool can_read() override { return stream_->can_read(); }
    bool can_write() override { return stream_->can_write(); }
    bool can_seek() override { return stream_->can_seek(); }
    int64_t position() override { return stream_->position(); }
    void seek_to(int64_t position) override { stream_->seek(position, 0); }
    int32_t read(uint8_t* into, int32_t count) override { return stream_->read(into, count); }
    void write(const uint8_t* from, int32_t count) override { stream_->write(from, count); }
    void flush() override { stream_->flush(); }

private:
    std::shared_ptr<Stream> stream_;
};

} // namespace

std::unique_ptr<StreamAccess> stream_access(const HandleRef* stream, const char* parameter) {
    if (stream == nullptr || stream->pointer == nullptr) {
        throw_net("System.ArgumentNullException", std::string("Value cannot be null. (Parameter '") + parameter + "')");
    }
    if (stream->kind == vantrel::kHandlePyObject || stream->kind == vantrel::kHandlePyStream) {
        return std::make_unique<Access>(std::make_shared<PythonStream>(static_cast<PyObject*>(stream->pointer)));
    }
    if (stream->kind != vantrel::kHandleObject) {
        throw_net("System.InvalidCastException", std::string("The argument '") + parameter + "' is not a stream.");
    }
    return std::make_unique<Access>(require_stream(stream->pointer));
}

void check_path(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        throw_net("System.ArgumentException", "Null character in path. (Parameter 'path')");
}

std::shared_ptr<clr::Object> open_file_stream(const std::string& path, const char* mode) {
    check_path(path);
    FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) return nullptr;
    const std::string how = mode;
    const bool readable = how.find('r') != std::string::npos || how.find('+') != std::string::npos;
    const bool writable = how.find('r') == std::string::npos || how.find('+') != std::string::npos;
    return std::make_shared<FileStream>(file, readable, writable);
}

} // namespace bridge

// ---------------------------------------------------------------------------
// Test exports
// ---------------------------------------------------------------------------

using bridge::FileStream;
using bridge::MemoryStream;
using bridge::PythonStream;
using bridge::Stream;

extern "C" CLR_API void* standin_new_stream(const char* bytes, int n, int flags, int max_chunk) {
    std::vector<uint8_t> data;
    if (bytes != nullptr && n > 0) data.assign(bytes, bytes + n);
    return clr::new_handle(std::make_shared<MemoryStream>(std::move(data), flags, max_chunk));
}

extern "C" CLR_API void* standin_new_memory_stream(const char* bytes, int n) {
    return standin_new_stream(bytes, n, 0, 0);
}

extern "C" CLR_API void* standin_open_file_stream(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return clr::new_handle(bridge::open_file_stream(path, mode));
}

extern "C" CLR_API int64_t standin_stream_content(void* handle, uint8_t* out, int64_t capacity) {
    try {
        auto stream = clr::resolve_as<MemoryStream>(handle, bridge::kMemoryStream);
        const std::vector<uint8_t>& data = stream->data();
        const int64_t copied = std::min<int64_t>(capacity, static_cast<int64_t>(data.size()));
        if (copied > 0) std::memcpy(out, data.data(), static_cast<size_t>(copied));
        return static_cast<int64_t>(data.size());
    } catch (const clr::NetException&) {
        return -1;
    }
}

extern "C" CLR_API int standin_stream_closed(void* handle) {
    try {
        return bridge::require_stream(handle)->closed() ? 1 : 0;
    } catch (const clr::NetException&) {
        return -1;
    }
}

extern "C" CLR_API void* standin_wrap_python_stream(PyObject* file) {
    return bridge::control<void*>(nullptr, [&] { return clr::new_handle(std::make_shared<PythonStream>(file)); });
}

extern "C" CLR_API void* standin_copy_from_python(PyObject* file, int chunk) {
    return bridge::control<void*>(nullptr, [&]() -> void* {
        PythonStream source(file);
        if (!source.can_read()) bridge::not_supported("reading");
        std::vector<uint8_t> data;
        if (chunk == 1) {
            for (int32_t value; (value = source.read_byte()) >= 0;) data.push_back(static_cast<uint8_t>(value));
        } else {
            std::vector<uint8_t> buffer(static_cast<size_t>(std::max(chunk, 0)));
            for (int32_t got; (got = source.read(buffer.data(), chunk)) > 0;) {
                data.insert(data.end(), buffer.begin(), buffer.begin() + got);
            }
        }
        return clr::new_handle(std::make_shared<MemoryStream>(std::move(data), 0, 0));
    });
}

extern "C" CLR_API int standin_copy_to_python(void* handle, PyObject* file, int chunk) {
    return bridge::control(0, [&] {
        std::shared_ptr<Stream> source = bridge::require_stream(handle);
        PythonStream target(file);
        if (!target.can_write()) bridge::not_supported("writing");
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(chunk, 1)));
        for (int32_t got; (got = source->read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;) {
            if (chunk == 1) {
                target.write_byte(buffer[0]);
            } else {
                target.write(buffer.data(), got);
            }
        }
        target.flush();
        return 1;
    });
}

extern "C" CLR_API int64_t standin_drain_python(PyObject* file, int chunk) {
    return bridge::control<int64_t>(-1, [&]() -> int64_t {
        PythonStream source(file);
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(chunk, 1)));
        int64_t total = 0;
        for (int32_t got; (got = source.read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;) total += got;
        return total;
    });
}

extern "C" CLR_API int standin_feed_python(PyObject* file, int64_t total, int chunk) {
    return bridge::control(0, [&] {
        PythonStream target(file);
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(chunk, 1)));
        for (size_t k = 0; k < buffer.size(); ++k) buffer[k] = static_cast<uint8_t>(k);
        for (int64_t left = total; left > 0;) {
            const auto count = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
            target.write(buffer.data(), count);
            left -= count;
        }
        return 1;
    });
}

extern "C" CLR_API int64_t standin_stream_api(PyObject* file, int entry, int64_t a, int64_t b, uint8_t* buffer) {
    return bridge::control<int64_t>(-100, [&]() -> int64_t {
        const auto* api = clr::static_table<vantrel::StreamApi>(vantrel::kStreamApi);
        if (api == nullptr) bridge::throw_net("System.InvalidOperationException", "No stream callbacks.");
        int64_t result = 0;
        switch (entry) {
        case 0: result = api->write(file, buffer, static_cast<int32_t>(a)); break;
        case 1: result = api->write_byte(file, static_cast<int32_t>(a)); break;
        case 2: result = api->read_byte(file); break;
        case 3: result = api->read_into(file, buffer, static_cast<int32_t>(a)); break;
        case 4: result = api->seek(file, a, static_cast<int32_t>(b)); break;
        case 5: result = api->set_length(file, a); break;
        case 6: result = api->flush(file); break;
        case 7: api->close(file); break;
        case 8: result = api->readable(file); break;
        case 9: result = api->writable(file); break;
        case 10: result = api->seekable(file); break;
        case 11: result = api->tell(file); break;
        case 12: result = api->length(file); break;
        default: bridge::throw_net("System.ArgumentOutOfRangeException", "No such entry.");
        }
        // The error the entry left, taken as .NET takes it.
        const clr::Callbacks& registered = clr::callbacks();
        PyObject* text = nullptr;
        vantrel::StringRef view{};
        if (registered.catch_and_clear != nullptr && registered.catch_and_clear(&text, &view) == 0) {
            bridge::has_error = true;
            bridge::last_error() = clr::utf8(clr::string_ref_text(view));
            if (registered.object_api != nullptr) registered.object_api->release(text);
        }
        return result;
    });
}

extern "C" CLR_API const char* standin_stream_error() {
    return bridge::has_error ? bridge::last_error().c_str() : nullptr;
}
