// Geometries, meshes, point clouds and vertex elements (mesh_model.h), the
// polygon tools, and the members of other classes that read geometries:
//
//   Geometry           create_element / create_element_uv make an element of
//                      the kind's own .NET class (VertexElementNormal, ...),
//                      mapped and referenced as asked (control point and
//                      direct by default), and add it; a geometry holds one
//                      element of each kind (one UV layer per texture
//                      mapping): creating a second is InvalidOperationException
//                      "The geometry already has a <kind> element.", and so
//                      is adding one. get_element / get_vertex_element_of_uv
//                      find them (null for none). deformers is a live list.
//   Mesh               from a height map (texture data): a height field, one
//                      control point per pixel (column, row, the mean of its
//                      red, green and blue over 255), quads (or two triangles
//                      each) between neighbouring pixels, placed by the
//                      transform; create_polygon with three or four indices; a polygon
//                      of fewer than three corners is ArgumentException "A
//                      polygon needs at least three vertices.", a negative
//                      index ArgumentOutOfRangeException. get_polygon_size
//                      outside the polygons is ArgumentOutOfRangeException.
//                      triangulate: a new mesh of fan triangles; to_mesh: a
//                      copy; optimize: a copy whose control points equal
//                      within the tolerance (0 for the first overload) are
//                      merged, the first kept, polygons renumbered, unused
//                      points dropped, control point layers following the
//                      kept points; is_manifold: every edge is shared by
//                      exactly two polygons, once in each direction. The
//                      boolean operations need a solid modeller the stand-in
//                      does not have: NotSupportedException "Boolean
//                      operations on meshes need a solid modeller, which this
//                      build does not have." (after ArgumentNullException
//                      for a null mesh). Iteration yields each polygon's
//                      indices as an Int32 array.
//   PointCloud         from_geometry copies the control points (density: at
//                      most that many, evenly picked); dimension is optional.
//   PolygonBuilder     begin, add_vertex, end: a polygon of the vertices
//                      added; begin twice, or add_vertex / end outside
//                      begin ... end, is InvalidOperationException.
//   PolygonModifier    triangulate (a scene: its meshes in place; a mesh: a
//                      new one), merge_mesh (the meshes under the nodes, their
//                      global transforms applied, into one new mesh),
//                      scale (the control points of the meshes under a scene or
//                      node), apply_transform (the node's meshes' points
//                      transformed), generate_normal (a control point layer
//                      of point_normals), generate_uv (a planar projection
//                      along each point's strongest normal axis, scaled into
//                      [0, 1]), build_tangent_binormal (tangent and binormal
//                      layers at right angles to the normals), split_mesh (by
//                      the material of each polygon: a mesh whose polygons
//                      share one material, or that has no material layer,
//                      stays whole).
//   Vertex elements    name, modes, clear, copy_to (same data kind, else
//                      InvalidOperationException), user data.
//   BoundingBox.from_geometry   the box of the control points (divided by w
//                      when w is neither 0 nor 1); a null box for none.
//   get_bounding_box   of a node: the box of the geometry of its subtree in
//                      its own space (its own transform left out; each node's
//                      geometric transform applied to its entities, each
//                      descendant's transform to its subtree); of an entity:
//                      the box of its geometry in its own space. A mesh or
//                      point cloud counts by its control points, a tri mesh
//                      by the positions of its vertices (none without a
//                      position field), a shape, solid, curve or profile by
//                      the mesh it makes; cameras and lights have no
//                      geometry. A null box for none; the infinite box for a
//                      half-space, which has no end. Without transforms the
//                      box is from_geometry's, infinite coordinates included.
//   VertexDeclaration.from_geometry   a position field, then one field per
//                      normal, binormal, tangent, UV and vertex colour layer,
//                      in single precision when asked.
//   Watermark          encode: a copy of the mesh carrying the text (and
//                      password); decode: the text, or null when there is none
//                      or the password differs. A mesh carrying a permanent
//                      watermark refuses another: InvalidOperationException.
//
// Test controls (exported; tests/support/mesh_standin.py):
//   standin_mesh_add_points(handle, text)   appends control points to a
//       geometry: "x,y,z[,w];..." (w 1 when left out)
//   standin_mesh_describe(handle)   a new str: "points=x,y,z,w;... polygons=
//       a,b,c;... elements=<kind>:<mapping>:<reference>:<count>;..." of a
//       geometry (polygons of a mesh only); null for no geometry
//   standin_mesh_element_data(handle, text)   sets the data of an element:
//       "x,y,z,w;..." for vector layers, "n;..." for numbers
//   standin_mesh_element_describe(handle)   a new str of an element's data
//       and indices: "data=...;... indices=...;..."
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "driver.h"
#include "catalogue_bridge.h"
#include "generic_collections.h"
#include "math_core.h"
#include "mesh_model.h"
#include "render_model.h"
#include "runtime.h"
#include "scene_model.h"
#include "vertex_layout.h"

namespace bridge {
namespace mesh {

using scene::model;
using scene::model_or_null;
using vantrel::HandleRef;
using vantrel::StringRef;

namespace {

// Prefix joined to the short class names below, both to create an element's type and to recognise
// one from its TypeInfo. Keeping it in one place means the two directions cannot drift apart.
const std::string kNs = "Zantor.Vantrel.Entities.";

// Every geometry made, for the deformers' owners (weak: a dropped geometry
// leaves an expired entry, pruned as geometries are made).
std::vector<std::weak_ptr<GeometryModel>>& geometries() {
    // A function-local static is built on first use, so the registry exists whichever factory runs
    // first. It holds weak pointers, so being listed here does not keep a geometry alive; readers
    // must lock each entry and skip those that are gone.
    static std::vector<std::weak_ptr<GeometryModel>> made;
    return made;
}

// The factory body shared by the geometry types that register_meshes sets up. A geometry made in
// another way would be missing from the registry, and a deformer in its list would then find no
// owner through get_Owner.
template <class M>
std::shared_ptr<clr::Object> made_geometry(const clr::TypeInfo* type) {
    auto made = std::make_shared<M>(type);
    auto& all = geometries();
    // Expired entries are dropped before the new one is added, which keeps the list near the
    // number of live geometries. The price is a pass over the whole list for each geometry made.
    all.erase(std::remove_if(all.begin(), all.end(), [](const std::weak_ptr<GeometryModel>& g) { return g.expired(); }),
              all.end());
    all.push_back(made);
    return made;
}
constexpr const char* kPolygonBuilderType = "Zantor.Vantrel.Entities.PolygonBuilder";
constexpr const char* kPolygonModifierType = "Zantor.Vantrel.Entities.PolygonModifier";
constexpr const char* kWatermarkType = "Zantor.Vantrel.Utilities.Watermark";
constexpr const char* kBoundingBoxType = "Zantor.Vantrel.Utilities.BoundingBox";
constexpr const char* kHalfSpaceType = "Zantor.Vantrel.Entities.HalfSpace";
constexpr const char* kDeformerType = "Zantor.Vantrel.Deformers.Deformer";
constexpr const char* kMeshConvertibleBridge = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_IMeshCon_22AF51A0";

// The noreturn mark lets callers such as element_class go on to use a pointer after the check
// without a dead return statement. The same holds for the two helpers below.
[[noreturn]] void throw_argument(const std::string& message) { throw_net("System.ArgumentException", message); }

// The text follows the message .NET itself gives for this exception, with the parameter's name in
// the tail, so the name passed in should be the one the .NET member uses.
[[noreturn]] void throw_out_of_range(const char* parameter) {
    throw_net("System.ArgumentOutOfRangeException",
              std::string("Specified argument was out of the range of valid values. (Parameter '") + parameter +
                  "')");
}

[[noreturn]] void throw_not_supported(const std::string& message) {
    throw_net("System.NotSupportedException", message);
}

// One row ties together the three things that must agree for an element class: its kind number,
// its class name and which of the model's vectors holds its values.
struct ElementClass {
    int32_t kind;
    const char* name;   // the .NET class, without the namespace
    // Tells data_size, append_value and the copy_to check which storage counts. The other vectors
    // of an element of this class are expected to stay empty.
    DataKind data;
};

// Searched in both directions: by kind when an element is created, by class name when the
// VertexElementModel constructor works out what it is. Material has no data vector because its
// values are the indices themselves, as split_parts reads them. Its data_size is therefore 0, and
// value_position gives nothing for it.
const ElementClass kElementClasses[] = {
    {kBinormal, "VertexElementBinormal", DataKind::Vectors},
    {kNormal, "VertexElementNormal", DataKind::Vectors},
    {kTangent, "VertexElementTangent", DataKind::Vectors},
    {kMaterial, "VertexElementMaterial", DataKind::None},
    {kPolygonGroup, "VertexElementPolygonGroup", DataKind::Ints},
    {kUV, "VertexElementUV", DataKind::Vectors},
    {kVertexColor, "VertexElementVertexColor", DataKind::Vectors},
    {kSmoothingGroup, "VertexElementSmoothingGroup", DataKind::Ints},
    {kVertexCrease, "VertexElementVertexCrease", DataKind::Doubles},
    {kEdgeCrease, "VertexElementEdgeCrease", DataKind::Doubles},
    {kUserData, "VertexElementUserData", DataKind::UserData},
    {kVisibility, "VertexElementVisibility", DataKind::Bools},
    {kSpecular, "VertexElementSpecular", DataKind::Vectors},
    {kWeight, "VertexElementWeight", DataKind::Doubles},
    {kHole, "VertexElementHole", DataKind::Bools},
};

// Gives null for a number outside the table. element_class is the place that turns that into an
// ArgumentException, so callers wanting an error should go through it.
const ElementClass* class_of_kind(int32_t kind) {
    for (const ElementClass& entry : kElementClasses)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

// Gives null for a null type and for classes that are not in the table, such as the
// VertexElementFVector template that register_elements also gives a factory. The comparison is on
// the exact full name, so a derived class is not recognised as its base.
const ElementClass* class_of_type(const clr::TypeInfo* type) {
    for (const ElementClass& entry : kElementClasses)
        if (type && type->name == kNs + entry.name)
            return &entry;
    return nullptr;
}

// The names are picked by position, so their order has to follow the numeric values of the kind
// constants. A new kind needs an entry here, a matching limit in the range check and a row in
// kElementClasses. Numbers outside the range read as "unknown", which keeps error messages and
// descriptions working for elements of the template classes.
const char* kind_name(int32_t kind) {
    static const char* const names[] = {"Binormal", "Normal", "Tangent", "Material", "PolygonGroup",
                                        "UV", "VertexColor", "SmoothingGroup", "VertexCrease", "EdgeCrease",
                                        "UserData", "Visibility", "Specular", "Weight", "Hole"};
    return kind >= 0 && kind < 15 ? names[kind] : "unknown";
}

// Accepts 0 to last, both included. It serves the enumeration arguments, which arrive from outside
// as plain integers and would otherwise be stored or switched on unchecked.
void check_mode(int32_t value, int32_t last, const char* parameter) {
    if (value < 0 || value > last)
        throw_out_of_range(parameter);
}

// Turns a homogeneous point into a plain one. For example (2, 4, 6, 2) becomes (1, 2, 3).
math::Vector3 point3(const math::Vector4& point) {
    const double w = point.c[3];
    // A w of 1 needs no division and skipping it keeps the coordinates bit for bit. A w of 0 would
    // divide by zero, so such a point keeps its x, y and z as they are.
    if (w != 0 && w != 1)
        return math::vec3(point.c[0] / w, point.c[1] / w, point.c[2] / w);
    return math::vec3(point.c[0], point.c[1], point.c[2]);
}

// Matrix times column vector, with the matrix stored row by row: a translation sits in c[3], c[7]
// and c[11] and takes effect in proportion to w. The result keeps its own w and is not divided;
// point3 does that for readers that need three coordinates.
math::Vector4 transformed(const math::Matrix4& m, const math::Vector4& p) {
    math::Vector4 out{};
    for (int row = 0; row < 4; ++row)
        out.c[row] = m.c[row * 4] * p.c[0] + m.c[row * 4 + 1] * p.c[1] + m.c[row * 4 + 2] * p.c[2] +
                     m.c[row * 4 + 3] * p.c[3];
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

VertexElementModel::VertexElementModel(const clr::TypeInfo* type) : Object(type) {
    // The kind and data kind follow from the type alone, so an element made by any factory or by
    // make_shared on a type comes out consistent. For a type outside the table both members keep
    // the defaults of the model.
    if (const ElementClass* entry = class_of_type(type)) {
        kind = entry->kind;
        data_kind = entry->data;
    }
}

// Empties every storage, not just the one the data kind uses, and the indices with it, so no index
// is left pointing into missing data. The name, the modes and the texture mapping stay;
// build_tangents relies on being able to clear a layer and refill the same object.
void VertexElementModel::clear() {
    indices.clear();
    vectors.clear();
    ints.clear();
    doubles.clear();
    bools.clear();
    user_data = scene::Value{};
}

// The data kind is compared, not the element kind, so a normal layer may be copied into a UV
// layer, both being vectors. The check comes before the first assignment, so a refused copy leaves
// the target as it was. The target keeps its own kind and texture mapping, which is why
// element_copy sets the latter itself.
void VertexElementModel::copy_to(VertexElementModel& target) const {
    // Copying onto itself changes nothing, so it ends here.
    if (&target == this)
        return;
    if (target.data_kind != data_kind)
        throw_net("System.InvalidOperationException", "A " + std::string(kind_name(kind)) +
                                                          " element cannot be copied into a " + kind_name(target.kind) +
                                                          " element.");
    target.name = name;
    target.mapping_mode = mapping_mode;
    target.reference_mode = reference_mode;
    target.indices = indices;
    target.vectors = vectors;
    target.ints = ints;
    target.doubles = doubles;
    target.bools = bools;
    target.user_data = user_data;
}

// The number of values in the one vector the data kind selects. Elements whose kind has no such
// vector, material and user data among them, report 0 whatever their indices hold.
size_t VertexElementModel::data_size() const {
    switch (data_kind) {
    case DataKind::Vectors: return vectors.size();
    case DataKind::Ints: return ints.size();
    case DataKind::Doubles: return doubles.size();
    case DataKind::Bools: return bools.size();
    default: return 0;
    }
}

// Each component goes through float and back, so the stored double carries only single precision:
// 0.1 becomes about 0.10000000149. Generated normals, UVs and tangents are rounded this way.
math::Vector4 single(const math::Vector4& value) {
    math::Vector4 out{};
    for (int i = 0; i < 4; ++i)
        out.c[i] = static_cast<double>(static_cast<float>(value.c[i]));
    return out;
}

// Finds where a layer keeps the value for one corner of one polygon. The caller passes all three
// candidates: the control point's index, the corner counted over the whole mesh (corner_of plus
// the place in the polygon) and the polygon's number. With a per-corner indexed layer, corner 5
// and indices[5] equal to 2, the result is 2 if the layer holds at least three values.
std::optional<size_t> value_position(const VertexElementModel& layer, size_t point, size_t corner, size_t polygon) {
    size_t position = 0;
    switch (layer.mapping_mode) {
    // The mapping picks which of the three numbers counts. A layer with one value for all keeps
    // position 0, and a mapping that none of the three can address, such as one by edge, gives no
    // position.
    case kControlPoint: position = point; break;
    case kPolygonVertex: position = corner; break;
    case kPolygon: position = polygon; break;
    case kAllSame: break;
    default: return std::nullopt;
    }
    // Every reference mode other than direct is treated as indexed. The size test must come first,
    // as it guards the read of the index, and a negative index means that the corner has no value.
    if (layer.reference_mode != kDirect) {
        if (position >= layer.indices.size() || layer.indices[position] < 0)
            return std::nullopt;
        position = static_cast<size_t>(layer.indices[position]);
    }
    // This last bound covers both routes, the direct position and the one read from the indices,
    // so a position that is returned can be used on the data vector without another check.
    if (position >= layer.data_size())
        return std::nullopt;
    return position;
}

// Because an unknown kind throws here, the result is never null and can be joined to the namespace
// directly.
const char* element_class(int32_t kind) {
    const ElementClass* entry = class_of_kind(kind);
    if (!entry)
        throw_argument("Unknown vertex element type " + std::to_string(kind) + ".");
    return entry->name;
}

// Goes through the runtime's type registry and not through make_shared, so the object is made by
// the factory of its class. Its constructor then fills in the kind from the type. The caller still
// has to set the modes if the defaults do not suit, and has to add the element to a geometry.
std::shared_ptr<VertexElementModel> new_element(int32_t kind) {
    const std::string type = kNs + element_class(kind);
    auto made = std::dynamic_pointer_cast<VertexElementModel>(clr::create_object(type));
    if (!made)
        throw_net("System.InvalidOperationException", "No " + type + " can be made.");
    return made;
}

// The first match in list order. The texture mapping matters for UV layers alone, and a negative
// one accepts whichever UV layer comes first; for the other kinds the argument is ignored.
std::shared_ptr<VertexElementModel> GeometryModel::element(int32_t kind, int32_t texture_mapping) const {
    for (const auto& candidate : vertex_elements)
        if (candidate->kind == kind && (kind != kUV || texture_mapping < 0 || candidate->texture_mapping == texture_mapping))
            return candidate;
    return nullptr;
}

// Enforces one element per kind, with UV layers told apart by texture mapping: two UV layers with
// mappings 0 and 1 can live together, two with mapping 0 cannot. The whole list is checked before
// the element is appended, so a refusal leaves the geometry unchanged. Code that pushes into
// vertex_elements directly has to keep this rule itself.
void GeometryModel::add_element(const std::shared_ptr<VertexElementModel>& added) {
    if (!added)
        scene::throw_argument_null("element");
    for (const auto& candidate : vertex_elements)
        if (candidate == added || (candidate->kind == added->kind &&
                                   (added->kind != kUV || candidate->texture_mapping == added->texture_mapping)))
            scene::throw_invalid_operation("The geometry already has a " + std::string(kind_name(added->kind)) +
                                           " element.");
    vertex_elements.push_back(added);
}

// The rules for a polygon as it enters a mesh. There is no upper limit on an index, because
// polygons may be created before the control points they name. Code that reads points through a
// polygon therefore has to test the index against the point count, as point_normals and optimized
// do.
void check_polygon(const std::vector<int32_t>& indices) {
    // The size is tested first, so two corners with a negative index count as too few vertices and
    // not as an index out of range.
    if (indices.size() < 3)
        throw_argument("A polygon needs at least three vertices.");
    for (int32_t index : indices)
        if (index < 0)
            throw_out_of_range("indices");
}

// Takes the list by value and moves it in, and checks it before the mesh is touched. Functions
// that derive polygons from an existing mesh append to the list directly, as those indices passed
// this check when they were added.
void MeshModel::add_polygon(std::vector<int32_t> indices) {
    check_polygon(indices);
    polygons.push_back(std::move(indices));
}

// The number of corners in all polygons before this one, which is the first position of the
// polygon in a layer mapped by polygon corner. With polygons of 4, 3 and 4 corners, corner_of(2)
// is 7. A number past the end gives the total. Each call adds up from the start, so a loop over
// all polygons should keep a running sum, as triangulated does.
size_t MeshModel::corner_of(size_t polygon) const {
    size_t corners = 0;
    for (size_t i = 0; i < polygon && i < polygons.size(); ++i)
        corners += polygons[i].size();
    return corners;
}

size_t MeshModel::corner_count() const { return corner_of(polygons.size()); }

namespace {

// A new geometry of the .NET type, named; `refusal` when none can be made.
template <class T>
std::shared_ptr<T> new_geometry(const char* type, const char* refusal, std::optional<std::u16string> name) {
    // Creation goes through the registered factory, so the new geometry also enters the
    // geometries() registry. This works only after register_meshes has set the factories.
    auto made = std::dynamic_pointer_cast<T>(clr::create_object(type));
    if (!made)
        throw_net("System.InvalidOperationException", refusal);
    made->name = std::move(name);
    return made;
}

} // namespace

std::shared_ptr<MeshModel> new_mesh(std::optional<std::u16string> name) {
    return new_geometry<MeshModel>(kMeshType, "No mesh can be made.", std::move(name));
}

std::shared_ptr<PointCloudModel> new_point_cloud(std::optional<std::u16string> name) {
    return new_geometry<PointCloudModel>(kPointCloudType, "No point cloud can be made.", std::move(name));
}

std::shared_ptr<MeshModel> mesh_of(ClrHandle handle) { return model<MeshModel>(handle, kMeshType); }

namespace {

// Built from the same type as the source, so the constructor gives it the data kind that belongs
// to the type and copy_to accepts it. The copy shares no storage with the original; changing one
// layer does not change the other.
std::shared_ptr<VertexElementModel> element_copy(const VertexElementModel& element) {
    auto made = std::make_shared<VertexElementModel>(element.type());
    made->texture_mapping = element.texture_mapping;
    element.copy_to(*made);
    return made;
}

// An element's value at position `at` of its data, copied into `into`.
void append_value(const VertexElementModel& from, size_t at, VertexElementModel& into) {
    // Only the vector of the source's data kind is read, and the same vector of the target is
    // extended. A position past the end adds nothing, so no filler value is invented for data the
    // source does not have.
    switch (from.data_kind) {
    case DataKind::Vectors: if (at < from.vectors.size()) into.vectors.push_back(from.vectors[at]); break;
    case DataKind::Ints: if (at < from.ints.size()) into.ints.push_back(from.ints[at]); break;
    case DataKind::Doubles: if (at < from.doubles.size()) into.doubles.push_back(from.doubles[at]); break;
    case DataKind::Bools: if (at < from.bools.size()) into.bools.push_back(from.bools[at]); break;
    default: break;
    }
}

// The element rebuilt for new positions: position i of the result takes
// position sources[i] of the element (of its indices when it is indexed,
// else of its data).
std::shared_ptr<VertexElementModel> remapped(const VertexElementModel& element, const std::vector<size_t>& sources,
                                             int32_t mapping) {
    // A direct layer gets new data, an indexed one only new indices. With sources 0, 2, 3 a direct
    // layer A, B, C, D becomes A, C, D, while an indexed layer with indices 5, 6, 7, 8 becomes 5,
    // 7, 8 over the same data.
    auto made = std::make_shared<VertexElementModel>(element.type());
    made->texture_mapping = element.texture_mapping;
    made->name = element.name;
    made->mapping_mode = mapping;
    made->reference_mode = element.reference_mode;
    made->user_data = element.user_data;
    if (element.reference_mode == kDirect) {
        for (size_t source : sources)
            append_value(element, source, *made);
    } else {
        // The data goes over whole, including values that no index uses any more, because the
        // copied indices still count from the start of the old data. Dropping unused values would
        // mean renumbering the indices as well.
        made->vectors = element.vectors;
        made->ints = element.ints;
        made->doubles = element.doubles;
        made->bools = element.bools;
        for (size_t source : sources)
            if (source < element.indices.size())
                made->indices.push_back(element.indices[source]);
    }
    return made;
}

} // namespace

std::shared_ptr<MeshModel> copy_of(const MeshModel& mesh) {
    // A copy that can be edited without touching the source: points, polygons and edges are copied
    // by value and each layer is cloned by element_copy. Sharing the element pointers instead
    // would let a change on the copy show up in the original.
    std::shared_ptr<MeshModel> made = new_mesh(mesh.name);
    made->control_points = mesh.control_points;
    made->polygons = mesh.polygons;
    made->edges = mesh.edges;
    made->visible = mesh.visible;
    made->cast_shadows = mesh.cast_shadows;
    made->receive_shadows = mesh.receive_shadows;
    for (const auto& element : mesh.vertex_elements)
        made->vertex_elements.push_back(element_copy(*element));
    return made;
}

std::vector<std::vector<int32_t>> fan(const std::vector<int32_t>& polygon) {
    // The triangles are given as places within the polygon, not as control point indices, so that
    // a caller can look up both the point and the per-corner data. A quad gives (0, 1, 2) and (0,
    // 2, 3), a polygon of n corners n - 2 triangles.
    std::vector<std::vector<int32_t>> triangles;
    // Written as i + 1 < size because size - 1 would wrap round for an empty list. Fewer than
    // three corners give no triangle. Each triangle starts at corner 0 and keeps the polygon's
    // winding.
    for (size_t i = 1; i + 1 < polygon.size(); ++i)
        triangles.push_back({0, static_cast<int32_t>(i), static_cast<int32_t>(i + 1)});
    return triangles;
}

std::shared_ptr<MeshModel> triangulated(const MeshModel& mesh) {
    // The control points stay as they are and only the polygons change, so while the triangles are
    // made two lists record where each new corner and each new polygon came from. The vertex
    // layers are rebuilt from those lists at the end.
    std::shared_ptr<MeshModel> made = new_mesh(mesh.name);
    made->control_points = mesh.control_points;
    made->visible = mesh.visible;
    made->cast_shadows = mesh.cast_shadows;
    made->receive_shadows = mesh.receive_shadows;
    // For a quad followed by a triangle the corner sources are 0, 1, 2, 0, 2, 3, 4, 5, 6 and the
    // polygon sources 0, 0, 1.
    std::vector<size_t> corner_sources, polygon_sources;
    // The first corner of the current polygon, counted over the whole source mesh. It is advanced
    // once per polygon, after its triangles, so that each triangle of the polygon starts from the
    // same base.
    size_t corner = 0;
    for (size_t p = 0; p < mesh.polygons.size(); ++p) {
        const std::vector<int32_t>& polygon = mesh.polygons[p];
        for (const auto& triangle : fan(polygon)) {
            std::vector<int32_t> points;
            // One place in the polygon yields two things: the control point the new corner uses
            // and the source position of its per-corner data. Both lists must grow together or the
            // layers would slip against the polygons.
            for (int32_t at : triangle) {
                points.push_back(polygon[static_cast<size_t>(at)]);
                corner_sources.push_back(corner + static_cast<size_t>(at));
            }
            made->polygons.push_back(points);
            polygon_sources.push_back(p);
        }
        corner += polygon.size();
    }
    // Layers per corner and per polygon follow the new layout. The rest, such as layers per
    // control point or with one value for all, do not depend on how polygons are cut and are
    // cloned unchanged.
    for (const auto& element : mesh.vertex_elements) {
        if (element->mapping_mode == kPolygonVertex)
            made->vertex_elements.push_back(remapped(*element, corner_sources, kPolygonVertex));
        else if (element->mapping_mode == kPolygon)
            made->vertex_elements.push_back(remapped(*element, polygon_sources, kPolygon));
        else
            made->vertex_elements.push_back(element_copy(*element));
    }
    return made;
}

// One normal per control point: the unit normals of the polygons around a point are added up and
// the sum is brought to unit length. Each polygon counts the same whatever its area, and a corner
// shared by several sides of a box gets the direction between them. The result has the same length
// as the control points, which its callers rely on when they index it.
std::vector<math::Vector3> point_normals(const MeshModel& mesh) {
    std::vector<math::Vector3> sums(mesh.control_points.size(), math::vec3(0, 0, 0));
    for (const auto& polygon : mesh.polygons) {
        // A polygon may name points the mesh does not have, so the whole polygon is tested before
        // a point is read. The cast turns a negative index into a very large one, so the one
        // comparison covers both ends. A polygon that fails adds nothing to its other points.
        bool inside = true;
        for (int32_t index : polygon)
            inside = inside && static_cast<size_t>(index) < mesh.control_points.size();
        if (!inside)
            continue;
        // Newell's method: the polygon's normal, its length twice its area.
        math::Vector3 normal = math::vec3(0, 0, 0);
        // The modulo closes the loop from the last corner back to the first. For the unit square
        // (0,0), (1,0), (1,1), (0,1) in the plane z = 0, the z terms are 0, 0, 2 and 0. That gives
        // (0, 0, 2), twice the area of 1 and pointing up for this counterclockwise order. Using
        // all the edges keeps it steady for polygons with corners in a line.
        for (size_t i = 0; i < polygon.size(); ++i) {
            const math::Vector3 a = point3(mesh.control_points[static_cast<size_t>(polygon[i])]);
            const math::Vector3 b = point3(mesh.control_points[static_cast<size_t>(polygon[(i + 1) % polygon.size()])]);
            normal.c[0] += (a.c[1] - b.c[1]) * (a.c[2] + b.c[2]);
            normal.c[1] += (a.c[2] - b.c[2]) * (a.c[0] + b.c[0]);
            normal.c[2] += (a.c[0] - b.c[0]) * (a.c[1] + b.c[1]);
        }
        // Cutting the normal to unit length before it is added is what removes the weight by area;
        // adding it as it stands would let large polygons dominate the shared points.
        normal = math::normalized(normal);
        for (int32_t index : polygon)
            for (int k = 0; k < 3; ++k)
                sums[static_cast<size_t>(index)].c[k] += normal.c[k];
    }
    for (auto& sum : sums)
        sum = math::normalized(sum);
    return sums;
}

std::shared_ptr<MeshModel> mesh_from(clr::Object& object) {
    // An object that can make a mesh of itself is asked first, and a plain mesh is copied, so the
    // caller gets an object that is not the source mesh itself. Null means that the object is
    // neither, which the IMeshConvertible member reports as NotSupportedException.
    if (auto* convertible = dynamic_cast<MeshConvertible*>(&object))
        return convertible->to_mesh();
    if (auto* mesh = dynamic_cast<MeshModel*>(&object))
        return copy_of(*mesh);
    return nullptr;
}

EntityGeometry geometry_of_entity(clr::Object& entity) {
    // Unlike mesh_from this does not copy a geometry that is there already. When a mesh had to be
    // made, `made` owns it and `geometry` points into it; otherwise `geometry` points at the
    // entity itself. The result must therefore be kept, along with the entity, for as long as the
    // pointer is used. A null pointer means an entity without geometry.
    EntityGeometry found;
    if (auto* convertible = dynamic_cast<MeshConvertible*>(&entity)) {
        found.made = convertible->to_mesh();
        found.geometry = found.made.get();
    } else {
        found.geometry = dynamic_cast<GeometryModel*>(&entity);
    }
    return found;
}

namespace {

// ---------------------------------------------------------------------------
// Helpers of the members
// ---------------------------------------------------------------------------

std::shared_ptr<GeometryModel> geometry_of(ClrHandle handle) { return model<GeometryModel>(handle, kGeometryType); }

std::shared_ptr<VertexElementModel> element_of(ClrHandle handle) {
    return model<VertexElementModel>(handle, kVertexElementType);
}

// The element behind a handle of an element of the delegate's class.
std::shared_ptr<VertexElementModel> element_as(ClrHandle handle, const std::string& net_type) {
    // The class check runs after the handle is known to be a vertex element. It accepts derived
    // classes, so a member defined on a template also serves the element classes that the type
    // registry places below it.
    std::shared_ptr<VertexElementModel> element = element_of(handle);
    if (!clr::is_assignable(element->type(), clr::find_type(net_type)))
        clr::throw_invalid_cast(*element, net_type.c_str());
    return element;
}

ClrHandle handle_of(const std::shared_ptr<clr::Object>& object) { return scene::handle_for(object); }

// The meshes attached to the node and its descendants, with each node, depth
// first (scene::walk_depth_first, without recursion).
void meshes_under(const std::shared_ptr<scene::NodeModel>& top,
                  std::vector<std::pair<std::shared_ptr<scene::NodeModel>, std::shared_ptr<MeshModel>>>& found) {
    // Results are appended, so several calls can gather into one list. There is one entry per
    // attachment: a mesh attached to two nodes comes up twice, each time with the node whose
    // transform applies to it there.
    scene::walk_depth_first(top, [&](const std::shared_ptr<scene::NodeModel>& node) {
        for (const auto& entity : node->entities)
            if (auto mesh = std::dynamic_pointer_cast<MeshModel>(entity))
                found.emplace_back(node, mesh);
    });
}

using NodeMeshes = std::vector<std::pair<std::shared_ptr<scene::NodeModel>, std::shared_ptr<MeshModel>>>;

NodeMeshes scene_meshes(ClrHandle scene_handle) {
    // The null test is made here so that the error names the argument; node_meshes does the same
    // with its own name. The list is complete before callers start to change anything, so they can
    // alter the scene while going through it.
    if (!scene_handle)
        scene::throw_argument_null("scene");
    NodeMeshes found;
    meshes_under(model<scene::SceneModel>(scene_handle, scene::kSceneType)->root, found);
    return found;
}

NodeMeshes node_meshes(ClrHandle node_handle) {
    if (!node_handle)
        scene::throw_argument_null("node");
    NodeMeshes found;
    meshes_under(model<scene::NodeModel>(node_handle, scene::kNodeType), found);
    return found;
}

// The macro list expands to one constant per callback table, numbered from 0 in the order of the
// list. The constants are used as positions in the generic_callbacks array, so both have to come
// from the same list.
enum GenericEntry : int {
#define STANDIN_GENERIC_ENTRY(name, Table) kGeneric_##name,
    VANTREL_GENERIC_CALLBACKS(STANDIN_GENERIC_ENTRY)
#undef STANDIN_GENERIC_ENTRY
};

// The nodes of an IList<Node> argument: a .NET list, or a Python list
// (kind 2) or sequence (kind 3) read item by item through the module's
// callbacks during the call; nothing of the Python object is kept. A failing
// item leaves its Python error pending, thrown as a .NET exception.
std::vector<std::shared_ptr<scene::NodeModel>> nodes_of(const HandleRef* nodes) {
    if (!nodes || !nodes->pointer)
        scene::throw_argument_null("nodes");
    std::vector<std::shared_ptr<scene::NodeModel>> found;
    // The .NET list is read as a snapshot. An item that is not a node becomes a null entry and is
    // not dropped here, so the caller decides what to do with nulls; the merge skips them.
    if (nodes->kind == vantrel::kHandleObject) {
        auto list = clr::resolve_as<generic::ElementList>(nodes->pointer,
                                                          "System.Collections.Generic.IList`1[Zantor.Vantrel.Node]");
        for (const auto& item : list->snapshot())
            found.push_back(std::dynamic_pointer_cast<scene::NodeModel>(scene::own(item)));
        return found;
    }
    const void* const* tables = clr::callbacks().generic_callbacks;
    if (!tables)
        scene::throw_invalid_operation("No generic callbacks are registered.");
    auto* source = static_cast<PyObject*>(nodes->pointer);
    const bool is_list = nodes->kind == vantrel::kHandlePyObject;
    const auto* list_api = static_cast<const vantrel::generic::HandleListApi*>(tables[kGeneric_node_list_api]);
    const auto* sequence_api =
        static_cast<const vantrel::generic::HandleSequenceApi*>(tables[kGeneric_node_sequence_api]);
    // The length is not asked for: the index goes up until the callback reports the end, so the
    // loop can leave only through the return for status -2 or an exception.
    for (int32_t index = 0;; ++index) {
        ClrHandle handle = nullptr;
        PyObject* item = nullptr;
        // The list callback fills in just the handle, while the sequence callback also hands back
        // the Python item it fetched, which this code then has to release.
        const int32_t status = is_list ? list_api->get(source, index, &handle)
                                       : sequence_api->get(source, index, &item, &handle);
        if (status == 0) {
            // The shared pointer to the node is taken before the item is released. The handle came
            // from that item, so it should not be resolved once the item may be gone.
            std::shared_ptr<scene::NodeModel> node =
                handle ? model<scene::NodeModel>(handle, scene::kNodeType) : nullptr;
            if (item)
                clr::callbacks().object_api->release(item);
            found.push_back(node);
            continue;
        }
        if (status == -2) {
            // The end: the IndexError that says so is taken and dropped.
            PyObject* holder = nullptr;
            StringRef view{};
            if (clr::callbacks().catch_and_clear && clr::callbacks().catch_and_clear(&holder, &view) == 0)
                clr::callbacks().object_api->release(holder);
            return found;
        }
        clr::throw_python_error("System.InvalidCastException");
    }
}

// A height field: one control point per pixel, (column, row, height) with
// the height the mean of the pixel's red, green and blue over 255, rows from
// the top; a quad (or two triangles) between neighbouring pixels; the points
// placed by the transform.
std::shared_ptr<MeshModel> height_field(ClrHandle height_map, bool triangles, const math::Matrix4& transform) {
    if (!height_map)
        scene::throw_argument_null("heightMap");
    auto image = model<render::TextureDataModel>(height_map, render::kTextureDataType);
    // The picture is converted to four 8-bit channels first, so the pixel arithmetic below needs
    // to know one layout only, whatever format the height map came in.
    std::shared_ptr<render::TextureDataModel> rgba = render::converted(*image, render::kFormatR8G8B8A8);
    std::shared_ptr<MeshModel> made = new_mesh(std::nullopt);
    const int32_t width = rgba->width, height = rgba->height;
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column) {
            // Rows are found through the stride and not through width times 4, since a row may
            // carry padding at its end. Both factors are widened before the multiplication so that
            // a large picture does not overflow 32 bits.
            const uint8_t* pixel = rgba->pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(rgba->stride) +
                                   static_cast<size_t>(column) * 4;
            // The bytes are added as ints, so the sum cannot wrap at 255. White gives 765 / 765 =
            // 1 and the pixel (51, 102, 0) gives 153 / 765 = 0.2. Alpha is not looked at.
            const double level = (pixel[0] + pixel[1] + pixel[2]) / (3.0 * 255.0);
            // The point gets w = 1, which makes the translation part of the transform apply to it.
            // Points are stored row by row, the order the index arithmetic below depends on.
            made->control_points.push_back(
                transformed(transform, math::Vector4{{static_cast<double>(column), static_cast<double>(row), level, 1}}));
        }
    // A picture with a single row or column has no neighbouring pairs, so it gives control points
    // and no polygons.
    for (int32_t row = 0; row + 1 < height; ++row)
        for (int32_t column = 0; column + 1 < width; ++column) {
            // The four corners of a cell, going round it. With width 3, row 1 and column 0 they
            // are a = 3, b = 4, c = 7 and d = 6.
            const int32_t a = row * width + column, b = a + 1, c = a + width + 1, d = a + width;
            if (triangles) {
                // The two triangles share the diagonal from a to c and go round in the same sense
                // as the quad would, so all the cells face the same way in both forms.
                made->add_polygon({a, b, c});
                made->add_polygon({a, c, d});
            } else {
                made->add_polygon({a, b, c, d});
            }
        }
    return made;
}

std::shared_ptr<MeshModel> required_mesh(ClrHandle handle, const char* parameter) {
    if (!handle)
        scene::throw_argument_null(parameter);
    return mesh_of(handle);
}

// Every mesh under the nodes, its node's global transform (with the node's
// geometric transform) applied to its points, in one new mesh.
std::shared_ptr<MeshModel> merged(const NodeMeshes& meshes) {
    // Collects points and polygons into one index space. Vertex layers, names and flags of the
    // sources are not carried over, and an empty list gives an empty mesh. The source meshes are
    // not changed.
    std::shared_ptr<MeshModel> made = new_mesh(std::nullopt);
    for (const auto& entry : meshes) {
        // With column vectors the right-hand matrix acts first: the geometric transform places the
        // mesh within its node, then the global matrix places the node in the scene. Swapping them
        // would change the result as soon as a rotation or scale is involved.
        const math::Matrix4 world =
            math::multiply(entry.first->global_matrix(), entry.first->transform()->geometric());
        // Taken before this mesh's points are appended, so it is the place where they begin. If
        // the first mesh has 4 points, polygon (0, 1, 2) of the second becomes (4, 5, 6).
        const int32_t base = static_cast<int32_t>(made->control_points.size());
        for (const auto& point : entry.second->control_points)
            made->control_points.push_back(transformed(world, point));
        for (const auto& polygon : entry.second->polygons) {
            std::vector<int32_t> moved;
            for (int32_t index : polygon)
                moved.push_back(index + base);
            made->polygons.push_back(moved);
        }
    }
    return made;
}

// The contents are replaced and the object stays, so handles and nodes that refer to the mesh see
// the new shape, and its name, flags and deformers are kept. The element pointers are shared with
// `from`, so `from` should be a temporary that nobody edits afterwards.
void replace_with(MeshModel& mesh, const MeshModel& from) {
    mesh.control_points = from.control_points;
    mesh.polygons = from.polygons;
    mesh.edges = from.edges;
    mesh.vertex_elements = from.vertex_elements;
}

// Works in three passes: mark the points some polygon uses, give each used point a new number
// while merging equal ones, then rewrite the polygons and layers with those numbers.
std::shared_ptr<MeshModel> optimized(const MeshModel& mesh, double tolerance) {
    std::shared_ptr<MeshModel> made = new_mesh(mesh.name);
    // From an old point to its new number; -1 means that none has been given yet, and it stays so
    // for points that no polygon uses.
    std::vector<int32_t> renumbered(mesh.control_points.size(), -1);
    // The reverse direction: the old position of each new point, in order. It doubles as the
    // source list for remapping the layers per control point.
    std::vector<size_t> kept;
    std::vector<bool> used(mesh.control_points.size(), false);
    for (const auto& polygon : mesh.polygons)
        for (int32_t index : polygon)
            if (static_cast<size_t>(index) < used.size())
                used[static_cast<size_t>(index)] = true;
    for (size_t i = 0; i < mesh.control_points.size(); ++i) {
        if (!used[i])
            continue;
        // A point is compared with the kept points only, and the search ends at the first one near
        // enough. Merging therefore does not chain: with tolerance 0.1 and x values 0, 0.08 and
        // 0.16, the second joins the first but the third is 0.16 away from it and is kept. The
        // cost grows with used points times kept points.
        for (size_t k = 0; k < kept.size() && renumbered[i] < 0; ++k) {
            double distance = 0;
            // The distance is the largest difference over the four stored components, so it
            // measures a box around the point and not a sphere. The w component takes part as it
            // is, without dividing by it.
            for (int c = 0; c < 4; ++c)
                distance = std::max(distance, std::fabs(mesh.control_points[kept[k]].c[c] - mesh.control_points[i].c[c]));
            if (distance <= tolerance)
                renumbered[i] = static_cast<int32_t>(k);
        }
        // No kept point was near enough, so this one is kept. Its new number is read before the
        // list grows, which makes it the position the point is about to get.
        if (renumbered[i] < 0) {
            renumbered[i] = static_cast<int32_t>(kept.size());
            kept.push_back(i);
            made->control_points.push_back(mesh.control_points[i]);
        }
    }
    for (const auto& polygon : mesh.polygons) {
        // A polygon keeps its number of corners even when two of them now name the same point.
        // That keeps the layers per corner and per polygon in step, so they can be cloned
        // unchanged below.
        std::vector<int32_t> moved;
        // An index past the source's points had nothing to merge with and stays as it is. It
        // remains out of range in the result, since the new mesh has no more points than the old
        // one.
        for (int32_t index : polygon)
            moved.push_back(static_cast<size_t>(index) < renumbered.size() ? renumbered[static_cast<size_t>(index)]
                                                                            : index);
        made->polygons.push_back(moved);
    }
    // Layers per control point follow `kept`: where points were merged, the value of the first one
    // survives and those of the others are dropped.
    for (const auto& element : mesh.vertex_elements)
        made->vertex_elements.push_back(element->mapping_mode == kControlPoint
                                            ? remapped(*element, kept, kControlPoint)
                                            : element_copy(*element));
    return made;
}

// Judges by indices, not by positions. Two sides that meet at separate points with equal
// coordinates do not count as joined; optimizing the mesh first merges such points. A mesh without
// polygons is not manifold.
bool manifold(const MeshModel& mesh) {
    if (mesh.polygons.empty())
        return false;
    std::map<std::pair<int32_t, int32_t>, int> directed;
    // Counts each edge in the direction its polygon walks it. Two neighbours with the same
    // orientation walk their common edge in opposite directions, so they appear under two
    // different keys.
    for (const auto& polygon : mesh.polygons)
        for (size_t i = 0; i < polygon.size(); ++i)
            ++directed[{polygon[i], polygon[(i + 1) % polygon.size()]}];
    // Every direction has to occur once and its reverse once. A lone triangle fails because 0 to 1
    // has no 1 to 0. The tetrahedron (0,1,2), (0,3,1), (1,3,2), (2,3,0) passes, with six edges
    // walked both ways. A third polygon on an edge, or a neighbour turned the other way, raises a
    // count to 2 and fails.
    for (const auto& edge : directed) {
        if (edge.second != 1)
            return false;
        auto back = directed.find({edge.first.second, edge.first.first});
        if (back == directed.end() || back->second != 1)
            return false;
    }
    return true;
}

std::shared_ptr<VertexElementModel> normals_of(const MeshModel& mesh) {
    // The new layer is returned on its own and is not added to the mesh; that is left to the
    // caller. The w component is 0 because a normal is a direction.
    std::shared_ptr<VertexElementModel> made = new_element(kNormal);
    for (const auto& normal : point_normals(mesh))
        made->vectors.push_back(single(math::Vector4{{normal.c[0], normal.c[1], normal.c[2], 0}}));
    return made;
}

// The normal of each control point: from a normal layer mapped by control
// point and read directly, else computed.
std::vector<math::Vector3> normals_for(const MeshModel& mesh, const VertexElementModel* normals) {
    // The layer is used only when value i belongs to point i and there is one for each point.
    // Anything else, a missing layer included, falls back to the computed normals. Either way the
    // result is as long as the control points, so callers can index it by point.
    if (normals && normals->mapping_mode == kControlPoint && normals->reference_mode == kDirect &&
        normals->vectors.size() == mesh.control_points.size()) {
        std::vector<math::Vector3> out;
        // Taken as they stand, without normalizing, so the lengths are those the layer holds.
        for (const auto& v : normals->vectors)
            out.push_back(math::vec3(v.c[0], v.c[1], v.c[2]));
        return out;
    }
    return point_normals(mesh);
}

std::shared_ptr<VertexElementModel> uv_of(const MeshModel& mesh, const VertexElementModel* normals) {
    std::shared_ptr<VertexElementModel> made = new_element(kUV);
    // One UV per control point: the axis the normal leans to most is dropped and the other two
    // coordinates become u and v. The new layer is returned without being added to the mesh.
    const std::vector<math::Vector3> directions = normals_for(mesh, normals);
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (size_t i = 0; i < mesh.control_points.size(); ++i) {
        const math::Vector3 p = point3(mesh.control_points[i]);
        for (int k = 0; k < 3; ++k) {
            // The first point sets both ends of the box. Starting from the zeros above would
            // wrongly pull the origin into the box of a mesh that lies away from it.
            low[k] = i == 0 ? p.c[k] : std::min(low[k], p.c[k]);
            high[k] = i == 0 ? p.c[k] : std::max(high[k], p.c[k]);
        }
    }
    for (size_t i = 0; i < mesh.control_points.size(); ++i) {
        const math::Vector3 p = point3(mesh.control_points[i]);
        const math::Vector3& n = directions[i];
        // Starts from z and changes only for a strictly larger component, so z wins ties with the
        // other two and x wins a tie with y. For the normal (0.7, 0.7, 0) the axis is x.
        int axis = 2;
        if (std::fabs(n.c[0]) > std::fabs(n.c[axis])) axis = 0;
        if (std::fabs(n.c[1]) > std::fabs(n.c[axis])) axis = 1;
        // Dropping x leaves (y, z), dropping y leaves (x, z) and dropping z leaves (x, y).
        const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
        // Scales a coordinate by the box of the whole mesh: with the range 2 to 6, the value 3
        // gives 0.25. A flat mesh has no extent along one axis, and returning 0 there avoids
        // dividing by zero.
        auto fraction = [&](int k) { return high[k] > low[k] ? (p.c[k] - low[k]) / (high[k] - low[k]) : 0.0; };
        made->vectors.push_back(single(math::Vector4{{fraction(u), fraction(v), 0, 0}}));
    }
    return made;
}

void build_tangents(MeshModel& mesh) {
    // The directions are read or computed before any layer changes. When the mesh has no usable
    // normal layer, the computed normals serve only for this calculation and are not stored on the
    // mesh.
    const std::vector<math::Vector3> directions =
        normals_for(mesh, mesh.element(kNormal).get());
    std::shared_ptr<VertexElementModel> tangents = mesh.element(kTangent);
    std::shared_ptr<VertexElementModel> binormals = mesh.element(kBinormal);
    // Layers that exist already are refilled and not replaced, so handles to them stay good and
    // the mesh still has one element of each kind. New ones are pushed without add_element, which
    // is in order because the lookup has just shown there is none.
    if (!tangents) {
        tangents = new_element(kTangent);
        mesh.vertex_elements.push_back(tangents);
    }
    if (!binormals) {
        binormals = new_element(kBinormal);
        mesh.vertex_elements.push_back(binormals);
    }
    // Clearing first also drops old indices and data of a layer that may have been mapped in
    // another way. After that the modes can be set to one value per control point, read directly.
    tangents->clear();
    binormals->clear();
    tangents->mapping_mode = binormals->mapping_mode = kControlPoint;
    tangents->reference_mode = binormals->reference_mode = kDirect;
    for (const math::Vector3& n : directions) {
        // The helper must not be nearly parallel to the normal, or the cross product would shrink
        // towards zero and lose its direction. The y axis serves unless the normal itself leans
        // strongly along y, in which case the x axis takes over.
        const math::Vector3 helper = std::fabs(n.c[1]) < 0.9 ? math::vec3(0, 1, 0) : math::vec3(1, 0, 0);
        // For n = (0, 0, 1) the helper is y, so t is (1, 0, 0) and b = n x t is (0, 1, 0). For n =
        // (0, 1, 0) the helper is x, so t is (0, 0, 1) and b is (1, 0, 0).
        const math::Vector3 t = math::normalized(math::cross(helper, n));
        // Needs no normalizing of its own when n has unit length, since t is a unit vector at
        // right angles to it. A normal layer with other lengths passes its length on to the
        // binormal.
        const math::Vector3 b = math::cross(n, t);
        tangents->vectors.push_back(single(math::Vector4{{t.c[0], t.c[1], t.c[2], 0}}));
        binormals->vectors.push_back(single(math::Vector4{{b.c[0], b.c[1], b.c[2], 0}}));
    }
}

// The meshes of a mesh's polygons grouped by material: one mesh when they
// share one (or there is no material layer).
std::vector<std::shared_ptr<MeshModel>> split_parts(const MeshModel& mesh) {
    std::shared_ptr<VertexElementModel> materials = mesh.element(kMaterial);
    // An ordered map, so the parts come out by ascending material index and the result does not
    // depend on which material the first polygon has. Within a part the polygons keep their order.
    std::map<int32_t, std::vector<size_t>> groups;
    for (size_t p = 0; p < mesh.polygons.size(); ++p) {
        // Only a material layer mapped by polygon is followed. Under any other mapping, and for
        // polygons past the end of its indices, the polygon goes into the group of material 0.
        int32_t material = 0;
        if (materials && materials->mapping_mode == kPolygon && p < materials->indices.size())
            material = materials->indices[p];
        groups[material].push_back(p);
    }
    // The empty list tells the caller that nothing needs splitting; the source mesh itself is not
    // returned. split_node takes it as the sign to leave the mesh where it is.
    if (groups.size() <= 1)
        return {};
    std::vector<std::shared_ptr<MeshModel>> parts;
    for (const auto& group : groups) {
        std::shared_ptr<MeshModel> part = new_mesh(mesh.name);
        // The numbering starts afresh for each part, so a point on the border between two
        // materials is copied into both. If the first polygon of a part is (4, 5, 9) it becomes
        // (0, 1, 2), and a following (5, 4, 8) becomes (1, 0, 3).
        std::map<int32_t, int32_t> renumbered;
        for (size_t p : group.second) {
            std::vector<int32_t> moved;
            for (int32_t index : mesh.polygons[p]) {
                auto found = renumbered.find(index);
                if (found == renumbered.end()) {
                    found = renumbered.emplace(index, static_cast<int32_t>(part->control_points.size())).first;
                    if (static_cast<size_t>(index) < mesh.control_points.size())
                        part->control_points.push_back(mesh.control_points[static_cast<size_t>(index)]);
                }
                moved.push_back(found->second);
            }
            part->polygons.push_back(moved);
        }
        parts.push_back(part);
    }
    return parts;
}

void split_node(const std::shared_ptr<scene::NodeModel>& node, bool child_nodes, bool remove_old) {
    // Loops over a copy, because attaching and detaching below change the node's own list and
    // would upset a loop over it. It also means that parts attached during the loop are not
    // visited and split again.
    for (const auto& entity : std::vector<std::shared_ptr<scene::EntityModel>>(node->entities)) {
        auto mesh = std::dynamic_pointer_cast<MeshModel>(entity);
        if (!mesh)
            continue;
        std::vector<std::shared_ptr<MeshModel>> parts = split_parts(*mesh);
        if (parts.empty())
            continue;
        for (const auto& part : parts) {
            // With child nodes each part gets a new unnamed node of its own below this one;
            // otherwise the parts sit side by side on the node where the source mesh was.
            if (child_nodes) {
                std::shared_ptr<scene::NodeModel> child = scene::new_node(std::nullopt);
                scene::add_child(node, child);
                scene::attach_entity(child, part);
            } else {
                scene::attach_entity(node, part);
            }
        }
        // The source is taken off only after all its parts are in place. When it is kept, the node
        // carries both the whole mesh and its parts.
        if (remove_old)
            scene::detach_entity(node, mesh);
    }
}

// ---------------------------------------------------------------------------
// The polygon builder
// ---------------------------------------------------------------------------

class PolygonBuilderModel final : public clr::Object {
public:
    using Object::Object;
    // A strong reference: the mesh stays alive as long as the builder does, even if every other
    // handle to it is gone.
    std::shared_ptr<MeshModel> mesh;
    // True between begin and end. The three members test it first, and it is what makes the order
    // of calls enforceable.
    bool open = false;
    // Collected here and not in the mesh, so a polygon that is begun but never ended leaves no
    // trace in the mesh.
    std::vector<int32_t> vertices;
};

std::shared_ptr<PolygonBuilderModel> builder_of(ClrHandle handle) {
    return model<PolygonBuilderModel>(handle, kPolygonBuilderType);
}

// ---------------------------------------------------------------------------
// Iteration: each polygon as a new Int32 array
// ---------------------------------------------------------------------------

using GetEnumerator = int32_t (*)(ClrHandle, HandleRef*);
// The function that answered GetEnumerator for this enumerable type before the mesh took it over,
// or null if there was none. It is set once, during registration.
GetEnumerator g_polygons_fallback = nullptr;

// Replaces the shared GetEnumerator entry, so it also receives objects that are not meshes. It
// finds out what the handle is and serves a mesh itself; the rest goes to the earlier function
// with its arguments untouched.
int32_t polygons_enumerator(ClrHandle h, HandleRef* out) {
    std::shared_ptr<clr::Object> object;
    if (h) {
        // Resolving gets a guard of its own, so a handle that cannot be resolved ends here with -1
        // and is not passed on to the fallback.
        const bool ok = clr::guard(false, [&] {
            object = clr::resolve(h);
            return true;
        });
        if (!ok)
            return -1;
    }
    auto* mesh = object ? dynamic_cast<MeshModel*>(object.get()) : nullptr;
    // Also reached with a null handle. When there is no fallback, the null reference exception is
    // thrown inside a guard, because this function is called from outside and must report errors
    // through its return value.
    if (!mesh) {
        if (g_polygons_fallback)
            return g_polygons_fallback(h, out);
        return clr::guard<int32_t>(-1, [&]() -> int32_t { clr::throw_null_reference(); });
    }
    return clr::guard<int32_t>(-1, [&] {
        if (!out)
            scene::throw_argument_null("enumerator");
        // The arrays are built in full before the enumerator is made, so it walks the polygons as
        // they were at this moment. Polygons added during the iteration do not appear in it.
        std::vector<std::shared_ptr<clr::Object>> items;
        for (const auto& polygon : mesh->polygons) {
            std::shared_ptr<generic::ListStore> array = generic::new_array("1C150A13", 0);
            for (int32_t index : polygon)
                array->items.push_back(generic::boxed_number("System.Int32", index, 0));
            items.push_back(array);
        }
        *out = HandleRef{vantrel::kHandleObject, generic::new_enumerator("E2EB6BB6", std::move(items))};
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Watermarks
// ---------------------------------------------------------------------------

struct WatermarkMark {
    std::u16string text;
    // Empty means that the text can be decoded without a password, and also that a password given
    // on decoding is ignored.
    std::optional<std::u16string> password;
    // Blocks further encoding of the marked mesh. It has no influence on decoding.
    bool permanent = false;
};

// Marks are kept beside the meshes and not in their data, so a plain copy of a marked mesh carries
// none. The key is the mesh's address, which can be used again after the mesh is gone. The weak
// pointer stored with each mark is what tells the two meshes apart.
std::map<const MeshModel*, std::pair<std::weak_ptr<MeshModel>, WatermarkMark>>& watermarks() {
    static std::map<const MeshModel*, std::pair<std::weak_ptr<MeshModel>, WatermarkMark>> marks;
    return marks;
}

// The result points into the map. It stays good while other marks come and go, but not once this
// mesh's own entry is erased or overwritten, so use it at once.
const WatermarkMark* mark_of(const std::shared_ptr<MeshModel>& mesh) {
    auto& marks = watermarks();
    auto found = marks.find(mesh.get());
    if (found == marks.end())
        return nullptr;
    // A dead mesh locks to null and a newer mesh at the same address locks to nothing equal, so
    // both cases fail this test. The leftover entry is erased; without the check a new mesh could
    // appear to carry the mark of an old one.
    if (found->second.first.lock() != mesh) {
        marks.erase(found);
        return nullptr;
    }
    return &found->second.second;
}

// The mark goes on a new copy and the input stays unmarked. Marking an already marked mesh is
// allowed unless that mark is permanent, and the copy then carries only the new text.
ClrHandle encode_watermark(ClrHandle input, const StringRef* text, const StringRef* password, bool permanent) {
    std::shared_ptr<MeshModel> source = required_mesh(input, "input");
    const std::u16string mark = scene::required_text(text, "text");
    if (const WatermarkMark* existing = mark_of(source))
        if (existing->permanent)
            scene::throw_invalid_operation("The mesh already carries a permanent watermark.");
    std::shared_ptr<MeshModel> made = copy_of(*source);
    // Plain assignment is right here: if a dead mesh left an entry at this address, it is
    // overwritten. A missing password argument is stored as no password at all.
    watermarks()[made.get()] = {made, WatermarkMark{mark, password ? scene::text_argument(password) : std::nullopt,
                                                    permanent}};
    return clr::new_handle(made);
}

PyObject* decode_watermark(ClrHandle input, const StringRef* password) {
    std::shared_ptr<MeshModel> source = required_mesh(input, "input");
    const WatermarkMark* mark = mark_of(source);
    if (!mark)
        return nullptr;
    const std::optional<std::u16string> given = password ? scene::text_argument(password) : std::nullopt;
    // A protected mark asked for without a password gives the same null as one asked for with a
    // wrong password or a mesh without a mark, so the three cases look alike to the caller.
    if (mark->password && (!given || *given != *mark->password))
        return nullptr;
    return clr::build_str(mark->text);
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

template <class M>
void factory(const std::string& type) {
    // The type is passed on to the object, so one C++ class can stand for several .NET classes;
    // the vertex element classes depend on this, as their kind is read from the type.
    clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<M>(made); });
}

void register_geometry() {
    const std::string g = kGeometryType;
    // Here and in the registrations below, the plus sign turns a lambda without captures into the
    // plain function pointer the table stores. The body runs inside clr::guard, whose first
    // argument is the value handed back when the body throws, so that no C++ exception leaves
    // through the function pointer.
    catalogue::define(g, "ctor_000_Geometry", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto made = std::dynamic_pointer_cast<GeometryModel>(clr::create_object(kGeometryType));
            made->name = scene::text_argument(name);
            return clr::new_handle(made);
        });
    });
    // Static so that the capture-free lambdas below can call it. Both modes are checked before the
    // element is made, and add_element runs before a handle is given out, so a refused call leaves
    // the geometry unchanged and hands out nothing.
    static auto create = [](ClrHandle h, int32_t kind, int32_t mapping, int32_t reference, int32_t texture) {
        std::shared_ptr<GeometryModel> self = geometry_of(h);
        check_mode(mapping, kAllSame, "mappingMode");
        check_mode(reference, kIndexToDirect, "referenceMode");
        std::shared_ptr<VertexElementModel> made = new_element(kind);
        made->mapping_mode = mapping;
        made->reference_mode = reference;
        // The callers without a texture argument pass -1, which leaves the element's own default
        // texture mapping in place. add_element then compares that default when the kind is UV.
        if (texture >= 0)
            made->texture_mapping = texture;
        self->add_element(made);
        return clr::new_handle(made);
    };
    catalogue::define(g, "call_000_CreateElement", +[](ClrHandle h, int32_t kind) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create(h, kind, kControlPoint, kDirect, -1); });
    });
    catalogue::define(g, "call_001_CreateElement", +[](ClrHandle h, int32_t kind, int32_t mapping, int32_t reference) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create(h, kind, mapping, reference, -1); });
    });
    catalogue::define(g, "call_000_CreateElementUV", +[](ClrHandle h, int32_t texture) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create(h, kUV, kControlPoint, kDirect, texture); });
    });
    catalogue::define(g, "call_001_CreateElementUV", +[](ClrHandle h, int32_t texture, int32_t mapping, int32_t reference) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create(h, kUV, mapping, reference, texture); });
    });
    catalogue::define(g, "call_000_GetElement", +[](ClrHandle h, int32_t kind) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(geometry_of(h)->element(kind)); });
    });
    catalogue::define(g, "call_000_GetVertexElementOfUV", +[](ClrHandle h, int32_t texture) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(geometry_of(h)->element(kUV, texture)); });
    });
    catalogue::define(g, "call_000_AddElement", +[](ClrHandle h, ClrHandle element) {
        clr::guard_void([&] {
            std::shared_ptr<GeometryModel> self = geometry_of(h);
            // A null handle is passed on as a null element, so that the ArgumentNullException
            // comes from add_element itself. The handle of the geometry is resolved first and its
            // errors take precedence.
            self->add_element(element ? element_of(element) : nullptr);
        });
    });
    catalogue::define(g, "get_Visible", +[](ClrHandle h) { return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(geometry_of(h)->visible); }); });
    catalogue::define(g, "set_Visible", +[](ClrHandle h, uint8_t v) { clr::guard_void([&] { geometry_of(h)->visible = v != 0; }); });
    catalogue::define(g, "get_CastShadows", +[](ClrHandle h) { return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(geometry_of(h)->cast_shadows); }); });
    catalogue::define(g, "set_CastShadows", +[](ClrHandle h, uint8_t v) { clr::guard_void([&] { geometry_of(h)->cast_shadows = v != 0; }); });
    catalogue::define(g, "get_ReceiveShadows", +[](ClrHandle h) { return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(geometry_of(h)->receive_shadows); }); });
    catalogue::define(g, "set_ReceiveShadows", +[](ClrHandle h, uint8_t v) { clr::guard_void([&] { geometry_of(h)->receive_shadows = v != 0; }); });
    catalogue::define(g, "get_Deformers", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            std::shared_ptr<GeometryModel> self = geometry_of(h);
            // The list belongs to the geometry under the name "Deformers". get_Owner looks it up
            // by the same name, so the two strings must stay equal.
            return HandleRef{vantrel::kHandleObject,
                             generic::list_handle(generic::owned_list(self, "Deformers", "0FB5E639"))};
        });
    });
    catalogue::define(g, "get_VertexElements", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            std::shared_ptr<GeometryModel> self = geometry_of(h);
            // A list of the geometry's own: what it holds is what the list holds.
            std::shared_ptr<generic::ListStore> list = generic::owned_list(self, "VertexElements", "3FC6F691");
            // Refilled on every read, which makes the geometry's own vector the one that counts.
            // Elements have to be added through add_element to last; the list shows the state at
            // the time of the call.
            list->items.assign(self->vertex_elements.begin(), self->vertex_elements.end());
            return HandleRef{vantrel::kHandleObject, generic::list_handle(list)};
        });
    });
    // A deformer's owner: the geometry whose list of deformers holds it.
    catalogue::define(kDeformerType, "get_Owner", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            // Brought to a shared pointer, so that the comparison below is by object identity and
            // two handles to one deformer find the same owner.
            std::shared_ptr<clr::Object> deformer = scene::own(clr::resolve(h));
            // A deformer holds no link back to its geometry, so the live geometries are searched
            // one by one. The cost grows with all geometries and their deformers, and if several
            // lists hold the deformer, the geometry made first is given.
            for (const auto& entry : geometries()) {
                std::shared_ptr<GeometryModel> geometry = entry.lock();
                if (!geometry)
                    continue;
                // A geometry that has no such list cannot own a deformer, so it is passed over
                // without creating a list for it.
                auto kept = geometry->lists.find("Deformers");
                if (kept == geometry->lists.end())
                    continue;
                auto list = std::dynamic_pointer_cast<generic::ElementList>(kept->second);
                for (const auto& item : list ? list->snapshot() : std::vector<std::shared_ptr<clr::Object>>{})
                    if (item == deformer)
                        return handle_of(geometry);
            }
            return ClrHandle{nullptr};
        });
    });
}


void register_mesh() {
    const std::string m = kMeshType;
    catalogue::define(m, "ctor_000_Mesh", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return clr::new_handle(new_mesh(std::nullopt)); });
    });
    catalogue::define(m, "ctor_001_Mesh", +[](ClrHandle height_map) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            // With the identity the points stay at (column, row, level), so neighbouring pixels
            // are one unit apart and the heights lie between 0 and 1.
            return clr::new_handle(height_field(height_map, false, math::identity_matrix()));
        });
    });
    catalogue::define(m, "ctor_002_Mesh", +[](ClrHandle height_map, const HandleRef* transform) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            math::Matrix4 matrix{};
            math::read_argument(transform, matrix);
            return clr::new_handle(height_field(height_map, false, matrix));
        });
    });
    catalogue::define(m, "ctor_003_Mesh", +[](ClrHandle height_map, uint8_t tri_mesh, const HandleRef* transform) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            math::Matrix4 matrix{};
            math::read_argument(transform, matrix);
            return clr::new_handle(height_field(height_map, tri_mesh != 0, matrix));
        });
    });
    catalogue::define(m, "ctor_004_Mesh", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(new_mesh(scene::text_argument(name))); });
    });
    catalogue::define(m, "call_002_CreatePolygon", +[](ClrHandle h, int32_t v1, int32_t v2, int32_t v3, int32_t v4) {
        clr::guard_void([&] { mesh_of(h)->add_polygon({v1, v2, v3, v4}); });
    });
    catalogue::define(m, "call_003_CreatePolygon", +[](ClrHandle h, int32_t v1, int32_t v2, int32_t v3) {
        clr::guard_void([&] { mesh_of(h)->add_polygon({v1, v2, v3}); });
    });
    catalogue::define(m, "call_000_Optimize", +[](ClrHandle h, uint8_t) {
        // Tolerance 0 merges only points whose four components are equal.
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(optimized(*mesh_of(h), 0)); });
    });
    catalogue::define(m, "call_001_Optimize", +[](ClrHandle h, uint8_t, float tolerance, float, float) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<MeshModel> self = mesh_of(h);
            // Written as a negated comparison so that NaN is refused too; with `tolerance < 0` it
            // would slip through, and no two points would then count as near.
            if (!(tolerance >= 0))
                throw_out_of_range("toleranceControlPoint");
            return clr::new_handle(optimized(*self, tolerance));
        });
    });
    catalogue::define(m, "call_000_GetPolygonSize", +[](ClrHandle h, int32_t index) {
        return clr::guard<int32_t>(0, [&] {
            std::shared_ptr<MeshModel> self = mesh_of(h);
            // The sign is tested before the cast to an unsigned size. The size itself is read only
            // for a polygon that exists.
            if (index < 0 || static_cast<size_t>(index) >= self->polygons.size())
                throw_out_of_range("index");
            return static_cast<int32_t>(self->polygons[static_cast<size_t>(index)].size());
        });
    });
    catalogue::define(m, "call_000_ToMesh", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(copy_of(*mesh_of(h))); });
    });
    catalogue::define(m, "call_000_IsManifold", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(manifold(*mesh_of(h))); });
    });
    catalogue::define(m, "call_000_Triangulate", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(triangulated(*mesh_of(h))); });
    });
    catalogue::define(m, "get_PolygonCount", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return static_cast<int32_t>(mesh_of(h)->polygons.size()); });
    });
    // Both meshes are checked, a before b, so wrong arguments get their own errors and only a
    // well-formed call learns that the operation is not supported.
    static auto refuse_boolean = [](ClrHandle a, ClrHandle b) -> ClrHandle {
        required_mesh(a, "a");
        required_mesh(b, "b");
        throw_not_supported("Boolean operations on meshes need a solid modeller, which this build does not have.");
    };
    catalogue::define(m, "call_000_DoBoolean", +[](int32_t op, ClrHandle a, const vantrel::OptionalStructRef* ta,
                                                   ClrHandle b, const vantrel::OptionalStructRef* tb) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            check_mode(op, 2, "op");
            math::Matrix4 read{};
            // The transforms are read only to have their errors raised in the same place as in a
            // real call; their values are not needed for the refusal. A transform that is absent
            // is passed over.
            if (ta && ta->has_value)
                math::read_argument(ta->target, read);
            if (tb && tb->has_value)
                math::read_argument(tb->target, read);
            return refuse_boolean(a, b);
        });
    });
    catalogue::define(m, "call_000_Union", +[](ClrHandle a, ClrHandle b) {
        return clr::guard<ClrHandle>(nullptr, [&] { return refuse_boolean(a, b); });
    });
    catalogue::define(m, "call_000_Difference", +[](ClrHandle a, ClrHandle b) {
        return clr::guard<ClrHandle>(nullptr, [&] { return refuse_boolean(a, b); });
    });
    catalogue::define(m, "call_000_Intersect", +[](ClrHandle a, ClrHandle b) {
        return clr::guard<ClrHandle>(nullptr, [&] { return refuse_boolean(a, b); });
    });

    // Iteration: the enumerable of Int32 arrays serves the mesh's polygons,
    // and whatever else it served before.
    const generic::ElementType* element = generic::element_type("E2EB6BB6");
    if (element) {
        const std::string enumerable = "System.Collections.Generic.IEnumerable`1[" + element->net + "]";
        // The earlier function has to be fetched before the new one is defined. The other way
        // round, or with this registration run a second time, the fallback would be
        // polygons_enumerator itself, and an object that is not a mesh would send it into endless
        // recursion.
        g_polygons_fallback = catalogue::defined<GetEnumerator>(enumerable, "GetEnumerator");
        catalogue::define(enumerable, "GetEnumerator", &polygons_enumerator);
    }

    // A mesh is convertible to a mesh: IMeshConvertible's own member asks
    // any object that is.
    const clr::TypeInfo* type = clr::find_type(kMeshType);
    // The mesh type is registered again with its own base and the extra interface, so that a mesh
    // passes the assignability test in the member below. The type must be known already, because
    // its base is read from the entry found on the line before.
    clr::register_type(kMeshType, type->base, {kMeshConvertibleType}, false);
    clr::register_delegate_fn(kMeshConvertibleBridge, "call_000_ToMesh", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<clr::Object> self = scene::own(clr::resolve(h));
            // Two different refusals: an object whose type lacks the interface is an invalid cast,
            // while one that has it but offers no way to make a mesh is reported below as not
            // supported.
            if (!clr::is_assignable(self->type(), clr::find_type(kMeshConvertibleType)))
                clr::throw_invalid_cast(*self, kMeshConvertibleType);
            std::shared_ptr<MeshModel> made = mesh_from(*self);
            if (!made)
                throw_not_supported("The " + self->type()->name + " object cannot be turned into a mesh.");
            return clr::new_handle(made);
        });
    });
}

void register_point_cloud() {
    const std::string p = kPointCloudType;
    catalogue::define(p, "ctor_000_PointCloud", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(new_point_cloud(scene::text_argument(name))); });
    });
    catalogue::define(p, "ctor_001_PointCloud", +[]() {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(new_point_cloud(std::nullopt)); });
    });
    static auto from_geometry = [](ClrHandle g, int32_t density) {
        if (!g)
            scene::throw_argument_null("g");
        std::shared_ptr<GeometryModel> source = geometry_of(g);
        // A density of 0 means no limit, which is how the overload without a density asks for all
        // the points. The cloud takes the source's name and its points; vertex layers are not
        // copied.
        if (density < 0)
            throw_out_of_range("density");
        std::shared_ptr<PointCloudModel> cloud = new_point_cloud(source->name);
        const size_t count = source->control_points.size();
        // A limit at or above the number of points has no effect, so the cloud is never larger
        // than its source.
        const size_t wanted = density == 0 || static_cast<size_t>(density) >= count ? count : static_cast<size_t>(density);
        // Multiplying before dividing spreads the picks over the whole list. With 10 points and a
        // density of 4 the positions are 0, 2, 5 and 7. The first point is always taken, and the
        // position stays below the count because i is below `wanted`.
        for (size_t i = 0; i < wanted; ++i)
            cloud->control_points.push_back(source->control_points[wanted == count ? i : i * count / wanted]);
        return clr::new_handle(cloud);
    };
    catalogue::define(p, "call_000_FromGeometry", +[](ClrHandle g) {
        return clr::guard<ClrHandle>(nullptr, [&] { return from_geometry(g, 0); });
    });
    catalogue::define(p, "call_001_FromGeometry", +[](ClrHandle g, int32_t density) {
        return clr::guard<ClrHandle>(nullptr, [&] { return from_geometry(g, density); });
    });
    catalogue::define(p, "get_Dimension", +[](ClrHandle h) {
        // The first field tells whether there is a value. {0, null} stands for an absent
        // dimension, {1, handle} for a boxed one.
        return clr::guard<catalogue::OptionalHandle>(catalogue::OptionalHandle{0, nullptr}, [&] {
            auto self = model<PointCloudModel>(h, kPointCloudType);
            if (!self->dimension)
                return catalogue::OptionalHandle{0, nullptr};
            return catalogue::OptionalHandle{1, math::box_value(*self->dimension)};
        });
    });
    catalogue::define(p, "set_Dimension", +[](ClrHandle h, const vantrel::OptionalStructRef* value) {
        clr::guard_void([&] {
            auto self = model<PointCloudModel>(h, kPointCloudType);
            // A missing argument and one without a value both clear the dimension.
            if (!value || !value->has_value) {
                self->dimension.reset();
                return;
            }
            // Read into a local first, so if reading throws, the dimension set earlier is still
            // there.
            math::Vector2 read{};
            math::read_argument(value->target, read);
            self->dimension = read;
        });
    });
}

void register_polygon_builder() {
    const std::string b = kPolygonBuilderType;
    factory<PolygonBuilderModel>(b);
    catalogue::define(b, "ctor_000_PolygonBuilder", +[](ClrHandle mesh) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<MeshModel> target = required_mesh(mesh, "mesh");
            auto made = std::dynamic_pointer_cast<PolygonBuilderModel>(clr::create_object(kPolygonBuilderType));
            made->mesh = target;
            return clr::new_handle(made);
        });
    });
    catalogue::define(b, "call_000_Begin", +[](ClrHandle h) {
        clr::guard_void([&] {
            std::shared_ptr<PolygonBuilderModel> self = builder_of(h);
            if (self->open)
                scene::throw_invalid_operation("A polygon is begun already; end it first.");
            // The list is cleared on opening, so each polygon starts empty whatever happened to
            // the one before.
            self->open = true;
            self->vertices.clear();
        });
    });
    catalogue::define(b, "call_000_AddVertex", +[](ClrHandle h, int32_t index) {
        clr::guard_void([&] {
            std::shared_ptr<PolygonBuilderModel> self = builder_of(h);
            if (!self->open)
                scene::throw_invalid_operation("No polygon is begun.");
            // Only negative indices are refused, as for create_polygon; the vertex may name a
            // control point that is added to the mesh later.
            if (index < 0)
                throw_out_of_range("index");
            self->vertices.push_back(index);
        });
    });
    catalogue::define(b, "call_000_End", +[](ClrHandle h) {
        clr::guard_void([&] {
            std::shared_ptr<PolygonBuilderModel> self = builder_of(h);
            if (!self->open)
                scene::throw_invalid_operation("No polygon is begun.");
            // The builder is closed and its list taken out before the polygon is checked. If
            // add_polygon then refuses it, for having two vertices for instance, the builder is
            // ready for a new begin and does not hang in the open state.
            self->open = false;
            std::vector<int32_t> vertices;
            vertices.swap(self->vertices);
            self->mesh->add_polygon(std::move(vertices));
        });
    });
}

void register_polygon_modifier() {
    const std::string pm = kPolygonModifierType;
    catalogue::define(pm, "call_000_Triangulate", +[](ClrHandle scene_handle) {
        clr::guard_void([&] {
            // The triangulated mesh is complete before the old contents are overwritten. A mesh
            // attached to several nodes is treated once per attachment, which does no harm:
            // fanning a triangle gives the same triangle back.
            for (const auto& entry : scene_meshes(scene_handle))
                replace_with(*entry.second, *triangulated(*entry.second));
        });
    });
    catalogue::define(pm, "call_001_Triangulate", +[](ClrHandle mesh) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(triangulated(*required_mesh(mesh, "mesh"))); });
    });
    catalogue::define(pm, "call_000_MergeMesh", +[](ClrHandle scene_handle) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(merged(scene_meshes(scene_handle))); });
    });
    catalogue::define(pm, "call_001_MergeMesh", +[](const HandleRef* nodes) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            NodeMeshes found;
            // Each node is followed with its whole subtree. If a node and one of its descendants
            // are both given, the meshes below the descendant go into the result twice.
            for (const auto& node : nodes_of(nodes))
                if (node)
                    meshes_under(node, found);
            return clr::new_handle(merged(found));
        });
    });
    catalogue::define(pm, "call_002_MergeMesh", +[](ClrHandle node) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(merged(node_meshes(node))); });
    });
    // The factor is read once, before any point is changed. Each axis has its own factor, w stays
    // as it is, and the scaling is about the origin of each mesh's own space, not of the scene.
    static auto scale_all = [](const NodeMeshes& meshes, const HandleRef* factor) {
        math::Vector3 by{};
        math::read_argument(factor, by);
        for (const auto& entry : meshes)
            for (auto& point : entry.second->control_points)
                for (int k = 0; k < 3; ++k)
                    point.c[k] *= by.c[k];
    };
    catalogue::define(pm, "call_000_Scale", +[](ClrHandle scene_handle, const HandleRef* factor) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            scale_all(scene_meshes(scene_handle), factor);
            // Hands back the scene it was given, changed in place, and not a copy.
            return handle_of(scene::own(clr::resolve(scene_handle)));
        });
    });
    catalogue::define(pm, "call_001_Scale", +[](ClrHandle node, const HandleRef* factor) {
        clr::guard_void([&] { scale_all(node_meshes(node), factor); });
    });
    catalogue::define(pm, "call_000_GenerateUV", +[](ClrHandle mesh, ClrHandle normals) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<MeshModel> self = required_mesh(mesh, "mesh");
            // A given layer must be of the normal class; another vector layer is refused as an
            // invalid cast. Without a layer uv_of computes the normals, and it does not look for
            // one on the mesh, unlike the overload below.
            std::shared_ptr<VertexElementModel> given =
                normals ? element_as(normals, kNs + "VertexElementNormal") : nullptr;
            return clr::new_handle(uv_of(*self, given.get()));
        });
    });
    catalogue::define(pm, "call_001_GenerateUV", +[](ClrHandle mesh) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<MeshModel> self = required_mesh(mesh, "mesh");
            return clr::new_handle(uv_of(*self, self->element(kNormal).get()));
        });
    });
    catalogue::define(pm, "call_000_SplitMesh", +[](ClrHandle node, int32_t policy, uint8_t child_nodes, uint8_t remove_old) {
        clr::guard_void([&] {
            check_mode(policy, 1, "policy");
            if (!node)
                scene::throw_argument_null("node");
            split_node(model<scene::NodeModel>(node, scene::kNodeType), child_nodes != 0, remove_old != 0);
        });
    });
    catalogue::define(pm, "call_001_SplitMesh", +[](ClrHandle scene_handle, int32_t policy, uint8_t remove_old) {
        clr::guard_void([&] {
            check_mode(policy, 1, "policy");
            // The list has one entry per mesh, but split_node deals with all the meshes of a node
            // at once. The set makes sure that a node with two meshes is split once; a second pass
            // would find the parts and, where the old mesh is kept, split that again.
            std::set<scene::NodeModel*> seen;
            for (const auto& entry : scene_meshes(scene_handle))
                if (seen.insert(entry.first.get()).second)
                    split_node(entry.first, false, remove_old != 0);
        });
    });
    catalogue::define(pm, "call_000_BuildTangentBinormal", +[](ClrHandle scene_handle) {
        clr::guard_void([&] {
            for (const auto& entry : scene_meshes(scene_handle))
                build_tangents(*entry.second);
        });
    });
    catalogue::define(pm, "call_001_BuildTangentBinormal", +[](ClrHandle mesh) {
        clr::guard_void([&] { build_tangents(*required_mesh(mesh, "mesh")); });
    });
    catalogue::define(pm, "call_000_ApplyTransform", +[](ClrHandle node, const HandleRef* transform) {
        clr::guard_void([&] {
            math::Matrix4 matrix{};
            math::read_argument(transform, matrix);
            if (!node)
                scene::throw_argument_null("node");
            // Covers the meshes attached to this node alone. Descendants are left out, unlike in
            // the scaling above, which walks the whole subtree.
            for (const auto& entity : model<scene::NodeModel>(node, scene::kNodeType)->entities)
                if (auto mesh = std::dynamic_pointer_cast<MeshModel>(entity))
                    for (auto& point : mesh->control_points)
                        point = transformed(matrix, point);
        });
    });
    catalogue::define(pm, "call_000_GenerateNormal", +[](ClrHandle mesh) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(normals_of(*required_mesh(mesh, "mesh"))); });
    });
}

void register_elements() {
    const std::string e = kVertexElementType;
    // One model class serves all the element classes; what an element is comes from its type when
    // it is constructed.
    for (const ElementClass& entry : kElementClasses)
        factory<VertexElementModel>(kNs + entry.name);
    // The base and template classes get a factory as well. They are not in kElementClasses, so an
    // object of such a class keeps the default kind and data kind.
    for (const char* base : {"VertexElement", "VertexElementFVector", "VertexElementIntsTemplate",
                             "VertexElementDoublesTemplate", "VertexElementBoolsTemplate"})
        factory<VertexElementModel>(kNs + base);

    catalogue::define(e, "call_000_Clear", +[](ClrHandle h) { clr::guard_void([&] { element_of(h)->clear(); }); });
    catalogue::define(e, "get_VertexElementType", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return element_of(h)->kind; }); });
    catalogue::define(e, "get_Name", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return scene::text_result(element_of(h)->name); });
    });
    catalogue::define(e, "set_Name", +[](ClrHandle h, const StringRef* name) {
        clr::guard_void([&] { element_of(h)->name = scene::text_argument(name); });
    });
    catalogue::define(e, "get_MappingMode", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return element_of(h)->mapping_mode; }); });
    catalogue::define(e, "set_MappingMode", +[](ClrHandle h, int32_t value) {
        clr::guard_void([&] {
            std::shared_ptr<VertexElementModel> self = element_of(h);
            // Checked before it is stored, so value_position and the functions that remap layers
            // meet only known modes set through this member. Changing the mode does not rearrange
            // the data.
            check_mode(value, kAllSame, "value");
            self->mapping_mode = value;
        });
    });
    catalogue::define(e, "get_ReferenceMode", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return element_of(h)->reference_mode; }); });
    catalogue::define(e, "set_ReferenceMode", +[](ClrHandle h, int32_t value) {
        clr::guard_void([&] {
            std::shared_ptr<VertexElementModel> self = element_of(h);
            check_mode(value, kIndexToDirect, "value");
            self->reference_mode = value;
        });
    });

    // The templates' copy_to and clear, each on its own class.
    static const char* const kTemplates[] = {"VertexElementFVector", "VertexElementIntsTemplate",
                                             "VertexElementDoublesTemplate", "VertexElementBoolsTemplate"};
    using CopyTo = void (*)(ClrHandle, ClrHandle);
    using Clear = void (*)(ClrHandle);
    // A plain function pointer cannot carry an index, so each template has its own lambda with the
    // index written in it. The order must match kTemplates, since the loop below pairs the two by
    // position. Both elements have to be of the same template; copy_to then compares their data
    // kinds as well.
    static const CopyTo copies[] = {
        +[](ClrHandle h, ClrHandle t) { clr::guard_void([&] { if (!t) scene::throw_argument_null("target"); element_as(h, kNs + kTemplates[0])->copy_to(*element_as(t, kNs + kTemplates[0])); }); },
        +[](ClrHandle h, ClrHandle t) { clr::guard_void([&] { if (!t) scene::throw_argument_null("target"); element_as(h, kNs + kTemplates[1])->copy_to(*element_as(t, kNs + kTemplates[1])); }); },
        +[](ClrHandle h, ClrHandle t) { clr::guard_void([&] { if (!t) scene::throw_argument_null("target"); element_as(h, kNs + kTemplates[2])->copy_to(*element_as(t, kNs + kTemplates[2])); }); },
        +[](ClrHandle h, ClrHandle t) { clr::guard_void([&] { if (!t) scene::throw_argument_null("target"); element_as(h, kNs + kTemplates[3])->copy_to(*element_as(t, kNs + kTemplates[3])); }); },
    };
    static const Clear clears[] = {
        +[](ClrHandle h) { clr::guard_void([&] { element_as(h, kNs + kTemplates[0])->clear(); }); },
        +[](ClrHandle h) { clr::guard_void([&] { element_as(h, kNs + kTemplates[1])->clear(); }); },
        +[](ClrHandle h) { clr::guard_void([&] { element_as(h, kNs + kTemplates[2])->clear(); }); },
        +[](ClrHandle h) { clr::guard_void([&] { element_as(h, kNs + kTemplates[3])->clear(); }); },
    };
    // Defined on each template's own class and not on the common base, so each entry can insist on
    // its own template.
    for (int i = 0; i < 4; ++i) {
        catalogue::define(kNs + kTemplates[i], "call_000_CopyTo", copies[i]);
        catalogue::define(kNs + kTemplates[i], "call_000_Clear", clears[i]);
    }
    catalogue::define(kNs + "VertexElementMaterial", "call_000_Clear", +[](ClrHandle h) {
        clr::guard_void([&] { element_as(h, kNs + "VertexElementMaterial")->clear(); });
    });

    // Constructors of the classes that have them.
    using Ctor = ClrHandle (*)();
    struct Made {
        const char* name;
        Ctor ctor;
    };
// The class name is used twice, as text for the table and inside the lambda to build the full type
// name. The lambda captures nothing, which is what lets it convert to the Ctor pointer.
#define STANDIN_ELEMENT_CTOR(Name)                                                                             \
    Made{#Name, +[]() {                                                                                        \
             return clr::guard<ClrHandle>(nullptr, [] { return clr::new_handle(clr::create_object(kNs + #Name)); }); \
         }}
    const Made ctors[] = {
        STANDIN_ELEMENT_CTOR(VertexElementBinormal), STANDIN_ELEMENT_CTOR(VertexElementEdgeCrease),
        STANDIN_ELEMENT_CTOR(VertexElementHole), STANDIN_ELEMENT_CTOR(VertexElementMaterial),
        STANDIN_ELEMENT_CTOR(VertexElementNormal), STANDIN_ELEMENT_CTOR(VertexElementPolygonGroup),
        STANDIN_ELEMENT_CTOR(VertexElementSmoothingGroup), STANDIN_ELEMENT_CTOR(VertexElementSpecular),
        STANDIN_ELEMENT_CTOR(VertexElementTangent), STANDIN_ELEMENT_CTOR(VertexElementVertexColor),
        STANDIN_ELEMENT_CTOR(VertexElementVertexCrease), STANDIN_ELEMENT_CTOR(VertexElementVisibility),
        STANDIN_ELEMENT_CTOR(VertexElementWeight), STANDIN_ELEMENT_CTOR(VertexElementUV),
        STANDIN_ELEMENT_CTOR(VertexElementUserData),
    };
#undef STANDIN_ELEMENT_CTOR
    // The member's name is put together from the class name, giving for example
    // ctor_000_VertexElementUV.
    for (const Made& made : ctors)
        catalogue::define(kNs + made.name, std::string("ctor_000_") + made.name, made.ctor);
    catalogue::define(kNs + "VertexElementUV", "ctor_001_VertexElementUV", +[](int32_t texture) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto made = std::dynamic_pointer_cast<VertexElementModel>(clr::create_object(kNs + "VertexElementUV"));
            made->texture_mapping = texture;
            return clr::new_handle(made);
        });
    });
    const std::string ud = kNs + "VertexElementUserData";
    catalogue::define(ud, "call_000_Clear", +[](ClrHandle h) {
        clr::guard_void([&] { element_as(h, kNs + "VertexElementUserData")->clear(); });
    });
    catalogue::define(ud, "get_Data", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] {
            return scene::build_value(element_as(h, kNs + "VertexElementUserData")->user_data);
        });
    });
    // A glTF property table attached to a user data layer, found from it.
    const std::string table = "Zantor.Vantrel.Formats.Gltf.StructuralMetadata+PropertyTable";
    catalogue::define(table, "call_000_Attach", +[](ClrHandle h, ClrHandle user_data) {
        clr::guard_void([&] {
            std::shared_ptr<clr::Object> self = scene::own(clr::resolve(h));
            if (!user_data)
                scene::throw_argument_null("userData");
            // The link runs from the layer to the table, so From needs nothing but the layer.
            // Attaching again replaces the earlier table, and clearing the layer does not remove
            // it.
            element_as(user_data, kNs + "VertexElementUserData")->attached = self;
        });
    });
    catalogue::define(table, "call_000_From", +[](ClrHandle user_data) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            if (!user_data)
                scene::throw_argument_null("userData");
            return clr::new_handle(element_as(user_data, kNs + "VertexElementUserData")->attached);
        });
    });
    catalogue::define(ud, "set_Data", +[](ClrHandle h, const vantrel::VariantRef* value) {
        clr::guard_void([&] { element_as(h, kNs + "VertexElementUserData")->user_data = scene::value_of(value); });
    });
}

// The box of points as they are gathered: empty until the first point,
// infinite once an unbounded solid (a half-space) is gathered.
struct Extent {
    // Tells an empty extent from one that holds a point at the origin, which the zeros in low and
    // high could not.
    bool any = false;
    // Once set it decides the box, however many points are gathered before or after.
    bool unbounded = false;
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};

    // The first point sets both corners, later ones only widen them. After (1, 5, 0) and (3, 2, 0)
    // the corners are (1, 2, 0) and (3, 5, 0).
    void add(const math::Vector3& p) {
        for (int k = 0; k < 3; ++k) {
            low[k] = any ? std::min(low[k], p.c[k]) : p.c[k];
            high[k] = any ? std::max(high[k], p.c[k]) : p.c[k];
        }
        any = true;
    }

    // A fresh handle of the BoundingBox: ctor_002_BoundingBox's box,
    // BoundingBox.Infinite when unbounded, or BoundingBox.Null when no point
    // was gathered.
    ClrHandle box() const {
        // Unbounded is looked at ahead of the rest: a half-space beside a mesh still makes the box
        // infinite. The corner values are not used in either of these cases.
        if (unbounded || !any) {
            auto constant =
                catalogue::defined<ClrHandle (*)()>(kBoundingBoxType, unbounded ? "getsa_Infinite" : "getsa_Null");
            return constant ? constant() : nullptr;
        }
        // The box type lives elsewhere, so its constructor is looked up in the catalogue by name
        // at the time of the call. That entry has to be defined by then, and its six numbers are
        // the low corner followed by the high one.
        auto make = catalogue::defined<ClrHandle (*)(double, double, double, double, double, double)>(
            kBoundingBoxType, "ctor_002_BoundingBox");
        if (!make)
            scene::throw_invalid_operation("No bounding box can be made.");
        return make(low[0], low[1], low[2], high[0], high[1], high[2]);
    }
};

// The bounding box of the control points: ctor_002_BoundingBox's box, or
// BoundingBox.Null.
ClrHandle bounding_box(const GeometryModel& geometry) {
    Extent extent;
    for (const math::Vector4& point : geometry.control_points)
        extent.add(point3(point));
    return extent.box();
}

// A point of a box placed by `m` (math::applied: an infinite coordinate stays
// on the axes the matrix maps it to, and the identity gives every point back
// exactly, so an entity's box on a node without transforms is
// BoundingBox.from_geometry's).
math::Vector3 placed(const math::Matrix4& m, const math::Vector3& p) {
    // The point enters with w = 1 so that translations apply, and is divided by w again afterwards
    // in case the matrix is not affine.
    return point3(math::applied(m, math::Vector4{{p.c[0], p.c[1], p.c[2], 1}}));
}

// Gathers the points of an entity's geometry, placed by `placement`: a
// shape, solid, curve or profile through the mesh it makes (its refusal, for
// one without a surface of its own, stands), a mesh or point cloud by its
// control points, a tri mesh by the positions of its vertices. A half-space
// has no points and no end: the box is infinite, whatever the placement. An
// entity without geometry (a camera, a light) has none.
void gather_entity(clr::Object& entity, const math::Matrix4& placement, Extent& extent) {
    // Tested before the entity is asked for a mesh, because a solid without an end has no finite
    // mesh to give. The comparison is by the exact type name.
    if (entity.type()->name == kHalfSpaceType) {
        extent.unbounded = true;
        return;
    }
    std::vector<math::Vector4> positions;
    // Declared outside the branch on purpose. For a shape it owns the mesh that was just made, and
    // `points` leads into that mesh, so it has to live until the loop at the end is done.
    EntityGeometry found;
    const std::vector<math::Vector4>* points = &positions;
    // When this returns true, the positions are used even if the list is empty, and the entity is
    // not asked for a mesh as well.
    if (!tri_mesh_positions(entity, positions)) {
        found = geometry_of_entity(entity);
        if (!found.geometry)
            return;
        points = &found.geometry->control_points;
    }
    // A point with its own w is reduced to three coordinates first and then placed, so a mesh with
    // a w other than 1 gives the same box as its plain equivalent.
    for (const math::Vector4& point : *points)
        extent.add(placed(placement, point3(point)));
}

// Gathers the entities of a node and of its subtree, in the node's own space
// (its own transform left out), depth first without recursion
// (scene::walk_depth_first): each node hands down the placement that maps
// its space into the top's, each child adding its local transform and each
// node's entities its geometric transform.
void gather_node(const std::shared_ptr<scene::NodeModel>& top, Extent& extent) {
    // The missing value marks the top node, which has nothing above it. That is how the visitor
    // knows whose transform to leave out.
    scene::walk_depth_first(
        top, std::optional<math::Matrix4>{},
        [&](const std::shared_ptr<scene::NodeModel>& node, const std::optional<math::Matrix4>& above) {
            // The top starts from the identity. Each node below multiplies its matrix on the right
            // of what it was handed, so a child moved by 2 with a grandchild moved by 3 places the
            // grandchild's points at 5, whatever the top's own position.
            const math::Matrix4 placement =
                above ? math::multiply(*above, node->transform()->matrix()) : math::identity_matrix();
            // The geometric transform goes into a matrix of its own, because it applies to the
            // entities of this node only. What is handed down is `placement` without it; handing
            // down `own` would move the children too.
            const math::Matrix4 own = math::multiply(placement, node->transform()->geometric());
            for (const auto& entity : node->entities)
                if (entity)
                    gather_entity(*entity, own, extent);
            return std::optional<math::Matrix4>(placement);
        });
}

void register_readers() {
    // Node.get_bounding_box: the box of the geometry of the node's subtree in
    // the node's own space (its own transform left out, its descendants'
    // applied); Entity.get_bounding_box: the box of the entity's geometry in
    // its own space. Without any geometry, BoundingBox.Null.
    catalogue::define(scene::kNodeType, "call_000_GetBoundingBox", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<scene::NodeModel> node = model<scene::NodeModel>(h, scene::kNodeType);
            Extent extent;
            gather_node(node, extent);
            return extent.box();
        });
    });
    catalogue::define(scene::kEntityType, "call_000_GetBoundingBox", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<scene::EntityModel> entity = model<scene::EntityModel>(h, scene::kEntityType);
            Extent extent;
            // A single entity has no node to be placed by, so neither a local nor a geometric
            // transform enters its box.
            gather_entity(*entity, math::identity_matrix(), extent);
            return extent.box();
        });
    });
    catalogue::define(kBoundingBoxType, "call_000_FromGeometry", +[](ClrHandle g) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            if (!g)
                scene::throw_argument_null("geometry");
            return bounding_box(*geometry_of(g));
        });
    });
    catalogue::define(layout::kVertexDeclarationType, "call_000_FromGeometry", +[](ClrHandle g, uint8_t use_float) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            if (!g)
                scene::throw_argument_null("geometry");
            return clr::new_handle(declaration_for(*geometry_of(g), use_float != 0));
        });
    });
    const std::string w = kWatermarkType;
    catalogue::define(w, "call_000_EncodeWatermark", +[](ClrHandle input, const StringRef* text) {
        return clr::guard<ClrHandle>(nullptr, [&] { return encode_watermark(input, text, nullptr, false); });
    });
    catalogue::define(w, "call_001_EncodeWatermark", +[](ClrHandle input, const StringRef* text, const StringRef* password) {
        return clr::guard<ClrHandle>(nullptr, [&] { return encode_watermark(input, text, password, false); });
    });
    catalogue::define(w, "call_002_EncodeWatermark",
                      +[](ClrHandle input, const StringRef* text, const StringRef* password, uint8_t permanent) {
        return clr::guard<ClrHandle>(nullptr, [&] { return encode_watermark(input, text, password, permanent != 0); });
    });
    catalogue::define(w, "call_000_DecodeWatermark", +[](ClrHandle input) {
        return clr::guard<PyObject*>(nullptr, [&] { return decode_watermark(input, nullptr); });
    });
    catalogue::define(w, "call_001_DecodeWatermark", +[](ClrHandle input, const StringRef* password) {
        return clr::guard<PyObject*>(nullptr, [&] { return decode_watermark(input, password); });
    });
}

// ---------------------------------------------------------------------------
// Test controls
// ---------------------------------------------------------------------------

std::vector<std::string> split_text(const std::string& text, char separator) {
    // Empty text gives no parts at all, but a separator at the end gives an empty last part:
    // "a;b;" yields "a", "b" and "". An empty part is passed on and not dropped.
    std::vector<std::string> parts;
    size_t start = 0;
    // The start may equal the length, which is the case after a final separator and yields that
    // empty part. Moving to end + 1 then ends the loop, also when no separator was left.
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string number_text(double value) {
    char text[40];
    // Seventeen significant digits are enough to read the same double back, so tests can compare
    // the values exactly. Whole numbers stay short, 1 being printed as "1".
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string describe_geometry(const GeometryModel& geometry) {
    std::string text = "points=";
    for (size_t i = 0; i < geometry.control_points.size(); ++i) {
        const auto& p = geometry.control_points[i];
        // The separator goes before each item but the first, so there is none at the end and an
        // empty list leaves just the heading. The other lists are written the same way.
        text += (i ? ";" : "") + number_text(p.c[0]) + "," + number_text(p.c[1]) + "," + number_text(p.c[2]) + "," +
                number_text(p.c[3]);
    }
    // The polygons heading is left out for a geometry that is not a mesh, while a mesh without
    // polygons shows it with nothing after it.
    if (const auto* mesh = dynamic_cast<const MeshModel*>(&geometry)) {
        text += " polygons=";
        for (size_t i = 0; i < mesh->polygons.size(); ++i) {
            text += i ? ";" : "";
            for (size_t k = 0; k < mesh->polygons[i].size(); ++k)
                text += (k ? "," : "") + std::to_string(mesh->polygons[i][k]);
        }
    }
    text += " elements=";
    for (size_t i = 0; i < geometry.vertex_elements.size(); ++i) {
        const auto& element = *geometry.vertex_elements[i];
        // The modes are written as their numbers, and the count is data_size, so a material layer
        // shows 0 even when it has indices.
        text += (i ? ";" : "") + std::string(kind_name(element.kind)) + ":" + std::to_string(element.mapping_mode) +
                ":" + std::to_string(element.reference_mode) + ":" + std::to_string(element.data_size());
    }
    return text;
}

std::string describe_element(const VertexElementModel& element) {
    std::string text = "data=";
    // Only the vector of the element's data kind is printed. Material and user data layers show an
    // empty data list, and for material the indices that follow hold what matters.
    switch (element.data_kind) {
    case DataKind::Vectors:
        for (size_t i = 0; i < element.vectors.size(); ++i) {
            const auto& v = element.vectors[i];
            text += (i ? ";" : "") + number_text(v.c[0]) + "," + number_text(v.c[1]) + "," + number_text(v.c[2]) +
                    "," + number_text(v.c[3]);
        }
        break;
    case DataKind::Ints:
        for (size_t i = 0; i < element.ints.size(); ++i)
            text += (i ? ";" : "") + std::to_string(element.ints[i]);
        break;
    case DataKind::Doubles:
        for (size_t i = 0; i < element.doubles.size(); ++i)
            text += (i ? ";" : "") + number_text(element.doubles[i]);
        break;
    case DataKind::Bools:
        for (size_t i = 0; i < element.bools.size(); ++i)
            text += (i ? ";" : "") + std::to_string(element.bools[i]);
        break;
    default: break;
    }
    text += " indices=";
    for (size_t i = 0; i < element.indices.size(); ++i)
        text += (i ? ";" : "") + std::to_string(element.indices[i]);
    return text;
}

} // namespace

// Makes the split available outside this file. The caller has to treat an empty result as "leave
// the mesh whole" and not as a mesh without parts.
std::vector<std::shared_ptr<MeshModel>> split_by_material(const MeshModel& mesh) { return split_parts(mesh); }

std::shared_ptr<layout::VertexDeclaration> declaration_for(const GeometryModel& source, bool f) {
    std::shared_ptr<layout::VertexDeclaration> made = layout::new_declaration();
    // The position comes first and has four components, as control points carry a w. The fields
    // after it follow the order of the geometry's layers, so two geometries with the same layers
    // in another order get different declarations.
    made->add_field(f ? layout::kFVector4 : layout::kVector4, layout::kPosition, 0, nullptr);
    // UV fields are numbered 0, 1, 2 in the order they are met, which is not necessarily the order
    // of their texture mappings. The other fields have the index 0, since a geometry holds one
    // layer of each of those kinds.
    int32_t uvs = 0;
    for (const auto& element : source.vertex_elements) {
        switch (element->kind) {
        case kNormal: made->add_field(f ? layout::kFVector3 : layout::kVector3, layout::kNormal, 0, nullptr); break;
        case kBinormal: made->add_field(f ? layout::kFVector3 : layout::kVector3, layout::kBinormal, 0, nullptr); break;
        case kTangent: made->add_field(f ? layout::kFVector3 : layout::kVector3, layout::kTangent, 0, nullptr); break;
        case kUV: made->add_field(f ? layout::kFVector2 : layout::kVector2, layout::kUV, uvs++, nullptr); break;
        case kVertexColor:
            made->add_field(f ? layout::kFVector4 : layout::kVector4, layout::kVertexColor, 0, nullptr);
            break;
        // Layers that are not written per vertex here, such as materials, smoothing groups and
        // creases, get no field.
        default: break;
        }
    }
    return made;
}

void register_meshes() {
    // The three geometry types are made through made_geometry so that they enter the registry of
    // geometries. new_mesh and new_point_cloud also depend on these factories, so they have to be
    // set before a geometry is created.
    clr::set_factory(kGeometryType, [](const clr::TypeInfo* type) { return made_geometry<GeometryModel>(type); });
    clr::set_factory(kMeshType, [](const clr::TypeInfo* type) { return made_geometry<MeshModel>(type); });
    clr::set_factory(kPointCloudType, [](const clr::TypeInfo* type) { return made_geometry<PointCloudModel>(type); });
    register_geometry();
    register_mesh();
    register_point_cloud();
    register_polygon_builder();
    register_polygon_modifier();
    register_elements();
    register_readers();
    register_mesh_lists();
}

} // namespace mesh
} // namespace bridge

extern "C" CLR_API int standin_mesh_add_points(void* handle, const char* text) {
    return clr::guard(0, [&] {
        auto geometry = bridge::scene::model<bridge::mesh::GeometryModel>(handle, bridge::mesh::kGeometryType);
        // A null text counts as empty and adds nothing.
        for (const std::string& point : bridge::mesh::split_text(text ? text : "", ';')) {
            std::vector<std::string> parts = bridge::mesh::split_text(point, ',');
            // Starts with w = 1, so "1,2,3" is an ordinary point. Coordinates left out stay 0, and
            // numbers past the fourth are ignored.
            bridge::math::Vector4 value{{0, 0, 0, 1}};
            for (size_t i = 0; i < parts.size() && i < 4; ++i)
                value.c[i] = std::strtod(parts[i].c_str(), nullptr);
            geometry->add_control_point(value);
        }
        return 1;
    });
}

extern "C" CLR_API PyObject* standin_mesh_describe(void* handle) {
    return clr::guard<PyObject*>(nullptr, [&]() -> PyObject* {
        auto object = bridge::scene::own(clr::resolve(handle));
        // A cast that may fail is used so that another kind of object gives null, as a quiet
        // answer to a test that asks what it holds.
        auto* geometry = dynamic_cast<bridge::mesh::GeometryModel*>(object.get());
        if (!geometry)
            return nullptr;
        return clr::build_str(clr::utf16(bridge::mesh::describe_geometry(*geometry)));
    });
}

extern "C" CLR_API int standin_mesh_element_data(void* handle, const char* text) {
    return clr::guard(0, [&] {
        auto element = bridge::scene::model<bridge::mesh::VertexElementModel>(handle, bridge::mesh::kVertexElementType);
        // Empties the data only. Indices and modes stay as they are, unlike in clear(), so a test
        // can set indices and data in either order.
        element->vectors.clear();
        element->ints.clear();
        element->doubles.clear();
        element->bools.clear();
        for (const std::string& item : bridge::mesh::split_text(text ? text : "", ';')) {
            std::vector<std::string> parts = bridge::mesh::split_text(item, ',');
            switch (element->data_kind) {
            case bridge::mesh::DataKind::Vectors: {
                // Here w starts at 0, where a control point starts at 1: a vector layer mostly
                // holds directions and UVs.
                bridge::math::Vector4 value{{0, 0, 0, 0}};
                for (size_t i = 0; i < parts.size() && i < 4; ++i)
                    value.c[i] = std::strtod(parts[i].c_str(), nullptr);
                element->vectors.push_back(value);
                break;
            }
            // Each number stands alone between semicolons. Text that is not a number reads as 0,
            // and for flags any number other than 0 means true.
            case bridge::mesh::DataKind::Ints: element->ints.push_back(std::atoi(item.c_str())); break;
            case bridge::mesh::DataKind::Doubles: element->doubles.push_back(std::strtod(item.c_str(), nullptr)); break;
            case bridge::mesh::DataKind::Bools: element->bools.push_back(std::atoi(item.c_str()) != 0); break;
            default: break;
            }
        }
        return 1;
    });
}

extern "C" CLR_API PyObject* standin_mesh_element_describe(void* handle) {
    return clr::guard<PyObject*>(nullptr, [&]() -> PyObject* {
        auto element = bridge::scene::model<bridge::mesh::VertexElementModel>(handle, bridge::mesh::kVertexElementType);
        return clr::build_str(clr::utf16(bridge::mesh::describe_element(*element)));
    });
}
