"""The generic collections of values of zantor.vantrel._wrpgen._generic: the
_ListWrapper_<H> types over .NET List<T>, the _ArrayWrapper_<H> types over
.NET T[], the _IListWrapper_<H> types of numbers, value structs, interfaces
and Int32 arrays, and the _IColWrapper_<H> types over .NET ICollection<T>.

Every family is checked against a plain Python list (the oracle) with one
number (or string) and one object element kind; what .NET holds is read from
the stand-in, and through the collection's own iteration.
"""
import gc
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import utilities as u

import generic_standin as gs
from list_operations import delitem, iadd, imul, setitem
import scene_standin as ss
import standin
import test_generic_lists as tgl

G = vantrel._wrpgen._generic
INTEROP = vantrel._wrpgen._interop
S = slice

NO_CTOR = "type has no available constructor"
NO_DELETION = "the object does not support item deletion"
SIZE = tgl.SIZE
OOR = tgl.OOR
NAMES = "abcdz"


def vector(value):
    if isinstance(value, u.Vector4):
        return (value.x, value.y, value.z, value.w)
    if isinstance(value, u.Vector3):
        return (value.x, value.y, value.z)
    return value


def norm(value, subject=None):
    """A result comparable between a wrapper and its oracle."""
    if subject is not None and value is subject:
        return "<self>"
    if isinstance(value, list):
        return [norm(item) for item in value]
    if isinstance(value, (vantrel.Node, vantrel.Pose)):
        return value.name
    return vector(value)


def ordered(x, e):
    x.sort(key=lambda v: (v is not None, v if v is not None else 0))


def ordered_down(x, e):
    x.sort(key=lambda v: (v is not None, v if v is not None else 0), reverse=True)


# Operations of every indexed element kind without null elements: (label,
# operation on (x, e)[, the operation on the oracle where it differs]); e
# maps a name of NAMES to an element.
READ_CASES = [
    ("len", lambda x, e: len(x)),
    ("bool", lambda x, e: bool(x)),
    ("length", lambda x, e: x.length, lambda x, e: len(x)),
    ("x[0]", lambda x, e: x[0]),
    ("x[-1]", lambda x, e: x[-1]),
    ("x[True]", lambda x, e: x[True]),
    ("x[1:4]", lambda x, e: x[1:4]),
    ("x[::-1]", lambda x, e: x[::-1]),
    ("x[::2]", lambda x, e: x[::2]),
    ("x[-100:100]", lambda x, e: x[-100:100]),
    ("x[5:1]", lambda x, e: x[5:1]),
    ("x[4:1:-1]", lambda x, e: x[4:1:-1]),
    ("iteration", lambda x, e: list(x)),
    ("reversed", lambda x, e: list(reversed(x))),
    ("x[0] =", setitem(0, lambda e: e("z"))),
    ("x[-1] =", setitem(-1, lambda e: e("c"))),
    ("x[::2] = tuple", setitem(S(None, None, 2), lambda e: (e("z"), e("c"), e("b")))),
    ("x[1::2] = list", setitem(S(1, None, 2), lambda e: [e("c"), e("c"), e("d")])),
    ("x[::-1] = list", setitem(S(None, None, -1), lambda e: [e(n) for n in "abcdza"])),
    ("x[1:3] = tuple", setitem(S(1, 3), lambda e: (e("z"), e("a")))),
    ("x[1:1] = []", setitem(S(1, 1), [])),
    ("x[::-1] = x", lambda x, e: x.__setitem__(S(None, None, -1), x),
     lambda x, e: x.__setitem__(S(None, None, -1), list(x))),
    ("x[1:3] = x[3:5]", lambda x, e: x.__setitem__(S(1, 3), x[3:5])),
    ("+ list", lambda x, e: x + [e("z"), 1]),
    ("+ tuple", lambda x, e: x + (e("z"),), lambda x, e: x + [e("z")]),
    ("+ range", lambda x, e: x + range(2), lambda x, e: x + [0, 1]),
    ("+ iterator", lambda x, e: x + iter([1, 2]), lambda x, e: x + [1, 2]),
    ("+ self", lambda x, e: x + x),
    ("* 2", lambda x, e: x * 2),
    ("2 *", lambda x, e: 2 * x),
    ("* 0", lambda x, e: x * 0),
    ("* -3", lambda x, e: x * -3),
    ("copy", lambda x, e: x.copy()),
    ("in", lambda x, e: e("c") in x),
    ("not in", lambda x, e: e("z") in x),
    ("contains", lambda x, e: x.contains(e("b")), lambda x, e: e("b") in x),
    ("count", lambda x, e: x.count(e("a"))),
    ("count missing", lambda x, e: x.count(e("z"))),
    ("index", lambda x, e: x.index(e("a"))),
    ("index start", lambda x, e: x.index(e("a"), 1)),
    ("index start stop", lambda x, e: x.index(e("c"), 1, 5)),
    ("reverse", lambda x, e: x.reverse()),
]

SORT_CASES = [
    ("sort", lambda x, e: x.sort(), ordered),
    ("sort key None", lambda x, e: x.sort(key=None), ordered),
    ("sort reverse", lambda x, e: x.sort(reverse=True), ordered_down),
    ("sort positional", lambda x, e: x.sort(None, True), ordered_down),
]

CHANGE_CASES = [
    ("del x[0]", delitem(0)),
    ("del x[-1]", delitem(-1)),
    ("del x[1:3]", delitem(S(1, 3))),
    ("del x[::2]", delitem(S(None, None, 2))),
    ("del x[::-2]", delitem(S(None, None, -2))),
    ("del x[::-1]", delitem(S(None, None, -1))),
    ("del x[4:1:-1]", delitem(S(4, 1, -1))),
    ("del x[:]", delitem(S(None, None))),
    ("del x[-2:]", delitem(S(-2, None))),
    ("append", lambda x, e: x.append(e("z"))),
    ("insert 0", lambda x, e: x.insert(0, e("z"))),
    ("insert -1", lambda x, e: x.insert(-1, e("z"))),
    ("insert past the end", lambda x, e: x.insert(100, e("z"))),
    ("extend list", lambda x, e: x.extend([e("z"), e("a")])),
    ("extend tuple", lambda x, e: x.extend((e("b"),))),
    ("extend generator", lambda x, e: x.extend(e(n) for n in "zz")),
    ("extend self", lambda x, e: x.extend(x), lambda x, e: x.extend(list(x))),
    ("+= list", lambda x, e: iadd(x, [e("z")])),
    ("+= self", lambda x, e: iadd(x, x), lambda x, e: iadd(x, list(x))),
    ("*= 2", lambda x, e: imul(x, 2)),
    ("*= 0", lambda x, e: imul(x, 0)),
    ("pop", lambda x, e: x.pop()),
    ("pop None", lambda x, e: x.pop(None), lambda x, e: x.pop()),
    ("pop 0", lambda x, e: x.pop(0)),
    ("pop -2", lambda x, e: x.pop(-2)),
    ("remove", lambda x, e: x.remove(e("a"))),
    ("clear", lambda x, e: x.clear()),
]

VALUES = ["a", "b", "a", "c", "d", "b"]


class Kind(object):
    """One element kind of a family: its type, a fresh .NET collection of
    the six VALUES, the element of a name, and how the stand-in's contents
    are read."""

    def __init__(self, family, hash_, element, spec=None, contents=None):
        self.family, self.hash, self.element, self.spec = family, hash_, element, spec
        self.contents = contents

    def make(self, names=VALUES):
        if self.spec is not None:
            return gs.new_collection(self.family, self.hash, [self.spec(name) for name in names])
        x = gs.new_collection(self.family, self.hash, ["n"] * len(names) if self.family == "ArrayWrapper" else [])
        if self.family == "ArrayWrapper":
            x[:] = [self.element(name) for name in names]
        else:
            x.extend([self.element(name) for name in names])
        return x

    def held(self, x):
        """What .NET holds, normalised (through the stand-in, or else through
        the collection's own enumerator)."""
        if self.contents is not None:
            return self.contents(x)
        return norm(list(x))


NUMBERS = dict(zip(NAMES, (3, -7, 12, 0, 2 ** 31 - 1)))
REALS = dict(zip(NAMES, (1.5, -2.25, 1e300, 0.0, -0.5)))
TEXTS = dict(zip(NAMES, ("alpha", "Beta", "\u00e9t\u00e9", "", "zeta")))


def vector4(name):
    k = NAMES.index(name)
    return u.Vector4(float(k), float(k) + 0.5, -1.0, 2.0 * k)


def vector3(name):
    k = NAMES.index(name)
    return u.Vector3(float(k), -float(k), 0.25)


class Oracle(standin.HandleCheck, unittest.TestCase):
    """Each family behaves as a Python list holding the same elements."""

    def run_cases(self, kind, cases, element_of=None):
        element_of = element_of or kind.element
        for case in cases:
            label, operation = case[:2]
            on_oracle = case[2] if len(case) > 2 else operation
            x = kind.make()
            oracle = [norm(element_of(name)) for name in VALUES]
            with self.subTest(family=kind.family, hash=kind.hash, case=label):
                expected = norm(on_oracle(oracle, lambda name: norm(element_of(name))), oracle)
                got = norm(operation(x, element_of), x)
                self.assertEqual(got, expected)
                self.assertEqual(kind.held(x), oracle)

    def test_list_of_strings(self):
        kind = Kind("ListWrapper", "B3A70401", TEXTS.get, lambda n: "s:" + TEXTS[n], gs.values_of)
        self.run_cases(kind, READ_CASES + SORT_CASES + CHANGE_CASES)
        # A null string is None both ways.
        x = kind.make()
        x.append(None)
        x.insert(0, None)
        self.assertEqual(x[0], None)
        self.assertEqual(x.count(None), 2)
        self.assertEqual(gs.values_of(x)[-1], None)

    def test_list_of_nodes(self):
        nodes = tgl.Nodes()
        for case in tgl.NODE_CASES:
            label, operation = case[:2]
            on_oracle = case[2] if len(case) > 2 else operation
            x = gs.new_collection("ListWrapper", "BA8236A1")
            x.extend([nodes.element(name) for name in tgl.NODE_VALUES])
            self.assertIs(type(x), G._ListWrapper_BA8236A1)
            oracle = list(tgl.NODE_VALUES)
            with self.subTest(case=label):
                expected = tgl.norm(on_oracle(oracle, lambda name: name), oracle)
                got = tgl.norm(operation(x, nodes.element), x)
                self.assertEqual(got, expected)
                self.assertEqual(gs.items_of(x), oracle)

    def test_array_of_doubles(self):
        kind = Kind("ArrayWrapper", "23DE84C0", REALS.get, lambda n: "d:%r" % REALS[n], gs.values_of)
        self.run_cases(kind, READ_CASES + SORT_CASES)

    def test_array_of_vectors(self):
        kind = Kind("ArrayWrapper", "A8761733", vector3)
        self.run_cases(kind, READ_CASES)

    def test_ilist_of_int32(self):
        kind = Kind("IListWrapper", "1C150A13", NUMBERS.get, lambda n: "i:%d" % NUMBERS[n], gs.values_of)
        self.run_cases(kind, READ_CASES + SORT_CASES + CHANGE_CASES)

    def test_ilist_of_vector4(self):
        kind = Kind("IListWrapper", "6FDAD6C7", vector4)
        self.run_cases(kind, READ_CASES + CHANGE_CASES)

    def test_collection_of_poses(self):
        pool = dict((name, vantrel.Pose(name)) for name in NAMES)
        cases = [
            ("len", lambda x, e: len(x)),
            ("length", lambda x, e: x.length, lambda x, e: len(x)),
            ("iteration", lambda x, e: list(x)),
            ("in", lambda x, e: e("c") in x),
            ("not in", lambda x, e: e("z") in x),
            ("None in", lambda x, e: None in x),
            ("contains", lambda x, e: x.contains(e("b")), lambda x, e: e("b") in x),
            ("count", lambda x, e: x.count(e("a"))),
            ("append", lambda x, e: x.append(e("z"))),
            ("append None", lambda x, e: x.append(None)),
            ("remove", lambda x, e: x.remove(e("a"))),
            ("clear", lambda x, e: x.clear()),
            ("extend list", lambda x, e: x.extend([e("z"), None])),
            ("extend tuple", lambda x, e: x.extend((e("b"),))),
            ("extend generator", lambda x, e: x.extend(e(n) for n in "zz")),
            ("extend self", lambda x, e: x.extend(x), lambda x, e: x.extend(list(x))),
            ("+= list", lambda x, e: iadd(x, [e("z")])),
            ("+= self", lambda x, e: iadd(x, x), lambda x, e: iadd(x, list(x))),
            ("*= 2", lambda x, e: imul(x, 2)),
            ("*= 0", lambda x, e: imul(x, 0)),
            ("+ list", lambda x, e: x + [e("z"), 1, "s"]),
            ("+ tuple", lambda x, e: x + (e("z"),), lambda x, e: x + [e("z")]),
            ("+ range", lambda x, e: x + range(2), lambda x, e: x + [0, 1]),
            ("+ iterator", lambda x, e: x + iter([1]), lambda x, e: x + [1]),
            ("* 2", lambda x, e: x * 2),
            ("* 0", lambda x, e: x * 0),
            ("* -2", lambda x, e: x * -2),
            ("copy", lambda x, e: x.copy()),
        ]
        for label, operation in [c[:2] for c in cases]:
            case = [c for c in cases if c[0] == label][0]
            on_oracle = case[2] if len(case) > 2 else operation
            x = gs.new_collection("IColWrapper", "DBF101DE")
            x.extend([pool[name] for name in VALUES])
            self.assertIs(type(x), G._IColWrapper_DBF101DE)
            oracle = list(VALUES)
            with self.subTest(case=label):
                expected = norm(on_oracle(oracle, lambda name: name), oracle)
                got = norm(operation(x, lambda name: pool[name]), x)
                self.assertEqual(got, expected)
                self.assertEqual(gs.items_of(x), oracle)

    def test_repetition_shares_each_element(self):
        x = Kind("IListWrapper", "6FDAD6C7", vector4).make(["a", "b"])
        twice = x * 2
        self.assertIs(twice[0], twice[2])
        self.assertIsNot(x[0], x[0])
        # An element read is a copy: changing it leaves the list as it was.
        first = x[0]
        first.x = 99.0
        self.assertEqual(vector(x[0]), vector(vector4("a")))
        x[0] = first
        self.assertEqual(x[0].x, 99.0)


class Elements(standin.HandleCheck, unittest.TestCase):
    """The element conversions: what each kind accepts and refuses."""

    def refuses(self, x, value, error, text=None):
        with self.assertRaises(error) as caught:
            x.append(value) if hasattr(x, "append") else x.__setitem__(0, value)
        if text is not None:
            self.assertEqual(str(caught.exception), text)

    def test_refusals(self):
        ints = gs.new_collection("IListWrapper", "1C150A13", ["i:1"])
        reals = gs.new_collection("IListWrapper", "23DE84C0", ["d:1"])
        shorts = gs.new_collection("ArrayWrapper", "4FC011C9", ["i:1"])
        texts = gs.new_collection("ListWrapper", "B3A70401", ["s:a"])
        blobs = gs.new_collection("ListWrapper", "728689B6")
        vectors = gs.new_collection("IListWrapper", "6FDAD6C7")
        arrays = gs.new_collection("IListWrapper", "E2EB6BB6")
        nodes = gs.new_collection("ListWrapper", "BA8236A1")
        cases = [
            (ints, True, TypeError, "integer argument expected, got 'bool'"),
            (ints, 1.5, TypeError, "integer argument expected, got 'float'"),
            (ints, "1", TypeError, "integer argument expected, got 'str'"),
            (ints, 2 ** 31, OverflowError, None),
            (reals, 1, TypeError, "numeric argument expected, got 'int'"),
            (reals, None, TypeError, "numeric argument expected, got 'NoneType'"),
            (shorts, 65536, OverflowError, "value '65536' is out of the UINT16 range"),
            (shorts, -1, OverflowError, None),
            (shorts, True, TypeError, "integer argument expected, got 'bool'"),
            (texts, b"x", TypeError, "can't build String from 'bytes'"),
            (texts, 5, TypeError, "can't build String from 'int'"),
            (blobs, 5, TypeError, "can't build byte[] from 'int'"),
            (vectors, None, TypeError, "can't build Vector4 value from 'NoneType'"),
            (vectors, u.Vector3(1.0, 2.0, 3.0), TypeError, "can't build Vector4 value from 'zantor.vantrel.utilities.Vector3'"),
            (vectors, (1.0, 2.0, 3.0, 4.0), TypeError, "can't build Vector4 value from 'tuple'"),
            (arrays, 5, TypeError, "can't build Array value from 'int'"),
            (arrays, {1: 2}, TypeError, "can't build Array value from 'dict'"),
            (nodes, "abc", TypeError, "can't build Node value from 'str'"),
        ]
        for x, value, error, text in cases:
            with self.subTest(type=type(x).__name__, value=repr(value)):
                before = len(x)
                self.refuses(x, value, error, text)
                self.assertEqual(len(x), before)
                # Membership converts first: a refused value raises.
                with self.assertRaises(error):
                    value in x
                with self.assertRaises(error):
                    x.count(value)

    def test_accepted_forms(self):
        class Text(str):
            pass

        texts = gs.new_collection("ListWrapper", "B3A70401")
        texts.extend([Text("sub"), None, "plain"])
        self.assertEqual(gs.values_of(texts), ["sub", None, "plain"])
        blobs = gs.new_collection("ListWrapper", "728689B6")
        blobs.extend([b"\x00\x01", bytearray(b"ab"), memoryview(b"xyz"), None])
        self.assertEqual(blobs[:], [bytearray(b"\x00\x01"), bytearray(b"ab"), bytearray(b"xyz"), None])
        shorts = gs.new_collection("ArrayWrapper", "4FC011C9", ["i:0", "i:0"])
        shorts[:] = [65535, 0]
        self.assertEqual(shorts[:], [65535, 0])
        objects = gs.new_collection("ListWrapper", "AB001DF4")
        objects.extend([1, 2.5, "s", None, True])
        self.assertEqual(objects[:], [1, 2.5, "s", None, True])

    def test_iteration_builds_elements_as_item_access(self):
        # A List<Object> hands its elements to Python the same way whichever
        # way they are read: a Boolean stays a bool when iterated.
        values = [True, False, 1, 0, -7, 2 ** 40, 2.5, "s", None]
        objects = gs.new_collection("ListWrapper", "AB001DF4")
        objects.extend(values)
        typed = lambda items: [(type(v), v) for v in items]  # noqa: E731
        reads = [
            ("list", list), ("for", lambda x: [v for v in x]), ("index", lambda x: [x[k] for k in range(len(x))]),
            ("slice", lambda x: x[:]), ("copy", lambda x: x.copy()),
        ]
        for label, read in reads:
            with self.subTest(read=label):
                self.assertEqual(typed(read(objects)), typed(values))

    def test_byte_buffers_are_released(self):
        blobs = gs.new_collection("ListWrapper", "728689B6", [])
        buffer = bytearray(b"ab")
        blobs.append(buffer)
        buffer.append(1)            # no view left behind
        with self.assertRaises(IndexError):
            blobs[5] = buffer       # converted, then refused by .NET
        buffer.append(2)
        with self.assertRaises(TypeError):
            blobs.insert("no index", buffer)
        buffer.append(3)
        self.assertEqual(blobs[:], [bytearray(b"ab")])

    def test_int32_array_elements(self):
        arrays = gs.new_collection("IListWrapper", "E2EB6BB6")
        arrays.append([1, 2, 3])        # a Python list, read by .NET during the call
        arrays.append((4, 5))           # a sized sequence
        arrays.append(None)
        inner = arrays[0]
        self.assertIs(type(inner), G._ArrayWrapper_1C150A13)
        self.assertEqual(inner[:], [1, 2, 3])
        self.assertEqual(arrays[1][:], [4, 5])
        self.assertIsNone(arrays[2])
        # The element read is the inner .NET array itself, not a copy.
        inner[0] = 10
        self.assertEqual(arrays[0][:], [10, 2, 3])
        arrays.append(inner)
        self.assertEqual(arrays[3][:], [10, 2, 3])
        with self.assertRaises(RuntimeError):
            arrays.append(["x"])

    def test_int32_array_elements_read_as_many_items_as_there_are(self):
        # The length a sequence reports is only its claim: room is not set
        # aside for it, the items are read until one is missing, and the
        # refusal is the same whatever the claim.
        arrays = gs.new_collection("IListWrapper", "E2EB6BB6")
        honest = refusal(lambda: arrays.append(Claiming(5, 3, int)))
        self.assertEqual(honest[0], "RuntimeError")
        self.assertIn("only 3 items", honest[1])
        for length in (2 ** 20, 2 ** 31 - 1):
            with self.subTest(length=length):
                claiming = Claiming(length, 3, int)
                self.assertEqual(refusal(lambda: arrays.append(claiming)), honest)
                self.assertEqual(claiming.reads, 4)
        self.assertEqual(len(arrays), 0)

    def test_class_and_implementable_elements(self):
        meshes = gs.new_collection("ArrayWrapper", "C267177A", ["n", "n"])
        meshes[0] = None
        self.assertIsNone(meshes[1])
        with self.assertRaises(TypeError) as caught:
            meshes[0] = 5
        self.assertEqual(str(caught.exception), "can't build Mesh value from 'int'")
        meshes[1] = vantrel.entities.Mesh("m")
        self.assertIs(type(meshes[1]), vantrel.entities.Mesh)
        self.assertEqual(meshes[1].name, "m")
        del caught
        units = gs.new_collection("IListWrapper", "767F7EF2")
        units.append(None)
        self.assertEqual(units[:], [None])

        render = vantrel.render

        class Decoder(render.ITextureDecoder):
            pass

        decoder = Decoder()
        decoders = gs.new_collection("ArrayWrapper", "269F2716", ["n", "n"])
        decoders[0] = decoder
        self.assertIs(decoders[0], decoder)
        self.assertIsNone(decoders[1])
        self.assertEqual(decoders.count(decoder), 1)
        del decoders, decoder
        gc.collect()


class Anatomy(standin.HandleCheck, unittest.TestCase):
    """What sets the families apart: methods, bases, constructors, casts,
    deletion from arrays."""

    BRIDGE = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable", "get_type",
              "_qelbind_asserttp"]

    def methods(self, cls):
        return [name for name in vars(cls) if not name.startswith("__") and callable(getattr(cls, name))
                and name not in ("_zantor_clr_host",)]

    def test_method_tables(self):
        self.assertEqual(self.methods(G._ListWrapper_B3A70401), self.BRIDGE + [
            "extend", "append", "insert", "remove", "pop", "clear", "index", "count", "sort", "reverse", "copy",
            "contains"])
        self.assertEqual(self.methods(G._ArrayWrapper_23DE84C0),
                         self.BRIDGE + ["index", "count", "sort", "reverse", "copy", "contains"])
        self.assertEqual(self.methods(G._IColWrapper_DBF101DE), self.BRIDGE + [
            "append", "extend", "remove", "clear", "contains", "count", "copy"])
        for cls in (G._ListWrapper_B3A70401, G._ArrayWrapper_23DE84C0, G._IColWrapper_DBF101DE,
                    G._IListWrapper_1C150A13):
            self.assertIsInstance(vars(cls)["length"], type(vars(G._IListWrapper_BA8236A1)["length"]))

    def test_types(self):
        for name in ("_ArrayWrapper_1C150A13", "_ArrayWrapper_E4E20762", "_ArrayWrapper_C267177A"):
            cls = getattr(G, name)
            self.assertIs(cls.__base__, INTEROP._ArrayWrapper)
            self.assertEqual(cls.__module__ + "." + cls.__name__, "zantor.vantrel._wrpgen._generic." + name)
        for name in ("_ListWrapper_B3A70401", "_IColWrapper_DBF101DE", "_IListWrapper_6FDAD6C7"):
            self.assertIs(getattr(G, name).__base__, object)
        for cls in (G._ListWrapper_BA8236A1, G._ArrayWrapper_1C150A13, G._IListWrapper_E2EB6BB6,
                    G._IColWrapper_DBF101DE):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as caught:
                    cls()
                self.assertEqual(str(caught.exception), NO_CTOR)
                self.assertIs(cls._qelbind_handle, Ellipsis)
                with self.assertRaises(TypeError):
                    class Derived(cls):
                        pass

    def test_array_deletion(self):
        a = gs.new_collection("ArrayWrapper", "23DE84C0", ["d:1", "d:2", "d:3"])
        for key in (0, -1, S(None, None), S(0, 1), True):
            with self.subTest(key=repr(key)):
                with self.assertRaises(TypeError) as caught:
                    del a[key]
                self.assertEqual(str(caught.exception), NO_DELETION)
        self.assertEqual(a[:], [1.0, 2.0, 3.0])
        self.assertIsInstance(a, INTEROP._ArrayWrapper)

    def test_array_index_rules(self):
        a = gs.new_collection("ArrayWrapper", "1C150A13", ["i:1", "i:2", "i:3", "i:4", "i:5"])
        with self.assertRaises(OverflowError) as caught:
            a[2 ** 31]
        self.assertEqual(str(caught.exception), OOR % 2 ** 31)
        with self.assertRaises(OverflowError) as caught:
            a[-2 ** 40]
        self.assertEqual(str(caught.exception), OOR % (5 - 2 ** 40))
        with self.assertRaises(IndexError) as caught:
            a[5]
        self.assertEqual(str(caught.exception), "list index out of range")
        with self.assertRaises(ValueError) as caught:
            a[1:3] = [7]
        self.assertEqual(str(caught.exception), SIZE % (1, 2))
        with self.assertRaises(ValueError) as caught:
            a[:] = []
        self.assertEqual(str(caught.exception), SIZE % (0, 5))
        with self.assertRaises(TypeError) as caught:
            a[::2] = (v for v in (1, 2, 3))
        self.assertEqual(str(caught.exception), "must assign iterable to extended slice")
        with self.assertRaises(ValueError) as caught:
            a + 5
        self.assertEqual(str(caught.exception), "argument must be iterable or sequence")
        with self.assertRaises(ValueError) as caught:
            a.index(99)
        self.assertEqual(str(caught.exception), "value is not in list")
        with self.assertRaises(ValueError) as caught:
            a.sort(key=len)
        self.assertEqual(str(caught.exception), "custom sorting key is not supported")
        with self.assertRaises(OverflowError) as caught:
            a.index(1, 2 ** 31)
        self.assertEqual(str(caught.exception), OOR % 2 ** 31)
        b = a
        b += [9]
        self.assertIs(type(b), list)
        self.assertEqual(len(a), 5)

    def test_bridge_methods(self):
        from zantor import pymirth
        texts = gs.new_collection("ListWrapper", "B3A70401", ["s:a"])
        doubles = gs.new_collection("ArrayWrapper", "23DE84C0", ["d:1"])
        poses = gs.new_collection("IColWrapper", "DBF101DE")
        ints = gs.new_collection("IListWrapper", "1C150A13")
        for cls, mine, other in ((G._ListWrapper_B3A70401, texts, doubles),
                                 (G._ArrayWrapper_23DE84C0, doubles, texts),
                                 (G._IColWrapper_DBF101DE, poses, doubles),
                                 (G._IListWrapper_1C150A13, ints, texts)):
            with self.subTest(cls=cls.__name__):
                self.assertIs(type(cls._type_of()), pymirth.Type)
                self.assertIs(cls._is_assignable(mine), True)
                self.assertIs(cls._is_assignable(other), False)
                self.assertIs(cls._is_assignable(5), False)
                cast = cls._cast_to(mine)
                self.assertEqual(cast.status, 1)
                self.assertIs(type(cast.value), cls)
                self.assertEqual(cls._cast_as(mine).status, 1)
                self.assertEqual(cls._cast_to(other).status, 0)
        for cls in (G._ListWrapper_B3A70401, G._ArrayWrapper_23DE84C0):
            with self.assertRaises(TypeError) as caught:
                cls._reinterpret_obj(5)
            self.assertEqual(str(caught.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")
            self.assertIsNone(cls._reinterpret_obj(None))
        for cls in (G._IColWrapper_DBF101DE, G._IListWrapper_E2EB6BB6):
            with self.assertRaises(TypeError) as caught:
                cls._reinterpret_obj([])
            self.assertEqual(str(caught.exception), "cannot convert from  'list' to '%s.%s'" % (
                "zantor.vantrel._wrpgen._generic", cls.__name__))

    def test_list_slice_deletion_names_runs(self):
        # A List<T> is given a unit-step run by its lowest index, any other
        # step from its highest index down.
        L = "SiApiList_B3A70401.MpRemoveItems"
        for key, expected in ((S(1, 4), "1 3 -1"), (S(0, 5, 2), "4 3 -2"), (S(None, None, -2), "4 3 -2"),
                              (S(None, None, -1), "0 5 -1"), (S(10, 20), "5 0 -1")):
            x = gs.new_collection("ListWrapper", "B3A70401", ["s:%d" % k for k in range(5)])
            with gs.Journal() as lines:
                del x[key]
                seen = [line for line in lines() if line.startswith(L)]
            with self.subTest(key=repr(key)):
                self.assertEqual(seen, [L + " " + expected])

    def test_extend_reserves_room(self):
        x = gs.new_collection("ListWrapper", "B3A70401")
        with gs.Journal() as lines:
            x.extend(["a", "b"])
            x.extend(v for v in "cd")
            seen = [line.split(".", 1)[1] for line in lines() if line.startswith("SiApiList_B3A70401.")]
        self.assertEqual(seen, ["EnsureCapacity 2", "Add s:a", "Add s:b", "Add s:c", "Add s:d"])
        with self.assertRaises(ValueError) as caught:
            x.extend(5)
        self.assertEqual(str(caught.exception), "argument must be iterable or sequence")
        x.extend("ef")
        self.assertEqual(x[-2:], ["e", "f"])


class BrokenWalk(object):
    """An iterator whose first step fails."""

    def __iter__(self):
        return self

    def __next__(self):
        raise LookupError("walk failed")

    next = __next__


class Collections(standin.HandleCheck, unittest.TestCase):
    """The rules of the ICollection wrappers beyond the oracle."""

    def test_errors(self):
        poses = gs.new_collection("IColWrapper", "DBF101DE")
        pose = vantrel.Pose("p")
        with self.assertRaises(ValueError) as caught:
            poses.remove(pose)
        self.assertEqual(str(caught.exception), "list.remove(x): x not in list")
        with self.assertRaises(TypeError) as caught:
            5 in poses
        self.assertEqual(str(caught.exception), "can't build Pose value from 'int'")
        with self.assertRaises(ValueError) as caught:
            poses.extend(5)
        self.assertEqual(str(caught.exception), "argument must be iterable or sequence")
        with self.assertRaises(ValueError) as caught:
            poses + 5
        self.assertEqual(str(caught.exception), "argument must be iterable or sequence")
        with self.assertRaises(OverflowError) as caught:
            poses *= 2 ** 31
        self.assertEqual(str(caught.exception), "the value of 'count' (%d) is out of the INT32 range" % 2 ** 31)
        with self.assertRaises(TypeError) as caught:
            poses.extend([pose, 5, pose])
        self.assertEqual(str(caught.exception), "can't build Pose value from 'int'")
        self.assertEqual(gs.items_of(poses), ["p"])
        with self.assertRaises(TypeError) as caught:
            poses.extend("ab")
        self.assertEqual(str(caught.exception), "can't build Pose value from 'str'")

    def test_a_length_change_during_a_walk(self):
        # +, * and copy() read the length, then walk the collection's own
        # iterator: a walk of another length is a change during the
        # operation, and no list is left behind.
        poses = gs.new_collection("IColWrapper", "DBF101DE")
        poses.extend([vantrel.Pose("a"), vantrel.Pose("b")])
        MODIFIED = "the collection was modified during the operation"
        for items, label in (([vantrel.Pose("x")], "shorter"), ([1, 2, 3], "longer")):
            for operation in (lambda c: c.copy(), lambda c: c * 2, lambda c: c + [1]):
                with self.subTest(walk=label):
                    walk = iter(items)  # what .NET hands out as the enumerator (kept alive here)
                    with gs.HandingOut(walk), self.assertRaises(ValueError) as caught:
                        operation(poses)
                    self.assertEqual(str(caught.exception), MODIFIED)
        self.assertEqual(len(poses.copy()), 2)

    def test_an_enumerator_failure_comes_through(self):
        # +, * and copy() walk the collection with its .NET enumerator: an
        # error the enumerator raises ends each of them as raised (with the
        # element it came with released), not as a change of the collection.
        poses = gs.new_collection("IColWrapper", "DBF101DE")
        poses.extend([vantrel.Pose("a"), vantrel.Pose("b")])
        operations = [
            ("+ list", lambda c: c + [1]), ("+ tuple", lambda c: c + (1,)), ("+ str", lambda c: c + "xy"),
            ("+ iterator", lambda c: c + iter([1])), ("* 2", lambda c: c * 2), ("copy", lambda c: c.copy()),
        ]
        gc.collect()
        handles = standin.live_handles()
        for label, operation in operations:
            for status in (0, 1):  # an element handed out with the error, or the end
                with self.subTest(operation=label, status=status):
                    gs.misreport("MoveNext", status)
                    with self.assertRaises(RuntimeError) as caught:
                        operation(poses)
                    self.assertEqual(str(caught.exception), ss.MISREPORTED)
        # So does an error of an enumerator .NET hands out as a Python object.
        for label, operation in operations:
            with self.subTest(operation=label, enumerator="python"):
                walk = iter(BrokenWalk())
                with gs.HandingOut(walk), self.assertRaises(LookupError) as caught:
                    operation(poses)
                self.assertEqual(str(caught.exception), "walk failed")
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)
        self.assertEqual([p.name for p in poses + []], ["a", "b"])

    def test_extend_with_itself_when_net_declines(self):
        poses = gs.new_collection("IColWrapper", "DBF101DE")
        poses.extend([vantrel.Pose("a"), vantrel.Pose("b")])
        with gs.Declining():
            poses.extend(poses)
            poses += poses
        self.assertEqual(gs.items_of(poses), ["a", "b"] * 4)


class Claiming(object):
    """A sequence that claims `length` items and has the first `real` of
    them (the numbers 0, 1, ...); counts the items read."""

    def __init__(self, length, real, make=float):
        self.length, self.real, self.make, self.reads = length, real, make, 0

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        self.reads += 1
        if index >= self.real:
            raise IndexError("only %d items" % self.real)
        return self.make(index)


def refusal(action):
    """The (type, text) of the error an action raises."""
    try:
        action()
    except Exception as error:
        return type(error).__name__, str(error)
    raise AssertionError("nothing raised")


ARRAY = "can't build Array value from '%s'"
LIST = "can't build List value from '%s'"


class Members(standin.HandleCheck, unittest.TestCase):
    """The members that take and return these collections, through the
    stand-in, and the collection argument converters they use."""

    def test_matrix_from_and_to_arrays(self):
        values = [float(k) for k in range(16)]
        for given in (values, tuple(values)):
            m = u.Matrix4(given)
            array = m.to_array()
            self.assertIs(type(array), G._ArrayWrapper_23DE84C0)
            self.assertEqual(array[:], values)
            self.assertEqual(m.m01, 1.0)
            self.assertEqual(m.m32, 14.0)
        # A .NET Double[] is refused by the first array overload and taken
        # by the second, as its own handle.
        again = u.Matrix4(u.Matrix4(values).to_array())
        self.assertEqual(again.to_array()[:], values)
        # A wrong number of values is .NET's to refuse.
        with self.assertRaises(RuntimeError):
            u.Matrix4([1.0, 2.0])

    def test_matrix_count_is_checked_before_reading(self):
        # A sequence of the wrong length is refused on its length alone, as a
        # short one always was: none of its items is read, however many it
        # claims to have.
        wrong_count = ("RuntimeError",
                       "Proxy error(System.ArgumentException): The matrix needs 16 values. (Parameter 'm')")
        self.assertEqual(refusal(lambda: u.Matrix4([1.0, 2.0])), wrong_count)
        for length in (0, 2, 15, 17, 2 ** 31 - 1):
            with self.subTest(length=length):
                claiming = Claiming(length, length)
                self.assertEqual(refusal(lambda: u.Matrix4(claiming)), wrong_count)
                self.assertEqual(claiming.reads, 0)
        exact = Claiming(16, 16)
        self.assertEqual(u.Matrix4(exact).to_array()[:], [float(k) for k in range(16)])
        self.assertEqual(exact.reads, 16)

    def test_calc_normal(self):
        points = [u.Vector3(0.0, 0.0, 0.0), u.Vector3(2.0, 0.0, 0.0), u.Vector3(0.0, 3.0, 0.0)]
        array = gs.new_collection("ArrayWrapper", "A8761733", ["n", "n", "n"])
        array[:] = points
        for given in (points, tuple(points), array):
            with self.subTest(given=type(given).__name__):
                normal = u.MathUtils.calc_normal(given)
                self.assertEqual((normal.x, normal.y, normal.z), (0.0, 0.0, 1.0))
        # Form A: what the Vector3 array parameter refuses, in its own words.
        ints = gs.new_collection("IListWrapper", "1C150A13", ["i:1"])
        cases = [
            (5, ARRAY % "int"),
            ({1: 2}, ARRAY % "dict"),
            (set(), ARRAY % "set"),
            ((p for p in points), ARRAY % "generator"),
            (ints, ARRAY % "zantor.vantrel._wrpgen._generic._IListWrapper_1C150A13"),
            (gs.new_collection("ArrayWrapper", "23DE84C0", ["d:1"]),
             ARRAY % "zantor.vantrel._wrpgen._generic._ArrayWrapper_23DE84C0"),
        ]
        for value, text in cases:
            with self.subTest(value=type(value).__name__):
                self.assertEqual(refusal(lambda: u.MathUtils.calc_normal(value)), ("TypeError", text))
        # None is a null array, which .NET refuses.
        kind, text = refusal(lambda: u.MathUtils.calc_normal(None))
        self.assertEqual(kind, "RuntimeError")
        self.assertIn("ArgumentNullException", text)

    def test_argument_only_array(self):
        v2 = u.Vector2
        # Parallel lines: no point is written, so every kind of results is
        # taken as it is.
        args = (v2(0.0, 0.0), v2(1.0, 0.0), v2(0.0, 1.0), v2(1.0, 0.0))
        for results in ([], [None], (), "ab", None):
            with self.subTest(results=repr(results)):
                found = u.MathUtils.find_intersection(*(args + (results,)))
                self.assertIs(type(found), int)
                self.assertEqual(found, 0)
        doubles = gs.new_collection("ArrayWrapper", "23DE84C0", ["d:1"])
        for value, text in ((5, ARRAY % "int"), ({}, ARRAY % "dict"),
                            (doubles, ARRAY % "zantor.vantrel._wrpgen._generic._ArrayWrapper_23DE84C0")):
            with self.subTest(value=type(value).__name__):
                self.assertEqual(refusal(lambda: u.MathUtils.find_intersection(*(args + (value,)))),
                                 ("TypeError", text))

    def test_list_of_strings_properties(self):
        from zantor.vantrel import formats as fm

        class Paths(list):
            pass

        options = fm.ObjSaveOptions()
        for given, expected in ((["a", "b"], ["a", "b"]), (Paths(["c"]), ["c"]), ("xy", ["x", "y"]),
                                (range(0), [])):
            with self.subTest(given=repr(given)):
                options.lookup_paths = given
                self.assertEqual(options.lookup_paths[:], expected)
        # A List<String> passes its own handle: the options keep that list.
        kept = options.lookup_paths
        other = fm.ObjSaveOptions()
        other.lookup_paths = kept
        kept.append("late")
        self.assertEqual(other.lookup_paths[-1], "late")
        self.assertTrue(other.lookup_paths == kept)
        for value, text in ((5, LIST % "int"), ({1}, LIST % "set"), (iter([1]), LIST % "list_iterator"),
                            (gs.new_collection("IListWrapper", "1C150A13"),
                             LIST % "zantor.vantrel._wrpgen._generic._IListWrapper_1C150A13")):
            with self.subTest(value=type(value).__name__):
                self.assertEqual(refusal(lambda: setattr(options, "lookup_paths", value)), ("TypeError", text))
        self.assertEqual(options.lookup_paths[:], ["late"])
        # Items of the wrong type are .NET's to refuse when it reads them
        # through the module's callbacks.
        self.assertEqual(refusal(lambda: setattr(options, "lookup_paths", [1])),
                         ("RuntimeError", "Proxy error(System.ArgumentException): TypeError: can't build String from "
                                          "'int'\n"))
        options.lookup_paths = None
        self.assertIsNone(options.lookup_paths)

    def test_parent_nodes(self):
        scene = vantrel.Scene()
        camera = vantrel.entities.Camera()
        first = scene.root_node.create_child_node("first", camera)
        second = scene.root_node.create_child_node("second")
        second.add_entity(camera)
        parents = camera.parent_nodes
        self.assertIs(type(parents), G._ListWrapper_BA8236A1)
        self.assertEqual([node.name for node in parents], ["first", "second"])
        self.assertTrue(parents[0] == first)

    def test_results(self):
        scene = vantrel.Scene()
        node = scene.root_node.create_child_node("n")
        results = [
            (lambda: scene.poses, G._IColWrapper_DBF101DE),
            (lambda: node.select_objects("//n"), G._ListWrapper_AB001DF4),
            (lambda: vantrel.entities.Camera().parent_nodes, G._ListWrapper_BA8236A1),
            (lambda: vantrel.ImageRenderOptions().asset_directories, G._ListWrapper_B3A70401),
            (lambda: vantrel.FileFormat.WAVEFRONT_OBJ.extensions, G._ArrayWrapper_B3A70401),
            (lambda: u.Matrix4().to_array(), G._ArrayWrapper_23DE84C0),
        ]
        for read, cls in results:
            with self.subTest(cls=cls.__name__):
                first = read()
                self.assertIs(type(first), cls)
                self.assertIsNot(read(), first)


class Readiness(unittest.TestCase):
    """A bridge class that cannot be bound makes the types over it refuse
    what checks readiness, with the first failure of their chain."""

    def test_chains(self):
        report = tgl.readiness("""
from zantor.vantrel import formats as fm
report["array"] = outcome(lambda: G._ArrayWrapper_1C150A13._type_of())
report["array_doubles"] = outcome(lambda: v.utilities.Matrix4().to_array())
report["list"] = outcome(lambda: v.ImageRenderOptions().asset_directories)
options = fm.ObjSaveOptions()
options.lookup_paths = ["kept"]      # a Python list needs no table
report["list_given"] = outcome(lambda: options.lookup_paths.copy())
report["collection"] = outcome(lambda: v.Scene().poses)
""", "Zantor.WrpGen.Generic.SiApiArray_1C150A13:Sort=-5;Zantor.WrpGen.Generic.SiApiList_B3A70401:EnsureCapacity=-4;"
     "Zantor.WrpGen.Generic.SiApiEnumerable_DBF101DE:GetEnumerator=-8")
        self.assertEqual(report["array"], [["TypeError", tgl.LIST_TEXT % ("SiApiArray_1C150A13", "Sort", -5), True]])
        self.assertEqual(report["array_doubles"], ["ok", "_ArrayWrapper_23DE84C0"])
        self.assertEqual(report["list"], [["TypeError", tgl.LIST_TEXT % ("SiApiList_B3A70401", "EnsureCapacity", -4),
                                           True]])
        self.assertEqual(report["list_given"][0][0], "TypeError")
        self.assertEqual(report["collection"], [
            ["TypeError", tgl.CHAINED, True],
            ["TypeError", tgl.LIST_TEXT % ("SiApiEnumerable_DBF101DE", "GetEnumerator", -8), True]])

    def test_the_untyped_array_is_a_link_of_every_array(self):
        report = tgl.readiness("""
report["typed"] = outcome(lambda: G._ArrayWrapper_23DE84C0._type_of())
report["list"] = outcome(lambda: G._ListWrapper_B3A70401._type_of())
""", "Zantor.WrpGen.Interop.SiApiArray:Sort=-9")
        self.assertEqual(report["typed"][0], ["TypeError", tgl.CHAINED, True])
        self.assertIn("SiApiArray", report["typed"][1][1])
        self.assertIn("'Sort' not found (error=-9)", report["typed"][1][1])
        self.assertEqual(report["list"], ["ok", "Type"])


if __name__ == "__main__":
    unittest.main()
