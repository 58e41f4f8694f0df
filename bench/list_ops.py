"""Indexing, iterating and slicing a 100 000-element .NET list through the
untyped list wrappers (_IListWrapper over an ArrayList, _ArrayWrapper over an
object[]), with the same work on a plain Python list beside it; then the same
on a generic list of objects (_IListWrapper_BA8236A1, a List<Node>), a
generic array of numbers (_ArrayWrapper_23DE84C0, a Double[]) and a generic
list of value structs (_IListWrapper_6FDAD6C7, an IList<Vector4>), with the
module's own share of each.

    ./run bench

Each figure is the best of a few runs of the whole operation; "per item"
divides by the number of items the operation touches.

The module's share of a generic list operation, per item, is what remains of
the wrapped operation once the .NET side's share (the same delegate calls
made from C in one loop, _bench_lists) and the interpreter's (the same
operation on a plain list of the same objects) are taken away.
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


def generic_list():
    """A List<Node> of N nodes, as its _IListWrapper_BA8236A1."""
    nodes = vantrel.Group("bench").nodes
    nodes.extend(vantrel.Node("n%d" % k) for k in range(N))
    return nodes


def handle_of(wrapper):
    return ctypes.c_void_p.from_address(id(wrapper) + object.__basicsize__).value


# (label, wrapped operation, the C loop of its delegate calls, whether the
# operation holds all its element wrappers at once, items touched)
GENERIC_OPERATIONS = [
    ("x[i] for every i", index_all, "index_loop", False, N),
    ("for v in x", iterate, "iterate_loop", False, N),
    ("x[:]", lambda x: x[:], "slice_loop", True, N),
    ("x.copy()", lambda x: x.copy(), "slice_loop", True, N),
]


def generic_main():
    import _bench_lists as loops
    x = generic_list()
    plain = list(x)
    assert len(x) == N and x[N - 1].name == "n%d" % (N - 1) and x[::-1][0].name == "n%d" % (N - 1)
    handle = handle_of(x)

    def per_item(function, touched):
        return min(timeit.repeat(function, number=1, repeat=REPEAT)) / touched * 1e9

    print()
    print("generic list of %d Node objects (_IListWrapper_BA8236A1); per item, best of %d" % (N, REPEAT))
    print("  .NET: the same delegate calls made from C in one loop; list: the operation on a plain list of the")
    print("  same objects; objects: the interpreter making the element wrappers (each read makes a new one)")
    print("%-18s %9s %9s %9s %9s | %9s %6s | %9s %6s" % ("operation", "wrapped", ".NET", "list", "objects",
                                                          "module", "share", "own code", "share"))
    for label, function, loop, keep, touched in GENERIC_OPERATIONS:
        wrapped = per_item(lambda: function(x), touched)
        net = per_item(lambda: getattr(loops, loop)(handle), touched)
        interpreter = per_item(lambda: function(plain), touched)
        objects = per_item(lambda: loops.alloc_loop(vantrel.Node, touched, keep), touched)
        module = max(wrapped - net - interpreter, 0.0)
        own = max(module - objects, 0.0)
        print("%-18s %7.0fns %7.0fns %7.0fns %7.0fns | %7.0fns %5.1f%% | %7.0fns %5.1f%%" % (
            label, wrapped, net, interpreter, objects, module, 100.0 * module / wrapped, own, 100.0 * own / wrapped))
    scaling()
    values_main()


def bridge_library():
    bridge = ctypes.PyDLL(BRIDGE)
    for name in ("standin_generic_new_array", "standin_generic_new_list"):
        getattr(bridge, name).restype = ctypes.c_void_p
        getattr(bridge, name).argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    return bridge


def value_collections():
    """A Double[] of N numbers and an IList<Vector4> of N vectors, as their
    generated types."""
    from zantor.vantrel import utilities as u
    G = vantrel._wrpgen._generic
    bridge = bridge_library()
    handle = bridge.standin_generic_new_array(b"23DE84C0", ";".join("d:%d.5" % k for k in range(N)).encode("ascii"))
    doubles = G._ArrayWrapper_23DE84C0._cast_to(Carrier(handle)).value
    handle = bridge.standin_generic_new_list(b"6FDAD6C7", b"")
    vectors = G._IListWrapper_6FDAD6C7._cast_to(Carrier(handle)).value
    vectors.extend(u.Vector4(float(k), 1.0, 2.0, 3.0) for k in range(N))
    return doubles, vectors


# (label, wrapped operation, the C loop of its delegate calls, whether the
# operation holds all its elements at once, items touched)
VALUE_OPERATIONS = [
    ("x[i] for every i", index_all, "index_loop", False, N),
    ("for v in x", iterate, "iterate_loop", False, N),
    ("list(x)", list, "iterate_loop", True, N),
    ("x[:]", lambda x: x[:], "slice_loop", True, N),
    ("x.copy()", lambda x: x.copy(), "slice_loop", True, N),
]


def values_main():
    import _bench_lists as loops
    from zantor.vantrel import utilities as u
    doubles, vectors = value_collections()
    assert len(doubles) == N and doubles[N - 1] == N - 0.5 and len(vectors) == N and vectors[N - 1].x == N - 1

    def per_item(function, touched):
        return min(timeit.repeat(function, number=1, repeat=REPEAT)) / touched * 1e9

    for title, x, name, element in (("Double[] of %d numbers (_ArrayWrapper_23DE84C0)" % N, doubles, "doubles", float),
                                    ("IList<Vector4> of %d vectors (_IListWrapper_6FDAD6C7)" % N, vectors, "vectors",
                                     u.Vector4)):
        plain = list(x)
        handle = handle_of(x)
        print()
        print("%s; per item, best of %d" % (title, REPEAT))
        print("%-18s %9s %9s %9s %9s | %9s %6s | %9s %6s" % ("operation", "wrapped", ".NET", "list", "objects",
                                                              "module", "share", "own code", "share"))
        for label, function, loop, keep, touched in VALUE_OPERATIONS:
            wrapped = per_item(lambda: function(x), touched)
            net = per_item(lambda: getattr(loops, loop)(handle, name), touched)
            interpreter = per_item(lambda: function(plain), touched)
            objects = per_item(lambda: loops.alloc_loop(element, touched, keep), touched)
            module = max(wrapped - net - interpreter, 0.0)
            own = max(module - objects, 0.0)
            print("%-18s %7.0fns %7.0fns %7.0fns %7.0fns | %7.0fns %5.1f%% | %7.0fns %5.1f%%" % (
                label, wrapped, net, interpreter, objects, module, 100.0 * module / wrapped, own,
                100.0 * own / wrapped))


def scaling():
    """Per-item times of whole-list operations at a tenth of N and at N: a
    ratio near 1 is linear work, one near 10 would be quadratic."""
    cases = [
        ("x[:]", lambda x, nodes: x[:]),
        ("x.copy()", lambda x, nodes: x.copy()),
        ("x + x", lambda x, nodes: x + x),
        ("x.extend(list)", lambda x, nodes: x.extend(nodes)),
        ("x[::-1] = x", lambda x, nodes: x.__setitem__(slice(None, None, -1), x)),
        ("x[::-1] = list", lambda x, nodes: x.__setitem__(slice(None, None, -1), nodes)),
        ("del x[::2]", lambda x, nodes: x.__delitem__(slice(None, None, 2))),
    ]
    print()
    print("per item at %d and at %d elements" % (N // 10, N))
    for label, operation in cases:
        times = []
        for size in (N // 10, N):
            nodes = [vantrel.Node("n%d" % k) for k in range(size)]
            runs = []
            for _ in range(REPEAT):
                x = vantrel.Group("bench").nodes
                x.extend(nodes)
                runs.append(timeit.timeit(lambda: operation(x, nodes), number=1))
            times.append(min(runs) / size * 1e9)
        print("%-18s %7.0fns %7.0fns %6.2f" % (label, times[0], times[1], times[1] / times[0]))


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
    generic_main()


if __name__ == "__main__":
    main()
