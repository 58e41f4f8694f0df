// Filling binding tables by name on a class's first use, and the readiness
// checks and texts of the types that depend on them.
#include "interop/binding.h"

#include "host/clr_host.h"
#include "host/host_tables.h"
#include "interop/errors.h"

namespace vantrel {

// Resolves a class's .NET methods into its table of slots and turns any failure into a Python
// TypeError when the type is used. A failed lookup is stored in the table, make_readiness
// condenses that and the state of the dependencies into one record, and ensure_type_ready raises
// from it. ExchangeHost must be resolved first, because the assembly name comes from there.
bool resolve_delegate(BindingTableBase& table, const char* class_name, const char* method, void** slot) {
    int code = host::clr_host().create_delegate(table.assembly, class_name, method, slot);
    if (code == 0) return true;
    table.error_text = format_delegate_error(table.assembly, class_name, method, code);
    table.failed = true;
    return false;
}

void fill_binding_table(BindingTableBase& table, const char* class_name, const char* const* names, size_t count,
                        void** slots) {
    // The old outcome is wiped first, so a table can be filled again after a failure.
    table.error_text.clear();
    table.failed = false;
    table.assembly = exchange_host().assembly_name();
    for (size_t i = 0; i < count; ++i) {
        // names[i] belongs to slots[i], so both arrays must hold count entries in the same order.
        // Filling stops at the first failure and leaves later slots untouched.
        if (!resolve_delegate(table, class_name, names[i], &slots[i])) return;
    }
}

TypeReadiness make_readiness(const BindingTableBase* own, std::initializer_list<ReadinessDependency> dependencies) {
    // The type's own failure takes precedence and is marked as not coming from a dependency.
    if (own != nullptr && own->failed) return TypeReadiness{true, false, own->error_text};
    for (const ReadinessDependency& dependency : dependencies) {
        // Within a dependency the function is preferred to the stored pointer. The first failure
        // in list order supplies the message, and a null record or table counts as ready.
        const TypeReadiness* readiness =
            dependency.readiness_of != nullptr ? dependency.readiness_of() : dependency.readiness;
        if (readiness != nullptr && readiness->failed) return TypeReadiness{true, true, readiness->message};
        const BindingTableBase* table = dependency.table_of != nullptr ? dependency.table_of() : dependency.table;
        if (table != nullptr && table->failed) return TypeReadiness{true, true, table->error_text};
    }
    return TypeReadiness{};
}

int ensure_type_ready(const TypeReadiness& readiness) {
    if (!readiness.failed) return 0;
    PyErr_SetString(PyExc_TypeError, readiness.message.c_str());
    // The dependency's own message is set first, so it is already pending when raise_chained adds
    // the general one.
    if (readiness.dependency_failed) raise_chained(PyExc_TypeError, "one or more refereced type is not initialized");
    return -1;
}

} // namespace vantrel
