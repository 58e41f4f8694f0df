// The solids of Zantor.Vantrel.Entities (solid_model.h). Their parameters are
// kept as set; until set (or given to a constructor) they are:
//
//   LinearExtrusion    no shape (null), direction (0, 0, 1), height 1, one
//                      slice, center False, no twist (0, a zero offset)
//   RevolvedAreaSolid  no shape, angle_start 0, angle_end 2 pi, axis
//                      (0, 1, 0) through the origin (0, 0, 0)
//   SweptAreaSolid     no shape, no directrix, start_point and end_point
//                      EndPoint() (the value 0)
//   HalfSpace          normal (0, 1, 0), position (0, 0, 0)
//   BooleanOperator    operator ADD, no operands (null)
//
// LinearExtrusion(shape, height) keeps its profile (or null) and height;
// HalfSpace(normal, position) its two vectors; BooleanOperator(operation,
// first, second) its operation and, for each object given, a new operand of
// that object (null for null).
//
//   BooleanOperand    the object it stands for, and a transform when made
//                     with one: of(node), of(entity) and of(entity, transform)
//                     make one (null standing for no object; an absent
//                     transform for none); operand hands out the object,
//                     never a copy
//
// Their surfaces (solid_surface), each welded, closed and facing outwards:
//
//   LinearExtrusion    the profile's area (in the XY plane) pushed `height`
//                      along `direction` (+Z when zero) in `slices` steps,
//                      from the profile's plane, or from half the height
//                      below it when centred; step k of n turned about the
//                      axis through twist_offset by k / n of `twist`
//                      (radians); closed by the area at both ends
//   RevolvedAreaSolid  the area turned about `axis` ((0, 1, 0) when zero)
//                      through `origin` from angle_start to angle_end
//                      (radians, at most a turn), in steps of at most a 32nd
//                      of a turn; closed at both ends unless a full turn
//   SweptAreaSolid     the area carried along the directrix in 32 steps,
//                      its X and Y axes kept square to the curve (a
//                      rotation-minimizing frame), from start_point to
//                      end_point: their values are parameters, their points
//                      give the parameter of the curve's nearest point; on a
//                      closed curve from the first round to the second in
//                      the curve's direction (a full turn when they meet), on
//                      an open one the whole curve when they meet; closed at
//                      both ends
//
// A solid without its shape (or directrix) is InvalidOperationException;
// a profile without an area of its own NotSupportedException.
//
// Every typed member journals its call as the generic members do.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "curve_model.h"
#include "runtime.h"
#include "solid_model.h"

namespace bridge {
namespace solids {
namespace {

using curves::double_text;
using curves::int_text;
using curves::object_text;
using curves::ref_text;
using curves::this_text;
using vantrel::ClrHandle;
using vantrel::HandleRef;
using math::kPi;

constexpr const char* kLinearExtrusionType = "Zantor.Vantrel.Entities.LinearExtrusion";
constexpr const char* kRevolvedAreaSolidType = "Zantor.Vantrel.Entities.RevolvedAreaSolid";
constexpr const char* kSweptAreaSolidType = "Zantor.Vantrel.Entities.SweptAreaSolid";
constexpr const char* kHalfSpaceType = "Zantor.Vantrel.Entities.HalfSpace";
constexpr const char* kBooleanOperatorType = "Zantor.Vantrel.Entities.BooleanOperator";
constexpr const char* kBooleanOperandType = "Zantor.Vantrel.Entities.BooleanOperand";

class OperandModel final : public clr::Object {
public:
    using Object::Object;
    std::shared_ptr<clr::Object> operand;   // null for none
    std::optional<math::Matrix4> transform; // none unless made with one
};

BagValue vector3_value(const math::Vector3& value) { return object_value(math::boxed_object(value)); }

void fill_defaults(SolidModel& solid, const std::string& type) {
    auto& bag = solid.bag_values;
    if (type == kLinearExtrusionType) {
        bag["Shape"] = BagValue{};
        bag["Direction"] = vector3_value(math::vec3(0, 0, 1));
        bag["Height"] = real_value(1);
        bag["Slices"] = integer_value(1);
        bag["Center"] = integer_value(0);
        bag["TwistOffset"] = vector3_value(math::vec3(0, 0, 0));
        bag["Twist"] = real_value(0);
    } else if (type == kRevolvedAreaSolidType) {
        bag["Shape"] = BagValue{};
        bag["AngleStart"] = real_value(0);
        bag["AngleEnd"] = real_value(2 * kPi);
        bag["Axis"] = vector3_value(math::vec3(0, 1, 0));
        bag["Origin"] = vector3_value(math::vec3(0, 0, 0));
    } else if (type == kSweptAreaSolidType) {
        bag["Shape"] = BagValue{};
        bag["Directrix"] = BagValue{};
        for (const char* end : {"StartPoint", "EndPoint"})
            bag[end] = object_value(
                std::make_shared<curves::EndPointModel>(scene::type_of(curves::kEndPointType), curves::EndPointValue{}));
    } else if (type == kHalfSpaceType) {
        bag["Normal"] = vector3_value(math::vec3(0, 1, 0));
        bag["Position"] = vector3_value(math::vec3(0, 0, 0));
    } else if (type == kBooleanOperatorType) {
        bag["Operator"] = integer_value(0);
        bag["First"] = BagValue{};
        bag["Second"] = BagValue{};
    }
}

// The object behind a handle argument (its own pointer), which must be of the
// .NET type; null for a null handle.
std::shared_ptr<clr::Object> object_argument(ClrHandle handle, const char* net_type) {
    if (!handle)
        return nullptr;
    std::shared_ptr<clr::Object> object = scene::own(clr::resolve(handle));
    if (!clr::is_assignable(object->type(), clr::find_type(net_type)))
        clr::throw_invalid_cast(*object, net_type);
    return object;
}

std::shared_ptr<OperandModel> new_operand(std::shared_ptr<clr::Object> object) {
    auto operand = curves::made<OperandModel>(kBooleanOperandType);
    operand->operand = std::move(object);
    return operand;
}

ClrHandle operand_of(const char* delegate, ClrHandle handle, const char* net_type,
                     const vantrel::OptionalStructRef* transform, bool with_transform) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        std::vector<std::string> texts{object_text(handle)};
        if (with_transform) {
            std::string text = "optref null";
            if (transform)
                text = std::string(transform->has_value ? "opt " : "opt absent ") +
                       (transform->target ? ref_text(transform->target) : "target null");
            texts.push_back(text);
        }
        curves::journal(kBooleanOperandType, delegate, texts);
        std::shared_ptr<OperandModel> operand = new_operand(object_argument(handle, net_type));
        if (with_transform && transform && transform->has_value) {
            math::Matrix4 matrix{};
            math::read_argument(transform->target, matrix);
            operand->transform = matrix;
        }
        return clr::new_handle(operand);
    });
}

void register_constructors() {
    catalogue::define(kHalfSpaceType, "ctor_001_HalfSpace", +[](const HandleRef* normal, const HandleRef* position) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            curves::journal(kHalfSpaceType, "ctor_001_HalfSpace", {ref_text(normal), ref_text(position)});
            math::Vector3 n{}, p{};
            math::read_argument(normal, n);
            math::read_argument(position, p);
            auto solid = curves::made<SolidModel>(kHalfSpaceType);
            solid->bag_values["Normal"] = vector3_value(n);
            solid->bag_values["Position"] = vector3_value(p);
            return clr::new_handle(solid);
        });
    });
    catalogue::define(kBooleanOperatorType, "ctor_001_BooleanOperator",
                      +[](int32_t operation, ClrHandle first, ClrHandle second) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            curves::journal(kBooleanOperatorType, "ctor_001_BooleanOperator",
                            {int_text(operation), object_text(first), object_text(second)});
            auto solid = curves::made<SolidModel>(kBooleanOperatorType);
            solid->bag_values["Operator"] = integer_value(operation);
            for (auto given : {std::make_pair("First", first), std::make_pair("Second", second)}) {
                std::shared_ptr<clr::Object> object = object_argument(given.second, scene::kQ3DObjectType);
                solid->bag_values[given.first] = object ? object_value(new_operand(object)) : BagValue{};
            }
            return clr::new_handle(solid);
        });
    });
    catalogue::define(kLinearExtrusionType, "ctor_001_LinearExtrusion", +[](ClrHandle shape, double height) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            curves::journal(kLinearExtrusionType, "ctor_001_LinearExtrusion",
                            {object_text(shape), double_text(height)});
            auto solid = curves::made<SolidModel>(kLinearExtrusionType);
            solid->bag_values["Shape"] = object_value(object_argument(shape, curves::kProfileType));
            solid->bag_values["Height"] = real_value(height);
            return clr::new_handle(solid);
        });
    });
}

void register_operands() {
    catalogue::define(kBooleanOperandType, "call_000_Of", +[](ClrHandle node) {
        return operand_of("call_000_Of", node, scene::kNodeType, nullptr, false);
    });
    catalogue::define(kBooleanOperandType, "call_001_Of", +[](ClrHandle entity) {
        return operand_of("call_001_Of", entity, scene::kEntityType, nullptr, false);
    });
    catalogue::define(kBooleanOperandType, "call_002_Of",
                      +[](ClrHandle entity, const vantrel::OptionalStructRef* transform) {
        return operand_of("call_002_Of", entity, scene::kEntityType, transform, true);
    });
    catalogue::define(kBooleanOperandType, "get_Operand", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            curves::journal(kBooleanOperandType, "get_Operand", {this_text(h)});
            return scene::handle_for(curves::self<OperandModel>(h, kBooleanOperandType)->operand);
        });
    });
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

using math::Vector3;
using math::vec3;

constexpr int kTurnSteps = 32;  // steps of a full turn of a revolved solid
constexpr int kSweepSteps = 32; // steps along a swept solid's directrix

Vector3 plus(const Vector3& a, const Vector3& b) { return vec3(a.c[0] + b.c[0], a.c[1] + b.c[1], a.c[2] + b.c[2]); }
Vector3 times(double k, const Vector3& a) { return vec3(k * a.c[0], k * a.c[1], k * a.c[2]); }

// One cross-section of a solid made from a profile: the outer contour's
// points and the hole's, matched one to one.
struct Section {
    std::vector<int32_t> outer;
    std::vector<int32_t> inner;
};

// The solid through the sections in order, each joined to the next, the first
// and the last closed by caps unless they coincide (a full turn), welded and
// facing outwards.
Polyhedron loft(Polyhedron surface, const std::vector<Section>& sections, bool caps) {
    auto quad = [&](int32_t a, int32_t b, int32_t c, int32_t d) { surface.polygons.push_back({a, b, c, d}); };
    for (size_t k = 0; k + 1 < sections.size(); ++k) {
        const Section& low = sections[k];
        const Section& high = sections[k + 1];
        const size_t n = low.outer.size();
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            quad(low.outer[i], low.outer[j], high.outer[j], high.outer[i]);
            if (!low.inner.empty())
                quad(low.inner[j], low.inner[i], high.inner[i], high.inner[j]);
        }
    }
    auto cap = [&](const Section& section, bool reversed) {
        if (section.inner.empty()) {
            std::vector<int32_t> polygon = section.outer;
            if (reversed)
                std::reverse(polygon.begin(), polygon.end());
            surface.polygons.push_back(std::move(polygon));
            return;
        }
        const size_t n = section.outer.size();
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            if (reversed)
                quad(section.outer[j], section.outer[i], section.inner[i], section.inner[j]);
            else
                quad(section.outer[i], section.outer[j], section.inner[j], section.inner[i]);
        }
    };
    if (caps) {
        cap(sections.front(), true);
        cap(sections.back(), false);
    }
    surface.weld();
    surface.face_outward();
    return surface;
}

// The profile of a solid, which it must have.
curves::Outline outline_of(const SolidModel& solid) {
    std::shared_ptr<clr::Object> profile = solid.object("Shape");
    if (!profile)
        scene::throw_invalid_operation("The " + solid.type()->name + " has no shape.");
    return curves::profile_outline(*profile);
}

// A section of the outline, each point placed by `place`.
template <class Place>
Section section_of(Polyhedron& surface, const curves::Outline& outline, Place place) {
    Section section;
    for (const math::Vector2& point : outline.outer)
        section.outer.push_back(surface.add(place(point)));
    for (const math::Vector2& point : outline.inner)
        section.inner.push_back(surface.add(place(point)));
    return section;
}

// LinearExtrusion: the profile (in the XY plane) pushed `height` along
// `direction` (+Z when zero) in `slices` steps, from the profile's plane, or
// from half the height below it when centred; each step turned about the
// axis through twist_offset, up to `twist` radians at the top.
Polyhedron extrusion_surface(const SolidModel& solid) {
    const curves::Outline outline = outline_of(solid);
    Vector3 direction = solid.vector3("Direction");
    if (math::length(direction) == 0)
        direction = vec3(0, 0, 1);
    direction = math::normalized(direction);
    const double height = solid.real("Height"), twist = solid.real("Twist");
    const int64_t slices = std::max<int64_t>(1, solid.integer("Slices"));
    if (slices > kMaxSegments)
        scene::throw_invalid_operation("A linear extrusion takes at most " + std::to_string(kMaxSegments) +
                                       " slices.");
    const Vector3 pivot = solid.vector3("TwistOffset");
    const double start = solid.integer("Center") != 0 ? -height / 2 : 0;
    Polyhedron surface;
    std::vector<Section> sections;
    for (int64_t k = 0; k <= slices; ++k) {
        const double t = static_cast<double>(k) / slices;
        const double angle = t * twist, along = start + t * height;
        sections.push_back(section_of(surface, outline, [&](const math::Vector2& point) {
            const double x = point.c[0] - pivot.c[0], y = point.c[1] - pivot.c[1];
            const Vector3 turned = vec3(pivot.c[0] + x * std::cos(angle) - y * std::sin(angle),
                                        pivot.c[1] + x * std::sin(angle) + y * std::cos(angle), 0);
            return plus(turned, times(along, direction));
        }));
    }
    return loft(std::move(surface), sections, true);
}

// The point turned by `angle` about the axis through `origin`.
Vector3 turned(const Vector3& point, const Vector3& origin, const Vector3& axis, double angle) {
    const Vector3 p = plus(point, times(-1, origin));
    const double c = std::cos(angle), s = std::sin(angle);
    // Rodrigues: p c + (k x p) s + k (k . p)(1 - c)
    const Vector3 rotated = plus(plus(times(c, p), times(s, math::cross(axis, p))),
                                 times(math::dot(axis, p) * (1 - c), axis));
    return plus(rotated, origin);
}

// RevolvedAreaSolid: the profile (in the XY plane) turned about `axis`
// ((0, 1, 0) when zero) through `origin` from angle_start to angle_end
// (radians), in steps of at most a 32nd of a turn.
Polyhedron revolved_surface(const SolidModel& solid) {
    const curves::Outline outline = outline_of(solid);
    Vector3 axis = solid.vector3("Axis");
    if (math::length(axis) == 0)
        axis = vec3(0, 1, 0);
    axis = math::normalized(axis);
    const Vector3 origin = solid.vector3("Origin");
    const double first = solid.real("AngleStart"), last = solid.real("AngleEnd");
    double span = last - first;
    if (std::fabs(span) > 2 * kPi)
        span = span < 0 ? -2 * kPi : 2 * kPi;
    if (span == 0)
        scene::throw_invalid_operation("The revolved solid turns through no angle.");
    const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(span) / (2 * kPi) * kTurnSteps - 1e-9)));
    Polyhedron surface;
    std::vector<Section> sections;
    for (int k = 0; k <= steps; ++k) {
        const double angle = first + span * k / steps;
        sections.push_back(section_of(surface, outline, [&](const math::Vector2& point) {
            return turned(vec3(point.c[0], point.c[1], 0), origin, axis, angle);
        }));
    }
    return loft(std::move(surface), sections, std::fabs(span) < 2 * kPi);
}

// The parameter of an end point on a curve: its value, or the parameter of
// the curve's point nearest to it.
double parameter_on(const curves::CurveModel& curve, const std::shared_ptr<clr::Object>& end) {
    auto* point = dynamic_cast<const curves::EndPointModel*>(end.get());
    if (!point)
        return curve.domain().first;
    return point->value.cartesian ? curve.parameter_of(point->value.point) : point->value.value;
}

// SweptAreaSolid: the profile carried along the directrix from start_point
// to end_point (the whole curve when they meet on an open curve, a full turn
// on a closed one), its X and Y axes kept square to the curve by a
// rotation-minimizing frame, in 32 steps.
Polyhedron swept_surface(const SolidModel& solid) {
    const curves::Outline outline = outline_of(solid);
    auto directrix = std::dynamic_pointer_cast<curves::CurveModel>(solid.object("Directrix"));
    if (!directrix)
        scene::throw_invalid_operation("The swept solid has no directrix.");
    const curves::Domain domain = directrix->domain();
    double a = parameter_on(*directrix, solid.object("StartPoint"));
    double b = parameter_on(*directrix, solid.object("EndPoint"));
    const double period = directrix->period();
    if (period > 0) {
        const double step = std::fmod(std::fmod(b - a, period) + period, period);
        b = a + (step > 0 ? step : period);
    } else if (a == b) {
        a = domain.first;
        b = domain.last;
    }
    std::vector<Vector3> path;
    for (int k = 0; k <= kSweepSteps; ++k)
        path.push_back(directrix->point_at(a + (b - a) * k / kSweepSteps));
    // Tangents by neighbours; the frame carried by the double reflection
    // method from an axis square to the first tangent.
    std::vector<Vector3> tangents;
    for (size_t k = 0; k < path.size(); ++k) {
        const Vector3& before = path[k == 0 ? 0 : k - 1];
        const Vector3& after = path[k + 1 < path.size() ? k + 1 : k];
        tangents.push_back(math::normalized(plus(after, times(-1, before))));
    }
    if (math::length(tangents.front()) == 0)
        scene::throw_invalid_operation("The swept solid's directrix has no length.");
    const Vector3 reference = std::fabs(tangents.front().c[2]) < 0.9 ? vec3(0, 0, 1) : vec3(1, 0, 0);
    Vector3 x_axis = math::normalized(math::cross(reference, tangents.front()));
    Polyhedron surface;
    std::vector<Section> sections;
    for (size_t k = 0; k < path.size(); ++k) {
        if (k > 0) {
            const Vector3 v1 = plus(path[k], times(-1, path[k - 1]));
            const double c1 = math::dot(v1, v1);
            if (c1 > 0) {
                const Vector3 r = plus(x_axis, times(-2 / c1 * math::dot(v1, x_axis), v1));
                const Vector3 t = plus(tangents[k - 1], times(-2 / c1 * math::dot(v1, tangents[k - 1]), v1));
                const Vector3 v2 = plus(tangents[k], times(-1, t));
                const double c2 = math::dot(v2, v2);
                x_axis = c2 > 0 ? plus(r, times(-2 / c2 * math::dot(v2, r), v2)) : r;
            }
        }
        const Vector3 y_axis = math::cross(tangents[k], x_axis);
        sections.push_back(section_of(surface, outline, [&](const math::Vector2& point) {
            return plus(path[k], plus(times(point.c[0], x_axis), times(point.c[1], y_axis)));
        }));
    }
    return loft(std::move(surface), sections, true);
}

} // namespace

Polyhedron solid_surface(const SolidModel& solid) {
    const std::string& type = solid.type()->name;
    if (type == kLinearExtrusionType)
        return extrusion_surface(solid);
    if (type == kRevolvedAreaSolidType)
        return revolved_surface(solid);
    if (type == kSweptAreaSolidType)
        return swept_surface(solid);
    throw_net("System.NotSupportedException", "A " + type + " has no surface of its own.");
}

namespace {

// Appends the points and polygons of `part` to `whole`.
void append(mesh::MeshModel& whole, const mesh::MeshModel& part) {
    const auto offset = static_cast<int32_t>(whole.control_points.size());
    for (const math::Vector4& point : part.control_points)
        whole.add_control_point(point);
    for (std::vector<int32_t> polygon : part.polygons) {
        for (int32_t& index : polygon)
            index += offset;
        whole.add_polygon(std::move(polygon));
    }
}

// The mesh of an operand's object, its transform applied: a node gives the
// meshes of its entities in one.
std::shared_ptr<mesh::MeshModel> operand_mesh(const SolidModel& solid, const char* which) {
    auto operand = std::dynamic_pointer_cast<OperandModel>(solid.object(which));
    if (!operand || !operand->operand)
        scene::throw_invalid_operation(std::string("The boolean operator has no ") + (which[0] == 'F' ? "first" : "second") +
                                       " operand.");
    std::shared_ptr<mesh::MeshModel> made;
    if (auto node = std::dynamic_pointer_cast<scene::NodeModel>(operand->operand)) {
        made = mesh::new_mesh();
        for (const std::shared_ptr<scene::EntityModel>& entity : node->entities)
            if (std::shared_ptr<mesh::MeshModel> part = mesh::mesh_from(*entity))
                append(*made, *part);
    } else {
        made = mesh::mesh_from(*operand->operand);
    }
    if (!made)
        throw_net("System.NotSupportedException",
                  "The " + operand->operand->type()->name + " object cannot be turned into a mesh.");
    if (operand->transform) {
        const math::Matrix4& m = *operand->transform;
        for (math::Vector4& point : made->control_points) {
            math::Vector4 moved{};
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    moved.c[row] += m.c[row * 4 + column] * point.c[column];
            point = moved;
        }
    }
    return made;
}

} // namespace

std::shared_ptr<mesh::MeshModel> boolean_mesh(const SolidModel& solid) {
    const int64_t operation = solid.integer("Operator");
    std::shared_ptr<mesh::MeshModel> first = operand_mesh(solid, "First");
    std::shared_ptr<mesh::MeshModel> second = operand_mesh(solid, "Second");
    if (operation != 0)
        throw_net("System.NotSupportedException",
                  "Boolean operations other than ADD need a solid modeller, which this build does not have.");
    std::shared_ptr<mesh::MeshModel> made = mesh::new_mesh(solid.name);
    append(*made, *first);
    append(*made, *second);
    return made;
}

void register_solids() {
    for (const char* type : {kLinearExtrusionType, kRevolvedAreaSolidType, kSweptAreaSolidType, kBooleanOperatorType})
        clr::set_factory(type, [](const clr::TypeInfo* made) {
            auto solid = std::make_shared<ConvertibleSolidModel>(made);
            fill_defaults(*solid, made->name);
            return solid;
        });
    clr::set_factory(kHalfSpaceType, [](const clr::TypeInfo* made) {
        auto solid = std::make_shared<SolidModel>(made);
        fill_defaults(*solid, made->name);
        return solid;
    });
    // All but the half-space turn themselves into meshes.
    add_mesh_convertible(kLinearExtrusionType);
    add_mesh_convertible(kRevolvedAreaSolidType);
    add_mesh_convertible(kSweptAreaSolidType);
    add_mesh_convertible(kBooleanOperatorType);
    catalogue::define(kLinearExtrusionType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kLinearExtrusionType, "call_000_ToMesh"); });
    catalogue::define(kRevolvedAreaSolidType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kRevolvedAreaSolidType, "call_000_ToMesh"); });
    catalogue::define(kSweptAreaSolidType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kSweptAreaSolidType, "call_000_ToMesh"); });
    catalogue::define(kBooleanOperatorType, "call_000_ToMesh",
                      +[](ClrHandle h) { return to_mesh_of(h, kBooleanOperatorType, "call_000_ToMesh"); });
    clr::set_factory(kBooleanOperandType,
                     [](const clr::TypeInfo* made) { return std::make_shared<OperandModel>(made); });
    register_constructors();
    register_operands();
}

} // namespace solids
} // namespace bridge
