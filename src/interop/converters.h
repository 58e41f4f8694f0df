// Argument converters: Python values into the records and numbers .NET
// delegates take. Each follows the "O&" protocol: 1 on success, 0 with a
// Python error set.
#pragma once

#include <Python.h>

#include "interop/records.h"

namespace vantrel {

// Describes a str without copying it: its length, character width and storage.
int unicode_to_string_ref(PyObject* text, StringRef* out);

} // namespace vantrel
