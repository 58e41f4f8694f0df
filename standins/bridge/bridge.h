// The stand-in bridge assembly "WrpInterop.Zantor.Vantrel": the .NET classes
// whose static methods the module binds as delegates. Each class registers its
// methods with the runtime when the assembly is loaded.
#pragma once

#include "runtime.h"

#include <string>

namespace bridge {

// Throws a .NET exception of the given type; the delegate's guard reports it.
[[noreturn]] inline void throw_net(const char* type, const std::string& message) {
    throw clr::NetException{type, clr::utf16(message)};
}

// Shared by both hosts' "GetTypeName", which the module never calls: 1 with the
// object's full .NET type name as a new str in *out_text.
int32_t type_name_of(vantrel::ClrHandle handle, PyObject** out_text);

void register_exchange_host();
void register_object_host();

} // namespace bridge
