"""The roots of the object model of the root module (Q3DObject, SceneObject)
and what every reference class of it shares: the registration of the 21
classes in their order, the type slots, construction and its refusal, the
name property, the reference-class converter, the bridge methods (with a
.NET error left pending that wins over any status), instances with a null
handle, and readiness (in subprocesses)."""
import ctypes
import gc
import unittest

import zantor.vantrel as vantrel
from zantor import pymirth, pyloam
from zantor.vantrel import utilities as u

import interop_standin as si
import scene_standin as ss
import standin
from standin import run_snippet
from readiness import ReadinessRuns

# The reference classes of the root module, in their registration order (the
# interface INamedObject is registered among them), each with its base, and
# its own methods and properties in table order (members whose types are not
# wrapped yet are left out).
CLASSES = [
    ("PropertyCollection", None, ["remove_property", "find_property", "get"], ["count"]),
    ("Property", None, ["get_extra", "set_extra"], ["value", "owner", "name", "value_type"]),
    ("AxisSystem", None, ["transform_to", "from_asset_info"], ["coordinate_system", "up", "front"]),
    ("BonePose", None, [], ["node", "matrix", "is_local"]),
    ("ExportException", None, [], []),
    ("FileFormat", None, ["detect", "get_format_by_extension"],
     ["version", "can_export", "can_import", "extension", "content_type", "file_format_type"]),
    ("FileFormatType", None, [], ["extension"]),
    ("GlobalTransform", None, [], ["translation", "scale", "euler_angles", "rotation", "transform_matrix"]),
    ("ImportException", None, [], []),
    ("Q3DObject", None, ["remove_property", "get_property", "set_property", "find_property"], ["name", "properties"]),
    ("AssetInfo", "Q3DObject", [],
     ["creation_time", "modification_time", "ambient", "url", "application_vendor", "copyright", "application_name",
      "application_version", "title", "subject", "author", "keywords", "revision", "comment", "unit_name",
      "unit_scale_factor", "coordinate_system", "up_vector", "front_vector", "axis_system"]),
    ("CustomObject", "Q3DObject", [], []),
    ("Group", "Q3DObject", [], ["parent"]),
    ("ImageRenderOptions", "Q3DObject", [], ["background_color", "enable_shadows"]),
    ("Pose", "Q3DObject", ["add_bone_pose"], ["pose_type"]),
    ("SceneObject", "Q3DObject", [], ["scene"]),
    ("Transform", "Q3DObject",
     ["set_geometric_translation", "set_geometric_scaling", "set_geometric_rotation", "set_translation", "set_scale",
      "set_euler_angles", "set_rotation", "set_pre_rotation", "set_post_rotation"],
     ["geometric_translation", "geometric_scaling", "geometric_rotation", "translation", "scaling", "scaling_offset",
      "scaling_pivot", "pre_rotation", "rotation_offset", "rotation_pivot", "post_rotation", "euler_angles",
      "rotation", "transform_matrix"]),
    ("Node", "SceneObject",
     ["create_child_node", "get_child", "merge", "evaluate_global_transform", "get_bounding_box", "add_entity",
      "add_child_node", "select_single_object"],
     ["asset_info", "visible", "entity", "excluded", "parent_node", "transform", "global_transform"]),
    ("Scene", "SceneObject", ["open", "save", "clear", "from_file"], ["asset_info", "root_node"]),
    ("Entity", "SceneObject", ["get_bounding_box"], ["excluded", "parent_node"]),
]
NAMES = [entry[0] for entry in CLASSES]
WITHOUT_CONSTRUCTOR = ["PropertyCollection", "Property", "FileFormat", "FileFormatType", "GlobalTransform",
                       "SceneObject", "Transform", "Entity"]
# Type-object slot offsets (the same in every CPython 3.x).
SLOT_OFFSETS = {"dealloc": 48, "repr": 88, "hash": 120, "richcompare": 200, "init": 296}


def type_slot(cls, slot):
    return ctypes.c_void_p.from_address(id(cls) + SLOT_OFFSETS[slot]).value


class RegistrationTest(standin.HandleCheck, unittest.TestCase):
    def test_order_in_the_module(self):
        listed = [name for name in vars(vantrel) if name in NAMES + ["INamedObject"]]
        self.assertEqual(listed, NAMES[:8] + ["INamedObject"] + NAMES[8:])

    def test_types(self):
        for name, base, methods, properties in CLASSES:
            cls = getattr(vantrel, name)
            with self.subTest(type=name):
                self.assertEqual(cls.__module__ + "." + cls.__qualname__, "zantor.vantrel." + name)
                self.assertIs(cls.__dict__["_zantor_clr_host"], None)
                self.assertIs(cls.__dict__["_qelbind_handle"], Ellipsis)
                self.assertIs(cls.__doc__, None)
                self.assertEqual(cls.__bases__, (getattr(vantrel, base) if base else object,))
                self.assertEqual(cls.__flags__ & (1 << 10), 0)  # no base-type flag
                self.assertEqual(cls.__flags__ & (1 << 14), 0)  # no garbage-collection support
                # Only PropertyCollection is iterated, through its _IterWrapper_.
                self.assertEqual(cls.__dict__.get("__iter__") is not None, name == "PropertyCollection")
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})
                listed = [key for key in vars(cls) if key in methods + ss.BRIDGES + properties]
                self.assertEqual(listed, methods + ss.BRIDGES + properties)
                for member in methods + ss.BRIDGES:
                    self.assertIsNone(getattr(cls, member).__doc__)
                for member in properties:
                    self.assertIsNone(cls.__dict__[member].__doc__)

    def test_shared_slots(self):
        reference = u.TransformBuilder
        for name in NAMES:
            cls = getattr(vantrel, name)
            for slot in ("dealloc", "repr", "hash", "richcompare"):
                with self.subTest(type=name, slot=slot):
                    self.assertEqual(type_slot(cls, slot), type_slot(reference, slot))

    def test_bridge_method_kinds(self):
        for name in NAMES:
            cls = getattr(vantrel, name)
            with self.subTest(type=name):
                for member in ("_type_of", "_cast_to", "_reinterpret_obj", "_cast_as", "_is_assignable"):
                    self.assertIsInstance(cls.__dict__[member], staticmethod)
                self.assertEqual(type(cls.__dict__["_qelbind_asserttp"]).__name__, "classmethod_descriptor")
                self.assertIs(cls._qelbind_asserttp(), True)


class ConstructionTest(standin.HandleCheck, unittest.TestCase):
    def test_classes_without_constructor(self):
        for name in WITHOUT_CONSTRUCTOR:
            cls = getattr(vantrel, name)
            with self.subTest(type=name):
                for args in ((), (1,), ("name",)):
                    with self.assertRaises(TypeError) as caught:
                        cls(*args)
                    self.assertEqual(str(caught.exception), ss.NO_CTOR)
                unbound = cls.__new__(cls)
                self.assertIs(type(unbound), cls)
                self.assertEqual((si.handle_of(unbound), si.kind_of(unbound)), (0, 0))
        self.assertEqual(type_slot(vantrel.Entity, "init"), type_slot(u.MathUtils, "init"))

    def test_q3d_object_overloads(self):
        cases = [((), {}, None), (("one",), {}, "one"), ((), {"name": "two"}, "two"), ((None,), {}, None)]
        for args, kwargs, name in cases:
            with self.subTest(args=args, kwargs=kwargs):
                made = vantrel.Q3DObject(*args, **kwargs)
                self.assertEqual(made.name, name)
                self.assertEqual(si.kind_of(made), 0)
        listed = ss.failure_texts(self, lambda: vantrel.Q3DObject(1), 2)
        self.assertEqual(listed[0], "can't build String from 'int'")
        listed = ss.failure_texts(self, lambda: vantrel.Q3DObject(nom="x"), 2)
        self.assertNotEqual(listed[0], listed[1])

    def test_second_init_replaces_the_handle(self):
        made = vantrel.Q3DObject("first")
        before = standin.live_handles()
        made.__init__("second")
        self.assertEqual(standin.live_handles(), before)
        self.assertEqual(made.name, "second")


class NameTest(standin.HandleCheck, unittest.TestCase):
    def test_read_and_write(self):
        made = vantrel.Q3DObject("start")
        for value in ("next", "", "\u00e9\u4e2d\U0001f600", None):
            with self.subTest(value=value):
                made.name = value
                self.assertEqual(made.name, value)

    def test_refusals(self):
        node = vantrel.Node("n")
        for obj, type_name in ((vantrel.Q3DObject("q"), "zantor.vantrel.Q3DObject"), (node, "zantor.vantrel.Node")):
            with self.subTest(type=type_name):
                with self.assertRaises(TypeError) as caught:
                    obj.name = 5
                self.assertEqual(str(caught.exception), "can't build String from 'int'")
                with self.assertRaises(AttributeError) as caught:
                    del obj.name
                self.assertEqual(str(caught.exception),
                                 "'%s' object does not support deletion of 'name' property" % type_name)
                for read_only in ("properties",):
                    with self.assertRaises(AttributeError):
                        setattr(obj, read_only, None)
        with self.assertRaises(AttributeError):
            node.scene = vantrel.Scene()
        self.assertEqual(node.name, "n")


class SceneObjectTest(standin.HandleCheck, unittest.TestCase):
    def test_scene_follows_the_tree(self):
        scene = vantrel.Scene()
        child = scene.root_node.create_child_node("a")
        loose = vantrel.Node("loose")
        cases = [(scene.root_node, scene), (child, scene), (loose, None), (scene, None)]
        for obj, expected in cases:
            with self.subTest(obj=obj.name):
                got = obj.scene
                if expected is None:
                    self.assertIsNone(got)
                else:
                    self.assertIs(type(got), vantrel.Scene)
                    self.assertIsNot(got, expected)
                    self.assertTrue(got == expected)
        loose.parent_node = child
        self.assertTrue(loose.scene == scene)
        loose.parent_node = None
        self.assertIsNone(loose.scene)

    def test_two_reads_are_distinct_equal_objects(self):
        node = vantrel.Scene().root_node
        first, second = node.scene, node.scene
        self.assertIsNot(first, second)
        self.assertTrue(first == second)
        self.assertEqual(hash(first), hash(second))
        first, second = node.properties, node.properties
        self.assertIsNot(first, second)
        self.assertTrue(first == second)


class ConverterTest(standin.HandleCheck, unittest.TestCase):
    """The reference-class converter of Q3DObject, through
    Property.owner's counterpart remove_property(Property) and through
    Scene.asset_info (AssetInfo_from_python)."""

    def test_q3d_object_parameters(self):
        # Q3DObject_from_python is reached through a generic list later; its
        # behaviour is the one of every converter: AssetInfo and Node show it.
        scene = vantrel.Scene()
        info = vantrel.AssetInfo("i")
        cases = [
            (None, None),
            (info, info),
            (ss.bound(vantrel.AssetInfo), "foreign"),
        ]
        for value, expected in cases:
            with self.subTest(value=type(value).__name__):
                scene.asset_info = value
                if expected is None:
                    self.assertIsNone(scene.asset_info)
                elif expected == "foreign":
                    self.assertIs(type(scene.asset_info), vantrel.AssetInfo)
                else:
                    self.assertTrue(scene.asset_info == expected)
        refused = [(5, "int"), (u.Vector3(), "zantor.vantrel.utilities.Vector3"),
                   (vantrel.Node("n"), "zantor.vantrel.Node"), (vantrel.Q3DObject("q"), "zantor.vantrel.Q3DObject"),
                   (si.Carrier(ss.new_handle("Zantor.Vantrel.Node")), "Carrier")]
        for value, type_name in refused:
            with self.subTest(value=type_name):
                with self.assertRaises(TypeError) as caught:
                    scene.asset_info = value
                self.assertEqual(str(caught.exception), "can't build AssetInfo value from '%s'" % type_name)
        with self.assertRaises(AttributeError) as caught:
            del scene.asset_info
        self.assertEqual(str(caught.exception),
                         "'zantor.vantrel.Scene' object does not support deletion of 'asset_info' property")

    def test_subclass_instances_pass_their_own_handle(self):
        # A Node where a Node is taken; a Scene's root node is a Node too.
        parent = vantrel.Node("p")
        child = vantrel.Node("c")
        parent.add_child_node(child)
        self.assertTrue(child.parent_node == parent)
        with self.assertRaises(TypeError) as caught:
            parent.add_child_node(vantrel.Scene())
        self.assertEqual(str(caught.exception), "can't build Node value from 'zantor.vantrel.Scene'")


class BridgeMethodsTest(standin.HandleCheck, unittest.TestCase):
    def test_type_of_get_type_and_casts(self):
        for name in ("Q3DObject", "SceneObject", "Scene", "Node"):
            cls = getattr(vantrel, name)
            with self.subTest(type=name):
                self.assertEqual(si.mirth_text(cls._type_of()), ss.net_name(name))
                self.assertIs(cls._is_assignable(None), False)
                self.assertEqual(cls._cast_as(None).status, 0)
                self.assertIsNone(cls._reinterpret_obj(None))
                with self.assertRaises(TypeError) as caught:
                    cls._reinterpret_obj(5)
                self.assertEqual(str(caught.exception),
                                 "_reinterpret_obj() expects a .Net Object argument, got a int object")
        node = vantrel.Scene().root_node
        self.assertEqual(si.mirth_text(node.get_type()), "Zantor.Vantrel.Node")
        narrowed = vantrel.Q3DObject._cast_as(node)
        self.assertIs(type(narrowed.value), vantrel.Q3DObject)
        self.assertTrue(narrowed.value == node)
        self.assertIs(vantrel.Scene._is_assignable(node), False)
        self.assertEqual(vantrel.Scene._cast_as(node).status, 0)
        null_cast = vantrel.Node._cast_to(None)
        self.assertNotEqual(null_cast.status, 0)
        self.assertIsNone(null_cast.value)
        holder = vantrel.Q3DObject()
        holder.set_property("node", node)
        as_object = holder.get_property("node")
        self.assertIs(type(as_object), pymirth.Object)
        again = vantrel.Node._reinterpret_obj(as_object)
        self.assertIs(type(again), vantrel.Node)
        self.assertTrue(again == node)
        with self.assertRaises(RuntimeError) as caught:
            vantrel.Scene._reinterpret_obj(as_object)
        self.assertIn("System.InvalidCastException", str(caught.exception))
        self.assertEqual(node._cast_from(vantrel.Node._type_of()).status, 0)

    def test_a_pending_net_error_wins_over_any_status(self):
        # The stand-in answers as usual (handing out a type or an object
        # handle), then reports a .NET exception and returns the status.
        node = vantrel.Node("n")
        holder = vantrel.Q3DObject()
        holder.set_property("node", node)
        as_object = holder.get_property("node")
        actions = [("btp_TypeOf", lambda: vantrel.Node._type_of()),
                   ("btp_ReInterpretObj", lambda: vantrel.Node._reinterpret_obj(as_object)),
                   ("GetObjType", lambda: node.get_type()),
                   ("btp_CastTo", lambda: vantrel.Node._cast_to(node)),
                   ("btp_CastAs", lambda: vantrel.Node._cast_as(node)),
                   ("btp_IsAssignable", lambda: vantrel.Node._is_assignable(node))]
        ss.assert_pending_error_wins(self, actions)
        self.assertIs(type(vantrel.Node._type_of()), pymirth.Type)
        self.assertEqual(si.mirth_text(node.get_type()), "Zantor.Vantrel.Node")

    def test_null_handles_answer_a_null_reference(self):
        # Instances made by __new__ alone hold a null handle: .NET answers
        # every instance member with its NullReferenceException.
        cases = [
            (vantrel.Q3DObject, lambda o: o.name),
            (vantrel.Q3DObject, lambda o: o.set_property("a", 1)),
            (vantrel.Q3DObject, lambda o: o.properties),
            (vantrel.SceneObject, lambda o: o.scene),
            (vantrel.Node, lambda o: o.create_child_node("a")),
            (vantrel.Node, lambda o: o.get_bounding_box()),
            (vantrel.Node, lambda o: o.select_single_object("a")),
            (vantrel.Node, lambda o: o.transform),
            (vantrel.Scene, lambda o: o.root_node),
            (vantrel.Scene, lambda o: o.clear()),
            (vantrel.Transform, lambda o: o.set_translation(1.0, 2.0, 3.0)),
            (vantrel.GlobalTransform, lambda o: o.transform_matrix),
            (vantrel.PropertyCollection, lambda o: o.count),
            (vantrel.PropertyCollection, lambda o: o[0]),
            (vantrel.Property, lambda o: o.value),
            (vantrel.AssetInfo, lambda o: o.title),
            (vantrel.FileFormat, lambda o: o.extension),
            (vantrel.FileFormatType, lambda o: o.extension),
            (vantrel.Entity, lambda o: o.parent_node),
            (vantrel.Pose, lambda o: o.pose_type),
            (vantrel.BonePose, lambda o: o.is_local),
            (vantrel.Group, lambda o: o.parent),
            (vantrel.ImageRenderOptions, lambda o: o.enable_shadows),
            (vantrel.AxisSystem, lambda o: o.up),
        ]
        for cls, action in cases:
            with self.subTest(type=cls.__name__):
                with self.assertRaises(RuntimeError) as caught:
                    action(cls.__new__(cls))
                self.assertEqual(str(caught.exception), ss.NULL_REFERENCE)

    def test_no_leaks_in_a_loop(self):
        scene = vantrel.Scene()
        gc.collect()
        before = standin.live_handles()
        for _ in range(200):
            node = scene.root_node.create_child_node("x")
            node.scene.root_node.name
            vantrel.Q3DObject._cast_as(node)
            node.parent_node = None
        del node
        self.assertEqual(standin.live_handles(), before)


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
"""

    def test_q3d_object_table(self):
        text = ss.not_ready_text("Q3DObject", "get_Properties", -7)
        chained = ss.REFERENCED + " <- " + text
        lines = self.run_lines("""
attempt("q3d object", lambda: vantrel.Q3DObject())
attempt("scene", lambda: vantrel.Scene())
attempt("node type_of", lambda: vantrel.Node._type_of())
attempt("transform new", lambda: vantrel.Transform.__new__(vantrel.Transform))
attempt("global transform new", lambda: vantrel.GlobalTransform.__new__(vantrel.GlobalTransform))
attempt("property new", lambda: vantrel.Property.__new__(vantrel.Property))
attempt("file format", lambda: vantrel.FileFormat.FBX7400ASCII)
""", "%s:get_Properties=-7" % ss.BRIDGE["Q3DObject"])
        self.assertEqual(lines, ["q3d object: " + text, "scene: " + chained, "node type_of: " + chained,
                                 "transform new: " + chained, "global transform new: ok", "property new: ok",
                                 "file format: ok"])

    def test_scene_object_table(self):
        text = ss.not_ready_text("SceneObject", "get_Scene", -3)
        chained = ss.REFERENCED + " <- " + text
        lines = self.run_lines("""
attempt("q3d object", lambda: vantrel.Q3DObject().name)
attempt("node", lambda: vantrel.Node())
attempt("scene from_file", lambda: vantrel.Scene.from_file("x"))
attempt("entity is_assignable", lambda: vantrel.Entity._is_assignable(None))
attempt("asset info", lambda: vantrel.AssetInfo())
""", "%s:get_Scene=-3" % ss.BRIDGE["SceneObject"])
        self.assertEqual(lines, ["q3d object: ok", "node: " + chained, "scene from_file: " + chained,
                                 "entity is_assignable: " + chained, "asset info: ok"])

    def test_boxing_a_result_of_a_type_not_ready(self):
        text = ss.not_ready_text("Node", "btp_IsAssignable", -5)
        code, out, err = run_snippet("""
import gc
import zantor.vantrel as vantrel
import standin
scene = vantrel.Scene()
gc.collect()
before = standin.live_handles()
try:
    scene.root_node
except TypeError as error:
    print("root_node: %s <- %s" % (error, error.__cause__))
gc.collect()
print("leaked: %d" % (standin.live_handles() - before))
""", STANDIN_FAIL_DELEGATES="%s:btp_IsAssignable=-5" % ss.BRIDGE["Node"])
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), ["root_node: %s <- None" % text, "leaked: 0"])


if __name__ == "__main__":
    unittest.main()
