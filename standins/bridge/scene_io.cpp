// Opening, saving and detecting scenes, in Wavefront OBJ (obj_format.h) for
// the format WavefrontOBJ and in one text form of the stand-in's own for
// every other format (those formats are not modelled: whatever format a scene
// is saved as, the file holds this form, and its first line names the
// format), and the two exception classes of Zantor.Vantrel.
//
// OBJ: saving as WavefrontOBJ (given, or told by the file name's extension)
// writes the scene's meshes as OBJ. Content that does not start with the
// form's header is read as OBJ when the options are for WavefrontOBJ, or,
// without options naming another format, when the file name's extension is
// .obj, or when its first significant line is an OBJ record; detect knows OBJ
// content the same way, after the header and the file name.
//
// The form: ASCII lines of tab-separated fields.
//   zantor-standin-scene <TAB> 1 <TAB> <format>   the .NET member of the FileFormat
//   option <TAB> <Name> <TAB> <value>            the save options' properties, by
//                                                name (saved with options only);
//                                                the value is "<kind>:<data>" of
//                                                catalogue::bag_entries, escaped
//                                                as a text; reading skips them
//   scene <TAB> <name>                           then the scene's properties
//   asset-info <TAB> <name>                      the asset info of the scene or node
//                                                above (absent: none), then its
//   field <TAB> <Field> <TAB> <value>            fields (those set) and properties
//   node <TAB> <index> <TAB> <parent> <TAB> <name>   depth first, the root first
//   flags <TAB> <visible> <TAB> <excluded>       (parent -1), then the node's
//   transform <TAB> <part> <TAB> <numbers>...    transform, properties and asset info
//   build <TAB> <0|1> <TAB> <matrix4 or null> <TAB> <object type>
//                                                in a Microsoft3MF form only: the
//                                                node's 3MF build settings on the
//                                                format object saved as (those of
//                                                Microsoft3MFFormat.set_buildable and
//                                                set_object_type), given back to
//                                                the registry's 3MF format object
//                                                on open (the root's replaced)
//   property <TAB> <name> <TAB> <value>          of the object above
//   extra <TAB> <name> <TAB> <value>             of the property above
//   end
// A text is "~" for null or "=" and the text, with "\" "\t" "\n" "\r" ","
// "(" ")" escaped by a backslash and every UTF-16 unit outside printable
// ASCII as "\uXXXX", so every text comes back exactly. A value is "null" or
// "<kind>:<data>": bool, int32, int64, uint64, double (the shortest text
// that reads back as the same number), string, bytes (hex), datetime,
// datetimeoffset, timespan (ticks), decimal, guid, vector2, vector3,
// vector4, quaternion, matrix4 (their numbers separated by ":"), or
// list(<value>,...) and tuple(...), read back as new Python lists and tuples.
// Anything else (an entity, a sub-scene, a property holding another .NET
// object, a list nested more than 64 deep, glTF structural metadata attached
// to the scene, objects in its library, animation clips (a current one too),
// a node's materials or meta data objects, a name or properties of a node's
// transform) is System.NotSupportedException "<what>, which the stand-in's
// scene form cannot write.", before anything is written, never left out.
//
//   open       reads the whole content, parses it into a fresh graph and only
//              then moves it into the scene (the same root node object):
//              content that is not the form, or that breaks off, is
//              Zantor.Vantrel.ImportException with the scene unchanged, and
//              so is the form of a format that cannot be imported. A missing
//              file is System.IO.FileNotFoundException.
//   save       the format given, else the one of the file name's extension;
//              none, or one that cannot be exported, is
//              Zantor.Vantrel.ExportException. The whole text is made before
//              the file or stream is touched.
//   options    save with options: the format the options name (their
//              FileFormat), else the file name's; their properties become the
//              option lines. Open with options: the content must be of the
//              kind of format the options name (the same FileFormatType),
//              else ImportException with the scene unchanged. Null options
//              are as none; the format's own meaning of an option is not
//              modelled.
//   detect     the format named by the form's first line; otherwise the
//              format of the file name's extension; otherwise null. A stream
//              is read from its position, and moved back when it can seek.
//   from_file  a new scene opened from the file.
//   paths      a file name holding a NUL character is refused by every member
//              that takes one, before any file is looked at:
//              System.ArgumentException (stream_access.h, check_path).
//   depth      the tree is written and read without recursion, and opening is
//              linear in the number of nodes however deep they nest.
//
// ImportException and ExportException objects carry their message; their
// text is .NET's "<type>: <message>".
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "obj_format.h"
#include "runtime.h"
#include "scene_model.h"
#include "stream_access.h"

namespace bridge {
namespace scene {
namespace {

using math::Matrix4;
using math::Quaternion;
using math::Vector2;
using math::Vector3;
using math::Vector4;
using vantrel::StringRef;

constexpr const char* kMagic = "zantor-standin-scene";
constexpr const char* kObjFormat = "WavefrontOBJ";
constexpr const char* k3mfFormat = "Microsoft3MF";
constexpr int kMaxDepth = 64;

[[noreturn]] void throw_import(const std::string& message) {
    throw clr::NetException{kImportExceptionType, clr::utf16(message)};
}

[[noreturn]] void throw_export(const std::string& message) {
    throw clr::NetException{kExportExceptionType, clr::utf16(message)};
}

[[noreturn]] void throw_not_supported(const std::string& message) {
    throw clr::NetException{"System.NotSupportedException", clr::utf16(message)};
}

// What the scene form has no record for, refused before anything is written.
[[noreturn]] void refuse_to_write(const std::string& what) {
    throw_not_supported(what + ", which the stand-in's scene form cannot write.");
}

std::string display(const std::optional<std::u16string>& name) { return name ? clr::utf8(*name) : "(null)"; }

// ---------------------------------------------------------------------------
// Texts and numbers
// ---------------------------------------------------------------------------

std::string escaped(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        switch (unit) {
        case u'\\': out += "\\\\"; break;
        case u'\t': out += "\\t"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u',': out += "\\,"; break;
        case u'(': out += "\\("; break;
        case u')': out += "\\)"; break;
        default:
            if (unit >= 0x20 && unit < 0x7F) {
                out += static_cast<char>(unit);
            } else {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(unit));
                out += code;
            }
        }
    }
    return out;
}

std::string text_field(const std::optional<std::u16string>& text) { return text ? "=" + escaped(*text) : "~"; }

std::string number(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string number(int64_t value) { return std::to_string(value); }

// Reads what `text` holds from `position` to the end or to an unescaped
// character of `stops`; throws a FormatError on a bad escape.
struct FormatError {
    std::string message;
};

std::u16string unescape(const std::string& text, size_t& position, const char* stops) {
    std::u16string out;
    while (position < text.size() && !std::strchr(stops, text[position])) {
        char ch = text[position++];
        if (ch != '\\') {
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
                throw FormatError{"a character outside printable ASCII"};
            out += static_cast<char16_t>(ch);
            continue;
        }
        if (position >= text.size())
            throw FormatError{"a text that ends in a backslash"};
        ch = text[position++];
        switch (ch) {
        case '\\': out += u'\\'; break;
        case 't': out += u'\t'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case ',': out += u','; break;
        case '(': out += u'('; break;
        case ')': out += u')'; break;
        case 'u': {
            unsigned code = 0;
            if (position + 4 > text.size())
                throw FormatError{"a broken \\u escape"};
            auto result = std::from_chars(text.data() + position, text.data() + position + 4, code, 16);
            if (result.ec != std::errc() || result.ptr != text.data() + position + 4)
                throw FormatError{"a broken \\u escape"};
            position += 4;
            out += static_cast<char16_t>(code);
            break;
        }
        default: throw FormatError{std::string("an unknown escape \\") + ch};
        }
    }
    return out;
}

std::optional<std::u16string> read_text_field(const std::string& field) {
    if (field == "~")
        return std::nullopt;
    if (field.empty() || field[0] != '=')
        throw FormatError{"a text that is neither '~' nor '=...'"};
    size_t position = 1;
    std::u16string text = unescape(field, position, "");
    return text;
}

template <class T>
T parse_number(const std::string& text) {
    T value{};
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty())
        throw FormatError{"a bad number '" + text + "'"};
    return value;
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

std::string hex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

std::vector<uint8_t> unhex(const std::string& text) {
    if (text.size() % 2)
        throw FormatError{"an odd number of hex digits"};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        auto result = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (result.ec != std::errc() || result.ptr != text.data() + i + 2)
            throw FormatError{"a bad hex digit"};
        out.push_back(byte);
    }
    return out;
}

template <class V>
std::string components(const V& value) {
    std::string out;
    for (int i = 0; i < V::kSize; ++i)
        out += ":" + number(value.c[i]);
    return out;
}

template <class V>
V read_components(const std::vector<std::string>& parts) {
    if (parts.size() != static_cast<size_t>(V::kSize) + 1)
        throw FormatError{"a value with " + std::to_string(parts.size() - 1) + " numbers"};
    V value{};
    for (int i = 0; i < V::kSize; ++i)
        value.c[i] = parse_number<double>(parts[static_cast<size_t>(i) + 1]);
    return value;
}

// ---------------------------------------------------------------------------
// Python lists and tuples, through the module's callbacks
// ---------------------------------------------------------------------------

const vantrel::PyObjApiCallbacks& objects() {
    const vantrel::PyObjApiCallbacks* api = clr::callbacks().object_api;
    if (!api)
        throw_invalid_operation("The object callbacks are not registered.");
    return *api;
}

template <class T>
const T& table(vantrel::StaticCallbackTable index) {
    const T* found = clr::static_table<T>(index);
    if (!found)
        throw_invalid_operation("The collection callbacks are not registered.");
    return *found;
}

// A new list or tuple of the items (whose references it takes over).
std::shared_ptr<HeldPython> new_sequence(std::vector<PyObject*> items, bool tuple) {
    const vantrel::PyObjApiCallbacks& api = objects();
    PyObject* builtins = api.intern("builtins");
    PyObject* list_name = api.intern("list");
    PyObject* tuple_name = api.intern("tuple");
    PyObject* const list_path[] = {builtins, list_name, nullptr};
    PyObject* const tuple_path[] = {builtins, tuple_name, nullptr};
    const auto& factory = table<vantrel::ObjectFactoryApi>(vantrel::kObjectFactoryApi);
    PyObject* list = factory.construct(list_path, nullptr);
    bool failed = list == nullptr;
    const auto& lists = table<vantrel::ObjectListApi>(vantrel::kObjectListApi);
    for (PyObject* item : items) {
        if (failed) {
            api.release(item);
            continue;
        }
        failed = lists.append(list, item) < 0; // takes the item over
    }
    PyObject* result = list;
    if (!failed && tuple) {
        // construct releases its argument only when the class cannot be
        // imported: an extra reference keeps the list for the release below.
        api.add_ref(list);
        result = factory.construct(tuple_path, list);
        if (result)
            api.release(list);
        api.release(list);
        failed = result == nullptr;
    } else if (failed && list) {
        api.release(list);
    }
    api.release(builtins);
    api.release(list_name);
    api.release(tuple_name);
    if (failed)
        clr::throw_python_error("System.InvalidOperationException");
    return std::make_shared<HeldPython>(result, HeldPython::Adopt{});
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

std::string encode_value(const Value& value, const std::u16string& property, int depth);

std::string encode_sequence(const Value& value, const std::u16string& property, int depth) {
    if (depth >= kMaxDepth)
        throw_not_supported("The value of the property '" + clr::utf8(property) + "' is nested more than " +
                            std::to_string(kMaxDepth) + " deep.");
    PyObject* sequence = value.held->get();
    const auto& container = table<vantrel::ContainerApi>(vantrel::kContainerApi);
    const auto& items = table<vantrel::ObjectSequenceApi>(vantrel::kObjectSequenceApi);
    const int32_t count = container.sequence_length(sequence);
    if (count < 0)
        clr::throw_python_error("System.InvalidOperationException");
    std::string out = value.kind == Value::List ? "list(" : "tuple(";
    for (int32_t i = 0; i < count; ++i) {
        vantrel::VariantRef record{};
        if (items.get(sequence, i, &record) != 0)
            clr::throw_python_error("System.InvalidOperationException");
        // Kinds 2 and up hand over a reference to the element.
        const bool referenced = record.kind != vantrel::kVariantHandle && record.kind != vantrel::kVariantStruct;
        std::string item;
        try {
            item = encode_value(value_of(&record), property, depth + 1);
        } catch (...) {
            if (referenced)
                objects().release(static_cast<PyObject*>(record.pointer));
            throw;
        }
        if (referenced)
            objects().release(static_cast<PyObject*>(record.pointer));
        out += (i ? "," : "") + item;
    }
    return out + ")";
}

std::string encode_object(const Value& value, const std::u16string& property) {
    const clr::Object& object = *value.object;
    Vector2 v2{};
    Vector3 v3{};
    Vector4 v4{};
    Quaternion q{};
    Matrix4 m{};
    if (math::unbox(object, v2))
        return "vector2" + components(v2);
    if (math::unbox(object, v3))
        return "vector3" + components(v3);
    if (math::unbox(object, v4))
        return "vector4" + components(v4);
    if (math::unbox(object, q))
        return "quaternion" + components(q);
    if (math::unbox(object, m))
        return "matrix4" + components(m);
    refuse_to_write("The property '" + clr::utf8(property) + "' holds an object of type '" + object.type()->name +
                    "'");
}

std::string encode_value(const Value& value, const std::u16string& property, int depth) {
    switch (value.kind) {
    case Value::Null: return "null";
    case Value::Boolean: return value.integer ? "bool:true" : "bool:false";
    case Value::Int32: return "int32:" + number(value.integer);
    case Value::Int64: return "int64:" + number(value.integer);
    case Value::UInt64: return "uint64:" + std::to_string(static_cast<uint64_t>(value.integer));
    case Value::Double: return "double:" + number(value.real);
    case Value::String: return "string:" + escaped(value.text);
    case Value::Bytes: return "bytes:" + hex(value.bytes.data(), value.bytes.size());
    case Value::DateTime: return "datetime:" + number(value.when.ticks);
    case Value::DateTimeOffset: return "datetimeoffset:" + number(value.when.ticks) + ":" + number(value.when.offset);
    case Value::TimeSpan: return "timespan:" + number(value.integer);
    case Value::Decimal:
        return "decimal:" + std::to_string(value.decimal.lo) + ":" + std::to_string(value.decimal.mid) + ":" +
               std::to_string(value.decimal.hi) + ":" + std::to_string(value.decimal.flags);
    case Value::Guid: return "guid:" + hex(value.guid.data(), value.guid.size());
    case Value::Object: return encode_object(value, property);
    case Value::List:
    case Value::Tuple: return encode_sequence(value, property, depth);
    }
    return "null";
}

// Reads one value of `text` from `position`; a list's items end at ',' or ')'.
Value decode_value(const std::string& text, size_t& position, int depth);

Value decode_sequence(const std::string& text, size_t& position, bool tuple, int depth) {
    if (depth >= kMaxDepth)
        throw FormatError{"a value nested more than " + std::to_string(kMaxDepth) + " deep"};
    std::vector<Value> items;
    if (position < text.size() && text[position] == ')') {
        ++position;
    } else {
        while (true) {
            items.push_back(decode_value(text, position, depth + 1));
            if (position >= text.size())
                throw FormatError{"a list that does not end"};
            const char next = text[position++];
            if (next == ')')
                break;
            if (next != ',')
                throw FormatError{"a list item followed by '" + std::string(1, next) + "'"};
        }
    }
    std::vector<PyObject*> built;
    try {
        for (const Value& item : items) {
            PyObject* object = item.kind == Value::Null ? objects().new_none() : build_value(item);
            if (!object)
                clr::throw_python_error("System.InvalidOperationException");
            built.push_back(object);
        }
    } catch (...) {
        for (PyObject* object : built)
            objects().release(object);
        throw;
    }
    Value value;
    value.kind = tuple ? Value::Tuple : Value::List;
    value.held = new_sequence(std::move(built), tuple);
    return value;
}

Value decode_value(const std::string& text, size_t& position, int depth) {
    for (const char* opener : {"list(", "tuple("}) {
        const size_t length = std::strlen(opener);
        if (text.compare(position, length, opener) == 0) {
            position += length;
            return decode_sequence(text, position, opener[0] == 't', depth);
        }
    }
    const size_t colon = text.find(':', position);
    size_t end = position;
    while (end < text.size() && text[end] != ',' && text[end] != ')') {
        if (text[end] == '\\')
            ++end;
        ++end;
    }
    end = std::min(end, text.size());
    const std::string token = text.substr(position, end - position);
    if (token == "null") {
        position = end;
        return Value{};
    }
    if (colon == std::string::npos || colon >= end)
        throw FormatError{"a value without a kind: '" + token + "'"};
    const std::string kind = text.substr(position, colon - position);
    const std::string data = text.substr(colon + 1, end - colon - 1);
    Value value;
    if (kind == "string") {
        size_t inner = colon + 1;
        value.text = unescape(text, inner, ",)");
        value.kind = Value::String;
        position = inner;
        return value;
    }
    position = end;
    if (kind == "bool") {
        if (data != "true" && data != "false")
            throw FormatError{"a bad bool '" + data + "'"};
        value.kind = Value::Boolean;
        value.integer = data == "true";
    } else if (kind == "int32") {
        value.kind = Value::Int32;
        value.integer = parse_number<int32_t>(data);
    } else if (kind == "int64") {
        value.kind = Value::Int64;
        value.integer = parse_number<int64_t>(data);
    } else if (kind == "uint64") {
        value.kind = Value::UInt64;
        value.integer = static_cast<int64_t>(parse_number<uint64_t>(data));
    } else if (kind == "double") {
        value.kind = Value::Double;
        value.real = parse_number<double>(data);
    } else if (kind == "bytes") {
        value.kind = Value::Bytes;
        value.bytes = unhex(data);
    } else if (kind == "datetime") {
        value.kind = Value::DateTime;
        value.when.ticks = parse_number<int64_t>(data);
    } else if (kind == "datetimeoffset") {
        const std::vector<std::string> parts = split(data, ':');
        if (parts.size() != 2)
            throw FormatError{"a bad datetimeoffset"};
        value.kind = Value::DateTimeOffset;
        value.when = {parse_number<int64_t>(parts[0]), parse_number<int64_t>(parts[1])};
    } else if (kind == "timespan") {
        value.kind = Value::TimeSpan;
        value.integer = parse_number<int64_t>(data);
    } else if (kind == "decimal") {
        const std::vector<std::string> parts = split(data, ':');
        if (parts.size() != 4)
            throw FormatError{"a bad decimal"};
        value.kind = Value::Decimal;
        value.decimal = {parse_number<uint32_t>(parts[0]), parse_number<uint32_t>(parts[1]),
                         parse_number<uint32_t>(parts[2]), parse_number<uint32_t>(parts[3])};
    } else if (kind == "guid") {
        const std::vector<uint8_t> bytes = unhex(data);
        if (bytes.size() != 16)
            throw FormatError{"a guid of " + std::to_string(bytes.size()) + " bytes"};
        value.kind = Value::Guid;
        std::copy(bytes.begin(), bytes.end(), value.guid.begin());
    } else {
        const std::vector<std::string> parts = split(kind + ":" + data, ':');
        value.kind = Value::Object;
        if (kind == "vector2")
            value.object = math::boxed_object(read_components<Vector2>(parts));
        else if (kind == "vector3")
            value.object = math::boxed_object(read_components<Vector3>(parts));
        else if (kind == "vector4")
            value.object = math::boxed_object(read_components<Vector4>(parts));
        else if (kind == "quaternion")
            value.object = math::boxed_object(read_components<Quaternion>(parts));
        else if (kind == "matrix4")
            value.object = math::boxed_object(read_components<Matrix4>(parts));
        else
            throw FormatError{"an unknown kind of value '" + kind + "'"};
    }
    return value;
}

Value decode_field(const std::string& text) {
    size_t position = 0;
    Value value = decode_value(text, position, 0);
    if (position != text.size())
        throw FormatError{"text after the value"};
    return value;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Whether the object's list property (Scene.library, Node.materials, ...)
// holds anything.
bool holds_items(const Q3DObjectModel& object, const char* list) {
    const auto found = object.lists.find(list);
    const auto* items =
        found == object.lists.end() ? nullptr : dynamic_cast<const generic::ElementList*>(found->second.get());
    return items && items->size() > 0;
}

class Writer {
public:
    // The form of a scene saved as `format`, whose 3MF build settings (of a
    // Microsoft3MFFormat object) go with each node.
    explicit Writer(const std::shared_ptr<FileFormatModel>& format) : format_(format) {
        line({kMagic, "1", format->name});
    }

    void options(const std::vector<std::pair<std::string, std::u16string>>& entries) {
        for (const auto& entry : entries)
            line({"option", entry.first, escaped(entry.second)});
    }

    void scene(const SceneModel& scene) {
        if (!scene.sub_scenes.empty())
            refuse_to_write("The scene has sub-scenes");
        if (scene.structural_metadata)
            refuse_to_write("The scene has glTF structural metadata attached");
        if (holds_items(scene, "Library"))
            refuse_to_write("The scene's library holds objects");
        if (holds_items(scene, "AnimationClips") || scene.current_animation_clip)
            refuse_to_write("The scene has animation clips");
        line({"scene", text_field(scene.name)});
        properties(scene);
        asset_info(scene.asset_info);
        nodes(scene.root);
        line({"end"});
    }

    const std::string& text() const { return text_; }

private:
    std::shared_ptr<FileFormatModel> format_;
    std::string text_;

    void line(std::initializer_list<std::string> fields) {
        bool first = true;
        for (const std::string& field : fields) {
            if (!first)
                text_ += '\t';
            text_ += field;
            first = false;
        }
        text_ += '\n';
    }

    // The properties in order, each with its extra values. Encoding a list
    // runs Python code, which may edit what is walked: each step holds the
    // property and a copy of the value it encodes, and a property added or
    // removed meanwhile (or an extra value added) is refused as .NET's list
    // enumerators refuse it, before anything is written.
    void properties(const Q3DObjectModel& object) {
        const uint64_t version = object.properties_version;
        for (size_t i = 0; i < object.properties.size(); ++i) {
            const std::shared_ptr<PropertyModel> property = object.properties[i];
            const Value value = property->value;
            line({"property", text_field(property->name), encode_value(value, property->name, 0)});
            const uint64_t extras_version = property->extras_version;
            for (size_t k = 0; k < property->extras.size(); ++k) {
                const std::pair<std::u16string, Value> extra = property->extras[k];
                line({"extra", text_field(extra.first), encode_value(extra.second, property->name, 0)});
                if (property->extras_version != extras_version)
                    throw_collection_modified();
            }
            if (object.properties_version != version)
                throw_collection_modified();
        }
    }

    // The asset info is held (not read through its owner's member): writing
    // its properties may run Python code that replaces it there.
    void asset_info(const std::shared_ptr<AssetInfoModel> info) {
        if (!info)
            return;
        line({"asset-info", text_field(info->name)});
        if (info->creation_time)
            line({"field", "CreationTime", "datetime:" + number(*info->creation_time)});
        if (info->modification_time)
            line({"field", "ModificationTime", "datetime:" + number(*info->modification_time)});
        if (info->ambient)
            line({"field", "Ambient", "vector4" + components(*info->ambient)});
        for (size_t i = 0; i < AssetInfoModel::kTextCount; ++i)
            if (info->texts[i])
                line({"field", kAssetTexts[i], "string:" + escaped(*info->texts[i])});
        line({"field", "UnitScaleFactor", "double:" + number(info->unit_scale_factor)});
        if (info->coordinate_system)
            line({"field", "CoordinateSystem", "int32:" + number(int64_t{*info->coordinate_system})});
        if (info->up_vector)
            line({"field", "UpVector", "int32:" + number(int64_t{*info->up_vector})});
        if (info->front_vector)
            line({"field", "FrontVector", "int32:" + number(int64_t{*info->front_vector})});
        properties(*info);
    }

    void vector(const char* part, const Vector3& v) {
        line({"transform", part, number(v.c[0]), number(v.c[1]), number(v.c[2])});
    }

    // The tree depth first, the root first, each node numbered in that order
    // and written with its parent's number (walk_depth_first: no recursion,
    // and the nodes still to write are held, as writing a property may run
    // Python code).
    void nodes(const std::shared_ptr<NodeModel>& root) {
        int next = 0;
        walk_depth_first(root, -1, [&](const std::shared_ptr<NodeModel>& node, int parent) {
            const int index = next++;
            this->node(*node, index, parent);
            return index;
        });
    }

    void node(NodeModel& node, int index, int parent) {
        if (!node.entities.empty())
            refuse_to_write("The node '" + display(node.name) + "' holds an entity of type '" +
                            node.entities.front()->type()->name + "'");
        if (holds_items(node, "Materials"))
            refuse_to_write("The node '" + display(node.name) + "' has materials");
        if (holds_items(node, "MetaDatas"))
            refuse_to_write("The node '" + display(node.name) + "' has meta data objects");
        if (node.transform()->name || !node.transform()->properties.empty())
            refuse_to_write("The transform of the node '" + display(node.name) + "' has a name or properties");
        line({"node", std::to_string(index), std::to_string(parent), text_field(node.name)});
        line({"flags", node.visible ? "1" : "0", node.excluded ? "1" : "0"});
        const TransformModel& t = *node.transform();
        vector("translation", t.translation);
        vector("scaling", t.scaling);
        vector("scaling-offset", t.scaling_offset);
        vector("scaling-pivot", t.scaling_pivot);
        vector("rotation-offset", t.rotation_offset);
        vector("rotation-pivot", t.rotation_pivot);
        vector("pre-rotation", t.pre_rotation);
        vector("post-rotation", t.post_rotation);
        line({"transform", "rotation", number(t.rotation.c[0]), number(t.rotation.c[1]), number(t.rotation.c[2]),
              number(t.rotation.c[3])});
        vector("geometric-translation", t.geometric_translation);
        vector("geometric-scaling", t.geometric_scaling);
        vector("geometric-rotation", t.geometric_rotation);
        build(node);
        properties(node);
        asset_info(node.asset_info);
    }

    // The node's 3MF build settings on the format saved as (a 3MF format
    // keeps them; any other keeps none).
    void build(NodeModel& node) {
        const std::optional<NodeBuildSettings> settings =
            node_build_settings(format_, std::static_pointer_cast<NodeModel>(node.shared_from_this()));
        if (settings)
            line({"build", settings->buildable ? "1" : "0",
                  settings->transform ? "matrix4" + components(*settings->transform) : "null",
                  text_field(settings->object_type)});
    }
};

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// The first line's fields when the content starts with the form's header.
bool header_of(const std::string& content, std::vector<std::string>& fields) {
    const std::string first = content.substr(0, content.find('\n'));
    fields = split(first, '\t');
    return fields.size() == 3 && fields[0] == kMagic;
}

struct Parsed {
    std::string format;
    std::shared_ptr<SceneModel> scene;
    std::vector<std::pair<std::shared_ptr<NodeModel>, NodeBuildSettings>> builds; // 3MF build settings by node
};

class Reader {
public:
    Parsed read(const std::string& content) {
        std::vector<std::string> lines = split(content, '\n');
        if (!lines.empty() && lines.back().empty())
            lines.pop_back();
        std::vector<std::string> header;
        if (!header_of(content, header))
            throw_import("The content is not a scene the stand-in can read.");
        if (header[1] != "1")
            throw_import("The stand-in's scene form version " + header[1] + " cannot be read.");
        parsed_.format = header[2];
        bool ended = false;
        for (size_t i = 1; i < lines.size(); ++i) {
            number_ = i + 1;
            if (ended)
                fail("a line after the end");
            try {
                ended = record(split(lines[i], '\t'));
            } catch (const FormatError& error) {
                fail(error.message);
            }
        }
        if (!ended)
            throw_import("The scene content breaks off before its end.");
        if (!parsed_.scene)
            throw_import("The scene content has no scene.");
        return std::move(parsed_);
    }

private:
    Parsed parsed_;
    size_t number_ = 0;
    std::vector<std::shared_ptr<NodeModel>> nodes_;
    std::shared_ptr<Q3DObjectModel> current_;      // what properties go to
    std::shared_ptr<AssetInfoModel> asset_;        // what fields go to
    std::shared_ptr<PropertyModel> property_;      // what extras go to

    [[noreturn]] void fail(const std::string& what) {
        throw_import("Line " + std::to_string(number_) + " of the scene content: " + what + ".");
    }

    void expect(const std::vector<std::string>& fields, size_t count) {
        if (fields.size() != count)
            fail("'" + fields[0] + "' with " + std::to_string(fields.size() - 1) + " fields");
    }

    // The node the record belongs to: the one of the last node line, before
    // its properties and asset info.
    std::shared_ptr<NodeModel> node(const std::string& record) {
        if (nodes_.empty() || current_ != nodes_.back())
            fail("'" + record + "' outside a node");
        return nodes_.back();
    }

    // One line; true for the end.
    bool record(const std::vector<std::string>& fields) {
        const std::string& kind = fields[0];
        if (kind == "end") {
            expect(fields, 1);
            return true;
        }
        if (kind == "option") {
            // How the file was written: nothing the scene keeps.
            expect(fields, 3);
            if (parsed_.scene)
                fail("an option after the scene");
            return false;
        }
        if (kind == "scene") {
            expect(fields, 2);
            if (parsed_.scene)
                fail("a second scene");
            parsed_.scene = new_scene();
            parsed_.scene->asset_info = nullptr;
            parsed_.scene->name = read_text_field(fields[1]);
            current_ = parsed_.scene;
            asset_ = nullptr;
            property_ = nullptr;
        } else if (kind == "node") {
            expect(fields, 4);
            if (!parsed_.scene)
                fail("a node before the scene");
            const int index = parse_number<int>(fields[1]);
            const int parent = parse_number<int>(fields[2]);
            if (index != static_cast<int>(nodes_.size()))
                fail("node " + fields[1] + " out of order");
            std::shared_ptr<NodeModel> made;
            if (index == 0) {
                if (parent != -1)
                    fail("a root node with a parent");
                made = parsed_.scene->root;
            } else {
                if (parent < 0 || parent >= index)
                    fail("node " + fields[1] + " under node " + fields[2]);
                made = new_node(std::nullopt);
                add_child(nodes_[static_cast<size_t>(parent)], made);
            }
            made->name = read_text_field(fields[3]);
            nodes_.push_back(made);
            current_ = made;
            asset_ = nullptr;
            property_ = nullptr;
        } else if (kind == "flags") {
            expect(fields, 3);
            std::shared_ptr<NodeModel> target = node("flags");
            target->visible = parse_number<int>(fields[1]) != 0;
            target->excluded = parse_number<int>(fields[2]) != 0;
        } else if (kind == "transform") {
            transform(fields);
        } else if (kind == "build") {
            expect(fields, 4);
            std::shared_ptr<NodeModel> target = node("build");
            if (parsed_.format != k3mfFormat)
                fail("a build item in a " + parsed_.format + " scene");
            NodeBuildSettings settings;
            settings.buildable = parse_number<int>(fields[1]) != 0;
            const Value transform = decode_field(fields[2]);
            Matrix4 matrix{};
            if (transform.kind == Value::Object && math::unbox(*transform.object, matrix))
                settings.transform = matrix;
            else if (transform.kind != Value::Null)
                fail("a build transform that is no matrix");
            settings.object_type = read_text_field(fields[3]);
            parsed_.builds.emplace_back(target, settings);
        } else if (kind == "property") {
            expect(fields, 3);
            if (!current_)
                fail("a property outside an object");
            const std::optional<std::u16string> name = read_text_field(fields[1]);
            if (!name)
                fail("a property without a name");
            if (current_->find_property(*name))
                fail("the property '" + clr::utf8(*name) + "' twice");
            current_->set_property(*name, decode_field(fields[2]));
            property_ = current_->find_property(*name);
        } else if (kind == "extra") {
            expect(fields, 3);
            if (!property_)
                fail("an extra value outside a property");
            const std::optional<std::u16string> name = read_text_field(fields[1]);
            if (!name)
                fail("an extra value without a name");
            property_->extras.emplace_back(*name, decode_field(fields[2]));
        } else if (kind == "asset-info") {
            expect(fields, 2);
            std::shared_ptr<AssetInfoModel> made = new_asset_info();
            made->name = read_text_field(fields[1]);
            if (current_ && current_ == parsed_.scene && !parsed_.scene->asset_info)
                parsed_.scene->asset_info = made;
            else if (!nodes_.empty() && current_ == nodes_.back() && !nodes_.back()->asset_info)
                nodes_.back()->asset_info = made;
            else
                fail("an asset info outside a scene or node");
            current_ = made;
            asset_ = made;
            property_ = nullptr;
        } else if (kind == "field") {
            expect(fields, 3);
            if (!asset_ || current_ != asset_)
                fail("a field outside an asset info");
            field(fields[1], decode_field(fields[2]));
        } else {
            fail("an unknown record '" + kind + "'");
        }
        return false;
    }

    void transform(const std::vector<std::string>& fields) {
        const bool rotation = fields.size() > 1 && fields[1] == "rotation";
        expect(fields, rotation ? 6 : 5);
        TransformModel& t = *node("transform")->transform();
        if (rotation) {
            t.rotation = math::quat(parse_number<double>(fields[2]), parse_number<double>(fields[3]),
                                    parse_number<double>(fields[4]), parse_number<double>(fields[5]));
            return;
        }
        static const std::pair<const char*, Vector3 TransformModel::*> parts[] = {
            {"translation", &TransformModel::translation},
            {"scaling", &TransformModel::scaling},
            {"scaling-offset", &TransformModel::scaling_offset},
            {"scaling-pivot", &TransformModel::scaling_pivot},
            {"rotation-offset", &TransformModel::rotation_offset},
            {"rotation-pivot", &TransformModel::rotation_pivot},
            {"pre-rotation", &TransformModel::pre_rotation},
            {"post-rotation", &TransformModel::post_rotation},
            {"geometric-translation", &TransformModel::geometric_translation},
            {"geometric-scaling", &TransformModel::geometric_scaling},
            {"geometric-rotation", &TransformModel::geometric_rotation},
        };
        for (const auto& part : parts)
            if (fields[1] == part.first) {
                t.*part.second = math::vec3(parse_number<double>(fields[2]), parse_number<double>(fields[3]),
                                            parse_number<double>(fields[4]));
                return;
            }
        fail("an unknown part of a transform '" + fields[1] + "'");
    }

    void field(const std::string& name, const Value& value) {
        AssetInfoModel& info = *asset_;
        auto expect_kind = [&](Value::Kind kind) {
            if (value.kind != kind)
                fail("a field " + name + " of the wrong kind");
        };
        if (name == "CreationTime" || name == "ModificationTime") {
            expect_kind(Value::DateTime);
            (name == "CreationTime" ? info.creation_time : info.modification_time) = value.when.ticks;
        } else if (name == "Ambient") {
            Vector4 color{};
            if (value.kind != Value::Object || !math::unbox(*value.object, color))
                fail("a field Ambient of the wrong kind");
            info.ambient = color;
        } else if (name == "UnitScaleFactor") {
            expect_kind(Value::Double);
            info.unit_scale_factor = value.real;
        } else if (name == "CoordinateSystem" || name == "UpVector" || name == "FrontVector") {
            expect_kind(Value::Int32);
            const int32_t number = static_cast<int32_t>(value.integer);
            (name == "CoordinateSystem" ? info.coordinate_system
                                        : name == "UpVector" ? info.up_vector : info.front_vector) = number;
        } else {
            for (size_t i = 0; i < AssetInfoModel::kTextCount; ++i)
                if (name == kAssetTexts[i]) {
                    expect_kind(Value::String);
                    info.texts[i] = value.text;
                    return;
                }
            fail("an unknown field '" + name + "'");
        }
    }
};

// Moves what was read into the scene: its name, properties and asset info,
// and into its root (the same object) the root's name, properties, flags,
// transform, asset info and children.
void move_into(SceneModel& scene, Parsed& parsed) {
    SceneModel& from = *parsed.scene;
    // What the scene gives up is held until it holds what was read: letting
    // it go may run Python code (a property's list), which must find the
    // scene opened, not half way.
    NodeModel& root = *scene.root;
    const std::vector<std::shared_ptr<clr::Object>> given_up = [&] {
        std::vector<std::shared_ptr<clr::Object>> held{scene.asset_info, root.asset_info};
        held.insert(held.end(), root.children.begin(), root.children.end());
        held.insert(held.end(), root.entities.begin(), root.entities.end());
        held.insert(held.end(), scene.sub_scenes.begin(), scene.sub_scenes.end());
        held.insert(held.end(), scene.properties.begin(), scene.properties.end());
        held.insert(held.end(), root.properties.begin(), root.properties.end());
        return held;
    }();
    scene.clear();
    scene.take_properties_of(from);
    scene.asset_info = from.asset_info;
    NodeModel& read_root = *from.root;
    root.take_properties_of(read_root);
    root.visible = read_root.visible;
    root.excluded = read_root.excluded;
    root.asset_info = read_root.asset_info;
    root.transform()->copy_parts_from(*read_root.transform());
    move_children(from.root, scene.root);
    // The 3MF build settings read, on the format's object; the root's are
    // those of the content (none: none).
    if (parsed.format == k3mfFormat) {
        const std::shared_ptr<FileFormatModel> format = format_named(k3mfFormat);
        set_node_build_settings(format, scene.root, std::nullopt);
        for (const auto& build : parsed.builds)
            set_node_build_settings(format, build.first == from.root ? scene.root : build.first, build.second);
    }
}

// The format the form names, after the import check.
void check_importable(const Parsed& parsed) {
    std::shared_ptr<FileFormatModel> format = format_named(parsed.format);
    if (!format)
        throw_import("The scene content names an unknown format '" + parsed.format + "'.");
    if (!format->can_import)
        throw_import(format->name + " files cannot be imported.");
}

// The content read: the stand-in's form when it starts with its header; OBJ
// when the options or the file name say so, or when it reads as OBJ;
// otherwise the form's own refusal.
Parsed parse(const std::string& content, const std::optional<std::u16string>& file_name,
             const std::shared_ptr<FileFormatModel>& wanted = nullptr,
             const std::vector<std::pair<std::string, std::u16string>>& options = {}) {
    std::vector<std::string> header;
    if (!header_of(content, header)) {
        const std::shared_ptr<FileFormatModel> named = file_name ? format_of_file_name(*file_name) : nullptr;
        const bool obj = (wanted && wanted->name == kObjFormat) || (!wanted && named && named->name == kObjFormat) ||
                         mesh::looks_like_obj(content);
        if (obj)
            return Parsed{kObjFormat, mesh::read_obj(content, options), {}};
    }
    return Reader().read(content);
}

void load(SceneModel& scene, const std::string& content, const std::optional<std::u16string>& file_name) {
    Parsed parsed = parse(content, file_name);
    check_importable(parsed);
    move_into(scene, parsed);
}

} // namespace

// ---------------------------------------------------------------------------
// Files and streams
// ---------------------------------------------------------------------------

// The path of a file name argument, refused (check_path) before anything else
// looks at it.
std::string path_of(const StringRef* file_name) {
    std::string path = clr::utf8(required_text(file_name, "fileName"));
    check_path(path);
    return path;
}

[[noreturn]] void throw_file_error(const std::string& path, int error, bool reading) {
    if (error == ENOENT && reading)
        throw clr::NetException{"System.IO.FileNotFoundException", clr::utf16("Could not find file '" + path + "'.")};
    if (error == ENOENT || error == ENOTDIR)
        throw clr::NetException{"System.IO.DirectoryNotFoundException",
                                clr::utf16("Could not find a part of the path '" + path + "'.")};
    if (error == EACCES || error == EISDIR || error == EPERM)
        throw clr::NetException{"System.UnauthorizedAccessException",
                                clr::utf16("Access to the path '" + path + "' is denied.")};
    throw clr::NetException{"System.IO.IOException",
                            clr::utf16("The file '" + path + "' cannot be used: " + std::strerror(error) + ".")};
}

// The file's content, at most `limit` bytes of it when limit >= 0.
std::string read_file(const std::string& path, long limit) {
    check_path(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw_file_error(path, errno, true);
    if (S_ISDIR(info.st_mode))
        throw_file_error(path, EISDIR, true);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw_file_error(path, errno, true);
    std::string content;
    char buffer[65536];
    size_t got;
    while ((limit < 0 || static_cast<long>(content.size()) < limit) &&
           (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw_file_error(path, EIO, true);
    if (limit >= 0 && static_cast<long>(content.size()) > limit)
        content.resize(static_cast<size_t>(limit));
    return content;
}

void write_file(const std::string& path, const std::string& content) {
    check_path(path);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw_file_error(path, errno, false);
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        throw_file_error(path, EIO, false);
}

// The stream's content from its position: at most `limit` bytes when limit
// >= 0, the stream moved back afterwards when it can seek.
std::string read_stream(StreamAccess& stream, long limit, bool rewind) {
    if (!stream.can_read())
        throw_not_supported("Stream does not support reading.");
    const bool seekable = rewind && stream.can_seek();
    const int64_t start = seekable ? stream.position() : 0;
    std::string content;
    uint8_t buffer[65536];
    while (limit < 0 || static_cast<long>(content.size()) < limit) {
        int32_t wanted = static_cast<int32_t>(sizeof buffer);
        if (limit >= 0)
            wanted = static_cast<int32_t>(std::min<long>(wanted, limit - static_cast<long>(content.size())));
        const int32_t got = stream.read(buffer, wanted);
        if (got <= 0)
            break;
        content.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
    }
    if (seekable)
        stream.seek_to(start);
    return content;
}

void write_stream(StreamAccess& stream, const std::string& content) {
    if (!stream.can_write())
        throw_not_supported("Stream does not support writing.");
    constexpr size_t kChunk = 65536;
    for (size_t done = 0; done < content.size(); done += kChunk) {
        const size_t count = std::min(kChunk, content.size() - done);
        stream.write(reinterpret_cast<const uint8_t*>(content.data() + done), static_cast<int32_t>(count));
    }
    stream.flush();
}

namespace {

std::shared_ptr<SceneModel> scene_of(ClrHandle handle) { return model<SceneModel>(handle, kSceneType); }

// The format to save as: the one given, else the one of the file name.
std::shared_ptr<FileFormatModel> export_format(std::shared_ptr<FileFormatModel> chosen,
                                               const std::optional<std::u16string>& file_name) {
    if (!chosen && file_name)
        chosen = format_of_file_name(*file_name);
    if (!chosen)
        throw_export(file_name ? "The format of '" + clr::utf8(*file_name) + "' cannot be told from its name."
                               : std::string("No format is given to save the scene as."));
    if (!chosen->can_export)
        throw_export(chosen->name + " files cannot be exported.");
    return chosen;
}

std::shared_ptr<FileFormatModel> export_format(ClrHandle format, const std::optional<std::u16string>& file_name) {
    return export_format(model_or_null<FileFormatModel>(format, kFileFormatType), file_name);
}

std::string scene_text(SceneModel& scene, const std::shared_ptr<FileFormatModel>& format,
                       const std::vector<std::pair<std::string, std::u16string>>& options = {}) {
    if (format->name == kObjFormat)
        return mesh::obj_text(scene, options);
    Writer writer(format);
    writer.options(options);
    writer.scene(scene);
    return writer.text();
}

// The options object of a handle (null for null).
std::shared_ptr<clr::Object> options_of(ClrHandle options) { return options ? own(clr::resolve(options)) : nullptr; }

// The text of the scene saved with options (null options: as without).
std::string scene_text_with(SceneModel& scene, const std::shared_ptr<clr::Object>& options,
                            const std::optional<std::u16string>& file_name) {
    std::shared_ptr<FileFormatModel> chosen = export_format(options ? options_format(*options) : nullptr, file_name);
    std::vector<std::pair<std::string, std::u16string>> entries;
    if (options)
        entries = options_entries(*options);
    return scene_text(scene, chosen, entries);
}

// Open with options: the content must be of the kind of format they name.
void load_with(SceneModel& scene, const std::string& content, const std::shared_ptr<clr::Object>& options,
               const std::optional<std::u16string>& file_name) {
    std::shared_ptr<FileFormatModel> wanted = options ? options_format(*options) : nullptr;
    Parsed parsed = parse(content, file_name, wanted,
                          options ? options_entries(*options) : std::vector<std::pair<std::string, std::u16string>>{});
    check_importable(parsed);
    std::shared_ptr<FileFormatModel> found = format_named(parsed.format);
    if (wanted && found && wanted->format_type != found->format_type)
        throw_import("The content is a " + found->name + " scene; the options are for " + wanted->name + " files.");
    move_into(scene, parsed);
}

// detect: the format the content names, else the file name's.
std::shared_ptr<FileFormatModel> detected(const std::string& head, const std::optional<std::u16string>& file_name) {
    std::vector<std::string> header;
    if (header_of(head, header))
        if (std::shared_ptr<FileFormatModel> named = format_named(header[2]))
            return named;
    if (std::shared_ptr<FileFormatModel> named = file_name ? format_of_file_name(*file_name) : nullptr)
        return named;
    return mesh::looks_like_obj(head) ? format_named(kObjFormat) : nullptr;
}

constexpr long kHeaderBytes = 256;

void save_to_file(ClrHandle h, const StringRef* file_name, ClrHandle format) {
    std::shared_ptr<SceneModel> self = scene_of(h);
    const std::string path = path_of(file_name);
    const std::string text = scene_text(*self, export_format(format, clr::utf16(path)));
    write_file(path, text);
}

// ImportException, ExportException.
class ExceptionModel final : public clr::Object {
public:
    ExceptionModel(const clr::TypeInfo* type, std::u16string message) : Object(type), message(std::move(message)) {}
    std::u16string message;
    std::u16string ToString() override { return clr::utf16(type()->name) + u": " + message; }
};

ClrHandle new_exception(const char* net_type, const StringRef* msg) {
    const clr::TypeInfo* type = type_of(net_type);
    std::optional<std::u16string> text = text_argument(msg);
    return clr::new_handle(std::make_shared<ExceptionModel>(
        type, text ? *text : clr::utf16("Exception of type '" + type->name + "' was thrown.")));
}

} // namespace

void register_scene_io() {
    const std::string scene = kSceneType;
    catalogue::define(scene, "call_000_Open", +[](ClrHandle h, const HandleRef* stream) {
        clr::guard_void([&] {
            std::shared_ptr<SceneModel> self = scene_of(h);
            std::unique_ptr<StreamAccess> source = stream_access(stream, "stream");
            load(*self, read_stream(*source, -1, false), std::nullopt);
        });
    });
    catalogue::define(scene, "call_002_Open", +[](ClrHandle h, const StringRef* file_name) {
        clr::guard_void([&] {
            std::shared_ptr<SceneModel> self = scene_of(h);
            const std::string path = path_of(file_name);
            load(*self, read_file(path, -1), clr::utf16(path));
        });
    });
    catalogue::define(scene, "call_000_Save", +[](ClrHandle h, const HandleRef* stream, ClrHandle format) {
        clr::guard_void([&] {
            std::shared_ptr<SceneModel> self = scene_of(h);
            std::unique_ptr<StreamAccess> target = stream_access(stream, "stream");
            const std::string text = scene_text(*self, export_format(format, std::nullopt));
            write_stream(*target, text);
        });
    });
    catalogue::define(scene, "call_001_Open", +[](ClrHandle h, const StringRef* file_name, ClrHandle options) {
        clr::guard_void([&] {
            std::shared_ptr<SceneModel> self = scene_of(h);
            std::shared_ptr<clr::Object> given = options_of(options);
            const std::string path = path_of(file_name);
            load_with(*self, read_file(path, -1), given, clr::utf16(path));
        });
    });
    catalogue::define(scene, "call_001_Save", +[](ClrHandle h, const HandleRef* stream, ClrHandle options) {
        clr::guard_void([&] {
            std::shared_ptr<SceneModel> self = scene_of(h);
            std::unique_ptr<StreamAccess> target = stream_access(stream, "stream");
            write_stream(*target, scene_text_with(*self, options_of(options), std::nullopt));
        });
    });
    catalogue::define(scene, "call_004_Save", +[](ClrHandle h, const StringRef* file_name, ClrHandle options) {
        clr::guard_void([&] {
            std::shared_ptr<SceneModel> self = scene_of(h);
            const std::string path = path_of(file_name);
            write_file(path, scene_text_with(*self, options_of(options), clr::utf16(path)));
        });
    });
    catalogue::define(scene, "call_002_Save", +[](ClrHandle h, const StringRef* file_name) {
        clr::guard_void([&] { save_to_file(h, file_name, nullptr); });
    });
    catalogue::define(scene, "call_003_Save", +[](ClrHandle h, const StringRef* file_name, ClrHandle format) {
        clr::guard_void([&] { save_to_file(h, file_name, format); });
    });
    catalogue::define(scene, "call_000_FromFile", +[](const StringRef* file_name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            const std::string path = path_of(file_name);
            const std::string content = read_file(path, -1);
            std::shared_ptr<SceneModel> made = new_scene();
            load(*made, content, clr::utf16(path));
            return clr::new_handle(made);
        });
    });

    const std::string format = kFileFormatType;
    catalogue::define(format, "call_000_Detect", +[](const HandleRef* stream, const StringRef* file_name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::unique_ptr<StreamAccess> source = stream_access(stream, "stream");
            return clr::new_handle(detected(read_stream(*source, kHeaderBytes, true), text_argument(file_name)));
        });
    });
    catalogue::define(format, "call_001_Detect", +[](const StringRef* file_name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            const std::string path = path_of(file_name);
            return clr::new_handle(detected(read_file(path, kHeaderBytes), clr::utf16(path)));
        });
    });

    clr::set_factory(kImportExceptionType,
                     [](const clr::TypeInfo* made) { return std::make_shared<ExceptionModel>(made, u""); });
    clr::set_factory(kExportExceptionType,
                     [](const clr::TypeInfo* made) { return std::make_shared<ExceptionModel>(made, u""); });
    catalogue::define(kImportExceptionType, "ctor_000_ImportException", +[](const StringRef* msg) {
        return clr::guard<ClrHandle>(nullptr, [&] { return new_exception(kImportExceptionType, msg); });
    });
    catalogue::define(kExportExceptionType, "ctor_000_ExportException", +[](const StringRef* msg) {
        return clr::guard<ClrHandle>(nullptr, [&] { return new_exception(kExportExceptionType, msg); });
    });
}

} // namespace scene
} // namespace bridge
