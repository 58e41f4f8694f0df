"""Scene, Node and Entity of the root module: the tree the stand-in keeps
behind them (a stable root, ordered children, moves, refused cycles, lookup
by index and name, merge, the scene an object belongs to), the constructor
and method overloads with their failure lists, the properties and their
refusals, and handle accounting. Saving and opening are in test_scene_io."""
import gc
import io
import unittest

import zantor.vantrel as vantrel
from zantor import pymirth
from zantor.vantrel import entities as e
from zantor.vantrel import utilities as u

import interop_standin as si
import scene_standin as ss
import standin
from standin import run_snippet

INVALID = "System.InvalidOperationException"


def names(node):
    """The names of a node's children, by index until get_child gives None."""
    out = []
    while True:
        child = node.get_child(len(out))
        if child is None:
            return out
        out.append(child.name)


class SceneTest(standin.HandleCheck, unittest.TestCase):
    def test_constructor_overloads(self):
        entity = ss.new_entity()
        parent = vantrel.Scene()
        plain = vantrel.Scene()
        self.assertEqual(names(plain.root_node), [])
        around = vantrel.Scene(entity)
        holder = around.root_node.get_child(0)
        self.assertTrue(holder.entity == entity)
        self.assertTrue(entity.scene == around)
        self.assertEqual(names(vantrel.Scene(None).root_node), [])
        self.assertEqual(names(vantrel.Scene(entity=None).root_node), [])
        for sub in (vantrel.Scene(parent, "sub"), vantrel.Scene(parent_scene=parent, name="sub")):
            self.assertEqual(sub.name, "sub")
            self.assertTrue(sub.scene == parent)
        self.assertIsNone(vantrel.Scene(None, None).scene)
        self.assertIsNone(plain.scene)

    def test_constructor_refusals(self):
        listed = ss.failure_texts(self, lambda: vantrel.Scene(1), 3)
        self.assertEqual(listed[1], "can't build Entity value from 'int'")
        listed = ss.failure_texts(self, lambda: vantrel.Scene(vantrel.Node(), "x"), 3)
        self.assertEqual(listed[2], "can't build Scene value from 'zantor.vantrel.Node'")
        listed = ss.failure_texts(self, lambda: vantrel.Scene(vantrel.Scene(), 5), 3)
        self.assertEqual(listed[2], "can't build String from 'int'")
        listed = ss.failure_texts(self, lambda: vantrel.Scene(vantrel.Node()), 3)
        self.assertEqual(listed[1], "can't build Entity value from 'zantor.vantrel.Node'")

    def test_root_node_is_stable(self):
        scene = vantrel.Scene()
        first, second = scene.root_node, scene.root_node
        self.assertIsNot(first, second)
        self.assertTrue(first == second)
        self.assertIsNone(first.parent_node)
        self.assertIsNone(first.name)
        first.create_child_node("a")
        scene.clear()
        self.assertTrue(scene.root_node == first)
        for read_only in ("root_node",):
            with self.assertRaises(AttributeError):
                setattr(scene, read_only, first)
        # The poses: one live collection of the scene.
        poses = scene.poses
        self.assertIs(type(poses), vantrel._wrpgen._generic._IColWrapper_DBF101DE)
        poses.append(vantrel.Pose("p"))
        self.assertTrue(scene.poses == poses)
        self.assertEqual([pose.name for pose in scene.poses], ["p"])

    def test_clear(self):
        scene = vantrel.Scene()
        root = scene.root_node
        a = root.create_child_node("a")
        a.create_child_node("b")
        root.add_entity(ss.new_entity())
        self.assertIsNone(scene.clear())
        self.assertEqual(names(root), [])
        self.assertIsNone(root.entity)
        self.assertIsNone(a.parent_node)
        self.assertIsNone(a.scene)
        self.assertEqual(names(a), ["b"])
        with self.assertRaises(TypeError):
            scene.clear(1)

    def test_asset_info_property(self):
        scene = vantrel.Scene()
        info = scene.asset_info
        self.assertIs(type(info), vantrel.AssetInfo)
        self.assertTrue(scene.asset_info == info)
        scene.asset_info = None
        self.assertIsNone(scene.asset_info)
        other = vantrel.AssetInfo("other")
        scene.asset_info = other
        self.assertEqual(scene.asset_info.name, "other")
        with self.assertRaises(TypeError) as caught:
            scene.asset_info = vantrel.Node()
        self.assertEqual(str(caught.exception), "can't build AssetInfo value from 'zantor.vantrel.Node'")
        with self.assertRaises(AttributeError) as caught:
            del scene.asset_info
        self.assertEqual(str(caught.exception),
                         "'zantor.vantrel.Scene' object does not support deletion of 'asset_info' property")
        self.assertTrue(scene.asset_info == other)

    def test_version_is_read_anew(self):
        first = vantrel.Scene.VERSION
        second = vantrel.Scene().VERSION
        self.assertEqual(first, "1.0.0.0")
        self.assertIsNot(first, second)
        self.assertEqual(first, second)
        with self.assertRaises((AttributeError, TypeError)):
            vantrel.Scene.VERSION = "2"

    def test_open_and_save_failure_lists(self):
        scene = vantrel.Scene()
        listed = ss.failure_texts(self, lambda: scene.open(5), 3)
        self.assertEqual(listed[0], "can't build Stream from 'int'")
        self.assertEqual(listed[2], "can't build String from 'int'")
        listed = ss.failure_texts(self, lambda: scene.open("x.fbx", vantrel.FileFormatType.FBX), 3)
        self.assertEqual(listed[1], "can't build LoadOptions value from 'zantor.vantrel.FileFormatType'")
        listed = ss.failure_texts(self, lambda: scene.open(5, None), 3)
        self.assertEqual(listed[1], "can't build String from 'int'")
        ss.failure_texts(self, lambda: scene.save(), 5)
        listed = ss.failure_texts(self, lambda: scene.save(5, vantrel.FileFormat.FBX7400ASCII), 5)
        self.assertEqual(listed[0], "can't build Stream from 'int'")
        self.assertEqual(listed[1], "can't build Stream from 'int'")
        self.assertEqual(listed[3], "can't build String from 'int'")
        self.assertEqual(listed[4], "can't build String from 'int'")
        listed = ss.failure_texts(self, lambda: scene.save("x.fbx", vantrel.FileFormatType.FBX), 5)
        self.assertEqual(listed[3], "can't build FileFormat value from 'zantor.vantrel.FileFormatType'")
        self.assertEqual(listed[4], "can't build SaveOptions value from 'zantor.vantrel.FileFormatType'")
        listed = ss.failure_texts(self, lambda: scene.save(io.BytesIO(), vantrel.FileFormatType.FBX), 5)
        self.assertEqual(listed[0], "can't build FileFormat value from 'zantor.vantrel.FileFormatType'")
        self.assertEqual(listed[1], "can't build SaveOptions value from 'zantor.vantrel.FileFormatType'")

    def test_open_and_save_routing(self):
        # None reaches the stream overloads first; a file name its own.
        scene = vantrel.Scene()
        cases = [
            (lambda: scene.open(None), ss.argument_null("stream")),
            (lambda: scene.open(stream=None), ss.argument_null("stream")),
            (lambda: scene.open(file_name=None), ss.argument_null("fileName")),
            (lambda: scene.save(None, vantrel.FileFormat.FBX7400ASCII), ss.argument_null("stream")),
            (lambda: scene.save(None), ss.argument_null("fileName")),
            (lambda: scene.save(None, None), ss.argument_null("stream")),
            (lambda: scene.save(file_name=None, format=None), ss.argument_null("fileName")),
        ]
        for index, (action, text) in enumerate(cases):
            with self.subTest(case=index):
                with self.assertRaises(RuntimeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)

    def test_from_file_is_static_and_new(self):
        scene = vantrel.Scene()
        self.assertIsInstance(vantrel.Scene.__dict__["from_file"], staticmethod)
        with self.assertRaises(TypeError) as caught:
            scene.from_file(5)
        self.assertEqual(caught.exception.args, ("can't build String from 'int'",))
        with self.assertRaises(RuntimeError) as caught:
            scene.from_file("/nonexistent/scene.fbx")
        self.assertEqual(str(caught.exception), ss.proxy("System.IO.FileNotFoundException",
                                                         "Could not find file '/nonexistent/scene.fbx'."))


class TreeTest(standin.HandleCheck, unittest.TestCase):
    def test_create_child_node_overloads(self):
        root = vantrel.Scene().root_node
        entity = ss.new_entity()
        cases = [
            ((), {}, None, False),
            (("a",), {}, "a", False),
            ((entity,), {}, None, True),
            (("b", entity), {}, "b", True),
            ((), {"node_name": "c", "entity": None}, "c", False),
            ((None,), {}, None, False),
            ((), {"entity": None}, None, False),
            ((), {"node_name": None}, None, False),
        ]
        for args, kwargs, name, with_entity in cases:
            with self.subTest(args=args, kwargs=kwargs):
                child = root.create_child_node(*args, **kwargs)
                self.assertIs(type(child), vantrel.Node)
                self.assertEqual(child.name, name)
                self.assertTrue(child.parent_node == root)
                self.assertTrue(root.get_child(len(names(root)) - 1) == child)
                if with_entity:
                    self.assertTrue(child.entity == entity)
                else:
                    self.assertIsNone(child.entity)
        self.assertEqual(names(root), [None, "a", None, "b", "c", None, None, None])

    def test_create_child_node_refusals(self):
        root = vantrel.Node()
        listed = ss.failure_texts(self, lambda: root.create_child_node(5), 5)
        self.assertEqual(listed[1], "can't build String from 'int'")
        self.assertEqual(listed[2], "can't build Entity value from 'int'")
        listed = ss.failure_texts(self, lambda: root.create_child_node("a", vantrel.Node()), 5)
        self.assertEqual(listed[3], "can't build Entity value from 'zantor.vantrel.Node'")
        self.assertEqual(listed[4], "can't build Entity value from 'zantor.vantrel.Node'")
        # Overload 5 takes a Material (or None): anything else is refused.
        for material, type_name in ((5, "int"), (vantrel.Node(), "zantor.vantrel.Node")):
            with self.subTest(material=material):
                listed = ss.failure_texts(self, lambda: root.create_child_node("a", ss.new_entity(), material), 5)
                self.assertEqual(listed[4], "can't build Material value from '%s'" % type_name)
        listed = ss.failure_texts(self, lambda: root.create_child_node(node_name=5, entity=None, material=None), 5)
        self.assertEqual(listed[4], "can't build String from 'int'")
        self.assertEqual(names(root), [])

    def test_node_constructor(self):
        entity = ss.new_entity()
        cases = [
            ((), {}, None, False),
            (("a",), {}, "a", False),
            (("a", None), {}, "a", False),
            ((), {"name": "k", "entity": entity}, "k", True),
            (("e", entity), {}, "e", True),
            ((None,), {}, None, False),
        ]
        for args, kwargs, name, with_entity in cases:
            with self.subTest(args=args, kwargs=kwargs):
                node = vantrel.Node(*args, **kwargs)
                self.assertEqual(node.name, name)
                self.assertIsNone(node.parent_node)
                self.assertIs(node.visible, True)
                self.assertIs(node.excluded, False)
                self.assertIsNone(node.asset_info)
                self.assertEqual(node.entity == entity if with_entity else node.entity is None, True)
        listed = ss.failure_texts(self, lambda: vantrel.Node(1), 3)
        self.assertEqual(listed[2], "can't build String from 'int'")
        listed = ss.failure_texts(self, lambda: vantrel.Node("a", 1), 3)
        self.assertEqual(listed[1], "can't build Entity value from 'int'")

    def test_get_child(self):
        root = vantrel.Node("root")
        a = root.create_child_node("a")
        b = root.create_child_node("b")
        root.create_child_node("a")
        self.assertTrue(root.get_child(0) == a)
        self.assertTrue(root.get_child(index=1) == b)
        self.assertTrue(root.get_child("a") == a)
        self.assertTrue(root.get_child(node_name="b") == b)
        for missing in (3, -1, -4, 2 ** 31 - 1, "c", ""):
            with self.subTest(missing=missing):
                self.assertIsNone(root.get_child(missing))
        with self.assertRaises(RuntimeError) as caught:
            root.get_child(None)
        self.assertEqual(str(caught.exception), ss.argument_null("nodeName"))
        listed = ss.failure_texts(self, lambda: root.get_child(True), 2)
        self.assertEqual(listed, ["integer argument expected, got 'bool'", "can't build String from 'bool'"])
        listed = ss.failure_texts(self, lambda: root.get_child(2 ** 31), 2)
        self.assertIn("int", listed[0])
        self.assertEqual(listed[1], "can't build String from 'int'")
        listed = ss.failure_texts(self, lambda: root.get_child(1.0), 2)
        self.assertEqual(listed, ["integer argument expected, got 'float'", "can't build String from 'float'"])

    def test_moves(self):
        scene = vantrel.Scene()
        root = scene.root_node
        a = root.create_child_node("a")
        b = root.create_child_node("b")
        c = a.create_child_node("c")
        b.add_child_node(c)
        self.assertEqual((names(a), names(b)), ([], ["c"]))
        self.assertTrue(c.parent_node == b)
        c.parent_node = a
        self.assertEqual((names(a), names(b)), (["c"], []))
        a.add_child_node(b)
        self.assertEqual(names(root), ["a"])
        self.assertEqual(names(a), ["c", "b"])
        a.add_child_node(c)  # to the end of its own parent's children
        self.assertEqual(names(a), ["b", "c"])
        loose = vantrel.Node("loose")
        loose.add_child_node(a)
        self.assertIsNone(a.scene)
        self.assertEqual(names(root), [])
        root.add_child_node(loose)
        self.assertTrue(c.scene == scene)
        c.parent_node = None
        self.assertIsNone(c.parent_node)
        self.assertIsNone(c.scene)
        self.assertEqual(names(a), ["b"])

    def test_cycles_and_roots_are_refused(self):
        scene = vantrel.Scene()
        root = scene.root_node
        a = root.create_child_node("a")
        b = a.create_child_node("b")
        other = vantrel.Scene().root_node
        cycle = ss.proxy(INVALID, "A node cannot be moved under itself or one of its descendants.")
        moved_root = ss.proxy(INVALID, "The root node of a scene cannot be moved under another node.")
        merged = ss.proxy(INVALID, "A node cannot be merged into itself or one of its descendants.")
        cases = [
            (lambda: a.add_child_node(a), cycle),
            (lambda: b.add_child_node(a), cycle),
            (lambda: b.add_child_node(root), moved_root),
            (lambda: setattr(a, "parent_node", b), cycle),
            (lambda: setattr(a, "parent_node", a), cycle),
            (lambda: setattr(root, "parent_node", other), moved_root),
            (lambda: other.add_child_node(root), moved_root),
            (lambda: b.merge(a), merged),
            (lambda: a.merge(a), merged),
        ]
        for action, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)
        self.assertEqual(names(root), ["a"])
        self.assertEqual(names(a), ["b"])
        self.assertTrue(b.parent_node == a)
        self.assertEqual(names(other), [])

    def test_null_arguments_reach_net(self):
        node = vantrel.Node("n")
        cases = [
            (lambda: node.add_child_node(None), ss.argument_null("node")),
            (lambda: node.merge(None), ss.argument_null("node")),
            (lambda: node.add_entity(None), ss.argument_null("entity")),
        ]
        for action, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)
        for name in ("entity", "parent_node", "asset_info"):
            setattr(node, name, None)
            self.assertIsNone(getattr(node, name))

    def test_merge(self):
        target = vantrel.Node("target")
        target.create_child_node("t")
        source = vantrel.Node("source")
        x = source.create_child_node("x")
        source.create_child_node("y")
        entity = ss.new_entity()
        source.add_entity(entity)
        self.assertIsNone(target.merge(source))
        self.assertEqual(names(target), ["t", "x", "y"])
        self.assertEqual(names(source), [])
        self.assertTrue(x.parent_node == target)
        self.assertTrue(target.entity == entity)
        self.assertIsNone(source.entity)
        self.assertTrue(entity.parent_node == target)
        # A descendant's children may move up into an ancestor.
        x.create_child_node("deep")
        target.merge(node=x)
        self.assertEqual(names(target), ["t", "x", "y", "deep"])
        with self.assertRaises(TypeError) as caught:
            target.merge(u.Vector3())
        self.assertEqual(str(caught.exception), "can't build Node value from 'zantor.vantrel.utilities.Vector3'")

    def test_handles_keep_the_tree_alive(self):
        # As a .NET reference would, a node handed to Python keeps its scene.
        child = vantrel.Scene().root_node.create_child_node("kept")
        gc.collect()
        self.assertIsNotNone(child.scene)
        self.assertIsNotNone(child.parent_node)
        self.assertTrue(child.parent_node == child.scene.root_node)
        transform = vantrel.Node("top").create_child_node("below").transform
        gc.collect()
        transform.set_translation(1.0, 0.0, 0.0)
        self.assertEqual(transform.translation, u.Vector3(1.0, 0.0, 0.0))
        # A transform keeps its node, also once the node has left its tree.
        scene = vantrel.Scene()
        moved = scene.root_node.create_child_node("moved")
        moved.transform.set_translation(0.0, 2.0, 0.0)
        global_transform = moved.global_transform
        moved.parent_node = None
        del moved, scene
        gc.collect()
        self.assertEqual(global_transform.translation, u.Vector3(0.0, 2.0, 0.0))
        prop_holder = vantrel.Node("holder")
        prop_holder.set_property("p", 1)
        prop = prop_holder.find_property("p")
        del prop_holder
        gc.collect()
        self.assertEqual(prop.owner.name, "holder")


class NodePropertiesTest(standin.HandleCheck, unittest.TestCase):
    def test_flags(self):
        node = vantrel.Node()
        for name in ("visible", "excluded"):
            with self.subTest(flag=name):
                for value in (True, False, True):
                    setattr(node, name, value)
                    self.assertIs(getattr(node, name), value)
                for wrong, type_name in ((1, "int"), (None, "NoneType"), ("yes", "str")):
                    with self.assertRaises(TypeError) as caught:
                        setattr(node, name, wrong)
                    self.assertEqual(str(caught.exception), "can't build bool from '%s'" % type_name)

    def test_deletions_and_read_only(self):
        node = vantrel.Node()
        for name in ("asset_info", "visible", "entity", "excluded", "parent_node"):
            with self.subTest(property=name):
                with self.assertRaises(AttributeError) as caught:
                    delattr(node, name)
                self.assertEqual(str(caught.exception),
                                 "'zantor.vantrel.Node' object does not support deletion of '%s' property" % name)
        for name in ("transform", "global_transform"):
            with self.subTest(property=name):
                with self.assertRaises(AttributeError):
                    setattr(node, name, None)
        self.assertIs(type(node.select_objects("a")), vantrel._wrpgen._generic._ListWrapper_AB001DF4)

    def test_object_properties_refuse_wrong_values(self):
        node = vantrel.Node()
        cases = [("entity", vantrel.Node(), "can't build Entity value from 'zantor.vantrel.Node'"),
                 ("parent_node", u.Vector3(), "can't build Node value from 'zantor.vantrel.utilities.Vector3'"),
                 ("parent_node", 5, "can't build Node value from 'int'"),
                 ("asset_info", vantrel.Q3DObject(), "can't build AssetInfo value from 'zantor.vantrel.Q3DObject'")]
        for name, value, text in cases:
            with self.subTest(property=name):
                with self.assertRaises(TypeError) as caught:
                    setattr(node, name, value)
                self.assertEqual(str(caught.exception), text)

    def test_entities(self):
        node = vantrel.Node()
        first, second = ss.new_entity(), ss.new_entity()
        node.add_entity(first)
        node.add_entity(second)
        self.assertTrue(node.entity == first)
        node.entity = second
        self.assertTrue(node.entity == second)
        self.assertIsNone(first.parent_node)
        node.entity = None
        self.assertIsNone(node.entity)
        self.assertIsNone(second.parent_node)

    def test_asset_info(self):
        node = vantrel.Node()
        info = vantrel.AssetInfo("i")
        node.asset_info = info
        self.assertTrue(node.asset_info == info)
        self.assertIsNot(node.asset_info, info)

    def test_methods_without_arguments_and_with_wrong_ones(self):
        node = vantrel.Node()
        box = node.get_bounding_box()
        self.assertIs(type(box), u.BoundingBox)
        with self.assertRaises(TypeError):
            node.get_bounding_box(1)
        self.assertIs(type(node.evaluate_global_transform(True)), u.Matrix4)
        self.assertIs(type(node.evaluate_global_transform(with_geometric_transform=False)), u.Matrix4)
        with self.assertRaises(TypeError) as caught:
            node.evaluate_global_transform()
        self.assertIsInstance(caught.exception.args[0], str)
        with self.assertRaises(TypeError) as caught:
            node.evaluate_global_transform(1)
        self.assertEqual(caught.exception.args, ("can't build bool from 'int'",))
        with self.assertRaises(TypeError) as caught:
            node.add_child_node(5)
        self.assertEqual(caught.exception.args, ("can't build Node value from 'int'",))
        with self.assertRaises(TypeError) as caught:
            node.select_single_object(5)
        self.assertEqual(caught.exception.args, ("can't build String from 'int'",))


class EntityTest(standin.HandleCheck, unittest.TestCase):
    def test_no_constructor(self):
        for args in ((), (1,)):
            with self.assertRaises(TypeError) as caught:
                vantrel.Entity(*args)
            self.assertEqual(str(caught.exception), ss.NO_CTOR)

    def test_excluded(self):
        entity = ss.new_entity()
        self.assertIs(entity.excluded, False)
        entity.excluded = True
        self.assertIs(entity.excluded, True)
        entity.excluded = False
        self.assertIs(entity.excluded, False)
        with self.assertRaises(TypeError) as caught:
            entity.excluded = 0
        self.assertEqual(str(caught.exception), "can't build bool from 'int'")
        for name in ("excluded", "parent_node"):
            with self.assertRaises(AttributeError) as caught:
                delattr(entity, name)
            self.assertEqual(str(caught.exception),
                             "'zantor.vantrel.Entity' object does not support deletion of '%s' property" % name)

    def test_parent_node_and_scene(self):
        scene = vantrel.Scene()
        a = scene.root_node.create_child_node("a")
        b = scene.root_node.create_child_node("b")
        entity = ss.new_entity()
        self.assertIsNone(entity.parent_node)
        self.assertIsNone(entity.scene)
        entity.parent_node = a
        self.assertTrue(entity.parent_node == a)
        self.assertTrue(a.entity == entity)
        self.assertTrue(entity.scene == scene)
        entity.parent_node = b
        self.assertIsNone(a.entity)
        self.assertTrue(b.entity == entity)
        entity.parent_node = None
        self.assertIsNone(b.entity)
        self.assertIsNone(entity.parent_node)
        with self.assertRaises(TypeError) as caught:
            entity.parent_node = u.Vector3()
        self.assertEqual(str(caught.exception), "can't build Node value from 'zantor.vantrel.utilities.Vector3'")
        self.assertIs(type(entity.parent_nodes), vantrel._wrpgen._generic._ListWrapper_BA8236A1)
        self.assertIs(type(entity.get_bounding_box()), u.BoundingBox)

    def test_converter(self):
        node = vantrel.Node()
        with self.assertRaises(TypeError) as caught:
            node.add_entity(vantrel.Node())
        self.assertEqual(str(caught.exception), "can't build Entity value from 'zantor.vantrel.Node'")
        # A foreign object .NET accepts as an entity.
        node.add_entity(si.Carrier(ss.new_handle("Zantor.Vantrel.Entity")))
        self.assertIs(type(node.entity), vantrel.Entity)


def corners(box):
    """A bounding box as its two corners, each an (x, y, z) tuple."""
    return (tuple(round(v, 9) for v in (box.minimum.x, box.minimum.y, box.minimum.z)),
            tuple(round(v, 9) for v in (box.maximum.x, box.maximum.y, box.maximum.z)))


def plain_box(points):
    """The corners of the box of (x, y, z) points, as corners() gives them."""
    return (tuple(round(min(p[k] for p in points), 9) for k in range(3)),
            tuple(round(max(p[k] for p in points), 9) for k in range(3)))


class ReleasedContentTest(standin.HandleCheck, unittest.TestCase):
    """What a scene, an entity's list or the lists kept beside an object give
    up is let go of only once they are whole again: letting go of a node, an
    entity or a sub-scene may run Python code (the __del__ of an element of a
    list one of its properties holds), which may read or change them."""

    def test_clear_with_a_sub_scene_whose_release_adds_one(self):
        scene = vantrel.Scene()
        errors = []
        old = vantrel.Scene(scene, "old")
        ss.releasing(lambda: vantrel.Scene(scene, "added"), errors, old.root_node)
        old.root_node.create_child_node("child")
        del old
        gc.collect()
        self.assertIsNone(scene.clear())
        gc.collect()
        self.assertEqual(errors, [])
        # The sub-scene added by the release came after the clear.
        self.assertEqual([sub.name for sub in scene.sub_scenes], ["added"])

    def test_clear_with_an_entity_whose_release_looks_at_the_scene(self):
        scene = vantrel.Scene()
        vantrel.Scene(scene, "sub")
        root = scene.root_node
        root.create_child_node("child")
        seen, errors = [], []
        root.add_entity(ss.releasing(lambda: seen.append((len(scene.sub_scenes), len(root.child_nodes))), errors,
                                     ss.new_entity()))
        gc.collect()
        scene.clear()
        gc.collect()
        self.assertEqual(errors, [])
        self.assertEqual(seen, [(0, 0)])

    def test_parent_nodes_read_again_by_a_release(self):
        entity = ss.new_entity()
        seen, errors = [], []
        gone = vantrel.Node("gone")
        ss.releasing(lambda: seen.append([n.name for n in entity.parent_nodes]), errors, gone)
        gone.add_entity(entity)
        others = [vantrel.Node("p%d" % index) for index in range(10)]
        for node in others:
            node.add_entity(entity)
        expected = ["p%d" % index for index in range(10)]
        self.assertEqual([n.name for n in entity.parent_nodes], ["gone"] + expected)
        gone.entities.remove(entity)
        del gone
        gc.collect()
        # The list still holds the node gone: refilling it lets that go.
        self.assertEqual([n.name for n in entity.parent_nodes], expected)
        gc.collect()
        self.assertEqual(errors, [])
        self.assertEqual(seen, [expected])
        self.assertEqual([node.name for node in others], expected)
        self.assertEqual([n.name for n in entity.parent_nodes], expected)


    def test_a_list_of_an_object_gone_released_by_the_next_reader(self):
        # Scene.poses is kept beside the scene; once the scene is gone, the
        # next reader of such a list lets it go, which runs Python code that
        # reads such a list again. (In a subprocess, which ends itself if the
        # second reading waits for the first.)
        code, out, err = run_snippet("""
            import faulthandler, gc
            import zantor.vantrel as v
            import scene_standin as ss
            faulthandler.dump_traceback_later(60, exit=True)
            errors, seen = [], []
            first = v.Scene()
            first.poses.append(ss.releasing(lambda: seen.append(len(v.Scene().poses)), errors, v.Pose("p")))
            del first
            gc.collect()
            poses = v.Scene().poses
            gc.collect()
            print(seen, errors, len(poses))
        """)
        self.assertEqual((code, out), (0, "[0] [] 0\n"), err)


class BoundingBoxTest(standin.HandleCheck, unittest.TestCase):
    """A node's box covers the geometry of its subtree in its own space, an
    entity's the geometry of the entity itself."""

    def test_a_box_on_a_node(self):
        box = e.Box(1.0, 2.0, 3.0)  # length along X, height along Y, width along Z
        node = vantrel.Node("n", box)
        expected = ((-0.5, -1.5, -1.0), (0.5, 1.5, 1.0))
        self.assertEqual(node.get_bounding_box().extent, u.BoundingBoxExtent.FINITE)
        self.assertEqual(corners(node.get_bounding_box()), expected)
        self.assertEqual(corners(box.get_bounding_box()), expected)
        self.assertEqual(corners(u.BoundingBox.from_geometry(box.to_mesh())), expected)

    def test_transforms_of_the_subtree(self):
        top = vantrel.Node("top")
        top.transform.set_translation(100.0, 0.0, 0.0)  # the node's own transform is left out
        child = top.create_child_node("child", e.Box(2.0, 2.0, 2.0))
        child.transform.set_translation(5.0, 0.0, 0.0)
        grandchild = child.create_child_node("grandchild", e.Box(2.0, 2.0, 2.0))
        grandchild.transform.set_scale(1.0, 3.0, 1.0)
        cases = [
            (top, ((4.0, -3.0, -1.0), (6.0, 3.0, 1.0))),
            (child, ((-1.0, -3.0, -1.0), (1.0, 3.0, 1.0))),
            (grandchild, ((-1.0, -1.0, -1.0), (1.0, 1.0, 1.0))),
        ]
        for node, expected in cases:
            with self.subTest(node=node.name):
                self.assertEqual(corners(node.get_bounding_box()), expected)
        # The geometric transform moves the node's own entities only.
        child.transform.set_geometric_translation(0.0, 0.0, 10.0)
        self.assertEqual(corners(child.get_bounding_box()), ((-1.0, -3.0, -1.0), (1.0, 3.0, 11.0)))
        self.assertEqual(corners(grandchild.get_bounding_box()), ((-1.0, -1.0, -1.0), (1.0, 1.0, 1.0)))
        # An entity's box ignores the node it is on.
        self.assertEqual(corners(child.entity.get_bounding_box()), ((-1.0, -1.0, -1.0), (1.0, 1.0, 1.0)))

    def test_meshes_and_nothing(self):
        mesh = e.Mesh()
        for x, y, z in ((1.0, 2.0, 3.0), (-4.0, 0.5, 9.0), (0.0, -7.0, 1.0)):
            mesh.control_points.append(u.Vector4(x, y, z, 1.0))
        mesh.create_polygon(0, 1, 2)
        node = vantrel.Node("m", mesh)
        self.assertEqual(corners(node.get_bounding_box()), ((-4.0, -7.0, 1.0), (1.0, 2.0, 9.0)))
        self.assertEqual(corners(mesh.get_bounding_box()), ((-4.0, -7.0, 1.0), (1.0, 2.0, 9.0)))
        # Without geometry (no entity, or only a camera) the box is the null one.
        for holder in (vantrel.Node("empty"), vantrel.Node("camera", e.Camera())):
            with self.subTest(node=holder.name):
                self.assertEqual(holder.get_bounding_box().extent, u.BoundingBoxExtent.NULL)
        self.assertEqual(e.Camera().get_bounding_box().extent, u.BoundingBoxExtent.NULL)

    def test_tri_meshes(self):
        # A tri mesh counts by the positions of its vertices: the box of the
        # control points of the mesh it was made from.
        mesh = e.Box(2.0, 4.0, 6.0).to_mesh()
        points = [(p.x, p.y, p.z) for p in mesh.control_points]
        expected = plain_box(points)
        positions = u.VertexDeclaration()
        positions.add_field(u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.POSITION, 0, None)
        tris = [("doubles", e.TriMesh.from_mesh(mesh, False)), ("floats", e.TriMesh.from_mesh(mesh, True)),
                ("declared", e.TriMesh.from_mesh(positions, mesh))]
        for label, tri in tris:
            with self.subTest(tri=label):
                self.assertEqual(corners(tri.get_bounding_box()), expected)
                self.assertEqual(corners(vantrel.Node("t", tri).get_bounding_box()), expected)
        # Placed by a child's transform, as a mesh is.
        top = vantrel.Node("top")
        top.create_child_node("child", e.TriMesh.from_mesh(mesh, False)).transform.set_translation(10.0, 0.0, -1.0)
        self.assertEqual(corners(top.get_bounding_box()), plain_box([(x + 10, y, z - 1) for x, y, z in points]))
        # Without a position field it has vertices but no points.
        normals = u.VertexDeclaration()
        normals.add_field(u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.NORMAL, 0, None)
        unplaced = e.TriMesh.from_mesh(normals, mesh)
        self.assertGreater(unplaced.vertices_count, 0)
        self.assertEqual(unplaced.get_bounding_box().extent, u.BoundingBoxExtent.NULL)

    def test_half_spaces_have_no_end(self):
        half = e.HalfSpace()
        top = vantrel.Node("top", e.Box(1.0, 1.0, 1.0))
        top.create_child_node("half", half).transform.set_translation(1.0, 0.0, 0.0)
        for holder in (half, top.get_child("half"), top):
            with self.subTest(holder=type(holder).__name__):
                self.assertEqual(holder.get_bounding_box().extent, u.BoundingBoxExtent.INFINITE)

    def test_infinite_coordinates(self):
        inf = float("inf")
        cases = [
            [(1.0, 1.0, 1.0), (inf, 0.0, 0.0)],
            [(-inf, 2.0, 3.0), (0.0, -1.0, 0.0)],
            [(1.0, inf, -inf), (2.0, 0.0, 5.0)],
        ]
        for points in cases:
            with self.subTest(points=points):
                mesh = e.Mesh()
                for point in points:
                    mesh.control_points.append(u.Vector4(*(point + (1.0,))))
                expected = plain_box(points)
                scene = vantrel.Scene()
                scene.root_node.create_child_node("plain", mesh)
                moved = scene.root_node.create_child_node("moved").create_child_node("child", mesh)
                moved.transform.set_translation(1.0, 2.0, 3.0)
                self.assertEqual(corners(u.BoundingBox.from_geometry(mesh)), expected)
                self.assertEqual(corners(mesh.get_bounding_box()), expected)
                self.assertEqual(corners(scene.root_node.get_child("plain").get_bounding_box()), expected)
                # A translation moves the finite coordinates and keeps the
                # infinite ones; the root's box covers both nodes.
                shifted = plain_box([(x + 1, y + 2, z + 3) for x, y, z in points])
                self.assertEqual(corners(moved.parent_node.get_bounding_box()), shifted)
                self.assertEqual(corners(scene.root_node.get_bounding_box()), plain_box(points + [
                    (x + 1, y + 2, z + 3) for x, y, z in points]))


class SelectionTest(standin.HandleCheck, unittest.TestCase):
    """select_objects and select_single_object walk paths of names below the
    node; query forms the stand-in does not model are refused."""

    def tree(self):
        scene = vantrel.Scene()
        root = scene.root_node
        a = root.create_child_node("a")
        b = a.create_child_node("b", e.Box())
        b.entity.name = "box"
        a.create_child_node("c").create_child_node("b")
        root.create_child_node("d").create_child_node("b")
        return scene, root

    def test_paths(self):
        scene, root = self.tree()
        cases = [
            ("a", ["a"]),
            ("/a", ["a"]),
            ("a/b", ["a/b"]),
            ("a/*", ["a/b", "a/c"]),
            ("*/*", ["a/b", "a/c", "d/b"]),
            ("//b", ["a/b", "a/c/b", "d/b"]),
            ("a//b", ["a/b", "a/c/b"]),
            ("a/b/box", ["a/b/box"]),
            ("//box", ["a/b/box"]),
            ("x", []),
            ("a/x/b", []),
        ]

        def path_of(found):
            # .NET hands the objects out as plain objects: nodes and entities.
            self.assertIs(type(found), pymirth.Object)
            try:
                found = vantrel.Node._reinterpret_obj(found)
            except RuntimeError:
                found = vantrel.Entity._reinterpret_obj(found)
            parts = [found.name]
            node = found.parent_node
            while node is not None and not node == root:
                parts.insert(0, node.name)
                node = node.parent_node
            return "/".join(parts)

        for query, expected in cases:
            with self.subTest(query=query):
                found = root.select_objects(query)
                self.assertEqual([path_of(item) for item in found], expected)
                single = root.select_single_object(query)
                if expected:
                    self.assertEqual(path_of(single), expected[0])
                else:
                    self.assertIsNone(single)
        box = root.select_single_object("a/b/box")
        self.assertIs(type(box), pymirth.Object)
        self.assertTrue(vantrel.entities.Box._reinterpret_obj(box) == root.get_child("a").get_child("b").entity)
        # The query starts at the node it is asked of.
        self.assertEqual([path_of(item) for item in root.get_child("a").select_objects("//b")], ["a/b", "a/c/b"])

    def test_refused_forms(self):
        scene, root = self.tree()
        unsupported = "The query '%s' %s: this build selects by names, '*', '/' and '//' only."
        cases = [
            ("a[1]", "uses predicates, attributes or patterns"),
            ("//*[@Type='Mesh']", "uses predicates, attributes or patterns"),
            ("b*", "uses predicates, attributes or patterns"),
            ("a/..", "steps to the current or the parent object"),
            ("./a", "steps to the current or the parent object"),
            ("a/", "ends without a name or has an empty step"),
            ("a///b", "ends without a name or has an empty step"),
        ]
        for query, why in cases:
            for select in (root.select_objects, root.select_single_object):
                with self.subTest(query=query, method=select.__name__):
                    with self.assertRaises(RuntimeError) as caught:
                        select(query)
                    self.assertEqual(str(caught.exception),
                                     ss.proxy("System.NotSupportedException", unsupported % (query, why)))
        with self.assertRaises(RuntimeError) as caught:
            root.select_objects("")
        self.assertEqual(str(caught.exception),
                         ss.proxy("System.ArgumentException", "The query is empty. (Parameter 'path')"))
        with self.assertRaises(RuntimeError) as caught:
            root.select_single_object(None)
        self.assertEqual(str(caught.exception), ss.argument_null("path"))


class LeakTest(standin.HandleCheck, unittest.TestCase):
    def test_no_leaks_in_a_loop(self):
        gc.collect()
        before = standin.live_handles()
        for _ in range(100):
            scene = vantrel.Scene()
            child = scene.root_node.create_child_node("a", ss.new_entity())
            child.create_child_node().parent_node = scene.root_node
            scene.root_node.get_child("a").merge(vantrel.Node("m"))
            try:
                child.add_child_node(scene.root_node)
            except RuntimeError:
                pass
            scene.clear()
        del scene, child
        gc.collect()
        self.assertEqual(standin.live_handles(), before)


if __name__ == "__main__":
    unittest.main()
