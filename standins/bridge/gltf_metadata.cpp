// The glTF structural metadata of Zantor.Vantrel.Formats.Gltf: a schema of
// classes with typed properties and of enums with named values, and property
// tables of values per class.
//
//   StructuralMetadata  its classes, enums and property tables, in the order
//                       created (create_class, create_enum,
//                       create_property_table; each a new object, the table
//                       kept in its list); attach(scene) records it on the
//                       scene (a null scene is ArgumentNullException);
//                       from_address(scene) gives the one attached, null for
//                       none or a null scene.
//   ClassType           a name (fixed), display name, description and its
//                       properties: the constructor reads the list it is given
//                       (a Python list or sequence item by item through the
//                       generic callbacks of Property lists, entries 1 and 27;
//                       a null list is none); add_property makes a Property
//                       from its arguments, appends it and returns it, or
//                       appends the one given (a null one is
//                       ArgumentNullException).
//   EnumType            a name and its values: the constructor reads its list
//                       as ClassType does (entries 0 and 26); add_value
//                       appends a new EnumValue and returns it.
//   ClassType.properties, EnumType.values, StructuralMetadata.property_tables
//                       live .NET List<T> views of the object's own items
//                       (generic_collections.h): one list object per owner,
//                       kept as long as the owner; a handle of it keeps the
//                       owner alive. Items are the element type's objects or
//                       null; edits through the list are the owner's.
//   EnumValue           a name and an int32.
//   Property            a name, display name, description, a .NET type (or
//                       an enum type and the array flag), the normalized flag
//                       and an optional count.
//   PropertyTable       a name, its class, and values by property name:
//                       add_value keeps a copy of the value (as Q3DObject
//                       properties do: a list or tuple is held through the
//                       add-reference callback), under the property's name or
//                       the one given; a null property or name is
//                       ArgumentNullException. get_value gives the value built
//                       anew, None for a name without one.
//
// Texts are copied at the call; no argument record is kept. When an item of
// a list handed to a constructor cannot be read, the item's Python error stays
// pending and the constructor returns a null handle (no .NET exception): the
// wrapper reports that error.
//
// An object of one of the six types made by type name (the runtime's
// create_object, as the test control standin_new_object does) is the type's
// model, empty: no name, texts or class, no items, count absent.
//
// Each object's ToString is its name ("(unnamed)" for none). The test control
// standin_gltf_describe(handle) gives a text of the object and its lists (C
// string, valid until the next call).
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_bridge.h"
#include "driver.h"
#include "generic_collections.h"
#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace gltf {
namespace {

using scene::model;
using scene::model_or_null;
using scene::text_argument;
using vantrel::ClrHandle;
using vantrel::HandleRef;
using vantrel::OptionalInt32;
using vantrel::StringRef;
using vantrel::VariantRef;

const std::string kNs = "Zantor.Vantrel.Formats.Gltf.";
const std::string kMetadata = kNs + "StructuralMetadata";
const std::string kClassType = kMetadata + "+ClassType";
const std::string kEnumType = kMetadata + "+EnumType";
const std::string kEnumValue = kMetadata + "+EnumValue";
const std::string kProperty = kMetadata + "+Property";
const std::string kPropertyTable = kMetadata + "+PropertyTable";

using Text = std::optional<std::u16string>;

const clr::TypeInfo* registered(const std::string& name) {
    const clr::TypeInfo* type = catalogue::type_named(name);
    if (!type)
        throw clr::NetException{"System.TypeLoadException", clr::utf16("The type '" + name + "' is not registered.")};
    return type;
}

class Named : public clr::Object {
public:
    using Object::Object;
    Text name;
    std::u16string ToString() override { return name ? *name : u"(unnamed)"; }
};

class EnumValueModel final : public Named {
public:
    using Named::Named;
    int32_t value = 0;
};

class EnumTypeModel final : public Named {
public:
    using Named::Named;
    std::vector<std::shared_ptr<EnumValueModel>> values;
    std::shared_ptr<clr::Object> values_list; // made on first use
};

class PropertyModel final : public Named {
public:
    using Named::Named;
    Text display_name;
    Text description;
    std::shared_ptr<clr::Object> type; // a System.Type object, or null
    std::shared_ptr<EnumTypeModel> enum_type;
    bool normalized = false;
    bool array = false;
    OptionalInt32 count{0, 0};
};

class ClassTypeModel final : public Named {
public:
    using Named::Named;
    Text display_name;
    Text description;
    std::vector<std::shared_ptr<PropertyModel>> properties;
    std::shared_ptr<clr::Object> properties_list; // made on first use
};

class PropertyTableModel final : public Named {
public:
    using Named::Named;
    std::shared_ptr<ClassTypeModel> meta_class;
    std::vector<std::pair<std::u16string, scene::Value>> values;
};

class MetadataModel final : public clr::Object {
public:
    using Object::Object;
    std::vector<std::shared_ptr<ClassTypeModel>> classes;
    std::vector<std::shared_ptr<EnumTypeModel>> enums;
    std::vector<std::shared_ptr<PropertyTableModel>> property_tables;
    std::shared_ptr<clr::Object> property_tables_list; // made on first use
};

template <class T>
std::shared_ptr<T> make(const std::string& type_name) {
    return std::make_shared<T>(registered(type_name));
}

// Objects made by type name are the type's model, as the members expect.
template <class T>
void set_factory(const std::string& type_name) {
    clr::set_factory(type_name, [](const clr::TypeInfo* made) { return std::make_shared<T>(made); });
}

PyObject* text_result(const Text& text) { return scene::text_result(text); }

// ---------------------------------------------------------------------------
// List properties
// ---------------------------------------------------------------------------

using generic::MemberList;

using EnumValueList = MemberList<EnumTypeModel, EnumValueModel, &EnumTypeModel::values>;
using PropertyList = MemberList<ClassTypeModel, PropertyModel, &ClassTypeModel::properties>;
using PropertyTableList = MemberList<MetadataModel, PropertyTableModel, &MetadataModel::property_tables>;

// The list property's result: the owner's list, made on first use, as a
// HandleRef of kind 0.
template <class List, class Owner>
HandleRef list_property(ClrHandle h, const std::string& type_name, std::shared_ptr<clr::Object> Owner::*kept,
                        const char* hash) {
    std::shared_ptr<Owner> owner = model<Owner>(h, type_name.c_str());
    std::shared_ptr<clr::Object>& list = (*owner).*kept;
    if (!list) {
        const generic::ElementType* element = generic::element_type(hash);
        if (!element)
            throw clr::NetException{"System.InvalidOperationException",
                                    clr::utf16(std::string("No generic collection has the element hash ") + hash + ".")};
        list = std::make_shared<List>(element, owner);
    }
    return HandleRef{vantrel::kHandleObject, generic::list_handle(std::static_pointer_cast<List>(list))};
}

// ---------------------------------------------------------------------------
// Lists handed to the constructors
// ---------------------------------------------------------------------------

// Reads the items of a list argument: a null record or handle is no list; a
// Python list (kind 2) or sequence (kind 3) is read item by item through the
// generic callbacks of the element class (`list_entry`, `sequence_entry`),
// each item's handle being the borrowed handle of its wrapper (null for
// None). False when an item failed: its Python error is left pending.
template <class T>
bool read_items(const HandleRef* list, int list_entry, int sequence_entry, const std::string& element,
                std::vector<std::shared_ptr<T>>& out) {
    if (!list || !list->pointer)
        return true;
    if (list->kind != vantrel::kHandlePyObject && list->kind != vantrel::kHandlePySequence)
        throw clr::NetException{"System.InvalidCastException",
                                clr::utf16("The stand-in reads lists of " + element + " from Python only.")};
    const void* const* tables = clr::callbacks().generic_callbacks;
    if (!tables)
        throw clr::NetException{"System.InvalidOperationException", u"No generic callbacks are registered."};
    auto* source = static_cast<PyObject*>(list->pointer);
    const bool is_list = list->kind == vantrel::kHandlePyObject;
    const auto* list_fetcher = static_cast<const vantrel::generic::HandleList*>(tables[list_entry]);
    const auto* sequence_fetcher = static_cast<const vantrel::generic::HandleSequence*>(tables[sequence_entry]);
    for (int32_t index = 0;; ++index) {
        ClrHandle handle = nullptr;
        PyObject* item = nullptr;
        const int32_t status = is_list ? list_fetcher->get(source, index, &handle)
                                       : sequence_fetcher->get(source, index, &item, &handle);
        if (status == 0) {
            std::shared_ptr<T> element_object =
                handle ? scene::own(clr::resolve_as<T>(handle, element.c_str())) : nullptr;
            if (item)
                clr::callbacks().object_api->release(item);
            out.push_back(element_object);
            continue;
        }
        if (status == -2) {
            // The end: the IndexError that says so is taken and dropped.
            PyObject* holder = nullptr;
            StringRef view{};
            if (clr::callbacks().catch_and_clear && clr::callbacks().catch_and_clear(&holder, &view) == 0)
                clr::callbacks().object_api->release(holder);
            return true;
        }
        return false;
    }
}

// ---------------------------------------------------------------------------
// Members
// ---------------------------------------------------------------------------

std::shared_ptr<PropertyModel> new_property(const Text& name, const Text& display_name, const Text& description) {
    auto made = make<PropertyModel>(kProperty);
    made->name = name;
    made->display_name = display_name;
    made->description = description;
    return made;
}

std::shared_ptr<PropertyModel> typed_property(const Text& name, const Text& display_name, const Text& description,
                                              ClrHandle type, uint8_t normalized, OptionalInt32 count) {
    auto made = new_property(name, display_name, description);
    made->type = type ? clr::resolve(type) : nullptr;
    made->normalized = normalized != 0;
    made->count = count.has_value ? OptionalInt32{1, count.value} : OptionalInt32{0, 0};
    return made;
}

std::shared_ptr<PropertyModel> enum_property(const Text& name, const Text& display_name, const Text& description,
                                             ClrHandle enum_type, uint8_t array, OptionalInt32 count) {
    auto made = new_property(name, display_name, description);
    made->enum_type = model_or_null<EnumTypeModel>(enum_type, kEnumType.c_str());
    made->array = array != 0;
    made->count = count.has_value ? OptionalInt32{1, count.value} : OptionalInt32{0, 0};
    return made;
}

ClrHandle added(ClassTypeModel& owner, std::shared_ptr<PropertyModel> property) {
    owner.properties.push_back(property);
    return clr::new_handle(property);
}

void add_value(PropertyTableModel& table, const std::u16string& name, const VariantRef* value) {
    scene::Value kept = scene::value_of(value);
    for (auto& entry : table.values)
        if (entry.first == name) {
            entry.second = std::move(kept);
            return;
        }
    table.values.emplace_back(name, std::move(kept));
}

template <class T>
T& self(ClrHandle h, const std::string& type_name) {
    return clr::borrow_as<T>(h, type_name.c_str());
}

// The table held for a member that runs Python code (reading or building a
// value), which could release the handle the call came with.
std::shared_ptr<PropertyTableModel> held_table(ClrHandle h) {
    return model<PropertyTableModel>(h, kPropertyTable.c_str());
}

std::u16string required(const StringRef* text, const char* parameter) {
    return scene::required_text(text, parameter);
}

void register_factories() {
    set_factory<MetadataModel>(kMetadata);
    set_factory<ClassTypeModel>(kClassType);
    set_factory<EnumTypeModel>(kEnumType);
    set_factory<EnumValueModel>(kEnumValue);
    set_factory<PropertyModel>(kProperty);
    set_factory<PropertyTableModel>(kPropertyTable);
}

void register_members() {
    // StructuralMetadata
    catalogue::define(kMetadata, "ctor_000_StructuralMetadata", +[]() {
        return clr::guard<ClrHandle>(nullptr, [] { return clr::new_handle(make<MetadataModel>(kMetadata)); });
    });
    catalogue::define(kMetadata, "call_000_CreateClass", +[](ClrHandle h, const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto& metadata = self<MetadataModel>(h, kMetadata);
            auto made = make<ClassTypeModel>(kClassType);
            made->name = text_argument(name);
            metadata.classes.push_back(made);
            return clr::new_handle(made);
        });
    });
    catalogue::define(kMetadata, "call_000_CreateEnum", +[](ClrHandle h, const StringRef* name) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto& metadata = self<MetadataModel>(h, kMetadata);
            auto made = make<EnumTypeModel>(kEnumType);
            made->name = text_argument(name);
            metadata.enums.push_back(made);
            return clr::new_handle(made);
        });
    });
    catalogue::define(kMetadata, "call_000_CreatePropertyTable",
                      +[](ClrHandle h, const StringRef* name, ClrHandle clazz) {
                          return clr::guard<ClrHandle>(nullptr, [&] {
                              auto& metadata = self<MetadataModel>(h, kMetadata);
                              auto made = make<PropertyTableModel>(kPropertyTable);
                              made->name = text_argument(name);
                              made->meta_class = model_or_null<ClassTypeModel>(clazz, kClassType.c_str());
                              metadata.property_tables.push_back(made);
                              return clr::new_handle(made);
                          });
                      });
    // The metadata's own tables, live: create_property_table appends to it.
    catalogue::define(kMetadata, "get_PropertyTables", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return list_property<PropertyTableList>(h, kMetadata, &MetadataModel::property_tables_list, "B1D1E244")
                .pointer;
        });
    });
    catalogue::define(kMetadata, "call_000_Attach", +[](ClrHandle h, ClrHandle scene_handle) {
        clr::guard_void([&] {
            std::shared_ptr<MetadataModel> metadata = model<MetadataModel>(h, kMetadata.c_str());
            if (!scene_handle)
                scene::throw_argument_null("scene");
            model<scene::SceneModel>(scene_handle, scene::kSceneType)->structural_metadata = metadata;
        });
    });
    catalogue::define(kMetadata, "call_000_From", +[](ClrHandle scene_handle) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto found = model_or_null<scene::SceneModel>(scene_handle, scene::kSceneType);
            return found ? clr::new_handle(found->structural_metadata) : ClrHandle{nullptr};
        });
    });

    // ClassType
    catalogue::define(kClassType, "ctor_000_ClassType",
                      +[](const StringRef* name, const StringRef* display_name, const StringRef* description,
                          const HandleRef* properties) {
                          return clr::guard<ClrHandle>(nullptr, [&] {
                              auto made = make<ClassTypeModel>(kClassType);
                              made->name = text_argument(name);
                              made->display_name = text_argument(display_name);
                              made->description = text_argument(description);
                              if (!read_items(properties, 1, 27, kProperty, made->properties))
                                  return ClrHandle{nullptr};
                              return clr::new_handle(made);
                          });
                      });
    catalogue::define(kClassType, "call_000_AddProperty",
                      +[](ClrHandle h, const StringRef* name, ClrHandle type, uint8_t array, OptionalInt32 count) {
                          return clr::guard<ClrHandle>(nullptr, [&] {
                              return added(self<ClassTypeModel>(h, kClassType),
                                           enum_property(text_argument(name), std::nullopt, std::nullopt, type,
                                                         array, count));
                          });
                      });
    catalogue::define(kClassType, "call_001_AddProperty",
                      +[](ClrHandle h, const StringRef* name, const StringRef* display_name,
                          const StringRef* description, ClrHandle type, uint8_t array, OptionalInt32 count) {
                          return clr::guard<ClrHandle>(nullptr, [&] {
                              return added(self<ClassTypeModel>(h, kClassType),
                                           enum_property(text_argument(name), text_argument(display_name),
                                                         text_argument(description), type, array, count));
                          });
                      });
    catalogue::define(kClassType, "call_002_AddProperty",
                      +[](ClrHandle h, const StringRef* name, const StringRef* display_name,
                          const StringRef* description, ClrHandle type, uint8_t normalized, OptionalInt32 count) {
                          return clr::guard<ClrHandle>(nullptr, [&] {
                              return added(self<ClassTypeModel>(h, kClassType),
                                           typed_property(text_argument(name), text_argument(display_name),
                                                          text_argument(description), type, normalized, count));
                          });
                      });
    catalogue::define(kClassType, "call_003_AddProperty", +[](ClrHandle h, const StringRef* name, ClrHandle type) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return added(self<ClassTypeModel>(h, kClassType),
                         typed_property(text_argument(name), std::nullopt, std::nullopt, type, 0, {0, 0}));
        });
    });
    catalogue::define(kClassType, "call_004_AddProperty", +[](ClrHandle h, ClrHandle property) {
        clr::guard_void([&] {
            auto& owner = self<ClassTypeModel>(h, kClassType);
            if (!property)
                scene::throw_argument_null("property");
            owner.properties.push_back(model<PropertyModel>(property, kProperty.c_str()));
        });
    });
    catalogue::define(kClassType, "get_Properties", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return list_property<PropertyList>(h, kClassType, &ClassTypeModel::properties_list, "3F98BF94");
        });
    });
    catalogue::define(kClassType, "get_Name", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return text_result(self<ClassTypeModel>(h, kClassType).name); });
    });
    catalogue::define(kClassType, "get_DisplayName", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr,
                                     [&] { return text_result(self<ClassTypeModel>(h, kClassType).display_name); });
    });
    catalogue::define(kClassType, "set_DisplayName", +[](ClrHandle h, const StringRef* value) {
        clr::guard_void([&] { self<ClassTypeModel>(h, kClassType).display_name = text_argument(value); });
    });
    catalogue::define(kClassType, "get_Description", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr,
                                     [&] { return text_result(self<ClassTypeModel>(h, kClassType).description); });
    });
    catalogue::define(kClassType, "set_Description", +[](ClrHandle h, const StringRef* value) {
        clr::guard_void([&] { self<ClassTypeModel>(h, kClassType).description = text_argument(value); });
    });

    // EnumType, EnumValue
    catalogue::define(kEnumType, "ctor_000_EnumType", +[](const StringRef* name, const HandleRef* values) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto made = make<EnumTypeModel>(kEnumType);
            made->name = text_argument(name);
            if (!read_items(values, 0, 26, kEnumValue, made->values))
                return ClrHandle{nullptr};
            return clr::new_handle(made);
        });
    });
    catalogue::define(kEnumType, "call_000_AddValue", +[](ClrHandle h, const StringRef* name, int32_t value) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto& owner = self<EnumTypeModel>(h, kEnumType);
            auto made = make<EnumValueModel>(kEnumValue);
            made->name = text_argument(name);
            made->value = value;
            owner.values.push_back(made);
            return clr::new_handle(made);
        });
    });
    catalogue::define(kEnumType, "get_Values", +[](ClrHandle h) {
        return clr::guard<HandleRef>(HandleRef{vantrel::kHandleObject, nullptr}, [&] {
            return list_property<EnumValueList>(h, kEnumType, &EnumTypeModel::values_list, "289FE3BD");
        });
    });
    catalogue::define(kEnumType, "get_Name", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return text_result(self<EnumTypeModel>(h, kEnumType).name); });
    });
    catalogue::define(kEnumValue, "ctor_000_EnumValue", +[](const StringRef* name, int32_t value) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto made = make<EnumValueModel>(kEnumValue);
            made->name = text_argument(name);
            made->value = value;
            return clr::new_handle(made);
        });
    });
    catalogue::define(kEnumValue, "get_Name", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return text_result(self<EnumValueModel>(h, kEnumValue).name); });
    });
    catalogue::define(kEnumValue, "get_Value", +[](ClrHandle h) {
        return clr::guard<int32_t>(0, [&] { return self<EnumValueModel>(h, kEnumValue).value; });
    });

    // Property
    catalogue::define(kProperty, "ctor_000_Property",
                      +[](const StringRef* name, const StringRef* display_name, const StringRef* description,
                          ClrHandle type, uint8_t normalized, OptionalInt32 count) {
                          return clr::guard<ClrHandle>(nullptr, [&] {
                              return clr::new_handle(typed_property(text_argument(name), text_argument(display_name),
                                                                    text_argument(description), type, normalized,
                                                                    count));
                          });
                      });
    catalogue::define(kProperty, "ctor_001_Property",
                      +[](const StringRef* name, const StringRef* display_name, const StringRef* description,
                          ClrHandle type, uint8_t array, OptionalInt32 count) {
                          return clr::guard<ClrHandle>(nullptr, [&] {
                              return clr::new_handle(enum_property(text_argument(name), text_argument(display_name),
                                                                   text_argument(description), type, array, count));
                          });
                      });
    catalogue::define(kProperty, "ctor_002_Property", +[](const StringRef* name, ClrHandle type) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            return clr::new_handle(typed_property(text_argument(name), std::nullopt, std::nullopt, type, 0, {0, 0}));
        });
    });
    catalogue::define(kProperty, "get_Name", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr, [&] { return text_result(self<PropertyModel>(h, kProperty).name); });
    });
    catalogue::define(kProperty, "get_DisplayName", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr,
                                     [&] { return text_result(self<PropertyModel>(h, kProperty).display_name); });
    });
    catalogue::define(kProperty, "set_DisplayName", +[](ClrHandle h, const StringRef* value) {
        clr::guard_void([&] { self<PropertyModel>(h, kProperty).display_name = text_argument(value); });
    });
    catalogue::define(kProperty, "get_Description", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr,
                                     [&] { return text_result(self<PropertyModel>(h, kProperty).description); });
    });
    catalogue::define(kProperty, "set_Description", +[](ClrHandle h, const StringRef* value) {
        clr::guard_void([&] { self<PropertyModel>(h, kProperty).description = text_argument(value); });
    });
    catalogue::define(kProperty, "get_Type", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr, [&] { return clr::new_handle(self<PropertyModel>(h, kProperty).type); });
    });
    catalogue::define(kProperty, "get_EnumType", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(nullptr,
                                     [&] { return clr::new_handle(self<PropertyModel>(h, kProperty).enum_type); });
    });
    catalogue::define(kProperty, "set_EnumType", +[](ClrHandle h, ClrHandle value) {
        clr::guard_void([&] {
            auto& property = self<PropertyModel>(h, kProperty);
            property.enum_type = model_or_null<EnumTypeModel>(value, kEnumType.c_str());
        });
    });
    catalogue::define(kProperty, "get_Normalized", +[](ClrHandle h) {
        return clr::guard<uint8_t>(0, [&] { return uint8_t{self<PropertyModel>(h, kProperty).normalized}; });
    });
    catalogue::define(kProperty, "set_Normalized", +[](ClrHandle h, uint8_t value) {
        clr::guard_void([&] { self<PropertyModel>(h, kProperty).normalized = value != 0; });
    });
    catalogue::define(kProperty, "get_Count", +[](ClrHandle h) {
        return clr::guard<OptionalInt32>(OptionalInt32{0, 0}, [&] { return self<PropertyModel>(h, kProperty).count; });
    });
    catalogue::define(kProperty, "set_Count", +[](ClrHandle h, OptionalInt32 value) {
        clr::guard_void([&] {
            self<PropertyModel>(h, kProperty).count =
                value.has_value ? OptionalInt32{1, value.value} : OptionalInt32{0, 0};
        });
    });

    // PropertyTable
    catalogue::define(kPropertyTable, "ctor_000_PropertyTable", +[](const StringRef* name, ClrHandle mclass) {
        return clr::guard<ClrHandle>(nullptr, [&] {
            auto made = make<PropertyTableModel>(kPropertyTable);
            made->name = text_argument(name);
            made->meta_class = model_or_null<ClassTypeModel>(mclass, kClassType.c_str());
            return clr::new_handle(made);
        });
    });
    catalogue::define(kPropertyTable, "call_000_AddValue",
                      +[](ClrHandle h, ClrHandle property, const VariantRef* value) {
                          clr::guard_void([&] {
                              auto table = held_table(h);
                              if (!property)
                                  scene::throw_argument_null("prop");
                              const Text name = model<PropertyModel>(property, kProperty.c_str())->name;
                              if (!name)
                                  scene::throw_argument_null("prop.Name");
                              add_value(*table, *name, value);
                          });
                      });
    catalogue::define(kPropertyTable, "call_001_AddValue",
                      +[](ClrHandle h, const StringRef* prop_name, const VariantRef* value) {
                          clr::guard_void([&] {
                              auto table = held_table(h);
                              add_value(*table, required(prop_name, "propName"), value);
                          });
                      });
    catalogue::define(kPropertyTable, "call_000_GetValue", +[](ClrHandle h, const StringRef* name) {
        return clr::guard<PyObject*>(nullptr, [&]() -> PyObject* {
            auto table = held_table(h);
            const std::u16string wanted = required(name, "name");
            for (const auto& entry : table->values)
                if (entry.first == wanted) {
                    // A copy: building may run Python code, which may edit
                    // the table.
                    const scene::Value found = entry.second;
                    PyObject* built = scene::build_value(found);
                    if (!built && found.kind != scene::Value::Null)
                        clr::throw_python_error("System.InvalidCastException");
                    return built;
                }
            return nullptr;
        });
    });
    catalogue::define(kPropertyTable, "get_Name", +[](ClrHandle h) {
        return clr::guard<PyObject*>(nullptr,
                                     [&] { return text_result(self<PropertyTableModel>(h, kPropertyTable).name); });
    });
    catalogue::define(kPropertyTable, "get_MetaClass", +[](ClrHandle h) {
        return clr::guard<ClrHandle>(
            nullptr, [&] { return clr::new_handle(self<PropertyTableModel>(h, kPropertyTable).meta_class); });
    });
}

// ---------------------------------------------------------------------------
// The test control's texts
// ---------------------------------------------------------------------------

std::string name_of(const std::shared_ptr<clr::Object>& object) {
    return object ? clr::utf8(object->ToString()) : std::string("null");
}

std::string text_of(const Text& text) { return text ? "'" + clr::utf8(*text) + "'" : std::string("null"); }

template <class T>
std::string names(const std::vector<std::shared_ptr<T>>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? ", " : "") + name_of(items[i]);
    return text + "]";
}

std::string describe(clr::Object& object) {
    if (auto* metadata = clr::cast_to<MetadataModel>(object))
        return "classes=" + names(metadata->classes) + " enums=" + names(metadata->enums) +
               " tables=" + names(metadata->property_tables);
    if (auto* type = clr::cast_to<ClassTypeModel>(object))
        return "name=" + text_of(type->name) + " display_name=" + text_of(type->display_name) +
               " description=" + text_of(type->description) + " properties=" + names(type->properties);
    if (auto* type = clr::cast_to<EnumTypeModel>(object)) {
        std::string text = "name=" + text_of(type->name) + " values=[";
        for (size_t i = 0; i < type->values.size(); ++i)
            text += (i ? ", " : "") +
                    (type->values[i] ? name_of(type->values[i]) + "=" + std::to_string(type->values[i]->value)
                                     : std::string("null"));
        return text + "]";
    }
    if (auto* property = clr::cast_to<PropertyModel>(object))
        return "name=" + text_of(property->name) + " type=" + name_of(property->type) +
               " enum_type=" + name_of(property->enum_type) + " normalized=" + std::to_string(property->normalized) +
               " array=" + std::to_string(property->array) +
               " count=" + (property->count.has_value ? std::to_string(property->count.value) : std::string("none"));
    if (auto* table = clr::cast_to<PropertyTableModel>(object)) {
        std::string text = "name=" + text_of(table->name) + " class=" + name_of(table->meta_class) + " values=[";
        for (size_t i = 0; i < table->values.size(); ++i)
            text += (i ? ", " : "") + clr::utf8(table->values[i].first);
        return text + "]";
    }
    return "not glTF metadata";
}

} // namespace
} // namespace gltf

void register_gltf_metadata() {
    gltf::register_factories();
    gltf::register_members();
}

} // namespace bridge

extern "C" CLR_API const char* standin_gltf_describe(void* handle) {
    static std::string text;
    try {
        text = bridge::gltf::describe(clr::borrow(handle));
    } catch (const clr::NetException& error) {
        text = error.type;
    }
    return text.c_str();
}
