// The callback tables the module hands to .NET at start-up. Their order, and
// the order of the entries within each, is shared with the bridge assembly.
#pragma once

#include "interop/records.h"

namespace vantrel {

extern const PyObjApiCallbacks py_obj_api_callbacks;
// Nine sub-table pointers and a null end.
extern const void* const py_static_callbacks[kStaticCallbackTableCount + 1];
extern const void* const py_generic_callbacks[kGenericCallbackCount];
// The invokers and a null end.
extern const void* const py_to_cs_invokers[kInvokerCount + 1];

} // namespace vantrel
