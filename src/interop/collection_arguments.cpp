#include "interop/collection_arguments.h"

namespace vantrel {

int refuse_collection_argument(PyObject* object, const char* type_text) {
    PyErr_Format(PyExc_TypeError, "can't build %s value from '%s'", type_text, Py_TYPE(object)->tp_name);
    return 0;
}

int python_sequence_argument(PyObject* object, HandleRef* out, const char* type_text) {
    if (PyList_Check(object)) {
        *out = HandleRef{kHandlePyObject, object};
        return 1;
    }
    if (is_sized_sequence(object)) {
        *out = HandleRef{kHandlePySequence, object};
        return 1;
    }
    return refuse_collection_argument(object, type_text);
}

} // namespace vantrel
