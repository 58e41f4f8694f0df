"""Tests of the stand-in sibling modules zantor.pymirth, zantor.pyloam and zantor.pyhelm.

They check what zantor.vantrel relies on: object layouts (read with ctypes), the
version records, the capsule and its four entries, BytesAsStream, and the start-up
controls read from the environment (each in a fresh interpreter). No runtime is
needed: handles here are fake and are taken back out of their owners before those
are freed, so nothing is ever released.
"""

import ctypes
import io
import json
import os
import subprocess
import sys
import unittest

import zantor
from zantor import pyhelm, pyloam, pymirth

HEADER = object.__basicsize__          # size of the object header
POINTER = ctypes.sizeof(ctypes.c_void_p)
CAPSULE_NAME = b"zantor.pyloam._C_APIF"


def handle_field(obj):
    """The pointer-sized field right after the object header."""
    return ctypes.c_void_p.from_address(id(obj) + HEADER)


def disown(obj):
    """Takes the (fake) handle out of its owner so that freeing it releases nothing."""
    handle_field(obj).value = None


def version_fields(obj):
    """(major, minor, patch, sub, address of text) read at the version record layout."""
    base = id(obj) + HEADER
    numbers = tuple(ctypes.c_int32.from_address(base + 4 * i).value for i in range(4))
    return numbers + (ctypes.c_void_p.from_address(base + 16).value,)


def capsule_entries():
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    table = get_pointer(pyloam._C_APIF, CAPSULE_NAME)
    return table, [ctypes.c_void_p.from_address(table + i * POINTER).value for i in range(4)]


def clean_env(**settings):
    """The current environment without any stand-in control, plus `settings`, with
    the directory of the package under test first on PYTHONPATH."""
    env = dict((k, v) for k, v in os.environ.items() if not k.startswith("STANDIN_"))
    root = os.path.dirname(os.path.dirname(os.path.abspath(zantor.__file__)))
    env["PYTHONPATH"] = os.pathsep.join([root] + [p for p in [env.get("PYTHONPATH")] if p])
    env.update(settings)
    return env


def run_probe(code, **settings):
    """Runs `code` in a fresh interpreter and returns the JSON it prints."""
    proc = subprocess.Popen([sys.executable, "-c", code], env=clean_env(**settings),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    if proc.returncode != 0:
        raise AssertionError("probe failed (%d): %s" % (proc.returncode, err.decode("utf-8", "replace")))
    return json.loads(out.decode("utf-8"))


# Prints, per module and version attribute, what a fresh import gives.
VERSION_PROBE = r"""
import ctypes, importlib, json
H = object.__basicsize__
def describe(v):
    if isinstance(v, str):
        return {"plain": v}
    base = id(v) + H
    t = type(v)
    return {"type": "%s.%s" % (t.__module__, t.__name__),
            "fields": [ctypes.c_int32.from_address(base + 4 * i).value for i in range(4)],
            "props": [v.major, v.minor, v.patch, v.sub],
            "text": str(v),
            "text_at_layout": ctypes.c_void_p.from_address(base + 16).value == id(str(v))}
result = {}
for short in ("pymirth", "pyloam"):
    mod = importlib.import_module("zantor." + short)
    for attr in ("VERSION", "_BACKWARD_COMPATIBILITY_THRESHOLD"):
        result[short + attr] = describe(getattr(mod, attr)) if hasattr(mod, attr) else None
print(json.dumps(result))
"""

# Prints, per module, the outcome of importing it.
IMPORT_PROBE = r"""
import importlib, json
result = {}
for name in ("zantor.pymirth", "zantor.pyloam", "zantor.pyhelm"):
    try:
        mod = importlib.import_module(name)
        result[name] = {"ok": True, "capsule": hasattr(mod, "_C_APIF")}
    except Exception as e:
        result[name] = {"ok": False, "type": type(e).__name__, "msg": str(e),
                        "name": getattr(e, "name", None)}
print(json.dumps(result))
"""


def expected_record(module, text):
    numbers = [int(p) for p in text.split(".")]
    return {"type": "zantor.%s._ModuleVersionType" % module, "fields": numbers,
            "props": numbers, "text": text, "text_at_layout": True}


class ReflectionClassesTest(unittest.TestCase):
    CLASSES = (pymirth.Type, pymirth.Object, pymirth.Enum)

    def test_layout_is_header_then_one_handle(self):
        for cls in self.CLASSES:
            self.assertEqual(cls.__basicsize__, HEADER + POINTER, cls)
            obj = cls()
            self.assertIsNone(handle_field(obj).value)
            self.assertEqual(obj._handle, 0)
            handle_field(obj).value = 0xBEEF40
            self.assertEqual(obj._handle, 0xBEEF40)
            self.assertEqual(repr(obj), "<zantor.pymirth.%s handle=0xbeef40>" % cls.__name__)
            disown(obj)

    def test_adopt_stores_the_handle_in_the_field(self):
        for cls in self.CLASSES:
            obj = cls._adopt(0x7A10)
            self.assertIs(type(obj), cls)
            self.assertEqual(handle_field(obj).value, 0x7A10)
            self.assertEqual(obj._handle, 0x7A10)
            disown(obj)

    def test_tp_new_with_null_arguments(self):
        # the importing module calls type->tp_new(type, NULL, NULL) itself
        var_header = HEADER + ctypes.sizeof(ctypes.c_ssize_t)
        for cls in self.CLASSES:
            tp_name = ctypes.c_char_p.from_address(id(cls) + var_header).value
            tp_basicsize = ctypes.c_ssize_t.from_address(id(cls) + var_header + POINTER).value
            if tp_name != ("zantor.pymirth." + cls.__name__).encode() or tp_basicsize != cls.__basicsize__:
                self.skipTest("unexpected PyTypeObject layout")
            # tp_new is the 37th pointer-sized slot after tp_name
            tp_new = ctypes.c_void_p.from_address(id(cls) + var_header + 36 * POINTER).value
            new = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)(tp_new)
            obj = new(id(cls), None, None)
            self.assertIs(type(obj), cls)
            self.assertEqual(obj._handle, 0)

    def test_arguments_refused_unless_a_subclass_takes_them(self):
        for cls in self.CLASSES:
            self.assertRaises(TypeError, cls, 1)
            self.assertRaises(TypeError, cls, handle=1)

            class Sub(cls):
                def __init__(self, tag):
                    self.tag = tag

            obj = Sub("x")
            self.assertEqual(obj.tag, "x")
            handle_field(obj).value = 0x31
            self.assertEqual(obj._handle, 0x31)
            disown(obj)

    def test_handle_is_read_only_and_classes_are_distinct(self):
        obj = pymirth.Object()
        with self.assertRaises(AttributeError):
            obj._handle = 5
        self.assertEqual(len(set(self.CLASSES)), 3)
        self.assertFalse(issubclass(pymirth.Enum, pymirth.Object))
        self.assertRaises(TypeError, pymirth.Type._adopt, "1")


class VersionRecordTest(unittest.TestCase):
    MODULES = (pymirth, pyloam)

    def test_records_are_read_at_their_layout(self):
        for mod in self.MODULES:
            vtype = mod._ModuleVersionType
            self.assertEqual(vtype.__basicsize__, HEADER + 16 + POINTER)
            self.assertEqual("%s.%s" % (vtype.__module__, vtype.__name__), mod.__name__ + "._ModuleVersionType")
            for attr in ("VERSION", "_BACKWARD_COMPATIBILITY_THRESHOLD"):
                value = getattr(mod, attr, None)
                if type(value) is not vtype:
                    self.skipTest("version controls set in this environment")
                text = str(value)
                self.assertIs(str(value), text)
                self.assertEqual(version_fields(value),
                                 (value.major, value.minor, value.patch, value.sub, id(text)))
                self.assertEqual(".".join(str(n) for n in version_fields(value)[:4]), text)
                self.assertEqual(repr(value), "<%s._ModuleVersionType: %s>" % (mod.__name__, text))
                with self.assertRaises(AttributeError):
                    value.major = 1

    def test_each_module_has_its_own_record_type(self):
        self.assertIsNot(pymirth._ModuleVersionType, pyloam._ModuleVersionType)
        self.assertRaises(TypeError, type, "Sub", (pymirth._ModuleVersionType,), {})

    def test_environment_settings(self):
        cases = [
            ({}, {"pymirthVERSION": expected_record("pymirth", "25.8.0.0"),
                  "pymirth_BACKWARD_COMPATIBILITY_THRESHOLD": expected_record("pymirth", "22.6.0.0"),
                  "pyloamVERSION": expected_record("pyloam", "25.8.0.0"),
                  "pyloam_BACKWARD_COMPATIBILITY_THRESHOLD": expected_record("pyloam", "22.6.0.0")}),
            ({"STANDIN_PYMIRTH_VERSION": "25.6.9.99",
              "STANDIN_PYMIRTH_THRESHOLD": "-1.2147483647.-2147483648.0",
              "STANDIN_PYLOAM_VERSION": "none",
              "STANDIN_PYLOAM_THRESHOLD": "plain"},
             {"pymirthVERSION": expected_record("pymirth", "25.6.9.99"),
              "pymirth_BACKWARD_COMPATIBILITY_THRESHOLD":
                  expected_record("pymirth", "-1.2147483647.-2147483648.0"),
              "pyloamVERSION": None,
              "pyloam_BACKWARD_COMPATIBILITY_THRESHOLD": {"plain": "22.6.0.0"}}),
            ({"STANDIN_PYMIRTH_VERSION": "plain",
              "STANDIN_PYMIRTH_THRESHOLD": "none",
              "STANDIN_PYLOAM_VERSION": "26.0.0.0",
              "STANDIN_PYLOAM_THRESHOLD": "25.7.0.1"},
             {"pymirthVERSION": {"plain": "25.8.0.0"},
              "pymirth_BACKWARD_COMPATIBILITY_THRESHOLD": None,
              "pyloamVERSION": expected_record("pyloam", "26.0.0.0"),
              "pyloam_BACKWARD_COMPATIBILITY_THRESHOLD": expected_record("pyloam", "25.7.0.1")}),
        ]
        for settings, expected in cases:
            self.assertEqual(run_probe(VERSION_PROBE, **settings), expected, settings)

    def test_malformed_setting_fails_the_import(self):
        for var, value in [("STANDIN_PYMIRTH_VERSION", "25.7"),
                           ("STANDIN_PYLOAM_THRESHOLD", "1.2.3.2147483648"),
                           ("STANDIN_PYLOAM_VERSION", "25.8.0.0x")]:
            result = run_probe(IMPORT_PROBE, **{var: value})
            module = "zantor.pymirth" if "PYMIRTH" in var else "zantor.pyloam"
            self.assertFalse(result[module]["ok"])
            self.assertEqual(result[module]["type"], "ValueError")
            self.assertIn(var, result[module]["msg"])


class StartupControlsTest(unittest.TestCase):
    def test_missing_modules(self):
        cases = [
            ("zantor.pymirth", ["zantor.pymirth"]),
            ("zantor.pyloam, zantor.pyhelm", ["zantor.pyloam", "zantor.pyhelm"]),
            ("zantor.pymirthx,zantor", []),
        ]
        for setting, missing in cases:
            result = run_probe(IMPORT_PROBE, STANDIN_MISSING=setting)
            for name, outcome in sorted(result.items()):
                if name in missing:
                    self.assertEqual(outcome, {"ok": False, "type": "ModuleNotFoundError",
                                               "msg": "No module named '%s'" % name, "name": name})
                else:
                    self.assertTrue(outcome["ok"], (setting, name, outcome))

    def test_capsule_can_be_left_out(self):
        with_capsule = run_probe(IMPORT_PROBE)
        without = run_probe(IMPORT_PROBE, STANDIN_PYLOAM_NO_CAPSULE="1")
        self.assertTrue(with_capsule["zantor.pyloam"]["capsule"])
        self.assertEqual(without["zantor.pyloam"], {"ok": True, "capsule": False})


@unittest.skipUnless(hasattr(pyloam, "_C_APIF"), "capsule left out in this environment")
class CapsuleTest(unittest.TestCase):
    def setUp(self):
        table, self.entries = capsule_entries()
        capsule_import = ctypes.pythonapi.PyCapsule_Import
        capsule_import.restype = ctypes.c_void_p
        capsule_import.argtypes = [ctypes.c_char_p, ctypes.c_int]
        self.assertEqual(capsule_import(CAPSULE_NAME, 0), table)

    def entry(self, index, restype, *argtypes):
        return ctypes.PYFUNCTYPE(restype, *argtypes)(self.entries[index])

    def test_four_distinct_entries(self):
        self.assertEqual(len(set(self.entries)), 4)
        self.assertNotIn(None, self.entries)

    def test_make_cast_result(self):
        make = self.entry(0, ctypes.py_object, ctypes.c_int32, ctypes.c_void_p)
        value = ["payload"]
        for status in (1, -5, 2147483647, -2147483648):
            before = sys.getrefcount(value)
            result = make(status, id(value))
            self.assertEqual(sys.getrefcount(value), before + 1)   # the value was borrowed
            self.assertIs(type(result), pyloam.CastResult)
            self.assertEqual(result.status, status)
            self.assertIs(result.value, value)
            self.assertTrue(result)
            self.assertEqual(repr(result), "<CastResult status=%d value=['payload']>" % status)
            del result
            self.assertEqual(sys.getrefcount(value), before)
        not_castable = make(0, None)
        self.assertEqual((not_castable.status, not_castable.value, bool(not_castable)), (0, None, False))
        self.assertEqual(repr(not_castable), "<CastResult status=0 value=None>")
        with self.assertRaises(AttributeError):
            not_castable.status = 1

    def test_reserved_entry_raises(self):
        self.assertRaises(NotImplementedError, self.entry(1, ctypes.py_object))

    def test_make_safe_handle_and_is_safe_handle(self):
        make = self.entry(2, ctypes.py_object, ctypes.c_void_p)
        is_safe = self.entry(3, ctypes.c_int, ctypes.py_object)
        self.assertEqual(pyloam.SafeHandle.__basicsize__, HEADER + POINTER)
        held = make(0x5150)
        self.assertIs(type(held), pyloam.SafeHandle)
        self.assertEqual(handle_field(held).value, 0x5150)
        self.assertEqual(held._handle, 0x5150)
        self.assertEqual(repr(held), "<zantor.pyloam.SafeHandle handle=0x5150>")
        adopted = pyloam.SafeHandle._adopt(0x99)
        self.assertEqual(handle_field(adopted).value, 0x99)
        for obj in (held, adopted, make(None), pyloam.SafeHandle()):
            self.assertNotEqual(is_safe(obj), 0, obj)
        for obj in (None, 0x5150, object(), pymirth.Object(), pyloam.CastResult, pyloam.SafeHandle):
            self.assertEqual(is_safe(obj), 0, obj)
        self.assertEqual(make(None)._handle, 0)
        disown(held)
        disown(adopted)
        self.assertRaises(TypeError, type, "Sub", (pyloam.SafeHandle,), {})


class BytesAsStreamTest(unittest.TestCase):
    MEMBERS = ("write", "readinto", "read", "seek", "tell", "truncate", "flush", "close",
               "readable", "writable", "seekable", "getvalue")

    def test_not_an_io_class(self):
        for base in (io.IOBase, io.RawIOBase, io.BufferedIOBase):
            self.assertFalse(issubclass(pyhelm.BytesAsStream, base))
        stream = pyhelm.BytesAsStream()
        for name in self.MEMBERS:
            self.assertTrue(callable(getattr(stream, name)), name)
        self.assertEqual((stream.readable(), stream.writable(), stream.seekable(), stream.closed),
                         (True, True, True, False))

    def test_same_results_as_bytesio(self):
        script = [
            ("write", b"hello world"), ("tell",), ("seek", 6), ("read", 3), ("readinto", 4),
            ("seek", -4, 2), ("read",), ("seek", 2, 0), ("write", bytearray(b"LL")),
            ("seek", -100, 1), ("read", None), ("seek", 20), ("write", memoryview(b"!")),
            ("truncate", 8), ("tell",), ("seek", 0), ("read", -1), ("truncate",), ("getvalue",),
        ]
        ours, ref = pyhelm.BytesAsStream(b"xy"), io.BytesIO(b"xy")
        for step in script:
            results = []
            for stream in (ours, ref):
                if step[0] == "readinto":
                    buf = bytearray(step[1])
                    results.append((stream.readinto(buf), bytes(buf)))
                else:
                    results.append(getattr(stream, step[0])(*step[1:]))
            self.assertEqual(results[0], results[1], step)

    def test_truncate_extends_like_a_file_and_keeps_position(self):
        stream = pyhelm.BytesAsStream(b"abc")
        stream.seek(1)
        self.assertEqual(stream.truncate(6), 6)
        self.assertEqual((stream.getvalue(), stream.tell()), (b"abc\x00\x00\x00", 1))

    def test_bad_arguments(self):
        stream = pyhelm.BytesAsStream(b"abc")
        for call, error in [(lambda: stream.seek(-1), ValueError), (lambda: stream.seek(0, 3), ValueError),
                            (lambda: stream.truncate(-1), ValueError), (lambda: stream.write("text"), TypeError),
                            (lambda: stream.readinto(b"ro"), TypeError), (lambda: stream.seek(1.5), TypeError)]:
            self.assertRaises(error, call)

    def test_closed_stream(self):
        with pyhelm.BytesAsStream(b"abc") as stream:
            self.assertFalse(stream.closed)
        self.assertTrue(stream.closed)
        stream.close()
        calls = [("write", b"x"), ("readinto", bytearray(1)), ("read",), ("seek", 0), ("tell",),
                 ("truncate",), ("flush",), ("readable",), ("writable",), ("seekable",), ("getvalue",)]
        for call in calls:
            with self.assertRaises(ValueError) as ctx:
                getattr(stream, call[0])(*call[1:])
            self.assertEqual(str(ctx.exception), "I/O operation on closed file.")


if __name__ == "__main__":
    unittest.main()
