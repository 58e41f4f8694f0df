// The in-process .NET host: finds the runtime and assembly directories, loads
// the host wrapper library (or reuses it when another module loaded it), binds
// its exports, creates the AppDomain and shuts the runtime down at exit.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/dynamic_library.h"
#include "host/platform/posix.h"
#include "interop/records.h"

namespace vantrel::host {

using platform::WString;

// Thrown when the runtime refuses to create the AppDomain.
class CoreClrInitException : public std::exception {
public:
    CoreClrInitException(int code, const std::string& exe_path, const std::string& domain_name,
                         int property_count, const char* const* keys, const char* const* values);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class ClrHost {
public:
    ClrHost() = default;
    ClrHost(const ClrHost&) = delete;
    ClrHost& operator=(const ClrHost&) = delete;
    ~ClrHost();

    bool started() const { return library_.is_open(); }
    void start(const WString& package_root);
    bool create_default_domain();
    int create_delegate(const char* assembly, const char* type_name, const char* method, void** out) const;

    const WString& netcore_dir() const { return netcore_dir_; }
    const WString& assembly_dirs() const { return assembly_dirs_; }
    bool domain_ready() const { return domain_ready_; }

private:
    friend ClrHost& clr_host(const WString* package_root);
    void reset();

    WString host_exe_path_;
    WString netcore_dir_;
    WString assembly_dirs_;
    DynamicLibrary library_;
    tavrin::Initialize initialize_ = nullptr;
    tavrin::CreateDelegate create_delegate_ = nullptr;
    tavrin::Shutdown shutdown_ = nullptr;
    tavrin::IsDomainInitialized is_domain_initialized_ = nullptr;
    bool domain_ready_ = false;
};

// The process-wide host, started on the first call that names the package
// root; later callers pass nothing. Throws what the start throws.
ClrHost& clr_host(const WString* package_root = nullptr);

// The steps of the directory search, exposed for the host's own use.
bool parse_netcore_dir_name(const WString& name, int& major, int& minor);
bool find_netcore_dir(const WString& root, const WString& file_name, WString& out);
std::vector<WString> collect_assembly_dirs(const WString& root);
WString executable_dir(const WString& exe_path);

} // namespace vantrel::host
