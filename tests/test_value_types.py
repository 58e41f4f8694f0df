"""The value structs of zantor.vantrel.utilities: construction and overload
dispatch, properties, class constants, item access, argument conversion,
out parameters, bridge methods and readiness."""
import gc
import math
import unittest

import interop_standin as si
import scene_standin as ss
import standin
from standin import run_snippet

import zantor.pyloam
import zantor.pymirth
from zantor.vantrel import utilities as u

VALUE_TYPES = ["Vector2", "Vector3", "Vector4", "FVector2", "FVector3", "FVector4", "Quaternion", "Matrix4",
               "FMatrix4", "BoundingBox", "BoundingBox2D", "Rect", "RelativeRectangle"]
VECTORS = {"Vector2": "xy", "Vector3": "xyz", "Vector4": "xyzw", "FVector2": "xy", "FVector3": "xyz",
           "FVector4": "xyzw"}
BRIDGE = {
    "Vector3": "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.WrpCs_Vector3_9F231F2D",
    "Vector4": "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.WrpCs_Vector4_C0CA0D23",
}


def full(name):
    return "zantor.vantrel.utilities." + name


def components(vector, names):
    return tuple(getattr(vector, name) for name in names)


class RegistrationTest(standin.HandleCheck, unittest.TestCase):
    def test_types_are_registered_as_value_structs(self):
        for name in VALUE_TYPES:
            with self.subTest(type=name):
                cls = getattr(u, name)
                self.assertEqual(cls.__module__ + "." + cls.__qualname__, full(name))
                self.assertIs(cls.__dict__["_zantor_clr_host"], Ellipsis)
                self.assertIs(cls.__dict__["_qelbind_handle"], Ellipsis)
                self.assertIs(cls._qelbind_asserttp(), True)
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})

    def test_module_order(self):
        names = [name for name in vars(u) if name in VALUE_TYPES]
        self.assertEqual(names, ["Vector4", "Vector3", "Vector2", "RelativeRectangle", "Rect", "Quaternion",
                                 "Matrix4", "FVector4", "FVector3", "FVector2", "FMatrix4", "BoundingBox2D",
                                 "BoundingBox"])


class ConstructionTest(standin.HandleCheck, unittest.TestCase):
    def test_overload_routing(self):
        cases = [
            (lambda: u.Vector3(), (0.0, 0.0, 0.0)),
            (lambda: u.Vector3(1.0, 2.0, 3.0), (1.0, 2.0, 3.0)),
            (lambda: u.Vector3(x=1.0, y=2.0, z=3.0), (1.0, 2.0, 3.0)),
            (lambda: u.Vector3(2.5), (2.5, 2.5, 2.5)),
            (lambda: u.Vector3(vec=u.FVector3(1.0, 2.0, 4.0)), (1.0, 2.0, 4.0)),
            (lambda: u.Vector3(vec4=u.Vector4(1.0, 2.0, 3.0, 4.0)), (1.0, 2.0, 3.0)),
            (lambda: u.Vector3(u.Vector4(5.0, 6.0, 7.0, 8.0)), (5.0, 6.0, 7.0)),
        ]
        for make, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(components(make(), "xyz"), expected)

    def test_failure_lists(self):
        with self.assertRaises(TypeError) as caught:
            u.Vector3(1, 2, 3)
        texts = caught.exception.args[0]
        self.assertIsInstance(texts, list)
        self.assertEqual(len(texts), 5)
        self.assertEqual(texts[0], "numeric argument expected, got 'int'")

        with self.assertRaises(TypeError) as caught:
            u.Vector3(1)
        texts = caught.exception.args[0]
        self.assertEqual(len(texts), 5)
        self.assertEqual(texts[1:4], ["can't build FVector3 value from 'int'", "numeric argument expected, got 'int'",
                                      "can't build Vector4 value from 'int'"])

        with self.assertRaises(TypeError) as caught:
            u.Vector3(u.Vector3())
        texts = caught.exception.args[0]
        self.assertEqual(texts[1], "can't build FVector3 value from 'zantor.vantrel.utilities.Vector3'")
        self.assertEqual(texts[3], "can't build Vector4 value from 'zantor.vantrel.utilities.Vector3'")

    def test_second_init_releases_the_replaced_handle(self):
        vector = u.Vector3(1.0, 2.0, 3.0)
        before = standin.live_handles()
        vector.__init__(4.0, 5.0, 6.0)
        self.assertEqual(standin.live_handles(), before)
        self.assertEqual(components(vector, "xyz"), (4.0, 5.0, 6.0))

    def test_unbound_instance_from_new(self):
        unbound = u.Vector3.__new__(u.Vector3)
        # An exact instance converts without asking .NET, even unbound: the
        # call reaches .NET, which refuses the null reference itself.
        with self.assertRaises(RuntimeError) as caught:
            u.Vector3(1.0, 2.0, 3.0).dot(unbound)
        self.assertTrue(str(caught.exception).startswith("Proxy error(System.NullReferenceException): "))


class PropertyTest(standin.HandleCheck, unittest.TestCase):
    def test_round_trip_every_component(self):
        for name, fields in sorted(VECTORS.items()):
            cls = getattr(u, name)
            for field in fields:
                with self.subTest(type=name, field=field):
                    vector = cls()
                    setattr(vector, field, 1.5)
                    self.assertEqual(getattr(vector, field), 1.5)

    def test_refusals(self):
        vector = u.Vector3()
        with self.assertRaises(TypeError) as caught:
            vector.x = 1
        self.assertEqual(str(caught.exception), "numeric argument expected, got 'int'")
        for field in "xyz":
            with self.assertRaises(AttributeError) as caught:
                delattr(vector, field)
            self.assertEqual(str(caught.exception), "'zantor.vantrel.utilities.Vector3' object does not support "
                                                    "deletion of '%s' property" % field)
        with self.assertRaises(AttributeError):
            vector.length = 1.0

    def test_derived_values(self):
        vector = u.Vector3(3.0, 4.0, 0.0)
        self.assertEqual(vector.length, 5.0)
        self.assertEqual(vector.length2, 25.0)
        self.assertEqual(vector.dot(u.Vector3(1.0, 1.0, 1.0)), 7.0)
        self.assertEqual(components(vector.cross(u.Vector3(0.0, 0.0, 1.0)), "xyz"), (4.0, -3.0, 0.0))
        normal = vector.normalize()
        self.assertIsNot(normal, vector)
        self.assertAlmostEqual(normal.x, 0.6)
        self.assertIsNone(vector.set(1.0, 2.0, 3.0))
        self.assertEqual(components(vector, "xyz"), (1.0, 2.0, 3.0))


class ConstantTest(standin.HandleCheck, unittest.TestCase):
    CONSTANTS = [("Vector3", ["zero", "one", "unit_x", "unit_y", "unit_z"]),
                 ("FVector3", ["zero", "one", "unit_x", "unit_y", "unit_z"]),
                 ("Quaternion", ["IDENTITY"]), ("Matrix4", ["identity"]), ("FMatrix4", ["identity"]),
                 ("BoundingBox", ["null", "infinite"]), ("BoundingBox2D", ["NULL", "INFINITE"])]

    def test_constants_are_fresh_objects(self):
        for name, constants in self.CONSTANTS:
            cls = getattr(u, name)
            self.assertEqual([n for n in vars(cls) if type(vars(cls)[n]).__name__ == "_FieldDescrType"], constants)
            for constant in constants:
                with self.subTest(type=name, constant=constant):
                    first, second = getattr(cls, constant), getattr(cls, constant)
                    self.assertIs(type(first), cls)
                    self.assertIsNot(first, second)
                    self.assertEqual(first, second)
                    self.assertEqual(getattr(cls(), constant), first)
                    self.assertEqual(repr(cls.__dict__[constant]),
                                     "<attribute '%s' of '%s' objects>" % (constant, full(name)))

    def test_values(self):
        self.assertEqual(components(u.Vector3.unit_y, "xyz"), (0.0, 1.0, 0.0))
        self.assertEqual(components(u.Vector3.one, "xyz"), (1.0, 1.0, 1.0))

    def test_read_only(self):
        with self.assertRaises(TypeError):
            u.Vector3.zero = u.Vector3()
        with self.assertRaises(AttributeError):
            u.Vector3().zero = u.Vector3()


class ItemAccessTest(standin.HandleCheck, unittest.TestCase):
    def test_read_and_write(self):
        for name, values in (("Vector3", (1.0, 2.0, 3.0)), ("FVector3", (1.5, 2.5, 3.5))):
            cls = getattr(u, name)
            with self.subTest(type=name):
                vector = cls(*values)
                self.assertEqual([vector[0], vector[1], vector[2]], list(values))
                self.assertEqual(list(vector), list(values))
                x, y, z = vector
                self.assertEqual((x, y, z), values)
                vector[1] = 9.0
                self.assertEqual(vector.y, 9.0)
                self.assertIn(9.0, vector)

    def test_refusals(self):
        vector = u.Vector3(1.0, 2.0, 3.0)
        cases = [
            (lambda: vector[3], IndexError, "list index out of range"),
            (lambda: vector[-1], IndexError, "list index out of range"),
            (lambda: vector[2147483648], OverflowError, "the index (2147483648) is out of the INT32 range"),
            (lambda: vector[-2147483649], OverflowError, "the index (-2147483649) is out of the INT32 range"),
            (lambda: vector.__setitem__(0, 1), TypeError, "numeric argument expected, got 'int'"),
            (lambda: vector.__setitem__(3, 1.0), IndexError, "list index out of range"),
            (lambda: vector.__delitem__(0), TypeError,
             "'zantor.vantrel.utilities.Vector3' object does not support item deletion"),
            (lambda: vector.__delitem__(2 ** 40), TypeError,
             "'zantor.vantrel.utilities.Vector3' object does not support item deletion"),
        ]
        for action, error, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(error) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)
        with self.assertRaises(TypeError):
            len(vector)


class ConversionTest(standin.HandleCheck, unittest.TestCase):
    def test_value_arguments(self):
        vector = u.Vector3(1.0, 0.0, 0.0)
        cases = [
            (None, "can't build Vector3 value from 'NoneType'"),
            (1.0, "can't build Vector3 value from 'float'"),
            (u.Vector4(), "can't build Vector3 value from 'zantor.vantrel.utilities.Vector4'"),
            ([1.0, 0.0, 0.0], "can't build Vector3 value from 'list'"),
        ]
        for value, text in cases:
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as caught:
                    vector.dot(value)
                self.assertEqual(str(caught.exception), text)

    def test_strings(self):
        self.assertEqual(components(u.Vector3.parse("1 2 3"), "xyz"), (1.0, 2.0, 3.0))
        with self.assertRaises(TypeError) as caught:
            u.Vector3.parse(5)
        self.assertEqual(str(caught.exception), "can't build String from 'int'")
        with self.assertRaises(RuntimeError) as caught:
            u.Vector3.parse(None)
        self.assertTrue(str(caught.exception).startswith("Proxy error(System.ArgumentNullException): "))
        with self.assertRaises(RuntimeError) as caught:
            u.Vector3.parse("not a vector")
        self.assertTrue(str(caught.exception).startswith("Proxy error(System.FormatException): "))

    def test_single_signature_errors_are_the_converters(self):
        with self.assertRaises(TypeError) as caught:
            u.Vector3().set(1.0, 2.0)
        self.assertNotIsInstance(caught.exception.args[0], list)
        with self.assertRaises(TypeError) as caught:
            u.Vector3().set(1.0, 2.0, "3")
        self.assertEqual(str(caught.exception), "numeric argument expected, got 'str'")

    def test_float32_narrowing(self):
        vector = u.FVector3(0.1, 1e300, -1e300)
        self.assertEqual(vector.x, float(__import__("ctypes").c_float(0.1).value))
        self.assertEqual(vector.y, math.inf)
        self.assertEqual(vector.z, -math.inf)


class OutParameterTest(standin.HandleCheck, unittest.TestCase):
    def test_decompose(self):
        matrix = u.Matrix4.translate(u.Vector3(1.0, 2.0, 3.0))
        translation, scaling, rotation = [], [None], ["old", "kept"]
        self.assertIs(matrix.decompose(translation, scaling, rotation), True)
        self.assertEqual(components(translation[0], "xyz"), (1.0, 2.0, 3.0))
        self.assertEqual(components(scaling[0], "xyz"), (1.0, 1.0, 1.0))
        self.assertIs(type(rotation[0]), u.Quaternion)
        self.assertEqual((len(translation), len(scaling), rotation[1]), (1, 1, "kept"))

    def test_to_angle_axis(self):
        angle, axis = [], []
        self.assertIsNone(u.Quaternion.from_angle_axis(math.pi / 2, u.Vector3.unit_z).to_angle_axis(angle, axis))
        self.assertAlmostEqual(angle[0], math.pi / 2)
        self.assertEqual(type(axis[0]), u.Vector3)

    def test_out_arguments_must_be_lists(self):
        with self.assertRaises(TypeError) as caught:
            u.Matrix4().decompose((), [], [])
        self.assertEqual(str(caught.exception), "argument should be empty list, not 'tuple'")


class BridgeMethodTest(standin.HandleCheck, unittest.TestCase):
    def test_assignability_and_casts(self):
        vector = u.Vector3(1.0, 2.0, 3.0)
        self.assertIs(u.Vector3._is_assignable(vector), True)
        self.assertIs(u.Vector3._is_assignable(None), False)
        self.assertIs(u.Vector3._is_assignable(1.0), False)
        self.assertIs(u.Vector3._is_assignable(u.Vector4()), False)
        not_castable = u.Vector3._cast_as(None)
        self.assertEqual((not_castable.status, not_castable.value), (0, None))
        self.assertEqual(u.Vector3._cast_as(u.Vector4()).status, 0)
        cast = u.Vector3._cast_as(vector)
        self.assertNotEqual(cast.status, 0)
        self.assertIs(type(cast.value), u.Vector3)
        self.assertEqual(cast.value, vector)
        self.assertIsInstance(u.Vector3._cast_to(None), zantor.pyloam.CastResult)

    def test_type_objects(self):
        self.assertIs(type(u.Vector3._type_of()), zantor.pymirth.Type)
        self.assertIs(type(u.Vector3().get_type()), zantor.pymirth.Type)

    def test_refusal_texts(self):
        cases = [
            (lambda: u.Vector3()._cast_from(5), "_cast_from() expects a .Net Type argument, got a int object"),
            (lambda: u.Vector3._reinterpret_obj(5),
             "_reinterpret_obj() expects a .Net Object argument, got a int object"),
        ]
        for action, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(TypeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)

    def test_a_pending_net_error_wins_over_any_status(self):
        # The stand-in answers as usual (handing out a type or an object
        # handle), then reports a .NET exception and returns the status.
        vector = u.Vector3(1.0, 2.0, 3.0)
        vector_type = u.Vector3._type_of()
        actions = [("GetStcType", lambda: vector.get_type()),
                   ("btp_CastFrom", lambda: vector._cast_from(vector_type)),
                   ("btp_TypeOf", lambda: u.Vector3._type_of()),
                   ("btp_CastAs", lambda: u.Vector3._cast_as(vector))]
        ss.assert_pending_error_wins(self, actions)
        self.assertEqual(si.mirth_text(vector.get_type()), "Zantor.Vantrel.Utilities.Vector3")
        cast = vector._cast_from(vector_type)
        self.assertEqual(cast.status, 1)
        self.assertIs(type(cast.value), zantor.pymirth.Object)

    def test_shared_cast_from_is_not_castable(self):
        result = u.Matrix4()._cast_from(u.Matrix4._type_of())
        self.assertEqual((result.status, result.value), (0, None))

    def test_extra_pointers(self):
        for name in ("_qelbind_gettpextrabind", "_qelbind_gettpextratie"):
            self.assertIsInstance(getattr(u.Vector3, name)(), zantor.pyloam.SafeHandle)

    def test_extra_pointers_are_fresh_handles_owned_by_the_safe_handle(self):
        # Dropping the safe handle at once releases a handle .NET handed out
        # for it alone: never one the runtime does not know, never one twice.
        gc.collect()
        handles, bad = standin.live_handles(), standin.bad_releases()
        for type_name in ("Vector3", "Quaternion", "Matrix4", "BoundingBox"):
            for name in ("_qelbind_gettpextrabind", "_qelbind_gettpextratie"):
                with self.subTest(type=type_name, method=name):
                    method = getattr(getattr(u, type_name), name)
                    first, second = method(), method()
                    self.assertNotEqual(first._handle, 0)
                    self.assertNotEqual(first._handle, second._handle)
                    self.assertEqual(si.net_text(first._handle), "Zantor.Vantrel.Utilities." + type_name)
                    self.assertEqual(standin.live_handles(), handles + 2)
                    del first, second
                    method()
                    gc.collect()
                    self.assertEqual(standin.live_handles(), handles)
                    self.assertEqual(standin.bad_releases(), bad)

    def test_equality_and_hash(self):
        a, b = u.Vector3(1.0, 2.0, 3.0), u.Vector3(1.0, 2.0, 3.0)
        self.assertTrue(a == b)
        self.assertFalse(a != b)
        self.assertEqual(hash(a), hash(b))
        self.assertFalse(a == u.Vector3())
        self.assertIs(a.__eq__(3), NotImplemented)
        with self.assertRaises(TypeError):
            a < b

    def test_no_leaks_in_a_loop(self):
        vector = u.Vector3(1.0, 2.0, 3.0)
        for _ in range(100):
            vector.cross(vector).normalize().length
        gc.collect()
        before = standin.live_handles()
        for _ in range(1000):
            vector.cross(vector).dot(vector)
            u.Vector3.zero
        self.assertEqual(standin.live_handles(), before)


class BoundingBoxTest(standin.HandleCheck, unittest.TestCase):
    """contains and overlaps_with of finite boxes against plain comparisons:
    a NaN, in a point or a corner, lies in no box and overlaps none."""

    NAN, INF = float("nan"), float("inf")
    UNIT = ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0))
    CORNERS = [UNIT, ((NAN, 0.0, 0.0), (1.0, 1.0, 1.0)), ((0.0, 0.0, 0.0), (1.0, 1.0, NAN)),
               ((-INF, 0.0, 0.0), (INF, 1.0, 1.0))]

    @staticmethod
    def box(corners):
        return u.BoundingBox(u.Vector3(*corners[0]), u.Vector3(*corners[1]))

    def test_contains_a_point(self):
        points = [(0.5, 0.5, 0.5), (2.0, 0.5, 0.5), (self.NAN, 0.5, 0.5), (0.5, 0.5, self.NAN),
                  (self.INF, 0.5, 0.5), (-self.INF, 0.5, 0.5)]
        for corners in self.CORNERS:
            for point in points:
                with self.subTest(box=corners, point=point):
                    expected = all(low <= c <= high for low, c, high in zip(corners[0], point, corners[1]))
                    self.assertIs(self.box(corners).contains(u.Vector3(*point)), expected)

    def test_contains_and_overlaps_a_box(self):
        others = self.CORNERS + [((2.0, 2.0, 2.0), (3.0, 3.0, 3.0)), ((0.5, 0.5, self.NAN), (0.6, 0.6, 0.6))]
        for corners in self.CORNERS:
            for other in others:
                with self.subTest(box=corners, other=other):
                    inside = all(corners[0][k] <= other[j][k] <= corners[1][k] for j in (0, 1) for k in range(3))
                    overlap = all(corners[1][k] >= other[0][k] and other[1][k] >= corners[0][k] for k in range(3))
                    self.assertIs(self.box(corners).contains(self.box(other)), inside)
                    self.assertIs(self.box(corners).overlaps_with(self.box(other)), overlap)


class ReadinessTest(unittest.TestCase):
    def test_failed_table_fails_only_its_type(self):
        code, out, err = run_snippet("""
            from zantor.vantrel import utilities as u
            def attempt(action):
                try:
                    action()
                    print("ok")
                except TypeError as error:
                    print("TypeError: %s" % error)
            attempt(lambda: u.Vector3())
            attempt(lambda: u.Vector3.zero)
            attempt(lambda: u.Vector3.parse("1 2 3"))
            attempt(lambda: u.Vector4(1.0, 2.0, 3.0, 4.0))
            attempt(lambda: u.Vector4().dot if False else u.Matrix4.translate(1.0, 2.0, 3.0))
        """, STANDIN_FAIL_DELEGATES="%s:get_Z=-7" % BRIDGE["Vector3"])
        self.assertEqual(code, 0, err)
        text = ("TypeError: While initializing the host for the '%s (Assembly=WrpInterop.Zantor.Vantrel)' type, "
                "an error occurred - Method 'get_Z' not found (error=-7)" % BRIDGE["Vector3"])
        self.assertEqual(out.splitlines(), [text, text, text, "ok", "ok"])


if __name__ == "__main__":
    unittest.main()
