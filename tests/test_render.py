"""zantor.vantrel.render: the renderer and its parameters, render and stencil
state, viewports, post-processing, resources and window handles, the render
exceptions, shaders, push constants and the renderer's variables, entity
renderers and the render factory, buffers, descriptor sets and pipelines,
render targets, texture units, texture data and pixel mappings: what each
class adds to the shared anatomy, its refusals with their exact texts, and
rendering a scene's camera into a render texture."""
import gc
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor.vantrel import profiles as p
from zantor.vantrel import render as r
from zantor.vantrel import shading as sh
from zantor.vantrel import utilities as u

import interop_standin as si
import render_standin as rs
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

NO_CTOR = ss.NO_CTOR
DELETION = "'%.100s' object does not support deletion of '%s' property"
INTEGER = "integer argument expected, got '%s'"
NUMERIC = "numeric argument expected, got '%s'"
BUILD = "can't build %s value from '%s'"
NO_CAMERA = ss.proxy("System.InvalidOperationException", "A viewport without a camera cannot be rendered.")
DISPOSED = ss.proxy("System.ObjectDisposedException", "Cannot access a disposed object.\nObject name: 'Renderer'.")
JOURNAL_FEATURES = ("Zantor.Vantrel.Render.EntityRenderer.ctor_000_EntityRenderer(str width=1 length=1 value=k; "
                    "uint8 3)")
RENDER = "Zantor.Vantrel.Render."
ONLY_STREAMS = ss.proxy("System.NotSupportedException",
                        "The stand-in reads and writes texture data through streams only.")


def quad_mesh():
    """A mesh of one square: four points, one polygon."""
    import mesh_standin as ms
    mesh = e.Mesh()
    ms.add_points(mesh, [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    mesh.create_polygon(0, 1, 2, 3)
    return mesh


def released():
    """A memoryview whose buffer can no longer be had."""
    view = memoryview(b"abcd")
    view.release()
    return view


def raises(test, error, text, action):
    with test.assertRaises(error) as caught:
        action()
    test.assertEqual(str(caught.exception), text)


class CommandList(r.ICommandList):
    """A Python command list that keeps what .NET pushes."""

    def __init__(self):
        self.pushed = []

    def push_constants(self, stage, data, size=None):
        self.pushed.append((stage, data, size))


class Queue(r.IRenderQueue):
    def add(self, group_id, pipeline, renderable_resource, sub_entity):
        pass


class RenderCase(standin.HandleCheck, unittest.TestCase):
    def setUp(self):
        self.renderer = r.Renderer.create_renderer()
        self.factory = self.renderer.render_factory

    def tearDown(self):
        del self.renderer, self.factory
        gc.collect()

    def texture(self, width=64, height=48):
        return self.factory.create_render_texture(rs.parameters(), width, height)


class ClassesTest(standin.HandleCheck, unittest.TestCase):
    def test_bases_and_context_managers(self):
        bases = {r.PostProcessing: vantrel.Q3DObject, r.TextureData: vantrel.Q3DObject,
                 r.GLSLSource: r.ShaderSource, r.SPIRVSource: r.ShaderSource}
        managers = {r.Renderer, r.RenderState, r.RenderResource, r.ShaderSet, r.ShaderProgram, r.PixelMapping,
                    r.DescriptorSetUpdater}
        wrappers = [r.IBuffer, r.IVertexBuffer, r.IIndexBuffer, r.IDescriptorSet, r.IPipeline, r.IRenderTarget,
                    r.IRenderTexture, r.IRenderWindow, r.ITextureUnit, r.ITexture1D, r.ITexture2D,
                    r.ITextureCubemap]
        for name in dir(r):
            cls = getattr(r, name)
            if not isinstance(cls, type) or cls.__module__ != "zantor.vantrel.render" or \
                    issubclass(cls, int) or cls in (r.ICommandList, r.IRenderQueue, r.ITextureCodec,
                                                    r.ITextureDecoder, r.ITextureEncoder):
                continue
            with self.subTest(cls=name):
                self.assertEqual(cls.__bases__, (bases.get(cls, object),))
                manager = cls in managers or cls in wrappers
                self.assertEqual(vars(cls).get("__enter__") is not None, manager)
                self.assertEqual(vars(cls).get("__exit__") is not None, manager)
                if manager:
                    self.assertEqual(list(vars(cls))[list(vars(cls)).index("__enter__") + 1], "__exit__")
        # Interface wrappers re-bind their base's members instead of deriving from it.
        self.assertFalse(issubclass(r.ITexture2D, r.ITextureUnit))
        for derived, base in ((r.ITexture2D, r.ITextureUnit), (r.ITextureCubemap, r.ITextureUnit),
                              (r.IRenderWindow, r.IRenderTarget), (r.IIndexBuffer, r.IBuffer)):
            own = [name for name in vars(base) if not name.startswith("_") and name != "load_data"]
            self.assertEqual([name for name in vars(derived) if name in own], own)
        self.assertEqual([name for name in vars(r.IRenderTexture) if not name.startswith("_") and name != "get_type"],
                         ["create_viewport", "targets", "depth_texture", "size", "viewports"])
        self.assertNotIn("_qelbind_gettpextrabind", vars(r.DescriptorSetUpdater))
        self.assertIn("_qelbind_gettpextrabind", vars(r.IPipeline))

    def test_classes_without_constructor(self):
        for cls in (r.Renderer, r.StencilState, r.Viewport, r.PostProcessing, r.RenderResource, r.WindowHandle,
                    r.ShaderSource, r.ShaderProgram, r.RendererVariableManager, r.RenderFactory, r.PixelMapping,
                    r.DescriptorSetUpdater, r.IBuffer, r.IVertexBuffer, r.IIndexBuffer, r.IDescriptorSet,
                    r.IPipeline, r.IRenderTarget, r.IRenderTexture, r.IRenderWindow, r.ITextureUnit, r.ITexture1D,
                    r.ITexture2D, r.ITextureCubemap):
            with self.subTest(cls=cls.__name__):
                raises(self, TypeError, NO_CTOR, cls)

    def test_exceptions_are_plain_wrappers(self):
        error = r.DriverException(4294967295, "driver")
        self.assertEqual(error.error_code, 4294967295)
        self.assertNotIsInstance(error, Exception)
        with self.assertRaises(TypeError):
            raise error
        self.assertIsInstance(r.InitializationException(), r.InitializationException)
        self.assertIsInstance(r.InitializationException("m"), r.InitializationException)
        self.assertIsInstance(r.InitializationException(msg="m"), r.InitializationException)
        self.assertIsInstance(r.ShaderException(None), r.ShaderException)
        listed = ss.failure_texts(self, lambda: r.InitializationException(1), 2)
        self.assertEqual(listed[1], "can't build String from 'int'")
        raises(self, TypeError, INTEGER % "bool", lambda: r.DriverException(True, "m"))
        with self.assertRaises(OverflowError):
            r.DriverException(-1, "m")
        raises(self, TypeError, "can't build String from 'int'", lambda: r.ShaderException(5))


class RendererTest(RenderCase):
    def test_renderer_road_paints_each_viewport(self):
        camera = e.Camera("cam")
        with self.renderer as entered:
            self.assertIs(entered, self.renderer)
            target = self.texture()
            self.assertIs(type(target), r.IRenderTexture)
            self.assertEqual((target.size.x, target.size.y), (64.0, 48.0))
            back = target.create_viewport(camera, rs.rgb(1, 0, 0), rs.area(0, 0, 1, 1))
            inset = target.create_viewport(camera, rs.area(0.5, 0.5, 0.25, 0.25))
            inset.background_color = rs.rgb(0, 0, 1)
            inset.z_order = 1
            hidden = target.create_viewport(camera, rs.rgb(0, 1, 0), rs.area(0, 0, 0.25, 0.25))
            hidden.enabled = False
            self.assertEqual(len(target.viewports), 3)
            self.renderer.render(target)
            # The target's textures are ITextureUnit wrappers that cast honestly.
            units = target.targets
            self.assertEqual(len(units), 1)
            self.assertIs(type(units[0]), r.ITextureUnit)
            self.assertEqual(r.ITextureCubemap._cast_as(units[0]).status, 0)
            bitmap = r.ITexture2D._cast_to(units[0]).value.to_bitmap()
            self.assertEqual((bitmap.width, bitmap.height, bitmap.stride, bitmap.bytes_per_pixel),
                             (64, 48, 256, 4))
            self.assertIs(bitmap.pixel_format, r.PixelFormat.R8G8B8A8)
            self.assertEqual(len(bitmap.data), 64 * 48 * 4)
            self.assertEqual(rs.pixel(bitmap, 0, 0), (255, 0, 0, 255))
            self.assertEqual(rs.pixel(bitmap, 32, 24), (0, 0, 255, 255))
            self.assertEqual(rs.pixel(bitmap, 47, 35), (0, 0, 255, 255))
            self.assertEqual(rs.pixel(bitmap, 48, 36), (255, 0, 0, 255))
            # The renderer's current target is the one it drew, boxed as declared.
            current = self.renderer.render_target
            self.assertIs(type(current), r.IRenderTarget)
            self.assertIsNot(current, self.renderer.render_target)
            self.assertEqual(current.size.x, 64.0)
            del back, inset, hidden, current, units
        raises(self, RuntimeError, DISPOSED, lambda: self.renderer.render(target))

    def test_render_refusals(self):
        target = self.texture()
        viewport = target.create_viewport(None)
        self.assertIsNone(viewport.frustum)
        raises(self, RuntimeError, NO_CAMERA, lambda: self.renderer.render(target))
        viewport.frustum = e.Light("sun")
        self.renderer.render(target)
        raises(self, RuntimeError, ss.argument_null("renderTarget"), lambda: self.renderer.render(None))
        raises(self, TypeError, BUILD % ("IRenderTarget", "zantor.vantrel.render.Viewport"),
               lambda: self.renderer.render(viewport))
        raises(self, TypeError, NO_CTOR, r.Renderer)

    def test_post_processing(self):
        effects = self.renderer.post_processings
        self.assertEqual([effect.name for effect in effects], ["grayscale"])
        self.assertIs(type(effects[0]), r.PostProcessing)
        self.assertIsNone(self.renderer.get_post_processing(None))
        self.assertIsNone(self.renderer.get_post_processing("blur"))
        grayscale = self.renderer.get_post_processing("grayscale")
        self.assertTrue(grayscale == effects[0])
        target = self.texture(4, 4)
        target.create_viewport(e.Camera(), rs.rgb(1, 0, 0), rs.area(0, 0, 1, 1))
        self.renderer.render(target)
        self.renderer.execute(grayscale, target)
        self.assertEqual(rs.pixel(rs.target_texture(target).to_bitmap(), 1, 1), (76, 76, 76, 255))
        raises(self, RuntimeError, ss.argument_null("postProcessing"), lambda: self.renderer.execute(None, None))
        grayscale.input = None
        self.assertIsNone(grayscale.input)
        raises(self, TypeError, BUILD % ("ITextureUnit", "int"), lambda: setattr(grayscale, "input", 5))

    def test_properties_and_refusals(self):
        renderer = self.renderer
        self.assertIs(renderer.preset_shaders, r.PresetShaders.DEFAULT)
        self.assertIs(renderer.render_stage, r.RenderStage.IDLE)
        renderer.enable_shadows = True
        self.assertIs(renderer.enable_shadows, True)
        raises(self, TypeError, "can't build bool from 'int'", lambda: setattr(renderer, "enable_shadows", 1))
        raises(self, TypeError, BUILD % ("PresetShaders", "int"), lambda: setattr(renderer, "preset_shaders", 1))
        raises(self, AttributeError, DELETION % ("zantor.vantrel.render.Renderer", "node"),
               lambda: delattr(renderer, "node"))
        raises(self, TypeError, BUILD % ("ShaderSet", "int"), lambda: setattr(renderer, "shader_set", 1))
        node = vantrel.Node("n")
        renderer.node = node
        self.assertTrue(renderer.node == node)
        renderer.frustum = e.Camera()
        self.assertIs(type(renderer.frustum), e.Frustum)
        self.assertIs(type(renderer.variables), r.RendererVariableManager)
        self.assertIs(type(renderer.render_factory), r.RenderFactory)
        fallback = r.EntityRenderer("fallback")
        renderer.fallback_entity_renderer = fallback
        self.assertTrue(renderer.fallback_entity_renderer == fallback)
        for given in (fallback, None):
            raises(self, RuntimeError, ss.not_modelled(RENDER + "Renderer.RegisterEntityRenderer"),
                   lambda: renderer.register_entity_renderer(given))
        raises(self, RuntimeError, ss.not_modelled(RENDER + "Renderer.ClearCache"), renderer.clear_cache)


class ParametersAndStateTest(standin.HandleCheck, unittest.TestCase):
    def test_render_parameters(self):
        made = [r.RenderParameters(True, 32, 24, 8),
                r.RenderParameters(double_buffering=True, color_bits=32, depth_bits=24, stencil_bits=8)]
        for parameters in made:
            self.assertEqual((parameters.double_buffering, parameters.color_bits, parameters.depth_bits,
                              parameters.stencil_bits), (True, 32, 24, 8))
        raises(self, TypeError, "can't build bool from 'int'", lambda: r.RenderParameters(1, 32, 24, 8))
        for args in ((), (True, 32, 24)):
            with self.assertRaises(TypeError) as caught:
                r.RenderParameters(*args)
            self.assertIsInstance(caught.exception.args[0], str)
        raises(self, TypeError, INTEGER % "bool", lambda: setattr(made[0], "color_bits", True))
        with self.assertRaises(OverflowError):
            made[0].depth_bits = 2 ** 31

    def test_render_state(self):
        with r.RenderState() as state:
            self.assertIs(state.cull_face_mode, r.CullFaceMode.BACK)
            state.stencil_mask = 4294967295
            self.assertEqual(state.stencil_mask, 4294967295)
            with self.assertRaises(OverflowError):
                state.stencil_mask = -1
            state.depth_function = r.CompareFunction.L_EQUAL
            self.assertIs(state.depth_function, r.CompareFunction.L_EQUAL)
            raises(self, TypeError, BUILD % ("CompareFunction", "int"), lambda: setattr(state, "depth_function", 3))
            raises(self, TypeError, BUILD % ("FVector4", "NoneType"), lambda: setattr(state, "blend_color", None))
            state.blend_color = u.FVector4(0.5, 0.25, 0.0, 1.0)
            self.assertEqual(state.blend_color.y, 0.25)
            raises(self, RuntimeError, ss.not_modelled(RENDER + "RenderState.CompareTo"),
                   lambda: state.compare_to(None))
            front, again = state.stencil_front_face, state.stencil_front_face
            self.assertIs(type(front), r.StencilState)
            self.assertIsNot(front, again)
            front.pass_action = r.StencilAction.REPLACE
            self.assertIs(state.stencil_front_face.pass_action, r.StencilAction.REPLACE)
            raises(self, AttributeError, DELETION % ("zantor.vantrel.render.RenderState", "stencil_mask"),
                   lambda: delattr(state, "stencil_mask"))
        with self.assertRaises(TypeError):
            r.RenderState(1)


class ViewportTest(RenderCase):
    def test_viewport_values(self):
        target = self.texture()
        camera = e.Camera()
        viewport = target.create_viewport(camera=camera, rect=rs.area(0, 0, 0.5, 0.5))
        self.assertIs(type(viewport.frustum), e.Frustum)
        self.assertTrue(viewport.frustum == camera)
        self.assertIs(viewport.enabled, True)
        self.assertEqual((viewport.background_color.x, viewport.area.scale_width), (0.0, 0.5))
        viewport.depth_clear = 0.1
        self.assertEqual(viewport.depth_clear, 0.10000000149011612)
        raises(self, TypeError, NUMERIC % "int", lambda: setattr(viewport, "depth_clear", 1))
        raises(self, TypeError, BUILD % ("RelativeRectangle", "NoneType"), lambda: setattr(viewport, "area", None))
        raises(self, TypeError, BUILD % ("Vector3", "NoneType"),
               lambda: setattr(viewport, "background_color", None))
        raises(self, TypeError, BUILD % ("Frustum", "int"), lambda: setattr(viewport, "frustum", 1))
        raises(self, TypeError, "can't build bool from 'int'", lambda: setattr(viewport, "enabled", 0))
        raises(self, TypeError, INTEGER % "bool", lambda: setattr(viewport, "z_order", True))
        self.assertIs(type(viewport.render_target), r.IRenderTarget)
        self.assertEqual(viewport.render_target.size.y, 48.0)
        # The list of viewports is live and holds the viewport itself.
        self.assertTrue(target.viewports[0] == viewport)

    def test_create_viewport_overloads(self):
        target = self.texture()
        camera = e.Camera()
        self.assertIsNone(target.create_viewport(None).frustum)
        self.assertEqual(target.create_viewport(camera, rs.rgb(0, 1, 0), rs.area(0, 0, 1, 1)).background_color.y,
                         1.0)
        listed = ss.failure_texts(self, lambda: target.create_viewport(camera, None), 3)
        self.assertEqual(listed[1], BUILD % ("RelativeRectangle", "NoneType"))
        listed = ss.failure_texts(self, lambda: target.create_viewport(5), 3)
        self.assertEqual(listed[2], BUILD % ("Camera", "int"))
        target.size = u.Vector2(8.0, 4.0)
        self.assertEqual((rs.target_texture(target).width, rs.target_texture(target).height), (8, 4))
        raises(self, TypeError, BUILD % ("Vector2", "zantor.vantrel.utilities.Vector3"),
               lambda: setattr(target, "size", u.Vector3(1.0, 1.0, 1.0)))
        raises(self, AttributeError, DELETION % ("zantor.vantrel.render.IRenderTexture", "size"),
               lambda: delattr(target, "size"))


class ShaderTest(RenderCase):
    def test_glsl_source(self):
        source = r.GLSLSource()
        source.vertex_shader = "void main() {}"
        source.fragment_shader = "// \U0001F600"
        self.assertEqual((source.vertex_shader, source.fragment_shader), ("void main() {}", "// \U0001F600"))
        source.compute_shader = None
        raises(self, TypeError, "can't build String from 'bytes'", lambda: setattr(source, "vertex_shader", b"x"))
        si.journal()
        raises(self, RuntimeError, ss.not_modelled(RENDER + "GLSLSource.DefineInclude"),
               lambda: source.define_include("common.glsl", "#define A 1"))
        self.assertEqual(si.journal(), ["Zantor.Vantrel.Render.GLSLSource.call_000_DefineInclude(this kind=0 handle "
                                        "type=Zantor.Vantrel.Render.GLSLSource; str width=1 length=11 "
                                        "value=common.glsl; str width=1 length=11 value=#define A 1)"])
        with self.assertRaises(TypeError):
            r.GLSLSource(1)

    def test_spirv_source(self):
        source = r.SPIRVSource()
        for value in (b"\x03\x02\x23\x07", bytearray(b"\x03\x02"), memoryview(b"abcd")):
            source.vertex_shader = value
            self.assertEqual(source.vertex_shader, bytearray(bytes(value)))
            self.assertIs(type(source.vertex_shader), bytearray)
        raises(self, BufferError, "buffer is not contiguous",
               lambda: setattr(source, "geometry_shader", memoryview(b"abcdef")[::2]))
        raises(self, BufferError, "can't get internal buffer",
               lambda: setattr(source, "geometry_shader", released()))
        raises(self, TypeError, "can't build byte[] from 'str'", lambda: setattr(source, "compute_shader", "x"))
        raises(self, TypeError, INTEGER % "bool", lambda: setattr(source, "maximum_descriptor_sets", True))
        with self.assertRaises(OverflowError):
            source.maximum_descriptor_sets = 2 ** 31

    def test_sets_programs_and_variables(self):
        program = self.factory.create_shader_program(r.GLSLSource())
        self.assertIs(type(program), r.ShaderProgram)
        self.assertIsNone(self.factory.create_shader_program(None))
        with r.ShaderSet() as shaders:
            shaders.pbr = program
            self.assertTrue(shaders.pbr == program)
            self.assertIsNot(shaders.pbr, shaders.pbr)
            shaders.pbr = None
            self.assertIsNone(shaders.pbr)
            raises(self, TypeError, BUILD % ("ShaderProgram", "int"), lambda: setattr(shaders, "lambert", 1))
            raises(self, AttributeError, DELETION % ("zantor.vantrel.render.ShaderSet", "pbr"),
                   lambda: delattr(shaders, "pbr"))
            self.renderer.shader_set = shaders
            self.assertTrue(self.renderer.shader_set == shaders)
        self.assertEqual(r.ShaderVariable("v").name, "v")
        self.assertEqual(r.ShaderVariable(name="v", shader_stage=r.ShaderStage.FRAGMENT_SHADER).name, "v")
        listed = ss.failure_texts(self, lambda: r.ShaderVariable("v", 2), 2)
        self.assertEqual(listed[1], BUILD % ("ShaderStage", "int"))
        with self.assertRaises(AttributeError):
            r.ShaderVariable("v").name = "w"


class PushConstantTest(RenderCase):
    def pushed(self, *writes):
        constant = r.PushConstant()
        for args in writes:
            self.assertIs(type(constant.write(*args)), r.PushConstant)
        commands = CommandList()
        self.assertIs(type(constant.commit(r.ShaderStage.VERTEX_SHADER, commands)), r.PushConstant)
        self.assertEqual(len(commands.pushed), 1)
        stage, data, size = commands.pushed[0]
        self.assertIs(stage, r.ShaderStage.VERTEX_SHADER)
        self.assertIsNone(size)
        return bytes(data)

    def test_write_overloads_by_their_bytes(self):
        matrix = u.FMatrix4(*[float(i) for i in range(16)])
        cases = [
            ((7,), struct.pack("<i", 7)),
            ((7.0,), struct.pack("<f", 7.0)),
            ((0.1,), struct.pack("<f", 0.1)),
            ((1e39,), struct.pack("<f", float("inf"))),
            ((u.FVector4(1.0, 2.0, 3.0, 4.0),), struct.pack("<4f", 1, 2, 3, 4)),
            ((u.FVector3(1.0, 2.0, 3.0),), struct.pack("<3f", 1, 2, 3)),
            ((1.0, 2.0, 3.0, 4.0), struct.pack("<4f", 1, 2, 3, 4)),
            ((matrix,), struct.pack("<16f", *range(16))),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.pushed(args), expected)
        # Writes accumulate; a commit empties the block.
        constant = r.PushConstant()
        constant.write(1).write(n=2).write(x=1.0, y=2.0, z=3.0, w=4.0)
        commands = CommandList()
        constant.commit(stage=r.ShaderStage.COMPUTE_SHADER, command_list=commands)
        constant.commit(r.ShaderStage.COMPUTE_SHADER, commands)
        self.assertEqual([bytes(data) for _, data, _ in commands.pushed],
                         [struct.pack("<2i4f", 1, 2, 1, 2, 3, 4), b""])

    def test_write_and_commit_refusals(self):
        constant = r.PushConstant()
        listed = ss.failure_texts(self, lambda: constant.write(True), 6)
        self.assertEqual(listed[:5], [BUILD % ("FMatrix4", "bool"), INTEGER % "bool", NUMERIC % "bool",
                                      BUILD % ("FVector4", "bool"), BUILD % ("FVector3", "bool")])
        self.assertEqual(listed[5], NUMERIC % "bool")
        ss.failure_texts(self, lambda: constant.write(1.0, 2.0, 3.0), 6)
        raises(self, TypeError, BUILD % ("ShaderStage", "int"), lambda: constant.commit(1, CommandList()))
        raises(self, TypeError, BUILD % ("ICommandList", "int"),
               lambda: constant.commit(r.ShaderStage.VERTEX_SHADER, 5))
        raises(self, RuntimeError, ss.argument_null("commandList"),
               lambda: constant.commit(r.ShaderStage.VERTEX_SHADER, None))

        class Failing(r.ICommandList):
            def push_constants(self, stage, data):
                raise ValueError("no room")
        with self.assertRaises(RuntimeError) as caught:
            constant.commit(r.ShaderStage.VERTEX_SHADER, Failing())
        self.assertTrue(str(caught.exception).endswith("ValueError: no room\n"), str(caught.exception))
        with self.assertRaises(RuntimeError) as caught:
            constant.commit(r.ShaderStage.VERTEX_SHADER, type("Bare", (r.ICommandList,), {})())
        self.assertTrue(str(caught.exception).endswith(
            "NotImplementedError: 'push_constants' abstract method should be implemented in subclasses\n"))

    def test_renderer_variables(self):
        variables = self.renderer.variables
        self.assertIsInstance(variables.world_time, float)
        first, second = variables.matrix_world, variables.matrix_world
        self.assertIs(type(first), u.FMatrix4)
        self.assertIsNot(first, second)
        with self.assertRaises(AttributeError):
            variables.matrix_world = first
        variables.camera_position = u.FVector3(1.0, 2.0, 3.0)
        self.assertEqual(variables.camera_position.z, 3.0)
        raises(self, TypeError, BUILD % ("FVector3", "NoneType"), lambda: setattr(variables, "camera_position", None))
        raises(self, TypeError, BUILD % ("FVector3", "zantor.vantrel.utilities.FVector4"),
               lambda: setattr(variables, "camera_position", u.FVector4(1.0, 1.0, 1.0, 1.0)))
        variables.shadowmap = None
        self.assertIsNone(variables.shadowmap)
        variables.shadowmap = self.factory.create_texture_unit()
        self.assertIs(type(variables.shadowmap), r.ITextureUnit)
        raises(self, AttributeError, DELETION % ("zantor.vantrel.render.RendererVariableManager", "shadowmap"),
               lambda: delattr(variables, "shadowmap"))
        variables.depth_bias = 0.1
        self.assertEqual(variables.depth_bias, 0.10000000149011612)
        raises(self, TypeError, NUMERIC % "int", lambda: setattr(variables, "depth_bias", 1))


class EntityRendererTest(RenderCase):
    def test_constructors_and_members(self):
        self.assertIs(type(r.EntityRenderer("k")), r.EntityRenderer)
        flags = r.EntityRendererFeatures.FRAME_BEGIN | r.EntityRendererFeatures.FRAME_END
        si.journal()
        renderer = r.EntityRenderer("k", flags)
        self.assertEqual(si.journal(), [JOURNAL_FEATURES])
        self.assertIs(type(r.EntityRenderer(None)), r.EntityRenderer)
        listed = ss.failure_texts(self, lambda: r.EntityRenderer("k", 1), 2)
        self.assertEqual(listed[0], BUILD % ("EntityRendererFeatures", "int"))
        queue, commands = Queue(), CommandList()
        # The base renderer's members are not modelled: each call arrives
        # with its arguments, then refuses.
        si.journal()
        calls = [("FrameBegin", lambda: renderer.frame_begin(self.renderer, queue)),
                 ("PrepareRenderQueue", lambda: renderer.prepare_render_queue(self.renderer, queue, None, None)),
                 ("RenderEntity", lambda: renderer.render_entity(self.renderer, commands, vantrel.Node(), None, 3)),
                 ("RenderEntity", lambda: renderer.render_entity(self.renderer, commands, vantrel.Node(), 5, 3)),
                 ("RenderEntity", lambda: renderer.render_entity(self.renderer, commands, vantrel.Node(), "mesh", 3))]
        for member, call in calls:
            raises(self, RuntimeError, ss.not_modelled(RENDER + "EntityRenderer." + member), call)
        lines = si.journal()
        self.assertIn("kind=2 python", lines[0])
        self.assertIn("kind=0 null", lines[2])
        self.assertIn("kind=5 int", lines[3])
        self.assertIn("kind=2 str", lines[4])
        raises(self, TypeError, BUILD % ("IRenderQueue", "int"), lambda: renderer.frame_end(self.renderer, 5))
        raises(self, TypeError, BUILD % ("Renderer", "int"), lambda: renderer.initialize(5))
        with self.assertRaises(TypeError):
            renderer.dispose(1)
        for member, call in (("ResetSceneCache", renderer.reset_scene_cache), ("Dispose", renderer.dispose),
                             ("Initialize", lambda: renderer.initialize(self.renderer)),
                             ("FrameEnd", lambda: renderer.frame_end(self.renderer, queue))):
            raises(self, RuntimeError, ss.not_modelled(RENDER + "EntityRenderer." + member), call)

    def test_renderer_keys(self):
        key = r.EntityRendererKey("mesh")
        self.assertIs(type(key), r.EntityRendererKey)
        # Equality and hashing ask .NET, which compares the names.
        self.assertTrue(key == r.EntityRendererKey(name="mesh"))
        self.assertEqual(hash(key), hash(r.EntityRendererKey("mesh")))
        self.assertFalse(key == r.EntityRendererKey("points"))
        raises(self, TypeError, "can't build String from 'int'", lambda: r.EntityRendererKey(1))
        # Which renderer key an entity has is not modelled.
        for owner, net in ((ss.new_entity(), "Zantor.Vantrel.Entity"),
                           (ss.bound(e.Curve, "Zantor.Vantrel.Entities.Circle"), "Zantor.Vantrel.Entities.Curve"),
                           (ss.bound(p.Profile, "Zantor.Vantrel.Profiles.Text"), "Zantor.Vantrel.Profiles.Profile"),
                           (e.PointCloud(), "Zantor.Vantrel.Entities.PointCloud")):
            with self.subTest(owner=type(owner).__name__):
                raises(self, RuntimeError, ss.not_modelled(net + ".GetEntityRendererKey"),
                       owner.get_entity_renderer_key)


class FactoryTest(RenderCase):
    def test_targets_and_texture_units(self):
        made = self.factory.create_render_texture(parameters=rs.parameters(), targets=2, width=8, height=4)
        self.assertEqual(rs.target_texture(made, 1).width, 8)
        cube = self.factory.create_cube_render_texture(rs.parameters(), 4, 4)
        self.assertIs(type(cube), r.IRenderTexture)
        self.assertIs(type(self.factory.create_texture_unit()), r.ITextureUnit)
        kinds = [(r.TextureType.TEXTURE_1D, r.ITexture1D), (r.TextureType.TEXTURE_2D, r.ITexture2D),
                 (r.TextureType.CUBE_MAP, r.ITextureCubemap)]
        for texture_type, narrow in kinds:
            with self.subTest(texture_type=texture_type):
                unit = self.factory.create_texture_unit(texture_type)
                self.assertIs(type(unit), r.ITextureUnit)
                self.assertIs(unit.type, texture_type)
                self.assertIs(type(narrow._cast_to(unit).value), narrow)
                for other in {r.ITexture1D, r.ITexture2D, r.ITextureCubemap} - {narrow}:
                    self.assertEqual(other._cast_as(unit).status, 0)
        listed = ss.failure_texts(self, lambda: self.factory.create_texture_unit(1), 2)
        self.assertEqual(listed[0], BUILD % ("TextureType", "int"))
        raises(self, TypeError, INTEGER % "bool", lambda: self.factory.create_uniform_buffer(True))
        raises(self, RuntimeError, ss.argument_null("parameters"), lambda: self.factory.create_render_texture(None, 4, 4))
        raises(self, RuntimeError, ss.proxy("System.ArgumentOutOfRangeException", "Specified argument was out of the "
                                            "range of valid values. (Parameter 'width')"),
               lambda: self.factory.create_render_texture(rs.parameters(), 0, 4))

    def test_render_window_through_a_stand_in_handle(self):
        handle = si.cast(r.WindowHandle, standin.new_object("Zantor.Vantrel.Render.WindowHandle"))
        window = self.factory.create_render_window(rs.parameters(), handle)
        self.assertIs(type(window), r.IRenderWindow)
        self.assertEqual((window.size.x, window.size.y), (320.0, 240.0))
        window.create_viewport(e.Camera(), rs.rgb(0, 1, 0), rs.area(0, 0, 1, 1))
        self.renderer.render(window)
        self.assertEqual(len(window.viewports), 1)
        as_target = r.IRenderTarget._cast_to(window).value
        self.assertEqual(as_target.size.x, window.size.x)
        raises(self, RuntimeError, ss.argument_null("handle"),
               lambda: self.factory.create_render_window(rs.parameters(), None))
        raises(self, TypeError, BUILD % ("WindowHandle", "int"),
               lambda: self.factory.create_render_window(rs.parameters(), 1))

    def test_pipelines_and_descriptor_sets(self):
        # Pipelines and descriptor sets are not modelled: the factory and the
        # updater refuse, each call arriving with its arguments first.
        program = self.factory.create_shader_program(r.SPIRVSource())
        si.journal()
        raises(self, RuntimeError, ss.not_modelled(RENDER + "RenderFactory.CreatePipeline"),
               lambda: self.factory.create_pipeline(program, r.RenderState(), u.VertexDeclaration(),
                                                    r.DrawOperation.TRIANGLES))
        self.assertTrue(si.journal()[-1].startswith("Zantor.Vantrel.Render.RenderFactory.call_000_CreatePipeline("))
        raises(self, TypeError, "cannot convert from  'int' to 'zantor.vantrel.render.IPipeline'",
               lambda: r.IPipeline._reinterpret_obj(5))
        raises(self, RuntimeError, ss.not_modelled(RENDER + "RenderFactory.CreateDescriptorSet"),
               lambda: self.factory.create_descriptor_set(program))
        descriptors = ss.bound(r.IDescriptorSet, "Zantor.Vantrel.Render.IDescriptorSet")
        raises(self, RuntimeError, ss.not_modelled(RENDER + "IDescriptorSet.BeginUpdate"), descriptors.begin_update)
        uniforms = self.factory.create_uniform_buffer(64)
        unit = self.factory.create_texture_unit()
        updater = ss.bound(r.DescriptorSetUpdater, "Zantor.Vantrel.Render.DescriptorSetUpdater")
        cases = [((uniforms, 0, 16), "call_000_Bind"), ((uniforms,), "call_001_Bind"),
                 ((1, uniforms), "call_002_Bind"), ((1, uniforms, 0, 16), "call_003_Bind"),
                 ((unit,), "call_004_Bind"), ((0, unit), "call_005_Bind"), ((None,), "call_001_Bind")]
        for args, delegate in cases:
            with self.subTest(delegate=delegate):
                si.journal()
                raises(self, RuntimeError, ss.not_modelled(RENDER + "DescriptorSetUpdater.Bind"),
                       lambda: updater.bind(*args))
                self.assertTrue(si.journal()[0].startswith(
                    "Zantor.Vantrel.Render.DescriptorSetUpdater.%s(" % delegate))
        self.assertEqual(len(ss.failure_texts(self, lambda: updater.bind(uniforms, 16), 6)), 6)
        si.journal()
        raises(self, RuntimeError, ss.not_modelled(RENDER + "DescriptorSetUpdater.Bind"),
               lambda: updater.bind(texture=unit))
        self.assertIn("call_004_Bind", si.journal()[0])


class BufferTest(RenderCase):
    def test_buffer_loads(self):
        uniforms = self.factory.create_uniform_buffer(16)
        self.assertEqual(uniforms.size, 16)
        uniforms.load_data(b"\x01\x02\x03")
        self.assertEqual(uniforms.size, 3)
        uniforms.load_data(data=None)
        self.assertEqual(uniforms.size, 0)
        raises(self, BufferError, "buffer is not contiguous", lambda: uniforms.load_data(memoryview(b"abcdef")[::2]))
        raises(self, BufferError, "can't get internal buffer", lambda: uniforms.load_data(released()))
        raises(self, TypeError, "can't build byte[] from 'int'", lambda: uniforms.load_data(5))

    def test_vertex_buffer_overloads(self):
        vertices = self.factory.create_vertex_buffer(u.VertexDeclaration())
        self.assertIs(type(vertices.vertex_declaration), u.VertexDeclaration)
        vertices.load_data([1.0, 2.0, 3.0])         # a list: the array overload, kind 2
        self.assertEqual(vertices.size, 12)
        vertices.load_data((1.0, 2.0))              # a tuple: kind 3
        self.assertEqual(vertices.size, 8)
        vertices.load_data(data=b"\x00" * 5)        # bytes by keyword: the buffer overload
        self.assertEqual(vertices.size, 5)
        # Bytes by position are a sequence, taken by the array overload, whose
        # .NET side wants floats.
        raises(self, RuntimeError, ss.proxy("System.InvalidCastException", "TypeError: " + NUMERIC % "int" + "\n"),
               lambda: vertices.load_data(b"\x00\x01"))
        listed = ss.failure_texts(self, lambda: vertices.load_data(3.5), 3)
        self.assertEqual(listed, [BUILD % ("TriMesh", "float"), BUILD % ("Array", "float"),
                                  "can't build byte[] from 'float'"])
        # A triangle mesh takes the first overload.
        tri = e.TriMesh.from_mesh(quad_mesh(), True)
        vertices.load_data(tri)
        self.assertEqual(vertices.size, tri.vertices_size_in_bytes)
        self.assertGreater(vertices.size, 0)
        self.assertIs(type(vertices.vertex_declaration), u.VertexDeclaration)
        raises(self, RuntimeError, ss.argument_null("mesh"), lambda: vertices.load_data(None))

    def test_index_buffer_overloads(self):
        indices = self.factory.create_index_buffer()
        cases = [(([0, 1, 2],), "kind=2 python)"), (((0, 1, 2),), "kind=3 python)"), ((None,), None)]
        for args, start in cases:
            with self.subTest(args=args):
                si.journal()
                if start is None:
                    raises(self, RuntimeError, ss.argument_null("mesh"), lambda: indices.load_data(*args))
                    continue
                indices.load_data(*args)
                self.assertEqual([entry for entry in si.journal() if "LoadData" in entry],
                                 ["Zantor.Vantrel.Render.IIndexBuffer.call_001_LoadData(this kind=0 handle "
                                  "type=Zantor.Vantrel.Render.IndexBuffer; " + start])
                # The indices are kept at 32 bits each.
                self.assertEqual((indices.count, indices.size), (3, 12))
        listed = ss.failure_texts(self, lambda: indices.load_data(3.5), 5)
        self.assertEqual(listed, [BUILD % ("TriMesh", "float"), BUILD % ("Array", "float"), BUILD % ("Array", "float"),
                                  BUILD % ("Array", "float"), "can't build byte[] from 'float'"])

    def test_asset_directories(self):
        directories = self.renderer.asset_directories
        self.assertIs(type(directories), vantrel._wrpgen._generic._ListWrapper_B3A70401)
        directories.append("textures")
        self.assertEqual(list(self.renderer.asset_directories), ["textures"])

    def test_index_buffer(self):
        indices = self.factory.create_index_buffer()
        indices.load_data(data=struct.pack("<3i", 0, 1, 2))
        self.assertEqual((indices.count, indices.size), (3, 12))
        self.assertIs(indices.index_data_type, r.IndexDataType.INT32)
        self.assertEqual(r.IBuffer._cast_to(indices).value.size, 12)
        tri = e.TriMesh.from_mesh(quad_mesh(), False)
        indices.load_data(mesh=tri)
        self.assertEqual(indices.count, tri.indices_count)
        self.assertEqual(indices.count, 6)
        raises(self, RuntimeError, ss.argument_null("mesh"), lambda: indices.load_data(None))


class TextureUnitTest(RenderCase):
    def test_texture_unit_settings(self):
        unit = self.factory.create_texture_unit(r.TextureType.TEXTURE_2D)
        texture = r.ITexture2D._cast_to(unit).value
        self.assertNotIsInstance(texture, r.ITextureUnit)
        self.assertEqual((texture.width, texture.height, texture.depth), (1, 1, 1))
        self.assertEqual((texture.scale.x, texture.scale.y), (1.0, 1.0))
        texture.u_wrap = sh.WrapMode.CLAMP
        self.assertIs(unit.u_wrap, sh.WrapMode.CLAMP)
        raises(self, TypeError, BUILD % ("WrapMode", "int"), lambda: setattr(unit, "u_wrap", 1))
        raises(self, TypeError, BUILD % ("TextureFilter", "WrapMode"),
               lambda: setattr(unit, "minification", sh.WrapMode.CLAMP))
        raises(self, TypeError, BUILD % ("Vector2", "NoneType"), lambda: setattr(unit, "scroll", None))
        raises(self, AttributeError, DELETION % ("zantor.vantrel.render.ITexture2D", "u_wrap"),
               lambda: delattr(texture, "u_wrap"))
        raises(self, TypeError, "cannot convert from  'int' to 'zantor.vantrel.render.ITextureUnit'",
               lambda: r.ITextureUnit._reinterpret_obj(5))
        self.assertIs(r.ITextureUnit._is_assignable(5), False)
        self.assertIs(r.ITextureUnit._is_assignable(texture), True)
        raises(self, TypeError, BUILD % ("ITextureUnit", "zantor.vantrel.utilities.Vector2"),
               lambda: setattr(self.renderer.variables, "shadowmap", u.Vector2()))

    def test_bitmaps_in_and_out(self):
        texture = r.ITexture2D._cast_to(self.factory.create_texture_unit()).value
        image = r.TextureData(2, 1, 8, 4, r.PixelFormat.B8G8R8A8, bytes([1, 2, 3, 4, 5, 6, 7, 8]))
        texture.load(image)
        self.assertEqual((texture.width, texture.height), (2, 1))
        self.assertEqual(bytes(texture.to_bitmap().data), bytes([3, 2, 1, 4, 7, 6, 5, 8]))
        out = r.TextureData(1, 1, r.PixelFormat.R8G8B8)
        texture.save(bitmap=out)
        self.assertEqual((out.width, out.stride, bytes(out.data)), (2, 6, bytes([3, 2, 1, 7, 6, 5])))
        raises(self, RuntimeError, ONLY_STREAMS, lambda: texture.save("a.png", "png"))
        listed = ss.failure_texts(self, lambda: texture.save(1), 2)
        self.assertEqual(listed[1], BUILD % ("TextureData", "int"))
        with r.TextureData().map_pixels(r.PixelMapMode.READ_ONLY) as mapping:
            raises(self, TypeError, BUILD % ("TextureData", "zantor.vantrel.render.PixelMapping"),
                   lambda: texture.load(mapping))
        cube = r.ITextureCubemap._cast_to(self.factory.create_texture_unit(r.TextureType.CUBE_MAP)).value
        cube.load(r.CubeFace.NEGATIVE_Y, image)
        self.assertEqual(cube.to_bitmap(r.CubeFace.NEGATIVE_Y).width, 2)
        self.assertEqual(bytes(cube.to_bitmap(r.CubeFace.POSITIVE_X).data), bytes(8))
        with self.assertRaises(TypeError):
            cube.to_bitmap()


class TextureDataTest(standin.HandleCheck, unittest.TestCase):
    def test_constructors(self):
        empty = r.TextureData()
        self.assertEqual((empty.width, empty.height, len(empty.data)), (0, 0, 0))
        sized = r.TextureData(3, 2, r.PixelFormat.R8G8B8)
        self.assertEqual((sized.stride, sized.bytes_per_pixel, len(sized.data)), (9, 3, 18))
        self.assertIs(sized.pixel_format, r.PixelFormat.R8G8B8)
        over = r.TextureData(1, 2, 8, 4, r.PixelFormat.R8G8B8A8, bytearray(range(16)))
        self.assertEqual(bytes(over.data), bytes(range(16)))
        self.assertIsInstance(over.name, (str, type(None)))
        listed = ss.failure_texts(self, lambda: r.TextureData(1, 1, 4, 4, r.PixelFormat.R8G8B8A8, [0, 0, 0, 0]), 3)
        self.assertEqual(listed[0], "can't build byte[] from 'list'")
        listed = ss.failure_texts(self, lambda: r.TextureData(1, 1, 16), 3)
        self.assertEqual(listed[1], BUILD % ("PixelFormat", "int"))

    def test_sizes_that_do_not_fit(self):
        rgba, rgb = r.PixelFormat.R8G8B8A8, r.PixelFormat.R8G8B8

        def out_of_range(name):
            return ss.proxy("System.ArgumentOutOfRangeException",
                            "Specified argument was out of the range of valid values. (Parameter '%s')" % name)

        def pixel(format, own, given):
            # The format is named as the enum names its member.
            return ss.proxy("System.ArgumentException", "A pixel of format %s takes %d bytes, not %d. "
                            "(Parameter 'bytesPerPixel')" % (format.name, own, given))

        def too_many(height, stride, width):
            return ss.proxy("System.ArgumentException", "%d rows of %d bytes (%d pixels) take %d bytes, more than a "
                            "byte array holds (2147483591 bytes)." % (height, stride, width, height * stride))

        def too_long(stride, width):
            return ss.proxy("System.ArgumentException", "Rows of %d bytes (%d pixels) are longer than a byte array "
                            "holds (2147483591 bytes)." % (stride, width))

        short = ss.proxy("System.ArgumentException", "The pixel data is shorter than its rows.")
        cases = [
            ((4, 4, 4, 1, rgba, bytes(16)), pixel(rgba, 4, 1)),
            ((4, 4, 0, 0, rgba, b""), pixel(rgba, 4, 0)),
            ((2, 1, 8, 4, rgb, bytes(8)), pixel(rgb, 3, 4)),
            ((1, 1, 2, 2, r.PixelFormat.L8, bytes(2)), pixel(r.PixelFormat.L8, 1, 2)),
            ((1, 1, 4, 2, r.PixelFormat.FLOAT32_R, bytes(4)), pixel(r.PixelFormat.FLOAT32_R, 4, 2)),
            ((-1, 1, 4, 4, rgba, bytes(4)), out_of_range("width")),
            ((1, -1, 4, 4, rgba, bytes(4)), out_of_range("height")),
            ((1, 1, -4, 4, rgba, bytes(4)), out_of_range("stride")),
            ((1, 1, 4, -4, r.PixelFormat.UNKNOWN, bytes(4)), out_of_range("bytesPerPixel")),
            ((2, 1, 4, 4, rgba, bytes(8)), out_of_range("stride")),
            ((2, 2, 8, 4, rgba, bytes(15)), short),
            ((2, 2, 8, 4, rgba, None), short),
            ((46341, 46341, 185364, 4, rgba, bytes(16)), too_many(46341, 185364, 46341)),
            ((536870898, 0, 2147483592, 4, rgba, b""), too_long(2147483592, 536870898)),
            ((46341, 46341, rgba), too_many(46341, 185364, 46341)),
            ((65536, 65536, rgba), too_many(65536, 262144, 65536)),
            ((536870898, 0, rgba), too_long(2147483592, 536870898)),
            ((2147483647, 2, r.PixelFormat.FLOAT32_RGBA), too_long(34359738352, 2147483647)),
            ((-1, 1, rgba), out_of_range("width")),
        ]
        for args, text in cases:
            with self.subTest(args=args[:4]):
                raises(self, RuntimeError, text, lambda: r.TextureData(*args))
        # Sizes that fit: padded rows, more bytes than the rows take (only
        # the rows are kept), a format the stand-in does not lay out, and a
        # row as long as a byte array with no rows at all.
        good = [
            ((1, 2, 8, 4, rgba, bytes(range(16))), (8, 4, bytes(range(16)))),
            ((2, 1, 6, 3, rgb, bytes(range(7))), (6, 3, bytes(range(6)))),
            ((2, 1, 5, 2, r.PixelFormat.UNKNOWN, bytes(5)), (5, 2, bytes(5))),
            ((536870897, 0, rgba), (2147483588, 4, b"")),
        ]
        for args, (stride, size, data) in good:
            with self.subTest(args=args[:4]):
                image = r.TextureData(*args)
                self.assertEqual((image.stride, image.bytes_per_pixel, bytes(image.data)), (stride, size, data))
        # What reads the pixels of a texture that fits reads all of them.
        renderer = r.Renderer.create_renderer()
        texture = r.ITexture2D._cast_to(renderer.render_factory.create_texture_unit()).value
        image = r.TextureData(2, 2, 12, 4, rgba, bytes(range(24)))
        texture.load(image)
        self.assertEqual(bytes(texture.to_bitmap().data), bytes(range(8)) + bytes(range(12, 20)))
        self.assertEqual(e.Mesh(image).polygon_count, 1)
        image.transform_pixel_format(rgb)
        self.assertEqual((image.stride, bytes(image.data)), (6, bytes([0, 1, 2, 4, 5, 6, 12, 13, 14, 16, 17, 18])))
        del texture, renderer

    def test_formats_and_mappings(self):
        image = r.TextureData(2, 2, 8, 4, r.PixelFormat.R8G8B8A8, bytes(range(16)))
        with image.map_pixels(r.PixelMapMode.READ_ONLY) as whole:
            self.assertEqual((whole.width, whole.height, whole.stride, bytes(whole.data)), (2, 2, 8, bytes(range(16))))
        swapped = image.map_pixels(r.PixelMapMode.READ_ONLY, r.PixelFormat.B8G8R8A8)
        self.assertEqual(bytes(swapped.data)[:4], bytes([2, 1, 0, 3]))
        corner = image.map_pixels(u.Rect(1, 1, 1, 1), r.PixelMapMode.READ_WRITE, r.PixelFormat.R8G8B8)
        self.assertEqual((corner.width, corner.stride, bytes(corner.data)), (1, 3, bytes([12, 13, 14])))
        image.transform_pixel_format(r.PixelFormat.A8R8G8B8)
        self.assertEqual(bytes(image.data)[:4], bytes([3, 0, 1, 2]))
        raises(self, TypeError, NO_CTOR, r.PixelMapping)
        raises(self, RuntimeError, ONLY_STREAMS, lambda: image.save("x.png"))
        raises(self, RuntimeError, ONLY_STREAMS, lambda: r.TextureData.from_file("x.png"))

    def test_meshes_from_height_maps(self):
        rows = bytes([0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255,
                      255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255])
        height_map = r.TextureData(3, 2, 12, 4, r.PixelFormat.R8G8B8A8, rows)
        mesh = e.Mesh(height_map)
        self.assertEqual(mesh.polygon_count, 2)
        self.assertEqual([mesh.get_polygon_size(i) for i in range(2)], [4, 4])
        triangles = e.Mesh(height_map, True, u.Matrix4.translate(0.0, 10.0, 0.0))
        self.assertEqual(triangles.polygon_count, 4)
        self.assertEqual(e.Mesh(height_map, u.Matrix4.identity).polygon_count, 2)
        import mesh_standin as ms
        points = ms.describe(triangles)[0]
        self.assertEqual(points[:2], [(0.0, 10.0, 0.0, 1.0), (1.0, 10.0, 1.0, 1.0)])
        raises(self, RuntimeError, ss.argument_null("heightMap"), lambda: e.Mesh(None, u.Matrix4.identity))


# Runs examples/demo.py with its temporary directories kept under argv[1].
KEEP_DEMO_FILES = """
import runpy, sys, tempfile

KEPT = sys.argv[1]


class Kept(object):
    def __init__(self, *args, **kwargs):
        self.name = tempfile.mkdtemp(dir=KEPT)

    def __enter__(self):
        return self.name

    def __exit__(self, *exc):
        return False


tempfile.TemporaryDirectory = Kept
sys.argv = sys.argv[2:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


def png_pixels(content):
    """(width, height, RGBA pixel tuples) of an 8-bit RGBA PNG whose rows are
    unfiltered, read with struct and zlib; every chunk's CRC is checked."""
    assert content[:8] == b"\x89PNG\r\n\x1a\n", content[:8]
    position, chunks = 8, []
    while position < len(content):
        length, = struct.unpack(">I", content[position:position + 4])
        kind, body = content[position + 4:position + 8], content[position + 8:position + 8 + length]
        crc, = struct.unpack(">I", content[position + 8 + length:position + 12 + length])
        assert crc == zlib.crc32(kind + body), kind
        chunks.append((kind, body))
        position += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1] == (b"IEND", b""), [kind for kind, _ in chunks]
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, compression, filtering, interlace) == (8, 6, 0, 0, 0)
    rows = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    assert len(rows) == height * (1 + 4 * width), len(rows)
    pixels = []
    for y in range(height):
        row = rows[y * (1 + 4 * width):(y + 1) * (1 + 4 * width)]
        assert row[0] == 0, row[0]
        pixels.extend(tuple(row[1 + 4 * x:5 + 4 * x]) for x in range(width))
    return width, height, pixels


class DemoTest(unittest.TestCase):
    """examples/demo.py runs to its end, and the PNG its rendering section
    writes holds what the stand-in's renderer made: the render target with
    its viewport cleared to the background colour, nothing drawn."""

    def test_the_png_holds_the_viewport_background(self):
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        kept = tempfile.mkdtemp(prefix="vantrel-demo-")
        try:
            run = subprocess.run([sys.executable, "-c", KEEP_DEMO_FILES, kept,
                                  os.path.join(root, "examples", "demo.py")],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            written = [os.path.join(folder, name) for folder, _, names in os.walk(kept)
                       for name in names if name.endswith(".png")]
            self.assertEqual(len(written), 1, written)
            with open(written[0], "rb") as png:
                width, height, pixels = png_pixels(png.read())
        finally:
            shutil.rmtree(kept)
        # The demo's viewport: background (0.2, 0.4, 0.6) over the whole
        # 64 x 48 target; each channel is the nearest of 0..255, alpha opaque.
        background = tuple(int(channel * 255 + 0.5) for channel in (0.2, 0.4, 0.6)) + (255,)
        self.assertEqual((width, height), (64, 48))
        self.assertEqual(set(pixels), {background})
        self.assertIn(str(background), run.stdout)
        self.assertIn(ss.not_modelled("Zantor.Vantrel.Scene.Render"), run.stdout)


READINESS = """
attempt("render target", lambda: r.IRenderTarget._type_of())
attempt("render texture", lambda: r.IRenderTexture._cast_to(None))
attempt("render window", lambda: r.IRenderWindow.__new__(r.IRenderWindow))
attempt("render", lambda: r.Renderer.create_renderer().render(vantrel.Node()))
attempt("shader source", lambda: r.ShaderSource._type_of())
attempt("glsl", lambda: r.GLSLSource())
attempt("spirv", lambda: r.SPIRVSource._is_assignable(None))
attempt("shader set", lambda: r.ShaderSet())
attempt("texture unit", lambda: r.ITextureUnit._type_of())
attempt("texture 2d", lambda: r.ITexture2D._type_of())
attempt("texture reinterpret", lambda: r.ITextureUnit._reinterpret_obj(5))
attempt("texture buffer", lambda: r.IBuffer._type_of())
"""


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
from zantor.vantrel import render as r
"""

    def test_chains_of_the_render_types(self):
        bridge = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_"
        failing = [("IRenderT_5F2D2821", "get_Viewports", -3), ("ShaderSo_412C1C62", "btp_CastTo", -4),
                   ("ITexture_C5EBA752", "set_Scale", -5)]
        texts = dict((name, not_ready(bridge + name, method, code)) for name, method, code in failing)
        lines = self.run_lines(READINESS, ";".join(
            "%s%s:%s=%d" % (bridge, name, method, code) for name, method, code in failing))
        target, source, unit = texts["IRenderT_5F2D2821"], texts["ShaderSo_412C1C62"], texts["ITexture_C5EBA752"]
        self.assertEqual(lines, [
            "render target: " + target,
            "render texture: %s <- %s" % (ss.REFERENCED, target),
            "render window: %s <- %s" % (ss.REFERENCED, target),
            "render: " + target,
            "shader source: " + source,
            "glsl: %s <- %s" % (ss.REFERENCED, source),
            "spirv: %s <- %s" % (ss.REFERENCED, source),
            "shader set: ok",
            "texture unit: " + unit,
            "texture 2d: %s <- %s" % (ss.REFERENCED, unit),
            "texture reinterpret: cannot convert from  'int' to 'zantor.vantrel.render.ITextureUnit'",
            "texture buffer: ok",
        ])


if __name__ == "__main__":
    unittest.main()
