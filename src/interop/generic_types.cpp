// What the generated generic types of zantor.vantrel._wrpgen._generic share:
// elements of classes not wrapped, elements Python implements, the base type.
#include "interop/generic_types.h"

namespace vantrel {

// Holds the delegate name tables of the generic bridge classes, the element conversions that the
// templates share, and the common start of their type objects. Each table expands the same macro
// list as its slot enum, so the name at position n belongs to slot n and the two cannot drift
// apart.
#define VANTREL_GENERIC_NAME(name) #name,
const char* const kGenericListNames[generic_list::kCount] = {VANTREL_GENERIC_LIST_DELEGATES(VANTREL_GENERIC_NAME)};
const char* const kGenericCollectionNames[generic_collection::kCount] = {
    VANTREL_GENERIC_COLLECTION_DELEGATES(VANTREL_GENERIC_NAME)};
const char* const kGenericSharedCollectionNames[generic_shared_collection::kCount] = {
    VANTREL_GENERIC_SHARED_COLLECTION_DELEGATES(VANTREL_GENERIC_NAME)};
const char* const kGenericEnumeratorNames[generic_enumerator::kCount] = {
    VANTREL_GENERIC_ENUMERATOR_DELEGATES(VANTREL_GENERIC_NAME)};
const char* const kGenericValueListNames[generic_value_list::kCount] = {
    VANTREL_GENERIC_VALUE_LIST_DELEGATES(VANTREL_GENERIC_NAME)};
const char* const kGenericArrayNames[generic_array::kCount] = {VANTREL_GENERIC_ARRAY_DELEGATES(VANTREL_GENERIC_NAME)};
#undef VANTREL_GENERIC_NAME

// Returns null so that a function yielding an object can raise and return in one statement.
PyObject* raise_missing_element_class(const char* class_name) {
    PyErr_Format(PyExc_NotImplementedError, "the element class '%s' is not wrapped in this build", class_name);
    return nullptr;
}

int pending_element_from_python(const char* class_name, PyObject* object, ClrHandle* out) {
    *out = nullptr;
    if (object == Py_None) return 1;
    raise_missing_element_class(class_name);
    return 0;
}

PyObject* pending_element_to_python(const char* class_name, ClrHandle handle) {
    if (handle == nullptr) Py_RETURN_NONE;
    // No wrapper will take this handle over, so it is freed before the error is raised.
    free_discarded_handle(handle);
    return raise_missing_element_class(class_name);
}

int pending_ref_element_from_python(const char* class_name, PyObject* object, HandleRef* out) {
    *out = HandleRef{kHandleObject, nullptr};
    if (object == Py_None) return 1;
    raise_missing_element_class(class_name);
    return 0;
}

PyObject* finished_element(PyObject* object) {
    if (object != nullptr) return object;
    // Null alone is ambiguous: a pending error means the call failed, no error means a null
    // element.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* implementable_element(InterfaceId id, const HandleRef& reference) {
    if (reference.kind == kHandlePyObject) {
        PyObject* object = reference.pointer != nullptr ? static_cast<PyObject*>(reference.pointer) : Py_None;
        // The pointer is only lent, so the caller gets its own reference; a kind 2 record with a
        // null pointer yields a new reference to None.
        Py_INCREF(object);
        return object;
    }
    return interface_result(id, reference.pointer);
}

void discard_implementable_element(const HandleRef& reference) {
    // A Python object in the record was never owned here, so releasing it would drop a reference
    // that .NET still counts on.
    if (reference.kind != kHandlePyObject) free_discarded_handle(reference.pointer);
}

PyTypeObject generic_type_base(const char* name, newfunc new_slot) {
    PyTypeObject type = static_type_base();
    type.tp_name = name;
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_repr = wrapper_repr;
    type.tp_hash = wrapper_hash;
    type.tp_richcompare = wrapper_richcompare;
    // Without Py_TPFLAGS_BASETYPE, Python code cannot subclass these types.
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_init = init_without_constructor;
    type.tp_new = new_slot;
    // Returned by value: the caller still adds methods, iteration and sequence slots to its copy.
    return type;
}

} // namespace vantrel
