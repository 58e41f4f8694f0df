// The POSIX side of the host's operating-system services: libraries, the
// executable's path, the environment, directory listings and paths.
#include "host/platform/posix.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace vantrel::platform {

namespace {
// Wraps the system calls so that the rest of the host can work in UTF-16: text going out passes
// through to_utf8, and text coming in through decode_utf8. Malformed text throws std::range_error,
// except in list_directory, which skips the entry. The path-joining functions work on strings
// alone and do not touch the disk. load_library and loaded_library each take a reference on
// success, and every such reference is given back with one free_library call.
constexpr char kSeparator = '/';

[[noreturn]] void bad_conversion() { throw std::range_error("bad conversion"); }
} // namespace

std::string to_utf8(const WString& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate must be followed by a low one. The length test comes first so that
            // the next unit is not read past the end.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) bad_conversion();
            // Each half carries 10 bits, and ++i consumes the low one. D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            bad_conversion();
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // The lead byte takes the top 4 bits and the two following bytes 6 each: U+20AC
            // becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {
// UTF-8 -> UTF-16 into out; false on malformed input (out then holds a part).
bool decode_utf8(const std::string& text, WString& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t c;
        size_t extra;
        // The top bits of the lead byte tell how many bytes follow. A continuation byte in this
        // place, or a lead of 0xF8 and above, matches no form and is malformed.
        if (lead < 0x80) {
            c = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so this rejects text cut off in the
        // middle: with 3 bytes in all, a three-byte form starting at index 1 would need index 3.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // The smallest value that needs each length, indexed by extra. It refuses overlong forms:
        // C0 80 decodes to 0, below the 0x80 required of two bytes. Surrogate values and those
        // above 0x10FFFF are refused as well.
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // The reverse of the pairing in to_utf8: 0x1F600 less 0x10000 is 0xF600, giving 0xD800
            // + 0x3D and 0xDC00 + 0x200.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += extra + 1;
    }
    return true;
}
} // namespace

WString from_utf8(const std::string& text) {
    WString out;
    if (!decode_utf8(text, out)) bad_conversion();
    return out;
}

WString executable_path() {
    char buffer[kMaxPath];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path silently, so a completely filled buffer is
    // taken as too long. The longest path accepted is therefore 259 bytes of UTF-8, not
    // characters. A path that is not UTF-8 throws instead of giving an empty result.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return WString();
    return from_utf8(std::string(buffer, static_cast<size_t>(n)));
}

bool read_env(const WString& name, WString& value) {
    const char* raw = std::getenv(to_utf8(name).c_str());
    // value is left as it was when the result is false, so a caller can preset a default. A
    // variable that is set but malformed throws from the conversion.
    if (raw == nullptr || *raw == '\0') return false;
    value = from_utf8(raw);
    return true;
}

std::vector<DirEntry> list_directory(const WString& directory) {
    std::vector<DirEntry> entries;
    std::string path = to_utf8(directory);
    // An empty name lists the current directory, and the entries are then examined by their bare
    // names below.
    DIR* dir = opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return entries;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // A name that is not UTF-8 has no UTF-16 form for the host's paths
        // (nor a UTF-8 one for the runtime's path lists): such an entry is
        // left out of the listing, so that it cannot fail a search it has
        // nothing to do with.
        WString wide;
        if (!decode_utf8(name, wide)) continue;
        struct stat info;
        // "/usr" and "lib" make "/usr/lib", while "/" and "lib" make "/lib" without a doubled
        // separator.
        std::string full = path.empty() || path.back() == kSeparator ? path + name : path + kSeparator + name;
        // stat follows symbolic links, so a link to a directory counts as one. If stat fails, as
        // for a dangling link, the entry is still listed, as a non-directory.
        bool is_dir = stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries.push_back(DirEntry{std::move(wide), is_dir});
    }
    closedir(dir);
    return entries;
}

bool path_exists(const WString& path) {
    struct stat info;
    // True for a directory as well as a file. Any stat failure reads as absent, including a parent
    // directory that may not be searched.
    return stat(to_utf8(path).c_str(), &info) == 0;
}

void path_append(WString& base, const WString& part) {
    if (base.empty()) {
        base = part;
        return;
    }
    // Leading separators of the part are dropped, so an absolute part is placed under the base:
    // "/a" and "/b" give "/a/b". An empty part still adds the separator, "/a" becoming "/a/". An
    // empty base takes the part unchanged, leading separators included.
    size_t skip = 0;
    while (skip < part.size() && part[skip] == kSeparator) ++skip;
    if (base.back() != kSeparator) base += kSeparator;
    base.append(part, skip, WString::npos);
}

WString path_combine(const WString& base, const WString& part) {
    WString result = base;
    path_append(result, part);
    return result;
}

size_t path_file_name_offset(const WString& path) {
    size_t slash = path.rfind(kSeparator);
    // In "/a/b.so" the last separator is at 2, so the name starts at 3. A path ending in a
    // separator gives its own length, an empty name.
    return slash == WString::npos ? 0 : slash + 1;
}

// RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_GLOBAL offers
// the library's symbols to libraries loaded later. Null means failure.
void* load_library(const WString& path) { return dlopen(to_utf8(path).c_str(), RTLD_NOW | RTLD_GLOBAL); }

void* loaded_library(const WString& file_name) {
    // RTLD_NOLOAD keeps this from loading anything. Combined with RTLD_GLOBAL, it also makes a
    // library global that had been loaded with local visibility.
    return dlopen(to_utf8(file_name).c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
}

void* library_symbol(void* library, const char* name) { return dlsym(library, name); }

// Drops one reference; the library stays loaded while others remain.
void free_library(void* library) { dlclose(library); }

} // namespace vantrel::platform
