"""The dynamic properties of the object model: Q3DObject's property methods,
Property and PropertyCollection, the values .NET keeps (copies of scalars,
texts, bytes and dates; .NET objects; Python lists and tuples held through
the add-reference callback and released when .NET lets them go), item
access and its statuses, the overload failure lists, and readiness of the
collection (its enumerable table, in a subprocess)."""
import datetime
import decimal
import gc
import sys
import unittest
import uuid

import zantor.vantrel as vantrel
from zantor import pymirth
from zantor.vantrel import utilities as u

import interop_standin as si
import scene_standin as ss
import standin
from standin import run_snippet

UTC = datetime.timezone.utc
# (value, what reading it back gives, the .NET value type)
VALUES = [
    (True, True, "System.Boolean"),
    (7, 7, "System.Int32"),
    (-2 ** 40, -2 ** 40, "System.Int64"),
    (2 ** 63 + 5, 2 ** 63 + 5, "System.UInt64"),
    (1.5, 1.5, "System.Double"),
    (float("inf"), float("inf"), "System.Double"),
    ("text \u00e9\U0001f600", "text \u00e9\U0001f600", "System.String"),
    (b"\x00\xffab", bytearray(b"\x00\xffab"), "System.Byte[]"),
    (decimal.Decimal("-12.50"), decimal.Decimal("-12.50"), "System.Decimal"),
    (datetime.datetime(2024, 2, 29, 13, 14, 15, 123456), datetime.datetime(2024, 2, 29, 13, 14, 15, 123456),
     "System.DateTime"),
    (datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
     datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
     "System.DateTimeOffset"),
    (datetime.date(1999, 12, 31), datetime.datetime(1999, 12, 31), "System.DateTime"),
    (datetime.timedelta(days=-1, seconds=5, microseconds=7), datetime.timedelta(days=-1, seconds=5, microseconds=7),
     "System.TimeSpan"),
    (datetime.time(1, 2, 3), datetime.timedelta(hours=1, minutes=2, seconds=3), "System.TimeSpan"),
    (uuid.UUID("12345678-1234-5678-1234-567812345678"), uuid.UUID("12345678-1234-5678-1234-567812345678"),
     "System.Guid"),
]


class Unknown(object):
    pass


class Q3DObjectPropertiesTest(standin.HandleCheck, unittest.TestCase):
    def test_values_are_copied_into_net_values(self):
        holder = vantrel.Q3DObject("holder")
        for value, expected, net_type in VALUES:
            with self.subTest(value=value):
                holder.set_property("p", value)
                got = holder.get_property("p")
                self.assertEqual(got, expected)
                self.assertIs(type(got), type(expected))
                self.assertEqual(si.mirth_text(holder.find_property("p").value_type), net_type)

    def test_none_and_missing(self):
        holder = vantrel.Q3DObject()
        self.assertIsNone(holder.get_property("missing"))
        self.assertIsNone(holder.find_property("missing"))
        holder.set_property("none", None)
        self.assertIsNone(holder.get_property("none"))
        prop = holder.find_property(property_name="none")
        self.assertIs(type(prop), vantrel.Property)
        self.assertIsNone(prop.value_type)
        for action in (lambda: holder.set_property(None, 1), lambda: holder.get_property(None),
                       lambda: holder.find_property(None)):
            with self.assertRaises(RuntimeError) as caught:
                action()
            self.assertIn("System.ArgumentNullException", str(caught.exception))

    def test_net_objects(self):
        holder = vantrel.Q3DObject()
        node = vantrel.Node("n")
        holder.set_property("node", node)
        got = holder.get_property("node")
        self.assertIs(type(got), pymirth.Object)
        self.assertTrue(vantrel.Node._reinterpret_obj(got) == node)
        self.assertEqual(si.mirth_text(holder.find_property("node").value_type), "Zantor.Vantrel.Node")
        vector = u.Vector3(1.0, 2.0, 3.0)
        holder.set_property("vector", vector)
        copy = u.Vector3._reinterpret_obj(holder.get_property("vector"))
        self.assertEqual(copy, vector)

    def test_unknown_values_are_refused(self):
        holder = vantrel.Q3DObject()
        with self.assertRaises(TypeError) as caught:
            holder.set_property("p", Unknown())
        self.assertEqual(caught.exception.args, ("unknown variant type",))
        self.assertIsNone(holder.find_property("p"))

    def test_order_and_replacement(self):
        holder = vantrel.Node()
        for name in ("b", "a", "c"):
            holder.set_property(name, name)
        holder.set_property("a", 1)
        collection = holder.properties
        self.assertEqual([collection[i].name for i in range(collection.count)], ["b", "a", "c"])
        self.assertEqual(holder.get_property("a"), 1)

    def test_remove_property_overloads(self):
        holder = vantrel.Node()
        for name in ("a", "b", "c"):
            holder.set_property(name, 1)
        prop = holder.find_property("a")
        self.assertIs(holder.remove_property(prop), True)
        self.assertIs(holder.remove_property(prop), False)
        self.assertIs(holder.remove_property("b"), True)
        self.assertIs(holder.remove_property(property="b"), False)
        self.assertIs(holder.remove_property(None), False)
        self.assertIs(vantrel.Q3DObject().remove_property(holder.find_property("c")), False)
        self.assertEqual(holder.properties.count, 1)
        # A removed property lives on, without owner.
        self.assertIsNone(prop.owner)
        self.assertEqual((prop.name, prop.value), ("a", 1))
        listed = ss.failure_texts(self, lambda: holder.remove_property(5), 2)
        self.assertEqual(listed, ["can't build Property value from 'int'", "can't build String from 'int'"])
        listed = ss.failure_texts(self, lambda: holder.remove_property(vantrel.Node()), 2)
        self.assertEqual(listed, ["can't build Property value from 'zantor.vantrel.Node'",
                                  "can't build String from 'zantor.vantrel.Node'"])


class HeldPythonValuesTest(standin.HandleCheck, unittest.TestCase):
    def test_a_list_outlives_its_python_references(self):
        holder = vantrel.Node("n")
        holder.set_property("list", [1, "two", [3.0, None]])
        holder.set_property("tuple", (4, (5,)))
        gc.collect()
        self.assertEqual(holder.get_property("list"), [1, "two", [3.0, None]])
        self.assertEqual(holder.get_property("tuple"), (4, (5,)))
        self.assertEqual(holder.find_property("list").value, [1, "two", [3.0, None]])
        self.assertEqual(si.mirth_text(holder.find_property("list").value_type), "System.Collections.IList")

    def test_the_very_object_comes_back(self):
        holder = vantrel.Q3DObject()
        items = []
        holder.set_property("list", items)
        items.append(1)
        self.assertIs(holder.get_property("list"), items)
        self.assertEqual(holder.get_property("list"), [1])

    def test_references_are_released(self):
        items = [1, 2]
        base = sys.getrefcount(items)
        holder = vantrel.Node()

        def hold(name="list"):
            holder.set_property(name, items)
            self.assertEqual(sys.getrefcount(items), base + 1)

        hold()
        holder.set_property("list", 5)
        self.assertEqual(sys.getrefcount(items), base)
        hold()
        holder.remove_property("list")
        self.assertEqual(sys.getrefcount(items), base)
        hold()
        prop = holder.find_property("list")
        holder.remove_property(prop)
        self.assertEqual(sys.getrefcount(items), base + 1)  # the removed property still holds it
        del prop
        gc.collect()
        self.assertEqual(sys.getrefcount(items), base)
        hold()
        holder.find_property("list").set_extra("again", items)
        self.assertEqual(sys.getrefcount(items), base + 2)
        del holder
        gc.collect()
        self.assertEqual(sys.getrefcount(items), base)


class ReplacedValueTest(standin.HandleCheck, unittest.TestCase):
    """A value replaced is let go of only once the new one is in place:
    letting go may run Python code (here the __del__ of an element of a list
    the old value held), which may read the value or set it anew."""

    # (what is set, how to set it, how to read it)
    SLOTS = [
        ("a property", lambda node, value: node.set_property("p", value), lambda node: node.get_property("p")),
        ("Property.value", lambda node, value: setattr(node.find_property("p"), "value", value),
         lambda node: node.find_property("p").value),
        ("an extra value", lambda node, value: node.find_property("p").set_extra("e", value),
         lambda node: node.find_property("p").get_extra("e")),
    ]

    def test_python_code_run_by_the_release_finds_the_new_value(self):
        for what, write, read in self.SLOTS:
            with self.subTest(what):
                node = vantrel.Node("n")
                node.set_property("p", 0)
                seen, errors = [], []

                def set_anew():
                    seen.append(read(node))
                    write(node, [1, 2])

                write(node, ss.releasing(set_anew, errors))
                gc.collect()
                write(node, 5)
                gc.collect()
                self.assertEqual(errors, [])
                # The release saw the value just set; its own setting came last.
                self.assertEqual(seen, [5])
                self.assertEqual(read(node), [1, 2])


class PropertyTest(standin.HandleCheck, unittest.TestCase):
    def test_members(self):
        node = vantrel.Scene().root_node
        node.set_property("p", 1.25)
        prop = node.find_property("p")
        self.assertEqual(prop.name, "p")
        self.assertEqual(prop.value, 1.25)
        owner = prop.owner
        self.assertIs(type(owner), vantrel.Q3DObject)
        self.assertTrue(owner == node)
        self.assertTrue(vantrel.Node._cast_to(owner).value == node)
        first, second = prop.value_type, prop.value_type
        self.assertIs(type(first), pymirth.Type)
        self.assertIsNot(first, second)
        self.assertTrue(node.find_property("p") == prop)
        prop.value = "changed"
        self.assertEqual(node.get_property("p"), "changed")
        prop.value = None
        self.assertIsNone(node.get_property("p"))

    def test_value_writes(self):
        prop = self.new_property()
        for value in (True, 1, 1.5, "s", None, [1], vantrel.Node()):
            with self.subTest(value=type(value).__name__):
                prop.value = value
        with self.assertRaises(TypeError) as caught:
            prop.value = Unknown()
        self.assertEqual(str(caught.exception), "unknown variant type")
        with self.assertRaises(AttributeError) as caught:
            del prop.value
        self.assertEqual(str(caught.exception),
                         "'zantor.vantrel.Property' object does not support deletion of 'value' property")
        for name in ("owner", "name", "value_type"):
            with self.assertRaises(AttributeError):
                setattr(prop, name, None)
        self.assertIs(type(prop.bind_points), vantrel._wrpgen._generic._IColWrapper_AF20E5E5)

    def test_extras(self):
        prop = self.new_property()
        self.assertIsNone(prop.get_extra("missing"))
        prop.set_extra("unit", "mm")
        prop.set_extra(name="scale", value=2.5)
        prop.set_extra("unit", "cm")
        self.assertEqual((prop.get_extra("unit"), prop.get_extra(name="scale")), ("cm", 2.5))
        with self.assertRaises(TypeError) as caught:
            prop.set_extra("x", Unknown())
        self.assertEqual(caught.exception.args, ("unknown variant type",))
        with self.assertRaises(TypeError) as caught:
            prop.get_extra(5)
        self.assertEqual(caught.exception.args, ("can't build String from 'int'",))
        with self.assertRaises(RuntimeError) as caught:
            prop.set_extra(None, 1)
        self.assertEqual(str(caught.exception), ss.argument_null("name"))

    def new_property(self):
        holder = vantrel.Q3DObject()
        holder.set_property("p", 0)
        self.holder = holder
        return holder.find_property("p")

    def tearDown(self):
        self.holder = None

    def test_no_constructor(self):
        for cls in (vantrel.Property, vantrel.PropertyCollection):
            with self.assertRaises(TypeError) as caught:
                cls()
            self.assertEqual(str(caught.exception), ss.NO_CTOR)


class PropertyCollectionTest(standin.HandleCheck, unittest.TestCase):
    def setUp(self):
        self.holder = vantrel.Node("holder")
        for name, value in (("a", 1), ("b", "two"), ("c", 3.0)):
            self.holder.set_property(name, value)
        self.collection = self.holder.properties

    def tearDown(self):
        self.holder = self.collection = None

    def test_members(self):
        collection = self.collection
        self.assertEqual(collection.count, 3)
        self.assertTrue(collection.find_property("b") == self.holder.find_property("b"))
        self.assertTrue(collection.find_property(property="c") == self.holder.find_property("c"))
        self.assertIsNone(collection.find_property("z"))
        self.assertEqual(collection.get("b"), "two")
        self.assertIsNone(collection.get(property="z"))
        self.assertIs(collection.remove_property(collection.find_property("a")), True)
        self.assertIs(collection.remove_property("b"), True)
        self.assertIs(collection.remove_property(None), False)
        self.assertIs(collection.remove_property("b"), False)
        self.assertEqual(collection.count, 1)
        self.assertEqual(self.holder.properties.count, 1)
        listed = ss.failure_texts(self, lambda: collection.remove_property(5), 2)
        self.assertEqual(listed, ["can't build Property value from 'int'", "can't build String from 'int'"])
        with self.assertRaises(AttributeError):
            collection.count = 2

    def test_one_collection_per_owner(self):
        first, second = self.holder.properties, self.holder.properties
        self.assertIsNot(first, second)
        self.assertTrue(first == second)
        self.assertFalse(first == vantrel.Node().properties)
        self.holder.set_property("d", 4)
        self.assertEqual(first.count, 4)

    def test_item_access(self):
        collection = self.collection
        first = collection[0]
        self.assertIs(type(first), vantrel.Property)
        self.assertEqual([collection[i].name for i in range(3)], ["a", "b", "c"])
        self.assertIsNot(collection[0], first)
        self.assertTrue(collection[0] == first)
        for index in (3, -1, -4, 2 ** 31 - 1):
            with self.subTest(index=index):
                with self.assertRaises(IndexError) as caught:
                    collection[index]
                self.assertEqual(str(caught.exception), "list index out of range")
        with self.assertRaises(OverflowError) as caught:
            collection[2 ** 31]
        self.assertEqual(str(caught.exception), "the index (2147483648) is out of the INT32 range")
        with self.assertRaises(TypeError):
            len(collection)
        with self.assertRaises(TypeError):
            collection["a"]
        with self.assertRaises(TypeError):
            collection[0] = first
        with self.assertRaises(TypeError):
            del collection[0]

    def test_iteration_and_containment(self):
        # Until the iterator type of its elements is wrapped, iteration goes
        # through item access.
        names = [prop.name for prop in self.collection]
        self.assertEqual(names, ["a", "b", "c"])
        self.assertIn(self.holder.find_property("b"), self.collection)
        self.assertNotIn(vantrel.Node(), self.collection)


class LeakTest(standin.HandleCheck, unittest.TestCase):
    def test_no_leaks_in_a_loop(self):
        holder = vantrel.Node()
        counter = [0]

        def action():
            index = counter[0] = counter[0] + 1
            holder.set_property("p%d" % (index % 5), [index])
            prop = holder.find_property("p%d" % (index % 3))
            if prop is not None:
                prop.value
                prop.owner
                prop.set_extra("e", (index,))
            holder.properties[0].value_type
            holder.remove_property("p%d" % (index % 7))

        gc.collect()
        before = standin.live_handles()
        standin.assert_no_block_growth(self, action, 300)
        gc.collect()
        self.assertEqual(standin.live_handles(), before)


class ReadinessTest(unittest.TestCase):
    def test_enumerable_table(self):
        code, out, err = run_snippet("""
import zantor.vantrel as vantrel
holder = vantrel.Q3DObject("q")
holder.set_property("p", 1)
print(holder.get_property("p"))
try:
    holder.properties
except TypeError as error:
    print("%s <- %s" % (error, error.__cause__))
print(type(holder.find_property("p")).__name__)
""", STANDIN_FAIL_DELEGATES="Zantor.WrpGen.Generic.SiApiEnumerable_DD1D9FC2:GetEnumerator=-2")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), [
            "1",
            "%s <- While initializing the host for the 'Zantor.WrpGen.Generic.SiApiEnumerable_DD1D9FC2 "
            "(Assembly=WrpInterop.Zantor.Vantrel)' type, an error occurred - Method 'GetEnumerator' not found "
            "(error=-2)" % ss.REFERENCED,
            "Property"])


if __name__ == "__main__":
    unittest.main()
