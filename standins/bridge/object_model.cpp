// The roots of the object model of Zantor.Vantrel and its dynamic
// properties:
//
//   Q3DObject           a name (null until set) and an ordered store of
//                       dynamic properties. set_property replaces the value
//                       of the property of that name or adds one at the end;
//                       get_property gives the value (None for a property
//                       that does not exist); remove_property takes a
//                       property out (it lives on, without owner). A null
//                       property name is System.ArgumentNullException.
//   SceneObject         `scene`: the scene the object belongs to
//                       (scene_model.cpp decides per class). The class is
//                       abstract; an object made for it by type name (the
//                       runtime's create_object) belongs to no scene.
//   Property            one stable object per property: its name, value,
//                       owner and .NET value type, and named extra values
//                       kept in order.
//   PropertyCollection  one object per owner while it is used: count,
//                       find_property, get, remove_property, item access
//                       (status 2 before the first and past the last item)
//                       and GetEnumerator of SiApiEnumerable_DD1D9FC2 over a
//                       snapshot of the properties.
//
// Values (Property.value, set_property, set_extra) never borrow a Python
// object past the call: bool, int (Int32 when it fits, else Int64 or
// UInt64), float, str, bytes (read back as the bytearray of a .NET byte[]),
// decimal, datetime (a naive one as DateTime, an aware one as
// DateTimeOffset), date (DateTime), time of day and timedelta (TimeSpan) and
// UUID are copied into .NET values; a .NET object is kept (a value struct as a
// copy) and read back as the Object .NET builds for it; a list or a tuple is
// held through the add-reference callback and read back as the very object,
// until the value is replaced, the property removed and dropped, or its owner
// freed.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace scene {

using vantrel::StringRef;
using vantrel::VariantRef;

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void throw_argument_null(const char* parameter) {
    throw clr::NetException{"System.ArgumentNullException",
                            clr::utf16(std::string("Value cannot be null. (Parameter '") + parameter + "')")};
}

void throw_invalid_operation(const std::string& message) {
    throw clr::NetException{"System.InvalidOperationException", clr::utf16(message)};
}

// A null pointer or a negative length stands for a null .NET string and gives nullopt, while a
// length of 0 passes and is converted like other text. Callers rely on the difference: set_Name
// clears the name on nullopt, and remove_by_name removes nothing.
std::optional<std::u16string> text_argument(const StringRef* text) {
    if (!text || text->length < 0)
        return std::nullopt;
    return clr::string_ref_text(*text);
}

// For parameters that must not be null: a null string ends in System.ArgumentNullException naming
// the parameter. Only null is refused, so an empty string is a usable property name. The
// dereference is valid because throw_argument_null does not return.
std::u16string required_text(const StringRef* text, const char* parameter) {
    std::optional<std::u16string> value = text_argument(text);
    if (!value)
        throw_argument_null(parameter);
    return *value;
}

// A missing text is a plain null result with no .NET exception raised, which is how an object
// without a name answers get_Name.
PyObject* text_result(const std::optional<std::u16string>& text) { return text ? clr::build_str(*text) : nullptr; }

namespace {

// What a handle of an anchored object holds: the object and the chain of
// what it lives in.
class AnchoredHandle {
public:
    AnchoredHandle(std::shared_ptr<clr::Object> object, std::vector<std::shared_ptr<clr::Object>> anchors)
        : object_(std::move(object)), anchors_(std::move(anchors)) {}

private:
    // Neither member is ever read. They exist for their lifetime: as long as the holder lives, the
    // weak owner pointers along the chain can still be locked.
    std::shared_ptr<clr::Object> object_;
    std::vector<std::shared_ptr<clr::Object>> anchors_;
};

} // namespace

// Makes a handle that keeps alive not just the object but what it lives in. Properties and
// collections point at their owner weakly, so a plain handle to a property would lose its owner
// once the last handle to that owner was freed. A null object gives a null handle, which callers
// use for "not found".
ClrHandle handle_for(const std::shared_ptr<clr::Object>& object) {
    if (!object)
        return nullptr;
    std::shared_ptr<clr::Object> self = own(object);
    std::vector<std::shared_ptr<clr::Object>> anchors;
    std::shared_ptr<clr::Object> current = self;
    // The chain is short (a property, its node, the node's scene, a parent
    // scene); the bound only guards against a chain that comes back.
    for (int depth = 0; depth < 32; ++depth) {
        // An object that is not Anchored, or whose anchor is null (a removed property, for
        // instance), ends the chain here.
        auto* anchored = dynamic_cast<Anchored*>(current.get());
        std::shared_ptr<clr::Object> next = anchored ? anchored->anchor() : nullptr;
        // The start object and those already collected are refused as well, so two objects that
        // anchor each other end the walk after one round and no object is listed twice.
        if (!next || next == self || std::find(anchors.begin(), anchors.end(), next) != anchors.end())
            break;
        next = own(next);
        anchors.push_back(next);
        current = next;
    }
    // Nothing to keep alive besides the object itself, so the handle needs no holder.
    if (anchors.empty())
        return clr::new_handle(self);
    auto holder = std::make_shared<AnchoredHandle>(self, std::move(anchors));
    // The aliasing constructor: the pointer points at the object, but the ownership counted is the
    // holder's. For a property P of object Q the holder has P and the anchors {Q}; the handle
    // resolves to P as if it were a plain one, and releasing the last reference lets go of both P
    // and Q.
    return clr::new_handle(std::shared_ptr<clr::Object>(holder, self.get()));
}

// Never returns null, so constructors can pass the result straight to their base class. A name
// that was not registered beforehand is System.TypeLoadException.
const clr::TypeInfo* type_of(const char* net_type) {
    const clr::TypeInfo* type = clr::find_type(net_type);
    if (!type)
        throw clr::NetException{"System.TypeLoadException",
                                clr::utf16(std::string("Could not load type '") + net_type + "'.")};
    return type;
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

namespace {

// The three accessors below fetch their table anew at each call and turn a missing one into
// System.InvalidOperationException, so callers can use the reference without a check.
const vantrel::PyObjApiCallbacks& objects() {
    const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
    if (!api)
        throw_invalid_operation("The object callbacks are not registered.");
    return *api;
}

const vantrel::ValueReaders& readers() {
    const auto* table = clr::static_table<vantrel::ValueReaders>(vantrel::kValueReaders);
    if (!table)
        throw_invalid_operation("No value readers are registered.");
    return *table;
}

const vantrel::ValueBuilders& builders() {
    const auto* table = clr::static_table<vantrel::ValueBuilders>(vantrel::kValueBuilders);
    if (!table)
        throw_invalid_operation("No value builders are registered.");
    return *table;
}

// A reader's status 0: the Python error it left becomes the .NET exception.
void check_read(int32_t status) {
    // Only 0 is a failure. Other statuses can carry a meaning of their own (read_integer and
    // read_datetime tell the kind by it), so callers that need the status keep it and pass it
    // through here first.
    if (status == 0)
        clr::throw_python_error("System.InvalidCastException");
}

// A reader without a status (read_uuid): the error it may have left.
void check_no_python_error() {
    const clr::Callbacks& registered = clr::callbacks();
    PyObject* holder = nullptr;
    StringRef view{};
    // A result of 0 means that an error was caught. It is taken off the Python side by this call,
    // so it has to be carried on as the .NET exception or it would be lost.
    if (registered.catch_and_clear && registered.catch_and_clear(&holder, &view) == 0) {
        // The message is copied before the holder is released, so that the exception does not
        // depend on the Python object behind the view.
        std::u16string text = clr::string_ref_text(view);
        objects().release(holder);
        throw clr::NetException{"System.InvalidCastException", text};
    }
}

// Copies the content of a buffer object into a vector. The order matters: acquire, copy, release,
// and only then check the status, because the check throws.
std::vector<uint8_t> read_bytes(PyObject* object) {
    const auto* api = clr::static_table<vantrel::BufferApi>(vantrel::kBufferApi);
    if (!api)
        throw_invalid_operation("No buffer functions are registered.");
    // The size of the view structure is asked for at run time, so this code needs no knowledge of
    // its layout. The vector is only storage for it and must outlive the release below.
    std::vector<uint8_t> view(static_cast<size_t>(api->view_size()));
    api->clear_view(view.data());
    vantrel::ByteBufferRef buffer{0, view.data(), nullptr, 0};
    const int32_t status = api->acquire(object, &buffer);
    std::vector<uint8_t> bytes;
    // An empty buffer is no fault: it skips the copy and comes back as an empty vector, with the
    // status still non-zero.
    if (status != 0 && buffer.data && buffer.length > 0) {
        const auto* data = static_cast<const uint8_t*>(buffer.data);
        bytes.assign(data, data + buffer.length);
    }
    // Released only when it was really acquired, and before check_read can throw. A view left open
    // would keep its exporter locked; a bytearray, for one, cannot be resized while a view of it
    // exists.
    if (buffer.acquired == 1)
        api->release_view(view.data());
    check_read(status);
    return bytes;
}

} // namespace

// Takes a reference of its own, so the caller keeps its one. When the callbacks are missing the
// constructor throws; the destructor then does not run, so no reference is released that was never
// taken.
HeldPython::HeldPython(PyObject* object) : object_(object) {
    if (object_)
        objects().add_ref(object_);
}

HeldPython::~HeldPython() {
    if (!object_)
        return;
    // Reads the callback table directly instead of through objects(), which throws when it is
    // missing: an exception leaving a destructor would end the process. Without the table the
    // reference is simply not given back.
    if (const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api)
        api->release(object_);
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other)
        return *this;
    // Giving back a held list or tuple can drop its last reference, and Python may then run
    // finalizers that call back into this object. By moving the old content aside, that happens
    // only after every member below has its new value.
    Value replaced(std::move(*this)); // released on return, once this value is whole
    kind = other.kind;
    integer = other.integer;
    real = other.real;
    text = std::move(other.text);
    bytes = std::move(other.bytes);
    when = other.when;
    decimal = other.decimal;
    guid = other.guid;
    // The source keeps its kind but loses its object and its held reference, so a moved-from Value
    // must be assigned again before build_value or value_type sees it.
    object = std::move(other.object);
    held = std::move(other.held);
    return *this;
}

// Converts a Python argument into a Value that stands on its own. A null variant, or a handle
// variant with a null pointer, gives the default Value. Faults are thrown before a caller has
// stored anything, so a failed conversion leaves the property or extra as it was.
Value value_of(const VariantRef* variant) {
    Value value;
    if (!variant)
        return value;
    auto* object = static_cast<PyObject*>(variant->pointer);
    switch (variant->kind) {
    case vantrel::kVariantHandle:
    case vantrel::kVariantStruct:
        if (variant->pointer) {
            value.kind = Value::Object;
            // A value struct is copied here and copied again in build_value. The caller's later
            // changes to its struct therefore do not reach the stored one, nor do changes made to
            // a struct that was read back.
            value.object = own(copy_if_value(clr::resolve(variant->pointer)));
        }
        return value;
    case vantrel::kVariantStr: {
        StringRef text{};
        check_read(readers().read_str(object, &text));
        value.kind = Value::String;
        value.text = clr::string_ref_text(text);
        return value;
    }
    case vantrel::kVariantBytes:
        value.bytes = read_bytes(object);
        value.kind = Value::Bytes;
        return value;
    case vantrel::kVariantBool:
        value.kind = Value::Boolean;
        value.integer = readers().read_bool(object) ? 1 : 0;
        return value;
    case vantrel::kVariantInt: {
        const int32_t status = readers().read_integer(object, &value.integer);
        check_read(status);
        // Status 1 is Int32, 2 is Int64, and what remains is UInt64. The member is signed, so a
        // large unsigned number is kept by its bits: 18446744073709551615 is held as -1, and
        // build_value casts it back to the same number.
        value.kind = status == 1 ? Value::Int32 : status == 2 ? Value::Int64 : Value::UInt64;
        return value;
    }
    case vantrel::kVariantFloat:
        check_read(readers().read_float(object, &value.real));
        value.kind = Value::Double;
        return value;
    case vantrel::kVariantDecimal:
        check_read(readers().read_decimal(object, &value.decimal));
        value.kind = Value::Decimal;
        return value;
    case vantrel::kVariantDecimalTuple:
        check_read(readers().read_decimal_tuple(object, &value.decimal));
        value.kind = Value::Decimal;
        return value;
    case vantrel::kVariantDateTime: {
        const int32_t status = readers().read_datetime(object, &value.when);
        check_read(status);
        // Status 2 marks an aware datetime, whose offset stays in value.when beside the ticks;
        // other successful statuses are a naive one.
        value.kind = status == 2 ? Value::DateTimeOffset : Value::DateTime;
        return value;
    }
    case vantrel::kVariantDate:
        // Only the ticks are filled. From here on a date cannot be told from a naive datetime, and
        // it is read back as a datetime.
        check_read(readers().read_date(object, &value.when.ticks));
        value.kind = Value::DateTime;
        return value;
    case vantrel::kVariantTime: {
        vantrel::NetDateTimeWithOffset time{};
        check_read(readers().read_time(object, &time));
        value.kind = Value::TimeSpan;
        // Only the ticks are kept, in the same member that a timedelta uses. A time of day of
        // 01:30 becomes 54,000,000,000 ticks of 100 ns and is read back as a timedelta of an hour
        // and a half.
        value.integer = time.ticks;
        return value;
    }
    case vantrel::kVariantTimeDelta:
        check_read(readers().read_timedelta(object, &value.integer));
        value.kind = Value::TimeSpan;
        return value;
    case vantrel::kVariantUuid:
        readers().read_uuid(object, value.guid.data());
        check_no_python_error();
        value.kind = Value::Guid;
        return value;
    case vantrel::kVariantList:
    case vantrel::kVariantTuple:
        value.kind = variant->kind == vantrel::kVariantList ? Value::List : Value::Tuple;
        // The object itself is held, not its items, so items that Python later adds to the list
        // are seen when the value is read back.
        value.held = std::make_shared<HeldPython>(object);
        return value;
    default:
        throw clr::NetException{"System.ArgumentException",
                                clr::utf16("Unknown variant kind " + std::to_string(variant->kind) + ".")};
    }
}

// The reverse of value_of. It can be called any number of times for the same Value, since nothing
// is moved out of it. A Null value gives a null result, the same as a property that does not
// exist.
PyObject* build_value(const Value& value) {
    const vantrel::ValueBuilders& build = builders();
    switch (value.kind) {
    case Value::Null: return nullptr;
    case Value::Boolean: return build.build_bool(value.integer ? 1 : 0);
    case Value::Int32: return build.build_int32(static_cast<int32_t>(value.integer));
    case Value::Int64: return build.build_int64(value.integer);
    case Value::UInt64: return build.build_uint64(static_cast<uint64_t>(value.integer));
    case Value::Double: return build.build_double(value.real);
    case Value::String: return clr::build_str(value.text);
    case Value::Bytes: {
        vantrel::PyBytesBuilder bytes = clr::callbacks().bytes_builder;
        if (!bytes)
            throw_invalid_operation("No bytes builder is registered.");
        return bytes(value.bytes.data(), static_cast<int32_t>(value.bytes.size()));
    }
    case Value::DateTime: {
        // A DateTime has no offset, so a fresh structure with 0 in its place is passed rather than
        // the stored one.
        vantrel::NetDateTimeWithOffset when{value.when.ticks, 0};
        return build.build_datetime(&when);
    }
    case Value::DateTimeOffset: return build.build_datetime_offset(&value.when);
    case Value::TimeSpan: return build.build_timedelta(value.integer);
    case Value::Decimal: return build.build_decimal(&value.decimal);
    case Value::Guid: return build.build_uuid(value.guid.data());
    case Value::Object: return build.build_object(handle_for(copy_if_value(value.object)));
    case Value::List:
    case Value::Tuple:
        // The caller receives a reference of its own, as it does from the builders. Without this
        // one, the caller's release would use up the reference that HeldPython gives back later.
        objects().add_ref(value.held->get());
        return value.held->get();
    }
    return nullptr;
}

namespace {

// Indexed by Value::kind, so the entries must stay in the order of that enumeration. The null
// entries are Null (0), which has no type, and Object (13), which is asked for its own type. List
// and Tuple share one name.
const char* const kValueTypeNames[] = {
    nullptr,         "System.Boolean",  "System.Int32", "System.Int64",    "System.UInt64",
    "System.Double", "System.String",   "System.Byte[]", "System.DateTime", "System.DateTimeOffset",
    "System.TimeSpan", "System.Decimal", "System.Guid",  nullptr,           "System.Collections.IList",
    "System.Collections.IList",
};

void register_value_types() {
    for (const char* name : kValueTypeNames) {
        // Types registered elsewhere are left alone. The check also makes the second IList entry
        // harmless, since the first one has registered the name by then.
        if (!name || clr::find_type(name))
            continue;
        const bool reference = std::strcmp(name, "System.String") == 0 || std::strcmp(name, "System.Byte[]") == 0;
        const bool interface = std::strcmp(name, "System.Collections.IList") == 0;
        // Three shapes: System.String and System.Byte[] are reference types, IList is an
        // interface, and the other names are value types derived from System.ValueType.
        clr::register_type(name, reference || interface ? "" : "System.ValueType", {}, !reference && !interface,
                           interface);
    }
}

} // namespace

// The .NET type of a value as it is now: null for Null, the object's actual type for Object, and
// otherwise the type named in the table, which register_value_types must have registered before.
const clr::TypeInfo* value_type(const Value& value) {
    if (value.kind == Value::Null)
        return nullptr;
    if (value.kind == Value::Object)
        return value.object->type();
    return type_of(kValueTypeNames[value.kind]);
}

// ---------------------------------------------------------------------------
// Q3DObject, Property, PropertyCollection
// ---------------------------------------------------------------------------

PropertyModel::PropertyModel(std::u16string name, const std::shared_ptr<Q3DObjectModel>& owner)
    : Object(type_of(kPropertyType)), name(std::move(name)), owner(owner) {}

// Null once the property was removed or its owner is gone. handle_for then makes a handle that
// keeps only the property.
std::shared_ptr<clr::Object> PropertyModel::anchor() { return owner.lock(); }

PropertyCollectionModel::PropertyCollectionModel(const std::shared_ptr<Q3DObjectModel>& owner)
    : Object(type_of(kPropertyCollectionType)), owner(owner) {}

std::shared_ptr<clr::Object> PropertyCollectionModel::anchor() { return owner.lock(); }

// Returns a strong pointer, so the owner cannot vanish while the caller works with its properties.
// A collection made by type name never had an owner and ends in the same exception.
std::shared_ptr<Q3DObjectModel> PropertyCollectionModel::owner_object() const {
    std::shared_ptr<Q3DObjectModel> object = owner.lock();
    if (!object)
        throw clr::NetException{"System.ObjectDisposedException",
                                u"The object that owned the properties no longer exists."};
    return object;
}

// A linear search by exact, case-sensitive comparison. set_property adds a name only after this
// search fails, which keeps names unique within one object.
std::shared_ptr<PropertyModel> Q3DObjectModel::find_property(const std::u16string& wanted) const {
    for (const auto& property : properties)
        if (property->name == wanted)
            return property;
    return nullptr;
}

// An existing property keeps its identity, place and extras; only its value changes. Handles to it
// given out earlier therefore show the new value.
void Q3DObjectModel::set_property(const std::u16string& property_name, Value value) {
    std::shared_ptr<PropertyModel> property = find_property(property_name);
    if (!property) {
        // shared_from_this needs the object to be owned by a shared_ptr already, so properties
        // cannot be set from a constructor. The cast is needed because it yields a pointer to the
        // base class.
        property = std::make_shared<PropertyModel>(
            property_name, std::dynamic_pointer_cast<Q3DObjectModel>(shared_from_this()));
        properties.push_back(property);
        // Counts changes of the list (adding, removing, taking over), not of values: replacing the
        // value of an existing property leaves it alone.
        ++properties_version;
    }
    property->value = std::move(value);
}

bool Q3DObjectModel::remove_property(const std::shared_ptr<PropertyModel>& property) {
    // Compares by identity, not by name. A property of another object is not found, even one with
    // the same name, and nothing changes.
    auto found = std::find(properties.begin(), properties.end(), property);
    if (found == properties.end())
        return false;
    (*found)->owner.reset();
    properties.erase(found);
    ++properties_version;
    return true;
}

// The object remembers its collection only weakly, and the collection its owner weakly, so neither
// keeps the other alive. While somebody uses the collection, each call gives the same one; after
// that a new one is made.
std::shared_ptr<PropertyCollectionModel> Q3DObjectModel::collection() {
    std::shared_ptr<PropertyCollectionModel> made = collection_.lock();
    if (!made) {
        made = std::make_shared<PropertyCollectionModel>(
            std::dynamic_pointer_cast<Q3DObjectModel>(shared_from_this()));
        collection_ = made;
    }
    return made;
}

// Moves name and properties over from another object, replacing the ones here. The property
// objects themselves move, so handles to them stay good and report this object as owner. `other`
// must be a different object, since its list is cleared after the move.
void Q3DObjectModel::take_properties_of(Q3DObjectModel& other) {
    // The properties being replaced may still be held through handles. They are detached first so
    // that they no longer name this object as their owner.
    for (const auto& property : properties)
        property->owner.reset();
    name = std::move(other.name);
    properties = std::move(other.properties);
    // The standard does not promise that a vector is empty after being moved from, so it is
    // emptied explicitly.
    other.properties.clear();
    ++properties_version;
    ++other.properties_version;
    const auto self = std::dynamic_pointer_cast<Q3DObjectModel>(shared_from_this());
    for (const auto& property : properties)
        property->owner = self;
}

namespace {

std::shared_ptr<Q3DObjectModel> q3d(ClrHandle handle) { return model<Q3DObjectModel>(handle, kQ3DObjectType); }

std::shared_ptr<PropertyModel> property_of(ClrHandle handle) {
    return model<PropertyModel>(handle, kPropertyType);
}

std::shared_ptr<PropertyCollectionModel> collection_of(ClrHandle handle) {
    return model<PropertyCollectionModel>(handle, kPropertyCollectionType);
}

// A missing property and one whose value is Null both give null here. FindProperty tells them
// apart, as it returns a handle for the second.
PyObject* value_result(const std::shared_ptr<PropertyModel>& property) {
    return property ? build_value(property->value) : nullptr;
}

// remove_property of an object, by property (null: nothing removed).
uint8_t remove_by_property(const std::shared_ptr<Q3DObjectModel>& object, ClrHandle property) {
    if (!property)
        return 0;
    // The property has only to be a valid one: if it belongs to another object, or was removed
    // before, the answer is 0 rather than an exception.
    return object->remove_property(property_of(property)) ? 1 : 0;
}

// remove_property of an object, by name (null: nothing removed).
uint8_t remove_by_name(const std::shared_ptr<Q3DObjectModel>& object, const StringRef* name) {
    std::optional<std::u16string> wanted = text_argument(name);
    if (!wanted)
        return 0;
    // The local pointer keeps the property alive while remove_property erases it from the list.
    std::shared_ptr<PropertyModel> found = object->find_property(*wanted);
    return found && object->remove_property(found) ? 1 : 0;
}

// What an object made by type name for the abstract SceneObject is: a scene
// object that belongs to no scene.
class LooseSceneObjectModel final : public SceneObjectModel {
public:
    using SceneObjectModel::SceneObjectModel;
    std::shared_ptr<SceneModel> scene() override { return nullptr; }
};

ClrHandle new_q3d_object(std::optional<std::u16string> name) {
    auto made = std::make_shared<Q3DObjectModel>(type_of(kQ3DObjectType));
    made->name = std::move(name);
    return clr::new_handle(made);
}

void register_q3d_object() {
    const std::string type = kQ3DObjectType;
    // The factory passes on the type it was asked for, so the object reports that type. The
    // factories of Property and PropertyCollection ignore it, because those constructors look up
    // their type themselves.
    clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<Q3DObjectModel>(made); });
    // The unary plus in front of the lambdas turns them into plain function pointers. Each body
    // runs inside a guard, whose first argument is what the caller gets when an exception was
    // thrown.
    catalogue::define(type, "ctor_000_Q3DObject", +[](const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return new_q3d_object(text_argument(name)); });
    });
    catalogue::define(type, "ctor_001_Q3DObject", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return new_q3d_object(std::nullopt); });
    });
    catalogue::define(type, "call_000_RemoveProperty", +[](ClrHandle h, ClrHandle property) {
        return clr::guard<uint8_t>(0, [&] { return remove_by_property(q3d(h), property); });
    });
    catalogue::define(type, "call_001_RemoveProperty", +[](ClrHandle h, const StringRef* property) {
        return clr::guard<uint8_t>(0, [&] { return remove_by_name(q3d(h), property); });
    });
    catalogue::define(type, "call_000_GetProperty", +[](ClrHandle h, const StringRef* property) {
        return clr::guard<PyObject*>(nullptr, [&] {
            std::shared_ptr<Q3DObjectModel> self = q3d(h);
            return value_result(self->find_property(required_text(property, "property")));
        });
    });
    catalogue::define(type, "call_000_SetProperty", +[](ClrHandle h, const StringRef* property, const VariantRef* value) {
        clr::guard_void([&] {
            std::shared_ptr<Q3DObjectModel> self = q3d(h);
            // The name is checked before the value is converted, so a call with both a null name
            // and an unreadable value reports the name.
            std::u16string name = required_text(property, "property");
            // value_of finishes before set_property starts, so a value that cannot be read neither
            // adds a property nor changes an existing one.
            self->set_property(name, value_of(value));
        });
    });
    catalogue::define(type, "call_000_FindProperty", +[](ClrHandle h, const StringRef* property_name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<Q3DObjectModel> self = q3d(h);
            return handle_for(self->find_property(required_text(property_name, "propertyName")));
        });
    });
    catalogue::define(type, "get_Name", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return text_result(q3d(h)->name); });
    });
    catalogue::define(type, "set_Name", +[](ClrHandle h, const StringRef* value) {
        clr::guard_void([&] { q3d(h)->name = text_argument(value); });
    });
    catalogue::define(type, "get_Properties", +[](ClrHandle h) {
        // The handle anchors the owner as well, so the collection stays usable after the caller
        // frees its handle of the object.
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(q3d(h)->collection()); });
    });

    clr::set_factory(kSceneObjectType,
                     [](const clr::TypeInfo* made) { return std::make_shared<LooseSceneObjectModel>(made); });
    catalogue::define(kSceneObjectType, "get_Scene", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return handle_for(model<SceneObjectModel>(h, kSceneObjectType)->scene());
        });
    });
}

void register_property() {
    const std::string type = kPropertyType;
    // A property made by type name has an empty name and no owner. Its value and extras work all
    // the same, since they do not need an owner.
    clr::set_factory(type, [](const clr::TypeInfo*) { return std::make_shared<PropertyModel>(u"", nullptr); });
    catalogue::define(type, "call_000_GetExtra", +[](ClrHandle h, const StringRef* name) {
        return clr::guard<PyObject*>(nullptr, [&]() -> PyObject* {
            std::shared_ptr<PropertyModel> self = property_of(h);
            const std::u16string wanted = required_text(name, "name");
            for (const auto& extra : self->extras)
                if (extra.first == wanted)
                    return build_value(extra.second);
            return nullptr;
        });
    });
    catalogue::define(type, "call_000_SetExtra", +[](ClrHandle h, const StringRef* name, const VariantRef* value) {
        clr::guard_void([&] {
            std::shared_ptr<PropertyModel> self = property_of(h);
            const std::u16string wanted = required_text(name, "name");
            // Converted before the loop, not inside it: reading a value can run Python code that
            // calls back and changes the extras, which would invalidate the iteration. A failed
            // conversion also leaves the extras untouched.
            Value converted = value_of(value);
            for (auto& extra : self->extras)
                if (extra.first == wanted) {
                    // Replaced in place, so the order of the extras stays and extras_version does
                    // not move; only the append below counts as a change.
                    extra.second = std::move(converted);
                    return;
                }
            self->extras.emplace_back(wanted, std::move(converted));
            ++self->extras_version;
        });
    });
    catalogue::define(type, "get_Value", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return build_value(property_of(h)->value); });
    });
    catalogue::define(type, "set_Value", +[](ClrHandle h, const VariantRef* value) {
        clr::guard_void([&] {
            std::shared_ptr<PropertyModel> self = property_of(h);
            // Works for a removed property too, as only the property itself is touched.
            self->value = value_of(value);
        });
    });
    catalogue::define(type, "get_Owner", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return handle_for(property_of(h)->owner.lock()); });
    });
    catalogue::define(type, "get_Name", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return clr::build_str(property_of(h)->name); });
    });
    catalogue::define(type, "get_ValueType", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            const clr::TypeInfo* found = value_type(property_of(h)->value);
            // A property holding Null has no value type, and the result is a null handle instead
            // of a System.Type object.
            return found ? clr::new_handle(clr::type_object(found)) : nullptr;
        });
    });
}

void register_property_collection() {
    const std::string type = kPropertyCollectionType;
    // Without an owner, each of the calls below on such a collection ends in
    // System.ObjectDisposedException from owner_object.
    clr::set_factory(type, [](const clr::TypeInfo*) { return std::make_shared<PropertyCollectionModel>(nullptr); });
    catalogue::define(type, "call_000_RemoveProperty", +[](ClrHandle h, ClrHandle property) {
        return clr::guard<uint8_t>(0, [&] { return remove_by_property(collection_of(h)->owner_object(), property); });
    });
    catalogue::define(type, "call_001_RemoveProperty", +[](ClrHandle h, const StringRef* property) {
        return clr::guard<uint8_t>(0, [&] { return remove_by_name(collection_of(h)->owner_object(), property); });
    });
    catalogue::define(type, "call_000_FindProperty", +[](ClrHandle h, const StringRef* property) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<Q3DObjectModel> owner = collection_of(h)->owner_object();
            return handle_for(owner->find_property(required_text(property, "property")));
        });
    });
    catalogue::define(type, "call_000_Get", +[](ClrHandle h, const StringRef* property) {
        return clr::guard<PyObject*>(nullptr, [&] {
            std::shared_ptr<Q3DObjectModel> owner = collection_of(h)->owner_object();
            return value_result(owner->find_property(required_text(property, "property")));
        });
    });
    catalogue::define(type, "get_Count", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] {
            return static_cast<int32_t>(collection_of(h)->owner_object()->properties.size());
        });
    });
    // Three statuses: 0 with a handle in *out, 2 for an index outside the collection, and -1 when
    // an exception was thrown. *out is written only with status 0.
    catalogue::define(type, "btp_SqGetItem", +[](ClrHandle h, int32_t index, ClrHandle* out) {
        return clr::guard<int32_t>(-1, [&] {
            std::shared_ptr<Q3DObjectModel> owner = collection_of(h)->owner_object();
            if (!out)
                throw_argument_null("result");
            // Negative indices are not counted from the end here. With three properties, 0 to 2
            // give an item, while 3 and -1 both give status 2.
            if (index < 0 || static_cast<size_t>(index) >= owner->properties.size())
                return 2;
            *out = handle_for(owner->properties[static_cast<size_t>(index)]);
            return 0;
        });
    });

    // The enumerable helper class of the element hash of Property: an
    // enumerator of the generic bridge classes over the properties as they
    // are when it is asked.
    using GetEnumerator = int32_t (*)(ClrHandle, HandleRef*);
    clr::register_delegate_fn<GetEnumerator>("Zantor.WrpGen.Generic.SiApiEnumerable_DD1D9FC2", "GetEnumerator",
                                             +[](ClrHandle h, HandleRef* out) {
        return clr::guard<int32_t>(-1, [&] {
            // The list of strong pointers is copied below, so a property removed during the
            // enumeration is still delivered, and one added meanwhile is not.
            std::shared_ptr<Q3DObjectModel> owner = collection_of(h)->owner_object();
            if (!out)
                throw_argument_null("enumerator");
            *out = HandleRef{vantrel::kHandleObject,
                             generic::new_enumerator("DD1D9FC2", {owner->properties.begin(), owner->properties.end()})};
            return 0;
        });
    });
}

} // namespace

// Has to run before the classes are used: the models look up their types by name when they are
// made, and value_type looks up the names that the first step registers.
void register_object_model() {
    register_value_types();
    register_q3d_object();
    register_property();
    register_property_collection();
}

} // namespace scene
} // namespace bridge
