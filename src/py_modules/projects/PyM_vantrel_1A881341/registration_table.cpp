// The registration order of everything the module exposes: every class after
// its base and every nested type after its outer class, constants installed
// before a type is added to its module.
#include "registration.h"

#include "classes.h"
#include "interop/interface_types.h"
#include "wrappers/enums/enums.h"

namespace vantrel {

const RegistrationRow kRegistrationRows[] = {
#include "class_rows.inc"
    {RowKind::End, kRoot, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

} // namespace vantrel
