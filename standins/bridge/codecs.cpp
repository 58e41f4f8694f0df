// The texture codec registry of Zantor.Vantrel.Render:
//
//   TextureCodec.register_codec(codec)
//                     a Python codec (HandleRef kind 2) is held through the
//                     add-reference callback until the registry lets it go; a
//                     .NET codec is kept as its object; a null codec is
//                     ArgumentNullException. Codecs are asked newest first.
//   TextureCodec.encode(texture, stream, format)
//                     asks each Python codec for its encoders (get_encoders,
//                     through its invoker), reads the list or sequence it
//                     returns through the encoder item fetchers, and gives the
//                     first encoder whose file_extension names the format
//                     (case and a leading "." aside) encode(texture, stream).
//                     No such encoder: System.NotSupportedException "No
//                     registered encoder writes the format '<format>'.".
//   TextureCodec.decode(stream, reverse_y)
//                     gives each decoder of each Python codec, in order,
//                     decode(stream, reverse_y); the first TextureData one
//                     returns is the result (None: the next decoder is asked,
//                     with the stream where that one left it). None of them:
//                     System.NotSupportedException "No registered decoder
//                     reads the stream.".
//   TextureCodec.get_supported_encoder_formats()
//                     a new String[] of the formats the encoders of the Python
//                     codecs write (their file_extension as given, newest
//                     codec first, each format once, case and a leading "."
//                     aside).
//   TextureData.save(stream, format) and TextureData.from_stream(stream) are
//                     encode and decode.
// Results are taken out of the invokers' records (a new handle of the object
// a returned wrapper holds) before their keep-alive slots are released. An
// invoker's Python error comes back as System.InvalidOperationException with
// its text. Elements that are .NET encoders or decoders (bound instances) and
// codec lists that are .NET arrays are passed over: the stand-in's .NET codecs
// have no images to work on. A stream goes to a Python member as it came: the
// Python file object itself, or a fresh handle of the .NET stream.
//
// Test exports (ctypes.PyDLL): standin_texture_codec_count() the codecs
// registered; standin_texture_codecs_release() empties the registry,
// releasing the Python codecs it held.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "render_model.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace render {
namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;
namespace fn = vantrel::invoker_fn;

constexpr const char* kTextureCodecType = "Zantor.Vantrel.Render.TextureCodec";

struct Registered {
    std::shared_ptr<clr::Object> net; // a .NET codec
    PyObject* python = nullptr;       // a Python codec, one reference held
};

std::vector<Registered>& registry() {
    static std::vector<Registered> codecs;
    return codecs;
}

const vantrel::PyObjApiCallbacks& object_api() {
    const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
    if (!api)
        throw_net("System.InvalidOperationException", "No object functions are registered.");
    return *api;
}

template <class F>
F invoker(vantrel::InvokerEntry entry) {
    const void* const* table = clr::callbacks().invokers;
    if (!table)
        throw_net("System.InvalidOperationException", "No invokers are registered.");
    return reinterpret_cast<F>(table[entry]);
}

// The keep-alive slots of one invoker call, released when it goes.
class Slots {
public:
    Slots() = default;
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    ~Slots() {
        for (PyObject* slot : slots)
            if (slot && clr::callbacks().object_api)
                clr::callbacks().object_api->release(slot);
    }
    PyObject* slots[4] = {};
};

void check(int32_t status) {
    if (status != 1)
        clr::throw_python_error("System.InvalidOperationException");
}

enum GenericEntry : int {
#define CODEC_GENERIC_ENTRY(name, Table) kGeneric_##name,
    VANTREL_GENERIC_CALLBACKS(CODEC_GENERIC_ENTRY)
#undef CODEC_GENERIC_ENTRY
};

template <class Table>
const Table& generic_entry(int index) {
    const void* const* table = clr::callbacks().generic_callbacks;
    if (!table)
        throw_net("System.InvalidOperationException", "No generic collection functions are registered.");
    return *static_cast<const Table*>(table[index]);
}

const vantrel::ContainerApi& container_api() {
    const auto* api = clr::static_table<vantrel::ContainerApi>(vantrel::kContainerApi);
    if (!api)
        throw_net("System.InvalidOperationException", "No container functions are registered.");
    return *api;
}

// Calls `each` with the HandleRef of every element of a codec's list (kind 2)
// or sequence (kind 3), read through the item fetchers of its element class,
// until it answers true. The caller's slots hold the list; each element is
// held by a reference of the walk's own while `each` uses it, since a member
// called on it may take it out of the list. A null list has no elements; a
// .NET array is passed over.
bool for_each_element(const HandleRef& list, int list_entry, int sequence_entry,
                      const std::function<bool(const HandleRef&)>& each) {
    auto* object = static_cast<PyObject*>(list.pointer);
    if (!object)
        return false;
    if (list.kind == vantrel::kHandlePyObject) {
        const int32_t count = container_api().list_length(object);
        if (count < 0)
            clr::throw_python_error("System.InvalidOperationException");
        const auto& fetch = generic_entry<vantrel::generic::RefList>(list_entry);
        for (int32_t i = 0; i < count; ++i) {
            HandleRef element{vantrel::kHandleObject, nullptr};
            if (fetch.get(object, i, &element) != 0)
                clr::throw_python_error("System.InvalidCastException");
            // The fetcher lends the element from the list: a Python element
            // gets a reference of its own for as long as it is used.
            const scene::HeldPython held(
                element.kind == vantrel::kHandlePyObject ? static_cast<PyObject*>(element.pointer) : nullptr);
            if (each(element))
                return true;
        }
        return false;
    }
    if (list.kind == vantrel::kHandlePySequence) {
        const int32_t count = container_api().sequence_length(object);
        if (count < 0)
            clr::throw_python_error("System.InvalidOperationException");
        const auto& fetch = generic_entry<vantrel::generic::RefSequence>(sequence_entry);
        for (int32_t i = 0; i < count; ++i) {
            HandleRef element{vantrel::kHandleObject, nullptr};
            PyObject* item = nullptr;
            const int32_t status = fetch.get(object, i, &item, &element);
            // The item reference keeps the element alive while it is used.
            const scene::HeldPython held(item, scene::HeldPython::Adopt{});
            if (status != 0)
                clr::throw_python_error("System.InvalidCastException");
            if (each(element))
                return true;
        }
    }
    return false;
}

// The stream record a Python member receives: the Python file object as it
// came (kind 2, borrowed), or a fresh handle of the .NET stream, which the
// invoker owns.
HandleRef stream_for_member(const HandleRef& stream) {
    if (stream.kind == vantrel::kHandleObject)
        return HandleRef{vantrel::kHandleObject, clr::new_handle(clr::resolve(stream.pointer))};
    return stream;
}

void require_stream(const HandleRef* stream) {
    if (!stream || !stream->pointer)
        scene::throw_argument_null("stream");
}

std::u16string normalized_format(std::u16string text) {
    if (!text.empty() && text[0] == u'.')
        text.erase(0, 1);
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

// Each registered Python codec, newest first, each with a reference of the
// caller's own: a codec's member may change the registry while the caller
// walks these.
std::vector<scene::HeldPython> python_codecs() {
    std::vector<scene::HeldPython> codecs;
    for (auto it = registry().rbegin(); it != registry().rend(); ++it)
        if (it->python)
            codecs.emplace_back(it->python);
    return codecs;
}

} // namespace

void encode_texture(ClrHandle texture, const HandleRef* stream, const StringRef* format) {
    auto image = scene::model_or_null<TextureDataModel>(texture, kTextureDataType);
    if (!image)
        scene::throw_argument_null("texture");
    require_stream(stream);
    const std::u16string wanted = normalized_format(scene::required_text(format, "format"));
    for (const auto& held : python_codecs()) {
        PyObject* codec = held.get();
        Slots listed;
        HandleRef encoders{vantrel::kHandleObject, nullptr};
        check(invoker<fn::HandleRefResult>(vantrel::kInvokerGetEncoders)(codec, &encoders, listed.slots));
        const bool done = for_each_element(encoders, kGeneric_texture_encoder_list, kGeneric_texture_encoder_sequence,
                                           [&](const HandleRef& encoder) {
            if (encoder.kind != vantrel::kHandlePyObject || !encoder.pointer)
                return false;
            auto* self = static_cast<PyObject*>(encoder.pointer);
            std::u16string extension;
            {
                Slots read;
                StringRef text{-1, 0, nullptr};
                check(invoker<fn::StringResult>(vantrel::kInvokerGetFileExtension)(self, &text, read.slots));
                if (text.length < 0)
                    return false;
                extension = normalized_format(clr::string_ref_text(text)); // taken while the slot holds the str
            }
            if (extension != wanted)
                return false;
            Slots call;
            HandleRef record = stream_for_member(*stream);
            check(invoker<fn::Encode>(vantrel::kInvokerEncode)(self, clr::new_handle(image), &record, call.slots));
            return true;
        });
        if (done)
            return;
    }
    throw_net("System.NotSupportedException",
              "No registered encoder writes the format '" + clr::utf8(scene::required_text(format, "format")) + "'.");
}

ClrHandle decode_texture(const HandleRef* stream, uint8_t reverse_y) {
    require_stream(stream);
    std::shared_ptr<clr::Object> decoded;
    for (const auto& held : python_codecs()) {
        PyObject* codec = held.get();
        Slots listed;
        HandleRef decoders{vantrel::kHandleObject, nullptr};
        check(invoker<fn::HandleRefResult>(vantrel::kInvokerGetDecoders)(codec, &decoders, listed.slots));
        const bool done = for_each_element(decoders, kGeneric_texture_decoder_list, kGeneric_texture_decoder_sequence,
                                           [&](const HandleRef& decoder) {
            if (decoder.kind != vantrel::kHandlePyObject || !decoder.pointer)
                return false;
            Slots call;
            HandleRef record = stream_for_member(*stream);
            ClrHandle result = nullptr;
            check(invoker<fn::Decode>(vantrel::kInvokerDecode)(static_cast<PyObject*>(decoder.pointer), &record,
                                                               reverse_y, &result, call.slots));
            if (!result)
                return false;
            // The handle belongs to the returned wrapper, which a slot keeps:
            // the object is taken out before the slots go.
            decoded = clr::resolve(result);
            return true;
        });
        if (done)
            return clr::new_handle(decoded);
    }
    throw_net("System.NotSupportedException", "No registered decoder reads the stream.");
}

namespace {

// The formats the registered encoders write: each Python codec's encoders
// (newest codec first, each codec's in its order) by their file_extension, a
// format once (case and a leading "." aside), as the first encoder gives it.
ClrHandle supported_encoder_formats() {
    std::vector<std::u16string> seen;
    std::shared_ptr<generic::ListStore> formats = generic::new_array("B3A70401", 0);
    for (const auto& held : python_codecs()) {
        PyObject* codec = held.get();
        Slots listed;
        HandleRef encoders{vantrel::kHandleObject, nullptr};
        check(invoker<fn::HandleRefResult>(vantrel::kInvokerGetEncoders)(codec, &encoders, listed.slots));
        for_each_element(encoders, kGeneric_texture_encoder_list, kGeneric_texture_encoder_sequence,
                         [&](const HandleRef& encoder) {
            if (encoder.kind != vantrel::kHandlePyObject || !encoder.pointer)
                return false;
            Slots read;
            StringRef text{-1, 0, nullptr};
            check(invoker<fn::StringResult>(vantrel::kInvokerGetFileExtension)(static_cast<PyObject*>(encoder.pointer),
                                                                              &text, read.slots));
            if (text.length < 0)
                return false;
            const std::u16string given = clr::string_ref_text(text); // taken while the slot holds the str
            const std::u16string format = normalized_format(given);
            if (std::find(seen.begin(), seen.end(), format) == seen.end()) {
                seen.push_back(format);
                formats->items.push_back(generic::boxed_string(given));
            }
            return false;
        });
    }
    return clr::new_handle(formats);
}

} // namespace

void register_codecs() {
    catalogue::define(kTextureCodecType, "call_000_GetSupportedEncoderFormats", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return supported_encoder_formats(); });
    });
    catalogue::define(kTextureCodecType, "call_000_RegisterCodec", +[](const HandleRef* codec) {
        clr::guard_void([&] {
            if (!codec || !codec->pointer)
                scene::throw_argument_null("codec");
            Registered entry;
            if (codec->kind == vantrel::kHandlePyObject) {
                object_api().add_ref(static_cast<PyObject*>(codec->pointer));
                entry.python = static_cast<PyObject*>(codec->pointer);
            } else {
                entry.net = clr::resolve(codec->pointer);
            }
            registry().push_back(std::move(entry));
        });
    });
    catalogue::define(kTextureCodecType, "call_000_Encode",
                      +[](ClrHandle texture, const HandleRef* stream, const StringRef* format) {
                          clr::guard_void([&] { encode_texture(texture, stream, format); });
                      });
    catalogue::define(kTextureCodecType, "call_000_Decode", +[](const HandleRef* stream, uint8_t reverse_y) {
        return clr::guard<ClrHandle>(nullptr, [&] { return decode_texture(stream, reverse_y); });
    });
}

} // namespace render
} // namespace bridge

extern "C" CLR_API int standin_texture_codec_count() {
    clr::complete_assemblies();
    return static_cast<int>(bridge::render::registry().size());
}

extern "C" CLR_API void standin_texture_codecs_release() {
    clr::complete_assemblies();
    std::vector<bridge::render::Registered> codecs;
    codecs.swap(bridge::render::registry());
    for (const auto& codec : codecs)
        if (codec.python && clr::callbacks().object_api)
            clr::callbacks().object_api->release(codec.python);
}
