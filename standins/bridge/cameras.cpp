// The viewing volumes, cameras, lights and skeletons of
// Zantor.Vantrel.Entities, and Scene.render:
//
//   Frustum, Camera, Light, Skeleton
//                     entities of the scene model (scene_model.h), so nodes
//                     take them and the members of Q3DObject, SceneObject and
//                     Entity work on them. Their own properties are kept as
//                     set, by the catalogue's generic getters and setters
//                     (catalogue_bridge.cpp); until set, up is (0, 1, 0), a
//                     light's color (1, 1, 1), cast_light True and intensity
//                     1.0, the rest 0, False, the first enum member, a zero
//                     vector or null (target too). The constructors keep their name and
//                     their projection, light or skeleton type.
//                     move_forward(distance) moves look_at by distance along
//                     direction.
//   Scene.render      the stand-in draws no scene's geometry, so every
//                     overload, into a file or into a TextureData, throws
//                     System.NotSupportedException "Zantor.Vantrel.Scene.
//                     Render is not modelled by this build." once it has
//                     checked its arguments (a null camera, file name or
//                     bitmap is ArgumentNullException); it writes no file and
//                     leaves the bitmap as it was.
#include <string>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "math_core.h"
#include "render_model.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace cameras {
namespace {

using scene::model;
using scene::model_or_null;
using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;

constexpr const char* kFrustumType = "Zantor.Vantrel.Entities.Frustum";
constexpr const char* kCameraType = "Zantor.Vantrel.Entities.Camera";
constexpr const char* kLightType = "Zantor.Vantrel.Entities.Light";
constexpr const char* kSkeletonType = "Zantor.Vantrel.Entities.Skeleton";

// An entity whose own properties are kept as a property bag keeps them.
class EntityBagModel final : public scene::EntityModel, public PropertyBag {
public:
    using EntityModel::EntityModel;
};

BagValue integer(int64_t value) {
    BagValue stored;
    stored.kind = BagValue::Int;
    stored.integer = value;
    return stored;
}

BagValue real(double value) {
    BagValue stored;
    stored.kind = BagValue::Real;
    stored.real = value;
    return stored;
}

BagValue object(std::shared_ptr<clr::Object> value) {
    BagValue stored;
    stored.kind = BagValue::Object;
    stored.object = std::move(value);
    return stored;
}

std::shared_ptr<EntityBagModel> made(const clr::TypeInfo* type) {
    auto entity = std::make_shared<EntityBagModel>(type);
    if (clr::is_assignable(type, clr::find_type(kFrustumType))) {
        entity->bag_values["Up"] = object(math::boxed_object(math::vec3(0, 1, 0)));
        entity->bag_values["Target"] = BagValue{}; // no target node
    }
    if (type == clr::find_type(kLightType)) {
        entity->bag_values["Color"] = object(math::boxed_object(math::vec3(1, 1, 1)));
        entity->bag_values["CastLight"] = integer(1);
        entity->bag_values["Intensity"] = real(1.0);
    }
    return entity;
}

// A new entity of the type with a name and, unless absent, its type property.
ClrHandle construct(const char* net_type, const StringRef* name, const char* type_property, const int32_t* type) {
    std::shared_ptr<EntityBagModel> entity = made(scene::type_of(net_type));
    if (name)
        entity->name = scene::text_argument(name);
    if (type)
        entity->bag_values[type_property] = integer(*type);
    return clr::new_handle(entity);
}

math::Vector3 vector_of(const PropertyBag& bag, const char* property) {
    math::Vector3 value = math::vec3(0, 0, 0);
    auto found = bag.bag_values.find(property);
    if (found != bag.bag_values.end() && found->second.kind == BagValue::Object && found->second.object)
        math::unbox(*found->second.object, value);
    return value;
}

// What every overload of Scene.render checks first: the scene, and a camera.
void check_scene_and_camera(ClrHandle scene_handle, ClrHandle camera) {
    model<scene::SceneModel>(scene_handle, scene::kSceneType);
    if (!camera)
        scene::throw_argument_null("camera");
    model<EntityBagModel>(camera, kCameraType);
}

// Scene.render's overload `delegate` into a file: its arguments checked, then
// the refusal.
[[noreturn]] void refuse_render_to_file(const char* delegate, ClrHandle scene_handle, ClrHandle camera,
                                        const StringRef* file_name) {
    check_scene_and_camera(scene_handle, camera);
    scene::required_text(file_name, "fileName");
    catalogue::refuse_unmodelled(scene::kSceneType, delegate);
}

// The same into a TextureData, which stays as it was.
[[noreturn]] void refuse_render_to_bitmap(const char* delegate, ClrHandle scene_handle, ClrHandle camera,
                                          ClrHandle bitmap) {
    check_scene_and_camera(scene_handle, camera);
    if (!model_or_null<render::TextureDataModel>(bitmap, render::kTextureDataType))
        scene::throw_argument_null("bitmap");
    catalogue::refuse_unmodelled(scene::kSceneType, delegate);
}

} // namespace

void register_cameras() {
    for (const char* type : {kFrustumType, kCameraType, kLightType, kSkeletonType})
        clr::set_factory(type, [](const clr::TypeInfo* type) { return made(type); });

    catalogue::define(kCameraType, "ctor_001_Camera", +[](int32_t projection) {
        return clr::guard<ClrHandle>(nullptr, [&] { return construct(kCameraType, nullptr, "ProjectionType", &projection); });
    });
    catalogue::define(kCameraType, "ctor_002_Camera", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return construct(kCameraType, name, nullptr, nullptr); });
    });
    catalogue::define(kCameraType, "ctor_003_Camera", +[](const StringRef* name, int32_t projection) {
        return clr::guard<ClrHandle>(nullptr, [&] { return construct(kCameraType, name, "ProjectionType", &projection); });
    });
    catalogue::define(kCameraType, "call_000_MoveForward", +[](ClrHandle h, double distance) {
        clr::guard_void([&] {
            std::shared_ptr<EntityBagModel> camera = model<EntityBagModel>(h, kCameraType);
            math::Vector3 look_at = vector_of(*camera, "LookAt");
            const math::Vector3 direction = vector_of(*camera, "Direction");
            for (int i = 0; i < 3; ++i)
                look_at.c[i] += distance * direction.c[i];
            camera->bag_values["LookAt"] = object(math::boxed_object(look_at));
        });
    });
    catalogue::define(kLightType, "ctor_001_Light", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return construct(kLightType, name, nullptr, nullptr); });
    });
    catalogue::define(kLightType, "ctor_002_Light", +[](const StringRef* name, int32_t type) {
        return clr::guard<ClrHandle>(nullptr, [&] { return construct(kLightType, name, "LightType", &type); });
    });
    catalogue::define(kSkeletonType, "ctor_001_Skeleton", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return construct(kSkeletonType, name, nullptr, nullptr); });
    });
    catalogue::define(kSkeletonType, "ctor_002_Skeleton", +[](const StringRef* name, int32_t type) {
        return clr::guard<ClrHandle>(nullptr, [&] { return construct(kSkeletonType, name, "Type", &type); });
    });

    catalogue::define(scene::kSceneType, "call_000_Render", +[](ClrHandle h, ClrHandle camera, const StringRef* file) {
        clr::guard_void([&] { refuse_render_to_file("call_000_Render", h, camera, file); });
    });
    catalogue::define(scene::kSceneType, "call_001_Render",
                      +[](ClrHandle h, ClrHandle camera, const StringRef* file, const HandleRef* size,
                          const StringRef*) {
        clr::guard_void([&] {
            math::Vector2 read{};
            math::read_argument(size, read);
            refuse_render_to_file("call_001_Render", h, camera, file);
        });
    });
    catalogue::define(scene::kSceneType, "call_002_Render",
                      +[](ClrHandle h, ClrHandle camera, const StringRef* file, const HandleRef* size,
                          const StringRef*, ClrHandle) {
        clr::guard_void([&] {
            math::Vector2 read{};
            math::read_argument(size, read);
            refuse_render_to_file("call_002_Render", h, camera, file);
        });
    });
    catalogue::define(scene::kSceneType, "call_003_Render", +[](ClrHandle h, ClrHandle camera, ClrHandle bitmap) {
        clr::guard_void([&] { refuse_render_to_bitmap("call_003_Render", h, camera, bitmap); });
    });
    catalogue::define(scene::kSceneType, "call_004_Render", +[](ClrHandle h, ClrHandle camera, ClrHandle bitmap,
                                                                 ClrHandle) {
        clr::guard_void([&] { refuse_render_to_bitmap("call_004_Render", h, camera, bitmap); });
    });
}

} // namespace cameras
} // namespace bridge
