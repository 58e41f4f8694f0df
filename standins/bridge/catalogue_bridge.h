// The catalogued classes of the bridge assembly: their .NET types, and a
// delegate for every catalogued member. A member with real behaviour is a
// typed function registered through define(); every other member is served by
// one generic handler behind a libffi closure made with the member's exact C
// signature, read from the catalogue the module's wrappers are generated from
// (a method it serves is not modelled and refuses with NotSupportedException).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime.h"

namespace bridge {

// A boxed value struct: casting, reading or assigning it hands out a new box
// holding a copy, as .NET does.
class ValueCopy {
public:
    virtual ~ValueCopy() = default;
    virtual std::shared_ptr<clr::Object> copy_value() const = 0;
};

// A value a property bag keeps for one property.
struct BagValue {
    enum Kind { Null, Bool, Int, Real, Text, Bytes, Object } kind = Null;
    int64_t integer = 0;
    double real = 0;
    std::u16string text;
    std::vector<uint8_t> bytes;
    std::shared_ptr<clr::Object> object;

    int64_t as_integer() const { return kind == Real ? static_cast<int64_t>(real) : integer; }
    double as_real() const { return kind == Real ? real : static_cast<double>(integer); }
};

// The properties the generic getters and setters keep for an object, keyed by
// the property's .NET name: every object of a class without behaviour of its
// own, and the model objects whose classes give only some of their members
// typed functions (the others keep their values here).
class PropertyBag {
public:
    virtual ~PropertyBag() = default;
    std::map<std::string, BagValue> bag_values;
};

// A copy of a boxed value struct (when it is one), otherwise the object itself.
std::shared_ptr<clr::Object> copy_if_value(const std::shared_ptr<clr::Object>& object);

// Loads the catalogue: registers every catalogued .NET type, the real
// behaviour of the math value types, and the resolver of everything else.
void register_catalogue();

// The math value types (math_types.cpp); called by register_catalogue.
void register_math_types();

// The reference classes of Zantor.Vantrel.Utilities with behaviour of their
// own (utility_classes.cpp); called by register_catalogue after the math types.
void register_utility_classes();

// The reference classes of the root module Zantor.Vantrel with behaviour of
// their own (root_classes.cpp); called by register_catalogue after the
// utility classes.
void register_root_classes();

// The load and save options and the format classes of Zantor.Vantrel.Formats
// (io_options.cpp) and the glTF structural metadata (gltf_metadata.cpp);
// called by register_catalogue after the root classes, whose file formats
// they use.
void register_io_options();
void register_gltf_metadata();

// The curves, end points and profiles of Zantor.Vantrel.Entities and
// Zantor.Vantrel.Profiles (curves.cpp, profiles.cpp); called by
// register_catalogue after the options.
void register_curve_classes();

// The cameras, lights and skeletons of Zantor.Vantrel.Entities with
// Scene.render (cameras.cpp), the animation model with the scene's clips and
// the properties' bind points (animation.cpp), the deformers (deformers.cpp),
// and the materials and textures with the node's material (materials.cpp);
// called by register_catalogue after the curves.
namespace cameras { void register_cameras(); }
namespace animation { void register_animation(); }
namespace deformers { void register_deformers(); }
namespace materials { void register_materials(); }

// The geometries, meshes, vertex elements and polygon tools (mesh.cpp), the
// triangle meshes (trimesh.cpp) and PlyFormat's encoding and decoding of
// geometries (ply_format.cpp); called by register_catalogue after the
// materials.
namespace mesh {
void register_meshes();
void register_tri_meshes();
void register_ply_format(); // ply_format.cpp
} // namespace mesh

// The renderer, its targets, textures, buffers, push constants and texture
// data (render.cpp), and the texture codec registry (codecs.cpp); called by
// register_catalogue after the materials.
namespace render {
void register_render();
void register_codecs();
} // namespace render
// The primitive shapes (primitives.cpp), the solids (solids.cpp) and the
// shapes, NURBS surfaces and patches (surfaces.cpp) of
// Zantor.Vantrel.Entities; called by register_catalogue after the meshes.
namespace solids {
void register_primitives();
void register_solids();
} // namespace solids
namespace surfaces { void register_surfaces(); }

namespace catalogue {

// The C form of a parameter or result; Opt is the 16-byte optional a member
// returns by value (OptionalHandle, vantrel::OptionalObject), OptI32 the
// 8-byte optional int32, enum or Boolean passed or returned by value
// (vantrel::OptionalInt32, vantrel::OptionalBool), Ref a vantrel::HandleRef
// returned by value.
enum class CType { Void, F64, F32, I16, U16, I32, U32, I64, U8, Ptr, Opt, OptI32, Ref };

struct OptionalHandle {
    int32_t has_value;
    vantrel::ClrHandle handle;
};

template <class T>
struct unsupported : std::false_type {};

template <class T>
constexpr CType ctype_of() {
    if constexpr (std::is_void_v<T>)
        return CType::Void;
    else if constexpr (std::is_pointer_v<T>)
        return CType::Ptr;
    else if constexpr (std::is_same_v<T, double>)
        return CType::F64;
    else if constexpr (std::is_same_v<T, float>)
        return CType::F32;
    else if constexpr (std::is_same_v<T, int16_t>)
        return CType::I16;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return CType::U16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return CType::I32;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return CType::U32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return CType::I64;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return CType::U8;
    else if constexpr (std::is_same_v<T, OptionalHandle>)
        return CType::Opt;
    else if constexpr (std::is_same_v<T, vantrel::OptionalInt32> || std::is_same_v<T, vantrel::OptionalBool>)
        return CType::OptI32;
    else if constexpr (std::is_same_v<T, vantrel::OptionalObject>)
        return CType::Opt;
    else if constexpr (std::is_same_v<T, vantrel::HandleRef>)
        return CType::Ref;
    else
        static_assert(unsupported<T>::value, "no catalogue code for this C type");
}

// Registers `function` as the delegate of a catalogued member of the class
// whose .NET type is `net_type`. A member the catalogue does not list, or
// whose C signature differs from the catalogue's, is refused: one line on
// stderr, counted under "Standin.Catalogue.UnknownDelegate" or
// "Standin.Catalogue.SignatureMismatch". The class's member lines are read
// when it is first used: until then the function waits (and define answers
// true), and a later function of the same member replaces it.
bool define_raw(std::string_view net_type, std::string_view delegate, void* function, CType result,
                const CType* params, size_t count);

// The C forms of a function's parameters (one more, so that no list is
// empty).
template <class... A>
inline constexpr CType parameter_ctypes[] = {ctype_of<A>()..., CType::Void};

template <class R, class... A>
bool define(std::string_view net_type, std::string_view delegate, R (*function)(A...)) {
    return define_raw(net_type, delegate, reinterpret_cast<void*>(function), ctype_of<R>(), parameter_ctypes<A...>,
                      sizeof...(A));
}

// Whether the catalogue lists the member with exactly this C signature.
bool fits_raw(std::string_view net_type, std::string_view delegate, CType result, const CType* params,
              size_t count);
bool fits_raw(std::string_view net_type, std::string_view delegate, CType result,
              const std::vector<CType>& params);

// As define(), for a member whose catalogue line names a type the generator
// has no word for yet (its codes are "unknown"): registered once the
// catalogue gives it the function's own C signature, and quietly left to the
// generic handler until then. False while it waits.
template <class R, class... A>
bool define_pending(std::string_view net_type, std::string_view delegate, R (*function)(A...)) {
    if (!fits_raw(net_type, delegate, ctype_of<R>(), parameter_ctypes<A...>, sizeof...(A)))
        return false;
    return define(net_type, delegate, function);
}

// The registered type of a catalogued class, by .NET name; null when unknown.
const clr::TypeInfo* type_named(std::string_view net_type);

// Property bags: the objects of the catalogued classes without behaviour of
// their own, whose properties the generic getters and setters keep by .NET
// property name. A new bag of a catalogued (or any registered) type; null for
// an unknown type.
std::shared_ptr<clr::Object> new_bag(const std::string& net_type);
// Stores a property of a bag, as its setter would; false when the object is
// no bag. A null object is the property set to null.
bool bag_set_object(clr::Object& bag, const std::string& property, std::shared_ptr<clr::Object> value);
bool bag_set_integer(clr::Object& bag, const std::string& property, int64_t value);
// The object a bag's property holds; null when the object is no bag, or the
// property holds no object (never set, null, or a value).
std::shared_ptr<clr::Object> bag_object(clr::Object& bag, const std::string& property);
// The properties a bag holds (those set, and object properties read once),
// by name, each as "<kind>:<value>": "null", "int:<n>" (truth values too),
// "double:<%.17g>", "string:<text>", "bytes:<hex>" or
// "object:<.NET type>". Empty for an object that is no bag.
std::vector<std::pair<std::string, std::u16string>> bag_entries(clr::Object& bag);

// Refuses a catalogued method the stand-in does not model exactly as the
// generic handler refuses every method without behaviour of its own:
// System.NotSupportedException "<.NET class>.<method> is not modelled by this
// build.", the method read from its delegate ("call_<n>_<Method>"). For a
// typed member that checks its arguments, as .NET does, before it refuses.
[[noreturn]] void refuse_unmodelled(std::string_view net_type, std::string_view delegate);

// Journals a call of a catalogued member exactly as the generic handler
// journals its calls ("<.NET type>.<delegate>(<argument>; ...)", each
// argument decoded by the member's catalogue code), for a typed member whose
// calls stay visible the same way. `arguments` points at each argument in
// the member's parameter order. Nothing for a member the catalogue does not
// list.
void journal_call(const std::string& net_type, const std::string& delegate,
                  const std::vector<const void*>& arguments);
// The same for a member of an instance: looks the instance `h` up first
// (NullReferenceException for a null one), then journals the call.
void journal_member(vantrel::ClrHandle h, const std::string& net_type, const std::string& delegate,
                    const std::vector<const void*>& arguments);

// The function define() registered for a catalogued member, so that one
// class's behaviour can use another's; null when the member has none.
void* defined_raw(std::string_view net_type, std::string_view delegate);

template <class F>
F defined(std::string_view net_type, std::string_view delegate) {
    return reinterpret_cast<F>(defined_raw(net_type, delegate));
}

} // namespace catalogue
} // namespace bridge
