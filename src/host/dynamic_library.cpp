// Loading, reusing and closing the host wrapper library, and reading its exports.
#include "host/dynamic_library.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "host/trace.h"

namespace vantrel::host {

// Taking the handle leaves null in the source, whose destructor then closes nothing; otherwise the
// library could be freed twice.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : free_on_close_(other.free_on_close_), handle_(std::exchange(other.handle_, nullptr)),
      loaded_here_(other.loaded_here_) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // Gives up the current library before taking the new handle. The self-assignment test
        // matters because close() could otherwise unload the very library being assigned.
        close();
        free_on_close_ = other.free_on_close_;
        handle_ = std::exchange(other.handle_, nullptr);
        loaded_here_ = other.loaded_here_;
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { close(); }

// The lookup by file name comes first, so a copy already in the process wins even if full_path
// points elsewhere. loaded_here_ records the outcome, and ClrHost relies on it to decide who loads
// and shuts down the runtime.
bool DynamicLibrary::load(const platform::WString& full_path, const platform::WString& file_name) {
    host_trace("Try get module...");
    if (void* existing = platform::loaded_library(file_name)) {
        host_trace("Using existed module...");
        handle_ = existing;
        loaded_here_ = false;
        return true;
    }
    host_trace("No existed module...");
    handle_ = platform::load_library(full_path);
    if (handle_ == nullptr) {
        host_trace("No module...");
        host_trace("No: '%s'", {full_path});
        return false;
    }
    loaded_here_ = true;
    return true;
}

DynamicLibrary DynamicLibrary::open(const platform::WString& full_path, const platform::WString& file_name) {
    DynamicLibrary library;
    if (!library.load(full_path, file_name)) throw std::runtime_error("DynamicLibrary::load");
    return library;
}

// Never returns null: an unopened library and a missing export both throw, so callers need no
// check.
void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) throw std::logic_error("Library was not opened!");
    void* address = platform::library_symbol(handle_, name);
    if (address == nullptr) throw std::runtime_error(std::string("No such symbol: ") + name);
    return address;
}

void DynamicLibrary::close() {
    // With free_on_close_ off, nothing happens and the handle stays set. After a real unload it is
    // cleared, so the destructor's second close() does nothing.
    if (handle_ != nullptr && free_on_close_) {
        platform::free_library(handle_);
        handle_ = nullptr;
    }
}

} // namespace vantrel::host
