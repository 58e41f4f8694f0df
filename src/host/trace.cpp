#include "host/trace.h"

#include <cstdio>
#include <cstdlib>

namespace vantrel::host {

namespace {
bool g_trace_enabled = false;

void put_wide(const platform::WString& text) {
    try {
        std::fputs(platform::to_utf8(text).c_str(), stdout);
    } catch (...) {
        std::fputs("?", stdout);
    }
}
} // namespace

void init_host_trace() {
    if (g_trace_enabled) return;
    const char* value = std::getenv("COREHOST_TRACE");
    if (value == nullptr || *value == '\0') return;
    // atoi's reading: leading blanks and a sign, up to the first non-digit.
    if (std::atoi(value) > 0) {
        g_trace_enabled = true;
        host_trace("%s", {"CLR host tracing enabled"});
    }
}

bool host_trace_enabled() { return g_trace_enabled; }

void host_trace(const char* format, std::initializer_list<TraceArg> args) {
    if (!g_trace_enabled) return;
    auto next = args.begin();
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            std::fputc(*p, stdout);
            continue;
        }
        const char* spec = p + 1;
        bool narrow = spec[0] == 'h' && spec[1] == 's';
        char conversion = narrow ? 's' : spec[0];
        if ((conversion != 's' && conversion != 'd') || next == args.end()) {
            std::fputc(*p, stdout);
            continue;
        }
        const TraceArg& arg = *next++;
        if (arg.kind == TraceArg::kInt) {
            std::fprintf(stdout, "%d", arg.number);
        } else if (arg.kind == TraceArg::kWide) {
            put_wide(*arg.wide);
        } else {
            std::fputs(arg.narrow != nullptr ? arg.narrow : "(null)", stdout);
        }
        p = narrow ? spec + 1 : spec;
    }
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}

} // namespace vantrel::host
