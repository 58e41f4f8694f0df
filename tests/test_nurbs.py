"""NURBS curves and the direction settings of zantor.vantrel.entities:
NurbsCurve, NurbsDirection and PatchDirection. Construction and its failure
lists, the integer, enum and Boolean properties with their refusal texts,
order and degree as one value, evaluate_at and evaluate against
hand-computed points (clamped, rational, Bezier, closed and periodic curves),
the stand-in's refusals of unfit curves, null results, and readiness (in a
subprocess).

A NURBS curve's control points, weights and knots are .NET-side data that no
Python member of NurbsCurve sets; the tests give them through the stand-in's
test control (curve_standin.set_points). The points of evaluate() are read
through its delegate (curve_standin.evaluate), which sees a refusal and the
points computed without the array wrapper, and through the Python member's
Vector4 array; evaluate_at is the Python member."""
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e

import curve_standin as cs
import interop_standin as si
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

NET = "Zantor.Vantrel.Entities."
NT = e.NurbsType
CD = e.CurveDimension
PT = e.PatchDirectionType
INVALID = "System.InvalidOperationException"
OUT_OF_RANGE = "System.ArgumentOutOfRangeException"

# The clamped quadratic curve of the hand computations: for u in [0, 1] its
# points are (4u, 8u(1 - u), 0), so every point has y = x (4 - x) / 2.
QUADRATIC = [(0, 0, 0), (1, 2, 0), (3, 2, 0), (4, 0, 0)]
QUADRATIC_KNOTS = [0, 0, 0, 0.5, 1, 1, 1]


def quadratic(knots=QUADRATIC_KNOTS, points=QUADRATIC):
    curve = e.NurbsCurve()
    curve.degree = 2
    cs.set_points(curve, points, knots)
    return curve


def xyzw(vector):
    return (vector.x, vector.y, vector.z, vector.w)


def out_of_range(parameter):
    return ss.proxy(OUT_OF_RANGE, "Specified argument was out of the range of valid values. (Parameter '%s')"
                    % parameter)


class ConstructionTest(standin.HandleCheck, unittest.TestCase):
    def test_nurbs_curve_routes(self):
        cases = [
            ((), {}, "ctor_000_NurbsCurve()", None),
            (("spline",), {}, "ctor_001_NurbsCurve(str width=1 length=6 value=spline)", "spline"),
            ((), {"name": "s"}, "ctor_001_NurbsCurve(str width=1 length=1 value=s)", "s"),
            ((None,), {}, "ctor_001_NurbsCurve(str None)", None),
        ]
        for args, kwargs, line, name in cases:
            with self.subTest(args=args, kwargs=kwargs):
                si.journal()
                made = e.NurbsCurve(*args, **kwargs)
                self.assertEqual(si.journal(), [NET + "NurbsCurve." + line])
                self.assertEqual(made.name, name)
        texts = ss.failure_texts(self, lambda: e.NurbsCurve(1), 2)
        self.assertEqual(texts[1], "can't build String from 'int'")

    def test_directions_take_no_argument(self):
        for cls in (e.NurbsDirection, e.PatchDirection):
            with self.subTest(cls=cls.__name__):
                self.assertIs(type(cls()), cls)
                for args, kwargs in (((1,), {}), (("x",), {}), ((), {"order": 1})):
                    with self.assertRaises(TypeError) as caught:
                        cls(*args, **kwargs)
                    self.assertIsInstance(caught.exception.args[0], str)

    def test_defaults(self):
        curve = e.NurbsCurve()
        self.assertEqual((curve.order, curve.degree), (4, 3))
        self.assertIs(curve.dimension, CD.THREE_DIMENSIONAL)
        self.assertIs(curve.curve_type, NT.OPEN)
        self.assertIs(curve.rational, False)
        direction = e.NurbsDirection()
        self.assertEqual((direction.order, direction.degree, direction.divisions, direction.count), (4, 3, 10, 0))
        self.assertIs(direction.type, NT.OPEN)
        patch = e.PatchDirection()
        self.assertEqual((patch.type, patch.divisions, patch.control_points, patch.closed), (PT.BEZIER, 0, 0, False))
        self.assertIn("evaluate", vars(e.NurbsCurve))


class PropertiesTest(standin.HandleCheck, unittest.TestCase):
    def test_order_and_degree_are_one_value(self):
        for obj in (e.NurbsCurve(), e.NurbsDirection()):
            with self.subTest(cls=type(obj).__name__):
                obj.order = 3
                self.assertEqual(obj.degree, 2)
                obj.degree = 5
                self.assertEqual(obj.order, 6)
                obj.order = -2 ** 31
                self.assertEqual(obj.order, -2 ** 31)
                self.assertEqual(obj.degree, -2 ** 31 - 1 + 2 ** 32)

    def test_enums(self):
        curve = e.NurbsCurve()
        si.journal()
        curve.curve_type = NT.PERIODIC
        self.assertEqual(si.journal(), [NET + "NurbsCurve.set_CurveType(this kind=0 handle type=%sNurbsCurve; "
                                              "int32 2)" % NET])
        self.assertIs(curve.curve_type, NT.PERIODIC)
        curve.dimension = CD.TWO_DIMENSIONAL
        self.assertIs(curve.dimension, CD.TWO_DIMENSIONAL)
        direction = e.NurbsDirection()
        direction.type = NT.CLOSED
        self.assertIs(direction.type, NT.CLOSED)
        patch = e.PatchDirection()
        patch.type = PT.CARDINAL_SPLINE
        self.assertIs(patch.type, PT.CARDINAL_SPLINE)
        standin.assert_no_block_growth(self, lambda: (curve.dimension, patch.type), 1000)

    def test_refusals(self):
        curve, direction, patch = e.NurbsCurve(), e.NurbsDirection(), e.PatchDirection()
        cases = [
            (curve, "order", True, TypeError, "integer argument expected, got 'bool'"),
            (curve, "degree", 2.0, TypeError, "integer argument expected, got 'float'"),
            (curve, "dimension", 1, TypeError, "can't build CurveDimension value from 'int'"),
            (curve, "curve_type", CD.TWO_DIMENSIONAL, TypeError, "can't build NurbsType value from 'CurveDimension'"),
            (curve, "rational", 1, TypeError, "can't build bool from 'int'"),
            (direction, "divisions", None, TypeError, "integer argument expected, got 'NoneType'"),
            (direction, "type", 0, TypeError, "can't build NurbsType value from 'int'"),
            (patch, "type", 2, TypeError, "can't build PatchDirectionType value from 'int'"),
            (patch, "control_points", True, TypeError, "integer argument expected, got 'bool'"),
            (patch, "closed", 1, TypeError, "can't build bool from 'int'"),
            (curve, "order", 2 ** 31, OverflowError, None),
            (direction, "count", -2 ** 31 - 1, OverflowError, None),
        ]
        si.journal()
        for obj, name, value, error, text in cases:
            with self.subTest(cls=type(obj).__name__, property=name, value=value):
                with self.assertRaises(error) as caught:
                    setattr(obj, name, value)
                if text is not None:
                    self.assertEqual(str(caught.exception), text)
        self.assertEqual(si.journal(), [])
        with self.assertRaises(AttributeError) as caught:
            del direction.count
        self.assertEqual(str(caught.exception), "'zantor.vantrel.entities.NurbsDirection' object does not support "
                                                "deletion of 'count' property")

    def test_curve_members_are_inherited(self):
        curve = e.NurbsCurve("road")
        node = vantrel.Node("holder")
        node.add_entity(curve)
        self.assertEqual(curve.parent_node.name, "holder")
        curve.color = vantrel.utilities.Vector3(1.0, 0.0, 0.0)
        self.assertEqual(curve.color.x, 1.0)


class EvaluationTest(standin.HandleCheck, unittest.TestCase):
    def assertVector(self, got, expected, places=12):
        self.assertEqual(len(got), len(expected))
        for a, b in zip(got, expected):
            self.assertAlmostEqual(a, b, places=places)

    def test_clamped_quadratic(self):
        # By de Boor's algorithm (knots 0 0 0 0.5 1 1 1): at u = 0.25 the span
        # is [0, 0.5), d = P0 P1 P2, and the two rounds give (1, 1.5, 0).
        expected = [(0.0, (0, 0, 0, 1)), (0.25, (1, 1.5, 0, 1)), (0.5, (2, 2, 0, 1)), (0.75, (3, 1.5, 0, 1)),
                    (1.0, (4, 0, 0, 1))]
        for knots in (QUADRATIC_KNOTS, None):
            curve = quadratic(knots)
            for u, point in expected:
                with self.subTest(knots=knots, u=u):
                    self.assertVector(xyzw(curve.evaluate_at(u)), point)

    def test_evaluate_at_result(self):
        curve = quadratic()
        si.journal()
        first = curve.evaluate_at(0.5)
        self.assertEqual(si.journal(), [NET + "NurbsCurve.call_000_EvaluateAt(this kind=0 handle type=%sNurbsCurve; "
                                              "double 0.5)" % NET])
        self.assertIs(type(first), vantrel.utilities.Vector4)
        self.assertEqual(si.kind_of(first), 1)
        second = curve.evaluate_at(0.5)
        self.assertIsNot(first, second)
        self.assertEqual(first, second)
        for value, name in ((1, "int"), (None, "NoneType"), ("0.5", "str")):
            with self.assertRaises(TypeError) as caught:
                curve.evaluate_at(value)
            self.assertEqual(str(caught.exception), "numeric argument expected, got '%s'" % name)
        self.assertEqual(xyzw(curve.evaluate_at(u=0.25)), (1, 1.5, 0, 1))

    def test_evaluate_gives_steps_points_ends_included(self):
        curve = quadratic()
        points = cs.evaluate(curve, 10)
        self.assertEqual(len(points), 10)
        for k, (x, y, z, w) in enumerate(points):
            with self.subTest(k=k):
                self.assertAlmostEqual(x, 4 * k / 9, places=12)
                self.assertAlmostEqual(y, x * (4 - x) / 2, places=12)
                self.assertEqual((z, w), (0, 1))
        self.assertEqual(points[0], (0, 0, 0, 1))
        self.assertEqual(points[-1], (4, 0, 0, 1))
        self.assertEqual(cs.evaluate(curve, 1), [(0, 0, 0, 1)])
        # Through the module: a generic Vector4 array of the same points.
        array = curve.evaluate(10)
        self.assertIs(type(array), vantrel._wrpgen._generic._ArrayWrapper_6FDAD6C7)
        self.assertEqual([(v.x, v.y, v.z, v.w) for v in array], points)
        self.assertEqual([(v.x, v.y, v.z, v.w) for v in array[::-1]], points[::-1])
        self.assertEqual(cs.evaluate(curve, 2), [(0, 0, 0, 1), (4, 0, 0, 1)])
        with self.assertRaises(RuntimeError) as caught:
            cs.evaluate(curve, 0)
        self.assertEqual(str(caught.exception), out_of_range("steps"))

    def test_evaluate_member(self):
        # The Python member: what .NET receives, a new array each call, the
        # refusals, and None for a null array.
        curve = quadratic()
        si.journal()
        points = curve.evaluate(4)
        self.assertEqual(si.journal(), [NET + "NurbsCurve.call_000_Evaluate(this kind=0 handle type=%sNurbsCurve; "
                                              "int32 4)" % NET])
        self.assertIsNot(curve.evaluate(steps=4), points)
        with self.assertRaises(RuntimeError) as caught:
            curve.evaluate(0)
        self.assertEqual(str(caught.exception), out_of_range("steps"))
        for value, name in ((1.0, "float"), (None, "NoneType"), (True, "bool")):
            with self.assertRaises(TypeError) as caught:
                curve.evaluate(value)
            self.assertEqual(str(caught.exception), "integer argument expected, got '%s'" % name)
        cs.answer_null(NET + "NurbsCurve", "call_000_Evaluate")
        self.assertIsNone(curve.evaluate(4))

    def test_rational(self):
        curve = quadratic(points=[(0, 0, 0, 1), (1, 2, 0, 2), (3, 2, 0, 1), (4, 0, 0, 1)])
        # Weights are ignored until the curve is rational.
        self.assertVector(xyzw(curve.evaluate_at(0.25)), (1, 1.5, 0, 1))
        curve.rational = True
        # Homogeneous points (w x, w y, w z, w): at u = 0.25, d1 = (1, 2, 0, 1.5),
        # d2 = (2.25, 3.5, 0, 1.75), C = (1.625, 2.75, 0, 1.625).
        for u, point in ((0.25, (1, 22 / 13, 0, 1)), (0.5, (5 / 3, 2, 0, 1)), (0.75, (25 / 9, 14 / 9, 0, 1)),
                         (1.0, (4, 0, 0, 1))):
            with self.subTest(u=u):
                self.assertVector(xyzw(curve.evaluate_at(u)), point)
        cs.set_points(curve, [(0, 0, 0, 0), (1, 2, 0, 0), (3, 2, 0, 0), (4, 0, 0, 0)])
        with self.assertRaises(RuntimeError) as caught:
            curve.evaluate_at(0.5)
        self.assertEqual(str(caught.exception), ss.proxy(
            INVALID, "The weights of the curve give no point at this parameter."))

    def test_bezier_and_polyline(self):
        points = [(0, 0, 0), (1, 3, 0), (3, 3, 1), (4, 0, 2)]
        bezier = e.NurbsCurve()
        cs.set_points(bezier, points, [0, 0, 0, 0, 1, 1, 1, 1])
        # A cubic Bezier curve at 1/2: (P0 + 3 P1 + 3 P2 + P3) / 8.
        middle = [(points[0][i] + 3 * points[1][i] + 3 * points[2][i] + points[3][i]) / 8 for i in range(3)]
        self.assertVector(xyzw(bezier.evaluate_at(0.5)), middle + [1])
        polyline = e.NurbsCurve()
        polyline.order = 2
        cs.set_points(polyline, points)
        # Degree 1 with derived knots 0 0 1/3 2/3 1 1: straight between the points.
        self.assertVector(xyzw(polyline.evaluate_at(0.5)), (2, 3, 0.5, 1))
        self.assertVector(xyzw(polyline.evaluate_at(2 / 3)), (3, 3, 1, 1))
        # Knots of a span other than [0, 1].
        cs.set_points(polyline, points[:2], [2, 2, 4, 4])
        self.assertVector(xyzw(polyline.evaluate_at(3.0)), (0.5, 1.5, 0, 1))
        with self.assertRaises(RuntimeError) as caught:
            polyline.evaluate_at(1.0)
        self.assertEqual(str(caught.exception), out_of_range("u"))

    def test_closed_and_periodic(self):
        square = [(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0)]
        curve = e.NurbsCurve()
        curve.degree = 2
        cs.set_points(curve, square)
        curve.curve_type = NT.CLOSED
        # The first point is appended: the curve ends where it starts.
        self.assertVector(xyzw(curve.evaluate_at(1.0)), (0, 0, 0, 1))
        self.assertEqual(len(cs.evaluate(curve, 5)), 5)
        curve.curve_type = NT.PERIODIC
        start, end = xyzw(curve.evaluate_at(0.0)), xyzw(curve.evaluate_at(1.0))
        self.assertVector(start, end)
        # A periodic quadratic starts half way between its first two points.
        self.assertVector(start, (1, 0, 0, 1))
        quarter = xyzw(curve.evaluate_at(0.25))
        self.assertVector(quarter, (2, 1, 0, 1))

    def test_unfit_curves(self):
        def with_points(count, degree=2, knots=None):
            curve = e.NurbsCurve()
            curve.degree = degree
            cs.set_points(curve, QUADRATIC[:count], knots)
            return curve
        cases = [
            (with_points(2), "A NURBS curve of degree 2 needs at least 3 control points; it has 2."),
            (e.NurbsCurve(), "A NURBS curve of degree 3 needs at least 4 control points; it has 0."),
            (with_points(4, -1), "The degree of the curve is negative."),
            (with_points(4, knots=[0, 0, 0, 1, 1, 1]),
             "The curve has 6 knots; 7 are needed for 4 control points of degree 2."),
            (with_points(4, knots=[0, 0, 0, 0.5, 0.25, 1, 1]), "The knots of the curve decrease."),
            (with_points(4, knots=[1, 1, 1, 1, 1, 1, 1]), "The knots of the curve span no parameter range."),
        ]
        for curve, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(RuntimeError) as caught:
                    curve.evaluate_at(0.5)
                self.assertEqual(str(caught.exception), ss.proxy(INVALID, message))
                with self.assertRaises(RuntimeError) as caught:
                    cs.evaluate(curve, 3)
                self.assertEqual(str(caught.exception), ss.proxy(INVALID, message))
        curve = quadratic()
        for u in (-0.5, 1.0000001, float("nan"), float("inf")):
            with self.subTest(u=u):
                with self.assertRaises(RuntimeError) as caught:
                    curve.evaluate_at(u)
                self.assertEqual(str(caught.exception), out_of_range("u"))

    def test_null_results_give_none(self):
        curve = quadratic()
        cs.answer_null(NET + "NurbsCurve", "call_000_EvaluateAt")
        self.assertIsNone(curve.evaluate_at(0.5))
        cs.answer_null(NET + "NurbsCurve", "call_000_Evaluate")
        self.assertIsNone(cs.evaluate(curve, 4))
        self.assertIsNotNone(curve.evaluate_at(0.5))

    def test_main_road(self):
        # A curve made, described, given its points, sampled and placed in a
        # scene.
        curve = e.NurbsCurve("road")
        curve.order = 3
        curve.curve_type = NT.OPEN
        curve.rational = False
        cs.set_points(curve, QUADRATIC)
        points = cs.evaluate(curve, 10)
        self.assertEqual(len(points), 10)
        for x, y, z, w in points:
            self.assertAlmostEqual(y, x * (4 - x) / 2, places=12)
        scene = vantrel.Scene()
        node = scene.root_node.create_child_node("curves")
        node.add_entity(curve)
        self.assertEqual(curve.parent_node.name, "curves")
        self.assertEqual(e.NurbsCurve._cast_to(node.entity).value.name, "road")


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
"""

    def test_direction_tables(self):
        bridge = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_NurbsDir_B0396941"
        text = not_ready(bridge, "set_Count", -9)
        lines = self.run_lines("""
attempt("nurbs direction", lambda: e.NurbsDirection())
attempt("patch direction", lambda: e.PatchDirection())
attempt("nurbs curve", lambda: e.NurbsCurve())
""", "%s:set_Count=-9" % bridge)
        self.assertEqual(lines, ["nurbs direction: " + text, "patch direction: ok", "nurbs curve: ok"])


if __name__ == "__main__":
    unittest.main()
