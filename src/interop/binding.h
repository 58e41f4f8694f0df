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
// helper class's binding table.
struct ReadinessDependency {
    const TypeReadiness* readiness = nullptr;
    const BindingTableBase* table = nullptr;

    ReadinessDependency(const TypeReadiness& r) : readiness(&r) {}
    ReadinessDependency(const BindingTableBase& t) : table(&t) {}
};

// First failure wins: the own table, then the dependencies in order.
TypeReadiness make_readiness(const BindingTableBase* own, std::initializer_list<ReadinessDependency> dependencies);

// The accessor of a binding table, as a readiness chain names it.
using TableAccessor = const BindingTableBase& (*)();

// Any accessor `const BindingTable<N>& name()` as a TableAccessor:
//   table_accessor<&SiApiEnumerable_A8761733_binding_table>
template <auto Accessor>
const BindingTableBase& table_accessor() {
    return Accessor();
}

// The readiness of a chain of tables: the own table, then the dependencies
// in order. A table is filled only when every table before it is usable, so
// the first failure also ends the fills (a failed table never makes the ones
// after it ask the host).
TypeReadiness chain_readiness(TableAccessor own, std::initializer_list<TableAccessor> dependencies);

// 0 when ready; otherwise raises TypeError with the message (chained under
// "one or more refereced type is not initialized" when a dependency failed)
// and returns -1.
int ensure_type_ready(const TypeReadiness& readiness);

} // namespace vantrel
