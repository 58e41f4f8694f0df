// Helpers for the static type objects of the module.
#pragma once

#include <Python.h>

namespace vantrel {

// Names in getset and member tables: older interpreters declare them char*.
inline char* slot_name(const char* name) { return const_cast<char*>(name); }

// A type object with every slot empty and its header set as the interpreter
// expects of a static type; callers fill the slots they need.
inline PyTypeObject static_type_base() {
    struct Head {
        PyVarObject header;
    } head = {PyVarObject_HEAD_INIT(nullptr, 0)};
    PyTypeObject type{};
    type.ob_base = head.header;
    return type;
}

} // namespace vantrel
