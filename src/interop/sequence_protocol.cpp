// The parts of the sequence machinery that do not depend on the element type:
// index and slice arithmetic, concatenation and repetition lists, collection walks.
#include "interop/sequence_protocol.h"

#include "host/host_tables.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------

PyObject* VariantElement::unchecked_to_python(Out item) {
    // Unlike to_python, null never stands for None here. If an error is already pending, null
    // passes through with that error kept.
    if (item == nullptr && !PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "a .NET collection returned no item without an error");
    }
    return item;
}

// Frees an element that will not reach Python. ListProtocol::fetch and pop discard first and test
// PyErr_Occurred afterwards, so a pending error has to survive this call. PyErr_Restore puts back
// the saved state, even an empty one, which also drops any error raised by free_instance itself.
void free_discarded_handle(ClrHandle handle) {
    if (handle == nullptr) return;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    exchange_host().free_instance(handle);
    PyErr_Restore(type, value, traceback);
}

// ---------------------------------------------------------------------------
// Checks and errors
// ---------------------------------------------------------------------------

bool has_index_method(PyObject* object) {
#if PY_VERSION_HEX >= 0x03090000
    return PyIndex_Check(object) != 0;
#else
    PyNumberMethods* number = Py_TYPE(object)->tp_as_number;
    return number != nullptr && number->nb_index != nullptr;
#endif
}

// Delegates take int32_t, so callers cast only after this check. Without it 2147483648 would reach
// .NET as -2147483648. Both limits are accepted.
bool check_int32_index_value(Py_ssize_t value) {
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the index (%zi) is out of the INT32 range", value);
        return false;
    }
    return true;
}

// Guards the factor of `x *= factor`. Negative factors within the range pass and reach the
// delegate unchanged.
bool check_int32_count(Py_ssize_t value) {
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the value of 'count' (%zi) is out of the INT32 range", value);
        return false;
    }
    return true;
}

Py_ssize_t delegate_length(PyObject* self, int32_t (*sq_length)(ClrHandle)) {
    const int32_t count = sq_length(handle_of(self));
    // The error is tested before the count, because the number returned beside a pending error
    // means nothing.
    if (PyErr_Occurred()) return -1;
    if (count < 0) {
        PyErr_SetString(PyExc_SystemError, "a .NET collection reported a negative length without an error");
        return -1;
    }
    return count;
}

PyObject* status_failure(int32_t status) {
    if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_SystemError, "a .NET collection failed with status %d without an error", status);
    }
    return nullptr;
}

PyObject* index_error(const char* text) {
    PyErr_SetString(PyExc_IndexError, text);
    return nullptr;
}

PyObject* bad_key(PyObject* key) {
    PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s", Py_TYPE(key)->tp_name);
    return nullptr;
}

int size_mismatch(Py_ssize_t given, Py_ssize_t count) {
    PyErr_Format(PyExc_ValueError, "attempt to assign sequence of size %zd to extended slice of size %zd", given,
                 count);
    // This is the failure result of the assignment slot, so assign_slice can return the call
    // directly.
    return -1;
}

// ---------------------------------------------------------------------------
// Slices
// ---------------------------------------------------------------------------

#if PY_VERSION_HEX < 0x03070000

namespace {

// One slice bound: None keeps the default; anything else needs an index
// method, and values beyond the machine word are clipped to it.
bool slice_bound(PyObject* bound, Py_ssize_t& value) {
    if (bound == Py_None) return true;
    if (!has_index_method(bound)) {
        PyErr_SetString(PyExc_TypeError, "slice indices must be integers or None or have an __index__ method");
        return false;
    }
    const Py_ssize_t x = PyNumber_AsSsize_t(bound, nullptr);
    // -1 is also a valid bound, as in x[-1:], so only a pending error marks a failure.
    if (x == -1 && PyErr_Occurred()) return false;
    value = x;
    return true;
}

} // namespace

// The step is read first because its sign decides the defaults of the other two bounds. The
// results are not yet tied to a length, and slice_adjust must run before start, stop or count is
// used.
bool slice_unpack(PyObject* slice, SliceRange& range) {
    auto* s = reinterpret_cast<PySliceObject*>(slice);
    range.step = 1;
    if (!slice_bound(s->step, range.step)) return false;
    if (range.step == 0) {
        PyErr_SetString(PyExc_ValueError, "slice step cannot be zero");
        return false;
    }
    // Keeps -step representable for the division in slice_adjust, since negating PY_SSIZE_T_MIN
    // would overflow.
    if (range.step < -PY_SSIZE_T_MAX) range.step = -PY_SSIZE_T_MAX;
    range.start = range.step < 0 ? PY_SSIZE_T_MAX : 0;
    if (!slice_bound(s->start, range.start)) return false;
    range.stop = range.step < 0 ? PY_SSIZE_T_MIN : PY_SSIZE_T_MAX;
    if (!slice_bound(s->stop, range.stop)) return false;
    range.count = 0;
    return true;
}

// Clips both bounds to the length and counts the items. For length 5 and [::-2], start goes from
// PY_SSIZE_T_MAX to 4 and stop from PY_SSIZE_T_MIN to -1, so the count is (4 + 1 - 1) / 2 + 1 = 3,
// for items 4, 2 and 0.
void slice_adjust(Py_ssize_t length, SliceRange& range) {
    const Py_ssize_t step = range.step;
    for (Py_ssize_t* bound : {&range.start, &range.stop}) {
        if (*bound < 0) {
            *bound += length;
            // A backward slice uses -1 for the place before the first item, because a stop of 0
            // would leave item 0 out.
            if (*bound < 0) *bound = step < 0 ? -1 : 0;
        } else if (*bound >= length) {
            *bound = step < 0 ? length - 1 : length;
        }
    }
    if (step < 0) {
        range.count = range.stop < range.start ? (range.start - range.stop - 1) / (-step) + 1 : 0;
    } else {
        // Subtracting 1 before the division and adding 1 after it rounds up. [1:8:3] on ten items
        // gives (8 - 1 - 1) / 3 + 1 = 3, for items 1, 4 and 7. The comparison comes first so that
        // an empty slice counts 0.
        range.count = range.start < range.stop ? (range.stop - range.start - 1) / step + 1 : 0;
    }
}

#else

bool slice_unpack(PyObject* slice, SliceRange& range) {
    // PySlice_Unpack does not set a count, so it stays 0 until slice_adjust has a length to work
    // with.
    range.count = 0;
    return PySlice_Unpack(slice, &range.start, &range.stop, &range.step) == 0;
}

void slice_adjust(Py_ssize_t length, SliceRange& range) {
    // Rewrites start and stop in place and returns the item count. It runs no Python code, so a
    // length read just before it is still current afterwards.
    range.count = PySlice_AdjustIndices(length, &range.start, &range.stop, range.step);
}

#endif

// ---------------------------------------------------------------------------
// Operands
// ---------------------------------------------------------------------------

bool is_sized_sequence(PyObject* object) {
    // Both tests matter. A set has a length slot but no item access, so PySequence_Check refuses
    // it and `+` walks it by its iterator instead.
    PySequenceMethods* sequence = Py_TYPE(object)->tp_as_sequence;
    return PySequence_Check(object) && sequence != nullptr && sequence->sq_length != nullptr;
}

bool is_iterable(PyObject* object) { return Py_TYPE(object)->tp_iter != nullptr || PySequence_Check(object); }

PyObject* new_repeat_list(Py_ssize_t n, Py_ssize_t factor) {
    // The test for a positive factor also avoids dividing by zero. Dividing the limit keeps the
    // check itself from overflowing. A factor of 0 gives an empty list.
    if (factor > 0 && n > PY_SSIZE_T_MAX / factor) return PyErr_NoMemory();
    return PyList_New(n * factor);
}

PyObject* new_concat_list(Py_ssize_t n, const ConcatOperand& operand) {
    if (operand.form == ConcatOperand::Iterable) return PyList_New(n);
    // Written as a subtraction so that the check cannot overflow. It relies on n being
    // non-negative.
    if (operand.size > PY_SSIZE_T_MAX - n) return PyErr_NoMemory();
    return PyList_New(n + operand.size);
}

// With n = 3 and factor = 2, item 1 goes to slots 1 and 4. PyList_SET_ITEM takes over a reference,
// so each slot gets its own, and the caller's is dropped at the end. With factor 0 the item is
// simply released.
void fill_repeats(PyObject* list, PyObject* item, Py_ssize_t k, Py_ssize_t n, Py_ssize_t factor) {
    for (Py_ssize_t r = 0; r < factor; ++r) {
        Py_INCREF(item);
        PyList_SET_ITEM(list, k + r * n, item);
    }
    Py_DECREF(item);
}

bool classify_concat_operand(PyObject* other, ConcatOperand& operand) {
    // Only the exact types are read directly. A subclass may override its length or item access,
    // so it goes through the sequence protocol below.
    if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) {
        operand = {ConcatOperand::Fixed, Py_SIZE(other)};
        return true;
    }
    if (is_sized_sequence(other)) {
        const Py_ssize_t size = PySequence_Size(other);
        if (size < 0) {
            if (!PyErr_Occurred()) {
                PyErr_SetString(PyExc_SystemError, "a sequence reported a negative length without an error");
            }
            return false;
        }
        operand = {ConcatOperand::Sized, size};
        return true;
    }
    if (Py_TYPE(other)->tp_iter == nullptr && !PySequence_Check(other)) {
        PyErr_SetString(PyExc_ValueError, "argument must be iterable or sequence");
        return false;
    }
    // The size of 0 is a placeholder, not a count. These items are appended after the walk or the
    // copy of the left operand.
    operand = {ConcatOperand::Iterable, 0};
    return true;
}

bool fill_concat_operand(PyObject* result, Py_ssize_t offset, PyObject* other, const ConcatOperand& operand) {
    for (Py_ssize_t j = 0; j < operand.size; ++j) {
        PyObject* item;
        if (operand.form == ConcatOperand::Fixed) {
            // This reference is borrowed, while PyList_SET_ITEM takes one over, hence the
            // increment. Nothing in this branch can fail, so callers ignore the result for a Fixed
            // operand.
            item = PySequence_Fast_GET_ITEM(other, j);
            Py_INCREF(item);
        } else {
            item = PySequence_GetItem(other, j);
            // The remaining slots stay null. The caller must drop the list, which releases the
            // items stored so far.
            if (item == nullptr) return false;
        }
        PyList_SET_ITEM(result, offset + j, item);
    }
    return true;
}

bool append_iterated(PyObject* result, PyObject* other) {
    // PyList_Append takes its own reference, which fits add_iterated releasing each item after the
    // callback.
    return add_iterated(other, [result](PyObject* item) { return PyList_Append(result, item) == 0; });
}

// Stricter than classify_concat_operand: a generator or a set is refused, because assign_slice
// compares the size with the slice's count before it writes anything.
bool classify_slice_value(PyObject* value, SliceValue& out) {
    if (PyList_CheckExact(value) || PyTuple_CheckExact(value)) {
        out = SliceValue{SliceValue::Fixed, Py_SIZE(value)};
        return true;
    }
    if (!is_sized_sequence(value)) {
        PyErr_SetString(PyExc_TypeError, "must assign iterable to extended slice");
        return false;
    }
    const Py_ssize_t size = PySequence_Size(value);
    if (size < 0) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "a sequence reported a negative length without an error");
        }
        return false;
    }
    out = SliceValue{SliceValue::Sized, size};
    return true;
}

PyObject* read_items(PyObject* sequence, Py_ssize_t n) {
    PyObject* items = PyList_New(n);
    if (items == nullptr) return nullptr;
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* item = PySequence_GetItem(sequence, k);
        if (item == nullptr) {
            // Deallocating a list skips null slots, so a partly filled one can be released here.
            Py_DECREF(items);
            return nullptr;
        }
        PyList_SET_ITEM(items, k, item);
    }
    return items;
}

// pop() and pop(None) both leave has_index at 0, which tells the delegate that no index was given.
// pop(-1) passes has_index 1 and index -1, so the negative index reaches .NET as it is.
bool parse_pop_arguments(PyObject* args, int32_t& has_index, int32_t& index) {
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    has_index = 0;
    index = 0;
    if (given > 1) {
        PyErr_Format(PyExc_TypeError, "%.150s%s takes %s %d argument%s (%zd given)", "pop", "()", "at most", 1, "",
                     given);
        return false;
    }
    if (given == 0 || PyTuple_GET_ITEM(args, 0) == Py_None) return true;
    PyObject* argument = PyTuple_GET_ITEM(args, 0);
    if (!has_index_method(argument)) {
        PyErr_Format(PyExc_TypeError, "argument should be integer or None, not '%.200s'",
                     Py_TYPE(argument)->tp_name);
        return false;
    }
    // Naming an exception makes a value beyond the machine word raise instead of being clipped.
    // The 32-bit check below then catches what fits the word but not the delegate's parameter.
    const Py_ssize_t value = PyNumber_AsSsize_t(argument, PyExc_OverflowError);
    if (value == -1 && PyErr_Occurred()) return false;
    if (!check_int32_index_value(value)) return false;
    has_index = 1;
    index = static_cast<int32_t>(value);
    return true;
}

// ---------------------------------------------------------------------------
// Collection walks
// ---------------------------------------------------------------------------

PyObject* collection_modified() {
    PyErr_SetString(PyExc_ValueError, "the collection was modified during the operation");
    return nullptr;
}

bool CollectionWalk::start(PyObject* collection) {
    // Call start once per walk: a second call would overwrite the reference that the destructor
    // releases.
    iterator_ = PyObject_GetIter(collection);
    if (iterator_ != nullptr) return true;
    if (!PyErr_Occurred()) collection_modified();
    return false;
}

PyObject* CollectionWalk::next(bool mask_errors) {
    // PyIter_Next returns null both at the end and on failure, and only a pending error tells them
    // apart. A plain end here means fewer than n items.
    PyObject* item = PyIter_Next(iterator_);
    if (item != nullptr) return item;
    if (PyErr_Occurred()) {
        if (!mask_errors) return nullptr;
        PyErr_Clear();
    }
    return collection_modified();
}

bool CollectionWalk::finish(bool mask_errors) {
    // Asks for one item more than expected. After n = 3 items, the fourth request has to return
    // null without an error, otherwise the collection grew or its iterator failed.
    PyObject* extra = PyIter_Next(iterator_);
    if (extra == nullptr) {
        if (!PyErr_Occurred()) return true;
        if (!mask_errors) return false;
        PyErr_Clear();
    }
    // extra is null when a masked error led here, so the release has to accept null.
    Py_XDECREF(extra);
    collection_modified();
    return false;
}

// With two items in self and [7, 8, 9] as other, slots 2 to 4 are filled first and the walk then
// fills 0 and 1. n was read before the operand's __len__ runs, so a change made there shows up as
// a count mismatch in next or finish.
PyObject* walk_collection_concat(PyObject* self, Py_ssize_t n, PyObject* other, bool mask_errors) {
    if (n < 0) return nullptr;
    ConcatOperand operand;
    if (!classify_concat_operand(other, operand)) return nullptr;
    // The result first: a size beyond the largest list fails before the walk.
    PyObject* result = new_concat_list(n, operand);
    if (result == nullptr) return nullptr;
    // An exact list or tuple is copied before the walk runs any code that
    // could change it.
    if (operand.form == ConcatOperand::Fixed) fill_concat_operand(result, n, other, operand);
    CollectionWalk walk;
    if (!walk.start(self)) {
        Py_DECREF(result);
        return nullptr;
    }
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* item = walk.next(mask_errors);
        if (item == nullptr) {
            Py_DECREF(result);
            return nullptr;
        }
        PyList_SET_ITEM(result, k, item);
    }
    bool done = walk.finish(mask_errors);
    // Sized and iterated operands may run Python code, so they are read only once the walk has
    // ended and cannot disturb it.
    if (done && operand.form == ConcatOperand::Sized) done = fill_concat_operand(result, n, other, operand);
    if (done && operand.form == ConcatOperand::Iterable) done = append_iterated(result, other);
    // Clearing sets result to null, so the one return below serves both success and failure.
    if (!done) Py_CLEAR(result);
    return result;
}

// copy() also comes here, with a factor of 1.
PyObject* walk_collection_repeat(PyObject* self, Py_ssize_t n, Py_ssize_t factor) {
    if (n < 0) return nullptr;
    if (factor < 0) factor = 0;
    // The result first: a size beyond the largest list fails before the walk.
    PyObject* result = new_repeat_list(n, factor);
    if (result == nullptr) return nullptr;
    CollectionWalk walk;
    if (!walk.start(self)) {
        Py_DECREF(result);
        return nullptr;
    }
    // The walk runs even for a factor of 0. Items are then fetched and released, and iterator
    // errors or a changed collection are still reported.
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* item = walk.next(false);
        if (item == nullptr) {
            Py_DECREF(result);
            return nullptr;
        }
        fill_repeats(result, item, k, n, factor);
    }
    if (!walk.finish(false)) Py_CLEAR(result);
    return result;
}

} // namespace vantrel
