"""The reference classes of zantor.vantrel.utilities (MathUtils,
TransformBuilder, the vertex layout, Vertex, FileSystem, IOExtension,
Watermark, ParseException): registration and type slots, construction and its
refusal, the reference-class argument converter, members, class-level bridge
methods, the context manager, and readiness (in subprocesses)."""
import ctypes
import gc
import io
import math
import unittest
from fractions import Fraction

import zantor.vantrel as vantrel
from zantor import pymirth, pyloam
from zantor.vantrel import utilities as u

import interop_standin as si
import scene_standin as ss
import standin
from standin import run_snippet
from readiness import ReadinessRuns, not_ready as not_ready_text

PREFIX = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities."
BRIDGE = {
    "MathUtils": PREFIX + "WrpCs_MathUtil_2AC9EF90",
    "TransformBuilder": PREFIX + "WrpCs_Transfor_00892E08",
    "VertexField": PREFIX + "WrpCs_VertexFi_C7714828",
    "ParseException": PREFIX + "WrpCs_ParseExc_0FE5EB42",
}
BRIDGES = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable", "get_type",
           "_qelbind_asserttp"]
# Each class's own methods, in method-table order (members whose types are
# not wrapped yet are left out), and its properties.
CLASSES = {
    "MathUtils": (["to_degree", "to_radian", "point_inside_triangle", "ray_intersect", "clamp"], []),
    "TransformBuilder": (["scale", "rotate_degree", "rotate_radian", "rotate_euler_radian", "translate", "compose",
                          "append", "prepend", "rearrange", "rotate", "rotate_euler_degree", "reset"],
                         ["matrix", "compose_order"]),
    "VertexField": (["compare_to"], ["data_type", "semantic", "alias", "index", "offset", "size"]),
    "VertexDeclaration": (["clear", "add_field", "compare_to"], ["sealed", "count", "size"]),
    "SemanticAttribute": ([], ["semantic", "alias"]),
    "Vertex": (["compare_to", "read_vector4", "read_f_vector4", "read_vector3", "read_f_vector3", "read_vector2",
                "read_f_vector2", "read_double", "read_float"], []),
    "FileSystem": (["__enter__", "__exit__", "create_zip_file_system", "create_local_file_system",
                    "create_dummy_file_system"], []),
    "IOExtension": ([], []),
    "Watermark": ([], []),
    "ParseException": ([], []),
}
WITHOUT_CONSTRUCTOR = ["MathUtils", "VertexField", "Vertex", "FileSystem", "IOExtension", "Watermark"]
NO_CTOR = "type has no available constructor"
REFERENCED = "one or more refereced type is not initialized"

# Type-object slot offsets (the same in every CPython 3.x).
SLOT_OFFSETS = {"dealloc": 48, "repr": 88, "hash": 120, "richcompare": 200, "init": 296}


def type_slot(cls, slot):
    return ctypes.c_void_p.from_address(id(cls) + SLOT_OFFSETS[slot]).value


def net_name(name):
    return "Zantor.Vantrel.Utilities." + name


def new_handle(name):
    """A fresh handle of a new .NET object of a utilities class."""
    handle = standin.runtime().standin_new_object(net_name(name).encode())
    if not handle:
        raise AssertionError("the stand-in made no %s" % name)
    return handle


def foreign(name):
    """A plain Python object standing for a new .NET object through a safe handle."""
    return si.Carrier(new_handle(name))


def bound(name):
    """A new wrapper of the class over a new .NET object, made by its own _cast_to."""
    result = getattr(u, name)._cast_to(foreign(name))
    if result.status == 0:
        raise AssertionError("%s refused the cast" % name)
    return result.value


class RegistrationTest(standin.HandleCheck, unittest.TestCase):
    def test_registered_as_reference_classes(self):
        for name in CLASSES:
            with self.subTest(type=name):
                cls = getattr(u, name)
                self.assertEqual(cls.__module__ + "." + cls.__qualname__, "zantor.vantrel.utilities." + name)
                self.assertIs(cls.__dict__["_zantor_clr_host"], None)
                self.assertIs(cls.__dict__["_qelbind_handle"], Ellipsis)
                self.assertIs(cls.__doc__, None)
                self.assertEqual(cls.__bases__, (object,))
                self.assertIs(cls._qelbind_asserttp(), True)
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})

    def test_method_and_property_tables(self):
        for name, (methods, properties) in sorted(CLASSES.items()):
            with self.subTest(type=name):
                cls = getattr(u, name)
                listed = [key for key in vars(cls) if key in methods + BRIDGES + properties]
                self.assertEqual(listed, methods + BRIDGES + properties)

    def test_shared_slots(self):
        # The release, hash and equality slots are those the interop base
        # types install; the text form is one slot of .NET's (not object's).
        reference = vantrel._wrpgen._interop._IDisposableWrapper
        for name in CLASSES:
            cls = getattr(u, name)
            for slot in ("dealloc", "hash", "richcompare"):
                with self.subTest(type=name, slot=slot):
                    self.assertEqual(type_slot(cls, slot), type_slot(reference, slot))
        reprs = set(type_slot(getattr(u, name), "repr") for name in CLASSES)
        self.assertEqual(len(reprs), 1)
        self.assertNotIn(type_slot(object, "repr"), reprs)
        self.assertNotIn(type_slot(u.Vector3, "repr"), reprs)
        inits = set(type_slot(getattr(u, name), "init") for name in WITHOUT_CONSTRUCTOR)
        self.assertEqual(len(inits), 1)
        self.assertNotIn(type_slot(u.TransformBuilder, "init"), inits)


class ConstructionTest(standin.HandleCheck, unittest.TestCase):
    def test_classes_without_constructor(self):
        for name in WITHOUT_CONSTRUCTOR:
            cls = getattr(u, name)
            with self.subTest(type=name):
                with self.assertRaises(TypeError) as caught:
                    cls()
                self.assertEqual(str(caught.exception), NO_CTOR)
                unbound = cls.__new__(cls)
                self.assertIs(type(unbound), cls)
                self.assertEqual((si.handle_of(unbound), si.kind_of(unbound)), (0, 0))

    def test_overload_routing(self):
        translation = u.Matrix4.translate(1.0, 2.0, 3.0)
        cases = [
            (lambda: u.TransformBuilder(u.ComposeOrder.PREPEND), u.ComposeOrder.PREPEND, u.Matrix4.identity),
            (lambda: u.TransformBuilder(order=u.ComposeOrder.APPEND), u.ComposeOrder.APPEND, u.Matrix4.identity),
            (lambda: u.TransformBuilder(translation, u.ComposeOrder.PREPEND), u.ComposeOrder.PREPEND, translation),
            (lambda: u.TransformBuilder(initial=translation, order=u.ComposeOrder.APPEND), u.ComposeOrder.APPEND,
             translation),
        ]
        for make, order, matrix in cases:
            with self.subTest(order=order, matrix=matrix):
                builder = make()
                self.assertIs(builder.compose_order, order)
                self.assertEqual(builder.matrix, matrix)

        for make, semantic, alias in [
                (lambda: u.SemanticAttribute(u.VertexFieldSemantic.NORMAL), u.VertexFieldSemantic.NORMAL, None),
                (lambda: u.SemanticAttribute(semantic=u.VertexFieldSemantic.UV, alias="uv0"),
                 u.VertexFieldSemantic.UV, "uv0"),
                (lambda: u.SemanticAttribute(u.VertexFieldSemantic.UV, None), u.VertexFieldSemantic.UV, None)]:
            with self.subTest(semantic=semantic, alias=alias):
                attribute = make()
                self.assertIs(attribute.semantic, semantic)
                self.assertEqual(attribute.alias, alias)

    def test_failure_lists(self):
        cases = [
            (lambda: u.TransformBuilder(), 2, {}),
            (lambda: u.TransformBuilder(0), 2, {1: "can't build ComposeOrder value from 'int'"}),
            (lambda: u.TransformBuilder(u.Vector3(), u.ComposeOrder.APPEND), 2,
             {0: "can't build Matrix4 value from 'zantor.vantrel.utilities.Vector3'"}),
            (lambda: u.SemanticAttribute(1), 2, {0: "can't build VertexFieldSemantic value from 'int'"}),
            (lambda: u.SemanticAttribute(u.VertexFieldSemantic.UV, 5), 2,
             {1: "can't build String from 'int'"}),
        ]
        for action, count, texts in cases:
            with self.subTest(texts=texts):
                with self.assertRaises(TypeError) as caught:
                    action()
                listed = caught.exception.args[0]
                self.assertIsInstance(listed, list)
                self.assertEqual(len(listed), count)
                for index, text in texts.items():
                    self.assertEqual(listed[index], text)

    def test_single_signatures_report_their_own_error(self):
        with self.assertRaises(TypeError) as caught:
            u.ParseException(5)
        self.assertEqual(caught.exception.args, ("can't build String from 'int'",))
        for action in (lambda: u.ParseException(), lambda: u.ParseException("a", "b"),
                       lambda: u.VertexDeclaration(1), lambda: u.VertexDeclaration(x=1)):
            with self.assertRaises(TypeError) as caught:
                action()
            self.assertIsInstance(caught.exception.args[0], str)

    def test_parse_exception_is_no_python_exception(self):
        error = u.ParseException(msg="bad input")
        self.assertEqual(repr(error), "Zantor.Vantrel.Utilities.ParseException: bad input")
        self.assertEqual(repr(u.ParseException(None)), "Zantor.Vantrel.Utilities.ParseException: Exception of type "
                         "'Zantor.Vantrel.Utilities.ParseException' was thrown.")
        self.assertNotIsInstance(error, BaseException)
        with self.assertRaises(TypeError):
            raise error

    def test_second_init_releases_the_replaced_handle(self):
        error = u.ParseException("first")
        before = standin.live_handles()
        error.__init__("second")
        self.assertEqual(standin.live_handles(), before)
        self.assertEqual(repr(error), "Zantor.Vantrel.Utilities.ParseException: second")


class ArgumentConversionTest(standin.HandleCheck, unittest.TestCase):
    """The reference-class converter, through Vertex.read_vector3 (VertexField)
    and Vertex.compare_to (Vertex); the journal shows what reached .NET."""

    @classmethod
    def setUpClass(cls):
        super(ArgumentConversionTest, cls).setUpClass()
        cls.vertex = bound("Vertex")

    @classmethod
    def tearDownClass(cls):
        del cls.vertex
        super(ArgumentConversionTest, cls).tearDownClass()

    def received(self, action):
        si.journal()
        action()
        lines = si.journal()
        self.assertEqual(len(lines), 1)
        return lines[0].split("; ", 1)[1][:-1]

    def test_accepted(self):
        declaration = u.VertexDeclaration()
        field = declaration.add_field(u.VertexFieldDataType.VECTOR3, u.VertexFieldSemantic.POSITION, 0, None)
        field_text = "kind=0 handle type=" + net_name("VertexField")
        cases = [
            ("None", None, "kind=0 null"),
            ("instance", field, field_text),
            ("unbound instance", u.VertexField.__new__(u.VertexField), "kind=0 null"),
            ("foreign object .NET accepts", foreign("VertexField"), field_text),
        ]
        for label, argument, expected in cases:
            with self.subTest(argument=label):
                self.assertEqual(self.received(lambda: self.vertex.read_vector3(argument)), expected)
                self.assertEqual(self.received(lambda: self.vertex.read_vector3(field=argument)), expected)
        self.assertEqual(self.received(lambda: self.vertex.compare_to(self.vertex)),
                         "kind=0 handle type=" + net_name("Vertex"))

    def test_refused(self):
        cases = [
            (5, "int"),
            (u.Vector3(), "zantor.vantrel.utilities.Vector3"),
            (u.TransformBuilder(u.ComposeOrder.APPEND), "zantor.vantrel.utilities.TransformBuilder"),
            (foreign("Vertex"), "Carrier"),
            (pymirth.Object._adopt(new_handle("VertexField")), "zantor.pymirth.Object"),
        ]
        si.journal()
        for argument, type_name in cases:
            with self.subTest(argument=type_name):
                with self.assertRaises(TypeError) as caught:
                    self.vertex.read_vector3(argument)
                self.assertEqual(caught.exception.args, ("can't build VertexField value from '%s'" % type_name,))
        with self.assertRaises(TypeError) as caught:
            self.vertex.compare_to(bound("VertexField"))
        self.assertEqual(str(caught.exception), "can't build Vertex value from 'zantor.vantrel.utilities.VertexField'")
        self.assertEqual(si.journal(), [])

    def test_overload_failure_texts(self):
        builder = u.TransformBuilder(u.ComposeOrder.APPEND)
        with self.assertRaises(TypeError) as caught:
            builder.scale(2)
        texts = caught.exception.args[0]
        self.assertEqual(len(texts), 3)
        self.assertEqual(texts[0], "numeric argument expected, got 'int'")
        self.assertEqual(texts[2], "can't build Vector3 value from 'int'")
        with self.assertRaises(TypeError) as caught:
            builder.rearrange(0, 1, 2)
        self.assertEqual(str(caught.exception), "can't build Axis value from 'int'")


class TransformBuilderTest(standin.HandleCheck, unittest.TestCase):
    def test_steps_compose_on_the_side_of_the_order(self):
        scale, move = u.Matrix4.scale(2.0), u.Matrix4.translate(1.0, 2.0, 3.0)
        appended = u.TransformBuilder(u.ComposeOrder.APPEND)
        appended.scale(2.0).translate(1.0, 2.0, 3.0)
        self.assertEqual(appended.matrix, move.concatenate(scale))
        prepended = u.TransformBuilder(u.ComposeOrder.PREPEND)
        prepended.scale(s=u.Vector3(2.0, 2.0, 2.0)).translate(v=u.Vector3(1.0, 2.0, 3.0))
        self.assertEqual(prepended.matrix, scale.concatenate(move))
        prepended.compose_order = u.ComposeOrder.APPEND
        prepended.reset()
        prepended.compose(move)
        prepended.append(scale)
        self.assertEqual(prepended.matrix, scale.concatenate(move))
        prepended.prepend(scale)
        self.assertEqual(prepended.matrix, scale.concatenate(move).concatenate(scale))

    def test_results(self):
        builder = u.TransformBuilder(u.ComposeOrder.APPEND)
        axis = u.Vector3(0.0, 0.0, 1.0)
        chained = [builder.scale(1.0), builder.scale(1.0, 2.0, 3.0), builder.rotate_degree(90.0, axis),
                   builder.rotate_radian(angle=0.5, axis=axis), builder.rotate_euler_radian(0.1, 0.2, 0.3),
                   builder.rotate_euler_radian(r=axis), builder.translate(1.0, 2.0, 3.0),
                   builder.append(u.Matrix4.identity), builder.prepend(u.Matrix4.identity),
                   builder.rearrange(vantrel.Axis.Y_AXIS, vantrel.Axis.Z_AXIS, vantrel.Axis.X_AXIS),
                   builder.rotate(u.Quaternion()), builder.rotate_euler_degree(10.0, 20.0, 30.0)]
        for result in chained:
            self.assertIs(type(result), u.TransformBuilder)
            self.assertIsNot(result, builder)
            self.assertTrue(result == builder)
            self.assertEqual(hash(result), hash(builder))
        self.assertFalse(builder == u.TransformBuilder(u.ComposeOrder.APPEND))
        for result in (builder.rotate_degree(axis, u.RotationOrder.XYZ),
                       builder.rotate_radian(rot=axis, order=u.RotationOrder.ZYX),
                       builder.compose(u.Matrix4.identity), builder.reset()):
            self.assertIsNone(result)
        self.assertEqual(builder.matrix, u.Matrix4.identity)
        with self.assertRaises(TypeError):
            builder.reset(1)

    def test_rotations(self):
        builder = u.TransformBuilder(u.ComposeOrder.APPEND)
        builder.rotate_degree(90.0, u.Vector3(0.0, 0.0, 2.0))
        expected = u.Matrix4.rotate(math.pi / 2, u.Vector3(0.0, 0.0, 1.0))
        got = builder.matrix
        for name in ("m00", "m01", "m10", "m11", "m22"):
            self.assertAlmostEqual(getattr(got, name), getattr(expected, name))

    def test_properties(self):
        builder = u.TransformBuilder(u.ComposeOrder.APPEND)
        first, second = builder.matrix, builder.matrix
        self.assertIsNot(first, second)
        self.assertEqual(first, second)
        builder.matrix = u.Matrix4.scale(3.0)
        self.assertEqual(builder.matrix, u.Matrix4.scale(3.0))
        builder.compose_order = u.ComposeOrder.PREPEND
        self.assertIs(builder.compose_order, u.ComposeOrder.PREPEND)
        refusals = [
            ("matrix", u.Vector3(), TypeError, "can't build Matrix4 value from 'zantor.vantrel.utilities.Vector3'"),
            ("matrix", None, TypeError, "can't build Matrix4 value from 'NoneType'"),
            ("compose_order", 1, TypeError, "can't build ComposeOrder value from 'int'"),
        ]
        for name, value, error, text in refusals:
            with self.subTest(name=name, value=value):
                with self.assertRaises(error) as caught:
                    setattr(builder, name, value)
                self.assertEqual(str(caught.exception), text)
        for name in ("matrix", "compose_order"):
            with self.assertRaises(AttributeError) as caught:
                delattr(builder, name)
            self.assertEqual(str(caught.exception), "'zantor.vantrel.utilities.TransformBuilder' object does not "
                             "support deletion of '%s' property" % name)

    def test_net_exception_passes_unchanged(self):
        unbound = u.TransformBuilder.__new__(u.TransformBuilder)
        with self.assertRaises(RuntimeError) as caught:
            unbound.scale(1.0)
        self.assertTrue(str(caught.exception).startswith("Proxy error(System.NullReferenceException): "))


class VertexLayoutTest(standin.HandleCheck, unittest.TestCase):
    def declaration(self):
        declaration = u.VertexDeclaration()
        declaration.add_field(u.VertexFieldDataType.VECTOR3, u.VertexFieldSemantic.POSITION, 0, None)
        declaration.add_field(data_type=u.VertexFieldDataType.F_VECTOR2, semantic=u.VertexFieldSemantic.UV,
                              index=1, alias="uv")
        return declaration

    def test_fields(self):
        declaration = self.declaration()
        self.assertEqual((declaration.count, declaration.size, declaration.sealed), (2, 32, False))
        position, uv = declaration[0], declaration[1]
        self.assertIs(type(position), u.VertexField)
        self.assertIs(position.data_type, u.VertexFieldDataType.VECTOR3)
        self.assertIs(uv.semantic, u.VertexFieldSemantic.UV)
        self.assertEqual((position.alias, position.index, position.offset, position.size), (None, 0, 0, 24))
        self.assertEqual((uv.alias, uv.index, uv.offset, uv.size), ("uv", 1, 24, 8))
        self.assertIsNot(declaration[0], position)
        self.assertEqual(declaration[0], position)
        self.assertEqual([field.semantic for field in declaration],
                         [u.VertexFieldSemantic.POSITION, u.VertexFieldSemantic.UV])
        self.assertEqual(position.compare_to(None), 1)
        self.assertEqual(declaration.compare_to(self.declaration()), 0)
        self.assertEqual(declaration.compare_to(other=None), 1)
        self.assertIsNone(declaration.clear())
        self.assertEqual(declaration.count, 0)

    def test_item_access(self):
        declaration = self.declaration()
        cases = [(2, IndexError, "list index out of range"), (-1, IndexError, "list index out of range"),
                 (2 ** 31, OverflowError, "the index (2147483648) is out of the INT32 range")]
        for index, error, text in cases:
            with self.subTest(index=index):
                with self.assertRaises(error) as caught:
                    declaration[index]
                self.assertEqual(str(caught.exception), text)
        with self.assertRaises(TypeError):
            len(declaration)
        with self.assertRaises(TypeError):
            declaration[0] = None

    def test_argument_refusals(self):
        declaration = u.VertexDeclaration()
        cases = [
            (lambda: declaration.add_field(u.VertexFieldDataType.FLOAT, u.VertexFieldSemantic.UV, True, None),
             "integer argument expected, got 'bool'"),
            (lambda: declaration.add_field(17, u.VertexFieldSemantic.UV, 0, None),
             "can't build VertexFieldDataType value from 'int'"),
            (lambda: declaration.compare_to(u.SemanticAttribute(u.VertexFieldSemantic.UV)),
             "can't build VertexDeclaration value from 'zantor.vantrel.utilities.SemanticAttribute'"),
        ]
        for action, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(TypeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)
        with self.assertRaises(TypeError):
            declaration.add_field(u.VertexFieldDataType.FLOAT, u.VertexFieldSemantic.UV)
        for name in ("count", "size", "sealed"):
            with self.assertRaises(AttributeError):
                setattr(declaration, name, 1)

    def test_vertex_reads(self):
        vertex = bound("Vertex")
        field = self.declaration()[0]
        cases = [("read_vector4", u.Vector4), ("read_f_vector4", u.FVector4), ("read_vector3", u.Vector3),
                 ("read_f_vector3", u.FVector3), ("read_vector2", u.Vector2), ("read_f_vector2", u.FVector2),
                 ("read_double", float), ("read_float", float)]
        for name, result_type in cases:
            with self.subTest(member=name):
                first, second = getattr(vertex, name)(field), getattr(vertex, name)(field=field)
                self.assertIs(type(first), result_type)
                if result_type is not float:
                    self.assertIsNot(first, second)
                    self.assertEqual(si.kind_of(first), 1)


class MathUtilsTest(standin.HandleCheck, unittest.TestCase):
    def test_single_and_double_precision(self):
        single = u.MathUtils.to_degree(1.0)
        self.assertEqual(ctypes.c_float(single).value, single)
        self.assertNotEqual(single, math.degrees(1.0))
        self.assertAlmostEqual(single, math.degrees(1.0), places=4)
        self.assertEqual(ctypes.c_float(u.MathUtils.to_radian(degree=90.0)).value, u.MathUtils.to_radian(90.0))

    def test_vector_overloads(self):
        cases = [
            (lambda: u.MathUtils.to_degree(u.Vector3(math.pi, 0.0, -math.pi)), (180.0, 0.0, -180.0)),
            (lambda: u.MathUtils.to_degree(radian=u.Vector3(math.pi, 0.0, 0.0)), (180.0, 0.0, 0.0)),
            (lambda: u.MathUtils.to_degree(math.pi, 0.0, 0.0), (180.0, 0.0, 0.0)),
            (lambda: u.MathUtils.to_radian(x=180.0, y=90.0, z=0.0), (math.pi, math.pi / 2, 0.0)),
            (lambda: u.MathUtils.to_radian(degree=u.Vector3(180.0, 0.0, 0.0)), (math.pi, 0.0, 0.0)),
        ]
        for action, expected in cases:
            with self.subTest(expected=expected):
                result = action()
                self.assertIs(type(result), u.Vector3)
                for got, want in zip((result.x, result.y, result.z), expected):
                    self.assertAlmostEqual(got, want)

    def test_failure_lists(self):
        for action in (lambda: u.MathUtils.to_degree(1), lambda: u.MathUtils.to_radian(1)):
            with self.assertRaises(TypeError) as caught:
                action()
            texts = caught.exception.args[0]
            self.assertEqual(len(texts), 4)
            self.assertEqual(texts[0], "can't build Vector3 value from 'int'")
            self.assertEqual(texts[1:3], ["numeric argument expected, got 'int'"] * 2)
        with self.assertRaises(TypeError) as caught:
            u.MathUtils.to_radian(radian=1.0)
        self.assertEqual(len(caught.exception.args[0]), 4)
        with self.assertRaises(TypeError) as caught:
            u.MathUtils.clamp(1, 0.0, 2.0)
        self.assertEqual(caught.exception.args, ("numeric argument expected, got 'int'",))

    def test_results(self):
        v2 = u.Vector2
        self.assertEqual(u.MathUtils.clamp(5.0, 0.0, 2.0), 2.0)
        self.assertEqual(u.MathUtils.clamp(val=-1.0, min=0.0, max=2.0), 0.0)
        triangle = (v2(0.0, 0.0), v2(4.0, 0.0), v2(0.0, 4.0))
        self.assertIs(u.MathUtils.point_inside_triangle(v2(1.0, 1.0), *triangle), True)
        self.assertIs(u.MathUtils.point_inside_triangle(v2(5.0, 5.0), *triangle), False)
        hit = u.MathUtils.ray_intersect(v2(0.0, 0.0), v2(1.0, 0.0), v2(2.0, -1.0), v2(2.0, 1.0))
        self.assertIs(type(hit), u.Vector2)
        self.assertEqual((hit.x, hit.y), (2.0, 0.0))
        self.assertIsNone(u.MathUtils.ray_intersect(origin=v2(0.0, 0.0), dir=v2(-1.0, 0.0), a=v2(2.0, -1.0),
                                                    b=v2(2.0, 1.0)))
        # Static members answer on an instance too.
        self.assertEqual(u.MathUtils.__new__(u.MathUtils).clamp(1.0, 0.0, 2.0), 1.0)

    def test_find_intersection(self):
        v2 = u.Vector2

        def points(found):
            # .NET hands the points to the Python list as plain objects.
            for p in found:
                self.assertIn(type(p), (type(None), pymirth.Object))
            return [None if p is None else (v2._reinterpret_obj(p).x, v2._reinterpret_obj(p).y) for p in found]

        # (p0, d0, p1, d1): the count, and the points written from results[0].
        cases = [
            ((0.0, 0.0), (1.0, 0.0), (2.0, -1.0), (0.0, 1.0), 1, [(2.0, 0.0)]),
            ((1.0, 1.0), (1.0, 1.0), (0.0, 4.0), (1.0, -1.0), 1, [(2.0, 2.0)]),
            ((0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (-3.0, 0.0), 0, []),          # parallel, apart
            ((0.0, 0.0), (2.0, 2.0), (5.0, 5.0), (-1.0, -1.0), 2, [(0.0, 0.0), (2.0, 2.0)]),  # one line
        ]
        for p0, d0, p1, d1, count, expected in cases:
            with self.subTest(p0=p0, d0=d0, p1=p1, d1=d1):
                results = [None, None, "kept"]
                found = u.MathUtils.find_intersection(v2(*p0), v2(*d0), v2(*p1), v2(*d1), results)
                self.assertEqual(found, count)
                self.assertEqual(points(results[:2]), expected + [None] * (2 - len(expected)))
                self.assertEqual(results[2], "kept")
                self.assertEqual(u.MathUtils.find_intersection(v2(*p0), v2(*d0), v2(*p1), v2(*d1), None), count)
        # A list too short for the points, a sequence that is no list and a
        # zero direction are refused.
        crossing = (v2(0.0, 0.0), v2(1.0, 0.0), v2(2.0, -1.0), v2(0.0, 1.0))
        refusals = [
            (lambda: u.MathUtils.find_intersection(*(crossing + ([],))),
             ss.proxy("System.IndexOutOfRangeException", "Index was outside the bounds of the array.")),
            (lambda: u.MathUtils.find_intersection(*(crossing + ((None,),))),
             ss.proxy("System.NotSupportedException",
                      "The results must be a list or a .NET array: a Python sequence cannot take them.")),
            (lambda: u.MathUtils.find_intersection(v2(0.0, 0.0), v2(0.0, 0.0), v2(1.0, 1.0), v2(0.0, 1.0), None),
             ss.proxy("System.ArgumentException", "The direction d0 must not be zero. (Parameter 'd0')")),
            (lambda: u.MathUtils.find_intersection(v2(0.0, 0.0), v2(1.0, 0.0), v2(1.0, 1.0), v2(0.0, 0.0), None),
             ss.proxy("System.ArgumentException", "The direction d1 must not be zero. (Parameter 'd1')")),
        ]
        for action, text in refusals:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)


INF, NAN = float("inf"), float("nan")
# Near the largest double: b - a of two such points overflows.
HUGE = 1.5e308


def finite_refusal(names_and_values):
    """The ArgumentException of the first (kind, name, (x, y)) whose x or y is
    not finite, or None when all are finite."""
    for kind, name, value in names_and_values:
        if not all(math.isfinite(c) for c in value):
            return ss.proxy("System.ArgumentException",
                            "The %s %s must be finite. (Parameter '%s')" % (kind, name, name))
    return None


def cross(x, y):
    return x[0] * y[1] - x[1] * y[0]


def exact(*vectors):
    """The vectors in exact rational numbers (finite ones only)."""
    return [tuple(Fraction(c) for c in v) for v in vectors]


def lines_reference(p0, d0, p1, d1):
    """The count and points of find_intersection in exact arithmetic, or the
    refusal's text."""
    refusal = finite_refusal([("point", "p0", p0), ("direction", "d0", d0), ("point", "p1", p1),
                              ("direction", "d1", d1)])
    if refusal:
        return refusal
    a, u, b, v = exact(p0, d0, p1, d1)
    w = (b[0] - a[0], b[1] - a[1])
    if cross(u, v) != 0:
        s = cross(w, v) / cross(u, v)
        return 1, [(float(a[0] + s * u[0]), float(a[1] + s * u[1]))]
    if cross(w, u) != 0:
        return 0, []
    return 2, [p0, (p0[0] + d0[0], p0[1] + d0[1])]


def ray_reference(o, d, p, q):
    """ray_intersect's point (None for a miss) in exact arithmetic, or the
    refusal's text."""
    refusal = finite_refusal([("point", "origin", o), ("direction", "dir", d), ("point", "a", p),
                              ("point", "b", q)])
    if refusal:
        return refusal
    o, d, p, q = exact(o, d, p, q)
    e, w = (q[0] - p[0], q[1] - p[1]), (p[0] - o[0], p[1] - o[1])
    if cross(d, e) == 0:
        return None
    t, s = cross(w, e) / cross(d, e), cross(w, d) / cross(d, e)
    if t < 0 or not 0 <= s <= 1:
        return None
    return float(o[0] + t * d[0]), float(o[1] + t * d[1])


def triangle_reference(p, p0, p1, p2):
    """point_inside_triangle in exact arithmetic, or the refusal's text."""
    refusal = finite_refusal([("point", "p0", p0), ("point", "p1", p1), ("point", "p2", p2), ("point", "p", p)])
    if refusal:
        return refusal
    q, a, b, c = exact(p, p0, p1, p2)
    sides = [cross((y[0] - x[0], y[1] - x[1]), (q[0] - x[0], q[1] - x[1])) for x, y in ((a, b), (b, c), (c, a))]
    return not (any(d < 0 for d in sides) and any(d > 0 for d in sides))


class PlaneMembersTest(standin.HandleCheck, unittest.TestCase):
    """find_intersection, ray_intersect and point_inside_triangle against
    exact arithmetic: NaN and infinite components are refused, huge finite
    ones answered as small ones are."""

    def answer(self, action):
        try:
            return action()
        except RuntimeError as error:
            return str(error)

    def test_find_intersection(self):
        cases = [
            ((0.0, 0.0), (1.0, 0.0), (2.0, -1.0), (0.0, 1.0)),          # crossing
            ((0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (1.0, 0.0)),           # parallel, apart
            ((0.0, 0.0), (2.0, 0.0), (5.0, 0.0), (-1.0, 0.0)),          # one line
            ((0.0, 0.0), (INF, 0.0), (0.0, 1.0), (1.0, 0.0)),           # parallel, an infinite direction
            ((0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (-INF, 0.0)),
            ((0.0, 0.0), (INF, INF), (2.0, -1.0), (0.0, 1.0)),
            ((INF, 0.0), (1.0, 0.0), (0.0, 1.0), (1.0, 0.0)),           # an infinite point
            ((0.0, 0.0), (1.0, 0.0), (0.0, -INF), (0.0, 1.0)),
            ((NAN, 0.0), (1.0, 0.0), (2.0, -1.0), (0.0, 1.0)),          # NaN anywhere
            ((0.0, 0.0), (1.0, NAN), (2.0, -1.0), (0.0, 1.0)),
            ((0.0, 0.0), (1.0, 0.0), (2.0, NAN), (0.0, 1.0)),
            ((0.0, 0.0), (1.0, 0.0), (2.0, -1.0), (NAN, NAN)),
            ((0.0, 0.0), (1e300, 0.0), (0.0, 0.0), (0.0, 1e300)),       # huge directions: crossing
            ((0.0, 0.0), (1e300, 0.0), (5.0, -1.0), (0.0, 1e300)),
            ((0.0, 0.0), (1e300, 0.0), (0.0, 1.0), (-1e300, 0.0)),      # ... parallel, apart
            ((-HUGE, 0.0), (0.0, 1.0), (HUGE, 0.0), (1.0, 0.0)),        # points near the largest double
            ((-HUGE, 0.0), (0.0, 1.0), (HUGE, 0.0), (0.0, 1.0)),
        ]
        v2 = u.Vector2
        for p0, d0, p1, d1 in cases:
            with self.subTest(p0=p0, d0=d0, p1=p1, d1=d1):
                expected = lines_reference(p0, d0, p1, d1)
                results = [None, None]
                found = self.answer(lambda: u.MathUtils.find_intersection(v2(*p0), v2(*d0), v2(*p1), v2(*d1),
                                                                          results))
                if isinstance(expected, str):
                    self.assertEqual(found, expected)
                    self.assertEqual(results, [None, None])
                    continue
                count, points = expected
                self.assertEqual(found, count)
                written = [(v2._reinterpret_obj(p).x, v2._reinterpret_obj(p).y) for p in results[:count]]
                self.assertEqual(written, points)

    def test_ray_intersect(self):
        cases = [
            ((0.0, 0.0), (1.0, 0.0), (2.0, -1.0), (2.0, 1.0)),          # a hit
            ((0.0, 0.0), (-1.0, 0.0), (2.0, -1.0), (2.0, 1.0)),         # behind the origin
            ((0.0, 0.0), (1.0, 0.0), (2.0, 1.0), (3.0, 1.0)),           # parallel
            ((0.0, 0.0), (INF, 0.0), (2.0, -1.0), (2.0, 1.0)),          # an infinite direction
            ((0.0, 0.0), (1.0, 0.0), (2.0, -INF), (2.0, 1.0)),          # an infinite end
            ((-INF, 0.0), (1.0, 0.0), (2.0, -1.0), (2.0, 1.0)),
            ((0.0, 0.0), (1.0, 0.0), (2.0, -1.0), (NAN, 1.0)),          # NaN
            ((0.0, NAN), (1.0, 0.0), (2.0, -1.0), (2.0, 1.0)),
            ((0.0, 0.0), (1e300, 0.0), (2.0, -1.0), (2.0, 1.0)),        # a huge direction
            ((-HUGE, 0.0), (1.0, 0.0), (HUGE, -1.0), (HUGE, 1.0)),      # points near the largest double
        ]
        v2 = u.Vector2
        for o, d, p, q in cases:
            with self.subTest(origin=o, dir=d, a=p, b=q):
                expected = ray_reference(o, d, p, q)
                hit = self.answer(lambda: u.MathUtils.ray_intersect(v2(*o), v2(*d), v2(*p), v2(*q)))
                if isinstance(hit, u.Vector2):
                    hit = (hit.x, hit.y)
                self.assertEqual(hit, expected)

    def test_point_inside_triangle(self):
        triangle = ((0.0, 0.0), (4.0, 0.0), (0.0, 4.0))
        huge = ((-HUGE, -HUGE), (HUGE, -HUGE), (0.0, HUGE))
        cases = [
            ((1.0, 1.0),) + triangle,
            ((5.0, 5.0),) + triangle,
            ((NAN, 1.0),) + triangle,
            ((INF, 1.0),) + triangle,
            ((1.0, 1.0), (0.0, 0.0), (NAN, 0.0), (0.0, 4.0)),
            ((1.0, 1.0), (0.0, 0.0), (4.0, 0.0), (0.0, INF)),
            ((0.0, 0.0),) + huge,                                       # differences that overflow
            ((HUGE, HUGE),) + huge,
        ]
        v2 = u.Vector2
        for p, p0, p1, p2 in cases:
            with self.subTest(p=p, p0=p0, p1=p1, p2=p2):
                self.assertEqual(self.answer(lambda: u.MathUtils.point_inside_triangle(v2(*p), v2(*p0), v2(*p1),
                                                                                       v2(*p2))),
                                 triangle_reference(p, p0, p1, p2))


class FileSystemTest(standin.HandleCheck, unittest.TestCase):
    def test_factories(self):
        cases = [
            (lambda: u.FileSystem.create_dummy_file_system(), "FileSystem(dummy)"),
            (lambda: u.FileSystem.create_local_file_system("/data"), "FileSystem(local: /data)"),
            (lambda: u.FileSystem.create_local_file_system(directory="/tmp"), "FileSystem(local: /tmp)"),
            (lambda: u.FileSystem.create_zip_file_system("scene.zip"), "FileSystem(zip: scene.zip)"),
            (lambda: u.FileSystem.create_zip_file_system(file_name="a.zip"), "FileSystem(zip: a.zip)"),
        ]
        for make, text in cases:
            with self.subTest(text=text):
                file_system = make()
                self.assertIs(type(file_system), u.FileSystem)
                self.assertEqual(repr(file_system), text)
        with self.assertRaises(RuntimeError) as caught:
            u.FileSystem.create_local_file_system(None)
        self.assertEqual(str(caught.exception), "Proxy error(System.ArgumentNullException): Value cannot be null. "
                                                "(Parameter 'directory')")
        with self.assertRaises(TypeError):
            u.FileSystem.create_dummy_file_system(1)

    def test_context_manager_disposes_through_net(self):
        made = u.FileSystem.create_dummy_file_system()
        before = standin.counter("Standin.FileSystem.Dispose")
        with made as entered:
            self.assertIs(entered, made)
        self.assertEqual(standin.counter("Standin.FileSystem.Dispose"), before + 1)
        self.assertNotEqual(si.handle_of(made), 0)
        with self.assertRaises(KeyError):
            with u.FileSystem.create_dummy_file_system():
                raise KeyError("body")
        self.assertEqual(standin.counter("Standin.FileSystem.Dispose"), before + 2)
        self.assertIsNone(made.__exit__(None, None, None))
        unbound = u.FileSystem.__new__(u.FileSystem)
        with self.assertRaises(RuntimeError) as caught:
            unbound.__exit__()
        self.assertTrue(str(caught.exception).startswith("Proxy error(System.NullReferenceException): "))


    def test_zip_file_system_over_a_stream(self):
        with u.FileSystem.create_zip_file_system(io.BytesIO(b"PK"), "models") as file_system:
            self.assertEqual(repr(file_system), "FileSystem(zip: a Python stream, models)")
        with self.assertRaises(TypeError) as caught:
            u.FileSystem.create_zip_file_system(5, "models")
        listed = caught.exception.args[0]
        self.assertEqual(len(listed), 2)
        self.assertEqual(listed[0], "can't build Stream from 'int'")

    def test_zip_file_system_stream_failures(self):
        # A Python stream reaches .NET as the object itself; None as a null
        # stream record.
        class Unreadable(io.RawIOBase):
            pass

        cases = [
            (lambda: u.FileSystem.create_zip_file_system(Unreadable(), "models"),
             "Proxy error(System.ArgumentException): The stream cannot be read."),
            (lambda: u.FileSystem.create_zip_file_system(None, "models"),
             "Proxy error(System.ArgumentNullException): Value cannot be null. (Parameter 'stream')"),
            (lambda: u.FileSystem.create_zip_file_system(stream=None, base_dir=None),
             "Proxy error(System.ArgumentNullException): Value cannot be null. (Parameter 'stream')"),
        ]
        for index, (action, text) in enumerate(cases):
            with self.subTest(case=index):
                with self.assertRaises(RuntimeError) as caught:
                    action()
                self.assertEqual(str(caught.exception), text)
        with u.FileSystem.create_zip_file_system(io.BytesIO(b"PK"), None) as file_system:
            self.assertEqual(repr(file_system), "FileSystem(zip: a Python stream, /)")
        ss.failure_texts(self, lambda: u.FileSystem.create_zip_file_system(), 2)
        listed = ss.failure_texts(self, lambda: u.FileSystem.create_zip_file_system(5), 2)
        self.assertEqual(listed[1], "can't build String from 'int'")


class BridgeMethodsTest(standin.HandleCheck, unittest.TestCase):
    CASTABLE = ["MathUtils", "TransformBuilder", "VertexField", "VertexDeclaration", "SemanticAttribute", "Vertex",
                "FileSystem", "Watermark", "ParseException"]

    def test_type_of_and_get_type(self):
        for name in self.CASTABLE + ["IOExtension"]:
            with self.subTest(type=name):
                cls = getattr(u, name)
                type_object = cls._type_of()
                self.assertIs(type(type_object), pymirth.Type)
                self.assertEqual(si.mirth_text(type_object), net_name(name))
                if name != "IOExtension":
                    self.assertEqual(si.mirth_text(bound(name).get_type()), net_name(name))

    def test_casts(self):
        for name in self.CASTABLE:
            cls = getattr(u, name)
            with self.subTest(type=name):
                instance = bound(name)
                self.assertIs(type(instance), cls)
                self.assertEqual(si.kind_of(instance), 0)
                cast = cls._cast_as(instance)
                self.assertIsInstance(cast, pyloam.CastResult)
                self.assertNotEqual(cast.status, 0)
                self.assertIsNot(cast.value, instance)
                self.assertTrue(cast.value == instance)
                self.assertIs(cls._is_assignable(instance), True)
                self.assertIs(cls._is_assignable(foreign(name)), True)
                null_cast = cls._cast_to(None)
                self.assertNotEqual(null_cast.status, 0)
                self.assertIsNone(null_cast.value)
                for refused in (None, u.Vector3(), 5, u.ParseException("x") if name != "ParseException" else
                                u.TransformBuilder(u.ComposeOrder.APPEND)):
                    self.assertEqual(cls._cast_as(refused).status, 0)
                    self.assertIs(cls._is_assignable(refused), False)
                self.assertEqual(cls._cast_to(u.Vector3()).status, 0)
                self.assertEqual(instance._cast_from(cls._type_of()).status, 0)
                self.assertIsNone(cls._reinterpret_obj(None))
                reinterpreted = cls._reinterpret_obj(pymirth.Object._adopt(new_handle(name)))
                self.assertIs(type(reinterpreted), cls)
                with self.assertRaises(TypeError) as caught:
                    cls._reinterpret_obj(instance)
                self.assertEqual(str(caught.exception), "_reinterpret_obj() expects a .Net Object argument, got a "
                                 "zantor.vantrel.utilities.%s object" % name)

    def test_io_extension_answers_without_net(self):
        cls = u.IOExtension
        cases = [(None, "NoneType"), (5, "int"), (u.ParseException("x"), "zantor.vantrel.utilities.ParseException"),
                 (foreign("IOExtension"), "Carrier"), (pymirth.Object._adopt(new_handle("IOExtension")),
                                                      "zantor.pymirth.Object")]
        for argument, type_name in cases:
            with self.subTest(argument=type_name):
                self.assertIs(cls._is_assignable(argument), False)
                for cast in (cls._cast_to(argument), cls._cast_as(argument)):
                    self.assertEqual((cast.status, cast.value), (0, None))
                with self.assertRaises(TypeError) as caught:
                    cls._reinterpret_obj(argument)
                self.assertEqual(str(caught.exception), "cannot convert from  '%s' to "
                                 "'zantor.vantrel.utilities.IOExtension'" % type_name)

    def test_repr_hash_and_equality_through_net(self):
        builder = u.TransformBuilder(u.ComposeOrder.APPEND)
        again = builder.scale(1.0)
        other = u.TransformBuilder(u.ComposeOrder.APPEND)
        self.assertEqual(repr(builder), "Zantor.Vantrel.Utilities.TransformBuilder")
        self.assertTrue(builder == again)
        self.assertFalse(builder != again)
        self.assertEqual(hash(builder), hash(again))
        self.assertTrue(builder != other)
        self.assertFalse(builder == None)  # noqa: E711 (.NET compares with a null reference)
        self.assertIs(builder.__eq__(3), NotImplemented)
        with self.assertRaises(TypeError):
            builder < again

    def test_no_leaks_in_a_loop(self):
        builder = u.TransformBuilder(u.ComposeOrder.APPEND)
        declaration = u.VertexDeclaration()
        declaration.add_field(u.VertexFieldDataType.FLOAT, u.VertexFieldSemantic.UV, 0, "a")
        gc.collect()
        before = standin.live_handles()
        for _ in range(200):
            builder.scale(1.0).matrix
            declaration[0].alias
            u.MathUtils.ray_intersect(u.Vector2(), u.Vector2(1.0, 0.0), u.Vector2(2.0, -1.0), u.Vector2(2.0, 1.0))
            u.VertexField._cast_as(declaration[0])
            with u.FileSystem.create_dummy_file_system():
                pass
        self.assertEqual(standin.live_handles(), before)


class ArgumentOnlyTablesTest(standin.HandleCheck, unittest.TestCase):
    """The argument-only tables of the catalogue (`argtable` lines) resolve
    through the host as the module's converters resolve them, and answer
    btp_IsAssignable for objects of their own type only."""

    def test_btp_is_assignable(self):
        tavrin = ctypes.CDLL(standin.TAVRIN_PATH)
        tavrin.tavrin_create_delegate.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                                  ctypes.POINTER(ctypes.c_void_p)]
        for name in ("SiApiArray_A4A4219C", "SiApiArray_690D13E3"):
            with self.subTest(table=name):
                class_name = ("Zantor.WrpGen.Generic." + name).encode()
                address = ctypes.c_void_p()
                code = tavrin.tavrin_create_delegate(b"WrpInterop.Zantor.Vantrel", class_name, b"btp_IsAssignable",
                                                     ctypes.byref(address))
                self.assertEqual(code, 0)
                assignable = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)(address.value)
                own = standin.runtime().standin_new_object(class_name)
                other = new_handle("VertexField")
                try:
                    self.assertEqual((assignable(own), assignable(other)), (1, 0))
                finally:
                    standin.runtime().standin_release_handle(own)
                    standin.runtime().standin_release_handle(other)


class AssignabilityErrorTest(unittest.TestCase):
    """An error .NET raises in btp_IsAssignable stands, in the reference-class
    converter as in the value-struct converter: neither hides it behind its
    "can't build" text. A released handle makes the stand-in raise there (in
    a subprocess: the carrier releases the handle once more at its end)."""

    def test_the_net_error_stands_in_both_converters(self):
        code, out, err = run_snippet("""
import standin
import interop_standin as si
from zantor.vantrel import utilities as u
def stale(name):
    handle = standin.runtime().standin_new_object(("Zantor.Vantrel.Utilities." + name).encode())
    standin.runtime().standin_release_handle(handle)
    return si.Carrier(handle)
vertex = u.Vertex._cast_to(si.Carrier(standin.runtime().standin_new_object(
    b"Zantor.Vantrel.Utilities.Vertex"))).value
for label, action in (("reference", lambda: vertex.read_vector3(stale("VertexField"))),
                      ("value", lambda: u.Vector3().dot(stale("Vector3")))):
    try:
        action()
        print("%s: ok" % label)
    except Exception as error:
        print("%s: %s: %s" % (label, type(error).__name__, error))
""")
        self.assertEqual(code, 0, err)
        error = ("RuntimeError: Proxy error(System.NullReferenceException): Object reference not set to an "
                 "instance of an object.")
        self.assertEqual(out.splitlines(), ["reference: " + error, "value: " + error])


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import standin
from zantor.vantrel import utilities as u
"""

    def test_own_table(self):
        text = not_ready_text(BRIDGE["TransformBuilder"], "set_ComposeOrder", -7)
        lines = self.run_lines("""
attempt("construct", lambda: u.TransformBuilder(u.ComposeOrder.APPEND))
attempt("new", lambda: u.TransformBuilder.__new__(u.TransformBuilder))
attempt("type_of", lambda: u.TransformBuilder._type_of())
attempt("cast_to", lambda: u.TransformBuilder._cast_to(None))
attempt("is_assignable", lambda: u.TransformBuilder._is_assignable(None))
attempt("reinterpret", lambda: u.TransformBuilder._reinterpret_obj(None))
attempt("other class", lambda: u.SemanticAttribute(u.VertexFieldSemantic.UV))
""", "%s:set_ComposeOrder=-7" % BRIDGE["TransformBuilder"])
        self.assertEqual(lines, ["construct: " + text, "new: " + text, "type_of: " + text, "cast_to: " + text,
                                 "is_assignable: " + text, "reinterpret: " + text, "other class: ok"])

    def test_static_members_check_readiness_first(self):
        text = not_ready_text(BRIDGE["MathUtils"], "call_000_Clamp", -3)
        lines = self.run_lines("""
attempt("bad arguments", lambda: u.MathUtils.clamp(1))
attempt("good arguments", lambda: u.MathUtils.to_degree(1.0))
attempt("construct", lambda: u.MathUtils())
attempt("on an instance", lambda: u.MathUtils.__new__(u.MathUtils))
""", "%s:call_000_Clamp=-3" % BRIDGE["MathUtils"])
        self.assertEqual(lines, ["bad arguments: " + text, "good arguments: " + text, "construct: " + text,
                                 "on an instance: " + text])

    def test_dependency_tables(self):
        cases = [
            ("Zantor.WrpGen.Interop.SiApiDisposable", "btp_CastAs", "u.FileSystem.create_dummy_file_system()",
             "u.FileSystem.__new__(u.FileSystem)"),
            ("Zantor.WrpGen.Generic.SiApiEnumerable_6011DAA4", "GetEnumerator", "u.VertexDeclaration()",
             "u.VertexDeclaration._cast_to(None)"),
        ]
        for table, method, first, second in cases:
            with self.subTest(table=table):
                inner = not_ready_text(table, method, -5)
                lines = self.run_lines("""
attempt("first", lambda: %s)
attempt("second", lambda: %s)
attempt("unrelated", lambda: u.TransformBuilder(u.ComposeOrder.APPEND))
""" % (first, second), "%s:%s=-5" % (table, method))
                self.assertEqual(lines, ["first: %s <- %s" % (REFERENCED, inner),
                                         "second: %s <- %s" % (REFERENCED, inner), "unrelated: ok"])

    def test_converter_and_boxing_of_a_type_not_ready(self):
        text = not_ready_text(BRIDGE["VertexField"], "get_Alias", -9)
        lines = self.run_lines("""
import interop_standin as si
vertex = u.Vertex._cast_to(si.Carrier(standin.runtime().standin_new_object(
    b"Zantor.Vantrel.Utilities.Vertex"))).value
declaration = u.VertexDeclaration()
before = standin.live_handles()
attempt("None", lambda: vertex.read_vector3(None))
attempt("foreign", lambda: vertex.read_vector3(si.Carrier(standin.runtime().standin_new_object(
    b"Zantor.Vantrel.Utilities.VertexField"))))
attempt("not a handle", lambda: vertex.read_vector3(5))
attempt("boxing", lambda: declaration.add_field(u.VertexFieldDataType.FLOAT, u.VertexFieldSemantic.UV, 0, None))
attempt("item", lambda: declaration[0])
import gc; gc.collect()
print("handles: %d" % (standin.live_handles() - before))
""", "%s:get_Alias=-9" % BRIDGE["VertexField"])
        self.assertEqual(lines, ["None: ok", "foreign: " + text, "not a handle: can't build VertexField value from 'int'",
                                 "boxing: " + text, "item: " + text, "handles: 0"])


if __name__ == "__main__":
    unittest.main()
