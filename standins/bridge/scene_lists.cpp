// The list properties of the scene model, each a live .NET List<T> served by
// the generic bridge classes (generic_collections.h); one list object per
// property as long as its owner lives, and a handle of it keeps the owner
// alive:
//
//   Node.child_nodes   the node's children themselves. Adding, inserting or
//                      setting a node moves it (with its subtree) under this
//                      node, out of wherever it was (this list included);
//                      removing one detaches it. A scene's root, the node
//                      itself or one of its ancestors is refused with
//                      InvalidOperationException, a null element with
//                      ArgumentNullException; a node cannot be a child twice.
//   Node.entities      the node's entities: adding attaches (an entity once
//                      per node), removing detaches.
//   Scene.sub_scenes   the scene's sub-scenes: adding one makes this scene
//                      its parent (and takes it from its former parent); the
//                      scene itself or an ancestor is refused.
//   Node.meta_datas, Node.materials, Scene.library, Scene.animation_clips,
//   Group.groups, Group.nodes, Pose.bone_poses
//                      lists the object owns (Pose.add_bone_pose appends to
//                      its bone poses).
//   FileFormat.formats every format of the registry, one list for the process.
//
// Node.select_objects and select_single_object read a path of the objects
// below the node: segments joined by "/", each the name of an object (a
// child node or an attached entity, compared exactly) or "*" for any; a
// segment after "//" is looked for at any depth below, not only among the
// children; a leading "/" starts at the node itself, as a path without one
// does. The matches come in tree order (a node's entities before its child
// nodes, each subtree before the next), each once, as a new List<Object>;
// select_single_object gives the first (null when none matches). Any other
// form of query (predicates in brackets, attributes, ".", "..", an empty
// segment at the end) is NotSupportedException naming the form; an empty
// path is ArgumentException, a null one ArgumentNullException.
#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace scene {
namespace {

using generic::ElementList;
using vantrel::ClrHandle;
using vantrel::HandleRef;

constexpr const char* kGroupType = "Zantor.Vantrel.Group";
constexpr const char* kPoseType = "Zantor.Vantrel.Pose";

constexpr size_t kNowhere = static_cast<size_t>(-1);

// A view over links the scene model keeps itself: a list of Items of an
// Owner, whose Links say how an item joins and leaves the owner:
//   items(owner)        the owner's vector
//   take(owner, item)   refuses an item the owner cannot hold, then takes it
//                       out of wherever it is: its position in this list, or
//                       kNowhere
//   check(owner, item)  the refusals of take alone
//   link / unlink       set or clear the item's link to the owner
template <class Owner, class Item, class Links>
class LinkedList final : public ElementList {
public:
    LinkedList(const std::string& hash, const std::shared_ptr<Owner>& owner)
        : ElementList(generic::element_type(hash)->list_type, generic::element_type(hash), owner) {}

    size_t size() const override { return items().size(); }
    std::shared_ptr<clr::Object> at(size_t index) const override { return items()[index]; }

    void insert(size_t index, std::shared_ptr<clr::Object> object) override {
        std::shared_ptr<Owner> self = owner_object();
        std::shared_ptr<Item> item = item_of(object);
        const size_t was = Links::take(self, item);
        if (was != kNowhere && was < index)
            --index;
        auto& vector = Links::items(self);
        index = std::min(index, vector.size());
        vector.insert(vector.begin() + static_cast<std::ptrdiff_t>(index), item);
        Links::link(self, item);
    }

    void set(size_t index, std::shared_ptr<clr::Object> object) override {
        std::shared_ptr<Owner> self = owner_object();
        std::shared_ptr<Item> item = item_of(object);
        std::shared_ptr<Item> old = Links::items(self)[index];
        if (old == item)
            return;
        const size_t was = Links::take(self, item);
        if (was != kNowhere && was < index)
            --index;
        Links::items(self)[index] = item;
        Links::unlink(self, old);
        Links::link(self, item);
    }

    void erase(size_t index) override {
        std::shared_ptr<Owner> self = owner_object();
        auto& vector = Links::items(self);
        std::shared_ptr<Item> old = vector[index];
        vector.erase(vector.begin() + static_cast<std::ptrdiff_t>(index));
        Links::unlink(self, old);
    }

    // A reordering (sort, reverse) or a repetition (*=): an item is held
    // once, so a repetition of a non-empty list is refused.
    void assign(std::vector<std::shared_ptr<clr::Object>> objects) override {
        std::shared_ptr<Owner> self = owner_object();
        std::vector<std::shared_ptr<Item>> wanted;
        for (const auto& object : objects) {
            std::shared_ptr<Item> item = item_of(object);
            if (std::find(wanted.begin(), wanted.end(), item) != wanted.end())
                throw_invalid_operation("An element cannot be in this collection twice.");
            Links::check(self, item);
            wanted.push_back(item);
        }
        auto& vector = Links::items(self);
        // The items it held are held until the list is whole again (see
        // generic_collections.h): none is released in between.
        const std::vector<std::shared_ptr<Item>> before = vector;
        for (const auto& old : before)
            if (std::find(wanted.begin(), wanted.end(), old) == wanted.end()) {
                vector.erase(std::find(vector.begin(), vector.end(), old));
                Links::unlink(self, old);
            }
        for (const auto& item : wanted)
            if (std::find(vector.begin(), vector.end(), item) == vector.end())
                Links::take(self, item);
        vector = wanted;
        for (const auto& item : wanted)
            Links::link(self, item);
    }

private:
    std::shared_ptr<Owner> owner_object() const {
        auto self = std::dynamic_pointer_cast<Owner>(owner.lock());
        if (!self)
            throw clr::NetException{"System.ObjectDisposedException", u"The owner of the collection no longer exists."};
        return self;
    }
    std::vector<std::shared_ptr<Item>>& items() const { return Links::items(owner_object()); }

    static std::shared_ptr<Item> item_of(const std::shared_ptr<clr::Object>& object) {
        if (!object)
            throw_argument_null("item");
        auto item = std::dynamic_pointer_cast<Item>(object);
        if (!item)
            throw clr::NetException{"System.NotSupportedException",
                                    clr::utf16("An object of type '" + object->type()->name +
                                               "' made outside the scene model cannot join it.")};
        return item;
    }
};

size_t take_from(std::vector<std::shared_ptr<NodeModel>>& vector, const std::shared_ptr<NodeModel>& item) {
    auto found = std::find(vector.begin(), vector.end(), item);
    if (found == vector.end())
        return kNowhere;
    const size_t position = static_cast<size_t>(found - vector.begin());
    vector.erase(found);
    return position;
}

// Node.child_nodes.
struct ChildLinks {
    static std::vector<std::shared_ptr<NodeModel>>& items(const std::shared_ptr<NodeModel>& owner) {
        return owner->children;
    }
    static void check(const std::shared_ptr<NodeModel>& owner, const std::shared_ptr<NodeModel>& item) {
        if (!item->owner_scene.expired())
            throw_invalid_operation("The root node of a scene cannot be moved under another node.");
        for (std::shared_ptr<NodeModel> up = owner; up; up = up->parent.lock())
            if (up == item)
                throw_invalid_operation("A node cannot be moved under itself or one of its descendants.");
    }
    static size_t take(const std::shared_ptr<NodeModel>& owner, const std::shared_ptr<NodeModel>& item) {
        check(owner, item);
        if (item->parent.lock() == owner)
            return take_from(owner->children, item);
        detach(item);
        return kNowhere;
    }
    static void link(const std::shared_ptr<NodeModel>& owner, const std::shared_ptr<NodeModel>& item) {
        item->parent = owner;
    }
    static void unlink(const std::shared_ptr<NodeModel>&, const std::shared_ptr<NodeModel>& item) {
        item->parent.reset();
    }
};

// Node.entities.
struct EntityLinks {
    static std::vector<std::shared_ptr<EntityModel>>& items(const std::shared_ptr<NodeModel>& owner) {
        return owner->entities;
    }
    static void check(const std::shared_ptr<NodeModel>&, const std::shared_ptr<EntityModel>&) {}
    static size_t take(const std::shared_ptr<NodeModel>& owner, const std::shared_ptr<EntityModel>& item) {
        auto& vector = owner->entities;
        auto found = std::find(vector.begin(), vector.end(), item);
        if (found == vector.end())
            return kNowhere;
        const size_t position = static_cast<size_t>(found - vector.begin());
        vector.erase(found);
        unlink(owner, item);
        return position;
    }
    static void link(const std::shared_ptr<NodeModel>& owner, const std::shared_ptr<EntityModel>& item) {
        item->parent_nodes.push_back(owner);
    }
    static void unlink(const std::shared_ptr<NodeModel>& owner, const std::shared_ptr<EntityModel>& item) {
        auto& parents = item->parent_nodes;
        parents.erase(std::remove_if(parents.begin(), parents.end(),
                                     [&](const std::weak_ptr<NodeModel>& parent) {
                                         std::shared_ptr<NodeModel> locked = parent.lock();
                                         return !locked || locked == owner;
                                     }),
                      parents.end());
    }
};

// Scene.sub_scenes.
struct SubSceneLinks {
    static std::vector<std::shared_ptr<SceneModel>>& items(const std::shared_ptr<SceneModel>& owner) {
        return owner->sub_scenes;
    }
    static void check(const std::shared_ptr<SceneModel>& owner, const std::shared_ptr<SceneModel>& item) {
        for (std::shared_ptr<SceneModel> up = owner; up; up = up->parent_scene.lock())
            if (up == item)
                throw_invalid_operation("A scene cannot be a sub-scene of itself or of one of its sub-scenes.");
    }
    static size_t take(const std::shared_ptr<SceneModel>& owner, const std::shared_ptr<SceneModel>& item) {
        check(owner, item);
        std::shared_ptr<SceneModel> former = item->parent_scene.lock();
        if (!former)
            return kNowhere;
        auto& vector = former->sub_scenes;
        auto found = std::find(vector.begin(), vector.end(), item);
        const size_t position = found == vector.end() ? kNowhere : static_cast<size_t>(found - vector.begin());
        if (found != vector.end())
            vector.erase(found);
        item->parent_scene.reset();
        return former == owner ? position : kNowhere;
    }
    static void link(const std::shared_ptr<SceneModel>& owner, const std::shared_ptr<SceneModel>& item) {
        item->parent_scene = owner;
    }
    static void unlink(const std::shared_ptr<SceneModel>&, const std::shared_ptr<SceneModel>& item) {
        item->parent_scene.reset();
    }
};

using ChildNodeList = LinkedList<NodeModel, NodeModel, ChildLinks>;
using EntityList = LinkedList<NodeModel, EntityModel, EntityLinks>;
using SubSceneList = LinkedList<SceneModel, SceneModel, SubSceneLinks>;

// A list property's result: the list kept under the property's name, made
// on first use, as a HandleRef of kind 0.
template <class Make>
HandleRef list_property(const std::shared_ptr<Q3DObjectModel>& owner, const char* property, Make make) {
    return HandleRef{vantrel::kHandleObject, generic::list_handle(generic::kept_list(owner, property, make))};
}

HandleRef owned(ClrHandle h, const char* net_type, const char* property, const char* hash) {
    return HandleRef{vantrel::kHandleObject,
                     generic::list_handle(generic::owned_list(model<Q3DObjectModel>(h, net_type), property, hash))};
}

std::shared_ptr<NodeModel> node_of(ClrHandle h) { return model<NodeModel>(h, kNodeType); }
std::shared_ptr<SceneModel> scene_of(ClrHandle h) { return model<SceneModel>(h, kSceneType); }

HandleRef guarded(const std::function<HandleRef()>& body) {
    return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, body);
}

// One step of a path query: a name ("*" for any), among the children or at
// any depth below.
struct Step {
    std::u16string name;
    bool any_depth = false;
};

[[noreturn]] void refuse_query(const std::u16string& path, const std::string& why) {
    throw clr::NetException{"System.NotSupportedException",
                            u"The query '" + path + clr::utf16("' " + why + ": this build selects by names, '*', '/' and '//' only.")};
}

std::vector<Step> parse_query(const std::u16string& path) {
    if (path.empty())
        throw clr::NetException{"System.ArgumentException", u"The query is empty. (Parameter 'path')"};
    std::vector<Step> steps;
    size_t at = 0;
    bool any_depth = false;
    if (path.compare(0, 2, u"//") == 0) {
        any_depth = true;
        at = 2;
    } else if (path[0] == u'/') {
        at = 1;
    }
    while (true) {
        const size_t end = path.find(u'/', at);
        std::u16string name = path.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
        if (name.empty()) {
            if (end == std::u16string::npos || any_depth)
                refuse_query(path, "ends without a name or has an empty step");
            any_depth = true; // "a//b"
            at = end + 1;
            continue;
        }
        if (name == u"." || name == u"..")
            refuse_query(path, "steps to the current or the parent object");
        if (name.find_first_of(u"[]@()=|:'\"") != std::u16string::npos || (name != u"*" && name.find(u'*') != std::u16string::npos))
            refuse_query(path, "uses predicates, attributes or patterns");
        steps.push_back({name, any_depth});
        any_depth = false;
        if (end == std::u16string::npos)
            break;
        at = end + 1;
    }
    return steps;
}

// The objects directly below an object of the tree: a node's entities, then
// its child nodes; nothing below an entity.
std::vector<std::shared_ptr<Q3DObjectModel>> below(const std::shared_ptr<Q3DObjectModel>& object) {
    std::vector<std::shared_ptr<Q3DObjectModel>> found;
    if (auto node = std::dynamic_pointer_cast<NodeModel>(object)) {
        for (const auto& entity : node->entities)
            if (entity)
                found.push_back(entity);
        for (const auto& child : node->children)
            if (child)
                found.push_back(child);
    }
    return found;
}

// The objects at any depth below an object of the tree, each followed by
// those below it: a node's entities, then each child node and what lies
// below it (walk_depth_first, without recursion).
void below_at_any_depth(const std::shared_ptr<Q3DObjectModel>& object,
                        std::vector<std::shared_ptr<Q3DObjectModel>>& found) {
    const std::shared_ptr<NodeModel> top = std::dynamic_pointer_cast<NodeModel>(object);
    if (!top)
        return;
    walk_depth_first(top, [&](const std::shared_ptr<NodeModel>& node) {
        if (node != top)
            found.push_back(node);
        for (const auto& entity : node->entities)
            if (entity)
                found.push_back(entity);
    });
}

std::vector<std::shared_ptr<Q3DObjectModel>> select(const std::shared_ptr<NodeModel>& node,
                                                    const vantrel::StringRef* path) {
    const std::u16string query = required_text(path, "path");
    std::vector<std::shared_ptr<Q3DObjectModel>> current{node};
    for (const Step& step : parse_query(query)) {
        // Each object once, in the order first found.
        std::vector<std::shared_ptr<Q3DObjectModel>> next;
        std::unordered_set<const Q3DObjectModel*> added;
        for (const auto& object : current) {
            std::vector<std::shared_ptr<Q3DObjectModel>> candidates;
            if (step.any_depth)
                below_at_any_depth(object, candidates);
            else
                candidates = below(object);
            for (const auto& candidate : candidates)
                if ((step.name == u"*" || (candidate->name && *candidate->name == step.name)) &&
                    added.insert(candidate.get()).second)
                    next.push_back(candidate);
        }
        current = std::move(next);
    }
    return current;
}

} // namespace

void register_scene_lists() {
    catalogue::define(kNodeType, "call_000_SelectObjects", +[](ClrHandle h, const vantrel::StringRef* path) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<NodeModel> node = node_of(h);
            std::shared_ptr<generic::ListStore> list = generic::new_list("AB001DF4");
            for (const auto& found : select(node, path))
                list->items.push_back(found);
            return generic::list_handle(list);
        });
    });
    catalogue::define(kNodeType, "call_000_SelectSingleObject", +[](ClrHandle h, const vantrel::StringRef* path) {
        return clr::guard<PyObject*>(nullptr, [&]() -> PyObject* {
            const std::vector<std::shared_ptr<Q3DObjectModel>> found = select(node_of(h), path);
            if (found.empty())
                return nullptr;
            Value value;
            value.kind = Value::Object;
            value.object = found.front();
            PyObject* built = build_value(value);
            if (!built)
                clr::throw_python_error("System.InvalidOperationException");
            return built;
        });
    });
    catalogue::define(kNodeType, "get_ChildNodes", +[](ClrHandle h) {
        return guarded([&] {
            std::shared_ptr<NodeModel> node = node_of(h);
            return list_property(node, "ChildNodes", [&] { return std::make_shared<ChildNodeList>("BA8236A1", node); });
        });
    });
    catalogue::define(kNodeType, "get_Entities", +[](ClrHandle h) {
        return guarded([&] {
            std::shared_ptr<NodeModel> node = node_of(h);
            return list_property(node, "Entities", [&] { return std::make_shared<EntityList>("9919FD9C", node); });
        });
    });
    catalogue::define(kNodeType, "get_MetaDatas", +[](ClrHandle h) {
        return guarded([&] { return owned(h, kNodeType, "MetaDatas", "14819591"); });
    });
    catalogue::define(kNodeType, "get_Materials", +[](ClrHandle h) {
        return guarded([&] { return owned(h, kNodeType, "Materials", "C1EA6C92"); });
    });
    catalogue::define(kSceneType, "get_SubScenes", +[](ClrHandle h) {
        return guarded([&] {
            std::shared_ptr<SceneModel> scene = scene_of(h);
            return list_property(scene, "SubScenes", [&] { return std::make_shared<SubSceneList>("4CD62204", scene); });
        });
    });
    catalogue::define(kSceneType, "get_Library", +[](ClrHandle h) {
        return guarded([&] { return owned(h, kSceneType, "Library", "311B4858"); });
    });
    catalogue::define(kSceneType, "get_AnimationClips", +[](ClrHandle h) {
        return guarded([&] { return owned(h, kSceneType, "AnimationClips", "620C2E03"); });
    });
    catalogue::define(kGroupType, "get_Groups", +[](ClrHandle h) {
        return guarded([&] { return owned(h, kGroupType, "Groups", "3D437F21"); });
    });
    catalogue::define(kGroupType, "get_Nodes", +[](ClrHandle h) {
        return guarded([&] { return owned(h, kGroupType, "Nodes", "BA8236A1"); });
    });
    catalogue::define(kPoseType, "get_BonePoses", +[](ClrHandle h) {
        return guarded([&] { return owned(h, kPoseType, "BonePoses", "7D5E58AA"); });
    });
    catalogue::define(kFileFormatType, "getsa_Formats", +[]() {
        return guarded([] {
            static const std::shared_ptr<generic::ListStore>& formats = *[] {
                // Kept for the process, as the formats themselves are.
                auto* made = new std::shared_ptr<generic::ListStore>(generic::new_list("F77919C5"));
                for (const auto& format : all_formats())
                    (*made)->items.push_back(format);
                return made;
            }();
            return HandleRef{vantrel::kHandleObject, generic::list_handle(formats)};
        });
    });
}

} // namespace scene
} // namespace bridge
