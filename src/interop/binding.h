// Binding tables and type readiness.
//
// The delegates of one .NET bridge class live in one process-wide
// BindingTable, resolved by name on the first use of the class and never
// refilled: the first name that cannot be resolved stops the fill, leaves the
// later slots null and records its text. Every Python type keeps one
// TypeReadiness built from its own table and its dependencies (its base type's
// readiness, or the helper tables a collection uses); a failed readiness turns
// into a TypeError at every constructor, static member, class method, class
// constant and foreign-object conversion of the type.
#pragma once

#include <Python.h>

#include <array>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace vantrel {

struct BindingTableBase {
    const char* assembly = nullptr;
    bool failed = false;
    std::string error_text;
};

// N delegate slots in the fixed order of the class's names; generated code
// reads a delegate by its position.
template <size_t N>
struct BindingTable : BindingTableBase {
    std::array<void*, N> slots{};

    template <typename Fn>
    Fn get(size_t index) const {
        return reinterpret_cast<Fn>(slots[index]);
    }
};

// Resolves one name of a .NET class into a slot; on failure records the
// delegate error text in the table and returns false.
bool resolve_delegate(BindingTableBase& table, const char* class_name, const char* method, void** slot);

// The fill: assembly name from ExchangeHost, then every name in order,
// stopping at the first failure.
void fill_binding_table(BindingTableBase& table, const char* class_name, const char* const* names, size_t count,
                        void** slots);

template <size_t N>
BindingTable<N> make_binding_table(const char* class_name, const char* const (&names)[N]) {
    BindingTable<N> table;
    fill_binding_table(table, class_name, names, N, table.slots.data());
    return table;
}

struct TypeReadiness {
    bool failed = false;
    bool dependency_failed = false;
    std::string message;
};

// One dependency of a readiness record: another type's readiness, or a
// helper class's binding table; either one at hand, or its accessor, called
// only when the record gets that far (depends_on).
struct ReadinessDependency {
    const TypeReadiness* readiness = nullptr;
    const BindingTableBase* table = nullptr;
    const TypeReadiness* (*readiness_of)() = nullptr;
    const BindingTableBase* (*table_of)() = nullptr;

    ReadinessDependency(const TypeReadiness& r) : readiness(&r) {}
    ReadinessDependency(const BindingTableBase& t) : table(&t) {}
    ReadinessDependency(const TypeReadiness* (*accessor)()) : readiness_of(accessor) {}
    ReadinessDependency(const BindingTableBase* (*accessor)()) : table_of(accessor) {}
};

// A dependency reached through its accessor (`X_readiness` or
// `X_binding_table`), which builds it on first use: a record whose own table
// failed never builds the ones after it.
template <auto Accessor>
ReadinessDependency depends_on() {
    using Result = std::decay_t<decltype(Accessor())>;
    if constexpr (std::is_same_v<Result, TypeReadiness>) {
        return ReadinessDependency(+[]() -> const TypeReadiness* { return &Accessor(); });
    } else {
        return ReadinessDependency(+[]() -> const BindingTableBase* { return &Accessor(); });
    }
}

// First failure wins: the own table, then the dependencies in order; a
// dependency is examined (and built) only when everything before it is sound.
TypeReadiness make_readiness(const BindingTableBase* own, std::initializer_list<ReadinessDependency> dependencies);

// 0 when ready; otherwise raises TypeError with the message (chained under
// "one or more refereced type is not initialized" when a dependency failed)
// and returns -1.
int ensure_type_ready(const TypeReadiness& readiness);

} // namespace vantrel
