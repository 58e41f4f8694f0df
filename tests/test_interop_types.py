"""The untyped interop base types of zantor.vantrel._wrpgen._interop: their
registration and shape, the bridge methods (_type_of, _cast_to, _cast_as,
_is_assignable, _reinterpret_obj) over the stand-in's .NET collections, the
length property, iteration, the disposable type, and the readiness of their
helper tables (in fresh interpreters, since a failed table stays failed).
"""
import json
import unittest

import zantor.vantrel as vantrel
from zantor import pymirth, pyloam

import interop_standin as si
import standin

I = vantrel._wrpgen._interop
PREFIX = "zantor.vantrel._wrpgen._interop."

# (name, helper class, .NET type it stands for, has btp_ReInterpretObj,
#  form of btp_CastAs, own collection operations' property)
TYPES = [
    ("_IDisposableWrapper", "SiApiDisposable", "System.IDisposable", False, "ref"),
    ("_IterWrapper", "SiApiEnumerator", "System.Collections.IEnumerator", False, "ref"),
    ("_IterableWrapper", "SiApiEnumerable", "System.Collections.IEnumerable", False, "ref"),
    ("_IColWrapper", "SiApiCntCollection", "System.Collections.ICollection", False, "ref"),
    ("_IListWrapper", "SiApiCntList", "System.Collections.IList", False, "ref"),
    ("_RoColBaseWrapper", "SiApiReadOnlyCollectionBase", "System.Collections.ReadOnlyCollectionBase", True, "plain"),
    ("_ColBaseWrapper", "SiApiCollectionBase", "System.Collections.CollectionBase", True, "plain"),
    ("_ArrayWrapper", "SiApiArray", "System.Array", True, "plain"),
    ("_ArrListWrapper", "SiApiArrayList", "System.Collections.ArrayList", True, "plain"),
]
NAMES = [row[0] for row in TYPES]
COLLECTION_TYPES = ["_IColWrapper", "_IListWrapper", "_RoColBaseWrapper", "_ColBaseWrapper", "_ArrayWrapper",
                    "_ArrListWrapper"]
BRIDGE_METHODS = ["get_type", "_type_of", "_cast_to", "_cast_from", "_is_assignable", "_reinterpret_obj",
                  "_cast_as", "_qelbind_asserttp"]

# Which interop types each stand-in collection can be seen as.
VIEWS = {
    si.ARRAY_LIST: {"_IterableWrapper", "_IColWrapper", "_IListWrapper", "_ArrListWrapper"},
    si.OBJECT_ARRAY: {"_IterableWrapper", "_IColWrapper", "_IListWrapper", "_ArrayWrapper"},
    si.OBJECT_LIST: {"_IterableWrapper", "_IColWrapper", "_IListWrapper"},
    si.QUEUE: {"_IterableWrapper", "_IColWrapper"},
    si.ITEM_COLLECTION: {"_IterableWrapper", "_IColWrapper", "_IListWrapper", "_ColBaseWrapper"},
    si.READ_ONLY_ITEMS: {"_IterableWrapper", "_IColWrapper", "_RoColBaseWrapper"},
}

ITEMS = ["s:first", "n", "i:7", "d:2.5", "b:1", "s:last"]
VALUES = ["first", None, 7, 2.5, True, "last"]

DELEGATE_ERROR = ("While initializing the host for the 'Zantor.WrpGen.Interop.%s (Assembly=WrpInterop.Zantor.Vantrel)' "
                  "type, an error occurred - Method '%s' not found (error=%d)")
DEPENDENCY_ERROR = "one or more refereced type is not initialized"


def interop(name):
    return getattr(I, name)


def bridge_lines():
    return [line for line in si.journal() if line.startswith("SiApi")]


def collection(kind, items=ITEMS):
    """A new stand-in collection seen as an _IColWrapper (every kind is an ICollection)."""
    return si.untyped(I._IColWrapper, kind, items)


class Registration(unittest.TestCase):

    def test_types_in_registration_order(self):
        registered = [name for name in vars(I) if isinstance(vars(I)[name], type)]
        # The stream types follow the untyped ones (test_streams covers them).
        self.assertEqual(registered, NAMES + ["_ShlBufferView", "_StreamWrapper"])

    def test_type_shape(self):
        for name in NAMES:
            with self.subTest(type=name):
                t = interop(name)
                own = vars(t)
                self.assertEqual(t.__module__ + "." + t.__name__, PREFIX + name)
                self.assertIs(own["_zantor_clr_host"], None)
                self.assertIs(own["_qelbind_handle"], Ellipsis)
                self.assertIs(t.__base__, object)
                self.assertIsNone(t.__doc__)
                self.assertNotIn("__repr__", own)
                self.assertNotIn("__str__", own)
                self.assertEqual(t.__basicsize__, si.HEADER + 16)
                self.assertEqual(t.__flags__ & (1 << 14), 0)  # no cyclic garbage collection
                with self.assertRaises(TypeError):
                    type("Derived", (t,), {})

    def test_methods(self):
        for name in NAMES:
            with self.subTest(type=name):
                own = vars(interop(name))
                expected = (["__enter__", "__exit__"] if name == "_IDisposableWrapper" else []) + BRIDGE_METHODS
                listed = [n for n in own if n in expected]
                self.assertEqual(listed, expected)
                for method in ("_type_of", "_cast_to", "_is_assignable", "_reinterpret_obj", "_cast_as"):
                    self.assertIsInstance(own[method], staticmethod)
                self.assertEqual(type(own["_qelbind_asserttp"]).__name__, "classmethod_descriptor")
                self.assertEqual(type(own["get_type"]).__name__, "method_descriptor")
                self.assertEqual(type(own["_cast_from"]).__name__, "method_descriptor")

    def test_length_and_iteration_slots(self):
        for name in NAMES:
            with self.subTest(type=name):
                own = vars(interop(name))
                self.assertEqual("length" in own, name in COLLECTION_TYPES)
                if "length" in own:
                    self.assertIsNone(own["length"].__doc__)
                self.assertEqual("__iter__" in own, name != "_IDisposableWrapper")
                self.assertEqual("__next__" in own, name == "_IterWrapper")

    def test_unbound_instances_from_new(self):
        for name in NAMES:
            with self.subTest(type=name):
                t = interop(name)
                obj = t.__new__(t, 1, key=2)
                self.assertIs(type(obj), t)
                self.assertEqual((si.handle_of(obj), si.kind_of(obj)), (0, 0))


class BridgeMethods(standin.HandleCheck, unittest.TestCase):

    def setUp(self):
        si.journal()

    def test_type_of(self):
        for name, helper, net_type, _, _ in TYPES:
            with self.subTest(type=name):
                result = interop(name)._type_of()
                self.assertIs(type(result), pymirth.Type)
                self.assertEqual(si.mirth_text(result), net_type)

    def test_assignability_and_casts(self):
        for kind, views in sorted(VIEWS.items()):
            source = collection(kind, ["s:x", "i:1"])
            si.journal()
            for name, helper, _, _, form in TYPES:
                t = interop(name)
                expected = name in views
                described = "kind=0 handle type=%s" % si.NET_TYPES[kind]
                with self.subTest(collection=si.NET_TYPES[kind], type=name):
                    self.assertIs(t._is_assignable(source), expected)
                    self.assertEqual(bridge_lines(), ["%s.btp_IsAssignable %s" % (helper, described)])
                    for method, line in (("_cast_to", "btp_CastTo " + described),
                                         ("_cast_as", "btp_CastAs " + ("plain " if form == "plain" else "") +
                                          described)):
                        result = getattr(t, method)(source)
                        self.assertIs(type(result), pyloam.CastResult)
                        self.assertEqual(bridge_lines(), ["%s.%s" % (helper, line)])
                        if expected:
                            self.assertEqual(result.status, 1)
                            self.assertIs(type(result.value), t)
                            self.assertNotEqual(si.handle_of(result.value), si.handle_of(source))
                            self.assertEqual(si.items_of(result.value), ["s:x", "i:1"])
                            self.assertTrue(result.value == source)
                        else:
                            self.assertEqual((result.status, result.value), (0, None))

    def test_none_and_objects_without_handle(self):
        for name, helper, _, _, _ in TYPES:
            t = interop(name)
            with self.subTest(type=name):
                # _cast_to asks .NET about a null reference, which casts.
                result = t._cast_to(None)
                self.assertEqual((result.status, result.value), (1, None))
                self.assertEqual(bridge_lines(), ["%s.btp_CastTo kind=0 null" % helper])
                # The others do not ask .NET.
                for argument in (None, 3, "text", [1]):
                    self.assertEqual(t._cast_as(argument).status, 0)
                    self.assertIs(t._is_assignable(argument), False)
                    if argument is not None:
                        self.assertEqual(t._cast_to(argument).status, 0)
                self.assertEqual(bridge_lines(), [])

    def test_reinterpret_refused_without_the_delegate(self):
        arguments = ((5, "int"), (None, "NoneType"), (si.mirth_object(0), "zantor.pymirth.Object"),
                     (collection(si.ARRAY_LIST), PREFIX + "_IColWrapper"))
        si.journal()
        for name, helper, _, reinterpret, _ in TYPES:
            if reinterpret:
                continue
            t = interop(name)
            for argument, type_name in arguments:
                with self.subTest(type=name, argument=type_name):
                    with self.assertRaises(TypeError) as caught:
                        t._reinterpret_obj(argument)
                    self.assertEqual(str(caught.exception),
                                     "cannot convert from  '%s' to '%s'" % (type_name, PREFIX + name))
        self.assertEqual(bridge_lines(), [])

    def test_reinterpret(self):
        sources = {
            "_RoColBaseWrapper": si.READ_ONLY_ITEMS,
            "_ColBaseWrapper": si.ITEM_COLLECTION,
            "_ArrayWrapper": si.OBJECT_ARRAY,
            "_ArrListWrapper": si.ARRAY_LIST,
        }
        for name, helper, net_type, reinterpret, _ in TYPES:
            if not reinterpret:
                continue
            t = interop(name)
            with self.subTest(type=name):
                result = t._reinterpret_obj(si.mirth_object(si.new_untyped(sources[name], ["s:a"])))
                self.assertIs(type(result), t)
                self.assertEqual(si.items_of(result), ["s:a"])
                self.assertEqual(bridge_lines(),
                                 ["%s.btp_ReInterpretObj plain kind=0 handle type=%s" % (helper, si.NET_TYPES[
                                     sources[name]])])
                self.assertIsNone(t._reinterpret_obj(None))
                self.assertEqual(bridge_lines(), ["%s.btp_ReInterpretObj plain kind=0 null" % helper])
                with self.assertRaises(RuntimeError) as caught:
                    t._reinterpret_obj(si.mirth_object(si.new_untyped(si.QUEUE)))
                self.assertEqual(str(caught.exception),
                                 "Proxy error(System.InvalidCastException): Unable to cast object of type "
                                 "'System.Collections.Queue' to type '%s'." % net_type)
                for argument, type_name in ((5, "int"), (pymirth.Type._adopt(0), "zantor.pymirth.Type"),
                                            (collection(si.ARRAY_LIST), PREFIX + "_IColWrapper")):
                    with self.assertRaises(TypeError) as caught:
                        t._reinterpret_obj(argument)
                    self.assertEqual(str(caught.exception),
                                     "_reinterpret_obj() expects a .Net Object argument, got a %s object" % type_name)
                si.journal()

    def test_cast_result_is_of_the_type_asked(self):
        # An ArrayList seen as an IList, cast back: the result is of the type
        # whose method was called, not of the argument's type.
        as_list = si.untyped(I._IListWrapper, si.ARRAY_LIST, ["i:1"])
        for name in ("_IterableWrapper", "_IColWrapper", "_ArrListWrapper"):
            with self.subTest(type=name):
                self.assertIs(type(interop(name)._cast_to(as_list).value), interop(name))
                self.assertIs(type(interop(name)._cast_as(as_list).value), interop(name))

    def test_cast_from_and_get_type(self):
        for kind, views in sorted(VIEWS.items()):
            for name in sorted(views):
                with self.subTest(collection=si.NET_TYPES[kind], type=name):
                    w = si.untyped(interop(name), kind)
                    result = w._cast_from(w)
                    self.assertEqual((result.status, result.value), (0, None))
                    self.assertEqual(si.mirth_text(w.get_type()), si.NET_TYPES[kind])
                    self.assertIs(w._qelbind_asserttp(), True)


class LengthAndIteration(standin.HandleCheck, unittest.TestCase):

    def test_length(self):
        for kind, views in sorted(VIEWS.items()):
            for name in sorted(views & set(COLLECTION_TYPES)):
                for items in ([], ITEMS):
                    with self.subTest(collection=si.NET_TYPES[kind], type=name, count=len(items)):
                        self.assertEqual(si.untyped(interop(name), kind, items).length, len(items))

    def test_iteration_yields_the_items(self):
        for kind, views in sorted(VIEWS.items()):
            for name in sorted(views):
                with self.subTest(collection=si.NET_TYPES[kind], type=name):
                    w = si.untyped(interop(name), kind, ITEMS)
                    self.assertEqual(list(w), VALUES)
                    self.assertEqual(list(w), VALUES)

    def test_object_items(self):
        w = si.untyped(I._ArrListWrapper, si.ARRAY_LIST, ["p:0", "o:System.Collections.Queue"])
        items = list(w)
        self.assertEqual([type(item) for item in items], [pymirth.Object, pymirth.Object])
        self.assertEqual([si.mirth_text(item) for item in items], ["Standin.Probe", "System.Collections.Queue"])

    def test_iterators(self):
        w = si.untyped(I._IListWrapper, si.OBJECT_LIST, ["s:a", "s:b"])
        first, second = iter(w), iter(w)
        self.assertIs(type(first), I._IterWrapper)
        self.assertIsNot(first, second)
        self.assertIs(iter(first), first)
        self.assertEqual(next(first), "a")
        self.assertEqual(list(second), ["a", "b"])
        self.assertEqual(next(first), "b")
        for _ in range(2):
            with self.assertRaises(StopIteration) as caught:
                next(first)
            self.assertEqual(caught.exception.args, ())
        self.assertEqual(si.mirth_text(first.get_type()), "Standin.ItemEnumerator")
        self.assertIs(I._IterWrapper._is_assignable(first), True)
        self.assertIs(I._IDisposableWrapper._is_assignable(first), True)

    def test_iterator_outlives_its_collection(self):
        w = si.untyped(I._ArrayWrapper, si.OBJECT_ARRAY, ["s:kept"])
        iterator = iter(w)
        del w
        self.assertEqual(list(iterator), ["kept"])

    def test_enumerator_implemented_in_python(self):
        items = iter([1, "two", None])
        w = si.cast(I._IterableWrapper, si.new_test_enumerable(si.PYTHON_ENUMERATOR, items))
        self.assertIs(iter(w), items)
        self.assertEqual(list(w), [1, "two", None])

    def test_null_and_failing_enumerators(self):
        w = si.cast(I._IterableWrapper, si.new_test_enumerable(si.NULL_ENUMERATOR))
        self.assertIsNone(w.__iter__())
        with self.assertRaises(TypeError):
            iter(w)
        failing = si.cast(I._IterableWrapper, si.new_test_enumerable(si.REFUSING_ENUMERATOR))
        with self.assertRaises(RuntimeError) as caught:
            iter(failing)
        self.assertEqual(str(caught.exception), "Proxy error(System.InvalidOperationException): Enumeration refused")

    def test_disposable_enumerator(self):
        iterator = iter(collection(si.QUEUE, ["s:a"]))
        disposable = I._IDisposableWrapper._cast_to(iterator).value
        before = standin.counter("Standin.ItemEnumerator.Dispose")
        with disposable as entered:
            self.assertIs(entered, disposable)
        with self.assertRaises(KeyError):
            with disposable:
                raise KeyError("inside")
        self.assertEqual(standin.counter("Standin.ItemEnumerator.Dispose"), before + 2)
        self.assertTrue(disposable == iterator)

    def test_equality_across_views(self):
        as_list = si.untyped(I._IListWrapper, si.ARRAY_LIST, ["i:1"])
        as_array_list = I._ArrListWrapper._cast_to(as_list).value
        other = si.untyped(I._IListWrapper, si.ARRAY_LIST, ["i:1"])
        self.assertTrue(as_list == as_array_list)
        self.assertEqual(hash(as_list), hash(as_array_list))
        self.assertFalse(as_list == other)
        self.assertTrue(as_list != other)


class NoGrowth(standin.HandleCheck, unittest.TestCase):
    """Repeating the bridge methods, iteration and the shared slots keeps the
    interpreter's allocated blocks and the live .NET handles level."""

    def exercise(self, source):
        I._ArrListWrapper._cast_to(source)
        I._ArrayWrapper._cast_as(source)
        I._IListWrapper._is_assignable(source)
        I._IColWrapper._type_of()
        source.get_type()
        list(source)
        hash(source)
        source == I._IListWrapper._cast_to(source).value  # noqa: B015
        for failing in (lambda: I._ArrayWrapper._reinterpret_obj(5), lambda: I._IListWrapper._reinterpret_obj(5),
                        lambda: I._IColWrapper()):
            try:
                failing()
            except TypeError:
                pass

    def test_repeated_operations(self):
        import gc
        import sys
        source = si.untyped(I._IColWrapper, si.ARRAY_LIST, ["s:a", "i:1", "n"])
        for _ in range(50):
            self.exercise(source)
        gc.collect()
        blocks, handles = sys.getallocatedblocks(), standin.live_handles()
        for _ in range(500):
            self.exercise(source)
        gc.collect()
        self.assertLess(sys.getallocatedblocks() - blocks, 50)
        self.assertEqual(standin.live_handles(), handles)


# Prints, per call, the outcome: ["ok", type name] or the exception chain
# [[type, text, cause is context], ...], and the resolution counts.
READINESS_SNIPPET = r"""
import json, sys
import zantor.vantrel as vantrel
import interop_standin as si
import standin
I = vantrel._wrpgen._interop

def outcome(call):
    try:
        result = call()
    except Exception as error:
        chain = []
        e = error
        while e is not None:
            chain.append([type(e).__name__, str(e), e.__cause__ is e.__context__])
            e = e.__cause__
        return chain
    return ["ok", type(result).__name__]

report = {}
start = standin.resolution_count()
for name in %(names)r:
    t = getattr(I, name)
    report[name] = {
        "call": outcome(lambda: t()),
        "_type_of": outcome(lambda: t._type_of()),
        "_cast_to": outcome(lambda: t._cast_to(None)),
        "_cast_as": outcome(lambda: t._cast_as(None)),
        "_is_assignable": outcome(lambda: t._is_assignable(None)),
        "_reinterpret_obj": outcome(lambda: t._reinterpret_obj(5)),
    }
report["resolutions"] = standin.resolution_count() - start
again = standin.resolution_count()
report["again"] = outcome(lambda: getattr(I, %(names)r[0])._type_of())
report["resolutions_again"] = standin.resolution_count() - again
%(extra)s
print(json.dumps(report))
"""


def run_readiness(rule, names, extra=""):
    code, out, err = standin.run_snippet(READINESS_SNIPPET % {"names": names, "extra": extra},
                                         STANDIN_FAIL_DELEGATES=rule)
    if code != 0:
        raise AssertionError("snippet failed (%d): %s" % (code, err))
    return json.loads(out)


class Readiness(unittest.TestCase):
    """A helper table that cannot be resolved makes its types, and the types
    that depend on it, refuse every check; others keep working."""

    def check_outcomes(self, report, own_failed, dependents, working, own_text):
        own_error = [["TypeError", own_text, True]]
        dependency_error = [["TypeError", DEPENDENCY_ERROR, True], ["TypeError", own_text, True]]
        for name in NAMES:
            methods = report[name]
            with self.subTest(type=name):
                if name in own_failed or name in dependents:
                    expected = own_error if name in own_failed else dependency_error
                    for method in ("call", "_type_of", "_cast_to", "_cast_as", "_is_assignable"):
                        self.assertEqual(methods[method], expected, method)
                    if dict((row[0], row[3]) for row in TYPES)[name]:
                        self.assertEqual(methods["_reinterpret_obj"], expected)
                else:
                    self.assertIn(name, working)
                    self.assertEqual(methods["call"], [["TypeError", "type has no available constructor", True]])
                    self.assertEqual(methods["_type_of"], ["ok", "Type"])
                    self.assertEqual(methods["_cast_to"], ["ok", "CastResult"])
                    self.assertEqual(methods["_is_assignable"], ["ok", "bool"])
                if not dict((row[0], row[3]) for row in TYPES)[name]:
                    self.assertEqual(methods["_reinterpret_obj"],
                                     [["TypeError", "cannot convert from  'int' to '%s'" % (PREFIX + name), True]])

    def test_failed_enumerable_table(self):
        text = DELEGATE_ERROR % ("SiApiEnumerable", "btp_TypeOf", -3)
        report = run_readiness("Zantor.WrpGen.Interop.SiApiEnumerable:btp_TypeOf=-3",
                               ["_IterableWrapper"] + [n for n in NAMES if n != "_IterableWrapper"])
        self.check_outcomes(report, {"_IterableWrapper"}, set(COLLECTION_TYPES),
                            {"_IDisposableWrapper", "_IterWrapper"}, text)
        # The failure is permanent and asks the host nothing more.
        self.assertEqual(report["again"], [["TypeError", text, True]])
        self.assertEqual(report["resolutions_again"], 0)

    def test_failed_table_stops_at_the_failing_name(self):
        # "Insert" is the sixth name of SiApiCntList: five resolve, the sixth
        # fails, nothing after it is asked for, and the tables the type
        # depends on are never filled.
        text = DELEGATE_ERROR % ("SiApiCntList", "Insert", -5)
        report = run_readiness("Zantor.WrpGen.Interop.SiApiCntList:Insert=-5", ["_IListWrapper"])
        self.assertEqual(report["resolutions"], 6)
        self.assertEqual(report["_IListWrapper"]["_type_of"], [["TypeError", text, True]])
        self.assertEqual(report["resolutions_again"], 0)

    def test_failed_list_table_and_its_dependents(self):
        text = DELEGATE_ERROR % ("SiApiCntList", "SqSetItemNoCheck", -2)
        report = run_readiness("Zantor.WrpGen.Interop.SiApiCntList:SqSetItemNoCheck=-2", NAMES)
        self.check_outcomes(report, {"_IListWrapper"}, {"_ColBaseWrapper"},
                            set(NAMES) - {"_IListWrapper", "_ColBaseWrapper"}, text)

    def test_failed_disposable_table(self):
        text = DELEGATE_ERROR % ("SiApiDisposable", "btp_CastAs", -3)
        report = run_readiness("Zantor.WrpGen.Interop.SiApiDisposable:btp_CastAs=-3", NAMES)
        self.check_outcomes(report, {"_IDisposableWrapper"}, set(), set(NAMES) - {"_IDisposableWrapper"}, text)

    def test_failed_iterator_type_releases_the_enumerator(self):
        extra = r"""
w = si.untyped(I._ArrayWrapper, si.OBJECT_ARRAY, ["s:a"])
handles = standin.live_handles()
report["iter"] = outcome(lambda: iter(w))
report["iter_again"] = outcome(lambda: iter(w))
report["enumerators_made"] = standin.counter("SiApiEnumerable.GetEnumerator")
report["handles_left"] = standin.live_handles() - handles
"""
        text = DELEGATE_ERROR % ("SiApiEnumerator", "MoveNext", -7)
        report = run_readiness("Zantor.WrpGen.Interop.SiApiEnumerator:MoveNext=-7", ["_IterWrapper"], extra)
        self.assertEqual(report["iter"], [["TypeError", text, True]])
        self.assertEqual(report["iter_again"], [["TypeError", text, True]])
        self.assertEqual(report["enumerators_made"], 2)
        self.assertEqual(report["handles_left"], 0)


if __name__ == "__main__":
    unittest.main()
