"""The untyped .NET collections and enumerables of the stand-in bridge
(standins/bridge/interop_collections.cpp), reached through ctypes, and the
ways tests box them into the interop base types of
zantor.vantrel._wrpgen._interop.

Import zantor.vantrel before using these: its start-up loads the bridge."""
import ctypes
import os

import standin

BRIDGE_PATH = os.path.join(standin.ASSEMBLY_ROOT, "vantrel", "WrpInterop.Zantor.Vantrel.so")
HEADER = object.__basicsize__

# Kinds of standin_new_untyped, and their .NET types.
ARRAY_LIST, OBJECT_ARRAY, OBJECT_LIST, QUEUE, ITEM_COLLECTION, READ_ONLY_ITEMS = range(6)
NET_TYPES = {
    ARRAY_LIST: "System.Collections.ArrayList",
    OBJECT_ARRAY: "System.Object[]",
    OBJECT_LIST: "System.Collections.Generic.List`1[System.Object]",
    QUEUE: "System.Collections.Queue",
    ITEM_COLLECTION: "Standin.ItemCollection",
    READ_ONLY_ITEMS: "Standin.ReadOnlyItems",
}

# Modes of standin_new_test_enumerable.
NULL_ENUMERATOR, REFUSING_ENUMERATOR, PYTHON_ENUMERATOR = range(3)

def declared(library, prototypes):
    """A function that gives `library()`, made on first use with the result
    and argument types of its exports set: `prototypes` maps an export's name
    to (restype, argtypes), argtypes None where ctypes' default stands."""
    made = []

    def get():
        if not made:
            lib = library()
            for name, (restype, argtypes) in prototypes.items():
                function = getattr(lib, name)
                function.restype = restype
                if argtypes is not None:
                    function.argtypes = argtypes
            made.append(lib)
        return made[0]
    return get


# The bridge assembly; PyDLL, so that its calls keep the interpreter lock.
bridge = declared(lambda: ctypes.PyDLL(BRIDGE_PATH), {
    "standin_new_untyped": (ctypes.c_void_p, [ctypes.c_int, ctypes.c_char_p]),
    "standin_describe_items": (ctypes.c_char_p, [ctypes.c_void_p]),
    "standin_new_test_enumerable": (ctypes.c_void_p, [ctypes.c_int, ctypes.py_object]),
    "standin_to_string": (ctypes.c_char_p, [ctypes.c_void_p]),
    # The catalogue's bridge classes (standins/bridge/catalogue_bridge.cpp).
    "standin_generic_delegate": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p]),
    "standin_generic_object": (ctypes.c_void_p, [ctypes.c_char_p]),
    "standin_catalogue_extra": (ctypes.c_int, [ctypes.c_char_p]),
    "standin_unmodelled_methods": (ctypes.c_char_p, []),
})

# The runtime, with the result types of the exports used here.
runtime = declared(standin.runtime, {
    "standin_probe_new": (ctypes.c_void_p, [ctypes.c_int]),
    "standin_probe_new_struct": (ctypes.c_void_p, [ctypes.c_int]),
    "standin_journal_take": (ctypes.c_char_p, None),
})


def journal():
    """The journal's lines since the last call (the journal is emptied)."""
    text = runtime().standin_journal_take()
    return [line for line in (text or b"").decode("utf-8").split("\n") if line]


def journal_of(action):
    """What `action` returns and the journal lines it wrote."""
    journal()
    result = action()
    return result, journal()


def handle_of(obj):
    """The handle word right after the object header (0 when null)."""
    return ctypes.c_void_p.from_address(id(obj) + HEADER).value or 0


def kind_of(obj):
    """The int32 kind after the handle of a wrapper."""
    return ctypes.c_int32.from_address(id(obj) + HEADER + ctypes.sizeof(ctypes.c_void_p)).value


def new_untyped(kind, items=()):
    """A fresh handle of a new collection holding the items (stand-in notation)."""
    handle = bridge().standin_new_untyped(kind, ";".join(items).encode("utf-8"))
    if not handle:
        raise AssertionError("the stand-in made no collection of kind %d" % kind)
    return handle


def items_of(obj):
    """The items of the .NET collection behind a wrapper, in stand-in notation."""
    text = bridge().standin_describe_items(handle_of(obj))
    if text is None:
        raise AssertionError("no collection behind %r" % (obj,))
    return [item for item in text.decode("utf-8").split(";") if item]


def net_text(handle):
    """ToString() of the object behind a handle (a System.Type: its type's name)."""
    text = bridge().standin_to_string(handle)
    return None if text is None else text.decode("utf-8")


def mirth_text(obj):
    """ToString() of the object behind a zantor.pymirth Type or Object."""
    return net_text(obj._handle)


def new_probe(mode, value_struct=False):
    probe_new = runtime().standin_probe_new_struct if value_struct else runtime().standin_probe_new
    return probe_new(mode)


def new_test_enumerable(mode, obj=None):
    return bridge().standin_new_test_enumerable(mode, obj)


def mirth_object(handle):
    """A zantor.pymirth Object owning the handle."""
    from zantor import pymirth
    return pymirth.Object._adopt(handle)


class Carrier(object):
    """A Python object that stands for a .NET object through a safe handle in
    its _qelbind_handle attribute, as the bound interface instances do."""

    def __init__(self, handle):
        from zantor import pyloam
        self._qelbind_handle = pyloam.SafeHandle._adopt(handle)


def cast(interop_type, handle):
    """A new instance of an interop type over the object behind a handle
    (which is consumed), made by the type's own _cast_to."""
    result = interop_type._cast_to(Carrier(handle))
    if result.status == 0:
        raise AssertionError("%s refused the cast" % interop_type.__name__)
    return result.value


def untyped(interop_type, kind, items=()):
    """A new collection of the kind, seen as the interop type."""
    return cast(interop_type, new_untyped(kind, items))
