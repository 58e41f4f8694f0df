// What the renderer (render.cpp) and the texture codec registry (codecs.cpp)
// share: texture data, the images .NET passes between textures, render
// targets and codecs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace render {

constexpr const char* kTextureDataType = "Zantor.Vantrel.Render.TextureData";
constexpr const char* kPixelFormatType = "Zantor.Vantrel.Render.PixelFormat";

// Values of the enum PixelFormat the stand-in lays out.
constexpr int32_t kFormatUnknown = 0;
constexpr int32_t kFormatR8G8B8A8 = 16;

// The bytes one pixel of the format takes; 0 for the block-compressed formats
// and UNKNOWN, which the stand-in does not lay out.
int32_t pixel_size(int32_t format);

// An image: rows of `stride` bytes from the top, `bytes_per_pixel` bytes a
// pixel, in the channel layout `format` names.
class TextureDataModel final : public scene::Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t bytes_per_pixel = 0;
    int32_t format = kFormatUnknown;
    std::vector<uint8_t> pixels;
};

// A new image of the size and format, its pixels zero; rows are packed.
std::shared_ptr<TextureDataModel> new_texture_data(int32_t width, int32_t height, int32_t format);

// The image in another of the 8-bit RGB layouts (R8G8B8, B8G8R8, A8R8G8B8,
// A8B8G8R8, B8G8R8A8, R8G8B8A8, X8R8G8B8, X8B8G8R8), rows packed; a missing
// alpha reads as 255. System.NotSupportedException for other formats.
std::shared_ptr<TextureDataModel> converted(const TextureDataModel& image, int32_t format);

// The codec registry's encode and decode, shared by TextureCodec and
// TextureData.save / from_stream (codecs.cpp).
void encode_texture(vantrel::ClrHandle texture, const vantrel::HandleRef* stream, const vantrel::StringRef* format);
vantrel::ClrHandle decode_texture(const vantrel::HandleRef* stream, uint8_t reverse_y);

void register_render(); // render.cpp
void register_codecs(); // codecs.cpp

} // namespace render
} // namespace bridge
