// PlyFormat of Zantor.Vantrel.Formats: one entity's geometry as a PLY file,
// and a PLY file read back into a geometry.
//
//   encode   writes the entity's geometry (a mesh, a point cloud, or the mesh
//            a shape, solid, curve or profile makes) to a stream or a file:
//            the header, one "vertex" element of x, y and z (doubles; nx, ny
//            and nz after them when the geometry has normals, s and t when it
//            has diffuse UVs), then, for a mesh, one "face" element whose
//            "vertex_index" list holds each polygon's corners (a uchar count,
//            int indices; an int count when a polygon has more than 255
//            corners). A point cloud has no face element, so that it reads
//            back as one. Every double is written so that it reads back as
//            the same number (17 significant digits in ASCII, its bytes in
//            binary). ASCII unless the save options ask for binary
//            content (their ContentType, as the PlySaveOptions constructor or
//            create_save_options sets it), which is written little endian.
//            The save options change what is written: PointCloud (the
//            vertices only), FlipCoordinate (Y and Z of points and normals
//            exchanged, each face's corners in reverse order), VertexElement,
//            FaceElement and FaceProperty (the names of the two elements and
//            of the list: each must be one PLY word, printable ASCII without
//            blanks, else ArgumentException). Their AxisSystem is not
//            applied: the points keep the entity's own axes. A null entity is
//            ArgumentNullException, one without geometry (a camera, a light)
//            NotSupportedException. ExportException, before anything is
//            written, for what PLY cannot hold: a polygon that refers to a
//            control point the mesh does not have; a number that is not
//            finite; a normal or UV layer whose values do not come to one
//            value per control point (mapped by edge, a point without a
//            value, a point whose polygon corners differ), a normal with a W
//            or a UV with a third or fourth number other than 0; any other
//            vertex element, UVs of a texture other than the diffuse one, a
//            mesh's edges, a point cloud's dimension.
//   decode   reads PLY content (ASCII, binary little or big endian) of a
//            file or a stream: the first element with x, y and z properties
//            gives the control points (and, with nx, ny and nz, a normal
//            layer; with s and t, a diffuse UV layer; both by control point,
//            read directly, in single precision as vertex elements keep
//            them), the first other element with a list property the
//            polygons (the list named vertex_index or vertex_indices, else
//            its first list); other elements and properties are read past. A
//            Mesh, or a PointCloud when there is no face element. A float
//            property holds the float nearest its text, as in binary content;
//            a number too small for its type reads as the nearest it has
//            (subnormals included). The load options' FlipCoordinateSystem
//            undoes the writer's flip. Any fault of the content (no "ply"
//            magic, an unknown format or type, a number that does not read,
//            the data ending early, a corner outside the vertices) is
//            ImportException "The PLY content <fault>." and no geometry is
//            made.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "mesh_model.h"
#include "obj_format.h"
#include "runtime.h"
#include "scene_model.h"
#include "stream_access.h"

namespace bridge {
namespace mesh {
namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;

constexpr const char* kPlyFormatType = "Zantor.Vantrel.Formats.PlyFormat";
constexpr const char* kImportExceptionType = "Zantor.Vantrel.ImportException";
constexpr const char* kExportExceptionType = "Zantor.Vantrel.ExportException";
constexpr int32_t kAsciiContent = 1; // FileContentType.ASCII
constexpr int32_t kDiffuseMapping = 2; // TextureMapping.DIFFUSE

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

struct WriteSettings {
    bool binary = false;
    bool point_cloud = false;
    bool flip = false;
    std::string vertex_element = "vertex";
    std::string face_element = "face";
    std::string face_property = "vertex_index";
};

// A name the options give for the header. The header's words are separated
// by blanks and its lines by line breaks, so a name is one PLY word, printable
// ASCII without blanks: ArgumentException otherwise, for no reader (this one
// included) could read the header it would make.
std::string header_name(const OptionEntries& entries, const char* option, const std::string& fallback) {
    const std::string name = text_entry(entries, option, fallback);
    if (!std::all_of(name.begin(), name.end(), [](unsigned char ch) { return ch > ' ' && ch < 0x7F; }))
        throw_net("System.ArgumentException", "The PLY save option " + std::string(option) + " '" + name +
                                                  "' is not one PLY word: the header's names are printable ASCII "
                                                  "without blanks. (Parameter 'opt')");
    return name;
}

// The settings of the save options (null for none), from the properties
// they hold (as catalogue::bag_entries gives them).
WriteSettings write_settings(ClrHandle options) {
    WriteSettings settings;
    if (!options)
        return settings;
    std::shared_ptr<clr::Object> given = scene::own(clr::resolve(options));
    const OptionEntries entries = catalogue::bag_entries(*given);
    if (const std::u16string* content = entry(entries, "ContentType"))
        settings.binary = *content != clr::utf16("int:" + std::to_string(kAsciiContent));
    settings.point_cloud = flag(entries, "PointCloud");
    settings.flip = flag(entries, "FlipCoordinate");
    settings.vertex_element = header_name(entries, "VertexElement", settings.vertex_element);
    settings.face_element = header_name(entries, "FaceElement", settings.face_element);
    settings.face_property = header_name(entries, "FaceProperty", settings.face_property);
    return settings;
}

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The numbers as the messages show them: "a, b, c".
std::string numbers_shown(const double* values, int count) {
    std::string shown;
    for (int k = 0; k < count; ++k)
        shown += (k ? ", " : "") + number(values[k]);
    return shown;
}

// The value's bytes, least significant first, whatever the machine's order.
template <class T>
void put_binary(std::string& out, T value) {
    static_assert(sizeof(T) <= 8, "a PLY scalar has at most eight bytes");
    uint64_t bits = 0;
    if constexpr (sizeof(T) == 8) {
        std::memcpy(&bits, &value, 8);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t word;
        std::memcpy(&word, &value, 4);
        bits = word;
    } else {
        bits = static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
    for (size_t k = 0; k < sizeof(T); ++k)
        out.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
}

[[noreturn]] void refuse(const std::string& message) {
    throw clr::NetException{kExportExceptionType, clr::utf16(message)};
}

[[noreturn]] void refuse_corner(size_t polygon, int32_t corner) {
    refuse("Polygon " + std::to_string(polygon) + " refers to control point " + std::to_string(corner) +
           ", which the mesh does not have.");
}

// The values written for one vertex: x, y, z, then nx, ny, nz and s, t when
// the geometry has those layers. Each is written as a double, which holds it
// exactly; a number that is not finite has no spelling in ASCII PLY (and the
// OBJ writer refuses one too), so it is ExportException, in binary content as
// well, naming what it is and the numbers it comes to.
void put_values(std::string& out, const double* values, int count, bool binary, const std::string& what) {
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(values[k]))
            refuse(what + " comes to (" + numbers_shown(values, count) +
                   "), which PLY cannot hold: its numbers must be finite.");
    for (int k = 0; k < count; ++k) {
        if (binary)
            put_binary(out, values[k]);
        else // blanks between the numbers of a row, none before its first
            out += (out.empty() || out.back() == '\n' ? "" : " ") + number(values[k]);
    }
}

// A layer PLY keeps as vertex properties (normals as nx, ny, nz; diffuse UVs
// as s, t): its value at each control point.
struct PointLayer {
    const VertexElementModel* layer = nullptr;
    std::vector<math::Vector4> values;
};

[[noreturn]] void refuse_missing(size_t point, const VertexElementModel& layer, const std::string& what) {
    refuse("Control point " + std::to_string(point) + " has no " + what + " in the geometry's " +
           element_class(layer.kind) + " layer, and a PLY vertex holds one for every vertex.");
}

bool same_value(const math::Vector4& a, const math::Vector4& b) { return std::memcmp(a.c, b.c, sizeof a.c) == 0; }

// The layer's value at each control point: a PLY vertex property holds one
// value for each vertex. A layer mapped by control point (or one value for
// all) gives each point its entry; one mapped by polygon corner or by polygon
// gives each point the value at the corners that use it, which must be the
// same. ExportException when a point has no value (a layer mapped by edge, an
// index or position outside the layer, a point no polygon uses) or different
// values at its corners.
std::vector<math::Vector4> values_per_point(const GeometryModel& geometry, const MeshModel* mesh,
                                            const VertexElementModel& layer, const std::string& what) {
    const size_t count = geometry.control_points.size();
    std::vector<std::optional<size_t>> positions(count);
    if (layer.mapping_mode == kControlPoint || layer.mapping_mode == kAllSame) {
        for (size_t point = 0; point < count; ++point)
            positions[point] = value_position(layer, point, 0, 0);
    } else if (mesh) {
        size_t corner = 0;
        for (size_t p = 0; p < mesh->polygons.size(); ++p)
            for (int32_t point : mesh->polygons[p]) {
                if (point < 0 || static_cast<size_t>(point) >= count)
                    refuse_corner(p, point);
                const std::optional<size_t> at = value_position(layer, static_cast<size_t>(point), corner++, p);
                if (!at)
                    refuse_missing(static_cast<size_t>(point), layer, what);
                std::optional<size_t>& held = positions[static_cast<size_t>(point)];
                if (held && !same_value(layer.vectors[*held], layer.vectors[*at]))
                    refuse("Control point " + std::to_string(point) + " has different " + what +
                           "s at its polygon corners, (" + numbers_shown(layer.vectors[*held].c, 4) + ") and (" +
                           numbers_shown(layer.vectors[*at].c, 4) + "), and a PLY vertex holds one.");
                held = at;
            }
    }
    std::vector<math::Vector4> values;
    for (size_t point = 0; point < count; ++point) {
        if (!positions[point])
            refuse_missing(point, layer, what);
        values.push_back(layer.vectors[*positions[point]]);
    }
    return values;
}

// The .NET names of TextureMapping's values.
const char* texture_mapping_name(int32_t mapping) {
    static const char* const names[] = {"AMBIENT", "EMISSIVE", "DIFFUSE", "OPACITY", "BUMP", "NORMAL",
                                        "SPECULAR", "GLOW", "REFLECTION", "SHADOW", "SHININESS", "DISPLACEMENT"};
    return mapping >= 0 && mapping < 12 ? names[mapping] : "unknown";
}

// The normals and diffuse UVs of the geometry, each point's value. Whatever
// else the geometry holds that a PLY file cannot keep (another vertex
// element, UVs of another texture, a mesh's edges, a point cloud's
// dimension) is ExportException: it is never left out unsaid.
void point_layers(const GeometryModel& geometry, const MeshModel* mesh, PointLayer& normals, PointLayer& uvs) {
    for (const auto& element : geometry.vertex_elements) {
        if (element->kind == kUV && element->texture_mapping != kDiffuseMapping)
            refuse("The geometry's " + std::string(element_class(element->kind)) + " layer of " +
                   texture_mapping_name(element->texture_mapping) +
                   " textures has no place in PLY, whose s and t are diffuse UVs.");
        PointLayer* kept = element->kind == kNormal ? &normals : element->kind == kUV ? &uvs : nullptr;
        if (!kept || element->data_kind != DataKind::Vectors)
            refuse("The geometry's " + std::string(element_class(element->kind)) +
                   " layer has no place in PLY, which keeps control points, polygons, normals (nx, ny, nz) and "
                   "diffuse UVs (s, t).");
        kept->layer = element.get();
    }
    if (mesh && !mesh->edges.empty())
        refuse("The mesh's edges (" + std::to_string(mesh->edges.size()) + ") have no place in PLY.");
    if (const auto* cloud = dynamic_cast<const PointCloudModel*>(&geometry))
        if (cloud->dimension)
            refuse("The point cloud's dimension has no place in PLY.");
    if (normals.layer)
        normals.values = values_per_point(geometry, mesh, *normals.layer, "normal");
    if (uvs.layer)
        uvs.values = values_per_point(geometry, mesh, *uvs.layer, "UV");
    for (size_t point = 0; point < normals.values.size(); ++point)
        if (normals.values[point].c[3] != 0)
            refuse("The normal of control point " + std::to_string(point) + " is (" +
                   numbers_shown(normals.values[point].c, 4) +
                   "): PLY's nx, ny and nz cannot hold its fourth number, which is not 0.");
    for (size_t point = 0; point < uvs.values.size(); ++point)
        if (uvs.values[point].c[2] != 0 || uvs.values[point].c[3] != 0)
            refuse("The UV of control point " + std::to_string(point) + " is (" +
                   numbers_shown(uvs.values[point].c, 4) +
                   "): PLY's s and t cannot hold its third and fourth numbers, which are not both 0.");
}

// The PLY content of an entity's geometry, made whole before anything is
// written: every refusal comes first.
std::string ply_content(clr::Object& entity, const WriteSettings& settings) {
    const EntityGeometry found = geometry_of_entity(entity);
    const GeometryModel* geometry = found.geometry;
    if (!geometry)
        throw_net("System.NotSupportedException",
                  "The entity " + entity.type()->name + " has no geometry to write as PLY.");
    // A mesh has a face element (none when only the points are asked for); a
    // point cloud has none, and reads back as one.
    const auto* mesh = dynamic_cast<const MeshModel*>(geometry);
    const bool faces = mesh && !settings.point_cloud;
    PointLayer normals, uvs;
    point_layers(*geometry, mesh, normals, uvs);
    // The faces' corners, read in place: a flipped face's corners are
    // written in reverse order.
    static const std::vector<std::vector<int32_t>> no_polygons;
    const std::vector<std::vector<int32_t>>& polygons = faces ? mesh->polygons : no_polygons;
    size_t widest = 0;
    for (size_t p = 0; p < polygons.size(); ++p) {
        widest = std::max(widest, polygons[p].size());
        for (int32_t corner : polygons[p])
            if (corner < 0 || static_cast<size_t>(corner) >= geometry->control_points.size())
                refuse_corner(p, corner);
    }
    const bool wide = widest > 255;
    std::string header = "ply\nformat ";
    header += settings.binary ? "binary_little_endian 1.0\n" : "ascii 1.0\n";
    header += "element " + settings.vertex_element + " " + std::to_string(geometry->control_points.size()) + "\n";
    header += "property double x\nproperty double y\nproperty double z\n";
    if (normals.layer)
        header += "property double nx\nproperty double ny\nproperty double nz\n";
    if (uvs.layer)
        header += "property double s\nproperty double t\n";
    if (faces) {
        header += "element " + settings.face_element + " " + std::to_string(polygons.size()) + "\n";
        header += std::string("property list ") + (wide ? "int" : "uchar") + " int " + settings.face_property + "\n";
    }
    header += "end_header\n";
    std::string out;
    for (size_t i = 0; i < geometry->control_points.size(); ++i) {
        const math::Vector4& point = geometry->control_points[i];
        double xyz[3] = {point.c[0], point.c[1], point.c[2]};
        if (point.c[3] != 0 && point.c[3] != 1)
            for (double& k : xyz)
                k /= point.c[3];
        if (settings.flip)
            std::swap(xyz[1], xyz[2]);
        put_values(out, xyz, 3, settings.binary, "Control point " + std::to_string(i));
        if (normals.layer) {
            double normal[3] = {normals.values[i].c[0], normals.values[i].c[1], normals.values[i].c[2]};
            if (settings.flip)
                std::swap(normal[1], normal[2]);
            put_values(out, normal, 3, settings.binary, "The normal of control point " + std::to_string(i));
        }
        if (uvs.layer)
            put_values(out, uvs.values[i].c, 2, settings.binary, "The UV of control point " + std::to_string(i));
        if (!settings.binary)
            out += "\n";
    }
    for (const auto& polygon : polygons) {
        auto write_corner = [&](int32_t corner) {
            if (settings.binary)
                put_binary(out, corner);
            else
                out += " " + std::to_string(corner);
        };
        if (settings.binary) {
            if (wide)
                put_binary(out, static_cast<int32_t>(polygon.size()));
            else
                put_binary(out, static_cast<uint8_t>(polygon.size()));
        } else {
            out += std::to_string(polygon.size());
        }
        if (settings.flip)
            std::for_each(polygon.rbegin(), polygon.rend(), write_corner);
        else
            std::for_each(polygon.begin(), polygon.end(), write_corner);
        if (!settings.binary)
            out += "\n";
    }
    return header + out;
}

std::shared_ptr<clr::Object> entity_argument(ClrHandle entity) {
    if (!entity)
        scene::throw_argument_null("entity");
    return scene::own(clr::resolve(entity));
}

void encode_to_stream(ClrHandle entity, const HandleRef* stream, ClrHandle options) {
    std::shared_ptr<clr::Object> source = entity_argument(entity);
    std::unique_ptr<StreamAccess> target = stream_access(stream, "stream");
    scene::write_stream(*target, ply_content(*source, write_settings(options)));
}

void encode_to_file(ClrHandle entity, const StringRef* file_name, ClrHandle options) {
    std::shared_ptr<clr::Object> source = entity_argument(entity);
    const std::string path = scene::path_of(file_name);
    scene::write_file(path, ply_content(*source, write_settings(options)));
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

[[noreturn]] void fault(const std::string& what) {
    throw clr::NetException{kImportExceptionType, clr::utf16("The PLY content " + what + ".")};
}

enum class Scalar { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

Scalar scalar_named(const std::string& name) {
    static const std::pair<const char*, Scalar> names[] = {
        {"char", Scalar::Int8},     {"int8", Scalar::Int8},       {"uchar", Scalar::UInt8},
        {"uint8", Scalar::UInt8},   {"short", Scalar::Int16},     {"int16", Scalar::Int16},
        {"ushort", Scalar::UInt16}, {"uint16", Scalar::UInt16},   {"int", Scalar::Int32},
        {"int32", Scalar::Int32},   {"uint", Scalar::UInt32},     {"uint32", Scalar::UInt32},
        {"float", Scalar::Float32}, {"float32", Scalar::Float32}, {"double", Scalar::Float64},
        {"float64", Scalar::Float64},
    };
    for (const auto& known : names)
        if (name == known.first)
            return known.second;
    fault("names the unknown type '" + name + "'");
}

size_t scalar_size(Scalar type) {
    switch (type) {
    case Scalar::Int8:
    case Scalar::UInt8: return 1;
    case Scalar::Int16:
    case Scalar::UInt16: return 2;
    case Scalar::Int32:
    case Scalar::UInt32:
    case Scalar::Float32: return 4;
    case Scalar::Float64: return 8;
    }
    return 1;
}

struct Property {
    std::string name;
    bool list = false;
    Scalar count_type = Scalar::UInt8;
    Scalar type = Scalar::Float64;
};

struct Element {
    std::string name;
    size_t count = 0;
    std::vector<Property> properties;
};

enum class Encoding { Ascii, Little, Big };

// The body of the content after its header, read value by value.
class Body {
public:
    Body(const std::string& content, size_t at, Encoding encoding)
        : content_(content), at_(at), encoding_(encoding) {}

    double next(Scalar type) {
        if (encoding_ == Encoding::Ascii)
            return next_word(type);
        const size_t size = scalar_size(type);
        if (content_.size() - at_ < size)
            fault("ends before its data does");
        // The bits of the value, assembled in the file's byte order.
        uint64_t bits = 0;
        for (size_t k = 0; k < size; ++k) {
            const auto byte = static_cast<uint64_t>(static_cast<unsigned char>(content_[at_ + k]));
            bits |= byte << (8 * (encoding_ == Encoding::Little ? k : size - 1 - k));
        }
        at_ += size;
        switch (type) {
        case Scalar::Int8: return static_cast<int8_t>(static_cast<uint8_t>(bits));
        case Scalar::UInt8: return static_cast<uint8_t>(bits);
        case Scalar::Int16: return static_cast<int16_t>(static_cast<uint16_t>(bits));
        case Scalar::UInt16: return static_cast<uint16_t>(bits);
        case Scalar::Int32: return static_cast<int32_t>(static_cast<uint32_t>(bits));
        case Scalar::UInt32: return static_cast<uint32_t>(bits);
        case Scalar::Float32: {
            const auto word = static_cast<uint32_t>(bits);
            float value;
            std::memcpy(&value, &word, 4);
            return value;
        }
        case Scalar::Float64: {
            double value;
            std::memcpy(&value, &bits, 8);
            return value;
        }
        }
        return 0;
    }

    // Whether `count` more items can still be in the content: each takes at
    // least one byte.
    bool may_hold(double count) const { return count <= static_cast<double>(content_.size() - at_); }

private:
    const std::string& content_;
    size_t at_;
    Encoding encoding_;

    double next_word(Scalar type) {
        while (at_ < content_.size() && std::isspace(static_cast<unsigned char>(content_[at_])))
            ++at_;
        const size_t start = at_;
        while (at_ < content_.size() && !std::isspace(static_cast<unsigned char>(content_[at_])))
            ++at_;
        if (start == at_)
            fault("ends before its data does");
        const std::string word = content_.substr(start, at_ - start);
        char* end = nullptr;
        errno = 0;
        // A float property holds the float nearest the text, as its binary
        // form would. A number too small for the type reads as the nearest
        // one it has (a subnormal, or zero), which is the number written; one
        // too large for it does not read.
        const double value =
            type == Scalar::Float32 ? std::strtof(word.c_str(), &end) : std::strtod(word.c_str(), &end);
        if (*end != '\0' || (errno == ERANGE && std::isinf(value)))
            fault("holds '" + word + "', which does not read as a number");
        if (type != Scalar::Float32 && type != Scalar::Float64 && (std::floor(value) != value || std::fabs(value) > 4294967295.0))
            fault("holds '" + word + "' where an integer belongs");
        return value;
    }
};

std::shared_ptr<GeometryModel> read_ply(const std::string& content, bool flip) {
    std::istringstream lines(content);
    std::string line;
    auto next_line = [&]() -> bool {
        if (!std::getline(lines, line))
            return false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    };
    if (!next_line() || line != "ply")
        fault("does not start with the 'ply' magic");
    std::optional<Encoding> encoding;
    std::vector<Element> elements;
    bool ended = false;
    while (next_line()) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword.empty() || keyword == "comment" || keyword == "obj_info")
            continue;
        if (keyword == "end_header") {
            ended = true;
            break;
        }
        if (keyword == "format") {
            std::string name, version;
            words >> name >> version;
            if (name == "ascii")
                encoding = Encoding::Ascii;
            else if (name == "binary_little_endian")
                encoding = Encoding::Little;
            else if (name == "binary_big_endian")
                encoding = Encoding::Big;
            else
                fault("has the unknown format '" + name + "'");
        } else if (keyword == "element") {
            Element element;
            long long count = -1;
            words >> element.name >> count;
            if (element.name.empty() || count < 0 || words.fail())
                fault("has the element line '" + line + "', which does not read");
            element.count = static_cast<size_t>(count);
            elements.push_back(element);
        } else if (keyword == "property") {
            if (elements.empty())
                fault("has a property before any element");
            Property property;
            std::string type;
            words >> type;
            if (type == "list") {
                std::string count_type, item_type;
                words >> count_type >> item_type >> property.name;
                property.list = true;
                property.count_type = scalar_named(count_type);
                property.type = scalar_named(item_type);
            } else {
                words >> property.name;
                property.type = scalar_named(type);
            }
            if (property.name.empty())
                fault("has the property line '" + line + "', which names no property");
            elements.back().properties.push_back(property);
        } else {
            fault("has the unknown header line '" + line + "'");
        }
    }
    if (!ended)
        fault("has no end of header");
    if (!encoding)
        fault("names no format");
    const std::streamoff offset = lines.tellg();
    Body body(content, offset < 0 ? content.size() : static_cast<size_t>(offset), *encoding);

    std::vector<math::Vector4> points, normals, uvs;
    std::vector<std::vector<int32_t>> polygons;
    bool have_points = false, have_faces = false, have_normals = false, have_uvs = false;
    std::optional<double> outside; // the first corner no int32 holds
    // What a vertex's properties hold, by name: x, y, z; nx, ny, nz; s, t.
    static const char* const kVertexValues[] = {"x", "y", "z", "nx", "ny", "nz", "s", "t"};
    constexpr int kValueCount = 8;
    for (const Element& element : elements) {
        int slot[kValueCount] = {-1, -1, -1, -1, -1, -1, -1, -1}; // each value's property
        int list = -1, named_list = -1;
        for (size_t k = 0; k < element.properties.size(); ++k) {
            const Property& property = element.properties[k];
            for (int v = 0; v < kValueCount; ++v)
                if (!property.list && property.name == kVertexValues[v])
                    slot[v] = static_cast<int>(k);
            if (property.list && list < 0)
                list = static_cast<int>(k);
            if (property.list && named_list < 0 && (property.name == "vertex_index" || property.name == "vertex_indices"))
                named_list = static_cast<int>(k);
        }
        if (named_list >= 0)
            list = named_list;
        const bool vertices = !have_points && slot[0] >= 0 && slot[1] >= 0 && slot[2] >= 0;
        const bool faces = !vertices && !have_faces && list >= 0;
        // The vertices' normals and UVs, when they have each of their values.
        const bool with_normals = vertices && slot[3] >= 0 && slot[4] >= 0 && slot[5] >= 0;
        const bool with_uvs = vertices && slot[6] >= 0 && slot[7] >= 0;
        have_points = have_points || vertices;
        have_faces = have_faces || faces;
        have_normals = have_normals || with_normals;
        have_uvs = have_uvs || with_uvs;
        if (element.properties.empty())
            continue; // its rows hold nothing
        if (!body.may_hold(static_cast<double>(element.count)))
            fault("ends before its data does");
        for (size_t row = 0; row < element.count; ++row) {
            double values[kValueCount] = {0, 0, 0, 0, 0, 0, 0, 0};
            std::vector<int32_t> corners;
            for (size_t k = 0; k < element.properties.size(); ++k) {
                const Property& property = element.properties[k];
                if (!property.list) {
                    const double value = body.next(property.type);
                    for (int v = 0; v < kValueCount; ++v)
                        if (slot[v] == static_cast<int>(k))
                            values[v] = value;
                    continue;
                }
                const double count = body.next(property.count_type);
                if (count < 0)
                    fault("has a list of " + number(count) + " items");
                if (!body.may_hold(count))
                    fault("ends before its data does");
                for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
                    const double value = body.next(property.type);
                    if (faces && static_cast<int>(k) == list) {
                        // A corner no int32 holds is outside the vertices:
                        // kept as -1, and named as read.
                        const bool fits = value >= 0 && value <= 2147483647.0 && std::floor(value) == value;
                        if (!fits && !outside)
                            outside = value;
                        corners.push_back(fits ? static_cast<int32_t>(value) : -1);
                    }
                }
            }
            if (vertices) {
                if (flip) {
                    std::swap(values[1], values[2]);
                    std::swap(values[4], values[5]);
                }
                points.push_back(math::Vector4{{values[0], values[1], values[2], 1}});
                // Vertex elements keep single precision, as FVector4 does.
                if (with_normals)
                    normals.push_back(single(math::Vector4{{values[3], values[4], values[5], 0}}));
                if (with_uvs)
                    uvs.push_back(single(math::Vector4{{values[6], values[7], 0, 0}}));
            }
            if (faces) {
                if (corners.size() < 3)
                    fault("has a face of fewer than three corners");
                if (flip)
                    std::reverse(corners.begin(), corners.end());
                polygons.push_back(std::move(corners));
            }
        }
    }
    if (outside)
        fault("has a face corner " + number(*outside) + " outside its " + std::to_string(points.size()) + " vertices");
    for (const auto& polygon : polygons)
        for (int32_t corner : polygon)
            if (corner < 0 || static_cast<size_t>(corner) >= points.size())
                fault("has a face corner " + std::to_string(corner) + " outside its " + std::to_string(points.size()) +
                      " vertices");
    std::shared_ptr<GeometryModel> made;
    if (!have_faces) {
        made = new_point_cloud();
    } else {
        std::shared_ptr<MeshModel> mesh = new_mesh();
        for (auto& polygon : polygons)
            mesh->add_polygon(std::move(polygon));
        made = mesh;
    }
    made->control_points = std::move(points);
    // Normals and UVs by control point, read directly.
    for (auto [kind, read, values] : {std::make_tuple(kNormal, have_normals, &normals),
                                      std::make_tuple(kUV, have_uvs, &uvs)}) {
        if (!read)
            continue;
        std::shared_ptr<VertexElementModel> layer = new_element(kind);
        layer->vectors = std::move(*values);
        made->vertex_elements.push_back(layer);
    }
    return made;
}

// The FlipCoordinateSystem of load options (null for none).
bool flip_of(ClrHandle options) {
    if (!options)
        return false;
    return flag(catalogue::bag_entries(*scene::own(clr::resolve(options))), "FlipCoordinateSystem");
}

ClrHandle decode_file(const StringRef* file_name, ClrHandle options) {
    const bool flip = flip_of(options);
    return clr::new_handle(read_ply(scene::read_file(scene::path_of(file_name), -1), flip));
}

ClrHandle decode_stream(const HandleRef* stream, ClrHandle options) {
    const bool flip = flip_of(options);
    std::unique_ptr<StreamAccess> source = stream_access(stream, "stream");
    return clr::new_handle(read_ply(scene::read_stream(*source, -1, false), flip));
}

} // namespace

// Each member first looks its format object up (NullReferenceException for
// a null one), then journals the call as the generic members do.
void register_ply_format() {
    const std::string type = kPlyFormatType;
    catalogue::define(type, "call_000_Encode", +[](ClrHandle h, ClrHandle entity, const HandleRef* stream) {
        clr::guard_void([&] {
            catalogue::journal_member(h, kPlyFormatType, "call_000_Encode", {&h, &entity, &stream});
            encode_to_stream(entity, stream, nullptr);
        });
    });
    catalogue::define(type, "call_001_Encode",
                      +[](ClrHandle h, ClrHandle entity, const HandleRef* stream, ClrHandle options) {
        clr::guard_void([&] {
            catalogue::journal_member(h, kPlyFormatType, "call_001_Encode", {&h, &entity, &stream, &options});
            encode_to_stream(entity, stream, options);
        });
    });
    catalogue::define(type, "call_002_Encode", +[](ClrHandle h, ClrHandle entity, const StringRef* file_name) {
        clr::guard_void([&] {
            catalogue::journal_member(h, kPlyFormatType, "call_002_Encode", {&h, &entity, &file_name});
            encode_to_file(entity, file_name, nullptr);
        });
    });
    catalogue::define(type, "call_003_Encode",
                      +[](ClrHandle h, ClrHandle entity, const StringRef* file_name, ClrHandle options) {
        clr::guard_void([&] {
            catalogue::journal_member(h, kPlyFormatType, "call_003_Encode", {&h, &entity, &file_name, &options});
            encode_to_file(entity, file_name, options);
        });
    });
    catalogue::define(type, "call_000_Decode", +[](ClrHandle h, const StringRef* file_name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            catalogue::journal_member(h, kPlyFormatType, "call_000_Decode", {&h, &file_name});
            return decode_file(file_name, nullptr);
        });
    });
    catalogue::define(type, "call_001_Decode", +[](ClrHandle h, const StringRef* file_name, ClrHandle options) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            catalogue::journal_member(h, kPlyFormatType, "call_001_Decode", {&h, &file_name, &options});
            return decode_file(file_name, options);
        });
    });
    catalogue::define(type, "call_002_Decode", +[](ClrHandle h, const HandleRef* stream) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            catalogue::journal_member(h, kPlyFormatType, "call_002_Decode", {&h, &stream});
            return decode_stream(stream, nullptr);
        });
    });
    catalogue::define(type, "call_003_Decode", +[](ClrHandle h, const HandleRef* stream, ClrHandle options) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            catalogue::journal_member(h, kPlyFormatType, "call_003_Decode", {&h, &stream, &options});
            return decode_stream(stream, options);
        });
    });
}

} // namespace mesh
} // namespace bridge
