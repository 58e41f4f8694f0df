// The plain functions .NET calls back while a delegate runs: exceptions across
// the boundary and the str, bytearray and wide-string result builders.
#include "host/host_callbacks.h"

#include <cstdlib>
#include <cstring>

#include "interop/converters.h"
#include "interop/names.h"

namespace vantrel {

// Turns requests from .NET into CPython API calls and plain C results, reached through the
// addresses that ExchangeHost::register_callbacks hands over. Errors travel both ways: two
// strings, whose references are used up here, become a RuntimeError, and a pending Python
// exception is taken off the thread and handed back as a str with a view filled from it. The
// builders copy their input, so the source buffer need not outlive the call. Apart from g_names
// the shared state is the interpreter's error indicator, so callers of the Python-facing functions
// must hold the GIL.
void raise_proxy_error(PyObject* type_name, PyObject* message) {
    PyErr_Format(PyExc_RuntimeError, "Proxy error(%U): %U", type_name != nullptr ? type_name : g_names.unknown,
                 message != nullptr ? message : g_names.unknown);
    Py_XDECREF(type_name);
    Py_XDECREF(message);
}

namespace {

// "<name>: <value>" or "<name>:", then a line break and the traceback's text
// when it has one. Null when no text can be made.
PyObject* format_exception_fallback(PyObject* type, PyObject* value, PyObject* traceback) {
    // A missing __qualname__ and one that is not a str are treated alike: the error is cleared and
    // str(type) stands in for the name.
    PyObject* name = PyObject_GetAttr(type, g_names.qualname);
    if (name != nullptr && !PyUnicode_Check(name)) Py_CLEAR(name);
    if (name == nullptr) {
        PyErr_Clear();
        name = PyObject_Str(type);
        if (name == nullptr) return nullptr;
    }
    PyObject* value_text = nullptr;
    if (value != nullptr) {
        // Without the value's text there is no useful message, so a failing str() gives up and
        // leaves its error pending for format_python_exception to report. A failing str() of the
        // traceback below is only dropped, as that part is optional.
        value_text = PyObject_Str(value);
        if (value_text == nullptr) {
            Py_DECREF(name);
            return nullptr;
        }
    }
    PyObject* traceback_text = nullptr;
    if (traceback != nullptr) {
        traceback_text = PyObject_Str(traceback);
        if (traceback_text == nullptr) PyErr_Clear();
    }
    // A ValueError with the value "bad" gives "ValueError: bad"; with a null value it gives
    // "ValueError:".
    PyObject* text = value_text != nullptr ? PyUnicode_FromFormat("%U: %U", name, value_text)
                                           : PyUnicode_FromFormat("%U:", name);
    if (text != nullptr && traceback_text != nullptr && PyUnicode_GetLength(traceback_text) > 0) {
        PyObject* joined = PyUnicode_FromFormat("%U\n%U", text, traceback_text);
        Py_DECREF(text);
        text = joined;
    }
    Py_DECREF(name);
    Py_XDECREF(value_text);
    Py_XDECREF(traceback_text);
    return text;
}

// traceback.format_exception(...) joined; null with whatever error arose.
PyObject* format_with_traceback_module(PyObject* type, PyObject* value, PyObject* traceback) {
    PyObject* module = PyImport_ImportModule("traceback");
    if (module == nullptr) return nullptr;
    // With no traceback the call is format_exception_only(type, value), which takes one argument
    // fewer. A failed lookup or call leaves lines null and its error pending for the caller to
    // fetch.
    PyObject* function =
        PyObject_GetAttr(module, traceback != nullptr ? g_names.format_exception : g_names.format_exception_only);
    PyObject* lines = nullptr;
    if (function != nullptr && PyCallable_Check(function)) {
        lines = traceback != nullptr ? PyObject_CallFunctionObjArgs(function, type, value, traceback, nullptr)
                                     : PyObject_CallFunctionObjArgs(function, type, value, nullptr);
    }
    Py_XDECREF(function);
    PyObject* text = nullptr;
    if (lines != nullptr && PyList_Check(lines)) text = PyUnicode_Join(g_names.empty, lines);
    Py_XDECREF(lines);
    Py_DECREF(module);
    if (text != nullptr && !PyUnicode_Check(text)) Py_CLEAR(text);
    return text;
}

} // namespace

int32_t format_python_exception(PyObject** out_text, StringRef* out_view) {
    if (!PyErr_Occurred()) return -1;
    PyObject *type, *value, *traceback;
    // Fetching clears the indicator and moves the three references here, so the formatting below
    // can run Python code without an old error in the way. Normalizing then makes value an
    // instance of type where it was still a bare argument.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);

    PyObject* text = nullptr;
    PyObject *secondary_type = nullptr, *secondary = nullptr, *secondary_tb = nullptr;
    if (value != nullptr) {
        text = format_with_traceback_module(type, value, traceback);
        // The formatter's own error is set aside before the fallback runs, since the fallback
        // clears the indicator and would lose it.
        if (text == nullptr) PyErr_Fetch(&secondary_type, &secondary, &secondary_tb);
    }
    if (text == nullptr) text = format_exception_fallback(type, value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);

    int32_t result = -1;
    if (text != nullptr) {
        // On success the reference to text passes to the caller through out_text; otherwise it is
        // released and out_text stays unwritten.
        if (unicode_to_string_ref(text, out_view)) {
            *out_text = text;
            result = 0;
        } else {
            Py_DECREF(text);
        }
    }
    if (secondary_type != nullptr) {
        // One error can be pending at a time: a newer one from the fallback or the view wins and
        // the saved one is released, otherwise the saved one is restored, which gives its
        // references away.
        if (PyErr_Occurred()) {
            Py_DECREF(secondary_type);
            Py_XDECREF(secondary);
            Py_XDECREF(secondary_tb);
        } else {
            PyErr_Restore(secondary_type, secondary, secondary_tb);
        }
    }
    // A leftover error is reported as unraisable, which also clears it, so none stays pending on
    // return. This can happen together with a result of 0, when the fallback text succeeded after
    // the traceback module failed.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(g_names.FormatCallbackException);
    return result;
}

char16_t* build_u16_string(const char16_t* chars, int32_t count) {
    if (count < 0) return nullptr;
    // One extra unit holds the terminator: a count of 3 allocates 4 units, 8 bytes. A count of 0
    // still yields a buffer with just the terminator. The memory comes from malloc, so whoever
    // receives it must release it with free.
    auto* copy = static_cast<char16_t*>(std::malloc((static_cast<size_t>(count) + 1) * sizeof(char16_t)));
    if (copy == nullptr) return nullptr;
    if (count > 0) std::memcpy(copy, chars, static_cast<size_t>(count) * sizeof(char16_t));
    copy[count] = 0;
    return copy;
}

PyObject* build_py_str(const char16_t* chars, int32_t count) {
    if (count < 0) {
        PyErr_SetString(PyExc_SystemError, "negative string length");
        return nullptr;
    }
    int byte_order = -1; // little-endian, no byte order mark read
    // The count is in UTF-16 units and the decoder wants bytes, so 5 units are passed as 10.
    // "strict" makes an unpaired surrogate raise UnicodeDecodeError and return null.
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(chars), static_cast<Py_ssize_t>(count) * 2, "strict",
                                 &byte_order);
}

PyObject* build_py_str_unraisable(const char16_t* chars, int32_t count) {
    PyObject* text = build_py_str(chars, count);
    // Here null reaches the caller with no exception pending, unlike build_py_str, which leaves it
    // set.
    if (text == nullptr && PyErr_Occurred()) PyErr_WriteUnraisable(g_names.FormatCallbackException);
    return text;
}

PyObject* build_py_bytearray(const uint8_t* bytes, int32_t count) {
    return PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(bytes), count);
}

} // namespace vantrel
