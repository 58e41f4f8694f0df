// The delegate calls a generic object list makes, made from C in one loop,
// for bench/list_ops.py: the .NET side's share of each operation, against
// which the module's own share is measured. The runtime is the one
// zantor.vantrel started: import that module first. Elements are Node
// objects (hash BA8236A1); every handle .NET hands out is released, as the
// wrapper that would own it does when it goes.
#include <Python.h>
#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "interop/records.h"

namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;

const char kAssembly[] = "WrpInterop.Zantor.Vantrel";

void* resolve(const char* type_name, const char* method) {
    void* library = dlopen("libtavrin.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    auto create = reinterpret_cast<vantrel::tavrin::CreateDelegate>(dlsym(library, "tavrin_create_delegate"));
    void* function = nullptr;
    if (create == nullptr || create(kAssembly, type_name, method, &function) != 0) return nullptr;
    return function;
}

struct Delegates {
    int32_t (*sq_length)(ClrHandle);
    int32_t (*sq_get_item)(ClrHandle, int32_t, ClrHandle*);
    ClrHandle (*sq_get_item_no_check)(ClrHandle, int32_t);
    int32_t (*get_enumerator)(ClrHandle, HandleRef*);
    int32_t (*move_next)(ClrHandle, ClrHandle*);
    void (*free_instance)(ClrHandle);
};

const Delegates* delegates() {
    static Delegates table{};
    static bool ready = false;
    if (!ready) {
        table.sq_length = reinterpret_cast<int32_t (*)(ClrHandle)>(
            resolve("Zantor.WrpGen.Generic.SiApiCntCollection_BA8236A1", "SqLength"));
        table.sq_get_item = reinterpret_cast<int32_t (*)(ClrHandle, int32_t, ClrHandle*)>(
            resolve("Zantor.WrpGen.Generic.SiApiCntList_BA8236A1", "SqGetItem"));
        table.sq_get_item_no_check = reinterpret_cast<ClrHandle (*)(ClrHandle, int32_t)>(
            resolve("Zantor.WrpGen.Generic.SiApiCntList_BA8236A1", "SqGetItemNoCheck"));
        table.get_enumerator = reinterpret_cast<int32_t (*)(ClrHandle, HandleRef*)>(
            resolve("Zantor.WrpGen.Generic.SiApiEnumerable_BA8236A1", "GetEnumerator"));
        table.move_next = reinterpret_cast<int32_t (*)(ClrHandle, ClrHandle*)>(
            resolve("Zantor.WrpGen.Generic.SiApiEnumerator_BA8236A1", "MoveNext"));
        table.free_instance =
            reinterpret_cast<void (*)(ClrHandle)>(resolve("Zantor.WrpGen.Interop.ExchangeHost", "FreeInstance"));
        ready = table.sq_length && table.sq_get_item && table.sq_get_item_no_check && table.get_enumerator &&
                table.move_next && table.free_instance;
    }
    if (!ready) PyErr_SetString(PyExc_RuntimeError, "import zantor.vantrel first");
    return ready ? &table : nullptr;
}

ClrHandle handle_argument(PyObject* argument) { return PyLong_AsVoidPtr(argument); }

// x[i] for every i: SqLength, SqGetItem, the element released.
PyObject* index_loop(PyObject*, PyObject* argument) {
    const Delegates* d = delegates();
    if (d == nullptr) return nullptr;
    ClrHandle list = handle_argument(argument);
    const int32_t n = d->sq_length(list);
    for (int32_t i = 0; i < n; ++i) {
        d->sq_length(list);
        ClrHandle element = nullptr;
        d->sq_get_item(list, i, &element);
        d->free_instance(element);
    }
    Py_RETURN_NONE;
}

// for v in x: GetEnumerator, MoveNext per element, each released.
PyObject* iterate_loop(PyObject*, PyObject* argument) {
    const Delegates* d = delegates();
    if (d == nullptr) return nullptr;
    HandleRef enumerator{vantrel::kHandleObject, nullptr};
    d->get_enumerator(handle_argument(argument), &enumerator);
    ClrHandle element = nullptr;
    while (d->move_next(enumerator.pointer, &element) == 0) {
        d->free_instance(element);
        element = nullptr;
    }
    d->free_instance(enumerator.pointer);
    Py_RETURN_NONE;
}

// x[:] and x.copy(): SqLength, SqGetItemNoCheck per element; the elements
// are released once the result goes, after the last one was read.
PyObject* slice_loop(PyObject*, PyObject* argument) {
    const Delegates* d = delegates();
    if (d == nullptr) return nullptr;
    ClrHandle list = handle_argument(argument);
    const int32_t n = d->sq_length(list);
    std::vector<ClrHandle> elements(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) elements[static_cast<size_t>(i)] = d->sq_get_item_no_check(list, i);
    for (ClrHandle element : elements) d->free_instance(element);
    Py_RETURN_NONE;
}

// The interpreter's part of making n element wrappers of a class (each
// through the class's own tp_new, without a handle, then released): one at a
// time, as x[i] and iteration make them, or all held in one list, as x[:]
// and copy() do.
PyObject* alloc_loop(PyObject*, PyObject* args) {
    PyObject* type_object = nullptr;
    Py_ssize_t n = 0;
    int keep = 0;
    if (!PyArg_ParseTuple(args, "O!np", &PyType_Type, &type_object, &n, &keep)) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(type_object);
    PyObject* no_arguments = PyTuple_New(0);
    PyObject* held = keep ? PyList_New(n) : nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* instance = type->tp_new(type, no_arguments, nullptr);
        if (instance == nullptr) break;
        if (held != nullptr)
            PyList_SET_ITEM(held, i, instance);
        else
            Py_DECREF(instance);
    }
    Py_XDECREF(held);
    Py_DECREF(no_arguments);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"alloc_loop", alloc_loop, METH_VARARGS, nullptr},
    {"index_loop", index_loop, METH_O, nullptr},
    {"iterate_loop", iterate_loop, METH_O, nullptr},
    {"slice_loop", slice_loop, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_bench_lists", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

} // namespace

PyMODINIT_FUNC PyInit__bench_lists() { return PyModule_Create(&definition); }
