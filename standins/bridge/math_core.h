// The arithmetic of the math value structs (math_types.cpp), shared with the
// other classes of the bridge assembly that compute with vectors, quaternions
// and matrices, and the boxing of their values, so that every class hands out
// and reads the very boxes the value structs' own members do.
//
// Conventions (those of math_types.cpp): matrices are stored row by row
// (c[row * 4 + column]) and act on column vectors, so a translation sits in
// c[3], c[7], c[11] and multiply(a, b) applies b first; angles are radians;
// Euler angles (pitch, yaw, roll) rotate about X, then Y, then Z:
// R = Rz(roll) Ry(yaw) Rx(pitch); quaternions are (w, x, y, z).
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime.h"

namespace bridge {
namespace math {

template <class T, int N, int Tag = 0>
struct Comp {
    using Elem = T;
    static constexpr int kSize = N;
    T c[N];
};

using Vector2 = Comp<double, 2>;
using Vector3 = Comp<double, 3>;
using Vector4 = Comp<double, 4>;
using FVector2 = Comp<float, 2>;
using FVector3 = Comp<float, 3>;
using FVector4 = Comp<float, 4>;
using Quaternion = Comp<double, 4, 1>; // w, x, y, z
using Matrix4 = Comp<double, 16>;      // c[row * 4 + column]

constexpr double kPi = 3.14159265358979323846;

template <class To, class From>
To convert(const From& from, typename To::Elem fill = 0) {
    To to{};
    for (int i = 0; i < To::kSize; ++i)
        to.c[i] = i < From::kSize ? static_cast<typename To::Elem>(from.c[i]) : fill;
    return to;
}

template <class V>
double dot(const V& a, const V& b) {
    double sum = 0;
    for (int i = 0; i < V::kSize; ++i)
        sum += static_cast<double>(a.c[i]) * static_cast<double>(b.c[i]);
    return sum;
}

template <class V>
double length(const V& value) {
    return std::sqrt(dot(value, value));
}

// The vector scaled to length 1; a zero vector stays zero.
template <class V>
V normalized(const V& value) {
    const double size = length(value);
    if (size == 0 || std::isnan(size))
        return value;
    V out{};
    for (int i = 0; i < V::kSize; ++i)
        out.c[i] = static_cast<typename V::Elem>(value.c[i] / size);
    return out;
}

template <class V>
V cross(const V& a, const V& b) {
    V out{};
    out.c[0] = a.c[1] * b.c[2] - a.c[2] * b.c[1];
    out.c[1] = a.c[2] * b.c[0] - a.c[0] * b.c[2];
    out.c[2] = a.c[0] * b.c[1] - a.c[1] * b.c[0];
    return out;
}

Vector3 vec3(double x, double y, double z);
// The unsigned angle between two directions (0 when either is zero).
double angle_between(const Vector3& a, const Vector3& b);

Matrix4 identity_matrix();
Matrix4 multiply(const Matrix4& a, const Matrix4& b);
// The matrix applied to a column vector, each term whose matrix entry is 0
// left out rather than added as 0 x value: a number that is not finite (0 x
// inf and 0 x NaN are NaN) then reaches only the coordinates the matrix mixes
// it into, and the identity gives every vector back exactly.
Vector4 applied(const Matrix4& m, const Vector4& v);
Matrix4 transposed(const Matrix4& m);
double determinant(const Matrix4& m);
// Throws System.InvalidOperationException for a singular matrix.
Matrix4 inverted(const Matrix4& m);
Matrix4 translation_matrix(double x, double y, double z);
Matrix4 scaling_matrix(double x, double y, double z);

Quaternion quat(double w, double x, double y, double z);
Quaternion quat_multiply(const Quaternion& a, const Quaternion& b);
Quaternion quat_conjugate(const Quaternion& q);
Quaternion quat_inverse(const Quaternion& q);
Quaternion from_angle_axis(double angle, const Vector3& axis);
Quaternion from_euler(double pitch, double yaw, double roll);
// The rotation matrix of a quaternion (scaled to unit length first).
Matrix4 rotation_matrix(const Quaternion& q);
Matrix4 euler_matrix(double pitch, double yaw, double roll);
// The quaternion of the rotation part (upper 3x3, orthonormal) of a matrix.
Quaternion from_rotation_matrix(const Matrix4& m);
// (pitch, yaw, roll) of a rotation: the inverse of from_euler.
Vector3 euler_angles(const Quaternion& q);
// Translation, then rotation (Euler angles), then scale: M = T R S.
Matrix4 trs_matrix(const Vector3& translation, const Vector3& rotation, const Vector3& scale);
// Splits an affine matrix T R S; false (with what could be read) when the
// matrix has a zero scale or is not affine.
bool decompose(const Matrix4& m, Vector3& translation, Vector3& scaling, Quaternion& rotation);

// A fresh handle of a new box of Zantor.Vantrel.Utilities.<type> holding the
// value.
vantrel::ClrHandle box_value(const Vector2& value);
vantrel::ClrHandle box_value(const Vector3& value);
vantrel::ClrHandle box_value(const Vector4& value);
vantrel::ClrHandle box_value(const FVector2& value);
vantrel::ClrHandle box_value(const FVector3& value);
vantrel::ClrHandle box_value(const FVector4& value);
vantrel::ClrHandle box_value(const Quaternion& value);
vantrel::ClrHandle box_value(const Matrix4& value);

// A new box holding the value.
std::shared_ptr<clr::Object> boxed_object(const Vector2& value);
std::shared_ptr<clr::Object> boxed_object(const Vector3& value);
std::shared_ptr<clr::Object> boxed_object(const Vector4& value);
std::shared_ptr<clr::Object> boxed_object(const FVector4& value);
std::shared_ptr<clr::Object> boxed_object(const Quaternion& value);
std::shared_ptr<clr::Object> boxed_object(const Matrix4& value);

// The value of a value-struct argument: a HandleRef of kind 1 (or 0) naming a
// box of exactly that type. Throws ArgumentNullException for a null record,
// InvalidCastException for a Python object or a box of another type, and
// NullReferenceException for a null or released handle.
void read_argument(const vantrel::HandleRef* reference, Vector2& out);
void read_argument(const vantrel::HandleRef* reference, Vector3& out);
void read_argument(const vantrel::HandleRef* reference, Vector4& out);
void read_argument(const vantrel::HandleRef* reference, Quaternion& out);
void read_argument(const vantrel::HandleRef* reference, Matrix4& out);

// Whether the object is a box of that type; its value in `out` when it is.
bool unbox(const clr::Object& object, Vector2& out);
bool unbox(const clr::Object& object, Vector3& out);
bool unbox(const clr::Object& object, Vector4& out);
bool unbox(const clr::Object& object, FVector4& out);
bool unbox(const clr::Object& object, Quaternion& out);
bool unbox(const clr::Object& object, Matrix4& out);

} // namespace math
} // namespace bridge
