// Helpers of the stand-ins' own C++ checks: exports looked up by name, and the
// host wrapper library opened from the staged runtime directory.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace standin_check {

// An export of a loaded library; the check ends when it is missing.
template <class F>
F symbol(void* library, const char* name) {
    F function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "FAIL: no symbol %s\n", name);
        std::exit(1);
    }
    return function;
}

// libtavrin.so of a runtime directory; the check ends when it cannot be opened.
inline void* open_tavrin(const std::string& netcore_dir) {
    void* tavrin = dlopen((netcore_dir + "/libtavrin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!tavrin) {
        std::fprintf(stderr, "FAIL: %s\n", dlerror());
        std::exit(1);
    }
    return tavrin;
}

} // namespace standin_check
