"""The list properties of the scene graph, live .NET lists reached through the
generic list types: a node's children (the tree itself), its entities, the
sub-scenes of a scene, the lists objects own (meta data, materials, the
library, animation clips, a group's groups and nodes, a pose's bone poses)
and the list of every file format."""
import gc
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import utilities as u

import generic_standin as gs
import standin

G = vantrel._wrpgen._generic
PROXY = "Proxy error(%s): %s"
INVALID = "System.InvalidOperationException"


def names(nodes):
    return [None if n is None else n.name for n in nodes]


class ChildNodesTest(standin.HandleCheck, unittest.TestCase):
    """child_nodes is the children: editing it moves nodes in the tree."""

    def setUp(self):
        self.root = vantrel.Node("root")
        self.a = self.root.create_child_node("a")
        self.b = self.root.create_child_node("b")

    def test_reading(self):
        children = self.root.child_nodes
        self.assertIs(type(children), G._IListWrapper_BA8236A1)
        self.assertEqual(names(children), ["a", "b"])
        self.assertTrue(children[0] == self.a)
        self.assertEqual(children.length, 2)
        self.assertTrue(self.root.child_nodes == children)
        self.assertEqual(names(self.a.child_nodes), [])

    def test_appending_reparents(self):
        other = vantrel.Node("other")
        moved = other.create_child_node("moved")
        moved.create_child_node("leaf")
        self.root.child_nodes.append(moved)
        self.assertTrue(moved.parent_node == self.root)
        self.assertEqual(names(self.root.child_nodes), ["a", "b", "moved"])
        self.assertEqual(names(other.child_nodes), [])
        self.assertEqual(names(moved.child_nodes), ["leaf"])
        # A child appended again moves to the end; a child is never there twice.
        self.root.child_nodes.append(self.a)
        self.assertEqual(names(self.root.child_nodes), ["b", "moved", "a"])

    def test_inserting_and_setting_move_nodes(self):
        children = self.root.child_nodes
        c = vantrel.Node("c")
        children.insert(0, c)
        self.assertEqual(names(children), ["c", "a", "b"])
        children.insert(100, c)
        self.assertEqual(names(children), ["a", "b", "c"])
        d = vantrel.Node("d")
        children[1] = d
        self.assertEqual(names(children), ["a", "d", "c"])
        self.assertIsNone(self.b.parent_node)
        self.assertTrue(d.parent_node == self.root)
        children[2] = self.a
        self.assertEqual(names(children), ["d", "a"])
        children[0:2] = (self.b, c)
        self.assertEqual(names(children), ["b", "c"])
        self.assertIsNone(d.parent_node)

    def test_removing_detaches(self):
        children = self.root.child_nodes
        children.remove(self.a)
        self.assertIsNone(self.a.parent_node)
        popped = children.pop()
        self.assertTrue(popped == self.b)
        self.assertIsNone(self.b.parent_node)
        self.root.child_nodes.extend([self.a, self.b])
        del children[0]
        self.assertIsNone(self.a.parent_node)
        children.clear()
        self.assertIsNone(self.b.parent_node)
        self.assertEqual(len(children), 0)

    def test_reordering(self):
        children = self.root.child_nodes
        children.append(vantrel.Node("0"))
        children.reverse()
        self.assertEqual(names(children), ["0", "b", "a"])
        children.sort()
        self.assertEqual(names(children), ["0", "a", "b"])
        children[::-1] = children
        self.assertEqual(names(children), ["b", "a", "0"])
        self.assertTrue(all(n.parent_node == self.root for n in children))

    def test_what_a_tree_refuses(self):
        scene = vantrel.Scene()
        cases = [
            (lambda: self.a.child_nodes.append(self.root), "A node cannot be moved under itself or one of its "
                                                            "descendants."),
            (lambda: self.a.child_nodes.append(self.a), "A node cannot be moved under itself or one of its "
                                                         "descendants."),
            (lambda: self.a.child_nodes.append(scene.root_node), "The root node of a scene cannot be moved under "
                                                                  "another node."),
            (lambda: self.root.child_nodes.__imul__(2), "An element cannot be in this collection twice."),
        ]
        for action, text in cases:
            with self.assertRaises(RuntimeError) as caught:
                action()
            self.assertEqual(str(caught.exception), PROXY % (INVALID, text))
        with self.assertRaises(RuntimeError) as caught:
            self.root.child_nodes.append(None)
        self.assertEqual(str(caught.exception), PROXY % (
            "System.ArgumentNullException", "Value cannot be null. (Parameter 'item')"))
        self.assertEqual(names(self.root.child_nodes), ["a", "b"])

    def test_the_scene_tree(self):
        scene = vantrel.Scene()
        children = scene.root_node.child_nodes
        children.append(self.root)
        self.assertTrue(self.root.scene == scene)
        self.assertEqual(names(children[0].child_nodes), ["a", "b"])
        self.assertTrue(self.b.scene == scene)
        del children[0]
        self.assertIsNone(self.b.scene)

    def test_a_list_keeps_its_node_alive(self):
        children = vantrel.Node("gone").child_nodes
        gc.collect()
        children.append(vantrel.Node("x"))
        self.assertEqual(names(children), ["x"])
        self.assertEqual(children[0].parent_node.name, "gone")


class OtherListsTest(standin.HandleCheck, unittest.TestCase):

    def test_entities(self):
        node = vantrel.Node("n")
        entities = node.entities
        self.assertIs(type(entities), G._IListWrapper_9919FD9C)
        entity = vantrel.Entity._cast_to(gs.new_list("9919FD9C", ["o"])[0]).value
        entities.append(entity)
        self.assertTrue(entity.parent_node == node)
        self.assertTrue(node.entity == entity)
        entities.append(entity)
        self.assertEqual(len(entities), 1)
        entities.remove(entity)
        self.assertIsNone(entity.parent_node)

    def test_sub_scenes(self):
        scene = vantrel.Scene()
        made = vantrel.Scene(scene, "made")
        subs = scene.sub_scenes
        self.assertIs(type(subs), G._IListWrapper_4CD62204)
        self.assertEqual([s.name for s in subs], ["made"])
        other = vantrel.Scene()
        other.name = "other"
        subs.append(other)
        self.assertTrue(other.scene == scene)
        elsewhere = vantrel.Scene()
        elsewhere.sub_scenes.append(other)
        self.assertEqual([s.name for s in subs], ["made"])
        with self.assertRaises(RuntimeError) as caught:
            made.sub_scenes.append(scene)
        self.assertEqual(str(caught.exception), PROXY % (
            INVALID, "A scene cannot be a sub-scene of itself or of one of its sub-scenes."))
        subs.clear()
        self.assertIsNone(made.scene)

    def test_owned_lists(self):
        node, scene, group, pose = vantrel.Node("n"), vantrel.Scene(), vantrel.Group("g"), vantrel.Pose("p")
        cases = [
            (lambda: node.meta_datas, G._IListWrapper_14819591, vantrel.CustomObject("c")),
            (lambda: scene.library, G._IListWrapper_311B4858, node),
            (lambda: group.groups, G._IListWrapper_3D437F21, vantrel.Group("inner")),
            (lambda: group.nodes, G._IListWrapper_BA8236A1, node),
            (lambda: node.materials, G._IListWrapper_C1EA6C92, None),
            (lambda: scene.animation_clips, G._IListWrapper_620C2E03, None),
        ]
        for read, cls, element in cases:
            with self.subTest(type=cls.__name__):
                first = read()
                self.assertIs(type(first), cls)
                first.append(element)
                second = read()
                self.assertIsNot(first, second)
                self.assertTrue(first == second)
                self.assertEqual(len(second), 1)
                self.assertTrue(second[0] == element)
        # The library holds the node without moving it.
        self.assertIsNone(node.parent_node)

    def test_bone_poses(self):
        pose = vantrel.Pose("p")
        self.assertEqual(len(pose.bone_poses), 0)
        pose.add_bone_pose(vantrel.Node("hip"), u.Matrix4.translate(1.0, 0.0, 0.0), True)
        bones = pose.bone_poses
        self.assertIs(type(bones), G._IListWrapper_7D5E58AA)
        self.assertIs(type(bones[0]), vantrel.BonePose)
        self.assertEqual((bones[0].node.name, bones[0].is_local), ("hip", True))
        extra = vantrel.BonePose()
        extra.node = vantrel.Node("knee")
        bones.append(extra)
        self.assertEqual([b.node.name for b in pose.bone_poses], ["hip", "knee"])

    def test_formats(self):
        formats = vantrel.FileFormat.formats
        self.assertIs(type(formats), G._IListWrapper_F77919C5)
        self.assertIs(type(formats[0]), vantrel.FileFormat)
        self.assertTrue(formats[0] == vantrel.FileFormat.FBX6100ASCII)
        self.assertIn(vantrel.FileFormat.WAVEFRONT_OBJ, formats)
        self.assertEqual(len(formats), len(vantrel.FileFormat.formats))
        self.assertTrue(vantrel.FileFormat.formats == formats)
        self.assertEqual(formats.index(vantrel.FileFormat.FBX6100ASCII), 0)

    def test_no_leaks_in_a_loop(self):
        node = vantrel.Node("n")
        node.create_child_node("c")

        def action():
            children = node.child_nodes
            children[0].name
            list(children)
            children[:]
            children.append(children.pop())
        standin.assert_no_block_growth(self, action, 200)
        gc.collect()
        before = standin.live_handles()
        for _ in range(100):
            action()
        gc.collect()
        self.assertEqual(standin.live_handles(), before)


if __name__ == "__main__":
    unittest.main()
