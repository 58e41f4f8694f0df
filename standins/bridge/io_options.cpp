// The load and save options of Zantor.Vantrel.Formats and what the format
// registry makes of them:
//
//   constructors  every option class's constructors make a property bag of
//                 the class (its properties round-trip through the generic
//                 getters and setters) and store what they are given into
//                 the property it names: `format` / `file_format` into
//                 FileFormat as it is (null for None); `content_type` into
//                 FileFormat as the class's format of that content type
//                 (glTF 2, STL, X, RVM, FBX 7.4; PLY keeps its one format and
//                 the content type under ContentType, for its writer). A
//                 constructor without arguments sets FileFormat to the
//                 class's own format (ObjSaveOptions() has WavefrontOBJ).
//                 FileSystem and the class's own object property
//                 (Compression, AxisSystem, MeshFormat) are null until set.
//   FileFormat.create_load_options / create_save_options
//                 a new object of the format's own option class (table
//                 below) with FileFormat set to the format itself; a format
//                 without one gives a plain LoadOptions / SaveOptions when it
//                 can be imported / exported, and null otherwise.
//
// The objects are the catalogue's property bags, whose .NET types carry the
// catalogue's bases: a FileFormat converter refuses an option object, a
// SaveOptions converter takes every save option class. Scene.open and
// Scene.save with options are scene_io.cpp's: they take the format from the
// options' FileFormat (options_format) and write the options' properties into
// the scene form (options_entries). The OBJ writer and reader
// (obj_format.h) act on the OBJ options; what the options mean for the other
// formats is not modelled.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_bridge.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace scene {
namespace {

constexpr const char* kFormats = "Zantor.Vantrel.Formats.";
constexpr int32_t kAscii = 1; // FileContentType.ASCII

// The constructors of an option class, in slot order: "" (none), "content"
// (a FileContentType) or "format" (a FileFormat).
struct OptionClass {
    const char* name;
    const char* format; // the FileFormat member the class stands for
    const char* ascii;  // by content type; null: `format` for both
    const char* binary;
    const char* ctors[2];
    const char* object; // an object property of its own, null until set (besides FileSystem)
};

const OptionClass kOptionClasses[] = {
    {"ObjLoadOptions", "WavefrontOBJ", nullptr, nullptr, {"", nullptr}, nullptr},
    {"ObjSaveOptions", "WavefrontOBJ", nullptr, nullptr, {"", nullptr}, "AxisSystem"},
    {"StlLoadOptions", "STLBinary", "STLASCII", "STLBinary", {"", "content"}, nullptr},
    {"StlSaveOptions", "STLBinary", "STLASCII", "STLBinary", {"", "content"}, "AxisSystem"},
    {"GltfLoadOptions", "GLTF2", nullptr, nullptr, {"", nullptr}, nullptr},
    {"GltfSaveOptions", "GLTF2", "GLTF2", "GLTF2_Binary", {"content", "format"}, "Compression"},
    {"PdfLoadOptions", "PDF", nullptr, nullptr, {"", nullptr}, nullptr},
    {"PdfSaveOptions", "PDF", nullptr, nullptr, {"", nullptr}, nullptr},
    {"PlyLoadOptions", "PLY", nullptr, nullptr, {"", nullptr}, nullptr},
    {"PlySaveOptions", "PLY", "PLY", "PLY", {"", "content"}, "AxisSystem"},
    {"DracoSaveOptions", "Draco", nullptr, nullptr, {"", nullptr}, nullptr},
    {"FbxLoadOptions", "FBX7400ASCII", nullptr, nullptr, {"format", ""}, nullptr},
    {"FbxSaveOptions", "FBX7400ASCII", "FBX7400ASCII", "FBX7400Binary", {"format", "content"}, nullptr},
    {"Discreet3dsLoadOptions", "Discreet3DS", nullptr, nullptr, {"", nullptr}, nullptr},
    {"Discreet3dsSaveOptions", "Discreet3DS", nullptr, nullptr, {"", nullptr}, nullptr},
    {"ColladaSaveOptions", "Collada", nullptr, nullptr, {"", nullptr}, nullptr},
    {"XLoadOptions", "XText", "XText", "XBinary", {"content", nullptr}, nullptr},
    {"U3dLoadOptions", "Universal3D", nullptr, nullptr, {"", nullptr}, nullptr},
    {"U3dSaveOptions", "Universal3D", nullptr, nullptr, {"", nullptr}, nullptr},
    {"JtLoadOptions", "SiemensJT10", nullptr, nullptr, {"", nullptr}, nullptr},
    {"JtSaveOptions", "SiemensJT10", nullptr, nullptr, {"", nullptr}, nullptr},
    {"XtLoadOptions", "XT", nullptr, nullptr, {"", nullptr}, nullptr},
    {"UrdfLoadOptions", "URDF", nullptr, nullptr, {"", nullptr}, nullptr},
    {"UrdfSaveOptions", "URDF", nullptr, nullptr, {"", nullptr}, "MeshFormat"},
    {"RvmLoadOptions", "RvmBinary", "RvmText", "RvmBinary", {"content", ""}, nullptr},
    {"RvmSaveOptions", "RvmBinary", "RvmText", "RvmBinary", {"", "content"}, nullptr},
    {"Microsoft3MFSaveOptions", "Microsoft3MF", nullptr, nullptr, {"", nullptr}, nullptr},
    {"AmfSaveOptions", "AMF", nullptr, nullptr, {"", nullptr}, nullptr},
    {"Html5SaveOptions", "HTML5", nullptr, nullptr, {"", nullptr}, nullptr},
    {"UsdSaveOptions", "USD", nullptr, nullptr, {"", "format"}, nullptr},
    {"Q3dwSaveOptions", "Zantor3DWeb", nullptr, nullptr, {"", nullptr}, nullptr},
};

constexpr size_t kOptionClassCount = sizeof kOptionClasses / sizeof kOptionClasses[0];

// The option classes of the formats: (FileFormat members, load class, save class).
struct FormatOptions {
    std::vector<const char*> formats;
    const char* load;
    const char* save;
};

const std::vector<FormatOptions>& format_options() {
    static const std::vector<FormatOptions> table = {
        {{"WavefrontOBJ"}, "ObjLoadOptions", "ObjSaveOptions"},
        {{"STLBinary", "STLASCII"}, "StlLoadOptions", "StlSaveOptions"},
        {{"GLTF", "GLTF2", "GLTF_Binary", "GLTF2_Binary"}, "GltfLoadOptions", "GltfSaveOptions"},
        {{"PDF"}, "PdfLoadOptions", "PdfSaveOptions"},
        {{"PLY"}, "PlyLoadOptions", "PlySaveOptions"},
        {{"Draco"}, nullptr, "DracoSaveOptions"},
        {{"FBX6100ASCII", "FBX6100Binary", "FBX7200ASCII", "FBX7200Binary", "FBX7300ASCII", "FBX7300Binary",
          "FBX7400ASCII", "FBX7400Binary", "FBX7500ASCII", "FBX7500Binary", "FBX7600ASCII", "FBX7600Binary",
          "FBX7700ASCII", "FBX7700Binary"},
         "FbxLoadOptions", "FbxSaveOptions"},
        {{"Discreet3DS"}, "Discreet3dsLoadOptions", "Discreet3dsSaveOptions"},
        {{"Collada"}, nullptr, "ColladaSaveOptions"},
        {{"Universal3D"}, "U3dLoadOptions", "U3dSaveOptions"},
        {{"XBinary", "XText"}, "XLoadOptions", nullptr},
        {{"SiemensJT8", "SiemensJT9", "SiemensJT10"}, "JtLoadOptions", "JtSaveOptions"},
        {{"XT"}, "XtLoadOptions", nullptr},
        {{"URDF"}, "UrdfLoadOptions", "UrdfSaveOptions"},
        {{"RvmText", "RvmBinary"}, "RvmLoadOptions", "RvmSaveOptions"},
        {{"Microsoft3MF"}, nullptr, "Microsoft3MFSaveOptions"},
        {{"AMF"}, nullptr, "AmfSaveOptions"},
        {{"HTML5"}, nullptr, "Html5SaveOptions"},
        {{"USD", "USDA", "USDZ"}, nullptr, "UsdSaveOptions"},
        {{"Zantor3DWeb"}, nullptr, "Q3dwSaveOptions"},
    };
    return table;
}

// A new object of the option class, FileFormat set to `format` (null allowed),
// its object properties null (FileSystem, and the class's own).
std::shared_ptr<clr::Object> new_options(const std::string& class_name, std::shared_ptr<clr::Object> format) {
    std::shared_ptr<clr::Object> made = catalogue::new_bag(kFormats + class_name);
    if (!made)
        throw clr::NetException{"System.TypeLoadException",
                                clr::utf16("The type '" + std::string(kFormats) + class_name + "' is not registered.")};
    catalogue::bag_set_object(*made, "FileFormat", std::move(format));
    catalogue::bag_set_object(*made, "FileSystem", nullptr);
    for (const OptionClass& row : kOptionClasses)
        if (class_name == row.name && row.object)
            catalogue::bag_set_object(*made, row.object, nullptr);
    return made;
}

std::shared_ptr<FileFormatModel> required_format(const char* name) {
    std::shared_ptr<FileFormatModel> format = format_named(name);
    if (!format)
        throw_invalid_operation(std::string("No format '") + name + "' is registered.");
    return format;
}

template <size_t I>
ClrHandle construct_plain() {
    return clr::guard<ClrHandle>(nullptr, [] {
        const OptionClass& row = kOptionClasses[I];
        return clr::new_handle(new_options(row.name, required_format(row.format)));
    });
}

template <size_t I>
ClrHandle construct_with_content(int32_t content_type) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        const OptionClass& row = kOptionClasses[I];
        const char* format = content_type == kAscii ? row.ascii : row.binary;
        std::shared_ptr<clr::Object> made = new_options(row.name, required_format(format ? format : row.format));
        if (std::string(row.name) == "PlySaveOptions")
            catalogue::bag_set_integer(*made, "ContentType", content_type);
        return clr::new_handle(made);
    });
}

template <size_t I>
ClrHandle construct_with_format(ClrHandle format) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        return clr::new_handle(new_options(kOptionClasses[I].name, format ? clr::resolve(format) : nullptr));
    });
}

template <size_t I>
void define_constructors() {
    const OptionClass& row = kOptionClasses[I];
    const std::string net_type = kFormats + std::string(row.name);
    for (int k = 0; k < 2 && row.ctors[k] != nullptr; ++k) {
        char number[4];
        std::snprintf(number, sizeof number, "%03d", k);
        const std::string delegate = "ctor_" + std::string(number) + "_" + row.name;
        const std::string kind = row.ctors[k];
        if (kind.empty())
            catalogue::define(net_type, delegate, &construct_plain<I>);
        else if (kind == "content")
            catalogue::define(net_type, delegate, &construct_with_content<I>);
        else
            catalogue::define(net_type, delegate, &construct_with_format<I>);
    }
}

template <size_t... I>
void define_all_constructors(std::index_sequence<I...>) {
    (define_constructors<I>(), ...);
}

// create_load_options / create_save_options of a format.
ClrHandle create_options(ClrHandle h, bool load) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        std::shared_ptr<FileFormatModel> format = model<FileFormatModel>(h, kFileFormatType);
        for (const FormatOptions& row : format_options())
            for (const char* name : row.formats)
                if (format->name == name) {
                    const char* class_name = load ? row.load : row.save;
                    if (class_name) {
                        std::shared_ptr<clr::Object> made = new_options(class_name, format);
                        if (std::string(class_name) == "PlySaveOptions")
                            catalogue::bag_set_integer(*made, "ContentType", format->content_type);
                        return clr::new_handle(made);
                    }
                }
        if (load ? !format->can_import : !format->can_export)
            return ClrHandle{nullptr};
        return clr::new_handle(new_options(load ? "LoadOptions" : "SaveOptions", format));
    });
}

} // namespace

std::shared_ptr<FileFormatModel> options_format(clr::Object& options) {
    std::shared_ptr<clr::Object> held = catalogue::bag_object(options, "FileFormat");
    return held ? std::dynamic_pointer_cast<FileFormatModel>(own(held)) : nullptr;
}

std::vector<std::pair<std::string, std::u16string>> options_entries(clr::Object& options) {
    std::vector<std::pair<std::string, std::u16string>> entries;
    for (auto& entry : catalogue::bag_entries(options))
        if (entry.first != "FileFormat" && entry.second != u"null")
            entries.push_back(std::move(entry));
    return entries;
}

} // namespace scene

void register_io_options() {
    scene::define_all_constructors(std::make_index_sequence<scene::kOptionClassCount>());
    catalogue::define(scene::kFileFormatType, "call_000_CreateLoadOptions",
                      +[](vantrel::ClrHandle h) { return scene::create_options(h, true); });
    catalogue::define(scene::kFileFormatType, "call_000_CreateSaveOptions",
                      +[](vantrel::ClrHandle h) { return scene::create_options(h, false); });
}

} // namespace bridge
