"""The profile base, the curve-based profiles and the text profile of
zantor.vantrel.profiles: Profile, ParameterizedProfile, ArbitraryProfile,
CenterLineProfile, MirroredProfile, Text and FontFile. Registration,
construction and its refusals, the profile converter (Profile_from_python),
the properties and their refusal texts, get_extent through a cast
ParameterizedProfile, fonts parsed from bytes (which the stand-in copies
during the call) or read from files, the buffer views the module takes and
releases, and readiness (in subprocesses)."""
import os
import struct
import tempfile
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import entities as e
from zantor.vantrel import profiles as p

import curve_standin as cs
import interop_standin as si
import scene_standin as ss
import standin
from readiness import ReadinessRuns, not_ready

NET = "Zantor.Vantrel.Profiles."
BRIDGE = {
    "Profile": "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Profiles.WrpCs_Profile_0EB68BA3",
    "FontFile": "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Profiles.WrpCs_FontFile_08C54547",
}
NO_CTOR = "type has no available constructor"
# The smallest font the stand-in takes: a TrueType header without tables.
FONT = b"\x00\x01\x00\x00" + bytes(8)


def this(name):
    return "this kind=0 handle type=" + NET + name


def carrier(net_type):
    """A Python object standing for a new .NET object of the type."""
    return si.Carrier(standin.new_object(net_type))


class RegistrationTest(standin.HandleCheck, unittest.TestCase):
    def test_classes_and_bases(self):
        cases = [("FontFile", vantrel.Q3DObject), ("Profile", vantrel.Entity), ("ArbitraryProfile", p.Profile),
                 ("CenterLineProfile", p.Profile), ("MirroredProfile", p.Profile),
                 ("ParameterizedProfile", p.Profile), ("Text", p.Profile)]
        for name, base in cases:
            cls = getattr(p, name)
            with self.subTest(cls=name):
                self.assertEqual(cls.__module__ + "." + cls.__qualname__, "zantor.vantrel.profiles." + name)
                self.assertEqual(cls.__bases__, (base,))
        self.assertIn("get_entity_renderer_key", vars(p.Profile))
        self.assertIn("holes", vars(p.ArbitraryProfile))

    def test_classes_without_constructor(self):
        for cls in (p.Profile, p.ParameterizedProfile, p.FontFile):
            for args in ((), (1.0,), ("x",)):
                with self.subTest(cls=cls.__name__, args=args):
                    with self.assertRaises(TypeError) as caught:
                        cls(*args)
                    self.assertEqual(str(caught.exception), NO_CTOR)


class CurveProfilesTest(standin.HandleCheck, unittest.TestCase):
    def test_arbitrary_profile_routes(self):
        line = e.Line()
        cases = [
            ((), {}, "ctor_000_ArbitraryProfile()", None),
            ((line,), {}, "ctor_001_ArbitraryProfile(kind=0 handle type=Zantor.Vantrel.Entities.Line)", line),
            ((), {"curve": line}, "ctor_001_ArbitraryProfile(kind=0 handle type=Zantor.Vantrel.Entities.Line)", line),
            ((None,), {}, "ctor_001_ArbitraryProfile(kind=0 null)", None),
        ]
        for args, kwargs, line_text, curve in cases:
            with self.subTest(args=args, kwargs=kwargs):
                made, lines = si.journal_of(lambda: p.ArbitraryProfile(*args, **kwargs))
                self.assertEqual(lines, [NET + "ArbitraryProfile." + line_text])
                read = made.curve
                if curve is None:
                    self.assertIsNone(read)
                else:
                    self.assertIs(type(read), e.Curve)
                    self.assertEqual(read, curve)
        for value, name in ((1, "int"), (p.CircleShape(), "zantor.vantrel.profiles.CircleShape")):
            texts = ss.failure_texts(self, lambda: p.ArbitraryProfile(value), 2)
            self.assertEqual(texts[1], "can't build Curve value from '%s'" % name)

    def test_center_line_profile(self):
        circle = e.Circle(1.0)
        for args, kwargs in (((circle, 0.5), {}), ((), {"thickness": 0.5, "curve": circle})):
            with self.subTest(kwargs=sorted(kwargs)):
                made, lines = si.journal_of(lambda: p.CenterLineProfile(*args, **kwargs))
                self.assertEqual(lines, [NET + "CenterLineProfile.ctor_000_CenterLineProfile(kind=0 handle "
                                               "type=Zantor.Vantrel.Entities.Circle; double 0.5)"])
                self.assertEqual(made.thickness, 0.5)
                self.assertEqual(made.curve, circle)
        cases = [
            ((circle, 1), "numeric argument expected, got 'int'"),
            ((2.0, 1.0), "can't build Curve value from 'float'"),
        ]
        for args, text in cases:
            with self.assertRaises(TypeError) as caught:
                p.CenterLineProfile(*args)
            self.assertEqual(str(caught.exception), text)
        for args in ((circle,), ()):
            with self.assertRaises(TypeError) as caught:
                p.CenterLineProfile(*args)
            self.assertIsInstance(caught.exception.args[0], str)
        made = p.CenterLineProfile(None, 2.0)
        self.assertIsNone(made.curve)
        made.thickness = 0.25
        made.curve = circle
        self.assertEqual((made.thickness, made.curve), (0.25, circle))
        with self.assertRaises(TypeError) as caught:
            made.thickness = 1
        self.assertEqual(str(caught.exception), "numeric argument expected, got 'int'")

    def test_mirrored_profile(self):
        bases = [p.CircleShape(1.0), p.ArbitraryProfile(), p.Text(), p.HShape()]
        for base in bases:
            with self.subTest(base=type(base).__name__):
                made, lines = si.journal_of(lambda: p.MirroredProfile(base))
                self.assertEqual(lines, [NET + "MirroredProfile.ctor_000_MirroredProfile(kind=0 handle type=%s%s)"
                                         % (NET, type(base).__name__)])
                read = made.base_profile
                self.assertIs(type(read), p.Profile)
                self.assertEqual(read, base)
                self.assertIsNot(read, made.base_profile)
        narrowed = p.CircleShape._cast_to(p.MirroredProfile(bases[0]).base_profile).value
        self.assertEqual(narrowed.radius, 1.0)
        self.assertIsNone(p.MirroredProfile(base_profile=None).base_profile)
        with self.assertRaises(AttributeError):
            p.MirroredProfile(None).base_profile = bases[0]
        cs.answer_null(NET + "MirroredProfile", "get_BaseProfile")
        self.assertIsNone(p.MirroredProfile(bases[1]).base_profile)

    def test_profile_converter(self):
        cases = [
            (1, "can't build Profile value from 'int'"),
            (e.Line(), "can't build Profile value from 'zantor.vantrel.entities.Line'"),
            (carrier("Zantor.Vantrel.Entities.Circle"), "can't build Profile value from 'Carrier'"),
        ]
        for value, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(TypeError) as caught:
                    p.MirroredProfile(value)
                self.assertEqual(str(caught.exception), text)
        # A foreign object carrying a profile's handle is taken.
        made = p.MirroredProfile(carrier(NET + "TShape"))
        self.assertIs(type(p.TShape._cast_to(made.base_profile).value), p.TShape)

    def test_deletion(self):
        text = "'zantor.vantrel.profiles.%s' object does not support deletion of '%s' property"
        cases = [(p.ArbitraryProfile(), "curve"), (p.CenterLineProfile(None, 1.0), "curve"),
                 (p.CenterLineProfile(None, 1.0), "thickness"), (p.Text(), "content"), (p.Text(), "font"),
                 (p.Text(), "font_size")]
        for obj, name in cases:
            with self.subTest(cls=type(obj).__name__, property=name):
                with self.assertRaises(AttributeError) as caught:
                    delattr(obj, name)
                self.assertEqual(str(caught.exception), text % (type(obj).__name__, name))

    def test_extent_through_a_cast(self):
        shape = p.CircleShape(1.5)
        general = p.ParameterizedProfile._cast_to(shape).value
        self.assertIs(type(general), p.ParameterizedProfile)
        extent, lines = si.journal_of(general.get_extent)
        self.assertEqual(lines, [NET + "ParameterizedProfile.call_000_GetExtent(%s)" % this("CircleShape")])
        self.assertEqual((extent.x, extent.y), (3.0, 3.0))
        self.assertIsNot(general.get_extent(), extent)
        cs.answer_null(NET + "ParameterizedProfile", "call_000_GetExtent")
        self.assertIsNone(general.get_extent())
        bare = ss.bound(p.ParameterizedProfile, NET + "ParameterizedProfile")
        with self.assertRaises(RuntimeError) as caught:
            bare.get_extent()
        self.assertEqual(str(caught.exception), ss.proxy(
            "System.NotSupportedException",
            "The profile Zantor.Vantrel.Profiles.ParameterizedProfile has no dimensions of its own."))

    def test_profiles_are_entities(self):
        profile = p.ArbitraryProfile(e.Circle(1.0))
        profile.name = "outline"
        node = vantrel.Node("holder")
        node.add_entity(profile)
        self.assertEqual(profile.parent_node.name, "holder")
        self.assertEqual(profile.name, "outline")


class TextTest(standin.HandleCheck, unittest.TestCase):
    def test_construction(self):
        made, lines = si.journal_of(p.Text)
        self.assertEqual(lines, [NET + "Text.ctor_000_Text()"])
        self.assertIsNone(made.content)
        self.assertIsNone(made.font)
        self.assertEqual(made.font_size, 0.0)
        for args, kwargs in ((("hello",), {}), ((), {"content": "hello"})):
            with self.assertRaises(TypeError) as caught:
                p.Text(*args, **kwargs)
            self.assertIsInstance(caught.exception.args[0], str)

    def test_content(self):
        text = p.Text()
        cases = [("abc", "str width=1 length=3 value=abc"), ("\u00e9\u0101", "str width=2 length=2 value=\u00e9\u0101"),
                 ("\U0001F600x", "str width=4 length=2 value=\U0001F600x"), ("", "str width=1 length=0 value="),
                 (None, "str None")]
        for value, received in cases:
            with self.subTest(value=value):
                _, lines = si.journal_of(lambda: setattr(text, "content", value))
                self.assertEqual(lines, [NET + "Text.set_Content(%s; %s)" % (this("Text"), received)])
                self.assertEqual(text.content, value)
        with self.assertRaises(TypeError) as caught:
            text.content = 5
        self.assertEqual(str(caught.exception), "can't build String from 'int'")

    def test_font(self):
        text = p.Text()
        font = p.FontFile.parse(FONT)
        _, lines = si.journal_of(lambda: setattr(text, "font", font))
        self.assertEqual(lines, [NET + "Text.set_Font(%s; kind=0 handle type=%sFontFile)" % (this("Text"), NET)])
        first, second = text.font, text.font
        self.assertIs(type(first), p.FontFile)
        self.assertIsNot(first, second)
        self.assertEqual(first, font)
        self.assertEqual(cs.font_data(first), FONT)
        for value, name in (("x", "str"), (p.Text(), "zantor.vantrel.profiles.Text"), (1, "int")):
            with self.assertRaises(TypeError) as caught:
                text.font = value
            self.assertEqual(str(caught.exception), "can't build FontFile value from '%s'" % name)
        _, lines = si.journal_of(lambda: setattr(text, "font", None))
        self.assertEqual(lines, [NET + "Text.set_Font(%s; kind=0 null)" % this("Text")])
        self.assertIsNone(text.font)

    def test_font_size(self):
        text = p.Text()
        text.font_size = 12.5
        self.assertEqual(text.font_size, 12.5)
        _, lines = si.journal_of(lambda: setattr(text, "font_size", 0.1))
        self.assertEqual(lines, [NET + "Text.set_FontSize(%s; float 0.100000001)" % this("Text")])
        self.assertEqual(text.font_size, struct.unpack("f", struct.pack("f", 0.1))[0])
        self.assertNotEqual(text.font_size, 0.1)
        for value, name in ((12, "int"), (True, "bool"), (None, "NoneType")):
            with self.assertRaises(TypeError) as caught:
                text.font_size = value
            self.assertEqual(str(caught.exception), "numeric argument expected, got '%s'" % name)


    def test_font_size_at_the_largest_float(self):
        # Narrowing rounds: values within half a float ulp above the largest
        # float reach .NET as that float, larger ones as infinity.
        text = p.Text()
        largest = float.fromhex("0x1.fffffep+127")
        for value, expected, shown in ((3.4028235e38, largest, "3.40282347e+38"),
                                       (-3.4028235e38, -largest, "-3.40282347e+38"),
                                       (1e39, float("inf"), "inf")):
            with self.subTest(value=value):
                _, lines = si.journal_of(lambda: setattr(text, "font_size", value))
                self.assertEqual(lines, [NET + "Text.set_FontSize(%s; float %s)" % (this("Text"), shown)])
                self.assertEqual(text.font_size, expected)


class FontFileTest(standin.HandleCheck, unittest.TestCase):
    def test_parse_takes_buffers(self):
        fonts = [FONT, b"OTTO" + struct.pack(">H", 1) + bytes(6) + bytes(16), b"true" + bytes(8),
                 b"ttcf" + bytes(4) + struct.pack(">I", 2) + bytes(8)]
        for data in fonts:
            for value in (data, bytearray(data), memoryview(data)):
                with self.subTest(data=data[:4], type=type(value).__name__):
                    made, lines = si.journal_of(lambda: p.FontFile.parse(value))
                    self.assertEqual(lines, [NET + "FontFile.call_000_Parse(bytes length=%d)" % len(data)])
                    self.assertIs(type(made), p.FontFile)
                    self.assertEqual(cs.font_data(made), data)
        self.assertEqual(cs.font_data(p.FontFile.parse(bytes=FONT)), FONT)

    def test_parse_copies_the_bytes(self):
        data = bytearray(FONT)
        font = p.FontFile.parse(data)
        # No view is held after the call: the buffer can grow, and changing
        # it does not change the font.
        data.extend(b"more")
        data[0] = 0x55
        self.assertEqual(cs.font_data(font), FONT)

    def test_parse_refusals(self):
        invalid = ss.proxy("System.IO.InvalidDataException", "The data is not a font file.")
        cases = [
            (b"", RuntimeError, invalid),
            (b"\x00\x01\x00\x00" + bytes(7), RuntimeError, invalid),
            (b"OTTO" + struct.pack(">H", 1) + bytes(6) + bytes(15), RuntimeError, invalid),
            (b"ttcf" + bytes(4) + struct.pack(">I", 1), RuntimeError, invalid),
            (b"wOFF" + bytes(20), RuntimeError, invalid),
            (None, RuntimeError, ss.argument_null("bytes")),
            (1, TypeError, "can't build byte[] from 'int'"),
            ("text", TypeError, "can't build byte[] from 'str'"),
            (memoryview(bytearray(FONT * 2))[::2], BufferError, "buffer is not contiguous"),
        ]
        for value, error, text in cases:
            with self.subTest(value=value):
                with self.assertRaises(error) as caught:
                    p.FontFile.parse(value)
                self.assertEqual(str(caught.exception), text)
        for keywords in ({"data": FONT}, {"bytes": FONT, "extra": 1}):
            with self.assertRaises(TypeError):
                p.FontFile.parse(**keywords)

    def test_views_are_released(self):
        for value in (bytearray(b"not a font"), bytearray(FONT * 2)):
            view = memoryview(value)[::2] if len(value) > 20 else value
            with self.assertRaises((RuntimeError, BufferError)):
                p.FontFile.parse(view)
            if isinstance(view, memoryview):
                view.release()
            value.extend(b"x")  # raises BufferError while an export is held

    def test_from_file(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "font.ttf")
            with open(path, "wb") as handle:
                handle.write(FONT)
            made, lines = si.journal_of(lambda: p.FontFile.from_file(path))
            self.assertEqual(lines, [NET + "FontFile.call_000_FromFile(str width=1 length=%d value=%s)"
                                     % (len(path), path)])
            self.assertEqual(cs.font_data(made), FONT)
            self.assertEqual(cs.font_data(p.FontFile.from_file(file_name=path)), FONT)
            missing = os.path.join(directory, "missing.ttf")
            broken = os.path.join(directory, "broken.ttf")
            with open(broken, "wb") as handle:
                handle.write(b"<svg/>")
            cases = [
                (missing, RuntimeError,
                 ss.proxy("System.IO.FileNotFoundException", "Could not find file '%s'." % missing)),
                (broken, RuntimeError, ss.proxy("System.IO.InvalidDataException", "The data is not a font file.")),
                (None, RuntimeError, ss.argument_null("fileName")),
                (1, TypeError, "can't build String from 'int'"),
            ]
            for value, error, text in cases:
                with self.subTest(value=value):
                    with self.assertRaises(error) as caught:
                        p.FontFile.from_file(value)
                    self.assertEqual(str(caught.exception), text)

    def test_null_results_give_none(self):
        cs.answer_null(NET + "FontFile", "call_000_Parse")
        self.assertIsNone(p.FontFile.parse(FONT))
        self.assertIsNotNone(p.FontFile.parse(FONT))

    def test_font_is_an_object_of_the_model(self):
        font = p.FontFile.parse(FONT)
        self.assertIsNone(font.name)
        font.name = "Sans"
        self.assertEqual(font.name, "Sans")


class ReadinessTest(ReadinessRuns, unittest.TestCase):
    PRELUDE = """
import zantor.vantrel as vantrel
from zantor.vantrel import profiles as p
FONT = b"\\x00\\x01\\x00\\x00" + bytes(8)
"""

    def test_entity_table(self):
        text = not_ready(ss.BRIDGE["Entity"], "set_ParentNode", -2)
        chained = ss.REFERENCED + " <- " + text
        lines = self.run_lines("""
attempt("profile", lambda: p.Profile())
attempt("arbitrary", lambda: p.ArbitraryProfile())
attempt("text", lambda: p.Text())
attempt("circle shape", lambda: p.CircleShape())
attempt("font", lambda: p.FontFile.parse(FONT))
""", "%s:set_ParentNode=-2" % ss.BRIDGE["Entity"])
        self.assertEqual(lines, ["profile: " + chained, "arbitrary: " + chained, "text: " + chained,
                                 "circle shape: " + chained, "font: ok"])

    def test_profile_table(self):
        text = not_ready(BRIDGE["Profile"], "btp_TypeOf", -3)
        chained = ss.REFERENCED + " <- " + text
        lines = self.run_lines("""
attempt("profile", lambda: p.Profile())
attempt("mirrored", lambda: p.MirroredProfile(None))
attempt("section", lambda: p.UShape())
attempt("converter", lambda: p.MirroredProfile.__new__(p.MirroredProfile))
attempt("font", lambda: p.FontFile.parse(FONT))
""", "%s:btp_TypeOf=-3" % BRIDGE["Profile"])
        self.assertEqual(lines, ["profile: " + text, "mirrored: " + chained, "section: " + chained,
                                 "converter: " + chained, "font: ok"])

    def test_font_file_table(self):
        text = not_ready(BRIDGE["FontFile"], "call_000_Parse", -5)
        lines = self.run_lines("""
text = p.Text()
attempt("text", lambda: p.Text())
attempt("parse", lambda: p.FontFile.parse(FONT))
attempt("font", lambda: text.font)
attempt("font given a text", lambda: setattr(text, "font", p.Text()))
attempt("font given None", lambda: setattr(text, "font", None))
""", "%s:call_000_Parse=-5" % BRIDGE["FontFile"])
        self.assertEqual(lines, ["text: ok", "parse: " + text, "font: ok", "font given a text: " + text,
                                 "font given None: ok"])


if __name__ == "__main__":
    unittest.main()
