"""Value callbacks: the tables zantor.vantrel hands to .NET at start-up.

The entries are called here as .NET calls them: through the pointers the
stand-in runtime received (standin_static_table, standin_object_api), with
ctypes prototypes that keep the interpreter lock (PYFUNCTYPE; a pending error
is raised by ctypes after the call). Where a status and its error are both of
interest, the runtime's standin_call_status calls the entry and takes the
error through the module's catch-and-clear callback, as .NET does. The
runtime's journal decodes VariantRef records through these same readers.
"""
import ctypes
import datetime
import decimal
import mmap
import sys
import types
import unittest
import uuid

import standin
import zantor.vantrel  # noqa: F401  (start-up registers the tables)
from zantor import pyloam, pymirth

F = ctypes.PYFUNCTYPE
c_int32, c_int64, c_uint8, c_uint16, c_uint32, c_uint64 = (ctypes.c_int32, ctypes.c_int64, ctypes.c_uint8,
                                                          ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint64)
c_void_p, c_double, py_object, POINTER = ctypes.c_void_p, ctypes.c_double, ctypes.py_object, ctypes.POINTER

UTC_KIND = 0x4000000000000000
LOCAL_KIND = 0x8000000000000000
TICKS_PER_DAY = 864000000000
MAX_TICKS = 3155378975999999999
HOUR = 36000000000


class StringRef(ctypes.Structure):
    _fields_ = [("length", c_int32), ("width", c_int32), ("data", c_void_p)]


class ByteBufferRef(ctypes.Structure):
    _fields_ = [("acquired", c_int32), ("view", c_void_p), ("data", c_void_p), ("length", c_int32)]


class VariantRef(ctypes.Structure):
    _fields_ = [("kind", c_int32), ("pointer", c_void_p)]


HandleRef = VariantRef


class NetDecimal(ctypes.Structure):
    _fields_ = [("lo", c_uint32), ("mid", c_uint32), ("hi", c_uint32), ("flags", c_uint32)]

    def parts(self):
        return (self.hi << 64 | self.mid << 32 | self.lo, (self.flags >> 16) & 0xFF, bool(self.flags >> 31),
                self.flags & 0x7F00FFFF)


class WithOffset(ctypes.Structure):
    _fields_ = [("ticks", c_int64), ("offset", c_int64)]


def net_decimal(mantissa, scale=0, negative=False):
    return NetDecimal(mantissa & 0xFFFFFFFF, (mantissa >> 32) & 0xFFFFFFFF, mantissa >> 64,
                      scale << 16 | (0x80000000 if negative else 0))


def oracle_ticks(value):
    if not isinstance(value, datetime.datetime):
        value = datetime.datetime(value.year, value.month, value.day)
    return (value.replace(tzinfo=None) - datetime.datetime(1, 1, 1)) // datetime.timedelta(microseconds=1) * 10


def tz(hours=0, minutes=0):
    return datetime.timezone(datetime.timedelta(hours=hours, minutes=minutes))


class Broken(Exception):
    pass


# ---------------------------------------------------------------------------
# The runtime and the registered tables
# ---------------------------------------------------------------------------

LIB = ctypes.PyDLL(standin.RUNTIME_PATH)  # calls keep the interpreter lock
LIB.standin_static_table.restype = c_void_p
LIB.standin_static_table.argtypes = [ctypes.c_int]
LIB.standin_object_api.restype = c_void_p
LIB.standin_journal_take.restype = ctypes.c_char_p
LIB.standin_journal_variant.argtypes = [POINTER(VariantRef)]
LIB.standin_call_status.restype = c_int32
LIB.standin_call_status.argtypes = [ctypes.c_int, ctypes.c_int, py_object, c_void_p, POINTER(c_void_p)]


def table(address, prototypes):
    entries = (c_void_p * len(prototypes)).from_address(address)
    return [prototype(entries[i]) for i, prototype in enumerate(prototypes)]


(new_none, add_ref, release, intern) = table(LIB.standin_object_api(), [
    F(py_object), F(None, c_void_p), F(None, c_void_p), F(py_object, ctypes.c_char_p)])

(read_str, read_bool, read_integer, read_float, read_decimal, read_decimal_tuple, read_datetime, read_date,
 read_time, read_timedelta, read_uuid) = table(LIB.standin_static_table(0), [
     F(c_int32, py_object, POINTER(StringRef)), F(c_uint8, py_object), F(c_int32, py_object, POINTER(c_int64)),
     F(c_int32, py_object, POINTER(c_double)), F(c_int32, py_object, POINTER(NetDecimal)),
     F(c_int32, py_object, POINTER(NetDecimal)), F(c_int32, py_object, POINTER(WithOffset)),
     F(c_int32, py_object, POINTER(c_int64)), F(c_int32, py_object, POINTER(WithOffset)),
     F(c_int32, py_object, POINTER(c_int64)), F(None, py_object, c_void_p)])

(build_object, build_bool, build_int32, build_uint32, build_int64, build_uint64, build_double, build_decimal,
 build_datetime, build_datetime_offset, build_timedelta, build_timezone, build_uuid, build_char,
 build_int32_tuple) = table(LIB.standin_static_table(1), [
     F(py_object, c_void_p), F(py_object, c_uint8), F(py_object, c_int32), F(py_object, c_uint32),
     F(py_object, c_int64), F(py_object, c_uint64), F(py_object, c_double), F(py_object, POINTER(NetDecimal)),
     F(py_object, POINTER(WithOffset)), F(py_object, POINTER(WithOffset)), F(py_object, c_int64),
     F(py_object, c_void_p, c_int32, c_int64), F(py_object, ctypes.c_char_p), F(py_object, c_uint16),
     F(py_object, POINTER(c_int32))])

(view_size, clear_view, acquire, release_view) = table(LIB.standin_static_table(2), [
    F(c_int32), F(None, c_void_p), F(c_int32, py_object, POINTER(ByteBufferRef)), F(None, c_void_p)])

(target_by_index, target_by_path, box_result, construct) = table(LIB.standin_static_table(8), [
    F(c_void_p, c_int32, c_int32, POINTER(c_void_p)), F(c_void_p, c_void_p, c_int32, POINTER(c_void_p)),
    F(py_object, c_void_p, POINTER(HandleRef)), F(py_object, c_void_p, c_void_p)])


def take(address):
    """The object behind a reference handed to .NET; .NET's reference is
    released through the object table, as .NET does."""
    obj = ctypes.cast(c_void_p(address), py_object).value
    release(address)
    return obj


def call_status(table_index, entry, value, out=None):
    """(status, text of the error taken after the call or None)."""
    error = c_void_p()
    status = LIB.standin_call_status(table_index, entry, value, ctypes.byref(out) if out is not None else None,
                                     ctypes.byref(error))
    return status, (take(error.value) if error.value else None)


def journal(kind, value=None, pointer=None):
    variant = VariantRef(kind, pointer if pointer is not None else (id(value) if value is not None else None))
    LIB.standin_journal_variant(ctypes.byref(variant))
    return LIB.standin_journal_take().decode("utf-8")


def new_probe(struct=False):
    lib = standin.runtime()
    function = lib.standin_probe_new_struct if struct else lib.standin_probe_new
    function.restype = c_void_p
    return function(0)


class ClassPath(object):
    """A null-terminated array of interned names, kept alive with it."""

    def __init__(self, *names):
        self.names = [sys.intern(name) for name in names]
        self.array = (c_void_p * (len(names) + 1))(*([id(name) for name in self.names] + [None]))

    @property
    def address(self):
        return ctypes.addressof(self.array)




# ---------------------------------------------------------------------------


class ObjectApi(unittest.TestCase):
    def test_none_and_references(self):
        self.assertIsNone(new_none())
        target = object()
        before = sys.getrefcount(target)
        add_ref(id(target))
        self.assertEqual(sys.getrefcount(target), before + 1)
        release(id(target))
        self.assertEqual(sys.getrefcount(target), before)
        add_ref(None)  # null is ignored
        release(None)

    def test_intern(self):
        text = intern("vantrel_interned_name".encode())
        self.assertEqual(text, "vantrel_interned_name")
        self.assertIs(text, sys.intern("vantrel_interned_name"))
        self.assertEqual(intern("caf\u00e9".encode("utf-8")), "caf\u00e9")


class ValueReaders(unittest.TestCase):
    def test_str(self):
        for text, width, codec in (("", 1, "latin-1"), ("caf\u00e9", 1, "latin-1"), ("\u20ac!", 2, "utf-16-le"),
                                   ("\U0001F600", 4, "utf-32-le")):
            with self.subTest(text=text):
                record = StringRef()
                self.assertEqual(read_str(text, ctypes.byref(record)), 1)
                self.assertEqual((record.length, record.width), (len(text), width))
                self.assertEqual(ctypes.string_at(record.data, len(text) * width), text.encode(codec))
        self.assertEqual(call_status(0, 0, b"x", StringRef()), (0, "TypeError: can't build String from 'bytes'\n"))

    def test_bool(self):
        self.assertEqual(read_bool(True), 1)
        self.assertEqual(read_bool(False), 0)

    def test_integer(self):
        cases = [(0, 1, 0), (2 ** 31 - 1, 1, 2 ** 31 - 1), (-2 ** 31, 1, -2 ** 31), (2 ** 31, 2, 2 ** 31),
                 (-2 ** 31 - 1, 2, -2 ** 31 - 1), (2 ** 63 - 1, 2, 2 ** 63 - 1), (-2 ** 63, 2, -2 ** 63),
                 (2 ** 63, 3, -2 ** 63), (2 ** 64 - 1, 3, -1)]
        for value, status, written in cases:
            with self.subTest(value=value):
                out = c_int64(12345)
                self.assertEqual(read_integer(value, ctypes.byref(out)), status)
                self.assertEqual(out.value, written)
        for value in (2 ** 64, -2 ** 63 - 1, 2 ** 100):
            with self.subTest(value=value):
                self.assertEqual(call_status(0, 2, value, c_int64()),
                                 (0, "TypeError: can't build integer value from 'int'\n"))
        with self.assertRaises(TypeError) as caught:
            read_integer(2 ** 64, ctypes.byref(c_int64()))
        self.assertEqual(str(caught.exception), "can't build integer value from 'int'")

    def test_float(self):
        for value in (1.5, -0.0, float("inf"), 1e-300):
            out = c_double()
            self.assertEqual(read_float(value, ctypes.byref(out)), 1)
            self.assertEqual(repr(out.value), repr(value))
        status, text = call_status(0, 3, "1.5", c_double())
        self.assertEqual(status, 0)
        self.assertTrue(text.startswith("TypeError: "), text)

    def test_decimal(self):
        big = 2 ** 96 - 1
        # (text, mantissa, scale, negative); mantissa None: all four words 0
        cases = [
            ("1.5", 15, 1, False), ("-123.456", 123456, 3, True), ("1.000", 1000, 3, False),
            ("-0", None, 0, False), ("0.000", None, 0, False), ("0E-50", None, 0, False),
            ("1E+28", 10 ** 28, 0, False), ("-1E+5", 100000, 0, True), ("1.5E+28", 15 * 10 ** 27, 0, False),
            ("9E-29", 1, 28, False), ("6E-29", 1, 28, False), ("5E-29", None, 0, False), ("1E-30", None, 0, False),
            ("0." + "9" * 29, 10 ** 28, 28, False), ("-0." + "9" * 29, 10 ** 28, 28, True),
            (str(big), big, 0, False), ("7.9228162514264337593543950335", big, 28, False),
            # 29 digits above 2^96 - 1 with a negative exponent lose their last digit, rounded half to even
            ("7.9228162514264337593543950336", 7922816251426433759354395034, 27, False),
            ("7.9228162514264337593543950345", 7922816251426433759354395034, 27, False),
            ("7.9228162514264337593543950355", 7922816251426433759354395036, 27, False),
            # rounding on the first dropped digit only, half to even
            ("1.00000000000000000000000000005", 10 ** 28, 28, False),
            ("1.00000000000000000000000000015", 10 ** 28 + 2, 28, False),
            ("1.000000000000000000000000000051", 10 ** 28, 28, False),
            ("1.000000000000000000000000000061", 10 ** 28 + 1, 28, False),
            ("12345678901234567890123456789.01", 12345678901234567890123456789, 0, False),
            ("12345678901234567890123456789.51", 12345678901234567890123456790, 0, False),
            ("9.99999999999999999999999999995", 10 ** 28, 27, False),
        ]
        for text, mantissa, scale, negative in cases:
            value = decimal.Decimal(text)
            for entry, argument in ((4, value), (4, value.as_tuple()), (5, value.as_tuple())):
                with self.subTest(text=text, entry=entry, argument=type(argument).__name__):
                    out = net_decimal(7, 3, True)
                    self.assertEqual(call_status(0, entry, argument, out), (1, None))
                    if mantissa is None:
                        self.assertEqual((out.lo, out.mid, out.hi, out.flags), (0, 0, 0, 0))
                    else:
                        self.assertEqual(out.parts(), (mantissa, scale, negative, 0))

    def test_decimal_refusals(self):
        Tuple = decimal.DecimalTuple
        overflow = "OverflowError: value too large for .Net decimal\n"
        cases = [
            (5, decimal.Decimal("1E+29").as_tuple(), overflow),
            (5, decimal.Decimal("8E+28").as_tuple(), overflow),
            (5, decimal.Decimal("79228162514264337593543950336").as_tuple(), overflow),
            (5, decimal.Decimal("99999999999999999999999999999.5").as_tuple(), overflow),
            (5, decimal.Decimal("1234567890123456789012345678901").as_tuple(), overflow),
            (4, decimal.Decimal("Infinity"), "OverflowError: value too large for .Net 'Decimal'\n"),
            (4, decimal.Decimal("-Infinity"), "OverflowError: value too large for .Net 'Decimal'\n"),
            (4, decimal.Decimal("NaN"), "OverflowError: value is not a number\n"),
            (4, decimal.Decimal("-sNaN"), "OverflowError: value is not a number\n"),
            (5, Tuple(0, (1,), "X"), "TypeError: can't build 'Decimal' from exponent value 'X'\n"),
            (5, Tuple(0, (1,), 1.5), "TypeError: unknown exponent type 'float'\n"),
            (4, 1.5, "TypeError: can't build Decimal from 'float'\n"),
            (4, (0, (1,), 0), "TypeError: can't build Decimal from 'tuple'\n"),
        ]
        for entry, value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(call_status(0, entry, value, NetDecimal()), (0, text))
        with self.assertRaises(OverflowError) as caught:
            read_decimal(decimal.Decimal("1E+29"), ctypes.byref(NetDecimal()))
        self.assertEqual(str(caught.exception), "value too large for .Net decimal")

    def test_datetime(self):
        class NoOffset(datetime.tzinfo):
            def utcoffset(self, value):
                return None

        moment = datetime.datetime(2024, 2, 29, 13, 14, 15, 161718)
        local = oracle_ticks(moment)
        cases = [
            (datetime.datetime(1, 1, 1), 1, 0, None),
            (datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), 1, 3155378975999999990, None),
            (moment, 1, local, None),
            (moment.replace(tzinfo=NoOffset()), 1, local, None),
            (moment.replace(tzinfo=tz(2)), 2, local, 2 * HOUR),
            (moment.replace(tzinfo=tz(-5, -30)), 2, local, -(5 * HOUR + 18000000000)),
            (moment.replace(tzinfo=datetime.timezone.utc), 2, local, 0),
            (datetime.datetime(1, 1, 1, tzinfo=tz(1)), 2, 0, HOUR),
        ]
        for value, status, ticks, offset in cases:
            with self.subTest(value=value):
                out = WithOffset(-1, -77)
                self.assertEqual(read_datetime(value, ctypes.byref(out)), status)
                self.assertEqual((out.ticks, out.offset), (ticks, -77 if offset is None else offset))

    def test_date_time_and_timedelta(self):
        limit = 922337203685 * 10000000 + 4775800
        day = datetime.date(2000, 2, 29)
        for value, ticks in ((datetime.date(1, 1, 1), 0), (day, oracle_ticks(day)),
                             (datetime.datetime(2000, 2, 29, 23), oracle_ticks(day)),
                             (datetime.date(9999, 12, 31), MAX_TICKS + 1 - TICKS_PER_DAY)):
            with self.subTest(value=value):
                out = c_int64()
                self.assertEqual(read_date(value, ctypes.byref(out)), 1)
                self.assertEqual(out.value, ticks)
        for value, status, ticks, offset in ((datetime.time(12), 1, 432000000000, None),
                                             (datetime.time(23, 59, 59, 999999), 1, TICKS_PER_DAY - 10, None),
                                             (datetime.time(0, 30, tzinfo=tz(1)), 2, 18000000000, HOUR),
                                             (datetime.time(1, tzinfo=tz(-3)), 2, HOUR, -3 * HOUR)):
            with self.subTest(value=value):
                out = WithOffset(-1, -77)
                self.assertEqual(read_time(value, ctypes.byref(out)), status)
                self.assertEqual((out.ticks, out.offset), (ticks, -77 if offset is None else offset))
        for value, ticks in ((datetime.timedelta(0), 0), (datetime.timedelta(microseconds=-1), -10),
                             (datetime.timedelta(days=-1), -TICKS_PER_DAY),
                             (datetime.timedelta(days=1, seconds=1, microseconds=1), TICKS_PER_DAY + 10000010),
                             (datetime.timedelta(days=10675199, seconds=10085, microseconds=477580), limit),
                             (-datetime.timedelta(days=10675199, seconds=10085, microseconds=477580), -limit)):
            with self.subTest(value=value):
                out = c_int64()
                self.assertEqual(read_timedelta(value, ctypes.byref(out)), 1)
                self.assertEqual(out.value, ticks)
        too_long = "OverflowError: value too large or too small for .Net TimeSpan\n"
        for value in (datetime.timedelta.max, datetime.timedelta.min,
                      datetime.timedelta(days=10675199, seconds=10085, microseconds=477581)):
            with self.subTest(value=value):
                self.assertEqual(call_status(0, 9, value, c_int64()), (0, too_long))

    def test_datetime_failures(self):
        class Failing(datetime.tzinfo):
            def utcoffset(self, value):
                raise Broken("no offset today")

        for entry, value, out in ((6, datetime.datetime(2020, 1, 1, tzinfo=Failing()), WithOffset()),
                                  (8, datetime.time(1, tzinfo=Failing()), WithOffset())):
            with self.subTest(entry=entry):
                status, text = call_status(0, entry, value, out)
                self.assertEqual(status, 0)
                self.assertTrue(text.startswith("Traceback (most recent call last):"), text)
                self.assertTrue(text.endswith("Broken: no offset today\n"), text)
        self.assertEqual(call_status(0, 6, datetime.date(2020, 1, 1), WithOffset()),
                         (0, "TypeError: can't build DateTime from 'datetime.date'\n"))

    def test_the_datetime_capsule_is_fetched_on_each_call(self):
        with standin.ModuleSwap("datetime", types.ModuleType("datetime")):
            status, text = call_status(0, 9, datetime.timedelta(1), c_int64())
        self.assertEqual(status, 0)
        self.assertTrue(text.startswith("AttributeError"), text)
        self.assertEqual(call_status(0, 9, datetime.timedelta(1), c_int64()), (1, None))

    def test_uuid(self):
        value = uuid.UUID("12345678-9abc-def0-1234-56789abcdef0")
        out = ctypes.create_string_buffer(16)
        read_uuid(value, out)
        self.assertEqual(out.raw, value.bytes_le)
        untouched = ctypes.create_string_buffer(b"\xaa" * 16, 16)
        status, text = call_status(0, 10, object(), untouched)
        self.assertEqual(status, 1)  # the reader has no status of its own
        self.assertTrue(text.startswith("AttributeError"), text)
        self.assertEqual(untouched.raw, b"\xaa" * 16)


class ValueBuilders(standin.HandleCheck, unittest.TestCase):
    def test_object(self):
        self.assertIsNone(build_object(None))
        handle = new_probe()
        boxed = build_object(handle)
        self.assertIs(type(boxed), pymirth.Object)
        self.assertEqual(boxed._handle, handle)

    def test_object_releases_the_handle_when_the_class_is_missing(self):
        handle = new_probe()
        live = standin.live_handles()
        freed = standin.counter("FreeInstance")
        with standin.ModuleSwap("zantor.pymirth", types.ModuleType("zantor.pymirth")):
            with self.assertRaises(ImportError):
                build_object(handle)
        self.assertEqual(standin.counter("FreeInstance"), freed + 1)
        self.assertEqual(standin.live_handles(), live - 1)

    def test_numbers(self):
        cases = [(build_bool, 0, False), (build_bool, 1, True), (build_bool, 255, True),
                 (build_int32, -2 ** 31, -2 ** 31), (build_int32, 2 ** 31 - 1, 2 ** 31 - 1),
                 (build_uint32, 2 ** 32 - 1, 2 ** 32 - 1), (build_int64, -2 ** 63, -2 ** 63),
                 (build_int64, 2 ** 63 - 1, 2 ** 63 - 1), (build_uint64, 2 ** 64 - 1, 2 ** 64 - 1),
                 (build_double, 1.5, 1.5), (build_double, float("-inf"), float("-inf"))]
        for build, argument, expected in cases:
            with self.subTest(argument=argument):
                result = build(argument)
                self.assertIs(type(result), type(expected))
                self.assertEqual(result, expected)
        self.assertEqual(repr(build_double(-0.0)), "-0.0")
        self.assertIs(build_bool(1), True)

    def test_decimal(self):
        cases = [
            (net_decimal(15, 1), (0, (1, 5), -1)),
            (net_decimal(15, 1, True), (1, (1, 5), -1)),
            (net_decimal(0, 5), (0, (0,), -5)),
            (net_decimal(0), (0, (0,), 0)),
            (net_decimal(10 ** 28, 28), (0, (1,) + (0,) * 28, -28)),
            (net_decimal(2 ** 96 - 1), (0, tuple(int(d) for d in str(2 ** 96 - 1)), 0)),
        ]
        for record, parts in cases:
            with self.subTest(parts=parts):
                value = build_decimal(ctypes.byref(record))
                self.assertIs(type(value), decimal.Decimal)
                self.assertEqual(tuple(value.as_tuple()), parts)
        self.assertEqual(len(build_decimal(ctypes.byref(net_decimal(2 ** 96 - 1))).as_tuple().digits), 29)

    def test_decimal_round_trip(self):
        for text in ("0", "1", "-1.5", "0.0000000000000000000000000001", "79228162514264337593543950335",
                     "-7.9228162514264337593543950335", "123456789.987654321", "100"):
            with self.subTest(text=text):
                out = NetDecimal()
                self.assertEqual(read_decimal(decimal.Decimal(text), ctypes.byref(out)), 1)
                self.assertEqual(build_decimal(ctypes.byref(out)).as_tuple(), decimal.Decimal(text).as_tuple())

    def test_datetime(self):
        self.assertEqual(build_datetime(ctypes.byref(WithOffset(0, 0))), datetime.datetime(1, 1, 1))
        self.assertIsNone(build_datetime(ctypes.byref(WithOffset(0, 0))).tzinfo)
        moments = [datetime.datetime(1, 1, 1), datetime.datetime(4, 2, 29), datetime.datetime(100, 3, 1),
                   datetime.datetime(400, 12, 31, 23), datetime.datetime(1600, 2, 29), datetime.datetime(1900, 2, 28),
                   datetime.datetime(1900, 3, 1), datetime.datetime(2000, 2, 29, 12, 34, 56, 789012),
                   datetime.datetime(2024, 12, 31, 23, 59, 59, 999999), datetime.datetime(9999, 12, 31, 23, 59, 59,
                                                                                          999999)]
        for moment in moments:
            with self.subTest(moment=moment):
                # the last 100-nanosecond digit is dropped
                built = build_datetime(ctypes.byref(WithOffset(oracle_ticks(moment) + 7, 0)))
                self.assertEqual(built, moment)
                self.assertIsNone(built.tzinfo)
        moment = datetime.datetime(2020, 6, 7, 8, 9, 10, 11)
        utc = build_datetime(ctypes.byref(WithOffset(oracle_ticks(moment) | UTC_KIND, 5 * HOUR)))
        self.assertEqual(utc.replace(tzinfo=None), moment)
        self.assertIs(utc.tzinfo, datetime.timezone.utc)
        for kind in (LOCAL_KIND, LOCAL_KIND | UTC_KIND):
            with self.subTest(kind=hex(kind)):
                ticks = ctypes.c_int64(oracle_ticks(moment) | kind).value
                built = build_datetime(ctypes.byref(WithOffset(ticks, -2 * HOUR)))
                self.assertEqual(built.replace(tzinfo=None), moment)
                self.assertEqual(built.tzinfo, tz(-2))
        self.assertEqual(build_datetime(ctypes.byref(WithOffset(MAX_TICKS, 0))),
                         datetime.datetime(9999, 12, 31, 23, 59, 59, 999999))

    def test_datetime_offset(self):
        moment = datetime.datetime(2020, 6, 7, 8, 9, 10, 11)
        for ticks in (oracle_ticks(moment), oracle_ticks(moment) | UTC_KIND):
            built = build_datetime_offset(ctypes.byref(WithOffset(ticks, 3 * HOUR)))
            self.assertEqual(built.replace(tzinfo=None), moment)
            self.assertEqual(built.tzinfo, tz(3))

    def test_timedelta(self):
        def oracle(ticks):
            micro = abs(ticks) // 10
            return datetime.timedelta(microseconds=micro if ticks >= 0 else -micro)

        for ticks in (0, -1, -9, -10, -19, 10, TICKS_PER_DAY, -TICKS_PER_DAY - 1, 123456789012345, 2 ** 63 - 1,
                      -2 ** 63):
            with self.subTest(ticks=ticks):
                self.assertEqual(build_timedelta(ticks), oracle(ticks))
        self.assertEqual(build_timedelta(-1), datetime.timedelta(0))
        self.assertEqual(build_timedelta(-10), datetime.timedelta(microseconds=-1))

    def test_timezone(self):
        name = ctypes.create_string_buffer("CET".encode("utf-16-le"))
        built = build_timezone(name, 3, HOUR)
        self.assertEqual(built, datetime.timezone(datetime.timedelta(hours=1), "CET"))
        self.assertEqual(built.tzname(None), "CET")
        unnamed = build_timezone(None, -1, -5 * HOUR)
        self.assertEqual(unnamed, tz(-5))
        self.assertEqual(unnamed.tzname(None), "UTC-05:00")
        wide = ctypes.create_string_buffer("Zeit \u20ac".encode("utf-16-le"))
        self.assertEqual(build_timezone(wide, 6, 0).tzname(None), "Zeit \u20ac")
        lone = ctypes.create_string_buffer(b"\x00\xd8")
        with self.assertRaises(UnicodeDecodeError):
            build_timezone(lone, 1, 0)

    def test_uuid_and_char(self):
        value = uuid.UUID("12345678-9abc-def0-1234-56789abcdef0")
        self.assertEqual(build_uuid(value.bytes_le), value)
        for unit, text in ((0x41, "A"), (0x20AC, "\u20ac"), (0, "\x00")):
            self.assertEqual(build_char(unit), text)
        for unit in (0xD800, 0xDFFF):
            with self.assertRaises(UnicodeDecodeError):
                build_char(unit)

    def test_int32_tuple(self):
        for values, expected in (([-1], None), ([0], ()), ([3, 1, -2, 2 ** 31 - 1], (1, -2, 2 ** 31 - 1))):
            with self.subTest(values=values):
                array = (c_int32 * len(values))(*values)
                self.assertEqual(build_int32_tuple(array), expected)


class Buffers(unittest.TestCase):
    def view(self):
        storage = ctypes.create_string_buffer(b"\xff" * view_size(), view_size())
        clear_view(storage)
        self.assertEqual(storage.raw, b"\x00" * 80)
        return storage

    def test_size(self):
        self.assertEqual(view_size(), 80)

    def test_acquire_and_release(self):
        data = bytearray(b"payload")
        storage = self.view()
        record = ByteBufferRef(0, ctypes.addressof(storage), None, 0)
        self.assertEqual(acquire(data, ctypes.byref(record)), 1)
        self.assertEqual((record.acquired, record.length), (1, 7))
        self.assertEqual(ctypes.string_at(record.data, record.length), b"payload")
        with self.assertRaises(BufferError):
            data.extend(b"!")  # the view is held
        release_view(storage)
        data.extend(b"!")

    def test_not_contiguous_still_needs_the_release(self):
        view = memoryview(bytearray(16))[::2]
        storage = self.view()
        record = ByteBufferRef(0, ctypes.addressof(storage), None, 0)
        self.assertEqual(call_status(2, 2, view, record), (0, "BufferError: buffer is not contiguous\n"))
        self.assertEqual(record.acquired, 1)
        with self.assertRaises(BufferError):
            view.release()  # still exported
        release_view(storage)
        view.release()

    def test_refusals(self):
        for value in ("text", 5, None):
            with self.subTest(value=value):
                storage = self.view()
                record = ByteBufferRef(0, ctypes.addressof(storage), None, 0)
                self.assertEqual(call_status(2, 2, value, record), (0, "BufferError: can't get internal buffer\n"))
                self.assertEqual(record.acquired, 0)

    def test_too_long(self):
        try:
            huge = mmap.mmap(-1, 2 ** 31)
        except (OSError, OverflowError, MemoryError, ValueError):
            self.skipTest("no 2 GiB mapping available")
        storage = self.view()
        record = ByteBufferRef(0, ctypes.addressof(storage), None, 0)
        try:
            self.assertEqual(call_status(2, 2, huge, record), (0, "BufferError: buffer is too long\n"))
            self.assertEqual(record.acquired, 1)
        finally:
            release_view(storage)
            huge.close()


class ObjectFactory(standin.HandleCheck, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super(ObjectFactory, cls).setUpClass()
        module = types.ModuleType("_vantrel_targets")

        class Target(object):
            result = None

            @classmethod
            def _qelbind_gettpextratie(cls):
                if isinstance(cls.result, Exception):
                    raise cls.result
                return cls.result

            @classmethod
            def _qelbind_gettpextrabind(cls):
                return cls._qelbind_gettpextratie()

            class Inner(object):
                def __init__(self, argument):
                    self.argument = argument

        class Interface(object):
            pass

        module.Target = Target
        module.Interface = Interface
        sys.modules["_vantrel_targets"] = module
        cls.module = module

    @classmethod
    def tearDownClass(cls):
        del sys.modules["_vantrel_targets"]
        super(ObjectFactory, cls).tearDownClass()

    def target(self, result, quiet, path=("_vantrel_targets", "Target")):
        """(handle, out object or None, error or None)."""
        self.module.Target.result = result
        out = c_void_p()
        error = None
        handle = None
        class_path = ClassPath(*path)
        try:
            handle = target_by_path(class_path.address, quiet, ctypes.byref(out))
        except Exception as raised:
            error = raised
        self.module.Target.result = None
        return handle, (take(out.value) if out.value else None), error

    def test_a_safe_handle_gives_its_handle(self):
        safe = pyloam.SafeHandle._adopt(new_probe())
        for quiet in (0, 1):
            with self.subTest(quiet=quiet):
                handle, out, error = self.target(safe, quiet)
                self.assertEqual((handle, error), (safe._handle, None))
                self.assertIs(out, safe)

    def test_quiet_flag_table(self):
        not_set = "The method '_qelbind_gettpextratie' returned a handle that is not set to an object instance (NULL)"
        wrong = "The _qelbind_gettpextratie method is expected to return a target object safe handle, not 'str'"
        null_handle = pyloam.SafeHandle._adopt(0)
        # (method result, quiet, error type, error text)
        cases = [
            ("plain", 1, None, None), ("plain", 0, TypeError, wrong),
            (null_handle, 1, ValueError, not_set), (null_handle, 0, None, None),
            (Broken("target failed"), 1, None, None), (Broken("target failed"), 0, Broken, "target failed"),
        ]
        for result, quiet, error_type, text in cases:
            with self.subTest(result=result, quiet=quiet):
                handle, out, error = self.target(result, quiet)
                self.assertIsNone(handle)
                if isinstance(result, Exception):
                    self.assertIsNone(out)
                else:
                    self.assertIs(out, result)  # stored whether or not acceptable
                if error_type is None:
                    self.assertIsNone(error)
                else:
                    self.assertIs(type(error), error_type)
                    self.assertEqual(str(error), text)

    def test_unresolvable_classes(self):
        for path in (("_vantrel_targets", "Missing"), ("_vantrel_no_such_module", "Target"),
                     ("_vantrel_targets", "Target", "Missing")):
            with self.subTest(path=path):
                self.assertEqual(self.target("x", 1, path), (None, None, None))
                handle, out, error = self.target("x", 0, path)
                self.assertEqual((handle, out), (None, None))
                self.assertIsInstance(error, ImportError)

    def test_no_class_is_registered_by_index(self):
        for index in (0, 1, -1):
            with self.subTest(index=index):
                out = c_void_p()
                self.assertIsNone(target_by_index(index, 1, ctypes.byref(out)))
                with self.assertRaises(IndexError):
                    target_by_index(index, 0, ctypes.byref(out))
                self.assertIsNone(out.value)

    def test_box_result(self):
        interface = ClassPath("_vantrel_targets", "Interface")
        python_object = object()
        self.assertIs(box_result(interface.address, ctypes.byref(HandleRef(2, id(python_object)))), python_object)
        self.assertIsNone(box_result(interface.address, ctypes.byref(HandleRef(0, None))))
        handle = new_probe()
        bound = box_result(interface.address, ctypes.byref(HandleRef(0, handle)))
        self.assertIs(type(bound), self.module.Interface)
        self.assertIsInstance(bound._qelbind_handle, pyloam.SafeHandle)
        self.assertEqual(bound._qelbind_handle._handle, handle)
        # a static class whose instances keep the handle right after the header
        mirth = ClassPath("zantor.pymirth", "Object")
        handle = new_probe()
        boxed = box_result(mirth.address, ctypes.byref(HandleRef(0, handle)))
        self.assertIs(type(boxed), pymirth.Object)
        self.assertEqual(boxed._handle, handle)
        self.assertIsNone(box_result(mirth.address, ctypes.byref(HandleRef(0, None))))

    def test_box_result_releases_object_handles_when_the_class_is_missing(self):
        missing = ClassPath("_vantrel_targets", "Missing")
        freed = standin.counter("FreeInstance")
        live = standin.live_handles()
        with self.assertRaises(ImportError):
            box_result(missing.address, ctypes.byref(HandleRef(0, new_probe())))
        self.assertEqual((standin.counter("FreeInstance"), standin.live_handles()), (freed + 1, live))
        struct_handle = new_probe(struct=True)
        with self.assertRaises(ImportError):
            box_result(missing.address, ctypes.byref(HandleRef(1, struct_handle)))
        self.assertEqual(standin.counter("FreeInstance"), freed + 1)  # only kind 0 is released
        standin.runtime().standin_release_handle(c_void_p(struct_handle))

    def test_construct(self):
        inner = ClassPath("_vantrel_targets", "Target", "Inner")
        argument = ["argument"]
        made = construct(inner.address, id(argument))
        self.assertIs(type(made), self.module.Target.Inner)
        self.assertIs(made.argument, argument)
        # an unresolvable class releases the argument it was handed
        add_ref(id(argument))
        before = sys.getrefcount(argument)
        nothing = ClassPath("_vantrel_targets", "Nothing")
        with self.assertRaises(ImportError):
            construct(nothing.address, id(argument))
        self.assertEqual(sys.getrefcount(argument), before - 1)


class Journal(standin.HandleCheck, unittest.TestCase):
    def test_decoded_variants(self):
        moment = datetime.datetime(2020, 1, 2, 3, 4, 5, 6)
        value = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
        cases = [
            (4, True, "kind=4 bool value=true"), (4, False, "kind=4 bool value=false"),
            (5, 5, "kind=5 int width=32 value=5"), (5, -2 ** 31, "kind=5 int width=32 value=-2147483648"),
            (5, 2 ** 40, "kind=5 int width=64 value=1099511627776"),
            (5, 2 ** 63, "kind=5 int width=u64 value=9223372036854775808"),
            (6, 0.1, "kind=6 float value=0.10000000000000001"),
            (2, "h\u00e9", "kind=2 str width=1 length=2 value=h\u00e9"),
            (2, "\u20ac", "kind=2 str width=2 length=1 value=\u20ac"),
            (2, "\U0001F600", "kind=2 str width=4 length=1 value=\U0001F600"),
            (3, b"\x01\xff", "kind=3 bytes length=2 value=01ff"), (3, bytearray(), "kind=3 bytes length=0 value="),
            (7, decimal.Decimal("-1.50"), "kind=7 decimal value=-1.50"),
            (7, decimal.Decimal("1E+3"), "kind=7 decimal value=1000"),
            (8, decimal.Decimal("0.001").as_tuple(), "kind=8 decimal value=0.001"),
            (9, moment, "kind=9 datetime ticks=%d" % oracle_ticks(moment)),
            (9, moment.replace(tzinfo=tz(1)), "kind=9 datetime ticks=%d offset=%d" % (oracle_ticks(moment), HOUR)),
            (10, moment.date(), "kind=10 date ticks=%d" % oracle_ticks(moment.date())),
            (11, datetime.time(12), "kind=11 time ticks=432000000000"),
            (11, datetime.time(12, tzinfo=tz(-1)), "kind=11 time ticks=432000000000 offset=%d" % -HOUR),
            (12, datetime.timedelta(microseconds=-1), "kind=12 timedelta ticks=-10"),
            (13, value, "kind=13 uuid value=%s" % value), (14, [1], "kind=14 list"), (15, (), "kind=15 tuple"),
        ]
        for kind, value, line in cases:
            with self.subTest(value=value):
                self.assertEqual(journal(kind, value), line)

    def test_handles(self):
        self.assertEqual(journal(0), "kind=0 null")
        handle, struct_handle = new_probe(), new_probe(struct=True)
        try:
            self.assertEqual(journal(0, pointer=handle), "kind=0 handle type=Standin.Probe")
            self.assertEqual(journal(1, pointer=struct_handle), "kind=1 handle type=Standin.ProbeStruct")
        finally:
            for h in (handle, struct_handle):
                standin.runtime().standin_release_handle(c_void_p(h))

    def test_lines_accumulate_until_taken(self):
        for value in (1, 2):
            variant = VariantRef(5, id(value))
            self.assertEqual(LIB.standin_journal_variant(ctypes.byref(variant)), 1)
        self.assertEqual(LIB.standin_journal_take().decode(), "kind=5 int width=32 value=1\nkind=5 int width=32 value=2")
        self.assertEqual(LIB.standin_journal_take().decode(), "")

    def test_a_failing_reader_becomes_a_net_exception(self):
        with self.assertRaises(RuntimeError) as caught:
            journal(5, 2 ** 64)
        self.assertEqual(str(caught.exception), "Proxy error(System.InvalidCastException): TypeError: can't build "
                                                "integer value from 'int'\n")
        self.assertEqual(LIB.standin_journal_take().decode(), "")


class NoLeaks(standin.HandleCheck, unittest.TestCase):
    def round(self):
        moment = datetime.datetime(2020, 1, 2, tzinfo=tz(1))
        for kind, value in ((2, "text \u20ac"), (3, b"abc"), (4, True), (5, 2 ** 63), (6, 1.5),
                            (7, decimal.Decimal("-1.5")), (9, moment), (10, moment.date()),
                            (11, datetime.time(1, tzinfo=tz(1))), (12, datetime.timedelta(1)), (13, uuid.UUID(int=1)),
                            (5, 2 ** 64)):
            try:
                journal(kind, value)
            except RuntimeError:
                pass
        call_status(0, 4, decimal.Decimal("Infinity"), NetDecimal())
        build_decimal(ctypes.byref(net_decimal(15, 1)))
        build_datetime(ctypes.byref(WithOffset(1 << 62, HOUR)))
        build_datetime_offset(ctypes.byref(WithOffset(0, HOUR)))
        build_timezone(ctypes.create_string_buffer("CET".encode("utf-16-le")), 3, HOUR)
        build_uuid(b"0123456789abcdef")
        build_char(0x41)
        build_int32_tuple((c_int32 * 3)(2, 1, 2))
        build_object(new_probe())
        storage = ctypes.create_string_buffer(80)
        record = ByteBufferRef(0, ctypes.addressof(storage), None, 0)
        call_status(2, 2, memoryview(bytearray(8))[::2], record)
        release_view(storage)

    def test_a_loop_of_callbacks_keeps_the_allocated_blocks(self):
        # The interpreter's caches and free lists fill up during the first
        # rounds, now and then later too; a leak grows in every window.
        standin.assert_no_block_growth(self, self.round, rounds=300, warmup=200)


if __name__ == "__main__":
    unittest.main()
