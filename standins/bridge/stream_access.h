// Byte access to the stream a delegate receives as a HandleRef, for the
// classes of the bridge assembly that read or write one: a .NET stream
// (kind 0, a handle of a System.IO.Stream) or a Python file object (kind 2,
// or 6), which is read, written and positioned through the module's stream
// callbacks as streams.cpp's own stream over a Python object does.
// Implemented in streams.cpp. Every member throws the .NET exception of the
// stream (a Python failure as System.IO.IOException carrying its text).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "interop/records.h"
#include "runtime.h"

namespace bridge {

class StreamAccess {
public:
    virtual ~StreamAccess() = default;
    virtual bool can_read() = 0;
    virtual bool can_write() = 0;
    virtual bool can_seek() = 0;
    virtual int64_t position() = 0;
    // Moves to an absolute position.
    virtual void seek_to(int64_t position) = 0;
    // The bytes read (fewer at the end, 0 there).
    virtual int32_t read(uint8_t* into, int32_t count) = 0;
    virtual void write(const uint8_t* from, int32_t count) = 0;
    virtual void flush() = 0;
};

// The stream a HandleRef names. Throws System.ArgumentNullException (naming
// `parameter`) for a null record or a null handle, and
// System.InvalidCastException for a handle of another object or a kind that
// carries no stream.
std::unique_ptr<StreamAccess> stream_access(const vantrel::HandleRef* stream, const char* parameter);

// Refuses a path that holds a NUL character as .NET does before it touches
// the file system: System.ArgumentException "Null character in path.
// (Parameter 'path')". The C calls that open a path would end it at the NUL
// and reach another file ("victim\0.fbx" is "victim" to fopen), so every
// place the stand-ins open, read, write or look at a path checks it first.
void check_path(const std::string& path);

// A new System.IO.FileStream over the file opened with the fopen mode ("rb",
// "wb", ...); null with errno set when it cannot be opened. A path holding a
// NUL is check_path's ArgumentException.
std::shared_ptr<clr::Object> open_file_stream(const std::string& path, const char* mode);

} // namespace bridge
