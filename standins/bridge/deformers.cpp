// The deformers of Zantor.Vantrel.Deformers:
//
//   Bone              a name, link_mode, transform, bone_transform and node
//                     kept as set (the catalogue's generic getters and
//                     setters), and a series of weights: set_weight(i, w)
//                     sets weight i, growing the series with zeros up to it;
//                     get_weight(i) reads it. An index outside the series
//                     (get_weight) or negative (set_weight) is .NET's
//                     ArgumentOutOfRangeException. The items are the weights:
//                     b[i] reads and b[i] = w writes weight i for i inside
//                     the series, and any other index answers "out of range"
//                     (status 2), so iterating a bone walks its weights.
//   SkinDeformer      bones: a live list of Bone objects
//   MorphTargetDeformer
//                     channels: a live list of MorphTargetChannel objects
//   MorphTargetChannel
//                     channel_weight as set (0 until set); targets: a live
//                     list of shapes; DEFAULT_WEIGHT is 100.0; a weight per
//                     target shape: set_weight(target, w) sets it,
//                     get_weight(target) reads it (0 for a shape never
//                     weighted); a null target is ArgumentNullException
#include <iterator>
#include <string>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "generic_collections.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace deformers {
namespace {

using scene::model;
using scene::Q3DObjectModel;
using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;

constexpr const char* kDeformerType = "Zantor.Vantrel.Deformers.Deformer";
constexpr const char* kSkinDeformerType = "Zantor.Vantrel.Deformers.SkinDeformer";
constexpr const char* kMorphDeformerType = "Zantor.Vantrel.Deformers.MorphTargetDeformer";
constexpr const char* kBoneType = "Zantor.Vantrel.Deformers.Bone";
constexpr const char* kChannelType = "Zantor.Vantrel.Deformers.MorphTargetChannel";

constexpr double kDefaultWeight = 100.0;

class DeformerObject final : public Q3DObjectModel, public PropertyBag {
public:
    using Q3DObjectModel::Q3DObjectModel;
    std::vector<double> weights; // a bone's
    // A channel's weight of each target shape it was given one for (a shape
    // gone is no target).
    std::vector<std::pair<std::weak_ptr<clr::Object>, double>> target_weights;

    double* weight_of(const std::shared_ptr<clr::Object>& target) {
        for (auto& entry : target_weights)
            if (entry.first.lock() == target)
                return &entry.second;
        return nullptr;
    }
};

std::shared_ptr<clr::Object> target_of(ClrHandle handle) {
    if (!handle)
        scene::throw_argument_null("target");
    return scene::own(clr::resolve(handle));
}

std::shared_ptr<DeformerObject> bone_of(ClrHandle h) { return model<DeformerObject>(h, kBoneType); }

[[noreturn]] void out_of_range(const char* parameter) {
    throw_net("System.ArgumentOutOfRangeException",
              std::string("Specified argument was out of the range of valid values. (Parameter '") + parameter +
                  "')");
}

const scene::NamedConstructor kNamedConstructors[] = {
    {kSkinDeformerType, "ctor_000_SkinDeformer"},
    {kMorphDeformerType, "ctor_000_MorphTargetDeformer"},
    {kBoneType, "ctor_000_Bone"},
    {kChannelType, "ctor_000_MorphTargetChannel"}};

HandleRef owned_list(ClrHandle h, const char* net_type, const char* property, const char* hash) {
    return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
        return HandleRef{vantrel::kHandleObject,
                         generic::list_handle(generic::owned_list(model<DeformerObject>(h, net_type), property, hash))};
    });
}

} // namespace

void register_deformers() {
    for (const char* type : {kDeformerType, kSkinDeformerType, kMorphDeformerType, kBoneType, kChannelType})
        clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<DeformerObject>(made); });
    scene::define_named_constructors<kNamedConstructors>(std::make_index_sequence<std::size(kNamedConstructors)>());

    catalogue::define(kSkinDeformerType, "get_Bones",
                      +[](ClrHandle h) { return owned_list(h, kSkinDeformerType, "Bones", "81EB49AB"); });
    catalogue::define(kMorphDeformerType, "get_Channels",
                      +[](ClrHandle h) { return owned_list(h, kMorphDeformerType, "Channels", "ED3B23A3"); });
    catalogue::define(kChannelType, "get_Targets",
                      +[](ClrHandle h) { return owned_list(h, kChannelType, "Targets", "D6FFB311"); });
    catalogue::define(kChannelType, "getsa_DefaultWeight", +[]() { return kDefaultWeight; });
    catalogue::define(kChannelType, "call_000_GetWeight", +[](ClrHandle h, ClrHandle target) {
        return clr::guard<double>(0, [&] {
            std::shared_ptr<DeformerObject> channel = model<DeformerObject>(h, kChannelType);
            const double* weight = channel->weight_of(target_of(target));
            return weight ? *weight : 0.0;
        });
    });
    catalogue::define(kChannelType, "call_000_SetWeight", +[](ClrHandle h, ClrHandle target, double weight) {
        clr::guard_void([&] {
            std::shared_ptr<DeformerObject> channel = model<DeformerObject>(h, kChannelType);
            std::shared_ptr<clr::Object> shape = target_of(target);
            if (double* kept = channel->weight_of(shape))
                *kept = weight;
            else
                channel->target_weights.emplace_back(shape, weight);
        });
    });

    catalogue::define(kBoneType, "call_000_GetWeight", +[](ClrHandle h, int32_t index) {
        return clr::guard<double>(0, [&] {
            std::shared_ptr<DeformerObject> bone = bone_of(h);
            if (index < 0 || static_cast<size_t>(index) >= bone->weights.size())
                out_of_range("index");
            return bone->weights[static_cast<size_t>(index)];
        });
    });
    catalogue::define(kBoneType, "call_000_SetWeight", +[](ClrHandle h, int32_t index, double weight) {
        clr::guard_void([&] {
            std::shared_ptr<DeformerObject> bone = bone_of(h);
            if (index < 0)
                out_of_range("index");
            if (static_cast<size_t>(index) >= bone->weights.size())
                bone->weights.resize(static_cast<size_t>(index) + 1, 0.0);
            bone->weights[static_cast<size_t>(index)] = weight;
        });
    });
    catalogue::define(kBoneType, "get_WeightCount", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return static_cast<int32_t>(bone_of(h)->weights.size()); });
    });
    catalogue::define(kBoneType, "btp_SqGetItem", +[](ClrHandle h, int32_t index, double* out) {
        return clr::guard<int32_t>(-1, [&] {
            std::shared_ptr<DeformerObject> bone = bone_of(h);
            if (index < 0 || static_cast<size_t>(index) >= bone->weights.size())
                return 2;
            *out = bone->weights[static_cast<size_t>(index)];
            return 0;
        });
    });
    catalogue::define(kBoneType, "btp_SqSetItem", +[](ClrHandle h, int32_t index, double value) {
        return clr::guard<int32_t>(-1, [&] {
            std::shared_ptr<DeformerObject> bone = bone_of(h);
            if (index < 0 || static_cast<size_t>(index) >= bone->weights.size())
                return 2;
            bone->weights[static_cast<size_t>(index)] = value;
            return 0;
        });
    });
}

} // namespace deformers
} // namespace bridge
