// The renderer of Zantor.Vantrel.Render and what it draws into:
//
//   Renderer          made by create_renderer; its render factory is a
//                     generic object whose create methods are the stand-in's.
//                     render(target) clears, for each enabled viewport of the
//                     target in z order, the viewport's area of the target's
//                     first colour texture to its background colour (alpha
//                     255), and draws nothing of the scene the viewport's
//                     camera sees; a viewport without camera (frustum) throws
//                     System.InvalidOperationException "A viewport without a
//                     camera cannot be rendered." and a null target
//                     ArgumentNullException. post_processings is a live list
//                     holding one effect, "grayscale"; get_post_processing(name)
//                     finds one by name (null for none or a null name);
//                     execute(effect, target) runs "grayscale" (each pixel its
//                     luma) on the target's first colour texture. After Dispose
//                     (a `with` block's end) render and execute throw
//                     System.ObjectDisposedException. Its other properties
//                     are kept as set.
//   RenderFactory     create_render_texture(parameters, [targets,] width,
//                     height): a render texture with `targets` (1 by default)
//                     2D colour textures and a 2D depth texture of that size;
//                     create_cube_render_texture: one cube-map colour texture;
//                     create_render_window(parameters, handle): an off-screen
//                     320 x 240 window target; create_texture_unit([type]): a
//                     1 x 1 texture of the type (2D by default); the buffers
//                     are objects of their interfaces; create_shader_program(
//                     None) gives null. Descriptor sets and pipelines are not
//                     modelled: create_descriptor_set and create_pipeline
//                     refuse (NotSupportedException, as every catalogued
//                     method without behaviour of its own does), and so do
//                     the entity renderers' members and the renderer's
//                     clear_cache and register_entity_renderer.
//                     A null RenderParameters or WindowHandle is
//                     ArgumentNullException; a size below 1
//                     ArgumentOutOfRangeException.
//   render targets    size (width, height) and setting it resizes the colour
//                     textures (cleared); create_viewport(camera[, color][,
//                     rect]) adds a viewport to the live list `viewports`;
//                     a render texture's `targets` is a live list holding its
//                     colour textures (render paints the first it was made
//                     with).
//   Viewport          camera (frustum), background color (default black),
//                     area (default the whole target), enabled (True), z_order
//                     (0), depth_clear (1.0) as set; render_target is the
//                     target it was made on (null once that is gone).
//   texture units     RGBA pixels per face; width, height, depth and type from
//                     the texture, the sampling settings kept as set (scale
//                     (1, 1) until set). to_bitmap gives a TextureData in
//                     R8G8B8A8 (stride width * 4), load(bitmap) takes a
//                     bitmap's size and pixels (converted), save(bitmap)
//                     writes the texture into the bitmap; the file overloads
//                     throw System.NotSupportedException.
//   buffers           load_data(bytes) keeps a copy; load_data of a vertex
//                     buffer with a Python list or sequence keeps its items as
//                     32-bit floats; size is the bytes kept, an index buffer's
//                     count the 32-bit indices among them. load_data(tri_mesh)
//                     takes room for the mesh's vertex bytes (and its vertex
//                     declaration) or for its indices at 32 bits each; a null
//                     mesh is ArgumentNullException. An index buffer's
//                     load_data(indices) of an Int32 array (or a Python list
//                     or sequence of ints) keeps them at 32 bits each.
//   PushConstant      write appends the value's bytes (little-endian 32-bit
//                     ints and floats; a matrix row by row) and returns the
//                     push constant itself; commit(stage, command_list) hands
//                     a Python command list push_constants(stage, bytes)
//                     through its invoker (a Python error comes back as
//                     System.InvalidOperationException with its text),
//                     journals "PushConstant.commit <n> bytes to a .NET command
//                     list" for a .NET one, and empties the block.
//   TextureData       width, height, stride, bytes per pixel, pixel format and
//                     the pixel bytes (data, a new bytearray). Made over raw
//                     bytes, its sizes must agree: none negative
//                     (ArgumentOutOfRangeException naming it), a pixel the
//                     size of the format's pixels (ArgumentException; formats
//                     the stand-in does not lay out take any size), rows of
//                     at least width x pixel size bytes (out of range
//                     "stride") and data that holds all rows
//                     (ArgumentException). An image whose rows or bytes would
//                     not fit one .NET byte array (0x7FFFFFC7 bytes) is
//                     ArgumentException before anything is allocated, and
//                     the pixel readers check an image's sizes again before
//                     they read it; transform_
//                     pixel_format and map_pixels convert between the 8-bit
//                     RGB layouts; save and from_stream go through the codec
//                     registry (codecs.cpp), the file overloads throw
//                     System.NotSupportedException.
//   PixelMapping      a copy of the mapped pixels (writing to it changes
//                     nothing).
//   EntityRendererKey two keys of one name are equal and hash alike.
//   DriverException, RenderParameters, ShaderVariable
//                     keep their constructors' values as their properties.
//   Scene.render(camera, bitmap[, options])
//                     draws no geometry and refuses as not modelled, as its
//                     overloads into a file do (cameras.cpp).
//
// Test export (ctypes): standin_render_target_texture(target, index) a fresh
// handle of a render target's colour texture (null out of range), for the
// tests that reach it before the list of targets comes with the generic lists.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "math_core.h"
#include "mesh_model.h"
#include "render_model.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace render {
namespace {

using scene::model;
using scene::model_or_null;
using vantrel::ByteBufferRef;
using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;

// The compiler joins adjacent string literals, so RENDER_TYPE("Viewport") is the one literal
// "Zantor.Vantrel.Render.Viewport". The argument has to be a literal itself; a variable would not
// compile.
#define RENDER_TYPE(name) "Zantor.Vantrel.Render." name
constexpr const char* kRendererType = RENDER_TYPE("Renderer");
constexpr const char* kRenderFactoryType = RENDER_TYPE("RenderFactory");
constexpr const char* kRenderStateType = RENDER_TYPE("RenderState");
constexpr const char* kViewportType = RENDER_TYPE("Viewport");
constexpr const char* kPostProcessingType = RENDER_TYPE("PostProcessing");
constexpr const char* kPushConstantType = RENDER_TYPE("PushConstant");
constexpr const char* kPixelMappingType = RENDER_TYPE("PixelMapping");
constexpr const char* kTextureUnitType = RENDER_TYPE("ITextureUnit");
constexpr const char* kTexture1DType = RENDER_TYPE("ITexture1D");
constexpr const char* kTexture2DType = RENDER_TYPE("ITexture2D");
constexpr const char* kCubemapType = RENDER_TYPE("ITextureCubemap");
constexpr const char* kRenderTargetType = RENDER_TYPE("IRenderTarget");
constexpr const char* kRenderTextureType = RENDER_TYPE("IRenderTexture");
constexpr const char* kRenderWindowType = RENDER_TYPE("IRenderWindow");
constexpr const char* kBufferType = RENDER_TYPE("IBuffer");
constexpr const char* kVertexBufferType = RENDER_TYPE("IVertexBuffer");
constexpr const char* kIndexBufferType = RENDER_TYPE("IIndexBuffer");
constexpr const char* kDescriptorSetType = RENDER_TYPE("IDescriptorSet");
constexpr const char* kPipelineType = RENDER_TYPE("IPipeline");
constexpr const char* kShaderProgramType = RENDER_TYPE("ShaderProgram");
// The stand-in's own classes behind the interfaces.
constexpr const char* kTexture1DClass = RENDER_TYPE("Texture1D");
constexpr const char* kTexture2DClass = RENDER_TYPE("Texture2D");
constexpr const char* kTexture3DClass = RENDER_TYPE("Texture3D");
constexpr const char* kCubemapClass = RENDER_TYPE("TextureCubemap");
constexpr const char* kRenderTextureClass = RENDER_TYPE("RenderTexture");
constexpr const char* kRenderWindowClass = RENDER_TYPE("RenderWindow");
constexpr const char* kBufferClass = RENDER_TYPE("Buffer");
constexpr const char* kVertexBufferClass = RENDER_TYPE("VertexBuffer");
constexpr const char* kIndexBufferClass = RENDER_TYPE("IndexBuffer");
constexpr const char* kDescriptorSetClass = RENDER_TYPE("DescriptorSet");
constexpr const char* kPipelineClass = RENDER_TYPE("Pipeline");
#undef RENDER_TYPE
constexpr const char* kRelativeRectangleType = "Zantor.Vantrel.Utilities.RelativeRectangle";
constexpr const char* kRectType = "Zantor.Vantrel.Utilities.Rect";

// Each of these goes to generic::owned_list together with one property name. "Targets" is looked
// up in two places, new_target and get_Targets, and both have to pass the same name and constant.
constexpr const char* kViewportsHash = "BAC1F9A7";
constexpr const char* kPostProcessingsHash = "1588A005";
constexpr const char* kTargetsHash = "767F7EF2";

// TextureType values.
constexpr int32_t kTexture1D = 0;
// Also the type used where none is given: for the overload of CreateTextureUnit without a type,
// for depth textures and for the class that texture_class falls back to.
constexpr int32_t kTexture2D = 1;
constexpr int32_t kTexture3D = 2;
constexpr int32_t kCubeMap = 3;

// Marked noreturn, like throw_out_of_range, so that callers can end a branch or a value-returning
// lambda with it and need no return statement after it.
[[noreturn]] void throw_not_supported(const std::string& message) { throw_net("System.NotSupportedException", message); }

[[noreturn]] void throw_out_of_range(const char* parameter) {
    throw_net("System.ArgumentOutOfRangeException",
              std::string("Specified argument was out of the range of valid values. (Parameter '") + parameter + "')");
}

// A property bag of a catalogued class whose members are the generic ones.
class Bag final : public clr::Object, public PropertyBag {
public:
    using Object::Object;
};

// Booleans are stored this way too, as 0 or 1. A viewport's "Enabled" starts as integer 1, and
// render reads it back through bag_integer, taking nonzero as true.
BagValue integer_value(int64_t value) {
    BagValue stored;
    stored.kind = BagValue::Int;
    stored.integer = value;
    return stored;
}

BagValue real_value(double value) {
    BagValue stored;
    stored.kind = BagValue::Real;
    stored.real = value;
    return stored;
}

// A null object is stored as kind Null, so the entry exists but bag_object_of returns null for it.
// A viewport made without a camera therefore reads the same as one whose "Frustum" entry is
// absent, and render treats both alike.
BagValue object_value(std::shared_ptr<clr::Object> value) {
    BagValue stored;
    stored.kind = value ? BagValue::Object : BagValue::Null;
    stored.object = std::move(value);
    return stored;
}

// The caller chooses what a property that was never set means: render passes 0 for "ZOrder" and 1
// for "Enabled", so a bag without these entries counts as enabled at depth order 0.
int64_t bag_integer(const PropertyBag& bag, const char* property, int64_t absent) {
    auto found = bag.bag_values.find(property);
    return found == bag.bag_values.end() ? absent : found->second.as_integer();
}

// Returns null both for a property that is absent and for one holding something other than an
// object, such as a number. Callers test the pointer and need not look at the kind.
std::shared_ptr<clr::Object> bag_object_of(const PropertyBag& bag, const char* property) {
    auto found = bag.bag_values.find(property);
    return found != bag.bag_values.end() && found->second.kind == BagValue::Object ? found->second.object : nullptr;
}

math::Vector2 vec2(double x, double y) {
    math::Vector2 value{};
    value.c[0] = x;
    value.c[1] = y;
    return value;
}

// The object a HandleRef argument names (null for a null one).
std::shared_ptr<clr::Object> referenced(const HandleRef* reference) {
    // Python objects and sequences have kinds of their own and give null here, so a caller that
    // refuses null refuses them as well. The pointer is resolved as a handle only after the kind
    // has been checked.
    if (!reference || !reference->pointer ||
        (reference->kind != vantrel::kHandleObject && reference->kind != vantrel::kHandleStruct))
        return nullptr;
    return clr::resolve(reference->pointer);
}

// ---------------------------------------------------------------------------
// Texture data
// ---------------------------------------------------------------------------

// The 8-bit RGB layouts by PixelFormat value: the channel of each byte.
const char* channel_order(int32_t format) {
    // The null result doubles as the test for a convertible format: converted refuses when either
    // side gives null, and save_bitmap falls back to RGBA. The length of each string has to equal
    // pixel_size of the same format (3 for 11 and 12, 4 for 13 to 18), because converted indexes
    // the string by pixel bytes.
    switch (format) {
    case 11: return "RGB";
    case 12: return "BGR";
    case 13: return "ARGB";
    case 14: return "ABGR";
    case 15: return "BGRA";
    case 16: return "RGBA";
    case 17: return "XRGB";
    case 18: return "XBGR";
    default: return nullptr;
    }
}

// An image of `pixels` RGBA rows (packed) in the format.
std::shared_ptr<TextureDataModel> image_from_rgba(int32_t width, int32_t height, const std::vector<uint8_t>& rgba,
                                                  int32_t format) {
    // `rgba` must hold width * height * 4 bytes, since it replaces the zeroed pixels while the
    // stride of width * 4 stays as new_texture_data set it. For RGBA the image itself is returned;
    // for another format converted makes a second one from it.
    auto image = new_texture_data(width, height, kFormatR8G8B8A8);
    image->pixels = rgba;
    return format == kFormatR8G8B8A8 ? image : converted(*image, format);
}

// ---------------------------------------------------------------------------
// Texture units
// ---------------------------------------------------------------------------

class TextureUnitModel final : public clr::Object, public PropertyBag {
public:
    // Scale and Scroll are put into the bag up front, so reading them before they are set finds a
    // value. The call of resize then gives the unit its size and its zeroed pixels, so a unit has
    // its faces from construction on.
    TextureUnitModel(const clr::TypeInfo* type, int32_t texture_type, int32_t width, int32_t height)
        : Object(type), texture_type(texture_type) {
        bag_values["Scale"] = object_value(math::boxed_object(vec2(1, 1)));
        bag_values["Scroll"] = object_value(math::boxed_object(vec2(0, 0)));
        resize(width, height);
    }

    // Throws away the old pixels even when the size stays the same; nothing is scaled or kept.
    // Each face becomes width * height * 4 zero bytes, which is transparent black: 2 x 2 pixels
    // take 16 bytes, and a cube map holds six such faces. The sizes are not checked here, so
    // callers must pass none below zero.
    void resize(int32_t new_width, int32_t new_height) {
        width = new_width;
        height = new_height;
        faces.assign(texture_type == kCubeMap ? 6 : 1,
                     std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
    }

    // Decides the number of faces in resize and is what get_Type reports. It has to be set before
    // the constructor's body calls resize, which the member initialiser does.
    int32_t texture_type;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> faces; // RGBA rows, packed
};

// Values without a case of their own get the 2D class. The number given is still what new_texture
// stores in the unit, as the class is chosen separately from it.
const char* texture_class(int32_t texture_type) {
    switch (texture_type) {
    case kTexture1D: return kTexture1DClass;
    case kTexture3D: return kTexture3DClass;
    case kCubeMap: return kCubemapClass;
    default: return kTexture2DClass;
    }
}

// The class is looked up when a texture is made, so register_types must have run before the first
// call.
std::shared_ptr<TextureUnitModel> new_texture(int32_t texture_type, int32_t width, int32_t height) {
    return std::make_shared<TextureUnitModel>(clr::find_type(texture_class(texture_type)), texture_type, width,
                                              height);
}

std::shared_ptr<TextureUnitModel> texture(ClrHandle handle) {
    return model<TextureUnitModel>(handle, kTextureUnitType);
}

std::vector<uint8_t>& face(TextureUnitModel& unit, int32_t index) {
    // The range follows from the faces the unit has: 0 to 5 for a cube map and 0 alone for the
    // other types. The 1D and 2D entry points pass 0, while the cube map's pass on the caller's
    // side.
    if (index < 0 || index >= static_cast<int32_t>(unit.faces.size()))
        throw_out_of_range("side");
    return unit.faces[static_cast<size_t>(index)];
}

ClrHandle to_bitmap(TextureUnitModel& unit, int32_t side) {
    // A face is already packed RGBA, which is exactly the layout of a new R8G8B8A8 image of the
    // same size, so the bytes are copied over without conversion. The bitmap owns its copy: later
    // painting on the texture does not show in it.
    auto image = new_texture_data(unit.width, unit.height, kFormatR8G8B8A8);
    image->pixels = face(unit, side);
    return clr::new_handle(image);
}

void load_bitmap(TextureUnitModel& unit, int32_t side, ClrHandle bitmap) {
    auto image = model_or_null<TextureDataModel>(bitmap, kTextureDataType);
    if (!image)
        scene::throw_argument_null("bitmap");
    // The conversion comes before the unit is touched, so a bitmap in a format that cannot be
    // converted, or with sizes that do not fit its bytes, throws and leaves the texture as it was.
    // It also removes padding: the result has rows of exactly width * 4 bytes, as a face needs.
    auto rgba = converted(*image, kFormatR8G8B8A8);
    // The faces of a unit share one size, so a bitmap of another size resizes the whole unit,
    // which blanks its faces. Filling a cube map side by side therefore needs six bitmaps of one
    // size; a differing one clears the sides loaded before it.
    if (unit.width != image->width || unit.height != image->height)
        unit.resize(image->width, image->height);
    face(unit, side) = rgba->pixels;
}

void save_bitmap(TextureUnitModel& unit, int32_t side, ClrHandle bitmap) {
    auto image = model_or_null<TextureDataModel>(bitmap, kTextureDataType);
    if (!image)
        scene::throw_argument_null("bitmap");
    // The bitmap keeps its own pixel format if that is one of the 8-bit RGB layouts, so a BGR
    // bitmap is filled with BGR bytes. With another format it is turned into an RGBA bitmap, and
    // its format field changes accordingly below.
    auto made = image_from_rgba(unit.width, unit.height, face(unit, side),
                                channel_order(image->format) ? image->format : kFormatR8G8B8A8);
    // The bitmap's old size does not matter: sizes, stride and pixels are replaced together,
    // because they describe one another and the readers compare them. The new image was finished
    // before this point, so a failed conversion leaves the bitmap unchanged.
    image->width = made->width;
    image->height = made->height;
    image->stride = made->stride;
    image->bytes_per_pixel = made->bytes_per_pixel;
    image->format = made->format;
    image->pixels = std::move(made->pixels);
}

// ---------------------------------------------------------------------------
// Render targets and viewports
// ---------------------------------------------------------------------------

class RenderTargetModel final : public scene::Q3DObjectModel, public PropertyBag {
public:
    using Q3DObjectModel::Q3DObjectModel;
    // The size that get_Size reports and that paint clips to. new_target sets it along with the
    // textures' sizes, and resize changes both.
    int32_t width = 0;
    int32_t height = 0;
    // The textures the target was made with, and the ones that resize, paint and execute work on.
    // The list Python sees is a separate store filled from this vector in new_target, so adding or
    // removing items there changes nothing here.
    std::vector<std::shared_ptr<TextureUnitModel>> targets;
    // Null for render windows, which new_target makes without depth; resize therefore checks it
    // first.
    std::shared_ptr<TextureUnitModel> depth;

    // Clears the colour and the depth textures as a side effect, also for an unchanged size,
    // because each unit's resize starts from zeroed pixels. Textures that were put into the
    // "Targets" list later are not reached.
    void resize(int32_t new_width, int32_t new_height) {
        width = new_width;
        height = new_height;
        for (auto& unit : targets)
            unit->resize(width, height);
        if (depth)
            depth->resize(width, height);
    }
};

std::shared_ptr<RenderTargetModel> new_target(const char* net_class, int32_t targets, int32_t colour_type,
                                              int32_t width, int32_t height, bool with_depth) {
    // The target has to be owned by a shared_ptr before its list is made, because owned_list takes
    // the owner as one. With three targets of 64 x 32, three separate units of 64 * 32 * 4 = 8192
    // bytes each are made.
    auto target = std::make_shared<RenderTargetModel>(clr::find_type(net_class));
    target->width = width;
    target->height = height;
    for (int32_t i = 0; i < targets; ++i)
        target->targets.push_back(new_texture(colour_type, width, height));
    // The list gets the same texture objects as the vector, not copies, so painting on the target
    // shows in the textures taken from the list. A target of a window class gets the list too,
    // though get_Targets is defined on the render texture interface.
    auto listed = generic::owned_list(target, "Targets", kTargetsHash);
    listed->items.assign(target->targets.begin(), target->targets.end());
    if (with_depth)
        target->depth = new_texture(kTexture2D, width, height);
    return target;
}

// Works for render textures and windows alike, as both classes use RenderTargetModel and it asks
// for the interface they have in common.
std::shared_ptr<RenderTargetModel> target_of(ClrHandle handle) {
    return model<RenderTargetModel>(handle, kRenderTargetType);
}

// create_viewport, render and get_Viewports reach the list through this one function, so they
// share the same name and constant and see each other's changes.
std::shared_ptr<generic::ListStore> viewports(const std::shared_ptr<RenderTargetModel>& target) {
    return generic::owned_list(target, "Viewports", kViewportsHash);
}

// A viewport keeps its values in its bag; the target it was made on lives
// on while a handle of the viewport does.
class ViewportModel final : public clr::Object, public PropertyBag, public scene::Anchored {
public:
    // Defaults that are plain values are set here. Area is left out, since making a
    // RelativeRectangle needs a call into the catalogue; create_viewport adds it, and
    // absolute_area takes an absent one as the whole target.
    explicit ViewportModel(const clr::TypeInfo* type) : Object(type) {
        bag_values["Enabled"] = integer_value(1);
        bag_values["DepthClear"] = real_value(1.0);
        bag_values["BackgroundColor"] = object_value(math::boxed_object(math::vec3(0, 0, 0)));
    }
    std::shared_ptr<clr::Object> anchor() override { return target.lock(); }
    // Weak on purpose of ownership: the target's list holds its viewports, so a strong pointer
    // back would form a cycle that is never freed. Once the target is gone, lock() gives null,
    // which both anchor and get_RenderTarget pass on.
    std::weak_ptr<RenderTargetModel> target;
};

// A new RelativeRectangle covering its whole parent.
std::shared_ptr<clr::Object> whole_area() {
    // Goes through the registered FromScale function rather than building the rectangle here, so
    // the model class stays that of the rectangle's own implementation. The scales (0, 0, 1, 1)
    // are left, top, width and height as fractions of the parent.
    auto from_scale = catalogue::defined<ClrHandle (*)(float, float, float, float)>(kRelativeRectangleType,
                                                                                    "call_000_FromScale");
    ClrHandle made = from_scale(0, 0, 1, 1);
    // Resolving gives a shared_ptr that keeps the object alive, so the handle can be released
    // straight away. Without the release the handle would stay behind after every viewport made
    // with the default area.
    std::shared_ptr<clr::Object> area = clr::resolve(made);
    clr::release_handle(made);
    return area;
}

ClrHandle create_viewport(ClrHandle h, ClrHandle camera, const HandleRef* color, const HandleRef* rect) {
    // The target is resolved first and the viewport joins its list last. An exception in between,
    // from the color or from the rect, leaves the target's list without a half-made viewport.
    auto target = target_of(h);
    auto viewport = std::make_shared<ViewportModel>(clr::find_type(kViewportType));
    viewport->target = target;
    // A null camera is accepted here and stored as a null value. It is render that refuses it, and
    // only if the viewport is enabled at that time, so a camera may still be set later.
    viewport->bag_values["Frustum"] = object_value(camera ? clr::resolve(camera) : nullptr);
    // A null `color` means that the overload without a color was called, and the black background
    // from the constructor stays. A given one is read into a plain vector and boxed anew, so the
    // viewport holds an object of its own.
    if (color) {
        math::Vector3 background{};
        math::read_argument(color, background);
        viewport->bag_values["BackgroundColor"] = object_value(math::boxed_object(background));
    }
    // A null pointer means the overload without a rect, which gets the whole target. A reference
    // that was passed but names no object is a different case and ends in the exception below.
    std::shared_ptr<clr::Object> area = rect ? copy_if_value(referenced(rect)) : whole_area();
    if (!area)
        scene::throw_argument_null("rect");
    viewport->bag_values["Area"] = object_value(area);
    viewports(target)->items.push_back(viewport);
    return scene::handle_for(viewport);
}

// The pixel rectangle (x, y, width, height) of an area within the target.
std::vector<int32_t> absolute_area(const std::shared_ptr<clr::Object>& area, int32_t width, int32_t height) {
    // An absent area counts as the whole target, so a viewport made by type name, which never went
    // through create_viewport, can be painted as well.
    if (!area)
        return {0, 0, width, height};
    auto to_absolute = catalogue::defined<ClrHandle (*)(ClrHandle, int32_t, int32_t, int32_t, int32_t)>(
        kRelativeRectangleType, "call_000_ToAbsolute");
    // A handle is made for this one call and released right after it. The result is a second
    // handle, released once the four numbers have been read from it.
    ClrHandle area_handle = clr::new_handle(area);
    ClrHandle rect = to_absolute(area_handle, 0, 0, width, height);
    clr::release_handle(area_handle);
    if (!rect)
        throw_not_supported("The viewport's area cannot be placed.");
    std::vector<int32_t> out;
    // This order is the order of the vector's items, and paint relies on it: 0 is x, 1 is y, 2 is
    // the width and 3 is the height.
    for (const char* getter : {"get_X", "get_Y", "get_Width", "get_Height"})
        out.push_back(catalogue::defined<int32_t (*)(ClrHandle)>(kRectType, getter)(rect));
    clr::release_handle(rect);
    return out;
}

uint8_t channel(double value) {
    // Written as a negation so that NaN ends here too: NaN > 0 is false, which makes the result 0.
    // Without that, NaN would reach lround, whose result for it is unspecified.
    if (!(value > 0))
        return 0;
    if (value >= 1)
        return 255;
    // Rounds to the nearest step instead of cutting off: 0.5 * 255 = 127.5 gives 128, and 0.2 *
    // 255 = 51 gives 51. The two tests above leave values between 0 and 1, so the result fits a
    // byte.
    return static_cast<uint8_t>(std::lround(value * 255));
}

void paint(RenderTargetModel& target, const PropertyBag& viewport) {
    if (target.targets.empty())
        return;
    // Black stays in place if the bag has no background object, as with a property set to null.
    math::Vector3 color = math::vec3(0, 0, 0);
    if (auto background = bag_object_of(viewport, "BackgroundColor"))
        math::unbox(*background, color);
    const std::vector<int32_t> area = absolute_area(bag_object_of(viewport, "Area"), target.width, target.height);
    // The area is cut to the target, since it may reach past the edges. On a target 320 wide, x =
    // -10 with width 100 gives columns 0 to 89, and x = 300 with width 100 gives 300 to 319. An
    // area wholly outside leaves left >= right or top >= bottom, and the loops do not run. The
    // sums are made in 64 bits, so a large x plus a large width cannot overflow.
    const int64_t left = std::max<int64_t>(area[0], 0);
    const int64_t top = std::max<int64_t>(area[1], 0);
    const int64_t right = std::min<int64_t>(int64_t(area[0]) + area[2], target.width);
    const int64_t bottom = std::min<int64_t>(int64_t(area[1]) + area[3], target.height);
    const uint8_t rgba[4] = {channel(color.c[0]), channel(color.c[1]), channel(color.c[2]), 255};
    // Paints the first face of the first texture. On a cube render texture the other five faces
    // keep their pixels.
    std::vector<uint8_t>& pixels = target.targets.front()->faces.front();
    // The pixel at (x, y) starts at byte (y * width + x) * 4: on a target 320 wide, (2, 1) starts
    // at 322 * 4 = 1288. Four bytes are overwritten without blending, so where viewports overlap
    // the one painted last wins.
    for (int64_t y = top; y < bottom; ++y)
        for (int64_t x = left; x < right; ++x)
            std::memcpy(&pixels[static_cast<size_t>((y * target.width + x) * 4)], rgba, 4);
}

// ---------------------------------------------------------------------------
// The renderer
// ---------------------------------------------------------------------------

class RendererModel final : public scene::Q3DObjectModel, public PropertyBag {
public:
    using Q3DObjectModel::Q3DObjectModel;
    // Sets a flag and frees nothing. Calling it twice is harmless, and the bag and the
    // post-processing list remain readable, because their accessors do not look at the flag.
    void Dispose() override { disposed = true; }
    bool disposed = false;
};

class PostProcessingModel final : public scene::Q3DObjectModel, public PropertyBag {
public:
    using Q3DObjectModel::Q3DObjectModel;
};

// The gate for the operations that a disposed renderer must refuse; render and execute call it
// first. GetPostProcessing and get_PostProcessings resolve the model directly instead and keep
// working after Dispose.
std::shared_ptr<RendererModel> renderer(ClrHandle handle) {
    auto self = model<RendererModel>(handle, kRendererType);
    if (self->disposed)
        throw_net("System.ObjectDisposedException", "Cannot access a disposed object.\nObject name: 'Renderer'.");
    return self;
}

// Both the lookup by name and the property use this list, so an effect that Python adds to it can
// be found by get_post_processing. Being able to run it is another matter: execute goes by the
// effect's name.
std::shared_ptr<generic::ListStore> post_processings(const std::shared_ptr<RendererModel>& self) {
    return generic::owned_list(self, "PostProcessings", kPostProcessingsHash);
}

// Shared by CreateRenderer and by the factory for objects made by type name, so both kinds start
// with the effect in their list. The name set here has to match the one that execute compares
// with.
std::shared_ptr<RendererModel> new_renderer(const clr::TypeInfo* type) {
    auto self = std::make_shared<RendererModel>(type);
    auto grayscale = std::make_shared<PostProcessingModel>(clr::find_type(kPostProcessingType));
    grayscale->name = u"grayscale";
    post_processings(self)->items.push_back(grayscale);
    return self;
}

// Tells two failures apart: a reference naming no object is a null argument, reported under the
// parameter name the caller passes in, while an object that is no render target is an invalid
// cast.
std::shared_ptr<RenderTargetModel> target_argument(const HandleRef* reference, const char* parameter) {
    auto object = referenced(reference);
    if (!object)
        scene::throw_argument_null(parameter);
    auto target = scene::own(std::dynamic_pointer_cast<RenderTargetModel>(object));
    if (!target)
        clr::throw_invalid_cast(*object, kRenderTargetType);
    return target;
}

void render(ClrHandle h, const HandleRef* reference) {
    auto self = renderer(h);
    auto target = target_argument(reference, "renderTarget");
    // Works on a copy of the list, so the sort below does not reorder the live list that Python
    // sees.
    std::vector<std::shared_ptr<clr::Object>> items = viewports(target)->snapshot();
    // Lower z orders are painted first and so end up underneath: with orders 1, 0 and 0 the two
    // zeros come first, then the 1. The sort is stable, so equal orders keep their place in the
    // list and the later viewport covers the earlier. Items that are no property bags are sorted
    // as 0 and skipped in the loop.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        auto* first = dynamic_cast<PropertyBag*>(a.get());
        auto* second = dynamic_cast<PropertyBag*>(b.get());
        return (first ? bag_integer(*first, "ZOrder", 0) : 0) < (second ? bag_integer(*second, "ZOrder", 0) : 0);
    });
    for (const auto& item : items) {
        auto* viewport = dynamic_cast<PropertyBag*>(item.get());
        // Disabled viewports are passed over before the camera is looked at, so one without a
        // camera does no harm while it is disabled.
        if (!viewport || !bag_integer(*viewport, "Enabled", 1))
            continue;
        // Thrown in the middle of the loop: viewports with a lower z order have been painted by
        // then and stay painted, and the "RenderTarget" property below is not updated.
        if (!bag_object_of(*viewport, "Frustum"))
            scene::throw_invalid_operation("A viewport without a camera cannot be rendered.");
        paint(*target, *viewport);
    }
    // Reached only when the viewports were painted without an exception. The bag holds a strong
    // reference, so the renderer keeps its last target alive until another is rendered or the
    // property is replaced.
    self->bag_values["RenderTarget"] = object_value(target);
}

void execute(ClrHandle h, ClrHandle effect, const HandleRef* reference) {
    // Called for its check alone: the returned model is not needed, but a disposed renderer has to
    // throw before the other arguments are looked at.
    renderer(h);
    auto post = model_or_null<scene::Q3DObjectModel>(effect, kPostProcessingType);
    if (!post)
        scene::throw_argument_null("postProcessing");
    auto target = target_argument(reference, "result");
    // The effect is recognised by its name, not by being the object in the renderer's list. The
    // arguments are checked first, so a null target is reported as such even with an unknown
    // effect.
    if (post->name != std::u16string(u"grayscale"))
        throw_not_supported("The stand-in runs the post-processing 'grayscale' only.");
    if (target->targets.empty())
        return;
    // Unlike paint, this goes over the faces of the first texture one by one, so a cube map is
    // turned gray on its six sides.
    for (auto& pixels : target->targets.front()->faces)
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            // The weights add up to 1, so white stays at 255 and the result fits a byte. Pure red
            // gives 0.299 * 255 = 76.245, so 76; (200, 100, 50) gives 59.8 + 58.7 + 5.7 = 124.2,
            // so 124. The alpha byte at i + 3 is left as it is.
            const uint8_t luma =
                static_cast<uint8_t>(std::lround(0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2]));
            pixels[i] = pixels[i + 1] = pixels[i + 2] = luma;
        }
}

// ---------------------------------------------------------------------------
// Buffers and push constants
// ---------------------------------------------------------------------------

class BufferModel final : public clr::Object, public PropertyBag {
public:
    using Object::Object;
    // The size and count properties are worked out from this vector's length, so they need no
    // separate field that could fall out of step with it.
    std::vector<uint8_t> data;
    // Set when a vertex buffer is created with a declaration, and replaced by the mesh's own when
    // a mesh is loaded. Loading plain bytes or floats leaves it alone.
    std::shared_ptr<clr::Object> declaration;
};

std::shared_ptr<BufferModel> buffer(ClrHandle handle) { return model<BufferModel>(handle, kBufferType); }

// Copies the value as it lies in memory, so the byte order is that of the machine. `value` must
// point to at least `size` readable bytes.
void append_bytes(std::vector<uint8_t>& out, const void* value, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + size);
}

// The table is fetched anew for each call, so a module that registers its functions late is still
// picked up. If there is none the caller gets an exception and no null to check.
const vantrel::ContainerApi& container_api() {
    const auto* api = clr::static_table<vantrel::ContainerApi>(vantrel::kContainerApi);
    if (!api)
        throw_net("System.InvalidOperationException", "No container functions are registered.");
    return *api;
}

template <class Table>
const Table& generic_entry(int index) {
    // The entries are untyped pointers, so nothing checks that Table fits the index. Callers must
    // pair them by hand, as float_items does with FloatList and kGeneric_float_list.
    const void* const* table = clr::callbacks().generic_callbacks;
    if (!table)
        throw_net("System.InvalidOperationException", "No generic collection functions are registered.");
    return *static_cast<const Table*>(table[index]);
}

// The macro expands the shared list of callbacks to one enumerator per entry, numbered from 0 in
// the order of the list. These numbers index generic_callbacks, so the table has to be filled in
// that same order.
enum GenericEntry : int {
#define RENDER_GENERIC_ENTRY(name, Table) kGeneric_##name,
    VANTREL_GENERIC_CALLBACKS(RENDER_GENERIC_ENTRY)
#undef RENDER_GENERIC_ENTRY
};

// The items of a Python list (kind 2) or sequence (kind 3) as 32-bit floats.
std::vector<uint8_t> float_items(const HandleRef* array) {
    // The items are collected in a fresh vector that is returned at the end. If an item cannot be
    // converted the exception leaves the caller's buffer with its old data. Three items give 12
    // bytes.
    std::vector<uint8_t> out;
    auto* object = static_cast<PyObject*>(array->pointer);
    if (array->kind == vantrel::kHandlePyObject) {
        const int32_t count = container_api().list_length(object);
        // A negative length is how the container functions report a Python error, which is then
        // turned into a .NET exception. An empty list is no error: it gives an empty vector.
        if (count < 0)
            clr::throw_python_error("System.InvalidOperationException");
        const auto& list = generic_entry<vantrel::generic::FloatList>(kGeneric_float_list);
        for (int32_t i = 0; i < count; ++i) {
            float value = 0;
            if (list.get(object, i, &value) != 0)
                clr::throw_python_error("System.InvalidCastException");
            append_bytes(out, &value, sizeof value);
        }
        return out;
    }
    const int32_t count = container_api().sequence_length(object);
    if (count < 0)
        clr::throw_python_error("System.InvalidOperationException");
    const auto& sequence = generic_entry<vantrel::generic::FloatSequence>(kGeneric_float_sequence);
    for (int32_t i = 0; i < count; ++i) {
        float value = 0;
        PyObject* item = nullptr;
        // A sequence hands out a reference to the item besides the float, which the list function
        // above does not. It is released before the status is checked, as a failed conversion
        // throws and would otherwise leave the reference behind.
        const int32_t status = sequence.get(object, i, &item, &value);
        if (item)
            clr::callbacks().object_api->release(item);
        if (status != 0)
            clr::throw_python_error("System.InvalidCastException");
        append_bytes(out, &value, sizeof value);
    }
    return out;
}

// A new bytearray of the bytes, built by the module's builder.
PyObject* bytes_result(const std::vector<uint8_t>& bytes) {
    // The builder comes from the Python module, so creating the object stays on that side. A null
    // result is passed through; commit checks for it, and the get_Data members return it to their
    // caller.
    vantrel::PyBytesBuilder builder = clr::callbacks().bytes_builder;
    if (!builder)
        throw_net("System.InvalidOperationException", "No bytes builder is registered.");
    return builder(bytes.data(), static_cast<int32_t>(bytes.size()));
}

class PushConstantModel final : public clr::Object {
public:
    using Object::Object;
    // Writes add to the end and nothing is aligned or padded: an int followed by a three-float
    // vector takes 4 + 12 = 16 bytes, with the vector starting at byte 4. The order of the write
    // calls is therefore the layout of the block.
    std::vector<uint8_t> bytes;
};

// Shared by the float, vector and matrix overloads. The handle returned is a new one for the same
// object, which is what lets calls be chained while the block goes on growing.
ClrHandle write_floats(ClrHandle h, const std::vector<float>& values) {
    auto self = model<PushConstantModel>(h, kPushConstantType);
    for (float value : values)
        append_bytes(self->bytes, &value, sizeof value);
    return clr::new_handle(self);
}

// The float fields of a value struct argument, read through its getters.
std::vector<float> fields(const HandleRef* value, const char* net_type, const std::vector<const char*>& getters) {
    // The floats come out in the order of `getters`, so that list fixes the order of the bytes in
    // the block. Reading finishes before write_floats is entered, so a null argument leaves the
    // block as it was.
    if (!value || !value->pointer)
        scene::throw_argument_null("value");
    std::vector<float> out;
    for (const char* getter : getters)
        out.push_back(catalogue::defined<float (*)(ClrHandle)>(net_type, getter)(value->pointer));
    return out;
}

ClrHandle commit(ClrHandle h, int32_t stage, const HandleRef* command_list) {
    // The block is emptied only at the end. A null command list, a missing builder or an error
    // raised by the Python method throws before that, and the bytes are still there for another
    // commit.
    auto self = model<PushConstantModel>(h, kPushConstantType);
    if (!command_list || !command_list->pointer)
        scene::throw_argument_null("commandList");
    if (command_list->kind == vantrel::kHandlePyObject) {
        PyObject* data = bytes_result(self->bytes);
        if (!data)
            clr::throw_python_error("System.InvalidOperationException");
        if (!clr::callbacks().invokers || !clr::callbacks().object_api)
            throw_net("System.InvalidOperationException", "No invokers are registered.");
        // The call may leave object references in these slots. They are released before the status
        // is looked at, so a failing call does not leak them.
        PyObject* slots[3] = {};
        auto push = reinterpret_cast<vantrel::invoker_fn::PushConstants>(
            clr::callbacks().invokers[vantrel::kInvokerPushConstants000]);
        const int32_t status = push(static_cast<PyObject*>(command_list->pointer), stage, data, slots);
        for (PyObject* slot : slots)
            if (slot)
                clr::callbacks().object_api->release(slot);
        // Success is the value 1 here, not 0 as with the float list and sequence functions above.
        if (status != 1)
            clr::throw_python_error("System.InvalidOperationException");
    } else {
        clr::journal_record("PushConstant.commit " + std::to_string(self->bytes.size()) +
                            " bytes to a .NET command list");
    }
    self->bytes.clear();
    return clr::new_handle(self);
}

// ---------------------------------------------------------------------------
// Texture data and pixel mappings
// ---------------------------------------------------------------------------

class PixelMappingModel final : public clr::Object {
public:
    using Object::Object;
    int32_t width = 0;
    int32_t height = 0;
    // Rows in a mapping are packed, so this is width times pixel size and can be smaller than the
    // stride of the image it was taken from.
    int32_t stride = 0;
    std::vector<uint8_t> bytes;
};

std::shared_ptr<TextureDataModel> data_of(ClrHandle handle) { return model<TextureDataModel>(handle, kTextureDataType); }

// The longest byte array .NET makes.
constexpr int64_t kMaxByteArrayLength = 0x7FFFFFC7;

// Refuses, before anything is allocated, an image whose rows of `stride`
// bytes (`width` pixels) do not fit one byte array.
void check_image_length(int64_t width, int64_t height, int64_t stride) {
    // The row is tested alone first. That refuses an image with no rows but an impossible width,
    // such as 536,870,912 pixels of 4 bytes (2,147,483,648), and it bounds the stride, so that the
    // product with a 32-bit height in the next test cannot overflow 64 bits.
    if (stride > kMaxByteArrayLength)
        throw_net("System.ArgumentException", "Rows of " + std::to_string(stride) + " bytes (" +
                                                  std::to_string(width) + " pixels) are longer than a byte array "
                                                  "holds (" + std::to_string(kMaxByteArrayLength) + " bytes).");
    if (stride * height > kMaxByteArrayLength)
        throw_net("System.ArgumentException", std::to_string(height) + " rows of " + std::to_string(stride) +
                                                  " bytes (" + std::to_string(width) + " pixels) take " +
                                                  std::to_string(stride * height) + " bytes, more than a byte array "
                                                  "holds (" + std::to_string(kMaxByteArrayLength) + " bytes).");
}

// What the pixel readers check of an image before they read it: `pixel_bytes`
// a pixel, rows that hold their pixels, and the bytes of all its rows.
void check_readable(const TextureDataModel& image, size_t pixel_bytes) {
    // The order matters: negative sizes are out before the products are formed, and the stride
    // test then makes sure the stride is not negative either, so the cast to unsigned compares
    // real sizes. For 10 x 3 pixels of 4 bytes in rows of 48, at least 144 bytes must be there.
    if (image.width < 0 || image.height < 0 || image.bytes_per_pixel != static_cast<int32_t>(pixel_bytes) ||
        int64_t(image.stride) < int64_t(image.width) * image.bytes_per_pixel ||
        uint64_t(image.pixels.size()) < uint64_t(int64_t(image.stride) * image.height))
        throw_net("System.ArgumentException", "The texture data's sizes do not fit its pixels: " +
                                                  std::to_string(image.width) + " x " + std::to_string(image.height) +
                                                  " pixels of " + std::to_string(image.bytes_per_pixel) +
                                                  " bytes in rows of " + std::to_string(image.stride) + " bytes, " +
                                                  std::to_string(image.pixels.size()) + " bytes in all.");
}

// The sizes given for an image over raw bytes, checked against each other and
// against the pixel format before anything is copied: none negative, the
// pixel size the format's own (formats the stand-in does not lay out take any
// size), rows that hold their pixels, and rows that fit a byte array.
void check_given_layout(int32_t width, int32_t height, int32_t stride, int32_t bpp, int32_t format) {
    // Negative values are refused one by one first, so each gets its own parameter name and the
    // products below are formed from values of zero or more.
    if (width < 0)
        throw_out_of_range("width");
    if (height < 0)
        throw_out_of_range("height");
    if (stride < 0)
        throw_out_of_range("stride");
    if (bpp < 0)
        throw_out_of_range("bytesPerPixel");
    // A size of 0 means that the format has no known layout, and then the caller's pixel size is
    // taken as given. For a known one it must match: format 16 takes 4 bytes, so 3 is refused.
    const int32_t own = pixel_size(format);
    if (own != 0 && bpp != own)
        throw_net("System.ArgumentException", "A pixel of format " + enum_text(kPixelFormatType, format) +
                                                  " takes " + std::to_string(own) + " bytes, not " +
                                                  std::to_string(bpp) + ". (Parameter 'bytesPerPixel')");
    // Rows may be longer than their pixels, but not shorter: 10 pixels of 4 bytes need a stride of
    // at least 40, and 39 is refused. The product is made in 64 bits, since width times pixel size
    // can exceed 32.
    if (int64_t(stride) < int64_t(width) * bpp)
        throw_out_of_range("stride");
    check_image_length(width, height, stride);
}

ClrHandle map_pixels(ClrHandle h, const std::vector<int32_t>* rect, int32_t format) {
    auto self = data_of(h);
    // Mapping in the image's own format needs no conversion, so formats that converted would
    // refuse can still be mapped that way. `image` is then the texture data itself, but the rows
    // are copied below, which keeps the mapping apart from it.
    auto image = format == self->format ? self : converted(*self, format);
    // Passing the image's own pixel size makes that part of the check hold by itself. What is
    // tested here is that the rows hold their pixels and that the bytes hold the rows.
    check_readable(*image, static_cast<size_t>(image->bytes_per_pixel));
    auto mapping = std::make_shared<PixelMappingModel>(clr::find_type(kPixelMappingType));
    int32_t left = 0, top = 0, width = image->width, height = image->height;
    if (rect) {
        left = (*rect)[0];
        top = (*rect)[1];
        width = (*rect)[2];
        height = (*rect)[3];
        // The far edges are added in 64 bits, so a huge left plus width cannot wrap round and
        // pass. An empty rectangle is allowed, even one sitting right at the edge, and gives a
        // mapping without bytes.
        if (left < 0 || top < 0 || width < 0 || height < 0 || int64_t(left) + width > image->width ||
            int64_t(top) + height > image->height)
            throw_out_of_range("rect");
    }
    mapping->width = width;
    mapping->height = height;
    // Fits 32 bits, because the width is at most the image's and check_readable has shown that a
    // full row of pixels fits in the image's stride.
    mapping->stride = width * image->bytes_per_pixel;
    for (int32_t y = 0; y < height; ++y) {
        // Skips whole rows by the image's stride and then pixels by their size. With a stride of
        // 40 and 4 bytes a pixel, a rectangle at (2, 1) starts at 40 + 8 = 48; at width 3, 12
        // bytes are taken from each row.
        const uint8_t* row = image->pixels.data() + static_cast<size_t>(top + y) * image->stride +
                             static_cast<size_t>(left) * image->bytes_per_pixel;
        mapping->bytes.insert(mapping->bytes.end(), row, row + mapping->stride);
    }
    return clr::new_handle(mapping);
}

[[noreturn]] void refuse_files() {
    throw_not_supported("The stand-in reads and writes texture data through streams only.");
}

template <class F>
void def(const char* net_type, const char* delegate, F function) {
    // The lambdas passed in are written with a leading +, which turns a lambda without captures
    // into a plain function pointer, so F is a pointer type. One that captures something would not
    // compile that way.
    catalogue::define(net_type, delegate, function);
}

void register_texture_data() {
    def(kTextureDataType, "ctor_000_TextureData",
        +[](int32_t width, int32_t height, int32_t stride, int32_t bpp, int32_t format, const ByteBufferRef* data) {
            return clr::guard<ClrHandle>(nullptr, [&] {
                // Checked before the data pointer is used, because the length needed is worked out
                // from these sizes and must be neither negative nor beyond a byte array.
                check_given_layout(width, height, stride, bpp, format);
                // Counts full rows, padding included, also for the last one: 3 rows of stride 12
                // need 36 bytes even if the pixels fill only 8 of each 12. Bytes beyond that are
                // ignored, and null data is refused even when nothing is needed.
                const int64_t needed = int64_t(stride) * height;
                if (!data || !data->data || data->length < needed)
                    throw_net("System.ArgumentException", "The pixel data is shorter than its rows.");
                // Made with size 0 x 0 and filled in afterwards, because new_texture_data would
                // derive a packed stride and zero a buffer of that size, while here the caller's
                // stride and bytes apply.
                auto image = new_texture_data(0, 0, format);
                image->width = width;
                image->height = height;
                image->stride = stride;
                image->bytes_per_pixel = bpp;
                const auto* bytes = static_cast<const uint8_t*>(data->data);
                image->pixels.assign(bytes, bytes + needed);
                return clr::new_handle(image);
            });
        });
    def(kTextureDataType, "ctor_001_TextureData", +[](int32_t width, int32_t height, int32_t format) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            // Must come before new_texture_data, which does not refuse negative sizes itself. If
            // both are negative, the width is the one reported.
            if (width < 0 || height < 0)
                throw_out_of_range(width < 0 ? "width" : "height");
            if (pixel_size(format) == 0)
                throw_not_supported("The stand-in lays out no pixels of this format.");
            return clr::new_handle(new_texture_data(width, height, format));
        });
    });
    def(kTextureDataType, "ctor_002_TextureData", +[]() {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(new_texture_data(0, 0, kFormatUnknown)); });
    });
    def(kTextureDataType, "call_000_Save", +[](ClrHandle h, const HandleRef* stream, const StringRef* format) {
        clr::guard_void([&] { encode_texture(h, stream, format); });
    });
    def(kTextureDataType, "call_001_Save", +[](ClrHandle, const StringRef*) { clr::guard_void([&] { refuse_files(); }); });
    def(kTextureDataType, "call_002_Save", +[](ClrHandle, const StringRef*, const StringRef*) {
        clr::guard_void([&] { refuse_files(); });
    });
    def(kTextureDataType, "call_000_MapPixels", +[](ClrHandle h, int32_t) {
        // The unnamed integer has no influence on the result in the MapPixels overloads. This one
        // maps the whole image in the format it already has, which takes no conversion.
        return clr::guard<ClrHandle>(nullptr, [&] { return map_pixels(h, nullptr, data_of(h)->format); });
    });
    def(kTextureDataType, "call_001_MapPixels", +[](ClrHandle h, int32_t, int32_t format) {
        return clr::guard<ClrHandle>(nullptr, [&] { return map_pixels(h, nullptr, format); });
    });
    def(kTextureDataType, "call_002_MapPixels", +[](ClrHandle h, const HandleRef* rect, int32_t, int32_t format) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            if (!rect || !rect->pointer)
                scene::throw_argument_null("rect");
            // Read in the order x, y, width, height, which is how map_pixels indexes the vector.
            // The numbers are checked there against the image and not here.
            std::vector<int32_t> area;
            for (const char* getter : {"get_X", "get_Y", "get_Width", "get_Height"})
                area.push_back(catalogue::defined<int32_t (*)(ClrHandle)>(kRectType, getter)(rect->pointer));
            return map_pixels(h, &area, format);
        });
    });
    def(kTextureDataType, "call_000_FromStream", +[](const HandleRef* stream) {
        return clr::guard<ClrHandle>(nullptr, [&] { return decode_texture(stream, 0); });
    });
    def(kTextureDataType, "call_000_FromFile", +[](const StringRef*) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle { refuse_files(); });
    });
    def(kTextureDataType, "call_000_TransformPixelFormat", +[](ClrHandle h, int32_t format) {
        clr::guard_void([&] {
            auto self = data_of(h);
            // The new image is complete before a field of the old one changes, so an unsupported
            // format leaves the data as it was. Width and height do not change; the stride may, as
            // converted packs the rows: 10 BGRA pixels go from 40 bytes or more a row to 30 in
            // RGB.
            auto made = converted(*self, format);
            self->stride = made->stride;
            self->bytes_per_pixel = made->bytes_per_pixel;
            self->format = made->format;
            self->pixels = std::move(made->pixels);
        });
    });
    def(kTextureDataType, "get_Data", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return bytes_result(data_of(h)->pixels); });
    });
    def(kTextureDataType, "get_Width", +[](ClrHandle h) { return clr::guard(0, [&] { return data_of(h)->width; }); });
    def(kTextureDataType, "get_Height", +[](ClrHandle h) { return clr::guard(0, [&] { return data_of(h)->height; }); });
    def(kTextureDataType, "get_Stride", +[](ClrHandle h) { return clr::guard(0, [&] { return data_of(h)->stride; }); });
    def(kTextureDataType, "get_BytesPerPixel",
        +[](ClrHandle h) { return clr::guard(0, [&] { return data_of(h)->bytes_per_pixel; }); });
    def(kTextureDataType, "get_PixelFormat", +[](ClrHandle h) { return clr::guard(0, [&] { return data_of(h)->format; }); });

    def(kPixelMappingType, "get_Stride", +[](ClrHandle h) {
        return clr::guard(0, [&] { return model<PixelMappingModel>(h, kPixelMappingType)->stride; });
    });
    def(kPixelMappingType, "get_Height", +[](ClrHandle h) {
        return clr::guard(0, [&] { return model<PixelMappingModel>(h, kPixelMappingType)->height; });
    });
    def(kPixelMappingType, "get_Width", +[](ClrHandle h) {
        return clr::guard(0, [&] { return model<PixelMappingModel>(h, kPixelMappingType)->width; });
    });
    def(kPixelMappingType, "get_Data", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr,
                                     [&] { return bytes_result(model<PixelMappingModel>(h, kPixelMappingType)->bytes); });
    });
}


// The null check comes ahead of the call into the mesh's getter, so a null mesh is reported under
// the name "mesh" for vertex and index buffers alike.
int32_t tri_mesh_count(ClrHandle tri_mesh, const char* getter) {
    if (!tri_mesh)
        scene::throw_argument_null("mesh");
    return catalogue::defined<int32_t (*)(ClrHandle)>("Zantor.Vantrel.Entities.TriMesh", getter)(tri_mesh);
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

template <class T>
void factory(const char* net_type) {
    // For models whose constructor needs just the type. Classes that need more to be usable, such
    // as renderers and textures, get a lambda of their own in register_types.
    clr::set_factory(net_type, [](const clr::TypeInfo* type) { return std::make_shared<T>(type); });
}

void register_types() {
    // Each class is registered with the interface it stands behind, so that an object of it is
    // accepted where a handle is asked for by interface. The 3D texture is given the general
    // texture unit interface and so does not get the 1D and 2D load and save members.
    clr::register_type(kTexture1DClass, "", {kTexture1DType}, false);
    clr::register_type(kTexture2DClass, "", {kTexture2DType}, false);
    clr::register_type(kTexture3DClass, "", {kTextureUnitType}, false);
    clr::register_type(kCubemapClass, "", {kCubemapType}, false);
    clr::register_type(kRenderTextureClass, "", {kRenderTextureType}, false);
    clr::register_type(kRenderWindowClass, "", {kRenderWindowType}, false);
    clr::register_type(kBufferClass, "", {kBufferType}, false);
    clr::register_type(kVertexBufferClass, "", {kVertexBufferType}, false);
    clr::register_type(kIndexBufferClass, "", {kIndexBufferType}, false);
    clr::register_type(kDescriptorSetClass, "", {kDescriptorSetType}, false);
    clr::register_type(kPipelineClass, "", {kPipelineType}, false);

    // Objects made by type name: the model of the class, a texture or target
    // of 1 x 1 pixels for an interface.
    clr::set_factory(kRendererType, [](const clr::TypeInfo* type) { return new_renderer(type); });
    factory<TextureDataModel>(kTextureDataType);
    factory<PixelMappingModel>(kPixelMappingType);
    factory<PostProcessingModel>(kPostProcessingType);
    factory<ViewportModel>(kViewportType);
    factory<PushConstantModel>(kPushConstantType);
    // A render state has no model of its own, so the starting values are put into a plain bag,
    // from where the generic property members read them.
    clr::set_factory(kRenderStateType, [](const clr::TypeInfo* type) {
        auto state = std::make_shared<Bag>(type);
        state->bag_values["CullFaceMode"] = integer_value(1); // BACK
        state->bag_values["DepthTest"] = integer_value(1);
        state->bag_values["DepthMask"] = integer_value(1);
        // Stored as a positive 64-bit number, 4294967295. As a 32-bit int the same bits would read
        // -1.
        state->bag_values["StencilMask"] = integer_value(0xFFFFFFFFLL);
        return state;
    });
    // These factories ignore the type they are given and use the concrete class instead, so an
    // object asked for by its interface name still reports a class that is not an interface.
    for (const char* type : {kTextureUnitType, kTexture2DType, kTexture2DClass})
        clr::set_factory(type, [](const clr::TypeInfo*) { return new_texture(kTexture2D, 1, 1); });
    for (const char* type : {kTexture1DType, kTexture1DClass})
        clr::set_factory(type, [](const clr::TypeInfo*) { return new_texture(kTexture1D, 1, 1); });
    for (const char* type : {kCubemapType, kCubemapClass})
        clr::set_factory(type, [](const clr::TypeInfo*) { return new_texture(kCubeMap, 1, 1); });
    clr::set_factory(kTexture3DClass, [](const clr::TypeInfo*) { return new_texture(kTexture3D, 1, 1); });
    for (const char* type : {kRenderTargetType, kRenderTextureType, kRenderTextureClass})
        clr::set_factory(type, [](const clr::TypeInfo*) {
            return new_target(kRenderTextureClass, 1, kTexture2D, 1, 1, true);
        });
    for (const char* type : {kRenderWindowType, kRenderWindowClass})
        clr::set_factory(type, [](const clr::TypeInfo*) { return new_target(kRenderWindowClass, 1, kTexture2D, 1, 1, false); });
    for (auto pair : {std::make_pair(kBufferType, kBufferClass), std::make_pair(kVertexBufferType, kVertexBufferClass),
                      std::make_pair(kIndexBufferType, kIndexBufferClass)}) {
        // Copied into a string that the lambda captures by value, since the factory runs long
        // after this loop has ended. For the interface name the object is made with the class
        // behind it; the class name itself goes to the plain factory below.
        const std::string made = pair.second;
        clr::set_factory(pair.first, [made](const clr::TypeInfo*) {
            return std::make_shared<BufferModel>(clr::find_type(made));
        });
        factory<BufferModel>(pair.second);
    }
    for (auto pair : {std::make_pair(kDescriptorSetType, kDescriptorSetClass),
                      std::make_pair(kPipelineType, kPipelineClass)}) {
        const std::string made = pair.second;
        clr::set_factory(pair.first, [made](const clr::TypeInfo*) { return std::make_shared<Bag>(clr::find_type(made)); });
        factory<Bag>(pair.second);
    }
}

void register_renderer() {
    def(kRendererType, "call_000_CreateRenderer", +[]() {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(new_renderer(clr::find_type(kRendererType))); });
    });
    def(kRendererType, "call_000_Render", +[](ClrHandle h, const HandleRef* target) {
        clr::guard_void([&] { render(h, target); });
    });
    def(kRendererType, "call_000_Execute", +[](ClrHandle h, ClrHandle effect, const HandleRef* target) {
        clr::guard_void([&] { execute(h, effect, target); });
    });
    def(kRendererType, "call_000_GetPostProcessing", +[](ClrHandle h, const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            // Uses model and not renderer(), so the lookup still answers after Dispose. Names are
            // compared exactly, including case, and the first match in list order wins if two
            // effects share a name.
            auto self = model<RendererModel>(h, kRendererType);
            std::optional<std::u16string> wanted = scene::text_argument(name);
            if (!wanted)
                return nullptr;
            for (const auto& item : post_processings(self)->snapshot()) {
                auto* effect = dynamic_cast<scene::Q3DObjectModel*>(item.get());
                if (effect && effect->name == wanted)
                    return scene::handle_for(item);
            }
            return nullptr;
        });
    });
    def(kRendererType, "get_PostProcessings", +[](ClrHandle h) {
        return clr::guard(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return HandleRef{vantrel::kHandleObject,
                             generic::list_handle(post_processings(model<RendererModel>(h, kRendererType)))};
        });
    });

    def(kRenderFactoryType, "call_000_CreateRenderTexture",
        +[](ClrHandle, ClrHandle parameters, int32_t targets, int32_t width, int32_t height) {
            return clr::guard<ClrHandle>(nullptr, [&] {
                // The checks run in a fixed order (parameters, number of targets, width, height),
                // and the first that fails names the parameter. With both sizes below 1 it is the
                // width that is reported.
                if (!parameters)
                    scene::throw_argument_null("parameters");
                if (targets < 1)
                    throw_out_of_range("targets");
                if (width < 1 || height < 1)
                    throw_out_of_range(width < 1 ? "width" : "height");
                return clr::new_handle(new_target(kRenderTextureClass, targets, kTexture2D, width, height, true));
            });
        });
    def(kRenderFactoryType, "call_001_CreateRenderTexture",
        +[](ClrHandle factory_handle, ClrHandle parameters, int32_t width, int32_t height) {
            // Forwards to the longer overload through its registered function, with one target, so
            // the checks and their messages exist in one place.
            return catalogue::defined<ClrHandle (*)(ClrHandle, ClrHandle, int32_t, int32_t, int32_t)>(
                kRenderFactoryType, "call_000_CreateRenderTexture")(factory_handle, parameters, 1, width, height);
        });
    def(kRenderFactoryType, "call_000_CreateCubeRenderTexture",
        +[](ClrHandle, ClrHandle parameters, int32_t width, int32_t height) {
            return clr::guard<ClrHandle>(nullptr, [&] {
                if (!parameters)
                    scene::throw_argument_null("parameters");
                if (width < 1 || height < 1)
                    throw_out_of_range(width < 1 ? "width" : "height");
                // One texture of type cube map, which holds six faces of the given size; the depth
                // texture beside it is an ordinary 2D one.
                return clr::new_handle(new_target(kRenderTextureClass, 1, kCubeMap, width, height, true));
            });
        });
    def(kRenderFactoryType, "call_000_CreateRenderWindow", +[](ClrHandle, ClrHandle parameters, ClrHandle window) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            if (!parameters)
                scene::throw_argument_null("parameters");
            // The window handle is checked for null and not used beyond that: the target's size is
            // fixed and does not come from the window.
            if (!window)
                scene::throw_argument_null("handle");
            return clr::new_handle(new_target(kRenderWindowClass, 1, kTexture2D, 320, 240, false));
        });
    });
    def(kRenderFactoryType, "call_000_CreateTextureUnit", +[](ClrHandle, int32_t type) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(new_texture(type, 1, 1)); });
    });
    def(kRenderFactoryType, "call_001_CreateTextureUnit", +[](ClrHandle) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(new_texture(kTexture2D, 1, 1)); });
    });
    def(kRenderFactoryType, "call_000_CreateVertexBuffer", +[](ClrHandle, ClrHandle declaration) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto made = std::make_shared<BufferModel>(clr::find_type(kVertexBufferClass));
            // A null declaration is allowed and leaves the field empty. It can still be filled
            // later by loading a mesh.
            if (declaration)
                made->declaration = clr::resolve(declaration);
            return clr::new_handle(made);
        });
    });
    def(kRenderFactoryType, "call_000_CreateIndexBuffer", +[](ClrHandle) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return clr::new_handle(std::make_shared<BufferModel>(clr::find_type(kIndexBufferClass)));
        });
    });
    def(kRenderFactoryType, "call_000_CreateUniformBuffer", +[](ClrHandle, int32_t size) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            if (size < 0)
                throw_out_of_range("size");
            auto made = std::make_shared<BufferModel>(clr::find_type(kBufferClass));
            // The bytes are there from the start, so the buffer reports its full size before
            // something is loaded. Loading replaces them, and the size then follows the data that
            // was loaded.
            made->data.assign(static_cast<size_t>(size), 0);
            return clr::new_handle(made);
        });
    });
    def(kRenderFactoryType, "call_000_CreateShaderProgram", +[](ClrHandle, ClrHandle source) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            if (!source)
                return nullptr;
            // The source is not examined; a bag of the class is enough to hold what is set on the
            // program.
            return clr::new_handle(std::make_shared<Bag>(clr::find_type(kShaderProgramType)));
        });
    });
}

void register_targets() {
    def(kRenderTargetType, "call_000_CreateViewport",
        +[](ClrHandle h, ClrHandle camera, const HandleRef* color, const HandleRef* rect) {
            return clr::guard<ClrHandle>(nullptr, [&] { return create_viewport(h, camera, color, rect); });
        });
    def(kRenderTargetType, "call_001_CreateViewport", +[](ClrHandle h, ClrHandle camera, const HandleRef* rect) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create_viewport(h, camera, nullptr, rect); });
    });
    def(kRenderTargetType, "call_002_CreateViewport", +[](ClrHandle h, ClrHandle camera) {
        return clr::guard<ClrHandle>(nullptr, [&] { return create_viewport(h, camera, nullptr, nullptr); });
    });
    def(kRenderTargetType, "get_Size", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto target = target_of(h);
            return math::box_value(vec2(target->width, target->height));
        });
    });
    def(kRenderTargetType, "set_Size", +[](ClrHandle h, const HandleRef* size) {
        clr::guard_void([&] {
            math::Vector2 value{};
            math::read_argument(size, value);
            // Written as a negated range test so that NaN, which fails the comparisons, is refused
            // as well. The upper bound keeps the pixel buffers limited: 16384 x 16384 at 4 bytes
            // is 1 GiB for each texture.
            if (!(value.c[0] >= 1 && value.c[1] >= 1 && value.c[0] <= 16384 && value.c[1] <= 16384))
                throw_out_of_range("value");
            // Fractions are cut off, so 640.9 becomes 640. As values below 1 were refused above,
            // the result is at least 1.
            target_of(h)->resize(static_cast<int32_t>(value.c[0]), static_cast<int32_t>(value.c[1]));
        });
    });
    def(kRenderTargetType, "get_Viewports", +[](ClrHandle h) {
        return clr::guard(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return HandleRef{vantrel::kHandleObject, generic::list_handle(viewports(target_of(h)))};
        });
    });
    def(kRenderTextureType, "get_Targets", +[](ClrHandle h) {
        return clr::guard(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            // Has to name the list exactly as new_target did, since that is where it was filled
            // with the textures.
            return HandleRef{vantrel::kHandleObject,
                             generic::list_handle(generic::owned_list(target_of(h), "Targets", kTargetsHash))};
        });
    });
    def(kRenderTextureType, "get_DepthTexture", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(target_of(h)->depth); });
    });
    def(kViewportType, "get_RenderTarget", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            // Resolved as a plain object first and then cast, so a viewport object of another
            // model class gives null instead of an exception.
            auto viewport = model<clr::Object>(h, kViewportType);
            auto* made = dynamic_cast<ViewportModel*>(viewport.get());
            return made ? clr::new_handle(made->target.lock()) : nullptr;
        });
    });
}

void register_textures() {
    def(kTextureUnitType, "get_Type", +[](ClrHandle h) { return clr::guard(0, [&] { return texture(h)->texture_type; }); });
    def(kTextureUnitType, "get_Width", +[](ClrHandle h) { return clr::guard(0, [&] { return texture(h)->width; }); });
    def(kTextureUnitType, "get_Height", +[](ClrHandle h) { return clr::guard(0, [&] { return texture(h)->height; }); });
    // The texture is resolved although its value is not used, so that a bad handle fails here as
    // it does in the neighbouring getters. The depth is 1 for the 3D type too.
    def(kTextureUnitType, "get_Depth", +[](ClrHandle h) { return clr::guard(0, [&] { texture(h); return 1; }); });
    // The 1D and 2D interfaces share their functions: both kinds have a single face, so side 0 is
    // passed, and the handle is resolved as a general texture unit.
    for (const char* type : {kTexture1DType, kTexture2DType}) {
        def(type, "call_000_Save", +[](ClrHandle, const StringRef*, const StringRef*) {
            clr::guard_void([&] { refuse_files(); });
        });
        def(type, "call_001_Save", +[](ClrHandle h, ClrHandle bitmap) {
            clr::guard_void([&] { save_bitmap(*texture(h), 0, bitmap); });
        });
        def(type, "call_000_Load", +[](ClrHandle h, ClrHandle bitmap) {
            clr::guard_void([&] { load_bitmap(*texture(h), 0, bitmap); });
        });
        def(type, "call_000_ToBitmap", +[](ClrHandle h) {
            return clr::guard<ClrHandle>(nullptr, [&] { return to_bitmap(*texture(h), 0); });
        });
    }
    // For cube maps the caller picks the face; a side outside 0 to 5 is refused by face().
    def(kCubemapType, "call_000_Load", +[](ClrHandle h, int32_t side, ClrHandle bitmap) {
        clr::guard_void([&] { load_bitmap(*texture(h), side, bitmap); });
    });
    def(kCubemapType, "call_000_Save", +[](ClrHandle h, int32_t side, ClrHandle bitmap) {
        clr::guard_void([&] { save_bitmap(*texture(h), side, bitmap); });
    });
    def(kCubemapType, "call_000_ToBitmap", +[](ClrHandle h, int32_t side) {
        return clr::guard<ClrHandle>(nullptr, [&] { return to_bitmap(*texture(h), side); });
    });
}

void register_buffers() {
    def(kBufferType, "call_000_LoadData", +[](ClrHandle h, const ByteBufferRef* data) {
        clr::guard_void([&] {
            auto self = buffer(h);
            const auto* bytes = static_cast<const uint8_t*>(data ? data->data : nullptr);
            // Null data becomes an empty range from null to null, which empties the buffer and is
            // not an error. Otherwise the old bytes are replaced, not added to.
            self->data.assign(bytes, bytes ? bytes + data->length : bytes);
        });
    });
    def(kBufferType, "get_Size", +[](ClrHandle h) {
        return clr::guard(0, [&] { return static_cast<int32_t>(buffer(h)->data.size()); });
    });
    def(kVertexBufferType, "call_001_LoadData", +[](ClrHandle h, const HandleRef* array) {
        clr::guard_void([&] {
            auto self = buffer(h);
            if (!array || !array->pointer)
                scene::throw_argument_null("array");
            // float_items takes everything that is not a list for a sequence, so other kinds, such
            // as a .NET object, have to be turned away before it is called.
            if (array->kind != vantrel::kHandlePyObject && array->kind != vantrel::kHandlePySequence)
                throw_not_supported("The stand-in loads vertex data from Python lists and sequences.");
            self->data = float_items(array);
        });
    });
    def(kVertexBufferType, "get_VertexDeclaration", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(buffer(h)->declaration); });
    });
    def(kVertexBufferType, "call_000_LoadData", +[](ClrHandle h, ClrHandle tri_mesh) {
        clr::guard_void([&] {
            auto self = buffer(h);
            // Comes before the declaration is asked for, because it is this call that refuses a
            // null mesh; the getter below is handed the mesh without a check.
            const int32_t size = tri_mesh_count(tri_mesh, "get_VerticesSizeInBytes");
            ClrHandle declaration = catalogue::defined<ClrHandle (*)(ClrHandle)>("Zantor.Vantrel.Entities.TriMesh",
                                                                               "get_VertexDeclaration")(tri_mesh);
            // The object is resolved first and its handle released after, so the buffer's own
            // pointer keeps the declaration alive. A mesh without one clears what the buffer had
            // before.
            self->declaration = declaration ? clr::resolve(declaration) : nullptr;
            if (declaration)
                clr::release_handle(declaration);
            // The room is filled with zeros; the vertices themselves are not copied. A negative
            // size is taken as 0, as the cast to size_t would otherwise turn it into an enormous
            // length.
            self->data.assign(static_cast<size_t>(std::max(size, 0)), 0);
        });
    });
    def(kIndexBufferType, "call_000_LoadData", +[](ClrHandle h, ClrHandle tri_mesh) {
        clr::guard_void([&] {
            auto self = buffer(h);
            // Zeros again, not the mesh's indices: a mesh with 36 indices gives 144 bytes, from
            // which get_Count works out 36.
            self->data.assign(static_cast<size_t>(std::max(tri_mesh_count(tri_mesh, "get_IndicesCount"), 0)) * 4, 0);
        });
    });
    // The Int32[] overload: the indices (a .NET array, or a Python list or
    // sequence read item by item), 32 bits each, little endian; journaled as
    // the generic members are.
    def(kIndexBufferType, "call_001_LoadData", +[](ClrHandle h, const HandleRef* indices) {
        clr::guard_void([&] {
            auto self = buffer(h);
            catalogue::journal_call(kIndexBufferType, "call_001_LoadData", {&h, &indices});
            auto list = std::dynamic_pointer_cast<generic::ElementList>(
                generic::collection_argument("System.Int32[]", indices));
            if (!list)
                scene::throw_argument_null("indices");
            // Collected apart from the buffer and moved in at the end, so an item that cannot be
            // read as a number leaves the old indices in place.
            std::vector<uint8_t> data;
            data.reserve(list->size() * 4);
            for (size_t k = 0; k < list->size(); ++k) {
                // Going through uint32_t makes the shifts plain bit operations for negative
                // numbers too, and taking the lowest byte first gives the same order on every
                // machine: 258 becomes 02 01 00 00 and -1 becomes FF FF FF FF.
                const auto index = static_cast<uint32_t>(static_cast<int32_t>(generic::number_of(list->at(k))));
                for (int byte = 0; byte < 4; ++byte)
                    data.push_back(static_cast<uint8_t>(index >> (8 * byte)));
            }
            self->data = std::move(data);
        });
    });
    def(kIndexBufferType, "get_Count", +[](ClrHandle h) {
        // Whole groups of 4 bytes are counted, so after loading 10 raw bytes the count is 2. Bytes
        // loaded by the inherited LoadData are counted the same way as indices.
        return clr::guard(0, [&] { return static_cast<int32_t>(buffer(h)->data.size() / 4); });
    });

    def(kPushConstantType, "ctor_000_PushConstant", +[]() {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return clr::new_handle(std::make_shared<PushConstantModel>(clr::find_type(kPushConstantType)));
        });
    });
    def(kPushConstantType, "call_000_Write", +[](ClrHandle h, const HandleRef* matrix) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::vector<const char*> getters;
            // The first digit is the row and the second the column, so this order writes the
            // matrix row by row: 16 floats, 64 bytes. Swapping the digits would write it
            // transposed.
            static const char* const names[] = {"get_m00", "get_m01", "get_m02", "get_m03", "get_m10", "get_m11",
                                                "get_m12", "get_m13", "get_m20", "get_m21", "get_m22", "get_m23",
                                                "get_m30", "get_m31", "get_m32", "get_m33"};
            getters.assign(std::begin(names), std::end(names));
            return write_floats(h, fields(matrix, "Zantor.Vantrel.Utilities.FMatrix4", getters));
        });
    });
    def(kPushConstantType, "call_001_Write", +[](ClrHandle h, int32_t n) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto self = model<PushConstantModel>(h, kPushConstantType);
            // Appended as an integer and not by way of write_floats, which would change its bits
            // and lose precision above 2^24.
            append_bytes(self->bytes, &n, sizeof n);
            return clr::new_handle(self);
        });
    });
    def(kPushConstantType, "call_002_Write", +[](ClrHandle h, float f) {
        return clr::guard<ClrHandle>(nullptr, [&] { return write_floats(h, {f}); });
    });
    def(kPushConstantType, "call_003_Write", +[](ClrHandle h, const HandleRef* vec) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return write_floats(h, fields(vec, "Zantor.Vantrel.Utilities.FVector4", {"get_X", "get_Y", "get_Z", "get_W"}));
        });
    });
    def(kPushConstantType, "call_004_Write", +[](ClrHandle h, const HandleRef* vec) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return write_floats(h, fields(vec, "Zantor.Vantrel.Utilities.FVector3", {"get_X", "get_Y", "get_Z"}));
        });
    });
    def(kPushConstantType, "call_005_Write", +[](ClrHandle h, float x, float y, float z, float w) {
        // Gives the same 16 bytes as the overload taking a four-component vector with the same
        // values.
        return clr::guard<ClrHandle>(nullptr, [&] { return write_floats(h, {x, y, z, w}); });
    });
    def(kPushConstantType, "call_000_Commit", +[](ClrHandle h, int32_t stage, const HandleRef* command_list) {
        return clr::guard<ClrHandle>(nullptr, [&] { return commit(h, stage, command_list); });
    });
}

} // namespace

// A result of 0 means that the format is not laid out here, and callers depend on that:
// check_given_layout then takes any pixel size, and the constructor by size refuses the format.
// The entries for 11 to 18 must agree with the string lengths in channel_order.
int32_t pixel_size(int32_t format) {
    switch (format) {
    case 1: case 3: case 4: case 8: case 41: case 42: case 43:
        return 1;
    case 2: case 5: case 6: case 7: case 9: case 10: case 26:
        return 2;
    case 11: case 12:
        return 3;
    case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 29: case 32: case 34: case 36:
    case 38:
        return 4;
    case 27: case 37:
        return 6;
    case 28: case 33: case 35: case 39:
        return 8;
    case 30:
        return 12;
    case 31: case 40:
        return 16;
    default:
        return 0;
    }
}

std::shared_ptr<TextureDataModel> new_texture_data(int32_t width, int32_t height, int32_t format) {
    // Multiplied in 64 bits, because a 32-bit product could wrap: 600,000,000 pixels of 4 bytes
    // are 2,400,000,000 bytes. After the check the stride is known to fit the 32-bit field it is
    // cast to below.
    const int64_t stride = int64_t(width) * pixel_size(format);
    check_image_length(width, height, stride); // before anything is allocated
    auto image = std::make_shared<TextureDataModel>(clr::find_type(kTextureDataType));
    image->width = width;
    image->height = height;
    image->format = format;
    image->bytes_per_pixel = pixel_size(format);
    image->stride = static_cast<int32_t>(stride);
    // The pixels start as zeros, so in a format with alpha they are transparent. Neither size may
    // be negative here; the callers see to that.
    image->pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    return image;
}

// Works by way of RGBA, so each layout needs just its string in channel_order and no code for
// pairs. The result is a new image even if the format stays the same, and its rows are packed
// whatever stride the source had.
std::shared_ptr<TextureDataModel> converted(const TextureDataModel& image, int32_t format) {
    static const char kChannels[] = "RGBA";
    const char* from = channel_order(image.format);
    const char* to = channel_order(format);
    if (!from || !to)
        throw_not_supported("The stand-in converts between the 8-bit RGB pixel formats only.");
    const size_t from_size = std::strlen(from);
    // Must come before the loops, which read by raw offsets from the image's own sizes and stride;
    // those fields can have been set from outside.
    check_readable(image, from_size);
    auto made = new_texture_data(image.width, image.height, format);
    const size_t to_size = static_cast<size_t>(made->bytes_per_pixel);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* in = image.pixels.data() + static_cast<size_t>(y) * image.stride + x * from_size;
            // Alpha starts at 255, so a source without it (RGB, BGR, or one with an X byte) comes
            // out opaque. An X is not found in "RGBA", and its byte is dropped.
            uint8_t rgba[4] = {0, 0, 0, 255};
            for (size_t c = 0; c < from_size; ++c) {
                const char* slot = std::strchr(kChannels, from[c]);
                if (slot)
                    rgba[slot - kChannels] = in[c];
            }
            uint8_t* out = made->pixels.data() + static_cast<size_t>(y) * made->stride + x * to_size;
            // Example: the BGRA bytes 10, 20, 30, 40 are gathered as R 30, G 20, B 10, A 40, and
            // written as ARGB they become 40, 30, 20, 10. In XRGB the first byte would be 255, the
            // filler for an X.
            for (size_t c = 0; c < to_size; ++c) {
                const char* slot = std::strchr(kChannels, to[c]);
                out[c] = slot ? rgba[slot - kChannels] : 255;
            }
        }
    return made;
}

// A renderer key names a kind of entity renderer: two keys of one name are
// equal and hash alike.
class RendererKeyModel final : public clr::Object {
public:
    RendererKeyModel(const clr::TypeInfo* type, std::u16string name) : Object(type), name(std::move(name)) {}
    // A null or an object of another class fails the cast and is unequal. Names are compared
    // exactly, by UTF-16 unit, so keys differing in case are different.
    bool Equals(const Object* other) override {
        const auto* key = dynamic_cast<const RendererKeyModel*>(other);
        return key != nullptr && key->name == name;
    }
    int32_t GetHashCode() override {
        // An FNV-1a style hash over the UTF-16 units of the name alone, so it agrees with Equals.
        // The arithmetic is unsigned and may wrap, and the mask at the end keeps 30 bits, which
        // makes the result non-negative as an int32_t.
        uint32_t hash = 2166136261u;
        for (char16_t unit : name)
            hash = (hash ^ unit) * 16777619u;
        return static_cast<int32_t>(hash & 0x3FFFFFFF);
    }
    std::u16string name;
};

// A bag of the class holding the constructor's values under their
// properties' names.
ClrHandle new_bag_with(const char* net_type, std::vector<std::pair<const char*, BagValue>> values) {
    // The names are used as bag keys just as given, so they must match the names under which the
    // properties are read. The values are moved out of the list, which is taken by value for that
    // reason.
    auto made = std::make_shared<Bag>(clr::find_type(net_type));
    for (auto& value : values)
        made->bag_values[value.first] = std::move(value.second);
    return clr::new_handle(made);
}

BagValue text_value(const StringRef* text) {
    BagValue stored;
    // Null text leaves the value as it was constructed, with its kind not set to Text, so it stays
    // distinct from an empty string.
    if (std::optional<std::u16string> given = scene::text_argument(text)) {
        stored.kind = BagValue::Text;
        stored.text = *given;
    }
    return stored;
}

void register_render() {
    def("Zantor.Vantrel.Render.EntityRendererKey", "ctor_000_EntityRendererKey", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            // A null name becomes the empty one, so a key made from null equals a key made from ""
            // and hashes like it.
            return clr::new_handle(std::make_shared<RendererKeyModel>(
                clr::find_type("Zantor.Vantrel.Render.EntityRendererKey"), scene::text_argument(name).value_or(u"")));
        });
    });
    def("Zantor.Vantrel.Render.RenderParameters", "ctor_000_RenderParameters",
        +[](uint8_t double_buffering, int32_t color, int32_t depth, int32_t stencil) {
            return clr::guard<ClrHandle>(nullptr, [&] {
                return new_bag_with("Zantor.Vantrel.Render.RenderParameters",
                                    {{"DoubleBuffering", integer_value(double_buffering != 0)},
                                     {"ColorBits", integer_value(color)},
                                     {"DepthBits", integer_value(depth)},
                                     {"StencilBits", integer_value(stencil)}});
            });
        });
    def("Zantor.Vantrel.Render.ShaderVariable", "ctor_000_ShaderVariable", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_bag_with("Zantor.Vantrel.Render.ShaderVariable", {{"Name", text_value(name)}});
        });
    });
    def("Zantor.Vantrel.Render.ShaderVariable", "ctor_001_ShaderVariable", +[](const StringRef* name, int32_t stage) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_bag_with("Zantor.Vantrel.Render.ShaderVariable",
                                {{"Name", text_value(name)}, {"ShaderStage", integer_value(stage)}});
        });
    });
    catalogue::define("Zantor.Vantrel.Render.DriverException", "ctor_000_DriverException",
                      +[](uint32_t code, const StringRef* message) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto error = std::make_shared<Bag>(clr::find_type("Zantor.Vantrel.Render.DriverException"));
            // The code is unsigned and widened to 64 bits, so 0xFFFFFFFF is kept as 4294967295 and
            // does not turn negative.
            error->bag_values["ErrorCode"] = integer_value(code);
            // With a null message no "Message" entry is made at all, which differs from an entry
            // holding an empty text.
            if (std::optional<std::u16string> text = scene::text_argument(message)) {
                error->bag_values["Message"].kind = BagValue::Text;
                error->bag_values["Message"].text = *text;
            }
            return clr::new_handle(error);
        });
    });
    // The types may be registered after the constructors above, because those look their type up
    // when they are called and not when they are defined. What matters is that this whole function
    // has run before the first object is made.
    register_types();
    register_texture_data();
    register_renderer();
    register_targets();
    register_textures();
    register_buffers();
}

} // namespace render
} // namespace bridge

// Test export (ctypes): a fresh handle of colour texture `index` of a render
// target (null for an index out of range), standing in for the target list
// that comes with the generic lists.
extern "C" CLR_API vantrel::ClrHandle standin_render_target_texture(vantrel::ClrHandle target, int index) {
    return clr::guard<vantrel::ClrHandle>(nullptr, [&]() -> vantrel::ClrHandle {
        // Reads the vector of textures the target was made with, not the list Python can edit, so
        // the index keeps its meaning whatever is done to that list. The handle is a new one on
        // each call, and it is the caller's to release.
        auto model = bridge::scene::model<bridge::render::RenderTargetModel>(target, "Zantor.Vantrel.Render.IRenderTarget");
        if (index < 0 || index >= static_cast<int>(model->targets.size()))
            return nullptr;
        return clr::new_handle(model->targets[static_cast<size_t>(index)]);
    });
}
