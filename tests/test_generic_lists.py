"""The generic lists of objects of zantor.vantrel._wrpgen._generic: the 23
_IListWrapper_<H> types over .NET IList<T> of wrapped objects.

Every list operation is checked against a plain Python list (the oracle) on
two element types: Node, a wrapped class (the list of a Group), and
AnimationClip, a class not wrapped in this build, whose elements cross only as
None (a list made by the stand-in, holding named .NET clips Python cannot
read). What the .NET side receives is read from the stand-in's journal, and
what the list holds from the stand-in itself.
"""
import gc
import os
import sys
import unittest

import zantor.vantrel as vantrel

import generic_standin as gs
import interop_standin as si
from list_operations import delitem, iadd, imul, setitem
import scene_standin as ss
import standin

G = vantrel._wrpgen._generic
NodeList = G._IListWrapper_BA8236A1
ClipList = G._IListWrapper_620C2E03
CATALOGUE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "catalogue")

NAMES = "abcdz"
NODE_VALUES = ["a", "b", None, "c", "a", "d"]
CLIP = "zantor.vantrel.animation.AnimationClip"
PROXY = "Proxy error(%s): %s"
OOR = "the index (%d) is out of the INT32 range"
SIZE = "attempt to assign sequence of size %d to extended slice of size %d"
CANT_NODE = "can't build Node value from '%s'"


def generic_lines(family=None):
    """The (family, hash, element) lines of catalogue/generic.txt."""
    rows = []
    with open(os.path.join(CATALOGUE, "generic.txt")) as handle:
        for raw in handle:
            words = raw.split("#", 1)[0].split()
            if words and (family is None or words[0] == family):
                rows.append((words[0], words[1], words[2]))
    return rows


def registered_generic_names():
    """The names registration.txt lists in zantor.vantrel._wrpgen._generic."""
    names, inside = [], False
    with open(os.path.join(CATALOGUE, "registration.txt")) as handle:
        for raw in handle:
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "module":
                inside = words[1] == "zantor.vantrel._wrpgen._generic"
            elif inside:
                names.append(words[0])
    return names


class Nodes(object):
    """Node wrappers by name, and the two sides' element functions."""

    def __init__(self):
        self.pool = dict((name, vantrel.Node(name)) for name in NAMES)

    def element(self, name):
        return None if name is None else self.pool[name]

    @staticmethod
    def name(name):
        return name


NOTHING = object()


def norm(value, subject=NOTHING):
    """A result comparable between a list wrapper and its oracle: element
    wrappers by name, lists element by element, the subject itself marked."""
    if value is subject:
        return "<self>"
    if isinstance(value, list):
        return [norm(item) for item in value]
    if isinstance(value, vantrel.Node):
        return value.name
    return value


def ordered(x, e):
    # The stand-in's order: null elements first, then objects by name.
    x.sort(key=lambda v: (v is not None, v or ""))


def ordered_down(x, e):
    x.sort(key=lambda v: (v is not None, v or ""), reverse=True)


S = slice

# (label, operation on (x, e)[, the operation on the oracle where it differs])
NODE_CASES = [
    # Item access and slice reading
    ("len", lambda x, e: len(x)),
    ("bool", lambda x, e: bool(x)),
    ("length", lambda x, e: x.length, lambda x, e: len(x)),
    ("x[0]", lambda x, e: x[0]),
    ("x[-1]", lambda x, e: x[-1]),
    ("x[True]", lambda x, e: x[True]),
    ("x[2] (null)", lambda x, e: x[2]),
    ("x[1:4]", lambda x, e: x[1:4]),
    ("x[::-1]", lambda x, e: x[::-1]),
    ("x[::2]", lambda x, e: x[::2]),
    ("x[1::3]", lambda x, e: x[1::3]),
    ("x[-100:100]", lambda x, e: x[-100:100]),
    ("x[5:1]", lambda x, e: x[5:1]),
    ("x[4:1:-1]", lambda x, e: x[4:1:-1]),
    ("x[::2**70]", lambda x, e: x[::2 ** 70]),
    ("x[2**70::-2**70]", lambda x, e: x[2 ** 70::-2 ** 70]),
    ("iteration", lambda x, e: list(x)),
    ("reversed", lambda x, e: list(reversed(x))),
    ("x[0] =", setitem(0, lambda e: e("z"))),
    ("x[-1] = None", setitem(-1, None)),
    ("x[True] =", setitem(True, lambda e: e("d"))),
    ("del x[0]", delitem(0)),
    ("del x[-1]", delitem(-1)),
    # Slice assignment and deletion
    ("x[::2] = tuple", setitem(S(None, None, 2), lambda e: (e("z"), None, e("b")))),
    ("x[1::2] = list", setitem(S(1, None, 2), lambda e: [e("c"), e("c"), None])),
    ("x[::-1] = list", setitem(S(None, None, -1), lambda e: [e(n) for n in "abcdza"])),
    ("x[1:3] = tuple", setitem(S(1, 3), lambda e: (e("z"), e("a")))),
    ("x[1:1] = []", setitem(S(1, 1), [])),
    ("x[::-1] = x", lambda x, e: x.__setitem__(S(None, None, -1), x),
     lambda x, e: x.__setitem__(S(None, None, -1), list(x))),
    ("x[:] = x", lambda x, e: x.__setitem__(S(None, None), x), lambda x, e: x.__setitem__(S(None, None), list(x))),
    ("x[1:3] = x[3:5]", lambda x, e: x.__setitem__(S(1, 3), x[3:5])),
    ("del x[1:3]", delitem(S(1, 3))),
    ("del x[::2]", delitem(S(None, None, 2))),
    ("del x[::-2]", delitem(S(None, None, -2))),
    ("del x[::-1]", delitem(S(None, None, -1))),
    ("del x[4:1:-1]", delitem(S(4, 1, -1))),
    ("del x[5:1]", delitem(S(5, 1))),
    ("del x[:]", delitem(S(None, None))),
    ("del x[-2:]", delitem(S(-2, None))),
    ("del x[::2**70]", delitem(S(None, None, 2 ** 70))),
    # Extend, insert, pop and the in-place operators
    ("append", lambda x, e: x.append(e("z"))),
    ("append None", lambda x, e: x.append(None)),
    ("insert 0", lambda x, e: x.insert(0, e("z"))),
    ("insert -1", lambda x, e: x.insert(-1, e("z"))),
    ("insert past the end", lambda x, e: x.insert(100, e("z"))),
    ("insert before the start", lambda x, e: x.insert(-100, None)),
    ("extend list", lambda x, e: x.extend([e("z"), None])),
    ("extend tuple", lambda x, e: x.extend((e("b"),))),
    ("extend iterator", lambda x, e: x.extend(iter([e("c")]))),
    ("extend generator", lambda x, e: x.extend(e(n) for n in "zz")),
    ("extend empty", lambda x, e: x.extend([])),
    ("extend self", lambda x, e: x.extend(x), lambda x, e: x.extend(list(x))),
    ("+= list", lambda x, e: iadd(x, [e("z")])),
    ("+= self", lambda x, e: iadd(x, x), lambda x, e: iadd(x, list(x))),
    ("*= 2", lambda x, e: imul(x, 2)),
    ("*= 1", lambda x, e: imul(x, 1)),
    ("*= 0", lambda x, e: imul(x, 0)),
    ("*= -1", lambda x, e: imul(x, -1)),
    ("pop", lambda x, e: x.pop()),
    ("pop None", lambda x, e: x.pop(None), lambda x, e: x.pop()),
    ("pop 0", lambda x, e: x.pop(0)),
    ("pop -1", lambda x, e: x.pop(-1)),
    ("pop 2 (null)", lambda x, e: x.pop(2)),
    ("pop -6", lambda x, e: x.pop(-6)),
    ("pop True", lambda x, e: x.pop(True)),
    ("remove", lambda x, e: x.remove(e("a"))),
    ("remove None", lambda x, e: x.remove(None)),
    ("clear", lambda x, e: x.clear()),
    # Concatenation, repetition and copy
    ("+ list", lambda x, e: x + [e("z"), 1]),
    ("+ tuple", lambda x, e: x + (e("z"),), lambda x, e: x + [e("z")]),
    ("+ empty", lambda x, e: x + []),
    ("+ str", lambda x, e: x + "ab", lambda x, e: x + ["a", "b"]),
    ("+ iterator", lambda x, e: x + iter([1, 2]), lambda x, e: x + [1, 2]),
    ("+ dict", lambda x, e: x + {"k": 1}, lambda x, e: x + ["k"]),
    ("+ range", lambda x, e: x + range(2), lambda x, e: x + [0, 1]),
    ("+ self", lambda x, e: x + x),
    ("* 2", lambda x, e: x * 2),
    ("2 *", lambda x, e: 2 * x),
    ("* 0", lambda x, e: x * 0),
    ("* -3", lambda x, e: x * -3),
    ("copy", lambda x, e: x.copy()),
    # Search and reordering
    ("in", lambda x, e: e("c") in x),
    ("not in", lambda x, e: e("z") in x),
    ("None in", lambda x, e: None in x),
    ("contains", lambda x, e: x.contains(e("b")), lambda x, e: e("b") in x),
    ("contains missing", lambda x, e: x.contains(e("z")), lambda x, e: e("z") in x),
    ("count", lambda x, e: x.count(e("a"))),
    ("count None", lambda x, e: x.count(None)),
    ("count missing", lambda x, e: x.count(e("z"))),
    ("index", lambda x, e: x.index(e("a"))),
    ("index None", lambda x, e: x.index(None)),
    ("index start", lambda x, e: x.index(e("a"), 1)),
    ("index negative start", lambda x, e: x.index(e("d"), -3)),
    ("index start stop", lambda x, e: x.index(e("c"), 1, 5)),
    ("reverse", lambda x, e: x.reverse()),
    ("sort", lambda x, e: x.sort(), ordered),
    ("sort None", lambda x, e: x.sort(None), ordered),
    ("sort key None", lambda x, e: x.sort(key=None), ordered),
    ("sort reverse", lambda x, e: x.sort(reverse=True), ordered_down),
    ("sort positional", lambda x, e: x.sort(None, True), ordered_down),
    ("sort reverse=1", lambda x, e: x.sort(reverse=1), ordered_down),
]

CLIP_VALUES = [None, "p", None, "q", None]

# Cases that never read a clip: only None crosses, positions of nulls read.
CLIP_CASES = [
    ("len", lambda x, e: len(x)),
    ("bool", lambda x, e: bool(x)),
    ("length", lambda x, e: x.length, lambda x, e: len(x)),
    ("x[0]", lambda x, e: x[0]),
    ("x[-1]", lambda x, e: x[-1]),
    ("x[True + 1]", lambda x, e: x[True + 1]),
    ("x[::2]", lambda x, e: x[::2]),
    ("x[::-2]", lambda x, e: x[::-2]),
    ("x[5:1]", lambda x, e: x[5:1]),
    ("x[1] = None", setitem(1, None)),
    ("x[-2] = None", setitem(-2, None)),
    ("x[::2] = tuple", setitem(S(None, None, 2), (None, None, None))),
    ("x[1:3] = list", setitem(S(1, 3), [None, None])),
    ("x[::-1] = x", lambda x, e: x.__setitem__(S(None, None, -1), x),
     lambda x, e: x.__setitem__(S(None, None, -1), list(x))),
    ("x[:] = x", lambda x, e: x.__setitem__(S(None, None), x), lambda x, e: x.__setitem__(S(None, None), list(x))),
    ("x[1:1] = []", setitem(S(1, 1), [])),
    ("del x[0]", delitem(0)),
    ("del x[1:3]", delitem(S(1, 3))),
    ("del x[::2]", delitem(S(None, None, 2))),
    ("del x[::-1]", delitem(S(None, None, -1))),
    ("del x[:]", delitem(S(None, None))),
    ("append None", lambda x, e: x.append(None)),
    ("insert 0", lambda x, e: x.insert(0, None)),
    ("insert -1", lambda x, e: x.insert(-1, None)),
    ("extend list", lambda x, e: x.extend([None, None])),
    ("extend tuple", lambda x, e: x.extend((None,))),
    ("extend generator", lambda x, e: x.extend(None for _ in range(2))),
    ("extend self", lambda x, e: x.extend(x), lambda x, e: x.extend(list(x))),
    ("+= list", lambda x, e: iadd(x, [None])),
    ("+= self", lambda x, e: iadd(x, x), lambda x, e: iadd(x, list(x))),
    ("*= 2", lambda x, e: imul(x, 2)),
    ("*= 0", lambda x, e: imul(x, 0)),
    ("pop", lambda x, e: x.pop()),
    ("pop None", lambda x, e: x.pop(None), lambda x, e: x.pop()),
    ("pop 0", lambda x, e: x.pop(0)),
    ("pop 2", lambda x, e: x.pop(2)),
    ("remove None", lambda x, e: x.remove(None)),
    ("clear", lambda x, e: x.clear()),
    ("None in", lambda x, e: None in x),
    ("contains", lambda x, e: x.contains(None), lambda x, e: None in x),
    ("count None", lambda x, e: x.count(None)),
    ("index None", lambda x, e: x.index(None)),
    ("index None start", lambda x, e: x.index(None, 1)),
    ("index None start stop", lambda x, e: x.index(None, 3, 5)),
    ("reverse", lambda x, e: x.reverse()),
    ("sort", lambda x, e: x.sort(), ordered),
    ("sort reverse", lambda x, e: x.sort(reverse=True), ordered_down),
    ("+ (after clearing)", lambda x, e: (x.clear(), x + [None])[1]),
    ("copy (after removing the clips)", lambda x, e: (x.__delitem__(S(1, 4, 2)), x.copy())[1]),
]


class Oracle(standin.HandleCheck, unittest.TestCase):
    """The lists behave as a Python list holding the same elements."""

    def node_list(self, nodes, values=NODE_VALUES):
        x = vantrel.Group("g").nodes
        x.extend([nodes.element(name) for name in values])
        return x

    def check(self, label, operation, on_oracle, x, oracle, element):
        with self.subTest(case=label):
            expected = norm(on_oracle(oracle, lambda name: name), oracle)
            got = norm(operation(x, element), x)
            self.assertEqual(got, expected)
            self.assertEqual(gs.items_of(x), oracle)

    def test_node_list(self):
        nodes = Nodes()
        for case in NODE_CASES:
            label, operation = case[:2]
            on_oracle = case[2] if len(case) > 2 else operation
            x = self.node_list(nodes)
            self.assertIs(type(x), NodeList)
            self.check(label, operation, on_oracle, x, list(NODE_VALUES), nodes.element)

    def test_pending_element_list(self):
        for case in CLIP_CASES:
            label, operation = case[:2]
            on_oracle = case[2] if len(case) > 2 else operation
            x = gs.new_list("620C2E03", ["n" if v is None else "o:" + v for v in CLIP_VALUES])
            self.assertIs(type(x), ClipList)
            self.check(label, operation, on_oracle, x, list(CLIP_VALUES), lambda name: None)

    def test_empty_lists(self):
        nodes = Nodes()
        cases = [("len", lambda x, e: len(x)), ("x[:]", lambda x, e: x[:]), ("x[::-1]", lambda x, e: x[::-1]),
                 ("copy", lambda x, e: x.copy()), ("* 5", lambda x, e: x * 5), ("+ [1]", lambda x, e: x + [1]),
                 ("* max", lambda x, e: x * sys.maxsize), ("in", lambda x, e: None in x),
                 ("x[1:1] = []", setitem(S(1, 1), [])), ("del x[:]", delitem(S(None, None))),
                 ("extend", lambda x, e: x.extend([e("a")]))]
        for label, operation in cases:
            self.check(label, operation, operation, self.node_list(nodes, []), [], nodes.element)
            if label != "extend":
                self.check(label, operation, operation, gs.new_list("620C2E03"), [], lambda name: None)

    def test_slices_of_every_form(self):
        nodes = Nodes()
        x = self.node_list(nodes)
        bounds = [None, -8, -6, -5, -1, 0, 1, 3, 5, 6, 8, -2 ** 70, 2 ** 70]
        steps = [None, 1, 2, 3, -1, -2, -5, 2 ** 70, -2 ** 70]
        mismatches = [S(a, b, c) for c in steps for a in bounds for b in bounds
                      if norm(x[a:b:c]) != NODE_VALUES[a:b:c]]
        self.assertEqual(mismatches, [])

    def test_slice_assignment_and_deletion_of_every_form(self):
        nodes = Nodes()
        bounds = [None, -7, -4, -1, 0, 2, 5, 7]
        steps = [None, 1, 2, -1, -3]
        mismatches = []
        for key in [S(a, b, c) for c in steps for a in bounds for b in bounds]:
            x = self.node_list(nodes)
            oracle = list(NODE_VALUES)
            replacement = ["z" if k % 2 else None for k in range(len(oracle[key]))]
            oracle[key] = replacement
            x[key] = tuple(nodes.element(name) for name in replacement)
            if gs.items_of(x) != oracle:
                mismatches.append(("assign", key))
            x = self.node_list(nodes)
            oracle = list(NODE_VALUES)
            del oracle[key]
            del x[key]
            if gs.items_of(x) != oracle:
                mismatches.append(("delete", key))
        self.assertEqual(mismatches, [])

    def test_reads_make_new_wrappers_of_the_declared_class(self):
        nodes = Nodes()
        x = self.node_list(nodes)
        first, second = x[0], x[0]
        self.assertIs(type(first), vantrel.Node)
        self.assertIsNot(first, second)
        self.assertIsNot(first, nodes.pool["a"])
        self.assertTrue(first == second == nodes.pool["a"])
        repeated = x * 2
        self.assertIs(repeated[1], repeated[1 + len(NODE_VALUES)])
        for result in (x[:], x.copy(), x + [], x * 1):
            self.assertIs(type(result), list)
        # A Q3DObject wrapper of a node is a Node element; of a scene it is not.
        as_object = vantrel.Q3DObject._cast_to(nodes.pool["z"]).value
        self.assertIs(type(as_object), vantrel.Q3DObject)
        x.append(as_object)
        self.assertTrue(x[-1] == nodes.pool["z"])
        scene = vantrel.Q3DObject._cast_to(vantrel.Scene()).value
        with self.assertRaises(TypeError) as caught:
            x.append(scene)
        self.assertEqual(str(caught.exception), CANT_NODE % "zantor.vantrel.Q3DObject")

    def test_two_reads_of_a_property_are_one_list(self):
        group = vantrel.Group("g")
        first, second = group.nodes, group.nodes
        self.assertIsNot(first, second)
        self.assertTrue(first == second)
        first.append(vantrel.Node("n"))
        self.assertEqual([n.name for n in second], ["n"])


def error_cases():
    """(label, operation, exception, text; None: the interpreter's own) on a
    Node list of NODE_VALUES."""
    return [
        ("x[6]", lambda x, e: x[6], IndexError, "list index out of range"),
        ("x[-7]", lambda x, e: x[-7], IndexError, "list index out of range"),
        ("x[2**31]", lambda x, e: x[2 ** 31], OverflowError, OOR % 2 ** 31),
        ("x[-2**31-7]", lambda x, e: x[-2 ** 31 - 7], OverflowError, OOR % (-2 ** 31 - 1)),
        ("x[2**70]", lambda x, e: x[2 ** 70], IndexError, None),
        ("x[::0]", lambda x, e: x[::0], ValueError, "slice step cannot be zero"),
        ("x['a':]", lambda x, e: x["a":], TypeError, "slice indices must be integers or None or have an __index__ method"),
        ("x[1.5]", lambda x, e: x[1.5], TypeError, "list indices must be integers or slices, not float"),
        ("x['a']", lambda x, e: x["a"], TypeError, "list indices must be integers or slices, not str"),
        ("x[6] =", setitem(6, None), IndexError, "list index out of range"),
        ("x[2**31] =", setitem(2 ** 31, None), OverflowError, OOR % 2 ** 31),
        ("x[None] =", setitem(None, None), TypeError, "list indices must be integers or slices, not NoneType"),
        ("x[0] = 'a'", setitem(0, "a"), TypeError, CANT_NODE % "str"),
        ("x[0] = scene", setitem(0, lambda e: vantrel.Scene()), TypeError, CANT_NODE % "zantor.vantrel.Scene"),
        ("x[0:2] = 3 items", setitem(S(0, 2), [None] * 3), ValueError, SIZE % (3, 2)),
        ("x[:] = []", setitem(S(None, None), []), ValueError, SIZE % (0, 6)),
        ("x[::2] = range(2)", setitem(S(None, None, 2), range(2)), ValueError, SIZE % (2, 3)),
        ("x[:2] = set", setitem(S(None, 2), {1, 2}), TypeError, "must assign iterable to extended slice"),
        ("x[:2] = generator", setitem(S(None, 2), (None for _ in range(2))), TypeError,
         "must assign iterable to extended slice"),
        ("x[:1] = 5", setitem(S(None, 1), 5), TypeError, "must assign iterable to extended slice"),
        ("x[:2] = 'ab'", setitem(S(None, 2), "ab"), TypeError, CANT_NODE % "str"),
        ("del x[6]", delitem(6), IndexError, "list index out of range"),
        ("del x[2**31]", delitem(2 ** 31), OverflowError, OOR % 2 ** 31),
        ("del x[::0]", delitem(S(None, None, 0)), ValueError, "slice step cannot be zero"),
        ("del x[1.5]", delitem(1.5), TypeError, "list indices must be integers or slices, not float"),
        ("x + 5", lambda x, e: x + 5, ValueError, "argument must be iterable or sequence"),
        ("x + None", lambda x, e: x + None, ValueError, "argument must be iterable or sequence"),
        ("'abc' in x", lambda x, e: "abc" in x, TypeError, CANT_NODE % "str"),
        ("contains 3", lambda x, e: x.contains(3), TypeError, CANT_NODE % "int"),
        ("remove 3.5", lambda x, e: x.remove(3.5), TypeError, CANT_NODE % "float"),
        ("remove missing", lambda x, e: x.remove(e("z")), ValueError, "list.remove(x): x not in list"),
        ("append 1", lambda x, e: x.append(1), TypeError, CANT_NODE % "int"),
        ("insert 2**31", lambda x, e: x.insert(2 ** 31, None), OverflowError, OOR % 2 ** 31),
        ("insert 'a'", lambda x, e: x.insert(0, "a"), TypeError, CANT_NODE % "str"),
        ("insert one argument", lambda x, e: x.insert(0), TypeError, None),
        ("index missing", lambda x, e: x.index(e("z")), ValueError, "value is not in list"),
        ("index start 2**31", lambda x, e: x.index(None, 2 ** 31), OverflowError, OOR % 2 ** 31),
        ("index stop", lambda x, e: x.index(None, 0, -2 ** 31 - 1), OverflowError, OOR % (-2 ** 31 - 1)),
        ("index both", lambda x, e: x.index(None, 2 ** 31, 2 ** 32), OverflowError, OOR % 2 ** 31),
        ("index keyword", lambda x, e: x.index(None, start=1), TypeError, None),
        ("index 'a'", lambda x, e: x.index("a"), TypeError, CANT_NODE % "str"),
        ("count object", lambda x, e: x.count(object()), TypeError, CANT_NODE % "object"),
        ("sort key", lambda x, e: x.sort(key=len), ValueError, "custom sorting key is not supported"),
        ("pop 6", lambda x, e: x.pop(6), IndexError, "pop index out of range"),
        ("pop 2**31", lambda x, e: x.pop(2 ** 31), OverflowError, OOR % 2 ** 31),
        ("pop 2**70", lambda x, e: x.pop(2 ** 70), OverflowError, None),
        ("pop 1.5", lambda x, e: x.pop(1.5), TypeError, "argument should be integer or None, not 'float'"),
        ("pop 'a'", lambda x, e: x.pop("a"), TypeError, "argument should be integer or None, not 'str'"),
        ("pop 1, 2", lambda x, e: x.pop(1, 2), TypeError, "pop() takes at most 1 argument (2 given)"),
        ("extend 5", lambda x, e: x.extend(5), ValueError, "argument must be iterable or sequence"),
        ("extend None", lambda x, e: x.extend(None), ValueError, "argument must be iterable or sequence"),
        ("extend 'ab'", lambda x, e: x.extend("ab"), TypeError, CANT_NODE % "str"),
        ("*= 2**31", lambda x, e: imul(x, 2 ** 31), OverflowError,
         "the value of 'count' (2147483648) is out of the INT32 range"),
        ("*= -2**31-1", lambda x, e: imul(x, -2 ** 31 - 1), OverflowError,
         "the value of 'count' (-2147483649) is out of the INT32 range"),
        ("+= 5", lambda x, e: iadd(x, 5), ValueError, "argument must be iterable or sequence"),
        ("x * huge", lambda x, e: x * (sys.maxsize // 2), MemoryError, None),
        ("length =", lambda x, e: setattr(x, "length", 3), AttributeError, None),
        ("call", lambda x, e: NodeList(), TypeError, "type has no available constructor"),
        ("subclass", lambda x, e: type("Sub", (NodeList,), {}), TypeError, None),
    ]


class Errors(standin.HandleCheck, unittest.TestCase):

    def test_errors(self):
        nodes = Nodes()
        for label, operation, error, text in error_cases():
            with self.subTest(case=label):
                x = vantrel.Group("g").nodes
                x.extend([nodes.element(name) for name in NODE_VALUES])
                with self.assertRaises(error) as caught:
                    operation(x, nodes.element)
                if text is not None:
                    self.assertEqual(str(caught.exception), text)
                # A refusal changes nothing on the .NET side.
                self.assertEqual(gs.items_of(x), NODE_VALUES)

    def test_partial_changes_stay(self):
        nodes = Nodes()
        x = vantrel.Group("g").nodes
        x.extend([nodes.element(name) for name in NODE_VALUES])
        with self.assertRaises(TypeError):
            x[::2] = [nodes.pool["z"], "s", nodes.pool["z"]]
        self.assertEqual(gs.items_of(x), ["z"] + NODE_VALUES[1:])
        with self.assertRaises(TypeError):
            x.extend([nodes.pool["b"], 5, nodes.pool["c"]])
        self.assertEqual(gs.items_of(x)[-1], "b")

        def failing():
            yield nodes.pool["d"]
            raise KeyError("generator failed")
        with self.assertRaises(KeyError):
            x.extend(failing())
        self.assertEqual(gs.items_of(x)[-1], "d")

    def test_operands_that_fail(self):
        nodes = Nodes()

        class Broken(object):
            def __len__(self):
                return 2

            def __getitem__(self, index):
                if index == 1:
                    raise IndexError("broken at 1")
                return nodes.pool["z"]

        x = vantrel.Group("g").nodes
        x.extend([nodes.element(name) for name in NODE_VALUES])
        with self.assertRaises(IndexError) as caught:
            x[0:2] = Broken()
        self.assertEqual(str(caught.exception), "broken at 1")
        self.assertEqual(gs.items_of(x)[:2], ["z", "b"])
        with self.assertRaises(IndexError):
            x + Broken()
        with self.assertRaises(IndexError):
            x.extend(Broken())
        self.assertEqual(gs.items_of(x)[-1], "z")

    def test_a_class_wrapped_later_crosses(self):
        # Post-processing steps were a pending element class; now that the
        # class is wrapped, the same list reads and takes them as its own.
        x = gs.new_list("1588A005", ["n", "o:p", "n", "o:q"])
        gc.collect()
        handles = standin.live_handles()
        read = x[1]
        self.assertIs(type(read), vantrel.render.PostProcessing)
        self.assertEqual(read.name, "p")
        self.assertEqual([None if v is None else v.name for v in list(x)], [None, "p", None, "q"])
        self.assertEqual([v.name for v in x[1::2]], ["p", "q"])
        with self.assertRaises(TypeError) as caught:
            x.append(5)
        self.assertEqual(str(caught.exception), "can't build PostProcessing value from 'int'")
        del caught
        x.append(read)
        self.assertEqual(x.index(read), 1)
        self.assertEqual(x.pop(1).name, "p")
        self.assertEqual(gs.items_of(x), [None, None, "q", "p"])
        del read
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)


class NetArguments(standin.HandleCheck, unittest.TestCase):
    """What the bridge classes receive."""

    def journal_of(self, operation, values=NODE_VALUES):
        nodes = Nodes()
        x = vantrel.Group("g").nodes
        x.extend([nodes.element(name) for name in values])
        with gs.Journal() as lines:
            operation(x, nodes.element)
            return lines()

    def test_arguments(self):
        L, C = "SiApiCntList_BA8236A1", "SiApiCntCollection_BA8236A1"
        five = ["a", "b", "c", "d", "z"]
        cases = [
            ("x[-1] on empty", lambda x, e: self.assertRaises(IndexError, lambda: x[-1]), [], [L + ".SqGetItem -1"]),
            ("x[-8] on six", lambda x, e: self.assertRaises(IndexError, lambda: x[-8]), NODE_VALUES,
             [L + ".SqGetItem -2"]),
            ("x[-2**31-1] on six", lambda x, e: self.assertRaises(IndexError, lambda: x[-2 ** 31 - 1]), NODE_VALUES,
             [L + ".SqGetItem -2147483643"]),
            ("x[::-2]", lambda x, e: x[::-2], NODE_VALUES,
             [L + ".SqGetItemNoCheck 5", L + ".SqGetItemNoCheck 3", L + ".SqGetItemNoCheck 1"]),
            ("reversed", lambda x, e: list(reversed(x)), ["a", "b"], [L + ".SqGetItem 1", L + ".SqGetItem 0"]),
            ("x[5:1]", lambda x, e: x[5:1], NODE_VALUES, []),
            ("x[1] = None", setitem(1, None), NODE_VALUES, [L + ".SqSetItem 1 n"]),
            ("x[0:2] = (a, None)", setitem(S(0, 2), lambda e: (e("a"), None)), NODE_VALUES,
             [L + ".SqSetItemNoChek 0 o:a", L + ".SqSetItemNoChek 1 n"]),
            ("x[0:2] = range-like", setitem(S(0, 2), lambda e: Seq(e("z"), e("c"))), NODE_VALUES,
             [L + ".SqSetItem 0 o:z", L + ".SqSetItem 1 o:c"]),
            ("x[0:2] = 3 items", lambda x, e: self.assertRaises(ValueError, setitem(S(0, 2), [None] * 3), x, e),
             NODE_VALUES, []),
            ("x[1:1] = []", setitem(S(1, 1), []), NODE_VALUES, []),
            ("del x[::2] of five", delitem(S(None, None, 2)), five, [L + ".MpRemoveItems 4 3 -2"]),
            ("del x[1:4] of five", delitem(S(1, 4)), five, [L + ".MpRemoveItems 3 3 -1"]),
            ("del x[::-1] of five", delitem(S(None, None, -1)), five, [L + ".MpRemoveItems 4 5 -1"]),
            ("del x[4:2] of five", delitem(S(4, 2)), five, [L + ".MpRemoveItems 3 0 -1"]),
            ("del x[:] of none", delitem(S(None, None)), [], [L + ".MpRemoveItems 0 0 -1"]),
            ("del x[::2**70]", delitem(S(None, None, 2 ** 70)), five, [L + ".MpRemoveItems 0 1 -2147483647"]),
            ("del x[0]", delitem(0), five, [L + ".RemoveAt 0"]),
            ("index(v)", lambda x, e: x.index(e("a")), NODE_VALUES, [L + ".IndexBy 0 0 0 0 o:a"]),
            ("index(v, 1)", lambda x, e: x.index(e("a"), 1), NODE_VALUES, [L + ".IndexBy 1 1 0 0 o:a"]),
            ("index(v, -1, 9)", lambda x, e: self.assertRaises(ValueError, x.index, e("b"), -1, 9), NODE_VALUES,
             [L + ".IndexBy 1 -1 1 9 o:b"]),
            ("index(None)", lambda x, e: x.index(None), NODE_VALUES, [L + ".IndexBy 0 0 0 0 n"]),
            ("count", lambda x, e: x.count(None), NODE_VALUES, [L + ".CountOf n"]),
            ("sort(None, True)", lambda x, e: x.sort(None, True), five, [L + ".Sort 1"]),
            ("sort()", lambda x, e: x.sort(), five, [L + ".Sort 0"]),
            ("sort(key=len)", lambda x, e: self.assertRaises(ValueError, x.sort, key=len), five, []),
            ("reverse", lambda x, e: x.reverse(), five, [L + ".Reverse"]),
            ("pop()", lambda x, e: x.pop(), NODE_VALUES, [L + ".Pop 0 0"]),
            ("pop(None)", lambda x, e: x.pop(None), NODE_VALUES, [L + ".Pop 0 0"]),
            ("pop(-1)", lambda x, e: x.pop(-1), NODE_VALUES, [L + ".Pop 1 -1"]),
            ("pop(True)", lambda x, e: x.pop(True), NODE_VALUES, [L + ".Pop 1 1"]),
            ("pop(1.5)", lambda x, e: self.assertRaises(TypeError, x.pop, 1.5), NODE_VALUES, []),
            ("insert(-1, v)", lambda x, e: x.insert(-1, e("z")), NODE_VALUES, [L + ".Insert -1 o:z"]),
            ("insert(2**31, v)", lambda x, e: self.assertRaises(OverflowError, x.insert, 2 ** 31, None),
             NODE_VALUES, []),
            ("*= 0", lambda x, e: imul(x, 0), NODE_VALUES, [L + ".SqInplaceRepeat 0"]),
            ("*= -1", lambda x, e: imul(x, -1), NODE_VALUES, [L + ".SqInplaceRepeat -1"]),
            ("*= 2**31", lambda x, e: self.assertRaises(OverflowError, imul, x, 2 ** 31), NODE_VALUES, []),
            ("append", lambda x, e: x.append(e("z")), [], [C + ".Add o:z"]),
            ("extend list", lambda x, e: x.extend([e("a"), None]), [], [C + ".Add o:a", C + ".Add n"]),
            ("extend empty", lambda x, e: x.extend(""), NODE_VALUES, []),
            ("extend 5", lambda x, e: self.assertRaises(ValueError, x.extend, 5), NODE_VALUES, []),
            ("remove", lambda x, e: x.remove(e("c")), NODE_VALUES, [C + ".Remove o:c"]),
            ("in", lambda x, e: e("c") in x, NODE_VALUES, [C + ".SqContains o:c"]),
            ("None in", lambda x, e: None in x, NODE_VALUES, [C + ".SqContains n"]),
            ("clear", lambda x, e: x.clear(), NODE_VALUES, [C + ".Clear"]),
        ]
        for label, operation, values, expected in cases:
            with self.subTest(case=label):
                self.assertEqual(self.journal_of(operation, values), expected)

    def test_lengths_are_read_once_and_counted(self):
        # len, length and the truth value each ask .NET once and agree.
        C = "SiApiCntCollection_BA8236A1.SqLength"
        nodes = Nodes()
        x = vantrel.Group("g").nodes
        x.extend([nodes.element(name) for name in NODE_VALUES])
        with gs.Journal() as lines:
            self.assertEqual((len(x), x.length, bool(x)), (6, 6, True))
            self.assertEqual(lines(lengths=True), [C] * 3)

    def test_sources_carrying_a_net_list(self):
        # Another .NET-backed list of the right length is handed over whole;
        # the list itself too (the bridge copies it first).
        L = "SiApiCntList_BA8236A1"
        nodes = Nodes()
        x = vantrel.Group("g").nodes
        x.extend([nodes.element(name) for name in ["a", "b", "c"]])
        other = vantrel.Group("h").nodes
        other.extend([nodes.pool["z"], nodes.pool["d"]])
        with gs.Journal() as lines:
            x[2::-2] = other
            x[::-1] = x
            x += x
            seen = lines()
        self.assertEqual(seen[0], L + ".MpSetItems kind=0 handle type=System.Collections.Generic.List`1"
                                      "[Zantor.Vantrel.Node] 2 2 -2")
        self.assertEqual(seen[1], L + ".MpSetItems kind=0 handle type=System.Collections.Generic.List`1"
                                      "[Zantor.Vantrel.Node] 2 3 -1")
        self.assertEqual(seen[2], L + ".SqInplaceConcat kind=0 handle type=System.Collections.Generic.List`1"
                                      "[Zantor.Vantrel.Node]")
        self.assertEqual(len(seen), 3)
        self.assertEqual(gs.items_of(x), ["z", "b", "d"] * 2)


class Seq(object):
    """A sized sequence that is neither a list nor a tuple."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


class Decisions(standin.HandleCheck, unittest.TestCase):
    """Where the module is sounder than .NET's answers or Python code allow."""

    def nodes_list(self, names):
        self.nodes = Nodes()
        x = vantrel.Group("g").nodes
        x.extend([self.nodes.element(name) for name in names])
        return x

    def test_a_pending_net_error_beats_any_status(self):
        # Each delegate answers, hands out what it hands out, then reports a
        # failure: the call fails with it, and a handle it came with is
        # released.
        proxy = PROXY % ("System.InvalidOperationException", "Misreported failure")
        cases = [
            ("SqGetItem", 0, lambda x: x[0], ["a", "b", "c"]),
            ("SqGetItem", 2, lambda x: x[1], ["a", "b", "c"]),
            ("SqGetItemNoCheck", 0, lambda x: x[0:2], ["a", "b", "c"]),
            ("SqSetItem", 0, lambda x: x.__setitem__(0, None), ["n", "b", "c"]),
            ("RemoveAt", 0, lambda x: x.__delitem__(0), ["b", "c"]),
            ("Pop", 0, lambda x: x.pop(), ["a", "b"]),
            ("Pop", 1, lambda x: x.pop(0), ["b", "c"]),
            ("GetEnumerator", 0, lambda x: iter(x), ["a", "b", "c"]),
            ("MoveNext", 0, lambda x: next(iter(x)), ["a", "b", "c"]),
            ("MoveNext", 1, lambda x: next(iter(x)), ["a", "b", "c"]),
        ]
        for delegate, status, operation, after in cases:
            with self.subTest(delegate=delegate, status=status):
                x = self.nodes_list(["a", "b", "c"])
                gc.collect()
                handles = standin.live_handles()
                gs.misreport(delegate, status)
                with self.assertRaises(RuntimeError) as caught:
                    operation(x)
                self.assertEqual(str(caught.exception), proxy)
                gc.collect()
                self.assertEqual(standin.live_handles(), handles)
                self.assertEqual(gs.items_of(x), [None if n == "n" else n for n in after])

    def test_a_list_given_itself_is_copied_when_net_declines(self):
        # With .NET declining, the module reads a .NET-backed source whole
        # before it writes, and writes through the checked SqSetItem.
        L = "SiApiCntList_BA8236A1"
        x = self.nodes_list(["a", "b", "c", "d"])
        with gs.Declining(), gs.Journal() as lines:
            x[::-1] = x
            seen = lines()
        self.assertEqual(gs.items_of(x), ["d", "c", "b", "a"])
        self.assertEqual(seen[0].split()[0], L + ".MpSetItems")
        self.assertEqual(seen[1:5], [L + ".SqGetItem %d" % k for k in range(4)])
        self.assertEqual(seen[5:], [L + ".SqSetItem 3 o:a", L + ".SqSetItem 2 o:b", L + ".SqSetItem 1 o:c",
                                    L + ".SqSetItem 0 o:d"])
        # Another wrapper of the same .NET list is the same source.
        alias = NodeList._cast_to(x).value
        with gs.Declining():
            x[::-1] = alias
        self.assertEqual(gs.items_of(x), ["a", "b", "c", "d"])

    def test_extend_with_itself_when_net_declines(self):
        x = self.nodes_list(["a", None, "b"])
        with gs.Declining():
            x.extend(x)
            x += x
        self.assertEqual(gs.items_of(x), ["a", None, "b"] * 4)

    def test_operand_lengths_come_before_the_lists_own(self):
        # A sequence whose __len__ empties the list: its length is read
        # first, so the slice is measured against the emptied list.
        x = self.nodes_list(["a", "b", "c", "d", "z"])

        class Emptying(Seq):
            def __len__(self):
                x.clear()
                return Seq.__len__(self)

        with self.assertRaises(ValueError) as caught:
            x[0:2] = Emptying(None, None)
        self.assertEqual(str(caught.exception), SIZE % (2, 0))
        x.extend([self.nodes.pool["a"], self.nodes.pool["b"]])
        self.assertEqual(norm(x + Emptying(1, 2)), [1, 2])

    def test_the_fallback_writes_are_checked(self):
        # A sequence whose items shrink the list meanwhile: the next write
        # finds the list shorter, IndexError; what was written stays.
        x = self.nodes_list(["a", "b", "c"])
        z = self.nodes.pool["z"]

        class Shrinking(Seq):
            def __getitem__(self, index):
                if index == 1:
                    del x[1:]
                return Seq.__getitem__(self, index)

        with self.assertRaises(IndexError) as caught:
            x[0:3] = Shrinking(z, z, z)
        self.assertEqual(str(caught.exception), "list index out of range")
        self.assertEqual(gs.items_of(x), ["z"])

    def test_yes_answers_are_int32(self):
        # A yes of 256 has no low byte: read as one byte it would be a no.
        x = self.nodes_list(["a", "b"])
        gs.yes(256)
        try:
            self.assertIn(self.nodes.pool["a"], x)
            self.assertTrue(x.contains(self.nodes.pool["b"]))
            x.remove(self.nodes.pool["a"])
        finally:
            gs.yes(1)
        self.assertEqual(gs.items_of(x), ["b"])
        self.assertIs(x.contains(self.nodes.pool["a"]), False)

    def test_a_one_position_slice_keeps_its_step_in_32_bits(self):
        L = "SiApiCntList_BA8236A1"
        x = self.nodes_list(["a", "b", "c"])
        other = vantrel.Group("h").nodes
        other.append(self.nodes.pool["z"])
        with gs.Journal() as lines:
            x[0:1:2 ** 32] = other
            x[2:1:-2 ** 31] = other
            del x[0:1:2 ** 32]
            seen = lines()
        self.assertEqual(seen, [L + ".MpSetItems kind=0 handle type=System.Collections.Generic.List`1"
                                    "[Zantor.Vantrel.Node] 0 1 2147483647",
                                L + ".MpSetItems kind=0 handle type=System.Collections.Generic.List`1"
                                    "[Zantor.Vantrel.Node] 2 1 -2147483647",
                                L + ".MpRemoveItems 0 1 -2147483647"])
        self.assertEqual(gs.items_of(x), ["b", "z"])


class ReleasedElementsTest(standin.HandleCheck, unittest.TestCase):
    """An edit lets go of the elements it drops only once the list is whole
    again: letting go of the last reference to an element may run Python code
    (the __del__ of an element of a list one of its properties holds), which
    may read or edit the very list being edited."""

    def names(self, items):
        return [None if item is None else item.name for item in items]

    def check(self, errors):
        gc.collect()
        self.assertEqual(errors, [])

    def test_owned_list_edits(self):
        late = ["late%d" % index for index in range(40)]
        # (edit, the names left once the release appended `late`)
        cases = [
            ("del [0]", lambda items: items.__delitem__(0), ["one", "two"] + late),
            ("del [0:2]", lambda items: items.__delitem__(slice(0, 2)), ["two"] + late),
            ("clear", lambda items: items.clear(), late),
            ("*= 0", lambda items: imul(items, 0), late),
        ]
        for what, edit, expected in cases:
            with self.subTest(what):
                scene = vantrel.Scene()
                library, errors = scene.library, []

                def append_many():
                    for name in late:
                        library.append(vantrel.Q3DObject(name))

                library.append(ss.releasing(append_many, errors))
                library.append(vantrel.Q3DObject("one"))
                library.append(vantrel.Q3DObject("two"))
                gc.collect()
                edit(library)
                self.check(errors)
                self.assertEqual(self.names(library), expected)

    def test_owned_list_slice_assignment_whose_release_empties_it(self):
        # Every element is set before the one replaced goes; its release
        # then empties the list.
        library, errors = vantrel.Scene().library, []
        library.append(ss.releasing(library.clear, errors))
        library.append(vantrel.Q3DObject("one"))
        source = vantrel.Scene().library
        for name in ("p", "q"):
            source.append(vantrel.Q3DObject(name))
        gc.collect()
        library[0:2] = source
        self.check(errors)
        self.assertEqual(self.names(library), [])
        self.assertEqual(self.names(source), ["p", "q"])

    def test_view_emptied_while_a_release_detaches_a_child(self):
        for what, edit in (("clear", lambda children: children.clear()),
                           ("del [0:3]", lambda children: children.__delitem__(slice(0, 3)))):
            with self.subTest(what):
                root = vantrel.Node("root")
                a = root.create_child_node("a")
                b = root.create_child_node("b")
                errors = []
                ss.releasing(lambda: setattr(b, "parent_node", None), errors, root.create_child_node("c"))
                gc.collect()
                edit(root.child_nodes)
                self.check(errors)
                self.assertEqual(self.names(root.child_nodes), [])
                self.assertEqual((a.parent_node, b.parent_node), (None, None))

    def test_view_slice_assignment_whose_release_adds_a_child(self):
        root = vantrel.Node("root")
        a = root.create_child_node("a")
        errors = []
        ss.releasing(lambda: root.create_child_node("late"), errors, root.create_child_node("b"))
        source = vantrel.Group("g").nodes
        source.append(vantrel.Node("c"))
        gc.collect()
        root.child_nodes[1:2] = source
        self.check(errors)
        children = root.child_nodes
        self.assertEqual(self.names(children), ["a", "c", "late"])
        self.assertTrue(all(child.parent_node == root for child in children))
        self.assertTrue(a.parent_node == root)

    def test_pop_takes_the_element_out_before_handing_it_over(self):
        # Building the wrapper of the element popped runs Python code (an
        # import), which finds the list without it and empties the list.
        root = vantrel.Node("root")
        for name in "abc":
            root.create_child_node(name)
        found = root.select_objects("*")
        seen = []
        with ss.on_import(lambda: (seen.append(len(found)), found.clear())):
            popped = found.pop(0)
        self.assertEqual(seen, [2])
        self.assertEqual(len(found), 0)
        self.assertEqual(si.mirth_text(popped), "Zantor.Vantrel.Node")
        self.assertEqual([child.name for child in root.child_nodes], ["a", "b", "c"])

    def test_member_list_removal_whose_release_adds_tables(self):
        metadata = vantrel.formats.gltf.StructuralMetadata()
        late = ["late%d" % index for index in range(40)]
        errors = []

        def create_many():
            for name in late:
                metadata.create_property_table(name, None)

        first = metadata.create_property_table("first", None)
        first.add_value("canary", [ss.Canary(create_many, errors)])
        metadata.create_property_table("second", None)
        del first
        gc.collect()
        tables = metadata.property_tables
        del tables[0]
        self.check(errors)
        self.assertEqual(self.names(tables), ["second"] + late)


class Types(unittest.TestCase):
    """The 23 list types and 46 iterator types, registered in order."""

    def test_registration_order(self):
        prefixes = {"ilist": "IListWrapper", "list": "ListWrapper", "array": "ArrayWrapper", "icol": "IColWrapper",
                    "iter": "IterWrapper"}
        defined = set("_%s_%s" % (prefixes[family], hash_)
                      for family, hash_, _ in generic_lines() if family in prefixes)
        self.assertEqual(len(defined), 96)
        expected = [name for name in registered_generic_names() if name in defined]
        self.assertEqual(len(expected), 96)
        present = [name for name in vars(G) if name in defined]
        self.assertEqual(present, expected)

    def test_list_types(self):
        methods = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable", "get_type",
                   "_qelbind_asserttp", "extend", "insert", "pop", "index", "count", "sort", "reverse", "copy",
                   "append", "remove", "clear", "contains"]
        for _, hash_, element in generic_lines("ilist"):
            cls = getattr(G, "_IListWrapper_" + hash_)
            with self.subTest(hash=hash_):
                self.assertEqual(cls.__module__, "zantor.vantrel._wrpgen._generic")
                self.assertEqual(cls.__name__, "_IListWrapper_" + hash_)
                self.assertIs(cls.__dict__["_zantor_clr_host"], None)
                self.assertIs(cls.__dict__["_qelbind_handle"], Ellipsis)
                self.assertIsNone(cls.__doc__)
                self.assertEqual(cls.__bases__, (object,))
                self.assertEqual(cls.__flags__ & (1 << 10), 0)
                self.assertEqual(cls.__flags__ & (1 << 14), 0)
                listed = [name for name, value in vars(cls).items() if name in methods]
                self.assertEqual(listed, methods)
                for method in methods:
                    self.assertIsNone(getattr(cls, method).__doc__)
                for slot in ("__len__", "__getitem__", "__setitem__", "__delitem__", "__contains__", "__add__",
                             "__mul__", "__rmul__", "__iadd__", "__imul__", "__iter__", "__repr__", "__hash__",
                             "__eq__"):
                    self.assertIn(slot, vars(cls))
                self.assertNotIn("__next__", vars(cls))
                self.assertIsNone(vars(cls)["length"].__doc__)
                with self.assertRaises(TypeError) as caught:
                    cls()
                self.assertEqual(str(caught.exception), "type has no available constructor")
                with self.assertRaises(TypeError) as caught:
                    cls._reinterpret_obj(5)
                self.assertEqual(str(caught.exception), "cannot convert from  'int' to "
                                                        "'zantor.vantrel._wrpgen._generic._IListWrapper_%s'" % hash_)

    def test_iterator_types(self):
        methods = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable", "get_type",
                   "_qelbind_asserttp", "__enter__", "__exit__"]
        for _, hash_, element in generic_lines("iter"):
            cls = getattr(G, "_IterWrapper_" + hash_)
            with self.subTest(hash=hash_):
                self.assertIs(cls.__dict__["_zantor_clr_host"], None)
                self.assertIs(cls.__dict__["_qelbind_handle"], Ellipsis)
                self.assertEqual(cls.__flags__ & (1 << 10), 0)
                self.assertEqual([name for name in vars(cls) if name in methods], methods)
                for slot in ("__iter__", "__next__"):
                    self.assertIn(slot, vars(cls))
                self.assertNotIn("__len__", vars(cls))
                with self.assertRaises(TypeError) as caught:
                    cls()
                self.assertEqual(str(caught.exception), "type has no available constructor")

    def test_static_bridge_methods(self):
        self.assertIsInstance(vars(NodeList)["_type_of"], staticmethod)
        self.assertIsInstance(vars(NodeList)["_cast_to"], staticmethod)
        self.assertNotIsInstance(vars(NodeList)["_cast_from"], staticmethod)


class BridgeMethods(standin.HandleCheck, unittest.TestCase):

    def test_type_of_and_casts(self):
        from zantor import pymirth
        node = vantrel.Node("n")
        children = node.child_nodes
        for cls in (NodeList, G._IterWrapper_BA8236A1):
            with self.subTest(type=cls.__name__):
                kind = cls._type_of()
                self.assertIs(type(kind), pymirth.Type)
                self.assertIsNot(kind, cls._type_of())
                self.assertIs(cls._cast_as(None).status, 0)
                self.assertIs(cls._is_assignable(None), False)
                for plain in (5, "s", [1]):
                    self.assertIs(cls._cast_to(plain).status, 0)
                    self.assertIs(cls._cast_as(plain).status, 0)
                    self.assertIs(cls._is_assignable(plain), False)
        # A List<Node> is an IList<Node>, never an IList<Q3DObject>.
        self.assertIs(NodeList._is_assignable(children), True)
        self.assertIs(G._IListWrapper_311B4858._is_assignable(children), False)
        self.assertIs(NodeList._is_assignable(node), False)
        cast = NodeList._cast_to(children)
        self.assertEqual(cast.status, 1)
        self.assertIs(type(cast.value), NodeList)
        self.assertIsNot(cast.value, children)
        self.assertTrue(cast.value == children)
        self.assertEqual(NodeList._cast_as(children).status, 1)
        self.assertEqual(G._IListWrapper_311B4858._cast_as(children).status, 0)
        # None goes to .NET in _cast_to: a null reference casts to null.
        self.assertEqual((NodeList._cast_to(None).status, NodeList._cast_to(None).value), (1, None))
        # A .NET error reported with any status fails the bridge method, and
        # what came with it (a type, a cast object) is released.
        ss.assert_pending_error_wins(self, (("btp_TypeOf", lambda: NodeList._type_of()),
                                            ("btp_TypeOf", lambda: G._IterWrapper_BA8236A1._type_of()),
                                            ("btp_CastTo", lambda: NodeList._cast_to(children)),
                                            ("btp_IsAssignable", lambda: NodeList._is_assignable(children))),
                                     statuses=(0, 1))
        it = iter(children)
        self.assertIs(G._IterWrapper_BA8236A1._is_assignable(it), True)
        self.assertIs(G._IterWrapper_311B4858._is_assignable(it), False)
        self.assertIs(type(G._IterWrapper_BA8236A1._cast_to(it).value), G._IterWrapper_BA8236A1)


READINESS = """
import json, zantor.vantrel as v, standin
G = v._wrpgen._generic
def outcome(action):
    try:
        result = action()
    except Exception as error:
        chain = []
        while error is not None:
            chain.append([type(error).__name__, str(error), error.__cause__ is error.__context__])
            error = error.__cause__
        return chain
    return ["ok", type(result).__name__]
report = {}
start = standin.resolution_count()
%(body)s
print(json.dumps(report))
"""

LIST_TEXT = ("While initializing the host for the 'Zantor.WrpGen.Generic.%s (Assembly=WrpInterop.Zantor.Vantrel)' "
             "type, an error occurred - Method '%s' not found (error=%d)")
CHAINED = "one or more refereced type is not initialized"


def readiness(body, rules):
    code, out, err = standin.run_snippet(READINESS % {"body": body}, STANDIN_FAIL_DELEGATES=rules)
    if code != 0:
        raise AssertionError("snippet failed (%d): %s" % (code, err))
    return __import__("json").loads(out)


class Readiness(unittest.TestCase):
    """A bridge class that cannot be bound makes its types refuse
    construction with the first failure of their chain; tables are bound
    lazily, and never after a failed one."""

    def test_a_list_table_without_sort(self):
        report = readiness("""
report["clips"] = outcome(lambda: v.Scene().animation_clips)
report["asked"] = standin.resolution_count() - start
again = standin.resolution_count()
report["again"] = outcome(lambda: G._IListWrapper_620C2E03._type_of())
report["asked_again"] = standin.resolution_count() - again
report["others"] = outcome(lambda: v.Scene().library)
""", "Zantor.WrpGen.Generic.SiApiCntList_620C2E03:Sort=-5")
        text = LIST_TEXT % ("SiApiCntList_620C2E03", "Sort", -5)
        self.assertEqual(report["clips"], [["TypeError", text, True]])
        self.assertEqual(report["again"], [["TypeError", text, True]])
        self.assertEqual(report["asked_again"], 0)
        self.assertEqual(report["others"], ["ok", "_IListWrapper_311B4858"])

    def test_failures_along_the_chain(self):
        cases = [
            # (rule, what fails, text of the cause, chained)
            ("SiApiCntCollection_620C2E03:Clear=-6", ("SiApiCntCollection_620C2E03", "Clear", -6), True),
            ("SiApiCntCollection_620C2E03:CountOf=-7", ("SiApiCntCollection_620C2E03", "CountOf", -7), True),
            ("SiApiEnumerable_620C2E03:GetEnumerator=-8", ("SiApiEnumerable_620C2E03", "GetEnumerator", -8), True),
            ("SiApiCntList_620C2E03:SqGetItem=-2146233069;SiApiCntCollection_620C2E03:SqLength=-3",
             ("SiApiCntList_620C2E03", "SqGetItem", -2146233069), False),
        ]
        for rule, (cls, method, code), chained in cases:
            with self.subTest(rule=rule):
                rules = ";".join("Zantor.WrpGen.Generic." + part for part in rule.split(";"))
                report = readiness('report["clips"] = outcome(lambda: v.Scene().animation_clips)\n'
                                   'report["call"] = outcome(lambda: G._IListWrapper_620C2E03._cast_to(5))\n'
                                   'report["reinterpret"] = outcome(lambda: G._IListWrapper_620C2E03'
                                   '._reinterpret_obj(5))\n', rules)
                text = LIST_TEXT % (cls, method, code)
                expected = [["TypeError", CHAINED, True], ["TypeError", text, True]] if chained else \
                    [["TypeError", text, True]]
                self.assertEqual(report["clips"], expected)
                self.assertEqual(report["call"], expected)
                self.assertEqual(report["reinterpret"][0][0], "TypeError")
                self.assertIn("cannot convert from", report["reinterpret"][0][1])

    def test_the_shared_collection_table(self):
        report = readiness('report["bind_points"] = outcome(lambda: G._IListWrapper_AF20E5E5._type_of())\n',
                           "Zantor.WrpGen.Generic.SiApiCntCollection_AF20E5E5:btp_IsAssignable=-9")
        self.assertEqual(report["bind_points"], [["TypeError", CHAINED, True], [
            "TypeError", LIST_TEXT % ("SiApiCntCollection_AF20E5E5", "btp_IsAssignable", -9), True]])

    def test_iterator_tables(self):
        report = readiness("""
node = v.Node("n")
node.create_child_node("c")
children = node.child_nodes
before = standin.live_handles()
report["iter"] = outcome(lambda: iter(children))
import gc; gc.collect()
report["left"] = standin.live_handles() - before
report["list"] = outcome(lambda: children[0])
report["other"] = outcome(lambda: list(v.Node("m").properties))
""", "Zantor.WrpGen.Generic.SiApiEnumerator_BA8236A1:btp_CastAs=-4")
        text = LIST_TEXT % ("SiApiEnumerator_BA8236A1", "btp_CastAs", -4)
        self.assertEqual(report["iter"], [["TypeError", text, True]])
        self.assertEqual(report["left"], 0)
        self.assertEqual(report["list"], ["ok", "Node"])
        self.assertEqual(report["other"], ["ok", "list"])
        report = readiness('report["iter"] = outcome(lambda: iter(v.Node("n").child_nodes))\n',
                           "Zantor.WrpGen.Interop.SiApiDisposable:btp_CastTo=-2")
        self.assertEqual(report["iter"], [["TypeError", CHAINED, True], [
            "TypeError", ("While initializing the host for the 'Zantor.WrpGen.Interop.SiApiDisposable "
                          "(Assembly=WrpInterop.Zantor.Vantrel)' type, an error occurred - Method 'btp_CastTo' not "
                          "found (error=-2)"), True]])

    def test_tables_are_bound_on_first_use(self):
        # The first check of a list type binds its 19 list, 8 collection and
        # 1 enumerable names; nothing before (not at import), nothing after.
        report = readiness('report["first"] = outcome(lambda: G._IListWrapper_620C2E03._type_of())\n'
                           'report["asked"] = standin.resolution_count() - start\n'
                           'again = standin.resolution_count()\n'
                           'report["second"] = outcome(lambda: G._IListWrapper_620C2E03._type_of())\n'
                           'report["asked_again"] = standin.resolution_count() - again\n', "")
        self.assertEqual(report["first"], ["ok", "Type"])
        self.assertEqual((report["asked"], report["asked_again"]), (28, 0))
        # A failed list table stops at its failure: no later name, no other table.
        report = readiness('report["first"] = outcome(lambda: G._IListWrapper_620C2E03._type_of())\n'
                           'report["asked"] = standin.resolution_count() - start\n',
                           "Zantor.WrpGen.Generic.SiApiCntList_620C2E03:Sort=-5")
        self.assertEqual(report["asked"], 13)

if __name__ == "__main__":
    unittest.main()
