"""The collection side of the stand-in bridge, reached through ctypes: .NET
operations on Python lists, tuples, sequences and iterators through the
collection callbacks the module registered
(standins/bridge/python_collections.cpp), and the tracing and length controls
of the .NET collections (standins/bridge/interop_collections.cpp).

Import zantor.vantrel before using these: its start-up loads the bridge."""
import ctypes

import interop_standin as si

bridge = si.declared(si.bridge, {
    "standin_collection_call": (ctypes.c_int32, [ctypes.c_char_p, ctypes.py_object, ctypes.c_int32, ctypes.py_object, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)]),
    "standin_journal_collections": (ctypes.c_int, [ctypes.c_int]),
    "standin_set_length_bias": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
})


NO_ELEMENT = object()


def _take(address):
    """The object behind a new reference handed out through a void* (consumed)."""
    if not address:
        return None
    obj = ctypes.cast(ctypes.c_void_p(address), ctypes.py_object).value
    ctypes.pythonapi.Py_DecRef(ctypes.py_object(obj))
    return obj


def call(operation, target, index=0, element=NO_ELEMENT, handle=None, value=0):
    """Calls one collection callback as a .NET proxy does.

    Returns (status, result, error): result is the text of the record handed
    out (or the iterator / character the entry returns), error the text .NET
    received from the catch-and-clear callback (None when no error was
    pending). The element of untyped operations is handed over with a new
    reference, the handle of class elements as a fresh .NET handle."""
    result = ctypes.c_void_p()
    error = ctypes.c_void_p()
    status = bridge().standin_collection_call(
        operation.encode("ascii"), target, index, None if element is NO_ELEMENT else element, handle, value,
        ctypes.byref(result), ctypes.byref(error))
    return status, _take(result.value), _take(error.value)


def generic(entry, name, target, **arguments):
    return call("generic.%d.%s" % (entry, name), target, **arguments)


class Tracing(object):
    """Context: the element operations of the .NET collections journal their
    arguments; yields a function returning the journaled lines of those."""

    def __enter__(self):
        si.journal()
        bridge().standin_journal_collections(1)
        return lambda: [line for line in si.journal() if line.startswith("SiApi")]

    def __exit__(self, *exc):
        bridge().standin_journal_collections(0)
        si.journal()
        return False


def set_length_bias(wrapper, bias):
    if not bridge().standin_set_length_bias(si.handle_of(wrapper), bias):
        raise AssertionError("no collection behind %r" % (wrapper,))
