"""A tour of zantor.vantrel: its module tree, then a scene built, saved,
detected and opened again, through a file and through a BytesIO.

Run through `./run demo`, which builds what it needs and points the two host
variables at the staged runtime:
  NETCORE_WRAPPER_NETCORE_DIR_zantor   the directory holding netcore<major>.<minor>/
  NETCORE_WRAPPER_ASSEMBLY_DIR_zantor  the directory whose subdirectories hold assemblies
"""
import os
import sys
import time

for variable in ("NETCORE_WRAPPER_NETCORE_DIR_zantor", "NETCORE_WRAPPER_ASSEMBLY_DIR_zantor"):
    print("%-36s %s" % (variable, os.environ.get(variable, "(unset: the interpreter's directory)")))

started = time.perf_counter()
import zantor.vantrel as vantrel  # noqa: E402
print("imported zantor.vantrel %s on Python %s in %.1f ms"
      % (vantrel.VERSION, sys.version.split()[0], (time.perf_counter() - started) * 1000))
print("compatible back to", vantrel._BACKWARD_COMPATIBILITY_THRESHOLD)
print("hook directories:", *vantrel.get_pyinstaller_hook_dirs(), sep="\n  ")


def tour(module, indent="  "):
    names = [name for name in vars(module) if not name.startswith("__")]
    for name in names:
        value = getattr(module, name)
        if type(value) is type(vantrel):
            print("%s%s/" % (indent, name))
            tour(value, indent + "  ")
        elif isinstance(value, type):
            print("%s%s (%s)" % (indent, name, type(value).__name__))
        else:
            print("%s%s = %s" % (indent, name, value))


print("zantor.vantrel/")
tour(vantrel)

print()
print("A few calls into .NET:")
from zantor.vantrel import utilities, render  # noqa: E402

v = utilities.Vector3(3.0, 4.0, 0.0)
print("  Vector3(3, 4, 0).length =", v.length, "; normalized:", v.normalize())
q = utilities.Quaternion.from_angle_axis(1.5707963267948966, utilities.Vector3.unit_z)
print("  a quarter turn about z as a matrix:", q.to_matrix().concatenate(utilities.Matrix4.identity))
print("  components by index:", list(utilities.Vector3(1.0, 2.0, 3.0)))
print("  enum members:", list(render.ShaderStage)[:3], "...")
try:
    utilities.Vector3(1, 2, 3)
except TypeError as error:
    print("  Vector3(1, 2, 3) is refused, one text per overload:", error.args[0][0], "...")

print()
print("The main road: build a scene, save it, detect its format and open it again:")
import tempfile  # noqa: E402

scene = vantrel.Scene()
box = scene.root_node.create_child_node("box")
box.transform.set_translation(1.0, 2.0, 3.0).set_euler_angles(0.0, 90.0, 0.0)
lid = box.create_child_node("lid")
lid.transform.set_translation(0.0, 1.0, 0.0)
print("  lid's global translation:", lid.global_transform.translation)
print("  lid's global matrix:", lid.evaluate_global_transform(True))
box.set_property("weight", 2.5)
box.set_property("tags", ["wood", "small"])
scene.asset_info.title = "A box with a lid"
print("  box.get_property('weight') =", box.get_property("weight"), "; tags:", box.get_property("tags"))

with tempfile.TemporaryDirectory() as directory:
    path = os.path.join(directory, "box.fbx")
    scene.save(path, vantrel.FileFormat.FBX7400ASCII)
    detected = vantrel.FileFormat.detect(path)
    print("  saved as %s (the stand-in's own text form: it writes real files only as OBJ); detected: %s (%s, %s)"
          % (os.path.basename(path), detected, detected.extension, detected.content_type.name))
    opened = vantrel.Scene.from_file(path)
    read_box = opened.root_node.get_child("box")
    print("  read back: %s > %s, weight %s, title %r" % (read_box.name, read_box.get_child(0).name,
                                                        read_box.get_property("weight"), opened.asset_info.title))
    print("  same global translation:", read_box.get_child("lid").global_transform.translation)
    try:
        opened.save(os.path.join(directory, "box.blend"))
    except RuntimeError as error:
        print("  a format that cannot export:", error)
    try:
        opened.open(os.path.join(directory, "missing.fbx"))
    except RuntimeError as error:
        print("  a missing file:", error)
import datetime  # noqa: E402
import io  # noqa: E402

stream = io.BytesIO()
scene.save(stream, vantrel.FileFormat.GLTF2)
stream.seek(0)
print("  through a BytesIO: %d bytes of the same form, detected: %s" % (
    len(stream.getvalue()), vantrel.FileFormat.detect(stream, None).extension))
from_stream = vantrel.Scene()
from_stream.open(stream)
print("  opened from the stream:", from_stream.root_node.get_child("box").get_child(0).name)
scene.asset_info.creation_time = datetime.datetime(2024, 5, 6, 7, 8, 9)
scene.asset_info.up_vector = vantrel.Axis.Z_AXIS
print("  asset info: created %s, up %s, so the front axis is %s" % (
    scene.asset_info.creation_time, scene.asset_info.up_vector.name, scene.asset_info.axis_system.front.name))
try:
    box.add_child_node(scene.root_node)
except RuntimeError as error:
    print("  a cycle is refused:", error)

print()
print("Rendering: the stand-in clears each viewport to its background colour and draws no geometry;")
print("the render target is written as a PNG through a Python encoder:")
import struct  # noqa: E402
import zlib  # noqa: E402

from zantor.vantrel import entities  # noqa: E402


class PngEncoder(render.ITextureEncoder):
    """Writes 8-bit RGBA images as PNG with zlib and struct."""
    file_extension = ".png"

    def encode(self, texture, stream):
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        data, stride = texture.data, texture.stride
        rows = b"".join(b"\x00" + bytes(data[y * stride:y * stride + texture.width * 4])
                        for y in range(texture.height))
        header = struct.pack(">IIBBBBB", texture.width, texture.height, 8, 6, 0, 0, 0)
        stream.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                     chunk(b"IEND", b""))


class PngCodec(render.ITextureCodec):
    def get_encoders(self):
        return [PngEncoder()]

    def get_decoders(self):
        return []


scene.root_node.create_child_node("box", entities.Box(2.0, 2.0, 2.0))
camera = entities.Camera("camera")
scene.root_node.create_child_node("camera", camera)
scene.root_node.create_child_node("light", entities.Light("sun"))
ground = entities.Mesh(render.TextureData(3, 3, 12, 4, render.PixelFormat.R8G8B8A8, bytes([128, 128, 128, 255] * 9)))
scene.root_node.create_child_node("ground", ground)
render.TextureCodec.register_codec(PngCodec())
try:
    scene.render(camera, render.TextureData(64, 48, render.PixelFormat.R8G8B8A8))
except RuntimeError as error:
    print("  scene.render(camera, bitmap) is refused:", error)
with render.Renderer.create_renderer() as renderer:
    target = renderer.render_factory.create_render_texture(render.RenderParameters(False, 24, 24, 8), 64, 48)
    target.create_viewport(camera, utilities.Vector3(0.2, 0.4, 0.6),
                           utilities.RelativeRectangle.from_scale(0.0, 0.0, 1.0, 1.0))
    renderer.render(target)
    bitmap = render.ITexture2D._cast_to(target.targets[0]).value.to_bitmap()
    data = bytes(bitmap.data)
    colours = sorted(set(data[i:i + 4] for i in range(0, len(data), 4)))
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "viewport.png")
        with open(path, "wb") as png:
            render.TextureCodec.encode(bitmap, png, "png")
        print("  %s: %dx%d, %d bytes; its pixels: %s, the viewport's background (0.2, 0.4, 0.6)" % (
            os.path.basename(path), bitmap.width, bitmap.height, os.path.getsize(path),
            ", ".join(str(tuple(colour)) for colour in colours)))
        obj = os.path.join(directory, "scene.obj")
        scene.save(obj)
        with open(obj) as text:
            lines = text.read().splitlines()
            print("  scene.obj beside it: %d lines, objects %s" % (
                len(lines), ", ".join(line[2:] for line in lines if line.startswith("o "))))
