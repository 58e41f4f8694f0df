"""Streams across the boundary.

.NET to Python: a .NET stream of the stand-in bridge (standins/bridge/streams.cpp)
seen as a _StreamWrapper, whose file methods call the SiApiStream delegates.
Python to .NET: a Python file object handed to .NET as itself, which .NET reads,
writes and positions through the StreamApi callbacks, handing it a
_ShlBufferView over storage of the view's own, never .NET's memory. The Stream
argument converter and the boxing of stream results are reached through the
test-only probe module, in a fresh interpreter.
"""
import ctypes
import gc
import io
import json
import os
import shutil
import sys
import tempfile
import unittest

import zantor.vantrel as vantrel
from zantor import pyhelm, pymirth

import interop_standin as si
import standin

I = vantrel._wrpgen._interop
SW = I._StreamWrapper

c_void_p, c_char_p, c_int, c_int64, py_object = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int64,
                                                  ctypes.py_object)
BRIDGE = ctypes.PyDLL(si.BRIDGE_PATH)
for _name, _restype, _argtypes in [
        ("standin_new_memory_stream", c_void_p, [c_char_p, c_int]),
        ("standin_new_stream", c_void_p, [c_char_p, c_int, c_int, c_int]),
        ("standin_open_file_stream", c_void_p, [c_char_p, c_char_p]),
        ("standin_stream_content", c_int64, [c_void_p, c_char_p, c_int64]),
        ("standin_stream_closed", c_int, [c_void_p]),
        ("standin_wrap_python_stream", c_void_p, [py_object]),
        ("standin_copy_from_python", c_void_p, [py_object, c_int]),
        ("standin_copy_to_python", c_int, [c_void_p, py_object, c_int]),
        ("standin_stream_api", c_int64, [py_object, c_int, c_int64, c_int64, c_void_p]),
        ("standin_stream_error", c_char_p, [])]:
    getattr(BRIDGE, _name).restype = _restype
    getattr(BRIDGE, _name).argtypes = _argtypes

# Restrictions of standin_new_stream.
NO_READ, NO_WRITE, NO_SEEK, FAILING, OVER_REPORT, NEGATIVE = 1, 2, 4, 8, 16, 32

CLOSED = "I/O operation on closed stream"
NOT_SEEKABLE = "the operation supported only for seekable inner streams. the inner stream is not seekable"
CANSEEK_FAILED = ("the operation supported only for seekable inner streams. an exception was thrown during "
                  "'CanSeek' check")
CLOSED_CHECK = "An error occurred while checking if the stream is closed"
LENGTH_FAILED = "While calculating the length of the stream, an error occurred."
PROXY = "Proxy error(%s): %s"
# A count outside 0 to the bytes asked for, from .NET's Read or a Python file.
NET_READ_LENGTH = "Stream.Read() returned invalid length %d (should have been between 0 and %d)"
READINTO_LENGTH = "OSError: raw readinto() returned invalid length %d (should have been between 0 and %d)"
WRITE_LENGTH = "OSError: raw write() returned invalid length %d (should have been between 0 and %d)"

# 10240 bytes holding every byte value, with newlines here and there.
DATA = bytes(range(256)) * 40


def as_stream(handle):
    """A _StreamWrapper over the .NET stream behind a handle (consumed)."""
    return SW._reinterpret_obj(pymirth.Object._adopt(handle))


def net_stream(data=b"", flags=0, max_chunk=0):
    return as_stream(BRIDGE.standin_new_stream(data, len(data), flags, max_chunk))


def content(stream):
    """The bytes of the .NET memory stream behind a wrapper."""
    handle = si.handle_of(stream)
    size = BRIDGE.standin_stream_content(handle, None, 0)
    buffer = ctypes.create_string_buffer(max(size, 1))
    BRIDGE.standin_stream_content(handle, buffer, size)
    return buffer.raw[:size]


def net_error():
    text = BRIDGE.standin_stream_error()
    return None if text is None else text.decode("utf-8")


def last_line(text):
    return text.rstrip("\n").splitlines()[-1]


def copy_from_python(file, chunk):
    """.NET reads the Python file to its end: (bytes read, None) or (None, .NET's error text)."""
    handle = BRIDGE.standin_copy_from_python(file, chunk)
    if not handle:
        return None, net_error()
    return content(as_stream(handle)), None


def copy_to_python(data, file, chunk):
    """.NET copies the bytes into the Python file: (True, None) or (False, .NET's error text)."""
    source = pymirth.Object._adopt(BRIDGE.standin_new_memory_stream(data, len(data)))
    ok = BRIDGE.standin_copy_to_python(source._handle, file, chunk)
    return bool(ok), None if ok else net_error()


def api(file, entry, a=0, b=0, buffer=None):
    """One StreamApi entry called as .NET calls it: (result, text of the error it left or None)."""
    result = BRIDGE.standin_stream_api(file, entry, a, b, buffer)
    return result, net_error()


# The StreamApi entries called straight from Python: an error they leave is
# raised by ctypes after the call, with its cause.
_F = ctypes.PYFUNCTYPE
_ENTRY_TYPES = [
    _F(ctypes.c_int32, py_object, c_void_p, ctypes.c_int32), _F(ctypes.c_int32, py_object, ctypes.c_int32),
    _F(ctypes.c_int32, py_object), _F(ctypes.c_int32, py_object, c_void_p, ctypes.c_int32),
    _F(c_int64, py_object, c_int64, ctypes.c_int32), _F(ctypes.c_int32, py_object, c_int64),
    _F(ctypes.c_int32, py_object), _F(None, py_object), _F(ctypes.c_int32, py_object),
    _F(ctypes.c_int32, py_object), _F(ctypes.c_int32, py_object), _F(c_int64, py_object), _F(c_int64, py_object)]


def direct(entry):
    runtime = si.runtime()
    runtime.standin_static_table.restype = c_void_p
    runtime.standin_static_table.argtypes = [c_int]
    table = (c_void_p * 13).from_address(runtime.standin_static_table(7))
    return _ENTRY_TYPES[entry](table[entry])


def python_stream(file):
    """A _StreamWrapper over the .NET stream that .NET makes of a Python file object."""
    return as_stream(BRIDGE.standin_wrap_python_stream(file))


def stream_lines(prefix="SiApiStream."):
    return [line for line in si.journal() if line.startswith(prefix)]


def growth_asks(total, limit=None):
    """The counts a buffer growing by the read rule asks of successive Read calls
    over a stream of `total` bytes that fills every call."""
    def grown(size):
        if size <= 8192:
            step = 4096
        elif size <= 65536:
            step = size * 2
        elif size < 524288:
            step = 65536
        else:
            step = size // 8
        return size + step
    capacity = 1024 if limit is None else min(limit, 1024)
    filled, asks = 0, []
    while limit is None or filled < limit:
        if filled == capacity:
            capacity = grown(capacity) if limit is None else min(grown(capacity), limit)
        asks.append(capacity - filled)
        got = min(capacity - filled, total - filled)
        if got == 0:
            break
        filled += got
    return asks


class Scripted(object):
    """A file-like object (no io base class) answering each member from a table:
    a value, a callable given the arguments, or an exception to raise. Calls are
    recorded, views as their bytes at the time of the call."""

    def __init__(self, **answers):
        self.answers = answers
        self.calls = []

    def _answer(self, name, *args):
        self.calls.append((name,) + args)
        answer = self.answers[name]
        if isinstance(answer, BaseException):
            # A fresh exception each time: a raised one keeps its frames.
            raise type(answer)(*answer.args)
        return answer(*args) if callable(answer) else answer

    @property
    def closed(self):
        return self._answer("closed")

    def write(self, view):
        return self._answer("write", bytes(view))

    def readinto(self, view):
        return self._answer("readinto", view)

    def seek(self, *args):
        return self._answer("seek", *args)

    def truncate(self, size):
        return self._answer("truncate", size)

    def tell(self):
        return self._answer("tell")

    def flush(self):
        return self._answer("flush")

    def close(self):
        return self._answer("close")

    def readable(self):
        return self._answer("readable")

    def writable(self):
        return self._answer("writable")

    def seekable(self):
        return self._answer("seekable")


class KeepingFile(io.BytesIO):
    """A BytesIO that records how each view looked during the call and keeps the
    last one past it."""

    def __init__(self, *args):
        io.BytesIO.__init__(self, *args)
        self.seen = []
        self.kept = None

    def write(self, b):
        with memoryview(b) as view:
            self.seen.append((type(b).__name__, view.readonly, view.tobytes()))
        self.kept = b
        return io.BytesIO.write(self, b)

    def readinto(self, b):
        with memoryview(b) as view:
            self.seen.append((type(b).__name__, view.readonly, len(view)))
        self.kept = b
        return io.BytesIO.readinto(self, b)


class ViewKeeper(io.BytesIO):
    """A BytesIO that keeps a memoryview of every buffer it is handed, and uses
    it for the call."""

    def __init__(self, *args):
        io.BytesIO.__init__(self, *args)
        self.views = []

    def readinto(self, b):
        view = memoryview(b)
        self.views.append(view)
        return io.BytesIO.readinto(self, view)

    def write(self, b):
        view = memoryview(b)
        self.views.append(view)
        return io.BytesIO.write(self, view)


class TempDir(object):
    @classmethod
    def setUpClass(cls):
        super(TempDir, cls).setUpClass()
        cls.dir = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)
        super(TempDir, cls).tearDownClass()

    def path(self, name, data=None):
        path = os.path.join(self.dir, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path


# ---------------------------------------------------------------------------
# The types
# ---------------------------------------------------------------------------

METHODS = ["close", "flush", "readable", "seekable", "writable", "tell", "seek", "truncate", "write", "writelines",
           "readline", "readlines", "readinto", "read", "readall", "fileno", "isatty", "get_type", "__enter__",
           "__exit__", "_type_of", "_cast_to", "_cast_from", "_is_assignable", "_reinterpret_obj", "_cast_as",
           "_qelbind_asserttp"]


class Types(standin.HandleCheck, unittest.TestCase):

    def test_registered_after_the_untyped_types(self):
        names = [name for name in vars(I) if isinstance(vars(I)[name], type)]
        self.assertEqual(names[-3:], ["_ArrListWrapper", "_ShlBufferView", "_StreamWrapper"])

    def test_stream_wrapper_shape(self):
        own = vars(SW)
        self.assertEqual(SW.__module__ + "." + SW.__name__, "zantor.vantrel._wrpgen._interop._StreamWrapper")
        self.assertIs(own["_zantor_clr_host"], None)
        self.assertIs(own["_qelbind_handle"], Ellipsis)
        self.assertEqual([name for name in own if name in METHODS], METHODS)
        for name in ("_type_of", "_cast_to", "_is_assignable", "_reinterpret_obj", "_cast_as"):
            self.assertEqual(type(own[name]).__name__, "classmethod_descriptor", name)
        self.assertIsInstance(own["_qelbind_asserttp"], staticmethod)
        self.assertIs(SW._qelbind_asserttp(), True)
        self.assertEqual(SW.__basicsize__, si.HEADER + 16)
        self.assertIn("__iter__", own)
        self.assertIn("__next__", own)
        with self.assertRaises(TypeError):
            type("Derived", (SW,), {})

    def test_no_public_constructor(self):
        with self.assertRaises(TypeError) as caught:
            SW()
        self.assertEqual(str(caught.exception), "type has no available constructor")
        unbound = SW.__new__(SW)
        self.assertIs(type(unbound), SW)
        self.assertEqual(si.handle_of(unbound), 0)
        self.assertIs(unbound.closed, False)

    def test_closed_is_read_only(self):
        stream = net_stream(b"x")
        with self.assertRaises(AttributeError):
            stream.closed = True
        self.assertIs(stream.closed, False)

    def test_buffer_view_type(self):
        view_type = I._ShlBufferView
        own = vars(view_type)
        self.assertNotIn("_zantor_clr_host", own)
        self.assertNotIn("_qelbind_handle", own)
        self.assertEqual(view_type.__basicsize__, si.HEADER + 24)
        with self.assertRaises(TypeError):
            view_type()
        with self.assertRaises(TypeError):
            type("Derived", (view_type,), {})


# ---------------------------------------------------------------------------
# A .NET stream read from Python
# ---------------------------------------------------------------------------

class Reading(standin.HandleCheck, unittest.TestCase):

    def setUp(self):
        si.journal()

    def test_read_sizes(self):
        cases = [((), DATA), ((None,), DATA), ((-1,), DATA), ((5,), DATA[:5]), ((0,), b""),
                 ((len(DATA) + 10,), DATA)]
        for args, expected in cases:
            with self.subTest(args=args):
                stream = net_stream(DATA)
                self.assertEqual(stream.read(*args), expected)
                self.assertEqual(stream.tell(), len(expected))

    def test_read_zero_makes_one_read_of_zero_bytes(self):
        stream = net_stream(b"abc")
        si.journal()
        self.assertEqual(stream.read(0), b"")
        self.assertEqual(stream_lines(), ["SiApiStream.Read 0"])

    def test_read_with_size_makes_one_read(self):
        stream = net_stream(DATA, max_chunk=3)
        si.journal()
        self.assertEqual(stream.read(10), DATA[:3])
        self.assertEqual(stream_lines(), ["SiApiStream.Read 10"])

    def test_unbounded_read_grows_by_the_rule(self):
        for total in (0, 1023, 1024, 1025, 9216, 70000, 600000):
            with self.subTest(total=total):
                data = (DATA * (total // len(DATA) + 1))[:total]
                stream = net_stream(data)
                si.journal()
                self.assertEqual(stream.readall(), data)
                self.assertEqual(stream_lines(), ["SiApiStream.Read %d" % n for n in growth_asks(total)])

    def test_huge_size_grows_with_the_data(self):
        # A size beyond what is read up front never allocates its whole size:
        # the buffer starts small and grows with what the stream gives.
        for size in (65537, 2 ** 31 - 1, 2 ** 31, 2 ** 40, sys.maxsize):
            with self.subTest(size=size):
                stream = net_stream(DATA)
                si.journal()
                self.assertEqual(stream.read(size), DATA)
                self.assertEqual(stream_lines(), ["SiApiStream.Read %d" % n for n in growth_asks(len(DATA), size)])
        stream = net_stream(DATA)
        self.assertEqual(stream.read(70000), DATA)
        limited = net_stream(DATA * 10)
        self.assertEqual(limited.read(70000), (DATA * 10)[:70000])
        self.assertEqual(limited.tell(), 70000)

    def test_read_up_front_size(self):
        stream = net_stream(DATA * 10)
        si.journal()
        self.assertEqual(stream.read(65536), (DATA * 10)[:65536])
        self.assertEqual(stream_lines(), ["SiApiStream.Read 65536"])

    def test_readinto(self):
        cases = [
            # (data, max chunk, target size, expected count)
            (DATA, 0, 100, 100),
            (b"abc", 0, 10, 3),
            (DATA, 3, 10, 3),  # the first call does not fill its chunk: no second call
            (b"", 0, 4, 0),
            (b"abc", 0, 0, 0),
        ]
        for data, chunk, size, count in cases:
            with self.subTest(data=len(data), chunk=chunk, size=size):
                stream = net_stream(data, max_chunk=chunk)
                target = bytearray(size)
                si.journal()
                self.assertEqual(stream.readinto(target), count)
                self.assertEqual(bytes(target[:count]), data[:count])
                self.assertEqual(stream_lines(), ["SiApiStream.Read %d" % size])
        stream = net_stream(b"wxyz")
        view = memoryview(bytearray(8))[2:6]
        self.assertEqual(stream.readinto(view), 4)
        self.assertEqual(view.obj, bytearray(b"\0\0wxyz\0\0"))

    def test_readinto_refusals(self):
        stream = net_stream(b"abc")
        for target, name in [(b"ro", "bytes"), ("text", "str"), (None, "NoneType"),
                             (memoryview(bytearray(8))[::2], "memoryview")]:
            with self.subTest(target=name):
                with self.assertRaises(TypeError) as caught:
                    stream.readinto(target)
                self.assertEqual(str(caught.exception),
                                 "readinto argument must be read-write bytes-like object, not '%s'" % name)
        self.assertEqual(stream.tell(), 0)

    def test_readline_leaves_the_stream_after_the_newline(self):
        stream = net_stream(b"ab\ncd")
        si.journal()
        self.assertEqual(stream.readline(), b"ab\n")
        self.assertEqual(stream_lines(), ["SiApiStream.Read 1024", "SiApiStream.Seek -2 1"])
        self.assertEqual(stream.tell(), 3)
        self.assertEqual(stream.read(), b"cd")

    def test_lines_across_buffer_boundaries(self):
        lengths = [1, 1022, 1023, 1024, 1025, 5119, 5120, 5121, 9216, 20000, 0, 3]
        data = b"".join(b"x" * n + b"\n" for n in lengths) + b"tail"
        expected = io.BytesIO(data).readlines()
        for chunk in (0, 7, 1000):
            with self.subTest(chunk=chunk):
                stream = net_stream(data, max_chunk=chunk)
                position = 0
                for line in expected:
                    self.assertEqual(stream.readline(), line)
                    position += len(line)
                    self.assertEqual(stream.tell(), position)
                self.assertEqual(stream.readline(), b"")
                stream.seek(0)
                self.assertEqual(list(stream), expected)
                stream.seek(0)
                self.assertEqual(stream.readlines(), expected)

    def test_readline_limits(self):
        data = b"abcdef\nxyz"
        for size in (None, -1, 0, 1, 3, 6, 7, 8, 100, 2000):
            with self.subTest(size=size):
                stream = net_stream(data)
                line = stream.readline(size)
                self.assertEqual(line, io.BytesIO(data).readline(size))
                self.assertEqual(stream.tell(), len(line))
        long_line = b"y" * 3000 + b"\n"
        stream = net_stream(long_line * 2)
        self.assertEqual(stream.readline(2500), long_line[:2500])
        self.assertEqual(stream.readline(), long_line[2500:])

    def test_readlines_hint(self):
        data = b"ab\ncd\nef\ngh"
        for hint in (None, -1, 0, 1, 3, 4, 6, 7, 100):
            with self.subTest(hint=hint):
                self.assertEqual(net_stream(data).readlines(hint), io.BytesIO(data).readlines(hint))

    def test_line_reading_needs_a_seekable_stream(self):
        calls = [("readline", lambda s: s.readline()), ("readlines", lambda s: s.readlines()),
                 ("readlines(5)", lambda s: s.readlines(5)), ("iter", iter)]
        for name, call in calls:
            with self.subTest(call=name):
                stream = net_stream(b"ab\ncd", flags=NO_SEEK)
                with self.assertRaises(TypeError) as caught:
                    call(stream)
                self.assertEqual(str(caught.exception), NOT_SEEKABLE)
                self.assertEqual(stream.read(), b"ab\ncd")
                failing = net_stream(b"ab\n", flags=FAILING)
                with self.assertRaises(TypeError) as caught:
                    call(failing)
                self.assertEqual(str(caught.exception), CANSEEK_FAILED)
                cause = caught.exception.__cause__
                self.assertIs(cause, caught.exception.__context__)
                self.assertEqual(str(cause), PROXY % ("System.IO.IOException", "The stream failed."))

    def test_iteration(self):
        stream = net_stream(b"one\ntwo\nthree")
        self.assertIs(iter(stream), stream)
        self.assertEqual(next(stream), b"one\n")
        self.assertEqual([line for line in stream], [b"two\n", b"three"])
        with self.assertRaises(StopIteration):
            next(stream)

    def test_questions(self):
        for flags, expected in [(0, (True, True, True)), (NO_READ, (False, True, True)),
                                (NO_SEEK, (True, False, True)), (NO_WRITE, (True, True, False))]:
            with self.subTest(flags=flags):
                stream = net_stream(b"x", flags=flags)
                self.assertEqual((stream.readable(), stream.seekable(), stream.writable()), expected)
                self.assertIs(stream.isatty(), False)

    def test_net_errors_surface_as_proxy_errors(self):
        cases = [
            (NO_READ, lambda s: s.read(), "System.NotSupportedException", "Stream does not support reading."),
            (NO_READ, lambda s: s.readall(), "System.NotSupportedException", "Stream does not support reading."),
            (NO_SEEK, lambda s: s.tell(), "System.NotSupportedException", "Stream does not support seeking."),
            (NO_SEEK, lambda s: s.seek(1), "System.NotSupportedException", "Stream does not support seeking."),
            (0, lambda s: s.seek(-5, 1), "System.IO.IOException",
             "An attempt was made to move the position before the beginning of the stream."),
            (FAILING, lambda s: s.flush(), "System.IO.IOException", "The stream failed."),
            (FAILING, lambda s: s.readable(), "System.IO.IOException", "The stream failed."),
        ]
        for flags, call, net_type, text in cases:
            with self.subTest(text=text, flags=flags):
                with self.assertRaises(RuntimeError) as caught:
                    call(net_stream(b"abc", flags=flags))
                self.assertEqual(str(caught.exception), PROXY % (net_type, text))

    def test_net_read_counts_outside_the_request_are_errors(self):
        # A broken .NET stream whose Read reports more bytes than asked for, or
        # fewer than none, fails the read: the count is never taken as data.
        data = DATA
        reads = [("read(4)", lambda s: s.read(4), 4), ("read()", lambda s: s.read(), 1024),
                 ("readall()", lambda s: s.readall(), 1024), ("readinto", lambda s: s.readinto(bytearray(8)), 8),
                 ("readline()", lambda s: s.readline(), 1024), ("readline(3)", lambda s: s.readline(3), 3),
                 ("readlines()", lambda s: s.readlines(), 1024), ("next", lambda s: next(iter(s)), 1024)]
        for flags, reported in [(OVER_REPORT, lambda asked: asked + 5), (NEGATIVE, lambda asked: -1)]:
            for label, call, asked in reads:
                with self.subTest(flags=flags, call=label):
                    with self.assertRaises(OSError) as caught:
                        call(net_stream(data, flags=flags))
                    self.assertIs(type(caught.exception), OSError)
                    self.assertEqual(str(caught.exception), NET_READ_LENGTH % (reported(asked), asked))

    def test_length_is_never_called(self):
        before = standin.counter("SiApiStream.Length")
        stream = net_stream(DATA)
        stream.read()
        stream.seek(0, 2)
        list(net_stream(b"a\nb"))
        self.assertEqual(standin.counter("SiApiStream.Length"), before)


# ---------------------------------------------------------------------------
# A .NET stream written and positioned from Python
# ---------------------------------------------------------------------------

class Writing(standin.HandleCheck, unittest.TestCase):

    def setUp(self):
        si.journal()

    def test_write_bytes_like(self):
        import array
        cases = [b"abc", bytearray(b"xyz"), memoryview(b"hello"), array.array("i", [1, 2]), b""]
        for data in cases:
            with self.subTest(data=data):
                stream = net_stream()
                si.journal()
                expected = memoryview(data).tobytes()
                self.assertEqual(stream.write(data), len(expected))
                self.assertEqual(content(stream), expected)
                self.assertEqual(stream_lines(), ["SiApiStream.Write %d" % len(expected)])

    def test_write_refusals(self):
        stream = net_stream()
        for data, name in [("text", "str"), (None, "None"), (5, "int"), (memoryview(b"abcd")[::2], "memoryview")]:
            with self.subTest(data=name):
                with self.assertRaises(TypeError) as caught:
                    stream.write(data)
                self.assertEqual(str(caught.exception), "write argument must be bytes-like object, not '%s'" % name)
        self.assertEqual(content(stream), b"")

    def test_writelines(self):
        stream = net_stream()
        self.assertIsNone(stream.writelines([b"ab", bytearray(b"cd"), b""]))
        self.assertEqual(content(stream), b"abcd")
        self.assertIsNone(stream.writelines(iter([b"ef"])))
        self.assertEqual(content(stream), b"abcdef")
        with self.assertRaises(TypeError) as caught:
            stream.writelines([b"gh", "ij", b"kl"])
        self.assertEqual(str(caught.exception), "write argument must be bytes-like object, not 'str'")
        self.assertEqual(content(stream), b"abcdefgh")
        with self.assertRaises(TypeError):
            stream.writelines(5)

        def failing():
            yield b"mn"
            raise KeyError("gen")
        with self.assertRaises(KeyError):
            stream.writelines(failing())
        self.assertEqual(content(stream), b"abcdefghmn")

    def test_writelines_checks_closed_for_each_line(self):
        stream = net_stream()

        def lines():
            yield b"ab"
            stream.close()
            yield b"cd"
        with self.assertRaises(ValueError) as caught:
            stream.writelines(lines())
        self.assertEqual(str(caught.exception), CLOSED)
        self.assertEqual(content(stream), b"ab")

    def test_write_to_a_read_only_stream(self):
        with self.assertRaises(RuntimeError) as caught:
            net_stream(b"abc", flags=NO_WRITE).write(b"x")
        self.assertEqual(str(caught.exception), PROXY % ("System.NotSupportedException",
                                                         "Stream does not support writing."))

    def test_seek_and_tell(self):
        stream = net_stream(b"abcdef")
        si.journal()
        self.assertEqual(stream.seek(2), 2)
        self.assertEqual(stream.seek(-1, 1), 1)
        self.assertEqual(stream.seek(-2, 2), 4)
        self.assertEqual(stream.seek(10, 0), 10)
        self.assertEqual(stream.tell(), 10)
        self.assertEqual(stream_lines(), ["SiApiStream.Seek 2 0", "SiApiStream.Seek -1 1", "SiApiStream.Seek -2 2",
                                          "SiApiStream.Seek 10 0"])
        stream.write(b"!")
        self.assertEqual(content(stream), b"abcdef\0\0\0\0!")

    def test_seek_refusals(self):
        stream = net_stream(b"abc")
        si.journal()
        cases = [((-1,), ValueError, "negative seek value -1"),
                 ((-1, 0), ValueError, "negative seek value -1"),
                 ((0, 3), ValueError, "invalid whence (3, should be 0, 1 or 2)"),
                 ((-5, -1), ValueError, "invalid whence (-1, should be 0, 1 or 2)"),
                 ((1.5,), TypeError, "integer argument expected, got 'float'"),
                 (("1",), TypeError, "integer argument expected, got 'str'"),
                 ((True,), TypeError, "integer argument expected, got 'bool'")]
        for args, error, text in cases:
            with self.subTest(args=args):
                with self.assertRaises(error) as caught:
                    stream.seek(*args)
                self.assertEqual(str(caught.exception), text)
        self.assertEqual(stream_lines(), [])

    def test_truncate(self):
        stream = net_stream(b"abcdef")
        stream.seek(4)
        si.journal()
        self.assertEqual(stream.truncate(), 4)
        self.assertEqual(stream.truncate(None), 4)
        self.assertEqual(stream.truncate(2), 2)
        self.assertEqual(stream.truncate(5), 5)
        self.assertEqual(stream_lines(), ["SiApiStream.SetLength 1 0", "SiApiStream.SetLength 1 0",
                                          "SiApiStream.SetLength 0 2", "SiApiStream.SetLength 0 5"])
        self.assertEqual(content(stream), b"ab\0\0\0")
        self.assertEqual(stream.tell(), 2)
        for arg, name in [("1", "str"), (1.0, "float"), (False, "bool")]:
            with self.subTest(arg=arg):
                with self.assertRaises(TypeError) as caught:
                    stream.truncate(arg)
                self.assertEqual(str(caught.exception), "integer argument expected, got '%s'" % name)
        with self.assertRaises(TypeError) as caught:
            stream.truncate(1, 2)
        self.assertEqual(str(caught.exception), "truncate() takes at most 1 argument (2 given)")


class Arguments(standin.HandleCheck, unittest.TestCase):

    def test_argument_count(self):
        stream = net_stream(b"ab\ncd")
        for name in ("read", "readline", "readlines"):
            with self.subTest(method=name):
                with self.assertRaises(TypeError) as caught:
                    getattr(stream, name)(1, 2)
                self.assertEqual(str(caught.exception), "%s() takes at most 1 argument (2 given)" % name)
                with self.assertRaises(TypeError) as caught:
                    getattr(stream, name)(1, 2, 3)
                self.assertEqual(str(caught.exception), "%s() takes at most 1 argument (3 given)" % name)

    def test_size_argument(self):
        class Two(object):
            def __index__(self):
                return 2

        stream = net_stream(b"abcdef\nxyz")
        self.assertEqual(stream.read(Two()), b"ab")
        self.assertEqual(stream.readline(Two()), b"cd")
        for name in ("read", "readline", "readlines"):
            for arg, type_name in [("1", "str"), (1.5, "float"), (b"", "bytes")]:
                with self.subTest(method=name, arg=arg):
                    with self.assertRaises(TypeError) as caught:
                        getattr(stream, name)(arg)
                    self.assertEqual(str(caught.exception),
                                     "argument should be integer or None, not '%s'" % type_name)
            with self.subTest(method=name, arg="huge"):
                with self.assertRaises(OverflowError):
                    getattr(stream, name)(2 ** 70)
        self.assertEqual(stream.read(), b"ef\nxyz")

    def test_argument_checks_come_before_the_closed_check(self):
        stream = net_stream(b"abc")
        stream.close()
        cases = [(lambda: stream.seek(-1), ValueError, "negative seek value -1"),
                 (lambda: stream.seek(0, 7), ValueError, "invalid whence (7, should be 0, 1 or 2)"),
                 (lambda: stream.truncate("x"), TypeError, "integer argument expected, got 'str'"),
                 (lambda: stream.read("x"), TypeError, "argument should be integer or None, not 'str'"),
                 (lambda: stream.readline(1, 2), TypeError, "readline() takes at most 1 argument (2 given)"),
                 (lambda: stream.readlines("x"), TypeError, "argument should be integer or None, not 'str'"),
                 (lambda: stream.write("x"), ValueError, CLOSED),
                 (lambda: stream.readinto(b""), ValueError, CLOSED)]
        for call, error, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(error) as caught:
                    call()
                self.assertEqual(str(caught.exception), text)


# ---------------------------------------------------------------------------
# Closing
# ---------------------------------------------------------------------------

IO_CALLS = [
    ("flush", lambda s: s.flush()), ("readable", lambda s: s.readable()), ("seekable", lambda s: s.seekable()),
    ("writable", lambda s: s.writable()), ("tell", lambda s: s.tell()), ("seek", lambda s: s.seek(0)),
    ("truncate", lambda s: s.truncate()), ("write", lambda s: s.write(b"x")),
    ("writelines", lambda s: s.writelines([b"x"])), ("writelines([])", lambda s: s.writelines([])),
    ("readline", lambda s: s.readline()),
    ("readlines", lambda s: s.readlines()), ("readinto", lambda s: s.readinto(bytearray(2))),
    ("read", lambda s: s.read()), ("readall", lambda s: s.readall()), ("isatty", lambda s: s.isatty()),
    ("iter", iter),
]


class Closing(standin.HandleCheck, unittest.TestCase):

    def test_close_once(self):
        stream = net_stream(b"abc")
        handle = si.handle_of(stream)
        before = standin.counter("SiApiStream.Close")
        self.assertIsNone(stream.close())
        self.assertIsNone(stream.close())
        self.assertEqual(standin.counter("SiApiStream.Close") - before, 1)
        self.assertIs(stream.closed, True)
        self.assertEqual(BRIDGE.standin_stream_closed(handle), 1)

    def test_closed_stream_refuses_io(self):
        stream = net_stream(b"ab\ncd")
        stream.close()
        for name, call in IO_CALLS:
            with self.subTest(method=name):
                with self.assertRaises(ValueError) as caught:
                    call(stream)
                self.assertEqual(str(caught.exception), CLOSED)

    def test_what_stays_usable_once_closed(self):
        stream = net_stream(b"ab\ncd")
        stream.close()
        for s in (stream, net_stream(b"")):
            with self.assertRaises(ValueError) as caught:
                s.fileno()
            self.assertEqual(str(caught.exception), "fileno method is not supported")
        self.assertEqual(si.mirth_text(stream.get_type()), "System.IO.MemoryStream")
        self.assertIs(stream.__enter__(), stream)
        self.assertIsNone(stream.__exit__(None, None, None))
        self.assertIs(SW._is_assignable(stream), True)

    def test_close_failing_in_net_still_closes(self):
        stream = net_stream(b"abc", flags=FAILING)
        with self.assertRaises(RuntimeError) as caught:
            stream.close()
        self.assertEqual(str(caught.exception), PROXY % ("System.IO.IOException", "The stream failed."))
        self.assertIs(stream.closed, True)
        self.assertIsNone(stream.close())

    def test_with_block_disposes(self):
        before = standin.counter("Standin.Stream.Dispose")
        stream = net_stream(b"abc")
        handle = si.handle_of(stream)
        with stream as entered:
            self.assertIs(entered, stream)
            self.assertEqual(stream.read(1), b"a")
        self.assertIs(stream.closed, True)
        self.assertEqual(BRIDGE.standin_stream_closed(handle), 1)
        self.assertEqual(standin.counter("Standin.Stream.Dispose") - before, 1)
        other = net_stream(b"abc")
        with self.assertRaises(KeyError):
            with other:
                raise KeyError("inside")
        self.assertIs(other.closed, True)
        failing = net_stream(b"", flags=FAILING)
        with self.assertRaises(RuntimeError):
            failing.__exit__()
        self.assertIs(failing.closed, True)

    def test_release_does_not_close(self):
        owner = pymirth.Object._adopt(BRIDGE.standin_new_memory_stream(b"abc", 3))
        stream = SW._reinterpret_obj(owner)
        before = standin.live_handles()
        del stream
        gc.collect()
        self.assertEqual(standin.live_handles(), before - 1)
        self.assertEqual(BRIDGE.standin_stream_closed(owner._handle), 0)


# ---------------------------------------------------------------------------
# Bridge methods
# ---------------------------------------------------------------------------

class BridgeMethods(standin.HandleCheck, unittest.TestCase):

    def setUp(self):
        si.journal()

    def test_type_of(self):
        self.assertEqual(si.mirth_text(SW._type_of()), "System.IO.Stream")
        self.assertEqual(si.mirth_text(net_stream().get_type()), "System.IO.MemoryStream")

    def test_is_assignable(self):
        stream = net_stream()
        owner = pymirth.Object._adopt(BRIDGE.standin_new_memory_stream(b"", 0))
        carrier = si.Carrier(BRIDGE.standin_new_stream(b"", 0, NO_SEEK, 0))
        probe = si.Carrier(si.new_probe(0))
        before = standin.counter("SiApiStream.btp_IsAssignable")
        self.assertIs(SW._is_assignable(stream), True)
        self.assertIs(SW._is_assignable(carrier), True)
        self.assertIs(SW._is_assignable(probe), False)
        self.assertEqual(standin.counter("SiApiStream.btp_IsAssignable") - before, 3)
        for other in (None, 5, owner, io.BytesIO()):
            self.assertIs(SW._is_assignable(other), False)
        self.assertEqual(standin.counter("SiApiStream.btp_IsAssignable") - before, 3)
        self.assertTrue(all(not line.startswith("SiApiStream.btp_IsAssignable plain")
                            for line in stream_lines()))

    def test_cast_to(self):
        result = SW._cast_to(si.Carrier(BRIDGE.standin_new_memory_stream(b"abc", 3)))
        self.assertEqual(result.status, 1)
        self.assertIs(type(result.value), SW)
        self.assertEqual(result.value.read(), b"abc")
        self.assertIs(result.value.closed, False)
        none = SW._cast_to(None)
        self.assertEqual((none.status, none.value), (1, None))
        self.assertEqual(SW._cast_to(si.Carrier(si.new_probe(0))).status, 0)
        before = standin.counter("SiApiStream.btp_CastTo")
        self.assertEqual(SW._cast_to(5).status, 0)
        self.assertEqual(standin.counter("SiApiStream.btp_CastTo"), before)

    def test_cast_as(self):
        before = standin.counter("SiApiStream.btp_CastAs")
        self.assertEqual(SW._cast_as(None).status, 0)
        self.assertEqual(SW._cast_as(io.BytesIO()).status, 0)
        self.assertEqual(standin.counter("SiApiStream.btp_CastAs"), before)
        result = SW._cast_as(net_stream(b"xy"))
        self.assertEqual((result.status, result.value.read()), (1, b"xy"))
        self.assertEqual([line.split(" type=")[0] for line in stream_lines("SiApiStream.btp_CastAs")],
                         ["SiApiStream.btp_CastAs plain kind=0 handle"])

    def test_reinterpret_obj(self):
        self.assertIsNone(SW._reinterpret_obj(None))
        with self.assertRaises(TypeError) as caught:
            SW._reinterpret_obj(5)
        self.assertEqual(str(caught.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")
        with self.assertRaises(RuntimeError) as caught:
            SW._reinterpret_obj(pymirth.Object._adopt(si.new_probe(0)))
        self.assertEqual(str(caught.exception),
                         PROXY % ("System.InvalidCastException",
                                  "Unable to cast object of type 'Standin.Probe' to type 'System.IO.Stream'."))

    def test_shared_members(self):
        stream = net_stream()
        self.assertEqual(stream._cast_from(stream).status, 0)
        self.assertIs(stream._qelbind_asserttp(), True)
        twin = SW._cast_as(stream).value
        self.assertTrue(stream == twin)
        self.assertFalse(stream != twin)
        self.assertEqual(hash(stream), hash(twin))
        self.assertFalse(stream == net_stream())


# ---------------------------------------------------------------------------
# Python file objects read and written by .NET
# ---------------------------------------------------------------------------

class PythonFilesFromNet(TempDir, standin.HandleCheck, unittest.TestCase):

    def readers(self):
        path = self.path("source.bin", DATA)
        return [("BytesIO", lambda: io.BytesIO(DATA)),
                ("buffered", lambda: open(path, "rb")),
                ("raw", lambda: open(path, "rb", buffering=0)),
                ("BytesAsStream", lambda: pyhelm.BytesAsStream(DATA))]

    def writers(self):
        path = self.path("target.bin")

        def written(file):
            if isinstance(file, io.BytesIO):
                return file.getvalue()
            if isinstance(file, pyhelm.BytesAsStream):
                return file.getvalue()
            file.close()
            with open(path, "rb") as f:
                return f.read()
        return [("BytesIO", io.BytesIO, written),
                ("buffered", lambda: open(path, "wb"), written),
                ("raw", lambda: open(path, "wb", buffering=0), written),
                ("BytesAsStream", pyhelm.BytesAsStream, written)]

    def test_net_reads_python_files(self):
        for name, make in self.readers():
            for chunk in (1, 7, 1000, 4096, 20000):
                with self.subTest(file=name, chunk=chunk):
                    file = make()
                    try:
                        self.assertEqual(copy_from_python(file, chunk), (DATA, None))
                    finally:
                        file.close()

    def test_net_writes_python_files(self):
        for name, make, written in self.writers():
            for chunk in (1, 7, 4096, 20000):
                with self.subTest(file=name, chunk=chunk):
                    file = make()
                    self.assertEqual(copy_to_python(DATA, file, chunk), (True, None))
                    self.assertEqual(written(file), DATA)
                    file.close()

    def test_net_refuses_what_the_file_refuses(self):
        path = self.path("other.bin", b"abc")
        with open(path, "wb") as file:
            self.assertEqual(copy_from_python(file, 10), (None, "Stream does not support reading."))
        with open(path, "rb") as file:
            self.assertEqual(copy_to_python(b"x", file, 10), (False, "Stream does not support writing."))
        closed = io.BytesIO(b"abc")
        closed.close()
        self.assertEqual(copy_from_python(closed, 10), (None, "Stream does not support reading."))

    def test_python_exception_reaches_net_as_text(self):
        failing = Scripted(closed=False, readable=True, readinto=ValueError("boom"))
        data, text = copy_from_python(failing, 10)
        self.assertIsNone(data)
        self.assertEqual(last_line(text), "ValueError: boom")
        self.assertIn("Traceback (most recent call last):", text)
        refusing = Scripted(closed=False, writable=True, write=OSError("disk full"))
        ok, text = copy_to_python(b"abc", refusing, 2)
        self.assertFalse(ok)
        self.assertEqual(last_line(text), "OSError: disk full")
        self.assertEqual(refusing.calls, [("closed",), ("writable",), ("write", b"ab")])

    def test_counts_outside_the_request_fail_in_net(self):
        # A readinto claiming more than the buffer holds, or a negative count,
        # reaches .NET as a failure carrying the OSError, after one call: no
        # count outside the range is ever passed on.
        for label, claim in [("len + 5", lambda n: n + 5), ("-1", lambda n: -1), ("-5", lambda n: -5)]:
            for chunk in (16, 1):
                with self.subTest(read=label, chunk=chunk):
                    file = Scripted(closed=False, readable=True, readinto=lambda view: claim(nbytes(view)))
                    data, text = copy_from_python(file, chunk)
                    self.assertIsNone(data)
                    self.assertEqual(last_line(text), READINTO_LENGTH % (claim(chunk), chunk))
                    self.assertEqual([call[0] for call in file.calls], ["closed", "readable", "readinto"])
                with self.subTest(write=label, chunk=chunk):
                    file = Scripted(closed=False, writable=True, write=lambda data: claim(len(data)))
                    ok, text = copy_to_python(DATA[:40], file, chunk)
                    self.assertFalse(ok)
                    self.assertEqual(last_line(text), WRITE_LENGTH % (claim(chunk), chunk))
                    self.assertEqual(file.calls, [("closed",), ("writable",), ("write", DATA[:chunk])])

    def test_counts_outside_the_request_reach_python_through_net(self):
        file = Scripted(closed=False, seekable=True, readinto=lambda view: nbytes(view) + 5, write=lambda data: -1)
        stream = python_stream(file)
        for call, line in [(lambda: stream.read(4), READINTO_LENGTH % (9, 4)),
                           (lambda: stream.readinto(bytearray(3)), READINTO_LENGTH % (8, 3)),
                           (lambda: stream.write(b"ab"), WRITE_LENGTH % (-1, 2))]:
            with self.subTest(expected=line):
                with self.assertRaises(RuntimeError) as caught:
                    call()
                # .NET carries the formatted exception, its final newline included.
                self.assertEqual(str(caught.exception), PROXY % ("System.IO.IOException", line + "\n"))

    def test_round_trip_through_a_wrapped_python_file(self):
        file = io.BytesIO(b"ab\ncd\nef")
        stream = python_stream(file)
        self.assertEqual((stream.readable(), stream.writable(), stream.seekable()), (True, True, True))
        self.assertEqual(stream.readline(), b"ab\n")
        self.assertEqual(file.tell(), 3)
        self.assertEqual(stream.read(2), b"cd")
        self.assertEqual(stream.write(b"XY"), 2)
        self.assertEqual(file.getvalue(), b"ab\ncdXYf")
        self.assertEqual(stream.seek(0), 0)
        self.assertEqual(list(stream), [b"ab\n", b"cdXYf"])
        self.assertEqual(stream.truncate(4), 4)
        self.assertEqual((file.getvalue(), file.tell()), (b"ab\nc", 4))
        stream.seek(0)
        self.assertEqual(stream.readall(), b"ab\nc")
        stream.close()
        self.assertTrue(file.closed)

    def test_round_trip_of_large_data(self):
        for chunk in (0, 3):
            with self.subTest(chunk=chunk):
                source = net_stream(DATA * 7, max_chunk=chunk)
                file = io.BytesIO()
                target = python_stream(file)
                while True:
                    piece = source.read(4000)
                    if not piece:
                        break
                    target.write(piece)
                self.assertEqual(file.getvalue(), DATA * 7)
                target.seek(0)
                self.assertEqual(target.read(), DATA * 7)

    def test_python_error_inside_a_net_stream_call(self):
        file = Scripted(closed=False, seekable=True, readinto=KeyError("lost"))
        stream = python_stream(file)
        with self.assertRaises(RuntimeError) as caught:
            stream.read(4)
        text = str(caught.exception)
        self.assertTrue(text.startswith("Proxy error(System.IO.IOException): Traceback (most recent call last):"),
                        text)
        self.assertEqual(last_line(text), "KeyError: 'lost'")

    def test_wrapped_file_is_kept_alive(self):
        file = io.BytesIO(b"kept")
        count = sys.getrefcount(file)
        stream = python_stream(file)
        self.assertEqual(sys.getrefcount(file), count + 1)
        del stream
        gc.collect()
        self.assertEqual(sys.getrefcount(file), count)


# ---------------------------------------------------------------------------
# The StreamApi entries
# ---------------------------------------------------------------------------

def python_error(call):
    """The last line of the text of the error a call raises."""
    try:
        call()
    except Exception as error:
        return "%s: %s" % (type(error).__name__, error)
    raise AssertionError("no error raised")


def nbytes(view):
    """The bytes a buffer offers (a _ShlBufferView has no len())."""
    with memoryview(view) as seen:
        return seen.nbytes


def buffer_of(data):
    buffer = ctypes.create_string_buffer(data, max(len(data), 1))
    return buffer, ctypes.cast(buffer, c_void_p)


class StreamApiEntries(standin.HandleCheck, unittest.TestCase):

    def test_write(self):
        file = KeepingFile()
        buffer, address = buffer_of(b"hello")
        self.assertEqual(api(file, 0, 5, 0, address), (5, None))
        self.assertEqual(api(file, 0, 0, 0, address), (0, None))
        self.assertEqual(file.getvalue(), b"hello")
        self.assertEqual(file.seen, [("_ShlBufferView", True, b"hello"), ("_ShlBufferView", True, b"")])
        # The view is emptied once the call returns.
        self.assertEqual(bytes(file.kept), b"")
        self.assertEqual(len(memoryview(file.kept)), 0)

    def test_write_byte(self):
        file = KeepingFile()
        self.assertEqual(api(file, 1, 0x41), (1, None))
        self.assertEqual(api(file, 1, 0x1FF), (1, None))
        self.assertEqual(file.getvalue(), b"A\xff")
        self.assertEqual(file.seen[0], ("_ShlBufferView", True, b"A"))

    def test_write_results(self):
        # Entry 0 offers 3 bytes, entry 1 one byte: a count from 0 to that
        # passes, anything else fails with the error .NET is given.
        buffer, address = buffer_of(b"abc")
        integer = "TypeError: integer argument expected, got '%s'"
        for answer, three, one in [
                (None, (0, None), (0, None)),
                (0, (0, None), (0, None)),
                (1, (1, None), (1, None)),
                (2, (2, None), (-1, WRITE_LENGTH % (2, 1))),
                (3, (3, None), (-1, WRITE_LENGTH % (3, 1))),
                (4, (-1, WRITE_LENGTH % (4, 3)), (-1, WRITE_LENGTH % (4, 1))),
                (2 ** 31, (-1, WRITE_LENGTH % (2 ** 31, 3)), (-1, WRITE_LENGTH % (2 ** 31, 1))),
                (2 ** 70, (-1, WRITE_LENGTH % (2 ** 70, 3)), (-1, WRITE_LENGTH % (2 ** 70, 1))),
                (-1, (-1, WRITE_LENGTH % (-1, 3)), (-1, WRITE_LENGTH % (-1, 1))),
                (-7, (-1, WRITE_LENGTH % (-7, 3)), (-1, WRITE_LENGTH % (-7, 1))),
                (-2 ** 70, (-1, WRITE_LENGTH % (-2 ** 70, 3)), (-1, WRITE_LENGTH % (-2 ** 70, 1))),
                ("3", (-1, integer % "str"), (-1, integer % "str")),
                (3.0, (-1, integer % "float"), (-1, integer % "float")),
                (True, (-1, integer % "bool"), (-1, integer % "bool")),
                (ValueError("no"), (-1, "ValueError: no"), (-1, "ValueError: no"))]:
            for entry, args, expected in [(0, (3, 0, address), three), (1, (7,), one)]:
                with self.subTest(answer=answer, entry=entry):
                    file = Scripted(write=answer)
                    result, text = api(file, entry, *args)
                    self.assertEqual((result, None if text is None else last_line(text)), expected)

    def test_read_byte(self):
        file = KeepingFile(b"\xff\x00")
        self.assertEqual(api(file, 2), (255, None))
        self.assertEqual(api(file, 2), (0, None))
        self.assertEqual(api(file, 2), (-1, None))
        self.assertEqual(file.seen[0], ("_ShlBufferView", False, 1))
        for answer, expected, error in [(None, -2, "OSError: no bytes are available for reading"),
                                        ("1", -2, "TypeError: integer argument expected, got 'str'"),
                                        (ValueError("no"), -2, "ValueError: no")]:
            with self.subTest(answer=answer):
                result, text = api(Scripted(readinto=answer), 2)
                self.assertEqual(result, expected)
                self.assertEqual(last_line(text), error)

    def test_read_into(self):
        file = KeepingFile(b"abcdef")
        buffer, address = buffer_of(b"\0" * 8)
        self.assertEqual(api(file, 3, 4, 0, address), (4, None))
        self.assertEqual(buffer.raw[:4], b"abcd")
        self.assertEqual(api(file, 3, 8, 0, address), (2, None))
        self.assertEqual(api(file, 3, 8, 0, address), (0, None))
        self.assertEqual(file.seen[0], ("_ShlBufferView", False, 4))
        self.assertEqual(len(memoryview(file.kept)), 0)

        result, text = api(Scripted(readinto=TypeError("bad")), 3, 8, 0, address)
        self.assertEqual((result, last_line(text)), (-1, "TypeError: bad"))

    def test_read_into_results(self):
        # The file fills the whole view and answers; exactly the bytes it
        # reports reach .NET's buffer, and nothing when the count is refused.
        # Entry 3 offers 8 bytes, entry 2 one byte.
        integer = "TypeError: integer argument expected, got '%s'"
        no_bytes = "OSError: no bytes are available for reading"
        for answer, eight, one in [
                (None, (0, None), (-2, no_bytes)),
                (0, (0, None), (-1, None)),
                (1, (1, None), (ord("z"), None)),
                (5, (5, None), (-2, READINTO_LENGTH % (5, 1))),
                (8, (8, None), (-2, READINTO_LENGTH % (8, 1))),
                (9, (-1, READINTO_LENGTH % (9, 8)), (-2, READINTO_LENGTH % (9, 1))),
                (13, (-1, READINTO_LENGTH % (13, 8)), (-2, READINTO_LENGTH % (13, 1))),
                (2 ** 70, (-1, READINTO_LENGTH % (2 ** 70, 8)), (-2, READINTO_LENGTH % (2 ** 70, 1))),
                (-1, (-1, READINTO_LENGTH % (-1, 8)), (-2, READINTO_LENGTH % (-1, 1))),
                (-5, (-1, READINTO_LENGTH % (-5, 8)), (-2, READINTO_LENGTH % (-5, 1))),
                ("1", (-1, integer % "str"), (-2, integer % "str")),
                (True, (-1, integer % "bool"), (-2, integer % "bool"))]:
            def fill(view, answer=answer):
                with memoryview(view) as writable:
                    writable[:] = b"z" * len(writable)
                return answer
            with self.subTest(answer=answer, entry=3):
                buffer, address = buffer_of(b"01234567")
                result, text = api(Scripted(readinto=fill), 3, 8, 0, address)
                self.assertEqual((result, None if text is None else last_line(text)), eight)
                taken = max(result, 0)
                self.assertEqual(buffer.raw[:8], b"z" * taken + b"01234567"[taken:])
            with self.subTest(answer=answer, entry=2):
                result, text = api(Scripted(readinto=fill), 2)
                self.assertEqual((result, None if text is None else last_line(text)), one)

    def test_views_kept_past_the_call_hold_their_own_bytes(self):
        # .NET's buffers are gone once the driver returns; views the file kept
        # read (and write) storage that Python owns, holding what each call saw.
        for chunk in (16, 1):
            with self.subTest(direction="read", chunk=chunk):
                source = ViewKeeper(DATA[:40])
                self.assertEqual(copy_from_python(source, chunk), (DATA[:40], None))
                self.assertEqual(len(source.views), -(-40 // chunk) + 1)
                for k, view in enumerate(source.views[:-1]):
                    self.assertEqual((len(view), view.readonly), (chunk, False))
                    piece = DATA[:40][k * chunk:(k + 1) * chunk]
                    self.assertEqual(view[:len(piece)].tobytes(), piece)
                gc.collect()
                for view in source.views:
                    view[:] = b"\xee" * len(view)
                    self.assertEqual(view.tobytes(), b"\xee" * len(view))
            with self.subTest(direction="write", chunk=chunk):
                target = ViewKeeper()
                self.assertEqual(copy_to_python(DATA[:40], target, chunk), (True, None))
                self.assertEqual(target.getvalue(), DATA[:40])
                gc.collect()
                self.assertEqual([(view.readonly, view.tobytes()) for view in target.views],
                                 [(True, DATA[:40][k:k + chunk]) for k in range(0, 40, chunk)])

    def test_buffers_are_the_files_own(self):
        # The buffer a file is handed is not .NET's memory, and one a file
        # keeps is never handed out again while it lives.
        addresses = []

        def note(view):
            with memoryview(view) as seen:
                addresses.append(ctypes.addressof(ctypes.c_char.from_buffer(seen)))
            return nbytes(view)
        buffer, address = buffer_of(b"\0" * 64)
        keeper = ViewKeeper(b"x" * 192)
        for _ in range(3):
            self.assertEqual(api(keeper, 3, 64, 0, address), (64, None))
        for _ in range(3):
            self.assertEqual(api(Scripted(readinto=note), 3, 64, 0, address), (64, None))
        self.assertNotIn(address.value, addresses)
        kept = [ctypes.addressof(ctypes.c_char.from_buffer(view)) for view in keeper.views]
        self.assertEqual(len(set(kept)), 3)
        self.assertFalse(set(kept) & set(addresses))

    def test_seek_and_tell(self):
        file = io.BytesIO(b"abcdef")
        self.assertEqual(api(file, 4, 2, 0), (2, None))
        self.assertEqual(api(file, 4, 1, 1), (3, None))
        self.assertEqual(api(file, 4, -1, 2), (5, None))
        self.assertEqual(api(file, 11), (5, None))
        result, text = api(file, 4, -1, 0)
        self.assertEqual((result, last_line(text)), (-1, python_error(lambda: io.BytesIO().seek(-1, 0))))
        for entry in (4, 11):
            with self.subTest(entry=entry):
                result, text = api(Scripted(seek="x", tell="x"), entry)
                self.assertEqual((result, last_line(text)), (-1, "TypeError: integer argument expected, got 'str'"))
                self.assertEqual(api(Scripted(seek=2 ** 40, tell=2 ** 40), entry), (2 ** 40, None))

    def test_set_length(self):
        file = io.BytesIO(b"abcdef")
        file.seek(5)
        self.assertEqual(api(file, 5, 2), (0, None))
        self.assertEqual((file.getvalue(), file.tell()), (b"ab", 2))
        file.seek(1)
        self.assertEqual(api(file, 5, 2), (0, None))
        self.assertEqual(file.tell(), 1)
        scripted = Scripted(truncate=None, tell=9, seek=None)
        self.assertEqual(api(scripted, 5, 4), (0, None))
        self.assertEqual(scripted.calls, [("truncate", 4), ("tell",), ("seek", 4, 0)])
        # Only a failing truncate is reported.
        quiet = Scripted(truncate=None, tell=KeyError("tell"), seek=None)
        self.assertEqual(api(quiet, 5, 4), (0, None))
        self.assertEqual(quiet.calls, [("truncate", 4), ("tell",)])
        self.assertEqual(api(Scripted(truncate=None, tell=9, seek=KeyError("seek")), 5, 4), (0, None))
        result, text = api(Scripted(truncate=OSError("nope")), 5, 4)
        self.assertEqual((result, last_line(text)), (-1, "OSError: nope"))

    def test_flush(self):
        file = io.BytesIO()
        self.assertEqual(api(file, 6), (0, None))
        file.close()
        result, text = api(file, 6)
        self.assertEqual((result, last_line(text)), (-1, python_error(file.flush)))

    def test_close(self):
        file = io.BytesIO(b"x")
        self.assertEqual(api(file, 7), (0, None))
        self.assertTrue(file.closed)
        failing = Scripted(close=ValueError("close failed"))
        saved = sys.stderr
        sys.stderr = io.StringIO()
        try:
            self.assertEqual(api(failing, 7), (0, None))
            report = sys.stderr.getvalue()
        finally:
            sys.stderr = saved
        self.assertIn("Exception ignored in: %r" % (failing,), report)
        self.assertIn("ValueError: close failed", report)

    def test_questions(self):
        open_file = io.BytesIO()
        closed = io.BytesIO()
        closed.close()
        for entry, method in [(8, "readable"), (9, "writable"), (10, "seekable")]:
            with self.subTest(entry=entry):
                self.assertEqual(api(open_file, entry), (1, None))
                self.assertEqual(api(closed, entry), (0, None))
                no = Scripted(closed=False, **{method: False})
                self.assertEqual(api(no, entry), (0, None))
                self.assertEqual(no.calls, [("closed",), (method,)])
                asked = Scripted(closed=True)
                self.assertEqual(api(asked, entry), (0, None))
                self.assertEqual(asked.calls, [("closed",)])
                result, text = api(Scripted(closed=False, **{method: 1}), entry)
                self.assertEqual((result, last_line(text)), (-1, "TypeError: can't build bool from 'int'"))

    def test_closed_attribute_checks(self):
        for entry in (8, 9, 10, 12):
            for closed, expected_cause in [(0, "TypeError: can't build bool from 'int'"),
                                  (None, "TypeError: can't build bool from 'NoneType'"),
                                  (AttributeError("gone"), "AttributeError: gone")]:
                with self.subTest(entry=entry, closed=closed):
                    result, text = api(Scripted(closed=closed), entry)
                    self.assertEqual(result, -1)
                    self.assertEqual(last_line(text), "TypeError: " + CLOSED_CHECK)
                    with self.assertRaises(TypeError) as caught:
                        direct(entry)(Scripted(closed=closed))
                    self.assertEqual(str(caught.exception), CLOSED_CHECK)
                    self.assertIs(caught.exception.__cause__, caught.exception.__context__)
                    cause = caught.exception.__cause__
                    self.assertEqual("%s: %s" % (type(cause).__name__, cause), expected_cause)

    def test_length(self):
        file = io.BytesIO(b"abcdef")
        file.seek(2)
        self.assertEqual(api(file, 12), (6, None))
        self.assertEqual(file.tell(), 2)
        scripted = Scripted(closed=False, seekable=True, seek=lambda *args: 40 if args == (0, 2) else 3)
        self.assertEqual(api(scripted, 12), (40, None))
        self.assertEqual(scripted.calls, [("closed",), ("seekable",), ("seek", 0, 1), ("seek", 0, 2), ("seek", 3)])
        # An end position that is not an integer fails, with the position
        # restored first.
        refused = Scripted(closed=False, seekable=True, seek=lambda *args: "end" if args == (0, 2) else 3)
        result, text = api(refused, 12)
        self.assertEqual(result, -1)
        self.assertEqual(refused.calls[-2:], [("seek", 0, 2), ("seek", 3)])
        file.close()
        self.assertEqual(api(file, 12), (-3, None))
        self.assertEqual(api(Scripted(closed=False, seekable=False), 12), (-2, None))
        for answers, expected_cause in [
                (dict(seekable="yes"), "TypeError: can't build bool from 'str'"),
                (dict(seekable=True, seek=OSError("seek")), "OSError: seek"),
                (dict(seekable=True, seek="x"), "TypeError: integer argument expected, got 'str'")]:
            with self.subTest(answers=answers):
                result, text = api(Scripted(closed=False, **answers), 12)
                self.assertEqual(result, -1)
                self.assertEqual(last_line(text), "TypeError: " + LENGTH_FAILED)
                with self.assertRaises(TypeError) as caught:
                    direct(12)(Scripted(closed=False, **answers))
                self.assertEqual(str(caught.exception), LENGTH_FAILED)
                cause = caught.exception.__cause__
                self.assertIs(cause, caught.exception.__context__)
                self.assertEqual("%s: %s" % (type(cause).__name__, cause), expected_cause)

    def test_entries_on_the_io_classes(self):
        path = os.path.join(tempfile.mkdtemp(), "file.bin")
        try:
            with open(path, "wb") as f:
                f.write(b"0123456789")
            for mode, buffering in [("r+b", -1), ("r+b", 0)]:
                with self.subTest(buffering=buffering):
                    with open(path, mode, buffering=buffering) as file:
                        self.assertEqual(api(file, 12), (10, None))
                        self.assertEqual(api(file, 4, 3, 0), (3, None))
                        self.assertEqual(api(file, 2), (ord("3"), None))
                        buffer, address = buffer_of(b"AB")
                        self.assertEqual(api(file, 0, 2, 0, address), (2, None))
                        self.assertEqual(api(file, 11), (6, None))
                        self.assertEqual(api(file, 5, 8), (0, None))
                        self.assertEqual(api(file, 6), (0, None))
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), b"0123AB67")
                    with open(path, "wb") as f:
                        f.write(b"0123456789")
        finally:
            shutil.rmtree(os.path.dirname(path), ignore_errors=True)


# ---------------------------------------------------------------------------
# The Stream converter and the boxing of stream results (probe, fresh process)
# ---------------------------------------------------------------------------

CONVERTER_SNIPPET = r"""
import io, json, os, sys
import _vantrel_probe as probe

path = %(path)r
with open(path, "wb") as f:
    f.write(b"data")

class Raw(io.RawIOBase):
    pass

def outcome(make):
    obj = make()
    try:
        kind, value = probe.StreamWrapper_from_python(obj)
    except Exception as error:
        return ["error", type(error).__name__, str(error)]
    if kind == 2:
        return [kind, value is obj]
    return [kind, value]

def pyhelm_stream():
    from zantor import pyhelm
    return pyhelm.BytesAsStream(b"x")

cases = [
    ("None", lambda: None),
    ("BytesIO", io.BytesIO),
    ("buffered reader", lambda: open(path, "rb")),
    ("buffered writer", lambda: open(path, "ab")),
    ("raw", lambda: open(path, "rb", buffering=0)),
    ("RawIOBase subclass", Raw),
    ("BytesAsStream", pyhelm_stream),
    ("StringIO", io.StringIO),
    ("text file", lambda: open(path, "r")),
    ("int", lambda: 5),
    ("bytes", lambda: b"data"),
]
report = {}
for name, make in cases:
    if %(skip_pyhelm)r and name == "BytesAsStream":
        continue
    report[name] = outcome(make)

# Boxing: kinds 2 and 6 give the object itself, a null handle None.
obj = io.BytesIO()
base = sys.getrefcount(obj)
boxed = [probe.StreamWrapper_box(2, obj) is obj, probe.StreamWrapper_box(6, obj) is obj,
         probe.StreamWrapper_box(0, None) is None]
report["box"] = boxed + [sys.getrefcount(obj) - base]
print(json.dumps(report))
"""


class Converter(TempDir, unittest.TestCase):

    def run_converter(self, skip_pyhelm=False, **env):
        code, out, err = standin.run_snippet(
            CONVERTER_SNIPPET % {"path": self.path("conv.bin"), "skip_pyhelm": skip_pyhelm}, **env)
        if code != 0:
            raise AssertionError("snippet failed (%d): %s" % (code, err))
        return json.loads(out)

    def test_stream_argument(self):
        report = self.run_converter()
        python_file = [2, True]
        self.assertEqual(report, {
            "None": [0, 0],
            "BytesIO": python_file,
            "buffered reader": python_file,
            "buffered writer": python_file,
            "raw": python_file,
            "RawIOBase subclass": python_file,
            "BytesAsStream": python_file,
            "StringIO": ["error", "TypeError", "can't build Stream from '_io.StringIO'"],
            "text file": ["error", "TypeError", "can't build Stream from '_io.TextIOWrapper'"],
            "int": ["error", "TypeError", "can't build Stream from 'int'"],
            "bytes": ["error", "TypeError", "can't build Stream from 'bytes'"],
            "box": [True, True, True, 0],
        })

    def test_missing_pyhelm(self):
        report = self.run_converter(skip_pyhelm=True, STANDIN_MISSING="zantor.pyhelm")
        refused = ["error", "ImportError", "Unable to import the specified module zantor.pyhelm. The module not "
                                           "found or errors occurred while initializing it."]
        self.assertEqual(report["BytesIO"], [2, True])
        self.assertEqual(report["raw"], [2, True])
        for name in ("StringIO", "text file", "int", "bytes"):
            self.assertEqual(report[name], refused, name)


# ---------------------------------------------------------------------------
# Readiness (fresh process: a failed table stays failed)
# ---------------------------------------------------------------------------

READINESS_SNIPPET = r"""
import io, json
import zantor.vantrel as vantrel
from zantor import pymirth
import standin
import test_streams as t

SW = vantrel._wrpgen._interop._StreamWrapper

def outcome(call):
    try:
        result = call()
    except Exception as error:
        return [type(error).__name__, str(error)]
    return ["ok", type(result).__name__]

start = standin.resolution_count()
report = {
    "call": outcome(lambda: SW()),
    "_type_of": outcome(lambda: SW._type_of()),
    "_cast_to": outcome(lambda: SW._cast_to(None)),
    "_cast_as": outcome(lambda: SW._cast_as(None)),
    "_is_assignable": outcome(lambda: SW._is_assignable(None)),
    "_reinterpret_obj": outcome(lambda: SW._reinterpret_obj(None)),
}
report["resolutions"] = standin.resolution_count() - start
handles = standin.live_handles()
report["reinterpret"] = outcome(lambda: t.as_stream(t.BRIDGE.standin_new_memory_stream(b"x", 1)))
report["handles"] = standin.live_handles() - handles
copy = pymirth.Object._adopt(t.BRIDGE.standin_copy_from_python(io.BytesIO(b"still served"), 4))
buffer = t.ctypes.create_string_buffer(64)
size = t.BRIDGE.standin_stream_content(copy._handle, buffer, 64)
report["python file"] = buffer.raw[:size].decode()
print(json.dumps(report))
"""


class Readiness(unittest.TestCase):

    def test_failed_stream_table(self):
        code, out, err = standin.run_snippet(
            READINESS_SNIPPET, STANDIN_FAIL_DELEGATES="Zantor.WrpGen.Interop.SiApiStream:Write=-5")
        if code != 0:
            raise AssertionError("snippet failed (%d): %s" % (code, err))
        report = json.loads(out)
        text = ("While initializing the host for the 'Zantor.WrpGen.Interop.SiApiStream "
                "(Assembly=WrpInterop.Zantor.Vantrel)' type, an error occurred - Method 'Write' not found (error=-5)")
        for name in ("call", "_type_of", "_cast_to", "_cast_as", "_is_assignable", "_reinterpret_obj"):
            self.assertEqual(report[name], ["TypeError", text], name)
        # "Write" is the eleventh name: the fill stops there, once.
        self.assertEqual(report["resolutions"], 11)
        self.assertEqual(report["reinterpret"], ["TypeError", text])
        self.assertEqual(report["handles"], 0)
        # The callbacks over Python files need no table.
        self.assertEqual(report["python file"], "still served")


# ---------------------------------------------------------------------------
# Leaks
# ---------------------------------------------------------------------------

class Leaks(standin.HandleCheck, unittest.TestCase):

    def exercise(self):
        stream = net_stream(b"ab\ncd\n" * 40)
        stream.readline()
        stream.read(5)
        stream.readlines(10)
        stream.seek(0)
        list(stream)
        stream.write(b"xyz")
        stream.truncate(3)
        stream.readinto(bytearray(4))
        SW._cast_as(stream)
        SW._is_assignable(stream)
        SW._type_of()
        for call in (lambda: stream.seek(-1), lambda: stream.read("x"), lambda: stream.write(None)):
            try:
                call()
            except (TypeError, ValueError):
                pass
        stream.close()
        try:
            stream.read()
        except ValueError:
            pass
        copy_from_python(io.BytesIO(DATA[:300]), 7)
        copy_to_python(DATA[:300], io.BytesIO(), 64)
        copy_from_python(Scripted(closed=False, readable=True, readinto=ValueError("x")), 4)
        wrapped = python_stream(io.BytesIO(b"ab\ncd"))
        wrapped.readline()
        wrapped.write(b"q")
        try:
            python_stream(Scripted(closed=False, seekable=True, readinto=KeyError("k"))).read(2)
        except RuntimeError:
            pass
        file = KeepingFile(b"abc")
        buffer, address = buffer_of(b"xyz")
        for entry, a, b, where in [(0, 3, 0, address), (1, 65, 0, None), (2, 0, 0, None), (3, 3, 0, address),
                                   (4, 1, 0, None), (5, 2, 0, None), (6, 0, 0, None), (8, 0, 0, None),
                                   (11, 0, 0, None), (12, 0, 0, None)]:
            api(file, entry, a, b, where)
        keeper = ViewKeeper(b"abc")
        copy_from_python(keeper, 2)
        copy_to_python(b"xyz", keeper, 2)
        copy_from_python(Scripted(closed=False, readable=True, readinto=lambda view: nbytes(view) + 5), 4)
        copy_to_python(b"xyz", Scripted(closed=False, writable=True, write=-1), 2)
        api(Scripted(readinto=2 ** 70), 3, 3, 0, address)
        api(Scripted(write=-2 ** 70), 0, 3, 0, address)
        for flags in (OVER_REPORT, NEGATIVE):
            try:
                net_stream(b"abc", flags=flags).read(2)
            except OSError:
                pass
        api(Scripted(closed=0), 12)
        api(Scripted(closed=False, seekable=True, seek=OSError("s")), 12)
        api(Scripted(readinto=None), 2)

    def test_no_growth(self):
        # The interpreter's own caches (exception formatting among them) fill
        # during the first rounds: the smallest growth of a few passes counts.
        for _ in range(300):
            self.exercise()
        handles = standin.live_handles()

        def exercise():
            self.exercise()
            si.journal()

        standin.assert_no_block_growth(self, exercise, rounds=200, warmup=0)
        self.assertEqual(standin.live_handles(), handles)


if __name__ == "__main__":
    unittest.main()
