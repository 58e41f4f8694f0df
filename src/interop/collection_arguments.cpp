// The argument converters of collection parameters (.NET arrays, Lists, ILists
// and IEnumerables) and the Python forms each takes.
#include "interop/collection_arguments.h"

#include "interop/converters.h"

namespace vantrel {

int python_sequence_argument(PyObject* object, HandleRef* out, const char* type_text) {
    if (PyList_Check(object)) {
        *out = HandleRef{kHandlePyObject, object};
        return 1;
    }
    if (is_sized_sequence(object)) {
        *out = HandleRef{kHandlePySequence, object};
        return 1;
    }
    return refuse_class_argument(object, out, type_text);
}

} // namespace vantrel
