// Argument converters: Python values into the numbers and records .NET
// delegates take, and the buffer and datetime conversions they need.
#include "interop/converters.h"

#include <limits>

#include <datetime.h>

#include <climits>
#include <cstring>

#include "interop/binding.h"
#include "interop/names.h"
#include "interop/siblings.h"
#include "interop/wrapper.h"

namespace vantrel {

namespace {

const char kDateTimeOverflow[] = "value too large or too small for .Net DateTime";

// The datetime C API, fetched anew on every use: the interpreter answers from
// its module cache, and a reloaded datetime module is never missed.
bool fetch_datetime_api() {
    // The datetime.h check macros such as PyDelta_Check and PyDate_Check read through this
    // pointer, so a successful call here has to come before any of them. On failure the import
    // error stays pending and callers return at once.
    PyDateTimeAPI = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    return PyDateTimeAPI != nullptr;
}

// pymirth's Type and Object keep their handle where a WrapperObject does:
// right after the object header.
ClrHandle mirth_handle(PyObject* object) {
    // Raw memory is read with no check, so the caller must already have matched the object against
    // the pymirth class; any other object would yield unrelated bytes as a handle.
    return *reinterpret_cast<ClrHandle*>(reinterpret_cast<char*>(object) + sizeof(PyObject));
}

// The name under which the enum module offers the metaclass of its classes.
PyObject* enum_metaclass_name() {
#if PY_VERSION_HEX >= 0x030B0000
    return g_names.EnumType;
#else
    // Interned on first use and kept for good. Callers get a borrowed reference, or null with an
    // error pending if the interning failed.
    static PyObject* name = nullptr;
    if (name == nullptr) name = PyUnicode_InternFromString("EnumMeta");
    return name;
#endif
}

const char kNumericExpected[] = "numeric argument expected, got '%s'";

// 1 for an integer argument; 0 when refused (refuse_type, into the target);
// -1 with the pending error of the test.
int require_integer(PyObject* object, void* target) {
    // An exact int, what most integer arguments are, passes without a call.
    if (PyLong_CheckExact(object)) return 1;
    // The slower test also lets enum members with an int value through and turns bool away.
    const int integer = is_integer_argument(object);
    if (integer == 0) refuse_type(object, target, "integer argument expected, got '%s'");
    return integer;
}

// A C long is 64 bits here: the 32-bit limits are checked explicitly, with
// the texts the interpreter gives where a long is 32 bits.
bool int32_of(PyObject* object, int32_t& value) {
    // -1 is both a valid value and the error signal, so only a pending exception tells them apart.
    // The output is assigned last, hence a refused number leaves it untouched.
    const long wide = PyLong_AsLong(object);
    if (wide == -1 && PyErr_Occurred()) return false;
    if (wide < INT32_MIN || wide > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
        return false;
    }
    value = static_cast<int32_t>(wide);
    return true;
}

bool uint32_of(PyObject* object, uint32_t& value) {
    // A negative int already fails here with the interpreter's own OverflowError; the check below
    // only has to catch values above 32 bits.
    const unsigned long wide = PyLong_AsUnsignedLong(object);
    if (wide == static_cast<unsigned long>(-1) && PyErr_Occurred()) return false;
    if (wide > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C unsigned long");
        return false;
    }
    value = static_cast<uint32_t>(wide);
    return true;
}

int64_t time_of_day_ticks(int hour, int minute, int second, int microsecond) {
    // Ticks are units of 100 ns, ten to a microsecond. 01:02:03.000004 is 3723 seconds, giving
    // 37230000000 + 40 = 37230000040. Widening the hour first makes the whole product 64-bit,
    // since even one hour of ticks exceeds 32 bits.
    return ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 10000000 +
           static_cast<int64_t>(microsecond) * 10;
}

// The System.Type query class: its one delegate tells whether a .NET object
// is a System.Type.
struct TypeQuery {
    BindingTable<1> table;
    TypeReadiness readiness;
};

const TypeQuery& type_query() {
    static const char* const kNames[] = {"btp_IsAssignable"};
    static const TypeQuery query = [] {
        TypeQuery made{make_binding_table("Zantor.WrpGen.Generic.WrpQr_Type_1DFEF1EF", kNames), {}};
        made.readiness = make_readiness(&made.table, {});
        return made;
    }();
    return query;
}

// The worker of Type_or_class_from_python, given pymirth's Type class.
int convert_type_argument(PyObject* object, TypeArgRef* out, PyTypeObject* type_class) {
    // None succeeds without touching the result, so .NET receives the null handle that
    // Type_or_class_from_python stored beforehand.
    if (object == Py_None) return 1;
    PyObject* current = object;
    // Only a Python class that is not itself a pymirth Type goes through the type_of route. Any
    // other object keeps its identity in current and goes straight to the two handle tests below.
    if (!PyObject_TypeCheck(current, type_class) && PyType_Check(current)) {
        bool castable = false;
        // The class is asked first: if it has this method, the answer decides alone, and anything
        // but False counts as yes. A call that raises means no, and the attribute fallback is not
        // tried. Only a class without the method is judged by the presence of the castable
        // attribute.
        PyObject* assert_type = PyObject_GetAttr(current, g_names.qelbind_asserttp);
        if (assert_type != nullptr) {
            PyObject* answer = PyObject_CallObject(assert_type, nullptr);
            Py_DECREF(assert_type);
            if (answer == nullptr) {
                PyErr_Clear();
            } else {
                castable = answer != Py_False;
                Py_DECREF(answer);
            }
        } else {
            PyErr_Clear();
            castable = PyObject_HasAttr(current, g_names.zantor_clr_castable_obj) != 0;
        }
        if (castable) {
            PyObject* type_object = PyObject_CallMethodObjArgs(current, g_names.type_of, nullptr);
            if (type_object == nullptr) {
                PyErr_Clear();
            } else {
                // The new reference is parked in the result because the handle read below belongs
                // to this object; it has to outlive the .NET call, after which the caller releases
                // it.
                out->held = type_object;
                current = type_object;
            }
        }
    }
    if (PyObject_TypeCheck(current, type_class)) {
        out->handle = mirth_handle(current);
        return 1;
    }
    ClrHandle handle = nullptr;
    if (extract_plain_handle(current, &handle)) {
        const TypeQuery& query = type_query();
        // The delegate may be taken from the table only after this succeeds; a failure ends the
        // conversion with its error pending.
        if (ensure_type_ready(query.readiness) != 0) return 0;
        if (query.table.get<interop_fn::IsAssignablePlain>(0)(handle) != 0) {
            out->handle = handle;
            return 1;
        }
        // Zero from the delegate can mean "not a Type" or "the call raised". A pending exception
        // is passed on here instead of being replaced by the TypeError below.
        if (PyErr_Occurred()) return 0;
    }
    // The message names the type of current, which after a successful type_of call is the type of
    // the returned object and not that of the original argument.
    PyErr_Format(PyExc_TypeError, "can't build Type value from '%s'", Py_TYPE(current)->tp_name);
    return 0;
}

// Object_from_python and Type_from_python: None or an instance of exactly
// the pymirth class.
int mirth_from_python(PyObject* object, void* out, PyObject* class_name, const char* message) {
    // The class is looked up before the value is examined, so even None fails when the module or
    // class can't be imported. The comparison below is by identity of the type, which refuses
    // subclasses.
    PyObject* cls = import_type_from_module(g_names.zantor_pymirth, class_name);
    if (cls == nullptr) return 0;
    int converted = 1;
    if (object == Py_None) {
        *static_cast<ClrHandle*>(out) = nullptr;
    } else if (Py_TYPE(object) == reinterpret_cast<PyTypeObject*>(cls)) {
        *static_cast<ClrHandle*>(out) = mirth_handle(object);
    } else {
        PyErr_Format(PyExc_TypeError, message, Py_TYPE(object)->tp_name);
        converted = 0;
    }
    Py_DECREF(cls);
    return converted;
}

// Whether the type offers the buffer protocol.
bool has_buffer_interface(PyObject* object) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyObject_CheckBuffer(object) != 0;
#else
    PyBufferProcs* procs = Py_TYPE(object)->tp_as_buffer;
    return procs != nullptr && procs->bf_getbuffer != nullptr;
#endif
}

// 1 when the object is an instance of the class module.name (fetched now),
// 0 when not, -1 with an error.
int is_instance_of(PyObject* object, PyObject* module_name, PyObject* class_name) {
    PyObject* cls = import_type_from_module(module_name, class_name);
    if (cls == nullptr) return -1;
    // An exception raised by the instance test comes back as -1 and is handed on unchanged with
    // its error pending.
    const int is_instance = PyObject_IsInstance(object, cls);
    Py_DECREF(cls);
    return is_instance;
}

} // namespace

namespace {
// One probe per thread, so conversions on different threads don't disturb each other. With object
// and target null it matches no real argument, and refuse_type then raises normally.
thread_local ConversionProbe t_conversion_probe{nullptr, nullptr, nullptr, nullptr};
} // namespace

ConversionProbe& conversion_probe() { return t_conversion_probe; }

int refuse_type(PyObject* object, void* target, const char* format, const char* name) {
    ConversionProbe& probe = t_conversion_probe;
    // When both the object and the target match the probe, the refusal is only noted and no Python
    // error is set, so whoever armed the probe can't rely on a pending exception after a 0.
    // Matching the target too means that the same object converted into another slot still raises.
    // The two strings are kept as pointers, not copied, and must outlive the probe's use.
    if (probe.object == object && probe.target == target) {
        probe.format = format;
        probe.name = name;
        return 0;
    }
    // As PyErr_Format: any pending error cleared before the text is built.
    PyErr_Clear();
    PyObject* text = refusal_text(format, name, Py_TYPE(object));
    // If the text can't be built, the error from building it stays pending in place of the
    // TypeError.
    if (text == nullptr) return 0;
    PyErr_SetObject(PyExc_TypeError, text);
    Py_DECREF(text);
    return 0;
}

int refuse_class_argument(PyObject* object, void* target, const char* type_name) {
    return refuse_type(object, target, "can't build %s value from '%s'", type_name);
}

PyObject* refusal_text(const char* format, const char* name, PyTypeObject* type) {
    // The format must hold two %s when a name is given, for the name and then the type, and just
    // one otherwise. The caller owns the returned string.
    return name != nullptr ? PyUnicode_FromFormat(format, name, type->tp_name)
                           : PyUnicode_FromFormat(format, type->tp_name);
}

int is_integer_argument(PyObject* object) {
    if (PyLong_CheckExact(object)) return 1;
    // bool is a subclass of int and is refused by name. What remains are int subclasses, accepted
    // only as enum members: True gives 0, an IntEnum member gives 1, and an instance of an
    // ordinary int subclass gives 0.
    if (!PyLong_Check(object) || PyBool_Check(object)) return 0;
    PyObject* metaclass = import_type_from_module(g_names.enum_module, enum_metaclass_name());
    if (metaclass == nullptr) return -1;
    // The object's class, not the object, is tested against the metaclass, because enum classes
    // are the instances of it.
    const int is_enum = PyObject_IsInstance(reinterpret_cast<PyObject*>(Py_TYPE(object)), metaclass);
    Py_DECREF(metaclass);
    return is_enum < 0 ? -1 : (is_enum ? 1 : 0);
}

int bool_from_python(PyObject* object, void* out) {
    // Only the two bool singletons pass; 0 and 1 are refused like any other int.
    if (!PyBool_Check(object)) return refuse_type(object, out, "can't build bool from '%s'");
    *static_cast<uint8_t*>(out) = object == Py_True ? 1 : 0;
    return 1;
}

int int16_from_python(PyObject* object, void* out) {
    if (require_integer(object, out) != 1) return 0;
    int32_t value;
    // The range is checked in two stages with different texts: 3000000000 fails here as too large
    // for a C long, while 40000 passes and fails the INT16 test below.
    if (!int32_of(object, value)) return 0;
    if (value < INT16_MIN || value > INT16_MAX) {
        PyErr_Format(PyExc_OverflowError, "value '%li' is out of the INT16 range", static_cast<long>(value));
        return 0;
    }
    *static_cast<int16_t*>(out) = static_cast<int16_t>(value);
    return 1;
}

int uint16_from_python(PyObject* object, void* out) {
    if (require_integer(object, out) != 1) return 0;
    uint32_t value;
    // -1 is refused in this step, whereas 70000 gets through and meets the UINT16 limit below.
    if (!uint32_of(object, value)) return 0;
    if (value > UINT16_MAX) {
        PyErr_Format(PyExc_OverflowError, "value '%lu' is out of the UINT16 range",
                     static_cast<unsigned long>(value));
        return 0;
    }
    *static_cast<uint16_t*>(out) = static_cast<uint16_t>(value);
    return 1;
}

int int32_from_python(PyObject* object, void* out) {
    if (require_integer(object, out) != 1) return 0;
    return int32_of(object, *static_cast<int32_t*>(out)) ? 1 : 0;
}

int uint32_from_python(PyObject* object, void* out) {
    if (require_integer(object, out) != 1) return 0;
    return uint32_of(object, *static_cast<uint32_t*>(out)) ? 1 : 0;
}

int int64_from_python(PyObject* object, void* out) {
    if (require_integer(object, out) != 1) return 0;
    // No range check of its own is needed: long long has the width of the target, so the
    // interpreter raises the overflow.
    const long long value = PyLong_AsLongLong(object);
    if (value == -1 && PyErr_Occurred()) return 0;
    *static_cast<int64_t*>(out) = value;
    return 1;
}

int double_from_python(PyObject* object, void* out) {
    // An int is not promoted: 1 is refused where 1.0 passes. Subclasses of float are accepted.
    if (!PyFloat_Check(object)) return refuse_type(object, out, kNumericExpected);
    *static_cast<double*>(out) = PyFloat_AS_DOUBLE(object);
    return 1;
}

int float_from_python(PyObject* object, void* out) {
    if (!PyFloat_Check(object)) return refuse_type(object, out, kNumericExpected);
    const double value = PyFloat_AS_DOUBLE(object);
    // Narrowing a double outside the float range is undefined in C++, so the
    // range is handled here as IEEE round-to-nearest-even narrowing does it:
    // up to half a float ulp (2^103) above the largest float a value still
    // rounds down to that largest float; from the halfway point on (a tie
    // goes to the even neighbour, 2^128) it overflows to an infinity of its
    // sign. NaN compares false everywhere and is narrowed as it is.
    constexpr float kMax = std::numeric_limits<float>::max();
    // The sum is exact in a double: the largest float is 2^128 - 2^104, so the halfway point is
    // 2^128 - 2^103, which needs only 25 significant bits.
    constexpr double kOverflow = static_cast<double>(kMax) + 0x1p103;
    float narrowed;
    if (value >= kOverflow) {
        narrowed = std::numeric_limits<float>::infinity();
    } else if (value <= -kOverflow) {
        narrowed = -std::numeric_limits<float>::infinity();
    } else if (value > kMax) {
        narrowed = kMax;
    } else if (value < -kMax) {
        narrowed = -kMax;
    } else {
        narrowed = static_cast<float>(value);
    }
    *static_cast<float*>(out) = narrowed;
    return 1;
}

int string_from_python(PyObject* object, void* out) {
    auto* text = static_cast<StringRef*>(out);
    if (object == Py_None) {
        // A length of -1 stands for null and sets None apart from the empty string, whose length
        // is 0. Width and data are not written here, so a reader must look at the length first.
        text->length = -1;
        return 1;
    }
    if (!PyUnicode_Check(object)) return refuse_type(object, out, "can't build String from '%s'");
    return unicode_to_string_ref(object, text);
}

int unicode_to_string_ref(PyObject* text, StringRef* out) {
#if PY_VERSION_HEX < 0x030C0000
    // Before Python 3.12 a str could still be in a legacy form without its final storage, and the
    // kind and data macros below may be used only once it is ready.
    if (PyUnicode_READY(text) < 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "unicode object is not ready");
        return 0;
    }
#endif
    const int kind = PyUnicode_KIND(text);
    if (kind != PyUnicode_1BYTE_KIND && kind != PyUnicode_2BYTE_KIND && kind != PyUnicode_4BYTE_KIND) {
        PyErr_Format(PyExc_TypeError, "unknown unicode encoding '%i'", kind);
        return 0;
    }
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    if (length > INT32_MAX) return refuse_long_string();
    // Nothing is copied: data points into the str itself, which must stay alive as long as the
    // record is used. Width is the bytes per character (1, 2 or 4) and length counts characters,
    // so the size in bytes is their product.
    out->width = kind;
    out->data = PyUnicode_DATA(text);
    out->length = static_cast<int32_t>(length);
    return 1;
}

int refuse_long_string() {
    PyErr_SetString(PyExc_OverflowError, "string is too long");
    return 0;
}

int bytes_from_python(PyObject* object, void* out) {
    // None succeeds without writing to the record, so the caller must have initialised it; what it
    // put there is what .NET sees.
    if (object == Py_None) return 1;
    if (!has_buffer_interface(object)) return refuse_type(object, out, "can't build byte[] from '%s'");
    return acquire_byte_buffer(object, static_cast<ByteBufferRef*>(out));
}

int acquire_byte_buffer(PyObject* object, ByteBufferRef* buffer) {
    static_assert(sizeof(Py_buffer) == kBufferViewSize, "a buffer view does not fit the reserved storage");
    auto* view = static_cast<Py_buffer*>(buffer->view);
    // Strides are accepted so that a view which is not contiguous is caught
    // below with this module's own text rather than refused by the exporter.
    if (PyObject_GetBuffer(object, view, PyBUF_STRIDES) < 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_BufferError, "can't get internal buffer");
        return 0;
    }
    // Set before the remaining checks, because the exporter is now locked. Even when one of them
    // fails and 0 is returned, the caller has to run release_byte_buffer.
    buffer->acquired = 1;
    // A view such as memoryview(b"abcdef")[::2] is caught here: its three bytes are not adjacent,
    // and .NET gets just a start address and a length.
    if (!PyBuffer_IsContiguous(view, 'C')) {
        PyErr_SetString(PyExc_BufferError, "buffer is not contiguous");
        return 0;
    }
    if (view->len > INT32_MAX) {
        PyErr_SetString(PyExc_BufferError, "buffer is too long");
        return 0;
    }
    buffer->data = view->buf;
    buffer->length = static_cast<int32_t>(view->len);
    return 1;
}

void release_byte_buffer(ByteBufferRef& buffer) {
    // The flag makes the release harmless on a record that was never filled, as with None, and on
    // a second call. After the release the data pointer must no longer be used.
    if (buffer.acquired != 1) return;
    PyBuffer_Release(static_cast<Py_buffer*>(buffer.view));
    buffer.acquired = 0;
}

UtcOffset utc_offset_ticks(PyObject* value) {
    // Three outcomes are told apart: failed with a Python error pending, has_offset with valid
    // ticks, or neither flag for a naive value. Only attributes of the value are used, so datetime
    // and time objects share this path.
    UtcOffset result{false, false, 0};
    PyObject* tzinfo = PyObject_GetAttr(value, g_names.tzinfo);
    if (tzinfo == nullptr) {
        result.failed = true;
        return result;
    }
    const bool naive = tzinfo == Py_None;
    Py_DECREF(tzinfo);
    if (naive) return result;
    PyObject* offset = PyObject_CallMethodObjArgs(value, g_names.utcoffset, nullptr);
    if (offset == nullptr) {
        result.failed = true;
        return result;
    }
    // A tzinfo may decline to give an offset, as many do for a bare time; the value is then
    // treated as naive.
    if (offset == Py_None) {
        Py_DECREF(offset);
        return result;
    }
    if (!fetch_datetime_api()) {
        Py_DECREF(offset);
        result.failed = true;
        return result;
    }
    // utcoffset can be overridden in Python, so the result is checked before the field macros read
    // it as a timedelta.
    if (!PyDelta_Check(offset)) {
        Py_DECREF(offset);
        PyErr_SetString(PyExc_TypeError, "instance utcoffset() return wrong value");
        result.failed = true;
        return result;
    }
    const bool fits =
        ticks_from_timedelta_fields(PyDateTime_DELTA_GET_DAYS(offset), PyDateTime_DELTA_GET_SECONDS(offset),
                                    PyDateTime_DELTA_GET_MICROSECONDS(offset), result.ticks);
    Py_DECREF(offset);
    if (!fits) {
        PyErr_SetString(PyExc_OverflowError, "value too large or too small utc offset");
        result.failed = true;
        return result;
    }
    result.has_offset = true;
    return result;
}

bool ticks_from_date_fields(int year, int month, int day, int hour, int minute, int second, int microsecond,
                            int64_t& ticks) {
    // Days before each month, with the year's total as the last entry. Neighbouring entries
    // therefore give a month's length: February of a leap year is 60 - 31 = 29.
    static const int kCommonYear[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    static const int kLeapYear[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int* before = leap ? kLeapYear : kCommonYear;
    if (day < 1 || day > before[month] - before[month - 1]) return false;
    const int64_t y = year - 1;
    // Whole days since 0001-01-01. For 2000-03-01, y is 1999: 729635 + 499 - 19 + 4 = 730119 days
    // for the full years, plus 60 for January and February, plus 0 for the first of the month,
    // makes 730179.
    const int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + before[month - 1] + day - 1;
    // A leap second is folded into the second before it, since it has no place of its own in the
    // tick count.
    if (second == 60) second = 59;
    const int64_t result =
        (((days * 24 + hour) * 60 + minute) * 60 + second) * 10000000 + static_cast<int64_t>(microsecond) * 10;
    if (result > kMaxDateTimeTicks) return false;
    ticks = result;
    return true;
}

bool ticks_from_timedelta_fields(int64_t days, int64_t seconds, int64_t microseconds, int64_t& ticks) {
    // The largest 64-bit tick count, 9223372036854775807, is 922337203685 seconds and 477580 whole
    // microseconds. The same bound is applied to negative spans, and within it the final
    // multiplication can't overflow.
    constexpr int64_t kLimitSeconds = 922337203685;
    constexpr int64_t kLimitMicroseconds = 477580;
    // Python stores a negative timedelta as negative days with non-negative seconds and
    // microseconds. One day is moved into the smaller fields so that no part is positive, which
    // the limit test below relies on. For -1 microsecond, stored as -1 day, 86399 s, 999999 us,
    // days becomes 0 and total -1, so seconds is 0, microseconds -1 and the result -10 ticks.
    if (days < 0) {
        days += 1;
        const int64_t total = seconds * 1000000 + microseconds - 86400000000;
        seconds = total / 1000000;
        microseconds = total % 1000000;
    }
    const int64_t s = days * 86400 + seconds;
    if (s < -kLimitSeconds || s > kLimitSeconds) return false;
    if ((s == kLimitSeconds || s == -kLimitSeconds) &&
        (microseconds < -kLimitMicroseconds || microseconds > kLimitMicroseconds)) {
        return false;
    }
    ticks = (s * 1000000 + microseconds) * 10;
    return true;
}

int datetime_from_python(PyObject* object, void* out) {
    if (!fetch_datetime_api()) return 0;
    auto* ticks = static_cast<int64_t*>(out);
    // datetime is a subclass of date, so it must be tested first; otherwise its time and offset
    // would be dropped by the date branch.
    if (PyDateTime_Check(object)) {
        const UtcOffset offset = utc_offset_ticks(object);
        if (offset.failed) return 0;
        int64_t local;
        if (!ticks_from_date_fields(PyDateTime_GET_YEAR(object), PyDateTime_GET_MONTH(object),
                                    PyDateTime_GET_DAY(object), PyDateTime_DATE_GET_HOUR(object),
                                    PyDateTime_DATE_GET_MINUTE(object), PyDateTime_DATE_GET_SECOND(object),
                                    PyDateTime_DATE_GET_MICROSECOND(object), local)) {
            PyErr_SetString(PyExc_OverflowError, kDateTimeOverflow);
            return 0;
        }
        // A naive value is stored without kind bits; only values with a known offset are marked as
        // UTC.
        if (!offset.has_offset) {
            *ticks = local;
            return 1;
        }
        int64_t utc;
        // UTC is local time minus the offset: 12:00 at +02:00 becomes 10:00. Close to either end
        // of the calendar the shift can leave the DateTime range, which is refused. The check also
        // leaves the value non-negative before the UTC marker is combined with it.
        if (__builtin_sub_overflow(local, offset.ticks, &utc) || utc < 0 || utc > kMaxDateTimeTicks) {
            PyErr_SetString(PyExc_OverflowError, kDateTimeOverflow);
            return 0;
        }
        *ticks = static_cast<int64_t>(static_cast<uint64_t>(utc) | kDateTimeKindUtc);
        return 1;
    }
    if (PyDate_Check(object)) {
        int64_t midnight;
        if (!ticks_from_date_fields(PyDateTime_GET_YEAR(object), PyDateTime_GET_MONTH(object),
                                    PyDateTime_GET_DAY(object), 0, 0, 0, 0, midnight)) {
            PyErr_SetString(PyExc_OverflowError, kDateTimeOverflow);
            return 0;
        }
        *ticks = midnight;
        return 1;
    }
    if (PyTime_Check(object)) {
        const UtcOffset offset = utc_offset_ticks(object);
        if (offset.failed) return 0;
        const int64_t time_of_day =
            time_of_day_ticks(PyDateTime_TIME_GET_HOUR(object), PyDateTime_TIME_GET_MINUTE(object),
                              PyDateTime_TIME_GET_SECOND(object), PyDateTime_TIME_GET_MICROSECOND(object));
        if (!offset.has_offset) {
            *ticks = time_of_day;
            return 1;
        }
        // A time has no date to carry into, so the shift wraps within one day: 01:00 at +02:00
        // gives -1 h, plus 24 h, so 23:00. Reducing the offset first and adding a day keeps the
        // left side of the last remainder from going negative.
        const int64_t utc = (time_of_day - offset.ticks % kTicksPerDay + kTicksPerDay) % kTicksPerDay;
        *ticks = static_cast<int64_t>(static_cast<uint64_t>(utc) | kDateTimeKindUtc);
        return 1;
    }
    return refuse_type(object, out, "can't build DateTime from '%s'");
}

int variant_from_python(PyObject* object, void* out) {
    auto* variant = static_cast<VariantRef*>(out);
    // The object itself is the default payload, as a borrowed reference: none is taken here, so
    // the argument must stay alive while .NET uses the variant. Only None and wrapped .NET objects
    // replace it.
    variant->pointer = object;
    if (object == Py_None) {
        variant->kind = kVariantHandle;
        variant->pointer = nullptr;
        return 1;
    }
    if (PyBool_Check(object)) {
        variant->kind = kVariantBool;
        return 1;
    }
    // An int subclass that is not an enum gets 0 here and falls through to the later tests, rather
    // than being passed as a plain int.
    const int integer = is_integer_argument(object);
    if (integer < 0) return 0;
    if (integer == 1) {
        variant->kind = kVariantInt;
        return 1;
    }
    if (PyFloat_Check(object)) {
        variant->kind = kVariantFloat;
        return 1;
    }
    // DecimalTuple is a tuple subclass, which the exact tuple test further down would miss. This
    // lookup and the next two run for every value not settled above, a str included, so a failed
    // import of decimal or uuid fails those values too.
    const int decimal_tuple = is_instance_of(object, g_names.decimal_module, g_names.DecimalTuple);
    if (decimal_tuple < 0) return 0;
    if (decimal_tuple == 1) {
        variant->kind = kVariantDecimalTuple;
        return 1;
    }
    const int decimal = is_instance_of(object, g_names.decimal_module, g_names.Decimal);
    if (decimal < 0) return 0;
    if (decimal == 1) {
        variant->kind = kVariantDecimal;
        return 1;
    }
    const int uuid = is_instance_of(object, g_names.uuid_module, g_names.UUID);
    if (uuid < 0) return 0;
    if (uuid == 1) {
        variant->kind = kVariantUuid;
        return 1;
    }
    // Has to precede the four datetime checks that follow. Among them datetime comes before date,
    // since each datetime is also a date.
    if (!fetch_datetime_api()) return 0;
    if (PyDelta_Check(object)) {
        variant->kind = kVariantTimeDelta;
        return 1;
    }
    if (PyDateTime_Check(object)) {
        variant->kind = kVariantDateTime;
        return 1;
    }
    if (PyDate_Check(object)) {
        variant->kind = kVariantDate;
        return 1;
    }
    if (PyTime_Check(object)) {
        variant->kind = kVariantTime;
        return 1;
    }
    if (PyUnicode_Check(object)) {
        // .NET reads the text through read_str, which refuses one too long
        // for it; such a str is refused here, before the call.
        const Py_ssize_t length = PyUnicode_GetLength(object);
        if (length < 0) return 0;
        if (length > INT32_MAX) return refuse_long_string();
        variant->kind = kVariantStr;
        return 1;
    }
    // Only these three types travel as bytes. Other objects that export a buffer go on to the
    // handle test, unlike in bytes_from_python, which takes any exporter.
    if ((PyBytes_Check(object) || PyByteArray_Check(object) || PyMemoryView_Check(object)) &&
        Py_TYPE(object)->tp_as_buffer != nullptr && Py_TYPE(object)->tp_as_buffer->bf_getbuffer != nullptr) {
        variant->kind = kVariantBytes;
        return 1;
    }
    // Exact types only: an instance of a list or tuple subclass is left to the handle test and is
    // refused if it carries no handle.
    if (PyList_CheckExact(object)) {
        variant->kind = kVariantList;
        return 1;
    }
    if (PyTuple_CheckExact(object)) {
        variant->kind = kVariantTuple;
        return 1;
    }
    HandleRef reference{kHandleObject, nullptr};
    if (extract_handle(object, &reference)) {
        // The handle's kind is stored directly as the variant's kind, so the two sets of constants
        // have to share one numbering without clashes.
        variant->kind = reference.kind;
        variant->pointer = reference.pointer;
        return 1;
    }
    PyErr_SetString(PyExc_TypeError, "unknown variant type");
    return 0;
}

int Object_from_python(PyObject* object, void* out) {
    return mirth_from_python(object, out, g_names.Object, "can't build Object value from '%s'");
}

int Type_from_python(PyObject* object, void* out) {
    return mirth_from_python(object, out, g_names.Type, "can't build Type value from '%s'");
}

int Type_or_class_from_python(PyObject* object, void* out) {
    auto* argument = static_cast<TypeArgRef*>(out);
    // Both fields are cleared before anything can fail, so the caller may release held after any
    // outcome. On success held may own a reference, which the caller must keep until the .NET call
    // is over.
    argument->handle = nullptr;
    argument->held = nullptr;
    PyObject* type_class = import_type_from_module(g_names.zantor_pymirth, g_names.Type);
    if (type_class == nullptr) return 0;
    const int converted = convert_type_argument(object, argument, reinterpret_cast<PyTypeObject*>(type_class));
    Py_DECREF(type_class);
    if (!converted) {
        // Nothing reaches .NET, so nothing is left for the caller to release.
        Py_CLEAR(argument->held);
        argument->handle = nullptr;
    }
    return converted;
}

int out_list_from_python(PyObject* object, void* out) {
    // Only the exact type is tested, so a list that already has items passes as well;
    // store_out_value then replaces the first one. The list is stored as a borrowed reference.
    if (!PyList_CheckExact(object)) return refuse_type(object, out, "argument should be empty list, not '%.200s'");
    *static_cast<PyObject**>(out) = object;
    return 1;
}

int store_out_value(PyObject* list, PyObject* value) {
    // The reference to value is consumed on every path, including the failures, so the caller must
    // not release it afterwards. It must not be null.
    if (!PyList_Check(list)) {
        Py_DECREF(value);
        PyErr_BadInternalCall();
        return -1;
    }
    // An existing first item is replaced and the rest stay: [a, b] becomes [v, b], and an empty
    // list becomes [v]. Append takes its own reference, which is why only that path gives up the
    // caller's.
    if (PyList_GET_SIZE(list) > 0) return PyList_SetItem(list, 0, value); // steals, also on failure
    const int appended = PyList_Append(list, value);
    Py_DECREF(value);
    return appended;
}

} // namespace vantrel
