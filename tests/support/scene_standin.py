"""The stand-in's scene model (standins/bridge/scene_model.h and the files
beside it) as the suites of the root module reach it: .NET objects made
without a Python constructor, the bridge's delegates called directly through
ctypes, the misreporting of a bridge method, and small helpers shared by
those suites.

Import zantor.vantrel before using these: its start-up loads the bridge."""
import contextlib
import ctypes
import gc
import unittest

import zantor.vantrel as vantrel

import interop_standin as si
import readiness
import standin

ASSEMBLY = b"WrpInterop.Zantor.Vantrel"
PREFIX = "WrpNs_Zantor.WrpNs_Vantrel."
BRIDGE = {
    "Q3DObject": PREFIX + "WrpCs_Q3DObjec_AE7C9C0E",
    "SceneObject": PREFIX + "WrpCs_SceneObj_5664B608",
    "Scene": PREFIX + "WrpCs_Scene_2B399D41",
    "Node": PREFIX + "WrpCs_Node_5537FA29",
    "Entity": PREFIX + "WrpCs_Entity_5EED8E41",
    "Group": PREFIX + "WrpCs_Group_628711AC",
    "CustomObject": PREFIX + "WrpCs_CustomOb_3B4B5043",
    "Pose": PREFIX + "WrpCs_Pose_5C173042",
    "BonePose": PREFIX + "WrpCs_BonePose_5A85D81C",
    "Transform": PREFIX + "WrpCs_Transfor_71195157",
    "GlobalTransform": PREFIX + "WrpCs_GlobalTr_E2490587",
    "AssetInfo": PREFIX + "WrpCs_AssetInf_1B03B14D",
    "AxisSystem": PREFIX + "WrpCs_AxisSyst_FB95DEB8",
    "ImageRenderOptions": PREFIX + "WrpCs_ImageRen_18BCD49A",
    "Property": PREFIX + "WrpCs_Property_9A6B3CF5",
    "PropertyCollection": PREFIX + "WrpCs_Property_64B7ABAC",
    "ImportException": PREFIX + "WrpCs_ImportEx_D7A3A87D",
    "ExportException": PREFIX + "WrpCs_ExportEx_9E3B6AD4",
    "FileFormat": PREFIX + "WrpCs_FileForm_D008C472",
    "FileFormatType": PREFIX + "WrpCs_FileForm_786D8671",
}
BRIDGES = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable", "get_type",
           "_qelbind_asserttp"]
NO_CTOR = "type has no available constructor"
REFERENCED = "one or more refereced type is not initialized"
NULL_REFERENCE = "Proxy error(System.NullReferenceException): Object reference not set to an instance of an object."


def net_name(name):
    return "Zantor.Vantrel." + name


def proxy(net_type, message):
    return "Proxy error(%s): %s" % (net_type, message)


def argument_null(parameter):
    return proxy("System.ArgumentNullException", "Value cannot be null. (Parameter '%s')" % parameter)


def not_modelled(member):
    """The refusal of a member the stand-in does not model, by its full .NET
    name ("Zantor.Vantrel.Formats.DracoFormat.Encode")."""
    return proxy("System.NotSupportedException", "%s is not modelled by this build." % member)


def not_ready_text(name, method, code):
    """The text of a root class whose host table could not be made."""
    return readiness.not_ready(BRIDGE[name], method, code)


new_handle = standin.new_object


def bound(cls, net_type=None):
    """A new wrapper of the class over a new .NET object, made by its own _cast_to."""
    return si.cast(cls, new_handle(net_type or net_name(cls.__name__)))


def new_entity():
    """A new Entity: Python cannot construct one (its classes come later)."""
    return bound(vantrel.Entity)


def dispatch_texts(action):
    """The list of texts of a dispatch in which every overload failed."""
    try:
        action()
    except TypeError as error:
        listed = error.args[0]
        if not isinstance(listed, list):
            raise AssertionError("a single text: %r" % (listed,))
        return listed
    raise AssertionError("no TypeError")


def failure_texts(test, action, count):
    """The texts of the TypeError of an overload dispatch where every parse
    failed: `count` of them, each a str."""
    listed = dispatch_texts(action)
    test.assertEqual(len(listed), count, listed)
    for text in listed:
        test.assertIsInstance(text, str)
    return listed


class HandleRef(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int32), ("pointer", ctypes.c_void_p)]


class OptionalInt32(ctypes.Structure):
    _fields_ = [("has_value", ctypes.c_int32), ("value", ctypes.c_int32)]


class OptionalObject(ctypes.Structure):
    """A 16-byte optional result: the flag, then a handle or a Python object."""
    _fields_ = [("has_value", ctypes.c_int32), ("pointer", ctypes.c_void_p)]


class OptionalDateTime(ctypes.Structure):
    _fields_ = [("has_value", ctypes.c_int32), ("value", ctypes.c_int64)]


def python_stream(obj):
    """The HandleRef of a Python file object as a Stream argument (kind 2)."""
    return HandleRef(2, id(obj))


def _typed(address, restype, argtypes):
    # PYFUNCTYPE: the interpreter lock stays held and a Python error the
    # delegate leaves (a .NET exception) is raised after the call.
    return ctypes.PYFUNCTYPE(restype, *argtypes)(address)


def net_delegate(name, delegate, restype, *argtypes):
    """A delegate of a class's bridge (a class of the root module by its name,
    any other by its bridge class), resolved as the module resolves it."""
    lib = standin.runtime()
    lib.clrhost_create_delegate.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                            ctypes.POINTER(ctypes.c_void_p)]
    out = ctypes.c_void_p()
    bridge = BRIDGE.get(name, name)
    code = lib.clrhost_create_delegate(ASSEMBLY, bridge.encode(), delegate.encode(), ctypes.byref(out))
    if code != 0 or not out.value:
        raise AssertionError("%s.%s does not resolve (%d)" % (name, delegate, code))
    return _typed(out.value, restype, argtypes)


def generic_delegate(bridge, delegate, restype, *argtypes):
    """The generic closure the stand-in serves a delegate of a bridge class
    with (by the bridge class's name), typed as net_delegate types the
    resolved one."""
    address = si.bridge().standin_generic_delegate(bridge.encode(), delegate.encode())
    if not address:
        raise AssertionError("no generic closure of %s.%s" % (bridge, delegate))
    return _typed(address, restype, argtypes)


def misreport_next_bridge(delegate, status):
    """The next generic call of the bridge method reports a .NET exception
    after it answered, and returns `status`."""
    lib = si.bridge()
    lib.standin_misreport_next_bridge.argtypes = [ctypes.c_char_p, ctypes.c_int]
    lib.standin_misreport_next_bridge(delegate.encode() if delegate else None, status)


class Misreporting(object):
    """Context: the next generic call of the bridge method misreports (as
    misreport_next_bridge); if none came, the end of the block withdraws it."""

    def __init__(self, delegate, status):
        self.delegate = delegate
        self.status = status

    def __enter__(self):
        misreport_next_bridge(self.delegate, self.status)

    def __exit__(self, *exc):
        misreport_next_bridge(None, 0)
        return False


MISREPORTED = proxy("System.InvalidOperationException", "Misreported failure")


def assert_pending_error_wins(test, actions, statuses=(0, 1, 2, -1)):
    """For each (delegate, action) and status: the bridge method answers as
    usual (handing out a type or an object handle), then reports a .NET
    exception and returns the status. The action must raise that exception,
    and whatever came with the answer must be released."""
    try:
        for delegate, action in actions:
            for status in statuses:
                with test.subTest(delegate=delegate, status=status):
                    gc.collect()
                    before = standin.live_handles()
                    misreport_next_bridge(delegate, status)
                    with test.assertRaises(RuntimeError) as caught:
                        action()
                    test.assertEqual(str(caught.exception), MISREPORTED)
                    del caught
                    gc.collect()
                    test.assertEqual(standin.live_handles(), before)
    finally:
        misreport_next_bridge(None, 0)


class Canary(object):
    """A Python object that runs `action` once, when it goes (its __del__):
    kept in a list that only .NET holds, it runs Python code at the moment
    .NET lets go of that list. What the action raises is kept in `errors`
    (a __del__ cannot raise)."""

    def __init__(self, action, errors):
        self.action = action
        self.errors = errors

    def __del__(self):
        action, self.action = self.action, None
        if action is not None:
            try:
                action()
            except BaseException as error:
                self.errors.append(error)


def releasing(action, errors, holder=None):
    """`holder` (a new Q3DObject when none is given), made to run `action`
    when .NET releases it: it keeps a property whose list holds a Canary."""
    holder = vantrel.Q3DObject() if holder is None else holder
    holder.set_property("canary", [Canary(action, errors)])
    return holder


@contextlib.contextmanager
def on_import(action):
    """Runs `action` once, at the next import inside the block: building the
    wrapper of a .NET object imports its class's module, so this runs Python
    code at the point where .NET hands an object to Python."""
    import builtins
    original = builtins.__import__

    def hook(*args, **kwargs):
        builtins.__import__ = original
        action()
        return original(*args, **kwargs)

    builtins.__import__ = hook
    try:
        yield
    finally:
        builtins.__import__ = original
