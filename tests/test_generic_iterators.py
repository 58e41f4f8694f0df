"""The iterators of zantor.vantrel._wrpgen._generic (_IterWrapper_<H>) and the
iteration entry shared by every type of one element hash: the six output
rules of MoveNext's element (a wrapper of the declared class, a finished
Python object, a bound interface, Int32, UInt16, Double), the iteration of
the lists and of the enumerable classes, and what is released when.

The enumerators are made by the stand-in over items of its own notation
(generic_standin.new_enumerator), each boxed by its type's own _cast_to."""
import gc
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import render
from zantor.vantrel import utilities as u

import generic_standin as gs
import interop_standin as si
import standin

G = vantrel._wrpgen._generic
RENDER = vantrel.render
PROXY = "Proxy error(%s): %s"
PENDING = "the element class '%s' is not wrapped in this build"


def drain(iterator):
    """Every outcome of next() until StopIteration: values, and for an
    exception ("!", its type name, its text)."""
    outcomes = []
    while True:
        try:
            outcomes.append(next(iterator))
        except StopIteration:
            return outcomes
        except Exception as error:  # the iteration goes on past a failed element
            outcomes.append(("!", type(error).__name__, str(error)))


class OutputRules(standin.HandleCheck, unittest.TestCase):

    def test_wrappers_of_the_declared_class(self):
        it = gs.new_enumerator("BA8236A1", ["o:a", "n", "o:b"])
        self.assertIs(type(it), G._IterWrapper_BA8236A1)
        self.assertIs(iter(it), it)
        got = drain(it)
        self.assertEqual([type(v) for v in got], [vantrel.Node, type(None), vantrel.Node])
        self.assertEqual([got[0].name, got[2].name], ["a", "b"])
        self.assertEqual(si.kind_of(got[0]), 0)
        # Value structs come with kind 1.
        vectors = drain(gs.new_enumerator("A8761733", ["o", "n"]))
        self.assertIs(type(vectors[0]), u.Vector3)
        self.assertEqual(si.kind_of(vectors[0]), 1)
        self.assertIsNone(vectors[1])
        fields = drain(gs.new_enumerator("6011DAA4", ["o"]))
        self.assertIs(type(fields[0]), u.VertexField)
        # Interface wrappers are boxed as the declared interface.
        units = drain(gs.new_enumerator("767F7EF2", ["o", "n"]))
        self.assertIs(type(units[0]), render.ITextureUnit)
        self.assertEqual(si.kind_of(units[0]), 0)
        self.assertIsNone(units[1])
        # Shapes are geometries of their own class.
        shapes = drain(gs.new_enumerator("D6FFB311", ["n", "o"]))
        self.assertIsNone(shapes[0])
        self.assertIs(type(shapes[1]), vantrel.entities.Shape)

    def test_element_classes_wrapped_later(self):
        # Arrays of vertex indices were a pending element until the generic
        # arrays were wrapped; the iterator now boxes them as arrays.
        gc.collect()
        handles = standin.live_handles()
        got = drain(gs.new_enumerator("E2EB6BB6", ["n", "o", "n"]))
        self.assertEqual([type(v) for v in got],
                         [type(None), vantrel._wrpgen._generic._ArrayWrapper_1C150A13, type(None)])
        self.assertEqual(si.kind_of(got[1]), 0)
        del got
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)

    def test_int32_array_elements(self):
        # The elements of an Int32[] enumerator are the generated Int32 array
        # type over the inner .NET arrays; a null array is None.
        got = drain(gs.new_enumerator("E2EB6BB6", ["n", "o", "n"]))
        self.assertIsNone(got[0])
        self.assertIs(type(got[1]), vantrel._wrpgen._generic._ArrayWrapper_1C150A13)
        self.assertEqual(len(got[1]), 0)
        self.assertIsNone(got[2])

    def test_finished_objects(self):
        # A null text, byte array or object is a null element: None, and the
        # iteration goes on.
        self.assertEqual(drain(gs.new_enumerator("B3A70401", ["s:h\u00e9llo", "n", "s:"])), ["h\u00e9llo", None, ""])
        got = drain(gs.new_enumerator("728689B6", ["x:00ff10", "n", "x:"]))
        self.assertEqual(got, [bytearray(b"\x00\xff\x10"), None, bytearray()])
        self.assertIs(type(got[0]), bytearray)
        got = drain(gs.new_enumerator("AB001DF4", ["i:5", "d:2.5", "s:t", "n", "i:4294967296"]))
        self.assertEqual(got, [5, 2.5, "t", None, 4294967296])

    def test_bound_interfaces(self):
        class Decoder(RENDER.ITextureDecoder):
            pass

        decoder = Decoder()
        got = drain(gs.new_enumerator("269F2716", ["p", "o", "n", "pn"], decoder))
        self.assertIs(got[0], decoder)
        self.assertIs(type(got[1]), RENDER.ITextureDecoder)
        self.assertEqual(got[2:], [None, None])
        encoders = drain(gs.new_enumerator("E4E20762", ["o"]))
        self.assertIs(type(encoders[0]), RENDER.ITextureEncoder)

    def test_numbers(self):
        self.assertEqual(drain(gs.new_enumerator("1C150A13", ["i:-2147483648", "i:2147483647", "i:0"])),
                         [-2147483648, 2147483647, 0])
        self.assertEqual(drain(gs.new_enumerator("4FC011C9", ["i:65535", "i:0", "i:1"])), [65535, 0, 1])
        got = drain(gs.new_enumerator("23DE84C0", ["d:2.5", "d:-0.0", "d:1e308"]))
        self.assertEqual(got, [2.5, -0.0, 1e308])
        self.assertEqual([type(v) for v in got], [float] * 3)

    def test_failures_leave_the_iterator_usable(self):
        # An element .NET cannot read fails that next(); the next one goes on.
        text = PROXY % ("System.InvalidOperationException", "The element cannot be read.")
        for hash_, items, good in (("BA8236A1", ["f", "o:a"], "a"), ("B3A70401", ["f", "s:a"], "a"),
                                   ("1C150A13", ["f", "i:3"], 3)):
            with self.subTest(hash=hash_):
                got = drain(gs.new_enumerator(hash_, items))
                self.assertEqual(got[0], ("!", "RuntimeError", text))
                self.assertEqual(getattr(got[1], "name", got[1]), good)

    def test_an_element_handed_out_with_an_error_is_released(self):
        text = PROXY % ("System.InvalidOperationException", "Misreported failure")
        gc.collect()
        handles = standin.live_handles()
        for hash_ in ("BA8236A1", "B3A70401", "269F2716", "1C150A13", "620C2E03"):
            with self.subTest(hash=hash_):
                got = drain(gs.new_enumerator(hash_, ["m", "n"]))
                self.assertEqual(got, [("!", "RuntimeError", text), None if hash_ != "1C150A13" else 0])
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)

    def test_next_after_the_end_asks_again(self):
        it = gs.new_enumerator("1C150A13", ["i:1"])
        self.assertEqual(next(it), 1)
        for _ in range(3):
            with self.assertRaises(StopIteration):
                next(it)

    def test_context_manager_disposes(self):
        before = standin.counter("Standin.GenericEnumerator.Dispose")
        it = gs.new_enumerator("BA8236A1", ["o:a"])
        with it as bound:
            self.assertIs(bound, it)
        self.assertEqual(standin.counter("Standin.GenericEnumerator.Dispose"), before + 1)
        with self.assertRaises(KeyError):
            with gs.new_enumerator("BA8236A1", []) as other:
                raise KeyError("propagates")
        del other
        self.assertEqual(standin.counter("Standin.GenericEnumerator.Dispose"), before + 2)
        # Releasing an iterator does not dispose it.
        gs.new_enumerator("BA8236A1", [])
        gc.collect()
        self.assertEqual(standin.counter("Standin.GenericEnumerator.Dispose"), before + 2)


class IterationEntry(standin.HandleCheck, unittest.TestCase):

    def test_lists_iterate_through_their_iterator_type(self):
        node = vantrel.Node("n")
        for name in "abc":
            node.create_child_node(name)
        first, second = iter(node.child_nodes), iter(node.child_nodes)
        self.assertIs(type(first), G._IterWrapper_BA8236A1)
        self.assertIsNot(first, second)
        self.assertEqual([n.name for n in first], ["a", "b", "c"])
        self.assertEqual([n.name for n in second], ["a", "b", "c"])
        clips = vantrel.Scene().animation_clips
        clips.extend([None, None])
        self.assertIs(type(iter(clips)), G._IterWrapper_620C2E03)
        self.assertEqual(list(clips), [None, None])

    def test_an_enumerator_is_a_snapshot(self):
        node = vantrel.Node("n")
        node.create_child_node("a")
        it = iter(node.child_nodes)
        node.create_child_node("b")
        self.assertEqual([n.name for n in it], ["a"])

    def test_enumerable_classes(self):
        declaration = u.VertexDeclaration()
        declaration.add_field(u.VertexFieldDataType.FLOAT, u.VertexFieldSemantic.UV, 0, "a")
        declaration.add_field(u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.NORMAL, 0, "b")
        it = iter(declaration)
        self.assertIs(type(it), G._IterWrapper_6011DAA4)
        self.assertEqual([f.alias for f in it], ["a", "b"])
        holder = vantrel.Node("holder")
        holder.set_property("x", 1)
        holder.set_property("y", 2)
        it = iter(holder.properties)
        self.assertIs(type(it), G._IterWrapper_DD1D9FC2)
        got = list(it)
        self.assertEqual([type(p) for p in got], [vantrel.Property] * 2)
        self.assertEqual([p.name for p in got], ["x", "y"])

    def test_python_and_null_enumerators(self):
        # GetEnumerator may hand back a Python object (kind 2): iter() gives
        # that very object; a null enumerator, or a null kind 2, is None,
        # which iter() refuses.
        children = vantrel.Node("n").child_nodes
        source = iter([1, 2])
        gs.next_enumerator(2, source)
        self.assertIs(iter(children), source)
        for mode, obj in ((1, None), (2, None)):
            gs.next_enumerator(mode, obj)
            with self.assertRaises(TypeError):
                iter(children)

    def test_a_failed_iterator_type_releases_the_enumerator(self):
        # The iterator of an unready type cannot be made: covered with the
        # readiness checks; here a .NET error of GetEnumerator itself.
        children = vantrel.Node("n").child_nodes
        gs.misreport("GetEnumerator", -1)
        with self.assertRaises(RuntimeError):
            iter(children)

    def test_bridge_methods(self):
        it = gs.new_enumerator("BA8236A1", [])
        with self.assertRaises(TypeError) as caught:
            it._reinterpret_obj(it)
        name = "zantor.vantrel._wrpgen._generic._IterWrapper_BA8236A1"
        self.assertEqual(str(caught.exception), "cannot convert from  '%s' to '%s'" % (name, name))
        self.assertIs(it._is_assignable(it), True)
        self.assertIs(G._IterWrapper_620C2E03._is_assignable(it), False)


if __name__ == "__main__":
    unittest.main()
