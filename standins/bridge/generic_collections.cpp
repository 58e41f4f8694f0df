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

constexpr const char* kNamespace = "Zantor.WrpGen.Generic.";

std::string generic_name(const char* generic, const std::string& element) {
    return std::string("System.Collections.Generic.") + generic + "`1[" + element + "]";
}

// ---------------------------------------------------------------------------
// The hashes
// ---------------------------------------------------------------------------

struct Hashes {
    std::map<std::string, ElementType> elements;  // by hash
    std::map<std::string, std::string> by_net;     // element .NET type -> hash
};

Hashes& hashes() {
    static Hashes& made = *new Hashes(); // its types live as long as the process
    return made;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// "System.Collections.Generic.IEnumerator`1[T]" -> "T".
std::string element_of(const std::string& net) {
    const size_t open = net.find("`1[");
    return open == std::string::npos ? std::string() : net.substr(open + 3, net.size() - open - 4);
}

char rule_of(const std::string& out_code) {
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

// The enumerator classes of the generic part give each hash, its element
// type and its enumerator's form.
void read_hashes() {
    Hashes& all = hashes();
    std::string hash;
    for (const std::string& line : split(standin_catalogue_generic, '\n')) {
        std::vector<std::string> fields = split(line, '|');
        if (fields[0] == "class" && fields.size() == 5) {
            const std::string prefix = std::string(kNamespace) + "SiApiEnumerator_";
            hash = fields[1].compare(0, prefix.size(), prefix) == 0 ? fields[1].substr(prefix.size()) : "";
            if (!hash.empty()) {
                ElementType& element = all.elements[hash];
                element.hash = hash;
                element.net = element_of(fields[2]);
                all.by_net[element.net] = hash;
            }
        } else if (fields[0] == "slot" && fields.size() == 6 && !hash.empty() && fields[1] == "MoveNext") {
            const std::vector<std::string> codes = split(fields[4], ',');
            all.elements[hash].rule = rule_of(codes.back());
        }
    }
}

// ---------------------------------------------------------------------------
// Test controls
// ---------------------------------------------------------------------------

std::mutex g_controls;
bool g_journal = false;
bool g_decline = false;
std::string g_misreport;
int32_t g_misreport_status = 0;
int g_next_enumerator = 0;
PyObject* g_next_object = nullptr;
int32_t g_yes = 1;

// The yes answer of Remove and SqContains (any nonzero int32).
int32_t yes() {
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
    if (g_misreport.empty() || g_misreport != delegate)
        return false;
    g_misreport.clear();
    status = g_misreport_status;
    return true;
}

void report_misreported() { clr::report_exception({"System.InvalidOperationException", u"Misreported failure"}); }

// An element as the journal shows it.
std::string describe(const std::shared_ptr<clr::Object>& item) {
    if (!item)
        return "n";
    if (auto* named = dynamic_cast<scene::Q3DObjectModel*>(item.get()))
        if (named->name)
            return "o:" + clr::utf8(*named->name);
    return "o:" + item->type()->name;
}

template <class... Parts>
void trace(const char* bridge_class, const ElementList& list, const char* delegate, const Parts&... parts) {
    std::string line = std::string(bridge_class) + "_" + list.element()->hash + "." + delegate;
    ((line += " ", line += parts), ...);
    clr::journal_record(line);
}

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
    std::shared_ptr<clr::Object> object = clr::resolve(handle);
    auto list = std::dynamic_pointer_cast<ElementList>(scene::own(object));
    if (!list)
        throw_net("System.NotSupportedException", "The collection '" + object->type()->name + "' is not supported.");
    return list;
}

// An element handed in: null, or an object of the list's element type (its
// own pointer, without the anchors of the handle that named it).
std::shared_ptr<clr::Object> element_in(const ElementList& list, ClrHandle handle) {
    if (!handle)
        return nullptr;
    std::shared_ptr<clr::Object> object = scene::own(clr::resolve(handle));
    const clr::TypeInfo* wanted = list.element()->type;
    if (!clr::is_assignable(object->type(), wanted))
        throw_net("System.InvalidCastException", "Unable to cast object of type '" + object->type()->name +
                                                     "' to type '" + wanted->name + "'.");
    return object;
}

size_t checked_index(const ElementList& list, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw_out_of_range();
    return static_cast<size_t>(index);
}

bool inside(const ElementList& list, int32_t index) { return index >= 0 && static_cast<size_t>(index) < list.size(); }

// A position read as Python reads a list index: negative from the end, then
// clamped to 0 .. size.
size_t clamped(int64_t index, size_t size) {
    const int64_t n = static_cast<int64_t>(size);
    if (index < 0)
        index += n;
    return static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(index, 0), n));
}

// The elements of a source a list takes whole: another list (or the list
// itself) of elements of its type, as they are now. False: declined.
bool source_items(const ElementList& list, const HandleRef* source, Objects& items) {
    if (!source || (source->kind != vantrel::kHandleObject && source->kind != vantrel::kHandleStruct) ||
        !source->pointer || declining())
        return false;
    auto other = std::dynamic_pointer_cast<ElementList>(scene::own(clr::resolve(source->pointer)));
    if (!other || !clr::is_assignable(other->element()->type, list.element()->type))
        return false;
    items = other->snapshot();
    return true;
}

bool same(const std::shared_ptr<clr::Object>& a, const std::shared_ptr<clr::Object>& b) {
    return a.get() == b.get() || (a && b && a->is_value_type() && a->Equals(b.get()));
}

// Comparer<T>.Default of the stand-in: nulls first, then objects by name.
bool element_less(const std::shared_ptr<clr::Object>& a, const std::shared_ptr<clr::Object>& b) {
    if (!a || !b)
        return !a && b;
    auto* x = dynamic_cast<scene::Q3DObjectModel*>(a.get());
    auto* y = dynamic_cast<scene::Q3DObjectModel*>(b.get());
    if (!x || !y)
        throw_net("System.InvalidOperationException", "Failed to compare two elements in the array.");
    if (!x->name || !y->name)
        return !x->name && y->name;
    return *x->name < *y->name;
}

// ---------------------------------------------------------------------------
// List delegates (SiApiCntList_<H>)
// ---------------------------------------------------------------------------

int32_t sq_get_item(ClrHandle h, int32_t index, ClrHandle* out) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntList", *list, "SqGetItem", number(index));
        if (!out)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'result')");
        if (!inside(*list, index))
            return 2;
        *out = scene::handle_for(list->at(static_cast<size_t>(index)));
        int32_t status = 0;
        if (misreported("SqGetItem", status)) {
            report_misreported();
            return status;
        }
        return 0;
    });
}

ClrHandle sq_get_item_no_check(ClrHandle h, int32_t index) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntList", *list, "SqGetItemNoCheck", number(index));
        ClrHandle out = scene::handle_for(list->at(checked_index(*list, index)));
        int32_t status = 0;
        if (misreported("SqGetItemNoCheck", status))
            report_misreported();
        return out;
    });
}

int32_t sq_set_item(ClrHandle h, int32_t index, ClrHandle item) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = element_in(*list, item);
        if (journaling())
            trace("SiApiCntList", *list, "SqSetItem", number(index), describe(element));
        if (!inside(*list, index))
            return 2;
        list->set(static_cast<size_t>(index), element);
        int32_t status = 0;
        if (misreported("SqSetItem", status)) {
            report_misreported();
            return status;
        }
        return 0;
    });
}

void sq_set_item_no_check(ClrHandle h, int32_t index, ClrHandle item) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = element_in(*list, item);
        if (journaling())
            trace("SiApiCntList", *list, "SqSetItemNoChek", number(index), describe(element));
        list->set(checked_index(*list, index), element);
    });
}

void insert(ClrHandle h, int32_t index, ClrHandle item) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = element_in(*list, item);
        if (journaling())
            trace("SiApiCntList", *list, "Insert", number(index), describe(element));
        list->insert(clamped(index, list->size()), element);
    });
}

int32_t remove_at(ClrHandle h, int32_t index) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntList", *list, "RemoveAt", number(index));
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

int32_t pop(ClrHandle h, int32_t has_index, int32_t index, ClrHandle* out) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntList", *list, "Pop", number(has_index), number(index));
        if (!out)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'result')");
        const int64_t n = static_cast<int64_t>(list->size());
        if (n == 0)
            return 1;
        int64_t position = has_index ? index : n - 1;
        if (position < 0)
            position += n;
        if (position < 0 || position >= n)
            return 2;
        std::shared_ptr<clr::Object> element = list->at(static_cast<size_t>(position));
        list->erase(static_cast<size_t>(position));
        *out = scene::handle_for(element);
        int32_t status = 0;
        if (misreported("Pop", status)) {
            report_misreported();
            return status;
        }
        return 0;
    });
}

int32_t inplace_concat(const char* bridge_class, ClrHandle h, const HandleRef* source) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(bridge_class, *list, "SqInplaceConcat", source ? clr::describe_handle(*source) : "null");
        Objects items;
        if (!source_items(*list, source, items))
            return 0;
        for (auto& item : items)
            list->insert(list->size(), std::move(item));
        return 1;
    });
}

void inplace_repeat(const char* bridge_class, ClrHandle h, int32_t count) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace(bridge_class, *list, "SqInplaceRepeat", number(count));
        if (count <= 0) {
            list->clear();
            return;
        }
        Objects items = list->snapshot();
        Objects repeated;
        repeated.reserve(items.size() * static_cast<size_t>(count));
        for (int32_t round = 0; round < count; ++round)
            repeated.insert(repeated.end(), items.begin(), items.end());
        list->assign(std::move(repeated));
    });
}

int32_t mp_set_items(ClrHandle h, const HandleRef* source, int32_t start, int32_t count, int32_t step) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntList", *list, "MpSetItems", source ? clr::describe_handle(*source) : "null", number(start),
                  number(count), number(step));
        Objects items;
        if (!source_items(*list, source, items))
            return 0;
        if (items.size() != static_cast<size_t>(std::max(count, 0)))
            throw_net("System.ArgumentException", "The source has " + std::to_string(items.size()) +
                                                      " elements for " + std::to_string(count) + " positions.");
        std::vector<size_t> positions;
        for (int64_t k = 0; k < count; ++k) {
            const int64_t position = start + k * step;
            if (position < 0 || position >= static_cast<int64_t>(list->size()))
                throw_out_of_range();
            positions.push_back(static_cast<size_t>(position));
        }
        list->set_positions(positions, std::move(items));
        return 1;
    });
}

void mp_remove_items(ClrHandle h, int32_t start, int32_t count, int32_t step) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntList", *list, "MpRemoveItems", number(start), number(count), number(step));
        if (count <= 0)
            return;
        if (step >= 0)
            throw_net("System.ArgumentOutOfRangeException", "The step of a removal is negative. (Parameter 'step')");
        std::vector<size_t> positions;
        positions.reserve(static_cast<size_t>(count));
        for (int64_t k = 0; k < count; ++k) {
            const int64_t position = start + k * step;
            if (position < 0 || position >= static_cast<int64_t>(list->size()))
                throw_out_of_range();
            positions.push_back(static_cast<size_t>(position));
        }
        list->erase_positions(positions);
    });
}

void reverse(ClrHandle h) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntList", *list, "Reverse");
        Objects items = list->snapshot();
        std::reverse(items.begin(), items.end());
        list->assign(std::move(items));
    });
}

void sort(ClrHandle h, int32_t descending) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntList", *list, "Sort", number(descending));
        Objects items = list->snapshot();
        // Every pair is compared before anything moves, so a refused element
        // leaves the list as it was.
        std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
            return descending ? element_less(b, a) : element_less(a, b);
        });
        list->assign(std::move(items));
    });
}

int32_t index_by(ClrHandle h, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop, ClrHandle item) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = element_in(*list, item);
        if (journaling())
            trace("SiApiCntList", *list, "IndexBy", number(has_start), number(start), number(has_stop), number(stop),
                  describe(element));
        const size_t n = list->size();
        const size_t first = has_start ? clamped(start, n) : 0;
        const size_t last = has_stop ? clamped(stop, n) : n;
        for (size_t position = first; position < last; ++position)
            if (same(list->at(position), element))
                return static_cast<int32_t>(position);
        return -1;
    });
}

int32_t count_of(const char* bridge_class, ClrHandle h, ClrHandle item) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = element_in(*list, item);
        if (journaling())
            trace(bridge_class, *list, "CountOf", describe(element));
        int32_t found = 0;
        for (size_t position = 0; position < list->size(); ++position)
            found += same(list->at(position), element) ? 1 : 0;
        return found;
    });
}

// ---------------------------------------------------------------------------
// Collection delegates (SiApiCntCollection_<H>)
// ---------------------------------------------------------------------------

int32_t sq_length(ClrHandle h) {
    return clr::guard<int32_t>(-1, [&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntCollection", *list, "SqLength");
        return static_cast<int32_t>(list->size());
    });
}

void add(ClrHandle h, ClrHandle item) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = element_in(*list, item);
        if (journaling())
            trace("SiApiCntCollection", *list, "Add", describe(element));
        list->insert(list->size(), element);
    });
}

int32_t remove(ClrHandle h, ClrHandle item) {
    return clr::guard<int32_t>(0, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = element_in(*list, item);
        if (journaling())
            trace("SiApiCntCollection", *list, "Remove", describe(element));
        for (size_t position = 0; position < list->size(); ++position)
            if (same(list->at(position), element)) {
                list->erase(position);
                return yes();
            }
        return 0;
    });
}

void clear(ClrHandle h) {
    clr::guard_void([&] {
        std::shared_ptr<ElementList> list = list_of(h);
        if (journaling())
            trace("SiApiCntCollection", *list, "Clear");
        list->clear();
    });
}

int32_t sq_contains(ClrHandle h, ClrHandle item) {
    return clr::guard<int32_t>(0, [&]() -> int32_t {
        std::shared_ptr<ElementList> list = list_of(h);
        std::shared_ptr<clr::Object> element = element_in(*list, item);
        if (journaling())
            trace("SiApiCntCollection", *list, "SqContains", describe(element));
        for (size_t position = 0; position < list->size(); ++position)
            if (same(list->at(position), element))
                return yes();
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Enumerators (SiApiEnumerator_<H>) and enumerables (SiApiEnumerable_<H>)
// ---------------------------------------------------------------------------

// One element an enumerator hands out, in the form of its hash.
struct Item {
    enum Kind { Null, Object, Int, Double, Text, Bytes, Python, PythonNull, Failing, Misreported } kind = Null;
    std::shared_ptr<clr::Object> object;
    int64_t integer = 0;
    double real = 0;
    std::u16string text;
    std::vector<uint8_t> bytes;
    PyObject* python = nullptr; // held (a reference taken) while the enumerator lives
};

const vantrel::ValueBuilders& builders() {
    const auto* table = clr::static_table<vantrel::ValueBuilders>(vantrel::kValueBuilders);
    if (!table)
        throw_net("System.InvalidOperationException", "No value builders are registered.");
    return *table;
}

class Enumerator final : public clr::Object {
public:
    Enumerator(const ElementType* element, std::vector<Item> items)
        : Object(element->enumerator_type), element_(element), items_(std::move(items)) {}
    ~Enumerator() override {
        const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
        for (const Item& item : items_)
            if (item.python && api)
                api->release(item.python);
    }

    void Dispose() override { clr::bump("Standin.GenericEnumerator.Dispose"); }

    // 0 with the element in the slot, 1 at the end (and after it); an element
    // that cannot be read throws, after the position moved past it.
    int32_t move_next(void* slot) {
        if (position_ >= items_.size())
            return 1;
        const Item& item = items_[position_++];
        if (item.kind == Item::Failing)
            throw_net("System.InvalidOperationException", "The element cannot be read.");
        const int32_t status = store(item, slot);
        if (item.kind == Item::Misreported)
            report_misreported();
        return status;
    }

private:
    int32_t store(const Item& item, void* slot) {
        switch (element_->rule) {
        case 'I': *static_cast<int32_t*>(slot) = static_cast<int32_t>(item.integer); return 0;
        case 'U': *static_cast<uint16_t*>(slot) = static_cast<uint16_t>(item.integer); return 0;
        case 'D': *static_cast<double*>(slot) = item.real; return 0;
        case 'F': {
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
            case Item::Int: built = builders().build_int64(item.integer); break;
            case Item::Double: built = builders().build_double(item.real); break;
            case Item::Object: built = builders().build_object(scene::handle_for(item.object)); break;
            default: break;
            }
            // A value whose Python object could not be built fails with its
            // Python error pending.
            if (!built && item.kind != Item::Null)
                return 2;
            *static_cast<PyObject**>(slot) = built;
            return 0;
        }
        case 'B': {
            auto* reference = static_cast<HandleRef*>(slot);
            if (item.kind == Item::Python || item.kind == Item::PythonNull)
                *reference = HandleRef{vantrel::kHandlePyObject, item.python};
            else
                *reference = HandleRef{vantrel::kHandleObject, scene::handle_for(item.object)};
            return 0;
        }
        default: *static_cast<ClrHandle*>(slot) = scene::handle_for(item.object); return 0;
        }
    }

    const ElementType* element_;
    std::vector<Item> items_;
    size_t position_ = 0;
};

std::vector<Item> object_items(Objects objects) {
    std::vector<Item> items(objects.size());
    for (size_t k = 0; k < objects.size(); ++k) {
        items[k].kind = objects[k] ? Item::Object : Item::Null;
        items[k].object = std::move(objects[k]);
    }
    return items;
}

ClrHandle enumerator_handle(const ElementType* element, std::vector<Item> items) {
    return clr::new_handle(std::make_shared<Enumerator>(element, std::move(items)));
}

int32_t move_next(ClrHandle h, void* slot) {
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        std::shared_ptr<Enumerator> enumerator = clr::resolve_as<Enumerator>(h, "System.Collections.IEnumerator");
        if (!slot)
            throw_net("System.ArgumentNullException", "Value cannot be null. (Parameter 'current')");
        const int32_t status = enumerator->move_next(slot);
        int32_t misreport = 0;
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

// Shared per bridge class: the functions take the hash from the list they
// are given.
int32_t list_inplace_concat(ClrHandle h, const HandleRef* source) { return inplace_concat("SiApiCntList", h, source); }
int32_t collection_inplace_concat(ClrHandle h, const HandleRef* source) {
    return inplace_concat("SiApiCntCollection", h, source);
}
void list_inplace_repeat(ClrHandle h, int32_t count) { inplace_repeat("SiApiCntList", h, count); }
void collection_inplace_repeat(ClrHandle h, int32_t count) { inplace_repeat("SiApiCntCollection", h, count); }
int32_t list_count_of(ClrHandle h, ClrHandle item) { return count_of("SiApiCntList", h, item); }
int32_t collection_count_of(ClrHandle h, ClrHandle item) { return count_of("SiApiCntCollection", h, item); }

// The element type of a hash, registered when the catalogue has none (a
// class of a subsystem not wrapped yet), and the generic types over it. A
// type another part of the assembly registered keeps its definition (the
// untyped collections' List<object>, say); the catalogue registered each
// bridge class's .NET type as a class, and it becomes the interface it is.
void register_types_of(ElementType& element, bool listed) {
    const std::string& t = element.net;
    element.type = clr::find_type(t);
    if (!element.type) {
        // Objects of such a class are named objects of the object model.
        element.type = clr::register_type(t, "", {}, false);
        clr::set_factory(t, [](const clr::TypeInfo* made) { return std::make_shared<scene::Q3DObjectModel>(made); });
    }
    auto interface = [](const std::string& name, std::vector<std::string> bases) {
        const clr::TypeInfo* known = clr::find_type(name);
        if (!known || !known->is_interface)
            clr::register_type(name, "", std::move(bases), false, true);
    };
    const std::string enumerable = generic_name("IEnumerable", t);
    const std::string collection = generic_name("ICollection", t);
    const std::string list = generic_name("IList", t);
    const std::string enumerator = generic_name("IEnumerator", t);
    interface(enumerable, {"System.Collections.IEnumerable"});
    interface(collection, {enumerable});
    interface(list, {collection});
    interface(enumerator, {"System.IDisposable", "System.Collections.IEnumerator"});
    element.enumerator_type = clr::register_type(kNamespace + std::string("SiApiEnumerator_") + element.hash, "",
                                                 {enumerator}, false);
    if (!listed)
        return;
    const std::string concrete = generic_name("List", t);
    element.list_type = clr::find_type(concrete);
    if (!element.list_type)
        element.list_type = clr::register_type(concrete, "", {list, "System.Collections.IList"}, false);
    // A list-typed result a member gives without behaviour of its own is a
    // new, empty list.
    const ElementType* made = &element;
    for (const std::string& name : {concrete, list, collection, enumerable})
        clr::set_factory(name, [made](const clr::TypeInfo*) { return std::make_shared<ListStore>(made); });
}

} // namespace

// ---------------------------------------------------------------------------
// ElementList
// ---------------------------------------------------------------------------

void ElementList::clear() {
    for (size_t n = size(); n > 0; --n)
        erase(n - 1);
}

void ElementList::erase_positions(const std::vector<size_t>& descending) {
    for (size_t position : descending)
        erase(position);
}

void ElementList::assign(std::vector<std::shared_ptr<clr::Object>> items) {
    clear();
    for (auto& item : items)
        insert(size(), std::move(item));
}

void ElementList::set_positions(const std::vector<size_t>& positions, std::vector<std::shared_ptr<clr::Object>> items) {
    std::vector<std::shared_ptr<clr::Object>> all = snapshot();
    for (size_t k = 0; k < positions.size(); ++k)
        all[positions[k]] = std::move(items[k]);
    assign(std::move(all));
}

void ListStore::set_positions(const std::vector<size_t>& positions, std::vector<std::shared_ptr<clr::Object>> from) {
    for (size_t k = 0; k < positions.size(); ++k)
        items[positions[k]] = std::move(from[k]);
}

std::vector<std::shared_ptr<clr::Object>> ElementList::snapshot() const {
    std::vector<std::shared_ptr<clr::Object>> items(size());
    for (size_t k = 0; k < items.size(); ++k)
        items[k] = at(k);
    return items;
}

ListStore::ListStore(const ElementType* element, std::weak_ptr<clr::Object> owner)
    : ElementList(element->list_type, element, std::move(owner)) {}

void ListStore::insert(size_t index, std::shared_ptr<clr::Object> item) {
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void ListStore::erase(size_t index) { items.erase(items.begin() + static_cast<std::ptrdiff_t>(index)); }

void ListStore::erase_positions(const std::vector<size_t>& descending) {
    // One pass, whatever the count: the positions come from the highest down.
    std::vector<bool> removed(items.size(), false);
    for (size_t position : descending)
        removed[position] = true;
    size_t kept = 0;
    for (size_t k = 0; k < items.size(); ++k)
        if (!removed[k])
            items[kept++] = std::move(items[k]);
    items.resize(kept);
}

const ElementType* element_type(const std::string& hash) {
    auto found = hashes().elements.find(hash);
    return found == hashes().elements.end() ? nullptr : &found->second;
}

std::shared_ptr<ListStore> new_list(const std::string& hash, std::weak_ptr<clr::Object> owner) {
    const ElementType* element = element_type(hash);
    if (!element)
        throw_net("System.InvalidOperationException", "No generic collection has the element hash " + hash + ".");
    return std::make_shared<ListStore>(element, std::move(owner));
}

std::shared_ptr<ListStore> owned_list(const std::shared_ptr<scene::Q3DObjectModel>& owner, const std::string& property,
                                      const std::string& hash) {
    return std::static_pointer_cast<ListStore>(
        kept_list(owner, property, [&] { return new_list(hash, std::weak_ptr<clr::Object>(owner)); }));
}

ClrHandle list_handle(const std::shared_ptr<ElementList>& list) { return scene::handle_for(list); }

ClrHandle new_enumerator(const std::string& hash, std::vector<std::shared_ptr<clr::Object>> items) {
    const ElementType* element = element_type(hash);
    if (!element)
        throw_net("System.InvalidOperationException", "No generic collection has the element hash " + hash + ".");
    return enumerator_handle(element, object_items(std::move(items)));
}

void register_generic_collections() {
    read_hashes();
    for (auto& entry : hashes().elements)
        register_types_of(entry.second, catalogue::type_named(generic_name("IList", entry.second.net)) != nullptr);
    for (const auto& entry : hashes().elements) {
        const ElementType& element = entry.second;
        const std::string list = generic_name("IList", element.net);
        const std::string collection = generic_name("ICollection", element.net);
        if (catalogue::type_named(list)) {
            catalogue::define(list, "SqGetItem", &sq_get_item);
            catalogue::define(list, "SqGetItemNoCheck", &sq_get_item_no_check);
            catalogue::define(list, "SqSetItem", &sq_set_item);
            catalogue::define(list, "SqSetItemNoChek", &sq_set_item_no_check);
            catalogue::define(list, "Insert", &insert);
            catalogue::define(list, "RemoveAt", &remove_at);
            catalogue::define(list, "Pop", &pop);
            catalogue::define(list, "SqInplaceConcat", &list_inplace_concat);
            catalogue::define(list, "SqInplaceRepeat", &list_inplace_repeat);
            catalogue::define(list, "MpSetItems", &mp_set_items);
            catalogue::define(list, "MpRemoveItems", &mp_remove_items);
            catalogue::define(list, "Reverse", &reverse);
            catalogue::define(list, "Sort", &sort);
            catalogue::define(list, "IndexBy", &index_by);
            catalogue::define(list, "CountOf", &list_count_of);
        }
        if (catalogue::type_named(collection)) {
            catalogue::define(collection, "SqLength", &sq_length);
            catalogue::define(collection, "Add", &add);
            catalogue::define(collection, "Remove", &remove);
            catalogue::define(collection, "Clear", &clear);
            catalogue::define(collection, "SqInplaceConcat", &collection_inplace_concat);
            catalogue::define(collection, "SqInplaceRepeat", &collection_inplace_repeat);
            catalogue::define(collection, "SqContains", &sq_contains);
            catalogue::define(collection, "CountOf", &collection_count_of);
        }
        catalogue::define(generic_name("IEnumerator", element.net), "MoveNext", &move_next);
        const std::string enumerable = generic_name("IEnumerable", element.net);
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
    if (spec.size() > 2)
        if (auto* named = dynamic_cast<bridge::scene::Q3DObjectModel*>(made.get()))
            named->name = clr::utf16(spec.substr(2));
    return bridge::scene::own(made);
}

std::vector<std::string> items_of(const char* text) {
    std::vector<std::string> items;
    std::string all = text ? text : "";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        if (end > start)
            items.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

bool add_items(ElementList& list, const char* text) {
    for (const std::string& spec : items_of(text)) {
        if (spec == "n")
            list.insert(list.size(), nullptr);
        else if (spec[0] == 'o')
            list.insert(list.size(), new_element(*list.element(), spec));
        else
            return false;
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
    bridge::generic::g_misreport = delegate ? delegate : "";
    bridge::generic::g_misreport_status = status;
}

extern "C" CLR_API void standin_generic_yes(int32_t value) {
    std::lock_guard<std::mutex> lock(bridge::generic::g_controls);
    bridge::generic::g_yes = value;
}

extern "C" CLR_API void standin_generic_next_enumerator(int mode, PyObject* object) {
    std::lock_guard<std::mutex> lock(bridge::generic::g_controls);
    bridge::generic::g_next_enumerator = mode;
    bridge::generic::g_next_object = object;
}

extern "C" CLR_API void* standin_generic_new_list(const char* hash, const char* items) {
    return clr::guard<void*>(nullptr, [&]() -> void* {
        auto list = bridge::generic::new_list(hash ? hash : "");
        if (!add_items(*list, items))
            return nullptr;
        return clr::new_handle(list);
    });
}

extern "C" CLR_API int standin_generic_add(void* handle, const char* items) {
    return clr::guard<int>(0, [&] {
        auto list = std::dynamic_pointer_cast<ElementList>(bridge::scene::own(clr::resolve(handle)));
        return list && add_items(*list, items) ? 1 : 0;
    });
}

extern "C" CLR_API const char* standin_generic_describe(void* handle) {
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
    return clr::guard<void*>(nullptr, [&]() -> void* {
        const bridge::generic::ElementType* element = bridge::generic::element_type(hash ? hash : "");
        if (!element)
            return nullptr;
        const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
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
                item.integer = 7;
                item.real = 7;
                item.text = u"misreported";
                if (element->rule == 'W' || element->rule == 'B')
                    item.object = new_element(*element, "o");
            } else if (spec == "p" || spec == "pn") {
                item.kind = spec == "p" ? Item::Python : Item::PythonNull;
                if (spec == "p" && object && api) {
                    api->add_ref(object);
                    item.python = object;
                }
            } else if (spec[0] == 'o') {
                item.kind = Item::Object;
                item.object = new_element(*element, spec);
            } else if (spec.compare(0, 2, "i:") == 0) {
                item.kind = Item::Int;
                item.integer = std::strtoll(value.c_str(), nullptr, 10);
            } else if (spec.compare(0, 2, "d:") == 0) {
                item.kind = Item::Double;
                item.real = std::strtod(value.c_str(), nullptr);
            } else if (spec.compare(0, 2, "s:") == 0) {
                item.kind = Item::Text;
                item.text = clr::utf16(value);
            } else if (spec.compare(0, 2, "x:") == 0) {
                item.kind = Item::Bytes;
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
