// The profiles of Zantor.Vantrel.Profiles and the fonts of the text profile:
//
//   Profile, ParameterizedProfile  abstract: no extent of their own
//                     (get_extent of a bare ParameterizedProfile throws
//                     NotSupportedException)
//   the twelve parameterized shapes
//                     their dimensions (0 until set, or as the constructor
//                     received them: CircleShape(radius),
//                     RectangleShape(xdim, ydim)); the hollow shapes keep
//                     their base's dimensions too. get_extent, called through
//                     any class's table, is the full size of the run-time
//                     shape (x along X, y along Y):
//                       circle, hollow circle   2 radius, 2 radius
//                       ellipse                 2 semi_axis1, 2 semi_axis2
//                       rectangle, hollow one   x_dim, y_dim
//                       trapezium               max(bottom_x_dim, top_x_offset + top_x_dim)
//                                               - min(0, top_x_offset), y_dim
//                       C, L                    width, depth
//                       T, U                    flange_width, depth
//                       Z                       2 flange_width - web_thickness
//                                               (the flanges run from the web's
//                                               faces in opposite directions), depth
//                       H                       max(bottom_flange_width,
//                                               top_flange_width), overall_depth
//                     Radii and thicknesses do not change the extent.
//                     Their area (profile_outline, curve_model.h) is
//                     centred on the origin: circles and ellipses of 32
//                     points from +X; rectangles from the lower right, each
//                     rounded corner 5 points; a hollow circle or rectangle
//                     has the hole of its wall thickness; a trapezium has its
//                     bottom edge along X and its top edge top_x_offset
//                     along, centred on its extent; the C opens to +X with
//                     its lips (girth) turned in, the U opens to +X, the L
//                     has its leg along -X and foot along -Y, the T its
//                     flange on top, the Z its bottom flange to -X and top
//                     flange to +X, the H its flanges of their own widths.
//                     Radii and fillets other than rounding radii do not
//                     shape the area.
//   ArbitraryProfile  a curve (null until set); its area is bounded by 65
//                     points along the curve (z dropped)
//   CenterLineProfile a curve and a thickness; its area is the band
//                     `thickness` wide about 65 points along the curve
//   MirroredProfile   the profile it mirrors, as the constructor received
//                     it; its area is the base's mirrored across the Y axis
//   Text              content (null), font (null) and font_size (a float32,
//                     0); no area of its own
//   FontFile          the font's bytes: parse copies the bytes it is given
//                     during the call, from_file reads the named file. Both
//                     accept only font data: at least 12 bytes, starting with
//                     00 01 00 00, "OTTO" or "true" whose table directory
//                     (16 bytes per table, their count at offset 4) fits, or
//                     "ttcf" whose font offsets (4 bytes per font, their
//                     count at offset 8) fit; anything else is
//                     System.IO.InvalidDataException "The data is not a font
//                     file.". Null bytes or a null file name are
//                     ArgumentNullException; a missing file
//                     FileNotFoundException.
//
// Every typed member journals its call as the generic members do; a property
// that holds an object hands out a new handle of that very object.
//
// Test control (exported, reached through ctypes):
//   standin_font_data(font, out, capacity)  the number of bytes a FontFile
//       keeps, its first `capacity` bytes copied to out; -1 for another object.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "curve_model.h"
#include "driver.h"
#include "runtime.h"
#include "scene_model.h"
#include "stream_access.h"

namespace bridge {
namespace curves {

using scene::model;
using vantrel::ByteBufferRef;
using vantrel::HandleRef;
using vantrel::StringRef;

namespace {

constexpr const char* kCircleShapeType = "Zantor.Vantrel.Profiles.CircleShape";
constexpr const char* kHollowCircleShapeType = "Zantor.Vantrel.Profiles.HollowCircleShape";
constexpr const char* kEllipseShapeType = "Zantor.Vantrel.Profiles.EllipseShape";
constexpr const char* kRectangleShapeType = "Zantor.Vantrel.Profiles.RectangleShape";
constexpr const char* kHollowRectangleShapeType = "Zantor.Vantrel.Profiles.HollowRectangleShape";
constexpr const char* kTrapeziumShapeType = "Zantor.Vantrel.Profiles.TrapeziumShape";
constexpr const char* kCShapeType = "Zantor.Vantrel.Profiles.CShape";
constexpr const char* kHShapeType = "Zantor.Vantrel.Profiles.HShape";
constexpr const char* kLShapeType = "Zantor.Vantrel.Profiles.LShape";
constexpr const char* kTShapeType = "Zantor.Vantrel.Profiles.TShape";
constexpr const char* kUShapeType = "Zantor.Vantrel.Profiles.UShape";
constexpr const char* kZShapeType = "Zantor.Vantrel.Profiles.ZShape";

// ---------------------------------------------------------------------------
// Models
// ---------------------------------------------------------------------------

class ProfileModel : public scene::EntityModel, public mesh::MeshConvertible {
public:
    using EntityModel::EntityModel;
    // A flat mesh of the area (IMeshConvertible): the outer contour as one
    // polygon, or with a hole the ring of quads between the two contours.
    std::shared_ptr<mesh::MeshModel> to_mesh() override;
};

enum class Shape { None, Circle, Ellipse, Rectangle, Trapezium, C, H, L, T, U, Z };

class ShapeProfileModel final : public ProfileModel {
public:
    ShapeProfileModel(const clr::TypeInfo* type, Shape shape) : ProfileModel(type), shape(shape) {}
    const Shape shape;
    // By the .NET property name ("Radius", "XDim", ...); 0 until set.
    std::map<std::string, double> dimensions;

    double operator[](const char* name) const {
        auto found = dimensions.find(name);
        return found == dimensions.end() ? 0 : found->second;
    }

    math::Vector2 extent() const {
        const ShapeProfileModel& d = *this;
        switch (shape) {
        case Shape::Circle: return {{2 * d["Radius"], 2 * d["Radius"]}};
        case Shape::Ellipse: return {{2 * d["SemiAxis1"], 2 * d["SemiAxis2"]}};
        case Shape::Rectangle: return {{d["XDim"], d["YDim"]}};
        case Shape::Trapezium: {
            const double offset = d["TopXOffset"];
            return {{std::max(d["BottomXDim"], offset + d["TopXDim"]) - std::min(0.0, offset), d["YDim"]}};
        }
        case Shape::C:
        case Shape::L: return {{d["Width"], d["Depth"]}};
        case Shape::T:
        case Shape::U: return {{d["FlangeWidth"], d["Depth"]}};
        case Shape::Z: return {{2 * d["FlangeWidth"] - d["WebThickness"], d["Depth"]}};
        case Shape::H: return {{std::max(d["BottomFlangeWidth"], d["TopFlangeWidth"]), d["OverallDepth"]}};
        case Shape::None: break;
        }
        throw_net("System.NotSupportedException", "The profile " + type()->name + " has no dimensions of its own.");
    }
};

class ArbitraryProfileModel final : public ProfileModel {
public:
    using ProfileModel::ProfileModel;
    std::shared_ptr<CurveModel> curve;
};

class CenterLineProfileModel final : public ProfileModel {
public:
    using ProfileModel::ProfileModel;
    std::shared_ptr<CurveModel> curve;
    double thickness = 0;
};

class MirroredProfileModel final : public ProfileModel {
public:
    using ProfileModel::ProfileModel;
    std::shared_ptr<ProfileModel> base;
};

class FontFileModel final : public scene::Q3DObjectModel {
public:
    using Q3DObjectModel::Q3DObjectModel;
    std::vector<uint8_t> data;
};

class TextModel final : public ProfileModel {
public:
    using ProfileModel::ProfileModel;
    std::optional<std::u16string> content;
    std::shared_ptr<FontFileModel> font;
    float font_size = 0;
};

std::shared_ptr<ProfileModel> profile_or_null(ClrHandle handle) {
    return scene::model_or_null<ProfileModel>(handle, kProfileType);
}

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

uint32_t big_endian(const std::vector<uint8_t>& data, size_t at, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = value << 8 | data[at + i];
    return value;
}

void check_font(const std::vector<uint8_t>& data) {
    bool font = false;
    if (data.size() >= 12) {
        const std::string tag(data.begin(), data.begin() + 4);
        if (tag == std::string("\0\1\0\0", 4) || tag == "OTTO" || tag == "true")
            font = 12 + 16 * static_cast<uint64_t>(big_endian(data, 4, 2)) <= data.size();
        else if (tag == "ttcf")
            font = 12 + 4 * static_cast<uint64_t>(big_endian(data, 8, 4)) <= data.size();
    }
    if (!font)
        throw_net("System.IO.InvalidDataException", "The data is not a font file.");
}

std::vector<uint8_t> read_font_file(const std::string& path) {
    check_path(path);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (errno == ENOENT)
            throw_net("System.IO.FileNotFoundException", "Could not find file '" + path + "'.");
        throw_net("System.IO.IOException", "The file '" + path + "' cannot be read: " + std::strerror(errno) + ".");
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw_net("System.IO.IOException", "The file '" + path + "' cannot be read.");
    return data;
}

ClrHandle new_font(std::vector<uint8_t> data) {
    check_font(data);
    auto font = std::make_shared<FontFileModel>(scene::type_of(kFontFileType));
    font->data = std::move(data);
    return clr::new_handle(font);
}

// ---------------------------------------------------------------------------
// Areas
// ---------------------------------------------------------------------------

using math::Vector2;

constexpr int kRoundSteps = 32;   // points round a circle or an ellipse
constexpr int kCornerSteps = 4;   // segments of a rounded corner
constexpr int kCurveSteps = 64;   // segments along a curve

// Counter-clockwise: a positive signed area.
double signed_area(const std::vector<Vector2>& contour) {
    double area = 0;
    for (size_t i = 0; i < contour.size(); ++i) {
        const Vector2& a = contour[i];
        const Vector2& b = contour[(i + 1) % contour.size()];
        area += a.c[0] * b.c[1] - b.c[0] * a.c[1];
    }
    return area / 2;
}

// The contour without repeated neighbours (the last against the first too).
std::vector<Vector2> without_repeats(const std::vector<Vector2>& contour) {
    std::vector<Vector2> kept;
    for (const Vector2& point : contour)
        if (kept.empty() || point.c[0] != kept.back().c[0] || point.c[1] != kept.back().c[1])
            kept.push_back(point);
    while (kept.size() > 1 && kept.front().c[0] == kept.back().c[0] && kept.front().c[1] == kept.back().c[1])
        kept.pop_back();
    return kept;
}

std::vector<Vector2> ellipse_contour(double a, double b) {
    std::vector<Vector2> contour;
    for (int k = 0; k < kRoundSteps; ++k) {
        const double t = 2 * math::kPi * k / kRoundSteps;
        contour.push_back({{a * std::cos(t), b * std::sin(t)}});
    }
    return contour;
}

// A rectangle centred on the origin, its corners rounded by `radius`,
// starting at the lower right. A rounded corner has kCornerSteps + 1 points;
// so has a sharp one when `steps` asks for it (the corner repeated).
std::vector<Vector2> rectangle_contour(double x, double y, double radius, bool steps = false) {
    radius = std::max(0.0, std::min(radius, std::min(std::fabs(x), std::fabs(y)) / 2));
    const double corners[4][2] = {{x / 2, -y / 2}, {x / 2, y / 2}, {-x / 2, y / 2}, {-x / 2, -y / 2}};
    std::vector<Vector2> contour;
    for (int k = 0; k < 4; ++k) {
        if (radius == 0 && !steps) {
            contour.push_back({{corners[k][0], corners[k][1]}});
            continue;
        }
        const double cx = corners[k][0] - (corners[k][0] > 0 ? radius : -radius);
        const double cy = corners[k][1] - (corners[k][1] > 0 ? radius : -radius);
        for (int step = 0; step <= kCornerSteps; ++step) {
            const double angle = (k - 1) * math::kPi / 2 + (math::kPi / 2) * step / kCornerSteps;
            contour.push_back({{cx + radius * std::cos(angle), cy + radius * std::sin(angle)}});
        }
    }
    return contour;
}

// A polygon given as corner pairs.
std::vector<Vector2> corners(std::initializer_list<std::pair<double, double>> points) {
    std::vector<Vector2> contour;
    for (const auto& point : points)
        contour.push_back({{point.first, point.second}});
    return contour;
}

// `steps` + 1 points along a curve, z dropped.
std::vector<Vector2> curve_points(const CurveModel& curve) {
    std::vector<Vector2> points;
    for (int k = 0; k <= kCurveSteps; ++k) {
        const math::Vector3 point = curve.point_at_fraction(static_cast<double>(k) / kCurveSteps);
        points.push_back({{point.c[0], point.c[1]}});
    }
    return points;
}

Outline shape_outline(const ShapeProfileModel& d) {
    Outline outline;
    const std::string& type = d.type()->name;
    switch (d.shape) {
    case Shape::Circle:
        outline.outer = ellipse_contour(d["Radius"], d["Radius"]);
        if (type == kHollowCircleShapeType) {
            const double inner = d["Radius"] - d["WallThickness"];
            outline.inner = ellipse_contour(inner, inner);
        }
        return outline;
    case Shape::Ellipse:
        outline.outer = ellipse_contour(d["SemiAxis1"], d["SemiAxis2"]);
        return outline;
    case Shape::Rectangle:
        if (type == kHollowRectangleShapeType) {
            // The hole follows the outer corners one to one, rounded alike.
            const double wall = d["WallThickness"];
            const double radius = std::max(d["RoundingRadius"], d["InnerFilletRadius"]);
            const bool rounded = radius > 0;
            outline.outer = rectangle_contour(d["XDim"], d["YDim"], radius, rounded);
            outline.inner = rectangle_contour(d["XDim"] - 2 * wall, d["YDim"] - 2 * wall,
                                              std::max(0.0, radius - wall), rounded);
        } else {
            outline.outer = rectangle_contour(d["XDim"], d["YDim"], d["RoundingRadius"]);
        }
        return outline;
    case Shape::Trapezium: {
        // Centred on its extent: the bottom edge from 0 along X, the top edge
        // from top_x_offset, y_dim above it.
        const Vector2 extent = d.extent();
        const double left = std::min(0.0, d["TopXOffset"]);
        const double dx = -left - extent.c[0] / 2, dy = -d["YDim"] / 2;
        outline.outer = corners({{dx, dy}, {dx + d["BottomXDim"], dy},
                                 {dx + d["TopXOffset"] + d["TopXDim"], dy + d["YDim"]},
                                 {dx + d["TopXOffset"], dy + d["YDim"]}});
        break;
    }
    case Shape::C: {
        const double w = d["Width"] / 2, h = d["Depth"] / 2, t = d["WallThickness"], g = d["Girth"];
        outline.outer = corners({{-w, -h}, {w, -h}, {w, -h + g}, {w - t, -h + g}, {w - t, -h + t}, {-w + t, -h + t},
                                 {-w + t, h - t}, {w - t, h - t}, {w - t, h - g}, {w, h - g}, {w, h}, {-w, h}});
        break;
    }
    case Shape::L: {
        const double w = d["Width"] / 2, h = d["Depth"] / 2, t = d["Thickness"];
        outline.outer = corners({{-w, -h}, {w, -h}, {w, -h + t}, {-w + t, -h + t}, {-w + t, h}, {-w, h}});
        break;
    }
    case Shape::T: {
        const double f = d["FlangeWidth"] / 2, h = d["Depth"] / 2, web = d["WebThickness"] / 2,
                     t = d["FlangeThickness"];
        outline.outer = corners({{-web, -h}, {web, -h}, {web, h - t}, {f, h - t}, {f, h}, {-f, h}, {-f, h - t},
                                 {-web, h - t}});
        break;
    }
    case Shape::U: {
        const double f = d["FlangeWidth"] / 2, h = d["Depth"] / 2, web = d["WebThickness"], t = d["FlangeThickness"];
        outline.outer = corners({{-f, -h}, {f, -h}, {f, -h + t}, {-f + web, -h + t}, {-f + web, h - t}, {f, h - t},
                                 {f, h}, {-f, h}});
        break;
    }
    case Shape::Z: {
        const double f = d["FlangeWidth"], h = d["Depth"] / 2, web = d["WebThickness"] / 2, t = d["FlangeThickness"];
        outline.outer = corners({{web - f, -h}, {web, -h}, {web, h - t}, {f - web, h - t}, {f - web, h}, {-web, h},
                                 {-web, -h + t}, {web - f, -h + t}});
        break;
    }
    case Shape::H: {
        const double bottom = d["BottomFlangeWidth"] / 2, top = d["TopFlangeWidth"] / 2, h = d["OverallDepth"] / 2,
                     web = d["WebThickness"] / 2, bt = d["BottomFlangeThickness"], tt = d["TopFlangeThickness"];
        outline.outer = corners({{-bottom, -h}, {bottom, -h}, {bottom, -h + bt}, {web, -h + bt}, {web, h - tt},
                                 {top, h - tt}, {top, h}, {-top, h}, {-top, h - tt}, {-web, h - tt}, {-web, -h + bt},
                                 {-bottom, -h + bt}});
        break;
    }
    case Shape::None:
        throw_net("System.NotSupportedException", "The profile " + type + " has no area of its own.");
    }
    outline.outer = without_repeats(outline.outer);
    return outline;
}

// The area between the two sides of a curve, `thickness` apart.
std::vector<Vector2> center_line_contour(const CurveModel& curve, double thickness) {
    const std::vector<Vector2> points = curve_points(curve);
    std::vector<Vector2> left, right;
    for (size_t k = 0; k < points.size(); ++k) {
        const Vector2& before = points[k == 0 ? 0 : k - 1];
        const Vector2& after = points[k + 1 < points.size() ? k + 1 : k];
        Vector2 normal{{-(after.c[1] - before.c[1]), after.c[0] - before.c[0]}};
        const double size = std::hypot(normal.c[0], normal.c[1]);
        if (size > 0)
            normal = {{normal.c[0] / size, normal.c[1] / size}};
        left.push_back({{points[k].c[0] + normal.c[0] * thickness / 2, points[k].c[1] + normal.c[1] * thickness / 2}});
        right.push_back({{points[k].c[0] - normal.c[0] * thickness / 2, points[k].c[1] - normal.c[1] * thickness / 2}});
    }
    std::vector<Vector2> contour(right.begin(), right.end());
    contour.insert(contour.end(), left.rbegin(), left.rend());
    return contour;
}

Outline outline_of(const ProfileModel& profile, int depth) {
    if (depth > 64)
        throw_argument("The profile is built on itself.");
    Outline outline;
    if (auto* shape = dynamic_cast<const ShapeProfileModel*>(&profile)) {
        outline = shape_outline(*shape);
    } else if (auto* arbitrary = dynamic_cast<const ArbitraryProfileModel*>(&profile)) {
        if (!arbitrary->curve)
            scene::throw_invalid_operation("The profile has no curve.");
        outline.outer = without_repeats(curve_points(*arbitrary->curve));
    } else if (auto* center_line = dynamic_cast<const CenterLineProfileModel*>(&profile)) {
        if (!center_line->curve)
            scene::throw_invalid_operation("The profile has no curve.");
        outline.outer = without_repeats(center_line_contour(*center_line->curve, center_line->thickness));
    } else if (auto* mirrored = dynamic_cast<const MirroredProfileModel*>(&profile)) {
        if (!mirrored->base)
            scene::throw_invalid_operation("The profile has no base profile.");
        // Mirrored across the Y axis; reversed to stay counter-clockwise.
        outline = outline_of(*mirrored->base, depth + 1);
        for (std::vector<Vector2>* contour : {&outline.outer, &outline.inner}) {
            for (Vector2& point : *contour)
                point.c[0] = -point.c[0];
            std::reverse(contour->begin(), contour->end());
        }
        return outline;
    } else {
        throw_net("System.NotSupportedException", "The profile " + profile.type()->name + " has no area of its own.");
    }
    if (outline.outer.size() < 3)
        scene::throw_invalid_operation("The profile's area is empty.");
    // Counter-clockwise, the hole matched to it point for point.
    if (signed_area(outline.outer) < 0) {
        std::reverse(outline.outer.begin(), outline.outer.end());
        std::reverse(outline.inner.begin(), outline.inner.end());
    }
    return outline;
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

void shape_factory(const char* net_type, Shape shape) {
    clr::set_factory(net_type, [shape](const clr::TypeInfo* made) {
        return std::make_shared<ShapeProfileModel>(made, shape);
    });
}

double get_dimension(ClrHandle h, const char* type, const char* delegate, const char* name) {
    return clr::guard<double>(0, [&] {
        journal(type, delegate, {this_text(h)});
        return (*self<ShapeProfileModel>(h, type))[name];
    });
}

void set_dimension(ClrHandle h, const char* type, const char* delegate, const char* name, double value) {
    clr::guard_void([&] {
        journal(type, delegate, {this_text(h), double_text(value)});
        self<ShapeProfileModel>(h, type)->dimensions[name] = value;
    });
}

ClrHandle get_extent(ClrHandle h, const char* type) {
    return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
        journal(type, "call_000_GetExtent", {this_text(h)});
        const math::Vector2 extent = self<ShapeProfileModel>(h, type)->extent();
        if (answer_null(type, "call_000_GetExtent"))
            return nullptr;
        return math::box_value(extent);
    });
}

// The get_ and set_ delegates of one dimension of a shape class.
#define VANTREL_DIMENSION(TYPE, NAME)                                                                           \
    catalogue::define(TYPE, "get_" NAME, +[](ClrHandle h) { return get_dimension(h, TYPE, "get_" NAME, NAME); }); \
    catalogue::define(TYPE, "set_" NAME,                                                                        \
                      +[](ClrHandle h, double value) { set_dimension(h, TYPE, "set_" NAME, NAME, value); })

// The class's own get_extent.
#define VANTREL_EXTENT(TYPE) catalogue::define(TYPE, "call_000_GetExtent", +[](ClrHandle h) { return get_extent(h, TYPE); })

void register_shapes() {
    shape_factory(kParameterizedProfileType, Shape::None);
    VANTREL_EXTENT(kParameterizedProfileType);

    shape_factory(kCircleShapeType, Shape::Circle);
    shape_factory(kHollowCircleShapeType, Shape::Circle);
    catalogue::define(kCircleShapeType, "ctor_001_CircleShape", +[](double radius) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(kCircleShapeType, "ctor_001_CircleShape", {double_text(radius)});
            std::shared_ptr<ShapeProfileModel> shape = made<ShapeProfileModel>(kCircleShapeType);
            shape->dimensions["Radius"] = radius;
            return clr::new_handle(shape);
        });
    });
    VANTREL_EXTENT(kCircleShapeType);
    VANTREL_DIMENSION(kCircleShapeType, "Radius");
    VANTREL_DIMENSION(kHollowCircleShapeType, "WallThickness");

    shape_factory(kEllipseShapeType, Shape::Ellipse);
    VANTREL_EXTENT(kEllipseShapeType);
    VANTREL_DIMENSION(kEllipseShapeType, "SemiAxis1");
    VANTREL_DIMENSION(kEllipseShapeType, "SemiAxis2");

    shape_factory(kRectangleShapeType, Shape::Rectangle);
    shape_factory(kHollowRectangleShapeType, Shape::Rectangle);
    catalogue::define(kRectangleShapeType, "ctor_001_RectangleShape", +[](double xdim, double ydim) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(kRectangleShapeType, "ctor_001_RectangleShape", {double_text(xdim), double_text(ydim)});
            std::shared_ptr<ShapeProfileModel> shape = made<ShapeProfileModel>(kRectangleShapeType);
            shape->dimensions["XDim"] = xdim;
            shape->dimensions["YDim"] = ydim;
            return clr::new_handle(shape);
        });
    });
    VANTREL_EXTENT(kRectangleShapeType);
    VANTREL_DIMENSION(kRectangleShapeType, "RoundingRadius");
    VANTREL_DIMENSION(kRectangleShapeType, "XDim");
    VANTREL_DIMENSION(kRectangleShapeType, "YDim");
    VANTREL_DIMENSION(kHollowRectangleShapeType, "WallThickness");
    VANTREL_DIMENSION(kHollowRectangleShapeType, "InnerFilletRadius");

    shape_factory(kTrapeziumShapeType, Shape::Trapezium);
    VANTREL_EXTENT(kTrapeziumShapeType);
    VANTREL_DIMENSION(kTrapeziumShapeType, "BottomXDim");
    VANTREL_DIMENSION(kTrapeziumShapeType, "TopXDim");
    VANTREL_DIMENSION(kTrapeziumShapeType, "YDim");
    VANTREL_DIMENSION(kTrapeziumShapeType, "TopXOffset");

    shape_factory(kCShapeType, Shape::C);
    VANTREL_EXTENT(kCShapeType);
    VANTREL_DIMENSION(kCShapeType, "Depth");
    VANTREL_DIMENSION(kCShapeType, "Width");
    VANTREL_DIMENSION(kCShapeType, "Girth");
    VANTREL_DIMENSION(kCShapeType, "WallThickness");
    VANTREL_DIMENSION(kCShapeType, "InternalFilletRadius");

    shape_factory(kHShapeType, Shape::H);
    VANTREL_EXTENT(kHShapeType);
    VANTREL_DIMENSION(kHShapeType, "OverallDepth");
    VANTREL_DIMENSION(kHShapeType, "BottomFlangeWidth");
    VANTREL_DIMENSION(kHShapeType, "TopFlangeWidth");
    VANTREL_DIMENSION(kHShapeType, "TopFlangeThickness");
    VANTREL_DIMENSION(kHShapeType, "TopFlangeEdgeRadius");
    VANTREL_DIMENSION(kHShapeType, "TopFlangeFilletRadius");
    VANTREL_DIMENSION(kHShapeType, "BottomFlangeThickness");
    VANTREL_DIMENSION(kHShapeType, "WebThickness");
    VANTREL_DIMENSION(kHShapeType, "BottomFlangeFilletRadius");
    VANTREL_DIMENSION(kHShapeType, "BottomFlangeEdgeRadius");

    shape_factory(kLShapeType, Shape::L);
    VANTREL_EXTENT(kLShapeType);
    VANTREL_DIMENSION(kLShapeType, "Depth");
    VANTREL_DIMENSION(kLShapeType, "Width");
    VANTREL_DIMENSION(kLShapeType, "Thickness");
    VANTREL_DIMENSION(kLShapeType, "FilletRadius");
    VANTREL_DIMENSION(kLShapeType, "EdgeRadius");

    shape_factory(kTShapeType, Shape::T);
    VANTREL_EXTENT(kTShapeType);
    VANTREL_DIMENSION(kTShapeType, "Depth");
    VANTREL_DIMENSION(kTShapeType, "FlangeWidth");
    VANTREL_DIMENSION(kTShapeType, "WebThickness");
    VANTREL_DIMENSION(kTShapeType, "FlangeThickness");
    VANTREL_DIMENSION(kTShapeType, "FilletRadius");
    VANTREL_DIMENSION(kTShapeType, "FlangeEdgeRadius");
    VANTREL_DIMENSION(kTShapeType, "WebEdgeRadius");

    shape_factory(kUShapeType, Shape::U);
    VANTREL_EXTENT(kUShapeType);
    VANTREL_DIMENSION(kUShapeType, "Depth");
    VANTREL_DIMENSION(kUShapeType, "FlangeWidth");
    VANTREL_DIMENSION(kUShapeType, "WebThickness");
    VANTREL_DIMENSION(kUShapeType, "FlangeThickness");
    VANTREL_DIMENSION(kUShapeType, "FilletRadius");
    VANTREL_DIMENSION(kUShapeType, "EdgeRadius");

    shape_factory(kZShapeType, Shape::Z);
    VANTREL_EXTENT(kZShapeType);
    VANTREL_DIMENSION(kZShapeType, "Depth");
    VANTREL_DIMENSION(kZShapeType, "FlangeWidth");
    VANTREL_DIMENSION(kZShapeType, "WebThickness");
    VANTREL_DIMENSION(kZShapeType, "FlangeThickness");
    VANTREL_DIMENSION(kZShapeType, "FilletRadius");
    VANTREL_DIMENSION(kZShapeType, "EdgeRadius");
}

#undef VANTREL_DIMENSION
#undef VANTREL_EXTENT

// get_Curve / set_Curve of a profile drawn along a curve.
template <class M>
void def_profile_curve(const char* net_type) {
    static const char* type = net_type; // one class per instantiation
    catalogue::define(net_type, "get_Curve", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(type, "get_Curve", {this_text(h)});
            return scene::handle_for(self<M>(h, type)->curve);
        });
    });
    catalogue::define(net_type, "set_Curve", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            journal(type, "set_Curve", {this_text(h), object_text(value)});
            std::shared_ptr<M> profile = self<M>(h, type);
            profile->curve = curve_or_null(value);
        });
    });
}

void register_curve_profiles() {
    factory<ProfileModel>(kProfileType);

    factory<ArbitraryProfileModel>(kArbitraryProfileType);
    catalogue::define(kArbitraryProfileType, "ctor_001_ArbitraryProfile", +[](ClrHandle curve) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(kArbitraryProfileType, "ctor_001_ArbitraryProfile", {object_text(curve)});
            std::shared_ptr<ArbitraryProfileModel> profile = made<ArbitraryProfileModel>(kArbitraryProfileType);
            profile->curve = curve_or_null(curve);
            return clr::new_handle(profile);
        });
    });
    def_profile_curve<ArbitraryProfileModel>(kArbitraryProfileType);

    factory<CenterLineProfileModel>(kCenterLineProfileType);
    catalogue::define(kCenterLineProfileType, "ctor_000_CenterLineProfile", +[](ClrHandle curve, double thickness) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(kCenterLineProfileType, "ctor_000_CenterLineProfile", {object_text(curve), double_text(thickness)});
            std::shared_ptr<CenterLineProfileModel> profile = made<CenterLineProfileModel>(kCenterLineProfileType);
            profile->curve = curve_or_null(curve);
            profile->thickness = thickness;
            return clr::new_handle(profile);
        });
    });
    catalogue::define(kCenterLineProfileType, "get_Thickness", +[](ClrHandle h) {
        return clr::guard<double>(0, [&] {
            journal(kCenterLineProfileType, "get_Thickness", {this_text(h)});
            return self<CenterLineProfileModel>(h, kCenterLineProfileType)->thickness;
        });
    });
    catalogue::define(kCenterLineProfileType, "set_Thickness", +[](ClrHandle h, double value) {
        clr::guard_void([&] {
            journal(kCenterLineProfileType, "set_Thickness", {this_text(h), double_text(value)});
            self<CenterLineProfileModel>(h, kCenterLineProfileType)->thickness = value;
        });
    });
    def_profile_curve<CenterLineProfileModel>(kCenterLineProfileType);

    factory<MirroredProfileModel>(kMirroredProfileType);
    catalogue::define(kMirroredProfileType, "ctor_000_MirroredProfile", +[](ClrHandle base) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(kMirroredProfileType, "ctor_000_MirroredProfile", {object_text(base)});
            std::shared_ptr<MirroredProfileModel> profile = made<MirroredProfileModel>(kMirroredProfileType);
            profile->base = profile_or_null(base);
            return clr::new_handle(profile);
        });
    });
    catalogue::define(kMirroredProfileType, "get_BaseProfile", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            journal(kMirroredProfileType, "get_BaseProfile", {this_text(h)});
            std::shared_ptr<MirroredProfileModel> profile = self<MirroredProfileModel>(h, kMirroredProfileType);
            if (answer_null(kMirroredProfileType, "get_BaseProfile"))
                return nullptr;
            return scene::handle_for(profile->base);
        });
    });
}

void register_text_and_fonts() {
    factory<FontFileModel>(kFontFileType);
    catalogue::define(kFontFileType, "call_000_FromFile", +[](const StringRef* file_name) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            journal(kFontFileType, "call_000_FromFile", {string_text(file_name)});
            std::vector<uint8_t> data = read_font_file(clr::utf8(scene::required_text(file_name, "fileName")));
            if (answer_null(kFontFileType, "call_000_FromFile"))
                return nullptr;
            return new_font(std::move(data));
        });
    });
    catalogue::define(kFontFileType, "call_000_Parse", +[](const ByteBufferRef* bytes) {
        return clr::guard<ClrHandle>(nullptr, [&]() -> ClrHandle {
            journal(kFontFileType, "call_000_Parse", {bytes_text(bytes)});
            if (!bytes || !bytes->data)
                scene::throw_argument_null("bytes");
            // A copy: the caller's buffer is only lent for the call.
            const auto* begin = static_cast<const uint8_t*>(bytes->data);
            std::vector<uint8_t> data(begin, begin + std::max(0, bytes->length));
            if (answer_null(kFontFileType, "call_000_Parse"))
                return nullptr;
            return new_font(std::move(data));
        });
    });

    factory<TextModel>(kTextType);
    catalogue::define(kTextType, "get_Content", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] {
            journal(kTextType, "get_Content", {this_text(h)});
            return scene::text_result(self<TextModel>(h, kTextType)->content);
        });
    });
    catalogue::define(kTextType, "set_Content", +[](ClrHandle h, const StringRef* value) {
        clr::guard_void([&] {
            journal(kTextType, "set_Content", {this_text(h), string_text(value)});
            self<TextModel>(h, kTextType)->content = scene::text_argument(value);
        });
    });
    catalogue::define(kTextType, "get_Font", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            journal(kTextType, "get_Font", {this_text(h)});
            return scene::handle_for(self<TextModel>(h, kTextType)->font);
        });
    });
    catalogue::define(kTextType, "set_Font", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            journal(kTextType, "set_Font", {this_text(h), object_text(value)});
            std::shared_ptr<TextModel> text = self<TextModel>(h, kTextType);
            text->font = scene::model_or_null<FontFileModel>(value, kFontFileType);
        });
    });
    catalogue::define(kTextType, "get_FontSize", +[](ClrHandle h) {
        return clr::guard<float>(0, [&] {
            journal(kTextType, "get_FontSize", {this_text(h)});
            return self<TextModel>(h, kTextType)->font_size;
        });
    });
    catalogue::define(kTextType, "set_FontSize", +[](ClrHandle h, float value) {
        clr::guard_void([&] {
            journal(kTextType, "set_FontSize", {this_text(h), float_text(value)});
            self<TextModel>(h, kTextType)->font_size = value;
        });
    });
}

} // namespace

std::shared_ptr<mesh::MeshModel> ProfileModel::to_mesh() {
    const Outline outline = outline_of(*this, 0);
    std::shared_ptr<mesh::MeshModel> made = mesh::new_mesh(name);
    for (const std::vector<Vector2>* contour : {&outline.outer, &outline.inner})
        for (const Vector2& point : *contour)
            made->add_control_point(math::Vector4{{point.c[0], point.c[1], 0, 1}});
    const auto n = static_cast<int32_t>(outline.outer.size());
    if (outline.inner.empty()) {
        std::vector<int32_t> polygon;
        for (int32_t i = 0; i < n; ++i)
            polygon.push_back(i);
        made->add_polygon(polygon);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = (i + 1) % n;
            made->add_polygon({i, j, n + j, n + i});
        }
    }
    return made;
}

Outline profile_outline(const clr::Object& profile) {
    auto* model = dynamic_cast<const ProfileModel*>(&profile);
    if (!model)
        clr::throw_invalid_cast(profile, kProfileType);
    return outline_of(*model, 0);
}

void register_profiles() {
    register_curve_profiles();
    register_shapes();
    register_text_and_fonts();
}

} // namespace curves
} // namespace bridge

extern "C" CLR_API int32_t standin_font_data(vantrel::ClrHandle font, uint8_t* out, int32_t capacity) {
    using namespace bridge::curves;
    return clr::guard<int32_t>(-1, [&]() -> int32_t {
        auto* model = dynamic_cast<FontFileModel*>(clr::resolve(font).get());
        if (!model)
            return -1;
        const size_t copied = std::min(model->data.size(), static_cast<size_t>(std::max(0, capacity)));
        std::copy(model->data.begin(), model->data.begin() + static_cast<std::ptrdiff_t>(copied), out);
        return static_cast<int32_t>(model->data.size());
    });
}
