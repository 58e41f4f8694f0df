// Entry point the runtime runs once when it loads this assembly.
#include "bridge.h"

namespace bridge {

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

extern "C" CLR_API void clr_assembly_load() {
    bridge::register_exchange_host();
    bridge::register_object_host();
}
