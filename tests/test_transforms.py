"""Transform and GlobalTransform of the root module: one stable transform per
node whose set methods change it and return a new wrapper of it, its fourteen
properties with their converters and refusals, the local matrix the stand-in
composes (translation, offsets, pivots, pre/post-rotation, rotation, scaling;
Euler angles in degrees), the global transform composed up the parent chain,
and evaluate_global_transform with the geometric transform.

Expected matrices are computed here in plain Python, rows by columns, acting
on column vectors (the translation in the last column), as the value structs
of zantor.vantrel.utilities keep them."""
import gc
import math
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import utilities as u

import scene_standin as ss
import standin

VECTOR_PROPERTIES = ["geometric_translation", "geometric_scaling", "geometric_rotation", "translation", "scaling",
                     "scaling_offset", "scaling_pivot", "pre_rotation", "rotation_offset", "rotation_pivot",
                     "post_rotation", "euler_angles"]
DEFAULTS = {"geometric_scaling": (1, 1, 1), "scaling": (1, 1, 1)}
# (method, keywords, property it sets)
SET_METHODS = [
    ("set_geometric_translation", ("x", "y", "z"), "geometric_translation"),
    ("set_geometric_scaling", ("sx", "sy", "sz"), "geometric_scaling"),
    ("set_geometric_rotation", ("rx", "ry", "rz"), "geometric_rotation"),
    ("set_translation", ("tx", "ty", "tz"), "translation"),
    ("set_scale", ("sx", "sy", "sz"), "scaling"),
    ("set_euler_angles", ("rx", "ry", "rz"), "euler_angles"),
    ("set_pre_rotation", ("rx", "ry", "rz"), "pre_rotation"),
    ("set_post_rotation", ("rx", "ry", "rz"), "post_rotation"),
]


# --- plain matrices ---------------------------------------------------------------

def identity():
    return [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]


def mul(*factors):
    out = identity()
    for m in factors:
        out = [[sum(out[r][k] * m[k][c] for k in range(4)) for c in range(4)] for r in range(4)]
    return out


def translate(x, y, z):
    m = identity()
    m[0][3], m[1][3], m[2][3] = x, y, z
    return m


def scale(x, y, z):
    m = identity()
    m[0][0], m[1][1], m[2][2] = x, y, z
    return m


def rotate(axis, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    m = identity()
    i, j = [(1, 2), (2, 0), (0, 1)][axis]
    m[i][i], m[i][j], m[j][i], m[j][j] = c, -s, s, c
    return m


def euler(x, y, z):
    """Rotation about X, then Y, then Z (degrees)."""
    return mul(rotate(2, z), rotate(1, y), rotate(0, x))


def inverse_rotation(m):
    t = identity()
    for r in range(3):
        for c in range(3):
            t[r][c] = m[c][r]
    return t


def rows(matrix):
    return [[getattr(matrix, "m%d%d" % (r, c)) for c in range(4)] for r in range(4)]


def new_matrix(m):
    return u.Matrix4(*[float(v) for row in m for v in row])


def components(vector):
    return (vector.x, vector.y, vector.z)


class Case(standin.HandleCheck, unittest.TestCase):
    def assert_close(self, got, expected, places=9):
        self.assertEqual(len(got), len(expected))
        for a, b in zip(got, expected):
            if isinstance(a, (list, tuple)):
                self.assert_close(a, b, places)
            else:
                self.assertAlmostEqual(a, b, places=places, msg="%r != %r" % (got, expected))


class TransformTest(Case):
    def test_one_stable_transform_per_node(self):
        node = vantrel.Node("n")
        first, second = node.transform, node.transform
        self.assertIs(type(first), vantrel.Transform)
        self.assertIsNot(first, second)
        self.assertTrue(first == second)
        self.assertFalse(first == vantrel.Node().transform)
        self.assertIsInstance(first, vantrel.Q3DObject)
        first.name = "local"
        self.assertEqual(second.name, "local")
        with self.assertRaises(TypeError) as caught:
            vantrel.Transform()
        self.assertEqual(str(caught.exception), ss.NO_CTOR)

    def test_defaults(self):
        transform = vantrel.Node().transform
        for name in VECTOR_PROPERTIES:
            with self.subTest(property=name):
                self.assertEqual(components(getattr(transform, name)), DEFAULTS.get(name, (0, 0, 0)))
        rotation = transform.rotation
        self.assertEqual((rotation.w, rotation.x, rotation.y, rotation.z), (1, 0, 0, 0))
        self.assertEqual(rows(transform.transform_matrix), identity())

    def test_set_methods_change_it_and_return_a_new_wrapper(self):
        transform = vantrel.Node().transform
        for method, keywords, prop in SET_METHODS:
            with self.subTest(method=method):
                result = getattr(transform, method)(1.0, 2.0, 3.0)
                self.assertIs(type(result), vantrel.Transform)
                self.assertIsNot(result, transform)
                self.assertTrue(result == transform)
                self.assert_close(components(getattr(transform, prop)), (1, 2, 3))
                # By keyword, in any order: each number goes to its own axis.
                getattr(transform, method)(**{keywords[2]: 6.0, keywords[0]: 4.0, keywords[1]: 5.0})
                self.assert_close(components(getattr(transform, prop)), (4, 5, 6))
        chained = transform.set_translation(0.0, 0.0, 1.0).set_scale(2.0, 2.0, 2.0)
        self.assertTrue(chained == transform)
        self.assertEqual(components(transform.scaling), (2, 2, 2))

    def test_set_rotation(self):
        transform = vantrel.Node().transform
        transform.set_rotation(0.5, 0.5, 0.5, 0.5)
        q = transform.rotation
        self.assertEqual((q.w, q.x, q.y, q.z), (0.5, 0.5, 0.5, 0.5))
        transform.set_rotation(rz=0.0, ry=0.0, rx=1.0, rw=0.0)
        q = transform.rotation
        self.assertEqual((q.w, q.x, q.y, q.z), (0.0, 1.0, 0.0, 0.0))
        with self.assertRaises(TypeError) as caught:
            transform.set_rotation(1.0, 0.0, 0.0)
        self.assertIsInstance(caught.exception.args[0], str)

    def test_numbers_only(self):
        transform = vantrel.Node().transform
        cases = [(lambda: transform.set_translation(1, 2, 3), "int"),
                 (lambda: transform.set_scale(1.0, "2", 3.0), "str"),
                 (lambda: transform.set_rotation(1.0, 0.0, 0.0, None), "NoneType"),
                 (lambda: transform.set_euler_angles(True, 0.0, 0.0), "bool")]
        for action, type_name in cases:
            with self.subTest(type=type_name):
                with self.assertRaises(TypeError) as caught:
                    action()
                self.assertEqual(caught.exception.args, ("numeric argument expected, got '%s'" % type_name,))
        self.assertEqual(components(transform.translation), (0, 0, 0))

    def test_euler_angles_are_degrees(self):
        transform = vantrel.Node().transform
        transform.set_euler_angles(0.0, 90.0, 0.0)
        q = transform.rotation
        half = math.sqrt(0.5)
        self.assert_close((q.w, q.x, q.y, q.z), (half, 0, half, 0))
        self.assert_close(components(transform.euler_angles), (0, 90, 0))
        transform.euler_angles = u.Vector3(30.0, 20.0, 10.0)
        self.assert_close(components(transform.euler_angles), (30, 20, 10))
        self.assert_close(rows(transform.transform_matrix), euler(30, 20, 10))
        transform.rotation = u.Quaternion(0.0, 0.0, 0.0, 1.0)
        self.assert_close(components(transform.euler_angles), (0, 0, 180))

    def test_properties_read_and_write(self):
        transform = vantrel.Node().transform
        for index, name in enumerate(VECTOR_PROPERTIES):
            with self.subTest(property=name):
                value = u.Vector3(index + 1.0, -2.0, 0.25)
                setattr(transform, name, value)
                first, second = getattr(transform, name), getattr(transform, name)
                self.assertIs(type(first), u.Vector3)
                self.assertIsNot(first, second)
                self.assert_close(components(first), components(value))

    def test_property_refusals(self):
        transform = vantrel.Node().transform
        cases = [(name, "Vector3") for name in VECTOR_PROPERTIES] + [("rotation", "Quaternion"),
                                                                      ("transform_matrix", "Matrix4")]
        for name, type_name in cases:
            with self.subTest(property=name):
                for value, value_type in ((None, "NoneType"), (1, "int"), (u.Vector2(), "zantor.vantrel.utilities.Vector2")):
                    with self.assertRaises(TypeError) as caught:
                        setattr(transform, name, value)
                    self.assertEqual(str(caught.exception), "can't build %s value from '%s'" % (type_name, value_type))
                with self.assertRaises(AttributeError) as caught:
                    delattr(transform, name)
                self.assertEqual(str(caught.exception), "'zantor.vantrel.Transform' object does not support deletion "
                                 "of '%s' property" % name)
        with self.assertRaises(AttributeError):
            transform.scale
        self.assertEqual(components(transform.translation), (0, 0, 0))

    def test_local_matrix(self):
        transform = vantrel.Node().transform
        transform.set_translation(1.0, 2.0, 3.0)
        transform.rotation_offset = u.Vector3(0.5, 0.0, 0.0)
        transform.rotation_pivot = u.Vector3(0.0, 1.0, 0.0)
        transform.set_pre_rotation(10.0, 0.0, 0.0)
        transform.set_euler_angles(0.0, 0.0, 30.0)
        transform.set_post_rotation(0.0, 20.0, 0.0)
        transform.scaling_offset = u.Vector3(0.0, 0.0, 2.0)
        transform.scaling_pivot = u.Vector3(1.0, 0.0, 0.0)
        transform.set_scale(2.0, 3.0, 4.0)
        expected = mul(translate(1, 2, 3), translate(0.5, 0, 0), translate(0, 1, 0), euler(10, 0, 0),
                       euler(0, 0, 30), inverse_rotation(euler(0, 20, 0)), translate(0, -1, 0), translate(0, 0, 2),
                       translate(1, 0, 0), scale(2, 3, 4), translate(-1, 0, 0))
        self.assert_close(rows(transform.transform_matrix), expected)
        # The geometric transform is not part of the local matrix.
        transform.set_geometric_translation(9.0, 9.0, 9.0)
        self.assert_close(rows(transform.transform_matrix), expected)

    def test_matrix_write_splits_into_translation_rotation_and_scaling(self):
        transform = vantrel.Node().transform
        transform.rotation_pivot = u.Vector3(5.0, 5.0, 5.0)
        transform.set_pre_rotation(45.0, 0.0, 0.0)
        matrix = mul(translate(4, 5, 6), euler(0, 0, 90), scale(2, 2, 3))
        transform.transform_matrix = new_matrix(matrix)
        self.assert_close(components(transform.translation), (4, 5, 6))
        self.assert_close(components(transform.scaling), (2, 2, 3))
        self.assert_close(components(transform.euler_angles), (0, 0, 90))
        self.assertEqual(components(transform.rotation_pivot), (0, 0, 0))
        self.assertEqual(components(transform.pre_rotation), (0, 0, 0))
        self.assert_close(rows(transform.transform_matrix), matrix)


class GlobalTransformTest(Case):
    def chain(self):
        scene = vantrel.Scene()
        parent = scene.root_node.create_child_node("parent")
        parent.transform.set_translation(1.0, 0.0, 0.0).set_euler_angles(0.0, 0.0, 90.0)
        child = parent.create_child_node("child")
        child.transform.set_translation(1.0, 0.0, 0.0).set_scale(2.0, 2.0, 2.0)
        return scene, parent, child

    def test_composed_up_the_parent_chain(self):
        scene, parent, child = self.chain()
        scene.root_node.transform.set_translation(0.0, 0.0, 10.0)
        expected = mul(translate(0, 0, 10), translate(1, 0, 0), euler(0, 0, 90), translate(1, 0, 0), scale(2, 2, 2))
        self.assert_close(rows(child.evaluate_global_transform(False)), expected)
        global_transform = child.global_transform
        self.assert_close(rows(global_transform.transform_matrix), expected)
        self.assert_close(components(global_transform.translation), (1, 1, 10))
        self.assert_close(components(global_transform.scale), (2, 2, 2))
        self.assert_close(components(global_transform.euler_angles), (0, 0, 90))
        q = global_transform.rotation
        self.assert_close((q.w, q.x, q.y, q.z), (math.sqrt(0.5), 0, 0, math.sqrt(0.5)))

    def test_live_and_stable(self):
        _, parent, child = self.chain()
        global_transform = child.global_transform
        self.assertTrue(global_transform == child.global_transform)
        parent.transform.set_translation(0.0, 0.0, 0.0).set_euler_angles(0.0, 0.0, 0.0)
        self.assert_close(components(global_transform.translation), (1, 0, 0))
        child.parent_node = None
        self.assert_close(components(global_transform.translation), (1, 0, 0))
        first, second = global_transform.transform_matrix, global_transform.transform_matrix
        self.assertIsNot(first, second)
        self.assertEqual(first, second)

    def test_geometric_transform_only_with_the_flag_and_never_inherited(self):
        _, parent, child = self.chain()
        parent.transform.set_geometric_translation(0.0, 0.0, 5.0).set_geometric_scaling(3.0, 3.0, 3.0)
        without = rows(parent.evaluate_global_transform(False))
        self.assert_close(rows(parent.evaluate_global_transform(True)), mul(without, translate(0, 0, 5), scale(3, 3, 3)))
        self.assert_close(components(child.global_transform.translation), (1, 1, 0))
        child.transform.set_geometric_rotation(90.0, 0.0, 0.0)
        self.assert_close(rows(child.evaluate_global_transform(True)),
                          mul(rows(child.evaluate_global_transform(False)), euler(90, 0, 0)))

    def test_not_an_object_model_type(self):
        global_transform = vantrel.Node().global_transform
        self.assertNotIsInstance(global_transform, vantrel.Q3DObject)
        for name in ("name", "properties", "get_property"):
            self.assertFalse(hasattr(global_transform, name))
        for name in ("translation", "scale", "euler_angles", "rotation", "transform_matrix"):
            with self.subTest(property=name):
                with self.assertRaises(AttributeError):
                    setattr(global_transform, name, None)
                with self.assertRaises(AttributeError):
                    delattr(global_transform, name)
        with self.assertRaises(TypeError) as caught:
            vantrel.GlobalTransform()
        self.assertEqual(str(caught.exception), ss.NO_CTOR)

    def test_no_leaks_in_a_loop(self):
        scene, parent, child = self.chain()
        gc.collect()
        before = standin.live_handles()
        for _ in range(200):
            child.transform.set_translation(1.0, 2.0, 3.0).translation
            child.global_transform.transform_matrix
            child.evaluate_global_transform(True)
            try:
                child.transform.rotation = None
            except TypeError:
                pass
        self.assertEqual(standin.live_handles(), before)


if __name__ == "__main__":
    unittest.main()
