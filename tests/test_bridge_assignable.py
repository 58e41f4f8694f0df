"""btp_IsAssignable of the stand-in bridge, as the module resolves it: its
answers for value classes (a HandleRef argument) and reference classes (a
bare handle), the same as the generic closure of the member gives, for
objects of the class, of a subclass, of other classes, null, Python objects
and released handles; the test control that makes the next call misreport;
and answers that follow types registered after an earlier answer."""
import ctypes
import unittest

import zantor.vantrel  # noqa: F401  (its start-up loads the stand-in bridge)

import interop_standin as si
import scene_standin as ss
import standin

UTILITIES = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Utilities."
VECTOR3 = UTILITIES + "WrpCs_Vector3_9F231F2D"
VECTOR4 = UTILITIES + "WrpCs_Vector4_C0CA0D23"
FVECTOR3 = UTILITIES + "WrpCs_FVector3_71A3A8AE"
SCENE_OBJECT = ss.BRIDGE["SceneObject"]
ENTITY = ss.BRIDGE["Entity"]
DELEGATE = "btp_IsAssignable"


def resolved(bridge, by_ref):
    argument = ctypes.POINTER(ss.HandleRef) if by_ref else ctypes.c_void_p
    return ss.net_delegate(bridge, DELEGATE, ctypes.c_int32, argument)


def generic(bridge, by_ref):
    lib = si.bridge()
    lib.standin_generic_delegate.restype = ctypes.c_void_p
    lib.standin_generic_delegate.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    address = lib.standin_generic_delegate(bridge.encode(), DELEGATE.encode())
    if not address:
        raise AssertionError("no generic closure of %s.%s" % (bridge, DELEGATE))
    argument = ctypes.POINTER(ss.HandleRef) if by_ref else ctypes.c_void_p
    return ctypes.PYFUNCTYPE(ctypes.c_int32, argument)(address)


def outcome(function, argument):
    """The answer, or the text of the .NET exception reported."""
    try:
        return function(argument)
    except RuntimeError as error:
        return str(error)


class IsAssignableTest(standin.HandleCheck, unittest.TestCase):
    def setUp(self):
        self.handles = {name: standin.new_object(net_type) for name, net_type in [
            ("v3", "Zantor.Vantrel.Utilities.Vector3"), ("v4", "Zantor.Vantrel.Utilities.Vector4"),
            ("fv3", "Zantor.Vantrel.Utilities.FVector3"), ("node", "Zantor.Vantrel.Node")]}
        released = standin.new_object("Zantor.Vantrel.Node")
        standin.runtime().standin_release_handle(released)
        self.handles["released"] = released

    def tearDown(self):
        for name, handle in self.handles.items():
            if name != "released":
                standin.runtime().standin_release_handle(handle)

    def test_value_classes_take_a_handle_reference(self):
        python_object = object()
        cases = [
            (VECTOR3, lambda: ss.HandleRef(1, self.handles["v3"]), 1),
            (VECTOR3, lambda: ss.HandleRef(0, self.handles["v3"]), 1),
            (VECTOR3, lambda: ss.HandleRef(1, self.handles["v4"]), 0),
            (FVECTOR3, lambda: ss.HandleRef(1, self.handles["v4"]), 0),
            (FVECTOR3, lambda: ss.HandleRef(1, self.handles["fv3"]), 1),
            (VECTOR4, lambda: ss.HandleRef(1, self.handles["v4"]), 1),
            (VECTOR4, lambda: ss.HandleRef(1, self.handles["node"]), 0),
            # Null is no value of a struct; Python objects are no .NET objects.
            (VECTOR3, lambda: ss.HandleRef(0, None), 0),
            (VECTOR3, lambda: ss.HandleRef(2, id(python_object)), 0),
            (VECTOR3, lambda: ss.HandleRef(3, id(python_object)), 0),
            (VECTOR3, lambda: ss.HandleRef(1, self.handles["released"]), ss.NULL_REFERENCE),
            (VECTOR3, lambda: None, ss.argument_null("source")),
        ]
        for bridge, make, expected in cases:
            reference = make()
            argument = ctypes.pointer(reference) if reference is not None else None
            with self.subTest(bridge=bridge, reference=(reference.kind, reference.pointer) if reference else None):
                self.assertEqual(outcome(resolved(bridge, True), argument), expected)
                self.assertEqual(outcome(generic(bridge, True), argument), expected)

    def test_reference_classes_take_a_bare_handle(self):
        cases = [
            (SCENE_OBJECT, "node", 1),  # a Node is a SceneObject
            (ENTITY, "node", 0),        # but no Entity
            (SCENE_OBJECT, None, 1),    # null may be stored in any reference type
            (SCENE_OBJECT, "v3", 0),
            (ENTITY, "released", ss.NULL_REFERENCE),
        ]
        for bridge, name, expected in cases:
            handle = self.handles[name] if name else None
            with self.subTest(bridge=bridge, argument=name):
                self.assertEqual(outcome(resolved(bridge, False), handle), expected)
                self.assertEqual(outcome(generic(bridge, False), handle), expected)

    def test_the_next_call_misreports_when_asked(self):
        argument = ctypes.pointer(ss.HandleRef(1, self.handles["v4"]))
        for function in (resolved(FVECTOR3, True), generic(FVECTOR3, True)):
            for status in (1, 2, -1):
                with self.subTest(function=function, status=status):
                    ss.misreport_next_bridge(DELEGATE, status)
                    try:
                        self.assertEqual(outcome(function, argument), ss.MISREPORTED)
                    finally:
                        ss.misreport_next_bridge(None, 0)
                    # Only the next call: the one after answers as before.
                    self.assertEqual(outcome(function, argument), 0)
        # A misreport asked of another bridge method leaves this one alone.
        ss.misreport_next_bridge("btp_CastAs", 1)
        try:
            self.assertEqual(outcome(resolved(FVECTOR3, True), argument), 0)
        finally:
            ss.misreport_next_bridge(None, 0)


# Classes a check adds: Check.Leaf names a base registered only later, so
# a Top is not reachable from a Leaf until Check.Middle is registered.
FIRST = ("class|Check.TopBridge|Check.Top|reference|-\n"
         "slot|btp_IsAssignable|btp||obj:Check.Top|i32\n"
         "class|Check.LeafBridge|Check.Leaf|reference|Check.Middle\n"
         "slot|btp_IsAssignable|btp||obj:Check.Leaf|i32\n")
SECOND = ("class|Check.MiddleBridge|Check.Middle|reference|Check.Top\n"
          "slot|btp_IsAssignable|btp||obj:Check.Middle|i32\n")


class LaterRegistrationTest(standin.HandleCheck, unittest.TestCase):
    def test_answers_follow_types_registered_later(self):
        lib = si.bridge()
        lib.standin_catalogue_extra.restype = ctypes.c_int
        lib.standin_catalogue_extra.argtypes = [ctypes.c_char_p]
        self.assertEqual(lib.standin_catalogue_extra(FIRST.encode()), 0)
        leaf = standin.new_object("Check.Leaf")
        try:
            top = resolved("Check.TopBridge", False)
            self.assertEqual(outcome(top, leaf), 0)
            self.assertEqual(outcome(resolved("Check.LeafBridge", False), leaf), 1)
            self.assertEqual(lib.standin_catalogue_extra(SECOND.encode()), 0)
            self.assertEqual(outcome(top, leaf), 1)
            self.assertEqual(outcome(resolved("Check.MiddleBridge", False), leaf), 1)
            self.assertEqual(outcome(generic("Check.TopBridge", False), leaf), 1)
        finally:
            standin.runtime().standin_release_handle(leaf)


if __name__ == "__main__":
    unittest.main()
