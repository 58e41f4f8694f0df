"""The materials and textures of zantor.vantrel.shading and the material of
a node: the class constants and their distinct slot names, the slot map
(set_texture / get_texture, the PBR texture properties), iteration giving
TextureSlot objects, from_material, constructor routing and failure lists,
byte-array properties, refusal texts, and a Lambert material with a texture
on a node."""
import gc
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import shading as s
from zantor.vantrel import utilities as u

import scene_standin as ss
import standin

G = vantrel._wrpgen._generic
NUMERIC = "numeric argument expected, got '%s'"
DELETION = "'%.100s' object does not support deletion of '%s' property"
MATERIALS = [s.LambertMaterial, s.PhongMaterial, s.PbrMaterial, s.PbrSpecularMaterial, s.ShaderMaterial]


def texture(name):
    made = s.Texture(name)
    made.file_name = name + ".png"
    return made


class MaterialTest(standin.HandleCheck, unittest.TestCase):
    def test_classes(self):
        with self.assertRaises(TypeError) as caught:
            s.Material()
        self.assertEqual(str(caught.exception), ss.NO_CTOR)
        self.assertIs(s.PhongMaterial.__base__, s.LambertMaterial)
        for cls in MATERIALS:
            with self.subTest(cls=cls.__name__):
                self.assertIsNone(cls().name)
                if cls not in (s.PbrSpecularMaterial, s.PbrMaterial):
                    self.assertEqual(cls("m").name, "m")
                    self.assertIsNone(cls(name=None).name)
                self.assertEqual(list(cls()), [])
        listed = ss.failure_texts(self, lambda: s.LambertMaterial(1), 2)
        self.assertEqual(listed[1], "can't build String from 'int'")
        listed = ss.failure_texts(self, lambda: s.PbrMaterial((1.0, 2.0, 3.0)), 2)
        self.assertEqual(listed[1], "can't build Vector3 value from 'tuple'")
        self.assertEqual(s.PbrMaterial(u.Vector3(0.5, 0.0, 0.0)).albedo.x, 0.5)
        with self.assertRaises(TypeError) as caught:
            s.PbrSpecularMaterial("x")
        self.assertNotIsInstance(caught.exception.args[0], list)

    def test_constants(self):
        names = [s.Material.MAP_SPECULAR, s.Material.MAP_DIFFUSE, s.Material.MAP_EMISSIVE, s.Material.MAP_AMBIENT,
                 s.Material.MAP_NORMAL, s.PbrSpecularMaterial.MAP_SPECULAR_GLOSSINESS]
        self.assertTrue(all(isinstance(name, str) and name for name in names))
        self.assertEqual(len(set(names)), 6)
        self.assertIsNot(s.Material.MAP_DIFFUSE, s.Material.MAP_DIFFUSE)
        self.assertEqual(s.PbrSpecularMaterial.MAP_NORMAL, s.Material.MAP_NORMAL)
        self.assertEqual(s.LambertMaterial().MAP_DIFFUSE, s.Material.MAP_DIFFUSE)
        self.assertFalse(hasattr(s.LambertMaterial, "MAP_SPECULAR_GLOSSINESS"))

    def test_slots(self):
        for cls in MATERIALS:
            with self.subTest(cls=cls.__name__):
                material = cls()
                diffuse, normal = texture("d"), texture("n")
                material.set_texture(s.Material.MAP_DIFFUSE, diffuse)
                material.set_texture(s.Material.MAP_NORMAL, normal)
                got = material.get_texture(s.Material.MAP_DIFFUSE)
                self.assertIs(type(got), s.TextureBase)
                self.assertTrue(got == diffuse)
                self.assertEqual(s.Texture._cast_to(got).value.file_name, "d.png")
                self.assertIsNone(material.get_texture(s.Material.MAP_AMBIENT))
                slots = list(material)
                self.assertEqual([type(slot) for slot in slots], [s.TextureSlot] * 2)
                self.assertEqual([slot.slot_name for slot in slots], [s.Material.MAP_DIFFUSE, s.Material.MAP_NORMAL])
                self.assertTrue(slots[1].texture == normal)
                self.assertIs(type(iter(material)), G._IterWrapper_E9A6BE90)
                material.set_texture(s.Material.MAP_DIFFUSE, None)
                self.assertEqual([slot.slot_name for slot in material], [s.Material.MAP_NORMAL])
        material = s.LambertMaterial()
        with self.assertRaises(RuntimeError) as caught:
            material.set_texture(None, texture("x"))
        self.assertEqual(str(caught.exception), ss.argument_null("slotName"))
        with self.assertRaises(TypeError) as caught:
            material.set_texture(s.Material.MAP_DIFFUSE, vantrel.Node())
        self.assertEqual(str(caught.exception), "can't build TextureBase value from 'zantor.vantrel.Node'")
        with self.assertRaises(TypeError) as caught:
            s.TextureSlot()
        self.assertEqual(str(caught.exception), ss.NO_CTOR)

    def test_a_texture_taken_out_is_released_once_the_slots_are_whole(self):
        # Releasing the texture runs Python code (the __del__ of an element
        # of a list one of its properties holds) that fills more slots.
        material = s.LambertMaterial()
        late = ["late%d" % index for index in range(40)]
        errors = []

        def fill():
            for name in late:
                material.set_texture(name, texture(name))

        material.set_texture(s.Material.MAP_DIFFUSE, ss.releasing(fill, errors, texture("d")))
        material.set_texture(s.Material.MAP_NORMAL, texture("n"))
        gc.collect()
        material.set_texture(s.Material.MAP_DIFFUSE, None)
        gc.collect()
        self.assertEqual(errors, [])
        self.assertEqual([slot.slot_name for slot in material], [s.Material.MAP_NORMAL] + late)
        self.assertEqual(s.Texture._cast_to(material.get_texture("late39")).value.file_name, "late39.png")

    def test_pbr_texture_properties_are_slots(self):
        pbr = s.PbrMaterial()
        normal, metal = texture("n"), texture("m")
        pbr.normal_texture = normal
        pbr.metallic_roughness = metal
        self.assertTrue(pbr.get_texture(s.Material.MAP_NORMAL) == normal)
        self.assertTrue(pbr.metallic_roughness == metal)
        self.assertEqual(len(list(pbr)), 2)
        spec = s.PbrSpecularMaterial()
        spec.set_texture(s.PbrSpecularMaterial.MAP_SPECULAR_GLOSSINESS, normal)
        self.assertTrue(spec.specular_glossiness_texture == normal)
        spec.specular_glossiness_texture = None
        self.assertEqual(list(spec), [])

    def test_colours_factors_and_refusals(self):
        phong = s.PhongMaterial()
        phong.diffuse_color = u.Vector3(0.1, 0.2, 0.3)
        phong.shininess = 8.0
        phong.transparency = 1.0
        self.assertEqual((phong.diffuse_color.z, phong.shininess, phong.transparency), (0.3, 8.0, 1.0))
        self.assertIsNot(phong.diffuse_color, phong.diffuse_color)
        cases = [(phong, "transparency", 1, NUMERIC % "int"),
                 (phong, "specular_color", None, "can't build Vector3 value from 'NoneType'"),
                 (s.PbrMaterial(), "albedo_texture", 5, "can't build TextureBase value from 'int'")]
        for obj, name, value, text in cases:
            with self.assertRaises(TypeError) as caught:
                setattr(obj, name, value)
            self.assertEqual(str(caught.exception), text)
        with self.assertRaises(AttributeError) as caught:
            del s.LambertMaterial().diffuse_color
        self.assertEqual(str(caught.exception), DELETION % ("zantor.vantrel.shading.LambertMaterial", "diffuse_color"))

    def test_from_material(self):
        phong = s.PhongMaterial("p")
        phong.diffuse_color = u.Vector3(0.5, 0.25, 0.0)
        phong.set_texture(s.Material.MAP_DIFFUSE, texture("d"))
        pbr = s.PbrMaterial.from_material(phong)
        self.assertIs(type(pbr), s.PbrMaterial)
        self.assertEqual((pbr.name, pbr.albedo.y), ("p", 0.25))
        self.assertEqual([slot.slot_name for slot in pbr], [s.Material.MAP_DIFFUSE])
        self.assertIsNone(s.PbrMaterial.from_material(None))
        with self.assertRaises(TypeError) as caught:
            s.PbrMaterial.from_material(1)
        self.assertEqual(str(caught.exception), "can't build Material value from 'int'")

    def test_techniques(self):
        material = s.ShaderMaterial()
        first, second = material.techniques, material.techniques
        self.assertIs(type(first), G._IListWrapper_27C48861)
        self.assertIsNot(first, second)
        technique = s.ShaderTechnique()
        technique.shader_language = "glsl"
        # Bindings are not modelled: the call refuses, naming the member.
        with self.assertRaises(RuntimeError) as caught:
            technique.add_binding(property="p", shader_parameter="u_p")
        self.assertEqual(str(caught.exception), ss.not_modelled(
            "Zantor.Vantrel.Shading.ShaderTechnique.AddBinding"))
        first.append(technique)
        self.assertEqual([t.shader_language for t in second], ["glsl"])
        with self.assertRaises(TypeError):
            technique.add_binding("p")

    def test_null_handles_never_crash(self):
        for cls, action in ((s.LambertMaterial, lambda o: o.get_texture("x")), (s.Texture, lambda o: o.file_name),
                            (s.ShaderMaterial, lambda o: o.techniques), (s.PbrMaterial, lambda o: list(o))):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(RuntimeError) as caught:
                    action(cls.__new__(cls))
                self.assertEqual(str(caught.exception), ss.NULL_REFERENCE)


class TextureTest(standin.HandleCheck, unittest.TestCase):
    def test_texture_base(self):
        with self.assertRaises(TypeError) as caught:
            s.TextureBase()
        self.assertNotIsInstance(caught.exception.args[0], list)
        base = s.TextureBase(name=None)
        self.assertIsNone(base.name)
        self.assertEqual((base.alpha, base.uv_scale.x, base.uv_scale.y), (1.0, 1.0, 1.0))
        base.set_scale(v=3.0, u=2.0)
        base.set_translation(0.5, 0.25)
        base.set_rotation(0.1, 0.2)
        self.assertEqual((base.uv_scale.x, base.uv_scale.y), (2.0, 3.0))
        self.assertEqual((base.uv_translation.x, base.uv_translation.y), (0.5, 0.25))
        self.assertEqual((base.uv_rotation.x, base.uv_rotation.y, base.uv_rotation.z), (0.1, 0.2, 0.0))
        with self.assertRaises(TypeError) as caught:
            base.set_scale(1, 2)
        self.assertEqual(str(caught.exception), NUMERIC % "int")
        base.wrap_mode_u = s.WrapMode.CLAMP
        self.assertEqual(base.wrap_mode_u, s.WrapMode.CLAMP)
        for name, value, text in (("wrap_mode_u", 1, "can't build WrapMode value from 'int'"),
                                  ("uv_rotation", (1.0, 2.0, 3.0), "can't build Vector3 value from 'tuple'"),
                                  ("uv_scale", u.Vector3(), "can't build Vector2 value from "
                                                            "'zantor.vantrel.utilities.Vector3'")):
            with self.assertRaises(TypeError) as caught:
                setattr(base, name, value)
            self.assertEqual(str(caught.exception), text)

    def test_texture_content_and_flags(self):
        tex = s.Texture()
        tex.content = b"\x00\x01\x02"
        self.assertEqual(tex.content, bytearray(b"\x00\x01\x02"))
        self.assertIs(type(tex.content), bytearray)
        tex.content = None
        tex.enable_mip_map = True
        self.assertIs(tex.enable_mip_map, True)
        with self.assertRaises(TypeError) as caught:
            tex.content = "x"
        self.assertEqual(str(caught.exception), "can't build byte[] from 'str'")
        # The byte-array converter's own text for a strided view.
        with self.assertRaises(BufferError) as caught:
            tex.content = memoryview(b"abcdef")[::2]
        self.assertEqual(str(caught.exception), "buffer is not contiguous")
        with self.assertRaises(TypeError) as caught:
            tex.enable_mip_map = 1
        self.assertEqual(str(caught.exception), "can't build bool from 'int'")
        listed = ss.failure_texts(self, lambda: s.Texture(1), 2)
        self.assertEqual(listed[1], "can't build String from 'int'")


class NodeMaterialTest(standin.HandleCheck, unittest.TestCase):
    def test_material_of_a_node(self):
        node = vantrel.Node("n")
        self.assertIsNone(node.material)
        lambert = s.LambertMaterial("l")
        node.material = lambert
        self.assertIs(type(node.material), s.Material)
        self.assertTrue(node.material == lambert)
        self.assertEqual([m.name for m in node.materials], ["l"])
        node.material = None
        self.assertIsNone(node.material)
        with self.assertRaises(TypeError) as caught:
            node.material = texture("t")
        self.assertEqual(str(caught.exception), "can't build Material value from 'zantor.vantrel.shading.Texture'")

    def test_main_road(self):
        scene = vantrel.Scene()
        material = s.LambertMaterial("wood")
        tex = texture("wood")
        material.set_texture(s.Material.MAP_DIFFUSE, tex)
        child = scene.root_node.create_child_node("box", ss.new_entity(), material)
        self.assertTrue(child.material == material)
        on_node = s.LambertMaterial._cast_to(child.material).value
        self.assertTrue(on_node.get_texture(s.Material.MAP_DIFFUSE) == tex)
        self.assertEqual([(slot.slot_name, s.Texture._cast_to(slot.texture).value.file_name) for slot in on_node],
                         [(s.Material.MAP_DIFFUSE, "wood.png")])
        child = scene.root_node.create_child_node("none", None, None)
        self.assertIsNone(child.material)
        gc.collect()


if __name__ == "__main__":
    unittest.main()
