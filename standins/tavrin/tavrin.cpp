// libtavrin.so: the host wrapper library. Loads the runtime (libcoreclr.so),
// binds its hosting entry points and forwards to them.
//
// Test controls read from the environment at call time:
//   STANDIN_TAVRIN_LOAD_FAIL=1     tavrin_load returns 0 without loading anything
//   STANDIN_TAVRIN_INIT_FAIL=code  tavrin_initialize returns that code (decimal
//                                  or 0x hexadecimal) without creating a domain
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "interop/records.h"
#include "runtime/clrhost.h"
#include "runtime/utf8.h"

// Keeps one process-wide table of runtime entry points and forwards the exported calls through it.
// tavrin_load has to succeed first, since it alone fills the table. Until then initialize,
// create_delegate and shutdown return an error code and the domain query returns 0. The assertions
// at the end tie each export to the function type its callers use.
#define TAVRIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The cast keeps the bit pattern in a signed int, giving -2147467259, so callers must compare
// against the same cast.
constexpr int kRuntimeNotLoaded = static_cast<int>(0x80004005u); // E_FAIL

struct Runtime {
    void* library = nullptr;
    clrhost_initialize_fn initialize = nullptr;
    clrhost_create_delegate_fn create_delegate = nullptr;
    clrhost_shutdown_fn shutdown = nullptr;
    clrhost_domain_ready_fn domain_ready = nullptr;
};

Runtime runtime;

// Counts units up to the terminating zero, so text must not be null; tavrin_load rules that out
// beforehand.
std::string to_utf8(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return clr::utf8_of(text, length);
}

// F is deduced from the variable to be filled, so the cast always matches its declared type. On
// failure out is left null.
template <class F>
bool bind(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    if (!out)
        std::fprintf(stderr, "tavrin: the runtime has no entry point %s\n", name);
    return out != nullptr;
}

} // namespace

TAVRIN_EXPORT int tavrin_load(const char16_t* coreclr_path) {
    // Only the exact value 1 forces the failure; a null path also returns 0.
    const char* fail = std::getenv("STANDIN_TAVRIN_LOAD_FAIL");
    if ((fail && std::strcmp(fail, "1") == 0) || !coreclr_path)
        return 0;
    std::string path = to_utf8(coreclr_path);
    // RTLD_NOW makes unresolved functions fail here rather than at a later call, and RTLD_GLOBAL
    // offers the runtime's symbols to libraries loaded afterwards.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "tavrin: cannot load %s: %s\n", path.c_str(), dlerror());
        return 0;
    }
    // Filled as a local first, so a missing entry point or a failed load leaves the shared table
    // as it was.
    Runtime bound;
    bound.library = library;
    clrhost_load_fn load = nullptr;
    // The chain stops at the first failure, so load runs only once all five entry points are
    // bound.
    if (!bind(library, CLRHOST_LOAD, load) || !bind(library, CLRHOST_INITIALIZE, bound.initialize) ||
        !bind(library, CLRHOST_CREATE_DELEGATE, bound.create_delegate) ||
        !bind(library, CLRHOST_SHUTDOWN, bound.shutdown) || !bind(library, CLRHOST_DOMAIN_READY, bound.domain_ready) ||
        !load())
        return 0;
    runtime = bound; // the runtime stays loaded for the life of the process
    return 1;
}

TAVRIN_EXPORT int tavrin_initialize(const char* exe_path, const char* domain_name, int property_count,
                                    const char** keys, const char** values) {
    int forced = 0;
    // Tested before the table, so a forced code works even without a loaded runtime. A setting of
    // 5 returns 5, while 0 falls through to the real call.
    if (clrhost_parse_code(std::getenv("STANDIN_TAVRIN_INIT_FAIL"), &forced) && forced != 0)
        return forced;
    if (!runtime.initialize)
        return kRuntimeNotLoaded;
    return runtime.initialize(exe_path, domain_name, property_count, keys, values);
}

TAVRIN_EXPORT int tavrin_create_delegate(const char* assembly, const char* type_name, const char* method,
                                         void** out_delegate) {
    if (!runtime.create_delegate)
        return kRuntimeNotLoaded;
    return runtime.create_delegate(assembly, type_name, method, out_delegate);
}

TAVRIN_EXPORT int tavrin_shutdown() { return runtime.shutdown ? runtime.shutdown() : kRuntimeNotLoaded; }

// Answers 0 rather than the error code, because any nonzero value would read as a ready domain.
TAVRIN_EXPORT int tavrin_is_domain_initialized() { return runtime.domain_ready ? runtime.domain_ready() : 0; }

// The exports keep the signatures the module binds them with.
static_assert(std::is_same<decltype(&tavrin_load), vantrel::tavrin::Load>::value, "tavrin_load");
static_assert(std::is_same<decltype(&tavrin_initialize), vantrel::tavrin::Initialize>::value, "tavrin_initialize");
static_assert(std::is_same<decltype(&tavrin_create_delegate), vantrel::tavrin::CreateDelegate>::value,
              "tavrin_create_delegate");
static_assert(std::is_same<decltype(&tavrin_shutdown), vantrel::tavrin::Shutdown>::value, "tavrin_shutdown");
static_assert(std::is_same<decltype(&tavrin_is_domain_initialized), vantrel::tavrin::IsDomainInitialized>::value,
              "tavrin_is_domain_initialized");
