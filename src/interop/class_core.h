// The common behaviour of the generated class wrappers, written once: the
// constructor slot, overload dispatch, result boxing, the value-struct
// argument converter, the bridge methods and item access. Generated code
// describes each class with a traits struct and instantiates these templates;
// it only spells out what differs per member (arguments, delegate, result).
//
// A traits struct C provides:
//   static const BindingTable<N>& table();       the class's binding table
//   static int ensure_ready();                    0, or -1 with the readiness TypeError
//   static PyTypeObject* type();                  the wrapper type
//   static constexpr const char* kShortName;      for the "can't build" texts
// and the slot positions of its "btp_" delegates:
//   value structs     static constexpr int kTypeOf, kCastTo, kCastFrom, kReInterpretObj, kCastAs,
//                         kIsAssignable, kGetTpExtraBind, kGetTpExtraTie;   -1 when absent
//   reference classes static constexpr size_t kTypeOf, kCastTo, kReInterpretObj, kCastAs,
//                         kIsAssignable;   kNoDelegate when absent
//                     static constexpr HandleForm kCastAsForm, kIsAssignableForm;   (Bare)
//                     which makes C a traits class of BridgeMethods (bridge_methods.h) too.
#pragma once

#include <Python.h>

#include <vector>

#include "interop/binding.h"
#include "interop/bridge_methods.h"
#include "interop/converters.h"
#include "interop/records.h"
#include "interop/siblings.h"
#include "interop/value_callbacks.h"
#include "interop/wrapper.h"

namespace vantrel {

// The keyword lists of the argument parser are char** before 3.13.
inline char** keyword_list(const char* const* keywords) { return const_cast<char**>(keywords); }

// ---------------------------------------------------------------------------
// Instances
// ---------------------------------------------------------------------------

// tp_new of every generated class: the readiness check, then an unbound
// instance of the class's kind. The arguments are ignored.
template <int (*EnsureReady)(), int32_t Kind>
PyObject* class_new(PyTypeObject* type, PyObject*, PyObject*) {
    if (EnsureReady() != 0) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    auto* wrapper = reinterpret_cast<WrapperObject*>(self);
    wrapper->handle = nullptr;
    wrapper->kind = Kind;
    return self;
}

// Stores the handle a constructor delegate returned, releasing the handle a
// second __init__ replaces once the new one is stored. When .NET raised, the
// object keeps the handle it had and a returned handle is released. 0, or -1
// with the error.
int finish_constructor(PyObject* self, ClrHandle handle);

// ---------------------------------------------------------------------------
// Overload dispatch
// ---------------------------------------------------------------------------

// Tries the overloads of one member in order and calls the first whose
// arguments convert. The generated function writes each overload as a block
// that converts its arguments with parse() and, when they convert, calls the
// delegate and returns; the blocks sit in a loop that runs again only when
// every overload failed, to collect the texts of the failure:
//
//     Overloads overloads(args, kwargs);
//     do {
//         { ...locals...; if (overloads.parse(keywords, converter, &target, ...)) { call; return; } }
//         ...
//     } while (overloads.again());
//     return overloads.fail();
//
// The search costs what the call costs. An overload that cannot take the
// call's shape (more positional arguments than it has, a keyword it does not
// have or that repeats a positional one, a required argument given neither
// way) is skipped without converting anything. The others convert their
// arguments, in the order the interpreter's argument parser would, and a
// refusal for the type (refuse_type) is written down rather than raised.
// The second pass runs only when every overload failed: it parses the
// skipped overloads with the interpreter's parser, which gives their exact
// texts; fail() then raises TypeError whose value is the list of the texts
// of all overloads in order. No overload is parsed twice in one call, so a
// converter runs at most once per overload.
//
// Every argument is required; each converter follows the "O&" protocol.
class Overloads {
public:
    Overloads(PyObject* args, PyObject* kwargs)
        : args_(args), kwargs_(kwargs), given_(static_cast<size_t>(PyTuple_GET_SIZE(args))),
          keywords_(kwargs != nullptr && PyDict_Size(kwargs) != 0) {}
    Overloads(const Overloads&) = delete;
    Overloads& operator=(const Overloads&) = delete;
    ~Overloads();

    using Converter = int (*)(PyObject*, void*);

    // Converts the arguments of the next overload into the targets of its
    // converter and target pairs; true when they all convert.
    template <typename... Outputs>
    bool parse(const char* const* keywords, Outputs... outputs) {
        static_assert(sizeof...(Outputs) % 2 == 0, "a converter and a target for each argument");
        constexpr size_t count = sizeof...(Outputs) / 2;
        static_assert(count <= kMostArguments, "too many arguments for one overload");
        if (texts_pass_) {
            if (!next_is_skipped()) return false;
            return parse_skipped(PyArg_ParseTupleAndKeywords(args_, kwargs_, format_of(count),
                                                             keyword_list(keywords), outputs...));
        }
        // Without keywords the shape is the count of positional arguments.
        if (!keywords_ && given_ != count) {
            skip();
            return false;
        }
        Argument arguments[count + 1];
        collect(arguments, outputs...);
        return convert(keywords, arguments, count);
    }

    // An overload that waits for a class not wrapped yet keeps its place in
    // the order: parsed for its failure text (its waiting arguments refuse
    // every object), never called.
    template <typename... Outputs>
    void refuse(const char* const* keywords, Outputs... outputs) {
        if (parse(keywords, outputs...)) keep_waiting_parsed();
    }

    // After a pass in which every overload failed: true once, when some were
    // skipped, for the pass that parses them.
    bool again();

    // Raises the TypeError of the collected texts; returns null.
    PyObject* fail();
    // As fail() for slots that report -1.
    int fail_int() {
        fail();
        return -1;
    }

private:
    static constexpr size_t kMostArguments = 32;
    static constexpr size_t kInlineOverloads = 8;

    struct Argument {
        Converter converter;
        void* target;
    };

    // What became of one overload: skipped for its shape, failed with an
    // error (kept as fetched, normalised only for the text) or refused for a
    // type (the refusal's format, name and the refused object's type).
    struct Outcome {
        enum Kind : unsigned char { kSkipped, kError, kRefused } kind;
        PyObject* type;
        PyObject* value;
        PyObject* traceback;
        const char* format;
        const char* name;
    };

    static const char* format_of(size_t count);

    static void collect(Argument*) {}
    template <typename Target, typename... Rest>
    static void collect(Argument* argument, Converter converter, Target* target, Rest... rest) {
        *argument = Argument{converter, static_cast<void*>(target)};
        collect(argument + 1, rest...);
    }

    bool convert(const char* const* keywords, const Argument* arguments, size_t count);
    bool next_is_skipped();
    bool parse_skipped(int parsed);
    void keep_waiting_parsed();
    Outcome& add(Outcome::Kind kind) {
        if (count_ >= kInlineOverloads) more_.emplace_back();
        Outcome& outcome = at(count_++);
        outcome = Outcome{kind, nullptr, nullptr, nullptr, nullptr, nullptr};
        return outcome;
    }
    // A skipped outcome holds nothing until the second pass keeps its error.
    void skip() {
        add(Outcome::kSkipped);
        skipped_ = true;
    }
    Outcome& at(size_t index) { return index < kInlineOverloads ? inline_[index] : more_[index - kInlineOverloads]; }
    void keep_error(Outcome& outcome);

    PyObject* args_;
    PyObject* kwargs_;
    size_t given_;  // positional arguments
    bool keywords_; // any keyword arguments
    bool texts_pass_ = false;
    size_t count_ = 0;    // outcomes of the first pass
    size_t position_ = 0; // the next overload in the second pass
    bool skipped_ = false; // any overload skipped in the first pass
    ConversionProbe* probe_ = nullptr; // this thread's, once an overload converts
    Outcome inline_[kInlineOverloads];
    std::vector<Outcome> more_;
};

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

// Each turns what a delegate returned into a new reference, or null with the
// pending error: a .NET error beats any value, and what a failed call
// returned (a handle, an object) is released.

// None, or null with the pending error (void delegates).
PyObject* none_result();
// A float of a double or float result.
PyObject* float_result(double value);
// An int of an integer result of up to 64 bits (int16 to int64, uint32).
PyObject* int_result(int64_t value);
// True or False of a one-byte truth value.
PyObject* bool_result(uint8_t value);

// A finished Python object built by the host (a str, bytearray, datetime or
// any value); a null result with no error pending stands for a .NET null.
PyObject* object_result(PyObject* object);

// An Object result: a new pymirth Object holding the handle (None for null).
PyObject* Object_result(ClrHandle handle);
// A Type result: a new pymirth Type holding the handle (None for null).
PyObject* type_result(ClrHandle handle);

// A delegate's handle result boxed into the declared class (None for null);
// with an error pending the handle is released and the call fails.
PyObject* handle_result(PyTypeObject* type, ClrHandle handle);

// A collection a delegate returns as a HandleRef by value: kind 2 is the
// Python object itself (a new reference to it); otherwise a null pointer gives
// None and a handle is boxed into the declared collection type. With an error
// pending a handle is released and the call fails.
PyObject* handle_ref_result(PyTypeObject* type, HandleRef result);

// A stream a delegate returns as a HandleRef by value, boxed by
// StreamWrapper_box: kind 6 the object .NET built (its reference), kind 2 the
// Python stream .NET was given, otherwise a new _StreamWrapper over the
// handle (None for null). With an error pending a handle or an object handed
// over is released and the call fails.
PyObject* stream_result(HandleRef result);

// The optional object a delegate returns by value: a flag, then the handle.
struct OptionalHandle {
    int32_t has_value;
    ClrHandle handle;
};
static_assert(sizeof(OptionalHandle) == 16, "the optional record is two words");

// An optional handle result boxed into the declared class: no value or a null
// handle gives None; with an error pending the handle is released and the
// call fails.
PyObject* optional_handle_result(PyTypeObject* type, OptionalHandle result);

// Optional int32 and Boolean results (by value): None without a value, else
// the int or the bool.
PyObject* optional_int_result(OptionalInt32 result);
PyObject* optional_bool_result(OptionalBool result);
// An optional object result: None without a value, else the object .NET built
// (released when an error is pending).
PyObject* optional_object_result(OptionalObject result);

// ---------------------------------------------------------------------------
// Value-struct argument converter
// ---------------------------------------------------------------------------

// The argument of an overload that waits for a class not wrapped yet: the
// converter refuses every object, None included, with the text the class's
// own converter gives ("can't build <class> value from '%s'").
struct WaitingClass {
    const char* short_name;
};
int waiting_class_from_python(PyObject* object, void* out);

template <class C>
int value_from_python(PyObject* object, void* out) {
    auto* ref = static_cast<HandleRef*>(out);
    if (Py_TYPE(object) == C::type()) {
        ref->kind = kHandleStruct;
        ref->pointer = handle_of(object);
        return 1;
    }
    if (extract_handle(object, ref)) {
        if (C::ensure_ready() != 0) return 0;
        const int32_t assignable = C::table().template get<int32_t (*)(const HandleRef*)>(C::kIsAssignable)(ref);
        if (PyErr_Occurred()) return 0;
        if (assignable != 0) return 1;
    }
    return refuse_class_argument(object, out, C::kShortName);
}

// The converter of an optional value-struct argument (`<Name>_from_python_optional`):
// the caller zeroes the record's flag and points its target at a HandleRef of
// its own. None leaves the flag 0; anything else goes through the class's
// converter into the target and sets the flag. 1, or 0 with the error.
template <class C>
int value_from_python_optional(PyObject* object, void* out) {
    auto* record = static_cast<OptionalStructRef*>(out);
    if (object == Py_None) return 1;
    if (!value_from_python<C>(object, record->target)) return 0;
    record->has_value = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Optional int32, Boolean and DateTime arguments
// ---------------------------------------------------------------------------

// The converter record of an optional int32 (the layout of OptionalEnumRef):
// the caller zeroes has_value and points target at its int32.
struct OptionalInt32Ref {
    int32_t has_value;
    int32_t* target;
};

// None leaves the record untouched; anything else goes through
// int32_from_python into *target and sets has_value. 1, or 0 with the error.
int int32_from_python_optional(PyObject* object, void* record);

// An optional Boolean (the record is .NET's 8-byte value, zeroed by the
// caller): None leaves it untouched; anything else goes through
// bool_from_python into its value and sets has_value. 1, or 0 with the error.
int bool_from_python_optional(PyObject* object, void* record);

// An optional DateTime (an OptionalDateTime the caller zeroes, passed to
// .NET by pointer): None leaves it untouched; anything else goes through
// datetime_from_python into its ticks and sets has_value. 1, or 0 with the
// error.
int datetime_from_python_optional(PyObject* object, void* record);

// The 8-byte form .NET receives from a converter record.
template <class Record>
OptionalInt32 optional_int32_of(const Record& record) {
    return OptionalInt32{record.has_value, record.has_value ? *record.target : 0};
}

// ---------------------------------------------------------------------------
// Reference-class argument converter
// ---------------------------------------------------------------------------

// None is a null handle; an instance of the class (or of a subclass) gives its
// own handle without asking .NET; another object carrying a reference handle
// is accepted when the class is ready and its btp_IsAssignable says so; an
// error .NET raised in btp_IsAssignable stands. Anything else: TypeError
// "can't build <class> value from '<type>'".
template <class C>
int reference_from_python(PyObject* object, void* out) {
    auto* handle = static_cast<ClrHandle*>(out);
    if (object == Py_None) {
        *handle = nullptr;
        return 1;
    }
    if (PyObject_TypeCheck(object, C::type())) {
        *handle = handle_of(object);
        return 1;
    }
    ClrHandle found = nullptr;
    if (extract_plain_handle(object, &found)) {
        if (C::ensure_ready() != 0) return 0;
        const int32_t assignable = C::table().template get<int32_t (*)(ClrHandle)>(C::kIsAssignable)(found);
        // A .NET error stands, as in the value-struct converter.
        if (PyErr_Occurred()) return 0;
        if (assignable != 0) {
            *handle = found;
            return 1;
        }
    }
    return refuse_class_argument(object, out, C::kShortName);
}

// _is_assignable of a class without btp_IsAssignable: always False.
PyObject* is_assignable_never(PyObject* cls, PyObject* object);

// ---------------------------------------------------------------------------
// Interface wrappers (.NET interfaces Python code cannot implement)
// ---------------------------------------------------------------------------

// The argument converter of an interface wrapper, into a HandleRef. None is
// {kind 0, null}; every other object, an instance of the wrapper itself
// included, goes through extract_handle, the readiness check (whose failure
// is the only error left) and btp_IsAssignable on the record, which is kept as
// extracted when .NET accepts it. Anything else, whatever .NET left pending:
// TypeError "can't build <interface> value from '<type>'".
template <class C>
int interface_wrapper_from_python(PyObject* object, void* out) {
    auto* ref = static_cast<HandleRef*>(out);
    if (object == Py_None) {
        ref->kind = kHandleObject;
        ref->pointer = nullptr;
        return 1;
    }
    if (extract_handle(object, ref)) {
        if (C::ensure_ready() != 0) return 0;
        const uint8_t assignable = C::table().template get<interop_fn::IsAssignable>(C::kIsAssignable)(ref);
        if (!PyErr_Occurred() && assignable != 0) return 1;
        PyErr_Clear();
    }
    return refuse_class_argument(object, out, C::kShortName);
}

PyObject* extra_pointer_with(void* (*delegate)());

// _qelbind_gettpextrabind() of an interface wrapper: the readiness check,
// then the pointer of the own btp_GetTpExtraBind as a safe handle.
template <class C>
PyObject* interface_wrapper_extra_bind(PyObject*, PyObject*) {
    if (C::ensure_ready() != 0) return nullptr;
    return extra_pointer_with(C::table().template get<void* (*)()>(C::kGetTpExtraBind));
}

// ---------------------------------------------------------------------------
// Bridge methods of the value structs
// ---------------------------------------------------------------------------

// The bridge methods the value structs have beyond the shared family of
// bridge_methods.h: btp_IsAssignable answers an int32, _cast_from goes to
// .NET through btp_CastFrom, and the two extra pointers.
PyObject* is_assignable_with(int32_t (*delegate)(const HandleRef*), PyObject* object);
PyObject* cast_from_with(int32_t (*delegate)(ClrHandle, ClrHandle, ClrHandle*), PyObject* self, PyObject* type);
PyObject* extra_pointer_with(void* (*delegate)());

template <class C>
struct ValueBridge {
    template <typename Fn>
    static Fn slot(int index) {
        return C::table().template get<Fn>(static_cast<size_t>(index));
    }
    static PyObject* type_of(PyObject*, PyObject*) {
        if (C::ensure_ready() != 0) return nullptr;
        return bridge_type_of(slot<interop_fn::TypeOf>(C::kTypeOf));
    }
    static PyObject* cast_to(PyObject*, PyObject* object) {
        if (C::ensure_ready() != 0) return nullptr;
        return bridge_cast_to(C::type(), slot<interop_fn::CastTo>(C::kCastTo), object);
    }
    static PyObject* cast_as(PyObject*, PyObject* object) {
        if (C::ensure_ready() != 0) return nullptr;
        return bridge_cast_as(C::type(), slot<interop_fn::CastAs>(C::kCastAs), object);
    }
    static PyObject* cast_from(PyObject* self, PyObject* type) {
        return cast_from_with(slot<int32_t (*)(ClrHandle, ClrHandle, ClrHandle*)>(C::kCastFrom), self, type);
    }
    static PyObject* reinterpret_obj(PyObject*, PyObject* object) {
        if (C::ensure_ready() != 0) return nullptr;
        return bridge_reinterpret_obj(C::type(), slot<interop_fn::ReInterpretObj>(C::kReInterpretObj), object);
    }
    static PyObject* is_assignable(PyObject*, PyObject* object) {
        if (C::ensure_ready() != 0) return nullptr;
        return is_assignable_with(slot<int32_t (*)(const HandleRef*)>(C::kIsAssignable), object);
    }
    static PyObject* get_tp_extra_bind(PyObject*, PyObject*) {
        if (C::ensure_ready() != 0) return nullptr;
        return extra_pointer_with(slot<void* (*)()>(C::kGetTpExtraBind));
    }
    static PyObject* get_tp_extra_tie(PyObject*, PyObject*) {
        if (C::ensure_ready() != 0) return nullptr;
        return extra_pointer_with(slot<void* (*)()>(C::kGetTpExtraTie));
    }
};

#define VANTREL_METHOD(name, function, flags) \
    { name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)), flags, nullptr }

// ---------------------------------------------------------------------------
// Properties and item access
// ---------------------------------------------------------------------------

// The AttributeError of deleting a property; -1.
int refuse_property_deletion(PyObject* self, const char* property);

// Item access through btp_SqGetItem / btp_SqSetItem. Element conversion by
// the traits E: `using Value`, `static PyObject* to_python(Value)`,
// `static int from_python(PyObject*, void*)`.
int check_int32_index(Py_ssize_t index);
PyObject* item_status_error(int32_t status);

template <class C, class E, int GetSlot>
PyObject* item_get(PyObject* self, Py_ssize_t index) {
    if (check_int32_index(index) < 0) return nullptr;
    typename E::Value value{};
    const int32_t status = C::table().template get<int32_t (*)(ClrHandle, int32_t, typename E::Value*)>(GetSlot)(
        handle_of(self), static_cast<int32_t>(index), &value);
    if (status == 0 && !PyErr_Occurred()) return E::to_python(value);
    E::discard(value);
    return item_status_error(status);
}

template <class C, class E, int SetSlot>
int item_set(PyObject* self, Py_ssize_t index, PyObject* value) {
    if (value == nullptr) {
        PyErr_Format(PyExc_TypeError, "'%.100s' object does not support item deletion", Py_TYPE(self)->tp_name);
        return -1;
    }
    if (check_int32_index(index) < 0) return -1;
    typename E::Value converted{};
    if (!E::from_python(value, &converted)) return -1;
    const int32_t status = C::table().template get<int32_t (*)(ClrHandle, int32_t, typename E::Value)>(SetSlot)(
        handle_of(self), static_cast<int32_t>(index), converted);
    if (status == 0 && !PyErr_Occurred()) return 0;
    item_status_error(status);
    return -1;
}

struct DoubleElement {
    using Value = double;
    static PyObject* to_python(double value) { return PyFloat_FromDouble(value); }
    static int from_python(PyObject* object, void* out) { return double_from_python(object, out); }
    static void discard(double) {}
};

struct FloatElement {
    using Value = float;
    static PyObject* to_python(float value) { return PyFloat_FromDouble(value); }
    static int from_python(PyObject* object, void* out) { return float_from_python(object, out); }
    static void discard(float) {}
};

// Elements that are objects of a wrapped class (read only): each handle is
// boxed into a new instance of the class, None for a null handle; a handle
// that comes with a failure is released. (The element traits of the list
// protocol have their own HandleElement in sequence_protocol.h.)
void release_handle_if_any(ClrHandle handle);
// The same for a value-struct handle.
void release_struct_handle_if_any(ClrHandle handle);

template <PyTypeObject* Type>
struct ClassHandleElement {
    using Value = ClrHandle;
    static PyObject* to_python(ClrHandle value) { return box_handle(Type, value); }
    static void discard(ClrHandle value) { release_handle_if_any(value); }
};

// ---------------------------------------------------------------------------
// Out parameters
// ---------------------------------------------------------------------------

// Stores a converted out value (consumed) at index 0 of its list; a null
// value fails. 0, or -1 with the error.
int store_out(PyObject* list, PyObject* value);

} // namespace vantrel
