// The stand-in bridge assembly "WrpInterop.Zantor.Vantrel": the .NET classes
// whose static methods the module binds as delegates. Each class registers its
// methods with the runtime when the assembly is loaded.
#pragma once

#include "runtime.h"

#include <cstdint>
#include <string>

namespace bridge {

// Throws a .NET exception of the given type; the delegate's guard reports it.
[[noreturn]] inline void throw_net(const char* type, const std::string& message) {
    throw clr::NetException{type, clr::utf16(message)};
}

// The text .NET's ToString gives a value of the enum type named `type_name`
// (its full .NET name, "Zantor.Vantrel.Render.PixelFormat"): the member's
// name, for a [Flags] combination the names of its bits joined by ", ",
// otherwise (and for a type that is no enum) the number (enums.cpp).
std::string enum_text(const char* type_name, int64_t value);

// .NET's List<T> enumerator when its list changed under a walk:
// System.InvalidOperationException "Collection was modified; enumeration
// operation may not execute.". A walk that runs Python code (which may edit
// the collection it walks) checks the collection's version after each step.
[[noreturn]] inline void throw_collection_modified() {
    throw_net("System.InvalidOperationException", "Collection was modified; enumeration operation may not execute.");
}

// Shared by both hosts' "GetTypeName", which the module never calls: 1 with the
// object's full .NET type name as a new str in *out_text.
int32_t type_name_of(vantrel::ClrHandle handle, PyObject** out_text);

// The test control behind standin_misreport_next_bridge (catalogue_bridge.cpp):
// when the next call of `delegate` is to misreport, reports
// System.InvalidOperationException "Misreported failure", sets `status` to
// the status the test chose and returns true. A delegate calls it after it
// answered, so what it handed out comes with the error.
bool misreport_if_asked(const char* delegate, int32_t& status);

void register_exchange_host();
void register_object_host();

} // namespace bridge
