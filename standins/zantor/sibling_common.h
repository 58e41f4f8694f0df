/*
 * Code shared by the stand-in sibling modules zantor.pymirth and zantor.pyloam:
 * the module version record, the test controls read from the environment at module
 * init, and the release of owned .NET handles through the stand-in runtime.
 *
 * Include once per module, after defining
 *   SIBLING_MODULE_NAME  the full module name, e.g. "zantor.pymirth"
 *   SIBLING_ENV_PREFIX   the environment prefix, e.g. "STANDIN_PYMIRTH_"
 * Everything here is static, so each module gets its own copy (and its own
 * _ModuleVersionType type object).
 */
#ifndef ZANTOR_SIBLING_COMMON_H
#define ZANTOR_SIBLING_COMMON_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(SIBLING_MODULE_NAME) || !defined(SIBLING_ENV_PREFIX)
#error "define SIBLING_MODULE_NAME and SIBLING_ENV_PREFIX before including sibling_common.h"
#endif

/* Older interpreters do not mark the init function visible on their own, and the
   build hides every symbol by default. */
#define SIBLING_EXPORT __attribute__((visibility("default")))

#define SIBLING_DEFAULT_VERSION "25.8.0.0"
#define SIBLING_DEFAULT_THRESHOLD "22.6.0.0"

/* ------------------------------------------------------------------------- */
/* Handles                                                                    */
/* ------------------------------------------------------------------------- */

/* Releases an owned .NET handle through the runtime that handed it out. The runtime
   is looked up at each release and never loaded here: without it there is nothing
   the handle could belong to. Called from deallocators, so the caller's pending
   exception is kept and an error raised by the runtime is reported as unraisable. */
static void sibling_release_handle(PyObject *owner, void *handle)
{
    void *lib;
    int (*release)(void *);

    if (handle == NULL)
        return;
    lib = dlopen("libcoreclr.so", RTLD_NOLOAD | RTLD_LAZY);
    if (lib == NULL)
        return;
    /* POSIX's way of turning dlsym's object pointer into a function pointer */
    *(void **)&release = dlsym(lib, "standin_release_handle");
    if (release != NULL) {
#if PY_VERSION_HEX >= 0x030C0000
        PyObject *saved = PyErr_GetRaisedException();
        (void)release(handle);
        if (PyErr_Occurred())
            PyErr_WriteUnraisable(owner);
        PyErr_SetRaisedException(saved);
#else
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        (void)release(handle);
        if (PyErr_Occurred())
            PyErr_WriteUnraisable(owner);
        PyErr_Restore(type, value, traceback);
#endif
    }
    dlclose(lib);
}

/* "<zantor.pymirth.Type handle=0x1f>" */
static PyObject *sibling_handle_repr(PyObject *self, void *handle)
{
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)(uintptr_t)handle);
    return PyUnicode_FromFormat("<%s handle=%s>", Py_TYPE(self)->tp_name, buf);
}

/* Reads a handle given from Python as an int (tests hand in fake ones). */
static int sibling_handle_from_int(PyObject *arg, void **out)
{
    void *handle;
    if (!PyLong_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "handle must be int, not '%.200s'", Py_TYPE(arg)->tp_name);
        return -1;
    }
    handle = PyLong_AsVoidPtr(arg);
    if (handle == NULL && PyErr_Occurred())
        return -1;
    *out = handle;
    return 0;
}

/* ------------------------------------------------------------------------- */
/* Module version record                                                      */
/* ------------------------------------------------------------------------- */

/* The layout the importing module reads directly: header, four int32, the text. */
typedef struct {
    PyObject_HEAD
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t sub;
    PyObject *text;
} SiblingVersionObject;

static void SiblingVersion_dealloc(PyObject *self)
{
    Py_XDECREF(((SiblingVersionObject *)self)->text);
    Py_TYPE(self)->tp_free(self);
}

static PyObject *SiblingVersion_str(PyObject *self)
{
    PyObject *text = ((SiblingVersionObject *)self)->text;
    Py_INCREF(text);
    return text;
}

static PyObject *SiblingVersion_repr(PyObject *self)
{
    return PyUnicode_FromFormat("<%s: %U>", Py_TYPE(self)->tp_name,
                                ((SiblingVersionObject *)self)->text);
}

static PyObject *SiblingVersion_get_major(PyObject *self, void *closure)
{
    (void)closure;
    return PyLong_FromLong(((SiblingVersionObject *)self)->major);
}

static PyObject *SiblingVersion_get_minor(PyObject *self, void *closure)
{
    (void)closure;
    return PyLong_FromLong(((SiblingVersionObject *)self)->minor);
}

static PyObject *SiblingVersion_get_patch(PyObject *self, void *closure)
{
    (void)closure;
    return PyLong_FromLong(((SiblingVersionObject *)self)->patch);
}

static PyObject *SiblingVersion_get_sub(PyObject *self, void *closure)
{
    (void)closure;
    return PyLong_FromLong(((SiblingVersionObject *)self)->sub);
}

static PyGetSetDef SiblingVersion_getset[] = {
    {"major", SiblingVersion_get_major, NULL, "Major version number.", NULL},
    {"minor", SiblingVersion_get_minor, NULL, "Minor version number.", NULL},
    {"patch", SiblingVersion_get_patch, NULL, "Patch number.", NULL},
    {"sub", SiblingVersion_get_sub, NULL, "Sub-patch number.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyTypeObject SiblingVersionType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = SIBLING_MODULE_NAME "._ModuleVersionType",
    .tp_basicsize = sizeof(SiblingVersionObject),
    .tp_dealloc = SiblingVersion_dealloc,
    .tp_repr = SiblingVersion_repr,
    .tp_str = SiblingVersion_str,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Version of the module: major.minor.patch.sub.",
    .tp_getset = SiblingVersion_getset,
};

static PyObject *sibling_make_version(const int32_t parts[4], const char *text)
{
    SiblingVersionObject *v = PyObject_New(SiblingVersionObject, &SiblingVersionType);
    if (v == NULL)
        return NULL;
    v->major = parts[0];
    v->minor = parts[1];
    v->patch = parts[2];
    v->sub = parts[3];
    v->text = PyUnicode_FromString(text);
    if (v->text == NULL) {
        Py_DECREF(v);
        return NULL;
    }
    return (PyObject *)v;
}

/* Parses "a.b.c.d": four decimal int32 numbers, each with an optional sign. */
static int sibling_parse_version(const char *text, int32_t parts[4])
{
    const char *p = text;
    int i;
    for (i = 0; i < 4; ++i) {
        char *end;
        long long n;
        if (!(*p == '-' || *p == '+' || (*p >= '0' && *p <= '9')))
            return -1;
        errno = 0;
        n = strtoll(p, &end, 10);
        if (end == p || errno != 0 || n < INT32_MIN || n > INT32_MAX)
            return -1;
        parts[i] = (int32_t)n;
        p = end;
        if (i < 3) {
            if (*p != '.')
                return -1;
            ++p;
        }
    }
    return *p == '\0' ? 0 : -1;
}

/* Sets the module attribute `attr` as the environment variable SIBLING_ENV_PREFIX
   + `suffix` asks: unset gives a version record of `fallback`; "a.b.c.d" a record of
   that version with the text as given; "none" leaves the attribute out; "plain"
   makes it the plain str `fallback`. Anything else fails the module init. */
static int sibling_add_version(PyObject *module, const char *attr, const char *suffix,
                               const char *fallback)
{
    char var[64];
    const char *setting;
    const char *text = fallback;
    int32_t parts[4];
    PyObject *value;

    snprintf(var, sizeof var, "%s%s", SIBLING_ENV_PREFIX, suffix);
    setting = getenv(var);
    if (setting != NULL && strcmp(setting, "none") == 0)
        return 0;
    if (setting != NULL && strcmp(setting, "plain") == 0) {
        value = PyUnicode_FromString(fallback);
    } else {
        if (setting != NULL)
            text = setting;
        if (sibling_parse_version(text, parts) != 0) {
            PyErr_Format(PyExc_ValueError,
                         "%s must be 'a.b.c.d' (int32 parts), 'none' or 'plain', not '%s'",
                         var, setting);
            return -1;
        }
        value = sibling_make_version(parts, text);
    }
    if (value == NULL)
        return -1;
    if (PyModule_AddObject(module, attr, value) != 0) {
        Py_DECREF(value);
        return -1;
    }
    return 0;
}

/* VERSION and _BACKWARD_COMPATIBILITY_THRESHOLD, plus the record type itself. */
static int sibling_add_versions(PyObject *module)
{
    Py_INCREF(&SiblingVersionType);
    if (PyModule_AddObject(module, "_ModuleVersionType", (PyObject *)&SiblingVersionType) != 0) {
        Py_DECREF(&SiblingVersionType);
        return -1;
    }
    if (sibling_add_version(module, "VERSION", "VERSION", SIBLING_DEFAULT_VERSION) != 0)
        return -1;
    return sibling_add_version(module, "_BACKWARD_COMPATIBILITY_THRESHOLD", "THRESHOLD",
                               SIBLING_DEFAULT_THRESHOLD);
}

/* ------------------------------------------------------------------------- */
/* Module init helpers                                                        */
/* ------------------------------------------------------------------------- */

/* STANDIN_MISSING lists module names (comma-separated) whose init fails as if the
   module were not installed. Returns -1 with the import error set when this module
   is listed. */
static int sibling_refuse_if_missing(void)
{
    const char *list = getenv("STANDIN_MISSING");
    const char *name = SIBLING_MODULE_NAME;
    size_t name_len = strlen(name);
    const char *p = list;

    while (p != NULL && *p != '\0') {
        const char *end = strchr(p, ',');
        const char *stop = end != NULL ? end : p + strlen(p);
        while (p < stop && (*p == ' ' || *p == '\t'))
            ++p;
        while (stop > p && (stop[-1] == ' ' || stop[-1] == '\t'))
            --stop;
        if ((size_t)(stop - p) == name_len && memcmp(p, name, name_len) == 0) {
            PyObject *msg = PyUnicode_FromFormat("No module named '%s'", name);
            PyObject *pyname = PyUnicode_FromString(name);
            if (msg != NULL && pyname != NULL) {
#if PY_VERSION_HEX >= 0x03060000
                PyErr_SetImportErrorSubclass(PyExc_ModuleNotFoundError, msg, pyname, NULL);
#else
                PyErr_SetImportError(msg, pyname, NULL);
#endif
            }
            Py_XDECREF(msg);
            Py_XDECREF(pyname);
            return -1;
        }
        p = end != NULL ? end + 1 : NULL;
    }
    return 0;
}

/* Adds a static type under its short name. */
static int sibling_add_type(PyObject *module, const char *name, PyTypeObject *type)
{
    Py_INCREF(type);
    if (PyModule_AddObject(module, name, (PyObject *)type) != 0) {
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

#endif /* ZANTOR_SIBLING_COMMON_H */
