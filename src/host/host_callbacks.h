// The plain functions .NET calls back while a delegate runs: raising a .NET
// exception in Python, taking a pending Python exception as text, and building
// the str, bytearray and native wide-string results of delegates.
#pragma once

#include <Python.h>

#include "interop/records.h"

namespace vantrel {

void raise_proxy_error(PyObject* type_name, PyObject* message);
int32_t format_python_exception(PyObject** out_text, StringRef* out_view);
char16_t* build_u16_string(const char16_t* chars, int32_t count);
PyObject* build_py_str(const char16_t* chars, int32_t count);
PyObject* build_py_str_unraisable(const char16_t* chars, int32_t count);
PyObject* build_py_bytearray(const uint8_t* bytes, int32_t count);

} // namespace vantrel
