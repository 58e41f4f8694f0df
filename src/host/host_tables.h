// The two process-wide tables of host delegates (ExchangeHost: callback
// registration and handle release; ObjectHost: string, hash, equality, type and
// dispose services for any .NET object) and the host start that binds them.
#pragma once

#include <string>

#include "interop/records.h"

namespace vantrel {

// "While initializing the host for the '<type> (Assembly=<assembly>)' type, an
// error occurred - Method '<method>' not found (error=<code>)".
std::string format_delegate_error(const char* assembly, const char* type_name, const char* method, int code);

class ExchangeHost {
public:
    static constexpr const char* kTypeName = "Zantor.WrpGen.Interop.ExchangeHost";

    bool resolve(const char* assembly_name);

    const char* assembly_name() const { return assembly_name_; }
    const std::string& error_text() const { return error_text_; }

    void free_instance(ClrHandle handle) const { free_instance_(handle); }
    void free_struct_instance(ClrHandle handle) const { free_struct_instance_(handle); }
    void init_services() const { init_services_(); }
    // Hands .NET the module's callbacks and tables, in registration order.
    void register_callbacks() const;

private:
    bool resolve_delegate(const char* name, void** slot);

    void* get_type_name_ = nullptr;
    exchange_host_fn::SetExceptionCallback set_exception_callback_ = nullptr;
    exchange_host_fn::SetCatchAndClearErrorCallback set_catch_and_clear_ = nullptr;
    exchange_host_fn::SetU16StrBuilderCallback set_u16_str_builder_ = nullptr;
    exchange_host_fn::SetPyStrBuilderCallback set_py_str_builder_ = nullptr;
    exchange_host_fn::SetPyStrBuilderCallback set_py_unraisable_str_builder_ = nullptr;
    exchange_host_fn::SetPyBytesBuilderCallback set_py_bytes_builder_ = nullptr;
    exchange_host_fn::SetPyObjApiCallbacks set_py_obj_api_callbacks_ = nullptr;
    exchange_host_fn::SetTable set_py_static_callbacks_ = nullptr;
    exchange_host_fn::SetTable set_py_generic_callbacks_ = nullptr;
    exchange_host_fn::SetTable set_py_to_cs_invokers_ = nullptr;
    exchange_host_fn::FreeInstance free_instance_ = nullptr;
    exchange_host_fn::FreeInstance free_struct_instance_ = nullptr;
    exchange_host_fn::InitServices init_services_ = nullptr;
    void* box_stc_target_ = nullptr;
    const char* assembly_name_ = nullptr;
    std::string error_text_;
};

class ObjectHost {
public:
    static constexpr const char* kTypeName = "Zantor.WrpGen.Interop.ObjectHost";

    ObjectHost();

    bool failed() const { return failed_; }
    const std::string& error_text() const { return error_text_; }

    int32_t to_string_of_obj(ClrHandle h, PyObject** out) const { return to_string_of_obj_(h, out); }
    int32_t to_string_of_stc(ClrHandle h, PyObject** out) const { return to_string_of_stc_(h, out); }
    int32_t get_hash_of_obj(ClrHandle h) const { return get_hash_of_obj_(h); }
    int32_t get_hash_of_stc(ClrHandle h) const { return get_hash_of_stc_(h); }
    uint8_t is_equals_of_obj(ClrHandle h, const HandleRef* other) const { return is_equals_of_obj_(h, other); }
    uint8_t is_equals_of_stc(ClrHandle h, const HandleRef* other) const { return is_equals_of_stc_(h, other); }
    int32_t get_obj_type(ClrHandle h, ClrHandle* out) const { return get_obj_type_(h, out); }
    int32_t get_stc_type(ClrHandle h, ClrHandle* out) const { return get_stc_type_(h, out); }
    void dispose(ClrHandle h) const { dispose_(h); }

private:
    bool resolve_delegate(const char* name, void** slot);

    object_host_fn::ToString to_string_of_obj_ = nullptr;
    object_host_fn::ToString to_string_of_stc_ = nullptr;
    object_host_fn::GetHash get_hash_of_obj_ = nullptr;
    object_host_fn::GetHash get_hash_of_stc_ = nullptr;
    object_host_fn::IsEquals is_equals_of_obj_ = nullptr;
    object_host_fn::IsEquals is_equals_of_stc_ = nullptr;
    void* is_type_of_ = nullptr;
    void* get_type_name_ = nullptr;
    object_host_fn::GetType get_obj_type_ = nullptr;
    object_host_fn::GetType get_stc_type_ = nullptr;
    object_host_fn::Dispose dispose_ = nullptr;
    const char* assembly_name_ = nullptr;
    bool failed_ = false;
    std::string error_text_;
};

ExchangeHost& exchange_host();
ObjectHost& object_host();

// Starts the host when needed, binds ExchangeHost, registers the callbacks
// and tables, initialises .NET's services and binds ObjectHost. 0, or -1 with
// a TypeError carrying the failure's text.
int register_host_callbacks(const char* assembly_name, const char16_t* package_root);

} // namespace vantrel
