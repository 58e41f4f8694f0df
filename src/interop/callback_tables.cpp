#include "interop/callback_tables.h"

namespace vantrel {

const void* const py_static_callbacks[kStaticCallbackTableCount + 1] = {};
const void* const py_generic_callbacks[kGenericCallbackCount] = {};
const void* const py_to_cs_invokers[kInvokerCount + 1] = {};

} // namespace vantrel
