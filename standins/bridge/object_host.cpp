// Zantor.WrpGen.Interop.ObjectHost: string, hash, equality, type and dispose
// services for any .NET object. The ...OfObj and ...OfStc pairs share one body:
// a handle names its object whatever its kind. And the System.Type query
// class Zantor.WrpGen.Generic.WrpQr_Type_1DFEF1EF, whose btp_IsAssignable
// tells whether an object is a System.Type (a Type argument given as a .NET
// object rather than a pymirth Type).
#include "bridge.h"
#include "runtime.h"

namespace bridge {
namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;
constexpr const char* kClass = "Zantor.WrpGen.Interop.ObjectHost";

// 1 with a new str in *out_text; 0 when the object yields no text or the str
// cannot be built (the builder's error is then pending).
int32_t ToString(ClrHandle handle, PyObject** out_text) {
    return clr::guard(0, [&] {
        std::shared_ptr<clr::Object> object = clr::resolve(handle);
        auto probe = std::dynamic_pointer_cast<clr::Probe>(object);
        if (probe && probe->mode() == clr::kProbeToStringNoText)
            return 0;
        PyObject* text = clr::build_str(object->ToString());
        if (!text)
            return 0;
        *out_text = text;
        return 1;
    });
}

int32_t GetHash(ClrHandle handle) {
    return clr::guard(-1, [&] { return clr::resolve(handle)->GetHashCode(); });
}

// The other operand: kinds 0 and 1 carry a handle (null: no object); a Python
// object (kinds 2, 3, 6) never equals a .NET object.
uint8_t IsEquals(ClrHandle handle, const HandleRef* other) {
    return clr::guard<uint8_t>(0, [&]() -> uint8_t {
        std::shared_ptr<clr::Object> object = clr::resolve(handle);
        std::shared_ptr<clr::Object> operand;
        if (other && other->pointer) {
            if (other->kind != vantrel::kHandleObject && other->kind != vantrel::kHandleStruct)
                return 0;
            operand = clr::resolve(other->pointer);
        }
        return object->Equals(operand.get()) ? 1 : 0;
    });
}

// Not called by the module: whether the object is an instance of the type.
uint8_t IsTypeOf(ClrHandle handle, ClrHandle type) {
    return clr::guard<uint8_t>(0, [&]() -> uint8_t {
        std::shared_ptr<clr::Object> object = clr::resolve(handle);
        auto target = clr::resolve_as<clr::TypeObject>(type, "System.Type");
        return clr::is_assignable(object->type(), target->represented()) ? 1 : 0;
    });
}

// 1 with a fresh handle of the System.Type object in *out_type (null: no
// type). A test can have the next call misreport (misreport_if_asked).
template <const char* kName>
int32_t GetType(ClrHandle handle, ClrHandle* out_type) {
    return clr::guard(0, [&] {
        if (!out_type)
            throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null. (Parameter 'type')"};
        *out_type = nullptr;
        *out_type = clr::new_handle(clr::resolve(handle)->GetType());
        int32_t status = 1;
        misreport_if_asked(kName, status);
        return status;
    });
}

constexpr char kGetObjType[] = "GetObjType";
constexpr char kGetStcType[] = "GetStcType";

void Dispose(ClrHandle handle) {
    clr::guard_void([&] { clr::resolve(handle)->Dispose(); });
}

int32_t IsSystemType(ClrHandle handle) {
    return clr::guard<int32_t>(0, [&] { return dynamic_cast<clr::TypeObject*>(&clr::borrow(handle)) ? 1 : 0; });
}

} // namespace

void register_object_host() {
    namespace sig = vantrel::object_host_fn;
    clr::register_delegate_fn<sig::ToString>(kClass, "ToStringOfObj", &ToString);
    clr::register_delegate_fn<sig::ToString>(kClass, "ToStringOfStc", &ToString);
    clr::register_delegate_fn<sig::GetHash>(kClass, "GetHashOfObj", &GetHash);
    clr::register_delegate_fn<sig::GetHash>(kClass, "GetHashOfStc", &GetHash);
    clr::register_delegate_fn<sig::IsEquals>(kClass, "IsEqualsOfObj", &IsEquals);
    clr::register_delegate_fn<sig::IsEquals>(kClass, "IsEqualsOfStc", &IsEquals);
    clr::register_delegate_fn(kClass, "IsTypeOf", &IsTypeOf);
    clr::register_delegate_fn(kClass, "GetTypeName", &type_name_of);
    clr::register_delegate_fn<sig::GetType>(kClass, kGetObjType, &GetType<kGetObjType>);
    clr::register_delegate_fn<sig::GetType>(kClass, kGetStcType, &GetType<kGetStcType>);
    clr::register_delegate_fn<sig::Dispose>(kClass, "Dispose", &Dispose);
    clr::register_delegate_fn("Zantor.WrpGen.Generic.WrpQr_Type_1DFEF1EF", "btp_IsAssignable", &IsSystemType);
}

} // namespace bridge
