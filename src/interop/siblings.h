// The sibling modules of the package: their version check, the functions kept
// from the pyloam capsule, and class imports by name.
#pragma once

#include <Python.h>

#include <cstdint>

#include "interop/records.h"

namespace vantrel {

struct RequiredVersion {
    int32_t major, minor, patch, sub;
};

// Imports a sibling module and checks its VERSION and
// _BACKWARD_COMPATIBILITY_THRESHOLD against the required version.
PyObject* import_checked_module(PyObject* name, const RequiredVersion& required);

// Imports the capsule "zantor.pyloam._C_APIF" and keeps its entries 0, 2, 3.
// 0, or -1 with the capsule import's exception pending.
int import_pyloam_capsule();

// The capsule functions.
using MakeCastResultFn = PyObject* (*)(int32_t status, PyObject* value);
using MakeSafeHandleFn = PyObject* (*)(ClrHandle handle);
using IsSafeHandleFn = int (*)(PyObject* object);

extern MakeCastResultFn make_cast_result;
extern MakeSafeHandleFn make_safe_handle;
extern IsSafeHandleFn is_safe_handle;

// The handle a safe handle holds (the first field after its object header);
// only valid for objects is_safe_handle accepts.
inline ClrHandle safe_handle_value(PyObject* safe_handle) {
    return *reinterpret_cast<ClrHandle*>(reinterpret_cast<char*>(safe_handle) + sizeof(PyObject));
}

// A class of a module, imported anew on every call (the interpreter answers
// from its module cache). New reference, or null with an exception pending.
PyObject* import_type_from_module(PyObject* module_name, PyObject* attribute);
// A nested class by path: null-terminated {module, class, nested...}.
PyObject* import_nested_type(PyObject* const* path);

// The hook directories of the package and its siblings.
PyObject* collect_pyinstaller_hook_dirs(PyModuleDef* definition, const char* const* names, int count,
                                        const char* hook_dir);

} // namespace vantrel
