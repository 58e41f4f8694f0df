// The geometries of Zantor.Vantrel.Entities described by control points
// (mesh_model.h gives their common Geometry):
//
//   Shape         a geometry of its own; Shape(name) names it;
//                 from_control_points(points) makes one whose control points
//                 are the points (w 1) of a Vector3[] or of a Python list or
//                 sequence of Vector3, read during the call (a null argument
//                 or element is ArgumentNullException); indices is a live
//                 list of int32 the shape owns (empty until given)
//   NurbsSurface  a geometry whose control points (x, y, z and the weight)
//                 form a grid of u.count by v.count points, u running fastest
//                 (point (i, j) is control point j * u.count + i); u and v are
//                 its two NurbsDirection objects, made with the surface (each
//                 read hands out the very object). to_mesh evaluates the
//                 surface, rational by the weights, at u.divisions + 1 by
//                 v.divisions + 1 parameters spread evenly over the knots'
//                 ranges (each direction's knots derived from its degree and
//                 type as a NURBS curve's are; curves.cpp), giving those
//                 points and a quad between each four neighbours; a grid that
//                 does not match the counts, or too few points for a degree,
//                 is InvalidOperationException; more than kMaxSegments
//                 divisions, or more than kMaxPoints points, too.
//   Patch         a geometry with its two PatchDirection objects, made with
//                 the patch (each read hands out the very object)
//
// NurbsSurface(name), Patch(name) and Shape(name) name the new geometry.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "curve_model.h"
#include "generic_collections.h"
#include "mesh_model.h"
#include "runtime.h"
#include "scene_model.h"
#include "solid_model.h"

namespace bridge {
namespace surfaces {
namespace {

using math::Vector4;
using vantrel::ClrHandle;
using vantrel::StringRef;

constexpr const char* kShapeType = "Zantor.Vantrel.Entities.Shape";
constexpr const char* kNurbsSurfaceType = "Zantor.Vantrel.Entities.NurbsSurface";
constexpr const char* kPatchType = "Zantor.Vantrel.Entities.Patch";
constexpr const char* kPatchDirectionType = "Zantor.Vantrel.Entities.PatchDirection";

class NurbsSurfaceModel final : public mesh::GeometryModel, public mesh::MeshConvertible {
public:
    using GeometryModel::GeometryModel;
    std::shared_ptr<mesh::MeshModel> to_mesh() override;
};

// A direction of the surface: the object its bag keeps.
curves::DirectionSettings direction(const mesh::GeometryModel& surface, const char* name) {
    auto found = surface.bag_values.find(name);
    if (found == surface.bag_values.end() || !found->second.object)
        scene::throw_invalid_operation(std::string("The surface has no ") + name + " direction.");
    return curves::direction_settings(*found->second.object);
}

int64_t divisions_of(const curves::DirectionSettings& settings) {
    if (settings.divisions > solids::kMaxSegments)
        scene::throw_invalid_operation("A surface takes at most " + std::to_string(solids::kMaxSegments) +
                                       " divisions in a direction.");
    return std::max<int64_t>(1, settings.divisions);
}

// The point of a homogeneous one, as a control point of a net that weights
// it again.
Vector4 unweighted(const Vector4& h) {
    if (h.c[3] == 0)
        scene::throw_invalid_operation("The weights of the surface give no point at this parameter.");
    return Vector4{{h.c[0] / h.c[3], h.c[1] / h.c[3], h.c[2] / h.c[3], h.c[3]}};
}

std::shared_ptr<mesh::MeshModel> NurbsSurfaceModel::to_mesh() {
    const curves::DirectionSettings u = direction(*this, "U"), v = direction(*this, "V");
    if (u.count < 1 || v.count < 1 ||
        static_cast<uint64_t>(u.count) * static_cast<uint64_t>(v.count) != control_points.size())
        scene::throw_invalid_operation("The surface has " + std::to_string(control_points.size()) +
                                       " control points; its directions count " + std::to_string(u.count) + " by " +
                                       std::to_string(v.count) + ".");
    // One net along u for each row of the grid.
    std::vector<curves::NurbsNet> rows;
    for (int32_t j = 0; j < v.count; ++j) {
        const auto first = control_points.begin() + static_cast<std::ptrdiff_t>(j) * u.count;
        rows.push_back(curves::nurbs_net(std::vector<Vector4>(first, first + u.count), u.degree, u.type, true,
                                         std::nullopt, "surface"));
    }
    const int64_t across = divisions_of(u), along = divisions_of(v);
    if ((across + 1) * (along + 1) > solids::kMaxPoints)
        scene::throw_invalid_operation("A surface takes at most " + std::to_string(solids::kMaxPoints) + " points.");
    const curves::Domain u_range = rows.front().domain;
    std::shared_ptr<mesh::MeshModel> made = mesh::new_mesh(name);
    for (int64_t a = 0; a <= across; ++a) {
        const double s = u_range.first + (u_range.last - u_range.first) * static_cast<double>(a) / across;
        std::vector<Vector4> column;
        for (const curves::NurbsNet& row : rows)
            column.push_back(unweighted(curves::nurbs_homogeneous(row, s)));
        const curves::NurbsNet net = curves::nurbs_net(column, v.degree, v.type, true, std::nullopt, "surface");
        for (int64_t b = 0; b <= along; ++b) {
            const double t = net.domain.first + (net.domain.last - net.domain.first) * static_cast<double>(b) / along;
            const Vector4 point = unweighted(curves::nurbs_homogeneous(net, t));
            made->add_control_point(Vector4{{point.c[0], point.c[1], point.c[2], 1}});
        }
    }
    const auto index = [&](int64_t a, int64_t b) { return static_cast<int32_t>(a * (along + 1) + b); };
    for (int64_t a = 0; a < across; ++a)
        for (int64_t b = 0; b < along; ++b)
            made->add_polygon({index(a, b), index(a + 1, b), index(a + 1, b + 1), index(a, b + 1)});
    return made;
}

// A geometry of the class made by its factory, named.
ClrHandle named(const char* net_type, const char* delegate, const StringRef* name) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        curves::journal(net_type, delegate, {curves::string_text(name)});
        auto made = std::dynamic_pointer_cast<scene::Q3DObjectModel>(clr::create_object(net_type));
        made->name = scene::text_argument(name);
        return clr::new_handle(made);
    });
}

// The two directions a surface or patch is made with.
void add_directions(mesh::GeometryModel& geometry, const char* direction_type) {
    for (const char* name : {"U", "V"}) {
        BagValue direction;
        direction.kind = BagValue::Object;
        direction.object = clr::create_object(direction_type);
        geometry.bag_values[name] = direction;
    }
}

ClrHandle shape_from_points(const vantrel::HandleRef* points) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        curves::journal(kShapeType, "call_000_FromControlPoints", {curves::ref_text(points)});
        auto list = std::dynamic_pointer_cast<generic::ElementList>(
            generic::collection_argument("Zantor.Vantrel.Utilities.Vector3[]", points));
        if (!list)
            scene::throw_argument_null("controlPoints");
        auto shape = std::dynamic_pointer_cast<mesh::GeometryModel>(clr::create_object(kShapeType));
        for (size_t k = 0; k < list->size(); ++k) {
            std::shared_ptr<clr::Object> item = list->at(k);
            math::Vector3 point{};
            if (!item || !math::unbox(*item, point))
                scene::throw_argument_null("controlPoints");
            shape->add_control_point(Vector4{{point.c[0], point.c[1], point.c[2], 1}});
        }
        return clr::new_handle(shape);
    });
}

} // namespace

void register_surfaces() {
    clr::set_factory(kShapeType, [](const clr::TypeInfo* made) { return std::make_shared<mesh::GeometryModel>(made); });
    clr::set_factory(kNurbsSurfaceType, [](const clr::TypeInfo* made) {
        auto surface = std::make_shared<NurbsSurfaceModel>(made);
        add_directions(*surface, curves::kNurbsDirectionType);
        return surface;
    });
    clr::set_factory(kPatchType, [](const clr::TypeInfo* made) {
        auto patch = std::make_shared<mesh::GeometryModel>(made);
        add_directions(*patch, kPatchDirectionType);
        return patch;
    });
    solids::add_mesh_convertible(kNurbsSurfaceType);

    catalogue::define(kShapeType, "ctor_001_Shape",
                      +[](const StringRef* name) { return named(kShapeType, "ctor_001_Shape", name); });
    catalogue::define(kNurbsSurfaceType, "ctor_001_NurbsSurface",
                      +[](const StringRef* name) { return named(kNurbsSurfaceType, "ctor_001_NurbsSurface", name); });
    catalogue::define(kPatchType, "ctor_001_Patch",
                      +[](const StringRef* name) { return named(kPatchType, "ctor_001_Patch", name); });
    catalogue::define(kShapeType, "call_000_FromControlPoints", &shape_from_points);
    catalogue::define(kShapeType, "get_Indices", +[](ClrHandle h) {
        return clr::guard<vantrel::HandleRef>(vantrel::HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            curves::journal(kShapeType, "get_Indices", {curves::this_text(h)});
            auto shape = curves::self<mesh::GeometryModel>(h, kShapeType);
            // Told to answer null: a null handle, or with the ":python" form a
            // Python-object record without its object.
            if (curves::answer_null(kShapeType, "get_Indices"))
                return vantrel::HandleRef{vantrel::kHandleObject, nullptr};
            if (curves::answer_null(kShapeType, "get_Indices:python"))
                return vantrel::HandleRef{vantrel::kHandlePyObject, nullptr};
            return vantrel::HandleRef{vantrel::kHandleObject,
                                      generic::list_handle(generic::owned_list(shape, "Indices", "1C150A13"))};
        });
    });
    catalogue::define(kNurbsSurfaceType, "call_000_ToMesh", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            curves::journal(kNurbsSurfaceType, "call_000_ToMesh", {curves::this_text(h)});
            return clr::new_handle(curves::self<NurbsSurfaceModel>(h, kNurbsSurfaceType)->to_mesh());
        });
    });
}

} // namespace surfaces
} // namespace bridge
