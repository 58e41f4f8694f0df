// The host trace: lines on standard output while COREHOST_TRACE is above 0.
#pragma once

#include <initializer_list>
#include <string>

#include "host/platform/posix.h"

namespace vantrel::host {

// One argument of a trace line: "%s" takes a wide string, "%hs" a narrow
// (UTF-8) one and "%d" an int.
struct TraceArg {
    enum Kind { kWide, kNarrow, kInt } kind;
    const platform::WString* wide = nullptr;
    const char* narrow = nullptr;
    int number = 0;

    TraceArg(const platform::WString& text) : kind(kWide), wide(&text) {}
    TraceArg(const std::string& text) : kind(kNarrow), narrow(text.c_str()) {}
    TraceArg(const char* text) : kind(kNarrow), narrow(text) {}
    TraceArg(int value) : kind(kInt), number(value) {}
};

// Switches tracing on for the rest of the process when COREHOST_TRACE reads
// as an integer above 0; once on it stays on.
void init_host_trace();
bool host_trace_enabled();
// Writes one formatted line followed by "\r\n" while tracing is on.
void host_trace(const char* format, std::initializer_list<TraceArg> args = {});

} // namespace vantrel::host
