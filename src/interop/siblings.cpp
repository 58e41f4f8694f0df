// The sibling modules: their version check, the pyloam capsule's functions,
// and class imports by name.
#include "interop/siblings.h"

#include "interop/descriptors.h"
#include "interop/errors.h"
#include "interop/names.h"

#include <cstring>

namespace vantrel {

// Gives the extension access to its sibling modules. One path imports a sibling and admits it only
// if the required version lies between the sibling's threshold and its own version; both are read
// as plain structs after a strict type check. Another fills these three function pointers from a
// capsule: they are null until import_pyloam_capsule has returned 0, so that call must come before
// any call through them. The rest resolves classes by module and attribute name and builds a list
// of hook directories. Failures leave a Python exception pending and return null or -1.
MakeCastResultFn make_cast_result = nullptr;
MakeSafeHandleFn make_safe_handle = nullptr;
IsSafeHandleFn is_safe_handle = nullptr;

namespace {

const char kDependencyPrefix[] = "Unable to import module dependencies. Cannot import the %U module. ";

// The version record types of the siblings. Both are built like this
// module's own _ModuleVersionType: static types deriving from object, with
// the header, four int32 and the text. A version object of either sibling
// is accepted for either (they have the same layout). A class made at run
// time (a heap type) can take the record's name and size without its
// fields, so only a static type of that name, size and base is the record.
const char* const kSiblingVersionTypes[] = {
    "zantor.pymirth._ModuleVersionType",
    "zantor.pyloam._ModuleVersionType",
};

// The direct base must be object itself, so in a chain of bases only the class right below object
// can match. The null test on the name comes before strcmp, which needs a real string.
bool is_sibling_version_type(const PyTypeObject* type) {
    if (type->tp_base != &PyBaseObject_Type || (type->tp_flags & Py_TPFLAGS_HEAPTYPE) != 0 ||
        type->tp_basicsize != static_cast<Py_ssize_t>(sizeof(ModuleVersionObject)) || type->tp_itemsize != 0 ||
        type->tp_name == nullptr) {
        return false;
    }
    for (const char* name : kSiblingVersionTypes) {
        if (std::strcmp(type->tp_name, name) == 0) return true;
    }
    return false;
}

// The four numbers and the text of a version object. Only instances of a
// sibling's version record type (or of a subclass, which keeps the layout at
// its start) are read; the size of a type alone says nothing of what its
// fields hold, so any other object is refused without being read.
const ModuleVersionObject* as_version(PyObject* object) {
    // Walks up the single tp_base chain. For an instance of a Python subclass of the record, the
    // subclass fails as a heap type, then its base matches. An unrelated object runs the chain
    // past object to null and is refused.
    const PyTypeObject* type = Py_TYPE(object);
    while (type != nullptr && !is_sibling_version_type(type)) type = type->tp_base;
    if (type == nullptr) return nullptr;
    auto* version = reinterpret_cast<const ModuleVersionObject*>(object);
    // The text ends up as a %U argument in the error messages, which needs a str object, so a
    // record with a null or non-str text is refused as well. The result points into the object and
    // is valid only while the caller holds a reference to it.
    return version->text != nullptr && PyUnicode_Check(version->text) ? version : nullptr;
}

RequiredVersion numbers_of(const ModuleVersionObject& version) {
    return RequiredVersion{version.major, version.minor, version.patch, version.sub};
}

// Field by field, major first, as signed numbers: <0, 0 or >0.
int compare(const RequiredVersion& x, const RequiredVersion& y) {
    const int32_t a[] = {x.major, x.minor, x.patch, x.sub};
    const int32_t b[] = {y.major, y.minor, y.patch, y.sub};
    for (int i = 0; i < 4; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// Reads a version attribute; null (any lookup error dropped) when it is
// missing or has not the version layout.
PyObject* read_version_attribute(PyObject* module, PyObject* attribute, const ModuleVersionObject** version) {
    PyObject* value = PyObject_GetAttr(module, attribute);
    // A failed lookup arrives here with its exception pending, a wrong layout with none. The
    // callers run PyErr_Clear before raising their own ImportError, which covers both cases.
    if (value == nullptr) return nullptr;
    *version = as_version(value);
    if (*version == nullptr) {
        Py_DECREF(value);
        return nullptr;
    }
    // The new reference goes to the caller, who must keep it as long as *version is used.
    return value;
}

} // namespace

PyObject* import_checked_module(PyObject* name, const RequiredVersion& required) {
    PyObject* module = PyImport_Import(name);
    if (module == nullptr) {
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import module dependencies. Cannot import the %U module. The module not found "
                            "or errors occurred while initializing it.",
                            name);
        return nullptr;
    }
    const ModuleVersionObject* version = nullptr;
    PyObject* version_object = read_version_attribute(module, g_names.VERSION, &version);
    if (version_object == nullptr) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %U module. The %U module found does not "
                     "have 'VERSION' attribute to check version compatibility.",
                     name, name);
        Py_DECREF(module);
        return nullptr;
    }
    if (compare(numbers_of(*version), required) < 0) {
        // The message borrows version->text, so it is formatted before version_object is released.
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %U module. The %U module found has a "
                     "version ('%U') that is lower than the referenced version of that module ('%i.%i.%i.%i').",
                     name, name, version->text, required.major, required.minor, required.patch, required.sub);
        Py_DECREF(version_object);
        Py_DECREF(module);
        return nullptr;
    }
    const ModuleVersionObject* threshold = nullptr;
    PyObject* threshold_object = read_version_attribute(module, g_names.BACKWARD_COMPATIBILITY_THRESHOLD, &threshold);
    if (threshold_object == nullptr) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %U module. The %U module found does not "
                     "have 'BACKWARD_COMPATIBILITY_THRESHOLD' attribute to check version compatibility.",
                     name, name);
        Py_DECREF(version_object);
        Py_DECREF(module);
        return nullptr;
    }
    // A required version equal to the threshold is still accepted, since compare then gives 0.
    if (compare(required, numbers_of(*threshold)) < 0) {
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %U module. The installed version of the "
                     "module ('%U') is not compatible with the referenced version of the module ('%i.%i.%i.%i'). The "
                     "installed version of the module is not compatible with the module versions < '%U'.",
                     name, version->text, required.major, required.minor, required.patch, required.sub,
                     threshold->text);
        Py_DECREF(threshold_object);
        Py_DECREF(version_object);
        Py_DECREF(module);
        return nullptr;
    }
    Py_DECREF(threshold_object);
    Py_DECREF(version_object);
    return module;
}

int import_pyloam_capsule() {
    // The string must equal the name stored in the capsule, or the import fails. On failure the
    // three pointers keep their former values.
    auto* entries = static_cast<void**>(PyCapsule_Import("zantor.pyloam._C_APIF", 0));
    if (entries == nullptr) return -1;
    // The table is untyped, so index and signature must agree with what the capsule's provider put
    // there; a mismatch would show up only when the pointer is called. Entry 1 is not used.
    make_cast_result = reinterpret_cast<MakeCastResultFn>(entries[0]);
    make_safe_handle = reinterpret_cast<MakeSafeHandleFn>(entries[2]);
    is_safe_handle = reinterpret_cast<IsSafeHandleFn>(entries[3]);
    return 0;
}

PyObject* import_type_from_module(PyObject* module_name, PyObject* attribute) {
    PyObject* module = PyImport_Import(module_name);
    if (module == nullptr) {
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import the specified module %U. The module not found or errors occurred while "
                            "initializing it.",
                            module_name);
        return nullptr;
    }
    PyObject* value = PyObject_GetAttr(module, attribute);
    // The attribute lookup returned its own reference, so the module can be released before the
    // result is examined.
    Py_DECREF(module);
    if (value == nullptr) {
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import the specified type %U from the module %U. The type not found or errors "
                            "occurred while initializing it.",
                            attribute, module_name);
        return nullptr;
    }
    return require_type_object(value);
}

// The path needs at least a module and a class before its null. For {module, Outer, Inner, null}
// the first call resolves Outer and the loop runs once, for Inner. Returns a new reference.
PyObject* import_nested_type(PyObject* const* path) {
    PyObject* current = import_type_from_module(path[0], path[1]);
    if (current == nullptr) return nullptr;
    for (PyObject* const* name = path + 2; *name != nullptr; ++name) {
        PyObject* next = PyObject_GetAttr(current, *name);
        if (next == nullptr) {
            // Reads tp_name from the outer class, so current is released only after the message is
            // built.
            raise_maybe_chained(PyExc_ImportError, "%s does not contain nested type %U",
                                reinterpret_cast<PyTypeObject*>(current)->tp_name, *name);
            Py_DECREF(current);
            return nullptr;
        }
        // Every step must yield a type, because the next round casts current to PyTypeObject for
        // its error message.
        if (!PyType_Check(next)) {
            PyErr_Format(PyExc_TypeError, "Attribute must be %.200s object, not '%.200s'", "type",
                         Py_TYPE(next)->tp_name);
            Py_DECREF(next);
            Py_DECREF(current);
            return nullptr;
        }
        Py_DECREF(current);
        current = next;
    }
    return current;
}

// Returns a new list of count + 1 paths, relative to the directory of the module's file. With
// names a and b and hook directory h, it holds dir/h, dir/a/h and dir/b/h, joined by os.path.
PyObject* collect_pyinstaller_hook_dirs(PyModuleDef* definition, const char* const* names, int count,
                                        const char* hook_dir) {
    // Gives a borrowed reference, hence no release below. A module not found is reported as null
    // without an exception, so one is set here to keep null from being returned with no error.
    PyObject* module = PyState_FindModule(definition);
    if (module == nullptr) {
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_ImportError, "module '%s' is not initialized", definition->m_name);
        }
        return nullptr;
    }
    PyObject* file = PyModule_GetFilenameObject(module);
    if (file == nullptr) return nullptr;
    PyObject* os_path = PyImport_Import(g_names.os_path);
    if (os_path == nullptr) {
        Py_DECREF(file);
        raise_maybe_chained(PyExc_ImportError,
                            "Unable to import the specified module %U. The module not found or errors occurred while "
                            "initializing it.",
                            g_names.os_path);
        return nullptr;
    }
    PyObject* directory = PyObject_CallMethodObjArgs(os_path, g_names.dirname, file, nullptr);
    Py_DECREF(file);
    // Each step runs only if the one before succeeded, so the first exception stays pending and no
    // Python call is made on top of it.
    PyObject* hook = directory != nullptr ? PyUnicode_FromString(hook_dir) : nullptr;
    PyObject* result = hook != nullptr ? PyList_New(count + 1) : nullptr;
    if (result != nullptr) {
        PyObject* first = PyObject_CallMethodObjArgs(os_path, g_names.join, directory, hook, nullptr);
        if (first == nullptr) {
            Py_CLEAR(result);
        } else {
            // PyList_SET_ITEM takes over the reference, so the path is not released here.
            PyList_SET_ITEM(result, 0, first);
        }
        for (int i = 0; result != nullptr && i < count; ++i) {
            PyObject* name = PyUnicode_FromString(names[i]);
            PyObject* path = name != nullptr
                                 ? PyObject_CallMethodObjArgs(os_path, g_names.join, directory, name, hook, nullptr)
                                 : nullptr;
            Py_XDECREF(name);
            if (path == nullptr) {
                // Clearing result also ends the loop. The list may still have unfilled slots at
                // this point, which list deallocation tolerates.
                Py_CLEAR(result);
            } else {
                PyList_SET_ITEM(result, i + 1, path);
            }
        }
    }
    // Success and failure both end here; hook and directory may be null after an early failure,
    // os_path may not.
    Py_XDECREF(hook);
    Py_XDECREF(directory);
    Py_DECREF(os_path);
    return result;
}

} // namespace vantrel
