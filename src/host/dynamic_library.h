// Owner of one loaded library (the host wrapper library).
#pragma once

#include "host/platform/posix.h"

namespace vantrel::host {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // Reuses a library of that file name already loaded in the process, or
    // loads the full path; false when neither works.
    bool load(const platform::WString& full_path, const platform::WString& file_name);
    // As load, throwing std::runtime_error("DynamicLibrary::load") on failure.
    static DynamicLibrary open(const platform::WString& full_path, const platform::WString& file_name);
    // Address of an export; throws std::runtime_error("No such symbol: <name>"),
    // or std::logic_error("Library was not opened!") without a library.
    void* symbol(const char* name) const;
    // Unloads only when a library is held and free_on_close is set.
    void close();

    bool is_open() const { return handle_ != nullptr; }
    bool loaded_here() const { return loaded_here_; }
    void set_free_on_close(bool value) { free_on_close_ = value; }

private:
    bool free_on_close_ = true;
    void* handle_ = nullptr;
    bool loaded_here_ = false;
};

} // namespace vantrel::host
