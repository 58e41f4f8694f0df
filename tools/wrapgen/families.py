"""The generic families the classes lean on, generated from catalogue data
into sources of their own: the SiApiEnumerable_<H> tables of
"Zantor.WrpGen.Generic" (enumerables.h, enumerables.cpp), one per hash for
every type of that hash.

A table binds the delegates its `enumerable <H> ...` line of generic.txt
names. A hash without such a line binds "GetEnumerator" when a class of it is
iterated (`enumerable <H>`) and "btp_IsAssignable" when it is an
argument-only IEnumerable (`argtable SiApiEnumerable_<H>`), in that order.
"""

GENERIC_CLASS = "Zantor.WrpGen.Generic.SiApiEnumerable_%s"
NOTE = "// Generated from the catalogue; do not edit."


class EnumerableTables(object):
    def __init__(self, catalogue, generic=None):
        self._names = {}
        self.hashes = []
        # generic.txt first: its delegate sets are the tables' (generic.py
        # checks that they hold what the classes and argtables need).
        for hash_, names in sorted(generic.enumerables.items()) if generic is not None else []:
            for name in names:
                self._add(hash_, name)
        for entry in catalogue.classes:
            if entry.enumerable:
                self._add(entry.enumerable, "GetEnumerator")
        for declaration in catalogue.argtables:
            family, hash_ = declaration.name[len("SiApi"):].split("_")
            if family == "Enumerable":
                self._add(hash_, "btp_IsAssignable")

    def _add(self, hash_, name):
        if hash_ not in self._names:
            self._names[hash_] = []
            self.hashes.append(hash_)
        if name not in self._names[hash_]:
            self._names[hash_].append(name)
            self._names[hash_].sort(key=["GetEnumerator", "btp_IsAssignable"].index)

    def names(self, hash_):
        return self._names[hash_]

    def index(self, hash_, name):
        return self._names[hash_].index(name)

    def header(self):
        out = [NOTE, "#pragma once", "", '#include "interop/binding.h"', "", "namespace vantrel {", ""]
        for hash_ in self.hashes:
            out.append("// %s (%s)" % (GENERIC_CLASS % hash_, ", ".join(self._names[hash_])))
            out.append("const BindingTable<%d>& SiApiEnumerable_%s_binding_table();" % (len(self._names[hash_]),
                                                                                         hash_))
        out += ["", "} // namespace vantrel"]
        return "\n".join(out) + "\n"

    def source(self):
        out = [NOTE, '#include "enumerables.h"', "", "namespace vantrel {", ""]
        for hash_ in self.hashes:
            names = self._names[hash_]
            out.append("const BindingTable<%d>& SiApiEnumerable_%s_binding_table() {" % (len(names), hash_))
            out.append("    static const char* const names[] = {%s};" % ", ".join('"%s"' % n for n in names))
            out.append('    static const BindingTable<%d> table = make_binding_table("%s", names);' % (
                len(names), GENERIC_CLASS % hash_))
            out.append("    return table;\n}\n")
        out.append("} // namespace vantrel")
        return "\n".join(out) + "\n"
