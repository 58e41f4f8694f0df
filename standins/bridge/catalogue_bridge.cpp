// The catalogued classes of the bridge assembly. At load the catalogue (the
// table the module's wrappers are generated from) is read as a real assembly
// reads its metadata, as it is used: the load finds the class lines and
// registers every class's .NET type; a class's member lines are indexed when
// the class is first asked for (a typed function defined for it, or a
// delegate resolved), and a member's codes are read when its generic closure
// is made. A fallback resolver answers for each member
// that has no typed function: it makes a libffi closure with the member's
// exact C signature, bound to one generic handler that gives the member
// plausible .NET-like behaviour from its kind:
//
//   ctor    a new object of the class (a property bag)
//   get     the property's stored value; when never set: 0, an empty text, or
//           for an object-typed property a child object made once and kept
//   set     stores the value (a copy for value structs; Python objects handed
//           over as such are not kept)
//   const   one constant object per class and member
//   item    index out of range (status 2)
//   opt     an optional object result: no value
//
// Results that name a .NET type ("handle:<type>", "obj:<type>" and
// "handleref:<type>", the last a HandleRef {kind 0, handle} returned by value)
// default to a new object of that type: the type's own factory (also an
// interface's, such as the generic lists'), a property bag for a catalogued
// class, a property bag of a class implementing it for an interface, and for
// a name the runtime does not know (a collection type, say)
// a property bag of a class registered there and then. A "handleref:" type may
// be a class's short name; it is read as the catalogued class of that name.
//
// Optional values: "opt:i32", "opt:enum:<Enum>:i32" and "opt:u8" are an
// int32, enum or Boolean passed or returned by value as {has_value, value}
// (8 bytes, an int64 to libffi; the Boolean's byte at offset 4, the three
// bytes after it, and the value byte of no value, returned as noise),
// "optref:<.NET type>" a pointer to the record {has_value, HandleRef*},
// "optdate" a pointer to {has_value, DateTime ticks}; "optpyobj:<kind>" a
// result {has_value, Python object} by value. The journal shows arguments as
// "opt <argument>" or "opt absent"; a setter stores an absent value as null,
// and a getter of an optional result reports null as no value.
//
// "argtable" classes are argument-only bridge classes: their one delegate,
// btp_IsAssignable, accepts the objects of the class's own .NET type.
//   method  (and static method) System.NotSupportedException naming the
//           member ("Zantor.Vantrel.Formats.DracoFormat.Encode is not
//           modelled by this build."): a method the stand-in gives no
//           behaviour of its own has none, rather than a default that would
//           pass for a result. The classes a check adds
//           (standin_catalogue_extra) exercise the codes instead: their
//           methods answer a default of the result type (0, an empty text, a
//           new object), and out parameters receive the same defaults
//   btp_*   honest answers from the registered types: TypeOf, CastTo,
//           CastAs, CastFrom, ReInterpretObj, IsAssignable; GetTpExtraBind
//           and GetTpExtraTie each hand out a fresh handle of the class's
//           System.Type object, owned by the receiver. TypeOf, IsAssignable,
//           CastTo, CastAs and ReInterpretObj resolve to typed C functions
//           running the same body, without the closure's generic entry
//
// Every generic call of a member (not of the btp_* bridge methods, which the
// module's converters call on their own) is journaled (clr::journal_record) as
//   "<.NET type>.<delegate>(<argument>; <argument>...)"
// with each argument decoded as the runtime's describe_* functions print it.
//
// Test controls (exported, reached through dlsym / ctypes):
//   standin_generic_delegate(bridge class, delegate)  the generic closure of a
//       catalogued member even when a typed function serves it; null for an
//       unknown member
//   standin_generic_object(.NET type)  a fresh handle of a property bag of a
//       registered type, whatever the type's own factory makes; null for an
//       unknown type
//   standin_catalogue_extra(text)  reads more catalogue lines (a check's own
//       classes and slots) and registers their types; the number of lines not
//       understood
//   standin_unmodelled_methods()  the catalogued methods that refuse as not
//       modelled, one line each
#include "catalogue_bridge.h"

#include <ffi.h>

#include <atomic>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "runtime.h"

// The catalogue's lines, one part per catalogue file (generated sources of
// their own), and kCatalogueParts, their list with a null end.
#include "standin_catalogue.inc"

namespace bridge {

// The bridge method whose next call misreports, and its status.
std::mutex g_misreport_mutex;
std::string g_misreport_delegate;
int32_t g_misreport_status = 0;
// Whether a misreport waits: read without the lock, so that a bridge method
// pays nothing for the control while no test uses it.
std::atomic<bool> g_misreport_armed{false};

bool misreport_if_asked(const char* delegate, int32_t& status) {
    if (!g_misreport_armed.load(std::memory_order_acquire))
        return false;
    {
        std::lock_guard<std::mutex> lock(g_misreport_mutex);
        if (g_misreport_delegate.empty() || g_misreport_delegate != delegate)
            return false;
        g_misreport_delegate.clear();
        g_misreport_armed.store(false, std::memory_order_release);
        status = g_misreport_status;
    }
    clr::report_exception({"System.InvalidOperationException", u"Misreported failure"});
    return true;
}

namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;

constexpr const char* kAssembly = "WrpInterop.Zantor.Vantrel";

using catalogue::CType;

// ---------------------------------------------------------------------------
// Codes
// ---------------------------------------------------------------------------

enum class Form {
    Instance, Scalar, Enum, Str, Bytes, Var, Ref, Obj, Out, Opaque, Handle, Opt, PyObj, Pointer, Void,
    OptInt,   // an optional int32, enum or Boolean, by value; inner is the value's code
    OptRef,   // a pointer to an optional value-struct record
    OptDate,  // a pointer to an optional DateTime record
    OptPyObj, // an optional Python object result, by value
    Record,   // a HandleRef result, by value
};

struct Code {
    std::string text;
    Form form = Form::Void;
    CType ctype = CType::Void;
    std::string target;          // .NET type of ref/obj/handle, enum name, pyobj kind
    std::shared_ptr<Code> inner; // what an out parameter points to
};

// The catalogue's texts are read in place: views into the generated text,
// copied only where a code keeps them.
bool starts_with(std::string_view text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The C form of a code, read without building it: what a typed function's
// signature is checked against, and what parse_code gives the code.
CType ctype_of_code(std::string_view text) {
    static const std::pair<const char*, CType> scalars[] = {
        {"f64", CType::F64}, {"f32", CType::F32}, {"i16", CType::I16}, {"u16", CType::U16},
        {"i32", CType::I32}, {"u32", CType::U32}, {"i64", CType::I64}, {"u8", CType::U8},
    };
    for (const auto& scalar : scalars)
        if (text == scalar.first)
            return scalar.second;
    if (text == "void")
        return CType::Void;
    if (starts_with(text, "handleref:"))
        return CType::Ref;
    if (starts_with(text, "optpyobj:"))
        return CType::Opt;
    if (text == "opt:i32" || text == "opt:u8" || starts_with(text, "opt:enum:"))
        return CType::OptI32;
    if (starts_with(text, "optref:"))
        return CType::Ptr;
    if (starts_with(text, "opt:"))
        return CType::Opt;
    if (starts_with(text, "enum:"))
        return text.substr(text.rfind(':') + 1) == "u8" ? CType::U8 : CType::I32;
    return CType::Ptr;
}

Code parse_code(std::string_view text) {
    Code code;
    code.text = std::string(text);
    code.ctype = ctype_of_code(text);
    if (code.ctype != CType::Ptr && code.ctype != CType::Void && code.ctype != CType::Ref &&
        code.ctype != CType::Opt && code.ctype != CType::OptI32 && !starts_with(text, "enum:")) {
        code.form = Form::Scalar;
    } else if (text == "void") {
        code.form = Form::Void;
    } else if (text == "h") {
        code.form = Form::Instance;
    } else if (text == "str") {
        code.form = Form::Str;
    } else if (text == "bytes") {
        code.form = Form::Bytes;
    } else if (text == "var") {
        code.form = Form::Var;
    } else if (text == "ptr") {
        code.form = Form::Pointer;
    } else if (starts_with(text, "ref:")) {
        code.form = Form::Ref;
        code.target = std::string(text.substr(4));
    } else if (starts_with(text, "obj:")) {
        code.form = Form::Obj;
        code.target = std::string(text.substr(4));
    } else if (starts_with(text, "handleref:")) {
        code.form = Form::Record;
        code.target = std::string(text.substr(10));
    } else if (starts_with(text, "handle:")) {
        code.form = Form::Handle;
        code.target = std::string(text.substr(7));
    } else if (text == "optdate") {
        code.form = Form::OptDate;
    } else if (starts_with(text, "optpyobj:")) {
        code.form = Form::OptPyObj;
        code.target = std::string(text.substr(9));
    } else if (code.ctype == CType::OptI32) {
        code.form = Form::OptInt;
        code.inner = std::make_shared<Code>(parse_code(text.substr(4)));
    } else if (starts_with(text, "optref:")) {
        code.form = Form::OptRef;
        code.target = std::string(text.substr(7));
    } else if (starts_with(text, "opt:")) {
        code.form = Form::Opt;
        code.target = std::string(text.substr(4));
    } else if (starts_with(text, "pyobj:")) {
        code.form = Form::PyObj;
        code.target = std::string(text.substr(6));
    } else if (starts_with(text, "out:")) {
        code.form = Form::Out;
        code.inner = std::make_shared<Code>(parse_code(text.substr(4)));
    } else if (starts_with(text, "enum:")) {
        code.form = Form::Enum;
        code.target = std::string(text.substr(5, text.rfind(':') - 5));
    } else {
        // "unknown:<type>": a member whose types are not wrapped yet; it
        // crosses as a pointer.
        code.form = Form::Opaque;
    }
    return code;
}

// {int32 has_value, handle}, returned by value in two registers.
ffi_type* optional_ffi_type() {
    static ffi_type* elements[] = {&ffi_type_sint32, &ffi_type_pointer, nullptr};
    static ffi_type type = {0, 0, FFI_TYPE_STRUCT, elements};
    return &type;
}

// vantrel::HandleRef {int32 kind, pointer}: the same two registers.
ffi_type* record_ffi_type() {
    static ffi_type* elements[] = {&ffi_type_sint32, &ffi_type_pointer, nullptr};
    static ffi_type type = {0, 0, FFI_TYPE_STRUCT, elements};
    return &type;
}

ffi_type* ffi_type_of(CType type) {
    switch (type) {
    case CType::Opt: return optional_ffi_type();
    case CType::Ref: return record_ffi_type();
    case CType::OptI32: return &ffi_type_uint64; // an 8-byte struct travels like an int64
    case CType::Void: return &ffi_type_void;
    case CType::F64: return &ffi_type_double;
    case CType::F32: return &ffi_type_float;
    case CType::I16: return &ffi_type_sint16;
    case CType::U16: return &ffi_type_uint16;
    case CType::I32: return &ffi_type_sint32;
    case CType::U32: return &ffi_type_uint32;
    case CType::I64: return &ffi_type_sint64;
    case CType::U8: return &ffi_type_uint8;
    case CType::Ptr: return &ffi_type_pointer;
    }
    return &ffi_type_pointer;
}

const char* ctype_name(CType type) {
    switch (type) {
    case CType::Void: return "void";
    case CType::F64: return "double";
    case CType::F32: return "float";
    case CType::I16: return "int16";
    case CType::U16: return "uint16";
    case CType::I32: return "int32";
    case CType::U32: return "uint32";
    case CType::I64: return "int64";
    case CType::U8: return "uint8";
    case CType::Ptr: return "pointer";
    case CType::Opt: return "optional";
    case CType::OptI32: return "optional int32";
    case CType::Ref: return "handle reference";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// The catalogue
// ---------------------------------------------------------------------------

struct ClassEntry;

// The member kinds a call tells apart, and the bridge methods among them.
enum class Kind { Ctor, Get, Set, Const, Item, Method, Static, Bridge, Other };
enum class BridgeMethod {
    TypeOf, CastTo, CastAs, CastFrom, ReInterpretObj, IsAssignable, GetTpExtra, SqItem, Other
};

// A catalogued member. Its line is kept as it is in the catalogue text and
// read on first need: the C form of its codes when a typed function is
// checked against it, the whole line when its generic closure is made.
struct Slot {
    const ClassEntry* owner = nullptr;
    std::string_view line;
    bool parsed = false; // the fields below hold the line
    std::string delegate;
    std::string python_name;
    std::vector<Code> params;
    Code result;
    Kind kind = Kind::Other;             // from the member field: ctor, method, static, get, set, const, item, btp
    BridgeMethod bridge = BridgeMethod::Other; // from `delegate`, for Kind::Bridge
    void* fast = nullptr;                // the typed entry of a bridge method, when it has one
    bool typed = false;
    void* function = nullptr; // the typed function, when there is one
    // The generic closure, made on first resolution and kept for the process.
    std::vector<ffi_type*> ffi_params;
    ffi_cif cif{};
    ffi_closure* closure = nullptr;
    void* code = nullptr;
};

struct ClassEntry {
    std::string bridge;
    std::string net_type;
    std::string kind; // value, reference, static, interface
    std::string base; // empty: none
    const clr::TypeInfo* type = nullptr;
    // A class a check added (standin_catalogue_extra) to exercise the codes:
    // its methods answer defaults of their result types.
    bool check_only = false;
    std::string_view body; // its member lines in the catalogue text
    bool indexed = false;  // `slots` holds the lines of `body`
    // Typed functions defined before the class was indexed, checked against
    // the catalogue and bound to their members when it is, in order.
    struct Pending {
        std::string delegate;
        void* function;
        CType result;
        const CType* params;
        size_t count;
    };
    std::vector<Pending> pending;
    // Whether the runtime had no delegate of the bridge class registered
    // outside the catalogue, as of `registrations_seen` registrations.
    bool runtime_has_none = false;
    long long registrations_seen = -1;
    // By delegate name (views into the catalogue text).
    std::map<std::string_view, Slot, std::less<>> slots;
    mutable std::map<std::string, std::shared_ptr<clr::Object>> constants; // per const member
};

struct Catalogue {
    std::mutex mutex;
    bool loaded = false;
    std::vector<std::unique_ptr<ClassEntry>> classes;
    // Keys view the entries' own names.
    std::map<std::string_view, ClassEntry*, std::less<>> by_bridge;
    std::map<std::string_view, ClassEntry*, std::less<>> by_type;
    // The first class of each short name (its .NET name after the last dot).
    std::map<std::string_view, ClassEntry*, std::less<>> by_short;
    // Catalogue lines handed over at run time, kept for the process since
    // the entries read them in place.
    std::vector<std::unique_ptr<std::string>> extra_texts;
};

Catalogue& the_catalogue() {
    static Catalogue& instance = *new Catalogue(); // closures point into it for the process
    return instance;
}

// The fields of `text` between separators, as views into it, in `parts`;
// false when there are more than `capacity`.
template <size_t N>
bool split_fields(std::string_view text, char separator, std::string_view (&parts)[N], size_t& count) {
    count = 0;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        if (count == N)
            return false;
        parts[count++] = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// The fields of `text` between separators, as views into it, in `parts`
// (whose storage serves line after line).
void split(std::string_view text, char separator, std::vector<std::string_view>& parts) {
    parts.clear();
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

// The next line of `rest` (without its end), taken off `rest`.
std::string_view next_line(std::string_view& rest) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

void refuse_line(std::string_view line) {
    std::fprintf(stderr, "standin bridge: catalogue line not understood: %.*s\n", static_cast<int>(line.size()),
                 line.data());
}

// Reads the class lines of a catalogue text (which must outlive the
// catalogue): each class with the span of its member lines, which stay
// unread until the class is first asked for. The number of lines not
// understood before the first class (those after it belong to a class and
// are judged when it is indexed).
int read_classes(Catalogue& catalogue, std::string_view text, bool check_only = false) {
    int refused = 0;
    ClassEntry* current = nullptr;
    // The lines before the first class line.
    std::string_view rest = text;
    while (!rest.empty() && !starts_with(rest, "class|")) {
        std::string_view line = next_line(rest);
        if (line.empty())
            continue;
        refuse_line(line);
        ++refused;
    }
    // Then from one class line to the next: everything between is the
    // class's member lines.
    while (!rest.empty()) {
        std::string_view line = next_line(rest);
        size_t next = rest.find("\nclass|");
        std::string_view body = rest.substr(0, next == std::string_view::npos ? rest.size() : next + 1);
        rest = rest.substr(body.size());
        std::string_view fields[6];
        size_t count = 0;
        if (!split_fields(line, '|', fields, count) || count != 5) {
            // Not a class line after all: a line of the class before, judged
            // when that class is indexed (or refused now, without one).
            if (current) {
                current->body = std::string_view(current->body.data(),
                                                 static_cast<size_t>(body.data() + body.size() - current->body.data()));
            } else {
                refuse_line(line);
                ++refused;
                for (std::string_view lines = body; !lines.empty();) {
                    std::string_view orphan = next_line(lines);
                    if (!orphan.empty()) {
                        refuse_line(orphan);
                        ++refused;
                    }
                }
            }
            continue;
        }
        catalogue.classes.push_back(std::make_unique<ClassEntry>());
        current = catalogue.classes.back().get();
        current->bridge = std::string(fields[1]);
        current->net_type = std::string(fields[2]);
        current->kind = std::string(fields[3]);
        current->base = fields[4] == "-" ? std::string() : std::string(fields[4]);
        current->body = body;
        current->check_only = check_only;
        catalogue.by_bridge[current->bridge] = current;
        catalogue.by_type[current->net_type] = current;
        const size_t dot = current->net_type.rfind('.');
        if (dot != std::string::npos)
            catalogue.by_short.emplace(std::string_view(current->net_type).substr(dot + 1), current);
    }
    return refused;
}

bool bind_typed(ClassEntry& entry, std::string_view delegate, void* function, CType result, const CType* params,
                size_t count, bool register_now);

// Indexes the member lines of a class by delegate name, once, and binds the
// typed functions defined for it so far; the number of lines not understood.
int index_class(ClassEntry& entry) {
    if (entry.indexed)
        return 0;
    entry.indexed = true;
    int refused = 0;
    std::string_view rest = entry.body;
    while (!rest.empty()) {
        std::string_view line = next_line(rest);
        if (line.empty())
            continue;
        std::string_view fields[7];
        size_t count = 0;
        if (starts_with(line, "slot|") && split_fields(line, '|', fields, count) && count == 6) {
            Slot& slot = entry.slots[fields[1]];
            slot.owner = &entry;
            slot.line = line;
        } else {
            refuse_line(line);
            ++refused;
        }
    }
    std::vector<ClassEntry::Pending> pending;
    pending.swap(entry.pending);
    for (const ClassEntry::Pending& definition : pending)
        bind_typed(entry, definition.delegate, definition.function, definition.result, definition.params,
                   definition.count, false);
    return refused;
}

// The kind of member a catalogue line's member field names.
Kind kind_of(std::string_view member) {
    static const std::pair<std::string_view, Kind> kinds[] = {
        {"ctor", Kind::Ctor},   {"get", Kind::Get},       {"set", Kind::Set},       {"const", Kind::Const},
        {"item", Kind::Item},   {"method", Kind::Method}, {"static", Kind::Static}, {"btp", Kind::Bridge}};
    for (const auto& kind : kinds)
        if (kind.first == member)
            return kind.second;
    return Kind::Other;
}

// The bridge method a "btp_" delegate is.
BridgeMethod bridge_method_of(std::string_view delegate) {
    static const std::pair<std::string_view, BridgeMethod> methods[] = {
        {"btp_TypeOf", BridgeMethod::TypeOf},
        {"btp_CastTo", BridgeMethod::CastTo},
        {"btp_CastAs", BridgeMethod::CastAs},
        {"btp_CastFrom", BridgeMethod::CastFrom},
        {"btp_ReInterpretObj", BridgeMethod::ReInterpretObj},
        {"btp_IsAssignable", BridgeMethod::IsAssignable},
        {"btp_GetTpExtraBind", BridgeMethod::GetTpExtra},
        {"btp_GetTpExtraTie", BridgeMethod::GetTpExtra},
        {"btp_SqGetItem", BridgeMethod::SqItem},
        {"btp_SqSetItem", BridgeMethod::SqItem}};
    for (const auto& method : methods)
        if (method.first == delegate)
            return method.second;
    return BridgeMethod::Other;
}

// Reads a member's line into its fields, once.
void parse_slot(Catalogue& catalogue, Slot& slot) {
    if (slot.parsed)
        return;
    slot.parsed = true;
    std::string_view fields[6];
    size_t count = 0;
    split_fields(slot.line, '|', fields, count);
    slot.delegate = std::string(fields[1]);
    slot.python_name = std::string(fields[3]);
    if (!fields[4].empty()) {
        std::vector<std::string_view> params;
        split(fields[4], ',', params);
        slot.params.reserve(params.size());
        for (std::string_view param : params)
            slot.params.push_back(parse_code(param));
    }
    slot.result = parse_code(fields[5]);
    slot.kind = kind_of(fields[2]);
    slot.bridge = slot.kind == Kind::Bridge ? bridge_method_of(slot.delegate) : BridgeMethod::Other;
    // A "handleref:" result may name a catalogued class by its short name.
    Code& result = slot.result;
    if (result.form == Form::Record && result.target.find('.') == std::string::npos) {
        auto named = catalogue.by_short.find(result.target);
        if (named != catalogue.by_short.end())
            result.target = named->second->net_type;
    }
}

// Whether a member's codes have the C forms `result` (`params`), read from
// its line without building the codes.
bool has_signature(const Slot& slot, CType result, const CType* params, size_t count) {
    if (slot.parsed) {
        bool same = slot.result.ctype == result && slot.params.size() == count;
        for (size_t i = 0; same && i < count; ++i)
            same = slot.params[i].ctype == params[i];
        return same;
    }
    std::string_view fields[6];
    size_t field_count = 0;
    split_fields(slot.line, '|', fields, field_count);
    if (ctype_of_code(fields[5]) != result)
        return false;
    // The parameters split as parse_slot splits them.
    const std::string_view list = fields[4];
    size_t index = 0;
    for (size_t start = 0; !list.empty();) {
        const size_t comma = list.find(',', start);
        const std::string_view code =
            list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (index == count || ctype_of_code(code) != params[index])
            return false;
        ++index;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return index == count;
}

// Binds a typed function to its member, whose catalogue line must give the
// function's C signature: the generic closure no longer serves the member.
// `register_now` registers it with the runtime too (at load, where the order
// of registrations decides which of two functions of a member answers);
// otherwise the resolver hands it out on the member's first resolution. A
// member the catalogue does not list, or whose signature differs, is refused
// with one line on stderr and a count.
bool bind_typed(ClassEntry& entry, std::string_view delegate, void* function, CType result, const CType* params,
                size_t count, bool register_now) {
    auto found = entry.slots.find(delegate);
    if (found == entry.slots.end()) {
        std::fprintf(stderr, "standin bridge: %s.%.*s is not in the catalogue\n", entry.net_type.c_str(),
                     static_cast<int>(delegate.size()), delegate.data());
        clr::bump("Standin.Catalogue.UnknownDelegate");
        return false;
    }
    Slot& slot = found->second;
    if (!has_signature(slot, result, params, count)) {
        parse_slot(the_catalogue(), slot);
        std::string expected = ctype_name(slot.result.ctype) + std::string(" (");
        for (size_t i = 0; i < slot.params.size(); ++i)
            expected += (i ? ", " : "") + std::string(ctype_name(slot.params[i].ctype));
        std::fprintf(stderr, "standin bridge: %s.%.*s: the function does not have the catalogue's signature %s)\n",
                     entry.net_type.c_str(), static_cast<int>(delegate.size()), delegate.data(), expected.c_str());
        clr::bump("Standin.Catalogue.SignatureMismatch");
        return false;
    }
    if (register_now)
        clr::register_delegate(entry.bridge, std::string(delegate), function);
    slot.typed = true;
    slot.function = function;
    return true;
}


// ---------------------------------------------------------------------------
// Generic objects
// ---------------------------------------------------------------------------

using Value = BagValue;

// An instance of a catalogued class without behaviour of its own: a bag of
// properties, keyed by the property's .NET name.
class GenericObject : public clr::Object, public PropertyBag, public ValueCopy {
public:
    using Object::Object;

    std::shared_ptr<clr::Object> copy_value() const override {
        auto copy = std::make_shared<GenericObject>(type());
        copy->bag_values = bag_values;
        for (auto& entry : copy->bag_values)
            if (entry.second.kind == Value::Object)
                entry.second.object = copy_if_value(entry.second.object);
        return copy;
    }
};

// A class whose objects are property bags, registered on first use.
const clr::TypeInfo* generic_class(const std::string& name, const std::vector<std::string>& interfaces) {
    if (const clr::TypeInfo* type = clr::find_type(name))
        return type;
    const clr::TypeInfo* type = clr::register_type(name, "", interfaces, false);
    clr::set_factory(name, [](const clr::TypeInfo* made) { return std::make_shared<GenericObject>(made); });
    return type;
}

// A new object of a .NET type for a handle result: the type's own factory;
// for an interface, an object of a class implementing it; for a type the
// runtime does not know, a property bag of a class registered under that name.
std::shared_ptr<clr::Object> new_object_of(const std::string& net_type) {
    if (net_type == "System.Type")
        return clr::type_object(clr::find_type("System.Object"));
    if (net_type.empty())
        return std::make_shared<GenericObject>(clr::find_type("System.Object"));
    const clr::TypeInfo* type = clr::find_type(net_type);
    if (!type)
        type = generic_class(net_type, {});
    else if (type->is_interface && !type->factory)
        type = generic_class(net_type + "+GenericImplementation", {net_type});
    std::shared_ptr<clr::Object> object = clr::create_object(type->name);
    return object ? object : std::make_shared<GenericObject>(type);
}

// A fresh handle of a new object of the result's type, as a HandleRef.
HandleRef new_record_of(const std::string& net_type) {
    return HandleRef{vantrel::kHandleObject, clr::new_handle(new_object_of(net_type))};
}

// ---------------------------------------------------------------------------
// Arguments and results of the generic handler
// ---------------------------------------------------------------------------

template <class T>
T arg(void** args, size_t index) {
    return *static_cast<T*>(args[index]);
}

// Writes an integral or floating result into libffi's result slot: integral
// results narrower than a register are widened to ffi_arg / ffi_sarg.
void put_number(void* ret, CType type, int64_t integer, double real) {
    switch (type) {
    case CType::F64: *static_cast<double*>(ret) = real; break;
    case CType::F32: *static_cast<float*>(ret) = static_cast<float>(real); break;
    case CType::I16: *static_cast<ffi_sarg*>(ret) = static_cast<int16_t>(integer); break;
    case CType::U16: *static_cast<ffi_arg*>(ret) = static_cast<uint16_t>(integer); break;
    case CType::I32: *static_cast<ffi_sarg*>(ret) = static_cast<int32_t>(integer); break;
    case CType::U32: *static_cast<ffi_arg*>(ret) = static_cast<uint32_t>(integer); break;
    case CType::I64: *static_cast<int64_t*>(ret) = integer; break;
    case CType::U8: *static_cast<ffi_arg*>(ret) = static_cast<uint8_t>(integer); break;
    case CType::Ptr: *static_cast<void**>(ret) = nullptr; break;
    case CType::Opt: *static_cast<catalogue::OptionalHandle*>(ret) = {0, nullptr}; break;
    case CType::OptI32: *static_cast<uint64_t*>(ret) = 0; break;
    case CType::Ref: *static_cast<HandleRef*>(ret) = {vantrel::kHandleObject, nullptr}; break;
    case CType::Void: break;
    }
}

void put_value(void* ret, CType type, const Value& value) {
    put_number(ret, type, value.as_integer(), value.as_real());
}

void put_pointer(void* ret, void* pointer) { *static_cast<void**>(ret) = pointer; }

// Writes a scalar into an out slot of exactly its C size.
void store_number(void* target, CType type, int64_t integer, double real) {
    switch (type) {
    case CType::F64: *static_cast<double*>(target) = real; break;
    case CType::F32: *static_cast<float*>(target) = static_cast<float>(real); break;
    case CType::I16: *static_cast<int16_t*>(target) = static_cast<int16_t>(integer); break;
    case CType::U16: *static_cast<uint16_t*>(target) = static_cast<uint16_t>(integer); break;
    case CType::I32: *static_cast<int32_t*>(target) = static_cast<int32_t>(integer); break;
    case CType::U32: *static_cast<uint32_t*>(target) = static_cast<uint32_t>(integer); break;
    case CType::I64: *static_cast<int64_t*>(target) = integer; break;
    case CType::U8: *static_cast<uint8_t*>(target) = static_cast<uint8_t>(integer); break;
    case CType::Ptr: *static_cast<void**>(target) = nullptr; break;
    case CType::Opt: *static_cast<catalogue::OptionalHandle*>(target) = {0, nullptr}; break;
    case CType::OptI32: *static_cast<vantrel::OptionalInt32*>(target) = {0, 0}; break;
    case CType::Ref: *static_cast<HandleRef*>(target) = {vantrel::kHandleObject, nullptr}; break;
    case CType::Void: break;
    }
}

const vantrel::ValueBuilders& builders() {
    const auto* table = clr::static_table<vantrel::ValueBuilders>(vantrel::kValueBuilders);
    if (!table)
        throw clr::NetException{"System.InvalidOperationException", u"No value builders are registered."};
    return *table;
}

PyObject* build_bytes(const std::vector<uint8_t>& bytes) {
    vantrel::PyBytesBuilder builder = clr::callbacks().bytes_builder;
    if (!builder)
        throw clr::NetException{"System.InvalidOperationException", u"No bytes builder is registered."};
    return builder(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A Python object built from a value for a "pyobj:<kind>" result; null (None)
// for a null value.
PyObject* build_pyobj(const std::string& kind, const Value& value) {
    if (value.kind == Value::Null)
        return nullptr;
    if (kind == "datetime") {
        vantrel::NetDateTimeWithOffset ticks{value.as_integer(), 0};
        return builders().build_datetime(&ticks);
    }
    switch (value.kind) {
    case Value::Bool: return builders().build_bool(value.integer ? 1 : 0);
    case Value::Int: return builders().build_int64(value.integer);
    case Value::Real: return builders().build_double(value.real);
    case Value::Text: return clr::build_str(value.text);
    case Value::Bytes: return build_bytes(value.bytes);
    case Value::Object: return builders().build_object(clr::new_handle(copy_if_value(value.object)));
    case Value::Null: break;
    }
    return nullptr;
}

// The value a "pyobj:<kind>" member has when nothing was stored.
Value empty_of(const std::string& kind) {
    Value value;
    if (kind == "str") {
        value.kind = Value::Text;
    } else if (kind == "bytes") {
        value.kind = Value::Bytes;
    } else if (kind == "datetime") {
        value.kind = Value::Int;
    }
    return value;
}

Value object_value(std::shared_ptr<clr::Object> object) {
    Value value;
    if (object) {
        value.kind = Value::Object;
        value.object = std::move(object);
    }
    return value;
}

Value decode_variant(const vantrel::VariantRef& variant) {
    Value value;
    auto* object = static_cast<PyObject*>(variant.pointer);
    const auto* readers = clr::static_table<vantrel::ValueReaders>(vantrel::kValueReaders);
    switch (variant.kind) {
    case vantrel::kVariantHandle:
    case vantrel::kVariantStruct:
        return variant.pointer ? object_value(copy_if_value(clr::resolve(variant.pointer))) : value;
    case vantrel::kVariantStr: {
        vantrel::StringRef text{};
        if (!readers || readers->read_str(object, &text) == 0)
            clr::throw_python_error("System.InvalidCastException");
        value.kind = Value::Text;
        value.text = clr::string_ref_text(text);
        return value;
    }
    case vantrel::kVariantBool:
        if (readers) {
            value.kind = Value::Bool;
            value.integer = readers->read_bool(object) ? 1 : 0;
        }
        return value;
    case vantrel::kVariantInt:
        if (!readers || readers->read_integer(object, &value.integer) == 0)
            clr::throw_python_error("System.InvalidCastException");
        value.kind = Value::Int;
        return value;
    case vantrel::kVariantFloat:
        if (!readers || readers->read_float(object, &value.real) == 0)
            clr::throw_python_error("System.InvalidCastException");
        value.kind = Value::Real;
        return value;
    default:
        // Other kinds are decoded for the journal only; the bag keeps no value.
        return value;
    }
}

// The {has_value, value} of an 8-byte optional: an int32 at offset 4, or a
// byte there (the Boolean's, a byte-wide enum's).
vantrel::OptionalInt32 optional_of(const Code& code, const void* slot) {
    vantrel::OptionalInt32 optional{};
    std::memcpy(&optional, slot, sizeof optional);
    if (code.inner && code.inner->ctype == CType::U8)
        optional.value &= 0xFF;
    return optional;
}

// The value an argument carries, as a property keeps it.
Value read_argument(const Code& code, void* slot) {
    Value value;
    switch (code.form) {
    case Form::Scalar:
    case Form::Enum:
        switch (code.ctype) {
        case CType::F64:
            value.kind = Value::Real;
            value.real = *static_cast<double*>(slot);
            break;
        case CType::F32:
            value.kind = Value::Real;
            value.real = *static_cast<float*>(slot);
            break;
        case CType::I16: value.kind = Value::Int; value.integer = *static_cast<int16_t*>(slot); break;
        case CType::U16: value.kind = Value::Int; value.integer = *static_cast<uint16_t*>(slot); break;
        case CType::I32: value.kind = Value::Int; value.integer = *static_cast<int32_t*>(slot); break;
        case CType::U32: value.kind = Value::Int; value.integer = *static_cast<uint32_t*>(slot); break;
        case CType::I64: value.kind = Value::Int; value.integer = *static_cast<int64_t*>(slot); break;
        case CType::U8: value.kind = Value::Int; value.integer = *static_cast<uint8_t*>(slot); break;
        default: break;
        }
        return value;
    case Form::Str: {
        const auto* text = *static_cast<const vantrel::StringRef**>(slot);
        if (text && text->length >= 0) {
            value.kind = Value::Text;
            value.text = clr::string_ref_text(*text);
        }
        return value;
    }
    case Form::Bytes: {
        const auto* buffer = *static_cast<const vantrel::ByteBufferRef**>(slot);
        if (buffer && buffer->data) {
            const auto* data = static_cast<const uint8_t*>(buffer->data);
            value.kind = Value::Bytes;
            value.bytes.assign(data, data + (buffer->length > 0 ? buffer->length : 0));
        }
        return value;
    }
    case Form::Var: {
        const auto* variant = *static_cast<const vantrel::VariantRef**>(slot);
        return variant ? decode_variant(*variant) : value;
    }
    case Form::Ref: {
        const auto* reference = *static_cast<const HandleRef**>(slot);
        if (reference && reference->pointer &&
            (reference->kind == vantrel::kHandleObject || reference->kind == vantrel::kHandleStruct))
            return object_value(copy_if_value(clr::resolve(reference->pointer)));
        // A Python list or sequence given for a collection becomes a .NET
        // collection of its items, read now.
        if (reference && reference->pointer &&
            (reference->kind == vantrel::kHandlePyObject || reference->kind == vantrel::kHandlePySequence) &&
            (starts_with(code.target, "System.Collections.Generic.") ||
             (code.target.size() > 2 && code.target.compare(code.target.size() - 2, 2, "[]") == 0)))
            return object_value(generic::collection_argument(code.target, reference));
        return value;
    }
    case Form::Obj: {
        void* handle = *static_cast<void**>(slot);
        return handle ? object_value(copy_if_value(clr::resolve(handle))) : value;
    }
    case Form::OptInt: {
        vantrel::OptionalInt32 optional = optional_of(code, slot);
        if (optional.has_value) {
            value.kind = Value::Int;
            value.integer = optional.value;
        }
        return value;
    }
    case Form::OptDate: {
        const auto* record = *static_cast<const vantrel::OptionalDateTime**>(slot);
        if (record && record->has_value) {
            value.kind = Value::Int;
            value.integer = record->ticks;
        }
        return value;
    }
    case Form::OptRef: {
        const auto* record = *static_cast<const vantrel::OptionalStructRef**>(slot);
        if (!record || !record->has_value)
            return value;
        const HandleRef* target = record->target;
        return read_argument(Code{"ref", Form::Ref, CType::Ptr, code.target, nullptr}, &target);
    }
    default:
        return value;
    }
}

std::string number_text(const char* format, double number) {
    char text[40];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// One argument as the journal shows it.
std::string describe_argument(const Code& code, void* slot) {
    switch (code.form) {
    case Form::Instance: {
        void* handle = *static_cast<void**>(slot);
        return "this " + clr::describe_handle(HandleRef{vantrel::kHandleObject, handle});
    }
    case Form::Scalar:
    case Form::Enum: {
        Value value = read_argument(code, slot);
        if (code.ctype == CType::F64)
            return "double " + number_text("%.17g", value.real);
        if (code.ctype == CType::F32)
            return "float " + number_text("%.9g", value.real);
        return std::string(ctype_name(code.ctype)) + " " + std::to_string(value.integer);
    }
    case Form::Str: {
        const auto* text = *static_cast<const vantrel::StringRef**>(slot);
        return text ? clr::describe_string(*text) : "str null";
    }
    case Form::Bytes: {
        const auto* buffer = *static_cast<const vantrel::ByteBufferRef**>(slot);
        if (!buffer || !buffer->data)
            return "bytes None";
        return "bytes length=" + std::to_string(buffer->length);
    }
    case Form::Var: {
        const auto* variant = *static_cast<const vantrel::VariantRef**>(slot);
        return variant ? clr::describe_variant(*variant) : "variant null";
    }
    case Form::Ref: {
        const auto* reference = *static_cast<const HandleRef**>(slot);
        return reference ? clr::describe_handle(*reference) : "ref null";
    }
    case Form::Obj:
        return clr::describe_handle(HandleRef{vantrel::kHandleObject, *static_cast<void**>(slot)});
    case Form::Out:
        return "out " + code.inner->text;
    case Form::OptInt: {
        vantrel::OptionalInt32 optional = optional_of(code, slot);
        if (!optional.has_value)
            return "opt absent value=" + std::to_string(optional.value);
        return "opt " + std::string(ctype_name(code.inner->ctype)) + " " + std::to_string(optional.value);
    }
    case Form::OptDate: {
        const auto* record = *static_cast<const vantrel::OptionalDateTime**>(slot);
        if (!record)
            return "optdate null";
        if (!record->has_value)
            return "opt absent ticks=" + std::to_string(record->ticks);
        return "opt datetime " + std::to_string(record->ticks);
    }
    case Form::OptRef: {
        const auto* record = *static_cast<const vantrel::OptionalStructRef**>(slot);
        if (!record)
            return "optref null";
        std::string target = record->target ? clr::describe_handle(*record->target) : "target null";
        return std::string(record->has_value ? "opt " : "opt absent ") + target;
    }
    default:
        return "pointer";
    }
}

// ---------------------------------------------------------------------------
// The generic handler
// ---------------------------------------------------------------------------


const clr::TypeInfo* type_or_object(const clr::TypeInfo* type) {
    return type ? type : clr::find_type("System.Object");
}

[[noreturn]] void throw_argument_null(const char* parameter) {
    throw clr::NetException{"System.ArgumentNullException",
                            clr::utf16(std::string("Value cannot be null. (Parameter '") + parameter + "')")};
}

[[noreturn]] void throw_invalid_cast(const clr::TypeInfo* from, const clr::TypeInfo* to) {
    throw clr::NetException{"System.InvalidCastException",
                            clr::utf16("Unable to cast object of type '" + from->name + "' to type '" + to->name +
                                       "'.")};
}

// The .NET name of a catalogued method, as its refusal names it: the class
// and the method ("Zantor.Vantrel.Formats.DracoFormat.Encode"); a delegate
// "call_<n>_<Method>" serves one overload of <Method>.
std::string unmodelled_member(std::string_view net_type, std::string_view delegate) {
    std::string name(delegate);
    if (starts_with(name, "call_")) {
        const size_t separator = name.find('_', 5);
        if (separator != std::string::npos)
            name = name.substr(separator + 1);
    }
    return std::string(net_type) + "." + name;
}

// btp_IsAssignable's answer: whether the object its argument names (a
// HandleRef, or for a reference class's bare-handle form the handle itself)
// may be stored in the class's type. Null may be stored in any reference
// type; Python objects (kinds 2, 3, 6) are never .NET objects of a
// catalogued class. Only the object's type is read, so the object is
// borrowed: the caller holds its handle for the call.
bool assignable(const Slot& slot, void* argument) {
    const clr::TypeInfo* type = type_or_object(slot.owner->type);
    void* handle = argument;
    if (slot.params.empty() || slot.params[0].form != Form::Obj) {
        const auto* reference = static_cast<const HandleRef*>(argument);
        if (!reference)
            throw_argument_null("source");
        if (reference->kind != vantrel::kHandleObject && reference->kind != vantrel::kHandleStruct)
            return false;
        handle = reference->pointer;
    }
    return handle ? clr::is_assignable(clr::borrow(handle).type(), type) : !type->is_value;
}

// The journal line of a call: "<.NET type>.<delegate>(<argument>; ...)",
// each of the first `count` arguments described by its parameter's code.
void journal_arguments(const Slot& slot, void* const* args, size_t count) {
    std::string line = slot.owner->net_type + "." + slot.delegate + "(";
    for (size_t i = 0; i < slot.params.size() && i < count; ++i)
        line += (i ? "; " : "") + describe_argument(slot.params[i], args[i]);
    clr::journal_record(line + ")");
}

class Call {
public:
    Call(Slot& slot, void* ret, void** args) : slot_(slot), ret_(ret), args_(args) {}

    void run() {
        const Kind kind = slot_.kind;
        // An instance member called on a null (or released) handle throws
        // .NET's NullReferenceException before anything else.
        if (!slot_.params.empty() && slot_.params[0].form == Form::Instance)
            clr::borrow(arg<void*>(args_, 0));
        if (kind == Kind::Bridge) {
            bridge_method();
            misreport_if_asked();
            return;
        }
        journal();
        if (kind == Kind::Ctor)
            put_pointer(ret_, clr::new_handle(new_object_of(slot_.owner->net_type)));
        else if (kind == Kind::Get)
            property_get();
        else if (kind == Kind::Set)
            property_set();
        else if (kind == Kind::Const)
            constant();
        else if (kind == Kind::Item)
            put_number(ret_, slot_.result.ctype, 2, 2); // no item: index out of range
        else if ((kind == Kind::Method || kind == Kind::Static) && !slot_.owner->check_only)
            refuse_unmodelled();
        else
            method();
    }

private:
    Slot& slot_;
    void* ret_;
    void** args_;

    // A test can have the next call of one bridge method report a .NET
    // exception after it answered, with a status of the test's choice.
    void misreport_if_asked() {
        int32_t misreported = 0;
        if (bridge::misreport_if_asked(slot_.delegate.c_str(), misreported))
            status(misreported);
    }

    const clr::TypeInfo* own_type() const { return type_or_object(slot_.owner->type); }

    void journal() { journal_arguments(slot_, args_, slot_.params.size()); }

    std::string property_key() const {
        const std::string& name = slot_.delegate;
        return starts_with(name, "get_") || starts_with(name, "set_") ? name.substr(4) : name;
    }

    // The bag the instance keeps its properties in: a property bag, or a
    // model object that keeps the properties without typed functions as one.
    std::shared_ptr<PropertyBag> instance() {
        return std::dynamic_pointer_cast<PropertyBag>(clr::resolve(arg<void*>(args_, 0)));
    }

    // The bag of a collection-typed property: the instance's own, or, for a
    // model object that is no bag, one kept beside it for as long as it
    // lives, so that the collection is one object every time it is read.
    std::shared_ptr<PropertyBag> collection_bag() {
        if (std::shared_ptr<PropertyBag> own = instance())
            return own;
        const std::shared_ptr<clr::Object> object = clr::resolve(arg<void*>(args_, 0))->shared_from_this();
        static std::mutex lock;
        static std::map<const clr::Object*, std::pair<std::weak_ptr<clr::Object>, std::shared_ptr<PropertyBag>>> bags;
        // The bags of objects gone are released after the lock: what they
        // hold may run Python code as it goes, which may come back here.
        std::vector<std::shared_ptr<PropertyBag>> gone;
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = bags.begin(); it != bags.end();) {
            if (it->second.first.expired()) {
                gone.push_back(std::move(it->second.second));
                it = bags.erase(it);
            } else {
                ++it;
            }
        }
        auto& entry = bags[object.get()];
        if (!entry.second)
            entry = {object, std::make_shared<PropertyBag>()};
        return entry.second;
    }

    static bool is_collection(const Code& result) {
        const std::string& t = result.target;
        return (result.form == Form::Handle || result.form == Form::Record) &&
               (starts_with(t, "System.Collections.Generic.") ||
                (t.size() > 2 && t.compare(t.size() - 2, 2, "[]") == 0));
    }

    // The default result of a member: 0, an empty text, a new object.
    void put_default(const Code& result) {
        switch (result.form) {
        case Form::Handle:
        case Form::Obj: put_pointer(ret_, clr::new_handle(new_object_of(result.target))); break;
        case Form::Record: *static_cast<HandleRef*>(ret_) = new_record_of(result.target); break;
        case Form::PyObj: put_pointer(ret_, build_pyobj(result.target, empty_of(result.target))); break;
        case Form::Scalar:
        case Form::Enum:
        case Form::OptInt:
        case Form::OptPyObj:
        case Form::Opt: put_number(ret_, result.ctype, 0, 0); break;
        case Form::Void: break;
        default: put_pointer(ret_, nullptr); break;
        }
    }

    void put_stored(const Code& result, const Value& value) {
        switch (result.form) {
        case Form::Handle:
        case Form::Obj:
            put_pointer(ret_, value.kind == Value::Object ? clr::new_handle(copy_if_value(value.object)) : nullptr);
            break;
        case Form::Record:
            *static_cast<HandleRef*>(ret_) = {
                vantrel::kHandleObject,
                value.kind == Value::Object ? clr::new_handle(copy_if_value(value.object)) : nullptr};
            break;
        case Form::PyObj: put_pointer(ret_, build_pyobj(result.target, value)); break;
        case Form::Scalar:
        case Form::Enum: put_value(ret_, result.ctype, value); break;
        case Form::OptInt: {
            // A value that was never set, or set absent, is no value.
            vantrel::OptionalInt32 optional{0, 0};
            const bool boolean = result.inner && result.inner->ctype == CType::U8;
            if (value.kind != Value::Null) {
                optional.has_value = 1;
                optional.value = static_cast<int32_t>(value.as_integer());
                if (boolean)
                    optional.value &= 0xFF;
            }
            // An optional Boolean's bytes 5 to 7, and its value byte when it
            // has no value, mean nothing: they come back as noise.
            if (boolean)
                optional.value = static_cast<int32_t>(static_cast<uint32_t>(optional.value) |
                                                      (optional.has_value ? 0xA5A5A500u : 0xA5A5A5A5u));
            std::memcpy(ret_, &optional, sizeof optional);
            break;
        }
        case Form::Opt: {
            // An optional object: a stored object is a value, null none.
            catalogue::OptionalHandle optional{0, nullptr};
            if (value.kind == Value::Object)
                optional = {1, clr::new_handle(copy_if_value(value.object))};
            *static_cast<catalogue::OptionalHandle*>(ret_) = optional;
            break;
        }
        case Form::OptPyObj: {
            vantrel::OptionalObject optional{0, nullptr};
            if (value.kind != Value::Null)
                optional = {1, build_pyobj(result.target, value)};
            *static_cast<vantrel::OptionalObject*>(ret_) = optional;
            break;
        }
        case Form::Void: break;
        default: put_pointer(ret_, nullptr); break;
        }
    }

    void property_get() {
        const Code& result = slot_.result;
        std::shared_ptr<PropertyBag> self = is_collection(result) ? collection_bag() : instance();
        if (!self) {
            put_default(result);
            return;
        }
        const std::string key = property_key();
        auto found = self->bag_values.find(key);
        if (found == self->bag_values.end()) {
            if (result.form == Form::Handle || result.form == Form::Obj || result.form == Form::Record) {
                // An object-typed property makes its child once and keeps it.
                Value child = object_value(new_object_of(result.target));
                found = self->bag_values.emplace(key, child).first;
            } else if (result.form == Form::PyObj) {
                found = self->bag_values.emplace(key, empty_of(result.target)).first;
            } else {
                put_default(result);
                return;
            }
        }
        put_stored(result, found->second);
    }

    void property_set() {
        if (slot_.params.size() < 2)
            return;
        std::shared_ptr<PropertyBag> self = is_collection(Code{"", Form::Handle, CType::Ptr, slot_.params[1].target,
                                                               nullptr})
                                                ? collection_bag()
                                                : instance();
        Value value = read_argument(slot_.params[1], args_[1]);
        if (self)
            self->bag_values[property_key()] = std::move(value);
    }

    void constant() {
        const Code& result = slot_.result;
        if (result.form != Form::Handle && result.form != Form::Obj && result.form != Form::Record) {
            put_default(result);
            return;
        }
        std::shared_ptr<clr::Object> object;
        {
            Catalogue& catalogue = the_catalogue();
            std::lock_guard<std::mutex> lock(catalogue.mutex);
            std::shared_ptr<clr::Object>& held = slot_.owner->constants[slot_.delegate];
            if (!held)
                held = new_object_of(result.target);
            object = held;
        }
        put_stored(result, object_value(object));
    }

    // A catalogued method without behaviour of its own: the stand-in has no
    // model of what it computes, so it says so rather than answer a default
    // that would pass for a result.
    [[noreturn]] void refuse_unmodelled() { catalogue::refuse_unmodelled(slot_.owner->net_type, slot_.delegate); }

    void method() {
        for (size_t i = 0; i < slot_.params.size(); ++i) {
            const Code& param = slot_.params[i];
            void* target = arg<void*>(args_, i);
            if (param.form != Form::Out || !target)
                continue;
            const Code& inner = *param.inner;
            if (inner.form == Form::Ref || inner.form == Form::Obj)
                *static_cast<void**>(target) = clr::new_handle(new_object_of(inner.target));
            else if (inner.form == Form::Scalar || inner.form == Form::Enum)
                store_number(target, inner.ctype, 0, 0);
        }
        put_default(slot_.result);
    }

    // The object a HandleRef names: null for a null reference; Python objects
    // (kinds 2, 3, 6) are never .NET objects of a catalogued class.
    bool referenced(const HandleRef* reference, std::shared_ptr<clr::Object>& object) {
        if (!reference)
            throw_argument_null("source");
        if (reference->kind != vantrel::kHandleObject && reference->kind != vantrel::kHandleStruct)
            return false;
        if (reference->pointer)
            object = clr::resolve(reference->pointer);
        return true;
    }

    void** out_slot(size_t index) {
        auto** out = arg<void**>(args_, index);
        if (!out)
            throw_argument_null("result");
        return out;
    }

    void status(int64_t value) { put_number(ret_, slot_.result.ctype, value, static_cast<double>(value)); }

    void bridge_method() {
        const BridgeMethod name = slot_.bridge;
        const clr::TypeInfo* type = own_type();
        if (name == BridgeMethod::TypeOf) {
            *out_slot(0) = clr::new_handle(clr::type_object(type));
            status(1);
        } else if (name == BridgeMethod::CastTo || name == BridgeMethod::CastAs) {
            std::shared_ptr<clr::Object> object;
            if (slot_.params[0].form == Form::Obj) {
                // A reference class's btp_CastAs: the bare handle of a reference object.
                void* handle = arg<void*>(args_, 0);
                if (handle)
                    object = clr::resolve(handle);
                if (object && clr::is_assignable(object->type(), type)) {
                    *out_slot(1) = clr::new_handle(object);
                    status(1);
                } else {
                    status(0);
                }
            } else if (!referenced(arg<const HandleRef*>(args_, 0), object)) {
                status(0);
            } else if (!object) {
                // A null reference casts to a null object; `as` gives nothing.
                if (name == BridgeMethod::CastTo)
                    *out_slot(1) = nullptr;
                status(name == BridgeMethod::CastTo ? 1 : 0);
            } else if (clr::is_assignable(object->type(), type)) {
                *out_slot(1) = clr::new_handle(copy_if_value(object));
                status(1);
            } else {
                status(0);
            }
        } else if (name == BridgeMethod::CastFrom) {
            std::shared_ptr<clr::Object> self = clr::resolve(arg<void*>(args_, 0));
            void* type_handle = arg<void*>(args_, 1);
            if (!type_handle) {
                status(0);
                return;
            }
            auto target = clr::resolve_as<clr::TypeObject>(type_handle, "System.Type");
            if (clr::is_assignable(self->type(), target->represented())) {
                *out_slot(2) = clr::new_handle(copy_if_value(self));
                status(1);
            } else {
                status(0);
            }
        } else if (name == BridgeMethod::ReInterpretObj) {
            void* source = arg<void*>(args_, 0);
            void** out = out_slot(1);
            if (!source) {
                *out = nullptr;
                status(1);
                return;
            }
            std::shared_ptr<clr::Object> object = clr::resolve(source);
            if (!clr::is_assignable(object->type(), type))
                throw_invalid_cast(object->type(), type);
            *out = clr::new_handle(copy_if_value(object));
            status(1);
        } else if (name == BridgeMethod::IsAssignable) {
            status(assignable(slot_, arg<void*>(args_, 0)) ? 1 : 0);
        } else if (name == BridgeMethod::GetTpExtra) {
            put_pointer(ret_, clr::new_handle(clr::type_object(type)));
        } else if (name == BridgeMethod::SqItem) {
            status(2);
        } else {
            method();
        }
    }
};

// What a member returns when its body reported a .NET exception: -1 for the
// statuses whose failure is -1, otherwise 0 or null.
void put_failure(const Slot& slot, void* ret) {
    int64_t failure = 0;
    switch (slot.bridge) {
    case BridgeMethod::CastTo:
    case BridgeMethod::CastAs:
    case BridgeMethod::CastFrom:
    case BridgeMethod::SqItem: failure = -1; break;
    default: break;
    }
    if (slot.result.ctype == CType::Ptr)
        put_pointer(ret, nullptr);
    else if (slot.result.ctype == CType::Opt)
        *static_cast<catalogue::OptionalHandle*>(ret) = {0, nullptr};
    else
        put_number(ret, slot.result.ctype, failure, static_cast<double>(failure));
}

void generic_entry(ffi_cif*, void* ret, void** args, void* data) {
    Slot& slot = *static_cast<Slot*>(data);
    put_failure(slot, ret);
    clr::guard_void([&] { Call(slot, ret, args).run(); });
}

// The bridge methods the converters and casts call most (TypeOf,
// IsAssignable, CastTo, CastAs, ReInterpretObj) without the generic
// closure: typed C functions of their two C forms, int32_t(ptr) and
// int32_t(ptr, ptr), taken from fixed sets of instances each bound to one
// slot. IsAssignable is asked for every argument that is not an instance of
// a converter's class, so its cost is part of every overload tried before
// the one that fits. Each runs the member's generic body, test controls
// included, so it answers as the generic closure does.
constexpr size_t kTypedEntries = 1024;

struct TypedEntries {
    Slot* slots[kTypedEntries] = {};
    size_t used = 0; // under the catalogue's lock
};
TypedEntries g_one_pointer;
TypedEntries g_two_pointers;

// IsAssignable's body on its own, as the generic body runs it: status 0
// when it throws, the misreport control after the answer.
int32_t typed_is_assignable(const Slot& slot, void* argument) noexcept {
    int32_t status = 0;
    clr::guard_void([&] {
        status = assignable(slot, argument) ? 1 : 0;
        int32_t misreported = 0;
        if (bridge::misreport_if_asked(slot.delegate.c_str(), misreported))
            status = misreported;
    });
    return status;
}

int32_t typed_bridge_call(Slot& slot, void* first, void* second) noexcept {
    if (slot.bridge == BridgeMethod::IsAssignable)
        return typed_is_assignable(slot, first);
    // A result slot as libffi's, wide enough for any result form the
    // generic body may be told to write (only int32 statuses come here).
    ffi_sarg ret[2] = {0, 0};
    void* args[] = {&first, &second};
    put_failure(slot, ret);
    clr::guard_void([&] { Call(slot, ret, args).run(); });
    return static_cast<int32_t>(ret[0]);
}

template <size_t N>
int32_t one_pointer_at(void* first) {
    return typed_bridge_call(*g_one_pointer.slots[N], first, nullptr);
}

template <size_t N>
int32_t two_pointers_at(void* first, void* second) {
    return typed_bridge_call(*g_two_pointers.slots[N], first, second);
}

template <size_t... N>
constexpr std::array<int32_t (*)(void*), sizeof...(N)> one_pointer_table(std::index_sequence<N...>) {
    return {&one_pointer_at<N>...};
}

template <size_t... N>
constexpr std::array<int32_t (*)(void*, void*), sizeof...(N)> two_pointers_table(std::index_sequence<N...>) {
    return {&two_pointers_at<N>...};
}

const std::array<int32_t (*)(void*), kTypedEntries> kOnePointer =
    one_pointer_table(std::make_index_sequence<kTypedEntries>());
const std::array<int32_t (*)(void*, void*), kTypedEntries> kTwoPointers =
    two_pointers_table(std::make_index_sequence<kTypedEntries>());

// The slot's typed bridge entry, bound on first need; null when it has none
// (another member, another C form, or every entry of its form taken).
void* fast_entry_of(Catalogue& catalogue, Slot& slot) {
    if (slot.fast)
        return slot.fast;
    parse_slot(catalogue, slot);
    switch (slot.bridge) {
    case BridgeMethod::TypeOf:
    case BridgeMethod::IsAssignable:
    case BridgeMethod::CastTo:
    case BridgeMethod::CastAs:
    case BridgeMethod::ReInterpretObj: break;
    default: return nullptr;
    }
    if (slot.result.ctype != CType::I32)
        return nullptr;
    for (const Code& param : slot.params)
        if (param.ctype != CType::Ptr)
            return nullptr;
    if (slot.params.size() == 1 && g_one_pointer.used < kTypedEntries) {
        g_one_pointer.slots[g_one_pointer.used] = &slot;
        slot.fast = reinterpret_cast<void*>(kOnePointer[g_one_pointer.used++]);
    } else if (slot.params.size() == 2 && g_two_pointers.used < kTypedEntries) {
        g_two_pointers.slots[g_two_pointers.used] = &slot;
        slot.fast = reinterpret_cast<void*>(kTwoPointers[g_two_pointers.used++]);
    }
    return slot.fast;
}

// The slot's closure, made once; null when libffi refuses.
void* closure_of(Catalogue& catalogue, Slot& slot) {
    if (slot.code)
        return slot.code;
    parse_slot(catalogue, slot);
    slot.ffi_params.clear();
    for (const Code& param : slot.params)
        slot.ffi_params.push_back(ffi_type_of(param.ctype));
    if (ffi_prep_cif(&slot.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(slot.ffi_params.size()),
                     ffi_type_of(slot.result.ctype), slot.ffi_params.data()) != FFI_OK)
        return nullptr;
    void* code = nullptr;
    auto* closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
    if (!closure)
        return nullptr;
    if (ffi_prep_closure_loc(closure, &slot.cif, &generic_entry, &slot, code) != FFI_OK) {
        ffi_closure_free(closure);
        return nullptr;
    }
    slot.closure = closure;
    slot.code = code;
    return code;
}

Slot* find_slot(Catalogue& catalogue, const char* bridge_class, const char* method, bool& class_known) {
    class_known = false;
    if (!bridge_class || !method)
        return nullptr;
    auto entry = catalogue.by_bridge.find(bridge_class);
    if (entry == catalogue.by_bridge.end())
        return nullptr;
    class_known = true;
    index_class(*entry->second);
    auto slot = entry->second->slots.find(std::string_view(method));
    return slot == entry->second->slots.end() ? nullptr : &slot->second;
}

int resolve_generic(const char* assembly, const char* type_name, const char* method, void** out) {
    if (!assembly || std::strcmp(assembly, kAssembly) != 0)
        return clr::kTypeNotFound;
    Catalogue& catalogue = the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    bool class_known = false;
    Slot* slot = find_slot(catalogue, type_name, method, class_known);
    if (!slot)
        return class_known ? clr::kMethodNotFound : clr::kTypeNotFound;
    // A typed function bound when its class was first indexed.
    if (slot->typed) {
        *out = slot->function;
        return 0;
    }
    if (void* fast = fast_entry_of(catalogue, *slot)) {
        *out = fast;
        return 0;
    }
    void* code = closure_of(catalogue, *slot);
    if (!code)
        return clr::kRuntimeNotLoaded;
    *out = code;
    return 0;
}

void register_types(Catalogue& catalogue) {
    for (const auto& entry : catalogue.classes) {
        // A type another part of the assembly registered keeps its definition.
        const clr::TypeInfo* type = clr::find_type(entry->net_type);
        if (!type) {
            // An interface wrapper stands for a .NET interface too: the one it
            // extends (its catalogue base) is an interface it reaches.
            const bool wrapper = entry->kind == "interface-wrapper";
            const bool is_interface = entry->kind == "interface" || wrapper;
            std::vector<std::string> extended;
            if (wrapper && !entry->base.empty())
                extended.push_back(entry->base);
            type = clr::register_type(entry->net_type, wrapper ? std::string() : entry->base, extended,
                                      entry->kind == "value", is_interface);
        }
        entry->type = type;
        if (!type->factory)
            clr::set_factory(entry->net_type,
                             [](const clr::TypeInfo* made) { return std::make_shared<GenericObject>(made); });
        // The wrapper class: a static class of the bridge assembly.
        if (!clr::find_type(entry->bridge))
            clr::register_type(entry->bridge, "", {}, false);
    }
}

} // namespace

std::shared_ptr<clr::Object> copy_if_value(const std::shared_ptr<clr::Object>& object) {
    if (object && object->is_value_type())
        if (const auto* value = dynamic_cast<const ValueCopy*>(object.get()))
            return value->copy_value();
    return object;
}

namespace catalogue {

namespace {

// Whether the runtime has a function of the member registered outside the
// catalogue. Asked once per class while no registration happens in between.
bool runtime_has(ClassEntry& entry, std::string_view delegate) {
    const long long registrations = clr::delegate_registrations();
    if (entry.registrations_seen != registrations) {
        entry.runtime_has_none = !clr::has_delegate(entry.bridge, nullptr);
        entry.registrations_seen = registrations;
    }
    return !entry.runtime_has_none && clr::has_delegate(entry.bridge, &delegate);
}

} // namespace

bool define_raw(std::string_view net_type, std::string_view delegate, void* function, CType result,
                const CType* params, size_t count) {
    Catalogue& catalogue = the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    auto found = catalogue.by_type.find(net_type);
    if (found == catalogue.by_type.end()) {
        std::fprintf(stderr, "standin bridge: %.*s.%.*s is not in the catalogue\n", static_cast<int>(net_type.size()),
                     net_type.data(), static_cast<int>(delegate.size()), delegate.data());
        clr::bump("Standin.Catalogue.UnknownDelegate");
        return false;
    }
    ClassEntry& entry = *found->second;
    // Until the class is first used its member lines stay unread and the
    // function waits, unless the runtime already has a function of that
    // member, which this one replaces now.
    if (!entry.indexed && !runtime_has(entry, delegate)) {
        entry.pending.push_back({std::string(delegate), function, result, params, count});
        return true;
    }
    index_class(entry);
    return bind_typed(entry, delegate, function, result, params, count, true);
}

bool fits_raw(std::string_view net_type, std::string_view delegate, CType result, const CType* params,
              size_t count) {
    Catalogue& catalogue = the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    auto found = catalogue.by_type.find(net_type);
    if (found == catalogue.by_type.end())
        return false;
    const ClassEntry& entry = *found->second;
    if (!entry.indexed) {
        // The member's own line, found in the class's lines without
        // indexing them (the last of that name, as the index keeps).
        Slot unread;
        const std::string head = "slot|" + std::string(delegate) + "|";
        for (std::string_view rest = entry.body; !rest.empty();) {
            std::string_view line = next_line(rest);
            if (starts_with(line, head.c_str()))
                unread.line = line;
        }
        std::string_view fields[7];
        size_t field_count = 0;
        return !unread.line.empty() && split_fields(unread.line, '|', fields, field_count) && field_count == 6 &&
               has_signature(unread, result, params, count);
    }
    auto slot = entry.slots.find(delegate);
    return slot != entry.slots.end() && has_signature(slot->second, result, params, count);
}

bool fits_raw(std::string_view net_type, std::string_view delegate, CType result,
              const std::vector<CType>& params) {
    return fits_raw(net_type, delegate, result, params.data(), params.size());
}

void* defined_raw(std::string_view net_type, std::string_view delegate) {
    Catalogue& catalogue = the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    auto entry = catalogue.by_type.find(net_type);
    // A class not indexed, and without typed functions waiting, has none.
    if (entry == catalogue.by_type.end() || (!entry->second->indexed && entry->second->pending.empty()))
        return nullptr;
    index_class(*entry->second);
    auto found = entry->second->slots.find(delegate);
    return found == entry->second->slots.end() ? nullptr : found->second.function;
}

void refuse_unmodelled(std::string_view net_type, std::string_view delegate) {
    throw clr::NetException{"System.NotSupportedException",
                            clr::utf16(unmodelled_member(net_type, delegate) + " is not modelled by this build.")};
}

void journal_call(const std::string& net_type, const std::string& delegate,
                  const std::vector<const void*>& arguments) {
    const Slot* slot = nullptr;
    {
        Catalogue& catalogue = the_catalogue();
        std::lock_guard<std::mutex> lock(catalogue.mutex);
        auto entry = catalogue.by_type.find(net_type);
        if (entry != catalogue.by_type.end()) {
            index_class(*entry->second);
            auto found = entry->second->slots.find(delegate);
            if (found != entry->second->slots.end()) {
                parse_slot(catalogue, found->second);
                slot = &found->second;
            }
        }
    }
    if (slot)
        journal_arguments(*slot, const_cast<void* const*>(arguments.data()), arguments.size());
}

void journal_member(vantrel::ClrHandle h, const std::string& net_type, const std::string& delegate,
                    const std::vector<const void*>& arguments) {
    clr::resolve(h);
    journal_call(net_type, delegate, arguments);
}

const clr::TypeInfo* type_named(std::string_view net_type) {
    Catalogue& catalogue = the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    auto entry = catalogue.by_type.find(net_type);
    return entry == catalogue.by_type.end() ? nullptr : entry->second->type;
}

std::shared_ptr<clr::Object> new_bag(const std::string& net_type) {
    const clr::TypeInfo* type = clr::find_type(net_type);
    return type ? std::make_shared<GenericObject>(type) : nullptr;
}

namespace {

PropertyBag* as_bag(clr::Object& object) { return dynamic_cast<PropertyBag*>(&object); }

std::string hex_of(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace

bool bag_set_object(clr::Object& bag, const std::string& property, std::shared_ptr<clr::Object> value) {
    PropertyBag* self = as_bag(bag);
    if (!self)
        return false;
    self->bag_values[property] = object_value(std::move(value));
    return true;
}

bool bag_set_integer(clr::Object& bag, const std::string& property, int64_t value) {
    PropertyBag* self = as_bag(bag);
    if (!self)
        return false;
    Value stored;
    stored.kind = Value::Int;
    stored.integer = value;
    self->bag_values[property] = stored;
    return true;
}

std::shared_ptr<clr::Object> bag_object(clr::Object& bag, const std::string& property) {
    PropertyBag* self = as_bag(bag);
    if (!self)
        return nullptr;
    auto found = self->bag_values.find(property);
    return found == self->bag_values.end() || found->second.kind != Value::Object ? nullptr : found->second.object;
}

std::vector<std::pair<std::string, std::u16string>> bag_entries(clr::Object& bag) {
    std::vector<std::pair<std::string, std::u16string>> entries;
    PropertyBag* self = as_bag(bag);
    if (!self)
        return entries;
    for (const auto& property : self->bag_values) {
        const Value& value = property.second;
        std::u16string text;
        switch (value.kind) {
        case Value::Null: text = u"null"; break;
        case Value::Bool:
        case Value::Int: text = clr::utf16("int:" + std::to_string(value.integer)); break;
        case Value::Real: {
            char number[40];
            std::snprintf(number, sizeof number, "%.17g", value.real);
            text = clr::utf16(std::string("double:") + number);
            break;
        }
        case Value::Text: text = u"string:" + value.text; break;
        case Value::Bytes: text = clr::utf16("bytes:" + hex_of(value.bytes)); break;
        case Value::Object: text = clr::utf16("object:" + value.object->type()->name); break;
        }
        entries.emplace_back(property.first, text);
    }
    return entries;
}

} // namespace catalogue

void register_catalogue() {
    Catalogue& catalogue = the_catalogue();
    {
        std::lock_guard<std::mutex> lock(catalogue.mutex);
        if (!catalogue.loaded) {
            for (const char* const* part = kCatalogueParts; *part != nullptr; ++part)
                read_classes(catalogue, *part);
            catalogue.loaded = true;
        }
        register_types(catalogue);
    }
    // Before the classes with behaviour of their own, which may answer for
    // the enumerable of their hash themselves.
    generic::register_generic_collections();
    register_math_types();
    register_utility_classes();
    register_root_classes();
    register_io_options();
    register_gltf_metadata();
    register_curve_classes();
    cameras::register_cameras();
    animation::register_animation();
    deformers::register_deformers();
    materials::register_materials();
    mesh::register_meshes();
    mesh::register_tri_meshes();
    mesh::register_ply_format();
    render::register_render();
    render::register_codecs();
    solids::register_primitives();
    solids::register_solids();
    surfaces::register_surfaces();
    clr::set_fallback_resolver(&resolve_generic);
}

} // namespace bridge

extern "C" CLR_API void* standin_generic_delegate(const char* type_name, const char* method) {
    clr::complete_assemblies();
    bridge::Catalogue& catalogue = bridge::the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    bool class_known = false;
    bridge::Slot* slot = bridge::find_slot(catalogue, type_name, method, class_known);
    return slot ? bridge::closure_of(catalogue, *slot) : nullptr;
}

extern "C" CLR_API void* standin_generic_object(const char* type_name) {
    const clr::TypeInfo* type = type_name ? clr::find_type(type_name) : nullptr;
    return type ? clr::new_handle(std::make_shared<bridge::GenericObject>(type)) : nullptr;
}

// Test only: the next call of the bridge method `delegate` (of any catalogued
// class, enum class or interface, or ObjectHost's GetObjType and GetStcType)
// reports System.InvalidOperationException "Misreported failure" after it
// answered, and returns `status`. A null delegate disarms.
extern "C" CLR_API void standin_misreport_next_bridge(const char* delegate, int status) {
    std::lock_guard<std::mutex> lock(bridge::g_misreport_mutex);
    bridge::g_misreport_delegate = delegate ? delegate : "";
    bridge::g_misreport_status = status;
    bridge::g_misreport_armed.store(!bridge::g_misreport_delegate.empty(), std::memory_order_release);
}

// Test only: reads more catalogue lines (classes and their slots) into the
// catalogue and registers their types, so that a check can make the generic
// closure of any code the generator writes (standin_generic_delegate). The
// number of lines not understood.
extern "C" CLR_API int standin_catalogue_extra(const char* text) {
    clr::complete_assemblies();
    bridge::Catalogue& catalogue = bridge::the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    // Kept for the process (the entries read it in place), and read whole at
    // once, so that every line not understood is counted now.
    catalogue.extra_texts.push_back(std::make_unique<std::string>(text ? text : ""));
    const size_t first = catalogue.classes.size();
    int refused = bridge::read_classes(catalogue, *catalogue.extra_texts.back(), true);
    for (size_t i = first; i < catalogue.classes.size(); ++i)
        refused += bridge::index_class(*catalogue.classes[i]);
    bridge::register_types(catalogue);
    return refused;
}

// Test only: the catalogued methods (and static methods) without behaviour of
// their own, which refuse with System.NotSupportedException naming the
// member: one line each, "<bridge class>|<delegate>|<.NET type>|<member>|
// <parameter codes>|<result code>", class by class in catalogue order, each
// class's by delegate name. The text lives until the next call.
extern "C" CLR_API const char* standin_unmodelled_methods() {
    clr::complete_assemblies();
    bridge::Catalogue& catalogue = bridge::the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    static std::string listed;
    listed.clear();
    for (const auto& entry : catalogue.classes) {
        if (entry->check_only)
            continue;
        bridge::index_class(*entry);
        for (auto& named : entry->slots) {
            bridge::Slot& slot = named.second;
            bridge::parse_slot(catalogue, slot);
            if (slot.typed || (slot.kind != bridge::Kind::Method && slot.kind != bridge::Kind::Static))
                continue;
            std::string codes;
            for (size_t i = 0; i < slot.params.size(); ++i)
                codes += (i ? "," : "") + slot.params[i].text;
            listed += entry->bridge + "|" + slot.delegate + "|" + entry->net_type + "|" +
                      bridge::unmodelled_member(entry->net_type, slot.delegate) + "|" + codes + "|" +
                      slot.result.text + "\n";
        }
    }
    return listed.c_str();
}

// Test only: how much of the catalogue has been read: the classes known, the
// classes whose member lines are indexed, and the members whose lines are
// read whole (those with a generic closure, or checked against one).
extern "C" CLR_API void standin_catalogue_read(int* classes, int* indexed, int* members_read) {
    clr::complete_assemblies();
    bridge::Catalogue& catalogue = bridge::the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    int counts[3] = {0, 0, 0};
    for (const auto& entry : catalogue.classes) {
        ++counts[0];
        counts[1] += entry->indexed ? 1 : 0;
        for (const auto& slot : entry->slots)
            counts[2] += slot.second.parsed ? 1 : 0;
    }
    if (classes)
        *classes = counts[0];
    if (indexed)
        *indexed = counts[1];
    if (members_read)
        *members_read = counts[2];
}

// Test only: indexes every class and reads every member whole, and checks
// that the C signature a typed function is checked against (read from the
// member's line alone) is the one of its codes. The number of lines not
// understood plus the number of members whose two readings differ, each
// named on stderr.
extern "C" CLR_API int standin_catalogue_verify() {
    clr::complete_assemblies();
    bridge::Catalogue& catalogue = bridge::the_catalogue();
    std::lock_guard<std::mutex> lock(catalogue.mutex);
    int faults = 0;
    for (const auto& entry : catalogue.classes) {
        faults += bridge::index_class(*entry);
        for (auto& named : entry->slots) {
            bridge::Slot& slot = named.second;
            bridge::parse_slot(catalogue, slot);
            std::vector<bridge::catalogue::CType> params;
            for (const bridge::Code& param : slot.params)
                params.push_back(param.ctype);
            bridge::Slot unread;
            unread.line = slot.line;
            if (!bridge::has_signature(unread, slot.result.ctype, params.data(), params.size())) {
                std::fprintf(stderr, "standin bridge: %s.%s: its line and its codes give different signatures\n",
                             entry->net_type.c_str(), slot.delegate.c_str());
                ++faults;
            }
        }
    }
    return faults;
}
