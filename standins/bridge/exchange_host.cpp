// Zantor.WrpGen.Interop.ExchangeHost: takes the module's callbacks and tables,
// releases handles, initialises the services.
#include "bridge.h"
#include "runtime.h"

namespace bridge {
namespace {

using vantrel::ClrHandle;
// Binds the bridge's static delegates to functions that fill one shared table, clr::callbacks().
// register_exchange_host instantiates set_callback once per slot, so a Set* call comes down to a
// counter bump and one store. Other bridge code, such as the generic collections, reads those
// slots when it runs and throws if one it needs is still null, so the setters have to run before
// the delegates that use them.
constexpr const char* kClass = "Zantor.WrpGen.Interop.ExchangeHost";

// Stores what a Set* delegate receives and counts the call under its name.
template <class T, T clr::Callbacks::*Slot, const char* Name>
int32_t set_callback(T value) {
    clr::bump(Name);
    // The pointer is stored as it came. For the table slots that means the pointed-to table must
    // outlive its users, and a second call simply replaces the first.
    clr::callbacks().*Slot = value;
    return 0;
}

// Named arrays are needed because a string literal cannot be a template argument. The same array
// gives both the registered delegate name and the counter key, so the two cannot drift apart.
constexpr char kSetException[] = "SetExceptionCallback";
constexpr char kSetCatchAndClear[] = "SetCatchAndClearErrorCallback";
constexpr char kSetU16[] = "SetU16StrBuilderCallback";
constexpr char kSetStr[] = "SetPyStrBuilderCallback";
constexpr char kSetUnraisable[] = "SetPyUnraisableStrBuilderCallback";
constexpr char kSetBytes[] = "SetPyBytesBuilderCallback";
constexpr char kSetObjApi[] = "SetPyObjApiCallbacks";
constexpr char kSetStatic[] = "SetPyStaticCallbacks";
constexpr char kSetGeneric[] = "SetPyGenericCallbacks";
constexpr char kSetInvokers[] = "SetPyToCsReglTpFx";

using clr::Callbacks;

// Not called by the module: a fresh handle naming the same value struct.
int32_t BoxStcTarget(ClrHandle handle, ClrHandle* out_handle) {
    // 0 is the fallback handed to guard, so 1 is what marks a filled out_handle.
    return clr::guard(0, [&] {
        *out_handle = clr::new_handle(clr::resolve(handle));
        return 1;
    });
}

void FreeInstance(ClrHandle handle) {
    clr::bump("FreeInstance");
    clr::release_handle(handle);
}

void InitServices() {
    clr::bump("InitServices");
    // Only the flag changes here; the callbacks already stored stay as they are.
    clr::callbacks().services_initialized = true;
}

} // namespace

void register_exchange_host() {
    using namespace vantrel;
    clr::register_delegate_fn(kClass, "GetTypeName", &type_name_of);
    clr::register_delegate_fn(kClass, kSetException,
                              &set_callback<ExceptionCallback, &Callbacks::exception, kSetException>);
    clr::register_delegate_fn(kClass, kSetCatchAndClear,
                              &set_callback<CatchAndClearCallback, &Callbacks::catch_and_clear, kSetCatchAndClear>);
    clr::register_delegate_fn(kClass, kSetU16, &set_callback<U16StringBuilder, &Callbacks::u16_builder, kSetU16>);
    clr::register_delegate_fn(kClass, kSetStr, &set_callback<PyStrBuilder, &Callbacks::str_builder, kSetStr>);
    clr::register_delegate_fn(kClass, kSetUnraisable,
                              &set_callback<PyStrBuilder, &Callbacks::unraisable_str_builder, kSetUnraisable>);
    clr::register_delegate_fn(kClass, kSetBytes, &set_callback<PyBytesBuilder, &Callbacks::bytes_builder, kSetBytes>);
    clr::register_delegate_fn(kClass, kSetObjApi,
                              &set_callback<const PyObjApiCallbacks*, &Callbacks::object_api, kSetObjApi>);
    clr::register_delegate_fn(kClass, kSetStatic,
                              &set_callback<const void* const*, &Callbacks::static_tables, kSetStatic>);
    clr::register_delegate_fn(kClass, kSetGeneric,
                              &set_callback<const void* const*, &Callbacks::generic_callbacks, kSetGeneric>);
    clr::register_delegate_fn(kClass, kSetInvokers,
                              &set_callback<const void* const*, &Callbacks::invokers, kSetInvokers>);
    clr::register_delegate_fn<exchange_host_fn::FreeInstance>(kClass, "FreeInstance", &FreeInstance);
    clr::register_delegate_fn<exchange_host_fn::InitServices>(kClass, "InitServices", &InitServices);
    clr::register_delegate_fn(kClass, "BoxStcTarget", &BoxStcTarget);
}

} // namespace bridge
