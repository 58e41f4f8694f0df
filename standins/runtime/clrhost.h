// The hosting entry points of the stand-in runtime, bound by name by the host
// wrapper library after it has loaded libcoreclr.so.
#pragma once

extern "C" {

// Called once per load: counts it and reads the start-up settings from the
// environment (STANDIN_FAIL_DELEGATES). Returns nonzero on success.
using clrhost_load_fn = int (*)();
// Records the AppDomain properties; 0 on success, else a failure code.
using clrhost_initialize_fn = int (*)(const char* exe_path, const char* domain_name, int count,
                                      const char** keys, const char** values);
// 0 and a function pointer, or a failure code.
using clrhost_create_delegate_fn = int (*)(const char* assembly, const char* type_name,
                                           const char* method, void** out_delegate);
using clrhost_shutdown_fn = int (*)();
using clrhost_domain_ready_fn = int (*)();

}

#define CLRHOST_LOAD "clrhost_load"
#define CLRHOST_INITIALIZE "clrhost_initialize"
#define CLRHOST_CREATE_DELEGATE "clrhost_create_delegate"
#define CLRHOST_SHUTDOWN "clrhost_shutdown"
#define CLRHOST_DOMAIN_READY "clrhost_domain_ready"

#include <cstdint>
#include <cstdlib>

// Reads a failure code written in decimal ("-2147024894") or hexadecimal
// ("0x80070002", also "-0x1"); false for anything else.
inline bool clrhost_parse_code(const char* text, int* out) {
    if (!text)
        return false;
    bool negative = *text == '-';
    const char* digits = negative ? text + 1 : text;
    int base = (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10;
    if (base == 16)
        digits += 2;
    if (*digits == '\0' || *digits == '-' || *digits == '+' || *digits == ' ')
        return false;
    char* end = nullptr;
    unsigned long long magnitude = std::strtoull(digits, &end, base);
    if (*end != '\0' || magnitude > 0xFFFFFFFFull)
        return false;
    uint32_t bits = static_cast<uint32_t>(magnitude);
    *out = static_cast<int>(negative ? 0u - bits : bits);
    return true;
}
