// Raising errors over pending ones.
#pragma once

#include <Python.h>

namespace vantrel {

// Raises a new exception of the given type with a PyUnicode_FromFormat text
// while another exception is pending; the pending one becomes both its
// __cause__ and its __context__. Precondition: an exception is pending.
void raise_chained(PyObject* type, const char* format, ...);

// As raise_chained when an exception is pending, else a plain raise.
void raise_maybe_chained(PyObject* type, const char* format, ...);

// Returns the object when it is a type; otherwise releases it, raises
// TypeError "Attribute must be type object, not '...'" and returns null.
PyObject* require_type_object(PyObject* object);

} // namespace vantrel
