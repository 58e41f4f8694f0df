"""Overload dispatch: the first overload whose arguments convert is called.
An overload that cannot take the call's shape (too many positional
arguments, a keyword it lacks, a required argument not given) is passed
over without converting anything; when every overload fails, the TypeError
lists the text of each in order, as the converters and the interpreter's own
argument parser give them, and no overload has converted an argument twice.

The parser's texts differ between interpreters: the expected ones are asked
of the interpreter's parser itself (the probe's parser_text, which converts
nothing), for the same arguments and the overload's keywords."""
import os
import textwrap
import unittest

import _vantrel_probe as probe
import scene_standin as ss
import standin

from zantor.vantrel import entities as e
from zantor.vantrel import utilities as u

# The keywords of each overload, in dispatch order.
VECTOR3 = [("x", "y", "z"), ("vec",), ("v",), ("vec4",), ()]
CREATE_POLYGON = [("indices", "offset", "length"), ("indices",), ("v1", "v2", "v3", "v4"), ("v1", "v2", "v3")]
TRIANGULATE = [("scene",), ("mesh",), ("control_points", "polygons", "generate_normals", "nor_out"),
               ("control_points", "polygons"), ("control_points", "polygon"), ("control_points",)]


def parser(keywords, args, kwargs=None):
    """The interpreter's parser's text for the shape of the call."""
    text = probe.parser_text(keywords, args, kwargs)
    if text is None:
        raise AssertionError("the parser takes %r %r for %r" % (args, kwargs, keywords))
    return text


class CountedReads(object):
    """Mixin: counts the lookups of the handle attribute in `reads`; the
    collection converters make one each time they convert the object."""

    reads = 0

    @property
    def _qelbind_handle(self):
        self.reads += 1
        raise AttributeError("_qelbind_handle")


class CountedList(CountedReads, list):
    """A list that counts its conversions."""


class CountedIterator(CountedReads):
    """An iterator over the items that counts its conversions and the items
    taken from it."""

    def __init__(self, items):
        self.items = list(items)
        self.taken = 0

    def __iter__(self):
        return self

    def __next__(self):
        if self.taken == len(self.items):
            raise StopIteration
        self.taken += 1
        return self.items[self.taken - 1]

    next = __next__


class Case(standin.HandleCheck, unittest.TestCase):
    pass


class ShapeTest(Case):
    def test_overloads_of_another_shape_convert_nothing(self):
        # The one-argument overload is the second: the first, which needs
        # three, no longer converts the list on its way.
        mesh = e.Mesh()
        indices = CountedList([0, 1, 2])
        mesh.create_polygon(indices)
        self.assertEqual(indices.reads, 1)
        self.assertEqual(mesh.polygon_count, 1)
        late = CountedList([2, 1, 0])
        mesh.create_polygon(indices=late)
        self.assertEqual(late.reads, 1)
        self.assertEqual(mesh.polygon_count, 2)

    def test_routing_with_keywords(self):
        mesh = e.Mesh()
        cases = [
            (lambda: u.Vector3(1.0, y=2.0, z=3.0), (1.0, 2.0, 3.0)),
            (lambda: u.Vector3(z=3.0, x=1.0, y=2.0), (1.0, 2.0, 3.0)),
            (lambda: u.Vector3(v=4.0), (4.0, 4.0, 4.0)),
        ]
        for make, expected in cases:
            with self.subTest(expected=expected):
                made = make()
                self.assertEqual((made.x, made.y, made.z), expected)
        mesh.create_polygon(0, 1, v3=2)
        mesh.create_polygon(v4=3, v1=0, v2=1, v3=2)
        self.assertEqual(mesh.polygon_count, 2)

    def test_failure_texts_in_order(self):
        mesh = e.Mesh()
        # (call, its arguments, the expected texts given the parser's texts)
        cases = [
            # A keyword no overload has.
            ("Vector3(w=2.0)", lambda: u.Vector3(w=2.0),
             [parser(keywords, (), {"w": 2.0}) for keywords in VECTOR3]),
            # A keyword only the first lacks room for: its positional
            # argument is converted first, and that converter's text wins.
            ("Vector3(1, z=2.0)", lambda: u.Vector3(1, z=2.0),
             ["numeric argument expected, got 'int'"] +
             [parser(keywords, (1,), {"z": 2.0}) for keywords in VECTOR3[1:]]),
            # A keyword that repeats a positional argument.
            ("Vector3(1.0, x=2.0)", lambda: u.Vector3(1.0, x=2.0),
             [parser(keywords, (1.0,), {"x": 2.0}) for keywords in VECTOR3]),
            # Too many positional arguments for all but one overload.
            ("create_polygon([0, 1], 1, 2, 3)", lambda: mesh.create_polygon([0, 1], 1, 2, 3),
             [parser(CREATE_POLYGON[0], ([0, 1], 1, 2, 3)), parser(CREATE_POLYGON[1], ([0, 1], 1, 2, 3)),
              "integer argument expected, got 'list'", parser(CREATE_POLYGON[3], ([0, 1], 1, 2, 3))]),
            # A required argument missing: the arguments before it convert
            # first, and the first overload's converter refuses.
            ("create_polygon(0, 1)", lambda: mesh.create_polygon(0, 1),
             ["can't build Array value from 'int'"] +
             [parser(keywords, (0, 1)) for keywords in CREATE_POLYGON[1:]]),
            # Keywords only, one missing.
            ("create_polygon(v1=0, v2=1)", lambda: mesh.create_polygon(v1=0, v2=1),
             [parser(keywords, (), {"v1": 0, "v2": 1}) for keywords in CREATE_POLYGON]),
        ]
        for label, action, expected in cases:
            with self.subTest(call=label):
                self.assertEqual(ss.dispatch_texts(action), expected)
        self.assertEqual(mesh.polygon_count, 0)


class ConvertedOnceTest(Case):
    def test_an_iterator_is_converted_once_per_overload_and_never_read(self):
        # Three of the six overloads take a collection first; the others
        # cannot take two positional arguments.
        expected_for = lambda type_name: (
            [parser(keywords, ("items", 5)) for keywords in TRIANGULATE[:2]] +
            ["can't build IList value from '%s'" % type_name] * 3 + [parser(TRIANGULATE[5], ("items", 5))])

        def generator():
            yield u.Vector4()
            yield u.Vector4(1.0, 0.0, 0.0, 1.0)

        items = generator()
        self.assertEqual(ss.dispatch_texts(lambda: e.PolygonModifier.triangulate(items, 5)), expected_for("generator"))
        self.assertEqual(len(list(items)), 2)

        counted = CountedIterator([u.Vector4(), u.Vector4()])
        self.assertEqual(ss.dispatch_texts(lambda: e.PolygonModifier.triangulate(counted, 5)),
                         expected_for("CountedIterator"))
        self.assertEqual((counted.reads, counted.taken), (3, 0))

    def test_a_skipped_overload_parsed_for_its_text_converts_once(self):
        mesh = e.Mesh()
        # Each overload is skipped for its shape and parsed for its text
        # only after all failed; the first converts the list, then refuses "x".
        indices = CountedList([0, 1, 2])
        self.assertEqual(ss.dispatch_texts(lambda: mesh.create_polygon(indices, "x")),
                         ["integer argument expected, got 'str'", parser(CREATE_POLYGON[1], ([], "x")),
                          "integer argument expected, got 'CountedList'",
                          "integer argument expected, got 'CountedList'"])
        self.assertEqual(indices.reads, 1)


class NestedConversionTest(Case):
    def test_a_conversion_nested_in_a_watched_one_raises_its_own_error(self):
        inner = []

        class Nested(object):
            busy = False

            @property
            def _qelbind_handle(self):
                # Python code run by a converter of the search converts the
                # same object again: once through a member of one overload,
                # once through another search.
                if not Nested.busy:
                    Nested.busy = True
                    try:
                        for action in (lambda: u.Vector3(1.0, 2.0, 3.0).dot(self), lambda: u.Vector3(self)):
                            try:
                                action()
                            except TypeError as error:
                                inner.append(error.args[0])
                    finally:
                        Nested.busy = False
                raise AttributeError("_qelbind_handle")

        nested = Nested()
        expected = ["numeric argument expected, got 'Nested'", "can't build FVector3 value from 'Nested'",
                    "numeric argument expected, got 'Nested'", "can't build Vector4 value from 'Nested'",
                    parser((), (nested,))]
        self.assertEqual(ss.dispatch_texts(lambda: u.Vector3(nested)), expected)
        # Both value-struct converters of the outer search ran the property.
        self.assertEqual(inner, ["can't build Vector3 value from 'Nested'", expected] * 2)


# Run in a fresh interpreter: a search that left its state behind for another
# thread would crash the process at the next refusal. Under the sanitizers a
# read of a frame that has returned is reported too.
THREADS_PRELUDE = """
import sys, threading
from zantor.vantrel import utilities as u
from scene_standin import dispatch_texts

REFUSAL = "can't build Vector3 value from 'int'"

# The texts of a dispatch in which every overload failed, or the text of
# what happened instead (kept, not raised, in a thread).
def texts(action):
    try:
        return dispatch_texts(action)
    except AssertionError as error:
        return str(error)

def refused_in_this_thread():
    try:
        u.Vector3(1.0, 2.0, 3.0).dot(5)
    except TypeError as error:
        return error.args[0]
    return "no TypeError"
"""


def run_threads(code):
    """Runs the prelude and the code in a fresh interpreter; its output lines."""
    options = os.environ.get("ASAN_OPTIONS")
    changes = {}
    if options is not None:
        changes["ASAN_OPTIONS"] = options + ":detect_stack_use_after_return=1"
    status, out, err = standin.run_snippet(THREADS_PRELUDE + textwrap.dedent(code), **changes)
    if status != 0:
        raise AssertionError("the snippet failed (%d): %s" % (status, err[-3000:]))
    return out.splitlines()


class ThreadTest(unittest.TestCase):
    def test_searches_that_end_out_of_order_in_two_threads(self):
        # Thread a's search waits inside a converter until thread b's has
        # begun; b's waits until a's has ended and a's thread is gone (its
        # large stack unmapped). Each search gets its own texts, and a refusal
        # after both raises at once.
        out = run_threads("""
            a_in, b_in, a_done = threading.Event(), threading.Event(), threading.Event()

            class Blocking(object):
                def __init__(self, signal, wait):
                    self.first, self.signal, self.wait = True, signal, wait

                @property
                def _qelbind_handle(self):
                    if self.first:
                        self.first = False
                        self.signal.set()
                        self.wait.wait()
                    raise AttributeError("_qelbind_handle")

            got = {}

            def a():
                got["a"] = texts(lambda: u.Vector3(Blocking(a_in, b_in)))
                a_done.set()

            def b():
                a_in.wait()
                got["b"] = texts(lambda: u.Vector3(Blocking(b_in, a_done)))

            pending = Blocking(threading.Event(), threading.Event())
            pending.first = False
            expected = texts(lambda: u.Vector3(pending))
            threading.stack_size(64 * 1024 * 1024)
            ta = threading.Thread(target=a)
            ta.start()
            threading.stack_size(0)
            tb = threading.Thread(target=b)
            tb.start()
            ta.join()
            tb.join()
            print(got["a"] == expected, got["b"] == expected, len(expected))
            print(refused_in_this_thread() == REFUSAL)
            """)
        self.assertEqual(out, ["True True 5", "True"])

    def test_threads_switching_inside_converters(self):
        # Threads converting objects whose handle lookup runs Python code,
        # beside threads whose arguments are refused, switching as often as
        # the interpreter can. Every failure keeps its own texts.
        out = run_threads("""
            class Lookup(object):
                def __getattr__(self, name):
                    raise AttributeError(name)

            expected = texts(lambda: u.Vector3(Lookup()))
            wrong = []

            def converting():
                for _ in range(3000):
                    got = texts(lambda: u.Vector3(Lookup()))
                    if got != expected:
                        wrong.append(got)

            def refused():
                for _ in range(3000):
                    got = refused_in_this_thread()
                    if got != REFUSAL:
                        wrong.append(got)

            sys.setswitchinterval(1e-6)
            threading.stack_size(64 * 1024 * 1024)
            threads = [threading.Thread(target=target) for target in (converting, refused) * 3]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            sys.setswitchinterval(0.005)
            print(len(expected), wrong[:3])
            print(refused_in_this_thread() == REFUSAL)
            """)
        self.assertEqual(out, ["5 []", "True"])


if __name__ == "__main__":
    unittest.main()
