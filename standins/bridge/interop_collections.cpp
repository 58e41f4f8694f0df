// The helper classes "Zantor.WrpGen.Interop.SiApi*" through which the module's
// untyped interop types reach .NET objects, and the .NET collections they
// serve: System.Collections.ArrayList, object[], List<object>, Queue, a
// CollectionBase and a ReadOnlyCollectionBase class, and their enumerator.
//
// Elements are the runtime's own values (null, bool, 64-bit integer, double,
// string, object). Values coming from Python (VariantRef) are read through the
// registered ValueReaders; values going to Python are built through the
// ValueBuilders (strings through the str builder), as .NET does.
//
// Every helper delegate counts its calls under "<helper class>.<method>", for
// instance "SiApiCntList.btp_CastTo" (standin_counter). The bridge operations
// also write the argument they received to the journal, as
// "<helper class>.<method> [plain ]<describe_handle text>", "plain" marking a
// bare handle (or a pointer to one) instead of a HandleRef.
//
// Test exports (ctypes):
//   standin_new_untyped(kind, items)  a fresh handle of a new collection:
//       kind 0 ArrayList, 1 object[], 2 List<object>, 3 Queue,
//       4 Standin.ItemCollection (a CollectionBase), 5 Standin.ReadOnlyItems
//       (a ReadOnlyCollectionBase); items ";"-separated: "n" null, "b:0|1",
//       "i:<integer>", "d:<double>", "s:<UTF-8 text>", "p:<probe mode>",
//       "o:<registered .NET type name>".
//   standin_describe_items(handle)    the items in the same notation (objects
//       as "o:<type name>"), or null for an unknown handle.
//   standin_new_test_enumerable(mode, object)  a fresh handle of a
//       Standin.TestEnumerable whose GetEnumerator hands out: mode 0 a null
//       enumerator, 1 throws InvalidOperationException "Enumeration refused",
//       2 the given Python object (kind 2; the enumerable keeps a reference).
//       Call it through ctypes.PyDLL: it takes a reference.
//   standin_to_string(handle)  the object's ToString() as UTF-8 (for a
//       System.Type object the name of the type), or null for an unknown handle.
//   standin_journal_collections(on)  element operations of the helper classes
//       journal their arguments as "<helper class>.<method> <arguments>"
//       (indices, flags and counts as numbers, items in the notation above,
//       HandleRefs as describe_handle texts); off by default.
//   standin_set_length_bias(handle, bias)  SqLength of the collection reports
//       its count plus bias (a collection that misreports its length).
//
// Item "x" is an item that cannot be handed to Python: building it throws
// System.InvalidOperationException "The item cannot be built.".
//
// A Python list or tuple stored as an element (VariantRef kinds 14 and 15),
// and a HandleRef of kind 2 or 3 given to SqInplaceConcat or MpSetItems, is
// copied through the module's collection callbacks (ContainerApi with
// ObjectListApi or ObjectSequenceApi): a list into a new ArrayList, a tuple
// into a new object[].
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "driver.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::VariantRef;

// ---------------------------------------------------------------------------
// .NET types
// ---------------------------------------------------------------------------

constexpr const char* kIEnumerable = "System.Collections.IEnumerable";
constexpr const char* kIEnumerator = "System.Collections.IEnumerator";
constexpr const char* kICollection = "System.Collections.ICollection";
constexpr const char* kIList = "System.Collections.IList";
constexpr const char* kICloneable = "System.ICloneable";
constexpr const char* kIDisposable = "System.IDisposable";
constexpr const char* kArray = "System.Array";
constexpr const char* kObjectArray = "System.Object[]";
constexpr const char* kArrayList = "System.Collections.ArrayList";
constexpr const char* kObjectList = "System.Collections.Generic.List`1[System.Object]";
constexpr const char* kGenericIList = "System.Collections.Generic.IList`1[System.Object]";
constexpr const char* kGenericICollection = "System.Collections.Generic.ICollection`1[System.Object]";
constexpr const char* kGenericIEnumerable = "System.Collections.Generic.IEnumerable`1[System.Object]";
constexpr const char* kQueue = "System.Collections.Queue";
constexpr const char* kCollectionBase = "System.Collections.CollectionBase";
constexpr const char* kReadOnlyCollectionBase = "System.Collections.ReadOnlyCollectionBase";
constexpr const char* kItemCollection = "Standin.ItemCollection";
constexpr const char* kReadOnlyItems = "Standin.ReadOnlyItems";
constexpr const char* kItemEnumerator = "Standin.ItemEnumerator";
constexpr const char* kTestEnumerable = "Standin.TestEnumerable";


[[noreturn]] void throw_out_of_range() {
    throw_net("System.ArgumentOutOfRangeException",
              "Index was out of range. Must be non-negative and less than the size of the collection. "
              "(Parameter 'index')");
}

[[noreturn]] void throw_fixed_size() { throw_net("System.NotSupportedException", "Collection was of a fixed size."); }

[[noreturn]] void throw_invalid_cast(const clr::TypeInfo* from, const char* to) {
    throw_net("System.InvalidCastException",
              "Unable to cast object of type '" + from->name + "' to type '" + to + "'.");
}

template <class T>
T* require_out(T* out) {
    if (out == nullptr) throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'result')");
    return out;
}

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------

struct Item {
    // Bad: an item whose value cannot be handed to Python (building it
    // throws), for the failure paths of the readers.
    enum Kind { Null, Bool, Int, Double, String, Object, Bad } kind = Null;
    int64_t integer = 0;
    double real = 0;
    std::u16string text;
    std::shared_ptr<clr::Object> object;
};

// Object.Equals of two boxed values: same kind and same value (a boxed int
// never equals a boxed double); objects by their own Equals.
bool same_item(const Item& a, const Item& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Item::Null: return true;
    case Item::Bool:
    case Item::Int: return a.integer == b.integer;
    case Item::Double: return a.real == b.real || (a.real != a.real && b.real != b.real);
    case Item::String: return a.text == b.text;
    case Item::Object: return a.object->Equals(b.object.get());
    case Item::Bad: return false;
    }
    return false;
}

// Comparer.Default: null first; values of one kind by value; anything else
// cannot be compared.
bool item_less(const Item& a, const Item& b) {
    if (a.kind == Item::Null || b.kind == Item::Null) return a.kind == Item::Null && b.kind != Item::Null;
    if (a.kind != b.kind || a.kind == Item::Object) {
        throw_net("System.InvalidOperationException", "Failed to compare two elements in the array.");
    }
    switch (a.kind) {
    case Item::Bool:
    case Item::Int: return a.integer < b.integer;
    case Item::Double: return a.real < b.real;
    case Item::String: return a.text < b.text;
    default: return false;
    }
}

const vantrel::ValueBuilders& builders() {
    const auto* table = clr::static_table<vantrel::ValueBuilders>(vantrel::kValueBuilders);
    if (table == nullptr) throw_net("System.InvalidOperationException", "The value builders are not registered.");
    return *table;
}

const vantrel::ValueReaders& readers() {
    const auto* table = clr::static_table<vantrel::ValueReaders>(vantrel::kValueReaders);
    if (table == nullptr) throw_net("System.InvalidOperationException", "The value readers are not registered.");
    return *table;
}

template <class F>
F entry(F function, const char* name) {
    if (function == nullptr) throw_net("System.InvalidOperationException", std::string("No callback for ") + name + ".");
    return function;
}

// A new Python object for an item (null with the Python error pending when
// the builder failed).
PyObject* to_python(const Item& item) {
    switch (item.kind) {
    case Item::Null: {
        const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
        if (api == nullptr) throw_net("System.InvalidOperationException", "The object callbacks are not registered.");
        return api->new_none();
    }
    case Item::Bool: return entry(builders().build_bool, "bool")(item.integer != 0 ? 1 : 0);
    case Item::Int:
        if (item.integer >= INT32_MIN && item.integer <= INT32_MAX) {
            return entry(builders().build_int32, "Int32")(static_cast<int32_t>(item.integer));
        }
        return entry(builders().build_int64, "Int64")(item.integer);
    case Item::Double: return entry(builders().build_double, "Double")(item.real);
    case Item::String: return clr::build_str(item.text);
    case Item::Object: return entry(builders().build_object, "Object")(clr::new_handle(item.object));
    case Item::Bad: throw_net("System.InvalidOperationException", "The item cannot be built.");
    }
    return nullptr;
}

Item from_variant(const VariantRef* value, int depth = 0);

// A Python list (kind 2, or a list element) or another sized sequence (kind
// 3, or a tuple element) copied into a new .NET collection: a list read
// through ContainerApi and ObjectListApi, a sequence through ContainerApi and
// ObjectSequenceApi. The Python object is only borrowed for the call.
Item python_collection(PyObject* object, bool is_list, int depth);

// The value behind a VariantRef handed over by the module.
Item from_variant(const VariantRef* value, int depth) {
    if (value == nullptr) throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'value')");
    Item item;
    PyObject* object = static_cast<PyObject*>(value->pointer);
    switch (value->kind) {
    case vantrel::kVariantHandle:
    case vantrel::kVariantStruct:
        if (value->pointer != nullptr) {
            item.kind = Item::Object;
            item.object = clr::resolve(value->pointer);
        }
        return item;
    case vantrel::kVariantStr: {
        vantrel::StringRef text{};
        if (entry(readers().read_str, "str")(object, &text) != 1) clr::throw_python_error("System.ArgumentException");
        item.kind = Item::String;
        item.text = clr::string_ref_text(text);
        return item;
    }
    case vantrel::kVariantBool:
        item.kind = Item::Bool;
        item.integer = entry(readers().read_bool, "bool")(object) != 0;
        return item;
    case vantrel::kVariantInt: {
        int64_t number = 0;
        int32_t width = entry(readers().read_integer, "integer")(object, &number);
        if (width == 0) clr::throw_python_error("System.ArgumentException");
        if (width == 3) throw_net("System.OverflowException", "Value was either too large or too small for an Int64.");
        item.kind = Item::Int;
        item.integer = number;
        return item;
    }
    case vantrel::kVariantFloat: {
        double number = 0;
        if (entry(readers().read_float, "float")(object, &number) != 1) {
            clr::throw_python_error("System.ArgumentException");
        }
        item.kind = Item::Double;
        item.real = number;
        return item;
    }
    case vantrel::kVariantList: return python_collection(object, true, depth + 1);
    case vantrel::kVariantTuple: return python_collection(object, false, depth + 1);
    default:
        throw_net("System.NotSupportedException",
                  "A value of variant kind " + std::to_string(value->kind) + " cannot be stored in this collection.");
    }
}

// ---------------------------------------------------------------------------
// Collections and enumerators
// ---------------------------------------------------------------------------

class ItemStore : public clr::Object {
public:
    ItemStore(const clr::TypeInfo* type, bool fixed_size) : Object(type), fixed_size_(fixed_size) {}

    std::vector<Item>& items() { return items_; }
    size_t size() const { return items_.size(); }
    // Added to the count SqLength reports, so that tests can have a
    // collection misreport its length.
    int32_t length_bias = 0;
    uint64_t version() const { return version_; }
    void changed() { ++version_; }
    void require_resizable() const {
        if (fixed_size_) throw_fixed_size();
    }

private:
    std::vector<Item> items_;
    uint64_t version_ = 0;
    bool fixed_size_;
};

class ItemEnumerator : public clr::Object {
public:
    explicit ItemEnumerator(std::shared_ptr<ItemStore> source)
        : Object(clr::find_type(kItemEnumerator)), source_(std::move(source)), version_(source_->version()) {}

    // 0 with a new item, 1 at the end, 2 when the item cannot be built (its
    // Python error pending).
    int32_t move_next(PyObject** out) {
        if (source_->version() != version_) throw_collection_modified();
        if (position_ >= source_->size()) return 1;
        PyObject* item = to_python(source_->items()[position_]);
        if (item == nullptr) return 2;
        ++position_;
        *out = item;
        return 0;
    }

    void Dispose() override { clr::bump("Standin.ItemEnumerator.Dispose"); }

private:
    std::shared_ptr<ItemStore> source_;
    uint64_t version_;
    size_t position_ = 0;
};

class TestEnumerable : public clr::Object {
public:
    TestEnumerable(int mode, PyObject* object) : Object(clr::find_type(kTestEnumerable)), mode_(mode) {
        const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
        if (mode_ == 2 && object != nullptr && api != nullptr) {
            api->add_ref(object);
            object_ = object;
        }
    }
    ~TestEnumerable() override {
        const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
        if (object_ != nullptr && api != nullptr) api->release(object_);
    }

    void enumerator(HandleRef* out) const {
        if (mode_ == 1) throw_net("System.InvalidOperationException", "Enumeration refused");
        if (mode_ == 2) *out = HandleRef{vantrel::kHandlePyObject, object_};
    }

private:
    int mode_;
    PyObject* object_ = nullptr;
};

template <class T>
const T& callback_table(vantrel::StaticCallbackTable index, const char* name) {
    const T* table = clr::static_table<T>(index);
    if (table == nullptr) throw_net("System.InvalidOperationException", std::string("No ") + name + " is registered.");
    return *table;
}

std::vector<Item> read_python_items(PyObject* object, bool is_list, int depth) {
    if (depth > 32) throw_net("System.NotSupportedException", "The value nests too deeply.");
    const auto& container = callback_table<vantrel::ContainerApi>(vantrel::kContainerApi, "ContainerApi");
    const int32_t count = is_list ? container.list_length(object) : container.sequence_length(object);
    if (count < 0) clr::throw_python_error("System.ArgumentException");
    // The count is the sequence's own claim: the items grow as they are read
    // instead of reserving room for that claim up front.
    std::vector<Item> items;
    for (int32_t i = 0; i < count; ++i) {
        VariantRef element{};
        if (is_list) {
            const auto& api = callback_table<vantrel::ObjectListApi>(vantrel::kObjectListApi, "ObjectListApi");
            if (api.get(object, i, &element) != 0) clr::throw_python_error("System.ArgumentException");
            // The list lends the element: one that is an object is held by a
            // reference of the reader's own while it is read.
            const bool lent = element.kind != vantrel::kVariantHandle && element.kind != vantrel::kVariantStruct;
            const bool can_hold = clr::callbacks().object_api != nullptr;
            const scene::HeldPython held(lent && can_hold ? static_cast<PyObject*>(element.pointer) : nullptr);
            items.push_back(from_variant(&element, depth));
        } else {
            const auto& api =
                callback_table<vantrel::ObjectSequenceApi>(vantrel::kObjectSequenceApi, "ObjectSequenceApi");
            if (api.get(object, i, &element) != 0) clr::throw_python_error("System.ArgumentException");
            // A record that carries the object carries the reference too.
            const bool carries = element.kind != vantrel::kVariantHandle && element.kind != vantrel::kVariantStruct;
            const scene::HeldPython held(carries ? static_cast<PyObject*>(element.pointer) : nullptr,
                                         scene::HeldPython::Adopt{});
            items.push_back(from_variant(&element, depth));
        }
    }
    return items;
}

struct CollectionKind {
    const char* type;
    bool fixed_size;
};

const CollectionKind kCollectionKinds[] = {
    {kArrayList, false},  {kObjectArray, true},     {kObjectList, false},
    {kQueue, false},      {kItemCollection, false}, {kReadOnlyItems, false},
};

Item python_collection(PyObject* object, bool is_list, int depth) {
    auto store = std::make_shared<ItemStore>(clr::find_type(is_list ? kArrayList : kObjectArray), !is_list);
    store->items() = read_python_items(object, is_list, depth);
    Item item;
    item.kind = Item::Object;
    item.object = store;
    return item;
}

void register_types() {
    clr::register_type(kIEnumerable, "", {}, false, true);
    clr::register_type(kIEnumerator, "", {}, false, true);
    clr::register_type(kICollection, "", {kIEnumerable}, false, true);
    clr::register_type(kIList, "", {kICollection}, false, true);
    clr::register_type(kICloneable, "", {}, false, true);
    clr::register_type(kGenericIEnumerable, "", {kIEnumerable}, false, true);
    clr::register_type(kGenericICollection, "", {kGenericIEnumerable}, false, true);
    clr::register_type(kGenericIList, "", {kGenericICollection}, false, true);
    clr::register_type(kArray, "", {kIList, kICloneable}, false);
    clr::register_type(kObjectArray, kArray, {kGenericIList}, false);
    clr::register_type(kArrayList, "", {kIList, kICloneable}, false);
    clr::register_type(kObjectList, "", {kGenericIList, kIList}, false);
    clr::register_type(kQueue, "", {kICollection, kICloneable}, false);
    clr::register_type(kCollectionBase, "", {kIList}, false);
    clr::register_type(kReadOnlyCollectionBase, "", {kICollection}, false);
    clr::register_type(kItemCollection, kCollectionBase, {}, false);
    clr::register_type(kReadOnlyItems, kReadOnlyCollectionBase, {}, false);
    clr::register_type(kItemEnumerator, "", {kIEnumerator, kIDisposable}, false);
    clr::register_type(kTestEnumerable, "", {kIEnumerable}, false);
    for (const CollectionKind& kind : kCollectionKinds) {
        bool fixed_size = kind.fixed_size;
        clr::set_factory(kind.type, [fixed_size](const clr::TypeInfo* type) {
            return std::make_shared<ItemStore>(type, fixed_size);
        });
    }
}

// The object a handle names, which must be an instance of the named type.
std::shared_ptr<clr::Object> require(ClrHandle handle, const char* type_name) {
    std::shared_ptr<clr::Object> object = clr::resolve(handle);
    // The last positive answers are kept: element operations ask the same
    // questions for every item, and types live as long as the process.
    struct Answer {
        const clr::TypeInfo* type;
        const char* target;
    };
    thread_local Answer answers[8] = {};
    thread_local size_t next = 0;
    for (const Answer& answer : answers)
        if (answer.type == object->type() && answer.target == type_name) return object;
    if (!clr::is_assignable(object->type(), clr::find_type(type_name))) throw_invalid_cast(object->type(), type_name);
    answers[next++ % 8] = Answer{object->type(), type_name};
    return object;
}

std::shared_ptr<ItemStore> require_store(ClrHandle handle, const char* type_name) {
    std::shared_ptr<clr::Object> object = require(handle, type_name);
    auto store = std::dynamic_pointer_cast<ItemStore>(object);
    if (!store) throw_net("System.NotSupportedException", "The collection '" + object->type()->name + "' is not supported.");
    return store;
}

// ---------------------------------------------------------------------------
// Helper classes
// ---------------------------------------------------------------------------

// An item in the notation of standin_new_untyped; a collection of this
// runtime shows its items: "o:System.Collections.ArrayList[i:1,s:a]".
std::string describe_item(const Item& item) {
    switch (item.kind) {
    case Item::Null: return "n";
    case Item::Bool: return item.integer ? "b:1" : "b:0";
    case Item::Int: return "i:" + std::to_string(item.integer);
    case Item::Double: {
        char text[64];
        std::snprintf(text, sizeof text, "d:%.17g", item.real);
        return text;
    }
    case Item::String: return "s:" + clr::utf8(item.text);
    case Item::Object: {
        std::string text = "o:" + item.object->type()->name;
        if (auto store = std::dynamic_pointer_cast<ItemStore>(item.object)) {
            text += "[";
            for (size_t k = 0; k < store->size(); ++k) text += (k ? "," : "") + describe_item(store->items()[k]);
            text += "]";
        }
        return text;
    }
    case Item::Bad: return "x";
    }
    return "?";
}

// Whether element operations write their arguments to the journal
// (standin_journal_collections), off by default: the benchmarks run millions.
bool g_trace_elements = false;

enum HelperId : int {
    kSiDisposable,
    kSiEnumerator,
    kSiEnumerable,
    kSiCntCollection,
    kSiCntList,
    kSiReadOnlyCollectionBase,
    kSiCollectionBase,
    kSiArray,
    kSiArrayList,
};

struct Helper {
    const char* name;   // short class name
    const char* target; // the .NET type the class stands for
};

constexpr Helper kHelpers[] = {
    {"SiApiDisposable", kIDisposable},
    {"SiApiEnumerator", kIEnumerator},
    {"SiApiEnumerable", kIEnumerable},
    {"SiApiCntCollection", kICollection},
    {"SiApiCntList", kIList},
    {"SiApiReadOnlyCollectionBase", kReadOnlyCollectionBase},
    {"SiApiCollectionBase", kCollectionBase},
    {"SiApiArray", kArray},
    {"SiApiArrayList", kArrayList},
};

void count_call(int helper, const char* method) { clr::bump(std::string(kHelpers[helper].name) + "." + method); }

// "<helper class>.<method> <arguments>" in the journal, when tracing is on.
// Call sites test g_trace_elements first, so that the texts are only made
// while tracing.
template <class... Parts>
void trace(int helper, const char* method, const Parts&... parts) {
    std::string line = std::string(kHelpers[helper].name) + "." + method;
    ((line += " ", line += parts), ...);
    clr::journal_record(line);
}

std::string number(int64_t value) { return std::to_string(value); }

void journal_argument(int helper, const char* method, const HandleRef& reference, bool plain) {
    clr::journal_record(std::string(kHelpers[helper].name) + "." + method + (plain ? " plain " : " ") +
                        clr::describe_handle(reference));
}

const clr::TypeInfo* target_of(int helper) { return clr::find_type(kHelpers[helper].target); }

// --- bridge operations ---------------------------------------------------------

// The cast shared by btp_CastTo and btp_CastAs: a null reference casts to
// the class; a .NET object casts when it is an instance of it; a Python object
// never does.
int32_t cast_object(int helper, int32_t kind, ClrHandle source, ClrHandle* out) {
    *require_out(out) = nullptr;
    if (kind != vantrel::kHandleObject && kind != vantrel::kHandleStruct) return 0;
    if (source == nullptr) return 1;
    std::shared_ptr<clr::Object> object = clr::resolve(source);
    if (!clr::is_assignable(object->type(), target_of(helper))) return 0;
    *out = clr::new_handle(object);
    return 1;
}

template <int H>
int32_t TypeOf(ClrHandle* out_type) {
    count_call(H, "btp_TypeOf");
    return clr::guard(0, [&] {
        *require_out(out_type) = nullptr;
        *out_type = clr::new_handle(clr::type_object(target_of(H)));
        return 1;
    });
}

template <int H>
int32_t CastTo(const HandleRef* source, ClrHandle* out) {
    count_call(H, "btp_CastTo");
    return clr::guard(-1, [&] {
        const HandleRef& reference = *require_out(source);
        journal_argument(H, "btp_CastTo", reference, false);
        return cast_object(H, reference.kind, reference.pointer, out);
    });
}

template <int H>
int32_t CastAs(const HandleRef* source, ClrHandle* out) {
    count_call(H, "btp_CastAs");
    return clr::guard(-1, [&] {
        const HandleRef& reference = *require_out(source);
        journal_argument(H, "btp_CastAs", reference, false);
        return cast_object(H, reference.kind, reference.pointer, out);
    });
}

template <int H>
int32_t CastAsPlain(const ClrHandle* source, ClrHandle* out) {
    count_call(H, "btp_CastAs");
    return clr::guard(-1, [&] {
        ClrHandle handle = *require_out(source);
        journal_argument(H, "btp_CastAs", HandleRef{vantrel::kHandleObject, handle}, true);
        return cast_object(H, vantrel::kHandleObject, handle, out);
    });
}

// Accepts a pointer to a HandleRef or a bare handle (the module passes either
// form, depending on the call site): a value the runtime knows as a handle is
// taken as one.
template <int H>
uint8_t IsAssignable(const void* argument) {
    count_call(H, "btp_IsAssignable");
    return clr::guard<uint8_t>(0, [&]() -> uint8_t {
        if (argument == nullptr) return 0;
        std::shared_ptr<clr::Object> object;
        try {
            object = clr::resolve(const_cast<void*>(argument));
        } catch (const clr::NetException&) {
        }
        if (object) {
            journal_argument(H, "btp_IsAssignable", HandleRef{vantrel::kHandleObject, const_cast<void*>(argument)},
                             true);
        } else {
            const auto* reference = static_cast<const HandleRef*>(argument);
            journal_argument(H, "btp_IsAssignable", *reference, false);
            if (reference->kind != vantrel::kHandleObject && reference->kind != vantrel::kHandleStruct) return 0;
            if (reference->pointer == nullptr) return 0;
            object = clr::resolve(reference->pointer);
        }
        return clr::is_assignable(object->type(), target_of(H)) ? 1 : 0;
    });
}

template <int H>
int32_t ReInterpretObj(ClrHandle source, ClrHandle* out) {
    count_call(H, "btp_ReInterpretObj");
    return clr::guard(0, [&] {
        *require_out(out) = nullptr;
        journal_argument(H, "btp_ReInterpretObj", HandleRef{vantrel::kHandleObject, source}, true);
        if (source == nullptr) return 1;
        std::shared_ptr<clr::Object> object = clr::resolve(source);
        if (!clr::is_assignable(object->type(), target_of(H))) throw_invalid_cast(object->type(), kHelpers[H].target);
        *out = clr::new_handle(object);
        return 1;
    });
}

// --- enumeration -------------------------------------------------------------

int32_t GetEnumerator(ClrHandle handle, HandleRef* out) {
    count_call(kSiEnumerable, "GetEnumerator");
    return clr::guard(-1, [&] {
        *require_out(out) = HandleRef{vantrel::kHandleObject, nullptr};
        std::shared_ptr<clr::Object> object = require(handle, kIEnumerable);
        if (auto test = std::dynamic_pointer_cast<TestEnumerable>(object)) {
            test->enumerator(out);
            return 0;
        }
        auto store = std::dynamic_pointer_cast<ItemStore>(object);
        if (!store) throw_net("System.NotSupportedException", "The enumerable '" + object->type()->name + "' is not supported.");
        out->pointer = clr::new_handle(std::make_shared<ItemEnumerator>(store));
        return 0;
    });
}

int32_t MoveNext(ClrHandle handle, PyObject** out) {
    count_call(kSiEnumerator, "MoveNext");
    return clr::guard(2, [&] {
        require(handle, kIEnumerator);
        return clr::resolve_as<ItemEnumerator>(handle, kIEnumerator)->move_next(require_out(out));
    });
}

// --- collections -------------------------------------------------------------

template <int H>
int32_t SqLength(ClrHandle handle) {
    count_call(H, "SqLength");
    return clr::guard(-1, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "SqLength");
        return static_cast<int32_t>(store->size()) + store->length_bias;
    });
}

template <int H>
uint8_t SqContains(ClrHandle handle, const VariantRef* value) {
    count_call(H, "SqContains");
    return clr::guard<uint8_t>(0, [&]() -> uint8_t {
        auto store = require_store(handle, kHelpers[H].target);
        Item item = from_variant(value);
        if (g_trace_elements) trace(H, "SqContains", describe_item(item));
        for (const Item& present : store->items())
            if (same_item(present, item)) return 1;
        return 0;
    });
}

template <int H>
int32_t CountOf(ClrHandle handle, const VariantRef* value) {
    count_call(H, "CountOf");
    return clr::guard(-1, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        Item item = from_variant(value);
        if (g_trace_elements) trace(H, "CountOf", describe_item(item));
        int32_t count = 0;
        for (const Item& present : store->items())
            if (same_item(present, item)) ++count;
        return count;
    });
}

bool in_range(const ItemStore& store, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < store.size();
}

// A test can have the next call of one method report a .NET exception and
// still answer a status of its choice, as a misbehaving .NET side might.
std::string g_misreport_method;
int32_t g_misreport_status = 0;

bool misreport(const char* method, int32_t& status) {
    if (g_misreport_method != method) return false;
    g_misreport_method.clear();
    clr::report_exception({"System.InvalidOperationException", u"Misreported failure"});
    status = g_misreport_status;
    return true;
}

template <int H>
int32_t SqGetItem(ClrHandle handle, int32_t index, PyObject** out) {
    count_call(H, "SqGetItem");
    int32_t status = 0;
    if (misreport("SqGetItem", status)) return status;
    return clr::guard(-1, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "SqGetItem", number(index));
        require_out(out);
        if (!in_range(*store, index)) return 2;
        PyObject* item = to_python(store->items()[index]);
        if (item == nullptr) return -1;
        *out = item;
        return 0;
    });
}

template <int H>
PyObject* SqGetItemNoCheck(ClrHandle handle, int32_t index) {
    count_call(H, "SqGetItemNoCheck");
    return clr::guard<PyObject*>(nullptr, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "SqGetItemNoCheck", number(index));
        if (!in_range(*store, index)) throw_out_of_range();
        return to_python(store->items()[index]);
    });
}

template <int H>
int32_t SqSetItem(ClrHandle handle, int32_t index, const VariantRef* value) {
    count_call(H, "SqSetItem");
    int32_t status = 0;
    if (misreport("SqSetItem", status)) return status;
    return clr::guard(-1, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        Item item = from_variant(value);
        if (g_trace_elements) trace(H, "SqSetItem", number(index), describe_item(item));
        if (!in_range(*store, index)) return 2;
        store->items()[index] = std::move(item);
        store->changed();
        return 0;
    });
}

template <int H>
void SqSetItemNoCheck(ClrHandle handle, int32_t index, const VariantRef* value) {
    count_call(H, H == kSiCntList ? "SqSetItemNoCheck" : "SqSetItemNoChek");
    clr::guard_void([&] {
        auto store = require_store(handle, kHelpers[H].target);
        Item item = from_variant(value);
        if (g_trace_elements) trace(H, H == kSiCntList ? "SqSetItemNoCheck" : "SqSetItemNoChek", number(index), describe_item(item));
        if (!in_range(*store, index)) throw_out_of_range();
        store->items()[index] = std::move(item);
        store->changed();
    });
}

template <int H>
void Add(ClrHandle handle, const VariantRef* value) {
    count_call(H, "Add");
    clr::guard_void([&] {
        auto store = require_store(handle, kHelpers[H].target);
        Item item = from_variant(value);
        if (g_trace_elements) trace(H, "Add", describe_item(item));
        store->require_resizable();
        store->items().push_back(std::move(item));
        store->changed();
    });
}

// A Python-style position: negative counts from the end, then clipped to
// [0, size].
size_t clip_position(const ItemStore& store, int32_t index) {
    int64_t position = index;
    const int64_t size = static_cast<int64_t>(store.size());
    if (position < 0) position += size;
    return static_cast<size_t>(std::min(std::max<int64_t>(position, 0), size));
}

template <int H>
void Insert(ClrHandle handle, int32_t index, const VariantRef* value) {
    count_call(H, "Insert");
    clr::guard_void([&] {
        auto store = require_store(handle, kHelpers[H].target);
        Item item = from_variant(value);
        if (g_trace_elements) trace(H, "Insert", number(index), describe_item(item));
        store->require_resizable();
        store->items().insert(store->items().begin() + clip_position(*store, index), std::move(item));
        store->changed();
    });
}

template <int H>
uint8_t Remove(ClrHandle handle, const VariantRef* value) {
    count_call(H, "Remove");
    return clr::guard<uint8_t>(0, [&]() -> uint8_t {
        auto store = require_store(handle, kHelpers[H].target);
        Item item = from_variant(value);
        if (g_trace_elements) trace(H, "Remove", describe_item(item));
        store->require_resizable();
        auto& items = store->items();
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (same_item(*it, item)) {
                items.erase(it);
                store->changed();
                return 1;
            }
        }
        return 0;
    });
}

template <int H>
int32_t RemoveAt(ClrHandle handle, int32_t index) {
    count_call(H, "RemoveAt");
    return clr::guard(-1, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "RemoveAt", number(index));
        store->require_resizable();
        if (!in_range(*store, index)) return 2;
        const Item removed = std::move(store->items()[index]); // released once the list is whole
        store->items().erase(store->items().begin() + index);
        store->changed();
        return 0;
    });
}

template <int H>
int32_t Pop(ClrHandle handle, int32_t has_index, int32_t index, PyObject** out) {
    count_call(H, "Pop");
    int32_t status = 0;
    if (misreport("Pop", status)) return status;
    return clr::guard(-1, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "Pop", number(has_index), number(index));
        store->require_resizable();
        require_out(out);
        const int64_t size = static_cast<int64_t>(store->size());
        if (size == 0) return 1;
        int64_t position = has_index ? index : size - 1;
        if (position < 0) position += size;
        if (position < 0 || position >= size) return 2;
        // The item leaves the list before it is handed out, as .NET's
        // RemoveAt comes before the result is marshalled: building it may run
        // Python code, which then finds the list without it. A failure puts
        // it back.
        Item removed = std::move(store->items()[position]);
        store->items().erase(store->items().begin() + position);
        store->changed();
        auto put_back = [&] {
            store->items().insert(store->items().begin() + clip_position(*store, static_cast<int32_t>(position)),
                                  std::move(removed));
            store->changed();
        };
        PyObject* item = nullptr;
        try {
            item = to_python(removed);
        } catch (...) {
            put_back();
            throw;
        }
        if (item == nullptr) {
            put_back();
            return -1;
        }
        *out = item;
        return 0;
    });
}

template <int H>
void Clear(ClrHandle handle) {
    count_call(H, "Clear");
    clr::guard_void([&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "Clear");
        store->require_resizable();
        std::vector<Item> cleared; // released once the list is empty
        cleared.swap(store->items());
        store->changed();
    });
}

// The items of another collection of this runtime named by a HandleRef, as a
// snapshot (so a collection may be its own source); null when the reference
// names no such collection.
std::shared_ptr<std::vector<Item>> snapshot_of(const HandleRef* reference) {
    if (reference == nullptr || reference->pointer == nullptr) return nullptr;
    if (reference->kind == vantrel::kHandlePyObject || reference->kind == vantrel::kHandlePySequence) {
        return std::make_shared<std::vector<Item>>(read_python_items(
            static_cast<PyObject*>(reference->pointer), reference->kind == vantrel::kHandlePyObject, 1));
    }
    if (reference->kind != vantrel::kHandleObject && reference->kind != vantrel::kHandleStruct) return nullptr;
    auto store = std::dynamic_pointer_cast<ItemStore>(clr::resolve(reference->pointer));
    if (!store) return nullptr;
    return std::make_shared<std::vector<Item>>(store->items());
}

template <int H>
int32_t SqInplaceConcat(ClrHandle handle, const HandleRef* other) {
    count_call(H, "SqInplaceConcat");
    return clr::guard(0, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "SqInplaceConcat", other ? clr::describe_handle(*other) : std::string("null"));
        auto items = snapshot_of(other);
        if (!items) return 0;
        store->require_resizable();
        store->items().insert(store->items().end(), items->begin(), items->end());
        store->changed();
        return 1;
    });
}

template <int H>
void SqInplaceRepeat(ClrHandle handle, int32_t factor) {
    count_call(H, "SqInplaceRepeat");
    clr::guard_void([&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "SqInplaceRepeat", number(factor));
        store->require_resizable();
        std::vector<Item> once = store->items();
        store->items().clear();
        for (int32_t k = 0; k < factor; ++k) store->items().insert(store->items().end(), once.begin(), once.end());
        store->changed();
    });
}

template <int H>
int32_t MpSetItems(ClrHandle handle, const HandleRef* value, int32_t start, int32_t count, int32_t step) {
    count_call(H, "MpSetItems");
    return clr::guard(0, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "MpSetItems", value ? clr::describe_handle(*value) : std::string("null"), number(start),
              number(count), number(step));
        auto items = snapshot_of(value);
        if (!items || items->size() != static_cast<size_t>(std::max(count, 0))) return 0;
        // The items replaced go to the snapshot, released once all are set.
        for (int32_t k = 0; k < count; ++k) {
            int64_t index = static_cast<int64_t>(start) + static_cast<int64_t>(k) * step;
            if (index < 0 || index >= static_cast<int64_t>(store->size())) throw_out_of_range();
            std::swap(store->items()[index], (*items)[k]);
        }
        store->changed();
        return 1;
    });
}

// Removes `count` items from `first` on, stepping by `step` (negative, so
// that the lower positions stay valid). The array list reads a step of -1 as
// the range of `count` items starting at `first`.
template <int H>
void MpRemoveItems(ClrHandle handle, int32_t first, int32_t count, int32_t step) {
    count_call(H, "MpRemoveItems");
    clr::guard_void([&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "MpRemoveItems", number(first), number(count), number(step));
        store->require_resizable();
        auto& items = store->items();
        if (count <= 0) return;
        std::vector<Item> removed; // released once the list is whole
        if (H == kSiArrayList && step == -1) {
            if (first < 0 || static_cast<size_t>(first) + static_cast<size_t>(count) > items.size()) throw_out_of_range();
            removed.assign(std::make_move_iterator(items.begin() + first),
                           std::make_move_iterator(items.begin() + first + count));
            items.erase(items.begin() + first, items.begin() + first + count);
        } else {
            for (int32_t k = 0; k < count; ++k) {
                int64_t index = static_cast<int64_t>(first) + static_cast<int64_t>(k) * step;
                if (index < 0 || index >= static_cast<int64_t>(items.size())) throw_out_of_range();
                removed.push_back(std::move(items[index]));
                items.erase(items.begin() + index);
            }
        }
        store->changed();
    });
}

template <int H>
void Reverse(ClrHandle handle) {
    count_call(H, "Reverse");
    clr::guard_void([&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "Reverse");
        std::reverse(store->items().begin(), store->items().end());
        store->changed();
    });
}

template <int H>
void Sort(ClrHandle handle, int32_t reverse) {
    count_call(H, "Sort");
    clr::guard_void([&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "Sort", number(reverse));
        std::vector<Item> sorted = store->items();
        if (reverse) {
            std::stable_sort(sorted.begin(), sorted.end(), [](const Item& a, const Item& b) { return item_less(b, a); });
        } else {
            std::stable_sort(sorted.begin(), sorted.end(), item_less);
        }
        store->items() = std::move(sorted);
        store->changed();
    });
}

template <int H>
int32_t IndexBy(ClrHandle handle, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
                const VariantRef* value) {
    count_call(H, "IndexBy");
    return clr::guard(-1, [&] {
        auto store = require_store(handle, kHelpers[H].target);
        Item item = from_variant(value);
        if (g_trace_elements) trace(H, "IndexBy", number(has_start), number(start), number(has_stop), number(stop), describe_item(item));
        size_t from = has_start ? clip_position(*store, start) : 0;
        size_t to = has_stop ? clip_position(*store, stop) : store->size();
        for (size_t k = from; k < to; ++k)
            if (same_item(store->items()[k], item)) return static_cast<int32_t>(k);
        return -1;
    });
}

template <int H>
void EnsureCapacity(ClrHandle handle, int32_t count) {
    count_call(H, "EnsureCapacity");
    clr::guard_void([&] {
        auto store = require_store(handle, kHelpers[H].target);
        if (g_trace_elements) trace(H, "EnsureCapacity", number(count));
        if (count < 0) {
            throw_net("System.ArgumentOutOfRangeException",
                      "Non-negative number required. (Parameter 'capacity')");
        }
        store->items().reserve(static_cast<size_t>(count));
    });
}

// --- registration ------------------------------------------------------------

std::string class_name(int helper) { return std::string("Zantor.WrpGen.Interop.") + kHelpers[helper].name; }

template <int H>
void register_bridge(bool plain_cast_as, bool reinterpret) {
    const std::string name = class_name(H);
    clr::register_delegate_fn(name, "btp_IsAssignable", &IsAssignable<H>);
    clr::register_delegate_fn(name, "btp_TypeOf", &TypeOf<H>);
    clr::register_delegate_fn(name, "btp_CastTo", &CastTo<H>);
    if (reinterpret) clr::register_delegate_fn(name, "btp_ReInterpretObj", &ReInterpretObj<H>);
    if (plain_cast_as) {
        clr::register_delegate_fn(name, "btp_CastAs", &CastAsPlain<H>);
    } else {
        clr::register_delegate_fn(name, "btp_CastAs", &CastAs<H>);
    }
}

template <int H>
void register_collection() {
    const std::string name = class_name(H);
    clr::register_delegate_fn(name, "SqLength", &SqLength<H>);
    clr::register_delegate_fn(name, "SqContains", &SqContains<H>);
    clr::register_delegate_fn(name, "CountOf", &CountOf<H>);
}

// The element operations of a list (SiApiCntList, SiApiArrayList) or an
// array (SiApiArray: no resizing).
template <int H>
void register_list(bool resizable) {
    const std::string name = class_name(H);
    clr::register_delegate_fn(name, "SqGetItem", &SqGetItem<H>);
    clr::register_delegate_fn(name, "SqGetItemNoCheck", &SqGetItemNoCheck<H>);
    clr::register_delegate_fn(name, "SqSetItem", &SqSetItem<H>);
    clr::register_delegate_fn(name, H == kSiCntList ? "SqSetItemNoCheck" : "SqSetItemNoChek", &SqSetItemNoCheck<H>);
    clr::register_delegate_fn(name, "MpSetItems", &MpSetItems<H>);
    clr::register_delegate_fn(name, "Reverse", &Reverse<H>);
    clr::register_delegate_fn(name, "Sort", &Sort<H>);
    clr::register_delegate_fn(name, "IndexBy", &IndexBy<H>);
    if (!resizable) return;
    clr::register_delegate_fn(name, "Add", &Add<H>);
    clr::register_delegate_fn(name, "Insert", &Insert<H>);
    clr::register_delegate_fn(name, "Remove", &Remove<H>);
    clr::register_delegate_fn(name, "RemoveAt", &RemoveAt<H>);
    clr::register_delegate_fn(name, "Pop", &Pop<H>);
    clr::register_delegate_fn(name, "Clear", &Clear<H>);
    clr::register_delegate_fn(name, "SqInplaceConcat", &SqInplaceConcat<H>);
    clr::register_delegate_fn(name, "SqInplaceRepeat", &SqInplaceRepeat<H>);
    clr::register_delegate_fn(name, "MpRemoveItems", &MpRemoveItems<H>);
}

} // namespace

void register_interop_collections() {
    register_types();

    register_bridge<kSiDisposable>(false, false);

    register_bridge<kSiEnumerator>(false, false);
    clr::register_delegate_fn<vantrel::interop_fn::MoveNext>(class_name(kSiEnumerator), "MoveNext", &MoveNext);

    register_bridge<kSiEnumerable>(false, false);
    clr::register_delegate_fn<vantrel::interop_fn::GetEnumerator>(class_name(kSiEnumerable), "GetEnumerator",
                                                                   &GetEnumerator);

    register_bridge<kSiCntCollection>(false, false);
    register_collection<kSiCntCollection>();

    register_bridge<kSiCntList>(false, false);
    register_list<kSiCntList>(true);
    clr::register_delegate_fn(class_name(kSiCntList), "SqContains", &SqContains<kSiCntList>);
    clr::register_delegate_fn(class_name(kSiCntList), "CountOf", &CountOf<kSiCntList>);

    register_bridge<kSiReadOnlyCollectionBase>(true, true);
    register_bridge<kSiCollectionBase>(true, true);

    register_bridge<kSiArray>(true, true);
    register_collection<kSiArray>();
    register_list<kSiArray>(false);

    register_bridge<kSiArrayList>(true, true);
    register_collection<kSiArrayList>();
    register_list<kSiArrayList>(true);
    clr::register_delegate_fn(class_name(kSiArrayList), "EnsureCapacity", &EnsureCapacity<kSiArrayList>);
}

} // namespace bridge

// ---------------------------------------------------------------------------
// Test exports
// ---------------------------------------------------------------------------

namespace {

bridge::Item parse_item(const std::string& token) {
    using bridge::Item;
    Item item;
    if (token == "n") return item;
    if (token == "x") {
        item.kind = Item::Bad;
        return item;
    }
    if (token.size() < 2 || token[1] != ':') bridge::throw_net("System.FormatException", "Bad item '" + token + "'.");
    const std::string text = token.substr(2);
    switch (token[0]) {
    case 'b':
        item.kind = Item::Bool;
        item.integer = text == "1";
        break;
    case 'i':
        item.kind = Item::Int;
        item.integer = std::strtoll(text.c_str(), nullptr, 10);
        break;
    case 'd':
        item.kind = Item::Double;
        item.real = std::strtod(text.c_str(), nullptr);
        break;
    case 's':
        item.kind = Item::String;
        item.text = clr::utf16(text);
        break;
    case 'p':
        item.kind = Item::Object;
        item.object = std::make_shared<clr::Probe>(clr::find_type("Standin.Probe"), std::atoi(text.c_str()));
        break;
    case 'o':
        item.kind = Item::Object;
        item.object = clr::create_object(text);
        if (!item.object) bridge::throw_net("System.TypeLoadException", "Unknown type '" + text + "'.");
        break;
    default: bridge::throw_net("System.FormatException", "Bad item '" + token + "'.");
    }
    return item;
}


} // namespace

extern "C" CLR_API void* standin_new_untyped(int kind, const char* items) {
    try {
        if (kind < 0 || kind >= static_cast<int>(sizeof bridge::kCollectionKinds / sizeof bridge::kCollectionKinds[0]))
            return nullptr;
        auto store = std::dynamic_pointer_cast<bridge::ItemStore>(clr::create_object(bridge::kCollectionKinds[kind].type));
        if (!store) return nullptr;
        std::string text = items ? items : "";
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(';', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) store->items().push_back(parse_item(text.substr(start, end - start)));
            start = end + 1;
        }
        return clr::new_handle(store);
    } catch (const clr::NetException& error) {
        std::fprintf(stderr, "standin_new_untyped: %s\n", clr::utf8(error.message).c_str());
        return nullptr;
    }
}

extern "C" CLR_API const char* standin_describe_items(void* handle) {
    static thread_local std::string text;
    try {
        auto store = std::dynamic_pointer_cast<bridge::ItemStore>(clr::resolve(handle));
        if (!store) return nullptr;
        text.clear();
        for (const bridge::Item& item : store->items()) {
            if (!text.empty()) text += ';';
            text += bridge::describe_item(item);
        }
        return text.c_str();
    } catch (const clr::NetException&) {
        return nullptr;
    }
}

extern "C" CLR_API void* standin_new_test_enumerable(int mode, PyObject* object) {
    return clr::new_handle(std::make_shared<bridge::TestEnumerable>(mode, object));
}

extern "C" CLR_API const char* standin_to_string(void* handle) {
    static thread_local std::string text;
    try {
        text = clr::utf8(clr::resolve(handle)->ToString());
        return text.c_str();
    } catch (const clr::NetException&) {
        return nullptr;
    }
}

extern "C" CLR_API void standin_journal_collections(int on) { bridge::g_trace_elements = on != 0; }

extern "C" CLR_API void standin_misreport_next(const char* method, int status) {
    bridge::g_misreport_method = method != nullptr ? method : "";
    bridge::g_misreport_status = status;
}

extern "C" CLR_API int standin_set_length_bias(void* handle, int bias) {
    try {
        auto store = std::dynamic_pointer_cast<bridge::ItemStore>(clr::resolve(handle));
        if (!store) return 0;
        store->length_bias = bias;
        return 1;
    } catch (const clr::NetException&) {
        return 0;
    }
}
