"""The curve base and the simple curves of zantor.vantrel.entities: Curve,
Line, Circle and Ellipse. Registration, the constructor overloads and what
.NET receives from each, their failure lists, the properties and their
refusal texts, the curve converter (Curve_from_python) as other classes use
it, the members the curves inherit from the scene graph, readiness (in
subprocesses), and the stand-in's evaluation of the simple curves.

The stand-in's members journal what arrived ("<.NET type>.<delegate>(<argument>; ...)").
A line's points are .NET-side data no Python member of these classes sets:
the tests give them through the stand-in's test control."""
import math
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor.vantrel import profiles as p
from zantor.vantrel import utilities as u

import curve_standin as cs
import interop_standin as si
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

NET = "Zantor.Vantrel.Entities."
BRIDGE = {
    "Curve": "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_Curve_4AC62BA0",
    "Line": "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_Line_3BBE71E7",
    "Circle": "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_Circle_3FA7D480",
}
NUMERIC = "numeric argument expected, got '%s'"
DELETION = "'%.100s' object does not support deletion of '%s' property"


def this(name):
    return "this kind=0 handle type=" + NET + name


class RegistrationTest(standin.HandleCheck, unittest.TestCase):
    def test_classes_and_bases(self):
        for name, base in (("Curve", vantrel.Entity), ("Line", e.Curve), ("Circle", e.Curve), ("Ellipse", e.Curve)):
            cls = getattr(e, name)
            with self.subTest(cls=name):
                self.assertEqual(cls.__module__ + "." + cls.__qualname__, "zantor.vantrel.entities." + name)
                self.assertEqual(cls.__bases__, (base,))
                self.assertIs(cls.__dict__["_zantor_clr_host"], None)

    def test_own_members(self):
        own = {
            "Curve": ["color"],
            "Line": ["make_default_indices", "visible"],
            "Circle": ["radius"],
            "Ellipse": ["semi_axis1", "semi_axis2"],
        }
        for name, members in own.items():
            cls = getattr(e, name)
            with self.subTest(cls=name):
                listed = [key for key in vars(cls) if key in members]
                self.assertEqual(listed, members)
        # A curve's own renderer key (its result class came with rendering).
        self.assertIn("get_entity_renderer_key", vars(e.Curve))
        # The members of generic arrays and lists are there.
        self.assertIn("from_points", vars(e.Line))
        self.assertIn("segments", vars(e.Line))

    def test_curve_has_no_constructor(self):
        for args in ((), (1.0,), ("name",)):
            with self.assertRaises(TypeError) as caught:
                e.Curve(*args)
            self.assertEqual(str(caught.exception), "type has no available constructor")


class ConstructionTest(standin.HandleCheck, unittest.TestCase):
    def test_routes(self):
        # (label, class, args, kwargs, journal line, checks of the new object)
        cases = [
            ("line", e.Line, (), {}, "Line.ctor_000_Line()", lambda made: made.name is None),
            ("named line", e.Line, ("edge",), {}, "Line.ctor_001_Line(str width=1 length=4 value=edge)",
             lambda made: made.name == "edge"),
            ("named line by keyword", e.Line, (), {"name": "\u00e9\u4e2d"},
             "Line.ctor_001_Line(str width=2 length=2 value=\u00e9\u4e2d)", lambda made: made.name == "\u00e9\u4e2d"),
            ("line named None", e.Line, (None,), {}, "Line.ctor_001_Line(str None)", lambda made: made.name is None),
            ("circle", e.Circle, (), {}, "Circle.ctor_000_Circle()", lambda made: made.radius == 0.0),
            ("circle of radius 2", e.Circle, (2.0,), {}, "Circle.ctor_001_Circle(double 2)",
             lambda made: made.radius == 2.0),
            ("circle by keyword", e.Circle, (), {"radius": 0.5}, "Circle.ctor_001_Circle(double 0.5)",
             lambda made: made.radius == 0.5),
            ("ellipse", e.Ellipse, (), {}, "Ellipse.ctor_000_Ellipse()",
             lambda made: (made.semi_axis1, made.semi_axis2) == (0.0, 0.0)),
            ("ellipse by position", e.Ellipse, (1.0, 2.0), {}, "Ellipse.ctor_001_Ellipse(double 1; double 2)",
             lambda made: (made.semi_axis1, made.semi_axis2) == (1.0, 2.0)),
            ("ellipse by keywords in reverse", e.Ellipse, (), {"semi_axis2": 2.0, "semi_axis1": 1.0},
             "Ellipse.ctor_001_Ellipse(double 1; double 2)",
             lambda made: (made.semi_axis1, made.semi_axis2) == (1.0, 2.0)),
        ]
        for label, cls, args, kwargs, line, check in cases:
            with self.subTest(case=label):
                made, lines = si.journal_of(lambda: cls(*args, **kwargs))
                self.assertIs(type(made), cls)
                self.assertEqual(lines[:1], [NET + line])
                self.assertTrue(check(made))

    def test_failure_lists(self):
        # (label, action, the second overload's text); the first overload,
        # which takes no argument, fails in the interpreter's parser.
        cases = [
            ("line of an int", lambda: e.Line(5), "can't build String from 'int'"),
            ("line of bytes", lambda: e.Line(b"x"), "can't build String from 'bytes'"),
            ("circle of an int", lambda: e.Circle(2), NUMERIC % "int"),
            ("circle of a bool", lambda: e.Circle(radius=True), NUMERIC % "bool"),
            ("ellipse of one float", lambda: e.Ellipse(1.0), None),
            ("ellipse of an int", lambda: e.Ellipse(1.0, 2), NUMERIC % "int"),
        ]
        si.journal()
        for label, action, second in cases:
            with self.subTest(case=label):
                texts = ss.failure_texts(self, action, 2)
                if second is not None:
                    self.assertEqual(texts[1], second)
                else:
                    self.assertIn("semi_axis2", texts[1])
        self.assertEqual(si.journal(), [])

    def test_float_subclass_is_numeric(self):
        class Radius(float):
            pass
        self.assertEqual(e.Circle(Radius(3.5)).radius, 3.5)


class PropertiesTest(standin.HandleCheck, unittest.TestCase):
    def test_color(self):
        circle = e.Circle(1.0)
        self.assertEqual(circle.color, u.Vector3(0.0, 0.0, 0.0))
        _, lines = si.journal_of(lambda: setattr(circle, "color", u.Vector3(0.25, 0.5, 1.0)))
        self.assertEqual(lines, [NET + "Curve.set_Color(%s; kind=1 handle type=Zantor.Vantrel.Utilities.Vector3)"
                                 % this("Circle")])
        first, second = circle.color, circle.color
        self.assertIsNot(first, second)
        self.assertEqual(first, second)
        self.assertEqual((first.x, first.y, first.z), (0.25, 0.5, 1.0))
        # A copy was kept: changing the vector given does not change the curve.
        given = u.Vector3(1.0, 1.0, 1.0)
        circle.color = given
        given.x = 9.0
        self.assertEqual(circle.color.x, 1.0)

    def test_refusals(self):
        line = e.Line()
        circle = e.Circle(1.0)
        ellipse = e.Ellipse(1.0, 2.0)
        cases = [
            (line, "color", None, "can't build Vector3 value from 'NoneType'"),
            (line, "color", u.Vector4(1.0, 2.0, 3.0, 4.0), "can't build Vector3 value from 'zantor.vantrel.utilities.Vector4'"),
            (line, "color", (1.0, 2.0, 3.0), "can't build Vector3 value from 'tuple'"),
            (line, "visible", 1, "can't build bool from 'int'"),
            (line, "visible", None, "can't build bool from 'NoneType'"),
            (circle, "radius", 2, NUMERIC % "int"),
            (ellipse, "semi_axis1", "1", NUMERIC % "str"),
            (ellipse, "semi_axis2", None, NUMERIC % "NoneType"),
        ]
        si.journal()
        for obj, name, value, text in cases:
            with self.subTest(property=name, value=value):
                with self.assertRaises(TypeError) as caught:
                    setattr(obj, name, value)
                self.assertEqual(str(caught.exception), text)
        self.assertEqual(si.journal(), [])
        self.assertEqual((line.visible, circle.radius, ellipse.semi_axis1, ellipse.semi_axis2), (True, 1.0, 1.0, 2.0))

    def test_deletion(self):
        cases = [(e.Line(), "color"), (e.Line(), "visible"), (e.Circle(), "radius"), (e.Circle(), "color"),
                 (e.Ellipse(), "semi_axis1"), (e.Ellipse(), "semi_axis2")]
        for obj, name in cases:
            with self.subTest(cls=type(obj).__name__, property=name):
                with self.assertRaises(AttributeError) as caught:
                    delattr(obj, name)
                self.assertEqual(str(caught.exception), DELETION % ("zantor.vantrel.entities." + type(obj).__name__,
                                                                    name))

    def test_visible_passes_a_byte(self):
        line = e.Line()
        _, lines = si.journal_of(lambda: setattr(line, "visible", False))
        self.assertEqual(lines, [NET + "Line.set_Visible(%s; uint8 0)" % this("Line")])
        self.assertIs(line.visible, False)
        line.visible = True
        self.assertIs(line.visible, True)

    def test_inherited_members(self):
        # Curves are entities: the members of Q3DObject and Entity run on them.
        line = e.Line("edge")
        line.name = "renamed"
        self.assertEqual(line.name, "renamed")
        self.assertIs(line.excluded, False)
        line.excluded = True
        self.assertIs(line.excluded, True)
        node = vantrel.Node("holder")
        node.add_entity(line)
        self.assertEqual(line.parent_node.name, "holder")
        self.assertIsNone(e.Circle().parent_node)

    def test_null_handle(self):
        bare = e.Circle.__new__(e.Circle)
        with self.assertRaises(RuntimeError) as caught:
            bare.radius
        self.assertEqual(str(caught.exception), ss.NULL_REFERENCE)


class CurveConverterTest(standin.HandleCheck, unittest.TestCase):
    def test_curve_arguments(self):
        profile = p.ArbitraryProfile()
        for curve in (e.Line(), e.Circle(1.0), e.Ellipse(1.0, 2.0), e.NurbsCurve(), e.TrimmedCurve()):
            with self.subTest(curve=type(curve).__name__):
                _, lines = si.journal_of(lambda: setattr(profile, "curve", curve))
                self.assertEqual(lines, ["Zantor.Vantrel.Profiles.ArbitraryProfile.set_Curve("
                                         "this kind=0 handle type=Zantor.Vantrel.Profiles.ArbitraryProfile; "
                                         "kind=0 handle type=%s%s)" % (NET, type(curve).__name__)])
        _, lines = si.journal_of(lambda: setattr(profile, "curve", None))
        self.assertTrue(lines[0].endswith("; kind=0 null)"))
        self.assertIsNone(profile.curve)
        for value, name in ((1, "int"), ("c", "str"), (p.CircleShape(), "zantor.vantrel.profiles.CircleShape"),
                            (vantrel.Node(), "zantor.vantrel.Node")):
            with self.subTest(value=name):
                with self.assertRaises(TypeError) as caught:
                    profile.curve = value
                self.assertEqual(str(caught.exception), "can't build Curve value from '%s'" % name)

    def test_a_curve_result_is_a_plain_curve(self):
        circle = e.Circle(2.0)
        trimmed = e.TrimmedCurve()
        trimmed.basis_curve = circle
        basis = trimmed.basis_curve
        self.assertIs(type(basis), e.Curve)
        self.assertEqual(basis, circle)
        self.assertIsNot(basis, trimmed.basis_curve)
        narrowed = e.Circle._cast_to(basis)
        self.assertIs(type(narrowed.value), e.Circle)
        self.assertEqual(narrowed.value.radius, 2.0)
        self.assertEqual(e.Ellipse._cast_as(basis).status, 0)
        self.assertTrue(e.Curve._is_assignable(circle))
        self.assertFalse(e.Circle._is_assignable(e.Line()))


class EvaluationTest(standin.HandleCheck, unittest.TestCase):
    """The stand-in's points of the simple curves, at s in [0, 1] of each
    curve's domain."""

    def assertPoint(self, got, expected):
        for a, b in zip(got, expected):
            self.assertAlmostEqual(a, b, places=12)

    def test_circle(self):
        circle = e.Circle(2.0)
        # s = 0.25 is a quarter turn: (2 cos(pi/2), 2 sin(pi/2), 0).
        cases = [(0.0, (2, 0, 0)), (0.25, (0, 2, 0)), (0.5, (-2, 0, 0)), (0.125, (math.sqrt(2), math.sqrt(2), 0)),
                 (1.0, (2, 0, 0))]
        for s, expected in cases:
            with self.subTest(s=s):
                self.assertPoint(cs.point(circle, s), expected)
        circle.radius = 0.5
        self.assertPoint(cs.point(circle, 0.25), (0, 0.5, 0))

    def test_ellipse(self):
        ellipse = e.Ellipse(3.0, 1.0)
        self.assertPoint(cs.point(ellipse, 0.125), (3 * math.sqrt(0.5), math.sqrt(0.5), 0))
        self.assertPoint(cs.point(ellipse, 0.75), (0, -1, 0))

    def test_line(self):
        line = e.Line()
        cs.set_points(line, [(0, 0, 0), (2, 0, 0), (2, 4, 0)])
        # Vertex k of 3 at k / 2, straight between them.
        for s, expected in [(0.0, (0, 0, 0)), (0.25, (1, 0, 0)), (0.5, (2, 0, 0)), (0.75, (2, 2, 0)),
                            (1.0, (2, 4, 0))]:
            with self.subTest(s=s):
                self.assertPoint(cs.point(line, s), expected)

    def test_line_from_points(self):
        points = [u.Vector3(0.0, 0.0, 0.0), u.Vector3(2.0, 0.0, 0.0), u.Vector3(2.0, 4.0, 0.0)]
        for given in (points, tuple(points)):
            with self.subTest(given=type(given).__name__):
                line = e.Line.from_points(given)
                self.assertIs(type(line), e.Line)
                self.assertPoint(cs.point(line, 0.25), (1, 0, 0))
                self.assertPoint(cs.point(line, 0.75), (2, 2, 0))
        # The points were copied during the call.
        del points[:]
        self.assertPoint(cs.point(line, 1.0), (2, 4, 0))
        with self.assertRaises(RuntimeError) as caught:
            e.Line.from_points(None)
        self.assertEqual(str(caught.exception), ss.argument_null("points"))
        with self.assertRaises(TypeError) as caught:
            e.Line.from_points(1.0)
        self.assertEqual(str(caught.exception), "can't build Array value from 'float'")

    def test_line_segments(self):
        # make_default_indices makes one segment over the points there are;
        # the segment stays when points are added later.
        line = e.Line()
        cs.set_points(line, [(0, 0, 0), (1, 0, 0)])
        self.assertIsNone(line.make_default_indices())
        cs.set_points(line, [(0, 0, 0), (1, 0, 0), (1, 1, 0)])
        self.assertPoint(cs.point(line, 1.0), (1, 0, 0))
        _, lines = si.journal_of(line.make_default_indices)
        self.assertEqual(lines, [NET + "Line.call_000_MakeDefaultIndices(%s)" % this("Line")])
        self.assertPoint(cs.point(line, 1.0), (1, 1, 0))
        cs.set_points(line, [(5, 5, 5)])
        with self.assertRaises(RuntimeError) as caught:
            cs.point(line, 0.5)
        self.assertEqual(str(caught.exception), ss.proxy("System.InvalidOperationException",
                                                         "A segment of the line refers to a point it does not have."))
        line.make_default_indices()
        self.assertPoint(cs.point(line, 0.5), (5, 5, 5))

    def test_segments_are_the_lines_own(self):
        # The list of index arrays is the one the line follows: edits through
        # it move the line, and make_default_indices shows in it.
        line = e.Line.from_points([u.Vector3(0.0, 0.0, 0.0), u.Vector3(2.0, 0.0, 0.0), u.Vector3(2.0, 4.0, 0.0)])
        segments = line.segments
        self.assertEqual(type(segments).__name__, "_IListWrapper_E2EB6BB6")
        self.assertEqual([list(indices) for indices in segments], [[0, 1, 2]])
        segments[0] = [2, 0]
        self.assertEqual([list(indices) for indices in line.segments], [[2, 0]])
        self.assertPoint(cs.point(line, 0.0), (2, 4, 0))
        self.assertPoint(cs.point(line, 1.0), (0, 0, 0))
        segments.append([1])
        self.assertPoint(cs.point(line, 1.0), (2, 0, 0))
        segments.append([3])
        with self.assertRaises(RuntimeError) as caught:
            cs.point(line, 1.0)
        self.assertEqual(str(caught.exception), ss.proxy("System.InvalidOperationException",
                                                         "A segment of the line refers to a point it does not have."))
        # Without segments the line runs through all its points.
        segments.clear()
        self.assertPoint(cs.point(line, 0.5), (2, 0, 0))
        line.make_default_indices()
        self.assertEqual([list(indices) for indices in segments], [[0, 1, 2]])

    def test_refusals(self):
        cases = [
            (e.Line(), 0.5, "System.InvalidOperationException", "The line has no points."),
            (e.Circle(1.0), 1.5, "System.ArgumentOutOfRangeException",
             "Specified argument was out of the range of valid values. (Parameter 's')"),
            (ss.bound(e.Curve, NET + "Curve"), 0.5, "System.NotSupportedException",
             "The curve Zantor.Vantrel.Entities.Curve has no geometry of its own."),
        ]
        for curve, s, net_type, message in cases:
            with self.subTest(curve=type(curve).__name__):
                with self.assertRaises(RuntimeError) as caught:
                    cs.point(curve, s)
                self.assertEqual(str(caught.exception), ss.proxy(net_type, message))


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
"""

    def test_curve_table(self):
        text = not_ready(BRIDGE["Curve"], "set_Color", -4)
        chained = ss.REFERENCED + " <- " + text
        lines = self.run_lines("""
attempt("curve", lambda: e.Curve())
attempt("line", lambda: e.Line())
attempt("nurbs curve", lambda: e.NurbsCurve())
attempt("nurbs direction", lambda: e.NurbsDirection())
attempt("circle cast", lambda: e.Circle._cast_to(None))
profile = vantrel.profiles.ArbitraryProfile()
attempt("curve converter", lambda: setattr(profile, "curve", vantrel.Node()))
attempt("curve converter given None", lambda: setattr(profile, "curve", None))
""", "%s:set_Color=-4" % BRIDGE["Curve"])
        self.assertEqual(lines, ["curve: " + text, "line: " + chained, "nurbs curve: " + chained,
                                 "nurbs direction: ok", "circle cast: " + chained, "curve converter: " + text,
                                 "curve converter given None: ok"])

    def test_entity_table(self):
        text = ss.not_ready_text("Entity", "get_Excluded", -2)
        lines = self.run_lines("""
attempt("circle", lambda: e.Circle(1.0))
attempt("curve", lambda: e.Curve())
attempt("end point", lambda: e.EndPoint())
""", "%s:get_Excluded=-2" % ss.BRIDGE["Entity"])
        self.assertEqual(lines, ["circle: %s <- %s" % (ss.REFERENCED, text), "curve: %s <- %s" % (ss.REFERENCED, text),
                                 "end point: ok"])

    def test_own_table(self):
        text = not_ready(BRIDGE["Circle"], "btp_CastAs", -6)
        lines = self.run_lines("""
attempt("circle", lambda: e.Circle(1.0))
attempt("circle is_assignable", lambda: e.Circle._is_assignable(None))
attempt("ellipse", lambda: e.Ellipse(1.0, 2.0))
""", "%s:btp_CastAs=-6" % BRIDGE["Circle"])
        self.assertEqual(lines, ["circle: " + text, "circle is_assignable: " + text, "ellipse: ok"])


if __name__ == "__main__":
    unittest.main()
