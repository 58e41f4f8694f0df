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
#include "runtime/check_support.h"

// PyObject is an alias of this struct, so defining it here, at global scope and ahead of the
// anonymous namespace, gives the interop signatures a complete type that the check can create and
// read. No Python runtime takes part: an object is nothing more than its text.
struct _object {
    std::u16string text;
};

namespace {

using namespace vantrel;

// Counts failed checks. Nothing resets it, and main turns a nonzero count into exit status 1.
int failures = 0;

// Reports a failed condition and carries on, so one run shows as many failures as it can; code
// after a failed check still runs with whatever values it got. The message is an ordinary
// argument, built before the call even when the condition holds, so an expression inside it must
// be valid in both cases.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++failures;
    }
}

// The tolerance is absolute, which suits the angles and matrix elements of about 1 or less that it
// compares. Results that go through sines and cosines use it, while those with exact binary values
// are compared with ==.
bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

// Owns the fake Python objects until the process ends, so the raw pointers given to the bridge
// need no release. Each object has its own allocation, which keeps those pointers valid when the
// vector grows.
std::vector<std::unique_ptr<PyObject>> made;

// The str builder callback: copies count UTF-16 units, so the caller's buffer may go away once it
// returns. The result is borrowed from made. A negative count would become a huge size in the
// cast, so count must be zero or more.
PyObject* fake_str(const char16_t* chars, int32_t count) {
    made.emplace_back(new PyObject{std::u16string(chars, static_cast<size_t>(count))});
    return made.back().get();
}

// These hold just the latest exception, so a test has to read them before another call can raise.
std::u16string last_type, last_message;
// Only ever grows. A test that expects an exception notes the count before the call and looks for
// exactly one more, since last_type alone could still hold the name left by an earlier call.
int exceptions = 0;

// Receives each .NET exception as two fake strings and copies their text. A null pointer is
// recorded as "<null>", which differs from an object with no text and keeps the callback from
// dereferencing it.
void on_exception(PyObject* type_name, PyObject* message) {
    ++exceptions;
    last_type = type_name ? type_name->text : u"<null>";
    last_message = message ? message->text : u"<null>";
}

// Cuts each UTF-16 unit down to one char without any encoding, so it is right only for ASCII text,
// such as the type names, numbers and messages compared here.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

using standin_check::symbol;

const char* const kAssembly = "WrpInterop.Zantor.Vantrel";
// Has to stay above the class names below: objects at namespace scope in one file are initialised
// in the order of their definition, and each of those names is built from this prefix.
const std::string kPrefix = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.";
const std::string kVector3 = kPrefix + "WrpCs_Vector3_9F231F2D";
const std::string kFVector3 = kPrefix + "WrpCs_FVector3_71A3A8AE";
const std::string kMatrix4 = kPrefix + "WrpCs_Matrix4_E2E12ED3";
const std::string kQuaternion = kPrefix + "WrpCs_Quaterni_3566568D";
const std::string kBoundingBox = kPrefix + "WrpCs_Bounding_120197B8";
const std::string kRect = kPrefix + "WrpCs_Rect_DDC863BF";

// Null until main takes it from the loaded library; every use of get() depends on that having
// happened.
tavrin::CreateDelegate create = nullptr;

// The delegate of a class, typed by the caller; exits when it does not resolve.
template <class F>
F get(const std::string& type_name, const char* method) {
    // Starts out null so that a call which reports success but stores nothing is caught as well.
    // The test asks for both a zero code and a pointer.
    void* out = nullptr;
    int code = create(kAssembly, type_name.c_str(), method, &out);
    if (code != 0 || !out) {
        std::fprintf(stderr, "FAIL: %s.%s does not resolve (0x%x)\n", type_name.c_str(), method,
                     static_cast<unsigned>(code));
        // Leaves the process instead of counting a failure, because the caller will call the
        // returned pointer straight away and there is no function to give it.
        std::exit(1);
    }
    // The cast checks nothing: F must be the exact C signature of the delegate, including whether
    // a struct is passed by value or by pointer, or the call reads its arguments from the wrong
    // places.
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

// Hands the handle back so that a call can be wrapped in place, as in keep(v3(1, 2, 3)). A handle
// must be kept exactly once: each entry is released once at the end, so leaving one out shows up
// in the live count and adding it twice releases it twice.
Handle keep(Handle handle) {
    owned.push_back(handle);
    return handle;
}

// Both stay null until main resolves them from ObjectHost, so text_of() and the equality tests
// work only after that.
object_host_fn::ToString to_string = nullptr;
object_host_fn::IsEquals is_equals = nullptr;

// Asks the runtime for the object's ToString text, which arrives through the str builder callback,
// so fake_str must be registered first. The handle is only read and stays with its owner. Any
// answer other than 1, or no text, gives "<no text>", which then fails the comparison visibly.
std::string text_of(Handle handle) {
    PyObject* text = nullptr;
    if (to_string(handle, &text) != 1 || !text)
        return "<no text>";
    return narrow(text->text);
}

// Wraps a handle as a boxed value struct argument. The record only borrows the handle, and callers
// keep it in a local variable because the delegates take its address.
HandleRef value(Handle handle) { return HandleRef{kHandleStruct, handle}; }

// The record points at the caller's characters without copying them, so text must outlive the call
// that receives it. The length comes from strlen and leaves out the terminating zero.
StringRef ascii(const char* text) {
    return StringRef{static_cast<int32_t>(std::strlen(text)), 1, text};
}


// A catalogue of one synthetic class whose slots use every code the
// generator writes, for the generic closures.
const char* const kCodesCatalogue =
    "class|Check.WrpCs_Codes|Check.Codes|reference|-\n"
    "slot|ctor_000_Codes|ctor|||handle:Check.Codes\n"
    "slot|call_000_Arguments|method|arguments|h,f64,f32,i16,u16,i32,u32,i64,u8,str,bytes,var,"
    "ref:Zantor.Vantrel.INamedObject,ref:Zantor.Vantrel.Utilities.Vector3,obj:System.Object,enum:Axis:i32,"
    "enum:Small:u8,opt:i32,opt:enum:Axis:i32,opt:enum:Small:u8,optref:Zantor.Vantrel.Utilities.Vector3,"
    "unknown:Mesh|void\n"
    "slot|call_000_Outs|method|outs|h,out:f64,out:f32,out:i32,out:u8,out:ref:Zantor.Vantrel.Utilities.Vector3,"
    "out:obj:System.Object|u8\n"
    "slot|set_F64|set|f64|h,f64|void\nslot|get_F64|get|f64|h|f64\n"
    "slot|set_F32|set|f32|h,f32|void\nslot|get_F32|get|f32|h|f32\n"
    "slot|set_I16|set|i16|h,i16|void\nslot|get_I16|get|i16|h|i16\n"
    "slot|set_U16|set|u16|h,u16|void\nslot|get_U16|get|u16|h|u16\n"
    "slot|set_I32|set|i32|h,i32|void\nslot|get_I32|get|i32|h|i32\n"
    "slot|set_U32|set|u32|h,u32|void\nslot|get_U32|get|u32|h|u32\n"
    "slot|set_I64|set|i64|h,i64|void\nslot|get_I64|get|i64|h|i64\n"
    "slot|set_U8|set|u8|h,u8|void\nslot|get_U8|get|u8|h|u8\n"
    "slot|set_Axis|set|axis|h,enum:Axis:i32|void\nslot|get_Axis|get|axis|h|enum:Axis:i32\n"
    "slot|set_Small|set|small|h,enum:Small:u8|void\nslot|get_Small|get|small|h|enum:Small:u8\n"
    "slot|set_Count|set|count|h,opt:i32|void\nslot|get_Count|get|count|h|i32\n"
    "slot|set_Side|set|side|h,opt:enum:Axis:i32|void\nslot|get_Side|get|side|h|enum:Axis:i32\n"
    "slot|set_Where|set|where|h,optref:Zantor.Vantrel.Utilities.Vector3|void\n"
    "slot|get_Where|get|where|h|handle:Zantor.Vantrel.Utilities.Vector3\n"
    "slot|get_Items|get|items|h|handleref:ThingList\n"
    "slot|getsa_Empty|const|empty||handleref:ThingList\n"
    "slot|call_000_Record|method|record|h|handleref:Vector3\n"
    "slot|call_000_Interface|method|interface|h|handle:Zantor.Vantrel.INamedObject\n"
    "slot|call_000_Collection|method|collection|h|handle:Check.SiApiEnumerable_Thing\n"
    "slot|call_000_Object|method|object|h|obj:System.Object\n"
    "slot|call_000_Text|method|text|h|pyobj:str\n"
    "slot|call_000_Variant|method|variant|h|pyobj:variant\n"
    "slot|call_000_Optional|method|optional|h|opt:Zantor.Vantrel.Utilities.Vector2\n"
    "slot|call_000_Pointer|method|pointer|h|ptr\n"
    "slot|call_000_Unknown|method|unknown|h,unknown:Stream|unknown:Mesh\n"
    "slot|set_Fold|set|fold|h,opt:u8|void\nslot|get_Fold|get|fold|h|opt:u8\n"
    "slot|set_Total|set|total|h,opt:i32|void\nslot|get_Total|get|total|h|opt:i32\n"
    "slot|set_Up|set|up|h,opt:enum:Axis:i32|void\nslot|get_Up|get|up|h|opt:enum:Axis:i32\n"
    "slot|set_When|set|when|h,optdate|void\nslot|get_When|get|when|h|optpyobj:datetime\n"
    "slot|call_000_Open|method|open|h,ref:System.IO.Stream,optdate,opt:u8|handleref:System.IO.Stream\n"
    "class|Zantor.WrpGen.Generic.SiApiArray_0C0DE5C0|Zantor.WrpGen.Generic.SiApiArray_0C0DE5C0|argtable|-\n"
    "slot|btp_IsAssignable|btp||obj:Zantor.WrpGen.Generic.SiApiArray_0C0DE5C0|i32\n"
    "class|Zantor.WrpGen.Generic.SiApiEnumerable_0C0DE5C0|Zantor.WrpGen.Generic.SiApiEnumerable_0C0DE5C0|argtable|-\n"
    "slot|btp_IsAssignable|btp||ref:Zantor.WrpGen.Generic.SiApiEnumerable_0C0DE5C0|i32\n";

// DateTime results: a fake Python object holding the ticks as text.
PyObject* fake_datetime(const NetDateTimeWithOffset* value) {
    // Puts the tick count into the text, so a test can tell which DateTime reached the builder:
    // 630822816000000000 ticks become "ticks=630822816000000000". The object comes from fake_str
    // and so belongs to made, like the other fake strings.
    std::string ticks = "ticks=" + std::to_string(value->ticks);
    return fake_str(std::u16string(ticks.begin(), ticks.end()).c_str(), static_cast<int32_t>(ticks.size()));
}

// The closure of a member of the synthetic class, typed by the caller.
void* (*generic_of)(const char*, const char*) = nullptr;

template <class F>
F codes_of(const char* bridge_class, const char* delegate) {
    // Asks for the generic handler's closure by bridge class and delegate name, going around
    // tavrin's lookup. generic_of is null until main sets it, and a class of the synthetic
    // catalogue is known only after standin_catalogue_extra has read it.
    void* code = generic_of(bridge_class, delegate);
    if (!code) {
        std::fprintf(stderr, "FAIL: no closure for %s.%s\n", bridge_class, delegate);
        std::exit(1);
    }
    // The closure was built from the codes in the catalogue line, so F has to spell out the same C
    // types in the same order; the cast cannot detect a difference.
    return reinterpret_cast<F>(code);
}

template <class F>
F codes(const char* delegate) {
    // The class part is the bridge name in the second field of the class line, not the .NET name
    // Check.Codes that type_name() reports for its objects.
    return codes_of<F>("Check.WrpCs_Codes", delegate);
}

// Must be resolved before the first type_name() call.
object_host_fn::GetType get_type = nullptr;

// The .NET type name of the object a handle names.
std::string type_name(Handle handle) {
    // Fetches the object's type as a handle of its own and reads its text. That handle is kept for
    // release here, so each call adds one entry to owned, while the handle passed in stays the
    // caller's. A null handle or a refused call gives "<no type>" and keeps nothing.
    Handle type = nullptr;
    if (!handle || get_type(handle, &type) != 1 || !type)
        return "<no type>";
    return text_of(keep(type));
}

// A property of the synthetic class reads back what its setter stored.
template <class T>
void round_trip(Handle self, const char* name, T value) {
    // The name is the part that setter and getter share, so "F64" leads to set_F64 and get_F64. T
    // is named at each call because a bare literal such as -12345 would be deduced as int and
    // select the wrong C signature. The comparison is exact, which works because the floating
    // values used, -1.25 and 0.5, are exact in binary.
    std::string setter = std::string("set_") + name, getter = std::string("get_") + name;
    codes<void (*)(Handle, T)>(setter.c_str())(self, value);
    check(codes<T (*)(Handle)>(getter.c_str())(self) == value, std::string("generic property ") + name);
}

// Matches the layout of the record the bridge returns by value for an "opt:" result: a 32-bit
// flag, then the handle at its own alignment. Field order and types are part of the call's binary
// interface, so a change on one side has to be made on both.
struct OptionalHandle {
    int32_t has_value;
    ClrHandle handle;
};

} // namespace

int main() {
    const std::string netcore = STANDIN_NETCORE_DIR;
    // Setup follows a fixed order: open the host library, load the runtime, initialise it with the
    // assembly path, install the callbacks, then resolve delegates. Each step uses what the one
    // before it provided.
    void* tavrin = standin_check::open_tavrin(netcore);
    auto load = symbol<tavrin::Load>(tavrin, "tavrin_load");
    auto initialize = symbol<tavrin::Initialize>(tavrin, "tavrin_initialize");
    create = symbol<tavrin::CreateDelegate>(tavrin, "tavrin_create_delegate");
    std::string coreclr_path = netcore + "/libcoreclr.so";
    // Widens the path one byte at a time, which is right for ASCII paths only.
    std::u16string wide(coreclr_path.begin(), coreclr_path.end());
    // Here zero means failure, the reverse of tavrin_initialize and tavrin_create_delegate, which
    // answer zero on success.
    if (load(wide.c_str()) == 0) {
        std::fprintf(stderr, "FAIL: tavrin_load\n");
        return 1;
    }
    // RTLD_NOLOAD gives the copy of the library that tavrin_load already brought in and never
    // loads another. The counters and the journal must be read from the very instance that serves
    // the calls, so this has to follow the load.
    void* coreclr = dlopen(coreclr_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto live = symbol<long long (*)()>(coreclr, "standin_live_handles");
    auto bad_releases = symbol<long long (*)()>(coreclr, "standin_bad_releases");
    auto counter = symbol<long long (*)(const char*)>(coreclr, "standin_counter");
    auto new_object = symbol<void* (*)(const char*)>(coreclr, "standin_new_object");
    auto journal_take = symbol<const char* (*)()>(coreclr, "standin_journal_take");
    std::string paths = std::string(STANDIN_ASSEMBLY_DIR);
    // Names and values are parallel arrays, and the 1 passed to initialize is their common length.
    // The single property tells the runtime where the assemblies are.
    const char* keys[] = {"APP_PATHS"};
    const char* values[] = {paths.c_str()};
    check(initialize("/usr/bin/catalogue_check", "CatalogueDomain", 1, keys, values) == 0, "tavrin_initialize");

    const std::string exchange = "Zantor.WrpGen.Interop.ExchangeHost";
    const std::string objects = "Zantor.WrpGen.Interop.ObjectHost";
    // The callbacks go in before any test: exceptions are observed only through on_exception, and
    // text results need the str builder, without which text_of() would have nothing to read.
    get<exchange_host_fn::SetExceptionCallback>(exchange, "SetExceptionCallback")(&on_exception);
    get<exchange_host_fn::SetPyStrBuilderCallback>(exchange, "SetPyStrBuilderCallback")(&fake_str);
    get<exchange_host_fn::SetPyStrBuilderCallback>(exchange, "SetPyUnraisableStrBuilderCallback")(&fake_str);
    auto free_instance = get<exchange_host_fn::FreeInstance>(exchange, "FreeInstance");
    to_string = get<object_host_fn::ToString>(objects, "ToStringOfStc");
    is_equals = get<object_host_fn::IsEquals>(objects, "IsEqualsOfStc");
    auto get_hash = get<object_host_fn::GetHash>(objects, "GetHashOfStc");

    std::string bridge_path = paths + "/WrpInterop.Zantor.Vantrel.so";
    // Succeeds only if the bridge is already in the process, brought in during the steps above.
    // Without it the test hooks below cannot be looked up, so main stops here rather than counting
    // the failure and going on.
    void* bridge = dlopen(bridge_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    check(bridge != nullptr, "bridge assembly loaded");
    if (!bridge)
        return 1;
    auto generic_delegate = symbol<void* (*)(const char*, const char*)>(bridge, "standin_generic_delegate");
    auto generic_object = symbol<void* (*)(const char*)>(bridge, "standin_generic_object");
    // Throws away whatever the setup wrote to the journal.
    journal_take();
    // The baseline for the leak test at the end. It is taken after setup and before the first test
    // object, so handles the runtime holds for itself are not counted, and each handle made from
    // here on must be released for the two counts to agree.
    const long long live_before = live();
    const long long bad_before = bad_releases();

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
    // 1*4 + 2*5 + 3*6 = 32, exact in double, so == is enough.
    check(dot(a, &rb) == 32, "Vector3.dot");
    // out starts at 42 on each round, so the cases expecting 42 prove that a refused index leaves
    // the output untouched. Valid indexes are 0 to 2 with status 0; 3, -1 and 1000 are out of
    // range and give status 2, which means a negative index does not count from the end here.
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
    // The write goes through the item slot and is read back through the X property, which shows
    // that both reach the same component of the same box.
    check(set_item(a, 0, 7.5) == 0 && get_x(a) == 7.5, "Vector3 item write");
    check(set_item(a, 3, 1) == 2, "Vector3 item write past the end");
    // Puts x back to 1 after the item write set it to 7.5. The texts, casts, FVector3 and
    // BoundingBox tests further down all count on a being (1, 2, 3).
    set_x(a, 1);
    check(text_of(a) == "(1, 2, 3)", "Vector3 text: " + text_of(a));
    Handle unit_x = keep(get<Make0>(kVector3, "getsa_UnitX")());
    Handle unit_y = keep(get<Make0>(kVector3, "getsa_UnitY")());
    HandleRef ry = value(unit_y);
    // X cross Y gives +Z, which fixes the right-handed order of the operands. The result z serves
    // again below as the rotation axis of the quaternion test.
    Handle z = keep(get<Binary>(kVector3, "call_000_Cross")(unit_x, &ry));
    check(text_of(z) == "(0, 0, 1)", "Vector3.cross: " + text_of(z));
    check(get<Getter>(kVector3, "get_Length")(b) == std::sqrt(77.0), "Vector3.length");
    // A second box with the same components, so that equality and hash are shown to follow the
    // values and not the identity of the object.
    Handle same = keep(v3(1, 2, 3));
    HandleRef rsame = value(same);
    check(is_equals(a, &rsame) == 1 && get_hash(a) == get_hash(same), "Vector3 equality and hash");
    check(is_equals(a, &rb) == 0, "Vector3 inequality");
    auto compare = get<int32_t (*)(Handle, const HandleRef*)>(kVector3, "call_000_CompareTo");
    // Covers all three answers: (1, 2, 3) sorts before (4, 5, 6), the reverse gives 1, and equal
    // components give 0.
    check(compare(a, &rb) == -1 && compare(b, &rsame) == 1 && compare(a, &rsame) == 0, "Vector3.compare_to");

    // --- parse ---------------------------------------------------------------------
    auto parse = get<Handle (*)(const StringRef*)>(kVector3, "call_000_Parse");
    // Each text is both parsed and printed again. Commas, runs of spaces and outer parentheses are
    // accepted, and the output follows .NET's shortest form: 1e-7 prints as 1E-07 and 1e15 as
    // 1E+15, while the fifteen digits of 123456789012345 stay written out.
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
    // Inputs that must be refused: a word, too few numbers, too many, a hexadecimal number and a
    // missing number between two commas. Each has to raise exactly one FormatException that quotes
    // the input, and the delegate itself returns null.
    const char* bad[] = {"1, x, 3", "1 2", "1,2,3,4", "", "0x10 1 2", "1,,2"};
    for (const char* text : bad) {
        StringRef input = ascii(text);
        int before = exceptions;
        check(parse(&input) == nullptr && exceptions == before + 1 && last_type == u"System.FormatException" &&
                  narrow(last_message) == std::string("The input string '") + text + "' was not in a correct format.",
              std::string("parse refuses '") + text + "'");
    }
    // A length of -1 with a null pointer is how a null string travels, as opposed to a string of
    // length zero. It leads to ArgumentNullException instead of FormatException.
    StringRef none{-1, 0, nullptr};
    check(parse(&none) == nullptr && last_type == u"System.ArgumentNullException" &&
              last_message == u"Value cannot be null. (Parameter 'input')",
          "parse(None)");

    // --- the bridge methods (generic closures) ---------------------------------------------
    auto assignable = get<int32_t (*)(const HandleRef*)>(kVector3, "btp_IsAssignable");
    auto f_assignable = get<int32_t (*)(const HandleRef*)>(kFVector3, "btp_IsAssignable");
    Handle plain = keep(new_object("System.Object"));
    // One reference of each kind: a boxed struct, an ordinary object and a Python object. The
    // pointer in rpy is just the address of ra and no real PyObject; the reference is there to be
    // refused because of its kind.
    HandleRef ra = value(a), robj{kHandleObject, plain}, rpy{kHandlePyObject, &ra};
    check(assignable(&ra) == 1, "a Vector3 is assignable to Vector3");
    check(f_assignable(&ra) == 0, "a Vector3 is not assignable to FVector3");
    check(assignable(&robj) == 0 && assignable(&rpy) == 0, "objects and Python objects are not Vector3");
    // Resolves the same member twice through create itself, as get() would hide the pointers
    // behind a type. Equal pointers show that a second lookup returns the existing closure.
    void* first = nullptr;
    void* second = nullptr;
    create(kAssembly, kVector3.c_str(), "btp_TypeOf", &first);
    create(kAssembly, kVector3.c_str(), "btp_TypeOf", &second);
    check(first && first == second, "one closure per member");
    Handle type = nullptr;
    // The type handle is kept for release at the end, not right away, because CastFrom below still
    // takes it as its target type.
    check(reinterpret_cast<int32_t (*)(Handle*)>(first)(&type) == 1 && text_of(keep(type)) ==
                                                                          "Zantor.Vantrel.Utilities.Vector3",
          "btp_TypeOf");
    auto cast_to = get<int32_t (*)(const HandleRef*, Handle*)>(kVector3, "btp_CastTo");
    auto f_cast_to = get<int32_t (*)(const HandleRef*, Handle*)>(kFVector3, "btp_CastTo");
    Handle cast = nullptr;
    // A cast of a value struct yields a new box: the handle must differ from a and yet compare
    // equal to it. keep() runs only once the earlier conditions have shown that there is a handle
    // to keep.
    check(cast_to(&ra, &cast) == 1 && cast && cast != a && is_equals(keep(cast), &ra) == 1, "CastTo its own type");
    cast = nullptr;
    check(f_cast_to(&ra, &cast) == 0 && cast == nullptr, "CastTo another value type");
    HandleRef null_ref{kHandleObject, nullptr};
    // A deliberately wrong non-null value. Casting a null reference succeeds with a null result,
    // and without this start value a delegate that never wrote the output would pass as well.
    cast = &ra;
    check(cast_to(&null_ref, &cast) == 1 && cast == nullptr, "CastTo a null reference");
    auto f_reinterpret = get<int32_t (*)(Handle, Handle*)>(kFVector3, "btp_ReInterpretObj");
    cast = nullptr;
    // Besides answering 0 and leaving the output null, this member raises InvalidCastException
    // when the object is of another type.
    check(f_reinterpret(a, &cast) == 0 && cast == nullptr && last_type == u"System.InvalidCastException",
          "ReInterpretObj refuses another value type");
    auto cast_from = get<int32_t (*)(Handle, Handle, Handle*)>(kVector3, "btp_CastFrom");
    cast = nullptr;
    check(cast_from(a, type, &cast) == 1 && cast && text_of(keep(cast)) == "(1, 2, 3)", "CastFrom its own type");
    // Each call hands out a fresh handle, owned (and released) by the receiver.
    for (const char* extra : {"btp_GetTpExtraBind", "btp_GetTpExtraTie"}) {
        auto fetch = get<void* (*)()>(kVector3, extra);
        Handle one = keep(fetch());
        Handle two = keep(fetch());
        check(one && two && one != two && text_of(one) == "Zantor.Vantrel.Utilities.Vector3" &&
                  text_of(two) == text_of(one),
              std::string(extra) + " hands out fresh handles of the type: " + text_of(one));
    }

    // --- FVector3 -------------------------------------------------------------------
    auto fv_from = get<Handle (*)(const HandleRef*)>(kFVector3, "ctor_002_FVector3");
    Handle fv = keep(fv_from(&ra));
    auto fv_y = get<float (*)(Handle)>(kFVector3, "get_Y");
    check(fv && fv_y(fv) == 2.0f && text_of(fv) == "(1, 2, 3)", "FVector3 from Vector3");
    auto fv_make = get<Handle (*)(float, float, float)>(kFVector3, "ctor_000_FVector3");
    Handle tenth = keep(fv_make(0.1f, 0, 0));
    // The component is printed with float precision. Widened to double, 0.1f would print as
    // roughly 0.10000000149 instead of 0.1.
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
    // The translation column remains (1, 2, 3), so in T S the scale applies to a point first and
    // the translation second. The other order would scale the translation too and give (2, 4, 6).
    check(text_of(ts) == "((2, 0, 0, 1), (0, 2, 0, 2), (0, 0, 2, 3), (0, 0, 0, 1))", "Matrix4 T S: " + text_of(ts));
    // Three axes scaled by 2 give 2*2*2 = 8; the translation has no part in it.
    check(get<Getter>(kMatrix4, "get_Determinant")(ts) == 8, "Matrix4.determinant");
    Handle inv = keep(inverse(ts));
    HandleRef rinv = value(inv);
    Handle product = keep(concatenate(ts, &rinv));
    Handle identity = keep(get<Make0>(kMatrix4, "getsa_Identity")());
    HandleRef rid = value(identity);
    // The inverse has 0.5 on its diagonal and -0.5, -1 and -1.5 as its translation, all exact in
    // binary, so the product is the identity with no rounding left over: for x, 2*-0.5 + 1 = 0.
    check(is_equals(product, &rid) == 1, "M M^-1 is the identity: " + text_of(product));
    auto decompose = get<uint8_t (*)(Handle, Handle*, Handle*, Handle*)>(kMatrix4, "call_000_Decompose");
    Handle parts[3] = {};
    check(decompose(ts, &parts[0], &parts[1], &parts[2]) == 1, "Matrix4.decompose");
    for (Handle part : parts)
        keep(part);
    // The outputs come in the order translation, scale, rotation. The rotation is a quaternion
    // with its scalar part first, so (1, 0, 0, 0) means no rotation.
    check(text_of(parts[0]) == "(1, 2, 3)" && text_of(parts[1]) == "(2, 2, 2)" && text_of(parts[2]) == "(1, 0, 0, 0)",
          "decomposed parts");
    // This constructor gives a matrix whose determinant is zero, so Inverse has to raise
    // InvalidOperationException and return null instead of dividing by it.
    Handle zero = keep(get<Make0>(kMatrix4, "ctor_005_Matrix4")());
    int before = exceptions;
    check(inverse(zero) == nullptr && exceptions == before + 1 && last_type == u"System.InvalidOperationException",
          "a singular matrix has no inverse");
    // A matrix from an array needs the array.
    before = exceptions;
    Handle from_array = get<Handle (*)(void*)>(kMatrix4, "ctor_003_Matrix4")(nullptr);
    check(!from_array && exceptions == before + 1 && last_type == u"System.ArgumentNullException",
          "Matrix4 from no array");

    // --- Quaternion ------------------------------------------------------------------
    auto from_angle_axis = get<Handle (*)(double, const HandleRef*)>(kQuaternion, "call_000_FromAngleAxis");
    HandleRef rz = value(z);
    Handle q = keep(from_angle_axis(M_PI / 2, &rz));
    double angle = 0;
    Handle axis = nullptr;
    // Takes the quaternion apart again into the quarter turn and the axis it was built from. The
    // angle goes through trigonometric functions and is compared with near(), while the axis must
    // print exactly as (0, 0, 1). It arrives as a new handle to release.
    get<void (*)(Handle, double*, Handle*)>(kQuaternion, "call_000_ToAngleAxis")(q, &angle, &axis);
    check(near(angle, M_PI / 2) && axis && text_of(keep(axis)) == "(0, 0, 1)", "Quaternion angle and axis");
    auto from_euler = get<Make3>(kQuaternion, "call_000_FromEulerAngle");
    Handle qe = keep(from_euler(0.1, 0.2, 0.3));
    Handle angles = keep(get<Unary>(kQuaternion, "call_000_EulerAngles")(qe));
    // The angles come back as a Vector3, so Vector3's item delegate reads them. They are compared
    // as numbers and not as text, because the trip through the quaternion may change the last
    // digits.
    double components[3] = {};
    for (int i = 0; i < 3; ++i)
        get_item(angles, i, &components[i]);
    check(near(components[0], 0.1) && near(components[1], 0.2) && near(components[2], 0.3),
          "Euler angles round trip: " + text_of(angles));
    Handle rotation = keep(get<Unary>(kQuaternion, "call_000_ToMatrix")(qe));
    HandleRef rangles = value(angles);
    // Builds the matrix straight from the same Euler angles and compares two elements with the one
    // made by way of the quaternion. They agree only when both paths apply the three rotations in
    // the same order and direction.
    Handle euler_matrix = keep(get<Handle (*)(const HandleRef*)>(kMatrix4, "call_000_RotateFromEuler")(&rangles));
    auto m00 = get<Getter>(kMatrix4, "get_m00");
    auto m21 = get<Getter>(kMatrix4, "get_m21");
    check(near(m00(rotation), m00(euler_matrix)) && near(m21(rotation), m21(euler_matrix)),
          "Quaternion.to_matrix agrees with Matrix4.rotate_from_euler");

    // --- BoundingBox ------------------------------------------------------------------
    Handle box = keep(get<Make0>(kBoundingBox, "ctor_003_BoundingBox")());
    auto extent = get<int32_t (*)(Handle)>(kBoundingBox, "get_Extent");
    auto merge = get<void (*)(Handle, double, double, double)>(kBoundingBox, "call_003_Merge");
    // Extent is 0 for a box that holds nothing, 1 for one with corners and 2 for the infinite one.
    // A new box begins at 0, so the first point merged into it becomes both corners.
    check(extent(box) == 0 && text_of(box) == "Null", "an empty box");
    merge(box, 1, 2, 3);
    // After (1, 2, 3) and (-1, 0, 0) each axis keeps its smaller and larger value: x runs from -1
    // to 1, y from 0 to 2, z from 0 to 3.
    merge(box, -1, 0, 0);
    check(extent(box) == 1 && text_of(box) == "((-1, 0, 0), (1, 2, 3))", "merged box: " + text_of(box));
    auto contains = get<uint8_t (*)(Handle, const HandleRef*)>(kBoundingBox, "call_000_Contains");
    // a is (1, 2, 3), exactly the maximum corner, so this also shows that the bounds are
    // inclusive; b at (4, 5, 6) lies outside.
    check(contains(box, &ra) == 1 && contains(box, &rb) == 0, "BoundingBox.contains");
    Handle infinite = keep(get<Make0>(kBoundingBox, "getsa_Infinite")());
    check(text_of(infinite) == "Infinite" && extent(infinite) == 2, "the infinite box");

    // --- Rect --------------------------------------------------------------------------
    Handle rect = keep(get<Handle (*)(int32_t, int32_t, int32_t, int32_t)>(kRect, "ctor_000_Rect")(1, 2, 3, 4));
    // Right is derived from the stored fields as X + Width = 1 + 3 = 4.
    check(text_of(rect) == "{X=1,Y=2,Width=3,Height=4}" && get<int32_t (*)(Handle)>(kRect, "get_Right")(rect) == 4,
          "Rect");

    // --- the generic handler on a property bag ----------------------------------------------
    Handle bag = keep(generic_object("Zantor.Vantrel.Utilities.Vector3"));
    auto bag_set = reinterpret_cast<Setter>(generic_delegate(kVector3.c_str(), "set_X"));
    auto bag_get = reinterpret_cast<Getter>(generic_delegate(kVector3.c_str(), "get_X"));
    check(bag && bag_get && bag_set && bag_get(bag) == 0, "a property reads 0 before it is set");
    // Empties the journal so that the next take holds just the two calls below. Entries are
    // separated by a newline with none after the last, and the whole text is compared, so another
    // generic call in between would break the test.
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
    // The default Minimum is an equal value on both reads but in a separate box each time, so
    // changing one box cannot alter the property or the other copy.
    check(min1 && min2 && min1 != min2 && is_equals(min1, &rmin2) == 1, "a value-typed property reads fresh copies");


    // --- every stand-in code through its exact C signature ------------------------------
    auto catalogue_extra = symbol<int (*)(const char*)>(bridge, "standin_catalogue_extra");
    auto new_implementation = symbol<void* (*)(const char*)>(bridge, "standin_new_implementation");
    // Opens the way for codes() and codes_of(), which call through this pointer. The synthetic
    // classes themselves become available with standin_catalogue_extra below.
    generic_of = generic_delegate;
    get_type = get<object_host_fn::GetType>(objects, "GetObjType");
    // Compared again after the last generic call. None of the calls in between is meant to raise,
    // not even those that only return defaults.
    const int exceptions_before = exceptions;
    check(catalogue_extra(kCodesCatalogue) == 0, "the synthetic catalogue is understood");
    Handle codes_self = keep(codes<Make0>("ctor_000_Codes")());
    check(type_name(codes_self) == "Check.Codes", "generic constructor: " + type_name(codes_self));
    // Several values lie outside the range of the type they could be confused with: 54321 does not
    // fit int16, 4000000000 does not fit int32 and 200 does not fit int8. A wrong width or sign
    // extension in a closure would therefore change what is read back.
    round_trip<double>(codes_self, "F64", -1.25);
    round_trip<float>(codes_self, "F32", 0.5f);
    round_trip<int16_t>(codes_self, "I16", -12345);
    round_trip<uint16_t>(codes_self, "U16", 54321);
    round_trip<int32_t>(codes_self, "I32", -2000000000);
    round_trip<uint32_t>(codes_self, "U32", 4000000000u);
    round_trip<int64_t>(codes_self, "I64", -9000000000000000000LL);
    round_trip<uint8_t>(codes_self, "U8", 200);
    round_trip<int32_t>(codes_self, "Axis", 2);
    round_trip<uint8_t>(codes_self, "Small", 3);

    // Optional arguments: {has_value, value} by value; a pointer to {has_value, HandleRef*}.
    struct OptionalCase {
        const char* setter;
        const char* getter;
        OptionalInt32 argument;
        int32_t read;
    } optionals[] = {{"set_Count", "get_Count", {1, -7}, -7},
                     {"set_Count", "get_Count", {0, 0}, 0},
                     {"set_Side", "get_Side", {1, 1}, 1},
                     {"set_Side", "get_Side", {0, 0}, 0}};
    for (const OptionalCase& item : optionals) {
        codes<void (*)(Handle, OptionalInt32)>(item.setter)(codes_self, item.argument);
        check(codes<int32_t (*)(Handle)>(item.getter)(codes_self) == item.read,
              std::string(item.setter) + " with has_value " + std::to_string(item.argument.has_value));
    }
    auto set_where = codes<void (*)(Handle, const OptionalStructRef*)>("set_Where");
    auto get_where = codes<Unary>("get_Where");
    HandleRef where_value = value(b);
    // The struct goes by pointer to a flag and a pointer to the HandleRef, so where_value must
    // stay alive as long as where is used.
    OptionalStructRef where{1, &where_value};
    set_where(codes_self, &where);
    Handle stored = keep(get_where(codes_self));
    // The property holds its own copy: the handle read back differs from b but compares equal to
    // it, so later changes to b cannot reach the stored value.
    check(stored && stored != b && is_equals(stored, &rb) == 1, "an optional struct argument is stored as a copy");
    where.has_value = 0;
    set_where(codes_self, &where);
    check(get_where(codes_self) == nullptr, "an absent optional struct is stored as null");

    // Optional Booleans, int32 and enum results come back in their 8-byte form,
    // DateTimes as {has_value, the object .NET built}.
    struct OptionalBoolCase {
        OptionalBool argument;
        int32_t has_value;
        uint8_t read;
    } booleans[] = {{{1, 1}, 1, 1}, {{1, 0}, 1, 0}, {{0, 0}, 0, 0}};
    for (const OptionalBoolCase& item : booleans) {
        codes<void (*)(Handle, OptionalBool)>("set_Fold")(codes_self, item.argument);
        OptionalBool read = codes<OptionalBool (*)(Handle)>("get_Fold")(codes_self);
        check(read.has_value == item.has_value && (!read.has_value || read.value == item.read),
              "an optional Boolean reads back " + std::to_string(item.argument.has_value) + "/" +
                  std::to_string(item.argument.value));
    }
    // Unlike get_Count, these getters return the optional record itself, so absent and zero can be
    // told apart. The three reads follow the property from never set, through 2, to cleared.
    for (const char* name : {"Total", "Up"}) {
        const std::string setter = std::string("set_") + name, getter = std::string("get_") + name;
        OptionalInt32 unset = codes<OptionalInt32 (*)(Handle)>(getter.c_str())(codes_self);
        codes<void (*)(Handle, OptionalInt32)>(setter.c_str())(codes_self, OptionalInt32{1, 2});
        OptionalInt32 set = codes<OptionalInt32 (*)(Handle)>(getter.c_str())(codes_self);
        codes<void (*)(Handle, OptionalInt32)>(setter.c_str())(codes_self, OptionalInt32{0, 0});
        OptionalInt32 cleared = codes<OptionalInt32 (*)(Handle)>(getter.c_str())(codes_self);
        check(unset.has_value == 0 && set.has_value == 1 && set.value == 2 && cleared.has_value == 0,
              std::string("an optional int32 result of ") + name);
    }
    // The DateTime builder travels in a table of callback tables, placed at the index
    // kValueBuilders, with the other entries left null. Both records are locals of main and so
    // outlast the calls that use them. The table must be registered before get_When has a date to
    // return.
    ValueBuilders builders{};
    builders.build_datetime = &fake_datetime;
    const void* statics[kStaticCallbackTableCount + 1] = {};
    statics[kValueBuilders] = &builders;
    get<exchange_host_fn::SetTable>(exchange, "SetPyStaticCallbacks")(statics);
    auto set_when = codes<void (*)(Handle, const OptionalDateTime*)>("set_When");
    auto get_when = codes<OptionalObject (*)(Handle)>("get_When");
    // The three reads cover a property never set, one holding ticks and one cleared again. Only
    // the middle one builds an object, whose text must carry the same ticks that went in.
    OptionalObject never = get_when(codes_self);
    OptionalDateTime when{1, 630822816000000000LL};
    set_when(codes_self, &when);
    OptionalObject read_when = get_when(codes_self);
    when = OptionalDateTime{0, 0};
    set_when(codes_self, &when);
    OptionalObject cleared_when = get_when(codes_self);
    check(never.has_value == 0 && read_when.has_value == 1 && read_when.object &&
              read_when.object->text == u"ticks=630822816000000000" && cleared_when.has_value == 0,
          "an optional DateTime reads back");
    journal_take();
    OptionalDateTime at{1, 42};
    HandleRef stream_ref{kHandleObject, nullptr};
    // Mixes the two ways optionals are passed: the DateTime by pointer, the Boolean as an 8-byte
    // record by value. The stream argument is a null reference, yet the result must still name a
    // stream object.
    HandleRef opened = codes<HandleRef (*)(Handle, const HandleRef*, const OptionalDateTime*, OptionalBool)>(
        "call_000_Open")(codes_self, &stream_ref, &at, OptionalBool{1, 1});
    // Copied into a string at once, so the text compared below does not depend on the pointer the
    // journal returned.
    const std::string open_journal = journal_take();
    check(opened.kind == kHandleObject && type_name(keep(opened.pointer)) == "System.IO.Stream",
          "a stream result is a HandleRef of a stream: " + type_name(opened.pointer));
    check(open_journal.find("; opt datetime 42; opt uint8 1)") != std::string::npos,
          "optional arguments are decoded: " + open_journal);

    // Argument-only tables answer for objects of their own type.
    Handle array_object = keep(generic_object("Zantor.WrpGen.Generic.SiApiArray_0C0DE5C0"));
    // This table's member line takes "obj:", a bare handle, while the enumerable one takes "ref:",
    // a pointer to a HandleRef. The two function types differ for that reason, though the member
    // has the same name.
    auto array_assignable = codes_of<int32_t (*)(Handle)>("Zantor.WrpGen.Generic.SiApiArray_0C0DE5C0",
                                                          "btp_IsAssignable");
    auto enumerable_assignable = codes_of<int32_t (*)(const HandleRef*)>(
        "Zantor.WrpGen.Generic.SiApiEnumerable_0C0DE5C0", "btp_IsAssignable");
    HandleRef array_ref{kHandleObject, array_object};
    check(array_assignable(array_object) == 1 && array_assignable(plain) == 0, "an argument-only array table");
    check(enumerable_assignable(&array_ref) == 0 && enumerable_assignable(&robj) == 0,
          "an argument-only enumerable table refuses other types");

    // Every argument code at once, as the journal decodes it.
    using Arguments = void (*)(Handle, double, float, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint8_t,
                               const StringRef*, const ByteBufferRef*, const VariantRef*, const HandleRef*,
                               const HandleRef*, Handle, int32_t, uint8_t, OptionalInt32, OptionalInt32,
                               OptionalInt32, const OptionalStructRef*, void*);
    Handle named = keep(new_implementation("named"));
    HandleRef rnamed{kHandleObject, named};
    StringRef word = ascii("word");
    uint8_t raw[3] = {1, 2, 3};
    ByteBufferRef buffer{};
    buffer.data = raw;
    buffer.length = 3;
    VariantRef nothing{};
    HandleRef optional_target = value(a);
    OptionalStructRef optional_struct{1, &optional_target};
    journal_take();
    // Neighbouring numbers all differ, so a shifted or swapped argument would show in the journal.
    // Signed types get negative values to test their sign extension.
    codes<Arguments>("call_000_Arguments")(codes_self, 1.5, 2.5f, -3, 4, -5, 6, -7, 8, &word, &buffer, &nothing,
                                            &rnamed, &ra, plain, 2, 1, OptionalInt32{1, 9}, OptionalInt32{0, 0},
                                            OptionalInt32{1, 3}, &optional_struct, nullptr);
    const std::string arguments = journal_take();
    // Fragments and not the whole line: the text between them describes the string, variant and
    // object arguments. The byte-sized optional enum, passed as {1, 3}, must be decoded by its own
    // width as "opt uint8 3".
    const char* const decoded[] = {"Check.Codes.call_000_Arguments(this kind=0 handle type=Check.Codes; ",
                                   "; double 1.5; float 2.5; int16 -3; uint16 4; int32 -5; uint32 6; int64 -7; "
                                   "uint8 8; ",
                                   "; bytes length=3; ",
                                   "; int32 2; uint8 1; opt int32 9; opt absent value=0; opt uint8 3; opt ",
                                   "type=Zantor.Vantrel.Utilities.Vector3; pointer)"};
    for (const char* part : decoded)
        check(arguments.find(part) != std::string::npos, std::string("argument journal has '") + part + "': " + arguments);
    check(arguments.find("type=" + std::string("Standin.InterfaceImplementation")) != std::string::npos,
          "an interface argument is decoded: " + arguments);

    // Out parameters receive defaults.
    double out_f64 = 9;
    float out_f32 = 9;
    int32_t out_i32 = 9;
    uint8_t out_u8 = 9;
    Handle out_ref = nullptr, out_obj = nullptr;
    uint8_t answer = codes<uint8_t (*)(Handle, double*, float*, int32_t*, uint8_t*, Handle*, Handle*)>(
        "call_000_Outs")(codes_self, &out_f64, &out_f32, &out_i32, &out_u8, &out_ref, &out_obj);
    check(answer == 0 && out_f64 == 0 && out_f32 == 0 && out_i32 == 0 && out_u8 == 0, "scalar out parameters");
    check(type_name(keep(out_ref)) == "Zantor.Vantrel.Utilities.Vector3" && type_name(keep(out_obj)) == "System.Object",
          "object out parameters");

    // Handle results: bare handles and HandleRef records by value.
    struct HandleCase {
        const char* delegate;
        const char* type;
    } handles[] = {{"call_000_Interface", "Zantor.Vantrel.INamedObject+GenericImplementation"},
                   {"call_000_Collection", "Check.SiApiEnumerable_Thing"},
                   {"call_000_Object", "System.Object"}};
    for (const HandleCase& item : handles) {
        Handle result = keep(codes<Unary>(item.delegate)(codes_self));
        check(type_name(result) == item.type, std::string(item.delegate) + " gives " + type_name(result));
    }
    // The catalogue names these types without a namespace. "Vector3" is found as the registered
    // Zantor.Vantrel.Utilities.Vector3, while ThingList, which has no such match, keeps its short
    // name.
    struct RecordCase {
        const char* delegate;
        const char* type;
    } records[] = {{"call_000_Record", "Zantor.Vantrel.Utilities.Vector3"},
                   {"get_Items", "ThingList"}};
    for (const RecordCase& item : records) {
        HandleRef result = codes<HandleRef (*)(Handle)>(item.delegate)(codes_self);
        check(result.kind == kHandleObject && type_name(keep(result.pointer)) == item.type,
              std::string(item.delegate) + " gives kind " + std::to_string(result.kind) + ", " +
                  type_name(result.pointer));
    }
    // Both reads name equal objects through different handles, so each of the two has to be
    // released on its own.
    HandleRef items1 = codes<HandleRef (*)(Handle)>("get_Items")(codes_self);
    HandleRef items2 = codes<HandleRef (*)(Handle)>("get_Items")(codes_self);
    check(items1.pointer && items2.pointer && items1.pointer != items2.pointer &&
              is_equals(keep(items1.pointer), &items2) == 1 && keep(items2.pointer),
          "a record property keeps its object");
    // A constant takes no instance, so the function type has no parameters at all. The rule for
    // handles is the same as for the property above.
    HandleRef empty1 = codes<HandleRef (*)()>("getsa_Empty")();
    HandleRef empty2 = codes<HandleRef (*)()>("getsa_Empty")();
    check(empty1.kind == kHandleObject && empty1.pointer && empty2.pointer && empty1.pointer != empty2.pointer &&
              is_equals(keep(empty1.pointer), &empty2) == 1 && type_name(keep(empty2.pointer)) == "ThingList",
          "a record constant is one object");
    // The record comes back by value, so the declared return type decides where the caller looks
    // for it; returning a plain handle here would misread the flag as the pointer.
    OptionalHandle optional = codes<OptionalHandle (*)(Handle)>("call_000_Optional")(codes_self);
    check(optional.has_value == 0 && optional.handle == nullptr, "an optional result has no value");
    // The generic handler builds this string through the registered callback, so the object
    // belongs to made and needs no release.
    PyObject* text = codes<PyObject* (*)(Handle)>("call_000_Text")(codes_self);
    check(text && text->text.empty(), "a str result is an empty text");
    check(codes<PyObject* (*)(Handle)>("call_000_Variant")(codes_self) == nullptr, "a variant result is None");
    check(codes<void* (*)(Handle)>("call_000_Pointer")(codes_self) == nullptr, "a pointer result is null");
    check(codes<void* (*)(Handle, void*)>("call_000_Unknown")(codes_self, raw) == nullptr,
          "an unknown result is null");
    check(exceptions == exceptions_before, "no generic call raised: " + narrow(last_message));

    // The load reads only the class lines; a typed function is checked
    // against its member's line alone. Read whole, every member gives the
    // same signature as that check does.
    auto read = symbol<void (*)(int*, int*, int*)>(bridge, "standin_catalogue_read");
    auto verify = symbol<int (*)()>(bridge, "standin_catalogue_verify");
    int classes = 0, indexed = 0, members_read = 0;
    // This first reading must come before verify(), which reads the member lines of every class.
    // By now only the classes used so far have been read, so indexed is still below classes.
    read(&classes, &indexed, &members_read);
    check(classes > 400 && indexed < classes, "the member lines of a class are read on first use (" +
                                                  std::to_string(indexed) + " of " + std::to_string(classes) + ")");
    check(verify() == 0, "every member's line gives the signature of its codes");
    read(&classes, &indexed, &members_read);
    check(indexed == classes && members_read > 4000, "every class is read");
    // Comes after verify() on purpose: a typed function waits unchecked until its class is first
    // read, so a refusal can be counted only then. With every class read, a zero here covers all
    // typed functions.
    check(counter("Standin.Catalogue.SignatureMismatch") == 0, "every typed function has its catalogue signature");
    check(counter("Standin.Catalogue.UnknownDelegate") == 0, "every typed function is catalogued");

    // Releases each kept handle once, type handles included. It has to follow every use of a
    // handle and come before the live count is compared.
    for (Handle handle : owned)
        free_instance(handle);
    // More handles than at the start means one was never kept. The difference in the message tells
    // how many.
    check(live() == live_before, "every handle released (" + std::to_string(live() - live_before) + " left)");
    // The counterpart of the live count: a handle kept twice, or something kept that is not a
    // handle, would show up here.
    check(bad_releases() == bad_before, "no release of a handle the runtime did not hand out");

    if (failures)
        std::fprintf(stderr, "%d check(s) failed\n", failures);
    else
        std::printf("standin catalogue check: ok\n");
    return failures ? 1 : 0;
}
