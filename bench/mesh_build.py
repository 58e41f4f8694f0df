"""Building a mesh of 100 000 control points and 100 000 triangles through
the list of control points and create_polygon, and reading it back as the
vertex bytes of a triangle mesh.

    ./run bench

Each figure is the best of a few runs. Beside each step, what it costs
beyond the same work on plain Python objects (a list extended by the same
Vector4 objects, a loop of the same calls to a Python function taking three
ints): the module's crossing into .NET and back together with the
stand-in's own work, which this bench does not separate.
"""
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


def best(action):
    return min(timeit.repeat(action, number=1, repeat=REPEAT))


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


if __name__ == "__main__":
    main()
