"""zantor.vantrel.formats: the options base classes, the per-format load and
save options, the glTF compression settings and the format classes.

Each group of classes has a table of its properties (name and kind), run
through the same checks per kind: the class's own properties are exactly the
table's, in order; values round-trip through .NET; wrong values are refused
with the converter's text; deletion is refused. Then the constructors (which
overload takes which arguments, and what the stand-in stores from them), the
typed format constants and the casts, the format classes' methods (through
the stand-in's journal), the main road of saving a scene with glTF options,
and readiness (in subprocesses)."""
import gc
import io
import os
import shutil
import struct
import tempfile
import types
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import entities as ent
from zantor.vantrel import utilities as u

import interop_standin as si
import mesh_standin as ms
import scene_standin as ss
import standin
from standin import run_snippet

F = vantrel.FileFormat
CT = vantrel.FileContentType
fm = vantrel.formats

# The kinds of properties; each has its round trip and refusal cases below.
BOOL, INT32, DOUBLE, STR, BYTES, VECTOR3, OPT_VECTOR3, OPT_BOOL = (
    "bool", "int32", "double", "str", "bytes", "Vector3", "Vector3?", "bool?")


def enum(name):
    return "enum:" + name


def cls(name):
    return "class:" + name


# (class, a factory of an instance, [(property, kind)] in table order), per group.
OPTIONS_BASE = [
    ("IOConfig", lambda: fm.ObjSaveOptions(), [("file_format", "read-only"), ("encoding", STR),
                                              ("file_system", cls("FileSystem")), ("lookup_paths", "list"),
                                              ("file_name", STR)]),
    ("LoadOptions", lambda: fm.ObjLoadOptions(), []),
    ("SaveOptions", lambda: fm.ObjSaveOptions(), [("export_textures", BOOL)]),
]
GLTF_OPTIONS = [
    ("GltfLoadOptions", lambda: fm.GltfLoadOptions(), [("flip_tex_coord_v", BOOL)]),
    ("GltfSaveOptions", lambda: fm.GltfSaveOptions(CT.ASCII), [
        ("pretty_print", BOOL), ("fallback_normal", OPT_VECTOR3), ("embed_assets", BOOL),
        ("image_format", enum("GltfEmbeddedImageFormat")), ("use_common_materials", BOOL),
        ("external_draco_encoder", STR), ("flip_tex_coord_v", BOOL), ("buffer_file", STR), ("save_extras", BOOL),
        ("apply_unit_scale", BOOL), ("compression", cls("GltfCompression")), ("draco_compression", BOOL)]),
]
COMPRESSION = [
    ("GltfCompression", lambda: fm.DracoCompression(), []),
    ("DracoCompression", lambda: fm.DracoCompression(), [("compression_level", enum("DracoCompressionLevel"))]),
    ("MeshoptCompression", lambda: fm.MeshoptCompression(), [("fallback", BOOL), ("use_khr_extension", BOOL),
                                                             ("level", INT32)]),
]
DRACO = [
    ("DracoSaveOptions", lambda: fm.DracoSaveOptions(), [
        ("position_bits", INT32), ("texture_coordinate_bits", INT32), ("color_bits", INT32), ("normal_bits", INT32),
        ("compression_level", enum("DracoCompressionLevel")), ("apply_unit_scale", BOOL), ("point_cloud", BOOL)]),
]
PDF = [
    ("PdfLoadOptions", lambda: fm.PdfLoadOptions(), [("password", BYTES)]),
    ("PdfSaveOptions", lambda: fm.PdfSaveOptions(), [
        ("render_mode", enum("PdfRenderMode")), ("lighting_scheme", enum("PdfLightingScheme")),
        ("background_color", VECTOR3), ("face_color", VECTOR3), ("auxiliary_color", VECTOR3),
        ("flip_coordinate_system", BOOL), ("embed_textures", BOOL)]),
]
OBJ_STL = [
    ("ObjLoadOptions", lambda: fm.ObjLoadOptions(), [("flip_coordinate_system", BOOL), ("enable_materials", BOOL),
                                                     ("scale", DOUBLE), ("normalize_normal", BOOL)]),
    ("ObjSaveOptions", lambda: fm.ObjSaveOptions(), [
        ("apply_unit_scale", BOOL), ("point_cloud", BOOL), ("verbose", BOOL), ("serialize_w", BOOL),
        ("enable_materials", BOOL), ("flip_coordinate_system", BOOL), ("axis_system", cls("AxisSystem"))]),
    ("StlLoadOptions", lambda: fm.StlLoadOptions(), [("flip_coordinate_system", BOOL), ("recalculate_normal", BOOL)]),
    ("StlSaveOptions", lambda: fm.StlSaveOptions(), [("axis_system", cls("AxisSystem")),
                                                     ("flip_coordinate_system", BOOL)]),
]
PLY = [
    ("PlyLoadOptions", lambda: fm.PlyLoadOptions(), [("flip_coordinate_system", BOOL)]),
    ("PlySaveOptions", lambda: fm.PlySaveOptions(), [
        ("point_cloud", BOOL), ("flip_coordinate", BOOL), ("vertex_element", STR), ("face_element", STR),
        ("face_property", STR), ("axis_system", cls("AxisSystem"))]),
]
FBX = [
    ("FbxLoadOptions", lambda: fm.FbxLoadOptions(), [("keep_builtin_global_settings", BOOL),
                                                     ("compatible_mode", BOOL)]),
    ("FbxSaveOptions", lambda: fm.FbxSaveOptions(CT.BINARY), [
        ("reuse_primitive_mesh", BOOL), ("enable_compression", BOOL), ("fold_repeated_curve_data", OPT_BOOL),
        ("export_legacy_material_properties", BOOL), ("video_for_texture", BOOL), ("embed_textures", BOOL),
        ("generate_vertex_element_material", BOOL)]),
]
DISCREET_COLLADA_X = [
    ("Discreet3dsLoadOptions", lambda: fm.Discreet3dsLoadOptions(), [
        ("gamma_corrected_color", BOOL), ("flip_coordinate_system", BOOL), ("apply_animation_transform", BOOL)]),
    ("Discreet3dsSaveOptions", lambda: fm.Discreet3dsSaveOptions(), [
        ("export_light", BOOL), ("export_camera", BOOL), ("duplicated_name_separator", STR),
        ("duplicated_name_counter_base", INT32), ("duplicated_name_counter_format", STR), ("master_scale", DOUBLE),
        ("gamma_corrected_color", BOOL), ("flip_coordinate_system", BOOL), ("high_precise_color", BOOL)]),
    ("ColladaSaveOptions", lambda: fm.ColladaSaveOptions(), [("indented", BOOL),
                                                             ("transform_style", enum("ColladaTransformStyle"))]),
    ("XLoadOptions", lambda: fm.XLoadOptions(CT.ASCII), [("flip_coordinate_system", BOOL)]),
]
U3D_JT_XT_URDF = [
    ("U3dLoadOptions", lambda: fm.U3dLoadOptions(), [("flip_coordinate_system", BOOL)]),
    ("U3dSaveOptions", lambda: fm.U3dSaveOptions(), [
        ("flip_coordinate_system", BOOL), ("mesh_compression", BOOL), ("export_normals", BOOL),
        ("export_texture_coordinates", BOOL), ("export_vertex_diffuse", BOOL), ("export_vertex_specular", BOOL),
        ("embed_textures", BOOL)]),
    ("JtLoadOptions", lambda: fm.JtLoadOptions(), [
        ("load_properties", BOOL), ("load_pmi", BOOL), ("level_of_detail", enum("JtLoadLevelOfDetail")),
        ("load_xt_b_rep", enum("JtLoadXtBRep"))]),
    ("JtSaveOptions", lambda: fm.JtSaveOptions(), [("flip_coordinate_system", BOOL), ("export_normals", BOOL),
                                                   ("vertex_quantization_bits", INT32)]),
    ("XtLoadOptions", lambda: fm.XtLoadOptions(), [("tessellation_tolerance", DOUBLE)]),
    ("UrdfLoadOptions", lambda: fm.UrdfLoadOptions(), [("load_collision_geometry", BOOL)]),
    ("UrdfSaveOptions", lambda: fm.UrdfSaveOptions(), [("indented", BOOL), ("mesh_format", cls("FileFormat"))]),
]
RVM = [
    ("RvmLoadOptions", lambda: fm.RvmLoadOptions(), [
        ("generate_materials", BOOL), ("cylinder_radial_segments", INT32), ("dish_longitude_segments", INT32),
        ("dish_latitude_segments", INT32), ("torus_tubular_segments", INT32), ("rectangular_torus_segments", INT32),
        ("center_scene", BOOL), ("attribute_prefix", STR), ("lookup_attributes", BOOL)]),
    ("RvmSaveOptions", lambda: fm.RvmSaveOptions(), [
        ("file_note", STR), ("author", STR), ("creation_time", STR), ("attribute_prefix", STR),
        ("attribute_list_file", STR), ("export_attributes", BOOL)]),
]
MICROSOFT_3MF_AMF = [
    ("Microsoft3MFSaveOptions", lambda: fm.Microsoft3MFSaveOptions(), [("enable_compression", BOOL),
                                                                       ("build_all", BOOL)]),
    ("AmfSaveOptions", lambda: fm.AmfSaveOptions(), [("enable_compression", BOOL)]),
]
HTML5_USD_Q3DW = [
    ("Html5SaveOptions", lambda: fm.Html5SaveOptions(), [
        ("show_grid", BOOL), ("show_rulers", BOOL), ("show_ui", BOOL), ("orientation_box", BOOL), ("up_vector", STR),
        ("far_plane", DOUBLE), ("near_plane", DOUBLE), ("look_at", VECTOR3), ("camera_position", VECTOR3),
        ("field_of_view", DOUBLE)]),
    ("UsdSaveOptions", lambda: fm.UsdSaveOptions(), [("primitive_to_mesh", BOOL), ("export_meta_data", BOOL)]),
    ("Q3dwSaveOptions", lambda: fm.Q3dwSaveOptions(), [("export_meta_data", BOOL), ("meta_data_prefix", STR)]),
]
FORMAT_CLASSES = ["DracoFormat", "PdfFormat", "PlyFormat", "RvmFormat", "Microsoft3MFFormat"]
GROUPS = [OPTIONS_BASE, GLTF_OPTIONS, COMPRESSION, DRACO, PDF, OBJ_STL, PLY, FBX, DISCREET_COLLADA_X,
          U3D_JT_XT_URDF, RVM, MICROSOFT_3MF_AMF, HTML5_USD_Q3DW]
BASES = {"IOConfig": object, "LoadOptions": "IOConfig", "SaveOptions": "IOConfig", "GltfCompression": object,
         "DracoCompression": "GltfCompression", "MeshoptCompression": "GltfCompression"}


def base_of(name):
    if name in BASES:
        return BASES[name]
    if name.endswith("Format"):
        return F
    return "LoadOptions" if name.endswith("LoadOptions") else "SaveOptions"


def own_properties(klass):
    return [name for name, value in vars(klass).items() if isinstance(value, types.GetSetDescriptorType)]


def samples(kind):
    """Values a property of the kind keeps, each with the value it reads back
    (None: the same value)."""
    if kind == "list":
        # A list of strings: a Python list or sequence becomes a .NET List
        # of its items; None no list.
        return [(["a", "bé"], ["a", "bé"]), (("c",), ["c"]), ([], []), (None, None)]
    if kind == BOOL:
        return [(True, None), (False, None)]
    if kind == INT32:
        return [(11, None), (-1, None), (2 ** 31 - 1, None)]
    if kind == DOUBLE:
        return [(2.5, None), (-0.125, None)]
    if kind == STR:
        return [("plain", None), ("caf\u00e9 \u20ac \U0001F600", None), (None, None)]
    if kind == BYTES:
        return [(b"pw", bytearray(b"pw")), (memoryview(b"\x00\xff"), bytearray(b"\x00\xff")), (None, None)]
    if kind == OPT_BOOL:
        # The stand-in returns noise in the bytes after the value byte (and
        # in that byte when there is no value): only the flag and the byte
        # count.
        return [(None, None), (False, None), (True, None), (None, None), (False, None)]
    if kind in (VECTOR3, OPT_VECTOR3):
        return [(u.Vector3(1.0, 2.0, 3.0), None)] + ([(None, None)] if kind == OPT_VECTOR3 else [])
    if kind.startswith("enum:"):
        return [(member, None) for member in getattr(fm, kind[5:])]
    name = kind[6:]
    if name == "FileSystem":
        return [(u.FileSystem.create_local_file_system("/tmp"), None), (None, None)]
    if name == "GltfCompression":
        return [(fm.DracoCompression(), None), (fm.MeshoptCompression(), None), (None, None)]
    if name == "AxisSystem":
        return [(vantrel.AxisSystem(vantrel.CoordinateSystem.LEFT_HANDED, vantrel.Axis.Y_AXIS), None), (None, None)]
    if name == "FileFormat":
        return [(F.FBX7400ASCII, None), (F.DRACO, None), (None, None)]
    raise AssertionError("no samples for " + kind)


def refusals(kind):
    """(value, exception type, text) a property of the kind refuses."""
    if kind == "list":
        return [(5, TypeError, "can't build List value from 'int'"), ({1: 2}, TypeError, "can't build List value from 'dict'"),
                (iter([1]), TypeError, "can't build List value from 'list_iterator'")]
    if kind in (BOOL, OPT_BOOL):
        return [(1, TypeError, "can't build bool from 'int'"), (None, TypeError, "can't build bool from 'NoneType'")] \
            if kind == BOOL else [(0, TypeError, "can't build bool from 'int'")]
    if kind == INT32:
        return [(True, TypeError, "integer argument expected, got 'bool'"),
                (11.0, TypeError, "integer argument expected, got 'float'"), (2 ** 31, OverflowError, None)]
    if kind == DOUBLE:
        return [(2, TypeError, "numeric argument expected, got 'int'"),
                (True, TypeError, "numeric argument expected, got 'bool'")]
    if kind == STR:
        return [(3, TypeError, "can't build String from 'int'"), (b"x", TypeError, "can't build String from 'bytes'")]
    if kind == BYTES:
        return [("x", TypeError, "can't build byte[] from 'str'"), (5, TypeError, "can't build byte[] from 'int'")]
    if kind in (VECTOR3, OPT_VECTOR3):
        refused = [("x", TypeError, "can't build Vector3 value from 'str'"),
                   (u.Vector4(), TypeError, "can't build Vector3 value from 'zantor.vantrel.utilities.Vector4'")]
        if kind == VECTOR3:
            refused.append((None, TypeError, "can't build Vector3 value from 'NoneType'"))
        return refused
    if kind.startswith("enum:"):
        name = kind[5:]
        return [(0, TypeError, "can't build %s value from 'int'" % name),
                (CT.ASCII, TypeError, "can't build %s value from 'FileContentType'" % name)]
    name = kind[6:]
    return [("x", TypeError, "can't build %s value from 'str'" % name),
            (vantrel.Node("n"), TypeError, "can't build %s value from 'zantor.vantrel.Node'" % name)]


class PropertyTables(standin.HandleCheck, unittest.TestCase):
    """Every property of every class: round trip, refusals, deletion."""

    def check_value(self, kind, given, got, expected):
        if kind == "list":
            if got is not None:
                self.assertIs(type(got), vantrel._wrpgen._generic._ListWrapper_B3A70401)
                got = got[:]
            self.assertEqual(got, expected if expected is not None else (None if given is None else list(given)))
            return
        if expected is None:
            expected = given
        if expected is None:
            self.assertIsNone(got)
        elif kind.startswith("class:") or kind in (VECTOR3, OPT_VECTOR3):
            # A new wrapper of the declared class on the same .NET value.
            self.assertIs(type(got), declared_class(kind))
            self.assertIsNot(got, given)
            self.assertTrue(got == given)
        else:
            self.assertEqual(got, expected)
            self.assertIs(type(got), type(expected))

    def run_group(self, group):
        for class_name, factory, table in group:
            klass = getattr(fm, class_name)
            with self.subTest(cls=class_name):
                base = base_of(class_name)
                self.assertIs(klass.__base__, getattr(fm, base) if isinstance(base, str) else base)
                self.assertEqual(own_properties(klass), [name for name, _ in table])
            obj = factory()
            self.assertIsInstance(obj, klass)
            for name, kind in table:
                with self.subTest(cls=class_name, property=name):
                    if kind == "read-only":
                        with self.assertRaises(AttributeError):
                            setattr(obj, name, None)
                        continue
                    for given, expected in samples(kind):
                        setattr(obj, name, given)
                        self.check_value(kind, given, getattr(obj, name), expected)
                    before = getattr(obj, name)
                    for value, error, text in refusals(kind):
                        with self.assertRaises(error) as caught:
                            setattr(obj, name, value)
                        if text is not None:
                            self.assertEqual(str(caught.exception), text)
                    self.check_value(kind, before, getattr(obj, name), None)
                    with self.assertRaises(AttributeError) as caught:
                        delattr(obj, name)
                    self.assertEqual(str(caught.exception), "'%s' object does not support deletion of '%s' property"
                                     % (_full_name(type(obj)), name))

    def test_options_base(self):
        self.run_group(OPTIONS_BASE)

    def test_gltf_options(self):
        self.run_group(GLTF_OPTIONS)

    def test_gltf_compression(self):
        self.run_group(COMPRESSION)

    def test_draco_options(self):
        self.run_group(DRACO)

    def test_pdf_options(self):
        self.run_group(PDF)

    def test_obj_and_stl_options(self):
        self.run_group(OBJ_STL)

    def test_ply_options(self):
        self.run_group(PLY)

    def test_fbx_options(self):
        self.run_group(FBX)

    def test_3ds_collada_and_x_options(self):
        self.run_group(DISCREET_COLLADA_X)

    def test_u3d_jt_xt_and_urdf_options(self):
        self.run_group(U3D_JT_XT_URDF)

    def test_rvm_options(self):
        self.run_group(RVM)

    def test_3mf_and_amf_options(self):
        self.run_group(MICROSOFT_3MF_AMF)

    def test_html5_usd_and_q3dw_options(self):
        self.run_group(HTML5_USD_Q3DW)

    def test_every_class_is_registered(self):
        named = [entry[0] for group in GROUPS for entry in group] + FORMAT_CLASSES
        for name in named:
            with self.subTest(cls=name):
                klass = getattr(fm, name)
                self.assertEqual(_full_name(klass), "zantor.vantrel.formats." + name)
                self.assertIs(klass._qelbind_handle, Ellipsis)
                self.assertIsNone(klass.__dict__["_zantor_clr_host"])
                for bridge in ss.BRIDGES:
                    self.assertIn(bridge, vars(klass), bridge)
        self.assertEqual(len(set(named)), 42)
        for name in FORMAT_CLASSES:
            self.assertIs(getattr(fm, name).__base__, F)
            self.assertEqual(own_properties(getattr(fm, name)), [])

    def test_strings_and_bytes_are_copied(self):
        options = fm.PdfLoadOptions()
        password = bytearray(b"secret")
        options.password = password
        password[:] = b"XXXXXX"
        self.assertEqual(options.password, bytearray(b"secret"))
        first, second = options.password, options.password
        self.assertIsNot(first, second)
        first[0] = 0
        self.assertEqual(options.password, bytearray(b"secret"))
        author = "".join(["au", "thor \u20ac"])
        saving = fm.RvmSaveOptions()
        saving.author = author
        del author
        gc.collect()
        self.assertEqual(saving.author, "author \u20ac")

    def test_unset_values(self):
        # What a new options object holds before anything is set.
        gltf = fm.GltfSaveOptions(CT.BINARY)
        self.assertEqual((gltf.pretty_print, gltf.fallback_normal, gltf.compression, gltf.file_system),
                         (False, None, None, None))
        self.assertEqual((gltf.buffer_file, gltf.encoding), ("", ""))
        fbx = fm.FbxSaveOptions(CT.ASCII)
        self.assertIsNone(fbx.fold_repeated_curve_data)
        self.assertEqual(fm.MeshoptCompression().level, 0)
        self.assertEqual(fm.PdfSaveOptions().background_color, u.Vector3(0.0, 0.0, 0.0))


def _full_name(klass):
    return "%s.%s" % (klass.__module__, klass.__name__)


def declared_class(kind):
    """The class a getter of the kind boxes its result into."""
    if kind in (VECTOR3, OPT_VECTOR3):
        return u.Vector3
    return {"FileSystem": u.FileSystem, "GltfCompression": fm.GltfCompression, "AxisSystem": vantrel.AxisSystem,
            "FileFormat": F}[kind[6:]]


PARSER = object()  # a text of the argument parser (its wording varies across interpreters)


class Constructors(standin.HandleCheck, unittest.TestCase):
    """Which overload takes which arguments, seen in what the stand-in stores
    from them: the format a constructor names (FileFormat), or the format of
    the content type it is given."""

    # (class, args, kwargs, the FileFormat constant it stores, or None)
    BUILT = [
        ("GltfSaveOptions", (CT.ASCII,), {}, "GLTF2"),
        ("GltfSaveOptions", (CT.BINARY,), {}, "GLTF2_BINARY"),
        ("GltfSaveOptions", (), {"content_type": CT.BINARY}, "GLTF2_BINARY"),
        ("GltfSaveOptions", (F.GLTF,), {}, "GLTF"),
        ("GltfSaveOptions", (), {"format": F.GLTF_BINARY}, "GLTF_BINARY"),
        ("GltfSaveOptions", (None,), {}, None),
        ("GltfLoadOptions", (), {}, "GLTF2"),
        ("StlLoadOptions", (), {}, "STL_BINARY"),
        ("StlLoadOptions", (CT.ASCII,), {}, "STLASCII"),
        ("StlSaveOptions", (), {"content_type": CT.ASCII}, "STLASCII"),
        ("FbxLoadOptions", (), {}, "FBX7400ASCII"),
        ("FbxLoadOptions", (F.FBX7500_BINARY,), {}, "FBX7500_BINARY"),
        ("FbxLoadOptions", (None,), {}, None),
        ("FbxSaveOptions", (CT.BINARY,), {}, "FBX7400_BINARY"),
        ("FbxSaveOptions", (), {"content_type": CT.ASCII}, "FBX7400ASCII"),
        ("FbxSaveOptions", (), {"format": F.FBX6100ASCII}, "FBX6100ASCII"),
        ("XLoadOptions", (CT.ASCII,), {}, "X_TEXT"),
        ("XLoadOptions", (), {"content_type": CT.BINARY}, "X_BINARY"),
        ("RvmLoadOptions", (), {}, "RVM_BINARY"),
        ("RvmLoadOptions", (CT.ASCII,), {}, "RVM_TEXT"),
        ("RvmSaveOptions", (), {}, "RVM_BINARY"),
        ("RvmSaveOptions", (), {"content_type": CT.ASCII}, "RVM_TEXT"),
        ("PlySaveOptions", (CT.ASCII,), {}, "PLY"),
        ("UsdSaveOptions", (), {}, "USD"),
        ("UsdSaveOptions", (F.USDZ,), {}, "USDZ"),
        ("UsdSaveOptions", (), {"file_format": F.USDA}, "USDA"),
        ("UsdSaveOptions", (None,), {}, None),
        ("ObjLoadOptions", (), {}, "WAVEFRONT_OBJ"),
        ("ObjSaveOptions", (), {}, "WAVEFRONT_OBJ"),
        ("PdfLoadOptions", (), {}, "PDF"),
        ("PdfSaveOptions", (), {}, "PDF"),
        ("PlyLoadOptions", (), {}, "PLY"),
        ("DracoSaveOptions", (), {}, "DRACO"),
        ("Discreet3dsLoadOptions", (), {}, "DISCREET_3DS"),
        ("Discreet3dsSaveOptions", (), {}, "DISCREET_3DS"),
        ("ColladaSaveOptions", (), {}, "COLLADA"),
        ("U3dLoadOptions", (), {}, "UNIVERSAL_3D"),
        ("U3dSaveOptions", (), {}, "UNIVERSAL_3D"),
        ("JtLoadOptions", (), {}, "SIEMENS_JT10"),
        ("JtSaveOptions", (), {}, "SIEMENS_JT10"),
        ("XtLoadOptions", (), {}, "XT"),
        ("UrdfLoadOptions", (), {}, "URDF"),
        ("UrdfSaveOptions", (), {}, "URDF"),
        ("Microsoft3MFSaveOptions", (), {}, "MICROSOFT_3MF"),
        ("AmfSaveOptions", (), {}, "AMF"),
        ("Html5SaveOptions", (), {}, "HTML5"),
        ("Q3dwSaveOptions", (), {}, "ZANTOR_3D_WEB"),
    ]

    # (class, args, kwargs, the texts of the overloads in order; PARSER for
    # the parser's own text). A single text: the one overload's own error.
    REFUSED = [
        ("GltfSaveOptions", (), {}, [PARSER, PARSER]),
        ("GltfSaveOptions", (1,), {}, ["can't build FileContentType value from 'int'",
                                       "can't build FileFormat value from 'int'"]),
        ("GltfSaveOptions", (fm.ObjSaveOptions(),), {}, [
            "can't build FileContentType value from 'zantor.vantrel.formats.ObjSaveOptions'",
            "can't build FileFormat value from 'zantor.vantrel.formats.ObjSaveOptions'"]),
        ("StlSaveOptions", (1,), {}, [PARSER, "can't build FileContentType value from 'int'"]),
        ("StlLoadOptions", (CT.ASCII, CT.ASCII), {}, [PARSER, PARSER]),
        ("RvmLoadOptions", (1,), {}, ["can't build FileContentType value from 'int'", PARSER]),
        ("RvmSaveOptions", (1,), {}, [PARSER, "can't build FileContentType value from 'int'"]),
        ("FbxSaveOptions", (), {}, [PARSER, PARSER]),
        ("FbxSaveOptions", (CT,), {}, ["can't build FileFormat value from '%s'" % type(CT).__name__,
                                       "can't build FileContentType value from '%s'" % type(CT).__name__]),
        ("FbxLoadOptions", ("x",), {}, ["can't build FileFormat value from 'str'", PARSER]),
        ("UsdSaveOptions", ("x",), {}, [PARSER, "can't build FileFormat value from 'str'"]),
        ("PlySaveOptions", (), {"content_type": 0}, [PARSER, "can't build FileContentType value from 'int'"]),
        ("XLoadOptions", (1,), {}, "can't build FileContentType value from 'int'"),
        ("XLoadOptions", (), {}, PARSER),
        ("ObjSaveOptions", (), {"verbose": True}, PARSER),
        ("DracoCompression", (1,), {}, PARSER),
        ("PdfLoadOptions", (b"pw",), {}, PARSER),
    ]

    NO_CONSTRUCTOR = ["IOConfig", "LoadOptions", "SaveOptions", "GltfCompression"] + FORMAT_CLASSES

    def test_overloads_store_their_arguments(self):
        for name, args, kwargs, constant in self.BUILT:
            with self.subTest(cls=name, args=args, kwargs=kwargs):
                made = getattr(fm, name)(*args, **kwargs)
                self.assertIs(type(made), getattr(fm, name))
                got = made.file_format
                if constant is None:
                    self.assertIsNone(got)
                else:
                    self.assertIs(type(got), F)
                    self.assertTrue(got == getattr(F, constant), "%s is not %s" % (got, constant))

    def test_refused_arguments(self):
        handles = standin.live_handles()
        for name, args, kwargs, texts in self.REFUSED:
            with self.subTest(cls=name, args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as caught:
                    getattr(fm, name)(*args, **kwargs)
                got = caught.exception.args[0]
                if isinstance(texts, list):
                    self.assertIsInstance(got, list)
                    self.assertEqual(len(got), len(texts), got)
                    for text, expected in zip(got, texts):
                        self.assertIsInstance(text, str)
                        if expected is not PARSER:
                            self.assertEqual(text, expected)
                        else:
                            self.assertNotIn("can't build", text)
                else:
                    self.assertIsInstance(got, str)
                    if texts is not PARSER:
                        self.assertEqual(got, texts)
                    else:
                        self.assertNotIn("can't build", got)
        gc.collect()
        self.assertEqual(standin.live_handles(), handles)

    def test_classes_without_constructor(self):
        for name in self.NO_CONSTRUCTOR:
            with self.subTest(cls=name):
                klass = getattr(fm, name)
                with self.assertRaises(TypeError) as caught:
                    klass()
                self.assertEqual(str(caught.exception), ss.NO_CTOR)
                bare = klass.__new__(klass)
                self.assertIs(type(bare), klass)
                self.assertEqual(si.handle_of(bare), 0)
        bare = fm.IOConfig.__new__(fm.IOConfig)
        with self.assertRaises(RuntimeError) as caught:
            bare.file_name
        self.assertEqual(str(caught.exception), ss.NULL_REFERENCE)


class TypedConstantsAndCasts(standin.HandleCheck, unittest.TestCase):
    # (format constant, load class, save class): the format's own option classes.
    OWN = [
        ("WAVEFRONT_OBJ", "ObjLoadOptions", "ObjSaveOptions"),
        ("STLASCII", "StlLoadOptions", "StlSaveOptions"),
        ("GLTF2_BINARY", "GltfLoadOptions", "GltfSaveOptions"),
        ("PDF", "PdfLoadOptions", "PdfSaveOptions"),
        ("PLY", "PlyLoadOptions", "PlySaveOptions"),
        ("DRACO", None, "DracoSaveOptions"),
        ("FBX7700_BINARY", "FbxLoadOptions", "FbxSaveOptions"),
        ("DISCREET_3DS", "Discreet3dsLoadOptions", "Discreet3dsSaveOptions"),
        ("COLLADA", None, "ColladaSaveOptions"),
        ("UNIVERSAL_3D", "U3dLoadOptions", "U3dSaveOptions"),
        ("X_TEXT", "XLoadOptions", None),
        ("SIEMENS_JT8", "JtLoadOptions", "JtSaveOptions"),
        ("XT", "XtLoadOptions", None),
        ("URDF", "UrdfLoadOptions", "UrdfSaveOptions"),
        ("RVM_TEXT", "RvmLoadOptions", "RvmSaveOptions"),
        ("MICROSOFT_3MF", None, "Microsoft3MFSaveOptions"),
        ("AMF", None, "AmfSaveOptions"),
        ("HTML5", None, "Html5SaveOptions"),
        ("USDZ", None, "UsdSaveOptions"),
        ("ZANTOR_3D_WEB", None, "Q3dwSaveOptions"),
    ]
    OPTION_CLASSES = sorted(set(name for _, load, save in OWN for name in (load, save) if name))

    def check_options(self, made, declared, own, fmt):
        self.assertIs(type(made), declared)
        self.assertTrue(made.file_format == fmt)
        self.assertIs(type(made.file_format), F)
        for name in self.OPTION_CLASSES:
            klass = getattr(fm, name)
            result = klass._cast_to(made)
            if name == own:
                self.assertNotEqual(result.status, 0)
                self.assertIs(type(result.value), klass)
                self.assertTrue(result.value == made)
                self.assertIs(klass._is_assignable(made), True)
            else:
                self.assertEqual(result.status, 0, name)
                self.assertIs(klass._is_assignable(made), False)

    def test_create_options_give_the_format_own_class_in_the_declared_type(self):
        for constant, load, save in self.OWN:
            fmt = getattr(F, constant)
            with self.subTest(format=constant):
                for method, declared, own in (("create_load_options", fm.LoadOptions, load),
                                              ("create_save_options", fm.SaveOptions, save)):
                    made = getattr(fmt, method)()
                    if own is None:
                        # No class of its own: a plain base object when the
                        # format goes that way, else nothing.
                        can = fmt.can_import if method == "create_load_options" else fmt.can_export
                        if can:
                            self.check_options(made, declared, None, fmt)
                        else:
                            self.assertIsNone(made)
                    else:
                        self.check_options(made, declared, own, fmt)

    def test_obj_save_options_narrowed(self):
        made = F.WAVEFRONT_OBJ.create_save_options()
        self.assertIs(type(made), fm.SaveOptions)
        narrowed = fm.ObjSaveOptions._cast_to(made).value
        self.assertIs(type(narrowed), fm.ObjSaveOptions)
        narrowed.flip_coordinate_system = True
        self.assertIs(fm.ObjSaveOptions._cast_as(made).value.flip_coordinate_system, True)
        self.assertEqual(fm.ObjLoadOptions._cast_as(made).status, 0)
        self.assertIs(fm.IOConfig._is_assignable(made), True)

    def test_ply_options_name_a_plain_file_format(self):
        made = F.PLY.create_save_options()
        fmt = made.file_format
        self.assertIs(type(fmt), F)
        narrowed = fm.PlyFormat._cast_to(fmt)
        self.assertIs(type(narrowed.value), fm.PlyFormat)
        self.assertTrue(narrowed.value == F.PLY)
        self.assertEqual(fm.PdfFormat._cast_to(fmt).status, 0)
        self.assertIsNone(fm.PdfFormat._cast_to(None).value)
        self.assertEqual(fm.PdfFormat._cast_as(None).status, 0)
        self.assertIs(fm.PdfFormat._is_assignable(1), False)
        with self.assertRaises(TypeError) as caught:
            fm.PdfFormat._reinterpret_obj(1)
        self.assertEqual(str(caught.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")

    def test_format_classes_come_from_constants_and_detect(self):
        for constant, name in (("PDF", "PdfFormat"), ("DRACO", "DracoFormat"), ("RVM_BINARY", "RvmFormat"),
                               ("PLY", "PlyFormat"), ("MICROSOFT_3MF", "Microsoft3MFFormat")):
            with self.subTest(constant=constant):
                klass = getattr(fm, name)
                self.assertIs(type(getattr(F, constant)), klass)
                found = F.get_format_by_extension(getattr(F, constant).extension)
                if constant != "RVM_BINARY":
                    self.assertIs(type(found), F)
                    self.assertIs(type(klass._cast_to(found).value), klass)
        self.assertIs(type(F.AMF), F)
        self.assertIs(type(F.USDZ), F)

    def test_options_converters_go_by_the_net_type(self):
        scene = vantrel.Scene()
        listed = ss.failure_texts(self, lambda: scene.open("x.obj", fm.ObjSaveOptions()), 3)
        self.assertEqual(listed[1], "can't build LoadOptions value from 'zantor.vantrel.formats.ObjSaveOptions'")
        # A foreign object carrying a handle: .NET is asked, and answers by
        # the object's type.
        carrier = si.Carrier(ss.new_handle("Zantor.Vantrel.Formats.ObjSaveOptions"))
        listed = ss.failure_texts(self, lambda: scene.open("x.obj", carrier), 3)
        self.assertEqual(listed[1], "can't build LoadOptions value from 'Carrier'")
        with self.assertRaises(TypeError) as caught:
            fm.GltfSaveOptions(CT.ASCII).compression = carrier
        self.assertEqual(str(caught.exception), "can't build GltfCompression value from 'Carrier'")
        self.assertIs(fm.SaveOptions._is_assignable(carrier), True)
        self.assertIs(fm.LoadOptions._is_assignable(carrier), False)
        self.assertIs(type(fm.ObjSaveOptions._cast_to(carrier).value), fm.ObjSaveOptions)
        accepted = si.Carrier(ss.new_handle("Zantor.Vantrel.Formats.MeshoptCompression"))
        options = fm.GltfSaveOptions(CT.ASCII)
        options.compression = accepted
        self.assertIs(fm.MeshoptCompression._is_assignable(options.compression), True)

    def test_compression_is_boxed_as_declared(self):
        options = fm.GltfSaveOptions(CT.BINARY)
        for klass, other in ((fm.DracoCompression, fm.MeshoptCompression),
                             (fm.MeshoptCompression, fm.DracoCompression)):
            with self.subTest(compression=klass.__name__):
                options.compression = klass()
                got = options.compression
                self.assertIs(type(got), fm.GltfCompression)
                self.assertIs(klass._is_assignable(got), True)
                self.assertIs(other._is_assignable(got), False)
                self.assertIs(type(klass._cast_to(got).value), klass)
                self.assertIs(type(klass._cast_as(got).value), klass)
                self.assertEqual(other._cast_as(got).status, 0)
                self.assertEqual(other._cast_to(got).status, 0)


def net(name):
    return "Zantor.Vantrel.Formats." + name


def this(name):
    return "this kind=0 handle type=" + net(name)


ENTITY = "kind=0 handle type=Zantor.Vantrel.Entity"
NODE = "kind=0 handle type=Zantor.Vantrel.Node"
SCENE = "kind=0 handle type=Zantor.Vantrel.Scene"
PYTHON = "kind=2 python"
NULL = "kind=0 null"


def calls_of(lines, prefix):
    return [line for line in lines if line.startswith(prefix)]


class FormatMethods(standin.TempDirectory, standin.HandleCheck, unittest.TestCase):
    """The format classes' methods reach .NET with the overload the
    arguments pick, seen in the stand-in's journal; what the stand-in does
    not model (Draco's codec) refuses, naming the member. Each test runs in
    its own directory, where the files named by bare names land."""

    def setUp(self):
        super(FormatMethods, self).setUp()
        self.cwd = os.getcwd()
        os.chdir(self.directory)

    def tearDown(self):
        os.chdir(self.cwd)
        super(FormatMethods, self).tearDown()

    def journaled(self, cls_name, action):
        result, lines = si.journal_of(action)
        return result, calls_of(lines, net(cls_name) + ".")

    def refused(self, cls_name, action):
        """The text of the RuntimeError the action raises, and the calls journaled."""
        def action_refused():
            with self.assertRaises(RuntimeError) as caught:
                action()
            return str(caught.exception)
        text, lines = si.journal_of(action_refused)
        return text, calls_of(lines, net(cls_name) + ".")

    def test_draco_encode(self):
        entity = ss.new_entity()
        draco = F.DRACO
        cases = [
            (lambda: draco.encode(entity, fm.DracoSaveOptions()),
             "call_002_Encode(%s; %s; kind=0 handle type=%s)" % (this("DracoFormat"), ENTITY, net("DracoSaveOptions"))),
            (lambda: draco.encode(entity, io.BytesIO(), None),
             "call_000_Encode(%s; %s; %s; %s)" % (this("DracoFormat"), ENTITY, PYTHON, NULL)),
            (lambda: draco.encode(entity=entity, file_name="x.drc", options=None),
             "call_001_Encode(%s; %s; str width=1 length=5 value=x.drc; %s)" % (this("DracoFormat"), ENTITY, NULL)),
            (lambda: draco.encode(None, None, None),
             "call_000_Encode(%s; %s; %s; %s)" % (this("DracoFormat"), NULL, NULL, NULL)),
        ]
        for action, line in cases:
            with self.subTest(line=line[:30]):
                text, lines = self.refused("DracoFormat", action)
                self.assertEqual(text, ss.not_modelled(net("DracoFormat") + ".Encode"))
                self.assertEqual(lines, [net("DracoFormat") + "." + line])
        listed = ss.failure_texts(self, lambda: draco.encode(entity, "n", fm.GltfSaveOptions(CT.ASCII)), 3)
        self.assertEqual(listed[:2], ["can't build Stream from 'str'", "can't build DracoSaveOptions value from "
                                                                       "'zantor.vantrel.formats.GltfSaveOptions'"])
        # Decoding is not modelled either: no empty geometry stands in for it.
        cases = [
            (lambda: draco.decode("x.drc"), "call_000_Decode(%s; str width=1 length=5 value=x.drc)"
             % this("DracoFormat")),
            (lambda: draco.decode(data=b"\x01\x02"), "call_001_Decode(%s; bytes length=2)"
             % this("DracoFormat")),
        ]
        for action, line in cases:
            with self.subTest(line=line[:30]):
                text, lines = self.refused("DracoFormat", action)
                self.assertEqual(text, ss.not_modelled(net("DracoFormat") + ".Decode"))
                self.assertEqual(lines, [net("DracoFormat") + "." + line])

    def test_ply_encode(self):
        entity = ent.Box(1.0, 2.0, 3.0)
        box = "kind=0 handle type=Zantor.Vantrel.Entities.Box"
        ply = F.PLY
        stream = io.BytesIO()
        cases = [
            (lambda: ply.encode(entity, stream), "call_000_Encode(%s; %s; %s)" % (this("PlyFormat"), box, PYTHON)),
            (lambda: ply.encode(entity, io.BytesIO(), fm.PlySaveOptions()), "call_001_Encode(%s; %s; %s; "
             "kind=0 handle type=%s)" % (this("PlyFormat"), box, PYTHON, net("PlySaveOptions"))),
            (lambda: ply.encode(entity, "a.ply"), "call_002_Encode(%s; %s; str width=1 length=5 value=a.ply)"
             % (this("PlyFormat"), box)),
            (lambda: ply.encode(entity=entity, file_name="b.ply", opt=None), "call_003_Encode(%s; %s; str width=1 "
             "length=5 value=b.ply; %s)" % (this("PlyFormat"), box, NULL)),
        ]
        for action, line in cases:
            with self.subTest(line=line[:30]):
                got, lines = self.journaled("PlyFormat", action)
                self.assertIsNone(got)
                self.assertEqual(lines, [net("PlyFormat") + "." + line])
        with open("a.ply", "rb") as handle:
            self.assertEqual(handle.read(), stream.getvalue())
        self.assertTrue(stream.getvalue().startswith(b"ply\nformat ascii 1.0\n"))
        text, lines = self.refused("PlyFormat", lambda: ply.encode(entity, None))
        self.assertEqual(text, ss.argument_null("stream"))
        self.assertEqual(lines, [net("PlyFormat") + ".call_000_Encode(%s; %s; %s)" % (this("PlyFormat"), box, NULL)])
        listed = ss.failure_texts(self, lambda: ply.encode(entity, "a.ply", fm.PlyLoadOptions()), 4)
        self.assertEqual(listed[1], "can't build Stream from 'str'")
        self.assertEqual(listed[3], "can't build PlySaveOptions value from 'zantor.vantrel.formats.PlyLoadOptions'")
        cases = [
            (lambda: ply.decode("a.ply"), "call_000_Decode(%s; str width=1 length=5 value=a.ply)" % this("PlyFormat")),
            (lambda: ply.decode("a.ply", fm.PlyLoadOptions()), "call_001_Decode(%s; str width=1 length=5 value=a.ply; "
             "kind=0 handle type=%s)" % (this("PlyFormat"), net("PlyLoadOptions"))),
            (lambda: ply.decode(io.BytesIO(stream.getvalue())), "call_002_Decode(%s; %s)" % (this("PlyFormat"), PYTHON)),
            (lambda: ply.decode(stream=io.BytesIO(stream.getvalue()), opt=None),
             "call_003_Decode(%s; %s; %s)" % (this("PlyFormat"), PYTHON, NULL)),
        ]
        for action, line in cases:
            with self.subTest(line=line[:30]):
                got, lines = self.journaled("PlyFormat", action)
                self.assertIs(type(got), ent.Geometry)
                self.assertEqual(lines, [net("PlyFormat") + "." + line])
        text, lines = self.refused("PlyFormat", lambda: ply.decode(stream=None, opt=None))
        self.assertEqual(text, ss.argument_null("stream"))
        self.assertEqual(lines, [net("PlyFormat") + ".call_003_Decode(%s; %s; %s)" % (this("PlyFormat"), NULL, NULL)])
        listed = ss.failure_texts(self, lambda: ply.decode(1), 4)
        self.assertEqual(listed, ["can't build String from 'int'"] * 2 + ["can't build Stream from 'int'"] * 2)

    def test_rvm_load_attributes(self):
        scene = vantrel.Scene()
        rvm = F.RVM_TEXT
        cases = [
            (lambda: rvm.load_attributes(scene, "a.att", ""), "call_000_LoadAttributes(%s; %s; str width=1 length=5 "
             "value=a.att; str width=1 length=0 value=)" % (this("RvmFormat"), SCENE)),
            (lambda: rvm.load_attributes(scene, io.BytesIO(b"x"), "p"), "call_001_LoadAttributes(%s; %s; %s; "
             "str width=1 length=1 value=p)" % (this("RvmFormat"), SCENE, PYTHON)),
            (lambda: rvm.load_attributes(scene, None, None), "call_000_LoadAttributes(%s; %s; str None; str None)"
             % (this("RvmFormat"), SCENE)),
        ]
        # RVM attribute files are not modelled: the call arrives, then refuses.
        for action, line in cases:
            with self.subTest(line=line[:30]):
                text, lines = self.refused("RvmFormat", action)
                self.assertEqual(text, ss.not_modelled(net("RvmFormat") + ".LoadAttributes"))
                self.assertEqual(lines, [net("RvmFormat") + "." + line])
        listed = ss.failure_texts(self, lambda: rvm.load_attributes(scene, 1, ""), 2)
        self.assertEqual(listed, ["can't build String from 'int'", "can't build Stream from 'int'"])
        listed = ss.failure_texts(self, lambda: rvm.load_attributes(1, "a", ""), 2)
        self.assertEqual(listed, ["can't build Scene value from 'int'"] * 2)
        ss.failure_texts(self, lambda: rvm.load_attributes(scene, "a"), 2)

    def test_microsoft_3mf_nodes(self):
        node = vantrel.Node("n")
        fmt = F.MICROSOFT_3MF
        head = "%s; %s" % (this("Microsoft3MFFormat"), NODE)
        matrix = u.Matrix4.translate(1.0, 2.0, 3.0)
        cases = [
            (lambda: fmt.is_buildable(node), False, "call_000_IsBuildable(%s)" % head),
            (lambda: fmt.get_transform_for_build(node), None, "call_000_GetTransformForBuild(%s)" % head),
            (lambda: fmt.get_object_type(node), None, "call_000_GetObjectType(%s)" % head),
            (lambda: fmt.set_buildable(node, True, None), None, "call_000_SetBuildable(%s; uint8 1; opt absent %s)"
             % (head, NULL)),
            (lambda: fmt.is_buildable(node), True, "call_000_IsBuildable(%s)" % head),
            (lambda: fmt.get_transform_for_build(node), None, "call_000_GetTransformForBuild(%s)" % head),
            (lambda: fmt.set_buildable(node=node, value=False, transform=matrix), None,
             "call_000_SetBuildable(%s; uint8 0; opt kind=1 handle type=Zantor.Vantrel.Utilities.Matrix4)" % head),
            (lambda: fmt.is_buildable(node), False, "call_000_IsBuildable(%s)" % head),
            (lambda: fmt.set_object_type(node, "support"), None,
             "call_000_SetObjectType(%s; str width=1 length=7 value=support)" % head),
            (lambda: fmt.get_object_type(node), "support", "call_000_GetObjectType(%s)" % head),
            (lambda: fmt.set_object_type(node, None), None, "call_000_SetObjectType(%s; str None)" % head),
            (lambda: fmt.get_object_type(node), None, "call_000_GetObjectType(%s)" % head),
        ]
        for action, result, line in cases:
            with self.subTest(line=line[:40]):
                got, lines = self.journaled("Microsoft3MFFormat", action)
                self.assertEqual(got, result)
                self.assertEqual(lines, [net("Microsoft3MFFormat") + "." + line])
        # The transform given is kept, and read back as a new Matrix4 each time.
        fmt.set_buildable(node, True, matrix)
        kept = fmt.get_transform_for_build(node)
        self.assertIs(type(kept), u.Matrix4)
        self.assertIsNot(fmt.get_transform_for_build(node), kept)
        self.assertEqual([kept.m03, kept.m13, kept.m23], [1.0, 2.0, 3.0])
        # The settings are the node's own, and any read of the constant sees them.
        other = vantrel.Node("other")
        self.assertIs(F.MICROSOFT_3MF.is_buildable(node), True)
        self.assertIs(fmt.is_buildable(other), False)
        self.assertIsNone(fmt.get_transform_for_build(other))
        text, lines = self.refused("Microsoft3MFFormat", lambda: fmt.is_buildable(None))
        self.assertEqual(text, ss.argument_null("node"))
        self.assertEqual(lines, [net("Microsoft3MFFormat") + ".call_000_IsBuildable(%s; %s)"
                                 % (this("Microsoft3MFFormat"), NULL)])
        refusals = [
            (lambda: fmt.set_buildable(node, True), None),
            (lambda: fmt.set_buildable(node, 1, None), "can't build bool from 'int'"),
            (lambda: fmt.set_buildable(node, True, u.Vector3()), "can't build Matrix4 value from "
                                                                  "'zantor.vantrel.utilities.Vector3'"),
            (lambda: fmt.is_buildable("n"), "can't build Node value from 'str'"),
            (lambda: fmt.set_object_type(node, 3), "can't build String from 'int'"),
        ]
        for action, text in refusals:
            with self.assertRaises(TypeError) as caught:
                action()
            self.assertIsInstance(caught.exception.args[0], str)
            if text is not None:
                self.assertEqual(str(caught.exception), text)

    def test_members_of_types_wrapped_later(self):
        # Lists of byte arrays and scenes (generic lists), geometries (meshes).
        for obj, name in ((F.PDF, "extract"), (F.PDF, "extract_scene"), (fm.ObjSaveOptions(), "lookup_paths"),
                          (F.DRACO, "decode"), (F.PLY, "decode")):
            self.assertTrue(hasattr(obj, name), name)
        # PDF extraction is not modelled: it refuses, naming the member,
        # rather than hand out an empty list.
        for action, member in ((lambda: F.PDF.extract("doc.pdf", None), "Extract"),
                               (lambda: F.PDF.extract_scene("doc.pdf"), "ExtractScene")):
            with self.assertRaises(RuntimeError) as caught:
                action()
            self.assertEqual(str(caught.exception), ss.not_modelled(net("PdfFormat") + "." + member))


class PlyContent(standin.HandleCheck, unittest.TestCase):
    """PlyFormat writes an entity's geometry as a PLY file and reads one
    back into a geometry."""

    @staticmethod
    def mesh():
        mesh = ent.Mesh("m")
        for x, y, z in ((0.0, 0.0, 0.0), (1.0, 0.0, 0.5), (1.0, 1.0, 0.0), (0.0, 1.0, -2.25)):
            mesh.control_points.append(u.Vector4(x, y, z, 1.0))
        mesh.create_polygon(0, 1, 2)
        mesh.create_polygon(0, 2, 3, 1)
        return mesh

    @staticmethod
    def encoded(entity, options=None):
        stream = io.BytesIO()
        if options is None:
            F.PLY.encode(entity, stream)
        else:
            F.PLY.encode(entity, stream, options)
        return stream.getvalue()

    def test_ascii(self):
        header = ("ply\nformat ascii 1.0\nelement vertex 4\nproperty double x\nproperty double y\n"
                  "property double z\nelement face 2\nproperty list uchar int vertex_index\nend_header\n")
        body = "0 0 0\n1 0 0.5\n1 1 0\n0 1 -2.25\n3 0 1 2\n4 0 2 3 1\n"
        self.assertEqual(self.encoded(self.mesh()).decode(), header + body)
        self.assertEqual(self.encoded(self.mesh(), fm.PlySaveOptions(CT.ASCII)).decode(), header + body)

    def test_options(self):
        flipped = fm.PlySaveOptions()
        flipped.flip_coordinate = True
        named = fm.PlySaveOptions()
        named.vertex_element, named.face_element, named.face_property = "point", "polygon", "corners"
        cloud = fm.PlySaveOptions()
        cloud.point_cloud = True
        cases = [
            (flipped, ["0 0 0", "1 0.5 0", "1 0 1", "0 -2.25 1", "3 2 1 0", "4 1 3 2 0"], "vertex", "face",
             "vertex_index"),
            (named, ["0 0 0", "1 0 0.5", "1 1 0", "0 1 -2.25", "3 0 1 2", "4 0 2 3 1"], "point", "polygon",
             "corners"),
        ]
        for options, body, vertex, face, listed in cases:
            with self.subTest(vertex=vertex, flip=options.flip_coordinate):
                lines = self.encoded(self.mesh(), options).decode().splitlines()
                self.assertEqual(lines[2], "element %s 4" % vertex)
                self.assertEqual(lines[6:8], ["element %s 2" % face, "property list uchar int %s" % listed])
                self.assertEqual(lines[9:], body)
        lines = self.encoded(self.mesh(), cloud).decode().splitlines()
        self.assertEqual(lines[2:], ["element vertex 4", "property double x", "property double y", "property double z",
                                     "end_header", "0 0 0", "1 0 0.5", "1 1 0", "0 1 -2.25"])

    def test_binary(self):
        data = self.encoded(self.mesh(), fm.PlySaveOptions(CT.BINARY))
        head, body = data.split(b"end_header\n", 1)
        self.assertEqual(head.splitlines()[1], b"format binary_little_endian 1.0")
        points = struct.unpack_from("<12d", body)
        self.assertEqual(points, (0.0, 0.0, 0.0, 1.0, 0.0, 0.5, 1.0, 1.0, 0.0, 0.0, 1.0, -2.25))
        faces = body[96:]
        self.assertEqual(faces, struct.pack("<B3iB4i", 3, 0, 1, 2, 4, 0, 2, 3, 1))
        # The options a PLY format makes follow its content type.
        self.assertEqual(self.encoded(self.mesh(), F.PLY.create_save_options()), data)

    def test_round_trip(self):
        expected = ms.describe(self.mesh())[:2]
        box = ent.Box(1.0, 2.0, 3.0)
        for options in (None, fm.PlySaveOptions(CT.ASCII), fm.PlySaveOptions(CT.BINARY)):
            with self.subTest(content=None if options is None else options.file_format.content_type):
                got = F.PLY.decode(io.BytesIO(self.encoded(self.mesh(), options)))
                self.assertIs(type(got), ent.Geometry)
                self.assertEqual(ms.describe(got)[:2], expected)
                self.assertEqual(ms.describe(F.PLY.decode(io.BytesIO(self.encoded(box, options))))[:2],
                                 ms.describe(box.to_mesh())[:2])
        # The reader's flip undoes the writer's.
        flip_out, flip_in = fm.PlySaveOptions(), fm.PlyLoadOptions()
        flip_out.flip_coordinate = flip_in.flip_coordinate_system = True
        got = F.PLY.decode(io.BytesIO(self.encoded(self.mesh(), flip_out)), flip_in)
        self.assertEqual(ms.describe(got)[:2], expected)
        # Without faces the content is a point cloud.
        cloud = fm.PlySaveOptions()
        cloud.point_cloud = True
        got = F.PLY.decode(io.BytesIO(self.encoded(self.mesh(), cloud)))
        self.assertEqual(ent.PointCloud._cast_as(got).status, 1)
        self.assertEqual(ms.describe(got), (expected[0], None, []))

    def test_foreign_content(self):
        content = (b"ply\r\nformat binary_big_endian 1.0\r\ncomment made elsewhere\r\nelement vertex 3\r\n"
                   b"property float x\r\nproperty float y\r\nproperty float z\r\nproperty uchar red\r\n"
                   b"element face 1\r\nproperty list uchar uint vertex_indices\r\nend_header\r\n")
        for x, y, z in ((0, 0, 0), (2, 0, 0), (0, 2, 0)):
            content += struct.pack(">3fB", x, y, z, 255)
        content += struct.pack(">B3I", 3, 2, 1, 0)
        got = F.PLY.decode(io.BytesIO(content))
        self.assertEqual(ms.describe(got)[:2], ([(0.0, 0.0, 0.0, 1.0), (2.0, 0.0, 0.0, 1.0), (0.0, 2.0, 0.0, 1.0)],
                                                [[2, 1, 0]]))

    def test_refusals(self):
        head = b"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        faces = b"element face 1\nproperty list uchar int vertex_index\nend_header\n"
        cases = [
            (b"", "does not start with the 'ply' magic"),
            (b"PLY\n", "does not start with the 'ply' magic"),
            (b"ply\nformat text 1.0\nend_header\n", "has the unknown format 'text'"),
            (b"ply\nelement vertex 1\nproperty real x\nend_header\n", "names the unknown type 'real'"),
            (b"ply\nformat ascii 1.0\nelement vertex 0\n", "has no end of header"),
            (b"ply\nelement vertex 0\nend_header\n", "names no format"),
            (head + faces + b"0 0 0\n1 0 0\n", "ends before its data does"),
            (head.replace(b"vertex 3", b"vertex 4000000000") + faces + b"0 0 0\n", "ends before its data does"),
            (head + faces + b"0 0 0\n1 0 0\n0 1 0\n200 0 1 2\n", "ends before its data does"),
            (head + faces + b"0 0 0\n1 0 zero\n", "holds 'zero', which does not read as a number"),
            # Bytes quoted as .NET decodes them: each ill-formed subpart one U+FFFD.
            (head + faces + b"0 0 0\n1 0 \xed\xa0\x80\xc0\n",
             "holds '%s', which does not read as a number" % b"\xed\xa0\x80\xc0".decode("utf-8", "replace")),
            (head + faces + b"0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", "has a face corner 3 outside its 3 vertices"),
            (head + faces + b"0 0 0\n1 0 0\n0 1 0\n3 0 1 4294967295\n",
             "has a face corner 4294967295 outside its 3 vertices"),
            (head + faces + b"0 0 0\n1 0 0\n0 1 0\n2 0 1\n", "has a face of fewer than three corners"),
            (head + faces + b"0 0 0\n1 0 0\n0 1 0\n3 0 1.5 2\n", "holds '1.5' where an integer belongs"),
        ]
        for content, fault in cases:
            with self.subTest(fault=fault):
                with self.assertRaises(RuntimeError) as caught:
                    F.PLY.decode(io.BytesIO(content))
                self.assertEqual(str(caught.exception),
                                 ss.proxy("Zantor.Vantrel.ImportException", "The PLY content %s." % fault))
        for entity, text in ((ent.Camera(), ss.proxy("System.NotSupportedException", "The entity "
                              "Zantor.Vantrel.Entities.Camera has no geometry to write as PLY.")),
                             (None, ss.argument_null("entity"))):
            with self.subTest(entity=type(entity).__name__):
                with self.assertRaises(RuntimeError) as caught:
                    F.PLY.encode(entity, io.BytesIO())
                self.assertEqual(str(caught.exception), text)




# PLY content read and written plainly, to check what PlyFormat writes and to
# make content for it to read: the scalar types by name, as struct codes.
PLY_SCALARS = {"char": "b", "int8": "b", "uchar": "B", "uint8": "B", "short": "h", "int16": "h", "ushort": "H",
               "uint16": "H", "int": "i", "int32": "i", "uint": "I", "uint32": "I", "float": "f", "float32": "f",
               "double": "d", "float64": "d"}


def read_ply(data):
    """(format, elements) of PLY content: each element (name, properties,
    rows), a property (name, type) or (name, (count type, item type)) for a
    list, a row the values of its properties (a list for a list property)."""
    head, body = data.split(b"end_header\n", 1)
    lines = head.decode("ascii").split("\n")
    if lines[0] != "ply":
        raise AssertionError("no ply magic")
    form, elements = None, []
    for line in lines[1:]:
        words = line.split()
        if not words or words[0] == "comment":
            continue
        if words[0] == "format":
            form = words[1]
        elif words[0] == "element":
            elements.append((words[1], int(words[2]), []))
        elif words[0] == "property" and words[1] == "list":
            elements[-1][2].append((words[4], (words[2], words[3])))
        elif words[0] == "property":
            elements[-1][2].append((words[2], words[1]))
        else:
            raise AssertionError("unknown header line %r" % line)
    if form == "ascii":
        tokens = iter(body.split())

        def value(kind):
            text = next(tokens).decode("ascii")
            if PLY_SCALARS[kind] in "fd":
                number = float(text)
                return struct.unpack("f", struct.pack("f", number))[0] if PLY_SCALARS[kind] == "f" else number
            return int(text)
    else:
        order = "<" if form == "binary_little_endian" else ">"
        at = [0]

        def value(kind):
            code = order + PLY_SCALARS[kind]
            got = struct.unpack_from(code, body, at[0])[0]
            at[0] += struct.calcsize(code)
            return got
    read = []
    for name, count, properties in elements:
        rows = []
        for _ in range(count):
            rows.append([[value(kind[1]) for _ in range(value(kind[0]))] if isinstance(kind, tuple) else value(kind)
                         for _, kind in properties])
        read.append((name, properties, rows))
    if form == "ascii":
        if next(tokens, None) is not None:
            raise AssertionError("data after the last element")
    elif at[0] != len(body):
        raise AssertionError("data after the last element")
    return form, read


def write_ply(form, elements):
    """PLY content of the format and the (name, properties, rows) elements,
    as read_ply gives them; ASCII numbers as Python's repr writes them."""
    header = ["ply", "format %s 1.0" % form, "comment written plainly"]
    for name, properties, rows in elements:
        header.append("element %s %d" % (name, len(rows)))
        for property_name, kind in properties:
            header.append("property list %s %s %s" % (kind[0], kind[1], property_name) if isinstance(kind, tuple)
                          else "property %s %s" % (kind, property_name))
    header.append("end_header")
    out = ("\n".join(header) + "\n").encode("ascii")
    order = "<" if form == "binary_little_endian" else ">"

    def text(kind, item):
        return repr(float(item)) if PLY_SCALARS[kind] in "fd" else str(int(item))
    for name, properties, rows in elements:
        for row in rows:
            words = []
            for item, (_, kind) in zip(row, properties):
                if isinstance(kind, tuple):
                    if form == "ascii":
                        words += [str(len(item))] + [text(kind[1], i) for i in item]
                    else:
                        out += struct.pack(order + PLY_SCALARS[kind[0]], len(item))
                        out += b"".join(struct.pack(order + PLY_SCALARS[kind[1]], i) for i in item)
                elif form == "ascii":
                    words.append(text(kind, item))
                else:
                    out += struct.pack(order + PLY_SCALARS[kind], item)
            if form == "ascii":
                out += (" ".join(words) + "\n").encode("ascii")
    return out


def bits(values):
    """The bytes of each double: equal only for the very same number (0.0 and
    -0.0 differ)."""
    return [struct.pack("<d", v) for v in values]


def single(value):
    """The number as single precision keeps it."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def shown(values):
    """Numbers as the stand-in's messages write them."""
    return ", ".join("%.17g" % v for v in values)


class PlyFidelity(standin.TempDirectory, standin.HandleCheck, unittest.TestCase):
    """What PlyFormat writes reads back as it was (numbers, point clouds,
    normals and UVs), and what PLY cannot hold is refused before a byte is
    written. Content is checked and made by the plain reader and writer
    above."""

    CONTENTS = (("ascii", CT.ASCII), ("binary_little_endian", CT.BINARY))
    NORMALS = [(0.0, 0.0, 1.0, 0.0), (single(0.1), single(-0.7), single(0.3), 0.0), (-1.0, 0.0, 0.0, 0.0),
               (0.0, single(0.6), single(0.8), 0.0)]
    UVS = [(0.0, 0.0, 0.0, 0.0), (1.0, 0.0, 0.0, 0.0), (1.0, 1.0, 0.0, 0.0), (0.0, single(0.3), 0.0, 0.0)]

    def options(self, content_type, **settings):
        options = fm.PlySaveOptions(content_type)
        for name, value in settings.items():
            setattr(options, name, value)
        return options

    def encoded(self, entity, options):
        stream = io.BytesIO()
        F.PLY.encode(entity, stream, options)
        return stream.getvalue()

    def refused_before_writing(self, entity, options, text):
        """Encoding refuses with the text, and neither a file nor a stream
        gets anything."""
        target = self.path("refused.ply")
        with self.assertRaises(RuntimeError) as caught:
            F.PLY.encode(entity, target, options)
        self.assertEqual(str(caught.exception), text)
        self.assertFalse(os.path.exists(target))
        stream = io.BytesIO()
        with self.assertRaises(RuntimeError):
            F.PLY.encode(entity, stream, options)
        self.assertEqual(stream.getvalue(), b"")

    @staticmethod
    def layered(mapping=None, values=None, indices=None, uv_mapping=None, uvs=None, uv_indices=None):
        """PlyContent's mesh with a normal layer and a UV layer as given."""
        mesh = PlyContent.mesh()
        for kind, layer_mapping, data, layer_indices in ((ent.VertexElementType.NORMAL, mapping, values, indices),
                                                         (ent.VertexElementType.UV, uv_mapping, uvs, uv_indices)):
            if layer_mapping is None:
                continue
            reference = ent.ReferenceMode.DIRECT if layer_indices is None else ent.ReferenceMode.INDEX_TO_DIRECT
            if kind == ent.VertexElementType.UV:
                layer = mesh.create_element_uv(ent.TextureMapping.DIFFUSE, layer_mapping, reference)
            else:
                layer = mesh.create_element(kind, layer_mapping, reference)
            ms.set_element_data(layer, data)
            for index in layer_indices or ():
                layer.indices.append(index)
        return mesh

    def test_numbers_read_back_exactly(self):
        numbers = [1e-310, 5e-324, -0.0, 0.1, 1 / 3, 1.7976931348623157e308, -2.2250738585072014e-308,
                   -4.9406564584124654e-322, 123456.789e-200, 2.5]
        points = [tuple(numbers[(3 * i + k) % len(numbers)] for k in range(3)) for i in range(len(numbers))]
        mesh = ent.Mesh()
        ms.add_points(mesh, points)
        mesh.create_polygon(0, 1, 2)
        flat = [c for point in points for c in point]
        for form, content_type in self.CONTENTS:
            with self.subTest(written=form):
                data = self.encoded(mesh, self.options(content_type))
                read_form, elements = read_ply(data)
                self.assertEqual(read_form, form)
                self.assertEqual(bits([c for row in elements[0][2] for c in row]), bits(flat))
                got = ms.describe(F.PLY.decode(io.BytesIO(data)))[0]
                self.assertEqual(bits([c for point in got for c in point[:3]]), bits(flat))
        # Written elsewhere, as the shortest text (subnormals included) or as
        # single precision: a float property holds the number float keeps,
        # in ASCII as in binary.
        doubles = [("x", "double"), ("y", "double"), ("z", "double")]
        floats = [("x", "float"), ("y", "float"), ("z", "float")]
        given = [0.1, 1e-40, -0.0, 2.5, 1 / 3, 3e38]
        for form in ("ascii", "binary_big_endian", "binary_little_endian"):
            for properties, written, kept in ((doubles, flat[:12], flat[:12]),
                                              (floats, given, [single(c) for c in given])):
                with self.subTest(read=form, type=properties[0][1]):
                    rows = [written[i:i + 3] for i in range(0, len(written), 3)]
                    got = ms.describe(F.PLY.decode(io.BytesIO(write_ply(form, [("vertex", properties, rows)]))))[0]
                    self.assertEqual(bits([c for point in got for c in point[:3]]), bits(kept))

    def test_numbers_that_are_not_finite_are_refused(self):
        inf, nan = float("inf"), float("nan")
        cases = [((0.0, inf, 2.0, 1.0), (0.0, inf, 2.0)), ((-inf, 0.0, 0.0, 1.0), (-inf, 0.0, 0.0)),
                 ((nan, 1.0, 0.0, 1.0), (nan, 1.0, 0.0)),
                 # The point a finite x, y, z and w come to need not be finite.
                 ((1e308, 0.0, 0.0, 1e-10), (1e308 / 1e-10, 0.0, 0.0))]
        for point, written in cases:
            mesh = PlyContent.mesh()
            ms.add_points(mesh, [point])
            for _, content_type in self.CONTENTS:
                with self.subTest(point=point, content=content_type):
                    self.refused_before_writing(mesh, self.options(content_type), ss.proxy(
                        "Zantor.Vantrel.ExportException", "Control point 4 comes to (%s), which PLY cannot hold: its "
                        "numbers must be finite." % shown(written)))
        normals = list(self.NORMALS)
        normals[2] = (0.0, -inf, 0.0, 0.0)
        uvs = list(self.UVS)
        uvs[3] = (nan, 0.5, 0.0, 0.0)
        for mesh, what, index, written in (
                (self.layered(ent.MappingMode.CONTROL_POINT, normals), "normal", 2, normals[2][:3]),
                (self.layered(uv_mapping=ent.MappingMode.CONTROL_POINT, uvs=uvs), "UV", 3, uvs[3][:2])):
            with self.subTest(layer=what):
                self.refused_before_writing(mesh, self.options(CT.BINARY), ss.proxy(
                    "Zantor.Vantrel.ExportException", "The %s of control point %d comes to (%s), which PLY cannot "
                    "hold: its numbers must be finite." % (what, index, shown(written))))

    def test_point_cloud_round_trips(self):
        points = [(0.0, 0.5, 1.0), (-2.0, 3.25, 0.0), (1e-310, -0.0, 7.0)]
        cloud = ent.PointCloud()
        ms.add_points(cloud, points)
        empty_mesh = ent.Mesh()
        ms.add_points(empty_mesh, points)
        for form, content_type in self.CONTENTS:
            for entity, elements, kind in ((cloud, ["vertex"], ent.PointCloud), (empty_mesh, ["vertex", "face"],
                                                                                 ent.Mesh)):
                with self.subTest(written=form, entity=kind.__name__):
                    data = self.encoded(entity, self.options(content_type))
                    _, read = read_ply(data)
                    self.assertEqual([element[0] for element in read], elements)
                    self.assertEqual([tuple(row) for row in read[0][2]], points)
                    got = F.PLY.decode(io.BytesIO(data))
                    self.assertEqual(kind._cast_as(got).status, 1)
                    self.assertEqual(ent.PointCloud._cast_as(got).status, 1 if kind is ent.PointCloud else 0)
                    self.assertEqual([p[:3] for p in ms.describe(got)[0]], points)
        # Points only, written elsewhere.
        for form in ("ascii", "binary_big_endian"):
            with self.subTest(read=form):
                content = write_ply(form, [("vertex", [("x", "float"), ("y", "float"), ("z", "float")], points[:2])])
                got = F.PLY.decode(io.BytesIO(content))
                self.assertEqual(ent.PointCloud._cast_as(got).status, 1)
                self.assertEqual(ms.describe(got), ([p + (1.0,) for p in points[:2]], None, []))

    def test_header_names_must_be_ply_words(self):
        net_names = {"vertex_element": "VertexElement", "face_element": "FaceElement",
                     "face_property": "FaceProperty"}
        refused = [("vertex_element", "my pts"), ("vertex_element", "pts\nelement face 0"),
                   ("face_element", "two\twords"), ("face_property", "vertex index"),
                   ("face_property", "end\r"), ("face_element", "fl\u00e4chen")]
        for name, value in refused:
            for _, content_type in self.CONTENTS:
                with self.subTest(option=name, value=value, content=content_type):
                    self.refused_before_writing(PlyContent.mesh(), self.options(content_type, **{name: value}),
                                                ss.proxy("System.ArgumentException", "The PLY save option %s '%s' "
                                                         "is not one PLY word: the header's names are printable ASCII "
                                                         "without blanks. (Parameter 'opt')" % (net_names[name], value)))
        expected = ms.describe(PlyContent.mesh())[:2]
        for form, content_type in self.CONTENTS:
            with self.subTest(accepted=form):
                data = self.encoded(PlyContent.mesh(), self.options(
                    content_type, vertex_element="pts-2", face_element="face_3", face_property="idx{0}"))
                self.assertEqual([(e[0], [p[0] for p in e[1]]) for e in read_ply(data)[1]],
                                 [("pts-2", ["x", "y", "z"]), ("face_3", ["idx{0}"])])
                self.assertEqual(ms.describe(F.PLY.decode(io.BytesIO(data)))[:2], expected)

    def test_normals_and_uvs_round_trip(self):
        MM = ent.MappingMode
        normals, uvs = self.NORMALS, self.UVS
        # The corners of PlyContent's mesh: 0 1 2, then 0 2 3 1.
        corners = [0, 1, 2, 0, 2, 3, 1]
        shared = (0.0, 0.0, 1.0, 0.0)
        meshes = [
            ("control point", self.layered(MM.CONTROL_POINT, normals, None, MM.CONTROL_POINT, uvs), normals, uvs),
            ("indexed control point", self.layered(MM.CONTROL_POINT, normals[::-1], [3, 2, 1, 0],
                                                   MM.CONTROL_POINT, uvs[::-1], [3, 2, 1, 0]), normals, uvs),
            ("polygon vertex", self.layered(MM.POLYGON_VERTEX, [normals[c] for c in corners], None,
                                            MM.POLYGON_VERTEX, uvs, corners), normals, uvs),
            ("one for all", self.layered(MM.ALL_SAME, [shared]), [shared] * 4, None),
            ("polygon", self.layered(MM.POLYGON, [shared, shared]), [shared] * 4, None),
        ]
        for name, mesh, point_normals, point_uvs in meshes:
            properties = ["x", "y", "z", "nx", "ny", "nz"] + (["s", "t"] if point_uvs else [])
            for form, content_type in self.CONTENTS:
                for flip in (False, True):
                    with self.subTest(layers=name, written=form, flip=flip):
                        data = self.encoded(mesh, self.options(content_type, flip_coordinate=flip))
                        _, elements = read_ply(data)
                        self.assertEqual(elements[0][1], [(p, "double") for p in properties])
                        rows = elements[0][2]
                        order = (0, 2, 1) if flip else (0, 1, 2)
                        self.assertEqual([tuple(row[3:6]) for row in rows],
                                         [tuple(n[k] for k in order) for n in point_normals])
                        if point_uvs:
                            self.assertEqual([tuple(row[6:]) for row in rows], [uv[:2] for uv in point_uvs])
                        load = fm.PlyLoadOptions()
                        load.flip_coordinate_system = flip
                        got = F.PLY.decode(io.BytesIO(data), load)
                        self.assertEqual(ms.describe(got)[:2], ms.describe(PlyContent.mesh())[:2])
                        self.assertEqual(ms.describe(got)[2], [("Normal", 0, 0, 4)] + ([("UV", 0, 0, 4)] if point_uvs
                                                                                       else []))
                        self.assertEqual(ms.element_data(got.get_element(ent.VertexElementType.NORMAL)),
                                         (point_normals, []))
                        if point_uvs:
                            self.assertEqual(ms.element_data(got.get_vertex_element_of_uv(
                                ent.TextureMapping.DIFFUSE)), (point_uvs, []))
        # A point cloud keeps its normals too.
        cloud = ent.PointCloud()
        ms.add_points(cloud, [(0.0, 0.0, 0.0), (1.0, 2.0, 3.0)])
        ms.set_element_data(cloud.create_element(ent.VertexElementType.NORMAL), normals[:2])
        got = F.PLY.decode(io.BytesIO(self.encoded(cloud, self.options(CT.ASCII))))
        self.assertEqual(ent.PointCloud._cast_as(got).status, 1)
        self.assertEqual(ms.element_data(got.get_element(ent.VertexElementType.NORMAL)), (normals[:2], []))

    def test_normals_and_uvs_written_elsewhere(self):
        # Single precision, as a vertex element keeps its numbers, whatever
        # the type of the property.
        rows = [[0.0, 0.0, 0.0, 0.1, 0.2, 0.97, 0.25, 1 / 3], [1.0, 0.0, 0.0, -0.0, 1.0, 0.0, 1.0, 0.7],
                [0.0, 1.0, 0.0, 1e-41, 0.0, -1.0, 0.0, 1.0]]
        names = ["x", "y", "z", "nx", "ny", "nz", "s", "t"]
        for form in ("ascii", "binary_big_endian"):
            for kind in ("float", "double"):
                with self.subTest(form=form, type=kind):
                    content = write_ply(form, [("vertex", [(n, kind) for n in names], rows),
                                               ("face", [("vertex_indices", ("uchar", "int"))], [[[0, 1, 2]]])])
                    got = F.PLY.decode(io.BytesIO(content))
                    self.assertEqual(ms.element_data(got.get_element(ent.VertexElementType.NORMAL))[0],
                                     [tuple(single(c) for c in row[3:6]) + (0.0,) for row in rows])
                    self.assertEqual(ms.element_data(got.get_vertex_element_of_uv(ent.TextureMapping.DIFFUSE))[0],
                                     [(single(row[6]), single(row[7]), 0.0, 0.0) for row in rows])

    def test_what_ply_cannot_hold_is_refused(self):
        MM = ent.MappingMode
        up, across = (0.0, 0.0, 1.0, 0.0), (1.0, 0.0, 0.0, 0.0)
        differing = self.layered(MM.POLYGON_VERTEX, [up] * 3 + [across] + [up] * 3)
        unused = self.layered(MM.POLYGON_VERTEX, [up] * 7)
        ms.add_points(unused, [(5.0, 5.0, 5.0)])
        by_edge = self.layered(MM.EDGE, [up])
        short = self.layered(MM.CONTROL_POINT, [up] * 3)
        fourth = self.layered(MM.CONTROL_POINT, [up, up, (0.0, 0.0, 1.0, 1.0), up])
        # Point 1 is corners 1 and 6.
        third = self.layered(uv_mapping=MM.POLYGON_VERTEX, uvs=[(0.0, 0.0, 0.0, 0.0), (0.5, 0.5, 0.25, 0.0)],
                             uv_indices=[0, 1, 0, 0, 0, 0, 1])
        coloured = PlyContent.mesh()
        coloured.create_element(ent.VertexElementType.VERTEX_COLOR)
        bump = PlyContent.mesh()
        bump.create_element_uv(ent.TextureMapping.BUMP)
        edged = PlyContent.mesh()
        edged.edges.append(0)
        edged.edges.append(1)
        sized = ent.PointCloud()
        sized.dimension = u.Vector2(2.0, 3.0)
        cases = [
            (differing, "Control point 0 has different normals at its polygon corners, (%s) and (%s), and a PLY "
                        "vertex holds one." % (shown(up), shown(across))),
            (unused, "Control point 4 has no normal in the geometry's VertexElementNormal layer, and a PLY vertex "
                     "holds one for every vertex."),
            (by_edge, "Control point 0 has no normal in the geometry's VertexElementNormal layer, and a PLY vertex "
                      "holds one for every vertex."),
            (short, "Control point 3 has no normal in the geometry's VertexElementNormal layer, and a PLY vertex "
                    "holds one for every vertex."),
            (fourth, "The normal of control point 2 is (0, 0, 1, 1): PLY's nx, ny and nz cannot hold its fourth "
                     "number, which is not 0."),
            (third, "The UV of control point 1 is (0.5, 0.5, 0.25, 0): PLY's s and t cannot hold its third and "
                    "fourth numbers, which are not both 0."),
            (coloured, "The geometry's VertexElementVertexColor layer has no place in PLY, which keeps control "
                       "points, polygons, normals (nx, ny, nz) and diffuse UVs (s, t)."),
            (bump, "The geometry's VertexElementUV layer of BUMP textures has no place in PLY, whose s and t are "
                   "diffuse UVs."),
            (edged, "The mesh's edges (2) have no place in PLY."),
            (sized, "The point cloud's dimension has no place in PLY."),
        ]
        for entity, text in cases:
            for _, content_type in self.CONTENTS:
                for point_cloud in (False, True):
                    with self.subTest(text=text, content=content_type, point_cloud=point_cloud):
                        self.refused_before_writing(entity, self.options(content_type, point_cloud=point_cloud),
                                                    ss.proxy("Zantor.Vantrel.ExportException", text))


class MainRoad(standin.HandleCheck, unittest.TestCase):
    """Saving a scene as binary glTF with Draco compression, and the other
    ways options reach Scene.open and Scene.save."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="vantrel-formats-")

    def tearDown(self):
        shutil.rmtree(self.directory)

    def path(self, name):
        return os.path.join(self.directory, name)

    @staticmethod
    def scene():
        scene = vantrel.Scene()
        scene.root_node.create_child_node("part")
        return scene

    @staticmethod
    def head(content):
        """The header and the option lines of the stand-in's scene form."""
        lines = content.split("\n")
        return lines[0].split("\t"), [line.split("\t")[1:] for line in lines[1:] if line.startswith("option\t")]

    def test_gltf_binary_with_draco(self):
        options = fm.GltfSaveOptions(CT.BINARY)
        options.pretty_print = True
        options.buffer_file = "buffers.bin"
        options.fallback_normal = u.Vector3(0.0, 0.0, 1.0)
        options.image_format = fm.GltfEmbeddedImageFormat.JPEG
        draco = fm.DracoCompression()
        draco.compression_level = fm.DracoCompressionLevel.OPTIMAL
        options.compression = draco
        self.assertEqual(draco.compression_level, fm.DracoCompressionLevel.OPTIMAL)
        scene = self.scene()
        target = self.path("scene.glb")
        self.assertIsNone(scene.save(target, options))
        with open(target) as handle:
            content = handle.read()
        header, option_lines = self.head(content)
        self.assertEqual(header, ["zantor-standin-scene", "1", "GLTF2_Binary"])
        self.assertEqual(option_lines, [
            ["BufferFile", "string:buffers.bin"],
            ["Compression", "object:Zantor.Vantrel.Formats.DracoCompression"],
            ["FallbackNormal", "object:Zantor.Vantrel.Utilities.Vector3"],
            ["ImageFormat", "int:%d" % int(fm.GltfEmbeddedImageFormat.JPEG)],
            ["PrettyPrint", "int:1"],
        ])
        # The file reads back as a scene of the glTF kind.
        again = vantrel.Scene()
        again.open(target, fm.GltfLoadOptions())
        self.assertEqual(again.root_node.get_child("part").name, "part")

    def test_overload_dispatch_takes_the_options_after_the_format(self):
        scene = self.scene()
        with_format = self.path("with_format.glb")
        scene.save(with_format, F.FBX7400ASCII)
        with open(with_format) as handle:
            self.assertEqual(self.head(handle.read()), (["zantor-standin-scene", "1", "FBX7400ASCII"], []))
        with_none = self.path("with_none.usda")
        scene.save(with_none, None)
        with open(with_none) as handle:
            self.assertEqual(self.head(handle.read())[0][2], "USDA")
        stream = io.BytesIO()
        options = fm.StlSaveOptions(CT.ASCII)
        options.flip_coordinate_system = True
        scene.save(stream, options)
        self.assertEqual(self.head(stream.getvalue().decode("ascii")),
                         (["zantor-standin-scene", "1", "STLASCII"], [["FlipCoordinateSystem", "int:1"]]))
        listed = ss.failure_texts(self, lambda: scene.save(self.path("x.obj"), fm.ObjLoadOptions()), 5)
        self.assertEqual(listed[3:], ["can't build FileFormat value from 'zantor.vantrel.formats.ObjLoadOptions'",
                                      "can't build SaveOptions value from 'zantor.vantrel.formats.ObjLoadOptions'"])

    def test_obj_options_from_the_format(self):
        # The OBJ writer names the options it was given in comment lines.
        made = fm.ObjSaveOptions._cast_to(F.WAVEFRONT_OBJ.create_save_options()).value
        made.serialize_w = True
        made.point_cloud = True
        target = self.path("points.obj")
        self.scene().save(target, made)
        with open(target) as handle:
            self.assertEqual(handle.read().split("\n")[:3], ["# Wavefront OBJ", "# option PointCloud int:1",
                                                             "# option SerializeW int:1"])

    def test_save_refusals_of_the_format(self):
        scene = self.scene()
        cases = [
            (self.path("a.html"), fm.Html5SaveOptions(), None),
            (self.path("a.gltf"), fm.GltfSaveOptions(None), None),
            (self.path("a.unknown"), fm.GltfSaveOptions(None), "The format of '%s' cannot be told from its name."
             % self.path("a.unknown")),
            (self.path("a.jt"), fm.JtSaveOptions(), "SiemensJT10 files cannot be exported."),
        ]
        for target, options, text in cases:
            with self.subTest(target=os.path.basename(target)):
                if text is None:
                    scene.save(target, options)
                    self.assertTrue(os.path.exists(target))
                else:
                    with self.assertRaises(RuntimeError) as caught:
                        scene.save(target, options)
                    self.assertEqual(str(caught.exception), ss.proxy("Zantor.Vantrel.ExportException", text))
                    self.assertFalse(os.path.exists(target))
        with self.assertRaises(RuntimeError) as caught:
            scene.save(io.BytesIO(), None)
        self.assertEqual(str(caught.exception), ss.proxy("Zantor.Vantrel.ExportException",
                                                         "No format is given to save the scene as."))

    def test_open_with_options(self):
        target = self.path("scene.stl")
        self.scene().save(target, fm.StlSaveOptions())
        cases = [(fm.StlLoadOptions(CT.ASCII), None), (None, None), (F.STLASCII.create_load_options(), None),
                 (fm.ObjLoadOptions(), "The content is a STLBinary scene; the options are for WavefrontOBJ files.")]
        for options, text in cases:
            with self.subTest(options=type(options).__name__):
                scene = vantrel.Scene()
                if text is None:
                    scene.open(target, options)
                    self.assertIsNotNone(scene.root_node.get_child("part"))
                else:
                    with self.assertRaises(RuntimeError) as caught:
                        scene.open(file_name=target, options=options)
                    self.assertEqual(str(caught.exception), ss.proxy("Zantor.Vantrel.ImportException", text))
                    self.assertIsNone(scene.root_node.get_child("part"))

    def test_file_system_streams(self):
        with open(self.path("in.txt"), "wb") as handle:
            handle.write(b"content")
        local = u.FileSystem.create_local_file_system(self.directory)
        for options in (None, fm.ObjLoadOptions(), fm.GltfSaveOptions(CT.BINARY)):
            with self.subTest(options=type(options).__name__):
                stream = local.read_file("in.txt", options)
                self.assertEqual(stream.read(), b"content")
                stream.close()
        written = local.write_file(file_name="out.bin", options=None)
        written.write(b"\x01\x02")
        written.close()
        with open(self.path("out.bin"), "rb") as handle:
            self.assertEqual(handle.read(), b"\x01\x02")
        with self.assertRaises(RuntimeError) as caught:
            local.read_file("missing.txt", None)
        self.assertEqual(str(caught.exception), ss.proxy("System.IO.FileNotFoundException", "Could not find file "
                                                         "'%s'." % self.path("missing.txt")))
        with self.assertRaises(TypeError) as caught:
            local.read_file("in.txt", vantrel.Node())
        self.assertEqual(str(caught.exception), "can't build IOConfig value from 'zantor.vantrel.Node'")
        dummy = u.FileSystem.create_dummy_file_system()
        sink = dummy.write_file("anything", None)
        sink.write(b"gone")
        sink.close()
        with self.assertRaises(RuntimeError):
            dummy.read_file("anything", None)

    def test_a_net_error_in_is_assignable_stands(self):
        # btp_IsAssignable reports a .NET exception after it answered: the
        # reference and the value converters let it stand.
        node = vantrel.Node("n")
        options = fm.GltfSaveOptions(CT.ASCII)
        pdf = fm.PdfSaveOptions()
        cases = [(lambda: setattr(options, "compression", node)),
                 (lambda: setattr(pdf, "background_color", u.Vector4()))]
        try:
            for action in cases:
                for status in (0, 1):
                    ss.misreport_next_bridge("btp_IsAssignable", status)
                    with self.assertRaises(RuntimeError) as caught:
                        action()
                    self.assertEqual(str(caught.exception), ss.MISREPORTED)
        finally:
            ss.misreport_next_bridge(None, 0)
        self.assertIsNone(options.compression)

    def test_no_leaks_in_a_loop(self):
        scene = self.scene()
        target = self.path("loop.glb")

        def round_trip():
            options = fm.GltfSaveOptions(CT.BINARY)
            options.compression = fm.DracoCompression()
            options.fallback_normal = u.Vector3(1.0, 0.0, 0.0)
            options.compression
            options.fallback_normal
            scene.save(target, options)
            F.WAVEFRONT_OBJ.create_save_options().file_format
            fm.PdfLoadOptions().password = b"x"

        gc.collect()
        before = standin.live_handles()
        standin.assert_no_block_growth(self, round_trip, 200)
        gc.collect()
        self.assertEqual(standin.live_handles(), before)


class Readiness(unittest.TestCase):
    BRIDGE = "WrpNs_Zantor.WrpNs_Vantrel.WrpNs_Formats."

    def run_lines(self, code, fail):
        result, out, err = run_snippet(code, STANDIN_FAIL_DELEGATES=fail)
        self.assertEqual(result, 0, err)
        return out.splitlines()

    def test_a_failed_base_table(self):
        table = self.BRIDGE + "WrpCs_IOConfig_61C6A936"
        text = ("While initializing the host for the '%s (Assembly=WrpInterop.Zantor.Vantrel)' type, an error "
                "occurred - Method 'get_Encoding' not found (error=-4)" % table)
        lines = self.run_lines("""
import zantor.vantrel as vantrel
fm = vantrel.formats
def chain(action):
    try:
        action()
        return "ok"
    except TypeError as error:
        cause = error.__cause__
        return "%s | %s" % (error, cause if cause is error.__context__ else "CONTEXT DIFFERS")
print(chain(lambda: fm.GltfSaveOptions(vantrel.FileContentType.BINARY)))
print(chain(lambda: fm.ObjLoadOptions()))
print(chain(lambda: fm.IOConfig._type_of()))
print(chain(lambda: fm.DracoCompression()))
""", "%s:get_Encoding=-4" % table)
        self.assertEqual(lines[0], "one or more refereced type is not initialized | " + text)
        self.assertEqual(lines[1], lines[0])
        self.assertEqual(lines[2:], [text + " | None", "ok"])

    def test_own_table_first(self):
        # The own table fails at its first name: the bases' tables are never
        # resolved for it, and resolve when a base is first used.
        table = self.BRIDGE + "WrpCs_GltfSave_6D1F6A02"
        lines = self.run_lines("""
import zantor.vantrel as vantrel
import standin
fm = vantrel.formats
before = standin.resolution_count()
try:
    fm.GltfSaveOptions(vantrel.FileContentType.BINARY)
except TypeError as error:
    print("%s | %s" % (error, error.__cause__))
print(standin.resolution_count() - before)
before = standin.resolution_count()
print(fm.SaveOptions._is_assignable(None), standin.resolution_count() - before)
""", "%s:ctor_000_GltfSaveOptions=-5" % table)
        self.assertEqual(lines[0], "While initializing the host for the '%s (Assembly=WrpInterop.Zantor.Vantrel)' "
                                   "type, an error occurred - Method 'ctor_000_GltfSaveOptions' not found (error=-5)"
                                   " | None" % table)
        self.assertEqual(lines[1:], ["1", "False 21"])


if __name__ == "__main__":
    unittest.main()
