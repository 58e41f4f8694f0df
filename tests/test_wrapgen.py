"""The class generator on a small catalogue of its own: nested classes,
collection results and interface-typed arguments and results, which no
wrapped class uses yet. The generated C++ is checked as text and compiled
(syntax only) against this interpreter's headers."""
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = os.path.join(ROOT, "tools", "wrapgen", "gen_classes.py")
CATALOGUE = os.path.join(ROOT, "catalogue")

NS = "WrpNs_Zantor.WrpNs_Vantrel."

SAMPLE = """\
collection _ArrayWrapper_23DE84C0
collection _IListWrapper_F77919C5

class Holder reference zantor.vantrel
    bridge  %(ns)sWrpCs_Holder_0A1B2C3D
    tail    reference
    slots   14
    disabled call_000_Later _ListWrapper_0BADF00D is not wrapped yet
    ctor_000_Holder         ctor
    call_000_Items          method items            -> _ArrayWrapper_23DE84C0
    call_000_Poses          method poses            -> _IListWrapper_F77919C5&
    call_000_Codec          method codec            (name: str) -> ITextureCodec
    call_000_Register       method register         (codec: ITextureCodec, decoder: ITextureDecoder)
    call_000_Later          method later            -> _ListWrapper_0BADF00D
    get_Slot                get slot                -> Holder+Slot
    get_Named               get named               -> INamedObject
    set_Named               set named               (value: INamedObject)

class Holder+Slot reference zantor.vantrel
    bridge  %(ns)sWrpCs_Slot_4E5F6071
    tail    reference
    slots   6
    call_000_Swap           method swap             (other: Holder+Slot) -> Holder
""" % {"ns": NS}


def write_catalogue(directory, classes, registered=("Holder",)):
    """A catalogue of the given classes, with the repository's enums and
    registration order (the names in `registered` added to the root module)."""
    shutil.copy(os.path.join(CATALOGUE, "enums.txt"), directory)
    with open(os.path.join(CATALOGUE, "registration.txt")) as handle:
        lines = handle.read().split("\n")
    at = lines.index("module zantor.vantrel") + 1
    lines[at:at] = ["    " + name for name in registered]
    with open(os.path.join(directory, "registration.txt"), "w") as handle:
        handle.write("\n".join(lines))
    with open(os.path.join(directory, "sample.cat"), "w") as handle:
        handle.write(classes)


def generate(catalogue_dir, output):
    """(return code, stdout + stderr) of the generator on the catalogue."""
    process = subprocess.Popen([sys.executable, GENERATOR, "--catalogue", catalogue_dir, output],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = process.communicate()[0].decode("utf-8", "replace")
    return process.returncode, text


def read(directory, name):
    with open(os.path.join(directory, name)) as handle:
        return handle.read()


def function_body(source, signature):
    """The text of the generated function starting with `signature`."""
    start = source.index(signature)
    return source[start:source.index("\n}\n", start)]


def compile_generated(test, output):
    """Compiles (syntax only, -Werror) the classes.cpp generated into `output`
    against this interpreter's headers and the build's generated files."""
    compiler = shutil.which("g++") if hasattr(shutil, "which") else None
    if compiler is None:
        test.skipTest("g++ is not installed: the generated code is not compiled")
    stage = os.environ.get("VANTREL_STAGE_DIR")
    if not stage:
        test.skipTest("VANTREL_STAGE_DIR is not set: no build to compile against")
    generated = os.path.join(os.path.dirname(os.path.abspath(stage)), "src", "generated")
    command = [compiler, "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
               "-I" + sysconfig.get_paths()["include"], "-I" + os.path.join(ROOT, "src"), "-I" + generated,
               os.path.join(output, "classes.cpp")]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    messages = process.communicate()[0].decode("utf-8", "replace")
    test.assertEqual(process.returncode, 0, messages)


class GeneratedCatalogue(object):
    """Mixin: generates CLASSES (registered as REGISTERED) into a temporary
    directory once per test class and reads the generated files."""

    CLASSES = None
    REGISTERED = ("Holder",)

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="wrapgen_")
        cls.catalogue = os.path.join(cls.work, "catalogue")
        cls.output = os.path.join(cls.work, "generated")
        os.mkdir(cls.catalogue)
        write_catalogue(cls.catalogue, cls.CLASSES, cls.REGISTERED)
        cls.status, cls.messages = generate(cls.catalogue, cls.output)
        if cls.status == 0:
            cls.source = read(cls.output, "classes.cpp")
            cls.header = read(cls.output, "classes.h")
            cls.rows = read(cls.output, "class_rows.inc")
            cls.standin = read(cls.output, "standin_catalogue.inc")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def setUp(self):
        self.assertEqual(self.status, 0, self.messages)


class GeneratedSample(GeneratedCatalogue, unittest.TestCase):
    CLASSES = SAMPLE

    def test_nested_class_row_follows_its_outer_class(self):
        rows = [line for line in self.rows.split("\n") if "_Type" in line]
        holder = rows.index('{RowKind::ReferenceType, kRoot, "Holder", &Holder_Type, nullptr, nullptr, nullptr, 0},')
        self.assertEqual(rows[holder + 1],
                         '{RowKind::NestedType, kRoot, "Slot", &Holder_Slot_Type, &Holder_Type, nullptr, nullptr, 0},')
        self.assertEqual(self.rows.count("Holder_Slot_Type"), 1)

    def test_nested_class_names(self):
        self.assertIn('type.tp_name = "zantor.vantrel.Holder+Slot";', self.source)
        self.assertIn('static constexpr const char* kShortName = "Slot";', self.source)
        for declaration in ("extern PyTypeObject Holder_Slot_Type;", "int Holder_Slot_ensure_ready();",
                            "int Holder_Slot_from_python(PyObject* object, void* out);"):
            self.assertIn(declaration, self.header)
        swap = function_body(self.source, "PyObject* Holder_Slot_method_swap(")
        self.assertIn("Holder_Slot_from_python, &other_arg", swap)
        self.assertIn("return handle_result(&Holder_Type, ", swap)
        self.assertIn("return handle_result(&Holder_Slot_Type, ",
                      function_body(self.source, "PyObject* Holder_get_slot("))
        self.assertIn("class|%sWrpCs_Slot_4E5F6071|Zantor.Vantrel.Holder+Slot|reference|-" % NS, self.standin)

    def test_collection_results(self):
        for name in ("_ArrayWrapper_23DE84C0", "_IListWrapper_F77919C5"):
            self.assertIn("extern PyTypeObject %s_Type;" % name, self.header)
        items = function_body(self.source, "PyObject* Holder_method_items(")
        self.assertIn("get<void* (*)(void*)>(1)(handle_of(self))", items)
        self.assertIn("return handle_result(&_ArrayWrapper_23DE84C0_Type, ", items)
        poses = function_body(self.source, "PyObject* Holder_method_poses(")
        self.assertIn("get<vantrel::HandleRef (*)(void*)>(2)(handle_of(self))", poses)
        self.assertIn("return handle_ref_result(&_IListWrapper_F77919C5_Type, ", poses)
        self.assertIn("slot|call_000_Items|method|items|h|handle:_ArrayWrapper_23DE84C0", self.standin)
        self.assertIn("slot|call_000_Poses|method|poses|h|handleref:_IListWrapper_F77919C5", self.standin)

    def test_undeclared_collection_stays_disabled(self):
        self.assertIn('"call_000_Later",', self.source)
        self.assertNotIn("Holder_method_later", self.source)
        self.assertNotIn('"later"', self.source)

    def test_interface_arguments_and_results(self):
        self.assertIn('#include "interop/interface_types.h"', self.source)
        codec = function_body(self.source, "PyObject* Holder_method_codec(")
        self.assertIn("return interface_result(InterfaceId::ITextureCodec, ", codec)
        register = function_body(self.source, "PyObject* Holder_method_register(")
        for name, interface in (("codec", "ITextureCodec"), ("decoder", "ITextureDecoder")):
            self.assertIn("HandleRef %s_arg{0, nullptr};" % name, register)
            self.assertIn("interface_converter<InterfaceId::%s>, &%s_arg" % (interface, name), register)
        self.assertIn("get<void (*)(void*, const vantrel::HandleRef*, const vantrel::HandleRef*)>(4)"
                      "(handle_of(self), &codec_arg, &decoder_arg)", register)
        setter = function_body(self.source, "int Holder_set_named(")
        self.assertIn("if (!interface_converter<InterfaceId::INamedObject>(value, &value_arg)) return -1;", setter)
        self.assertIn("return interface_result(InterfaceId::INamedObject, ",
                      function_body(self.source, "PyObject* Holder_get_named("))
        self.assertIn("slot|call_000_Register|method|register|h,ref:Zantor.Vantrel.Render.ITextureCodec,"
                      "ref:Zantor.Vantrel.Render.ITextureDecoder|void", self.standin)

    def test_compiles(self):
        compile_generated(self, self.output)


WRAPPERS = """\
class IStore interface-wrapper zantor.vantrel
    bridge  %(ns)sWrpCs_IStore_1A2B3C4D
    tail    interface-wrapper
    slots   9
    call_000_LoadData       method load_data        (data: bytes)
    call_000_Merge          method merge            (other: IStore) -> IVertexStore
    get_Size                get size                -> int32
    set_Size                set size                (value: int32)

class IVertexStore interface-wrapper zantor.vantrel
    bridge  %(ns)sWrpCs_IVertexS_5E6F7A8B
    base    IStore
    tail    interface-wrapper
    slots   8
    no-converter
    call_000_LoadData       method load_data        (mesh: IStore)
    call_001_LoadData       method load_data        (count: int32)
    IStore.call_000_LoadData method load_data       (data: bytes)
    get_Stride              get stride              -> int32
""" % {"ns": NS}


def method_table(source, name):
    """The Python names of a generated method table, in order."""
    return re.findall(r'VANTREL_METHOD\("(\w+)", ', function_body(source, "PyMethodDef %s_methods[] = {" % name))


class GeneratedInterfaceWrappers(GeneratedCatalogue, unittest.TestCase):
    """Two interface wrappers, one extending the other: IVertexStore re-binds
    IStore's `merge` and `size` and ends its own `load_data` with IStore's slot."""

    BRIDGES = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable",
               "get_type", "_qelbind_asserttp", "_qelbind_gettpextrabind"]

    CLASSES = WRAPPERS
    REGISTERED = ("IStore", "IVertexStore")

    def test_method_tables(self):
        self.assertEqual(method_table(self.source, "IStore"),
                         ["__enter__", "__exit__", "load_data", "merge"] + self.BRIDGES)
        self.assertEqual(method_table(self.source, "IVertexStore"),
                         ["__enter__", "__exit__", "load_data", "merge"] + self.BRIDGES)
        derived = function_body(self.source, "PyMethodDef IVertexStore_methods[] = {")
        self.assertIn('VANTREL_METHOD("merge", IStore_method_merge, METH_VARARGS | METH_KEYWORDS),', derived)
        self.assertIn('VANTREL_METHOD("_reinterpret_obj", BridgeMethods<IVertexStore_class>::reinterpret_obj, '
                      'METH_O | METH_STATIC),', derived)
        self.assertIn('VANTREL_METHOD("_qelbind_gettpextrabind", interface_wrapper_extra_bind<IVertexStore_class>, '
                      'METH_NOARGS | METH_STATIC),', derived)
        self.assertNotIn("IVertexStore_method_merge", self.source)

    def test_rebound_members_call_the_base_table(self):
        getset = function_body(self.source, "PyGetSetDef IVertexStore_getset[] = {")
        self.assertEqual(re.findall(r'slot_name\("(\w+)"\), (\w+), (\w+)', getset),
                         [("stride", "IVertexStore_get_stride", "nullptr"),
                          ("size", "IStore_get_size", "IStore_set_size")])
        self.assertIn("IStore_binding_table().get<int32_t (*)(void*)>(2)(handle_of(self))",
                      function_body(self.source, "PyObject* IStore_get_size("))
        load = function_body(self.source, "PyObject* IVertexStore_method_load_data(")
        calls = re.findall(r"(\w+)_binding_table\(\)\.get<[^>]*>\((\d+)\)", load)
        self.assertEqual(calls, [("IVertexStore", "0"), ("IVertexStore", "1"), ("IStore", "0")])
        self.assertIn("IStore_from_python, &mesh_arg", load)
        self.assertIn("return overloads.fail();", load)

    def test_binding_tables_hold_own_members(self):
        tail = ["btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable", "btp_GetTpExtraBind"]
        for name, own in (("IStore", ["call_000_LoadData", "call_000_Merge", "get_Size", "set_Size"]),
                          ("IVertexStore", ["call_000_LoadData", "call_001_LoadData", "get_Stride"])):
            start = self.source.index("const char* const %s_names[] = {" % name)
            names = re.findall(r'"(\w+)",', self.source[start:self.source.index("\n};", start)])
            self.assertEqual(names, own + tail, name)
            self.assertIn("const BindingTable<%d>& %s_binding_table();" % (len(own) + 5, name), self.header)

    def test_readiness(self):
        self.assertIn("make_readiness(&IStore_binding_table(), {IDisposableWrapper_binding_table()});", self.source)
        self.assertIn("make_readiness(&IVertexStore_binding_table(), {IDisposableWrapper_binding_table(), "
                      "IStore_binding_table()});", self.source)

    def test_bridge_traits(self):
        traits = function_body(self.source, "struct IVertexStore_class {")
        for line in ("kTypeOf = 3;", "kCastTo = 4;", "kReInterpretObj = kNoDelegate;", "kCastAs = 5;",
                     "kIsAssignable = 6;", "kGetTpExtraBind = 7;", "kCastAsForm = HandleForm::Ref;",
                     "kIsAssignableForm = HandleForm::Ref;"):
            self.assertIn(line, traits)

    def test_type_object_and_converters(self):
        for name in ("IStore", "IVertexStore"):
            make = function_body(self.source, "PyTypeObject make_%s_type() {" % name)
            self.assertNotIn("tp_base", make)
            self.assertIn("type.tp_init = init_without_constructor;", make)
            self.assertIn("type.tp_new = class_new<%s_ensure_ready, 0>;" % name, make)
            self.assertIn("type.tp_dealloc = wrapper_dealloc;", make)
        self.assertIn("return interface_wrapper_from_python<IStore_class>(object, out);", self.source)
        self.assertIn("int IStore_from_python(PyObject* object, void* out);", self.header)
        self.assertNotIn("IVertexStore_from_python", self.source + self.header)
        merge = function_body(self.source, "PyObject* IStore_method_merge(")
        self.assertIn("HandleRef other_arg{0, nullptr};", merge)
        self.assertIn("return handle_result(&IVertexStore_Type, ", merge)

    def test_rows_and_standin(self):
        for name in ("IStore", "IVertexStore"):
            self.assertIn('{RowKind::ReferenceType, kRoot, "%s", &%s_Type, nullptr, nullptr, nullptr, 0},'
                          % (name, name), self.rows)
        self.assertIn("slot|btp_IsAssignable|btp||ref:Zantor.Vantrel.IVertexStore|i32", self.standin)
        self.assertIn("slot|call_000_LoadData|method|load_data|h,ref:Zantor.Vantrel.IStore|void", self.standin)
        self.assertEqual(self.standin.count("slot|"), 9 + 8)

    def test_compiles(self):
        compile_generated(self, self.output)


class RefusedSample(unittest.TestCase):
    """Catalogues the generator refuses, each with its reason."""

    CASES = [
        # (what, classes, registered names, text of the refusal)
        ("undeclared collection",
         SAMPLE.replace("collection _ArrayWrapper_23DE84C0\n", ""), ("Holder",),
         "unknown result type '_ArrayWrapper_23DE84C0'"),
        ("HandleRef result of a class",
         SAMPLE.replace("-> Holder+Slot", "-> Holder+Slot&"), ("Holder",),
         "only a collection result comes as a HandleRef ('&')"),
        ("collection argument",
         SAMPLE.replace("(name: str)", "(name: _ArrayWrapper_23DE84C0)"), ("Holder",),
         "_ArrayWrapper_23DE84C0 cannot be an argument"),
        ("nested class before its outer class",
         "class Holder+Slot" + SAMPLE.split("class Holder+Slot")[1] + SAMPLE.split("class Holder+Slot")[0],
         ("Holder",), "a nested class follows its outer class Holder, in its module"),
        ("nested class in another module",
         SAMPLE.replace("Holder+Slot reference zantor.vantrel", "Holder+Slot reference zantor.vantrel.render"),
         ("Holder",), "a nested class follows its outer class Holder, in its module"),
        ("nested class in the registration order",
         SAMPLE, ("Holder", "Holder+Slot"),
         "Holder+Slot is a nested class: it is registered after Holder, not listed"),
        ("interface wrapper re-binding a reference class",
         SAMPLE + WRAPPERS.replace("base    IStore", "base    Holder"), ("Holder", "IStore", "IVertexStore"),
         "an interface wrapper re-binds the members of an interface wrapper and is no class's base"),
        ("re-bound overload of a class that is not a base",
         WRAPPERS.replace("base    IStore\n", ""), ("IStore", "IVertexStore"),
         "IStore is not a base interface"),
        ("re-bound overload with other parameters",
         WRAPPERS.replace("method load_data       (data: bytes)", "method load_data       (data: str)"),
         ("IStore", "IVertexStore"), "parameters and result differ from the slot of IStore"),
        ("re-bound overload without an own method",
         WRAPPERS.replace("IStore.call_000_LoadData method load_data", "IStore.call_000_LoadData method fill"),
         ("IStore", "IVertexStore"), "re-bound overloads follow an own method"),
        ("constructor of an interface wrapper",
         WRAPPERS.replace("    slots   9\n", "    slots   10\n    ctor_000_IStore ctor\n"),
         ("IStore", "IVertexStore"), "an interface wrapper has only methods and properties (ctor_000_IStore)"),
        ("argument of a wrapper without converter",
         WRAPPERS.replace("(other: IStore)", "(other: IVertexStore)"), ("IStore", "IVertexStore"),
         "IVertexStore has no converter: it cannot be an argument"),
    ]

    def test_refusals(self):
        for what, classes, registered, text in self.CASES:
            work = tempfile.mkdtemp(prefix="wrapgen_")
            try:
                write_catalogue(work, classes, registered)
                status, messages = generate(work, os.path.join(work, "generated"))
            finally:
                shutil.rmtree(work)
            self.assertNotEqual(status, 0, what)
            self.assertIn(text, messages, what)


class RepositoryCatalogue(unittest.TestCase):
    def test_output_of_the_build(self):
        """The generator, run on the repository's catalogue by default, writes
        what the build compiled."""
        stage = os.environ.get("VANTREL_STAGE_DIR")
        if not stage:
            self.skipTest("VANTREL_STAGE_DIR is not set: no build to compare with")
        built = os.path.join(os.path.dirname(os.path.abspath(stage)), "src", "generated")
        work = tempfile.mkdtemp(prefix="wrapgen_")
        try:
            process = subprocess.Popen([sys.executable, GENERATOR, work], stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT)
            messages = process.communicate()[0].decode("utf-8", "replace")
            self.assertEqual(process.returncode, 0, messages)
            for name in ("classes.h", "classes.cpp", "class_rows.inc", "standin_catalogue.inc",
                         "interface_members.inc"):
                self.assertEqual(read(work, name), read(built, name), name)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main()
