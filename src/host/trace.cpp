// The host trace and its switch, COREHOST_TRACE.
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

// Whether the text read as a decimal integer is greater than 0, read as atoi
// reads it (leading white space, one optional sign, digits up to the first
// other character, no digits being 0) but without converting: a number of any
// length is positive when it has no minus sign and a digit other than 0.
bool is_positive_decimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    bool nonzero = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (*p != '0') nonzero = true;
    }
    return nonzero && !negative;
}
} // namespace

void init_host_trace() {
    if (g_trace_enabled) return;
    const char* value = std::getenv("COREHOST_TRACE");
    if (value == nullptr || *value == '\0') return;
    if (is_positive_decimal(value)) {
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
