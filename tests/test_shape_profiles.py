"""The parameterized profiles of zantor.vantrel.profiles: the round and
rectangular shapes (CircleShape, HollowCircleShape, EllipseShape,
RectangleShape, HollowRectangleShape, TrapeziumShape) and the sections
(CShape, HShape, LShape, TShape, UShape, ZShape). Registration and order,
construction and its failure lists, the double properties, the hollow
shapes' members served by their base's table, get_extent against extents
computed by hand from the dimensions, and readiness (in subprocesses)."""
import ctypes
import unittest

from zantor.vantrel import profiles as p
from zantor.vantrel import utilities as u

import curve_standin as cs
import interop_standin as si
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

NET = "Zantor.Vantrel.Profiles."
PREFIX = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Profiles."
BRIDGE = {
    "ParameterizedProfile": PREFIX + "WrpCs_Paramete_5DD361A7",
    "CircleShape": PREFIX + "WrpCs_CircleSh_C098F214",
    "HollowCircleShape": PREFIX + "WrpCs_HollowCi_F725FF19",
    "UShape": PREFIX + "WrpCs_UShape_57891143",
}
NUMERIC = "numeric argument expected, got '%s'"

# Each class, its base and its own properties in table order.
SHAPES = [
    ("CShape", "ParameterizedProfile", ["depth", "width", "girth", "wall_thickness", "internal_fillet_radius"]),
    ("ZShape", "ParameterizedProfile",
     ["depth", "flange_width", "web_thickness", "flange_thickness", "fillet_radius", "edge_radius"]),
    ("CircleShape", "ParameterizedProfile", ["radius"]),
    ("EllipseShape", "ParameterizedProfile", ["semi_axis1", "semi_axis2"]),
    ("UShape", "ParameterizedProfile",
     ["depth", "flange_width", "web_thickness", "flange_thickness", "fillet_radius", "edge_radius"]),
    ("HShape", "ParameterizedProfile",
     ["overall_depth", "bottom_flange_width", "top_flange_width", "top_flange_thickness", "top_flange_edge_radius",
      "top_flange_fillet_radius", "bottom_flange_thickness", "web_thickness", "bottom_flange_fillet_radius",
      "bottom_flange_edge_radius"]),
    ("TrapeziumShape", "ParameterizedProfile", ["bottom_x_dim", "top_x_dim", "y_dim", "top_x_offset"]),
    ("LShape", "ParameterizedProfile", ["depth", "width", "thickness", "fillet_radius", "edge_radius"]),
    ("TShape", "ParameterizedProfile",
     ["depth", "flange_width", "web_thickness", "flange_thickness", "fillet_radius", "flange_edge_radius",
      "web_edge_radius"]),
    ("RectangleShape", "ParameterizedProfile", ["rounding_radius", "x_dim", "y_dim"]),
    ("HollowCircleShape", "CircleShape", ["wall_thickness"]),
    ("HollowRectangleShape", "RectangleShape", ["wall_thickness", "inner_fillet_radius"]),
]

# (class, dimensions, extent computed by hand): the full width along X and
# height along Y. Radii and thicknesses that do not reach the outline are set
# too, to show they do not count.
EXTENTS = [
    ("CircleShape", {"radius": 1.25}, (2.5, 2.5)),
    ("HollowCircleShape", {"radius": 2.0, "wall_thickness": 0.5}, (4.0, 4.0)),
    ("EllipseShape", {"semi_axis1": 3.0, "semi_axis2": 0.5}, (6.0, 1.0)),
    ("RectangleShape", {"x_dim": 4.0, "y_dim": 1.5, "rounding_radius": 0.25}, (4.0, 1.5)),
    ("HollowRectangleShape", {"x_dim": 3.0, "y_dim": 2.0, "wall_thickness": 0.2, "inner_fillet_radius": 0.1},
     (3.0, 2.0)),
    # The top edge overhangs on the right: from 0 to 1 + 4.
    ("TrapeziumShape", {"bottom_x_dim": 4.0, "top_x_dim": 4.0, "top_x_offset": 1.0, "y_dim": 2.0}, (5.0, 2.0)),
    # The top edge overhangs on the left: from -1 to 4.
    ("TrapeziumShape", {"bottom_x_dim": 4.0, "top_x_dim": 2.0, "top_x_offset": -1.0, "y_dim": 2.0}, (5.0, 2.0)),
    # The top edge within the bottom one.
    ("TrapeziumShape", {"bottom_x_dim": 4.0, "top_x_dim": 2.0, "top_x_offset": 1.0, "y_dim": 3.0}, (4.0, 3.0)),
    ("CShape", {"depth": 10.0, "width": 4.0, "girth": 1.0, "wall_thickness": 0.5}, (4.0, 10.0)),
    ("LShape", {"depth": 6.0, "width": 3.0, "thickness": 0.5, "fillet_radius": 0.2}, (3.0, 6.0)),
    ("TShape", {"depth": 5.0, "flange_width": 4.0, "web_thickness": 0.5, "flange_thickness": 0.5}, (4.0, 5.0)),
    ("UShape", {"depth": 8.0, "flange_width": 3.0, "web_thickness": 0.5, "flange_thickness": 0.5}, (3.0, 8.0)),
    # Each flange runs from one face of the web: 2 * 3 - 0.5.
    ("ZShape", {"depth": 8.0, "flange_width": 3.0, "web_thickness": 0.5, "flange_thickness": 0.5}, (5.5, 8.0)),
    ("HShape", {"overall_depth": 12.0, "bottom_flange_width": 5.0, "top_flange_width": 6.0, "web_thickness": 1.0},
     (6.0, 12.0)),
    ("HShape", {"overall_depth": 12.0, "bottom_flange_width": 7.0, "top_flange_width": 6.0}, (7.0, 12.0)),
]


def this(name):
    return "this kind=0 handle type=" + NET + name


class RegistrationTest(standin.HandleCheck, unittest.TestCase):
    def test_classes(self):
        for name, base, properties in SHAPES:
            cls = getattr(p, name)
            with self.subTest(cls=name):
                self.assertEqual(cls.__bases__, (getattr(p, base),))
                self.assertEqual([key for key, value in vars(cls).items()
                                  if type(value).__name__ == "getset_descriptor"], properties)
                hollow = name.startswith("Hollow")
                self.assertEqual("get_extent" in vars(cls), not hollow)

    def test_module_order(self):
        listed = [name for name in vars(p) if name in [entry[0] for entry in SHAPES]]
        self.assertEqual(listed, ["CShape", "ZShape", "CircleShape", "EllipseShape", "UShape", "HShape",
                                  "TrapeziumShape", "LShape", "TShape", "RectangleShape", "HollowCircleShape",
                                  "HollowRectangleShape"])


class ConstructionTest(standin.HandleCheck, unittest.TestCase):
    def test_without_arguments(self):
        for name, _, properties in SHAPES:
            with self.subTest(cls=name):
                made, lines = si.journal_of(getattr(p, name))
                self.assertEqual(lines, [NET + "%s.ctor_000_%s()" % (name, name)])
                for prop in properties:
                    self.assertEqual(getattr(made, prop), 0.0)

    def test_with_dimensions(self):
        cases = [
            (lambda: p.CircleShape(2.0), "CircleShape.ctor_001_CircleShape(double 2)", {"radius": 2.0}),
            (lambda: p.CircleShape(radius=0.5), "CircleShape.ctor_001_CircleShape(double 0.5)", {"radius": 0.5}),
            (lambda: p.RectangleShape(3.0, 4.0), "RectangleShape.ctor_001_RectangleShape(double 3; double 4)",
             {"x_dim": 3.0, "y_dim": 4.0}),
            (lambda: p.RectangleShape(ydim=4.0, xdim=3.0), "RectangleShape.ctor_001_RectangleShape(double 3; double 4)",
             {"x_dim": 3.0, "y_dim": 4.0}),
        ]
        for action, line, values in cases:
            with self.subTest(line=line):
                made, lines = si.journal_of(action)
                self.assertEqual(lines, [NET + line])
                for name, value in values.items():
                    self.assertEqual(getattr(made, name), value)

    def test_failure_lists(self):
        cases = [
            (lambda: p.CircleShape(2), NUMERIC % "int"),
            (lambda: p.CircleShape(radius=None), NUMERIC % "NoneType"),
            (lambda: p.RectangleShape(x_dim=1.0, y_dim=2.0), None),
            (lambda: p.RectangleShape(1.0), None),
            (lambda: p.RectangleShape(1.0, 2), NUMERIC % "int"),
        ]
        si.journal()
        for action, second in cases:
            texts = ss.failure_texts(self, action, 2)
            if second is not None:
                self.assertEqual(texts[1], second)
        self.assertEqual(si.journal(), [])

    def test_one_overload_gives_the_parsers_error(self):
        for name in ("EllipseShape", "TrapeziumShape", "HollowCircleShape", "HollowRectangleShape", "CShape",
                     "HShape", "LShape", "TShape", "UShape", "ZShape"):
            cls = getattr(p, name)
            for args, kwargs in (((1.0,), {}), ((), {"depth": 1.0})):
                with self.subTest(cls=name, args=args):
                    with self.assertRaises(TypeError) as caught:
                        cls(*args, **kwargs)
                    self.assertIsInstance(caught.exception.args[0], str)


class PropertiesTest(standin.HandleCheck, unittest.TestCase):
    def test_every_dimension_is_kept_apart(self):
        for name, _, properties in SHAPES:
            made = getattr(p, name)()
            for index, prop in enumerate(properties):
                setattr(made, prop, 0.5 + index)
            with self.subTest(cls=name):
                self.assertEqual([getattr(made, prop) for prop in properties],
                                 [0.5 + index for index in range(len(properties))])

    def test_refusals(self):
        shape = p.HShape()
        shape.web_thickness = 5.0
        for value, name in ((5, "int"), (True, "bool"), ("5", "str"), (None, "NoneType")):
            with self.assertRaises(TypeError) as caught:
                shape.web_thickness = value
            self.assertEqual(str(caught.exception), NUMERIC % name)
        self.assertEqual(shape.web_thickness, 5.0)
        cases = [(p.UShape(), "depth"), (p.HollowCircleShape(), "radius"), (p.HollowRectangleShape(), "x_dim"),
                 (p.TShape(), "web_edge_radius")]
        for obj, prop in cases:
            with self.assertRaises(AttributeError) as caught:
                delattr(obj, prop)
            self.assertEqual(str(caught.exception), "'zantor.vantrel.profiles.%s' object does not support deletion "
                                                    "of '%s' property" % (type(obj).__name__, prop))

    def test_hollow_shapes_use_their_bases_tables(self):
        hollow = p.HollowRectangleShape()
        _, lines = si.journal_of(lambda: setattr(hollow, "x_dim", 2.0))
        self.assertEqual(lines, [NET + "RectangleShape.set_XDim(%s; double 2)" % this("HollowRectangleShape")])
        _, lines = si.journal_of(lambda: hollow.wall_thickness)
        self.assertEqual(lines, [NET + "HollowRectangleShape.get_WallThickness(%s)" % this("HollowRectangleShape")])
        circle = p.HollowCircleShape()
        circle.radius = 1.0
        extent, lines = si.journal_of(circle.get_extent)
        self.assertEqual(lines, [NET + "CircleShape.call_000_GetExtent(%s)" % this("HollowCircleShape")])
        self.assertEqual((extent.x, extent.y), (2.0, 2.0))

    def test_a_base_object_is_no_hollow_one(self):
        # The hollow class's own delegate refuses an object of its base.
        get = ss.net_delegate(BRIDGE["HollowCircleShape"], "get_WallThickness", ctypes.c_double, ctypes.c_void_p)
        circle = p.CircleShape(1.0)
        with self.assertRaises(RuntimeError) as caught:
            get(si.handle_of(circle))
        self.assertEqual(str(caught.exception), ss.proxy(
            "System.InvalidCastException", "Unable to cast object of type 'Zantor.Vantrel.Profiles.CircleShape' to "
            "type 'Zantor.Vantrel.Profiles.HollowCircleShape'."))


class ExtentTest(standin.HandleCheck, unittest.TestCase):
    def test_extents(self):
        for name, dimensions, (x, y) in EXTENTS:
            made = getattr(p, name)()
            for prop, value in dimensions.items():
                setattr(made, prop, value)
            with self.subTest(cls=name, dimensions=dimensions):
                extent = made.get_extent()
                self.assertIs(type(extent), u.Vector2)
                self.assertEqual((extent.x, extent.y), (x, y))

    def test_a_new_vector_each_call(self):
        shape = p.EllipseShape()
        shape.semi_axis1 = 1.0
        first, lines = si.journal_of(shape.get_extent)
        self.assertEqual(lines, [NET + "EllipseShape.call_000_GetExtent(%s)" % this("EllipseShape")])
        second = shape.get_extent()
        self.assertIsNot(first, second)
        self.assertEqual(first, second)
        self.assertEqual(si.kind_of(first), 1)
        # The extent follows the dimensions as they are now.
        shape.semi_axis2 = 2.0
        self.assertEqual(shape.get_extent().y, 4.0)
        self.assertEqual(first.y, 0.0)

    def test_null_gives_none(self):
        for name in ("CShape", "CircleShape", "ZShape"):
            with self.subTest(cls=name):
                made = getattr(p, name)()
                cs.answer_null(NET + name, "call_000_GetExtent")
                self.assertIsNone(made.get_extent())
                self.assertIsNotNone(made.get_extent())


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
from zantor.vantrel import profiles as p
"""

    def test_circle_shape_table(self):
        text = not_ready(BRIDGE["CircleShape"], "set_Radius", -4)
        lines = self.run_lines("""
attempt("circle", lambda: p.CircleShape())
attempt("hollow circle", lambda: p.HollowCircleShape())
attempt("ellipse", lambda: p.EllipseShape())
""", "%s:set_Radius=-4" % BRIDGE["CircleShape"])
        self.assertEqual(lines, ["circle: " + text, "hollow circle: %s <- %s" % (ss.REFERENCED, text),
                                 "ellipse: ok"])

    def test_u_shape_table(self):
        text = not_ready(BRIDGE["UShape"], "get_EdgeRadius", -8)
        lines = self.run_lines("""
attempt("u", lambda: p.UShape())
attempt("z", lambda: p.ZShape().depth)
attempt("u cast", lambda: p.UShape._cast_to(p.ZShape()))
""", "%s:get_EdgeRadius=-8" % BRIDGE["UShape"])
        self.assertEqual(lines, ["u: " + text, "z: ok", "u cast: " + text])

    def test_parameterized_profile_table(self):
        text = not_ready(BRIDGE["ParameterizedProfile"], "call_000_GetExtent", -1)
        chained = "%s <- %s" % (ss.REFERENCED, text)
        lines = self.run_lines("""
attempt("parameterized", lambda: p.ParameterizedProfile())
attempt("c", lambda: p.CShape())
attempt("hollow rectangle", lambda: p.HollowRectangleShape())
attempt("arbitrary", lambda: p.ArbitraryProfile())
""", "%s:call_000_GetExtent=-1" % BRIDGE["ParameterizedProfile"])
        self.assertEqual(lines, ["parameterized: " + text, "c: " + chained, "hollow rectangle: " + chained,
                                 "arbitrary: ok"])


if __name__ == "__main__":
    unittest.main()
