// The wrapper object model: the instance of every class wrapper and the marks
// by which a wrapper class declares itself .NET-backed.
#pragma once

#include <Python.h>

#include "interop/records.h"

namespace vantrel {

struct WrapperObject {
    PyObject_HEAD
    ClrHandle handle; // null until bound, and after release
    int32_t kind;     // 0 reference object, 1 value struct
};

// Writes _zantor_clr_host (None for reference classes, Ellipsis for value
// structs) into the type's own dictionary; false when the store failed.
bool mark_reference_class(PyTypeObject* type);
bool mark_value_class(PyTypeObject* type);

} // namespace vantrel
