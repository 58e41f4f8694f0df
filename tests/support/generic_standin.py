"""The generic bridge classes of the stand-in (standins/bridge/
generic_collections.cpp) reached through ctypes: lists and enumerators made
there, the journal of their delegates, and the controls that make them
decline, misreport or answer otherwise.

Import zantor.vantrel before using these: its start-up loads the bridge."""
import ctypes

import interop_standin as si

bridge = si.declared(si.bridge, {
    "standin_generic_journal": (ctypes.c_int, [ctypes.c_int]),
    "standin_generic_decline": (ctypes.c_int, [ctypes.c_int]),
    "standin_generic_misreport": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int]),
    "standin_generic_yes": (ctypes.c_int, [ctypes.c_int32]),
    "standin_generic_next_enumerator": (ctypes.c_int, [ctypes.c_int, ctypes.py_object]),
    "standin_generic_new_list": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p]),
    "standin_generic_new_array": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p]),
    "standin_generic_add": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
    "standin_generic_describe": (ctypes.c_char_p, [ctypes.c_void_p]),
    "standin_generic_new_enumerator": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p, ctypes.py_object]),
})


def generic_type(family, hash_):
    import zantor.vantrel as vantrel
    return getattr(vantrel._wrpgen._generic, "_%s_%s" % (family, hash_))


def new_list(hash_, items=()):
    """A new .NET List<T> of the hash holding the items ("n" null, "o" a new
    object, "o:<name>" a named one), as its _IListWrapper_<H>."""
    handle = bridge().standin_generic_new_list(hash_.encode(), ";".join(items).encode())
    if not handle:
        raise AssertionError("the stand-in made no list of hash %s" % hash_)
    return si.cast(generic_type("IListWrapper", hash_), handle)


def new_collection(family, hash_, items=()):
    """A new .NET List<T> (or, for the family "ArrayWrapper", a T[]) of the
    hash holding the items ("n", "o", "o:<name>", "i:<n>", "d:<x>",
    "s:<text>"), as the family's type of that hash."""
    make = bridge().standin_generic_new_array if family == "ArrayWrapper" else bridge().standin_generic_new_list
    handle = make(hash_.encode(), ";".join(items).encode())
    if not handle:
        raise AssertionError("the stand-in made no collection of hash %s" % hash_)
    return si.cast(generic_type(family, hash_), handle)


def values_of(wrapper):
    """The elements of the .NET collection behind a wrapper as Python values:
    None, ints, floats, strs, bytes; "o:<name or .NET type>" for objects."""
    text = bridge().standin_generic_describe(si.handle_of(wrapper))
    if text is None:
        raise AssertionError("no collection behind %r" % (wrapper,))
    values = []
    for item in text.decode("utf-8").split(";") if text else []:
        tag, _, rest = item.partition(":")
        if item == "n":
            values.append(None)
        elif tag == "i":
            values.append(int(rest))
        elif tag == "d":
            values.append(float(rest))
        elif tag == "s":
            values.append(rest)
        elif tag == "x":
            values.append(bytes(bytearray.fromhex(rest)))
        else:
            values.append(item)
    return values


def add(wrapper, items):
    """Appends items (stand-in notation) to the .NET list behind a wrapper."""
    if not bridge().standin_generic_add(si.handle_of(wrapper), ";".join(items).encode()):
        raise AssertionError("no list behind %r" % (wrapper,))


def items_of(wrapper):
    """The items of the .NET list behind a wrapper: None for a null element,
    the name of a named object, "o:<.NET type>" for another object."""
    text = bridge().standin_generic_describe(si.handle_of(wrapper))
    if text is None:
        raise AssertionError("no list behind %r" % (wrapper,))
    items = []
    for item in text.decode("utf-8").split(";") if text else []:
        if item == "n":
            items.append(None)
        elif "." in item:
            items.append(item)
        else:
            items.append(item[2:])
    return items


def new_enumerator(hash_, items=(), obj=None):
    """A new .NET enumerator of the hash over items, as its _IterWrapper_<H>:
    "n", "o", "o:<name>", "i:<n>", "d:<x>", "s:<text>", "x:<hex>", "p" (the
    object, kind 2), "pn" (kind 2, null), "f" (reading fails), "m" (handed out
    with a misreported failure)."""
    handle = bridge().standin_generic_new_enumerator(hash_.encode(), ";".join(items).encode(), obj)
    if not handle:
        raise AssertionError("the stand-in made no enumerator of hash %s" % hash_)
    return si.cast(generic_type("IterWrapper", hash_), handle)


def decline(on):
    bridge().standin_generic_decline(1 if on else 0)


def misreport(delegate, status):
    """The next call of the delegate reports a failure after it answered."""
    bridge().standin_generic_misreport(delegate.encode(), status)


def yes(value):
    bridge().standin_generic_yes(value)


def next_enumerator(mode, obj=None):
    """The next GetEnumerator answers a null enumerator (1) or obj (2)."""
    bridge().standin_generic_next_enumerator(mode, obj)


class Journal(object):
    """Context: the generic delegates journal their arguments; yields a
    function that returns the lines journaled so far (SqLength lines left out
    unless asked)."""

    def __enter__(self):
        si.journal()
        bridge().standin_generic_journal(1)

        def lines(lengths=False):
            return [line for line in si.journal() if line.startswith("SiApi")
                    and (lengths or not line.endswith(".SqLength"))]
        return lines

    def __exit__(self, *exc):
        bridge().standin_generic_journal(0)
        si.journal()
        return False


class HandingOut(object):
    """Context: the next GetEnumerator hands out `obj` (a Python object,
    kind 2) as its enumerator; if none came, the end of the block withdraws
    it."""

    def __init__(self, obj):
        self.obj = obj

    def __enter__(self):
        next_enumerator(2, self.obj)

    def __exit__(self, *exc):
        next_enumerator(0)
        return False


class Declining(object):
    """Context: SqInplaceConcat and MpSetItems decline every source."""

    def __enter__(self):
        decline(True)

    def __exit__(self, *exc):
        decline(False)
        return False
