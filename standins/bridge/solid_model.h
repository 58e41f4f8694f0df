// The stand-in's primitive shapes and solids: the .NET objects behind the
// classes of Zantor.Vantrel.Entities that describe a solid by parameters,
// shared by the files that give those classes their behaviour:
//
//   primitives.cpp  Primitive and the eight shapes (Box, Cylinder, Dish,
//                   Plane, Pyramid, RectangularTorus, Sphere, Torus)
//   solids.cpp      LinearExtrusion, RevolvedAreaSolid, SweptAreaSolid,
//                   HalfSpace, BooleanOperator, BooleanOperand
//
// A shape or solid is an entity of the scene model (scene_model.h), so nodes
// take it and the members of Q3DObject, SceneObject and Entity work on it.
// Its parameters are a property bag (catalogue_bridge.h): the catalogue's
// generic getters and setters keep them by .NET property name, and the
// constructors and the factory fill them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_bridge.h"
#include "math_core.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace solids {

class SolidModel final : public scene::EntityModel, public PropertyBag {
public:
    using EntityModel::EntityModel;

    // The parameter's value; 0, False, a zero vector or null when it holds
    // none of that kind.
    double real(const char* property) const;
    int64_t integer(const char* property) const;
    math::Vector2 vector2(const char* property) const;
    math::Vector3 vector3(const char* property) const;
    std::shared_ptr<clr::Object> object(const char* property) const;
};

// Bag values.
BagValue real_value(double value);
BagValue integer_value(int64_t value);
BagValue object_value(std::shared_ptr<clr::Object> value); // null is the null value

// A solid's surface: points, and polygons of indices into them, each wound
// counter-clockwise seen from outside.
struct Polyhedron {
    std::vector<math::Vector3> points;
    std::vector<std::vector<int32_t>> polygons;

    int32_t add(const math::Vector3& point);
    // The volume the polygons enclose, negative when they face inwards.
    double signed_volume() const;
    // Turns every polygon round when the surface faces inwards.
    void face_outward();
    // Merges the points that coincide (within 1e-9 of their size), then drops
    // repeated corners of each polygon and the polygons left with fewer than
    // three; the points no polygon uses go too.
    void weld();
};

// The surface of a primitive shape (primitives.cpp), welded. A segment count
// below the shape's least (3 around an axis, 2 from pole to pole, else 1)
// counts as that least; more than kMaxSegments is InvalidOperationException.
Polyhedron shape_surface(const SolidModel& shape);
constexpr int64_t kMaxSegments = 4096;

// The surface of a solid made from a profile (solids.cpp), welded.
Polyhedron solid_surface(const SolidModel& solid);

// Registration (register_catalogue calls both).
void register_primitives();
void register_solids();

} // namespace solids
} // namespace bridge
