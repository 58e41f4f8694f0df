// Check of the catalogued classes of the bridge assembly: resolves their
// delegates through libtavrin.so as the module does and calls them with the
// C signatures the catalogue gives, the typed math functions and the generic
// libffi closures alike. Python objects are faked: a PyObject is a record
// holding the UTF-16 text a str builder was given.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interop/records.h"

struct _object {
    std::u16string text;
};

namespace {

using namespace vantrel;

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++failures;
    }
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

std::vector<std::unique_ptr<PyObject>> made;

PyObject* fake_str(const char16_t* chars, int32_t count) {
    made.emplace_back(new PyObject{std::u16string(chars, static_cast<size_t>(count))});
    return made.back().get();
}

std::u16string last_type, last_message;
int exceptions = 0;

void on_exception(PyObject* type_name, PyObject* message) {
    ++exceptions;
    last_type = type_name ? type_name->text : u"<null>";
    last_message = message ? message->text : u"<null>";
}

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

template <class F>
F symbol(void* library, const char* name) {
    F function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "FAIL: no symbol %s\n", name);
        std::exit(1);
    }
    return function;
}

const char* const kAssembly = "WrpInterop.Zantor.Vantrel";
const std::string kPrefix = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.";
const std::string kVector3 = kPrefix + "WrpCs_Vector3_9F231F2D";
const std::string kFVector3 = kPrefix + "WrpCs_FVector3_71A3A8AE";
const std::string kMatrix4 = kPrefix + "WrpCs_Matrix4_E2E12ED3";
const std::string kQuaternion = kPrefix + "WrpCs_Quaterni_3566568D";
const std::string kBoundingBox = kPrefix + "WrpCs_Bounding_120197B8";
const std::string kRect = kPrefix + "WrpCs_Rect_DDC863BF";

tavrin::CreateDelegate create = nullptr;

// The delegate of a class, typed by the caller; exits when it does not resolve.
template <class F>
F get(const std::string& type_name, const char* method) {
    void* out = nullptr;
    int code = create(kAssembly, type_name.c_str(), method, &out);
    if (code != 0 || !out) {
        std::fprintf(stderr, "FAIL: %s.%s does not resolve (0x%x)\n", type_name.c_str(), method,
                     static_cast<unsigned>(code));
        std::exit(1);
    }
    return reinterpret_cast<F>(out);
}

using Handle = void*;
using Make0 = Handle (*)();
using Make3 = Handle (*)(double, double, double);
using Unary = Handle (*)(Handle);
using Binary = Handle (*)(Handle, const HandleRef*);
using Getter = double (*)(Handle);
using Setter = void (*)(Handle, double);

std::vector<Handle> owned; // released at the end

Handle keep(Handle handle) {
    owned.push_back(handle);
    return handle;
}

object_host_fn::ToString to_string = nullptr;
object_host_fn::IsEquals is_equals = nullptr;

std::string text_of(Handle handle) {
    PyObject* text = nullptr;
    if (to_string(handle, &text) != 1 || !text)
        return "<no text>";
    return narrow(text->text);
}

HandleRef value(Handle handle) { return HandleRef{kHandleStruct, handle}; }

StringRef ascii(const char* text) {
    return StringRef{static_cast<int32_t>(std::strlen(text)), 1, text};
}

} // namespace

int main() {
    const std::string netcore = STANDIN_NETCORE_DIR;
    void* tavrin = dlopen((netcore + "/libtavrin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!tavrin) {
        std::fprintf(stderr, "FAIL: %s\n", dlerror());
        return 1;
    }
    auto load = symbol<tavrin::Load>(tavrin, "tavrin_load");
    auto initialize = symbol<tavrin::Initialize>(tavrin, "tavrin_initialize");
    create = symbol<tavrin::CreateDelegate>(tavrin, "tavrin_create_delegate");
    std::string coreclr_path = netcore + "/libcoreclr.so";
    std::u16string wide(coreclr_path.begin(), coreclr_path.end());
    if (load(wide.c_str()) == 0) {
        std::fprintf(stderr, "FAIL: tavrin_load\n");
        return 1;
    }
    void* coreclr = dlopen(coreclr_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto live = symbol<long long (*)()>(coreclr, "standin_live_handles");
    auto counter = symbol<long long (*)(const char*)>(coreclr, "standin_counter");
    auto new_object = symbol<void* (*)(const char*)>(coreclr, "standin_new_object");
    auto journal_take = symbol<const char* (*)()>(coreclr, "standin_journal_take");
    std::string paths = std::string(STANDIN_ASSEMBLY_DIR);
    const char* keys[] = {"APP_PATHS"};
    const char* values[] = {paths.c_str()};
    check(initialize("/usr/bin/catalogue_check", "CatalogueDomain", 1, keys, values) == 0, "tavrin_initialize");

    const std::string exchange = "Zantor.WrpGen.Interop.ExchangeHost";
    const std::string objects = "Zantor.WrpGen.Interop.ObjectHost";
    get<exchange_host_fn::SetExceptionCallback>(exchange, "SetExceptionCallback")(&on_exception);
    get<exchange_host_fn::SetPyStrBuilderCallback>(exchange, "SetPyStrBuilderCallback")(&fake_str);
    get<exchange_host_fn::SetPyStrBuilderCallback>(exchange, "SetPyUnraisableStrBuilderCallback")(&fake_str);
    auto free_instance = get<exchange_host_fn::FreeInstance>(exchange, "FreeInstance");
    to_string = get<object_host_fn::ToString>(objects, "ToStringOfStc");
    is_equals = get<object_host_fn::IsEquals>(objects, "IsEqualsOfStc");
    auto get_hash = get<object_host_fn::GetHash>(objects, "GetHashOfStc");

    std::string bridge_path = paths + "/WrpInterop.Zantor.Vantrel.so";
    void* bridge = dlopen(bridge_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    check(bridge != nullptr, "bridge assembly loaded");
    if (!bridge)
        return 1;
    auto generic_delegate = symbol<void* (*)(const char*, const char*)>(bridge, "standin_generic_delegate");
    auto generic_object = symbol<void* (*)(const char*)>(bridge, "standin_generic_object");
    journal_take();
    const long long live_before = live();

    // --- Vector3: components, items, products, texts ---------------------------------
    auto v3 = get<Make3>(kVector3, "ctor_000_Vector3");
    auto get_x = get<Getter>(kVector3, "get_X");
    auto set_x = get<Setter>(kVector3, "set_X");
    auto dot = get<double (*)(Handle, const HandleRef*)>(kVector3, "call_000_Dot");
    auto get_item = get<int32_t (*)(Handle, int32_t, double*)>(kVector3, "btp_SqGetItem");
    auto set_item = get<int32_t (*)(Handle, int32_t, double)>(kVector3, "btp_SqSetItem");
    Handle a = keep(v3(1, 2, 3));
    Handle b = keep(v3(4, 5, 6));
    HandleRef rb = value(b);
    check(get_x(a) == 1, "Vector3.x");
    check(dot(a, &rb) == 32, "Vector3.dot");
    struct ItemCase {
        int32_t index;
        int32_t status;
        double value;
    } items[] = {{0, 0, 1}, {2, 0, 3}, {3, 2, 42}, {-1, 2, 42}, {1000, 2, 42}};
    for (const ItemCase& item : items) {
        double out = 42;
        check(get_item(a, item.index, &out) == item.status && out == item.value,
              "Vector3 item " + std::to_string(item.index));
    }
    check(set_item(a, 0, 7.5) == 0 && get_x(a) == 7.5, "Vector3 item write");
    check(set_item(a, 3, 1) == 2, "Vector3 item write past the end");
    set_x(a, 1);
    check(text_of(a) == "(1, 2, 3)", "Vector3 text: " + text_of(a));
    Handle unit_x = keep(get<Make0>(kVector3, "getsa_UnitX")());
    Handle unit_y = keep(get<Make0>(kVector3, "getsa_UnitY")());
    HandleRef ry = value(unit_y);
    Handle z = keep(get<Binary>(kVector3, "call_000_Cross")(unit_x, &ry));
    check(text_of(z) == "(0, 0, 1)", "Vector3.cross: " + text_of(z));
    check(get<Getter>(kVector3, "get_Length")(b) == std::sqrt(77.0), "Vector3.length");
    Handle same = keep(v3(1, 2, 3));
    HandleRef rsame = value(same);
    check(is_equals(a, &rsame) == 1 && get_hash(a) == get_hash(same), "Vector3 equality and hash");
    check(is_equals(a, &rb) == 0, "Vector3 inequality");
    auto compare = get<int32_t (*)(Handle, const HandleRef*)>(kVector3, "call_000_CompareTo");
    check(compare(a, &rb) == -1 && compare(b, &rsame) == 1 && compare(a, &rsame) == 0, "Vector3.compare_to");

    // --- parse ---------------------------------------------------------------------
    auto parse = get<Handle (*)(const StringRef*)>(kVector3, "call_000_Parse");
    struct ParseCase {
        const char* input;
        const char* text;
    } parses[] = {{"1.5, -2, 3E+20", "(1.5, -2, 3E+20)"},
                  {"  0.1 0.25   1e-7 ", "(0.1, 0.25, 1E-07)"},
                  {"(1,2,3)", "(1, 2, 3)"},
                  {"1e15,123456789012345,-0.00001", "(1E+15, 123456789012345, -1E-05)"}};
    for (const ParseCase& item : parses) {
        StringRef input = ascii(item.input);
        Handle parsed = parse(&input);
        check(parsed && text_of(keep(parsed)) == item.text, std::string("parse ") + item.input + ": " + (parsed ? text_of(parsed) : "null"));
    }
    const char* bad[] = {"1, x, 3", "1 2", "1,2,3,4", "", "0x10 1 2", "1,,2"};
    for (const char* text : bad) {
        StringRef input = ascii(text);
        int before = exceptions;
        check(parse(&input) == nullptr && exceptions == before + 1 && last_type == u"System.FormatException" &&
                  narrow(last_message) == std::string("The input string '") + text + "' was not in a correct format.",
              std::string("parse refuses '") + text + "'");
    }
    StringRef none{-1, 1, nullptr};
    check(parse(&none) == nullptr && last_type == u"System.ArgumentNullException" &&
              last_message == u"Value cannot be null. (Parameter 'input')",
          "parse(None)");

    // --- the bridge methods (generic closures) ---------------------------------------------
    auto assignable = get<int32_t (*)(const HandleRef*)>(kVector3, "btp_IsAssignable");
    auto f_assignable = get<int32_t (*)(const HandleRef*)>(kFVector3, "btp_IsAssignable");
    Handle plain = keep(new_object("System.Object"));
    HandleRef ra = value(a), robj{kHandleObject, plain}, rpy{kHandlePyObject, &ra};
    check(assignable(&ra) == 1, "a Vector3 is assignable to Vector3");
    check(f_assignable(&ra) == 0, "a Vector3 is not assignable to FVector3");
    check(assignable(&robj) == 0 && assignable(&rpy) == 0, "objects and Python objects are not Vector3");
    void* first = nullptr;
    void* second = nullptr;
    create(kAssembly, kVector3.c_str(), "btp_TypeOf", &first);
    create(kAssembly, kVector3.c_str(), "btp_TypeOf", &second);
    check(first && first == second, "one closure per member");
    Handle type = nullptr;
    check(reinterpret_cast<int32_t (*)(Handle*)>(first)(&type) == 1 && text_of(keep(type)) ==
                                                                          "Zantor.Vantrel.Utilities.Vector3",
          "btp_TypeOf");
    auto cast_to = get<int32_t (*)(const HandleRef*, Handle*)>(kVector3, "btp_CastTo");
    auto f_cast_to = get<int32_t (*)(const HandleRef*, Handle*)>(kFVector3, "btp_CastTo");
    Handle cast = nullptr;
    check(cast_to(&ra, &cast) == 1 && cast && cast != a && is_equals(keep(cast), &ra) == 1, "CastTo its own type");
    cast = nullptr;
    check(f_cast_to(&ra, &cast) == 0 && cast == nullptr, "CastTo another value type");
    HandleRef null_ref{kHandleObject, nullptr};
    cast = &ra;
    check(cast_to(&null_ref, &cast) == 1 && cast == nullptr, "CastTo a null reference");
    auto f_reinterpret = get<int32_t (*)(Handle, Handle*)>(kFVector3, "btp_ReInterpretObj");
    cast = nullptr;
    check(f_reinterpret(a, &cast) == 0 && cast == nullptr && last_type == u"System.InvalidCastException",
          "ReInterpretObj refuses another value type");
    auto cast_from = get<int32_t (*)(Handle, Handle, Handle*)>(kVector3, "btp_CastFrom");
    cast = nullptr;
    check(cast_from(a, type, &cast) == 1 && cast && text_of(keep(cast)) == "(1, 2, 3)", "CastFrom its own type");
    auto bind = get<void* (*)()>(kVector3, "btp_GetTpExtraBind");
    check(bind() != nullptr && bind() == bind(), "GetTpExtraBind");

    // --- FVector3 -------------------------------------------------------------------
    auto fv_from = get<Handle (*)(const HandleRef*)>(kFVector3, "ctor_002_FVector3");
    Handle fv = keep(fv_from(&ra));
    auto fv_y = get<float (*)(Handle)>(kFVector3, "get_Y");
    check(fv && fv_y(fv) == 2.0f && text_of(fv) == "(1, 2, 3)", "FVector3 from Vector3");
    auto fv_make = get<Handle (*)(float, float, float)>(kFVector3, "ctor_000_FVector3");
    Handle tenth = keep(fv_make(0.1f, 0, 0));
    check(text_of(tenth) == "(0.1, 0, 0)", "FVector3 text: " + text_of(tenth));

    // --- Matrix4 -------------------------------------------------------------------
    auto translate = get<Make3>(kMatrix4, "call_001_Translate");
    auto scale = get<Handle (*)(double)>(kMatrix4, "call_001_Scale");
    auto concatenate = get<Binary>(kMatrix4, "call_000_Concatenate");
    auto inverse = get<Unary>(kMatrix4, "call_000_Inverse");
    Handle t = keep(translate(1, 2, 3));
    Handle s = keep(scale(2));
    HandleRef rs = value(s);
    Handle ts = keep(concatenate(t, &rs));
    check(text_of(ts) == "((2, 0, 0, 1), (0, 2, 0, 2), (0, 0, 2, 3), (0, 0, 0, 1))", "Matrix4 T S: " + text_of(ts));
    check(get<Getter>(kMatrix4, "get_Determinant")(ts) == 8, "Matrix4.determinant");
    Handle inv = keep(inverse(ts));
    HandleRef rinv = value(inv);
    Handle product = keep(concatenate(ts, &rinv));
    Handle identity = keep(get<Make0>(kMatrix4, "getsa_Identity")());
    HandleRef rid = value(identity);
    check(is_equals(product, &rid) == 1, "M M^-1 is the identity: " + text_of(product));
    auto decompose = get<uint8_t (*)(Handle, Handle*, Handle*, Handle*)>(kMatrix4, "call_000_Decompose");
    Handle parts[3] = {};
    check(decompose(ts, &parts[0], &parts[1], &parts[2]) == 1, "Matrix4.decompose");
    for (Handle part : parts)
        keep(part);
    check(text_of(parts[0]) == "(1, 2, 3)" && text_of(parts[1]) == "(2, 2, 2)" && text_of(parts[2]) == "(1, 0, 0, 0)",
          "decomposed parts");
    Handle zero = keep(get<Make0>(kMatrix4, "ctor_005_Matrix4")());
    int before = exceptions;
    check(inverse(zero) == nullptr && exceptions == before + 1 && last_type == u"System.InvalidOperationException",
          "a singular matrix has no inverse");
    // A disabled member (array argument) is still served, by the generic handler.
    Handle from_array = keep(get<Handle (*)(void*)>(kMatrix4, "ctor_003_Matrix4")(nullptr));
    check(from_array && text_of(from_array) == text_of(zero), "generic constructor of Matrix4");

    // --- Quaternion ------------------------------------------------------------------
    auto from_angle_axis = get<Handle (*)(double, const HandleRef*)>(kQuaternion, "call_000_FromAngleAxis");
    HandleRef rz = value(z);
    Handle q = keep(from_angle_axis(M_PI / 2, &rz));
    double angle = 0;
    Handle axis = nullptr;
    get<void (*)(Handle, double*, Handle*)>(kQuaternion, "call_000_ToAngleAxis")(q, &angle, &axis);
    check(near(angle, M_PI / 2) && axis && text_of(keep(axis)) == "(0, 0, 1)", "Quaternion angle and axis");
    auto from_euler = get<Make3>(kQuaternion, "call_000_FromEulerAngle");
    Handle qe = keep(from_euler(0.1, 0.2, 0.3));
    Handle angles = keep(get<Unary>(kQuaternion, "call_000_EulerAngles")(qe));
    double components[3] = {};
    for (int i = 0; i < 3; ++i)
        get_item(angles, i, &components[i]);
    check(near(components[0], 0.1) && near(components[1], 0.2) && near(components[2], 0.3),
          "Euler angles round trip: " + text_of(angles));
    Handle rotation = keep(get<Unary>(kQuaternion, "call_000_ToMatrix")(qe));
    HandleRef rangles = value(angles);
    Handle euler_matrix = keep(get<Handle (*)(const HandleRef*)>(kMatrix4, "call_000_RotateFromEuler")(&rangles));
    auto m00 = get<Getter>(kMatrix4, "get_m00");
    auto m21 = get<Getter>(kMatrix4, "get_m21");
    check(near(m00(rotation), m00(euler_matrix)) && near(m21(rotation), m21(euler_matrix)),
          "Quaternion.to_matrix agrees with Matrix4.rotate_from_euler");

    // --- BoundingBox ------------------------------------------------------------------
    Handle box = keep(get<Make0>(kBoundingBox, "ctor_003_BoundingBox")());
    auto extent = get<int32_t (*)(Handle)>(kBoundingBox, "get_Extent");
    auto merge = get<void (*)(Handle, double, double, double)>(kBoundingBox, "call_003_Merge");
    check(extent(box) == 0 && text_of(box) == "Null", "an empty box");
    merge(box, 1, 2, 3);
    merge(box, -1, 0, 0);
    check(extent(box) == 1 && text_of(box) == "((-1, 0, 0), (1, 2, 3))", "merged box: " + text_of(box));
    auto contains = get<uint8_t (*)(Handle, const HandleRef*)>(kBoundingBox, "call_000_Contains");
    check(contains(box, &ra) == 1 && contains(box, &rb) == 0, "BoundingBox.contains");
    Handle infinite = keep(get<Make0>(kBoundingBox, "getsa_Infinite")());
    check(text_of(infinite) == "Infinite" && extent(infinite) == 2, "the infinite box");

    // --- Rect --------------------------------------------------------------------------
    Handle rect = keep(get<Handle (*)(int32_t, int32_t, int32_t, int32_t)>(kRect, "ctor_000_Rect")(1, 2, 3, 4));
    check(text_of(rect) == "{X=1,Y=2,Width=3,Height=4}" && get<int32_t (*)(Handle)>(kRect, "get_Right")(rect) == 4,
          "Rect");

    // --- the generic handler on a property bag ----------------------------------------------
    Handle bag = keep(generic_object("Zantor.Vantrel.Utilities.Vector3"));
    auto bag_set = reinterpret_cast<Setter>(generic_delegate(kVector3.c_str(), "set_X"));
    auto bag_get = reinterpret_cast<Getter>(generic_delegate(kVector3.c_str(), "get_X"));
    check(bag && bag_get && bag_set && bag_get(bag) == 0, "a property reads 0 before it is set");
    journal_take();
    bag_set(bag, 2.5);
    check(bag_get(bag) == 2.5, "a property reads what was stored");
    check(std::string(journal_take()) ==
              "Zantor.Vantrel.Utilities.Vector3.set_X(this kind=0 handle type=Zantor.Vantrel.Utilities.Vector3; "
              "double 2.5)\n"
              "Zantor.Vantrel.Utilities.Vector3.get_X(this kind=0 handle type=Zantor.Vantrel.Utilities.Vector3)",
          "journal of generic calls");
    Handle box_bag = keep(generic_object("Zantor.Vantrel.Utilities.BoundingBox"));
    auto bag_minimum = reinterpret_cast<Unary>(generic_delegate(kBoundingBox.c_str(), "get_Minimum"));
    Handle min1 = keep(bag_minimum(box_bag));
    Handle min2 = keep(bag_minimum(box_bag));
    HandleRef rmin2 = value(min2);
    check(min1 && min2 && min1 != min2 && is_equals(min1, &rmin2) == 1, "a value-typed property reads fresh copies");

    check(counter("Standin.Catalogue.SignatureMismatch") == 0, "every typed function has its catalogue signature");
    check(counter("Standin.Catalogue.UnknownDelegate") == 0, "every typed function is catalogued");

    for (Handle handle : owned)
        free_instance(handle);
    check(live() == live_before, "every handle released (" + std::to_string(live() - live_before) + " left)");

    if (failures)
        std::fprintf(stderr, "%d check(s) failed\n", failures);
    else
        std::printf("standin catalogue check: ok\n");
    return failures ? 1 : 0;
}
