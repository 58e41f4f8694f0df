// The mesh members whose values are generic lists and arrays (mesh_model.h):
//
//   Geometry.control_points   a live IList<Vector4> over the control points
//   Mesh.polygons             a live IList<Int32[]> over the polygons (each
//                             read hands out a new Int32 array of the
//                             polygon's indices; a polygon set or inserted is
//                             checked as create_polygon checks it)
//   Mesh.edges                a live IList<Int32> over the edges
//   VertexElement.indices     a live IList<Int32> over the indices
//   VertexElementFVector.data a live IList<FVector4> over the vectors
//   VertexElementIntsTemplate.data   a live IList<Int32> over the integers
//   create_polygon, set_indices, set_data, add_data, from_raw_data and the
//   list overloads of PolygonModifier.triangulate read their collections
//   (a .NET collection, or a Python list or sequence read item by item
//   during the call) and keep nothing of a Python object.
//   PolygonModifier.triangulate of raw lists: the fan triangles as an array of
//                             Int32 arrays (the polygons of a Python list of
//                             lists are the generic lists' to read: a .NET
//                             list of them is taken)
//   PolygonModifier.split_mesh of a mesh: a new Mesh array of its parts by
//                             material (a copy of the mesh alone for one)
//   TriMesh.from_raw_data     a tri mesh of the bytes and indices given
//   TriMesh.indices_to_array  a new UInt16 array of the indices (an index
//                             above 65535 is OverflowException); the Int32
//                             overload a new Int32 array of them
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge.h"
#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "math_core.h"
#include "mesh_model.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace mesh {
namespace {

using scene::model;
using vantrel::HandleRef;

// Prefix for the array type names that the SetData overloads pass on. It is a plain character
// pointer, so each use wraps it in std::string before adding the class name.
constexpr const char* kUtilities = "Zantor.Vantrel.Utilities.";

[[noreturn]] void throw_invalid_cast(const std::string& message) { throw_net("System.InvalidCastException", message); }

// Element codecs: a model value to a .NET element object and back.
struct Vector4Codec {
    using Value = math::Vector4;
    static std::shared_ptr<clr::Object> box(const Value& v) { return math::boxed_object(v); }
    static Value unbox(const std::shared_ptr<clr::Object>& object) {
        Value v{};
        // The null test comes first because the next operand dereferences the object. A failed
        // unbox throws, so the zeroed v is never returned as if it had been read.
        if (!object || !math::unbox(*object, v))
            throw_invalid_cast("The element is no Vector4.");
        return v;
    }
};

// The layer stores doubles while .NET sees floats, so box narrows each component and unbox widens
// it. Widening a float is exact, so a value written through the list keeps the layer's rule that
// its numbers are representable in single precision.
struct FVector4Codec {
    using Value = math::Vector4;
    static std::shared_ptr<clr::Object> box(const Value& v) {
        return math::boxed_object(math::FVector4{{static_cast<float>(v.c[0]), static_cast<float>(v.c[1]),
                                                  static_cast<float>(v.c[2]), static_cast<float>(v.c[3])}});
    }
    static Value unbox(const std::shared_ptr<clr::Object>& object) {
        math::FVector4 f{};
        if (!object || !math::unbox(*object, f))
            throw_invalid_cast("The element is no FVector4.");
        return math::Vector4{{f.c[0], f.c[1], f.c[2], f.c[3]}};
    }
};

struct Int32Codec {
    using Value = int32_t;
    static std::shared_ptr<clr::Object> box(Value v) { return generic::boxed_number("System.Int32", v, 0); }
    static Value unbox(const std::shared_ptr<clr::Object>& object) {
        return static_cast<int32_t>(generic::number_of(object));
    }
};

// Reads a list of numbers into a vector of its own. Null fails the cast as well and so gives
// InvalidCastException; a caller that wants ArgumentNullException must test for null first, as
// PolygonCodec does. Neither the number of indices nor their range is checked here.
std::vector<int32_t> integers_of(const std::shared_ptr<clr::Object>& object) {
    auto list = std::dynamic_pointer_cast<generic::ElementList>(object);
    if (!list)
        throw_invalid_cast("The element is no Int32 array.");
    std::vector<int32_t> values;
    for (const auto& item : list->snapshot())
        values.push_back(static_cast<int32_t>(generic::number_of(item)));
    return values;
}

// Builds a new array holding copies of the values, so changing an entry of the result does not
// change the polygon it was made from. To alter a polygon through the live list, the changed array
// has to be set back into it.
std::shared_ptr<clr::Object> int32_array(const std::vector<int32_t>& values) {
    std::shared_ptr<generic::ListStore> array = generic::new_array("1C150A13", 0);
    for (int32_t v : values)
        array->items.push_back(generic::boxed_number("System.Int32", v, 0));
    return array;
}

// The rules for polygons entering through the live list sit in unbox. It throws before the view
// touches its vector, so a refused polygon leaves the mesh as it was. For example {0, 1} is
// refused for having fewer than three indices and {0, 1, -1} for the negative one.
struct PolygonCodec {
    using Value = std::vector<int32_t>;
    static std::shared_ptr<clr::Object> box(const Value& v) { return int32_array(v); }
    static Value unbox(const std::shared_ptr<clr::Object>& object) {
        if (!object)
            scene::throw_argument_null("polygon");
        Value polygon = integers_of(object);
        check_polygon(polygon);
        return polygon;
    }
};

// A live IList<T> over a vector of the owner's values.
template <class Owner, class Codec, std::vector<typename Codec::Value> Owner::*Items>
class ValueView final : public generic::ElementList {
public:
    // The owner is handed to the base, which is later asked for it with lock(), so the view does
    // not keep its owner alive. That matters because the owner's lists map holds the view: owning
    // references in both directions would form a cycle and neither object would be freed.
    ValueView(const generic::ElementType* element, const std::shared_ptr<Owner>& owner)
        : ElementList(element->list_type, element, std::static_pointer_cast<clr::Object>(owner)) {}

    // Like the other operations, the size is read from the owner's vector at each call and nothing
    // is cached, so points or polygons added from C++ show up in a list obtained earlier.
    size_t size() const override { return items().size(); }
    std::shared_ptr<clr::Object> at(size_t index) const override { return Codec::box(items()[index]); }
    // A value that unbox refuses throws before the assignment, so the old entry stays. The index
    // is used as given: here, in at and in erase it must be below size().
    void set(size_t index, std::shared_ptr<clr::Object> item) override { items()[index] = Codec::unbox(item); }
    // The item is converted before the vector is touched, so a refused item leaves the list
    // unchanged. An index equal to size() appends; a larger one is outside the contract.
    void insert(size_t index, std::shared_ptr<clr::Object> item) override {
        auto value = Codec::unbox(item);
        auto& vector = items();
        vector.insert(vector.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    }
    void erase(size_t index) override {
        auto& vector = items();
        vector.erase(vector.begin() + static_cast<std::ptrdiff_t>(index));
    }

private:
    // Follows the member pointer anew for each operation, so replacing the whole vector, as
    // SetIndices and SetData do, does not detach a view that was handed out before. The method is
    // const yet returns a mutable reference because the data belongs to the owner and not to the
    // view. Once the owner is gone, the list object may still exist but its operations throw.
    std::vector<typename Codec::Value>& items() const {
        auto self = std::dynamic_pointer_cast<Owner>(owner.lock());
        if (!self)
            throw clr::NetException{"System.ObjectDisposedException", u"The owner of the list no longer exists."};
        return (*self).*Items;
    }
};

// A fresh handle of the owner's live list of the property: one .NET object
// for as long as the owner lives, made on first use.
template <class Owner, class Codec, std::vector<typename Codec::Value> Owner::*Items>
HandleRef view_of(const std::shared_ptr<Owner>& owner, const char* property, const char* hash) {
    // A reference to the map slot, which operator[] creates empty on first use. The key is the
    // property name alone, so within one object a name must stand for one vector: "Data" means
    // vectors on a VertexElementFVector and ints on a VertexElementIntsTemplate, which works
    // because an element is of one class.
    std::shared_ptr<clr::Object>& kept = owner->lists[property];
    if (!kept) {
        const generic::ElementType* element = generic::element_type(hash);
        // If the element type is unknown the slot stays null, so a later call looks it up again
        // instead of finding a broken view.
        if (!element)
            scene::throw_invalid_operation(std::string("No generic collection has the element hash ") + hash + ".");
        kept = std::make_shared<ValueView<Owner, Codec, Items>>(element, owner);
    }
    return HandleRef{vantrel::kHandleObject,
                     generic::list_handle(std::static_pointer_cast<generic::ElementList>(kept))};
}

// The items of a collection argument (null for a null argument).
std::vector<std::shared_ptr<clr::Object>> items_of(const std::string& net, const HandleRef* argument) {
    // A null collection becomes an empty result here, so a caller for which null is an error has
    // to test the argument before calling. The items come back as a snapshot, which lets an
    // object's own live list be passed to a setter that then replaces the vector behind it.
    std::shared_ptr<clr::Object> collection = generic::collection_argument(net, argument);
    if (!collection)
        return {};
    auto list = std::dynamic_pointer_cast<generic::ElementList>(collection);
    if (!list)
        throw_invalid_cast("The argument is no " + net + ".");
    return list->snapshot();
}

// The null test must come before items_of, which would turn null into an empty list. Callers that
// accept null, such as SetIndices, therefore test the pointer themselves and do not call this. The
// parameter name goes into the exception.
std::vector<int32_t> int32_argument(const HandleRef* argument, const char* parameter) {
    if (!argument || !argument->pointer)
        scene::throw_argument_null(parameter);
    std::vector<int32_t> values;
    for (const auto& item : items_of("System.Int32[]", argument))
        values.push_back(static_cast<int32_t>(generic::number_of(item)));
    return values;
}

// Needs only a static unbox that returns a Vector4 from the codec, which is why Vector3Codec can
// do without box. A null argument gives an empty vector, and a single element of the wrong type
// throws and discards the whole result.
template <class Codec>
std::vector<math::Vector4> vectors_argument(const std::string& net, const HandleRef* argument) {
    std::vector<math::Vector4> values;
    for (const auto& item : items_of(net, argument))
        values.push_back(Codec::unbox(item));
    return values;
}

// Used for reading arguments only, since no live list hands out Vector3 values. The fourth
// component is set to 0, so (1, 2, 3) is stored as (1, 2, 3, 0).
struct Vector3Codec {
    static math::Vector4 unbox(const std::shared_ptr<clr::Object>& object) {
        math::Vector3 v{};
        if (!object || !math::unbox(*object, v))
            throw_invalid_cast("The element is no Vector3.");
        return math::Vector4{{v.c[0], v.c[1], v.c[2], 0}};
    }
};

std::shared_ptr<VertexElementModel> element_of(vantrel::ClrHandle handle) {
    return model<VertexElementModel>(handle, kVertexElementType);
}

// A vector layer's values, rounded to single precision as FVector4 keeps
// them.
void set_vectors(vantrel::ClrHandle h, std::vector<math::Vector4> values) {
    // The values arrive already converted, so data that cannot be read is reported before the
    // handle is looked at, and the layer keeps its old contents in both cases.
    std::shared_ptr<VertexElementModel> self = element_of(h);
    for (auto& v : values)
        for (double& c : v.c)
            c = static_cast<float>(c);
    self->vectors = std::move(values);
}

} // namespace

// Registers the functions under their .NET class and member names. The unary + turns each lambda
// into a plain function pointer, which is possible only without captures, so whatever a function
// needs must be an argument, a namespace member or a static local. Bodies run inside clr::guard or
// guard_void, so their exceptions are thrown within the guard and not straight at the caller.
void register_mesh_lists() {
    const std::string ns = "Zantor.Vantrel.Entities.";
    catalogue::define(kGeometryType, "get_ControlPoints", +[](vantrel::ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            auto self = model<GeometryModel>(h, kGeometryType);
            // The view is typed on GeometryModel, so it serves meshes and point clouds alike. On a
            // mesh it shares the lists map with "Polygons" and "Edges", so these names must stay
            // distinct.
            return view_of<GeometryModel, Vector4Codec, &GeometryModel::control_points>(self, "ControlPoints", "6FDAD6C7");
        });
    });
    catalogue::define(kMeshType, "get_Polygons", +[](vantrel::ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return view_of<MeshModel, PolygonCodec, &MeshModel::polygons>(mesh_of(h), "Polygons", "E2EB6BB6");
        });
    });
    catalogue::define(kMeshType, "get_Edges", +[](vantrel::ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return view_of<MeshModel, Int32Codec, &MeshModel::edges>(mesh_of(h), "Edges", "1C150A13");
        });
    });
    catalogue::define(kMeshType, "call_000_CreatePolygon",
                      +[](vantrel::ClrHandle h, const HandleRef* indices, int32_t offset, int32_t length) {
        clr::guard_void([&] {
            std::shared_ptr<MeshModel> self = mesh_of(h);
            std::vector<int32_t> all = int32_argument(indices, "indices");
            // Negative values are tested first because the casts would turn them into huge
            // numbers, and the sum is taken in size_t so that two large int32 values do not
            // overflow. With five indices, offset 2 and length 3 give 5 and pass, taking entries 2
            // to 4; offset 3 and length 3 give 6 and are refused. A length under three passes here
            // and is refused by add_polygon.
            if (offset < 0 || length < 0 || static_cast<size_t>(offset) + static_cast<size_t>(length) > all.size())
                throw_net("System.ArgumentOutOfRangeException",
                          "Specified argument was out of the range of valid values. (Parameter 'length')");
            self->add_polygon(std::vector<int32_t>(all.begin() + offset, all.begin() + offset + length));
        });
    });
    catalogue::define(kMeshType, "call_001_CreatePolygon", +[](vantrel::ClrHandle h, const HandleRef* indices) {
        clr::guard_void([&] {
            std::shared_ptr<MeshModel> self = mesh_of(h);
            self->add_polygon(int32_argument(indices, "indices"));
        });
    });

    catalogue::define(kVertexElementType, "call_000_SetIndices", +[](vantrel::ClrHandle h, const HandleRef* data) {
        clr::guard_void([&] {
            std::shared_ptr<VertexElementModel> self = element_of(h);
            // Null empties the indices instead of being an error, so it is tested before
            // int32_argument, which would throw. The new vector is complete before the assignment,
            // so a failed read keeps the old indices.
            self->indices = data && data->pointer ? int32_argument(data, "data") : std::vector<int32_t>{};
        });
    });
    catalogue::define(kVertexElementType, "get_Indices", +[](vantrel::ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return view_of<VertexElementModel, Int32Codec, &VertexElementModel::indices>(element_of(h), "Indices", "1C150A13");
        });
    });
    const std::string fvector = ns + "VertexElementFVector";
    // The three overloads differ only in the array type they name and the codec that reads it;
    // they meet in set_vectors, which replaces the layer's data. Null clears the layer, because
    // vectors_argument returns an empty vector for it.
    catalogue::define(fvector, "call_000_SetData", +[](vantrel::ClrHandle h, const HandleRef* data) {
        clr::guard_void([&] {
            set_vectors(h, vectors_argument<FVector4Codec>(std::string(kUtilities) + "FVector4[]", data));
        });
    });
    catalogue::define(fvector, "call_001_SetData", +[](vantrel::ClrHandle h, const HandleRef* data) {
        clr::guard_void([&] {
            set_vectors(h, vectors_argument<Vector3Codec>(std::string(kUtilities) + "Vector3[]", data));
        });
    });
    catalogue::define(fvector, "call_002_SetData", +[](vantrel::ClrHandle h, const HandleRef* data) {
        clr::guard_void([&] {
            set_vectors(h, vectors_argument<Vector4Codec>(std::string(kUtilities) + "Vector4[]", data));
        });
    });
    catalogue::define(fvector, "get_Data", +[](vantrel::ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            // Narrowing on each read loses nothing for values stored through SetData or through
            // this list, as both leave only single precision numbers in the vector.
            return view_of<VertexElementModel, FVector4Codec, &VertexElementModel::vectors>(element_of(h), "Data", "F99DC78D");
        });
    });
    const std::string ints = ns + "VertexElementIntsTemplate";
    catalogue::define(ints, "call_000_SetData", +[](vantrel::ClrHandle h, const HandleRef* data) {
        clr::guard_void([&] {
            std::shared_ptr<VertexElementModel> self = element_of(h);
            // Follows the same rule as SetIndices: null clears the integers, and a list that
            // cannot be read leaves them as they were.
            self->ints = data && data->pointer ? int32_argument(data, "data") : std::vector<int32_t>{};
        });
    });
    catalogue::define(ints, "get_Data", +[](vantrel::ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return view_of<VertexElementModel, Int32Codec, &VertexElementModel::ints>(element_of(h), "Data", "1C150A13");
        });
    });
    catalogue::define(ns + "VertexElementDoublesTemplate", "call_000_SetData", +[](vantrel::ClrHandle h, const HandleRef* data) {
        clr::guard_void([&] {
            std::shared_ptr<VertexElementModel> self = element_of(h);
            std::vector<double> values;
            // No null test is needed, since items_of gives no items for null and the layer ends up
            // empty. The numbers are gathered aside and moved in at the end, so an exception
            // halfway does not leave a partly filled layer.
            for (const auto& item : items_of("System.Double[]", data))
                values.push_back(generic::number_of(item));
            self->doubles = std::move(values);
        });
    });

    // PolygonModifier.triangulate of raw lists: the fan triangles of each
    // polygon (of all the control points in order when no polygon is given),
    // as an array of Int32 arrays; overload 3 also gives the normal of each
    // control point (an array of Vector3) when asked, else null.
    const std::string pm = ns + "PolygonModifier";
    // This helper and the three after it are static so that the registered lambdas can use them
    // without capturing them; a capture would prevent the conversion to a function pointer.
    static auto points_of = [](const HandleRef* control_points) {
        // Without this test a null argument would be read as a mesh without points.
        if (!control_points || !control_points->pointer)
            scene::throw_argument_null("controlPoints");
        return vectors_argument<Vector4Codec>("System.Collections.Generic.IList`1[Zantor.Vantrel.Utilities.Vector4]",
                                              control_points);
    };
    // Polygons are read with integers_of and not with PolygonCodec, so check_polygon's minimum of
    // three indices is not applied. Their index range is checked in fans, where the number of
    // points is known.
    static auto polygons_of = [](const HandleRef* polygons) {
        if (!polygons || !polygons->pointer)
            scene::throw_argument_null("polygons");
        std::vector<std::vector<int32_t>> out;
        for (const auto& item : items_of("System.Collections.Generic.IList`1[System.Int32[]]", polygons))
            out.push_back(integers_of(item));
        return out;
    };
    static auto fans = [](const std::vector<math::Vector4>& points, const std::vector<std::vector<int32_t>>& polygons) {
        std::shared_ptr<generic::ListStore> array = generic::new_array("E2EB6BB6", 0);
        for (const auto& polygon : polygons) {
            // With four points the indices 0 to 3 are accepted, and 4 or -1 is refused. One bad
            // index fails the whole call: the handle is made only after the last polygon, so no
            // partial array is returned.
            for (int32_t index : polygon)
                if (index < 0 || static_cast<size_t>(index) >= points.size())
                    throw_net("System.ArgumentOutOfRangeException",
                              "Specified argument was out of the range of valid values. (Parameter 'polygons')");
            // fan gives positions within the polygon, not control point indices, so each one is
            // looked up in the polygon. For {4, 7, 9, 2} the fan is (0, 1, 2) and (0, 2, 3), which
            // becomes {4, 7, 9} and {4, 9, 2}.
            for (const auto& triangle : fan(polygon)) {
                std::vector<int32_t> corners;
                for (int32_t at : triangle)
                    corners.push_back(polygon[static_cast<size_t>(at)]);
                array->items.push_back(int32_array(corners));
            }
        }
        return clr::new_handle(array);
    };
    // Treats the points in their given order as the outline of one polygon: a count of 4 gives {0,
    // 1, 2, 3}.
    static auto all_points = [](size_t count) {
        std::vector<int32_t> polygon;
        for (size_t i = 0; i < count; ++i)
            polygon.push_back(static_cast<int32_t>(i));
        return polygon;
    };
    catalogue::define(pm, "call_002_Triangulate", +[](const HandleRef* control_points, const HandleRef* polygons,
                                                      uint8_t generate_normals, vantrel::ClrHandle* normals) {
        return clr::guard<vantrel::ClrHandle>(nullptr, [&] {
            const std::vector<math::Vector4> points = points_of(control_points);
            const std::vector<std::vector<int32_t>> given = polygons_of(polygons);
            // Must run before the normals are computed: it refuses indices outside the points, so
            // point_normals below receives only polygons whose indices are in range.
            vantrel::ClrHandle result = fans(points, given);
            // Both the flag and somewhere to write are required. If either is missing, *normals is
            // not written and keeps what the caller put there.
            if (normals && generate_normals) {
                // A temporary mesh that exists only to give point_normals the form it takes. It
                // holds the polygons as given, not the triangles, and the resulting array has one
                // normal per control point, in the same order.
                MeshModel shape(catalogue::type_named(kMeshType));
                shape.control_points = points;
                shape.polygons = given;
                std::shared_ptr<generic::ListStore> array = generic::new_array("A8761733", 0);
                for (const auto& n : point_normals(shape))
                    array->items.push_back(math::boxed_object(n));
                *normals = clr::new_handle(array);
            }
            return result;
        });
    });
    catalogue::define(pm, "call_003_Triangulate", +[](const HandleRef* control_points, const HandleRef* polygons) {
        return clr::guard<vantrel::ClrHandle>(nullptr, [&] {
            const std::vector<math::Vector4> points = points_of(control_points);
            // The points are read first, so when both arguments are null the exception names
            // controlPoints.
            return fans(points, polygons_of(polygons));
        });
    });
    catalogue::define(pm, "call_004_Triangulate", +[](const HandleRef* control_points, const HandleRef* polygon) {
        return clr::guard<vantrel::ClrHandle>(nullptr, [&] {
            const std::vector<math::Vector4> points = points_of(control_points);
            // The braces wrap the one polygon in a list of polygons, so it takes the same path and
            // the same range check as the overloads that take several.
            return fans(points, {int32_argument(polygon, "polygon")});
        });
    });
    catalogue::define(pm, "call_005_Triangulate", +[](const HandleRef* control_points) {
        return clr::guard<vantrel::ClrHandle>(nullptr, [&] {
            const std::vector<math::Vector4> points = points_of(control_points);
            return fans(points, {all_points(points.size())});
        });
    });

    catalogue::define(pm, "call_002_SplitMesh", +[](vantrel::ClrHandle mesh, int32_t policy) {
        return clr::guard<vantrel::ClrHandle>(nullptr, [&] {
            // Checked before the mesh, so a bad policy is reported even when the mesh is null as
            // well.
            if (policy < 0 || policy > 1)
                throw_net("System.ArgumentOutOfRangeException",
                          "Specified argument was out of the range of valid values. (Parameter 'policy')");
            if (!mesh)
                scene::throw_argument_null("mesh");
            std::shared_ptr<MeshModel> self = mesh_of(mesh);
            std::vector<std::shared_ptr<MeshModel>> parts = split_by_material(*self);
            // No parts means there was nothing to divide by. The copy makes sure that the array
            // holds at least one mesh and that the caller does not get the input mesh itself back,
            // so editing a part leaves the input alone.
            if (parts.empty())
                parts.push_back(copy_of(*self));
            std::shared_ptr<generic::ListStore> array = generic::new_array("C267177A", 0);
            for (const auto& part : parts)
                array->items.push_back(part);
            return clr::new_handle(array);
        });
    });
    catalogue::define(kTriMeshType, "call_000_FromRawData",
                      +[](vantrel::ClrHandle declaration, const vantrel::ByteBufferRef* vertices,
                          const HandleRef* indices, uint8_t) {
        return clr::guard<vantrel::ClrHandle>(nullptr, [&] {
            // A reference without data counts as null. The indices are read before
            // tri_mesh_from_raw runs, so null indices are reported ahead of its checks for whole
            // vertices and for indices inside them.
            if (!vertices || !vertices->data)
                scene::throw_argument_null("vertices");
            return tri_mesh_from_raw(declaration, static_cast<const uint8_t*>(vertices->data),
                                     static_cast<size_t>(vertices->length), int32_argument(indices, "indices"));
        });
    });
    // Vertex elements are indexed vertex elements: IIndexedVertexElement's
    // own member reads a bound element's indices.
    const clr::TypeInfo* element_type = clr::find_type(kVertexElementType);
    // Registers the type again with the base it already has, now with the interface added. The
    // base is read from the existing entry, so VertexElement must be registered before this
    // function runs.
    clr::register_type(kVertexElementType, element_type->base, {"Zantor.Vantrel.Entities.IIndexedVertexElement"},
                       false);
    using GetIndices = HandleRef (*)(vantrel::ClrHandle);
    // Uses the same owner, vector and "Indices" key as the class's own getter, so reading through
    // the interface or through the class gives the same list object. A different key here would
    // create a second one.
    clr::register_delegate_fn<GetIndices>(
        "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_IIndexed_B5CE5189", "get_Indices", +[](vantrel::ClrHandle h) {
            return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
                return view_of<VertexElementModel, Int32Codec, &VertexElementModel::indices>(element_of(h), "Indices",
                                                                                              "1C150A13");
            });
        });
    catalogue::define(kTriMeshType, "call_000_IndicesToArray", +[](vantrel::ClrHandle h, vantrel::ClrHandle* out) {
        clr::guard_void([&] {
            std::vector<int32_t> indices = tri_mesh_indices(h);
            std::shared_ptr<generic::ListStore> array = generic::new_array("4FC011C9", 0);
            for (int32_t index : indices) {
                // The limits are inclusive: 65535 is kept and 65536 throws. Since *out is written
                // after the loop, an index that does not fit leaves it untouched.
                if (index < 0 || index > 0xFFFF)
                    throw_net("System.OverflowException", "An index of the mesh does not fit 16 bits.");
                array->items.push_back(generic::boxed_number("System.UInt16", index, 0));
            }
            if (out)
                *out = clr::new_handle(array);
        });
    });
    // No range check is needed in this overload, because the indices are int32 already and are
    // boxed without narrowing. As in the overload above, a null out means the array is simply
    // dropped.
    catalogue::define(kTriMeshType, "call_001_IndicesToArray", +[](vantrel::ClrHandle h, vantrel::ClrHandle* out) {
        clr::guard_void([&] {
            std::vector<int32_t> indices = tri_mesh_indices(h);
            std::shared_ptr<generic::ListStore> array = generic::new_array("1C150A13", 0);
            for (int32_t index : indices)
                array->items.push_back(generic::boxed_number("System.Int32", index, 0));
            if (out)
                *out = clr::new_handle(array);
        });
    });
}

} // namespace mesh
} // namespace bridge
