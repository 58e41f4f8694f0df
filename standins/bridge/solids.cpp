// The solids of Zantor.Vantrel.Entities (solid_model.h). Their parameters are
// kept as set; until set (or given to a constructor) they are:
//
//   LinearExtrusion    no shape (null), direction (0, 0, 1), height 1, one
//                      slice, center False, no twist (0, a zero offset)
//   RevolvedAreaSolid  no shape, angle_start 0, angle_end 2 pi, axis
//                      (0, 1, 0) through the origin (0, 0, 0)
//   SweptAreaSolid     no shape, no directrix, start_point and end_point
//                      EndPoint() (the value 0)
//   HalfSpace          normal (0, 1, 0), position (0, 0, 0)
//   BooleanOperator    operator ADD, no operands (null)
//
// LinearExtrusion(shape, height) keeps its profile (or null) and height;
// HalfSpace(normal, position) its two vectors; BooleanOperator(operation,
// first, second) its operation and, for each object given, a new operand of
// that object (null for null).
//
//   BooleanOperand    the object it stands for, and a transform when made
//                     with one: of(node), of(entity) and of(entity, transform)
//                     make one (null standing for no object; an absent
//                     transform for none); operand hands out the object,
//                     never a copy
//
// Every typed member journals its call as the generic members do.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "curve_model.h"
#include "runtime.h"
#include "solid_model.h"

namespace bridge {
namespace solids {
namespace {

using curves::double_text;
using curves::int_text;
using curves::object_text;
using curves::ref_text;
using curves::this_text;
using vantrel::ClrHandle;
using vantrel::HandleRef;
using math::kPi;

constexpr const char* kLinearExtrusionType = "Zantor.Vantrel.Entities.LinearExtrusion";
constexpr const char* kRevolvedAreaSolidType = "Zantor.Vantrel.Entities.RevolvedAreaSolid";
constexpr const char* kSweptAreaSolidType = "Zantor.Vantrel.Entities.SweptAreaSolid";
constexpr const char* kHalfSpaceType = "Zantor.Vantrel.Entities.HalfSpace";
constexpr const char* kBooleanOperatorType = "Zantor.Vantrel.Entities.BooleanOperator";
constexpr const char* kBooleanOperandType = "Zantor.Vantrel.Entities.BooleanOperand";

class OperandModel final : public clr::Object {
public:
    using Object::Object;
    std::shared_ptr<clr::Object> operand;   // null for none
    std::optional<math::Matrix4> transform; // none unless made with one
};

BagValue vector3_value(const math::Vector3& value) { return object_value(math::boxed_object(value)); }

void fill_defaults(SolidModel& solid, const std::string& type) {
    auto& bag = solid.bag_values;
    if (type == kLinearExtrusionType) {
        bag["Shape"] = BagValue{};
        bag["Direction"] = vector3_value(math::vec3(0, 0, 1));
        bag["Height"] = real_value(1);
        bag["Slices"] = integer_value(1);
        bag["Center"] = integer_value(0);
        bag["TwistOffset"] = vector3_value(math::vec3(0, 0, 0));
        bag["Twist"] = real_value(0);
    } else if (type == kRevolvedAreaSolidType) {
        bag["Shape"] = BagValue{};
        bag["AngleStart"] = real_value(0);
        bag["AngleEnd"] = real_value(2 * kPi);
        bag["Axis"] = vector3_value(math::vec3(0, 1, 0));
        bag["Origin"] = vector3_value(math::vec3(0, 0, 0));
    } else if (type == kSweptAreaSolidType) {
        bag["Shape"] = BagValue{};
        bag["Directrix"] = BagValue{};
        for (const char* end : {"StartPoint", "EndPoint"})
            bag[end] = object_value(
                std::make_shared<curves::EndPointModel>(scene::type_of(curves::kEndPointType), curves::EndPointValue{}));
    } else if (type == kHalfSpaceType) {
        bag["Normal"] = vector3_value(math::vec3(0, 1, 0));
        bag["Position"] = vector3_value(math::vec3(0, 0, 0));
    } else if (type == kBooleanOperatorType) {
        bag["Operator"] = integer_value(0);
        bag["First"] = BagValue{};
        bag["Second"] = BagValue{};
    }
}

// The object behind a handle argument (its own pointer), which must be of the
// .NET type; null for a null handle.
std::shared_ptr<clr::Object> object_argument(ClrHandle handle, const char* net_type) {
    if (!handle)
        return nullptr;
    std::shared_ptr<clr::Object> object = scene::own(clr::resolve(handle));
    if (!clr::is_assignable(object->type(), clr::find_type(net_type)))
        clr::throw_invalid_cast(*object, net_type);
    return object;
}

std::shared_ptr<OperandModel> new_operand(std::shared_ptr<clr::Object> object) {
    auto operand = curves::made<OperandModel>(kBooleanOperandType);
    operand->operand = std::move(object);
    return operand;
}

ClrHandle operand_of(const char* delegate, ClrHandle handle, const char* net_type,
                     const vantrel::OptionalStructRef* transform, bool with_transform) {
    return clr::guard<ClrHandle>(nullptr, [&] {
        std::vector<std::string> texts{object_text(handle)};
        if (with_transform) {
            std::string text = "optref null";
            if (transform)
                text = std::string(transform->has_value ? "opt " : "opt absent ") +
                       (transform->target ? ref_text(transform->target) : "target null");
            texts.push_back(text);
        }
        curves::journal(kBooleanOperandType, delegate, texts);
        std::shared_ptr<OperandModel> operand = new_operand(object_argument(handle, net_type));
        if (with_transform && transform && transform->has_value) {
            math::Matrix4 matrix{};
            math::read_argument(transform->target, matrix);
            operand->transform = matrix;
        }
        return clr::new_handle(operand);
    });
}

void register_constructors() {
    catalogue::define(kHalfSpaceType, "ctor_001_HalfSpace", +[](const HandleRef* normal, const HandleRef* position) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            curves::journal(kHalfSpaceType, "ctor_001_HalfSpace", {ref_text(normal), ref_text(position)});
            math::Vector3 n{}, p{};
            math::read_argument(normal, n);
            math::read_argument(position, p);
            auto solid = curves::made<SolidModel>(kHalfSpaceType);
            solid->bag_values["Normal"] = vector3_value(n);
            solid->bag_values["Position"] = vector3_value(p);
            return clr::new_handle(solid);
        });
    });
    catalogue::define(kBooleanOperatorType, "ctor_001_BooleanOperator",
                      +[](int32_t operation, ClrHandle first, ClrHandle second) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            curves::journal(kBooleanOperatorType, "ctor_001_BooleanOperator",
                            {int_text(operation), object_text(first), object_text(second)});
            auto solid = curves::made<SolidModel>(kBooleanOperatorType);
            solid->bag_values["Operator"] = integer_value(operation);
            for (auto given : {std::make_pair("First", first), std::make_pair("Second", second)}) {
                std::shared_ptr<clr::Object> object = object_argument(given.second, scene::kQ3DObjectType);
                solid->bag_values[given.first] = object ? object_value(new_operand(object)) : BagValue{};
            }
            return clr::new_handle(solid);
        });
    });
    catalogue::define(kLinearExtrusionType, "ctor_001_LinearExtrusion", +[](ClrHandle shape, double height) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            curves::journal(kLinearExtrusionType, "ctor_001_LinearExtrusion",
                            {object_text(shape), double_text(height)});
            auto solid = curves::made<SolidModel>(kLinearExtrusionType);
            solid->bag_values["Shape"] = object_value(object_argument(shape, curves::kProfileType));
            solid->bag_values["Height"] = real_value(height);
            return clr::new_handle(solid);
        });
    });
}

void register_operands() {
    catalogue::define(kBooleanOperandType, "call_000_Of", +[](ClrHandle node) {
        return operand_of("call_000_Of", node, scene::kNodeType, nullptr, false);
    });
    catalogue::define(kBooleanOperandType, "call_001_Of", +[](ClrHandle entity) {
        return operand_of("call_001_Of", entity, scene::kEntityType, nullptr, false);
    });
    catalogue::define(kBooleanOperandType, "call_002_Of",
                      +[](ClrHandle entity, const vantrel::OptionalStructRef* transform) {
        return operand_of("call_002_Of", entity, scene::kEntityType, transform, true);
    });
    catalogue::define(kBooleanOperandType, "get_Operand", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            curves::journal(kBooleanOperandType, "get_Operand", {this_text(h)});
            return scene::handle_for(curves::self<OperandModel>(h, kBooleanOperandType)->operand);
        });
    });
}

} // namespace

void register_solids() {
    for (const char* type : {kLinearExtrusionType, kRevolvedAreaSolidType, kSweptAreaSolidType, kHalfSpaceType,
                             kBooleanOperatorType})
        clr::set_factory(type, [](const clr::TypeInfo* made) {
            auto solid = std::make_shared<SolidModel>(made);
            fill_defaults(*solid, made->name);
            return solid;
        });
    clr::set_factory(kBooleanOperandType,
                     [](const clr::TypeInfo* made) { return std::make_shared<OperandModel>(made); });
    register_constructors();
    register_operands();
}

} // namespace solids
} // namespace bridge
