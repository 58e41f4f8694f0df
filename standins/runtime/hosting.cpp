// Hosting side of the stand-in runtime: the AppDomain record, loading of
// assemblies from APP_PATHS, the delegate registry, the resolution-failure
// rules, the entry points bound by the host wrapper library and the exported
// test controls.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "clrhost.h"
#include "runtime.h"

namespace clr {
namespace {

using Methods = std::map<std::string, void*, std::less<>>;
using Classes = std::map<std::string, Methods, std::less<>>;

// Keeps the process-wide record of the AppDomain and answers requests for function pointers by
// assembly, type and method name. The host calls load, then initialize, which stores the
// properties that name the assembly directories, then create_delegate; resolution fails while the
// domain is not ready. resolve_registered applies the failure rules, loads the assembly and
// searches what register_delegate has stored, and resolve_delegate tries once more after
// complete_assemblies has run the postponed registrations. The mutex is recursive because assembly
// entry points run while it is held and register delegates on the same thread.
struct Domain {
    std::recursive_mutex mutex;
    bool ready = false;
    // Stays true after shutdown, so the path and name of the last initialization can still be
    // read.
    bool ever_initialized = false;
    std::string exe_path;
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties;

    // Delegates by assembly name; "" holds those registered outside an
    // assembly load, visible from every assembly.
    std::map<std::string, Classes> assemblies;
    // An entry here also keeps load_assembly from running the entry point twice. Shutdown does not
    // clear it, so a library stays loaded across a new initialize.
    std::map<std::string, void*> loaded; // assembly name -> dlopen handle
    // register_delegate files new delegates under this name, so it has to be set around an entry
    // point's run and cleared afterwards.
    std::string loading;                 // assembly whose entry point is running
    // Assemblies loaded whose types and class delegates are still to be
    // registered, with the entry point that registers them.
    std::vector<std::pair<std::string, void (*)()>> incomplete;
    FallbackResolver fallback = nullptr;
    std::map<std::pair<std::string, std::string>, int> failures; // (type, method or "*") -> code
    // Atomic because clrhost_create_delegate raises it before taking the lock.
    std::atomic<long long> resolutions{0};
    std::atomic<long long> registrations{0}; // delegates registered so far
};

// Whether an assembly waits for completion: read without the lock on every
// type lookup, so that the check costs nothing once all are complete.
std::atomic<bool> g_incomplete{false};
// Set while this thread completes the assemblies: their registrations look
// types and delegates up themselves and must not wait for their own end.
thread_local bool t_completing = false;

Domain& domain() {
    // Never destroyed: the host shuts the runtime down from its own exit handler,
    // which may run after this library's static destructors.
    static Domain& instance = *new Domain();
    return instance;
}

// The caller must hold the domain's mutex, since the result points into the property list. If a
// key was given twice, the first value wins.
const std::string* property(const std::string& key) {
    for (const auto& entry : domain().properties)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

std::vector<std::string> app_paths() {
    std::vector<std::string> dirs;
    const std::string* paths = property("APP_PATHS");
    if (!paths)
        return dirs;
    size_t start = 0;
    while (start <= paths->size()) {
        size_t end = paths->find(';', start);
        if (end == std::string::npos)
            end = paths->size();
        // Empty parts are dropped, so "a;;b;" yields "a" and "b". load_assembly relies on this
        // when it looks at the last character of a directory.
        if (end > start)
            dirs.push_back(paths->substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

// Finds "<name>.so" in the APP_PATHS directories, loads it and runs its
// clr_assembly_load entry point, which registers what the host asks for while
// it starts. Its clr_assembly_complete entry point, when it has one, registers
// the rest (its types and class delegates) on the first lookup that needs
// them, as a runtime reads an assembly's metadata as it is used.
int load_assembly(const std::string& name) {
    // Called with the domain's mutex held. Failures are not remembered, so a later request
    // searches the directories again.
    Domain& state = domain();
    if (state.loaded.count(name))
        return 0;
    // The name becomes a file name, so a slash in it would lead out of the listed directories.
    if (name.empty() || name.find('/') != std::string::npos)
        return kAssemblyNotFound;
    for (const std::string& dir : app_paths()) {
        std::string path = dir + (dir.back() == '/' ? "" : "/") + name + ".so";
        // An unreadable or absent file moves the search on, but the first readable one decides: if
        // it cannot be loaded or has no entry point, later directories are not tried.
        if (access(path.c_str(), R_OK) != 0)
            continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "standin runtime: cannot load %s: %s\n", path.c_str(), dlerror());
            return kBadAssembly;
        }
        auto entry = reinterpret_cast<void (*)()>(dlsym(library, "clr_assembly_load"));
        if (!entry) {
            std::fprintf(stderr, "standin runtime: %s has no clr_assembly_load\n", path.c_str());
            return kBadAssembly;
        }
        // Recorded before the entry point runs, so that a request for this same assembly made from
        // inside it returns at once and does not start it again.
        state.loaded[name] = library;
        state.loading = name;
        entry();
        state.loading.clear();
        // The completion entry point is optional and is merely queued here. The flag is set after
        // the queue entry exists; its release order pairs with the acquire read in
        // complete_assemblies.
        if (auto complete = reinterpret_cast<void (*)()>(dlsym(library, "clr_assembly_complete"))) {
            state.incomplete.emplace_back(name, complete);
            g_incomplete.store(true, std::memory_order_release);
        }
        return 0;
    }
    return kAssemblyNotFound;
}

int failure_rule(const std::string& type_name, const std::string& method) {
    Domain& state = domain();
    // A rule for the exact method goes before the type's "*" rule. With T:M=7 and T:*=5, method M
    // fails with 7 and the other methods of T with 5. A result of 0 means that no rule applies.
    auto found = state.failures.find({type_name, method});
    if (found == state.failures.end())
        found = state.failures.find({type_name, "*"});
    return found == state.failures.end() ? 0 : found->second;
}

void set_failure(const std::string& type_name, const std::string& method, int code) {
    Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // Code 0 means success, so it removes the rule for this exact pair. A "*" rule of the same
    // type is a separate entry and goes on applying.
    if (code == 0)
        state.failures.erase({type_name, method});
    else
        state.failures[{type_name, method}] = code;
}

// STANDIN_FAIL_DELEGATES="Type:Method=code;Type:*=code"
void read_failure_rules() {
    const char* text = std::getenv("STANDIN_FAIL_DELEGATES");
    if (!text)
        return;
    std::string rules = text;
    size_t start = 0;
    while (start < rules.size()) {
        size_t end = rules.find(';', start);
        if (end == std::string::npos)
            end = rules.size();
        std::string rule = rules.substr(start, end - start);
        // The rule is split from the right: the last "=" first, then the last ":" before it, so a
        // type name may itself contain colons. "A:B=-1" gives type "A", method "B" and code -1.
        size_t equals = rule.rfind('=');
        size_t colon = equals == std::string::npos ? std::string::npos : rule.rfind(':', equals);
        int code = 0;
        // Both names must be non-empty and the code must parse in full; otherwise the rule is
        // reported and skipped, and the next one is still read. Empty rules, as after a doubled
        // ";", pass without a message.
        if (colon != std::string::npos && colon > 0 && equals > colon + 1 &&
            clrhost_parse_code(rule.c_str() + equals + 1, &code))
            set_failure(rule.substr(0, colon), rule.substr(colon + 1, equals - colon - 1), code);
        else if (!rule.empty())
            std::fprintf(stderr, "standin runtime: STANDIN_FAIL_DELEGATES: ignored rule '%s'\n", rule.c_str());
        start = end + 1;
    }
}

// The delegate as the registrations so far know it.
int resolve_registered(const std::string& assembly, const std::string& type_name, const std::string& method,
                       void** out) {
    Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (!state.ready)
        return kInvalidOperation;
    // Rules are applied before loading, so a delegate can be made to fail even when its assembly
    // does not exist, and without its entry point being run.
    if (int code = failure_rule(type_name, method))
        return code;
    if (int code = load_assembly(assembly))
        return code;
    // Remembers whether the type turned up in either scope, which decides between the "method not
    // found" and "type not found" codes below.
    bool type_known = false;
    // The assembly's own delegates are searched before the shared ones, so its registration wins
    // when both hold the same type and method. A type found without the method does not end the
    // search.
    for (const std::string& scope : {assembly, std::string()}) {
        auto classes = state.assemblies.find(scope);
        if (classes == state.assemblies.end())
            continue;
        auto methods = classes->second.find(type_name);
        if (methods == classes->second.end())
            continue;
        type_known = true;
        auto function = methods->second.find(method);
        if (function != methods->second.end()) {
            *out = function->second;
            return 0;
        }
    }
    if (state.fallback) {
        int code = state.fallback(assembly.c_str(), type_name.c_str(), method.c_str(), out);
        if (code == 0)
            return 0;
        // The fallback may not know a type that is registered here; its "type not found" is then
        // turned into "method not found". Other codes pass unchanged.
        return type_known && code == kTypeNotFound ? kMethodNotFound : code;
    }
    return type_known ? kMethodNotFound : kTypeNotFound;
}

int resolve_delegate(const std::string& assembly, const std::string& type_name, const std::string& method,
                     void** out) {
    const int code = resolve_registered(assembly, type_name, method, out);
    // Only a missing type or method can be cured by the postponed registrations, so other failures
    // return at once. The second attempt is the last; if nothing was waiting, the first code
    // stands.
    if ((code == kTypeNotFound || code == kMethodNotFound) && complete_assemblies())
        return resolve_registered(assembly, type_name, method, out);
    return code;
}

} // namespace

// Returns true when postponed registrations were run, by this thread or by another while it
// waited, which tells the caller that a repeated lookup may now succeed.
bool complete_assemblies() {
    if (!g_incomplete.load(std::memory_order_acquire) || t_completing)
        return false;
    Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // Another thread may have completed them while this one waited.
    if (!g_incomplete.load(std::memory_order_relaxed))
        return true;
    // Set before the entry points run: the lock is recursive and would not stop this thread from
    // entering again through has_delegate.
    t_completing = true;
    for (const auto& assembly : state.incomplete) {
        state.loading = assembly.first;
        assembly.second();
    }
    state.loading.clear();
    state.incomplete.clear();
    t_completing = false;
    bump("assemblies completed");
    // Cleared last. Until then other threads still see the flag set and wait at the mutex, so they
    // do not search tables that are half filled.
    g_incomplete.store(false, std::memory_order_release);
    return true;
}

static const std::string kNoAssembly;

void register_delegate(const std::string& type_name, const std::string& method, void* function) {
    Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // Registering the same pair again in one scope replaces the pointer, yet the count below still
    // goes up.
    state.assemblies[state.loading][type_name][method] = function;
    ++state.registrations;
}

long long delegate_registrations() { return domain().registrations.load(); }

// A null method asks whether the type has at least one delegate. While an entry point runs, its
// own assembly's delegates and the shared ones are visible; delegates of other assemblies are not.
bool has_delegate(const std::string& type_name, const std::string_view* method) {
    complete_assemblies();
    Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    const std::string* scopes[] = {&state.loading, &kNoAssembly};
    for (const std::string* scope : scopes) {
        auto classes = state.assemblies.find(*scope);
        if (classes == state.assemblies.end())
            continue;
        auto methods = classes->second.find(type_name);
        // The maps use the transparent std::less<>, which lets a string_view be looked up without
        // building a std::string.
        if (methods != classes->second.end() &&
            (!method ? !methods->second.empty() : methods->second.find(*method) != methods->second.end()))
            return true;
    }
    return false;
}

void set_fallback_resolver(FallbackResolver resolver) {
    Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.fallback = resolver;
}

} // namespace clr

// ---------------------------------------------------------------------------
// Entry points bound by the host wrapper library
// ---------------------------------------------------------------------------

using clr::domain;

extern "C" CLR_API int clrhost_load() {
    clr::bump("load");
    clr::read_failure_rules();
    return 1;
}

extern "C" CLR_API int clrhost_initialize(const char* exe_path, const char* domain_name, int count,
                                          const char** keys, const char** values) {
    clr::Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    clr::bump("initialize");
    // A second initialize is refused until a shutdown has cleared the flag.
    if (state.ready)
        return clr::kInvalidOperation;
    if (!exe_path || !domain_name || count < 0 || (count > 0 && (!keys || !values)))
        return clr::kNullArgument;
    // The arguments are checked in full before the record is changed, so a refused call leaves the
    // earlier path, name and properties as they were.
    for (int i = 0; i < count; ++i)
        if (!keys[i] || !values[i])
            return clr::kNullArgument;
    state.exe_path = exe_path;
    state.name = domain_name;
    state.properties.clear();
    for (int i = 0; i < count; ++i)
        state.properties.emplace_back(keys[i], values[i]);
    state.ready = true;
    state.ever_initialized = true;
    return 0;
}

extern "C" CLR_API int clrhost_create_delegate(const char* assembly, const char* type_name, const char* method,
                                               void** out_delegate) {
    // Counted before the arguments are checked, so rejected and failed requests count too. The
    // internal second attempt is not counted again.
    ++domain().resolutions;
    // Nulled first, so that a request that fails its checks or finds nothing does not leave an old
    // pointer with the caller.
    if (out_delegate)
        *out_delegate = nullptr;
    if (!assembly || !type_name || !method || !out_delegate)
        return clr::kNullArgument;
    return clr::resolve_delegate(assembly, type_name, method, out_delegate);
}

extern "C" CLR_API int clrhost_shutdown() {
    clr::Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    clr::bump("shutdown");
    // Just the flag is dropped: loaded libraries, registered delegates and failure rules remain,
    // and a new initialize can follow.
    state.ready = false;
    return 0;
}

extern "C" CLR_API int clrhost_domain_ready() {
    clr::Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    return state.ready ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Test controls (reached from Python through ctypes)
// ---------------------------------------------------------------------------

extern "C" CLR_API long long standin_live_handles() { return clr::live_handles(); }

extern "C" CLR_API long long standin_resolution_count() { return domain().resolutions.load(); }

extern "C" CLR_API long long standin_bad_releases() { return clr::bad_releases(); }

extern "C" CLR_API void standin_fail_delegate(const char* type_name, const char* method, int code) {
    if (type_name && method)
        clr::set_failure(type_name, method, code);
}

extern "C" CLR_API void standin_clear_delegate_failures() {
    clr::Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // Drops the rules read from the environment as well; those come back with the next
    // clrhost_load, if the variable is still set.
    state.failures.clear();
}

extern "C" CLR_API void* standin_new_object(const char* type_name) {
    return type_name ? clr::new_handle(clr::create_object(type_name)) : nullptr;
}

extern "C" CLR_API void* standin_probe_new(int mode) {
    return clr::new_handle(std::make_shared<clr::Probe>(clr::find_type("Standin.Probe"), mode));
}

extern "C" CLR_API void* standin_probe_new_struct(int mode) {
    return clr::new_handle(std::make_shared<clr::Probe>(clr::find_type("Standin.ProbeStruct"), mode));
}

extern "C" CLR_API int standin_release_handle(void* handle) { return clr::release_handle(handle) ? 1 : 0; }

// The returned pointer refers to the stored property and ends with the next successful initialize,
// which clears the list. Null means that the key is null or unknown.
extern "C" CLR_API const char* standin_init_property(const char* key) {
    clr::Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    const std::string* value = key ? clr::property(key) : nullptr;
    return value ? value->c_str() : nullptr;
}

extern "C" CLR_API const char* standin_init_exe_path() {
    clr::Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // Tests ever_initialized and not ready, so the answer is null before the first initialize but
    // remains available after shutdown.
    return state.ever_initialized ? state.exe_path.c_str() : nullptr;
}

extern "C" CLR_API const char* standin_init_domain_name() {
    clr::Domain& state = domain();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    return state.ever_initialized ? state.name.c_str() : nullptr;
}

extern "C" CLR_API long long standin_counter(const char* name) { return name ? clr::counter(name) : 0; }
