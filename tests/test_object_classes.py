"""The smaller classes of the root module: Group and CustomObject, Pose and
BonePose, ImageRenderOptions. Their constructor and method overloads with
the failure lists, their properties with converters, refusals and deletion
texts, and the object-model members they inherit."""
import gc
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import utilities as u

import scene_standin as ss
import standin

P = vantrel.PoseType


def deletion(type_name, name):
    return "'zantor.vantrel.%s' object does not support deletion of '%s' property" % (type_name, name)


class GroupAndCustomObjectTest(standin.HandleCheck, unittest.TestCase):
    def test_group(self):
        for args, kwargs, name in ((("g",), {}, "g"), ((), {"name": "k"}, "k"), ((None,), {}, None)):
            with self.subTest(args=args, kwargs=kwargs):
                group = vantrel.Group(*args, **kwargs)
                self.assertEqual(group.name, name)
                self.assertIsNone(group.parent)
        with self.assertRaises(TypeError) as caught:
            vantrel.Group(5)
        self.assertEqual(caught.exception.args, ("can't build String from 'int'",))
        with self.assertRaises(TypeError) as caught:
            vantrel.Group()
        self.assertIsInstance(caught.exception.args[0], str)
        group = vantrel.Group("g")
        for action in (lambda: setattr(group, "parent", None), lambda: delattr(group, "parent")):
            with self.assertRaises(AttributeError):
                action()
        # Its lists: the generic lists of groups and nodes.
        generic = vantrel._wrpgen._generic
        self.assertIs(type(group.groups), generic._IListWrapper_3D437F21)
        self.assertIs(type(group.nodes), generic._IListWrapper_BA8236A1)
        group.set_property("layer", 2)
        self.assertEqual(group.properties.count, 1)

    def test_custom_object(self):
        for args, kwargs, name in (((), {}, None), (("c",), {}, "c"), ((), {"name": "k"}, "k"), ((None,), {}, None)):
            with self.subTest(args=args, kwargs=kwargs):
                made = vantrel.CustomObject(*args, **kwargs)
                self.assertEqual(made.name, name)
                self.assertIsInstance(made, vantrel.Q3DObject)
        listed = ss.failure_texts(self, lambda: vantrel.CustomObject(1), 2)
        self.assertEqual(listed[1], "can't build String from 'int'")
        made = vantrel.CustomObject("meta")
        made.set_property("author", "me")
        self.assertEqual(made.find_property("author").owner.name, "meta")


class PoseTest(standin.HandleCheck, unittest.TestCase):
    def test_constructor(self):
        for args, kwargs, name in ((("p",), {}, "p"), ((), {}, None), ((None,), {}, None), ((), {"name": "k"}, "k")):
            with self.subTest(args=args, kwargs=kwargs):
                self.assertEqual(vantrel.Pose(*args, **kwargs).name, name)
        listed = ss.failure_texts(self, lambda: vantrel.Pose(1), 2)
        self.assertEqual(listed[0], "can't build String from 'int'")

    def test_add_bone_pose(self):
        pose = vantrel.Pose("p")
        node = vantrel.Node("bone")
        matrix = u.Matrix4.translate(1.0, 2.0, 3.0)
        self.assertIsNone(pose.add_bone_pose(node, matrix, True))
        self.assertIsNone(pose.add_bone_pose(node, matrix))
        self.assertIsNone(pose.add_bone_pose(node=node, matrix=matrix, local_matrix=False))
        listed = ss.failure_texts(self, lambda: pose.add_bone_pose(node, matrix, 1), 2)
        self.assertEqual(listed[0], "can't build bool from 'int'")
        listed = ss.failure_texts(self, lambda: pose.add_bone_pose(node, None), 2)
        self.assertEqual(listed[1], "can't build Matrix4 value from 'NoneType'")
        listed = ss.failure_texts(self, lambda: pose.add_bone_pose(node, None, True), 2)
        self.assertEqual(listed[0], "can't build Matrix4 value from 'NoneType'")
        listed = ss.failure_texts(self, lambda: pose.add_bone_pose(u.Vector3(), matrix), 2)
        self.assertEqual(listed[1], "can't build Node value from 'zantor.vantrel.utilities.Vector3'")
        with self.assertRaises(RuntimeError) as caught:
            pose.add_bone_pose(None, matrix)
        self.assertEqual(str(caught.exception), ss.argument_null("node"))
        # The pose lists what was added (what failed added nothing).
        self.assertEqual([(bone.node.name, bone.is_local) for bone in pose.bone_poses],
                         [("bone", True), ("bone", False), ("bone", False)])
        self.assertTrue(pose.bone_poses[0].matrix == matrix)
        self.assertFalse(pose.bone_poses[0].matrix == u.Matrix4.identity)

    def test_pose_type(self):
        pose = vantrel.Pose()
        self.assertIs(pose.pose_type, P.BIND_POSE)
        pose.pose_type = P.SNAPSHOT
        self.assertIs(pose.pose_type, P.SNAPSHOT)
        with self.assertRaises(TypeError) as caught:
            pose.pose_type = 0
        self.assertEqual(str(caught.exception), "can't build PoseType value from 'int'")
        with self.assertRaises(AttributeError) as caught:
            del pose.pose_type
        self.assertEqual(str(caught.exception), deletion("Pose", "pose_type"))
        self.assertIs(pose.pose_type, P.SNAPSHOT)

    def test_bone_pose(self):
        bone_pose = vantrel.BonePose()
        self.assertNotIsInstance(bone_pose, vantrel.Q3DObject)
        self.assertFalse(hasattr(bone_pose, "name"))
        with self.assertRaises(TypeError) as caught:
            vantrel.BonePose(1)
        self.assertIsInstance(caught.exception.args[0], str)
        node = vantrel.Node("n")
        bone_pose.node = node
        self.assertTrue(bone_pose.node == node)
        bone_pose.node = None
        self.assertIsNone(bone_pose.node)
        bone_pose.matrix = u.Matrix4.scale(2.0)
        first, second = bone_pose.matrix, bone_pose.matrix
        self.assertIsNot(first, second)
        self.assertEqual(first, u.Matrix4.scale(2.0))
        bone_pose.is_local = True
        self.assertIs(bone_pose.is_local, True)
        cases = [("node", 5, "can't build Node value from 'int'"),
                 ("matrix", None, "can't build Matrix4 value from 'NoneType'"),
                 ("is_local", 1, "can't build bool from 'int'")]
        for name, value, text in cases:
            with self.subTest(property=name):
                with self.assertRaises(TypeError) as caught:
                    setattr(bone_pose, name, value)
                self.assertEqual(str(caught.exception), text)
                with self.assertRaises(AttributeError) as caught:
                    delattr(bone_pose, name)
                self.assertEqual(str(caught.exception), deletion("BonePose", name))


class ImageRenderOptionsTest(standin.HandleCheck, unittest.TestCase):
    def test_members(self):
        options = vantrel.ImageRenderOptions()
        self.assertIsInstance(options, vantrel.Q3DObject)
        with self.assertRaises(TypeError) as caught:
            vantrel.ImageRenderOptions(1)
        self.assertIsInstance(caught.exception.args[0], str)
        self.assertIs(options.enable_shadows, False)
        options.enable_shadows = True
        self.assertIs(options.enable_shadows, True)
        self.assertEqual(options.background_color, u.Vector3())
        options.background_color = u.Vector3(0.5, 0.5, 1.0)
        self.assertEqual(options.background_color, u.Vector3(0.5, 0.5, 1.0))
        cases = [("enable_shadows", 1, "can't build bool from 'int'"),
                 ("enable_shadows", 0, "can't build bool from 'int'"),
                 ("background_color", None, "can't build Vector3 value from 'NoneType'"),
                 ("background_color", u.Vector4(), "can't build Vector3 value from 'zantor.vantrel.utilities.Vector4'")]
        for name, value, text in cases:
            with self.subTest(property=name, value=value):
                with self.assertRaises(TypeError) as caught:
                    setattr(options, name, value)
                self.assertEqual(str(caught.exception), text)
        for name in ("background_color", "enable_shadows"):
            with self.assertRaises(AttributeError) as caught:
                delattr(options, name)
            self.assertEqual(str(caught.exception), deletion("ImageRenderOptions", name))
        options.asset_directories = ["a", "b"]
        self.assertIs(type(options.asset_directories), vantrel._wrpgen._generic._ListWrapper_B3A70401)
        self.assertEqual(options.asset_directories[:], ["a", "b"])


class LeakTest(standin.HandleCheck, unittest.TestCase):
    def test_no_leaks_in_a_loop(self):
        node = vantrel.Node()
        matrix = u.Matrix4()
        gc.collect()
        before = standin.live_handles()
        for _ in range(200):
            pose = vantrel.Pose("p")
            pose.add_bone_pose(node, matrix, True)
            pose.pose_type
            vantrel.Group("g").parent
            vantrel.CustomObject("c").name
            vantrel.ImageRenderOptions().background_color
            bone_pose = vantrel.BonePose()
            bone_pose.matrix = matrix
            bone_pose.node = node
        del pose, bone_pose
        gc.collect()
        self.assertEqual(standin.live_handles(), before)


if __name__ == "__main__":
    unittest.main()
