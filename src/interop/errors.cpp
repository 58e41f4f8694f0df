// Raising errors chained to pending ones, and the check that an argument is a
// type object.
#include "interop/errors.h"

#include <cstdarg>

namespace vantrel {

namespace {
// Formats a message and raises it, linking an exception already pending as both cause and context
// of the new one. The pending exception is fetched out of the thread state first, so that
// formatting starts with a clear indicator; the new one is then raised, fetched back as an
// instance, linked and restored.
void raise_chained_v(PyObject* type, const char* format, va_list args) {
    PyObject *pending_type, *pending, *pending_tb;
    PyErr_Fetch(&pending_type, &pending, &pending_tb);
    PyErr_NormalizeException(&pending_type, &pending, &pending_tb);
    // A fetched traceback is held apart from its exception, so it is attached here; otherwise the
    // cause would print without one.
    if (pending_tb != nullptr) {
        PyException_SetTraceback(pending, pending_tb);
        Py_DECREF(pending_tb);
    }
    Py_DECREF(pending_type);

    PyObject* text = PyUnicode_FromFormatV(format, args);
    // When formatting fails, its own error stays raised and the earlier exception is dropped.
    if (text == nullptr) {
        Py_DECREF(pending);
        return;
    }
    PyErr_SetObject(type, text);
    Py_DECREF(text);

    PyObject *new_type, *raised, *new_tb;
    PyErr_Fetch(&new_type, &raised, &new_tb);
    // The fetched value may still be the bare text, while the setters below need an exception
    // instance.
    PyErr_NormalizeException(&new_type, &raised, &new_tb);
    // Each setter steals one reference.
    Py_INCREF(pending);
    PyException_SetCause(raised, pending);
    PyException_SetContext(raised, pending);
    PyErr_Restore(new_type, raised, new_tb);
}
} // namespace

void raise_chained(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    raise_chained_v(type, format, args);
    va_end(args);
}

void raise_maybe_chained(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The chained path releases the pending type unconditionally, so it may run only with an error
    // set.
    if (PyErr_Occurred()) {
        raise_chained_v(type, format, args);
    } else {
        PyObject* text = PyUnicode_FromFormatV(format, args);
        if (text != nullptr) {
            PyErr_SetObject(type, text);
            Py_DECREF(text);
        }
    }
    va_end(args);
}

PyObject* require_type_object(PyObject* object) {
    if (PyType_Check(object)) return object;
    PyErr_Format(PyExc_TypeError, "Attribute must be %.200s object, not '%.200s'", "type", Py_TYPE(object)->tp_name);
    Py_DECREF(object);
    return nullptr;
}

} // namespace vantrel
