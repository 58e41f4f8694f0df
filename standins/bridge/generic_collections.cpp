// The generic bridge classes of "Zantor.WrpGen.Generic" and the lists and
// enumerators behind them (generic_collections.h). Their hashes, element
// types and enumerator forms come from the catalogue's generic part, the
// lines the module's generic types are generated from.
#include "generic_collections.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "driver.h"
#include "scene_model.h"

// The catalogue's generic part (generated, src/generated/standin_generic.cpp).
extern const char standin_catalogue_generic[];

namespace bridge {
namespace generic {
namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;
using Objects = std::vector<std::shared_ptr<clr::Object>>;

// Implements the list, array, collection and enumerator delegates of the generic .NET types, with
// their boxed elements and test switches. register_generic_collections parses the catalogue into
// one ElementType per hash, registers the .NET types over it, then binds delegate templates
// instantiated with the codec its form letter selects. A call resolves its handle to an
// ElementList, converts the argument through the codec, journals if asked, and acts on the list.
// Enumerators run over a snapshot. Raw ElementType pointers are kept throughout, so entries must
// stay in the map once parsed.
constexpr const char* kNamespace = "Zantor.WrpGen.Generic.";

std::string generic_name(const char* generic, const std::string& element) {
    // Spells the name as .NET reflection does, with the arity mark and the argument in brackets:
    // "List" and "System.Int32" give "System.Collections.Generic.List`1[System.Int32]". element_of
    // undoes this, so the two have to keep the same form.
    return std::string("System.Collections.Generic.") + generic + "`1[" + element + "]";
}

// ---------------------------------------------------------------------------
// The hashes
// ---------------------------------------------------------------------------

struct Hashes {
    // A std::map keeps its nodes in place as it grows, which is what lets lists, enumerators and
    // type factories hold plain pointers to these entries.
    std::map<std::string, ElementType> elements;  // by hash
    // Lets collection_from_python get from the element name inside a parameter type to the hash
    // that new_list and new_array need.
    std::map<std::string, std::string> by_net;     // element .NET type -> hash
};

Hashes& hashes() {
    // Allocated and not deleted, so objects that are still alive while the process shuts down can
    // go on reading their ElementType.
    static Hashes& made = *new Hashes(); // its types live as long as the process
    return made;
}

// The fields of `text` between separators, as views into it (the catalogue
// text is read in place).
std::vector<std::string_view> split(std::string_view text, char separator) {
    // Empty fields are kept, so field positions stay fixed: "a||b" gives three parts, the middle
    // one empty. Text without a separator gives one part, and even empty text gives one empty
    // part, so calling back() on the result is valid.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// "System.Collections.Generic.IEnumerator`1[T]" -> "T".
std::string element_of(const std::string& net) {
    // The text is taken from after the first "`1[" up to the last character, which is assumed to
    // be the closing bracket; this keeps nested generics whole. For "List`1[A]" open is 4 and the
    // size 9, so one character is taken from position 7: "A". A name without the mark gives an
    // empty string.
    const size_t open = net.find("`1[");
    return open == std::string::npos ? std::string() : net.substr(open + 3, net.size() - open - 4);
}

// Turns the type code of MoveNext's out parameter into the letter that Enumerator::store switches
// on: 'W' a plain handle, 'B' a HandleRef, 'F' a Python object, and 'I', 'U' and 'D' raw numbers.
// The first three match by prefix because more text follows the code; the numbers must match
// exactly. An unknown code gives 0, which store treats like 'W'.
char rule_of(std::string_view out_code) {
    if (out_code.compare(0, 8, "out:obj:") == 0)
        return 'W';
    if (out_code.compare(0, 8, "out:ref:") == 0)
        return 'B';
    if (out_code.compare(0, 10, "out:pyobj:") == 0)
        return 'F';
    if (out_code == "out:i32")
        return 'I';
    if (out_code == "out:u16")
        return 'U';
    if (out_code == "out:f64")
        return 'D';
    return 0;
}

// The lines of the generic part that read_hashes reads: the class lines and
// the member lines of `delegate` (their fields split as split() does), each
// handed to `use` with the fields of the line.
template <class F>
void each_line(std::string_view delegate, F use) {
    // The closing bar is part of the prefix, so a delegate whose name merely begins with the
    // wanted one is not picked up: "slot|Sort|" does not match a line for "SortBy".
    const std::string slot_prefix = "slot|" + std::string(delegate) + "|";
    std::string_view rest = standin_catalogue_generic;
    // Walks the text line by line without copying it. A last line without a newline is still
    // handled: find gives npos, substr then takes the remainder, and rest becomes empty to end the
    // loop. The views passed to `use` point into the static catalogue text and so stay valid after
    // the call.
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.compare(0, 6, "class|") == 0 || line.compare(0, slot_prefix.size(), slot_prefix) == 0)
            use(split(line, '|'));
    }
}

// The enumerator classes of the generic part give each hash, its element
// type and its enumerator's form.
void read_hashes() {
    // Runs two passes over the text. The enumerator pass must come first, because the collection
    // pass looks at the rule it stored to choose between the forms 'P' and 'R'.
    Hashes& all = hashes();
    // Carries the hash of the latest class line over to the slot lines below it, since a slot line
    // does not say which class it belongs to. Both passes rely on this line order.
    std::string hash;
    const std::string prefix = std::string(kNamespace) + "SiApiEnumerator_";
    each_line("MoveNext", [&](const std::vector<std::string_view>& fields) {
        if (fields[0] == "class" && fields.size() == 5) {
            // A class that is not an enumerator clears the hash, so that its own slot lines are
            // not credited to the enumerator class before it.
            hash = fields[1].compare(0, prefix.size(), prefix) == 0 ? fields[1].substr(prefix.size()) : "";
            if (!hash.empty()) {
                ElementType& element = all.elements[hash];
                element.hash = hash;
                element.net = element_of(std::string(fields[2]));
                // The reverse entry is made in the same step as the element, so a hash found by
                // .NET name has its ElementType too.
                all.by_net[element.net] = hash;
            }
        } else if (fields[0] == "slot" && fields.size() == 6 && !hash.empty() && fields[1] == "MoveNext") {
            // The codes are comma separated and the element's out parameter comes last, so only
            // the last code decides the rule.
            const std::vector<std::string_view> codes = split(fields[4], ',');
            all.elements[hash].rule = rule_of(codes.back());
        }
    });
    // The form of the elements the collection delegates take and hand back,
    // from the SqContains line of any collection class of the hash.
    std::string collection_hash;
    // The full prefixes are built once, before the walk, rather than again for each class line.
    std::vector<std::string> collection_prefixes;
    for (const char* kind : {"SiApiCntList_", "SiApiList_", "SiApiArray_", "SiApiCntCollection_"})
        collection_prefixes.push_back(std::string(kNamespace) + kind);
    each_line("SqContains", [&](const std::vector<std::string_view>& fields) {
        if (fields[0] == "class" && fields.size() == 5) {
            // Cleared first, then set by whichever prefix matches, so that slot lines of an
            // unrelated class find an empty hash and are skipped.
            collection_hash.clear();
            for (const std::string& full : collection_prefixes)
                if (fields[1].compare(0, full.size(), full) == 0)
                    collection_hash = fields[1].substr(full.size());
        } else if (fields[0] == "slot" && fields.size() == 6 && !collection_hash.empty() && fields[1] == "SqContains") {
            const std::string_view code = split(fields[4], ',').back();
            // The form letter is the codec that define_delegates_of will pick. It differs from the
            // rule, which covers enumerators: a "ref:" element whose enumerator also hands out a
            // HandleRef may be implemented in Python and gets 'P', while other "ref:" elements get
            // 'R'. A code with no match leaves 0, and no collection delegates are bound for it.
            char form = 0;
            if (code.compare(0, 4, "obj:") == 0)
                form = 'H';
            else if (code.compare(0, 4, "ref:") == 0)
                form = all.elements[collection_hash].rule == 'B' ? 'P' : 'R';
            else if (code == "i32")
                form = 'I';
            else if (code == "u16")
                form = 'U';
            else if (code == "f64")
                form = 'D';
            else if (code == "str")
                form = 'S';
            else if (code == "bytes")
                form = 'Y';
            else if (code == "var")
                form = 'V';
            // When several collection classes share one hash, each writes the form again and the
            // last one read stands.
            all.elements[collection_hash].form = form;
        }
    });
}

// A boxed number, string or byte array kept in a list of such elements:
// equal by value (a string as .NET compares strings), ordered by value.
class BoxedValue final : public clr::Object {
public:
    // Tells which of the four payload members is in use; the others keep their defaults. Whole
    // numbers of different widths and Booleans share Int and differ only in their type name.
    enum Kind { Int, Real, Text, Bytes };
    BoxedValue(const clr::TypeInfo* type, Kind kind) : Object(type), kind(kind) {}
    Kind kind;
    int64_t integer = 0;
    double real = 0;
    std::u16string text;
    std::vector<uint8_t> bytes;

    bool Equals(const Object* other) override {
        auto* that = dynamic_cast<const BoxedValue*>(other);
        // The kind is compared before the payload, so a Text and a Bytes element do not count as
        // equal merely because both have an unused integer of 0.
        if (!that || that->kind != kind)
            return false;
        switch (kind) {
        case Int: return integer == that->integer;
        // The second half makes NaN equal to NaN, as Double.Equals does in .NET. With == alone, a
        // NaN stored in a list could not be found or removed again.
        case Real: return real == that->real || (real != real && that->real != that->real);
        case Text: return text == that->text;
        case Bytes: return bytes == that->bytes;
        }
        return false;
    }
    // Equal values must hash alike, and they do: a Real is cut to its whole part, so 2.5 and 2.75
    // share the hash 2, and 0.0 and -0.0 both give 0. Text and Bytes leave integer at 0 and so all
    // share one hash, which is coarse but consistent with Equals.
    int32_t GetHashCode() override { return static_cast<int32_t>(kind == Real ? static_cast<int64_t>(real) : integer); }
    std::u16string ToString() override { return kind == Text ? text : Object::ToString(); }
};

// ---------------------------------------------------------------------------
// Test controls
// ---------------------------------------------------------------------------

std::mutex g_controls;
// This switch and the ones below are set by the exported standin_generic_* functions and read by
// delegates, with g_controls held on both sides.
bool g_journal = false;
bool g_decline = false;
// Name of the delegate that is to misreport; empty means none is armed. It is cleared by the call
// that matches it, so arming it affects one call.
std::string g_misreport;
int32_t g_misreport_status = 0;
// How the next GetEnumerator answers: 1 a null handle, 2 the Python object in g_next_object,
// anything else a real enumerator. The call that reads it resets it to 0.
int g_next_enumerator = 0;
// Kept as a bare pointer with no reference taken here, so whoever sets it has to keep the object
// alive until GetEnumerator has handed it out.
PyObject* g_next_object = nullptr;
int32_t g_yes = 1;

// The yes answer of Remove and SqContains (any nonzero int32).
int32_t yes() {
    // Reading under the lock and returning a copy means that no lock is held while a delegate
    // works on its list. The small readers below follow the same pattern.
    std::lock_guard<std::mutex> lock(g_controls);
    return g_yes;
}

bool journaling() {
    std::lock_guard<std::mutex> lock(g_controls);
    return g_journal;
}

bool declining() {
    std::lock_guard<std::mutex> lock(g_controls);
    return g_decline;
}

// Whether this call of the delegate is to misreport, and with which status.
bool misreported(const char* delegate, int32_t& status) {
    std::lock_guard<std::mutex> lock(g_controls);
    // A call of another delegate leaves the setting armed. Armed for "Pop" with status 5, a
    // SqGetItem passes untouched, and the next Pop that gets as far as its check reports an
    // exception and returns 5.
    if (g_misreport.empty() || g_misreport != delegate)
        return false;
    g_misreport.clear();
    status = g_misreport_status;
    return true;
}

// Sends an exception to the reporting side without throwing, so the caller can still return a
// status of its choice. That mismatch between status and pending exception is what the misreport
// switch is for.
void report_misreported() { clr::report_exception({"System.InvalidOperationException", u"Misreported failure"}); }

// An element as the journal shows it.
std::string describe(const std::shared_ptr<clr::Object>& item) {
    // Uses the notation the test controls parse for null, numbers, text and named objects: "n",
    // "i:5", "s:abc", "o:Cube". standin_generic_describe and the journal both print elements
    // through here, so a change of form shows in both.
    if (!item)
        return "n";
    if (auto* value = dynamic_cast<const BoxedValue*>(item.get())) {
        switch (value->kind) {
        case BoxedValue::Int: return "i:" + std::to_string(value->integer);
        case BoxedValue::Real: {
            char text[64];
            // Seventeen significant digits are enough to get the same double back when the text is
            // parsed, at the price of long output for values such as 0.1.
            std::snprintf(text, sizeof text, "d:%.17g", value->real);
            return text;
        }
        case BoxedValue::Text: return "s:" + clr::utf8(value->text);
        case BoxedValue::Bytes: {
            std::string text = "x:";
            // Room for two hex digits and the terminating null that snprintf writes.
            char digits[3];
            for (uint8_t byte : value->bytes) {
                std::snprintf(digits, sizeof digits, "%02x", byte);
                text += digits;
            }
            return text;
        }
        }
    }
    // Objects of the object model show their name when they have one; an unnamed one falls through
    // to its type name, as objects of other classes do.
    if (auto* named = dynamic_cast<scene::Q3DObjectModel*>(item.get()))
        if (named->name)
            return "o:" + clr::utf8(*named->name);
    return "o:" + item->type()->name;
}

template <class... Parts>
void trace(const char* bridge_class, const ElementList& list, const char* delegate, const Parts&... parts) {
    // Builds a line such as "SiApiList_<hash>.Insert 0 o:Cube": bridge class, hash and delegate,
    // then the arguments parted by spaces. The delegates test journaling() first, so the text is
    // not put together when the journal is off.
    std::string line = std::string(bridge_class) + "_" + list.element()->hash + "." + delegate;
    ((line += " ", line += parts), ...);
    clr::journal_record(line);
}

// Widens to 64 bits and so takes int32 arguments as they are; trace needs its parts as text it can
// append.
std::string number(int64_t value) { return std::to_string(value); }

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

[[noreturn]] void throw_out_of_range() {
    throw_net("System.ArgumentOutOfRangeException",
              "Index was out of range. Must be non-negative and less than the size of the collection. "
              "(Parameter 'index')");
}

std::shared_ptr<ElementList> list_of(ClrHandle handle) {
    // The handle's object passes through scene::own before the cast, as in element_in, so the list
    // is held by its own pointer. The unstripped object is kept beside it because the error text
    // below needs its type name.
    std::shared_ptr<clr::Object> object = clr::resolve(handle);
    auto list = std::dynamic_pointer_cast<ElementList>(scene::own(object));
    if (!list)
        throw_net("System.NotSupportedException", "The collection '" + object->type()->name + "' is not supported.");
    return list;
}

// An element handed in: null, or an object of the list's element type (its
// own pointer, without the anchors of the handle that named it).
std::shared_ptr<clr::Object> element_in(const ElementList& list, ClrHandle handle) {
    // A null handle is a valid null element and skips the type check. Codecs that must refuse a
    // missing argument test their own pointer before they come here.
    if (!handle)
        return nullptr;
    std::shared_ptr<clr::Object> object = scene::own(clr::resolve(handle));
    const clr::TypeInfo* wanted = list.element()->type;
    // The check comes before the caller touches its list, so a refused element leaves the list
    // unchanged. Assignable is enough: an object of a derived type or of an implementing class
    // passes too.
    if (!clr::is_assignable(object->type(), wanted))
        throw_net("System.InvalidCastException", "Unable to cast object of type '" + object->type()->name +
                                                     "' to type '" + wanted->name + "'.");
    return object;
}

size_t checked_index(const ElementList& list, int32_t index) {
    // The sign is tested first, since a negative index cast to size_t would turn into a huge
    // number. A negative index is out of range here and is not counted from the end; the caller
    // has to resolve it before.
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw_out_of_range();
    return static_cast<size_t>(index);
}

// The same range test as checked_index, without a throw, for the delegates that answer a bad index
// with status 2.
bool inside(const ElementList& list, int32_t index) { return index >= 0 && static_cast<size_t>(index) < list.size(); }

// A position read as Python reads a list index: negative from the end, then
// clamped to 0 .. size.
size_t clamped(int64_t index, size_t size) {
    // The work is done in int64, so adding the size to an int32 index cannot overflow. With size
    // 5, -2 gives 3, -9 gives -4 and then 0, and 12 gives 5. The result may equal the size, so it
    // is an insertion point or an end bound, not always a readable position.
    const int64_t n = static_cast<int64_t>(size);
    if (index < 0)
        index += n;
    return static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(index, 0), n));
}

// The elements of a source a list takes whole: another list (or the list
// itself) of elements of its type, as they are now. False: declined.
bool source_items(const ElementList& list, const HandleRef* source, Objects& items) {
    // Only handle kinds can name a .NET list; a Python source, a null pointer or the decline
    // switch all give false. The delegates turn that into the status 0, without an exception.
    if (!source || (source->kind != vantrel::kHandleObject && source->kind != vantrel::kHandleStruct) ||
        !source->pointer || declining())
        return false;
    auto other = std::dynamic_pointer_cast<ElementList>(scene::own(clr::resolve(source->pointer)));
    // Checks element types in the direction of storing: each source element has to fit the target.
    // A list of a derived class can feed a list of its base, but not the other way round.
    if (!other || !clr::is_assignable(other->element()->type, list.element()->type))
        return false;
    // A snapshot and not a reference, so the source may be the target itself: its contents are
    // fixed before the first change.
    items = other->snapshot();
    return true;
}

bool same(const std::shared_ptr<clr::Object>& a, const std::shared_ptr<clr::Object>& b) {
    // Object.Equals: identity for reference objects, the value for value
    // structs and boxed values, the Python object for an implementation.
    return a.get() == b.get() || (a && b && a->Equals(b.get()));
}

// Comparer<T>.Default of the stand-in: nulls first, then objects by name.
bool element_less(const std::shared_ptr<clr::Object>& a, const std::shared_ptr<clr::Object>& b) {
    // Null sorts before non-null, and two nulls are equivalent: with both null, `!a && b` is false
    // in either order, as a strict ordering needs.
    if (!a || !b)
        return !a && b;
    auto* u = dynamic_cast<const BoxedValue*>(a.get());
    auto* v = dynamic_cast<const BoxedValue*>(b.get());
    // Boxed values compare only within one kind. A mix of kinds, or two byte arrays, goes on to
    // the object comparison, where the casts give null and the comparison throws.
    if (u && v && u->kind == v->kind) {
        switch (u->kind) {
        case BoxedValue::Int: return u->integer < v->integer;
        case BoxedValue::Real: return u->real < v->real;
        case BoxedValue::Text: return u->text < v->text;
        case BoxedValue::Bytes: break;
        }
    }
    auto* x = dynamic_cast<scene::Q3DObjectModel*>(a.get());
    auto* y = dynamic_cast<scene::Q3DObjectModel*>(b.get());
    if (!x || !y)
        throw_net("System.InvalidOperationException", "Failed to compare two elements in the array.");
    // Among objects of the model the unnamed come first, by the same pattern as for nulls above;
    // two unnamed ones are equivalent and keep their order in a stable sort.
    if (!x->name || !y->name)
        return !x->name && y->name;
    return *x->name < *y->name;
}

// ---------------------------------------------------------------------------
// Elements of the value kinds
// ---------------------------------------------------------------------------

const clr::TypeInfo* value_type_named(const char* name, bool is_value) {
    // Registers on first use and finds the type again later. is_value therefore matters only when
    // the name is not yet known; a type already registered keeps its own setting.
    const clr::TypeInfo* type = clr::find_type(name);
    return type ? type : clr::register_type(name, "", {}, is_value);
}

std::shared_ptr<BoxedValue> boxed(const char* type, BoxedValue::Kind kind, bool is_value) {
    // Makes the element with its payload still at the default; the boxed_* helpers fill in the one
    // member that belongs to the kind.
    return std::make_shared<BoxedValue>(value_type_named(type, is_value), kind);
}

std::shared_ptr<clr::Object> boxed_int(const char* type, int64_t value) {
    // The .NET type name is the caller's choice, so Int32, Int64, UInt16 and Boolean elements
    // share this path. The name matters later: built() looks at it to tell a Boolean from a
    // number.
    auto made = boxed(type, BoxedValue::Int, true);
    made->integer = value;
    return made;
}

std::shared_ptr<clr::Object> boxed_real(double value) {
    auto made = boxed("System.Double", BoxedValue::Real, true);
    made->real = value;
    return made;
}

std::shared_ptr<clr::Object> boxed_text(std::u16string value) {
    auto made = boxed("System.String", BoxedValue::Text, false);
    made->text = std::move(value);
    return made;
}

std::shared_ptr<clr::Object> boxed_bytes(std::vector<uint8_t> value) {
    auto made = boxed("System.Byte[]", BoxedValue::Bytes, false);
    made->bytes = std::move(value);
    return made;
}

const BoxedValue* as_boxed(const std::shared_ptr<clr::Object>& object) {
    // Gives null for a null element as well as for one that is not boxed, so callers can test the
    // result alone.
    return dynamic_cast<const BoxedValue*>(object.get());
}

PyObject* new_none() {
    // The callback table is set by the module at run time, so its absence is reported as a .NET
    // exception rather than followed as a null pointer.
    const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
    if (!api)
        throw_net("System.InvalidOperationException", "The object callbacks are not registered.");
    return api->new_none();
}

// A handle of an element handed out: a value struct is copied, as .NET boxes
// a copy; anything else is handed out as the model hands out its objects.
ClrHandle hand_out(const std::shared_ptr<clr::Object>& object) {
    // Copying keeps a caller who changes the returned struct from changing the stored one. A boxed
    // value is also a value type at times but goes the plain way: nothing in its handle lets the
    // caller alter it as a struct.
    if (object && object->is_value_type() && !as_boxed(object))
        return clr::new_handle(copy_if_value(object));
    return scene::handle_for(object);
}

// A new Python object for an element of the String, byte-array or Object
// kinds (null with the Python error pending when building failed).
PyObject* built(const std::shared_ptr<clr::Object>& object);

// The element of a list of Int32 arrays handed over as a Python list (kind
// 2) or sequence (kind 3): read through the module's callbacks into a new
// Int32 array, during the call; the Python object is not kept.
std::shared_ptr<clr::Object> int32_array_from_python(PyObject* object, bool is_list);

// The codecs of the element kinds: how the element a delegate receives
// becomes a stored object, and how a stored object is handed back.
struct HandleCodec {
    using In = ClrHandle;
    using Out = ClrHandle;
    // Codecs share one shape: In and Out are the C types in the delegate's signature, in() makes
    // the element to store, out() hands one back, and none() is the fallback given to guard when
    // the result itself is the element.
    static std::shared_ptr<clr::Object> in(const ElementList& list, In item) { return element_in(list, item); }
    static Out out(const std::shared_ptr<clr::Object>& object) { return scene::handle_for(object); }
    static Out none() { return nullptr; }
};

// Codec for elements passed as a HandleRef and handed back as a plain handle. Value structs are
// copied on the way in and again on the way out, so the stored element is shared with neither
// side.
struct RefCodec {
    using In = const HandleRef*;
    using Out = ClrHandle;
    static std::shared_ptr<clr::Object> in(const ElementList& list, In item) {
        // A null HandleRef is a missing argument and throws, while a HandleRef whose pointer is
        // null is a null element and is stored. The same distinction holds in ImplementableCodec.
        if (!item)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'item')");
        if (item->kind == vantrel::kHandlePyObject || item->kind == vantrel::kHandlePySequence) {
            // A Python object is accepted only where the element type is an Int32 array, because
            // that is the one conversion done below. The test comes before the Python object is
            // touched.
            if (list.element()->net != "System.Int32[]")
                throw_net("System.NotSupportedException", "A Python object cannot stand for a " + list.element()->net +
                                                              ".");
            // The reference kind also says how to read the object: kHandlePyObject means a list,
            // kHandlePySequence a general sequence.
            return int32_array_from_python(static_cast<PyObject*>(item->pointer),
                                           item->kind == vantrel::kHandlePyObject);
        }
        return copy_if_value(element_in(list, item->pointer));
    }
    static Out out(const std::shared_ptr<clr::Object>& object) { return hand_out(object); }
    static Out none() { return nullptr; }
};

// An interface Python code may implement: a Python implementation (kind 2)
// is kept as the object itself, with a reference, and handed back as kind 2.
class HeldPython final : public clr::Object {
public:
    // Takes its own reference, so the Python object lives at least as long as the element,
    // whatever the caller does with its reference. The destructor gives it back.
    HeldPython(const clr::TypeInfo* type, PyObject* object) : Object(type), object(object) {
        if (object)
            clr::callbacks().object_api->add_ref(object);
    }
    ~HeldPython() override {
        // The table is tested again because the element can be destroyed at a time when the
        // callbacks are no longer set; the reference is then left alone.
        if (object && clr::callbacks().object_api)
            clr::callbacks().object_api->release(object);
    }
    bool Equals(const Object* other) override {
        // Two wrappers are equal when they hold the same Python object. This is needed because
        // in() makes a new wrapper for each argument, so comparing wrapper addresses would not
        // find an object that was added before.
        auto* that = dynamic_cast<const HeldPython*>(other);
        return that && that->object == object;
    }
    PyObject* object;
};

// Codec for interfaces with either kind of implementation. Both directions use HandleRef, whose
// kind field tells a Python object from a .NET handle.
struct ImplementableCodec {
    using In = const HandleRef*;
    using Out = HandleRef;
    static std::shared_ptr<clr::Object> in(const ElementList& list, In item) {
        if (!item)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'item')");
        if (item->kind == vantrel::kHandlePyObject)
            return std::make_shared<HeldPython>(list.element()->type, static_cast<PyObject*>(item->pointer));
        return element_in(list, item->pointer);
    }
    static Out out(const std::shared_ptr<clr::Object>& object) {
        // Unwraps to the Python object itself, so Python gets back the object it stored and not a
        // handle of the wrapper.
        if (auto* held = dynamic_cast<HeldPython*>(object.get()))
            return HandleRef{vantrel::kHandlePyObject, held->object};
        return HandleRef{vantrel::kHandleObject, scene::handle_for(object)};
    }
    static Out none() { return HandleRef{vantrel::kHandleObject, nullptr}; }
};

// V is the C type in the delegate's signature and Type the .NET name given to the boxed element.
// Type has to be a named array, since a template argument cannot be a string literal.
template <class V, const char* Type>
struct IntegerCodec {
    using In = V;
    using Out = V;
    static std::shared_ptr<clr::Object> in(const ElementList&, In item) { return boxed_int(Type, item); }
    static Out out(const std::shared_ptr<clr::Object>& object) {
        // A null element reads as 0. This matters for new_array, which fills its slots with null:
        // an Int32 array of length 3 then reads as three zeros, like a fresh .NET array.
        const BoxedValue* value = as_boxed(object);
        return value ? static_cast<V>(value->integer) : V();
    }
    static Out none() { return V(); }
};
// These names are compared as text elsewhere, in boxed_number and built's neighbours, so they must
// match the registered .NET names exactly.
constexpr char kInt32[] = "System.Int32";
constexpr char kUInt16[] = "System.UInt16";
using Int32Codec = IntegerCodec<int32_t, kInt32>;
using UInt16Codec = IntegerCodec<uint16_t, kUInt16>;

struct DoubleCodec {
    using In = double;
    using Out = double;
    static std::shared_ptr<clr::Object> in(const ElementList&, In item) { return boxed_real(item); }
    static Out out(const std::shared_ptr<clr::Object>& object) {
        const BoxedValue* value = as_boxed(object);
        // As with the integers, an empty slot reads as 0.0 and not as an error.
        return value ? value->real : 0.0;
    }
    static Out none() { return 0.0; }
};

// Shared out half of the codecs whose elements leave as Python objects; the derived codecs add In
// and in().
struct BuiltOut {
    using Out = PyObject*;
    static Out out(const std::shared_ptr<clr::Object>& object) {
        PyObject* made = built(object);
        // A null result would look like a missing element to the caller, so it becomes a .NET
        // exception. A null element is no such case: built() gives the None object for it.
        if (!made)
            throw_net("System.InvalidOperationException", "The element cannot be handed to Python.");
        return made;
    }
    static Out none() { return nullptr; }
};

struct StringCodec : BuiltOut {
    using In = const vantrel::StringRef*;
    static std::shared_ptr<clr::Object> in(const ElementList&, In item) {
        if (!item)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'item')");
        // A negative length stands for a null string and is stored as a null element; length 0
        // goes on and makes an empty string.
        if (item->length < 0)
            return nullptr;
        return boxed_text(clr::string_ref_text(*item));
    }
};

struct BytesCodec : BuiltOut {
    using In = const vantrel::ByteBufferRef*;
    static std::shared_ptr<clr::Object> in(const ElementList&, In item) {
        if (!item)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'item')");
        // A null data pointer stands for a null array, so the length is not looked at in that
        // case.
        if (!item->data)
            return nullptr;
        const auto* data = static_cast<const uint8_t*>(item->data);
        // The bytes are copied, so the caller's buffer need not outlive the call.
        return boxed_bytes(std::vector<uint8_t>(data, data + item->length));
    }
};

// Codec for collections of plain objects, where a single argument may be a handle or a Python
// string, number or Boolean. in() is defined further down because it needs the readers table.
struct VariantCodec : BuiltOut {
    using In = const vantrel::VariantRef*;
    static std::shared_ptr<clr::Object> in(const ElementList& list, In item);
};

// ---------------------------------------------------------------------------
// List, array and collection delegates (SiApiCntList_<H>, SiApiList_<H>,
// SiApiArray_<H>, SiApiCntCollection_<H>), one template per delegate over
// the element codec and the bridge class that serves it (for the journal)
// ---------------------------------------------------------------------------

enum Bridge : int { kCntList, kCntCollection, kList, kArray };
// Indexed by the Bridge value, so the names must stay in the order of the enumerators above: kList
// is 2 and gives "SiApiList".
constexpr const char* kBridgeNames[] = {"SiApiCntList", "SiApiCntCollection", "SiApiList", "SiApiArray"};

template <class C, int B>
int32_t sq_get_item(ClrHandle h, int32_t index, typename C::Out* out) {
    // Answers 0 with the element in *out, or 2 for an index outside the list; -1 is the fallback
    // for an exception. The index 2 in a list of two elements gives 2 and leaves *out untouched.
    // Reporting a bad index as a status spares an exception for what is an ordinary case in Python
    // loops.
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "SqGetItem", number(index));
        if (!out)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'result')");
        if (!inside(*list, index))
            return 2;
        *out = C::out(list->at(static_cast<size_t>(index)));
        int32_t status = 0;
        // Checked after *out is set, so a misreporting call has done its real work and only the
        // answer is wrong. The other status delegates keep this order too.
        if (misreported("SqGetItem", status)) {
            report_misreported();
            return status;
        }
        return 0;
    });
}

template <class C, int B>
typename C::Out sq_get_item_no_check(ClrHandle h, int32_t index) {
    // The element is the return value, so there is no status to carry an error: a bad index
    // throws, and guard's fallback is the codec's none(). For numbers that is 0, which looks like
    // an element, so a caller has to look for a reported exception.
    return clr::guard<typename C::Out>(C::none(), [&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "SqGetItemNoCheck", number(index));
        typename C::Out out = C::out(list->at(checked_index(*list, index)));
        int32_t status = 0;
        // The status is read only to disarm the switch; with no status to return, the misreport
        // consists of an exception beside a valid element.
        if (misreported("SqGetItemNoCheck", status))
            report_misreported();
        return out;
    });
}

template <class C, int B>
int32_t sq_set_item(ClrHandle h, int32_t index, typename C::In item) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        // The argument is converted before the journal line and the range check. A refused element
        // therefore throws even when the index is bad as well, and leaves no line in the journal.
        std::shared_ptr<clr::Object> element = C::in(*list, item);
        if (journaling())
            trace(kBridgeNames[B], *list, "SqSetItem", number(index), describe(element));
        if (!inside(*list, index))
            return 2;
        // The list may be a view over other data, so the write goes through its virtual set rather
        // than into a vector.
        list->set(static_cast<size_t>(index), element);
        int32_t status = 0;
        if (misreported("SqSetItem", status)) {
            report_misreported();
            return status;
        }
        return 0;
    });
}

template <class C, int B>
void sq_set_item_no_check(ClrHandle h, int32_t index, typename C::In item) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = C::in(*list, item);
        // The delegate name is spelled exactly as it is registered in define_indexed_delegates;
        // the journal and the registration must agree.
        if (journaling())
            trace(kBridgeNames[B], *list, "SqSetItemNoChek", number(index), describe(element));
        // checked_index throws before set runs, so the list is unchanged on a bad index.
        list->set(checked_index(*list, index), element);
    });
}

template <class C, int B>
void insert(ClrHandle h, int32_t index, typename C::In item) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = C::in(*list, item);
        if (journaling())
            trace(kBridgeNames[B], *list, "Insert", number(index), describe(element));
        // Clamps as Python's list.insert does and so has no out-of-range case. In a list of three,
        // index 10 appends, -1 inserts before the last element and -7 inserts at the front.
        list->insert(clamped(index, list->size()), element);
    });
}

template <int B>
int32_t remove_at(ClrHandle h, int32_t index) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "RemoveAt", number(index));
        // Status 2 means a bad index, and a negative one counts as bad: unlike Insert and Pop,
        // this delegate does not count from the end.
        if (!inside(*list, index))
            return 2;
        list->erase(static_cast<size_t>(index));
        int32_t status = 0;
        if (misreported("RemoveAt", status)) {
            report_misreported();
            return status;
        }
        return 0;
    });
}

template <class C, int B>
int32_t pop(ClrHandle h, int32_t has_index, int32_t index, typename C::Out* out) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "Pop", number(has_index), number(index));
        if (!out)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'result')");
        // Signed 64-bit arithmetic lets a negative position be tested after the size has been
        // added.
        const int64_t n = static_cast<int64_t>(list->size());
        if (n == 0)
            return 1;
        // Without an index the last element is taken. With one, negatives count from the end:
        // among three elements -1 becomes 2, and -4 becomes -1 and gives status 2. An empty list
        // gives 1, whatever the index, so the caller can tell the two errors apart.
        int64_t position = has_index ? index : n - 1;
        if (position < 0)
            position += n;
        if (position < 0 || position >= n)
            return 2;
        // The element leaves the list before it is handed out, as .NET's
        // RemoveAt comes before the result is marshalled: handing it out may
        // run Python code (building its wrapper), which then finds the list
        // without it; a failure puts it back.
        std::shared_ptr<clr::Object> element = list->at(static_cast<size_t>(position));
        // The local `element` keeps the object alive after it has left the list.
        list->erase(static_cast<size_t>(position));
        try {
            *out = C::out(element);
        } catch (...) {
            // The list may have become shorter while Python code ran, so the old position is
            // capped at the present size before the element goes back. The exception is then
            // passed on to guard.
            list->insert(std::min(static_cast<size_t>(position), list->size()), element);
            throw;
        }
        int32_t status = 0;
        if (misreported("Pop", status)) {
            report_misreported();
            return status;
        }
        return 0;
    });
}

template <int B>
int32_t inplace_concat(ClrHandle h, const HandleRef* source) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "SqInplaceConcat", source ? clr::describe_handle(*source) : "null");
        Objects items;
        // 0 tells the caller that the source was declined and nothing was added; 1 means it was
        // taken whole.
        if (!source_items(*list, source, items))
            return 0;
        // The source was copied out beforehand, so `x += x` on two elements ends with four instead
        // of chasing its own growing end. Value structs are copied, so the added ones are
        // independent of the source's.
        for (auto& item : items)
            list->insert(list->size(), copy_if_value(item));
        return 1;
    });
}

template <int B>
void inplace_repeat(ClrHandle h, int32_t count) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "SqInplaceRepeat", number(count));
        // Zero or a negative count empties the list, as `x *= 0` does in Python.
        if (count <= 0) {
            list->clear();
            return;
        }
        Objects items = list->snapshot();
        Objects repeated;
        repeated.reserve(items.size() * static_cast<size_t>(count));
        // The first round keeps the original objects and later rounds copy the value structs. [v]
        // times 3 thus holds v and two separate copies, while reference objects appear three times
        // as the same object.
        for (int32_t round = 0; round < count; ++round)
            for (const auto& item : items)
                repeated.push_back(round == 0 ? item : copy_if_value(item));
        // The new contents are complete before the list is touched, so a failure while building
        // them leaves it as it was.
        list->assign(std::move(repeated));
    });
}

template <int B>
int32_t mp_set_items(ClrHandle h, const HandleRef* source, int32_t start, int32_t count, int32_t step) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "MpSetItems", source ? clr::describe_handle(*source) : "null",
                  number(start), number(count), number(step));
        // The same answers as SqInplaceConcat: 0 for a declined source, 1 when the items were
        // stored. The source is a snapshot, so a list may be assigned to a slice of itself.
        Objects items;
        if (!source_items(*list, source, items))
            return 0;
        // Replaces element by element and does not resize, so the numbers must match. A negative
        // count is taken as 0 and then accepts only an empty source.
        if (items.size() != static_cast<size_t>(std::max(count, 0)))
            throw_net("System.ArgumentException", "The source has " + std::to_string(items.size()) +
                                                      " elements for " + std::to_string(count) + " positions.");
        std::vector<size_t> positions;
        for (int64_t k = 0; k < count; ++k) {
            // k is 64 bits wide, so the product and the sum are too and cannot wrap. With start 4,
            // count 3 and step -2 the positions are 4, 2 and 0.
            const int64_t position = start + k * step;
            if (position < 0 || position >= static_cast<int64_t>(list->size()))
                throw_out_of_range();
            positions.push_back(static_cast<size_t>(position));
            items[static_cast<size_t>(k)] = copy_if_value(items[static_cast<size_t>(k)]);
        }
        // The positions were all checked in the loop, so nothing is written if one of them is out
        // of range.
        list->set_positions(positions, std::move(items));
        return 1;
    });
}

template <int B>
void mp_remove_items(ClrHandle h, int32_t start, int32_t count, int32_t step) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "MpRemoveItems", number(start), number(count), number(step));
        if (count <= 0)
            return;
        // The positions must run from high to low, because erase_positions may erase one at a time
        // and a removal shifts what lies above it. A step of zero would name one position
        // repeatedly and is refused as well.
        if (step >= 0)
            throw_net("System.ArgumentOutOfRangeException", "The step of a removal is negative. (Parameter 'step')");
        // A List<T> is given a unit-step run by its lowest index.
        if (B == kList && step == -1)
            start += count - 1;
        std::vector<size_t> positions;
        positions.reserve(static_cast<size_t>(count));
        for (int64_t k = 0; k < count; ++k) {
            const int64_t position = start + k * step;
            if (position < 0 || position >= static_cast<int64_t>(list->size()))
                throw_out_of_range();
            positions.push_back(static_cast<size_t>(position));
        }
        // Reached only when the whole run is inside the list, so a bad range removes nothing.
        list->erase_positions(positions);
    });
}

template <int B>
void reverse(ClrHandle h) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "Reverse");
        // Works on a copy and stores it back through assign, so the same code serves lists that
        // are views as well as plain stores.
        Objects items = list->snapshot();
        std::reverse(items.begin(), items.end());
        list->assign(std::move(items));
    });
}

template <int B>
void sort(ClrHandle h, int32_t descending) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "Sort", number(descending));
        Objects items = list->snapshot();
        // Every pair is compared before anything moves, so a refused element
        // leaves the list as it was.
        std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
            // Descending swaps the arguments instead of reversing the result, so equal elements
            // keep their order in both directions, as Python's sort with reverse=True does.
            return descending ? element_less(b, a) : element_less(a, b);
        });
        // If a comparison throws, this line is not reached and the sorted copy is dropped.
        list->assign(std::move(items));
    });
}

template <class C, int B>
int32_t index_by(ClrHandle h, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop, typename C::In item) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = C::in(*list, item);
        if (journaling())
            trace(kBridgeNames[B], *list, "IndexBy", number(has_start), number(start), number(has_stop),
                  number(stop), describe(element));
        const size_t n = list->size();
        // Both bounds follow Python's rules and an absent one means the whole side. With four
        // elements and a start of -2 the search covers positions 2 and 3. A start beyond the stop
        // leaves the range empty, and the answer is then -1.
        const size_t first = has_start ? clamped(start, n) : 0;
        const size_t last = has_stop ? clamped(stop, n) : n;
        for (size_t position = first; position < last; ++position)
            if (same(list->at(position), element))
                return static_cast<int32_t>(position);
        // -1 is the plain "not found" answer and also the fallback for an exception, so the number
        // alone does not tell the two apart.
        return -1;
    });
}

template <class C, int B>
int32_t count_of(ClrHandle h, typename C::In item) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = C::in(*list, item);
        if (journaling())
            trace(kBridgeNames[B], *list, "CountOf", describe(element));
        int32_t found = 0;
        for (size_t position = 0; position < list->size(); ++position)
            found += same(list->at(position), element) ? 1 : 0;
        return found;
    });
}

template <int B>
int32_t sq_length(ClrHandle h) {
    return clr::guard<int32_t>(-1, [&] {
        // The size is narrowed to int32, the width of .NET's Count; -1 is left for a failed call.
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "SqLength");
        return static_cast<int32_t>(list->size());
    });
}

template <class C, int B>
void add(ClrHandle h, typename C::In item) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = C::in(*list, item);
        if (journaling())
            trace(kBridgeNames[B], *list, "Add", describe(element));
        // Appending goes through insert at the present size, so a view needs only one way to take
        // in an element.
        list->insert(list->size(), element);
    });
}

template <class C, int B>
int32_t remove(ClrHandle h, typename C::In item) {
    return clr::guard<int32_t>(0, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = C::in(*list, item);
        if (journaling())
            trace(kBridgeNames[B], *list, "Remove", describe(element));
        for (size_t position = 0; position < list->size(); ++position)
            if (same(list->at(position), element)) {
                // Takes out the first match and stops, so later equal elements stay. Going on
                // after the erase would need the position adjusted, since the next element moves
                // into this one.
                list->erase(position);
                // Returns the configurable yes value instead of a fixed 1, so that callers are
                // held to testing for nonzero. 0 means no match.
                return yes();
            }
        return 0;
    });
}

template <int B>
void clear(ClrHandle h) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "Clear");
        // Goes through the virtual clear: a ListStore empties its vector at once, and a list
        // without its own version erases element by element.
        list->clear();
    });
}

template <class C, int B>
int32_t sq_contains(ClrHandle h, typename C::In item) {
    return clr::guard<int32_t>(0, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = C::in(*list, item);
        if (journaling())
            trace(kBridgeNames[B], *list, "SqContains", describe(element));
        // Scans from the front and stops at the first match. An element of the wrong type does not
        // get this far: the codec throws on it, and the fallback is 0.
        for (size_t position = 0; position < list->size(); ++position)
            if (same(list->at(position), element))
                return yes();
        return 0;
    });
}

template <int B>
void ensure_capacity(ClrHandle h, int32_t count) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(kBridgeNames[B], *list, "EnsureCapacity", number(count));
        // Only the argument is checked; a valid count leaves the list's contents and size as they
        // are.
        if (count < 0)
            throw_net("System.ArgumentOutOfRangeException", "Non-negative number required. (Parameter 'capacity')");
    });
}

// ---------------------------------------------------------------------------
// Enumerators (SiApiEnumerator_<H>) and enumerables (SiApiEnumerable_<H>)
// ---------------------------------------------------------------------------

// One element an enumerator hands out, in the form of its hash.
struct Item {
    // Besides the real kinds there are four for tests: Python and PythonNull give a Python
    // reference with and without an object, Failing throws when it is read, and Misreported hands
    // out a value together with an exception.
    enum Kind { Null, Object, Int, Double, Text, Bytes, Python, PythonNull, Failing, Misreported } kind = Null;
    // Also set for boxed elements of a list, next to their unpacked payload, because the unpacked
    // integer alone no longer shows whether it was a Boolean.
    std::shared_ptr<clr::Object> object;
    int64_t integer = 0;
    double real = 0;
    std::u16string text;
    std::vector<uint8_t> bytes;
    PyObject* python = nullptr; // held (a reference taken) while the enumerator lives
};

const vantrel::ValueBuilders& builders() {
    // Looked up at each use instead of being cached, since the module registers the table at run
    // time.
    const auto* table = clr::static_table<vantrel::ValueBuilders>(vantrel::kValueBuilders);
    if (!table)
        throw_net("System.InvalidOperationException", "No value builders are registered.");
    return *table;
}

// Walks a fixed vector of items, so changes to the list after it was made are not seen. element_
// supplies the rule that decides what type the slot of move_next has to be.
class Enumerator final : public clr::Object {
public:
    Enumerator(const ElementType* element, std::vector<Item> items)
        : Object(element->enumerator_type), element_(element), items_(std::move(items)) {}
    ~Enumerator() override {
        // Item does not count references itself; the ones taken for Python items are given back
        // here, in one place.
        const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
        for (const Item& item : items_)
            if (item.python && api)
                api->release(item.python);
    }

    // Counts the call and leaves items and position alone, which lets a test see whether an
    // enumerator was disposed of.
    void Dispose() override { clr::bump("Standin.GenericEnumerator.Dispose"); }

    // 0 with the element in the slot, 1 at the end (and after it); an element
    // that cannot be read throws, after the position moved past it.
    int32_t move_next(void* slot) {
        if (position_ >= items_.size())
            return 1;
        // The position moves on before anything can fail, so the next call after a failing element
        // goes on with the one behind it and does not meet the same failure again.
        const Item& item = items_[position_++];
        if (item.kind == Item::Failing)
            throw_net("System.InvalidOperationException", "The element cannot be read.");
        const int32_t status = store(item, slot);
        // The slot is already filled and the status is that of a success; the reported exception
        // is the one sign that something is off.
        if (item.kind == Item::Misreported)
            report_misreported();
        return status;
    }

private:
    int32_t store(const Item& item, void* slot) {
        // The slot is untyped, and the rule says what it points to. A caller that passes a slot of
        // another width would have its memory overwritten, so the delegate's signature and the
        // rule must come from the same catalogue line.
        switch (element_->rule) {
        case 'I': *static_cast<int32_t*>(slot) = static_cast<int32_t>(item.integer); return 0;
        case 'U': *static_cast<uint16_t*>(slot) = static_cast<uint16_t>(item.integer); return 0;
        case 'D': *static_cast<double*>(slot) = item.real; return 0;
        case 'F': {
            // Starts as null and stays null for kinds that have no Python form here; outside
            // Item::Null that leads to the status 2 below.
            PyObject* built = nullptr;
            switch (item.kind) {
            case Item::Text:
            case Item::Misreported: built = clr::build_str(item.text); break;
            case Item::Bytes: {
                vantrel::PyBytesBuilder builder = clr::callbacks().bytes_builder;
                if (!builder)
                    throw_net("System.InvalidOperationException", "No bytes builder is registered.");
                built = builder(item.bytes.data(), static_cast<int32_t>(item.bytes.size()));
                break;
            }
            // A boxed element of a list is built as item access builds it (a
            // Boolean as a bool); an integer without one as a plain int.
            case Item::Int:
                // Elements that came from a list still have their object and take the same path as
                // item access, so iterating and indexing give the same Python type. Items made by
                // the test control carry a bare integer.
                built = item.object ? generic::built(item.object) : builders().build_int64(item.integer);
                break;
            case Item::Double: built = builders().build_double(item.real); break;
            case Item::Object: built = builders().build_object(scene::handle_for(item.object)); break;
            default: break;
            }
            // A value whose Python object could not be built fails with its
            // Python error pending.
            if (!built && item.kind != Item::Null)
                return 2;
            *static_cast<PyObject**>(slot) = built;
            // An Item::Null arrives here with built still null, so the slot receives a null
            // pointer and the status is 0.
            return 0;
        }
        case 'B': {
            // The kind is set along with the pointer, because the receiver has to know whether it
            // got a Python object or a .NET handle. PythonNull gives the Python kind with a null
            // pointer.
            auto* reference = static_cast<HandleRef*>(slot);
            if (item.kind == Item::Python || item.kind == Item::PythonNull)
                *reference = HandleRef{vantrel::kHandlePyObject, item.python};
            else
                *reference = HandleRef{vantrel::kHandleObject, scene::handle_for(item.object)};
            return 0;
        }
        // Plain handles, with value structs copied as for item access.
        default: *static_cast<ClrHandle*>(slot) = hand_out(item.object); return 0;
        }
    }

    const ElementType* element_;
    std::vector<Item> items_;
    // Index of the item that the next call reads; it stops at the size, so calls after the end go
    // on answering 1.
    size_t position_ = 0;
};

std::vector<Item> object_items(Objects objects) {
    std::vector<Item> items(objects.size());
    for (size_t k = 0; k < objects.size(); ++k) {
        // Starts with Object or Null and is refined below when the element is a boxed value.
        items[k].kind = objects[k] ? Item::Object : Item::Null;
        if (const BoxedValue* value = as_boxed(objects[k])) {
            switch (value->kind) {
            case BoxedValue::Int: items[k].kind = Item::Int; items[k].integer = value->integer; break;
            case BoxedValue::Real: items[k].kind = Item::Double; items[k].real = value->real; break;
            case BoxedValue::Text: items[k].kind = Item::Text; items[k].text = value->text; break;
            case BoxedValue::Bytes: items[k].kind = Item::Bytes; items[k].bytes = value->bytes; break;
            }
        }
        // Moved last, after the payload has been read through `value`, which points into the same
        // object.
        items[k].object = std::move(objects[k]);
    }
    return items;
}

ClrHandle enumerator_handle(const ElementType* element, std::vector<Item> items) {
    return clr::new_handle(std::make_shared<Enumerator>(element, std::move(items)));
}

int32_t move_next(ClrHandle h, void* slot) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        // The handle is resolved as the enumerator class, so a handle of another object fails here
        // and does not reach the item vector.
        std::shared_ptr<Enumerator> enumerator = clr::resolve_as<Enumerator>(h, "System.Collections.IEnumerator");
        if (!slot)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'current')");
        // Answers 0 for an element, 1 at the end, 2 when the Python object could not be built; -1
        // is the fallback for an exception.
        const int32_t status = enumerator->move_next(slot);
        int32_t misreport = 0;
        // Checked after the real step, so the enumerator has moved on even though the caller gets
        // the armed status.
        if (misreported("MoveNext", misreport)) {
            report_misreported();
            return misreport;
        }
        return status;
    });
}

int32_t get_enumerator(ClrHandle h, HandleRef* out) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiEnumerable", *list, "GetEnumerator");
        if (!out)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'enumerator')");
        int mode = 0;
        PyObject* object = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_controls);
            // Swapping with local defaults reads and resets both settings under one lock, so the
            // mode and its object belong together and serve one call. The lock is released before
            // an enumerator is made.
            std::swap(mode, g_next_enumerator);
            std::swap(object, g_next_object);
        }
        if (mode == 1)
            *out = HandleRef{vantrel::kHandleObject, nullptr};
        else if (mode == 2)
            *out = HandleRef{vantrel::kHandlePyObject, object};
        else
            *out = HandleRef{vantrel::kHandleObject, enumerator_handle(list->element(), object_items(list->snapshot()))};
        int32_t status = 0;
        if (misreported("GetEnumerator", status)) {
            report_misreported();
            return status;
        }
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

PyObject* built(const std::shared_ptr<clr::Object>& object) {
    // Null becomes Python's None and not a null pointer, because a null pointer from here means
    // that building failed.
    if (!object)
        return new_none();
    if (const BoxedValue* value = as_boxed(object)) {
        switch (value->kind) {
        case BoxedValue::Int:
            // Booleans are stored as integers, so the type name is what makes True come back as
            // True and not as 1.
            if (value->type()->name == "System.Boolean")
                return builders().build_bool(value->integer != 0 ? 1 : 0);
            // Values in the int32 range use the narrow builder and the rest the wide one: 7 goes
            // to build_int32, 3000000000 to build_int64.
            if (value->integer >= INT32_MIN && value->integer <= INT32_MAX)
                return builders().build_int32(static_cast<int32_t>(value->integer));
            return builders().build_int64(value->integer);
        case BoxedValue::Real: return builders().build_double(value->real);
        case BoxedValue::Text: return clr::build_str(value->text);
        case BoxedValue::Bytes: {
            vantrel::PyBytesBuilder builder = clr::callbacks().bytes_builder;
            if (!builder)
                throw_net("System.InvalidOperationException", "No bytes builder is registered.");
            return builder(value->bytes.data(), static_cast<int32_t>(value->bytes.size()));
        }
        }
    }
    // Objects are wrapped around a handle from hand_out, so a value struct reaches Python as a
    // copy.
    return builders().build_object(hand_out(object));
}

const vantrel::ValueReaders& readers() {
    // Counterpart of builders() for the way in, with the same check on each use.
    const auto* table = clr::static_table<vantrel::ValueReaders>(vantrel::kValueReaders);
    if (!table)
        throw_net("System.InvalidOperationException", "No value readers are registered.");
    return *table;
}

std::shared_ptr<clr::Object> VariantCodec::in(const ElementList& list, In item) {
    if (!item)
        throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'item')");
    // Only the Python kinds below use this view of the pointer; for the first two kinds the same
    // pointer is a handle.
    auto* object = static_cast<PyObject*>(item->pointer);
    switch (item->kind) {
    case vantrel::kVariantHandle:
    // A null pointer is stored as a null element. Structs are copied, so a later change by the
    // caller does not reach the list.
    case vantrel::kVariantStruct: return item->pointer ? copy_if_value(element_in(list, item->pointer)) : nullptr;
    case vantrel::kVariantStr: {
        vantrel::StringRef text{};
        // Any answer but 1 means that the read failed with a Python error pending, which
        // throw_python_error turns into the .NET exception named here.
        if (readers().read_str(object, &text) != 1)
            clr::throw_python_error("System.ArgumentException");
        return boxed_text(clr::string_ref_text(text));
    }
    case vantrel::kVariantBool: return boxed_int("System.Boolean", readers().read_bool(object) != 0 ? 1 : 0);
    case vantrel::kVariantInt: {
        int64_t number = 0;
        // The return value tells how the read went: 0 is a failed read and 3 a number beyond 64
        // bits, and in both cases `number` must not be used.
        const int32_t width = readers().read_integer(object, &number);
        if (width == 0)
            clr::throw_python_error("System.ArgumentException");
        if (width == 3)
            throw_net("System.OverflowException", "Value was either too large or too small for an Int64.");
        // The type is chosen by the value and not by the width the reader gave, so 5 is stored as
        // an Int32 and 2147483648 as an Int64.
        return boxed_int(number >= INT32_MIN && number <= INT32_MAX ? "System.Int32" : "System.Int64", number);
    }
    case vantrel::kVariantFloat: {
        double number = 0;
        if (readers().read_float(object, &number) != 1)
            clr::throw_python_error("System.ArgumentException");
        return boxed_real(number);
    }
    default:
        throw_net("System.NotSupportedException",
                  "A value of variant kind " + std::to_string(item->kind) + " cannot be stored in this collection.");
    }
}

// The entries of PyGenericCallbacks by name.
#define STANDIN_GENERIC_ENTRY(name, type) kGeneric_##name,
// Expanded from the same macro as the table itself, so an enumerator's value is the index of its
// entry in the array of tables. kGenericEntries comes last and equals their number.
enum GenericEntry : int { VANTREL_GENERIC_CALLBACKS(STANDIN_GENERIC_ENTRY) kGenericEntries };
#undef STANDIN_GENERIC_ENTRY

template <class T>
const T& generic_table(GenericEntry entry) {
    const void* const* tables = clr::callbacks().generic_callbacks;
    // Tests the array and the single entry, since either may be unset.
    if (!tables || !tables[entry])
        throw_net("System.InvalidOperationException", "No generic callbacks are registered.");
    // The array holds untyped pointers, so nothing checks that T fits the entry; each caller has
    // to name the struct that belongs to its enumerator.
    return *static_cast<const T*>(tables[entry]);
}

// The items of a Python list (or sequence) read through the module's
// callbacks as records of one element type, each made an element by `make`.
template <class Record, class Make>
std::shared_ptr<ListStore> read_python_items(std::shared_ptr<ListStore> into, PyObject* object, bool is_list,
                                             const std::function<void(int32_t)>& check_length,
                                             GenericEntry list_entry, GenericEntry sequence_entry, Make make) {
    const auto* container = clr::static_table<vantrel::ContainerApi>(vantrel::kContainerApi);
    const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
    if (!container || !api)
        throw_net("System.InvalidOperationException", "The container callbacks are not registered.");
    // A negative length means that Python raised an error while giving it.
    const int32_t n = is_list ? container->list_length(object) : container->sequence_length(object);
    if (n < 0)
        clr::throw_python_error("System.ArgumentException");
    if (check_length)
        check_length(n);
    using ListGet = int32_t (*)(PyObject*, int32_t, Record*);
    using SequenceGet = int32_t (*)(PyObject*, int32_t, PyObject**, Record*);
    for (int32_t k = 0; k < n; ++k) {
        Record record{};
        int32_t status;
        PyObject* item = nullptr;
        if (is_list) {
            // The tables for different element types are viewed as a pointer to their first
            // member, which has to be the fetch function with this signature. Record must be the
            // type that this entry's function writes, because the cast hides a mismatch from the
            // compiler.
            status = (*static_cast<const ListGet*>(static_cast<const void*>(
                &generic_table<vantrel::generic::HandleList>(list_entry))))(object, k, &record);
        } else {
            status = (*static_cast<const SequenceGet*>(static_cast<const void*>(
                &generic_table<vantrel::generic::HandleSequence>(sequence_entry))))(object, k, &item, &record);
        }
        // The item reference a sequence fetch hands over is released however
        // the element ends: made, refused, or failed while `make` read into it.
        const scene::HeldPython fetched(item, scene::HeldPython::Adopt{});
        // Checked after the item reference has been taken over above, so throwing here still
        // releases it.
        if (status != 0)
            clr::throw_python_error("System.ArgumentException");
        std::shared_ptr<clr::Object> element = make(record);
        // Slots that exist are overwritten and further items are appended, so a container passed
        // in with a length is filled first and only then grows.
        if (k < static_cast<int32_t>(into->items.size()))
            into->items[static_cast<size_t>(k)] = std::move(element);
        else
            into->items.push_back(std::move(element));
    }
    return into;
}

std::shared_ptr<clr::Object> int32_array_from_python(PyObject* object, bool is_list) {
    const auto* container = clr::static_table<vantrel::ContainerApi>(vantrel::kContainerApi);
    const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
    if (!container || !api)
        throw_net("System.InvalidOperationException", "The container callbacks are not registered.");
    const int32_t n = is_list ? container->list_length(object) : container->sequence_length(object);
    if (n < 0)
        clr::throw_python_error("System.ArgumentException");
    // The length is the sequence's own claim: the array grows with the items
    // actually read instead of reserving room for that claim up front.
    auto array = new_array("1C150A13", 0);
    for (int32_t k = 0; k < n; ++k) {
        int32_t value = 0;
        int32_t status;
        if (is_list) {
            // The table entry has to be the list one here: its fetch has no out parameter for an
            // item reference, unlike the sequence fetch below.
            status = generic_table<vantrel::generic::Int32ListApi>(kGeneric_int32_list_api).get(object, k, &value);
        } else {
            PyObject* fetched = nullptr;
            status = generic_table<vantrel::generic::Int32SequenceApi>(kGeneric_int32_sequence_api)
                         .get(object, k, &fetched, &value);
            // The reference can go at once because the number has already been copied into
            // `value`. It is released before the status is checked, so a failed fetch does not
            // keep it.
            if (fetched)
                api->release(fetched);
        }
        if (status != 0)
            clr::throw_python_error("System.ArgumentException");
        array->items.push_back(boxed_int("System.Int32", value));
    }
    return array;
}

std::shared_ptr<clr::Object> referenced(const HandleRef& record) {
    // A null pointer is a null element. The record belongs to the fetch, so a value struct is
    // copied and the collection does not share it with the Python side's wrapper.
    return record.pointer ? copy_if_value(clr::resolve(record.pointer)) : nullptr;
}

// An Int32[] element as the module hands it out: the handle of a .NET array,
// or a Python list (kind 2) or sequence (kind 3) read into a new array.
std::shared_ptr<clr::Object> int32_array_element(const HandleRef& record) {
    // Both Python kinds are read into a new array; the comparison in the second argument then says
    // which of the two it was.
    if (record.kind == vantrel::kHandlePyObject || record.kind == vantrel::kHandlePySequence)
        return int32_array_from_python(static_cast<PyObject*>(record.pointer), record.kind == vantrel::kHandlePyObject);
    return referenced(record);
}

// The .NET collection a Python list or sequence becomes for a parameter of
// the collection type `net` (List<T>, IList<T>, IEnumerable<T> or T[]).
std::shared_ptr<ListStore> collection_from_python(const std::string& net, PyObject* object, bool is_list,
                                                  const std::function<void(int32_t)>& check_length) {
    // Only the last pair of brackets is removed, so "System.Int32[][]" is an array of
    // "System.Int32[]". Names without brackets go through element_of.
    const bool array = net.size() > 2 && net.compare(net.size() - 2, 2, "[]") == 0;
    const std::string element = array ? net.substr(0, net.size() - 2) : element_of(net);
    auto found = hashes().by_net.find(element);
    // Covers two cases with one error: an element type that has no hash, and a name from which no
    // element could be taken.
    if (found == hashes().by_net.end())
        throw_net("System.NotSupportedException", "A Python collection cannot stand for a " + net + ".");
    const std::string& hash = found->second;
    // An array starts with length 0 and grows while it is read; its .NET type is already the array
    // type.
    std::shared_ptr<ListStore> into = array ? new_array(hash, 0) : new_list(hash);
    using namespace vantrel;
    // From here on the element's name chooses the record type and the table entries together. The
    // three have to agree, as read_python_items cannot check them. An element type with a hash but
    // no branch here ends in the exception at the bottom.
    if (element == "System.Int32")
        return read_python_items<int32_t>(into, object, is_list, check_length, kGeneric_int32_list_api,
                                          kGeneric_int32_sequence_api,
                                          [](int32_t v) { return boxed_int("System.Int32", v); });
    if (element == "System.Double")
        return read_python_items<double>(into, object, is_list, check_length, kGeneric_double_list,
                                         kGeneric_double_sequence, [](double v) { return boxed_real(v); });
    if (element == "System.Int32[]")
        return read_python_items<HandleRef>(into, object, is_list, check_length, kGeneric_int32_array_list_api,
                                            kGeneric_int32_array_sequence_api, int32_array_element);
    if (element == "System.String")
        return read_python_items<StringRef>(into, object, is_list, check_length, kGeneric_string_list,
                                            kGeneric_string_sequence, [](const StringRef& v) {
                                                return v.length < 0 ? nullptr : boxed_text(clr::string_ref_text(v));
                                            });
    const std::string utilities = "Zantor.Vantrel.Utilities.";
    if (element == utilities + "Vector3")
        return read_python_items<HandleRef>(into, object, is_list, check_length, kGeneric_vector3_list,
                                            kGeneric_vector3_sequence, referenced);
    if (element == utilities + "Vector4")
        return read_python_items<HandleRef>(into, object, is_list, check_length, kGeneric_vector4_list_api,
                                            kGeneric_vector4_sequence_api, referenced);
    if (element == utilities + "FVector4")
        return read_python_items<HandleRef>(into, object, is_list, check_length, kGeneric_fvector4_list,
                                            kGeneric_fvector4_sequence, referenced);
    // Nodes come as bare handles and are stored by their own pointer without copying, so the
    // collection refers to the same nodes as the scene.
    if (element == "Zantor.Vantrel.Node")
        return read_python_items<ClrHandle>(into, object, is_list, check_length, kGeneric_node_list_api,
                                            kGeneric_node_sequence_api,
                                            [](ClrHandle h) { return h ? scene::own(clr::resolve(h)) : nullptr; });
    throw_net("System.NotSupportedException", "A Python collection cannot stand for a " + net + ".");
}

// The delegates every indexed container of kind B (IList<T>, List<T>, T[])
// has under the bridge class `name`.
template <class C, Bridge B>
void define_indexed_delegates(const std::string& name) {
    // The names are the delegate names of the catalogue, and the templates' signatures have to
    // match what it lists under them. B changes the journal name and, in one case, the meaning of
    // an index.
    catalogue::define(name, "SqGetItem", &sq_get_item<C, B>);
    catalogue::define(name, "SqGetItemNoCheck", &sq_get_item_no_check<C, B>);
    catalogue::define(name, "SqSetItem", &sq_set_item<C, B>);
    catalogue::define(name, "SqSetItemNoChek", &sq_set_item_no_check<C, B>);
    catalogue::define(name, "MpSetItems", &mp_set_items<B>);
    catalogue::define(name, "Reverse", &reverse<B>);
    catalogue::define(name, "Sort", &sort<B>);
    catalogue::define(name, "IndexBy", &index_by<C, B>);
    catalogue::define(name, "CountOf", &count_of<C, B>);
}

// The delegates of an indexed container that grows and shrinks (IList<T>,
// List<T>), beside those above.
template <class C, Bridge B>
void define_resizing_delegates(const std::string& name) {
    // Arrays are left out of this group because their length is fixed.
    catalogue::define(name, "Insert", &insert<C, B>);
    catalogue::define(name, "RemoveAt", &remove_at<B>);
    catalogue::define(name, "Pop", &pop<C, B>);
    catalogue::define(name, "SqInplaceConcat", &inplace_concat<B>);
    catalogue::define(name, "SqInplaceRepeat", &inplace_repeat<B>);
    catalogue::define(name, "MpRemoveItems", &mp_remove_items<B>);
}

// The delegates of a container that counts, finds and holds its items
// (ICollection<T>, List<T>).
template <class C, Bridge B>
void define_collection_delegates(const std::string& name) {
    // For interfaces these go under ICollection<T> and not IList<T>, following where .NET declares
    // Count, Add and Contains.
    catalogue::define(name, "SqLength", &sq_length<B>);
    catalogue::define(name, "Add", &add<C, B>);
    catalogue::define(name, "Remove", &remove<C, B>);
    catalogue::define(name, "Clear", &clear<B>);
    catalogue::define(name, "SqContains", &sq_contains<C, B>);
}

// The delegates of one hash's bridge classes, for the codec of its element.
template <class C>
void define_delegates(const ElementType& element) {
    // The .NET names are composed from the element's name, and each block below runs only if the
    // catalogue knows the type, as many hashes have just some of these forms.
    const std::string& t = element.net;
    const std::string ilist = generic_name("IList", t);
    const std::string icollection = generic_name("ICollection", t);
    const std::string list = generic_name("List", t);
    const std::string array = t + "[]";
    if (catalogue::type_named(ilist)) {
        define_indexed_delegates<C, kCntList>(ilist);
        define_resizing_delegates<C, kCntList>(ilist);
    }
    if (catalogue::type_named(icollection)) {
        define_collection_delegates<C, kCntCollection>(icollection);
        // ICollection<T> has no index, but the in-place operators and counting work without one,
        // so they are bound here one by one and not through the indexed group.
        catalogue::define(icollection, "SqInplaceConcat", &inplace_concat<kCntCollection>);
        catalogue::define(icollection, "SqInplaceRepeat", &inplace_repeat<kCntCollection>);
        catalogue::define(icollection, "CountOf", &count_of<C, kCntCollection>);
    }
    // Having the name is not enough for List<T> and T[]: the type must also have an SqLength of
    // this signature before its delegates are bound.
    if (catalogue::fits_raw(list, "SqLength", catalogue::CType::I32, {catalogue::CType::Ptr})) {
        // A List<T> has its complete set under its own name, the members of the interfaces
        // included, so the three groups are all bound again with kList.
        define_collection_delegates<C, kList>(list);
        define_indexed_delegates<C, kList>(list);
        define_resizing_delegates<C, kList>(list);
        catalogue::define(list, "EnsureCapacity", &ensure_capacity<kList>);
    }
    if (catalogue::fits_raw(array, "SqLength", catalogue::CType::I32, {catalogue::CType::Ptr})) {
        // An array can be measured and searched but neither grown nor shrunk, so these two are
        // bound alone and the rest of the collection group is left out.
        catalogue::define(array, "SqLength", &sq_length<kArray>);
        catalogue::define(array, "SqContains", &sq_contains<C, kArray>);
        define_indexed_delegates<C, kArray>(array);
    }
}

void define_delegates_of(const ElementType& element) {
    // The form is known only at run time while a codec is a compile-time type, so this switch is
    // the bridge between them. A new form letter needs a case here as well as in read_hashes.
    switch (element.form) {
    case 'H': define_delegates<HandleCodec>(element); break;
    case 'R': define_delegates<RefCodec>(element); break;
    case 'P': define_delegates<ImplementableCodec>(element); break;
    case 'I': define_delegates<Int32Codec>(element); break;
    case 'U': define_delegates<UInt16Codec>(element); break;
    case 'D': define_delegates<DoubleCodec>(element); break;
    case 'S': define_delegates<StringCodec>(element); break;
    case 'Y': define_delegates<BytesCodec>(element); break;
    case 'V': define_delegates<VariantCodec>(element); break;
    default: break; // a hash only iterated
    }
}

// The element type of a hash, registered when the catalogue has none (a
// class of a subsystem not wrapped yet), and the generic types over it. A
// type another part of the assembly registered keeps its definition (the
// untyped collections' List<object>, say); the catalogue registered each
// bridge class's .NET type as a class, and it becomes the interface it is.
void register_types_of(ElementType& element) {
    // `element` must be the entry inside the map and not a copy: the factories made below keep its
    // address and use it long after this call.
    const std::string& t = element.net;
    element.type = clr::find_type(t);
    if (!element.type) {
        // Number rules mean value types; the others are registered as classes. Rule and not form
        // decides here, so a hash that is only iterated gets its type too.
        if (element.rule == 'I' || element.rule == 'U' || element.rule == 'D') {
            element.type = clr::register_type(t, "", {}, true);
        } else if (element.rule == 'F') {
            element.type = clr::register_type(t, "", {}, false);
        } else {
            // Objects of such a class are named objects of the object model.
            element.type = clr::register_type(t, "", {}, false);
            clr::set_factory(t, [](const clr::TypeInfo* made) { return std::make_shared<scene::Q3DObjectModel>(made); });
        }
    }
    auto interface = [](const std::string& name, std::vector<std::string> bases) {
        const clr::TypeInfo* known = clr::find_type(name);
        // An interface that is already known as one is left alone, so calling this for a known
        // name does not replace its bases.
        if (!known || !known->is_interface)
            clr::register_type(name, "", std::move(bases), false, true);
    };
    const std::string enumerable = generic_name("IEnumerable", t);
    const std::string collection = generic_name("ICollection", t);
    const std::string list = generic_name("IList", t);
    const std::string enumerator = generic_name("IEnumerator", t);
    // The order follows inheritance: each interface names the one before it as its base, so the
    // base is registered by then.
    interface(enumerable, {"System.Collections.IEnumerable"});
    interface(collection, {enumerable});
    interface(list, {collection});
    interface(enumerator, {"System.IDisposable", "System.Collections.IEnumerator"});
    // The enumerator class gets the bridge's own name with the hash, as it is an implementation
    // class and has no public .NET name. Enumerator objects take this as their type.
    element.enumerator_type = clr::register_type(kNamespace + std::string("SiApiEnumerator_") + element.hash, "",
                                                 {enumerator}, false);
    // List<T> and T[] implement IList<T>: a type the catalogue registered as
    // a bridge class's own is registered again with its interfaces, while
    // one another part of the assembly defined keeps its definition.
    // (A type whose factory makes something other than the catalogue's
    // generic objects is another part's: the untyped collections'
    // List<object> and object[].)
    auto defined_elsewhere = [](const std::string& name) {
        const clr::TypeInfo* known = clr::find_type(name);
        if (!known || !known->factory)
            return false;
        // The factory is run once and the kind of object it makes is inspected, since the type
        // record does not say who registered it. The trial object is dropped on return. A type
        // without a factory counts as free to define.
        std::shared_ptr<clr::Object> made = known->factory(known);
        return made && !dynamic_cast<PropertyBag*>(made.get());
    };
    // Captured by value in the factories below, which gives them the address of the map entry and
    // not of a local variable.
    const ElementType* made = &element;
    const std::string concrete = generic_name("List", t);
    if (defined_elsewhere(concrete)) {
        element.list_type = clr::find_type(concrete);
    } else {
        element.list_type = clr::register_type(concrete, "", {list, "System.Collections.IList"}, false);
        // A collection-typed result a member gives without behaviour of its
        // own is a new, empty list.
        for (const std::string& name : {concrete, list, collection, enumerable})
            if (!defined_elsewhere(name))
                clr::set_factory(name, [made](const clr::TypeInfo*) { return std::make_shared<ListStore>(made); });
    }
    const std::string array = t + "[]";
    if (defined_elsewhere(array)) {
        element.array_type = clr::find_type(array);
    } else {
        element.array_type = clr::register_type(array, "System.Array", {list, "System.Collections.IList"}, false);
        // Passes the array type on explicitly; the constructor used for lists would give the
        // object the List<T> type.
        clr::set_factory(array, [made](const clr::TypeInfo* type) { return std::make_shared<ListStore>(made, type); });
    }
}

} // namespace

// ---------------------------------------------------------------------------
// ElementList
// ---------------------------------------------------------------------------

// A view's edits of several elements hold every element until all are
// done, so that none is released (and no Python code runs) between two of
// them: the positions stay good.
void ElementList::clear() {
    // The same holding snapshot is taken in erase_positions and assign, for the same reason.
    const std::vector<std::shared_ptr<clr::Object>> held = snapshot();
    // Goes from the end to the front, so an erase does not shift elements that are still to be
    // removed.
    for (size_t n = size(); n > 0; --n)
        erase(n - 1);
}

void ElementList::erase_positions(const std::vector<size_t>& descending) {
    const std::vector<std::shared_ptr<clr::Object>> held = snapshot();
    // Correct only for falling positions. Removing 4 and then 2 hits the intended elements;
    // removing 2 first would move the old element 4 to position 3.
    for (size_t position : descending)
        erase(position);
}

void ElementList::assign(std::vector<std::shared_ptr<clr::Object>> items) {
    const std::vector<std::shared_ptr<clr::Object>> held = snapshot();
    // The old contents go first and the new ones are appended in order. `held` keeps the old
    // objects alive in between, which matters when `items` contains the same ones again, as after
    // a sort.
    clear();
    for (auto& item : items)
        insert(size(), std::move(item));
}

void ElementList::set_positions(const std::vector<size_t>& positions, std::vector<std::shared_ptr<clr::Object>> items) {
    // The general version rewrites the whole list, as it knows no more about a view than insert
    // and erase. `items` needs one element for each position, and the positions must be inside the
    // list.
    std::vector<std::shared_ptr<clr::Object>> all = snapshot();
    for (size_t k = 0; k < positions.size(); ++k)
        all[positions[k]] = std::move(items[k]);
    assign(std::move(all));
}

void ListStore::set_positions(const std::vector<size_t>& positions, std::vector<std::shared_ptr<clr::Object>> from) {
    // The elements replaced go to `from`, released once all are set.
    for (size_t k = 0; k < positions.size(); ++k)
        items[positions[k]].swap(from[k]);
}

std::vector<std::shared_ptr<clr::Object>> ElementList::snapshot() const {
    // Copies the pointers and not the objects, so changes to an element show through while changes
    // to the list do not.
    std::vector<std::shared_ptr<clr::Object>> items(size());
    for (size_t k = 0; k < items.size(); ++k)
        items[k] = at(k);
    return items;
}

// For lists, and needs element->list_type, which register_types_of sets. The owner is held weakly:
// it keeps its list alive, and a strong pointer back would keep both alive for good.
ListStore::ListStore(const ElementType* element, std::weak_ptr<clr::Object> owner)
    : ElementList(element->list_type, element, std::move(owner)) {}

// For objects whose .NET type differs from List<T>, which is how arrays share this class. Such a
// store has no owner.
ListStore::ListStore(const ElementType* element, const clr::TypeInfo* type)
    : ElementList(type, element, std::weak_ptr<clr::Object>()) {}

void ListStore::insert(size_t index, std::shared_ptr<clr::Object> item) {
    // The index may equal the size, which appends; anything larger is outside what std::vector
    // allows, so callers clamp or check first.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void ListStore::erase(size_t index) {
    // Moved out first, so the element is destroyed at the end of the function, when the vector is
    // whole again. Its destruction may run other code that looks at this list.
    const std::shared_ptr<clr::Object> dropped = std::move(items[index]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

void ListStore::clear() {
    std::vector<std::shared_ptr<clr::Object>> dropped;
    // The swap leaves the list empty before the first element is destroyed, for the same reason as
    // in erase.
    dropped.swap(items);
}

void ListStore::erase_positions(const std::vector<size_t>& descending) {
    // One pass, whatever the count: the positions come from the highest down.
    std::vector<bool> removed(items.size(), false);
    // Marking makes the order of the positions irrelevant here, though the base class version
    // depends on it.
    for (size_t position : descending)
        removed[position] = true;
    std::vector<std::shared_ptr<clr::Object>> dropped;
    dropped.reserve(descending.size());
    size_t kept = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        if (removed[k])
            dropped.push_back(std::move(items[k]));
        else
            items[kept++] = std::move(items[k]);
    }
    // Cuts off the emptied tail. The removed elements live in `dropped` until the function
    // returns, when the list already has its final form.
    items.resize(kept);
}

std::shared_ptr<clr::Object> boxed_number(const std::string& net, int64_t integer, double real) {
    if (net == "System.Double")
        return boxed_real(real != 0 ? real : static_cast<double>(integer));
    return boxed_int(net == "System.UInt16" ? "System.UInt16" : "System.Int32", integer);
}

std::shared_ptr<clr::Object> boxed_string(std::u16string text) { return boxed_text(std::move(text)); }

double number_of(const std::shared_ptr<clr::Object>& element) {
    const BoxedValue* value = as_boxed(element);
    // A null element is refused too, as as_boxed gives null for it.
    if (!value || (value->kind != BoxedValue::Int && value->kind != BoxedValue::Real))
        throw_net("System.InvalidCastException", "The element is no number.");
    return value->kind == BoxedValue::Real ? value->real : static_cast<double>(value->integer);
}

const ElementType* element_type(const std::string& hash) {
    // Looks up with find and not [], since [] would add an empty entry for an unknown hash. The
    // pointer returned stays valid because the map is filled once, by read_hashes.
    auto found = hashes().elements.find(hash);
    return found == hashes().elements.end() ? nullptr : &found->second;
}

std::shared_ptr<ListStore> new_list(const std::string& hash, std::weak_ptr<clr::Object> owner) {
    const ElementType* element = element_type(hash);
    // An unknown hash is a .NET exception here, so callers can rely on a non-null result.
    if (!element)
        throw_net("System.InvalidOperationException", "No generic collection has the element hash " + hash + ".");
    return std::make_shared<ListStore>(element, std::move(owner));
}

std::shared_ptr<clr::Object> collection_argument(const std::string& net, const HandleRef* argument,
                                                 const std::function<void(int32_t)>& check_length) {
    // A missing argument and a null handle both mean null. Whether null is acceptable is left to
    // the caller.
    if (!argument || !argument->pointer)
        return nullptr;
    if (argument->kind == vantrel::kHandlePyObject || argument->kind == vantrel::kHandlePySequence)
        return collection_from_python(net, static_cast<PyObject*>(argument->pointer),
                                      argument->kind == vantrel::kHandlePyObject, check_length);
    return scene::own(clr::resolve(argument->pointer));
}

std::shared_ptr<ListStore> new_array(const std::string& hash, size_t length) {
    const ElementType* element = element_type(hash);
    if (!element)
        throw_net("System.InvalidOperationException", "No generic collection has the element hash " + hash + ".");
    auto array = std::make_shared<ListStore>(element, element->array_type);
    // The slots are null pointers. Number codecs read them as zero; for objects they are null
    // elements.
    array->items.resize(length);
    return array;
}

std::shared_ptr<ListStore> owned_list(const std::shared_ptr<scene::Q3DObjectModel>& owner, const std::string& property,
                                      const std::string& hash) {
    // The cast is unchecked, so a property served here must not be filled with another kind of
    // list elsewhere. The factory passes the owner as a weak pointer, which avoids a cycle between
    // owner and list.
    return std::static_pointer_cast<ListStore>(
        kept_list(owner, property, [&] { return new_list(hash, std::weak_ptr<clr::Object>(owner)); }));
}

// Uses the object model's handle function and not clr::new_handle, like the codecs that hand out
// elements.
ClrHandle list_handle(const std::shared_ptr<ElementList>& list) { return scene::handle_for(list); }

ClrHandle new_enumerator(const std::string& hash, std::vector<std::shared_ptr<clr::Object>> items) {
    const ElementType* element = element_type(hash);
    if (!element)
        throw_net("System.InvalidOperationException", "No generic collection has the element hash " + hash + ".");
    // Takes a ready sequence without a list behind it and unpacks it by the same steps as
    // GetEnumerator does.
    return enumerator_handle(element, object_items(std::move(items)));
}

void register_generic_collections() {
    // The steps build on one another: the hashes first, then the types of each hash, then the
    // delegates. After this call the map is no longer changed, which keeps the stored addresses
    // valid.
    read_hashes();
    // Iterates by non-const reference, because register_types_of fills in the type pointers of the
    // entry itself.
    for (auto& entry : hashes().elements)
        register_types_of(entry.second);
    for (const auto& entry : hashes().elements) {
        const ElementType& element = entry.second;
        define_delegates_of(element);
        // One function serves all hashes: the enumerator object knows its element type and with it
        // the rule for the slot.
        catalogue::define(generic_name("IEnumerator", element.net), "MoveNext", &move_next);
        const std::string enumerable = generic_name("IEnumerable", element.net);
        // Not each hash has an enumerable class with this signature, so its fit is tested before
        // GetEnumerator is bound.
        if (catalogue::fits_raw(enumerable, "GetEnumerator", catalogue::CType::I32,
                                {catalogue::CType::Ptr, catalogue::CType::Ptr}))
            catalogue::define(enumerable, "GetEnumerator", &get_enumerator);
    }
}

} // namespace generic
} // namespace bridge

// ---------------------------------------------------------------------------
// Test controls
// ---------------------------------------------------------------------------

namespace {

using bridge::generic::ElementList;
using bridge::generic::Item;

// A new element of the hash's type for the notation "o" / "o:<name>".
std::shared_ptr<clr::Object> new_element(const bridge::generic::ElementType& element, const std::string& spec) {
    const clr::TypeInfo* type = element.type;
    std::shared_ptr<clr::Object> made =
        type->is_interface ? clr::create_object("Standin.InterfaceImplementation") : clr::create_object(type->name);
    if (!made)
        made = std::make_shared<clr::Object>(type);
    // Only text after "o:" is a name, so "o" and "o:" both leave the object unnamed. A class
    // outside the object model has no name to set and ignores it.
    if (spec.size() > 2)
        if (auto* named = dynamic_cast<bridge::scene::Q3DObjectModel*>(made.get()))
            named->name = clr::utf16(spec.substr(2));
    return bridge::scene::own(made);
}

std::vector<std::string> items_of(const char* text) {
    std::vector<std::string> items;
    // A null text is treated as an empty one and gives no items.
    std::string all = text ? text : "";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        // Empty pieces are dropped, so "n;;o;" gives "n" and "o". The parsers below rely on this
        // when they read spec[0]. As the semicolon always separates, a text element cannot contain
        // one.
        if (end > start)
            items.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// An element in the notation of the controls: "n" null, "o" / "o:<name>" an
// object of the element type, "i:<n>", "d:<x>", "s:<text>" a boxed number or
// string of the list's element type; null for anything else.
bool element_of_spec(const bridge::generic::ElementType& element, const std::string& spec,
                     std::shared_ptr<clr::Object>& out) {
    // The part after the two-character prefix; empty for short forms such as "n" and "o".
    const std::string value = spec.size() > 2 ? spec.substr(2) : "";
    out = nullptr;
    // The return value tells a null element from an unknown notation: "n" gives true with `out`
    // null, an unknown spec gives false.
    if (spec == "n")
        return true;
    if (spec[0] == 'o') {
        out = new_element(element, spec);
        return true;
    }
    if (spec.compare(0, 2, "i:") == 0) {
        // The element type decides what is boxed, so "i:3" is an Int32 in an Int32 list and 3.0 in
        // a Double list.
        out = bridge::generic::boxed_number(element.net, std::strtoll(value.c_str(), nullptr, 10), 0.0);
        return true;
    }
    if (spec.compare(0, 2, "d:") == 0) {
        out = bridge::generic::boxed_number(element.net, 0, std::strtod(value.c_str(), nullptr));
        return true;
    }
    if (spec.compare(0, 2, "s:") == 0) {
        out = bridge::generic::boxed_string(clr::utf16(value));
        return true;
    }
    return false;
}

bool add_items(ElementList& list, const char* text) {
    for (const std::string& spec : items_of(text)) {
        std::shared_ptr<clr::Object> element;
        // Items before the unknown one have already been added and stay in the list.
        if (!element_of_spec(*list.element(), spec, element))
            return false;
        list.insert(list.size(), element);
    }
    return true;
}

} // namespace

extern "C" CLR_API void standin_generic_journal(int on) {
    std::lock_guard<std::mutex> lock(bridge::generic::g_controls);
    bridge::generic::g_journal = on != 0;
}

extern "C" CLR_API void standin_generic_decline(int on) {
    std::lock_guard<std::mutex> lock(bridge::generic::g_controls);
    bridge::generic::g_decline = on != 0;
}

extern "C" CLR_API void standin_generic_misreport(const char* delegate, int status) {
    std::lock_guard<std::mutex> lock(bridge::generic::g_controls);
    // A null name disarms the switch, since an empty one matches no delegate. Name and status are
    // set under one lock, so a delegate cannot see the new name with the old status.
    bridge::generic::g_misreport = delegate ? delegate : "";
    bridge::generic::g_misreport_status = status;
}

extern "C" CLR_API void standin_generic_yes(int32_t value) {
    std::lock_guard<std::mutex> lock(bridge::generic::g_controls);
    // Applies to Remove and SqContains until it is set again. The value should be nonzero, as 0 is
    // their answer for no match.
    bridge::generic::g_yes = value;
}

extern "C" CLR_API void standin_generic_next_enumerator(int mode, PyObject* object) {
    std::lock_guard<std::mutex> lock(bridge::generic::g_controls);
    // Mode and object are set together because get_enumerator takes both in one step.
    bridge::generic::g_next_enumerator = mode;
    bridge::generic::g_next_object = object;
}

extern "C" CLR_API void* standin_generic_new_list(const char* hash, const char* items) {
    clr::complete_assemblies();
    return clr::guard<void*>(nullptr, [&]() -> void* {
        // The list has no owner, so the returned handle is what refers to it. A null hash is
        // looked up as an empty one.
        auto list = bridge::generic::new_list(hash ? hash : "");
        if (!add_items(*list, items))
            return nullptr;
        return clr::new_handle(list);
    });
}

extern "C" CLR_API void* standin_generic_new_array(const char* hash, const char* items) {
    clr::complete_assemblies();
    return clr::guard<void*>(nullptr, [&]() -> void* {
        // Starts empty and takes the items straight into its vector, so the array's length is the
        // number of specs.
        auto array = bridge::generic::new_array(hash ? hash : "", 0);
        for (const std::string& spec : items_of(items)) {
            std::shared_ptr<clr::Object> element;
            if (!element_of_spec(*array->element(), spec, element))
                return nullptr;
            array->items.push_back(element);
        }
        return clr::new_handle(array);
    });
}

extern "C" CLR_API int standin_generic_add(void* handle, const char* items) {
    return clr::guard<int>(0, [&] {
        auto list = std::dynamic_pointer_cast<ElementList>(bridge::scene::own(clr::resolve(handle)));
        // 1 means that each item was added; 0 covers a handle of something other than a list as
        // well as an unknown spec, which may have left earlier items added.
        return list && add_items(*list, items) ? 1 : 0;
    });
}

extern "C" CLR_API const char* standin_generic_describe(void* handle) {
    // Kept per thread, so the returned pointer is good until this thread calls the function again;
    // a caller that needs the text longer has to copy it.
    static thread_local std::string text;
    return clr::guard<const char*>(nullptr, [&]() -> const char* {
        auto list = std::dynamic_pointer_cast<ElementList>(bridge::scene::own(clr::resolve(handle)));
        if (!list)
            return nullptr;
        text.clear();
        for (size_t k = 0; k < list->size(); ++k)
            text += (k ? ";" : "") + bridge::generic::describe(list->at(k));
        return text.c_str();
    });
}

extern "C" CLR_API void* standin_generic_new_enumerator(const char* hash, const char* text, PyObject* object) {
    clr::complete_assemblies();
    return clr::guard<void*>(nullptr, [&]() -> void* {
        const bridge::generic::ElementType* element = bridge::generic::element_type(hash ? hash : "");
        if (!element)
            return nullptr;
        const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
        // The items are made directly instead of through a list, because several of the kinds
        // below have no counterpart among stored elements.
        std::vector<Item> items;
        for (const std::string& spec : items_of(text)) {
            Item item;
            const std::string value = spec.size() > 2 ? spec.substr(2) : "";
            if (spec == "n") {
                item.kind = Item::Null;
            } else if (spec == "f") {
                item.kind = Item::Failing;
            } else if (spec == "m") {
                item.kind = Item::Misreported;
                // Number, text and, for handle rules, an object are all filled in, so that store()
                // finds a proper value whatever the rule of the hash is: 7 in a number slot, a
                // string in a Python slot.
                item.integer = 7;
                item.real = 7;
                item.text = u"misreported";
                if (element->rule == 'W' || element->rule == 'B')
                    item.object = new_element(*element, "o");
            } else if (spec == "p" || spec == "pn") {
                item.kind = spec == "p" ? Item::Python : Item::PythonNull;
                if (spec == "p" && object && api) {
                    // Each "p" takes its own reference, which the enumerator's destructor gives
                    // back. If no object or callback table is at hand, the item keeps a null
                    // pointer.
                    api->add_ref(object);
                    item.python = object;
                }
            } else if (spec[0] == 'o') {
                item.kind = Item::Object;
                item.object = new_element(*element, spec);
            } else if (spec.compare(0, 2, "i:") == 0) {
                item.kind = Item::Int;
                // No object is set, so under rule 'F' this number is built as a plain int64 and
                // not by its boxed type.
                item.integer = std::strtoll(value.c_str(), nullptr, 10);
            } else if (spec.compare(0, 2, "d:") == 0) {
                item.kind = Item::Double;
                item.real = std::strtod(value.c_str(), nullptr);
            } else if (spec.compare(0, 2, "s:") == 0) {
                item.kind = Item::Text;
                item.text = clr::utf16(value);
            } else if (spec.compare(0, 2, "x:") == 0) {
                item.kind = Item::Bytes;
                // Reads two hex digits per byte, so "x:0aff" gives 10 and 255. The bound k + 1
                // leaves out a single digit at the end.
                for (size_t k = 0; k + 1 < value.size(); k += 2)
                    item.bytes.push_back(static_cast<uint8_t>(std::strtoul(value.substr(k, 2).c_str(), nullptr, 16)));
            } else {
                return nullptr;
            }
            items.push_back(std::move(item));
        }
        return bridge::generic::enumerator_handle(element, std::move(items));
    });
}
