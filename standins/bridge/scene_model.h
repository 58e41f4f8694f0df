// The stand-in's scene model: the .NET objects behind the classes of the root
// module Zantor.Vantrel, shared by the files that give those classes their
// behaviour:
//
//   object_model.cpp  Q3DObject and SceneObject, the dynamic properties
//                     (Property, PropertyCollection) and the values they keep
//   scene_model.cpp   Scene, Node, Entity, Transform, GlobalTransform, Group,
//                     CustomObject, Pose, ImageRenderOptions
//   asset_info.cpp    AssetInfo and AxisSystem
//   file_formats.cpp  the registry of FileFormat and FileFormatType
//   scene_io.cpp      Scene.open / save / from_file, FileFormat.detect, the
//                     stand-in's text form, ImportException, ExportException
//   scene_lists.cpp   the list properties (Node.child_nodes, ...), live lists
//                     of the generic bridge classes (generic_collections.h)
//   io_options.cpp    the load and save options, create_load_options and
//                     create_save_options of the formats
//
// Ownership follows the tree: a scene owns its root node, a node its
// children, entities, transform and asset info, an object its properties.
// Links back up (a node's parent, the scene of a root, a property's owner)
// are weak, so a dropped scene frees its whole graph. In their place, a
// handle handed out for an object keeps what it lives in alive as long as the
// handle lives (a property its object, a transform its node, a node the top of
// its tree or its scene), the way a .NET reference keeps everything it
// reaches: see handle_for. The model never stores the pointer a handle
// resolves to (it may carry such anchors); it stores own() of it.
//
// A null or released instance handle is never dereferenced: every body looks
// its object up through clr::resolve, which throws .NET's
// NullReferenceException.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_bridge.h"
#include "math_core.h"
#include "runtime.h"

namespace bridge {

class StreamAccess; // stream_access.h

namespace scene {

using vantrel::ClrHandle;
using vantrel::HandleRef;

// .NET type names.
constexpr const char* kQ3DObjectType = "Zantor.Vantrel.Q3DObject";
constexpr const char* kSceneObjectType = "Zantor.Vantrel.SceneObject";
constexpr const char* kSceneType = "Zantor.Vantrel.Scene";
constexpr const char* kNodeType = "Zantor.Vantrel.Node";
constexpr const char* kEntityType = "Zantor.Vantrel.Entity";
constexpr const char* kTransformType = "Zantor.Vantrel.Transform";
constexpr const char* kGlobalTransformType = "Zantor.Vantrel.GlobalTransform";
constexpr const char* kPropertyType = "Zantor.Vantrel.Property";
constexpr const char* kPropertyCollectionType = "Zantor.Vantrel.PropertyCollection";
constexpr const char* kAssetInfoType = "Zantor.Vantrel.AssetInfo";
constexpr const char* kAxisSystemType = "Zantor.Vantrel.AxisSystem";
constexpr const char* kFileFormatType = "Zantor.Vantrel.FileFormat";
constexpr const char* kFileFormatTypeType = "Zantor.Vantrel.FileFormatType";
constexpr const char* kImportExceptionType = "Zantor.Vantrel.ImportException";
constexpr const char* kExportExceptionType = "Zantor.Vantrel.ExportException";

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

[[noreturn]] void throw_argument_null(const char* parameter);
[[noreturn]] void throw_invalid_operation(const std::string& message);

// The text of a string argument; nullopt for a null string (None).
std::optional<std::u16string> text_argument(const vantrel::StringRef* text);
// The text of a string argument that must not be null.
std::u16string required_text(const vantrel::StringRef* text, const char* parameter);
// A new Python str, or null (None) for an absent text.
PyObject* text_result(const std::optional<std::u16string>& text);

// The object's own shared pointer: not the one a handle resolved to, which
// may also hold the handle's anchor.
template <class T>
std::shared_ptr<T> own(const std::shared_ptr<T>& object) {
    if (!object)
        return nullptr;
    return std::dynamic_pointer_cast<T>(object->shared_from_this());
}

// The object a handle names, as a T (its own pointer): .NET's
// NullReferenceException for a null or released handle, InvalidCastException
// naming `expected` for an object of another class.
template <class T>
std::shared_ptr<T> model(ClrHandle handle, const char* expected) {
    return own(clr::resolve_as<T>(handle, expected));
}

// The same for an argument that may be null: a null handle gives null.
template <class T>
std::shared_ptr<T> model_or_null(ClrHandle handle, const char* expected) {
    return handle ? model<T>(handle, expected) : nullptr;
}

// An object that lives inside another one it does not own (a node in its
// tree, a transform in its node, a property in its object): a handle of it
// keeps that other alive, and what that other lives in, up the chain.
class Anchored {
public:
    virtual ~Anchored() = default;
    // What the object lives in; null for nothing.
    virtual std::shared_ptr<clr::Object> anchor() = 0;
};

// A fresh handle of the object (null for null), which also keeps the chain
// of its anchors alive while it lives.
ClrHandle handle_for(const std::shared_ptr<clr::Object>& object);

// ---------------------------------------------------------------------------
// Values of dynamic properties (object_model.cpp)
// ---------------------------------------------------------------------------

// A Python object .NET holds: a reference taken through the add-reference
// callback (or one handed over), released through the release callback when
// .NET lets it go. Holding null holds nothing. Also the holder of a reference
// kept only while an element is read: it is released however the reading
// ends.
class HeldPython {
public:
    struct Adopt {};
    explicit HeldPython(PyObject* object); // takes a new reference
    HeldPython(PyObject* object, Adopt) : object_(object) {} // takes over a reference
    ~HeldPython();
    HeldPython(HeldPython&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    HeldPython(const HeldPython&) = delete;
    HeldPython& operator=(const HeldPython&) = delete;
    PyObject* get() const { return object_; }

private:
    PyObject* object_;
};

// What .NET keeps of a value handed over as a System.Object: scalars, texts,
// bytes and dates are copied into .NET values; a .NET object is kept (a value
// struct as a copy); a Python list or tuple is held as the Python object
// itself.
struct Value {
    enum Kind {
        Null, Boolean, Int32, Int64, UInt64, Double, String, Bytes, DateTime, DateTimeOffset, TimeSpan, Decimal,
        Guid, Object, List, Tuple,
    };
    Kind kind = Null;
    int64_t integer = 0; // Boolean (0/1), Int32, Int64, UInt64 (bits), TimeSpan ticks
    double real = 0;
    std::u16string text;
    std::vector<uint8_t> bytes;
    vantrel::NetDateTimeWithOffset when{}; // DateTime (ticks with the kind bits), DateTimeOffset
    vantrel::NetDecimal decimal{};
    std::array<uint8_t, 16> guid{};
    std::shared_ptr<clr::Object> object;
    std::shared_ptr<HeldPython> held; // List, Tuple

    Value() = default;
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    ~Value() = default;
    // Replacing a value lets go of what it held (an object, a Python list)
    // only once it holds the new value whole: letting go may run Python code
    // (an element's __del__), which may read this very value or set it anew.
    Value& operator=(const Value& other) { return *this = Value(other); }
    Value& operator=(Value&& other) noexcept;
};

// The value a VariantRef carries (a null record is a null value).
Value value_of(const vantrel::VariantRef* variant);
// A new Python object for the value; null (None) for a null value, and null
// with a Python error pending when building failed.
PyObject* build_value(const Value& value);
// The .NET type of the value; null for a null value.
const clr::TypeInfo* value_type(const Value& value);

// ---------------------------------------------------------------------------
// The object model (object_model.cpp)
// ---------------------------------------------------------------------------

class Q3DObjectModel;

class PropertyModel final : public clr::Object, public Anchored {
public:
    PropertyModel(std::u16string name, const std::shared_ptr<Q3DObjectModel>& owner);
    std::shared_ptr<clr::Object> anchor() override;

    std::u16string name;
    Value value;
    std::weak_ptr<Q3DObjectModel> owner; // null once removed
    std::vector<std::pair<std::u16string, Value>> extras;
    // Counts the extra values added, so that a walk of them can tell
    // (a replaced value changes no count, as .NET's lists count it).
    uint64_t extras_version = 0;
};

class PropertyCollectionModel final : public clr::Object, public Anchored {
public:
    explicit PropertyCollectionModel(const std::shared_ptr<Q3DObjectModel>& owner);
    std::shared_ptr<clr::Object> anchor() override;
    std::shared_ptr<Q3DObjectModel> owner_object() const; // throws when the owner is gone
    std::weak_ptr<Q3DObjectModel> owner;
};

// Every object of the object model: a name (null by default) and an ordered
// store of dynamic properties.
class Q3DObjectModel : public clr::Object, public Anchored {
public:
    using Object::Object;
    std::shared_ptr<clr::Object> anchor() override { return nullptr; }

    std::optional<std::u16string> name;
    std::vector<std::shared_ptr<PropertyModel>> properties;
    // Counts the changes of `properties` (a property added, removed or taken
    // over; not a value replaced), so that a walk of them can tell.
    uint64_t properties_version = 0;
    // The lists behind the object's list properties (Node.child_nodes,
    // Scene.library, ...), by the property's .NET name, each made on first
    // use and kept as long as the object (scene_lists.cpp).
    std::map<std::string, std::shared_ptr<clr::Object>> lists;

    std::shared_ptr<PropertyModel> find_property(const std::u16string& name) const;
    // Sets the value of the property of that name, adding it at the end when
    // there is none.
    void set_property(const std::u16string& name, Value value);
    // Removes the property (it lives on, without owner); false when it is
    // not one of this object's.
    bool remove_property(const std::shared_ptr<PropertyModel>& property);
    // The collection of the properties: one object as long as it is used.
    std::shared_ptr<PropertyCollectionModel> collection();
    // Takes over another object's name and properties (which become this
    // object's), dropping its own.
    void take_properties_of(Q3DObjectModel& other);

private:
    std::weak_ptr<PropertyCollectionModel> collection_;
};

class SceneModel;

class SceneObjectModel : public Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    // The scene the object belongs to; null for none.
    virtual std::shared_ptr<SceneModel> scene() = 0;
};

// The object model's types, as registered by the catalogue; set by
// register_object_model.
const clr::TypeInfo* type_of(const char* net_type);

// Constructors that take only a name: each makes an object of its .NET type
// (a Q3DObject) and names it. `Names` lists (.NET type, delegate name):
//   scene::define_named_constructors<kNamed>(std::make_index_sequence<std::size(kNamed)>());
using NamedConstructor = std::pair<const char*, const char*>;

template <const NamedConstructor* Names, size_t I>
void define_named_constructor() {
    catalogue::define(Names[I].first, Names[I].second, +[](const vantrel::StringRef* name) {
        return clr::guard<vantrel::ClrHandle>(nullptr, [&] {
            std::shared_ptr<clr::Object> made = clr::create_object(Names[I].first);
            dynamic_cast<Q3DObjectModel&>(*made).name = text_argument(name);
            return clr::new_handle(made);
        });
    });
}

template <const NamedConstructor* Names, size_t... I>
void define_named_constructors(std::index_sequence<I...>) {
    (define_named_constructor<Names, I>(), ...);
}

// ---------------------------------------------------------------------------
// The scene graph (scene_model.cpp, asset_info.cpp)
// ---------------------------------------------------------------------------

class NodeModel;
class EntityModel;
class TransformModel;
class GlobalTransformModel;

class AssetInfoModel final : public Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    // The text fields, in the order of kAssetTexts.
    static constexpr size_t kTextCount = 12;
    std::optional<int64_t> creation_time;     // .NET DateTime values
    std::optional<int64_t> modification_time;
    std::optional<math::Vector4> ambient;
    std::array<std::optional<std::u16string>, kTextCount> texts;
    double unit_scale_factor = 1.0;
    std::optional<int32_t> coordinate_system; // CoordinateSystem
    std::optional<int32_t> up_vector;         // Axis
    std::optional<int32_t> front_vector;      // Axis
};

// The .NET names of the text fields of AssetInfo ("Url", "Title", ...).
extern const std::array<const char*, AssetInfoModel::kTextCount> kAssetTexts;

std::shared_ptr<AssetInfoModel> new_asset_info();

class TransformModel final : public Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    std::shared_ptr<clr::Object> anchor() override;

    // Euler angles and pre/post-rotations in degrees.
    math::Vector3 translation{{0, 0, 0}};
    math::Vector3 scaling{{1, 1, 1}};
    math::Vector3 scaling_offset{{0, 0, 0}};
    math::Vector3 scaling_pivot{{0, 0, 0}};
    math::Vector3 rotation_offset{{0, 0, 0}};
    math::Vector3 rotation_pivot{{0, 0, 0}};
    math::Vector3 pre_rotation{{0, 0, 0}};
    math::Vector3 post_rotation{{0, 0, 0}};
    math::Quaternion rotation{{1, 0, 0, 0}};
    math::Vector3 geometric_translation{{0, 0, 0}};
    math::Vector3 geometric_scaling{{1, 1, 1}};
    math::Vector3 geometric_rotation{{0, 0, 0}};
    std::weak_ptr<NodeModel> node;

    // The local matrix:
    //   T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1
    math::Matrix4 matrix() const;
    // The geometric matrix Tg * Rg * Sg, which applies to the node's own
    // entities and is not inherited by its children.
    math::Matrix4 geometric() const;
    // Sets translation, rotation and scaling from an affine matrix; the
    // offsets, pivots and pre/post-rotations become zero.
    void set_matrix(const math::Matrix4& matrix);
    void copy_parts_from(const TransformModel& other);
};

class NodeModel final : public SceneObjectModel {
public:
    using SceneObjectModel::SceneObjectModel;
    // Frees the subtree the node alone owns without recursing: a tree may be
    // nested far deeper than the native stack allows.
    ~NodeModel() override;
    std::shared_ptr<clr::Object> anchor() override;
    std::shared_ptr<SceneModel> scene() override;

    std::vector<std::shared_ptr<NodeModel>> children;
    std::weak_ptr<NodeModel> parent;
    std::weak_ptr<SceneModel> owner_scene; // a scene's root only
    std::vector<std::shared_ptr<EntityModel>> entities;
    bool visible = true;
    bool excluded = false;
    std::shared_ptr<AssetInfoModel> asset_info;

    std::shared_ptr<TransformModel> transform();
    std::shared_ptr<GlobalTransformModel> global_transform();
    // The node's global matrix: its parent's global matrix times its local
    // one, multiplied from the top of the tree down (as a walk down the tree
    // that carries each parent's global matrix gets it).
    math::Matrix4 global_matrix();
    // The topmost ancestor (the node itself without a parent).
    std::shared_ptr<NodeModel> top();

private:
    std::shared_ptr<TransformModel> transform_;
    std::shared_ptr<GlobalTransformModel> global_;
};

std::shared_ptr<NodeModel> new_node(std::optional<std::u16string> name);
// Moves `child` (with its subtree) under `parent`, at the end. Refuses
// (InvalidOperationException) a scene's root and a move under the node
// itself or one of its descendants.
void add_child(const std::shared_ptr<NodeModel>& parent, const std::shared_ptr<NodeModel>& child);
void detach(const std::shared_ptr<NodeModel>& child);
// Moves every child of `from` (with its subtree) under `to`, in order, at the
// end, in time linear in their number. Refuses (InvalidOperationException)
// a move under `from` itself or one of its descendants.
void move_children(const std::shared_ptr<NodeModel>& from, const std::shared_ptr<NodeModel>& to);

// Visits `top` and every node below it depth first, each node before its
// children and the children in order: visit(node, carried) gets what the
// node's parent handed down (`carried` for `top`) and returns what the node's
// children get. From a list of the nodes still to visit rather than by
// recursion, as a tree may be nested deeper than the native stack allows;
// the list holds the nodes themselves, so a visit that runs Python code
// cannot free one still to come.
template <class Carried, class Visit>
void walk_depth_first(const std::shared_ptr<NodeModel>& top, Carried carried, Visit visit) {
    std::vector<std::pair<std::shared_ptr<NodeModel>, Carried>> pending;
    pending.emplace_back(top, std::move(carried));
    while (!pending.empty()) {
        const std::shared_ptr<NodeModel> node = std::move(pending.back().first);
        const Carried above = std::move(pending.back().second);
        pending.pop_back();
        const Carried below = visit(node, above);
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            if (*child)
                pending.emplace_back(*child, below);
    }
}

// The same walk with nothing handed down: visit(node) for each node.
template <class Visit>
void walk_depth_first(const std::shared_ptr<NodeModel>& top, Visit visit) {
    walk_depth_first(top, false, [&](const std::shared_ptr<NodeModel>& node, bool) {
        visit(node);
        return false;
    });
}

class EntityModel : public SceneObjectModel {
public:
    using SceneObjectModel::SceneObjectModel;
    std::shared_ptr<clr::Object> anchor() override;
    std::shared_ptr<SceneModel> scene() override;
    std::shared_ptr<NodeModel> parent_node() const; // the first live one

    std::vector<std::weak_ptr<NodeModel>> parent_nodes;
    bool excluded = false;
};

void attach_entity(const std::shared_ptr<NodeModel>& node, const std::shared_ptr<EntityModel>& entity);
void detach_entity(const std::shared_ptr<NodeModel>& node, const std::shared_ptr<EntityModel>& entity);

class SceneModel final : public SceneObjectModel {
public:
    using SceneObjectModel::SceneObjectModel;
    // Frees the chain of sub-scenes it alone owns without recursing.
    ~SceneModel() override;
    std::shared_ptr<clr::Object> anchor() override;
    std::shared_ptr<SceneModel> scene() override { return parent_scene.lock(); }

    std::shared_ptr<NodeModel> root; // made with the scene, never replaced
    std::shared_ptr<AssetInfoModel> asset_info;
    std::vector<std::shared_ptr<SceneModel>> sub_scenes;
    std::weak_ptr<SceneModel> parent_scene;
    std::shared_ptr<clr::Object> structural_metadata; // the glTF metadata attached (gltf_metadata.cpp)
    std::shared_ptr<clr::Object> current_animation_clip; // as set (animation.cpp)

    // Empties the scene: the root's children and entities, the sub-scenes.
    void clear();
};

std::shared_ptr<SceneModel> new_scene();

// ---------------------------------------------------------------------------
// File formats (file_formats.cpp)
// ---------------------------------------------------------------------------

class FileFormatTypeModel final : public clr::Object {
public:
    FileFormatTypeModel(const clr::TypeInfo* type, std::string name, std::u16string extension)
        : Object(type), name(std::move(name)), extension(std::move(extension)) {}
    std::u16string ToString() override;
    std::string name;        // the .NET member ("WavefrontOBJ")
    std::u16string extension;
};

class FileFormatModel final : public clr::Object {
public:
    using Object::Object;
    std::u16string ToString() override;
    std::string name;        // the .NET member ("FBX7400ASCII")
    std::u16string extension;
    int32_t content_type = 0; // FileContentType
    bool can_import = false;
    bool can_export = false;
    std::optional<std::u16string> version;
    std::shared_ptr<FileFormatTypeModel> format_type;
    std::shared_ptr<clr::Object> extensions; // the String[] of Extensions, made on first use
};

// Every format of the registry, in the order of their class constants.
const std::vector<std::shared_ptr<FileFormatModel>>& all_formats();
// The format of a .NET member name; null when there is none.
std::shared_ptr<FileFormatModel> format_named(const std::string& name);
// The first format with the extension (case-insensitive, with or without the
// dot); null when none has it.
std::shared_ptr<FileFormatModel> format_of_extension(const std::u16string& extension);
// The format of a file name's extension; null when it has none known.
std::shared_ptr<FileFormatModel> format_of_file_name(const std::u16string& file_name);

// What a Microsoft3MFFormat object keeps for a node: whether it is a build
// item, the transform of its build and its object type.
struct NodeBuildSettings {
    bool buildable = false;
    std::optional<math::Matrix4> transform;
    std::optional<std::u16string> object_type;
};

// The settings the format object keeps for the node; nullopt when it keeps
// none (a format that is no 3MF format keeps none).
std::optional<NodeBuildSettings> node_build_settings(const std::shared_ptr<clr::Object>& format,
                                                     const std::shared_ptr<NodeModel>& node);
// Gives the node the settings on the 3MF format object; nullopt forgets
// those it had.
void set_node_build_settings(const std::shared_ptr<clr::Object>& format, const std::shared_ptr<NodeModel>& node,
                             const std::optional<NodeBuildSettings>& settings);

// ---------------------------------------------------------------------------
// Files and streams (scene_io.cpp), for every reader and writer of content
// ---------------------------------------------------------------------------

// The UTF-8 path of a file name argument; ArgumentNullException "fileName"
// for a null one.
std::string path_of(const vantrel::StringRef* file_name);
// The file's content, at most `limit` bytes of it when limit >= 0; the .NET
// exception of a file that cannot be read (FileNotFoundException, ...).
std::string read_file(const std::string& path, long limit);
// Writes the file anew; the .NET exception of a file that cannot be written.
void write_file(const std::string& path, const std::string& content);
// The stream's content from its position: at most `limit` bytes when limit
// >= 0, the stream moved back afterwards when `rewind` and it can seek.
// NotSupportedException for a stream that cannot read.
std::string read_stream(StreamAccess& stream, long limit, bool rewind);
// Writes the content at the stream's position and flushes it;
// NotSupportedException for a stream that cannot write.
void write_stream(StreamAccess& stream, const std::string& content);

// ---------------------------------------------------------------------------
// Load and save options (io_options.cpp)
// ---------------------------------------------------------------------------

// The format an options object names (its FileFormat); null for none, or for
// an object that is no option object of the catalogue.
std::shared_ptr<FileFormatModel> options_format(clr::Object& options);
// The other properties the options object holds (null ones left out), by
// .NET name, each as "<kind>:<value>" (catalogue::bag_entries).
std::vector<std::pair<std::string, std::u16string>> options_entries(clr::Object& options);

// ---------------------------------------------------------------------------
// Registration, by file; register_root_classes calls them in this order
// ---------------------------------------------------------------------------

void register_object_model();
void register_scene_model();
void register_asset_info();
void register_file_formats();
void register_scene_io();
void register_scene_lists(); // scene_lists.cpp

} // namespace scene
} // namespace bridge
