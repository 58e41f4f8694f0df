// Triangle meshes with a raw vertex buffer (TriMesh) and their vertices
// (Vertex of Zantor.Vantrel.Utilities):
//
//   TriMesh   a vertex declaration (vertex_layout.h), the vertices as bytes
//             laid out by it (little-endian numbers of each field's data
//             type), and triangles as indices into the vertices.
//             from_mesh triangulates the mesh (fans), makes one vertex per
//             triangle corner with the fields the declaration asks (the
//             position from the control point, the other semantics from the
//             mesh's layers, read by their mapping and reference modes; a
//             field without a layer is zero) and merges equal vertices
//             (unmerged_vertices_count counts the corners). The overload
//             without declaration uses VertexDeclaration.from_geometry's.
//             copy_from lays another tri mesh's vertices out by a new
//             declaration, field by field (semantic and index). add_triangle
//             refuses an index outside the vertices
//             (ArgumentOutOfRangeException); write_16b_indices_to refuses an
//             index above 65535 (OverflowException "An index of the mesh does
//             not fit 16 bits."); load_vertices_from_bytes takes whole
//             vertices only (ArgumentException). begin_vertex appends a
//             zeroed vertex and hands it out; end_vertex ends it and answers
//             its index (InvalidOperationException out of order). capacity
//             is the number of vertices the buffer holds room for (16, then
//             doubling). Iteration yields each vertex. An OBJ save writes
//             a TriMesh as a mesh of its triangles (tri_mesh_as_mesh,
//             mesh_model.h).
//   Vertex    one vertex of a tri mesh: its fields read as numbers (a field
//             of fewer components gives zeros for the rest); compare_to
//             orders by the bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bridge.h"
#include "curve_model.h"
#include "catalogue_bridge.h"
#include "generic_collections.h"
#include "math_core.h"
#include "mesh_model.h"
#include "runtime.h"
#include "scene_model.h"
#include "stream_access.h"
#include "vertex_layout.h"

namespace bridge {
namespace mesh {
namespace {

using scene::model;
using vantrel::HandleRef;
using vantrel::StringRef;

constexpr const char* kVertexType = "Zantor.Vantrel.Utilities.Vertex";

// The text follows the standard .NET message for this exception, with the parameter name in the
// brackets, so callers pass the argument name the .NET side would use ("idx", "a", "indices").
[[noreturn]] void throw_out_of_range(const char* parameter) {
    throw_net("System.ArgumentOutOfRangeException",
              std::string("Specified argument was out of the range of valid values. (Parameter '") + parameter +
                  "')");
}

// The vertices lie in one flat byte buffer: vertex i starts at byte i * vertex_size(), and count()
// is derived from the buffer length rather than stored. Code that changes vertices therefore adds
// or removes whole vertices and then calls grow_to. An object made by type name alone has no
// declaration; its vertex size and count are then both 0.
class TriMeshModel final : public scene::EntityModel {
public:
    using EntityModel::EntityModel;
    std::shared_ptr<layout::VertexDeclaration> declaration;
    std::vector<uint8_t> vertices;
    std::vector<int32_t> indices;
    // Counts vertices before merging: from_mesh sets it to the number of triangle corners,
    // EndVertex adds one for each vertex it closes, and tri_mesh_from_raw sets it to count()
    // because it merges nothing.
    int32_t unmerged = 0;
    int32_t capacity = 0;
    // True between BeginVertex and EndVertex, which are the two places that change it; it keeps a
    // second vertex from being begun before the first is ended.
    bool open = false;

    int32_t vertex_size() const { return declaration ? declaration->size() : 0; }
    int32_t count() const {
        // The size is tested before dividing, since a mesh without a declaration, or with one that
        // has no fields, would divide by zero.
        const int32_t size = vertex_size();
        return size > 0 ? static_cast<int32_t>(vertices.size() / static_cast<size_t>(size)) : 0;
    }
    // Capacity is a number kept for reporting, separate from the real allocation of the vector,
    // and it never shrinks. Room for 40 vertices on a new mesh goes 16, 32, 64. The start at 16 is
    // needed because doubling 0 would loop forever; a mesh that needs no vertices stays at 0.
    void grow_to(int32_t vertices_needed) {
        if (capacity == 0 && vertices_needed > 0)
            capacity = 16;
        while (capacity < vertices_needed)
            capacity *= 2;
    }
    // There is no range check here, so the caller must have held index against count(). The
    // pointer is good only until the buffer is next resized or assigned, so it should be used at
    // once and not kept.
    const uint8_t* vertex(int32_t index) const {
        return vertices.data() + static_cast<size_t>(index) * static_cast<size_t>(vertex_size());
    }
};

// A vertex is a reference into its mesh, not a copy of the bytes. It keeps the mesh alive and
// finds its bytes by index at each read, because a pointer would dangle once an added vertex moves
// the buffer.
class VertexModel final : public clr::Object {
public:
    VertexModel(const clr::TypeInfo* type, std::shared_ptr<TriMeshModel> mesh, int32_t index)
        : Object(type), mesh(std::move(mesh)), index(index) {}
    // Null for a vertex made by type name; vertex_values and CompareTo both test for this before
    // they touch the buffer.
    std::shared_ptr<TriMeshModel> mesh;
    int32_t index;
};

std::shared_ptr<TriMeshModel> tri_of(ClrHandle handle) { return model<TriMeshModel>(handle, kTriMeshType); }

std::shared_ptr<TriMeshModel> new_tri(std::shared_ptr<layout::VertexDeclaration> declaration) {
    // Creation goes through the type's factory, so register_tri_meshes must have run first; the
    // cast relies on that factory making a TriMeshModel.
    auto made = std::dynamic_pointer_cast<TriMeshModel>(clr::create_object(kTriMeshType));
    made->declaration = std::move(declaration);
    return made;
}

// The parameter name is passed in because the entry points call the same argument either
// "declaration" or "vertexDeclaration", and the exception has to carry the right one.
std::shared_ptr<layout::VertexDeclaration> required_declaration(ClrHandle handle, const char* parameter) {
    if (!handle)
        scene::throw_argument_null(parameter);
    return layout::declaration(handle);
}

// ---------------------------------------------------------------------------
// Field values
// ---------------------------------------------------------------------------

// Writes up to four numbers in the field's data type.
void write_field(uint8_t* into, const layout::VertexField& field, const double (&values)[4]) {
    // data_type packs two things: the low four bits hold the number of components and the bits
    // above them the element type. A value of 0x13 gives count 3 and element 1, so three floats
    // are written, 12 bytes in all.
    const int count = field.data_type & 0xF;
    const int element = field.data_type >> 4;
    for (int i = 0; i < count && i < 4; ++i) {
        const double value = values[i];
        switch (element) {
        // Values are copied with memcpy because a field's offset need not be aligned for its type.
        case 1: { float v = static_cast<float>(value); std::memcpy(into + i * 4, &v, 4); break; }
        case 2: std::memcpy(into + i * 8, &value, 8); break;
        // Integer fields take the number as it is, unscaled and with the fraction cut off, so 0.5
        // is stored as 0. Here the cast goes through int32 first, so only the low byte is kept:
        // 300 becomes 44.
        case 3: into[i] = static_cast<uint8_t>(static_cast<int32_t>(value)); break;
        case 4: { int16_t v = static_cast<int16_t>(value); std::memcpy(into + i * 2, &v, 2); break; }
        case 5: { int32_t v = static_cast<int32_t>(value); std::memcpy(into + i * 4, &v, 4); break; }
        case 6: { int64_t v = static_cast<int64_t>(value); std::memcpy(into + i * 8, &v, 8); break; }
        default: break;
        }
    }
}

void read_field(const uint8_t* from, const layout::VertexField& field, double (&values)[4]) {
    const int count = field.data_type & 0xF;
    const int element = field.data_type >> 4;
    // Clearing all four first is what lets callers such as read_vertex's pass an array they have
    // not initialised, whatever the field's component count or element type.
    for (int i = 0; i < 4; ++i)
        values[i] = 0;
    for (int i = 0; i < count && i < 4; ++i) {
        switch (element) {
        case 1: { float v; std::memcpy(&v, from + i * 4, 4); values[i] = v; break; }
        case 2: std::memcpy(&values[i], from + i * 8, 8); break;
        case 3: values[i] = from[i]; break;
        case 4: { int16_t v; std::memcpy(&v, from + i * 2, 2); values[i] = v; break; }
        case 5: { int32_t v; std::memcpy(&v, from + i * 4, 4); values[i] = v; break; }
        // A 64-bit integer passes through double here, so it is exact only up to 2^53 in size.
        case 6: { int64_t v; std::memcpy(&v, from + i * 8, 8); values[i] = static_cast<double>(v); break; }
        default: break;
        }
    }
}

// The layer value of one corner of a triangle, by the layer's modes.
bool layer_value(const VertexElementModel& layer, size_t point, size_t corner, size_t polygon, double (&values)[4]) {
    size_t position = 0;
    // The mapping mode decides which of the three counters selects the entry. point is the control
    // point index, corner runs on over the corners of all triangles, and polygon is the triangle's
    // number. Any other mode uses entry 0 for the whole mesh.
    switch (layer.mapping_mode) {
    case kControlPoint: position = point; break;
    case kPolygonVertex: position = corner; break;
    case kPolygon: position = polygon; break;
    default: position = 0; break;
    }
    // With a reference mode other than direct, the position selects an index, and that index
    // selects the vector. For corner 7 with indices[7] equal to 2, the value is vectors[2]. An
    // index that is missing or negative gives false and leaves values untouched.
    if (layer.reference_mode != kDirect) {
        if (position >= layer.indices.size() || layer.indices[position] < 0)
            return false;
        position = static_cast<size_t>(layer.indices[position]);
    }
    if (position >= layer.vectors.size())
        return false;
    for (int i = 0; i < 4; ++i)
        values[i] = layer.vectors[position].c[i];
    return true;
}

// The pointer is borrowed from the mesh and lasts only as long as its element list holds the
// layer. A semantic outside the five listed, or an index beyond the matching layers, gives null.
const VertexElementModel* layer_of(const MeshModel& mesh, int32_t semantic, int32_t index) {
    int32_t kind = -1;
    switch (semantic) {
    case layout::kNormal: kind = kNormal; break;
    case layout::kBinormal: kind = kBinormal; break;
    case layout::kTangent: kind = kTangent; break;
    case layout::kUV: kind = kUV; break;
    case layout::kVertexColor: kind = kVertexColor; break;
    default: return nullptr;
    }
    int32_t seen = 0;
    // seen rises only for layers that match both the kind and the vector data, because the last
    // operand is not evaluated otherwise. Asked for UV index 1, the first UV layer compares 0 with
    // 1 and is passed over, and the second compares 1 with 1 and is returned, whatever layers lie
    // between them.
    for (const auto& element : mesh.vertex_elements)
        if (element->kind == kind && element->data_kind == DataKind::Vectors && seen++ == index)
            return element.get();
    return nullptr;
}

// Each corner is first encoded to its final bytes, and those bytes are the key for merging.
// Numbers that differ as doubles but round to the same stored float therefore merge. A quad with
// four distinct points and a declaration of position only gives 6 corners, 4 vertices and 6
// indices.
std::shared_ptr<TriMeshModel> from_mesh(std::shared_ptr<layout::VertexDeclaration> declaration, const MeshModel& source) {
    std::shared_ptr<MeshModel> triangles = triangulated(source);
    std::shared_ptr<TriMeshModel> made = new_tri(declaration);
    if (made->vertex_size() == 0)
        scene::throw_invalid_operation("The vertex declaration has no fields.");
    const size_t size = static_cast<size_t>(made->vertex_size());
    std::map<std::vector<uint8_t>, int32_t> seen;
    // Counts corners over the whole triangulated mesh and is not reset per triangle, because
    // layers mapped by polygon vertex are indexed that way. It must advance once for every corner,
    // merged or not.
    size_t corner = 0;
    for (size_t p = 0; p < triangles->polygons.size(); ++p) {
        for (int32_t point : triangles->polygons[p]) {
            // Starting from zeros also fixes any bytes that no field covers, so such gaps cannot
            // keep two otherwise equal vertices from merging.
            std::vector<uint8_t> bytes(size, 0);
            for (const auto& field : declaration->fields) {
                double values[4] = {0, 0, 0, 0};
                if (field->semantic == layout::kPosition) {
                    // The point comes from the mesh's polygons and may name a control point that
                    // does not exist, so it is checked before it is used as an index.
                    if (point < 0 || static_cast<size_t>(point) >= triangles->control_points.size())
                        throw_net("System.InvalidOperationException",
                                  "A polygon of the mesh refers to control point " + std::to_string(point) +
                                      ", which the mesh does not have.");
                    for (int i = 0; i < 4; ++i)
                        values[i] = triangles->control_points[static_cast<size_t>(point)].c[i];
                } else if (const VertexElementModel* layer = layer_of(*triangles, field->semantic, field->index)) {
                    // The result can be ignored: when the layer has no value for this corner,
                    // values keeps its zeros and the field is written as zero.
                    layer_value(*layer, static_cast<size_t>(point), corner, p, values);
                }
                write_field(bytes.data() + field->offset, *field, values);
            }
            ++corner;
            auto found = seen.find(bytes);
            if (found == seen.end()) {
                // count() is read before the bytes are appended, so it is the index the new vertex
                // is about to get. Appending first would make every stored index one too high.
                found = seen.emplace(bytes, made->count()).first;
                made->vertices.insert(made->vertices.end(), bytes.begin(), bytes.end());
            }
            made->indices.push_back(found->second);
        }
    }
    made->unmerged = static_cast<int32_t>(corner);
    made->grow_to(made->count());
    return made;
}

// ---------------------------------------------------------------------------
// Reading fields into value boxes
// ---------------------------------------------------------------------------

std::shared_ptr<layout::VertexField> required_field(ClrHandle handle) {
    if (!handle)
        scene::throw_argument_null("field");
    return layout::field(handle);
}

// Every read by handle ends here, and the checks run in a fixed order: null field, vertex index,
// then the field's extent. With several bad arguments, the first of these decides the exception.
void read_vertex(const TriMeshModel& tri, int32_t index, ClrHandle field_handle, double (&values)[4]) {
    std::shared_ptr<layout::VertexField> field = required_field(field_handle);
    if (index < 0 || index >= tri.count())
        throw_out_of_range("idx");
    // The field's last byte must lie inside the vertex, or the read would run into the next vertex
    // or past the buffer. With 24-byte vertices, offset 12 and size 12 end at 24 and pass; offset
    // 16 and size 12 end at 28 and are refused.
    if (field->offset + field->size > tri.vertex_size())
        throw_net("System.ArgumentException", "The field is not part of the mesh's vertex declaration.");
    read_field(tri.vertex(index) + field->offset, *field, values);
}

ClrHandle box_f(int components, const double (&v)[4]) {
    const float x = static_cast<float>(v[0]), y = static_cast<float>(v[1]), z = static_cast<float>(v[2]),
                w = static_cast<float>(v[3]);
    if (components == 4)
        return math::box_value(math::FVector4{{x, y, z, w}});
    if (components == 3)
        return math::box_value(math::FVector3{{x, y, z}});
    return math::box_value(math::FVector2{{x, y}});
}

// The readers of a tri mesh (index and field) and of a vertex (field).
template <int Kind>
ClrHandle boxed(const double (&v)[4]) {
    // Kind gives both width and precision: a positive value boxes that many doubles, a negative
    // one that many floats. Kind -3 falls through to box_f(3, v) and gives an FVector3.
    if constexpr (Kind == 4) return math::box_value(math::Vector4{{v[0], v[1], v[2], v[3]}});
    else if constexpr (Kind == 3) return math::box_value(math::vec3(v[0], v[1], v[2]));
    else if constexpr (Kind == 2) return math::box_value(math::Vector2{{v[0], v[1]}});
    else return box_f(-Kind, v);
}

void write_bytes(const HandleRef* stream, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<StreamAccess> target = stream_access(stream, "stream");
    if (!target->can_write())
        throw_net("System.NotSupportedException", "Stream does not support writing.");
    constexpr size_t kChunk = 65536;
    // Pieces of at most 65536 bytes keep each count well inside int32. For 150000 bytes the writes
    // are 65536, 65536 and 18928. An empty buffer writes nothing but is still flushed.
    for (size_t done = 0; done < bytes.size(); done += kChunk) {
        const size_t count = std::min(kChunk, bytes.size() - done);
        target->write(bytes.data() + done, static_cast<int32_t>(count));
    }
    target->flush();
}

// A vertex's field as numbers, the call journaled as the catalogue's
// generic members journal theirs. A vertex of no tri mesh (one made by type
// name) reads zeros.
void vertex_values(ClrHandle h, const char* delegate, ClrHandle field, double (&values)[4]) {
    // The journal entry comes before the handle is resolved, so a call that fails afterwards has
    // already been recorded.
    curves::journal(kVertexType, delegate, {curves::this_text(h), curves::object_text(field)});
    auto self = model<VertexModel>(h, kVertexType);
    // Without a mesh nothing is written to values and the field is not looked at, not even for
    // null. Callers must therefore pass an array already set to zero, unlike the callers of
    // read_vertex.
    if (self->mesh)
        read_vertex(*self->mesh, self->index, field, values);
}

template <int Kind, class R>
void define_readers(const char* tri_delegate, const char* vertex_delegate) {
    catalogue::define(kTriMeshType, tri_delegate, +[](ClrHandle h, int32_t idx, ClrHandle field) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            double values[4];
            read_vertex(*tri_of(h), idx, field, values);
            return boxed<Kind>(values);
        });
    });
    // The lambda is turned into a plain function pointer and so cannot capture the name; a static
    // of this template instance carries it instead. It is set on the first call only, so each Kind
    // may be used with just one vertex delegate name.
    static const char* const vertex_name = vertex_delegate;
    catalogue::define(kVertexType, vertex_delegate, +[](ClrHandle h, ClrHandle field) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            double values[4] = {0, 0, 0, 0};
            vertex_values(h, vertex_name, field, values);
            return boxed<Kind>(values);
        });
    });
}

} // namespace

// Returns a copy, so the caller's list does not follow later changes to the mesh.
std::vector<int32_t> tri_mesh_indices(ClrHandle tri_mesh) { return tri_of(tri_mesh)->indices; }

// False means only that the object is no TriMesh. A TriMesh without a position field gives true
// and adds nothing, which lets tri_mesh_as_mesh tell the two cases apart. Positions are appended
// to whatever the vector holds already.
bool tri_mesh_positions(clr::Object& object, std::vector<math::Vector4>& positions) {
    const auto* tri = dynamic_cast<const TriMeshModel*>(&object);
    if (!tri)
        return false;
    const std::shared_ptr<layout::VertexField> field =
        tri->declaration ? tri->declaration->find(layout::kPosition) : nullptr;
    if (field) {
        // A field of fewer than four components reads w as 0, so w is set to 1 for those and taken
        // from the buffer only when it is stored.
        const bool with_w = (field->data_type & 0xF) >= 4;
        for (int32_t i = 0; i < tri->count(); ++i) {
            double values[4];
            read_field(tri->vertex(i) + field->offset, *field, values);
            positions.push_back(math::Vector4{{values[0], values[1], values[2], with_w ? values[3] : 1}});
        }
    }
    return true;
}

// Null means the entity is no TriMesh and the caller can treat it otherwise. A TriMesh that cannot
// be converted throws instead, using the exception type named by refusal.
std::shared_ptr<MeshModel> tri_mesh_as_mesh(clr::Object& entity, const char* refusal) {
    std::vector<math::Vector4> positions;
    if (!tri_mesh_positions(entity, positions))
        return nullptr;
    // The static cast is sound because tri_mesh_positions has just returned true, which it does
    // only after its own dynamic cast succeeds.
    auto& tri = static_cast<TriMeshModel&>(entity);
    const std::string name = tri.name ? clr::utf8(*tri.name) : "";
    if (tri.count() > 0 && positions.empty())
        throw_net(refusal, "The vertices of the TriMesh '" + name + "' have no position field, which OBJ needs to "
                           "place them.");
    // The loop below reads three indices at a time, so a remainder would take it past the end.
    // tri_mesh_from_raw accepts any number of indices, so the count has to be tested here.
    if (tri.indices.size() % 3 != 0)
        throw_net(refusal, "The TriMesh '" + name + "' has " + std::to_string(tri.indices.size()) +
                               " indices, which are no whole triangles.");
    std::shared_ptr<MeshModel> made = new_mesh(tri.name);
    // Vertex i becomes control point i, in the same order, so the triangle indices carry over
    // without any renumbering.
    for (size_t i = 0; i < tri.indices.size(); i += 3)
        made->polygons.push_back({tri.indices[i], tri.indices[i + 1], tri.indices[i + 2]});
    for (const math::Vector4& position : positions)
        made->add_control_point(position);
    // The first normal and UV fields, each as a layer mapped by control point.
    for (const auto& kinds : {std::make_pair(layout::kNormal, kNormal), std::make_pair(layout::kUV, kUV)}) {
        const std::shared_ptr<layout::VertexField> field = tri.declaration ? tri.declaration->find(kinds.first) : nullptr;
        if (!field)
            continue;
        std::shared_ptr<VertexElementModel> layer = new_element(kinds.second);
        layer->mapping_mode = kControlPoint;
        layer->reference_mode = kDirect;
        // One vector per vertex, in vertex order: a direct layer mapped by control point is looked
        // up by the control point's own number, so skipping or reordering a vertex would shift all
        // the values after it.
        for (int32_t index = 0; index < tri.count(); ++index) {
            double values[4];
            read_field(tri.vertex(index) + field->offset, *field, values);
            layer->vectors.push_back(math::Vector4{{values[0], values[1], values[2], 0}});
        }
        made->vertex_elements.push_back(layer);
    }
    return made;
}

// Builds the mesh in a local object and makes the handle last, so a refused argument leaves
// nothing behind. With 12-byte vertices, 36 bytes give 3 vertices and the indices may run from 0
// to 2.
ClrHandle tri_mesh_from_raw(ClrHandle declaration, const uint8_t* bytes, size_t size, std::vector<int32_t> indices) {
    std::shared_ptr<TriMeshModel> made = new_tri(required_declaration(declaration, "vertexDeclaration"));
    const size_t vertex = static_cast<size_t>(made->vertex_size());
    // The zero test has to come first, since the remainder by a zero vertex size is undefined.
    if (vertex == 0 || size % vertex != 0)
        throw_net("System.ArgumentException", "The bytes do not hold whole vertices of the declaration.");
    // The bytes go in before the indices are checked, because count() is worked out from the
    // buffer.
    made->vertices.assign(bytes, bytes + size);
    for (int32_t index : indices)
        if (index < 0 || index >= made->count())
            throw_out_of_range("indices");
    made->indices = std::move(indices);
    made->unmerged = made->count();
    made->grow_to(made->count());
    return clr::new_handle(made);
}

void register_tri_meshes() {
    const std::string t = kTriMeshType;
    clr::set_factory(t, [](const clr::TypeInfo* type) { return std::make_shared<TriMeshModel>(type); });
    // A vertex made this way belongs to no mesh. Those handed out by BeginVertex and by iteration
    // are built directly with their mesh and index.
    clr::set_factory(kVertexType, [](const clr::TypeInfo* type) {
        return std::make_shared<VertexModel>(type, nullptr, 0);
    });
    catalogue::define(t, "ctor_000_TriMesh", +[](const StringRef* name, ClrHandle declaration) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<TriMeshModel> made = new_tri(required_declaration(declaration, "declaration"));
            made->name = scene::text_argument(name);
            return clr::new_handle(made);
        });
    });
    catalogue::define(t, "call_000_FromMesh", +[](ClrHandle declaration, ClrHandle mesh) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            // The declaration is checked before the mesh, so when both are null the exception
            // names "declaration".
            std::shared_ptr<layout::VertexDeclaration> layout_of = required_declaration(declaration, "declaration");
            if (!mesh)
                scene::throw_argument_null("mesh");
            // The shared pointer mesh_of returns lives until the end of this statement, which
            // keeps the reference valid while from_mesh runs.
            return clr::new_handle(from_mesh(layout_of, *mesh_of(mesh)));
        });
    });
    catalogue::define(t, "call_001_FromMesh", +[](ClrHandle mesh, uint8_t use_float) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            if (!mesh)
                scene::throw_argument_null("mesh");
            std::shared_ptr<MeshModel> source = mesh_of(mesh);
            return clr::new_handle(from_mesh(declaration_for(*source, use_float != 0), *source));
        });
    });
    catalogue::define(t, "call_000_CopyFrom", +[](ClrHandle input, ClrHandle declaration) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            if (!input)
                scene::throw_argument_null("input");
            std::shared_ptr<TriMeshModel> source = tri_of(input);
            std::shared_ptr<TriMeshModel> made = new_tri(required_declaration(declaration, "vertexDeclaration"));
            const size_t size = static_cast<size_t>(made->vertex_size());
            for (int32_t i = 0; i < source->count(); ++i) {
                std::vector<uint8_t> bytes(size, 0);
                for (const auto& field : made->declaration->fields) {
                    double values[4] = {0, 0, 0, 0};
                    // Fields are matched by semantic and index, not by offset or type, and the
                    // numbers pass through double on the way. A position of three doubles copied
                    // to one of three floats is thus rounded to float, and a field the source
                    // lacks stays zero.
                    if (auto from = source->declaration->find(field->semantic, field->index))
                        read_field(source->vertex(i) + from->offset, *from, values);
                    write_field(bytes.data() + field->offset, *field, values);
                }
                made->vertices.insert(made->vertices.end(), bytes.begin(), bytes.end());
            }
            // The vertices were copied one for one without merging, so vertex i is still vertex i
            // and the source's triangles fit unchanged.
            made->indices = source->indices;
            made->unmerged = source->unmerged;
            made->grow_to(made->count());
            return clr::new_handle(made);
        });
    });
    catalogue::define(t, "call_000_BeginVertex", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<TriMeshModel> self = tri_of(h);
            if (self->open)
                scene::throw_invalid_operation("A vertex is begun already; end it first.");
            // With a vertex size of 0 the resize below would add nothing, and there would be no
            // vertex to hand out.
            if (self->vertex_size() == 0)
                scene::throw_invalid_operation("The vertex declaration has no fields.");
            // Taken before the buffer grows, so it is the new vertex's index: with 4 vertices of
            // 12 bytes, index is 4 and the buffer goes from 48 to 60 bytes.
            const int32_t index = self->count();
            self->vertices.resize(self->vertices.size() + static_cast<size_t>(self->vertex_size()), 0);
            self->grow_to(self->count());
            self->open = true;
            return clr::new_handle(std::make_shared<VertexModel>(catalogue::type_named(kVertexType), self, index));
        });
    });
    catalogue::define(t, "call_000_EndVertex", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] {
            std::shared_ptr<TriMeshModel> self = tri_of(h);
            if (!self->open)
                scene::throw_invalid_operation("No vertex is begun.");
            self->open = false;
            // The vertex is counted here and not when it is begun, so one still open shows in
            // VerticesCount but not yet in UnmergedVerticesCount.
            ++self->unmerged;
            return self->count() - 1;
        });
    });
    // The vertices as they are when asked: writing to a Python stream runs
    // Python code, which may add vertices (and move the buffer).
    catalogue::define(t, "call_000_WriteVerticesTo", +[](ClrHandle h, const HandleRef* stream) {
        clr::guard_void([&] { write_bytes(stream, std::vector<uint8_t>(tri_of(h)->vertices)); });
    });
    catalogue::define(t, "call_000_Write16bIndicesTo", +[](ClrHandle h, const HandleRef* stream) {
        clr::guard_void([&] {
            std::shared_ptr<TriMeshModel> self = tri_of(h);
            std::vector<uint8_t> bytes;
            // All indices are checked and packed before the stream is touched, so an overflow
            // leaves the stream without a partial list. The low byte goes first: 300 is written as
            // 44, 1.
            for (int32_t index : self->indices) {
                if (index < 0 || index > 0xFFFF)
                    throw_net("System.OverflowException", "An index of the mesh does not fit 16 bits.");
                bytes.push_back(static_cast<uint8_t>(index & 0xFF));
                bytes.push_back(static_cast<uint8_t>(index >> 8));
            }
            write_bytes(stream, bytes);
        });
    });
    catalogue::define(t, "call_000_Write32bIndicesTo", +[](ClrHandle h, const HandleRef* stream) {
        clr::guard_void([&] {
            std::shared_ptr<TriMeshModel> self = tri_of(h);
            // Every int32 fits its four bytes, so unlike the 16-bit writer this one needs no range
            // check.
            std::vector<uint8_t> bytes(self->indices.size() * 4);
            for (size_t i = 0; i < self->indices.size(); ++i)
                std::memcpy(bytes.data() + i * 4, &self->indices[i], 4);
            write_bytes(stream, bytes);
        });
    });
    catalogue::define(t, "call_000_VerticesToArray", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] {
            std::shared_ptr<TriMeshModel> self = tri_of(h);
            // The bytes object is built by a callback registered at run time, so its presence has
            // to be tested at each call.
            vantrel::PyBytesBuilder builder = clr::callbacks().bytes_builder;
            if (!builder)
                scene::throw_invalid_operation("No bytes builder is registered.");
            return builder(self->vertices.data(), static_cast<int32_t>(self->vertices.size()));
        });
    });
    catalogue::define(t, "call_000_LoadVerticesFromBytes", +[](ClrHandle h, const vantrel::ByteBufferRef* buffer) {
        clr::guard_void([&] {
            std::shared_ptr<TriMeshModel> self = tri_of(h);
            if (!buffer || !buffer->data)
                scene::throw_argument_null("verticesInBytes");
            const int32_t size = self->vertex_size();
            // The length must be a multiple of the vertex size; the zero test guards the
            // remainder. The check comes before the assignment, so refused bytes leave the old
            // vertices in place.
            if (size == 0 || buffer->length % size != 0)
                throw_net("System.ArgumentException", "The bytes do not hold whole vertices of the declaration.");
            const auto* bytes = static_cast<const uint8_t*>(buffer->data);
            self->vertices.assign(bytes, bytes + buffer->length);
            self->grow_to(self->count());
            // Triangles that name vertices the new bytes do not hold go.
            const int32_t count = self->count();
            // A single index past the new count clears the whole list, not just its own triangle:
            // after loading 4 vertices, the indices 0, 1, 2, 0, 2, 4 are all dropped.
            if (std::any_of(self->indices.begin(), self->indices.end(), [&](int32_t index) { return index >= count; }))
                self->indices.clear();
        });
    });
    catalogue::define(t, "call_000_AddTriangle", +[](ClrHandle h, int32_t a, int32_t b, int32_t c) {
        clr::guard_void([&] {
            std::shared_ptr<TriMeshModel> self = tri_of(h);
            const char* names[] = {"a", "b", "c"};
            const int32_t corners[] = {a, b, c};
            // All three corners are checked before any is stored, so a refused triangle leaves the
            // list as it was. The exception names the first bad corner, and a mesh without
            // vertices refuses every triangle. Repeated corners are accepted.
            for (int i = 0; i < 3; ++i)
                if (corners[i] < 0 || corners[i] >= self->count())
                    throw_out_of_range(names[i]);
            self->indices.insert(self->indices.end(), {a, b, c});
        });
    });
    define_readers<4, ClrHandle>("call_000_ReadVector4", "call_000_ReadVector4");
    define_readers<-4, ClrHandle>("call_000_ReadFVector4", "call_000_ReadFVector4");
    define_readers<3, ClrHandle>("call_000_ReadVector3", "call_000_ReadVector3");
    define_readers<-3, ClrHandle>("call_000_ReadFVector3", "call_000_ReadFVector3");
    define_readers<2, ClrHandle>("call_000_ReadVector2", "call_000_ReadVector2");
    define_readers<-2, ClrHandle>("call_000_ReadFVector2", "call_000_ReadFVector2");
    catalogue::define(t, "call_000_ReadDouble", +[](ClrHandle h, int32_t idx, ClrHandle field) {
        return clr::guard<double>(0, [&] {
            double values[4];
            read_vertex(*tri_of(h), idx, field, values);
            // Only the first component is given, so reading a position field this way yields its
            // x.
            return values[0];
        });
    });
    catalogue::define(t, "call_000_ReadFloat", +[](ClrHandle h, int32_t idx, ClrHandle field) {
        return clr::guard<float>(0, [&] {
            double values[4];
            read_vertex(*tri_of(h), idx, field, values);
            return static_cast<float>(values[0]);
        });
    });
    catalogue::define(kVertexType, "call_000_ReadDouble", +[](ClrHandle h, ClrHandle field) {
        return clr::guard<double>(0, [&] {
            double values[4] = {0, 0, 0, 0};
            vertex_values(h, "call_000_ReadDouble", field, values);
            return values[0];
        });
    });
    catalogue::define(kVertexType, "call_000_ReadFloat", +[](ClrHandle h, ClrHandle field) {
        return clr::guard<float>(0, [&] {
            double values[4] = {0, 0, 0, 0};
            vertex_values(h, "call_000_ReadFloat", field, values);
            return static_cast<float>(values[0]);
        });
    });
    catalogue::define(kVertexType, "call_000_CompareTo", +[](ClrHandle h, ClrHandle other) {
        return clr::guard<int32_t>(0, [&] {
            curves::journal(kVertexType, "call_000_CompareTo", {curves::this_text(h), curves::object_text(other)});
            auto self = model<VertexModel>(h, kVertexType);
            // A null argument sorts before every vertex, as is usual for CompareTo in .NET.
            if (!other)
                return 1;
            auto them = model<VertexModel>(other, kVertexType);
            // Vertices without a mesh have no bytes to compare: they sort before those with one
            // and are equal to each other.
            if (!self->mesh || !them->mesh)
                return self->mesh ? 1 : them->mesh ? -1 : 0;
            const int32_t a = self->mesh->vertex_size(), b = them->mesh->vertex_size();
            // The order is that of unsigned bytes, not of the numbers they encode. As
            // little-endian floats, 1.0 is 00 00 80 3F and 2.0 is 00 00 00 40, so 1.0 sorts after
            // 2.0 at the third byte. Only the length both vertices share is compared; if that is
            // equal, the smaller vertex comes first.
            const int order = std::memcmp(self->mesh->vertex(self->index), them->mesh->vertex(them->index),
                                          static_cast<size_t>(std::min(a, b)));
            // memcmp promises only the sign of its result, so it is brought to -1 or 1 here.
            if (order != 0)
                return order < 0 ? -1 : 1;
            return a < b ? -1 : a > b ? 1 : 0;
        });
    });
    catalogue::define(t, "get_VertexDeclaration", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(tri_of(h)->declaration); });
    });
    catalogue::define(t, "get_VerticesCount", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return tri_of(h)->count(); }); });
    catalogue::define(t, "get_IndicesCount", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return static_cast<int32_t>(tri_of(h)->indices.size()); });
    });
    catalogue::define(t, "get_UnmergedVerticesCount", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return tri_of(h)->unmerged; }); });
    catalogue::define(t, "get_Capacity", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return tri_of(h)->capacity; }); });
    catalogue::define(t, "get_VerticesSizeInBytes", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return static_cast<int32_t>(tri_of(h)->vertices.size()); });
    });

    // Iteration: the enumerable of Vertex.
    const std::string enumerable = "System.Collections.Generic.IEnumerable`1[Zantor.Vantrel.Utilities.Vertex]";
    if (catalogue::fits_raw(enumerable, "GetEnumerator", catalogue::CType::I32,
                            {catalogue::CType::Ptr, catalogue::CType::Ptr}))
        catalogue::define(enumerable, "GetEnumerator", +[](ClrHandle h, HandleRef* out) {
            // The enumerator travels back through out, and the return value only reports the
            // outcome: 0 when it was made, -1 when the guard caught an exception.
            return clr::guard<int32_t>(-1, [&] {
                std::shared_ptr<TriMeshModel> self = tri_of(h);
                if (!out)
                    scene::throw_argument_null("enumerator");
                std::vector<std::shared_ptr<clr::Object>> items;
                const clr::TypeInfo* vertex = catalogue::type_named(kVertexType);
                // The list of vertices is fixed when iteration starts, so vertices added later are
                // not visited. Each item still reads its bytes from the mesh when asked, so it
                // shows the contents at that moment.
                for (int32_t i = 0; i < self->count(); ++i)
                    items.push_back(std::make_shared<VertexModel>(vertex, self, i));
                *out = HandleRef{vantrel::kHandleObject, generic::new_enumerator("BA0E49D5", std::move(items))};
                return 0;
            });
        });
}

} // namespace mesh
} // namespace bridge
