"""AxisSystem of the root module: registration, the four constructor overloads
with their optional (nullable) enum arguments and what .NET receives from
each, the refusal texts, a .NET failure in a constructor, the read-only enum
properties, transform_to, handle accounting and readiness (in a subprocess).

The stand-in's constructors journal what arrived: plain enums as
"int32 <value>", optional ones as "opt int32 <value>" when present and
"opt absent value=<high word>" when absent; the instance keeps the values
(an absent value takes the stand-in's default: right-handed, Y up, front Z,
or negative Y when the up axis lies on Z)."""
import gc
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import utilities as u

import interop_standin as si
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

A = vantrel.Axis
C = vantrel.CoordinateSystem
NET = "Zantor.Vantrel.AxisSystem."
BRIDGE = "WrpNs_Zantor.WrpNs_Vantrel.WrpCs_AxisSyst_FB95DEB8"
ABSENT = "opt absent value=0"


def opt(value):
    return "opt int32 %d" % value


def plain(value):
    return "int32 %d" % value


# (label, args, kwargs, delegate, what it received, (coordinate_system, up, front) read back)
ROUTES = [
    ("three members", (C.LEFT_HANDED, A.Z_AXIS, A.X_AXIS), {}, "ctor_000_AxisSystem",
     [plain(1), plain(2), plain(0)], (C.LEFT_HANDED, A.Z_AXIS, A.X_AXIS)),
    ("three members by keyword", (), dict(front=A.Z_AXIS, up=A.Y_AXIS, coordinate_system=C.RIGHT_HANDED),
     "ctor_000_AxisSystem", [plain(0), plain(1), plain(2)], (C.RIGHT_HANDED, A.Y_AXIS, A.Z_AXIS)),
    ("third argument None", (C.LEFT_HANDED, A.Z_AXIS, None), {}, "ctor_003_AxisSystem",
     [opt(1), opt(2), ABSENT], (C.LEFT_HANDED, A.Z_AXIS, A.NEGATIVE_Y_AXIS)),
    ("first argument None", (None, A.NEGATIVE_X_AXIS, A.Y_AXIS), {}, "ctor_003_AxisSystem",
     [ABSENT, opt(3), opt(1)], (C.RIGHT_HANDED, A.NEGATIVE_X_AXIS, A.Y_AXIS)),
    ("three None", (None, None, None), {}, "ctor_003_AxisSystem",
     [ABSENT, ABSENT, ABSENT], (C.RIGHT_HANDED, A.Y_AXIS, A.Z_AXIS)),
    ("three None by keyword", (), dict(coordinate_system=None, up=None, front=None), "ctor_003_AxisSystem",
     [ABSENT, ABSENT, ABSENT], (C.RIGHT_HANDED, A.Y_AXIS, A.Z_AXIS)),
    ("coordinate system and axis", (C.LEFT_HANDED, A.NEGATIVE_Z_AXIS), {}, "ctor_001_AxisSystem",
     [plain(1), plain(5)], (C.LEFT_HANDED, A.NEGATIVE_Z_AXIS, A.NEGATIVE_Y_AXIS)),
    ("two axes", (A.X_AXIS, A.Y_AXIS), {}, "ctor_002_AxisSystem",
     [plain(0), opt(1)], (C.RIGHT_HANDED, A.X_AXIS, A.Y_AXIS)),
    ("axis and None", (A.Z_AXIS, None), {}, "ctor_002_AxisSystem",
     [plain(2), ABSENT], (C.RIGHT_HANDED, A.Z_AXIS, A.NEGATIVE_Y_AXIS)),
    ("axis and None by keyword", (), dict(up=A.X_AXIS, front=None), "ctor_002_AxisSystem",
     [plain(0), ABSENT], (C.RIGHT_HANDED, A.X_AXIS, A.Z_AXIS)),
]


def construct(args, kwargs):
    """The new object and the journal line of its constructor."""
    si.journal()
    made = vantrel.AxisSystem(*args, **kwargs)
    return made, si.journal()


class RegistrationTest(standin.HandleCheck, unittest.TestCase):
    def test_type(self):
        cls = vantrel.AxisSystem
        self.assertEqual(cls.__module__, "zantor.vantrel")
        self.assertIs(cls.__base__, object)
        self.assertEqual(cls.__flags__ & (1 << 10), 0)  # not subclassable
        names = [name for name in cls.__dict__ if not name.startswith("__") and name != "_zantor_clr_host"
                 and name != "_qelbind_handle"]
        self.assertEqual(names, ["transform_to", "from_asset_info", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj",
                                 "_cast_as", "_is_assignable", "get_type", "_qelbind_asserttp",
                                 "coordinate_system", "up", "front"])
        self.assertTrue(cls._is_assignable(vantrel.AxisSystem(None, None, None)))
        self.assertFalse(cls._is_assignable(u.TransformBuilder(u.ComposeOrder.APPEND)))


class ConstructionTest(standin.HandleCheck, unittest.TestCase):
    def test_overload_routing_and_received_values(self):
        for label, args, kwargs, delegate, received, values in ROUTES:
            with self.subTest(case=label):
                made, lines = construct(args, kwargs)
                self.assertEqual(lines, ["%s%s(%s)" % (NET, delegate, "; ".join(received))])
                got = (made.coordinate_system, made.up, made.front)
                self.assertEqual(got, values)
                for member, expected in zip(got, values):
                    self.assertIs(member, expected)
                self.assertIs(type(made.coordinate_system), C)
                self.assertIs(type(made.up), A)

    def test_enum_reads_give_the_member(self):
        made = vantrel.AxisSystem(C.LEFT_HANDED, A.NEGATIVE_Y_AXIS, A.X_AXIS)
        self.assertIs(made.up, made.up)
        self.assertIs(made.up, A.NEGATIVE_Y_AXIS)

    def test_properties_are_read_only(self):
        made = vantrel.AxisSystem(A.Z_AXIS, None)
        for name in ("coordinate_system", "up", "front"):
            with self.subTest(property=name):
                with self.assertRaises(AttributeError):
                    setattr(made, name, A.X_AXIS)
                with self.assertRaises(AttributeError):
                    delattr(made, name)
        self.assertIs(made.up, A.Z_AXIS)

    def test_refusals(self):
        # (arguments, {overload index: its text}); the other overloads fail
        # in the argument parser, whose texts are the interpreter's.
        cases = [
            ((), {}),
            ((1, 2, 3), {0: "can't build CoordinateSystem value from 'int'",
                         3: "can't build CoordinateSystem value from 'int'"}),
            ((1, 2), {1: "can't build CoordinateSystem value from 'int'", 2: "can't build Axis value from 'int'"}),
            ((A.X_AXIS, 2), {1: "can't build CoordinateSystem value from 'Axis'",
                             2: "can't build Axis value from 'int'"}),
            ((C.LEFT_HANDED, None), {1: "can't build Axis value from 'NoneType'",
                                     2: "can't build Axis value from 'CoordinateSystem'"}),
            ((C.LEFT_HANDED, A.X_AXIS, 0), {0: "can't build Axis value from 'int'",
                                            3: "can't build Axis value from 'int'"}),
            ((None, None, "front"), {0: "can't build CoordinateSystem value from 'NoneType'",
                                     3: "can't build Axis value from 'str'"}),
            ((C.LEFT_HANDED, A.X_AXIS, A.Y_AXIS, A.Z_AXIS), {}),
        ]
        si.journal()
        for args, texts in cases:
            with self.subTest(args=repr(args)):
                with self.assertRaises(TypeError) as caught:
                    vantrel.AxisSystem(*args)
                self.assertEqual(len(caught.exception.args), 1)
                value = caught.exception.args[0]
                self.assertIs(type(value), list)
                self.assertEqual(len(value), 4)
                for text in value:
                    self.assertIs(type(text), str)
                for index, text in texts.items():
                    self.assertEqual(value[index], text)
        self.assertEqual(si.journal(), [])

    def test_net_failure_stops_at_the_first_parse(self):
        # The stand-in refuses an up and a front axis on one line; the later
        # overloads that would also parse are not tried.
        cases = [
            ((C.RIGHT_HANDED, A.X_AXIS, A.NEGATIVE_X_AXIS), "ctor_000_AxisSystem", [plain(0), plain(0), plain(3)]),
            ((A.Y_AXIS, A.NEGATIVE_Y_AXIS), "ctor_002_AxisSystem", [plain(1), opt(4)]),
            ((None, A.Z_AXIS, A.Z_AXIS), "ctor_003_AxisSystem", [ABSENT, opt(2), opt(2)]),
        ]
        si.journal()
        for args, delegate, received in cases:
            with self.subTest(delegate=delegate):
                with self.assertRaises(RuntimeError) as caught:
                    vantrel.AxisSystem(*args)
                self.assertEqual(str(caught.exception), "Proxy error(System.ArgumentException): The up and front "
                                                        "axes must not lie on the same axis.")
                self.assertEqual(si.journal(), ["%s%s(%s)" % (NET, delegate, "; ".join(received))])

    def test_second_init_replaces_the_handle(self):
        made = vantrel.AxisSystem(None, None, None)
        before = standin.live_handles()
        made.__init__(C.LEFT_HANDED, A.X_AXIS, A.Y_AXIS)
        self.assertEqual(standin.live_handles(), before)
        self.assertEqual((made.coordinate_system, made.up, made.front), (C.LEFT_HANDED, A.X_AXIS, A.Y_AXIS))

    def test_failed_second_init_keeps_the_handle(self):
        made = vantrel.AxisSystem(C.LEFT_HANDED, A.X_AXIS, A.Y_AXIS)
        before = standin.live_handles()
        for args in ((C.RIGHT_HANDED, A.Z_AXIS, A.Z_AXIS), (A.Y_AXIS, A.NEGATIVE_Y_AXIS)):
            with self.subTest(args=args):
                with self.assertRaises(RuntimeError):
                    made.__init__(*args)
                self.assertEqual(standin.live_handles(), before)
                self.assertEqual((made.coordinate_system, made.up, made.front),
                                 (C.LEFT_HANDED, A.X_AXIS, A.Y_AXIS))

    def test_no_leaks_in_a_loop(self):
        gc.collect()
        before = standin.live_handles()
        for _ in range(100):
            for _label, args, kwargs, _delegate, _received, _values in ROUTES:
                vantrel.AxisSystem(*args, **kwargs).front
            for args in ((1, 2, 3), (A.X_AXIS, A.X_AXIS)):
                try:
                    vantrel.AxisSystem(*args)
                except (TypeError, RuntimeError):
                    pass
        si.journal()
        gc.collect()
        self.assertEqual(standin.live_handles(), before)


class TransformToTest(standin.HandleCheck, unittest.TestCase):
    def test_argument_and_result(self):
        made = vantrel.AxisSystem(C.LEFT_HANDED, A.Z_AXIS, A.X_AXIS)
        other = vantrel.AxisSystem(None, None, None)
        this = "this kind=0 handle type=" + NET[:-1]
        cases = [(None, "kind=0 null"), (other, "kind=0 handle type=" + NET[:-1])]
        for argument, received in cases:
            with self.subTest(argument=type(argument).__name__):
                for call in (lambda: made.transform_to(argument), lambda: made.transform_to(target_system=argument)):
                    si.journal()
                    if argument is None:
                        # A null target system is .NET's to refuse.
                        with self.assertRaises(RuntimeError) as caught:
                            call()
                        self.assertEqual(str(caught.exception), ss.argument_null("targetSystem"))
                    else:
                        self.assertIs(type(call()), u.Matrix4)
                    self.assertEqual(si.journal(), ["%scall_000_TransformTo(%s; %s)" % (NET, this, received)])

    def test_conversion_matrices(self):
        # The matrix carries a point's coordinates in this system into the
        # target system: its right, up and front parts keep their roles.
        R, L = C.RIGHT_HANDED, C.LEFT_HANDED
        y_up = vantrel.AxisSystem(R, A.Y_AXIS, A.Z_AXIS)
        cases = [
            # (source, target, [(point in source, the same point in target)])
            (y_up, vantrel.AxisSystem(R, A.Y_AXIS, A.Z_AXIS), [((1, 2, 3), (1, 2, 3))]),
            (y_up, vantrel.AxisSystem(R, A.Z_AXIS, A.NEGATIVE_Y_AXIS),
             [((1, 2, 3), (1, -3, 2)), ((0, 1, 0), (0, 0, 1)), ((0, 0, 1), (0, -1, 0))]),
            (vantrel.AxisSystem(R, A.Z_AXIS, A.NEGATIVE_Y_AXIS), y_up, [((1, -3, 2), (1, 2, 3))]),
            # The same up and front axes with the other handedness mirror the right axis.
            (y_up, vantrel.AxisSystem(L, A.Y_AXIS, A.Z_AXIS), [((1, 2, 3), (-1, 2, 3))]),
            (y_up, vantrel.AxisSystem(R, A.X_AXIS, A.Y_AXIS), [((1, 0, 0), (0, 0, 1)), ((0, 1, 0), (1, 0, 0)),
                                                              ((0, 0, 1), (0, 1, 0))]),
        ]
        for source, target, points in cases:
            matrix = source.transform_to(target)
            elements = [[getattr(matrix, "m%d%d" % (row, column)) for column in range(4)] for row in range(4)]
            for given, expected in points:
                with self.subTest(source=(source.coordinate_system, source.up, source.front),
                                  target=(target.coordinate_system, target.up, target.front), point=given):
                    moved = tuple(sum(elements[row][k] * (list(given) + [1])[k] for k in range(4)) for row in range(3))
                    self.assertEqual(tuple(round(v, 12) + 0.0 for v in moved), tuple(float(v) for v in expected))
                    self.assertEqual([elements[3][k] for k in range(4)], [0.0, 0.0, 0.0, 1.0])

    def test_refused(self):
        made = vantrel.AxisSystem(None, None, None)
        si.journal()
        for argument, name in ((5, "int"), (A.X_AXIS, "Axis"), (u.Matrix4(), "zantor.vantrel.utilities.Matrix4")):
            with self.subTest(argument=name):
                with self.assertRaises(TypeError) as caught:
                    made.transform_to(argument)
                self.assertEqual(str(caught.exception), "can't build AxisSystem value from '%s'" % name)
        self.assertEqual(si.journal(), [])


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
from zantor.vantrel import utilities as u
"""

    def test_own_table(self):
        text = not_ready(BRIDGE, "get_Front", -7)
        lines = self.run_lines("""
attempt("construct", lambda: vantrel.AxisSystem(None, None, None))
attempt("bad arguments", lambda: vantrel.AxisSystem(1))
attempt("new", lambda: vantrel.AxisSystem.__new__(vantrel.AxisSystem))
attempt("type_of", lambda: vantrel.AxisSystem._type_of())
attempt("enum", lambda: vantrel.Axis.X_AXIS)
attempt("other class", lambda: u.Matrix4())
""", "%s:get_Front=-7" % BRIDGE)
        self.assertEqual(lines, ["construct: " + text, "bad arguments: " + text, "new: " + text,
                                            "type_of: " + text, "enum: ok", "other class: ok"])


if __name__ == "__main__":
    unittest.main()
