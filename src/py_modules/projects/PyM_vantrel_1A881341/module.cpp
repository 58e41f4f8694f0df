// The module's entry: interns the shared names, checks the sibling modules,
// starts the .NET host and builds the module tree.
#include <Python.h>

#include "host/host_tables.h"
#include "interop/errors.h"
#include "interop/names.h"
#include "interop/siblings.h"
#include "registration.h"
#include "startup_errors.h"

namespace vantrel {

namespace {

// Runs the import as a chain of steps in which the first failure ends the start-up: it leaves an
// ImportError pending and returns null, which makes Python's import fail. The shared names are
// interned first because the sibling imports take theirs from g_names, and the module tree is
// built only once the host callbacks are registered.
constexpr const char* kRootName = "zantor.vantrel";
constexpr const char* kAssemblyName = "WrpInterop.Zantor.Vantrel";
constexpr RequiredVersion kSiblingVersion{25, 7, 0, 0};

PyObject* start_up() {
    if (intern_shared_strings() < 0 || intern_startup_names() < 0) {
        raise_module_load_error(kRootName, kModuleNotCreated);
        return nullptr;
    }
    PyObject* pymirth = import_checked_module(g_names.zantor_pymirth, kSiblingVersion);
    if (pymirth == nullptr) {
        raise_module_load_error(kRootName, kPymirthNotLoaded);
        return nullptr;
    }
    Py_DECREF(pymirth);
    PyObject* pyloam = import_checked_module(g_names.zantor_pyloam, kSiblingVersion);
    if (pyloam == nullptr) {
        raise_module_load_error(kRootName, kPyloamNotLoaded);
        return nullptr;
    }
    // Two errors are raised in turn when this fails: the first names the capsule, and the load
    // error with code -1008 is then chained to it.
    if (import_pyloam_capsule() < 0) {
        Py_DECREF(pyloam);
        raise_maybe_chained(PyExc_ImportError, "can't import capsule '%s'", "zantor.pyloam._C_APIF");
        raise_module_load_error(kRootName, kPyloamNotLoaded);
        return nullptr;
    }
    Py_DECREF(pyloam);
    if (register_host_callbacks(kAssemblyName, u"zantor") < 0) {
        raise_module_load_error(kRootName, kHostNotStarted);
        return nullptr;
    }
    return build_module_tree();
}

} // namespace

} // namespace vantrel

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_vantrel() { return vantrel::start_up(); }
