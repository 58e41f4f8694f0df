"""The registration rows (class_rows.inc): the enum classes, interface types,
classes and generic types in the order registration.txt gives, each class
followed by the classes nested in it. Faults name their line of
registration.txt."""
from catalogue import CatalogueError

NOTE = "// Generated from the catalogue; do not edit."


class RowWriter(object):
    def __init__(self, catalogue, submodules, path, generic=None):
        self.catalogue = catalogue
        # The types of generic.txt (generic.py), registered like reference classes.
        self.generic = generic
        # registration.txt, named by the faults that have no line of their own.
        self.path = path
        self.by_name = catalogue.by_name
        self.submodules = submodules

    def module_id(self, module, where):
        if module not in self.submodules:
            raise CatalogueError(where, "%s is not a module of VANTREL_SUBMODULES" % module)
        return self.submodules[module]

    def registration_order(self, modules):
        """Every registered name as (module, name, tag, where), in registration
        order. Each module keeps its own order; the enum classes come in their
        creation order, each after what precedes it in its module; the rest of
        each module follows, root module first."""
        queues = dict((module, list(items)) for module, items in modules)
        order = []

        def flush(module, until=None):
            queue = queues.get(module)
            if queue is None:
                raise CatalogueError(self.path, "the module %s of an enum class has no 'module' line" % module)
            while queue:
                name, tag, where = queue.pop(0)
                order.append((module, name, tag, where))
                if name == until:
                    return
            if until is not None:
                raise CatalogueError(self.path, "the enum class %s is not listed in %s" % (until, module))

        for enum in self.catalogue.enums:
            flush(enum["module"], enum["name"])
        for module, _ in modules:
            flush(module)
        return order

    def rows(self, modules):
        out = [NOTE]
        registered = set()
        for module, name, tag, where in self.registration_order(modules):
            if tag == "enum":
                out.append("VANTREL_ENUM_ROW(%s)," % name)
                continue
            if tag == "interface":
                # Made at start-up from its PyType_Spec (interface_types.h).
                entry = self.by_name.get(name)
                if entry is not None and (entry.kind != "interface" or entry.module != module):
                    raise CatalogueError(where, "%s is registered as an interface of %s but catalogued as a %s "
                                                "class of %s" % (name, module, entry.kind, entry.module))
                registered.add(name)
                out.append("VANTREL_INTERFACE_ROW(%s, %s)," % (name, self.module_id(module, where)))
                continue
            entry = self.by_name.get(name)
            if entry is None:
                row = self.generic.row(name, self.module_id(module, where)) if self.generic is not None else None
                if row is not None:
                    out.append(row)
                continue
            if entry.outer is not None:
                raise CatalogueError(where, "%s is a nested class: it is registered after %s, not listed"
                                     % (name, entry.outer))
            if entry.module != module:
                raise CatalogueError(where, "%s is registered in %s but catalogued in %s" % (name, module,
                                                                                             entry.module))
            if entry.base is not None and entry.base not in registered:
                raise CatalogueError(where, "%s is registered before its base %s" % (name, entry.base))
            self.class_rows(entry, out, registered, where)
        missing = [entry for entry in self.catalogue.classes if entry.name not in registered]
        if missing:
            raise CatalogueError(missing[0].where, "%s is not in the registration order" % ", ".join(
                entry.name for entry in missing))
        return "\n".join(out) + "\n"

    def class_rows(self, entry, out, registered, where):
        """The row of a class, then those of the classes nested in it (stored
        in its dictionary once it is registered), in catalogue order."""
        registered.add(entry.name)
        kind = "RowKind::ValueType" if entry.kind == "value" else "RowKind::ReferenceType"
        outer = "nullptr"
        if entry.outer is not None:
            if entry.base is not None and entry.base not in registered:
                raise CatalogueError(entry.where, "%s is registered before its base %s" % (entry.name, entry.base))
            kind = "RowKind::NestedType"
            outer = "&%s_Type" % self.by_name[entry.outer].c_name
        has_consts = any(slot.kind == "const" and slot.disabled is None for slot in entry.slots)
        installer = "%s_install_static_fields" % entry.c_name if has_consts else "nullptr"
        out.append('{%s, %s, "%s", &%s_Type, %s, %s, nullptr, 0},' % (
            kind, self.module_id(entry.module, entry.where), entry.short_name, entry.c_name, outer, installer))
        for nested in self.catalogue.classes:
            if nested.outer == entry.name:
                self.class_rows(nested, out, registered, where)
