// The registration order of everything the module exposes: every class after
// its base and every nested type after its outer class, constants installed
// before a type is added to its module.
#include "registration.h"

namespace vantrel {

const RegistrationRow kRegistrationRows[] = {
    {RowKind::End, kRoot, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

int register_interop_base_types(PyObject* /*module*/) { return 0; }

} // namespace vantrel
