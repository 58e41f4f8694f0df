"""Curves built out of curves, and the end point value struct, of
zantor.vantrel.entities: EndPoint, TrimmedCurve, TransformedCurve,
CompositeCurve and its nested CompositeCurve.Segment. Registration (the
value class and the nested class), the constructor overloads and their
failure lists, the factories, the properties and their refusal texts, the
refusal of a curve built on itself, the stand-in's evaluation of each, and
readiness (in subprocesses)."""
import math
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor.vantrel import utilities as u

import curve_standin as cs
import interop_standin as si
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

NET = "Zantor.Vantrel.Entities."
BRIDGE = {
    "EndPoint": "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_EndPoint_BE8297D1",
    "Segment": "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_Segment_E6743FD5",
}
NUMERIC = "numeric argument expected, got '%s'"
VECTOR3 = "kind=1 handle type=Zantor.Vantrel.Utilities.Vector3"
END_POINT = "kind=1 handle type=Zantor.Vantrel.Entities.EndPoint"
BUILT_ON_ITSELF = ss.proxy("System.ArgumentException", "A curve cannot be built on itself.")


def this(name):
    return "this kind=0 handle type=" + NET + name


def quarter_circle(radius=2.0):
    """A circle trimmed from 0 to 90 degrees."""
    trimmed = e.TrimmedCurve()
    trimmed.basis_curve = e.Circle(radius)
    trimmed.first = e.EndPoint.from_degree(0.0)
    trimmed.second = e.EndPoint.from_degree(90.0)
    return trimmed


class RegistrationTest(standin.HandleCheck, unittest.TestCase):
    def test_end_point_is_a_value_class(self):
        cls = e.EndPoint
        self.assertIs(cls.__dict__["_zantor_clr_host"], Ellipsis)
        self.assertIs(cls.__dict__["_qelbind_handle"], Ellipsis)
        self.assertEqual(cls.__bases__, (object,))
        self.assertEqual(si.kind_of(e.EndPoint()), 1)
        methods = [name for name, value in vars(cls).items() if callable(value) or isinstance(value, staticmethod)
                   or type(value).__name__ in ("method_descriptor", "classmethod_descriptor")]
        self.assertEqual([name for name in methods if not name.startswith("__")],
                         ["from_degree", "from_radian", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj",
                          "_cast_as", "_is_assignable", "get_type", "_qelbind_asserttp", "_qelbind_gettpextrabind",
                          "_qelbind_gettpextratie"])

    def test_segment_is_nested(self):
        segment = e.CompositeCurve.Segment
        self.assertIs(e.CompositeCurve.__dict__["Segment"], segment)
        self.assertFalse(hasattr(e, "Segment"))
        self.assertEqual(segment.__module__ + "." + segment.__name__, "zantor.vantrel.entities.CompositeCurve+Segment")
        self.assertEqual(segment.__bases__, (object,))
        made, lines = si.journal_of(segment)
        self.assertIs(type(made), segment)
        self.assertEqual(lines, [NET + "CompositeCurve+Segment.ctor_000_Segment()"])

    def test_curve_classes(self):
        for cls in (e.TrimmedCurve, e.TransformedCurve, e.CompositeCurve):
            with self.subTest(cls=cls.__name__):
                self.assertEqual(cls.__bases__, (e.Curve,))
        self.assertIn("segments", vars(e.CompositeCurve))


class EndPointTest(standin.HandleCheck, unittest.TestCase):
    def test_constructors(self):
        # (label, args, kwargs, journal line, (is_cartesian_point, as_point, as_value))
        cases = [
            ("point", (u.Vector3(1.0, 2.0, 3.0),), {}, "ctor_000_EndPoint(%s)" % VECTOR3, (True, (1, 2, 3), 0.0)),
            ("point by keyword", (), {"point": u.Vector3(0.0, -1.0, 0.5)}, "ctor_000_EndPoint(%s)" % VECTOR3,
             (True, (0, -1, 0.5), 0.0)),
            ("value", (2.5,), {}, "ctor_001_EndPoint(double 2.5)", (False, (0, 0, 0), 2.5)),
            ("value by keyword", (), {"v": -1.0}, "ctor_001_EndPoint(double -1)", (False, (0, 0, 0), -1.0)),
            ("nothing", (), {}, "ctor_002_EndPoint()", (False, (0, 0, 0), 0.0)),
        ]
        for label, args, kwargs, line, (cartesian, point, value) in cases:
            with self.subTest(case=label):
                made, lines = si.journal_of(lambda: e.EndPoint(*args, **kwargs))
                self.assertEqual(lines, [NET + "EndPoint." + line])
                self.assertIs(made.is_cartesian_point, cartesian)
                read = made.as_point
                self.assertEqual((read.x, read.y, read.z), point)
                self.assertIs(type(made.as_value), float)
                self.assertEqual(made.as_value, value)

    def test_failure_list(self):
        texts = ss.failure_texts(self, lambda: e.EndPoint(2), 3)
        self.assertEqual(texts[:2], ["can't build Vector3 value from 'int'", NUMERIC % "int"])
        texts = ss.failure_texts(self, lambda: e.EndPoint(None), 3)
        self.assertEqual(texts[:2], ["can't build Vector3 value from 'NoneType'", NUMERIC % "NoneType"])

    def test_factories(self):
        cases = [
            (lambda: e.EndPoint.from_degree(90.0), "call_000_FromDegree(double 90)", math.pi / 2),
            (lambda: e.EndPoint.from_degree(degree=-180.0), "call_000_FromDegree(double -180)", -math.pi),
            (lambda: e.EndPoint.from_radian(1.5), "call_000_FromRadian(double 1.5)", 1.5),
            (lambda: e.EndPoint.from_radian(degree=0.25), "call_000_FromRadian(double 0.25)", 0.25),
        ]
        for action, line, value in cases:
            with self.subTest(line=line):
                made, lines = si.journal_of(action)
                self.assertEqual(lines, [NET + "EndPoint." + line])
                self.assertIs(type(made), e.EndPoint)
                self.assertIs(made.is_cartesian_point, False)
                self.assertAlmostEqual(made.as_value, value, places=15)
        for action, text in ((lambda: e.EndPoint.from_degree(90), NUMERIC % "int"),
                             (lambda: e.EndPoint.from_radian(True), NUMERIC % "bool")):
            with self.assertRaises(TypeError) as caught:
                action()
            self.assertEqual(str(caught.exception), text)
        with self.assertRaises(TypeError) as caught:
            e.EndPoint.from_radian(radian=1.0)
        self.assertIn("degree", str(caught.exception))

    def test_null_results_give_none(self):
        for delegate, action in (("call_000_FromDegree", lambda: e.EndPoint.from_degree(1.0)),
                                 ("call_000_FromRadian", lambda: e.EndPoint.from_radian(1.0))):
            with self.subTest(delegate=delegate):
                cs.answer_null(NET + "EndPoint", delegate)
                self.assertIsNone(action())

    def test_values_compare_by_content(self):
        one = e.EndPoint(1.0)
        self.assertEqual(one, e.EndPoint(1.0))
        self.assertNotEqual(one, e.EndPoint(2.0))
        self.assertNotEqual(one, e.EndPoint(u.Vector3(1.0, 0.0, 0.0)))
        self.assertEqual(hash(one), hash(e.EndPoint(1.0)))
        point = e.EndPoint(u.Vector3(1.0, 2.0, 3.0))
        first, second = point.as_point, point.as_point
        self.assertIsNot(first, second)
        self.assertEqual(first, second)

    def test_bridge_methods(self):
        self.assertTrue(e.EndPoint._is_assignable(e.EndPoint(1.0)))
        self.assertFalse(e.EndPoint._is_assignable(u.Vector3(1.0, 2.0, 3.0)))
        self.assertFalse(e.EndPoint._is_assignable(1))
        self.assertEqual(e.EndPoint._cast_as(None).status, 0)
        cast = e.EndPoint._cast_to(e.EndPoint(3.0))
        self.assertIs(type(cast.value), e.EndPoint)
        self.assertEqual(si.kind_of(cast.value), 1)
        self.assertEqual(cast.value.as_value, 3.0)

    def test_properties_are_read_only(self):
        point = e.EndPoint(1.0)
        for name in ("is_cartesian_point", "as_point", "as_value"):
            with self.assertRaises(AttributeError):
                setattr(point, name, point.as_value)


class TrimmedCurveTest(standin.HandleCheck, unittest.TestCase):
    def test_defaults_and_construction(self):
        trimmed, lines = si.journal_of(e.TrimmedCurve)
        self.assertEqual(lines, [NET + "TrimmedCurve.ctor_000_TrimmedCurve()"])
        self.assertIsNone(trimmed.basis_curve)
        self.assertEqual(trimmed.first, e.EndPoint())
        self.assertEqual(trimmed.second, e.EndPoint())
        self.assertIs(trimmed.same_direction, True)
        for args, kwargs in (((1,), {}), ((), {"basis_curve": None})):
            with self.assertRaises(TypeError) as caught:
                e.TrimmedCurve(*args, **kwargs)
            self.assertIsInstance(caught.exception.args[0], str)

    def test_end_points(self):
        trimmed = e.TrimmedCurve()
        given = e.EndPoint(u.Vector3(0.0, 2.0, 0.0))
        _, lines = si.journal_of(lambda: setattr(trimmed, "first", given))
        self.assertEqual(lines, [NET + "TrimmedCurve.set_First(%s; %s)" % (this("TrimmedCurve"), END_POINT)])
        read = trimmed.first
        self.assertIs(type(read), e.EndPoint)
        self.assertIsNot(read, given)
        self.assertEqual(read, given)
        trimmed.second = e.EndPoint.from_degree(180.0)
        self.assertAlmostEqual(trimmed.second.as_value, math.pi, places=15)
        self.assertIs(trimmed.first.is_cartesian_point, True)
        cases = [
            (None, "can't build EndPoint value from 'NoneType'"),
            (1.0, "can't build EndPoint value from 'float'"),
            (u.Vector3(1.0, 2.0, 3.0), "can't build EndPoint value from 'zantor.vantrel.utilities.Vector3'"),
        ]
        si.journal()
        for value, text in cases:
            for name in ("first", "second"):
                with self.subTest(property=name, value=value):
                    with self.assertRaises(TypeError) as caught:
                        setattr(trimmed, name, value)
                    self.assertEqual(str(caught.exception), text)
        self.assertEqual(si.journal(), [])

    def test_basis_and_direction(self):
        trimmed = e.TrimmedCurve()
        circle = e.Circle(1.0)
        _, lines = si.journal_of(lambda: setattr(trimmed, "basis_curve", circle))
        self.assertEqual(lines, [NET + "TrimmedCurve.set_BasisCurve(%s; kind=0 handle type=%sCircle)"
                                 % (this("TrimmedCurve"), NET)])
        basis = trimmed.basis_curve
        self.assertIs(type(basis), e.Curve)
        self.assertEqual(basis, circle)
        _, lines = si.journal_of(lambda: setattr(trimmed, "basis_curve", None))
        self.assertEqual(lines, [NET + "TrimmedCurve.set_BasisCurve(%s; kind=0 null)" % this("TrimmedCurve")])
        self.assertIsNone(trimmed.basis_curve)
        with self.assertRaises(TypeError) as caught:
            trimmed.same_direction = 1
        self.assertEqual(str(caught.exception), "can't build bool from 'int'")
        trimmed.same_direction = False
        self.assertIs(trimmed.same_direction, False)

    def test_deletion(self):
        text = "'zantor.vantrel.entities.%s' object does not support deletion of '%s' property"
        cases = [(e.TrimmedCurve(), name) for name in ("basis_curve", "first", "second", "same_direction")]
        cases += [(e.TransformedCurve(), name) for name in ("basis_curve", "transform_matrix")]
        cases += [(e.CompositeCurve.Segment(), name) for name in ("curve", "same_direction")]
        for obj, name in cases:
            with self.subTest(cls=type(obj).__name__, property=name):
                with self.assertRaises(AttributeError) as caught:
                    delattr(obj, name)
                self.assertEqual(str(caught.exception), text % (type(obj).__name__, name))


class TransformedCurveTest(standin.HandleCheck, unittest.TestCase):
    def test_constructors(self):
        made, lines = si.journal_of(e.TransformedCurve)
        self.assertEqual(lines, [NET + "TransformedCurve.ctor_000_TransformedCurve()"])
        self.assertIsNone(made.basis_curve)
        self.assertEqual(made.transform_matrix, u.Matrix4.identity)
        circle = e.Circle(1.0)
        shift = u.Matrix4.translate(1.0, 2.0, 3.0)
        for args, kwargs in (((circle, shift), {}), ((), {"transformation": shift, "basis_curve": circle})):
            with self.subTest(kwargs=sorted(kwargs)):
                made, lines = si.journal_of(lambda: e.TransformedCurve(*args, **kwargs))
                self.assertEqual(lines[0], NET + "TransformedCurve.ctor_001_TransformedCurve(kind=0 handle type=%s"
                                 "Circle; kind=1 handle type=Zantor.Vantrel.Utilities.Matrix4)" % NET)
                self.assertEqual(made.basis_curve, circle)
                self.assertEqual(made.transform_matrix, shift)
        made = e.TransformedCurve(None, shift)
        self.assertIsNone(made.basis_curve)

    def test_failure_lists(self):
        circle = e.Circle(1.0)
        cases = [
            (lambda: e.TransformedCurve(circle), None),
            (lambda: e.TransformedCurve(circle, None), "can't build Matrix4 value from 'NoneType'"),
            (lambda: e.TransformedCurve(1, u.Matrix4.identity), "can't build Curve value from 'int'"),
            (lambda: e.TransformedCurve(circle, u.Vector3(1.0, 2.0, 3.0)),
             "can't build Matrix4 value from 'zantor.vantrel.utilities.Vector3'"),
        ]
        for action, second in cases:
            with self.subTest(second=second):
                texts = ss.failure_texts(self, action, 2)
                if second is None:
                    self.assertIn("transformation", texts[1])
                else:
                    self.assertEqual(texts[1], second)

    def test_transform_matrix(self):
        curve = e.TransformedCurve()
        scale = u.Matrix4.scale(2.0)
        curve.transform_matrix = scale
        first, second = curve.transform_matrix, curve.transform_matrix
        self.assertIsNot(first, second)
        self.assertEqual(first, scale)
        for value, name in ((None, "NoneType"), (u.Vector3(1.0, 2.0, 3.0), "zantor.vantrel.utilities.Vector3")):
            with self.assertRaises(TypeError) as caught:
                curve.transform_matrix = value
            self.assertEqual(str(caught.exception), "can't build Matrix4 value from '%s'" % name)
        self.assertEqual(curve.transform_matrix, scale)


class CompositeCurveTest(standin.HandleCheck, unittest.TestCase):
    def test_add_segment(self):
        composite = e.CompositeCurve()
        line = e.Line()
        result, lines = si.journal_of(lambda: composite.add_segment(line, True))
        self.assertIsNone(result)
        self.assertEqual(lines, [NET + "CompositeCurve.call_000_AddSegment(%s; kind=0 handle type=%sLine; uint8 1)"
                                 % (this("CompositeCurve"), NET)])
        _, lines = si.journal_of(lambda: composite.add_segment(curve=None, same_direction=False))
        self.assertEqual(lines, [NET + "CompositeCurve.call_000_AddSegment(%s; kind=0 null; uint8 0)"
                                 % this("CompositeCurve")])
        cases = [
            ((line, 1), "can't build bool from 'int'"),
            ((line, None), "can't build bool from 'NoneType'"),
            ((vantrel.Node(), True), "can't build Curve value from 'zantor.vantrel.Node'"),
        ]
        si.journal()
        for args, text in cases:
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as caught:
                    composite.add_segment(*args)
                self.assertEqual(str(caught.exception), text)
        self.assertEqual(si.journal(), [])
        with self.assertRaises(TypeError) as caught:
            e.CompositeCurve(line)
        self.assertIsInstance(caught.exception.args[0], str)

    def test_segment(self):
        segment = e.CompositeCurve.Segment()
        self.assertIsNone(segment.curve)
        self.assertIs(segment.same_direction, True)
        circle = e.Circle(3.0)
        segment.curve = circle
        self.assertIs(type(segment.curve), e.Curve)
        self.assertEqual(segment.curve, circle)
        segment.same_direction = False
        self.assertIs(segment.same_direction, False)
        for name, value, text in (("curve", 1.0, "can't build Curve value from 'float'"),
                                  ("same_direction", 0, "can't build bool from 'int'")):
            with self.assertRaises(TypeError) as caught:
                setattr(segment, name, value)
            self.assertEqual(str(caught.exception), text)
        with self.assertRaises(TypeError) as caught:
            e.CompositeCurve.Segment(circle)
        self.assertIsInstance(caught.exception.args[0], str)
        self.assertTrue(e.CompositeCurve.Segment._is_assignable(segment))
        self.assertFalse(e.CompositeCurve.Segment._is_assignable(circle))

    def test_a_curve_built_on_itself_is_refused(self):
        trimmed = e.TrimmedCurve()
        transformed = e.TransformedCurve(trimmed, u.Matrix4.identity)
        composite = e.CompositeCurve()
        composite.add_segment(transformed, True)
        cases = [
            (lambda: setattr(trimmed, "basis_curve", trimmed)),
            (lambda: setattr(trimmed, "basis_curve", transformed)),
            (lambda: setattr(trimmed, "basis_curve", composite)),
            (lambda: setattr(transformed, "basis_curve", transformed)),
            (lambda: composite.add_segment(composite, True)),
            (lambda: composite.add_segment(trimmed, False) or setattr(trimmed, "basis_curve", composite)),
        ]
        for action in cases:
            with self.assertRaises(RuntimeError) as caught:
                action()
            self.assertEqual(str(caught.exception), BUILT_ON_ITSELF)
        self.assertIsNone(trimmed.basis_curve)
        # A curve may be used twice, side by side.
        circle = e.Circle(1.0)
        composite.add_segment(circle, True)
        composite.add_segment(circle, False)
        trimmed.basis_curve = circle


class EvaluationTest(standin.HandleCheck, unittest.TestCase):
    """The stand-in's points of the composed curves, at s in [0, 1]."""

    def assertPoint(self, got, expected, places=12):
        for a, b in zip(got, expected):
            self.assertAlmostEqual(a, b, places=places)

    def test_trimmed_circle(self):
        root = math.sqrt(2)
        trimmed = quarter_circle()
        for s, expected in ((0.0, (2, 0, 0)), (0.5, (root, root, 0)), (1.0, (0, 2, 0))):
            with self.subTest(s=s):
                self.assertPoint(cs.point(trimmed, s), expected)
        # The other way round: from 0 down to -270 degrees.
        trimmed.same_direction = False
        self.assertPoint(cs.point(trimmed, 0.5), (-root, -root, 0))
        self.assertPoint(cs.point(trimmed, 1.0), (0, 2, 0))
        # Point end points take the parameter of the nearest basis point.
        trimmed.same_direction = True
        trimmed.first = e.EndPoint(u.Vector3(0.0, 5.0, 0.0))
        trimmed.second = e.EndPoint(u.Vector3(-1.0, 0.0, 0.0))
        self.assertPoint(cs.point(trimmed, 0.5), (-root, root, 0))
        # End points that meet go round once.
        trimmed.second = e.EndPoint.from_degree(90.0)
        self.assertPoint(cs.point(trimmed, 0.5), (0, -2, 0))

    def test_trimmed_ellipse_and_line(self):
        trimmed = e.TrimmedCurve()
        trimmed.basis_curve = e.Ellipse(3.0, 1.0)
        trimmed.first = e.EndPoint(u.Vector3(0.0, 1.0, 0.0))
        trimmed.second = e.EndPoint.from_radian(math.pi)
        self.assertPoint(cs.point(trimmed, 0.0), (0, 1, 0))
        self.assertPoint(cs.point(trimmed, 0.5), (-3 * math.sqrt(0.5), math.sqrt(0.5), 0))
        line = e.Line()
        cs.set_points(line, [(0, 0, 0), (4, 0, 0)])
        trimmed.basis_curve = line
        trimmed.first = e.EndPoint(0.25)
        trimmed.second = e.EndPoint(u.Vector3(3.0, 7.0, 0.0))
        self.assertPoint(cs.point(trimmed, 0.0), (1, 0, 0))
        self.assertPoint(cs.point(trimmed, 1.0), (3, 0, 0))
        trimmed.second = e.EndPoint(1.5)
        with self.assertRaises(RuntimeError) as caught:
            cs.point(trimmed, 1.0)
        self.assertEqual(str(caught.exception), ss.proxy(
            "System.ArgumentOutOfRangeException",
            "Specified argument was out of the range of valid values. (Parameter 't')"))

    def test_transformed(self):
        shifted = e.TransformedCurve(e.Circle(2.0), u.Matrix4.translate(1.0, 2.0, 3.0))
        self.assertPoint(cs.point(shifted, 0.25), (1, 4, 3))
        shifted.transform_matrix = u.Matrix4.rotate(math.pi / 2, u.Vector3(0.0, 0.0, 1.0))
        self.assertPoint(cs.point(shifted, 0.0), (0, 2, 0))
        shifted.basis_curve = quarter_circle(1.0)
        self.assertPoint(cs.point(shifted, 1.0), (-1, 0, 0))

    def test_composite(self):
        composite = e.CompositeCurve()
        line = e.Line()
        cs.set_points(line, [(0, 0, 0), (2, 0, 0)])
        composite.add_segment(line, True)
        composite.add_segment(quarter_circle(), False)
        # The first half runs along the line, the second back along the arc.
        cases = [(0.0, (0, 0, 0)), (0.25, (1, 0, 0)), (0.5, (0, 2, 0)),
                 (0.75, (math.sqrt(2), math.sqrt(2), 0)), (1.0, (2, 0, 0))]
        for s, expected in cases:
            with self.subTest(s=s):
                self.assertPoint(cs.point(composite, s), expected)

    def test_segments_list(self):
        # The list is the composite's own segments: those add_segment made,
        # and those put in through the list, which the curve then follows.
        composite = e.CompositeCurve()
        line = e.Line()
        cs.set_points(line, [(0, 0, 0), (2, 0, 0)])
        composite.add_segment(line, True)
        segments = composite.segments
        self.assertEqual(type(segments).__name__, "_ListWrapper_433D4525")
        self.assertEqual(len(segments), 1)
        self.assertIs(type(segments[0]), e.CompositeCurve.Segment)
        self.assertTrue(segments[0].curve == line)
        self.assertIs(segments[0].same_direction, True)
        arc = e.CompositeCurve.Segment()
        arc.curve, arc.same_direction = quarter_circle(), False
        segments.append(arc)
        self.assertEqual(len(composite.segments), 2)
        self.assertPoint(cs.point(composite, 0.5), (0, 2, 0))
        self.assertPoint(cs.point(composite, 1.0), (2, 0, 0))
        # Refused: no segment, a segment of another composite or listed
        # twice, a segment whose curve is the composite, a segment's curve
        # set to the composite once listed.
        other = e.CompositeCurve()
        own = e.CompositeCurve.Segment()
        own.curve = composite
        taken = ss.proxy("System.InvalidOperationException", "The segment belongs to a composite curve already.")
        cases = [(None, ss.argument_null("item")), (arc, taken), (own, BUILT_ON_ITSELF)]
        for item, text in cases:
            with self.subTest(item=item):
                with self.assertRaises(RuntimeError) as caught:
                    segments.append(item)
                self.assertEqual(str(caught.exception), text)
        with self.assertRaises(RuntimeError) as caught:
            other.segments.append(arc)
        self.assertEqual(str(caught.exception), taken)
        with self.assertRaises(RuntimeError) as caught:
            arc.curve = composite
        self.assertEqual(str(caught.exception), BUILT_ON_ITSELF)
        self.assertEqual(len(composite.segments), 2)
        # A segment taken out may join another composite.
        del segments[1]
        self.assertPoint(cs.point(composite, 1.0), (2, 0, 0))
        other.segments.append(arc)
        self.assertEqual(len(other.segments), 1)
        segments.clear()
        with self.assertRaises(RuntimeError) as caught:
            cs.point(composite, 0.5)
        self.assertEqual(str(caught.exception), ss.proxy("System.InvalidOperationException",
                                                         "The composite curve has no segments."))

    def test_refusals(self):
        invalid = "System.InvalidOperationException"
        composite = e.CompositeCurve()
        with_empty_segment = e.CompositeCurve()
        with_empty_segment.add_segment(None, True)
        cases = [
            (e.TrimmedCurve(), "The trimmed curve has no basis curve."),
            (e.TransformedCurve(), "The transformed curve has no basis curve."),
            (composite, "The composite curve has no segments."),
            (with_empty_segment, "A segment of the composite curve has no curve."),
        ]
        for curve, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(RuntimeError) as caught:
                    cs.point(curve, 0.5)
                self.assertEqual(str(caught.exception), ss.proxy(invalid, message))


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
"""

    def test_end_point_table(self):
        text = not_ready(BRIDGE["EndPoint"], "btp_GetTpExtraTie", -3)
        lines = self.run_lines("""
trimmed = e.TrimmedCurve()
attempt("trimmed", lambda: e.TrimmedCurve())
attempt("from_degree", lambda: e.EndPoint.from_degree(1.0))
attempt("end point", lambda: e.EndPoint())
attempt("extra tie", lambda: e.EndPoint._qelbind_gettpextratie())
attempt("first", lambda: trimmed.first)
attempt("first given a vector", lambda: setattr(trimmed, "first", vantrel.utilities.Vector3(1.0, 2.0, 3.0)))
""", "%s:btp_GetTpExtraTie=-3" % BRIDGE["EndPoint"])
        self.assertEqual(lines, ["trimmed: ok", "from_degree: " + text, "end point: " + text, "extra tie: " + text,
                                 "first: " + text, "first given a vector: " + text])

    def test_segment_table(self):
        text = not_ready(BRIDGE["Segment"], "get_Curve", -2)
        lines = self.run_lines("""
composite = e.CompositeCurve()
attempt("composite", lambda: e.CompositeCurve())
attempt("add_segment", lambda: composite.add_segment(e.Circle(), True))
attempt("segment", lambda: e.CompositeCurve.Segment())
""", "%s:get_Curve=-2" % BRIDGE["Segment"])
        self.assertEqual(lines, ["composite: ok", "add_segment: ok", "segment: " + text])


if __name__ == "__main__":
    unittest.main()
