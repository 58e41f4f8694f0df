// The reference classes of the root module Zantor.Vantrel with behaviour of
// their own; every member not defined here keeps the catalogue's generic
// behaviour.
//
//   AxisSystem  a coordinate system, an up axis and a front axis, as the
//               constructors received them (an up and a front axis on the
//               same line throw ArgumentException). An absent optional value takes
//               the default: right-handed, Y up, and a front axis of Z (of
//               negative Y when the up axis lies on Z). Each constructor
//               journals what arrived, as the generic members do:
//                 "Zantor.Vantrel.AxisSystem.ctor_003_AxisSystem(opt int32 1; opt absent value=0; ...)"
#include <cstdint>
#include <memory>
#include <string>

#include "catalogue_bridge.h"
#include "driver.h"
#include "runtime.h"

namespace bridge {
namespace {

using vantrel::ClrHandle;
using vantrel::OptionalInt32;

const std::string kAxisSystem = "Zantor.Vantrel.AxisSystem";

// CoordinateSystem and Axis values.
constexpr int32_t kRightHanded = 0;
constexpr int32_t kYAxis = 1;
constexpr int32_t kZAxis = 2;
constexpr int32_t kNegativeYAxis = 4;
constexpr int32_t kNegativeZAxis = 5;

class AxisSystem final : public clr::Object {
public:
    using Object::Object;
    int32_t coordinate_system = kRightHanded;
    int32_t up = kYAxis;
    int32_t front = kZAxis;
};

const clr::TypeInfo* g_axis_system_type = nullptr;

std::shared_ptr<AxisSystem> axis_system(ClrHandle handle) {
    return clr::resolve_as<AxisSystem>(handle, kAxisSystem.c_str());
}

int32_t default_front(int32_t up) { return up == kZAxis || up == kNegativeZAxis ? kNegativeYAxis : kZAxis; }

std::string plain(int32_t value) { return "int32 " + std::to_string(value); }

std::string optional(OptionalInt32 value) {
    return value.has_value ? "opt int32 " + std::to_string(value.value)
                           : "opt absent value=" + std::to_string(value.value);
}

ClrHandle new_axis_system(const std::string& delegate, const std::string& received, int32_t coordinate_system,
                          int32_t up, int32_t front) {
    clr::journal_record(kAxisSystem + "." + delegate + "(" + received + ")");
    if (up % 3 == front % 3)
        throw clr::NetException{"System.ArgumentException",
                                u"The up and front axes must not lie on the same axis."};
    auto made = std::make_shared<AxisSystem>(g_axis_system_type);
    made->coordinate_system = coordinate_system;
    made->up = up;
    made->front = front;
    return clr::new_handle(made);
}

void register_axis_system() {
    g_axis_system_type = catalogue::type_named(kAxisSystem);
    clr::set_factory(kAxisSystem, [](const clr::TypeInfo* made) { return std::make_shared<AxisSystem>(made); });
    catalogue::define(kAxisSystem, "ctor_000_AxisSystem", +[](int32_t coordinate_system, int32_t up, int32_t front) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_axis_system("ctor_000_AxisSystem",
                                   plain(coordinate_system) + "; " + plain(up) + "; " + plain(front),
                                   coordinate_system, up, front);
        });
    });
    catalogue::define(kAxisSystem, "ctor_001_AxisSystem", +[](int32_t coordinate_system, int32_t up) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_axis_system("ctor_001_AxisSystem", plain(coordinate_system) + "; " + plain(up),
                                   coordinate_system, up, default_front(up));
        });
    });
    catalogue::define(kAxisSystem, "ctor_002_AxisSystem", +[](int32_t up, OptionalInt32 front) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_axis_system("ctor_002_AxisSystem", plain(up) + "; " + optional(front), kRightHanded, up,
                                   front.has_value ? front.value : default_front(up));
        });
    });
    catalogue::define(kAxisSystem, "ctor_003_AxisSystem",
                      +[](OptionalInt32 coordinate_system, OptionalInt32 up, OptionalInt32 front) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            const int32_t up_axis = up.has_value ? up.value : kYAxis;
            return new_axis_system(
                "ctor_003_AxisSystem", optional(coordinate_system) + "; " + optional(up) + "; " + optional(front),
                coordinate_system.has_value ? coordinate_system.value : kRightHanded, up_axis,
                front.has_value ? front.value : default_front(up_axis));
        });
    });
    catalogue::define(kAxisSystem, "get_CoordinateSystem", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return axis_system(h)->coordinate_system; });
    });
    catalogue::define(kAxisSystem, "get_Up", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return axis_system(h)->up; });
    });
    catalogue::define(kAxisSystem, "get_Front", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return axis_system(h)->front; });
    });
}

} // namespace

void register_root_classes() { register_axis_system(); }

} // namespace bridge
