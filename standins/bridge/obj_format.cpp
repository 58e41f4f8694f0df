// Wavefront OBJ: writing the meshes of a scene and reading OBJ content into a
// scene of meshes (obj_format.h).
#include "obj_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"
#include "math_core.h"
#include "mesh_model.h"
#include "runtime.h"

namespace bridge {
namespace mesh {
namespace {

constexpr const char* kImportExceptionType = "Zantor.Vantrel.ImportException";
constexpr const char* kExportExceptionType = "Zantor.Vantrel.ExportException";
// The first line of every text the writer makes: it marks the content as OBJ
// even when no record follows (a scene without meshes).
constexpr const char* kHeader = "# Wavefront OBJ";

std::string number(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A name on one line: line breaks and tabs become blanks; empty for none.
std::string name_text(const std::optional<std::u16string>& name) {
    if (!name)
        return "";
    std::string text = clr::utf8(*name);
    for (char& ch : text)
        if (ch == '\n' || ch == '\r' || ch == '\t')
            ch = ' ';
    return text;
}

bool is_identity(const math::Matrix4& m) {
    for (int i = 0; i < 16; ++i)
        if (m.c[i] != (i % 5 == 0 ? 1.0 : 0.0))
            return false;
    return true;
}

// The data index of each polygon corner's value in the mesh's first vector
// layer of the kind (normals, UVs); empty when the layer does not cover every
// corner (or there is none).
std::vector<size_t> corner_indices(const MeshModel& mesh, int32_t kind, const VertexElementModel*& layer) {
    layer = nullptr;
    for (const auto& element : mesh.vertex_elements)
        if (element->kind == kind && element->data_kind == DataKind::Vectors) {
            layer = element.get();
            break;
        }
    if (!layer || layer->vectors.empty())
        return {};
    std::vector<size_t> found;
    size_t corner = 0;
    for (size_t p = 0; p < mesh.polygons.size(); ++p)
        for (int32_t point : mesh.polygons[p]) {
            const std::optional<size_t> position = value_position(*layer, static_cast<size_t>(point), corner++, p);
            if (!position)
                return {};
            found.push_back(*position);
        }
    return found;
}

double real_entry(const OptionEntries& options, const char* name, double fallback) {
    const std::u16string* value = entry(options, name);
    const std::string prefix = "double:";
    if (!value)
        return fallback;
    const std::string text = clr::utf8(*value);
    if (text.compare(0, prefix.size(), prefix) != 0)
        return fallback;
    double read = fallback;
    auto result = std::from_chars(text.data() + prefix.size(), text.data() + text.size(), read);
    return result.ec == std::errc() && std::isfinite(read) ? read : fallback;
}

// Flipping the coordinate system mirrors the scene in the plane y = z: Y
// and Z of every point and normal change places (a Y-up scene becomes Z-up
// and the reverse). A mirror turns the faces inside out, so each face's
// corners are listed in reverse order as well; flipping twice gives the
// original points, normals and corner order back.
void exchange_y_z(math::Vector4& value) { std::swap(value.c[1], value.c[2]); }

// What the OBJ save options change in the written text.
struct WriteSettings {
    bool flip = false;        // FlipCoordinateSystem
    bool point_cloud = false; // PointCloud: "o" and "v" lines only
    bool serialize_w = false; // SerializeW: W on every "v" line, 1 included
    bool verbose = false;     // Verbose: counts after each object
    double unit_scale = 1.0;  // ApplyUnitScale: the scene's unit scale factor
};

class Writer {
public:
    std::string text;
    WriteSettings settings;

    // The meshes of the tree, depth first, the top first
    // (scene::walk_depth_first, without recursion), each node handing its
    // global matrix down to its children: carrying the matrix down keeps the
    // walk linear in the number of nodes.
    void nodes(const std::shared_ptr<scene::NodeModel>& top) {
        scene::walk_depth_first(
            top, std::optional<math::Matrix4>{},
            [&](const std::shared_ptr<scene::NodeModel>& node, const std::optional<math::Matrix4>& above) {
                const math::Matrix4 local = node->transform()->matrix();
                const math::Matrix4 global = above ? math::multiply(*above, local) : local;
                this->node(*node, math::multiply(global, node->transform()->geometric()));
                return std::optional<math::Matrix4>(global);
            });
    }

private:
    size_t vertices_ = 0;
    size_t uvs_ = 0;
    size_t normals_ = 0;
    int unnamed_ = 0;

    void node(scene::NodeModel& node, const math::Matrix4& world) {
        for (const auto& entity : std::vector<std::shared_ptr<scene::EntityModel>>(node.entities)) {
            bool points_only = false;
            if (std::shared_ptr<MeshModel> mesh = written_mesh(entity, points_only))
                object(node, *mesh, world, points_only);
            else
                text += "# " + entity->type()->name + " '" + name_text(entity->name) + "' of node '" +
                        name_text(node.name) + "' is not written: OBJ has no place for it.\n";
        }
    }

    // The mesh an entity is written as: a mesh itself, the mesh of an object
    // that turns into one, the triangles of a triangle mesh
    // (tri_mesh_as_mesh), or a point cloud's points alone (`points_only`
    // set); null for an entity OBJ has no place for (a camera, a light, a
    // geometry of another kind).
    static std::shared_ptr<MeshModel> written_mesh(const std::shared_ptr<scene::EntityModel>& entity,
                                                   bool& points_only) {
        if (std::shared_ptr<MeshModel> mesh = std::dynamic_pointer_cast<MeshModel>(entity))
            return mesh;
        if (dynamic_cast<MeshConvertible*>(entity.get()))
            return mesh_from(*entity);
        if (auto* cloud = dynamic_cast<PointCloudModel*>(entity.get())) {
            std::shared_ptr<MeshModel> points = new_mesh(cloud->name);
            points->control_points = cloud->control_points;
            points_only = true;
            return points;
        }
        return tri_mesh_as_mesh(*entity, kExportExceptionType);
    }

    // " x y z" (" w" too when count is 4) of the value as written. OBJ has
    // no spelling for a number that is not finite, and the reader refuses
    // one: such a value is Zantor.Vantrel.ExportException naming what it is
    // and the numbers it comes to, before anything is written.
    std::string numbers(const math::Vector4& value, int count, const char* what, size_t index,
                        const scene::NodeModel& node) {
        std::string out;
        bool finite = true;
        for (int k = 0; k < count; ++k) {
            out += " " + number(value.c[k]);
            finite = finite && std::isfinite(value.c[k]);
        }
        if (!finite) {
            std::string shown;
            for (int k = 0; k < count; ++k)
                shown += (k ? ", " : "") + number(value.c[k]);
            throw clr::NetException{kExportExceptionType,
                                    clr::utf16(std::string(what) + " " + std::to_string(index) + " of the mesh of node '" +
                                               name_text(node.name) + "' comes to (" + shown +
                                               "), which OBJ cannot hold: its numbers must be finite.")};
        }
        return out;
    }

    void object(scene::NodeModel& node, const MeshModel& mesh, const math::Matrix4& world, bool points_only) {
        for (size_t p = 0; p < mesh.polygons.size(); ++p)
            for (int32_t point : mesh.polygons[p])
                if (point < 0 || static_cast<size_t>(point) >= mesh.control_points.size())
                    throw clr::NetException{kExportExceptionType,
                                            clr::utf16("Polygon " + std::to_string(p) + " of the mesh of node '" +
                                                       name_text(node.name) + "' refers to control point " +
                                                       std::to_string(point) + ", which the mesh does not have.")};
        std::string name = name_text(node.name);
        if (name.empty())
            name = "object" + std::to_string(++unnamed_);
        text += "o " + name + "\n";
        const bool moved = !is_identity(world);
        for (size_t i = 0; i < mesh.control_points.size(); ++i) {
            math::Vector4 placed = moved ? math::applied(world, mesh.control_points[i]) : mesh.control_points[i];
            for (int k = 0; k < 3; ++k)
                placed.c[k] *= settings.unit_scale;
            if (settings.flip)
                exchange_y_z(placed);
            const bool with_w = placed.c[3] != 1 || settings.serialize_w;
            text += "v" + numbers(placed, with_w ? 4 : 3, "Control point", i, node) + "\n";
        }
        if (settings.point_cloud || points_only) {
            if (settings.verbose)
                text += "# " + std::to_string(mesh.control_points.size()) + " vertices\n";
            vertices_ += mesh.control_points.size();
            return;
        }
        // Texture coordinates as they are: U, V, and W when it is not 0.
        const VertexElementModel* uv_layer = nullptr;
        const std::vector<size_t> uvs = corner_indices(mesh, kUV, uv_layer);
        if (!uvs.empty())
            for (size_t i = 0; i < uv_layer->vectors.size(); ++i) {
                const math::Vector4& value = uv_layer->vectors[i];
                text += "vt" + numbers(value, value.c[2] != 0 ? 3 : 2, "Texture coordinate", i, node) + "\n";
            }
        const VertexElementModel* layer = nullptr;
        const std::vector<size_t> normals = corner_indices(mesh, kNormal, layer);
        if (!normals.empty()) {
            // Normals follow the inverse transpose of the placement, made unit
            // length again; untouched when the node is not moved.
            math::Matrix4 turn = world;
            if (moved && math::determinant(world) != 0)
                turn = math::transposed(math::inverted(world));
            for (size_t i = 0; i < layer->vectors.size(); ++i) {
                const math::Vector4& value = layer->vectors[i];
                math::Vector4 direction{{value.c[0], value.c[1], value.c[2], 0}};
                if (moved) {
                    direction = math::applied(turn, direction);
                    const double size = std::sqrt(direction.c[0] * direction.c[0] + direction.c[1] * direction.c[1] +
                                                  direction.c[2] * direction.c[2]);
                    if (size > 0)
                        for (int k = 0; k < 3; ++k)
                            direction.c[k] /= size;
                }
                if (settings.flip)
                    exchange_y_z(direction);
                text += "vn" + numbers(direction, 3, "Normal", i, node) + "\n";
            }
        }
        size_t corner = 0;
        for (const auto& polygon : mesh.polygons) {
            std::vector<std::string> corners;
            for (int32_t point : polygon) {
                std::string written = " " + std::to_string(vertices_ + static_cast<size_t>(point) + 1);
                if (!uvs.empty())
                    written += "/" + std::to_string(uvs_ + uvs[corner] + 1);
                if (!normals.empty())
                    written += (uvs.empty() ? "//" : "/") + std::to_string(normals_ + normals[corner] + 1);
                corners.push_back(std::move(written));
                ++corner;
            }
            if (settings.flip)
                std::reverse(corners.begin(), corners.end());
            text += "f";
            for (const auto& written : corners)
                text += written;
            text += "\n";
        }
        if (settings.verbose) {
            text += "# " + std::to_string(mesh.control_points.size()) + " vertices\n";
            if (!uvs.empty())
                text += "# " + std::to_string(uv_layer->vectors.size()) + " texture coordinates\n";
            if (!normals.empty())
                text += "# " + std::to_string(layer->vectors.size()) + " normals\n";
            text += "# " + std::to_string(mesh.polygons.size()) + " faces\n";
        }
        vertices_ += mesh.control_points.size();
        if (!uvs.empty())
            uvs_ += uv_layer->vectors.size();
        if (!normals.empty())
            normals_ += layer->vectors.size();
    }
};

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

struct Corner {
    size_t vertex;
    std::optional<size_t> uv;
    std::optional<size_t> normal;
};

struct ObjectRead {
    std::optional<std::u16string> name;
    std::vector<std::vector<Corner>> faces;
};

// What the OBJ load options change in what is read.
struct ReadSettings {
    bool flip = false;      // FlipCoordinateSystem, as the writer's
    bool normalize = false; // NormalizeNormal: normals made unit length
    double scale = 1.0;     // Scale: every point's X, Y and Z times it
};

class Reader {
public:
    ReadSettings settings;

    std::shared_ptr<scene::SceneModel> read(const std::string& content) {
        size_t start = 0;
        while (start < content.size()) {
            size_t end = content.find('\n', start);
            if (end == std::string::npos)
                end = content.size();
            std::string line = content.substr(start, end - start);
            start = end + 1;
            ++line_;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            record(line);
        }
        finish_object();
        // Vertices outside any object (a file of "v" lines alone): an
        // unnamed point cloud of them.
        if (claimed_ < vertices_.size()) {
            std::shared_ptr<PointCloudModel> cloud = new_point_cloud();
            cloud->control_points.assign(vertices_.begin() + static_cast<std::ptrdiff_t>(claimed_), vertices_.end());
            built_.emplace_back(std::nullopt, cloud);
        }
        std::shared_ptr<scene::SceneModel> made = scene::new_scene();
        for (auto& entry : built_) {
            std::shared_ptr<scene::NodeModel> node = scene::new_node(entry.first);
            scene::add_child(made->root, node);
            scene::attach_entity(node, entry.second);
        }
        return made;
    }

private:
    size_t line_ = 0;
    std::vector<math::Vector4> vertices_;
    std::vector<math::Vector4> normals_;
    std::vector<math::Vector4> uvs_;
    std::optional<ObjectRead> object_;
    size_t claimed_ = 0; // vertices the objects before the current one own
    std::vector<std::pair<std::optional<std::u16string>, std::shared_ptr<scene::EntityModel>>> built_;

    [[noreturn]] void fail(const std::string& what) {
        throw clr::NetException{kImportExceptionType,
                                clr::utf16("Line " + std::to_string(line_) + " of the OBJ content: " + what + ".")};
    }

    static std::vector<std::string> words(const std::string& line) {
        std::vector<std::string> out;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            size_t begin = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ++i;
            if (i > begin)
                out.push_back(line.substr(begin, i - begin));
        }
        return out;
    }

    double real(const std::string& text) {
        double value = 0;
        const char* first = text.data();
        const char* last = first + text.size();
        if (first != last && *first == '+')
            ++first;
        auto result = std::from_chars(first, last, value);
        if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
            fail("a bad number '" + text + "'");
        return value;
    }

    math::Vector4 numbers(const std::vector<std::string>& fields, size_t least, size_t most, double fill_w,
                          const char* what) {
        const size_t count = fields.size() - 1;
        if (count < least || count > most)
            fail(std::string("a ") + what + " with " + std::to_string(count) + " numbers");
        math::Vector4 value{{0, 0, 0, fill_w}};
        for (size_t i = 0; i < count; ++i)
            value.c[i] = real(fields[i + 1]);
        return value;
    }

    // A 1-based (or negative, counted back from the last) reference into a
    // list of `size` items read so far, as a 0-based position.
    size_t reference(const std::string& text, size_t size, const char* what) {
        long long value = 0;
        auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
            fail("a bad " + std::string(what) + " index '" + text + "'");
        long long position = value > 0 ? value - 1 : static_cast<long long>(size) + value;
        if (value == 0 || position < 0 || position >= static_cast<long long>(size))
            fail("the " + std::string(what) + " index " + text + " is out of range (" + std::to_string(size) +
                 " read so far)");
        return static_cast<size_t>(position);
    }

    void start_object(std::optional<std::u16string> name) {
        finish_object();
        object_ = ObjectRead{};
        object_->name = std::move(name);
    }

    void record(const std::string& line) {
        std::vector<std::string> fields = words(line);
        if (fields.empty() || fields[0][0] == '#')
            return;
        const std::string& kind = fields[0];
        if (kind == "v") {
            math::Vector4 point = numbers(fields, 3, 4, 1, "vertex");
            for (int k = 0; k < 3; ++k)
                point.c[k] *= settings.scale;
            if (settings.flip)
                exchange_y_z(point);
            vertices_.push_back(point);
        } else if (kind == "vn") {
            math::Vector4 normal = numbers(fields, 3, 3, 0, "normal");
            if (settings.flip)
                exchange_y_z(normal);
            const double size =
                std::sqrt(normal.c[0] * normal.c[0] + normal.c[1] * normal.c[1] + normal.c[2] * normal.c[2]);
            if (settings.normalize && size > 0)
                for (int k = 0; k < 3; ++k)
                    normal.c[k] /= size;
            normals_.push_back(normal);
        } else if (kind == "vt") {
            uvs_.push_back(numbers(fields, 1, 3, 0, "texture coordinate"));
        } else if (kind == "f") {
            face(fields);
        } else if (kind == "o" || kind == "g") {
            const size_t at = line.find(kind) + kind.size();
            std::string name = line.substr(at);
            const size_t first = name.find_first_not_of(" \t");
            const size_t last = name.find_last_not_of(" \t");
            name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
            // A group inside an object (g after o) names nothing new.
            if (kind == "g" && object_ && object_->faces.empty() && object_->name)
                return;
            start_object(name.empty() ? std::nullopt : std::optional<std::u16string>(clr::utf16(name)));
        } else if (kind == "usemtl" || kind == "mtllib" || kind == "s" || kind == "l" || kind == "p" ||
                   kind == "vp") {
            // Materials, smoothing groups, lines, points and free-form
            // parameters: nothing a mesh keeps.
        } else {
            fail("an unknown record '" + kind + "'");
        }
    }

    void face(const std::vector<std::string>& fields) {
        if (fields.size() < 4)
            fail("a face with " + std::to_string(fields.size() - 1) + " corners");
        if (!object_)
            start_object(std::nullopt);
        std::vector<Corner> corners;
        for (size_t i = 1; i < fields.size(); ++i) {
            const std::string& token = fields[i];
            const size_t slash = token.find('/');
            Corner corner{reference(token.substr(0, slash), vertices_.size(), "vertex"), std::nullopt, std::nullopt};
            if (slash != std::string::npos) {
                const size_t second = token.find('/', slash + 1);
                const std::string uv = token.substr(slash + 1, second == std::string::npos ? std::string::npos
                                                                                            : second - slash - 1);
                if (!uv.empty())
                    corner.uv = reference(uv, uvs_.size(), "texture coordinate");
                if (second != std::string::npos)
                    corner.normal = reference(token.substr(second + 1), normals_.size(), "normal");
            }
            corners.push_back(corner);
        }
        if (settings.flip)
            std::reverse(corners.begin(), corners.end());
        object_->faces.push_back(std::move(corners));
    }

    void finish_object() {
        if (!object_)
            return;
        ObjectRead read = std::move(*object_);
        object_.reset();
        // The object owns the vertices read since the object before it ended;
        // those of earlier objects it uses are copied in after its own.
        const size_t first_vertex = claimed_;
        claimed_ = vertices_.size();
        std::shared_ptr<MeshModel> made = new_mesh(std::nullopt);
        made->control_points.assign(vertices_.begin() + static_cast<std::ptrdiff_t>(first_vertex), vertices_.end());
        std::map<size_t, int32_t> earlier; // vertices of earlier objects, appended
        bool all_normals = !read.faces.empty(), all_uvs = !read.faces.empty();
        for (const auto& face : read.faces)
            for (const Corner& corner : face) {
                all_normals = all_normals && corner.normal.has_value();
                all_uvs = all_uvs && corner.uv.has_value();
            }
        for (const auto& face : read.faces) {
            std::vector<int32_t> polygon;
            for (const Corner& corner : face) {
                if (corner.vertex >= first_vertex) {
                    polygon.push_back(static_cast<int32_t>(corner.vertex - first_vertex));
                    continue;
                }
                auto found = earlier.find(corner.vertex);
                if (found == earlier.end()) {
                    found = earlier.emplace(corner.vertex, static_cast<int32_t>(made->control_points.size())).first;
                    made->control_points.push_back(vertices_[corner.vertex]);
                }
                polygon.push_back(found->second);
            }
            made->polygons.push_back(polygon);
        }
        if (all_normals)
            made->vertex_elements.push_back(corner_layer(kNormal, read, normals_, &Corner::normal));
        if (all_uvs)
            made->vertex_elements.push_back(corner_layer(kUV, read, uvs_, &Corner::uv));
        built_.emplace_back(read.name, made);
    }

    // A layer of the values the corners name: mapped by polygon vertex,
    // indexed into the values used, in the order of first use.
    static std::shared_ptr<VertexElementModel> corner_layer(int32_t kind, const ObjectRead& read,
                                                            const std::vector<math::Vector4>& values,
                                                            std::optional<size_t> Corner::*member) {
        std::shared_ptr<VertexElementModel> layer = new_element(kind);
        layer->mapping_mode = kPolygonVertex;
        layer->reference_mode = kIndexToDirect;
        std::map<size_t, int32_t> used;
        for (const auto& face : read.faces)
            for (const Corner& corner : face) {
                const size_t at = *(corner.*member);
                auto found = used.find(at);
                if (found == used.end()) {
                    found = used.emplace(at, static_cast<int32_t>(layer->vectors.size())).first;
                    layer->vectors.push_back(values[at]);
                }
                layer->indices.push_back(found->second);
            }
        return layer;
    }
};

} // namespace

const std::u16string* entry(const OptionEntries& options, const char* name) {
    for (const auto& option : options)
        if (option.first == name)
            return &option.second;
    return nullptr;
}

bool flag(const OptionEntries& options, const char* name) {
    const std::u16string* value = entry(options, name);
    return value && *value == u"int:1";
}

std::string text_entry(const OptionEntries& options, const char* name, const std::string& fallback) {
    const std::u16string* value = entry(options, name);
    const std::u16string prefix = u"string:";
    if (!value || value->size() <= prefix.size() || value->compare(0, prefix.size(), prefix) != 0)
        return fallback;
    return clr::utf8(value->substr(prefix.size()));
}

std::string obj_text(scene::SceneModel& scene, const std::vector<std::pair<std::string, std::u16string>>& options) {
    // glTF structural metadata describes the scene's data, and an OBJ file
    // has no place to keep it: the save refuses rather than lose it.
    if (scene.structural_metadata)
        throw_net("System.NotSupportedException",
                  "The scene has glTF structural metadata attached, which an OBJ file cannot hold.");
    Writer writer;
    writer.settings.flip = flag(options, "FlipCoordinateSystem");
    writer.settings.point_cloud = flag(options, "PointCloud");
    writer.settings.serialize_w = flag(options, "SerializeW");
    writer.settings.verbose = flag(options, "Verbose");
    if (flag(options, "ApplyUnitScale") && scene.asset_info)
        writer.settings.unit_scale = scene.asset_info->unit_scale_factor;
    writer.text = std::string(kHeader) + "\n";
    for (const auto& option : options)
        writer.text += "# option " + option.first + " " + name_text(option.second) + "\n";
    writer.nodes(scene.root);
    return writer.text;
}

std::shared_ptr<scene::SceneModel> read_obj(const std::string& content,
                                            const std::vector<std::pair<std::string, std::u16string>>& options) {
    Reader reader;
    reader.settings.flip = flag(options, "FlipCoordinateSystem");
    reader.settings.normalize = flag(options, "NormalizeNormal");
    reader.settings.scale = real_entry(options, "Scale", 1.0);
    return reader.read(content);
}

bool looks_like_obj(const std::string& content) {
    const size_t header = std::strlen(kHeader);
    if (content.compare(0, header, kHeader) == 0 &&
        (content.size() == header || content[header] == '\n' || content.compare(header, 2, "\r\n") == 0))
        return true;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const size_t stop = line.find_first_of(" \t\r", first);
        const std::string keyword = line.substr(first, stop == std::string::npos ? std::string::npos : stop - first);
        static const char* const records[] = {"v", "vn", "vt", "f", "o", "g", "usemtl", "mtllib", "s"};
        for (const char* record : records)
            if (keyword == record)
                return stop != std::string::npos;
        return false;
    }
    return false;
}

} // namespace mesh
} // namespace bridge
