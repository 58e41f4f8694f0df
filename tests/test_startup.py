"""Start-up: the module tree, the sibling check, the host start and its
failures (each in a fresh interpreter, since a failed start-up is permanent in
a process)."""
import os
import shutil
import sys
import tempfile
import unittest

import standin
from standin import import_chain, run_snippet

import zantor.vantrel as vantrel

LOAD_ERROR = "ImportError: One or more errors occurred while loading the module 'zantor.vantrel' (%d)"
DEPENDENCY = "ImportError: Unable to import module dependencies. Cannot import the %s module. "
ASSEMBLY = "WrpInterop.Zantor.Vantrel"


def delegate_error(type_name, method, code):
    return ("TypeError: While initializing the host for the '%s (Assembly=%s)' type, an error occurred - "
            "Method '%s' not found (error=%d)" % (type_name, ASSEMBLY, method, code))


SUBMODULES = [
    # (path from the root, __package__, has __path__)
    ("animation", "zantor.vantrel", False),
    ("deformers", "zantor.vantrel", False),
    ("entities", "zantor.vantrel", False),
    ("formats", "zantor.vantrel.formats", True),
    ("formats.gltf", "zantor.vantrel.formats", False),
    ("profiles", "zantor.vantrel", False),
    ("render", "zantor.vantrel", False),
    ("shading", "zantor.vantrel", False),
    ("utilities", "zantor.vantrel", False),
    ("_wrpgen", "zantor.vantrel", False),
    ("_wrpgen._interop", "zantor.vantrel._wrpgen", False),
    ("_wrpgen._generic", "zantor.vantrel._wrpgen", False),
]


def submodule(path):
    module = vantrel
    for part in path.split("."):
        module = getattr(module, part)
    return module


class ModuleTreeTest(standin.HandleCheck, unittest.TestCase):
    def test_root_attributes(self):
        self.assertEqual(vantrel.__package__, "zantor.vantrel")
        self.assertEqual(vantrel.__path__, [])
        self.assertEqual(vantrel.__name__, "zantor.vantrel")
        for name in ("_FieldDescrType", "_MixMethodDescrType", "_ModuleVersionType"):
            self.assertIsInstance(getattr(vantrel, name), type)
            self.assertEqual(getattr(vantrel, name).__module__, "zantor.vantrel")

    def test_submodules(self):
        for path, package, has_path in SUBMODULES:
            with self.subTest(path=path):
                module = submodule(path)
                self.assertEqual(module.__name__, "zantor.vantrel." + path)
                self.assertEqual(module.__package__, package)
                if has_path:
                    self.assertEqual(module.__path__, [])
                else:
                    self.assertFalse(hasattr(module, "__path__"))
                self.assertNotIn(module.__name__, sys.modules)

    def test_module_tree_order(self):
        root_modules = [name for name, value in vars(vantrel).items() if type(value) is type(vantrel)]
        self.assertEqual(root_modules, ["animation", "deformers", "entities", "formats", "profiles", "render",
                                        "shading", "utilities", "_wrpgen"])
        self.assertEqual([n for n in vars(vantrel._wrpgen) if not n.startswith("__")], ["_interop", "_generic"])

    def test_pyinstaller_hook_dirs(self):
        dirs = vantrel.get_pyinstaller_hook_dirs()
        here = os.path.dirname(vantrel.__file__)
        self.assertEqual(dirs, [os.path.join(here, "__pyinstaller")] +
                         [os.path.join(here, name, "__pyinstaller") for name in ("vantrel", "pymirth", "pyloam",
                                                                                  "pyhelm")])

    def test_import_resolves_only_host_tables(self):
        code, out, err = run_snippet("""
            import standin, zantor.vantrel
            print(standin.resolution_count())
        """)
        self.assertEqual(code, 0, err)
        # ExchangeHost: 15 names (FreeInstance twice); ObjectHost: 11.
        self.assertEqual(out.split(), ["26"])

    def test_class_delegates_resolve_on_first_use(self):
        # The count above leaves every class delegate out: the first use of a
        # class resolves its delegates, later uses of it resolve nothing more,
        # and another class resolves its own on its first use.
        code, out, err = run_snippet("""
            import standin, zantor.vantrel as v
            counts = [standin.resolution_count()]
            node = v.Node()
            counts.append(standin.resolution_count())
            node.visible, v.Node().visible
            counts.append(standin.resolution_count())
            v.entities.Mesh()
            counts.append(standin.resolution_count())
            print(" ".join(str(count) for count in counts))
        """)
        self.assertEqual(code, 0, err)
        counts = [int(count) for count in out.split()]
        self.assertEqual(counts[0], 26)
        self.assertGreater(counts[1], counts[0])
        self.assertEqual(counts[2], counts[1])
        self.assertGreater(counts[3], counts[2])

    def test_assembly_types_registered_on_first_use(self):
        # The import registers the two host classes alone; the first use of
        # a class registers every other type and class delegate once.
        code, out, err = run_snippet("""
            import standin, zantor.vantrel as v
            counts = [standin.counter("assemblies completed")]
            v.Node()
            counts.append(standin.counter("assemblies completed"))
            v.entities.Mesh(), v.Node()
            counts.append(standin.counter("assemblies completed"))
            print(" ".join(str(count) for count in counts))
        """)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split(), ["0", "1", "1"])

    def test_package_imports_from_its_byte_code(self):
        # The staged package is byte-compiled as an installation is: even with
        # PYTHONDONTWRITEBYTECODE set, importing it compiles no source.
        code, out, err = run_snippet("""
            import builtins, os
            compiled = []
            def compile(source, filename, *args, **kwargs):
                compiled.append(filename)
                return original(source, filename, *args, **kwargs)
            original, builtins.compile = builtins.compile, compile
            import zantor.vantrel
            builtins.compile = original
            here = os.path.dirname(zantor.vantrel.__file__)
            print([name for name in compiled if os.path.dirname(os.path.abspath(name)) == here])
            print(os.path.isfile(zantor.__spec__.cached))
        """, PYTHONDONTWRITEBYTECODE=1)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split("\n")[:2], ["[]", "True"])

    def test_catalogue_read_as_classes_are_used(self):
        # The bridge assembly reads its catalogue as a real assembly reads its
        # metadata: its first use registers every class but reads no member's
        # line whole; the first use of a class reads the lines of its own
        # members, a later use nothing more, another class its own.
        code, out, err = run_snippet("""
            import ctypes, os, standin, zantor.vantrel as v
            bridge = ctypes.CDLL(os.path.join(standin.ASSEMBLY_ROOT, "vantrel", "WrpInterop.Zantor.Vantrel.so"))
            def read():
                counts = [ctypes.c_int() for _ in range(3)]
                bridge.standin_catalogue_read(*[ctypes.byref(count) for count in counts])
                return " ".join(str(count.value) for count in counts)
            steps = [read()]
            node = v.Node()
            steps.append(read())
            node.visible, v.Node().visible
            steps.append(read())
            v.entities.Camera()
            steps.append(read())
            print("\\n".join(steps))
        """)
        self.assertEqual(code, 0, err)
        # (classes, classes indexed, members read) after each step
        steps = [[int(count) for count in line.split()] for line in out.splitlines()]
        classes, indexed, members = steps[0]
        self.assertGreater(classes, 400)
        self.assertLess(indexed, classes // 2)
        self.assertEqual(members, 0)
        self.assertEqual([step[0] for step in steps], [classes] * 4)
        self.assertGreater(steps[1][1], indexed)
        self.assertGreater(steps[1][2], 0)
        self.assertEqual(steps[2], steps[1])
        self.assertGreater(steps[3][1], steps[2][1])
        self.assertGreater(steps[3][2], steps[2][2])

    def test_second_import_uses_the_interpreters_copy(self):
        code, out, err = run_snippet("""
            import sys, standin
            import zantor.vantrel as first
            before = standin.resolution_count()
            del sys.modules["zantor.vantrel"]
            import zantor.vantrel as second
            print(first is not second, first.utilities is second.utilities, standin.resolution_count() - before)
        """)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split(), ["True", "True", "0"])


class VersionTypeTest(unittest.TestCase):
    def test_values(self):
        version = vantrel.VERSION
        threshold = vantrel._BACKWARD_COMPATIBILITY_THRESHOLD
        self.assertIs(type(version), vantrel._ModuleVersionType)
        self.assertEqual((version.major, version.minor, version.patch, version.sub), (26, 9, 0, 0))
        self.assertEqual((threshold.major, threshold.minor, threshold.patch, threshold.sub), (22, 6, 0, 0))
        self.assertEqual(str(version), "26.9.0.0")
        self.assertEqual(version.view, "26.9.0.0")
        self.assertEqual(str(threshold), "22.6.0.0")
        self.assertEqual(repr(version), "<zantor.vantrel._ModuleVersionType: 26.9.0.0>")

    def test_hash(self):
        self.assertEqual(hash(vantrel.VERSION), 1254384102)
        self.assertEqual(hash(vantrel._BACKWARD_COMPATIBILITY_THRESHOLD), -310175499)

    def test_comparison(self):
        version, threshold = vantrel.VERSION, vantrel._BACKWARD_COMPATIBILITY_THRESHOLD
        cases = [
            (version > threshold, True), (version >= threshold, True), (version < threshold, False),
            (version <= threshold, False), (version == threshold, False), (version != threshold, True),
            (version == version, True), (version <= version, True), (version != version, False),
        ]
        for got, expected in cases:
            self.assertIs(got, expected)

    def test_foreign_operands_are_not_implemented(self):
        import zantor.pymirth
        version = vantrel.VERSION
        for other in ((26, 9, 0, 0), zantor.pymirth.VERSION, "26.9.0.0"):
            with self.subTest(other=other):
                self.assertIs(version.__eq__(other), NotImplemented)
                self.assertFalse(version == other)
                with self.assertRaises(TypeError):
                    version < other

    def test_read_only(self):
        with self.assertRaises(AttributeError):
            vantrel.VERSION.major = 1
        with self.assertRaises(TypeError):
            class Sub(vantrel._ModuleVersionType):
                pass


# A Python class with the size of a version record whose last slot (where the
# record keeps its text) holds a str; its other slots are left empty.
SLOTS_RECORD = """
import datetime
def slots_record(text):
    cls = type("zantor.pymirth._ModuleVersionType", (), {"__slots__": ("major_minor", "patch_sub", "text")})
    record = cls()
    record.text = text
    return record
"""


class SiblingCheckTest(unittest.TestCase):
    """Failures of the sibling check, each in a fresh interpreter."""

    def test_refused_siblings(self):
        mirth, loam = "zantor.pymirth", "zantor.pyloam"
        no_attribute = (DEPENDENCY + "The %s module found does not have '%s' attribute to check version "
                        "compatibility.")
        cases = [
            ({"STANDIN_MISSING": mirth}, [
                LOAD_ERROR % -1009,
                DEPENDENCY % mirth + "The module not found or errors occurred while initializing it.",
                "ModuleNotFoundError: No module named 'zantor.pymirth'"]),
            ({"STANDIN_PYMIRTH_VERSION": "25.6.9.99"}, [
                LOAD_ERROR % -1009,
                DEPENDENCY % mirth + "The zantor.pymirth module found has a version ('25.6.9.99') that is lower "
                "than the referenced version of that module ('25.7.0.0')."]),
            ({"STANDIN_PYMIRTH_VERSION": "none"}, [
                LOAD_ERROR % -1009, no_attribute % (mirth, mirth, "VERSION")]),
            ({"STANDIN_PYLOAM_VERSION": "plain"}, [
                LOAD_ERROR % -1008, no_attribute % (loam, loam, "VERSION")]),
            ({"STANDIN_PYLOAM_THRESHOLD": "none"}, [
                LOAD_ERROR % -1008, no_attribute % (loam, loam, "BACKWARD_COMPATIBILITY_THRESHOLD")]),
            ({"STANDIN_PYLOAM_VERSION": "26.0.0.0", "STANDIN_PYLOAM_THRESHOLD": "25.7.0.1"}, [
                LOAD_ERROR % -1008,
                DEPENDENCY % loam + "The installed version of the module ('26.0.0.0') is not compatible with the "
                "referenced version of the module ('25.7.0.0'). The installed version of the module is not "
                "compatible with the module versions < '25.7.0.1'."]),
            ({"STANDIN_PYLOAM_VERSION": "-1.0.0.0"}, [
                LOAD_ERROR % -1008,
                DEPENDENCY % loam + "The zantor.pyloam module found has a version ('-1.0.0.0') that is lower "
                "than the referenced version of that module ('25.7.0.0')."]),
        ]
        for env, expected in cases:
            with self.subTest(env=env):
                self.assertEqual(import_chain(**env), expected + ["IN_SYS_MODULES: False"])

    def test_version_attributes_of_another_type(self):
        # Only a sibling's own version record is read. Other objects, even of
        # the record's size (and under the record type's name), are refused
        # as if the attribute were missing, without reading their fields.
        no_attribute = (DEPENDENCY + "The %s module found does not have '%s' attribute to check version "
                        "compatibility.")
        impostors = [
            "datetime.timedelta(microseconds=1)",
            "datetime.time(1, 2, 3)",
            "type('zantor.pymirth._ModuleVersionType', (datetime.timedelta,), {'__slots__': ()})(microseconds=1)",
            # a version text where the record keeps its text, zeros before it
            "slots_record('99.0.0.0')",
        ]
        targets = [("zantor.pymirth", "VERSION", -1009, "VERSION"),
                   ("zantor.pyloam", "_BACKWARD_COMPATIBILITY_THRESHOLD", -1008,
                    "BACKWARD_COMPATIBILITY_THRESHOLD")]
        for module, attribute, code, named in targets:
            for impostor in impostors:
                with self.subTest(attribute=attribute, value=impostor):
                    code_text = SLOTS_RECORD + "import importlib\nsetattr(importlib.import_module(%r), %r, %s)\n" % (
                        module, attribute, impostor)
                    self.assertEqual(import_chain(prelude=code_text),
                                     [LOAD_ERROR % code, no_attribute % (module, module, named),
                                      "IN_SYS_MODULES: False"])

    def test_missing_capsule(self):
        chain = import_chain(STANDIN_PYLOAM_NO_CAPSULE="1")
        self.assertEqual(chain[:2], [LOAD_ERROR % -1008,
                                     "ImportError: can't import capsule 'zantor.pyloam._C_APIF'"])
        self.assertEqual(len(chain), 4)  # the capsule import's own error, then the sys.modules line
        self.assertTrue(chain[2].startswith("AttributeError: "), chain[2])

    def test_exact_versions_accepted(self):
        self.assertEqual(import_chain(STANDIN_PYMIRTH_VERSION="25.7.0.0", STANDIN_PYMIRTH_THRESHOLD="25.7.0.0",
                                      STANDIN_PYLOAM_VERSION="25.7.0.0", STANDIN_PYLOAM_THRESHOLD="25.7.0.0"),
                         ["IMPORTED"])

    def test_host_not_started_when_a_sibling_fails(self):
        code, out, err = run_snippet("""
            import ctypes, standin
            try:
                import zantor.vantrel
            except ImportError:
                pass
            try:
                ctypes.CDLL(standin.TAVRIN_PATH, mode=0x4)  # RTLD_NOLOAD
                print("LOADED")
            except OSError:
                print("NOT LOADED")
        """, STANDIN_MISSING="zantor.pymirth")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split(), ["NOT", "LOADED"])


def make_runtime_dir(root, name, tavrin=standin.TAVRIN_PATH):
    """A runtime directory under root holding links to the host library and runtime."""
    path = os.path.join(root, name)
    os.makedirs(path)
    os.symlink(tavrin, os.path.join(path, "libtavrin.so"))
    os.symlink(standin.RUNTIME_PATH, os.path.join(path, "libcoreclr.so"))
    return path


class HostStartTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vantrel-host-")

    def tearDown(self):
        shutil.rmtree(self.root)

    def host_failure(self, text, code=-1007):
        return [LOAD_ERROR % code, "TypeError: " + text, "IN_SYS_MODULES: False"]

    def test_library_not_found(self):
        empty = os.path.join(self.root, "empty")
        os.makedirs(empty)
        for env in ({"NETCORE_WRAPPER_NETCORE_DIR_zantor": None},
                    {"NETCORE_WRAPPER_NETCORE_DIR_zantor": ""},
                    {"NETCORE_WRAPPER_NETCORE_DIR_zantor": empty}):
            with self.subTest(env=env):
                self.assertEqual(import_chain(**env), self.host_failure("DynamicLibrary::load"))

    def test_missing_export(self):
        for export in ("tavrin_load", "tavrin_initialize", "tavrin_create_delegate", "tavrin_shutdown",
                       "tavrin_is_domain_initialized"):
            with self.subTest(export=export):
                root = os.path.join(self.root, export)
                variant = os.path.join(standin.STAGE_DIR, "variants", "without_" + export, "libtavrin.so")
                make_runtime_dir(root, "netcore8.0", variant)
                self.assertEqual(import_chain(NETCORE_WRAPPER_NETCORE_DIR_zantor=root),
                                 self.host_failure("No such symbol: " + export))

    def test_runtime_load_refused(self):
        self.assertEqual(import_chain(STANDIN_TAVRIN_LOAD_FAIL="1"), self.host_failure("init coreclr wap"))

    def test_domain_refused(self):
        paths = ";".join(expected_assembly_dirs(standin.ASSEMBLY_ROOT, standin.NETCORE_DIR))
        exe = os.path.realpath(sys.executable)
        for code, hex_text in ((-2146233088, "80131500"), (5, "5")):
            with self.subTest(code=code):
                text = ("coreclr_initialize failed (0x%s) [<APP_DOMAIN_NAME>='ZantorCLRHostDomain',"
                        "<HOST_EXE_PATH>='%s',<TRUSTED_PLATFORM_ASSEMBLIES>='',<APP_PATHS>='%s',"
                        "<APP_NI_PATHS>='%s',<NATIVE_DLL_SEARCH_DIRECTORIES>='%s',"
                        "<AppDomainCompatSwitch>='UseLatestBehaviorWhenTFMNotSpecified']"
                        % (hex_text, exe, paths, paths, paths))
                self.assertEqual(import_chain(STANDIN_TAVRIN_INIT_FAIL=str(code)), self.host_failure(text))

    def test_exchange_host_delegate_missing(self):
        exchange = "Zantor.WrpGen.Interop.ExchangeHost"
        for method, code in (("BoxStcTarget", -5), ("GetTypeName", 7), ("SetExceptionCallback", -2147024894),
                             ("InitServices", 1)):
            with self.subTest(method=method):
                chain = import_chain(STANDIN_FAIL_DELEGATES="%s:%s=%d" % (exchange, method, code))
                self.assertEqual(chain, self.host_failure(delegate_error(exchange, method, code)[len("TypeError: "):]))

    def test_nothing_registered_when_exchange_host_fails(self):
        code, out, err = run_snippet("""
            import standin
            try:
                import zantor.vantrel
            except ImportError:
                pass
            print(standin.counter("SetPyObjApiCallbacks"), standin.counter("InitServices"))
        """, STANDIN_FAIL_DELEGATES="Zantor.WrpGen.Interop.ExchangeHost:SetExceptionCallback=-1")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split(), ["0", "0"])

    def test_object_host_failure_is_permanent(self):
        objects = "Zantor.WrpGen.Interop.ObjectHost"
        code, out, err = run_snippet("""
            import standin
            for attempt in range(2):
                try:
                    import zantor.vantrel
                except ImportError as error:
                    print(error.__cause__)
            print(standin.counter("SetPyObjApiCallbacks"), standin.counter("InitServices"))
        """, STANDIN_FAIL_DELEGATES="%s:IsTypeOf=-9" % objects)
        self.assertEqual(code, 0, err)
        text = delegate_error(objects, "IsTypeOf", -9)[len("TypeError: "):]
        self.assertEqual(out.splitlines(), [text, text, "2 2"])

    def test_retry_after_failed_host_start(self):
        code, out, err = run_snippet("""
            import os
            try:
                import zantor.vantrel
            except ImportError as error:
                print(error.__cause__)
            del os.environ["STANDIN_TAVRIN_LOAD_FAIL"]
            import zantor.vantrel
            print(zantor.vantrel.VERSION)
        """, STANDIN_TAVRIN_LOAD_FAIL="1")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split(), ["init", "coreclr", "wap", "26.9.0.0"])

    def test_retry_after_failed_sibling_check(self):
        code, out, err = run_snippet("""
            import os, sys
            try:
                import zantor.vantrel
            except ImportError as error:
                print(error)
            import zantor.pyloam, zantor.pymirth
            # A version object of the other sibling has the same layout.
            zantor.pyloam.VERSION = zantor.pymirth.VERSION
            import zantor.vantrel
            print(zantor.vantrel.VERSION)
        """, STANDIN_PYLOAM_VERSION="1.0.0.0")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), [LOAD_ERROR[len("ImportError: "):] % -1008, "26.9.0.0"])


def expected_assembly_dirs(root, netcore_dir):
    """The assembly directory list the host makes of a root: other directories in
    reverse listing order, "pylustre" last, then the runtime directory."""
    dirs = []
    for name in os.listdir(root):
        path = os.path.join(root, name)
        if not os.path.isdir(path):
            continue
        if name == "pylustre":
            dirs.append(path)
        else:
            dirs.insert(0, path)
    if netcore_dir not in dirs:
        dirs.append(netcore_dir)
    return dirs


def trace_lines(code="import zantor.vantrel", **env):
    env.setdefault("COREHOST_TRACE", "1")
    status, out, err = run_snippet(code, **env)
    return status, out.splitlines(), err


class HostTraceTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vantrel-trace-")

    def tearDown(self):
        shutil.rmtree(self.root)

    def netcore_dir_of(self, root):
        status, lines, err = trace_lines(NETCORE_WRAPPER_NETCORE_DIR_zantor=root)
        found = [line for line in lines if line.startswith("NETCORE_DIR: ")]
        self.assertEqual(len(found), 1, lines)
        return found[0][len("NETCORE_DIR: '"):-1]

    def test_highest_runtime_directory_with_the_library(self):
        exe_dir = os.path.dirname(os.path.realpath(sys.executable)) + "/"
        cases = [
            (["netcore6.0", "netcore8.0"], [], "netcore8.0"),
            (["netcore6.0"], ["netcore8.0"], "netcore6.0"),
            (["netcore9.9", "netcore10.0"], [], "netcore10.0"),
            (["netcore1.0", "netcore6", "netcore6.0.1", "netcore.6", "NETCORE6.0", "netcore6.0-rc", "netcore6."],
             [], "netcore1.0"),
            ([], ["netcore6.0", "netcore8.0"], None),
        ]
        for index, (with_library, without, chosen) in enumerate(cases):
            with self.subTest(dirs=with_library + without):
                root = os.path.join(self.root, str(index))
                os.makedirs(root)
                for name in with_library:
                    make_runtime_dir(root, name)
                for name in without:
                    os.makedirs(os.path.join(root, name))
                expected = os.path.join(root, chosen) if chosen else exe_dir
                self.assertEqual(self.netcore_dir_of(root), expected)

    def test_runtime_directory_number_too_large(self):
        make_runtime_dir(self.root, "netcore99999999999.0")
        self.assertEqual(import_chain(NETCORE_WRAPPER_NETCORE_DIR_zantor=self.root),
                         [LOAD_ERROR % -1007, "TypeError: stoi argument out of range", "IN_SYS_MODULES: False"])

    def test_assembly_directories(self):
        for name in ("a", "pylustre", "b"):
            os.makedirs(os.path.join(self.root, name))
        open(os.path.join(self.root, "file"), "w").close()
        status, lines, err = trace_lines(NETCORE_WRAPPER_ASSEMBLY_DIR_zantor=self.root)
        expected = ";".join(expected_assembly_dirs(self.root, standin.NETCORE_DIR))
        self.assertIn("PRODUCT_ASSEMBLY_DIR: '%s'" % expected, lines)
        self.assertIn("APP_PATH: '%s'" % expected, lines)

    def test_default_directories_are_the_executables(self):
        exe_dir = os.path.dirname(os.path.realpath(sys.executable)) + "/"
        status, lines, err = trace_lines(NETCORE_WRAPPER_NETCORE_DIR_zantor=None,
                                         NETCORE_WRAPPER_ASSEMBLY_DIR_zantor=None)
        self.assertIn("NETCORE_DIR: '%s'" % exe_dir, lines)
        self.assertIn("PRODUCT_ASSEMBLY_DIR: '%s'" % exe_dir, lines)

    def test_full_trace_of_a_start_and_exit(self):
        status, lines, err = trace_lines()
        self.assertEqual(status, 0, err)
        paths = ";".join(expected_assembly_dirs(standin.ASSEMBLY_ROOT, standin.NETCORE_DIR))
        library = os.path.join(standin.NETCORE_DIR, "libtavrin.so")
        self.assertEqual(lines, [
            "CLR host tracing enabled",
            "Initializing .NET Core host...",
            "NETCORE_DIR: '%s'" % standin.NETCORE_DIR,
            "PRODUCT_ASSEMBLY_DIR: '%s'" % paths,
            "Loading: '%s'" % library,
            "Try get module...",
            "No existed module...",
            "wrap dll loaded",
            "Loading2: '%s'" % os.path.join(standin.NETCORE_DIR, "libcoreclr.so"),
            ".NET Core host ready.",
            "Creating default AppDomain...",
            "APP_PATH: '%s'" % paths,
            "APP_NI_PATHS: '%s'" % paths,
            "NATIVE_DLL_SEARCH_DIRECTORIES: '%s'" % paths,
            "HOST_EXE_PATH: '%s'" % os.path.realpath(sys.executable),
            "Default AppDomain ready.",
            "Shutdowning .NET Core host...",
            ".NET Core host is down: 0",
        ])

    def test_trace_switch(self):
        for value, on in (("1", True), (" 2", True), ("+3x", True), ("0", False), ("-1", False), ("abc", False),
                          ("", False)):
            with self.subTest(value=value):
                status, lines, err = trace_lines(COREHOST_TRACE=value)
                self.assertEqual(status, 0, err)
                self.assertEqual("CLR host tracing enabled" in lines, on)
                if not on:
                    self.assertEqual(lines, [])

    def test_trace_switch_reads_numbers_of_any_length(self):
        # The value is read as a decimal number (leading white space, one
        # sign, digits up to the first other character) of any length:
        # whatever its size, a positive one switches tracing on.
        cases = [
            ("2147483647", True), ("2147483648", True), ("4294967296", True), ("4294967297", True),
            ("99999999999", True), ("18446744073709551617", True), ("1" + "0" * 40, True),
            ("-2147483649", False), ("-4294967295", False), ("-99999999999", False),
            ("0000000000000000000000", False), ("00000000000000000000001", True), ("+0", False), ("-0", False),
            ("+99999999999x", True), (" \t99999999999", True), ("0x1", False), ("1x", True), ("+-1", False),
            ("- 1", False), (" ", False), ("x1", False),
        ]
        for value, on in cases:
            with self.subTest(value=value):
                status, lines, err = trace_lines(COREHOST_TRACE=value)
                self.assertEqual(status, 0, err)
                if on:
                    self.assertEqual(lines[:2], ["CLR host tracing enabled", "Initializing .NET Core host..."])
                else:
                    self.assertEqual(lines, [])

    def test_directories_named_in_other_encodings_are_skipped(self):
        # A directory whose name is not UTF-8, beside the runtime directory
        # and among the assembly directories, is left out of both searches.
        root = os.fsencode(self.root)
        odd = b"build-\xff\xfe"
        runtime_root = os.path.join(root, b"runtime")
        assembly_root = os.path.join(root, b"assemblies")
        for parent in (runtime_root, assembly_root):
            os.makedirs(os.path.join(parent, odd))
        os.symlink(os.fsencode(standin.NETCORE_DIR), os.path.join(runtime_root, b"netcore8.0"))
        for name in os.listdir(os.fsencode(standin.ASSEMBLY_ROOT)):
            os.symlink(os.path.join(os.fsencode(standin.ASSEMBLY_ROOT), name), os.path.join(assembly_root, name))
        env = dict(NETCORE_WRAPPER_NETCORE_DIR_zantor=os.fsdecode(runtime_root),
                   NETCORE_WRAPPER_ASSEMBLY_DIR_zantor=os.fsdecode(assembly_root))
        self.assertEqual(import_chain(**env), ["IMPORTED"])
        status, lines, err = trace_lines(**env)
        self.assertEqual(status, 0, err)
        # The others in reverse listing order, then "pylustre", then the runtime.
        listed = [os.fsdecode(name) for name in os.listdir(assembly_root) if name != odd]
        others = [name for name in listed if name != "pylustre"]
        runtime_dir = os.path.join(os.fsdecode(runtime_root), "netcore8.0")
        dirs = [os.path.join(os.fsdecode(assembly_root), name) for name in reversed(others)]
        dirs += [os.path.join(os.fsdecode(assembly_root), "pylustre"), runtime_dir]
        self.assertIn("NETCORE_DIR: '%s'" % runtime_dir, lines)
        self.assertIn("PRODUCT_ASSEMBLY_DIR: '%s'" % ";".join(dirs), lines)

    def test_reused_host_library(self):
        # Another module of the process loaded the host library and made the
        # AppDomain: the module reuses both and never shuts the runtime down.
        status, lines, err = trace_lines("""
            import ctypes, standin
            tavrin = ctypes.CDLL(standin.TAVRIN_PATH, mode=ctypes.RTLD_GLOBAL)
            path = (standin.RUNTIME_PATH + "\\0").encode("utf-16-le")
            assert tavrin.tavrin_load(ctypes.c_char_p(path)) != 0
            keys = (ctypes.c_char_p * 1)(b"APP_PATHS")
            values = (ctypes.c_char_p * 1)((standin.ASSEMBLY_ROOT + "/vantrel").encode())
            assert tavrin.tavrin_initialize(b"other", b"OtherDomain", 1, keys, values) == 0
            import zantor.vantrel
            print("domain", standin.runtime().standin_init_domain_name().decode())
        """)
        self.assertEqual(status, 0, err)
        self.assertIn("Using existed module...", lines)
        for absent in ("No existed module...", "Creating default AppDomain...", "Shutdowning .NET Core host..."):
            self.assertNotIn(absent, lines)
        self.assertEqual(lines[-1], "domain OtherDomain")


if __name__ == "__main__":
    unittest.main()
