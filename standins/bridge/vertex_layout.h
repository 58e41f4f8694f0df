// The vertex layout of Zantor.Vantrel.Utilities (VertexDeclaration and
// VertexField), shared by utility_classes.cpp, which gives the two classes
// their members, and the triangle meshes (trimesh.cpp), which lay their
// vertices out by a declaration.
//
// A declaration is an ordered list of fields, each placed right after the one
// before it with the size of its data type.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime.h"

namespace bridge {
namespace layout {

constexpr const char* kVertexDeclarationType = "Zantor.Vantrel.Utilities.VertexDeclaration";
constexpr const char* kVertexFieldType = "Zantor.Vantrel.Utilities.VertexField";

// VertexFieldDataType values.
enum DataType : int32_t {
    kFloat = 17, kFVector2 = 18, kFVector3 = 19, kFVector4 = 20,
    kDouble = 33, kVector2 = 34, kVector3 = 35, kVector4 = 36,
    kByteVector4 = 52, kInt8 = 49, kInt16 = 65, kInt32 = 81, kInt64 = 97,
};

// VertexFieldSemantic values the meshes use.
enum Semantic : int32_t {
    kPosition = 0, kBinormal = 1, kNormal = 2, kTangent = 3, kUV = 4, kVertexColor = 5,
};

// Bytes of a field of a VertexFieldDataType value: the high nibble names the
// element (float, double, byte or int8, int16, int32, int64), the low one the
// count. ArgumentException for a value that is no data type.
int32_t field_size(int32_t data_type);

class VertexField final : public clr::Object {
public:
    using Object::Object;
    int32_t data_type = 0, semantic = 0, index = 0, offset = 0, size = 0;
    bool has_alias = false;
    std::u16string alias;

    int compare(const VertexField& other) const {
        const std::array<int32_t, 4> mine{data_type, semantic, index, offset};
        const std::array<int32_t, 4> theirs{other.data_type, other.semantic, other.index, other.offset};
        return mine < theirs ? -1 : mine == theirs ? 0 : 1;
    }
};

class VertexDeclaration final : public clr::Object {
public:
    using Object::Object;
    std::vector<std::shared_ptr<VertexField>> fields;

    int32_t size() const {
        int32_t total = 0;
        for (const auto& field : fields)
            total += field->size;
        return total;
    }
    // Adds a field after the others; `alias` null for none.
    std::shared_ptr<VertexField> add_field(int32_t data_type, int32_t semantic, int32_t index,
                                           const std::u16string* alias);
    // The first field of the semantic (and index); null when there is none.
    std::shared_ptr<VertexField> find(int32_t semantic, int32_t index = 0) const;
};

std::shared_ptr<VertexDeclaration> new_declaration();

// The object behind a handle: NullReferenceException for a null handle,
// InvalidCastException for another object.
std::shared_ptr<VertexDeclaration> declaration(vantrel::ClrHandle handle);
std::shared_ptr<VertexField> field(vantrel::ClrHandle handle);

} // namespace layout
} // namespace bridge
