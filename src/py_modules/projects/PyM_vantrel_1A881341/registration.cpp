// The module tree and the registration of every type, enum class, interface
// type, nested type and class constant, in one fixed order.
#include "registration.h"

#include "interop/descriptors.h"
#include "interop/names.h"
#include "interop/siblings.h"
#include "interop/wrapper.h"
#include "startup_errors.h"

namespace vantrel {

namespace {

// Turns the submodule list and the row table into a finished module tree. build_module_tree makes
// the root, gives it the descriptor and version types, then creates the submodules into an array
// indexed by Submodule id, from which a registration row picks its target module. A failing step
// returns -1 with an ImportError pending, and the first failure stops the rest and drops the root.
PyMethodDef root_methods[] = {
    {"get_pyinstaller_hook_dirs", reinterpret_cast<PyCFunction>(get_pyinstaller_hook_dirs), METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

struct ModuleInfo {
    // A module object keeps a pointer to its definition, so the definitions live in a static array
    // and not on the stack.
    PyModuleDef definition;
    Submodule parent;
    const char* attribute;
    const char* package;
    bool has_path;
};

#define VANTREL_MODULE_INFO(id, name, parent, attribute, package, has_path)                                    \
    {{PyModuleDef_HEAD_INIT, name, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr},                   \
     parent,                                                                                                  \
     attribute,                                                                                               \
     package,                                                                                                 \
     has_path},
// Expanded from the same list as the Submodule enum, so an id is also its index here: kFormatsGltf
// is 5, and modules[5] names kFormats, 4, as its parent. The -1 state size means the modules keep
// their state in globals.
ModuleInfo modules[kModuleCount] = {VANTREL_SUBMODULES(VANTREL_MODULE_INFO)};
#undef VANTREL_MODULE_INFO

const char* module_name(Submodule id) { return modules[id].definition.m_name; }

// Adds __package__ and, for the packages, an empty __path__.
int add_package_attributes(PyObject* module, Submodule id) {
    PyObject* package = PyUnicode_FromString(modules[id].package);
    // PyModule_AddObject takes over the reference only when it succeeds, so the failure branch has
    // to release it; Py_XDECREF also covers a string that was never made.
    if (package == nullptr || PyModule_AddObject(module, "__package__", package) < 0) {
        Py_XDECREF(package);
        raise_module_init_error(kPackageNotAdded, module_name(id));
        return -1;
    }
    // Python's import system treats a module as a package when it has a __path__, even an empty
    // one.
    if (modules[id].has_path) {
        PyObject* path = PyList_New(0);
        if (path == nullptr || PyModule_AddObject(module, "__path__", path) < 0) {
            Py_XDECREF(path);
            raise_module_init_error(kPackageNotAdded, module_name(id));
            return -1;
        }
    }
    return 0;
}

int add_version(PyObject* root, const char* attribute, int32_t major, int32_t minor, const char* text, int code) {
    PyObject* version = make_module_version(major, minor, 0, 0, text);
    if (version == nullptr || PyModule_AddObject(root, attribute, version) < 0) {
        Py_XDECREF(version);
        raise_module_load_error(module_name(kRoot), code);
        return -1;
    }
    return 0;
}

// Creates the submodules in order, each attached to its parent (which keeps
// it alive), and fills `out` with borrowed references.
int create_submodules(PyObject* root, PyObject* out[kModuleCount]) {
    out[kRoot] = root;
    // A parent must come before its children in the list, since out[info.parent] has to be filled
    // by then: kWrpgen is 10, kInterop and kGeneric are 11 and 12.
    for (int id = kRoot + 1; id < kModuleCount; ++id) {
        const ModuleInfo& info = modules[id];
        PyObject* module = PyModule_Create(&modules[id].definition);
        if (module == nullptr) {
            raise_module_init_error(kModuleNotCreated, info.definition.m_name);
            return -1;
        }
        if (PyModule_AddObject(out[info.parent], info.attribute, module) < 0) {
            Py_DECREF(module);
            raise_submodule_init_error(kSubmoduleNotAdded, module_name(info.parent), info.definition.m_name);
            return -1;
        }
        out[id] = module;
        if (add_package_attributes(module, static_cast<Submodule>(id)) < 0) return -1;
    }
    return 0;
}

int register_row(const RegistrationRow& row, PyObject* const modules_by_id[kModuleCount]) {
    PyObject* module = modules_by_id[row.module];
    switch (row.kind) {
    case RowKind::ReferenceType:
    case RowKind::ValueType:
        return register_static_type(module, row.type, row.name, row.kind == RowKind::ValueType, true,
                                    row.install_constants);
    case RowKind::NestedType: {
        // With a null module the type is readied, marked and given its constants but added to no
        // module; the outer class's dictionary then holds it under its short name. The outer
        // class's row must come earlier, because PyType_Ready sets up the tp_dict written to here.
        if (register_static_type(nullptr, row.type, row.name, false, true, row.install_constants) < 0) return -1;
        if (PyDict_SetItemString(row.outer->tp_dict, row.name, reinterpret_cast<PyObject*>(row.type)) < 0) {
            raise_member_init_error(kTypeNotAdded, row.outer->tp_name, row.type->tp_name);
            return -1;
        }
        // A direct write to tp_dict goes past the type's attribute cache; without this call a
        // lookup could still give the old answer.
        PyType_Modified(row.outer);
        return 0;
    }
    case RowKind::Created:
        return row.create(module, row.index);
    case RowKind::End:
        break;
    }
    return 0;
}

} // namespace

PyObject* get_pyinstaller_hook_dirs(PyObject*, PyObject*) {
    static const char* const names[] = {"vantrel", "pymirth", "pyloam", "pyhelm"};
    return collect_pyinstaller_hook_dirs(&modules[kRoot].definition, names, 4, "__pyinstaller");
}

int ready_and_add_type(PyObject* module, PyTypeObject* type, const char* name) {
    if (PyType_Ready(type) < 0) {
        raise_type_init_error(kTypeNotReady, type->tp_name);
        return -1;
    }
    Py_INCREF(type);
    if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
        raise_member_init_error(kTypeNotAdded, PyModule_GetDef(module)->m_name, type->tp_name);
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

int register_static_type(PyObject* module, PyTypeObject* type, const char* name, bool value_struct, bool mark,
                         int (*install_constants)()) {
    if (PyType_Ready(type) < 0) {
        raise_type_init_error(kTypeNotReady, type->tp_name);
        return -1;
    }
    if (mark) {
        if (!(value_struct ? mark_value_class(type) : mark_reference_class(type))) {
            raise_type_init_error(kClassMarkNotWritten, type->tp_name);
            return -1;
        }
        // The generic setter writes into the type's own dictionary, which the
        // ordinary setattr of a static type would refuse.
        if (PyObject_GenericSetAttr(reinterpret_cast<PyObject*>(type), g_names.qelbind_handle, Py_Ellipsis) < 0) {
            raise_type_init_error(kHandleMarkNotWritten, type->tp_name);
            return -1;
        }
    }
    // No error is raised here, so the installer must leave its own exception set when it returns a
    // negative value.
    if (install_constants != nullptr && install_constants() < 0) return -1;
    if (module == nullptr) return 0;
    Py_INCREF(type);
    if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
        raise_member_init_error(kTypeNotAdded, PyModule_GetDef(module)->m_name, type->tp_name);
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

PyObject* build_module_tree() {
    // The list leaves m_methods null for every module; the root's table has to be set before
    // PyModule_Create, which reads it.
    modules[kRoot].definition.m_methods = root_methods;
    PyObject* root = PyModule_Create(&modules[kRoot].definition);
    if (root == nullptr) {
        raise_module_init_error(kModuleNotCreated, module_name(kRoot));
        return nullptr;
    }
    PyObject* by_id[kModuleCount] = {};
    bool ok = ready_and_add_type(root, &FieldDescrType, "_FieldDescrType") == 0 &&
              ready_and_add_type(root, &MixMethodDescrType, "_MixMethodDescrType") == 0;
    if (ok && ready_and_add_type(root, &ModuleVersionType, "_ModuleVersionType") < 0) {
        raise_module_load_error(module_name(kRoot), kVersionTypeNotRegistered);
        ok = false;
    }
    // The && chain keeps the order: by_id[kInterop] is read only after create_submodules has
    // filled it, and after a failure no later step runs.
    ok = ok && add_version(root, "VERSION", 26, 9, "26.9.0.0", kVersionNotAdded) == 0 &&
         add_version(root, "_BACKWARD_COMPATIBILITY_THRESHOLD", 22, 6, "22.6.0.0", kThresholdNotAdded) == 0 &&
         add_package_attributes(root, kRoot) == 0 && create_submodules(root, by_id) == 0 &&
         register_interop_base_types(by_id[kInterop]) == 0;
    for (const RegistrationRow* row = kRegistrationRows; ok && row->kind != RowKind::End; ++row) {
        ok = register_row(*row, by_id) == 0;
    }
    if (!ok) {
        // Releasing the root releases every submodule and everything added.
        Py_DECREF(root);
        return nullptr;
    }
    return root;
}

} // namespace vantrel
