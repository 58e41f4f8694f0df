"""FileFormat and FileFormatType of the root module: the class constants of
the registry (distinct, stable .NET objects, each linked to its kind), the
formats' properties, get_format_by_extension, detect by file name and
through a Python stream, and readiness (in a subprocess)."""
import gc
import io
import os
import tempfile
import unittest

import zantor.vantrel as vantrel

import scene_standin as ss
import standin
from standin import run_snippet

F = vantrel.FileFormat
T = vantrel.FileFormatType
CONSTANTS = [
    "FBX6100ASCII", "FBX6100_BINARY", "FBX7200ASCII", "FBX7200_BINARY", "FBX7300ASCII", "FBX7300_BINARY",
    "FBX7400ASCII", "FBX7400_BINARY", "FBX7500ASCII", "FBX7500_BINARY", "FBX7600ASCII", "FBX7600_BINARY",
    "FBX7700ASCII", "FBX7700_BINARY", "MAYA_ASCII", "MAYA_BINARY", "STL_BINARY", "STLASCII", "WAVEFRONT_OBJ",
    "DISCREET_3DS", "COLLADA", "UNIVERSAL_3D", "GLTF", "GLTF2", "GLTF_BINARY", "GLTF2_BINARY", "PDF", "BLENDER", "DXF",
    "PLY", "X_BINARY", "X_TEXT", "DRACO", "MICROSOFT_3MF", "RVM_TEXT", "RVM_BINARY", "ASE", "IFC", "SIEMENS_JT8",
    "SIEMENS_JT9", "SIEMENS_JT10", "AMF", "URDF", "XT", "VRML", "ZANTOR_3D_WEB", "HTML5", "ZIP", "USD", "USDA", "USDZ",
    "XYZ", "PCD", "PCD_BINARY",
]
# Boxed into the format classes of zantor.vantrel.formats. The list of all
# formats (`formats`) is no format itself.
TYPED = {"PDF": "PdfFormat", "PLY": "PlyFormat", "DRACO": "DracoFormat", "MICROSOFT_3MF": "Microsoft3MFFormat",
         "RVM_TEXT": "RvmFormat", "RVM_BINARY": "RvmFormat"}
FORMATS = [name for name in CONSTANTS if name not in TYPED]
KINDS = ["MAYA", "BLENDER", "FBX", "STL", "WAVEFRONT_OBJ", "DISCREET_3DS", "COLLADA", "UNIVERSAL_3D", "PDF", "GLTF",
         "DXF", "PLY", "X", "DRACO", "MICROSOFT_3MF", "RVM", "ASE", "ZIP", "USD", "PCD", "XYZ", "IFC", "SIEMENS_JT", "XT",
         "AMF", "URDF", "VRML", "HTML5", "ZANTOR_3D_WEB"]
# A few formats as the stand-in describes them:
# (constant, extension, content type, can import, can export, kind, version)
SAMPLES = [
    ("FBX7400ASCII", ".fbx", "ASCII", True, True, "FBX", "7.4.0"),
    ("FBX6100_BINARY", ".fbx", "BINARY", True, True, "FBX", "6.1.0"),
    ("STL_BINARY", ".stl", "BINARY", True, True, "STL", None),
    ("GLTF2_BINARY", ".glb", "BINARY", True, True, "GLTF", "2.0"),
    ("SIEMENS_JT10", ".jt", "BINARY", True, False, "SIEMENS_JT", "10.0"),
    ("BLENDER", ".blend", "BINARY", True, False, "BLENDER", None),
    ("HTML5", ".html", "ASCII", False, True, "HTML5", None),
    ("USDA", ".usda", "ASCII", True, True, "USD", None),
]


def read_all(names, cls):
    return dict((name, getattr(cls, name)) for name in names)


class ConstantsTest(standin.HandleCheck, unittest.TestCase):
    def test_installed_constants(self):
        for name in CONSTANTS:
            with self.subTest(constant=name):
                descriptor = F.__dict__[name]
                self.assertIs(type(descriptor), vantrel._FieldDescrType)
                self.assertIsNone(descriptor.__doc__)
                self.assertEqual(repr(descriptor), "<attribute '%s' of 'zantor.vantrel.FileFormat' objects>" % name)
        for name in KINDS:
            with self.subTest(kind=name):
                self.assertIs(type(getattr(T, name)), T)
        self.assertEqual([key for key in vars(F) if key in CONSTANTS], CONSTANTS)
        self.assertEqual([key for key in vars(T) if key in KINDS], KINDS)

    def test_typed_constants(self):
        # Six constants box into their format classes, every read anew.
        from zantor.vantrel import formats
        for name, class_name in sorted(TYPED.items()):
            with self.subTest(constant=name):
                cls = getattr(formats, class_name)
                first, second = getattr(F, name), getattr(F, name)
                self.assertIs(type(first), cls)
                self.assertIsNot(first, second)
                self.assertTrue(first == second)
                self.assertTrue(first.file_format_type == getattr(T, name.replace("_TEXT", "").replace("_BINARY", "")))
        self.assertFalse(F.RVM_TEXT == F.RVM_BINARY)

    def test_distinct_stable_objects(self):
        for cls, names in ((F, FORMATS), (T, KINDS)):
            first, second = read_all(names, cls), read_all(names, cls)
            for name in names:
                with self.subTest(constant=name):
                    self.assertIs(type(first[name]), cls)
                    self.assertIsNot(first[name], second[name])
                    self.assertTrue(first[name] == second[name])
                    self.assertEqual(hash(first[name]), hash(second[name]))
                    self.assertEqual(repr(first[name]), repr(second[name]))
            equal_pairs = [(a, b) for a in names for b in names if a < b and first[a] == first[b]]
            self.assertEqual(equal_pairs, [])
        self.assertTrue(F.FBX7400ASCII == vantrel.FileFormat.__new__(F).FBX7400ASCII)

    def test_read_only(self):
        for target in (F, T):
            with self.assertRaises((TypeError, AttributeError)):
                target.FBX = None
        with self.assertRaises((TypeError, AttributeError)):
            F.FBX7400ASCII = None
        self.assertIs(type(F.FBX7400ASCII), F)


class PropertiesTest(standin.HandleCheck, unittest.TestCase):
    def test_every_format(self):
        kinds = read_all(KINDS, T)
        for name in FORMATS:
            fmt = getattr(F, name)
            with self.subTest(constant=name):
                self.assertIs(type(fmt.extension), str)
                self.assertTrue(fmt.extension.startswith("."))
                self.assertIs(type(fmt.can_import), bool)
                self.assertIs(type(fmt.can_export), bool)
                self.assertTrue(fmt.can_import or fmt.can_export)
                self.assertIs(type(fmt.content_type), vantrel.FileContentType)
                self.assertIsInstance(fmt.version, (str, type(None)))
                kind = fmt.file_format_type
                self.assertIs(type(kind), T)
                self.assertEqual([k for k in KINDS if kinds[k] == kind], [k for k in KINDS if kinds[k] == kind][:1])
                self.assertTrue(any(kinds[k] == kind for k in KINDS))
                same_extension = F.get_format_by_extension(fmt.extension)
                self.assertEqual(same_extension.extension, fmt.extension)

    def test_samples(self):
        for name, extension, content, can_import, can_export, kind, version in SAMPLES:
            fmt = getattr(F, name)
            with self.subTest(constant=name):
                self.assertEqual((fmt.extension, fmt.content_type, fmt.can_import, fmt.can_export, fmt.version),
                                 (extension, getattr(vantrel.FileContentType, content), can_import, can_export,
                                  version))
                got = fmt.file_format_type
                self.assertTrue(got == getattr(T, kind))
                self.assertIsNot(got, getattr(T, kind))

    def test_texts(self):
        # The .NET text of a format or kind is the name of its .NET member.
        cases = [(F.FBX7400ASCII, "FBX7400ASCII"), (F.STL_BINARY, "STLBinary"), (F.GLTF2_BINARY, "GLTF2_Binary"),
                 (T.WAVEFRONT_OBJ, "WavefrontOBJ"), (T.SIEMENS_JT, "SiemensJT")]
        for obj, text in cases:
            self.assertEqual((repr(obj), str(obj)), (text, text))

    def test_read_only_and_waiting_members(self):
        fmt = F.FBX7400ASCII
        for name in ("version", "can_export", "can_import", "extension", "content_type", "file_format_type"):
            with self.subTest(property=name):
                with self.assertRaises(AttributeError):
                    setattr(fmt, name, None)
                with self.assertRaises(AttributeError):
                    delattr(fmt, name)
        self.assertIs(type(fmt.extensions), vantrel._wrpgen._generic._ArrayWrapper_B3A70401)
        self.assertEqual(fmt.extensions[:], [".fbx"])
        self.assertEqual(list(vantrel.FileFormat.WAVEFRONT_OBJ.extensions), [".obj"])
        kind = T.X
        self.assertEqual(kind.extension, ".x")
        with self.assertRaises(AttributeError):
            kind.extension = ".y"

    def test_no_constructor(self):
        for cls in (F, T):
            with self.assertRaises(TypeError) as caught:
                cls()
            self.assertEqual(str(caught.exception), ss.NO_CTOR)


class GetFormatByExtensionTest(standin.HandleCheck, unittest.TestCase):
    def test_lookup(self):
        cases = [(".fbx", "FBX6100ASCII"), ("fbx", "FBX6100ASCII"), (".FBX", "FBX6100ASCII"), ("Glb", "GLTF_BINARY"),
                 (".x_t", "XT"), ("usdz", "USDZ"), (".nope", None), ("", None), (".", None), ("fb", None)]
        for extension, expected in cases:
            with self.subTest(extension=extension):
                got = F.get_format_by_extension(extension)
                if expected is None:
                    self.assertIsNone(got)
                else:
                    self.assertIs(type(got), F)
                    self.assertTrue(got == getattr(F, expected))
        self.assertTrue(F.get_format_by_extension(extension_name="obj") == F.WAVEFRONT_OBJ)
        self.assertIsInstance(F.__dict__["get_format_by_extension"], staticmethod)

    def test_refusals(self):
        with self.assertRaises(TypeError) as caught:
            F.get_format_by_extension(b".fbx")
        self.assertEqual(caught.exception.args, ("can't build String from 'bytes'",))
        with self.assertRaises(RuntimeError) as caught:
            F.get_format_by_extension(None)
        self.assertEqual(str(caught.exception), ss.argument_null("extensionName"))


class DetectTest(standin.TempDirectory, standin.HandleCheck, unittest.TestCase):
    def test_by_content_then_by_name(self):
        saved = self.path("claims.obj")
        vantrel.Scene().save(saved, F.FBX7400_BINARY)
        cases = [
            (saved, "FBX7400_BINARY"),
            (self.path("plain.stl", b"solid nothing\n"), "STL_BINARY"),
            (self.path("plain.GLB", b"glTF"), "GLTF_BINARY"),
            (self.path("empty.dae", b""), "COLLADA"),
            (self.path("unknown.bin", b"\x00\x01"), None),
            (self.path("no_extension", b"x"), None),
        ]
        for path, expected in cases:
            with self.subTest(path=os.path.basename(path)):
                for got in (F.detect(path), F.detect(file_name=path)):
                    if expected is None:
                        self.assertIsNone(got)
                    else:
                        self.assertIs(type(got), F)
                        self.assertTrue(got == getattr(F, expected))

    def test_failures(self):
        missing = self.path("missing.fbx")
        cases = [
            (missing, ss.proxy("System.IO.FileNotFoundException", "Could not find file '%s'." % missing)),
            (None, ss.argument_null("fileName")),
            (self.directory, ss.proxy("System.UnauthorizedAccessException",
                                      "Access to the path '%s' is denied." % self.directory)),
        ]
        for argument, text in cases:
            with self.subTest(argument=argument):
                with self.assertRaises(RuntimeError) as caught:
                    F.detect(argument)
                self.assertEqual(str(caught.exception), text)

    def test_stream_overload(self):
        saved = io.BytesIO()
        vantrel.Scene().save(saved, F.USDA)
        saved.seek(0)
        self.assertTrue(F.detect(saved, None) == F.USDA)
        self.assertEqual(saved.tell(), 0)
        self.assertTrue(F.detect(io.BytesIO(b"solid"), "a.stl") == F.STL_BINARY)
        self.assertTrue(F.detect(stream=io.BytesIO(b""), file_name="a.obj") == F.WAVEFRONT_OBJ)
        with self.assertRaises(RuntimeError) as caught:
            F.detect(None, "a.stl")
        self.assertEqual(str(caught.exception), ss.argument_null("stream"))
        listed = ss.failure_texts(self, lambda: F.detect(42), 2)
        self.assertEqual(listed, ["can't build Stream from 'int'", "can't build String from 'int'"])
        ss.failure_texts(self, lambda: F.detect(stream=io.BytesIO()), 2)


class NonSeekable(io.RawIOBase):
    def __init__(self, data):
        self.data = data
        self.at = 0

    def readable(self):
        return True

    def readinto(self, buffer):
        view = memoryview(buffer).cast("B")
        chunk = self.data[self.at:self.at + len(view)]
        view[:len(chunk)] = chunk
        self.at += len(chunk)
        return len(chunk)


class DetectStreamTest(standin.HandleCheck, unittest.TestCase):
    """detect through a Python stream, read by .NET through the stream
    callbacks from its position (and moved back when it can seek)."""

    def detect(self, stream, name):
        return F.detect(stream, name)

    def test_detect_through_the_stream_callbacks(self):
        content = io.BytesIO()
        scene = vantrel.Scene()
        scene.save(self.saved_path(), F.XYZ)
        with open(self.saved_path(), "rb") as handle:
            content.write(b"prefix")
            content.write(handle.read())
        content.seek(6)
        self.assertTrue(self.detect(content, None) == F.XYZ)
        self.assertEqual(content.tell(), 6)
        self.assertTrue(self.detect(io.BytesIO(b"solid"), "part.stl") == F.STL_BINARY)
        self.assertIsNone(self.detect(io.BytesIO(b"solid"), None))
        with open(self.saved_path(), "rb") as handle:
            unseekable = NonSeekable(handle.read())
        self.assertTrue(self.detect(unseekable, "x.obj") == F.XYZ)
        self.assertGreater(unseekable.at, 0)
        with self.assertRaises(RuntimeError) as caught:
            self.detect(None, "a.stl")
        self.assertEqual(str(caught.exception), ss.argument_null("stream"))

    def saved_path(self):
        return os.path.join(tempfile.gettempdir(), "vantrel-detect-%d.xyz" % os.getpid())

    def tearDown(self):
        if os.path.exists(self.saved_path()):
            os.remove(self.saved_path())


class LeakTest(standin.HandleCheck, unittest.TestCase):
    def test_no_leaks_in_a_loop(self):
        gc.collect()
        before = standin.live_handles()
        for _ in range(100):
            for name in FORMATS[:10]:
                fmt = getattr(F, name)
                fmt.file_format_type.extension
                fmt.content_type
            F.get_format_by_extension(".glb")
            F.get_format_by_extension(".nothing")
        del fmt
        gc.collect()
        self.assertEqual(standin.live_handles(), before)


class ReadinessTest(unittest.TestCase):
    def test_own_table(self):
        text = ss.not_ready_text("FileFormat", "btp_IsAssignable", -4)
        code, out, err = run_snippet("""
import zantor.vantrel as vantrel
for label, action in [("constant", lambda: vantrel.FileFormat.FBX7400ASCII),
                      ("detect", lambda: vantrel.FileFormat.detect("x")),
                      ("by extension", lambda: vantrel.FileFormat.get_format_by_extension(".fbx")),
                      ("kind", lambda: vantrel.FileFormatType.FBX),
                      ("save with a format", lambda: vantrel.Scene().save("x", vantrel.FileFormatType.FBX))]:
    try:
        action()
        print("%s: ok" % label)
    except TypeError as error:
        print("%s: %s" % (label, error))
""", STANDIN_FAIL_DELEGATES="%s:btp_IsAssignable=-4" % ss.BRIDGE["FileFormat"])
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[:4], ["constant: " + text, "detect: " + text, "by extension: " + text, "kind: ok"])
        self.assertTrue(lines[4].startswith("save with a format: ["), lines[4])
        self.assertIn(text, lines[4])


if __name__ == "__main__":
    unittest.main()
