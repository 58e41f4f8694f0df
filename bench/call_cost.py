"""The cost of one call through zantor.vantrel, against pybind11 bindings of
the same stand-in delegates and against a CPython builtin doing the least
comparable work, as ratios measured in one run.

Below, the cost of overload dispatch: each of the five Vector3 constructors
called in turn (pybind11 binds the same five in the same order), beside the
first, and create_polygon(a, b, c), the last of Mesh.create_polygon's four.

    ./run bench
"""
import timeit

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor.vantrel import utilities as u

import _bench_pybind as pb

NUMBER = 200000
REPEAT = 5


def best(statement, namespace):
    return min(timeit.repeat(statement, globals=namespace, number=NUMBER, repeat=REPEAT)) / NUMBER * 1e9


def main():
    v, w = u.Vector3(1.0, 2.0, 3.0), u.Vector3(4.0, 5.0, 6.0)
    pv, pw = pb.Vector3(1.0, 2.0, 3.0), pb.Vector3(4.0, 5.0, 6.0)
    m, n = u.Matrix4.identity, u.Matrix4.identity
    pm, pn = pb.Matrix4.identity(), pb.Matrix4.identity()
    c = complex(1.0, 2.0)
    node, pnode = vantrel.Node(), pb.Node()
    for parent in (node, pnode):
        for _ in range(3):
            parent.create_child_node()
    mesh, pmesh = e.Mesh(), pb.Mesh()
    children, pchildren = node.child_nodes, pnode.child_nodes
    plain = [1, 2, 3]
    fv, pfv = u.FVector3(1.0, 2.0, 3.0), pb.FVector3(1.0, 2.0, 3.0)
    v4, pv4 = u.Vector4(1.0, 2.0, 3.0, 4.0), pb.Vector4(1.0, 2.0, 3.0, 4.0)
    namespace = dict(v=v, w=w, pv=pv, pw=pw, m=m, n=n, pm=pm, pn=pn, c=c, u=u, pb=pb, node=node,
                     pnode=pnode, mesh=mesh, pmesh=pmesh, children=children, pchildren=pchildren, plain=plain,
                     fv=fv, pfv=pfv, v4=v4, pv4=pv4)
    cases = [
        ("v.x", "pv.x", "c.real"),
        ("v.x = 1.0", "pv.x = 1.0", None),
        ("v.dot(w)", "pv.dot(pw)", None),
        ("u.Vector3(1.0, 2.0, 3.0)", "pb.Vector3(1.0, 2.0, 3.0)", "complex(1.0, 2.0)"),
        ("m.concatenate(n)", "pm.concatenate(pn)", None),
        ("node.visible", "pnode.visible", None),
        ("mesh.polygon_count", "pmesh.polygon_count", None),
        ("len(children)", "len(pchildren)", "len(plain)"),
    ]
    print("%-28s %10s %10s %10s %8s %8s" % ("operation", "vantrel", "pybind11", "builtin", "/pybind", "/builtin"))
    for ours, theirs, builtin in cases:
        a = best(ours, namespace)
        b = best(theirs, namespace)
        c_time = best(builtin, namespace) if builtin else None
        print("%-28s %8.1fns %8.1fns %10s %8.2f %8s" % (
            ours, a, b, "%.1fns" % c_time if c_time else "-", a / b, "%.2f" % (a / c_time) if c_time else "-"))

    overloads = [
        ("1 of 5", "u.Vector3(1.0, 2.0, 3.0)", "pb.Vector3(1.0, 2.0, 3.0)"),
        ("2 of 5", "u.Vector3(fv)", "pb.Vector3(pfv)"),
        ("3 of 5", "u.Vector3(1.0)", "pb.Vector3(1.0)"),
        ("4 of 5", "u.Vector3(v4)", "pb.Vector3(pv4)"),
        ("5 of 5", "u.Vector3()", "pb.Vector3()"),
        ("4 of 4", "mesh.create_polygon(0, 1, 2)", "pmesh.create_polygon(0, 1, 2)"),
    ]
    print()
    print("overload dispatch; /first: against the first Vector3 constructor, both measured here")
    print("%-8s %-30s %10s %10s %8s %8s" % ("overload", "call", "vantrel", "pybind11", "/first", "/pybind"))
    first = None
    for position, ours, theirs in overloads:
        a = best(ours, namespace)
        b = best(theirs, namespace)
        if first is None:
            first = a
        against_first = "%.2f" % (a / first) if ours.startswith("u.Vector3") else "-"
        print("%-8s %-30s %8.1fns %8.1fns %8s %8.2f" % (position, ours, a, b, against_first, a / b))
    # Vector3(v4) asks .NET once whether the Vector4 is an FVector3 (the
    # second overload's converter must): that question alone.
    print("%-39s %8.1fns   (.NET's answer for the second overload of Vector3(v4))"
          % ("u.FVector3._is_assignable(v4)", best("u.FVector3._is_assignable(v4)", namespace)))


if __name__ == "__main__":
    main()
