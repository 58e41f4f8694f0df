"""Enum classes: the 56 classes in their modules, their nine bridge methods
against the stand-in bridge classes, lazy binding and a refused wrapper class,
and the classes' replacement when a failed start-up runs again."""
import ctypes
import enum
import gc
import os
import sys
import unittest

import standin
from standin import run_snippet

import zantor.pyloam as pyloam
import zantor.pymirth as pymirth
import zantor.vantrel as vantrel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools", "wrapgen"))
import check_enums  # noqa: E402

CATALOGUE = check_enums.load_enums()
BY_NAME = dict((e["name"], e) for e in CATALOGUE)
ASSEMBLY = "WrpInterop.Zantor.Vantrel"
BRIDGE_PATH = os.path.join(standin.ASSEMBLY_ROOT, "vantrel", ASSEMBLY + ".so")
METHODS = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum", "_cast_as",
           "_is_assignable", "get_type", "_qelbind_asserttp"]
CLASS_METHODS = set(["_type_of", "_cast_to", "_reinterpret_obj", "_cast_as", "_is_assignable",
                     "_qelbind_asserttp"])
DELEGATES = ["btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_AsUniEnum", "btp_CastAs",
             "btp_IsAssignable", "btp_GetType"]
NOT_IMPLEMENTED = "get_type method should be implemented in subclasses"


def module_of(dotted):
    module = vantrel
    for part in dotted.split(".")[2:]:
        module = getattr(module, part)
    return module


def enum_class(name):
    return getattr(module_of(BY_NAME[name]["module"]), name)


def dotnet_name(name):
    """The .NET type of an enum: its bridge class's namespaces and its name."""
    namespaces = BY_NAME[name]["bridge"].split(".")[:-1]
    return ".".join(part[len("WrpNs_"):] for part in namespaces) + "." + name


def delegate_error(type_name, method, code):
    return ("While initializing the host for the '%s (Assembly=%s)' type, an error occurred - "
            "Method '%s' not found (error=%d)" % (type_name, ASSEMBLY, method, code))


_bridge = None


def bridge():
    """The stand-in bridge assembly's enum controls."""
    global _bridge
    if _bridge is None:
        lib = ctypes.CDLL(BRIDGE_PATH)
        lib.standin_enum_new.restype = ctypes.c_void_p
        lib.standin_enum_new.argtypes = [ctypes.c_char_p, ctypes.c_longlong]
        lib.standin_enum_override.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_longlong]
        lib.standin_enum_last_argument.restype = ctypes.c_longlong
        lib.standin_enum_last_argument.argtypes = [ctypes.c_char_p]
        lib.standin_describe.restype = ctypes.c_char_p
        lib.standin_describe.argtypes = [ctypes.c_void_p]
        _bridge = lib
    return _bridge


def new_boxed(name, value):
    """A fresh handle of a boxed .NET value of the enum."""
    handle = bridge().standin_enum_new(dotnet_name(name).encode(), value)
    assert handle
    return handle


def new_object():
    return standin.runtime().standin_new_object(b"System.Object")


def describe(handle):
    return bridge().standin_describe(handle).decode()


def last_argument(name):
    return bridge().standin_enum_last_argument(dotnet_name(name).encode())


def calls(name, delegate):
    return standin.counter(dotnet_name(name) + "." + delegate)


def all_calls(name):
    return [calls(name, d) for d in DELEGATES]


class Carrier(object):
    """Stands for a .NET object as bound interface instances do: a safe handle
    that owns the handle, in `_qelbind_handle`."""

    def __init__(self, handle):
        self._qelbind_handle = pyloam.SafeHandle._adopt(handle)


class Override(object):
    """Makes one bridge method of an enum throw (mode 1) or answer with a fixed
    status and out value (mode 2) while the block runs."""

    def __init__(self, name, delegate, mode, status=0, value=0):
        self.args = (dotnet_name(name).encode(), delegate.encode(), mode, status, value)

    def __enter__(self):
        bridge().standin_enum_override(*self.args)

    def __exit__(self, *exc):
        bridge().standin_enum_override(self.args[0], self.args[1], 0, 0, 0)


# The classes the bridge methods are tried on: an IntEnum, an IntFlag, a
# byte-wide IntFlag, and an IntEnum without a member 0.
BRIDGE_CASES = ["LightType", "ShaderStage", "PropertyFlags", "CullFaceMode"]


class CatalogueTest(standin.HandleCheck, unittest.TestCase):
    def test_classes_members_and_values(self):
        for entry in CATALOGUE:
            with self.subTest(name=entry["name"]):
                cls = enum_class(entry["name"])
                self.assertEqual(cls.__name__, entry["name"])
                base = enum.IntFlag if entry["kind"] == "IntFlag" else enum.IntEnum
                self.assertTrue(issubclass(cls, base))
                if entry["kind"] == "IntEnum":
                    self.assertFalse(issubclass(cls, enum.IntFlag))
                members = [(name, int(member)) for name, member in cls.__members__.items()]
                self.assertEqual(members, entry["members"])
                for name, value in entry["members"]:
                    member = getattr(cls, name)
                    self.assertIs(type(member), cls)
                    self.assertIs(cls[name], member)
                    self.assertIs(cls(value), member)
                    self.assertEqual(member, value)

    def test_classes_per_module(self):
        expected = [("", 5, 18), ("animation", 4, 17), ("deformers", 1, 3), ("entities", 14, 65),
                    ("formats", 7, 43), ("render", 17, 125), ("shading", 3, 12), ("utilities", 5, 38),
                    ("formats.gltf", 0, 0), ("profiles", 0, 0), ("_wrpgen", 0, 0), ("_wrpgen._interop", 0, 0),
                    ("_wrpgen._generic", 0, 0)]
        total_classes = total_members = 0
        for path, classes, members in expected:
            with self.subTest(module=path):
                module = module_of("zantor.vantrel." + path if path else "zantor.vantrel")
                found = [v for v in vars(module).values() if isinstance(v, enum.EnumMeta)]
                self.assertEqual(len(found), classes)
                self.assertEqual(sum(len(c.__members__) for c in found), members)
                total_classes += len(found)
                total_members += sum(len(c.__members__) for c in found)
        self.assertEqual((total_classes, total_members), (56, 321))

    def test_edge_values(self):
        render, utilities, shading = vantrel.render, vantrel.utilities, vantrel.shading
        entities = vantrel.entities
        self.assertEqual([m.name for m in utilities.VertexFieldDataType][7:10],
                         ["VECTOR4", "BYTE_VECTOR4", "INT8"])
        self.assertEqual([int(m) for m in utilities.VertexFieldDataType][8:10], [52, 49])
        for cls, value in ((render.CullFaceMode, 0), (entities.LightType, 5)):
            with self.subTest(cls=cls.__name__):
                self.assertRaises(ValueError, cls, value)
        self.assertEqual(render.ShaderStage(3), render.ShaderStage.VERTEX_SHADER | render.ShaderStage.FRAGMENT_SHADER)
        self.assertIs(type(render.ShaderStage(3)), render.ShaderStage)
        flags = vantrel.PropertyFlags
        self.assertEqual(flags(12), flags.ANIMATABLE | flags.ANIMATED)
        combined = 0
        for member in flags.__members__.values():
            combined |= member
        self.assertEqual(combined, 31)
        self.assertEqual(sum(render.EntityRendererFeatures.__members__.values()), 7)
        self.assertEqual(len(render.PixelFormat.__members__), 44)
        self.assertIsNot(shading.TextureFilter.NONE, shading.AlphaSource.NONE)
        self.assertEqual((shading.TextureFilter.POINT, entities.LightType.POINT, render.PolygonMode.POINT), (1, 0, 0))
        self.assertEqual(vantrel.formats.PdfLightingScheme.NONE, 1)
        self.assertEqual((entities.VertexElementType.NORMAL, utilities.VertexFieldSemantic.NORMAL), (1, 2))

    def test_bridge_methods_installed(self):
        for entry in CATALOGUE:
            with self.subTest(name=entry["name"]):
                own = vars(enum_class(entry["name"]))
                self.assertEqual([n for n in own if n in METHODS], METHODS)
                for name in METHODS:
                    # Held by the class's dictionary only (and by the call's argument).
                    self.assertEqual(sys.getrefcount(own[name]), 2)
                    kind = "classmethod_descriptor" if name in CLASS_METHODS else "method_descriptor"
                    self.assertEqual(type(own[name]).__name__, kind)
                    self.assertIsNone(own[name].__doc__)

    def test_cast_from_is_not_castable(self):
        for entry in CATALOGUE:
            member = getattr(enum_class(entry["name"]), entry["members"][-1][0])
            for argument in (None, 1, member, object()):
                result = member._cast_from(argument)
                self.assertIs(type(result), pyloam.CastResult)
                self.assertEqual((result.status, result.value), (0, None))


class BridgeMethodTest(standin.HandleCheck, unittest.TestCase):
    def test_qelbind_asserttp_answers_without_dotnet(self):
        for name in BRIDGE_CASES:
            cls = enum_class(name)
            before = all_calls(name)
            self.assertIs(cls._qelbind_asserttp(), Ellipsis)
            for member in cls.__members__.values():
                self.assertIs(member._qelbind_asserttp(), Ellipsis)
            self.assertEqual(all_calls(name), before)

    def test_type_of(self):
        for name in BRIDGE_CASES:
            with self.subTest(name=name):
                cls = enum_class(name)
                before = calls(name, "btp_TypeOf")
                for target in (cls, list(cls.__members__.values())[-1]):
                    result = target._type_of()
                    self.assertIs(type(result), pymirth.Type)
                    self.assertEqual(describe(result._handle), "Type:" + dotnet_name(name))
                self.assertEqual(calls(name, "btp_TypeOf"), before + 2)

    def test_get_type_and_as_uni_enum(self):
        for name in BRIDGE_CASES:
            cls = enum_class(name)
            values = [member for member in cls.__members__.values()]
            if issubclass(cls, enum.IntFlag):
                # A combination of flags is a member of the class itself.
                values.append(values[-1] | values[-2])
            for member in values:
                with self.subTest(name=name, value=int(member)):
                    result = member.get_type()
                    self.assertIs(type(result), pymirth.Type)
                    self.assertEqual(describe(result._handle), "Type:" + dotnet_name(name))
                    self.assertEqual(last_argument(name), int(member))
                    boxed = member._as_uni_enum()
                    self.assertIs(type(boxed), pymirth.Enum)
                    self.assertEqual(describe(boxed._handle), "%s=%d" % (dotnet_name(name), int(member)))
                    self.assertEqual(last_argument(name), int(member))

    def test_negative_flag_values(self):
        # Flag inversion yields negative members before Python 3.11.
        cases = [("ShaderStage", None), ("WeightedMode", None), ("PropertyFlags", OverflowError),
                 ("EntityRendererFeatures", OverflowError)]
        for name, error in cases:
            cls = enum_class(name)
            member = ~list(cls.__members__.values())[-1]
            if int(member) >= 0:
                self.skipTest("flag inversion gives non-negative values on this Python")
            with self.subTest(name=name):
                for method in ("get_type", "_as_uni_enum"):
                    before = all_calls(name)
                    if error is None:
                        self.assertIsNotNone(getattr(member, method)())
                        self.assertEqual(last_argument(name), int(member))
                    else:
                        self.assertRaises(error, getattr(member, method))
                        self.assertEqual(all_calls(name)[DELEGATES.index("btp_GetType")],
                                         before[DELEGATES.index("btp_GetType")])
                        self.assertEqual(all_calls(name)[DELEGATES.index("btp_AsUniEnum")],
                                         before[DELEGATES.index("btp_AsUniEnum")])

    def test_casts(self):
        other = "AlphaSource"
        for name in BRIDGE_CASES:
            cls = enum_class(name)
            member = list(cls.__members__.values())[-1]
            # (argument, castable, calls of btp_CastTo, of btp_CastAs, of btp_IsAssignable)
            cases = [
                ("boxed value of the enum", Carrier(new_boxed(name, int(member))), True, 1, 1, 1),
                ("boxed value of another enum", Carrier(new_boxed(other, 1)), False, 1, 1, 1),
                ("System.Object", Carrier(new_object()), False, 1, 1, 1),
                ("None", None, False, 1, 0, 0),
                ("int", int(member), False, 0, 0, 0),
                ("member", member, False, 0, 0, 0),
                ("object", object(), False, 0, 0, 0),
            ]
            for label, argument, castable, n_to, n_as, n_assignable in cases:
                for target in (cls, member):
                    with self.subTest(name=name, argument=label, on=type(target).__name__):
                        before = all_calls(name)
                        for method in (target._cast_to, target._cast_as):
                            result = method(argument)
                            self.assertIs(type(result), pyloam.CastResult)
                            if castable:
                                self.assertEqual(result.status, 1)
                                self.assertIs(result.value, member)
                            else:
                                self.assertEqual((result.status, result.value), (0, None))
                        self.assertIs(target._is_assignable(argument), castable)
                        after = all_calls(name)
                        self.assertEqual([after[i] - before[i] for i in (1, 4, 5)], [n_to, n_as, n_assignable])

    def test_reinterpret_obj(self):
        class SubObject(pymirth.Object):
            pass

        for name in BRIDGE_CASES:
            cls = enum_class(name)
            members = list(cls.__members__.values())
            for target in (cls, members[0]):
                with self.subTest(name=name, on=type(target).__name__):
                    last = members[-1]
                    self.assertIs(target._reinterpret_obj(pymirth.Object._adopt(new_boxed(name, int(last)))), last)
                    # Another enum's value is read as its number.
                    value = int(members[0])
                    self.assertEqual(target._reinterpret_obj(pymirth.Object._adopt(new_boxed("AlphaSource", value))),
                                     members[0])
                    # None: .NET writes nothing, so the value is 0.
                    if name == "CullFaceMode":
                        self.assertRaises(ValueError, target._reinterpret_obj, None)
                    else:
                        self.assertEqual(target._reinterpret_obj(None), 0)
                    with self.assertRaises(RuntimeError) as caught:
                        target._reinterpret_obj(pymirth.Object._adopt(new_object()))
                    self.assertEqual(str(caught.exception),
                                     "Proxy error(System.InvalidCastException): Unable to cast object of type "
                                     "'System.Object' to type '%s'." % dotnet_name(name))
                    refused = [(1, "int"), (last, name), (SubObject._adopt(new_object()), "SubObject"),
                               (last._as_uni_enum(), "zantor.pymirth.Enum"), (object(), "object")]
                    for argument, type_name in refused:
                        before = calls(name, "btp_ReInterpretObj")
                        with self.assertRaises(TypeError) as caught:
                            target._reinterpret_obj(argument)
                        self.assertEqual(str(caught.exception),
                                         "_reinterpret_obj() expects a .Net Object argument, got a %s object"
                                         % type_name)
                        self.assertEqual(calls(name, "btp_ReInterpretObj"), before)

    def test_byte_values_cross_as_one_byte(self):
        flags = vantrel.PropertyFlags
        for method, delegate in (("_cast_to", "btp_CastTo"), ("_cast_as", "btp_CastAs")):
            result = getattr(flags, method)(Carrier(new_boxed("PropertyFlags", 200)))
            self.assertEqual((result.status, int(result.value)), (1, 200))
            self.assertIs(type(result.value), flags)
        self.assertEqual(int(flags._reinterpret_obj(pymirth.Object._adopt(new_boxed("PropertyFlags", 200)))), 200)
        # A 32-bit value seen through a byte enum keeps its low byte.
        self.assertEqual(int(flags._reinterpret_obj(pymirth.Object._adopt(new_boxed("PixelFormat", 0x111)))), 0x11)
        flags.HIDDEN.get_type()
        self.assertEqual(last_argument("PropertyFlags"), 16)
        vantrel.render.EntityRendererFeatures.SHADOWMAP._as_uni_enum()
        self.assertEqual(last_argument("EntityRendererFeatures"), 4)

    def test_forced_answers(self):
        light = vantrel.entities.LightType
        flags = vantrel.PropertyFlags
        boxed = lambda name: Carrier(new_boxed(name, 0))  # noqa: E731
        # (class, delegate, status, out value, call, expected result or exception type)
        cases = [
            ("LightType", "btp_CastTo", -1, 2, lambda: light._cast_to(boxed("LightType")), (-1, light.SPOT)),
            ("LightType", "btp_CastTo", 7, 3, lambda: light._cast_to(None), (7, light.AREA)),
            ("LightType", "btp_CastTo", 0, 3, lambda: light._cast_to(boxed("LightType")), (0, None)),
            ("LightType", "btp_CastTo", 1, 9, lambda: light._cast_to(boxed("LightType")), ValueError),
            ("LightType", "btp_CastAs", -1, 4, lambda: light._cast_as(boxed("LightType")), (-1, light.VOLUME)),
            ("PropertyFlags", "btp_CastTo", 5, 200, lambda: flags._cast_to(None), (5, 200)),
            ("PropertyFlags", "btp_CastAs", -1, 255, lambda: flags._cast_as(boxed("PropertyFlags")), (-1, 255)),
            ("LightType", "btp_ReInterpretObj", 0, 3, lambda: light._reinterpret_obj(None), light.AREA),
            ("LightType", "btp_IsAssignable", 0, 0, lambda: light._is_assignable(boxed("LightType")), False),
            ("LightType", "btp_IsAssignable", 2, 0, lambda: light._is_assignable(boxed("AlphaSource")), True),
            ("LightType", "btp_TypeOf", 0, 0, lambda: light._type_of(), None),
            ("LightType", "btp_GetType", 5, 0, lambda: light.SPOT.get_type(), None),
            ("PropertyFlags", "btp_AsUniEnum", 0, 0, lambda: flags.HIDDEN._as_uni_enum(), None),
        ]
        for name, delegate, status, value, call, expected in cases:
            with self.subTest(delegate=delegate, status=status, value=value):
                with Override(name, delegate, 2, status, value):
                    if isinstance(expected, type):
                        self.assertRaises(expected, call)
                        continue
                    result = call()
                if isinstance(expected, tuple):
                    self.assertIs(type(result), pyloam.CastResult)
                    self.assertEqual((result.status, result.value), expected)
                    if result.value is not None:
                        self.assertIs(type(result.value), enum_class(name))
                else:
                    self.assertIs(result, expected) if expected in (None, True, False) else \
                        self.assertEqual(result, expected)

    def test_dotnet_exceptions(self):
        member = vantrel.render.ShaderStage.GEOMETRY_SHADER
        cls = vantrel.render.ShaderStage
        cases = [
            ("btp_TypeOf", lambda: cls._type_of()),
            ("btp_CastTo", lambda: cls._cast_to(None)),
            ("btp_ReInterpretObj", lambda: cls._reinterpret_obj(None)),
            ("btp_AsUniEnum", lambda: member._as_uni_enum()),
            ("btp_CastAs", lambda: cls._cast_as(Carrier(new_boxed("ShaderStage", 4)))),
            ("btp_IsAssignable", lambda: cls._is_assignable(Carrier(new_boxed("ShaderStage", 4)))),
            ("btp_GetType", lambda: member.get_type()),
        ]
        for delegate, call in cases:
            with self.subTest(delegate=delegate):
                with Override("ShaderStage", delegate, 1):
                    with self.assertRaises(RuntimeError) as caught:
                        call()
                self.assertEqual(str(caught.exception),
                                 "Proxy error(System.InvalidOperationException): %s failed" % delegate)

    def test_a_pending_net_error_wins_over_any_status(self):
        # The stand-in answers as usual (a type, a boxed value or a value),
        # then reports a .NET exception and returns the status: the error
        # stands, and a handle that came with it is released.
        import scene_standin as ss

        cls = vantrel.render.ShaderStage
        member = cls.GEOMETRY_SHADER
        boxed = lambda: Carrier(new_boxed("ShaderStage", 4))  # noqa: E731
        cases = [
            ("btp_TypeOf", lambda: cls._type_of()),
            ("btp_GetType", lambda: member.get_type()),
            ("btp_AsUniEnum", lambda: member._as_uni_enum()),
            ("btp_CastTo", lambda: cls._cast_to(boxed())),
            ("btp_CastAs", lambda: cls._cast_as(boxed())),
            ("btp_ReInterpretObj", lambda: member._reinterpret_obj(pymirth.Object._adopt(new_boxed("ShaderStage", 4)))),
            ("btp_IsAssignable", lambda: cls._is_assignable(boxed())),
        ]
        ss.assert_pending_error_wins(self, cases)
        self.assertIs(cls._cast_to(boxed()).value, member)

    def test_calling_conventions_refused_before_readiness(self):
        # StencilAction is used by no other test here: its table is not built.
        cls = vantrel.render.StencilAction
        member = cls.INVERT
        before = standin.resolution_count()
        calls_ = [lambda: cls._cast_to(), lambda: cls._cast_to(1, 2), lambda: cls._cast_as(obj=1),
                  lambda: cls._is_assignable(), lambda: cls._reinterpret_obj(None, None), lambda: cls._type_of(1),
                  lambda: member.get_type(1), lambda: cls.get_type(), lambda: member._as_uni_enum(1),
                  lambda: cls._qelbind_asserttp(1)]
        for call in calls_:
            self.assertRaises(TypeError, call)
        self.assertIs(cls._qelbind_asserttp(), Ellipsis)
        self.assertEqual(member._cast_from(None).status, 0)
        self.assertEqual(standin.resolution_count(), before)
        self.assertEqual(sum(all_calls("StencilAction")), 0)


class ConverterTest(standin.HandleCheck, unittest.TestCase):
    """The module's argument converters, reached through the test probe."""

    def test_enum_members_pass_the_integer_converters(self):
        import _vantrel_probe as probe

        class PlainSubclass(int):
            pass

        render = vantrel.render
        # (argument, an integer?, its value)
        cases = [(vantrel.entities.LightType.SPOT, 1, 2), (vantrel.PropertyFlags.HIDDEN, 1, 16),
                 (render.ShaderStage(3), 1, 3), (render.PixelFormat.B8, 1, 43),
                 (vantrel.utilities.VertexFieldDataType.INT64, 1, 97), (PlainSubclass(5), 0, None), (True, 0, None)]
        converters = [probe.int16_from_python, probe.uint16_from_python, probe.int32_from_python,
                      probe.uint32_from_python, probe.int64_from_python]
        for argument, is_integer, value in cases:
            with self.subTest(argument=repr(argument)):
                self.assertEqual(probe.is_integer_argument(argument), is_integer)
                for converter in converters:
                    if is_integer:
                        self.assertEqual(converter(argument), value)
                        continue
                    with self.assertRaises(TypeError) as caught:
                        converter(argument)
                    self.assertEqual(str(caught.exception),
                                     "integer argument expected, got '%s'" % type(argument).__name__)

    def test_enum_class_stands_for_its_dotnet_type(self):
        import _vantrel_probe as probe

        for name in ("PixelFormat", "PropertyFlags"):
            with self.subTest(name=name):
                before = calls(name, "btp_TypeOf")
                handle, held = probe.Type_or_class_from_python(enum_class(name))
                self.assertIs(type(held), pymirth.Type)
                self.assertEqual(handle, held._handle)
                self.assertEqual(describe(handle), "Type:" + dotnet_name(name))
                self.assertEqual(calls(name, "btp_TypeOf"), before + 1)


LAZY = """
import standin
import zantor.vantrel as v
count = standin.resolution_count
pixel = v.render.PixelFormat
a = count(); pixel._type_of(); b = count()
pixel.R8.get_type(); pixel._cast_to(None); pixel._is_assignable(None); pixel.R8._as_uni_enum(); c = count()
v.entities.LightType._type_of(); d = count()
pixel._cast_as(None); pixel._reinterpret_obj(None); e = count()
print("%d %d %d %d" % (b - a, c - b, d - c, e - d))
"""

REFUSED_TABLE = """
import standin
import zantor.pymirth as pymirth
import zantor.vantrel as v
count = standin.resolution_count
pixel = v.render.PixelFormat
calls = [lambda: pixel._type_of(), lambda: pixel._cast_to(None), lambda: pixel._reinterpret_obj(1),
         lambda: pixel.R8._as_uni_enum(), lambda: pixel._cast_as(None), lambda: pixel._is_assignable(1),
         lambda: pixel.R8.get_type(), lambda: pixel.UNKNOWN._cast_to(None)]
for round in range(2):
    for call in calls:
        before = count()
        try:
            call()
            print("NO ERROR")
        except TypeError as error:
            print("%d %s" % (count() - before, error))
print(pixel._qelbind_asserttp() is Ellipsis, pixel.R8._qelbind_asserttp() is Ellipsis)
print(pixel.R8._cast_from(1).status, type(v.entities.LightType._type_of()) is pymirth.Type)
"""


class BindingTest(standin.HandleCheck, unittest.TestCase):
    def test_delegates_resolved_on_first_use_per_enum(self):
        code, out, err = run_snippet(LAZY)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split(), ["7", "0", "7", "0"])

    def test_refused_wrapper_class_fails_only_its_enum(self):
        bridge_class = BY_NAME["PixelFormat"]["bridge"]
        # (failing method rule, code, the method the text names, host requests of the first call)
        cases = [("btp_CastTo", -4, "btp_CastTo", 2), ("btp_AsUniEnum", -5, "btp_AsUniEnum", 4),
                 ("*", -2146233054, "btp_TypeOf", 1)]
        for rule, failure, method, requests in cases:
            with self.subTest(rule=rule):
                code, out, err = run_snippet(REFUSED_TABLE,
                                             STANDIN_FAIL_DELEGATES="%s:%s=%d" % (bridge_class, rule, failure))
                self.assertEqual(code, 0, err)
                lines = out.splitlines()
                text = delegate_error(bridge_class, method, failure)
                self.assertEqual(lines[0], "%d %s" % (requests, text))
                self.assertEqual(lines[1:16], ["0 " + text] * 15)
                self.assertEqual(lines[16:], ["True True", "0 True"])


RERUN = """
import enum, gc, weakref
real_flag, real_int = enum.IntFlag, enum.IntEnum

class Refusing(object):
    def __new__(cls, name, pairs):
        if name == "ShaderStage":
            raise RuntimeError("refused")
        return real_flag(name, pairs)

BREAK
try:
    import zantor.vantrel
    print("IMPORTED")
except ImportError as error:
    print("ERROR %s" % error)
    print("CAUSE %s: %s" % (type(error.__cause__).__name__, error.__cause__))
enum.IntFlag, enum.IntEnum = real_flag, real_int

def ours():
    gc.collect()
    return [c for c in gc.get_objects() if isinstance(c, enum.EnumMeta) and "_qelbind_asserttp" in vars(c)]

left = ours()
old = fresh = member = None
print("LEFT " + " ".join(sorted(c.__name__ for c in left)))
import zantor.vantrel as v
modules = [v, v.animation, v.deformers, v.entities, v.formats, v.render, v.shading, v.utilities]
new = dict((n, c) for m in modules for n, c in vars(m).items() if isinstance(c, enum.EnumMeta))
print("NEW %d" % len(new))
for old in left:
    fresh = new[old.__name__]
    member = list(old.__members__.values())[-1]
    try:
        member.get_type()
        text = "no error"
    except NotImplementedError as error:
        text = str(error)
    print("OLD %s %s %s %s %s %s" % (old.__name__, fresh is not old, old._qelbind_asserttp(),
                                     fresh._qelbind_asserttp(), type(fresh._cast_to(None).value) is not old, text))
refs = [weakref.ref(c) for c in left]
del left, old, fresh, member
gc.collect()
print("ALIVE %d" % sum(1 for r in refs if r() is not None))
light = new["LightType"]
print("BOXED", type(light._reinterpret_obj(None)) is light)
"""


class RerunTest(standin.HandleCheck, unittest.TestCase):
    def test_rerun_of_a_failed_start_up_replaces_the_classes(self):
        names = [e["name"] for e in CATALOGUE]
        # (how the enum module is broken, failing class, the cause of the -1013 error)
        cases = [
            ("enum.IntFlag = 5", "WeightedMode", "TypeError: Attribute must be type object, not 'int'"),
            ("del enum.IntEnum", "VertexFieldSemantic",
             "ImportError: Unable to import the specified type IntEnum from the module enum. The type not found or "
             "errors occurred while initializing it."),
            ("enum.IntFlag = Refusing", "ShaderStage", "RuntimeError: refused"),
        ]
        for breaking, failing, cause in cases:
            with self.subTest(failing=failing):
                code, out, err = run_snippet(RERUN.replace("BREAK", breaking))
                self.assertEqual(code, 0, err)
                lines = out.splitlines()
                created = names[:names.index(failing)]
                self.assertEqual(lines[0], "ERROR Type initialization internal error (-1013) <%s.%s>"
                                 % (BY_NAME[failing]["module"], failing))
                self.assertEqual(lines[1], "CAUSE " + cause)
                self.assertEqual(lines[2], "LEFT " + " ".join(sorted(created)))
                self.assertEqual(lines[3], "NEW 56")
                # Each class of the failed run: replaced, no longer the enum's class, its
                # members no longer boxed into, and released once unreferenced.
                expected = ["OLD %s True False Ellipsis True %s" % (n, NOT_IMPLEMENTED) for n in created]
                self.assertEqual(sorted(lines[4:4 + len(created)]), sorted(expected))
                self.assertEqual(lines[4 + len(created):], ["ALIVE 0", "BOXED True"])

    def test_deleted_class_stays_in_use(self):
        code, out, err = run_snippet("""
            import gc, weakref
            import zantor.vantrel as v
            ref = weakref.ref(v.entities.LightType)
            del v.entities.LightType
            gc.collect()
            cls = ref()
            print(cls is not None, type(cls._reinterpret_obj(None)) is cls, cls._qelbind_asserttp())
            """)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split(), ["True", "True", "Ellipsis"])


if __name__ == "__main__":
    unittest.main()
