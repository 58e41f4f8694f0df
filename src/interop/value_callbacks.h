// Value callbacks: the functions through which .NET keeps Python references,
// reads values, builds results, borrows buffers and reaches Python classes.
#pragma once

#include <Python.h>

#include "interop/records.h"

namespace vantrel {

// Points the object factory's class-path table at the module's own (which
// holds no class path).
void use_module_class_paths();

} // namespace vantrel
