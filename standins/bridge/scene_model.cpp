// The scene graph of Zantor.Vantrel:
//
//   Scene            one root node made with the scene and never replaced
//                    (open and clear change what it holds), an asset info
//                    made with the scene, and sub-scenes. Scene(entity) puts
//                    the entity on a new child of the root; Scene(parent,
//                    name) is a named sub-scene of the parent, whose `scene`
//                    is that parent (a scene's own `scene` is null
//                    otherwise). clear() empties the root (children and
//                    entities) and drops the sub-scenes. VERSION is the text
//                    "1.0.0.0".
//   Node             ordered children and a parent. Creating, adding or
//                    re-parenting a node moves it (with its subtree) to the
//                    end of its new parent's children. A scene's root, or a
//                    node moved under itself or one of its descendants, is
//                    refused with InvalidOperationException. get_child by
//                    index gives null before the first and past the last
//                    child; by name the first direct child of that name.
//                    merge moves the other node's children (in order) and
//                    entities to this node and leaves it empty. `scene` is
//                    the scene of the tree's root. New nodes are visible, not
//                    excluded, without asset info; their name is null unless
//                    given.
//   Entity           attached to nodes (`parent_node` is the first of them;
//                    setting it detaches the entity from all and attaches it
//                    to the new one); its `scene` is that node's.
//   Transform        one per node, made with it: translation, scaling,
//                    their offsets and pivots, pre-/post-rotation, rotation
//                    (a quaternion; `euler_angles` reads and writes it) and
//                    the geometric translation, scaling and rotation. Euler
//                    angles and pre/post/geometric rotations are in degrees,
//                    (x, y, z) rotating about X, then Y, then Z. Its set
//                    methods change it and hand out a new handle of the same
//                    transform. The local matrix is
//                      T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1
//                    (math_core.h's matrices: column vectors, the rightmost
//                    factor applied first); writing `transform_matrix` splits
//                    an affine matrix into translation, rotation and scaling
//                    and zeroes the offsets, pivots and pre/post-rotations.
//   GlobalTransform  one per node, live: the node's global matrix, its
//                    parent's global matrix times its local one up the chain,
//                    and its translation, scale, rotation and Euler angles
//                    (degrees). evaluate_global_transform(True) multiplies the
//                    node's geometric matrix Tg * Rg * Sg on the right. One
//                    made by type name (the runtime's create_object) has no
//                    node: it answers as one whose node no longer exists.
//   Group, CustomObject, Pose, ImageRenderOptions
//                    objects of the object model with their constructors'
//                    names and their own fields (a pose keeps its bone poses
//                    in Pose.bone_poses, the options their background colour
//                    and shadow flag); the list properties are scene_lists.cpp's.
//   BonePose         a node, a matrix (the identity by default) and whether
//                    it is local.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace scene {

using math::Matrix4;
using math::Quaternion;
using math::Vector3;
using vantrel::StringRef;

namespace {

constexpr double kDegree = math::kPi / 180;

Quaternion euler_degrees(const Vector3& angles) {
    return math::from_euler(angles.c[0] * kDegree, angles.c[1] * kDegree, angles.c[2] * kDegree);
}

Vector3 degrees_of(const Quaternion& rotation) {
    Vector3 radians = math::euler_angles(rotation);
    return math::vec3(radians.c[0] / kDegree, radians.c[1] / kDegree, radians.c[2] / kDegree);
}

Matrix4 translate_by(const Vector3& v) { return math::translation_matrix(v.c[0], v.c[1], v.c[2]); }
Matrix4 scale_by(const Vector3& v) { return math::scaling_matrix(v.c[0], v.c[1], v.c[2]); }
Matrix4 translate_back(const Vector3& v) { return math::translation_matrix(-v.c[0], -v.c[1], -v.c[2]); }

Matrix4 product(std::initializer_list<Matrix4> factors) {
    Matrix4 out = math::identity_matrix();
    for (const Matrix4& factor : factors)
        out = math::multiply(out, factor);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Transform, GlobalTransform
// ---------------------------------------------------------------------------

class GlobalTransformModel final : public clr::Object, public Anchored {
public:
    using Object::Object;
    std::shared_ptr<clr::Object> anchor() override { return node.lock(); }
    std::shared_ptr<NodeModel> node_object() const {
        std::shared_ptr<NodeModel> owner = node.lock();
        if (!owner)
            throw clr::NetException{"System.ObjectDisposedException", u"The node of the transform no longer exists."};
        return owner;
    }
    std::weak_ptr<NodeModel> node;
};

Matrix4 TransformModel::matrix() const {
    const Matrix4 r = math::rotation_matrix(rotation);
    const Matrix4 pre = math::rotation_matrix(euler_degrees(pre_rotation));
    const Matrix4 post_inverse = math::transposed(math::rotation_matrix(euler_degrees(post_rotation)));
    return product({translate_by(translation), translate_by(rotation_offset), translate_by(rotation_pivot), pre, r,
                    post_inverse, translate_back(rotation_pivot), translate_by(scaling_offset),
                    translate_by(scaling_pivot), scale_by(scaling), translate_back(scaling_pivot)});
}

Matrix4 TransformModel::geometric() const {
    return product({translate_by(geometric_translation), math::rotation_matrix(euler_degrees(geometric_rotation)),
                    scale_by(geometric_scaling)});
}

void TransformModel::set_matrix(const Matrix4& value) {
    Vector3 t{}, s{};
    Quaternion q{};
    math::decompose(value, t, s, q);
    translation = t;
    scaling = s;
    rotation = q;
    scaling_offset = scaling_pivot = rotation_offset = rotation_pivot = pre_rotation = post_rotation =
        math::vec3(0, 0, 0);
}

void TransformModel::copy_parts_from(const TransformModel& other) {
    translation = other.translation;
    scaling = other.scaling;
    scaling_offset = other.scaling_offset;
    scaling_pivot = other.scaling_pivot;
    rotation_offset = other.rotation_offset;
    rotation_pivot = other.rotation_pivot;
    pre_rotation = other.pre_rotation;
    post_rotation = other.post_rotation;
    rotation = other.rotation;
    geometric_translation = other.geometric_translation;
    geometric_scaling = other.geometric_scaling;
    geometric_rotation = other.geometric_rotation;
}

std::shared_ptr<clr::Object> TransformModel::anchor() { return node.lock(); }

// ---------------------------------------------------------------------------
// Nodes, entities, scenes
// ---------------------------------------------------------------------------

std::shared_ptr<NodeModel> NodeModel::top() {
    auto current = std::dynamic_pointer_cast<NodeModel>(shared_from_this());
    while (std::shared_ptr<NodeModel> up = current->parent.lock())
        current = up;
    return current;
}

// The top of the tree owns every node of it: its scene when it is a scene's
// root, else the top node.
std::shared_ptr<clr::Object> NodeModel::anchor() {
    std::shared_ptr<NodeModel> root = top();
    if (std::shared_ptr<SceneModel> owner = root->owner_scene.lock())
        return owner;
    return root.get() == this ? nullptr : root;
}

std::shared_ptr<SceneModel> NodeModel::scene() { return top()->owner_scene.lock(); }

std::shared_ptr<TransformModel> NodeModel::transform() {
    if (!transform_) {
        transform_ = std::make_shared<TransformModel>(type_of(kTransformType));
        transform_->node = std::dynamic_pointer_cast<NodeModel>(shared_from_this());
    }
    return transform_;
}

std::shared_ptr<GlobalTransformModel> NodeModel::global_transform() {
    if (!global_) {
        global_ = std::make_shared<GlobalTransformModel>(type_of(kGlobalTransformType));
        global_->node = std::dynamic_pointer_cast<NodeModel>(shared_from_this());
    }
    return global_;
}

Matrix4 NodeModel::global_matrix() {
    std::vector<std::shared_ptr<NodeModel>> above; // the ancestors, the parent first
    for (std::shared_ptr<NodeModel> up = parent.lock(); up; up = up->parent.lock())
        above.push_back(up);
    if (above.empty())
        return transform()->matrix();
    Matrix4 result = above.back()->transform()->matrix();
    for (auto down = above.rbegin() + 1; down != above.rend(); ++down)
        result = math::multiply(result, (*down)->transform()->matrix());
    return math::multiply(result, transform()->matrix());
}

namespace {

// Frees a tree of T, linked by the member list `Owned`, from a list: an
// object its parent alone owns would otherwise free its own list from its
// destructor, one native frame per level. The objects only `owned` holds
// give up their lists first, so each dies with an empty one.
template <class T, std::vector<std::shared_ptr<T>> T::*Owned>
void release_tree(std::vector<std::shared_ptr<T>>& owned) {
    std::vector<std::shared_ptr<T>> pending = std::move(owned);
    owned.clear();
    while (!pending.empty()) {
        std::shared_ptr<T> object = std::move(pending.back());
        pending.pop_back();
        if (object.use_count() == 1) {
            for (auto& below : (*object).*Owned)
                pending.push_back(std::move(below));
            ((*object).*Owned).clear();
        }
    }
}

} // namespace

NodeModel::~NodeModel() { release_tree<NodeModel, &NodeModel::children>(children); }

std::shared_ptr<NodeModel> new_node(std::optional<std::u16string> name) {
    auto made = std::make_shared<NodeModel>(type_of(kNodeType));
    made->name = std::move(name);
    return made;
}

void detach(const std::shared_ptr<NodeModel>& child) {
    if (std::shared_ptr<NodeModel> parent = child->parent.lock()) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    child->parent.reset();
}

namespace {

// Whether `node` is `other` or one of its ancestors.
bool is_self_or_ancestor(const std::shared_ptr<NodeModel>& node, std::shared_ptr<NodeModel> other) {
    for (; other; other = other->parent.lock())
        if (other == node)
            return true;
    return false;
}

void refuse_scene_root(const std::shared_ptr<NodeModel>& node) {
    if (!node->owner_scene.expired())
        throw_invalid_operation("The root node of a scene cannot be moved under another node.");
}

} // namespace

void add_child(const std::shared_ptr<NodeModel>& parent, const std::shared_ptr<NodeModel>& child) {
    refuse_scene_root(child);
    // A node without children is no ancestor of anything: only the node
    // itself is refused, without the walk up from the parent (which would
    // make building a deep tree one leaf at a time quadratic).
    if (child->children.empty() ? child == parent : is_self_or_ancestor(child, parent))
        throw_invalid_operation("A node cannot be moved under itself or one of its descendants.");
    detach(child);
    parent->children.push_back(child);
    child->parent = parent;
}

void move_children(const std::shared_ptr<NodeModel>& from, const std::shared_ptr<NodeModel>& to) {
    if (is_self_or_ancestor(from, to))
        throw_invalid_operation("A node cannot be moved under itself or one of its descendants.");
    // `to` is outside the subtree of `from`, so none of the children is `to`
    // or one of its ancestors: they move without a check each, and leave
    // `from` all at once rather than each looked up among those left.
    std::vector<std::shared_ptr<NodeModel>> moved = std::move(from->children);
    from->children.clear();
    to->children.reserve(to->children.size() + moved.size());
    for (auto& child : moved) {
        child->parent = to;
        to->children.push_back(std::move(child));
    }
}

std::shared_ptr<clr::Object> EntityModel::anchor() { return parent_node(); }

std::shared_ptr<NodeModel> EntityModel::parent_node() const {
    for (const auto& parent : parent_nodes)
        if (std::shared_ptr<NodeModel> node = parent.lock())
            return node;
    return nullptr;
}

std::shared_ptr<SceneModel> EntityModel::scene() {
    std::shared_ptr<NodeModel> node = parent_node();
    return node ? node->scene() : nullptr;
}

void attach_entity(const std::shared_ptr<NodeModel>& node, const std::shared_ptr<EntityModel>& entity) {
    node->entities.push_back(entity);
    entity->parent_nodes.push_back(node);
}

void detach_entity(const std::shared_ptr<NodeModel>& node, const std::shared_ptr<EntityModel>& entity) {
    auto& entities = node->entities;
    entities.erase(std::remove(entities.begin(), entities.end(), entity), entities.end());
    auto& parents = entity->parent_nodes;
    parents.erase(std::remove_if(parents.begin(), parents.end(),
                                 [&](const std::weak_ptr<NodeModel>& parent) {
                                     std::shared_ptr<NodeModel> locked = parent.lock();
                                     return !locked || locked == node;
                                 }),
                  parents.end());
}

std::shared_ptr<clr::Object> SceneModel::anchor() { return parent_scene.lock(); }

SceneModel::~SceneModel() {
    release_tree<SceneModel, &SceneModel::sub_scenes>(sub_scenes);
}

void SceneModel::clear() {
    // What the scene gives up is held until it is empty: releasing the last
    // reference to a node or sub-scene may run Python code (a property's
    // list), which must find the scene whole. The children leave all at
    // once (not each looked up among those left).
    const std::vector<std::shared_ptr<NodeModel>> removed = std::move(root->children);
    root->children.clear();
    for (const auto& child : removed)
        child->parent.reset();
    const std::vector<std::shared_ptr<EntityModel>> detached = root->entities;
    for (const auto& entity : detached)
        detach_entity(root, entity);
    const std::vector<std::shared_ptr<SceneModel>> dropped = std::move(sub_scenes);
    sub_scenes.clear();
    for (const auto& sub : dropped)
        sub->parent_scene.reset();
}

std::shared_ptr<SceneModel> new_scene() {
    auto made = std::make_shared<SceneModel>(type_of(kSceneType));
    made->root = new_node(std::nullopt);
    made->root->owner_scene = made;
    made->asset_info = new_asset_info();
    return made;
}

namespace {

std::shared_ptr<NodeModel> node_of(ClrHandle handle) { return model<NodeModel>(handle, kNodeType); }
std::shared_ptr<SceneModel> scene_of(ClrHandle handle) { return model<SceneModel>(handle, kSceneType); }
std::shared_ptr<EntityModel> entity_of(ClrHandle handle) { return model<EntityModel>(handle, kEntityType); }
std::shared_ptr<TransformModel> transform_of(ClrHandle handle) {
    return model<TransformModel>(handle, kTransformType);
}

std::shared_ptr<EntityModel> entity_or_null(ClrHandle handle) {
    return model_or_null<EntityModel>(handle, kEntityType);
}

std::shared_ptr<AssetInfoModel> asset_info_or_null(ClrHandle handle) {
    return model_or_null<AssetInfoModel>(handle, kAssetInfoType);
}

// A new child of `parent` with the name and the entity (either may be null).
ClrHandle create_child(ClrHandle parent, std::optional<std::u16string> name, ClrHandle entity) {
    std::shared_ptr<NodeModel> self = node_of(parent);
    std::shared_ptr<EntityModel> attached = entity_or_null(entity);
    std::shared_ptr<NodeModel> child = new_node(std::move(name));
    add_child(self, child);
    if (attached)
        attach_entity(child, attached);
    return handle_for(child);
}

void set_parent(const std::shared_ptr<NodeModel>& node, const std::shared_ptr<NodeModel>& parent) {
    if (parent)
        add_child(parent, node);
    else
        detach(node);
}

void merge(const std::shared_ptr<NodeModel>& self, const std::shared_ptr<NodeModel>& other) {
    if (is_self_or_ancestor(other, self))
        throw_invalid_operation("A node cannot be merged into itself or one of its descendants.");
    move_children(other, self);
    for (const auto& entity : std::vector<std::shared_ptr<EntityModel>>(other->entities)) {
        detach_entity(other, entity);
        attach_entity(self, entity);
    }
}

void register_scene() {
    const std::string type = kSceneType;
    clr::set_factory(type, [](const clr::TypeInfo*) { return new_scene(); });
    catalogue::define(type, "ctor_000_Scene", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return clr::new_handle(new_scene()); });
    });
    catalogue::define(type, "ctor_001_Scene", +[](ClrHandle entity) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<EntityModel> attached = entity_or_null(entity);
            std::shared_ptr<SceneModel> made = new_scene();
            if (attached) {
                std::shared_ptr<NodeModel> child = new_node(std::nullopt);
                add_child(made->root, child);
                attach_entity(child, attached);
            }
            return clr::new_handle(made);
        });
    });
    catalogue::define(type, "ctor_002_Scene", +[](ClrHandle parent_scene, const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<SceneModel> parent = model_or_null<SceneModel>(parent_scene, kSceneType);
            std::shared_ptr<SceneModel> made = new_scene();
            made->name = text_argument(name);
            if (parent) {
                parent->sub_scenes.push_back(made);
                made->parent_scene = parent;
            }
            return handle_for(made);
        });
    });
    catalogue::define(type, "call_000_Clear", +[](ClrHandle h) { clr::guard_void([&] { scene_of(h)->clear(); }); });
    catalogue::define(type, "get_AssetInfo", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(scene_of(h)->asset_info); });
    });
    catalogue::define(type, "set_AssetInfo", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            std::shared_ptr<SceneModel> self = scene_of(h);
            self->asset_info = asset_info_or_null(value);
        });
    });
    catalogue::define(type, "get_RootNode", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(scene_of(h)->root); });
    });
    // The stand-in's version, built anew on every read.
    catalogue::define(type, "getsa_Version", +[]() {
        return clr::guard<PyObject*>(nullptr, [] { return clr::build_str(u"1.0.0.0"); });
    });
}

void register_node() {
    const std::string type = kNodeType;
    clr::set_factory(type, [](const clr::TypeInfo*) { return new_node(std::nullopt); });
    catalogue::define(type, "ctor_000_Node", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return clr::new_handle(new_node(std::nullopt)); });
    });
    catalogue::define(type, "ctor_001_Node", +[](const StringRef* name, ClrHandle entity) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<EntityModel> attached = entity_or_null(entity);
            std::shared_ptr<NodeModel> made = new_node(text_argument(name));
            if (attached)
                attach_entity(made, attached);
            return clr::new_handle(made);
        });
    });
    catalogue::define(type, "ctor_002_Node", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(new_node(text_argument(name))); });
    });
    catalogue::define(type, "call_000_CreateChildNode", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create_child(h, std::nullopt, nullptr); });
    });
    catalogue::define(type, "call_001_CreateChildNode", +[](ClrHandle h, const StringRef* node_name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create_child(h, text_argument(node_name), nullptr); });
    });
    catalogue::define(type, "call_002_CreateChildNode", +[](ClrHandle h, ClrHandle entity) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create_child(h, std::nullopt, entity); });
    });
    catalogue::define(type, "call_003_CreateChildNode", +[](ClrHandle h, const StringRef* node_name, ClrHandle entity) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create_child(h, text_argument(node_name), entity); });
    });
    catalogue::define(type, "call_000_GetChild", +[](ClrHandle h, int32_t index) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            std::shared_ptr<NodeModel> self = node_of(h);
            if (index < 0 || static_cast<size_t>(index) >= self->children.size())
                return nullptr;
            return handle_for(self->children[static_cast<size_t>(index)]);
        });
    });
    catalogue::define(type, "call_001_GetChild", +[](ClrHandle h, const StringRef* node_name) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            std::shared_ptr<NodeModel> self = node_of(h);
            const std::u16string wanted = required_text(node_name, "nodeName");
            for (const auto& child : self->children)
                if (child->name && *child->name == wanted)
                    return handle_for(child);
            return nullptr;
        });
    });
    catalogue::define(type, "call_000_Merge", +[](ClrHandle h, ClrHandle node) {
        clr::guard_void([&] {
            std::shared_ptr<NodeModel> self = node_of(h);
            if (!node)
                throw_argument_null("node");
            merge(self, node_of(node));
        });
    });
    catalogue::define(type, "call_000_EvaluateGlobalTransform", +[](ClrHandle h, uint8_t with_geometric_transform) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<NodeModel> self = node_of(h);
            Matrix4 result = self->global_matrix();
            if (with_geometric_transform)
                result = math::multiply(result, self->transform()->geometric());
            return math::box_value(result);
        });
    });
    catalogue::define(type, "call_000_AddEntity", +[](ClrHandle h, ClrHandle entity) {
        clr::guard_void([&] {
            std::shared_ptr<NodeModel> self = node_of(h);
            if (!entity)
                throw_argument_null("entity");
            attach_entity(self, entity_of(entity));
        });
    });
    catalogue::define(type, "call_000_AddChildNode", +[](ClrHandle h, ClrHandle node) {
        clr::guard_void([&] {
            std::shared_ptr<NodeModel> self = node_of(h);
            if (!node)
                throw_argument_null("node");
            add_child(self, node_of(node));
        });
    });
    catalogue::define(type, "get_AssetInfo", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(node_of(h)->asset_info); });
    });
    catalogue::define(type, "set_AssetInfo", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            std::shared_ptr<NodeModel> self = node_of(h);
            self->asset_info = asset_info_or_null(value);
        });
    });
    catalogue::define(type, "get_Visible", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(node_of(h)->visible ? 1 : 0); });
    });
    catalogue::define(type, "set_Visible", +[](ClrHandle h, uint8_t value) {
        clr::guard_void([&] { node_of(h)->visible = value != 0; });
    });
    catalogue::define(type, "get_Entity", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            std::shared_ptr<NodeModel> self = node_of(h);
            return self->entities.empty() ? nullptr : handle_for(self->entities.front());
        });
    });
    catalogue::define(type, "set_Entity", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            std::shared_ptr<NodeModel> self = node_of(h);
            std::shared_ptr<EntityModel> entity = entity_or_null(value);
            for (const auto& held : std::vector<std::shared_ptr<EntityModel>>(self->entities))
                detach_entity(self, held);
            if (entity)
                attach_entity(self, entity);
        });
    });
    catalogue::define(type, "get_Excluded", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(node_of(h)->excluded ? 1 : 0); });
    });
    catalogue::define(type, "set_Excluded", +[](ClrHandle h, uint8_t value) {
        clr::guard_void([&] { node_of(h)->excluded = value != 0; });
    });
    catalogue::define(type, "get_ParentNode", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(node_of(h)->parent.lock()); });
    });
    catalogue::define(type, "set_ParentNode", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            std::shared_ptr<NodeModel> self = node_of(h);
            set_parent(self, model_or_null<NodeModel>(value, kNodeType));
        });
    });
    catalogue::define(type, "get_Transform", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(node_of(h)->transform()); });
    });
    catalogue::define(type, "get_GlobalTransform", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(node_of(h)->global_transform()); });
    });
}

void register_entity() {
    const std::string type = kEntityType;
    clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<EntityModel>(made); });
    catalogue::define(type, "get_Excluded", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(entity_of(h)->excluded ? 1 : 0); });
    });
    catalogue::define(type, "set_Excluded", +[](ClrHandle h, uint8_t value) {
        clr::guard_void([&] { entity_of(h)->excluded = value != 0; });
    });
    catalogue::define(type, "get_ParentNode", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(entity_of(h)->parent_node()); });
    });
    // The parent nodes: one List<Node> of the entity, holding the live parents
    // as they are when it is read.
    catalogue::define(type, "get_ParentNodes", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<EntityModel> self = entity_of(h);
            std::shared_ptr<generic::ListStore> list = generic::owned_list(self, "ParentNodes", "BA8236A1");
            // The nodes the list held before are released once it is
            // refilled: a node's release may run Python code that reads it.
            std::vector<std::shared_ptr<clr::Object>> before;
            before.swap(list->items);
            for (const auto& parent : self->parent_nodes)
                if (std::shared_ptr<NodeModel> held = parent.lock())
                    list->items.push_back(held);
            return generic::list_handle(list);
        });
    });
    catalogue::define(type, "set_ParentNode", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            std::shared_ptr<EntityModel> self = entity_of(h);
            std::shared_ptr<NodeModel> node = model_or_null<NodeModel>(value, kNodeType);
            for (const auto& parent : std::vector<std::weak_ptr<NodeModel>>(self->parent_nodes))
                if (std::shared_ptr<NodeModel> held = parent.lock())
                    detach_entity(held, self);
            self->parent_nodes.clear();
            if (node)
                attach_entity(node, self);
        });
    });
}

// --- Transform -------------------------------------------------------------------

template <Vector3 TransformModel::*Part>
void def_vector(const char* name) {
    const std::string type = kTransformType;
    catalogue::define(type, std::string("get_") + name, +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return math::box_value(transform_of(h).get()->*Part); });
    });
    catalogue::define(type, std::string("set_") + name, +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] {
            std::shared_ptr<TransformModel> self = transform_of(h);
            Vector3 read{};
            math::read_argument(value, read);
            self.get()->*Part = read;
        });
    });
}

// A set method: changes the transform and hands out a new handle of it.
template <class F>
ClrHandle step(ClrHandle h, F&& change) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        std::shared_ptr<TransformModel> self = transform_of(h);
        change(*self);
        return handle_for(self);
    });
}

template <Vector3 TransformModel::*Part>
void def_set_method(const char* delegate) {
    catalogue::define(kTransformType, delegate, +[](ClrHandle h, double x, double y, double z) {
        return step(h, [&](TransformModel& self) { self.*Part = math::vec3(x, y, z); });
    });
}

void register_transform() {
    const std::string type = kTransformType;
    clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<TransformModel>(made); });
    def_set_method<&TransformModel::geometric_translation>("call_000_SetGeometricTranslation");
    def_set_method<&TransformModel::geometric_scaling>("call_000_SetGeometricScaling");
    def_set_method<&TransformModel::geometric_rotation>("call_000_SetGeometricRotation");
    def_set_method<&TransformModel::translation>("call_000_SetTranslation");
    def_set_method<&TransformModel::scaling>("call_000_SetScale");
    catalogue::define(type, "call_000_SetEulerAngles", +[](ClrHandle h, double rx, double ry, double rz) {
        return step(h, [&](TransformModel& self) { self.rotation = euler_degrees(math::vec3(rx, ry, rz)); });
    });
    catalogue::define(type, "call_000_SetRotation", +[](ClrHandle h, double rw, double rx, double ry, double rz) {
        return step(h, [&](TransformModel& self) { self.rotation = math::quat(rw, rx, ry, rz); });
    });
    def_set_method<&TransformModel::pre_rotation>("call_000_SetPreRotation");
    def_set_method<&TransformModel::post_rotation>("call_000_SetPostRotation");
    def_vector<&TransformModel::geometric_translation>("GeometricTranslation");
    def_vector<&TransformModel::geometric_scaling>("GeometricScaling");
    def_vector<&TransformModel::geometric_rotation>("GeometricRotation");
    def_vector<&TransformModel::translation>("Translation");
    def_vector<&TransformModel::scaling>("Scaling");
    def_vector<&TransformModel::scaling_offset>("ScalingOffset");
    def_vector<&TransformModel::scaling_pivot>("ScalingPivot");
    def_vector<&TransformModel::pre_rotation>("PreRotation");
    def_vector<&TransformModel::rotation_offset>("RotationOffset");
    def_vector<&TransformModel::rotation_pivot>("RotationPivot");
    def_vector<&TransformModel::post_rotation>("PostRotation");
    catalogue::define(type, "get_EulerAngles", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return math::box_value(degrees_of(transform_of(h)->rotation)); });
    });
    catalogue::define(type, "set_EulerAngles", +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] {
            std::shared_ptr<TransformModel> self = transform_of(h);
            Vector3 angles{};
            math::read_argument(value, angles);
            self->rotation = euler_degrees(angles);
        });
    });
    catalogue::define(type, "get_Rotation", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return math::box_value(transform_of(h)->rotation); });
    });
    catalogue::define(type, "set_Rotation", +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] {
            std::shared_ptr<TransformModel> self = transform_of(h);
            Quaternion rotation{};
            math::read_argument(value, rotation);
            self->rotation = rotation;
        });
    });
    catalogue::define(type, "get_TransformMatrix", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return math::box_value(transform_of(h)->matrix()); });
    });
    catalogue::define(type, "set_TransformMatrix", +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] {
            std::shared_ptr<TransformModel> self = transform_of(h);
            Matrix4 matrix{};
            math::read_argument(value, matrix);
            self->set_matrix(matrix);
        });
    });
}

std::shared_ptr<GlobalTransformModel> global_of(ClrHandle handle) {
    return model<GlobalTransformModel>(handle, kGlobalTransformType);
}

// The parts of a node's global matrix.
struct GlobalParts {
    Vector3 translation{};
    Vector3 scale{};
    Quaternion rotation{};
};

GlobalParts parts_of(ClrHandle handle) {
    GlobalParts parts;
    const Matrix4 matrix = global_of(handle)->node_object()->global_matrix();
    math::decompose(matrix, parts.translation, parts.scale, parts.rotation);
    return parts;
}

void register_global_transform() {
    const std::string type = kGlobalTransformType;
    clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<GlobalTransformModel>(made); });
    catalogue::define(type, "get_Translation", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return math::box_value(parts_of(h).translation); });
    });
    catalogue::define(type, "get_Scale", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return math::box_value(parts_of(h).scale); });
    });
    catalogue::define(type, "get_EulerAngles", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return math::box_value(degrees_of(parts_of(h).rotation)); });
    });
    catalogue::define(type, "get_Rotation", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return math::box_value(parts_of(h).rotation); });
    });
    catalogue::define(type, "get_TransformMatrix", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return math::box_value(global_of(h)->node_object()->global_matrix());
        });
    });
}

// --- Group, CustomObject, Pose, ImageRenderOptions ------------------------------------

constexpr const char* kGroupType = "Zantor.Vantrel.Group";
constexpr const char* kCustomObjectType = "Zantor.Vantrel.CustomObject";
constexpr const char* kPoseType = "Zantor.Vantrel.Pose";
constexpr const char* kOptionsType = "Zantor.Vantrel.ImageRenderOptions";

class GroupModel final : public Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    std::weak_ptr<GroupModel> parent;
};

constexpr const char* kBonePoseType = "Zantor.Vantrel.BonePose";

// A bone pose: a node (kept alive by the pose), its matrix and whether the
// matrix is local.
class BonePoseModel final : public clr::Object {
public:
    using Object::Object;
    std::shared_ptr<NodeModel> node;
    Matrix4 matrix = math::identity_matrix();
    bool local = false;
};

// A pose keeps its bone poses in the list behind Pose.bone_poses.
class PoseModel final : public Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    int32_t pose_type = 0; // PoseType.BIND_POSE
};

class RenderOptionsModel final : public Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    Vector3 background_color{{0, 0, 0}};
    bool enable_shadows = false;
};

template <class M>
ClrHandle named(const char* net_type, std::optional<std::u16string> name) {
    auto made = std::make_shared<M>(type_of(net_type));
    made->name = std::move(name);
    return clr::new_handle(made);
}

void add_bone_pose(ClrHandle h, ClrHandle node, const HandleRef* matrix, bool local) {
    std::shared_ptr<PoseModel> self = model<PoseModel>(h, kPoseType);
    if (!node)
        throw_argument_null("node");
    auto entry = std::make_shared<BonePoseModel>(type_of(kBonePoseType));
    entry->node = node_of(node);
    math::read_argument(matrix, entry->matrix);
    entry->local = local;
    generic::owned_list(self, "BonePoses", "7D5E58AA")->items.push_back(std::move(entry));
}

std::shared_ptr<BonePoseModel> bone_pose_of(ClrHandle h) { return model<BonePoseModel>(h, kBonePoseType); }

void register_bone_pose() {
    clr::set_factory(kBonePoseType, [](const clr::TypeInfo* made) { return std::make_shared<BonePoseModel>(made); });
    catalogue::define(kBonePoseType, "ctor_000_BonePose", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] {
            return clr::new_handle(std::make_shared<BonePoseModel>(type_of(kBonePoseType)));
        });
    });
    catalogue::define(kBonePoseType, "get_Node", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(bone_pose_of(h)->node); });
    });
    catalogue::define(kBonePoseType, "set_Node", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] { bone_pose_of(h)->node = model_or_null<NodeModel>(value, kNodeType); });
    });
    catalogue::define(kBonePoseType, "get_Matrix", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return math::box_value(bone_pose_of(h)->matrix); });
    });
    catalogue::define(kBonePoseType, "set_Matrix", +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] { math::read_argument(value, bone_pose_of(h)->matrix); });
    });
    catalogue::define(kBonePoseType, "get_IsLocal", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] { return static_cast<uint8_t>(bone_pose_of(h)->local ? 1 : 0); });
    });
    catalogue::define(kBonePoseType, "set_IsLocal", +[](ClrHandle h, uint8_t value) {
        clr::guard_void([&] { bone_pose_of(h)->local = value != 0; });
    });
}

void register_small_classes() {
    clr::set_factory(kGroupType, [](const clr::TypeInfo* made) { return std::make_shared<GroupModel>(made); });
    catalogue::define(kGroupType, "ctor_000_Group", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return named<GroupModel>(kGroupType, text_argument(name)); });
    });
    catalogue::define(kGroupType, "get_Parent", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(model<GroupModel>(h, kGroupType)->parent.lock()); });
    });

    clr::set_factory(kCustomObjectType, [](const clr::TypeInfo* made) { return std::make_shared<Q3DObjectModel>(made); });
    catalogue::define(kCustomObjectType, "ctor_000_CustomObject", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return named<Q3DObjectModel>(kCustomObjectType, std::nullopt); });
    });
    catalogue::define(kCustomObjectType, "ctor_001_CustomObject", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return named<Q3DObjectModel>(kCustomObjectType, text_argument(name));
        });
    });

    register_bone_pose();
    clr::set_factory(kPoseType, [](const clr::TypeInfo* made) { return std::make_shared<PoseModel>(made); });
    catalogue::define(kPoseType, "ctor_000_Pose", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return named<PoseModel>(kPoseType, text_argument(name)); });
    });
    catalogue::define(kPoseType, "ctor_001_Pose", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return named<PoseModel>(kPoseType, std::nullopt); });
    });
    catalogue::define(kPoseType, "call_000_AddBonePose",
                      +[](ClrHandle h, ClrHandle node, const HandleRef* matrix, uint8_t local_matrix) {
        clr::guard_void([&] { add_bone_pose(h, node, matrix, local_matrix != 0); });
    });
    catalogue::define(kPoseType, "call_001_AddBonePose", +[](ClrHandle h, ClrHandle node, const HandleRef* matrix) {
        clr::guard_void([&] { add_bone_pose(h, node, matrix, false); });
    });
    catalogue::define(kPoseType, "get_PoseType", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return model<PoseModel>(h, kPoseType)->pose_type; });
    });
    catalogue::define(kPoseType, "set_PoseType", +[](ClrHandle h, int32_t value) {
        clr::guard_void([&] { model<PoseModel>(h, kPoseType)->pose_type = value; });
    });

    clr::set_factory(kOptionsType, [](const clr::TypeInfo* made) { return std::make_shared<RenderOptionsModel>(made); });
    catalogue::define(kOptionsType, "ctor_000_ImageRenderOptions", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return named<RenderOptionsModel>(kOptionsType, std::nullopt); });
    });
    catalogue::define(kOptionsType, "get_BackgroundColor", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return math::box_value(model<RenderOptionsModel>(h, kOptionsType)->background_color);
        });
    });
    catalogue::define(kOptionsType, "set_BackgroundColor", +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] {
            std::shared_ptr<RenderOptionsModel> self = model<RenderOptionsModel>(h, kOptionsType);
            math::read_argument(value, self->background_color);
        });
    });
    catalogue::define(kOptionsType, "get_EnableShadows", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] {
            return static_cast<uint8_t>(model<RenderOptionsModel>(h, kOptionsType)->enable_shadows ? 1 : 0);
        });
    });
    catalogue::define(kOptionsType, "set_EnableShadows", +[](ClrHandle h, uint8_t value) {
        clr::guard_void([&] { model<RenderOptionsModel>(h, kOptionsType)->enable_shadows = value != 0; });
    });
}

} // namespace

void register_scene_model() {
    register_scene();
    register_node();
    register_entity();
    register_transform();
    register_global_transform();
    register_small_classes();
}

} // namespace scene
} // namespace bridge
