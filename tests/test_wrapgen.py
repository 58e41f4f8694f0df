"""The class generator on small catalogues of its own: nested classes,
interface wrappers, collection results and arguments, interface-typed
arguments and results, streams, .NET types, argument-only tables, optional
results and arguments, out collections, iteration, classes whose bases lie
in other files, and overloads that wait for classes not catalogued yet, most
of which no wrapped class uses yet. The generated C++ is checked as text and
compiled (syntax only, -Werror) against this interpreter's headers; catalogue
mistakes end the generator with one line, file:line: fault."""
import contextlib
import io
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
    """A catalogue of the given classes (the text of sample.cat, or {file
    name: text}), with the repository's enums and registration order (the
    names in `registered` added to the root module)."""
    shutil.copy(os.path.join(CATALOGUE, "enums.txt"), directory)
    with open(os.path.join(CATALOGUE, "registration.txt")) as handle:
        lines = handle.read().split("\n")
    at = lines.index("module zantor.vantrel") + 1
    lines[at:at] = ["    " + name for name in registered]
    with open(os.path.join(directory, "registration.txt"), "w") as handle:
        handle.write("\n".join(lines))
    files = classes if isinstance(classes, dict) else {"sample.cat": classes}
    for name, text in files.items():
        with open(os.path.join(directory, name), "w") as handle:
            handle.write(text)


def generate(catalogue_dir, output, in_process=False):
    """(return code, output) of the generator on the catalogue: the command,
    or its main() called in this process (stdout and stderr either way)."""
    if in_process:
        sys.path.insert(0, os.path.dirname(GENERATOR))
        try:
            import gen_classes
        finally:
            sys.path.pop(0)
        captured = io.StringIO()
        with contextlib.redirect_stdout(captured), contextlib.redirect_stderr(captured):
            status = gen_classes.main([GENERATOR, "--catalogue", catalogue_dir, output])
        return status, captured.getvalue()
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


def generated_sources(output):
    """The C++ sources the generator wrote into `output` that define anything
    (an enumerables.cpp of no table is left out)."""
    names = []
    for name in sorted(os.listdir(output)):
        if name.endswith(".cpp") and (name != "enumerables.cpp" or "_binding_table" in read(output, name)):
            names.append(name)
    return names


def compile_generated(test, output, each_file=False):
    """Compiles (syntax only, -Werror) the sources generated into `output`
    against this interpreter's headers and the build's generated enum
    catalogue, the output directory first on the include path: all in one
    translation unit (the headers parsed once), or `each_file` on its own, as
    the build does, which also shows that each includes what it uses."""
    compiler = shutil.which("g++") if hasattr(shutil, "which") else None
    if compiler is None:
        test.skipTest("g++ is not installed: the generated code is not compiled")
    stage = os.environ.get("VANTREL_STAGE_DIR")
    if not stage:
        test.skipTest("VANTREL_STAGE_DIR is not set: no build to compile against")
    generated = os.path.join(os.path.dirname(os.path.abspath(stage)), "src", "generated")
    sources = generated_sources(output)
    if not each_file:
        with open(os.path.join(output, "all_sources.cxx"), "w") as handle:
            handle.write("".join('#include "%s"\n' % name for name in sources))
        sources = ["all_sources.cxx"]
    for name in sources:
        command = [compiler, "-x", "c++", "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                   "-I" + output, "-I" + sysconfig.get_paths()["include"], "-I" + os.path.join(ROOT, "src"),
                   "-I" + generated, os.path.join(output, name)]
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        messages = process.communicate()[0].decode("utf-8", "replace")
        test.assertEqual(process.returncode, 0, name + ":\n" + messages)


class GeneratedCatalogue(object):
    """Mixin: generates CLASSES (registered as REGISTERED) into a temporary
    directory once per test class and reads the generated files."""

    CLASSES = None
    REGISTERED = ("Holder",)
    # The catalogue file whose generated files the tests read.
    STEM = "sample"

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="wrapgen_")
        cls.catalogue = os.path.join(cls.work, "catalogue")
        cls.output = os.path.join(cls.work, "generated")
        os.mkdir(cls.catalogue)
        write_catalogue(cls.catalogue, cls.CLASSES, cls.REGISTERED)
        cls.status, cls.messages = generate(cls.catalogue, cls.output)
        if cls.status == 0:
            cls.source = read(cls.output, "classes_%s.cpp" % cls.STEM)
            cls.header = read(cls.output, "classes_%s.h" % cls.STEM)
            cls.rows = read(cls.output, "class_rows.inc")
            cls.standin = read(cls.output, "standin_%s.cpp" % cls.STEM)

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
            self.assertIn("extern PyTypeObject %s_Type;" % name[1:], self.header)
        items = function_body(self.source, "PyObject* Holder_method_items(")
        self.assertIn("get<void* (*)(void*)>(1)(handle_of(self))", items)
        self.assertIn("return handle_result(&ArrayWrapper_23DE84C0_Type, ", items)
        poses = function_body(self.source, "PyObject* Holder_method_poses(")
        self.assertIn("get<vantrel::HandleRef (*)(void*)>(2)(handle_of(self))", poses)
        self.assertIn("return handle_ref_result(&IListWrapper_F77919C5_Type, ", poses)
        self.assertIn("slot|call_000_Items|method|items|h|handle:_ArrayWrapper_23DE84C0", self.standin)
        self.assertIn("slot|call_000_Poses|method|poses|h|handleref:_IListWrapper_F77919C5", self.standin)

    def test_string_record_starts_as_none(self):
        # string_from_python sets only the length for None: the record
        # starts as the null string {-1, 0, null}.
        codec = function_body(self.source, "PyObject* Holder_method_codec(")
        self.assertIn("vantrel::StringRef name_arg{-1, 0, nullptr};", codec)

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
        self.assertIn("make_readiness(&IStore_binding_table(), {depends_on<&IDisposableWrapper_binding_table>()});",
                      self.source)
        self.assertIn("make_readiness(&IVertexStore_binding_table(), {depends_on<&IDisposableWrapper_binding_table>(), "
                      "depends_on<&IStore_binding_table>()});", self.source)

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


UNTYPED_ARRAY = """\
class Holder reference zantor.vantrel
    bridge  %(ns)sWrpCs_Holder_0A1B2C3D
    tail    reference
    slots   6
    call_000_Load           method load             (array: Array)
""" % {"ns": NS}


class GeneratedUntypedArray(GeneratedCatalogue, unittest.TestCase):
    """The untyped .NET array argument: a HandleRef the interop converter fills."""

    CLASSES = UNTYPED_ARRAY

    def test_argument(self):
        body = function_body(self.source, "PyObject* Holder_method_load(")
        self.assertIn("HandleRef array_arg{0, nullptr};", body)
        self.assertIn("ArrayWrapper_from_python, &array_arg", body)
        self.assertIn("slot|call_000_Load|method|load|h,ref:System.Array|void", self.standin)

    def test_compiles(self):
        compile_generated(self, self.output)


WORDS = """\
collection _ArrayWrapper_23DE84C0
collection _ListWrapper_B3A70401
collection _IListWrapper_6FDAD6C7
collection _IColWrapper_4F7AD9B1
collection _IterWrapper_A8761733
collection _ArrayWrapper_4FC011C9
argtable SiApiArray_F99DC78D
argtable SiApiList_289FE3BD
argtable SiApiEnumerable_690D13E3
argtable SiApiEnumerable_A8761733

class Gadget reference zantor.vantrel
    bridge  %(ns)sWrpCs_Gadget_1F2E3D4C
    tail    reference
    enumerable A8761733
    slots   22
    ctor_000_Gadget         ctor                    (kind: Type, name: str)
    call_000_Open           method open             (stream: Stream) -> Stream
    call_000_Fill           method fill             (values: _ArrayWrapper_23DE84C0, names: _ListWrapper_B3A70401)
    call_001_Fill           method fill             (points: _IListWrapper_6FDAD6C7)
    call_002_Fill           method fill             (colors: SiApiArray_F99DC78D, values: SiApiList_289FE3BD)
    call_003_Fill           method fill             (uvs: SiApiEnumerable_690D13E3)
    call_004_Fill           method fill             (points: SiApiEnumerable_A8761733)
    call_000_Convert        method convert          (kind: Type, data: bytes) -> Type
    call_000_Count          method count            -> int32?
    call_000_Indices        method indices          (out result: _ArrayWrapper_4FC011C9)
    call_000_Items          method items            -> _IColWrapper_4F7AD9B1
    get_Up                  get up                  -> Axis?
    set_Up                  set up                  (value: Axis?)
    get_Fold                get fold                -> bool?
    set_Fold                set fold                (value: bool?)
    get_Created             get created             -> datetime?
    set_Created             set created             (value: datetime?)

class Layout reference zantor.vantrel
    bridge  %(ns)sWrpCs_Layout_2A3B4C5D
    tail    reference
    enumerable 6011DAA4
    slots   5
""" % {"ns": NS}


def lines_of(text):
    return [line.strip() for line in text.split("\n") if line.strip()]


class GeneratedWords(GeneratedCatalogue, unittest.TestCase):
    """Every type word the subsystems build on, in one class: streams, .NET
    types, the collection argument forms A to D, argument-only tables,
    optional results and arguments, out collections and iteration."""

    CLASSES = WORDS
    REGISTERED = ("Gadget", "Layout")

    @classmethod
    def setUpClass(cls):
        super(GeneratedWords, cls).setUpClass()
        if cls.status == 0:
            cls.enumerables = read(cls.output, "enumerables.cpp")

    def test_stream_argument_and_result(self):
        body = function_body(self.source, "PyObject* Gadget_method_open(")
        self.assertIn("HandleRef stream_arg{0, nullptr};", body)
        self.assertIn("StreamWrapper_from_python, &stream_arg", body)
        self.assertIn("return stream_result(Gadget_binding_table().get<vantrel::HandleRef (*)(void*, "
                      "const vantrel::HandleRef*)>(1)(handle_of(self), &stream_arg));", body)
        self.assertIn('#include "interop/stream_types.h"', self.source)
        self.assertIn("slot|call_000_Open|method|open|h,ref:System.IO.Stream|handleref:System.IO.Stream", self.standin)

    def test_type_argument_is_released_after_the_call_and_on_a_failed_parse(self):
        body = lines_of(function_body(self.source, "PyObject* Gadget_method_convert("))
        at = body.index("TypeArgRef kind_arg{nullptr, nullptr};")
        self.assertEqual(body[at + 1], "unsigned char data_arg_view[kBufferViewSize] = {};")
        parse = body.index('if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&O&", keyword_list(keywords), '
                           'Type_or_class_from_python, &kind_arg, bytes_from_python, &data_arg)) {')
        # A later argument that fails leaves the type object to the cleanup.
        self.assertEqual(body[parse + 1:parse + 4], ["Py_XDECREF(kind_arg.held);", "release_byte_buffer(data_arg);",
                                                     "return nullptr;"])
        call = body.index("const auto result = Gadget_binding_table().get<void* (*)(void*, void*, "
                          "const vantrel::ByteBufferRef*)>(7)(handle_of(self), kind_arg.handle, &data_arg);")
        self.assertEqual(body[call + 1:call + 4], ["Py_XDECREF(kind_arg.held);", "release_byte_buffer(data_arg);",
                                                   "return type_result(result);"])
        init = lines_of(function_body(self.source, "int Gadget_init("))
        self.assertEqual(init[-3:], ["Py_XDECREF(kind_arg.held);", "return finish_constructor(self, handle);", "}"])
        self.assertIn("slot|call_000_Convert|method|convert|h,obj:System.Type,bytes|obj:System.Type", self.standin)

    def test_collection_arguments_of_forms_a_and_b(self):
        fill = function_body(self.source, "PyObject* Gadget_method_fill(")
        for converter, name in (("ArrayWrapper_23DE84C0", "values"), ("ListWrapper_B3A70401", "names"),
                                ("IListWrapper_6FDAD6C7", "points")):
            self.assertIn("%s_from_python, &%s_arg" % (converter, name), fill)
        for converter, template, text, handle in (
                ("ArrayWrapper_23DE84C0", "array_argument_from_python", "Array", "ClrHandle handle"),
                ("ListWrapper_B3A70401", "array_argument_from_python", "List", "ClrHandle handle"),
                ("IListWrapper_6FDAD6C7", "ilist_argument_from_python", "IList", "const HandleRef* reference")):
            traits = function_body(self.source, "struct %s_argument {" % converter)
            self.assertIn("static PyTypeObject* type() { return &%s_Type; }" % converter, traits)
            self.assertIn("static int ensure_ready() { return %s_ensure_ready(); }" % converter, traits)
            self.assertIn('static constexpr const char* kTypeText = "%s";' % text, traits)
            self.assertIn("return %s<%s_argument>(object, out);" % (template, converter), self.source)
            # What the generic collections supply for it.
            for declaration in ("int %s_ensure_ready();" % converter,
                                "int32_t %s_is_assignable(%s);" % (converter, handle),
                                "int %s_from_python(PyObject* object, void* out);" % converter):
                self.assertIn(declaration, self.header)
        # Types never taken as arguments get no converter.
        for name in ("_IColWrapper_4F7AD9B1", "_ArrayWrapper_4FC011C9", "_IterWrapper_A8761733"):
            self.assertIn("extern PyTypeObject %s_Type;" % name[1:], self.header)
            self.assertNotIn(name[1:] + "_from_python", self.header + self.source)
        self.assertIn("slot|call_001_Fill|method|fill|h,ref:_IListWrapper_6FDAD6C7|void", self.standin)

    def test_argument_only_tables(self):
        for name, template, text, handle in (
                ("SiApiArray_F99DC78D", "array_argument_from_python", "Array", "ClrHandle"),
                ("SiApiList_289FE3BD", "array_argument_from_python", "List", "ClrHandle")):
            self.assertIn('static const BindingTable<1> table = make_binding_table("Zantor.WrpGen.Generic.%s", '
                          'names);' % name, function_body(self.source, "const BindingTable<1>& %s_binding_table() {"
                                                          % name))
            traits = function_body(self.source, "struct %s_argument {" % name)
            self.assertIn("static PyTypeObject* type() { return nullptr; }", traits)
            self.assertIn("return ensure_type_ready(%s_readiness());" % name, traits)
            self.assertIn("return %s_binding_table().get<int32_t (*)(%s)>(0)(handle);" % (name, handle), traits)
            self.assertIn('kTypeText = "%s";' % text, traits)
            self.assertIn("return %s<%s_argument>(object, out);" % (template, name), self.source)
            self.assertIn("make_readiness(&%s_binding_table(), {});" % name, self.source)
            self.assertIn("class|Zantor.WrpGen.Generic.%s|Zantor.WrpGen.Generic.%s|argtable|-" % (name, name),
                          self.standin)
            self.assertIn("slot|btp_IsAssignable|btp||obj:Zantor.WrpGen.Generic.%s|i32" % name, self.standin)
        # An IEnumerable table alone binds btp_IsAssignable; with an iterated
        # class of its hash, GetEnumerator first.
        for hash_, names, index in (("690D13E3", '"btp_IsAssignable"', 0),
                                    ("A8761733", '"GetEnumerator", "btp_IsAssignable"', 1)):
            name = "SiApiEnumerable_" + hash_
            self.assertIn("static const char* const names[] = {%s};" % names,
                          function_body(self.enumerables, "SiApiEnumerable_%s_binding_table() {" % hash_))
            traits = function_body(self.source, "struct %s_argument {" % name)
            self.assertIn("return %s_binding_table().get<int32_t (*)(const HandleRef*)>(%d)(reference);"
                          % (name, index), traits)
            self.assertIn('kTypeText = "IEnumerable";', traits)
            self.assertIn("return enumerable_argument_from_python<%s_argument>(object, out);" % name, self.source)
            self.assertIn("slot|btp_IsAssignable|btp||ref:Zantor.WrpGen.Generic.%s|i32" % name, self.standin)
        self.assertIn('#include "enumerables.h"', self.source)

    def test_optional_results(self):
        for function, c_type, box, code in (
                ("PyObject* Gadget_method_count(", "vantrel::OptionalInt32 (*)(void*)", "optional_int_result(",
                 "slot|call_000_Count|method|count|h|opt:i32"),
                ("PyObject* Gadget_get_up(", "vantrel::OptionalInt32 (*)(void*)",
                 "optional_enum_result(EnumId::Axis, ", "slot|get_Up|get|up|h|opt:enum:Axis:i32"),
                ("PyObject* Gadget_get_fold(", "vantrel::OptionalBool (*)(void*)", "optional_bool_result(",
                 "slot|get_Fold|get|fold|h|opt:u8"),
                ("PyObject* Gadget_get_created(", "vantrel::OptionalObject (*)(void*)", "optional_object_result(",
                 "slot|get_Created|get|created|h|optpyobj:datetime")):
            body = function_body(self.source, function)
            self.assertIn("return " + box + "Gadget_binding_table().get<%s>" % c_type, body)
            self.assertIn(code, self.standin)

    def test_optional_arguments(self):
        for name, local, converter, c_type, passed, code in (
                ("up", "int32_t value_arg_value = 0;", "Axis_unbox_optional", "vantrel::OptionalInt32",
                 "optional_int32_of(value_arg)", "opt:enum:Axis:i32"),
                ("fold", "OptionalBool value_arg{0, 0};", "bool_from_python_optional", "vantrel::OptionalBool",
                 "value_arg", "opt:u8"),
                ("created", "OptionalDateTime value_arg{0, 0};", "datetime_from_python_optional",
                 "const vantrel::OptionalDateTime*", "&value_arg", "optdate")):
            body = function_body(self.source, "int Gadget_set_%s(" % name)
            self.assertIn(local, body)
            self.assertIn("if (!%s(value, &value_arg)) return -1;" % converter, body)
            self.assertIn("get<void (*)(void*, %s)>" % c_type, body)
            self.assertIn("(handle_of(self), %s);" % passed, body)
            self.assertIn("slot|set_%s|set|%s|h,%s|void" % (name.capitalize(), name, code), self.standin)

    def test_out_collection_released_when_the_call_fails(self):
        body = lines_of(function_body(self.source, "PyObject* Gadget_method_indices("))
        self.assertIn("ClrHandle result_out = nullptr;", body)
        self.assertIn("out_list_from_python, &result_arg)) {", body[body.index("PyObject* result_arg = nullptr;") + 3])
        at = body.index("PyObject* value = none_result();")
        self.assertEqual(body[at + 1:at + 4], ["if (value == nullptr) {", "release_handle_if_any(result_out);",
                                               "return nullptr;"])
        self.assertIn("if (store_out(result_arg, box_handle(&ArrayWrapper_4FC011C9_Type, result_out)) < 0) {", body)
        self.assertIn("slot|call_000_Indices|method|indices|h,out:obj:_ArrayWrapper_4FC011C9|void", self.standin)

    def test_iteration_through_the_declared_iterator(self):
        self.assertIn("type.tp_iter = enumerable_iter<&SiApiEnumerable_A8761733_binding_table, "
                      "&IterWrapper_A8761733_Type>;", function_body(self.source, "PyTypeObject make_Gadget_type() {"))
        layout = function_body(self.source, "PyTypeObject make_Layout_type() {")
        self.assertNotIn("tp_iter =", layout)
        self.assertIn("// tp_iter: _IterWrapper_6011DAA4 is not declared yet.", layout)
        self.assertIn("make_readiness(&Gadget_binding_table(), "
                      "{depends_on<&SiApiEnumerable_A8761733_binding_table>()});", self.source)

    def test_compiles(self):
        compile_generated(self, self.output)


UNAVAILABLE = """\
class Waiting reference zantor.vantrel
    bridge  %(ns)sWrpCs_Waiting_6A7B8C9D
    tail    reference
    slots   9
    disabled ctor_000_Waiting SiApiList_3F98BF94 argument (generic lists)
    disabled ctor_001_Waiting Later argument
    ctor_000_Waiting        ctor                    (name: str, items: SiApiList_3F98BF94)
    ctor_001_Waiting        ctor                    (thing: Later, items: SiApiList_3F98BF94)
    get_Name                get name                -> str
    set_Name                set name                (value: str)

class Parked reference zantor.vantrel
    bridge  %(ns)sWrpCs_Parked_0E1F2A3B
    tail    reference
    slots   6
    disabled ctor_000_Parked kept back with the overloads it shares "routing" with
    ctor_000_Parked         ctor                    (name: str)

class Partly reference zantor.vantrel
    bridge  %(ns)sWrpCs_Partly_4C5D6E7F
    tail    reference
    slots   7
    disabled ctor_001_Partly SiApiList_3F98BF94 argument
    ctor_000_Partly         ctor                    ()
    ctor_001_Partly         ctor                    (items: SiApiList_3F98BF94)
""" % {"ns": NS}


class GeneratedUnavailableConstructors(GeneratedCatalogue, unittest.TestCase):
    """A class whose every constructor overload is disabled has constructors,
    none usable yet: it raises NotImplementedError naming the types they wait
    for (or, when every type has a word, why they are kept back), never the
    "no available constructor" of a class without any."""

    CLASSES = UNAVAILABLE
    REGISTERED = ("Waiting", "Parked", "Partly")

    def test_missing_types_are_named(self):
        init = lines_of(function_body(self.source, "int Waiting_init("))
        self.assertEqual(init, ["int Waiting_init(PyObject*, PyObject*, PyObject*) {",
                                'PyErr_SetString(PyExc_NotImplementedError, "the constructor of '
                                "'zantor.vantrel.Waiting' needs SiApiList_3F98BF94, Later, which are not wrapped "
                                'yet");',
                                "return -1;"])
        make = function_body(self.source, "PyTypeObject make_Waiting_type() {")
        self.assertIn("type.tp_init = Waiting_init;", make)
        self.assertIn("type.tp_new = class_new<Waiting_ensure_ready, 0>;", make)
        # The class stays a class of its own: members, converter, slots.
        self.assertIn("PyObject* Waiting_get_name(", self.source)
        self.assertIn("int Waiting_from_python(PyObject* object, void* out);", self.header)
        self.assertIn('"ctor_000_Waiting",', self.source)

    def test_reasons_when_every_type_is_known(self):
        init = function_body(self.source, "int Parked_init(")
        self.assertIn('PyErr_SetString(PyExc_NotImplementedError, "the constructor of \'zantor.vantrel.Parked\' '
                      'is not available yet: kept back with the overloads it shares \\"routing\\" with");', init)

    def test_a_usable_overload_is_kept(self):
        init = function_body(self.source, "int Partly_init(")
        self.assertNotIn("NotImplementedError", init)
        self.assertIn("return finish_constructor(self, ", init)
        self.assertNotIn("items_arg", init)
        self.assertNotIn("init_without_constructor", self.source)

    def test_compiles(self):
        compile_generated(self, self.output)


# The catalogue in files whose names sort against the order of their
# dependencies: bases, outer classes and re-bound interfaces of later files.
WAITING = """\
class Loader reference zantor.vantrel
    bridge  %(ns)sWrpCs_Loader_5A5A5A5A
    tail    reference
    slots   14
    disabled ctor_001_Loader LoadOptions argument (later)
    disabled call_001_Open LoadOptions argument (later)
    disabled call_002_Open _ListWrapper_0BADF00D argument (later)
    disabled call_000_Render Camera argument (later)
    disabled call_001_Reset Camera argument (later)
    ctor_000_Loader         ctor
    ctor_001_Loader         ctor                    (options: LoadOptions)
    call_000_Open           method open             (stream: Stream)
    call_001_Open           method open             (file_name: str, kind: Type, options: LoadOptions)
    call_002_Open           method open             (items: _ListWrapper_0BADF00D)
    call_003_Open           method open             (file_name: str)
    call_000_Render         method render           (camera: Camera)
    call_000_Reset          method reset            ()
    call_001_Reset          method reset            (camera: Camera)
""" % {"ns": NS}


class GeneratedWaitingOverloads(GeneratedCatalogue, unittest.TestCase):
    """A disabled overload that waits for a class not catalogued yet keeps its
    place in its member's dispatch: parsed for its failure text, never
    called. One that waits for a generic collection is left out, and so is a
    member without an active overload."""

    CLASSES = WAITING
    REGISTERED = ("Loader",)

    @staticmethod
    def dispatch(body):
        """The overload blocks of a member, in order: ('parse', slot) or ('refuse', delegate)."""
        steps = []
        for match in re.finditer(r"overloads\.parse\(.*\n.*get<[^>]*>\((\d+)\)|// (\w+) waits for its types", body):
            steps.append(("parse", int(match.group(1))) if match.group(1) else ("refuse", match.group(2)))
        return steps

    def test_constructor(self):
        init = function_body(self.source, "int Loader_init(")
        self.assertEqual(self.dispatch(init), [("parse", 0), ("refuse", "ctor_001_Loader")])
        self.assertIn("if (overloads.parse(keywords)) {", init)
        self.assertIn('WaitingClass options_arg{"LoadOptions"};', init)
        self.assertIn("overloads.refuse(keywords, waiting_class_from_python, &options_arg);", init)
        # The blocks run again only for the texts of a failed call.
        self.assertIn("Overloads overloads(args, kwargs);\n    do {\n", init)
        self.assertTrue(init.endswith("\n    } while (overloads.again());\n    return overloads.fail_int();"), init)

    def test_method_overloads(self):
        open_ = function_body(self.source, "PyObject* Loader_method_open(")
        self.assertEqual(self.dispatch(open_), [("parse", 2), ("refuse", "call_001_Open"), ("parse", 5)])
        waiting = open_[open_.index("// call_001_Open"):]
        waiting = waiting[:waiting.index("\n        }")]
        self.assertIn('static const char* const keywords[] = {"file_name", "kind", "options", nullptr};', waiting)
        self.assertIn("overloads.refuse(keywords, string_from_python, &file_name_arg, "
                      "Type_or_class_from_python, &kind_arg, waiting_class_from_python, &options_arg);", waiting)
        # What the parse took before the waiting argument refused is released.
        self.assertIn("Py_XDECREF(kind_arg.held);", waiting)
        self.assertNotIn("items_arg", open_)

    def test_members_and_flags(self):
        self.assertEqual(method_table(self.source, "Loader"),
                         ["open", "reset"] + GeneratedInterfaceWrappers.BRIDGES[:-1])
        self.assertNotIn("Loader_method_render", self.source)
        # One active overload with no arguments, and one waiting: a dispatch.
        self.assertIn('VANTREL_METHOD("reset", Loader_method_reset, METH_VARARGS | METH_KEYWORDS),', self.source)
        reset = function_body(self.source, "PyObject* Loader_method_reset(")
        self.assertEqual(self.dispatch(reset), [("parse", 7), ("refuse", "call_001_Reset")])

    def test_standin_lines(self):
        self.assertIn("slot|call_001_Open|method|open|h,str,obj:System.Type,unknown:LoadOptions|void", self.standin)
        self.assertIn("slot|ctor_001_Loader|ctor||unknown:LoadOptions|handle:Zantor.Vantrel.Loader", self.standin)

    def test_compiles(self):
        compile_generated(self, self.output)


CROSS_FILE = {
    "a_entities.cat": """\
class Entity2 reference zantor.vantrel
    bridge  %(ns)sWrpCs_Entity2_11111111
    base    SceneThing
    tail    reference
    slots   6
    call_000_Attach         method attach           (thing: SceneThing+Part) -> SceneThing

class SceneThing+Part reference zantor.vantrel
    bridge  %(ns)sWrpCs_Part_22222222
    tail    reference
    slots   5

class IWideStore interface-wrapper zantor.vantrel
    bridge  %(ns)sWrpCs_IWideSto_33333333
    base    IStore
    tail    interface-wrapper
    slots   6
    get_Width               get width               -> int32
""" % {"ns": NS},
    "z_scene.cat": """\
class SceneThing reference zantor.vantrel
    bridge  %(ns)sWrpCs_SceneThi_44444444
    tail    reference
    slots   6
    get_Name                get name                -> str
""" % {"ns": NS} + WRAPPERS.split("class IVertexStore")[0].replace("-> IVertexStore", "-> IWideStore"),
}


class GeneratedAcrossFiles(GeneratedCatalogue, unittest.TestCase):
    """Bases, outer classes and re-bound interfaces may lie in any file, also
    in one whose name sorts later; the registration order stays that of
    registration.txt."""

    CLASSES = CROSS_FILE
    REGISTERED = ("SceneThing", "Entity2", "IStore", "IWideStore")
    STEM = "z_scene"

    @classmethod
    def setUpClass(cls):
        super(GeneratedAcrossFiles, cls).setUpClass()
        if cls.status == 0:
            cls.first = read(cls.output, "classes_a_entities.cpp")

    def test_dependencies_are_included(self):
        self.assertIn('#include "classes_z_scene.h"', self.first)
        self.assertIn("make_readiness(&Entity2_binding_table(), {depends_on<&SceneThing_readiness>()});", self.first)
        self.assertIn("type.tp_base = &SceneThing_Type;", self.first)

    def test_rebound_members_across_files(self):
        for declaration in ("PyObject* IStore_method_merge(PyObject* self, PyObject* args, PyObject* kwargs);",
                            "PyObject* IStore_get_size(PyObject* self, void* closure);",
                            "int IStore_set_size(PyObject* self, PyObject* value, void* closure);"):
            self.assertIn(declaration, self.header)
        getset = function_body(self.first, "PyGetSetDef IWideStore_getset[] = {")
        self.assertIn('{slot_name("size"), IStore_get_size, IStore_set_size, nullptr, nullptr},', getset)
        self.assertIn('VANTREL_METHOD("merge", IStore_method_merge, METH_VARARGS | METH_KEYWORDS),',
                      function_body(self.first, "PyMethodDef IWideStore_methods[] = {"))

    def test_registration_order(self):
        rows = [line.split(", ")[2] for line in self.rows.split("\n") if "_Type," in line and "kRoot" in line]
        self.assertEqual(rows[:5], ['"SceneThing"', '"Part"', '"Entity2"', '"IStore"', '"IWideStore"'])

    def test_compiles(self):
        compile_generated(self, self.output, each_file=True)


GENERIC_CLASSES = """\
class Holder reference zantor.vantrel
    bridge  %(ns)sWrpCs_Holder_0A1B2C3D
    tail    reference
    enumerable BA8236A1
    slots   8
    call_000_Children       method children         -> _IListWrapper_BA8236A1&
    call_000_Adopt          method adopt            (nodes: _IListWrapper_BA8236A1)
    call_000_Clips          method clips            -> _IListWrapper_620C2E03
""" % {"ns": NS}

GENERIC_DATA = """\
# lists, iterators, tables
ilist      BA8236A1  Holder                class
ilist      620C2E03  AnimationClip         class
ilist      AF20E5E5  BindPoint             class  shared-collection
iter       BA8236A1  Holder                class
iter       620C2E03  AnimationClip         class
iter       AF20E5E5  BindPoint             class
iter       1C150A13  int32
iter       B3A70401  str
iter       269F2716  ITextureDecoder       interface
iter       A8761733  Vector3               value
iter       E2EB6BB6  _ArrayWrapper_1C150A13
enumerable BA8236A1  GetEnumerator
enumerable 620C2E03  GetEnumerator
enumerable AF20E5E5  GetEnumerator
enumerable 1C150A13  GetEnumerator
enumerable B3A70401  GetEnumerator
enumerable 269F2716  GetEnumerator
enumerable A8761733  GetEnumerator btp_IsAssignable
enumerable E2EB6BB6  GetEnumerator
enumerable 690D13E3  btp_IsAssignable
"""

VECTOR3 = """\
class Vector3 value zantor.vantrel.utilities
    bridge  %(ns)sWrpNs_Utilities.WrpCs_Vector3_9F231F2D
    tail    vector
    slots   8
""" % {"ns": NS}


VALUE_DATA = GENERIC_DATA + """\
ilist      1C150A13  int32
list       B3A70401  str
array      1C150A13  int32
array      23DE84C0  double
array      A8761733  Vector3               value
array      E2EB6BB6  _ArrayWrapper_1C150A13
icol       AF20E5E5  BindPoint             class
iter       23DE84C0  double
enumerable 23DE84C0  GetEnumerator
"""


class GeneratedValueFamilies(GeneratedCatalogue, unittest.TestCase):
    """The List, array and ICollection families and the ILists of values:
    each line gives its type over the element trait of its element, its
    tables, its argument converter and its stand-in bridge class."""

    CLASSES = {"sample.cat": GENERIC_CLASSES, "vector.cat": VECTOR3, "generic.txt": VALUE_DATA}

    @classmethod
    def setUpClass(cls):
        super(GeneratedValueFamilies, cls).setUpClass()
        if cls.status == 0:
            cls.files = dict((name, read(cls.output, name + ".cpp")) for name in (
                "generic_list", "generic_array", "generic_icol", "generic_ilist", "generic_ilist_values",
                "standin_generic"))
            cls.generic_header = read(cls.output, "generic.h")

    def test_status(self):
        self.assertEqual(self.status, 0, self.messages)

    def test_element_traits(self):
        f = self.files
        self.assertIn("using ListWrapper_B3A70401_traits = GenericValueListTraits<StringElement, "
                      "&ListWrapper_B3A70401_binding_table, &ListWrapper_B3A70401_Type, "
                      "&ListWrapper_B3A70401_ensure_ready>;", f["generic_list"])
        self.assertIn("GenericArrayTraits<NumberElement<DoubleValue, double_from_python>, "
                      "&ArrayWrapper_23DE84C0_binding_table", f["generic_array"])
        self.assertIn("GenericArrayTraits<RefElement<&Vector3_Type, Vector3_from_python>,", f["generic_array"])
        self.assertIn("GenericArrayTraits<RefElement<&ArrayWrapper_1C150A13_Type, ArrayWrapper_1C150A13_from_python>,",
                      f["generic_array"])
        self.assertIn("GenericListTraits<NumberElement<Int32Value, int32_from_python>,", f["generic_ilist_values"])
        self.assertNotIn("IListWrapper_1C150A13", f["generic_ilist"])
        self.assertIn("GenericCollectionTraits<PendingElement<kPending_BindPoint>, &IColWrapper_AF20E5E5_binding_table",
                      f["generic_icol"])

    def test_tables_and_readiness(self):
        f = self.files
        self.assertIn('make_binding_table("Zantor.WrpGen.Generic.SiApiList_B3A70401", kGenericValueListNames)',
                      f["generic_list"])
        self.assertIn("make_readiness(&ArrayWrapper_23DE84C0_binding_table(), {depends_on<&ArrayWrapper_readiness>(), "
                      "depends_on<&SiApiEnumerable_23DE84C0_binding_table>()})", f["generic_array"])
        # The ICollection defines the table its IList shares.
        self.assertIn("const BindingTable<12>& IColWrapper_AF20E5E5_binding_table() {", f["generic_icol"])
        self.assertNotIn("IColWrapper_AF20E5E5_binding_table() {", f["generic_ilist"])

    def test_converters(self):
        for name, what in (("ListWrapper_B3A70401", "List"), ("ArrayWrapper_23DE84C0", "Array")):
            self.assertIn("int %s_from_python(PyObject* object, void* out);" % name, self.generic_header)
            self.assertIn('static constexpr const char* kTypeText = "%s";' % what,
                          self.files["generic_list" if what == "List" else "generic_array"])
        self.assertIn("int32_t ArrayWrapper_23DE84C0_is_assignable(ClrHandle handle);", self.generic_header)
        self.assertIn("int32_t IColWrapper_AF20E5E5_is_assignable(const HandleRef* reference);", self.generic_header)

    def test_standin_classes(self):
        standin = self.files["standin_generic"]
        for line in ("class|Zantor.WrpGen.Generic.SiApiList_B3A70401|System.Collections.Generic.List`1[System.String]"
                     "|generic|-",
                     "class|Zantor.WrpGen.Generic.SiApiArray_23DE84C0|System.Double[]|generic|-",
                     "slot|SqGetItemNoCheck|method||h,i32|f64",
                     "slot|SqGetItem|method||h,i32,out:pyobj:str|i32",
                     "slot|btp_CastAs|btp||obj:System.Double[],out:obj:System.Double[]|i32",
                     "slot|Add|method||h,str|void",
                     "slot|SqContains|method||h,ref:Zantor.Vantrel.Utilities.Vector3|i32"):
            self.assertIn(line, standin)


class GeneratedGeneric(GeneratedCatalogue, unittest.TestCase):
    """The generic collections of generic.txt: one table of hashes gives the
    list and iterator types, their tables and readiness, the enumerable
    tables, the registration rows and the stand-in's bridge classes."""

    CLASSES = {"sample.cat": GENERIC_CLASSES, "vector.cat": VECTOR3, "generic.txt": GENERIC_DATA}
    REGISTERED = ("Holder",)

    @classmethod
    def setUpClass(cls):
        super(GeneratedGeneric, cls).setUpClass()
        if cls.status == 0:
            cls.generic_header = read(cls.output, "generic.h")
            cls.lists = read(cls.output, "generic_ilist.cpp")
            cls.iterators = read(cls.output, "generic_iter.cpp")
            cls.enumerables = read(cls.output, "enumerables.cpp")
            cls.generic_standin = read(cls.output, "standin_generic.cpp")

    def test_element_traits(self):
        # A catalogued class is its element; a class that is not is pending,
        # named by the module registration.txt gives it.
        self.assertIn("using IListWrapper_BA8236A1_traits = GenericListTraits<HandleElement<&Holder_Type, "
                      "Holder_from_python>, &IListWrapper_BA8236A1_binding_table, "
                      "&SiApiCntCollection_BA8236A1_binding_table, &IListWrapper_BA8236A1_Type, "
                      "&IListWrapper_BA8236A1_ensure_ready>;", self.lists)
        self.assertIn('inline constexpr char kPending_AnimationClip[] = "zantor.vantrel.animation.AnimationClip";',
                      self.generic_header)
        self.assertIn("GenericListTraits<PendingElement<kPending_AnimationClip>,", self.lists)

    def test_a_pending_element_becomes_its_class_once_catalogued(self):
        clip = """\
class AnimationClip reference zantor.vantrel.animation
    bridge  %sWrpNs_Animation.WrpCs_Animatio_11223344
    tail    reference
    slots   5
""" % NS
        work = tempfile.mkdtemp(prefix="wrapgen_")
        try:
            # (registration.txt lists AnimationClip already)
            write_catalogue(work, dict(self.CLASSES, **{"animation.cat": clip}), ("Holder",))
            output = os.path.join(work, "generated")
            status, messages = generate(work, output, in_process=True)
            self.assertEqual(status, 0, messages)
            lists, iterators = read(output, "generic_ilist.cpp"), read(output, "generic_iter.cpp")
            header = read(output, "generic.h")
        finally:
            shutil.rmtree(work)
        self.assertIn("GenericListTraits<HandleElement<&AnimationClip_Type, AnimationClip_from_python>,", lists)
        self.assertIn("GenericIterator<WrapperRule<ClassHandleElement<&AnimationClip_Type>>,", iterators)
        self.assertNotIn("kPending_AnimationClip", header)

    def test_iterator_rules(self):
        rules = {"BA8236A1": "WrapperRule<ClassHandleElement<&Holder_Type>>",
                 "620C2E03": "WrapperRule<PendingElement<kPending_AnimationClip>>",
                 "1C150A13": "NumberRule<Int32Value>", "B3A70401": "FinishedRule",
                 "269F2716": "BoundInterfaceRule<InterfaceId::ITextureDecoder>",
                 "A8761733": "WrapperRule<ClassHandleElement<&Vector3_Type>>",
                 "E2EB6BB6": "WrapperRule<PendingElement<kPending_ArrayWrapper_1C150A13>>"}
        for hash_, rule in rules.items():
            self.assertIn("PyTypeObject IterWrapper_%s_Type = GenericIterator<%s, &IterWrapper_%s_binding_table, "
                          "&IterWrapper_%s_Type, &IterWrapper_%s_ensure_ready>::make(\"zantor.vantrel._wrpgen._generic"
                          "._IterWrapper_%s\");" % (hash_, rule, hash_, hash_, hash_, hash_), self.iterators)
            self.assertIn("PyObject* SiApiEnumerable_%s_iter(PyObject* self);" % hash_, self.generic_header)

    def test_tables_and_lazy_readiness(self):
        self.assertIn('make_binding_table("Zantor.WrpGen.Generic.SiApiCntList_BA8236A1", kGenericListNames);',
                      self.lists)
        self.assertIn("make_readiness(&IListWrapper_BA8236A1_binding_table(), "
                      "{depends_on<&SiApiCntCollection_BA8236A1_binding_table>(), "
                      "depends_on<&SiApiEnumerable_BA8236A1_binding_table>()});", self.lists)
        # The list that shares its collection table with an ICollection wrapper.
        self.assertIn("const BindingTable<12>& IColWrapper_AF20E5E5_binding_table() {", self.lists)
        self.assertIn('"Zantor.WrpGen.Generic.SiApiCntCollection_AF20E5E5", kGenericSharedCollectionNames', self.lists)
        self.assertIn("make_readiness(&IterWrapper_1C150A13_binding_table(), "
                      "{depends_on<&IDisposableWrapper_binding_table>()});", self.iterators)
        self.assertIn('static const char* const names[] = {"GetEnumerator", "btp_IsAssignable"};',
                      function_body(self.enumerables, "const BindingTable<2>& SiApiEnumerable_A8761733_binding_table"))
        self.assertIn('static const char* const names[] = {"btp_IsAssignable"};',
                      function_body(self.enumerables, "const BindingTable<1>& SiApiEnumerable_690D13E3_binding_table"))

    def test_uses_by_the_classes(self):
        self.assertIn("type.tp_iter = SiApiEnumerable_BA8236A1_iter;", self.source)
        self.assertIn("return handle_ref_result(&IListWrapper_BA8236A1_Type, ", self.source)
        self.assertIn("return handle_result(&IListWrapper_620C2E03_Type, ", self.source)
        # An argument of the form B: its converter with the generic types.
        self.assertIn("int IListWrapper_BA8236A1_from_python(PyObject* object, void* out);", self.generic_header)
        self.assertIn("return ilist_argument_from_python<IListWrapper_BA8236A1_argument>(object, out);", self.lists)
        self.assertNotIn("IListWrapper_620C2E03_from_python", self.generic_header)
        self.assertIn('#include "generic.h"', self.source)

    def test_registration_rows(self):
        rows = [line for line in self.rows.split("\n") if "kGeneric" in line]
        names = [row.split(", ")[2].strip('"') for row in rows]
        with open(os.path.join(CATALOGUE, "registration.txt")) as handle:
            order = [line.split()[0] for line in handle if line.strip().startswith(("_IListWrapper", "_IterWrapper"))]
        self.assertEqual(names, [name for name in order if name in names])
        self.assertEqual(len(names), 11)
        self.assertIn('{RowKind::ReferenceType, kGeneric, "_IListWrapper_BA8236A1", &IListWrapper_BA8236A1_Type, '
                      'nullptr, nullptr, nullptr, 0},', rows)

    def test_standin_lines(self):
        node_list = "System.Collections.Generic.IList`1[Zantor.Vantrel.Holder]"
        for line in ("class|Zantor.WrpGen.Generic.SiApiCntList_BA8236A1|%s|generic|-" % node_list,
                     "slot|SqGetItem|method||h,i32,out:obj:Zantor.Vantrel.Holder|i32",
                     "slot|MpSetItems|method||h,ref:System.Collections.Generic.IEnumerable`1[Zantor.Vantrel.Holder],"
                     "i32,i32,i32|i32",
                     "slot|btp_IsAssignable|btp||ref:%s|i32" % node_list,
                     "slot|MoveNext|method||h,out:pyobj:str|i32",
                     "slot|MoveNext|method||h,out:ref:Zantor.Vantrel.Render.ITextureDecoder|i32",
                     "class|Zantor.WrpGen.Generic.SiApiEnumerable_690D13E3|"
                     "Zantor.WrpGen.Generic.SiApiEnumerable_690D13E3|generic|-"):
            self.assertIn(line, self.generic_standin)
        self.assertIn("slot|call_000_Children|method|children|h|handleref:%s" % node_list, self.standin)
        self.assertIn("standin_catalogue_generic", read(self.output, "standin_catalogue.inc"))

    def test_compiles(self):
        compile_generated(self, self.output)


class RefusedCatalogue(unittest.TestCase):
    """A catalogue mistake stops the generator with exit status 1 and one
    line, "file:line: fault", never a traceback."""

    # (what, catalogue, registered names, (file, text of the faulty line), text of the fault)
    CASES = [
        ("unknown result type", SAMPLE.replace("collection _ArrayWrapper_23DE84C0\n", ""), ("Holder",),
         ("sample.cat", "call_000_Items "), "call_000_Items: unknown result type '_ArrayWrapper_23DE84C0'"),
        ("unknown argument type", SAMPLE.replace("(name: str)", "(name: Strange)"), ("Holder",),
         ("sample.cat", "call_000_Codec "), "call_000_Codec: unknown type 'Strange'"),
        ("HandleRef result of a class", SAMPLE.replace("-> Holder+Slot", "-> Holder+Slot&"), ("Holder",),
         ("sample.cat", "get_Slot "), "get_Slot: only a collection result comes as a HandleRef ('&')"),
        ("collection argument of no form", "collection _IColWrapper_4F7AD9B1\n" + SAMPLE.replace(
            "(name: str)", "(name: _IColWrapper_4F7AD9B1)"), ("Holder",), ("sample.cat", "call_000_Codec "),
         "_IColWrapper_4F7AD9B1 cannot be an argument"),
        ("argument-only table as a result", "argtable SiApiArray_F99DC78D\n" + SAMPLE.replace(
            "-> ITextureCodec", "-> SiApiArray_F99DC78D"), ("Holder",), ("sample.cat", "call_000_Codec "),
         "SiApiArray_F99DC78D cannot be a result"),
        ("optional out parameter", SAMPLE.replace("(name: str)", "(out name: bool?)"), ("Holder",),
         ("sample.cat", "call_000_Codec "), "an out parameter is not optional"),
        ("out parameter of a setter", SAMPLE.replace("(value: INamedObject)", "(out value: int32)"), ("Holder",),
         ("sample.cat", "set_Named "), "only a method has out parameters"),
        ("optional uint16 argument", SAMPLE.replace("(name: str)", "(name: uint16?)"), ("Holder",),
         ("sample.cat", "call_000_Codec "), "uint16 cannot be an optional argument"),
        ("optional byte-wide enum", SAMPLE.replace("(name: str)", "(name: PropertyFlags?)"), ("Holder",),
         ("sample.cat", "call_000_Codec "), "PropertyFlags cannot be an optional argument"),
        ("optional str result", SAMPLE.replace("(name: str) -> ITextureCodec", "(name: str) -> str?"), ("Holder",),
         ("sample.cat", "call_000_Codec "), "str cannot be an optional result"),
        ("malformed argument-only table", "argtable SiApiThing_F99DC78D\n" + SAMPLE, ("Holder",),
         ("sample.cat", "argtable"), "expected 'argtable' SiApi<Array|List|Enumerable>_<8 hex digits>"),
        ("type declared twice", SAMPLE + "argtable SiApiList_289FE3BD\nargtable SiApiList_289FE3BD\n",
         ("Holder",), ("sample.cat", "argtable SiApiList_289FE3BD", 2), "SiApiList_289FE3BD is declared twice"),
        ("base not catalogued", SAMPLE.replace("    tail    reference\n    slots   14",
                                               "    base    Nowhere\n    tail    reference\n    slots   14"),
         ("Holder",), ("sample.cat", "base    Nowhere"), "base Nowhere is not catalogued"),
        ("bases in a cycle", WRAPPERS.replace("    tail    interface-wrapper\n    slots   9",
                                              "    base    IVertexStore\n    tail    interface-wrapper\n    slots   9"),
         ("IStore", "IVertexStore"), ("sample.cat", "base    IVertexStore"), "the bases of IStore form a cycle"),
        ("nested class in another module",
         SAMPLE.replace("Holder+Slot reference zantor.vantrel", "Holder+Slot reference zantor.vantrel.render"),
         ("Holder",), ("sample.cat", "class Holder+Slot"), "the outer class Holder of a nested class must be a "
                                                           "catalogued class of its module"),
        ("slot count", SAMPLE.replace("slots   14", "slots   15"), ("Holder",), ("sample.cat", "slots   15"),
         "Holder has 14 slots, the table says 15"),
        ("slot order", SAMPLE.replace("    ctor_000_Holder         ctor\n", "").replace(
            "    set_Named               set named               (value: INamedObject)\n",
            "    set_Named               set named               (value: INamedObject)\n    ctor_000_Holder ctor\n"),
         ("Holder",), ("sample.cat", "ctor_000_Holder"), "ctor_000_Holder is out of slot order"),
        ("interface wrapper re-binding a reference class",
         SAMPLE + WRAPPERS.replace("base    IStore", "base    Holder"), ("Holder", "IStore", "IVertexStore"),
         ("sample.cat", "base    Holder"), "an interface wrapper re-binds the members of an interface wrapper "
                                           "and is no class's base"),
        ("re-bound overload of a class that is not a base", WRAPPERS.replace("base    IStore\n", ""),
         ("IStore", "IVertexStore"), ("sample.cat", "IStore.call_000_LoadData"),
         "IStore is not a base interface of IVertexStore"),
        ("re-bound overload with other parameters",
         WRAPPERS.replace("method load_data       (data: bytes)", "method load_data       (data: str)"),
         ("IStore", "IVertexStore"), ("sample.cat", "IStore.call_000_LoadData"),
         "parameters and result differ from the slot of IStore"),
        ("constructor of an interface wrapper",
         WRAPPERS.replace("    slots   9\n", "    slots   10\n    ctor_000_IStore ctor\n"),
         ("IStore", "IVertexStore"), ("sample.cat", "ctor_000_IStore"),
         "an interface wrapper has only methods and properties (ctor_000_IStore)"),
        ("argument of a wrapper without converter", WRAPPERS.replace("(other: IStore)", "(other: IVertexStore)"),
         ("IStore", "IVertexStore"), ("sample.cat", "call_000_Merge"),
         "IVertexStore has no converter: it cannot be an argument"),
        ("nested class in the registration order", SAMPLE, ("Holder", "Holder+Slot"),
         ("registration.txt", "    Holder+Slot"), "Holder+Slot is a nested class: it is registered after Holder, "
                                                 "not listed"),
        ("registered before its base", CROSS_FILE, ("Entity2", "SceneThing", "IStore", "IWideStore"),
         ("registration.txt", "    Entity2"), "Entity2 is registered before its base SceneThing"),
        ("generic: unknown family", dict(GeneratedGeneric.CLASSES, **{"generic.txt": GENERIC_DATA.replace(
            "ilist      620C2E03", "icoll      620C2E03")}), ("Holder",), ("generic.txt", "icoll"),
         "unknown family 'icoll'"),
        ("generic: bad hash", dict(GeneratedGeneric.CLASSES, **{"generic.txt": GENERIC_DATA.replace(
            "iter       1C150A13", "iter       1c150a13")}), ("Holder",), ("generic.txt", "1c150a13"),
         "a hash is 8 upper-case hexadecimal digits, not '1c150a13'"),
        ("generic: class without kind", dict(GeneratedGeneric.CLASSES, **{"generic.txt": GENERIC_DATA.replace(
            "AnimationClip         class\niter", "AnimationClip\niter")}), ("Holder",),
         ("generic.txt", "iter       620C2E03"), "the class AnimationClip needs its kind"),
        ("generic: kind against the catalogue", dict(GeneratedGeneric.CLASSES, **{"generic.txt": GENERIC_DATA.replace(
            "A8761733  Vector3               value", "A8761733  Vector3               class")}), ("Holder",),
         ("generic.txt", "A8761733  Vector3"), "Vector3 is catalogued as a value class, not as class"),
        ("generic: list of numbers", dict(GeneratedGeneric.CLASSES, **{"generic.txt": GENERIC_DATA +
                                                                       "icol       1C150A13  int32\n"}),
         ("Holder",), ("generic.txt", "icol       1C150A13"), "an icol line takes no builtin element"),
        ("generic: list without its iterator", dict(GeneratedGeneric.CLASSES, **{"generic.txt": GENERIC_DATA.replace(
            "iter       620C2E03  AnimationClip         class\n", "")}), ("Holder",),
         ("generic.txt", "ilist      620C2E03"), "_IListWrapper_620C2E03 is iterated by _IterWrapper_620C2E03"),
        ("generic: iterated hash without GetEnumerator", dict(GeneratedGeneric.CLASSES, **{
            "generic.txt": GENERIC_DATA.replace("enumerable B3A70401  GetEnumerator\n", "")}), ("Holder",),
         ("generic.txt", "iter       B3A70401"), "an 'enumerable B3A70401 GetEnumerator' line is needed"),
        ("generic: class iterated by a table without GetEnumerator", dict(GeneratedGeneric.CLASSES, **{
            "generic.txt": GENERIC_DATA.replace("ilist      BA8236A1  Holder                class\n", "").replace(
                "iter       BA8236A1  Holder                class\n", "").replace(
                "enumerable BA8236A1  GetEnumerator", "enumerable BA8236A1  btp_IsAssignable")}), ("Holder",),
         ("sample.cat", "enumerable BA8236A1"), "the enumerable table BA8236A1 of generic.txt binds no GetEnumerator"),
        ("generic: delegates out of order", dict(GeneratedGeneric.CLASSES, **{"generic.txt": GENERIC_DATA.replace(
            "GetEnumerator btp_IsAssignable", "btp_IsAssignable GetEnumerator")}), ("Holder",),
         ("generic.txt", "enumerable A8761733"), "an enumerable table binds GetEnumerator and/or btp_IsAssignable"),
        ("generic: type outside the registration order", dict(GeneratedGeneric.CLASSES, **{
            "generic.txt": GENERIC_DATA + "iter       0BADF00D  str\nenumerable 0BADF00D  GetEnumerator\n"}),
         ("Holder",), ("generic.txt", "iter       0BADF00D"),
         "_IterWrapper_0BADF00D is not in the registration order of zantor.vantrel._wrpgen._generic"),
        ("generic: element class nowhere", dict(GeneratedGeneric.CLASSES, **{"generic.txt": GENERIC_DATA.replace(
            "AnimationClip         class\niter", "Unheard               class\niter")}), ("Holder",),
         ("generic.txt", "Unheard"), "the element class Unheard is neither catalogued nor in the registration order"),
        ("generic: a collection line for a generated type", dict(GeneratedGeneric.CLASSES, **{
            "sample.cat": "collection _IterWrapper_1C150A13\n" + GENERIC_CLASSES}), ("Holder",),
         ("sample.cat", "collection _IterWrapper_1C150A13"), "_IterWrapper_1C150A13 is declared twice"),
    ]

    @staticmethod
    def line_of(directory, name, marker, occurrence=1):
        """The number of the line of a file that holds `marker` (its nth occurrence)."""
        with open(os.path.join(directory, name)) as handle:
            found = [number for number, line in enumerate(handle, 1) if marker in line]
        return found[occurrence - 1]

    # The cases also run through the command, not only its main().
    THROUGH_THE_COMMAND = ("unknown argument type", "registered before its base")

    def test_refusals(self):
        for what, classes, registered, place, text in self.CASES:
            with self.subTest(what=what):
                work = tempfile.mkdtemp(prefix="wrapgen_")
                try:
                    write_catalogue(work, classes, registered)
                    name = place[0]
                    line = self.line_of(work, *place)
                    output = os.path.join(work, "generated")
                    status, messages = generate(work, output, in_process=what not in self.THROUGH_THE_COMMAND)
                    self.assertFalse(os.path.exists(output), "a refused catalogue writes nothing")
                finally:
                    shutil.rmtree(work)
                self.assertEqual(status, 1, messages)
                self.assertNotIn("Traceback", messages)
                self.assertEqual(messages.count("\n"), 1, messages)
                prefix = "%s:%d: " % (os.path.join(work, name), line)
                self.assertTrue(messages.startswith(prefix), "%r does not start with %r" % (messages, prefix))
                self.assertIn(text, messages)


class RepositoryCatalogue(unittest.TestCase):
    def test_output_of_the_build(self):
        """The generator, run on the repository's catalogue by default, writes
        what the build compiled: one header, source and stand-in part per
        catalogue file, and the shared files."""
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
            stems = sorted(name[:-4] for name in os.listdir(CATALOGUE) if name.endswith(".cat"))
            expected = set(["classes.h", "enumerables.h", "enumerables.cpp", "class_rows.inc", "standin_catalogue.inc",
                            "interface_members.inc", "generic.h", "generic_ilist.cpp", "generic_iter.cpp",
                            "generic_list.cpp", "generic_array.cpp", "generic_icol.cpp", "generic_ilist_values.cpp",
                            "standin_generic.cpp"])
            for stem in stems:
                expected.update(["classes_%s.h" % stem, "classes_%s.cpp" % stem, "standin_%s.cpp" % stem])
            self.assertEqual(set(os.listdir(work)), expected)
            for name in sorted(expected):
                self.assertEqual(read(work, name), read(built, name), name)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main()
