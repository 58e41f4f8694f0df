// Entry points the runtime runs once each: when it loads this assembly, and
// on the first use of the assembly's types.
#include "bridge.h"

namespace bridge {

// The .NET enum types and the wrapper class of each (enums.cpp).
void register_enums();
// The interop helper classes and the untyped .NET collections (interop_collections.cpp).
void register_interop_collections();
// The catalogued classes: types, the math value types, the generic members (catalogue_bridge.cpp).
void register_catalogue();
// The interfaces Python code may implement, their bridge classes and an implementing class (interfaces.cpp).
void register_interfaces();
// System.IO streams behind SiApiStream, and streams over Python file objects (streams.cpp).
void register_streams();

int32_t type_name_of(vantrel::ClrHandle handle, PyObject** out_text) {
    return clr::guard(0, [&] {
        PyObject* text = clr::build_str(clr::utf16(clr::resolve(handle)->type()->name));
        if (!text)
            return 0;
        *out_text = text;
        return 1;
    });
}

} // namespace bridge

// What the host resolves while it starts: the two host classes.
extern "C" CLR_API void clr_assembly_load() {
    bridge::register_exchange_host();
    bridge::register_object_host();
}

// Everything else, which the runtime registers on its first lookup of a type
// or of a delegate the host classes do not have.
extern "C" CLR_API void clr_assembly_complete() {
    bridge::register_enums();
    bridge::register_interop_collections();
    bridge::register_streams();
    bridge::register_interfaces();
    bridge::register_catalogue();
}
