"""btp_IsAssignable of the stand-in bridge, as the module resolves it: its
answers for value classes (a HandleRef argument) and reference classes (a
bare handle), the same as the generic closure of the member gives, for
objects of the class, of a subclass, of other classes, null, Python objects
and released handles; the test control that makes the next call misreport;
and answers that follow types registered after an earlier answer. The
other bridge methods of the same C forms (TypeOf, CastTo, CastAs,
ReInterpretObj) answer as their generic closures do too."""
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


def bridge_method(bridge, delegate, argtypes, generic_closure):
    if not generic_closure:
        return ss.net_delegate(bridge, delegate, ctypes.c_int32, *argtypes)
    return ss.generic_delegate(bridge, delegate, ctypes.c_int32, *argtypes)


def is_assignable(bridge, by_ref, generic_closure):
    """btp_IsAssignable of the class as the module resolves it, or its
    generic closure: with a HandleRef* or a bare handle."""
    argument = ctypes.POINTER(ss.HandleRef) if by_ref else ctypes.c_void_p
    return bridge_method(bridge, DELEGATE, [argument], generic_closure)


def resolved(bridge, by_ref):
    return is_assignable(bridge, by_ref, False)


def generic(bridge, by_ref):
    return is_assignable(bridge, by_ref, True)


def outcome(function, *arguments):
    """The answer, or the text of the .NET exception reported."""
    try:
        return function(*arguments)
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
                    with ss.Misreporting(DELEGATE, status):
                        self.assertEqual(outcome(function, argument), ss.MISREPORTED)
                    # Only the next call: the one after answers as before.
                    self.assertEqual(outcome(function, argument), 0)
        # A misreport asked of another bridge method leaves this one alone.
        with ss.Misreporting("btp_CastAs", 1):
            self.assertEqual(outcome(resolved(FVECTOR3, True), argument), 0)


class OtherBridgeMethodsTest(standin.HandleCheck, unittest.TestCase):
    def test_as_the_generic_closure(self):
        runtime = standin.runtime()
        v3 = standin.new_object("Zantor.Vantrel.Utilities.Vector3")
        v4 = standin.new_object("Zantor.Vantrel.Utilities.Vector4")
        node = standin.new_object("Zantor.Vantrel.Node")
        ref, out = ctypes.POINTER(ss.HandleRef), ctypes.POINTER(ctypes.c_void_p)
        # (bridge class, delegate, argument types, argument, expected status,
        # whether a handle comes out)
        cases = [
            (VECTOR3, "btp_TypeOf", [out], None, 1, True),
            (SCENE_OBJECT, "btp_TypeOf", [out], None, 1, True),
            (VECTOR3, "btp_CastTo", [ref, out], ss.HandleRef(1, v3), 1, True),
            (VECTOR3, "btp_CastTo", [ref, out], ss.HandleRef(1, v4), 0, False),
            (VECTOR3, "btp_CastTo", [ref, out], ss.HandleRef(0, None), 1, False),
            (VECTOR3, "btp_CastAs", [ref, out], ss.HandleRef(1, v3), 1, True),
            (VECTOR3, "btp_CastAs", [ref, out], ss.HandleRef(0, None), 0, False),
            (VECTOR3, "btp_CastAs", [ref, out], ss.HandleRef(2, id(self)), 0, False),
            (SCENE_OBJECT, "btp_CastAs", [ctypes.c_void_p, out], node, 1, True),
            (ENTITY, "btp_CastAs", [ctypes.c_void_p, out], node, 0, False),
            (VECTOR3, "btp_ReInterpretObj", [ctypes.c_void_p, out], v3, 1, True),
            (VECTOR3, "btp_ReInterpretObj", [ctypes.c_void_p, out], None, 1, False),
        ]
        try:
            for bridge, delegate, argtypes, argument, status, handed_out in cases:
                for generic_closure in (False, True):
                    with self.subTest(bridge=bridge, delegate=delegate, argument=argument,
                                      generic=generic_closure):
                        function = bridge_method(bridge, delegate, argtypes, generic_closure)
                        result = ctypes.c_void_p()
                        if argument is None and len(argtypes) == 1:
                            answer = outcome(function, ctypes.byref(result))
                        elif isinstance(argument, ss.HandleRef):
                            answer = outcome(function, ctypes.pointer(argument), ctypes.byref(result))
                        else:
                            answer = outcome(function, argument, ctypes.byref(result))
                        if result.value:
                            runtime.standin_release_handle(result.value)
                        self.assertEqual((answer, bool(result.value)), (status, handed_out))
            # A cast to a type the object is not of throws .NET's error.
            for generic_closure in (False, True):
                function = bridge_method(VECTOR3, "btp_ReInterpretObj", [ctypes.c_void_p, out], generic_closure)
                self.assertEqual(outcome(function, v4, ctypes.byref(ctypes.c_void_p())), ss.proxy(
                    "System.InvalidCastException", "Unable to cast object of type 'Zantor.Vantrel.Utilities.Vector4' "
                    "to type 'Zantor.Vantrel.Utilities.Vector3'."))
        finally:
            for handle in (v3, v4, node):
                runtime.standin_release_handle(handle)

    def test_the_next_cast_misreports_when_asked(self):
        runtime = standin.runtime()
        v3 = standin.new_object("Zantor.Vantrel.Utilities.Vector3")
        try:
            function = bridge_method(VECTOR3, "btp_CastAs", [ctypes.POINTER(ss.HandleRef),
                                                             ctypes.POINTER(ctypes.c_void_p)], False)
            for status in (0, 2, -1):
                with self.subTest(status=status):
                    result = ctypes.c_void_p()
                    with ss.Misreporting("btp_CastAs", status):
                        answer = outcome(function, ctypes.pointer(ss.HandleRef(1, v3)), ctypes.byref(result))
                    # The cast answered before the error: its handle is the caller's.
                    self.assertTrue(result.value)
                    runtime.standin_release_handle(result.value)
                    self.assertEqual(answer, ss.MISREPORTED)
        finally:
            runtime.standin_release_handle(v3)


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
