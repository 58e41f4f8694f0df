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
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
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

// Also holds the flags: a Boolean is kept as the Int 0 or 1, which SolidModel::integer reads back.
// The int32 segment counts widen to int64 without loss.
BagValue integer_value(int64_t value) {
    BagValue stored;
    stored.kind = BagValue::Int;
    stored.integer = value;
    return stored;
}

// A null pointer leaves the value as BagValue's own constructor makes it, so no value of kind
// Object with a null pointer is made here.
BagValue object_value(std::shared_ptr<clr::Object> value) {
    BagValue stored;
    if (value) {
        stored.kind = BagValue::Object;
        stored.object = std::move(value);
    }
    return stored;
}

namespace {

// The pointer leads into the bag itself, not to a copy, so it is good only while the entry stays
// there. Null tells a property that was not set from one set to zero.
const BagValue* found(const PropertyBag& bag, const char* property) {
    auto at = bag.bag_values.find(property);
    return at == bag.bag_values.end() ? nullptr : &at->second;
}

} // namespace

// Takes an Int as well as a Real. A missing property, or one of another kind, reads as 0 and not
// as the shape's default; the defaults are in the bag because fill_defaults put them there.
double SolidModel::real(const char* property) const {
    const BagValue* value = found(*this, property);
    return value && (value->kind == BagValue::Real || value->kind == BagValue::Int) ? value->as_real() : 0;
}

// Unlike real(), takes a Bool too, so a flag such as OpenEnded reads the same whether it was
// stored as Bool or as Int. A missing property reads as 0, that is, False.
int64_t SolidModel::integer(const char* property) const {
    const BagValue* value = found(*this, property);
    return value && (value->kind == BagValue::Real || value->kind == BagValue::Int || value->kind == BagValue::Bool)
               ? value->as_integer()
               : 0;
}

// Vectors lie in the bag as boxed objects. The result starts at (0, 0), which is what a missing
// property, or one that holds no object, gives.
math::Vector2 SolidModel::vector2(const char* property) const {
    math::Vector2 vector{{0, 0}};
    std::shared_ptr<clr::Object> boxed = object(property);
    if (boxed)
        math::unbox(*boxed, vector);
    return vector;
}

// Same path as vector2: the box is fetched through object() and unboxed over a zero vector.
// plane_surface relies on that zero to notice an Up that was not set.
math::Vector3 SolidModel::vector3(const char* property) const {
    math::Vector3 vector = math::vec3(0, 0, 0);
    std::shared_ptr<clr::Object> boxed = object(property);
    if (boxed)
        math::unbox(*boxed, vector);
    return vector;
}

// The caller shares ownership of the object with the bag, so it outlives a later change of the
// property. A value of another kind gives null, as a missing one does.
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
using math::kPi;

// These names serve as the keys for the catalogue and the factories, and fill_defaults and
// shape_surface compare them with a type's name as whole strings. A spelling that differs in one
// place would cut the shape off from its defaults or its surface.
constexpr const char* kPrimitiveType = "Zantor.Vantrel.Entities.Primitive";
constexpr const char* kBoxType = "Zantor.Vantrel.Entities.Box";
constexpr const char* kCylinderType = "Zantor.Vantrel.Entities.Cylinder";
constexpr const char* kDishType = "Zantor.Vantrel.Entities.Dish";
constexpr const char* kPlaneType = "Zantor.Vantrel.Entities.Plane";
constexpr const char* kPyramidType = "Zantor.Vantrel.Entities.Pyramid";
constexpr const char* kRectangularTorusType = "Zantor.Vantrel.Entities.RectangularTorus";
constexpr const char* kSphereType = "Zantor.Vantrel.Entities.Sphere";
constexpr const char* kTorusType = "Zantor.Vantrel.Entities.Torus";

// Boxed because SolidModel::vector2 and vector3 look for an object and unbox it; a vector stored
// in any other way would read as zero.
BagValue vector2_value(double x, double y) { return object_value(math::boxed_object(math::Vector2{{x, y}})); }
BagValue vector3_value(double x, double y, double z) { return object_value(math::boxed_object(math::vec3(x, y, z))); }

// The parameters of a new shape of the type, before its constructor's.
void fill_defaults(SolidModel& shape, const std::string& type) {
    // The keys must be spelled as the surface functions and the constructors spell them: a key
    // that differs is not reported, and the reader gets 0 for the parameter.
    auto& bag = shape.bag_values;
    bag["CastShadows"] = integer_value(1);
    bag["ReceiveShadows"] = integer_value(1);
    // A type that matches none of the branches, such as Primitive itself, keeps just the two
    // shadow flags.
    if (type == kBoxType) {
        // Sizes go in as Real and segment counts as Int, the kinds the constructors store as well.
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
        // A whole turn, which cylinder_surface recognises by this length; a shorter one makes it
        // add the two cut faces.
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
        // With a zero area the four top corners fall on one point. Polyhedron::weld then merges
        // them into the apex and drops the top face.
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
        // Half a turn, from the pole at +Y to the pole at -Y; together with the full PhiLength
        // this closes the sphere.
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
    // Null is the sign that nothing is stored. The pointer is not owned; the constructors below
    // pass string literals, which last for the whole run.
    const char* property;
    BagValue value;
    std::string text;
};

// Value and text come from the same number, so the bag and the journal can't disagree about an
// argument.
Argument real_argument(const char* property, double value) { return {property, real_value(value), double_text(value)}; }
Argument int_argument(const char* property, int32_t value) { return {property, integer_value(value), int_text(value)}; }
// Any non-zero byte is stored as 1, while the journal text is made from the byte as it was passed:
// 2 is stored as 1, but byte_text gets 2.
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
    // `name` has two levels of pointer to keep two cases apart: a null outer pointer means that
    // the constructor has no name argument, whereas a null inner pointer is a null string passed
    // as the name, which is still journaled and converted.
    return clr::guard<ClrHandle>(nullptr, [&] {
        std::vector<std::string> texts;
        if (name)
            texts.push_back(string_text(*name));
        // The texts follow the order of the list, so a constructor must list its shown arguments
        // in the order of its signature. An empty text marks a derived value, which is left out.
        for (const Argument& argument : arguments)
            if (!argument.text.empty())
                texts.push_back(argument.text);
        // The call is journaled before the object is made, so it is on record even if making the
        // object throws.
        curves::journal(type, delegate, texts);
        std::shared_ptr<SolidModel> shape = curves::made<SolidModel>(type);
        if (name)
            shape->name = scene::text_argument(*name);
        // Runs after the object exists, so that the arguments overwrite the defaults. Parameters
        // without an argument keep them: Sphere(3) has Radius 3 and still 16 by 8 segments.
        for (Argument& argument : arguments)
            if (argument.property)
                shape->bag_values[argument.property] = std::move(argument.value);
        return clr::new_handle(shape);
    });
}

// Each entry is a lambda without captures, turned into a plain function pointer by the unary plus.
// It can't carry the type and delegate name along, so they are written again in the construct
// call; both copies must agree, or the journal would name another constructor than the one called.
void register_constructors() {
    // Box
    catalogue::define(kBoxType, "ctor_001_Box", +[](double length, double width, double height) {
        // No name is given, hence the null pointer; the three segment counts stay at 1.
        return construct(kBoxType, "ctor_001_Box", nullptr,
                         {real_argument("Length", length), real_argument("Width", width),
                          real_argument("Height", height)});
    });
    catalogue::define(kBoxType, "ctor_002_Box",
                      +[](const StringRef* name, double length, double width, double height, int32_t length_segments,
                          int32_t width_segments, int32_t height_segments) {
        // The address of the parameter is passed, so construct sees that there is a name even if
        // the string itself is null.
        return construct(kBoxType, "ctor_002_Box", &name,
                         {real_argument("Length", length), real_argument("Width", width),
                          real_argument("Height", height), int_argument("LengthSegments", length_segments),
                          int_argument("WidthSegments", width_segments),
                          int_argument("HeightSegments", height_segments)});
    });

    // Cylinder
    catalogue::define(kCylinderType, "ctor_001_Cylinder", +[](double radius, double height) {
        // One argument fills two properties. Cylinder(2, 5) stores RadiusTop 2, RadiusBottom 2 and
        // Height 5, but journals two texts, because the bottom radius is derived.
        return construct(kCylinderType, "ctor_001_Cylinder", nullptr,
                         {real_argument("RadiusTop", radius), derived("RadiusBottom", real_value(radius)),
                          real_argument("Height", height)});
    });
    catalogue::define(kCylinderType, "ctor_002_Cylinder", +[](double radius_top, double radius_bottom, double height) {
        // Different radii make a cone frustum, and a zero radius a cone, whose pointed end gets no
        // cap in cylinder_surface.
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
        // A ThetaLength below a full turn makes a wedge; whether its ends and cuts are closed
        // depends on open_ended.
        return construct(kCylinderType, "ctor_004_Cylinder", &name,
                         {real_argument("RadiusTop", radius_top), real_argument("RadiusBottom", radius_bottom),
                          real_argument("Height", height), int_argument("RadialSegments", radial_segments),
                          int_argument("HeightSegments", height_segments), bool_argument("OpenEnded", open_ended),
                          real_argument("ThetaStart", theta_start), real_argument("ThetaLength", theta_length)});
    });

    // Dish
    catalogue::define(kDishType, "ctor_001_Dish", +[](double radius, double height) {
        // The values are stored unchecked; dish_surface refuses a radius or height that is not
        // positive when the mesh is made.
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
        // Pyramid(4, 6, 3) journals three texts and stores BottomArea (4, 6) and Height 3. TopArea
        // keeps its default (0, 0), so the shape ends in an apex.
        return construct(kPyramidType, "ctor_001_Pyramid", nullptr,
                         {shown(double_text(xbottom)), shown(double_text(ybottom)),
                          derived("BottomArea", vector2_value(xbottom, ybottom)), real_argument("Height", height)});
    });
    catalogue::define(kPyramidType, "ctor_002_Pyramid",
                      +[](double xbottom, double ybottom, double xtop, double ytop, double height) {
        // The four numbers are listed as shown texts ahead of the two areas made from them. The
        // areas add no text, so the journal reads xbottom, ybottom, xtop, ytop, height, as in the
        // signature.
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
        // The list is empty, so the measures remain at their defaults and can be changed through
        // the properties afterwards.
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
        // The angles are stored as given; sphere_surface adds the lengths to the starts, so they
        // are spans and not end angles.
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
        // The arc comes third here but last in the constructor with a name, after both segment
        // counts. The order of the list follows each signature for the journal's sake.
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

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

using math::Vector3;
using math::vec3;

Vector3 operator+(const Vector3& a, const Vector3& b) { return vec3(a.c[0] + b.c[0], a.c[1] + b.c[1], a.c[2] + b.c[2]); }
Vector3 operator-(const Vector3& a, const Vector3& b) { return vec3(a.c[0] - b.c[0], a.c[1] - b.c[1], a.c[2] - b.c[2]); }
// The scalar stands on the left only, so scaled vectors below are written as k * vector.
Vector3 operator*(double k, const Vector3& a) { return vec3(k * a.c[0], k * a.c[1], k * a.c[2]); }

// The polygon's normal by Newell's method (not normalized).
Vector3 newell_normal(const Polyhedron& surface, const std::vector<int32_t>& polygon) {
    // Sums a term for each edge, so it also copes with polygons that are not quite flat or have
    // repeated corners. The length is twice the area: the unit square (0,0,0), (1,0,0), (1,1,0),
    // (0,1,0) gives (0, 0, 2), pointing to where it is seen anticlockwise. A polygon without area
    // gives zero.
    Vector3 normal = vec3(0, 0, 0);
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Vector3& a = surface.points[polygon[i]];
        // The modulo joins the last corner to the first, so the closing edge is counted too.
        const Vector3& b = surface.points[polygon[(i + 1) % polygon.size()]];
        normal.c[0] += (a.c[1] - b.c[1]) * (a.c[2] + b.c[2]);
        normal.c[1] += (a.c[2] - b.c[2]) * (a.c[0] + b.c[0]);
        normal.c[2] += (a.c[0] - b.c[0]) * (a.c[1] + b.c[1]);
    }
    return normal;
}

// The mean of the corners, not of the area; a corner listed twice counts twice. The polygon must
// have at least one index, since the sum is divided by their number.
Vector3 centroid(const Polyhedron& surface, const std::vector<int32_t>& polygon) {
    Vector3 sum = vec3(0, 0, 0);
    for (int32_t index : polygon)
        sum = sum + surface.points[index];
    return (1.0 / static_cast<double>(polygon.size())) * sum;
}

// Adds the polygon wound so that its normal points along `outward`, a
// function of the polygon's centroid.
template <class Outward>
void add_facing(Polyhedron& surface, std::vector<int32_t> polygon, Outward outward) {
    // Only the sign of the product matters, so `outward` need not return a unit vector. A product
    // of zero, as for a polygon without area, leaves the order as given. The polygon is taken by
    // value, so reversing it does not touch the caller's list.
    if (math::dot(newell_normal(surface, polygon), outward(centroid(surface, polygon))) < 0)
        std::reverse(polygon.begin(), polygon.end());
    surface.polygons.push_back(std::move(polygon));
}

// The quads of a grid of point indices (rows of equal length), each facing
// along `outward`.
template <class Outward>
void add_grid(Polyhedron& surface, const std::vector<std::vector<int32_t>>& grid, Outward outward) {
    // A grid of m rows by n columns gives (m - 1) * (n - 1) quads. The bound is written as i + 1 <
    // size because size - 1 would wrap round for an empty grid.
    for (size_t i = 0; i + 1 < grid.size(); ++i)
        for (size_t j = 0; j + 1 < grid[i].size(); ++j)
            add_facing(surface, {grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]}, outward);
}

// A constant direction.
struct Facing {
    // Used for flat faces, where the side to face does not depend on the place; the centroid
    // passed in is ignored.
    Vector3 direction;
    Vector3 operator()(const Vector3&) const { return direction; }
};

// Away from a point.
struct AwayFrom {
    // A point inside the solid. The direction grows with the distance and is zero at the centre
    // itself, in which case add_facing keeps the given winding.
    Vector3 center;
    Vector3 operator()(const Vector3& at) const { return at - center; }
};

int64_t segments(const SolidModel& shape, const char* property, int64_t least) {
    // A count above the limit is refused before points are made, as a grid grows with the product
    // of two counts. A count below `least` is raised without notice: a sphere with WidthSegments 1
    // is built with 3, while the property keeps its 1.
    const int64_t count = shape.integer(property);
    if (count > kMaxSegments)
        scene::throw_invalid_operation(shape.type()->name + "." + property + " is " + std::to_string(count) +
                                       "; a shape takes at most " + std::to_string(kMaxSegments) + " segments.");
    return std::max(count, least);
}

// A grid of new points P(i / across, j / along) for i in [0, across], j in
// [0, along]; rows run along i.
template <class Point>
std::vector<std::vector<int32_t>> point_grid(Polyhedron& surface, int64_t across, int64_t along, Point point) {
    // Makes (across + 1) * (along + 1) points. Both counts must be at least 1, because they are
    // divided by; segments() sees to that through its `least`.
    std::vector<std::vector<int32_t>> grid;
    for (int64_t i = 0; i <= across; ++i) {
        std::vector<int32_t> row;
        // The index is cast to double before the division, which would otherwise be a whole-number
        // one and give 0 up to the last point. On a full turn the last point repeats the first;
        // weld merges them later.
        for (int64_t j = 0; j <= along; ++j)
            row.push_back(surface.add(point(static_cast<double>(i) / across, static_cast<double>(j) / along)));
        grid.push_back(std::move(row));
    }
    return grid;
}

// Box: length along X, height along Y, width along Z, centred on the origin.
Polyhedron box_surface(const SolidModel& box) {
    Polyhedron surface;
    // Half sizes in axis order X, Y, Z, which is length, height, width: Length 4, Width 2 and
    // Height 6 give (2, 3, 1). The counts below must stay in the same order, since both are
    // indexed by axis.
    const Vector3 half = 0.5 * vec3(box.real("Length"), box.real("Height"), box.real("Width"));
    const int64_t counts[3] = {segments(box, "LengthSegments", 1), segments(box, "HeightSegments", 1),
                               segments(box, "WidthSegments", 1)};
    for (int axis = 0; axis < 3; ++axis) {
        // The two axes that span the face: axis 1 (Y) gives u = 2 and v = 0.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        // Each of the six faces makes its own points. Two faces that meet at an edge divide it by
        // the same count, so their points coincide there and weld joins them.
        for (double side : {-1.0, 1.0}) {
            auto grid = point_grid(surface, counts[u], counts[v], [&](double s, double t) {
                Vector3 point{};
                point.c[axis] = side * half.c[axis];
                // Maps the fraction 0 to 1 onto -half to +half: with a half size of 2, s = 0.25
                // gives -1.
                point.c[u] = (2 * s - 1) * half.c[u];
                point.c[v] = (2 * t - 1) * half.c[v];
                return point;
            });
            Vector3 normal = vec3(0, 0, 0);
            // The side's sign on the face's own axis is enough for a normal that points out of the
            // box.
            normal.c[axis] = side;
            add_grid(surface, grid, Facing{normal});
        }
    }
    return surface;
}

// Sphere of `radius` about the origin: phi around Y from -X towards +Z,
// theta down from +Y.
Polyhedron sphere_surface(const SolidModel& sphere) {
    Polyhedron surface;
    const double radius = sphere.real("Radius");
    const double phi_start = sphere.real("PhiStart"), phi_length = sphere.real("PhiLength");
    const double theta_start = sphere.real("ThetaStart"), theta_length = sphere.real("ThetaLength");
    // Rows go down in theta and columns round in phi, so the function's first fraction is the one
    // for theta. At least 2 rows of quads and 3 columns are made; fewer would enclose no volume.
    auto grid = point_grid(surface, segments(sphere, "HeightSegments", 2), segments(sphere, "WidthSegments", 3),
                           [&](double v, double u) {
        // With radius r, phi 0 and theta pi/2 give (-r, 0, 0), and phi pi/2 gives (0, 0, r). At
        // theta 0 sin(theta) is 0, so the whole row falls on the pole and weld turns its quads
        // into triangles.
        const double phi = phi_start + u * phi_length, theta = theta_start + v * theta_length;
        return vec3(-radius * std::cos(phi) * std::sin(theta), radius * std::cos(theta),
                    radius * std::sin(phi) * std::sin(theta));
    });
    add_grid(surface, grid, AwayFrom{vec3(0, 0, 0)});
    return surface;
}

// A cap over a ring facing `direction`: one polygon (through `center` too when
// the ring is no full turn), or a fan of triangles around `center`.
void add_cap(Polyhedron& surface, const std::vector<int32_t>& rim, int32_t center, bool full_turn, bool fan,
             const Vector3& direction) {
    // The rim holds one index more than there are segments, since the last edge is listed even
    // when it repeats the first. Walking its pairs thus closes a full turn without a modulo: 17
    // indices give 16 triangles.
    if (fan) {
        for (size_t k = 0; k + 1 < rim.size(); ++k)
            add_facing(surface, {center, rim[k], rim[k + 1]}, Facing{direction});
        return;
    }
    // On a full turn the last index stands for the same place as the first and is left out: 17
    // indices make a polygon of 16 corners. On a part of a turn it is the far end of the arc and
    // stays.
    std::vector<int32_t> polygon(rim.begin(), rim.end() - (full_turn ? 1 : 0));
    // The centre joins both ends of the arc, so the cap becomes a sector rather than a segment cut
    // off by the chord.
    if (!full_turn)
        polygon.push_back(center);
    add_facing(surface, polygon, Facing{direction});
}

// Cylinder (a cone frustum) along Y, centred on the origin, over
// theta_length from theta_start; the centres of its ends moved by offset_top
// and offset_bottom; each end tilted by its shear (x about Z, y about X, as
// angles in radians). Unless open-ended, its ends are closed (one polygon
// each, or fans of triangles about their centres for generate_fan_cylinder),
// and so are the cuts of a part of a turn.
Polyhedron cylinder_surface(const SolidModel& cylinder) {
    Polyhedron surface;
    const double height = cylinder.real("Height");
    const double top = cylinder.real("RadiusTop"), bottom = cylinder.real("RadiusBottom");
    const double theta_start = cylinder.real("ThetaStart"), theta_length = cylinder.real("ThetaLength");
    // At least 3 segments around, the fewest that enclose an area, and 1 along.
    const int64_t around = segments(cylinder, "RadialSegments", 3), along = segments(cylinder, "HeightSegments", 1);
    const Vector3 offset_top = cylinder.vector3("OffsetTop"), offset_bottom = cylinder.vector3("OffsetBottom");
    const math::Vector2 shear_top = cylinder.vector2("ShearTop"), shear_bottom = cylinder.vector2("ShearBottom");
    // The small tolerance lets a length that lost its last digits on the way still count as a
    // whole turn. Lengths beyond 2 pi count as one too, and the sign is ignored.
    const bool full_turn = std::fabs(theta_length) >= 2 * kPi - 1e-12;

    // Level v runs from the top (0) to the bottom (1).
    auto level_point = [&](double v, const Vector3& at_axis) {
        // Height 4 and v 0.25 put the centre at 2 - 1 = 1. Both offsets are blended by v, so the
        // axis is a straight line between the moved end centres.
        const Vector3 center = vec3(0, height / 2 - v * height, 0) + (1 - v) * offset_top + v * offset_bottom;
        // The slope in y per unit of x. The tangents are blended, not the angles: a top shear of
        // pi/4 in x and none at the bottom raise a point at x = 2 by 2 at the top and by 1
        // half-way down. Points on the axis are not raised.
        const double tilt_x = (1 - v) * std::tan(shear_top.c[0]) + v * std::tan(shear_bottom.c[0]);
        const double tilt_z = (1 - v) * std::tan(shear_top.c[1]) + v * std::tan(shear_bottom.c[1]);
        return center + at_axis + vec3(0, tilt_x * at_axis.c[0] + tilt_z * at_axis.c[2], 0);
    };
    std::vector<std::vector<int32_t>> grid;
    for (int64_t level = 0; level <= along; ++level) {
        const double v = static_cast<double>(level) / along;
        // Top radius 2 and bottom radius 4 give 3 at v = 0.5. At the ends the radius is exactly
        // that of the end for v = 0.
        const double radius = top + v * (bottom - top);
        std::vector<int32_t> row;
        for (int64_t k = 0; k <= around; ++k) {
            // Angle 0 lies on +Z and grows towards +X. The loop includes k = around, so every row
            // has around + 1 indices, as add_cap expects of its rim.
            const double angle = theta_start + theta_length * static_cast<double>(k) / around;
            row.push_back(surface.add(level_point(v, vec3(radius * std::sin(angle), 0, radius * std::cos(angle)))));
        }
        grid.push_back(std::move(row));
    }
    // Outward from the axis, at the height of the polygon.
    add_grid(surface, grid, [&](const Vector3& at) {
        // Finds the level back from the height: for height 4, y = 1 gives (2 - 1) / 4 = 0.25.
        // Shears and offsets can carry a point past an end, hence the limits 0 and 1; a zero
        // height is caught because it would be divided by.
        const double v = height == 0 ? 0 : std::min(1.0, std::max(0.0, (height / 2 - at.c[1]) / height));
        const Vector3 axis_point = level_point(v, vec3(0, 0, 0));
        // Without the y part, the direction is purely horizontal, which suffices to tell the outer
        // side of a wall from the inner.
        return vec3(at.c[0] - axis_point.c[0], 0, at.c[2] - axis_point.c[2]);
    });
    if (cylinder.integer("OpenEnded") == 0) {
        const bool fan = cylinder.integer("GenerateFanCylinder") != 0;
        // An end of radius 0 is a point already and has nothing to close. The centre is added even
        // when the cap does not use it, as for one polygon over a full turn; weld drops points
        // that no polygon refers to.
        if (top != 0)
            add_cap(surface, grid.front(), surface.add(level_point(0, vec3(0, 0, 0))), full_turn, fan, vec3(0, 1, 0));
        if (bottom != 0)
            add_cap(surface, grid.back(), surface.add(level_point(1, vec3(0, 0, 0))), full_turn, fan, vec3(0, -1, 0));
        // Comes under the open-ended test, so an open wedge keeps its cuts open along with its
        // ends.
        if (!full_turn) {
            // The two cuts, from the axis to the first and the last edge.
            const double sign = theta_length < 0 ? -1 : 1;
            // The first cut faces against the sweep and the last one along it. A negative
            // ThetaLength sweeps the other way, so `sign` swaps both directions.
            for (bool last : {false, true}) {
                const double angle = theta_start + (last ? theta_length : 0);
                // The direction in which the angle grows. At angle 0 it is (1, 0, 0); a wedge that
                // starts there with a positive length lies towards +X, so its first cut faces -X.
                const Vector3 tangent = vec3(std::cos(angle), 0, -std::sin(angle));
                // A grid two columns wide: the axis and the wall's edge. The wall's indices are
                // reused, while the axis points are new and merge with the cap centres on welding.
                std::vector<std::vector<int32_t>> cut;
                for (int64_t level = 0; level <= along; ++level)
                    cut.push_back({surface.add(level_point(static_cast<double>(level) / along, vec3(0, 0, 0))),
                                   grid[level][last ? around : 0]});
                add_grid(surface, cut, Facing{(last ? sign : -sign) * tangent});
            }
        }
    }
    return surface;
}

// Dish: a cap of a sphere standing on the XZ plane, `radius` across its base
// and `height` tall, closed by its base.
Polyhedron dish_surface(const SolidModel& dish) {
    Polyhedron surface;
    const double radius = dish.real("Radius"), height = dish.real("Height");
    // Must come before the next lines, which divide by the height and by the sphere's radius.
    if (height <= 0 || radius <= 0)
        scene::throw_invalid_operation("A dish needs a positive radius and height.");
    // The sphere through the apex and the rim. For radius 1 and height 0.5 it is 1.25 / 1 = 1.25,
    // its centre lies at y = -0.75 and theta_end is acos(0.6), about 0.927; the rim is then 1.25 *
    // 0.8 = 1 from the axis, as asked.
    const double sphere_radius = (radius * radius + height * height) / (2 * height);
    const Vector3 center = vec3(0, height - sphere_radius, 0);
    // A height above the radius makes the cosine negative and the cap more than half a sphere:
    // radius 1 and height 2 give acos(-0.6), about 2.214.
    const double theta_end = std::acos((sphere_radius - height) / sphere_radius);
    // The first row falls on the apex at y = height and the last one on the rim at y = 0, which is
    // why the dish stands on the XZ plane.
    auto grid = point_grid(surface, segments(dish, "HeightSegments", 1), segments(dish, "WidthSegments", 3),
                           [&](double v, double u) {
        const double phi = 2 * kPi * u, theta = v * theta_end;
        return center + vec3(sphere_radius * std::sin(theta) * std::sin(phi), sphere_radius * std::cos(theta),
                             sphere_radius * std::sin(theta) * std::cos(phi));
    });
    add_grid(surface, grid, AwayFrom{center});
    // The last row is the rim; its final index repeats the first place and is left out, so the
    // base has one corner for each width segment.
    std::vector<int32_t> base(grid.back().begin(), grid.back().end() - 1);
    add_facing(surface, base, Facing{vec3(0, -1, 0)});
    return surface;
}

// Two unit directions across the plane whose normal is `up`.
void plane_axes(const Vector3& up, Vector3& across, Vector3& along) {
    // `up` must not be zero, as it has no direction then; plane_surface replaces such a vector
    // before it calls.
    const Vector3 normal = math::normalized(up);
    // The reference must not run nearly parallel to the normal, or the cross product would come
    // close to zero and lose its direction. X is taken unless the normal leans strongly towards
    // it, then Z.
    const Vector3 reference = std::fabs(normal.c[0]) < 0.9 ? vec3(1, 0, 0) : vec3(0, 0, 1);
    // For up +Y the reference is X, and X cross Y gives along = +Z; then Y cross Z gives across =
    // +X. This is how length comes to lie on X and width on Z.
    along = math::normalized(math::cross(reference, normal));
    across = math::cross(normal, along);
}

// Plane through the origin facing `up`: length along X and width along Z
// when up is +Y.
Polyhedron plane_surface(const SolidModel& plane) {
    Polyhedron surface;
    Vector3 up = plane.vector3("Up");
    // Also catches an Up that is missing from the bag, as vector3 returns zero for it.
    if (math::length(up) == 0)
        up = vec3(0, 1, 0);
    Vector3 across, along;
    plane_axes(up, across, along);
    const double length = plane.real("Length"), width = plane.real("Width");
    // Taking 0.5 from the fractions centres the plane on the origin: a length of 4 runs from -2 to
    // 2.
    auto grid = point_grid(surface, segments(plane, "LengthSegments", 1), segments(plane, "WidthSegments", 1),
                           [&](double s, double t) { return ((s - 0.5) * length) * across + ((t - 0.5) * width) * along; });
    // `up` is passed as it was set, not normalized; add_facing looks only at the sign.
    add_grid(surface, grid, Facing{up});
    return surface;
}

// Pyramid: a bottom rectangle (bottom_area x along X, y along Z) centred on
// bottom_offset, a top rectangle (top_area; a point when it is zero) centred
// `height` above the origin.
Polyhedron pyramid_surface(const SolidModel& pyramid) {
    Polyhedron surface;
    const math::Vector2 bottom = pyramid.vector2("BottomArea"), top = pyramid.vector2("TopArea");
    const Vector3 bottom_center = pyramid.vector3("BottomOffset"), top_center = vec3(0, pyramid.real("Height"), 0);
    // In order round the rectangle, so that neighbours in the list share an edge. Low and high
    // corners are made from the same row and therefore match by index.
    const double corners[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    std::vector<int32_t> low, high;
    for (const auto& corner : corners) {
        low.push_back(surface.add(bottom_center + vec3(corner[0] * bottom.c[0], 0, corner[1] * bottom.c[1])));
        high.push_back(surface.add(top_center + vec3(corner[0] * top.c[0], 0, corner[1] * top.c[1])));
    }
    // The point midway between the two centres lies inside the pyramid and serves to tell the
    // outside of the four sides.
    const AwayFrom outward{0.5 * (bottom_center + top_center)};
    // The modulo leads side 3 back to corner 0. With an apex, high[k] and high[(k + 1) % 4] are
    // the same place, and weld makes a triangle of the quad.
    for (size_t k = 0; k < 4; ++k)
        add_facing(surface, {low[k], low[(k + 1) % 4], high[(k + 1) % 4], high[k]}, outward);
    add_facing(surface, low, Facing{vec3(0, -1, 0)});
    // Added even for an apex, where it has no area and weld drops it. A TopArea of (2, 0) leaves
    // two distinct places, again too few for a face, so the sides meet in a ridge.
    add_facing(surface, high, Facing{vec3(0, 1, 0)});
    return surface;
}

// Away from the circle of `radius` about Y in the XZ plane (at height
// `level`): the direction of a tube's surface about that circle.
struct AwayFromCircle {
    double radius;
    double level;
    Vector3 operator()(const Vector3& at) const {
        // The point is moved along its own ray from the axis onto the circle. For radius 2, (3, 0,
        // 0) is nearest to (2, 0, 0) and gives (1, 0, 0); (1, 0, 0) gives (-1, 0, 0), towards the
        // axis. On the axis every point of the circle is equally near, so the one on +X is taken,
        // which also avoids dividing by zero.
        const double across = std::hypot(at.c[0], at.c[2]);
        const Vector3 nearest = across == 0 ? vec3(radius, level, 0)
                                            : vec3(at.c[0] * radius / across, level, at.c[2] * radius / across);
        return at - nearest;
    }
};

// RectangularTorus: a ring about Y of rectangular section (inner_radius to
// outer_radius, `height` tall, centred on the XZ plane), over `arc` from
// angle_start; its ends closed when the arc is no full turn.
Polyhedron rectangular_torus_surface(const SolidModel& torus) {
    Polyhedron surface;
    const double inner = torus.real("InnerRadius"), outer = torus.real("OuterRadius"), half = torus.real("Height") / 2;
    const double start = torus.real("AngleStart"), arc = torus.real("Arc");
    // The section has no count of its own; only the way round is divided, into at least 3 steps.
    const int64_t around = segments(torus, "RadialSegments", 3);
    // The section's corners in order round it: inner bottom, outer bottom,
    // outer top, inner top.
    const double section[4][2] = {{inner, -half}, {outer, -half}, {outer, half}, {inner, half}};
    std::vector<std::vector<int32_t>> sections;
    // One section more than there are steps. On a full turn the last repeats the first and is
    // merged on welding.
    for (int64_t k = 0; k <= around; ++k) {
        const double angle = start + arc * static_cast<double>(k) / around;
        std::vector<int32_t> corners;
        for (const auto& corner : section)
            corners.push_back(surface.add(vec3(corner[0] * std::sin(angle), corner[1], corner[0] * std::cos(angle))));
        sections.push_back(std::move(corners));
    }
    // The circle through the middle of the section, halfway between inner and outer radius: 0.75
    // for the defaults.
    const AwayFromCircle outward{(inner + outer) / 2, 0};
    // Joins each side of a section to the same side of the next, four quads a step. An inner
    // radius of 0 makes the inner quads collapse, and weld removes them.
    for (size_t k = 0; k + 1 < sections.size(); ++k)
        for (size_t side = 0; side < 4; ++side)
            add_facing(surface, {sections[k][side], sections[k][(side + 1) % 4], sections[k + 1][(side + 1) % 4],
                                 sections[k + 1][side]},
                       outward);
    // The same tolerance as for the cylinder. A full ring has no ends, and closing it would leave
    // walls inside.
    if (std::fabs(arc) < 2 * kPi - 1e-12) {
        const double sign = arc < 0 ? -1 : 1;
        // Directions of growing angle at both ends. With start 0 and arc pi/2 the first end faces
        // -X, and the last, whose tangent is (0, 0, -1), faces -Z; a negative arc turns both
        // round.
        const Vector3 first_tangent = vec3(std::cos(start), 0, -std::sin(start));
        const Vector3 last_tangent = vec3(std::cos(start + arc), 0, -std::sin(start + arc));
        add_facing(surface, sections.front(), Facing{(-sign) * first_tangent});
        add_facing(surface, sections.back(), Facing{sign * last_tangent});
    }
    return surface;
}

// Torus: a tube of radius `tube` about the circle of `radius` about Y in the
// XZ plane, over `arc`.
Polyhedron torus_surface(const SolidModel& torus) {
    Polyhedron surface;
    const double radius = torus.real("Radius"), tube = torus.real("Tube"), arc = torus.real("Arc");
    // Rows follow the arc and columns go round the tube, so TubularSegments divides the large
    // circle and RadialSegments the small one.
    auto grid = point_grid(surface, segments(torus, "TubularSegments", 3), segments(torus, "RadialSegments", 3),
                           [&](double s, double t) {
        const double u = s * arc, v = t * 2 * kPi;
        // The distance from the Y axis: with radius 1 and tube 0.25 it is 1.25 at v = 0 and 0.75
        // at v = pi.
        const double across = radius + tube * std::cos(v);
        return vec3(across * std::sin(u), tube * std::sin(v), across * std::cos(u));
    });
    add_grid(surface, grid, AwayFromCircle{radius, 0});
    return surface;
}

} // namespace

// Appends without looking for an equal point; joining them is left to weld. The index returned
// holds until weld renumbers the points.
int32_t Polyhedron::add(const math::Vector3& point) {
    points.push_back(point);
    return static_cast<int32_t>(points.size() - 1);
}

// Splits each polygon into a fan of triangles from its first corner and adds the tetrahedra they
// form with the origin. On a closed surface whose faces are wound outward the sum is the volume,
// wherever the origin lies; wound inward it is the negative. A polygon must not be empty, as its
// first index is read.
double Polyhedron::signed_volume() const {
    double volume = 0;
    for (const std::vector<int32_t>& polygon : polygons) {
        const math::Vector3& a = points[polygon[0]];
        for (size_t i = 1; i + 1 < polygon.size(); ++i)
            volume += math::dot(a, math::cross(points[polygon[i]], points[polygon[i + 1]])) / 6;
    }
    return volume;
}

void Polyhedron::face_outward() {
    // Turns the surface as a whole, so the polygons must already agree among themselves. A volume
    // of zero changes nothing.
    if (signed_volume() < 0)
        for (std::vector<int32_t>& polygon : polygons)
            std::reverse(polygon.begin(), polygon.end());
}

void Polyhedron::weld() {
    // The largest coordinate sets the scale, but at least 1: a shape reaching to 500 is welded
    // with a step of 5e-7, a tiny one with 1e-9.
    double size = 1;
    for (const math::Vector3& point : points)
        for (double c : point.c)
            size = std::max(size, std::fabs(c));
    const double step = 1e-9 * size;
    std::map<std::tuple<long long, long long, long long>, int32_t> seen;
    std::vector<int32_t> merged(points.size());
    std::vector<math::Vector3> kept;
    for (size_t i = 0; i < points.size(); ++i) {
        // Points that round to the same multiple of the step on all three axes are one. As the
        // step is tied to the largest coordinate, the multiples stay within about 1e9 and fit the
        // integer type.
        const auto key = std::make_tuple(std::llround(points[i].c[0] / step), std::llround(points[i].c[1] / step),
                                         std::llround(points[i].c[2] / step));
        auto found = seen.find(key);
        // The first point of a group keeps its exact coordinates; later ones just map to its
        // index.
        if (found == seen.end()) {
            found = seen.emplace(key, static_cast<int32_t>(kept.size())).first;
            kept.push_back(points[i]);
        }
        merged[i] = found->second;
    }
    std::vector<std::vector<int32_t>> welded;
    for (const std::vector<int32_t>& polygon : polygons) {
        std::vector<int32_t> corners;
        for (int32_t index : polygon) {
            const int32_t point = merged[index];
            // Drops a repeat wherever it stands in the polygon and keeps the order of the rest, so
            // the winding is preserved: 5, 5, 8, 9 becomes 5, 8, 9.
            if (std::find(corners.begin(), corners.end(), point) == corners.end())
                corners.push_back(point);
        }
        // Fewer than three corners enclose no area, as with the top of a pyramid that ends in an
        // apex.
        if (corners.size() >= 3)
            welded.push_back(std::move(corners));
    }
    // Only the points the polygons use, in their order of first use.
    std::vector<int32_t> renumbered(kept.size(), -1);
    // The points can be cleared here because `kept` has its own copies. They are refilled below,
    // while the polygons' indices are rewritten in place.
    points.clear();
    for (std::vector<int32_t>& polygon : welded)
        for (int32_t& index : polygon) {
            // -1 marks a point that has no new index yet; what is never reached, such as an unused
            // cap centre, is left out.
            if (renumbered[index] < 0) {
                renumbered[index] = static_cast<int32_t>(points.size());
                points.push_back(kept[index]);
            }
            index = renumbered[index];
        }
    polygons = std::move(welded);
}

Polyhedron shape_surface(const SolidModel& shape) {
    // Chosen by the exact type name, not by inheritance. Primitive itself matches no branch and
    // ends in the exception.
    const std::string& type = shape.type()->name;
    Polyhedron surface;
    if (type == kBoxType)
        surface = box_surface(shape);
    else if (type == kSphereType)
        surface = sphere_surface(shape);
    else if (type == kCylinderType)
        surface = cylinder_surface(shape);
    else if (type == kDishType)
        surface = dish_surface(shape);
    else if (type == kPlaneType)
        surface = plane_surface(shape);
    else if (type == kPyramidType)
        surface = pyramid_surface(shape);
    else if (type == kRectangularTorusType)
        surface = rectangular_torus_surface(shape);
    else if (type == kTorusType)
        surface = torus_surface(shape);
    else
        throw_net("System.NotSupportedException", "A " + type + " has no surface of its own.");
    // One weld here serves all eight shapes, so their builders may repeat points at seams, edges
    // and poles and add faces that collapse.
    surface.weld();
    return surface;
}

std::shared_ptr<mesh::MeshModel> ConvertibleSolidModel::to_mesh() {
    const std::string& net_type = type()->name;
    // A Boolean operator goes its own way first, since boolean_mesh returns a finished mesh rather
    // than a Polyhedron.
    if (net_type == "Zantor.Vantrel.Entities.BooleanOperator")
        return boolean_mesh(*this);
    // Primitives take their surface from shape_surface, and other solids from solid_surface; the
    // steps after that are common to both.
    const bool shape = clr::is_assignable(type(), clr::find_type(kPrimitiveType));
    const Polyhedron surface = shape ? shape_surface(*this) : solid_surface(*this);
    // The mesh gets the entity's name. Its points are added in the order of surface.points,
    // because the polygons refer to them by index, and with w = 1, as plain positions.
    std::shared_ptr<mesh::MeshModel> made = mesh::new_mesh(name);
    for (const math::Vector3& point : surface.points)
        made->add_control_point(math::Vector4{{point.c[0], point.c[1], point.c[2], 1}});
    for (const std::vector<int32_t>& polygon : surface.polygons)
        made->add_polygon(polygon);
    return made;
}

ClrHandle to_mesh_of(ClrHandle h, const char* net_type, const char* delegate) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        // Journaled before the handle is resolved, so a call that fails there or during the
        // conversion is still on record.
        curves::journal(net_type, delegate, {curves::this_text(h)});
        return clr::new_handle(curves::self<ConvertibleSolidModel>(h, net_type)->to_mesh());
    });
}

void add_mesh_convertible(const char* net_type) {
    // The type must be registered before this is called, because its base, interfaces and value
    // flag are read from the present entry.
    const clr::TypeInfo* type = clr::find_type(net_type);
    std::vector<std::string> interfaces = type->interfaces;
    // Looked up first so that the interface is not listed twice if the type has it already.
    if (std::find(interfaces.begin(), interfaces.end(), mesh::kMeshConvertibleType) == interfaces.end())
        interfaces.push_back(mesh::kMeshConvertibleType);
    // Registers the type again under its own name with everything but the interface list
    // unchanged.
    clr::register_type(net_type, type->base, interfaces, type->is_value);
}

void register_primitives() {
    // Every shape turns itself into a mesh, through its own to_mesh and
    // through IMeshConvertible.
    add_mesh_convertible(kPrimitiveType);
    // One entry for each type, since a lambda without captures must hold its type name itself.
    // They share to_mesh_of, and shape_surface then goes by the object's actual type.
    catalogue::define(kPrimitiveType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kPrimitiveType, "call_000_ToMesh"); });
    catalogue::define(kBoxType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kBoxType, "call_000_ToMesh"); });
    catalogue::define(kCylinderType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kCylinderType, "call_000_ToMesh"); });
    catalogue::define(kDishType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kDishType, "call_000_ToMesh"); });
    catalogue::define(kPlaneType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kPlaneType, "call_000_ToMesh"); });
    catalogue::define(kPyramidType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kPyramidType, "call_000_ToMesh"); });
    catalogue::define(kRectangularTorusType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kRectangularTorusType, "call_000_ToMesh"); });
    catalogue::define(kSphereType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kSphereType, "call_000_ToMesh"); });
    catalogue::define(kTorusType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kTorusType, "call_000_ToMesh"); });
    // One factory serves the nine types: it takes the name from the type it is asked to make, and
    // fill_defaults picks the branch by that name.
    for (const char* type : {kPrimitiveType, kBoxType, kCylinderType, kDishType, kPlaneType, kPyramidType,
                             kRectangularTorusType, kSphereType, kTorusType})
        clr::set_factory(type, [](const clr::TypeInfo* made) {
            // Made as a ConvertibleSolidModel, although construct asks for a SolidModel, because
            // to_mesh_of resolves its handle to this class and calls its to_mesh.
            auto shape = std::make_shared<ConvertibleSolidModel>(made);
            fill_defaults(*shape, made->name);
            return shape;
        });
    register_constructors();
}

} // namespace solids
} // namespace bridge
