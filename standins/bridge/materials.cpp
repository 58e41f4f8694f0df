// The materials and textures of Zantor.Vantrel.Shading, and the material of a
// node:
//
//   Material          textures in named slots, in the order the slots were
//                     first filled: set_texture(name, texture) fills or
//                     replaces a slot (a null texture empties it; a null name
//                     is ArgumentNullException), get_texture(name) gives the
//                     very texture (null for an empty slot). Iterating a
//                     material hands out a new enumerator over TextureSlot
//                     objects (slot_name, texture) of the slots as they are.
//                     The slot names: MAP_SPECULAR "Specular", MAP_DIFFUSE
//                     "Diffuse", MAP_EMISSIVE "Emissive", MAP_AMBIENT
//                     "Ambient", MAP_NORMAL "Normal" and
//                     MAP_SPECULAR_GLOSSINESS "SpecularGlossiness".
//   PbrMaterial, PbrSpecularMaterial
//                     their texture properties are slots too: normal_texture
//                     "Normal", specular_texture "Specular", emissive_texture
//                     "Emissive", diffuse_texture "Diffuse",
//                     specular_glossiness_texture "SpecularGlossiness", and
//                     albedo_texture, occlusion_texture and metallic_roughness
//                     under "Albedo", "Occlusion" and "MetallicRoughness".
//                     PbrMaterial.from_material(m) is a new PbrMaterial with
//                     m's name and slots, and albedo the diffuse color of a
//                     Lambert or Phong material (null for a null material).
//   the colours, factors and other properties of materials, textures and
//                     techniques are kept as set (the catalogue's generic
//                     getters and setters); until set a texture's alpha is
//                     1.0 and uv_scale (1, 1). set_translation(u, v) sets
//                     uv_translation (u, v), set_scale(u, v) uv_scale (u, v),
//                     set_rotation(u, v) uv_rotation (u, v, 0).
//   ShaderMaterial    techniques: a live list of ShaderTechnique objects.
//   Node.material     the first of the node's materials (null for none);
//                     setting it replaces the first one (null removes it).
//                     create_child_node(name, entity, material) makes the
//                     child as (name, entity) does and gives it the material.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "generic_collections.h"
#include "math_core.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace materials {
namespace {

using scene::model;
using scene::model_or_null;
using scene::Q3DObjectModel;
using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;

constexpr const char* kMaterialType = "Zantor.Vantrel.Shading.Material";
constexpr const char* kLambertType = "Zantor.Vantrel.Shading.LambertMaterial";
constexpr const char* kPhongType = "Zantor.Vantrel.Shading.PhongMaterial";
constexpr const char* kPbrType = "Zantor.Vantrel.Shading.PbrMaterial";
constexpr const char* kPbrSpecularType = "Zantor.Vantrel.Shading.PbrSpecularMaterial";
constexpr const char* kShaderMaterialType = "Zantor.Vantrel.Shading.ShaderMaterial";
constexpr const char* kTextureBaseType = "Zantor.Vantrel.Shading.TextureBase";
constexpr const char* kTextureType = "Zantor.Vantrel.Shading.Texture";
constexpr const char* kTextureSlotType = "Zantor.Vantrel.Shading.TextureSlot";

constexpr const char* kSlotsHash = "E9A6BE90";
constexpr const char* kMaterialsHash = "C1EA6C92";
constexpr const char* kTechniquesHash = "27C48861";

class MaterialModel final : public Q3DObjectModel, public PropertyBag {
public:
    using Q3DObjectModel::Q3DObjectModel;
    std::vector<std::pair<std::u16string, std::shared_ptr<clr::Object>>> slots;

    std::shared_ptr<clr::Object> texture(const std::u16string& slot) const {
        for (const auto& entry : slots)
            if (entry.first == slot)
                return entry.second;
        return nullptr;
    }

    void set_texture(const std::u16string& slot, std::shared_ptr<clr::Object> texture) {
        for (auto entry = slots.begin(); entry != slots.end(); ++entry) {
            if (entry->first != slot)
                continue;
            // The texture replaced or taken out is released last: that may
            // run Python code (its properties' lists), which may read the
            // slots.
            std::shared_ptr<clr::Object> replaced = std::move(entry->second);
            if (texture)
                entry->second = std::move(texture);
            else
                slots.erase(entry);
            return;
        }
        if (texture)
            slots.emplace_back(slot, std::move(texture));
    }
};

class TextureModel final : public Q3DObjectModel, public PropertyBag {
public:
    using Q3DObjectModel::Q3DObjectModel;
};

BagValue object_value(std::shared_ptr<clr::Object> value) {
    BagValue stored;
    stored.kind = BagValue::Object;
    stored.object = std::move(value);
    return stored;
}

std::shared_ptr<MaterialModel> material_of(ClrHandle h) { return model<MaterialModel>(h, kMaterialType); }
std::shared_ptr<TextureModel> texture_of(ClrHandle h) { return model<TextureModel>(h, kTextureBaseType); }
std::shared_ptr<TextureModel> texture_or_null(ClrHandle h) { return model_or_null<TextureModel>(h, kTextureBaseType); }

std::shared_ptr<TextureModel> new_texture(const clr::TypeInfo* type) {
    auto made = std::make_shared<TextureModel>(type);
    BagValue alpha;
    alpha.kind = BagValue::Real;
    alpha.real = 1.0;
    made->bag_values["Alpha"] = alpha;
    made->bag_values["UVScale"] = object_value(math::boxed_object(math::Vector2{{1, 1}}));
    return made;
}

// A texture property of a PBR material that is one of its slots.
template <const char16_t* const* Slot>
void def_slot_property(const char* net_type, const char* property) {
    catalogue::define(net_type, std::string("get_") + property, +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(material_of(h)->texture(*Slot)); });
    });
    catalogue::define(net_type, std::string("set_") + property, +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] { material_of(h)->set_texture(*Slot, texture_or_null(value)); });
    });
}

const char16_t* const kSpecular = u"Specular";
const char16_t* const kDiffuse = u"Diffuse";
const char16_t* const kEmissive = u"Emissive";
const char16_t* const kAmbient = u"Ambient";
const char16_t* const kNormal = u"Normal";
const char16_t* const kSpecularGlossiness = u"SpecularGlossiness";
const char16_t* const kAlbedo = u"Albedo";
const char16_t* const kOcclusion = u"Occlusion";
const char16_t* const kMetallicRoughness = u"MetallicRoughness";

template <const char16_t* const* Name>
void def_constant(const char* net_type, const char* delegate) {
    catalogue::define(net_type, delegate, +[]() {
        return clr::guard<PyObject*>(nullptr, [] { return scene::text_result(std::u16string(*Name)); });
    });
}

// set_translation, set_scale, set_rotation: one vector property from (u, v).
const char kUVTranslation[] = "UVTranslation";
const char kUVScale[] = "UVScale";
const char kUVRotation[] = "UVRotation";

template <int Size, const char* Property>
void def_uv_method(const char* delegate) {
    catalogue::define(kTextureBaseType, delegate, +[](ClrHandle h, double u, double v) {
        const std::string name = Property;
        clr::guard_void([&] {
            std::shared_ptr<TextureModel> texture = texture_of(h);
            if constexpr (Size == 2)
                texture->bag_values[name] = object_value(math::boxed_object(math::Vector2{{u, v}}));
            else
                texture->bag_values[name] = object_value(math::boxed_object(math::vec3(u, v, 0)));
        });
    });
}

// The constructors that take only a name: (.NET type, delegate).
const scene::NamedConstructor kNamedConstructors[] = {
    {kLambertType, "ctor_001_LambertMaterial"}, {kPhongType, "ctor_001_PhongMaterial"},
    {kShaderMaterialType, "ctor_001_ShaderMaterial"}, {kTextureBaseType, "ctor_000_TextureBase"},
    {kTextureType, "ctor_001_Texture"}};

std::shared_ptr<generic::ListStore> node_materials(const std::shared_ptr<scene::NodeModel>& node) {
    return generic::owned_list(node, "Materials", kMaterialsHash);
}

void set_node_material(const std::shared_ptr<scene::NodeModel>& node, const std::shared_ptr<MaterialModel>& material) {
    std::shared_ptr<generic::ListStore> list = node_materials(node);
    if (!list->items.empty())
        list->items.erase(list->items.begin());
    if (material)
        list->items.insert(list->items.begin(), material);
}

} // namespace

void register_materials() {
    for (const char* type : {kMaterialType, kLambertType, kPhongType, kPbrType, kPbrSpecularType, kShaderMaterialType})
        clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<MaterialModel>(made); });
    for (const char* type : {kTextureBaseType, kTextureType})
        clr::set_factory(type, [](const clr::TypeInfo* made) { return new_texture(made); });

    // Named constructors.
    scene::define_named_constructors<kNamedConstructors>(std::make_index_sequence<std::size(kNamedConstructors)>());
    catalogue::define(kPbrType, "ctor_001_PbrMaterial", +[](const HandleRef* albedo) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            math::Vector3 color{};
            math::read_argument(albedo, color);
            auto made = std::make_shared<MaterialModel>(scene::type_of(kPbrType));
            made->bag_values["Albedo"] = object_value(math::boxed_object(color));
            return clr::new_handle(made);
        });
    });

    // The slots.
    catalogue::define(kMaterialType, "call_000_GetTexture", +[](ClrHandle h, const StringRef* slot) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<MaterialModel> self = material_of(h);
            return clr::new_handle(self->texture(scene::required_text(slot, "slotName")));
        });
    });
    catalogue::define(kMaterialType, "call_000_SetTexture", +[](ClrHandle h, const StringRef* slot, ClrHandle texture) {
        clr::guard_void([&] {
            std::shared_ptr<MaterialModel> self = material_of(h);
            self->set_texture(scene::required_text(slot, "slotName"), texture_or_null(texture));
        });
    });
    def_constant<&kSpecular>(kMaterialType, "getsa_MapSpecular");
    def_constant<&kDiffuse>(kMaterialType, "getsa_MapDiffuse");
    def_constant<&kEmissive>(kMaterialType, "getsa_MapEmissive");
    def_constant<&kAmbient>(kMaterialType, "getsa_MapAmbient");
    def_constant<&kNormal>(kMaterialType, "getsa_MapNormal");
    def_constant<&kSpecularGlossiness>(kPbrSpecularType, "getsa_MapSpecularGlossiness");

    using GetEnumerator = int32_t (*)(ClrHandle, HandleRef*);
    clr::register_delegate_fn<GetEnumerator>("Zantor.WrpGen.Generic.SiApiEnumerable_E9A6BE90", "GetEnumerator",
                                             +[](ClrHandle h, HandleRef* out) {
        return clr::guard<int32_t>(-1, [&] {
            std::shared_ptr<MaterialModel> self = material_of(h);
            if (!out)
                scene::throw_argument_null("enumerator");
            std::vector<std::shared_ptr<clr::Object>> slots;
            for (const auto& entry : self->slots) {
                std::shared_ptr<clr::Object> slot = catalogue::new_bag(kTextureSlotType);
                auto& bag = dynamic_cast<PropertyBag&>(*slot);
                BagValue name;
                name.kind = BagValue::Text;
                name.text = entry.first;
                bag.bag_values["SlotName"] = name;
                bag.bag_values["Texture"] = object_value(entry.second);
                slots.push_back(slot);
            }
            *out = HandleRef{vantrel::kHandleObject, generic::new_enumerator(kSlotsHash, std::move(slots))};
            return 0;
        });
    });

    def_slot_property<&kNormal>(kPbrType, "NormalTexture");
    def_slot_property<&kSpecular>(kPbrType, "SpecularTexture");
    def_slot_property<&kAlbedo>(kPbrType, "AlbedoTexture");
    def_slot_property<&kOcclusion>(kPbrType, "OcclusionTexture");
    def_slot_property<&kMetallicRoughness>(kPbrType, "MetallicRoughness");
    def_slot_property<&kEmissive>(kPbrType, "EmissiveTexture");
    def_slot_property<&kNormal>(kPbrSpecularType, "NormalTexture");
    def_slot_property<&kSpecularGlossiness>(kPbrSpecularType, "SpecularGlossinessTexture");
    def_slot_property<&kDiffuse>(kPbrSpecularType, "DiffuseTexture");
    def_slot_property<&kEmissive>(kPbrSpecularType, "EmissiveTexture");
    catalogue::define(kPbrType, "call_000_FromMaterial", +[](ClrHandle material) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            std::shared_ptr<MaterialModel> source = model_or_null<MaterialModel>(material, kMaterialType);
            if (!source)
                return nullptr;
            auto made = std::make_shared<MaterialModel>(scene::type_of(kPbrType));
            made->name = source->name;
            made->slots = source->slots;
            auto diffuse = source->bag_values.find("DiffuseColor");
            if (diffuse != source->bag_values.end() && diffuse->second.kind == BagValue::Object)
                made->bag_values["Albedo"] = object_value(copy_if_value(diffuse->second.object));
            return clr::new_handle(made);
        });
    });
    catalogue::define(kShaderMaterialType, "get_Techniques", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            std::shared_ptr<MaterialModel> self = model<MaterialModel>(h, kShaderMaterialType);
            return HandleRef{vantrel::kHandleObject,
                             generic::list_handle(generic::owned_list(self, "Techniques", kTechniquesHash))};
        });
    });

    def_uv_method<2, kUVTranslation>("call_000_SetTranslation");
    def_uv_method<2, kUVScale>("call_000_SetScale");
    def_uv_method<3, kUVRotation>("call_000_SetRotation");

    // The material of a node.
    using scene::kNodeType;
    using scene::NodeModel;
    catalogue::define(kNodeType, "get_Material", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            std::shared_ptr<generic::ListStore> list = node_materials(model<NodeModel>(h, kNodeType));
            return list->items.empty() ? nullptr : clr::new_handle(list->items.front());
        });
    });
    catalogue::define(kNodeType, "set_Material", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            std::shared_ptr<NodeModel> node = model<NodeModel>(h, kNodeType);
            set_node_material(node, model_or_null<MaterialModel>(value, kMaterialType));
        });
    });
    using CreateChild = ClrHandle (*)(ClrHandle, const StringRef*, ClrHandle);
    static const CreateChild create_child = catalogue::defined<CreateChild>(kNodeType, "call_003_CreateChildNode");
    catalogue::define(kNodeType, "call_004_CreateChildNode",
                      +[](ClrHandle h, const StringRef* name, ClrHandle entity, ClrHandle material) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            std::shared_ptr<MaterialModel> given = model_or_null<MaterialModel>(material, kMaterialType);
            ClrHandle child = create_child(h, name, entity);
            if (!child)
                return nullptr; // create_child left its .NET error pending
            set_node_material(model<NodeModel>(child, kNodeType), given);
            return child;
        });
    });
}

} // namespace materials
} // namespace bridge
