// The same stand-in Vector3, Matrix4, Node, Mesh and list delegates bound with pybind11, for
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
// These strings go unchanged to tavrin_create_delegate as the type name, so a wrong character
// compiles and shows up only as a failed lookup when the table is first built.
const char kVector3[] = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.WrpCs_Vector3_9F231F2D";
const char kVector4[] = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.WrpCs_Vector4_C0CA0D23";
const char kFVector3[] = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.WrpCs_FVector3_71A3A8AE";
const char kMatrix4[] = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities.WrpCs_Matrix4_E2E12ED3";
const char kNode[] = "WrpNs_Zantor.WrpNs_Vantrel.WrpCs_Node_5537FA29";
const char kMesh[] = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_Mesh_CE3293EA";
// The collection table of the list of nodes (Node.child_nodes).
const char kNodeCollection[] = "Zantor.WrpGen.Generic.SiApiCntCollection_BA8236A1";

// Fn is the caller's word for the delegate's signature. The result is a plain cast from void*, so
// neither the compiler nor the runtime lookup checks that the argument and return types match the
// .NET method.
template <typename Fn>
Fn resolve(const char* type_name, const char* method) {
    // RTLD_NOLOAD yields a handle only when the library is already in the process. Without it this
    // call could map a second, uninitialized wrapper instead of reporting that the runtime has not
    // been started.
    void* library = dlopen("libtavrin.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) throw std::runtime_error("import zantor.vantrel first");
    auto create = reinterpret_cast<vantrel::tavrin::CreateDelegate>(dlsym(library, "tavrin_create_delegate"));
    void* function = nullptr;
    // A nonzero status is a failed lookup; the exception text is then just the method name, which
    // tells which entry of the table is missing.
    if (create(kAssembly, type_name, method, &function) != 0) throw std::runtime_error(method);
    return reinterpret_cast<Fn>(function);
}

// The member initializers run one after another as the table is constructed, so it is complete or
// does not exist: the first failed lookup throws out of the constructor. The number inside a name
// such as ctor_002 selects the overload and has to agree with the parameter list beside it. The
// object a method is called on is passed as a bare handle, while struct and array arguments go as
// a pointer to a HandleRef.
struct Delegates {
    // The five Vector3 constructors, in the module's order.
    void* (*ctor)(double, double, double) = resolve<void* (*)(double, double, double)>(kVector3, "ctor_000_Vector3");
    void* (*ctor_fvector)(const HandleRef*) = resolve<void* (*)(const HandleRef*)>(kVector3, "ctor_001_Vector3");
    void* (*ctor_scalar)(double) = resolve<void* (*)(double)>(kVector3, "ctor_002_Vector3");
    void* (*ctor_vector4)(const HandleRef*) = resolve<void* (*)(const HandleRef*)>(kVector3, "ctor_003_Vector3");
    void* (*ctor_zero)() = resolve<void* (*)()>(kVector3, "ctor_004_Vector3");
    void* (*fvector3_ctor)(float, float, float) =
        resolve<void* (*)(float, float, float)>(kFVector3, "ctor_000_FVector3");
    void* (*vector4_ctor)(double, double, double, double) =
        resolve<void* (*)(double, double, double, double)>(kVector4, "ctor_004_Vector4");
    double (*get_x)(void*) = resolve<double (*)(void*)>(kVector3, "get_X");
    void (*set_x)(void*, double) = resolve<void (*)(void*, double)>(kVector3, "set_X");
    double (*dot)(void*, const HandleRef*) = resolve<double (*)(void*, const HandleRef*)>(kVector3, "call_000_Dot");
    void* (*identity)() = resolve<void* (*)()>(kMatrix4, "getsa_Identity");
    void* (*concatenate)(void*, const HandleRef*) =
        resolve<void* (*)(void*, const HandleRef*)>(kMatrix4, "call_000_Concatenate");
    void* (*node_ctor)() = resolve<void* (*)()>(kNode, "ctor_000_Node");
    // The .NET bool arrives as one byte; the binding compares it with 0 to get a C++ bool.
    uint8_t (*node_visible)(void*) = resolve<uint8_t (*)(void*)>(kNode, "get_Visible");
    // Unlike the constructors and create_child, which return a bare handle, this one returns a
    // whole HandleRef by value, and the binding keeps only its pointer.
    HandleRef (*node_children)(void*) = resolve<HandleRef (*)(void*)>(kNode, "get_ChildNodes");
    void* (*create_child)(void*) = resolve<void* (*)(void*)>(kNode, "call_000_CreateChildNode");
    void* (*mesh_ctor)() = resolve<void* (*)()>(kMesh, "ctor_000_Mesh");
    int32_t (*polygon_count)(void*) = resolve<int32_t (*)(void*)>(kMesh, "get_PolygonCount");
    // The four create_polygon overloads, in the module's order.
    void (*create_polygon_range)(void*, const HandleRef*, int32_t, int32_t) =
        resolve<void (*)(void*, const HandleRef*, int32_t, int32_t)>(kMesh, "call_000_CreatePolygon");
    void (*create_polygon_indices)(void*, const HandleRef*) =
        resolve<void (*)(void*, const HandleRef*)>(kMesh, "call_001_CreatePolygon");
    void (*create_polygon_4)(void*, int32_t, int32_t, int32_t, int32_t) =
        resolve<void (*)(void*, int32_t, int32_t, int32_t, int32_t)>(kMesh, "call_002_CreatePolygon");
    void (*create_polygon_3)(void*, int32_t, int32_t, int32_t) =
        resolve<void (*)(void*, int32_t, int32_t, int32_t)>(kMesh, "call_003_CreatePolygon");
    int32_t (*list_length)(void*) = resolve<int32_t (*)(void*)>(kNodeCollection, "SqLength");
    void (*free_instance)(void*) =
        resolve<void (*)(void*)>("Zantor.WrpGen.Interop.ExchangeHost", "FreeInstance");
};

// The table is built on the first call, not when the module is imported, so importing this module
// needs no runtime but the first constructor call does. If construction throws, the static stays
// uninitialized and the next call tries all the lookups again.
Delegates& delegates() {
    static Delegates table;
    return table;
}

// One boxed .NET struct, released when the Python object dies.
struct Boxed {
    void* handle;
    // Takes over the handle: from here on the destructor is what releases it. Copying is deleted
    // because two owners of one handle would release it twice, and with no move either, the
    // bindings below create their results with new.
    explicit Boxed(void* h) : handle(h) {}
    Boxed(const Boxed&) = delete;
    ~Boxed() {
        // A null handle is skipped, so destroying an empty box neither calls .NET nor builds the
        // delegate table.
        if (handle != nullptr) delegates().free_instance(handle);
    }
};

// The derived types add no data. They exist because pybind11 tells classes and overloads apart by
// C++ type: with Boxed alone, Vector3(FVector3) and Vector3(Vector4) would be the same signature.
struct Vector3 : Boxed {
    using Boxed::Boxed;
};
struct FVector3 : Boxed {
    using Boxed::Boxed;
};
struct Vector4 : Boxed {
    using Boxed::Boxed;
};
struct Matrix4 : Boxed {
    using Boxed::Boxed;
};
// .NET reference objects, released the same way.
struct Node : Boxed {
    using Boxed::Boxed;
};
struct Mesh : Boxed {
    using Boxed::Boxed;
};
struct NodeList : Boxed {
    using Boxed::Boxed;
};
// A .NET int[] (the indices of create_polygon); only its type is needed.
struct IntArray : Boxed {
    using Boxed::Boxed;
};

// Both helpers only lend the handle: the HandleRef owns nothing, so the Boxed it came from must
// outlive the call. The tag tells a boxed struct from a reference object, and the two are not
// interchangeable.
HandleRef struct_ref(const Boxed& value) { return HandleRef{vantrel::kHandleStruct, value.handle}; }
HandleRef object_ref(const Boxed& value) { return HandleRef{vantrel::kHandleObject, value.handle}; }

} // namespace

// Where a name has several overloads, pybind11 tries them in the order they are registered, by
// argument count and type. The lambdas fetch the table through delegates() on each call, so the
// check of the initialized static is part of the measured cost.
PYBIND11_MODULE(_bench_pybind, m) {
    py::class_<Vector3>(m, "Vector3")
        .def(py::init([](double x, double y, double z) { return new Vector3(delegates().ctor(x, y, z)); }))
        .def(py::init([](const FVector3& vec) {
            // The delegate takes a pointer, so the HandleRef needs a named local that lives until
            // the call returns.
            HandleRef ref = struct_ref(vec);
            return new Vector3(delegates().ctor_fvector(&ref));
        }))
        .def(py::init([](double v) { return new Vector3(delegates().ctor_scalar(v)); }))
        .def(py::init([](const Vector4& vec4) {
            HandleRef ref = struct_ref(vec4);
            return new Vector3(delegates().ctor_vector4(&ref));
        }))
        .def(py::init([] { return new Vector3(delegates().ctor_zero()); }))
        .def_property(
            "x", [](const Vector3& v) { return delegates().get_x(v.handle); },
            [](Vector3& v, double value) { delegates().set_x(v.handle, value); })
        .def("dot", [](const Vector3& v, const Vector3& rhs) {
            HandleRef ref = struct_ref(rhs);
            return delegates().dot(v.handle, &ref);
        });
    // FVector3 and Vector4 are registered after the Vector3 constructors that accept them. Calls
    // still work, since pybind11 looks up the argument's type when the call is made, not when the
    // constructor is defined.
    py::class_<FVector3>(m, "FVector3").def(
        py::init([](float x, float y, float z) { return new FVector3(delegates().fvector3_ctor(x, y, z)); }));
    py::class_<Vector4>(m, "Vector4").def(py::init([](double x, double y, double z, double w) {
        return new Vector4(delegates().vector4_ctor(x, y, z, w));
    }));
    // No constructor is bound, so Python code cannot create an IntArray. It is registered ahead of
    // Mesh so that the create_polygon signatures can name it.
    py::class_<IntArray>(m, "IntArray");
    // Both methods wrap a newly returned handle in a new Matrix4; concatenate changes neither the
    // Python object it is called on nor its argument's wrapper.
    py::class_<Matrix4>(m, "Matrix4")
        .def_static("identity", [] { return new Matrix4(delegates().identity()); })
        .def("concatenate", [](const Matrix4& a, const Matrix4& b) {
            HandleRef ref = struct_ref(b);
            return new Matrix4(delegates().concatenate(a.handle, &ref));
        });
    py::class_<Node>(m, "Node")
        .def(py::init([] { return new Node(delegates().node_ctor()); }))
        .def_property_readonly("visible", [](const Node& n) { return delegates().node_visible(n.handle) != 0; })
        .def_property_readonly("child_nodes",
                               [](const Node& n) { return new NodeList(delegates().node_children(n.handle).pointer); })
        .def("create_child_node", [](const Node& n) { return new Node(delegates().create_child(n.handle)); });
    py::class_<Mesh>(m, "Mesh")
        .def(py::init([] { return new Mesh(delegates().mesh_ctor()); }))
        .def_property_readonly("polygon_count", [](const Mesh& mesh) { return delegates().polygon_count(mesh.handle); })
        .def("create_polygon",
             [](const Mesh& mesh, const IntArray& indices, int32_t offset, int32_t length) {
                 // An int[] is a reference object, hence object_ref here where the vector and
                 // matrix arguments use struct_ref. This overload and the last one both take three
                 // arguments: create_polygon(0, 1, 2) fails here because 0 is not an IntArray, and
                 // goes on to the three-index version.
                 HandleRef ref = object_ref(indices);
                 delegates().create_polygon_range(mesh.handle, &ref, offset, length);
             })
        .def("create_polygon",
             [](const Mesh& mesh, const IntArray& indices) {
                 HandleRef ref = object_ref(indices);
                 delegates().create_polygon_indices(mesh.handle, &ref);
             })
        .def("create_polygon",
             [](const Mesh& mesh, int32_t v1, int32_t v2, int32_t v3, int32_t v4) {
                 delegates().create_polygon_4(mesh.handle, v1, v2, v3, v4);
             })
        .def("create_polygon", [](const Mesh& mesh, int32_t v1, int32_t v2, int32_t v3) {
            delegates().create_polygon_3(mesh.handle, v1, v2, v3);
        });
    // The length is asked of .NET on each len() and not cached, then widened from 32 bits to the
    // type Python uses for sizes.
    py::class_<NodeList>(m, "NodeList").def("__len__", [](const NodeList& list) {
        return static_cast<Py_ssize_t>(delegates().list_length(list.handle));
    });
}
