"""The deformers of zantor.vantrel.deformers: Bone with its weights as
writable double items, SkinDeformer's bones, MorphTargetDeformer's channels,
MorphTargetChannel with its class constant, the Deformer base without
constructor, refusal texts, and the members that take meshes and generic
value lists: a deformer's owner, the weights of a channel."""
import gc
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import deformers as d
from zantor.vantrel import entities as e
from zantor.vantrel import utilities as u

import scene_standin as ss
import standin

G = vantrel._wrpgen._generic
DELETION = "'%.100s' object does not support deletion of '%s' property"
OUT_OF_RANGE = ss.proxy("System.ArgumentOutOfRangeException",
                        "Specified argument was out of the range of valid values. (Parameter 'index')")


class BoneTest(standin.HandleCheck, unittest.TestCase):
    def test_weights_as_items(self):
        bone = d.Bone("b")
        self.assertEqual((bone.name, bone.weight_count, list(bone)), ("b", 0, []))
        bone.set_weight(2, 0.75)
        self.assertEqual(bone.weight_count, 3)
        self.assertEqual([bone[0], bone[1], bone[2]], [0.0, 0.0, 0.75])
        bone[1] = 0.5
        self.assertEqual(bone.get_weight(1), 0.5)
        self.assertEqual(list(bone), [0.0, 0.5, 0.75])
        for index in (3, -1):
            with self.assertRaises(IndexError) as caught:
                bone[index]
            self.assertEqual(str(caught.exception), "list index out of range")
        with self.assertRaises(IndexError):
            bone[3] = 1.0
        with self.assertRaises(OverflowError) as caught:
            bone[2 ** 31]
        self.assertEqual(str(caught.exception), "the index (%d) is out of the INT32 range" % 2 ** 31)
        with self.assertRaises(TypeError) as caught:
            bone[0] = 1
        self.assertEqual(str(caught.exception), "numeric argument expected, got 'int'")
        with self.assertRaises(TypeError) as caught:
            del bone[0]
        self.assertEqual(str(caught.exception), "'zantor.vantrel.deformers.Bone' object does not support item deletion")
        self.assertFalse(hasattr(d.Bone, "__len__"))
        for call in (lambda: bone.get_weight(3), lambda: bone.set_weight(-1, 0.0)):
            with self.assertRaises(RuntimeError) as caught:
                call()
            self.assertEqual(str(caught.exception), OUT_OF_RANGE)

    def test_properties(self):
        bone = d.Bone()
        self.assertIsNone(bone.name)
        node = vantrel.Node("joint")
        bone.node = node
        bone.link_mode = d.BoneLinkMode.TOTAL_ONE
        bone.transform = u.Matrix4()
        self.assertTrue(bone.node == node)
        self.assertEqual(bone.link_mode, d.BoneLinkMode.TOTAL_ONE)
        self.assertIs(type(bone.transform), u.Matrix4)
        bone.node = None
        self.assertIsNone(bone.node)
        with self.assertRaises(TypeError) as caught:
            bone.transform = None
        self.assertEqual(str(caught.exception), "can't build Matrix4 value from 'NoneType'")
        with self.assertRaises(AttributeError) as caught:
            del bone.transform
        self.assertEqual(str(caught.exception), DELETION % ("zantor.vantrel.deformers.Bone", "transform"))
        with self.assertRaises(RuntimeError) as caught:
            d.Bone.__new__(d.Bone)[0]
        self.assertEqual(str(caught.exception), ss.NULL_REFERENCE)


class DeformerTest(standin.HandleCheck, unittest.TestCase):
    def test_constructors(self):
        with self.assertRaises(TypeError) as caught:
            d.Deformer()
        self.assertEqual(str(caught.exception), ss.NO_CTOR)
        for cls in (d.SkinDeformer, d.MorphTargetDeformer, d.MorphTargetChannel):
            with self.subTest(cls=cls.__name__):
                self.assertEqual(cls("x").name, "x")
                self.assertIsNone(cls().name)
                listed = ss.failure_texts(self, lambda: cls(1), 2)
                self.assertEqual(listed[0], "can't build String from 'int'")
        self.assertIs(d.SkinDeformer.__base__, d.Deformer)
        # A deformer's owner is the geometry whose deformers hold it; the
        # weights are a generic list of doubles.
        self.assertIn("owner", vars(d.Deformer))
        self.assertIn("weights", vars(d.MorphTargetChannel))

    def test_channel_weights_of_target_shapes(self):
        channel = d.MorphTargetChannel("c")
        first, second = e.Shape("a"), e.Shape("b")
        self.assertEqual(channel.get_weight(first), 0.0)
        channel.set_weight(first, 0.25)
        channel.set_weight(target=second, weight=0.75)
        channel.set_weight(first, 0.5)
        self.assertEqual((channel.get_weight(first), channel.get_weight(target=second)), (0.5, 0.75))
        with self.assertRaises(TypeError) as caught:
            channel.get_weight(vantrel.Node())
        self.assertEqual(str(caught.exception), "can't build Shape value from 'zantor.vantrel.Node'")
        with self.assertRaises(TypeError) as caught:
            channel.set_weight(first, 1)
        self.assertEqual(str(caught.exception), "numeric argument expected, got 'int'")
        with self.assertRaises(RuntimeError) as caught:
            channel.get_weight(None)
        self.assertEqual(str(caught.exception), ss.argument_null("target"))

    def test_lists(self):
        skin = d.SkinDeformer()
        bones = skin.bones
        self.assertIs(type(bones), G._IListWrapper_81EB49AB)
        bones.append(d.Bone("a"))
        bones.append(d.Bone("b"))
        self.assertEqual([b.name for b in skin.bones], ["a", "b"])
        morph = d.MorphTargetDeformer()
        morph.channels.append(d.MorphTargetChannel("c"))
        self.assertEqual([c.name for c in morph.channels], ["c"])
        self.assertIs(type(morph.channels[0]), d.MorphTargetChannel)
        self.assertEqual(list(d.MorphTargetChannel().targets), [])
        narrowed = d.SkinDeformer._cast_to(d.Deformer._cast_to(skin).value).value
        self.assertTrue(narrowed == skin)

    def test_default_weight(self):
        first, second = d.MorphTargetChannel.DEFAULT_WEIGHT, d.MorphTargetChannel.DEFAULT_WEIGHT
        self.assertEqual(first, 100.0)
        self.assertIsNot(first, second)
        channel = d.MorphTargetChannel()
        self.assertEqual(channel.DEFAULT_WEIGHT, first)
        channel.channel_weight = 50.0
        self.assertEqual(channel.channel_weight, 50.0)
        gc.collect()


if __name__ == "__main__":
    unittest.main()
