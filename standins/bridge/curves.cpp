// The curves of Zantor.Vantrel.Entities, the end point value struct and the
// direction settings of NURBS surfaces (curve_model.h gives the evaluation
// of each curve):
//
//   Curve             a colour (black until set); abstract, without points
//   Line              points (from the test control, below), segments of
//                     point indices (a live List<int[]> that `segments`
//                     hands out) and `visible` (True until set);
//                     make_default_indices makes one segment over all points
//                     (none without points); from_points(points) makes a
//                     line of the points of a Vector3[] or of a Python list
//                     or sequence of Vector3, read during the call, with that
//                     one segment (a null argument or element is
//                     ArgumentNullException)
//   Circle, Ellipse   a radius, two semi-axes (0 until set, or as the
//                     constructor received them)
//   TrimmedCurve      a basis curve, two end points (EndPoint() until set)
//                     and same_direction (True until set). t in [0, 1] runs
//                     over the basis parameter from a to b: a value end point
//                     gives its value (radians on circles and ellipses), a
//                     point end point the parameter of the basis point
//                     nearest to it. On a periodic basis the range goes round
//                     in the basis direction from a to b (a full turn when
//                     they meet) when same_direction is True, the other way
//                     round when it is False; on the others it is [a, b].
//   TransformedCurve  a basis curve and transform_matrix (the identity until
//                     set), applied as math_core.h's matrices act on points
//   CompositeCurve    segments added by add_segment or through the live
//                     list `segments`, each with its curve and direction
//   NurbsCurve        order and degree (one value: order = degree + 1;
//                     degree 3 until set), dimension (THREE_DIMENSIONAL),
//                     curve_type (OPEN), rational (False), and the control
//                     points (x, y, z, w) and knots of the test control
//                     below. The weights are the points' w when rational is
//                     True and 1 when it is False. Without knots of its own
//                     the curve derives them from curve_type: OPEN clamped
//                     uniform (p + 1 zeros, interior knots j / (n - p),
//                     p + 1 ones); CLOSED the same after appending the first
//                     point when the last differs from it; PERIODIC uniform
//                     knots over the points with the first p appended, scaled
//                     so that the domain is [0, 1]. Given knots must number
//                     n + p + 1 (n after the appending), not decrease and
//                     span a range.
//                     evaluate_at(u) is de Boor's algorithm at u of the
//                     domain: the point on the curve in homogeneous form,
//                     (x, y, z, 1). evaluate(steps) is a new Vector4[] of
//                     `steps` such points at u_k = a + k (b - a) / (steps - 1),
//                     both ends included (steps 1: u = a). Fewer than p + 1
//                     points, a negative degree or unfit knots throw
//                     InvalidOperationException; u outside the domain or
//                     fewer than 1 step ArgumentOutOfRangeException.
//   NurbsDirection    order and degree as one value (degree 3), divisions
//                     (10), type (OPEN), count (0)
//   EndPoint          a point (is_cartesian_point True, as_value 0) or a
//                     value (is_cartesian_point False, as_point zero):
//                     EndPoint(point), EndPoint(v), EndPoint() (the value 0);
//                     from_degree(d) is the value d * pi / 180, from_radian(r)
//                     the value r
//
// Every typed member journals its call as the generic members do. A curve
// property hands out a new handle of the very curve it holds.
//
// Test controls (exported, reached through ctypes.PyDLL: a refusal reports
// its .NET exception, which the caller sees as a Python error):
//   standin_curve_set_points(curve, count, xyzw, knot_count, knots)  sets the
//       control points of a NurbsCurve (count points of four doubles, w the
//       weight) and its knots (knot_count of them; -1 for derived knots), or
//       the points of a Line (w ignored; knot_count -1): the .NET-side data
//       the Python classes have no member for. 1, or 0 after a refusal.
//   standin_curve_point(curve, s, xyz)  the point of any curve at s in
//       [0, 1], spread linearly over the curve's domain. 1, or 0 after a
//       refusal.
//   standin_vector4_array(array, out, capacity)  the number of Vector4 of an
//       array (evaluate's result), its first `capacity` elements written to
//       out as four doubles each; -1 for another object.
//   standin_curves_answer_null(.NET type, delegate)  the next call of that
//       typed member (of the curves, the profiles or the surfaces) answers
//       null; Shape's "get_Indices:python" answers a list record of kind 2
//       (a Python object) with a null pointer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "generic_collections.h"
#include "curve_model.h"
#include "driver.h"
#include "generic_collections.h"
#include "runtime.h"
#include "scene_model.h"
#include "solid_model.h"

namespace bridge {
namespace curves {

using math::Matrix4;
using math::Vector3;
using math::Vector4;
using scene::model;
using vantrel::HandleRef;
using vantrel::StringRef;

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

void journal(const char* net_type, const char* delegate, const std::vector<std::string>& arguments) {
    // Only joins texts already made, so describing the arguments happens before this runs. A
    // failure while describing one, such as this_text on a null handle, therefore leaves no
    // journal entry, while a call refused later by its model is still recorded.
    std::string line = std::string(net_type) + "." + delegate + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        line += (i ? "; " : "") + arguments[i];
    clr::journal_record(line + ")");
}

namespace {

// Forty characters hold the longest text that the formats used here give: "%.17g" needs about two
// dozen at most, for a negative number with a three-digit exponent. A wider format would be cut
// off silently by snprintf.
std::string number_text(const char* format, double value) {
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string this_text(ClrHandle handle) { return "this " + clr::describe_handle(HandleRef{vantrel::kHandleObject, handle}); }
// Seventeen significant digits identify a double uniquely, so two different values never share a
// journal text: 0.1 appears as 0.10000000000000001. float_text uses nine digits for the same
// reason.
std::string double_text(double value) { return "double " + number_text("%.17g", value); }
std::string float_text(float value) { return "float " + number_text("%.9g", value); }
std::string int_text(int32_t value) { return "int32 " + std::to_string(value); }
std::string byte_text(uint8_t value) { return "uint8 " + std::to_string(value); }
std::string string_text(const StringRef* text) { return text ? clr::describe_string(*text) : "str null"; }
std::string ref_text(const HandleRef* reference) { return reference ? clr::describe_handle(*reference) : "ref null"; }
std::string object_text(ClrHandle handle) { return clr::describe_handle(HandleRef{vantrel::kHandleObject, handle}); }

// A missing buffer and a buffer with a null data pointer share one text. The length is written for
// a non-null pointer alone, so an empty buffer with data reads "bytes length=0".
std::string bytes_text(const vantrel::ByteBufferRef* buffer) {
    if (!buffer || !buffer->data)
        return "bytes None";
    return "bytes length=" + std::to_string(buffer->length);
}

namespace {

// Guards g_null_answers, which standin_curves_answer_null fills and answer_null empties. Any new
// access to the set has to take this lock as well.
std::mutex g_null_mutex;
// Pending requests as pairs of .NET type and delegate. Being a set, it keeps one entry however
// often the same pair is requested, so two requests before a call still give one null answer.
std::set<std::pair<std::string, std::string>> g_null_answers;

} // namespace

// Erasing doubles as the test: erase reports 1 when the pair was pending and 0 otherwise, so
// lookup and removal happen under one lock and two threads cannot both consume the same request.
bool answer_null(const char* net_type, const char* delegate) {
    std::lock_guard<std::mutex> lock(g_null_mutex);
    return g_null_answers.erase({net_type, delegate}) > 0;
}

void throw_argument(const std::string& message) { throw_net("System.ArgumentException", message); }

void throw_out_of_range(const char* parameter) {
    throw_net("System.ArgumentOutOfRangeException",
              std::string("Specified argument was out of the range of valid values. (Parameter '") + parameter +
                  "')");
}

// ---------------------------------------------------------------------------
// End points
// ---------------------------------------------------------------------------

std::shared_ptr<clr::Object> EndPointModel::copy_value() const {
    // The new box gets its own copy of the value, so a change to one box is not seen through the
    // other.
    return std::make_shared<EndPointModel>(type(), value);
}

int32_t EndPointModel::GetHashCode() {
    size_t hash = std::hash<bool>()(value.cartesian);
    for (double part : {value.point.c[0], value.point.c[1], value.point.c[2], value.value})
        hash = hash * 31 + std::hash<double>()(part);
    return static_cast<int32_t>(hash);
}

// Compares the kind, the value and the three coordinates exactly, without a tolerance. The kind
// matters: a point at the origin and the value 0 hold the same numbers but are different end
// points. A NaN in any field makes an end point unequal even to itself.
bool EndPointModel::Equals(const Object* other) {
    const auto* that = dynamic_cast<const EndPointModel*>(other);
    return that && that->value.cartesian == value.cartesian && that->value.value == value.value &&
           std::equal(std::begin(value.point.c), std::end(value.point.c), std::begin(that->value.point.c));
}

std::u16string EndPointModel::ToString() {
    if (value.cartesian)
        return clr::utf16("EndPoint(" + number_text("%g", value.point.c[0]) + ", " +
                          number_text("%g", value.point.c[1]) + ", " + number_text("%g", value.point.c[2]) + ")");
    return clr::utf16("EndPoint(" + number_text("%g", value.value) + ")");
}

// The kind is checked before the pointer is used, because a reference of another kind holds a
// Python object instead of a .NET handle. The result is a copy, so a caller that stores it, as
// def_end does, keeps no tie to the box it was read from.
EndPointValue end_point_argument(const HandleRef* reference) {
    if (!reference)
        scene::throw_argument_null("value");
    if (reference->kind != vantrel::kHandleObject && reference->kind != vantrel::kHandleStruct)
        throw_net("System.InvalidCastException", "A Python object is no EndPoint.");
    return model<EndPointModel>(reference->pointer, kEndPointType)->value;
}

ClrHandle box_end_point(const EndPointValue& value) {
    return clr::new_handle(std::make_shared<EndPointModel>(scene::type_of(kEndPointType), value));
}

// ---------------------------------------------------------------------------
// NURBS
// ---------------------------------------------------------------------------

NurbsNet nurbs_net(const std::vector<Vector4>& points, int64_t degree, int32_t curve_type, bool rational,
                   const std::optional<std::vector<double>>& knots, const char* noun) {
    const std::string what(noun);
    // This test has to come first: the cast to an unsigned number in the next check would turn -1
    // into a huge degree, and the message would then complain about missing points.
    if (degree < 0)
        scene::throw_invalid_operation("The degree of the " + what + " is negative.");
    // Counts the points as given, before a closed or periodic type appends more. A closed curve of
    // degree 3 therefore needs four points of its own; three are refused although the appended one
    // would make four. It also guarantees that the list is not empty, on which front() and back()
    // below rely.
    if (static_cast<uint64_t>(degree) >= points.size())
        scene::throw_invalid_operation("A NURBS " + what + " of degree " + std::to_string(degree) +
                                       " needs at least " + std::to_string(degree + 1) + " control points; it has " +
                                       std::to_string(points.size()) + ".");
    NurbsNet net;
    net.p = static_cast<size_t>(degree);
    std::vector<Vector4> control = points;
    // Compares x, y and z and leaves the weight out: a last point in the same place as the first
    // counts as closing the curve even when its weight differs. Appending it again would add a
    // doubled point at the seam.
    if (curve_type == kClosed && !std::equal(std::begin(control.back().c), std::begin(control.back().c) + 3,
                                             std::begin(control.front().c)))
        control.push_back(control.front());
    // Repeating the first p points lets the last spans use the same control points as the start,
    // so the curve joins itself smoothly. With four points of degree 2 the list becomes P0 P1 P2
    // P3 P0 P1. The size check above ensures that the first p entries exist.
    if (curve_type == kPeriodic)
        for (size_t i = 0; i < net.p; ++i)
            control.push_back(control[i]);
    for (const Vector4& point : control) {
        // Coordinates are multiplied by the weight here and divided by it again in point_of, which
        // makes the plain linear blending of de Boor's algorithm produce a rational curve. Without
        // `rational` the stored w is ignored, so even a w of 0 has no effect then.
        const double w = rational ? point.c[3] : 1;
        net.weighted.push_back(Vector4{{point.c[0] * w, point.c[1] * w, point.c[2] * w, w}});
    }
    const size_t n = control.size();
    // Taken after the appending, so knots supplied for a closed or periodic curve must also cover
    // the appended points. Four points of degree 2 need 7 knots when open, but 9 when periodic,
    // since n is then 6.
    const size_t count = n + net.p + 1;
    if (knots) {
        if (knots->size() != count)
            scene::throw_invalid_operation("The " + what + " has " + std::to_string(knots->size()) + " knots; " +
                                           std::to_string(count) + " are needed for " + std::to_string(n) +
                                           " control points of degree " + std::to_string(net.p) + ".");
        net.knots = *knots;
        // Written as a negated >= so that a NaN knot is refused too; a plain < would let it
        // through. Equal neighbours pass, as repeated knots are how a curve is clamped or given a
        // corner.
        for (size_t i = 1; i < count; ++i)
            if (!(net.knots[i] >= net.knots[i - 1]))
                scene::throw_invalid_operation("The knots of the " + what + " decrease.");
    } else if (curve_type == kPeriodic) {
        // Starts p steps below zero so that knot p falls on 0 and knot n on 1. For four points of
        // degree 2, n is 6 and the knots run -0.5, -0.25, 0, 0.25, 0.5, 0.75, 1, 1.25, 1.5; the
        // curve is evaluated from 0 to 1 and the outer knots only shape its ends.
        for (size_t j = 0; j < count; ++j)
            net.knots.push_back((static_cast<double>(j) - static_cast<double>(net.p)) /
                                static_cast<double>(n - net.p));
    } else {
        for (size_t j = 0; j <= net.p; ++j)
            net.knots.push_back(0);
        // Adds the n - p - 1 interior knots between the two clamped ends. Four points of degree 2
        // give the single interior knot 1 / 2 and the whole list 0, 0, 0, 0.5, 1, 1, 1. With n = p
        // + 1 the loop adds nothing and the curve is one Bezier piece.
        for (size_t j = 1; j < n - net.p; ++j)
            net.knots.push_back(static_cast<double>(j) / static_cast<double>(n - net.p));
        for (size_t j = 0; j <= net.p; ++j)
            net.knots.push_back(1);
    }
    // Outside knots p to n fewer than p + 1 basis functions are active, so the curve is defined
    // between these two alone. The index n is valid because the list has n + p + 1 entries.
    net.domain = Domain{net.knots[net.p], net.knots[n]};
    // Non-decreasing knots may still all be equal over the domain. Refusing that here gives
    // nurbs_homogeneous a span with U[k] < U[k + 1] to find, without which its divisions would be
    // by zero.
    if (!(net.domain.last > net.domain.first))
        scene::throw_invalid_operation("The knots of the " + what + " span no parameter range.");
    return net;
}

// Expects a net made by nurbs_net and a u that the caller has already brought into the domain; it
// makes no range check itself. The result still carries the weight, so a caller has to divide by
// its fourth component to get a point.
Vector4 nurbs_homogeneous(const NurbsNet& net, double u) {
    const std::vector<double>& U = net.knots;
    const size_t p = net.p;
    const size_t n = net.weighted.size();
    // The span: the largest k in [p, n - 1] with U[k] <= u < U[k + 1];
    // at the domain's end, the last span that is not empty.
    size_t k = p;
    // The domain's end lies in no half-open span, so it takes the last non-empty one and the curve
    // reaches its end point. With knots 0, 0, 0, 0.5, 1, 1, 1 and n = 4, u = 1 gives k = 3, the
    // span from 0.5 to 1. The backward loop steps over spans emptied by repeated knots.
    if (u >= net.domain.last) {
        k = n - 1;
        while (k > p && !(U[k] < U[k + 1]))
            --k;
    } else {
        // Using <= moves a u that sits on a knot into the span that starts there, and past
        // repeated knots to the last of them. With the knots 0, 0, 0, 0.5, 1, 1, 1, u = 0.5 gives
        // k = 3, not 2.
        while (k + 1 < n && U[k + 1] <= u)
            ++k;
    }
    // Copies the p + 1 control points that influence span k, numbers k - p to k. The copy is the
    // working space that the rounds below overwrite, leaving the net unchanged for further
    // parameters.
    std::vector<Vector4> d(net.weighted.begin() + static_cast<std::ptrdiff_t>(k - p),
                           net.weighted.begin() + static_cast<std::ptrdiff_t>(k + 1));
    // Each round blends neighbours, and after p rounds d[p] is the result. j runs downwards
    // because d[j] needs d[j - 1] from the previous round; upwards it would read a value already
    // overwritten. Since r is at least 1, the unsigned j cannot pass below zero.
    for (size_t r = 1; r <= p; ++r)
        for (size_t j = p; j >= r; --j) {
            const double low = U[j + k - p];
            // The divisor is positive: its upper knot is at or above U[k + 1], its lower one at or
            // below U[k], and the span is not empty. With knots 0, 0, 0, 0.5, 1, 1, 1 and u = 0.75
            // (k = 3), round 1 uses alpha 0.5 for j = 2 and 0.75 for j = 1, round 2 uses 0.5.
            const double alpha = (u - low) / (U[j + 1 + k - r] - low);
            for (int i = 0; i < 4; ++i)
                d[j].c[i] = (1 - alpha) * d[j - 1].c[i] + alpha * d[j].c[i];
        }
    return d[p];
}

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

namespace {

constexpr double kTurn = 2 * math::kPi;

// Evaluation follows the curves a curve is built on; this bounds how deep.
thread_local int g_nesting = 0;

// Counts one level for as long as it lives, so it belongs on the stack of a function that calls
// into another curve. One curve can take several levels per evaluation, as a trimmed curve does in
// point_at and again in range, so 200 is a bound on guarded calls and not on curves.
class Nesting {
public:
    Nesting() {
        if (++g_nesting > 200) {
            // A constructor that throws gets no destructor call, so the level it has just added is
            // taken back by hand. Otherwise each refusal would leave the thread's counter one too
            // high and later evaluations would fail earlier.
            --g_nesting;
            scene::throw_invalid_operation("The curve is built on too many levels of curves.");
        }
    }
    ~Nesting() { --g_nesting; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// Refuses a parameter outside the domain; one a rounding step outside is
// taken as the end it misses.
double within(const Domain& domain, double t, const char* parameter) {
    // The tolerance grows with the length of the domain but never falls below 1e-12. On [0, 1] a t
    // of 1 + 1e-13 passes and is returned as exactly 1, while 1.001 is refused.
    const double slack = 1e-12 * std::max(1.0, std::fabs(domain.last - domain.first));
    // The negated condition also refuses NaN, for which both comparisons are false. Callers can
    // therefore convert the returned parameter to an index without a further NaN check.
    if (!(t >= domain.first - slack && t <= domain.last + slack))
        throw_out_of_range(parameter);
    return std::min(std::max(t, domain.first), domain.last);
}

Vector3 lerp(const Vector3& a, const Vector3& b, double t) {
    Vector3 out{};
    for (int i = 0; i < 3; ++i)
        out.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
    return out;
}

// The squared distance is enough for finding the nearest candidate, since squaring keeps the
// order, and it saves a square root per sample.
double distance2(const Vector3& a, const Vector3& b) {
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += (a.c[i] - b.c[i]) * (a.c[i] - b.c[i]);
    return sum;
}

// x modulo a positive period, in [0, period).
double wrapped(double x, double period) {
    // fmod keeps the sign of x, so a negative remainder is lifted by one period: -pi / 2 with the
    // period 2 pi becomes 3 pi / 2, and 5 pi / 2 becomes pi / 2.
    double r = std::fmod(x, period);
    return r < 0 ? r + period : r;
}

} // namespace

// The default for curves parameterised over [0, 1], such as a line. A derived curve that needs
// something defined first overrides this and throws, which is how callers find out before any
// point is computed.
Domain CurveModel::domain() const { return Domain{0, 1}; }

Vector3 CurveModel::point_at(double) const {
    throw_net("System.NotSupportedException", "The curve " + type()->name + " has no geometry of its own.");
}

// A search by sampling, for curves without a direct formula. The result is accurate to the sample
// spacing and no finer: on a domain of length 1 the samples lie about 0.001 apart. Each call
// evaluates the curve more than a thousand times, which multiplies when a curve built on this one
// samples in turn.
double CurveModel::parameter_of(const Vector3& point) const {
    const Domain range = domain();
    constexpr int kSamples = 1024;
    double best = range.first;
    double best_distance = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= kSamples; ++k) {
        const double t = range.first + (range.last - range.first) * k / kSamples;
        const double d = distance2(point_at(t), point);
        // The strict comparison keeps the first of several equally near samples. On a closed curve
        // whose two ends coincide, a point at the seam therefore gives the start of the domain and
        // not its end.
        if (d < best_distance) {
            best_distance = d;
            best = t;
        }
    }
    return best;
}

// Does not check s; a value outside [0, 1] is passed on as a parameter outside the domain, which
// the curve's own point_at refuses or, on a periodic curve, accepts. The domain is read first, so
// an incomplete curve throws here.
Vector3 CurveModel::point_at_fraction(double s) const {
    const Domain range = domain();
    return point_at(range.first + (range.last - range.first) * s);
}

// Walks depth first through parts(), where a curve not yet given its basis appears as null and is
// skipped. The comparison is by identity, so two circles of equal radius are different curves. The
// Nesting level makes an overly deep chain end in an exception instead of exhausting the stack.
bool CurveModel::reaches(const CurveModel* other) const {
    if (this == other)
        return true;
    Nesting nesting;
    for (const auto& part : parts())
        if (part && part->reaches(other))
            return true;
    return false;
}

std::shared_ptr<CurveModel> curve_or_null(ClrHandle handle) {
    return scene::model_or_null<CurveModel>(handle, kCurveType);
}

// Has to run before the part is stored: once a cycle exists, evaluation would go round it. If a
// composite already holds a trimmed curve, giving that trimmed curve the composite as its basis is
// refused, because the composite reaches the trimmed curve. A null part passes, which allows a
// basis to be cleared.
void check_part(const CurveModel& whole, const std::shared_ptr<CurveModel>& part) {
    if (part && part->reaches(&whole))
        throw_argument("A curve cannot be built on itself.");
}

namespace {

// The element hashes of a line's segments: List<int[]> and int[].
constexpr const char* kSegmentsHash = "E2EB6BB6";
constexpr const char* kIndexHash = "1C150A13";

// Keeps the raw points apart from the segments that index them. Evaluation does not use the points
// directly but goes through vertices(), which is rebuilt on each call, so edits to either are seen
// by the next evaluation.
class LineModel final : public CurveModel {
public:
    using CurveModel::CurveModel;
    // Set by from_points or the test control. Replacing them does not touch the segments, so
    // existing indices are checked against the new count when the line is next evaluated.
    std::vector<Vector3> points;
    bool visible = true;

    // The segments: a live List<int[]> the line owns, which `segments`
    // hands out, so that the indices Python edits are those the line follows.
    std::shared_ptr<generic::ListStore> segments() {
        // shared_from_this needs the line to be owned by a shared_ptr already, so this cannot be
        // called from a constructor. The name "Segments" is also the key under which vertices()
        // looks the list up; the two have to stay the same.
        return generic::owned_list(std::static_pointer_cast<scene::Q3DObjectModel>(shared_from_this()), "Segments",
                                   kSegmentsHash);
    }

    void make_default_indices() {
        std::shared_ptr<generic::ListStore> list = segments();
        // Empties and refills the list in place, so a `segments` list that Python took earlier
        // shows the new indices. For three points it ends up holding one array 0, 1, 2; without
        // points it is left empty, and earlier segments are gone either way.
        list->items.clear();
        if (points.empty())
            return;
        std::shared_ptr<generic::ListStore> all = generic::new_array(kIndexHash, points.size());
        for (size_t i = 0; i < points.size(); ++i)
            all->items[i] = generic::boxed_number("System.Int32", static_cast<int64_t>(i), static_cast<double>(i));
        list->items.push_back(std::move(all));
    }

    // The polyline's vertices: the points of the segments in order (a null
    // segment adds none), or all points without segments.
    std::vector<Vector3> vertices() const {
        std::vector<Vector3> out;
        // Looks the list up instead of calling segments(), since this method is const and a line
        // whose segments were never asked for needs no list. A missing list and an empty one are
        // treated alike: all points in their stored order.
        auto kept = lists.find("Segments");
        auto list = kept == lists.end() ? nullptr : std::dynamic_pointer_cast<generic::ElementList>(kept->second);
        if (!list || list->size() == 0) {
            out = points;
        } else {
            for (const auto& item : list->snapshot()) {
                auto segment = std::dynamic_pointer_cast<generic::ElementList>(item);
                if (!segment)
                    continue;
                for (const auto& boxed : segment->snapshot()) {
                    // A null entry counts as index 0, the default of an int32. The negated
                    // comparison below refuses NaN along with negative numbers before the value is
                    // cast to an index.
                    const double index = boxed ? generic::number_of(boxed) : 0.0;
                    if (!(index >= 0) || index >= static_cast<double>(points.size()))
                        scene::throw_invalid_operation("A segment of the line refers to a point it does not have.");
                    out.push_back(points[static_cast<size_t>(index)]);
                }
            }
        }
        // Reached without points, and also when the list has segments but none of them contributes
        // an index. The callers below rely on at least one vertex when they subtract 1 from the
        // size.
        if (out.empty())
            scene::throw_invalid_operation("The line has no points.");
        return out;
    }

    Vector3 point_at(double t) const override {
        const std::vector<Vector3> v = vertices();
        t = within(domain(), t, "t");
        // One vertex has no edge to interpolate, and v.size() - 2 below would wrap round to a huge
        // number. Every t in the domain gives that vertex.
        if (v.size() == 1)
            return v[0];
        const double x = t * static_cast<double>(v.size() - 1);
        // The cap keeps t = 1 on the last edge. With three vertices, t = 0.75 gives x = 1.5, so k
        // = 1 and the point halfway along the second edge; t = 1 gives x = 2, which is capped to k
        // = 1 with a remainder of 1, the last vertex.
        const size_t k = std::min(static_cast<size_t>(x), v.size() - 2);
        return lerp(v[k], v[k + 1], x - static_cast<double>(k));
    }

    // Projects the point onto each edge and keeps the nearest foot, which is exact where the base
    // class would sample. The parameter is the inverse of point_at: halfway along the second edge
    // of three vertices gives (1 + 0.5) / 2 = 0.75. On equal distances the earlier edge wins.
    double parameter_of(const Vector3& point) const override {
        const std::vector<Vector3> v = vertices();
        if (v.size() == 1)
            return 0;
        double best = 0;
        double best_distance = std::numeric_limits<double>::infinity();
        for (size_t k = 0; k + 1 < v.size(); ++k) {
            Vector3 edge{}, offset{};
            for (int i = 0; i < 3; ++i) {
                edge.c[i] = v[k + 1].c[i] - v[k].c[i];
                offset.c[i] = point.c[i] - v[k].c[i];
            }
            const double squared = math::dot(edge, edge);
            // Clamping to [0, 1] keeps the foot on the edge when the point lies beyond one of its
            // ends. Two equal consecutive vertices make an edge of length 0, which is treated as
            // its first vertex instead of dividing by zero.
            const double along = squared > 0 ? std::min(1.0, std::max(0.0, math::dot(offset, edge) / squared)) : 0;
            const double d = distance2(lerp(v[k], v[k + 1], along), point);
            if (d < best_distance) {
                best_distance = d;
                best = (static_cast<double>(k) + along) / static_cast<double>(v.size() - 1);
            }
        }
        return best;
    }
};

class CircleModel final : public CurveModel {
public:
    using CurveModel::CurveModel;
    double radius = 0;

    Domain domain() const override { return Domain{0, kTurn}; }
    double period() const override { return kTurn; }
    // Does not use within: sine and cosine accept any angle. Trimmed curves depend on that,
    // because a range that crosses the seam runs past 2 pi or below 0.
    Vector3 point_at(double t) const override { return math::vec3(radius * std::cos(t), radius * std::sin(t), 0); }
    // Uses the direction from the centre and ignores z and the distance, so a point off the circle
    // also works: (0, 5, 2) gives pi / 2 whatever the radius. The centre itself gives 0, as
    // atan2(0, 0) does.
    double parameter_of(const Vector3& point) const override {
        return wrapped(std::atan2(point.c[1], point.c[0]), kTurn);
    }
};

class EllipseModel final : public CurveModel {
public:
    using CurveModel::CurveModel;
    double semi_axis1 = 0;
    double semi_axis2 = 0;

    Domain domain() const override { return Domain{0, kTurn}; }
    double period() const override { return kTurn; }
    Vector3 point_at(double t) const override {
        return math::vec3(semi_axis1 * std::cos(t), semi_axis2 * std::sin(t), 0);
    }
    double parameter_of(const Vector3& point) const override {
        // A zero semi-axis would be a divisor below. The ellipse is then a segment or a single
        // point, and the sampling search of the base class handles it.
        if (semi_axis1 == 0 || semi_axis2 == 0)
            return CurveModel::parameter_of(point);
        // Dividing by the semi-axes maps the ellipse onto the unit circle, where the parameter is
        // the angle. It is not the angle seen from the centre: with semi-axes 2 and 1, the point
        // at t = pi / 4 is about (1.414, 0.707), and the divisions turn that back into equal
        // coordinates and so pi / 4.
        return wrapped(std::atan2(point.c[1] / semi_axis2, point.c[0] / semi_axis1), kTurn);
    }
};

// Stores the end points as given and turns them into basis parameters at each evaluation, so a
// later change to the basis or its shape takes effect without any update here. Its own period
// stays 0 even over a circle, so a curve built on it has to keep to [0, 1].
class TrimmedCurveModel final : public CurveModel {
public:
    using CurveModel::CurveModel;
    std::shared_ptr<CurveModel> basis;
    EndPointValue first;
    EndPointValue second;
    bool same_direction = true;

    std::vector<std::shared_ptr<CurveModel>> parts() const override { return {basis}; }

    // The one place that refuses a missing basis. The methods that go on to use the basis pass
    // through it first, including point_at, which reaches it by way of domain().
    const CurveModel& require_basis() const {
        if (!basis)
            scene::throw_invalid_operation("The trimmed curve has no basis curve.");
        return *basis;
    }

    // A value end point is taken as a basis parameter without a range check; on a basis that is
    // not periodic, the basis refuses it when it is evaluated. A point end point may cost a full
    // sampling search, and range() repeats that for every point asked for.
    double parameter(const EndPointValue& end) const {
        return end.cartesian ? require_basis().parameter_of(end.point) : end.value;
    }

    // The range [a, b] of the basis parameter the trimmed curve runs over.
    std::pair<double, double> range() const {
        Nesting nesting;
        const double period = require_basis().period();
        const double a = parameter(first);
        double b = parameter(second);
        if (period > 0) {
            if (same_direction) {
                // wrapped turns the difference into a forward step below one period. From a = 3 pi
                // / 2 to b = pi / 2 on a circle the difference is -pi, the step pi, so b becomes 5
                // pi / 2 and the arc crosses the seam. A step of 0 is replaced by the period,
                // which makes coinciding ends a full turn.
                const double step = wrapped(b - a, period);
                b = a + (step > 0 ? step : period);
            } else {
                // The mirror case: the step is measured backwards and subtracted. From 3 pi / 2 to
                // pi / 2 the step is pi and b is pi / 2, so the arc passes through pi instead of
                // through 0.
                const double step = wrapped(a - b, period);
                b = a - (step > 0 ? step : period);
            }
        }
        // Without a period the ends stay as they are and same_direction is not consulted. When a
        // is greater than b, the caller's interpolation runs along the basis backwards.
        return {a, b};
    }

    Domain domain() const override {
        require_basis();
        return Domain{0, 1};
    }

    Vector3 point_at(double t) const override {
        Nesting nesting;
        t = within(domain(), t, "t");
        const std::pair<double, double> ends = range();
        // Interpolates from a to b, so t = 0 is the first end point in both directions.
        // Dereferencing basis is valid here because domain() has already thrown if it was missing.
        return basis->point_at(ends.first + t * (ends.second - ends.first));
    }
};

// Takes its domain and period from the basis, so a transformed circle is still periodic and can be
// trimmed across its seam. It does not override parameter_of: the base class samples the
// transformed points, so the searched point is in transformed space and no inverse matrix is
// needed.
class TransformedCurveModel final : public CurveModel {
public:
    using CurveModel::CurveModel;
    std::shared_ptr<CurveModel> basis;
    Matrix4 transform = math::identity_matrix();

    std::vector<std::shared_ptr<CurveModel>> parts() const override { return {basis}; }

    const CurveModel& require_basis() const {
        if (!basis)
            scene::throw_invalid_operation("The transformed curve has no basis curve.");
        return *basis;
    }

    Domain domain() const override {
        Nesting nesting;
        return require_basis().domain();
    }
    double period() const override {
        Nesting nesting;
        return require_basis().period();
    }

    Vector3 point_at(double t) const override {
        Nesting nesting;
        const Vector3 p = require_basis().point_at(t);
        double out[4];
        // Reads the matrix row by row and applies it to the column (x, y, z, 1), so the
        // translation sits in elements 3, 7 and 11. Swapping rows and columns here would move the
        // translation into the divisor.
        for (int row = 0; row < 4; ++row)
            out[row] = transform.c[row * 4] * p.c[0] + transform.c[row * 4 + 1] * p.c[1] +
                       transform.c[row * 4 + 2] * p.c[2] + transform.c[row * 4 + 3];
        // For an affine matrix the fourth result is 1 and the division changes nothing. A
        // projective matrix can make it 0, in which case the first three results are returned
        // undivided.
        const double w = out[3] != 0 ? out[3] : 1;
        return math::vec3(out[0] / w, out[1] / w, out[2] / w);
    }
};

class CompositeCurveModel;

class SegmentModel final : public clr::Object {
public:
    using Object::Object;
    std::shared_ptr<CurveModel> curve;
    bool same_direction = true;
    // The composite curve that holds the segment (add_segment's), so that the
    // segment's curve cannot be that composite.
    std::weak_ptr<CompositeCurveModel> owner;
};

class CompositeCurveModel final : public CurveModel {
public:
    using CurveModel::CurveModel;
    // Holds no null entries: add_segment makes a new segment and SegmentList refuses a null item.
    // parts() and point_at dereference the entries on that basis. A segment's curve, by contrast,
    // may be null.
    std::vector<std::shared_ptr<SegmentModel>> segments;

    std::vector<std::shared_ptr<CurveModel>> parts() const override {
        std::vector<std::shared_ptr<CurveModel>> curves;
        for (const auto& segment : segments)
            curves.push_back(segment->curve);
        return curves;
    }

    Domain domain() const override {
        if (segments.empty())
            scene::throw_invalid_operation("The composite curve has no segments.");
        return Domain{0, 1};
    }

    Vector3 point_at(double t) const override {
        Nesting nesting;
        t = within(domain(), t, "t");
        const double n = static_cast<double>(segments.size());
        // Each segment takes 1 / n of the range, and a joint belongs to the segment that starts
        // there. With four segments, t = 0.5625 gives t * n = 2.25, so index 2 and the local value
        // 0.25, or 0.75 if that segment runs backwards. The cap keeps t = 1 on the last segment
        // instead of one past it.
        const size_t index = std::min(static_cast<size_t>(t * n), segments.size() - 1);
        const SegmentModel& segment = *segments[index];
        if (!segment.curve)
            scene::throw_invalid_operation("A segment of the composite curve has no curve.");
        const double local = std::min(1.0, t * n - static_cast<double>(index));
        return segment.curve->point_at_fraction(segment.same_direction ? local : 1 - local);
    }
};

// CurveDimension values.
constexpr int32_t kThreeDimensional = 1;

class NurbsCurveModel final : public CurveModel {
public:
    using CurveModel::CurveModel;
    // set_Order stores value - 1 and get_Order adds 1 again; with 32 bits the smallest order or
    // the largest degree would overflow. Values that make no curve, such as a negative degree, are
    // stored all the same and refused by nurbs_net at evaluation.
    int64_t degree = 3; // order - 1; 64 bits, so that either may take any int32
    int32_t dimension = kThreeDimensional;
    int32_t curve_type = kOpen;
    bool rational = false;
    std::vector<Vector4> points; // x, y, z and the weight
    // No value means derived knots, which follow later changes of degree, type or points. Given
    // knots stay fixed, so such a change can leave their number wrong, and evaluation then throws.
    std::optional<std::vector<double>> knots;

    // Built anew from the current settings on each call, so no cached state has to be invalidated
    // when a property changes. evaluate() calls it once for all its steps, since building the net
    // per point would repeat the same checks and copies.
    NurbsNet net() const { return nurbs_net(points, degree, curve_type, rational, knots, "curve"); }

    Domain domain() const override { return net().domain; }

    static Vector4 point_of(const NurbsNet& net, double u) {
        const Vector4 h = nurbs_homogeneous(net, u);
        // Weights of mixed sign can cancel out to 0 at some parameter even when none of them is 0,
        // and all weights may be 0. Either way there is no point to divide out, so it throws
        // instead of returning infinities.
        if (h.c[3] == 0)
            scene::throw_invalid_operation("The weights of the curve give no point at this parameter.");
        return Vector4{{h.c[0] / h.c[3], h.c[1] / h.c[3], h.c[2] / h.c[3], 1}};
    }

    Vector4 evaluate_at(double u) const {
        const NurbsNet prepared = net();
        return point_of(prepared, within(prepared.domain, u, "u"));
    }

    std::vector<Vector4> evaluate(int32_t steps) const {
        if (steps < 1)
            throw_out_of_range("steps");
        const NurbsNet prepared = net();
        std::vector<Vector4> out;
        out.reserve(static_cast<size_t>(steps));
        const Domain& range = prepared.domain;
        for (int32_t k = 0; k < steps; ++k) {
            // The last step uses the domain's end itself, because the formula could miss it by a
            // rounding error. Five steps over [0, 1] give 0, 0.25, 0.5, 0.75 and 1. With one step
            // the first condition is held back by steps > 1, and max(1, 0) avoids a division by
            // zero, so u is the start.
            const double u = k + 1 == steps && steps > 1
                                 ? range.last
                                 : range.first + (range.last - range.first) * k / std::max(1, steps - 1);
            out.push_back(point_of(prepared, u));
        }
        return out;
    }

    // Goes through evaluate_at, so it inherits the range check, whose exception names "u", and the
    // division by the weight. The fourth component dropped here is then 1.
    Vector3 point_at(double t) const override {
        const Vector4 point = evaluate_at(t);
        return math::vec3(point.c[0], point.c[1], point.c[2]);
    }
};

class NurbsDirectionModel final : public clr::Object {
public:
    using Object::Object;
    int64_t degree = 3;
    int32_t divisions = 10;
    int32_t type_value = kOpen;
    int32_t count = 0;
};

// ---------------------------------------------------------------------------
// Registration helpers
// ---------------------------------------------------------------------------

// The def_* helpers register captureless functions, which reach the class
// and member names through function statics: each instantiation serves one
// class and member.

// get_<name> / set_<name> of a double field.
template <class M, double M::*Field>
void def_double(const char* net_type, const char* name) {
    // Statics are set by the first call of an instantiation and keep their values, so using the
    // same class and field for a second property name would register that name with the first
    // one's journal text. Different fields make different instantiations and do not meet.
    static const char* type = net_type;
    static const std::string getter = std::string("get_") + name;
    static const std::string setter = std::string("set_") + name;
    catalogue::define(net_type, getter, +[](ClrHandle h) {
        return clr::guard<double>(0, [&] {
            // The call is journaled before the handle is resolved to its model, so a call on an
            // object of the wrong class appears in the journal and then throws. The other typed
            // members keep this order too.
            journal(type, getter.c_str(), {this_text(h)});
            return self<M>(h, type).get()->*Field;
        });
    });
    catalogue::define(net_type, setter, +[](ClrHandle h, double value) {
        clr::guard_void([&] {
            journal(type, setter.c_str(), {this_text(h), double_text(value)});
            self<M>(h, type).get()->*Field = value;
        });
    });
}

// get_<name> / set_<name> of an int32 field (enums too).
template <class M, int32_t M::*Field>
void def_int(const char* net_type, const char* name) {
    // Takes enum values as plain numbers without checking them, so an unknown value is stored. For
    // curve_type, nurbs_net treats anything other than closed and periodic as open.
    static const char* type = net_type;
    static const std::string getter = std::string("get_") + name;
    static const std::string setter = std::string("set_") + name;
    catalogue::define(net_type, getter, +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] {
            journal(type, getter.c_str(), {this_text(h)});
            return self<M>(h, type).get()->*Field;
        });
    });
    catalogue::define(net_type, setter, +[](ClrHandle h, int32_t value) {
        clr::guard_void([&] {
            journal(type, setter.c_str(), {this_text(h), int_text(value)});
            self<M>(h, type).get()->*Field = value;
        });
    });
}

// get_<name> / set_<name> of a Boolean field.
template <class M, bool M::*Field>
void def_bool(const char* net_type, const char* name) {
    static const char* type = net_type;
    static const std::string getter = std::string("get_") + name;
    static const std::string setter = std::string("set_") + name;
    catalogue::define(net_type, getter, +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] {
            journal(type, getter.c_str(), {this_text(h)});
            return static_cast<uint8_t>(self<M>(h, type).get()->*Field ? 1 : 0);
        });
    });
    catalogue::define(net_type, setter, +[](ClrHandle h, uint8_t value) {
        clr::guard_void([&] {
            journal(type, setter.c_str(), {this_text(h), byte_text(value)});
            // Any non-zero byte counts as True and is read back as 1, while the journal shows the
            // byte as it arrived.
            self<M>(h, type).get()->*Field = value != 0;
        });
    });
}

// get_Order, set_Order, get_Degree, set_Degree over one stored degree.
template <class M>
void def_order_and_degree(const char* net_type) {
    static const char* type = net_type;
    catalogue::define(net_type, "get_Order", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] {
            journal(type, "get_Order", {this_text(h)});
            // The cast through uint32_t makes the value wrap as a .NET int32 does: a degree of
            // 2147483647 reads back as the order -2147483648. The addition itself happens in 64
            // bits and cannot overflow.
            return static_cast<int32_t>(static_cast<uint32_t>(self<M>(h, type)->degree + 1));
        });
    });
    catalogue::define(net_type, "set_Order", +[](ClrHandle h, int32_t value) {
        clr::guard_void([&] {
            journal(type, "set_Order", {this_text(h), int_text(value)});
            self<M>(h, type)->degree = static_cast<int64_t>(value) - 1;
        });
    });
    catalogue::define(net_type, "get_Degree", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] {
            journal(type, "get_Degree", {this_text(h)});
            return static_cast<int32_t>(static_cast<uint32_t>(self<M>(h, type)->degree));
        });
    });
    catalogue::define(net_type, "set_Degree", +[](ClrHandle h, int32_t value) {
        clr::guard_void([&] {
            journal(type, "set_Degree", {this_text(h), int_text(value)});
            self<M>(h, type)->degree = value;
        });
    });
}

// get_BasisCurve / set_BasisCurve of a curve built on one basis curve.
template <class M>
void def_basis(const char* net_type) {
    static const char* type = net_type;
    catalogue::define(net_type, "get_BasisCurve", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "get_BasisCurve", {this_text(h)});
            // Hands out the stored curve object, not a copy, so a change made through the
            // property's result also changes what this curve evaluates to.
            return scene::handle_for(self<M>(h, type)->basis);
        });
    });
    catalogue::define(net_type, "set_BasisCurve", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            journal(type, "set_BasisCurve", {this_text(h), object_text(value)});
            std::shared_ptr<M> curve = self<M>(h, type);
            std::shared_ptr<CurveModel> basis = curve_or_null(value);
            // Checked before the assignment, so a refused basis leaves the previous one in place.
            check_part(*curve, basis);
            curve->basis = std::move(basis);
        });
    });
}

// A constructor taking a name (Q3DObject's).
template <class M>
void def_named_ctor(const char* net_type, const char* delegate) {
    static const char* type = net_type;
    // Keyed by the class alone: a second named constructor for the same M would journal under the
    // delegate name of the first. The two uses below each have a class of their own.
    static const std::string name = delegate;
    catalogue::define(net_type, delegate, +[](const StringRef* text) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, name.c_str(), {string_text(text)});
            std::shared_ptr<M> object = made<M>(type);
            object->name = scene::text_argument(text);
            return clr::new_handle(object);
        });
    });
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

void register_end_point() {
    static const char* type = kEndPointType;
    // The factory's default value is a value end point of 0, which is what EndPoint() and the ends
    // of a new trimmed curve hold.
    clr::set_factory(type, [](const clr::TypeInfo* made) { return std::make_shared<EndPointModel>(made, EndPointValue{}); });
    catalogue::define(type, "ctor_000_EndPoint", +[](const HandleRef* point) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "ctor_000_EndPoint", {ref_text(point)});
            EndPointValue value;
            value.cartesian = true;
            math::read_argument(point, value.point);
            return box_end_point(value);
        });
    });
    catalogue::define(type, "ctor_001_EndPoint", +[](double v) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "ctor_001_EndPoint", {double_text(v)});
            EndPointValue value;
            value.value = v;
            return box_end_point(value);
        });
    });
    catalogue::define(type, "call_000_FromDegree", +[](double degree) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            journal(type, "call_000_FromDegree", {double_text(degree)});
            // The request is consumed after the call has been journaled, so a null answer still
            // leaves its entry in the journal. A request left pending would otherwise hit the next
            // unrelated call.
            if (answer_null(type, "call_000_FromDegree"))
                return nullptr;
            EndPointValue value;
            value.value = degree * math::kPi / 180;
            return box_end_point(value);
        });
    });
    catalogue::define(type, "call_000_FromRadian", +[](double radian) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            journal(type, "call_000_FromRadian", {double_text(radian)});
            if (answer_null(type, "call_000_FromRadian"))
                return nullptr;
            EndPointValue value;
            value.value = radian;
            return box_end_point(value);
        });
    });
    catalogue::define(type, "get_IsCartesianPoint", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] {
            journal(type, "get_IsCartesianPoint", {this_text(h)});
            return static_cast<uint8_t>(self<EndPointModel>(h, type)->value.cartesian ? 1 : 0);
        });
    });
    catalogue::define(type, "get_AsPoint", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "get_AsPoint", {this_text(h)});
            return math::box_value(self<EndPointModel>(h, type)->value.point);
        });
    });
    catalogue::define(type, "get_AsValue", +[](ClrHandle h) {
        return clr::guard<double>(0, [&] {
            journal(type, "get_AsValue", {this_text(h)});
            return self<EndPointModel>(h, type)->value.value;
        });
    });
}

void register_curve_base() {
    static const char* type = kCurveType;
    factory<CurveModel>(type);
    catalogue::define(type, "get_Color", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "get_Color", {this_text(h)});
            return math::box_value(self<CurveModel>(h, type)->color);
        });
    });
    catalogue::define(type, "set_Color", +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] {
            journal(type, "set_Color", {this_text(h), ref_text(value)});
            std::shared_ptr<CurveModel> curve = self<CurveModel>(h, type);
            // Reads into a local first, so an argument that cannot be read leaves the curve's
            // colour as it was. set_TransformMatrix does the same with its matrix.
            Vector3 color{};
            math::read_argument(value, color);
            curve->color = color;
        });
    });
}

void register_line() {
    static const char* type = kLineType;
    factory<LineModel>(type);
    def_named_ctor<LineModel>(type, "ctor_001_Line");
    catalogue::define(type, "call_000_MakeDefaultIndices", +[](ClrHandle h) {
        clr::guard_void([&] {
            journal(type, "call_000_MakeDefaultIndices", {this_text(h)});
            self<LineModel>(h, type)->make_default_indices();
        });
    });
    catalogue::define(type, "get_Segments", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            journal(type, "get_Segments", {this_text(h)});
            return HandleRef{vantrel::kHandleObject, generic::list_handle(self<LineModel>(h, type)->segments())};
        });
    });
    def_bool<LineModel, &LineModel::visible>(type, "Visible");
    catalogue::define(type, "call_000_FromPoints", +[](const HandleRef* points) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "call_000_FromPoints", {ref_text(points)});
            auto list = std::dynamic_pointer_cast<generic::ElementList>(
                generic::collection_argument("Zantor.Vantrel.Utilities.Vector3[]", points));
            // Null here means there was no list to read. A null or foreign element further down is
            // reported under the same parameter name, "points", so the caller cannot tell the two
            // apart from the exception.
            if (!list)
                scene::throw_argument_null("points");
            std::shared_ptr<LineModel> line = made<LineModel>(type);
            for (size_t k = 0; k < list->size(); ++k) {
                std::shared_ptr<clr::Object> item = list->at(k);
                Vector3 point{};
                if (!item || !math::unbox(*item, point))
                    scene::throw_argument_null("points");
                line->points.push_back(point);
            }
            // Must follow the loop, because it indexes the points present at this moment. An
            // exception in the loop drops the half-filled line, since no handle to it exists yet.
            line->make_default_indices();
            return clr::new_handle(line);
        });
    });
}

void register_circle_and_ellipse() {
    static const char* circle = kCircleType;
    factory<CircleModel>(circle);
    catalogue::define(circle, "ctor_001_Circle", +[](double radius) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(circle, "ctor_001_Circle", {double_text(radius)});
            std::shared_ptr<CircleModel> made_circle = made<CircleModel>(circle);
            made_circle->radius = radius;
            return clr::new_handle(made_circle);
        });
    });
    def_double<CircleModel, &CircleModel::radius>(circle, "Radius");

    static const char* ellipse = kEllipseType;
    factory<EllipseModel>(ellipse);
    catalogue::define(ellipse, "ctor_001_Ellipse", +[](double semi_axis1, double semi_axis2) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(ellipse, "ctor_001_Ellipse", {double_text(semi_axis1), double_text(semi_axis2)});
            std::shared_ptr<EllipseModel> made_ellipse = made<EllipseModel>(ellipse);
            made_ellipse->semi_axis1 = semi_axis1;
            made_ellipse->semi_axis2 = semi_axis2;
            return clr::new_handle(made_ellipse);
        });
    });
    def_double<EllipseModel, &EllipseModel::semi_axis1>(ellipse, "SemiAxis1");
    def_double<EllipseModel, &EllipseModel::semi_axis2>(ellipse, "SemiAxis2");
}

// Instantiated once per field, so the statics hold the names of one property each. The getter
// boxes a copy: editing the box it returns does not move the curve's end, which changes through
// the setter alone.
template <EndPointValue TrimmedCurveModel::*Field>
void def_end(const char* name) {
    static const char* type = kTrimmedCurveType;
    static const std::string getter = std::string("get_") + name;
    static const std::string setter = std::string("set_") + name;
    catalogue::define(type, getter, +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, getter.c_str(), {this_text(h)});
            return box_end_point(self<TrimmedCurveModel>(h, type).get()->*Field);
        });
    });
    catalogue::define(type, setter, +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] {
            journal(type, setter.c_str(), {this_text(h), ref_text(value)});
            std::shared_ptr<TrimmedCurveModel> curve = self<TrimmedCurveModel>(h, type);
            curve.get()->*Field = end_point_argument(value);
        });
    });
}

void register_trimmed_curve() {
    static const char* type = kTrimmedCurveType;
    factory<TrimmedCurveModel>(type);
    def_basis<TrimmedCurveModel>(type);
    def_end<&TrimmedCurveModel::first>("First");
    def_end<&TrimmedCurveModel::second>("Second");
    def_bool<TrimmedCurveModel, &TrimmedCurveModel::same_direction>(type, "SameDirection");
}

void register_transformed_curve() {
    static const char* type = kTransformedCurveType;
    factory<TransformedCurveModel>(type);
    catalogue::define(type, "ctor_001_TransformedCurve", +[](ClrHandle basis, const HandleRef* transformation) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "ctor_001_TransformedCurve", {object_text(basis), ref_text(transformation)});
            std::shared_ptr<TransformedCurveModel> curve = made<TransformedCurveModel>(type);
            math::read_argument(transformation, curve->transform);
            // No check_part is needed: the curve has just been made and nothing can be built on it
            // yet. Later changes go through set_BasisCurve, which does check. A null basis is
            // accepted and refused at evaluation.
            curve->basis = curve_or_null(basis);
            return clr::new_handle(curve);
        });
    });
    catalogue::define(type, "get_TransformMatrix", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "get_TransformMatrix", {this_text(h)});
            return math::box_value(self<TransformedCurveModel>(h, type)->transform);
        });
    });
    catalogue::define(type, "set_TransformMatrix", +[](ClrHandle h, const HandleRef* value) {
        clr::guard_void([&] {
            journal(type, "set_TransformMatrix", {this_text(h), ref_text(value)});
            std::shared_ptr<TransformedCurveModel> curve = self<TransformedCurveModel>(h, type);
            Matrix4 matrix{};
            math::read_argument(value, matrix);
            curve->transform = matrix;
        });
    });
    def_basis<TransformedCurveModel>(type);
}

// CompositeCurve.segments: a live List<Segment> over the composite's own
// segments, so that those add_segment made are listed and those the list
// takes are evaluated. A segment joins one composite only and never a null
// one, and its curve must not be the composite itself.
class SegmentList final : public generic::ElementList {
public:
    explicit SegmentList(const std::shared_ptr<CompositeCurveModel>& owner)
        : ElementList(element()->list_type, element(), owner) {}

    size_t size() const override { return composite()->segments.size(); }
    std::shared_ptr<clr::Object> at(size_t index) const override { return composite()->segments[index]; }
    void set(size_t index, std::shared_ptr<clr::Object> item) override {
        std::shared_ptr<CompositeCurveModel> whole = composite();
        // Runs before anything is changed, so a refused item leaves the list and the old segment's
        // owner untouched. The segment being replaced is passed on so that putting a segment back
        // into its own place is not taken for a duplicate.
        std::shared_ptr<SegmentModel> segment = joining(*whole, item, whole->segments[index].get());
        // The replaced segment is released so that it can join another composite. When the item is
        // the very segment already there, resetting would wipe the owner that joining has just
        // set.
        if (whole->segments[index] != segment)
            whole->segments[index]->owner.reset();
        whole->segments[index] = std::move(segment);
    }
    void insert(size_t index, std::shared_ptr<clr::Object> item) override {
        std::shared_ptr<CompositeCurveModel> whole = composite();
        std::shared_ptr<SegmentModel> segment = joining(*whole, item, nullptr);
        whole->segments.insert(whole->segments.begin() + static_cast<std::ptrdiff_t>(index), std::move(segment));
    }
    void erase(size_t index) override {
        std::shared_ptr<CompositeCurveModel> whole = composite();
        // The owner is cleared while the segment can still be reached through its index; after the
        // erase that index names the next segment or none. Without this the removed segment could
        // not join another composite.
        whole->segments[index]->owner.reset();
        whole->segments.erase(whole->segments.begin() + static_cast<std::ptrdiff_t>(index));
    }

private:
    static const generic::ElementType* element() { return generic::element_type("433D4525"); }

    std::shared_ptr<CompositeCurveModel> composite() const {
        auto whole = std::dynamic_pointer_cast<CompositeCurveModel>(owner.lock());
        if (!whole)
            throw clr::NetException{"System.ObjectDisposedException", u"The owner of the collection no longer exists."};
        return whole;
    }

    // The segment an item names, checked and given to the composite;
    // `replaced` is the segment whose place it takes, if any.
    static std::shared_ptr<SegmentModel> joining(CompositeCurveModel& whole, const std::shared_ptr<clr::Object>& item,
                                                 const SegmentModel* replaced) {
        // A null item and an object of another class both give a null segment here and so the same
        // exception.
        auto segment = std::dynamic_pointer_cast<SegmentModel>(item);
        if (!segment)
            scene::throw_argument_null("item");
        std::shared_ptr<CompositeCurveModel> holder = segment->owner.lock();
        // The owner alone does not reveal a duplicate within the same composite, so the vector is
        // searched as well. Listing one segment twice would break erase, which clears the owner
        // although the other entry is still there.
        const bool listed = std::find(whole.segments.begin(), whole.segments.end(), segment) != whole.segments.end();
        if ((holder && holder.get() != &whole) || (listed && segment.get() != replaced))
            scene::throw_invalid_operation("The segment belongs to a composite curve already.");
        // Covers curves set while the segment was free: set_Curve has no composite to check
        // against then, so the check is made up for on joining. The owner is assigned after it, so
        // a refused segment stays free.
        check_part(whole, segment->curve);
        segment->owner = std::static_pointer_cast<CompositeCurveModel>(whole.shared_from_this());
        return segment;
    }
};

void register_composite_curve() {
    static const char* type = kCompositeCurveType;
    static const char* segment_type = kSegmentType;
    factory<CompositeCurveModel>(type);
    factory<SegmentModel>(segment_type);
    catalogue::define(type, "call_000_AddSegment", +[](ClrHandle h, ClrHandle curve, uint8_t same_direction) {
        clr::guard_void([&] {
            journal(type, "call_000_AddSegment", {this_text(h), object_text(curve), byte_text(same_direction)});
            std::shared_ptr<CompositeCurveModel> composite = self<CompositeCurveModel>(h, type);
            std::shared_ptr<CurveModel> part = curve_or_null(curve);
            check_part(*composite, part);
            std::shared_ptr<SegmentModel> segment = made<SegmentModel>(segment_type);
            segment->curve = std::move(part);
            segment->same_direction = same_direction != 0;
            // Lets a later set_Curve on this segment check the new curve against the composite.
            // Segments made here skip joining because they are new and thus neither owned nor
            // listed; their curve was checked above.
            segment->owner = composite;
            composite->segments.push_back(std::move(segment));
        });
    });
    catalogue::define(type, "get_Segments", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "get_Segments", {this_text(h)});
            std::shared_ptr<CompositeCurveModel> composite = self<CompositeCurveModel>(h, type);
            // The factory runs when no list is kept under "Segments", so repeated reads share one
            // SegmentList. The composite owns the list and the list refers back weakly, which
            // avoids a cycle.
            return generic::list_handle(generic::kept_list(
                composite, "Segments", [&] { return std::make_shared<SegmentList>(composite); }));
        });
    });
    catalogue::define(segment_type, "get_Curve", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(segment_type, "get_Curve", {this_text(h)});
            return scene::handle_for(self<SegmentModel>(h, segment_type)->curve);
        });
    });
    catalogue::define(segment_type, "set_Curve", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            journal(segment_type, "set_Curve", {this_text(h), object_text(value)});
            std::shared_ptr<SegmentModel> segment = self<SegmentModel>(h, segment_type);
            std::shared_ptr<CurveModel> curve = curve_or_null(value);
            // A segment in no composite takes any curve. Within one, the new curve must not reach
            // the composite, and a refusal comes before the assignment, so the old curve stays.
            if (std::shared_ptr<CompositeCurveModel> owner = segment->owner.lock())
                check_part(*owner, curve);
            segment->curve = std::move(curve);
        });
    });
    def_bool<SegmentModel, &SegmentModel::same_direction>(segment_type, "SameDirection");
}

void register_nurbs_curve() {
    static const char* type = kNurbsCurveType;
    factory<NurbsCurveModel>(type);
    def_named_ctor<NurbsCurveModel>(type, "ctor_001_NurbsCurve");
    catalogue::define(type, "call_000_Evaluate", +[](ClrHandle h, int32_t steps) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            journal(type, "call_000_Evaluate", {this_text(h), int_text(steps)});
            std::vector<Vector4> points = self<NurbsCurveModel>(h, type)->evaluate(steps);
            // Asked after the evaluation, unlike in FromDegree: an evaluation that throws leaves
            // the request pending for the next call.
            if (answer_null(type, "call_000_Evaluate"))
                return nullptr;
            // A Vector4[] of the generic arrays, holding boxes of the points.
            std::shared_ptr<generic::ListStore> array = generic::new_array("6FDAD6C7", 0);
            for (const Vector4& point : points)
                array->items.push_back(math::boxed_object(point));
            return clr::new_handle(array);
        });
    });
    catalogue::define(type, "call_000_EvaluateAt", +[](ClrHandle h, double u) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            journal(type, "call_000_EvaluateAt", {this_text(h), double_text(u)});
            const Vector4 point = self<NurbsCurveModel>(h, type)->evaluate_at(u);
            if (answer_null(type, "call_000_EvaluateAt"))
                return nullptr;
            return math::box_value(point);
        });
    });
    def_order_and_degree<NurbsCurveModel>(type);
    def_int<NurbsCurveModel, &NurbsCurveModel::dimension>(type, "Dimension");
    def_int<NurbsCurveModel, &NurbsCurveModel::curve_type>(type, "CurveType");
    def_bool<NurbsCurveModel, &NurbsCurveModel::rational>(type, "Rational");
}

void register_nurbs_direction() {
    static const char* type = kNurbsDirectionType;
    factory<NurbsDirectionModel>(type);
    def_order_and_degree<NurbsDirectionModel>(type);
    def_int<NurbsDirectionModel, &NurbsDirectionModel::divisions>(type, "Divisions");
    def_int<NurbsDirectionModel, &NurbsDirectionModel::type_value>(type, "Type");
    def_int<NurbsDirectionModel, &NurbsDirectionModel::count>(type, "Count");
}

} // namespace

void register_curves() {
    register_end_point();
    register_curve_base();
    register_line();
    register_circle_and_ellipse();
    register_trimmed_curve();
    register_transformed_curve();
    register_composite_curve();
    register_nurbs_curve();
    register_nurbs_direction();
}

// ---------------------------------------------------------------------------
// Test controls
// ---------------------------------------------------------------------------

namespace {

// Gives the test controls their return values: 1 when the body finishes, and the guard's 0 when it
// throws.
int control(const std::function<void()>& body) {
    return clr::guard<int>(0, [&] {
        body();
        return 1;
    });
}

} // namespace

std::shared_ptr<mesh::MeshModel> CurveModel::to_mesh() {
    constexpr int kSteps = 64;
    std::shared_ptr<mesh::MeshModel> made = mesh::new_mesh(name);
    // A periodic curve stops at step 63, because step 64 would repeat the point of step 0. The
    // divisor stays 64 in both cases, so a circle gets 64 points 2 pi / 64 apart and an open curve
    // 65 points including both ends.
    const int last = period() > 0 ? kSteps - 1 : kSteps;
    for (int k = 0; k <= last; ++k) {
        const Vector3 point = point_at_fraction(static_cast<double>(k) / kSteps);
        made->add_control_point(Vector4{{point.c[0], point.c[1], point.c[2], 1}});
    }
    return made;
}

DirectionSettings direction_settings(const clr::Object& direction) {
    auto* model = dynamic_cast<const NurbsDirectionModel*>(&direction);
    // The model class is local to this file, so code elsewhere reads a direction through this
    // copy. It is a snapshot: later changes to the direction do not reach it.
    if (!model)
        clr::throw_invalid_cast(direction, kNurbsDirectionType);
    DirectionSettings settings;
    settings.degree = model->degree;
    settings.divisions = model->divisions;
    settings.type = model->type_value;
    settings.count = model->count;
    return settings;
}

} // namespace curves

void register_curve_classes() {
    // Both registrations precede the mesh conversions below, which name the base classes Curve and
    // Profile that these calls give their behaviour.
    curves::register_curves();
    curves::register_profiles();
    // Curves and profiles turn themselves into meshes (IMeshConvertible).
    solids::add_mesh_convertible(curves::kCurveType);
    solids::add_mesh_convertible(curves::kProfileType);
}

} // namespace bridge

extern "C" CLR_API int standin_curve_set_points(vantrel::ClrHandle curve, int32_t count, const double* xyzw,
                                                int32_t knot_count, const double* knots) {
    using namespace bridge::curves;
    return control([&] {
        // Null pointers are accepted where nothing would be read from them, that is, with a count
        // of 0 or, for the knots, a negative count.
        if (count < 0 || (count > 0 && !xyzw) || (knot_count > 0 && !knots))
            throw_argument("The points or knots are missing.");
        std::vector<Vector4> points;
        for (int32_t i = 0; i < count; ++i)
            points.push_back(Vector4{{xyzw[4 * i], xyzw[4 * i + 1], xyzw[4 * i + 2], xyzw[4 * i + 3]}});
        std::shared_ptr<clr::Object> object = clr::resolve(curve);
        if (auto* nurbs = dynamic_cast<NurbsCurveModel*>(object.get())) {
            nurbs->points = std::move(points);
            if (knot_count < 0)
                nurbs->knots.reset();
            else
                nurbs->knots = std::vector<double>(knots, knots + knot_count);
        } else if (auto* line = dynamic_cast<LineModel*>(object.get())) {
            // Comes before the points are cleared, so a refused call leaves the line as it was.
            if (knot_count >= 0)
                throw_argument("A line has no knots.");
            line->points.clear();
            // Existing segments stay as they are. A line with default indices over fewer points
            // keeps showing those alone until make_default_indices is called again.
            for (const Vector4& point : points)
                line->points.push_back(bridge::math::vec3(point.c[0], point.c[1], point.c[2]));
        } else {
            throw_argument("Only a NURBS curve or a line takes points.");
        }
    });
}

extern "C" CLR_API int standin_curve_point(vantrel::ClrHandle curve, double s, double* xyz) {
    using namespace bridge::curves;
    return control([&] {
        std::shared_ptr<CurveModel> model = bridge::scene::model<CurveModel>(curve, kCurveType);
        // Refuses NaN as well, through the negated condition. xyz is written after the point has
        // been computed, so a refusal leaves the caller's buffer untouched.
        if (!(s >= 0 && s <= 1))
            throw_out_of_range("s");
        const Vector3 point = model->point_at_fraction(s);
        for (int i = 0; i < 3; ++i)
            xyz[i] = point.c[i];
    });
}

extern "C" CLR_API int32_t standin_vector4_array(vantrel::ClrHandle array, double* out, int32_t capacity) {
    using namespace bridge::curves;
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        auto items = std::dynamic_pointer_cast<bridge::generic::ElementList>(clr::resolve(array));
        if (!items)
            return -1;
        // The comparison is signed, so a capacity of 0 or less writes nothing. The full size is
        // returned in any case, so a caller can ask with capacity 0 first and then provide room
        // for four doubles per element.
        for (size_t i = 0; i < items->size() && static_cast<int64_t>(i) < capacity; ++i) {
            // read_argument takes a reference to a handle, so each element gets a temporary one,
            // released as soon as its numbers are copied out.
            const vantrel::HandleRef box{vantrel::kHandleStruct, clr::new_handle(items->at(i))};
            Vector4 point{};
            bridge::math::read_argument(&box, point);
            clr::release_handle(box.pointer);
            for (int c = 0; c < 4; ++c)
                out[4 * i + static_cast<size_t>(c)] = point.c[c];
        }
        return static_cast<int32_t>(items->size());
    });
}

extern "C" CLR_API void standin_curves_answer_null(const char* net_type, const char* delegate) {
    clr::complete_assemblies();
    if (!net_type || !delegate)
        return;
    // Same lock as in answer_null. The insert copies both texts into strings, so the caller's
    // buffers need not outlive the call.
    std::lock_guard<std::mutex> lock(bridge::curves::g_null_mutex);
    bridge::curves::g_null_answers.insert({net_type, delegate});
}
