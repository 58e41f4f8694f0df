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
#include "mesh_model.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace solids {

class SolidModel : public scene::EntityModel, public PropertyBag {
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

// A shape or solid that turns itself into a mesh (IMeshConvertible): every
// one but HalfSpace. Its mesh holds the points of its surface as control
// points (w 1) and its polygons, under the entity's name.
class ConvertibleSolidModel final : public SolidModel, public mesh::MeshConvertible {
public:
    using SolidModel::SolidModel;
    std::shared_ptr<mesh::MeshModel> to_mesh() override;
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

// The mesh of a boolean operator (solids.cpp).
std::shared_ptr<mesh::MeshModel> boolean_mesh(const SolidModel& solid);

// A fresh handle of the mesh of the solid behind `h`, as the delegate of
// `net_type` gives it (journaled).
vantrel::ClrHandle to_mesh_of(vantrel::ClrHandle h, const char* net_type, const char* delegate);

// The type is IMeshConvertible as well as what it was.
void add_mesh_convertible(const char* net_type);

// Registration (register_catalogue calls both).
void register_primitives();
void register_solids();

} // namespace solids
} // namespace bridge
