"""INamedObject's own member, the read-only property `name`: read from .NET on
a bound instance, refused on an unbound one, and left to Python subclasses,
which .NET reads back through the invoker table."""
import json
import unittest

import zantor.vantrel as vantrel
from zantor import pyloam

import standin
import test_interface_types as interfaces

BRIDGE = "WrpNs_Zantor.WrpNs_Vantrel.WrpCs_INamedOb_EA872FA4"
UNBOUND_PROPERTY = "the property cannot be get/set on an object that is not bound to clr object"
ABSTRACT_NAME = "'name' abstract property should be implemented in subclasses"


class Bound(standin.HandleCheck, unittest.TestCase):

    def test_name_comes_from_dotnet(self):
        cls = vantrel.INamedObject
        cases = ["alpha", "", u"\u017elu\u0165 \U0001F600"]
        for text in cases:
            for cast in (cls._cast_to, cls._cast_as):
                with self.subTest(text=text, cast=cast.__name__):
                    implementation = interfaces.si.Carrier(interfaces.new_implementation(text))
                    obj = cast(implementation).value
                    self.assertIs(type(obj), cls)
                    first, second = obj.name, obj.name
                    self.assertEqual(first, text)
                    self.assertIs(type(first), str)
                    # Each read asks .NET again.
                    self.assertEqual(second, text)

    def test_name_is_read_only(self):
        obj = interfaces.bound(vantrel.INamedObject, "fixed")
        # The property has no setter: the interpreter refuses both, and the
        # instance dictionary cannot take its place.
        with self.assertRaises(AttributeError):
            obj.name = "other"
        with self.assertRaises(AttributeError):
            del obj.name
        obj.__dict__["name"] = "shadow"
        self.assertEqual(obj.name, "fixed")

    def test_without_a_safe_handle(self):
        obj = interfaces.bound(vantrel.INamedObject, "lost")
        for replacement in (None, "not a safe handle", 5):
            with self.subTest(replacement=replacement):
                if replacement is None:
                    del obj._qelbind_handle
                else:
                    obj._qelbind_handle = replacement
                with self.assertRaises(NotImplementedError) as caught:
                    obj.name
                self.assertEqual(str(caught.exception), UNBOUND_PROPERTY)


class Unbound(standin.HandleCheck, unittest.TestCase):

    def test_instance_of_the_type_itself(self):
        cls = vantrel.INamedObject
        unbound = cls.__new__(cls)
        for read in (lambda o: o.name, lambda o: getattr(o, "name", "default"),
                     lambda o: cls.__dict__["name"].__get__(o, cls)):
            with self.assertRaises(NotImplementedError) as caught:
                read(unbound)
            self.assertEqual(str(caught.exception), UNBOUND_PROPERTY)
        with self.assertRaises(AttributeError):
            unbound.name = "x"
        with self.assertRaises(AttributeError):
            del unbound.name

    def test_subclass_without_name(self):
        plain = type("Plain", (vantrel.INamedObject,), {})()
        with self.assertRaises(NotImplementedError) as caught:
            plain.name
        self.assertEqual(str(caught.exception), ABSTRACT_NAME)
        # A safe handle set by hand is read like a bound instance's.
        plain._qelbind_handle = pyloam.SafeHandle._adopt(interfaces.new_implementation("handmade"))
        self.assertEqual(plain.name, "handmade")
        del plain._qelbind_handle
        with self.assertRaises(AttributeError):
            plain.name = "x"
        # .NET reading the name meets the same error.
        outcome = interfaces.invoke(0, plain)
        self.assertTrue(outcome.startswith("status=0 slots=0 error="), outcome)
        self.assertTrue(outcome.endswith("NotImplementedError: " + ABSTRACT_NAME + "\n"), outcome)


class Implementations(standin.HandleCheck, unittest.TestCase):

    def test_subclass_defines_name(self):
        class AsProperty(vantrel.INamedObject):
            def __init__(self, text):
                self.text = text

            @property
            def name(self):
                return self.text

            @name.setter
            def name(self, value):
                self.text = value

        class AsAttribute(vantrel.INamedObject):
            name = "attribute"

        cases = [
            (AsProperty("prop"), "prop", "str width=1 length=4 value=prop"),
            (AsAttribute(), "attribute", "str width=1 length=9 value=attribute"),
            (type("Nameless", (vantrel.INamedObject,), {"name": None})(), None, "str None"),
        ]
        for obj, expected, described in cases:
            with self.subTest(cls=type(obj).__name__):
                self.assertEqual(obj.name, expected)
                self.assertEqual(interfaces.invoke(0, obj), "status=1 slots=1 out=" + described)
        # A subclass's own setter and deleter are its own business.
        writable = AsProperty("before")
        writable.name = "after"
        self.assertEqual(interfaces.invoke(0, writable), "status=1 slots=1 out=str width=1 length=5 value=after")


READINESS = """
import json
import zantor.vantrel as vantrel
import interop_standin as si
import test_interface_types as interfaces
cls = vantrel.INamedObject
def outcome(call):
    try:
        result = call()
    except Exception as error:
        return [type(error).__name__, str(error)]
    return ["ok", result if isinstance(result, str) else type(result).__name__]
class Named(cls):
    name = "python"
start = interfaces.standin.live_handles()
report = {
    "cast_as": outcome(lambda: cls._cast_as(si.Carrier(interfaces.new_implementation("x")))),
    "named": outcome(lambda: Named().name),
    "invoker": interfaces.invoke(0, Named()),
    "plain": outcome(lambda: type("Plain", (cls,), {})().name),
}
report["handles"] = interfaces.standin.live_handles() - start
print(json.dumps(report))
"""


class Readiness(unittest.TestCase):

    def test_unresolved_get_name(self):
        status, out, err = standin.run_snippet(READINESS, STANDIN_FAIL_DELEGATES="%s:get_Name=-3" % BRIDGE)
        self.assertEqual(status, 0, err)
        report = json.loads(out)
        self.assertEqual(report["cast_as"], ["TypeError", interfaces.DELEGATE_ERROR % (BRIDGE, "get_Name", -3)])
        # Python implementations need no .NET class.
        self.assertEqual(report["named"], ["ok", "python"])
        self.assertEqual(report["invoker"], "status=1 slots=1 out=str width=1 length=6 value=python")
        self.assertEqual(report["plain"], ["NotImplementedError", ABSTRACT_NAME])
        self.assertEqual(report["handles"], 0)


if __name__ == "__main__":
    unittest.main()
