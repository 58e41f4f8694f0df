"""The primitive shapes and the solids of zantor.vantrel.entities: Primitive
and its eight shapes, LinearExtrusion, RevolvedAreaSolid, SweptAreaSolid,
HalfSpace, BooleanOperator and BooleanOperand. Registration and bases, the
constructor overloads and what .NET receives from each (the stand-in's
journal), their failure lists, the parameters through their own and the
base's tables, refusal texts, the declared result types, the operands'
factory, null handles, readiness (in subprocesses), the meshes of the shapes
and solids (points on the surfaces, closed and facing outwards), and the
shapes and solids on the nodes of a scene saved as OBJ."""
import ctypes
import io
import math
import os
import shutil
import tempfile
import types
import unittest
from collections import Counter

import zantor.vantrel as vantrel
from zantor.vantrel import animation as a
from zantor.vantrel import entities as e
from zantor.vantrel import profiles as p
from zantor.vantrel import shading as s
from zantor.vantrel import utilities as u

import interop_standin as si
import mesh_standin as ms
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

NET = "Zantor.Vantrel.Entities."
PREFIX = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities."
BRIDGE = {
    "Primitive": PREFIX + "WrpCs_Primitiv_4C51F60B",
    "Box": PREFIX + "WrpCs_Box_085FC13A",
    "Cylinder": PREFIX + "WrpCs_Cylinder_276FAAC1",
    "Dish": PREFIX + "WrpCs_Dish_FB45DDE2",
    "Plane": PREFIX + "WrpCs_Plane_1B7EACE1",
    "Pyramid": PREFIX + "WrpCs_Pyramid_5F0C00EF",
    "RectangularTorus": PREFIX + "WrpCs_Rectangu_18A0E8D3",
    "Sphere": PREFIX + "WrpCs_Sphere_CC8E6C4D",
    "Torus": PREFIX + "WrpCs_Torus_CA7F2B78",
    "LinearExtrusion": PREFIX + "WrpCs_LinearEx_E5A1FB6A",
    "RevolvedAreaSolid": PREFIX + "WrpCs_Revolved_E2A4C62F",
    "SweptAreaSolid": PREFIX + "WrpCs_SweptAre_4A1B4FC9",
    "HalfSpace": PREFIX + "WrpCs_HalfSpac_82A6F85F",
    "BooleanOperator": PREFIX + "WrpCs_BooleanO_B97E2427",
    "BooleanOperand": PREFIX + "WrpCs_BooleanO_9AC2C653",
}
SHAPES = ("Box", "Cylinder", "Dish", "Plane", "Pyramid", "RectangularTorus", "Sphere", "Torus")
SOLIDS = ("LinearExtrusion", "RevolvedAreaSolid", "SweptAreaSolid", "HalfSpace", "BooleanOperator")
NUMERIC = "numeric argument expected, got '%s'"
INTEGER = "integer argument expected, got '%s'"
BOOL = "can't build bool from '%s'"
DELETION = "'%.100s' object does not support deletion of '%s' property"
TWO_PI = 2 * math.pi

# The getset tables in the order of their member tables.
PROPERTIES = {
    "Primitive": ["cast_shadows", "receive_shadows"],
    "Box": ["length_segments", "width_segments", "height_segments", "length", "width", "height"],
    "Cylinder": ["offset_bottom", "offset_top", "generate_fan_cylinder", "shear_bottom", "shear_top", "radius_top",
                 "radius_bottom", "height", "radial_segments", "height_segments", "open_ended", "theta_start",
                 "theta_length"],
    "Dish": ["height", "radius", "width_segments", "height_segments"],
    "Plane": ["up", "length", "width", "length_segments", "width_segments"],
    "Pyramid": ["bottom_area", "top_area", "bottom_offset", "height"],
    "RectangularTorus": ["inner_radius", "outer_radius", "height", "arc", "angle_start", "radial_segments"],
    "Sphere": ["width_segments", "height_segments", "phi_start", "phi_length", "theta_start", "theta_length",
               "radius"],
    "Torus": ["radius", "tube", "radial_segments", "tubular_segments", "arc"],
    "LinearExtrusion": ["shape", "direction", "height", "slices", "center", "twist_offset", "twist"],
    "RevolvedAreaSolid": ["angle_start", "angle_end", "axis", "origin", "shape"],
    "SweptAreaSolid": ["shape", "directrix", "start_point", "end_point"],
    "HalfSpace": ["normal", "position"],
    "BooleanOperator": ["operator", "first", "second"],
    "BooleanOperand": ["operand"],
}


def xy(vector):
    return (vector.x, vector.y)


def xyz(vector):
    return (vector.x, vector.y, vector.z)


def own_getsets(cls):
    return [name for name, value in cls.__dict__.items() if isinstance(value, types.GetSetDescriptorType)]


def own_methods(cls):
    return [name for name, value in cls.__dict__.items()
            if not name.startswith("__") and not isinstance(value, types.GetSetDescriptorType)
            and name not in ("_zantor_clr_host", "_qelbind_handle")]


class ClassesTest(standin.HandleCheck, unittest.TestCase):
    def test_registration_bases_and_tables(self):
        bases = dict((name, e.Primitive) for name in SHAPES)
        bases.update((name, vantrel.Entity) for name in SOLIDS)
        bases.update(Primitive=vantrel.Entity, BooleanOperand=object)
        for name, base in sorted(bases.items()):
            cls = getattr(e, name)
            with self.subTest(cls=name):
                self.assertEqual(cls.__module__ + "." + cls.__name__, "zantor.vantrel.entities." + name)
                self.assertIs(cls.__base__, base)
                self.assertIsNone(cls.__doc__)
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})
                self.assertEqual(own_getsets(cls), PROPERTIES[name])
                own = ["of"] if name == "BooleanOperand" else [] if name == "HalfSpace" else ["to_mesh"]
                self.assertEqual(own_methods(cls), own + ss.BRIDGES)
        for cls in (e.Primitive, e.BooleanOperand):
            with self.assertRaises(TypeError) as caught:
                cls()
            self.assertEqual(str(caught.exception), ss.NO_CTOR)

    def test_inherited_members(self):
        box = e.Box()
        box.name = "b"
        self.assertEqual(box.name, "b")
        self.assertIs(box.excluded, False)
        self.assertIsNone(box.parent_node)
        (value, lines) = si.journal_of(lambda: box.cast_shadows)
        self.assertIs(value, True)
        self.assertEqual(lines, ["%sPrimitive.get_CastShadows(this kind=0 handle type=%sBox)" % (NET, NET)])
        box.receive_shadows = False
        self.assertIs(e.Primitive.receive_shadows.__get__(box), False)


class ConstructorsTest(standin.HandleCheck, unittest.TestCase):
    """Each overload by position and by keyword: the delegate .NET receives the
    call through, and the parameters it keeps."""

    def check(self, cls, args, kwargs, delegate, expected):
        obj, lines = si.journal_of(lambda: cls(*args, **kwargs))
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("%s%s.%s(" % (NET, cls.__name__, delegate)), lines)
        for name, value in expected.items():
            got = getattr(obj, name)
            if isinstance(got, u.Vector2):
                got = xy(got)
            elif isinstance(got, u.Vector3):
                got = xyz(got)
            self.assertEqual(got, value, name)
        return obj, lines[0]

    def test_overloads(self):
        cases = [
            (e.Box, (), {}, "ctor_000_Box",
             {"length": 1.0, "width": 1.0, "height": 1.0, "length_segments": 1, "height_segments": 1}),
            (e.Box, (2.0, 3.0, 4.0), {}, "ctor_001_Box", {"length": 2.0, "width": 3.0, "height": 4.0}),
            (e.Box, ("b", 2.0, 3.0, 4.0, 5, 6, 7), {}, "ctor_002_Box",
             {"name": "b", "length": 2.0, "width_segments": 6, "height_segments": 7}),
            (e.Cylinder, (), {}, "ctor_000_Cylinder",
             {"radius_top": 1.0, "radial_segments": 16, "open_ended": False, "theta_length": TWO_PI,
              "offset_top": (0.0, 0.0, 0.0), "shear_bottom": (0.0, 0.0), "generate_fan_cylinder": False}),
            (e.Cylinder, (), {"radius": 2.0, "height": 3.0}, "ctor_001_Cylinder",
             {"radius_top": 2.0, "radius_bottom": 2.0, "height": 3.0}),
            (e.Cylinder, (1.0, 2.0, 3.0), {}, "ctor_002_Cylinder",
             {"radius_top": 1.0, "radius_bottom": 2.0, "height": 3.0}),
            (e.Cylinder, (1.0, 2.0, 3.0, 8, 2, True), {}, "ctor_003_Cylinder",
             {"radial_segments": 8, "height_segments": 2, "open_ended": True}),
            (e.Cylinder, ("c", 1.0, 2.0, 3.0, 8, 2, True, 0.5, 1.5), {}, "ctor_004_Cylinder",
             {"name": "c", "radius_bottom": 2.0, "open_ended": True, "theta_start": 0.5, "theta_length": 1.5}),
            (e.Dish, (2.0, 0.5), {}, "ctor_001_Dish", {"radius": 2.0, "height": 0.5, "width_segments": 16}),
            (e.Dish, ("d", 2.0, 0.5, 4, 3), {}, "ctor_002_Dish", {"name": "d", "width_segments": 4,
                                                                  "height_segments": 3}),
            (e.Plane, (), {}, "ctor_000_Plane", {"up": (0.0, 1.0, 0.0), "length": 1.0, "width_segments": 1}),
            (e.Plane, (), {"length": 4.0, "width": 5.0}, "ctor_001_Plane", {"length": 4.0, "width": 5.0}),
            (e.Plane, ("p", 4.0, 5.0, 2, 3), {}, "ctor_002_Plane", {"length_segments": 2, "width_segments": 3}),
            (e.Pyramid, (), {}, "ctor_000_Pyramid", {"bottom_area": (1.0, 1.0), "top_area": (0.0, 0.0),
                                                     "height": 1.0}),
            (e.Pyramid, (2.0, 3.0, 4.0), {}, "ctor_001_Pyramid",
             {"bottom_area": (2.0, 3.0), "top_area": (0.0, 0.0), "height": 4.0}),
            (e.Pyramid, (2.0, 3.0, 0.5, 0.25, 4.0), {}, "ctor_002_Pyramid",
             {"bottom_area": (2.0, 3.0), "top_area": (0.5, 0.25), "height": 4.0}),
            (e.Pyramid, (), {"name": "y", "xbottom": 2.0, "ybottom": 3.0, "xtop": 1.0, "ytop": 1.5, "height": 4.0},
             "ctor_003_Pyramid", {"name": "y", "top_area": (1.0, 1.5)}),
            (e.RectangularTorus, (), {}, "ctor_000_RectangularTorus",
             {"inner_radius": 0.5, "outer_radius": 1.0, "arc": TWO_PI, "radial_segments": 16}),
            (e.RectangularTorus, (None,), {}, "ctor_001_RectangularTorus", {"name": None}),
            (e.RectangularTorus, (), {"name": "rt"}, "ctor_001_RectangularTorus", {"name": "rt"}),
            (e.Sphere, (), {}, "ctor_000_Sphere",
             {"radius": 1.0, "phi_length": TWO_PI, "theta_length": math.pi, "width_segments": 16}),
            (e.Sphere, (2.5,), {}, "ctor_001_Sphere", {"radius": 2.5}),
            (e.Sphere, (2.5, 8, 4), {}, "ctor_002_Sphere", {"width_segments": 8, "height_segments": 4}),
            (e.Sphere, ("s", 2.5, 8, 4, 0.1, 0.2, 0.3, 0.4), {}, "ctor_003_Sphere",
             {"phi_start": 0.1, "phi_length": 0.2, "theta_start": 0.3, "theta_length": 0.4}),
            (e.Torus, (2.0, 0.5), {}, "ctor_001_Torus", {"radius": 2.0, "tube": 0.5, "arc": TWO_PI}),
            (e.Torus, (), {"radius": 2.0, "tube": 0.5, "arc": 3.0}, "ctor_002_Torus", {"arc": 3.0}),
            (e.Torus, ("t", 2.0, 0.5, 6, 12, 3.0), {}, "ctor_003_Torus",
             {"radial_segments": 6, "tubular_segments": 12}),
            (e.LinearExtrusion, (), {}, "ctor_000_LinearExtrusion",
             {"shape": None, "direction": (0.0, 0.0, 1.0), "height": 1.0, "slices": 1, "center": False}),
            (e.LinearExtrusion, (None, 2.0), {}, "ctor_001_LinearExtrusion", {"shape": None, "height": 2.0}),
            (e.RevolvedAreaSolid, (), {}, "ctor_000_RevolvedAreaSolid",
             {"angle_end": TWO_PI, "axis": (0.0, 1.0, 0.0), "shape": None}),
            (e.SweptAreaSolid, (), {}, "ctor_000_SweptAreaSolid", {"shape": None, "directrix": None}),
            (e.HalfSpace, (), {}, "ctor_000_HalfSpace", {"normal": (0.0, 1.0, 0.0)}),
            (e.HalfSpace, (u.Vector3(0.0, 0.0, 1.0), u.Vector3(1.0, 2.0, 3.0)), {}, "ctor_001_HalfSpace",
             {"normal": (0.0, 0.0, 1.0), "position": (1.0, 2.0, 3.0)}),
            (e.BooleanOperator, (), {}, "ctor_000_BooleanOperator",
             {"operator": e.BooleanOperation.ADD, "first": None, "second": None}),
            (e.BooleanOperator, (e.BooleanOperation.INTERSECT, None, None), {}, "ctor_001_BooleanOperator",
             {"operator": e.BooleanOperation.INTERSECT, "first": None}),
        ]
        for cls, args, kwargs, delegate, expected in cases:
            with self.subTest(cls=cls.__name__, delegate=delegate, kwargs=sorted(kwargs)):
                self.check(cls, args, kwargs, delegate, expected)

    def test_what_dotnet_receives(self):
        _, line = self.check(e.Cylinder, ("c", 1.0, 2.0, 3.0, 8, 2, True, 0.5, 1.5), {}, "ctor_004_Cylinder", {})
        self.assertTrue(line.endswith("; double 1; double 2; double 3; int32 8; int32 2; uint8 1; double 0.5; "
                                      "double 1.5)"), line)
        _, line = self.check(e.RectangularTorus, (None,), {}, "ctor_001_RectangularTorus", {})
        self.assertEqual(line, "%sRectangularTorus.ctor_001_RectangularTorus(str None)" % NET)
        _, line = self.check(e.LinearExtrusion, (None, 2.0), {}, "ctor_001_LinearExtrusion", {})
        self.assertEqual(line, "%sLinearExtrusion.ctor_001_LinearExtrusion(kind=0 null; double 2)" % NET)
        normal = u.Vector3(0.0, 0.0, 1.0)
        _, line = self.check(e.HalfSpace, (), {"normal": normal, "position": normal}, "ctor_001_HalfSpace", {})
        self.assertEqual(line.count("kind=1 handle type=Zantor.Vantrel.Utilities.Vector3"), 2, line)

    def test_failure_lists(self):
        profile = p.CircleShape(1.0)
        cases = [
            # (call, number of overloads, {index: text})
            (lambda: e.Cylinder(1, 2), 5, {1: NUMERIC % "int", 4: "can't build String from 'int'"}),
            (lambda: e.Cylinder("c", 1.0, 2.0, 3.0, 8, 2, 1, 0.5, 1.5), 5, {4: BOOL % "int"}),
            (lambda: e.Cylinder(1.0, 2.0, 3.0, True, 2, False), 5, {3: INTEGER % "bool"}),
            (lambda: e.Sphere(1), 4, {1: NUMERIC % "int"}),
            (lambda: e.Box(1.0, 2.0, 3), 3, {1: NUMERIC % "int"}),
            (lambda: e.Dish(1.0, 2), 3, {1: NUMERIC % "int"}),
            (lambda: e.Plane(1, 2.0), 3, {1: NUMERIC % "int"}),
            (lambda: e.Pyramid(1.0, 2.0, 3), 4, {1: NUMERIC % "int"}),
            (lambda: e.Torus(1.0, 2.0, 3), 4, {2: NUMERIC % "int"}),
            (lambda: e.RectangularTorus(5), 2, {1: "can't build String from 'int'"}),
            (lambda: e.LinearExtrusion(profile, 2), 2, {1: NUMERIC % "int"}),
            (lambda: e.LinearExtrusion(5, 2.0), 2, {1: "can't build Profile value from 'int'"}),
            (lambda: e.HalfSpace(None, u.Vector3()), 2, {1: "can't build Vector3 value from 'NoneType'"}),
            (lambda: e.BooleanOperator(1, None, None), 2, {1: "can't build BooleanOperation value from 'int'"}),
            (lambda: e.BooleanOperator(e.BooleanOperation.ADD, 5, None), 2,
             {1: "can't build Q3DObject value from 'int'"}),
        ]
        for call, count, texts in cases:
            with self.subTest(texts=texts):
                listed = ss.failure_texts(self, call, count)
                for index, text in texts.items():
                    self.assertEqual(listed[index], text)

    def test_single_constructors_report_the_parser(self):
        # One constructor: its own error, not a list.
        for cls in (e.RevolvedAreaSolid, e.SweptAreaSolid):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as caught:
                    cls(1.0)
                self.assertIsInstance(caught.exception.args[0], str)

    def test_second_init_replaces_the_handle(self):
        sphere = e.Sphere(1.0)
        sphere.__init__(3.0)
        self.assertEqual(sphere.radius, 3.0)


class PropertiesTest(standin.HandleCheck, unittest.TestCase):
    def test_round_trips(self):
        cases = [
            ("Box", "length_segments", 4), ("Box", "width", 2.5),
            ("Cylinder", "offset_bottom", u.Vector3(1.0, 2.0, 3.0)), ("Cylinder", "offset_top", u.Vector3(0.0, 1.0, 0.0)),
            ("Cylinder", "generate_fan_cylinder", True), ("Cylinder", "shear_bottom", u.Vector2(0.25, 0.5)),
            ("Cylinder", "shear_top", u.Vector2(-0.25, 0.5)), ("Cylinder", "theta_start", 0.75),
            ("Cylinder", "open_ended", True), ("Cylinder", "radial_segments", 9),
            ("Dish", "radius", 3.0), ("Dish", "height_segments", 5),
            ("Plane", "up", u.Vector3(0.0, 0.0, 1.0)), ("Plane", "width_segments", 6),
            ("Pyramid", "bottom_area", u.Vector2(3.0, 4.0)), ("Pyramid", "top_area", u.Vector2(1.0, 2.0)),
            ("Pyramid", "bottom_offset", u.Vector3(0.5, 0.0, 0.5)), ("Pyramid", "height", 7.0),
            ("RectangularTorus", "inner_radius", 0.75), ("RectangularTorus", "angle_start", 0.5),
            ("RectangularTorus", "radial_segments", 32),
            ("Sphere", "phi_start", 0.5), ("Sphere", "height_segments", 10), ("Sphere", "radius", 4.0),
            ("Torus", "tube", 0.125), ("Torus", "tubular_segments", 48), ("Torus", "arc", 1.5),
            ("LinearExtrusion", "direction", u.Vector3(1.0, 0.0, 0.0)), ("LinearExtrusion", "slices", 3),
            ("LinearExtrusion", "center", True), ("LinearExtrusion", "twist_offset", u.Vector3(0.0, 0.5, 0.0)),
            ("LinearExtrusion", "twist", 45.0), ("LinearExtrusion", "height", 2.0),
            ("RevolvedAreaSolid", "angle_start", 0.5), ("RevolvedAreaSolid", "angle_end", 1.5),
            ("RevolvedAreaSolid", "axis", u.Vector3(1.0, 0.0, 0.0)), ("RevolvedAreaSolid", "origin", u.Vector3(0.0, 0.0, 2.0)),
            ("HalfSpace", "normal", u.Vector3(1.0, 0.0, 0.0)), ("HalfSpace", "position", u.Vector3(0.0, 3.0, 0.0)),
            ("BooleanOperator", "operator", e.BooleanOperation.SUB),
        ]
        for name, prop, value in cases:
            with self.subTest(cls=name, property=prop):
                obj = getattr(e, name)()
                setattr(obj, prop, value)
                got = getattr(obj, prop)
                if isinstance(value, u.Vector3):
                    self.assertIs(type(got), u.Vector3)
                    self.assertEqual(xyz(got), xyz(value))
                elif isinstance(value, u.Vector2):
                    self.assertIs(type(got), u.Vector2)
                    self.assertEqual(xy(got), xy(value))
                else:
                    self.assertIs(type(got), type(value))
                    self.assertEqual(got, value)

    def test_value_properties_give_new_objects(self):
        cylinder = e.Cylinder()
        cylinder.offset_top = u.Vector3(1.0, 2.0, 3.0)
        first, second = cylinder.offset_top, cylinder.offset_top
        self.assertIsNot(first, second)
        self.assertEqual(xyz(first), xyz(second))
        # A copy crossed: changing what was read changes nothing in .NET.
        first.x = 9.0
        self.assertEqual(cylinder.offset_top.x, 1.0)

    def test_what_setters_pass(self):
        plane = e.Plane()
        _, lines = si.journal_of(lambda: setattr(plane, "up", u.Vector3(0.0, 0.0, 1.0)))
        self.assertEqual(lines, ["%sPlane.set_Up(this kind=0 handle type=%sPlane; kind=1 handle "
                                 "type=Zantor.Vantrel.Utilities.Vector3)" % (NET, NET)])
        box = e.Box()
        _, lines = si.journal_of(lambda: setattr(box, "cast_shadows", False))
        self.assertEqual(lines, ["%sPrimitive.set_CastShadows(this kind=0 handle type=%sBox; uint8 0)" % (NET, NET)])

    def test_refusals(self):
        cylinder, plane, extrusion = e.Cylinder(), e.Plane(), e.LinearExtrusion()
        swept, operator = e.SweptAreaSolid(), e.BooleanOperator()
        cases = [
            (cylinder, "open_ended", 1, BOOL % "int"),
            (cylinder, "radial_segments", True, INTEGER % "bool"),
            (cylinder, "height", 2, NUMERIC % "int"),
            (cylinder, "offset_bottom", None, "can't build Vector3 value from 'NoneType'"),
            (cylinder, "shear_top", u.Vector3(), "can't build Vector2 value from 'zantor.vantrel.utilities.Vector3'"),
            (plane, "up", None, "can't build Vector3 value from 'NoneType'"),
            (plane, "up", (0.0, 1.0, 0.0), "can't build Vector3 value from 'tuple'"),
            # Another wrapper: .NET is asked and says no.
            (plane, "up", u.Vector2(), "can't build Vector3 value from 'zantor.vantrel.utilities.Vector2'"),
            (plane, "up", vantrel.Node(), "can't build Vector3 value from 'zantor.vantrel.Node'"),
            (e.Box(), "cast_shadows", 1, BOOL % "int"),
            (extrusion, "slices", True, INTEGER % "bool"),
            (extrusion, "center", 1, BOOL % "int"),
            (extrusion, "shape", 5, "can't build Profile value from 'int'"),
            (extrusion, "shape", vantrel.Node(), "can't build Profile value from 'zantor.vantrel.Node'"),
            (extrusion, "direction", None, "can't build Vector3 value from 'NoneType'"),
            (swept, "start_point", None, "can't build EndPoint value from 'NoneType'"),
            (swept, "end_point", u.Vector3(), "can't build EndPoint value from 'zantor.vantrel.utilities.Vector3'"),
            (swept, "directrix", 5, "can't build Curve value from 'int'"),
            (swept, "directrix", p.CircleShape(1.0), "can't build Curve value from 'zantor.vantrel.profiles.CircleShape'"),
            (operator, "operator", 1, "can't build BooleanOperation value from 'int'"),
            (operator, "first", e.Box(), "can't build BooleanOperand value from 'zantor.vantrel.entities.Box'"),
            (operator, "second", 5, "can't build BooleanOperand value from 'int'"),
        ]
        for obj, name, value, text in cases:
            with self.subTest(cls=type(obj).__name__, property=name, value=type(value).__name__):
                with self.assertRaises(TypeError) as caught:
                    setattr(obj, name, value)
                self.assertEqual(str(caught.exception), text)

    def test_deletion(self):
        cases = [(e.Cylinder(), "height"), (e.Box(), "cast_shadows"), (e.Sphere(), "receive_shadows"),
                 (e.LinearExtrusion(), "height"), (e.SweptAreaSolid(), "start_point"),
                 (e.BooleanOperator(), "first"), (e.HalfSpace(), "normal"), (e.Torus(), "radial_segments")]
        for obj, name in cases:
            with self.subTest(cls=type(obj).__name__, property=name):
                with self.assertRaises(AttributeError) as caught:
                    delattr(obj, name)
                self.assertEqual(str(caught.exception),
                                 DELETION % ("zantor.vantrel.entities." + type(obj).__name__, name))
        operand = e.BooleanOperand.of(None)
        with self.assertRaises(AttributeError):
            operand.operand = None

    def test_enum_value_outside_the_class(self):
        operator = e.BooleanOperator()
        put = ss.net_delegate(BRIDGE["BooleanOperator"], "set_Operator", None, ctypes.c_void_p, ctypes.c_int32)
        put(si.handle_of(operator), 7)
        with self.assertRaises(ValueError):
            operator.operator
        put(si.handle_of(operator), 2)
        self.assertIs(operator.operator, e.BooleanOperation.INTERSECT)

    def test_null_handles_never_crash(self):
        for name, prop in (("Box", "length"), ("Box", "cast_shadows"), ("Cylinder", "offset_top"),
                           ("LinearExtrusion", "shape"), ("BooleanOperand", "operand"), ("Primitive", "receive_shadows")):
            cls = getattr(e, name)
            with self.subTest(cls=name, property=prop):
                with self.assertRaises(RuntimeError) as caught:
                    getattr(cls.__new__(cls), prop)
                self.assertEqual(str(caught.exception), ss.NULL_REFERENCE)


class SolidsTest(standin.HandleCheck, unittest.TestCase):
    def test_profiles_and_curves_come_back_as_declared(self):
        circle_shape = p.CircleShape(1.5)
        extrusion = e.LinearExtrusion(circle_shape, 2.0)
        shape = extrusion.shape
        self.assertIs(type(shape), p.Profile)
        self.assertTrue(shape == circle_shape)
        self.assertEqual(p.CircleShape._cast_to(shape).value.radius, 1.5)
        extrusion.shape = None
        self.assertIsNone(extrusion.shape)
        revolved = e.RevolvedAreaSolid()
        revolved.shape = p.RectangleShape(1.0, 2.0)
        self.assertIs(type(revolved.shape), p.Profile)
        swept = e.SweptAreaSolid()
        circle = e.Circle(2.0)
        swept.directrix = circle
        swept.shape = circle_shape
        self.assertIs(type(swept.directrix), e.Curve)
        self.assertEqual(e.Circle._cast_to(swept.directrix).value.radius, 2.0)
        swept.directrix = None
        self.assertIsNone(swept.directrix)

    def test_end_points(self):
        swept = e.SweptAreaSolid()
        start = swept.start_point
        self.assertIs(type(start), e.EndPoint)
        self.assertEqual((start.is_cartesian_point, start.as_value), (False, 0.0))
        swept.start_point = e.EndPoint(u.Vector3(1.0, 2.0, 3.0))
        swept.end_point = e.EndPoint.from_radian(1.5)
        self.assertIs(swept.start_point.is_cartesian_point, True)
        self.assertEqual(xyz(swept.start_point.as_point), (1.0, 2.0, 3.0))
        self.assertEqual(swept.end_point.as_value, 1.5)

    def test_operands(self):
        node, box = vantrel.Node("n"), e.Box()
        cases = [
            ((node,), {}, "call_000_Of", node),
            ((None,), {}, "call_000_Of", None),
            ((box,), {}, "call_001_Of", box),
            ((), {"mesh": box}, "call_001_Of", box),
            ((box, None), {}, "call_002_Of", box),
            ((), {"mesh": box, "transform": u.Matrix4()}, "call_002_Of", box),
        ]
        for args, kwargs, delegate, target in cases:
            with self.subTest(delegate=delegate, args=len(args), kwargs=sorted(kwargs)):
                operand, lines = si.journal_of(lambda: e.BooleanOperand.of(*args, **kwargs))
                self.assertIs(type(operand), e.BooleanOperand)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("%sBooleanOperand.%s(" % (NET, delegate)), lines)
                got = operand.operand
                if target is None:
                    self.assertIsNone(got)
                else:
                    self.assertIs(type(got), vantrel.Q3DObject)
                    self.assertTrue(got == target)
        _, lines = si.journal_of(lambda: e.BooleanOperand.of(box, None))
        self.assertTrue(lines[0].endswith("; opt absent kind=0 null)"), lines)
        _, lines = si.journal_of(lambda: e.BooleanOperand.of(box, u.Matrix4()))
        self.assertTrue(lines[0].endswith("; opt kind=1 handle type=Zantor.Vantrel.Utilities.Matrix4)"), lines)
        listed = ss.failure_texts(self, lambda: e.BooleanOperand.of(5), 3)
        self.assertEqual(listed[:2], ["can't build Node value from 'int'", "can't build Entity value from 'int'"])
        listed = ss.failure_texts(self, lambda: e.BooleanOperand.of(box, 5), 3)
        self.assertEqual(listed[2], "can't build Matrix4 value from 'int'")

    def test_boolean_operator(self):
        box, sphere = e.Box(), e.Sphere(0.5)
        operator = e.BooleanOperator(e.BooleanOperation.SUB, box, sphere)
        self.assertEqual(operator.operator, e.BooleanOperation.SUB)
        first, second = operator.first, operator.second
        self.assertIs(type(first), e.BooleanOperand)
        self.assertIs(type(first.operand), vantrel.Q3DObject)
        self.assertTrue(first.operand == box)
        self.assertTrue(second.operand == sphere)
        self.assertTrue(e.Sphere._cast_to(second.operand).value == sphere)
        operator.first = e.BooleanOperand.of(vantrel.Node("other"))
        self.assertEqual(vantrel.Node._cast_to(operator.first.operand).value.name, "other")
        operator.second = None
        self.assertIsNone(operator.second)
        # Any Q3DObject is an operand of the constructor: a node too.
        operator = e.BooleanOperator(e.BooleanOperation.ADD, vantrel.Node("a"), None)
        self.assertEqual(vantrel.Node._cast_to(operator.first.operand).value.name, "a")
        self.assertIsNone(operator.second)


class CastsTest(standin.HandleCheck, unittest.TestCase):
    def test_bridge_methods(self):
        box = e.Box(2.0, 3.0, 4.0)
        primitive = e.Primitive._cast_to(box).value
        self.assertIs(type(primitive), e.Primitive)
        self.assertTrue(primitive == box)
        narrowed = e.Box._cast_to(vantrel.Entity._cast_to(box).value).value
        self.assertIs(type(narrowed), e.Box)
        self.assertEqual(narrowed.width, 3.0)
        self.assertTrue(e.Primitive._is_assignable(box))
        self.assertFalse(e.Sphere._is_assignable(box))
        self.assertFalse(e.Box._is_assignable(None))
        self.assertFalse(e.LinearExtrusion._is_assignable(box))
        self.assertTrue(vantrel.Entity._is_assignable(e.HalfSpace()))
        self.assertFalse(e.BooleanOperand._is_assignable(box))
        self.assertTrue(e.BooleanOperand._is_assignable(e.BooleanOperand.of(None)))
        # Not castable, without asking .NET; None goes to .NET as a null
        # reference, which casts to null.
        self.assertEqual(e.Box._cast_as(None).status, 0)
        self.assertEqual(e.Box._cast_to(5).status, 0)
        nothing = e.Box._cast_to(None)
        self.assertEqual((nothing.status, nothing.value), (1, None))
        with self.assertRaises(TypeError) as caught:
            e.Box._reinterpret_obj(5)
        self.assertEqual(str(caught.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")

    def test_types(self):
        for name in SHAPES + SOLIDS:
            cls = getattr(e, name)
            with self.subTest(cls=name):
                self.assertIs(cls._qelbind_asserttp(), True)
                self.assertEqual(si.mirth_text(cls._type_of()), NET + name)
                self.assertEqual(si.mirth_text(cls().get_type()), NET + name)


class SceneTest(standin.HandleCheck, unittest.TestCase):
    def test_on_nodes_of_a_scene(self):
        scene = vantrel.Scene()
        root = scene.root_node
        box, sphere = e.Box("box", 1.0, 2.0, 3.0, 1, 1, 1), e.Sphere(0.5)
        camera, light = e.Camera("eye"), e.Light("lamp")
        for name, entity in (("box", box), ("sphere", sphere), ("camera", camera), ("light", light)):
            root.create_child_node(name, entity)
        children = root.child_nodes
        self.assertEqual([child.name for child in children], ["box", "sphere", "camera", "light"])
        placed = e.Box._cast_to(children[0].entity).value
        self.assertEqual((placed.name, placed.length, placed.height), ("box", 1.0, 3.0))
        self.assertTrue(e.Sphere._cast_to(children[1].entity).value == sphere)
        self.assertTrue(box.parent_node == children[0])
        self.assertTrue(sphere.scene == scene)
        extrusion = e.LinearExtrusion(p.CircleShape(1.0), 1.0)
        children[0].add_entity(extrusion)
        self.assertEqual(len(children[0].entities), 2)


def surface_of(mesh):
    """(points as (x, y, z), polygons) of a mesh."""
    points, polygons, _ = ms.describe(mesh)
    return [point[:3] for point in points], polygons


def newell(points, polygon):
    normal = [0.0, 0.0, 0.0]
    for i, index in enumerate(polygon):
        a, b = points[index], points[polygon[(i + 1) % len(polygon)]]
        normal[0] += (a[1] - b[1]) * (a[2] + b[2])
        normal[1] += (a[2] - b[2]) * (a[0] + b[0])
        normal[2] += (a[0] - b[0]) * (a[1] + b[1])
    return normal


def volume(points, polygons):
    """The signed volume the polygons enclose (positive facing outwards)."""
    total = 0.0
    for polygon in polygons:
        a = points[polygon[0]]
        for i in range(1, len(polygon) - 1):
            b, c = points[polygon[i]], points[polygon[i + 1]]
            total += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])
                      + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6
    return total


def unmatched_edges(polygons):
    """Edges not met once the other way round: none for a closed surface
    whose polygons all face one way."""
    edges = Counter()
    for polygon in polygons:
        for i, index in enumerate(polygon):
            edges[(index, polygon[(i + 1) % len(polygon)])] += 1
    return [edge for edge, count in edges.items() if edges[(edge[1], edge[0])] != count]


def bounds(points):
    return [(min(p[k] for p in points), max(p[k] for p in points)) for k in range(3)]


def obj_of(scene):
    stream = io.BytesIO()
    scene.save(stream, vantrel.FileFormat.WAVEFRONT_OBJ)
    return stream.getvalue().decode("ascii")


def obj_objects(text):
    """{object name: (vertex lines, face lines)} of OBJ text."""
    objects, current = {}, None
    for line in text.split("\n"):
        if line.startswith("o "):
            current = objects.setdefault(line[2:], ([], []))
        elif line.startswith("v "):
            current[0].append(tuple(float(c) for c in line.split()[1:4]))
        elif line.startswith("f "):
            current[1].append(line)
    return objects


class SurfaceChecks(object):
    def closed_solid(self, mesh, low=0.0, high=None):
        """The mesh's surface, checked closed and facing outwards, its volume
        within [low, high]."""
        points, polygons = surface_of(mesh)
        self.assertEqual(unmatched_edges(polygons), [])
        enclosed = volume(points, polygons)
        self.assertGreater(enclosed, low)
        if high is not None:
            self.assertLessEqual(enclosed, high + 1e-9)
        return points, polygons


class ShapeMeshTest(SurfaceChecks, standin.HandleCheck, unittest.TestCase):
    def test_box(self):
        mesh = e.Box().to_mesh()
        self.assertIs(type(mesh), e.Mesh)
        self.assertEqual(mesh.polygon_count, 6)
        points, polygons = self.closed_solid(mesh)
        self.assertEqual(sorted(points), sorted((x, y, z) for x in (-0.5, 0.5) for y in (-0.5, 0.5)
                                                for z in (-0.5, 0.5)))
        self.assertEqual([len(polygon) for polygon in polygons], [4] * 6)
        for polygon in polygons:
            # Each face looks away from the centre.
            normal = newell(points, polygon)
            centre = [sum(points[i][k] for i in polygon) / 4 for k in range(3)]
            self.assertGreater(sum(n * c for n, c in zip(normal, centre)), 0)
        sized = e.Box("b", 2.0, 3.0, 4.0, 2, 1, 3)
        points, polygons = self.closed_solid(sized.to_mesh())
        self.assertEqual(bounds(points), [(-1.0, 1.0), (-2.0, 2.0), (-1.5, 1.5)])
        self.assertAlmostEqual(volume(points, polygons), 24.0)
        # 2 x 3 along length and width, 2 x 1, 1 x 3 on the other faces.
        self.assertEqual(len(polygons), 2 * (2 * 3 + 2 * 1 + 1 * 3))
        self.assertEqual(ms.describe(sized.to_mesh())[2], [])

    def test_points_on_the_surfaces(self):
        def sphere(p):
            return math.sqrt(p[0] ** 2 + p[1] ** 2 + p[2] ** 2) - 2.0

        def torus(p):
            return math.hypot(math.hypot(p[0], p[2]) - 2.0, p[1]) - 0.5

        def dish(p):
            # A cap of the sphere of radius 1.25 about (0, -0.75, 0), cut at
            # y = 0: its base has only the rim's points.
            return math.sqrt(p[0] ** 2 + (p[1] + 0.75) ** 2 + p[2] ** 2) - 1.25

        def cylinder(p):
            # On the side, or on an end (y = +-1) within the radius.
            side = math.hypot(p[0], p[2]) - 1.0
            return 0.0 if abs(abs(p[1]) - 1.0) < 1e-12 and math.hypot(p[0], p[2]) <= 1.0 + 1e-12 else side

        cases = [
            (e.Sphere(2.0), sphere, 16 * 7 + 2, 16 * 8, 4.0 / 3 * math.pi * 8),
            (e.Sphere("s", 2.0, 32, 16, 0.0, TWO_PI, 0.0, math.pi), sphere, 32 * 15 + 2, 32 * 16, 4.0 / 3 * math.pi * 8),
            (e.Torus(2.0, 0.5), torus, 12 * 24, 12 * 24, 2 * math.pi ** 2 * 2 * 0.25),
            (e.Dish(1.0, 0.5), dish, 16 * 8 + 1, 16 * 8 + 1, math.pi * 0.5 / 6 * (3 + 0.25)),
            # The ends are one polygon each.
            (e.Cylinder(1.0, 2.0), cylinder, 16 * 2, 16 + 2, 2 * math.pi),
            (e.Cylinder("c", 1.0, 1.0, 2.0, 8, 4, False, 0.0, TWO_PI), cylinder, 8 * 5, 8 * 4 + 2, 2 * math.pi),
        ]
        for shape, distance, point_count, polygon_count, full in cases:
            with self.subTest(shape=type(shape).__name__, points=point_count):
                points, polygons = self.closed_solid(shape.to_mesh(), 0.9 * full, full)
                self.assertEqual((len(points), len(polygons)), (point_count, polygon_count))
                self.assertLess(max(abs(distance(p)) for p in points), 1e-9)
        # The poles of a sphere close with triangles.
        _, polygons = surface_of(e.Sphere(1.0, 8, 4).to_mesh())
        self.assertEqual(Counter(len(polygon) for polygon in polygons), Counter({3: 16, 4: 16}))

    def test_flat_and_pointed_shapes(self):
        points, polygons = self.closed_solid(e.Pyramid(2.0, 2.0, 3.0).to_mesh())
        self.assertEqual(sorted(points), [(-1.0, 0.0, -1.0), (-1.0, 0.0, 1.0), (0.0, 3.0, 0.0), (1.0, 0.0, -1.0),
                                          (1.0, 0.0, 1.0)])
        self.assertAlmostEqual(volume(points, polygons), 4.0)
        frustum = e.Pyramid(2.0, 2.0, 1.0, 1.0, 3.0)
        frustum.bottom_offset = u.Vector3(0.5, 0.0, 0.0)
        points, polygons = self.closed_solid(frustum.to_mesh())
        self.assertEqual((len(points), len(polygons)), (8, 6))
        self.assertEqual(bounds(points), [(-0.5, 1.5), (0.0, 3.0), (-1.0, 1.0)])
        self.assertAlmostEqual(volume(points, polygons), 7.0)
        cone = e.Cylinder(0.0, 1.0, 3.0)
        points, polygons = self.closed_solid(cone.to_mesh())
        self.assertEqual(sum(1 for p in points if p == (0.0, 1.5, 0.0)), 1)
        plane = e.Plane("p", 2.0, 4.0, 2, 2)
        plane.up = u.Vector3(1.0, 0.0, 0.0)
        points, polygons = surface_of(plane.to_mesh())
        self.assertEqual((len(points), len(polygons)), (9, 4))
        self.assertEqual(max(abs(p[0]) for p in points), 0.0)
        self.assertEqual(sorted(set(abs(round(p[1], 12)) for p in points) | set(abs(round(p[2], 12)) for p in points)),
                         [0.0, 1.0, 2.0])
        for polygon in polygons:
            normal = newell(points, polygon)
            self.assertGreater(normal[0], 0)
            self.assertAlmostEqual(normal[1], 0)
        ring = e.RectangularTorus("r")
        points, polygons = self.closed_solid(ring.to_mesh(), high=math.pi * (1 - 0.25) * 0.5)
        radii = set(round(math.hypot(p[0], p[2]), 9) for p in points)
        self.assertEqual(radii, {0.5, 1.0})

    def test_parts_of_a_turn_are_closed(self):
        cylinder = e.Cylinder()
        cylinder.theta_length = math.pi
        points, polygons = self.closed_solid(cylinder.to_mesh(), high=math.pi / 2)
        cylinder.generate_fan_cylinder = True
        fan_points, fan_polygons = self.closed_solid(cylinder.to_mesh(), high=math.pi / 2)
        self.assertEqual(len(fan_points), len(points))
        self.assertEqual(len(fan_polygons), len(polygons) + 2 * 16 - 2)
        cylinder.open_ended = True
        _, polygons = surface_of(cylinder.to_mesh())
        self.assertEqual(len(polygons), 16)
        ring = e.RectangularTorus()
        ring.arc = -math.pi
        self.closed_solid(ring.to_mesh(), high=math.pi * 0.75 * 0.5 / 2)
        torus = e.Torus(2.0, 0.5, math.pi)
        points, polygons = surface_of(torus.to_mesh())
        self.assertEqual(len(unmatched_edges(polygons)), 2 * 12)

    def test_meshes_are_new_and_named(self):
        box = e.Box("crate", 1.0, 1.0, 1.0, 1, 1, 1)
        first, second = box.to_mesh(), box.to_mesh()
        self.assertIsNot(first, second)
        self.assertFalse(first == second)
        self.assertEqual(first.name, "crate")
        _, lines = si.journal_of(lambda: e.Primitive.to_mesh(box))
        self.assertEqual(lines, ["%sPrimitive.call_000_ToMesh(this kind=0 handle type=%sBox)" % (NET, NET)])
        _, lines = si.journal_of(box.to_mesh)
        self.assertEqual(lines, ["%sBox.call_000_ToMesh(this kind=0 handle type=%sBox)" % (NET, NET)])
        # A changed parameter changes the next mesh, not the last one.
        box.length = 3.0
        self.assertEqual(bounds(surface_of(box.to_mesh())[0])[0], (-1.5, 1.5))
        self.assertEqual(bounds(surface_of(first)[0])[0], (-0.5, 0.5))

    def test_through_imeshconvertible(self):
        sphere = e.Sphere(1.0, 8, 4)
        bound = e.IMeshConvertible._cast_to(sphere)
        self.assertTrue(bound.status)
        self.assertEqual(ms.describe(bound.value.to_mesh()), ms.describe(sphere.to_mesh()))
        for obj, convertible in ((e.Box(), True), (e.LinearExtrusion(), True), (e.BooleanOperator(), True),
                                 (e.HalfSpace(), False), (e.BooleanOperand.of(None), False)):
            with self.subTest(cls=type(obj).__name__):
                self.assertIs(e.IMeshConvertible._is_assignable(obj), convertible)

    def test_refusals(self):
        sphere = e.Sphere()
        sphere.width_segments = 5000
        dish = e.Dish(1.0, 0.0)
        bare = e.Primitive._cast_to(e.Box()).value
        cases = [
            (sphere.to_mesh, ss.proxy("System.InvalidOperationException",
                                      "Zantor.Vantrel.Entities.Sphere.WidthSegments is 5000; a shape takes at most "
                                      "4096 segments.")),
            (dish.to_mesh, ss.proxy("System.InvalidOperationException", "A dish needs a positive radius and height.")),
            (e.Box.__new__(e.Box).to_mesh, ss.NULL_REFERENCE),
            (e.Sphere("big", 1.0, 4000, 4000, 0.0, 1.0, 0.0, 1.0).to_mesh,
             ss.proxy("System.InvalidOperationException", "A surface takes at most 1048576 points.")),
        ]
        for call, text in cases:
            with self.assertRaises(RuntimeError) as caught:
                call()
            self.assertEqual(str(caught.exception), text)
        # Too few segments count as the least a shape takes.
        sphere.width_segments = 1
        sphere.height_segments = -4
        _, polygons = surface_of(sphere.to_mesh())
        self.assertEqual(len(polygons), 3 * 2)
        self.assertEqual(surface_of(bare.to_mesh())[0], surface_of(e.Box().to_mesh())[0])


class SolidMeshTest(SurfaceChecks, standin.HandleCheck, unittest.TestCase):
    def test_extrusions(self):
        extrusion = e.LinearExtrusion(p.RectangleShape(2.0, 3.0), 4.0)
        points, polygons = self.closed_solid(extrusion.to_mesh())
        self.assertEqual((len(points), len(polygons)), (8, 6))
        self.assertEqual(bounds(points), [(-1.0, 1.0), (-1.5, 1.5), (0.0, 4.0)])
        self.assertAlmostEqual(volume(points, polygons), 24.0)
        extrusion.center = True
        extrusion.direction = u.Vector3(0.0, 0.0, -2.0)
        points, _ = self.closed_solid(extrusion.to_mesh())
        self.assertEqual(bounds(points)[2], (-2.0, 2.0))
        extrusion.slices = 4
        extrusion.twist = math.pi / 2
        points, polygons = self.closed_solid(extrusion.to_mesh())
        self.assertEqual((len(points), len(polygons)), (20, 18))
        top = [q for q in points if q[2] == -2.0]
        self.assertEqual(sorted((round(q[0], 9), round(q[1], 9)) for q in top),
                         [(-1.5, -1.0), (-1.5, 1.0), (1.5, -1.0), (1.5, 1.0)])
        hollow = p.HollowCircleShape()
        hollow.radius = 2.0
        hollow.wall_thickness = 1.0
        points, polygons = self.closed_solid(e.LinearExtrusion(hollow, 1.0).to_mesh(), high=3 * math.pi)
        self.assertEqual(set(round(math.hypot(q[0], q[1]), 9) for q in points), {1.0, 2.0})
        section = p.LShape()
        section.depth, section.width, section.thickness = 10.0, 6.0, 1.0
        points, polygons = self.closed_solid(e.LinearExtrusion(section, 2.0).to_mesh())
        self.assertAlmostEqual(volume(points, polygons), 2 * (6.0 + 9.0))

    def test_revolved_and_swept(self):
        revolved = e.RevolvedAreaSolid()
        revolved.shape = p.RectangleShape(1.0, 1.0)
        revolved.origin = u.Vector3(-2.0, 0.0, 0.0)
        points, polygons = self.closed_solid(revolved.to_mesh(), high=2 * math.pi * 2.0)
        # Every point 1.5 or 2.5 from the axis through (-2, 0, 0) along Y.
        self.assertEqual(set(round(math.hypot(q[0] + 2.0, q[2]), 9) for q in points), {1.5, 2.5})
        self.assertEqual(len(polygons), 4 * 32)
        revolved.angle_end = math.pi
        _, polygons = self.closed_solid(revolved.to_mesh(), high=math.pi * 2.0)
        self.assertEqual(len(polygons), 4 * 16 + 2)
        swept = e.SweptAreaSolid()
        swept.shape = p.CircleShape(0.5)
        swept.directrix = e.Circle(3.0)
        points, _ = self.closed_solid(swept.to_mesh(), high=2 * math.pi * 3.0 * math.pi * 0.25)
        self.assertLess(max(abs(math.hypot(math.hypot(q[0], q[1]) - 3.0, q[2]) - 0.5) for q in points), 1e-9)
        swept.start_point = e.EndPoint(0.0)
        swept.end_point = e.EndPoint(math.pi)
        points, _ = self.closed_solid(swept.to_mesh(), high=math.pi * 3.0 * math.pi * 0.25)
        self.assertGreaterEqual(min(q[1] for q in points), -0.5 - 1e-9)

    def test_solids_lacking_what_makes_them(self):
        text = ss.proxy("System.InvalidOperationException", "The Zantor.Vantrel.Entities.%s has no shape.")
        swept = e.SweptAreaSolid()
        swept.shape = p.CircleShape(1.0)
        cases = [
            (e.LinearExtrusion().to_mesh, text % "LinearExtrusion"),
            (e.RevolvedAreaSolid().to_mesh, text % "RevolvedAreaSolid"),
            (swept.to_mesh, ss.proxy("System.InvalidOperationException", "The swept solid has no directrix.")),
            (e.LinearExtrusion(p.Text(), 1.0).to_mesh,
             ss.proxy("System.NotSupportedException", "The profile Zantor.Vantrel.Profiles.Text has no area of its own.")),
            (e.LinearExtrusion(p.ArbitraryProfile(), 1.0).to_mesh,
             ss.proxy("System.InvalidOperationException", "The profile has no curve.")),
            (e.BooleanOperator().to_mesh,
             ss.proxy("System.InvalidOperationException", "The boolean operator has no first operand.")),
        ]
        for call, expected in cases:
            with self.assertRaises(RuntimeError) as caught:
                call()
            self.assertEqual(str(caught.exception), expected)

    def test_boolean_operators(self):
        box, sphere = e.Box(), e.Sphere(0.25, 8, 4)
        union = e.BooleanOperator(e.BooleanOperation.ADD, box, sphere)
        union.name = "both"
        mesh = union.to_mesh()
        points, polygons = surface_of(mesh)
        box_points, box_polygons = surface_of(box.to_mesh())
        sphere_points, sphere_polygons = surface_of(sphere.to_mesh())
        self.assertEqual(points, box_points + sphere_points)
        self.assertEqual(len(polygons), len(box_polygons) + len(sphere_polygons))
        self.assertEqual(mesh.name, "both")
        union.second = e.BooleanOperand.of(sphere, u.Matrix4.translate(5.0, 0.0, 0.0))
        points, _ = surface_of(union.to_mesh())
        self.assertEqual(points[len(box_points):], [(x + 5.0, y, z) for x, y, z in sphere_points])
        union.operator = e.BooleanOperation.SUB
        with self.assertRaises(RuntimeError) as caught:
            union.to_mesh()
        self.assertEqual(str(caught.exception), ss.proxy(
            "System.NotSupportedException",
            "Boolean operations other than ADD need a solid modeller, which this build does not have."))
        camera_node = vantrel.Node("eye")
        camera_node.add_entity(e.Camera())
        nothing = e.BooleanOperator(e.BooleanOperation.ADD, box, e.Camera())
        with self.assertRaises(RuntimeError) as caught:
            nothing.to_mesh()
        self.assertEqual(str(caught.exception), ss.proxy(
            "System.NotSupportedException", "The Zantor.Vantrel.Entities.Camera object cannot be turned into a mesh."))
        # A node stands for the meshes of its entities.
        node = vantrel.Node("n")
        node.add_entity(e.Box())
        node.add_entity(e.Pyramid())
        points, polygons = surface_of(e.BooleanOperator(e.BooleanOperation.ADD, node, camera_node).to_mesh())
        self.assertEqual((len(points), len(polygons)), (8 + 5, 6 + 5))


class MainRoadTest(standin.HandleCheck, unittest.TestCase):
    def test_scene_of_shapes_saved_as_obj(self):
        scene = vantrel.Scene()
        root = scene.root_node
        box_node = root.create_child_node("box", e.Box(2.0, 2.0, 2.0))
        box_node.transform.translation = u.Vector3(10.0, 0.0, 0.0)
        root.create_child_node("sphere", e.Sphere(1.5))
        root.create_child_node("camera", e.Camera("eye"))
        root.create_child_node("light", e.Light("lamp"))
        objects = obj_objects(obj_of(scene))
        self.assertEqual(sorted(objects), ["box", "sphere"])
        box_points, box_faces = objects["box"]
        self.assertEqual((len(box_points), len(box_faces)), (8, 6))
        self.assertEqual(sorted(box_points), sorted((x, y, z) for x in (9.0, 11.0) for y in (-1.0, 1.0)
                                                    for z in (-1.0, 1.0)))
        sphere_points, sphere_faces = objects["sphere"]
        self.assertEqual((len(sphere_points), len(sphere_faces)), (114, 128))
        self.assertLess(max(abs(math.sqrt(x * x + y * y + z * z) - 1.5) for x, y, z in sphere_points), 1e-9)
        # The sphere's faces refer to its own vertices, after the box's.
        indices = [int(i) for face in sphere_faces for i in face.split()[1:]]
        self.assertEqual((min(indices), max(indices)), (9, 8 + 114))
        # Read back: the meshes of the shapes.
        again = vantrel.Scene()
        again.open(io.BytesIO(obj_of(scene).encode("ascii")))
        nodes = again.root_node.child_nodes
        self.assertEqual([node.name for node in nodes], ["box", "sphere"])
        self.assertEqual(e.Mesh._cast_to(nodes[1].entity).value.polygon_count, 128)

    def test_scene_with_a_material_and_an_animation_through_an_obj_file(self):
        # One scene: the shapes, a camera and a light on nodes, a textured
        # material on the box's node, a clip moving the box; saved to an OBJ
        # file, which holds the shapes' meshes, and read back.
        scene = vantrel.Scene()
        root = scene.root_node
        wood = s.Texture("wood")
        wood.file_name = "wood.png"
        material = s.LambertMaterial("varnish")
        material.set_texture(s.Material.MAP_DIFFUSE, wood)
        box_node = root.create_child_node("box", e.Box(2.0, 2.0, 2.0), material)
        root.create_child_node("sphere", e.Sphere(1.5))
        root.create_child_node("camera", e.Camera("eye"))
        root.create_child_node("light", e.Light("lamp"))
        self.assertEqual([n.name for n in root.child_nodes], ["box", "sphere", "camera", "light"])
        on_node = s.LambertMaterial._cast_to(box_node.material).value
        self.assertEqual(on_node.name, "varnish")
        self.assertTrue(on_node.get_texture(s.Material.MAP_DIFFUSE) == wood)
        self.assertIsNone(on_node.get_texture(s.Material.MAP_SPECULAR))
        slots = list(on_node)
        self.assertEqual([type(slot) for slot in slots], [s.TextureSlot])
        self.assertEqual(slots[0].slot_name, s.Material.MAP_DIFFUSE)
        self.assertEqual(s.Texture._cast_to(slots[0].texture).value.file_name, "wood.png")
        clip = scene.create_animation_clip("move")
        animation = clip.create_animation_node("box")
        sequence = animation.get_keyframe_sequence(box_node.transform, "Translation", "X", True)
        sequence.add(0.0, 0.0)
        sequence.add(1.0, 10.0)
        self.assertTrue(scene.get_animation_clip("move") == clip)
        self.assertEqual([n.name for n in clip.animations], ["box"])
        again = animation.get_keyframe_sequence(box_node.transform, "Translation", "X", False)
        self.assertTrue(again == sequence)
        self.assertEqual([(f.time, f.value) for f in again], [(0.0, 0.0), (1.0, 10.0)])
        self.assertEqual(len(animation.bind_points), 1)
        directory = tempfile.mkdtemp()
        try:
            target = os.path.join(directory, "scene.obj")
            scene.save(target, vantrel.FileFormat.WAVEFRONT_OBJ)
            with open(target) as handle:
                text = handle.read()
            reopened = vantrel.Scene.from_file(target)
        finally:
            shutil.rmtree(directory)
        lines = text.split("\n")
        self.assertEqual(len([line for line in lines if line.startswith("v ")]), 8 + 114)
        self.assertEqual(len([line for line in lines if line.startswith("f ")]), 6 + 128)
        objects = obj_objects(text)
        self.assertEqual(sorted(objects), ["box", "sphere"])
        self.assertEqual(sorted(objects["box"][0]), sorted((x, y, z) for x in (-1.0, 1.0) for y in (-1.0, 1.0)
                                                           for z in (-1.0, 1.0)))
        self.assertLess(max(abs(math.sqrt(x * x + y * y + z * z) - 1.5) for x, y, z in objects["sphere"][0]), 1e-9)
        nodes = reopened.root_node.child_nodes
        self.assertEqual([n.name for n in nodes], ["box", "sphere"])
        meshes = [e.Mesh._cast_to(n.entity).value for n in nodes]
        self.assertEqual([(len(ms.describe(m)[0]), m.polygon_count) for m in meshes], [(8, 6), (114, 128)])
        written = [point[:3] for point in ms.describe(meshes[0])[0]]
        self.assertEqual(sorted(written), sorted(objects["box"][0]))

    def test_solids_and_surfaces_in_obj(self):
        scene = vantrel.Scene()
        scene.root_node.create_child_node("bar", e.LinearExtrusion(p.RectangleShape(1.0, 1.0), 3.0))
        scene.root_node.create_child_node("ground", e.HalfSpace())
        objects = obj_objects(obj_of(scene))
        self.assertEqual(sorted(objects), ["bar"])
        self.assertEqual((len(objects["bar"][0]), len(objects["bar"][1])), (8, 6))


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
"""

    def test_primitive_table(self):
        text = not_ready(BRIDGE["Primitive"], "get_ReceiveShadows", -3)
        chained = ss.REFERENCED + " <- " + text
        lines = self.run_lines("""
attempt("primitive", lambda: e.Primitive())
attempt("box", lambda: e.Box())
attempt("cylinder", lambda: e.Cylinder(1.0, 2.0))
attempt("cylinder again", lambda: e.Cylinder(1.0, 2.0))
attempt("sphere cast", lambda: e.Sphere._cast_to(None))
attempt("torus is_assignable", lambda: e.Torus._is_assignable(None))
attempt("extrusion", lambda: e.LinearExtrusion())
""", "%s:get_ReceiveShadows=-3" % BRIDGE["Primitive"])
        self.assertEqual(lines, ["primitive: " + text, "box: " + chained, "cylinder: " + chained,
                                 "cylinder again: " + chained, "sphere cast: " + chained,
                                 "torus is_assignable: " + chained, "extrusion: ok"])

    def test_entity_table(self):
        text = ss.not_ready_text("Entity", "get_Excluded", -2)
        chained = ss.REFERENCED + " <- " + text
        lines = self.run_lines("""
attempt("box", lambda: e.Box())
attempt("half space", lambda: e.HalfSpace())
attempt("operator", lambda: e.BooleanOperator())
attempt("operand", lambda: e.BooleanOperand.of(None))
""", "%s:get_Excluded=-2" % ss.BRIDGE["Entity"])
        self.assertEqual(lines, ["box: " + chained, "half space: " + chained, "operator: " + chained,
                                 "operand: ok"])

    def test_own_tables(self):
        text = not_ready(BRIDGE["BooleanOperand"], "get_Operand", -5)
        lines = self.run_lines("""
attempt("of before parsing", lambda: e.BooleanOperand.of(1, 2, 3))
attempt("operand cast", lambda: e.BooleanOperand._cast_as(None))
attempt("operator", lambda: e.BooleanOperator())
attempt("first", lambda: setattr(e.BooleanOperator(), "first", e.Box()))
""", "%s:get_Operand=-5" % BRIDGE["BooleanOperand"])
        self.assertEqual(lines, ["of before parsing: " + text, "operand cast: " + text, "operator: ok",
                                 "first: " + text])


if __name__ == "__main__":
    unittest.main()
