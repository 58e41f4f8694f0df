"""The list protocol of _IListWrapper, _ColBaseWrapper and _ArrListWrapper and
the array protocol of _ArrayWrapper: item and slice access, slice assignment
and deletion, the list methods, concatenation and repetition, over the
stand-in's .NET ArrayList, object[] and CollectionBase.

Behaviour shared with Python's list is checked against a plain list holding
the same values (the oracle), so that slices and edits give the same results
on every interpreter; the departures (32-bit indices, fixed-length slice
assignment, pop(None), no sort key, the system's own error texts) have their
own tables. What the .NET side receives is read from the stand-in's journal.
"""
import ctypes
import gc
import operator
import sys
import unittest

import zantor.vantrel as vantrel

import collection_standin as cs
import interop_standin as si
from list_operations import iadd, imul
import scene_standin as ss
import standin

I = vantrel._wrpgen._interop

# (interop type, stand-in collection kind, helper class, resizable)
LIST_TYPES = [
    ("_IListWrapper", si.ARRAY_LIST, "SiApiCntList", True),
    ("_ColBaseWrapper", si.ITEM_COLLECTION, "SiApiCntList", True),
    ("_ArrListWrapper", si.ARRAY_LIST, "SiApiArrayList", True),
    ("_ArrayWrapper", si.OBJECT_ARRAY, "SiApiArray", False),
]
RESIZABLE = [row for row in LIST_TYPES if row[3]]

VALUES = [3, "a", None, 2.5, True, -7]
NUMBERS = [5, -2, 9, 0, 7]

PROXY = "Proxy error(%s): %s"


def encode(value):
    if value is None:
        return "n"
    if value is True or value is False:
        return "b:%d" % value
    if isinstance(value, int):
        return "i:%d" % value
    if isinstance(value, float):
        return "d:%r" % value
    return "s:" + value


def make(type_name, kind, values=VALUES):
    return si.untyped(getattr(I, type_name), kind, [encode(v) for v in values])


def normalized(result, subject):
    """A result comparable between a wrapper and its oracle."""
    if result is subject:
        return "<self>"
    return result


def setitem(key, value):
    def run(x):
        x[key] = value
    return run


def setitem_self(key):
    def run(x):
        x[key] = x
    return run


def delitem(key):
    def run(x):
        del x[key]
    return run


S = slice

# Reading: every type, no change to the list. (label, operation[, oracle's])
READ_CASES = [
    ("len", len),
    ("bool", bool),
    ("x[0]", lambda x: x[0]),
    ("x[-1]", lambda x: x[-1]),
    ("x[True]", lambda x: x[True]),
    ("x[5]", lambda x: x[5]),
    ("x[-6]", lambda x: x[-6]),
    ("x[2:5]", lambda x: x[2:5]),
    ("x[::-1]", lambda x: x[::-1]),
    ("x[::2]", lambda x: x[::2]),
    ("x[1::3]", lambda x: x[1::3]),
    ("x[-100:100]", lambda x: x[-100:100]),
    ("x[5:1]", lambda x: x[5:1]),
    ("x[:0]", lambda x: x[:0]),
    ("x[4:1:-1]", lambda x: x[4:1:-1]),
    ("x[::-4]", lambda x: x[::-4]),
    ("x[::2**70]", lambda x: x[::2 ** 70]),
    ("x[-2**70:2**70]", lambda x: x[-2 ** 70:2 ** 70]),
    ("x[2**70::-2**70]", lambda x: x[2 ** 70::-2 ** 70]),
    ("iteration", list),
    ("reversed", lambda x: list(reversed(x))),
    ("in", lambda x: "a" in x),
    ("not in", lambda x: "q" in x),
    ("None in", lambda x: None in x),
    ("count", lambda x: x.count("a")),
    ("count 2.5", lambda x: x.count(2.5)),
    ("count missing", lambda x: x.count("q")),
    ("index", lambda x: x.index("a")),
    ("index None", lambda x: x.index(None)),
    ("index start", lambda x: x.index(-7, 2)),
    ("index negative start", lambda x: x.index(2.5, -3)),
    ("index start stop", lambda x: x.index(2.5, 1, 6)),
    ("+ list", lambda x: x + [1, 2]),
    ("+ tuple", lambda x: x + (1,), lambda x: x + [1]),
    ("+ empty", lambda x: x + []),
    ("+ str", lambda x: x + "ab", lambda x: x + ["a", "b"]),
    ("+ iterator", lambda x: x + iter([1, 2]), lambda x: x + [1, 2]),
    ("+ dict", lambda x: x + {"k": 1}, lambda x: x + ["k"]),
    ("+ range", lambda x: x + range(2), lambda x: x + [0, 1]),
    ("* 2", lambda x: x * 2),
    ("2 *", lambda x: 2 * x),
    ("* 0", lambda x: x * 0),
    ("* -3", lambda x: x * -3),
    ("copy", lambda x: x.copy()),
]

# Writing without a change of length: every type.
WRITE_CASES = [
    ("x[0] =", setitem(0, "z")),
    ("x[-1] =", setitem(-1, None)),
    ("x[True] =", setitem(True, 4)),
    ("x[::2] = tuple", setitem(S(None, None, 2), (7, 8, 9))),
    ("x[1::2] = list", setitem(S(1, None, 2), [4, 5, 6])),
    ("x[::-1] = list", setitem(S(None, None, -1), list("uvwxyz"))),
    ("x[1:3] = tuple", setitem(S(1, 3), ("p", "q"))),
    ("x[:] = range", setitem(S(None, None), range(6))),
    ("x[2:5] = str", setitem(S(2, 5), "abc")),
    ("x[1:1] = []", setitem(S(1, 1), [])),
    ("x[::-1] = x", setitem_self(S(None, None, -1))),
    ("x[:] = x", setitem_self(S(None, None))),
    ("reverse", lambda x: x.reverse()),
]

# Reordering: every type, over numbers.
SORT_CASES = [
    ("sort", lambda x: x.sort()),
    ("sort reverse", lambda x: x.sort(reverse=True)),
    ("sort positional", lambda x: x.sort(None, True), lambda x: x.sort(reverse=True)),
    ("sort key None", lambda x: x.sort(key=None)),
    ("sort reverse=1", lambda x: x.sort(reverse=1)),
]

# Changing the length: the resizable types.
RESIZE_CASES = [
    ("append", lambda x: x.append(1)),
    ("append None", lambda x: x.append(None)),
    ("insert 0", lambda x: x.insert(0, "f")),
    ("insert -1", lambda x: x.insert(-1, "g")),
    ("insert past the end", lambda x: x.insert(100, "h")),
    ("insert before the start", lambda x: x.insert(-100, "i")),
    ("extend list", lambda x: x.extend([1, 2])),
    ("extend tuple", lambda x: x.extend((3,))),
    ("extend str", lambda x: x.extend("ab")),
    ("extend range", lambda x: x.extend(range(3))),
    ("extend iterator", lambda x: x.extend(iter([4]))),
    ("extend generator", lambda x: x.extend(v for v in (5, 6))),
    ("extend dict", lambda x: x.extend({"k": 0})),
    ("extend set", lambda x: x.extend({"s"})),
    ("extend empty", lambda x: x.extend([])),
    ("extend self", lambda x: x.extend(x)),
    ("+= list", lambda x: iadd(x, [5])),
    ("+= self", lambda x: iadd(x, x)),
    ("+= str", lambda x: iadd(x, "cd")),
    ("*= 2", lambda x: imul(x, 2)),
    ("*= 1", lambda x: imul(x, 1)),
    ("*= 0", lambda x: imul(x, 0)),
    ("*= -1", lambda x: imul(x, -1)),
    ("remove", lambda x: x.remove("a")),
    ("remove None", lambda x: x.remove(None)),
    ("pop", lambda x: x.pop()),
    ("pop 0", lambda x: x.pop(0)),
    ("pop -1", lambda x: x.pop(-1)),
    ("pop 2", lambda x: x.pop(2)),
    ("pop -6", lambda x: x.pop(-6)),
    ("pop True", lambda x: x.pop(True)),
    ("del x[0]", delitem(0)),
    ("del x[-1]", delitem(-1)),
    ("del x[1:3]", delitem(S(1, 3))),
    ("del x[::2]", delitem(S(None, None, 2))),
    ("del x[::-2]", delitem(S(None, None, -2))),
    ("del x[::-1]", delitem(S(None, None, -1))),
    ("del x[4:1:-1]", delitem(S(4, 1, -1))),
    ("del x[5:1]", delitem(S(5, 1))),
    ("del x[:]", delitem(S(None, None))),
    ("del x[-2:]", delitem(S(-2, None))),
    ("del x[1::4]", delitem(S(1, None, 4))),
    ("del x[::2**70]", delitem(S(None, None, 2 ** 70))),
    ("clear", lambda x: x.clear()),
]


def gen_then_fail():
    yield "g1"
    yield "g2"
    raise KeyError("generator failed")


class Oracle(standin.HandleCheck, unittest.TestCase):
    """The wrapped lists behave as a Python list with the same items."""

    def check(self, cases, types, values=VALUES):
        # A case is (label, operation[, the same operation on a Python list
        # where Python spells it differently]).
        for case in cases:
            label, operation = case[:2]
            on_oracle = case[2] if len(case) > 2 else operation
            for type_name, kind, _, _ in types:
                with self.subTest(case=label, type=type_name):
                    x = make(type_name, kind, values)
                    oracle = list(values)
                    expected = normalized(on_oracle(oracle), oracle)
                    got = normalized(operation(x), x)
                    self.assertEqual(got, expected)
                    self.assertEqual(type(got), type(expected))
                    self.assertIs(type(x), getattr(I, type_name))
                    self.assertEqual(x[:], oracle)

    def test_reading(self):
        self.check(READ_CASES, LIST_TYPES)

    def test_writing_in_place(self):
        self.check(WRITE_CASES, LIST_TYPES)

    def test_reordering(self):
        self.check(SORT_CASES, LIST_TYPES, NUMBERS)

    def test_resizing(self):
        self.check(RESIZE_CASES, RESIZABLE)

    def test_empty_list(self):
        cases = [("len", len), ("x[:]", lambda x: x[:]), ("x[::-1]", lambda x: x[::-1]), ("copy", lambda x: x.copy()),
                 ("* 5", lambda x: x * 5), ("+ [1]", lambda x: x + [1]), ("* max", lambda x: x * sys.maxsize),
                 ("in", lambda x: None in x), ("x[1:1] = []", setitem(S(1, 1), []))]
        self.check(cases, LIST_TYPES, [])
        self.check([("del x[:]", delitem(S(None, None))), ("extend", lambda x: x.extend("xy"))], RESIZABLE, [])

    def test_slices_of_every_form(self):
        # Every combination of bounds and steps the slice rule distinguishes.
        bounds = [None, -8, -6, -5, -1, 0, 1, 3, 5, 6, 8, -2 ** 70, 2 ** 70]
        steps = [None, 1, 2, 3, -1, -2, -5, 2 ** 70, -2 ** 70]
        for type_name, kind, _, _ in LIST_TYPES:
            x = make(type_name, kind)
            mismatches = []
            for step in steps:
                for start in bounds:
                    for stop in bounds:
                        key = slice(start, stop, step)
                        if x[key] != VALUES[key]:
                            mismatches.append(key)
            self.assertEqual(mismatches, [], type_name)

    def test_slice_assignment_of_every_form(self):
        bounds = [None, -7, -4, -1, 0, 2, 5, 7]
        steps = [None, 1, 2, -1, -3]
        for type_name, kind, _, _ in LIST_TYPES:
            x = make(type_name, kind)
            mismatches = []
            for step in steps:
                for start in bounds:
                    for stop in bounds:
                        key = slice(start, stop, step)
                        oracle = x[:]
                        replacement = ["r%d" % k for k in range(len(oracle[key]))]
                        oracle[key] = replacement
                        x[key] = tuple(replacement)
                        if x[:] != oracle:
                            mismatches.append(key)
            self.assertEqual(mismatches, [], type_name)

    def test_slice_deletion_of_every_form(self):
        bounds = [None, -7, -2, 0, 1, 4, 7]
        steps = [None, 1, 2, -1, -2, 4]
        for type_name, kind, _, _ in RESIZABLE:
            mismatches = []
            for step in steps:
                for start in bounds:
                    for stop in bounds:
                        key = slice(start, stop, step)
                        x = make(type_name, kind)
                        oracle = list(VALUES)
                        del oracle[key]
                        del x[key]
                        if x[:] != oracle:
                            mismatches.append(key)
            self.assertEqual(mismatches, [], type_name)

    def test_results_are_new_plain_lists(self):
        for type_name, kind, _, _ in LIST_TYPES:
            x = make(type_name, kind)
            for result in (x[:], x.copy(), x + [], x * 1):
                self.assertIs(type(result), list)
            self.assertIsNot(x[:], x[:])
            repeated = x * 2
            self.assertIs(repeated[1], repeated[1 + len(VALUES)])

    def test_length_property(self):
        for type_name, kind, _, _ in LIST_TYPES:
            self.assertEqual(make(type_name, kind).length, len(VALUES))


def error_cases():
    """(label, operation, types, exception type, text; None: the interpreter's)."""
    all_types = [row[0] for row in LIST_TYPES]
    resizable = [row[0] for row in RESIZABLE]
    array = ["_ArrayWrapper"]
    oor = "the index (%d) is out of the INT32 range"
    size = "attempt to assign sequence of size %d to extended slice of size %d"
    return [
        ("x[6]", lambda x: x[6], all_types, IndexError, "list index out of range"),
        ("x[-7]", lambda x: x[-7], all_types, IndexError, "list index out of range"),
        ("x[2**31]", lambda x: x[2 ** 31], all_types, OverflowError, oor % 2 ** 31),
        ("x[-2**31-7]", lambda x: x[-2 ** 31 - 7], all_types, OverflowError, oor % (-2 ** 31 - 1)),
        ("x[2**70]", lambda x: x[2 ** 70], all_types, IndexError, None),
        ("x[::0]", lambda x: x[::0], all_types, ValueError, "slice step cannot be zero"),
        ("x['a':]", lambda x: x["a":], all_types, TypeError,
         "slice indices must be integers or None or have an __index__ method"),
        ("x[:1.5]", lambda x: x[:1.5], all_types, TypeError,
         "slice indices must be integers or None or have an __index__ method"),
        ("x[1.5]", lambda x: x[1.5], all_types, TypeError, "list indices must be integers or slices, not float"),
        ("x['a']", lambda x: x["a"], all_types, TypeError, "list indices must be integers or slices, not str"),
        ("x[6] =", setitem(6, 1), all_types, IndexError, "list index out of range"),
        ("x[2**31] =", setitem(2 ** 31, 1), all_types, OverflowError, oor % 2 ** 31),
        ("x[None] =", setitem(None, 1), all_types, TypeError, "list indices must be integers or slices, not NoneType"),
        ("x[0] = object()", setitem(0, object()), all_types, TypeError, "unknown variant type"),
        ("x[0:2] = 3 items", setitem(S(0, 2), [1, 2, 3]), all_types, ValueError, size % (3, 2)),
        ("x[1:1] = 1 item", setitem(S(1, 1), [9]), all_types, ValueError, size % (1, 0)),
        ("x[:] = []", setitem(S(None, None), []), all_types, ValueError, size % (0, 6)),
        ("x[::2] = range(2)", setitem(S(None, None, 2), range(2)), all_types, ValueError, size % (2, 3)),
        ("x[:2] = set", setitem(S(None, 2), {1, 2}), all_types, TypeError, "must assign iterable to extended slice"),
        ("x[:2] = iterator", setitem(S(None, 2), iter([1, 2])), all_types, TypeError,
         "must assign iterable to extended slice"),
        ("x[:1] = 5", setitem(S(None, 1), 5), all_types, TypeError, "must assign iterable to extended slice"),
        ("x[::0] =", setitem(S(None, None, 0), []), all_types, ValueError, "slice step cannot be zero"),
        ("x + 5", lambda x: x + 5, all_types, ValueError, "argument must be iterable or sequence"),
        ("x + None", lambda x: x + None, all_types, ValueError, "argument must be iterable or sequence"),
        ("object() in x", lambda x: object() in x, all_types, TypeError, "unknown variant type"),
        ("index missing", lambda x: x.index("q"), all_types, ValueError, "value is not in list"),
        ("index start 2**31", lambda x: x.index("a", 2 ** 31), all_types, OverflowError, oor % 2 ** 31),
        ("index stop", lambda x: x.index("a", 0, -2 ** 31 - 1), all_types, OverflowError, oor % (-2 ** 31 - 1)),
        ("index both", lambda x: x.index("a", 2 ** 31, 2 ** 32), all_types, OverflowError, oor % 2 ** 31),
        ("index keyword", lambda x: x.index("a", start=1), all_types, TypeError, None),
        ("count object", lambda x: x.count(object()), all_types, TypeError, "unknown variant type"),
        ("sort key", lambda x: x.sort(key=len), all_types, ValueError, "custom sorting key is not supported"),
        ("sort mixed", lambda x: x.sort(), all_types, RuntimeError,
         PROXY % ("System.InvalidOperationException", "Failed to compare two elements in the array.")),
        ("del x[0]", delitem(0), array, ValueError, "elements removing not supported"),
        ("del x[2**70]", delitem(2 ** 70), array, IndexError, None),
        ("del x[:]", delitem(S(None, None)), array, ValueError, "elements removing not supported"),
        ("del x[::0]", delitem(S(None, None, 0)), array, ValueError, "slice step cannot be zero"),
        ("del x['a']", delitem("a"), array, TypeError, "list indices must be integers or slices, not str"),
        ("del x[6]", delitem(6), resizable, IndexError, "list index out of range"),
        ("del x[2**31]", delitem(2 ** 31), resizable, OverflowError, oor % 2 ** 31),
        ("del x[::0]", delitem(S(None, None, 0)), resizable, ValueError, "slice step cannot be zero"),
        ("del x[1.5]", delitem(1.5), resizable, TypeError, "list indices must be integers or slices, not float"),
        ("pop 6", lambda x: x.pop(6), resizable, IndexError, "pop index out of range"),
        ("pop 2**31", lambda x: x.pop(2 ** 31), resizable, OverflowError, oor % 2 ** 31),
        ("pop 2**70", lambda x: x.pop(2 ** 70), resizable, OverflowError, None),
        ("pop 1.5", lambda x: x.pop(1.5), resizable, TypeError, "argument should be integer or None, not 'float'"),
        ("pop 'a'", lambda x: x.pop("a"), resizable, TypeError, "argument should be integer or None, not 'str'"),
        ("pop 1, 2", lambda x: x.pop(1, 2), resizable, TypeError, "pop() takes at most 1 argument (2 given)"),
        ("pop keyword", lambda x: x.pop(index=1), resizable, TypeError, None),
        ("remove missing", lambda x: x.remove("q"), resizable, ValueError, "list.remove(x): x not in list"),
        ("remove object", lambda x: x.remove(object()), resizable, TypeError, "unknown variant type"),
        ("insert 2**31", lambda x: x.insert(2 ** 31, 1), resizable, OverflowError, oor % 2 ** 31),
        ("insert object", lambda x: x.insert(0, object()), resizable, TypeError, "unknown variant type"),
        ("insert one argument", lambda x: x.insert(0), resizable, TypeError, None),
        ("append object", lambda x: x.append(object()), resizable, TypeError, "unknown variant type"),
        ("extend 5", lambda x: x.extend(5), resizable, ValueError, "argument must be iterable or sequence"),
        ("extend None", lambda x: x.extend(None), resizable, ValueError, "argument must be iterable or sequence"),
        ("*= 2**31", lambda x: imul(x, 2 ** 31), resizable, OverflowError,
         "the value of 'count' (2147483648) is out of the INT32 range"),
        ("*= -2**31-1", lambda x: imul(x, -2 ** 31 - 1), resizable, OverflowError,
         "the value of 'count' (-2147483649) is out of the INT32 range"),
        ("+= 5", lambda x: iadd(x, 5), resizable, ValueError, "argument must be iterable or sequence"),
    ]


class Errors(standin.HandleCheck, unittest.TestCase):

    def test_errors(self):
        for label, operation, type_names, error, text in error_cases():
            for type_name, kind, _, _ in LIST_TYPES:
                if type_name not in type_names:
                    continue
                with self.subTest(case=label, type=type_name):
                    x = make(type_name, kind)
                    with self.assertRaises(error) as caught:
                        operation(x)
                    if text is not None:
                        self.assertEqual(str(caught.exception), text)
                    # A failure changes nothing (sort mixed: the stand-in
                    # compares before it reorders).
                    self.assertEqual(x[:], VALUES)

    def test_partial_changes_stay(self):
        # Operations over several items are not atomic.
        for type_name, kind, _, resizable in LIST_TYPES:
            with self.subTest(type=type_name):
                x = make(type_name, kind)
                with self.assertRaises(TypeError):
                    x[::2] = ["p", object(), "q"]
                self.assertEqual(x[:], ["p"] + VALUES[1:])
                if not resizable:
                    continue
                with self.assertRaises(KeyError):
                    x.extend(gen_then_fail())
                self.assertEqual(x[-2:], ["g1", "g2"])
                with self.assertRaises(TypeError):
                    x.extend([8, object(), 9])
                self.assertEqual(x[-1], 8)

    def test_sequence_whose_items_fail(self):
        class Broken(object):
            def __len__(self):
                return 2

            def __getitem__(self, index):
                if index == 1:
                    raise IndexError("broken at 1")
                return "b0"

        for type_name, kind, _, resizable in LIST_TYPES:
            with self.subTest(type=type_name):
                x = make(type_name, kind)
                with self.assertRaises(IndexError) as caught:
                    x[0:2] = Broken()
                self.assertEqual(str(caught.exception), "broken at 1")
                self.assertEqual(x[:2], ["b0", "a"])
                with self.assertRaises(IndexError):
                    x + Broken()
                if resizable:
                    with self.assertRaises(IndexError):
                        x.extend(Broken())
                    self.assertEqual(x[-1], "b0")

    def test_net_failures(self):
        # An item the .NET side cannot hand to Python fails the read with the
        # host's error; reads that build a list release what they made.
        text = PROXY % ("System.InvalidOperationException", "The item cannot be built.")
        for type_name, kind, _, resizable in LIST_TYPES:
            with self.subTest(type=type_name):
                x = si.untyped(getattr(I, type_name), kind, ["i:1", "i:2", "x", "i:4"])
                reads = [lambda: x[2], lambda: x[-2], lambda: x[1:3], lambda: x[::-1], lambda: x.copy(),
                         lambda: x + [1], lambda: x * 2, lambda: list(x)]
                if resizable:
                    reads.append(lambda: x.pop(2))
                for read in reads:
                    with self.assertRaises(RuntimeError) as caught:
                        read()
                    self.assertEqual(str(caught.exception), text)
                self.assertEqual(si.items_of(x), ["i:1", "i:2", "x", "i:4"])

    def test_array_in_place_operators_rebind(self):
        a = make("_ArrayWrapper", si.OBJECT_ARRAY)
        b = a
        b += [1]
        self.assertIs(type(b), list)
        self.assertEqual(b, VALUES + [1])
        b = a
        b *= 2
        self.assertEqual(b, VALUES * 2)
        self.assertEqual(si.items_of(a), [encode(v) for v in VALUES])
        for name in ("append", "insert", "extend", "remove", "pop", "clear"):
            self.assertFalse(hasattr(a, name), name)


class NetArguments(standin.HandleCheck, unittest.TestCase):
    """What the .NET helper classes receive."""

    def journal_of(self, type_name, operation, values=VALUES):
        kind = dict((row[0], row[1]) for row in LIST_TYPES)[type_name]
        x = make(type_name, kind, values)
        with cs.Tracing() as lines:
            operation(x)
            return x, lines()

    def test_arguments(self):
        cases = [
            # (label, types, operation, values, expected lines with {h} for the helper class)
            ("x[-1] on empty", [r[0] for r in LIST_TYPES], lambda x: self.assertRaises(IndexError, lambda: x[-1]),
             [], ["{h}.SqGetItem -1"]),
            ("x[-8] on six", [r[0] for r in LIST_TYPES], lambda x: self.assertRaises(IndexError, lambda: x[-8]),
             VALUES, ["{h}.SqGetItem -2"]),
            ("x[5:1]", [r[0] for r in LIST_TYPES], lambda x: x[5:1], VALUES, []),
            ("x[::-2]", [r[0] for r in LIST_TYPES], lambda x: x[::-2], VALUES,
             ["{h}.SqGetItemNoCheck 5", "{h}.SqGetItemNoCheck 3", "{h}.SqGetItemNoCheck 1"]),
            ("x[::2] = (a, b)", [r[0] for r in LIST_TYPES], setitem(S(None, None, 2), ("p", "q")), [1, 2, 3, 4],
             ["{h}.%s 0 s:p", "{h}.%s 2 s:q"]),
            ("x[0:2] = 3 items", [r[0] for r in LIST_TYPES],
             lambda x: self.assertRaises(ValueError, setitem(S(0, 2), [1, 2, 3]), x), VALUES, []),
            ("index(v)", [r[0] for r in LIST_TYPES], lambda x: x.index("a"), VALUES, ["{h}.IndexBy 0 0 0 0 s:a"]),
            ("index(v, 1)", [r[0] for r in LIST_TYPES], lambda x: x.index("a", 1), VALUES,
             ["{h}.IndexBy 1 1 0 0 s:a"]),
            ("index(v, -1, 9)", [r[0] for r in LIST_TYPES],
             lambda x: self.assertRaises(ValueError, x.index, "a", -1, 9), VALUES, ["{h}.IndexBy 1 -1 1 9 s:a"]),
            ("sort(None, True)", [r[0] for r in LIST_TYPES], lambda x: x.sort(None, True), NUMBERS, ["{h}.Sort 1"]),
            ("sort()", [r[0] for r in LIST_TYPES], lambda x: x.sort(), NUMBERS, ["{h}.Sort 0"]),
            ("sort(key=len)", [r[0] for r in LIST_TYPES],
             lambda x: self.assertRaises(ValueError, x.sort, key=len), NUMBERS, []),
            ("pop()", [r[0] for r in RESIZABLE], lambda x: x.pop(), VALUES, ["{h}.Pop 0 0"]),
            ("pop(None)", [r[0] for r in RESIZABLE], lambda x: x.pop(None), VALUES, ["{h}.Pop 0 0"]),
            ("pop(-1)", [r[0] for r in RESIZABLE], lambda x: x.pop(-1), VALUES, ["{h}.Pop 1 -1"]),
            ("pop(True)", [r[0] for r in RESIZABLE], lambda x: x.pop(True), VALUES, ["{h}.Pop 1 1"]),
            ("pop(1.5)", [r[0] for r in RESIZABLE], lambda x: self.assertRaises(TypeError, x.pop, 1.5), VALUES, []),
            ("insert(-1, v)", [r[0] for r in RESIZABLE], lambda x: x.insert(-1, 5), VALUES, ["{h}.Insert -1 i:5"]),
            ("insert(2**31, v)", [r[0] for r in RESIZABLE],
             lambda x: self.assertRaises(OverflowError, x.insert, 2 ** 31, 5), VALUES, []),
            ("*= 0", [r[0] for r in RESIZABLE], lambda x: imul(x, 0), VALUES, ["{h}.SqInplaceRepeat 0"]),
            ("*= -1", [r[0] for r in RESIZABLE], lambda x: imul(x, -1), VALUES, ["{h}.SqInplaceRepeat -1"]),
            ("*= 2**31", [r[0] for r in RESIZABLE],
             lambda x: self.assertRaises(OverflowError, imul, x, 2 ** 31), VALUES, []),
            ("del x[1:3] list", ["_IListWrapper", "_ColBaseWrapper"], delitem(S(1, 3)), VALUES,
             ["{h}.MpRemoveItems 2 2 -1"]),
            ("del x[1:3] array list", ["_ArrListWrapper"], delitem(S(1, 3)), VALUES, ["{h}.MpRemoveItems 1 2 -1"]),
            ("del x[::2] of five", [r[0] for r in RESIZABLE], delitem(S(None, None, 2)), [1, 2, 3, 4, 5],
             ["{h}.MpRemoveItems 4 3 -2"]),
            ("del x[::-1] list", ["_IListWrapper"], delitem(S(None, None, -1)), [1, 2, 3, 4],
             ["{h}.MpRemoveItems 3 4 -1"]),
            ("del x[::-1] array list", ["_ArrListWrapper"], delitem(S(None, None, -1)), [1, 2, 3, 4],
             ["{h}.MpRemoveItems 0 4 -1"]),
            ("del x[1:4] of ten", ["_IListWrapper"], delitem(S(1, 4)), list(range(10)),
             ["{h}.MpRemoveItems 3 3 -1"]),
            ("del x[5:2] of ten", ["_IListWrapper"], delitem(S(5, 2)), list(range(10)),
             ["{h}.MpRemoveItems 4 0 -1"]),
            ("del x[:] of none", ["_IListWrapper", "_ArrListWrapper"], delitem(S(None, None)), [],
             ["{h}.MpRemoveItems 0 0 -1"]),
            ("del x[0] array", ["_ArrayWrapper"], lambda x: self.assertRaises(ValueError, delitem(0), x), VALUES, []),
            ("extend list", ["_ArrListWrapper"], lambda x: x.extend([1, "b"]), [],
             ["{h}.EnsureCapacity 2", "{h}.Add i:1", "{h}.Add s:b"]),
            ("extend str", ["_ArrListWrapper"], lambda x: x.extend("ab"), [],
             ["{h}.EnsureCapacity 2", "{h}.Add s:a", "{h}.Add s:b"]),
            ("extend iterator", ["_ArrListWrapper"], lambda x: x.extend(iter([7])), [], ["{h}.Add i:7"]),
            ("extend list", ["_IListWrapper"], lambda x: x.extend([1, "b"]), [], ["{h}.Add i:1", "{h}.Add s:b"]),
            ("extend empty", [r[0] for r in RESIZABLE if r[0] != "_ArrListWrapper"], lambda x: x.extend([]),
             VALUES, []),
            ("extend empty str", [r[0] for r in RESIZABLE if r[0] != "_ArrListWrapper"], lambda x: x.extend(""),
             VALUES, []),
            # The array list reserves room for what an extension of known size
            # brings, nothing included.
            ("extend empty", ["_ArrListWrapper"], lambda x: x.extend([]), VALUES, ["{h}.EnsureCapacity 0"]),
            ("extend empty str", ["_ArrListWrapper"], lambda x: x.extend(""), VALUES, ["{h}.EnsureCapacity 0"]),
        ]
        for label, type_names, operation, values, expected in cases:
            for type_name in type_names:
                helper = dict((row[0], row[2]) for row in LIST_TYPES)[type_name]
                no_check = "SqSetItemNoCheck" if helper == "SiApiCntList" else "SqSetItemNoChek"
                with self.subTest(case=label, type=type_name):
                    _, lines = self.journal_of(type_name, operation, values)
                    wanted = [line.replace("{h}", helper).replace("%s", no_check) for line in expected]
                    element_lines = [line for line in lines if not line.endswith(".SqLength")]
                    self.assertEqual(element_lines, wanted)

    def test_self_sources_are_snapshots(self):
        for type_name, kind, helper, resizable in LIST_TYPES:
            with self.subTest(type=type_name):
                x = make(type_name, kind, [1, 2, 3])
                with cs.Tracing() as lines:
                    x[::-1] = x
                    seen = lines()
                self.assertEqual(x[:], [3, 2, 1])
                self.assertEqual(seen[-1], "%s.MpSetItems kind=0 handle type=%s 2 3 -1" % (
                    helper, si.NET_TYPES[kind]))
                if not resizable:
                    continue
                with cs.Tracing() as lines:
                    x += x
                    seen = lines()
                self.assertEqual(x[:], [3, 2, 1, 3, 2, 1])
                self.assertEqual(seen, ["%s.SqInplaceConcat kind=0 handle type=%s" % (helper, si.NET_TYPES[kind])])

    def test_other_net_sequence_is_assigned_whole(self):
        source = make("_IListWrapper", si.ARRAY_LIST, ["p", "q"])
        for type_name, kind, helper, _ in LIST_TYPES:
            with self.subTest(type=type_name):
                x = make(type_name, kind)
                with cs.Tracing() as lines:
                    x[4:0:-3] = source
                    seen = lines()
                self.assertEqual(x[:], [3, "q", None, 2.5, "p", -7])
                self.assertEqual(seen[-1], "%s.MpSetItems kind=0 handle type=System.Collections.ArrayList 4 2 -3"
                                 % helper)

    def test_sequence_length_and_counts_cross_as_numbers(self):
        x = make("_IListWrapper", si.ARRAY_LIST)
        with cs.Tracing() as lines:
            self.assertEqual(x.count(None), 1)
            self.assertTrue(x.contains(2.5))
            self.assertIs(x.contains("q"), False)
            seen = lines()
        self.assertEqual(seen, ["SiApiCntList.CountOf n", "SiApiCntList.SqContains d:2.5",
                                "SiApiCntList.SqContains s:q"])

    def test_python_lists_as_elements(self):
        # A list or tuple stored as an element reaches .NET as a Python
        # object, which .NET copies through the collection callbacks.
        for type_name, kind, _, _ in RESIZABLE:
            with self.subTest(type=type_name):
                x = make(type_name, kind, [])
                x.append([1, "s", None, (2.5, True), []])
                x.extend([(), ["t"]])
                self.assertEqual(si.items_of(x), [
                    "o:System.Collections.ArrayList[i:1,s:s,n,o:System.Object[][d:2.5,b:1],"
                    "o:System.Collections.ArrayList[]]",
                    "o:System.Object[][]",
                    "o:System.Collections.ArrayList[s:t]",
                ])
                with self.assertRaises(RuntimeError) as caught:
                    x.append([1, object()])
                self.assertEqual(str(caught.exception), PROXY % (
                    "System.ArgumentException", "TypeError: unknown variant type\n"))
                self.assertEqual(len(x), 3)

    def test_a_nested_list_outlives_its_removal_while_it_is_read(self):
        # Reading an element of the inner list asks the element for its
        # __class__, and that empties the outer list: the inner list, which
        # only the outer one held, is still being read.
        events = []

        class Text(str):
            def __del__(self):
                events.append("freed " + self)

        class Emptying(str):
            @property
            def __class__(self):
                if outer:
                    del outer[:]
                    events.append("emptied")
                return str

        for type_name, kind, _, _ in RESIZABLE:
            with self.subTest(type=type_name):
                del events[:]
                outer = [[Emptying("a"), Text("bb")]]
                x = make(type_name, kind, [])
                x.append(outer)
                self.assertEqual(events, ["emptied", "freed bb"])
                self.assertEqual(si.items_of(x), ["o:System.Collections.ArrayList[o:System.Collections.ArrayList"
                                                  "[s:a,s:bb]]"])

    def test_an_element_taken_out_of_its_list_while_converted_fails_the_read(self):
        # Converting the element asks it for its __class__, and that takes it
        # out of the list being read: nothing would keep alive what .NET
        # borrowed, so the read fails and .NET keeps nothing of the list.
        events = []

        class Leaving(str):
            @property
            def __class__(self):
                if inner:
                    del inner[:]
                    events.append("taken out")
                return str

            def __del__(self):
                events.append("freed")

        for type_name, kind, _, _ in RESIZABLE:
            with self.subTest(type=type_name):
                del events[:]
                inner = [Leaving("a")]
                x = make(type_name, kind, [])
                with self.assertRaises(RuntimeError) as caught:
                    x.append(inner)
                self.assertEqual(str(caught.exception), "Proxy error(System.ArgumentException): ValueError: "
                                 "the collection was modified during the operation\n")
                self.assertEqual(events, ["taken out", "freed"])
                self.assertEqual(inner, [])
                self.assertEqual(si.items_of(x), [])


METHODS = {
    "_IListWrapper": ["append", "insert", "extend", "remove", "pop", "clear", "index", "count", "contains", "sort",
                      "reverse", "copy"],
    "_ArrListWrapper": ["extend", "append", "insert", "remove", "pop", "clear", "index", "count", "sort", "reverse",
                        "copy", "contains"],
    "_ArrayWrapper": ["index", "count", "sort", "reverse", "copy", "contains"],
    "_IColWrapper": ["count", "copy", "contains"],
}
METHODS["_ColBaseWrapper"] = METHODS["_IListWrapper"]
METHODS["_RoColBaseWrapper"] = METHODS["_IColWrapper"]
BRIDGE_METHODS = ["get_type", "_type_of", "_cast_to", "_cast_from", "_is_assignable", "_reinterpret_obj", "_cast_as",
                  "_qelbind_asserttp"]


class Shape(unittest.TestCase):

    def test_method_tables(self):
        for name, methods in sorted(METHODS.items()):
            with self.subTest(type=name):
                own = [n for n, v in vars(getattr(I, name)).items() if type(v).__name__ == "method_descriptor"
                       or isinstance(v, staticmethod) or type(v).__name__ == "classmethod_descriptor"]
                self.assertEqual(own, methods + BRIDGE_METHODS)
                for method in methods:
                    self.assertIsNone(getattr(getattr(I, name), method).__doc__)

    def test_slots(self):
        lists = ["_IListWrapper", "_ColBaseWrapper", "_ArrListWrapper"]
        for name in METHODS:
            own = vars(getattr(I, name))
            with self.subTest(type=name):
                indexed = name in lists or name == "_ArrayWrapper"
                for slot in ("__len__", "__contains__", "__add__", "__mul__", "__rmul__"):
                    self.assertIn(slot, own)
                for slot in ("__getitem__", "__setitem__", "__delitem__"):
                    self.assertEqual(slot in own, indexed, slot)
                for slot in ("__iadd__", "__imul__"):
                    self.assertEqual(slot in own, name in lists, slot)


COLLECTION_TYPES = [("_IColWrapper", si.QUEUE), ("_IColWrapper", si.ARRAY_LIST),
                    ("_RoColBaseWrapper", si.READ_ONLY_ITEMS)]
MODIFIED = "the collection was modified during the operation"


class Collections(standin.HandleCheck, unittest.TestCase):
    """_IColWrapper and _RoColBaseWrapper: no indexing; +, * and copy() walk
    the collection with its own iterator."""

    CASES = [
        ("len", len),
        ("in", lambda c: "a" in c),
        ("not in", lambda c: 8 in c),
        ("contains", lambda c: c.contains(2.5), lambda c: 2.5 in c),
        ("contains missing", lambda c: c.contains("q"), lambda c: "q" in c),
        ("count", lambda c: c.count(None)),
        ("count missing", lambda c: c.count("q")),
        ("copy", lambda c: c.copy()),
        ("iteration", list),
        ("+ list", lambda c: c + [1, 2]),
        ("+ tuple", lambda c: c + (1,), lambda c: c + [1]),
        ("+ empty", lambda c: c + []),
        ("+ str", lambda c: c + "ab", lambda c: c + ["a", "b"]),
        ("+ iterator", lambda c: c + iter([1, 2]), lambda c: c + [1, 2]),
        ("+ dict", lambda c: c + {"k": 0}, lambda c: c + ["k"]),
        ("+ self", lambda c: c + c, lambda c: c + c),
        ("* 2", lambda c: c * 2),
        ("2 *", lambda c: 2 * c),
        ("* 0", lambda c: c * 0),
        ("* -1", lambda c: c * -1),
    ]

    def test_against_lists(self):
        for case in self.CASES:
            label, operation = case[:2]
            on_oracle = case[2] if len(case) > 2 else operation
            for type_name, kind in COLLECTION_TYPES:
                with self.subTest(case=label, type=type_name, kind=kind):
                    c = make(type_name, kind)
                    got = operation(c)
                    self.assertEqual(got, on_oracle(list(VALUES)))
                    self.assertEqual(type(got), type(on_oracle(list(VALUES))))
                    self.assertEqual(c.length, len(VALUES))

    def test_walks(self):
        walks = "SiApiEnumerable.GetEnumerator"
        for type_name, kind in COLLECTION_TYPES:
            with self.subTest(type=type_name, kind=kind):
                c = make(type_name, kind)
                for operation in (lambda: c + 5, lambda: c + None):
                    before = standin.counter(walks)
                    with self.assertRaises(ValueError) as caught:
                        operation()
                    self.assertEqual(str(caught.exception), "argument must be iterable or sequence")
                    self.assertEqual(standin.counter(walks), before)
                before = standin.counter(walks)
                self.assertEqual(c * 0, [])
                self.assertEqual(standin.counter(walks), before + 1)
                for operation in (lambda: c[0], lambda: c[0:1]):
                    self.assertRaises(TypeError, operation)

    def test_length_that_disagrees_with_the_walk(self):
        for bias in (1, -1):
            for type_name, kind in COLLECTION_TYPES:
                with self.subTest(type=type_name, bias=bias):
                    c = make(type_name, kind)
                    cs.set_length_bias(c, bias)
                    self.assertEqual(len(c), len(VALUES) + bias)
                    for operation in (lambda: c + [], lambda: c + iter([]), lambda: c * 2, lambda: c * 0,
                                      lambda: c.copy()):
                        with self.assertRaises(ValueError) as caught:
                            operation()
                        self.assertEqual(str(caught.exception), MODIFIED)

    def test_negative_length_without_error(self):
        for type_name, kind in COLLECTION_TYPES + [("_IListWrapper", si.ARRAY_LIST), ("_ArrayWrapper", si.OBJECT_ARRAY),
                                                   ("_ArrListWrapper", si.ARRAY_LIST)]:
            with self.subTest(type=type_name):
                c = make(type_name, kind)
                cs.set_length_bias(c, -100)
                for operation in (len, lambda c: c.length, lambda c: c.copy(), lambda c: c * 2, lambda c: c + []):
                    self.assertRaises(SystemError, operation, c)

    def test_failing_walk(self):
        # The iterator fails at the third item: concatenation reports the
        # walk as modified, repetition and copy() the iterator's own error.
        text = PROXY % ("System.InvalidOperationException", "The item cannot be built.")
        for type_name, kind in COLLECTION_TYPES:
            with self.subTest(type=type_name):
                c = si.untyped(getattr(I, type_name), kind, ["i:1", "i:2", "x"])
                for operation in (lambda: c + [], lambda: c + "ab", lambda: c + iter([1])):
                    with self.assertRaises(ValueError) as caught:
                        operation()
                    self.assertEqual(str(caught.exception), MODIFIED)
                for operation in (lambda: c * 2, lambda: c.copy()):
                    with self.assertRaises(RuntimeError) as caught:
                        operation()
                    self.assertEqual(str(caught.exception), text)

    def test_conversion_errors(self):
        for type_name, kind in COLLECTION_TYPES:
            c = make(type_name, kind)
            for operation in (lambda: object() in c, lambda: c.count(object()), lambda: c.contains(object())):
                with self.assertRaises(TypeError) as caught:
                    operation()
                self.assertEqual(str(caught.exception), "unknown variant type")


INT32_MAX = 2 ** 31 - 1


class ClaimedSize(object):
    """A sequence whose __len__ claims a size; asking for an item is recorded
    and fails, since a result list of that size cannot be made anyway."""

    def __init__(self, size):
        self.size = size
        self.asked = []

    def __len__(self):
        return self.size

    def __getitem__(self, index):
        self.asked.append(index)
        raise AssertionError("item %r of a sequence too long for a list" % (index,))


class SizeArithmetic(standin.HandleCheck, unittest.TestCase):
    """A length from .NET plus or times another size beyond the largest list
    raises MemoryError, as the interpreter's list does, before any item is
    fetched, walked or stored: the sum or product is checked before it is made."""

    # (label, .NET length, operation on the operand or factor)
    CASES = [
        ("+ len maxsize", 6, lambda x: x + ClaimedSize(sys.maxsize)),
        ("+ len over by one", 6, lambda x: x + ClaimedSize(sys.maxsize - 5)),
        ("+ len summing to maxsize", 6, lambda x: x + ClaimedSize(sys.maxsize - 6)),
        ("INT32_MAX + len over by one", INT32_MAX, lambda x: x + ClaimedSize(sys.maxsize - INT32_MAX + 1)),
        ("INT32_MAX + len maxsize", INT32_MAX, lambda x: x + ClaimedSize(sys.maxsize)),
        ("* maxsize", 6, lambda x: x * sys.maxsize),
        ("* half maxsize", 6, lambda x: x * (sys.maxsize // 2)),
        ("INT32_MAX * 2**32", INT32_MAX, lambda x: x * 2 ** 32),
        ("maxsize *", 6, lambda x: sys.maxsize * x),
    ]

    def subjects(self):
        for type_name, kind, _, _ in LIST_TYPES:
            yield type_name, kind
        for type_name, kind in COLLECTION_TYPES:
            yield type_name, kind

    def test_oversized_results(self):
        walks = "SiApiEnumerable.GetEnumerator"
        for label, length, operation in self.CASES:
            for type_name, kind in self.subjects():
                with self.subTest(case=label, type=type_name, kind=kind):
                    x = make(type_name, kind)
                    cs.set_length_bias(x, length - len(VALUES))
                    self.assertEqual(len(x), length)
                    walked = standin.counter(walks)
                    with cs.Tracing() as lines:
                        with self.assertRaises(MemoryError):
                            operation(x)
                        calls = lines()
                    self.assertEqual([line for line in calls if not line.endswith(".SqLength")], [])
                    self.assertEqual(standin.counter(walks), walked)
                    cs.set_length_bias(x, 0)
                    self.assertEqual(list(x), VALUES)

    def test_claimed_sizes_that_fit_are_fetched(self):
        # Below the limit the operand's items are asked for as usual.
        for type_name, kind in self.subjects():
            with self.subTest(type=type_name):
                operand = ClaimedSize(2)
                with self.assertRaises(AssertionError):
                    make(type_name, kind) + operand
                self.assertEqual(operand.asked, [0])


class ReleasedItems(standin.HandleCheck, unittest.TestCase):
    """An edit lets go of the items it drops only once the collection is whole
    again: letting go of the last reference to an object item may run Python
    code (the __del__ of an element of a list one of its properties holds),
    which may edit the very collection being edited."""

    LATE = list(range(100, 140))
    # (edit, the values left once the release appended LATE)
    EDITS = [
        ("del [0]", lambda x: x.__delitem__(0), ["one", "two"] + LATE),
        ("del [0:2]", lambda x: x.__delitem__(slice(0, 2)), ["two"] + LATE),
        ("clear", lambda x: x.clear(), LATE),
    ]

    def test_python_code_run_by_a_release_edits_the_collection(self):
        for type_name, kind, _, _ in RESIZABLE:
            for what, edit, expected in self.EDITS:
                with self.subTest(type=type_name, edit=what):
                    x = make(type_name, kind, [])
                    errors = []

                    def append_many():
                        for value in self.LATE:
                            x.append(value)

                    x.append(ss.releasing(append_many, errors))
                    x.extend(["one", "two"])
                    gc.collect()
                    edit(x)
                    gc.collect()
                    self.assertEqual(errors, [])
                    self.assertEqual(list(x), expected)


    def test_slice_assignment_whose_release_empties_the_collection(self):
        # Every item is set before the one replaced goes; its release then
        # empties the collection.
        for type_name, kind, _, _ in RESIZABLE:
            with self.subTest(type=type_name):
                x = make(type_name, kind, [])
                errors = []
                x.append(ss.releasing(x.clear, errors))
                x.extend([1, 2])
                gc.collect()
                x[0:2] = make(type_name, kind, ["p", "q"])
                gc.collect()
                self.assertEqual(errors, [])
                self.assertEqual(list(x), [])

    def test_pop_takes_the_item_out_before_handing_it_over(self):
        # Building the wrapper of the object popped runs Python code (an
        # import), which finds the collection without it and empties it.
        for type_name, kind, _, _ in RESIZABLE:
            with self.subTest(type=type_name):
                x = make(type_name, kind, [])
                x.append(vantrel.Q3DObject("held"))
                x.extend([1, 2])
                seen = []
                with ss.on_import(lambda: (seen.append(list(x)), x.clear())):
                    popped = x.pop(0)
                self.assertEqual(seen, [[1, 2]])
                self.assertEqual(list(x), [])
                self.assertEqual(si.mirth_text(popped), "Zantor.Vantrel.Q3DObject")


class Leaks(unittest.TestCase):

    def test_no_handles_left(self):
        before = standin.live_handles()
        for type_name, kind, _, resizable in LIST_TYPES:
            x = make(type_name, kind)
            x[1:4], x.copy(), x + x, x * 3, list(x), x.index("a")
            if resizable:
                x.pop(), x.extend(x), x.append([1, 2])
            del x
        gc.collect()
        self.assertEqual(standin.live_handles(), before)

    def test_loop_of_list_operations_keeps_memory_flat(self):
        lists = [make(type_name, kind) for type_name, kind, _, _ in LIST_TYPES]

        def work():
            for x in lists:
                x[0], x[-1], x[1:5:2], x[::-1], x.copy(), x + ["t"], x * 2, "a" in x, x.count(None)
                x[0] = "w"
                x[::2] = ("u", "v", "w")
                try:
                    x[9]
                except IndexError:
                    pass
                try:
                    x[0:2] = [1]
                except ValueError:
                    pass
                if x.__class__ is not I._ArrayWrapper:
                    x.append(1)
                    x.insert(0, 2.5)
                    x.extend((None, "e"))
                    x += [4]
                    x.pop()
                    x.pop(0)
                    x.remove(None)
                    del x[-2:]
                    try:
                        x.pop(99)
                    except IndexError:
                        pass

        # About 40 000 operations: a leak of one object per operation would
        # show as tens of thousands of blocks.
        for _ in range(100):
            work()
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(500):
            work()
        gc.collect()
        grown = sys.getallocatedblocks() - before
        self.assertLess(grown, 1000)
        for x in lists:
            self.assertEqual(len(x), len(VALUES))


class PendingErrorWins(standin.HandleCheck, unittest.TestCase):
    """An error .NET leaves pending ends an operation whatever status the
    delegate answers: it is never replaced by the IndexError of the status."""

    MISREPORTED = PROXY % ("System.InvalidOperationException", "Misreported failure")

    def misreport_next(self, method, status):
        bridge = si.bridge()
        bridge.standin_misreport_next.argtypes = [ctypes.c_char_p, ctypes.c_int]
        bridge.standin_misreport_next(method.encode(), status)

    def test_statuses_with_an_error_pending(self):
        cases = [
            ("SqGetItem", 2, lambda x: x[0]),
            ("SqSetItem", 2, lambda x: x.__setitem__(0, 1)),
            ("Pop", 1, lambda x: x.pop()),
            ("Pop", 2, lambda x: x.pop(0)),
        ]
        for method, status, action in cases:
            for type_name, kind, _, resizable in LIST_TYPES:
                if method == "Pop" and not resizable:
                    continue
                with self.subTest(method=method, status=status, type=type_name):
                    subject = make(type_name, kind)
                    self.misreport_next(method, status)
                    with self.assertRaises(RuntimeError) as caught:
                        action(subject)
                    self.assertEqual(str(caught.exception), self.MISREPORTED)


if __name__ == "__main__":
    unittest.main()
