// The stand-in's curves and profiles: the .NET objects behind the classes of
// Zantor.Vantrel.Entities (curves, end points, NURBS directions) and
// Zantor.Vantrel.Profiles, shared by the files that give those classes their
// behaviour:
//
//   curves.cpp    Curve, Line, Circle, Ellipse, TrimmedCurve,
//                 TransformedCurve, CompositeCurve and its Segment,
//                 NurbsCurve, NurbsDirection, EndPoint; the evaluation of
//                 every curve
//   profiles.cpp  Profile, ParameterizedProfile and the twelve shapes,
//                 ArbitraryProfile, CenterLineProfile, MirroredProfile, Text,
//                 FontFile
//
// Curves and profiles are entities of the scene model (scene_model.h), so the
// members of Q3DObject, SceneObject and Entity work on them. A curve built on
// other curves (a trimmed, transformed or composite curve) keeps them; one
// that would be built on itself, however far down, is refused with
// ArgumentException.
//
// Evaluation. Every curve has a parameter range (its domain) and a point at
// each parameter of it:
//   Circle            (r cos t, r sin t, 0), t in [0, 2 pi], counter-clockwise
//                     from +X; periodic
//   Ellipse           (a cos t, b sin t, 0), a = semi_axis1 along X,
//                     b = semi_axis2 along Y; periodic
//   Line              the polyline through its points, in the order of its
//                     segments (one after the other), or of the points
//                     without segments; vertex k of m at t = k / (m - 1)
//   TrimmedCurve      t in [0, 1] runs from the first end point to the second
//                     over the basis curve's parameter (see curves.cpp)
//   TransformedCurve  the basis curve's point times transform_matrix, over the
//                     basis curve's domain
//   CompositeCurve    t in [0, 1]: the segments one after the other, each an
//                     equal share of the range, run backwards when its
//                     same_direction is False
//   NurbsCurve        de Boor's algorithm over the control points, weights and
//                     knots (see curves.cpp); the domain is the knots' range
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_bridge.h"
#include "math_core.h"
#include "mesh_model.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace curves {

using vantrel::ClrHandle;

// .NET type names.
constexpr const char* kCurveType = "Zantor.Vantrel.Entities.Curve";
constexpr const char* kLineType = "Zantor.Vantrel.Entities.Line";
constexpr const char* kCircleType = "Zantor.Vantrel.Entities.Circle";
constexpr const char* kEllipseType = "Zantor.Vantrel.Entities.Ellipse";
constexpr const char* kTrimmedCurveType = "Zantor.Vantrel.Entities.TrimmedCurve";
constexpr const char* kTransformedCurveType = "Zantor.Vantrel.Entities.TransformedCurve";
constexpr const char* kCompositeCurveType = "Zantor.Vantrel.Entities.CompositeCurve";
constexpr const char* kSegmentType = "Zantor.Vantrel.Entities.CompositeCurve+Segment";
constexpr const char* kNurbsCurveType = "Zantor.Vantrel.Entities.NurbsCurve";
constexpr const char* kNurbsDirectionType = "Zantor.Vantrel.Entities.NurbsDirection";
constexpr const char* kEndPointType = "Zantor.Vantrel.Entities.EndPoint";
constexpr const char* kVector4ArrayType = "Zantor.Vantrel.Utilities.Vector4[]";

constexpr const char* kProfileType = "Zantor.Vantrel.Profiles.Profile";
constexpr const char* kParameterizedProfileType = "Zantor.Vantrel.Profiles.ParameterizedProfile";
constexpr const char* kArbitraryProfileType = "Zantor.Vantrel.Profiles.ArbitraryProfile";
constexpr const char* kCenterLineProfileType = "Zantor.Vantrel.Profiles.CenterLineProfile";
constexpr const char* kMirroredProfileType = "Zantor.Vantrel.Profiles.MirroredProfile";
constexpr const char* kTextType = "Zantor.Vantrel.Profiles.Text";
constexpr const char* kFontFileType = "Zantor.Vantrel.Profiles.FontFile";

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

// Writes "<.NET type>.<delegate>(<argument>; ...)" to the journal, each
// argument as the generic members describe it, so that a member with a typed
// function journals exactly as it would without one.
void journal(const char* net_type, const char* delegate, const std::vector<std::string>& arguments);

// Argument texts of the journal.
std::string this_text(ClrHandle handle); // "this kind=0 handle type=..."; throws for a null handle
std::string double_text(double value);
std::string float_text(float value);
std::string int_text(int32_t value);
std::string byte_text(uint8_t value);
std::string string_text(const vantrel::StringRef* text);
std::string ref_text(const vantrel::HandleRef* reference);
std::string object_text(ClrHandle handle);
std::string bytes_text(const vantrel::ByteBufferRef* buffer);

// Whether the member whose typed function asks was told to answer null once
// (standin_curves_answer_null): true once, then the request is gone.
bool answer_null(const char* net_type, const char* delegate);

[[noreturn]] void throw_argument(const std::string& message);
[[noreturn]] void throw_out_of_range(const char* parameter);

// The object behind an instance handle, as the model class M, which must be
// of the delegate's .NET class or a class derived from it: .NET's
// NullReferenceException for a null or released handle, InvalidCastException
// for any other object.
template <class M>
std::shared_ptr<M> self(ClrHandle handle, const char* net_type) {
    std::shared_ptr<M> object = scene::model<M>(handle, net_type);
    if (!clr::is_assignable(object->type(), clr::find_type(net_type)))
        clr::throw_invalid_cast(*object, net_type);
    return object;
}

// A new object of the type, made by the type's factory (for the
// constructors that take arguments).
template <class M>
std::shared_ptr<M> made(const char* net_type) {
    auto object = std::dynamic_pointer_cast<M>(clr::create_object(net_type));
    if (!object)
        scene::throw_invalid_operation(std::string("No ") + net_type + " can be made.");
    return object;
}

// The type's objects are made as M.
template <class M>
void factory(const char* net_type) {
    clr::set_factory(net_type, [](const clr::TypeInfo* type) { return std::make_shared<M>(type); });
}

// ---------------------------------------------------------------------------
// End points
// ---------------------------------------------------------------------------

struct EndPointValue {
    bool cartesian = false;
    math::Vector3 point{{0, 0, 0}};
    double value = 0;
};

// A boxed EndPoint: copied whenever it is handed on, as .NET copies structs.
class EndPointModel final : public clr::Object, public ValueCopy {
public:
    EndPointModel(const clr::TypeInfo* type, EndPointValue value) : Object(type), value(value) {}
    std::shared_ptr<clr::Object> copy_value() const override;
    int32_t GetHashCode() override;
    bool Equals(const Object* other) override;
    std::u16string ToString() override;

    EndPointValue value;
};

// The value of an EndPoint argument (a HandleRef naming a boxed EndPoint).
EndPointValue end_point_argument(const vantrel::HandleRef* reference);
// A fresh handle of a new box of the value.
ClrHandle box_end_point(const EndPointValue& value);

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

struct Domain {
    double first = 0;
    double last = 1;
};

class CurveModel : public scene::EntityModel, public mesh::MeshConvertible {
public:
    using EntityModel::EntityModel;

    // A mesh of the points at 65 parameters spread evenly over the domain
    // (64 on a periodic curve, whose last point is its first), without
    // polygons (IMeshConvertible).
    std::shared_ptr<mesh::MeshModel> to_mesh() override;

    math::Vector3 color{{0, 0, 0}};

    // The parameter range. A curve that lacks what defines it (a trimmed
    // curve without basis, a NURBS curve without enough points, ...) throws
    // InvalidOperationException.
    virtual Domain domain() const;
    // The period of a closed curve's parameter (2 pi for circles and
    // ellipses), 0 for none: a periodic curve takes any parameter, the others
    // only those of their domain (ArgumentOutOfRangeException for the rest).
    virtual double period() const { return 0; }
    // The point at the parameter. Curve itself is abstract: no point
    // (NotSupportedException).
    virtual math::Vector3 point_at(double t) const;
    // The parameter of the curve's point nearest to `point`; by default the
    // nearest of 1024 points spread evenly over the domain.
    virtual double parameter_of(const math::Vector3& point) const;
    // The curves this one is built on.
    virtual std::vector<std::shared_ptr<CurveModel>> parts() const { return {}; }

    // The point at a parameter s in [0, 1] spread linearly over the domain.
    math::Vector3 point_at_fraction(double s) const;
    // Whether `other` is this curve or one it is built on, however far down.
    bool reaches(const CurveModel* other) const;
};

// A null handle gives null; another curve: that curve, or .NET's
// InvalidCastException.
std::shared_ptr<CurveModel> curve_or_null(ClrHandle handle);
// Refuses (ArgumentException) a part that would build `whole` on itself.
void check_part(const CurveModel& whole, const std::shared_ptr<CurveModel>& part);

// ---------------------------------------------------------------------------
// NURBS
// ---------------------------------------------------------------------------

// NurbsType values.
constexpr int32_t kOpen = 0;
constexpr int32_t kClosed = 1;
constexpr int32_t kPeriodic = 2;

// What de Boor's algorithm runs on: the homogeneous control points after the
// type's appending, the knots and the parameter range.
struct NurbsNet {
    size_t p = 0;
    std::vector<math::Vector4> weighted;
    std::vector<double> knots;
    Domain domain;
};

// The net of control points (x, y, z and the weight, used when `rational`)
// of a degree and NurbsType, over the knots given or, without them, knots
// derived from the type (see curves.cpp). InvalidOperationException, naming
// the `noun` ("curve"), for a negative degree, too few points or unfit knots.
NurbsNet nurbs_net(const std::vector<math::Vector4>& points, int64_t degree, int32_t type, bool rational,
                   const std::optional<std::vector<double>>& knots, const char* noun);
// The homogeneous point at u of the net's range: de Boor's algorithm.
math::Vector4 nurbs_homogeneous(const NurbsNet& net, double u);

// The settings of a NurbsDirection (curves.cpp); InvalidCastException for
// another object.
struct DirectionSettings {
    int64_t degree = 3;
    int32_t divisions = 10;
    int32_t type = kOpen;
    int32_t count = 0;
};
DirectionSettings direction_settings(const clr::Object& direction);

// ---------------------------------------------------------------------------
// Profile areas
// ---------------------------------------------------------------------------

// A profile's area in the XY plane: its outer contour, counter-clockwise, and
// for a hollow shape the contour of its hole, with as many points, each
// matched to the outer point of the same place (see profiles.cpp).
struct Outline {
    std::vector<math::Vector2> outer;
    std::vector<math::Vector2> inner;
};

// The area of a profile; NotSupportedException for a profile without an
// area of its own (Profile, ParameterizedProfile, Text),
// InvalidOperationException for one that lacks what defines it.
Outline profile_outline(const clr::Object& profile);

// ---------------------------------------------------------------------------
// Registration (register_curve_classes calls both)
// ---------------------------------------------------------------------------

void register_curves();
void register_profiles();

} // namespace curves
} // namespace bridge
