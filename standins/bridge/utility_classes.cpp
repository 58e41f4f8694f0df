// The reference classes of Zantor.Vantrel.Utilities with behaviour of their
// own; every member not defined here keeps the catalogue's generic behaviour.
//
//   MathUtils          degrees and radians (of one number, in single or double
//                      precision, or of a Vector3), clamping, the 2D point in
//                      triangle test and the 2D ray against segment test, whose
//                      optional result has no value when the ray misses;
//                      find_intersection of the lines p0 + s d0 and p1 + t d1:
//                      1 when they cross (results[0] the point), 0 when they
//                      are parallel and apart, 2 when they are one line
//                      (results[0] and [1] p0 and p0 + d0, two points of it);
//                      a zero direction is ArgumentException. The points go
//                      into a .NET array or a Python list (None takes none),
//                      each past the end IndexOutOfRangeException; a Python
//                      sequence of another kind cannot take them
//                      (NotSupportedException). A point or direction of the
//                      three 2D members with a component that is not finite
//                      (NaN or infinite) is ArgumentException "The point p0
//                      must be finite. (Parameter 'p0')" ("direction" for d0,
//                      d1 and dir); huge finite numbers are answered as small
//                      ones are, without overflow
//   TransformBuilder   a matrix and a compose order. Each step (scaling,
//                      rotation, translation, rearranging the axes, a matrix)
//                      is composed on the side the order names: APPEND makes
//                      the step act after what was built (M' = S M, matrices
//                      acting on column vectors as Matrix4 does), PREPEND
//                      before it (M' = M S). `append` and `prepend` compose on
//                      their own side whatever the order. A step that returns
//                      the builder hands out a new handle of the same builder.
//                      Euler angles rotate about the axes in the order named
//                      (XYZ: X first), radians unless the member says degrees.
//   VertexDeclaration  an ordered list of fields, each placed after the one
//   VertexField        before it with the size of its data type; item access
//                      (status 2 outside the list) and GetEnumerator of
//                      SiApiEnumerable_6011DAA4 over a snapshot of the fields
//   SemanticAttribute  a semantic and an optional alias
//   FileSystem         local (over a directory), zip (over a file name, or
//                      over a readable stream and a base directory) or
//                      dummy; its text names the kind and the place, and
//                      Dispose is counted under "Standin.FileSystem.Dispose".
//                      read_file and write_file give a FileStream over the
//                      file of a local file system (a relative name under its
//                      directory); a dummy one has no files to read and
//                      swallows what is written; a zip one (and the plain
//                      object the factory makes) cannot read or write files:
//                      NotSupportedException. The options are not used.
//   ParseException     an exception object carrying its message; its text is
//                      .NET's "<type>: <message>"
//
// Vector, quaternion and matrix arguments and results go through the typed
// members of the math value types (catalogue::defined), so the values are
// those math_types.cpp keeps.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "runtime.h"
#include "stream_access.h"
#include "vertex_layout.h"

namespace bridge {
namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;

const std::string kNs = "Zantor.Vantrel.Utilities.";
constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void throw_argument_null(const char* parameter) {
    throw clr::NetException{"System.ArgumentNullException",
                            clr::utf16(std::string("Value cannot be null. (Parameter '") + parameter + "')")};
}

[[noreturn]] void throw_argument(const std::string& message) {
    throw clr::NetException{"System.ArgumentException", clr::utf16(message)};
}

// The text of a string argument; false for a null string.
bool text_of(const StringRef* text, std::u16string& out) {
    if (!text || text->length < 0)
        return false;
    out = clr::string_ref_text(*text);
    return true;
}

// ---------------------------------------------------------------------------
// The math value types, through their own members
// ---------------------------------------------------------------------------

template <class F>
F math_member(const char* type, const std::string& delegate) {
    F function = catalogue::defined<F>(kNs + type, delegate);
    if (!function)
        throw clr::NetException{"System.MissingMethodException",
                                clr::utf16("Method not found: " + kNs + type + "." + delegate)};
    return function;
}

// The handle a value-struct argument carries (its object must exist).
ClrHandle value_handle(const HandleRef* reference, const char* parameter) {
    if (!reference)
        throw_argument_null(parameter);
    clr::resolve(reference->pointer); // a null or dead handle throws here
    return reference->pointer;
}

using Getter = double (*)(ClrHandle);

// Reads the named components of a value struct; a getter that failed has
// reported its exception, which is thrown on as it is pending in Python.
template <size_t N>
std::array<double, N> components(const char* type, ClrHandle handle, const std::array<const char*, N>& names) {
    std::array<double, N> values{};
    for (size_t i = 0; i < N; ++i)
        values[i] = math_member<Getter>(type, std::string("get_") + names[i])(handle);
    return values;
}

std::array<double, 3> vector3_of(const HandleRef* reference, const char* parameter) {
    return components<3>("Vector3", value_handle(reference, parameter), {"X", "Y", "Z"});
}

std::array<double, 2> vector2_of(const HandleRef* reference, const char* parameter) {
    return components<2>("Vector2", value_handle(reference, parameter), {"X", "Y"});
}

ClrHandle new_vector3(double x, double y, double z) {
    return math_member<ClrHandle (*)(double, double, double)>("Vector3", "ctor_000_Vector3")(x, y, z);
}

ClrHandle new_vector2(double x, double y) {
    return math_member<ClrHandle (*)(double, double)>("Vector2", "ctor_003_Vector2")(x, y);
}

// Writes 2D points into the results of MathUtils.FindIntersection from its
// first element on: a .NET array (or list) by element, a Python list
// through the list callbacks, each point a new Vector2; nothing for a null
// argument. A position past the end is IndexOutOfRangeException, as a .NET
// array's; a Python sequence that is no list cannot be written to.
void write_points(const HandleRef* results, const std::vector<std::array<double, 2>>& points) {
    if (!results || !results->pointer || points.empty())
        return;
    auto out_of_range = [] {
        throw clr::NetException{"System.IndexOutOfRangeException", u"Index was outside the bounds of the array."};
    };
    if (results->kind == vantrel::kHandlePySequence)
        throw clr::NetException{"System.NotSupportedException",
                                u"The results must be a list or a .NET array: a Python sequence cannot take them."};
    if (results->kind == vantrel::kHandlePyObject) {
        auto* list = static_cast<PyObject*>(results->pointer);
        const auto* container = clr::static_table<vantrel::ContainerApi>(vantrel::kContainerApi);
        const auto* lists = clr::static_table<vantrel::ObjectListApi>(vantrel::kObjectListApi);
        const auto* builders = clr::static_table<vantrel::ValueBuilders>(vantrel::kValueBuilders);
        if (!container || !lists || !builders)
            throw clr::NetException{"System.InvalidOperationException", u"The list callbacks are not registered."};
        const int32_t length = container->list_length(list);
        if (length < 0)
            clr::throw_python_error("System.ArgumentException");
        for (size_t k = 0; k < points.size(); ++k) {
            if (static_cast<int32_t>(k) >= length)
                out_of_range();
            PyObject* item = builders->build_object(new_vector2(points[k][0], points[k][1]));
            if (!item || lists->set(list, static_cast<int32_t>(k), item) != 0) // set takes the item over
                clr::throw_python_error("System.ArgumentException");
        }
        return;
    }
    auto array = std::dynamic_pointer_cast<generic::ElementList>(clr::resolve(results->pointer));
    if (!array)
        throw clr::NetException{"System.ArgumentException", u"The results are no array of Vector2."};
    for (size_t k = 0; k < points.size(); ++k) {
        if (k >= array->size())
            out_of_range();
        ClrHandle made = new_vector2(points[k][0], points[k][1]);
        std::shared_ptr<clr::Object> point = clr::resolve(made);
        clr::release_handle(made);
        array->set(k, point);
    }
}

using Matrix = std::array<double, 16>; // m[row * 4 + column], acting on column vectors

Matrix identity() {
    Matrix m{};
    for (int i = 0; i < 4; ++i)
        m[i * 4 + i] = 1;
    return m;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return out;
}

Matrix matrix_of(const HandleRef* reference, const char* parameter) {
    ClrHandle handle = value_handle(reference, parameter);
    Matrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r * 4 + c] = math_member<Getter>("Matrix4", "get_m" + std::to_string(r) + std::to_string(c))(handle);
    return m;
}

ClrHandle new_matrix(const Matrix& m) {
    using Make = ClrHandle (*)(double, double, double, double, double, double, double, double, double, double,
                               double, double, double, double, double, double);
    return math_member<Make>("Matrix4", "ctor_001_Matrix4")(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8],
                                                             m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
}

Matrix translation(double x, double y, double z) {
    Matrix m = identity();
    m[3] = x;
    m[7] = y;
    m[11] = z;
    return m;
}

Matrix scaling(double x, double y, double z) {
    Matrix m = identity();
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

// Rotation by an angle (radians) about an axis, which is normalised.
Matrix rotation(double angle, std::array<double, 3> axis) {
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (length == 0)
        throw_argument("The rotation axis has no length.");
    const double x = axis[0] / length, y = axis[1] / length, z = axis[2] / length;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    Matrix m = identity();
    m[0] = t * x * x + c;
    m[1] = t * x * y - s * z;
    m[2] = t * x * z + s * y;
    m[4] = t * x * y + s * z;
    m[5] = t * y * y + c;
    m[6] = t * y * z - s * x;
    m[8] = t * x * z - s * y;
    m[9] = t * y * z + s * x;
    m[10] = t * z * z + c;
    return m;
}

// Euler angles (radians) applied in the order of a RotationOrder value
// (XYZ, XZY, YZX, YXZ, ZXY, ZYX: the first axis first).
Matrix euler(const std::array<double, 3>& angles, int32_t order) {
    static const char* const orders[] = {"XYZ", "XZY", "YZX", "YXZ", "ZXY", "ZYX"};
    if (order < 0 || order > 5)
        throw_argument("Unknown rotation order " + std::to_string(order) + ".");
    Matrix m = identity();
    for (const char* axis = orders[order]; *axis; ++axis) {
        const int index = *axis - 'X';
        std::array<double, 3> direction{};
        direction[index] = 1;
        m = multiply(rotation(angles[index], direction), m);
    }
    return m;
}

Matrix quaternion_matrix(const HandleRef* reference) {
    const auto q = components<4>("Quaternion", value_handle(reference, "q"), {"W", "X", "Y", "Z"});
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    Matrix m = identity();
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[4] = 2 * (x * y + w * z);
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * (y * z - w * x);
    m[8] = 2 * (x * z - w * y);
    m[9] = 2 * (y * z + w * x);
    m[10] = 1 - 2 * (x * x + y * y);
    return m;
}

// The unit vector of an Axis value (X, Y, Z, then the negative ones).
std::array<double, 3> axis_vector(int32_t axis) {
    if (axis < 0 || axis > 5)
        throw_argument("Unknown axis " + std::to_string(axis) + ".");
    std::array<double, 3> v{};
    v[axis % 3] = axis < 3 ? 1 : -1;
    return v;
}

// ---------------------------------------------------------------------------
// MathUtils
// ---------------------------------------------------------------------------

constexpr double kDegreesPerRadian = 180.0 / kPi;

using Plane = std::array<double, 2>;

// A point or a direction of the 2D line members, refused unless both its
// components are finite (ArgumentException): a NaN names no value; a point
// with an infinite coordinate is no point of the plane; and a direction with
// an infinite component reaches no point of the plane by any step but 0, so
// p + s d names no line (nor is p + d, the second point of a coincident
// answer, a point).
Plane plane_vector(const HandleRef* reference, const char* what, const char* parameter) {
    const Plane value = vector2_of(reference, parameter);
    if (!std::isfinite(value[0]) || !std::isfinite(value[1]))
        throw_argument(std::string("The ") + what + " " + parameter + " must be finite. (Parameter '" + parameter +
                       "')");
    return value;
}

double cross(const Plane& x, const Plane& y) { return x[0] * y[1] - x[1] * y[0]; }

Plane difference(const Plane& x, const Plane& y) { return {x[0] - y[0], x[1] - y[1]}; }

Plane scaled(const Plane& value, int exponent) {
    return {std::ldexp(value[0], exponent), std::ldexp(value[1], exponent)};
}

// Scales by powers of two, which are exact: the answers are those of the
// given numbers, bit for bit, but their differences and cross products do
// not overflow. A direction's larger component is brought into [0.5, 1) (a
// line's direction may be scaled at will; directions of 1e300 would make the
// cross products infinite, and crossing lines would read as one line). The
// points are scaled only when one lies near the largest double (2^1000 and
// up), and the point found is scaled back.
class PlaneFrame {
public:
    explicit PlaneFrame(std::initializer_list<Plane> points) {
        double largest = 0;
        for (const Plane& point : points)
            largest = std::max({largest, std::fabs(point[0]), std::fabs(point[1])});
        shift_ = largest >= 0x1p1000 ? 24 : 0;
    }
    Plane in(const Plane& point) const { return scaled(point, -shift_); }
    Plane out(const Plane& point) const { return scaled(point, shift_); }
    // A length of 1 in the given numbers, in the frame.
    double unit() const { return std::ldexp(1.0, -shift_); }
    static Plane direction(const Plane& value) {
        int exponent = 0;
        std::frexp(std::max(std::fabs(value[0]), std::fabs(value[1])), &exponent);
        return scaled(value, -exponent);
    }

private:
    int shift_ = 0;
};

void register_math_utils() {
    const std::string type = kNs + "MathUtils";
    catalogue::define(type, "call_000_ToDegree", +[](const HandleRef* radian) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            const auto v = vector3_of(radian, "radian");
            return new_vector3(v[0] * kDegreesPerRadian, v[1] * kDegreesPerRadian, v[2] * kDegreesPerRadian);
        });
    });
    catalogue::define(type, "call_001_ToDegree",
                      +[](float radian) { return radian * static_cast<float>(kDegreesPerRadian); });
    catalogue::define(type, "call_002_ToDegree", +[](double radian) { return radian * kDegreesPerRadian; });
    catalogue::define(type, "call_003_ToDegree", +[](double x, double y, double z) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_vector3(x * kDegreesPerRadian, y * kDegreesPerRadian, z * kDegreesPerRadian);
        });
    });
    catalogue::define(type, "call_000_ToRadian", +[](const HandleRef* degree) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            const auto v = vector3_of(degree, "degree");
            return new_vector3(v[0] / kDegreesPerRadian, v[1] / kDegreesPerRadian, v[2] / kDegreesPerRadian);
        });
    });
    catalogue::define(type, "call_001_ToRadian",
                      +[](float degree) { return degree / static_cast<float>(kDegreesPerRadian); });
    catalogue::define(type, "call_002_ToRadian", +[](double degree) { return degree / kDegreesPerRadian; });
    catalogue::define(type, "call_003_ToRadian", +[](double x, double y, double z) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return new_vector3(x / kDegreesPerRadian, y / kDegreesPerRadian, z / kDegreesPerRadian);
        });
    });
    catalogue::define(type, "call_000_Clamp", +[](double value, double minimum, double maximum) {
        return value < minimum ? minimum : value > maximum ? maximum : value;
    });
    catalogue::define(type, "call_000_PointInsideTriangle",
                      +[](const HandleRef* p, const HandleRef* p0, const HandleRef* p1, const HandleRef* p2) {
        return clr::guard<uint8_t>(0, [&]() -> uint8_t {
            const auto a = plane_vector(p0, "point", "p0"), b = plane_vector(p1, "point", "p1");
            const auto c = plane_vector(p2, "point", "p2"), q = plane_vector(p, "point", "p");
            const PlaneFrame frame({a, b, c, q});
            const auto fq = frame.in(q);
            auto side = [&](const Plane& u, const Plane& v) {
                return cross(difference(frame.in(v), frame.in(u)), difference(fq, frame.in(u)));
            };
            const double d0 = side(a, b), d1 = side(b, c), d2 = side(c, a);
            const bool negative = d0 < 0 || d1 < 0 || d2 < 0, positive = d0 > 0 || d1 > 0 || d2 > 0;
            return negative && positive ? 0 : 1;
        });
    });
    catalogue::define(type, "call_000_FindIntersection",
                      +[](const HandleRef* p0, const HandleRef* d0, const HandleRef* p1, const HandleRef* d1,
                          const HandleRef* results) {
        return clr::guard<int32_t>(0, [&]() -> int32_t {
            const auto a = plane_vector(p0, "point", "p0"), u = plane_vector(d0, "direction", "d0");
            const auto b = plane_vector(p1, "point", "p1"), v = plane_vector(d1, "direction", "d1");
            if (u[0] == 0 && u[1] == 0)
                throw_argument("The direction d0 must not be zero. (Parameter 'd0')");
            if (v[0] == 0 && v[1] == 0)
                throw_argument("The direction d1 must not be zero. (Parameter 'd1')");
            const PlaneFrame frame({a, b});
            const auto pa = frame.in(a), du = frame.direction(u), dv = frame.direction(v);
            const auto w = difference(frame.in(b), pa);
            const double denominator = cross(du, dv);
            const double scale = std::hypot(du[0], du[1]) * std::hypot(dv[0], dv[1]);
            std::vector<std::array<double, 2>> points;
            if (std::fabs(denominator) > 1e-12 * scale) {
                const double s = cross(w, dv) / denominator;
                points.push_back(frame.out({pa[0] + s * du[0], pa[1] + s * du[1]}));
            } else if (std::fabs(cross(w, du)) <=
                       1e-12 * std::hypot(du[0], du[1]) * std::max(frame.unit(), std::hypot(w[0], w[1]))) {
                points.push_back(a);
                points.push_back({a[0] + u[0], a[1] + u[1]});
            }
            write_points(results, points);
            return static_cast<int32_t>(points.size());
        });
    });
    // The ray origin + t dir (t >= 0) against the segment from a to b.
    catalogue::define(type, "call_000_RayIntersect",
                      +[](const HandleRef* origin, const HandleRef* dir, const HandleRef* a, const HandleRef* b) {
        catalogue::OptionalHandle none{0, nullptr};
        return clr::guard(none, [&] {
            const auto o = plane_vector(origin, "point", "origin"), d = plane_vector(dir, "direction", "dir");
            const auto p = plane_vector(a, "point", "a"), q = plane_vector(b, "point", "b");
            const PlaneFrame frame({o, p, q});
            const auto fo = frame.in(o), fd = frame.direction(d), fp = frame.in(p);
            const auto e = difference(frame.in(q), fp), w = difference(fp, fo);
            const double denominator = cross(fd, e);
            if (denominator == 0)
                return none;
            const double t = cross(w, e) / denominator;
            const double u = cross(w, fd) / denominator;
            if (t < 0 || u < 0 || u > 1)
                return none;
            const auto hit = frame.out({fo[0] + t * fd[0], fo[1] + t * fd[1]});
            return catalogue::OptionalHandle{1, new_vector2(hit[0], hit[1])};
        });
    });
}

// ---------------------------------------------------------------------------
// TransformBuilder
// ---------------------------------------------------------------------------

constexpr int32_t kAppend = 0;

class TransformBuilder final : public clr::Object {
public:
    TransformBuilder(const clr::TypeInfo* type, Matrix matrix, int32_t order)
        : Object(type), matrix(matrix), order(order) {}

    Matrix matrix;
    int32_t order;

    void append(const Matrix& step) { matrix = multiply(step, matrix); }
    void prepend(const Matrix& step) { matrix = multiply(matrix, step); }
    void compose(const Matrix& step) { order == kAppend ? append(step) : prepend(step); }
};

const clr::TypeInfo* g_builder_type = nullptr;

std::shared_ptr<TransformBuilder> builder(ClrHandle handle) {
    return clr::resolve_as<TransformBuilder>(handle, "Zantor.Vantrel.Utilities.TransformBuilder");
}

ClrHandle new_builder(const Matrix& matrix, int32_t order) {
    return clr::new_handle(std::make_shared<TransformBuilder>(g_builder_type, matrix, order));
}

// A step that composes a matrix and returns the builder.
template <class F>
ClrHandle step(ClrHandle handle, F&& make) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        std::shared_ptr<TransformBuilder> self = builder(handle);
        self->compose(make());
        return clr::new_handle(self);
    });
}

void register_transform_builder() {
    const std::string type = kNs + "TransformBuilder";
    g_builder_type = catalogue::type_named(type);
    clr::set_factory(type, [](const clr::TypeInfo* made) {
        return std::make_shared<TransformBuilder>(made, identity(), kAppend);
    });
    catalogue::define(type, "ctor_000_TransformBuilder", +[](const HandleRef* initial, int32_t order) {
        return clr::guard<ClrHandle>(nullptr, [&] { return new_builder(matrix_of(initial, "initial"), order); });
    });
    catalogue::define(type, "ctor_001_TransformBuilder", +[](int32_t order) {
        return clr::guard<ClrHandle>(nullptr, [&] { return new_builder(identity(), order); });
    });
    catalogue::define(type, "call_000_Scale", +[](ClrHandle h, double s) {
        return step(h, [&] { return scaling(s, s, s); });
    });
    catalogue::define(type, "call_001_Scale", +[](ClrHandle h, double x, double y, double z) {
        return step(h, [&] { return scaling(x, y, z); });
    });
    catalogue::define(type, "call_002_Scale", +[](ClrHandle h, const HandleRef* s) {
        return step(h, [&] {
            const auto v = vector3_of(s, "s");
            return scaling(v[0], v[1], v[2]);
        });
    });
    catalogue::define(type, "call_000_RotateDegree", +[](ClrHandle h, double angle, const HandleRef* axis) {
        return step(h, [&] { return rotation(angle / kDegreesPerRadian, vector3_of(axis, "axis")); });
    });
    catalogue::define(type, "call_001_RotateDegree", +[](ClrHandle h, const HandleRef* rot, int32_t order) {
        clr::guard_void([&] {
            auto v = vector3_of(rot, "rot");
            for (double& angle : v)
                angle /= kDegreesPerRadian;
            builder(h)->compose(euler(v, order));
        });
    });
    catalogue::define(type, "call_000_RotateRadian", +[](ClrHandle h, double angle, const HandleRef* axis) {
        return step(h, [&] { return rotation(angle, vector3_of(axis, "axis")); });
    });
    catalogue::define(type, "call_001_RotateRadian", +[](ClrHandle h, const HandleRef* rot, int32_t order) {
        clr::guard_void([&] { builder(h)->compose(euler(vector3_of(rot, "rot"), order)); });
    });
    catalogue::define(type, "call_000_RotateEulerRadian", +[](ClrHandle h, double x, double y, double z) {
        return step(h, [&] { return euler({x, y, z}, 0); });
    });
    catalogue::define(type, "call_001_RotateEulerRadian", +[](ClrHandle h, const HandleRef* r) {
        return step(h, [&] { return euler(vector3_of(r, "r"), 0); });
    });
    catalogue::define(type, "call_000_RotateEulerDegree", +[](ClrHandle h, double x, double y, double z) {
        return step(h, [&] {
            return euler({x / kDegreesPerRadian, y / kDegreesPerRadian, z / kDegreesPerRadian}, 0);
        });
    });
    catalogue::define(type, "call_000_Translate", +[](ClrHandle h, double x, double y, double z) {
        return step(h, [&] { return translation(x, y, z); });
    });
    catalogue::define(type, "call_001_Translate", +[](ClrHandle h, const HandleRef* v) {
        return step(h, [&] {
            const auto t = vector3_of(v, "v");
            return translation(t[0], t[1], t[2]);
        });
    });
    catalogue::define(type, "call_000_Rotate", +[](ClrHandle h, const HandleRef* q) {
        return step(h, [&] { return quaternion_matrix(q); });
    });
    catalogue::define(type, "call_000_Rearrange", +[](ClrHandle h, int32_t new_x, int32_t new_y, int32_t new_z) {
        return step(h, [&] {
            // The columns are the images of the X, Y and Z axes.
            const std::array<std::array<double, 3>, 3> columns{axis_vector(new_x), axis_vector(new_y),
                                                               axis_vector(new_z)};
            Matrix m = identity();
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    m[r * 4 + c] = columns[c][r];
            return m;
        });
    });
    catalogue::define(type, "call_000_Compose", +[](ClrHandle h, const HandleRef* m) {
        clr::guard_void([&] { builder(h)->compose(matrix_of(m, "m")); });
    });
    catalogue::define(type, "call_000_Append", +[](ClrHandle h, const HandleRef* m) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<TransformBuilder> self = builder(h);
            self->append(matrix_of(m, "m"));
            return clr::new_handle(self);
        });
    });
    catalogue::define(type, "call_000_Prepend", +[](ClrHandle h, const HandleRef* m) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<TransformBuilder> self = builder(h);
            self->prepend(matrix_of(m, "m"));
            return clr::new_handle(self);
        });
    });
    catalogue::define(type, "call_000_Reset", +[](ClrHandle h) {
        clr::guard_void([&] { builder(h)->matrix = identity(); });
    });
    catalogue::define(type, "get_Matrix", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return new_matrix(builder(h)->matrix); });
    });
    catalogue::define(type, "set_Matrix", +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] { builder(h)->matrix = matrix_of(value, "value"); });
    });
    catalogue::define(type, "get_ComposeOrder", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return builder(h)->order; });
    });
    catalogue::define(type, "set_ComposeOrder", +[](ClrHandle h, int32_t value) {
        clr::guard_void([&] { builder(h)->order = value; });
    });
}

// ---------------------------------------------------------------------------
// VertexDeclaration, VertexField, SemanticAttribute
// ---------------------------------------------------------------------------

using layout::VertexDeclaration;
using layout::VertexField;
using layout::declaration;
using layout::field;

PyObject* alias_text(bool has_alias, const std::u16string& alias) {
    return has_alias ? clr::build_str(alias) : nullptr;
}

void register_vertex_layout() {
    const std::string decl = kNs + "VertexDeclaration", fld = kNs + "VertexField";
    clr::set_factory(decl, [](const clr::TypeInfo* made) { return std::make_shared<VertexDeclaration>(made); });
    clr::set_factory(fld, [](const clr::TypeInfo* made) { return std::make_shared<VertexField>(made); });

    catalogue::define(decl, "ctor_000_VertexDeclaration", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return clr::new_handle(clr::create_object(
                                                       "Zantor.Vantrel.Utilities.VertexDeclaration")); });
    });
    catalogue::define(decl, "call_000_Clear", +[](ClrHandle h) {
        clr::guard_void([&] { declaration(h)->fields.clear(); });
    });
    catalogue::define(decl, "call_000_AddField",
                      +[](ClrHandle h, int32_t data_type, int32_t semantic, int32_t index, const StringRef* alias) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::shared_ptr<VertexDeclaration> self = declaration(h);
            std::u16string text;
            return clr::new_handle(self->add_field(data_type, semantic, index, text_of(alias, text) ? &text : nullptr));
        });
    });
    catalogue::define(decl, "call_000_CompareTo", +[](ClrHandle h, ClrHandle other) {
        return clr::guard<int32_t>(0, [&] {
            std::shared_ptr<VertexDeclaration> self = declaration(h);
            if (!other)
                return 1;
            std::shared_ptr<VertexDeclaration> them = declaration(other);
            const size_t common = std::min(self->fields.size(), them->fields.size());
            for (size_t i = 0; i < common; ++i)
                if (int order = self->fields[i]->compare(*them->fields[i]))
                    return order;
            return self->fields.size() < them->fields.size() ? -1 : self->fields.size() > them->fields.size();
        });
    });
    catalogue::define(decl, "get_Sealed", +[](ClrHandle h) {
        // Declarations made here are never sealed (no mesh has taken one).
        return clr::guard<uint8_t>(0, [&] {
            declaration(h);
            return static_cast<uint8_t>(0);
        });
    });
    catalogue::define(decl, "get_Count", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return static_cast<int32_t>(declaration(h)->fields.size()); });
    });
    catalogue::define(decl, "get_Size", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return declaration(h)->size(); });
    });
    catalogue::define(decl, "btp_SqGetItem", +[](ClrHandle h, int32_t index, ClrHandle* out) {
        return clr::guard<int32_t>(-1, [&] {
            std::shared_ptr<VertexDeclaration> self = declaration(h);
            if (!out)
                throw_argument_null("result");
            if (index < 0 || static_cast<size_t>(index) >= self->fields.size())
                return 2;
            *out = clr::new_handle(self->fields[static_cast<size_t>(index)]);
            return 0;
        });
    });

    catalogue::define(fld, "call_000_CompareTo", +[](ClrHandle h, ClrHandle other) {
        return clr::guard<int32_t>(0, [&] { return other ? field(h)->compare(*field(other)) : 1; });
    });
    catalogue::define(fld, "get_DataType", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return field(h)->data_type; }); });
    catalogue::define(fld, "get_Semantic", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return field(h)->semantic; }); });
    catalogue::define(fld, "get_Index", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return field(h)->index; }); });
    catalogue::define(fld, "get_Offset", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return field(h)->offset; }); });
    catalogue::define(fld, "get_Size", +[](ClrHandle h) { return clr::guard<int32_t>(0, [&] { return field(h)->size; }); });
    catalogue::define(fld, "get_Alias", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] {
            std::shared_ptr<VertexField> self = field(h);
            return alias_text(self->has_alias, self->alias);
        });
    });

    // The enumerable helper class of the element hash of VertexField: an
    // enumerator of the generic bridge classes over the fields as they are
    // when it is asked.
    using GetEnumerator = int32_t (*)(ClrHandle, HandleRef*);
    clr::register_delegate_fn<GetEnumerator>("Zantor.WrpGen.Generic.SiApiEnumerable_6011DAA4", "GetEnumerator",
                                             +[](ClrHandle h, HandleRef* out) {
        return clr::guard<int32_t>(-1, [&] {
            std::shared_ptr<VertexDeclaration> self = declaration(h);
            if (!out)
                throw_argument_null("enumerator");
            *out = HandleRef{vantrel::kHandleObject,
                             generic::new_enumerator("6011DAA4", {self->fields.begin(), self->fields.end()})};
            return 0;
        });
    });
}

class SemanticAttribute final : public clr::Object {
public:
    using Object::Object;
    int32_t semantic = 0;
    bool has_alias = false;
    std::u16string alias;
};

std::shared_ptr<SemanticAttribute> attribute(ClrHandle handle) {
    return clr::resolve_as<SemanticAttribute>(handle, "Zantor.Vantrel.Utilities.SemanticAttribute");
}

const clr::TypeInfo* g_attribute_type = nullptr;

ClrHandle new_attribute(int32_t semantic, const StringRef* alias) {
    auto made = std::make_shared<SemanticAttribute>(g_attribute_type);
    made->semantic = semantic;
    made->has_alias = text_of(alias, made->alias);
    return clr::new_handle(made);
}

void register_semantic_attribute() {
    const std::string type = kNs + "SemanticAttribute";
    g_attribute_type = catalogue::type_named(type);
    clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<SemanticAttribute>(made); });
    catalogue::define(type, "ctor_000_SemanticAttribute", +[](int32_t semantic) {
        return clr::guard<ClrHandle>(nullptr, [&] { return new_attribute(semantic, nullptr); });
    });
    catalogue::define(type, "ctor_001_SemanticAttribute", +[](int32_t semantic, const StringRef* alias) {
        return clr::guard<ClrHandle>(nullptr, [&] { return new_attribute(semantic, alias); });
    });
    catalogue::define(type, "get_Semantic", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return attribute(h)->semantic; });
    });
    catalogue::define(type, "get_Alias", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] {
            std::shared_ptr<SemanticAttribute> self = attribute(h);
            return alias_text(self->has_alias, self->alias);
        });
    });
}

// ---------------------------------------------------------------------------
// FileSystem, ParseException
// ---------------------------------------------------------------------------

class FileSystem final : public clr::Object {
public:
    FileSystem(const clr::TypeInfo* type, std::u16string description) : Object(type), description(std::move(description)) {}
    std::u16string description;
    std::string kind;  // "local", "zip", "dummy"; empty for the factory's plain object
    std::string place; // a local file system's directory
    bool disposed = false;

    std::u16string ToString() override { return description; }
    void Dispose() override {
        disposed = true;
        clr::bump("Standin.FileSystem.Dispose");
    }
};

const clr::TypeInfo* g_file_system_type = nullptr;

ClrHandle new_file_system(const std::u16string& description, const std::string& kind = "",
                          const std::string& place = "") {
    auto made = std::make_shared<FileSystem>(g_file_system_type, description);
    made->kind = kind;
    made->place = place;
    return clr::new_handle(made);
}

// A file system over a named place; a null name is refused as .NET does.
ClrHandle file_system_over(const char* kind, const StringRef* place, const char* parameter) {
    std::u16string text;
    if (!text_of(place, text))
        throw_argument_null(parameter);
    return new_file_system(clr::utf16(std::string("FileSystem(") + kind + ": ") + text + u")", kind, clr::utf8(text));
}

// The stream of a file of the file system: read (mode "rb") or written ("wb").
HandleRef file_stream_of(ClrHandle self, const StringRef* file_name, const char* mode) {
    FileSystem& fs = clr::borrow_as<FileSystem>(self, "Zantor.Vantrel.Utilities.FileSystem");
    std::u16string name;
    if (!text_of(file_name, name))
        throw_argument_null("fileName");
    const bool reading = mode[0] == 'r';
    std::shared_ptr<clr::Object> stream;
    std::string path = clr::utf8(name);
    if (fs.kind == "local") {
        if (path.empty() || path[0] != '/')
            path = fs.place + (fs.place.empty() || fs.place.back() == '/' ? "" : "/") + path;
        stream = open_file_stream(path, mode);
    } else if (fs.kind == "dummy") {
        if (!reading)
            stream = open_file_stream("/dev/null", mode);
    } else {
        throw clr::NetException{"System.NotSupportedException",
                                u"The file system " + fs.description + u" cannot " +
                                    (reading ? u"read" : u"write") + u" files."};
    }
    if (!stream)
        throw clr::NetException{reading ? "System.IO.FileNotFoundException" : "System.IO.IOException",
                                clr::utf16((reading ? "Could not find file '" : "Could not write file '") + path +
                                           "'.")};
    return HandleRef{vantrel::kHandleObject, clr::new_handle(stream)};
}

class ParseException final : public clr::Object {
public:
    ParseException(const clr::TypeInfo* type, std::u16string message) : Object(type), message(std::move(message)) {}
    std::u16string message;
    std::u16string ToString() override { return clr::utf16(type()->name) + u": " + message; }
};

void register_file_system_and_exception() {
    const std::string fs = kNs + "FileSystem", exception = kNs + "ParseException";
    g_file_system_type = catalogue::type_named(fs);
    clr::set_factory(fs, [](const clr::TypeInfo* made) { return std::make_shared<FileSystem>(made, u"FileSystem"); });
    catalogue::define(fs, "call_000_CreateZipFileSystem", +[](const HandleRef* stream, const StringRef* base_dir) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::unique_ptr<StreamAccess> source = stream_access(stream, "stream");
            if (!source->can_read())
                throw clr::NetException{"System.ArgumentException", u"The stream cannot be read."};
            std::u16string base(1, u'/'); // the archive's root, unless a directory is given
            text_of(base_dir, base);
            const std::string kind = stream->kind == vantrel::kHandleObject ? clr::resolve(stream->pointer)->type()->name
                                                                            : std::string("a Python stream");
            std::u16string description = clr::utf16("FileSystem(zip: " + kind + ", ");
            description.append(base).append(u")");
            return new_file_system(description, "zip");
        });
    });
    catalogue::define(fs, "call_001_CreateZipFileSystem", +[](const StringRef* file_name) {
        return clr::guard<ClrHandle>(nullptr, [&] { return file_system_over("zip", file_name, "fileName"); });
    });
    catalogue::define(fs, "call_000_CreateLocalFileSystem", +[](const StringRef* directory) {
        return clr::guard<ClrHandle>(nullptr, [&] { return file_system_over("local", directory, "directory"); });
    });
    catalogue::define(fs, "call_000_CreateDummyFileSystem", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return new_file_system(u"FileSystem(dummy)", "dummy"); });
    });
    catalogue::define(fs, "call_000_ReadFile", +[](ClrHandle h, const StringRef* file_name, ClrHandle) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr},
                                     [&] { return file_stream_of(h, file_name, "rb"); });
    });
    catalogue::define(fs, "call_000_WriteFile", +[](ClrHandle h, const StringRef* file_name, ClrHandle) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr},
                                     [&] { return file_stream_of(h, file_name, "wb"); });
    });

    const clr::TypeInfo* exception_type = catalogue::type_named(exception);
    clr::set_factory(exception, [](const clr::TypeInfo* made) {
        return std::make_shared<ParseException>(made, u"");
    });
    static const clr::TypeInfo* s_exception_type = exception_type;
    catalogue::define(exception, "ctor_000_ParseException", +[](const StringRef* msg) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            std::u16string text;
            if (!text_of(msg, text))
                text = clr::utf16("Exception of type '" + s_exception_type->name + "' was thrown.");
            return clr::new_handle(std::make_shared<ParseException>(s_exception_type, text));
        });
    });
}

} // namespace

void register_utility_classes() {
    register_math_utils();
    register_transform_builder();
    register_vertex_layout();
    register_semantic_attribute();
    register_file_system_and_exception();
}

} // namespace bridge

namespace bridge {
namespace layout {

int32_t field_size(int32_t data_type) {
    static const int32_t element_sizes[] = {0, 4, 8, 1, 2, 4, 8};
    const bool known = data_type == 17 || data_type == 18 || data_type == 19 || data_type == 20 ||
                       data_type == 33 || data_type == 34 || data_type == 35 || data_type == 36 ||
                       data_type == 52 || data_type == 49 || data_type == 65 || data_type == 81 || data_type == 97;
    if (!known)
        throw_argument("Unsupported vertex field data type " + std::to_string(data_type) + ".");
    return element_sizes[data_type >> 4] * (data_type & 0xF);
}

std::shared_ptr<VertexField> VertexDeclaration::add_field(int32_t data_type, int32_t semantic, int32_t index,
                                                          const std::u16string* alias) {
    auto made = std::make_shared<VertexField>(catalogue::type_named(kVertexFieldType));
    made->data_type = data_type;
    made->semantic = semantic;
    made->index = index;
    made->size = field_size(data_type);
    made->offset = size();
    made->has_alias = alias != nullptr;
    if (alias)
        made->alias = *alias;
    fields.push_back(made);
    return made;
}

std::shared_ptr<VertexField> VertexDeclaration::find(int32_t semantic, int32_t index) const {
    for (const auto& candidate : fields)
        if (candidate->semantic == semantic && candidate->index == index)
            return candidate;
    return nullptr;
}

std::shared_ptr<VertexDeclaration> new_declaration() {
    return std::make_shared<VertexDeclaration>(catalogue::type_named(kVertexDeclarationType));
}

std::shared_ptr<VertexDeclaration> declaration(ClrHandle handle) {
    return clr::resolve_as<VertexDeclaration>(handle, kVertexDeclarationType);
}

std::shared_ptr<VertexField> field(ClrHandle handle) {
    return clr::resolve_as<VertexField>(handle, kVertexFieldType);
}

} // namespace layout
} // namespace bridge
