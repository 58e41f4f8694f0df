// Value callbacks: the functions through which .NET keeps Python references,
// reads values, builds results, borrows buffers and reaches Python classes.
#include "interop/value_callbacks.h"

#include <datetime.h>

#include <cstring>
#include <vector>

#include "host/host_tables.h"
#include "interop/callback_tables.h"
#include "interop/converters.h"
#include "interop/interface_types.h"
#include "interop/names.h"
#include "interop/siblings.h"
#include "interop/wrapper.h"

namespace vantrel {

namespace {

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

// The datetime C API, fetched anew on every call that needs it.
bool fetch_datetime_api() {
    // The check and field macros of datetime.h read through this pointer, so each function here
    // that uses them calls this first and stops on false, with the import error left pending.
    PyDateTimeAPI = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    return PyDateTimeAPI != nullptr;
}

// An empty argument tuple for the allocation slots, which are called with no
// arguments.
PyObject* no_arguments() { return PyTuple_New(0); }

// Releases a .NET handle that could not be handed to Python, keeping the
// error that explains why.
void free_handle_keeping_error(ClrHandle handle) {
    // The pending error is set aside so that the host runs without one, then put back.
    // PyErr_Restore replaces whatever the release may have left pending, so the caller still sees
    // the first failure.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    exchange_host().free_instance(handle);
    PyErr_Restore(type, value, traceback);
}

// The handle slot of pymirth's instances: right after the object header.
ClrHandle& mirth_handle_slot(PyObject* object) {
    // This returns a reference so that the caller can store through it. Nothing checks the type:
    // the object must be an instance whose layout has room for a handle at this offset.
    return *reinterpret_cast<ClrHandle*>(reinterpret_cast<char*>(object) + sizeof(PyObject));
}

// ---------------------------------------------------------------------------
// PyObjApiCallbacks
// ---------------------------------------------------------------------------

PyObject* new_none() { Py_RETURN_NONE; }
// Null is accepted here and in release, and does nothing.
void add_ref(PyObject* object) { Py_XINCREF(object); }
void release(PyObject* object) { Py_XDECREF(object); }
// Gives a new reference, or null with an error pending when the bytes are not valid UTF-8.
PyObject* intern(const char* utf8) { return PyUnicode_InternFromString(utf8); }

// ---------------------------------------------------------------------------
// ValueReaders
// ---------------------------------------------------------------------------

const char kDateTimeOverflow[] = "value too large or too small for .Net DateTime";
const char kDecimalOverflow[] = "value too large for .Net decimal";

// Only str and its subclasses pass. Nothing is converted through str(), so a number or a bytes
// object is refused with a TypeError.
int32_t read_str(PyObject* value, StringRef* out) {
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "can't build String from '%s'", Py_TYPE(value)->tp_name);
        return 0;
    }
    return unicode_to_string_ref(value, out);
}

// PyObject_IsTrue gives -1 when the truth test itself raises. That also becomes 0, with the error
// left pending, so 0 alone does not tell false from failure.
uint8_t read_bool(PyObject* value) { return PyObject_IsTrue(value) > 0 ? 1 : 0; }

// 1: fits a signed 32-bit value, 2: a signed 64-bit one, 3: an unsigned
// 64-bit one (written as its bits).
int32_t read_integer(PyObject* value, int64_t* out) {
    // Minus one is both a valid value and the failure mark, so PyErr_Occurred decides. The value 7
    // returns 1, 5000000000 returns 2, and 2^63 fails here and is tried again as unsigned,
    // returning 3.
    const long long wide = PyLong_AsLongLong(value);
    if (wide != -1 || !PyErr_Occurred()) {
        *out = wide;
        return wide >= INT32_MIN && wide <= INT32_MAX ? 1 : 2;
    }
    // The overflow error has to go before the second attempt. The bits of 2^64-1 equal the
    // unsigned failure mark, and a leftover error would make that valid value look like a failure.
    PyErr_Clear();
    const unsigned long long unsigned_wide = PyLong_AsUnsignedLongLong(value);
    if (unsigned_wide != static_cast<unsigned long long>(-1) || !PyErr_Occurred()) {
        *out = static_cast<int64_t>(unsigned_wide);
        return 3;
    }
    // Whatever went wrong, the caller gets one TypeError: a str, an integer below -2^63 and one
    // above 2^64-1 all end here.
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "can't build integer value from '%s'", Py_TYPE(value)->tp_name);
    return 0;
}

// Takes what PyFloat_AsDouble takes, so an int or an object with __float__ is converted too. As
// with integers, -1.0 counts as a failure only when an error is pending.
int32_t read_float(PyObject* value, double* out) {
    const double number = PyFloat_AsDouble(value);
    if (number == -1.0 && PyErr_Occurred()) return 0;
    *out = number;
    return 1;
}

using Mantissa = unsigned __int128;
// The largest coefficient a .NET decimal holds, 79228162514264337593543950335. It has 29 digits,
// but not every 29-digit number fits below it.
constexpr Mantissa kMaxMantissa = (static_cast<Mantissa>(1) << 96) - 1;

// Callers here pass exponents from 1 to 9, so the result stays within 10^9. An exponent of 0 would
// give 1.
Mantissa power_of_ten(int exponent) {
    Mantissa power = 1;
    while (exponent-- > 0) power *= 10;
    return power;
}

// Rounds half to even on the rounding digit, looking no further.
Mantissa round_on(Mantissa kept, int rounding_digit, int last_kept_digit) {
    // A 5 rounds up only when the last kept digit is odd: 12 followed by 5 stays 12, while 13
    // followed by 5 becomes 14.
    return rounding_digit > 5 || (rounding_digit == 5 && (last_kept_digit & 1) != 0) ? kept + 1 : kept;
}

// The digits of a decimal tuple, each 0..9. False with an error.
bool read_digits(PyObject* tuple, std::vector<uint8_t>& digits) {
    PyObject* sequence = PyObject_GetAttr(tuple, g_names.digits);
    if (sequence == nullptr) return false;
    // A list or tuple comes back as itself with a new reference, and other iterables are copied
    // into a list. Either way this reference keeps the digits alive, so the attribute's own can be
    // dropped at once.
    PyObject* fast = PySequence_Fast(sequence, "coefficient must be a tuple of digits");
    Py_DECREF(sequence);
    if (fast == nullptr) return false;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(fast);
    digits.resize(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        // The item is borrowed from fast, which is why fast is released only after the loop or on
        // the way out of it.
        const long digit = PyLong_AsLong(PySequence_Fast_GET_ITEM(fast, i));
        if (digit == -1 && PyErr_Occurred()) {
            Py_DECREF(fast);
            return false;
        }
        // The arithmetic in decimal_from_python relies on this range: nine digits are packed into
        // 32 bits, and the rounding rule looks at single digits.
        if (digit < 0 || digit > 9) {
            Py_DECREF(fast);
            PyErr_SetString(PyExc_ValueError, "coefficient must be a tuple of digits");
            return false;
        }
        digits[static_cast<size_t>(i)] = static_cast<uint8_t>(digit);
    }
    Py_DECREF(fast);
    return true;
}

// A (sign, digits, exponent) tuple into a .NET decimal: at most 29
// significant digits and a scale of at most 28, rounded half to even.
int32_t decimal_from_python(PyObject* tuple, NetDecimal* out) {
    // The three parts are read by attribute name, so any object with exponent, digits and sign
    // will do. All of them are read before out is touched, and out is written only on success.
    PyObject* exponent_object = PyObject_GetAttr(tuple, g_names.exponent);
    if (exponent_object == nullptr) return 0;
    // Python's decimal marks its special values with a string in place of the exponent: F for
    // infinity, n for a quiet NaN and N for a signalling one. None of them has a .NET decimal
    // counterpart.
    if (PyUnicode_Check(exponent_object)) {
        if (PyUnicode_CompareWithASCIIString(exponent_object, "F") == 0) {
            PyErr_Format(PyExc_OverflowError, "value too large for .Net '%s'", "Decimal");
        } else if (PyUnicode_CompareWithASCIIString(exponent_object, "n") == 0 ||
                   PyUnicode_CompareWithASCIIString(exponent_object, "N") == 0) {
            PyErr_SetString(PyExc_OverflowError, "value is not a number");
        } else {
            PyErr_Format(PyExc_TypeError, "can't build '%s' from exponent value '%U'", "Decimal", exponent_object);
        }
        Py_DECREF(exponent_object);
        return 0;
    }
    if (!PyLong_Check(exponent_object)) {
        PyErr_Format(PyExc_TypeError, "unknown exponent type '%s'", Py_TYPE(exponent_object)->tp_name);
        Py_DECREF(exponent_object);
        return 0;
    }
    // An exponent outside 64 bits fails here and leaves Python's own OverflowError pending.
    const long long exponent_value = PyLong_AsLongLong(exponent_object);
    Py_DECREF(exponent_object);
    if (exponent_value == -1 && PyErr_Occurred()) return 0;
    std::vector<uint8_t> digits;
    if (!read_digits(tuple, digits)) return 0;
    PyObject* sign_object = PyObject_GetAttr(tuple, g_names.sign);
    if (sign_object == nullptr) return 0;
    const int negative = PyObject_IsTrue(sign_object);
    Py_DECREF(sign_object);
    if (negative < 0) return 0;

    // The sums below run in 128 bits, so an exponent near either end of the 64-bit range cannot
    // overflow when the digit count or 28 is added.
    __int128 e = exponent_value;
    __int128 n = static_cast<__int128>(digits.size());
    // n + e is the number of digits before the decimal point. Digits 1, 2 with exponent 28 make 30
    // and are refused. A single digit is let through because it may be zero, which fits at any
    // exponent; a nonzero one is caught by the scaling loop further down.
    if (n + e > 29 && n > 1) {
        PyErr_SetString(PyExc_OverflowError, kDecimalOverflow);
        return 0;
    }
    int rounding = -1; // the first dropped digit, when one is dropped
    if (e < -28) {
        // The number of leading digits that stand at 10^-28 or above. For digits 1, 2, 5 and
        // exponent -30 it is 3 - 30 + 28 = 1: the 1 is kept, the 2 becomes the rounding digit and
        // the result is 1 at scale 28.
        const __int128 kept = n + e + 28;
        if (kept < 0) {
            n = 0; // even the leading digit lies below 10^-29: zero, unrounded
        } else {
            // The index is in range because e is below -28 here, which makes kept smaller than n.
            // When kept is 0 the leading digit itself is the rounding digit, so 7 with exponent
            // -29 rounds up to 10^-28.
            rounding = digits[static_cast<size_t>(kept)];
            n = kept;
        }
        e = -28;
    }
    // A second cut, to 29 significant digits. Its rounding digit stands further left than one
    // chosen above and so replaces it. Thirty digits at exponent -28 become 29 at -27. Since n + e
    // is at most 29 here, e ends at 0 or below.
    if (n >= 30) {
        rounding = digits[29];
        e += n - 29;
        n = 29;
    }
    const size_t count = static_cast<size_t>(n);
    Mantissa mantissa = 0;
    // Nine digits at a time keep the chunk within 32 bits, as 999999999 fits. A full 29 digits go
    // in as 9, 9, 9 and 2, and the mantissa stays below 10^29, well inside 128 bits.
    for (size_t start = 0; start < count; start += 9) {
        const size_t end = start + 9 < count ? start + 9 : count;
        uint32_t chunk = 0;
        for (size_t i = start; i < end; ++i) chunk = chunk * 10 + digits[i];
        mantissa = mantissa * power_of_ten(static_cast<int>(end - start)) + chunk;
    }
    // With no digit kept, the last kept digit counts as 0, which is even: 5 with exponent -29
    // therefore gives 0, and 6 gives 10^-28.
    if (rounding >= 0) mantissa = round_on(mantissa, rounding, count > 0 ? digits[count - 1] : 0);
    // Twenty-nine digits can still exceed 96 bits. While a fractional digit is left, one more is
    // given up: 79228162514264337593543950336 at exponent -1 loses its 6, rounds up to
    // 7922816251426433759354395034 and ends at exponent 0.
    if (count == 29 && e < 0 && mantissa > kMaxMantissa) {
        const int dropped = static_cast<int>(mantissa % 10);
        mantissa /= 10;
        mantissa = round_on(mantissa, dropped, static_cast<int>(mantissa % 10));
        e += 1;
    }
    // Nothing fractional is left to drop at this point, so a mantissa still above 96 bits means
    // that the value itself is too large.
    if (mantissa > kMaxMantissa) {
        PyErr_SetString(PyExc_OverflowError, kDecimalOverflow);
        return 0;
    }
    uint32_t flags = 0;
    // Zero keeps neither scale nor sign: -0.00 crosses as a plain 0 with flags 0.
    if (mantissa != 0) {
        if (e <= 0) {
            // The .NET flags word holds the scale in bits 16 to 23 and the sign in bit 31. The
            // cuts above keep -e between 0 and 28.
            flags = static_cast<uint32_t>(-e) << 16;
        } else {
            // .NET has no negative scale, so a positive exponent is multiplied into the mantissa,
            // up to nine powers at a time: exponent 12 takes 10^9 and then 10^3.
            for (__int128 left = e; left > 0; left -= 9) {
                mantissa *= power_of_ten(left > 9 ? 9 : static_cast<int>(left));
                // Testing after each step keeps the product inside 128 bits, since a value below
                // 2^96 times 10^9 stays below 2^126. It also ends the loop after a few rounds
                // however large the exponent is.
                if (mantissa > kMaxMantissa) {
                    PyErr_SetString(PyExc_OverflowError, kDecimalOverflow);
                    return 0;
                }
            }
        }
        if (negative) flags |= 0x80000000u;
    }
    out->lo = static_cast<uint32_t>(mantissa);
    out->mid = static_cast<uint32_t>(mantissa >> 32);
    out->hi = static_cast<uint32_t>(mantissa >> 64);
    out->flags = flags;
    return 1;
}

// Accepts a DecimalTuple as it stands and a Decimal by way of its as_tuple method. Both classes
// are looked up on each call, and subclasses of either pass.
int32_t read_decimal(PyObject* value, NetDecimal* out) {
    PyObject* tuple_class = import_type_from_module(g_names.decimal_module, g_names.DecimalTuple);
    if (tuple_class == nullptr) return 0;
    const int is_tuple = PyObject_IsInstance(value, tuple_class);
    Py_DECREF(tuple_class);
    // The instance test has three outcomes. Failure, -1, has to be handled first, because it would
    // count as true in the next test.
    if (is_tuple < 0) return 0;
    if (is_tuple) return decimal_from_python(value, out);
    PyObject* decimal_class = import_type_from_module(g_names.decimal_module, g_names.Decimal);
    if (decimal_class == nullptr) return 0;
    const int is_decimal = PyObject_IsInstance(value, decimal_class);
    Py_DECREF(decimal_class);
    if (is_decimal < 0) return 0;
    // An int, float or str is not turned into a Decimal on the way; it gets the TypeError.
    if (!is_decimal) {
        PyErr_Format(PyExc_TypeError, "can't build Decimal from '%s'", Py_TYPE(value)->tp_name);
        return 0;
    }
    PyObject* tuple = PyObject_CallMethodObjArgs(value, g_names.as_tuple, nullptr);
    if (tuple == nullptr) return 0;
    const int32_t converted = decimal_from_python(tuple, out);
    Py_DECREF(tuple);
    return converted;
}

// Makes no class test, unlike read_decimal: whatever has the three attributes is converted.
int32_t read_decimal_tuple(PyObject* value, NetDecimal* out) { return decimal_from_python(value, out); }

// 2 with the offset, 1 without, 0 on failure.
int32_t read_datetime(PyObject* value, NetDateTimeWithOffset* out) {
    if (!fetch_datetime_api()) return 0;
    if (!PyDateTime_Check(value)) {
        PyErr_Format(PyExc_TypeError, "can't build DateTime from '%s'", Py_TYPE(value)->tp_name);
        return 0;
    }
    const UtcOffset offset = utc_offset_ticks(value);
    if (offset.failed) return 0;
    int64_t ticks;
    // The ticks come from the wall-clock fields as they stand. The offset is not subtracted from
    // them but goes out separately.
    if (!ticks_from_date_fields(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value),
                                PyDateTime_DATE_GET_HOUR(value), PyDateTime_DATE_GET_MINUTE(value),
                                PyDateTime_DATE_GET_SECOND(value), PyDateTime_DATE_GET_MICROSECOND(value), ticks)) {
        PyErr_SetString(PyExc_OverflowError, offset.has_offset ? "value too large or too small for .Net DateTimeOffSet"
                                                               : kDateTimeOverflow);
        return 0;
    }
    out->ticks = ticks;
    // For a naive datetime out->offset is left untouched, so the caller may read it only when the
    // result is 2.
    if (!offset.has_offset) return 1;
    out->offset = offset.ticks;
    return 2;
}

// A datetime passes this check too, being a subclass of date. Its time of day is dropped, because
// zeros are passed for the time fields.
int32_t read_date(PyObject* value, int64_t* out) {
    if (!fetch_datetime_api()) return 0;
    if (!PyDate_Check(value)) {
        PyErr_Format(PyExc_TypeError, "can't build DateTime from '%s'", Py_TYPE(value)->tp_name);
        return 0;
    }
    if (!ticks_from_date_fields(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value), 0,
                                0, 0, 0, *out)) {
        PyErr_SetString(PyExc_OverflowError, kDateTimeOverflow);
        return 0;
    }
    return 1;
}

// Gives the ticks since midnight, with the same 2, 1 and 0 results as read_datetime. No range test
// is needed, as the latest time of day stays below the 864000000000 ticks of a day.
int32_t read_time(PyObject* value, NetDateTimeWithOffset* out) {
    if (!fetch_datetime_api()) return 0;
    if (!PyTime_Check(value)) {
        PyErr_Format(PyExc_TypeError, "can't build DateTime from '%s'", Py_TYPE(value)->tp_name);
        return 0;
    }
    const UtcOffset offset = utc_offset_ticks(value);
    if (offset.failed) return 0;
    // The first field is widened so that the whole sum runs in 64 bits; the seconds times 10000000
    // would not fit in 32. 01:02:03.000004 is 3723 seconds, which gives 37230000000 + 40 =
    // 37230000040.
    out->ticks = ((static_cast<int64_t>(PyDateTime_TIME_GET_HOUR(value)) * 60 + PyDateTime_TIME_GET_MINUTE(value)) *
                      60 +
                  PyDateTime_TIME_GET_SECOND(value)) *
                     10000000 +
                 static_cast<int64_t>(PyDateTime_TIME_GET_MICROSECOND(value)) * 10;
    if (!offset.has_offset) return 1;
    out->offset = offset.ticks;
    return 2;
}

// Overflow is a real case here: a timedelta may span 999999999 days, while 64-bit ticks of 100
// nanoseconds run out after about 10.7 million.
int32_t read_timedelta(PyObject* value, int64_t* out) {
    if (!fetch_datetime_api()) return 0;
    if (!PyDelta_Check(value)) {
        PyErr_Format(PyExc_TypeError, "can't build TimeSpan from '%s'", Py_TYPE(value)->tp_name);
        return 0;
    }
    if (!ticks_from_timedelta_fields(PyDateTime_DELTA_GET_DAYS(value), PyDateTime_DELTA_GET_SECONDS(value),
                                     PyDateTime_DELTA_GET_MICROSECONDS(value), *out)) {
        PyErr_SetString(PyExc_OverflowError, "value too large or too small for .Net TimeSpan");
        return 0;
    }
    return 1;
}

// No status: when bytes_le cannot be read its error stays pending and
// nothing is copied.
void read_uuid(PyObject* value, uint8_t* out16) {
    // The attribute bytes_le holds the first three fields of the UUID in little-endian order,
    // which is how a .NET Guid lays out its bytes, so the 16 bytes can be copied unchanged.
    PyObject* bytes = PyObject_GetAttr(value, g_names.bytes_le);
    if (bytes == nullptr) return;
    if (PyBytes_Check(bytes) && PyBytes_GET_SIZE(bytes) == 16) {
        std::memcpy(out16, PyBytes_AS_STRING(bytes), 16);
    } else {
        // Reached for a wrong type and for a wrong length alike. The message names the type of the
        // attribute, not that of the value passed in.
        PyErr_Format(PyExc_TypeError, "can't build Guid from '%s'", Py_TYPE(bytes)->tp_name);
    }
    Py_DECREF(bytes);
}

// ---------------------------------------------------------------------------
// ValueBuilders
// ---------------------------------------------------------------------------

PyObject* build_bool(uint8_t value) { return PyBool_FromLong(value & 0xFF); }
PyObject* build_int32(int32_t value) { return PyLong_FromLong(value); }
PyObject* build_uint32(uint32_t value) { return PyLong_FromUnsignedLong(value); }
PyObject* build_int64(int64_t value) { return PyLong_FromLongLong(value); }
PyObject* build_uint64(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
PyObject* build_double(double value) { return PyFloat_FromDouble(value); }

// The digits of the 96-bit mantissa by long division, then
// decimal.Decimal((sign, digits, -scale)).
PyObject* build_decimal(const NetDecimal* value) {
    // The most significant word comes first, because the division hands its remainder down from
    // each word to the next lower one.
    uint32_t words[3] = {value->hi, value->mid, value->lo};
    std::vector<long> digits;
    // The body runs at least once, so zero still yields the single digit 0.
    do {
        uint64_t remainder = 0;
        for (uint32_t& word : words) {
            // The remainder is below 10, so the quotient fits 32 bits again. For 2^32 the words
            // are 0, 1, 0: the middle one leaves remainder 1, and the low one then gives 429496729
            // with remainder 6, the last digit of 4294967296.
            const uint64_t current = (remainder << 32) | word;
            word = static_cast<uint32_t>(current / 10);
            remainder = current % 10;
        }
        digits.push_back(static_cast<long>(remainder));
    } while (words[0] != 0 || words[1] != 0 || words[2] != 0);
    PyObject* digit_tuple = PyTuple_New(static_cast<Py_ssize_t>(digits.size()));
    if (digit_tuple == nullptr) return nullptr;
    for (size_t i = 0; i < digits.size(); ++i) {
        // The digits were collected from the last to the first, so they are read backwards here.
        PyObject* digit = PyLong_FromLong(digits[digits.size() - 1 - i]);
        if (digit == nullptr) {
            Py_DECREF(digit_tuple);
            return nullptr;
        }
        // The tuple takes over the reference to the digit, so it is not released here.
        PyTuple_SET_ITEM(digit_tuple, static_cast<Py_ssize_t>(i), digit);
    }
    const long sign = (value->flags & 0x80000000u) != 0 ? 1 : 0;
    const long scale = static_cast<long>((value->flags >> 16) & 0xFF);
    // The N format hands the digit tuple's reference to parts, which is why only parts is released
    // below. Digits 1, 5, 0 at scale 2 give (0, (1, 5, 0), -2), so Decimal keeps the trailing zero
    // of 1.50.
    PyObject* parts = Py_BuildValue("(lNl)", sign, digit_tuple, -scale);
    if (parts == nullptr) return nullptr;
    PyObject* decimal_class = import_type_from_module(g_names.decimal_module, g_names.Decimal);
    PyObject* result =
        decimal_class != nullptr ? PyObject_CallFunctionObjArgs(decimal_class, parts, nullptr) : nullptr;
    Py_XDECREF(decimal_class);
    Py_DECREF(parts);
    return result;
}

// The values as Python's datetime constructor takes them, with month and day counted from 1.
struct DateFields {
    int year, month, day, hour, minute, second, microsecond;
};

// The proleptic Gregorian date and the time of day of DateTime ticks (kind
// bits ignored); the last 100-nanosecond digit is dropped.
DateFields datetime_fields_from_ticks(int64_t ticks_with_kind) {
    // Entry m is the number of days before month m + 1. The last entry, the length of the year,
    // ends the month search below.
    static const int kCommonYear[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    static const int kLeapYear[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
    const int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(ticks_with_kind) & ~kDateTimeKindMask);
    int64_t days = ticks / kTicksPerDay;
    // 400 Gregorian years have 146097 days, and the same calendar repeats after them. What is left
    // is split into centuries of 36524 days, groups of four years of 1461 days, and years of 365.
    const int64_t cycles400 = days / 146097;
    days -= cycles400 * 146097;
    int64_t cycles100 = days / 36524;
    // Four centuries of 36524 days are one day short of the full cycle, so its last day would
    // count as a fifth century. Day 146096 gives 4 here and is held at 3, which leads to 31
    // December of year 400 instead of a date in year 401.
    if (cycles100 == 4) cycles100 = 3;
    days -= cycles100 * 36524;
    const int64_t cycles4 = days / 1461;
    days -= cycles4 * 1461;
    int64_t years = days / 365;
    // The same correction for the 366th day of a leap year: it still belongs to the fourth year of
    // its group.
    if (years == 4) years = 3;
    days -= years * 365;
    DateFields fields{};
    fields.year = static_cast<int>(cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years + 1);
    // The fourth year of a group is a leap year, except in the last group of a century, where it
    // is one only in the fourth century of the cycle. So 1900 (century 2, group 24) is a common
    // year and 2000 (century 3, group 24) is a leap year.
    const bool leap = years == 3 && (cycles4 != 24 || cycles100 == 3);
    const int* before = leap ? kLeapYear : kCommonYear;
    int month = 1;
    while (days >= before[month]) ++month;
    fields.month = month;
    fields.day = static_cast<int>(days - before[month - 1] + 1);
    fields.hour = static_cast<int>((ticks / 36000000000) % 24);
    fields.minute = static_cast<int>((ticks / 600000000) % 60);
    fields.second = static_cast<int>((ticks / 10000000) % 60);
    fields.microsecond = static_cast<int>((ticks / 10) % 1000000);
    return fields;
}

// The caller must have fetched the datetime API. Division truncates toward zero, so negative ticks
// give parts that are negative or zero, and the final argument 1 makes Python normalise them: -90
// minutes goes in as 0 days and -5400 seconds and becomes -1 day and 81000 seconds.
PyObject* timedelta_from_ticks(int64_t ticks) {
    const int64_t days = ticks / kTicksPerDay;
    const int64_t seconds = ticks / 10000000 - days * 86400;
    const int64_t microseconds = ticks / 10 - (ticks / 10000000) * 1000000;
    return PyDateTimeAPI->Delta_FromDelta(static_cast<int>(days), static_cast<int>(seconds),
                                          static_cast<int>(microseconds), 1, PyDateTimeAPI->DeltaType);
}

// datetime.timezone(timedelta(offset)).
PyObject* timezone_from_offset(int64_t offset_ticks) {
    PyObject* delta = timedelta_from_ticks(offset_ticks);
    if (delta == nullptr) return nullptr;
    // The timezone constructor takes only offsets strictly between -24 and 24 hours; any other
    // makes the call fail with its ValueError.
    PyObject* timezone_class = import_type_from_module(g_names.datetime_module, g_names.timezone);
    PyObject* timezone =
        timezone_class != nullptr ? PyObject_CallFunctionObjArgs(timezone_class, delta, nullptr) : nullptr;
    Py_XDECREF(timezone_class);
    Py_DECREF(delta);
    return timezone;
}

// datetime.datetime(year, ..., microsecond, tzinfo), the class fetched now.
PyObject* aware_datetime(const DateFields& f, PyObject* tzinfo) {
    PyObject* datetime_class = import_type_from_module(g_names.datetime_module, g_names.datetime_class);
    if (datetime_class == nullptr) return nullptr;
    // The O format does not take over the caller's reference, so both callers still release tzinfo
    // themselves.
    PyObject* result = PyObject_CallFunction(datetime_class, "iiiiiiiO", f.year, f.month, f.day, f.hour, f.minute,
                                             f.second, f.microsecond, tzinfo);
    Py_DECREF(datetime_class);
    return result;
}

PyObject* build_datetime(const NetDateTimeWithOffset* value) {
    if (!fetch_datetime_api()) return nullptr;
    const DateFields f = datetime_fields_from_ticks(value->ticks);
    // The top two bits of the ticks hold the .NET kind: 0 is unspecified, 1 is UTC, and 2 and 3
    // are both local time.
    const uint64_t kind = (static_cast<uint64_t>(value->ticks) & kDateTimeKindMask) >> 62;
    // An unspecified kind gives a naive datetime, and the offset in the record is ignored.
    if (kind == 0) {
        return PyDateTimeAPI->DateTime_FromDateAndTime(f.year, f.month, f.day, f.hour, f.minute, f.second,
                                                       f.microsecond, Py_None, PyDateTimeAPI->DateTimeType);
    }
    PyObject* tzinfo = nullptr;
    if (kind == 1) {
        PyObject* timezone_class = import_type_from_module(g_names.datetime_module, g_names.timezone);
        if (timezone_class == nullptr) return nullptr;
        // UTC uses the constant timezone.utc rather than a timezone built from the record, so the
        // offset is not looked at here either.
        tzinfo = PyObject_GetAttr(timezone_class, g_names.utc);
        Py_DECREF(timezone_class);
    } else {
        tzinfo = timezone_from_offset(value->offset);
    }
    if (tzinfo == nullptr) return nullptr;
    PyObject* result = aware_datetime(f, tzinfo);
    Py_DECREF(tzinfo);
    return result;
}

// The result is aware even when the offset is 0, and the kind bits play no part. The fields come
// from the ticks without adding the offset, so the ticks must already be the clock time at that
// offset.
PyObject* build_datetime_offset(const NetDateTimeWithOffset* value) {
    if (!fetch_datetime_api()) return nullptr;
    PyObject* tzinfo = timezone_from_offset(value->offset);
    if (tzinfo == nullptr) return nullptr;
    PyObject* result = aware_datetime(datetime_fields_from_ticks(value->ticks), tzinfo);
    Py_DECREF(tzinfo);
    return result;
}

PyObject* build_timedelta(int64_t ticks) {
    if (!fetch_datetime_api()) return nullptr;
    return timedelta_from_ticks(ticks);
}

// datetime.timezone(timedelta(offset), name). A missing name (length -1)
// means the one-argument call: timezone() accepts no None for its name.
PyObject* build_timezone(const char16_t* name, int32_t length, int64_t offset_ticks) {
    if (!fetch_datetime_api()) return nullptr;
    PyObject* delta = timedelta_from_ticks(offset_ticks);
    if (delta == nullptr) return nullptr;
    PyObject* text = nullptr;
    if (length != -1) {
        // With the order given, the decoder neither looks for a byte-order mark nor removes one:
        // U+FEFF at the start would stay in the name.
        int byte_order = -1; // little-endian
        text = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(name), static_cast<Py_ssize_t>(length) * 2,
                                     "strict", &byte_order);
        if (text == nullptr) {
            Py_DECREF(delta);
            return nullptr;
        }
    }
    PyObject* timezone_class = import_type_from_module(g_names.datetime_module, g_names.timezone);
    PyObject* result = nullptr;
    if (timezone_class != nullptr) {
        // The argument list ends at the first null, so a null text leaves the delta as the only
        // argument. A length of 0 is different: it passes an empty name.
        result = PyObject_CallFunctionObjArgs(timezone_class, delta, text, nullptr);
        Py_DECREF(timezone_class);
    }
    Py_XDECREF(text);
    Py_DECREF(delta);
    return result;
}

PyObject* build_uuid(const uint8_t* bytes16) {
    PyObject* uuid_class = import_type_from_module(g_names.uuid_module, g_names.UUID);
    if (uuid_class == nullptr) return nullptr;
    PyObject* result = nullptr;
    // All three objects are made before any is tested, so that one cleanup path serves success and
    // failure alike. A null among them skips the call and leaves its error pending.
    PyObject* arguments = no_arguments();
    PyObject* keywords = PyDict_New();
    PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes16), 16);
    if (arguments != nullptr && keywords != nullptr && bytes != nullptr &&
        PyDict_SetItem(keywords, g_names.bytes_le, bytes) == 0) {
        // The bytes go in by keyword, because the first positional parameter of UUID is a hex
        // string.
        result = PyObject_Call(uuid_class, arguments, keywords);
    }
    Py_XDECREF(bytes);
    Py_XDECREF(keywords);
    Py_XDECREF(arguments);
    Py_DECREF(uuid_class);
    return result;
}

// The two bytes are laid out low byte first, so the result does not depend on the machine's byte
// order: 0x0041 becomes 41 00 and decodes to A. Half of a surrogate pair is no character on its
// own, and strict decoding refuses it with an error.
PyObject* build_char(char16_t code_unit) {
    int byte_order = -1; // little-endian
    const uint8_t bytes[2] = {static_cast<uint8_t>(code_unit & 0xFF), static_cast<uint8_t>(code_unit >> 8)};
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(bytes), 2, "strict", &byte_order);
}

PyObject* build_int32_tuple(const int32_t* count_then_values) {
    // The first element is the count and the values follow it. A null pointer or a count of -1
    // stands for no array and gives None, while a count of 0 gives an empty tuple.
    if (count_then_values == nullptr || count_then_values[0] == -1) Py_RETURN_NONE;
    const int32_t count = count_then_values[0];
    PyObject* tuple = PyTuple_New(count);
    if (tuple == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        PyObject* item = PyLong_FromLong(count_then_values[1 + i]);
        if (item == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, i, item);
    }
    return tuple;
}

// ---------------------------------------------------------------------------
// BufferApi
// ---------------------------------------------------------------------------

int32_t view_size() { return static_cast<int32_t>(kBufferViewSize); }
// A zeroed view has no owner object, and PyBuffer_Release does nothing for such a view. A cleared
// view that was never filled can therefore go through release_view without effect.
void clear_view(void* view) { std::memset(view, 0, kBufferViewSize); }
void release_view(void* view) { PyBuffer_Release(static_cast<Py_buffer*>(view)); }

// ---------------------------------------------------------------------------
// ObjectFactoryApi
// ---------------------------------------------------------------------------

// Class paths the object factory may be asked for by index; this module
// registers none.
PyObject* const* const module_class_paths[] = {nullptr};
// Null until use_module_class_paths runs. Until then class_by_index counts no paths and refuses
// whatever index it gets.
PyObject* const* const* g_class_paths = nullptr;

// The table carries no length, so its entries are counted up to the closing null on each call. The
// result is a new reference, which target_of takes over.
PyObject* class_by_index(int32_t index) {
    int32_t count = 0;
    while (g_class_paths != nullptr && g_class_paths[count] != nullptr) ++count;
    if (index < 0 || index >= count) {
        PyErr_Format(PyExc_IndexError, "class index %i is out of range", static_cast<int>(index));
        return nullptr;
    }
    return import_nested_type(g_class_paths[index]);
}

// Calls the class's target method and hands out the handle of the safe handle
// it returns; the quiet flag decides which failures leave an error.
ClrHandle target_of(PyObject* cls, PyObject* method, int32_t quiet, PyObject** out_object) {
    // Takes over the reference to cls. Null means that the lookup before this call failed, with
    // its error still pending unless quiet is set. In this case, and when the method raises,
    // out_object is not written.
    if (cls == nullptr) {
        if (quiet) PyErr_Clear();
        return nullptr;
    }
    PyObject* result = PyObject_CallMethodObjArgs(cls, method, nullptr);
    Py_DECREF(cls);
    if (result == nullptr) {
        if (quiet) PyErr_Clear();
        return nullptr;
    }
    *out_object = result;
    // By now the caller already owns the result through out_object, even when this test refuses
    // it. A null handle therefore does not mean that there is nothing to release.
    if (!is_safe_handle(result)) {
        if (!quiet) {
            PyErr_Format(PyExc_TypeError,
                         "The %U method is expected to return a target object safe handle, not '%.200s'", method,
                         Py_TYPE(result)->tp_name);
        }
        return nullptr;
    }
    ClrHandle handle = safe_handle_value(result);
    if (handle == nullptr && quiet) {
        PyErr_Format(PyExc_ValueError, "The method '%U' returned a handle that is not set to an object instance (NULL)",
                     method);
    }
    return handle;
}

// An index out of range reaches target_of as a null class, so the quiet flag covers the failed
// lookup as well. target_by_path does the same but calls a different method of the class.
ClrHandle target_by_index(int32_t index, int32_t quiet, PyObject** out_object) {
    return target_of(class_by_index(index), g_names.qelbind_gettpextrabind, quiet, out_object);
}

ClrHandle target_by_path(PyObject* const* class_path, int32_t quiet, PyObject** out_object) {
    return target_of(import_nested_type(class_path), g_names.qelbind_gettpextratie, quiet, out_object);
}

PyObject* box_result(PyObject* const* class_path, const HandleRef* reference) {
    PyObject* cls = import_nested_type(class_path);
    if (cls == nullptr) {
        // A .NET handle in the record is meant to pass to the new wrapper. Without a class there
        // will be none, so the handle is released here and the lookup error kept. A Python object
        // in the record is only borrowed and is left alone.
        if (reference->kind == kHandleObject && reference->pointer != nullptr) {
            free_handle_keeping_error(reference->pointer);
        }
        return nullptr;
    }
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    PyObject* result;
    // A Python object is returned as itself with a new reference, and its type is not compared
    // with the class. Otherwise the class decides the way of boxing: heap types, such as those
    // made by a class statement, go through box_bound_object, and static ones through box_handle.
    if (reference->kind == kHandlePyObject) {
        result = static_cast<PyObject*>(reference->pointer);
        Py_XINCREF(result);
    } else if (PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) {
        result = box_bound_object(reference->pointer, type);
    } else {
        result = box_handle(type, reference->pointer);
    }
    Py_DECREF(cls);
    return result;
}

PyObject* construct(PyObject* const* class_path, PyObject* argument) {
    PyObject* cls = import_nested_type(class_path);
    if (cls == nullptr) {
        Py_XDECREF(argument);
        return nullptr;
    }
    // A null argument ends the list at once, so the class is then called without arguments.
    PyObject* result = PyObject_CallFunctionObjArgs(cls, argument, nullptr);
    Py_DECREF(cls);
    return result;
}

} // namespace

void use_module_class_paths() { g_class_paths = module_class_paths; }

// Takes over the handle: on success the new instance holds it, and on each failure it is released
// with the error kept. A null handle gives None.
PyObject* Object_box(ClrHandle handle) {
    if (handle == nullptr) Py_RETURN_NONE;
    PyObject* cls = import_type_from_module(g_names.zantor_pymirth, g_names.Object);
    if (cls == nullptr) {
        free_handle_keeping_error(handle);
        return nullptr;
    }
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    PyObject* arguments = no_arguments();
    // The allocation slot is called directly, so __init__ does not run; the handle slot is filled
    // by hand below instead.
    PyObject* instance = arguments != nullptr ? type->tp_new(type, arguments, nullptr) : nullptr;
    Py_XDECREF(arguments);
    Py_DECREF(cls);
    if (instance == nullptr) {
        free_handle_keeping_error(handle);
        return nullptr;
    }
    mirth_handle_slot(instance) = handle;
    return instance;
}

// Encodes the whole str and hands out all its UTF-16 units, so a text that is not exactly one unit
// long is for the caller to judge by out_count. The caller owns out_bytes and must keep it as long
// as it uses out_chars, which points into it.
int32_t read_char(PyObject* text, PyObject** out_bytes, int32_t* out_count, const char16_t** out_chars) {
    if (!PyUnicode_Check(text)) {
        PyErr_Format(PyExc_TypeError, "can't build Char from '%s'", Py_TYPE(text)->tp_name);
        return 0;
    }
#if PY_VERSION_HEX < 0x030C0000
    // Before Python 3.12 a str could still be in a legacy form without its final storage. It has
    // to be made ready before its length is read.
    if (PyUnicode_READY(text) < 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "unicode object is not ready");
        return 0;
    }
#endif
    // A str takes at least one UTF-16 unit a character: one too long is
    // refused before it is encoded, and so is one whose characters beyond
    // the BMP, two units each, take it past the count .NET holds.
    if (PyUnicode_GET_LENGTH(text) > INT32_MAX) return refuse_long_string();
    PyObject* encoded = PyUnicode_AsUTF16String(text);
    if (encoded == nullptr) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_TypeError, "cannot convert unicode object to byte string");
        }
        return 0;
    }
    if (!PyBytes_Check(encoded)) {
        PyErr_Format(PyExc_TypeError, "converted string must be bytes-like object, not '%s'",
                     Py_TYPE(encoded)->tp_name);
        Py_DECREF(encoded);
        return 0;
    }
    // The first two bytes are the byte-order mark.
    const Py_ssize_t units = (PyBytes_GET_SIZE(encoded) - 2) / 2;
    if (units > INT32_MAX) {
        Py_DECREF(encoded);
        return refuse_long_string();
    }
    *out_bytes = encoded;
    *out_count = static_cast<int32_t>(units);
    *out_chars = reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(encoded) + 2);
    // The empty str encodes to the mark alone, 2 bytes, and gives count 0; A gives 4 bytes and 1;
    // a character beyond the BMP gives 6 bytes and 2.
    return 1;
}

// Returns 0 with the value, -2 when the index lies past the end and -1 for other failures. The
// error stays pending in both failing cases, so a caller that takes -2 as the end of the list has
// to clear it.
int32_t read_uint32_list_item(PyObject* list, int32_t index, uint32_t* out) {
    PyObject* item = PyList_GetItem(list, index); // borrowed; a negative index is out of range
    if (item == nullptr) return PyErr_ExceptionMatches(PyExc_IndexError) ? -2 : -1;
    return uint32_from_python(item, out) ? 0 : -1;
}

// Uses the same result codes as the list version, but the item is a new reference: it goes to the
// caller in out_item on success and is released here when the conversion fails. A negative index
// counts from the end for sequences that have a length, so -1 reads the last item.
int32_t read_uint32_sequence_item(PyObject* sequence, int32_t index, PyObject** out_item, uint32_t* out) {
    PyObject* item = PySequence_GetItem(sequence, index);
    if (item == nullptr) return PyErr_ExceptionMatches(PyExc_IndexError) ? -2 : -1;
    if (!uint32_from_python(item, out)) {
        Py_DECREF(item);
        return -1;
    }
    *out_item = item;
    return 0;
}

// This table and those below are filled by position, so the order of the entries must follow the
// fields of the struct.
const PyObjApiCallbacks py_obj_api_callbacks = {new_none, add_ref, release, intern};

// Several readers share a signature, such as read_integer, read_date and read_timedelta, or
// read_decimal and read_decimal_tuple. Swapping two of them would still compile.
const ValueReaders value_readers = {
    read_str,      read_bool, read_integer, read_float, read_decimal,   read_decimal_tuple,
    read_datetime, read_date, read_time,    read_timedelta, read_uuid,
};

// The same care is needed here: build_int64 and build_timedelta both take a plain 64-bit value,
// and build_datetime and build_datetime_offset the same record.
const ValueBuilders value_builders = {
    Object_box,     build_bool,           build_int32,     build_uint32,   build_int64,
    build_uint64,   build_double,         build_decimal,   build_datetime, build_datetime_offset,
    build_timedelta, build_timezone,      build_uuid,      build_char,     build_int32_tuple,
};

const BufferApi buffer_api = {view_size, clear_view, acquire_byte_buffer, release_view};

const ObjectFactoryApi object_factory_api = {target_by_index, target_by_path, box_result, construct};

} // namespace vantrel
