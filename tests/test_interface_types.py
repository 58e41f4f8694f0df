"""The nine interface types Python code may implement: their creation and
shape in every build, refusal of direct instantiation, Python subclasses
(forwarding of __init__, hash, comparison and repr through super), bound
instances over the stand-in's .NET implementation (repr, hash and == asked of
.NET), the bridge methods, boxing through the object factory, readiness
failures (in fresh interpreters), and the invoker table through which .NET
calls a Python implementation back.
"""
import ctypes
import gc
import itertools
import json
import sys
import unittest
import weakref

import zantor.vantrel as vantrel
from zantor import pyloam, pymirth

import interop_standin as si
import standin

ENTITIES = vantrel.entities
RENDER = vantrel.render

# (class, module, .NET interface type, bridge class)
INTERFACES = [
    ("INamedObject", vantrel, "Zantor.Vantrel.INamedObject", "WrpNs_Zantor.WrpNs_Vantrel.WrpCs_INamedOb_EA872FA4"),
    ("IIndexedVertexElement", ENTITIES, "Zantor.Vantrel.Entities.IIndexedVertexElement",
     "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_IIndexed_B5CE5189"),
    ("IMeshConvertible", ENTITIES, "Zantor.Vantrel.Entities.IMeshConvertible",
     "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_IMeshCon_22AF51A0"),
    ("IOrientable", ENTITIES, "Zantor.Vantrel.Entities.IOrientable",
     "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_IOrienta_9D78FD0F"),
    ("ICommandList", RENDER, "Zantor.Vantrel.Render.ICommandList",
     "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_ICommand_39C38BC9"),
    ("IRenderQueue", RENDER, "Zantor.Vantrel.Render.IRenderQueue",
     "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_IRenderQ_57FFB281"),
    ("ITextureCodec", RENDER, "Zantor.Vantrel.Render.ITextureCodec",
     "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_ITexture_75AC1BD5"),
    ("ITextureDecoder", RENDER, "Zantor.Vantrel.Render.ITextureDecoder",
     "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_ITexture_4DC0613B"),
    ("ITextureEncoder", RENDER, "Zantor.Vantrel.Render.ITextureEncoder",
     "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Render.WrpCs_ITexture_EFB2BAB9"),
]
BRIDGE_METHODS = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable",
                  "get_type", "_qelbind_asserttp", "_qelbind_gettpextrabind"]

UNBOUND_SLOT = "the method cannot be invoked on an object that is not bound to the clr object"
UNBOUND_METHOD = "the method cannot be invoked on an object that is not bound to clr object"
DIRECT = "Can't directly instantiate the '%s' abstract class. '%s' must be subclassed."
IMPLEMENTATION = "Standin.InterfaceImplementation"
DELEGATE_ERROR = ("While initializing the host for the '%s (Assembly=WrpInterop.Zantor.Vantrel)' type, an error "
                  "occurred - Method '%s' not found (error=%d)")
PROXY_PREFIX = "Proxy error(System.InvalidOperationException): "

# From 3.12 on the interpreter keeps the interface instances' dictionary and
# weak references, as it does for plain classes.
MANAGED = sys.version_info >= (3, 12)
MANAGED_WEAKREF = 1 << 3
MANAGED_DICT = 1 << 4
IMMUTABLE = 1 << 8
BASETYPE = 1 << 10
HAVE_GC = 1 << 14
HEAPTYPE = 1 << 9


def full_name(cls):
    return cls.__module__ + "." + cls.__name__


def interface(name):
    for row in INTERFACES:
        if row[0] == name:
            return getattr(row[1], name)
    raise KeyError(name)


_lib = None


def lib():
    """The bridge assembly's interface controls, keeping the interpreter lock."""
    global _lib
    if _lib is None:
        _lib = ctypes.PyDLL(si.BRIDGE_PATH)
        _lib.standin_new_implementation.restype = ctypes.c_void_p
        _lib.standin_new_implementation.argtypes = [ctypes.c_char_p]
        _lib.standin_invoker_count.restype = ctypes.c_int
        _lib.standin_call_invoker.restype = ctypes.c_char_p
        _lib.standin_call_invoker.argtypes = [ctypes.c_int, ctypes.py_object, ctypes.c_char_p, ctypes.py_object,
                                              ctypes.c_int]
    return _lib


def new_implementation(name):
    return lib().standin_new_implementation(name.encode("utf-8"))


def bound(iface, name):
    """A bound instance of the interface over a new .NET implementation."""
    return si.cast(iface, new_implementation(name))


def invoke(index, obj, arguments="", argument=None, raise_error=False):
    """.NET's call of invoker `index` on obj; the stand-in's text of the outcome."""
    text = lib().standin_call_invoker(index, obj, arguments.encode("utf-8"), argument, 1 if raise_error else 0)
    return text.decode("utf-8")


def error_of(outcome):
    """The Python error's text .NET took after a failed invoker."""
    return outcome.split(" error=", 1)[1]


class Mixin(object):
    """Ordinary Python behaviour placed after an interface in a subclass."""

    def __init__(self, first, second=None):
        self.got = (first, second)

    def __eq__(self, other):
        return "mixin-eq"

    def __hash__(self):
        return 4242

    def __repr__(self):
        return "<mixin %r>" % (self.got,)


class Unhashable(object):
    __hash__ = None


class Registration(unittest.TestCase):

    def test_each_type_in_its_module(self):
        for name, module, _, _ in INTERFACES:
            with self.subTest(name=name):
                cls = getattr(module, name)
                self.assertIsInstance(cls, type)
                self.assertEqual(full_name(cls), module.__name__ + "." + name)
                self.assertEqual(cls.__bases__, (object,))
                self.assertTrue(cls.__flags__ & HEAPTYPE)
                self.assertTrue(cls.__flags__ & BASETYPE)
                self.assertTrue(cls.__flags__ & HAVE_GC)
                # Interface types get neither class mark.
                self.assertNotIn("_qelbind_handle", vars(cls))
                self.assertNotIn("_zantor_clr_host", vars(cls))

    def test_registration_order_within_modules(self):
        for module, names in ((ENTITIES, ["IIndexedVertexElement", "IMeshConvertible", "IOrientable"]),
                              (RENDER, ["ITextureEncoder", "ITextureDecoder", "ITextureCodec", "IRenderQueue",
                                        "ICommandList"])):
            registered = [name for name in vars(module) if name in names]
            self.assertEqual(registered, names)

    def test_layout_by_version(self):
        header = object.__basicsize__
        pointer = ctypes.sizeof(ctypes.c_void_p)
        for name, module, _, _ in INTERFACES:
            cls = getattr(module, name)
            with self.subTest(name=name):
                if MANAGED:
                    # The interpreter keeps the dictionary and the weak
                    # references, in the same places as for a plain class.
                    self.assertEqual(cls.__basicsize__, header)
                    self.assertTrue(cls.__flags__ & MANAGED_DICT)
                    self.assertTrue(cls.__flags__ & MANAGED_WEAKREF)
                    self.assertEqual(cls.__dictoffset__, -1)
                    plain = type("Plain", (object,), {})
                    self.assertEqual(cls.__weakrefoffset__, plain.__weakrefoffset__)
                else:
                    self.assertEqual(cls.__basicsize__, header + 2 * pointer)
                    self.assertFalse(cls.__flags__ & MANAGED_DICT)
                    self.assertEqual(cls.__dictoffset__, header)
                    self.assertEqual(cls.__weakrefoffset__, header + pointer)
                self.assertEqual(bool(cls.__flags__ & IMMUTABLE), sys.version_info >= (3, 10))

    def test_immutable_from_310(self):
        cls = vantrel.INamedObject
        if sys.version_info >= (3, 10):
            with self.assertRaises(TypeError):
                cls.extra = 1
            self.assertNotIn("extra", vars(cls))
        else:
            cls.extra = 1
            try:
                self.assertEqual(cls.extra, 1)
            finally:
                del cls.extra

    def test_method_table(self):
        for name, module, _, _ in INTERFACES:
            own = vars(getattr(module, name))
            with self.subTest(name=name):
                self.assertEqual([n for n in own if n in BRIDGE_METHODS], BRIDGE_METHODS)
                self.assertIn("__dict__", own)
                for static in ("_type_of", "_cast_to", "_reinterpret_obj", "_cast_as", "_is_assignable",
                               "_qelbind_gettpextrabind"):
                    self.assertIsInstance(own[static], staticmethod)
                self.assertEqual(type(own["_qelbind_asserttp"]).__name__, "classmethod_descriptor")


class DirectUse(standin.HandleCheck, unittest.TestCase):
    """The interface types themselves: refused as classes to call, and
    unbound when made through __new__ alone."""

    def test_direct_instantiation_refused(self):
        for name, module, _, _ in INTERFACES:
            cls = getattr(module, name)
            for args, kwargs in (((), {}), ((1, 2), {"x": 3})):
                with self.subTest(name=name, args=args):
                    with self.assertRaises(TypeError) as caught:
                        cls(*args, **kwargs)
                    self.assertEqual(str(caught.exception), DIRECT % (full_name(cls), full_name(cls)))

    def test_unbound_instance_slots(self):
        for name, module, _, _ in INTERFACES:
            cls = getattr(module, name)
            unbound = cls.__new__(cls)
            checks = [repr, hash] + [lambda o, op=op: op(o, o) for op in (
                lambda a, b: a == b, lambda a, b: a != b, lambda a, b: a < b, lambda a, b: a >= b)]
            for check in checks:
                with self.subTest(name=name, check=check):
                    with self.assertRaises(NotImplementedError) as caught:
                        check(unbound)
                    self.assertEqual(str(caught.exception), UNBOUND_SLOT)
            with self.assertRaises(NotImplementedError) as caught:
                unbound.get_type()
            self.assertEqual(str(caught.exception), UNBOUND_METHOD)

    def test_unbound_instance_dictionary_and_weak_references(self):
        cls = RENDER.ITextureDecoder
        unbound = cls.__new__(cls)
        unbound.extra = [1]
        self.assertEqual(unbound.__dict__, {"extra": [1]})
        with self.assertRaises(AttributeError) as caught:
            unbound.__dict__ = {}
        self.assertEqual(str(caught.exception), "the __dict__ attribute is read-only")
        ref = weakref.ref(unbound)
        self.assertIs(ref(), unbound)
        del unbound
        gc.collect()
        self.assertIsNone(ref())

    def test_asserttp_and_reinterpret(self):
        for name, module, _, _ in INTERFACES:
            cls = getattr(module, name)
            with self.subTest(name=name):
                self.assertIs(cls._qelbind_asserttp(), True)
                for argument, type_name in ((5, "int"), (None, "NoneType")):
                    with self.assertRaises(TypeError) as caught:
                        cls._reinterpret_obj(argument)
                    self.assertEqual(str(caught.exception),
                                     "cannot convert from  '%s' to '%s'" % (type_name, full_name(cls)))
                result = cls.__new__(cls)._cast_from(pymirth.Type)
                self.assertEqual((result.status, result.value), (0, None))


class Subclasses(standin.HandleCheck, unittest.TestCase):
    """Python implementations: instances of subclasses, which carry no handle
    and take __init__, hash, comparison and repr from the classes after the
    interface in their method resolution order."""

    def test_plain_subclass_behaves_as_object(self):
        for name, module, _, _ in INTERFACES:
            cls = type("Plain" + name, (getattr(module, name),), {})
            with self.subTest(name=name):
                first, second = cls(), cls()
                self.assertEqual(repr(first), object.__repr__(first))
                self.assertEqual(hash(first), object.__hash__(first))
                self.assertTrue(first == first)
                self.assertFalse(first == second)
                self.assertTrue(first != second)
                with self.assertRaises(TypeError):
                    first < second
                with self.assertRaises(TypeError):
                    cls(1)  # object.__init__ takes no arguments
                self.assertIs(cls._qelbind_asserttp(), False)
                self.assertIs(first._qelbind_asserttp(), False)

    def test_mixin_after_the_interface(self):
        cls = type("Mixed", (RENDER.ITextureCodec, Mixin), {})
        obj = cls(1, second=2)
        self.assertEqual(obj.got, (1, 2))
        self.assertEqual(obj == cls(3), "mixin-eq")
        self.assertEqual(hash(obj), 4242)
        self.assertEqual(repr(obj), "<mixin (1, 2)>")
        with self.assertRaises(TypeError):
            cls()  # Mixin.__init__ needs an argument

    def test_mixin_after_a_subclass_chain(self):
        base = type("Base", (vantrel.INamedObject,), {})
        cls = type("Derived", (base, Mixin), {})
        obj = cls("a")
        self.assertEqual((obj.got, hash(obj), repr(obj)), (("a", None), 4242, "<mixin ('a', None)>"))

    def test_own_init_through_super(self):
        class Named(vantrel.INamedObject):
            def __init__(self, text):
                super(Named, self).__init__()
                self.text = text
        self.assertEqual(Named("x").text, "x")

    def test_hash_none_after_the_interface_is_unhashable(self):
        cls = type("NoHash", (ENTITIES.IOrientable, Unhashable), {})
        with self.assertRaises(TypeError):
            hash(cls())

    def test_get_type_must_be_implemented(self):
        cls = type("Typed", (RENDER.ITextureCodec,), {})
        plain = cls()
        with_handle = cls()
        # Even a subclass instance that carries a handle does not ask .NET.
        with_handle._qelbind_handle = pyloam.SafeHandle._adopt(new_implementation("x"))
        for obj in (plain, with_handle):
            with self.assertRaises(NotImplementedError) as caught:
                obj.get_type()
            self.assertEqual(str(caught.exception), "get_type method should be implemented in subclasses")

    def test_dictionary_and_weak_references(self):
        cls = type("Attributes", (RENDER.IRenderQueue,), {})
        obj = cls()
        obj.extra = 1
        obj.__dict__ = {"replaced": True}
        self.assertEqual(vars(obj), {"replaced": True})
        ref = weakref.ref(obj)
        del obj
        gc.collect()
        self.assertIsNone(ref())

    def test_assigned_dictionary_replaces_the_attributes(self):
        # Before the assignment the instance has: no attribute yet, one
        # attribute, or one attribute and a dictionary already read.
        def untouched(obj):
            pass

        def one_attribute(obj):
            obj.a = 1

        def dictionary_read(obj):
            obj.a = 1
            self.assertEqual(vars(obj), {"a": 1})
        for name, module, _, _ in INTERFACES:
            cls = type("Assigned" + name, (getattr(module, name),), {})
            for before in (untouched, one_attribute, dictionary_read):
                with self.subTest(name=name, before=before.__name__):
                    obj = cls()
                    before(obj)
                    replacement = {"z": 1}
                    obj.__dict__ = replacement
                    self.assertEqual(obj.z, 1)
                    self.assertFalse(hasattr(obj, "a"))
                    obj.c = 3
                    self.assertEqual(obj.c, 3)
                    self.assertIs(vars(obj), replacement)
                    self.assertEqual(replacement, {"z": 1, "c": 3})
                    del obj.z
                    self.assertEqual(replacement, {"c": 3})
                    # The replacement outlives the instance's hold on it.
                    obj.__dict__ = {"b": 2}
                    self.assertEqual((obj.b, replacement), (2, {"c": 3}))
                    self.assertFalse(hasattr(obj, "c"))

    def test_hash_results_reduced_as_the_interpreter_does(self):
        # A __hash__ after the interface answers as the same method does on a
        # plain class: an int beyond the hash range is reduced to its own
        # hash, and -1 becomes -2.
        cases = [
            (7, 7),
            (-1, -2),
            (sys.maxsize, sys.maxsize),
            (-sys.maxsize - 1, -sys.maxsize - 1),
            (sys.maxsize + 1, hash(sys.maxsize + 1)),
            (2 ** 64 + 5, hash(2 ** 64 + 5)),
            (-2 ** 64 - 5, hash(-2 ** 64 - 5)),
            (10 ** 40, hash(10 ** 40)),
            (-2 ** 200, hash(-2 ** 200)),
        ]
        for value, expected in cases:
            mixin = type("HashMixin", (object,), {"__hash__": lambda self, value=value: value})
            self.assertEqual(hash(mixin()), expected)
            for name, module, _, _ in INTERFACES:
                cls = type("Hashed" + name, (getattr(module, name), mixin), {})
                with self.subTest(name=name, value=value):
                    self.assertEqual(hash(cls()), expected)
        # What is no int stays an error.
        cls = type("TextHash", (vantrel.INamedObject, type("M", (object,), {"__hash__": lambda self: "x"})), {})
        with self.assertRaises(TypeError):
            hash(cls())

    def test_classes_implementing_several_interfaces(self):
        classes = [getattr(module, name) for name, module, _, _ in INTERFACES]
        for first, second in itertools.combinations(classes, 2):
            with self.subTest(first=first.__name__, second=second.__name__):
                cls = type("Both", (first, second), {})
                self.assertEqual(cls.__mro__, (cls, first, second, object))
                obj, other = cls(), cls()
                self.assertIsInstance(obj, first)
                self.assertIsInstance(obj, second)
                obj.extra = [1]
                self.assertEqual((obj.extra, vars(obj)), ([1], {"extra": [1]}))
                self.assertEqual(repr(obj), object.__repr__(obj))
                self.assertEqual(hash(obj), object.__hash__(obj))
                self.assertTrue(obj == obj)
                self.assertFalse(obj == other)
                self.assertIs(obj._qelbind_asserttp(), False)
                ref = weakref.ref(obj)
                del obj
                gc.collect()
                self.assertIsNone(ref())
        # All nine at once, with a mixin after them that every forwarding
        # slot reaches.
        cls = type("All", tuple(classes) + (Mixin,), {})
        obj = cls(1, second=2)
        self.assertEqual((obj.got, hash(obj), repr(obj), obj == cls(3)), ((1, 2), 4242, "<mixin (1, 2)>", "mixin-eq"))
        obj.__dict__ = {"replaced": True}
        self.assertEqual((obj.replaced, hasattr(obj, "got")), (True, False))

    def test_type_references_balanced(self):
        for base in (vantrel.INamedObject, RENDER.ICommandList):
            direct = type("Counted", (base,), {})
            nested = type("Nested", (direct,), {})
            for cls in (base, direct, nested):
                with self.subTest(base=base.__name__, cls=cls.__name__):
                    gc.collect()
                    before = sys.getrefcount(cls), sys.getrefcount(base)
                    for _ in range(50):
                        obj = cls.__new__(cls)
                        obj.cycle = obj
                        del obj
                    gc.collect()
                    self.assertEqual((sys.getrefcount(cls), sys.getrefcount(base)), before)

    def test_collector_sees_each_reference_once(self):
        value = [1]
        for cls in (vantrel.INamedObject, type("Traversed", (vantrel.INamedObject,), {})):
            obj = cls.__new__(cls)
            obj.value = value
            with self.subTest(cls=cls.__name__):
                referents = gc.get_referents(obj)
                # Instances of heap types refer to their types: from 3.9 on the
                # interface's traversal says so, before that only the
                # interpreter's traversal of subclass instances.
                subclass = cls is not vantrel.INamedObject
                self.assertEqual(referents.count(cls), 1 if subclass or sys.version_info >= (3, 9) else 0)
                through_dict = [r for r in referents if r is value or r is vars(obj)]
                self.assertEqual(len(through_dict), 1)

    def test_cycles_through_the_dictionary_are_collected(self):
        for cls in (vantrel.INamedObject, type("Cyclic", (vantrel.INamedObject,), {})):
            with self.subTest(cls=cls.__name__):
                obj = cls.__new__(cls)
                obj.me = obj
                ref = weakref.ref(obj)
                del obj
                gc.collect()
                self.assertIsNone(ref())


class BoundInstances(standin.HandleCheck, unittest.TestCase):
    """Instances of exactly an interface type over a .NET implementation,
    made by the bridge methods and the object factory."""

    def test_cast_binds_a_safe_handle(self):
        for name, module, net_type, _ in INTERFACES:
            cls = getattr(module, name)
            with self.subTest(name=name):
                obj = bound(cls, "alpha")
                self.assertIs(type(obj), cls)
                self.assertIsInstance(vars(obj)["_qelbind_handle"], pyloam.SafeHandle)
                self.assertEqual(repr(obj), IMPLEMENTATION + "(alpha)")
                self.assertEqual(si.mirth_text(obj.get_type()), IMPLEMENTATION)
                self.assertEqual(si.mirth_text(cls._type_of()), net_type)

    def test_repr_hash_and_equality_come_from_dotnet(self):
        iface = RENDER.ITextureEncoder
        first, same_name, other = bound(iface, "hash:41"), bound(iface, "hash:41"), bound(iface, "beta")
        self.assertEqual(hash(first), 41)
        self.assertEqual(hash(bound(iface, "hash:-1")), -2)
        self.assertTrue(first == same_name)
        self.assertFalse(first != same_name)
        self.assertFalse(first == other)
        self.assertTrue(first != other)
        self.assertTrue(first == first)
        self.assertFalse(first == None)  # noqa: E711  (.NET compares with null)
        self.assertFalse(first == 5)  # no handle: the comparison is not .NET's
        with self.assertRaises(TypeError):
            first < same_name  # only == and != ask .NET

    def test_without_its_handle(self):
        obj = bound(RENDER.ITextureDecoder, "gone")
        del obj._qelbind_handle
        for check in (repr, hash, lambda o: o == o):
            with self.assertRaises(NotImplementedError) as caught:
                check(obj)
            self.assertEqual(str(caught.exception), UNBOUND_SLOT)
        obj._qelbind_handle = "not a safe handle"
        with self.assertRaises(NotImplementedError) as caught:
            obj.get_type()
        self.assertEqual(str(caught.exception), UNBOUND_METHOD)

    def test_a_pending_net_error_wins_over_any_status(self):
        # The stand-in answers as usual (handing out a type or an object
        # handle), then reports a .NET exception and returns the status.
        import scene_standin as ss

        iface = ENTITIES.IMeshConvertible
        obj = bound(iface, "pending")
        actions = [("btp_GetType", lambda: obj.get_type()),
                   ("btp_TypeOf", lambda: iface._type_of()),
                   ("btp_CastTo", lambda: iface._cast_to(obj)),
                   ("btp_CastAs", lambda: iface._cast_as(obj)),
                   ("btp_IsAssignable", lambda: iface._is_assignable(obj))]
        ss.assert_pending_error_wins(self, actions)
        self.assertEqual(si.mirth_text(obj.get_type()), IMPLEMENTATION)

    def test_dictionary_is_read_only(self):
        obj = bound(vantrel.INamedObject, "ro")
        obj.extra = 1
        with self.assertRaises(AttributeError) as caught:
            obj.__dict__ = {}
        self.assertEqual(str(caught.exception), "the __dict__ attribute is read-only")
        self.assertIn("_qelbind_handle", vars(obj))

    def test_cast_methods(self):
        iface = ENTITIES.IMeshConvertible
        si.journal()
        # None is a null reference for _cast_to and no object for the others.
        result = iface._cast_to(None)
        self.assertEqual((result.status, result.value), (1, None))
        self.assertEqual(si.journal(), ["IMeshConvertible.btp_CastTo kind=0 null"])
        self.assertEqual(iface._cast_as(None).status, 0)
        self.assertIs(iface._is_assignable(None), False)
        for obj in (5, object(), type("Impl", (iface,), {})()):
            self.assertEqual(iface._cast_to(obj).status, 0)
            self.assertIs(iface._is_assignable(obj), False)
        self.assertEqual(si.journal(), [])
        probe = si.Carrier(si.new_probe(0))
        for method in (iface._cast_to, iface._cast_as):
            self.assertEqual(method(probe).status, 0)
        self.assertIs(iface._is_assignable(probe), False)
        implementation = si.Carrier(new_implementation("yes"))
        self.assertIs(iface._is_assignable(implementation), True)
        cast = iface._cast_as(implementation)
        self.assertEqual(cast.status, 1)
        self.assertIs(type(cast.value), iface)
        # A bound instance is a .NET object for every cast.
        self.assertEqual(repr(RENDER.ICommandList._cast_to(cast.value).value), IMPLEMENTATION + "(yes)")
        self.assertEqual([line.split(" ", 1)[0] for line in si.journal()],
                         ["IMeshConvertible.btp_CastTo", "IMeshConvertible.btp_CastAs",
                          "IMeshConvertible.btp_IsAssignable", "IMeshConvertible.btp_IsAssignable",
                          "IMeshConvertible.btp_CastAs", "ICommandList.btp_CastTo"])

    def test_tp_extra_bind(self):
        for name, module, net_type, _ in INTERFACES:
            with self.subTest(name=name):
                extra = getattr(module, name)._qelbind_gettpextrabind()
                self.assertIsInstance(extra, pyloam.SafeHandle)
                self.assertEqual(si.net_text(extra._handle), net_type)

    def test_object_factory_boxes_bound_instances(self):
        path = ClassPath("zantor.vantrel", "INamedObject")
        record = HandleRef(0, new_implementation("boxed"))
        obj = box_result()(path.address, ctypes.addressof(record))
        self.assertIs(type(obj), vantrel.INamedObject)
        self.assertEqual(repr(obj), IMPLEMENTATION + "(boxed)")
        null = HandleRef(0, None)
        self.assertIsNone(box_result()(path.address, ctypes.addressof(null)))


# The object factory's box_result (ObjectFactoryApi entry 2), as .NET calls it.
FACTORY = """
import ctypes
import sys

import standin


class HandleRef(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int32), ("pointer", ctypes.c_void_p)]


class ClassPath(object):
    # A null-terminated array of interned names, kept alive with it.

    def __init__(self, *names):
        self.names = [sys.intern(name) for name in names]
        self.array = (ctypes.c_void_p * (len(names) + 1))(*([id(name) for name in self.names] + [None]))
        self.address = ctypes.addressof(self.array)


def box_result():
    runtime = standin.runtime()
    runtime.standin_static_table.restype = ctypes.c_void_p
    runtime.standin_static_table.argtypes = [ctypes.c_int]
    table = ctypes.cast(runtime.standin_static_table(8), ctypes.POINTER(ctypes.c_void_p))
    return ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_void_p)(table[2])
"""
exec(FACTORY)  # the same helpers here: HandleRef, ClassPath, box_result

READINESS_SNIPPET = FACTORY + """
import json
import zantor.vantrel as vantrel
import interop_standin as si
cls = %(path)s
lib = ctypes.PyDLL(si.BRIDGE_PATH)
lib.standin_new_implementation.restype = ctypes.c_void_p
lib.standin_new_implementation.argtypes = [ctypes.c_char_p]
def outcome(call):
    try:
        result = call()
    except Exception as error:
        return [type(error).__name__, str(error)]
    return ["ok", type(result).__name__]
def boxed():
    record = HandleRef(0, lib.standin_new_implementation(b"x"))
    path = ClassPath(*%(class_path)r)
    return box_result()(path.address, ctypes.addressof(record))
sub = type("Sub", (cls,), {})
start = standin.live_handles()
report = {
    "call": outcome(cls),
    "new": outcome(lambda: cls.__new__(cls)),
    "_type_of": outcome(cls._type_of),
    "_cast_to": outcome(lambda: cls._cast_to(None)),
    "_is_assignable": outcome(lambda: cls._is_assignable(None)),
    "_qelbind_gettpextrabind": outcome(cls._qelbind_gettpextrabind),
    "boxed": outcome(boxed),
    "subclass": outcome(sub),
}
report["handles"] = standin.live_handles() - start
report["bad_releases"] = standin.bad_releases()
print(json.dumps(report))
"""


class Readiness(unittest.TestCase):
    """An interface whose bridge class cannot be bound refuses itself, but not
    its Python subclasses."""

    def test_failed_bridge_class(self):
        bridge_class = INTERFACES[0][3]
        # The first and the last delegate of the table.
        for method, code in (("get_Name", -9), ("btp_GetTpExtraBind", -7)):
            with self.subTest(method=method):
                snippet = READINESS_SNIPPET % {"path": "vantrel.INamedObject",
                                               "class_path": ("zantor.vantrel", "INamedObject")}
                status, out, err = standin.run_snippet(
                    snippet, STANDIN_FAIL_DELEGATES="%s:%s=%d" % (bridge_class, method, code))
                self.assertEqual(status, 0, err)
                report = json.loads(out)
                failure = ["TypeError", DELEGATE_ERROR % (bridge_class, method, code)]
                for key in ("call", "new", "_type_of", "_cast_to", "_is_assignable", "_qelbind_gettpextrabind"):
                    self.assertEqual(report[key], failure, key)
                # Boxing a .NET object fails too, releasing its handle once.
                self.assertEqual(report["boxed"], failure)
                self.assertEqual((report["handles"], report["bad_releases"]), (0, 0))
                self.assertEqual(report["subclass"], ["ok", "Sub"])


class NamedImplementation(vantrel.INamedObject):
    name = "alpha"


class Recorder(RENDER.ICommandList):
    """Records the calls .NET makes; each returns a fresh object."""

    def __init__(self):
        self.calls = []
        self.results = []

    def _record(self, member, args, kwargs):
        self.calls.append((member, args, kwargs))
        result = type("Result", (object,), {})()
        self.results.append(weakref.ref(result))
        return result

    def draw(self, *args, **kwargs):
        return self._record("draw", args, kwargs)

    def draw_index(self, *args, **kwargs):
        return self._record("draw_index", args, kwargs)


class Invokers(standin.HandleCheck, unittest.TestCase):
    """.NET calling Python implementations through PyToCsInvokers."""

    def test_table_size(self):
        self.assertEqual(lib().standin_invoker_count(), 23)

    def test_name_and_file_extension(self):
        def text(index, value):
            base, attribute = {0: (vantrel.INamedObject, "name"), 22: (RENDER.ITextureEncoder, "file_extension")}[index]
            return type("Impl", (base,), {attribute: value})()
        cases = [
            ("alpha", "str width=1 length=5 value=alpha"),
            (u"\u017elu\u0165", u"str width=2 length=4 value=\u017elu\u0165"),
            (u"\U0001F600!", u"str width=4 length=2 value=\U0001F600!"),
            ("", "str width=1 length=0 value="),
            (None, "str None"),
        ]
        for value, described in cases:
            for index in (0, 22):
                with self.subTest(value=value, index=index):
                    self.assertEqual(invoke(index, text(index, value)), "status=1 slots=1 out=" + described)

    def test_one_class_implementing_two_interfaces(self):
        class Both(vantrel.INamedObject, RENDER.ITextureEncoder):
            name = "both"
            file_extension = ".both"
        obj = Both()
        self.assertEqual(invoke(0, obj), "status=1 slots=1 out=str width=1 length=4 value=both")
        self.assertEqual(invoke(22, obj), "status=1 slots=1 out=str width=1 length=5 value=.both")
        # .NET reads what an assigned dictionary holds.
        obj.file_extension = ".old"
        obj.__dict__ = {"name": "given"}
        self.assertEqual(invoke(0, obj), "status=1 slots=1 out=str width=1 length=5 value=given")
        self.assertEqual(invoke(22, obj), "status=1 slots=1 out=str width=1 length=5 value=.both")

    def test_the_value_is_kept_alive_until_read(self):
        class Fresh(vantrel.INamedObject):
            @property
            def name(self):
                return "".join(["fresh ", "text ", str(len(self.__dict__))])  # a new str on every read
        self.assertEqual(invoke(0, Fresh()), "status=1 slots=1 out=str width=1 length=12 value=fresh text 0")

    def test_name_of_the_wrong_type(self):
        obj = type("Five", (vantrel.INamedObject,), {"name": 5})()
        outcome = invoke(0, obj)
        self.assertTrue(outcome.startswith("status=0 slots=1 error="), outcome)
        self.assertEqual(error_of(outcome), "TypeError: can't build String from 'int'\n")

    def test_python_errors_reach_dotnet_as_text(self):
        class Failing(vantrel.INamedObject):
            @property
            def name(self):
                raise ValueError("boom")
        outcome = invoke(0, Failing())
        self.assertTrue(outcome.startswith("status=0 slots=0 error=Traceback (most recent call last):"), outcome)
        self.assertTrue(outcome.endswith("ValueError: boom\n"), outcome)
        self.assertIn("raise ValueError(\"boom\")", outcome)
        # A member the implementation does not define is the interface's
        # abstract one.
        missing = invoke(22, type("Missing", (RENDER.ITextureEncoder,), {})())
        self.assertTrue(error_of(missing).endswith(
            "NotImplementedError: 'file_extension' abstract property should be implemented in subclasses\n"),
            missing)

    def test_and_come_back_as_proxy_errors(self):
        class Failing(RENDER.ICommandList):
            def draw(self, *args):
                raise KeyError("no draw")
        with self.assertRaises(RuntimeError) as caught:
            invoke(12, Failing(), raise_error=True)
        text = str(caught.exception)
        self.assertTrue(text.startswith(PROXY_PREFIX + "Traceback (most recent call last):"), text)
        self.assertTrue(text.endswith("KeyError: 'no draw'\n"), text)
        # A successful call raises nothing.
        self.assertEqual(invoke(0, NamedImplementation(), raise_error=True),
                         "status=1 slots=1 out=str width=1 length=5 value=alpha")

    def test_draw_calls(self):
        cases = [
            (11, "i:3;i:-4", ("draw", (3, -4)), 3),
            (11, "i:2147483647;i:-2147483648", ("draw", (2147483647, -2147483648)), 3),
            (12, "", ("draw", ()), 1),
            (13, "", ("draw_index", ()), 1),
            (14, "i:7;i:0", ("draw_index", (7, 0)), 3),
        ]
        for index, arguments, (member, args), slots in cases:
            with self.subTest(index=index, arguments=arguments):
                recorder = Recorder()
                before = sys.getrefcount(recorder)
                self.assertEqual(invoke(index, recorder, arguments), "status=1 slots=%d" % slots)
                # Positional arguments only; the result was released with its slot.
                self.assertEqual(recorder.calls, [(member, args, {})])
                self.assertIsNone(recorder.results[0]())
                self.assertEqual(sys.getrefcount(recorder), before)

    def test_failing_draw_keeps_its_arguments_in_slots(self):
        class Refusing(RENDER.ICommandList):
            def draw_index(self, first, second):
                raise ValueError("refused %d" % (first + second))
        outcome = invoke(14, Refusing(), "i:1;i:2")
        self.assertTrue(outcome.startswith("status=0 slots=2 error="), outcome)
        self.assertTrue(outcome.endswith("ValueError: refused 3\n"), outcome)
        outcome = invoke(11, type("NoDraw", (RENDER.ICommandList,), {})(), "i:1;i:2")
        self.assertTrue(outcome.startswith("status=0 slots=2 error="), outcome)
        self.assertTrue(outcome.endswith(
            "NotImplementedError: 'draw' abstract method should be implemented in subclasses\n"), outcome)


if __name__ == "__main__":
    unittest.main()
