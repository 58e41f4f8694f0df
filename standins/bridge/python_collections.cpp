// .NET proxies over Python collections: a Python list, tuple, sequence or
// iterator handed to .NET is read and edited through the collection callbacks
// the module registered (PyStaticCallbacks entries 3 to 6 and the 46 entries
// of PyGenericCallbacks). Tests drive one callback at a time the way a proxy
// calls it, and see what .NET sees: the status, the record handed out, and
// the text of the pending Python error as the catch-and-clear callback gives
// it to .NET.
//
// Test export (ctypes.PyDLL, so that the interpreter lock stays held):
//   standin_collection_call(operation, target, index, element, handle, value,
//                           out_result, out_error) -> status
//     operation  "<table>.<entry>", the table one of
//                  iterator   next
//                  container  list_length pop clear sequence_length iterator
//                             generic_length read_char
//                  list       get set append insert remove contains index
//                  sequence   get contains index
//                or "generic.<n>.<entry>" for entry n of PyGenericCallbacks
//                (its entries: get, next, set, append, insert, remove,
//                contains, index, as its kind of sub-table has them).
//     target     the Python list, sequence, iterator or str (borrowed).
//     element    untyped operations: the element, handed over with a new
//                reference as .NET does.
//     handle     typed operations on class elements: a handle of the .NET
//                object to hand over (.NET hands a fresh handle naming it,
//                which the callee takes over); null for a .NET null.
//     value      typed int32 operations: the element.
//     out_result a new Python object: for get/next the text of the record
//                (see describe_record), for container.iterator the iterator,
//                for container.read_char the character; else null.
//     out_error  the text .NET received from the catch-and-clear callback
//                (a new str), or null when no Python error was pending.
//   The status is the entry's own result; container.iterator gives 0 for an
//   iterator and -1 for null. Every call is journaled as
//   "collection <operation> -> <status>[ <record text>]".
//   An operation the named table does not have returns -100.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "bridge.h"
#include "driver.h"
#include "runtime.h"

namespace {

using namespace vantrel;

constexpr int32_t kNoSuchOperation = -100;

enum class Kind { ListFetcher, SequenceFetcher, IteratorFetcher, ListApi, SequenceApi };
enum class Record { Handle, Ref, Bool, Double, Float, Int16, UInt16, Int32, UInt32, String };
enum class Element { None, Handle, Int32 };

struct GenericEntry {
    Kind kind;
    Record record;
    Element element;
};

// The shape of an entry, read from its sub-table type.
template <class Value>
constexpr Record record_of() {
    if constexpr (std::is_same_v<Value, ClrHandle>) return Record::Handle;
    else if constexpr (std::is_same_v<Value, HandleRef>) return Record::Ref;
    else if constexpr (std::is_same_v<Value, uint8_t>) return Record::Bool;
    else if constexpr (std::is_same_v<Value, double>) return Record::Double;
    else if constexpr (std::is_same_v<Value, float>) return Record::Float;
    else if constexpr (std::is_same_v<Value, int16_t>) return Record::Int16;
    else if constexpr (std::is_same_v<Value, uint16_t>) return Record::UInt16;
    else if constexpr (std::is_same_v<Value, int32_t>) return Record::Int32;
    else if constexpr (std::is_same_v<Value, uint32_t>) return Record::UInt32;
    else return Record::String;
}

template <class Value>
constexpr Element element_of() {
    return std::is_same_v<Value, int32_t> ? Element::Int32 : Element::Handle;
}

template <class Table>
struct ShapeOf;
template <class R>
struct ShapeOf<ListItemFetcher<R>> {
    static constexpr GenericEntry value{Kind::ListFetcher, record_of<R>(), Element::None};
};
template <class R>
struct ShapeOf<SequenceItemFetcher<R>> {
    static constexpr GenericEntry value{Kind::SequenceFetcher, record_of<R>(), Element::None};
};
template <class R>
struct ShapeOf<IteratorItemFetcher<R>> {
    static constexpr GenericEntry value{Kind::IteratorFetcher, record_of<R>(), Element::None};
};
template <class R, class E>
struct ShapeOf<TypedListApi<R, E>> {
    static constexpr GenericEntry value{Kind::ListApi, record_of<R>(), element_of<E>()};
};
template <class R, class E>
struct ShapeOf<TypedSequenceApi<R, E>> {
    static constexpr GenericEntry value{Kind::SequenceApi, record_of<R>(), element_of<E>()};
};

// PyGenericCallbacks, entry by entry.
#define STANDIN_GENERIC_ENTRY(name, Table) ShapeOf<generic::Table>::value,
constexpr GenericEntry kGeneric[kGenericCallbackCount] = {VANTREL_GENERIC_CALLBACKS(STANDIN_GENERIC_ENTRY)};
#undef STANDIN_GENERIC_ENTRY

// Room for any element record.
union AnyRecord {
    ClrHandle handle;
    HandleRef ref;
    uint8_t boolean;
    double real;
    float single;
    int16_t int16;
    uint16_t uint16;
    int32_t int32;
    uint32_t uint32;
    StringRef text;
    VariantRef variant;
};

const PyObjApiCallbacks& object_api() {
    const PyObjApiCallbacks* api = clr::callbacks().object_api;
    if (!api) throw clr::NetException{"System.InvalidOperationException", u"No object callbacks are registered."};
    return *api;
}

template <class T>
const T& table(StaticCallbackTable index, const char* name) {
    const T* found = clr::static_table<T>(index);
    if (!found) {
        throw clr::NetException{"System.InvalidOperationException",
                                clr::utf16(std::string("The ") + name + " table is not registered.")};
    }
    return *found;
}

std::string object_text(ClrHandle handle) {
    std::shared_ptr<clr::Object> object = clr::resolve(handle);
    return "type=" + object->type()->name + " value=" + clr::utf8(object->ToString());
}

std::string number_text(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string describe_record(Record record, const AnyRecord& out) {
    switch (record) {
    case Record::Handle: return out.handle ? "handle " + object_text(out.handle) : std::string("handle null");
    case Record::Ref: {
        std::string text = clr::describe_handle(out.ref);
        if ((out.ref.kind == kHandleObject || out.ref.kind == kHandleStruct) && out.ref.pointer)
            text += " value=" + clr::utf8(clr::resolve(out.ref.pointer)->ToString());
        return text;
    }
    case Record::Bool: return "bool " + std::to_string(out.boolean);
    case Record::Double: return "double " + number_text("%.17g", out.real);
    case Record::Float: return "float " + number_text("%.9g", out.single);
    case Record::Int16: return "int16 " + std::to_string(out.int16);
    case Record::UInt16: return "uint16 " + std::to_string(out.uint16);
    case Record::Int32: return "int32 " + std::to_string(out.int32);
    case Record::UInt32: return "uint32 " + std::to_string(out.uint32);
    case Record::String: return clr::describe_string(out.text);
    }
    return "?";
}

// The element .NET hands over: a fresh handle naming the object (null for a
// .NET null), which the callee takes over.
ClrHandle hand_over(ClrHandle handle) { return handle ? clr::new_handle(clr::resolve(handle)) : nullptr; }

PyObject* hand_over(PyObject* element) {
    object_api().add_ref(element);
    return element;
}

struct Call {
    std::string operation;
    PyObject* target = nullptr;
    int32_t index = 0;
    PyObject* element = nullptr;
    ClrHandle handle = nullptr;
    int32_t value = 0;
    PyObject* result = nullptr;
    std::string record; // text of the record handed out, if any
};

// The item reference a sequence or iterator fetcher hands out belongs to
// .NET, which releases it once the record is read.
void release_item(PyObject* item) {
    if (item) object_api().release(item);
}

int32_t call_generic(int entry, const std::string& name, Call& call) {
    const void* const* tables = clr::callbacks().generic_callbacks;
    if (!tables) throw clr::NetException{"System.InvalidOperationException", u"No generic callbacks are registered."};
    const GenericEntry& shape = kGeneric[entry];
    const void* sub = tables[entry];
    AnyRecord out;
    std::memset(&out, 0, sizeof out);
    PyObject* item = nullptr;
    int32_t status = kNoSuchOperation;
    // Every sub-table starts with its fetch entry; the editing tables share
    // one layout for their element entries, so a handle or an int32 element
    // is passed through the matching function type.
    using ListGet = int32_t (*)(PyObject*, int32_t, void*);
    using SequenceGet = int32_t (*)(PyObject*, int32_t, PyObject**, void*);
    using IteratorNext = int32_t (*)(PyObject*, PyObject**, void*);
    auto fn = [&](size_t position) { return static_cast<const void* const*>(sub)[position]; };
    const bool list_api = shape.kind == Kind::ListApi;
    const bool sequence_api = shape.kind == Kind::SequenceApi;
    if (name == "get" && (shape.kind == Kind::ListFetcher || list_api)) {
        status = reinterpret_cast<ListGet>(const_cast<void*>(fn(0)))(call.target, call.index, &out);
        if (status == 0) call.record = describe_record(shape.record, out);
        return status;
    }
    if (name == "get" && (shape.kind == Kind::SequenceFetcher || sequence_api)) {
        status = reinterpret_cast<SequenceGet>(const_cast<void*>(fn(0)))(call.target, call.index, &item, &out);
        if (status == 0) {
            call.record = describe_record(shape.record, out) + (item ? "" : " (no item reference)");
            release_item(item);
        }
        return status;
    }
    if (name == "next" && shape.kind == Kind::IteratorFetcher) {
        status = reinterpret_cast<IteratorNext>(const_cast<void*>(fn(0)))(call.target, &item, &out);
        if (status == 0) {
            call.record = describe_record(shape.record, out) + (item ? "" : " (no item reference)");
            release_item(item);
        }
        return status;
    }
    int position = -1;
    if (list_api) {
        const char* names[] = {"get", "set", "append", "insert", "remove", "contains", "index"};
        for (int i = 1; i < 7; ++i)
            if (name == names[i]) position = i;
    } else if (sequence_api) {
        if (name == "contains") position = 1;
        if (name == "index") position = 2;
    }
    if (position < 0) return kNoSuchOperation;
    const void* target_fn = fn(static_cast<size_t>(position));
    const bool indexed = list_api && (position == 1 || position == 3);
    if (shape.element == Element::Int32) {
        if (indexed) {
            return reinterpret_cast<int32_t (*)(PyObject*, int32_t, int32_t)>(const_cast<void*>(target_fn))(
                call.target, call.index, call.value);
        }
        return reinterpret_cast<int32_t (*)(PyObject*, int32_t)>(const_cast<void*>(target_fn))(call.target,
                                                                                              call.value);
    }
    ClrHandle handed = hand_over(call.handle);
    if (indexed) {
        return reinterpret_cast<int32_t (*)(PyObject*, int32_t, ClrHandle)>(const_cast<void*>(target_fn))(
            call.target, call.index, handed);
    }
    return reinterpret_cast<int32_t (*)(PyObject*, ClrHandle)>(const_cast<void*>(target_fn))(call.target, handed);
}

int32_t call_static(const std::string& table_name, const std::string& name, Call& call) {
    if (table_name == "iterator" && name == "next") {
        const auto& api = table<IteratorApi>(kIteratorApi, "IteratorApi");
        PyObject* item = nullptr;
        VariantRef out{};
        const int32_t status = api.next(call.target, &item, &out);
        if (status == 0) {
            call.record = clr::describe_variant(out) + (item ? "" : " (no item reference)");
            release_item(item);
        }
        return status;
    }
    if (table_name == "container") {
        const auto& api = table<ContainerApi>(kContainerApi, "ContainerApi");
        if (name == "list_length") return api.list_length(call.target);
        if (name == "pop") return api.list_pop(call.target, call.index);
        if (name == "clear") return api.clear(call.target);
        if (name == "sequence_length") return api.sequence_length(call.target);
        if (name == "generic_length") return api.generic_length(call.target);
        if (name == "iterator") {
            call.result = api.iterator(call.target);
            return call.result ? 0 : -1;
        }
        if (name == "read_char") {
            PyObject* bytes = nullptr;
            int32_t count = 0;
            const char16_t* chars = nullptr;
            const int32_t status = api.read_char(call.target, &bytes, &count, &chars);
            if (status == 1 && chars) {
                call.result = clr::build_str(std::u16string(chars, static_cast<size_t>(count)));
            }
            release_item(bytes);
            return status;
        }
        return kNoSuchOperation;
    }
    if (table_name == "list") {
        const auto& api = table<ObjectListApi>(kObjectListApi, "ObjectListApi");
        if (name == "get") {
            VariantRef out{};
            const int32_t status = api.get(call.target, call.index, &out);
            if (status == 0) call.record = clr::describe_variant(out);
            return status;
        }
        if (name == "set") return api.set(call.target, call.index, hand_over(call.element));
        if (name == "append") return api.append(call.target, hand_over(call.element));
        if (name == "insert") return api.insert(call.target, call.index, hand_over(call.element));
        if (name == "remove") return api.remove(call.target, hand_over(call.element));
        if (name == "contains") return api.contains(call.target, hand_over(call.element));
        if (name == "index") return api.index(call.target, hand_over(call.element));
        return kNoSuchOperation;
    }
    if (table_name == "sequence") {
        const auto& api = table<ObjectSequenceApi>(kObjectSequenceApi, "ObjectSequenceApi");
        if (name == "get") {
            VariantRef out{};
            const int32_t status = api.get(call.target, call.index, &out);
            if (status == 0) {
                call.record = clr::describe_variant(out);
                // Records that carry the object carry .NET's reference to it.
                if (out.kind != kVariantHandle && out.kind != kVariantStruct)
                    release_item(static_cast<PyObject*>(out.pointer));
            }
            return status;
        }
        if (name == "contains") return api.contains(call.target, hand_over(call.element));
        if (name == "index") return api.index(call.target, hand_over(call.element));
        return kNoSuchOperation;
    }
    return kNoSuchOperation;
}

// The pending Python error's text, as .NET takes it (null when none).
PyObject* take_error_text() {
    const clr::Callbacks& registered = clr::callbacks();
    if (!registered.catch_and_clear) return nullptr;
    PyObject* text = nullptr;
    StringRef view{};
    if (registered.catch_and_clear(&text, &view) != 0) return nullptr;
    return text;
}

} // namespace

extern "C" CLR_API int32_t standin_collection_call(const char* operation, PyObject* target, int32_t index,
                                                   PyObject* element, void* handle, int32_t value,
                                                   PyObject** out_result, PyObject** out_error) {
    *out_result = nullptr;
    *out_error = nullptr;
    Call call;
    call.operation = operation ? operation : "";
    call.target = target;
    call.index = index;
    call.element = element;
    call.handle = handle;
    call.value = value;
    int32_t status = kNoSuchOperation;
    const std::string& text = call.operation;
    const size_t dot = text.rfind('.');
    const std::string name = dot == std::string::npos ? "" : text.substr(dot + 1);
    const std::string table_name = dot == std::string::npos ? text : text.substr(0, dot);
    status = clr::guard(kNoSuchOperation, [&] {
        if (table_name.compare(0, 8, "generic.") == 0) {
            const int entry = std::atoi(table_name.c_str() + 8);
            if (entry < 0 || entry >= kGenericCallbackCount) return kNoSuchOperation;
            return call_generic(entry, name, call);
        }
        return call_static(table_name, name, call);
    });
    *out_error = take_error_text();
    if (!call.result && !call.record.empty()) call.result = clr::build_str(clr::utf16(call.record));
    *out_result = call.result;
    clr::journal_record("collection " + text + " -> " + std::to_string(status) +
                        (call.record.empty() ? "" : " " + call.record));
    return status;
}
