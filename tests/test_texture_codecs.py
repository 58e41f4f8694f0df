"""The texture codec registry and the render interfaces Python code may
implement: TextureCodec with Python codecs, encoders and decoders writing and
reading real PNG files, the own members of ICommandList, IRenderQueue,
ITextureDecoder and ITextureEncoder on bound and Python instances, and the
invokers .NET calls them back through; and the main road from a scene with a
box, a camera and a light to a PNG file and an OBJ file."""
import ctypes
import gc
import io
import os
import shutil
import sys
import tempfile
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor.vantrel import render as r
from zantor.vantrel import utilities as u

import generic_standin as gs
import interop_standin as si
import mesh_standin as ms
import render_standin as rs
import scene_standin as ss
import standin
from test_interface_types import bound, error_of, invoke

BUILD = "can't build %s value from '%s'"
NOT_BOUND = "the method cannot be invoked on an object that is not bound to clr object"
NO_ENCODER = ss.proxy("System.NotSupportedException", "No registered encoder writes the format '%s'.")
ARRAY_TYPES = {18: "Zantor.Vantrel.Render.ITextureDecoder[]", 19: "Zantor.Vantrel.Render.ITextureEncoder[]"}
NO_DECODER = ss.proxy("System.NotSupportedException", "No registered decoder reads the stream.")


def raises(test, error, text, action):
    with test.assertRaises(error) as caught:
        action()
    test.assertEqual(str(caught.exception), text)


class CodecCase(standin.HandleCheck, unittest.TestCase):
    """Each test starts and ends with an empty registry."""

    def setUp(self):
        rs.release_codecs()
        self.directory = tempfile.mkdtemp(prefix="vantrel-codecs-")

    def tearDown(self):
        rs.release_codecs()
        shutil.rmtree(self.directory)
        gc.collect()

    def path(self, name):
        return os.path.join(self.directory, name)


def gradient(width, height):
    """An R8G8B8A8 image whose pixels tell their place."""
    data = bytearray()
    for y in range(height):
        for x in range(width):
            data += bytes([x * 4 % 256, y * 5 % 256, (x + y) % 256, 255])
    return r.TextureData(width, height, width * 4, 4, r.PixelFormat.R8G8B8A8, data)


class RegistryTest(CodecCase):
    def test_register_holds_the_python_codec(self):
        codec = rs.PngCodec()
        references = sys.getrefcount(codec)
        r.TextureCodec.register_codec(codec)
        self.assertEqual(rs.codec_count(), 1)
        self.assertEqual(sys.getrefcount(codec), references + 1)
        r.TextureCodec.register_codec(codec=codec)
        self.assertEqual(sys.getrefcount(codec), references + 2)
        rs.release_codecs()
        self.assertEqual(sys.getrefcount(codec), references)
        self.assertEqual(rs.codec_count(), 0)
        # A bound codec is kept as its .NET object.
        r.TextureCodec.register_codec(bound(r.ITextureCodec, "net"))
        self.assertEqual(rs.codec_count(), 1)

    def test_supported_encoder_formats(self):
        formats = r.TextureCodec.get_supported_encoder_formats()
        self.assertIs(type(formats), vantrel._wrpgen._generic._ArrayWrapper_B3A70401)
        self.assertEqual(list(formats), [])
        # The formats the registered Python encoders write, newest codec
        # first, each format once (case and a leading "." aside).
        def writes(extension):
            return type("Writes", (r.ITextureEncoder,), {"file_extension": extension, "encode": None})()

        r.TextureCodec.register_codec(rs.PngCodec(encoders=[writes("png"), writes(".jpg")], decoders=[]))
        r.TextureCodec.register_codec(rs.PngCodec(encoders=[writes("BMP"), writes("PNG")], decoders=[]))
        r.TextureCodec.register_codec(bound(r.ITextureCodec, "net"))
        try:
            self.assertEqual(list(r.TextureCodec.get_supported_encoder_formats()), ["BMP", "PNG", ".jpg"])
        finally:
            rs.release_codecs()

    def test_registry_refusals(self):
        self.assertIs(type(r.TextureCodec()), r.TextureCodec)
        with self.assertRaises(TypeError) as caught:
            r.TextureCodec(1)
        self.assertIsInstance(caught.exception.args[0], str)
        raises(self, TypeError, BUILD % ("ITextureCodec", "list"), lambda: r.TextureCodec.register_codec([]))
        raises(self, RuntimeError, ss.argument_null("codec"), lambda: r.TextureCodec.register_codec(None))
        raises(self, TypeError, "can't build bool from 'int'", lambda: r.TextureCodec.decode(io.BytesIO(), 1))
        raises(self, TypeError, BUILD % ("TextureData", "int"),
               lambda: r.TextureCodec.encode(5, io.BytesIO(), "png"))
        raises(self, TypeError, "can't build String from 'int'",
               lambda: r.TextureCodec.encode(gradient(1, 1), io.BytesIO(), 5))
        raises(self, RuntimeError, NO_ENCODER % "png",
               lambda: r.TextureCodec.encode(gradient(1, 1), io.BytesIO(), "png"))
        raises(self, RuntimeError, NO_DECODER, lambda: r.TextureCodec.decode(io.BytesIO(b"x"), False))
        raises(self, RuntimeError, ss.argument_null("stream"),
               lambda: r.TextureCodec.encode(gradient(1, 1), None, "png"))
        raises(self, RuntimeError, ss.argument_null("texture"),
               lambda: r.TextureCodec.encode(None, io.BytesIO(), "png"))


class PngTest(CodecCase):
    def test_encode_and_decode_a_png_file(self):
        codec = rs.PngCodec()
        r.TextureCodec.register_codec(codec)
        image = gradient(5, 3)
        path = self.path("gradient.png")
        with open(path, "wb") as stream:
            r.TextureCodec.encode(image, stream, "PNG")
        self.assertEqual(codec.encoders[0].calls, [(r.TextureData, 5, 3)])
        with open(path, "rb") as stream:
            self.assertEqual(rs.read_png(stream.read()), (5, 3, bytes(image.data)))
        with open(path, "rb") as stream:
            decoded = r.TextureCodec.decode(stream, False)
        self.assertIs(type(decoded), r.TextureData)
        self.assertEqual((decoded.width, decoded.height, bytes(decoded.data)), (5, 3, bytes(image.data)))
        with open(path, "rb") as stream:
            flipped = r.TextureCodec.decode(stream, True)
        self.assertEqual(bytes(flipped.data)[:20], bytes(image.data)[40:60])
        self.assertEqual(codec.decoders[0].calls, [False, True])
        # TextureData's own stream members go through the registry too.
        out = io.BytesIO()
        image.save(out, ".png")
        self.assertEqual(rs.read_png(out.getvalue())[2], bytes(image.data))
        out.seek(0)
        self.assertEqual(bytes(r.TextureData.from_stream(out).data), bytes(image.data))

    def test_dotnet_streams_reach_python_codecs_as_stream_wrappers(self):
        from test_streams import content, net_stream
        codec = rs.PngCodec()
        r.TextureCodec.register_codec(codec)
        image = gradient(3, 2)
        written = net_stream()
        r.TextureCodec.encode(image, written, "png")
        self.assertEqual(rs.read_png(content(written))[2], bytes(image.data))
        read = net_stream(rs.png_bytes(3, 2, 12, bytes(image.data)))
        self.assertEqual(bytes(r.TextureCodec.decode(read, False).data), bytes(image.data))

    def test_one_object_is_codec_decoder_and_encoder(self):
        class Png(r.ITextureCodec, r.ITextureDecoder, r.ITextureEncoder):
            file_extension = ".png"

            def __init__(self):
                self.calls = []

            def get_decoders(self):
                return [self]

            def get_encoders(self):
                return (self,)

            def decode(self, stream, reverse_y):
                self.calls.append(("decode", reverse_y))
                width, height, rgba = rs.read_png(stream.read())
                return r.TextureData(width, height, width * 4, 4, r.PixelFormat.R8G8B8A8, rgba)

            def encode(self, texture, stream):
                self.calls.append(("encode", texture.width, texture.height))
                stream.write(rs.png_bytes(texture.width, texture.height, texture.stride, texture.data))

        png = Png()
        for interface in (r.ITextureCodec, r.ITextureDecoder, r.ITextureEncoder):
            self.assertIsInstance(png, interface)
        png.note = "kept"
        r.TextureCodec.register_codec(png)
        image = gradient(4, 2)
        out = io.BytesIO()
        r.TextureCodec.encode(image, out, "png")
        self.assertEqual(rs.read_png(out.getvalue()), (4, 2, bytes(image.data)))
        out.seek(0)
        decoded = r.TextureCodec.decode(out, True)
        self.assertEqual((decoded.width, decoded.height, bytes(decoded.data)), (4, 2, bytes(image.data)))
        self.assertEqual(png.calls, [("encode", 4, 2), ("decode", True)])
        self.assertEqual((png.note, vars(png)["note"]), ("kept", "kept"))

    def test_encoders_are_chosen_by_extension(self):
        class Raw(r.ITextureEncoder):
            file_extension = "raw"

            def encode(self, texture, stream):
                stream.write(bytes(texture.data))

        class Unnamed(r.ITextureEncoder):
            file_extension = None

        png = rs.PngEncoder()
        r.TextureCodec.register_codec(rs.PngCodec(encoders=(Unnamed(), png), decoders=None))
        r.TextureCodec.register_codec(rs.PngCodec(encoders=[Raw()], decoders=[]))
        out = io.BytesIO()
        r.TextureCodec.encode(gradient(2, 1), out, "raw")
        self.assertEqual(out.getvalue(), bytes(gradient(2, 1).data))
        out = io.BytesIO()
        r.TextureCodec.encode(gradient(2, 1), out, "png")   # the older codec's tuple
        self.assertEqual(out.getvalue()[:8], rs.PNG_SIGNATURE)
        self.assertEqual(len(png.calls), 1)
        raises(self, RuntimeError, NO_ENCODER % "bmp", lambda: r.TextureCodec.encode(gradient(1, 1), out, "bmp"))

    def test_decoders_in_order_and_their_failures(self):
        class Declining(r.ITextureDecoder):
            def decode(self, stream, reverse_y):
                return None

        class Wrong(r.ITextureDecoder):
            def decode(self, stream, reverse_y):
                return 5

        data = rs.png_bytes(1, 1, 4, b"\x01\x02\x03\x04")
        r.TextureCodec.register_codec(rs.PngCodec(decoders=[Declining(), rs.PngDecoder()]))
        self.assertEqual(bytes(r.TextureCodec.decode(io.BytesIO(data), False).data), b"\x01\x02\x03\x04")
        rs.release_codecs()
        r.TextureCodec.register_codec(rs.PngCodec(decoders=[Wrong()]))
        with self.assertRaises(RuntimeError) as caught:
            r.TextureCodec.decode(io.BytesIO(data), False)
        self.assertTrue(str(caught.exception).endswith("TypeError: %s\n" % (BUILD % ("TextureData", "int"))))
        rs.release_codecs()
        r.TextureCodec.register_codec(rs.PngCodec(decoders=[type("Bare", (r.ITextureDecoder,), {})()]))
        with self.assertRaises(RuntimeError) as caught:
            r.TextureCodec.decode(io.BytesIO(data), False)
        self.assertTrue(str(caught.exception).endswith(
            "NotImplementedError: 'decode' abstract method should be implemented in subclasses\n"))

    def test_codec_lists_that_are_no_arrays(self):
        class Numbers(r.ITextureCodec):
            def get_encoders(self):
                return 5

        r.TextureCodec.register_codec(Numbers())
        with self.assertRaises(RuntimeError) as caught:
            r.TextureCodec.encode(gradient(1, 1), io.BytesIO(), "png")
        self.assertTrue(str(caught.exception).endswith("TypeError: %s\n" % (BUILD % ("Array", "int"))))
        rs.release_codecs()
        r.TextureCodec.register_codec(rs.PngCodec(encoders=[5]))
        with self.assertRaises(RuntimeError) as caught:
            r.TextureCodec.encode(gradient(1, 1), io.BytesIO(), "png")
        self.assertTrue(str(caught.exception).endswith("TypeError: %s\n" % (BUILD % ("ITextureEncoder", "int"))))
        rs.release_codecs()
        r.TextureCodec.register_codec(rs.PngCodec(encoders=None))
        r.TextureCodec.register_codec(rs.PngCodec())
        codec = rs.PngCodec()
        codec.encoders = None   # no encoders at all: a null list
        r.TextureCodec.register_codec(codec)
        r.TextureCodec.encode(gradient(1, 1), io.BytesIO(), "png")


class WalkTest(CodecCase):
    """Codecs, encoders and decoders whose members take them out of their
    lists while the registry walks those lists."""

    def test_an_encoder_leaving_its_list_is_kept_until_it_has_encoded(self):
        events = []

        class Leaving(r.ITextureEncoder):
            def __init__(self, listed):
                self.listed = listed

            @property
            def file_extension(self):
                self.listed.remove(self)
                events.append("file_extension")
                return "raw"

            def encode(self, texture, stream):
                events.append("encode")
                stream.write(bytes(texture.data))

            def __del__(self):
                events.append("freed")

        encoders = []
        encoders.append(Leaving(encoders))
        r.TextureCodec.register_codec(rs.PngCodec(encoders=encoders, decoders=[]))
        out = io.BytesIO()
        r.TextureCodec.encode(gradient(2, 1), out, "raw")
        self.assertEqual(events, ["file_extension", "encode", "freed"])
        self.assertEqual(out.getvalue(), bytes(gradient(2, 1).data))
        self.assertEqual(encoders, [])

    def test_a_decoder_leaving_its_list_is_kept_until_it_has_decoded(self):
        events = []

        class Leaving(r.ITextureDecoder):
            def __init__(self, listed):
                self.listed = listed

            def decode(self, stream, reverse_y):
                self.listed.remove(self)
                events.append("decode")
                return r.TextureData(1, 1, 4, 4, r.PixelFormat.R8G8B8A8, stream.read())

            def __del__(self):
                events.append("freed")

        decoders = []
        decoders.append(Leaving(decoders))
        r.TextureCodec.register_codec(rs.PngCodec(encoders=[], decoders=decoders))
        decoded = r.TextureCodec.decode(io.BytesIO(b"\x01\x02\x03\x04"), False)
        self.assertEqual(events, ["decode", "freed"])
        self.assertEqual(bytes(decoded.data), b"\x01\x02\x03\x04")

    def test_codecs_emptied_from_the_registry_are_kept_until_asked(self):
        events = []

        class Emptying(rs.PngCodec):
            def get_encoders(self):
                events.append("newer asked")
                rs.release_codecs()
                return []

        class Older(rs.PngCodec):
            def get_encoders(self):
                events.append("older asked")
                return self.encoders

            def __del__(self):
                events.append("older freed")

        r.TextureCodec.register_codec(Older())
        r.TextureCodec.register_codec(Emptying())
        out = io.BytesIO()
        r.TextureCodec.encode(gradient(1, 1), out, "png")
        self.assertEqual(events, ["newer asked", "older asked", "older freed"])
        self.assertEqual(out.getvalue()[:8], rs.PNG_SIGNATURE)
        self.assertEqual(rs.codec_count(), 0)


class InterfaceMembersTest(standin.HandleCheck, unittest.TestCase):
    def test_abstract_members_of_python_implementations(self):
        cases = [(r.ICommandList, "draw", ()), (r.ICommandList, "draw_index", ()),
                 (r.ICommandList, "push_constants", (r.ShaderStage.VERTEX_SHADER, b"")),
                 (r.ICommandList, "bind_pipeline", (None,)), (r.IRenderQueue, "add", ()),
                 (r.ITextureDecoder, "decode", (io.BytesIO(), False)),
                 (r.ITextureEncoder, "encode", (None, io.BytesIO()))]
        for interface, member, args in cases:
            with self.subTest(member=member):
                implementation = type("Bare", (interface,), {})()
                raises(self, NotImplementedError, "'%s' abstract method should be implemented in subclasses" % member,
                       lambda: getattr(implementation, member)(*args))
                raises(self, NotImplementedError, NOT_BOUND, lambda: getattr(interface.__new__(interface), member)())
        for member in ("get_decoders", "get_encoders"):
            raises(self, NotImplementedError, "'%s' abstract method should be implemented in subclasses" % member,
                   lambda: getattr(type("Bare", (r.ITextureCodec,), {})(), member)())
        raises(self, NotImplementedError, "'file_extension' abstract property should be implemented in subclasses",
               lambda: type("Bare", (r.ITextureEncoder,), {})().file_extension)
        encoder = type("Bare", (r.ITextureEncoder,), {})()
        with self.assertRaises(AttributeError):
            encoder.file_extension = ".png"

    def test_bound_members_forward_to_dotnet(self):
        encoder = bound(r.ITextureEncoder, "tga")
        self.assertEqual(encoder.file_extension, ".tga")
        commands = bound(r.ICommandList, "commands")
        listed = ss.failure_texts(self, lambda: commands.draw(1), 2)
        self.assertEqual(len(listed), 2)
        listed = ss.failure_texts(self, lambda: commands.push_constants(1, b""), 2)
        self.assertEqual(listed[0], BUILD % ("ShaderStage", "int"))
        raises(self, TypeError, BUILD % ("IPipeline", "int"), lambda: commands.bind_pipeline(5))
        raises(self, TypeError, BUILD % ("IVertexBuffer", "int"), lambda: commands.bind_vertex_buffer(5))
        queue = bound(r.IRenderQueue, "queue")
        raises(self, TypeError, BUILD % ("RenderQueueGroupId", "int"), lambda: queue.add(1, None, None, 0))
        decoder = bound(r.ITextureDecoder, "decoder")
        raises(self, TypeError, "can't build bool from 'int'", lambda: decoder.decode(io.BytesIO(), 1))
        # What .NET receives from each member of a bound instance.
        pipeline = ss.bound(r.IPipeline, "Zantor.Vantrel.Render.Pipeline")
        cases = [
            (lambda: commands.draw(3, -4), "ICommandList.call_000_Draw 3 -4"),
            (lambda: commands.draw(), "ICommandList.call_001_Draw"),
            (lambda: commands.draw_index(), "ICommandList.call_000_DrawIndex"),
            (lambda: commands.draw_index(start=1, count=2), "ICommandList.call_001_DrawIndex 1 2"),
            (lambda: commands.push_constants(r.ShaderStage.FRAGMENT_SHADER, b"\x01\xff"),
             "ICommandList.call_000_PushConstants 2 bytes=2:01ff"),
            (lambda: commands.push_constants(r.ShaderStage.VERTEX_SHADER, None, 8),
             "ICommandList.call_001_PushConstants 1 bytes=none 8"),
            (lambda: commands.bind_pipeline(pipeline),
             "ICommandList.call_000_BindPipeline kind=0 handle type=Zantor.Vantrel.Render.Pipeline"),
            (lambda: commands.bind_index_buffer(None), "ICommandList.call_000_BindIndexBuffer kind=0 null"),
            (lambda: queue.add(r.RenderQueueGroupId.MAIN, pipeline, 5, 2),
             "IRenderQueue.call_000_Add 3 kind=0 handle type=Zantor.Vantrel.Render.Pipeline kind=5 int width=32 "
             "value=5 2"),
            (lambda: encoder.encode(r.TextureData(), io.BytesIO()),
             "ITextureEncoder.call_000_Encode texture=Zantor.Vantrel.Render.TextureData kind=2 python"),
        ]
        for action, journaled in cases:
            with self.subTest(journaled=journaled):
                si.journal()
                self.assertIsNone(action())
                self.assertEqual(si.journal(), [journaled])
        codec = bound(r.ITextureCodec, "codec")
        decoders, encoders = codec.get_decoders(), codec.get_encoders()
        self.assertEqual((type(decoders), len(decoders)), (vantrel._wrpgen._generic._ArrayWrapper_269F2716, 0))
        self.assertEqual((type(encoders), len(encoders)), (vantrel._wrpgen._generic._ArrayWrapper_E4E20762, 0))
        si.journal()
        self.assertIs(type(decoder.decode(io.BytesIO(b"png"), True)), r.TextureData)
        self.assertEqual(si.journal(), ["ITextureDecoder.call_000_Decode kind=2 python 1"])


def recording_implementations(calls):
    """A command list and a render queue that append the arguments .NET
    calls push_constants and add with to `calls`."""

    class Commands(r.ICommandList):
        def push_constants(self, *args):
            calls.append(args)

    class Queue(r.IRenderQueue):
        def add(self, *args):
            calls.append(args)

    return Commands, Queue


class InvokerTest(standin.HandleCheck, unittest.TestCase):
    """.NET's calls of the render interfaces' Python implementations."""

    def test_bind_invokers_box_their_handles(self):
        factory = r.Renderer.create_renderer().render_factory
        seen = []

        class Commands(r.ICommandList):
            def bind_pipeline(self, pipeline):
                seen.append(type(pipeline))

            def bind_vertex_buffer(self, buffer):
                seen.append(type(buffer))

            def bind_index_buffer(self, buffer):
                seen.append(type(buffer))

            def bind_descriptor_set(self, descriptor_set):
                seen.append(type(descriptor_set))

        cases = [(7, "Zantor.Vantrel.Render.Pipeline", r.IPipeline),
                 (8, "Zantor.Vantrel.Render.VertexBuffer", r.IVertexBuffer),
                 (9, "Zantor.Vantrel.Render.IndexBuffer", r.IIndexBuffer),
                 (10, "Zantor.Vantrel.Render.DescriptorSet", r.IDescriptorSet)]
        for index, net_type, declared in cases:
            with self.subTest(index=index):
                del seen[:]
                handle = standin.new_object(net_type)
                self.assertEqual(invoke(index, Commands(), "h:%d" % handle), "status=1 slots=2")
                self.assertEqual(invoke(index, Commands(), "h:0"), "status=1 slots=2")
                self.assertEqual(seen, [declared, type(None)])
        handles = standin.live_handles()
        outcome = invoke(7, type("Bare", (r.ICommandList,), {})(), "h:%d" % standin.new_object(
            "Zantor.Vantrel.Render.Pipeline"))
        self.assertTrue(error_of(outcome).endswith(
            "NotImplementedError: 'bind_pipeline' abstract method should be implemented in subclasses\n"))
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)
        del factory

    def test_push_constants_and_queue_add(self):
        calls = []
        Commands, Queue = recording_implementations(calls)

        data = bytearray(b"constants")
        references = sys.getrefcount(data)
        self.assertEqual(invoke(15, Commands(), "i:2;o", data), "status=1 slots=3")
        self.assertEqual(invoke(16, Commands(), "i:9;o;i:4", data), "status=1 slots=4")
        self.assertEqual(calls[0], (r.ShaderStage.FRAGMENT_SHADER, data))
        self.assertIs(calls[0][1], data)
        self.assertEqual(calls[1], (r.ShaderStage.VERTEX_SHADER | r.ShaderStage.COMPUTE_SHADER, data, 4))
        del calls[:]
        self.assertEqual(sys.getrefcount(data), references)
        pipeline = standin.new_object("Zantor.Vantrel.Render.Pipeline")
        self.assertEqual(invoke(17, Queue(), "i:2;h:%d;o;i:7" % pipeline, "mesh"), "status=1 slots=5")
        group, boxed, resource, sub_entity = calls[0]
        self.assertEqual((group, type(boxed), resource, sub_entity),
                         (r.RenderQueueGroupId.GEOMETRIES, r.IPipeline, "mesh", 7))
        del calls[:], boxed
        # An enum value that is no member fails, releasing what came with it.
        gc.collect()
        handles = standin.live_handles()
        outcome = invoke(17, Queue(), "i:99;h:%d;o;i:0" % standin.new_object("Zantor.Vantrel.Render.Pipeline"), data)
        self.assertTrue(outcome.startswith("status=0 slots=0 error="), outcome)
        self.assertIn("ValueError", outcome)
        # Python 3.7's enum leaves its failure in a reference cycle of frames
        # that reaches the arguments; only a collection frees it.
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)
        self.assertEqual(sys.getrefcount(data), references)
        # A flag value beyond the members is still one of the flag class.
        self.assertEqual(invoke(15, Commands(), "i:48;o", data), "status=1 slots=3")
        self.assertEqual(int(calls.pop()[0]), 48)
        self.assertEqual(sys.getrefcount(data), references)

    def test_a_null_data_object_without_an_error_fails_with_one(self):
        calls = []
        Commands, Queue = recording_implementations(calls)

        gc.collect()
        handles = standin.live_handles()
        pipeline = standin.new_object("Zantor.Vantrel.Render.Pipeline")
        # (entry, implementation, arguments, slots filled before the data)
        cases = [(15, Commands(), "i:2;o", 1), (16, Commands(), "i:2;o;i:4", 1),
                 (17, Queue(), "i:2;h:%d;o;i:7" % pipeline, 2), (17, Queue(), "i:2;h:0;o;i:7", 2)]
        for index, implementation, arguments, slots in cases:
            with self.subTest(index=index, arguments=arguments):
                self.assertEqual(invoke(index, implementation, arguments, ctypes.py_object()),
                                 "status=0 slots=%d error=SystemError: no data object was handed over\n" % slots)
        self.assertEqual(calls, [])
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)

    def test_codec_array_results(self):
        listed, kept = [rs.PngDecoder()], (rs.PngDecoder(),)

        class Codec(r.ITextureCodec):
            result = None

            def get_decoders(self):
                return self.result

            get_encoders = get_decoders

        codec = Codec()
        for index in (18, 19):
            with self.subTest(index=index):
                codec.result = listed
                self.assertEqual(invoke(index, codec), "status=1 slots=1 out=kind=2 object=%d" % id(listed))
                codec.result = kept
                self.assertEqual(invoke(index, codec), "status=1 slots=1 out=kind=3 object=%d" % id(kept))
                codec.result = None
                self.assertEqual(invoke(index, codec), "status=1 slots=1 out=kind=0 null")
                codec.result = 5
                self.assertEqual(error_of(invoke(index, codec)), "TypeError: %s\n" % (BUILD % ("Array", "int")))
                # .NET objects: the array wrapper's own and those it accepts.
                codec.result = e.Camera()
                self.assertEqual(error_of(invoke(index, codec)),
                                 "TypeError: %s\n" % (BUILD % ("Array", "zantor.vantrel.entities.Camera")))
                hash_ = "269F2716" if index == 18 else "E4E20762"
                array = gs.new_collection("ArrayWrapper", hash_, ["n"])
                codec.result = array
                self.assertEqual(invoke(index, codec),
                                 "status=1 slots=1 out=kind=0 handle type=" + ARRAY_TYPES[index])
        codec.result = None

    def test_decode_and_encode_invokers(self):
        got = []

        class Decoder(r.ITextureDecoder):
            result = None

            def decode(self, stream, reverse_y):
                got.append((stream, reverse_y))
                return self.result

        class Encoder(r.ITextureEncoder):
            def encode(self, texture, stream):
                got.append((type(texture), stream))

        stream = io.BytesIO(b"png")
        decoder = Decoder()
        self.assertEqual(invoke(20, decoder, "s2;b:1", stream), "status=1 slots=3 out=null")
        self.assertEqual(got.pop(), (stream, True))
        self.assertEqual(invoke(20, decoder, "s6;b:0", stream), "status=1 slots=3 out=null")
        self.assertEqual(got.pop(), (stream, False))
        decoder.result = r.TextureData()
        self.assertEqual(invoke(20, decoder, "s2;b:2", stream),
                         "status=1 slots=3 out=handle type=Zantor.Vantrel.Render.TextureData")
        self.assertEqual(got.pop(), (stream, True))
        decoder.result = 5
        self.assertEqual(error_of(invoke(20, decoder, "s2;b:0", stream)),
                         "TypeError: %s\n" % (BUILD % ("TextureData", "int")))
        got.pop()
        gc.collect()
        handles = standin.live_handles()
        texture = standin.new_object("Zantor.Vantrel.Render.TextureData")
        self.assertEqual(invoke(21, Encoder(), "h:%d;s2" % texture, stream), "status=1 slots=3")
        self.assertEqual(got.pop(), (r.TextureData, stream))
        self.assertEqual(invoke(21, Encoder(), "h:0;s6", stream), "status=1 slots=3")
        self.assertEqual(got.pop(), (type(None), stream))
        outcome = invoke(21, type("Bare", (r.ITextureEncoder,), {})(), "h:%d;s2" % standin.new_object(
            "Zantor.Vantrel.Render.TextureData"), stream)
        self.assertTrue(error_of(outcome).endswith(
            "NotImplementedError: 'encode' abstract method should be implemented in subclasses\n"))
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)


class MainRoadTest(CodecCase):
    def test_scene_to_png_and_obj(self):
        # A scene with a box, a camera and a light.
        scene = vantrel.Scene()
        scene.root_node.create_child_node("box", e.Box(2.0, 2.0, 2.0))
        camera = e.Camera("camera")
        camera.look_at = u.Vector3(0.0, 0.0, 0.0)
        scene.root_node.create_child_node("camera", camera).transform.translation = u.Vector3(0.0, 2.0, 10.0)
        scene.root_node.create_child_node("light", e.Light("sun", e.LightType.DIRECTIONAL))
        # The ground: a mesh from a 3 x 3 height map.
        ground = e.Mesh(r.TextureData(3, 3, 12, 4, r.PixelFormat.R8G8B8A8, bytes([128, 128, 128, 255] * 9)))
        scene.root_node.create_child_node("ground", ground)
        # Rendered into a 64 x 48 render texture.
        with r.Renderer.create_renderer() as renderer:
            target = renderer.render_factory.create_render_texture(rs.parameters(), 64, 48)
            target.create_viewport(camera, rs.rgb(0.2, 0.4, 0.6), rs.area(0, 0, 1, 1))
            renderer.render(target)
            bitmap = rs.target_texture(target).to_bitmap()
            del target
        self.assertEqual((bitmap.width, bitmap.height, bitmap.stride), (64, 48, 256))
        # Encoded through a Python encoder into a real PNG file.
        codec = rs.PngCodec()
        r.TextureCodec.register_codec(codec)
        png = self.path("scene.png")
        with open(png, "wb") as stream:
            r.TextureCodec.encode(bitmap, stream, "png")
        # The scene saved as OBJ beside it.
        obj = self.path("scene.obj")
        scene.save(obj)
        with open(obj) as text:
            lines = text.read().splitlines()
        self.assertIn("o box", lines)
        self.assertIn("o ground", lines)
        box_mesh = e.Box(2.0, 2.0, 2.0).to_mesh()
        self.assertEqual(len([line for line in lines if line.startswith("v ")]),
                         len(ms.describe(box_mesh)[0]) + 9)
        self.assertEqual(len([line for line in lines if line.startswith("f ")]), box_mesh.polygon_count + 4)
        with open(png, "rb") as stream:
            width, height, rgba = rs.read_png(stream.read())
        self.assertEqual((width, height), (64, 48))
        self.assertEqual(set(rgba[i:i + 4] for i in range(0, len(rgba), 4)), {bytes([51, 102, 153, 255])})
        # Decoded back through a Python decoder.
        with open(png, "rb") as stream:
            decoded = r.TextureCodec.decode(stream, False)
        self.assertEqual((decoded.width, decoded.height), (64, 48))
        self.assertEqual(rs.pixel(decoded, 0, 0), (51, 102, 153, 255))
        self.assertEqual(rs.pixel(decoded, 63, 47), (51, 102, 153, 255))
        self.assertEqual(bytes(decoded.data), bytes(bitmap.data))


if __name__ == "__main__":
    unittest.main()
