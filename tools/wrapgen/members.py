"""The functions of a class's members: one small function per constructor,
method, property, constant and item access that converts the arguments,
calls the delegate through its exact C signature and boxes the result. The
type words (typemap.py) say how each argument and result crosses; this module
only arranges the calls: overload dispatch, the readiness check of static
members, out parameters, cleanups, and the bound handle of interface members.
"""
from typemap import OutArgument


def c_string(text):
    """A C string literal of the text."""
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def indent(lines, depth):
    return [("    " * depth + line) if line else "" for line in lines]


class MemberWriter(object):
    def __init__(self, types):
        self.types = types

    # -- names ---------------------------------------------------------------

    @staticmethod
    def self_expression(entry):
        # An implementable interface's member works on the handle of a bound instance.
        return "handle" if entry.kind == "interface" else "handle_of(self)"

    def dispatched(self, slots):
        """The overloads a member tries, in slot order, each with its
        arguments: the active ones, and the disabled ones that wait for a class
        not catalogued yet (typemap's waiting_arguments), which keep their
        place and are parsed for their failure texts only. None for a member
        without an active overload: it is left out."""
        if all(slot.disabled is not None for slot in slots):
            return None
        tried = []
        for slot in slots:
            if slot.disabled is None:
                tried.append((slot, None))
                continue
            waiting = self.types.waiting_arguments(slot)
            if waiting is not None:
                tried.append((slot, waiting))
        return tried

    def is_noargs(self, slots):
        tried = self.dispatched(slots)
        return len(tried) == 1 and not tried[0][0].params

    def listing(self, entry):
        """The method entries (name, function, flags) and property entries
        (name, getter, setter) of a class's own members, in table order."""
        methods = []
        for name, slots in entry.members("method"):
            if all(slot.disabled is not None for slot in slots):
                continue
            flags = "METH_NOARGS" if self.is_noargs(slots) else "METH_VARARGS | METH_KEYWORDS"
            if slots[0].kind == "static":
                flags += " | METH_STATIC"
            methods.append((name, "%s_method_%s" % (entry.c_name, name), flags))
        setters = set(slot.name for slot in entry.slots if slot.kind == "set" and slot.disabled is None)
        getset = []
        for slot in entry.slots:
            if slot.kind == "get" and slot.disabled is None:
                getset.append((slot.name, "%s_get_%s" % (entry.c_name, slot.name),
                               "%s_set_%s" % (entry.c_name, slot.name) if slot.name in setters else "nullptr"))
        return methods, getset

    # -- calls ---------------------------------------------------------------

    def delegate_type(self, slot, arguments, result):
        params = ["void*"] if slot.has_instance else []
        params.extend(argument.c_type for argument in arguments)
        return "%s (*)(%s)" % (result.c_type, ", ".join(params))

    def call_expression(self, entry, slot, arguments, result):
        args = [self.self_expression(entry)] if slot.has_instance else []
        args.extend(argument.passed for argument in arguments)
        # A re-bound overload calls the slot of the base interface's table.
        owner = slot.owner_entry
        return "%s_binding_table().get<%s>(%d)(%s)" % (owner.c_name, self.delegate_type(slot, arguments, result),
                                                       slot.index, ", ".join(args))

    def parse_lines(self, slot, arguments, single, fail):
        """The keyword list and the parse of one overload; the parse line is
        left open for the caller (`if (...) {`)."""
        keywords = "".join('"%s", ' % param.name for param in slot.params)
        outputs = "".join(", %s, %s" % (argument.converter, argument.target) for argument in arguments)
        fmt = "O&" * len(arguments)
        lines = ["static const char* const keywords[] = {%snullptr};" % keywords]
        if single:
            lines.append('if (!PyArg_ParseTupleAndKeywords(args, kwargs, "%s", keyword_list(keywords)%s)) {'
                         % (fmt, outputs))
            lines.extend(indent(self.cleanups(arguments), 1))
            lines += ["    return %s;" % fail, "}"]
        else:
            lines.append("if (overloads.parse(keywords%s)) {" % outputs)
        return lines

    @staticmethod
    def cleanups(arguments):
        return [line for argument in arguments for line in argument.cleanup]

    def call_and_return(self, entry, slot, arguments, result, is_ctor):
        """The call of an overload whose arguments parsed, and its return."""
        expression = self.call_expression(entry, slot, arguments, result)
        cleanups = self.cleanups(arguments)
        if is_ctor:
            if not cleanups:
                return ["return finish_constructor(self, %s);" % expression]
            return ["ClrHandle handle = %s;" % expression] + cleanups + ["return finish_constructor(self, handle);"]
        outs = [argument for argument in arguments if isinstance(argument, OutArgument)]
        if not outs and not cleanups:
            if result.box is None:
                return [expression + ";", "return none_result();"]
            return ["return %s;" % result.boxed(expression)]
        # Call first, then release what the call borrowed, box the result and
        # store the out values.
        if result.box is None:
            lines = [expression + ";"] + cleanups
            value = "none_result()"
        else:
            lines = ["const auto result = %s;" % expression] + cleanups
            value = result.boxed("result")
        if not outs:
            return lines + ["return %s;" % value]
        lines.append("PyObject* value = %s;" % value)
        lines.append("if (value == nullptr) {")
        lines.extend("    " + out.release for out in outs if out.release)
        lines += ["    return nullptr;", "}"]
        for position, out in enumerate(outs):
            lines.append("if (store_out(%s, %s) < 0) {" % (out.var, out.box))
            lines.extend("    " + later.release for later in outs[position + 1:] if later.release)
            lines += ["    Py_DECREF(value);", "    return nullptr;", "}"]
        return lines + ["return value;"]

    def waiting_overload(self, slot, arguments):
        """A disabled overload in its own block: parsed for its failure text,
        never called (Overloads::refuse)."""
        keywords = "".join('"%s", ' % param.name for param in slot.params)
        outputs = "".join(", %s, %s" % (argument.converter, argument.target) for argument in arguments)
        lines = ["// %s waits for its types." % slot.delegate]
        lines += [line for argument in arguments for line in argument.locals]
        lines += ["static const char* const keywords[] = {%snullptr};" % keywords,
                  "overloads.refuse(keywords%s);" % outputs]
        lines += self.cleanups(arguments)
        return ["{"] + indent(lines, 1) + ["}"]

    def overload(self, entry, slot, single, is_ctor):
        """One overload in its own block: locals, parse, call, result."""
        arguments = self.types.arguments(slot)
        result = self.types.result(slot)
        fail = "-1" if is_ctor else "nullptr"
        lines = [line for argument in arguments for line in argument.locals]
        lines += self.parse_lines(slot, arguments, single, fail)
        body = self.call_and_return(entry, slot, arguments, result, is_ctor)
        if single:
            lines += body
        else:
            lines += indent(body, 1) + ["}"] + self.cleanups(arguments)
        return ["{"] + indent(lines, 1) + ["}"]

    # -- members -------------------------------------------------------------

    def bound_prelude(self, entry, slot, fail):
        """The first lines of an interface member: the handle of a bound
        instance, or the NotImplementedError of an unbound one (of the type
        itself, or of a subclass that does not define the member)."""
        return ["ClrHandle handle = nullptr;",
                "if (!bound_handle(self, &handle)) {",
                '    raise_unbound_member(self, %s_type, %s, "%s");' % (
                    entry.c_name, "false" if slot.kind == "method" else "true", entry.abstract_text(slot)),
                "    return %s;" % fail,
                "}"]

    def function(self, entry, name, slots, kind):
        """The function of a constructor or method (all its overloads)."""
        tried = self.dispatched(slots)
        active = [slot for slot, waiting in tried if waiting is None]
        is_ctor = kind == "ctor"
        c_name = "%s_%s" % (entry.c_name, "init" if is_ctor else "method_" + name)
        noargs = not is_ctor and self.is_noargs(slots)
        if is_ctor:
            head = "int %s(PyObject* self, PyObject* args, PyObject* kwargs) {" % c_name
        elif noargs:
            head = "PyObject* %s(PyObject* self, PyObject*) {" % c_name
        else:
            head = "PyObject* %s(PyObject* self, PyObject* args, PyObject* kwargs) {" % c_name
        body = []
        if kind == "static":
            body += ["(void)self;", "if (%s_ensure_ready() != 0) return nullptr;" % entry.c_name]
        if entry.kind == "interface":
            body += self.bound_prelude(entry, active[0], "nullptr")
        if noargs:
            slot = active[0]
            body += self.call_and_return(entry, slot, [], self.types.result(slot), False)
        elif len(tried) == 1:
            body += self.overload(entry, active[0], True, is_ctor)
        else:
            # The overloads in order, once more only when all failed: the
            # second pass parses the ones skipped for their shape, for the
            # failure texts (Overloads).
            tried_lines = []
            for slot, waiting in tried:
                if waiting is None:
                    tried_lines += self.overload(entry, slot, False, is_ctor)
                else:
                    tried_lines += self.waiting_overload(slot, waiting)
            body += ["Overloads overloads(args, kwargs);", "do {"] + indent(tried_lines, 1) + \
                ["} while (overloads.again());", "return overloads.%s();" % ("fail_int" if is_ctor else "fail")]
        return c_name, [head] + indent(body, 1) + ["}", ""]

    def getter(self, entry, slot):
        body = self.bound_prelude(entry, slot, "nullptr") if entry.kind == "interface" else []
        body += self.call_and_return(entry, slot, [], self.types.result(slot), False)
        return ["PyObject* %s_get_%s(PyObject* self, void*) {" % (entry.c_name, slot.name)] + indent(body, 1) + \
            ["}", ""]

    def setter(self, entry, slot):
        argument = self.types.arguments(slot)[0]
        cleanups = argument.cleanup
        body = ['if (value == nullptr) return refuse_property_deletion(self, "%s");' % slot.name]
        if entry.kind == "interface":
            body += self.bound_prelude(entry, slot, "-1")
        body += argument.locals
        if cleanups:
            body += ["if (!%s(value, %s)) {" % (argument.converter, argument.target)] + indent(cleanups, 1) + \
                ["    return -1;", "}"]
        else:
            body.append("if (!%s(value, %s)) return -1;" % (argument.converter, argument.target))
        body.append(self.call_expression(entry, slot, [argument], self.types.result(slot)) + ";")
        body += cleanups
        body.append("return PyErr_Occurred() ? -1 : 0;")
        return ["int %s_set_%s(PyObject* self, PyObject* value, void*) {" % (entry.c_name, slot.name)] + \
            indent(body, 1) + ["}", ""]

    def own_members(self, entry):
        """The functions of a class's own methods (in slot order) and
        properties; with the method and property entries of listing()."""
        lines = []
        for name, slots in entry.members("method"):
            if all(slot.disabled is not None for slot in slots):
                continue
            lines += self.function(entry, name, slots, slots[0].kind)[1]
        setters = dict((slot.name, slot) for slot in entry.slots if slot.kind == "set" and slot.disabled is None)
        for slot in entry.slots:
            if slot.kind != "get" or slot.disabled is not None:
                continue
            lines += self.getter(entry, slot)
            if slot.name in setters:
                lines += self.setter(entry, setters[slot.name])
        methods, getset = self.listing(entry)
        return lines, methods, getset

    def constructor(self, entry):
        """The tp_init of a class and its lines: init_without_constructor for
        a class without constructor slots; a NotImplementedError naming what
        they wait for when every constructor slot is disabled."""
        ctors = [slot for slot in entry.slots if slot.kind == "ctor"]
        if not ctors:
            return "init_without_constructor", []
        if not any(slot.disabled is None for slot in ctors):
            return self.unavailable_constructor(entry, ctors)
        return self.function(entry, "ctor", ctors, "ctor")

    def unavailable_text(self, entry, ctors):
        """What the constructors of a class wait for: the types they take that
        have no word yet, in slot order; else their disabled reasons."""
        missing = []
        for slot in ctors:
            for param in slot.params:
                if self.types.word(param.type) is None and param.type not in missing:
                    missing.append(param.type)
        if missing:
            return "the constructor of '%s' needs %s, which %s not wrapped yet" % (
                entry.full_name, ", ".join(missing), "is" if len(missing) == 1 else "are")
        return "the constructor of '%s' is not available yet: %s" % (
            entry.full_name, "; ".join(slot.disabled for slot in ctors))

    def unavailable_constructor(self, entry, ctors):
        """The tp_init of a class whose constructors all wait for types not
        wrapped yet: the class has constructors, none of them usable."""
        c_name = "%s_init" % entry.c_name
        text = self.unavailable_text(entry, ctors)
        return c_name, ["int %s(PyObject*, PyObject*, PyObject*) {" % c_name,
                        "    PyErr_SetString(PyExc_NotImplementedError, %s);" % c_string(text),
                        "    return -1;", "}", ""]

    def constants(self, entry):
        """The getters of the class constants and their table."""
        consts = [slot for slot in entry.slots if slot.kind == "const" and slot.disabled is None]
        lines = []
        for slot in consts:
            result = self.types.result(slot)
            lines += ["PyObject* %s_const_%s(PyObject*, void*) {" % (entry.c_name, slot.name),
                      "    if (%s_ensure_ready() != 0) return nullptr;" % entry.c_name,
                      "    return %s;" % result.boxed(self.call_expression(entry, slot, [], result)), "}", ""]
        if consts:
            lines.append("const StaticFieldEntry %s_static_fields[] = {" % entry.c_name)
            for slot in consts:
                lines.append('    {"%s", %s_const_%s, nullptr, nullptr, nullptr},' % (slot.name, entry.c_name,
                                                                                      slot.name))
            lines += ["};", ""]
        return lines, len(consts)

    def item_access(self, entry):
        """The sequence methods of item access (None when the class has none)."""
        items = dict((slot.delegate, slot) for slot in entry.slots if slot.kind == "item")
        if not items:
            return None, []
        getter = items["btp_SqGetItem"]
        setter = items.get("btp_SqSetItem")
        element = self.types.element(getter, setter)
        c = entry.c_name
        sequence = "%s_sequence" % c
        lines = ["PySequenceMethods %s = [] {" % sequence, "    PySequenceMethods methods{};",
                 "    methods.sq_item = item_get<%s_class, %s, %d>;" % (c, element.traits, getter.index)]
        if setter is not None:
            lines.append("    methods.sq_ass_item = item_set<%s_class, %s, %d>;" % (c, element.traits, setter.index))
        return sequence, lines + ["    return methods;", "}();", ""]
