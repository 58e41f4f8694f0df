"""Building a mesh of 100 000 control points and 100 000 triangles through
the list of control points and create_polygon, and reading it back as the
vertex bytes of a triangle mesh.

    ./run bench

Each figure is the best of a few runs. Beside each step, what it costs
beyond the same work on plain Python objects (a list extended by the same
Vector4 objects, a loop of the same calls to a Python function taking three
ints): the module's crossing into .NET and back together with the
stand-in's own work.

Below them, the module's own share of the two steps made of many calls, per
item: what remains of the wrapped step once the .NET side's share (the same
delegate calls made from C in one loop, _bench_lists) and the interpreter's
(the same step on plain Python objects: a list extended by the same Vector4
objects; the same loop calling a C method that takes the three ints and does
nothing) are taken away.
"""
import ctypes
import sys
import timeit

from zantor.vantrel import entities as e
from zantor.vantrel import utilities as u

N = 100000
REPEAT = 3


def points():
    return [u.Vector4(float(i), float(i % 7), 0.0, 1.0) for i in range(N)]


def build(values):
    mesh = e.Mesh()
    mesh.control_points.extend(values)
    return mesh


def triangles(mesh):
    create = mesh.create_polygon
    for i in range(N):
        create(i, (i + 1) % N, (i + 2) % N)


def best(action, setup=None):
    if setup is None:
        return min(timeit.repeat(action, number=1, repeat=REPEAT))
    return min(timeit.repeat(action, setup, number=1, repeat=REPEAT))


def handle_of(wrapper):
    return ctypes.c_void_p.from_address(id(wrapper) + object.__basicsize__).value


class PlainMesh(object):
    """Stands for a mesh whose create_polygon is a C method doing nothing."""

    def __init__(self, method):
        self.create_polygon = method


def module_share(values):
    """The module's share of control_points.extend and of create_polygon,
    per item, beside the .NET side's and the interpreter's. The wrapped step
    and its C loop are timed alike: on a fresh mesh made before the clock
    starts and released after it stops."""
    import _bench_lists as loops
    held = {}

    def fresh_points():
        held.clear()
        held["mesh"] = e.Mesh()
        held["points"] = held["mesh"].control_points

    def fresh_mesh():
        held.clear()
        held["mesh"] = build(values)

    extend = best(lambda: held["points"].extend(values), fresh_points)
    polygons = best(lambda: triangles(held["mesh"]), fresh_mesh)
    net_extend = best(lambda: loops.add_loop(handle_of(held["points"]), values), fresh_points)
    assert len(held["points"]) == N and held["points"][N - 1].x == N - 1
    net_polygons = best(lambda: loops.polygon_loop(handle_of(held["mesh"]), N), fresh_mesh)
    assert held["mesh"].polygon_count == N
    held.clear()
    plain_extend = best(lambda: [].extend(values))
    plain_polygons = best(lambda: triangles(PlainMesh(loops.no_call)))
    print()
    print("module's share; per item, best of %d" % REPEAT)
    print("  .NET: the same delegate calls made from C in one loop; Python: the step on plain Python objects")
    print("%-26s %9s %9s %9s | %9s %6s" % ("operation", "wrapped", ".NET", "Python", "module", "share"))
    for label, wrapped, net, interpreter in (("control_points.extend", extend, net_extend, plain_extend),
                                             ("create_polygon(a, b, c)", polygons, net_polygons, plain_polygons)):
        wrapped, net, interpreter = (t / N * 1e9 for t in (wrapped, net, interpreter))
        module = max(wrapped - net - interpreter, 0.0)
        print("%-26s %7.0fns %7.0fns %7.0fns | %7.0fns %5.1f%%" % (
            label, wrapped, net, interpreter, module, 100.0 * module / wrapped))


def main():
    values = points()
    plain = best(lambda: [].extend(values))
    extend = best(lambda: build(values))
    mesh = build(values)

    def noop(a, b, c):
        return None

    plain_calls = best(lambda: [noop(i, (i + 1) % N, (i + 2) % N) for i in range(N)])

    def fresh_triangles():
        m = build(values)
        triangles(m)

    polygons = best(fresh_triangles) - extend
    triangles(mesh)
    declaration = u.VertexDeclaration.from_geometry(mesh, True)
    tri = best(lambda: e.TriMesh.from_mesh(declaration, mesh))
    made = e.TriMesh.from_mesh(declaration, mesh)
    read = best(made.vertices_to_array)
    size = len(made.vertices_to_array())
    print("mesh of %d control points and %d triangles (Python %s)" % (N, N, sys.version.split()[0]))
    rows = [
        ("control_points.extend(%d Vector4)" % N, extend, plain),
        ("create_polygon(a, b, c) x %d" % N, polygons, plain_calls),
        ("TriMesh.from_mesh", tri, 0.0),
        ("vertices_to_array (%d bytes)" % size, read, 0.0),
    ]
    for label, wrapped, baseline in rows:
        print("  %-40s %9.1f ms  %7.3f us/item  beyond plain Python %7.3f us/item"
              % (label, wrapped * 1e3, wrapped / N * 1e6, max(0.0, wrapped - baseline) / N * 1e6))
    module_share(values)


if __name__ == "__main__":
    main()
