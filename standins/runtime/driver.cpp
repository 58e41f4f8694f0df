// Driving the module's callback tables as .NET does, decoding the records a
// delegate receives, and the journal of decoded arguments.
#include "driver.h"
#include "utf8.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <vector>

namespace clr {

namespace {

using namespace vantrel;

// Decodes records that the module hands to .NET by calling back into the module's own registered
// tables, and turns each result into one line of text. describe_variant picks a reader by the
// variant's kind; a zero status goes through check to throw_python_error, which fetches the
// pending error with take_python_error and throws it as a NetException. The texts gather in one
// journal, filled by journal_record and emptied by standin_journal_take, both under this mutex.
// The tables must be registered first: readers and buffers throw without them, while
// standin_call_status returns -1.
std::mutex journal_mutex;

// Does not lock by itself: a caller must hold journal_mutex for as long as it uses the returned
// reference.
std::vector<std::string>& journal() {
    static auto& lines = *new std::vector<std::string>(); // outlives exit handlers
    return lines;
}

const ValueReaders& readers() {
    const ValueReaders* table = static_table<ValueReaders>(kValueReaders);
    if (!table)
        throw NetException{"System.InvalidOperationException", u"No value readers are registered."};
    return *table;
}

const BufferApi& buffers() {
    const BufferApi* table = static_table<BufferApi>(kBufferApi);
    if (!table)
        throw NetException{"System.InvalidOperationException", u"No buffer functions are registered."};
    return *table;
}

// Takes the pending Python error, if any, as text through the catch-and-clear
// callback; the text object is released through the object table.
bool take_python_error(std::u16string& text) {
    const Callbacks& registered = callbacks();
    if (!registered.catch_and_clear)
        return false;
    PyObject* holder = nullptr;
    StringRef view{};
    // A nonzero result means no error was handed over, so holder and view are left unread.
    if (registered.catch_and_clear(&holder, &view) != 0)
        return false;
    // The text is copied before the holder is released, because the view may point into memory
    // that the holder keeps alive.
    text = string_ref_text(view);
    if (registered.object_api)
        registered.object_api->release(holder);
    return true;
}

// std::to_string has no overload for 128-bit integers, so the digits are taken from the right and
// put in front: 120 gives "0", "20", "120". The do-while form makes zero come out as "0" rather
// than as an empty text.
std::string unsigned_text(unsigned __int128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

std::string hex_text(const uint8_t* bytes, size_t count) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// .NET's Guid(byte[]) reads its first three fields little-endian.
std::string guid_text(const uint8_t* b) {
    // The first three fields are byte-swapped, the last eight bytes keep their order: 00 11 22 33
    // 44 55 66 77 begins the text as 33221100-5544-7766. The full text has 36 characters and a
    // terminator, which fits in 40.
    char text[40];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string with_offset(const char* prefix, int32_t status, const NetDateTimeWithOffset& value) {
    std::string text = prefix + std::to_string(value.ticks);
    // Status 2 marks a value that carries an offset. For other statuses the offset is left out of
    // the text, so a missing offset can be told from an offset of 0.
    if (status == 2)
        text += " offset=" + std::to_string(value.offset);
    return text;
}

// A reader's status: 0 means failure with the Python error pending.
void check(int32_t status) {
    if (status == 0)
        throw_python_error("System.InvalidCastException");
}

std::string describe_bytes(PyObject* object) {
    const BufferApi& api = buffers();
    // The module states how large its view record is, so the storage is sized at run time and
    // handled here as plain bytes.
    std::vector<uint8_t> view(static_cast<size_t>(api.view_size()));
    api.clear_view(view.data());
    ByteBufferRef buffer{0, view.data(), nullptr, 0};
    const int32_t status = api.acquire(object, &buffer);
    std::string text;
    // The hex text is made while the view is still held, since buffer.data may not outlive the
    // release below.
    if (status != 0)
        text = "bytes length=" + std::to_string(buffer.length) + " value=" +
               hex_text(static_cast<const uint8_t*>(buffer.data), static_cast<size_t>(buffer.length));
    // The release comes before check, which throws on a failed status and would otherwise skip it.
    // It depends on the acquired flag and not on the status, so a view taken by a call that then
    // failed is given back too.
    if (buffer.acquired == 1)
        api.release_view(view.data());
    check(status);
    return text;
}

} // namespace

void journal_record(std::string line) {
    std::lock_guard<std::mutex> lock(journal_mutex);
    journal().push_back(std::move(line));
}

std::u16string string_ref_text(const StringRef& text) {
    std::u16string out;
    // A None string and an empty string both come out as empty text here; describe_string is where
    // the two are told apart.
    if (text.length < 0 || !text.data)
        return out;
    for (int32_t i = 0; i < text.length; ++i) {
        char32_t code;
        // The width is the number of bytes per stored element. With width 1 a byte is itself the
        // code point, so 0xE9 becomes U+00E9 and is not read as UTF-8. Widths other than 1 and 2
        // are read as 32-bit elements.
        if (text.width == 1)
            code = static_cast<const uint8_t*>(text.data)[i];
        else if (text.width == 2)
            code = static_cast<const char16_t*>(text.data)[i];
        else
            code = static_cast<const char32_t*>(text.data)[i];
        append_utf16(out, code);
    }
    return out;
}

std::string describe_string(const StringRef& text) {
    if (text.length == -1) {
        // A null string is {-1, 0, null}; anything else in it is shown.
        if (text.width == 0 && text.data == nullptr)
            return "str None";
        return "str None (width=" + std::to_string(text.width) + (text.data ? ", data set)" : ")");
    }
    return "str width=" + std::to_string(text.width) + " length=" + std::to_string(text.length) +
           " value=" + utf8(string_ref_text(text));
}

std::string describe_handle(const HandleRef& reference) {
    std::string prefix = "kind=" + std::to_string(reference.kind) + " ";
    // For the remaining kinds the pointer is not a .NET handle, so it must not reach resolve.
    if (reference.kind != kHandleObject && reference.kind != kHandleStruct)
        return prefix + "python";
    if (!reference.pointer)
        return prefix + "null";
    return prefix + "handle type=" + resolve(reference.pointer)->type()->name;
}

std::string decimal_text(const NetDecimal& value) {
    // The mantissa has 96 bits: hi holds bits 64 to 95, mid bits 32 to 63 and lo the lowest 32.
    // The casts come before the shifts because shifting a 32-bit value by 32 or more is undefined.
    unsigned __int128 mantissa = (static_cast<unsigned __int128>(value.hi) << 64) |
                                 (static_cast<unsigned __int128>(value.mid) << 32) | value.lo;
    std::string digits = unsigned_text(mantissa);
    // Bits 16 to 23 of flags hold the scale, the number of digits after the point; bit 31 is the
    // sign.
    const size_t scale = (value.flags >> 16) & 0xFF;
    if (scale > 0) {
        // Zeros are added until one digit is left before the point. With digits "5" and scale 3,
        // three zeros give "0005", and the point then goes in at position 1: "0.005".
        if (digits.size() <= scale)
            digits.insert(0, scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, ".");
    }
    // The sign is added last so that it is not counted as a digit by the padding above. A zero
    // mantissa with the sign bit set prints as "-0".
    if (value.flags & 0x80000000u)
        digits.insert(0, "-");
    return digits;
}

std::string describe_variant(const VariantRef& variant) {
    const std::string prefix = "kind=" + std::to_string(variant.kind) + " ";
    auto* object = static_cast<PyObject*>(variant.pointer);
    switch (variant.kind) {
    case kVariantHandle:
    case kVariantStruct:
        return describe_handle(HandleRef{variant.kind, variant.pointer});
    case kVariantStr: {
        StringRef text{};
        check(readers().read_str(object, &text));
        return prefix + describe_string(text);
    }
    case kVariantBytes:
        return prefix + describe_bytes(object);
    case kVariantBool:
        // The bool reader returns the value itself, not a status, so 0 means false here and must
        // not be passed to check.
        return prefix + "bool value=" + (readers().read_bool(object) ? "true" : "false");
    case kVariantInt: {
        int64_t value = 0;
        const int32_t status = readers().read_integer(object, &value);
        check(status);
        // Status 3 says that the 64 bits are to be read as unsigned: a stored -1 then prints as
        // 18446744073709551615. Status 1 is reported as width 32 and the remaining nonzero ones as
        // 64.
        if (status == 3)
            return prefix + "int width=u64 value=" + std::to_string(static_cast<uint64_t>(value));
        return prefix + "int width=" + (status == 1 ? "32" : "64") + " value=" + std::to_string(value);
    }
    case kVariantFloat: {
        double value = 0;
        check(readers().read_float(object, &value));
        char text[40];
        // Seventeen significant digits are enough to tell any two doubles apart, at the price of
        // texts such as 0.10000000000000001 for 0.1.
        std::snprintf(text, sizeof text, "%.17g", value);
        return prefix + "float value=" + text;
    }
    case kVariantDecimal:
    case kVariantDecimalTuple: {
        NetDecimal value{};
        check(variant.kind == kVariantDecimal ? readers().read_decimal(object, &value)
                                              : readers().read_decimal_tuple(object, &value));
        return prefix + "decimal value=" + decimal_text(value);
    }
    case kVariantDateTime: {
        NetDateTimeWithOffset value{};
        const int32_t status = readers().read_datetime(object, &value);
        check(status);
        return prefix + with_offset("datetime ticks=", status, value);
    }
    case kVariantDate: {
        int64_t ticks = 0;
        check(readers().read_date(object, &ticks));
        return prefix + "date ticks=" + std::to_string(ticks);
    }
    case kVariantTime: {
        NetDateTimeWithOffset value{};
        const int32_t status = readers().read_time(object, &value);
        check(status);
        return prefix + with_offset("time ticks=", status, value);
    }
    case kVariantTimeDelta: {
        int64_t ticks = 0;
        check(readers().read_timedelta(object, &ticks));
        return prefix + "timedelta ticks=" + std::to_string(ticks);
    }
    case kVariantUuid: {
        uint8_t bytes[16] = {};
        // This reader returns nothing, so a pending Python error is the one sign of failure and is
        // looked for after the call.
        readers().read_uuid(object, bytes);
        std::u16string error;
        if (take_python_error(error))
            throw NetException{"System.InvalidCastException", error};
        return prefix + "uuid value=" + guid_text(bytes);
    }
    case kVariantList:
        return prefix + "list";
    case kVariantTuple:
        return prefix + "tuple";
    default:
        throw NetException{"System.ArgumentException", utf16("Unknown variant kind " + std::to_string(variant.kind) + ".")};
    }
}

// Throws in either case: when no error is pending, or no catch-and-clear callback is registered, a
// fixed text takes the place of the Python one.
void throw_python_error(const char* exception_type) {
    std::u16string text;
    if (!take_python_error(text))
        text = u"The Python callback failed without an error.";
    throw NetException{exception_type, text};
}

} // namespace clr

// ---------------------------------------------------------------------------
// Exports for tests (ctypes)
// ---------------------------------------------------------------------------

// The sub-table the module registered at the index of PyStaticCallbacks; null
// when none is registered there.
extern "C" CLR_API const void* standin_static_table(int index) {
    const void* const* tables = clr::callbacks().static_tables;
    if (!tables || index < 0 || index >= vantrel::kStaticCallbackTableCount)
        return nullptr;
    return tables[index];
}

extern "C" CLR_API const void* standin_object_api() { return clr::callbacks().object_api; }

// The journal's lines joined by "\n"; the journal is emptied. The text stays
// valid until the next call.
extern "C" CLR_API const char* standin_journal_take() {
    // Static, so that the returned pointer outlives the call; the next call overwrites the buffer
    // that it points into.
    static std::string taken;
    std::lock_guard<std::mutex> lock(clr::journal_mutex);
    taken.clear();
    for (size_t i = 0; i < clr::journal().size(); ++i) {
        if (i)
            taken += "\n";
        taken += clr::journal()[i];
    }
    clr::journal().clear();
    return taken.c_str();
}

// Decodes a VariantRef as a delegate would and journals it: 1, or 0 after
// reporting the .NET exception (a reader failed).
extern "C" CLR_API int standin_journal_variant(const vantrel::VariantRef* variant) {
    return clr::guard(0, [&] {
        // The variant is described in full before the journal is touched, so a failing reader
        // leaves no partial line behind.
        clr::journal_record(clr::describe_variant(*variant));
        return 1;
    });
}

// Calls a status-returning entry as .NET does: ValueReaders entry 0..10 or
// BufferApi entry 2 (acquire), with the value and the output record, then
// takes any pending Python error through the catch-and-clear callback and
// hands its text out (a new str) in *out_error, null when none was pending.
// The entry's own result is returned (the byte of the bool reader; 1 for the
// UUID reader, which has none); -1 for an unknown entry.
extern "C" CLR_API int32_t standin_call_status(int table, int entry, PyObject* value, void* out,
                                               PyObject** out_error) {
    using namespace vantrel;
    *out_error = nullptr;
    int32_t status = -1;
    if (table == kValueReaders) {
        const ValueReaders* r = clr::static_table<ValueReaders>(kValueReaders);
        if (!r)
            return -1;
        switch (entry) {
        case 0: status = r->read_str(value, static_cast<StringRef*>(out)); break;
        case 1: status = r->read_bool(value); break;
        case 2: status = r->read_integer(value, static_cast<int64_t*>(out)); break;
        case 3: status = r->read_float(value, static_cast<double*>(out)); break;
        case 4: status = r->read_decimal(value, static_cast<NetDecimal*>(out)); break;
        case 5: status = r->read_decimal_tuple(value, static_cast<NetDecimal*>(out)); break;
        case 6: status = r->read_datetime(value, static_cast<NetDateTimeWithOffset*>(out)); break;
        case 7: status = r->read_date(value, static_cast<int64_t*>(out)); break;
        case 8: status = r->read_time(value, static_cast<NetDateTimeWithOffset*>(out)); break;
        case 9: status = r->read_timedelta(value, static_cast<int64_t*>(out)); break;
        // The status is set to 1 even if the reader failed; a failure shows in *out_error alone.
        case 10: r->read_uuid(value, static_cast<uint8_t*>(out)); status = 1; break;
        default: return -1;
        }
    } else if (table == kBufferApi && entry == 2) {
        const BufferApi* b = clr::static_table<BufferApi>(kBufferApi);
        if (!b)
            return -1;
        status = b->acquire(value, static_cast<ByteBufferRef*>(out));
    } else {
        return -1;
    }
    const clr::Callbacks& registered = clr::callbacks();
    if (registered.catch_and_clear) {
        StringRef view{};
        PyObject* text = nullptr;
        // Unlike take_python_error, this does not release the text object: the reference passes to
        // the caller. The view is required by the callback but not used.
        if (registered.catch_and_clear(&text, &view) == 0)
            *out_error = text;
    }
    return status;
}
