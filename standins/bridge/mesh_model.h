// The stand-in's meshes: the .NET objects behind Geometry, Mesh, PointCloud
// and the vertex elements of Zantor.Vantrel.Entities, shared by the files
// that give those classes their behaviour and by any file that builds meshes
// (a primitive's to_mesh, the OBJ reader):
//
//   mesh.cpp        Geometry, Mesh, PointCloud, PolygonBuilder,
//                   PolygonModifier, the vertex elements, IMeshConvertible's
//                   bridge class, BoundingBox / VertexDeclaration
//                   .from_geometry, Watermark
//   trimesh.cpp     TriMesh and Vertex
//   obj_format.cpp  scenes of meshes in Wavefront OBJ
//
// A mesh is a list of control points (x, y, z, w) and a list of polygons,
// each a list of indices into the control points; its vertex elements are
// layers of data attached to the control points, the polygons' corners
// ("polygon vertices"), the polygons or the whole mesh (their mapping mode),
// read directly or through a list of indices (their reference mode).
// Geometries are entities of the scene model (scene_model.h): nodes take
// them, and the members of Q3DObject, SceneObject and Entity work on them.
//
// Building a mesh from C++:
//
//   std::shared_ptr<mesh::MeshModel> made = mesh::new_mesh(u"box");
//   made->add_control_point(math::Vector4{{0, 0, 0, 1}});
//   ...
//   made->add_polygon({0, 1, 2, 3});   // ArgumentException for a bad polygon
//   return clr::new_handle(made);
//
// An object that turns itself into a mesh (a primitive) derives from
// MeshConvertible as well as from its entity model: IMeshConvertible.to_mesh
// and the members that take any convertible object then reach it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_bridge.h"
#include "math_core.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace layout {
class VertexDeclaration;
}
namespace mesh {

using vantrel::ClrHandle;

// .NET type names.
constexpr const char* kGeometryType = "Zantor.Vantrel.Entities.Geometry";
constexpr const char* kMeshType = "Zantor.Vantrel.Entities.Mesh";
constexpr const char* kPointCloudType = "Zantor.Vantrel.Entities.PointCloud";
constexpr const char* kTriMeshType = "Zantor.Vantrel.Entities.TriMesh";
constexpr const char* kVertexElementType = "Zantor.Vantrel.Entities.VertexElement";
constexpr const char* kMeshConvertibleType = "Zantor.Vantrel.Entities.IMeshConvertible";

// VertexElementType values.
enum ElementKind : int32_t {
    kBinormal = 0, kNormal = 1, kTangent = 2, kMaterial = 3, kPolygonGroup = 4, kUV = 5, kVertexColor = 6,
    kSmoothingGroup = 7, kVertexCrease = 8, kEdgeCrease = 9, kUserData = 10, kVisibility = 11, kSpecular = 12,
    kWeight = 13, kHole = 14,
};

// MappingMode and ReferenceMode values.
enum Mapping : int32_t { kControlPoint = 0, kPolygonVertex = 1, kPolygon = 2, kEdge = 3, kAllSame = 4 };
enum Reference : int32_t { kDirect = 0, kIndex = 1, kIndexToDirect = 2 };

// ---------------------------------------------------------------------------
// Vertex elements
// ---------------------------------------------------------------------------

// What a vertex element's data layer holds, by its class: FVector kinds and
// UV hold vectors (FVector4 values, kept as doubles rounded to single
// precision), the Ints kinds integers, the Doubles kinds numbers, the Bools
// kinds truth values, user data one value, a material layer no data.
enum class DataKind { None, Vectors, Ints, Doubles, Bools, UserData };

class VertexElementModel : public clr::Object {
public:
    // A new element of the .NET class `type` (its kind and data follow the
    // class).
    explicit VertexElementModel(const clr::TypeInfo* type);

    int32_t kind = kNormal;           // VertexElementType
    DataKind data_kind = DataKind::None;
    std::optional<std::u16string> name;
    int32_t mapping_mode = kControlPoint;
    int32_t reference_mode = kDirect;
    int32_t texture_mapping = 2;      // UV layers: TextureMapping (DIFFUSE)
    std::vector<int32_t> indices;
    std::vector<math::Vector4> vectors;
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    std::vector<uint8_t> bools;
    scene::Value user_data;
    // What is attached to a user data layer (a glTF property table).
    std::shared_ptr<clr::Object> attached;
    // The live lists of the element's list properties, by .NET name, each
    // made on first use (mesh_lists.cpp).
    std::map<std::string, std::shared_ptr<clr::Object>> lists;

    // Empties the data and the indices.
    void clear();
    // Copies name, modes, indices and data into `target` (whose data must
    // be of the same kind: InvalidOperationException otherwise).
    void copy_to(VertexElementModel& target) const;
    // The number of data values.
    size_t data_size() const;
};

// The position in the layer's data of its value at one polygon corner: the
// corner's control point, its number among all the mesh's polygon corners
// and its polygon choose the entry by the layer's mapping (every corner the
// first entry when all share one), read through the layer's indices unless it
// is direct. Null when the layer holds no value there: mapped by edge, or an
// index or position outside its indices or data.
std::optional<size_t> value_position(const VertexElementModel& layer, size_t point, size_t corner, size_t polygon);
// The value in single precision, as FVector4 keeps its numbers.
math::Vector4 single(const math::Vector4& value);

// The .NET class of the elements of a kind (VertexElementNormal, ...);
// ArgumentException for a value that is no kind.
const char* element_class(int32_t kind);
// A new element of the kind.
std::shared_ptr<VertexElementModel> new_element(int32_t kind);

// ---------------------------------------------------------------------------
// Geometries
// ---------------------------------------------------------------------------

class GeometryModel : public scene::EntityModel, public PropertyBag {
public:
    using EntityModel::EntityModel;

    std::vector<math::Vector4> control_points;
    std::vector<std::shared_ptr<VertexElementModel>> vertex_elements;
    bool visible = true;
    bool cast_shadows = true;
    bool receive_shadows = true;

    void add_control_point(const math::Vector4& point) { control_points.push_back(point); }
    // The first element of the kind (for UV layers, of the texture mapping
    // too: -1 for any); null when there is none.
    std::shared_ptr<VertexElementModel> element(int32_t kind, int32_t texture_mapping = -1) const;
    // Adds the element; InvalidOperationException when the geometry has it
    // already.
    void add_element(const std::shared_ptr<VertexElementModel>& element);
};

class MeshModel : public GeometryModel {
public:
    using GeometryModel::GeometryModel;

    std::vector<std::vector<int32_t>> polygons;
    std::vector<int32_t> edges;

    // Adds a polygon. ArgumentException for fewer than three indices,
    // ArgumentOutOfRangeException for a negative index.
    void add_polygon(std::vector<int32_t> indices);
    // The number of corners before the polygon (its first polygon vertex).
    size_t corner_of(size_t polygon) const;
    size_t corner_count() const;
};

// The checks of add_polygon: ArgumentException for fewer than three
// indices, ArgumentOutOfRangeException for a negative index.
void check_polygon(const std::vector<int32_t>& indices);

// A new empty mesh (named, or unnamed for nullopt).
std::shared_ptr<MeshModel> new_mesh(std::optional<std::u16string> name = std::nullopt);
// The mesh behind a handle: NullReferenceException for a null handle,
// InvalidCastException for another object.
std::shared_ptr<MeshModel> mesh_of(ClrHandle handle);
// A copy of the mesh: its name, control points, polygons, edges and vertex
// elements (each element copied).
std::shared_ptr<MeshModel> copy_of(const MeshModel& mesh);
// The mesh with every polygon split into a fan of triangles around its first
// corner; the vertex elements follow (a polygon vertex layer keeps the values
// of each triangle's corners, a polygon layer gives each triangle its
// polygon's value).
std::shared_ptr<MeshModel> triangulated(const MeshModel& mesh);
// The fan triangles of one polygon, as indices into it (0, i, i + 1).
std::vector<std::vector<int32_t>> fan(const std::vector<int32_t>& polygon);
// The normal of each control point: the normalized sum of the normals of
// the polygons using it (zero for a point no polygon uses).
std::vector<math::Vector3> point_normals(const MeshModel& mesh);

class PointCloudModel final : public GeometryModel {
public:
    using GeometryModel::GeometryModel;
    std::optional<math::Vector2> dimension;
};

// A new PointCloud of the name, without points.
std::shared_ptr<PointCloudModel> new_point_cloud(std::optional<std::u16string> name = std::nullopt);

// An object that turns itself into a mesh.
class MeshConvertible {
public:
    virtual ~MeshConvertible() = default;
    // A new mesh of the object; throws .NET exceptions for what cannot be
    // turned into one.
    virtual std::shared_ptr<MeshModel> to_mesh() = 0;
};

// The mesh of a geometry or a convertible object: a mesh gives a copy of
// itself; null when the object is neither.
std::shared_ptr<MeshModel> mesh_from(clr::Object& object);

// The geometry of an entity as it is, without a copy: the mesh a convertible
// object makes (held in `made`, which keeps it alive), else the entity itself
// when it is a geometry (a mesh, a point cloud); null for an entity without
// geometry (a camera, a light) and for a convertible object that makes none.
struct EntityGeometry {
    std::shared_ptr<MeshModel> made;
    const GeometryModel* geometry = nullptr;
};
EntityGeometry geometry_of_entity(clr::Object& entity);

// The vertex layout of a geometry's data: a position, then one field per
// normal, binormal, tangent, UV and vertex colour layer, in single precision
// when asked.
std::shared_ptr<layout::VertexDeclaration> declaration_for(const GeometryModel& geometry, bool use_float);

// The meshes of a mesh's polygons grouped by the material of each polygon;
// empty when they share one (or there is no material layer).
std::vector<std::shared_ptr<MeshModel>> split_by_material(const MeshModel& mesh);

// The triangle indices of a TriMesh (trimesh.cpp).
std::vector<int32_t> tri_mesh_indices(ClrHandle tri_mesh);
// Whether the object is a TriMesh; when it is, `positions` receives the
// position of each of its vertices, read from the declaration's first
// position field (W 1 unless the field holds one; other components the field
// lacks are zero): none when the declaration has no position field.
bool tri_mesh_positions(clr::Object& object, std::vector<math::Vector4>& positions);
// A mesh of a TriMesh's triangles: a control point per vertex (its position,
// as tri_mesh_positions reads it), a polygon per triangle, and layers
// mapped by control point of its first normal and first UV fields; null for
// an object that is no TriMesh. Vertices without a position field, or
// indices that are no whole triangles, are refused with `refusal` (a .NET
// exception type) naming the fault.
std::shared_ptr<MeshModel> tri_mesh_as_mesh(clr::Object& entity, const char* refusal);
// A new TriMesh of the declaration with the vertex bytes (whole vertices
// only: ArgumentException) and triangle indices (each inside the vertices:
// ArgumentOutOfRangeException).
ClrHandle tri_mesh_from_raw(ClrHandle declaration, const uint8_t* bytes, size_t size, std::vector<int32_t> indices);

// Registration (register_catalogue calls it after the scene model's).
void register_meshes();      // mesh.cpp, with register_mesh_lists
void register_mesh_lists();  // mesh_lists.cpp
void register_tri_meshes();  // trimesh.cpp

} // namespace mesh
} // namespace bridge
