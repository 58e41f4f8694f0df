"""A str crosses to .NET as a view of its characters whose length .NET holds
in 32 bits. One of 2**31 characters or more is refused with OverflowError
"string is too long" on every route, before .NET reads any of it, and what
the call was to change stays as it was.

The long strings come from the probe's unfilled_str: their storage is mapped
and never touched, so each takes address space rather than memory; nothing
but their length may be read."""
import io
import sys
import traceback
import unittest

import zantor.vantrel as vantrel

import _vantrel_probe as probe
import scene_standin as ss
import standin
import test_interface_types as interfaces

TOO_LONG = "string is too long"
# (length, largest character): the shortest length .NET cannot hold, and one
# whose low 32 bits are 3, which a cast to 32 bits would have handed on as a
# short string. The length counts characters, whatever their width.
LONG = [(2 ** 31, 0xFF), (2 ** 32 + 3, 0xFF)]
# Made once for the suite: each allocation of gigabytes costs little, but an
# address sanitizer marks all of it on every allocation and release.
MADE = {}


def long_strings(test):
    """Each long str of the table, in a subtest naming its shape."""
    for shape in LONG:
        with test.subTest(length=shape[0], maxchar=shape[1]):
            if shape not in MADE:
                MADE[shape] = probe.unfilled_str(*shape)
            yield MADE[shape]


class ConverterTest(unittest.TestCase):
    def test_the_longest_str_dotnet_holds_passes(self):
        longest = probe.unfilled_str(2 ** 31 - 1, 0xFF)
        self.assertEqual(probe.string_ref_shape(longest), (2 ** 31 - 1, 1))

    def test_converters_refuse(self):
        converters = [probe.string_from_python, probe.unicode_to_string_ref, probe.read_char,
                      probe.variant_from_python]
        for text in long_strings(self):
            for convert in converters:
                with self.assertRaises(OverflowError) as caught:
                    convert(text)
                self.assertEqual(str(caught.exception), TOO_LONG)


class RouteTest(standin.HandleCheck, unittest.TestCase):
    def assert_refused(self, action):
        with self.assertRaises(OverflowError) as caught:
            action()
        self.assertEqual(str(caught.exception), TOO_LONG)

    def test_string_arguments(self):
        node = vantrel.Node("kept")
        for text in long_strings(self):
            self.assert_refused(lambda: setattr(node, "name", text))
            self.assertEqual(node.name, "kept")
            # Both constructors that take a name refuse it; the one without
            # arguments refuses the call's shape.
            listed = ss.dispatch_texts(lambda: vantrel.Node(text))
            self.assertEqual(listed[1:], [TOO_LONG, TOO_LONG])

    def test_object_arguments(self):
        node = vantrel.Node()
        node.set_property("p", "kept")
        for text in long_strings(self):
            self.assert_refused(lambda: node.set_property("p", text))
            self.assertEqual(node.get_property("p"), "kept")

    def test_list_elements(self):
        options = vantrel.ImageRenderOptions()
        directories = options.asset_directories
        directories.append("kept")
        for text in long_strings(self):
            self.assert_refused(lambda: directories.append(text))
            self.assert_refused(lambda: directories.insert(0, text))
            self.assertEqual(list(directories), ["kept"])

    def test_python_lists_handed_to_dotnet(self):
        # .NET reads the list's items through the value readers; the refusal
        # of one comes back as the .NET exception that carries the Python
        # error, as any item's refusal does, and the list is not replaced.
        options = vantrel.ImageRenderOptions()
        options.asset_directories = ["kept"]
        for text in long_strings(self):
            with self.assertRaises(RuntimeError) as caught:
                options.asset_directories = ["first", text]
            self.assertEqual(str(caught.exception).strip(),
                             "Proxy error(System.ArgumentException): OverflowError: " + TOO_LONG)
            self.assertEqual(list(options.asset_directories), ["kept"])

    def test_names_of_python_implementations(self):
        class Named(vantrel.INamedObject):
            name = None

        for text in long_strings(self):
            Named.name = text
            outcome = interfaces.invoke(0, Named())
            self.assertEqual(outcome, "status=0 slots=1 error=OverflowError: %s\n" % TOO_LONG)

    def test_exception_texts(self):
        # The text of a Python error .NET takes is the traceback module's;
        # one too long to hand over is refused like any other str, reported
        # as an error nobody can raise, and .NET gets no text at all.
        class Failing(vantrel.INamedObject):
            @property
            def name(self):
                raise ValueError("no name")

        saved_format, saved_stderr = traceback.format_exception, sys.stderr
        for text in long_strings(self):
            traceback.format_exception = lambda *args, **kwargs: [text]
            sys.stderr = io.StringIO()
            try:
                outcome = interfaces.invoke(0, Failing())
                report = sys.stderr.getvalue()
            finally:
                traceback.format_exception, sys.stderr = saved_format, saved_stderr
            self.assertEqual(outcome, "status=0 slots=0 error=(no Python error was pending)")
            self.assertIn("Exception ignored in: 'FormatCallbackException'", report)
            self.assertIn("OverflowError: " + TOO_LONG, report)


if __name__ == "__main__":
    unittest.main()
