"""Argument converters: Python values into the records .NET delegates receive.

The converters are internal functions of zantor.vantrel; until wrapper classes
call them, the test-only extension _vantrel_probe (tests/support/probe) exposes
each one as a Python function returning the record it filled. The probe
carries its own copy of the module's code and state and starts no .NET host,
so this suite never imports zantor.vantrel. Every probe call also checks the
converter contract: 1 with no error pending, 0 with exactly one error.
"""
import array
import collections
import datetime
import decimal
import enum
import math
import mmap
import struct
import sys
import types
import unittest
import uuid

import _vantrel_probe as probe
import standin
from zantor import pyloam, pymirth

UTC_KIND = 0x4000000000000000
TICKS_PER_DAY = 864000000000
MAX_TICKS = 3155378975999999999


def oracle_ticks(value):
    """Ticks of a naive datetime or date by the interpreter's own arithmetic."""
    if not isinstance(value, datetime.datetime):
        value = datetime.datetime(value.year, value.month, value.day)
    return (value - datetime.datetime(1, 1, 1)) // datetime.timedelta(microseconds=1) * 10


def tz(hours=0, minutes=0):
    return datetime.timezone(datetime.timedelta(hours=hours, minutes=minutes))


class Color(enum.IntEnum):
    RED = 1
    BIG = 40000


class Flags(enum.IntFlag):
    A = 1
    B = 2


class PlainInt(int):
    pass


class StrChild(str):
    pass


class FloatChild(float):
    pass


class BytesChild(bytes):
    pass


class ListChild(list):
    pass


class Broken(Exception):
    pass


def suite_precondition(test):
    if "zantor.vantrel" in sys.modules:
        test.skipTest("the probe must run where zantor.vantrel is not imported")




class IntegerConverters(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_is_integer_argument(self):
        cases = [(1, 1), (-(2 ** 80), 1), (True, 0), (False, 0), (Color.RED, 1), (Flags.A | Flags.B, 1),
                 (PlainInt(3), 0), (1.0, 0), ("1", 0), (None, 0), (decimal.Decimal(1), 0)]
        for value, expected in cases:
            with self.subTest(value=value):
                self.assertEqual(probe.is_integer_argument(value), expected)

    def test_ranges(self):
        # (converter, smallest, largest, own overflow text below, above)
        table = [
            ("int16", -32768, 32767, "value '-32769' is out of the INT16 range",
             "value '32768' is out of the INT16 range"),
            ("uint16", 0, 65535, None, "value '65536' is out of the UINT16 range"),
            ("int32", -2 ** 31, 2 ** 31 - 1, None, None),
            ("uint32", 0, 2 ** 32 - 1, None, None),
            ("int64", -2 ** 63, 2 ** 63 - 1, None, None),
        ]
        for name, low, high, below_text, above_text in table:
            convert = getattr(probe, name + "_from_python")
            with self.subTest(converter=name):
                for value in (low, high, 0, 7):
                    self.assertEqual(convert(value), value)
                for value, text in ((low - 1, below_text), (high + 1, above_text)):
                    with self.assertRaises(OverflowError) as caught:
                        convert(value)
                    if text is not None:
                        self.assertEqual(str(caught.exception), text)
                    else:
                        self.assertNotIn("out of the", str(caught.exception))

    def test_the_interpreter_refuses_values_beyond_32_bits_before_the_16_bit_check(self):
        for name, value in (("int16", 2 ** 31), ("int16", -2 ** 31 - 1), ("uint16", 2 ** 32), ("uint16", -1)):
            with self.subTest(converter=name, value=value):
                with self.assertRaises(OverflowError) as caught:
                    getattr(probe, name + "_from_python")(value)
                self.assertNotIn("out of the", str(caught.exception))

    def test_strictness(self):
        for name in ("int16", "uint16", "int32", "uint32", "int64"):
            convert = getattr(probe, name + "_from_python")
            for value, type_name in ((True, "bool"), (1.0, "float"), ("1", "str"), (None, "NoneType"),
                                     (PlainInt(1), "PlainInt"), (decimal.Decimal(1), "decimal.Decimal")):
                with self.subTest(converter=name, value=value):
                    with self.assertRaises(TypeError) as caught:
                        convert(value)
                    self.assertEqual(str(caught.exception), "integer argument expected, got '%s'" % type_name)

    def test_enum_members_pass_with_their_value(self):
        self.assertEqual(probe.int32_from_python(Color.RED), 1)
        self.assertEqual(probe.uint16_from_python(Color.BIG), 40000)
        self.assertEqual(probe.int64_from_python(Flags.A | Flags.B), 3)
        with self.assertRaises(OverflowError) as caught:
            probe.int16_from_python(Color.BIG)
        self.assertEqual(str(caught.exception), "value '40000' is out of the INT16 range")

    def test_the_enum_metaclass_is_fetched_on_each_test(self):
        name = "EnumType" if sys.version_info >= (3, 11) else "EnumMeta"
        with standin.ModuleSwap("enum", types.ModuleType("enum")):
            with self.assertRaises(ImportError) as caught:
                probe.int32_from_python(Color.RED)
            # exact int needs no metaclass
            self.assertEqual(probe.int32_from_python(5), 5)
        self.assertEqual(str(caught.exception),
                         "Unable to import the specified type %s from the module enum. The type not found or "
                         "errors occurred while initializing it." % name)
        self.assertEqual(probe.int32_from_python(Color.RED), 1)

    def test_bool(self):
        self.assertEqual(probe.bool_from_python(True), 1)
        self.assertEqual(probe.bool_from_python(False), 0)
        for value, type_name in ((1, "int"), (0, "int"), (None, "NoneType"), (1.0, "float"), (Color.RED, "Color")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as caught:
                    probe.bool_from_python(value)
                self.assertEqual(str(caught.exception), "can't build bool from '%s'" % type_name)


class FloatingConverters(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_values(self):
        narrowed = struct.unpack("f", struct.pack("f", 0.1))[0]
        cases = [("double", 0.1, 0.1), ("double", FloatChild(2.5), 2.5), ("double", -0.0, -0.0),
                 ("double", float("inf"), float("inf")), ("float", 0.1, narrowed),
                 ("float", 1e39, float("inf")), ("float", -1e39, float("-inf"))]
        for name, value, expected in cases:
            with self.subTest(converter=name, value=value):
                result = getattr(probe, name + "_from_python")(value)
                self.assertEqual(result, expected)
                self.assertEqual(struct.pack("d", result)[7] & 0x80, struct.pack("d", expected)[7] & 0x80)
        for name in ("double", "float"):
            result = getattr(probe, name + "_from_python")(float("nan"))
            self.assertNotEqual(result, result)

    def test_narrowing_at_the_ends_of_the_float_range(self):
        # Round to nearest: up to half a float ulp (2**103) above the largest
        # float a value narrows to the largest float; from the halfway point
        # on (a tie goes to the even neighbour) it overflows to infinity.
        largest = float.fromhex("0x1.fffffep+127")
        halfway = float.fromhex("0x1.ffffffp+127")
        just_below_halfway = float.fromhex("0x1.fffffefffffffp+127")
        just_above_halfway = float.fromhex("0x1.ffffff0000001p+127")
        inf = float("inf")
        cases = [(3.4028235e38, largest), (largest, largest), (just_below_halfway, largest),
                 (float.fromhex("0x1.fffffe8p+127"), largest), (halfway, inf), (just_above_halfway, inf),
                 (1e39, inf), (sys.float_info.max, inf), (inf, inf),
                 (float.fromhex("0x1.fffffdp+127"), float.fromhex("0x1.fffffcp+127")),
                 (float.fromhex("0x1p-149"), float.fromhex("0x1p-149")), (float.fromhex("0x1p-151"), 0.0)]
        for value, expected in cases:
            for sign in (1.0, -1.0):
                with self.subTest(value=sign * value):
                    result = probe.float_from_python(sign * value)
                    self.assertEqual(result, sign * expected)
                    self.assertEqual(math.copysign(1.0, result), sign)

    def test_strictness(self):
        for name in ("double", "float"):
            for value, type_name in ((1, "int"), (True, "bool"), (decimal.Decimal("1.5"), "decimal.Decimal"),
                                     ("1.5", "str"), (None, "NoneType")):
                with self.subTest(converter=name, value=value):
                    with self.assertRaises(TypeError) as caught:
                        getattr(probe, name + "_from_python")(value)
                    self.assertEqual(str(caught.exception), "numeric argument expected, got '%s'" % type_name)


class StringConverter(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_widths(self):
        # (value, width, codec of the storage)
        cases = [("", 1, "latin-1"), ("plain", 1, "latin-1"), ("caf\u00e9", 1, "latin-1"),
                 ("\u20ac and \u00e9", 2, "utf-16-le"), ("\U0001F600!", 4, "utf-32-le"),
                 (StrChild("sub \u20ac"), 2, "utf-16-le")]
        for convert in (probe.string_from_python, probe.unicode_to_string_ref):
            for value, width, codec in cases:
                with self.subTest(converter=convert.__name__, value=value):
                    length, got_width, where, raw = convert(value)
                    self.assertEqual((length, got_width, where), (len(value), width, "storage"))
                    self.assertEqual(raw, value.encode(codec))

    def test_none_gives_minus_one_and_touches_nothing_else(self):
        self.assertEqual(probe.string_from_python(None), (-1, -7, "untouched", None))

    def test_other_types(self):
        for value, type_name in ((b"x", "bytes"), (1, "int"), (bytearray(b"x"), "bytearray")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as caught:
                    probe.string_from_python(value)
                self.assertEqual(str(caught.exception), "can't build String from '%s'" % type_name)


class BytesConverter(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_buffers(self):
        cases = [(b"", b""), (bytearray(), b""), (b"\x00\xffab", b"\x00\xffab"), (bytearray(b"xyz"), b"xyz"),
                 (BytesChild(b"sub"), b"sub"), (memoryview(b"view"), b"view"),
                 (memoryview(b"0123456789")[2:5], b"234"), (array.array("i", [1, -1]), struct.pack("ii", 1, -1))]
        for convert in (probe.bytes_from_python, probe.acquire_byte_buffer):
            for value, expected in cases:
                with self.subTest(converter=convert.__name__, value=value):
                    self.assertEqual(convert(value), (1, len(expected), expected))
                    self.assertEqual(probe.last_buffer(), (1, 1))

    def test_none_leaves_the_record_as_zeroed(self):
        self.assertEqual(probe.bytes_from_python(None), (0, 0, None))
        self.assertEqual(probe.last_buffer(), (0, 1))

    def test_the_view_is_released_after_success(self):
        data = bytearray(b"abc")
        probe.bytes_from_python(data)
        data.extend(b"def")  # a held view would forbid resizing
        view = memoryview(bytearray(4))
        probe.bytes_from_python(view)
        view.release()

    def test_not_contiguous(self):
        view = memoryview(bytearray(10))[::2]
        for convert in (probe.bytes_from_python, probe.acquire_byte_buffer):
            with self.subTest(converter=convert.__name__):
                with self.assertRaises(BufferError) as caught:
                    convert(view)
                self.assertEqual(str(caught.exception), "buffer is not contiguous")
                # acquired stayed 1, so the caller released the view
                self.assertEqual(probe.last_buffer(), (1, 1))
        view.release()

    def test_no_buffer_protocol(self):
        for value, type_name in (("text", "str"), (1, "int"), ([1], "list")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as caught:
                    probe.bytes_from_python(value)
                self.assertEqual(str(caught.exception), "can't build byte[] from '%s'" % type_name)
                self.assertEqual(probe.last_buffer(), (0, 1))

    def test_a_refused_view_is_reported_in_place_of_the_exporters_error(self):
        released = memoryview(b"gone")
        released.release()
        for value in (released, "text"):
            with self.subTest(value=value):
                with self.assertRaises(BufferError) as caught:
                    probe.acquire_byte_buffer(value)
                self.assertEqual(str(caught.exception), "can't get internal buffer")
                self.assertIsNone(caught.exception.__context__)
                self.assertEqual(probe.last_buffer(), (0, 1))
        with self.assertRaises(BufferError) as caught:
            probe.bytes_from_python(released)
        self.assertEqual(str(caught.exception), "can't get internal buffer")

    def test_too_long(self):
        try:
            huge = mmap.mmap(-1, 2 ** 31)  # address space only; never touched
        except (OSError, OverflowError, MemoryError, ValueError):
            self.skipTest("no 2 GiB mapping available")
        try:
            with self.assertRaises(BufferError) as caught:
                probe.bytes_from_python(huge)
            self.assertEqual(str(caught.exception), "buffer is too long")
            self.assertEqual(probe.last_buffer(), (1, 1))
        finally:
            huge.close()  # refuses while a view is still exported


class DateTimeConverter(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_naive_and_aware_values(self):
        smallest = datetime.datetime(1, 1, 1)
        largest = datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)
        moment = datetime.datetime(2024, 2, 29, 13, 14, 15, 161718)
        cases = [
            (smallest, 0),
            (largest, 3155378975999999990),
            (moment, oracle_ticks(moment)),
            (datetime.date(1, 1, 1), 0),
            (datetime.date(2000, 2, 29), oracle_ticks(datetime.date(2000, 2, 29))),
            (datetime.date(9999, 12, 31), MAX_TICKS + 1 - TICKS_PER_DAY),
            (moment.replace(tzinfo=datetime.timezone.utc), oracle_ticks(moment) | UTC_KIND),
            (moment.replace(tzinfo=tz(5, 30)),
             oracle_ticks(moment - datetime.timedelta(hours=5, minutes=30)) | UTC_KIND),
            (datetime.datetime(1, 1, 1, 1, tzinfo=tz(1)), 0 | UTC_KIND),
            (largest.replace(tzinfo=datetime.timezone.utc), 3155378975999999990 | UTC_KIND),
            (datetime.datetime(9999, 12, 31, 22, tzinfo=tz(-1)), oracle_ticks(datetime.datetime(9999, 12, 31, 23))
             | UTC_KIND),
            (datetime.time(12, 0), 432000000000),
            (datetime.time(23, 59, 59, 999999), TICKS_PER_DAY - 10),
            (datetime.time(0, 30, tzinfo=tz(1)), 846000000000 | UTC_KIND),
            (datetime.time(23, 30, tzinfo=tz(-1)), 18000000000 | UTC_KIND),
            (datetime.time(10, 0, tzinfo=datetime.timezone.utc), 360000000000 | UTC_KIND),
        ]
        for value, expected in cases:
            with self.subTest(value=value):
                self.assertEqual(probe.datetime_from_python(value), expected)

    def test_subclasses_follow_their_base(self):
        class Stamp(datetime.datetime):
            pass

        class Day(datetime.date):
            pass

        self.assertEqual(probe.datetime_from_python(Stamp(2001, 1, 1, 12)),
                         oracle_ticks(datetime.datetime(2001, 1, 1, 12)))
        self.assertEqual(probe.datetime_from_python(Day(2001, 1, 1)), oracle_ticks(datetime.date(2001, 1, 1)))

    def test_out_of_range_with_an_offset(self):
        for value in (datetime.datetime(1, 1, 1, tzinfo=tz(1)),
                      datetime.datetime(9999, 12, 31, 23, 30, tzinfo=tz(-1))):
            with self.subTest(value=value):
                with self.assertRaises(OverflowError) as caught:
                    probe.datetime_from_python(value)
                self.assertEqual(str(caught.exception), "value too large or too small for .Net DateTime")

    def test_offsets(self):
        class NoOffset(datetime.tzinfo):
            def utcoffset(self, value):
                return None

        class Failing(datetime.tzinfo):
            def utcoffset(self, value):
                raise Broken("no offset today")

        class OddOffset(datetime.datetime):
            def utcoffset(self):
                return 5

        class HugeOffset(datetime.datetime):
            def utcoffset(self):
                return datetime.timedelta(days=10675200)

        moment = datetime.datetime(2020, 1, 2, 3, 4, 5)
        self.assertEqual(probe.datetime_from_python(moment.replace(tzinfo=NoOffset())), oracle_ticks(moment))
        self.assertEqual(probe.utc_offset_ticks(moment), (False, 0))
        self.assertEqual(probe.utc_offset_ticks(moment.replace(tzinfo=tz(-2))), (True, -72000000000))
        self.assertEqual(probe.utc_offset_ticks(datetime.time(1, tzinfo=tz(0, 45))), (True, 27000000000))
        cases = [
            (moment.replace(tzinfo=Failing()), Broken, "no offset today"),
            (OddOffset(2020, 1, 1, tzinfo=tz(1)), TypeError, "instance utcoffset() return wrong value"),
            (HugeOffset(2020, 1, 1, tzinfo=tz(1)), OverflowError, "value too large or too small utc offset"),
            (datetime.time(1, tzinfo=Failing()), Broken, "no offset today"),
        ]
        for value, error, text in cases:
            with self.subTest(value=type(value).__name__):
                with self.assertRaises(error) as caught:
                    probe.datetime_from_python(value)
                self.assertEqual(str(caught.exception), text)

    def test_other_types(self):
        for value, type_name in (("2020-01-01", "str"), (0, "int"), (datetime.timedelta(1), "datetime.timedelta"),
                                 (None, "NoneType")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as caught:
                    probe.datetime_from_python(value)
                self.assertEqual(str(caught.exception), "can't build DateTime from '%s'" % type_name)

    def test_the_capsule_is_fetched_on_each_call(self):
        moment = datetime.datetime(2020, 1, 1)
        with standin.ModuleSwap("datetime", types.ModuleType("datetime")):
            with self.assertRaises(AttributeError):
                probe.datetime_from_python(moment)
        self.assertEqual(probe.datetime_from_python(moment), oracle_ticks(moment))

    def test_date_fields(self):
        leap = oracle_ticks(datetime.date(2000, 2, 29))
        cases = [
            ((1, 1, 1, 0, 0, 0, 0), 0),
            ((2000, 2, 29, 0, 0, 0, 0), leap),
            ((1900, 2, 29, 0, 0, 0, 0), None),
            ((2001, 2, 29, 0, 0, 0, 0), None),
            ((2000, 4, 31, 0, 0, 0, 0), None),
            ((2000, 4, 0, 0, 0, 0, 0), None),
            ((0, 1, 1, 0, 0, 0, 0), None),
            ((10000, 1, 1, 0, 0, 0, 0), None),
            ((2000, 13, 1, 0, 0, 0, 0), None),
            ((2000, 0, 1, 0, 0, 0, 0), None),
            ((2000, 2, 29, 0, 0, 60, 0), leap + 59 * 10000000),
            ((9999, 12, 31, 23, 59, 59, 999999), 3155378975999999990),
            ((9999, 12, 31, 23, 59, 60, 0), MAX_TICKS - 9999999),
            ((9999, 12, 31, 24, 0, 0, 0), None),
        ]
        for fields, expected in cases:
            with self.subTest(fields=fields):
                self.assertEqual(probe.ticks_from_date_fields(*fields), expected)

    def test_timedelta_fields(self):
        limit = 922337203685
        cases = [
            ((0, 0, 0), 0),
            ((-1, 86399, 999999), -10),
            ((-1, 0, 0), -TICKS_PER_DAY),
            ((1, 1, 1), TICKS_PER_DAY + 10000010),
            ((10675199, 10085, 477580), limit * 10000000 + 4775800),
            ((10675199, 10085, 477581), None),
            ((10675199, 10086, 0), None),
            ((-10675200, 76314, 522420), -(limit * 10000000 + 4775800)),
            ((-10675200, 76314, 522419), None),
            ((-10675200, 76313, 0), None),
            ((999999999, 0, 0), None),
        ]
        for fields, expected in cases:
            with self.subTest(fields=fields):
                self.assertEqual(probe.ticks_from_timedelta_fields(*fields), expected)


class VariantConverter(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_kinds(self):
        cases = [
            (True, 4), (False, 4), (0, 5), (2 ** 100, 5), (Color.RED, 5), (Flags.B, 5), (1.0, 6),
            (FloatChild(1), 6), (decimal.Decimal("1.5"), 7), (decimal.Decimal("1.5").as_tuple(), 8),
            (datetime.datetime(2020, 1, 1), 9), (datetime.date(2020, 1, 1), 10), (datetime.time(1), 11),
            (datetime.timedelta(1), 12), (uuid.uuid4(), 13), ("", 2), (StrChild("x"), 2), (b"", 3),
            (bytearray(b"x"), 3), (BytesChild(b"x"), 3), (memoryview(b"x"), 3), ([], 14), ([1, "a"], 14),
            ((), 15), ((1,), 15),
        ]
        for value, kind in cases:
            with self.subTest(value=value):
                self.assertEqual(probe.variant_from_python(value), (kind, id(value)))
        self.assertEqual(probe.variant_from_python(None), (0, 0))

    def test_unknown(self):
        Point = collections.namedtuple("Point", "x y")

        class Marked(object):
            _zantor_clr_host = None  # the marks alone carry no handle
            _qelbind_handle = Ellipsis

        for value in (PlainInt(1), ListChild(), Point(1, 2), {}, object(), Marked(), set(), array.array("b")):
            with self.subTest(value=type(value).__name__):
                with self.assertRaises(TypeError) as caught:
                    probe.variant_from_python(value)
                self.assertEqual(str(caught.exception), "unknown variant type")

    def test_an_object_carrying_a_safe_handle(self):
        class Bound(object):
            pass

        bound = Bound()
        bound._qelbind_handle = pyloam.SafeHandle._adopt(0x5A5A)
        self.assertEqual(probe.variant_from_python(bound), (0, 0x5A5A))

    def test_classes_are_fetched_on_each_call(self):
        for module in ("decimal", "uuid", "datetime"):
            with self.subTest(module=module):
                with standin.ModuleSwap(module, types.ModuleType(module)):
                    with self.assertRaises((ImportError, AttributeError)):
                        probe.variant_from_python("text")
                self.assertEqual(probe.variant_from_python("text")[0], 2)


class ReflectionConverters(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_object_and_type(self):
        class ObjectChild(pymirth.Object):
            pass

        table = [(probe.Object_from_python, pymirth.Object, "Object"),
                 (probe.Type_from_python, pymirth.Type, "Type")]
        for convert, cls, name in table:
            with self.subTest(converter=name):
                self.assertEqual(convert(None), 0)
                self.assertEqual(convert(cls._adopt(0)), 0)
                refused = [(1, "int"), ("x", "str"), (pymirth.Enum._adopt(0), "zantor.pymirth.Enum"),
                           (ObjectChild._adopt(0), "ObjectChild")]
                if cls is pymirth.Object:
                    refused.append((pymirth.Type._adopt(0), "zantor.pymirth.Type"))
                else:
                    refused.append((pymirth.Object._adopt(0), "zantor.pymirth.Object"))
                for value, type_name in refused:
                    with self.assertRaises(TypeError) as caught:
                        convert(value)
                    self.assertEqual(str(caught.exception), "can't build %s value from '%s'" % (name, type_name))

    def test_type_or_class(self):
        type_object = pymirth.Type._adopt(0)

        class TypeChild(pymirth.Type):
            pass

        self.assertEqual(probe.Type_or_class_from_python(None), (0, None))
        self.assertEqual(probe.Type_or_class_from_python(type_object), (0, None))
        self.assertEqual(probe.Type_or_class_from_python(TypeChild._adopt(0)), (0, None))

    def test_castable_classes_stand_for_their_type(self):
        class Wrapper(object):
            answer = True
            made = []

            @classmethod
            def _qelbind_asserttp(cls):
                return cls.answer

            @classmethod
            def _type_of(cls):
                result = pymirth.Type._adopt(0)
                cls.made.append(result)
                return result

        class EnumLike(Wrapper):
            answer = Ellipsis

        class Castable(object):
            _zantor_clr_castable_obj = True
            made = []

            @classmethod
            def _type_of(cls):
                result = pymirth.Type._adopt(0)
                cls.made.append(result)
                return result

        for cls in (Wrapper, EnumLike, Castable):
            with self.subTest(cls=cls.__name__):
                before = len(cls.made)
                handle, held = probe.Type_or_class_from_python(cls)
                self.assertEqual(len(cls.made), before + 1)
                self.assertIs(held, cls.made[-1])
                self.assertEqual(handle, 0)
                del held
                # the probe released the record's reference: only the list holds it
                self.assertEqual(sys.getrefcount(cls.made[-1]), 2)

    def test_classes_that_cannot_stand_for_a_type(self):
        class Refusing(object):
            @classmethod
            def _qelbind_asserttp(cls):
                return False

            @classmethod
            def _type_of(cls):
                raise AssertionError("not castable")

        class RaisingAssert(object):
            _zantor_clr_castable_obj = True  # ignored when the assert method exists

            @classmethod
            def _qelbind_asserttp(cls):
                raise Broken("assert failed")

        class RaisingTypeOf(object):
            _zantor_clr_castable_obj = True

            @classmethod
            def _type_of(cls):
                raise Broken("no type")

        class Unmarked(object):
            pass

        for cls in (Refusing, RaisingAssert, RaisingTypeOf, Unmarked, int):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as caught:
                    probe.Type_or_class_from_python(cls)
                self.assertEqual(str(caught.exception), "can't build Type value from 'type'")
                self.assertIsNone(caught.exception.__context__)

    def test_a_type_of_result_that_is_no_type_is_named_and_released(self):
        token = "not a type object %d" % id(self)

        class Odd(object):
            _zantor_clr_castable_obj = True

            @classmethod
            def _type_of(cls):
                return token

        before = sys.getrefcount(token)
        with self.assertRaises(TypeError) as caught:
            probe.Type_or_class_from_python(Odd)
        self.assertEqual(str(caught.exception), "can't build Type value from 'str'")
        del caught
        self.assertEqual(sys.getrefcount(token), before)

    def test_other_objects(self):
        for value, type_name in ((1, "int"), ("x", "str"), (pymirth.Object._adopt(0), "zantor.pymirth.Object"),
                                 (object(), "object")):
            with self.subTest(value=type_name):
                with self.assertRaises(TypeError) as caught:
                    probe.Type_or_class_from_python(value)
                self.assertEqual(str(caught.exception), "can't build Type value from '%s'" % type_name)


class OutLists(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_only_exact_lists(self):
        for value in ([], [1, 2]):
            self.assertIs(probe.out_list_from_python(value), value)
        for value, type_name in (((), "tuple"), (ListChild(), "ListChild"), (None, "NoneType")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as caught:
                    probe.out_list_from_python(value)
                self.assertEqual(str(caught.exception), "argument should be empty list, not '%s'" % type_name)

    def test_store(self):
        for start, expected_tail in (([], []), (["old"], []), (["old", "kept"], ["kept"])):
            with self.subTest(start=start):
                value = object()
                before = sys.getrefcount(value)
                target = list(start)
                self.assertIsNone(probe.store_out_value(target, value))
                self.assertEqual(target, [value] + expected_tail)
                self.assertEqual(sys.getrefcount(value), before + 1)

    def test_store_into_a_non_list_releases_the_value(self):
        value = object()
        before = sys.getrefcount(value)
        with self.assertRaises(SystemError):
            probe.store_out_value((), value)
        self.assertEqual(sys.getrefcount(value), before)


class Bound(object):
    """A plain object standing for a .NET object through a safe handle (this
    process starts no host: the handle is only a number)."""

    def __init__(self, handle):
        self._qelbind_handle = pyloam.SafeHandle._adopt(handle)


class BoundList(list):
    """A list that also carries a .NET handle."""

    def __init__(self, handle):
        list.__init__(self, [1, 2])
        self._qelbind_handle = pyloam.SafeHandle._adopt(handle)


def generator():
    yield 1


class CollectionArguments(unittest.TestCase):
    """The four forms of collection arguments: A (array or List with a
    wrapper), B (IList with a wrapper), C (argument-only array table: the
    generated SiApiArray_A4A4219C_from_python) and D (argument-only
    IEnumerable). The probe's collection type answers btp_IsAssignable as
    set_collection_type says."""

    TEXTS = {"A": "Array", "B": "IList", "C": "Array", "D": "IEnumerable"}

    def setUp(self):
        suite_precondition(self)
        probe.set_collection_type(1, 1)

    def refused(self, form, value):
        with self.assertRaises(TypeError) as caught:
            probe.collection_argument(form, value)
        self.assertEqual(str(caught.exception), "can't build %s value from '%s'" % (
            self.TEXTS[form], type(value).__name__))

    def test_python_values(self):
        sized = [(1, 2), "ab", range(3), bytearray(b"x")]
        unsized = [{}, set(), generator(), iter([1])]
        for form in "ABCD":
            with self.subTest(form=form):
                self.assertEqual(probe.collection_argument(form, None), (0, None))
                for value in ([], ListChild([1])):
                    self.assertEqual(probe.collection_argument(form, value), (2, value))
                for value in sized:
                    # An IEnumerable takes any iterable as itself.
                    self.assertEqual(probe.collection_argument(form, value), (2 if form == "D" else 3, value))
                for value in unsized:
                    if form == "D":
                        self.assertEqual(probe.collection_argument(form, value), (2, value))
                    else:
                        self.refused(form, value)
                for value in (5, 1.5, object()):
                    self.refused(form, value)
        self.assertEqual(probe.set_collection_type(1, 1), 0, "Python values never ask .NET")

    def test_objects_carrying_a_handle(self):
        for form in "ABD":
            with self.subTest(form=form):
                probe.set_collection_type(1, 1)
                self.assertEqual(probe.collection_argument(form, Bound(0x5A5A)), (0, 0x5A5A))
                self.assertEqual(probe.set_collection_type(1, 0), 1)
                self.refused(form, Bound(0x5A5A))
                # A list that carries a handle is an object of .NET, never a Python sequence.
                self.refused(form, BoundList(0x5A5A))
                self.assertEqual(probe.set_collection_type(1, -1), 2)
                with self.assertRaises(RuntimeError) as caught:
                    probe.collection_argument(form, Bound(0x5A5A))
                self.assertEqual(str(caught.exception), "Proxy error(System.NullReferenceException): raised in "
                                                        "btp_IsAssignable")
                self.assertEqual(probe.set_collection_type(0, 1), 1)
                with self.assertRaises(TypeError) as caught:
                    probe.collection_argument(form, Bound(0x5A5A))
                self.assertEqual(str(caught.exception), "the probe collection type is not ready")
                # None and Python values pass whatever the readiness.
                self.assertEqual(probe.collection_argument(form, None), (0, None))
                self.assertEqual(probe.collection_argument(form, []), (2, []))
                self.assertEqual(probe.set_collection_type(1, 1), 0)


class CharacterReader(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_code_units(self):
        for text in ("A", "", "ab", "\u20ac", "\U0001F600", StrChild("\u00e9")):
            with self.subTest(text=text):
                encoded, count, units, after_mark = probe.read_char(text)
                expected = text.encode("utf-16-le")
                self.assertEqual(encoded, text.encode("utf-16"))
                self.assertEqual(count, len(expected) // 2)
                self.assertEqual(units, struct.unpack("<%dH" % count, expected))
                self.assertTrue(after_mark)
        self.assertEqual(probe.read_char("A")[1:3], (1, (0x41,)))

    def test_refusals(self):
        for value, type_name in ((b"A", "bytes"), (65, "int"), (None, "NoneType")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as caught:
                    probe.read_char(value)
                self.assertEqual(str(caught.exception), "can't build Char from '%s'" % type_name)
        with self.assertRaises(UnicodeEncodeError):
            probe.read_char("\ud800")


class UInt32ElementReaders(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def test_list_reader(self):
        items = [1, 2 ** 32 - 1, -1, "x", 2 ** 32, True, Color.RED]
        cases = [(0, 0, 1, None), (1, 0, 2 ** 32 - 1, None), (2, -1, None, OverflowError),
                 (3, -1, None, TypeError), (4, -1, None, OverflowError), (5, -1, None, TypeError),
                 (6, 0, 1, None), (7, -2, None, IndexError), (-1, -2, None, IndexError)]
        for index, status, value, error in cases:
            with self.subTest(index=index):
                got_status, got_value, got_error = probe.read_uint32_list_item(items, index)
                self.assertEqual(got_status, status)
                if value is not None:
                    self.assertEqual(got_value, value)
                if error is None:
                    self.assertIsNone(got_error)
                else:
                    self.assertIsInstance(got_error, error)
        status, _, error = probe.read_uint32_list_item((1, 2), 0)
        self.assertEqual(status, -1)
        self.assertIsInstance(error, SystemError)

    def test_sequence_reader(self):
        class Faulty(object):
            def __len__(self):
                return 3

            def __getitem__(self, index):
                if index == 1:
                    raise Broken("unreadable")
                if index >= 3:
                    raise IndexError(index)
                return self.item

        faulty = Faulty()
        faulty.item = 7
        cases = [((5, 6, 7), 0, 0, 5, None), ((5, 6, 7), -1, 0, 7, None), (range(10, 20), 3, 0, 13, None),
                 ((5,), 1, -2, None, IndexError), (faulty, 0, 0, 7, None), (faulty, 1, -1, None, Broken),
                 (faulty, 3, -2, None, IndexError), (("x",), 0, -1, None, TypeError),
                 ((-5,), 0, -1, None, OverflowError), (5, 0, -1, None, TypeError)]
        for sequence, index, status, value, error in cases:
            with self.subTest(sequence=type(sequence).__name__, index=index):
                got_status, got_value, item, got_error = probe.read_uint32_sequence_item(sequence, index)
                self.assertEqual(got_status, status)
                if status == 0:
                    self.assertEqual((got_value, item), (value, value))
                    self.assertIsNone(got_error)
                else:
                    self.assertIsNone(item)
                    self.assertIsInstance(got_error, error)

    def test_a_refused_item_is_released(self):
        class Holder(object):
            def __len__(self):
                return 1

            def __getitem__(self, index):
                if index:
                    raise IndexError(index)
                return self.item

        holder = Holder()
        holder.item = "refused item %d" % id(holder)
        before = sys.getrefcount(holder.item)
        self.assertEqual(probe.read_uint32_sequence_item(holder, 0)[0], -1)
        self.assertEqual(sys.getrefcount(holder.item), before)


class NoLeaks(unittest.TestCase):
    def setUp(self):
        suite_precondition(self)

    def round(self):
        values = [1, 2 ** 40, True, 1.5, "text \u20ac", b"bytes", bytearray(b"ba"), None, Color.RED,
                  decimal.Decimal("1.5"), datetime.datetime(2020, 1, 2, tzinfo=datetime.timezone.utc),
                  datetime.date(2020, 1, 2), datetime.time(1, tzinfo=tz(1)), datetime.timedelta(3), uuid.UUID(int=5),
                  [1], (1,), pymirth.Type._adopt(0), object(), memoryview(bytearray(8))[::2]]
        converters = [probe.bool_from_python, probe.int16_from_python, probe.uint16_from_python,
                      probe.int32_from_python, probe.uint32_from_python, probe.int64_from_python,
                      probe.double_from_python, probe.float_from_python, probe.string_from_python,
                      probe.bytes_from_python, probe.datetime_from_python, probe.variant_from_python,
                      probe.Object_from_python, probe.Type_from_python, probe.Type_or_class_from_python,
                      probe.out_list_from_python, probe.read_char]
        for convert in converters:
            for value in values:
                try:
                    convert(value)
                except Exception:
                    pass
        probe.store_out_value([0], "x")
        probe.read_uint32_sequence_item((1, "x"), 1)
        probe.read_uint32_list_item([1], 5)

    def test_a_loop_of_conversions_keeps_the_allocated_blocks(self):
        standin.assert_no_block_growth(self, self.round, rounds=300, warmup=200)


if __name__ == "__main__":
    unittest.main()
