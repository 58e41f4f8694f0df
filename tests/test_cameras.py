"""Frustum, Camera, Light and Skeleton of zantor.vantrel.entities, the
implementable interface IOrientable with its four invokers, and Scene.render
with a camera: registration, constructor routing and failure lists, the
properties through the base's table, refusal texts, the converters other
classes use, and null handles."""
import gc
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor.vantrel import render as r
from zantor.vantrel import utilities as u

import interop_standin as si
import scene_standin as ss
import standin
from test_interface_types import invoke, error_of

NUMERIC = "numeric argument expected, got '%s'"
DELETION = "'%.100s' object does not support deletion of '%s' property"
NULL_REFERENCE = ss.NULL_REFERENCE


class ClassesTest(standin.HandleCheck, unittest.TestCase):
    def test_registration_and_bases(self):
        for cls, base in ((e.Frustum, vantrel.Entity), (e.Camera, e.Frustum), (e.Light, e.Frustum),
                          (e.Skeleton, vantrel.Entity)):
            with self.subTest(cls=cls.__name__):
                self.assertEqual(cls.__module__ + "." + cls.__name__, "zantor.vantrel.entities." + cls.__name__)
                self.assertIs(cls.__base__, base)
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})
        with self.assertRaises(TypeError) as caught:
            e.Frustum()
        self.assertEqual(str(caught.exception), ss.NO_CTOR)

    def test_camera_overloads(self):
        self.assertIsNone(e.Camera().name)
        self.assertEqual(e.Camera(e.ProjectionType.ORTHOGRAPHIC).projection_type, e.ProjectionType.ORTHOGRAPHIC)
        self.assertIsNone(e.Camera(None).name)  # the second overload refuses None, the third takes it
        camera = e.Camera(name="c", projection_type=e.ProjectionType.ORTHOGRAPHIC)
        self.assertEqual((camera.name, camera.projection_type), ("c", e.ProjectionType.ORTHOGRAPHIC))
        self.assertEqual(e.Camera(projection_type=e.ProjectionType.PERSPECTIVE).projection_type,
                         e.ProjectionType.PERSPECTIVE)
        listed = ss.failure_texts(self, lambda: e.Camera(1), 4)
        self.assertEqual(listed[1], "can't build ProjectionType value from 'int'")
        self.assertEqual(listed[2], "can't build String from 'int'")

    def test_light_and_skeleton_overloads(self):
        light = e.Light("sun", e.LightType.DIRECTIONAL)
        self.assertEqual((light.name, light.light_type), ("sun", e.LightType.DIRECTIONAL))
        self.assertEqual(e.Light("l").name, "l")
        skeleton = e.Skeleton("s", e.SkeletonType.BONE)
        self.assertEqual((skeleton.name, skeleton.type), ("s", e.SkeletonType.BONE))
        listed = ss.failure_texts(self, lambda: e.Skeleton("s", 1), 3)
        self.assertEqual(listed[2], "can't build SkeletonType value from 'int'")
        listed = ss.failure_texts(self, lambda: e.Light(1), 3)
        self.assertEqual(listed[1], "can't build String from 'int'")

    def test_frustum_properties_through_cameras_and_lights(self):
        for entity in (e.Camera(), e.Light()):
            with self.subTest(cls=type(entity).__name__):
                self.assertEqual((entity.up.x, entity.up.y, entity.up.z), (0.0, 1.0, 0.0))
                entity.near_plane = 0.5
                entity.far_plane = 200.0
                entity.rotation_mode = e.RotationMode.FIXED_DIRECTION
                entity.direction = u.Vector3(1.0, 2.0, 3.0)
                self.assertEqual((entity.near_plane, entity.far_plane), (0.5, 200.0))
                self.assertEqual(entity.rotation_mode, e.RotationMode.FIXED_DIRECTION)
                self.assertEqual(entity.direction.z, 3.0)
                first, second = entity.up, entity.up
                self.assertIsNot(first, second)
                self.assertIsNone(entity.target)
                node = vantrel.Node("t")
                entity.target = node
                self.assertTrue(entity.target == node)
                entity.target = None
                self.assertIsNone(entity.target)
        journal_before = si.journal()
        camera = e.Camera()
        si.journal()
        camera.aspect = 1.5
        lines = si.journal()
        self.assertTrue(any(line.startswith("Zantor.Vantrel.Entities.Frustum.set_Aspect(") for line in lines), lines)
        del journal_before

    def test_camera_and_light_properties(self):
        camera = e.Camera()
        camera.field_of_view = 45.0
        camera.magnification = u.Vector2(2.0, 3.0)
        camera.aperture_mode = e.ApertureMode.HORIZONTAL
        self.assertEqual(camera.field_of_view, 45.0)
        self.assertEqual((camera.magnification.x, camera.magnification.y), (2.0, 3.0))
        self.assertEqual(camera.aperture_mode, e.ApertureMode.HORIZONTAL)
        light = e.Light()
        self.assertIs(light.cast_light, True)
        self.assertEqual(light.intensity, 1.0)
        self.assertEqual((light.color.x, light.color.y, light.color.z), (1.0, 1.0, 1.0))
        light.cast_light = False
        light.hot_spot = 0.25
        light.shadow_color = u.Vector3(0.5, 0.5, 0.5)
        self.assertIs(light.cast_light, False)
        self.assertEqual(light.hot_spot, 0.25)
        self.assertEqual(light.shadow_color.x, 0.5)

    def test_refusals(self):
        camera, light = e.Camera(), e.Light()
        cases = [
            (camera, "near_plane", 1, NUMERIC % "int"),
            (camera, "up", None, "can't build Vector3 value from 'NoneType'"),
            (camera, "magnification", (1.0, 2.0), "can't build Vector2 value from 'tuple'"),
            (camera, "target", 5, "can't build Node value from 'int'"),
            (camera, "projection_type", 1, "can't build ProjectionType value from 'int'"),
            (camera, "rotation_mode", 0, "can't build RotationMode value from 'int'"),
            (light, "cast_light", 1, "can't build bool from 'int'"),
            (light, "light_type", 2, "can't build LightType value from 'int'"),
        ]
        for obj, name, value, text in cases:
            with self.subTest(property=name):
                with self.assertRaises(TypeError) as caught:
                    setattr(obj, name, value)
                self.assertEqual(str(caught.exception), text)
        for obj, name in ((light, "near_plane"), (camera, "field_of_view"), (light, "color")):
            with self.assertRaises(AttributeError) as caught:
                delattr(obj, name)
            self.assertEqual(str(caught.exception), DELETION % (type(obj).__module__ + "." + type(obj).__name__, name))

    def test_null_handles_never_crash(self):
        for cls, name in ((e.Camera, "near_plane"), (e.Camera, "field_of_view"), (e.Light, "color"),
                          (e.Skeleton, "size"), (e.Frustum, "up")):
            with self.subTest(cls=cls.__name__, property=name):
                with self.assertRaises(RuntimeError) as caught:
                    getattr(cls.__new__(cls), name)
                self.assertEqual(str(caught.exception), NULL_REFERENCE)
        with self.assertRaises(RuntimeError) as caught:
            e.Camera.__new__(e.Camera).move_forward(1.0)
        self.assertEqual(str(caught.exception), NULL_REFERENCE)

    def test_move_forward(self):
        camera = e.Camera()
        camera.look_at = u.Vector3(1.0, 1.0, 1.0)
        camera.direction = u.Vector3(0.0, 0.0, -1.0)
        camera.move_forward(2.0)
        self.assertEqual((camera.look_at.x, camera.look_at.y, camera.look_at.z), (1.0, 1.0, -1.0))
        with self.assertRaises(TypeError) as caught:
            camera.move_forward(2)
        self.assertEqual(str(caught.exception), NUMERIC % "int")

    def test_converters_and_casts(self):
        light, camera = e.Light(), e.Camera()
        # Camera_from_python: a camera directly, a light only when .NET agrees.
        scene = vantrel.Scene()
        listed = ss.failure_texts(self, lambda: scene.render(light, "x.png"), 5)
        self.assertEqual(listed[0], "can't build Camera value from 'zantor.vantrel.entities.Light'")
        self.assertTrue(e.Frustum._is_assignable(camera))
        self.assertFalse(e.Camera._is_assignable(light))
        narrowed = e.Camera._cast_to(vantrel.Entity._cast_to(camera).value).value
        self.assertIs(type(narrowed), e.Camera)
        self.assertTrue(narrowed == camera)

    def test_on_nodes_of_a_scene(self):
        scene = vantrel.Scene()
        camera = e.Camera("eye")
        light = e.Light("lamp", e.LightType.SPOT)
        scene.root_node.create_child_node("camera", camera)
        scene.root_node.create_child_node("light", light)
        children = scene.root_node.child_nodes
        self.assertEqual([child.name for child in children], ["camera", "light"])
        self.assertEqual(children[0].entity.name, "eye")
        self.assertTrue(e.Light._cast_to(children[1].entity).value == light)
        self.assertTrue(camera.parent_node == children[0])


class RenderTest(standin.HandleCheck, unittest.TestCase):
    """Scene.render with a camera: the stand-in draws no scene, so every
    overload, into a file or into a TextureData, refuses as not modelled
    once its arguments are checked, and leaves the bitmap as it was."""

    def test_render_refuses_without_a_renderer(self):
        scene = vantrel.Scene()
        camera = e.Camera()
        pixels = bytes(range(16))
        bitmap = r.TextureData(2, 2, 8, 4, r.PixelFormat.R8G8B8A8, pixels)
        refusal = ss.not_modelled("Zantor.Vantrel.Scene.Render")
        calls = [("file", lambda: scene.render(camera, "out.png")),
                 ("file, size", lambda: scene.render(camera, "out.png", u.Vector2(64.0, 48.0), "png")),
                 ("file, options", lambda: scene.render(camera, "out.png", u.Vector2(64.0, 48.0), "png",
                                                        vantrel.ImageRenderOptions())),
                 ("bitmap", lambda: scene.render(camera, bitmap)),
                 ("bitmap, options", lambda: scene.render(camera, bitmap, vantrel.ImageRenderOptions()))]
        for name, call in calls:
            with self.subTest(overload=name):
                with self.assertRaises(RuntimeError) as caught:
                    call()
                self.assertEqual(str(caught.exception), refusal)
                self.assertEqual(bytes(bitmap.data), pixels)
        nulls = [(lambda: scene.render(None, "out.png"), "camera"),
                 (lambda: scene.render(None, bitmap), "camera"),
                 (lambda: scene.render(camera, None, vantrel.ImageRenderOptions()), "bitmap")]
        for call, parameter in nulls:
            with self.subTest(null=parameter):
                with self.assertRaises(RuntimeError) as caught:
                    call()
                self.assertEqual(str(caught.exception), ss.argument_null(parameter))

    def test_render_failure_list(self):
        scene = vantrel.Scene()
        listed = ss.failure_texts(self, lambda: scene.render(5, "x"), 5)
        self.assertEqual(listed[0], "can't build Camera value from 'int'")
        # The TextureData overloads keep their places and refuse any bitmap.
        listed = ss.failure_texts(self, lambda: scene.render(e.Camera(), 5), 5)
        self.assertEqual(listed[0], "can't build String from 'int'")
        self.assertEqual(listed[3], "can't build TextureData value from 'int'")


class Orientation(e.IOrientable):
    """A Python implementation keeping both properties."""

    def __init__(self):
        self._direction = u.Vector3(1.0, 2.0, 3.0)
        self._target = None

    @property
    def direction(self):
        return self._direction

    @direction.setter
    def direction(self, value):
        self._direction = value

    @property
    def target(self):
        return self._target

    @target.setter
    def target(self, value):
        self._target = value


class ReadOnlyOrientation(e.IOrientable):
    @property
    def direction(self):
        return u.Vector3(0.0, 0.0, 1.0)


class IOrientableTest(standin.HandleCheck, unittest.TestCase):
    def test_type(self):
        with self.assertRaises(TypeError) as caught:
            e.IOrientable()
        self.assertEqual(str(caught.exception), "Can't directly instantiate the 'zantor.vantrel.entities.IOrientable' "
                                                "abstract class. 'zantor.vantrel.entities.IOrientable' must be "
                                                "subclassed.")
        self.assertIs(e.IOrientable._qelbind_asserttp(), True)
        self.assertIs(Orientation._qelbind_asserttp(), False)
        names = [name for name in ("direction", "target") if isinstance(e.IOrientable.__dict__.get(name), object)]
        self.assertEqual(names, ["direction", "target"])

    def test_abstract_and_unbound_members(self):
        bare = type("Bare", (e.IOrientable,), {})()
        with self.assertRaises(NotImplementedError) as caught:
            bare.direction
        self.assertEqual(str(caught.exception), "'direction' abstract property should be implemented in subclasses")
        unbound = e.IOrientable.__new__(e.IOrientable)
        for action in (lambda: unbound.target, lambda: setattr(unbound, "target", 5)):
            with self.assertRaises(NotImplementedError) as caught:
                action()
            self.assertEqual(str(caught.exception),
                             "the property cannot be get/set on an object that is not bound to clr object")
        for obj in (unbound, bare):
            with self.assertRaises(AttributeError):
                del obj.direction

    def test_invokers_read_and_write_a_python_implementation(self):
        obj = Orientation()
        out = invoke(3, obj)
        self.assertTrue(out.startswith("status=1 slots=1 out="), out)
        self.assertIn("Vector3", out)
        self.assertEqual(invoke(5, obj), "status=1 slots=1 out=null")
        node = vantrel.Node("aim")
        obj.target = node
        out = invoke(5, obj)
        self.assertTrue(out.startswith("status=1 slots=1 out=handle type=Zantor.Vantrel.Node"), out)
        # .NET assigns: a new Vector3 and a new Node wrapper own the handles.
        vector = standin.new_object("Zantor.Vantrel.Utilities.Vector3")
        self.assertEqual(invoke(4, obj, "h:%d" % vector), "status=1 slots=1")
        self.assertIs(type(obj.direction), u.Vector3)
        aim = standin.new_object("Zantor.Vantrel.Node")
        self.assertEqual(invoke(6, obj, "h:%d" % aim), "status=1 slots=1")
        self.assertIs(type(obj.target), vantrel.Node)
        self.assertEqual(invoke(4, obj, "h:0"), "status=1 slots=1")
        self.assertIsNone(obj.direction)
        self.assertEqual(invoke(6, obj, "h:0"), "status=1 slots=1")
        self.assertIsNone(obj.target)
        del obj
        gc.collect()

    def test_invoker_failures(self):
        obj = Orientation()
        obj.direction = None
        self.assertEqual(error_of(invoke(3, obj)), "TypeError: can't build Vector3 value from 'NoneType'\n")
        obj.target = 5
        self.assertEqual(error_of(invoke(5, obj)), "TypeError: can't build Node value from 'int'\n")
        bare = type("Bare", (e.IOrientable,), {})()
        self.assertEqual(error_of(invoke(3, bare)),
                         "NotImplementedError: 'direction' abstract property should be implemented in subclasses\n")
        vector = standin.new_object("Zantor.Vantrel.Utilities.Vector3")
        self.assertEqual(error_of(invoke(4, bare, "h:%d" % vector)),
                         "NotImplementedError: 'direction' abstract property should be implemented in subclasses\n")
        vector = standin.new_object("Zantor.Vantrel.Utilities.Vector3")
        outcome = invoke(4, ReadOnlyOrientation(), "h:%d" % vector)
        self.assertTrue(outcome.startswith("status=0 slots=1 error=AttributeError"), outcome)
        gc.collect()


if __name__ == "__main__":
    unittest.main()
