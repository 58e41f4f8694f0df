// The same stand-in Vector3 and Matrix4 delegates bound with pybind11, for
// comparing the cost of one call with the module's own wrappers. The runtime
// is the one zantor.vantrel started: import that module first.
#include <dlfcn.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "interop/records.h"

namespace py = pybind11;
using vantrel::HandleRef;

namespace {

const char kAssembly[] = "WrpInterop.Zantor.Vantrel";
const char kVector3[] = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.WrpCs_Vector3_9F231F2D";
const char kMatrix4[] = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.WrpCs_Matrix4_E2E12ED3";

template <typename Fn>
Fn resolve(const char* type_name, const char* method) {
    void* library = dlopen("libtavrin.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) throw std::runtime_error("import zantor.vantrel first");
    auto create = reinterpret_cast<vantrel::tavrin::CreateDelegate>(dlsym(library, "tavrin_create_delegate"));
    void* function = nullptr;
    if (create(kAssembly, type_name, method, &function) != 0) throw std::runtime_error(method);
    return reinterpret_cast<Fn>(function);
}

struct Delegates {
    void* (*ctor)(double, double, double) = resolve<void* (*)(double, double, double)>(kVector3, "ctor_000_Vector3");
    double (*get_x)(void*) = resolve<double (*)(void*)>(kVector3, "get_X");
    void (*set_x)(void*, double) = resolve<void (*)(void*, double)>(kVector3, "set_X");
    double (*dot)(void*, const HandleRef*) = resolve<double (*)(void*, const HandleRef*)>(kVector3, "call_000_Dot");
    void* (*identity)() = resolve<void* (*)()>(kMatrix4, "getsa_Identity");
    void* (*concatenate)(void*, const HandleRef*) =
        resolve<void* (*)(void*, const HandleRef*)>(kMatrix4, "call_000_Concatenate");
    void (*free_instance)(void*) =
        resolve<void (*)(void*)>("Zantor.WrpGen.Interop.ExchangeHost", "FreeInstance");
};

Delegates& delegates() {
    static Delegates table;
    return table;
}

// One boxed .NET struct, released when the Python object dies.
struct Boxed {
    void* handle;
    explicit Boxed(void* h) : handle(h) {}
    Boxed(const Boxed&) = delete;
    ~Boxed() {
        if (handle != nullptr) delegates().free_instance(handle);
    }
};

struct Vector3 : Boxed {
    using Boxed::Boxed;
};
struct Matrix4 : Boxed {
    using Boxed::Boxed;
};

} // namespace

PYBIND11_MODULE(_bench_pybind, m) {
    py::class_<Vector3>(m, "Vector3")
        .def(py::init([](double x, double y, double z) { return new Vector3(delegates().ctor(x, y, z)); }))
        .def_property(
            "x", [](const Vector3& v) { return delegates().get_x(v.handle); },
            [](Vector3& v, double value) { delegates().set_x(v.handle, value); })
        .def("dot", [](const Vector3& v, const Vector3& rhs) {
            HandleRef ref{vantrel::kHandleStruct, rhs.handle};
            return delegates().dot(v.handle, &ref);
        });
    py::class_<Matrix4>(m, "Matrix4")
        .def_static("identity", [] { return new Matrix4(delegates().identity()); })
        .def("concatenate", [](const Matrix4& a, const Matrix4& b) {
            HandleRef ref{vantrel::kHandleStruct, b.handle};
            return new Matrix4(delegates().concatenate(a.handle, &ref));
        });
}
