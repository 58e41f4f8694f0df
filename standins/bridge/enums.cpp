// The enum types of the wrapped library and, per enum, its wrapper class of
// the bridge assembly with the seven methods the module's enum classes bind:
// btp_TypeOf, btp_CastTo, btp_ReInterpretObj, btp_AsUniEnum, btp_CastAs,
// btp_IsAssignable, btp_GetType. Values cross as Int32, or as one Byte for the
// byte-wide enums; a boxed value is an EnumValue object of its enum type.
//
// Answers follow .NET: an object casts to an enum only when it is a boxed
// value of exactly that enum type; reinterpreting takes the numeric value of
// any boxed enum (and refuses other objects with InvalidCastException); a null
// object reinterprets to nothing (result 0, no value written).
//
// Test controls (exported, reached through ctypes):
//   standin_enum_new(type, value)         a fresh handle of a boxed enum value
//   standin_enum_override(type, method, mode, status, value)
//                                         mode 0 normal, 1 the method throws
//                                         InvalidOperationException, 2 it returns
//                                         `status` with `value` as its out value
//                                         (a null handle for handle outs)
//   standin_enum_last_argument(type)      the last value btp_GetType or
//                                         btp_AsUniEnum received (-1 before any)
//   standin_describe(handle)              "<type>" of any object, "<type>=<value>"
//                                         of a boxed enum, "Type:<type>" of a
//                                         System.Type; "" for a bad handle
// Every call of a method counts under "<enum type>.<method>" (standin_counter),
// and standin_misreport_next_bridge (catalogue_bridge.cpp) reaches them all.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "bridge.h"
#include "runtime.h"
#include "standin_enum_catalogue.h"

namespace bridge {
namespace {

using standin_enums::kEnumCount;
using standin_enums::kEnumTypes;
using vantrel::ClrHandle;
using vantrel::HandleRef;

const clr::TypeInfo* g_types[kEnumCount] = {};

// What ToString gives a value of enum type `index`: the member's name; for a
// [Flags] combination the names of its bits joined by ", "; otherwise the
// number.
std::string value_text(int index, int64_t value) {
    const standin_enums::EnumType& info = kEnumTypes[index];
    for (int i = 0; i < info.member_count; ++i)
        if (info.members[i].value == value)
            return info.members[i].name;
    if (info.flags && value > 0) {
        std::string text;
        int64_t rest = value;
        for (int i = 0; i < info.member_count; ++i) {
            int64_t bit = info.members[i].value;
            if (bit != 0 && (value & bit) == bit) {
                text += (text.empty() ? "" : ", ") + std::string(info.members[i].name);
                rest &= ~bit;
            }
        }
        if (rest == 0)
            return text;
    }
    return std::to_string(value);
}

class EnumValue : public clr::Object {
public:
    EnumValue(const clr::TypeInfo* type, int index, int64_t value) : Object(type), index_(index), value_(value) {}

    int index() const { return index_; }
    int64_t value() const { return value_; }

    std::u16string ToString() override { return clr::utf16(value_text(index_, value_)); }

    int32_t GetHashCode() override { return static_cast<int32_t>(value_); }

    bool Equals(const Object* other) override {
        auto boxed = dynamic_cast<const EnumValue*>(other);
        return boxed && boxed->type() == type() && boxed->value_ == value_;
    }

private:
    int index_;
    int64_t value_;
};

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

enum OverrideMode : int { kNormal = 0, kThrow = 1, kForce = 2 };

struct Override {
    int mode = kNormal;
    int32_t status = 0;
    int64_t value = 0;
};

struct Controls {
    std::mutex mutex;
    std::map<std::pair<int, std::string>, Override> overrides;
    std::map<int, int64_t> last_argument;
};

Controls& controls() {
    static Controls& instance = *new Controls(); // outlives exit handlers
    return instance;
}

int index_of(const char* type_name) {
    if (!type_name)
        return -1;
    for (int i = 0; i < kEnumCount; ++i)
        if (std::strcmp(kEnumTypes[i].type_name, type_name) == 0)
            return i;
    return -1;
}

// Counts the call and applies the method's override: throws for kThrow, and
// returns true (the caller answers with the forced status and value) for kForce.
bool overridden(int index, const char* method, Override& forced) {
    clr::bump(std::string(kEnumTypes[index].type_name) + "." + method);
    Controls& state = controls();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.overrides.find({index, method});
    if (found == state.overrides.end() || found->second.mode == kNormal)
        return false;
    if (found->second.mode == kThrow)
        throw clr::NetException{"System.InvalidOperationException", clr::utf16(std::string(method) + " failed")};
    forced = found->second;
    return true;
}

void record_argument(int index, int64_t value) {
    Controls& state = controls();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.last_argument[index] = value;
}

// ---------------------------------------------------------------------------
// The seven methods, for the enum with the given index
// ---------------------------------------------------------------------------

std::shared_ptr<EnumValue> as_enum_value(const std::shared_ptr<clr::Object>& object) {
    return std::dynamic_pointer_cast<EnumValue>(object);
}

// The boxed value when `object` is a value of exactly this enum type.
bool unbox_exact(int index, ClrHandle handle, int64_t& out) {
    if (!handle)
        return false;
    std::shared_ptr<EnumValue> boxed = as_enum_value(clr::resolve(handle));
    if (!boxed || boxed->type() != g_types[index])
        return false;
    out = boxed->value();
    return true;
}

int32_t type_of(int index, ClrHandle* out_type) {
    Override forced;
    if (overridden(index, "btp_TypeOf", forced))
        return forced.status;
    *out_type = clr::new_handle(clr::type_object(g_types[index]));
    return 1;
}

int32_t cast_to(int index, const HandleRef* source, int64_t& out) {
    Override forced;
    if (overridden(index, "btp_CastTo", forced)) {
        out = forced.value;
        return forced.status;
    }
    if (!source)
        throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null. (Parameter 'source')"};
    // Python objects handed over as such never are .NET enum values.
    if (source->kind != vantrel::kHandleObject && source->kind != vantrel::kHandleStruct)
        return 0;
    return unbox_exact(index, source->pointer, out) ? 1 : 0;
}

int32_t cast_as(int index, ClrHandle source, int64_t& out) {
    Override forced;
    if (overridden(index, "btp_CastAs", forced)) {
        out = forced.value;
        return forced.status;
    }
    return unbox_exact(index, source, out) ? 1 : 0;
}

int32_t is_assignable(int index, ClrHandle source) {
    Override forced;
    if (overridden(index, "btp_IsAssignable", forced))
        return forced.status;
    return clr::is_assignable(clr::resolve(source)->type(), g_types[index]) ? 1 : 0;
}

int32_t reinterpret_obj(int index, ClrHandle source, int64_t& out) {
    Override forced;
    if (overridden(index, "btp_ReInterpretObj", forced)) {
        out = forced.value;
        return forced.status;
    }
    if (!source)
        return 0;
    std::shared_ptr<clr::Object> object = clr::resolve(source);
    std::shared_ptr<EnumValue> boxed = as_enum_value(object);
    if (!boxed)
        throw clr::NetException{"System.InvalidCastException",
                                clr::utf16("Unable to cast object of type '" + object->type()->name +
                                           "' to type '" + kEnumTypes[index].type_name + "'.")};
    out = boxed->value();
    return 1;
}

int32_t as_uni_enum(int index, int64_t value, ClrHandle* out_enum) {
    record_argument(index, value);
    Override forced;
    if (overridden(index, "btp_AsUniEnum", forced))
        return forced.status;
    *out_enum = clr::new_handle(std::make_shared<EnumValue>(g_types[index], index, value));
    return 1;
}

int32_t get_type(int index, int64_t value, ClrHandle* out_type) {
    record_argument(index, value);
    Override forced;
    if (overridden(index, "btp_GetType", forced))
        return forced.status;
    *out_type = clr::new_handle(clr::type_object(g_types[index]));
    return 1;
}

// The status a method answered, unless a test has it misreport
// (misreport_if_asked): then its error comes after the answer.
int32_t answered(const char* delegate, int32_t status) {
    misreport_if_asked(delegate, status);
    return status;
}

// The delegates of enum I, with its value type V (Byte or Int32).
template <int I>
struct EnumDelegates {
    using V = std::conditional_t<kEnumTypes[I].byte_wide, uint8_t, int32_t>;

    static int32_t TypeOf(ClrHandle* out_type) {
        return clr::guard(0, [&] { return answered("btp_TypeOf", type_of(I, out_type)); });
    }
    static int32_t CastTo(const HandleRef* source, V* out_value) {
        return clr::guard(-1, [&] {
            int64_t value = 0;
            int32_t status = cast_to(I, source, value);
            if (status != 0)
                *out_value = static_cast<V>(value);
            return answered("btp_CastTo", status);
        });
    }
    static int32_t ReInterpretObj(ClrHandle source, V* out_value) {
        return clr::guard(0, [&] {
            int64_t value = *out_value;
            int32_t status = reinterpret_obj(I, source, value);
            *out_value = static_cast<V>(value);
            return answered("btp_ReInterpretObj", status);
        });
    }
    static int32_t AsUniEnum(V value, ClrHandle* out_enum) {
        return clr::guard(0, [&] { return answered("btp_AsUniEnum", as_uni_enum(I, value, out_enum)); });
    }
    static int32_t CastAs(ClrHandle source, V* out_value) {
        return clr::guard(-1, [&] {
            int64_t value = 0;
            int32_t status = cast_as(I, source, value);
            if (status != 0)
                *out_value = static_cast<V>(value);
            return answered("btp_CastAs", status);
        });
    }
    static int32_t IsAssignable(ClrHandle source) {
        return clr::guard(0, [&] { return answered("btp_IsAssignable", is_assignable(I, source)); });
    }
    static int32_t GetType(V value, ClrHandle* out_type) {
        return clr::guard(0, [&] { return answered("btp_GetType", get_type(I, value, out_type)); });
    }

    static void register_all() {
        const char* bridge_class = kEnumTypes[I].bridge_class;
        clr::register_delegate_fn(bridge_class, "btp_TypeOf", &TypeOf);
        clr::register_delegate_fn(bridge_class, "btp_CastTo", &CastTo);
        clr::register_delegate_fn(bridge_class, "btp_ReInterpretObj", &ReInterpretObj);
        clr::register_delegate_fn(bridge_class, "btp_AsUniEnum", &AsUniEnum);
        clr::register_delegate_fn(bridge_class, "btp_CastAs", &CastAs);
        clr::register_delegate_fn(bridge_class, "btp_IsAssignable", &IsAssignable);
        clr::register_delegate_fn(bridge_class, "btp_GetType", &GetType);
    }
};

template <int... I>
void register_delegates(std::integer_sequence<int, I...>) {
    (EnumDelegates<I>::register_all(), ...);
}

} // namespace

std::string enum_text(const char* type_name, int64_t value) {
    const int index = index_of(type_name);
    return index < 0 ? std::to_string(value) : value_text(index, value);
}

void register_enums() {
    clr::register_type("System.Enum", "System.ValueType", {}, false);
    for (int i = 0; i < kEnumCount; ++i) {
        const standin_enums::EnumType& info = kEnumTypes[i];
        g_types[i] = clr::register_type(info.type_name, "System.Enum", {}, true);
        // A new value of an enum type is its default, 0.
        clr::set_factory(info.type_name, [i](const clr::TypeInfo* type) {
            return std::make_shared<EnumValue>(type, i, 0);
        });
        // The wrapper class: a static class of the bridge assembly.
        clr::register_type(info.bridge_class, "", {}, false);
    }
    register_delegates(std::make_integer_sequence<int, kEnumCount>());
}

} // namespace bridge

// ---------------------------------------------------------------------------
// Test controls
// ---------------------------------------------------------------------------

extern "C" CLR_API void* standin_enum_new(const char* type_name, long long value) {
    clr::complete_assemblies();
    int index = bridge::index_of(type_name);
    if (index < 0 || !bridge::g_types[index])
        return nullptr;
    return clr::new_handle(std::make_shared<bridge::EnumValue>(bridge::g_types[index], index, value));
}

extern "C" CLR_API int standin_enum_override(const char* type_name, const char* method, int mode, int status,
                                             long long value) {
    clr::complete_assemblies();
    int index = bridge::index_of(type_name);
    if (index < 0 || !method)
        return 0;
    bridge::Controls& state = bridge::controls();
    std::lock_guard<std::mutex> lock(state.mutex);
    bridge::Override& entry = state.overrides[{index, method}];
    entry.mode = mode;
    entry.status = status;
    entry.value = value;
    return 1;
}

extern "C" CLR_API long long standin_enum_last_argument(const char* type_name) {
    clr::complete_assemblies();
    int index = bridge::index_of(type_name);
    bridge::Controls& state = bridge::controls();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.last_argument.find(index);
    return found == state.last_argument.end() ? -1 : found->second;
}

extern "C" CLR_API const char* standin_describe(void* handle) {
    static thread_local std::string text;
    text.clear();
    try {
        std::shared_ptr<clr::Object> object = clr::resolve(handle);
        if (auto type = std::dynamic_pointer_cast<clr::TypeObject>(object))
            text = "Type:" + type->represented()->name;
        else if (auto boxed = std::dynamic_pointer_cast<bridge::EnumValue>(object))
            text = object->type()->name + "=" + std::to_string(boxed->value());
        else
            text = object->type()->name;
    } catch (const clr::NetException&) {
        text.clear();
    }
    return text.c_str();
}
