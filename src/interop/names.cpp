// The interned names and fixed texts shared by the whole module.
#include "interop/names.h"

#include "interop/value_callbacks.h"

namespace vantrel {

InternedNames g_names;

namespace {
int intern(PyObject*& slot, const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (name == nullptr) return -1;
    // A new start-up interns again; the interpreter hands out the same object.
    Py_XSETREF(slot, name);
    return 0;
}
} // namespace

int intern_shared_strings() {
#define VANTREL_INTERN(id, text) \
    if (intern(g_names.id, text) < 0) return -1;
    VANTREL_SHARED_NAMES(VANTREL_INTERN)
    return 0;
}

int intern_startup_names() {
    VANTREL_STARTUP_NAMES(VANTREL_INTERN)
#undef VANTREL_INTERN
    use_module_class_paths();
    return 0;
}

} // namespace vantrel
