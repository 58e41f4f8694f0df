#include "interop/converters.h"

namespace vantrel {

int unicode_to_string_ref(PyObject* text, StringRef* out) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(text) < 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "unicode object is not ready");
        return 0;
    }
#endif
    const int kind = PyUnicode_KIND(text);
    if (kind != PyUnicode_1BYTE_KIND && kind != PyUnicode_2BYTE_KIND && kind != PyUnicode_4BYTE_KIND) {
        PyErr_Format(PyExc_TypeError, "unknown unicode encoding '%i'", kind);
        return 0;
    }
    out->width = kind;
    out->data = PyUnicode_DATA(text);
    out->length = static_cast<int32_t>(PyUnicode_GET_LENGTH(text));
    return 1;
}

} // namespace vantrel
