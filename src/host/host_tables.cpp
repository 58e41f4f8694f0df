// The ExchangeHost and ObjectHost delegate tables and the host start that binds
// them and registers the module's callbacks.
#include "host/host_tables.h"

#include <Python.h>

#include <exception>

#include "host/clr_host.h"
#include "host/host_callbacks.h"
#include "interop/callback_tables.h"

namespace vantrel {

// Looks up .NET methods by name, stores their addresses in two process-wide tables and starts the
// host in a fixed order. register_host_callbacks starts the CLR host, resolves ExchangeHost,
// registers the callbacks, initialises the services and then touches ObjectHost, whose constructor
// does its own lookups. ObjectHost takes its assembly name from ExchangeHost, so object_host()
// must not be called before ExchangeHost::resolve. A failed lookup ends its chain and leaves a
// text in the table, which becomes the TypeError.
std::string format_delegate_error(const char* assembly, const char* type_name, const char* method, int code) {
    return std::string("While initializing the host for the '") + type_name + " (Assembly=" + assembly +
           ")' type, an error occurred - Method '" + method + "' not found (error=" + std::to_string(code) + ")";
}

namespace {
// Lets create_delegate write through one void** type whatever the field's function type is. This
// relies on function and data pointers sharing one representation, as POSIX platforms provide.
template <typename Fn>
void** slot_of(Fn& field) {
    return reinterpret_cast<void**>(&field);
}
} // namespace

bool ExchangeHost::resolve_delegate(const char* name, void** slot) {
    int code = host::clr_host().create_delegate(assembly_name_, kTypeName, name, slot);
    if (code == 0) return true;
    error_text_ = format_delegate_error(assembly_name_, kTypeName, name, code);
    return false;
}

// Keeps the pointer and not a copy, so the name must stay valid as long as either table, or a
// binding table that reads assembly_name(), is in use. The && chain stops at the first failure and
// leaves the later fields null, so nothing may be called through the table after a false result.
// "FreeInstance" is looked up twice, once for each of the two release fields.
bool ExchangeHost::resolve(const char* assembly_name) {
    assembly_name_ = assembly_name;
    // The fields in resolution order; the unraisable builder comes before the
    // plain one.
    return resolve_delegate("GetTypeName", slot_of(get_type_name_)) &&
           resolve_delegate("SetExceptionCallback", slot_of(set_exception_callback_)) &&
           resolve_delegate("SetCatchAndClearErrorCallback", slot_of(set_catch_and_clear_)) &&
           resolve_delegate("SetU16StrBuilderCallback", slot_of(set_u16_str_builder_)) &&
           resolve_delegate("SetPyUnraisableStrBuilderCallback", slot_of(set_py_unraisable_str_builder_)) &&
           resolve_delegate("SetPyStrBuilderCallback", slot_of(set_py_str_builder_)) &&
           resolve_delegate("SetPyBytesBuilderCallback", slot_of(set_py_bytes_builder_)) &&
           resolve_delegate("SetPyObjApiCallbacks", slot_of(set_py_obj_api_callbacks_)) &&
           resolve_delegate("SetPyStaticCallbacks", slot_of(set_py_static_callbacks_)) &&
           resolve_delegate("SetPyGenericCallbacks", slot_of(set_py_generic_callbacks_)) &&
           resolve_delegate("SetPyToCsReglTpFx", slot_of(set_py_to_cs_invokers_)) &&
           resolve_delegate("FreeInstance", slot_of(free_instance_)) &&
           resolve_delegate("FreeInstance", slot_of(free_struct_instance_)) &&
           resolve_delegate("InitServices", slot_of(init_services_)) &&
           resolve_delegate("BoxStcTarget", slot_of(box_stc_target_));
}

// Calls through the fields without a null check, so it may run only after resolve has returned
// true.
void ExchangeHost::register_callbacks() const {
    set_exception_callback_(raise_proxy_error);
    set_catch_and_clear_(format_python_exception);
    set_u16_str_builder_(build_u16_string);
    set_py_str_builder_(build_py_str);
    set_py_unraisable_str_builder_(build_py_str_unraisable);
    set_py_obj_api_callbacks_(&py_obj_api_callbacks);
    set_py_static_callbacks_(py_static_callbacks);
    set_py_generic_callbacks_(py_generic_callbacks);
    set_py_to_cs_invokers_(py_to_cs_invokers);
    set_py_bytes_builder_(build_py_bytearray);
}

ExchangeHost& exchange_host() {
    static ExchangeHost table;
    return table;
}

// The && chain is used as a statement for its early stop; its value is dropped because a
// constructor cannot return it, and the outcome is kept in failed_ and error_text_. Slots after
// the failing one stay null, so failed() has to be checked before any service is used.
ObjectHost::ObjectHost() : assembly_name_(exchange_host().assembly_name()) {
    resolve_delegate("ToStringOfObj", slot_of(to_string_of_obj_)) &&
        resolve_delegate("ToStringOfStc", slot_of(to_string_of_stc_)) &&
        resolve_delegate("GetHashOfObj", slot_of(get_hash_of_obj_)) &&
        resolve_delegate("GetHashOfStc", slot_of(get_hash_of_stc_)) &&
        resolve_delegate("IsEqualsOfObj", slot_of(is_equals_of_obj_)) &&
        resolve_delegate("IsEqualsOfStc", slot_of(is_equals_of_stc_)) &&
        resolve_delegate("IsTypeOf", slot_of(is_type_of_)) &&
        resolve_delegate("GetTypeName", slot_of(get_type_name_)) &&
        resolve_delegate("GetObjType", slot_of(get_obj_type_)) &&
        resolve_delegate("GetStcType", slot_of(get_stc_type_)) &&
        resolve_delegate("Dispose", slot_of(dispose_));
}

bool ObjectHost::resolve_delegate(const char* name, void** slot) {
    int code = host::clr_host().create_delegate(assembly_name_, kTypeName, name, slot);
    if (code == 0) return true;
    error_text_ = format_delegate_error(assembly_name_, kTypeName, name, code);
    failed_ = true;
    return false;
}

// The first call constructs the table and so performs the lookups. Later calls return the same
// object, even one that has failed, so a failed lookup is not tried again in this process.
ObjectHost& object_host() {
    static ObjectHost table;
    return table;
}

int register_host_callbacks(const char* assembly_name, const char16_t* package_root) {
    try {
        // package_root must not be null, since a string is built from it. The conversion and the
        // host start sit in one try block so that a C++ exception from either ends as a Python
        // TypeError and -1.
        const host::WString root = package_root;
        host::clr_host(&root);
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_TypeError, error.what());
        return -1;
    } catch (...) {
        PyErr_SetString(PyExc_TypeError, "unknown exception");
        return -1;
    }
    ExchangeHost& exchange = exchange_host();
    if (!exchange.resolve(assembly_name)) {
        PyErr_SetString(PyExc_TypeError, exchange.error_text().c_str());
        return -1;
    }
    // The callbacks go in before init_services, so they are in place by the time .NET's services
    // start. Both calls use fields that are null unless resolve succeeded.
    exchange.register_callbacks();
    exchange.init_services();
    // This may be the call that constructs ObjectHost. If it has failed, -1 is returned although
    // the callbacks are already registered and the services initialised; nothing is undone.
    const ObjectHost& objects = object_host();
    if (objects.failed()) {
        PyErr_SetString(PyExc_TypeError, objects.error_text().c_str());
        return -1;
    }
    return 0;
}

} // namespace vantrel
