"""The wrapper object model: the handle rules and the slots and methods that
every wrapper class shares (release, equality, hash, text form, get_type,
_qelbind_asserttp, _cast_from, the context-manager pair, the construction
refusal).

Reference wrappers are the interop base types holding stand-in probe objects
whose ToString, hash, type and Dispose misbehave on purpose. To put such
probes behind the value-struct slots too, the tests assemble two small wrapper
types of their own (a reference and a value-struct one) from the shared slots
the module's own classes install: read from an interop base type (reference
slots) and from Vector3 (value-struct slots).
"""
import ctypes
import gc
import unittest

import zantor.vantrel as vantrel
from zantor import pymirth, pyloam

import interop_standin as si
import standin

I = vantrel._wrpgen._interop

PROXY = "Proxy error(System.InvalidOperationException): Probe %s failed"
PROBE_PLAIN, PROBE_TOSTRING_THROWS, PROBE_NO_TEXT, PROBE_HASH_MINUS_ONE, PROBE_NULL_TYPE, PROBE_BAD_TEXT, \
    PROBE_THROWS_ALL = range(7)


# ---------------------------------------------------------------------------
# Wrapper types assembled from the shared slots
# ---------------------------------------------------------------------------

class PyTypeSlot(ctypes.Structure):
    _fields_ = [("slot", ctypes.c_int), ("pfunc", ctypes.c_void_p)]


class PyTypeSpec(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("basicsize", ctypes.c_int), ("itemsize", ctypes.c_int),
                ("flags", ctypes.c_uint), ("slots", ctypes.POINTER(PyTypeSlot))]


class PyMethodDef(ctypes.Structure):
    _fields_ = [("ml_name", ctypes.c_char_p), ("ml_meth", ctypes.c_void_p), ("ml_flags", ctypes.c_int),
                ("ml_doc", ctypes.c_char_p)]


METH_VARARGS, METH_NOARGS, METH_O, METH_CLASS = 0x1, 0x4, 0x8, 0x10
TP_DEALLOC, TP_HASH, TP_INIT, TP_METHODS, TP_NEW, TP_REPR, TP_RICHCOMPARE = 52, 59, 60, 64, 65, 66, 67
WRAPPER_SIZE = si.HEADER + 2 * ctypes.sizeof(ctypes.c_void_p)  # handle, int32 kind, padding

_keep_alive = []  # the ctypes memory the assembled types point into

# Offsets of type slots in a type object; the same in every CPython 3.x.
TYPE_SLOT_OFFSETS = {"dealloc": 48, "repr": 88, "hash": 120, "richcompare": 200, "init": 296}


def type_slot(cls, slot):
    return ctypes.c_void_p.from_address(id(cls) + TYPE_SLOT_OFFSETS[slot]).value


def method_function(cls, name):
    """The C function behind a method of a static type (its PyMethodDef)."""
    descriptor = vars(cls)[name]
    # A method descriptor: object header, type, name, qualified name, then the
    # method definition {name, function, flags, doc}.
    method_def = ctypes.c_void_p.from_address(id(descriptor) + si.HEADER + 3 * ctypes.sizeof(ctypes.c_void_p))
    return ctypes.c_void_p.from_address(method_def.value + ctypes.sizeof(ctypes.c_void_p)).value


def shared_slots():
    from zantor.vantrel import utilities
    ref, value, disposable = I._IListWrapper, utilities.Vector3, I._IDisposableWrapper
    return {
        "wrapper_dealloc": type_slot(ref, "dealloc"),
        "struct_wrapper_dealloc": type_slot(value, "dealloc"),
        "wrapper_hash": type_slot(ref, "hash"),
        "struct_wrapper_hash": type_slot(value, "hash"),
        "wrapper_richcompare": type_slot(ref, "richcompare"),
        "struct_wrapper_richcompare": type_slot(value, "richcompare"),
        "struct_wrapper_repr": type_slot(value, "repr"),
        "init_without_constructor": type_slot(ref, "init"),
        "wrapper_get_type": method_function(ref, "get_type"),
        "struct_wrapper_get_type": method_function(value, "get_type"),
        "cast_from_not_castable": method_function(ref, "_cast_from"),
        "return_self": method_function(disposable, "__enter__"),
        "wrapper_exit": method_function(disposable, "__exit__"),
        "wrapper_asserttp": method_function(ref, "_qelbind_asserttp"),
    }


SHARED = shared_slots()


def shared(name):
    return SHARED[name]


def assemble_type(name, value_struct):
    """A heap type with the WrapperObject layout and the shared slots of a
    reference class or of a value-struct class, marked as the start-up marks
    the module's own wrapper classes."""
    prefix = "struct_" if value_struct else ""
    methods = (PyMethodDef * 6)(
        PyMethodDef(b"get_type", shared(prefix + "wrapper_get_type"), METH_NOARGS, None),
        PyMethodDef(b"_cast_from", shared("cast_from_not_castable"), METH_O, None),
        PyMethodDef(b"__enter__", shared("return_self"), METH_NOARGS, None),
        PyMethodDef(b"__exit__", shared("wrapper_exit"), METH_VARARGS, None),
        PyMethodDef(b"_qelbind_asserttp", shared("wrapper_asserttp"), METH_NOARGS | METH_CLASS, None),
        PyMethodDef(None, None, 0, None))
    generic_new = ctypes.cast(ctypes.pythonapi.PyType_GenericNew, ctypes.c_void_p).value
    entries = [
        PyTypeSlot(TP_DEALLOC, shared(prefix + "wrapper_dealloc")),
        PyTypeSlot(TP_HASH, shared(prefix + "wrapper_hash")),
        PyTypeSlot(TP_INIT, shared("init_without_constructor")),
        PyTypeSlot(TP_METHODS, ctypes.addressof(methods)),
        PyTypeSlot(TP_NEW, generic_new),
        PyTypeSlot(TP_RICHCOMPARE, shared(prefix + "wrapper_richcompare")),
    ]
    if value_struct:
        # No reference class installs wrapper_repr yet: the reference probe
        # keeps the interpreter's text form.
        entries.append(PyTypeSlot(TP_REPR, shared("struct_wrapper_repr")))
    entries.append(PyTypeSlot(0, None))
    slots = (PyTypeSlot * len(entries))(*entries)
    spec = PyTypeSpec(name.encode(), WRAPPER_SIZE, 0, 1 << 18, slots)
    from_spec = ctypes.pythonapi.PyType_FromSpec
    from_spec.restype = ctypes.py_object
    from_spec.argtypes = [ctypes.POINTER(PyTypeSpec)]
    new_type = from_spec(ctypes.byref(spec))
    _keep_alive.extend([methods, slots, spec])
    new_type._zantor_clr_host = Ellipsis if value_struct else None
    new_type._qelbind_handle = Ellipsis
    return new_type


RefProbe = assemble_type("probe.RefProbe", False)
StructProbe = assemble_type("probe.StructProbe", True)


def bound(wrapper_type, handle, kind):
    """A new instance of an assembled type owning the handle."""
    obj = wrapper_type.__new__(wrapper_type)
    ctypes.c_void_p.from_address(id(obj) + si.HEADER).value = handle
    ctypes.c_int32.from_address(id(obj) + si.HEADER + ctypes.sizeof(ctypes.c_void_p)).value = kind
    return obj


def ref_probe(mode):
    return bound(RefProbe, si.new_probe(mode), 0)


def struct_probe(mode):
    return bound(StructProbe, si.new_probe(mode, value_struct=True), 1)


def disposable_probe(mode):
    """A probe seen as an _IDisposableWrapper (the probe class is IDisposable)."""
    return si.cast(I._IDisposableWrapper, si.new_probe(mode))


def bridge_lines():
    return [line for line in si.journal() if line.startswith("SiApi")]


# ---------------------------------------------------------------------------
# Objects that carry marks without being wrappers
# ---------------------------------------------------------------------------

class FakeReferenceMarks(object):
    _qelbind_handle = Ellipsis
    _zantor_clr_host = None


class FakeStructMarks(object):
    _zantor_clr_host = Ellipsis


class RaisingHandleAttribute(object):
    @property
    def _qelbind_handle(self):
        raise RuntimeError("no handle here")


class IntegerHandleAttribute(object):
    _qelbind_handle = 12345


def objects_without_handle():
    return [FakeReferenceMarks(), FakeStructMarks(), RaisingHandleAttribute(), IntegerHandleAttribute(), 3,
            "text", pymirth.Object._adopt(0), pyloam.SafeHandle._adopt(0)]


class SharedSlotsOfReferenceWrappers(standin.HandleCheck, unittest.TestCase):
    """The shared slots as the interop types install them."""

    def setUp(self):
        si.journal()

    def test_equal_to_itself_without_asking_net(self):
        # Probe mode 6 throws from Equals: no .NET call may happen.
        for maker in (disposable_probe, ref_probe, struct_probe):
            with self.subTest(maker=maker.__name__):
                w = maker(PROBE_THROWS_ALL)
                self.assertIs(w == w, True)
                self.assertIs(w != w, False)
                self.assertIs(w.__eq__(w), True)
                self.assertIs(w.__ne__(w), False)

    def test_equality_asks_net_with_the_other_handle(self):
        handle = si.new_probe(PROBE_PLAIN)
        carrier = si.Carrier(handle)
        first = I._IDisposableWrapper._cast_to(carrier).value
        second = I._IDisposableWrapper._cast_to(carrier).value
        other = disposable_probe(PROBE_PLAIN)
        cases = [
            (first, second, True),   # two handles of one .NET object
            (first, carrier, True),  # a safe handle names the same object
            (first, other, False),
            (struct_probe(PROBE_PLAIN), struct_probe(PROBE_PLAIN), True),  # a value type equals by type
            (struct_probe(PROBE_PLAIN), ref_probe(PROBE_PLAIN), False),
        ]
        for left, right, equal in cases:
            with self.subTest(left=type(left).__name__, right=type(right).__name__):
                self.assertIs(left == right, equal)
                self.assertIs(left != right, not equal)

    def test_comparison_with_none_asks_net(self):
        for maker in (disposable_probe, ref_probe, struct_probe):
            with self.subTest(maker=maker.__name__):
                w = maker(PROBE_PLAIN)
                self.assertIs(w == None, False)  # noqa: E711 (the slot itself is under test)
                self.assertIs(w != None, True)  # noqa: E711
                failing = maker(PROBE_THROWS_ALL)
                with self.assertRaises(RuntimeError) as caught:
                    failing.__eq__(None)
                self.assertEqual(str(caught.exception), PROXY % "Equals")

    def test_objects_without_handle_are_not_implemented(self):
        w = disposable_probe(PROBE_THROWS_ALL)
        for other in objects_without_handle():
            with self.subTest(other=type(other).__name__):
                self.assertIs(w.__eq__(other), NotImplemented)
                self.assertIs(w.__ne__(other), NotImplemented)
        self.assertIs(w == 3, False)
        self.assertIs(w != 3, True)

    def test_ordering_is_not_implemented(self):
        w = disposable_probe(PROBE_THROWS_ALL)
        for method in ("__lt__", "__le__", "__gt__", "__ge__"):
            with self.subTest(method=method):
                self.assertIs(getattr(w, method)(w), NotImplemented)
        with self.assertRaises(TypeError):
            w < w  # noqa: B015

    def test_hash(self):
        for maker in (disposable_probe, ref_probe, struct_probe):
            with self.subTest(maker=maker.__name__):
                self.assertEqual(hash(maker(PROBE_HASH_MINUS_ONE)), -2)
                w = maker(PROBE_PLAIN)
                self.assertEqual(hash(w), hash(w))
                self.assertNotIn(hash(w), (-1, -2))
                with self.assertRaises(RuntimeError) as caught:
                    hash(maker(PROBE_THROWS_ALL))
                self.assertEqual(str(caught.exception), PROXY % "GetHashCode")
        carrier = si.Carrier(si.new_probe(PROBE_PLAIN))
        first = I._IDisposableWrapper._cast_to(carrier).value
        second = I._IDisposableWrapper._cast_to(carrier).value
        self.assertEqual(hash(first), hash(second))

    def test_get_type(self):
        cases = [
            (disposable_probe, "Standin.Probe"),
            (ref_probe, "Standin.Probe"),
            (struct_probe, "Standin.ProbeStruct"),
        ]
        for maker, net_name in cases:
            with self.subTest(maker=maker.__name__):
                net_type = maker(PROBE_PLAIN).get_type()
                self.assertIs(type(net_type), pymirth.Type)
                self.assertEqual(si.mirth_text(net_type), net_name)
                self.assertIsNone(maker(PROBE_NULL_TYPE).get_type())
                with self.assertRaises(RuntimeError) as caught:
                    maker(PROBE_THROWS_ALL).get_type()
                self.assertEqual(str(caught.exception), PROXY % "GetType")

    def test_asserttp(self):
        for owner in (I._IDisposableWrapper, disposable_probe(PROBE_PLAIN), RefProbe, struct_probe(PROBE_PLAIN)):
            with self.subTest(owner=owner):
                self.assertIs(owner._qelbind_asserttp(), True)

    def test_cast_from_is_never_castable(self):
        for maker in (disposable_probe, ref_probe, struct_probe):
            w = maker(PROBE_THROWS_ALL)
            arguments = (None, 3, w, disposable_probe(PROBE_PLAIN))
            si.journal()
            for argument in arguments:
                with self.subTest(maker=maker.__name__, argument=type(argument).__name__):
                    result = w._cast_from(argument)
                    self.assertIs(type(result), pyloam.CastResult)
                    self.assertEqual((result.status, result.value), (0, None))
        self.assertEqual(bridge_lines(), [])

    def test_context_manager_disposes(self):
        for maker in (disposable_probe, ref_probe):
            with self.subTest(maker=maker.__name__):
                w = maker(PROBE_PLAIN)
                before = standin.counter("Standin.Probe.Dispose")
                with w as entered:
                    self.assertIs(entered, w)
                self.assertEqual(standin.counter("Standin.Probe.Dispose"), before + 1)
                with self.assertRaises(ValueError):
                    with w:
                        raise ValueError("inside")
                self.assertEqual(standin.counter("Standin.Probe.Dispose"), before + 2)
                self.assertIsNone(w.__exit__(1, 2, 3))
                self.assertEqual(standin.counter("Standin.Probe.Dispose"), before + 3)
                # Disposed, the object still answers, and the handle stays owned.
                self.assertEqual(hash(w), hash(w))

    def test_exit_reports_a_failing_dispose(self):
        w = disposable_probe(PROBE_THROWS_ALL)
        with self.assertRaises(RuntimeError) as caught:
            w.__exit__(None, None, None)
        self.assertEqual(str(caught.exception), PROXY % "Dispose")

    def test_construction_refused(self):
        types = [getattr(I, name) for name in ("_IDisposableWrapper", "_IterWrapper", "_IterableWrapper",
                                               "_IColWrapper", "_IListWrapper", "_RoColBaseWrapper",
                                               "_ColBaseWrapper", "_ArrayWrapper", "_ArrListWrapper")]
        for wrapper_type in types + [RefProbe, StructProbe]:
            for args, kwargs in (((), {}), ((1, 2), {"x": 3})):
                with self.subTest(type=wrapper_type.__name__, args=args):
                    with self.assertRaises(TypeError) as caught:
                        wrapper_type(*args, **kwargs)
                    self.assertEqual(str(caught.exception), "type has no available constructor")

    def test_release_of_both_kinds(self):
        gc.collect()
        handles = standin.live_handles()
        freed = standin.counter("FreeInstance")
        probes = [ref_probe(PROBE_PLAIN), struct_probe(PROBE_PLAIN), disposable_probe(PROBE_PLAIN)]
        self.assertEqual(standin.live_handles(), handles + 3)
        del probes
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)
        self.assertEqual(standin.counter("FreeInstance"), freed + 3)


class TextForm(standin.HandleCheck, unittest.TestCase):
    """wrapper_repr and struct_wrapper_repr, installed in the assembled types;
    the interop types keep the interpreter's own text form."""

    # wrapper_repr, the reference classes' text form, shares its body with
    # struct_wrapper_repr; no reference class installs it yet, so the text
    # form is tested through the value-struct slot.

    def test_net_text(self):
        self.assertEqual(repr(struct_probe(PROBE_PLAIN)), "Standin.ProbeStruct")
        self.assertEqual(str(struct_probe(PROBE_PLAIN)), "Standin.ProbeStruct")

    def test_fallback_without_text(self):
        for maker, name in ((struct_probe, "probe.StructProbe"),):
            with self.subTest(name=name):
                w = maker(PROBE_NO_TEXT)
                self.assertEqual(repr(w), "<%s object at 0x%x>" % (name, id(w)))

    def test_failing_text(self):
        for maker in (struct_probe,):
            with self.subTest(maker=maker.__name__):
                with self.assertRaises(RuntimeError) as caught:
                    repr(maker(PROBE_TOSTRING_THROWS))
                self.assertEqual(str(caught.exception), PROXY % "ToString")
                # The text holds an unpaired surrogate: building the str fails.
                with self.assertRaises(UnicodeError):
                    repr(maker(PROBE_BAD_TEXT))

    def test_interop_types_keep_the_default_text(self):
        w = disposable_probe(PROBE_TOSTRING_THROWS)
        self.assertEqual(repr(w), "<zantor.vantrel._wrpgen._interop._IDisposableWrapper object at 0x%x>" % id(w))
        self.assertNotIn("__repr__", vars(I._IDisposableWrapper))

    @unittest.skip("needs a C caller: repr() cannot be entered from Python while an exception is pending")
    def test_text_form_keeps_a_pending_error(self):
        pass


class HandleRules(standin.HandleCheck, unittest.TestCase):
    """extract_handle and extract_plain_handle, seen through the argument each
    bridge delegate receives (the stand-in journals it)."""

    def setUp(self):
        si.journal()

    def test_kinds_of_wrappers_and_carriers(self):
        struct_handle = si.new_probe(PROBE_PLAIN, value_struct=True)
        cases = [
            # (argument, line of the HandleRef form, line of the plain form or None when refused)
            (ref_probe(PROBE_PLAIN), "kind=0 handle type=Standin.Probe", "kind=0 handle type=Standin.Probe"),
            (disposable_probe(PROBE_PLAIN), "kind=0 handle type=Standin.Probe", "kind=0 handle type=Standin.Probe"),
            (struct_probe(PROBE_PLAIN), "kind=1 handle type=Standin.ProbeStruct", None),
            # A safe handle always gives kind 0, whatever the object.
            (si.Carrier(struct_handle), "kind=0 handle type=Standin.ProbeStruct",
             "kind=0 handle type=Standin.ProbeStruct"),
            # An unbound wrapper has a null handle.
            (I._IListWrapper.__new__(I._IListWrapper), "kind=0 null", "kind=0 null"),
        ]
        si.journal()
        for argument, ref_text, plain_text in cases:
            with self.subTest(argument=type(argument).__name__, ref=ref_text):
                I._IListWrapper._is_assignable(argument)
                self.assertEqual(bridge_lines(), ["SiApiCntList.btp_IsAssignable " + ref_text])
                I._ArrayWrapper._cast_as(argument)
                expected = [] if plain_text is None else ["SiApiArray.btp_CastAs plain " + plain_text]
                self.assertEqual(bridge_lines(), expected)

    def test_objects_without_handle_reach_no_net(self):
        for argument in objects_without_handle() + [None]:
            with self.subTest(argument=type(argument).__name__):
                self.assertIs(I._IListWrapper._is_assignable(argument), False)
                self.assertEqual(I._IListWrapper._cast_as(argument).status, 0)
                self.assertEqual(I._ArrayWrapper._cast_as(argument).status, 0)
                if argument is not None:
                    self.assertEqual(I._IListWrapper._cast_to(argument).status, 0)
                self.assertEqual(bridge_lines(), [])

    def test_value_struct_assignability(self):
        # The value struct's HandleRef reaches .NET, which answers honestly.
        self.assertIs(I._IDisposableWrapper._is_assignable(struct_probe(PROBE_PLAIN)), False)
        self.assertIs(I._IDisposableWrapper._is_assignable(ref_probe(PROBE_PLAIN)), True)
        self.assertEqual(bridge_lines(), ["SiApiDisposable.btp_IsAssignable kind=1 handle type=Standin.ProbeStruct",
                                          "SiApiDisposable.btp_IsAssignable kind=0 handle type=Standin.Probe"])

    def test_shared_slots_are_one_function_per_kind(self):
        from zantor.vantrel import utilities
        self.assertEqual(type_slot(I._IArrayWrapper if hasattr(I, "_IArrayWrapper") else I._ArrayWrapper,
                                   "dealloc"), SHARED["wrapper_dealloc"])
        self.assertEqual(type_slot(utilities.Matrix4, "dealloc"), SHARED["struct_wrapper_dealloc"])
        self.assertNotEqual(SHARED["wrapper_dealloc"], SHARED["struct_wrapper_dealloc"])


if __name__ == "__main__":
    unittest.main()
