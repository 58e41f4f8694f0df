// The sequence machinery of the .NET-backed lists, arrays and collections:
// item and slice access, slice assignment and deletion, the list methods,
// concatenation, repetition, search and ordering, written once as templates.
//
// A collection type instantiates ListProtocol<Traits> (lists and arrays) or
// CollectionProtocol<Traits> (collections without indexing). Traits give:
//   using Element = ...;                  how elements cross (see below)
//   static const ListDelegates<Element, Truth>& delegates();   (CollectionDelegates for collections;
//                                         Truth: the width of the yes/no answers of Remove and
//                                         SqContains, one byte for the untyped interop classes,
//                                         int32 for the generic ones)
//   static constexpr SliceDeletion kSliceDeletion;       lists only
//   static constexpr bool kFixedSize;                    true for arrays: no removal
//
// An Element gives the forms an element takes on the way to .NET and back:
//   using Held;  the converted element, kept on the stack for the call
//   using In;    what a delegate receives (a pointer to Held, or Held itself)
//   using Out;   what a delegate hands back (a new reference, or a handle)
//   static int convert(PyObject*, void* held);    the "O&" converter into Held
//   static In pass(const Held&);
//   static PyObject* to_python(Out);              checked item: null stands for None
//   static PyObject* unchecked_to_python(Out);    item of an unchecked fetch
//   static void discard(Out);                     an item not handed to Python
// VariantElement is the untyped form (VariantRef records out, objects built by
// .NET back); HandleElement<Type, Converter> the form of the generated
// collections, whose elements are bare handles of one wrapped class.
//
// Every operation reads the .NET collection anew; nothing is cached.
#pragma once

#include <Python.h>

#include <cstdint>
#include <type_traits>

#include "interop/converters.h"
#include "interop/records.h"
#include "interop/wrapper.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------

struct VariantElement {
    using Held = VariantRef;
    using In = const VariantRef*;
    using Out = PyObject*;
    static int convert(PyObject* object, void* held) { return variant_from_python(object, held); }
    static In pass(const Held& held) { return &held; }
    static PyObject* to_python(Out item) {
        if (item != nullptr) return item;
        if (PyErr_Occurred()) return nullptr;
        Py_RETURN_NONE;
    }
    static PyObject* unchecked_to_python(Out item);
    static void discard(Out item) { Py_XDECREF(item); }
};

// Elements that are wrapped .NET objects of one class: a null handle is None;
// any other handle becomes a new instance of the class, which owns it.
template <PyTypeObject* Type, int (*Converter)(PyObject*, void*)>
struct HandleElement {
    using Held = ClrHandle;
    using In = ClrHandle;
    using Out = ClrHandle;
    static int convert(PyObject* object, void* held) {
        *static_cast<ClrHandle*>(held) = nullptr;
        return Converter(object, held);
    }
    static In pass(const Held& held) { return held; }
    static PyObject* to_python(Out handle) { return box_handle(Type, handle); }
    static PyObject* unchecked_to_python(Out handle) { return box_handle(Type, handle); }
    static void discard(Out handle);
};

void free_discarded_handle(ClrHandle handle);

template <PyTypeObject* Type, int (*Converter)(PyObject*, void*)>
void HandleElement<Type, Converter>::discard(Out handle) {
    free_discarded_handle(handle);
}

// ---------------------------------------------------------------------------
// Delegates
// ---------------------------------------------------------------------------

// The delegates one list or array type calls, taken from its tables. A
// delegate its class does not have is null (arrays have no Add, ...;
// only the .NET ArrayList reserves room with EnsureCapacity).
template <class E, class Truth = uint8_t>
struct ListDelegates {
    using In = typename E::In;
    using Out = typename E::Out;
    int32_t (*sq_length)(ClrHandle list) = nullptr;
    int32_t (*sq_get_item)(ClrHandle list, int32_t index, Out* out) = nullptr;
    Out (*sq_get_item_no_check)(ClrHandle list, int32_t index) = nullptr;
    int32_t (*sq_set_item)(ClrHandle list, int32_t index, In item) = nullptr;
    void (*sq_set_item_no_check)(ClrHandle list, int32_t index, In item) = nullptr;
    void (*add)(ClrHandle list, In item) = nullptr;
    void (*insert)(ClrHandle list, int32_t index, In item) = nullptr;
    Truth (*remove)(ClrHandle list, In item) = nullptr;
    int32_t (*remove_at)(ClrHandle list, int32_t index) = nullptr;
    int32_t (*pop)(ClrHandle list, int32_t has_index, int32_t index, Out* out) = nullptr;
    void (*clear)(ClrHandle list) = nullptr;
    int32_t (*sq_inplace_concat)(ClrHandle list, const HandleRef* other) = nullptr;
    void (*sq_inplace_repeat)(ClrHandle list, int32_t factor) = nullptr;
    int32_t (*mp_set_items)(ClrHandle list, const HandleRef* value, int32_t start, int32_t count,
                            int32_t step) = nullptr;
    void (*mp_remove_items)(ClrHandle list, int32_t first, int32_t count, int32_t step) = nullptr;
    void (*reverse)(ClrHandle list) = nullptr;
    void (*sort)(ClrHandle list, int32_t reverse) = nullptr;
    int32_t (*index_by)(ClrHandle list, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
                        In item) = nullptr;
    Truth (*sq_contains)(ClrHandle list, In item) = nullptr;
    int32_t (*count_of)(ClrHandle list, In item) = nullptr;
    void (*ensure_capacity)(ClrHandle list, int32_t count) = nullptr;
};

// The delegates of a collection without indexing; the untyped collections
// only read (the changing ones stay null).
template <class E, class Truth = uint8_t>
struct CollectionDelegates {
    using In = typename E::In;
    int32_t (*sq_length)(ClrHandle collection) = nullptr;
    Truth (*sq_contains)(ClrHandle collection, In item) = nullptr;
    int32_t (*count_of)(ClrHandle collection, In item) = nullptr;
    void (*add)(ClrHandle collection, In item) = nullptr;
    Truth (*remove)(ClrHandle collection, In item) = nullptr;
    void (*clear)(ClrHandle collection) = nullptr;
    int32_t (*sq_inplace_concat)(ClrHandle collection, const HandleRef* other) = nullptr;
    void (*sq_inplace_repeat)(ClrHandle collection, int32_t factor) = nullptr;
};

// Fetches a delegate from a binding table into a ListDelegates field:
//   take(d.add, IListWrapper_binding_table(), si_cnt_list::Add);
template <class Fn, class Table>
void take(Fn& field, const Table& table, size_t slot) {
    field = table.template get<Fn>(slot);
}

// The delegates every list and array table has, at the positions its slot
// enumeration `Slot` gives them (SqSetItemNoCheck is spelled two ways across
// the .NET helper classes, so each table takes it itself):
//   take_indexed_delegates<si_array::Slot>(d, ArrayWrapper_binding_table());
template <class Slot, class D, class Table>
void take_indexed_delegates(D& d, const Table& t) {
    take(d.sq_get_item, t, Slot::SqGetItem);
    take(d.sq_get_item_no_check, t, Slot::SqGetItemNoCheck);
    take(d.sq_set_item, t, Slot::SqSetItem);
    take(d.mp_set_items, t, Slot::MpSetItems);
    take(d.reverse, t, Slot::Reverse);
    take(d.sort, t, Slot::Sort);
    take(d.index_by, t, Slot::IndexBy);
    take(d.sq_contains, t, Slot::SqContains);
    take(d.count_of, t, Slot::CountOf);
}

// The delegates of a list that grows and shrinks, beside those above.
template <class Slot, class D, class Table>
void take_resizing_delegates(D& d, const Table& t) {
    take(d.add, t, Slot::Add);
    take(d.insert, t, Slot::Insert);
    take(d.remove, t, Slot::Remove);
    take(d.remove_at, t, Slot::RemoveAt);
    take(d.pop, t, Slot::Pop);
    take(d.clear, t, Slot::Clear);
    take(d.sq_inplace_concat, t, Slot::SqInplaceConcat);
    take(d.sq_inplace_repeat, t, Slot::SqInplaceRepeat);
    take(d.mp_remove_items, t, Slot::MpRemoveItems);
}

// How a slice deletion names its items to MpRemoveItems: always from the
// highest index down with step -|s|, or (the .NET ArrayList) for a step of
// 1 or -1 from the lowest index as a range, still with step -1.
enum class SliceDeletion { FromTop, RangeForUnitStep };

// ---------------------------------------------------------------------------
// Shared pieces (sequence_protocol.cpp)
// ---------------------------------------------------------------------------

// The index-method test: the key's type has nb_index.
bool has_index_method(PyObject* object);
// OverflowError "the index (%zi) is out of the INT32 range"; false.
bool check_int32_index_value(Py_ssize_t value);
bool check_int32_count(Py_ssize_t value);
// The item count through an SqLength delegate: the count, or -1 with the
// error set (SystemError for a negative count reported without one).
Py_ssize_t delegate_length(PyObject* self, int32_t (*sq_length)(ClrHandle));
// True when an error is pending after a delegate whose result is not read.
inline bool delegate_failed() { return PyErr_Occurred() != nullptr; }
// The error of a status other than 0 and the ones the caller handles: the
// host's, or SystemError when the host set none. Null.
PyObject* status_failure(int32_t status);
// IndexError with the text; null.
PyObject* index_error(const char* text);
// ValueError "the collection was modified during the operation"; null.
PyObject* collection_modified();
// TypeError "list indices must be integers or slices, not %.200s"; null.
PyObject* bad_key(PyObject* key);
// ValueError "attempt to assign sequence of size %zd to extended slice of size %zd".
int size_mismatch(Py_ssize_t given, Py_ssize_t count);

// The interpreter's slice rule against a length: start, stop, step and the
// slice length. False with the error set.
struct SliceRange {
    Py_ssize_t start;
    Py_ssize_t stop;
    Py_ssize_t step;
    Py_ssize_t count;
};
bool slice_unpack(PyObject* slice, SliceRange& range);
void slice_adjust(Py_ssize_t length, SliceRange& range);
inline bool slice_range(PyObject* slice, Py_ssize_t length, SliceRange& range) {
    if (!slice_unpack(slice, range)) return false;
    slice_adjust(length, range);
    return true;
}

// A value that is "a sequence with a length": the sequence protocol and a
// length slot (lists, tuples and their subclasses, str, bytes, range,
// wrapped lists, classes with __len__ and __getitem__).
bool is_sized_sequence(PyObject* object);
// A value that can be iterated: an iterator slot, or the sequence protocol
// without a length.
bool is_iterable(PyObject* object);

// What the lists and collections (protocol P) share of their changing
// operations: adding one converted item (false with the error), and
// `x += other` and `x *= factor`, which answer x itself.
template <class P>
bool add_one(PyObject* self, PyObject* item) {
    typename P::Held held{};
    if (!P::E::convert(item, &held)) return false;
    P::d().add(handle_of(self), P::E::pass(held));
    return !delegate_failed();
}

template <class P>
PyObject* inplace_concat(PyObject* self, PyObject* other) {
    PyObject* none = P::extend(self, other);
    if (none == nullptr) return nullptr;
    Py_DECREF(none);
    Py_INCREF(self);
    return self;
}

template <class P>
PyObject* inplace_repeat(PyObject* self, Py_ssize_t factor) {
    if (!check_int32_count(factor)) return nullptr;
    P::d().sq_inplace_repeat(handle_of(self), static_cast<int32_t>(factor));
    if (delegate_failed()) return nullptr;
    Py_INCREF(self);
    return self;
}

// Adds what iter(other) yields through `add(item)` (false with the error).
// True, or false with the error: ValueError "argument must be iterable" when
// iter() gives no iterator and sets no error.
template <class Add>
bool add_iterated(PyObject* other, Add add) {
    PyObject* iterator = PyObject_GetIter(other);
    if (iterator == nullptr) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "argument must be iterable");
        return false;
    }
    bool added = true;
    PyObject* item;
    while (added && (item = PyIter_Next(iterator)) != nullptr) {
        added = add(item);
        Py_DECREF(item);
    }
    Py_DECREF(iterator);
    return added && !PyErr_Occurred();
}

// The item walk of extend: adds the items of a list or tuple, a sized
// sequence or an iterable, in that order of preference, through `add(item)`
// (false with the error); `reserve(count)` is told the count first where it
// is known. A list's or tuple's size is read again at each step and its item
// held while it is added: adding may run code that changes it. ValueError
// "argument must be iterable or sequence" for anything else. None, or null
// with the error.
template <class Add, class Reserve>
PyObject* add_items(PyObject* other, Add add, Reserve reserve) {
    if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) {
        if (!reserve(Py_SIZE(other))) return nullptr;
        for (Py_ssize_t k = 0; k < Py_SIZE(other); ++k) {
            PyObject* item = PySequence_Fast_GET_ITEM(other, k);
            Py_INCREF(item);
            const bool added = add(item);
            Py_DECREF(item);
            if (!added) return nullptr;
        }
        Py_RETURN_NONE;
    }
    if (is_sized_sequence(other)) {
        const Py_ssize_t size = PySequence_Size(other);
        if (size < 0) return nullptr;
        if (!reserve(size)) return nullptr;
        for (Py_ssize_t k = 0; k < size; ++k) {
            PyObject* item = PySequence_GetItem(other, k);
            if (item == nullptr) return nullptr;
            const bool added = add(item);
            Py_DECREF(item);
            if (!added) return nullptr;
        }
        Py_RETURN_NONE;
    }
    if (is_iterable(other)) {
        if (!add_iterated(other, add)) return nullptr;
        Py_RETURN_NONE;
    }
    PyErr_SetString(PyExc_ValueError, "argument must be iterable or sequence");
    return nullptr;
}

// The result lists of * and +. Sizes are checked before they are multiplied
// or added: a list beyond the largest size raises MemoryError, as the
// interpreter's list does, before anything is allocated.
// n * factor slots (the factor is already non-negative).
PyObject* new_repeat_list(Py_ssize_t n, Py_ssize_t factor);
// Stores item k once for each repetition (slots k, k + n, ...), consuming
// the reference.
void fill_repeats(PyObject* list, PyObject* item, Py_ssize_t k, Py_ssize_t n, Py_ssize_t factor);

// The right operand of a list's `+`: counted (exact list or tuple, or a sized
// sequence) or walked by its iterator.
struct ConcatOperand {
    enum Form { Fixed, Sized, Iterable } form;
    Py_ssize_t size;
};
// Classifies the operand; false with ValueError "argument must be iterable or
// sequence" (or the size query's error).
bool classify_concat_operand(PyObject* other, ConcatOperand& operand);
// n slots followed by a counted operand's size (an iterated operand is
// appended item by item later); see new_repeat_list.
PyObject* new_concat_list(Py_ssize_t n, const ConcatOperand& operand);
// Fills slots offset.. with a counted operand's items; false with the error.
bool fill_concat_operand(PyObject* result, Py_ssize_t offset, PyObject* other, const ConcatOperand& operand);
// Appends what iter(other) yields to the list (see add_iterated).
bool append_iterated(PyObject* result, PyObject* other);

// The value assigned to a slice: an exact list or tuple, read in place, or
// another sized sequence, whose length is taken once, before the list's own.
struct SliceValue {
    enum Form { Fixed, Sized } form = Fixed;
    Py_ssize_t size = 0;
};
// Classifies the value; false with TypeError "must assign iterable to
// extended slice" (anything that is not a sized sequence) or the size
// query's error.
bool classify_slice_value(PyObject* value, SliceValue& out);
// A new list of a sequence's first n items, read through its item access;
// null with the error.
PyObject* read_items(PyObject* sequence, Py_ssize_t n);

// The arguments of pop([index]): false with the error set.
bool parse_pop_arguments(PyObject* args, int32_t& has_index, int32_t& index);

// The walk of a collection by its own iterator (copy, + and * of the
// collection types): exactly n items, else ValueError "the collection was
// modified during the operation".
class CollectionWalk {
public:
    CollectionWalk() = default;
    CollectionWalk(const CollectionWalk&) = delete;
    CollectionWalk& operator=(const CollectionWalk&) = delete;
    ~CollectionWalk() { Py_XDECREF(iterator_); }

    // iter(collection); false with its error, or the "modified" ValueError
    // when it fails without one.
    bool start(PyObject* collection);
    // Item k < n (new reference), or null: the iterator's error, or the
    // "modified" ValueError when the walk ends early. With mask_errors the
    // iterator's own error is replaced by the "modified" ValueError too.
    PyObject* next(bool mask_errors);
    // After n items: false (with the "modified" ValueError) when another item
    // follows or the iterator fails.
    bool finish(bool mask_errors);

private:
    PyObject* iterator_ = nullptr;
};

// ---------------------------------------------------------------------------
// Members the lists and the collections share
// ---------------------------------------------------------------------------

// The members ListProtocol and CollectionProtocol (P, which derives from
// SharedMembers<P>) have alike: they reach the collection only through P's
// element, its delegates and its length.
template <class P>
struct SharedMembers {
    static PyObject* length_property(PyObject* self, void*) {
        const Py_ssize_t n = P::length(self);
        return n < 0 ? nullptr : PyLong_FromSsize_t(n);
    }

    static int sq_contains(PyObject* self, PyObject* value) {
        typename P::Held held{};
        if (!P::E::convert(value, &held)) return -1;
        const auto found = P::d().sq_contains(handle_of(self), P::E::pass(held));
        if (delegate_failed()) return -1;
        return found != 0 ? 1 : 0;
    }

    static PyObject* contains(PyObject* self, PyObject* value) {
        const int found = sq_contains(self, value);
        if (found < 0) return nullptr;
        return PyBool_FromLong(found);
    }

    static PyObject* count(PyObject* self, PyObject* value) {
        typename P::Held held{};
        if (!P::E::convert(value, &held)) return nullptr;
        const int32_t matches = P::d().count_of(handle_of(self), P::E::pass(held));
        if (delegate_failed()) return nullptr;
        return PyLong_FromLong(matches);
    }

    static PyObject* append(PyObject* self, PyObject* value) {
        if (!add_one<P>(self, value)) return nullptr;
        Py_RETURN_NONE;
    }

    static PyObject* remove(PyObject* self, PyObject* value) {
        typename P::Held held{};
        if (!P::E::convert(value, &held)) return nullptr;
        const auto removed = P::d().remove(handle_of(self), P::E::pass(held));
        if (delegate_failed()) return nullptr;
        if (removed == 0) {
            PyErr_SetString(PyExc_ValueError, "list.remove(x): x not in list");
            return nullptr;
        }
        Py_RETURN_NONE;
    }

    static PyObject* clear(PyObject* self, PyObject*) {
        P::d().clear(handle_of(self));
        if (delegate_failed()) return nullptr;
        Py_RETURN_NONE;
    }

    // The first step of extend: an operand with a handle is offered to
    // SqInplaceConcat whole. 1 when .NET added it, 0 when its items are to
    // be added one by one, -1 with the error.
    static int concat_whole(PyObject* self, PyObject* other) {
        HandleRef reference{kHandleObject, nullptr};
        if (!extract_handle(other, &reference)) return 0;
        const int32_t done = P::d().sq_inplace_concat(handle_of(self), &reference);
        if (delegate_failed()) return -1;
        return done == 1 ? 1 : 0;
    }
};

// ---------------------------------------------------------------------------
// Lists and arrays
// ---------------------------------------------------------------------------

// Whether list traits declare kTypedArray (an array type of the generic
// module), false when they do not say.
template <class T, class = void>
struct is_typed_array : std::false_type {};
template <class T>
struct is_typed_array<T, std::void_t<decltype(T::kTypedArray)>> : std::bool_constant<T::kTypedArray> {};

template <class T>
struct ListProtocol : SharedMembers<ListProtocol<T>> {
    using E = typename T::Element;
    using Held = typename E::Held;
    using Self = ListProtocol;
    using Out = typename E::Out;
    using Shared = SharedMembers<Self>;
    using Shared::sq_contains;

    static const auto& d() { return T::delegates(); }
    static ClrHandle h(PyObject* self) { return handle_of(self); }

    static Py_ssize_t length(PyObject* self) { return delegate_length(self, d().sq_length); }

    // SqGetItem with its statuses.
    static PyObject* fetch(PyObject* self, int32_t index) {
        Out out{};
        const int32_t status = d().sq_get_item(h(self), index, &out);
        if (status == 0 && !PyErr_Occurred()) return E::to_python(out);
        // An error .NET left pending ends the operation whatever the status,
        // and an element handed out with it (or with a failure) is released.
        E::discard(out);
        if (PyErr_Occurred()) return nullptr;
        if (status == 2) return index_error("list index out of range");
        return status_failure(status);
    }

    // SqGetItemNoCheck at an index inside a length just read.
    static PyObject* fetch_unchecked(PyObject* self, Py_ssize_t index) {
        Out out = d().sq_get_item_no_check(h(self), static_cast<int32_t>(index));
        if (PyErr_Occurred()) {
            E::discard(out);
            return nullptr;
        }
        return E::unchecked_to_python(out);
    }

    // The first n items into slots offset .. offset + n - 1; false with the error.
    static bool fill_items(PyObject* self, PyObject* list, Py_ssize_t offset, Py_ssize_t n) {
        for (Py_ssize_t k = 0; k < n; ++k) {
            PyObject* item = fetch_unchecked(self, k);
            if (item == nullptr) return false;
            PyList_SET_ITEM(list, offset + k, item);
        }
        return true;
    }

    // A status of SqSetItem or RemoveAt.
    static int store_status(int32_t status) {
        if (PyErr_Occurred()) return -1;
        if (status == 0) return 0;
        if (status == 2) {
            index_error("list index out of range");
        } else {
            status_failure(status);
        }
        return -1;
    }

    static int set_at(PyObject* self, int32_t index, PyObject* value) {
        Held held{};
        if (!E::convert(value, &held)) return -1;
        return store_status(d().sq_set_item(h(self), index, E::pass(held)));
    }

    static int remove_at(PyObject* self, int32_t index) {
        return store_status(d().remove_at(h(self), index));
    }

    // Arrays never remove: the untyped array says so with ValueError, the
    // typed arrays of the generic module (kTypedArray) with TypeError.
    static int refuse_removal() {
        if constexpr (is_typed_array<T>::value) {
            PyErr_SetString(PyExc_TypeError, "the object does not support item deletion");
        } else {
            PyErr_SetString(PyExc_ValueError, "elements removing not supported");
        }
        return -1;
    }

    // --- slots -----------------------------------------------------------

    static Py_ssize_t sq_length(PyObject* self) { return length(self); }

    static PyObject* sq_item(PyObject* self, Py_ssize_t index) {
        if (!check_int32_index_value(index)) return nullptr;
        return fetch(self, static_cast<int32_t>(index));
    }

    static int sq_ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
        if (value == nullptr && T::kFixedSize) return refuse_removal();
        if (!check_int32_index_value(index)) return -1;
        if (value == nullptr) return remove_at(self, static_cast<int32_t>(index));
        return set_at(self, static_cast<int32_t>(index), value);
    }

    // An index key made non-negative once and checked against the 32-bit
    // range; false with the error.
    static bool key_index(PyObject* key, Py_ssize_t n, Py_ssize_t& index) {
        index = PyNumber_AsSsize_t(key, PyExc_IndexError);
        if (index == -1 && PyErr_Occurred()) return false;
        if (index < 0) index += n;
        return check_int32_index_value(index);
    }

    static PyObject* mp_subscript(PyObject* self, PyObject* key) {
        if (PySlice_Check(key)) {
            // The bounds first: their __index__ may run Python code that
            // changes the list, whose length is then read just before the
            // unchecked reads it bounds.
            SliceRange range;
            if (!slice_unpack(key, range)) return nullptr;
            const Py_ssize_t n = length(self);
            if (n < 0) return nullptr;
            slice_adjust(n, range);
            if (range.count <= 0) return PyList_New(0);
            PyObject* result = PyList_New(range.count);
            if (result == nullptr) return nullptr;
            for (Py_ssize_t k = 0; k < range.count; ++k) {
                const int32_t index = static_cast<int32_t>(range.start + k * range.step);
                PyObject* item = fetch_unchecked(self, index);
                if (item == nullptr) {
                    Py_DECREF(result);
                    return nullptr;
                }
                PyList_SET_ITEM(result, k, item);
            }
            return result;
        }
        const Py_ssize_t n = length(self);
        if (n < 0) return nullptr;
        if (has_index_method(key)) {
            Py_ssize_t index;
            if (!key_index(key, n, index)) return nullptr;
            return fetch(self, static_cast<int32_t>(index));
        }
        return bad_key(key);
    }

    // Deleting from an array: the key is examined (without the length, so
    // .NET is not called), then refused.
    static int refuse_key_deletion(PyObject* key) {
        if (has_index_method(key)) {
            const Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
            if (index == -1 && PyErr_Occurred()) return -1;
            return refuse_removal();
        }
        if (PySlice_Check(key)) {
            SliceRange range;
            if (!slice_unpack(key, range)) return -1;
            return refuse_removal();
        }
        bad_key(key);
        return -1;
    }

    static int mp_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
        if (value == nullptr && T::kFixedSize) return refuse_key_deletion(key);
        if (PySlice_Check(key)) {
            // Everything that may run Python code comes before the list's
            // own length: the bounds' __index__, then the length of an
            // assigned sequence (its __len__), which could change the list.
            SliceRange range;
            if (!slice_unpack(key, range)) return -1;
            SliceValue source;
            if (value != nullptr && !classify_slice_value(value, source)) return -1;
            const Py_ssize_t n = length(self);
            if (n < 0) return -1;
            slice_adjust(n, range);
            if (value == nullptr) return delete_slice(self, range);
            return assign_slice(self, range, value, source);
        }
        const Py_ssize_t n = length(self);
        if (n < 0) return -1;
        if (has_index_method(key)) {
            Py_ssize_t index;
            if (!key_index(key, n, index)) return -1;
            if (value == nullptr) return remove_at(self, static_cast<int32_t>(index));
            return set_at(self, static_cast<int32_t>(index), value);
        }
        bad_key(key);
        return -1;
    }

    static int32_t clamp_step(Py_ssize_t step) {
        // Only a slice of at most one item can have a step beyond 32 bits,
        // and its step is then never applied.
        if (step > INT32_MAX) return INT32_MAX;
        if (step < -INT32_MAX) return -INT32_MAX;
        return static_cast<int32_t>(step);
    }

    static int delete_slice(PyObject* self, const SliceRange& range) {
        const Py_ssize_t s = range.step;
        const Py_ssize_t n = range.count;
        Py_ssize_t first;
        int32_t step;
        if (T::kSliceDeletion == SliceDeletion::RangeForUnitStep && (s == 1 || s == -1)) {
            first = s > 0 ? range.start : range.start - (n - 1);
            step = -1;
        } else {
            first = s > 0 ? range.start + s * (n - 1) : range.start;
            step = clamp_step(s > 0 ? -s : s);
        }
        if (first < 0) first = 0;
        d().mp_remove_items(h(self), static_cast<int32_t>(first), static_cast<int32_t>(n), step);
        return delegate_failed() ? -1 : 0;
    }

    // Stores one item of an exact list or tuple at a slice position; false
    // with the error.
    static bool store_unchecked(PyObject* self, Py_ssize_t position, PyObject* item) {
        Held held{};
        if (!E::convert(item, &held)) return false;
        d().sq_set_item_no_check(h(self), static_cast<int32_t>(position), E::pass(held));
        return !delegate_failed();
    }

    // Stores one item fetched from another sequence, through the checked
    // SqSetItem: fetching it may have run Python code that shrank the list
    // (status 2 is IndexError). False with the error.
    static bool store_checked(PyObject* self, Py_ssize_t position, PyObject* item) {
        return set_at(self, static_cast<int32_t>(position), item) == 0;
    }

    static int assign_slice(PyObject* self, const SliceRange& range, PyObject* value, const SliceValue& source) {
        const Py_ssize_t n = range.count;
        if (source.form == SliceValue::Fixed) {
            if (Py_SIZE(value) != n) return size_mismatch(Py_SIZE(value), n);
            Py_ssize_t position = range.start;
            for (Py_ssize_t k = 0; k < n; ++k, position += range.step) {
                // Converting may run Python code that changes the list: its
                // size is read again, and the item is held meanwhile.
                if (k >= Py_SIZE(value)) return size_mismatch(Py_SIZE(value), n);
                PyObject* item = PySequence_Fast_GET_ITEM(value, k);
                Py_INCREF(item);
                const bool stored = store_unchecked(self, position, item);
                Py_DECREF(item);
                if (!stored) return -1;
            }
            return 0;
        }
        if (source.size != n) return size_mismatch(source.size, n);
        HandleRef reference{kHandleObject, nullptr};
        if (extract_handle(value, &reference)) {
            const int32_t done = d().mp_set_items(h(self), &reference, static_cast<int32_t>(range.start),
                                                  static_cast<int32_t>(n), clamp_step(range.step));
            if (delegate_failed()) return -1;
            if (done == 1) return 0;
            // .NET declined: the source may be this very list (or another
            // view of it), so its items are all read before any is written.
            PyObject* items = read_items(value, n);
            if (items == nullptr) return -1;
            Py_ssize_t position = range.start;
            for (Py_ssize_t k = 0; k < n; ++k, position += range.step) {
                if (!store_checked(self, position, PyList_GET_ITEM(items, k))) {
                    Py_DECREF(items);
                    return -1;
                }
            }
            Py_DECREF(items);
            return 0;
        }
        // Each item is fetched just before it is converted and written.
        Py_ssize_t position = range.start;
        for (Py_ssize_t k = 0; k < n; ++k, position += range.step) {
            PyObject* item = PySequence_GetItem(value, k);
            if (item == nullptr) return -1;
            const bool stored = store_checked(self, position, item);
            Py_DECREF(item);
            if (!stored) return -1;
        }
        return 0;
    }

    // A new list of this list's n items followed by the operand's.
    static PyObject* sq_concat(PyObject* self, PyObject* other) {
        // The operand's length first (its __len__ may change this list),
        // then this list's own, which bounds the unchecked reads.
        ConcatOperand operand;
        if (!classify_concat_operand(other, operand)) return nullptr;
        const Py_ssize_t n = length(self);
        if (n < 0) return nullptr;
        PyObject* result = new_concat_list(n, operand);
        if (result == nullptr) return nullptr;
        // An exact list or tuple is copied before .NET runs, which could
        // call code that changes it.
        if (operand.form == ConcatOperand::Fixed) fill_concat_operand(result, n, other, operand);
        bool done = fill_items(self, result, 0, n);
        if (done && operand.form == ConcatOperand::Sized) done = fill_concat_operand(result, n, other, operand);
        if (done && operand.form == ConcatOperand::Iterable) done = append_iterated(result, other);
        if (!done) Py_CLEAR(result);
        return result;
    }

    static PyObject* sq_repeat(PyObject* self, Py_ssize_t factor) {
        if (factor < 0) factor = 0;
        const Py_ssize_t n = length(self);
        if (n < 0) return nullptr;
        PyObject* result = new_repeat_list(n, factor);
        if (result == nullptr) return nullptr;
        for (Py_ssize_t k = 0; k < n; ++k) {
            PyObject* item = fetch_unchecked(self, k);
            if (item == nullptr) {
                Py_DECREF(result);
                return nullptr;
            }
            fill_repeats(result, item, k, n, factor);
        }
        return result;
    }

    // --- methods ---------------------------------------------------------

    static bool reserve(PyObject* self, Py_ssize_t count) {
        if (d().ensure_capacity == nullptr) return true;
        d().ensure_capacity(h(self), static_cast<int32_t>(count > INT32_MAX ? INT32_MAX : count));
        return !delegate_failed();
    }

    static PyObject* extend(PyObject* self, PyObject* other) {
        const int whole = Shared::concat_whole(self, other);
        if (whole < 0) return nullptr;
        if (whole > 0) Py_RETURN_NONE;
        return add_items(
            other, [self](PyObject* item) { return add_one<Self>(self, item); },
            [self](Py_ssize_t count) { return reserve(self, count); });
    }

    static PyObject* insert(PyObject* self, PyObject* args) {
        Py_ssize_t index = 0;
        Held held{};
        if (!PyArg_ParseTuple(args, "nO&", &index, E::convert, &held)) return nullptr;
        if (!check_int32_index_value(index)) return nullptr;
        d().insert(h(self), static_cast<int32_t>(index), E::pass(held));
        if (delegate_failed()) return nullptr;
        Py_RETURN_NONE;
    }

    static PyObject* pop(PyObject* self, PyObject* args) {
        int32_t has_index = 0;
        int32_t index = 0;
        if (!parse_pop_arguments(args, has_index, index)) return nullptr;
        Out out{};
        const int32_t status = d().pop(h(self), has_index, index, &out);
        if (status == 0 && !PyErr_Occurred()) return E::to_python(out);
        E::discard(out);
        if (PyErr_Occurred()) return nullptr;
        if (status == 1) return index_error("pop from empty list");
        if (status == 2) return index_error("pop index out of range");
        return status_failure(status);
    }

    static PyObject* index(PyObject* self, PyObject* args) {
        Held held{};
        Py_ssize_t start = 0;
        Py_ssize_t stop = 0;
        if (!PyArg_ParseTuple(args, "O&|nn", E::convert, &held, &start, &stop)) return nullptr;
        if (!check_int32_index_value(start) || !check_int32_index_value(stop)) return nullptr;
        const Py_ssize_t given = PyTuple_GET_SIZE(args);
        const int32_t found = d().index_by(h(self), given > 1 ? 1 : 0, static_cast<int32_t>(start), given > 2 ? 1 : 0,
                                           static_cast<int32_t>(stop), E::pass(held));
        if (delegate_failed()) return nullptr;
        if (found < 0) {
            PyErr_SetString(PyExc_ValueError, "value is not in list");
            return nullptr;
        }
        return PyLong_FromLong(found);
    }

    static PyObject* sort(PyObject* self, PyObject* args, PyObject* kwargs) {
        static const char* const keywords[] = {"key", "reverse", nullptr};
        PyObject* key = nullptr;
        int reverse = 0;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Op", const_cast<char**>(keywords), &key, &reverse)) {
            return nullptr;
        }
        if (key != nullptr && key != Py_None) {
            PyErr_SetString(PyExc_ValueError, "custom sorting key is not supported");
            return nullptr;
        }
        d().sort(h(self), reverse != 0 ? 1 : 0);
        if (delegate_failed()) return nullptr;
        Py_RETURN_NONE;
    }

    static PyObject* reverse(PyObject* self, PyObject*) {
        d().reverse(h(self));
        if (delegate_failed()) return nullptr;
        Py_RETURN_NONE;
    }

    static PyObject* copy(PyObject* self, PyObject*) {
        const Py_ssize_t n = length(self);
        if (n < 0) return nullptr;
        PyObject* result = PyList_New(n);
        if (result != nullptr && !fill_items(self, result, 0, n)) Py_CLEAR(result);
        return result;
    }

    // --- tables ----------------------------------------------------------

    static PySequenceMethods sequence_methods() {
        PySequenceMethods methods{};
        methods.sq_length = sq_length;
        methods.sq_concat = sq_concat;
        methods.sq_repeat = sq_repeat;
        methods.sq_item = sq_item;
        methods.sq_ass_item = sq_ass_item;
        methods.sq_contains = sq_contains;
        if (!T::kFixedSize) {
            methods.sq_inplace_concat = inplace_concat<Self>;
            methods.sq_inplace_repeat = inplace_repeat<Self>;
        }
        return methods;
    }

    static PyMappingMethods mapping_methods() {
        PyMappingMethods methods{};
        methods.mp_length = sq_length;
        methods.mp_subscript = mp_subscript;
        methods.mp_ass_subscript = mp_ass_subscript;
        return methods;
    }
};

// ---------------------------------------------------------------------------
// Collections without indexing
// ---------------------------------------------------------------------------

// The walks of the collection types (n < 0: the length query failed, its
// error is pending). With mask_errors, an error of the collection's iterator
// during `+` is reported as the "modified" ValueError; without, it comes
// through as raised (as it always does for * and copy()).
PyObject* walk_collection_concat(PyObject* self, Py_ssize_t n, PyObject* other, bool mask_errors);
PyObject* walk_collection_repeat(PyObject* self, Py_ssize_t n, Py_ssize_t factor);

// Whether collection traits declare kConcatKeepsIteratorErrors (the generic
// ICollection types, whose `+` lets the .NET enumerator's error through);
// false when they do not say (the untyped collections mask it).
template <class T, class = void>
struct concat_keeps_iterator_errors : std::false_type {};
template <class T>
struct concat_keeps_iterator_errors<T, std::void_t<decltype(T::kConcatKeepsIteratorErrors)>>
    : std::bool_constant<T::kConcatKeepsIteratorErrors> {};

template <class T>
struct CollectionProtocol : SharedMembers<CollectionProtocol<T>> {
    using E = typename T::Element;
    using Held = typename E::Held;
    using Self = CollectionProtocol;
    using Shared = SharedMembers<Self>;
    using Shared::sq_contains;

    static const auto& d() { return T::delegates(); }

    static Py_ssize_t length(PyObject* self) { return delegate_length(self, d().sq_length); }
    static Py_ssize_t sq_length(PyObject* self) { return length(self); }

    // --- changing the collection (the generic ICollection types) -----------

    static PyObject* extend(PyObject* self, PyObject* other) {
        const int whole = Shared::concat_whole(self, other);
        if (whole < 0) return nullptr;
        if (whole > 0) Py_RETURN_NONE;
        const auto add = [self](PyObject* item) { return add_one<Self>(self, item); };
        const auto no_reserve = [](Py_ssize_t) { return true; };
        if (other == self) {
            // The collection given itself: its items are read before any is
            // added, so that the walk never sees its own additions.
            PyObject* items = PySequence_List(other);
            if (items == nullptr) return nullptr;
            PyObject* none = add_items(items, add, no_reserve);
            Py_DECREF(items);
            return none;
        }
        return add_items(other, add, no_reserve);
    }

    // +, * and copy() walk the collection with its own iterator.
    static PyObject* sq_concat(PyObject* self, PyObject* other) {
        return walk_collection_concat(self, length(self), other, !concat_keeps_iterator_errors<T>::value);
    }
    static PyObject* sq_repeat(PyObject* self, Py_ssize_t factor) {
        return walk_collection_repeat(self, length(self), factor);
    }
    static PyObject* copy(PyObject* self, PyObject*) { return walk_collection_repeat(self, length(self), 1); }

    // The in-place slots only for collections that change (the generic
    // ICollection types); the table is made before any delegate is bound.
    static PySequenceMethods sequence_methods(bool changing = false) {
        PySequenceMethods methods{};
        methods.sq_length = sq_length;
        methods.sq_concat = sq_concat;
        methods.sq_repeat = sq_repeat;
        methods.sq_contains = sq_contains;
        if (changing) {
            methods.sq_inplace_concat = inplace_concat<Self>;
            methods.sq_inplace_repeat = inplace_repeat<Self>;
        }
        return methods;
    }

    static PyMappingMethods mapping_methods() {
        PyMappingMethods methods{};
        methods.mp_length = sq_length;
        return methods;
    }
};

} // namespace vantrel

// Method table entries of the protocols, by Python name.
#define VANTREL_SEQ_METHOD(Protocol, name, flags)                                                             \
    {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&Protocol::name)), flags, nullptr}
#define VANTREL_LIST_APPEND(P) VANTREL_SEQ_METHOD(P, append, METH_O)
#define VANTREL_LIST_INSERT(P) VANTREL_SEQ_METHOD(P, insert, METH_VARARGS)
#define VANTREL_LIST_EXTEND(P) VANTREL_SEQ_METHOD(P, extend, METH_O)
#define VANTREL_LIST_REMOVE(P) VANTREL_SEQ_METHOD(P, remove, METH_O)
#define VANTREL_LIST_POP(P) VANTREL_SEQ_METHOD(P, pop, METH_VARARGS)
#define VANTREL_LIST_CLEAR(P) VANTREL_SEQ_METHOD(P, clear, METH_NOARGS)
#define VANTREL_LIST_INDEX(P) VANTREL_SEQ_METHOD(P, index, METH_VARARGS)
#define VANTREL_LIST_COUNT(P) VANTREL_SEQ_METHOD(P, count, METH_O)
#define VANTREL_LIST_CONTAINS(P) VANTREL_SEQ_METHOD(P, contains, METH_O)
#define VANTREL_LIST_SORT(P) VANTREL_SEQ_METHOD(P, sort, METH_VARARGS | METH_KEYWORDS)
#define VANTREL_LIST_REVERSE(P) VANTREL_SEQ_METHOD(P, reverse, METH_NOARGS)
#define VANTREL_LIST_COPY(P) VANTREL_SEQ_METHOD(P, copy, METH_NOARGS)
