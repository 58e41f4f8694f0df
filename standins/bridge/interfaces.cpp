// The nine .NET interfaces that Python code may implement: their .NET types,
// the bridge classes the module binds for each ("WrpCs_INamedOb_EA872FA4" and
// so on), a .NET class implementing all nine, and the .NET side of the invoker
// table: calling a member of a Python implementation through PyToCsInvokers.
//
// Bridge classes: the interface tail (btp_TypeOf, btp_CastTo, btp_CastAs,
// btp_IsAssignable, btp_GetType, btp_GetTpExtraBind) answers from the
// registered types; btp_GetTpExtraBind hands out a fresh handle of the
// interface's System.Type object. Of the interfaces' own members
// INamedObject.get_Name and ITextureEncoder.get_FileExtension give the
// implementation's name (and "." followed by it), the members of
// ICommandList, IRenderQueue, ITextureDecoder and ITextureEncoder journal what
// they received (see register_render_members), a codec's get_decoders and
// get_encoders give empty arrays; every other member throws
// System.NotImplementedException. The bridge operations journal the argument
// they received as "<Interface>.<method> <describe_handle text>".
//
// Standin.InterfaceImplementation implements all nine interfaces. Its ToString
// is "Standin.InterfaceImplementation(<name>)"; two implementations are equal
// when their names are; its hash is the integer after "hash:" for names of
// that form, else derived from the name.
//
// Test exports (ctypes; call the invoker controls through ctypes.PyDLL):
//   standin_new_implementation(name)  a fresh handle of a new implementation.
//   standin_invoker_count()  the entries of the registered PyToCsInvokers
//       before its null end; -1 when none is registered.
//   standin_call_invoker(index, self, arguments, object, raise)  calls entry
//       `index` as .NET does, with `self` (borrowed) as the Python
//       implementation and the arguments listed in `arguments`, ";"-separated:
//         i:<n>   an int32          b:<n>   a byte
//         h:<n>   a .NET handle (decimal; 0 for null), handed over
//         o       `object`, handed over with a new reference
//         sh:<n>  a stream record of kind 0 holding the handle, handed over
//         s2      a stream record of kind 2 holding `object` (borrowed)
//         s6      a stream record of kind 6 holding `object`, handed over with
//                 a new reference
//       After the call the result record is read, the keep-alive slots are
//       released and a pending Python error is taken with the catch-and-clear
//       callback. The answer: "status=<s> slots=<filled slots>", then
//       " out=<result>" for members with a result when the status is 1
//       (describe_string / describe_handle texts, "kind=<k> object=<decimal
//       address>" for Python objects, "handle type=<name>" / "null" for a bare
//       handle), or " error=<the exception's text>" when it is 0. With
//       `raise` nonzero a failure is instead thrown as
//       System.InvalidOperationException carrying the text, so the caller
//       finds it pending as the module's RuntimeError "Proxy error(...)".
//       "unknown entry" for an index outside the table.
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "runtime.h"

namespace bridge {
namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;

struct InterfaceInfo {
    std::string short_name;
    std::string net_type;
    std::string bridge;
    std::vector<std::string> own_members; // delegates before the tail
};

// "zantor.vantrel.entities" -> "Zantor.Vantrel.Entities"
std::string net_namespace(const std::string& module) {
    std::string name = module;
    bool start = true;
    for (char& c : name) {
        if (start && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        start = c == '.';
    }
    return name;
}

// The interfaces of VANTREL_INTERFACES (records.h), by InterfaceId.
const std::vector<InterfaceInfo>& interfaces() {
    static const std::vector<InterfaceInfo> table = [] {
        std::vector<InterfaceInfo> made;
#define STANDIN_DELEGATE_NAME(name) #name,
#define STANDIN_INTERFACE(Name, module, bridge, LIST)                                                          \
    {                                                                                                          \
        const char* const delegates[] = {LIST(STANDIN_DELEGATE_NAME)};                                        \
        InterfaceInfo info{#Name, net_namespace(module) + "." #Name, bridge, {}};                              \
        for (const char* delegate : delegates)                                                                \
            if (std::string(delegate).compare(0, 4, "btp_") != 0)                                             \
                info.own_members.push_back(delegate);                                                         \
        made.push_back(info);                                                                                 \
    }
        VANTREL_INTERFACES(STANDIN_INTERFACE)
#undef STANDIN_INTERFACE
#undef STANDIN_DELEGATE_NAME
        return made;
    }();
    return table;
}

constexpr int kInterfaceCount = vantrel::kInterfaceCount;
constexpr int kNamedObject = static_cast<int>(vantrel::InterfaceId::INamedObject);
constexpr int kTextureEncoder = static_cast<int>(vantrel::InterfaceId::ITextureEncoder);

constexpr const char* kImplementation = "Standin.InterfaceImplementation";

class Implementation : public clr::Object {
public:
    Implementation(const clr::TypeInfo* type, std::u16string name) : Object(type), name_(std::move(name)) {}
    const std::u16string& name() const { return name_; }

    std::u16string ToString() override { return u"Standin.InterfaceImplementation(" + name_ + u")"; }

    int32_t GetHashCode() override {
        const std::string text = clr::utf8(name_);
        if (text.compare(0, 5, "hash:") == 0)
            return static_cast<int32_t>(std::strtol(text.c_str() + 5, nullptr, 10));
        uint32_t hash = 2166136261u;
        for (char16_t unit : name_)
            hash = (hash ^ unit) * 16777619u;
        return static_cast<int32_t>(hash & 0x3FFFFFFF);
    }

    bool Equals(const Object* other) override {
        const auto* same = dynamic_cast<const Implementation*>(other);
        return same != nullptr && same->name_ == name_;
    }

private:
    std::u16string name_;
};

const clr::TypeInfo* interface_of(int index) { return clr::find_type(interfaces()[index].net_type); }

// The object a HandleRef names: false for the kinds that carry Python objects,
// which are never .NET objects; a null handle leaves `object` empty.
bool referenced(const HandleRef* reference, std::shared_ptr<clr::Object>& object) {
    if (!reference)
        throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null. (Parameter 'source')"};
    if (reference->kind != vantrel::kHandleObject && reference->kind != vantrel::kHandleStruct)
        return false;
    if (reference->pointer)
        object = clr::resolve(reference->pointer);
    return true;
}

void journal(int index, const char* method, const HandleRef* reference) {
    clr::journal_record(interfaces()[index].short_name + "." + method + " " +
                        (reference ? clr::describe_handle(*reference) : std::string("null record")));
}

// ---------------------------------------------------------------------------
// Bridge classes
// ---------------------------------------------------------------------------

// The status a method answered, unless a test has it misreport
// (misreport_if_asked): then its error comes after the answer.
int32_t answered(const char* delegate, int32_t status) {
    misreport_if_asked(delegate, status);
    return status;
}

template <int I>
int32_t TypeOf(ClrHandle* out_type) {
    return clr::guard(0, [&] {
        *out_type = clr::new_handle(clr::type_object(interface_of(I)));
        return answered("btp_TypeOf", 1);
    });
}

// btp_CastTo casts a null reference to null; btp_CastAs gives nothing for it.
template <int I, bool kCastTo>
int32_t Cast(const HandleRef* source, ClrHandle* out_object) {
    return clr::guard(-1, [&] {
        journal(I, kCastTo ? "btp_CastTo" : "btp_CastAs", source);
        std::shared_ptr<clr::Object> object;
        if (!referenced(source, object))
            return 0;
        if (!object) {
            if (!kCastTo)
                return 0;
            *out_object = nullptr;
            return 1;
        }
        if (!clr::is_assignable(object->type(), interface_of(I)))
            return 0;
        *out_object = clr::new_handle(object);
        return answered(kCastTo ? "btp_CastTo" : "btp_CastAs", 1);
    });
}

template <int I>
int32_t IsAssignable(const HandleRef* source) {
    return clr::guard(0, [&] {
        journal(I, "btp_IsAssignable", source);
        std::shared_ptr<clr::Object> object;
        if (!referenced(source, object))
            return 0;
        return answered("btp_IsAssignable", object && clr::is_assignable(object->type(), interface_of(I)) ? 1 : 0);
    });
}

template <int I>
int32_t GetType(ClrHandle handle, ClrHandle* out_type) {
    return clr::guard(0, [&] {
        *out_type = nullptr;
        *out_type = clr::new_handle(clr::resolve(handle)->GetType());
        return answered("btp_GetType", 1);
    });
}

template <int I>
void* GetTpExtraBind() {
    return clr::guard<void*>(nullptr, [&]() -> void* { return clr::new_handle(clr::type_object(interface_of(I))); });
}

// The str .NET builds for a text member of an implementation.
template <int I>
PyObject* text_member(ClrHandle handle, const std::u16string& prefix) {
    return clr::guard<PyObject*>(nullptr, [&] {
        auto self = clr::resolve_as<Implementation>(handle, interfaces()[I].net_type.c_str());
        return clr::build_str(prefix + self->name());
    });
}

PyObject* get_Name(ClrHandle handle) { return text_member<kNamedObject>(handle, u""); }
PyObject* get_FileExtension(ClrHandle handle) { return text_member<kTextureEncoder>(handle, u"."); }

// The render interfaces' own members on an implementation journal what they
// received as "<Interface>.<delegate> <argument> ..." (handles and records
// as describe_handle / describe_variant print them, byte buffers as their
// length and lower-case hex); decode answers a new empty TextureData.
constexpr int kCommandList = static_cast<int>(vantrel::InterfaceId::ICommandList);
constexpr int kRenderQueue = static_cast<int>(vantrel::InterfaceId::IRenderQueue);
constexpr int kTextureDecoder = static_cast<int>(vantrel::InterfaceId::ITextureDecoder);

template <int I>
void journal_member(ClrHandle handle, const char* delegate, const std::string& arguments) {
    clr::resolve_as<Implementation>(handle, interfaces()[I].net_type.c_str());
    clr::journal_record(interfaces()[I].short_name + "." + delegate + (arguments.empty() ? "" : " ") + arguments);
}

std::string describe_buffer(const vantrel::ByteBufferRef* buffer) {
    static const char digits[] = "0123456789abcdef";
    if (!buffer || !buffer->data)
        return "bytes=none";
    std::string text = "bytes=" + std::to_string(buffer->length) + ":";
    const auto* bytes = static_cast<const uint8_t*>(buffer->data);
    for (int32_t i = 0; i < buffer->length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string described(const HandleRef* reference) {
    return reference ? clr::describe_handle(*reference) : std::string("null record");
}

template <const char* Delegate>
void command_two_ints(ClrHandle handle, int32_t first, int32_t second) {
    clr::guard_void([&] {
        journal_member<kCommandList>(handle, Delegate, std::to_string(first) + " " + std::to_string(second));
    });
}

template <const char* Delegate>
void command_no_arguments(ClrHandle handle) {
    clr::guard_void([&] { journal_member<kCommandList>(handle, Delegate, ""); });
}

template <const char* Delegate>
void command_bind(ClrHandle handle, const HandleRef* reference) {
    clr::guard_void([&] { journal_member<kCommandList>(handle, Delegate, described(reference)); });
}

constexpr char kDraw000[] = "call_000_Draw";
constexpr char kDraw001[] = "call_001_Draw";
constexpr char kDrawIndex000[] = "call_000_DrawIndex";
constexpr char kDrawIndex001[] = "call_001_DrawIndex";
constexpr char kBindPipeline[] = "call_000_BindPipeline";
constexpr char kBindVertexBuffer[] = "call_000_BindVertexBuffer";
constexpr char kBindIndexBuffer[] = "call_000_BindIndexBuffer";
constexpr char kBindDescriptorSet[] = "call_000_BindDescriptorSet";

void push_constants(ClrHandle handle, int32_t stage, const vantrel::ByteBufferRef* data) {
    clr::guard_void([&] {
        journal_member<kCommandList>(handle, "call_000_PushConstants", std::to_string(stage) + " " + describe_buffer(data));
    });
}

void push_constants_sized(ClrHandle handle, int32_t stage, const vantrel::ByteBufferRef* data, int32_t size) {
    clr::guard_void([&] {
        journal_member<kCommandList>(handle, "call_001_PushConstants",
                                     std::to_string(stage) + " " + describe_buffer(data) + " " + std::to_string(size));
    });
}

void queue_add(ClrHandle handle, int32_t group, const HandleRef* pipeline, const vantrel::VariantRef* resource,
               int32_t sub_entity) {
    clr::guard_void([&] {
        journal_member<kRenderQueue>(handle, "call_000_Add",
                                     std::to_string(group) + " " + described(pipeline) + " " +
                                         (resource ? clr::describe_variant(*resource) : std::string("null record")) +
                                         " " + std::to_string(sub_entity));
    });
}

ClrHandle decode(ClrHandle handle, const HandleRef* stream, uint8_t reverse_y) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        journal_member<kTextureDecoder>(handle, "call_000_Decode", described(stream) + " " + std::to_string(reverse_y));
        return clr::new_handle(clr::create_object("Zantor.Vantrel.Render.TextureData"));
    });
}

void encode(ClrHandle handle, ClrHandle texture, const HandleRef* stream) {
    clr::guard_void([&] {
        std::string what = texture ? "texture=" + clr::resolve(texture)->type()->name : std::string("texture=null");
        journal_member<kTextureEncoder>(handle, "call_000_Encode", what + " " + described(stream));
    });
}

constexpr int kTextureCodec = static_cast<int>(vantrel::InterfaceId::ITextureCodec);

// A codec of the stand-in offers no decoders and no encoders: empty arrays.
template <const char* Hash, const char* Delegate>
ClrHandle no_coders(ClrHandle handle) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        journal_member<kTextureCodec>(handle, Delegate, "");
        return clr::new_handle(generic::new_array(Hash, 0));
    });
}

constexpr char kDecodersHash[] = "269F2716";
constexpr char kEncodersHash[] = "E4E20762";
constexpr char kGetDecoders[] = "call_000_GetDecoders";
constexpr char kGetEncoders[] = "call_000_GetEncoders";

void register_render_members() {
    clr::register_delegate_fn(interfaces()[kTextureCodec].bridge, kGetDecoders, &no_coders<kDecodersHash, kGetDecoders>);
    clr::register_delegate_fn(interfaces()[kTextureCodec].bridge, kGetEncoders, &no_coders<kEncodersHash, kGetEncoders>);
    const std::string& commands = interfaces()[kCommandList].bridge;
    clr::register_delegate_fn(commands, kDraw000, &command_two_ints<kDraw000>);
    clr::register_delegate_fn(commands, kDraw001, &command_no_arguments<kDraw001>);
    clr::register_delegate_fn(commands, kDrawIndex000, &command_no_arguments<kDrawIndex000>);
    clr::register_delegate_fn(commands, kDrawIndex001, &command_two_ints<kDrawIndex001>);
    clr::register_delegate_fn(commands, "call_000_PushConstants", &push_constants);
    clr::register_delegate_fn(commands, "call_001_PushConstants", &push_constants_sized);
    clr::register_delegate_fn(commands, kBindPipeline, &command_bind<kBindPipeline>);
    clr::register_delegate_fn(commands, kBindVertexBuffer, &command_bind<kBindVertexBuffer>);
    clr::register_delegate_fn(commands, kBindIndexBuffer, &command_bind<kBindIndexBuffer>);
    clr::register_delegate_fn(commands, kBindDescriptorSet, &command_bind<kBindDescriptorSet>);
    clr::register_delegate_fn(interfaces()[kRenderQueue].bridge, "call_000_Add", &queue_add);
    clr::register_delegate_fn(interfaces()[kTextureDecoder].bridge, "call_000_Decode", &decode);
    clr::register_delegate_fn(interfaces()[kTextureEncoder].bridge, "call_000_Encode", &encode);
}

// The members that wait for their interface's wrappers; never called by the
// module until those exist.
void* member_not_built() {
    clr::report_exception({"System.NotImplementedException", u"The stand-in does not implement this member yet."});
    return nullptr;
}

template <int I>
void register_interface() {
    const InterfaceInfo& info = interfaces()[I];
    clr::register_type(info.net_type, "", {}, false, true);
    for (const std::string& member : info.own_members)
        clr::register_delegate(info.bridge, member, reinterpret_cast<void*>(&member_not_built));
    clr::register_delegate_fn(info.bridge, "btp_TypeOf", &TypeOf<I>);
    clr::register_delegate_fn(info.bridge, "btp_CastTo", &Cast<I, true>);
    clr::register_delegate_fn(info.bridge, "btp_CastAs", &Cast<I, false>);
    clr::register_delegate_fn(info.bridge, "btp_IsAssignable", &IsAssignable<I>);
    clr::register_delegate_fn(info.bridge, "btp_GetType", &GetType<I>);
    clr::register_delegate_fn(info.bridge, "btp_GetTpExtraBind", &GetTpExtraBind<I>);
}

template <int... I>
void register_all(std::integer_sequence<int, I...>) {
    (register_interface<I>(), ...);
}

// ---------------------------------------------------------------------------
// Calling the invokers
// ---------------------------------------------------------------------------

// The invokers' signatures, shared with the module's table.
namespace fn = vantrel::invoker_fn;

const vantrel::PyObjApiCallbacks& object_api() {
    const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
    if (!api)
        throw clr::NetException{"System.InvalidOperationException", u"No object functions are registered."};
    return *api;
}

// The arguments of one call, taken in order.
class Arguments {
public:
    Arguments(const char* text, PyObject* object) : object_(object) {
        std::string all = text ? text : "";
        size_t start = 0;
        while (start <= all.size() && !all.empty()) {
            size_t end = all.find(';', start);
            if (end == std::string::npos)
                end = all.size();
            tokens_.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }

    int32_t integer() { return static_cast<int32_t>(std::strtol(value("i:").c_str(), nullptr, 10)); }
    uint8_t byte() { return static_cast<uint8_t>(std::strtoul(value("b:").c_str(), nullptr, 10)); }
    ClrHandle handle() { return to_handle(value("h:")); }

    // The object, handed over with a new reference.
    PyObject* object() {
        expect("o");
        object_api().add_ref(object_);
        return object_;
    }

    HandleRef stream() {
        const std::string& token = next();
        if (token.compare(0, 3, "sh:") == 0)
            return HandleRef{vantrel::kHandleObject, to_handle(token.substr(3))};
        if (token == "s2")
            return HandleRef{vantrel::kHandlePyObject, object_};
        if (token == "s6") {
            object_api().add_ref(object_);
            return HandleRef{vantrel::kHandlePyStream, object_};
        }
        throw clr::NetException{"System.ArgumentException", clr::utf16("not a stream argument: " + token)};
    }

private:
    static ClrHandle to_handle(const std::string& text) {
        return reinterpret_cast<ClrHandle>(static_cast<uintptr_t>(std::strtoull(text.c_str(), nullptr, 10)));
    }

    const std::string& next() {
        if (next_ >= tokens_.size())
            throw clr::NetException{"System.ArgumentException", u"too few invoker arguments"};
        return tokens_[next_++];
    }

    void expect(const char* token) {
        if (next() != token)
            throw clr::NetException{"System.ArgumentException", clr::utf16(std::string("expected ") + token)};
    }

    std::string value(const char* prefix) {
        const std::string& token = next();
        const size_t length = std::char_traits<char>::length(prefix);
        if (token.compare(0, length, prefix) != 0)
            throw clr::NetException{"System.ArgumentException", clr::utf16("unexpected argument " + token)};
        return token.substr(length);
    }

    std::vector<std::string> tokens_;
    size_t next_ = 0;
    PyObject* object_;
};

std::string describe_reference(const HandleRef& reference) {
    if (reference.kind == vantrel::kHandleObject || reference.kind == vantrel::kHandleStruct)
        return clr::describe_handle(reference);
    return "kind=" + std::to_string(reference.kind) +
           " object=" + std::to_string(reinterpret_cast<uintptr_t>(reference.pointer));
}

std::string describe_bare(ClrHandle handle) {
    return handle ? "handle type=" + clr::resolve(handle)->type()->name : std::string("null");
}

// The signature of each entry of PyToCsInvokers (VANTREL_INVOKERS).
enum class Shape {
    StringResult, HandleRefResult, HandleResult, HandleArgument, TwoInts, NoArguments, PushConstants,
    PushConstantsSized, RenderQueueAdd, Decode, Encode,
};
#define STANDIN_INVOKER_SHAPE(entry, function, Signature) Shape::Signature,
constexpr Shape kInvokerShapes[vantrel::kInvokerCount] = {VANTREL_INVOKERS(STANDIN_INVOKER_SHAPE)};
#undef STANDIN_INVOKER_SHAPE

constexpr int kSlotCount = 8;

std::string call_invoker(int index, PyObject* self, const char* text, PyObject* object, bool raise) {
    const void* const* table = clr::callbacks().invokers;
    if (!table || index < 0 || index >= vantrel::kInvokerCount)
        return "unknown entry";
    const void* entry = table[index];
    Arguments args(text, object);
    PyObject* slots[kSlotCount] = {};
    std::string out;
    int32_t status = 0;
    switch (kInvokerShapes[index]) {
    case Shape::StringResult: {
        StringRef result{};
        status = reinterpret_cast<fn::StringResult>(entry)(self, &result, slots);
        if (status == 1)
            out = clr::describe_string(result);
        break;
    }
    case Shape::HandleRefResult: {
        HandleRef result{vantrel::kHandleObject, nullptr};
        status = reinterpret_cast<fn::HandleRefResult>(entry)(self, &result, slots);
        if (status == 1)
            out = describe_reference(result);
        break;
    }
    case Shape::HandleResult: {
        ClrHandle result = nullptr;
        status = reinterpret_cast<fn::HandleResult>(entry)(self, &result, slots);
        if (status == 1)
            out = describe_bare(result);
        break;
    }
    case Shape::HandleArgument: {
        ClrHandle handle = args.handle();
        status = reinterpret_cast<fn::HandleArgument>(entry)(self, handle, slots);
        break;
    }
    case Shape::TwoInts: {
        int32_t first = args.integer();
        int32_t second = args.integer();
        status = reinterpret_cast<fn::TwoInts>(entry)(self, first, second, slots);
        break;
    }
    case Shape::NoArguments:
        status = reinterpret_cast<fn::NoArguments>(entry)(self, slots);
        break;
    case Shape::PushConstants: {
        int32_t stage = args.integer();
        PyObject* data = args.object();
        status = reinterpret_cast<fn::PushConstants>(entry)(self, stage, data, slots);
        break;
    }
    case Shape::PushConstantsSized: {
        int32_t stage = args.integer();
        PyObject* data = args.object();
        int32_t size = args.integer();
        status = reinterpret_cast<fn::PushConstantsSized>(entry)(self, stage, data, size, slots);
        break;
    }
    case Shape::RenderQueueAdd: {
        int32_t group = args.integer();
        ClrHandle pipeline = args.handle();
        PyObject* resource = args.object();
        int32_t sub_entity = args.integer();
        status = reinterpret_cast<fn::RenderQueueAdd>(entry)(self, group, pipeline, resource, sub_entity, slots);
        break;
    }
    case Shape::Decode: {
        HandleRef stream = args.stream();
        uint8_t reverse_y = args.byte();
        ClrHandle result = nullptr;
        status = reinterpret_cast<fn::Decode>(entry)(self, &stream, reverse_y, &result, slots);
        if (status == 1)
            out = describe_bare(result);
        break;
    }
    case Shape::Encode: {
        ClrHandle texture = args.handle();
        HandleRef stream = args.stream();
        status = reinterpret_cast<fn::Encode>(entry)(self, texture, &stream, slots);
        break;
    }
    }

    // The results are read; now the slots go, then the error is taken.
    int filled = 0;
    for (PyObject*& slot : slots) {
        if (!slot)
            continue;
        ++filled;
        object_api().release(slot);
        slot = nullptr;
    }
    std::string answer = "status=" + std::to_string(status) + " slots=" + std::to_string(filled);
    if (status == 1) {
        if (!out.empty())
            answer += " out=" + out;
        return answer;
    }
    std::u16string error = u"(no Python error was pending)";
    if (vantrel::CatchAndClearCallback take = clr::callbacks().catch_and_clear) {
        PyObject* holder = nullptr;
        StringRef view{};
        if (take(&holder, &view) == 0) {
            error = clr::string_ref_text(view);
            object_api().release(holder);
        }
    }
    if (raise)
        throw clr::NetException{"System.InvalidOperationException", error};
    return answer + " error=" + clr::utf8(error);
}

} // namespace

void register_interfaces() {
    register_all(std::make_integer_sequence<int, kInterfaceCount>());
    clr::register_delegate_fn(interfaces()[kNamedObject].bridge, "get_Name", &get_Name);
    clr::register_delegate_fn(interfaces()[kTextureEncoder].bridge, "get_FileExtension", &get_FileExtension);
    register_render_members();
    std::vector<std::string> names;
    for (const InterfaceInfo& info : interfaces())
        names.push_back(info.net_type);
    clr::register_type(kImplementation, "", names, false);
}

} // namespace bridge

extern "C" CLR_API vantrel::ClrHandle standin_new_implementation(const char* name) {
    return clr::new_handle(std::make_shared<bridge::Implementation>(clr::find_type(bridge::kImplementation),
                                                                    clr::utf16(name ? name : "")));
}

extern "C" CLR_API int standin_invoker_count() {
    const void* const* table = clr::callbacks().invokers;
    if (!table)
        return -1;
    int count = 0;
    while (table[count])
        ++count;
    return count;
}

extern "C" CLR_API const char* standin_call_invoker(int index, PyObject* self, const char* arguments,
                                                    PyObject* object, int raise) {
    static std::string answer;
    answer = clr::guard(std::string("failed"), [&] { return bridge::call_invoker(index, self, arguments, object, raise != 0); });
    return answer.c_str();
}
