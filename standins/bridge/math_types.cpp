// The math value structs of Zantor.Vantrel.Utilities with real behaviour:
// Vector2/3/4, FVector2/3/4, Quaternion, Matrix4, FMatrix4, BoundingBox,
// BoundingBox2D, Rect and RelativeRectangle. Each is a boxed struct; every
// handle handed out names a new box, as .NET boxes a struct on every return.
//
// Conventions:
//   - Matrices are stored row by row (m<row><column>) and act on column
//     vectors: a point p becomes M p, a translation sits in m03, m13, m23,
//     and a.concatenate(b) is the product a b (b applied first).
//   - Angles are radians. Euler angles (pitch, yaw, roll) rotate about X, then
//     Y, then Z: R = Rz(roll) Ry(yaw) Rx(pitch).
//   - Quaternions are (w, x, y, z), w the scalar part.
//   - A bounding box is empty (extent NULL), a finite box, or the infinite one
//     (minimum -inf, maximum +inf). A NaN, in a point or a corner, lies in no
//     finite box and overlaps none: contains and overlaps_with answer false.
//   - Texts follow .NET's invariant culture with the shortest round-trip
//     digits: "(1, 2.5, -3)" for vectors, "(w, x, y, z)" for quaternions,
//     "((m00, m01, m02, m03), (m10, ...), ...)" for matrices, "Null",
//     "Infinite" or "((min), (max))" for bounding boxes,
//     "{X=1,Y=2,Width=3,Height=4}" for rectangles. `parse` reads the
//     vector texts back and also "x y z" and "x,y,z".
//   - Equality and hashing compare the components (NaN equals NaN);
//     compare_to orders them lexicographically, NaN first.
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "math_core.h"
#include "runtime.h"

namespace bridge {
namespace math {

// ---------------------------------------------------------------------------
// Vector math
// ---------------------------------------------------------------------------

Vector3 vec3(double x, double y, double z) { return Vector3{{x, y, z}}; }

// The unsigned angle between two directions (0 when either is zero).
double angle_between(const Vector3& a, const Vector3& b) {
    // The product of both lengths divides the dot product below, so it is tested first: if either
    // vector is zero there is no direction to measure and the answer is 0 instead of 0 / 0.
    const double sizes = length(a) * length(b);
    if (sizes == 0)
        return 0;
    // Rounding can leave the quotient just outside [-1, 1], for instance 1.0000000000000002 for
    // two parallel vectors, and acos would answer NaN there, hence the clamp. A NaN quotient comes
    // out of std::min as 1.0, because min keeps its first argument when the comparison fails, so
    // the angle is then 0.
    return std::acos(std::max(-1.0, std::min(1.0, dot(a, b) / sizes)));
}

// ---------------------------------------------------------------------------
// Matrices and quaternions
// ---------------------------------------------------------------------------

Matrix4 identity_matrix() {
    Matrix4 m{};
    // The diagonal entries: row * 4 + column with row equal to column gives 0, 5, 10 and 15. The
    // rest stay 0 from the value initialisation.
    m.c[0] = m.c[5] = m.c[10] = m.c[15] = 1;
    return m;
}

Vector4 applied(const Matrix4& m, const Vector4& v) {
    Vector4 out{};
    for (int row = 0; row < 4; ++row) {
        // Tells whether this row already holds a term. A row whose entries are all 0 leaves it
        // false and its coordinate at 0.
        bool any = false;
        for (int column = 0; column < 4; ++column) {
            const double entry = m.c[row * 4 + column];
            if (entry == 0)
                continue;
            // The first term is assigned, not added to the 0 already there, because 0 + -0 is +0:
            // with the identity matrix a coordinate of -0 would otherwise lose its sign.
            out.c[row] = any ? out.c[row] + entry * v.c[column] : entry * v.c[column];
            any = true;
        }
    }
    return out;
}

// Each entry is a row of a times a column of b, so b acts first on a vector. A translation by (1,
// 0, 0) times a scaling by 2 has 1 in c[3]; the other way round the translation is scaled too and
// c[3] is 2. Unlike applied, zero entries are not skipped here, so an infinity or NaN in one
// operand can spread through the sum.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.c[row * 4 + k] * b.c[k * 4 + column];
            out.c[row * 4 + column] = sum;
        }
    return out;
}

Matrix4 transposed(const Matrix4& m) {
    Matrix4 out{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out.c[column * 4 + row] = m.c[row * 4 + column];
    return out;
}

// Gaussian elimination with partial pivoting; the determinant, and the
// inverse in *inverse when it is not null and the matrix is regular.
double eliminate(const Matrix4& m, Matrix4* inverse) {
    // The matrix with the identity beside it, four rows of eight. Row operations that turn the
    // left half into the identity turn the right half into the inverse.
    double a[4][8];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 8; ++column)
            a[row][column] = column < 4 ? m.c[row * 4 + column] : (column - 4 == row ? 1 : 0);
    // Collects the product of the pivots, with the sign flipped for every row swap. For a diagonal
    // of 2, 3, 4 and 1 it runs 2, 6, 24, 24.
    double determinant = 1;
    for (int column = 0; column < 4; ++column) {
        // Picks the row, from the diagonal down, with the largest magnitude in this column. Rows
        // above are already reduced and must not be chosen again; a large pivot keeps the
        // multipliers small and so limits rounding errors.
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column]))
                pivot = row;
        // Nothing but zeros is left in this column, so the matrix is singular. The return comes
        // before *inverse is written, so a caller must look at the result before using the
        // inverse. The test is against exactly 0, so a nearly singular matrix still goes through.
        if (a[pivot][column] == 0)
            return 0;
        if (pivot != column) {
            // Swaps whole rows of eight, identity half included, so that the right half goes
            // through the same operations as the left. Exchanging two rows negates the
            // determinant.
            std::swap(a[pivot], a[column]);
            determinant = -determinant;
        }
        const double lead = a[column][column];
        // The pivot has to be multiplied in before the row is divided by it, since afterwards the
        // entry is 1 and its size is lost.
        determinant *= lead;
        for (int k = 0; k < 8; ++k)
            a[column][k] /= lead;
        // Clears the column above the pivot as well as below it. The left half therefore ends as
        // the identity and no back substitution is needed.
        for (int row = 0; row < 4; ++row) {
            if (row == column || a[row][column] == 0)
                continue;
            // Copied out because the loop below overwrites a[row][column] itself; read in place,
            // it would be 0 for every k after the pivot column.
            const double factor = a[row][column];
            for (int k = 0; k < 8; ++k)
                a[row][k] -= factor * a[column][k];
        }
    }
    // The left half is the identity by now, so columns 4 to 7 hold the inverse.
    if (inverse)
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                inverse->c[row * 4 + column] = a[row][column + 4];
    return determinant;
}

double determinant(const Matrix4& m) { return eliminate(m, nullptr); }

// Relies on eliminate returning 0 for a singular matrix, in which case out was not filled. A
// determinant that underflows to 0 counts as singular too: a scaling by 1e-200 on three axes gives
// 1e-600, which a double holds as 0, and throws.
Matrix4 inverted(const Matrix4& m) {
    Matrix4 out{};
    if (eliminate(m, &out) == 0)
        throw clr::NetException{"System.InvalidOperationException", u"The matrix is singular and has no inverse."};
    return out;
}

Matrix4 translation_matrix(double x, double y, double z) {
    Matrix4 m = identity_matrix();
    m.c[3] = x;
    m.c[7] = y;
    m.c[11] = z;
    return m;
}

Matrix4 scaling_matrix(double x, double y, double z) {
    Matrix4 m = identity_matrix();
    m.c[0] = x;
    m.c[5] = y;
    m.c[10] = z;
    return m;
}

Quaternion quat(double w, double x, double y, double z) { return Quaternion{{w, x, y, z}}; }

// The Hamilton product, which is not commutative: as a rotation, b is applied first, as in
// multiply. For a = (0, 1, 0, 0) and b = (0, 0, 1, 0) the result is (0, 0, 0, 1); swapping them
// gives z = -1.
Quaternion quat_multiply(const Quaternion& a, const Quaternion& b) {
    const double aw = a.c[0], ax = a.c[1], ay = a.c[2], az = a.c[3];
    const double bw = b.c[0], bx = b.c[1], by = b.c[2], bz = b.c[3];
    return quat(aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
                aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw);
}

// Negates the vector part. This undoes the rotation, but it equals the inverse under
// multiplication just for a quaternion of length 1; quat_inverse covers other lengths.
Quaternion quat_conjugate(const Quaternion& q) { return quat(q.c[0], -q.c[1], -q.c[2], -q.c[3]); }

Quaternion quat_inverse(const Quaternion& q) {
    // dot of a quaternion with itself is the squared length, which is the divisor the inverse
    // needs: the conjugate over the squared length. For (0, 2, 0, 0) that is 4, so x becomes -0.5,
    // and 2 times 0.5 gives the scalar 1 of the identity. A zero quaternion has no inverse and
    // gives zero back.
    const double norm = dot(q, q);
    if (norm == 0)
        return Quaternion{};
    return quat(q.c[0] / norm, -q.c[1] / norm, -q.c[2] / norm, -q.c[3] / norm);
}

Quaternion from_angle_axis(double angle, const Vector3& axis) {
    // The axis may have any length. A zero axis stays zero through normalized, which the length
    // test below catches, and no rotation results.
    const Vector3 unit = normalized(axis);
    if (length(unit) == 0)
        return quat(1, 0, 0, 0);
    // A quaternion holds half the angle, because it acts on a vector from both sides. A turn of pi
    // / 2 about Z gives (0.7071, 0, 0, 0.7071).
    const double s = std::sin(angle / 2);
    return quat(std::cos(angle / 2), unit.c[0] * s, unit.c[1] * s, unit.c[2] * s);
}

Quaternion from_euler(double pitch, double yaw, double roll) {
    const Quaternion qx = from_angle_axis(pitch, vec3(1, 0, 0));
    const Quaternion qy = from_angle_axis(yaw, vec3(0, 1, 0));
    const Quaternion qz = from_angle_axis(roll, vec3(0, 0, 1));
    // The rightmost factor acts first, so the order is X, then Y, then Z. euler_angles undoes
    // exactly this order, so the two have to change together.
    return quat_multiply(qz, quat_multiply(qy, qx));
}

// The rotation matrix of a quaternion (scaled to unit length first).
Matrix4 rotation_matrix(const Quaternion& q) {
    // The squared length. Zero would divide by zero below, so a zero quaternion, which is what the
    // default constructor makes, yields the identity matrix.
    const double norm = dot(q, q);
    Matrix4 m = identity_matrix();
    if (norm == 0)
        return m;
    // Dividing by the squared length here replaces a normalisation with a square root, since every
    // term below is a product of two components. For (1, 0, 0, 1) the squared length is 2 and s is
    // 1, so c[0] = 0, c[1] = -1, c[4] = 1 and c[5] = 0: a quarter turn about Z.
    const double s = 2 / norm;
    const double w = q.c[0], x = q.c[1], y = q.c[2], z = q.c[3];
    m.c[0] = 1 - s * (y * y + z * z);
    m.c[1] = s * (x * y - w * z);
    m.c[2] = s * (x * z + w * y);
    m.c[4] = s * (x * y + w * z);
    m.c[5] = 1 - s * (x * x + z * z);
    m.c[6] = s * (y * z - w * x);
    m.c[8] = s * (x * z - w * y);
    m.c[9] = s * (y * z + w * x);
    m.c[10] = 1 - s * (x * x + y * y);
    return m;
}

Matrix4 rotation_matrix(double angle, const Vector3& axis) { return rotation_matrix(from_angle_axis(angle, axis)); }

Matrix4 euler_matrix(double pitch, double yaw, double roll) { return rotation_matrix(from_euler(pitch, yaw, roll)); }

// The quaternion of the rotation part (upper 3x3, orthonormal) of a matrix.
Quaternion from_rotation_matrix(const Matrix4& m) {
    const double r00 = m.c[0], r01 = m.c[1], r02 = m.c[2];
    const double r10 = m.c[4], r11 = m.c[5], r12 = m.c[6];
    const double r20 = m.c[8], r21 = m.c[9], r22 = m.c[10];
    // For a unit quaternion the trace is 4ww - 1. The branches below pick a component that is well
    // away from 0, take it from a square root and divide by it for the other three; dividing by a
    // tiny one would magnify rounding errors.
    const double trace = r00 + r11 + r22;
    Quaternion q;
    if (trace > 0) {
        // trace + 1 is 4ww, so s is 4w and s / 4 is w. The differences of mirrored entries are
        // 4wx, 4wy and 4wz, which s turns into x, y and z.
        const double s = std::sqrt(trace + 1) * 2;
        q = quat(s / 4, (r21 - r12) / s, (r02 - r20) / s, (r10 - r01) / s);
    } else if (r00 > r11 && r00 > r22) {
        // The same with x as the largest component: the root is 2x and s is 4x. A half turn about
        // X has r00 = 1, r11 = r22 = -1 and a trace of -1; s is 4 and the result is (0, 1, 0, 0),
        // where the first branch would have divided by 0.
        const double s = std::sqrt(1 + r00 - r11 - r22) * 2;
        q = quat((r21 - r12) / s, s / 4, (r01 + r10) / s, (r02 + r20) / s);
    } else if (r11 > r22) {
        const double s = std::sqrt(1 + r11 - r00 - r22) * 2;
        q = quat((r02 - r20) / s, (r01 + r10) / s, s / 4, (r12 + r21) / s);
    } else {
        const double s = std::sqrt(1 + r22 - r00 - r11) * 2;
        q = quat((r10 - r01) / s, (r02 + r20) / s, (r12 + r21) / s, s / 4);
    }
    // Takes out the small error in length that a rounded, not quite orthonormal matrix leaves.
    return normalized(q);
}

// (pitch, yaw, roll) of a rotation: the inverse of from_euler.
Vector3 euler_angles(const Quaternion& q) {
    const Matrix4 m = rotation_matrix(q);
    // In Rz Ry Rx the entry of row 2, column 0 is -sin(yaw). The clamp keeps rounding from pushing
    // it past 1, where asin answers NaN.
    const double sin_yaw = std::max(-1.0, std::min(1.0, -m.c[8]));
    const double yaw = std::asin(sin_yaw);
    // With yaw at a quarter turn up or down, cos(yaw) is 0 and the four entries used in the
    // general case vanish, so atan2 would work on noise. Just one combination of pitch and roll is
    // then determined, their difference at +90 degrees and their sum at -90, and c[1] and c[5]
    // hold its sine and cosine.
    if (std::fabs(sin_yaw) > 1 - 1e-12) {
        // Gimbal lock: roll folds into pitch.
        const double pitch = std::atan2(sin_yaw * m.c[1], m.c[5]);
        // Roll is set to 0 and pitch carries the combination. At a yaw of +90 degrees, pitch 0.5
        // with roll 0.2 comes back as pitch 0.3 with roll 0: other angles, the same rotation.
        return vec3(pitch, yaw, 0);
    }
    // Both arguments of each atan2 carry the factor cos(yaw), which is positive because asin
    // answers between -pi / 2 and pi / 2, so it cancels out without a division.
    return vec3(std::atan2(m.c[9], m.c[10]), yaw, std::atan2(m.c[4], m.c[0]));
}

// The shortest rotation turning direction `from` into direction `to`.
Quaternion rotation_between(const Vector3& from, const Vector3& to) {
    // Scaled to unit length so that their dot product is the cosine of the angle. A zero vector
    // has no direction and yields the identity.
    const Vector3 a = normalized(from), b = normalized(to);
    if (length(a) == 0 || length(b) == 0)
        return quat(1, 0, 0, 0);
    const double cosine = dot(a, b);
    if (cosine >= 1 - 1e-12)
        return quat(1, 0, 0, 0);
    // Opposite directions: the cross product used below is almost zero and names no axis, so a
    // half turn about some axis perpendicular to a is built instead.
    if (cosine <= -1 + 1e-12) {
        Vector3 axis = cross(vec3(1, 0, 0), a);
        // The first try fails when a itself lies along X, because the cross product of parallel
        // vectors is zero; a cannot lie along Y as well. For a = (1, 0, 0) the second gives (0, 0,
        // -1), and from_angle_axis takes care of the axis length.
        if (length(axis) < 1e-6)
            axis = cross(vec3(0, 1, 0), a);
        return from_angle_axis(kPi, axis);
    }
    const Vector3 axis = cross(a, b);
    // With angle t between the directions, (1 + cos t, sin t times the axis) is 2 cos(t / 2) times
    // the wanted quaternion, so normalising it gives the half angle without any trigonometry. X to
    // Y has cosine 0 and cross product (0, 0, 1): (1, 0, 0, 1) becomes (0.7071, 0, 0, 0.7071).
    return normalized(quat(1 + cosine, axis.c[0], axis.c[1], axis.c[2]));
}

// Expects unit quaternions: the dot product is used as a cosine, and the result is not normalised
// afterwards. `to` is taken by value because its sign may be flipped.
Quaternion slerp(double t, const Quaternion& from, Quaternion to) {
    double cosine = dot(from, to);
    // A quaternion and its negation are the same rotation, but a negative dot product means the
    // path between them goes the long way round. Negating one end selects the short way, and the
    // cosine changes sign with it.
    if (cosine < 0) {
        cosine = -cosine;
        for (double& part : to.c)
            part = -part;
    }
    // Plain linear weights, kept when the ends nearly coincide: the sine below would then be close
    // to 0 and the divisions unstable, while the arc is practically straight.
    double a = 1 - t, b = t;
    if (cosine < 1 - 1e-9) {
        const double angle = std::acos(cosine);
        const double sine = std::sin(angle);
        // Weights that keep the turning speed even along the arc. For ends a quarter circle apart
        // and t = 0.5, both are sin(pi / 4) / sin(pi / 2) = 0.7071.
        a = std::sin((1 - t) * angle) / sine;
        b = std::sin(t * angle) / sine;
    }
    Quaternion out{};
    for (int i = 0; i < 4; ++i)
        out.c[i] = a * from.c[i] + b * to.c[i];
    return out;
}

// Normalised linear interpolation along the shorter arc.
Quaternion interpolate(double t, const Quaternion& from, Quaternion to) {
    // The same flip to the shorter way as in slerp; `to` is a copy, so the caller's value is not
    // touched.
    if (dot(from, to) < 0)
        for (double& part : to.c)
            part = -part;
    Quaternion out{};
    for (int i = 0; i < 4; ++i)
        out.c[i] = (1 - t) * from.c[i] + t * to.c[i];
    // The straight mix cuts across the arc and comes out too short, 0.7071 halfway between
    // perpendicular quaternions, so it is stretched to length 1. The turning speed is not even
    // along the way, unlike slerp's.
    return normalized(out);
}

// Translation, then rotation (Euler angles), then scale: M = T R S.
Matrix4 trs_matrix(const Vector3& translation, const Vector3& rotation, const Vector3& scale) {
    Matrix4 m = euler_matrix(rotation.c[0], rotation.c[1], rotation.c[2]);
    for (int row = 0; row < 3; ++row) {
        // Multiplying column k by scale k is the product R S with a diagonal S, done in place.
        // Scaling the rows instead would scale after the rotation.
        for (int column = 0; column < 3; ++column)
            m.c[row * 4 + column] *= scale.c[column];
        // T is the leftmost factor, so neither rotation nor scale touches the translation and it
        // can be stored directly. Row 3 stays (0, 0, 0, 1) from the rotation matrix.
        m.c[row * 4 + 3] = translation.c[row];
    }
    return m;
}

// Splits an affine matrix T R S; false (with what could be read) when the
// matrix has a zero scale or is not affine.
bool decompose(const Matrix4& m, Vector3& translation, Vector3& scaling, Quaternion& rotation) {
    translation = vec3(m.c[3], m.c[7], m.c[11]);
    // The columns of a rotation have length 1, so each column length of R S is the size of that
    // axis's scale. Its sign is lost here and handled below.
    for (int column = 0; column < 3; ++column)
        scaling.c[column] = length(vec3(m.c[column], m.c[4 + column], m.c[8 + column]));
    // A copy with the translation cleared and the last row set to (0, 0, 0, 1), so that its
    // determinant is that of the upper 3x3 part even when m is not affine.
    Matrix4 linear = m;
    linear.c[3] = linear.c[7] = linear.c[11] = 0;
    linear.c[12] = linear.c[13] = linear.c[14] = 0;
    linear.c[15] = 1;
    // A negative determinant means a mirroring, which no rotation can express. Which axis was
    // mirrored cannot be told from the matrix, so X takes the sign: a scale of (1, -2, 3) comes
    // back as (-1, 2, 3), with a rotation that makes up for the difference.
    if (determinant(linear) < 0)
        scaling.c[0] = -scaling.c[0];
    // Set before the early return below, so that the caller gets a valid rotation even when none
    // can be read.
    rotation = quat(1, 0, 0, 0);
    const bool affine = m.c[12] == 0 && m.c[13] == 0 && m.c[14] == 0 && m.c[15] == 1;
    // Has to come before the divisions. Translation and scale are already filled in at this point.
    if (scaling.c[0] == 0 || scaling.c[1] == 0 || scaling.c[2] == 0)
        return false;
    // Undoes the scale column by column, the reverse of the multiplication in trs_matrix. Dividing
    // by the negative X scale also removes the mirroring, which from_rotation_matrix could not
    // represent.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            linear.c[row * 4 + column] /= scaling.c[column];
    rotation = from_rotation_matrix(linear);
    // A matrix with another last row still gets all three outputs; just the return value tells the
    // two cases apart.
    return affine;
}

// The three basis axes scaled to unit length; the translation is kept.
Matrix4 normalized_axes(const Matrix4& m) {
    Matrix4 out = m;
    for (int column = 0; column < 3; ++column) {
        const double size = length(vec3(m.c[column], m.c[4 + column], m.c[8 + column]));
        // A column of zeros has no direction; it is left as it is rather than divided into NaN.
        if (size == 0)
            continue;
        // Stops at row 3, so the last row keeps its values, and column 3 is outside the outer
        // loop, so the translation does too.
        for (int row = 0; row < 3; ++row)
            out.c[row * 4 + column] /= size;
    }
    return out;
}

} // namespace math

namespace {

using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::StringRef;

// ---------------------------------------------------------------------------
// The structs
// ---------------------------------------------------------------------------

// Comp, Vector2, Vector3, Vector4, FVector2, FVector3, FVector4, Quaternion,
// Matrix4 and their arithmetic come from math_core.h.
using namespace math;

using FMatrix4 = Comp<float, 16>;
using Rect = Comp<int32_t, 4>; // x, y, width, height

// BoundingBoxExtent
enum : int32_t { kExtentNull = 0, kExtentFinite = 1, kExtentInfinite = 2 };

// The extent decides how the corners are read: they bound something just for a finite box. Empty
// is the value 0, so a zero-initialised struct is an empty box, and code has to test the extent
// before it uses min and max, which are the origin in an empty box.
struct BoundingBox {
    Vector3 min;
    Vector3 max;
    int32_t extent;
};

struct BoundingBox2D {
    Vector2 min;
    Vector2 max;
    int32_t extent;
};

// Two arrays with the same index order. to_absolute combines scale[i] with offset[i], and the
// accessors registered below rely on that order as well.
struct RelativeRectangle {
    float scale[4];    // x, y, width, height
    int32_t offset[4]; // x, y, width, height
};

// Ties a value struct to its .NET type name. The general template has no body, so using a struct
// without an entry below does not compile. Vector4 and Quaternion are both four doubles and get
// separate entries just because the Tag of Comp makes them different types.
template <class V>
struct Net;
#define MATH_NET_TYPE(V, NAME)                                                       \
    template <>                                                                      \
    struct Net<V> {                                                                  \
        static constexpr const char* kName = "Zantor.Vantrel.Utilities." NAME;       \
    }
MATH_NET_TYPE(Vector2, "Vector2");
MATH_NET_TYPE(Vector3, "Vector3");
MATH_NET_TYPE(Vector4, "Vector4");
MATH_NET_TYPE(FVector2, "FVector2");
MATH_NET_TYPE(FVector3, "FVector3");
MATH_NET_TYPE(FVector4, "FVector4");
MATH_NET_TYPE(Quaternion, "Quaternion");
MATH_NET_TYPE(Matrix4, "Matrix4");
MATH_NET_TYPE(FMatrix4, "FMatrix4");
MATH_NET_TYPE(BoundingBox, "BoundingBox");
MATH_NET_TYPE(BoundingBox2D, "BoundingBox2D");
MATH_NET_TYPE(Rect, "Rect");
MATH_NET_TYPE(RelativeRectangle, "RelativeRectangle");
#undef MATH_NET_TYPE

// The type record of each struct, one variable per V. It is null until bind_type fills it, and
// Boxed hands it to its base class on construction, so binding has to come before the first box.
template <class V>
const clr::TypeInfo* g_type = nullptr;

// ---------------------------------------------------------------------------
// Numbers as text, invariant culture
// ---------------------------------------------------------------------------

// Switches the calling thread to the "C" locale for its lifetime, so printf
// and strtod use '.' whatever locale the process set.
class InvariantCulture {
public:
    InvariantCulture() {
        // Created once, on first use, and kept for the life of the process; C++ makes the
        // initialisation of a local static safe between threads. If newlocale fails it is null,
        // and the thread then keeps the locale it had.
        static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (c_locale)
            previous_ = uselocale(c_locale);
    }
    // uselocale changes the calling thread alone, so other threads do not see the switch. Running
    // in the destructor restores the locale on every way out of the scope, early returns included.
    ~InvariantCulture() {
        if (previous_)
            uselocale(previous_);
    }
    // A copy would restore the earlier locale a second time, possibly after someone else had
    // changed it.
    InvariantCulture(const InvariantCulture&) = delete;
    InvariantCulture& operator=(const InvariantCulture&) = delete;

private:
    // Null means that nothing was switched and nothing is to be restored.
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

// The shortest text that reads back as the same number, as .NET Core 3.0 and
// later print a Double (or a Single): scientific from 1E+15 (1E+07 for a
// Single) and from 1E-05 down, "NaN", "Infinity", "-Infinity".
std::string number_text(double value, bool single) {
    // Both special cases are settled before printf, whose spellings "nan" and "inf" are not those
    // of .NET.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    InvariantCulture culture;
    char text[64] = "0e+00";
    // 9 significant digits are enough to identify any Single and 17 any Double, so the loop ends
    // with a text that reads back exactly.
    const int most = single ? 9 : 17;
    // Tries one digit first and one more each time, stopping at the first text that reads back as
    // the same number. 2.5 gives "2e+00", which does not, and then "2.5e+00", which does.
    for (int digits = 1; digits <= most; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
        // A Single has to be compared as a float. Its value arrives widened, 0.1f as
        // 0.10000000149011612, and "1e-01" equals it after strtof but not as a double.
        if (single ? std::strtof(text, nullptr) == static_cast<float>(value) : std::strtod(text, nullptr) == value)
            break;
    }
    std::string scientific = text;
    // Taken from the text rather than from value < 0, so that negative zero keeps its sign and
    // prints as "-0".
    const bool negative = scientific[0] == '-';
    if (negative)
        scientific.erase(0, 1);
    const size_t e = scientific.find('e');
    // The power of ten of the first digit: the number is d.ddd times 10 to this exponent. The
    // digits are gathered without their point below, and the point is placed again according to
    // this value.
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (scientific[i] != '.')
            digits += scientific[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out;
    // Scientific form for very large and very small numbers: 1.5e20 becomes "1.5E+20" and 0.00001,
    // with exponent -5, becomes "1E-05". A single digit gets no decimal point.
    if (exponent >= (single ? 7 : 15) || exponent < -4) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char suffix[16];
        // .NET writes the exponent with its sign and at least two digits, hence the explicit sign
        // and %02d.
        std::snprintf(suffix, sizeof suffix, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += suffix;
    } else if (exponent >= 0) {
        // How many digits stand before the point. 1500 has digits "15" and exponent 3, so whole is
        // 4 and two zeros are added; 12.5 has "125" and exponent 1, so the point goes after two
        // digits.
        const size_t whole = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= whole)
            out = digits + std::string(whole - digits.size(), '0');
        else
            out = digits.substr(0, whole) + "." + digits.substr(whole);
    } else {
        // The exponent is -1 to -4 here, and one zero fewer than its size follows the point:
        // 0.00025 has digits "25" and exponent -4, so three zeros come before them.
        out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return (negative ? "-" : "") + out;
}

// The overloads for double, float and int32_t let the text functions call number_text on a
// component of any of the structs and get the precision that fits its type.
std::string number_text(double value) { return number_text(value, false); }
std::string number_text(float value) { return number_text(value, true); }
std::string number_text(int32_t value) { return std::to_string(value); }

// A number in .NET's Float style, invariant culture: an optional sign, digits
// with an optional decimal point, an optional exponent; or NaN / Infinity
// (any case). False for anything else.
bool parse_number(const std::string& token, double& out) {
    std::string body = token;
    // Lower case throughout, so that one comparison covers every spelling of NaN and Infinity and
    // the exponent letter can be tested as 'e'.
    for (char& ch : body)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool negative = false;
    // Takes off a single sign. A second one, as in "--1", is met by the digit scan below and
    // refused.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.erase(0, 1);
    }
    if (body == "nan") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (body == "infinity") {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    // The text is checked by hand before strtod sees it, because strtod by itself would also
    // accept hexadecimal numbers and "inf", and would silently stop at trailing characters.
    size_t i = 0;
    size_t mantissa_digits = 0;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
        ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
            ++i, ++mantissa_digits;
    }
    // At least one digit on either side of the point: ".5" and "5." pass, "." and an empty text do
    // not.
    if (mantissa_digits == 0)
        return false;
    if (i < body.size() && body[i] == 'e') {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            ++i;
        size_t exponent_digits = 0;
        while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
            ++i, ++exponent_digits;
        // An 'e' has to be followed by digits, so "1e" and "1e+" are refused rather than read as
        // 1.
        if (exponent_digits == 0)
            return false;
    }
    // Anything left over after the number makes the whole text invalid.
    if (i != body.size())
        return false;
    InvariantCulture culture;
    // A number too large for a double is not an error: strtod returns infinity, so "1e999" is read
    // as Infinity.
    const double magnitude = std::strtod(body.c_str(), nullptr);
    // The sign is put back by negation, which also turns "-0" into negative zero, so that value
    // survives a round trip through number_text.
    out = negative ? -magnitude : magnitude;
    return true;
}

// The cast is required: isspace is undefined for negative values, which a plain char can hold for
// bytes above 127.
bool is_space(char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; }

std::string trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && is_space(text[first]))
        ++first;
    while (last > first && is_space(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The fields of a vector text: "x, y, z", "x,y,z" or "x y z", optionally in
// parentheses or angle brackets.
std::vector<std::string> vector_fields(const std::string& input) {
    std::string text = trimmed(input);
    // Removes one pair, and just a matching one. "(1, 2>" keeps its brackets, and parse_number
    // then refuses the fields they stick to.
    if (text.size() >= 2 && ((text.front() == '(' && text.back() == ')') || (text.front() == '<' && text.back() == '>')))
        text = trimmed(text.substr(1, text.size() - 2));
    std::vector<std::string> fields;
    // One comma anywhere selects comma mode, in which blanks no longer separate: "1 2, 3" gives
    // the fields "1 2" and "3", and the first is not a number.
    if (text.find(',') != std::string::npos) {
        size_t start = 0;
        while (true) {
            size_t end = text.find(',', start);
            // Empty fields are kept. "1,,3" gives three fields with an empty one in the middle,
            // which parse_number refuses, instead of passing as a shorter vector.
            fields.push_back(trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    } else {
        // Blank mode: runs of white space count as one separator, and no empty field arises. A
        // text with nothing in it gives no fields at all, which the caller's count check turns
        // away.
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && is_space(text[i]))
                ++i;
            size_t start = i;
            while (i < text.size() && !is_space(text[i]))
                ++i;
            if (i > start)
                fields.push_back(text.substr(start, i - start));
        }
    }
    return fields;
}

// Vector3.Parse / FVector3.Parse.
template <class V>
V parse_vector(const StringRef* input) {
    // A string reference with a negative length counts as a null string, just as a missing
    // reference does; an empty string has length 0 and fails later as a format error.
    if (!input || input->length < 0)
        throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null. (Parameter 'input')"};
    const std::string text = clr::utf8(clr::string_ref_text(*input));
    // Prepared once because a wrong number of fields and an unreadable field raise the same error,
    // quoting the full input.
    const clr::NetException bad{"System.FormatException",
                                clr::utf16("The input string '" + text + "' was not in a correct format.")};
    std::vector<std::string> fields = vector_fields(text);
    // The count must match exactly; missing components are not filled with 0 and extra ones are
    // not dropped, unlike in convert.
    if (static_cast<int>(fields.size()) != V::kSize)
        throw bad;
    V value{};
    for (int i = 0; i < V::kSize; ++i) {
        double number = 0;
        if (!parse_number(fields[static_cast<size_t>(i)], number))
            throw bad;
        value.c[i] = static_cast<typename V::Elem>(number);
    }
    return value;
}

// ---------------------------------------------------------------------------
// Components, texts, equality, hashing, order
// ---------------------------------------------------------------------------

template <class T, int N, int Tag>
void flatten(const Comp<T, N, Tag>& value, std::vector<double>& out) {
    // Every struct is reduced to a list of doubles, so that same, compare and hash need one
    // implementation each. A double holds every float and every int32_t exactly, so nothing is
    // lost on the way.
    for (int i = 0; i < N; ++i)
        out.push_back(static_cast<double>(value.c[i]));
}

void flatten(const BoundingBox& value, std::vector<double>& out) {
    // The extent goes first, so it decides the order before the corners do: empty boxes sort
    // before finite ones and those before the infinite box.
    out.push_back(value.extent);
    flatten(value.min, out);
    flatten(value.max, out);
}

void flatten(const BoundingBox2D& value, std::vector<double>& out) {
    out.push_back(value.extent);
    flatten(value.min, out);
    flatten(value.max, out);
}

void flatten(const RelativeRectangle& value, std::vector<double>& out) {
    for (float scale : value.scale)
        out.push_back(scale);
    for (int32_t offset : value.offset)
        out.push_back(offset);
}

template <class V>
std::vector<double> flat(const V& value) {
    std::vector<double> out;
    flatten(value, out);
    return out;
}

// NaN == NaN is false in C++. Treating them as equal lets a value with a NaN equal itself, which
// .NET's Equals requires and which hash below matches.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Double.CompareTo: NaN before every number, equal to NaN.
int compare_numbers(double a, double b) {
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    if (a == b)
        return 0;
    // Reached when at least one of the two is NaN, as the three comparisons above are then all
    // false. NaN against NaN gives 0, NaN against 5 gives -1 and 5 against NaN gives 1.
    return std::isnan(a) ? (std::isnan(b) ? 0 : -1) : 1;
}

template <class V>
bool same(const V& a, const V& b) {
    // Both lists come from the same type and so have the same length; one index serves for both.
    std::vector<double> x = flat(a), y = flat(b);
    for (size_t i = 0; i < x.size(); ++i)
        if (!same_number(x[i], y[i]))
            return false;
    return true;
}

template <class V>
int32_t compare(const V& a, const V& b) {
    std::vector<double> x = flat(a), y = flat(b);
    // The first component that differs decides: (1, 5, 0) against (1, 2, 9) gives 1, and the third
    // is not looked at.
    for (size_t i = 0; i < x.size(); ++i)
        if (int order = compare_numbers(x[i], y[i]))
            return order;
    return 0;
}

// Double.GetHashCode of each component (0 and -0 alike, every NaN alike),
// combined.
template <class V>
int32_t hash(const V& value) {
    uint32_t combined = 17;
    for (double number : flat(value)) {
        // Also true for -0, which is replaced by +0. The two compare equal in same_number, so they
        // need the same hash although their bits differ.
        if (number == 0)
            number = 0;
        // NaN has many bit patterns; one is used for all of them, again because same_number treats
        // them as equal.
        if (std::isnan(number))
            number = std::numeric_limits<double>::quiet_NaN();
        uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        // Folds the upper half of the bits into the lower one, because small whole numbers differ
        // just in the upper half: 1.0 is 0x3FF0000000000000 and folds to 0x3FF00000. The
        // arithmetic is unsigned, so overflow wraps instead of being undefined.
        combined = combined * 31u + static_cast<uint32_t>(bits ^ (bits >> 32));
    }
    return static_cast<int32_t>(combined);
}

template <class T, int N, int Tag>
std::string text(const Comp<T, N, Tag>& value) {
    std::string out = "(";
    // The overload of number_text follows the element type, so an FVector prints the short digits
    // of a Single and not those of the widened double.
    for (int i = 0; i < N; ++i)
        out += (i ? ", " : "") + number_text(value.c[i]);
    return out + ")";
}

template <class T>
std::string matrix_text(const Comp<T, 16>& value) {
    std::string out = "(";
    for (int row = 0; row < 4; ++row) {
        out += row ? ", (" : "(";
        for (int column = 0; column < 4; ++column)
            out += (column ? ", " : "") + number_text(value.c[row * 4 + column]);
        out += ")";
    }
    return out + ")";
}

// Plain functions win over the template text for an exact match, so matrices print as nested rows
// instead of 16 numbers in one pair of parentheses. The overload for Rect works the same way.
std::string text(const Matrix4& value) { return matrix_text(value); }
std::string text(const FMatrix4& value) { return matrix_text(value); }

std::string text(const Rect& value) {
    return "{X=" + number_text(value.c[0]) + ",Y=" + number_text(value.c[1]) + ",Width=" + number_text(value.c[2]) +
           ",Height=" + number_text(value.c[3]) + "}";
}

std::string text(const RelativeRectangle& value) {
    return "{ScaleX=" + number_text(value.scale[0]) + ",ScaleY=" + number_text(value.scale[1]) +
           ",ScaleWidth=" + number_text(value.scale[2]) + ",ScaleHeight=" + number_text(value.scale[3]) +
           ",OffsetX=" + number_text(value.offset[0]) + ",OffsetY=" + number_text(value.offset[1]) +
           ",OffsetWidth=" + number_text(value.offset[2]) + ",OffsetHeight=" + number_text(value.offset[3]) + "}";
}

template <class B>
std::string box_text(const B& value) {
    // The extent is asked first: an empty box holds zeros in its corners and would otherwise print
    // like a finite box at the origin.
    if (value.extent == kExtentNull)
        return "Null";
    if (value.extent == kExtentInfinite)
        return "Infinite";
    return "(" + text(value.min) + ", " + text(value.max) + ")";
}

std::string text(const BoundingBox& value) { return box_text(value); }
std::string text(const BoundingBox2D& value) { return box_text(value); }

// ---------------------------------------------------------------------------
// Boxes and handles
// ---------------------------------------------------------------------------

template <class V>
class Boxed final : public clr::Object, public ValueCopy {
public:
    // Reads g_type<V> at the moment of construction, so a box made before bind_type<V> would carry
    // a null type.
    explicit Boxed(const V& value) : Object(g_type<V>), v(value) {}
    // Changed in place by the setters, Set, Merge and SetTRS. Code that must not see later changes
    // has to take a copy, as arg does.
    V v;

    // An independent box with the same value; later changes to one do not show in the other.
    std::shared_ptr<clr::Object> copy_value() const override { return std::make_shared<Boxed<V>>(v); }
    std::u16string ToString() override { return clr::utf16(text(v)); }
    int32_t GetHashCode() override { return hash(v); }
    // Equal needs the same struct type, not just the same numbers: a Vector4 and a Quaternion with
    // equal components differ. A null argument makes the cast null and gives false.
    bool Equals(const clr::Object* other) override {
        auto boxed = dynamic_cast<const Boxed<V>*>(other);
        return boxed && same(v, boxed->v);
    }
};

// The box a handle names, borrowed for the delegate call: the bodies here only
// compute with it (they may box new values, never release one) and return.
template <class V>
Boxed<V>* self(ClrHandle handle) {
    return &clr::borrow_as<Boxed<V>>(handle, Net<V>::kName);
}

// A value argument: a HandleRef of kind 1 (or 0) naming a box of exactly V.
template <class V>
V arg(const HandleRef* reference) {
    if (!reference)
        throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null."};
    // Both object kinds are accepted; everything else is refused before the pointer is treated as
    // a handle.
    if (reference->kind != vantrel::kHandleObject && reference->kind != vantrel::kHandleStruct)
        throw clr::NetException{"System.InvalidCastException",
                                clr::utf16(std::string("Unable to cast a Python object to type '") + Net<V>::kName +
                                           "'.")};
    // Returns a copy of the value. A method can therefore be given its own receiver as an
    // argument, as in merging a box into itself, and still work with the value from before the
    // change.
    return self<V>(reference->pointer)->v;
}

template <class V>
ClrHandle box(const V& value) {
    return clr::new_handle(std::make_shared<Boxed<V>>(value));
}

// Out parameter of a value type: a fresh box in *out.
template <class V>
void box_out(void** out, const V& value) {
    // Checked before boxing, so that no handle is created that nobody could receive and release.
    if (!out)
        throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null."};
    *out = box(value);
}

// A delegate body; a .NET exception is reported and R{} returned.
template <class R, class F>
R run(F&& body) {
    return clr::guard<R>(R{}, std::forward<F>(body));
}

template <class F>
void run_void(F&& body) {
    clr::guard_void(std::forward<F>(body));
}

template <class V, class R, class... A>
void def(const std::string& delegate, R (*function)(A...)) {
    // The signature is deduced from a function pointer, which does not work on a lambda directly;
    // that is why the lambdas below carry a unary plus, which converts them. They can therefore
    // capture nothing, and state comes in through the handle.
    catalogue::define(Net<V>::kName, delegate, function);
}

// ---------------------------------------------------------------------------
// Bounding boxes
// ---------------------------------------------------------------------------

template <class B>
B null_box() {
    // All zeros is the empty box, because kExtentNull is 0.
    return B{};
}

template <class B>
B infinite_box() {
    B box{};
    // Works through the arrays of min and max, so the same code serves two and three dimensions.
    for (auto& part : box.min.c)
        part = -std::numeric_limits<double>::infinity();
    for (auto& part : box.max.c)
        part = std::numeric_limits<double>::infinity();
    box.extent = kExtentInfinite;
    return box;
}

template <class B, class P>
B finite_box(const P& minimum, const P& maximum) {
    B box{};
    // The corners are stored as given: they are neither sorted nor compared, so the caller has to
    // pass the smaller one first.
    box.min = minimum;
    box.max = maximum;
    box.extent = kExtentFinite;
    return box;
}

template <class B, class P>
void merge_point(B& box, const P& point) {
    // The infinite box already holds every point, so merging leaves it alone.
    if (box.extent == kExtentInfinite)
        return;
    // The first point replaces the empty box. Its zero corners are no real bounds: without this
    // case, merging (5, 5, 5) would give a box from the origin to 5 instead of one that is just
    // that point.
    if (box.extent == kExtentNull) {
        box = finite_box<B>(point, point);
        return;
    }
    for (int i = 0; i < P::kSize; ++i) {
        // The argument order matters for NaN: std::min and std::max return their first argument
        // when the comparison fails, so a NaN coordinate leaves the bound as it was. A NaN that
        // became a corner through the first point stays there for the same reason.
        box.min.c[i] = std::min(box.min.c[i], point.c[i]);
        box.max.c[i] = std::max(box.max.c[i], point.c[i]);
    }
}

template <class B>
void merge_box(B& box, const B& other) {
    // An empty box adds nothing and the infinite one cannot grow. This test has to come first,
    // since the corners of an empty box are zeros and would pull in the origin.
    if (other.extent == kExtentNull || box.extent == kExtentInfinite)
        return;
    if (other.extent == kExtentInfinite) {
        box = infinite_box<B>();
        return;
    }
    // The two opposite corners span the other box, so merging both is enough. If box is empty, the
    // first call makes it the point other.min and the second extends it to other.max.
    merge_point(box, other.min);
    merge_point(box, other.max);
}

// The comparisons here ask for what must hold, so that a NaN (in the point
// or in a corner) answers no: it lies in no finite box and overlaps none.
bool contains_point(const BoundingBox& box, const Vector3& point) {
    // One line for both special extents: empty contains nothing, infinite contains every point,
    // even one with a NaN.
    if (box.extent != kExtentFinite)
        return box.extent == kExtentInfinite;
    // The bounds belong to the box: a point on a face is inside.
    for (int i = 0; i < 3; ++i)
        if (!(point.c[i] >= box.min.c[i] && point.c[i] <= box.max.c[i]))
            return false;
    return true;
}

// Whether `inner` lies within `outer` (an empty box lies within any box).
bool contains_box(const BoundingBox& outer, const BoundingBox& inner) {
    if (inner.extent == kExtentNull || outer.extent == kExtentInfinite)
        return true;
    // The infinite outer box has been dealt with above, so an infinite inner box cannot fit here.
    // An empty outer box holds just another empty box, also dealt with.
    if (outer.extent == kExtentNull || inner.extent == kExtentInfinite)
        return false;
    // The edges are parallel to the axes, so with both opposite corners inside, everything between
    // them is inside too.
    return contains_point(outer, inner.min) && contains_point(outer, inner.max);
}

bool overlaps(const BoundingBox& a, const BoundingBox& b) {
    // Has to come before the test for infinite: an empty box overlaps nothing, the infinite box
    // included.
    if (a.extent == kExtentNull || b.extent == kExtentNull)
        return false;
    if (a.extent == kExtentInfinite || b.extent == kExtentInfinite)
        return true;
    // Two boxes meet when their ranges meet on every axis. Touching counts: [0, 1] and [1, 2]
    // overlap at 1.
    for (int i = 0; i < 3; ++i)
        if (!(a.max.c[i] >= b.min.c[i] && b.max.c[i] >= a.min.c[i]))
            return false;
    return true;
}

Vector3 box_size(const BoundingBox& box) {
    if (box.extent == kExtentNull)
        return Vector3{};
    Vector3 size{};
    // For the infinite box this is inf - (-inf), which is infinity on every axis, so that extent
    // needs no case of its own.
    for (int i = 0; i < 3; ++i)
        size.c[i] = box.max.c[i] - box.min.c[i];
    return size;
}

Vector3 box_center(const BoundingBox& box) {
    // The infinite box has to be kept out, because -inf + inf is NaN; it reports the origin, as
    // the empty box does.
    if (box.extent != kExtentFinite)
        return Vector3{};
    Vector3 center{};
    for (int i = 0; i < 3; ++i)
        center.c[i] = (box.min.c[i] + box.max.c[i]) / 2;
    return center;
}

// The largest edge of the box: 0 when empty, infinity for the infinite box.
double box_scale(const BoundingBox& box) {
    const Vector3 size = box_size(box);
    return std::max(size.c[0], std::max(size.c[1], size.c[2]));
}

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------

// Int32 addition that wraps as .NET's unchecked arithmetic does.
int32_t wrap_add(int32_t a, int32_t b) {
    // Signed overflow is undefined in C++, unsigned overflow wraps. 2147483647 + 1 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrap_round(double value) {
    // Out-of-range values are held at the limits of Int32 and NaN becomes 0, because casting
    // either to an integer is undefined. Wrapping happens just in the additions around this call.
    if (std::isnan(value))
        return 0;
    // Rounds to the nearest integer by the current rounding mode; in the default one, halves go to
    // the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    if (rounded >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (rounded <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

bool rect_contains(const Rect& rect, int32_t x, int32_t y) {
    // Held in 64 bits so that left plus width cannot overflow for a rectangle near the end of the
    // Int32 range.
    const int64_t left = rect.c[0], top = rect.c[1];
    // Left and top edges belong to the rectangle, right and bottom do not: with x 0 and width 10,
    // the columns 0 to 9 are inside. A width or height of 0 or less contains nothing.
    return x >= left && x < left + rect.c[2] && y >= top && y < top + rect.c[3];
}

// The rectangle within the parent (left, top, width, height): each edge is
// its offset plus its scale times the parent's size.
Rect to_absolute(const RelativeRectangle& relative, int32_t left, int32_t top, int32_t width, int32_t height) {
    Rect rect{};
    // With parent left 10 and width 200, scale 0.5 and offset -50 this is 10 - 50 + 100 = 60. The
    // scale is made a double first, because a float product would lose whole pixels for large
    // sizes.
    rect.c[0] = wrap_add(wrap_add(left, relative.offset[0]), wrap_round(double(relative.scale[0]) * width));
    rect.c[1] = wrap_add(wrap_add(top, relative.offset[1]), wrap_round(double(relative.scale[1]) * height));
    // Width and height are sizes, not positions, so the parent's corner is not added.
    rect.c[2] = wrap_add(relative.offset[2], wrap_round(double(relative.scale[2]) * width));
    rect.c[3] = wrap_add(relative.offset[3], wrap_round(double(relative.scale[3]) * height));
    return rect;
}

// ---------------------------------------------------------------------------
// Delegate families
// ---------------------------------------------------------------------------

template <class V, int I>
typename V::Elem get_component(ClrHandle handle) {
    // The index is a template parameter, so every property gets its own plain function and needs
    // no captured state. If the handle is bad the caller gets 0 along with the reported exception.
    return run<typename V::Elem>([&] { return self<V>(handle)->v.c[I]; });
}

template <class V, int I>
void set_component(ClrHandle handle, typename V::Elem value) {
    // Writes into the box itself, so every handle to the same box sees the new value.
    run_void([&] { self<V>(handle)->v.c[I] = value; });
}

template <class V, int I>
void def_component(const std::string& name) {
    def<V>("get_" + name, &get_component<V, I>);
    def<V>("set_" + name, &set_component<V, I>);
}

template <class V, int... I>
void def_components(std::initializer_list<const char*> names, std::integer_sequence<int, I...>) {
    (def_component<V, I>(names.begin()[I]), ...);
}

template <class V>
void def_components(std::initializer_list<const char*> names) {
    // Builds the indices 0 to kSize - 1, which pair name k with c[k]. The list therefore needs
    // kSize names in storage order; a shorter one would be read past its end.
    def_components<V>(names, std::make_integer_sequence<int, V::kSize>());
}

// Item access: status 0 with the component, 2 past the last one (or before
// the first), the out value untouched.
template <class V>
int32_t get_item(ClrHandle handle, int32_t index, typename V::Elem* out) {
    // Three results: 0 for success, 2 for an index out of range, which raises no exception, and -1
    // when one was raised.
    return clr::guard(-1, [&] {
        // The handle is read before the index is looked at, so a bad handle is reported even with
        // an index out of range.
        const V value = self<V>(handle)->v;
        if (index < 0 || index >= V::kSize)
            return 2;
        if (!out)
            throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null."};
        *out = value.c[index];
        return 0;
    });
}

template <class V>
int32_t set_item(ClrHandle handle, int32_t index, typename V::Elem value) {
    return clr::guard(-1, [&] {
        // Fetches the box itself and not a copy, so that the assignment below changes the caller's
        // object.
        Boxed<V>* box = self<V>(handle);
        if (index < 0 || index >= V::kSize)
            return 2;
        box->v.c[index] = value;
        return 0;
    });
}

template <class V>
int32_t compare_to(ClrHandle handle, const HandleRef* other) {
    // A failure also returns 0, the value for equal operands, so just the reported exception tells
    // the two apart.
    return run<int32_t>([&] { return compare(self<V>(handle)->v, arg<V>(other)); });
}

template <class V>
uint8_t equals(ClrHandle handle, const HandleRef* other) {
    return run<uint8_t>([&] { return static_cast<uint8_t>(same(self<V>(handle)->v, arg<V>(other)) ? 1 : 0); });
}

template <class V>
double get_length(ClrHandle handle) {
    return run<double>([&] { return length(self<V>(handle)->v); });
}

template <class V>
ClrHandle normalize(ClrHandle handle) {
    // The result goes into a new box; the receiver keeps its length.
    return run<ClrHandle>([&] { return box(normalized(self<V>(handle)->v)); });
}

template <class V>
ClrHandle make(const V& value) {
    // Guards the boxing alone. The value is computed by the caller before this runs, so an
    // expression that can throw belongs in a run body of its own, as in the delegates that read
    // arguments.
    return run<ClrHandle>([&] { return box(value); });
}

// A constructor from another value struct, converted component by component.
template <class V, class From>
ClrHandle make_from(const HandleRef* source) {
    // Missing components become 0 and surplus ones are dropped: a Vector4 turned into a Vector3
    // loses w without being divided by it.
    return run<ClrHandle>([&] { return box(convert<V>(arg<From>(source))); });
}

// ---------------------------------------------------------------------------
// Registration, type by type
// ---------------------------------------------------------------------------

void register_vector3() {
    using V = Vector3;
    def<V>("ctor_000_Vector3", +[](double x, double y, double z) { return make(vec3(x, y, z)); });
    def<V>("ctor_001_Vector3", &make_from<V, FVector3>);
    def<V>("ctor_002_Vector3", +[](double v) { return make(vec3(v, v, v)); });
    def<V>("ctor_003_Vector3", &make_from<V, Vector4>);
    def<V>("ctor_004_Vector3", +[]() { return make(V{}); });
    def<V>("call_000_AngleBetween", +[](ClrHandle h, const HandleRef* dir, const HandleRef* up) {
        return run<double>([&] {
            // The size comes from angle_between, the sign from the side of the axis the cross
            // product points to. From X to Y about Z the cross product is (0, 0, 1) and the angle
            // +pi / 2; about -Z it is -pi / 2. If the cross product is perpendicular to the axis,
            // the angle stays positive.
            const V a = self<V>(h)->v, b = arg<V>(dir), axis = arg<V>(up);
            const double angle = angle_between(a, b);
            return dot(cross(a, b), axis) < 0 ? -angle : angle;
        });
    });
    def<V>("call_001_AngleBetween", +[](ClrHandle h, const HandleRef* dir) {
        return run<double>([&] { return angle_between(self<V>(h)->v, arg<V>(dir)); });
    });
    def<V>("call_000_Parse", +[](const StringRef* input) {
        return run<ClrHandle>([&] { return box(parse_vector<V>(input)); });
    });
    def<V>("call_000_Dot", +[](ClrHandle h, const HandleRef* rhs) {
        return run<double>([&] { return dot(self<V>(h)->v, arg<V>(rhs)); });
    });
    def<V>("call_000_Normalize", &normalize<V>);
    def<V>("call_000_Sin", +[](ClrHandle h) {
        return run<ClrHandle>([&] {
            // Works on a copy, so the receiver keeps its components and the sines go into a new
            // box.
            V v = self<V>(h)->v;
            for (double& part : v.c)
                part = std::sin(part);
            return box(v);
        });
    });
    def<V>("call_000_Cos", +[](ClrHandle h) {
        return run<ClrHandle>([&] {
            V v = self<V>(h)->v;
            for (double& part : v.c)
                part = std::cos(part);
            return box(v);
        });
    });
    def<V>("call_000_Cross", +[](ClrHandle h, const HandleRef* rhs) {
        return run<ClrHandle>([&] { return box(cross(self<V>(h)->v, arg<V>(rhs))); });
    });
    def<V>("call_000_Set", +[](ClrHandle h, double x, double y, double z) {
        // Replaces the value inside the existing box; no new handle is made.
        run_void([&] { self<V>(h)->v = vec3(x, y, z); });
    });
    def<V>("call_000_CompareTo", &compare_to<V>);
    // The squared length, without the square root of get_Length.
    def<V>("get_Length2", +[](ClrHandle h) { return run<double>([&] { const V v = self<V>(h)->v; return dot(v, v); }); });
    def<V>("get_Length", &get_length<V>);
    def_components<V>({"X", "Y", "Z"});
    def<V>("getsa_Zero", +[]() { return make(vec3(0, 0, 0)); });
    def<V>("getsa_One", +[]() { return make(vec3(1, 1, 1)); });
    def<V>("getsa_UnitX", +[]() { return make(vec3(1, 0, 0)); });
    def<V>("getsa_UnitY", +[]() { return make(vec3(0, 1, 0)); });
    def<V>("getsa_UnitZ", +[]() { return make(vec3(0, 0, 1)); });
    def<V>("btp_SqGetItem", &get_item<V>);
    def<V>("btp_SqSetItem", &set_item<V>);
}

void register_vector2() {
    using V = Vector2;
    def<V>("ctor_000_Vector2", +[](double s) { return make(V{{s, s}}); });
    def<V>("ctor_001_Vector2", &make_from<V, Vector3>);
    def<V>("ctor_002_Vector2", &make_from<V, FVector2>);
    def<V>("ctor_003_Vector2", +[](double x, double y) { return make(V{{x, y}}); });
    def<V>("ctor_004_Vector2", +[]() { return make(V{}); });
    def<V>("call_000_Dot", +[](ClrHandle h, const HandleRef* rhs) {
        return run<double>([&] { return dot(self<V>(h)->v, arg<V>(rhs)); });
    });
    def<V>("call_000_Equals", &equals<V>);
    def<V>("call_000_Cross", +[](ClrHandle h, const HandleRef* other) {
        return run<double>([&] {
            const V a = self<V>(h)->v, b = arg<V>(other);
            // The z component of the cross product of the two vectors laid in the XY plane:
            // positive when b lies counterclockwise from a. (1, 0) with (0, 1) gives 1.
            return a.c[0] * b.c[1] - a.c[1] * b.c[0];
        });
    });
    def<V>("call_000_Normalize", &normalize<V>);
    def<V>("call_000_CompareTo", &compare_to<V>);
    def<V>("get_Length", &get_length<V>);
    def_components<V>({"X", "Y"});
    // u and v are the texture-coordinate names of x and y.
    def_component<V, 0>("U");
    // V uses the storage of Y, as U does that of X, so setting one changes the other.
    def_component<V, 1>("V");
}

void register_vector4() {
    using V = Vector4;
    def<V>("ctor_000_Vector4", +[](const HandleRef* vec, double w) {
        // convert puts its fill value where the source has no component, so w lands in the fourth
        // place.
        return run<ClrHandle>([&] { return box(convert<V>(arg<Vector3>(vec), w)); });
    });
    // A point: w is 1.
    def<V>("ctor_001_Vector4", +[](const HandleRef* vec) {
        return run<ClrHandle>([&] { return box(convert<V>(arg<Vector3>(vec), 1.0)); });
    });
    def<V>("ctor_002_Vector4", &make_from<V, FVector4>);
    // Three numbers make a point with w 1, whereas the constructor without arguments leaves w at
    // 0.
    def<V>("ctor_003_Vector4", +[](double x, double y, double z) { return make(V{{x, y, z, 1}}); });
    def<V>("ctor_004_Vector4", +[](double x, double y, double z, double w) { return make(V{{x, y, z, w}}); });
    def<V>("ctor_005_Vector4", +[]() { return make(V{}); });
    def<V>("call_000_Set", +[](ClrHandle h, double x, double y, double z) {
        // Also puts w back to 1, whatever it was before; the overload with four numbers sets it.
        run_void([&] { self<V>(h)->v = V{{x, y, z, 1}}; });
    });
    def<V>("call_001_Set", +[](ClrHandle h, double x, double y, double z, double w) {
        run_void([&] { self<V>(h)->v = V{{x, y, z, w}}; });
    });
    def<V>("call_000_CompareTo", &compare_to<V>);
    def<V>("get_Length", &get_length<V>);
    def_components<V>({"X", "Y", "Z", "W"});
}

void register_fvector2() {
    using V = FVector2;
    def<V>("ctor_000_FVector2", +[](float x, float y) { return make(V{{x, y}}); });
    def<V>("ctor_001_FVector2", &make_from<V, FVector3>);
    def<V>("ctor_002_FVector2", &make_from<V, Vector2>);
    def<V>("ctor_003_FVector2", +[]() { return make(V{}); });
    def<V>("call_000_CompareTo", &compare_to<V>);
    def<V>("call_000_Equals", &equals<V>);
    def_components<V>({"X", "Y"});
}

void register_fvector3() {
    using V = FVector3;
    def<V>("ctor_000_FVector3", +[](float x, float y, float z) { return make(V{{x, y, z}}); });
    def<V>("ctor_001_FVector3", +[](const HandleRef* xy, float z) {
        // z is the fill value of convert, as w is in the Vector4 constructors.
        return run<ClrHandle>([&] { return box(convert<V>(arg<FVector2>(xy), z)); });
    });
    def<V>("ctor_002_FVector3", &make_from<V, Vector3>);
    def<V>("ctor_003_FVector3", &make_from<V, Vector4>);
    def<V>("ctor_004_FVector3", &make_from<V, FVector4>);
    def<V>("ctor_005_FVector3", +[]() { return make(V{}); });
    def<V>("call_000_CompareTo", &compare_to<V>);
    def<V>("call_000_Parse", +[](const StringRef* input) {
        return run<ClrHandle>([&] { return box(parse_vector<V>(input)); });
    });
    def<V>("call_000_Normalize", &normalize<V>);
    // cross multiplies the float components as they are, without the widening to double that dot
    // and length make, so the result is less exact than that of Vector3.
    def<V>("call_000_Cross", +[](ClrHandle h, const HandleRef* rhs) {
        return run<ClrHandle>([&] { return box(cross(self<V>(h)->v, arg<V>(rhs))); });
    });
    def_components<V>({"X", "Y", "Z"});
    def<V>("getsa_Zero", +[]() { return make(V{{0, 0, 0}}); });
    def<V>("getsa_One", +[]() { return make(V{{1, 1, 1}}); });
    def<V>("getsa_UnitX", +[]() { return make(V{{1, 0, 0}}); });
    def<V>("getsa_UnitY", +[]() { return make(V{{0, 1, 0}}); });
    def<V>("getsa_UnitZ", +[]() { return make(V{{0, 0, 1}}); });
    def<V>("btp_SqGetItem", &get_item<V>);
    def<V>("btp_SqSetItem", &set_item<V>);
}

void register_fvector4() {
    using V = FVector4;
    def<V>("ctor_000_FVector4", +[](float x, float y, float z, float w) { return make(V{{x, y, z, w}}); });
    def<V>("ctor_001_FVector4", +[](const HandleRef* xyz, float w) {
        return run<ClrHandle>([&] { return box(convert<V>(arg<FVector3>(xyz), w)); });
    });
    // As with Vector4, three numbers give w 1 and no arguments give w 0.
    def<V>("ctor_002_FVector4", +[](float x, float y, float z) { return make(V{{x, y, z, 1}}); });
    def<V>("ctor_003_FVector4", &make_from<V, Vector4>);
    def<V>("ctor_004_FVector4", +[](const HandleRef* vec) {
        return run<ClrHandle>([&] { return box(convert<V>(arg<Vector3>(vec), 1.0f)); });
    });
    def<V>("ctor_005_FVector4", +[](const HandleRef* vec, float w) {
        return run<ClrHandle>([&] { return box(convert<V>(arg<Vector3>(vec), w)); });
    });
    def<V>("ctor_006_FVector4", +[]() { return make(V{}); });
    def<V>("call_000_CompareTo", &compare_to<V>);
    def_components<V>({"X", "Y", "Z", "W"});
}

void register_quaternion() {
    using V = Quaternion;
    // The numbers are stored as given, not scaled to unit length; rotation_matrix allows for other
    // lengths, slerp does not.
    def<V>("ctor_000_Quaternion", +[](double w, double x, double y, double z) { return make(quat(w, x, y, z)); });
    // All four components are 0, which is not the identity rotation; that one is getsa_Identity,
    // with w 1. rotation_matrix still turns the zero quaternion into the identity matrix.
    def<V>("ctor_001_Quaternion", +[]() { return make(V{}); });
    def<V>("call_000_FromEulerAngle", +[](double pitch, double yaw, double roll) {
        return make(from_euler(pitch, yaw, roll));
    });
    def<V>("call_001_FromEulerAngle", +[](const HandleRef* angles) {
        return run<ClrHandle>([&] {
            const Vector3 e = arg<Vector3>(angles);
            return box(from_euler(e.c[0], e.c[1], e.c[2]));
        });
    });
    def<V>("call_000_ToMatrix", +[](ClrHandle h) {
        return run<ClrHandle>([&] { return box(rotation_matrix(self<V>(h)->v)); });
    });
    def<V>("call_001_ToMatrix", +[](ClrHandle h, const HandleRef* translation) {
        return run<ClrHandle>([&] {
            Matrix4 m = rotation_matrix(self<V>(h)->v);
            const Vector3 t = arg<Vector3>(translation);
            // Writing the last column of a pure rotation is the product T R: points are rotated
            // first and then moved.
            m.c[3] = t.c[0];
            m.c[7] = t.c[1];
            m.c[11] = t.c[2];
            return box(m);
        });
    });
    def<V>("call_000_Conjugate", +[](ClrHandle h) {
        return run<ClrHandle>([&] { return box(quat_conjugate(self<V>(h)->v)); });
    });
    def<V>("call_000_Inverse", +[](ClrHandle h) {
        return run<ClrHandle>([&] { return box(quat_inverse(self<V>(h)->v)); });
    });
    def<V>("call_000_Dot", +[](ClrHandle h, const HandleRef* q) {
        return run<double>([&] { return dot(self<V>(h)->v, arg<V>(q)); });
    });
    def<V>("call_000_EulerAngles", +[](ClrHandle h) {
        return run<ClrHandle>([&] { return box(euler_angles(self<V>(h)->v)); });
    });
    def<V>("call_000_Normalize", &normalize<V>);
    def<V>("call_000_ToAngleAxis", +[](ClrHandle h, double* angle, void** axis) {
        run_void([&] {
            // The angle from the vector part's length and the scalar part; a
            // rotation by no angle gets the X axis.
            const V q = normalized(self<V>(h)->v);
            const Vector3 vector = vec3(q.c[1], q.c[2], q.c[3]);
            // Angle and axis come from atan2 on the sine and cosine of the half angle, which stays
            // accurate for small angles, where acos of w alone loses digits.
            const double sine = length(vector);
            // Tested before box_out creates the axis box, so a null angle pointer does not leave a
            // handle behind. box_out makes its own check on axis, and *angle is written last,
            // after nothing more can throw.
            if (!angle)
                throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null."};
            // With almost no vector part the direction is noise. sine is not negative, so the
            // angle lies between 0 and 2 pi: (0.7071, 0, 0, 0.7071) gives atan2(0.7071, 0.7071) =
            // pi / 4 and an angle of pi / 2 about Z.
            box_out(axis, sine < 1e-12 ? vec3(1, 0, 0) : normalized(vector));
            *angle = 2 * std::atan2(sine, q.c[0]);
        });
    });
    def<V>("call_000_Concat", +[](ClrHandle h, const HandleRef* rhs) {
        // The argument is the right factor, so its rotation is applied first and the receiver's
        // second.
        return run<ClrHandle>([&] { return box(quat_multiply(self<V>(h)->v, arg<V>(rhs))); });
    });
    def<V>("call_000_FromAngleAxis", +[](double a, const HandleRef* axis) {
        return run<ClrHandle>([&] { return box(from_angle_axis(a, arg<Vector3>(axis))); });
    });
    def<V>("call_000_FromRotation", +[](const HandleRef* orig, const HandleRef* dest) {
        return run<ClrHandle>([&] { return box(rotation_between(arg<Vector3>(orig), arg<Vector3>(dest))); });
    });
    def<V>("call_000_Interpolate", +[](float t, const HandleRef* from, const HandleRef* to) {
        return run<ClrHandle>([&] { return box(interpolate(t, arg<V>(from), arg<V>(to))); });
    });
    def<V>("call_000_Slerp", +[](double t, const HandleRef* v1, const HandleRef* v2) {
        return run<ClrHandle>([&] { return box(slerp(t, arg<V>(v1), arg<V>(v2))); });
    });
    def<V>("get_Length", &get_length<V>);
    // W comes first because c[0] holds the scalar part; in Vector4, W is c[3].
    def_components<V>({"W", "X", "Y", "Z"});
    def<V>("getsa_Identity", +[]() { return make(quat(1, 0, 0, 0)); });
}

template <class V>
void def_matrix_elements() {
    // In storage order, row by row: m12 is row 1, column 2 and so c[6]. Another order here would
    // bind the properties to the wrong entries.
    static const char* const names[16] = {"m00", "m01", "m02", "m03", "m10", "m11", "m12", "m13",
                                          "m20", "m21", "m22", "m23", "m30", "m31", "m32", "m33"};
    def_components<V>({names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7], names[8],
                       names[9], names[10], names[11], names[12], names[13], names[14], names[15]});
}

template <class V, class Row>
ClrHandle matrix_from_rows(const HandleRef* r0, const HandleRef* r1, const HandleRef* r2, const HandleRef* r3) {
    // Nothing is boxed until all four rows have been read, so a null or wrongly typed row ends in
    // an exception and no matrix.
    return run<ClrHandle>([&] {
        V m{};
        const HandleRef* rows[4] = {r0, r1, r2, r3};
        for (int row = 0; row < 4; ++row) {
            const Row values = arg<Row>(rows[row]);
            for (int column = 0; column < 4; ++column)
                m.c[row * 4 + column] = values.c[column];
        }
        return box(m);
    });
}

// The 16 numbers of a Matrix4 given as a collection: a .NET array of
// numbers, or a Python list or sequence of floats (read as a Double[]). The
// count is checked before anything is read: a Python sequence of another
// length is refused on its reported length alone.
Matrix4 matrix_from_collection(const HandleRef* argument) {
    const auto wrong_count = [] {
        // Returned and not thrown, so that both count checks raise the same error.
        return clr::NetException{"System.ArgumentException", u"The matrix needs 16 values. (Parameter 'm')"};
    };
    std::shared_ptr<clr::Object> collection =
        generic::collection_argument("System.Double[]", argument, [&](int32_t length) {
            if (length != 16)
                throw wrong_count();
        });
    auto list = std::dynamic_pointer_cast<generic::ElementList>(collection);
    // The cast of a null collection is null as well, so a missing argument ends here.
    if (!list)
        throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null. (Parameter 'm')"};
    // Checked once more on the list itself, since the loop below reads exactly the items 0 to 15.
    if (list->size() != 16)
        throw wrong_count();
    Matrix4 m{};
    // Item k goes to c[k], row by row, which is the order in which ToArray writes them.
    for (size_t k = 0; k < 16; ++k)
        m.c[k] = generic::number_of(list->at(k));
    return m;
}

// MathUtils.CalcNormal: the unit normal of the plane through the first three
// points of a Vector3[] (or of a Python list or sequence of Vector3).
ClrHandle calc_normal(const HandleRef* points) {
    return run<ClrHandle>([&] {
        auto list = std::dynamic_pointer_cast<generic::ElementList>(
            generic::collection_argument("Zantor.Vantrel.Utilities.Vector3[]", points));
        if (!list)
            throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null. (Parameter 'points')"};
        // Points after the third are allowed and ignored.
        if (list->size() < 3)
            throw clr::NetException{"System.ArgumentException", u"At least three points are needed. (Parameter 'points')"};
        Vector3 p[3];
        for (size_t k = 0; k < 3; ++k) {
            std::shared_ptr<clr::Object> item = list->at(k);
            // A null item is tested before it is dereferenced, and is reported as a null argument
            // like a null list.
            auto* boxed = item ? clr::cast_to<Boxed<Vector3>>(*item) : nullptr;
            if (!boxed)
                throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null. (Parameter 'points')"};
            p[k] = boxed->v;
        }
        // The two edges that leave the first point; their cross product is perpendicular to the
        // plane.
        Vector3 a{}, b{};
        for (int i = 0; i < 3; ++i) {
            a.c[i] = p[1].c[i] - p[0].c[i];
            b.c[i] = p[2].c[i] - p[0].c[i];
        }
        // The normal points to the side from which the points run counterclockwise: (0, 0, 0), (1,
        // 0, 0), (0, 1, 0) gives (0, 0, 1). Points on one line have a zero cross product, which
        // normalized passes through as the zero vector.
        return box(normalized(cross(a, b)));
    });
}

void register_matrix4() {
    using V = Matrix4;
    def<V>("ctor_003_Matrix4", +[](const HandleRef* m) {
        return run<ClrHandle>([&] { return box(matrix_from_collection(m)); });
    });
    // The same body as ctor_003, because matrix_from_collection reads a .NET array and a Python
    // sequence alike.
    def<V>("ctor_004_Matrix4", +[](const HandleRef* m) {
        return run<ClrHandle>([&] { return box(matrix_from_collection(m)); });
    });
    def<V>("call_000_ToArray", +[](ClrHandle h) {
        return run<ClrHandle>([&] {
            const V value = self<V>(h)->v;
            auto array = generic::new_array("23DE84C0", 16);
            // Each number is boxed as a Double, in the row-by-row order that
            // matrix_from_collection expects, so the array can be turned back into an equal
            // matrix.
            for (size_t k = 0; k < 16; ++k)
                array->items[k] = generic::boxed_number("System.Double", 0, value.c[k]);
            return clr::new_handle(array);
        });
    });
    // Defined directly and not through def, which takes the type name from a value struct;
    // MathUtils has none.
    catalogue::define("Zantor.Vantrel.Utilities.MathUtils", "call_000_CalcNormal", &calc_normal);
    def<V>("ctor_000_Matrix4", &matrix_from_rows<V, Vector4>);
    def<V>("ctor_001_Matrix4",
           +[](double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13,
               double m20, double m21, double m22, double m23, double m30, double m31, double m32, double m33) {
               return make(V{{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}});
           });
    def<V>("ctor_002_Matrix4", &make_from<V, FMatrix4>);
    // A matrix of zeros, not the identity; getsa_Identity gives that one.
    def<V>("ctor_005_Matrix4", +[]() { return make(V{}); });
    def<V>("call_000_Translate", +[](const HandleRef* t) {
        return run<ClrHandle>([&] {
            const Vector3 v = arg<Vector3>(t);
            return box(translation_matrix(v.c[0], v.c[1], v.c[2]));
        });
    });
    def<V>("call_001_Translate", +[](double x, double y, double z) { return make(translation_matrix(x, y, z)); });
    def<V>("call_000_Scale", +[](const HandleRef* s) {
        return run<ClrHandle>([&] {
            const Vector3 v = arg<Vector3>(s);
            return box(scaling_matrix(v.c[0], v.c[1], v.c[2]));
        });
    });
    def<V>("call_001_Scale", +[](double s) { return make(scaling_matrix(s, s, s)); });
    def<V>("call_002_Scale", +[](double x, double y, double z) { return make(scaling_matrix(x, y, z)); });
    def<V>("call_000_RotateFromEuler", +[](const HandleRef* angles) {
        return run<ClrHandle>([&] {
            const Vector3 e = arg<Vector3>(angles);
            return box(euler_matrix(e.c[0], e.c[1], e.c[2]));
        });
    });
    def<V>("call_001_RotateFromEuler", +[](double x, double y, double z) { return make(euler_matrix(x, y, z)); });
    def<V>("call_000_Rotate", +[](double angle, const HandleRef* axis) {
        return run<ClrHandle>([&] { return box(rotation_matrix(angle, arg<Vector3>(axis))); });
    });
    def<V>("call_001_Rotate", +[](const HandleRef* q) {
        return run<ClrHandle>([&] { return box(rotation_matrix(arg<Quaternion>(q))); });
    });
    def<V>("call_000_Concatenate", +[](ClrHandle h, const HandleRef* m2) {
        // The receiver is the left factor, so m2 is applied to a vector first.
        return run<ClrHandle>([&] { return box(multiply(self<V>(h)->v, arg<V>(m2))); });
    });
    def<V>("call_000_Transpose", +[](ClrHandle h) {
        return run<ClrHandle>([&] { return box(transposed(self<V>(h)->v)); });
    });
    def<V>("call_000_Normalize", +[](ClrHandle h) {
        // The template normalize would treat the 16 entries as one long vector and scale them all,
        // so the axes get their own function.
        return run<ClrHandle>([&] { return box(normalized_axes(self<V>(h)->v)); });
    });
    def<V>("call_000_Inverse", +[](ClrHandle h) {
        // For a singular matrix inverted throws; run reports that and returns an empty handle.
        return run<ClrHandle>([&] { return box(inverted(self<V>(h)->v)); });
    });
    def<V>("call_000_SetTRS", +[](ClrHandle h, const HandleRef* t, const HandleRef* r, const HandleRef* s) {
        run_void([&] {
            Boxed<V>* target = self<V>(h);
            // All three arguments are read and the product is finished before the assignment, so a
            // bad argument leaves the matrix as it was.
            target->v = trs_matrix(arg<Vector3>(t), arg<Vector3>(r), arg<Vector3>(s));
        });
    });
    def<V>("call_000_Decompose", +[](ClrHandle h, void** translation, void** scaling, void** rotation) {
        return run<uint8_t>([&] {
            Vector3 t{}, s{};
            Quaternion r{};
            const bool ok = decompose(self<V>(h)->v, t, s, r);
            // All three pointers are checked before the first box is made, so that an exception
            // here cannot leave some outputs filled and others not.
            if (!translation || !scaling || !rotation)
                throw clr::NetException{"System.ArgumentNullException", u"Value cannot be null."};
            *translation = box(t);
            *scaling = box(s);
            *rotation = box(r);
            // The outputs are filled whether or not the split succeeded. A 0 can also mean that an
            // exception was reported, in which case the outputs may be untouched.
            return static_cast<uint8_t>(ok ? 1 : 0);
        });
    });
    def<V>("get_Determinant", +[](ClrHandle h) { return run<double>([&] { return determinant(self<V>(h)->v); }); });
    def_matrix_elements<V>();
    def<V>("getsa_Identity", +[]() { return make(identity_matrix()); });
}

void register_fmatrix4() {
    using V = FMatrix4;
    def<V>("ctor_000_FMatrix4",
           +[](float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
               float m21, float m22, float m23, float m30, float m31, float m32, float m33) {
               return make(V{{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}});
           });
    def<V>("ctor_001_FMatrix4", &make_from<V, Matrix4>);
    def<V>("ctor_002_FMatrix4", &matrix_from_rows<V, FVector4>);
    def<V>("ctor_003_FMatrix4", +[]() { return make(V{}); });
    def<V>("call_000_Concatenate", +[](ClrHandle h, const HandleRef* m2) {
        return run<ClrHandle>([&] {
            // Computed in double and rounded to float once at the end, instead of at each of the
            // sums.
            return box(convert<V>(multiply(convert<Matrix4>(self<V>(h)->v), convert<Matrix4>(arg<V>(m2)))));
        });
    });
    def<V>("call_001_Concatenate", +[](ClrHandle h, const HandleRef* m2) {
        // This overload takes a Matrix4 on the right, yet the result is still an FMatrix4 and is
        // rounded to float.
        return run<ClrHandle>(
            [&] { return box(convert<V>(multiply(convert<Matrix4>(self<V>(h)->v), arg<Matrix4>(m2)))); });
    });
    def<V>("call_000_Transpose", +[](ClrHandle h) {
        return run<ClrHandle>([&] { return box(convert<V>(transposed(convert<Matrix4>(self<V>(h)->v)))); });
    });
    def<V>("call_000_Inverse", +[](ClrHandle h) {
        // Whether the matrix is singular is decided on the widened values, and a singular one
        // throws as for Matrix4.
        return run<ClrHandle>([&] { return box(convert<V>(inverted(convert<Matrix4>(self<V>(h)->v)))); });
    });
    def_matrix_elements<V>();
    def<V>("getsa_Identity", +[]() { return make(convert<V>(identity_matrix())); });
}

void register_bounding_box() {
    using V = BoundingBox;
    def<V>("ctor_000_BoundingBox", +[](const HandleRef* minimum, const HandleRef* maximum) {
        // The extent is finite whatever the corners are, infinite numbers included; the infinite
        // extent comes from getsa_Infinite or from a merge with such a box.
        return run<ClrHandle>([&] { return box(finite_box<V>(arg<Vector3>(minimum), arg<Vector3>(maximum))); });
    });
    def<V>("ctor_001_BoundingBox", +[](const HandleRef* minimum, const HandleRef* maximum) {
        return run<ClrHandle>([&] {
            return box(finite_box<V>(convert<Vector3>(arg<FVector3>(minimum)), convert<Vector3>(arg<FVector3>(maximum))));
        });
    });
    def<V>("ctor_002_BoundingBox", +[](double x0, double y0, double z0, double x1, double y1, double z1) {
        return make(finite_box<V>(vec3(x0, y0, z0), vec3(x1, y1, z1)));
    });
    def<V>("ctor_003_BoundingBox", +[]() { return make(null_box<V>()); });
    def<V>("call_000_Merge", +[](ClrHandle h, const HandleRef* pt) {
        // Uses x, y and z and drops w; the point is not divided by it.
        run_void([&] { merge_point(self<V>(h)->v, convert<Vector3>(arg<Vector4>(pt))); });
    });
    def<V>("call_001_Merge", +[](ClrHandle h, const HandleRef* pt) {
        run_void([&] { merge_point(self<V>(h)->v, arg<Vector3>(pt)); });
    });
    def<V>("call_002_Merge", +[](ClrHandle h, const HandleRef* pt) {
        run_void([&] { merge_point(self<V>(h)->v, convert<Vector3>(arg<FVector3>(pt))); });
    });
    def<V>("call_003_Merge", +[](ClrHandle h, double x, double y, double z) {
        run_void([&] { merge_point(self<V>(h)->v, vec3(x, y, z)); });
    });
    def<V>("call_004_Merge", +[](ClrHandle h, const HandleRef* bb) {
        // The other box is passed as a copy, so merge_box may read it while it changes the
        // receiver, even when both are the same box.
        run_void([&] { merge_box(self<V>(h)->v, arg<V>(bb)); });
    });
    def<V>("call_000_Contains", +[](ClrHandle h, const HandleRef* p) {
        return run<uint8_t>([&] { return static_cast<uint8_t>(contains_point(self<V>(h)->v, arg<Vector3>(p))); });
    });
    def<V>("call_001_Contains", +[](ClrHandle h, const HandleRef* bbox) {
        return run<uint8_t>([&] { return static_cast<uint8_t>(contains_box(self<V>(h)->v, arg<V>(bbox))); });
    });
    // Reads the longest edge and changes nothing, despite sharing its name with the Scale
    // functions of Matrix4, which build a matrix.
    def<V>("call_000_Scale", +[](ClrHandle h) { return run<double>([&] { return box_scale(self<V>(h)->v); }); });
    def<V>("call_000_OverlapsWith", +[](ClrHandle h, const HandleRef* other) {
        return run<uint8_t>([&] { return static_cast<uint8_t>(overlaps(self<V>(h)->v, arg<V>(other))); });
    });
    def<V>("get_Extent", +[](ClrHandle h) { return run<int32_t>([&] { return self<V>(h)->v.extent; }); });
    // A copy of the corner: setting a component on the returned vector does not move the box. An
    // empty box answers (0, 0, 0), so the extent has to be asked first.
    def<V>("get_Minimum", +[](ClrHandle h) { return run<ClrHandle>([&] { return box(self<V>(h)->v.min); }); });
    def<V>("get_Maximum", +[](ClrHandle h) { return run<ClrHandle>([&] { return box(self<V>(h)->v.max); }); });
    def<V>("get_Size", +[](ClrHandle h) { return run<ClrHandle>([&] { return box(box_size(self<V>(h)->v)); }); });
    def<V>("get_Center", +[](ClrHandle h) { return run<ClrHandle>([&] { return box(box_center(self<V>(h)->v)); }); });
    def<V>("getsa_Null", +[]() { return make(null_box<V>()); });
    def<V>("getsa_Infinite", +[]() { return make(infinite_box<V>()); });
}

void register_bounding_box_2d() {
    using V = BoundingBox2D;
    def<V>("ctor_000_BoundingBox2D", +[](const HandleRef* minimum, const HandleRef* maximum) {
        return run<ClrHandle>([&] { return box(finite_box<V>(arg<Vector2>(minimum), arg<Vector2>(maximum))); });
    });
    def<V>("ctor_001_BoundingBox2D", +[]() { return make(null_box<V>()); });
    def<V>("call_000_Merge", +[](ClrHandle h, const HandleRef* pt) {
        // The templates shared with BoundingBox take the number of axes from the point type, so
        // here they go over two.
        run_void([&] { merge_point(self<V>(h)->v, arg<Vector2>(pt)); });
    });
    def<V>("call_001_Merge", +[](ClrHandle h, const HandleRef* bb) {
        run_void([&] { merge_box(self<V>(h)->v, arg<V>(bb)); });
    });
    def<V>("get_Extent", +[](ClrHandle h) { return run<int32_t>([&] { return self<V>(h)->v.extent; }); });
    def<V>("get_Minimum", +[](ClrHandle h) { return run<ClrHandle>([&] { return box(self<V>(h)->v.min); }); });
    def<V>("get_Maximum", +[](ClrHandle h) { return run<ClrHandle>([&] { return box(self<V>(h)->v.max); }); });
    def<V>("getsa_Null", +[]() { return make(null_box<V>()); });
    def<V>("getsa_Infinite", +[]() { return make(infinite_box<V>()); });
}

void register_rect() {
    using V = Rect;
    def<V>("ctor_000_Rect", +[](int32_t x, int32_t y, int32_t width, int32_t height) {
        // Negative sizes are stored unchanged; rect_contains then finds no point inside.
        return make(V{{x, y, width, height}});
    });
    def<V>("ctor_001_Rect", +[]() { return make(V{}); });
    def<V>("call_000_Contains", +[](ClrHandle h, int32_t x, int32_t y) {
        return run<uint8_t>([&] { return static_cast<uint8_t>(rect_contains(self<V>(h)->v, x, y)); });
    });
    def_components<V>({"X", "Y", "Width", "Height"});
    // Another name for X, read from the same component; there is no setter for it here.
    def<V>("get_Left", +[](ClrHandle h) { return run<int32_t>([&] { return self<V>(h)->v.c[0]; }); });
    def<V>("get_Top", +[](ClrHandle h) { return run<int32_t>([&] { return self<V>(h)->v.c[1]; }); });
    def<V>("get_Right", +[](ClrHandle h) {
        // Wraps like Int32 arithmetic, while rect_contains adds in 64 bits. With x 2147483647 and
        // width 1 this is -2147483648, and yet the point at x is still inside.
        return run<int32_t>([&] { const V r = self<V>(h)->v; return wrap_add(r.c[0], r.c[2]); });
    });
    def<V>("get_Bottom", +[](ClrHandle h) {
        return run<int32_t>([&] { const V r = self<V>(h)->v; return wrap_add(r.c[1], r.c[3]); });
    });
}

template <int I>
float get_scale(ClrHandle handle) {
    return run<float>([&] { return self<RelativeRectangle>(handle)->v.scale[I]; });
}

template <int I>
void set_scale(ClrHandle handle, float value) {
    run_void([&] { self<RelativeRectangle>(handle)->v.scale[I] = value; });
}

template <int I>
int32_t get_offset(ClrHandle handle) {
    return run<int32_t>([&] { return self<RelativeRectangle>(handle)->v.offset[I]; });
}

template <int I>
void set_offset(ClrHandle handle, int32_t value) {
    run_void([&] { self<RelativeRectangle>(handle)->v.offset[I] = value; });
}

template <int I>
void def_relative_part(const std::string& name) {
    using V = RelativeRectangle;
    // One index serves the scale and the offset of the same edge, so the four accessors of a name
    // cannot drift apart.
    def<V>("get_Scale" + name, &get_scale<I>);
    def<V>("set_Scale" + name, &set_scale<I>);
    def<V>("get_Offset" + name, &get_offset<I>);
    def<V>("set_Offset" + name, &set_offset<I>);
}

void register_relative_rectangle() {
    using V = RelativeRectangle;
    // A rectangle at a fixed offset from the parent's corner.
    def<V>("ctor_000_RelativeRectangle", +[](int32_t left, int32_t top, int32_t width, int32_t height) {
        // With every scale at 0, the parent's size has no influence on the result of to_absolute;
        // just its corner is added.
        return make(V{{0, 0, 0, 0}, {left, top, width, height}});
    });
    def<V>("ctor_001_RelativeRectangle", +[]() { return make(V{}); });
    def<V>("call_000_ToAbsolute", +[](ClrHandle h, int32_t left, int32_t top, int32_t width, int32_t height) {
        return run<ClrHandle>([&] { return box(to_absolute(self<V>(h)->v, left, top, width, height)); });
    });
    def<V>("call_000_FromScale", +[](float x, float y, float width, float height) {
        // The reverse case: no offsets, so every edge is a fraction of the parent's size, and 0.5
        // of a width of 200 is 100.
        return make(V{{x, y, width, height}, {0, 0, 0, 0}});
    });
    // The index is the place in the scale and offset arrays: x, y, width, height.
    def_relative_part<0>("X");
    def_relative_part<1>("Y");
    def_relative_part<2>("Width");
    def_relative_part<3>("Height");
}

template <class V>
void bind_type() {
    // Fills the variable that the constructor of Boxed reads, so it has to run before the first
    // box of V is made.
    g_type<V> = catalogue::type_named(Net<V>::kName);
    // A type unknown to the catalogue is registered here after a message on stderr, so that its
    // boxes still get a type record and the program carries on.
    if (!g_type<V>) {
        std::fprintf(stderr, "standin bridge: %s is not in the catalogue\n", Net<V>::kName);
        g_type<V> = clr::register_type(Net<V>::kName, "", {}, true);
    }
    // A new value of the type is its default: all components zero.
    clr::set_factory(Net<V>::kName, [](const clr::TypeInfo*) { return std::make_shared<Boxed<V>>(V{}); });
}

} // namespace

namespace math {

// The boxing of math_core.h, through the boxes of the value structs above.
ClrHandle box_value(const Vector2& value) { return box(value); }
ClrHandle box_value(const Vector3& value) { return box(value); }
ClrHandle box_value(const Vector4& value) { return box(value); }
ClrHandle box_value(const FVector2& value) { return box(value); }
ClrHandle box_value(const FVector3& value) { return box(value); }
ClrHandle box_value(const FVector4& value) { return box(value); }
ClrHandle box_value(const Quaternion& value) { return box(value); }
ClrHandle box_value(const Matrix4& value) { return box(value); }

// Gives the object itself without registering a handle: its lifetime follows the shared_ptr,
// whereas a handle from box_value is a separate reference.
std::shared_ptr<clr::Object> boxed_object(const Vector2& value) { return std::make_shared<Boxed<Vector2>>(value); }
std::shared_ptr<clr::Object> boxed_object(const Vector3& value) { return std::make_shared<Boxed<Vector3>>(value); }
std::shared_ptr<clr::Object> boxed_object(const Vector4& value) { return std::make_shared<Boxed<Vector4>>(value); }
std::shared_ptr<clr::Object> boxed_object(const FVector4& value) { return std::make_shared<Boxed<FVector4>>(value); }
std::shared_ptr<clr::Object> boxed_object(const Quaternion& value) { return std::make_shared<Boxed<Quaternion>>(value); }
std::shared_ptr<clr::Object> boxed_object(const Matrix4& value) { return std::make_shared<Boxed<Matrix4>>(value); }

// Not wrapped in run, so the exceptions of arg reach the caller, which needs a guard of its own.
// The output is assigned after arg has succeeded and keeps its old value otherwise.
void read_argument(const HandleRef* reference, Vector2& out) { out = arg<Vector2>(reference); }
void read_argument(const HandleRef* reference, Vector3& out) { out = arg<Vector3>(reference); }
void read_argument(const HandleRef* reference, Vector4& out) { out = arg<Vector4>(reference); }
void read_argument(const HandleRef* reference, Quaternion& out) { out = arg<Quaternion>(reference); }
void read_argument(const HandleRef* reference, Matrix4& out) { out = arg<Matrix4>(reference); }

template <class V>
bool unbox_as(const clr::Object& object, V& out) {
    // Matches the exact struct and converts nothing: a box of FVector4 is not read as a Vector4,
    // and `out` is left alone when the answer is false.
    const auto* boxed = dynamic_cast<const Boxed<V>*>(&object);
    if (!boxed)
        return false;
    out = boxed->v;
    return true;
}

bool unbox(const clr::Object& object, Vector2& out) { return unbox_as(object, out); }
bool unbox(const clr::Object& object, Vector3& out) { return unbox_as(object, out); }
bool unbox(const clr::Object& object, Vector4& out) { return unbox_as(object, out); }
bool unbox(const clr::Object& object, FVector4& out) { return unbox_as(object, out); }
bool unbox(const clr::Object& object, Quaternion& out) { return unbox_as(object, out); }
bool unbox(const clr::Object& object, Matrix4& out) { return unbox_as(object, out); }

} // namespace math

// Binds every type before any delegate is registered. The delegates box results of other structs
// than their own, a BoundingBox returning Vector3 boxes for instance, so all types have to be
// bound before the first one is called. A new struct needs its Net entry, a line here and a
// register function.
void register_math_types() {
    bind_type<Vector2>();
    bind_type<Vector3>();
    bind_type<Vector4>();
    bind_type<FVector2>();
    bind_type<FVector3>();
    bind_type<FVector4>();
    bind_type<Quaternion>();
    bind_type<Matrix4>();
    bind_type<FMatrix4>();
    bind_type<BoundingBox>();
    bind_type<BoundingBox2D>();
    bind_type<Rect>();
    bind_type<RelativeRectangle>();
    register_vector3();
    register_vector2();
    register_vector4();
    register_fvector2();
    register_fvector3();
    register_fvector4();
    register_quaternion();
    register_matrix4();
    register_fmatrix4();
    register_bounding_box();
    register_bounding_box_2d();
    register_rect();
    register_relative_rectangle();
}

} // namespace bridge
