#include "interop/value_callbacks.h"

#include "interop/callback_tables.h"

namespace vantrel {

namespace {

PyObject* new_none() { Py_RETURN_NONE; }
void add_ref(PyObject* object) { Py_XINCREF(object); }
void release(PyObject* object) { Py_XDECREF(object); }
PyObject* intern(const char* utf8) { return PyUnicode_InternFromString(utf8); }

// Class paths the object factory may be asked for by index; this module
// registers none.
PyObject* const* const module_class_paths[] = {nullptr};
PyObject* const* const* g_class_paths = nullptr;

} // namespace

void use_module_class_paths() { g_class_paths = module_class_paths; }

const PyObjApiCallbacks py_obj_api_callbacks = {new_none, add_ref, release, intern};

} // namespace vantrel
