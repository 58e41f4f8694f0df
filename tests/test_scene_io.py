"""Saving, opening and detecting scenes: the main road end to end, the exact
round trip of the stand-in's scene form (tree, names, transforms, flags,
dynamic properties, asset information), what open leaves alone when the
content does not read, the formats save chooses and refuses, the .NET
exceptions of files, and what the form cannot write. Python streams reach
.NET as the objects themselves, read and written through the stream
callbacks."""
import datetime
import decimal
import gc
import io
import math
import os
import tempfile
import threading
import time
import unittest
import uuid

import zantor.vantrel as vantrel
from zantor import pymirth
from zantor.vantrel import entities as e
from zantor.vantrel import formats as fm
from zantor.vantrel import profiles as p
from zantor.vantrel import utilities as u

import interop_standin as si
import scene_standin as ss
import standin

F = vantrel.FileFormat
IMPORT = "Zantor.Vantrel.ImportException"
EXPORT = "Zantor.Vantrel.ExportException"
TRANSFORM_PARTS = ["translation", "scaling", "scaling_offset", "scaling_pivot", "rotation_offset", "rotation_pivot",
                   "pre_rotation", "post_rotation", "geometric_translation", "geometric_scaling", "geometric_rotation"]
TEXTS = ["url", "application_vendor", "copyright", "application_name", "application_version", "title", "subject",
         "author", "keywords", "revision", "comment", "unit_name"]
AWKWARD = "tab\there, line\nbreak\r (comma) \\ back ~tilde =equal \u00e9 \U0001f600"


# --- describing what a scene holds -------------------------------------------------

def value_form(value):
    if isinstance(value, pymirth.Object):
        return ("object", si.mirth_text(value))
    if isinstance(value, (list, tuple)):
        return (type(value).__name__, [value_form(item) for item in value])
    if isinstance(value, float) and math.isnan(value):
        return ("nan",)
    return (type(value).__name__, value)


def properties_form(obj):
    collection = obj.properties
    out = []
    for index in range(collection.count):
        prop = collection[index]
        value_type = prop.value_type
        out.append((prop.name, value_form(prop.value), si.mirth_text(value_type) if value_type else None))
    return out


def asset_form(info):
    if info is None:
        return None
    ambient = info.ambient
    axes = info.axis_system
    return (info.name, [getattr(info, name) for name in TEXTS], info.unit_scale_factor,
            None if ambient is None else (ambient.x, ambient.y, ambient.z, ambient.w),
            None if axes is None else (axes.coordinate_system, axes.up, axes.front), properties_form(info))


def vector(v):
    return (v.x, v.y, v.z)


def node_form(node):
    transform = node.transform
    rotation = transform.rotation
    children = []
    index = 0
    while node.get_child(index) is not None:
        children.append(node_form(node.get_child(index)))
        index += 1
    return (node.name, node.visible, node.excluded, [vector(getattr(transform, part)) for part in TRANSFORM_PARTS],
            (rotation.w, rotation.x, rotation.y, rotation.z), properties_form(node), asset_form(node.asset_info),
            children)


def scene_form(scene):
    return (scene.name, properties_form(scene), asset_form(scene.asset_info), node_form(scene.root_node))


def rich_scene():
    """A scene with a bit of everything the form keeps."""
    scene = vantrel.Scene()
    scene.name = "rich " + AWKWARD
    scene.set_property("count", 3)
    info = scene.asset_info
    info.name = "info"
    info.title = "Title " + AWKWARD
    info.author = ""
    info.unit_scale_factor = 0.1
    info.ambient = u.Vector4(0.1, 0.2, 0.3, 1.0)
    info.axis_system = vantrel.AxisSystem(vantrel.CoordinateSystem.LEFT_HANDED, vantrel.Axis.Z_AXIS,
                                          vantrel.Axis.NEGATIVE_Y_AXIS)
    info.set_property("tag", "t")
    root = scene.root_node
    root.set_property("root only", True)
    root.transform.set_scale(2.0, 2.0, 2.0)
    a = root.create_child_node("a")
    a.transform.set_translation(0.1, -0.0, 1e-300).set_euler_angles(10.0, 20.0, 30.0)
    a.transform.scaling_pivot = u.Vector3(1.0 / 3.0, 2.0, 3.0)
    a.transform.set_pre_rotation(1.0, 2.0, 3.0).set_post_rotation(4.0, 5.0, 6.0)
    a.transform.set_geometric_translation(7.0, 8.0, 9.0).set_geometric_rotation(0.0, 45.0, 0.0)
    a.visible = False
    values = [None, True, 7, -2 ** 40, 2 ** 63 + 1, 0.1, float("inf"), float("-inf"), float("nan"), AWKWARD, "",
              b"\x00\x01\xff", decimal.Decimal("-1.005"), datetime.datetime(2001, 2, 3, 4, 5, 6, 789),
              datetime.datetime(2001, 2, 3, 4, 5, tzinfo=datetime.timezone(datetime.timedelta(hours=-5))),
              datetime.timedelta(days=3, microseconds=1), uuid.UUID(int=2 ** 127 + 5), [1, [2, (3, "x,y)")], []],
              (), u.Vector3(1.0, 2.0, 3.0), u.Vector2(0.5, 0.25), u.Vector4(1.0, 2.0, 3.0, 4.0),
              u.Quaternion(0.0, 1.0, 0.0, 0.0), u.Matrix4.translate(1.0, 2.0, 3.0)]
    for index, value in enumerate(values):
        a.set_property("p%d %s" % (index, AWKWARD if index == 3 else ""), value)
    a.find_property("p1 ").set_extra("unit", "mm")
    a.find_property("p1 ").set_extra(AWKWARD, [None])
    b = a.create_child_node(None)
    b.excluded = True
    b.asset_info = vantrel.AssetInfo()
    b.asset_info.comment = "node info"
    root.create_child_node("c").create_child_node("d").create_child_node("e")
    return scene


class RoundTripCase(standin.TempDirectory, standin.HandleCheck, unittest.TestCase):
    """Each test saves and opens its files in a directory of its own."""


class MainRoadTest(RoundTripCase):
    def test_main_road(self):
        scene = vantrel.Scene()
        a = scene.root_node.create_child_node("a")
        a.transform.set_translation(1.0, 2.0, 3.0)
        b = a.create_child_node("b")
        b.transform.set_translation(0.0, 1.0, 0.0).set_geometric_translation(0.0, 0.0, 5.0)
        self.assertEqual(vector(b.global_transform.translation), (1.0, 3.0, 3.0))
        with_geometry = b.evaluate_global_transform(True)
        self.assertEqual((with_geometry.m03, with_geometry.m13, with_geometry.m23), (1.0, 3.0, 8.0))
        a.set_property("weight", 2.5)
        self.assertEqual(a.get_property("weight"), 2.5)
        scene.asset_info.title = "Main road"
        self.assertEqual(scene.asset_info.title, "Main road")
        path = self.path("road.fbx")
        scene.save(path, F.FBX7400ASCII)
        self.assertTrue(F.detect(path) == F.FBX7400ASCII)
        for opened in (vantrel.Scene.from_file(path), self.opened(path)):
            with self.subTest(how="from_file" if opened is not None else "open"):
                read_a = opened.root_node.get_child("a")
                self.assertEqual(read_a.get_property("weight"), 2.5)
                self.assertEqual(vector(read_a.get_child(0).global_transform.translation), (1.0, 3.0, 3.0))
                self.assertEqual(opened.asset_info.title, "Main road")
                self.assertEqual(scene_form(opened), scene_form(scene))

    def opened(self, path):
        scene = vantrel.Scene()
        self.assertIsNone(scene.open(path))
        return scene

    def test_main_road_through_a_stream(self):
        scene = rich_scene()
        stream = io.BytesIO()
        self.assertIsNone(scene.save(stream, F.GLTF2))
        stream.seek(0)
        self.assertTrue(F.detect(stream, None) == F.GLTF2)
        opened = vantrel.Scene()
        opened.open(stream)
        self.assertEqual(scene_form(opened), scene_form(scene))
        with self.assertRaises(RuntimeError) as caught:
            scene.save(io.BytesIO(), None)
        self.assertEqual(str(caught.exception), ss.proxy(EXPORT, "No format is given to save the scene as."))
        with self.assertRaises(RuntimeError) as caught:
            opened.open(None)
        self.assertEqual(str(caught.exception), ss.argument_null("stream"))


class RoundTripTest(RoundTripCase):
    def test_everything_comes_back_exactly(self):
        scene = rich_scene()
        expected = scene_form(scene)
        path = self.path("rich.usda")
        scene.save(path)
        self.assertTrue(F.detect(path) == F.USDA)
        self.assertEqual(scene_form(vantrel.Scene.from_file(path)), expected)
        # Saving what was read gives the same content.
        again = self.path("again.usda")
        vantrel.Scene.from_file(path).save(again)
        with open(path, "rb") as first, open(again, "rb") as second:
            self.assertEqual(first.read(), second.read())

    def test_value_kinds_and_identity(self):
        scene = rich_scene()
        path = self.path("values.fbx")
        scene.save(path)
        read = vantrel.Scene.from_file(path).root_node.get_child("a")
        self.assertIs(type(read.get_property("p17 ")), list)
        self.assertIs(type(read.get_property("p17 ")[1][1]), tuple)
        self.assertIs(type(read.get_property("p11 ")), bytearray)
        self.assertEqual(read.find_property("p1 ").get_extra("unit"), "mm")
        self.assertEqual(read.find_property("p1 ").get_extra(AWKWARD), [None])
        first, second = read.get_property("p17 "), read.get_property("p17 ")
        self.assertIs(first, second)

    def test_no_asset_info_and_empty_scene(self):
        scene = vantrel.Scene()
        scene.asset_info = None
        path = self.path("bare.dae")
        scene.save(path)
        opened = vantrel.Scene.from_file(path)
        self.assertIsNone(opened.asset_info)
        self.assertEqual(scene_form(opened), scene_form(scene))

    def test_open_keeps_the_root_and_replaces_the_content(self):
        source = rich_scene()
        path = self.path("source.stl")
        source.save(path)
        target = vantrel.Scene()
        root = target.root_node
        old = root.create_child_node("old")
        target.set_property("old", 1)
        old_info = target.asset_info
        target.open(path)
        self.assertTrue(target.root_node == root)
        self.assertIsNone(old.parent_node)
        self.assertIsNone(old.scene)
        self.assertIsNone(target.get_property("old"))
        self.assertFalse(target.asset_info == old_info)
        self.assertEqual(scene_form(target), scene_form(source))
        self.assertTrue(root.get_child("a").scene == target)


class OptionalAssetFieldsTest(RoundTripCase):
    """The optional asset fields (times and axes) are kept by the form too,
    absent ones included."""

    def test_round_trip(self):
        scene = vantrel.Scene()
        info = scene.asset_info
        info.creation_time = datetime.datetime(2000, 1, 1)
        info.up_vector = vantrel.Axis.Z_AXIS
        node_info = vantrel.AssetInfo("node")
        node_info.modification_time = datetime.datetime(2024, 2, 29, 23, 59, 59, 999999)
        node_info.coordinate_system = vantrel.CoordinateSystem.LEFT_HANDED
        scene.root_node.create_child_node("n").asset_info = node_info
        path = self.path("times.fbx")
        scene.save(path)
        opened = vantrel.Scene.from_file(path)
        read = opened.asset_info
        self.assertEqual((read.creation_time, read.modification_time), (datetime.datetime(2000, 1, 1), None))
        self.assertEqual((read.coordinate_system, read.up_vector, read.front_vector), (None, vantrel.Axis.Z_AXIS, None))
        read = opened.root_node.get_child("n").asset_info
        self.assertEqual((read.creation_time, read.modification_time),
                         (None, datetime.datetime(2024, 2, 29, 23, 59, 59, 999999)))
        self.assertEqual((read.coordinate_system, read.up_vector, read.front_vector),
                         (vantrel.CoordinateSystem.LEFT_HANDED, None, None))


class OpenFailuresTest(RoundTripCase):
    def saved(self, name, fmt=None):
        path = self.path(name)
        rich_scene().save(path, fmt)
        return path

    def rewritten(self, name, change):
        """A saved scene whose lines (without the final newline) went through
        `change`; the file's path and the lines written."""
        path = self.saved(name)
        with open(path) as handle:
            lines = change(handle.read().split("\n")[:-1])
        with open(path, "w") as handle:
            handle.write("\n".join(lines) + "\n")
        return path, lines

    def test_the_scene_is_left_alone(self):
        missing = self.path("missing.fbx")
        truncated, _ = self.rewritten("truncated.fbx", lambda lines: lines[:-1])
        garbage, _ = self.rewritten("garbage.fbx", lambda lines: ["garbage"] + lines[1:])
        bad_number, _ = self.rewritten("bad_number.fbx", lambda lines: lines[:5] + ["node\tx\t0\t=z"] + lines[5:])
        unknown, _ = self.rewritten("unknown.fbx", lambda lines: lines[:3] + ["wobble"] + lines[3:])
        cycle, lines = self.rewritten("cycle.fbx", lambda lines: [line.replace("node\t2\t1\t", "node\t2\t2\t")
                                                                  for line in lines])
        cycle_line = [index for index, line in enumerate(lines) if line.startswith("node\t2\t2\t")][0] + 1
        late, lines = self.rewritten("late.fbx", lambda lines: lines + ["node\t9\t0\t~"])
        line_text = "Line %d of the scene content: %s."
        cases = [
            (truncated, ss.proxy(IMPORT, "The scene content breaks off before its end.")),
            (garbage, ss.proxy(IMPORT, "The content is not a scene the stand-in can read.")),
            (bad_number, ss.proxy(IMPORT, line_text % (6, "a bad number 'x'"))),
            (unknown, ss.proxy(IMPORT, line_text % (4, "an unknown record 'wobble'"))),
            (cycle, ss.proxy(IMPORT, line_text % (cycle_line, "node 2 under node 2"))),
            (late, ss.proxy(IMPORT, line_text % (len(lines), "a line after the end"))),
            (self.saved("export_only.html", F.HTML5), ss.proxy(IMPORT, "HTML5 files cannot be imported.")),
            (missing, ss.proxy("System.IO.FileNotFoundException", "Could not find file '%s'." % missing)),
            (self.directory, ss.proxy("System.UnauthorizedAccessException",
                                      "Access to the path '%s' is denied." % self.directory)),
            (None, ss.argument_null("fileName")),
        ]
        scene = vantrel.Scene()
        child = scene.root_node.create_child_node("kept")
        child.set_property("p", [1])
        scene.asset_info.title = "kept"
        before = scene_form(scene)
        for path, text in cases:
            with self.subTest(path=os.path.basename(path or "None")):
                with self.assertRaises(RuntimeError) as caught:
                    # None alone reaches the stream overload: by keyword, the file name's.
                    scene.open(path) if path is not None else scene.open(file_name=None)
                self.assertEqual(str(caught.exception), text)
                self.assertEqual(scene_form(scene), before)
                self.assertTrue(child.parent_node == scene.root_node)
                with self.assertRaises(RuntimeError) as caught:
                    vantrel.Scene.from_file(path)
                self.assertEqual(str(caught.exception), text)


class SaveTest(RoundTripCase):
    def test_format_from_the_name_or_given(self):
        scene = rich_scene()
        cases = [("a.obj", None, "WAVEFRONT_OBJ"), ("b.OBJ", "skip", "WAVEFRONT_OBJ"), ("c.glb", None, "GLTF_BINARY"),
                 ("d.txt", F.PCD_BINARY, "PCD_BINARY"), ("e.fbx", F.FBX7700_BINARY, "FBX7700_BINARY")]
        for name, fmt, expected in cases:
            with self.subTest(name=name):
                path = self.path(name)
                if fmt == "skip":
                    scene.save(path)
                else:
                    scene.save(path, fmt)
                    scene.save(file_name=path, format=fmt)
                self.assertTrue(F.detect(path) == getattr(F, expected))

    def test_refusals(self):
        scene = rich_scene()
        no_extension = self.path("no_extension")
        cases = [
            (lambda: scene.save(no_extension), ss.proxy(EXPORT, "The format of '%s' cannot be told from its name."
                                                        % no_extension)),
            (lambda: scene.save(self.path("x.unknown"), None),
             ss.proxy(EXPORT, "The format of '%s' cannot be told from its name." % self.path("x.unknown"))),
            (lambda: scene.save(self.path("x.blend")), ss.proxy(EXPORT, "Blender files cannot be exported.")),
            (lambda: scene.save(self.path("x.fbx"), F.SIEMENS_JT9), ss.proxy(EXPORT, "SiemensJT9 files cannot be "
                                                                              "exported.")),
            (lambda: scene.save(self.path("missing/x.fbx")),
             ss.proxy("System.IO.DirectoryNotFoundException",
                      "Could not find a part of the path '%s'." % self.path("missing/x.fbx"))),
            (lambda: scene.save(None), ss.argument_null("fileName")),
        ]
        for action, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)
        self.assertEqual(os.listdir(self.directory), [])

    def test_what_the_form_cannot_write(self):
        deep = []
        for _ in range(70):
            deep = [deep]
        looped = []
        looped.append(looped)
        cases = [
            (lambda s: s.root_node.add_entity(ss.new_entity()),
             "The node '(null)' holds an entity of type 'Zantor.Vantrel.Entity', which the stand-in's scene form "
             "cannot write."),
            (lambda s: vantrel.Scene(s, "sub"), "The scene has sub-scenes, which the stand-in's scene form cannot "
                                                "write."),
            (lambda s: s.root_node.create_child_node("n").set_property("node", vantrel.Node()),
             "The property 'node' holds an object of type 'Zantor.Vantrel.Node', which the stand-in's scene form "
             "cannot write."),
            (lambda s: s.set_property("list", [1, vantrel.Node()]),
             "The property 'list' holds an object of type 'Zantor.Vantrel.Node', which the stand-in's scene form "
             "cannot write."),
            (lambda s: s.set_property("deep", deep), "The value of the property 'deep' is nested more than 64 deep."),
            (lambda s: s.set_property("looped", looped), "The value of the property 'looped' is nested more than 64 "
                                                         "deep."),
            (lambda s: vantrel.formats.gltf.StructuralMetadata().attach(s),
             "The scene has glTF structural metadata attached, which the stand-in's scene form cannot write."),
            (lambda s: s.library.append(vantrel.Node("kept")),
             "The scene's library holds objects, which the stand-in's scene form cannot write."),
            (lambda s: s.create_animation_clip("walk"),
             "The scene has animation clips, which the stand-in's scene form cannot write."),
            (lambda s: setattr(s, "current_animation_clip", vantrel.animation.AnimationClip("walk")),
             "The scene has animation clips, which the stand-in's scene form cannot write."),
            (lambda s: setattr(s.root_node.create_child_node("n"), "material", vantrel.shading.LambertMaterial("m")),
             "The node 'n' has materials, which the stand-in's scene form cannot write."),
            (lambda s: s.root_node.meta_datas.append(vantrel.CustomObject("m")),
             "The node '(null)' has meta data objects, which the stand-in's scene form cannot write."),
            (lambda s: s.root_node.create_child_node("n").transform.set_property("p", 1),
             "The transform of the node 'n' has a name or properties, which the stand-in's scene form cannot write."),
            (lambda s: setattr(s.root_node.transform, "name", "t"),
             "The transform of the node '(null)' has a name or properties, which the stand-in's scene form cannot "
             "write."),
        ]
        path = self.path("kept.fbx")
        with open(path, "w") as handle:
            handle.write("before")
        for change, text in cases:
            with self.subTest(text=text):
                scene = vantrel.Scene()
                kept = change(scene)
                with self.assertRaises(RuntimeError) as caught:
                    scene.save(path)
                self.assertEqual(str(caught.exception), ss.proxy("System.NotSupportedException", text))
                with open(path) as handle:
                    self.assertEqual(handle.read(), "before")
                del kept
        looped.clear()


class BuildSettingsTest(RoundTripCase):
    """A scene saved as 3MF keeps the build settings of its nodes
    (Microsoft3MFFormat.set_buildable, set_object_type); the forms of other
    formats carry none."""

    @staticmethod
    def matrix_entries(matrix):
        return None if matrix is None else [getattr(matrix, "m%d%d" % (row, column)) for row in range(4)
                                            for column in range(4)]

    def settings(self, scene):
        """(name, buildable, transform entries, object type) of each node, in
        tree order."""
        fmt = F.MICROSOFT_3MF
        found, pending = [], [scene.root_node]
        while pending:
            node = pending.pop(0)
            found.append((node.name, fmt.is_buildable(node), self.matrix_entries(fmt.get_transform_for_build(node)),
                          fmt.get_object_type(node)))
            pending[0:0] = list(node.child_nodes)
        return found

    def test_round_trip(self):
        fmt = F.MICROSOFT_3MF
        matrix = u.Matrix4(*[0.5 * k for k in range(1, 17)])
        scene = vantrel.Scene()
        root = scene.root_node
        a = root.create_child_node("a")
        b = a.create_child_node("b")
        root.create_child_node("plain")
        fmt.set_buildable(a, True, matrix)
        fmt.set_buildable(b, False, None)
        fmt.set_object_type(b, "support " + AWKWARD)
        fmt.set_object_type(root, "model")
        expected = [(None, False, None, "model"), ("a", True, self.matrix_entries(matrix), None),
                    ("b", False, None, "support " + AWKWARD), ("plain", False, None, None)]
        self.assertEqual(self.settings(scene), expected)
        path = self.path("build.3mf")
        scene.save(path)
        stream = io.BytesIO()
        scene.save(stream, F.MICROSOFT_3MF)
        stream.seek(0)
        from_stream = vantrel.Scene()
        from_stream.open(stream)
        # Opened into a scene whose root had settings of its own: the root's
        # are those of the file.
        into = vantrel.Scene()
        fmt.set_buildable(into.root_node, True, matrix)
        into.open(path)
        for how, opened in (("from_file", vantrel.Scene.from_file(path)), ("stream", from_stream), ("open", into)):
            with self.subTest(how=how):
                self.assertEqual(self.settings(opened), expected)
        # Another format's form carries no 3MF settings.
        other = self.path("build.fbx")
        scene.save(other)
        self.assertEqual(self.settings(vantrel.Scene.from_file(other)),
                         [(name, False, None, None) for name, _, _, _ in expected])

    def test_bad_build_lines(self):
        fmt = F.MICROSOFT_3MF
        scene = vantrel.Scene()
        fmt.set_buildable(scene.root_node.create_child_node("a"), True, None)
        saved = self.path("a.3mf")
        scene.save(saved)
        with open(saved) as handle:
            lines = handle.read().split("\n")
        number = lines.index("build\t1\tnull\t~") + 1
        line_text = "Line %d of the scene content: %s."
        cases = [
            ("not_a_matrix.3mf", [line.replace("build\t1\tnull", "build\t1\tint32:3") for line in lines],
             line_text % (number, "a build transform that is no matrix")),
            ("not_3mf.fbx", [line.replace("\tMicrosoft3MF", "\tFBX7400ASCII") for line in lines],
             line_text % (number, "a build item in a FBX7400ASCII scene")),
        ]
        target = vantrel.Scene()
        kept = target.root_node.create_child_node("kept")
        fmt.set_buildable(kept, True, None)
        fmt.set_object_type(target.root_node, "kept")
        before = self.settings(target)
        for name, changed, text in cases:
            with self.subTest(file=name):
                path = self.path(name, "\n".join(changed))
                with self.assertRaises(RuntimeError) as caught:
                    target.open(path)
                self.assertEqual(str(caught.exception), ss.proxy(IMPORT, text))
                self.assertEqual(self.settings(target), before)


class PythonCodeDuringSaveTest(RoundTripCase):
    """Saving a list value runs Python code (the conversion of its elements
    reads their __class__), which may edit what the save walks: a property
    or an extra value added or removed meanwhile is refused as .NET's list
    enumerators refuse it, before anything is written; a value replaced
    meanwhile is written as it was when its turn came."""

    MODIFIED = ss.proxy("System.InvalidOperationException",
                        "Collection was modified; enumeration operation may not execute.")

    def sneaky(self, action):
        """A str whose __class__ runs `action` the first time it is read (and
        then lets go of it, so that no cycle through .NET is left)."""
        actions = [action]

        class Sneaky(str):
            @property
            def __class__(self):
                if actions:
                    actions.pop()()
                return str
        return Sneaky

    def test_a_changed_collection_is_refused(self):
        def add_many(node):
            for index in range(200):
                node.set_property("added%d" % index, index)

        # (what changes, and whether the change runs from an extra value)
        cases = [
            ("a property added", lambda node: add_many(node), False),
            ("a property removed", lambda node: node.remove_property("b"), False),
            ("an extra value added", lambda node: node.find_property("e").set_extra("late", 1), True),
        ]
        for what, change, from_extra in cases:
            with self.subTest(what):
                scene = vantrel.Scene()
                node = scene.root_node.create_child_node("n")
                sneaky = self.sneaky(lambda: change(node))
                node.set_property("a", ["x" if from_extra else sneaky("x")])
                node.set_property("b", 1)
                node.set_property("e", 2)
                node.find_property("e").set_extra("first", [sneaky("y") if from_extra else "y"])
                path = self.path("changed.fbx")
                with self.assertRaises(RuntimeError) as caught:
                    scene.save(path)
                self.assertEqual(str(caught.exception), self.MODIFIED)
                self.assertFalse(os.path.exists(path))

    def test_a_value_replaced_is_written_as_it_was(self):
        scene = vantrel.Scene()
        node = scene.root_node
        # The list is dropped while its first element is converted; the save
        # goes on with the list it holds.
        sneaky = self.sneaky(lambda: node.set_property("a", "replaced"))
        node.set_property("a", [sneaky("x"), "y", ["z"]])
        node.set_property("b", 1)
        gc.collect()
        path = self.path("replaced.fbx")
        scene.save(path)
        opened = vantrel.Scene.from_file(path).root_node
        self.assertEqual((opened.get_property("a"), opened.get_property("b")), (["x", "y", ["z"]], 1))
        self.assertEqual(node.get_property("a"), "replaced")

    def test_an_asset_info_replaced_while_its_properties_are_written(self):
        scene = vantrel.Scene()
        info = vantrel.AssetInfo()
        info.title = "first"
        sneaky = self.sneaky(lambda: setattr(scene.root_node, "asset_info", vantrel.AssetInfo()))
        info.set_property("p", [sneaky("x")])
        scene.root_node.asset_info = info
        del info
        gc.collect()
        path = self.path("info.fbx")
        scene.save(path)
        opened = vantrel.Scene.from_file(path).root_node.asset_info
        self.assertEqual((opened.title, opened.get_property("p")), ("first", ["x"]))


class PythonCodeDuringOpenTest(RoundTripCase):
    """Opening lets go of what the scene held only once it holds what was
    read: Python code run by that release finds the scene opened."""

    def test_released_content_sees_the_opened_scene(self):
        source = vantrel.Scene()
        source.root_node.set_property("read", 1)
        for name in ("x", "y"):
            source.root_node.create_child_node(name)
        path = self.path("opened.fbx")
        source.save(path)

        scene = vantrel.Scene()
        seen, errors = [], []

        def look():
            root = scene.root_node
            seen.append((root.get_property("read"), [child.name for child in root.child_nodes],
                         root.get_property("canary")))

        ss.releasing(look, errors, scene.root_node)
        scene.root_node.create_child_node("old")
        gc.collect()
        scene.open(path)
        gc.collect()
        self.assertEqual(errors, [])
        self.assertEqual(seen, [(1, ["x", "y"], None)])


class StreamsTest(RoundTripCase):
    """Scene.save and Scene.open through Python streams."""

    def save(self, scene, stream, fmt):
        self.assertIsNone(scene.save(stream, fmt))

    def open(self, scene, stream):
        self.assertIsNone(scene.open(stream))

    def test_round_trip(self):
        scene = rich_scene()
        stream = io.BytesIO()
        self.save(scene, stream, F.AMF)
        path = self.path("same.amf")
        scene.save(path)
        with open(path, "rb") as handle:
            self.assertEqual(stream.getvalue(), handle.read())
        stream.seek(0)
        opened = vantrel.Scene()
        self.open(opened, stream)
        self.assertEqual(scene_form(opened), scene_form(scene))

    def test_failures(self):
        scene = rich_scene()

        class Failing(io.RawIOBase):
            def writable(self):
                return True

            def write(self, data):
                raise OSError("disk full")

        class ReadOnly(io.RawIOBase):
            def readable(self):
                return True

            def readinto(self, buffer):
                return 0

        cases = [
            (lambda: self.save(scene, None, F.AMF), ss.argument_null("stream")),
            (lambda: self.save(scene, io.BytesIO(), None), ss.proxy(EXPORT, "No format is given to save the scene "
                                                                     "as.")),
            (lambda: self.save(scene, io.BytesIO(), F.XT), ss.proxy(EXPORT, "XT files cannot be exported.")),
            (lambda: self.save(scene, ReadOnly(), F.AMF), ss.proxy("System.NotSupportedException",
                                                                   "Stream does not support writing.")),
            (lambda: self.open(scene, None), ss.argument_null("stream")),
            (lambda: self.open(scene, io.BytesIO(b"not a scene")),
             ss.proxy(IMPORT, "The content is not a scene the stand-in can read.")),
        ]
        before = scene_form(scene)
        for action, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)
        with self.assertRaises(RuntimeError) as caught:
            self.save(scene, Failing(), F.AMF)
        self.assertTrue(str(caught.exception).startswith("Proxy error(System.IO.IOException): "))
        self.assertIn("disk full", str(caught.exception))
        self.assertEqual(scene_form(scene), before)


class NulInPathTest(RoundTripCase):
    """A file name holding a NUL is refused as .NET refuses it, before any
    file is looked at: the C calls would end the name at the NUL and reach
    another file."""

    def test_refused_and_no_file_touched(self):
        contents = dict((self.path(name, content), content)
                        for name, content in (("victim", b"victim"), ("font.ttf", b"\x00\x01\x00\x00" + bytes(8))))
        victim = self.path("victim")
        font = self.path("font.ttf")
        named = victim + "\x00.fbx"
        scene = vantrel.Scene()
        scene.root_node.create_child_node("kept")
        local = u.FileSystem.create_local_file_system(self.directory)
        actions = [
            ("save with a format", lambda: scene.save(named, F.FBX7400ASCII)),
            ("save by the name", lambda: scene.save(named)),
            ("save as OBJ", lambda: scene.save(victim + "\x00.obj")),
            ("save without an extension", lambda: scene.save(victim + "\x00")),
            ("save with options", lambda: scene.save(named, fm.ObjSaveOptions())),
            ("open", lambda: scene.open(named)),
            ("open with options", lambda: scene.open(named, fm.ObjLoadOptions())),
            ("from_file", lambda: vantrel.Scene.from_file(named)),
            ("detect", lambda: F.detect(named)),
            ("FileSystem.write_file", lambda: local.write_file("victim\x00.fbx", None)),
            ("FileSystem.read_file", lambda: local.read_file("victim\x00.fbx", None)),
            ("FontFile.from_file", lambda: p.FontFile.from_file(font + "\x00.svg")),
        ]
        text = ss.proxy("System.ArgumentException", "Null character in path. (Parameter 'path')")
        for label, action in actions:
            with self.subTest(action=label):
                with self.assertRaises(RuntimeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)
                self.assertEqual(sorted(os.listdir(self.directory)), ["font.ttf", "victim"])
                for path, content in contents.items():
                    with open(path, "rb") as handle:
                        self.assertEqual(handle.read(), content)
                self.assertEqual([node.name for node in scene.root_node.child_nodes], ["kept"])


def form_of_chain(count, deep):
    """The stand-in's form of a scene of `count` nodes, each under the one
    before it (deep) or all under the root (flat), with node lines only."""
    lines = ["zantor-standin-scene\t1\tFBX7400ASCII", "scene\t~", "node\t0\t-1\t~"]
    lines.extend("node\t%d\t%d\t=n%d" % (index, index - 1 if deep else 0, index) for index in range(1, count))
    lines.append("end")
    return ("\n".join(lines) + "\n").encode("ascii")


class DeepTreeTest(RoundTripCase):
    """Trees far deeper than the native stack: opening is linear in the
    number of nodes however they nest, and saving, global transforms and
    freeing walk the tree without recursing."""

    COUNT = 100000

    def opened(self, content, scene=None):
        scene = scene or vantrel.Scene()
        scene.open(io.BytesIO(content))
        return scene

    def test_deep_content_opens_saves_and_comes_back(self):
        deep = form_of_chain(self.COUNT, True)
        started = time.perf_counter()
        scene = self.opened(deep)
        deep_time = time.perf_counter() - started
        started = time.perf_counter()
        flat = self.opened(form_of_chain(self.COUNT, False))
        flat_time = time.perf_counter() - started
        self.assertEqual(len(flat.root_node.child_nodes), self.COUNT - 1)
        # Opening again empties the scene of its 99 999 children first.
        started = time.perf_counter()
        self.opened(deep, flat)
        again_time = time.perf_counter() - started
        self.assertEqual(len(flat.root_node.child_nodes), 1)
        del flat
        # Linear: as fast as the same number of nodes side by side (a walk
        # up the tree per node, or a search among the siblings left per
        # child, made it many times slower).
        self.assertLess(deep_time, 3 * flat_time + 1.0)
        self.assertLess(again_time, 3 * flat_time + 1.0)
        saved = io.BytesIO()
        scene.save(saved, F.FBX7400ASCII)
        text = saved.getvalue()
        self.assertEqual(text.count(b"\nnode\t"), self.COUNT)
        last = self.COUNT - 1
        self.assertIn(("\nnode\t%d\t%d\t=n%d\nflags\t1\t0\n" % (last, last - 1, last)).encode("ascii"), text)
        # Open what was saved into the same scene and save it again.
        self.opened(text, scene)
        again = io.BytesIO()
        scene.save(again, F.FBX7400ASCII)
        self.assertTrue(again.getvalue() == text)
        # OBJ walks the whole tree too; without meshes it writes its header.
        obj = io.BytesIO()
        scene.save(obj, F.WAVEFRONT_OBJ)
        self.assertEqual(obj.getvalue(), b"# Wavefront OBJ\n")
        del scene

    def chain(self, halfway_too=False):
        """(leaf, top) of a chain of COUNT nodes built from the leaf up (each
        step constant time), each level moved by one along Z, a triangle mesh
        at the leaf (and at the level halfway when asked)."""
        leaf = vantrel.Node("leaf")
        triangle = e.Mesh("tri")
        triangle.control_points.extend([u.Vector4(0.0, 0.0, 0.0, 1.0), u.Vector4(1.0, 0.0, 0.0, 1.0),
                                        u.Vector4(0.0, 1.0, 0.0, 1.0)])
        triangle.create_polygon([0, 1, 2])
        leaf.add_entity(triangle)
        top = leaf
        for level in range(1, self.COUNT):
            above = vantrel.Node("n%d" % level)
            above.transform.set_translation(0.0, 0.0, 1.0)
            above.add_child_node(top)
            if halfway_too and level == self.COUNT // 2:
                above.add_entity(triangle)
            top = above
        return leaf, top

    def test_deep_meshes_in_obj(self):
        count = self.COUNT
        leaf, top = self.chain(halfway_too=True)
        scene = vantrel.Scene()
        scene.root_node.add_child_node(top)
        del top
        self.assertEqual(vector(leaf.global_transform.translation), (0.0, 0.0, count - 1.0))
        stream = io.BytesIO()
        scene.save(stream, F.WAVEFRONT_OBJ)
        middle = count - count // 2
        self.assertEqual(stream.getvalue().decode("ascii"), "".join([
            "# Wavefront OBJ\n",
            "o n%d\n" % (count // 2),
            "v 0 0 %d\nv 1 0 %d\nv 0 1 %d\n" % ((middle,) * 3),
            "f 1 2 3\n",
            "o leaf\n",
            "v 0 0 %d\nv 1 0 %d\nv 0 1 %d\n" % ((count - 1,) * 3),
            "f 4 5 6\n"]))
        with self.assertRaises(RuntimeError) as caught:
            scene.save(io.BytesIO(), F.FBX7400ASCII)
        self.assertEqual(str(caught.exception), ss.proxy(
            "System.NotSupportedException", "The node 'n%d' holds an entity of type 'Zantor.Vantrel.Entities.Mesh', "
                                            "which the stand-in's scene form cannot write." % (count // 2)))
        del scene
        # The leaf outlives the tree that held it.
        self.assertIsNone(leaf.parent_node)
        self.assertEqual(leaf.name, "leaf")

    @staticmethod
    def on_small_stack(action):
        """Runs the action on a thread of a small stack, which a native frame
        per level of a deep tree would overflow; whether it returned."""
        returned = []

        def run():
            action()
            returned.append(True)

        threading.stack_size(1 << 20)
        try:
            thread = threading.Thread(target=run)
            thread.start()
            thread.join()
        finally:
            threading.stack_size(0)
        return returned == [True]

    def test_deep_queries_and_boxes(self):
        """A path query over every depth and the bounding box of a chain of
        nodes, each level one along Z with a triangle at the leaf."""
        found = {}

        def query():
            top = self.chain()[1]
            found["leaf"] = [vantrel.Node._reinterpret_obj(o).name for o in top.select_objects("//leaf")]
            found["all"] = len(top.select_objects("//*"))
            box = top.get_bounding_box()
            found["box"] = vector(box.minimum), vector(box.maximum)

        self.assertTrue(self.on_small_stack(query))
        self.assertEqual(found["leaf"], ["leaf"])
        # Every node below the top and the leaf's mesh.
        self.assertEqual(found["all"], self.COUNT)
        # The top's own transform is left out; the leaf lies COUNT - 2 above it.
        self.assertEqual(found["box"], ((0.0, 0.0, self.COUNT - 2.0), (1.0, 1.0, self.COUNT - 2.0)))

    def test_deep_trees_are_freed(self):
        def open_and_free():
            scene = self.opened(form_of_chain(self.COUNT, True))
            self.assertEqual(len(scene.root_node.child_nodes), 1)
            del scene

        self.assertTrue(self.on_small_stack(open_and_free))

    def test_deep_sub_scenes_are_freed(self):
        def build_and_free():
            top = vantrel.Scene()
            scene = top
            for _ in range(self.COUNT):
                scene = vantrel.Scene(scene, "sub")
            del scene
            del top

        self.assertTrue(self.on_small_stack(build_and_free))

class LeakTest(RoundTripCase):
    def test_no_leaks_in_a_loop(self):
        path = self.path("loop.fbx")
        scene = rich_scene()
        gc.collect()
        before = standin.live_handles()
        for _ in range(20):
            scene.save(path)
            vantrel.Scene.from_file(path)
            scene.open(path)
            F.detect(path)
            try:
                scene.open(self.path("missing"))
            except RuntimeError:
                pass
        gc.collect()
        self.assertEqual(standin.live_handles(), before)


class ExceptionClassesTest(standin.HandleCheck, unittest.TestCase):
    def test_construction_and_text(self):
        for cls in (vantrel.ImportException, vantrel.ExportException):
            name = "Zantor.Vantrel." + cls.__name__
            with self.subTest(type=cls.__name__):
                for args, kwargs, message in ((("bad file",), {}, "bad file"), ((), {"msg": "kw"}, "kw"),
                                              ((None,), {}, "Exception of type '%s' was thrown." % name)):
                    made = cls(*args, **kwargs)
                    self.assertEqual(repr(made), "%s: %s" % (name, message))
                    self.assertEqual(str(made), repr(made))
                    self.assertNotIsInstance(made, BaseException)
                with self.assertRaises(TypeError) as caught:
                    cls(1)
                self.assertEqual(caught.exception.args, ("can't build String from 'int'",))
                with self.assertRaises(TypeError) as caught:
                    cls()
                self.assertIsInstance(caught.exception.args[0], str)
                with self.assertRaises(TypeError):
                    raise cls("x")
                self.assertIs(cls._is_assignable(None), False)
                self.assertEqual(cls._cast_as(None).status, 0)
                self.assertIs(cls._is_assignable(cls("x")), True)
                with self.assertRaises(TypeError) as caught:
                    cls._reinterpret_obj(5)
                self.assertEqual(str(caught.exception),
                                 "_reinterpret_obj() expects a .Net Object argument, got a int object")

    def test_net_failures_are_runtime_errors(self):
        with self.assertRaises(RuntimeError) as caught:
            vantrel.Scene().open(os.path.join(tempfile.gettempdir(), "vantrel-no-such-file.fbx"))
        self.assertNotIsInstance(caught.exception, (vantrel.ImportException, vantrel.ExportException))


if __name__ == "__main__":
    unittest.main()
