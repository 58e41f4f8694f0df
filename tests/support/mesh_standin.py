"""The stand-in's meshes (standins/bridge/mesh.cpp) as the mesh suites reach
them: the .NET-side data no Python member of a wrapped class gives yet (the
control points of a geometry, the data of a vertex element) and a text of
what a geometry or an element holds.

Import zantor.vantrel before using these: its start-up loads the bridge."""
import ctypes

import interop_standin as si

# The bridge assembly, PyDLL: a refusal's .NET exception is raised as the
# module's Python error after the call.
bridge = si.declared(si.bridge, {
    "standin_mesh_add_points": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
    "standin_mesh_describe": (ctypes.py_object, [ctypes.c_void_p]),
    "standin_mesh_element_data": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
    "standin_mesh_element_describe": (ctypes.py_object, [ctypes.c_void_p]),
})


def add_points(geometry, points):
    """Appends control points ((x, y, z) or (x, y, z, w)) to a geometry."""
    text = ";".join(",".join(repr(float(c)) for c in point) for point in points)
    if not bridge().standin_mesh_add_points(si.handle_of(geometry), text.encode("ascii")):
        raise AssertionError("the stand-in took no points")


def describe(geometry):
    """(points, polygons, elements) of a geometry: points as (x, y, z, w)
    tuples, polygons as lists of indices (None for a geometry that is no
    mesh), elements as (kind name, mapping, reference, data count)."""
    text = bridge().standin_mesh_describe(si.handle_of(geometry))
    parts = dict(part.split("=", 1) for part in text.split(" "))
    points = [tuple(float(c) for c in p.split(",")) for p in parts["points"].split(";") if p]
    polygons = None
    if "polygons" in parts:
        polygons = [[int(i) for i in p.split(",")] for p in parts["polygons"].split(";") if p]
    elements = []
    for e in parts["elements"].split(";"):
        if e:
            kind, mapping, reference, count = e.split(":")
            elements.append((kind, int(mapping), int(reference), int(count)))
    return points, polygons, elements


def set_element_data(element, values):
    """Sets an element's data: tuples for vector layers, numbers otherwise."""
    text = ";".join(",".join(repr(float(c)) for c in v) if isinstance(v, tuple) else str(v) for v in values)
    if not bridge().standin_mesh_element_data(si.handle_of(element), text.encode("ascii")):
        raise AssertionError("the stand-in took no data")


def element_data(element):
    """(data, indices) of an element: data as tuples (vector layers) or
    numbers, indices as ints."""
    text = bridge().standin_mesh_element_describe(si.handle_of(element))
    data_text, indices_text = text[len("data="):].split(" indices=")
    data = []
    for item in data_text.split(";"):
        if item:
            data.append(tuple(float(c) for c in item.split(",")) if "," in item else float(item))
    return data, [int(i) for i in indices_text.split(";") if i]
