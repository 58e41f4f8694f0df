/*
 * zantor.pyloam (stand-in): cast results and safe handles, reached by other modules
 * through the capsule "zantor.pyloam._C_APIF".
 *
 * The capsule points at an array of four function pointers:
 *   [0] PyObject *make_cast_result(int32_t status, PyObject *value_or_null)
 *   [1] reserved; raises NotImplementedError
 *   [2] PyObject *make_safe_handle(void *handle)
 *   [3] int is_safe_handle(PyObject *obj)
 */
#define SIBLING_MODULE_NAME "zantor.pyloam"
/* Defines two Python types and offers them to other C modules through a capsule holding a table of
   four functions. A CastResult owns a reference to a Python value and takes part in garbage
   collection, while a SafeHandle owns a raw .NET handle and gives it up when it is deallocated.
   Safe handles made from Python and from the capsule both go through SafeHandle_alloc. Module init
   readies the types before anything can create an instance. */
#define SIBLING_ENV_PREFIX "STANDIN_PYLOAM_"
#include "sibling_common.h"

/* PyCapsule_Import finds the capsule by this dotted path and compares it with the stored name, so
   the last part must stay equal to the attribute added to the module. */
#define PYLOAM_CAPSULE_NAME "zantor.pyloam._C_APIF"

/* ------------------------------------------------------------------------- */
/* CastResult                                                                 */
/* ------------------------------------------------------------------------- */

typedef struct {
    PyObject_HEAD
    int32_t status;
    PyObject *value; /* never NULL: None stands for "no value" */
} CastResultObject;

/* Tentative definition that lets the functions below take the type's address before its
   initializer appears. */
static PyTypeObject CastResultType;

/* The value may refer back to this result, for example as a list that contains it. The collector
   can find such a cycle only if the value is reported here. */
static int CastResult_traverse(PyObject *self, visitproc visit, void *arg)
{
    Py_VISIT(((CastResultObject *)self)->value);
    return 0;
}

/* Breaks a cycle by dropping the value. The field is NULL afterwards, which is why the repr and
   the value getter fall back to None. */
static int CastResult_clear(PyObject *self)
{
    Py_CLEAR(((CastResultObject *)self)->value);
    return 0;
}

static void CastResult_dealloc(PyObject *self)
{
    /* Untracking comes first, because dropping the value can run arbitrary code and start a
       collection that must not visit a half-destroyed object. */
    PyObject_GC_UnTrack(self);
    Py_CLEAR(((CastResultObject *)self)->value);
    PyObject_GC_Del(self);
}

static PyObject *CastResult_repr(PyObject *self)
{
    CastResultObject *r = (CastResultObject *)self;
    return PyUnicode_FromFormat("<CastResult status=%d value=%R>", (int)r->status,
                                r->value != NULL ? r->value : Py_None);
}

/* Looks at the status alone: -1 is true and 0 is false, whatever the value is. */
static int CastResult_bool(PyObject *self)
{
    return ((CastResultObject *)self)->status != 0;
}

static PyObject *CastResult_get_status(PyObject *self, void *closure)
{
    (void)closure;
    return PyLong_FromLong(((CastResultObject *)self)->status);
}

static PyObject *CastResult_get_value(PyObject *self, void *closure)
{
    PyObject *value = ((CastResultObject *)self)->value;
    (void)closure;
    if (value == NULL)
        value = Py_None;
    /* A getter returns a new reference, so the field's own reference stays with the result. */
    Py_INCREF(value);
    return value;
}

static PyGetSetDef CastResult_getset[] = {
    {"status", CastResult_get_status, NULL, "Status of the cast; 0 when not castable.", NULL},
    {"value", CastResult_get_value, NULL, "The cast object, None when there is none.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyNumberMethods CastResult_as_number = {
    .nb_bool = CastResult_bool,
};

/* With no tp_new, Python code cannot create instances, so results come from
   pyloam_make_cast_result. Without the base type flag it cannot be subclassed either. */
static PyTypeObject CastResultType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = SIBLING_MODULE_NAME ".CastResult",
    .tp_basicsize = sizeof(CastResultObject),
    .tp_dealloc = CastResult_dealloc,
    .tp_repr = CastResult_repr,
    .tp_as_number = &CastResult_as_number,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "Result of a cast: a status and the cast object; true when the status is nonzero.",
    .tp_traverse = CastResult_traverse,
    .tp_clear = CastResult_clear,
    .tp_getset = CastResult_getset,
};

/* Capsule entry 0. The value is borrowed (NULL stands for None); the result keeps
   its own reference. */
static PyObject *pyloam_make_cast_result(int32_t status, PyObject *value)
{
    /* The new object is not yet tracked and its fields are unset, so both must be filled before
       the collector may see it. */
    CastResultObject *r = PyObject_GC_New(CastResultObject, &CastResultType);
    if (r == NULL)
        return NULL;
    r->status = status;
    if (value == NULL)
        value = Py_None;
    Py_INCREF(value);
    r->value = value;
    /* Tracking is the last step, since from here on a collection can call CastResult_traverse on
       the object. */
    PyObject_GC_Track((PyObject *)r);
    return (PyObject *)r;
}

/* ------------------------------------------------------------------------- */
/* SafeHandle                                                                 */
/* ------------------------------------------------------------------------- */

/* The handle sits right after the object header, where other modules read it. */
typedef struct {
    PyObject_HEAD
    void *handle;
} SafeHandleObject;

static PyTypeObject SafeHandleType;

/* Ownership of the handle passes to the new object only on success; when NULL is returned it stays
   with the caller. The object refers to no other Python object, so it needs no collector support. */
static PyObject *SafeHandle_alloc(void *handle)
{
    SafeHandleObject *h = PyObject_New(SafeHandleObject, &SafeHandleType);
    if (h == NULL)
        return NULL;
    h->handle = handle;
    return (PyObject *)h;
}

/* Makes an empty safe handle, whose _handle reads 0. Either argument container may be NULL, and
   anything in them raises TypeError, so a handle cannot be passed in this way. */
static PyObject *SafeHandle_new(PyTypeObject *type, PyObject *args, PyObject *kwargs)
{
    if ((args != NULL && PyTuple_GET_SIZE(args) > 0) || (kwargs != NULL && PyDict_Size(kwargs) > 0)) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments", type->tp_name);
        return NULL;
    }
    return SafeHandle_alloc(NULL);
}

static void SafeHandle_dealloc(PyObject *self)
{
    SafeHandleObject *h = (SafeHandleObject *)self;
    /* The field is emptied before the release, so the object no longer shows a handle that is
       being given up. */
    void *handle = h->handle;
    h->handle = NULL;
    sibling_release_handle(self, handle);
    Py_TYPE(self)->tp_free(self);
}

static PyObject *SafeHandle_repr(PyObject *self)
{
    return sibling_handle_repr(self, ((SafeHandleObject *)self)->handle);
}

/* Hands out the number without giving up ownership, so it is good only while the safe handle
   lives. */
static PyObject *SafeHandle_get_handle(PyObject *self, void *closure)
{
    (void)closure;
    return PyLong_FromVoidPtr(((SafeHandleObject *)self)->handle);
}

/* SafeHandle._adopt(handle) -> a new safe handle that owns `handle`. */
static PyObject *SafeHandle_adopt(PyObject *cls, PyObject *arg)
{
    void *handle;
    (void)cls;
    /* The handle is used only after a conversion that returned 0. Each integer must be adopted
       once only, since every safe handle made from it would release it. */
    if (sibling_handle_from_int(arg, &handle) != 0)
        return NULL;
    return SafeHandle_alloc(handle);
}

static PyGetSetDef SafeHandle_getset[] = {
    {"_handle", SafeHandle_get_handle, NULL, "The .NET handle held (0 when none).", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyMethodDef SafeHandle_methods[] = {
    {"_adopt", SafeHandle_adopt, METH_O | METH_CLASS,
     "_adopt(handle) -> a new safe handle that owns the given .NET handle."},
    {NULL, NULL, 0, NULL},
};

/* Leaving out the base type flag forbids subclasses, which the exact type comparison in
   pyloam_is_safe_handle depends on. */
static PyTypeObject SafeHandleType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = SIBLING_MODULE_NAME ".SafeHandle",
    .tp_basicsize = sizeof(SafeHandleObject),
    .tp_dealloc = SafeHandle_dealloc,
    .tp_repr = SafeHandle_repr,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Owner of a .NET object handle, released when the safe handle goes away.",
    .tp_methods = SafeHandle_methods,
    .tp_getset = SafeHandle_getset,
    .tp_new = SafeHandle_new,
};

/* Capsule entry 2: a new safe handle owning `handle` (which may be null). */
static PyObject *pyloam_make_safe_handle(void *handle)
{
    return SafeHandle_alloc(handle);
}

/* Capsule entry 3: nonzero exactly for safe handles (the type is final). */
static int pyloam_is_safe_handle(PyObject *obj)
{
    return obj != NULL && Py_TYPE(obj) == &SafeHandleType;
}

/* Capsule entry 1: kept free for a later service. */
static PyObject *pyloam_reserved(void)
{
    PyErr_SetString(PyExc_NotImplementedError, "entry 1 of " PYLOAM_CAPSULE_NAME " is not implemented");
    return NULL;
}

/* ------------------------------------------------------------------------- */
/* Module                                                                     */
/* ------------------------------------------------------------------------- */

/* void (*)(void) is the generic function pointer type; each entry is cast back to its
   own signature by the caller. */
typedef void (*pyloam_function)(void);

/* Other modules call by index, so the order is fixed, and the reserved entry keeps the later ones
   at 2 and 3. The table must be static because the capsule stores only its address. */
static pyloam_function pyloam_c_api[4] = {
    (pyloam_function)pyloam_make_cast_result,
    (pyloam_function)pyloam_reserved,
    (pyloam_function)pyloam_make_safe_handle,
    (pyloam_function)pyloam_is_safe_handle,
};

/* A size of -1 says that the module keeps its state in globals, here the static types and the
   table, and does not support sub-interpreters. */
static struct PyModuleDef pyloam_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = SIBLING_MODULE_NAME,
    .m_doc = "Cast results and safe handles of .NET objects, offered through the capsule _C_APIF.",
    .m_size = -1,
};

static int pyloam_add_capsule(PyObject *module)
{
    const char *setting = getenv("STANDIN_PYLOAM_NO_CAPSULE");
    PyObject *capsule;

    /* Unset, empty and 0 all publish the capsule. Any other value, such as 1, leaves it out and
       still reports success, so the import works without it. */
    if (setting != NULL && setting[0] != '\0' && strcmp(setting, "0") != 0)
        return 0;
    capsule = PyCapsule_New((void *)pyloam_c_api, PYLOAM_CAPSULE_NAME, NULL);
    if (capsule == NULL)
        return -1;
    /* PyModule_AddObject takes over the reference only when it succeeds, so on failure it has to
       be dropped here. */
    if (PyModule_AddObject(module, "_C_APIF", capsule) != 0) {
        Py_DECREF(capsule);
        return -1;
    }
    return 0;
}

SIBLING_EXPORT PyMODINIT_FUNC PyInit_pyloam(void)
{
    PyObject *module;

    if (sibling_refuse_if_missing() != 0)
        return NULL;
    /* A static type must be readied before use, as this fills in inherited slots such as the
       tp_free that SafeHandle_dealloc calls. */
    if (PyType_Ready(&SiblingVersionType) < 0 || PyType_Ready(&CastResultType) < 0 ||
        PyType_Ready(&SafeHandleType) < 0)
        return NULL;
    module = PyModule_Create(&pyloam_module);
    if (module == NULL)
        return NULL;
    /* The chain stops at the first failure, and dropping the module then also drops what was
       already added to it. */
    if (sibling_add_type(module, "CastResult", &CastResultType) != 0 ||
        sibling_add_type(module, "SafeHandle", &SafeHandleType) != 0 ||
        pyloam_add_capsule(module) != 0 || sibling_add_versions(module) != 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
