"""Indexing, iterating and slicing a 100 000-element .NET list through the
untyped list wrappers (_IListWrapper over an ArrayList, _ArrayWrapper over an
object[]), with the same work on a plain Python list beside it.

    ./run bench

Each figure is the best of a few runs of the whole operation; "per item"
divides by the number of items the operation touches.
"""
import ctypes
import os
import sys
import timeit

import zantor.vantrel as vantrel
from zantor import pyloam

N = 100000
REPEAT = 5
I = vantrel._wrpgen._interop

BRIDGE = os.path.join(os.environ["NETCORE_WRAPPER_ASSEMBLY_DIR_zantor"], "vantrel", "WrpInterop.Zantor.Vantrel.so")
ARRAY_LIST, OBJECT_ARRAY = 0, 1


class Carrier(object):
    """Stands for a .NET object through a safe handle, as bound interface
    instances do, so that a wrapper type's _cast_to can take it."""

    def __init__(self, handle):
        self._qelbind_handle = pyloam.SafeHandle._adopt(handle)


def wrapped(interop_type, kind, values):
    bridge = ctypes.PyDLL(BRIDGE)
    bridge.standin_new_untyped.restype = ctypes.c_void_p
    bridge.standin_new_untyped.argtypes = [ctypes.c_int, ctypes.c_char_p]
    handle = bridge.standin_new_untyped(kind, ";".join("i:%d" % v for v in values).encode("ascii"))
    result = interop_type._cast_to(Carrier(handle))
    if not result.status:
        sys.exit("the stand-in refused the cast")
    return result.value


def index_all(x):
    for i in range(N):
        x[i]


def index_negative(x):
    for i in range(1, N + 1):
        x[-i]


def iterate(x):
    for _ in x:
        pass


OPERATIONS = [
    # (label, function, items touched)
    ("x[i] for every i", index_all, N),
    ("x[-i] for every i", index_negative, N),
    ("for v in x", iterate, N),
    ("x[:]", lambda x: x[:], N),
    ("x[::-1]", lambda x: x[::-1], N),
    ("x[::7]", lambda x: x[::7], (N + 6) // 7),
    ("x[40000:41000]", lambda x: x[40000:41000], 1000),
    ("x.copy()", lambda x: x.copy(), N),
    ("len(x)", len, 1),
]


def best(function, subject):
    return min(timeit.repeat(lambda: function(subject), number=1, repeat=REPEAT))


def main():
    values = list(range(N))
    subjects = [("_IListWrapper", wrapped(I._IListWrapper, ARRAY_LIST, values)),
                ("_ArrayWrapper", wrapped(I._ArrayWrapper, OBJECT_ARRAY, values))]
    for _, x in subjects:
        assert len(x) == N and x[N - 1] == N - 1 and x[::-1][0] == N - 1
    print("%d items, Python %d.%d; best of %d" % (N, sys.version_info[0], sys.version_info[1], REPEAT))
    print("%-20s %-14s %11s %11s %11s %8s" % ("operation", "type", "wrapped", "list", "per item", "ratio"))
    for label, function, touched in OPERATIONS:
        plain = best(function, values)
        for name, x in subjects:
            t = best(function, x)
            print("%-20s %-14s %9.2fms %9.2fms %9.0fns %8.1f" % (
                label, name, t * 1e3, plain * 1e3, t / touched * 1e9, t / plain if plain else float("nan")))


if __name__ == "__main__":
    main()
