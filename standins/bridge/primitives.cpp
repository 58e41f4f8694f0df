// The primitive shapes of Zantor.Vantrel.Entities (solid_model.h): Primitive
// and the eight shapes. Their parameters are kept as set; until set (or
// given to a constructor) they are:
//
//   every shape       cast_shadows and receive_shadows True
//   Box               length, width, height 1; one segment along each
//   Cylinder          radius_top, radius_bottom, height 1; 16 radial and 1
//                     height segments; closed (open_ended False); theta_start
//                     0, theta_length 2 pi; zero offsets and shears;
//                     generate_fan_cylinder False
//   Dish              radius 1, height 0.5; 16 width and 8 height segments
//   Plane             length, width 1; one segment along each; up (0, 1, 0)
//   Pyramid           bottom_area (1, 1), top_area (0, 0) (an apex),
//                     bottom_offset zero, height 1
//   RectangularTorus  inner_radius 0.5, outer_radius 1, height 0.5, arc 2 pi,
//                     angle_start 0, 16 radial segments
//   Sphere            radius 1; 16 width and 8 height segments; phi_start 0,
//                     phi_length 2 pi, theta_start 0, theta_length pi
//   Torus             radius 1, tube 0.25; 12 radial and 24 tubular
//                     segments; arc 2 pi
//
// The constructors keep their arguments in the same-named properties (a
// name in the entity's name); those of Cylinder(radius, height) give both
// radii, those of Pyramid(xbottom, ybottom, ...) the areas' x and y. Every
// constructor journals its call as the generic ones do.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "curve_model.h"
#include "runtime.h"
#include "solid_model.h"

namespace bridge {
namespace solids {

// ---------------------------------------------------------------------------
// Bag values (shared with solids.cpp)
// ---------------------------------------------------------------------------

BagValue real_value(double value) {
    BagValue stored;
    stored.kind = BagValue::Real;
    stored.real = value;
    return stored;
}

BagValue integer_value(int64_t value) {
    BagValue stored;
    stored.kind = BagValue::Int;
    stored.integer = value;
    return stored;
}

BagValue object_value(std::shared_ptr<clr::Object> value) {
    BagValue stored;
    if (value) {
        stored.kind = BagValue::Object;
        stored.object = std::move(value);
    }
    return stored;
}

namespace {

const BagValue* found(const PropertyBag& bag, const char* property) {
    auto at = bag.bag_values.find(property);
    return at == bag.bag_values.end() ? nullptr : &at->second;
}

} // namespace

double SolidModel::real(const char* property) const {
    const BagValue* value = found(*this, property);
    return value && (value->kind == BagValue::Real || value->kind == BagValue::Int) ? value->as_real() : 0;
}

int64_t SolidModel::integer(const char* property) const {
    const BagValue* value = found(*this, property);
    return value && (value->kind == BagValue::Real || value->kind == BagValue::Int || value->kind == BagValue::Bool)
               ? value->as_integer()
               : 0;
}

math::Vector2 SolidModel::vector2(const char* property) const {
    math::Vector2 vector{{0, 0}};
    std::shared_ptr<clr::Object> boxed = object(property);
    if (boxed)
        math::unbox(*boxed, vector);
    return vector;
}

math::Vector3 SolidModel::vector3(const char* property) const {
    math::Vector3 vector = math::vec3(0, 0, 0);
    std::shared_ptr<clr::Object> boxed = object(property);
    if (boxed)
        math::unbox(*boxed, vector);
    return vector;
}

std::shared_ptr<clr::Object> SolidModel::object(const char* property) const {
    const BagValue* value = found(*this, property);
    return value && value->kind == BagValue::Object ? value->object : nullptr;
}

namespace {

using curves::double_text;
using curves::int_text;
using curves::byte_text;
using curves::string_text;
using vantrel::ClrHandle;
using vantrel::StringRef;

constexpr double kPi = 3.14159265358979323846;

constexpr const char* kPrimitiveType = "Zantor.Vantrel.Entities.Primitive";
constexpr const char* kBoxType = "Zantor.Vantrel.Entities.Box";
constexpr const char* kCylinderType = "Zantor.Vantrel.Entities.Cylinder";
constexpr const char* kDishType = "Zantor.Vantrel.Entities.Dish";
constexpr const char* kPlaneType = "Zantor.Vantrel.Entities.Plane";
constexpr const char* kPyramidType = "Zantor.Vantrel.Entities.Pyramid";
constexpr const char* kRectangularTorusType = "Zantor.Vantrel.Entities.RectangularTorus";
constexpr const char* kSphereType = "Zantor.Vantrel.Entities.Sphere";
constexpr const char* kTorusType = "Zantor.Vantrel.Entities.Torus";

BagValue vector2_value(double x, double y) { return object_value(math::boxed_object(math::Vector2{{x, y}})); }
BagValue vector3_value(double x, double y, double z) { return object_value(math::boxed_object(math::vec3(x, y, z))); }

// The parameters of a new shape of the type, before its constructor's.
void fill_defaults(SolidModel& shape, const std::string& type) {
    auto& bag = shape.bag_values;
    bag["CastShadows"] = integer_value(1);
    bag["ReceiveShadows"] = integer_value(1);
    if (type == kBoxType) {
        for (const char* size : {"Length", "Width", "Height"})
            bag[size] = real_value(1);
        for (const char* segments : {"LengthSegments", "WidthSegments", "HeightSegments"})
            bag[segments] = integer_value(1);
    } else if (type == kCylinderType) {
        bag["RadiusTop"] = real_value(1);
        bag["RadiusBottom"] = real_value(1);
        bag["Height"] = real_value(1);
        bag["RadialSegments"] = integer_value(16);
        bag["HeightSegments"] = integer_value(1);
        bag["OpenEnded"] = integer_value(0);
        bag["ThetaStart"] = real_value(0);
        bag["ThetaLength"] = real_value(2 * kPi);
        bag["OffsetBottom"] = vector3_value(0, 0, 0);
        bag["OffsetTop"] = vector3_value(0, 0, 0);
        bag["GenerateFanCylinder"] = integer_value(0);
        bag["ShearBottom"] = vector2_value(0, 0);
        bag["ShearTop"] = vector2_value(0, 0);
    } else if (type == kDishType) {
        bag["Radius"] = real_value(1);
        bag["Height"] = real_value(0.5);
        bag["WidthSegments"] = integer_value(16);
        bag["HeightSegments"] = integer_value(8);
    } else if (type == kPlaneType) {
        bag["Length"] = real_value(1);
        bag["Width"] = real_value(1);
        bag["LengthSegments"] = integer_value(1);
        bag["WidthSegments"] = integer_value(1);
        bag["Up"] = vector3_value(0, 1, 0);
    } else if (type == kPyramidType) {
        bag["BottomArea"] = vector2_value(1, 1);
        bag["TopArea"] = vector2_value(0, 0);
        bag["BottomOffset"] = vector3_value(0, 0, 0);
        bag["Height"] = real_value(1);
    } else if (type == kRectangularTorusType) {
        bag["InnerRadius"] = real_value(0.5);
        bag["OuterRadius"] = real_value(1);
        bag["Height"] = real_value(0.5);
        bag["Arc"] = real_value(2 * kPi);
        bag["AngleStart"] = real_value(0);
        bag["RadialSegments"] = integer_value(16);
    } else if (type == kSphereType) {
        bag["Radius"] = real_value(1);
        bag["WidthSegments"] = integer_value(16);
        bag["HeightSegments"] = integer_value(8);
        bag["PhiStart"] = real_value(0);
        bag["PhiLength"] = real_value(2 * kPi);
        bag["ThetaStart"] = real_value(0);
        bag["ThetaLength"] = real_value(kPi);
    } else if (type == kTorusType) {
        bag["Radius"] = real_value(1);
        bag["Tube"] = real_value(0.25);
        bag["RadialSegments"] = integer_value(12);
        bag["TubularSegments"] = integer_value(24);
        bag["Arc"] = real_value(2 * kPi);
    }
}

// One constructor argument: the property it sets (none for an argument that
// only the journal shows), its value and its journal text (none for a value
// derived from another argument).
struct Argument {
    const char* property;
    BagValue value;
    std::string text;
};

Argument real_argument(const char* property, double value) { return {property, real_value(value), double_text(value)}; }
Argument int_argument(const char* property, int32_t value) { return {property, integer_value(value), int_text(value)}; }
Argument bool_argument(const char* property, uint8_t value) {
    return {property, integer_value(value != 0), byte_text(value)};
}
// A value set from arguments shown on their own.
Argument derived(const char* property, BagValue value) { return {property, std::move(value), std::string()}; }
// An argument shown in the journal that sets no property by itself.
Argument shown(std::string text) { return {nullptr, BagValue{}, std::move(text)}; }

// A new shape of the type with its defaults, then the arguments; `name` is
// the naming constructors' first argument (absent for the others).
ClrHandle construct(const char* type, const char* delegate, const StringRef* const* name,
                    std::vector<Argument> arguments) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        std::vector<std::string> texts;
        if (name)
            texts.push_back(string_text(*name));
        for (const Argument& argument : arguments)
            if (!argument.text.empty())
                texts.push_back(argument.text);
        curves::journal(type, delegate, texts);
        std::shared_ptr<SolidModel> shape = curves::made<SolidModel>(type);
        if (name)
            shape->name = scene::text_argument(*name);
        for (Argument& argument : arguments)
            if (argument.property)
                shape->bag_values[argument.property] = std::move(argument.value);
        return clr::new_handle(shape);
    });
}

void register_constructors() {
    // Box
    catalogue::define(kBoxType, "ctor_001_Box", +[](double length, double width, double height) {
        return construct(kBoxType, "ctor_001_Box", nullptr,
                         {real_argument("Length", length), real_argument("Width", width),
                          real_argument("Height", height)});
    });
    catalogue::define(kBoxType, "ctor_002_Box",
                      +[](const StringRef* name, double length, double width, double height, int32_t length_segments,
                          int32_t width_segments, int32_t height_segments) {
        return construct(kBoxType, "ctor_002_Box", &name,
                         {real_argument("Length", length), real_argument("Width", width),
                          real_argument("Height", height), int_argument("LengthSegments", length_segments),
                          int_argument("WidthSegments", width_segments),
                          int_argument("HeightSegments", height_segments)});
    });

    // Cylinder
    catalogue::define(kCylinderType, "ctor_001_Cylinder", +[](double radius, double height) {
        return construct(kCylinderType, "ctor_001_Cylinder", nullptr,
                         {real_argument("RadiusTop", radius), derived("RadiusBottom", real_value(radius)),
                          real_argument("Height", height)});
    });
    catalogue::define(kCylinderType, "ctor_002_Cylinder", +[](double radius_top, double radius_bottom, double height) {
        return construct(kCylinderType, "ctor_002_Cylinder", nullptr,
                         {real_argument("RadiusTop", radius_top), real_argument("RadiusBottom", radius_bottom),
                          real_argument("Height", height)});
    });
    catalogue::define(kCylinderType, "ctor_003_Cylinder",
                      +[](double radius_top, double radius_bottom, double height, int32_t radial_segments,
                          int32_t height_segments, uint8_t open_ended) {
        return construct(kCylinderType, "ctor_003_Cylinder", nullptr,
                         {real_argument("RadiusTop", radius_top), real_argument("RadiusBottom", radius_bottom),
                          real_argument("Height", height), int_argument("RadialSegments", radial_segments),
                          int_argument("HeightSegments", height_segments), bool_argument("OpenEnded", open_ended)});
    });
    catalogue::define(kCylinderType, "ctor_004_Cylinder",
                      +[](const StringRef* name, double radius_top, double radius_bottom, double height,
                          int32_t radial_segments, int32_t height_segments, uint8_t open_ended, double theta_start,
                          double theta_length) {
        return construct(kCylinderType, "ctor_004_Cylinder", &name,
                         {real_argument("RadiusTop", radius_top), real_argument("RadiusBottom", radius_bottom),
                          real_argument("Height", height), int_argument("RadialSegments", radial_segments),
                          int_argument("HeightSegments", height_segments), bool_argument("OpenEnded", open_ended),
                          real_argument("ThetaStart", theta_start), real_argument("ThetaLength", theta_length)});
    });

    // Dish
    catalogue::define(kDishType, "ctor_001_Dish", +[](double radius, double height) {
        return construct(kDishType, "ctor_001_Dish", nullptr,
                         {real_argument("Radius", radius), real_argument("Height", height)});
    });
    catalogue::define(kDishType, "ctor_002_Dish",
                      +[](const StringRef* name, double radius, double height, int32_t width_segments,
                          int32_t height_segments) {
        return construct(kDishType, "ctor_002_Dish", &name,
                         {real_argument("Radius", radius), real_argument("Height", height),
                          int_argument("WidthSegments", width_segments),
                          int_argument("HeightSegments", height_segments)});
    });

    // Plane
    catalogue::define(kPlaneType, "ctor_001_Plane", +[](double length, double width) {
        return construct(kPlaneType, "ctor_001_Plane", nullptr,
                         {real_argument("Length", length), real_argument("Width", width)});
    });
    catalogue::define(kPlaneType, "ctor_002_Plane",
                      +[](const StringRef* name, double length, double width, int32_t length_segments,
                          int32_t width_segments) {
        return construct(kPlaneType, "ctor_002_Plane", &name,
                         {real_argument("Length", length), real_argument("Width", width),
                          int_argument("LengthSegments", length_segments),
                          int_argument("WidthSegments", width_segments)});
    });

    // Pyramid: the areas are (x, y) pairs of the arguments.
    catalogue::define(kPyramidType, "ctor_001_Pyramid", +[](double xbottom, double ybottom, double height) {
        return construct(kPyramidType, "ctor_001_Pyramid", nullptr,
                         {shown(double_text(xbottom)), shown(double_text(ybottom)),
                          derived("BottomArea", vector2_value(xbottom, ybottom)), real_argument("Height", height)});
    });
    catalogue::define(kPyramidType, "ctor_002_Pyramid",
                      +[](double xbottom, double ybottom, double xtop, double ytop, double height) {
        return construct(kPyramidType, "ctor_002_Pyramid", nullptr,
                         {shown(double_text(xbottom)), shown(double_text(ybottom)), shown(double_text(xtop)),
                          shown(double_text(ytop)), derived("BottomArea", vector2_value(xbottom, ybottom)),
                          derived("TopArea", vector2_value(xtop, ytop)), real_argument("Height", height)});
    });
    catalogue::define(kPyramidType, "ctor_003_Pyramid",
                      +[](const StringRef* name, double xbottom, double ybottom, double xtop, double ytop,
                          double height) {
        return construct(kPyramidType, "ctor_003_Pyramid", &name,
                         {shown(double_text(xbottom)), shown(double_text(ybottom)), shown(double_text(xtop)),
                          shown(double_text(ytop)), derived("BottomArea", vector2_value(xbottom, ybottom)),
                          derived("TopArea", vector2_value(xtop, ytop)), real_argument("Height", height)});
    });

    // RectangularTorus
    catalogue::define(kRectangularTorusType, "ctor_001_RectangularTorus", +[](const StringRef* name) {
        return construct(kRectangularTorusType, "ctor_001_RectangularTorus", &name, {});
    });

    // Sphere
    catalogue::define(kSphereType, "ctor_001_Sphere", +[](double radius) {
        return construct(kSphereType, "ctor_001_Sphere", nullptr, {real_argument("Radius", radius)});
    });
    catalogue::define(kSphereType, "ctor_002_Sphere", +[](double radius, int32_t width_segments,
                                                          int32_t height_segments) {
        return construct(kSphereType, "ctor_002_Sphere", nullptr,
                         {real_argument("Radius", radius), int_argument("WidthSegments", width_segments),
                          int_argument("HeightSegments", height_segments)});
    });
    catalogue::define(kSphereType, "ctor_003_Sphere",
                      +[](const StringRef* name, double radius, int32_t width_segments, int32_t height_segments,
                          double phi_start, double phi_length, double theta_start, double theta_length) {
        return construct(kSphereType, "ctor_003_Sphere", &name,
                         {real_argument("Radius", radius), int_argument("WidthSegments", width_segments),
                          int_argument("HeightSegments", height_segments), real_argument("PhiStart", phi_start),
                          real_argument("PhiLength", phi_length), real_argument("ThetaStart", theta_start),
                          real_argument("ThetaLength", theta_length)});
    });

    // Torus
    catalogue::define(kTorusType, "ctor_001_Torus", +[](double radius, double tube) {
        return construct(kTorusType, "ctor_001_Torus", nullptr,
                         {real_argument("Radius", radius), real_argument("Tube", tube)});
    });
    catalogue::define(kTorusType, "ctor_002_Torus", +[](double radius, double tube, double arc) {
        return construct(kTorusType, "ctor_002_Torus", nullptr,
                         {real_argument("Radius", radius), real_argument("Tube", tube), real_argument("Arc", arc)});
    });
    catalogue::define(kTorusType, "ctor_003_Torus",
                      +[](const StringRef* name, double radius, double tube, int32_t radial_segments,
                          int32_t tubular_segments, double arc) {
        return construct(kTorusType, "ctor_003_Torus", &name,
                         {real_argument("Radius", radius), real_argument("Tube", tube),
                          int_argument("RadialSegments", radial_segments),
                          int_argument("TubularSegments", tubular_segments), real_argument("Arc", arc)});
    });
}

} // namespace

void register_primitives() {
    for (const char* type : {kPrimitiveType, kBoxType, kCylinderType, kDishType, kPlaneType, kPyramidType,
                             kRectangularTorusType, kSphereType, kTorusType})
        clr::set_factory(type, [](const clr::TypeInfo* made) {
            auto shape = std::make_shared<SolidModel>(made);
            fill_defaults(*shape, made->name);
            return shape;
        });
    register_constructors();
}

} // namespace solids
} // namespace bridge
