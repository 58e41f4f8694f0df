// The start-up's ImportError texts, each carrying a negative internal code.
// When an exception is pending the ImportError is chained to it.
#pragma once

namespace vantrel {

enum StartupError : int {
    kVersionNotAdded = -1001,
    kSubmoduleNotAdded = -1002,
    kModuleNotCreated = -1003,
    kVersionTypeNotRegistered = -1004,
    kHostNotStarted = -1007,
    kPyloamNotLoaded = -1008,
    kPymirthNotLoaded = -1009,
    kEnumNotCreated = -1013,
    kTypeNotAdded = -1014,
    kTypeNotReady = -1015,
    kClassMarkNotWritten = -1016,
    kThresholdNotAdded = -1019,
    kMemberNotStored = -1020,
    kHandleMarkNotWritten = -1022,
    kPackageNotAdded = -1023,
};

void raise_module_load_error(const char* module_name, int code);
void raise_module_init_error(int code, const char* module_name);
void raise_submodule_init_error(int code, const char* parent_name, const char* submodule_name);
void raise_type_init_error(int code, const char* type_name);
void raise_member_init_error(int code, const char* owner_name, const char* member_name);

} // namespace vantrel
