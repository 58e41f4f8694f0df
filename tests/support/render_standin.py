"""The stand-in's renderer and codec registry (standins/bridge/render.cpp and
codecs.cpp) as the render suites reach them, and small helpers they share.

Import zantor.vantrel before using these: its start-up loads the bridge."""
import ctypes
import struct
import zlib

from zantor.vantrel import render as r
from zantor.vantrel import utilities as u

import interop_standin as si

bridge = si.declared(lambda: ctypes.PyDLL(si.BRIDGE_PATH), {
    "standin_render_target_texture": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_int]),
    "standin_texture_codec_count": (ctypes.c_int, None),
    "standin_texture_codecs_release": (None, None),
})


def target_texture(render_texture, index=0):
    """Colour texture `index` of a render target, cast to ITexture2D by its
    own bridge method (the list of targets comes with the generic lists)."""
    handle = bridge().standin_render_target_texture(si.handle_of(render_texture), index)
    if not handle:
        raise AssertionError("the render target has no texture %d" % index)
    result = r.ITexture2D._cast_to(si.Carrier(handle))
    if result.status == 0:
        raise AssertionError("the texture is no ITexture2D")
    return result.value


def codec_count():
    return bridge().standin_texture_codec_count()


def release_codecs():
    bridge().standin_texture_codecs_release()


def parameters():
    return r.RenderParameters(False, 24, 24, 8)


def rgb(x, y, z):
    return u.Vector3(float(x), float(y), float(z))


def area(x, y, width, height):
    return u.RelativeRectangle.from_scale(float(x), float(y), float(width), float(height))


def pixel(bitmap, x, y):
    """The RGBA bytes of one pixel of an R8G8B8A8 bitmap."""
    data = bitmap.data
    start = y * bitmap.stride + x * 4
    return tuple(data[start:start + 4])


# --- a PNG encoder and decoder of the standard library -------------------------

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png_bytes(width, height, stride, rgba):
    """An 8-bit RGBA PNG of rows of `stride` bytes, filter type 0."""
    rows = b"".join(b"\x00" + bytes(rgba[y * stride:y * stride + width * 4]) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return PNG_SIGNATURE + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(rows)) + _chunk(b"IEND", b"")


def read_png(data):
    """(width, height, RGBA bytes) of an 8-bit RGBA PNG without filters."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG")
    position = 8
    width = height = None
    compressed = b""
    while position < len(data):
        length, = struct.unpack(">I", data[position:position + 4])
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        crc, = struct.unpack(">I", data[position + 8 + length:position + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in %r" % kind)
        if kind == b"IHDR":
            width, height, depth, colour, _, _, _ = struct.unpack(">IIBBBBB", body)
            if (depth, colour) != (8, 6):
                raise ValueError("not 8-bit RGBA")
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    raw = zlib.decompress(compressed)
    rows = []
    for y in range(height):
        start = y * (width * 4 + 1)
        if raw[start] != 0:
            raise ValueError("filtered row")
        rows.append(raw[start + 1:start + 1 + width * 4])
    return width, height, b"".join(rows)


class PngEncoder(r.ITextureEncoder):
    file_extension = ".png"

    def __init__(self):
        self.calls = []

    def encode(self, texture, stream):
        self.calls.append((type(texture), texture.width, texture.height))
        if texture.pixel_format != r.PixelFormat.R8G8B8A8:
            texture.transform_pixel_format(r.PixelFormat.R8G8B8A8)
        stream.write(png_bytes(texture.width, texture.height, texture.stride, texture.data))


class PngDecoder(r.ITextureDecoder):
    def __init__(self):
        self.calls = []

    def decode(self, stream, reverse_y):
        self.calls.append(reverse_y)
        width, height, rgba = read_png(stream.read())
        if reverse_y:
            rows = [rgba[y * width * 4:(y + 1) * width * 4] for y in range(height)]
            rgba = b"".join(reversed(rows))
        return r.TextureData(width, height, width * 4, 4, r.PixelFormat.R8G8B8A8, rgba)


class PngCodec(r.ITextureCodec):
    def __init__(self, encoders=None, decoders=None):
        self.encoders = [PngEncoder()] if encoders is None else encoders
        self.decoders = [PngDecoder()] if decoders is None else decoders

    def get_encoders(self):
        return self.encoders

    def get_decoders(self):
        return self.decoders
