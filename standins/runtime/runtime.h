// The stand-in .NET runtime (libcoreclr.so): a small object runtime that the
// bridge assembly builds on. C++17, namespace clr, no Python: Python objects
// are reached only through the callbacks the module registers.
//
// What a bridge author uses:
//   types      register_type / find_type / is_assignable; a TypeInfo may carry
//              a factory so create_object(name) makes the right C++ class.
//   objects    derive from clr::Object (virtual ToString, GetHashCode, Equals,
//              Dispose, GetType); hold them in std::shared_ptr.
//   handles    new_handle(obj) hands out a fresh token owned by the receiver;
//              resolve(h) / resolve_as<T>(h, "Name") look one up and throw a
//              .NET NullReferenceException / InvalidCastException on a bad one;
//              borrow(h) / borrow_as<T>(h, "Name") do the same without taking
//              a reference, for a delegate body that only uses the object
//              while its caller holds the token; release_handle(h) frees one
//              token (a second release is counted and reported on stderr,
//              never a crash).
//   exceptions throw clr::NetException{"System.XxxException", u"message"} in a
//              delegate body; wrap every body in guard(failure, lambda) (or
//              guard_void) so it is reported through the registered exception
//              callback and never crosses into the module.
//   callbacks  callbacks() holds what ExchangeHost's Set* delegates received;
//              build_str / build_unraisable_str make Python strs from UTF-16.
//   delegates  an assembly's clr_assembly_load() calls register_delegate(type,
//              method, fn); set_fallback_resolver(fn) adds a resolver asked for
//              whatever the registry does not know.
//   counters   bump("name") / counter("name"), readable through
//              standin_counter().
//
// Test-only probe object (types "Standin.Probe" and the value-type flavour
// "Standin.ProbeStruct"), made by standin_probe_new(mode) and
// standin_probe_new_struct(mode); the mode chooses its behaviour:
//   0  plain: ToString gives the type name, hash and equality as any object
//   1  ToString throws System.InvalidOperationException "Probe ToString failed"
//   2  ToString yields no text: the ToString services return 0 and report no
//      exception
//   3  GetHashCode returns -1
//   4  GetType yields no type: GetObjType/GetStcType hand out a null handle
//   5  ToString yields a text holding an unpaired surrogate (u"bad \xD800"), so
//      building the Python str fails
//   6  GetHashCode, Equals, GetType and Dispose throw
//      System.InvalidOperationException "Probe <member> failed"
// Dispose of a probe bumps the counter "Standin.Probe.Dispose".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "interop/records.h"

#define CLR_API __attribute__((visibility("default")))

namespace clr {

using vantrel::ClrHandle;

// ---------------------------------------------------------------------------
// Exceptions
// ---------------------------------------------------------------------------

// A .NET exception thrown inside a delegate body.
struct CLR_API NetException {
    std::string type;        // full .NET type name, e.g. "System.ArgumentException"
    std::u16string message;
};

[[noreturn]] CLR_API void throw_null_reference();

// UTF-8 <-> UTF-16. UTF-8 is read as .NET reads it: each maximal subpart of
// an ill-formed sequence (overlong forms and encoded surrogates included)
// becomes one U+FFFD. A lone surrogate in UTF-16 becomes U+FFFD.
CLR_API std::u16string utf16(const std::string& utf8);
CLR_API std::string utf8(const std::u16string& utf16);

// Reports a .NET exception to the module: the type name and the message become
// Python strs through the unraisable str builder and go to the exception
// callback. Without a registered callback the exception is written to stderr.
CLR_API void report_exception(const NetException& error);

// Runs a delegate body; any exception is reported and `failure` returned.
template <class R, class F>
R guard(R failure, F&& body) noexcept;
template <class F>
void guard_void(F&& body) noexcept;

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

class Object;
struct TypeInfo;
using Factory = std::function<std::shared_ptr<Object>(const TypeInfo* type)>;

struct CLR_API TypeInfo {
    std::string name;                    // full .NET name
    std::string base;                    // base class name; empty for System.Object and interfaces
    std::vector<std::string> interfaces; // names of the interfaces it implements
    bool is_value = false;
    bool is_interface = false;
    Factory factory;                     // null: create_object makes a plain Object
};

// Registers (or re-registers) a type. Base and interfaces are names, looked up
// when asked, so types may be registered in any order. An empty base means
// System.Object (System.ValueType for value types); interfaces have no base.
// The returned pointer stays valid for the life of the process.
CLR_API const TypeInfo* register_type(const std::string& name, const std::string& base,
                                      const std::vector<std::string>& interfaces, bool is_value,
                                      bool is_interface = false);
CLR_API void set_factory(const std::string& name, Factory factory);
CLR_API const TypeInfo* find_type(const std::string& name); // null when unknown
CLR_API const TypeInfo* base_of(const TypeInfo* type);      // null for System.Object, interfaces
// .NET Type.IsAssignableFrom: true when a value of `from` may be stored in `to`.
CLR_API bool is_assignable(const TypeInfo* from, const TypeInfo* to);

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

class CLR_API Object : public std::enable_shared_from_this<Object> {
public:
    explicit Object(const TypeInfo* type);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const TypeInfo* type() const { return type_; }
    bool is_value_type() const { return type_->is_value; }

    // Object.ToString: the full type name unless overridden.
    virtual std::u16string ToString();
    // Identity-based for reference types; value types of one type are equal
    // and hash alike unless a subclass compares its fields.
    virtual int32_t GetHashCode();
    virtual bool Equals(const Object* other); // other may be null
    virtual void Dispose() {}
    // The System.Type object standing for this object's type; null for none.
    virtual std::shared_ptr<Object> GetType();

protected:
    uint64_t serial() const { return serial_; }

private:
    const TypeInfo* type_;
    uint64_t serial_;
};

// A System.Type object: stands for one registered type. There is one per type,
// so two GetType results of one type are the same object.
class CLR_API TypeObject : public Object {
public:
    explicit TypeObject(const TypeInfo* represented);
    const TypeInfo* represented() const { return represented_; }
    std::u16string ToString() override;

private:
    const TypeInfo* represented_;
};

class CLR_API StringObject : public Object {
public:
    explicit StringObject(std::u16string value);
    const std::u16string& value() const { return value_; }
    std::u16string ToString() override { return value_; }
    int32_t GetHashCode() override;
    bool Equals(const Object* other) override;

private:
    std::u16string value_;
};

enum ProbeMode : int {
    kProbePlain = 0,
    kProbeToStringThrows = 1,
    kProbeToStringNoText = 2,
    kProbeHashMinusOne = 3,
    kProbeNullType = 4,
    kProbeBadText = 5,
    kProbeThrowsAll = 6,
};

class CLR_API Probe : public Object {
public:
    Probe(const TypeInfo* type, int mode) : Object(type), mode_(mode) {}
    int mode() const { return mode_; }
    std::u16string ToString() override;
    int32_t GetHashCode() override;
    bool Equals(const Object* other) override;
    void Dispose() override;
    std::shared_ptr<Object> GetType() override;

private:
    int mode_;
};

CLR_API std::shared_ptr<TypeObject> type_object(const TypeInfo* type);
// A new object of a registered type through its factory; null for an unknown name.
CLR_API std::shared_ptr<Object> create_object(const std::string& type_name);

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

// A fresh token naming `object`; null for a null object. Several tokens may
// name one object; each keeps it alive until released.
CLR_API ClrHandle new_handle(std::shared_ptr<Object> object);
// The object a token names; throws NullReferenceException for a null,
// unknown or released token.
CLR_API std::shared_ptr<Object> resolve(ClrHandle handle);
// The same, borrowed: no reference is taken, so the object is only sure to
// live while the token does. Meant for a delegate body that uses the object
// and returns, its caller holding the token for the whole call; use resolve()
// to keep the object, or when the body may release the token or run code that
// could. Takes no lock: safe alongside other lookups and table changes.
CLR_API Object& borrow(ClrHandle handle);
// Releases one token; false (counted, one line on stderr) for a null, unknown
// or already released token.
CLR_API bool release_handle(ClrHandle handle);
CLR_API long long live_handles();
CLR_API long long bad_releases();

// Throws System.InvalidCastException "Unable to cast object of type '<type of
// object>' to type '<expected_name>'.".
[[noreturn]] CLR_API void throw_invalid_cast(const Object& object, const char* expected_name);

// `object` as a T, or null when it is none. For a final class derived from
// Object the dynamic type must be T itself, so comparing type_info is enough
// (by address first: one type_info per class within a library); anything
// else needs the full dynamic_cast.
template <class T>
T* cast_to(Object& object) {
    if constexpr (std::is_final<T>::value && std::is_base_of<Object, T>::value) {
        const std::type_info& dynamic_type = typeid(object);
        return &dynamic_type == &typeid(T) || dynamic_type == typeid(T) ? static_cast<T*>(&object) : nullptr;
    } else
        return dynamic_cast<T*>(&object);
}

template <class T>
std::shared_ptr<T> resolve_as(ClrHandle handle, const char* expected_name) {
    std::shared_ptr<Object> object = resolve(handle);
    T* typed = cast_to<T>(*object);
    if (!typed)
        throw_invalid_cast(*object, expected_name);
    return std::shared_ptr<T>(object, typed);
}

template <class T>
T& borrow_as(ClrHandle handle, const char* expected_name) {
    Object& object = borrow(handle);
    T* typed = cast_to<T>(object);
    if (!typed)
        throw_invalid_cast(object, expected_name);
    return *typed;
}

// ---------------------------------------------------------------------------
// Registered callbacks and tables
// ---------------------------------------------------------------------------

struct Callbacks {
    vantrel::ExceptionCallback exception = nullptr;
    vantrel::CatchAndClearCallback catch_and_clear = nullptr;
    vantrel::U16StringBuilder u16_builder = nullptr;
    vantrel::PyStrBuilder str_builder = nullptr;
    vantrel::PyStrBuilder unraisable_str_builder = nullptr;
    vantrel::PyBytesBuilder bytes_builder = nullptr;
    const vantrel::PyObjApiCallbacks* object_api = nullptr;
    const void* const* static_tables = nullptr;    // PyStaticCallbacks
    const void* const* generic_callbacks = nullptr; // PyGenericCallbacks
    const void* const* invokers = nullptr;          // PyToCsInvokers
    bool services_initialized = false;
};

CLR_API Callbacks& callbacks();

// One sub-table of PyStaticCallbacks, e.g. static_table<ValueBuilders>(kValueBuilders);
// null while not registered.
template <class T>
const T* static_table(vantrel::StaticCallbackTable index) {
    const void* const* tables = callbacks().static_tables;
    return tables ? static_cast<const T*>(tables[index]) : nullptr;
}

// A new Python str from UTF-16 through the str builder: null with a Python
// error pending when building fails. Throws when no builder is registered.
CLR_API PyObject* build_str(const std::u16string& text);
// The same through the unraisable builder: null with no error pending.
CLR_API PyObject* build_unraisable_str(const std::u16string& text);

// ---------------------------------------------------------------------------
// Delegates
// ---------------------------------------------------------------------------

// Registers a static method of a class of the assembly being loaded.
CLR_API void register_delegate(const std::string& type_name, const std::string& method, void* function);

template <class F>
void register_delegate_fn(const std::string& type_name, const std::string& method, F function) {
    register_delegate(type_name, method, reinterpret_cast<void*>(function));
}

// Whether a delegate is registered for the method (null: for any method of
// the type), by the assembly being loaded or outside any.
CLR_API bool has_delegate(const std::string& type_name, const std::string_view* method);

// Registers what the loaded assemblies left for their first use (their types
// and class delegates) unless that has happened; a no-op while this thread
// does it. Type lookups and missed delegate lookups call it; so does any entry
// point that reads an assembly's own tables before either. True when it had
// anything to do (here or on another thread meanwhile).
CLR_API bool complete_assemblies();

// The number of delegates registered so far (changes with every registration).
CLR_API long long delegate_registrations();

// Asked when the registry has no entry for (assembly, type, method): returns 0
// and sets *out, or a failure code (e.g. kMethodNotFound).
using FallbackResolver = int (*)(const char* assembly, const char* type_name, const char* method,
                                 void** out);
CLR_API void set_fallback_resolver(FallbackResolver resolver);

// Failure codes (HRESULT-like).
constexpr int kRuntimeNotLoaded = static_cast<int>(0x80004005u);   // E_FAIL
constexpr int kNullArgument = static_cast<int>(0x80004003u);       // E_POINTER
constexpr int kInvalidOperation = static_cast<int>(0x80131022u);   // domain missing or present twice
constexpr int kAssemblyNotFound = static_cast<int>(0x80070002u);
constexpr int kBadAssembly = static_cast<int>(0x8007000Bu);         // unloadable or without entry point
constexpr int kTypeNotFound = static_cast<int>(0x80131522u);
constexpr int kMethodNotFound = static_cast<int>(0x80131513u);

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

CLR_API void bump(const std::string& name);
CLR_API long long counter(const std::string& name);

// ---------------------------------------------------------------------------

template <class R, class F>
R guard(R failure, F&& body) noexcept {
    try {
        return body();
    } catch (const NetException& error) {
        report_exception(error);
    } catch (const std::bad_alloc&) {
        report_exception({"System.OutOfMemoryException", u"Insufficient memory to continue the execution of the program."});
    } catch (const std::exception& error) {
        report_exception({"System.Exception", utf16(error.what())});
    } catch (...) {
        report_exception({"System.Exception", u"Unknown native failure."});
    }
    return failure;
}

template <class F>
void guard_void(F&& body) noexcept {
    guard(0, [&] {
        body();
        return 0;
    });
}

} // namespace clr
