"""AssetInfo of the root module and AxisSystem.from_asset_info: the asset info
of scenes and nodes, its constructor overloads, its fields (absent or null
until set) with their converters, refusals and deletion texts, the optional
times and axes in the records .NET receives and returns, and the axis system
it describes."""
import ctypes
import datetime
import gc
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import utilities as u

import scene_standin as ss
import standin

A = vantrel.Axis
C = vantrel.CoordinateSystem
TEXTS = ["url", "application_vendor", "copyright", "application_name", "application_version", "title", "subject",
         "author", "keywords", "revision", "comment", "unit_name"]
PROPERTIES = ["creation_time", "modification_time", "ambient"] + TEXTS + [
    "unit_scale_factor", "coordinate_system", "up_vector", "front_vector", "axis_system"]
EPOCH = datetime.datetime(1, 1, 1)


def ticks_of(moment):
    """The .NET DateTime value of a naive datetime (kind unspecified)."""
    return (moment - EPOCH) // datetime.timedelta(microseconds=1) * 10


def take_object(address):
    """The Python object a delegate handed over with a new reference."""
    obj = ctypes.cast(address, ctypes.py_object).value
    ctypes.pythonapi.Py_DecRef.argtypes = [ctypes.py_object]
    ctypes.pythonapi.Py_DecRef(obj)
    return obj


class ConstructionTest(standin.HandleCheck, unittest.TestCase):
    def test_overloads(self):
        for args, kwargs, name in (((), {}, None), (("a",), {}, "a"), ((), {"name": "k"}, "k"), ((None,), {}, None)):
            with self.subTest(args=args, kwargs=kwargs):
                info = vantrel.AssetInfo(*args, **kwargs)
                self.assertEqual(info.name, name)
                self.assertIsInstance(info, vantrel.Q3DObject)
        listed = ss.failure_texts(self, lambda: vantrel.AssetInfo(1), 2)
        self.assertEqual(listed[1], "can't build String from 'int'")

    def test_of_scenes_and_nodes(self):
        scene = vantrel.Scene()
        self.assertTrue(scene.asset_info == scene.asset_info)
        self.assertFalse(scene.asset_info == vantrel.Scene().asset_info)
        node = scene.root_node
        self.assertIsNone(node.asset_info)
        node.asset_info = scene.asset_info
        self.assertTrue(node.asset_info == scene.asset_info)
        node.asset_info.title = "shared"
        self.assertEqual(scene.asset_info.title, "shared")


class FieldsTest(standin.HandleCheck, unittest.TestCase):
    def test_defaults(self):
        info = vantrel.AssetInfo()
        for name in TEXTS + ["ambient", "axis_system"]:
            with self.subTest(field=name):
                self.assertIsNone(getattr(info, name))
        self.assertEqual(info.unit_scale_factor, 1.0)
        self.assertIsNone(info.name)
        self.assertEqual(info.properties.count, 0)

    def test_texts(self):
        info = vantrel.AssetInfo()
        for index, name in enumerate(TEXTS):
            with self.subTest(field=name):
                setattr(info, name, "value %d \u00e9" % index)
                self.assertEqual(getattr(info, name), "value %d \u00e9" % index)
                setattr(info, name, "")
                self.assertEqual(getattr(info, name), "")
                setattr(info, name, None)
                self.assertIsNone(getattr(info, name))
                with self.assertRaises(TypeError) as caught:
                    setattr(info, name, 5)
                self.assertEqual(str(caught.exception), "can't build String from 'int'")

    def test_unit_scale_factor(self):
        info = vantrel.AssetInfo()
        info.unit_scale_factor = 0.01
        self.assertEqual(info.unit_scale_factor, 0.01)
        with self.assertRaises(TypeError) as caught:
            info.unit_scale_factor = 1
        self.assertEqual(str(caught.exception), "numeric argument expected, got 'int'")

    def test_ambient(self):
        info = vantrel.AssetInfo()
        info.ambient = u.Vector4(0.1, 0.2, 0.3, 1.0)
        first, second = info.ambient, info.ambient
        self.assertIs(type(first), u.Vector4)
        self.assertIsNot(first, second)
        self.assertEqual(first, u.Vector4(0.1, 0.2, 0.3, 1.0))
        info.ambient = None
        self.assertIsNone(info.ambient)
        for value, type_name in ((1, "int"), (u.Vector3(), "zantor.vantrel.utilities.Vector3")):
            with self.assertRaises(TypeError) as caught:
                info.ambient = value
            self.assertEqual(str(caught.exception), "can't build Vector4 value from '%s'" % type_name)

    def test_axis_system(self):
        info = vantrel.AssetInfo()
        info.axis_system = vantrel.AxisSystem(C.LEFT_HANDED, A.Z_AXIS, A.X_AXIS)
        axes = info.axis_system
        self.assertIs(type(axes), vantrel.AxisSystem)
        self.assertEqual((axes.coordinate_system, axes.up, axes.front), (C.LEFT_HANDED, A.Z_AXIS, A.X_AXIS))
        info.axis_system = None
        self.assertIsNone(info.axis_system)
        with self.assertRaises(TypeError) as caught:
            info.axis_system = A.X_AXIS
        self.assertEqual(str(caught.exception), "can't build AxisSystem value from 'Axis'")

    def test_deletions(self):
        info = vantrel.AssetInfo()
        for name in PROPERTIES:
            with self.subTest(field=name):
                with self.assertRaises(AttributeError) as caught:
                    delattr(info, name)
                self.assertEqual(str(caught.exception), "'zantor.vantrel.AssetInfo' object does not support deletion "
                                 "of '%s' property" % name)

    def test_from_asset_info(self):
        info = vantrel.AssetInfo()
        axes = vantrel.AxisSystem.from_asset_info(info)
        self.assertEqual((axes.coordinate_system, axes.up, axes.front), (C.RIGHT_HANDED, A.Y_AXIS, A.Z_AXIS))
        info.axis_system = vantrel.AxisSystem(C.LEFT_HANDED, A.NEGATIVE_X_AXIS, A.Y_AXIS)
        axes = vantrel.AxisSystem.from_asset_info(asset_info=info)
        self.assertEqual((axes.coordinate_system, axes.up, axes.front), (C.LEFT_HANDED, A.NEGATIVE_X_AXIS, A.Y_AXIS))
        self.assertIsInstance(vantrel.AxisSystem.__dict__["from_asset_info"], staticmethod)
        with self.assertRaises(RuntimeError) as caught:
            vantrel.AxisSystem.from_asset_info(None)
        self.assertEqual(str(caught.exception), ss.argument_null("assetInfo"))
        with self.assertRaises(TypeError) as caught:
            vantrel.AxisSystem.from_asset_info(vantrel.Node())
        self.assertEqual(str(caught.exception), "can't build AssetInfo value from 'zantor.vantrel.Node'")


class OptionalRecordsAtTheStandInTest(standin.HandleCheck, unittest.TestCase):
    """The optional members called as .NET's delegates, with the records the
    generated wrappers pass and expect back."""

    def test_times(self):
        info = vantrel.AssetInfo()
        handle = ctypes.c_void_p(ss.si.handle_of(info))
        moment = datetime.datetime(2024, 5, 6, 7, 8, 9, 10)
        for field in ("CreationTime", "ModificationTime"):
            with self.subTest(field=field):
                get = ss.net_delegate("AssetInfo", "get_" + field, ss.OptionalObject, ctypes.c_void_p)
                put = ss.net_delegate("AssetInfo", "set_" + field, None, ctypes.c_void_p,
                                          ctypes.POINTER(ss.OptionalDateTime))
                self.assertEqual(get(handle).has_value, 0)
                put(handle, ctypes.byref(ss.OptionalDateTime(1, ticks_of(moment))))
                result = get(handle)
                self.assertEqual(result.has_value, 1)
                self.assertEqual(take_object(result.pointer), moment)
                put(handle, ctypes.byref(ss.OptionalDateTime(0, 0)))
                self.assertEqual(get(handle).has_value, 0)

    def test_axis_fields(self):
        info = vantrel.AssetInfo()
        handle = ctypes.c_void_p(ss.si.handle_of(info))
        for field, value in (("CoordinateSystem", 1), ("UpVector", 2), ("FrontVector", 3)):
            with self.subTest(field=field):
                get = ss.net_delegate("AssetInfo", "get_" + field, ss.OptionalInt32, ctypes.c_void_p)
                put = ss.net_delegate("AssetInfo", "set_" + field, None, ctypes.c_void_p, ss.OptionalInt32)
                self.assertEqual((get(handle).has_value, get(handle).value), (0, 0))
                put(handle, ss.OptionalInt32(1, value))
                self.assertEqual((get(handle).has_value, get(handle).value), (1, value))
        axes = info.axis_system
        self.assertEqual((axes.coordinate_system, axes.up, axes.front), (C.LEFT_HANDED, A.Z_AXIS, A.NEGATIVE_X_AXIS))
        ss.net_delegate("AssetInfo", "set_FrontVector", None, ctypes.c_void_p, ss.OptionalInt32)(
            handle, ss.OptionalInt32(0, 0))
        axes = vantrel.AxisSystem.from_asset_info(info)
        self.assertEqual((axes.coordinate_system, axes.up, axes.front), (C.LEFT_HANDED, A.Z_AXIS, A.NEGATIVE_Y_AXIS))

    def test_null_handle(self):
        get = ss.net_delegate("AssetInfo", "get_UpVector", ss.OptionalInt32, ctypes.c_void_p)
        with self.assertRaises(RuntimeError) as caught:
            get(None)
        self.assertEqual(str(caught.exception), ss.NULL_REFERENCE)


class OptionalPropertiesTest(standin.HandleCheck, unittest.TestCase):
    def test_times(self):
        info = vantrel.AssetInfo()
        moment = datetime.datetime(2024, 5, 6, 7, 8, 9, 10)
        for name in ("creation_time", "modification_time"):
            with self.subTest(field=name):
                self.assertIsNone(getattr(info, name))
                setattr(info, name, moment)
                self.assertEqual(getattr(info, name), moment)
                setattr(info, name, datetime.date(2020, 1, 2))
                self.assertEqual(getattr(info, name), datetime.datetime(2020, 1, 2))
                setattr(info, name, None)
                self.assertIsNone(getattr(info, name))
                with self.assertRaises(TypeError) as caught:
                    setattr(info, name, 5)
                self.assertEqual(str(caught.exception), "can't build DateTime from 'int'")
                with self.assertRaises(AttributeError) as caught:
                    delattr(info, name)
                self.assertEqual(str(caught.exception), "'zantor.vantrel.AssetInfo' object does not support "
                                 "deletion of '%s' property" % name)

    def test_axis_fields(self):
        info = vantrel.AssetInfo()
        for name, value, enum in (("coordinate_system", C.LEFT_HANDED, C), ("up_vector", A.Z_AXIS, A),
                                  ("front_vector", A.NEGATIVE_X_AXIS, A)):
            with self.subTest(field=name):
                self.assertIsNone(getattr(info, name))
                setattr(info, name, value)
                self.assertIs(getattr(info, name), value)
                setattr(info, name, None)
                self.assertIsNone(getattr(info, name))
                with self.assertRaises(TypeError) as caught:
                    setattr(info, name, 0)
                self.assertEqual(str(caught.exception), "can't build %s value from 'int'" % enum.__name__)
                with self.assertRaises(AttributeError):
                    delattr(info, name)
        info.up_vector = A.Z_AXIS
        axes = info.axis_system
        self.assertEqual((axes.coordinate_system, axes.up, axes.front), (C.RIGHT_HANDED, A.Z_AXIS, A.NEGATIVE_Y_AXIS))


class LeakTest(standin.HandleCheck, unittest.TestCase):
    def test_no_leaks_in_a_loop(self):
        info = vantrel.AssetInfo("i")
        gc.collect()
        before = standin.live_handles()
        for _ in range(200):
            info.ambient = u.Vector4(1.0, 1.0, 1.0, 1.0)
            info.ambient
            info.axis_system = vantrel.AxisSystem(None, None, None)
            info.axis_system
            vantrel.AxisSystem.from_asset_info(info)
            info.title = "t"
        self.assertEqual(standin.live_handles(), before)


if __name__ == "__main__":
    unittest.main()
