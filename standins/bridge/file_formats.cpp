// The registry of file formats of Zantor.Vantrel: one FileFormatType object
// per kind of format and one FileFormat object per format, made once, in the
// order of their class constants. Every constant read hands out a new handle
// of the same object, so two reads compare equal (and hash alike) in .NET.
//
// The specification names the constants only; the data of each format is the
// stand-in's: the usual extension of the format (also the kind's), its
// content type (ASCII or BINARY by its name; the format's usual encoding
// otherwise), whether it can be imported and exported (Blender, ASE, IFC, the
// JT versions, URDF, XT, VRML and ZIP import only; HTML5 and Zantor 3D Web
// export only), its version (FBX "7.4.0" from the constant's name, glTF
// "1.0" or "2.0", JT "8.0", "9.0", "10.0"; None for the others), and its
// kind. PDF, PLY, Draco, 3MF and the two RVM formats are objects of their
// format classes of Zantor.Vantrel.Formats (derived from FileFormat).
//
// A FileFormat (or format class) or FileFormatType made by type name (the
// runtime's create_object) is a model of its own outside the registry: no
// name or extension, binary, neither importable nor exportable, no version
// and no kind.
//
// Microsoft3MFFormat keeps its settings per node, for as long as the node
// lives: set_buildable stores whether the node is a build item and the
// optional transform of its build (None clears it), set_object_type the
// object type (None clears it); is_buildable, get_transform_for_build and
// get_object_type read them back: not buildable, no transform and no object
// type for a node never set. A null node is ArgumentNullException. Each call
// is journaled as the generic members' calls are. The stand-in's scene form
// keeps them through node_build_settings and set_node_build_settings
// (scene_io.cpp).
//
// get_format_by_extension gives the first format in constant order with the
// extension, compared without case, with or without the leading dot; null
// when there is none; a null extension is ArgumentNullException.
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_bridge.h"
#include "generic_collections.h"
#include "math_core.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace scene {
namespace {

using vantrel::StringRef;

// FileContentType values.
constexpr int32_t kBinary = 0;
constexpr int32_t kAscii = 1;

constexpr const char* kPdfFormat = "Zantor.Vantrel.Formats.PdfFormat";
constexpr const char* kPlyFormat = "Zantor.Vantrel.Formats.PlyFormat";
constexpr const char* kDracoFormat = "Zantor.Vantrel.Formats.DracoFormat";
constexpr const char* kMicrosoft3MFFormat = "Zantor.Vantrel.Formats.Microsoft3MFFormat";
constexpr const char* kRvmFormat = "Zantor.Vantrel.Formats.RvmFormat";

struct FormatRow {
    const char* member; // the .NET member, after "getsa_"
    const char* net_type;
    const char16_t* extension;
    int32_t content_type;
    bool can_import;
    bool can_export;
    const char* kind; // the FileFormatType member
    const char16_t* version;
};

const FormatRow kFormats[] = {
    {"FBX6100ASCII", kFileFormatType, u".fbx", kAscii, true, true, "FBX", u"6.1.0"},
    {"FBX6100Binary", kFileFormatType, u".fbx", kBinary, true, true, "FBX", u"6.1.0"},
    {"FBX7200ASCII", kFileFormatType, u".fbx", kAscii, true, true, "FBX", u"7.2.0"},
    {"FBX7200Binary", kFileFormatType, u".fbx", kBinary, true, true, "FBX", u"7.2.0"},
    {"FBX7300ASCII", kFileFormatType, u".fbx", kAscii, true, true, "FBX", u"7.3.0"},
    {"FBX7300Binary", kFileFormatType, u".fbx", kBinary, true, true, "FBX", u"7.3.0"},
    {"FBX7400ASCII", kFileFormatType, u".fbx", kAscii, true, true, "FBX", u"7.4.0"},
    {"FBX7400Binary", kFileFormatType, u".fbx", kBinary, true, true, "FBX", u"7.4.0"},
    {"FBX7500ASCII", kFileFormatType, u".fbx", kAscii, true, true, "FBX", u"7.5.0"},
    {"FBX7500Binary", kFileFormatType, u".fbx", kBinary, true, true, "FBX", u"7.5.0"},
    {"FBX7600ASCII", kFileFormatType, u".fbx", kAscii, true, true, "FBX", u"7.6.0"},
    {"FBX7600Binary", kFileFormatType, u".fbx", kBinary, true, true, "FBX", u"7.6.0"},
    {"FBX7700ASCII", kFileFormatType, u".fbx", kAscii, true, true, "FBX", u"7.7.0"},
    {"FBX7700Binary", kFileFormatType, u".fbx", kBinary, true, true, "FBX", u"7.7.0"},
    {"MayaASCII", kFileFormatType, u".ma", kAscii, true, true, "Maya", nullptr},
    {"MayaBinary", kFileFormatType, u".mb", kBinary, true, true, "Maya", nullptr},
    {"STLBinary", kFileFormatType, u".stl", kBinary, true, true, "STL", nullptr},
    {"STLASCII", kFileFormatType, u".stl", kAscii, true, true, "STL", nullptr},
    {"WavefrontOBJ", kFileFormatType, u".obj", kAscii, true, true, "WavefrontOBJ", nullptr},
    {"Discreet3DS", kFileFormatType, u".3ds", kBinary, true, true, "Discreet3DS", nullptr},
    {"Collada", kFileFormatType, u".dae", kAscii, true, true, "COLLADA", nullptr},
    {"Universal3D", kFileFormatType, u".u3d", kBinary, true, true, "Universal3D", nullptr},
    {"GLTF", kFileFormatType, u".gltf", kAscii, true, true, "GLTF", u"1.0"},
    {"GLTF2", kFileFormatType, u".gltf", kAscii, true, true, "GLTF", u"2.0"},
    {"GLTF_Binary", kFileFormatType, u".glb", kBinary, true, true, "GLTF", u"1.0"},
    {"GLTF2_Binary", kFileFormatType, u".glb", kBinary, true, true, "GLTF", u"2.0"},
    {"PDF", kPdfFormat, u".pdf", kBinary, true, true, "PDF", nullptr},
    {"Blender", kFileFormatType, u".blend", kBinary, true, false, "Blender", nullptr},
    {"DXF", kFileFormatType, u".dxf", kAscii, true, true, "DXF", nullptr},
    {"PLY", kPlyFormat, u".ply", kBinary, true, true, "PLY", nullptr},
    {"XBinary", kFileFormatType, u".x", kBinary, true, true, "X", nullptr},
    {"XText", kFileFormatType, u".x", kAscii, true, true, "X", nullptr},
    {"Draco", kDracoFormat, u".drc", kBinary, true, true, "Draco", nullptr},
    {"Microsoft3MF", kMicrosoft3MFFormat, u".3mf", kBinary, true, true, "Microsoft3MF", nullptr},
    {"RvmText", kRvmFormat, u".rvm", kAscii, true, true, "Rvm", nullptr},
    {"RvmBinary", kRvmFormat, u".rvm", kBinary, true, true, "Rvm", nullptr},
    {"ASE", kFileFormatType, u".ase", kAscii, true, false, "ASE", nullptr},
    {"IFC", kFileFormatType, u".ifc", kAscii, true, false, "IFC", nullptr},
    {"SiemensJT8", kFileFormatType, u".jt", kBinary, true, false, "SiemensJT", u"8.0"},
    {"SiemensJT9", kFileFormatType, u".jt", kBinary, true, false, "SiemensJT", u"9.0"},
    {"SiemensJT10", kFileFormatType, u".jt", kBinary, true, false, "SiemensJT", u"10.0"},
    {"AMF", kFileFormatType, u".amf", kAscii, true, true, "AMF", nullptr},
    {"URDF", kFileFormatType, u".urdf", kAscii, true, false, "URDF", nullptr},
    {"XT", kFileFormatType, u".x_t", kAscii, true, false, "XT", nullptr},
    {"VRML", kFileFormatType, u".wrl", kAscii, true, false, "VRML", nullptr},
    {"Zantor3DWeb", kFileFormatType, u".z3dw", kBinary, false, true, "Zantor3DWeb", nullptr},
    {"HTML5", kFileFormatType, u".html", kAscii, false, true, "HTML5", nullptr},
    {"Zip", kFileFormatType, u".zip", kBinary, true, false, "Zip", nullptr},
    {"USD", kFileFormatType, u".usd", kBinary, true, true, "USD", nullptr},
    {"USDA", kFileFormatType, u".usda", kAscii, true, true, "USD", nullptr},
    {"USDZ", kFileFormatType, u".usdz", kBinary, true, true, "USD", nullptr},
    {"Xyz", kFileFormatType, u".xyz", kAscii, true, true, "Xyz", nullptr},
    {"Pcd", kFileFormatType, u".pcd", kAscii, true, true, "Pcd", nullptr},
    {"PcdBinary", kFileFormatType, u".pcd", kBinary, true, true, "Pcd", nullptr},
};

struct KindRow {
    const char* member;
    const char16_t* extension;
};

const KindRow kKinds[] = {
    {"Maya", u".ma"},
    {"Blender", u".blend"},
    {"FBX", u".fbx"},
    {"STL", u".stl"},
    {"WavefrontOBJ", u".obj"},
    {"Discreet3DS", u".3ds"},
    {"COLLADA", u".dae"},
    {"Universal3D", u".u3d"},
    {"PDF", u".pdf"},
    {"GLTF", u".gltf"},
    {"DXF", u".dxf"},
    {"PLY", u".ply"},
    {"X", u".x"},
    {"Draco", u".drc"},
    {"Microsoft3MF", u".3mf"},
    {"Rvm", u".rvm"},
    {"ASE", u".ase"},
    {"Zip", u".zip"},
    {"USD", u".usd"},
    {"Pcd", u".pcd"},
    {"Xyz", u".xyz"},
    {"IFC", u".ifc"},
    {"SiemensJT", u".jt"},
    {"XT", u".x_t"},
    {"AMF", u".amf"},
    {"URDF", u".urdf"},
    {"VRML", u".wrl"},
    {"HTML5", u".html"},
    {"Zantor3DWeb", u".z3dw"},
};

constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

struct Registry {
    std::vector<std::shared_ptr<FileFormatTypeModel>> kinds;
    std::vector<std::shared_ptr<FileFormatModel>> formats;
};

const Registry& registry() {
    static const Registry& made = *[] {
        auto* built = new Registry(); // outlives exit handlers, as the handles naming its objects may
        for (const KindRow& row : kKinds)
            built->kinds.push_back(
                std::make_shared<FileFormatTypeModel>(type_of(kFileFormatTypeType), row.member, row.extension));
        for (const FormatRow& row : kFormats) {
            auto format = std::make_shared<FileFormatModel>(type_of(row.net_type));
            format->name = row.member;
            format->extension = row.extension;
            format->content_type = row.content_type;
            format->can_import = row.can_import;
            format->can_export = row.can_export;
            if (row.version)
                format->version = std::u16string(row.version);
            for (const auto& kind : built->kinds)
                if (kind->name == row.kind)
                    format->format_type = kind;
            built->formats.push_back(format);
        }
        return built;
    }();
    return made;
}

std::u16string lowered(std::u16string text) {
    for (char16_t& ch : text)
        if (ch < 128)
            ch = static_cast<char16_t>(std::tolower(static_cast<int>(ch)));
    return text;
}

std::shared_ptr<FileFormatModel> format_of(ClrHandle handle) { return model<FileFormatModel>(handle, kFileFormatType); }

std::shared_ptr<FileFormatTypeModel> kind_of(ClrHandle handle) {
    return model<FileFormatTypeModel>(handle, kFileFormatTypeType);
}

template <size_t I>
void def_format_constant() {
    catalogue::define(kFileFormatType, std::string("getsa_") + kFormats[I].member, +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return clr::new_handle(registry().formats[I]); });
    });
}

template <size_t... I>
void def_format_constants(std::index_sequence<I...>) {
    (def_format_constant<I>(), ...);
}

template <size_t I>
void def_kind_constant() {
    catalogue::define(kFileFormatTypeType, std::string("getsa_") + kKinds[I].member, +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return clr::new_handle(registry().kinds[I]); });
    });
}

template <size_t... I>
void def_kind_constants(std::index_sequence<I...>) {
    (def_kind_constant<I>(), ...);
}

} // namespace

std::u16string FileFormatTypeModel::ToString() { return clr::utf16(name); }

std::u16string FileFormatModel::ToString() { return clr::utf16(name); }

const std::vector<std::shared_ptr<FileFormatModel>>& all_formats() { return registry().formats; }

std::shared_ptr<FileFormatModel> format_named(const std::string& name) {
    for (const auto& format : registry().formats)
        if (format->name == name)
            return format;
    return nullptr;
}

std::shared_ptr<FileFormatModel> format_of_extension(const std::u16string& extension) {
    std::u16string wanted = lowered(extension);
    if (wanted.empty() || wanted[0] != u'.')
        wanted.insert(wanted.begin(), u'.');
    for (const auto& format : registry().formats)
        if (lowered(format->extension) == wanted)
            return format;
    return nullptr;
}

std::shared_ptr<FileFormatModel> format_of_file_name(const std::u16string& file_name) {
    const size_t slash = file_name.find_last_of(u"/\\");
    const size_t dot = file_name.rfind(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return nullptr;
    return format_of_extension(file_name.substr(dot));
}

namespace {

// What a 3MF format object keeps for one node.
struct BuildSettings : NodeBuildSettings {
    std::weak_ptr<clr::Object> format;
    std::weak_ptr<NodeModel> node;
};

// The settings of every (format, node) pair, entries of dropped formats or
// nodes pruned as the table is used.
std::mutex g_build_lock;
std::map<std::pair<const clr::Object*, const NodeModel*>, BuildSettings> g_build_settings;

std::shared_ptr<NodeModel> build_node(ClrHandle node) {
    if (!node)
        throw_argument_null("node");
    return model<NodeModel>(node, kNodeType);
}

// The settings of the node on the format, made when `make` is set; null
// when there are none.
BuildSettings* build_settings(const std::shared_ptr<clr::Object>& format, const std::shared_ptr<NodeModel>& node,
                              bool make) {
    for (auto it = g_build_settings.begin(); it != g_build_settings.end();)
        it = it->second.format.expired() || it->second.node.expired() ? g_build_settings.erase(it) : std::next(it);
    const auto key = std::make_pair(static_cast<const clr::Object*>(format.get()),
                                    static_cast<const NodeModel*>(node.get()));
    auto found = g_build_settings.find(key);
    if (found != g_build_settings.end())
        return &found->second;
    if (!make)
        return nullptr;
    BuildSettings& made = g_build_settings[key];
    made.format = format;
    made.node = node;
    return &made;
}

BuildSettings* build_settings(ClrHandle h, ClrHandle node_handle, bool make) {
    std::shared_ptr<clr::Object> format = own(clr::resolve_as<FileFormatModel>(h, kMicrosoft3MFFormat));
    return build_settings(format, build_node(node_handle), make);
}

} // namespace

std::optional<NodeBuildSettings> node_build_settings(const std::shared_ptr<clr::Object>& format,
                                                     const std::shared_ptr<NodeModel>& node) {
    std::lock_guard<std::mutex> lock(g_build_lock);
    const BuildSettings* settings = build_settings(format, node, false);
    return settings ? std::optional<NodeBuildSettings>(*settings) : std::nullopt;
}

void set_node_build_settings(const std::shared_ptr<clr::Object>& format, const std::shared_ptr<NodeModel>& node,
                             const std::optional<NodeBuildSettings>& settings) {
    std::lock_guard<std::mutex> lock(g_build_lock);
    if (settings) {
        static_cast<NodeBuildSettings&>(*build_settings(format, node, true)) = *settings;
        return;
    }
    g_build_settings.erase(std::make_pair(static_cast<const clr::Object*>(format.get()),
                                          static_cast<const NodeModel*>(node.get())));
}

namespace {

void register_3mf_settings() {
    const std::string type = kMicrosoft3MFFormat;
    catalogue::define(type, "call_000_SetBuildable",
                      +[](ClrHandle h, ClrHandle node, uint8_t value, const vantrel::OptionalStructRef* transform) {
        clr::guard_void([&] {
            catalogue::journal_member(h, kMicrosoft3MFFormat, "call_000_SetBuildable", {&h, &node, &value, &transform});
            std::optional<math::Matrix4> matrix;
            if (transform && transform->has_value) {
                math::Matrix4 read{};
                math::read_argument(transform->target, read);
                matrix = read;
            }
            std::lock_guard<std::mutex> lock(g_build_lock);
            BuildSettings* settings = build_settings(h, node, true);
            settings->buildable = value != 0;
            settings->transform = matrix;
        });
    });
    catalogue::define(type, "call_000_IsBuildable", +[](ClrHandle h, ClrHandle node) {
        return clr::guard<uint8_t>(0, [&] {
            catalogue::journal_member(h, kMicrosoft3MFFormat, "call_000_IsBuildable", {&h, &node});
            std::lock_guard<std::mutex> lock(g_build_lock);
            const BuildSettings* settings = build_settings(h, node, false);
            return static_cast<uint8_t>(settings && settings->buildable ? 1 : 0);
        });
    });
    catalogue::define(type, "call_000_GetTransformForBuild", +[](ClrHandle h, ClrHandle node) {
        const catalogue::OptionalHandle none{0, nullptr};
        return clr::guard(none, [&] {
            catalogue::journal_member(h, kMicrosoft3MFFormat, "call_000_GetTransformForBuild", {&h, &node});
            std::optional<math::Matrix4> matrix;
            {
                std::lock_guard<std::mutex> lock(g_build_lock);
                if (const BuildSettings* settings = build_settings(h, node, false))
                    matrix = settings->transform;
            }
            return matrix ? catalogue::OptionalHandle{1, math::box_value(*matrix)} : none;
        });
    });
    catalogue::define(type, "call_000_SetObjectType", +[](ClrHandle h, ClrHandle node, const StringRef* model_type) {
        clr::guard_void([&] {
            catalogue::journal_member(h, kMicrosoft3MFFormat, "call_000_SetObjectType", {&h, &node, &model_type});
            std::optional<std::u16string> text = text_argument(model_type);
            std::lock_guard<std::mutex> lock(g_build_lock);
            build_settings(h, node, true)->object_type = std::move(text);
        });
    });
    catalogue::define(type, "call_000_GetObjectType", +[](ClrHandle h, ClrHandle node) {
        return clr::guard<PyObject*>(nullptr, [&] {
            catalogue::journal_member(h, kMicrosoft3MFFormat, "call_000_GetObjectType", {&h, &node});
            std::optional<std::u16string> text;
            {
                std::lock_guard<std::mutex> lock(g_build_lock);
                if (const BuildSettings* settings = build_settings(h, node, false))
                    text = settings->object_type;
            }
            return text_result(text);
        });
    });
}

} // namespace

void register_file_formats() {
    for (const char* subclass : {kPdfFormat, kPlyFormat, kDracoFormat, kMicrosoft3MFFormat, kRvmFormat})
        if (!clr::find_type(subclass))
            clr::register_type(subclass, kFileFormatType, {}, false);
    for (const char* format_class : {kFileFormatType, kPdfFormat, kPlyFormat, kDracoFormat, kMicrosoft3MFFormat,
                                     kRvmFormat})
        clr::set_factory(format_class,
                         [](const clr::TypeInfo* made) { return std::make_shared<FileFormatModel>(made); });
    clr::set_factory(kFileFormatTypeType,
                     [](const clr::TypeInfo* made) { return std::make_shared<FileFormatTypeModel>(made, "", u""); });
    registry();

    const std::string type = kFileFormatType;
    catalogue::define(type, "call_000_GetFormatByExtension", +[](const StringRef* extension_name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return clr::new_handle(format_of_extension(required_text(extension_name, "extensionName")));
        });
    });
    catalogue::define(type, "get_Version", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return text_result(format_of(h)->version); });
    });
    catalogue::define(type, "get_CanExport", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(format_of(h)->can_export ? 1 : 0); });
    });
    catalogue::define(type, "get_CanImport", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(format_of(h)->can_import ? 1 : 0); });
    });
    catalogue::define(type, "get_Extension", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return clr::build_str(format_of(h)->extension); });
    });
    // The extensions: one String[] of the format, holding its extension.
    catalogue::define(type, "get_Extensions", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<FileFormatModel> format = format_of(h);
            if (!format->extensions) {
                std::shared_ptr<generic::ListStore> array = generic::new_array("B3A70401", 0);
                array->items.push_back(generic::boxed_string(format->extension));
                format->extensions = array;
            }
            return clr::new_handle(format->extensions);
        });
    });
    catalogue::define(type, "get_ContentType", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return format_of(h)->content_type; });
    });
    catalogue::define(type, "get_FileFormatType", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(format_of(h)->format_type); });
    });
    def_format_constants(std::make_index_sequence<kFormatCount>());

    catalogue::define(kFileFormatTypeType, "get_Extension", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return clr::build_str(kind_of(h)->extension); });
    });
    def_kind_constants(std::make_index_sequence<kKindCount>());
    register_3mf_settings();
}

} // namespace scene
} // namespace bridge
