"""The stand-in bridge's delegate table: for each catalogue file one source
holding the lines of its classes (standin_<stem>.cpp), and the list of those
parts (standin_catalogue.inc) that catalogue_bridge.cpp reads. One line per
class and one per delegate, each parameter and result as its type word's
code:

    class|<bridge class>|<.NET type>|<kind>|<.NET base or ->
    slot|<delegate>|<member kind>|<Python name>|<code>,<code>...|<result code>
"""
from catalogue import WRAPPER_INTERFACE, CatalogueError
from typemap import TypeUse, dotnet_module

NOTE = "// Generated from the catalogue; do not edit."

# The fixed btp_ delegates: (instance, parameters, result); %(net)s is the
# class's .NET type.
TAILS = {
    "btp_TypeOf": ("", "out:obj:System.Type", "i32"),
    "btp_CastTo": ("", "ref:%(net)s,out:obj:%(net)s", "i32"),
    "btp_CastFrom": ("h", "obj:System.Type,out:obj:System.Object", "i32"),
    "btp_ReInterpretObj": ("", "obj:System.Object,out:obj:%(net)s", "i32"),
    "btp_CastAs": ("", "ref:%(net)s,out:obj:%(net)s", "i32"),
    "btp_IsAssignable": ("", "ref:%(net)s", "i32"),
    "btp_GetTpExtraBind": ("", "", "ptr"),
    "btp_GetTpExtraTie": ("", "", "ptr"),
}
# Reference objects reach btp_CastAs and btp_IsAssignable as bare handles.
BARE_TAILS = dict(TAILS, btp_CastAs=("", "obj:%(net)s,out:obj:%(net)s", "i32"),
                  btp_IsAssignable=("", "obj:%(net)s", "i32"))


def dotnet_name(entry):
    """The .NET type the stand-in runtime models for a wrapped class."""
    return "%s.%s" % (dotnet_module(entry.module), entry.name)


class StandinWriter(object):
    def __init__(self, catalogue, types):
        self.catalogue = catalogue
        self.types = types

    def slot_line(self, entry, slot):
        params = ["h"] if slot.has_instance or slot.kind == "item" else []
        if slot.kind == "item":
            params.append("i32")
            if slot.delegate == "btp_SqGetItem":
                params.append("out:" + self.types.word(slot.result).standin_code())
            else:
                params.append(self.types.word(slot.params[0].type).standin_code())
            result = "i32"
        elif slot.disabled is not None:
            # Its types may not be wrapped yet: what the types are known for.
            params.extend(self.disabled_code(param) for param in slot.params)
            result = self.disabled_result(entry, slot)
        else:
            params.extend(argument.standin for argument in self.types.arguments(slot))
            result = self.types.result(slot).standin
        return "slot|%s|%s|%s|%s|%s" % (slot.delegate, slot.kind, slot.name or "", ",".join(params), result)

    def disabled_code(self, param):
        """A disabled slot's parameter: its code where its word allows the
        use, else "unknown:<type>" (a pointer to the stand-in)."""
        try:
            return self.types.argument(param).standin
        except (KeyError, TypeUse):
            return "unknown:" + param.type

    def disabled_result(self, entry, slot):
        try:
            return self.types.result(slot).standin
        except CatalogueError:
            return "unknown:" + slot.result

    def class_lines(self, entry):
        base = dotnet_name(self.catalogue.by_name[entry.base]) if entry.base else "-"
        lines = ["class|%s|%s|%s|%s" % (entry.bridge, dotnet_name(entry), entry.kind, base)]
        lines += [self.slot_line(entry, slot) for slot in entry.slots]
        tails = TAILS if entry.kind in ("value", WRAPPER_INTERFACE) else BARE_TAILS
        for name in entry.tail_names():
            instance, params, result = tails[name]
            joined = ",".join(part for part in (instance, params % {"net": dotnet_name(entry)}) if part)
            lines.append("slot|%s|btp||%s|%s" % (name, joined, result))
        return lines

    def part(self, stem):
        """standin_<stem>.cpp: the lines of one catalogue file."""
        lines = []
        for declaration in self.catalogue.declarations_of(stem):
            lines += self.types.word(declaration.name).standin_lines()
        for entry in self.catalogue.classes_of(stem):
            # The implementable interfaces are served by the bridge itself.
            if entry.kind != "interface":
                lines += self.class_lines(entry)
        return "%s\n// (%s.cat)\nextern const char standin_catalogue_%s[];\nconst char standin_catalogue_%s[] = " \
               "R\"CATALOGUE(\n%s\n)CATALOGUE\";\n" % (NOTE, stem, stem, stem, "\n".join(lines))

    def parts(self):
        """standin_catalogue.inc: the parts, for catalogue_bridge.cpp; the
        generic bridge classes (standin_generic.cpp) come last."""
        stems = list(self.catalogue.stems) + ["generic"]
        out = [NOTE]
        out += ["extern const char standin_catalogue_%s[];" % stem for stem in stems]
        out.append("const char* const kCatalogueParts[] = {%s};" % ", ".join(
            ["standin_catalogue_%s" % stem for stem in stems] + ["nullptr"]))
        return "\n".join(out) + "\n"
