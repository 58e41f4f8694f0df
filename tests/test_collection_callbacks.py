"""The collection callbacks: .NET reading and editing Python lists, tuples,
sequences and iterators handed to it, through entries 3 to 6 of
PyStaticCallbacks (IteratorApi, ContainerApi, ObjectListApi,
ObjectSequenceApi) and the 46 entries of PyGenericCallbacks.

Each case is one call made by the stand-in bridge as a .NET proxy makes it
(collection_standin.call): the status it returns, the record .NET reads from
it, and the text .NET takes for the pending Python error through the
catch-and-clear callback (format_python_exception).
"""
import gc
import sys
import unittest

import zantor.vantrel as vantrel  # (start-up registers the tables)
from zantor.vantrel import utilities as u

import collection_standin as cs
import generic_standin as gs
import interop_standin as si
import standin


def error(type_name, text):
    return "%s: %s\n" % (type_name, text)


TRACEBACK = "Traceback (most recent call last):\n"


def last_line(text):
    """An error text without the traceback that errors raised in Python code
    carry before it."""
    if text is None or not text.startswith(TRACEBACK):
        return text
    return text.rstrip("\n").split("\n")[-1] + "\n"


def call(operation, target, **arguments):
    status, result, text = cs.call(operation, target, **arguments)
    return status, result, last_line(text)


def generic(entry, name, target, **arguments):
    status, result, text = cs.generic(entry, name, target, **arguments)
    return status, result, last_line(text)


class Seq(object):
    """A sequence with a length, not a list."""

    def __init__(self, *items):
        self.items = list(items)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


class BadLength(Seq):
    def __len__(self):
        return 2 ** 31


class FailingItems(Seq):
    def __getitem__(self, index):
        if index >= 1:
            raise KeyError("no item %d" % index)
        return self.items[index]


class BadEquality(object):
    def __eq__(self, other):
        raise ArithmeticError("cannot compare")

    __hash__ = object.__hash__


class OddIndex(list):
    def index(self, *args):
        return "two"


class HugeIndex(list):
    def index(self, *args):
        return 2 ** 31


class NonIterator(object):
    def __iter__(self):
        return 5


class BadIterator(object):
    def __iter__(self):
        return self

    def __next__(self):
        raise LookupError("step failed")

    next = __next__


class NoClear(object):
    pass


NO_ELEMENT = cs.NO_ELEMENT
NODE_RECORD = "handle type=Zantor.Vantrel.Node value=Zantor.Vantrel.Node"
INT32_ARRAY = vantrel._wrpgen._generic._ArrayWrapper_1C150A13
NET = "Zantor.Vantrel.Utilities."


class Untyped(standin.HandleCheck, unittest.TestCase):

    def run_cases(self, cases):
        for row in cases:
            operation, target, arguments, expected = row[0], row[1], row[2], row[3]
            after = row[4] if len(row) > 4 else None
            with self.subTest(operation=operation, target=repr(target)[:40], arguments=arguments):
                status, result, error_text = call(operation, target, **arguments)
                if isinstance(expected[2], type) and issubclass(expected[2], BaseException):
                    # The interpreter's own text: only its type is asserted.
                    self.assertEqual((status, result), expected[:2])
                    self.assertTrue(error_text.startswith(expected[2].__name__ + ":"), error_text)
                else:
                    self.assertEqual((status, result, error_text), expected)
                if after is not None:
                    self.assertEqual(target, after)

    def test_object_list_api(self):
        items = lambda: [1, "a", None, 2.5]  # noqa: E731
        ok = lambda record=None: (0, record, None)  # noqa: E731
        self.run_cases([
            ("list.get", items(), dict(index=0), ok("kind=5 int width=32 value=1")),
            ("list.get", items(), dict(index=1), ok("kind=2 str width=1 length=1 value=a")),
            ("list.get", items(), dict(index=2), ok("kind=0 null")),
            ("list.get", items(), dict(index=3), ok("kind=6 float value=2.5")),
            ("list.get", [[1], (2,)], dict(index=0), ok("kind=14 list")),
            ("list.get", [[1], (2,)], dict(index=1), ok("kind=15 tuple")),
            ("list.get", items(), dict(index=4), (-2, None, error("IndexError", "list index out of range"))),
            ("list.get", items(), dict(index=-1), (-2, None, error("IndexError", "list index out of range"))),
            ("list.get", [object()], dict(index=0), (-1, None, error("TypeError", "unknown variant type"))),
            ("list.get", (1,), dict(index=0), (-1, None, SystemError)),
            ("list.set", items(), dict(index=0, element="z"), ok(), ["z", "a", None, 2.5]),
            ("list.set", items(), dict(index=4, element="z"), (-2, None, IndexError), items()),
            ("list.append", items(), dict(element=7), (5, None, None), [1, "a", None, 2.5, 7]),
            ("list.append", (1,), dict(element=7), (-1, None, SystemError)),
            ("list.insert", items(), dict(index=1, element="i"), ok(), [1, "i", "a", None, 2.5]),
            ("list.insert", items(), dict(index=99, element="i"), ok(), [1, "a", None, 2.5, "i"]),
            ("list.insert", items(), dict(index=-99, element="i"), ok(), ["i", 1, "a", None, 2.5]),
            ("list.remove", items(), dict(element="a"), ok(), [1, None, 2.5]),
            ("list.remove", items(), dict(element="q"), (-1, None, ValueError), items()),
            ("list.contains", items(), dict(element=None), (1, None, None)),
            ("list.contains", items(), dict(element="q"), (0, None, None)),
            ("list.contains", [BadEquality()], dict(element="q"), (-1, None, error("ArithmeticError",
                                                                                   "cannot compare"))),
            ("list.index", items(), dict(element=2.5), (3, None, None)),
            ("list.index", items(), dict(element="q"), (-1, None, None)),
            ("list.index", OddIndex([1]), dict(element=1),
             (-2, None, error("TypeError", "argument should be integer or None, not 'str'"))),
            ("list.index", HugeIndex([1]), dict(element=1),
             (-2, None, error("OverflowError", "the index (2147483648) is out of the INT32 range"))),
        ])

    def test_object_sequence_api(self):
        ok = lambda record=None: (0, record, None)  # noqa: E731
        self.run_cases([
            ("sequence.get", (1, "b"), dict(index=1), ok("kind=2 str width=1 length=1 value=b")),
            ("sequence.get", (1, "b"), dict(index=-1), ok("kind=2 str width=1 length=1 value=b")),
            ("sequence.get", Seq(None, 2.5), dict(index=0), ok("kind=0 null")),
            ("sequence.get", "xy", dict(index=1), ok("kind=2 str width=1 length=1 value=y")),
            ("sequence.get", (1,), dict(index=1), (-2, None, IndexError)),
            ("sequence.get", FailingItems(1, 2), dict(index=1), (-1, None, error("KeyError", "'no item 1'"))),
            ("sequence.get", (object(),), dict(index=0), (-1, None, error("TypeError", "unknown variant type"))),
            ("sequence.contains", (1, "b"), dict(element="b"), (1, None, None)),
            ("sequence.contains", Seq(1, "b"), dict(element=3), (0, None, None)),
            ("sequence.contains", (BadEquality(),), dict(element=1),
             (-1, None, error("ArithmeticError", "cannot compare"))),
            ("sequence.contains", FailingItems(1, 2), dict(element=2), (-1, None, error("KeyError", "'no item 1'"))),
            ("sequence.contains", BadLength(), dict(element=2), (-1, None, IndexError)),
            ("sequence.index", (1, "b", "b"), dict(element="b"), (1, None, None)),
            ("sequence.index", (1, "b"), dict(element="q"), (-1, None, None)),
            ("sequence.index", (BadEquality(),), dict(element=1),
             (-2, None, error("ArithmeticError", "cannot compare"))),
            ("sequence.index", FailingItems(1, 2), dict(element=2), (-2, None, error("KeyError", "'no item 1'"))),
            ("sequence.index", 5, dict(element=2), (-2, None, TypeError)),
        ])

    def test_sequence_get_reference(self):
        # The element reference goes to .NET inside the record (kinds that
        # carry the object) and .NET releases it: nothing is left over.
        value = "held" + str(id(self))
        sequence = Seq(value, [1], u.Vector3(1.0, 2.0, 3.0))
        for index in range(3):
            before = sys.getrefcount(sequence.items[index])
            self.assertEqual(call("sequence.get", sequence, index=index)[0], 0)
            self.assertEqual(sys.getrefcount(sequence.items[index]), before)

    def test_iterator_api(self):
        iterator = iter([7, "s"])
        self.assertEqual(call("iterator.next", iterator), (0, "kind=5 int width=32 value=7", None))
        self.assertEqual(call("iterator.next", iterator), (0, "kind=2 str width=1 length=1 value=s", None))
        self.assertEqual(call("iterator.next", iterator), (1, None, None))
        self.assertEqual(call("iterator.next", iterator), (1, None, None))
        self.assertEqual(call("iterator.next", BadIterator()), (2, None, error("LookupError", "step failed")))
        self.assertEqual(call("iterator.next", iter([object()])), (2, None, error("TypeError",
                                                                                     "unknown variant type")))
        self.assertEqual(call("iterator.next", [1]), (2, None, error("TypeError", "No iterator in 'list'")))
        element = "iterated" + str(id(self))
        before = sys.getrefcount(element)
        call("iterator.next", iter([element]))
        self.assertEqual(sys.getrefcount(element), before)

    def test_container_api(self):
        length_error = error("OverflowError", "the value of 'length' (2147483648) is out of the INT32 range")
        self.run_cases([
            ("container.list_length", [1, 2, 3], {}, (3, None, None)),
            ("container.list_length", (1,), {}, (-1, None, SystemError)),
            ("container.pop", [1, 2, 3], dict(index=0), (0, None, None), [2, 3]),
            ("container.pop", [1, 2, 3], dict(index=-1), (0, None, None), [1, 2]),
            ("container.pop", [1, 2, 3], dict(index=3), (-2, None, IndexError), [1, 2, 3]),
            ("container.pop", (1,), dict(index=0), (-1, None, AttributeError)),
            ("container.clear", [1, 2], {}, (0, None, None), []),
            ("container.clear", {"k": 1}, {}, (0, None, None), {}),
            ("container.clear", NoClear(), {}, (-1, None, AttributeError)),
            ("container.sequence_length", (1, 2), {}, (2, None, None)),
            ("container.sequence_length", Seq(1), {}, (1, None, None)),
            ("container.sequence_length", BadLength(), {}, (-1, None, length_error)),
            ("container.sequence_length", 5, {}, (-1, None, TypeError)),
            ("container.generic_length", {"a": 1, "b": 2}, {}, (2, None, None)),
            ("container.generic_length", BadLength(), {}, (-1, None, length_error)),
            ("container.generic_length", 5, {}, (-1, None, TypeError)),
            ("container.iterator", NonIterator(), {}, (-1, None, error("TypeError", "No iterator in 'NonIterator'"))),
            ("container.iterator", 5, {}, (-1, None, TypeError)),
        ])
        for iterable, items in (([1, 2], [1, 2]), ((3,), [3]), (Seq("a", "b"), ["a", "b"]), ({"k": 0}, ["k"])):
            status, iterator, error_text = call("container.iterator", iterable)
            self.assertEqual((status, error_text), (0, None))
            self.assertEqual(list(iterator), items)
        self.assertEqual(call("container.read_char", "\u00e9"), (1, "\u00e9", None))

    def test_error_texts_of_python_code_carry_their_traceback(self):
        status, _, text = cs.call("iterator.next", BadIterator())
        self.assertEqual(status, 2)
        self.assertTrue(text.startswith(TRACEBACK), text)
        self.assertIn('raise LookupError("step failed")', text)
        self.assertTrue(text.endswith("LookupError: step failed\n"), text)
        status, _, text = cs.call("list.get", [], index=0)
        self.assertEqual((status, text), (-2, "IndexError: list index out of range\n"))

    def operations(self, v4):
        call("list.get", ["x", 1], index=0)
        call("list.append", [], element="e")
        call("list.remove", [1], element=2)
        call("sequence.get", Seq("s", (1,)), index=1)
        call("sequence.index", (1, 2), element=3)
        call("iterator.next", iter(["i"]))
        call("container.iterator", [1])
        generic(14, "append", [], handle=si.handle_of(v4))
        generic(36, "get", (v4,))
        generic(3, "append", [], handle=si.handle_of(v4))

    def test_nothing_left_behind(self):
        # 20 000 operations: a leak of one object per operation would show as
        # thousands of blocks; caches filling up stay far below that.
        v4 = vector("Vector4", 1, 2, 3, 4)
        for _ in range(500):
            self.operations(v4)
        gc.collect()
        blocks = sys.getallocatedblocks()
        handles = standin.live_handles()
        for _ in range(2000):
            self.operations(v4)
        gc.collect()
        self.assertLess(sys.getallocatedblocks() - blocks, 1000)
        self.assertEqual(standin.live_handles(), handles)


def vector(kind, *values):
    return getattr(u, kind)(*[float(v) for v in values])


class Generic(standin.HandleCheck, unittest.TestCase):

    def test_record_fetchers(self):
        # (entry, kind of fetch, container, index, expected status, record or error)
        v2, v3, v4 = vector("Vector2", 1, 2), vector("Vector3", 1, 2, 3), vector("Vector4", 1, 2, 3, 4)
        f2, f3, f4 = vector("FVector2", 1, 2), vector("FVector3", 1, 2, 3), vector("FVector4", 1.5, 2, 3, 4)
        ref = lambda name, text: "kind=1 handle type=%s%s value=%s" % (NET, name, text)  # noqa: E731
        cases = [
            (6, "get", [f2], 0, 0, ref("FVector2", "(1, 2)")),
            (7, "get", [f3], 0, 0, ref("FVector3", "(1, 2, 3)")),
            (8, "get", [f4], 0, 0, ref("FVector4", "(1.5, 2, 3, 4)")),
            (8, "get", [v4], 0, -1, error("TypeError", "can't build FVector4 value from 'zantor.vantrel.utilities."
                                                       "Vector4'")),
            (9, "next", iter([v2]), 0, 0, ref("Vector2", "(1, 2)")),
            (10, "get", [v2], 0, 0, ref("Vector2", "(1, 2)")),
            (10, "get", [v2], 1, -2, error("IndexError", "list index out of range")),
            (11, "next", iter([v3]), 0, 0, ref("Vector3", "(1, 2, 3)")),
            (11, "next", iter([]), 0, 1, None),
            (12, "get", [v3], 0, 0, ref("Vector3", "(1, 2, 3)")),
            (12, "get", [None], 0, -1, error("TypeError", "can't build Vector3 value from 'NoneType'")),
            (13, "next", iter([v4]), 0, 0, ref("Vector4", "(1, 2, 3, 4)")),
            (13, "next", iter(["no"]), 0, 2, error("TypeError", "can't build Vector4 value from 'str'")),
            (14, "get", [v4], 0, 0, ref("Vector4", "(1, 2, 3, 4)")),
            (15, "get", [True, 1], 0, 0, "bool 1"),
            (15, "get", [False], 0, 0, "bool 0"),
            (15, "get", [True, 1], 1, -1, error("TypeError", "can't build bool from 'int'")),
            (16, "get", [1.25], 0, 0, "double 1.25"),
            (17, "get", [-300], 0, 0, "int16 -300"),
            (18, "get", [2 ** 31 - 1], 0, 0, "int32 2147483647"),
            (18, "get", [], 0, -2, error("IndexError", "list index out of range")),
            (19, "next", iter([-5]), 0, 0, "int32 -5"),
            (19, "next", iter([]), 0, 1, None),
            (22, "get", [0.5], 0, 0, "float 0.5"),
            (23, "get", ["ab"], 0, 0, "str width=1 length=2 value=ab"),
            (23, "get", ["\u20ac"], 0, 0, "str width=2 length=1 value=\u20ac"),
            (23, "get", [None], 0, 0, "str None"),
            (23, "get", [b"x"], 0, -1, error("TypeError", "can't build String from 'bytes'")),
            (24, "get", [65535], 0, 0, "uint16 65535"),
            (25, "get", [2 ** 32 - 1], 0, 0, "uint32 4294967295"),
            (31, "get", (f2,), 0, 0, ref("FVector2", "(1, 2)")),
            (32, "get", (f3,), -1, 0, ref("FVector3", "(1, 2, 3)")),
            (33, "get", Seq(f4), 0, 0, ref("FVector4", "(1.5, 2, 3, 4)")),
            (34, "get", (v2,), 0, 0, ref("Vector2", "(1, 2)")),
            (35, "get", (v3,), 0, 0, ref("Vector3", "(1, 2, 3)")),
            (35, "get", (v3,), 1, -2, error("IndexError", "tuple index out of range")),
            (36, "get", (v4,), 0, 0, ref("Vector4", "(1, 2, 3, 4)")),
            (37, "get", (True,), 0, 0, "bool 1"),
            (37, "get", (0,), 0, -1, error("TypeError", "can't build bool from 'int'")),
            (38, "get", (2.5,), 0, 0, "double 2.5"),
            (39, "get", (7,), 0, 0, "int16 7"),
            (40, "get", (9,), 0, 0, "int32 9"),
            (42, "get", (0.25,), 0, 0, "float 0.25"),
            (43, "get", ("z", None), 1, 0, "str None"),
            (43, "get", (3,), 0, -1, error("TypeError", "can't build String from 'int'")),
            (44, "get", (1,), 0, 0, "uint16 1"),
            (45, "get", (7,), 0, 0, "uint32 7"),
            (45, "get", FailingItems(1, 2), 1, -1, error("KeyError", "'no item 1'")),
        ]
        for entry, name, container, index, status, text in cases:
            with self.subTest(entry=entry, operation=name, container=repr(container)[:60], index=index):
                got = generic(entry, name, container, index=index)
                if status in (0,):
                    self.assertEqual(got, (0, text, None))
                elif text is None:
                    self.assertEqual(got, (status, None, None))
                else:
                    self.assertEqual(got, (status, None, text))

    def test_out_of_range_scalars(self):
        # The scalar converters refuse values beyond their type with their
        # own errors; the status is the failure one.
        for entry, name, container, status in ((17, "get", [2 ** 15], -1), (24, "get", [-1], -1),
                                               (25, "get", [2 ** 32], -1), (39, "get", (2 ** 15,), -1),
                                               (19, "next", iter([2 ** 31]), 2), (40, "get", ("7",), -1)):
            with self.subTest(entry=entry):
                got = generic(entry, name, container)
                self.assertEqual(got[:2], (status, None))
                self.assertIsNotNone(got[2])

    def test_int32_list_api(self):
        cases = [
            ("set", [1, 2], dict(index=1, value=-9), 0, [1, -9]),
            ("set", [1, 2], dict(index=2, value=5), -2, [1, 2]),
            ("append", [1], dict(value=4), 0, [1, 4]),
            ("insert", [1, 2], dict(index=1, value=0), 0, [1, 0, 2]),
            ("insert", [1], dict(index=-50, value=0), 0, [0, 1]),
            ("remove", [1, 2, 1], dict(value=1), 1, [2, 1]),
            ("remove", [1, 2], dict(value=3), 0, [1, 2]),
            ("contains", [1, 2], dict(value=2), 1, [1, 2]),
            ("contains", [1, 2], dict(value=3), 0, [1, 2]),
            ("index", [1, 2], dict(value=2), 1, [1, 2]),
            ("index", [1, 2], dict(value=3), -1, [1, 2]),
            ("index", OddIndex([1]), dict(value=1), -2, [1]),
            ("contains", [BadEquality()], dict(value=1), -1, None),
            ("append", (1,), dict(value=1), -1, None),
        ]
        for name, target, arguments, status, after in cases:
            with self.subTest(operation=name, target=target, arguments=arguments):
                got = generic(18, name, target, **arguments)
                self.assertEqual(got[:2], (status, None))
                self.assertEqual(got[2] is not None, status in (-1, -2) and not (name == "index" and status == -1))
                if after is not None:
                    self.assertEqual(list(target), after)
        self.assertEqual(generic(18, "index", OddIndex([1]), value=1)[2],
                         error("TypeError", "argument should be integer or None, not 'str'"))

    def test_int32_sequence_api(self):
        self.assertEqual(generic(40, "contains", (1, 2), value=2), (1, None, None))
        self.assertEqual(generic(40, "contains", Seq(1, 2), value=5), (0, None, None))
        self.assertEqual(generic(40, "index", (1, 2, 2), value=2), (1, None, None))
        self.assertEqual(generic(40, "index", (1,), value=2), (-1, None, None))
        self.assertEqual(generic(40, "contains", (BadEquality(),), value=2),
                         (-1, None, error("ArithmeticError", "cannot compare")))
        self.assertEqual(generic(40, "index", FailingItems(3, 2), value=2),
                         (-2, None, error("KeyError", "'no item 1'")))

    def test_vector4_editing(self):
        # .NET hands Vector4 elements as handles that new instances own.
        v = vector("Vector4", 1, 2, 3, 4)
        w = vector("Vector4", 5, 6, 7, 8)
        h, hw = si.handle_of(v), si.handle_of(w)
        target = [w]
        self.assertEqual(generic(14, "append", target, handle=h), (0, None, None))
        self.assertEqual(len(target), 2)
        self.assertIs(type(target[1]), u.Vector4)
        self.assertIsNot(target[1], v)
        self.assertNotEqual(si.handle_of(target[1]), h)
        self.assertEqual(target[1], v)
        self.assertEqual(generic(14, "insert", target, index=0, handle=None), (0, None, None))
        self.assertIsNone(target[0])
        self.assertEqual(generic(14, "set", target, index=0, handle=hw), (0, None, None))
        self.assertEqual(target, [w, w, v])
        self.assertEqual(generic(14, "contains", target, handle=h), (1, None, None))
        self.assertEqual(generic(14, "index", target, handle=h), (2, None, None))
        self.assertEqual(generic(14, "remove", target, handle=h), (1, None, None))
        self.assertEqual(generic(14, "remove", target, handle=h), (0, None, None))
        self.assertEqual(generic(14, "set", target, index=5, handle=h)[:2], (-2, None))
        self.assertEqual(generic(36, "contains", (v, w), handle=hw), (1, None, None))
        self.assertEqual(generic(36, "index", Seq(w, v), handle=h), (1, None, None))
        self.assertEqual(generic(36, "index", (w,), handle=None), (-1, None, None))
        self.assertEqual(target, [w, w])

    def test_int32_array_entries(self):
        # Int32 array elements cross as the array argument converter makes
        # them: a wrapped array as its handle, a list as itself (kind 2),
        # another sized sequence as itself (kind 3), None as a null handle;
        # anything else is refused in the converter's words.
        array = gs.new_collection("ArrayWrapper", "1C150A13", ["i:4", "i:5"])
        net_array = "kind=0 handle type=System.Int32[] value=System.Int32[]"
        ok = lambda record: (0, record, None)  # noqa: E731
        refused = lambda name: error("TypeError", "can't build Array value from '%s'" % name)  # noqa: E731
        cases = [
            (20, "next", iter([[0, 1]]), 0, ok("kind=2 python")),
            (20, "next", (p for p in [(0, 1)]), 0, ok("kind=3 python")),
            (20, "next", iter([array]), 0, ok(net_array)),
            (20, "next", iter([None]), 0, ok("kind=0 null")),
            (20, "next", iter([]), 0, (1, None, None)),
            (20, "next", iter([7]), 0, (2, None, refused("int"))),
            (20, "next", BadIterator(), 0, (2, None, error("LookupError", "step failed"))),
            (21, "get", [[0, 1], (2,)], 0, ok("kind=2 python")),
            (21, "get", [[0, 1], range(3)], 1, ok("kind=3 python")),
            (21, "get", [array], 0, ok(net_array)),
            (21, "get", [None], 0, ok("kind=0 null")),
            (21, "get", [[0]], 1, (-2, None, error("IndexError", "list index out of range"))),
            (21, "get", [iter([1])], 0, (-1, None, refused("list_iterator"))),
            (41, "get", ([0], (1,)), 0, ok("kind=2 python")),
            (41, "get", ([0], (1,)), -1, ok("kind=3 python")),
            (41, "get", Seq(array), 0, ok(net_array)),
            (41, "get", (None,), 0, ok("kind=0 null")),
            (41, "get", (1.5,), 0, (-1, None, refused("float"))),
            (41, "get", (), 0, (-2, None, error("IndexError", "tuple index out of range"))),
        ]
        for entry, name, target, index, expected in cases:
            with self.subTest(entry=entry, operation=name, target=repr(target)[:60], index=index):
                self.assertEqual(generic(entry, name, target, index=index), expected)
        # A sequence's or iterator's element goes to .NET with its reference,
        # which .NET releases; a list's stays borrowed.
        inner = [1, 2]
        for entry, name, target in ((20, "next", lambda: iter([inner])), (41, "get", lambda: (inner,)),
                                    (21, "get", lambda: [inner])):
            with self.subTest(entry=entry, references=True):
                container = target()
                before = sys.getrefcount(inner)
                self.assertEqual(generic(entry, name, container)[0], 0)
                self.assertEqual(sys.getrefcount(inner), before)

    def test_int32_array_editing(self):
        # .NET hands Int32 arrays in as handles that new _ArrayWrapper_1C150A13
        # instances own; a null handle is None.
        array = gs.new_collection("ArrayWrapper", "1C150A13", ["i:4", "i:5"])
        h = si.handle_of(array)
        handles = standin.live_handles()
        target = [[9]]
        self.assertEqual(generic(21, "append", target, handle=h), (0, None, None))
        self.assertIs(type(target[1]), INT32_ARRAY)
        self.assertIsNot(target[1], array)
        self.assertNotEqual(si.handle_of(target[1]), h)
        self.assertEqual(target[1][:], [4, 5])
        self.assertEqual(generic(21, "insert", target, index=0, handle=None), (0, None, None))
        self.assertIsNone(target[0])
        self.assertEqual(generic(21, "set", target, index=0, handle=h), (0, None, None))
        self.assertEqual([None if a is None else a[:] for a in target], [[4, 5], [9], [4, 5]])
        # The element handed in names the same .NET array as the wrappers.
        self.assertEqual(generic(21, "contains", target, handle=h), (1, None, None))
        self.assertEqual(generic(21, "index", target, handle=h), (0, None, None))
        self.assertEqual(generic(21, "remove", target, handle=h), (1, None, None))
        self.assertEqual(generic(21, "index", [[9]], handle=h), (-1, None, None))
        self.assertEqual(generic(21, "contains", [None], handle=None), (1, None, None))
        self.assertEqual(generic(21, "set", target, index=5, handle=h)[:2], (-2, None))
        self.assertEqual(generic(41, "contains", ([9], array), handle=h), (1, None, None))
        self.assertEqual(generic(41, "index", Seq([9], array), handle=h), (1, None, None))
        self.assertEqual(generic(41, "index", ([9],), handle=None), (-1, None, None))
        self.assertEqual(len(target), 2)
        self.assertEqual(target[0], [9])
        self.assertEqual(target[1][:], [4, 5])
        del target
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)

    def test_node_entries(self):
        # Node elements: a node's own handle (None: a null element) to .NET,
        # and a handle .NET hands over as a new Node wrapper that owns it.
        a, b = vantrel.Node("a"), vantrel.Node("b")
        ha, hb = si.handle_of(a), si.handle_of(b)
        wrong = "TypeError: can't build Node value from 'int'\n"
        self.assertEqual(generic(2, "next", iter([a])), (0, NODE_RECORD, None))
        self.assertEqual(generic(2, "next", iter([None])), (0, "handle null", None))
        self.assertEqual(generic(2, "next", iter([1])), (2, None, wrong))
        self.assertEqual(generic(3, "get", [b], index=0), (0, NODE_RECORD, None))
        self.assertEqual(generic(3, "get", [1], index=0), (-1, None, wrong))
        target = []
        self.assertEqual(generic(3, "append", target, handle=ha), (0, None, None))
        self.assertEqual(generic(3, "insert", target, index=0, handle=None), (0, None, None))
        self.assertEqual(generic(3, "set", target, index=0, handle=hb), (0, None, None))
        self.assertEqual([type(node) for node in target], [vantrel.Node, vantrel.Node])
        self.assertEqual([node.name for node in target], ["b", "a"])
        self.assertIsNot(target[1], a)
        self.assertTrue(target[1] == a)
        self.assertEqual(generic(3, "contains", target, handle=ha), (1, None, None))
        self.assertEqual(generic(3, "index", target, handle=ha), (1, None, None))
        self.assertEqual(generic(3, "remove", target, handle=hb), (1, None, None))
        self.assertEqual([node.name for node in target], ["a"])
        self.assertEqual(generic(28, "get", (a, b), index=1), (0, NODE_RECORD, None))
        self.assertEqual(generic(28, "contains", Seq(a, b), handle=hb), (1, None, None))
        self.assertEqual(generic(28, "index", (a, b), handle=hb), (1, None, None))
        self.assertEqual(generic(28, "index", (a,), handle=None), (-1, None, None))

    def test_texture_codec_entries(self):
        # The texture codecs Python may implement: an implementation crosses
        # as itself (kind 2), None as a null reference.
        decoder_type = vantrel.render.ITextureDecoder
        encoder_type = vantrel.render.ITextureEncoder

        class Decoder(decoder_type):
            pass

        class Encoder(encoder_type):
            pass

        decoder, encoder = Decoder(), Encoder()
        for entry, target, name in ((4, [decoder], "ITextureDecoder"), (5, [encoder], "ITextureEncoder"),
                                    (29, (decoder,), "ITextureDecoder"), (30, (encoder,), "ITextureEncoder")):
            with self.subTest(entry=entry):
                self.assertEqual(generic(entry, "get", target, index=0), (0, "kind=2 python", None))
                empty = [None] if entry < 29 else (None,)
                self.assertEqual(generic(entry, "get", empty, index=0), (0, "kind=0 null", None))
                wrong = [1] if entry < 29 else (1,)
                self.assertEqual(generic(entry, "get", wrong, index=0),
                                 (-1, None, "TypeError: can't build %s value from 'int'\n" % name))

    def test_gltf_metadata_elements(self):
        # Entries 0 and 26 read EnumValue items, 1 and 27 Property items: the
        # handle of each wrapper (borrowed), None as null; anything else is
        # refused by the element class's converter.
        gltf = vantrel.formats.gltf
        value = gltf.StructuralMetadata.EnumValue("red", 1)
        prop = gltf.StructuralMetadata.Property("speed", None, None, None, False, None)
        net = "handle type=Zantor.Vantrel.Formats.Gltf.StructuralMetadata+"
        cases = [
            (0, [None, value], 1, (0, net + "EnumValue value=red", None)),
            (0, [value, None], 1, (0, "handle null", None)),
            (0, [value, 1], 1, (-1, None, error("TypeError", "can't build EnumValue value from 'int'"))),
            (0, [value, prop], 1, (-1, None, error("TypeError", "can't build EnumValue value from "
                                                                "'zantor.vantrel.formats.gltf.StructuralMetadata"
                                                                "+Property'"))),
            (26, (prop, value), 1, (0, net + "EnumValue value=red", None)),
            (26, Seq("x"), 0, (-1, None, error("TypeError", "can't build EnumValue value from 'str'"))),
            (1, [prop], 0, (0, net + "Property value=speed", None)),
            (1, [value], 0, (-1, None, error("TypeError", "can't build Property value from "
                                                          "'zantor.vantrel.formats.gltf.StructuralMetadata"
                                                          "+EnumValue'"))),
            (27, Seq(None, prop), 1, (0, net + "Property value=speed", None)),
            (27, (None,), 0, (0, "handle null", None)),
        ]
        handles = standin.live_handles()
        for entry, target, index, expected in cases:
            with self.subTest(entry=entry, target=repr(target)[:60], index=index):
                self.assertEqual(generic(entry, "get", target, index=index), expected)
        for entry, target in ((0, [value]), (1, []), (26, (value,)), (27, ())):
            status, _, text = generic(entry, "get", target, index=1)
            self.assertEqual(status, -2)
            self.assertTrue(text.startswith("IndexError:"), text)
        self.assertEqual(standin.live_handles(), handles)

    def test_every_entry_has_its_operations(self):
        # The table keeps 46 entries of five shapes; an operation a shape does
        # not have is refused by the stand-in (-100) without calling anything.
        shapes = {
            "list": [0, 1, 4, 5, 6, 7, 8, 10, 12, 15, 16, 17, 22, 23, 24, 25],
            "sequence": [26, 27, 29, 30, 31, 32, 33, 34, 35, 37, 38, 39, 42, 43, 44, 45],
            "iterator": [2, 9, 11, 13, 19, 20],
            "list api": [3, 14, 18, 21],
            "sequence api": [28, 36, 40, 41],
        }
        self.assertEqual(sorted(sum(shapes.values(), [])), list(range(46)))
        for entry in shapes["iterator"]:
            self.assertEqual(generic(entry, "next", iter([]))[0], 1)
        for entry in shapes["list"] + shapes["list api"]:
            self.assertEqual(generic(entry, "get", [], index=0)[0], -2)
        for entry in shapes["sequence"] + shapes["sequence api"]:
            self.assertEqual(generic(entry, "get", (), index=0)[0], -2)
        self.assertEqual(generic(15, "set", [True], index=0, value=1)[0], -100)
        self.assertEqual(generic(37, "index", (True,))[0], -100)

    def test_fetched_references_are_handed_over(self):
        v = vector("Vector3", 1, 2, 3)
        for entry, target in ((11, lambda: iter([v])), (35, lambda: (v,)), (12, lambda: [v])):
            with self.subTest(entry=entry):
                container = target()
                before = sys.getrefcount(v)
                self.assertEqual(generic(entry, "next" if entry == 11 else "get", container)[0], 0)
                self.assertEqual(sys.getrefcount(v), before)


if __name__ == "__main__":
    unittest.main()
