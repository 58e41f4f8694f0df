// Smoke test of the staged stand-in runtime: loads libtavrin.so the way the
// module does, starts the runtime, resolves the host delegates and drives them
// with a handful of objects. Python objects are faked: here a PyObject is a
// plain record holding the UTF-16 text a str builder was given.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interop/records.h"
#include "runtime/check_support.h"

// Drives the wrapper library through one full life in a fixed order: calls before load, load,
// calls before initialize, initialize, delegate lookup, object calls, handle release and shutdown.
// Each stage relies on the state left by the one before, so the blocks in main cannot be reordered
// freely. Results go through check, which counts failures and carries on, and main turns the count
// into the exit code. The runtime calls back into fake_str for text and on_exception for errors,
// and main then inspects what they recorded.
struct _object {
    std::u16string text;
};

namespace {

using namespace vantrel;

// Any nonzero count makes main exit with 1, so one run can report several broken checks.
int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

// Holding each object through its own pointer keeps the addresses handed out by fake_str valid
// when the vector grows.
std::vector<std::unique_ptr<PyObject>> made; // every fake str, freed at exit

// Returns a borrowed pointer that stays owned by made, so callers must not delete it. A count of 0
// gives an empty str, which is distinct from the null returned for a surrogate.
PyObject* fake_str(const char16_t* chars, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (chars[i] >= 0xD800 && chars[i] <= 0xDFFF)
            return nullptr; // strict decoding refuses surrogates (none paired here)
    made.emplace_back(new PyObject{std::u16string(chars, count)});
    return made.back().get();
}

// Overwritten by each on_exception call, so a check on them must follow directly after the call
// that is expected to report.
std::u16string last_type, last_message;
int exceptions = 0;

// A null argument is stored as the visible text <null>, so a str that could not be built does not
// look like an empty one.
void on_exception(PyObject* type_name, PyObject* message) {
    ++exceptions;
    last_type = type_name ? type_name->text : u"<null>";
    last_message = message ? message->text : u"<null>";
}

using standin_check::symbol;

} // namespace

int main() {
    const std::string netcore = STANDIN_NETCORE_DIR;
    void* tavrin = standin_check::open_tavrin(netcore);
    auto load = symbol<tavrin::Load>(tavrin, "tavrin_load");
    auto initialize = symbol<tavrin::Initialize>(tavrin, "tavrin_initialize");
    auto create = symbol<tavrin::CreateDelegate>(tavrin, "tavrin_create_delegate");
    auto shutdown = symbol<tavrin::Shutdown>(tavrin, "tavrin_shutdown");
    auto domain_ready = symbol<tavrin::IsDomainInitialized>(tavrin, "tavrin_is_domain_initialized");

    const char* assembly = "WrpInterop.Zantor.Vantrel";
    const char* exchange = "Zantor.WrpGen.Interop.ExchangeHost";
    const char* objects = "Zantor.WrpGen.Interop.ObjectHost";
    void* fn = nullptr;

    // Before the runtime is loaded.
    const char* no_keys[] = {nullptr};
    // With no runtime loaded the wrapper answers by itself and forwards nothing, which is why the
    // initialize counter can still be 1 at the end.
    check(initialize("exe", "domain", 0, no_keys, no_keys) == static_cast<int>(0x80004005u), "initialize before load");
    check(create(assembly, exchange, "FreeInstance", &fn) == static_cast<int>(0x80004005u), "create before load");
    check(domain_ready() == 0, "no domain before load");

    std::string coreclr_path = netcore + "/libcoreclr.so";
    // Turns each byte into one UTF-16 unit, which matches the path as long as it is ASCII.
    std::u16string wide(coreclr_path.begin(), coreclr_path.end());
    check(load(wide.c_str()) != 0, "tavrin_load");
    // RTLD_NOLOAD only returns a handle if the library is already in the process. Without it this
    // call would load the runtime itself and the check would pass even if tavrin_load had not done
    // so.
    void* coreclr = dlopen(coreclr_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    check(coreclr != nullptr, "runtime loaded once, by tavrin_load");
    // Every control function below is looked up in this library, so the test cannot go on without
    // it.
    if (!coreclr)
        return 1;
    auto live = symbol<long long (*)()>(coreclr, "standin_live_handles");
    auto bad_releases = symbol<long long (*)()>(coreclr, "standin_bad_releases");
    auto resolutions = symbol<long long (*)()>(coreclr, "standin_resolution_count");
    auto counter = symbol<long long (*)(const char*)>(coreclr, "standin_counter");
    auto fail_delegate = symbol<void (*)(const char*, const char*, int)>(coreclr, "standin_fail_delegate");
    auto new_object = symbol<void* (*)(const char*)>(coreclr, "standin_new_object");
    auto probe_new = symbol<void* (*)(int)>(coreclr, "standin_probe_new");
    auto init_property = symbol<const char* (*)(const char*)>(coreclr, "standin_init_property");

    // The code differs from the one before load because the call now reaches the runtime, which
    // has no domain yet.
    check(create(assembly, exchange, "FreeInstance", &fn) == static_cast<int>(0x80131022u), "create before initialize");

    // The first entry is meant not to exist, so the lookups below have to get past it to the real
    // directory.
    std::string paths = "/nonexistent;" + std::string(STANDIN_ASSEMBLY_DIR);
    // Keys and values are paired by index, and the count of 3 passed to initialize must match both
    // arrays.
    const char* keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS", "AppDomainCompatSwitch"};
    const char* values[] = {"", paths.c_str(), "UseLatestBehaviorWhenTFMNotSpecified"};
    check(initialize("/usr/bin/smoke", "SmokeDomain", 3, keys, values) == 0, "tavrin_initialize");
    check(domain_ready() != 0, "domain ready");
    // The first operand guards the comparison, since comparing a std::string with a null pointer
    // is undefined.
    check(init_property("APP_PATHS") && paths == init_property("APP_PATHS"), "APP_PATHS recorded");
    check(init_property("MISSING") == nullptr, "unknown property");

    // Every host delegate resolves.
    const char* exchange_names[] = {"GetTypeName", "SetExceptionCallback", "SetCatchAndClearErrorCallback",
                                    "SetU16StrBuilderCallback", "SetPyUnraisableStrBuilderCallback",
                                    "SetPyStrBuilderCallback", "SetPyBytesBuilderCallback", "SetPyObjApiCallbacks",
                                    "SetPyStaticCallbacks", "SetPyGenericCallbacks", "SetPyToCsReglTpFx",
                                    "FreeInstance", "InitServices", "BoxStcTarget"};
    const char* object_names[] = {"ToStringOfObj", "ToStringOfStc", "GetHashOfObj", "GetHashOfStc",
                                  "IsEqualsOfObj", "IsEqualsOfStc", "IsTypeOf", "GetTypeName",
                                  "GetObjType", "GetStcType", "Dispose"};
    // Counting from a baseline leaves out the earlier create calls. The two lists hold 14 and 11
    // names, hence the 25 expected below.
    long long before = resolutions();
    for (const char* name : exchange_names)
        check(create(assembly, exchange, name, &fn) == 0 && fn, name);
    for (const char* name : object_names)
        check(create(assembly, objects, name, &fn) == 0 && fn, name);
    check(resolutions() - before == 25, "resolution count");

    // Failure codes.
    check(create("No.Such.Assembly", exchange, "FreeInstance", &fn) == static_cast<int>(0x80070002u), "no assembly");
    check(create(assembly, "No.Such.Type", "FreeInstance", &fn) == static_cast<int>(0x80131522u), "no type");
    check(create(assembly, exchange, "NoSuchMethod", &fn) == static_cast<int>(0x80131513u), "no method");
    // The star covers the type's methods and 0 lifts the rule again. It has to be lifted before
    // get fetches ObjectHost functions below.
    fail_delegate(objects, "*", -5);
    check(create(assembly, objects, "Dispose", &fn) == -5, "provoked failure");
    fail_delegate(objects, "*", 0);
    check(create(assembly, objects, "Dispose", &fn) == 0, "provoked failure removed");

    // Drops the status code, so it is used only for names that the loops above have already
    // resolved.
    auto get = [&](const char* type_name, const char* name) {
        void* out = nullptr;
        create(assembly, type_name, name, &out);
        return out;
    };
    // The callbacks are registered before the first object call, because ToString needs the str
    // builder for its result and a throwing call needs on_exception to report.
    reinterpret_cast<exchange_host_fn::SetExceptionCallback>(get(exchange, "SetExceptionCallback"))(&on_exception);
    reinterpret_cast<exchange_host_fn::SetPyStrBuilderCallback>(get(exchange, "SetPyStrBuilderCallback"))(&fake_str);
    reinterpret_cast<exchange_host_fn::SetPyStrBuilderCallback>(get(exchange, "SetPyUnraisableStrBuilderCallback"))(
        &fake_str);
    reinterpret_cast<exchange_host_fn::InitServices>(get(exchange, "InitServices"))();
    check(counter("SetExceptionCallback") == 1 && counter("InitServices") == 1, "counters");
    auto free_instance = reinterpret_cast<exchange_host_fn::FreeInstance>(get(exchange, "FreeInstance"));
    auto to_string = reinterpret_cast<object_host_fn::ToString>(get(objects, "ToStringOfObj"));
    auto get_type = reinterpret_cast<object_host_fn::GetType>(get(objects, "GetObjType"));
    auto is_equals = reinterpret_cast<object_host_fn::IsEquals>(get(objects, "IsEqualsOfObj"));
    auto get_hash = reinterpret_cast<object_host_fn::GetHash>(get(objects, "GetHashOfObj"));

    // Objects, handles and the ObjectHost services.
    long long live_before = live();
    void* object = new_object("System.Object");
    PyObject* text = nullptr;
    check(to_string(object, &text) == 1 && text && text->text == u"System.Object", "ToString");
    void* type1 = nullptr;
    void* type2 = nullptr;
    check(get_type(object, &type1) == 1 && get_type(object, &type2) == 1 && type1 && type1 != type2, "fresh type handles");
    // Only borrows type2, so it adds nothing to the live count and needs no release.
    HandleRef other{kHandleObject, type2};
    check(is_equals(type1, &other) == 1, "two handles of one type object are equal");
    other.pointer = nullptr;
    check(is_equals(object, &other) == 0, "an object is not equal to null");
    check(get_hash(object) == get_hash(object), "stable hash");
    check(live() - live_before == 3, "live handles");

    // The argument picks the behaviour: 1 makes ToString throw, while 3 below gives a hash of -1.
    void* probe = probe_new(1);
    int reported = exceptions;
    check(to_string(probe, &text) == 0 && exceptions == reported + 1, "throwing ToString reports");
    check(last_type == u"System.InvalidOperationException" && last_message == u"Probe ToString failed",
          "exception text");
    void* probe3 = probe_new(3);
    check(get_hash(probe3) == -1, "probe hash -1");
    // An address that was never issued as a handle. It has to come back as a reported exception,
    // and the type recorded before was a different one, so a stale value cannot pass.
    void* bogus = reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEAD0));
    check(to_string(bogus, &text) == 0 && last_type == u"System.NullReferenceException", "invalid handle");

    // Releases all five handles obtained above, which must bring the count back to the baseline.
    for (void* handle : {object, type1, type2, probe, probe3})
        free_instance(handle);
    check(live() == live_before, "all handles released");
    // The second release of object comes after the live count is checked and must raise the bad
    // release count by exactly one.
    long long bad = bad_releases();
    free_instance(object);
    check(bad_releases() == bad + 1, "double release caught");

    // The operands run left to right, so the domain is queried only after shutdown has returned 0.
    check(shutdown() == 0 && domain_ready() == 0, "shutdown");
    check(counter("load") == 1 && counter("initialize") == 1 && counter("shutdown") == 1, "lifecycle counters");

    if (failures)
        std::fprintf(stderr, "%d check(s) failed\n", failures);
    else
        std::printf("standin smoke: ok\n");
    return failures ? 1 : 0;
}
