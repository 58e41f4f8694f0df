// The animation model of Zantor.Vantrel.Animation, and the members of the
// scene and its properties that reach it:
//
//   Scene             create_animation_clip(name) appends a new clip to the
//                     scene's animation_clips and returns it;
//                     get_animation_clip(name) the first clip of that name
//                     there (null when none); current_animation_clip is kept
//                     as set (null until set)
//   AnimationClip     description, start, stop as set (null, 0, 0 until set);
//                     animations: a live list of its animation nodes;
//                     create_animation_node(name) appends a new one
//   AnimationNode     bind_points and sub_animations: live lists.
//                     get_bind_point(target, prop, create) is the bind point
//                     of that target object and property name among its bind
//                     points: the same one on every call; a new one appended
//                     when there is none and `create` is True, else null.
//                     find_bind_point looks up only; create_bind_point always
//                     appends a new one.
//                     get_keyframe_sequence(target, prop, [channel,] create)
//                     goes through that bind point to the channel of that
//                     name (the first channel without a name): the sequence
//                     bound to the channel, else the channel itself, so one
//                     (target, property, channel) always gives one sequence.
//                     With `create` a missing channel is added (a Double of
//                     default 0); without it a missing one is null.
//   BindPoint         the property bound (a property of the target: its own
//                     dynamic property of that name, else the transform's
//                     Translation, Scaling, EulerAngles and their geometric
//                     twins as Vector3 values) and an ordered set of channels.
//                     A vector value gives the channels "X", "Y", "Z" (and
//                     "W"), a number one channel "Value", each a Double whose
//                     default is that component. add_channel(name, value)
//                     adds a channel whose component type is the value's .NET
//                     type and whose default is the value; (name, type,
//                     value) takes the type given (null allowed); both answer
//                     False for a name already there. get_channel(name): the
//                     channel or null; get_keyframe_sequence(name): the
//                     channel's bound sequence, else the channel, else null;
//                     create_keyframe_sequence(name): a new sequence of this
//                     bind point, bound to nothing; bind_keyframe_sequence
//                     binds it to a channel (ArgumentException for a channel
//                     that does not exist); reset_channels removes them all.
//                     BindPoint(scene, prop) binds the property given (its
//                     owner being the target).
//   KeyframeSequence  a name and its key frames in time order (a frame added
//                     at the time of another goes after it): add(t, v[, i])
//                     adds a KeyFrame of time t, value v (single precision)
//                     and interpolation i (LINEAR without); reset() removes
//                     them; key_frames is a live list over the same frames;
//                     iteration hands out a new enumerator over the frames as
//                     they are; bind_point is the bind point it was made by
//                     (null for a free sequence); pre_behavior and
//                     post_behavior are one Extrapolation each per sequence
//                     (type CONSTANT, repeat_count 0 until set), so what is
//                     set through one read is seen by the next.
//   AnimationChannel  a sequence of a bind point with a component type (a
//                     System.Type, or null), a default value (any value a
//                     property keeps, see object_model.cpp) and the sequence
//                     bound to it (null until bound).
//   KeyFrame          every property kept as set; KeyFrame(curve, time) is a
//                     frame of that time that belongs to no sequence.
//   Property          get_bind_point(anim, create) and
//                     get_keyframe_sequence(anim, create) are the animation
//                     node's for the property's owner and name;
//                     get_bind_point(channel) the first live bind point of
//                     the property that has a channel of that name (null
//                     when none).
//
// A bind point keeps its target and its property alive; a sequence keeps its
// key frames. A null or released instance handle is .NET's
// NullReferenceException (scene::model).
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "generic_collections.h"
#include "math_core.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace animation {
namespace {

using scene::model;
using scene::model_or_null;
using scene::Q3DObjectModel;
using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;

constexpr const char* kClipType = "Zantor.Vantrel.Animation.AnimationClip";
constexpr const char* kNodeType = "Zantor.Vantrel.Animation.AnimationNode";
constexpr const char* kBindPointType = "Zantor.Vantrel.Animation.BindPoint";
constexpr const char* kSequenceType = "Zantor.Vantrel.Animation.KeyframeSequence";
constexpr const char* kChannelType = "Zantor.Vantrel.Animation.AnimationChannel";
constexpr const char* kKeyFrameType = "Zantor.Vantrel.Animation.KeyFrame";
constexpr const char* kExtrapolationType = "Zantor.Vantrel.Animation.Extrapolation";

constexpr const char* kClipsHash = "620C2E03";
constexpr const char* kNodesHash = "84455D40";
constexpr const char* kBindPointsHash = "AF20E5E5";
constexpr const char* kKeyFramesHash = "001D1151";

constexpr int32_t kLinear = 1; // Interpolation.LINEAR

// --- Property bag values --------------------------------------------------

BagValue real_value(double value) {
    BagValue stored;
    stored.kind = BagValue::Real;
    stored.real = value;
    return stored;
}

BagValue int_value(int64_t value) {
    BagValue stored;
    stored.kind = BagValue::Int;
    stored.integer = value;
    return stored;
}

double bag_real(const PropertyBag& bag, const char* property) {
    auto found = bag.bag_values.find(property);
    return found == bag.bag_values.end() ? 0.0 : found->second.as_real();
}

// --- The model --------------------------------------------------------------

class BindPointModel;

class ClipModel final : public scene::SceneObjectModel, public PropertyBag {
public:
    using SceneObjectModel::SceneObjectModel;
    std::shared_ptr<scene::SceneModel> scene() override { return owner_scene.lock(); }
    std::weak_ptr<scene::SceneModel> owner_scene;
};

class AnimationNodeModel final : public Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
};

class SequenceModel : public Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    std::weak_ptr<BindPointModel> bind_point;
    std::shared_ptr<clr::Object> pre_behavior;
    std::shared_ptr<clr::Object> post_behavior;
};

class ChannelModel final : public SequenceModel {
public:
    using SequenceModel::SequenceModel;
    std::shared_ptr<clr::Object> component_type; // a System.Type object, or null
    scene::Value default_value;
    std::shared_ptr<SequenceModel> bound; // the sequence bound to the channel
};

class BindPointModel final : public Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    std::shared_ptr<scene::PropertyModel> property;
    std::shared_ptr<Q3DObjectModel> target;
    std::vector<std::shared_ptr<ChannelModel>> channels;

    std::shared_ptr<ChannelModel> channel(const std::u16string& name) const {
        for (const auto& channel : channels)
            if (channel->name == name)
                return channel;
        return nullptr;
    }
};

// Every bind point made, so that a property finds its own (pruned as they go).
std::mutex g_bind_points_mutex;
std::vector<std::weak_ptr<BindPointModel>> g_bind_points;

void remember(const std::shared_ptr<BindPointModel>& made) {
    std::lock_guard<std::mutex> lock(g_bind_points_mutex);
    g_bind_points.erase(std::remove_if(g_bind_points.begin(), g_bind_points.end(),
                                       [](const std::weak_ptr<BindPointModel>& kept) { return kept.expired(); }),
                        g_bind_points.end());
    g_bind_points.push_back(made);
}

std::shared_ptr<clr::Object> new_extrapolation() {
    std::shared_ptr<clr::Object> made = catalogue::new_bag(kExtrapolationType);
    catalogue::bag_set_integer(*made, "Type", 0); // ExtrapolationType.CONSTANT
    catalogue::bag_set_integer(*made, "RepeatCount", 0);
    return made;
}

template <class M>
std::shared_ptr<M> new_sequence(const char* net_type, std::optional<std::u16string> name) {
    auto made = std::make_shared<M>(scene::type_of(net_type));
    made->name = std::move(name);
    made->pre_behavior = new_extrapolation();
    made->post_behavior = new_extrapolation();
    return made;
}

std::shared_ptr<generic::ListStore> key_frames(const std::shared_ptr<SequenceModel>& sequence) {
    return generic::owned_list(sequence, "KeyFrames", kKeyFramesHash);
}

std::shared_ptr<ChannelModel> add_channel(BindPointModel& point, std::u16string name,
                                          std::shared_ptr<clr::Object> component_type, scene::Value value) {
    auto channel = new_sequence<ChannelModel>(kChannelType, std::move(name));
    channel->component_type = std::move(component_type);
    channel->default_value = std::move(value);
    channel->bind_point = std::dynamic_pointer_cast<BindPointModel>(point.shared_from_this());
    point.channels.push_back(channel);
    return channel;
}

scene::Value number(double value) {
    scene::Value made;
    made.kind = scene::Value::Double;
    made.real = value;
    return made;
}

std::shared_ptr<clr::Object> double_type() { return clr::type_object(clr::find_type("System.Double")); }

// The channels a property's value gives: X, Y, Z (W) of a vector, "Value" of
// a number.
void add_value_channels(BindPointModel& point) {
    const scene::Value& value = point.property->value;
    double parts[4] = {0, 0, 0, 0};
    int count = 0;
    if (value.kind == scene::Value::Object && value.object) {
        math::Vector2 v2{};
        math::Vector3 v3{};
        math::Vector4 v4{};
        if (math::unbox(*value.object, v3)) {
            std::copy(v3.c, v3.c + 3, parts);
            count = 3;
        } else if (math::unbox(*value.object, v2)) {
            std::copy(v2.c, v2.c + 2, parts);
            count = 2;
        } else if (math::unbox(*value.object, v4)) {
            std::copy(v4.c, v4.c + 4, parts);
            count = 4;
        }
    }
    static const char16_t* const kAxes[] = {u"X", u"Y", u"Z", u"W"};
    for (int i = 0; i < count; ++i)
        add_channel(point, kAxes[i], double_type(), number(parts[i]));
    if (value.kind == scene::Value::Double || value.kind == scene::Value::Int32 || value.kind == scene::Value::Int64)
        add_channel(point, u"Value", double_type(),
                    number(value.kind == scene::Value::Double ? value.real : static_cast<double>(value.integer)));
}

// The property of that name of the target: its own dynamic property, else for
// a transform one of its vectors, else a new property of no value.
std::shared_ptr<scene::PropertyModel> property_of(const std::shared_ptr<Q3DObjectModel>& target,
                                                  const std::u16string& name) {
    if (std::shared_ptr<scene::PropertyModel> own = target->find_property(name))
        return own;
    auto made = std::make_shared<scene::PropertyModel>(name, target);
    if (auto* transform = dynamic_cast<scene::TransformModel*>(target.get())) {
        const std::pair<const char16_t*, math::Vector3 scene::TransformModel::*> vectors[] = {
            {u"Translation", &scene::TransformModel::translation},
            {u"Scaling", &scene::TransformModel::scaling},
            {u"EulerAngles", nullptr},
            {u"GeometricTranslation", &scene::TransformModel::geometric_translation},
            {u"GeometricScaling", &scene::TransformModel::geometric_scaling},
            {u"GeometricRotation", &scene::TransformModel::geometric_rotation},
        };
        for (const auto& vector : vectors) {
            if (name != vector.first)
                continue;
            made->value.kind = scene::Value::Object;
            made->value.object = math::boxed_object(vector.second ? transform->*vector.second
                                                                  : math::euler_angles(transform->rotation));
        }
    }
    return made;
}

std::shared_ptr<BindPointModel> new_bind_point(const std::shared_ptr<Q3DObjectModel>& target,
                                               const std::shared_ptr<scene::PropertyModel>& property) {
    auto made = std::make_shared<BindPointModel>(scene::type_of(kBindPointType));
    made->target = target;
    made->property = property;
    if (property) {
        made->name = property->name;
        add_value_channels(*made);
    }
    remember(made);
    return made;
}

std::shared_ptr<generic::ListStore> bind_points(const std::shared_ptr<AnimationNodeModel>& node) {
    return generic::owned_list(node, "BindPoints", kBindPointsHash);
}

std::shared_ptr<BindPointModel> find_bind_point(const std::shared_ptr<AnimationNodeModel>& node,
                                                const std::shared_ptr<Q3DObjectModel>& target,
                                                const std::u16string& name) {
    for (const auto& item : bind_points(node)->items) {
        auto point = std::dynamic_pointer_cast<BindPointModel>(item);
        if (point && point->target == target && point->property && point->property->name == name)
            return point;
    }
    return nullptr;
}

std::shared_ptr<BindPointModel> append_bind_point(const std::shared_ptr<AnimationNodeModel>& node,
                                                  const std::shared_ptr<Q3DObjectModel>& target,
                                                  const std::u16string& name) {
    if (!target)
        scene::throw_argument_null("target");
    std::shared_ptr<BindPointModel> made = new_bind_point(target, property_of(target, name));
    bind_points(node)->items.push_back(made);
    return made;
}

std::shared_ptr<BindPointModel> get_bind_point(const std::shared_ptr<AnimationNodeModel>& node,
                                               const std::shared_ptr<Q3DObjectModel>& target,
                                               const std::u16string& name, bool create) {
    if (!target)
        scene::throw_argument_null("target");
    std::shared_ptr<BindPointModel> found = find_bind_point(node, target, name);
    return found || !create ? found : append_bind_point(node, target, name);
}

// The sequence of a channel: the one bound to it, else the channel itself.
std::shared_ptr<SequenceModel> sequence_of(const std::shared_ptr<ChannelModel>& channel) {
    if (!channel)
        return nullptr;
    if (channel->bound)
        return channel->bound;
    return channel;
}

std::shared_ptr<SequenceModel> get_keyframe_sequence(const std::shared_ptr<AnimationNodeModel>& node,
                                                     const std::shared_ptr<Q3DObjectModel>& target,
                                                     const std::u16string& property,
                                                     const std::optional<std::u16string>& channel_name,
                                                     bool create) {
    std::shared_ptr<BindPointModel> point = get_bind_point(node, target, property, create);
    if (!point)
        return nullptr;
    std::shared_ptr<ChannelModel> channel;
    if (channel_name)
        channel = point->channel(*channel_name);
    else if (!point->channels.empty())
        channel = point->channels.front();
    if (!channel && create)
        channel = add_channel(*point, channel_name.value_or(u"Value"), double_type(), number(0));
    return sequence_of(channel);
}

// add_channel: a new channel, or False for a name already there.
uint8_t add_named_channel(BindPointModel& point, const StringRef* name, std::shared_ptr<clr::Object> type,
                          scene::Value value) {
    const std::u16string channel = scene::required_text(name, "name");
    if (point.channel(channel))
        return 0;
    add_channel(point, channel, std::move(type), std::move(value));
    return 1;
}

ClrHandle handle_of(const std::shared_ptr<clr::Object>& object) { return scene::handle_for(object); }

std::shared_ptr<AnimationNodeModel> node_of(ClrHandle h) { return model<AnimationNodeModel>(h, kNodeType); }
std::shared_ptr<BindPointModel> point_of(ClrHandle h) { return model<BindPointModel>(h, kBindPointType); }
std::shared_ptr<SequenceModel> sequence_at(ClrHandle h) { return model<SequenceModel>(h, kSequenceType); }
std::shared_ptr<ChannelModel> channel_at(ClrHandle h) { return model<ChannelModel>(h, kChannelType); }
std::shared_ptr<Q3DObjectModel> target_of(ClrHandle h) { return model_or_null<Q3DObjectModel>(h, scene::kQ3DObjectType); }

// A property asked for its animation in an animation node: the property, the
// node (ArgumentNullException "anim" for none) and the object that owns the
// property (InvalidOperationException once the property was removed).
struct AnimatedProperty {
    std::shared_ptr<scene::PropertyModel> property;
    std::shared_ptr<AnimationNodeModel> node;
    std::shared_ptr<Q3DObjectModel> owner;
};

AnimatedProperty animated_property(ClrHandle property, ClrHandle anim) {
    AnimatedProperty target;
    target.property = model<scene::PropertyModel>(property, scene::kPropertyType);
    target.node = model_or_null<AnimationNodeModel>(anim, kNodeType);
    if (!target.node)
        scene::throw_argument_null("anim");
    target.owner = target.property->owner.lock();
    if (!target.owner)
        scene::throw_invalid_operation("The property belongs to no object.");
    return target;
}

// --- Registration -----------------------------------------------------------

void register_clips() {
    clr::set_factory(kClipType, [](const clr::TypeInfo* made) { return std::make_shared<ClipModel>(made); });
    catalogue::define(kClipType, "ctor_001_AnimationClip", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto made = std::make_shared<ClipModel>(scene::type_of(kClipType));
            made->name = scene::text_argument(name);
            return clr::new_handle(made);
        });
    });
    catalogue::define(kClipType, "call_000_CreateAnimationNode", +[](ClrHandle h, const StringRef* node_name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto clip = model<ClipModel>(h, kClipType);
            auto made = std::make_shared<AnimationNodeModel>(scene::type_of(kNodeType));
            made->name = scene::text_argument(node_name);
            generic::owned_list(clip, "Animations", kNodesHash)->items.push_back(made);
            return handle_of(made);
        });
    });
    catalogue::define(kClipType, "get_Animations", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            auto clip = model<ClipModel>(h, kClipType);
            return HandleRef{vantrel::kHandleObject,
                             generic::list_handle(generic::owned_list(clip, "Animations", kNodesHash))};
        });
    });

    using scene::kSceneType;
    using scene::SceneModel;
    catalogue::define(kSceneType, "call_000_CreateAnimationClip", +[](ClrHandle h, const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto self = model<SceneModel>(h, kSceneType);
            auto made = std::make_shared<ClipModel>(scene::type_of(kClipType));
            made->name = scene::text_argument(name);
            made->owner_scene = self;
            generic::owned_list(self, "AnimationClips", kClipsHash)->items.push_back(made);
            return handle_of(made);
        });
    });
    catalogue::define(kSceneType, "call_000_GetAnimationClip", +[](ClrHandle h, const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            auto self = model<SceneModel>(h, kSceneType);
            const std::optional<std::u16string> wanted = scene::text_argument(name);
            for (const auto& item : generic::owned_list(self, "AnimationClips", kClipsHash)->items) {
                auto clip = std::dynamic_pointer_cast<Q3DObjectModel>(item);
                if (clip && clip->name == wanted)
                    return handle_of(clip);
            }
            return nullptr;
        });
    });
    catalogue::define(kSceneType, "get_CurrentAnimationClip", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return handle_of(model<SceneModel>(h, kSceneType)->current_animation_clip);
        });
    });
    catalogue::define(kSceneType, "set_CurrentAnimationClip", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            auto self = model<SceneModel>(h, kSceneType);
            self->current_animation_clip = model_or_null<ClipModel>(value, kClipType);
        });
    });
}

void register_nodes() {
    clr::set_factory(kNodeType, [](const clr::TypeInfo* made) { return std::make_shared<AnimationNodeModel>(made); });
    catalogue::define(kNodeType, "ctor_000_AnimationNode", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto made = std::make_shared<AnimationNodeModel>(scene::type_of(kNodeType));
            made->name = scene::text_argument(name);
            return clr::new_handle(made);
        });
    });
    catalogue::define(kNodeType, "call_000_GetKeyframeSequence",
                      +[](ClrHandle h, ClrHandle target, const StringRef* prop, const StringRef* channel, uint8_t create) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return handle_of(get_keyframe_sequence(node_of(h), target_of(target), scene::required_text(prop, "propName"),
                                                   scene::required_text(channel, "channelName"), create != 0));
        });
    });
    catalogue::define(kNodeType, "call_001_GetKeyframeSequence",
                      +[](ClrHandle h, ClrHandle target, const StringRef* prop, uint8_t create) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return handle_of(get_keyframe_sequence(node_of(h), target_of(target), scene::required_text(prop, "propName"),
                                                   std::nullopt, create != 0));
        });
    });
    catalogue::define(kNodeType, "call_000_FindBindPoint", +[](ClrHandle h, ClrHandle target, const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return handle_of(find_bind_point(node_of(h), target_of(target), scene::required_text(name, "name")));
        });
    });
    catalogue::define(kNodeType, "call_000_GetBindPoint",
                      +[](ClrHandle h, ClrHandle target, const StringRef* prop, uint8_t create) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return handle_of(get_bind_point(node_of(h), target_of(target), scene::required_text(prop, "propName"),
                                            create != 0));
        });
    });
    catalogue::define(kNodeType, "call_000_CreateBindPoint", +[](ClrHandle h, ClrHandle target, const StringRef* prop) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return handle_of(append_bind_point(node_of(h), target_of(target), scene::required_text(prop, "propName")));
        });
    });
    catalogue::define(kNodeType, "get_BindPoints", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return HandleRef{vantrel::kHandleObject, generic::list_handle(bind_points(node_of(h)))};
        });
    });
    catalogue::define(kNodeType, "get_SubAnimations", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return HandleRef{vantrel::kHandleObject,
                             generic::list_handle(generic::owned_list(node_of(h), "SubAnimations", kNodesHash))};
        });
    });

    // The members of Property that reach the animation model.
    using scene::kPropertyType;
    using scene::PropertyModel;
    catalogue::define(kPropertyType, "call_000_GetBindPoint", +[](ClrHandle h, ClrHandle anim, uint8_t create) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            const AnimatedProperty target = animated_property(h, anim);
            return handle_of(get_bind_point(target.node, target.owner, target.property->name, create != 0));
        });
    });
    catalogue::define(kPropertyType, "call_001_GetBindPoint", +[](ClrHandle h, const StringRef* channel) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            auto property = model<PropertyModel>(h, kPropertyType);
            const std::u16string name = scene::required_text(channel, "channel");
            std::lock_guard<std::mutex> lock(g_bind_points_mutex);
            for (const auto& kept : g_bind_points) {
                std::shared_ptr<BindPointModel> point = kept.lock();
                if (point && point->property == property && point->channel(name))
                    return handle_of(point);
            }
            return nullptr;
        });
    });
    catalogue::define(kPropertyType, "call_000_GetKeyframeSequence", +[](ClrHandle h, ClrHandle anim, uint8_t create) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            const AnimatedProperty target = animated_property(h, anim);
            return handle_of(
                get_keyframe_sequence(target.node, target.owner, target.property->name, std::nullopt, create != 0));
        });
    });
}

void register_bind_points() {
    clr::set_factory(kBindPointType, [](const clr::TypeInfo* made) {
        auto point = std::make_shared<BindPointModel>(made);
        remember(point);
        return point;
    });
    // The channels as a live collection, one object for as long as the bind
    // point lives.
    catalogue::define(kBindPointType, "get_Channels", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<BindPointModel> point = point_of(h);
            std::shared_ptr<generic::ElementList> channels = generic::kept_list(point, "Channels", [&] {
                return std::make_shared<generic::MemberList<BindPointModel, ChannelModel, &BindPointModel::channels>>(
                    generic::element_type("4F7AD9B1"), point);
            });
            return generic::list_handle(channels);
        });
    });
    catalogue::define(kBindPointType, "ctor_000_BindPoint", +[](ClrHandle scene_handle, ClrHandle prop) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            model_or_null<scene::SceneModel>(scene_handle, scene::kSceneType);
            auto property = model_or_null<scene::PropertyModel>(prop, scene::kPropertyType);
            if (!property)
                scene::throw_argument_null("prop");
            return clr::new_handle(new_bind_point(property->owner.lock(), property));
        });
    });
    catalogue::define(kBindPointType, "call_000_AddChannel", +[](ClrHandle h, const StringRef* name,
                                                                 const vantrel::VariantRef* value) {
        return clr::guard<uint8_t>(0, [&] {
            std::shared_ptr<BindPointModel> point = point_of(h);
            scene::Value kept = scene::value_of(value);
            const clr::TypeInfo* type = scene::value_type(kept);
            return add_named_channel(*point, name, type ? clr::type_object(type) : nullptr, std::move(kept));
        });
    });
    catalogue::define(kBindPointType, "call_001_AddChannel", +[](ClrHandle h, const StringRef* name, ClrHandle type,
                                                                 const vantrel::VariantRef* value) {
        return clr::guard<uint8_t>(0, [&] {
            std::shared_ptr<BindPointModel> point = point_of(h);
            std::shared_ptr<clr::Object> type_object = type ? clr::resolve(type) : nullptr;
            if (type_object && !clr::cast_to<clr::TypeObject>(*type_object))
                clr::throw_invalid_cast(*type_object, "System.Type");
            return add_named_channel(*point, name, type_object, scene::value_of(value));
        });
    });
    catalogue::define(kBindPointType, "call_000_GetKeyframeSequence", +[](ClrHandle h, const StringRef* channel) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return handle_of(sequence_of(point_of(h)->channel(scene::required_text(channel, "channelName"))));
        });
    });
    catalogue::define(kBindPointType, "call_000_CreateKeyframeSequence", +[](ClrHandle h, const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<BindPointModel> point = point_of(h);
            auto made = new_sequence<SequenceModel>(kSequenceType, scene::text_argument(name));
            made->bind_point = point;
            return clr::new_handle(made);
        });
    });
    catalogue::define(kBindPointType, "call_000_BindKeyframeSequence",
                      +[](ClrHandle h, const StringRef* channel, ClrHandle sequence) {
        clr::guard_void([&] {
            std::shared_ptr<BindPointModel> point = point_of(h);
            const std::u16string name = scene::required_text(channel, "channelName");
            std::shared_ptr<ChannelModel> found = point->channel(name);
            if (!found)
                throw_net("System.ArgumentException", "The bind point has no channel '" + clr::utf8(name) + "'.");
            found->bound = model_or_null<SequenceModel>(sequence, kSequenceType);
        });
    });
    catalogue::define(kBindPointType, "call_000_GetChannel", +[](ClrHandle h, const StringRef* channel) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return handle_of(point_of(h)->channel(scene::required_text(channel, "channelName")));
        });
    });
    catalogue::define(kBindPointType, "call_000_ResetChannels",
                      +[](ClrHandle h) { clr::guard_void([&] { point_of(h)->channels.clear(); }); });
    catalogue::define(kBindPointType, "get_Property", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_of(point_of(h)->property); });
    });
    catalogue::define(kBindPointType, "get_ChannelsCount", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return static_cast<int32_t>(point_of(h)->channels.size()); });
    });
}

void insert_in_time_order(generic::ListStore& frames, const std::shared_ptr<clr::Object>& frame) {
    const double time = bag_real(dynamic_cast<PropertyBag&>(*frame), "Time");
    auto at = frames.items.begin();
    while (at != frames.items.end()) {
        auto* bag = *at ? dynamic_cast<PropertyBag*>(at->get()) : nullptr;
        if (bag && bag_real(*bag, "Time") > time)
            break;
        ++at;
    }
    frames.items.insert(at, frame);
}

void add_key_frame(ClrHandle h, double time, float value, int32_t interpolation) {
    std::shared_ptr<SequenceModel> sequence = sequence_at(h);
    std::shared_ptr<clr::Object> frame = catalogue::new_bag(kKeyFrameType);
    auto& bag = dynamic_cast<PropertyBag&>(*frame);
    bag.bag_values["Time"] = real_value(time);
    bag.bag_values["Value"] = real_value(value);
    bag.bag_values["Interpolation"] = int_value(interpolation);
    insert_in_time_order(*key_frames(sequence), frame);
}

void register_sequences() {
    clr::set_factory(kSequenceType, [](const clr::TypeInfo*) {
        return std::static_pointer_cast<clr::Object>(new_sequence<SequenceModel>(kSequenceType, std::nullopt));
    });
    clr::set_factory(kChannelType, [](const clr::TypeInfo*) {
        auto made = new_sequence<ChannelModel>(kChannelType, std::nullopt);
        return std::static_pointer_cast<clr::Object>(made);
    });
    catalogue::define(kSequenceType, "ctor_000_KeyframeSequence", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return clr::new_handle(new_sequence<SequenceModel>(kSequenceType, scene::text_argument(name)));
        });
    });
    catalogue::define(kSequenceType, "call_000_Add", +[](ClrHandle h, double time, float value) {
        clr::guard_void([&] { add_key_frame(h, time, value, kLinear); });
    });
    catalogue::define(kSequenceType, "call_001_Add", +[](ClrHandle h, double time, float value, int32_t interpolation) {
        clr::guard_void([&] { add_key_frame(h, time, value, interpolation); });
    });
    catalogue::define(kSequenceType, "call_000_Reset",
                      +[](ClrHandle h) { clr::guard_void([&] { key_frames(sequence_at(h))->clear(); }); });
    catalogue::define(kSequenceType, "get_BindPoint", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_of(sequence_at(h)->bind_point.lock()); });
    });
    catalogue::define(kSequenceType, "get_KeyFrames", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return HandleRef{vantrel::kHandleObject, generic::list_handle(key_frames(sequence_at(h)))};
        });
    });
    catalogue::define(kSequenceType, "get_PostBehavior", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(sequence_at(h)->post_behavior); });
    });
    catalogue::define(kSequenceType, "get_PreBehavior", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(sequence_at(h)->pre_behavior); });
    });

    // Iteration of sequences and channels (and of the lists of key frames,
    // which the generic enumerable serves as before): a new enumerator over
    // the frames as they are.
    using GetEnumerator = int32_t (*)(ClrHandle, HandleRef*);
    static const GetEnumerator list_enumerator = catalogue::defined<GetEnumerator>(
        "System.Collections.Generic.IEnumerable`1[" + std::string(kKeyFrameType) + "]", "GetEnumerator");
    clr::register_delegate_fn<GetEnumerator>("Zantor.WrpGen.Generic.SiApiEnumerable_001D1151", "GetEnumerator",
                                             +[](ClrHandle h, HandleRef* out) -> int32_t {
        const bool sequence = clr::guard<bool>(false, [&] {
            return dynamic_cast<SequenceModel*>(clr::resolve(h).get()) != nullptr;
        });
        if (!sequence && list_enumerator)
            return list_enumerator(h, out);
        return clr::guard<int32_t>(-1, [&] {
            std::shared_ptr<SequenceModel> self = sequence_at(h);
            if (!out)
                scene::throw_argument_null("enumerator");
            *out = HandleRef{vantrel::kHandleObject, generic::new_enumerator(kKeyFramesHash, key_frames(self)->snapshot())};
            return 0;
        });
    });

    catalogue::define(kChannelType, "get_ComponentType", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(channel_at(h)->component_type); });
    });
    catalogue::define(kChannelType, "get_DefaultValue", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return scene::build_value(channel_at(h)->default_value); });
    });
    catalogue::define(kChannelType, "set_DefaultValue", +[](ClrHandle h, const vantrel::VariantRef* value) {
        clr::guard_void([&] { channel_at(h)->default_value = scene::value_of(value); });
    });
    catalogue::define(kChannelType, "get_KeyframeSequence", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_of(channel_at(h)->bound); });
    });
    catalogue::define(kChannelType, "set_KeyframeSequence", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] { channel_at(h)->bound = model_or_null<SequenceModel>(value, kSequenceType); });
    });

    catalogue::define(kKeyFrameType, "ctor_000_KeyFrame", +[](ClrHandle curve, double time) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            model_or_null<SequenceModel>(curve, kSequenceType);
            std::shared_ptr<clr::Object> frame = catalogue::new_bag(kKeyFrameType);
            auto& bag = dynamic_cast<PropertyBag&>(*frame);
            bag.bag_values["Time"] = real_value(time);
            bag.bag_values["Interpolation"] = int_value(kLinear);
            return clr::new_handle(frame);
        });
    });
}

} // namespace

void register_animation() {
    register_clips();
    register_nodes();
    register_bind_points();
    register_sequences();
}

} // namespace animation
} // namespace bridge
