// AssetInfo and AxisSystem of Zantor.Vantrel.
//
//   AssetInfo   the descriptive fields of a scene or a node. The texts are
//               null (None) until set; unit_scale_factor is 1.0; the
//               creation and modification times, the ambient colour, the
//               coordinate system and the up and front axes are absent
//               (None) until set. `axis_system` reads None while all three
//               axis fields are absent, otherwise an AxisSystem of them (an
//               absent one taking AxisSystem's default); writing one sets all
//               three, writing None makes them absent.
//   AxisSystem  a coordinate system, an up axis and a front axis, as the
//               constructors received them (an up and a front axis on the
//               same line throw ArgumentException). An absent optional value
//               takes the default: right-handed, Y up, and a front axis of Z
//               (of negative Y when the up axis lies on Z). Each constructor
//               journals what arrived, as the generic members do:
//                 "Zantor.Vantrel.AxisSystem.ctor_003_AxisSystem(opt int32 1; opt absent value=0; ...)"
//               from_asset_info builds one from an asset info's axis fields,
//               with the same defaults.
//               transform_to gives the matrix that carries coordinates of
//               this system into the target one: the right, up and front
//               parts of a point keep their roles, the right direction
//               completing each frame by its handedness (up x front when
//               right-handed, front x up when left-handed). It is journaled
//               as the constructors are; a null target is
//               ArgumentNullException.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "catalogue_bridge.h"
#include "driver.h"
#include "math_core.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace scene {

using vantrel::OptionalInt32;
using vantrel::StringRef;

const std::array<const char*, AssetInfoModel::kTextCount> kAssetTexts = {
    "Url",   "ApplicationVendor", "Copyright", "ApplicationName", "ApplicationVersion", "Title",
    "Subject", "Author",          "Keywords",  "Revision",        "Comment",            "UnitName",
};

std::shared_ptr<AssetInfoModel> new_asset_info() {
    return std::make_shared<AssetInfoModel>(type_of(kAssetInfoType));
}

namespace {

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

std::shared_ptr<AxisSystem> axis_system(ClrHandle handle) { return model<AxisSystem>(handle, kAxisSystemType); }

int32_t default_front(int32_t up) { return up == kZAxis || up == kNegativeZAxis ? kNegativeYAxis : kZAxis; }

std::string plain(int32_t value) { return "int32 " + std::to_string(value); }

std::string optional(OptionalInt32 value) {
    return value.has_value ? "opt int32 " + std::to_string(value.value)
                           : "opt absent value=" + std::to_string(value.value);
}

std::shared_ptr<AxisSystem> make_axis_system(int32_t coordinate_system, int32_t up, int32_t front) {
    if (up % 3 == front % 3)
        throw clr::NetException{"System.ArgumentException", u"The up and front axes must not lie on the same axis."};
    auto made = std::make_shared<AxisSystem>(type_of(kAxisSystemType));
    made->coordinate_system = coordinate_system;
    made->up = up;
    made->front = front;
    return made;
}

ClrHandle new_axis_system(const std::string& delegate, const std::string& received, int32_t coordinate_system,
                          int32_t up, int32_t front) {
    clr::journal_record(std::string(kAxisSystemType) + "." + delegate + "(" + received + ")");
    return clr::new_handle(make_axis_system(coordinate_system, up, front));
}

// The axis system of an asset info's three optional fields.
std::shared_ptr<AxisSystem> axis_system_of(const AssetInfoModel& info) {
    const int32_t up = info.up_vector.value_or(kYAxis);
    return make_axis_system(info.coordinate_system.value_or(kRightHanded), up,
                            info.front_vector.value_or(default_front(up)));
}

// The unit vector of an Axis value (X, Y, Z, then their negatives).
math::Vector3 axis_vector(int32_t axis) {
    math::Vector3 v{{0, 0, 0}};
    if (axis < 0 || axis > 5)
        throw clr::NetException{"System.ArgumentOutOfRangeException",
                                clr::utf16("The axis " + std::to_string(axis) + " is none of the six axes.")};
    v.c[axis % 3] = axis < 3 ? 1 : -1;
    return v;
}

// The columns of a system's frame: its right, up and front directions in
// world coordinates. The right direction completes the frame with the
// system's handedness: up x front for a right-handed system, front x up for
// a left-handed one.
std::array<math::Vector3, 3> frame_of(const AxisSystem& system) {
    const math::Vector3 up = axis_vector(system.up), front = axis_vector(system.front);
    const math::Vector3 right = system.coordinate_system == kRightHanded ? math::cross(up, front)
                                                                         : math::cross(front, up);
    return {right, up, front};
}

// The matrix that carries coordinates of the source system into the target
// system: a point's right, up and front parts in the source become the same
// parts in the target (target frame times the transposed source frame, both
// orthonormal). Equal systems give the identity.
math::Matrix4 conversion_matrix(const AxisSystem& source, const AxisSystem& target) {
    const std::array<math::Vector3, 3> from = frame_of(source), to = frame_of(target);
    math::Matrix4 m = math::identity_matrix();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += to[k].c[row] * from[k].c[column];
            m.c[row * 4 + column] = sum;
        }
    return m;
}

void register_axis_system() {
    const std::string type = kAxisSystemType;
    clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<AxisSystem>(made); });
    catalogue::define(type, "ctor_000_AxisSystem", +[](int32_t coordinate_system, int32_t up, int32_t front) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_axis_system("ctor_000_AxisSystem",
                                   plain(coordinate_system) + "; " + plain(up) + "; " + plain(front),
                                   coordinate_system, up, front);
        });
    });
    catalogue::define(type, "ctor_001_AxisSystem", +[](int32_t coordinate_system, int32_t up) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_axis_system("ctor_001_AxisSystem", plain(coordinate_system) + "; " + plain(up),
                                   coordinate_system, up, default_front(up));
        });
    });
    catalogue::define(type, "ctor_002_AxisSystem", +[](int32_t up, OptionalInt32 front) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_axis_system("ctor_002_AxisSystem", plain(up) + "; " + optional(front), kRightHanded, up,
                                   front.has_value ? front.value : default_front(up));
        });
    });
    catalogue::define(type, "ctor_003_AxisSystem",
                      +[](OptionalInt32 coordinate_system, OptionalInt32 up, OptionalInt32 front) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            const int32_t up_axis = up.has_value ? up.value : kYAxis;
            return new_axis_system(
                "ctor_003_AxisSystem", optional(coordinate_system) + "; " + optional(up) + "; " + optional(front),
                coordinate_system.has_value ? coordinate_system.value : kRightHanded, up_axis,
                front.has_value ? front.value : default_front(up_axis));
        });
    });
    catalogue::define(type, "call_000_TransformTo", +[](ClrHandle h, ClrHandle target_system) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            // Journaled as the generic members are, like the constructors.
            catalogue::journal_call(kAxisSystemType, "call_000_TransformTo", {&h, &target_system});
            std::shared_ptr<AxisSystem> source = axis_system(h);
            if (!target_system)
                throw_argument_null("targetSystem");
            return math::box_value(conversion_matrix(*source, *axis_system(target_system)));
        });
    });
    catalogue::define(type, "call_000_FromAssetInfo", +[](ClrHandle asset_info) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            if (!asset_info)
                throw_argument_null("assetInfo");
            return clr::new_handle(axis_system_of(*model<AssetInfoModel>(asset_info, kAssetInfoType)));
        });
    });
    catalogue::define(type, "get_CoordinateSystem", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return axis_system(h)->coordinate_system; });
    });
    catalogue::define(type, "get_Up", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return axis_system(h)->up; });
    });
    catalogue::define(type, "get_Front", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return axis_system(h)->front; });
    });
}

// --- AssetInfo ---------------------------------------------------------------------

std::shared_ptr<AssetInfoModel> info_of(ClrHandle handle) { return model<AssetInfoModel>(handle, kAssetInfoType); }

// An optional DateTime result: the flag, then the datetime .NET built (a new
// reference, only when the flag is set).
vantrel::OptionalObject time_result(const std::optional<int64_t>& value) {
    if (!value)
        return {0, nullptr};
    const auto* builders = clr::static_table<vantrel::ValueBuilders>(vantrel::kValueBuilders);
    if (!builders)
        throw_invalid_operation("No value builders are registered.");
    vantrel::NetDateTimeWithOffset when{*value, 0};
    PyObject* built = builders->build_datetime(&when);
    return {built ? 1 : 0, built};
}

// An optional DateTime argument: a pointer to the present flag and the ticks.
std::optional<int64_t> time_argument(const vantrel::OptionalDateTime* value) {
    if (!value || !value->has_value)
        return std::nullopt;
    return value->ticks;
}

OptionalInt32 optional_result(const std::optional<int32_t>& value) {
    return value ? OptionalInt32{1, *value} : OptionalInt32{0, 0};
}

std::optional<int32_t> optional_argument(OptionalInt32 value) {
    return value.has_value ? std::optional<int32_t>(value.value) : std::nullopt;
}

template <size_t I>
void def_text() {
    const std::string name = kAssetTexts[I];
    catalogue::define(kAssetInfoType, "get_" + name, +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return text_result(info_of(h)->texts[I]); });
    });
    catalogue::define(kAssetInfoType, "set_" + name, +[](ClrHandle h, const StringRef* value) {
        clr::guard_void([&] { info_of(h)->texts[I] = text_argument(value); });
    });
}

template <size_t... I>
void def_texts(std::index_sequence<I...>) {
    (def_text<I>(), ...);
}

template <std::optional<int64_t> AssetInfoModel::*Field>
void def_time(const std::string& name) {
    catalogue::define(kAssetInfoType, "get_" + name, +[](ClrHandle h) {
        return clr::guard(vantrel::OptionalObject{0, nullptr},
                          [&] { return time_result(info_of(h).get()->*Field); });
    });
    catalogue::define(kAssetInfoType, "set_" + name, +[](ClrHandle h, const vantrel::OptionalDateTime* value) {
        clr::guard_void([&] {
            std::shared_ptr<AssetInfoModel> self = info_of(h);
            self.get()->*Field = time_argument(value);
        });
    });
}

template <std::optional<int32_t> AssetInfoModel::*Field>
void def_axis_field(const std::string& name) {
    catalogue::define(kAssetInfoType, "get_" + name, +[](ClrHandle h) {
        return clr::guard(OptionalInt32{0, 0}, [&] { return optional_result(info_of(h).get()->*Field); });
    });
    catalogue::define(kAssetInfoType, "set_" + name, +[](ClrHandle h, OptionalInt32 value) {
        clr::guard_void([&] {
            std::shared_ptr<AssetInfoModel> self = info_of(h);
            self.get()->*Field = optional_argument(value);
        });
    });
}

void register_asset_info_class() {
    const std::string type = kAssetInfoType;
    clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<AssetInfoModel>(made); });
    catalogue::define(type, "ctor_000_AssetInfo", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return clr::new_handle(new_asset_info()); });
    });
    catalogue::define(type, "ctor_001_AssetInfo", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<AssetInfoModel> made = new_asset_info();
            made->name = text_argument(name);
            return clr::new_handle(made);
        });
    });
    def_time<&AssetInfoModel::creation_time>("CreationTime");
    def_time<&AssetInfoModel::modification_time>("ModificationTime");
    catalogue::define(type, "get_Ambient", +[](ClrHandle h) {
        return clr::guard(catalogue::OptionalHandle{0, nullptr}, [&] {
            const std::optional<math::Vector4>& ambient = info_of(h)->ambient;
            return ambient ? catalogue::OptionalHandle{1, math::box_value(*ambient)}
                           : catalogue::OptionalHandle{0, nullptr};
        });
    });
    catalogue::define(type, "set_Ambient", +[](ClrHandle h, const vantrel::OptionalStructRef* value) {
        clr::guard_void([&] {
            std::shared_ptr<AssetInfoModel> self = info_of(h);
            if (!value || !value->has_value) {
                self->ambient.reset();
                return;
            }
            math::Vector4 color{};
            math::read_argument(value->target, color);
            self->ambient = color;
        });
    });
    def_texts(std::make_index_sequence<AssetInfoModel::kTextCount>());
    catalogue::define(type, "get_UnitScaleFactor", +[](ClrHandle h) {
        return clr::guard<double>(0, [&] { return info_of(h)->unit_scale_factor; });
    });
    catalogue::define(type, "set_UnitScaleFactor", +[](ClrHandle h, double value) {
        clr::guard_void([&] { info_of(h)->unit_scale_factor = value; });
    });
    def_axis_field<&AssetInfoModel::coordinate_system>("CoordinateSystem");
    def_axis_field<&AssetInfoModel::up_vector>("UpVector");
    def_axis_field<&AssetInfoModel::front_vector>("FrontVector");
    catalogue::define(type, "get_AxisSystem", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            std::shared_ptr<AssetInfoModel> self = info_of(h);
            if (!self->coordinate_system && !self->up_vector && !self->front_vector)
                return nullptr;
            return clr::new_handle(axis_system_of(*self));
        });
    });
    catalogue::define(type, "set_AxisSystem", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            std::shared_ptr<AssetInfoModel> self = info_of(h);
            if (!value) {
                self->coordinate_system.reset();
                self->up_vector.reset();
                self->front_vector.reset();
                return;
            }
            std::shared_ptr<AxisSystem> axes = axis_system(value);
            self->coordinate_system = axes->coordinate_system;
            self->up_vector = axes->up;
            self->front_vector = axes->front;
        });
    });
}

} // namespace

void register_asset_info() {
    register_axis_system();
    register_asset_info_class();
}

} // namespace scene
} // namespace bridge
