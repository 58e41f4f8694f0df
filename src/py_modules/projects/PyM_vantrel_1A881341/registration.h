// The module tree and the registration of every type, enum class, interface
// type, nested type and class constant, in one fixed order.
#pragma once

#include <Python.h>

namespace vantrel {

// The modules, in the order they are created (the root first): (id, full
// name, parent, attribute in the parent, __package__, whether it has a
// __path__). The class generator reads the ids of the module names here.
#define VANTREL_SUBMODULES(X)                                                                                 \
    X(kRoot, "zantor.vantrel", kRoot, nullptr, "zantor.vantrel", true)                                        \
    X(kAnimation, "zantor.vantrel.animation", kRoot, "animation", "zantor.vantrel", false)                    \
    X(kDeformers, "zantor.vantrel.deformers", kRoot, "deformers", "zantor.vantrel", false)                    \
    X(kEntities, "zantor.vantrel.entities", kRoot, "entities", "zantor.vantrel", false)                       \
    X(kFormats, "zantor.vantrel.formats", kRoot, "formats", "zantor.vantrel.formats", true)                   \
    X(kFormatsGltf, "zantor.vantrel.formats.gltf", kFormats, "gltf", "zantor.vantrel.formats", false)         \
    X(kProfiles, "zantor.vantrel.profiles", kRoot, "profiles", "zantor.vantrel", false)                       \
    X(kRender, "zantor.vantrel.render", kRoot, "render", "zantor.vantrel", false)                             \
    X(kShading, "zantor.vantrel.shading", kRoot, "shading", "zantor.vantrel", false)                          \
    X(kUtilities, "zantor.vantrel.utilities", kRoot, "utilities", "zantor.vantrel", false)                    \
    X(kWrpgen, "zantor.vantrel._wrpgen", kRoot, "_wrpgen", "zantor.vantrel", false)                           \
    X(kInterop, "zantor.vantrel._wrpgen._interop", kWrpgen, "_interop", "zantor.vantrel._wrpgen", false)      \
    X(kGeneric, "zantor.vantrel._wrpgen._generic", kWrpgen, "_generic", "zantor.vantrel._wrpgen", false)

enum Submodule : int {
#define VANTREL_SUBMODULE_ID(id, name, parent, attribute, package, has_path) id,
    VANTREL_SUBMODULES(VANTREL_SUBMODULE_ID)
#undef VANTREL_SUBMODULE_ID
    kModuleCount,
};

enum class RowKind {
    ReferenceType, // static wrapper type of a .NET reference class
    ValueType,     // static wrapper type of a .NET value struct
    NestedType,    // static reference type stored in its outer class
    Created,       // enum classes and interface types, made at start-up
    End,           // ends the table
};

struct RegistrationRow {
    RowKind kind;
    Submodule module;           // where the object is added (not for nested types)
    const char* name;           // short name
    PyTypeObject* type;         // static types
    PyTypeObject* outer;        // nested types: the class that holds them
    int (*install_constants)(); // class constants, run before the type is added
    // Enum classes and interface types: makes the object with the given index
    // of its family, keeps it in its process-wide slot and adds it to the
    // module; 0, or -1 with ImportError.
    int (*create)(PyObject* module, int index);
    int index;
};

// The ordered registration table, extended by each wrapped subsystem; its
// last row is of kind End.
extern const RegistrationRow kRegistrationRows[];

// Readies the type and adds it to the module. 0, or -1 with ImportError.
int ready_and_add_type(PyObject* module, PyTypeObject* type, const char* name);

// Readies, marks and (for ImportError-free paths) adds one static type; used
// for wrapper types and the interop base types. 0, or -1 with ImportError.
int register_static_type(PyObject* module, PyTypeObject* type, const char* name, bool value_struct, bool mark,
                         int (*install_constants)());

// Creates the root module and everything in it. New reference, or null with
// ImportError pending.
PyObject* build_module_tree();

// The root module's function: the hook directories of the package.
PyObject* get_pyinstaller_hook_dirs(PyObject* module, PyObject* unused);

// The interop base types of zantor.vantrel._wrpgen._interop.
int register_interop_base_types(PyObject* module);

} // namespace vantrel
