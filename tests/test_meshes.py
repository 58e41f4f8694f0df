"""Geometries, meshes, point clouds, triangle meshes, the polygon tools and
the vertex elements of zantor.vantrel.entities, the two interfaces Python
code may implement for them, the members of other classes that take
geometries and meshes, and scenes of meshes saved and opened as Wavefront
OBJ.

The control points of a geometry and the data of an element are .NET-side
data no Python member gives until the generic value lists exist: the tests
give and read them through the stand-in's controls (mesh_standin)."""
import ctypes
import io
import os
import struct
import sys
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import deformers as d
from zantor.vantrel import entities as e
from zantor.vantrel import render as r
from zantor.vantrel import utilities as u

import generic_standin as gs
import interop_standin as si
import mesh_standin as ms
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

NET = "Zantor.Vantrel.Entities."
VET = e.VertexElementType
MM = e.MappingMode
RM = e.ReferenceMode
IMPORT = "Zantor.Vantrel.ImportException"
EXPORT = "Zantor.Vantrel.ExportException"
DELETION = "'%.100s' object does not support deletion of '%s' property"
BOOLEAN_REFUSAL = ss.proxy("System.NotSupportedException",
                           "Boolean operations on meshes need a solid modeller, which this build does not have.")
OUT_OF_RANGE = "Specified argument was out of the range of valid values. (Parameter '%s')"

KINDS = [
    ("VertexElementBinormal", e.VertexElementFVector, VET.BINORMAL),
    ("VertexElementEdgeCrease", e.VertexElementDoublesTemplate, VET.EDGE_CREASE),
    ("VertexElementHole", e.VertexElementBoolsTemplate, VET.HOLE),
    ("VertexElementMaterial", e.VertexElement, VET.MATERIAL),
    ("VertexElementNormal", e.VertexElementFVector, VET.NORMAL),
    ("VertexElementPolygonGroup", e.VertexElementIntsTemplate, VET.POLYGON_GROUP),
    ("VertexElementSmoothingGroup", e.VertexElementIntsTemplate, VET.SMOOTHING_GROUP),
    ("VertexElementSpecular", e.VertexElementFVector, VET.SPECULAR),
    ("VertexElementTangent", e.VertexElementFVector, VET.TANGENT),
    ("VertexElementVertexColor", e.VertexElementFVector, VET.VERTEX_COLOR),
    ("VertexElementVertexCrease", e.VertexElementDoublesTemplate, VET.VERTEX_CREASE),
    ("VertexElementVisibility", e.VertexElementBoolsTemplate, VET.VISIBILITY),
    ("VertexElementWeight", e.VertexElementDoublesTemplate, VET.WEIGHT),
]

CUBE_POINTS = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
# Outward faces, counter-clockwise seen from outside.
CUBE_FACES = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]


def quad_mesh(name="quad"):
    mesh = e.Mesh(name)
    ms.add_points(mesh, [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    mesh.create_polygon(0, 1, 2, 3)
    return mesh


def cube_mesh(name="cube"):
    mesh = e.Mesh(name)
    ms.add_points(mesh, CUBE_POINTS)
    for face in CUBE_FACES:
        mesh.create_polygon(*face)
    return mesh


def points_of(geometry):
    return ms.describe(geometry)[0]


def polygons_of(mesh):
    return ms.describe(mesh)[1]


class Case(standin.HandleCheck, unittest.TestCase):
    def refused(self, action, text, error=RuntimeError):
        with self.assertRaises(error) as caught:
            action()
        self.assertEqual(str(caught.exception), text)


class RegistrationTest(Case):
    def test_classes_and_bases(self):
        bases = {
            "Geometry": vantrel.Entity, "Mesh": e.Geometry, "PointCloud": e.Geometry, "TriMesh": vantrel.Entity,
            "PolygonBuilder": object, "PolygonModifier": object, "VertexElement": object,
            "VertexElementFVector": e.VertexElement, "VertexElementIntsTemplate": e.VertexElement,
            "VertexElementDoublesTemplate": e.VertexElement, "VertexElementBoolsTemplate": e.VertexElement,
            "VertexElementUV": e.VertexElementFVector, "VertexElementUserData": e.VertexElement,
        }
        bases.update((name, base) for name, base, _ in KINDS)
        for name, base in bases.items():
            cls = getattr(e, name)
            with self.subTest(cls=name):
                self.assertEqual(cls.__module__ + "." + cls.__qualname__, "zantor.vantrel.entities." + name)
                self.assertEqual(cls.__bases__, (base,))
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})

    def test_own_members(self):
        own = {
            e.Geometry: ["create_element", "create_element_uv", "get_element", "get_vertex_element_of_uv",
                         "add_element", "visible", "deformers", "control_points", "cast_shadows", "receive_shadows",
                         "vertex_elements"],
            e.Mesh: ["create_polygon", "optimize", "get_polygon_size", "to_mesh", "do_boolean", "is_manifold",
                     "union", "difference", "intersect", "triangulate", "edges", "polygon_count", "polygons"],
            e.PolygonBuilder: ["begin", "add_vertex", "end"],
            e.PointCloud: ["from_geometry", "get_entity_renderer_key", "dimension"],
            e.VertexElement: ["set_indices", "clear", "vertex_element_type", "name", "mapping_mode",
                              "reference_mode", "indices"],
            e.VertexElementFVector: ["set_data", "copy_to", "clear", "data"],
            e.VertexElementIntsTemplate: ["copy_to", "set_data", "clear", "data"],
            e.VertexElementDoublesTemplate: ["copy_to", "set_data", "clear"],
            e.VertexElementBoolsTemplate: ["copy_to", "set_data", "clear"],
            e.VertexElementUV: ["add_data"],
            e.VertexElementUserData: ["clear", "data"],
            e.VertexElementMaterial: ["clear"],
        }
        for cls, members in own.items():
            with self.subTest(cls=cls.__name__):
                listed = [name for name in vars(cls) if not name.startswith("_") and name != "get_type"]
                self.assertEqual(listed, members)
        # The members of the generic value lists and arrays.
        present = {e.Geometry: ["control_points"], e.Mesh: ["edges", "polygons"],
                   e.VertexElement: ["set_indices", "indices"], e.VertexElementFVector: ["set_data", "data"],
                   e.VertexElementIntsTemplate: ["set_data", "data"], e.VertexElementUV: ["add_data"],
                   e.TriMesh: ["indices_to_array", "from_raw_data"], e.IIndexedVertexElement: ["indices"]}
        for cls, members in present.items():
            for name in members:
                self.assertIn(name, vars(cls), name)
        self.assertIn("to_mesh", vars(e.IMeshConvertible))

    def test_no_constructors(self):
        for cls in (e.VertexElement, e.VertexElementFVector, e.VertexElementIntsTemplate,
                    e.VertexElementDoublesTemplate, e.VertexElementBoolsTemplate, e.PolygonModifier):
            with self.subTest(cls=cls.__name__):
                self.refused(cls, ss.NO_CTOR, TypeError)


class GeometryTest(Case):
    def test_construction(self):
        self.assertEqual(e.Geometry("g").name, "g")
        self.assertIsNone(e.Geometry(None).name)
        with self.assertRaises(TypeError):
            e.Geometry()

    def test_create_element_overloads(self):
        mesh = e.Mesh()
        normals = mesh.create_element(VET.NORMAL)
        self.assertIs(type(normals), e.VertexElement)
        self.assertEqual((normals.vertex_element_type, normals.mapping_mode, normals.reference_mode),
                         (VET.NORMAL, MM.CONTROL_POINT, RM.DIRECT))
        colors = mesh.create_element(type=VET.VERTEX_COLOR, mapping_mode=MM.POLYGON_VERTEX,
                                     reference_mode=RM.INDEX_TO_DIRECT)
        self.assertEqual((colors.mapping_mode, colors.reference_mode), (MM.POLYGON_VERTEX, RM.INDEX_TO_DIRECT))
        self.assertEqual(ss.dispatch_texts(lambda: mesh.create_element(1)),
                         ["can't build VertexElementType value from 'int'"] * 2)
        uv = mesh.create_element_uv(e.TextureMapping.DIFFUSE)
        self.assertIs(type(uv), e.VertexElementUV)
        self.assertEqual(uv.vertex_element_type, VET.UV)
        bump = mesh.create_element_uv(e.TextureMapping.BUMP, MM.POLYGON, RM.DIRECT)
        self.assertEqual(bump.mapping_mode, MM.POLYGON)
        # One layer of each kind, one UV layer per texture mapping.
        self.refused(lambda: mesh.create_element(VET.NORMAL),
                     ss.proxy("System.InvalidOperationException", "The geometry already has a Normal element."))
        self.refused(lambda: mesh.add_element(e.VertexElementNormal()),
                     ss.proxy("System.InvalidOperationException", "The geometry already has a Normal element."))
        self.assertEqual(ms.describe(mesh)[2], [("Normal", 0, 0, 0), ("VertexColor", 1, 2, 0), ("UV", 0, 0, 0),
                                                ("UV", 2, 0, 0)])

    def test_finding_elements(self):
        mesh = e.Mesh()
        self.assertIsNone(mesh.get_element(VET.NORMAL))
        self.assertIsNone(mesh.get_vertex_element_of_uv(e.TextureMapping.DIFFUSE))
        mesh.add_element(e.VertexElementTangent())
        mesh.create_element_uv(e.TextureMapping.DIFFUSE)
        first, second = mesh.get_element(VET.TANGENT), mesh.get_element(type=VET.TANGENT)
        self.assertIsNot(first, second)
        self.assertEqual(first, second)
        self.assertIsNone(mesh.get_vertex_element_of_uv(e.TextureMapping.BUMP))
        self.assertIs(type(mesh.get_vertex_element_of_uv(texture_mapping=e.TextureMapping.DIFFUSE)),
                      e.VertexElementUV)
        self.assertEqual([type(x) for x in mesh.vertex_elements], [e.VertexElement, e.VertexElement])
        self.refused(lambda: mesh.add_element(3), "can't build VertexElement value from 'int'", TypeError)
        self.refused(lambda: mesh.add_element(None), ss.argument_null("element"))

    def test_narrowing(self):
        mesh = e.Mesh()
        general = mesh.create_element(VET.NORMAL)
        narrowed = e.VertexElementNormal._cast_to(general)
        self.assertTrue(narrowed.status)
        self.assertIs(type(narrowed.value), e.VertexElementNormal)
        self.assertEqual(narrowed.value, general)
        self.assertEqual(e.VertexElementTangent._cast_as(general).status, 0)
        self.assertTrue(e.VertexElementFVector._cast_to(general).status)
        self.assertFalse(e.VertexElementIntsTemplate._is_assignable(general))
        self.assertEqual(e.VertexElementNormal._cast_as(None).status, 0)

    def test_flags(self):
        geometry = e.Mesh()
        for name in ("visible", "cast_shadows", "receive_shadows"):
            with self.subTest(name=name):
                self.assertIs(getattr(geometry, name), True)
                setattr(geometry, name, False)
                self.assertIs(getattr(geometry, name), False)
                self.refused(lambda: setattr(geometry, name, 1), "can't build bool from 'int'", TypeError)
                self.refused(lambda: delattr(geometry, name),
                             DELETION % ("zantor.vantrel.entities.Mesh", name), AttributeError)
        for name in ("deformers", "vertex_elements"):
            with self.assertRaises(AttributeError):
                setattr(geometry, name, None)

    def test_deformers_and_their_owner(self):
        mesh = e.Mesh()
        skin = d.SkinDeformer("skin")
        self.assertIsNone(skin.owner)
        mesh.deformers.append(skin)
        self.assertEqual(len(mesh.deformers), 1)
        self.assertTrue(skin.owner == mesh)
        self.assertIs(type(skin.owner), e.Geometry)
        mesh.deformers.clear()
        self.assertIsNone(skin.owner)

    def test_geometry_argument(self):
        mesh = quad_mesh()
        box = u.BoundingBox.from_geometry(mesh)
        self.assertEqual((tuple(box.minimum), tuple(box.maximum)), ((0, 0, 0), (1, 1, 0)))
        self.assertEqual(u.BoundingBox.from_geometry(e.Mesh()), u.BoundingBox.null)
        self.refused(lambda: u.BoundingBox.from_geometry(1), "can't build Geometry value from 'int'", TypeError)
        self.refused(lambda: u.BoundingBox.from_geometry(None), ss.argument_null("geometry"))
        # A .NET object that is a mesh, carried by a foreign object.
        carried = si.Carrier(standin.new_object(NET + "Mesh"))
        self.assertEqual(u.BoundingBox.from_geometry(carried), u.BoundingBox.null)


class MeshTest(Case):
    def test_constructors(self):
        self.assertIsNone(e.Mesh().name)
        self.assertEqual(e.Mesh("m").name, "m")
        self.assertEqual(e.Mesh(name="m").name, "m")
        listed = ss.dispatch_texts(lambda: e.Mesh(1))
        self.assertEqual(len(listed), 5)
        self.assertEqual(listed[1:], ["can't build TextureData value from 'int'"] * 3 +
                         ["can't build String from 'int'"])
        listed = ss.dispatch_texts(lambda: e.Mesh(1, u.Matrix4()))
        self.assertEqual(listed[2], "can't build TextureData value from 'int'")
        # None is a null height map, taken by the second signature.
        self.refused(lambda: e.Mesh(None), ss.argument_null("heightMap"))

    def test_height_maps(self):
        # Two by two pixels: black, white, mid grey, red (R8G8B8A8).
        pixels = bytes([0, 0, 0, 255, 255, 255, 255, 255, 102, 102, 102, 255, 255, 0, 0, 255])
        image = r.TextureData(2, 2, 8, 4, r.PixelFormat.R8G8B8A8, pixels)
        field = e.Mesh(image)
        self.assertEqual(points_of(field), [(0, 0, 0, 1), (1, 0, 1, 1), (0, 1, 0.4, 1), (1, 1, 1 / 3.0, 1)])
        self.assertEqual(polygons_of(field), [[0, 1, 3, 2]])
        moved = e.Mesh(height_map=image, transform=u.Matrix4.translate(0.0, 0.0, 10.0))
        self.assertEqual(points_of(moved)[1], (1, 0, 11, 1))
        triangles = e.Mesh(image, True, u.Matrix4())
        self.assertEqual(polygons_of(triangles), [[0, 1, 3], [0, 3, 2]])
        listed = ss.dispatch_texts(lambda: e.Mesh(image, None))
        self.assertEqual(listed[2], "can't build Matrix4 value from 'NoneType'")
        self.assertEqual(len(listed), 5)
        self.assertEqual(ss.dispatch_texts(lambda: e.Mesh(image, 1, u.Matrix4()))[3], "can't build bool from 'int'")

    def test_polygons(self):
        mesh = e.Mesh()
        ms.add_points(mesh, [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
        self.assertIsNone(mesh.create_polygon(0, 1, 2, 3))
        self.assertIsNone(mesh.create_polygon(v1=0, v2=2, v3=3))
        self.assertEqual(mesh.polygon_count, 2)
        self.assertEqual([mesh.get_polygon_size(0), mesh.get_polygon_size(index=1)], [4, 3])
        self.assertEqual(polygons_of(mesh), [[0, 1, 2, 3], [0, 2, 3]])
        self.refused(lambda: mesh.get_polygon_size(2),
                     ss.proxy("System.ArgumentOutOfRangeException", OUT_OF_RANGE % "index"))
        self.refused(lambda: mesh.create_polygon(0, -1, 2),
                     ss.proxy("System.ArgumentOutOfRangeException", OUT_OF_RANGE % "indices"))
        listed = ss.dispatch_texts(lambda: mesh.create_polygon(0, 1, "2"))
        self.assertEqual(len(listed), 4)
        self.assertEqual(listed[0], "can't build Array value from 'int'")
        self.assertEqual(listed[2:], ["integer argument expected, got 'str'"] * 2)
        self.assertEqual(mesh.polygon_count, 2)
        with self.assertRaises(AttributeError):
            mesh.polygon_count = 3

    def test_derived_meshes(self):
        mesh = cube_mesh()
        mesh.add_element(e.PolygonModifier.generate_normal(mesh))
        triangles = mesh.triangulate()
        self.assertIs(type(triangles), e.Mesh)
        self.assertEqual(triangles.polygon_count, 12)
        self.assertEqual(polygons_of(triangles)[:2], [[0, 3, 2], [0, 2, 1]])
        self.assertEqual(points_of(triangles), points_of(mesh))
        self.assertEqual(ms.describe(triangles)[2], [("Normal", 0, 0, 8)])
        copy = mesh.to_mesh()
        self.assertFalse(copy == mesh)
        self.assertEqual(ms.describe(copy), ms.describe(mesh))
        self.assertEqual(copy.name, "cube")

    def test_optimize(self):
        mesh = e.Mesh()
        ms.add_points(mesh, [(0, 0, 0), (1, 0, 0), (1, 1, 0), (1, 0, 0.25), (9, 9, 9)])
        mesh.create_polygon(0, 1, 2)
        mesh.create_polygon(0, 3, 2)
        exact = mesh.optimize(True)
        self.assertEqual(polygons_of(exact), [[0, 1, 2], [0, 3, 2]])
        self.assertEqual(len(points_of(exact)), 4)  # the unused point is dropped
        merged = mesh.optimize(False, 0.5, 0.0, 0.0)
        self.assertEqual(polygons_of(merged), [[0, 1, 2], [0, 1, 2]])
        listed = ss.dispatch_texts(lambda: mesh.optimize(True, 1, 1, 1))
        self.assertEqual(listed[1], "numeric argument expected, got 'int'")
        self.assertEqual(ss.dispatch_texts(lambda: mesh.optimize(1)), ["can't build bool from 'int'"] * 2)

    def test_manifold(self):
        self.assertTrue(cube_mesh().is_manifold())
        self.assertFalse(quad_mesh().is_manifold())
        self.assertFalse(e.Mesh().is_manifold())
        open_box = cube_mesh()
        self.assertIs(open_box.triangulate().is_manifold(), True)

    def test_boolean_operations(self):
        a, b = cube_mesh(), quad_mesh()
        for action in (lambda: e.Mesh.union(a, b), lambda: e.Mesh.difference(a=a, b=b),
                       lambda: e.Mesh.intersect(a, b),
                       lambda: e.Mesh.do_boolean(e.BooleanOperation.ADD, a, None, b, u.Matrix4())):
            self.refused(action, BOOLEAN_REFUSAL)
        self.refused(lambda: e.Mesh.union(None, None), ss.argument_null("a"))
        self.refused(lambda: e.Mesh.do_boolean(0, a, None, b, None),
                     "can't build BooleanOperation value from 'int'", TypeError)
        self.refused(lambda: e.Mesh.do_boolean(e.BooleanOperation.SUB, a, 1, b, None),
                     "can't build Matrix4 value from 'int'", TypeError)
        self.refused(lambda: e.Mesh.union(a, 1), "can't build Mesh value from 'int'", TypeError)

    def test_iteration(self):
        mesh = e.Mesh()
        self.assertEqual(list(mesh), [])
        iterator = iter(quad_mesh())
        self.assertEqual(type(iterator).__name__, "_IterWrapper_E2EB6BB6")


class PolygonBuilderTest(Case):
    def test_building(self):
        mesh = e.Mesh()
        ms.add_points(mesh, [(0, 0, 0), (1, 0, 0), (1, 1, 0)])
        builder = e.PolygonBuilder(mesh)
        self.assertIsNone(builder.begin())
        for index in (0, 1, 2):
            self.assertIsNone(builder.add_vertex(index))
        self.assertIsNone(builder.end())
        self.assertEqual(polygons_of(mesh), [[0, 1, 2]])
        no_polygon = ss.proxy("System.InvalidOperationException", "No polygon is begun.")
        self.refused(lambda: builder.add_vertex(0), no_polygon)
        self.refused(builder.end, no_polygon)
        builder.begin()
        self.refused(builder.begin, ss.proxy("System.InvalidOperationException",
                                             "A polygon is begun already; end it first."))
        builder.add_vertex(index=0)
        self.refused(builder.end, ss.proxy("System.ArgumentException", "A polygon needs at least three vertices."))
        self.assertEqual(mesh.polygon_count, 1)

    def test_arguments(self):
        self.refused(lambda: e.PolygonBuilder(None), ss.argument_null("mesh"))
        self.refused(lambda: e.PolygonBuilder(1), "can't build Mesh value from 'int'", TypeError)
        builder = e.PolygonBuilder(e.Mesh())
        builder.begin()
        for value, name in ((True, "bool"), (1.5, "float")):
            self.refused(lambda: builder.add_vertex(value), "integer argument expected, got '%s'" % name, TypeError)
        with self.assertRaises(OverflowError):
            builder.add_vertex(2 ** 40)


class MeshConvertibleTest(Case):
    def test_interface_type(self):
        full = "zantor.vantrel.entities.IMeshConvertible"
        self.refused(e.IMeshConvertible, "Can't directly instantiate the '%s' abstract class. '%s' must be "
                                         "subclassed." % (full, full), TypeError)

        class Empty(e.IMeshConvertible):
            pass

        empty = Empty()
        self.refused(empty.to_mesh, "'to_mesh' abstract method should be implemented in subclasses",
                     NotImplementedError)
        unbound = e.IMeshConvertible.__new__(e.IMeshConvertible)
        self.refused(unbound.to_mesh, "the method cannot be invoked on an object that is not bound to clr object",
                     NotImplementedError)
        self.assertTrue(e.IMeshConvertible._qelbind_asserttp())
        self.assertFalse(Empty._qelbind_asserttp())
        self.refused(lambda: e.IMeshConvertible._reinterpret_obj(1),
                     "cannot convert from  'int' to '%s'" % full, TypeError)
        self.assertEqual(e.IMeshConvertible._cast_as(None).status, 0)
        self.assertEqual(e.IMeshConvertible._cast_to(1).status, 0)

    def test_bound_instance(self):
        mesh = quad_mesh()
        bound = e.IMeshConvertible._cast_to(mesh)
        self.assertTrue(bound.status)
        made = bound.value.to_mesh()
        self.assertIs(type(made), e.Mesh)
        self.assertEqual(ms.describe(made), ms.describe(mesh))
        self.assertEqual(e.IMeshConvertible._cast_as(e.VertexElementNormal()).status, 0)

    def test_invoker(self):
        import test_interface_types as ti
        mesh = quad_mesh()

        class Maker(e.IMeshConvertible):
            def __init__(self, answer):
                self.answer = answer

            def to_mesh(self):
                if isinstance(self.answer, Exception):
                    raise self.answer
                return self.answer

        cases = [
            (mesh, "status=1 slots=1 out=handle type=Zantor.Vantrel.Entities.Mesh"),
            (None, "status=1 slots=1 out=null"),
            (1, "status=0 slots=1 error=TypeError: can't build Mesh value from 'int'\n"),
        ]
        for answer, outcome in cases:
            with self.subTest(answer=type(answer).__name__):
                self.assertEqual(ti.invoke(2, Maker(answer)), outcome)
        # An exception raised inside to_mesh reaches .NET with its traceback.
        outcome = ti.invoke(2, Maker(ValueError("no mesh")))
        self.assertTrue(outcome.startswith("status=0 slots=0 error=Traceback"), outcome)
        self.assertTrue(outcome.endswith("ValueError: no mesh\n"), outcome)

        class Nothing(e.IMeshConvertible):
            pass

        self.assertEqual(ti.invoke(2, Nothing()), "status=0 slots=0 error=NotImplementedError: 'to_mesh' abstract "
                                                   "method should be implemented in subclasses\n")


class TriMeshTest(Case):
    def declaration(self):
        declaration = u.VertexDeclaration()
        position = declaration.add_field(u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.POSITION, 0, None)
        normal = declaration.add_field(u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.NORMAL, 0, None)
        return declaration, position, normal

    def normal_quad(self):
        mesh = quad_mesh()
        mesh.add_element(e.PolygonModifier.generate_normal(mesh))
        return mesh

    def test_construction(self):
        declaration, _, _ = self.declaration()
        with self.assertRaises(TypeError):
            e.TriMesh()
        with self.assertRaises(TypeError):
            e.TriMesh("a")
        tri = e.TriMesh("t", declaration)
        self.assertEqual((tri.name, tri.vertices_count, tri.indices_count, tri.capacity), ("t", 0, 0, 0))
        self.assertEqual(tri.vertex_declaration.size, 24)
        self.refused(lambda: e.TriMesh(None, None), ss.argument_null("declaration"))

    def test_from_mesh(self):
        declaration, position, normal = self.declaration()
        mesh = self.normal_quad()
        tri = e.TriMesh.from_mesh(declaration, mesh)
        self.assertIs(type(tri), e.TriMesh)
        # Two triangles, six corners, four distinct vertices.
        self.assertEqual((tri.vertices_count, tri.indices_count, tri.unmerged_vertices_count), (4, 6, 6))
        self.assertEqual(tri.vertices_size_in_bytes, 4 * 24)
        self.assertEqual(tri.capacity, 16)
        data = tri.vertices_to_array()
        self.assertIsInstance(data, bytearray)
        rows = [struct.unpack_from("<6f", data, 24 * i) for i in range(4)]
        self.assertEqual(rows, [(0, 0, 0, 0, 0, 1), (1, 0, 0, 0, 0, 1), (1, 1, 0, 0, 0, 1), (0, 1, 0, 0, 0, 1)])
        stream = io.BytesIO()
        self.assertIsNone(tri.write_vertices_to(stream))
        self.assertEqual(stream.getvalue(), bytes(data))
        indices = io.BytesIO()
        tri.write_16b_indices_to(indices)
        self.assertEqual(struct.unpack("<6H", indices.getvalue()), (0, 1, 2, 0, 2, 3))
        wide = io.BytesIO()
        tri.write_32b_indices_to(stream=wide)
        self.assertEqual(struct.unpack("<6i", wide.getvalue()), (0, 1, 2, 0, 2, 3))
        self.assertEqual(tuple(tri.read_f_vector3(2, position)), (1, 1, 0))
        self.assertEqual(tuple(tri.read_vector3(idx=2, field=normal)), (0, 0, 1))
        vector = tri.read_vector4(1, position)
        self.assertEqual((vector.x, vector.y, vector.z, vector.w), (1, 0, 0, 0))
        self.assertEqual(tri.read_float(1, position), 1.0)
        self.assertEqual(tri.read_double(3, normal), 0.0)
        self.refused(lambda: tri.read_vector3(4, position),
                     ss.proxy("System.ArgumentOutOfRangeException", OUT_OF_RANGE % "idx"))
        self.refused(lambda: tri.read_vector3(0, None), ss.argument_null("field"))

    def test_from_mesh_overloads(self):
        mesh = self.normal_quad()
        self.assertEqual(len(ss.dispatch_texts(lambda: e.TriMesh.from_mesh(mesh))), 2)
        self.assertEqual(ss.dispatch_texts(lambda: e.TriMesh.from_mesh(mesh, 1))[1], "can't build bool from 'int'")
        tri = e.TriMesh.from_mesh(mesh, True)
        self.assertEqual([f.data_type for f in tri.vertex_declaration],
                         [u.VertexFieldDataType.F_VECTOR4, u.VertexFieldDataType.F_VECTOR3])
        doubles = e.TriMesh.from_mesh(mesh=mesh, use_float=False)
        self.assertEqual(doubles.vertices_size_in_bytes, 4 * (32 + 24))
        # From VertexDeclaration.from_geometry, as the main road does.
        declaration = u.VertexDeclaration.from_geometry(mesh, True)
        self.assertEqual([f.semantic for f in declaration],
                         [u.VertexFieldSemantic.POSITION, u.VertexFieldSemantic.NORMAL])
        self.assertEqual(e.TriMesh.from_mesh(declaration, mesh).vertices_to_array(), tri.vertices_to_array())
        self.refused(lambda: u.VertexDeclaration.from_geometry("m", True), "can't build Geometry value from 'str'",
                     TypeError)

    def test_vertices_written_as_they_were_when_asked(self):
        # The Python stream takes one byte per write and, on the first, gives
        # the mesh far more vertices (a new buffer): the rest still comes from
        # the vertices as they were.
        declaration, _, _ = self.declaration()
        tri = e.TriMesh("t", declaration)
        original = bytes(range(96))
        tri.load_vertices_from_bytes(original)

        class Trickle(io.RawIOBase):
            def __init__(self):
                self.taken = bytearray()

            def writable(self):
                return True

            def write(self, data):
                if not self.taken:
                    tri.load_vertices_from_bytes(bytes(24 * 4000))
                self.taken += bytes(data)[:1]
                return 1

        stream = Trickle()
        tri.write_vertices_to(stream)
        self.assertEqual(bytes(stream.taken), original)
        self.assertEqual(tri.vertices_count, 4000)

    def test_iteration_and_vertices(self):
        declaration, position, _ = self.declaration()
        tri = e.TriMesh.from_mesh(declaration, self.normal_quad())
        vertices = list(tri)
        self.assertEqual(len(vertices), 4)
        self.assertTrue(all(type(v) is u.Vertex for v in vertices))
        self.assertEqual([tuple(v.read_f_vector3(position)) for v in vertices],
                         [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
        self.assertEqual(vertices[0].compare_to(vertices[1]), -1)
        self.assertEqual(vertices[2].compare_to(vertices[2]), 0)

    def test_building_by_hand(self):
        declaration, position, _ = self.declaration()
        tri = e.TriMesh("t", declaration)
        vertex = tri.begin_vertex()
        self.assertIs(type(vertex), u.Vertex)
        self.assertEqual(tuple(vertex.read_f_vector3(position)), (0, 0, 0))
        # begin_vertex twice without end_vertex is refused.
        self.refused(tri.begin_vertex, ss.proxy("System.InvalidOperationException",
                                                "A vertex is begun already; end it first."))
        self.assertEqual(tri.end_vertex(), 0)
        self.refused(tri.end_vertex, ss.proxy("System.InvalidOperationException", "No vertex is begun."))
        tri.begin_vertex()
        tri.end_vertex()
        tri.begin_vertex()
        self.assertEqual(tri.end_vertex(), 2)
        self.assertIsNone(tri.add_triangle(0, 1, 2))
        self.refused(lambda: tri.add_triangle(0, 1, 3),
                     ss.proxy("System.ArgumentOutOfRangeException", OUT_OF_RANGE % "c"))
        self.assertEqual(tri.indices_count, 3)
        raw = struct.pack("<18f", *([1.0] * 18))
        self.assertIsNone(tri.load_vertices_from_bytes(raw))
        self.assertEqual(tuple(tri.read_f_vector3(2, position)), (1, 1, 1))
        self.assertEqual(tri.indices_count, 3)
        # Fewer vertices: the triangle that named the others goes.
        tri.load_vertices_from_bytes(bytearray(24))
        self.assertEqual((tri.vertices_count, tri.indices_count), (1, 0))
        self.refused(lambda: e.TriMesh.from_mesh(u.VertexDeclaration(), quad_mesh()),
                     ss.proxy("System.InvalidOperationException", "The vertex declaration has no fields."))
        self.refused(lambda: tri.load_vertices_from_bytes(b"\x00" * 5),
                     ss.proxy("System.ArgumentException", "The bytes do not hold whole vertices of the declaration."))
        self.refused(lambda: tri.load_vertices_from_bytes(None), ss.argument_null("verticesInBytes"))

    def test_copy_and_checks(self):
        declaration, position, normal = self.declaration()
        tri = e.TriMesh.from_mesh(declaration, self.normal_quad())
        positions_only = u.VertexDeclaration()
        moved = positions_only.add_field(u.VertexFieldDataType.VECTOR3, u.VertexFieldSemantic.POSITION, 0, None)
        copy = e.TriMesh.copy_from(tri, positions_only)
        self.assertEqual((copy.vertices_count, copy.indices_count, copy.vertices_size_in_bytes), (4, 6, 96))
        self.assertEqual(tuple(copy.read_vector3(2, moved)), (1, 1, 0))
        self.refused(lambda: e.TriMesh.copy_from(None, positions_only), ss.argument_null("input"))
        self.refused(lambda: e.TriMesh.copy_from(1, positions_only), "can't build TriMesh value from 'int'",
                     TypeError)
        for name in ("capacity", "vertices_count"):
            with self.assertRaises(AttributeError):
                setattr(tri, name, 1)
            with self.assertRaises(AttributeError):
                delattr(tri, name)
        wide = e.TriMesh("w", declaration)
        self.assertEqual(ss.dispatch_texts(lambda: e.TriMesh.from_mesh(declaration, 5)), [
            "can't build Mesh value from 'int'", "can't build Mesh value from 'zantor.vantrel.utilities."
                                                 "VertexDeclaration'"])
        self.assertIsNone(wide.write_16b_indices_to(io.BytesIO()))


class PointCloudTest(Case):
    def test_construction_and_from_geometry(self):
        self.assertIsNone(e.PointCloud().name)
        self.assertEqual(e.PointCloud("cloud").name, "cloud")
        self.assertEqual(e.PointCloud(name="cloud").name, "cloud")
        self.assertIsNone(e.PointCloud(None).name)
        listed = ss.dispatch_texts(lambda: e.PointCloud(1))
        self.assertEqual(listed[0], "can't build String from 'int'")
        mesh = cube_mesh()
        cloud = e.PointCloud.from_geometry(mesh)
        self.assertIs(type(cloud), e.PointCloud)
        self.assertEqual(points_of(cloud), points_of(mesh))
        self.assertEqual(len(points_of(e.PointCloud.from_geometry(mesh, 2))), 2)
        self.assertEqual(len(ss.dispatch_texts(lambda: e.PointCloud.from_geometry(mesh, 1.5))), 2)
        self.refused(lambda: e.PointCloud.from_geometry(None), ss.argument_null("g"))

    def test_renderer_key(self):
        # Which renderer key a point cloud has is not modelled.
        self.refused(lambda: e.PointCloud("cloud").get_entity_renderer_key(),
                     ss.not_modelled("Zantor.Vantrel.Entities.PointCloud.GetEntityRendererKey"))

    def test_dimension(self):
        cloud = e.PointCloud()
        self.assertIsNone(cloud.dimension)
        size = u.Vector2(2.0, 3.0)
        cloud.dimension = size
        read = cloud.dimension
        self.assertIsNot(read, size)
        self.assertEqual((read.x, read.y), (2, 3))
        cloud.dimension = None
        self.assertIsNone(cloud.dimension)
        self.refused(lambda: setattr(cloud, "dimension", (1, 2)), "can't build Vector2 value from 'tuple'", TypeError)
        self.refused(lambda: delattr(cloud, "dimension"),
                     DELETION % ("zantor.vantrel.entities.PointCloud", "dimension"), AttributeError)


class PolygonModifierTest(Case):
    def scene_with(self, *meshes):
        scene = vantrel.Scene()
        for index, mesh in enumerate(meshes):
            scene.root_node.create_child_node("n%d" % index, mesh)
        return scene

    def test_triangulate(self):
        self.refused(e.PolygonModifier, ss.NO_CTOR, TypeError)
        mesh = cube_mesh()
        scene = self.scene_with(mesh)
        self.assertIsNone(e.PolygonModifier.triangulate(scene))
        self.assertEqual(mesh.polygon_count, 12)
        made = e.PolygonModifier.triangulate(quad_mesh())
        self.assertIs(type(made), e.Mesh)
        self.assertEqual(polygons_of(made), [[0, 1, 2], [0, 2, 3]])
        self.refused(lambda: e.PolygonModifier.triangulate(None), ss.argument_null("scene"))
        self.assertEqual(ss.dispatch_texts(lambda: e.PolygonModifier.triangulate(1))[:3],
                         ["can't build Scene value from 'int'", "can't build Mesh value from 'int'",
                          "can't build IList value from 'int'"])

    def test_merge_mesh(self):
        scene = self.scene_with(quad_mesh(), quad_mesh())
        second = scene.root_node.get_child("n1")
        second.transform.translation = u.Vector3(0.0, 0.0, 5.0)
        merged = e.PolygonModifier.merge_mesh(second)
        self.assertEqual(points_of(merged)[0], (0, 0, 5, 1))
        everything = e.PolygonModifier.merge_mesh(scene)
        self.assertEqual(everything.polygon_count, 2)
        self.assertEqual(polygons_of(everything)[1], [4, 5, 6, 7])
        from_list = e.PolygonModifier.merge_mesh(scene.root_node.child_nodes)
        self.assertEqual(ms.describe(from_list), ms.describe(everything))
        # Python lists and sequences of nodes, read during the call.
        first = scene.root_node.get_child("n0")
        listed = [first, second]
        before = sys.getrefcount(listed)
        self.assertEqual(ms.describe(e.PolygonModifier.merge_mesh(listed)), ms.describe(everything))
        self.assertEqual(sys.getrefcount(listed), before)
        self.assertEqual(ms.describe(e.PolygonModifier.merge_mesh(nodes=(second,))), ms.describe(merged))
        self.assertEqual(e.PolygonModifier.merge_mesh([]).polygon_count, 0)
        with self.assertRaises(RuntimeError) as caught:
            e.PolygonModifier.merge_mesh([first, 3])
        self.assertEqual(str(caught.exception), ss.proxy("System.InvalidCastException",
                                                         "TypeError: can't build Node value from 'int'\n"))
        self.assertEqual(len(ss.dispatch_texts(lambda: e.PolygonModifier.merge_mesh(1))), 3)

    def test_scale_and_transform(self):
        mesh = quad_mesh()
        scene = self.scene_with(mesh)
        result = e.PolygonModifier.scale(scene, u.Vector3(2.0, 2.0, 2.0))
        self.assertIs(type(result), vantrel.Scene)
        self.assertIsNot(result, scene)
        self.assertTrue(result == scene)
        self.assertEqual(points_of(mesh)[2], (2, 2, 0, 1))
        node = scene.root_node.get_child("n0")
        self.assertIsNone(e.PolygonModifier.scale(node, u.Vector3(0.5, 1.0, 1.0)))
        self.assertEqual(points_of(mesh)[2], (1, 2, 0, 1))
        self.assertEqual(ss.dispatch_texts(lambda: e.PolygonModifier.scale(node, (2, 2, 2))),
                         ["can't build Scene value from 'zantor.vantrel.Node'", "can't build Vector3 value from 'tuple'"])
        e.PolygonModifier.apply_transform(node, u.Matrix4.translate(1.0, 0.0, 0.0))
        self.assertEqual(points_of(mesh)[0], (1, 0, 0, 1))
        self.refused(lambda: e.PolygonModifier.apply_transform(node, None), "can't build Matrix4 value from "
                                                                            "'NoneType'", TypeError)

    def test_normals_uv_tangents(self):
        mesh = cube_mesh()
        normals = e.PolygonModifier.generate_normal(mesh)
        self.assertIs(type(normals), e.VertexElementNormal)
        data, _ = ms.element_data(normals)
        self.assertEqual(len(data), 8)
        third = 1 / 3 ** 0.5
        self.assertAlmostEqual(data[0][0], -third, places=6)
        uv = e.PolygonModifier.generate_uv(mesh, None)
        self.assertIs(type(uv), e.VertexElementUV)
        uv_data, _ = ms.element_data(uv)
        self.assertTrue(all(0 <= c <= 1 for row in uv_data for c in row[:2]))
        quad = quad_mesh()
        self.assertEqual(ms.element_data(e.PolygonModifier.generate_uv(quad))[0],
                         [(0, 0, 0, 0), (1, 0, 0, 0), (1, 1, 0, 0), (0, 1, 0, 0)])
        quad_normals = e.PolygonModifier.generate_normal(quad)
        self.assertEqual(ms.element_data(e.PolygonModifier.generate_uv(quad, quad_normals))[0],
                         ms.element_data(e.PolygonModifier.generate_uv(quad, None))[0])
        self.assertIs(type(e.PolygonModifier.generate_uv(mesh=mesh)), e.VertexElementUV)
        self.assertEqual(ss.dispatch_texts(lambda: e.PolygonModifier.generate_uv(mesh, e.VertexElementTangent()))[0],
                         "can't build VertexElementNormal value from 'zantor.vantrel.entities.VertexElementTangent'")
        self.assertIsNone(e.PolygonModifier.build_tangent_binormal(mesh))
        kinds = [element[0] for element in ms.describe(mesh)[2]]
        self.assertEqual(kinds, ["Tangent", "Binormal"])
        self.refused(lambda: e.PolygonModifier.generate_normal(None), ss.argument_null("mesh"))

    def test_split_mesh(self):
        mesh = quad_mesh()
        scene = self.scene_with(mesh)
        node = scene.root_node.get_child("n0")
        self.assertIsNone(e.PolygonModifier.split_mesh(node, e.SplitMeshPolicy.CLONE_DATA, True, True))
        self.assertEqual(len(node.entities), 1)  # one material: nothing to split
        self.assertEqual(len(ss.dispatch_texts(lambda: e.PolygonModifier.split_mesh(mesh, 0))), 3)


class VertexElementTest(Case):
    def test_properties(self):
        element = e.VertexElementNormal()
        self.assertEqual(element.vertex_element_type, VET.NORMAL)
        self.assertIsNone(element.name)
        element.name = "n"
        self.assertEqual(element.name, "n")
        element.name = None
        self.assertIsNone(element.name)
        element.mapping_mode = MM.POLYGON
        element.reference_mode = RM.INDEX
        self.assertEqual((element.mapping_mode, element.reference_mode), (MM.POLYGON, RM.INDEX))
        self.refused(lambda: setattr(element, "mapping_mode", 1), "can't build MappingMode value from 'int'",
                     TypeError)
        self.refused(lambda: setattr(element, "mapping_mode", RM.DIRECT),
                     "can't build MappingMode value from 'ReferenceMode'", TypeError)
        self.refused(lambda: setattr(element, "reference_mode", MM.POLYGON),
                     "can't build ReferenceMode value from 'MappingMode'", TypeError)
        self.refused(lambda: setattr(element, "name", b"x"), "can't build String from 'bytes'", TypeError)
        for name in ("name", "mapping_mode", "reference_mode"):
            self.refused(lambda: delattr(element, name),
                         DELETION % ("zantor.vantrel.entities.VertexElementNormal", name), AttributeError)
        with self.assertRaises(AttributeError):
            element.vertex_element_type = VET.NORMAL

    def test_kinds(self):
        for name, base, kind in KINDS:
            cls = getattr(e, name)
            with self.subTest(cls=name):
                made = cls()
                self.assertIs(type(made), cls)
                self.assertEqual(made.vertex_element_type, kind)
                with self.assertRaises(TypeError):
                    cls(1)
                with self.assertRaises(TypeError):
                    cls(name="x")
                self.assertTrue(cls._cast_to(made).status)
                self.refused(lambda: cls._reinterpret_obj(3),
                             "_reinterpret_obj() expects a .Net Object argument, got a int object", TypeError)
                self.assertFalse(cls._is_assignable(3))
        for cls in (e.VertexElementDoublesTemplate, e.VertexElementBoolsTemplate, e.VertexElementWeight):
            self.assertFalse(hasattr(cls, "data"))

    def test_copy_and_clear(self):
        group, smoothing = e.VertexElementPolygonGroup(), e.VertexElementSmoothingGroup()
        ms.set_element_data(group, [1, 2, 3])
        group.name = "g"
        self.assertIsNone(group.copy_to(smoothing))
        self.assertEqual(ms.element_data(smoothing)[0], [1, 2, 3])
        self.assertEqual(smoothing.name, "g")
        self.refused(lambda: group.copy_to(e.VertexElementNormal()),
                     "can't build VertexElementIntsTemplate value from 'zantor.vantrel.entities.VertexElementNormal'",
                     TypeError)
        self.refused(lambda: group.copy_to(None), ss.argument_null("target"))
        normals, tangents = e.VertexElementNormal(), e.VertexElementTangent()
        ms.set_element_data(normals, [(0, 0, 1, 0)])
        normals.copy_to(target=tangents)
        self.assertEqual(ms.element_data(tangents)[0], [(0, 0, 1, 0)])
        tangents.clear()
        self.assertEqual(ms.element_data(tangents), ([], []))
        weights = e.VertexElementWeight()
        ms.set_element_data(weights, [0.5])
        crease = e.VertexElementVertexCrease()
        weights.copy_to(crease)
        self.assertEqual(ms.element_data(crease)[0], [0.5])
        material = e.VertexElementMaterial()
        self.assertIsNone(material.clear())

    def test_uv_and_user_data(self):
        self.assertEqual(e.VertexElementUV().vertex_element_type, VET.UV)
        mesh = e.Mesh()
        uv = e.VertexElementUV(texture_mapping=e.TextureMapping.BUMP)
        mesh.add_element(uv)
        self.assertTrue(mesh.get_vertex_element_of_uv(e.TextureMapping.BUMP) == uv)
        listed = ss.dispatch_texts(lambda: e.VertexElementUV(1))
        self.assertEqual(listed[1], "can't build TextureMapping value from 'int'")
        user = e.VertexElementUserData()
        self.assertIsNone(user.data)
        for value in (3, "x", None, [1, 2]):
            user.data = value
            self.assertEqual(user.data, value)
        self.refused(lambda: setattr(user, "data", object()), "unknown variant type", TypeError)
        self.refused(lambda: delattr(user, "data"),
                     DELETION % ("zantor.vantrel.entities.VertexElementUserData", "data"), AttributeError)
        user.clear()
        self.assertIsNone(user.data)
        with self.assertRaises(TypeError) as caught:
            e.VertexElementUserData(1)
        self.assertIsInstance(caught.exception.args[0], str)


class WatermarkTest(Case):
    def test_encode_and_decode(self):
        mesh = quad_mesh()
        self.assertIsNone(u.Watermark.decode_watermark(mesh))
        marked = u.Watermark.encode_watermark(mesh, "mine")
        self.assertIs(type(marked), e.Mesh)
        self.assertEqual(u.Watermark.decode_watermark(marked), "mine")
        locked = u.Watermark.encode_watermark(mesh, "secret", "pw")
        self.assertIsNone(u.Watermark.decode_watermark(locked))
        self.assertIsNone(u.Watermark.decode_watermark(locked, "wrong"))
        self.assertEqual(u.Watermark.decode_watermark(locked, "pw"), "secret")
        permanent = u.Watermark.encode_watermark(mesh, "fixed", None, True)
        self.refused(lambda: u.Watermark.encode_watermark(permanent, "other"),
                     ss.proxy("System.InvalidOperationException", "The mesh already carries a permanent watermark."))
        self.refused(lambda: u.Watermark.encode_watermark(None, "x"), ss.argument_null("input"))
        self.assertEqual(ss.dispatch_texts(lambda: u.Watermark.decode_watermark(1)),
                         ["can't build Mesh value from 'int'"] * 2)


class ObjTest(standin.TempDirectory, Case):
    def test_round_trip(self):
        scene = vantrel.Scene()
        cube = cube_mesh()
        cube.add_element(e.PolygonModifier.generate_normal(cube))
        scene.root_node.create_child_node("box", cube)
        quad = quad_mesh()
        scene.root_node.create_child_node("quad", quad)
        scene.root_node.create_child_node("camera", e.Camera("c"))
        target = self.path("scene.obj")
        scene.save(target)
        with open(target) as handle:
            lines = handle.read().split("\n")
        self.assertEqual(lines[:3], ["# Wavefront OBJ", "o box", "v 0 0 0"])
        self.assertIn("f 1//1 4//4 3//3 2//2", lines)
        self.assertIn("o quad", lines)
        self.assertIn("f 9 10 11 12", lines)
        self.assertTrue(vantrel.FileFormat.detect(target) == vantrel.FileFormat.WAVEFRONT_OBJ)
        again = vantrel.Scene.from_file(target)
        nodes = again.root_node.child_nodes
        self.assertEqual([node.name for node in nodes], ["box", "quad"])
        read_cube = e.Mesh._cast_to(nodes[0].entity).value
        read_quad = e.Mesh._cast_to(nodes[1].entity).value
        self.assertEqual(points_of(read_cube), points_of(cube))
        self.assertEqual(polygons_of(read_cube), polygons_of(cube))
        self.assertEqual(ms.describe(read_cube)[2], [("Normal", 1, 2, 8)])
        self.assertEqual(points_of(read_quad), points_of(quad))
        self.assertEqual(polygons_of(read_quad), [[0, 1, 2, 3]])
        self.assertEqual(ms.describe(read_quad)[2], [])

    def test_through_a_stream(self):
        scene = vantrel.Scene()
        node = scene.root_node.create_child_node("moved", quad_mesh())
        node.transform.translation = u.Vector3(0.0, 0.0, 2.0)
        stream = io.BytesIO()
        scene.save(stream, vantrel.FileFormat.WAVEFRONT_OBJ)
        text = stream.getvalue().decode("ascii")
        self.assertIn("v 1 1 2\n", text)
        stream.seek(0)
        self.assertTrue(vantrel.FileFormat.detect(stream, None) == vantrel.FileFormat.WAVEFRONT_OBJ)
        opened = vantrel.Scene()
        opened.open(stream)
        mesh = e.Mesh._cast_to(opened.root_node.get_child("moved").entity).value
        self.assertEqual(points_of(mesh)[2], (1, 1, 2, 1))

    def test_written_by_hand(self):
        content = "\n".join([
            "# a hand-written file",
            "mtllib none.mtl",
            "v 0 0 0", "v 1 0 0", "v 1 1 0", "v 0 1 0 2.5",
            "vt 0 0", "vt 1 0", "vt 1 1",
            "vn 0 0 1",
            "g first",
            "usemtl red",
            "s off",
            "f 1/1/1 2/2/1 3/3/1",
            "o second",
            "v 5 5 5",
            "f -1 3 4\t",
            "f 1 2 3 4",
            "",
        ])
        path = self.path("hand.obj", content.replace("\n", "\r\n"))
        scene = vantrel.Scene.from_file(path)
        first, second = scene.root_node.child_nodes
        self.assertEqual((first.name, second.name), ("first", "second"))
        mesh = e.Mesh._cast_to(first.entity).value
        self.assertEqual(points_of(mesh), [(0, 0, 0, 1), (1, 0, 0, 1), (1, 1, 0, 1), (0, 1, 0, 2.5)])
        self.assertEqual(polygons_of(mesh), [[0, 1, 2]])
        self.assertEqual(ms.describe(mesh)[2], [("Normal", 1, 2, 1), ("UV", 1, 2, 3)])
        normals = e.VertexElementNormal._cast_to(mesh.get_element(VET.NORMAL)).value
        self.assertEqual(ms.element_data(normals), ([(0, 0, 1, 0)], [0, 0, 0]))
        other = e.Mesh._cast_to(second.entity).value
        # Its own vertex first, then those of the first object it uses.
        self.assertEqual(points_of(other), [(5, 5, 5, 1), (1, 1, 0, 1), (0, 1, 0, 2.5), (0, 0, 0, 1),
                                            (1, 0, 0, 1)])
        self.assertEqual(polygons_of(other), [[0, 1, 2], [3, 4, 1, 2]])

    def test_bad_content(self):
        good = ["v 0 0 0", "v 1 0 0", "v 1 1 0"]
        line = "Line %d of the OBJ content: %s."
        cases = [
            (good + ["f 1 2 9"], line % (4, "the vertex index 9 is out of range (3 read so far)")),
            (good + ["f 1 2 0"], line % (4, "the vertex index 0 is out of range (3 read so far)")),
            (good + ["f 1 2 -4"], line % (4, "the vertex index -4 is out of range (3 read so far)")),
            (["v 1 x 2"], line % (1, "a bad number 'x'")),
            (["v 1 2"], line % (1, "a vertex with 2 numbers")),
            (good + ["f 1 2"], line % (4, "a face with 2 corners")),
            (good + ["f 1/a 2 3"], line % (4, "a bad texture coordinate index 'a'")),
            (good + ["f 1//1 2//1 3//1"], line % (4, "the normal index 1 is out of range (0 read so far)")),
            (["# x", "v 0 0 0", "wobble 1"], line % (3, "an unknown record 'wobble'")),
            (["v 1e999 0 0"], line % (1, "a bad number '1e999'")),
        ]
        scene = vantrel.Scene()
        scene.root_node.create_child_node("kept")
        for number, (lines, text) in enumerate(cases):
            with self.subTest(text=text):
                path = self.path("bad%d.obj" % number, "\n".join(lines) + "\n")
                self.refused(lambda: scene.open(path), ss.proxy(IMPORT, text))
                self.refused(lambda: vantrel.Scene.from_file(path), ss.proxy(IMPORT, text))
                self.assertEqual([node.name for node in scene.root_node.child_nodes], ["kept"])
        # A stream that is not OBJ at all keeps the stand-in form's refusal.
        self.refused(lambda: scene.open(io.BytesIO(b"not a scene")),
                     ss.proxy(IMPORT, "The content is not a scene the stand-in can read."))

    def test_text_read_as_net_reads_utf8(self):
        # Each maximal ill-formed subpart becomes one U+FFFD, as .NET's UTF-8
        # decoder and Python's "replace" both do: encoded surrogates, overlong
        # forms, code points past U+10FFFF, stray and missing continuation
        # bytes, beside well-formed sequences of each length.
        cases = [b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\x80", b"\xe0\x9f\xbf",
                 b"\xf0\x80\x80\x80", b"\xf0\x8f\xbf\xbf", b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xfe\xff",
                 b"\x80\xbf", b"\xe2\x82", b"\xe2\x82\xe2\x82\xac", b"\xf0\x9f\x98", b"\xf1\x80\x80\xc3\xa9",
                 b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xed\x9f\xbf", b"\xee\x80\x80",
                 b"\xf4\x8f\xbf\xbf"]
        for raw in cases:
            for name in (b"a" + raw + b"z", b"a" + raw):
                with self.subTest(name=name):
                    scene = vantrel.Scene()
                    scene.open(io.BytesIO(b"o " + name + b"\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"))
                    self.assertEqual([node.name for node in scene.root_node.child_nodes],
                                     [name.decode("utf-8", "replace")])
                    # An error that quotes the bytes reaches Python whole.
                    text = "Line 2 of the OBJ content: a bad number '%s'." % name.decode("utf-8", "replace")
                    self.refused(lambda: scene.open(io.BytesIO(b"v 0 0 0\nv 0 0 " + name + b"\n")),
                                 ss.proxy(IMPORT, text))

    def test_refused_export(self):
        mesh = e.Mesh()
        ms.add_points(mesh, [(0, 0, 0), (1, 0, 0), (1, 1, 0)])
        mesh.create_polygon(0, 1, 7)
        scene = vantrel.Scene()
        scene.root_node.create_child_node("broken", mesh)
        target = self.path("broken.obj")
        self.refused(lambda: scene.save(target), ss.proxy(
            EXPORT, "Polygon 0 of the mesh of node 'broken' refers to control point 7, which the mesh does not have."))
        self.assertFalse(os.path.exists(target))

    def test_objects_that_turn_into_meshes(self):
        scene = vantrel.Scene()
        scene.root_node.create_child_node("box", e.Box(2.0, 2.0, 2.0))
        stream = io.BytesIO()
        scene.save(stream, vantrel.FileFormat.WAVEFRONT_OBJ)
        stream.seek(0)
        opened = vantrel.Scene()
        opened.open(stream)
        mesh = e.Mesh._cast_to(opened.root_node.get_child("box").entity).value
        # The box's own mesh, as to_mesh gives it.
        expected = e.Box(2.0, 2.0, 2.0).to_mesh()
        self.assertEqual(points_of(mesh), points_of(expected))
        self.assertEqual(polygons_of(mesh), polygons_of(expected))
        self.assertTrue(len(polygons_of(mesh)) >= 6)

    def test_other_formats_refuse_meshes(self):
        scene = vantrel.Scene()
        scene.root_node.create_child_node("m", quad_mesh())
        self.refused(lambda: scene.save(io.BytesIO(), vantrel.FileFormat.FBX7400ASCII), ss.proxy(
            "System.NotSupportedException", "The node 'm' holds an entity of type 'Zantor.Vantrel.Entities.Mesh', "
                                            "which the stand-in's scene form cannot write."))


TRIANGLE_POINTS = [(1, 2, 3), (4, 5, 6), (7, 8, 9)]
TRIANGLE_NORMALS = [(0, 0, 1, 0), (0, 1, 0, 0), (1, 0, 0, 0)]
PLAIN_TRIANGLE = ["v 1 2 3", "v 4 5 6", "v 7 8 9", "vn 0 0 1", "vn 0 1 0", "vn 1 0 0", "f 1//1 2//2 3//3"]


def corner_normals(mesh):
    """The normal of each polygon corner of a mesh read from OBJ."""
    data, indices = ms.element_data(mesh.get_element(VET.NORMAL))
    return [data[i] for i in indices]


class ObjOptionsTest(standin.TempDirectory, Case):
    """The OBJ save options change the written lines; the OBJ load options
    change what is read."""

    @staticmethod
    def scene():
        """A triangle with a normal per point, in a scene whose unit scale
        factor is 2."""
        scene = vantrel.Scene()
        scene.asset_info.unit_scale_factor = 2.0
        mesh = e.Mesh("tri")
        ms.add_points(mesh, TRIANGLE_POINTS)
        mesh.create_polygon(0, 1, 2)
        ms.set_element_data(mesh.create_element(VET.NORMAL), TRIANGLE_NORMALS)
        scene.root_node.create_child_node("tri", mesh)
        return scene

    def saved(self, name, **settings):
        options = vantrel.formats.ObjSaveOptions()
        for key in sorted(settings):
            setattr(options, key, settings[key])
        target = self.path(name)
        self.scene().save(target, options)
        with open(target) as handle:
            return handle.read()

    def test_save_options_in_the_written_lines(self):
        flipped = ["v 1 3 2", "v 4 6 5", "v 7 9 8", "vn 0 1 0", "vn 0 0 1", "vn 1 0 0", "f 3//3 2//2 1//1"]
        counts = ["# 3 vertices", "# 3 normals", "# 1 faces"]
        cases = [
            ({}, [], PLAIN_TRIANGLE),
            ({"flip_coordinate_system": False}, ["FlipCoordinateSystem int:0"], PLAIN_TRIANGLE),
            ({"flip_coordinate_system": True}, ["FlipCoordinateSystem int:1"], flipped),
            ({"point_cloud": True}, ["PointCloud int:1"], ["v 1 2 3", "v 4 5 6", "v 7 8 9"]),
            ({"serialize_w": True}, ["SerializeW int:1"], ["v 1 2 3 1", "v 4 5 6 1", "v 7 8 9 1"] + PLAIN_TRIANGLE[3:]),
            ({"verbose": True}, ["Verbose int:1"], PLAIN_TRIANGLE + counts),
            ({"apply_unit_scale": True}, ["ApplyUnitScale int:1"],
             ["v 2 4 6", "v 8 10 12", "v 14 16 18"] + PLAIN_TRIANGLE[3:]),
            ({"apply_unit_scale": False}, ["ApplyUnitScale int:0"], PLAIN_TRIANGLE),
            ({"enable_materials": True}, ["EnableMaterials int:1"], PLAIN_TRIANGLE),
            ({"point_cloud": True, "serialize_w": True, "verbose": True, "flip_coordinate_system": True,
              "apply_unit_scale": True},
             ["ApplyUnitScale int:1", "FlipCoordinateSystem int:1", "PointCloud int:1", "SerializeW int:1",
              "Verbose int:1"],
             ["v 2 6 4 1", "v 8 12 10 1", "v 14 18 16 1", "# 3 vertices"]),
            ({"flip_coordinate_system": True, "verbose": True},
             ["FlipCoordinateSystem int:1", "Verbose int:1"], flipped + counts),
        ]
        for number, (settings, options, body) in enumerate(cases):
            with self.subTest(settings=settings):
                text = self.saved("case%d.obj" % number, **settings)
                expected = ["# Wavefront OBJ"] + ["# option " + line for line in options] + ["o tri"] + body
                self.assertEqual(text, "\n".join(expected) + "\n")
        # Without options the file is the one of ObjSaveOptions().
        plain = self.path("plain.obj")
        self.scene().save(plain)
        with open(plain) as handle:
            self.assertEqual(handle.read(), "\n".join(["# Wavefront OBJ", "o tri"] + PLAIN_TRIANGLE) + "\n")

    def opened(self, path, **settings):
        options = vantrel.formats.ObjLoadOptions()
        for key in sorted(settings):
            setattr(options, key, settings[key])
        scene = vantrel.Scene()
        scene.open(path, options)
        return e.Mesh._cast_to(scene.root_node.get_child("tri").entity).value

    def test_flipped_save_opened_flipped(self):
        self.saved("flipped.obj", flip_coordinate_system=True)
        path = self.path("flipped.obj")
        original = [point + (1.0,) for point in TRIANGLE_POINTS]
        back = self.opened(path, flip_coordinate_system=True)
        self.assertEqual(points_of(back), original)
        self.assertEqual(polygons_of(back), [[0, 1, 2]])
        self.assertEqual(corner_normals(back), TRIANGLE_NORMALS)
        # Opened without the flip, the file keeps the mirrored points, the
        # exchanged normals and the reversed corners.
        as_written = self.opened(path)
        self.assertEqual(points_of(as_written), [(1, 3, 2, 1), (4, 6, 5, 1), (7, 9, 8, 1)])
        self.assertEqual(polygons_of(as_written), [[2, 1, 0]])
        self.assertEqual(corner_normals(as_written), [(1, 0, 0, 0), (0, 0, 1, 0), (0, 1, 0, 0)])
        # A file saved without the flip, opened with it, is mirrored.
        self.saved("plain.obj")
        mirrored = self.opened(self.path("plain.obj"), flip_coordinate_system=True)
        self.assertEqual(points_of(mirrored), [(1, 3, 2, 1), (4, 6, 5, 1), (7, 9, 8, 1)])
        self.assertEqual(polygons_of(mirrored), [[2, 1, 0]])

    def test_load_options_in_what_is_read(self):
        path = self.path("hand.obj", "\n".join(["o tri", "v 1 2 3", "v 4 5 6 2", "v 7 8 9", "vn 0 0 2", "vn 3 4 0",
                                                "f 1//1 2//2 3//1", ""]))
        cases = [
            ({}, [(1, 2, 3, 1), (4, 5, 6, 2), (7, 8, 9, 1)], [(0, 0, 2, 0), (3, 4, 0, 0), (0, 0, 2, 0)]),
            ({"scale": 2.0}, [(2, 4, 6, 1), (8, 10, 12, 2), (14, 16, 18, 1)],
             [(0, 0, 2, 0), (3, 4, 0, 0), (0, 0, 2, 0)]),
            ({"normalize_normal": True}, [(1, 2, 3, 1), (4, 5, 6, 2), (7, 8, 9, 1)],
             [(0, 0, 1, 0), (0.6, 0.8, 0, 0), (0, 0, 1, 0)]),
            ({"normalize_normal": False, "scale": 1.0}, [(1, 2, 3, 1), (4, 5, 6, 2), (7, 8, 9, 1)],
             [(0, 0, 2, 0), (3, 4, 0, 0), (0, 0, 2, 0)]),
            ({"enable_materials": True}, [(1, 2, 3, 1), (4, 5, 6, 2), (7, 8, 9, 1)],
             [(0, 0, 2, 0), (3, 4, 0, 0), (0, 0, 2, 0)]),
        ]
        for settings, points, normals in cases:
            with self.subTest(settings=settings):
                mesh = self.opened(path, **settings)
                self.assertEqual(points_of(mesh), points)
                self.assertEqual(polygons_of(mesh), [[0, 1, 2]])
                read = corner_normals(mesh)
                self.assertEqual(len(read), len(normals))
                for got, wanted in zip(read, normals):
                    for a, b in zip(got, wanted):
                        self.assertAlmostEqual(a, b, places=12)


def corner_values(mesh, kind):
    """The value of each polygon corner in the mesh's first layer of the kind,
    as its mapping and reference modes give it; None without such a layer."""
    element = mesh.get_element(kind)
    if element is None:
        return None
    data, indices = ms.element_data(element)
    mapping, reference = element.mapping_mode, element.reference_mode
    out = []
    corner = 0
    for number, polygon in enumerate(polygons_of(mesh)):
        for point in polygon:
            position = {MM.CONTROL_POINT: point, MM.POLYGON_VERTEX: corner, MM.POLYGON: number,
                        MM.ALL_SAME: 0}[mapping]
            if reference != RM.DIRECT:
                position = indices[position]
            out.append(data[position])
            corner += 1
    return out


def layered(points, polygons, normals=None, uvs=None):
    """A mesh of the points and polygons with a normal and a UV layer, each
    given as (mapping, reference, data, indices)."""
    mesh = e.Mesh()
    ms.add_points(mesh, points)
    for polygon in polygons:
        mesh.create_polygon(*polygon)
    if normals:
        element = mesh.create_element(VET.NORMAL, normals[0], normals[1])
        ms.set_element_data(element, normals[2])
        element.set_indices(normals[3])
    if uvs:
        element = mesh.create_element_uv(e.TextureMapping.DIFFUSE, uvs[0], uvs[1])
        ms.set_element_data(element, uvs[2])
        element.set_indices(uvs[3])
    return mesh


def generated_cube():
    cube = cube_mesh()
    cube.add_element(e.PolygonModifier.generate_normal(cube))
    cube.add_element(e.PolygonModifier.generate_uv(cube, None))
    return cube


SQUARE = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0, 2.5)]
# (label, [(node name, mesh maker)]) of scenes whose meshes carry normals and
# texture coordinates in every mapping the writer knows.
OBJ_SCENES = [
    ("per control point", [("tri", lambda: layered(
        TRIANGLE_POINTS, [(0, 1, 2)], (MM.CONTROL_POINT, RM.DIRECT, TRIANGLE_NORMALS, []),
        (MM.CONTROL_POINT, RM.DIRECT, [(0, 0, 0, 0), (1, 0, 0, 0), (0.5, 1, 0, 0)], [])))]),
    ("per polygon and indexed corners", [("square", lambda: layered(
        SQUARE, [(0, 1, 2), (0, 2, 3)], (MM.POLYGON, RM.DIRECT, [(0, 0, 1, 0), (0, 0, -1, 0)], []),
        (MM.POLYGON_VERTEX, RM.INDEX_TO_DIRECT, [(0, 0, 0, 0), (1, 0, 0, 0), (1, 1, 0, 0), (0, 1, 0, 0)],
         [0, 1, 2, 0, 2, 3])))]),
    ("texture coordinates with W, no normals", [("w", lambda: layered(
        TRIANGLE_POINTS, [(2, 1, 0)], None, (MM.ALL_SAME, RM.DIRECT, [(0.25, 0.5, 0.75, 0)], [])))]),
    ("normals by index, no texture coordinates", [("n", lambda: layered(
        SQUARE, [(0, 1, 2, 3)], (MM.CONTROL_POINT, RM.INDEX_TO_DIRECT, [(0, 0, 1, 0), (0, 0, -1, 0)],
                                 [1, 0, 1, 0]), None))]),
    ("generated, several objects", [("cube", generated_cube), ("plain", quad_mesh), ("tri", lambda: layered(
        TRIANGLE_POINTS, [(0, 1, 2)], (MM.POLYGON_VERTEX, RM.DIRECT, [(0, 0, 1, 0)] * 3, []),
        (MM.CONTROL_POINT, RM.DIRECT, [(0, 0, 0, 0), (0.5, 0, 0, 0), (0, 0.5, 0, 0)], []))),
        ("cube again", generated_cube)]),
]


class ObjRoundTripTest(standin.TempDirectory, Case):
    """Saved as OBJ and opened again, meshes keep their points, polygons,
    normals and texture coordinates; a save never makes what open refuses."""

    @staticmethod
    def form(mesh):
        return (points_of(mesh), polygons_of(mesh), corner_values(mesh, VET.NORMAL), corner_values(mesh, VET.UV))

    def test_round_trip_through_a_file_and_a_stream(self):
        for label, nodes in OBJ_SCENES:
            scene = vantrel.Scene()
            for name, make in nodes:
                scene.root_node.create_child_node(name, make())
            expected = [(node.name, self.form(e.Mesh._cast_to(node.entity).value))
                        for node in scene.root_node.child_nodes]
            path = self.path("scene.obj")
            scene.save(path)
            stream = io.BytesIO()
            scene.save(stream, vantrel.FileFormat.WAVEFRONT_OBJ)
            with open(path, "rb") as handle:
                self.assertEqual(stream.getvalue(), handle.read())
            stream.seek(0)
            from_stream = vantrel.Scene()
            from_stream.open(stream)
            for how, opened in (("file", vantrel.Scene.from_file(path)), ("stream", from_stream)):
                with self.subTest(scene=label, through=how):
                    read = [(node.name, self.form(e.Mesh._cast_to(node.entity).value))
                            for node in opened.root_node.child_nodes]
                    self.assertEqual(read, expected)

    def test_written_lines(self):
        scene = vantrel.Scene()
        scene.root_node.create_child_node("tri", OBJ_SCENES[0][1][0][1]())
        scene.root_node.create_child_node("w", OBJ_SCENES[2][1][0][1]())
        options = vantrel.formats.ObjSaveOptions()
        options.verbose = True
        path = self.path("lines.obj")
        scene.save(path, options)
        with open(path) as handle:
            self.assertEqual(handle.read().split("\n"), [
                "# Wavefront OBJ", "# option Verbose int:1",
                "o tri", "v 1 2 3", "v 4 5 6", "v 7 8 9", "vt 0 0", "vt 1 0", "vt 0.5 1",
                "vn 0 0 1", "vn 0 1 0", "vn 1 0 0", "f 1/1/1 2/2/2 3/3/3",
                "# 3 vertices", "# 3 texture coordinates", "# 3 normals", "# 1 faces",
                "o w", "v 1 2 3", "v 4 5 6", "v 7 8 9", "vt 0.25 0.5 0.75", "f 6/4 5/4 4/4",
                "# 3 vertices", "# 1 texture coordinates", "# 1 faces", ""])

    def test_numbers_that_are_not_finite(self):
        nan, inf = float("nan"), float("inf")
        text = "%s %d of the mesh of node '%s' comes to (%s), which OBJ cannot hold: its numbers must be finite."

        def scene_of(mesh, translation=None, unit_scale=None):
            scene = vantrel.Scene()
            node = scene.root_node.create_child_node("bad", mesh)
            if translation:
                node.transform.set_translation(*translation)
            if unit_scale:
                scene.asset_info.unit_scale_factor = unit_scale
            return scene

        cases = [
            ("NaN in Y", scene_of(layered([(1, 2, 3), (4, nan, 6), (7, 8, 9)], [(0, 1, 2)])), None,
             text % ("Control point", 1, "bad", "4, nan, 6")),
            # Moved: the infinity stays in X, where the matrix puts it.
            ("infinite X, moved", scene_of(layered([(inf, 5, 6), (0, 0, 0), (1, 1, 1)], [(0, 1, 2)]), (1.0, 2.0, 3.0)),
             None, text % ("Control point", 0, "bad", "inf, 7, 9")),
            ("NaN W", scene_of(layered([(0, 0, 0), (1, 0, 0), (1, 2, 3, nan)], [(0, 1, 2)])), None,
             text % ("Control point", 2, "bad", "1, 2, 3, nan")),
            ("too large once scaled", scene_of(layered([(1e308, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)]),
                                               unit_scale=10.0), {"apply_unit_scale": True},
             text % ("Control point", 0, "bad", "inf, 0, 0")),
            ("NaN normal", scene_of(layered(TRIANGLE_POINTS, [(0, 1, 2)],
                                            (MM.CONTROL_POINT, RM.DIRECT, [(0, 0, 1, 0), (nan, 0, 1, 0),
                                                                           (0, 0, 1, 0)], []))),
             None, text % ("Normal", 1, "bad", "nan, 0, 1")),
            ("infinite texture coordinate", scene_of(layered(TRIANGLE_POINTS, [(0, 1, 2)], None, (
                MM.CONTROL_POINT, RM.DIRECT, [(0, 0, 0, 0), (1, 0, 0, 0), (-inf, 0, 0, 0)], []))),
             None, text % ("Texture coordinate", 2, "bad", "-inf, 0")),
        ]
        for label, scene, settings, message in cases:
            with self.subTest(case=label):
                path = self.path("kept.obj", "before")
                options = vantrel.formats.ObjSaveOptions()
                for key, value in (settings or {}).items():
                    setattr(options, key, value)
                self.refused(lambda: scene.save(path, options), ss.proxy(EXPORT, message))
                with open(path) as handle:
                    self.assertEqual(handle.read(), "before")
                stream = io.BytesIO()
                self.refused(lambda: scene.save(stream, options), ss.proxy(EXPORT, message))
                self.assertEqual(stream.getvalue(), b"")

    def test_scenes_without_meshes_through_a_stream(self):
        cases = [("empty", vantrel.Scene(), None), ("a camera", vantrel.Scene(e.Camera("c")), None)]
        options = vantrel.formats.ObjSaveOptions()
        options.point_cloud = True
        cases.append(("with options", vantrel.Scene(), options))
        for label, scene, given in cases:
            with self.subTest(scene=label):
                stream = io.BytesIO()
                scene.save(stream, given if given is not None else vantrel.FileFormat.WAVEFRONT_OBJ)
                content = stream.getvalue()
                self.assertTrue(content.startswith(b"# Wavefront OBJ\n"))
                stream.seek(0)
                self.assertTrue(vantrel.FileFormat.detect(stream, None) == vantrel.FileFormat.WAVEFRONT_OBJ)
                self.assertEqual(stream.tell(), 0)
                # From the stream as from a file of the same bytes.
                path = self.path("same.obj", content)
                for how, source in (("stream", stream), ("file", path)):
                    opened = vantrel.Scene()
                    opened.root_node.create_child_node("old")
                    opened.open(source)
                    self.assertEqual(len(opened.root_node.child_nodes), 0, how)
        # The header is a whole line, CR LF too.
        F = vantrel.FileFormat
        self.assertTrue(F.detect(io.BytesIO(b"# Wavefront OBJ\r\n# more\r\n"), None) == F.WAVEFRONT_OBJ)
        self.assertIsNone(F.detect(io.BytesIO(b"# Wavefront OBJECTS\n"), None))
        self.refused(lambda: vantrel.Scene().open(io.BytesIO(b"# Wavefront OBJECTS\n")),
                     ss.proxy(IMPORT, "The content is not a scene the stand-in can read."))


def plain_obj(text):
    """A plain reader of OBJ text: (objects, comments). Each object is a dict
    of its name (None before any "o" line), its "v", "vt" and "vn" values
    (number tuples, in order) and its faces (lists of (v, vt, vn) corners,
    0-based indices into the file's lists, None where absent)."""
    objects, comments = [], []
    counts = {"v": 0, "vt": 0, "vn": 0}
    current = None
    for line in text.split("\n"):
        fields = line.split()
        if not fields:
            continue
        if fields[0].startswith("#"):
            comments.append(line)
            continue
        if fields[0] == "o" or current is None:
            current = {"name": line[2:] if fields[0] == "o" else None, "v": [], "vt": [], "vn": [], "f": []}
            objects.append(current)
            if fields[0] == "o":
                continue
        if fields[0] in counts:
            current[fields[0]].append(tuple(float(c) for c in fields[1:]))
            counts[fields[0]] += 1
        elif fields[0] == "f":
            face = []
            for corner in fields[1:]:
                parts = (corner.split("/") + ["", ""])[:3]
                face.append(tuple(int(part) - 1 if part else None for part in parts))
            current["f"].append(face)
    return objects, comments


def entity_kind(entity):
    """"Mesh" or "PointCloud", by the casts the entity takes."""
    for kind in (e.Mesh, e.PointCloud):
        if kind._cast_as(entity).status == 1:
            return kind.__name__
    return None


def not_written(entity_type, entity_name, node_name):
    return "# %s '%s' of node '%s' is not written: OBJ has no place for it." % (
        entity_type, entity_name, node_name)


class ObjEntitiesTest(standin.TempDirectory, Case):
    """Every entity a node holds is either written to OBJ (meshes, objects
    that turn into meshes, point clouds, triangle meshes) or named in a
    comment line as not written; a file's points are never left out."""

    def saved_text(self, scene):
        stream = io.BytesIO()
        scene.save(stream, vantrel.FileFormat.WAVEFRONT_OBJ)
        return stream.getvalue().decode("ascii")

    def test_point_clouds_and_triangle_meshes_are_written(self):
        scene = vantrel.Scene()
        cloud_points = [(1.0, 2.0, 3.0), (4.0, 5.0, 6.0), (-1.0, 0.5, 2.0)]
        cloud = e.PointCloud("points")
        ms.add_points(cloud, cloud_points)
        scene.root_node.create_child_node("cloud", cloud).transform.translation = u.Vector3(10.0, 0.0, 0.0)
        declaration = u.VertexDeclaration()
        for data_type, semantic in ((u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.POSITION),
                                    (u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.NORMAL),
                                    (u.VertexFieldDataType.F_VECTOR2, u.VertexFieldSemantic.UV)):
            declaration.add_field(data_type, semantic, 0, None)
        source = quad_mesh()
        source.add_element(e.PolygonModifier.generate_normal(source))
        source.add_element(e.PolygonModifier.generate_uv(source, None))
        tri = e.TriMesh.from_mesh(declaration, source)
        scene.root_node.create_child_node("tri", tri)
        # What the triangle mesh holds, read from its bytes.
        data = tri.vertices_to_array()
        rows = [struct.unpack_from("<8f", data, 32 * i) for i in range(tri.vertices_count)]
        indices_stream = io.BytesIO()
        tri.write_32b_indices_to(indices_stream)
        indices = struct.unpack("<%di" % tri.indices_count, indices_stream.getvalue())
        triangles = [indices[i:i + 3] for i in range(0, len(indices), 3)]
        self.assertEqual(len(triangles), 2)

        text = self.saved_text(scene)
        objects, comments = plain_obj(text)
        self.assertEqual(comments, ["# Wavefront OBJ"])
        self.assertEqual([obj["name"] for obj in objects], ["cloud", "tri"])
        written_cloud, written_tri = objects
        self.assertEqual(written_cloud["v"], [(x + 10.0, y, z) for x, y, z in cloud_points])
        self.assertEqual((written_cloud["f"], written_cloud["vn"], written_cloud["vt"]), ([], [], []))
        # Each corner of each triangle names the vertex's position, texture
        # coordinate and normal.
        every = {kind: written_cloud[kind] + written_tri[kind] for kind in ("v", "vt", "vn")}
        corners = [[(every["v"][point], every["vt"][uv], every["vn"][normal]) for point, uv, normal in face]
                   for face in written_tri["f"]]
        self.assertEqual(corners, [[(rows[k][0:3], rows[k][6:8], rows[k][3:6]) for k in triangle]
                                   for triangle in triangles])

        # Read back: the cloud's points as an object without faces (a mesh
        # without polygons), the triangles as a mesh.
        opened = vantrel.Scene()
        opened.open(io.BytesIO(text.encode("ascii")))
        cloud_node, tri_node = opened.root_node.child_nodes
        self.assertEqual((cloud_node.name, entity_kind(cloud_node.entity)), ("cloud", "Mesh"))
        read_cloud = e.Mesh._cast_to(cloud_node.entity).value
        self.assertEqual(points_of(read_cloud), [(x + 10.0, y, z, 1.0) for x, y, z in cloud_points])
        self.assertEqual(polygons_of(read_cloud), [])
        self.assertEqual((tri_node.name, entity_kind(tri_node.entity)), ("tri", "Mesh"))
        read_tri = e.Mesh._cast_to(tri_node.entity).value
        self.assertEqual(points_of(read_tri), [row[0:3] + (1.0,) for row in rows])
        self.assertEqual(polygons_of(read_tri), [list(triangle) for triangle in triangles])

    def test_triangle_meshes_obj_cannot_hold(self):
        normals_only = u.VertexDeclaration()
        normals_only.add_field(u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.NORMAL, 0, None)
        positions = u.VertexDeclaration()
        positions.add_field(u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.POSITION, 0, None)
        cases = [
            (e.TriMesh.from_mesh(normals_only, quad_mesh()),
             "The vertices of the TriMesh 'bare' have no position field, which OBJ needs to place them."),
            (e.TriMesh.from_raw_data(positions, bytes(12 * 4), [0, 1, 2, 3], False),
             "The TriMesh 'bare' has 4 indices, which are no whole triangles."),
        ]
        for tri, message in cases:
            with self.subTest(message=message):
                tri.name = "bare"
                scene = vantrel.Scene()
                scene.root_node.create_child_node("t", tri)
                stream = io.BytesIO()
                self.refused(lambda: scene.save(stream, vantrel.FileFormat.WAVEFRONT_OBJ), ss.proxy(EXPORT, message))
                self.assertEqual(stream.getvalue(), b"")

    def test_structural_metadata_is_refused(self):
        scene = vantrel.Scene()
        scene.root_node.create_child_node("m", quad_mesh())
        vantrel.formats.gltf.StructuralMetadata().attach(scene)
        stream = io.BytesIO()
        self.refused(lambda: scene.save(stream, vantrel.FileFormat.WAVEFRONT_OBJ),
                     ss.proxy("System.NotSupportedException",
                              "The scene has glTF structural metadata attached, which an OBJ file cannot hold."))
        self.assertEqual(stream.getvalue(), b"")

    def test_entities_obj_has_no_place_for_are_named(self):
        cases = [(e.Camera("eye"), "Camera"), (e.Light("lamp"), "Light"), (e.Skeleton("bones"), "Skeleton"),
                 (e.HalfSpace(), "HalfSpace"), (e.Shape("target"), "Shape"), (e.Patch("patch"), "Patch"),
                 (e.Geometry("bare"), "Geometry")]
        for entity, type_name in cases:
            with self.subTest(entity=type_name):
                scene = vantrel.Scene()
                scene.root_node.create_child_node("m", quad_mesh())
                scene.root_node.create_child_node("x", entity)
                text = self.saved_text(scene)
                objects, comments = plain_obj(text)
                self.assertEqual([obj["name"] for obj in objects], ["m"])
                self.assertEqual(comments, ["# Wavefront OBJ", not_written(NET + type_name, entity.name or "", "x")])
                opened = vantrel.Scene()
                opened.open(io.BytesIO(text.encode("ascii")))
                self.assertEqual([node.name for node in opened.root_node.child_nodes], ["m"])

    def test_no_entity_is_left_out_unsaid(self):
        # Every entity class of the module that can be made without
        # arguments: its node's object is written, a comment names it, or
        # the save refuses with nothing written.
        made = []
        for name in sorted(dir(e)):
            cls = getattr(e, name)
            if not (isinstance(cls, type) and issubclass(cls, vantrel.Entity)):
                continue
            try:
                made.append((name, cls()))
            except (TypeError, RuntimeError):
                continue
        self.assertGreater(len(made), 20)
        for name, entity in made:
            with self.subTest(entity=name):
                scene = vantrel.Scene()
                scene.root_node.create_child_node("n", entity)
                stream = io.BytesIO()
                try:
                    scene.save(stream, vantrel.FileFormat.WAVEFRONT_OBJ)
                except RuntimeError:
                    self.assertEqual(stream.getvalue(), b"")
                    continue
                objects, comments = plain_obj(stream.getvalue().decode("ascii"))
                named = not_written(NET + name, "", "n") in comments
                self.assertTrue([obj["name"] for obj in objects] == ["n"] or (named and not objects),
                                (objects, comments))

    def test_points_of_a_file_are_kept(self):
        # Points outside any object become an unnamed point cloud; those of
        # an object stay its mesh's control points, used by a face or not.
        cases = [
            ("points alone", "v 1 2 3\nv 4 5 6 0.5\nv -1 0 1e3\n", [(None, "PointCloud", 0, 3, None)]),
            ("points after a comment", "# scan\nv 1 2 3\n", [(None, "PointCloud", 0, 1, None)]),
            ("a named object of points", "o scan\nv 1 2 3\nv 4 5 6\n", [("scan", "Mesh", 0, 2, [])]),
            ("points after a mesh", "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 7 8 9\nv 1 1 1\n",
             [("a", "Mesh", 0, 3, [[0, 1, 2]]), ("b", "Mesh", 3, 5, [])]),
            ("a point no face uses", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nf 1 2 3\n",
             [(None, "Mesh", 0, 4, [[0, 1, 2]])]),
        ]
        for label, content, expected in cases:
            with self.subTest(file=label):
                points = [tuple(float(c) for c in line.split()[1:]) for line in content.split("\n")
                          if line.startswith("v ")]
                points = [point + (1.0,) if len(point) == 3 else point for point in points]
                from_stream = vantrel.Scene()
                from_stream.open(io.BytesIO(content.encode("ascii")))
                for opened in (vantrel.Scene.from_file(self.path("points.obj", content)), from_stream):
                    nodes = opened.root_node.child_nodes
                    self.assertEqual([(node.name, entity_kind(node.entity)) for node in nodes],
                                     [(name, kind) for name, kind, _, _, _ in expected])
                    for node, (_, kind, first, last, polygons) in zip(nodes, expected):
                        geometry = getattr(e, kind)._cast_to(node.entity).value
                        self.assertEqual(ms.describe(geometry)[0], points[first:last])
                        self.assertEqual(ms.describe(geometry)[1], polygons)


class MainRoadTest(standin.TempDirectory, Case):
    """Building a mesh through its lists, a normal layer, a triangle mesh of
    it, and an OBJ file of it."""

    def test_main_road(self):
        mesh = e.Mesh()
        mesh.control_points.extend([u.Vector4(0.0, 0.0, 0.0, 1.0), u.Vector4(1.0, 0.0, 0.0, 1.0),
                                    u.Vector4(1.0, 1.0, 0.0, 1.0), u.Vector4(0.0, 1.0, 0.0, 1.0)])
        self.assertIsNone(mesh.create_polygon([0, 1, 2, 3]))
        self.assertIsNone(mesh.create_polygon((0, 1, 2, 3), 1, 3))
        self.assertEqual(len(mesh.control_points), 4)
        self.assertEqual(points_of(mesh)[2], (1, 1, 0, 1))
        self.assertEqual([list(p) for p in mesh.polygons], [[0, 1, 2, 3], [1, 2, 3]])
        self.assertEqual([list(p) for p in mesh], [[0, 1, 2, 3], [1, 2, 3]])
        del mesh.polygons[1]
        self.assertEqual(mesh.polygon_count, 1)
        element = mesh.create_element(VET.NORMAL, MM.CONTROL_POINT, RM.DIRECT)
        normals = e.VertexElementNormal._cast_to(element).value
        normals.set_data([u.FVector4(0.0, 0.0, 1.0, 0.0)] * 4)
        data = normals.data
        self.assertEqual(len(data), 4)
        self.assertEqual((data[3].x, data[3].y, data[3].z, data[3].w), (0, 0, 1, 0))
        declaration = u.VertexDeclaration.from_geometry(mesh, True)
        tri = e.TriMesh.from_mesh(declaration, mesh)
        vertices = tri.vertices_to_array()
        self.assertEqual(len(vertices), 4 * (16 + 12))
        self.assertEqual(struct.unpack_from("<7f", vertices, 2 * 28), (1, 1, 0, 1, 0, 0, 1))
        result = []
        self.assertIsNone(tri.indices_to_array(result))
        self.assertEqual(list(result[0]), [0, 1, 2, 0, 2, 3])
        self.assertEqual(type(result[0]).__name__, "_ArrayWrapper_4FC011C9")
        kept = ["x", "y"]
        tri.indices_to_array(kept)
        self.assertEqual((list(kept[0]), kept[1]), ([0, 1, 2, 0, 2, 3], "y"))
        self.assertEqual(ss.dispatch_texts(lambda: tri.indices_to_array(())),
                         ["argument should be empty list, not 'tuple'"] * 2)
        # The Int32 overload, which Python never reaches (the first overload
        # takes every list), gives the same indices at 32 bits.
        out = ctypes.c_void_p()
        ss.net_delegate("WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_TriMesh_019FFDC4", "call_001_IndicesToArray",
                        None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p))(si.handle_of(tri), ctypes.byref(out))
        try:
            self.assertEqual(gs.bridge().standin_generic_describe(out.value), b"i:0;i:1;i:2;i:0;i:2;i:3")
            self.assertEqual(si.net_text(out.value), "System.Int32[]")
        finally:
            standin.runtime().standin_release_handle(out.value)
        stream = io.BytesIO()
        tri.write_vertices_to(stream)
        self.assertEqual(stream.getvalue(), bytes(vertices))
        # Into an OBJ file and back.
        scene = vantrel.Scene()
        scene.root_node.create_child_node("quad", mesh)
        path = os.path.join(self.directory, "quad.obj")
        scene.save(path, vantrel.FileFormat.WAVEFRONT_OBJ)
        opened = vantrel.Scene.from_file(path)
        read = e.Mesh._cast_to(opened.root_node.get_child("quad").entity).value
        self.assertEqual([(p.x, p.y, p.z, p.w) for p in read.control_points],
                         [(p.x, p.y, p.z, p.w) for p in mesh.control_points])
        self.assertEqual([list(p) for p in read.polygons], [[0, 1, 2, 3]])
        read_normals = e.VertexElementNormal._cast_to(read.get_element(VET.NORMAL)).value
        self.assertEqual(list(read_normals.indices), [0, 1, 2, 3])
        self.assertEqual([(v.x, v.y, v.z) for v in read_normals.data], [(0, 0, 1)] * 4)

    def test_triangulate_raw_lists(self):
        points = [u.Vector4(0.0, 0.0, 0.0, 1.0), u.Vector4(1.0, 0.0, 0.0, 1.0), u.Vector4(1.0, 1.0, 0.0, 1.0),
                  u.Vector4(0.0, 1.0, 0.0, 1.0)]
        whole = e.PolygonModifier.triangulate(points)
        self.assertEqual(type(whole).__name__, "_ArrayWrapper_E2EB6BB6")
        self.assertEqual([list(t) for t in whole], [[0, 1, 2], [0, 2, 3]])
        one = e.PolygonModifier.triangulate(points, polygon=[3, 2, 1, 0])
        self.assertEqual([list(t) for t in one], [[3, 2, 1], [3, 1, 0]])
        mesh = quad_mesh()
        listed = e.PolygonModifier.triangulate(mesh.control_points, mesh.polygons)
        self.assertEqual([list(t) for t in listed], [[0, 1, 2], [0, 2, 3]])
        out = []
        fans = e.PolygonModifier.triangulate(mesh.control_points, mesh.polygons, True, out)
        self.assertEqual(len(fans), 2)
        self.assertEqual([(n.x, n.y, n.z) for n in out[0]], [(0, 0, 1)] * 4)
        listed = ss.dispatch_texts(lambda: e.PolygonModifier.triangulate(points, mesh.polygons, True, ()))
        self.assertEqual(len(listed), 6)
        self.refused(lambda: e.PolygonModifier.triangulate(points, polygon=[0, 1, 9]), ss.proxy(
            "System.ArgumentOutOfRangeException", OUT_OF_RANGE % "polygons"))

    def test_triangulate_python_polygons(self):
        # Polygons given as a Python list or tuple of Int32 arrays: .NET reads
        # the outer collection and each inner list, tuple, range or wrapped
        # array during the call, and nothing keeps a reference after it.
        points = [u.Vector4(0.0, 0.0, 0.0, 1.0), u.Vector4(1.0, 0.0, 0.0, 1.0), u.Vector4(1.0, 1.0, 0.0, 1.0),
                  u.Vector4(0.0, 1.0, 0.0, 1.0), u.Vector4(2.0, 0.0, 0.0, 1.0)]
        wrapped = quad_mesh().polygons[0]
        cases = [
            ("list of lists", [[0, 1, 2, 3]], [[0, 1, 2], [0, 2, 3]]),
            ("tuple of tuples", ((0, 1, 2, 3), (1, 4, 2)), [[0, 1, 2], [0, 2, 3], [1, 4, 2]]),
            ("mixed", [(3, 2, 1, 0), [1, 4, 2], range(3), wrapped], [[3, 2, 1], [3, 1, 0], [1, 4, 2], [0, 1, 2],
                                                                     [0, 1, 2], [0, 2, 3]]),
            ("empty", [], []),
        ]
        for label, polygons, expected in cases:
            with self.subTest(polygons=label):
                before = sys.getrefcount(polygons)
                fans = e.PolygonModifier.triangulate(points, polygons)
                self.assertEqual(type(fans).__name__, "_ArrayWrapper_E2EB6BB6")
                self.assertEqual([list(t) for t in fans], expected)
                self.assertEqual(sys.getrefcount(polygons), before)
                out = []
                fans = e.PolygonModifier.triangulate(points, polygons, True, out)
                self.assertEqual([list(t) for t in fans], expected)
                self.assertEqual(len(out[0]), len(points))
        # A generator is no IList: every overload refuses it before .NET is
        # called.
        listed = ss.dispatch_texts(lambda: e.PolygonModifier.triangulate(points, (p for p in [[0, 1, 2, 3]])))
        self.assertEqual(len(listed), 6)
        self.assertEqual(listed[2:5], ["can't build IList value from 'generator'"] * 2 +
                         ["can't build Array value from 'generator'"])
        # An inner element .NET cannot read fails the call with the Python
        # error; the inner sequence it was reading is not kept.
        inner = (0, 1, "x")
        givens = (([0, 1, 2], inner), [[0, 1, 2], inner])
        before = sys.getrefcount(inner)
        for given in givens:
            with self.subTest(given=type(given).__name__):
                self.refused(lambda: e.PolygonModifier.triangulate(points, given), ss.proxy(
                    "System.ArgumentException", "TypeError: integer argument expected, got 'str'\n"))
                self.assertEqual(sys.getrefcount(inner), before)
        self.refused(lambda: e.PolygonModifier.triangulate(points, [[0, 1, 2], 5]), ss.proxy(
            "System.ArgumentException", "TypeError: can't build Array value from 'int'\n"))
        self.refused(lambda: e.PolygonModifier.triangulate(points, [[0, 1, 9]]), ss.proxy(
            "System.ArgumentOutOfRangeException", OUT_OF_RANGE % "polygons"))

    def test_split_and_raw_data(self):
        mesh = quad_mesh()
        parts = e.PolygonModifier.split_mesh(mesh, e.SplitMeshPolicy.COMPACT_DATA)
        self.assertEqual(type(parts).__name__, "_ArrayWrapper_C267177A")
        self.assertEqual([polygons_of(part) for part in parts], [[[0, 1, 2, 3]]])
        declaration = u.VertexDeclaration()
        position = declaration.add_field(u.VertexFieldDataType.F_VECTOR3, u.VertexFieldSemantic.POSITION, 0, None)
        raw = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
        tri = e.TriMesh.from_raw_data(declaration, raw, [0, 1, 2], False)
        self.assertEqual((tri.vertices_count, tri.indices_count), (3, 3))
        self.assertEqual(tuple(tri.read_f_vector3(2, position)), (0, 1, 0))
        self.refused(lambda: e.TriMesh.from_raw_data(declaration, raw, (0, 1, 3), False), ss.proxy(
            "System.ArgumentOutOfRangeException", OUT_OF_RANGE % "indices"))
        self.refused(lambda: e.TriMesh.from_raw_data(declaration, raw[:5], [0], False), ss.proxy(
            "System.ArgumentException", "The bytes do not hold whole vertices of the declaration."))

    def test_layers_and_indices(self):
        group = e.VertexElementPolygonGroup()
        group.set_data((1, 2, 3))
        self.assertEqual(list(group.data), [1, 2, 3])
        self.assertTrue(group.data == group.data)
        group.set_indices([2, 1, 0])
        self.assertEqual(list(group.indices), [2, 1, 0])
        group.set_indices(data=None)
        self.assertEqual(list(group.indices), [])
        self.assertEqual(str(ss.dispatch_texts(lambda: e.VertexElementNormal().set_data(5))),
                         str(["can't build Array value from 'int'"] * 3))
        weights = e.VertexElementWeight()
        weights.set_data([0.25, 0.5])
        self.assertEqual(ms.element_data(weights)[0], [0.25, 0.5])

    def test_indexed_vertex_element_invoker(self):
        import test_interface_types as ti

        class Indexed(e.IIndexedVertexElement):
            indices = None

        cases = [([0, 1, 2], "kind=2"), ((0, 1), "kind=3"), (None, "kind=0 null")]
        for value, start in cases:
            with self.subTest(value=type(value).__name__):
                Indexed.indices = value
                outcome = ti.invoke(1, Indexed())
                self.assertTrue(outcome.startswith("status=1 slots=1 out=" + start), outcome)
        Indexed.indices = 5
        self.assertEqual(ti.invoke(1, Indexed()), "status=0 slots=1 error=TypeError: can't build IList value from "
                                                  "'int'\n")
        Indexed.indices = e.VertexElementNormal().indices
        # A wrapped list crosses as its own handle.
        outcome = ti.invoke(1, Indexed())
        self.assertTrue(outcome.startswith("status=1 slots=1 out=kind=0 handle type=System.Collections.Generic."),
                        outcome)

        # A vertex element is an indexed vertex element: bound, it reads the
        # element's own indices.
        group = e.VertexElementPolygonGroup()
        group.set_indices([4, 5])
        bound = e.IIndexedVertexElement._cast_to(group)
        self.assertTrue(bound.status)
        self.assertEqual(list(bound.value.indices), [4, 5])
        self.assertEqual(e.IIndexedVertexElement._cast_as(quad_mesh()).status, 0)

        class Nothing(e.IIndexedVertexElement):
            pass

        self.assertEqual(ti.invoke(1, Nothing()), "status=0 slots=0 error=NotImplementedError: 'indices' abstract "
                                                   "property should be implemented in subclasses\n")


PREFIX = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities."
BRIDGE = {
    "VertexElement": PREFIX + "WrpCs_VertexEl_2BF64E40",
    "VertexElementFVector": PREFIX + "WrpCs_VertexEl_04BEE807",
    "VertexElementHole": PREFIX + "WrpCs_VertexEl_2509A773",
    "Geometry": PREFIX + "WrpCs_Geometry_97120DDE",
    "IMeshConvertible": PREFIX + "WrpCs_IMeshCon_22AF51A0",
    "Enumerable": "Zantor.WrpGen.Generic.SiApiEnumerable_E2EB6BB6",
}


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor.vantrel import utilities as u
"""

    def test_vertex_element_chains(self):
        text = not_ready(BRIDGE["VertexElementFVector"], "get_Data", -3)
        chained = ss.REFERENCED + " <- " + text
        lines = self.run_lines("""
attempt("fvector type", lambda: e.VertexElementFVector._type_of())
attempt("normal", lambda: e.VertexElementNormal())
attempt("normal with an argument", lambda: e.VertexElementNormal(1))
attempt("uv", lambda: e.VertexElementUV())
attempt("weight", lambda: e.VertexElementWeight())
attempt("material", lambda: e.VertexElementMaterial())
attempt("user data", lambda: e.VertexElementUserData())
""", "%s:get_Data=-3" % BRIDGE["VertexElementFVector"])
        self.assertEqual(lines, ["fvector type: " + text, "normal: " + chained, "normal with an argument: " + chained,
                                 "uv: " + chained, "weight: ok", "material: ok", "user data: ok"])

    def test_root_and_own_tables(self):
        text = not_ready(BRIDGE["VertexElement"], "btp_CastAs", -5)
        hole = not_ready(BRIDGE["VertexElementHole"], "btp_CastAs", -6)
        lines = self.run_lines("""
attempt("element", lambda: e.VertexElement())
attempt("template", lambda: e.VertexElementFVector._type_of())
attempt("hole", lambda: e.VertexElementHole())
attempt("hole cast", lambda: e.VertexElementHole._cast_to(None))
attempt("visibility", lambda: e.VertexElementVisibility())
""", "%s:btp_CastAs=-5" % BRIDGE["VertexElement"])
        self.assertEqual(lines, ["element: " + text, "template: %s <- %s" % (ss.REFERENCED, text),
                                 "hole: %s <- %s" % (ss.REFERENCED, text), "hole cast: %s <- %s" % (ss.REFERENCED, text),
                                 "visibility: %s <- %s" % (ss.REFERENCED, text)])
        lines = self.run_lines("""
attempt("hole", lambda: e.VertexElementHole())
attempt("hole type", lambda: e.VertexElementHole._type_of())
attempt("visibility", lambda: e.VertexElementVisibility())
""", "%s:btp_CastAs=-6" % BRIDGE["VertexElementHole"])
        self.assertEqual(lines, ["hole: " + hole, "hole type: " + hole, "visibility: ok"])

    def test_geometry_and_enumerable(self):
        geometry = not_ready(BRIDGE["Geometry"], "get_VertexElements", -7)
        enumerable = not_ready(BRIDGE["Enumerable"], "GetEnumerator", -8)
        lines = self.run_lines("""
attempt("mesh", lambda: e.Mesh())
attempt("cloud", lambda: e.PointCloud())
attempt("geometry argument", lambda: u.BoundingBox.from_geometry(vantrel.Node()))
attempt("tri mesh", lambda: e.TriMesh.from_mesh)
""", "%s:get_VertexElements=-7" % BRIDGE["Geometry"])
        self.assertEqual(lines, ["mesh: %s <- %s" % (ss.REFERENCED, geometry),
                                 "cloud: %s <- %s" % (ss.REFERENCED, geometry),
                                 "geometry argument: " + geometry, "tri mesh: ok"])
        lines = self.run_lines("""
attempt("mesh", lambda: e.Mesh())
attempt("cloud", lambda: e.PointCloud())
""", "%s:GetEnumerator=-8" % BRIDGE["Enumerable"])
        self.assertEqual(lines, ["mesh: %s <- %s" % (ss.REFERENCED, enumerable), "cloud: ok"])

    def test_interface_table(self):
        text = not_ready(BRIDGE["IMeshConvertible"], "btp_GetType", -9)
        lines = self.run_lines("""
attempt("interface", lambda: e.IMeshConvertible())
class Maker(e.IMeshConvertible):
    pass
attempt("subclass", lambda: Maker())
attempt("cast", lambda: e.IMeshConvertible._cast_to(None))
""", "%s:btp_GetType=-9" % BRIDGE["IMeshConvertible"])
        self.assertEqual(lines, ["interface: " + text, "subclass: ok", "cast: " + text])


if __name__ == "__main__":
    unittest.main()
