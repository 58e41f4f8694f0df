// The in-process .NET host: the runtime and assembly directory search, the
// host wrapper library's load and exports, the AppDomain and its shutdown.
#include "host/clr_host.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/trace.h"

namespace vantrel::host {

namespace {

// This name serves twice: a netcore directory counts as usable only if it contains this file, and
// a copy loaded earlier by another module is recognized by it.
const char16_t kWrapperFile[] = u"libtavrin.so";
const char16_t kRuntimeFile[] = u"libcoreclr.so";
const char16_t kPylustre[] = u"pylustre";
const char kDomainName[] = "ZantorCLRHostDomain";

bool is_decimal(const WString& text) {
    // The empty check is needed because all_of is true for an empty range. Signs and spaces are
    // rejected too, which leaves to_int32 nothing but digits to handle.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Decimal digits to a 32-bit signed int, as std::stoi would read them.
int to_int32(const WString& digits) {
    long long value = 0;
    for (char16_t c : digits) {
        value = value * 10 + (c - u'0');
        // Testing after each digit keeps value far below the long long limit however long the text
        // is. 2147483647 passes, 2147483648 throws.
        if (value > 0x7fffffffLL) throw std::out_of_range("stoi argument out of range");
    }
    return static_cast<int>(value);
}

struct NetcoreDir {
    WString name;
    int major;
    int minor;
};

// Compares numbers, not text: netcore8.0 sorts before netcore10.0, while a string comparison would
// put them the other way round.
bool netcore_version_less(const NetcoreDir& a, const NetcoreDir& b) {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
}

// Fn is deduced from the member being filled, so the cast follows its declared type. A missing
// export throws inside symbol() and leaves out unchanged.
template <typename Fn>
void bind(const DynamicLibrary& library, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(library.symbol(name));
}

} // namespace

// Builds the whole message up front, so what() has nothing left to do that could fail. keys and
// values are parallel arrays, each with at least property_count entries.
CoreClrInitException::CoreClrInitException(int code, const std::string& exe_path, const std::string& domain_name,
                                           int property_count, const char* const* keys, const char* const* values) {
    char hex[16];
    // The cast to unsigned shows a negative code as its bit pattern: -2147467259 is printed as
    // 80004005. Eight digits and the terminator fit the buffer.
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
    message_ = std::string("coreclr_initialize failed (0x") + hex + ")";
    message_ += " [<APP_DOMAIN_NAME>='" + domain_name + "',<HOST_EXE_PATH>='" + exe_path + "'";
    for (int i = 0; i < property_count; ++i) {
        message_ += std::string(",<") + keys[i] + ">='" + values[i] + "'";
    }
    message_ += "]";
}

// Accepts exactly "netcore", digits, one dot, digits: netcore8.0 gives 8 and 0, while netcore8,
// netcore8. and netcore8.0.1 return false. The outputs are written only after both parts have
// passed. A number too large for an int throws instead of returning false, and the exception
// passes through find_netcore_dir to the start.
bool parse_netcore_dir_name(const WString& name, int& major, int& minor) {
    static const WString prefix = u"netcore";
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    WString rest = name.substr(prefix.size());
    if (std::count(rest.begin(), rest.end(), u'.') != 1) return false;
    size_t dot = rest.find(u'.');
    WString major_text = rest.substr(0, dot);
    WString minor_text = rest.substr(dot + 1);
    if (!is_decimal(major_text) || !is_decimal(minor_text)) return false;
    major = to_int32(major_text);
    minor = to_int32(minor_text);
    return true;
}

bool find_netcore_dir(const WString& root, const WString& file_name, WString& out) {
    std::vector<NetcoreDir> candidates;
    for (const platform::DirEntry& entry : platform::list_directory(root)) {
        int major = 0;
        int minor = 0;
        if (entry.is_directory && parse_netcore_dir_name(entry.name, major, minor)) {
            candidates.push_back(NetcoreDir{entry.name, major, minor});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), netcore_version_less);
    // Walks from the highest version down and takes the first directory that holds file_name, so
    // with netcore8.0 and netcore10.0 present an incomplete 10.0 falls back to 8.0. out is
    // untouched when none qualifies.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        WString candidate = platform::path_combine(root, it->name);
        if (platform::path_exists(platform::path_combine(candidate, file_name))) {
            out = candidate;
            return true;
        }
    }
    return false;
}

std::vector<WString> collect_assembly_dirs(const WString& root) {
    std::vector<WString> dirs;
    for (const platform::DirEntry& entry : platform::list_directory(root)) {
        if (!entry.is_directory) continue;
        WString path = platform::path_combine(root, entry.name);
        // The pylustre directory goes to the end and the others to the front, so it is searched
        // last and the rest come out in reverse listing order: a, pylustre, b becomes b, a,
        // pylustre.
        if (entry.name == kPylustre) {
            dirs.push_back(path);
        } else {
            dirs.insert(dirs.begin(), path);
        }
    }
    return dirs;
}

WString executable_dir(const WString& exe_path) {
    size_t offset = platform::path_file_name_offset(exe_path);
    // An offset of 0 means there is no directory part, and the path is returned whole. Otherwise
    // the text before the file name is kept, separator included: offset 9 in /opt/app/python gives
    // /opt/app/.
    return offset == 0 ? exe_path : exe_path.substr(0, offset);
}

void ClrHost::start(const WString& package_root) {
    host_trace("Initializing .NET Core host...");
    host_exe_path_ = platform::executable_path();
    const WString exe_dir = executable_dir(host_exe_path_);
    const WString wrapper_file = kWrapperFile;

    WString value;
    // The package root is part of the variable's name, so packages can be configured separately.
    // An unset variable and a directory with no usable version end alike, in the executable's
    // directory.
    if (!(platform::read_env(u"NETCORE_WRAPPER_NETCORE_DIR_" + package_root, value) &&
          find_netcore_dir(value, wrapper_file, netcore_dir_))) {
        netcore_dir_ = exe_dir;
    }
    host_trace("NETCORE_DIR: '%s'", {netcore_dir_});

    std::vector<WString> dirs;
    if (platform::read_env(u"NETCORE_WRAPPER_ASSEMBLY_DIR_" + package_root, value)) {
        dirs = collect_assembly_dirs(value);
    } else {
        dirs.push_back(exe_dir);
    }
    // The runtime's own directory must be among the assembly directories, but is not repeated:
    // when both searches fell back to exe_dir, the list keeps its single entry.
    if (std::find(dirs.begin(), dirs.end(), netcore_dir_) == dirs.end()) dirs.push_back(netcore_dir_);
    assembly_dirs_.clear();
    for (size_t i = 0; i < dirs.size(); ++i) {
        if (i > 0) assembly_dirs_ += u';';
        assembly_dirs_ += dirs[i];
    }
    host_trace("PRODUCT_ASSEMBLY_DIR: '%s'", {assembly_dirs_});

    const WString library_path = platform::path_combine(netcore_dir_, wrapper_file);
    host_trace("Loading: '%s'", {library_path});
    library_ = DynamicLibrary::open(library_path, wrapper_file);
    host_trace("wrap dll loaded");
    // From here closing the object leaves the library mapped, so the function pointers bound below
    // stay valid. Only the failure path in clr_host turns unloading back on.
    library_.set_free_on_close(false);

    bind(library_, "tavrin_initialize", initialize_);
    bind(library_, "tavrin_create_delegate", create_delegate_);
    bind(library_, "tavrin_shutdown", shutdown_);
    bind(library_, "tavrin_is_domain_initialized", is_domain_initialized_);

    // The runtime is loaded only by whoever loaded the wrapper. When the wrapper was already in
    // the process, that step is left to the module that brought it in.
    if (library_.loaded_here()) {
        tavrin::Load load = nullptr;
        bind(library_, "tavrin_load", load);
        const WString runtime_path = platform::path_combine(netcore_dir_, kRuntimeFile);
        host_trace("Loading2: '%s'", {runtime_path});
        if (load(runtime_path.c_str()) == 0) throw std::runtime_error("init coreclr wap");
    }
    host_trace(".NET Core host ready.");
}

bool ClrHost::create_default_domain() {
    // False means the domain already existed, not that creating it failed; failure throws.
    if (domain_ready_) return false;
    host_trace("Creating default AppDomain...");
    // paths and exe own the text that the values array and the initialize call point into, so they
    // must live until the exception, if there is one, has copied it.
    const std::string paths = platform::to_utf8(assembly_dirs_);
    host_trace("APP_PATH: '%hs'", {paths});
    host_trace("APP_NI_PATHS: '%hs'", {paths});
    host_trace("NATIVE_DLL_SEARCH_DIRECTORIES: '%hs'", {paths});
    const char* keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS", "APP_NI_PATHS",
                          "NATIVE_DLL_SEARCH_DIRECTORIES", "AppDomainCompatSwitch"};
    const char* values[] = {"", paths.c_str(), paths.c_str(), paths.c_str(), "UseLatestBehaviorWhenTFMNotSpecified"};
    const int count = 5;
    const std::string exe = platform::to_utf8(host_exe_path_);
    host_trace("HOST_EXE_PATH: '%hs'", {exe});
    int code = initialize_(exe.c_str(), kDomainName, count, keys, values);
    if (code != 0) throw CoreClrInitException(code, exe, kDomainName, count, keys, values);
    // Set only after success, because the destructor takes this flag as leave to call shutdown.
    domain_ready_ = true;
    host_trace("Default AppDomain ready.");
    return true;
}

// Passes the wrapper's status through, 0 being success. It needs a completed start, since the
// pointer it calls is null before that and after reset().
int ClrHost::create_delegate(const char* assembly, const char* type_name, const char* method, void** out) const {
    return create_delegate_(assembly, type_name, method, out);
}

void ClrHost::reset() {
    // Assigning an empty library closes the old one, unloading it if free_on_close was set, and
    // makes started() false again. The paths need no clearing because start() overwrites them.
    library_ = DynamicLibrary();
    initialize_ = nullptr;
    create_delegate_ = nullptr;
    shutdown_ = nullptr;
    is_domain_initialized_ = nullptr;
    domain_ready_ = false;
}

ClrHost::~ClrHost() {
    if (shutdown_ != nullptr && domain_ready_) {
        // The runtime is shut down only by the host that loaded the wrapper; a module that merely
        // reused it must not stop .NET under its owner.
        if (library_.is_open() && library_.loaded_here()) {
            host_trace("Shutdowning .NET Core host...");
            int result = shutdown_();
            host_trace(".NET Core host is down: %d", {result});
        }
        domain_ready_ = false;
    }
    library_.close();
}

// started() turns true as soon as the library is open, so after a successful start later calls
// skip the block even if they name a root. A call without a root before that returns the host
// unstarted and throws nothing.
ClrHost& clr_host(const WString* package_root) {
    static ClrHost host;
    if (!host.started() && package_root != nullptr) {
        init_host_trace();
        try {
            host.start(*package_root);
            if (host.library_.loaded_here()) {
                host.create_default_domain();
            } else {
                // A reused wrapper may or may not have a domain yet, so its state is asked for and
                // no domain is created here.
                host.domain_ready_ = host.is_domain_initialized_() != 0;
            }
        } catch (...) {
            // A failed start leaves the host not started, so that the next
            // import attempt runs the same steps again; a wrapper library that
            // this attempt loaded is unloaded for the same reason (otherwise
            // the next attempt would take it for one loaded by another module).
            host.library_.set_free_on_close(host.library_.loaded_here());
            host.reset();
            throw;
        }
    }
    return host;
}

} // namespace vantrel::host
