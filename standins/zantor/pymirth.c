/*
 * zantor.pymirth (stand-in): the reflection classes Type, Object and Enum.
 *
 * Each instance is the object header followed by one .NET handle, which the instance
 * owns: whoever stores a handle there (zantor.vantrel writes it right after creating
 * the instance with tp_new(type, NULL, NULL)) hands it over, and deallocation releases
 * it through the runtime.
 */
#define SIBLING_MODULE_NAME "zantor.pymirth"
/* The header stops the build with #error unless both macros are defined before the include. The
   prefix is joined to a suffix, so "VERSION" is read from STANDIN_PYMIRTH_VERSION. */
#define SIBLING_ENV_PREFIX "STANDIN_PYMIRTH_"
#include "sibling_common.h"

typedef struct {
    PyObject_HEAD
    void *handle;
} MirthObject;

/* Accepts NULL for args and kwargs, as Mirth_adopt passes them, and returns an instance that holds
   no handle yet. */
static PyObject *Mirth_new(PyTypeObject *type, PyObject *args, PyObject *kwargs)
{
    MirthObject *self;
    /* The NULL tests come first because the size calls need a real tuple and dict. Type(1) raises
       TypeError, while a subclass with its own __init__ has a different tp_init and gets through. */
    int excess = (args != NULL && PyTuple_GET_SIZE(args) > 0) ||
                 (kwargs != NULL && PyDict_Size(kwargs) > 0);

    /* Like object(): arguments are only acceptable for a subclass's own __init__. */
    if (excess && type->tp_init == PyBaseObject_Type.tp_init) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments", type->tp_name);
        return NULL;
    }
    self = (MirthObject *)type->tp_alloc(type, 0);
    if (self == NULL)
        return NULL;
    self->handle = NULL;
    return (PyObject *)self;
}

static void Mirth_dealloc(PyObject *self)
{
    MirthObject *obj = (MirthObject *)self;
    void *handle = obj->handle;
    /* Emptied before the release, so whatever reads the object during that call finds no handle. */
    obj->handle = NULL;
    sibling_release_handle(self, handle);
    /* Must come last, since the release still uses self as the owner for error reports. Going
       through the actual type matters for Python subclasses, whose free function can differ. */
    Py_TYPE(self)->tp_free(self);
}

static PyObject *Mirth_repr(PyObject *self)
{
    return sibling_handle_repr(self, ((MirthObject *)self)->handle);
}

static PyObject *Mirth_get_handle(PyObject *self, void *closure)
{
    (void)closure;
    /* The int is only a view: ownership stays with the object, and the number goes stale once the
       object is deallocated. */
    return PyLong_FromVoidPtr(((MirthObject *)self)->handle);
}

/* cls._adopt(handle) -> a new instance that owns `handle`. */
static PyObject *Mirth_adopt(PyObject *cls, PyObject *arg)
{
    PyTypeObject *type = (PyTypeObject *)cls;
    void *handle;
    PyObject *obj;

    /* Converted before the instance exists, so a bad argument leaves nothing to undo. A handle of
       0 is accepted and gives an instance that releases nothing. */
    if (sibling_handle_from_int(arg, &handle) != 0)
        return NULL;
    /* Calls tp_new directly, so a subclass's __init__ does not run. */
    obj = type->tp_new(type, NULL, NULL);
    if (obj == NULL)
        return NULL;
    ((MirthObject *)obj)->handle = handle;
    return obj;
}

static PyGetSetDef Mirth_getset[] = {
    {"_handle", Mirth_get_handle, NULL, "The .NET handle held by the object (0 when none).", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyMethodDef Mirth_methods[] = {
    {"_adopt", Mirth_adopt, METH_O | METH_CLASS,
     "_adopt(handle) -> a new instance that owns the given .NET handle."},
    {NULL, NULL, 0, NULL},
};

/* Each use defines a separate type object over the same layout and functions, so the three differ
   only in name and doc. */
#define MIRTH_TYPE(cname, pyname, doc)                              \
    static PyTypeObject cname = {                                   \
        PyVarObject_HEAD_INIT(NULL, 0)                              \
        .tp_name = SIBLING_MODULE_NAME "." pyname,                  \
        .tp_basicsize = sizeof(MirthObject),                        \
        .tp_dealloc = Mirth_dealloc,                                \
        .tp_repr = Mirth_repr,                                      \
        .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,       \
        .tp_doc = doc,                                              \
        .tp_methods = Mirth_methods,                                \
        .tp_getset = Mirth_getset,                                  \
        .tp_new = Mirth_new,                                        \
    }

MIRTH_TYPE(MirthTypeType, "Type", "A .NET System.Type.");
MIRTH_TYPE(MirthObjectType, "Object", "A .NET System.Object.");
MIRTH_TYPE(MirthEnumType, "Enum", "A boxed .NET enum value.");

static struct PyModuleDef pymirth_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = SIBLING_MODULE_NAME,
    .m_doc = "Reflection classes of .NET objects: Type, Object and Enum.",
    .m_size = -1,
};

SIBLING_EXPORT PyMODINIT_FUNC PyInit_pymirth(void)
{
    PyObject *module;

    if (sibling_refuse_if_missing() != 0)
        return NULL;
    /* Readying fills in the inherited tp_alloc and tp_init that Mirth_new relies on. */
    if (PyType_Ready(&SiblingVersionType) < 0 || PyType_Ready(&MirthTypeType) < 0 ||
        PyType_Ready(&MirthObjectType) < 0 || PyType_Ready(&MirthEnumType) < 0)
        return NULL;
    module = PyModule_Create(&pymirth_module);
    if (module == NULL)
        return NULL;
    /* The chain stops at the first failure, and dropping the module then also drops whatever was
       already added. */
    if (sibling_add_type(module, "Type", &MirthTypeType) != 0 ||
        sibling_add_type(module, "Object", &MirthObjectType) != 0 ||
        sibling_add_type(module, "Enum", &MirthEnumType) != 0 ||
        sibling_add_versions(module) != 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
