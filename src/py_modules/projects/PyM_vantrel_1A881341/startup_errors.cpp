// The start-up's ImportError texts and their internal codes.
#include "startup_errors.h"

#include <Python.h>

#include "interop/errors.h"

namespace vantrel {

// Formats a code and the names involved into ImportError texts through one shared raising call.
// These functions return nothing, so the caller must still return -1 or null itself. Calls may
// follow one another: a version type that cannot be readied gives -1015 first, then -1004 chained
// to it.
void raise_module_load_error(const char* module_name, int code) {
    raise_maybe_chained(PyExc_ImportError, "One or more errors occurred while loading the module '%s' (%i)",
                        module_name, code);
}

void raise_module_init_error(int code, const char* module_name) {
    raise_maybe_chained(PyExc_ImportError, "Module initialization internal error (%i) <%s>", code, module_name);
}

void raise_submodule_init_error(int code, const char* parent_name, const char* submodule_name) {
    raise_maybe_chained(PyExc_ImportError, "Module initialization internal error (%i) <%s,%s>", code, parent_name,
                        submodule_name);
}

void raise_type_init_error(int code, const char* type_name) {
    raise_maybe_chained(PyExc_ImportError, "Type initialization internal error (%i) <%s>", code, type_name);
}

// The owner is a module's name for a type added to a module, or the outer class's tp_name for a
// nested type.
void raise_member_init_error(int code, const char* owner_name, const char* member_name) {
    raise_maybe_chained(PyExc_ImportError, "Type initialization internal error (%i) <%s,%s>", code, owner_name,
                        member_name);
}

} // namespace vantrel
