"""The geometries of zantor.vantrel.entities described by control points
(Shape, NurbsSurface, Patch), and the meshes of curves and profiles through
IMeshConvertible. Registration and bases, construction and its failure
lists, the direction objects of surfaces and patches, a NURBS surface's mesh
against hand-computed points (plain and rational), the stand-in's refusals of
unfit surfaces, shapes as morph targets, profile areas and curve points as
meshes, the NURBS curve's main road to an OBJ file, and readiness (in a
subprocess).

A geometry's control points are .NET-side data that the tests give through
the stand-in's test control (mesh_standin.add_points)."""
import io
import math
import os
import shutil
import tempfile
import types
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import deformers as d
from zantor.vantrel import entities as e
from zantor.vantrel import profiles as p
from zantor.vantrel import utilities as u

import curve_standin as cs
import interop_standin as si
import mesh_standin as ms
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

NET = "Zantor.Vantrel.Entities."
INVALID = "System.InvalidOperationException"


def own_getsets(cls):
    return [name for name, value in cls.__dict__.items() if isinstance(value, types.GetSetDescriptorType)]


def own_methods(cls):
    return [name for name, value in cls.__dict__.items()
            if not name.startswith("__") and not isinstance(value, types.GetSetDescriptorType)
            and name not in ("_zantor_clr_host", "_qelbind_handle")]


def mesh_of(obj):
    """The mesh an object gives through IMeshConvertible."""
    bound = e.IMeshConvertible._cast_to(obj)
    if not bound.status:
        raise AssertionError("%s is not convertible" % type(obj).__name__)
    return bound.value.to_mesh()


def grid_surface(heights, weights=None, divisions=4):
    """A quadratic NURBS surface over the 3 x 3 control points (i, j,
    heights[j][i]), u running along x."""
    surface = e.NurbsSurface("grid")
    for direction in (surface.u, surface.v):
        direction.count = 3
        direction.degree = 2
        direction.divisions = divisions
    points = []
    for j in range(3):
        for i in range(3):
            w = weights[j][i] if weights else 1.0
            points.append((float(i), float(j), float(heights[j][i]), float(w)))
    ms.add_points(surface, points)
    return surface


class ClassesTest(standin.HandleCheck, unittest.TestCase):
    def test_registration_and_tables(self):
        cases = [(e.Shape, ["indices"], ["from_control_points"]), (e.NurbsSurface, ["u", "v"], ["to_mesh"]),
                 (e.Patch, ["u", "v"], [])]
        for cls, getsets, methods in cases:
            with self.subTest(cls=cls.__name__):
                self.assertEqual(cls.__module__ + "." + cls.__name__, "zantor.vantrel.entities." + cls.__name__)
                self.assertIs(cls.__base__, e.Geometry)
                with self.assertRaises(TypeError):
                    type("Sub", (cls,), {})
                self.assertEqual(own_getsets(cls), getsets)
                self.assertEqual(own_methods(cls), methods + ss.BRIDGES)

    def test_constructors(self):
        for cls in (e.Shape, e.NurbsSurface, e.Patch):
            with self.subTest(cls=cls.__name__):
                made, lines = si.journal_of(cls)
                self.assertIsNone(made.name)
                self.assertEqual(lines, ["%s%s.ctor_000_%s()" % (NET, cls.__name__, cls.__name__)])
                made, lines = si.journal_of(lambda: cls(name="n"))
                self.assertEqual(made.name, "n")
                self.assertTrue(lines[0].startswith("%s%s.ctor_001_%s(" % (NET, cls.__name__, cls.__name__)), lines)
                made, lines = si.journal_of(lambda: cls(None))
                self.assertIsNone(made.name)
                self.assertEqual(lines, ["%s%s.ctor_001_%s(str None)" % (NET, cls.__name__, cls.__name__)])
                listed = ss.failure_texts(self, lambda: cls(1), 2)
                self.assertEqual(listed[1], "can't build String from 'int'")

    def test_shape_from_control_points(self):
        points = [u.Vector3(1.0, 2.0, 3.0), u.Vector3(4.0, 5.0, 6.0)]
        for given in (points, tuple(points)):
            with self.subTest(given=type(given).__name__):
                shape, lines = si.journal_of(lambda: e.Shape.from_control_points(given))
                self.assertIs(type(shape), e.Shape)
                self.assertEqual(ms.describe(shape)[0], [(1.0, 2.0, 3.0, 1.0), (4.0, 5.0, 6.0, 1.0)])
                self.assertEqual(len(lines), 1)
                self.assertTrue(lines[0].startswith("%sShape.call_000_FromControlPoints(kind=%d"
                                                    % (NET, 2 if isinstance(given, list) else 3)), lines)
        # .NET copied the points: the list stays the caller's.
        points.append(u.Vector3())
        shape = e.Shape.from_control_points(control_points=[])
        self.assertEqual(ms.describe(shape)[0], [])
        with self.assertRaises(TypeError) as caught:
            e.Shape.from_control_points(5)
        self.assertEqual(str(caught.exception), "can't build Array value from 'int'")
        with self.assertRaises(RuntimeError) as caught:
            e.Shape.from_control_points(None)
        self.assertEqual(str(caught.exception), ss.argument_null("controlPoints"))
        # A Python list's items are converted as Vector3 elements while .NET reads them.
        with self.assertRaises(RuntimeError) as caught:
            e.Shape.from_control_points([u.Vector3(), None])
        self.assertEqual(str(caught.exception), ss.proxy("System.ArgumentException",
                                                         "TypeError: can't build Vector3 value from 'NoneType'\n"))

    def test_shape_indices(self):
        shape = e.Shape("s")
        indices = shape.indices
        self.assertEqual(type(indices).__name__, "_IListWrapper_1C150A13")
        self.assertEqual(list(indices), [])
        indices.extend([0, 1, 2])
        again = shape.indices
        self.assertIsNot(again, indices)
        self.assertEqual(list(again), [0, 1, 2])
        again[1] = 5
        self.assertEqual(indices[1], 5)
        with self.assertRaises(AttributeError):
            shape.indices = [1]

    def test_null_list_results_give_none(self):
        # A list result is None for a null handle, and for a record that
        # names a Python object without one.
        shape = e.Shape("s")
        for delegate in ("get_Indices", "get_Indices:python"):
            with self.subTest(delegate=delegate):
                cs.answer_null(NET + "Shape", delegate)
                self.assertIsNone(shape.indices)
        self.assertEqual(type(shape.indices).__name__, "_IListWrapper_1C150A13")

    def test_control_points_are_copied_during_the_call(self):
        points = [u.Vector3(1.0, 2.0, 3.0), u.Vector3(4.0, 5.0, 6.0)]
        shape = e.Shape.from_control_points(points)
        points[0].x = 9.0
        del points[:]
        self.assertEqual(ms.describe(shape)[0], [(1.0, 2.0, 3.0, 1.0), (4.0, 5.0, 6.0, 1.0)])

    def test_geometry_members_are_inherited(self):
        shape = e.Shape("s")
        self.assertIs(shape.visible, True)
        shape.cast_shadows = False
        self.assertIs(shape.cast_shadows, False)
        ms.add_points(shape, [(1.0, 2.0, 3.0)])
        self.assertEqual(ms.describe(shape)[0], [(1.0, 2.0, 3.0, 1.0)])
        self.assertTrue(e.Geometry._is_assignable(shape))
        self.assertFalse(e.Mesh._is_assignable(shape))

    def test_directions(self):
        for cls, direction in ((e.NurbsSurface, e.NurbsDirection), (e.Patch, e.PatchDirection)):
            with self.subTest(cls=cls.__name__):
                made = cls()
                first, second = made.u, made.u
                self.assertIs(type(first), direction)
                self.assertIsNot(first, second)
                self.assertTrue(first == second)
                self.assertFalse(made.u == made.v)
                first.divisions = 7
                self.assertEqual(second.divisions, 7)
                self.assertEqual(made.u.divisions, 7)
                with self.assertRaises(AttributeError):
                    made.u = first
        patch = e.Patch()
        patch.v.type = e.PatchDirectionType.CARDINAL_SPLINE
        patch.v.closed = True
        self.assertEqual((patch.v.type, patch.v.closed), (e.PatchDirectionType.CARDINAL_SPLINE, True))

    def test_shapes_as_morph_targets(self):
        channel = d.MorphTargetChannel("smile")
        targets = channel.targets
        targets.append(e.Shape("a"))
        targets.append(None)
        self.assertIs(type(channel.targets[0]), e.Shape)
        self.assertEqual(channel.targets[0].name, "a")
        self.assertIsNone(channel.targets[1])
        with self.assertRaises(TypeError) as caught:
            targets.append(e.Mesh())
        self.assertEqual(str(caught.exception), "can't build Shape value from 'zantor.vantrel.entities.Mesh'")


class NurbsSurfaceMeshTest(standin.HandleCheck, unittest.TestCase):
    def test_flat_grid(self):
        # Evenly spaced control points on a clamped quadratic give x = 2u, y = 2v.
        mesh = grid_surface([[0, 0, 0]] * 3).to_mesh()
        self.assertIs(type(mesh), e.Mesh)
        self.assertEqual(mesh.name, "grid")
        points, polygons, _ = ms.describe(mesh)
        self.assertEqual((len(points), len(polygons)), (25, 16))
        expected = [(a / 2.0, b / 2.0, 0.0, 1.0) for a in range(5) for b in range(5)]
        for got, want in zip(points, expected):
            for g, w in zip(got, want):
                self.assertAlmostEqual(g, w, places=12)
        self.assertEqual(polygons[0], [0, 5, 6, 1])

    def test_raised_middle(self):
        # z(u, v) = 4 B1(u) B1(v), B1(t) = 2 t (1 - t): 1 at the middle.
        heights = [[0, 0, 0], [0, 4, 0], [0, 0, 0]]
        points = ms.describe(grid_surface(heights).to_mesh())[0]
        middle = points[12]
        self.assertAlmostEqual(middle[0], 1.0, places=12)
        self.assertAlmostEqual(middle[2], 1.0, places=12)
        quarter = points[1 * 5 + 1]  # u = v = 0.25: B1 = 0.375
        self.assertAlmostEqual(quarter[2], 4 * 0.375 * 0.375, places=12)
        # Weighted 2 in the middle: z = 2 * 0.25 * 4 / (1 + 0.25 * (2 - 1)) = 1.6.
        weights = [[1, 1, 1], [1, 2, 1], [1, 1, 1]]
        points = ms.describe(grid_surface(heights, weights).to_mesh())[0]
        self.assertAlmostEqual(points[12][2], 1.6, places=12)
        self.assertEqual(points[12][3], 1.0)

    def test_unfit_surfaces(self):
        surface = grid_surface([[0, 0, 0]] * 3)
        surface.u.count = 2
        text = "The surface has 9 control points; its directions count 2 by 3."
        cases = [(surface, ss.proxy(INVALID, text))]
        steep = grid_surface([[0, 0, 0]] * 3)
        steep.v.degree = 3
        cases.append((steep, ss.proxy(INVALID, "A NURBS surface of degree 3 needs at least 4 control points; "
                                               "it has 3.")))
        fine = grid_surface([[0, 0, 0]] * 3, divisions=5000)
        cases.append((fine, ss.proxy(INVALID, "A surface takes at most 4096 divisions in a direction.")))
        dense = grid_surface([[0, 0, 0]] * 3, divisions=2000)
        cases.append((dense, ss.proxy(INVALID, "A surface takes at most 1048576 points.")))
        for obj, expected in cases:
            with self.assertRaises(RuntimeError) as caught:
                obj.to_mesh()
            self.assertEqual(str(caught.exception), expected)
        with self.assertRaises(RuntimeError) as caught:
            e.NurbsSurface().to_mesh()
        self.assertEqual(str(caught.exception),
                         ss.proxy(INVALID, "The surface has 0 control points; its directions count 0 by 0."))

    def test_convertibles(self):
        surface = grid_surface([[0, 0, 0]] * 3, divisions=1)
        self.assertEqual(ms.describe(mesh_of(surface)), ms.describe(surface.to_mesh()))
        self.assertFalse(e.IMeshConvertible._is_assignable(e.Patch()))
        self.assertFalse(e.IMeshConvertible._is_assignable(e.Shape()))


class ProfileAndCurveMeshTest(standin.HandleCheck, unittest.TestCase):
    def test_profile_areas(self):
        points, polygons, _ = ms.describe(mesh_of(p.RectangleShape(2.0, 3.0)))
        self.assertEqual(points, [(1.0, -1.5, 0.0, 1.0), (1.0, 1.5, 0.0, 1.0), (-1.0, 1.5, 0.0, 1.0),
                                  (-1.0, -1.5, 0.0, 1.0)])
        self.assertEqual(polygons, [[0, 1, 2, 3]])
        hollow = p.HollowCircleShape()
        hollow.radius, hollow.wall_thickness = 2.0, 0.5
        points, polygons, _ = ms.describe(mesh_of(hollow))
        self.assertEqual((len(points), len(polygons)), (64, 32))
        self.assertEqual(sorted(set(round(math.hypot(x, y), 12) for x, y, z, w in points)), [1.5, 2.0])
        mirrored = p.MirroredProfile(p.RectangleShape(2.0, 3.0))
        points, polygons, _ = ms.describe(mesh_of(mirrored))
        self.assertEqual(sorted(points), sorted(ms.describe(mesh_of(p.RectangleShape(2.0, 3.0)))[0]))
        with self.assertRaises(RuntimeError) as caught:
            mesh_of(p.Text())
        self.assertEqual(str(caught.exception), ss.proxy("System.NotSupportedException",
                                                         "The profile Zantor.Vantrel.Profiles.Text has no area of "
                                                         "its own."))

    def test_curve_points(self):
        points, polygons, _ = ms.describe(mesh_of(e.Circle(2.0)))
        self.assertEqual((len(points), polygons), (64, []))
        self.assertLess(max(abs(math.hypot(x, y) - 2.0) for x, y, z, w in points), 1e-12)
        self.assertEqual(points[0], (2.0, 0.0, 0.0, 1.0))
        line = e.Line("l")
        cs.set_points(line, [(0, 0, 0), (4, 0, 0)])
        points = ms.describe(mesh_of(line))[0]
        self.assertEqual([x for x, y, z, w in points], [4.0 * k / 64 for k in range(65)])

    def test_nurbs_curve_main_road(self):
        curve = e.NurbsCurve("road")
        curve.order = 3
        curve.curve_type = e.NurbsType.OPEN
        cs.set_points(curve, [(0, 0, 0), (1, 2, 0), (3, 2, 0), (4, 0, 0)], [0, 0, 0, 0.5, 1, 1, 1])
        self.assertEqual(len(cs.evaluate(curve, 10)), 10)
        mesh = mesh_of(curve)
        points = ms.describe(mesh)[0]
        self.assertEqual(len(points), 65)
        for x, y, z, w in points:
            self.assertAlmostEqual(y, x * (4 - x) / 2, places=12)
        scene = vantrel.Scene()
        scene.root_node.create_child_node("road", mesh)
        stream = io.BytesIO()
        scene.save(stream, vantrel.FileFormat.WAVEFRONT_OBJ)
        lines = stream.getvalue().decode("ascii").split("\n")
        vertices = [line for line in lines if line.startswith("v ")]
        self.assertIn("o road", lines)
        self.assertEqual(len(vertices), 65)
        self.assertEqual(vertices[0], "v 0 0 0")
        self.assertEqual(vertices[-1], "v 4 0 0")
        self.assertEqual([line for line in lines if line.startswith("f ")], [])


    def test_nurbs_curve_road_through_an_obj_file(self):
        # The whole road with the Python members: a curve made without a
        # name, described, sampled by evaluate, turned into a mesh, placed on
        # a node, saved to an OBJ file and read back. The curve's control
        # points and knots are .NET-side data (no member sets them).
        curve = e.NurbsCurve()
        curve.order = 3
        curve.curve_type = e.NurbsType.OPEN
        self.assertEqual((curve.degree, curve.curve_type), (2, e.NurbsType.OPEN))
        cs.set_points(curve, [(0, 0, 0), (1, 2, 0), (3, 2, 0), (4, 0, 0)], [0, 0, 0, 0.5, 1, 1, 1])
        samples = curve.evaluate(10)
        self.assertEqual(type(samples).__name__, "_ArrayWrapper_6FDAD6C7")
        self.assertEqual(len(samples), 10)
        sampled = [(v.x, v.y, v.z, v.w) for v in samples]
        self.assertEqual([type(v) for v in samples], [u.Vector4] * 10)
        for k, (x, y, z, w) in enumerate(sampled):
            with self.subTest(k=k):
                self.assertAlmostEqual(x, 4 * k / 9, places=12)
                self.assertAlmostEqual(y, x * (4 - x) / 2, places=12)
                self.assertEqual((z, w), (0, 1))
        # de Boor at u = 1/3 (span [0, 0.5)): (4/3, 16/9, 0).
        self.assertAlmostEqual(sampled[3][1], 16 / 9, places=12)
        mesh = mesh_of(curve)
        self.assertIs(type(mesh), e.Mesh)
        points = ms.describe(mesh)[0]
        self.assertEqual(len(points), 65)
        scene = vantrel.Scene()
        node = scene.root_node.create_child_node("road", mesh)
        self.assertTrue(e.Mesh._cast_to(node.entity).value == mesh)
        directory = tempfile.mkdtemp()
        try:
            target = os.path.join(directory, "road.obj")
            scene.save(target, vantrel.FileFormat.WAVEFRONT_OBJ)
            with open(target) as handle:
                lines = handle.read().split("\n")
            self.assertEqual([line for line in lines if line.startswith("o ")], ["o road"])
            self.assertEqual(len([line for line in lines if line.startswith("v ")]), 65)
            self.assertEqual([line for line in lines if line.startswith("f ")], [])
            again = vantrel.Scene.from_file(target)
            nodes = again.root_node.child_nodes
            self.assertEqual([n.name for n in nodes], ["road"])
            read = ms.describe(e.Mesh._cast_to(nodes[0].entity).value)
        finally:
            shutil.rmtree(directory)
        self.assertEqual(len(read[0]), 65)
        for got, written in zip(read[0], points):
            for a, b in zip(got, written):
                self.assertAlmostEqual(a, b, places=9)
        self.assertEqual(read[1], [])


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
"""

    def test_geometry_table(self):
        bridge = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Entities.WrpCs_Geometry_97120DDE"
        text = not_ready(bridge, "get_Visible", -7)
        lines = self.run_lines("""
attempt("shape", lambda: e.Shape())
attempt("nurbs surface", lambda: e.NurbsSurface("s"))
attempt("patch", lambda: e.Patch._cast_to(None))
attempt("patch direction", lambda: e.PatchDirection())
attempt("shape converter", lambda: vantrel.deformers.MorphTargetChannel().get_weight(vantrel.Node()))
""", "%s:get_Visible=-7" % bridge)
        chained = ss.REFERENCED + " <- " + text
        self.assertEqual(lines, ["shape: " + chained, "nurbs surface: " + chained, "patch: " + chained,
                                            "patch direction: ok", "shape converter: " + chained])


if __name__ == "__main__":
    unittest.main()
