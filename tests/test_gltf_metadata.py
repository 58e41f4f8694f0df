"""zantor.vantrel.formats.gltf: StructuralMetadata and its nested classes
ClassType, EnumType, EnumValue, Property and PropertyTable.

The stand-in keeps a real model of the metadata, read through the test
control standin_gltf_describe; ClassType.properties and EnumType.values reach
its lists as live generic lists of objects. The constructors of ClassType and
EnumType take lists of the generic list arguments, not wrapped yet: Python
raises NotImplementedError for them until then, and the stand-in's
constructors are called through ctypes as the wrappers will call them,
reading a Python list or sequence item by item through the generic
callbacks."""
import ctypes
import gc
import sys
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor import pymirth
from zantor.vantrel import utilities as u

import interop_standin as si
import scene_standin as ss
import standin
from standin import run_snippet

gltf = vantrel.formats.gltf
G = vantrel._wrpgen._generic
SM = gltf.StructuralMetadata
NESTED = ["PropertyTable", "Property", "EnumType", "EnumValue", "ClassType"]
BRIDGE = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Formats.WrpNs_GLTF."
FULL = "zantor.vantrel.formats.gltf.StructuralMetadata+"
DOTNET = "Zantor.Vantrel.Formats.Gltf.StructuralMetadata"


def describe(obj):
    lib = si.bridge()
    lib.standin_gltf_describe.restype = ctypes.c_char_p
    lib.standin_gltf_describe.argtypes = [ctypes.c_void_p]
    return lib.standin_gltf_describe(si.handle_of(obj)).decode("utf-8")


def node_type():
    """A pymirth Type: the .NET type of Node."""
    return vantrel.Node._type_of()


class StringRef(ctypes.Structure):
    _fields_ = [("length", ctypes.c_int32), ("width", ctypes.c_int32), ("data", ctypes.c_char_p)]


def text_ref(text):
    return StringRef(len(text), 1, text.encode("latin-1"))


class Registration(standin.HandleCheck, unittest.TestCase):
    def test_nested_types(self):
        self.assertEqual([name for name in vars(gltf) if not name.startswith("_")], ["StructuralMetadata"])
        self.assertEqual([name for name in vars(SM) if name in NESTED], NESTED)
        for name in NESTED:
            with self.subTest(cls=name):
                nested = getattr(SM, name)
                self.assertFalse(hasattr(gltf, name))
                self.assertEqual("%s.%s" % (nested.__module__, nested.__name__), FULL + name)
                self.assertIs(nested.__base__, object)
                self.assertIs(nested._qelbind_handle, Ellipsis)
                for bridge in ss.BRIDGES:
                    self.assertIn(bridge, vars(nested))
        self.assertEqual(SM.__module__ + "." + SM.__name__, "zantor.vantrel.formats.gltf.StructuralMetadata")

    def test_members(self):
        expected = {
            SM: (["create_class", "create_enum", "create_property_table", "attach", "from_address"],
                 ["property_tables"]),
            SM.ClassType: (["add_property"], ["name", "display_name", "description", "properties"]),
            SM.EnumType: (["add_value"], ["values", "name"]),
            SM.EnumValue: ([], ["name", "value"]),
            SM.Property: ([], ["name", "display_name", "description", "type", "enum_type", "normalized", "count"]),
            SM.PropertyTable: (["add_value", "get_value", "from_address", "attach"], ["name", "meta_class"]),
        }
        for klass, (methods, properties) in expected.items():
            with self.subTest(cls=klass.__name__):
                own = [name for name in vars(klass) if not name.startswith("_") and name not in NESTED
                       and name not in ("get_type",)]
                self.assertEqual(own, methods + properties)
        self.assertIsInstance(SM.__dict__["from_address"], staticmethod)

    def test_constructors_taking_lists(self):
        # The lists go to .NET as they are (argument-only List tables).
        for name, head in (("ClassType", ("n", "d", "x")), ("EnumType", ("n",))):
            with self.subTest(cls=name):
                made = getattr(SM, name)(*(head + ([],)))
                self.assertIs(type(made), getattr(SM, name))
                with self.assertRaises(TypeError) as caught:
                    getattr(SM, name)(*(head + (5,)))
                self.assertEqual(str(caught.exception), "can't build List value from 'int'")


class Schema(standin.HandleCheck, unittest.TestCase):
    def test_metadata_creates_and_keeps(self):
        metadata = SM()
        with self.assertRaises(TypeError) as caught:
            SM(1)
        self.assertIsInstance(caught.exception.args[0], str)
        first, second = metadata.create_class("car"), metadata.create_class("car")
        self.assertIs(type(first), SM.ClassType)
        self.assertIsNot(first, second)
        self.assertFalse(first == second)
        colors = metadata.create_enum(name="colors")
        table = metadata.create_property_table("cars", first)
        self.assertIs(type(table), SM.PropertyTable)
        self.assertTrue(table.meta_class == first)
        unnamed = metadata.create_property_table(None, None)
        self.assertIsNone(unnamed.name)
        self.assertIsNone(unnamed.meta_class)
        self.assertEqual(describe(metadata), "classes=[car, car] enums=[colors] tables=[cars, (unnamed)]")
        del colors
        with self.assertRaises(TypeError) as caught:
            metadata.create_property_table("t", metadata)
        self.assertEqual(str(caught.exception), "can't build ClassType value from "
                                                "'zantor.vantrel.formats.gltf.StructuralMetadata'")
        with self.assertRaises(TypeError) as caught:
            metadata.create_class(5)
        self.assertEqual(str(caught.exception), "can't build String from 'int'")

    def test_property_tables_lists_the_tables_created(self):
        metadata = SM()
        tables = metadata.property_tables
        self.assertIs(type(tables), vantrel._wrpgen._generic._ListWrapper_B1D1E244)
        self.assertEqual(len(tables), 0)
        car = metadata.create_class("car")
        first = metadata.create_property_table("cars", car)
        second = metadata.create_property_table("trucks", None)
        # The list is live: tables created after it was read are in it.
        self.assertEqual([table.name for table in tables], ["cars", "trucks"])
        self.assertTrue(tables[0] == first and tables[1] == second)
        self.assertTrue(metadata.property_tables[0].meta_class == car)
        # Removing through the list removes the table from the metadata.
        del tables[0]
        self.assertEqual(describe(metadata), "classes=[car] enums=[] tables=[trucks]")
        self.assertEqual([table.name for table in metadata.property_tables], ["trucks"])

    def test_objects_made_by_type_name(self):
        # An object the stand-in makes for one of the types by name is that
        # type's model, empty, and every member serves it.
        def made(name):
            cls = getattr(SM, name) if name else SM
            return si.cast(cls, standin.new_object(DOTNET + ("+" + name if name else "")))

        metadata = made(None)
        self.assertIs(type(metadata.create_class("car")), SM.ClassType)
        metadata.create_enum("colors")
        self.assertEqual(describe(metadata), "classes=[car] enums=[colors] tables=[]")
        clazz = made("ClassType")
        clazz.add_property("speed", node_type())
        self.assertEqual(describe(clazz), "name=null display_name=null description=null properties=[speed]")
        colors = made("EnumType")
        self.assertEqual(colors.add_value("red", 3).value, 3)
        self.assertEqual(describe(colors), "name=null values=[red=3]")
        value = made("EnumValue")
        self.assertEqual((value.name, value.value), (None, 0))
        prop = made("Property")
        prop.enum_type = colors
        self.assertEqual(describe(prop), "name=null type=null enum_type=(unnamed) normalized=0 array=0 count=none")
        table = made("PropertyTable")
        table.add_value("wheels", 4)
        self.assertEqual((table.get_value("wheels"), table.meta_class), (4, None))
        self.assertEqual(describe(table), "name=null class=null values=[wheels]")

    def test_attach_and_from_address(self):
        metadata, scene = SM(), vantrel.Scene()
        self.assertIsNone(SM.from_address(scene))
        self.assertIsNone(SM.from_address(None))
        metadata.attach(scene)
        found = SM.from_address(scene=scene)
        self.assertIs(type(found), SM)
        self.assertTrue(found == metadata)
        self.assertIsNot(found, metadata)
        with self.assertRaises(RuntimeError) as caught:
            metadata.attach(None)
        self.assertEqual(str(caught.exception), ss.argument_null("scene"))
        with self.assertRaises(TypeError) as caught:
            SM.from_address(metadata)
        self.assertEqual(str(caught.exception), "can't build Scene value from "
                                                "'zantor.vantrel.formats.gltf.StructuralMetadata'")

    def test_enums(self):
        colors = SM().create_enum("colors")
        red = colors.add_value("red", 1)
        self.assertIs(type(red), SM.EnumValue)
        self.assertEqual((red.name, red.value), ("red", 1))
        colors.add_value(name=None, value=-2 ** 31)
        self.assertEqual(describe(colors), "name='colors' values=[red=1, (unnamed)=-2147483648]")
        value = SM.EnumValue("blue", 7)
        self.assertEqual((value.name, value.value), ("blue", 7))
        for args, error, text in [(("n", True), TypeError, "integer argument expected, got 'bool'"),
                                  (("n", 2 ** 31), OverflowError, None), (("n", 1.0), TypeError,
                                                                          "integer argument expected, got 'float'"),
                                  ((1, 1), TypeError, "can't build String from 'int'")]:
            with self.subTest(args=args):
                with self.assertRaises(error) as caught:
                    SM.EnumValue(*args)
                if text:
                    self.assertEqual(str(caught.exception), text)
                with self.assertRaises(error):
                    colors.add_value(*args)
        for name in ("name", "value"):
            with self.assertRaises(AttributeError):
                setattr(value, name, None)

    def test_class_type_texts(self):
        car = SM().create_class("car")
        self.assertEqual((car.name, car.display_name, car.description), ("car", None, None))
        for name in ("display_name", "description"):
            with self.subTest(property=name):
                text = "".join(["Car \u20ac", "!"])
                setattr(car, name, text)
                del text
                gc.collect()
                self.assertEqual(getattr(car, name), "Car \u20ac!")
                setattr(car, name, None)
                self.assertIsNone(getattr(car, name))
                with self.assertRaises(TypeError) as caught:
                    setattr(car, name, 1)
                self.assertEqual(str(caught.exception), "can't build String from 'int'")
                with self.assertRaises(AttributeError) as caught:
                    delattr(car, name)
                self.assertEqual(str(caught.exception), "'%sClassType' object does not support deletion of '%s' "
                                                        "property" % (FULL, name))
        with self.assertRaises(AttributeError):
            car.name = "other"

    def test_add_property_tries(self):
        metadata = SM()
        car = metadata.create_class("car")
        colors = metadata.create_enum("colors")
        kind = node_type()
        cases = [
            (("color", colors, False, None), {}, "name='color' type=null enum_type=colors normalized=0 array=0 "
                                                 "count=none"),
            (("colors", colors, True, 4), {}, "name='colors' type=null enum_type=colors normalized=0 array=1 "
                                              "count=4"),
            (("paint", "Paint", "the paint", colors, True, None), {}, "name='paint' type=null enum_type=colors "
                                                                      "normalized=0 array=1 count=none"),
            (("speed", "Speed", None, kind, True, 3), {}, "name='speed' type=Zantor.Vantrel.Node enum_type=null "
                                                          "normalized=1 array=0 count=3"),
            ((), {"name": "owner", "type": kind}, "name='owner' type=Zantor.Vantrel.Node enum_type=null "
                                                  "normalized=0 array=0 count=none"),
            # A wrapper class stands for its .NET type.
            (("scene", vantrel.Scene), {}, "name='scene' type=Zantor.Vantrel.Scene enum_type=null normalized=0 "
                                           "array=0 count=none"),
            (("none", None), {}, "name='none' type=null enum_type=null normalized=0 array=0 count=none"),
        ]
        made = []
        for args, kwargs, text in cases:
            with self.subTest(args=args, kwargs=kwargs):
                prop = car.add_property(*args, **kwargs)
                self.assertIs(type(prop), SM.Property)
                self.assertEqual(describe(prop), text)
                made.append(prop.name)
        loose = SM.Property("loose", kind)
        self.assertIsNone(car.add_property(loose))
        self.assertIsNone(car.add_property(property=loose))
        self.assertEqual(describe(car), "name='car' display_name=null description=null properties=[%s, loose, loose]"
                         % ", ".join(made))
        with self.assertRaises(RuntimeError) as caught:
            car.add_property(None)
        self.assertEqual(str(caught.exception), ss.argument_null("property"))

    def test_add_property_refusals(self):
        car = SM().create_class("car")
        colors = SM().create_enum("colors")
        listed = ss.failure_texts(self, lambda: car.add_property("color", colors, False), 5)
        # count is required; tries 2 and 3 refuse the enum type as a display name.
        self.assertTrue(all("can't build" not in text for text in listed[:1] + listed[3:]), listed)
        self.assertEqual(listed[1:3], ["can't build String from '%sEnumType'" % FULL] * 2)
        listed = ss.failure_texts(self, lambda: car.add_property(colors), 5)
        self.assertEqual(listed[4], "can't build Property value from '%sEnumType'" % FULL)
        listed = ss.failure_texts(self, lambda: car.add_property("color", colors, 1, None), 5)
        self.assertEqual(listed[0], "can't build bool from 'int'")
        listed = ss.failure_texts(self, lambda: car.add_property("n", 5), 5)
        self.assertEqual(listed[3], "can't build Type value from 'int'")
        self.assertEqual(describe(car), "name='car' display_name=null description=null properties=[]")

    def test_type_arguments_are_released(self):
        # The type object a wrapper class stands for is released after the
        # call, and when a later argument of the same try fails.
        car = SM().create_class("car")
        gc.collect()
        handles = standin.live_handles()
        for _ in range(3):
            car.add_property("a", vantrel.Node)
            ss.failure_texts(self, lambda: SM.Property("n", "d", "s", vantrel.Node, 1, None), 3)
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)


class Properties(standin.HandleCheck, unittest.TestCase):
    def test_constructor_tries(self):
        colors = SM().create_enum("colors")
        kind = node_type()
        cases = [
            (("n", "d", "s", kind, False, None), "name='n' type=Zantor.Vantrel.Node enum_type=null normalized=0 "
                                                 "array=0 count=none"),
            (("n", "d", "s", kind, True, 7), "name='n' type=Zantor.Vantrel.Node enum_type=null normalized=1 "
                                             "array=0 count=7"),
            (("n", "d", "s", colors, True, 3), "name='n' type=null enum_type=colors normalized=0 array=1 count=3"),
            (("n", kind), "name='n' type=Zantor.Vantrel.Node enum_type=null normalized=0 array=0 count=none"),
            (("n", "d", "s", None, False, None), "name='n' type=null enum_type=null normalized=0 array=0 "
                                                 "count=none"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertEqual(describe(SM.Property(*args)), text)
        listed = ss.failure_texts(self, lambda: SM.Property("n"), 3)
        self.assertTrue(all("can't build" not in text for text in listed), listed)
        listed = ss.failure_texts(self, lambda: SM.Property("n", "d", "s", colors, True, 3.0), 3)
        self.assertEqual(listed[:2], ["can't build Type value from '%sEnumType'" % FULL,
                                      "integer argument expected, got 'float'"])

    def test_values(self):
        prop = SM.Property("speed", "Speed", "how fast", node_type(), False, None)
        self.assertEqual((prop.name, prop.display_name, prop.description), ("speed", "Speed", "how fast"))
        first, second = prop.type, prop.type
        self.assertIs(type(first), pymirth.Type)
        self.assertIsNot(first, second)
        self.assertIsNone(SM.Property("n", None).type)
        colors = SM().create_enum("colors")
        cases = [
            ("count", [(None, None), (7, 7), (-1, -1)], [(True, TypeError, "integer argument expected, got 'bool'"),
                                                         (2 ** 31, OverflowError, None)]),
            ("normalized", [(True, True), (False, False)], [(1, TypeError, "can't build bool from 'int'")]),
            ("display_name", [(None, None), ("Shown", "Shown")], [(1, TypeError, "can't build String from 'int'")]),
            ("description", [("Text", "Text"), (None, None)], [(b"x", TypeError, "can't build String from 'bytes'")]),
            ("enum_type", [(colors, colors), (None, None)], [("x", TypeError, "can't build EnumType value from 'str'")]),
        ]
        for name, samples, refusals in cases:
            with self.subTest(property=name):
                for given, expected in samples:
                    setattr(prop, name, given)
                    got = getattr(prop, name)
                    if isinstance(expected, SM.EnumType):
                        self.assertIs(type(got), SM.EnumType)
                        self.assertTrue(got == expected)
                    else:
                        self.assertEqual(got, expected)
                for value, error, text in refusals:
                    with self.assertRaises(error) as caught:
                        setattr(prop, name, value)
                    if text:
                        self.assertEqual(str(caught.exception), text)
                with self.assertRaises(AttributeError) as caught:
                    delattr(prop, name)
                self.assertEqual(str(caught.exception), "'%sProperty' object does not support deletion of '%s' "
                                                        "property" % (FULL, name))
        for name in ("name", "type"):
            with self.assertRaises(AttributeError):
                setattr(prop, name, None)


class PropertyTables(standin.HandleCheck, unittest.TestCase):
    def test_values(self):
        car = SM().create_class("car")
        speed = car.add_property("speed", node_type())
        table = SM.PropertyTable("cars", car)
        self.assertEqual((table.name, describe(table.meta_class)[:10]), ("cars", "name='car'"))
        wheels = [1, 2]
        self.assertIsNone(table.add_value(speed, 1.5))
        table.add_value(prop_name="wheels", value=wheels)
        label = "".join(["Mk", " II"])
        table.add_value("label", label)
        table.add_value("blob", b"\x00\x01")
        del label
        gc.collect()
        self.assertEqual(table.get_value("speed"), 1.5)
        self.assertIs(table.get_value("wheels"), wheels)
        self.assertEqual(table.get_value("label"), "Mk II")
        self.assertEqual(table.get_value("blob"), bytearray(b"\x00\x01"))
        self.assertIsNone(table.get_value("missing"))
        table.add_value("speed", 2)
        self.assertEqual(table.get_value(name="speed"), 2)
        self.assertEqual(describe(table), "name='cars' class=car values=[speed, wheels, label, blob]")
        listed = ss.failure_texts(self, lambda: table.add_value(1, 2), 2)
        self.assertEqual(listed, ["can't build Property value from 'int'", "can't build String from 'int'"])
        listed = ss.failure_texts(self, lambda: table.add_value("x", object()), 2)
        self.assertEqual(listed, ["can't build Property value from 'str'", "unknown variant type"])
        with self.assertRaises(RuntimeError) as caught:
            table.add_value(None, 1)
        self.assertEqual(str(caught.exception), ss.argument_null("prop"))
        # A table attached to a user data layer is found from it again.
        layer = e.VertexElementUserData()
        self.assertIsNone(SM.PropertyTable.from_address(layer))
        table.attach(layer)
        found = SM.PropertyTable.from_address(user_data=layer)
        self.assertEqual(describe(found), describe(table))
        with self.assertRaises(TypeError) as caught:
            table.attach(e.VertexElementNormal())
        self.assertEqual(str(caught.exception), "can't build VertexElementUserData value from "
                                                "'zantor.vantrel.entities.VertexElementNormal'")

    def test_held_values_are_released_with_the_table(self):
        wheels = [1, 2]
        count = sys.getrefcount(wheels)
        table = SM.PropertyTable("t", None)
        table.add_value("wheels", wheels)
        self.assertEqual(sys.getrefcount(wheels), count + 1)
        del table
        gc.collect()
        self.assertEqual(sys.getrefcount(wheels), count)


    def test_a_table_whose_handle_goes_while_a_value_is_read(self):
        # Reading an aware datetime asks its tzinfo (Python code) for the
        # offset; that code initializes the wrapper anew, which lets go of
        # the handle the call came with. The call keeps its table: the value
        # goes there, not into the table the wrapper names afterwards.
        import datetime
        table = SM.PropertyTable("first", None)

        class Moving(datetime.tzinfo):
            def utcoffset(self, when):
                if table.name == "first":
                    table.__init__("second", None)
                    gc.collect()
                return datetime.timedelta(hours=1)

        table.add_value("when", datetime.datetime(2020, 1, 2, tzinfo=Moving()))
        self.assertEqual(table.name, "second")
        self.assertIsNone(table.get_value("when"))
        self.assertEqual(describe(table), "name='second' class=null values=[]")

    def test_a_table_whose_handle_goes_while_a_value_is_built(self):
        # Building the wrapper of an object value runs Python code (an
        # import); that code initializes the wrapper anew and fails the
        # import: the call reports the failure of the table it came with.
        table = SM.PropertyTable("first", None)
        table.add_value("v", u.Vector3(1.0, 2.0, 3.0))

        def move():
            table.__init__("second", None)
            gc.collect()
            raise ImportError("refused")

        with self.assertRaises(RuntimeError) as caught:
            with ss.on_import(move):
                table.get_value("v")
        self.assertEqual(str(caught.exception), ss.proxy(
            "System.InvalidCastException", "ImportError: Unable to import the specified module zantor.pymirth. The "
            "module not found or errors occurred while initializing it.\n"))
        self.assertEqual(describe(table), "name='second' class=null values=[]")


class ListProperties(standin.HandleCheck, unittest.TestCase):
    """ClassType.properties and EnumType.values: the object's own items as a
    live list, edited through it."""

    # (list type, make the owner, read its list, add an item the owner's way,
    #  a new item, an item of the other element class, its refusal)
    CASES = [
        (G._IListWrapper_289FE3BD, lambda: SM().create_enum("colors"), lambda owner: owner.values,
         lambda owner: owner.add_value("red", 1), lambda: SM.EnumValue("blue", 2), lambda: SM.Property("p", None),
         "can't build EnumValue value from '%sProperty'" % FULL),
        (G._IListWrapper_3F98BF94, lambda: SM().create_class("car"), lambda owner: owner.properties,
         lambda owner: owner.add_property("red", None), lambda: SM.Property("blue", None),
         lambda: SM.EnumValue("v", 1), "can't build Property value from '%sEnumValue'" % FULL),
    ]

    @staticmethod
    def names(items):
        return [None if item is None else item.name for item in items]

    def test_live_lists(self):
        for cls, owner_of, read, add, new, other, refusal in self.CASES:
            with self.subTest(type=cls.__name__):
                owner = owner_of()
                items = read(owner)
                self.assertIs(type(items), cls)
                self.assertEqual(len(items), 0)
                first = add(owner)
                self.assertEqual(self.names(items), ["red"])
                self.assertIs(type(items[0]), type(first))
                self.assertTrue(items[0] == first)
                items.append(new())
                items.insert(0, None)
                self.assertEqual(self.names(read(owner)), [None, "red", "blue"])
                self.assertIn("[null, red", describe(owner))
                del items[0]
                items.reverse()
                self.assertEqual(self.names(items), ["blue", "red"])
                self.assertIn("[blue", describe(owner))
                self.assertTrue(read(owner) == items)
                with self.assertRaises(TypeError) as caught:
                    items.append(other())
                self.assertEqual(str(caught.exception), refusal)
                items.clear()
                self.assertEqual(self.names(read(owner)), [])
                self.assertTrue(describe(owner).endswith("=[]"))

    def test_a_list_keeps_its_owner_alive(self):
        for cls, owner_of, read, add, new, other, refusal in self.CASES:
            with self.subTest(type=cls.__name__):
                items = read(owner_of())
                gc.collect()
                items.append(new())
                self.assertEqual(self.names(items), ["blue"])
                del items
                gc.collect()


class ListConstructorsAtTheStandIn(standin.HandleCheck, unittest.TestCase):
    """The constructors of ClassType and EnumType, called as the wrappers will
    call them: a Python list (kind 2) or sequence (kind 3) read through the
    generic callbacks of the element class."""

    def class_type(self, items, kind):
        delegate = ss.net_delegate(BRIDGE + "WrpCs_ClassTyp_A31C6017", "ctor_000_ClassType", ctypes.c_void_p,
                                   ctypes.POINTER(StringRef), ctypes.POINTER(StringRef), ctypes.POINTER(StringRef),
                                   ctypes.POINTER(ss.HandleRef))
        record = ss.HandleRef(kind, id(items) if items is not None else None)
        handle = delegate(ctypes.byref(text_ref("car")), None, None, ctypes.byref(record))
        return SM.ClassType._cast_to(si.Carrier(handle)).value if handle else None

    def enum_type(self, items, kind):
        delegate = ss.net_delegate(BRIDGE + "WrpCs_EnumType_960FBFFF", "ctor_000_EnumType", ctypes.c_void_p,
                                   ctypes.POINTER(StringRef), ctypes.POINTER(ss.HandleRef))
        record = ss.HandleRef(kind, id(items) if items is not None else None)
        handle = delegate(ctypes.byref(text_ref("colors")), ctypes.byref(record))
        return SM.EnumType._cast_to(si.Carrier(handle)).value if handle else None

    def test_items_are_read_through_the_callbacks(self):
        speed, owner = SM.Property("speed", None), SM.Property("owner", None)
        red, blue = SM.EnumValue("red", 1), SM.EnumValue("blue", 2)
        for items, kind in (([speed, owner], 2), ((speed, owner), 3)):
            with self.subTest(kind=kind):
                made = self.class_type(items, kind)
                self.assertEqual(describe(made), "name='car' display_name=null description=null "
                                                 "properties=[speed, owner]")
        for items, kind in (([red, None, blue], 2), ((blue,), 3), (None, 0)):
            with self.subTest(kind=kind):
                made = self.enum_type(items, kind)
                expected = {2: "red=1, null, blue=2", 3: "blue=2", 0: ""}[kind]
                self.assertEqual(describe(made), "name='colors' values=[%s]" % expected)

    def test_a_failing_item_leaves_its_error(self):
        gc.collect()
        handles = standin.live_handles()
        for items, kind, text in (([SM.Property("a", None), 5], 2, "can't build Property value from 'int'"),
                                  (("x",), 3, "can't build Property value from 'str'")):
            with self.subTest(kind=kind):
                with self.assertRaises(TypeError) as caught:
                    self.class_type(items, kind)
                self.assertEqual(str(caught.exception), text)
        with self.assertRaises(TypeError) as caught:
            self.enum_type([SM.Property("a", None)], 2)
        self.assertEqual(str(caught.exception), "can't build EnumValue value from '%sProperty'" % FULL)
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)


class Readiness(unittest.TestCase):
    def test_root_records(self):
        table = BRIDGE + "WrpCs_Structur_3D812A5E"
        text = ("While initializing the host for the '%s (Assembly=WrpInterop.Zantor.Vantrel)' type, an error "
                "occurred - Method 'call_000_From' not found (error=-4)" % table)
        code, out, err = run_snippet("""
import zantor.vantrel as vantrel
SM = vantrel.formats.gltf.StructuralMetadata
for action in (lambda: SM(), lambda: SM.from_address(1), lambda: SM._type_of(),
               lambda: SM.EnumValue("n", 1).name):
    try:
        print(action())
    except TypeError as error:
        print("%s | %s" % (error, error.__cause__))
""", STANDIN_FAIL_DELEGATES="%s:call_000_From=-4" % table)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), [text + " | None"] * 3 + ["n"])


if __name__ == "__main__":
    unittest.main()
