// The descriptor types of the root module: class-level constants
// (_FieldDescrType), methods that answer differently on the class and on an
// instance (_MixMethodDescrType), and the four-part version record
// (_ModuleVersionType).
#pragma once

#include <Python.h>

#include <cstdint>

namespace vantrel {

// One class constant: read-only, every read asks .NET again.
struct StaticFieldEntry {
    const char* name;
    PyObject* (*getter)(PyObject* object, void* closure);
    int (*setter)(PyObject* object, PyObject* value, void* closure); // always null
    const char* doc;
    void* closure;
};

struct FieldDescrObject {
    PyObject_HEAD
    PyObject* owner;
    const StaticFieldEntry* entry;
};

struct MixMethodDescrObject {
    PyObject_HEAD
    PyObject* owner;
    PyObject* class_value;
    PyMethodDef* method;
};

struct ModuleVersionObject {
    PyObject_HEAD
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t sub;
    PyObject* text;
};

extern PyTypeObject FieldDescrType;
extern PyTypeObject MixMethodDescrType;
extern PyTypeObject ModuleVersionType;

// A new version object, or null with the error pending.
PyObject* make_module_version(int32_t major, int32_t minor, int32_t patch, int32_t sub, const char* text);

// Installs one _FieldDescrType per entry (count entries) into the type's own
// dictionary. 0, or -1 with ImportError -1020 pending.
int install_static_fields(PyTypeObject* type, const StaticFieldEntry* entries, size_t count);

} // namespace vantrel
