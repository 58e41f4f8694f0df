"""Every catalogued class, driven by the catalogue itself (read with the
generator's own reader): its registration in its module, in the module's
order, under its name and tp_name, with its base; its method, property and
constant tables exactly as its enabled members and the fixed bridge methods
say, nothing of a disabled member; the refusal of construction without an
enabled constructor (with the text the catalogue implies) and of
subclassing; that an instance the stand-in makes by type name answers every
property, its base classes' included, through the stand-in's model of the
type, and every list property is a generic list of the model's own items;
and, on an instance the stand-in makes, a round trip of every settable
property of a simple type, the converter's text for wrong-typed values, and
the refusal of deletion of every settable property. A class added to the
catalogue is tested here without a line more."""
import ctypes
import gc
import importlib
import os
import sys
import unittest

import zantor.vantrel  # noqa: F401  (its start-up loads the stand-in bridge)

import interop_standin as si
import scene_standin as ss
import standin

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CATALOGUE_DIR = os.path.join(ROOT, "catalogue")
sys.path.insert(0, os.path.join(ROOT, "tools", "wrapgen"))
try:
    import catalogue as cat
    import generic
    import shared_lists
    import typemap
finally:
    sys.path.pop(0)

CATALOGUE = cat.load_catalogue(CATALOGUE_DIR)
REGISTRATION = cat.load_registration_order(os.path.join(CATALOGUE_DIR, "registration.txt"))
ENUMS = dict((enum["name"], enum) for enum in CATALOGUE.enums)
# The types of generic.txt: _IListWrapper_<H>, _IterWrapper_<H>.
GENERIC = set(generic.FAMILIES[line.family].prefix + line.hash for line in generic.load_generic(CATALOGUE_DIR)
              if line.family != "enumerable")
GENERIC_MODULE = "zantor.vantrel._wrpgen._generic"
# Every type name a member may use that the module converts: the built-in
# words, the enums, the classes, the interfaces and the collections.
WRAPPED = set(typemap.builtin_words()) | set(ENUMS) | set(CATALOGUE.by_name) | GENERIC
WRAPPED |= set(declared.name for declared in shared_lists.load_declared_interfaces())
WRAPPED |= set(declaration.name for declaration in CATALOGUE.collections + CATALOGUE.argtables)

NO_CTOR = "type has no available constructor"
WAITING = "the constructor of '%s' needs %s, which %s not wrapped yet"
UNAVAILABLE = "the constructor of '%s' is not available yet: %s"
DELETION = "'%.100s' object does not support deletion of '%s' property"

# The bridge methods after a class's own methods, with their kinds.
STATIC, METHOD, CLASS = "staticmethod", "method_descriptor", "classmethod_descriptor"
BRIDGES = [("_type_of", STATIC), ("_cast_to", STATIC), ("_cast_from", METHOD), ("_reinterpret_obj", STATIC),
           ("_cast_as", STATIC), ("_is_assignable", STATIC), ("get_type", METHOD), ("_qelbind_asserttp", CLASS)]
EXTRA_BIND = [("_qelbind_gettpextrabind", STATIC)]
EXTRA_TIE = [("_qelbind_gettpextratie", STATIC)]
BRIDGES_OF_KIND = {
    "reference": BRIDGES,
    "static": BRIDGES,
    "value": BRIDGES + EXTRA_BIND + EXTRA_TIE,
    "interface-wrapper": BRIDGES + EXTRA_BIND,
    "interface": BRIDGES + EXTRA_BIND,
}
CONTEXT_MANAGER = [("__enter__", METHOD), ("__exit__", METHOD)]

# Values that round-trip, per type word: two at least, so that a default
# never passes for a value kept.
VALUES = {
    "double": [2.5, -0.125, 1e300],
    "float32": [0.5, -3.25],
    "int16": [-1234, 32767],
    "uint16": [54321, 0],
    "int32": [-123456, 2 ** 31 - 1],
    "uint32": [3000000000, 1],
    "int64": [-(2 ** 40) - 5, 2 ** 62],
    "bool": [True, False, True],
    "str": ["r\u00e9sum\u00e9 \U0001F600", "", None],
}
NUMERIC = "numeric argument expected, got '%s'"
INTEGER = "integer argument expected, got '%s'"
# Values each word's converter refuses, with their texts.
WRONG = {
    "double": [(1, NUMERIC % "int"), ("1.0", NUMERIC % "str"), (None, NUMERIC % "NoneType")],
    "float32": [(1, NUMERIC % "int"), (None, NUMERIC % "NoneType")],
    "bool": [(1, "can't build bool from 'int'"), (None, "can't build bool from 'NoneType'")],
    "str": [(5, "can't build String from 'int'"), (b"x", "can't build String from 'bytes'")],
}
for _word in ("int16", "uint16", "int32", "uint32", "int64"):
    WRONG[_word] = [(1.5, INTEGER % "float"), (True, INTEGER % "bool"), (None, INTEGER % "NoneType")]

# Properties the stand-in's real models compute from other state, so that a
# value written is not the value read back: {(class, property): why}. None
# of the classes catalogued so far has one.
COMPUTED = {}

# Properties an instance the stand-in makes by type name cannot answer, and
# what they raise instead: {(class, property or None for all): (type, text)}.
UNANSWERED = {
    # Objects that live inside another one, made without it.
    ("PropertyCollection", None): (
        RuntimeError, "Proxy error(System.ObjectDisposedException): The object that owned the properties no "
                      "longer exists."),
    ("GlobalTransform", None): (
        RuntimeError, "Proxy error(System.ObjectDisposedException): The node of the transform no longer exists."),
    # A field left at 0, which no member of its enum has.
    ("VertexField", "data_type"): (ValueError, "0 is not a valid VertexFieldDataType"),
}


def module_of(name):
    """A module of the tree: the package's submodules are attributes of
    their parents."""
    parts = name.split(".")
    module = importlib.import_module(".".join(parts[:2]))
    for part in parts[2:]:
        module = getattr(module, part)
    return module


def class_of(entry):
    """The Python type of a catalogued class: in its module, or a nested
    class in its outer class's dictionary under its inner name."""
    if entry.outer is not None:
        return vars(class_of(CATALOGUE.by_name[entry.outer]))[entry.short_name]
    return getattr(module_of(entry.module), entry.name)


def dotnet_name(entry):
    """The .NET type the stand-in models for the class."""
    namespace = ".".join(part.capitalize() if part.islower() else part for part in entry.module.split("."))
    return namespace + "." + entry.name


def enum_class(name):
    return getattr(module_of(ENUMS[name]["module"]), name)


def active(slots):
    return [slot for slot in slots if slot.disabled is None]


def own_methods(entry):
    """(name, kind) of the class's own methods in slot order, then for an
    interface wrapper those its base lists that it does not name itself."""
    methods = [(name, STATIC if slots[0].kind == "static" else METHOD)
               for name, slots in entry.members("method") if active(slots)]
    if entry.kind == cat.WRAPPER_INTERFACE and entry.base is not None:
        names = set(name for name, _ in methods) | set(own_properties(entry, False))
        methods += [item for item in own_methods(CATALOGUE.by_name[entry.base]) if item[0] not in names]
    return methods


def own_properties(entry, rebound=True):
    """The class's properties (enabled getters) in slot order, then for an
    interface wrapper those of its base that it does not name itself."""
    names = [slot.name for slot in active(entry.slots) if slot.kind == "get"]
    if rebound and entry.kind == cat.WRAPPER_INTERFACE and entry.base is not None:
        own = set(names) | set(name for name, _ in own_methods(entry))
        names += [name for name in own_properties(CATALOGUE.by_name[entry.base]) if name not in own]
    return names


def expected_methods(entry):
    context = CONTEXT_MANAGER if entry.disposable else []
    return context + own_methods(entry) + BRIDGES_OF_KIND[entry.kind]


def disabled_names(entry):
    """The members whose every slot is disabled: absent from the class."""
    names = []
    for kind in ("method", "get", "const"):
        groups = entry.members(kind) if kind == "method" else [
            (slot.name, [slot]) for slot in entry.slots if slot.kind == kind]
        names += [name for name, slots in groups if not active(slots)]
    return names


def settable(entry):
    """(name, setter slot) of the properties with an enabled getter and setter."""
    getters = set(slot.name for slot in active(entry.slots) if slot.kind == "get")
    return [(slot.name, slot) for slot in active(entry.slots) if slot.kind == "set" and slot.name in getters]


def made_by_standin(entry, cls):
    """An instance over a new .NET object of the class's type that the
    stand-in makes by type name, cast by the class's own _cast_to; None for a
    class that cannot be cast to."""
    if entry.kind in ("reference", "value", cat.WRAPPER_INTERFACE) and "btp_CastTo" in entry.tail_names():
        return si.cast(cls, standin.new_object(dotnet_name(entry)))
    return None


def new_instance(entry, cls):
    """An instance whose members reach .NET, or None: made by a constructor
    without arguments, else by the stand-in."""
    if any(slot.kind == "ctor" and not slot.params for slot in active(entry.slots)):
        return cls()
    return made_by_standin(entry, cls)


def all_properties(cls):
    """The names of the class's properties and of its bases', nearest first."""
    names = []
    for klass in cls.__mro__[:-1]:  # all but object
        names += [name for name, value in vars(klass).items() if type(value).__name__ == "getset_descriptor"
                  and name != "__dict__" and name not in names]
    return names


def unusable_constructor(entry):
    """(exception type, text) of calling a class without a usable
    constructor; None when it has one. Without constructor slots, the
    TypeError of every such class; with every one disabled, a
    NotImplementedError naming the types they take that are not wrapped, in
    slot order, or without such types the reasons they are disabled."""
    ctors = [slot for slot in entry.slots if slot.kind == "ctor"]
    if not ctors:
        return TypeError, NO_CTOR
    if active(ctors):
        return None
    missing = []
    for slot in ctors:
        for param in slot.params:
            if param.type not in WRAPPED and param.type not in missing:
                missing.append(param.type)
    if missing:
        return NotImplementedError, WAITING % (entry.full_name, ", ".join(missing),
                                               "is" if len(missing) == 1 else "are")
    return NotImplementedError, UNAVAILABLE % (entry.full_name, "; ".join(slot.disabled for slot in ctors))


def values_of(param):
    """The values that round-trip through a setter of this type, or None
    when the type is not a simple one."""
    if param.type in ENUMS:
        members = list(enum_class(param.type).__members__.values())
        values = [members[-1], members[0]] if len(members) > 1 else members
    elif param.type in VALUES:
        values = list(VALUES[param.type])
    else:
        return None
    return values + [None] if param.optional else values


def wrong_values_of(param):
    """(value, TypeError text) the setter's converter refuses."""
    if param.type in ENUMS:
        other = "Axis" if param.type != "Axis" else "CoordinateSystem"
        refused = [(0, "int"), (list(enum_class(other).__members__.values())[0], other), ("A", "str")]
        if not param.optional:
            refused.append((None, "NoneType"))
        return [(value, "can't build %s value from '%s'" % (param.type, name)) for value, name in refused]
    return [(value, text) for value, text in WRONG[param.type] if not (param.optional and value is None)]


def same(left, right):
    """Equal values of the same type: a float32 comes back as a float, never
    as an int, and a bool never as 1."""
    return type(left) is type(right) and left == right


class CatalogueCase(standin.HandleCheck, unittest.TestCase):
    def each_class(self, kinds=None):
        """(entry, Python type) of every catalogued class, or of those of the
        kinds; the caller checks each in a subtest of its own (a generator
        cannot hold the caller's body inside its subTest)."""
        for entry in CATALOGUE.classes:
            if kinds is None or entry.kind in kinds:
                yield entry, class_of(entry)

    def of(self, entry):
        return self.subTest(cls=entry.full_name)


class RegistrationTest(CatalogueCase):
    def test_registered_under_its_name_with_its_base(self):
        for entry, cls in self.each_class():
            with self.of(entry):
                self.assertIsInstance(cls, type)
                self.assertEqual(cls.__module__ + "." + cls.__qualname__, entry.full_name)
                base = entry.base if entry.kind in ("reference", "value", "static") else None
                self.assertEqual(cls.__bases__, (class_of(CATALOGUE.by_name[base]) if base else object,))

    def test_every_class_in_its_module_order(self):
        listed = dict((module, [name for name, _, _ in rows]) for module, rows in REGISTRATION)
        for entry in CATALOGUE.classes:
            if entry.outer is None:
                with self.of(entry):
                    self.assertIn(entry.name, listed.get(entry.module, []))
        for module, names in listed.items():
            catalogued = [name for name in names if name in CATALOGUE.by_name
                          and CATALOGUE.by_name[name].module == module]
            with self.subTest(module=module):
                self.assertEqual([name for name in vars(module_of(module)) if name in catalogued], catalogued)


class MemberTablesTest(CatalogueCase):
    def test_methods_in_slot_order_then_the_bridge_methods(self):
        for entry, cls in self.each_class():
            with self.of(entry):
                kinds = (STATIC, METHOD, CLASS)
                found = [(name, type(value).__name__) for name, value in vars(cls).items()
                         if type(value).__name__ in kinds]
                self.assertEqual(found, expected_methods(entry))

    def test_properties_in_slot_order(self):
        for entry, cls in self.each_class():
            with self.of(entry):
                found = [name for name, value in vars(cls).items()
                         if type(value).__name__ == "getset_descriptor" and name != "__dict__"]
                self.assertEqual(found, own_properties(entry))

    def test_constants_in_slot_order(self):
        for entry, cls in self.each_class():
            with self.of(entry):
                found = [name for name, value in vars(cls).items() if type(value).__name__ == "_FieldDescrType"]
                self.assertEqual(found, [slot.name for slot in active(entry.slots) if slot.kind == "const"])

    def test_disabled_members_are_absent(self):
        for entry, cls in self.each_class():
            with self.of(entry):
                for name in disabled_names(entry):
                    self.assertNotIn(name, vars(cls))

    def test_item_access_and_iteration(self):
        declared = set(declaration.name for declaration in CATALOGUE.collections) | GENERIC
        for entry, cls in self.each_class():
            with self.of(entry):
                items = [slot.delegate for slot in entry.slots if slot.kind == "item"]
                self.assertEqual("__getitem__" in vars(cls), "btp_SqGetItem" in items)
                self.assertEqual("__setitem__" in vars(cls), "btp_SqSetItem" in items)
                iterated = entry.enumerable is not None and "_IterWrapper_%s" % entry.enumerable in declared
                self.assertEqual("__iter__" in vars(cls), iterated)


class ConstructionTest(CatalogueCase):
    def test_without_a_usable_constructor(self):
        refused = 0
        for entry, cls in self.each_class():
            if entry.kind == "interface" or unusable_constructor(entry) is None:
                continue
            with self.of(entry):
                error, text = unusable_constructor(entry)
                with self.assertRaises(error) as caught:
                    cls()
                self.assertIs(type(caught.exception), error)
                self.assertEqual(str(caught.exception), text)
                refused += 1
        # The rule of classes without constructors has classes to check; the
        # rule of constructors that all wait for types is checked here while
        # a catalogued class has them (test_wrapgen checks its code on a
        # catalogue of its own).
        self.assertTrue(any(unusable_constructor(entry) == (TypeError, NO_CTOR) for entry in CATALOGUE.classes))
        self.assertGreater(refused, 0)

    def test_subclassing(self):
        # Only the interfaces Python code may implement can be subclassed.
        for entry, cls in self.each_class():
            with self.of(entry):
                if entry.kind == "interface":
                    self.assertTrue(issubclass(type("Sub", (cls,), {}), cls))
                else:
                    with self.assertRaises(TypeError):
                        type("Sub", (cls,), {})


# The catalogue files of the geometry, scene-content and shading classes,
# whose instances made by __new__ alone are swept below.
NULL_HANDLE_FILES = ("entities_curves", "profiles", "entities_primitives", "entities_solids", "entities_cameras",
                     "animation", "deformers", "shading")
NULL_REFERENCE = "Proxy error(System.NullReferenceException): Object reference not set to an instance of an object."


class NullHandleTest(CatalogueCase):
    def test_every_getter_of_a_null_handle_answers_a_null_reference(self):
        # An instance made by __new__ alone holds a null handle: every
        # property the class reads itself reaches .NET, which answers with
        # its NullReferenceException instead of crashing.
        read = 0
        for entry, cls in self.each_class(("reference",)):
            if entry.stem not in NULL_HANDLE_FILES:
                continue
            getters = [slot.name for slot in active(entry.slots) if slot.kind == "get"]
            with self.of(entry):
                bare = cls.__new__(cls)
                for name in getters:
                    with self.subTest(property=name):
                        with self.assertRaises(RuntimeError) as caught:
                            getattr(bare, name)
                        self.assertEqual(str(caught.exception), NULL_REFERENCE)
                        read += 1
        self.assertGreater(read, 250)


class PropertiesTest(CatalogueCase):
    def test_deletion_is_refused(self):
        for entry, cls in self.each_class():
            if not settable(entry):
                continue
            with self.of(entry):
                instance = cls.__new__(cls)
                for name, _ in settable(entry):
                    with self.assertRaises(AttributeError) as caught:
                        delattr(instance, name)
                    self.assertEqual(str(caught.exception), DELETION % (entry.full_name, name))

    def test_instances_made_by_type_name_reach_the_model(self):
        # The stand-in makes an object for a type name through the type's
        # model, so that its members, typed or generic, all serve it: every
        # property answers, its base classes' too.
        read = 0
        for entry, cls in self.each_class():
            with self.of(entry):
                instance = made_by_standin(entry, cls)
                if instance is None:
                    continue
                self.assertIs(type(instance), cls)
                for name in all_properties(cls):
                    with self.subTest(property=name):
                        unanswered = UNANSWERED.get((entry.name, name), UNANSWERED.get((entry.name, None)))
                        if unanswered is None:
                            getattr(instance, name)
                            read += 1
                            continue
                        with self.assertRaises(unanswered[0]) as caught:
                            getattr(instance, name)
                        self.assertEqual(str(caught.exception), unanswered[1])
                del instance
                gc.collect()
        self.assertGreater(read, 0)

    def test_list_properties_of_instances_made_by_type_name(self):
        # A list property of an object made by type name is a generic list
        # over the model's items: its length, items and iteration agree, and
        # the list is the same .NET object every time it is read.
        lists = 0
        for entry, cls in self.each_class():
            getters = [slot for slot in active(entry.slots) if slot.kind == "get" and slot.result in GENERIC]
            if not getters:
                continue
            with self.of(entry):
                instance = made_by_standin(entry, cls)
                if instance is None:
                    continue
                for slot in getters:
                    with self.subTest(property=slot.name):
                        value = getattr(instance, slot.name)
                        self.assertEqual(type(value).__module__ + "." + type(value).__name__,
                                         GENERIC_MODULE + "." + slot.result)
                        items = list(value)
                        self.assertEqual(len(value), len(items))
                        self.assertEqual([value[k] for k in range(len(value))], items)
                        self.assertTrue(getattr(instance, slot.name) == value)
                        lists += 1
                del instance
                gc.collect()
        self.assertGreater(lists, 0)

    def test_iteration_of_instances_made_by_type_name(self):
        # An iterated class's instance made by type name iterates through its
        # _IterWrapper_ over the model's items, as its item access reads them.
        iterated = 0
        for entry, cls in self.each_class():
            if entry.enumerable is None or "_IterWrapper_%s" % entry.enumerable not in GENERIC:
                continue
            if (entry.name, None) in UNANSWERED:
                continue
            with self.of(entry):
                instance = made_by_standin(entry, cls)
                if instance is None:
                    continue
                iterator = iter(instance)
                self.assertEqual(type(iterator).__module__ + "." + type(iterator).__name__,
                                 "%s._IterWrapper_%s" % (GENERIC_MODULE, entry.enumerable))
                items = list(iterator)
                if "__getitem__" in vars(cls):
                    self.assertEqual(items, [instance[k] for k in range(len(items))])
                iterated += 1
                del instance, iterator
                gc.collect()
        self.assertGreater(iterated, 0)

    def test_simple_values_round_trip(self):
        for entry, cls in self.each_class():
            simple = [(name, slot.params[0]) for name, slot in settable(entry)
                      if values_of(slot.params[0]) is not None and (entry.name, name) not in COMPUTED]
            if not simple:
                continue
            with self.of(entry):
                instance = new_instance(entry, cls)
                if instance is None:
                    continue
                self.assertIs(type(instance), cls)
                for name, param in simple:
                    with self.subTest(property=name, type=param.type + ("?" if param.optional else "")):
                        for value in values_of(param):
                            setattr(instance, name, value)
                            read = getattr(instance, name)
                            if value is None or param.type in ENUMS:
                                self.assertIs(read, value)
                            else:
                                self.assertTrue(same(read, value), "%r read back as %r" % (value, read))
                        kept = getattr(instance, name)
                        for value, text in wrong_values_of(param):
                            with self.assertRaises(TypeError) as caught:
                                setattr(instance, name, value)
                            self.assertEqual(str(caught.exception), text)
                            self.assertTrue(same(getattr(instance, name), kept))
                del instance
                gc.collect()


# The C types of the catalogue's codes, for calling a member's delegate
# directly: a value struct, optional object or HandleRef result comes back
# as a two-word record by value; an optional int32, enum or Boolean as eight
# bytes; anything else that is no number as a pointer.
_SCALARS = {"f64": ctypes.c_double, "f32": ctypes.c_float, "i16": ctypes.c_int16, "u16": ctypes.c_uint16,
            "i32": ctypes.c_int32, "u32": ctypes.c_uint32, "i64": ctypes.c_int64, "u8": ctypes.c_uint8}


def _ctype_of(code, result=False):
    if code in _SCALARS:
        return _SCALARS[code]
    if code.startswith("enum:"):
        return _SCALARS[code.rsplit(":", 1)[1]]
    if code in ("opt:i32", "opt:u8") or code.startswith("opt:enum:"):
        return ctypes.c_uint64
    if result and (code.startswith("opt:") or code.startswith("optpyobj:") or code.startswith("handleref:")):
        return ss.OptionalObject
    if result and code == "void":
        return None
    return ctypes.c_void_p


def unmodelled_methods():
    """(bridge class, delegate, .NET type, member, parameter codes, result
    code) of every catalogued method the stand-in gives no behaviour."""
    listed = []
    for line in si.bridge().standin_unmodelled_methods().decode().splitlines():
        bridge, delegate, net_type, member, params, result = line.split("|")
        listed.append((bridge, delegate, net_type, member, params.split(",") if params else [], result))
    return listed


class UnmodelledMethodsTest(CatalogueCase):
    """A catalogued method the stand-in does not model refuses with
    NotSupportedException naming it, never a default that passes for a
    result; the members with behaviour of their own are not among them."""

    def test_each_refuses_naming_the_member(self):
        listed = unmodelled_methods()
        self.assertTrue(listed)
        for bridge, delegate, net_type, member, params, result in listed:
            with self.subTest(member=member, delegate=delegate):
                # The member is named by its class and its .NET method: the
                # delegate "call_<n>_<Method>" serves one overload of it.
                self.assertEqual(member, net_type + "." + delegate.split("_", 2)[-1])
                function = ss.generic_delegate(bridge, delegate, _ctype_of(result, True),
                                               *[_ctype_of(code) for code in params])
                instance = si.bridge().standin_generic_object(net_type.encode()) if params[:1] == ["h"] else None
                arguments = [instance if code == "h" else _ctype_of(code)(0) for code in params]
                try:
                    with self.assertRaises(RuntimeError) as caught:
                        function(*arguments)
                finally:
                    if instance:
                        standin.runtime().standin_release_handle(instance)
                self.assertEqual(str(caught.exception), ss.not_modelled(member))

    def test_modelled_members_are_not_listed(self):
        members = set(entry[3] for entry in unmodelled_methods())
        for member in ("Zantor.Vantrel.Node.GetBoundingBox", "Zantor.Vantrel.Entity.GetBoundingBox",
                       "Zantor.Vantrel.Node.SelectObjects", "Zantor.Vantrel.Node.SelectSingleObject",
                       "Zantor.Vantrel.AxisSystem.TransformTo", "Zantor.Vantrel.Utilities.MathUtils.FindIntersection",
                       "Zantor.Vantrel.Formats.PlyFormat.Encode", "Zantor.Vantrel.Formats.PlyFormat.Decode",
                       "Zantor.Vantrel.Formats.Microsoft3MFFormat.SetBuildable",
                       "Zantor.Vantrel.Formats.Microsoft3MFFormat.SetObjectType",
                       "Zantor.Vantrel.Formats.Gltf.StructuralMetadata.CreatePropertyTable"):
            with self.subTest(member=member):
                self.assertNotIn(member, members)
        for member in ("Zantor.Vantrel.Formats.DracoFormat.Encode", "Zantor.Vantrel.Formats.DracoFormat.Decode"):
            with self.subTest(member=member):
                self.assertIn(member, members)

    def test_through_the_module(self):
        # Draco's codec is not modelled: both directions refuse, naming the
        # member, rather than hand out an empty buffer or a bare geometry.
        from zantor.vantrel import entities as e
        from zantor.vantrel import formats as fm
        draco = zantor.vantrel.FileFormat.DRACO
        cases = [(lambda: draco.encode(e.Box(1.0, 2.0, 3.0), fm.DracoSaveOptions()), "Encode"),
                 (lambda: draco.decode(b"DRACO"), "Decode")]
        for action, name in cases:
            with self.subTest(member=name):
                with self.assertRaises(RuntimeError) as caught:
                    action()
                self.assertEqual(str(caught.exception),
                                 ss.not_modelled("Zantor.Vantrel.Formats.DracoFormat." + name))


if __name__ == "__main__":
    unittest.main()
