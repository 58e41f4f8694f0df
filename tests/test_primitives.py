"""The primitive shapes and the solids of zantor.vantrel.entities: Primitive
and its eight shapes, LinearExtrusion, RevolvedAreaSolid, SweptAreaSolid,
HalfSpace, BooleanOperator and BooleanOperand. Registration and bases, the
constructor overloads and what .NET receives from each (the stand-in's
journal), their failure lists, the parameters through their own and the
base's tables, refusal texts, the declared result types, the operands'
factory, null handles, readiness (in subprocesses), and the shapes and
solids on the nodes of a scene."""
import ctypes
import math
import types
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor.vantrel import profiles as p
from zantor.vantrel import utilities as u

import interop_standin as si
import scene_standin as ss
import standin
from standin import run_snippet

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


def journal_of(action):
    """What `action` returns and the journal lines it wrote."""
    si.journal()
    result = action()
    return result, si.journal()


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
        (value, lines) = journal_of(lambda: box.cast_shadows)
        self.assertIs(value, True)
        self.assertEqual(lines, ["%sPrimitive.get_CastShadows(this kind=0 handle type=%sBox)" % (NET, NET)])
        box.receive_shadows = False
        self.assertIs(e.Primitive.receive_shadows.__get__(box), False)


class ConstructorsTest(standin.HandleCheck, unittest.TestCase):
    """Each overload by position and by keyword: the delegate .NET receives the
    call through, and the parameters it keeps."""

    def check(self, cls, args, kwargs, delegate, expected):
        obj, lines = journal_of(lambda: cls(*args, **kwargs))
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
        _, lines = journal_of(lambda: setattr(plane, "up", u.Vector3(0.0, 0.0, 1.0)))
        self.assertEqual(lines, ["%sPlane.set_Up(this kind=0 handle type=%sPlane; kind=1 handle "
                                 "type=Zantor.Vantrel.Utilities.Vector3)" % (NET, NET)])
        box = e.Box()
        _, lines = journal_of(lambda: setattr(box, "cast_shadows", False))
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
                operand, lines = journal_of(lambda: e.BooleanOperand.of(*args, **kwargs))
                self.assertIs(type(operand), e.BooleanOperand)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("%sBooleanOperand.%s(" % (NET, delegate)), lines)
                got = operand.operand
                if target is None:
                    self.assertIsNone(got)
                else:
                    self.assertIs(type(got), vantrel.Q3DObject)
                    self.assertTrue(got == target)
        _, lines = journal_of(lambda: e.BooleanOperand.of(box, None))
        self.assertTrue(lines[0].endswith("; opt absent kind=0 null)"), lines)
        _, lines = journal_of(lambda: e.BooleanOperand.of(box, u.Matrix4()))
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
        # Not castable, without asking .NET.
        self.assertFalse(e.Box._cast_as(None))
        self.assertFalse(e.Box._cast_to(5))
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


READINESS = """
import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
def attempt(label, action):
    try:
        action()
        print("%s: ok" % label)
    except TypeError as error:
        chain = str(error)
        if error.__cause__ is not None:
            chain += " <- " + str(error.__cause__)
            if error.__context__ is not error.__cause__:
                chain += " (context differs)"
        print("%s: %s" % (label, chain))
"""


def not_ready(bridge, method, code):
    return ("While initializing the host for the '%s (Assembly=WrpInterop.Zantor.Vantrel)' type, an error "
            "occurred - Method '%s' not found (error=%d)" % (bridge, method, code))


class ReadinessTest(unittest.TestCase):
    def run_lines(self, body, fail):
        code, out, err = run_snippet(READINESS + body, STANDIN_FAIL_DELEGATES=fail)
        self.assertEqual(code, 0, err)
        return out.splitlines()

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
