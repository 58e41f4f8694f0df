// The few operating-system services the .NET host needs, on POSIX: library
// loading and the already-loaded test, the executable's path, the environment,
// directory listing and path joining. Paths are UTF-16 strings throughout the
// host, as the host wrapper library's interface wants them; here they are
// converted to and from the UTF-8 the system speaks.
#pragma once

#include <string>
#include <vector>

namespace vantrel::platform {

using WString = std::u16string;

// Paths and texts are at most this many characters in the fixed buffers of the
// host's path rules.
constexpr size_t kMaxPath = 260;

// UTF-8 <-> UTF-16. Both throw std::range_error("bad conversion") on malformed
// input.
std::string to_utf8(const WString& text);
WString from_utf8(const std::string& text);

// Full path of the running executable; empty when it cannot be read (or does
// not fit the 260-character buffer).
WString executable_path();

// The value of an environment variable; false when unset or empty.
bool read_env(const WString& name, WString& value);

struct DirEntry {
    WString name;
    bool is_directory;
};
// The entries of a directory in the order the system lists them, without "."
// and ".." and without entries whose names are not UTF-8; empty when the
// directory cannot be read.
std::vector<DirEntry> list_directory(const WString& directory);

bool path_exists(const WString& path);

// Appends one path component, inserting a separator where needed; an empty
// base becomes the part.
void path_append(WString& base, const WString& part);
WString path_combine(const WString& base, const WString& part);
// Offset of the file name part of a path (0 when the path has no directory).
size_t path_file_name_offset(const WString& path);

// Library loading. Handles are the dlopen handles.
void* load_library(const WString& path);
// A library of that file name already loaded in the process, with one more
// reference taken; null when none is.
void* loaded_library(const WString& file_name);
void* library_symbol(void* library, const char* name);
void free_library(void* library);

} // namespace vantrel::platform
