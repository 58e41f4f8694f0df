// The delegate calls a generic object list makes, made from C in one loop,
// for bench/list_ops.py: the .NET side's share of each operation, against
// which the module's own share is measured. The runtime is the one
// zantor.vantrel started: import that module first. Elements are Node
// objects (hash BA8236A1), doubles of a Double[] (23DE84C0) or Vector4
// values (6FDAD6C7); every handle .NET hands out is released, as the wrapper
// that would own it does when it goes. The calls a mesh is built with are
// here too, for bench/mesh_build.py: Add of each Vector4 to its control
// points and CreatePolygon(a, b, c).
#include <Python.h>
#include <dlfcn.h>

#include <cstdint>
#include <string>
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

// The collections measured: a List<Node> (_IListWrapper_BA8236A1), a
// Double[] (_ArrayWrapper_23DE84C0) and an IList<Vector4>
// (_IListWrapper_6FDAD6C7). Each names the bridge classes its delegates come
// from; E is the element as a delegate hands it out.
struct Subject {
    const char* length_class;   // SqLength
    const char* item_class;     // SqGetItem, SqGetItemNoCheck
    const char* hash;           // SiApiEnumerable_<H>, SiApiEnumerator_<H>
};
constexpr Subject kNodes{"Zantor.WrpGen.Generic.SiApiCntCollection_BA8236A1", "Zantor.WrpGen.Generic.SiApiCntList_BA8236A1",
                         "BA8236A1"};
constexpr Subject kDoubles{"Zantor.WrpGen.Generic.SiApiArray_23DE84C0", "Zantor.WrpGen.Generic.SiApiArray_23DE84C0",
                           "23DE84C0"};
constexpr Subject kVectors{"Zantor.WrpGen.Generic.SiApiCntCollection_6FDAD6C7",
                           "Zantor.WrpGen.Generic.SiApiCntList_6FDAD6C7", "6FDAD6C7"};

template <class E>
struct Delegates {
    int32_t (*sq_length)(ClrHandle);
    int32_t (*sq_get_item)(ClrHandle, int32_t, E*);
    E (*sq_get_item_no_check)(ClrHandle, int32_t);
    int32_t (*get_enumerator)(ClrHandle, HandleRef*);
    int32_t (*move_next)(ClrHandle, E*);
    void (*free_instance)(ClrHandle);
};

template <class E>
const Delegates<E>* delegates(const Subject& subject) {
    static Delegates<E> tables[3]{};
    static bool ready[3] = {};
    const int k = &subject == &kNodes ? 0 : &subject == &kDoubles ? 1 : 2;
    Delegates<E>& table = tables[k];
    if (!ready[k]) {
        const std::string enumerable = std::string("Zantor.WrpGen.Generic.SiApiEnumerable_") + subject.hash;
        const std::string enumerator = std::string("Zantor.WrpGen.Generic.SiApiEnumerator_") + subject.hash;
        table.sq_length = reinterpret_cast<int32_t (*)(ClrHandle)>(resolve(subject.length_class, "SqLength"));
        table.sq_get_item = reinterpret_cast<int32_t (*)(ClrHandle, int32_t, E*)>(resolve(subject.item_class,
                                                                                          "SqGetItem"));
        table.sq_get_item_no_check =
            reinterpret_cast<E (*)(ClrHandle, int32_t)>(resolve(subject.item_class, "SqGetItemNoCheck"));
        table.get_enumerator =
            reinterpret_cast<int32_t (*)(ClrHandle, HandleRef*)>(resolve(enumerable.c_str(), "GetEnumerator"));
        table.move_next = reinterpret_cast<int32_t (*)(ClrHandle, E*)>(resolve(enumerator.c_str(), "MoveNext"));
        table.free_instance =
            reinterpret_cast<void (*)(ClrHandle)>(resolve("Zantor.WrpGen.Interop.ExchangeHost", "FreeInstance"));
        ready[k] = table.sq_length && table.sq_get_item && table.sq_get_item_no_check && table.get_enumerator &&
                   table.move_next && table.free_instance;
    }
    if (!ready[k]) PyErr_SetString(PyExc_RuntimeError, "import zantor.vantrel first");
    return ready[k] ? &table : nullptr;
}

// An element handed out is released as its wrapper would release it; a
// number owns nothing.
void release(const Delegates<ClrHandle>* d, ClrHandle element) { d->free_instance(element); }
void release(const Delegates<double>*, double) {}

// x[i] for every i: SqLength, SqGetItem, the element released.
template <class E>
PyObject* index_loop(const Subject& subject, ClrHandle list) {
    const Delegates<E>* d = delegates<E>(subject);
    if (d == nullptr) return nullptr;
    const int32_t n = d->sq_length(list);
    for (int32_t i = 0; i < n; ++i) {
        d->sq_length(list);
        E element{};
        d->sq_get_item(list, i, &element);
        release(d, element);
    }
    Py_RETURN_NONE;
}

// for v in x: GetEnumerator, MoveNext per element, each released.
template <class E>
PyObject* iterate_loop(const Subject& subject, ClrHandle list) {
    const Delegates<E>* d = delegates<E>(subject);
    if (d == nullptr) return nullptr;
    HandleRef enumerator{vantrel::kHandleObject, nullptr};
    d->get_enumerator(list, &enumerator);
    E element{};
    while (d->move_next(enumerator.pointer, &element) == 0) {
        release(d, element);
        element = E{};
    }
    d->free_instance(enumerator.pointer);
    Py_RETURN_NONE;
}

// x[:] and x.copy(): SqLength, SqGetItemNoCheck per element; the elements
// are released once the result goes, after the last one was read.
template <class E>
PyObject* slice_loop(const Subject& subject, ClrHandle list) {
    const Delegates<E>* d = delegates<E>(subject);
    if (d == nullptr) return nullptr;
    const int32_t n = d->sq_length(list);
    std::vector<E> elements(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) elements[static_cast<size_t>(i)] = d->sq_get_item_no_check(list, i);
    for (E element : elements) release(d, element);
    Py_RETURN_NONE;
}

// The loops by the collection's name ("nodes", "doubles", "vectors") and
// handle: loop(handle[, name]).
template <template <class> class Loop>
PyObject* dispatch(PyObject* args) {
    PyObject* handle = nullptr;
    const char* name = "nodes";
    if (!PyArg_ParseTuple(args, "O|s", &handle, &name)) return nullptr;
    ClrHandle list = PyLong_AsVoidPtr(handle);
    if (PyErr_Occurred()) return nullptr;
    const std::string which = name;
    if (which == "nodes") return Loop<ClrHandle>::run(kNodes, list);
    if (which == "doubles") return Loop<double>::run(kDoubles, list);
    if (which == "vectors") return Loop<ClrHandle>::run(kVectors, list);
    PyErr_Format(PyExc_ValueError, "no collection named '%s'", name);
    return nullptr;
}

template <class E>
struct Index {
    static PyObject* run(const Subject& s, ClrHandle list) { return index_loop<E>(s, list); }
};
template <class E>
struct Iterate {
    static PyObject* run(const Subject& s, ClrHandle list) { return iterate_loop<E>(s, list); }
};
template <class E>
struct Slice {
    static PyObject* run(const Subject& s, ClrHandle list) { return slice_loop<E>(s, list); }
};

PyObject* index_entry(PyObject*, PyObject* args) { return dispatch<Index>(args); }
PyObject* iterate_entry(PyObject*, PyObject* args) { return dispatch<Iterate>(args); }
PyObject* slice_entry(PyObject*, PyObject* args) { return dispatch<Slice>(args); }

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

// control_points.extend(values): Add per item, each Vector4 handed over as
// the value struct its wrapper holds. add_loop(list handle, list of Vector4).
PyObject* add_loop(PyObject*, PyObject* args) {
    PyObject* handle = nullptr;
    PyObject* values = nullptr;
    if (!PyArg_ParseTuple(args, "OO!", &handle, &PyList_Type, &values)) return nullptr;
    ClrHandle list = PyLong_AsVoidPtr(handle);
    if (PyErr_Occurred()) return nullptr;
    static auto add = reinterpret_cast<void (*)(ClrHandle, const HandleRef*)>(
        resolve("Zantor.WrpGen.Generic.SiApiCntCollection_6FDAD6C7", "Add"));
    if (add == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "import zantor.vantrel first");
        return nullptr;
    }
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(values); ++k) {
        // A bound wrapper keeps its handle right after the object header.
        PyObject* value = PyList_GET_ITEM(values, k);
        const HandleRef item{vantrel::kHandleStruct,
                             *reinterpret_cast<ClrHandle*>(reinterpret_cast<char*>(value) + sizeof(PyObject))};
        add(list, &item);
    }
    Py_RETURN_NONE;
}

// create_polygon(i, (i + 1) % n, (i + 2) % n) for every i < n: the
// three-index CreatePolygon. polygon_loop(mesh handle, n).
PyObject* polygon_loop(PyObject*, PyObject* args) {
    PyObject* handle = nullptr;
    int n = 0;
    if (!PyArg_ParseTuple(args, "Oi", &handle, &n)) return nullptr;
    ClrHandle mesh = PyLong_AsVoidPtr(handle);
    if (PyErr_Occurred()) return nullptr;
    static auto create = reinterpret_cast<void (*)(ClrHandle, int32_t, int32_t, int32_t)>(
        resolve("WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_Mesh_CE3293EA", "call_003_CreatePolygon"));
    if (create == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "import zantor.vantrel first");
        return nullptr;
    }
    for (int32_t i = 0; i < n; ++i) create(mesh, i, (i + 1) % n, (i + 2) % n);
    Py_RETURN_NONE;
}

// A C method taking positional and keyword arguments that does nothing: the
// interpreter's part of calling a wrapped method, without the method.
PyObject* no_call(PyObject*, PyObject*, PyObject*) { Py_RETURN_NONE; }

PyMethodDef methods[] = {
    {"add_loop", add_loop, METH_VARARGS, nullptr},
    {"polygon_loop", polygon_loop, METH_VARARGS, nullptr},
    {"no_call", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(no_call)), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {"alloc_loop", alloc_loop, METH_VARARGS, nullptr},
    {"index_loop", index_entry, METH_VARARGS, nullptr},
    {"iterate_loop", iterate_entry, METH_VARARGS, nullptr},
    {"slice_loop", slice_entry, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_bench_lists", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

} // namespace

PyMODINIT_FUNC PyInit__bench_lists() { return PyModule_Create(&definition); }
