// Core of the stand-in runtime: types, objects, handles, exceptions, the
// registered callbacks and the counters.
#include "runtime.h"
#include "utf8.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>

namespace clr {

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

// UTF-8 to UTF-16 as .NET's UTF-8 decoder reads it: only the well-formed
// sequences of the Unicode standard (table 3-7) are taken, so overlong forms,
// encoded surrogates (ED A0..BF) and code points above U+10FFFF are not; each
// maximal subpart of an ill-formed sequence (a lead byte and the continuation
// bytes that still fit it, or one byte that starts nothing) becomes one
// U+FFFD, and reading resumes at the byte that did not fit.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The length the lead byte announces (0: it starts nothing) and the
        // range its second byte must lie in; the narrowed ranges after E0,
        // ED, F0 and F4 keep out overlong forms, surrogates and code points
        // past U+10FFFF.
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        char32_t code = lead & (0x7F >> length);
        size_t taken = 1;
        for (; taken < length && i + taken < size; ++taken) {
            const unsigned char next = static_cast<unsigned char>(text[i + taken]);
            if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF))
                break;
            code = (code << 6) | (next & 0x3F);
        }
        i += taken;
        if (taken < length || length == 0)
            out.push_back(u'\xFFFD');
        else
            append_utf16(out, code);
    }
    return out;
}

std::string utf8(const std::u16string& text) { return utf8_of(text.data(), text.size()); }

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

namespace {
std::mutex counter_mutex;
std::map<std::string, long long>& counters() {
    static auto& table = *new std::map<std::string, long long>(); // outlives exit handlers
    return table;
}
} // namespace

void bump(const std::string& name) {
    std::lock_guard<std::mutex> lock(counter_mutex);
    ++counters()[name];
}

long long counter(const std::string& name) {
    std::lock_guard<std::mutex> lock(counter_mutex);
    auto found = counters().find(name);
    return found == counters().end() ? 0 : found->second;
}

// ---------------------------------------------------------------------------
// Callbacks and exceptions
// ---------------------------------------------------------------------------

Callbacks& callbacks() {
    static Callbacks& registered = *new Callbacks(); // outlives exit handlers
    return registered;
}

PyObject* build_str(const std::u16string& text) {
    vantrel::PyStrBuilder builder = callbacks().str_builder;
    if (!builder)
        throw NetException{"System.InvalidOperationException", u"No str builder is registered."};
    return builder(text.data(), static_cast<int32_t>(text.size()));
}

PyObject* build_unraisable_str(const std::u16string& text) {
    vantrel::PyStrBuilder builder = callbacks().unraisable_str_builder;
    return builder ? builder(text.data(), static_cast<int32_t>(text.size())) : nullptr;
}

void report_exception(const NetException& error) {
    vantrel::ExceptionCallback callback = callbacks().exception;
    if (!callback) {
        std::fprintf(stderr, "standin runtime: unreported .NET exception %s: %s\n", error.type.c_str(),
                     utf8(error.message).c_str());
        return;
    }
    PyObject* type_name = build_unraisable_str(utf16(error.type));
    PyObject* message = build_unraisable_str(error.message);
    callback(type_name, message);
}

void throw_null_reference() {
    throw NetException{"System.NullReferenceException", u"Object reference not set to an instance of an object."};
}

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

namespace {

struct TypeRegistry {
    std::recursive_mutex mutex;
    // By name; looked up for every type registered and every object made.
    std::unordered_map<std::string, std::unique_ptr<TypeInfo>> types;
    std::map<const TypeInfo*, std::shared_ptr<TypeObject>> type_objects;

    TypeInfo* put(const std::string& name, const std::string& base, const std::vector<std::string>& interfaces,
                  bool is_value, bool is_interface) {
        std::unique_ptr<TypeInfo>& slot = types[name];
        if (!slot)
            slot.reset(new TypeInfo);
        slot->name = name;
        slot->base = base;
        slot->interfaces = interfaces;
        slot->is_value = is_value;
        slot->is_interface = is_interface;
        return slot.get();
    }

    TypeRegistry() {
        types.reserve(4096);
        put("System.Object", "", {}, false, false);
        put("System.ValueType", "System.Object", {}, false, false);
        put("System.Type", "System.Object", {}, false, false);
        put("System.String", "System.Object", {}, false, false)->factory = [](const TypeInfo*) {
            return std::make_shared<StringObject>(u"");
        };
        put("System.IDisposable", "", {}, false, true);
        put("Standin.Probe", "System.Object", {"System.IDisposable"}, false, false)->factory =
            [](const TypeInfo* type) { return std::make_shared<Probe>(type, kProbePlain); };
        put("Standin.ProbeStruct", "System.ValueType", {}, true, false)->factory =
            [](const TypeInfo* type) { return std::make_shared<Probe>(type, kProbePlain); };
    }
};

TypeRegistry& registry() {
    static TypeRegistry& instance = *new TypeRegistry(); // outlives exit handlers
    return instance;
}

bool interface_reaches(const TypeInfo* interface, const TypeInfo* target, int depth) {
    if (!interface || depth > 64)
        return false;
    if (interface == target)
        return true;
    for (const std::string& name : interface->interfaces)
        if (interface_reaches(find_type(name), target, depth + 1))
            return true;
    return false;
}

} // namespace

// Bumped by every registration: a registration may give a type a base or
// interface it named before it was known, or redefine one, so the answers
// is_assignable cached under an older count no longer hold.
std::atomic<uint64_t> g_type_generation{1};

const TypeInfo* register_type(const std::string& name, const std::string& base,
                              const std::vector<std::string>& interfaces, bool is_value, bool is_interface) {
    TypeRegistry& types = registry();
    std::lock_guard<std::recursive_mutex> lock(types.mutex);
    const TypeInfo* type = types.put(name, base, interfaces, is_value, is_interface);
    g_type_generation.fetch_add(1, std::memory_order_release);
    return type;
}

void set_factory(const std::string& name, Factory factory) {
    TypeRegistry& types = registry();
    std::lock_guard<std::recursive_mutex> lock(types.mutex);
    auto found = types.types.find(name);
    if (found != types.types.end())
        found->second->factory = std::move(factory);
}

const TypeInfo* find_type(const std::string& name) {
    complete_assemblies();
    TypeRegistry& types = registry();
    std::lock_guard<std::recursive_mutex> lock(types.mutex);
    auto found = types.types.find(name);
    return found == types.types.end() ? nullptr : found->second.get();
}

const TypeInfo* base_of(const TypeInfo* type) {
    if (!type || type->is_interface || type->name == "System.Object")
        return nullptr;
    if (type->base.empty())
        return find_type(type->is_value ? "System.ValueType" : "System.Object");
    return find_type(type->base);
}

namespace {

bool walk_assignable(const TypeInfo* from, const TypeInfo* to) {
    if (to->name == "System.Object")
        return true;
    int depth = 0;
    for (const TypeInfo* step = from; step && depth < 64; step = base_of(step), ++depth) {
        if (step == to)
            return true;
        if (to->is_interface)
            for (const std::string& name : step->interfaces)
                if (interface_reaches(find_type(name), to, 0))
                    return true;
    }
    return false;
}

// The answers of is_assignable for recent pairs of types, per thread (so
// without a lock), direct-mapped by the pair; an entry holds while no type
// was registered since it was made. The walk it saves looks base and
// interface names up in the registry at every step.
struct AssignableEntry {
    const TypeInfo* from = nullptr;
    const TypeInfo* to = nullptr;
    uint64_t generation = 0;
    bool answer = false;
};
constexpr size_t kAssignableEntries = 256;
thread_local AssignableEntry t_assignable[kAssignableEntries];

} // namespace

bool is_assignable(const TypeInfo* from, const TypeInfo* to) {
    if (!from || !to)
        return false;
    const uint64_t generation = g_type_generation.load(std::memory_order_acquire);
    const auto mix = (reinterpret_cast<uintptr_t>(from) >> 4) * 31u + (reinterpret_cast<uintptr_t>(to) >> 4);
    AssignableEntry& entry = t_assignable[mix % kAssignableEntries];
    if (entry.from == from && entry.to == to && entry.generation == generation)
        return entry.answer;
    const bool answer = walk_assignable(from, to);
    entry = {from, to, generation, answer};
    return answer;
}

std::shared_ptr<TypeObject> type_object(const TypeInfo* type) {
    if (!type)
        return nullptr;
    TypeRegistry& types = registry();
    std::lock_guard<std::recursive_mutex> lock(types.mutex);
    std::shared_ptr<TypeObject>& slot = types.type_objects[type];
    if (!slot)
        slot = std::make_shared<TypeObject>(type);
    return slot;
}

std::shared_ptr<Object> create_object(const std::string& type_name) {
    const TypeInfo* type = find_type(type_name);
    if (!type)
        return nullptr;
    if (type->factory)
        return type->factory(type);
    return std::make_shared<Object>(type);
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

namespace {
std::atomic<uint64_t> next_object_serial{1};

int32_t hash_text(const std::u16string& text) {
    uint32_t hash = 2166136261u;
    for (char16_t unit : text)
        hash = (hash ^ unit) * 16777619u;
    return static_cast<int32_t>(hash & 0x7FFFFFFF);
}
} // namespace

Object::Object(const TypeInfo* type)
    : type_(type ? type : find_type("System.Object")), serial_(next_object_serial++) {}

Object::~Object() = default;

std::u16string Object::ToString() { return utf16(type_->name); }

int32_t Object::GetHashCode() {
    if (is_value_type())
        return hash_text(utf16(type_->name));
    return static_cast<int32_t>((serial_ * 2654435761u) & 0x7FFFFFFF);
}

bool Object::Equals(const Object* other) {
    if (!other)
        return false;
    if (is_value_type())
        return other->type_ == type_;
    return other == this;
}

std::shared_ptr<Object> Object::GetType() { return type_object(type_); }

TypeObject::TypeObject(const TypeInfo* represented) : Object(find_type("System.Type")), represented_(represented) {}

std::u16string TypeObject::ToString() { return utf16(represented_->name); }

StringObject::StringObject(std::u16string value) : Object(find_type("System.String")), value_(std::move(value)) {}

int32_t StringObject::GetHashCode() { return hash_text(value_); }

bool StringObject::Equals(const Object* other) {
    auto text = dynamic_cast<const StringObject*>(other);
    return text && text->value_ == value_;
}

namespace {
[[noreturn]] void probe_failure(const char* member) {
    throw NetException{"System.InvalidOperationException", utf16(std::string("Probe ") + member + " failed")};
}
} // namespace

std::u16string Probe::ToString() {
    if (mode_ == kProbeToStringThrows)
        probe_failure("ToString");
    if (mode_ == kProbeBadText)
        return u"bad \xD800 text";
    return Object::ToString();
}

int32_t Probe::GetHashCode() {
    if (mode_ == kProbeThrowsAll)
        probe_failure("GetHashCode");
    return mode_ == kProbeHashMinusOne ? -1 : Object::GetHashCode();
}

bool Probe::Equals(const Object* other) {
    if (mode_ == kProbeThrowsAll)
        probe_failure("Equals");
    return Object::Equals(other);
}

void Probe::Dispose() {
    if (mode_ == kProbeThrowsAll)
        probe_failure("Dispose");
    bump("Standin.Probe.Dispose");
}

std::shared_ptr<Object> Probe::GetType() {
    if (mode_ == kProbeThrowsAll)
        probe_failure("GetType");
    return mode_ == kProbeNullType ? nullptr : Object::GetType();
}

// ---------------------------------------------------------------------------
// Handles
//
// A token is (generation << 32) | (index << 4) | kTokenTag: `index` picks a
// slot of the table and `generation` says which of the slot's occupants the
// token names. Releasing a token moves its slot on to the next generation
// before the slot is reused, so a stale token never names a later occupant; a
// slot that has used up its generations is retired, never reused.
//
// Slots live in chunks of kChunkSize that never move and are never freed, so
// a lookup takes no lock: it reads the slot's stamp (the token now naming it,
// 0 when free) and object pointer the way a seqlock reader does, and accepts
// the pointer only when the stamp matched the token before and after.
// Everything that changes the table holds the mutex.
// ---------------------------------------------------------------------------

namespace {
constexpr uint64_t kTokenTag = 0xA;
constexpr unsigned kChunkBits = 12;
constexpr unsigned kIndexBits = 28;
constexpr uint64_t kChunkSize = uint64_t(1) << kChunkBits;
constexpr uint64_t kIndexLimit = uint64_t(1) << kIndexBits;
constexpr uint32_t kLastGeneration = 0xFFFFFFFFu; // never issued: the slot is retired instead

struct Slot {
    std::atomic<uint64_t> stamp{0};        // the live token naming this slot; 0 when free
    std::atomic<Object*> object{nullptr};  // what that token names
    std::shared_ptr<Object> owner;         // keeps it alive; guarded by the mutex
    uint32_t generation = 0;               // the next token's generation; guarded by the mutex
    uint32_t next_free = 0;                // the free list; guarded by the mutex
};

// The chunks, by index >> kChunkBits. Zero-initialised static storage: there
// before any code runs and never destroyed, so lookups work at any time.
std::atomic<Slot*> g_chunks[kIndexLimit >> kChunkBits];

struct HandleTable {
    std::mutex mutex;
    uint64_t used = 0;          // slots handed out at least once: indices [0, used)
    uint32_t free_head = 0;     // 1 + the index of the first free slot; 0 for none
    long long live = 0;
    long long bad_releases = 0;
};

HandleTable& handle_table() {
    static HandleTable& table = *new HandleTable(); // outlives exit handlers
    return table;
}

uint64_t token_of(ClrHandle handle) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }
uint64_t index_of(uint64_t token) { return (token >> 4) & (kIndexLimit - 1); }
uint32_t generation_of(uint64_t token) { return static_cast<uint32_t>(token >> 32); }

// The slot of `index`; null while its chunk does not exist. Lock-free.
inline Slot* find_slot(uint64_t index) {
    Slot* chunk = g_chunks[index >> kChunkBits].load(std::memory_order_acquire);
    return chunk ? chunk + (index & (kChunkSize - 1)) : nullptr;
}

// The slot a live token names, or null. Lock-free; under the mutex the
// answer holds until the mutex is released.
inline Slot* live_slot(uint64_t token) {
    if ((token & 0xF) != kTokenTag)
        return nullptr;
    Slot* slot = find_slot(index_of(token));
    return slot && slot->stamp.load(std::memory_order_acquire) == token ? slot : nullptr;
}
} // namespace

ClrHandle new_handle(std::shared_ptr<Object> object) {
    if (!object)
        return nullptr;
    Object* raw = object.get();
    HandleTable& table = handle_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    uint64_t index;
    Slot* slot;
    if (table.free_head != 0) {
        index = table.free_head - 1;
        slot = find_slot(index);
        table.free_head = slot->next_free;
    } else {
        if (table.used >= kIndexLimit)
            throw std::bad_alloc();
        index = table.used;
        std::atomic<Slot*>& chunk = g_chunks[index >> kChunkBits];
        if (!chunk.load(std::memory_order_relaxed))
            chunk.store(new Slot[kChunkSize], std::memory_order_release); // never freed
        slot = find_slot(index);
        ++table.used;
    }
    const uint64_t token = (uint64_t(slot->generation) << 32) | (index << 4) | kTokenTag;
    slot->owner = std::move(object);
    slot->object.store(raw, std::memory_order_release);
    slot->stamp.store(token, std::memory_order_release);
    ++table.live;
    return reinterpret_cast<ClrHandle>(static_cast<uintptr_t>(token));
}

Object& borrow(ClrHandle handle) {
    const uint64_t token = token_of(handle);
    Slot* slot = live_slot(token);
    if (slot) {
        Object* object = slot->object.load(std::memory_order_acquire);
        // A release (and reuse) of the slot in between clears the stamp first.
        if (slot->stamp.load(std::memory_order_relaxed) == token)
            return *object;
    }
    throw_null_reference();
}

std::shared_ptr<Object> resolve(ClrHandle handle) {
    HandleTable& table = handle_table();
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Slot* slot = live_slot(token_of(handle)))
            return slot->owner;
    }
    throw_null_reference();
}

void throw_invalid_cast(const Object& object, const char* expected_name) {
    std::string text = "Unable to cast object of type '" + object.type()->name + "' to type '" + expected_name + "'.";
    throw NetException{"System.InvalidCastException", utf16(text)};
}

bool release_handle(ClrHandle handle) {
    HandleTable& table = handle_table();
    std::shared_ptr<Object> object; // dropped after the lock is released
    const uint64_t token = token_of(handle);
    bool was_issued = false;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Slot* slot = live_slot(token)) {
            slot->stamp.store(0, std::memory_order_relaxed);
            slot->object.store(nullptr, std::memory_order_release);
            object = std::move(slot->owner);
            if (++slot->generation != kLastGeneration) {
                slot->next_free = table.free_head;
                table.free_head = static_cast<uint32_t>(index_of(token) + 1);
            }
            --table.live;
            return true;
        }
        ++table.bad_releases;
        if ((token & 0xF) == kTokenTag && index_of(token) < table.used)
            was_issued = generation_of(token) < find_slot(index_of(token))->generation;
    }
    std::fprintf(stderr, "standin runtime: release of %s handle 0x%" PRIx64 "\n",
                 handle == nullptr ? "a null" : was_issued ? "an already released" : "an unknown", token);
    return false;
}

long long live_handles() {
    HandleTable& table = handle_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.live;
}

long long bad_releases() {
    HandleTable& table = handle_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.bad_releases;
}

} // namespace clr
