"""The animation classes of zantor.vantrel.animation (AnimationClip,
AnimationNode, BindPoint, KeyframeSequence, AnimationChannel, KeyFrame,
Extrapolation) and the members of Scene and Property that reach them:
constructor routing and failure lists, the overloads of add_channel (a
wrapper class standing for its .NET type) and get_keyframe_sequence,
single-precision members, iteration, extrapolation kept per sequence,
refusal texts, and a clip with a key-framed translation on a scene."""
import gc
import sys
import unittest

import zantor.vantrel as vantrel
from zantor.vantrel import animation as a
from zantor.vantrel import utilities as u
G = vantrel._wrpgen._generic

import interop_standin as si
import scene_standin as ss
import standin

NUMERIC = "numeric argument expected, got '%s'"
DELETION = "'%.100s' object does not support deletion of '%s' property"


def translated_node():
    scene = vantrel.Scene()
    node = scene.root_node.create_child_node("box")
    node.transform.translation = u.Vector3(1.0, 2.0, 3.0)
    return scene, node


class ClipTest(standin.HandleCheck, unittest.TestCase):
    def test_scene_clips(self):
        scene = vantrel.Scene()
        self.assertIsNone(scene.current_animation_clip)
        walk = scene.create_animation_clip("walk")
        run = scene.create_animation_clip("run")
        self.assertIs(type(walk), a.AnimationClip)
        self.assertEqual([clip.name for clip in scene.animation_clips], ["walk", "run"])
        self.assertTrue(scene.get_animation_clip("run") == run)
        self.assertIsNone(scene.get_animation_clip("jump"))
        scene.current_animation_clip = walk
        self.assertTrue(scene.current_animation_clip == walk)
        scene.current_animation_clip = None
        self.assertIsNone(scene.current_animation_clip)
        with self.assertRaises(TypeError) as caught:
            scene.current_animation_clip = vantrel.Node()
        self.assertEqual(str(caught.exception), "can't build AnimationClip value from 'zantor.vantrel.Node'")

    def test_clip_members(self):
        self.assertIsNone(a.AnimationClip().name)
        clip = a.AnimationClip("c")
        self.assertEqual(clip.name, "c")
        listed = ss.failure_texts(self, lambda: a.AnimationClip(1), 2)
        self.assertEqual(listed[1], "can't build String from 'int'")
        clip.description = "d"
        clip.start, clip.stop = 0.5, 2.0
        self.assertEqual((clip.description, clip.start, clip.stop), ("d", 0.5, 2.0))
        clip.description = None
        self.assertIsNone(clip.description)
        for name, value, text in (("description", 5, "can't build String from 'int'"),
                                  ("start", 1, NUMERIC % "int")):
            with self.assertRaises(TypeError) as caught:
                setattr(clip, name, value)
            self.assertEqual(str(caught.exception), text)
        with self.assertRaises(AttributeError) as caught:
            del clip.stop
        self.assertEqual(str(caught.exception), DELETION % ("zantor.vantrel.animation.AnimationClip", "stop"))
        node = clip.create_animation_node("n")
        self.assertIs(type(clip.animations), G._IListWrapper_84455D40)
        self.assertEqual([n.name for n in clip.animations], ["n"])
        self.assertTrue(clip.animations[0] == node)
        clip.animations.append(a.AnimationNode())
        self.assertEqual(len(clip.animations), 2)

    def test_animation_node_constructors(self):
        self.assertEqual(a.AnimationNode("n").name, "n")
        self.assertIsNone(a.AnimationNode().name)
        listed = ss.failure_texts(self, lambda: a.AnimationNode(1), 2)
        self.assertEqual(listed[0], "can't build String from 'int'")

    def test_null_handles_never_crash(self):
        for cls, action in ((a.AnimationClip, lambda o: o.animations), (a.KeyframeSequence, lambda o: o.key_frames),
                            (a.BindPoint, lambda o: o.channels_count), (a.KeyFrame, lambda o: o.time),
                            (a.AnimationNode, lambda o: o.bind_points), (a.Extrapolation, lambda o: o.type)):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(RuntimeError) as caught:
                    action(cls.__new__(cls))
                self.assertEqual(str(caught.exception), ss.NULL_REFERENCE)
        with self.assertRaises(RuntimeError):
            iter(a.KeyframeSequence.__new__(a.KeyframeSequence))


class BindPointTest(standin.HandleCheck, unittest.TestCase):
    def test_bind_points_are_memoised(self):
        scene, node = translated_node()
        anim = a.AnimationNode("anim")
        self.assertIsNone(anim.get_bind_point(node.transform, "Translation", False))
        self.assertIsNone(anim.find_bind_point(node.transform, "Translation"))
        point = anim.get_bind_point(node.transform, "Translation", True)
        self.assertTrue(anim.get_bind_point(node.transform, "Translation", False) == point)
        self.assertTrue(anim.find_bind_point(node.transform, "Translation") == point)
        self.assertEqual(len(anim.bind_points), 1)
        other = anim.create_bind_point(node.transform, "Translation")
        self.assertFalse(other == point)
        self.assertEqual(len(anim.bind_points), 2)
        self.assertEqual(point.property.name, "Translation")
        self.assertEqual(point.channels_count, 3)
        self.assertEqual([point.get_channel(n).default_value for n in "XYZ"], [1.0, 2.0, 3.0])
        self.assertIsNone(point.get_channel("W"))
        # The channels as a live ICollection of the point's own channels.
        channels = point.channels
        self.assertIs(type(channels), vantrel._wrpgen._generic._IColWrapper_4F7AD9B1)
        self.assertEqual([channel.name for channel in channels], ["X", "Y", "Z"])
        self.assertTrue(point.channels == channels)
        self.assertIn(point.get_channel("Y"), channels)
        channels.remove(point.get_channel("Y"))
        self.assertEqual(point.channels_count, 2)
        with self.assertRaises(TypeError) as caught:
            5 in channels
        self.assertEqual(str(caught.exception), "can't build AnimationChannel value from 'int'")

    def test_add_channel_overloads(self):
        _, node = translated_node()
        point = a.AnimationNode().get_bind_point(node, "Custom", True)
        self.assertEqual(point.channels_count, 0)
        self.assertIs(point.add_channel("w", 0.5), True)
        self.assertIs(point.add_channel("w", 0.5), False)
        channel = point.get_channel("w")
        self.assertIs(type(channel), a.AnimationChannel)
        self.assertEqual(channel.default_value, 0.5)
        self.assertEqual(si.mirth_text(channel.component_type), "System.Double")
        # A wrapper class stands for its .NET type; the object its _type_of
        # made is released after the call.
        references = sys.getrefcount(u.Vector3)
        self.assertIs(point.add_channel("v", u.Vector3, u.Vector3(1.0, 0.0, 0.0)), True)
        self.assertEqual(sys.getrefcount(u.Vector3), references)
        self.assertEqual(si.mirth_text(point.get_channel("v").component_type), "Zantor.Vantrel.Utilities.Vector3")
        self.assertIs(point.add_channel("n", None, 0.0), True)
        self.assertIsNone(point.get_channel("n").component_type)
        listed = ss.failure_texts(self, lambda: point.add_channel("x", object()), 2)
        self.assertEqual(listed[0], "unknown variant type")
        listed = ss.failure_texts(self, lambda: point.add_channel("x", 5, 0.0), 2)
        self.assertEqual(listed[1], "can't build Type value from 'int'")
        self.assertEqual(point.channels_count, 3)
        point.reset_channels()
        self.assertEqual(point.channels_count, 0)

    def test_sequences_of_channels(self):
        _, node = translated_node()
        point = a.AnimationNode().get_bind_point(node.transform, "Translation", True)
        x = point.get_keyframe_sequence("X")
        self.assertIs(type(x), a.KeyframeSequence)
        self.assertTrue(x == point.get_channel("X"))
        self.assertIsNone(point.get_keyframe_sequence("Q"))
        free = point.create_keyframe_sequence("free")
        self.assertEqual(free.name, "free")
        self.assertTrue(free.bind_point == point)
        point.bind_keyframe_sequence("X", free)
        self.assertTrue(point.get_keyframe_sequence("X") == free)
        self.assertTrue(point.get_channel("X").keyframe_sequence == free)
        point.get_channel("X").keyframe_sequence = None
        self.assertTrue(point.get_keyframe_sequence("X") == point.get_channel("X"))
        with self.assertRaises(RuntimeError) as caught:
            point.bind_keyframe_sequence("Q", free)
        self.assertEqual(str(caught.exception), ss.proxy("System.ArgumentException", "The bind point has no channel 'Q'."))
        with self.assertRaises(TypeError) as caught:
            point.bind_keyframe_sequence("X", node)
        self.assertEqual(str(caught.exception), "can't build KeyframeSequence value from 'zantor.vantrel.Node'")

    def test_constructor(self):
        scene, node = translated_node()
        node.set_property("speed", 2.5)
        point = a.BindPoint(scene, node.find_property("speed"))
        self.assertEqual(point.property.name, "speed")
        self.assertEqual(point.get_channel("Value").default_value, 2.5)
        with self.assertRaises(TypeError) as caught:
            a.BindPoint(scene)
        self.assertNotIsInstance(caught.exception.args[0], list)

    def test_property_members(self):
        _, node = translated_node()
        node.set_property("speed", 2.5)
        prop = node.find_property("speed")
        anim = a.AnimationNode()
        self.assertIsNone(prop.get_bind_point(anim, False))
        point = prop.get_bind_point(anim, True)
        self.assertTrue(anim.find_bind_point(node, "speed") == point)
        self.assertTrue(prop.get_bind_point("Value") == point)
        self.assertIsNone(prop.get_bind_point("Nothing"))
        seq = prop.get_keyframe_sequence(anim, True)
        self.assertTrue(seq == point.get_channel("Value"))
        with self.assertRaises(TypeError) as caught:
            prop.get_keyframe_sequence(node, True)
        self.assertEqual(str(caught.exception), "can't build AnimationNode value from 'zantor.vantrel.Node'")


class SequenceTest(standin.HandleCheck, unittest.TestCase):
    def test_get_keyframe_sequence_overloads(self):
        _, node = translated_node()
        anim = a.AnimationNode()
        first = anim.get_keyframe_sequence(node.transform, "Translation", "Y", True)
        self.assertTrue(anim.get_keyframe_sequence(node.transform, "Translation", "Y", False) == first)
        self.assertTrue(anim.get_keyframe_sequence(node.transform, "Translation", True)
                        == anim.get_keyframe_sequence(node.transform, "Translation", "X", False))
        self.assertIsNone(anim.get_keyframe_sequence(node, "Other", False))
        listed = ss.failure_texts(self, lambda: anim.get_keyframe_sequence(node, "Translation", 1), 2)
        self.assertEqual(listed[1], "can't build bool from 'int'")

    def test_add_iterate_reset(self):
        seq = a.KeyframeSequence("s")
        self.assertEqual(list(seq), [])
        seq.add(1.0, 10.0)
        seq.add(0.0, 0.1, a.Interpolation.BEZIER)
        seq.add(2.0, 5.0)
        frames = list(seq)
        self.assertEqual([type(f) for f in frames], [a.KeyFrame] * 3)
        self.assertEqual([f.time for f in frames], [0.0, 1.0, 2.0])
        self.assertEqual(frames[0].value, 0.10000000149011612)
        self.assertEqual([f.interpolation for f in frames],
                         [a.Interpolation.BEZIER, a.Interpolation.LINEAR, a.Interpolation.LINEAR])
        first, second = iter(seq), iter(seq)
        self.assertIsNot(first, second)
        self.assertIs(type(first), G._IterWrapper_001D1151)
        self.assertEqual(len(seq.key_frames), 3)
        self.assertTrue(seq.key_frames[1] == frames[1])
        listed = ss.failure_texts(self, lambda: seq.add(0.0, 1.0, 2), 2)
        self.assertEqual(listed[1], "can't build Interpolation value from 'int'")
        seq.reset()
        self.assertEqual((list(seq), len(seq.key_frames)), ([], 0))
        self.assertIsNone(seq.bind_point)

    def test_extrapolation_is_kept(self):
        seq = a.KeyframeSequence()
        self.assertEqual(seq.post_behavior.type, a.ExtrapolationType.CONSTANT)
        seq.post_behavior.type = a.ExtrapolationType.CYCLE
        seq.pre_behavior.repeat_count = 3
        self.assertEqual(seq.post_behavior.type, a.ExtrapolationType.CYCLE)
        self.assertEqual((seq.pre_behavior.repeat_count, seq.post_behavior.repeat_count), (3, 0))
        with self.assertRaises(TypeError) as caught:
            seq.pre_behavior.repeat_count = True
        self.assertEqual(str(caught.exception), "integer argument expected, got 'bool'")
        with self.assertRaises(TypeError) as caught:
            a.Extrapolation()
        self.assertEqual(str(caught.exception), ss.NO_CTOR)

    def test_key_frame_properties(self):
        seq = a.KeyframeSequence()
        frame = a.KeyFrame(seq, 0.25)
        self.assertEqual(frame.time, 0.25)
        frame.value = 0.1
        frame.tension = 0.1
        frame.time = 0.1
        self.assertEqual((frame.value, frame.tension, frame.time), (0.10000000149011612, 0.10000000149011612, 0.1))
        frame.flat = True
        frame.next_in_tangent = u.Vector2(1.0, 2.0)
        self.assertIs(frame.flat, True)
        self.assertEqual(frame.next_in_tangent.y, 2.0)
        cases = [("value", 1, NUMERIC % "int"), ("next_in_tangent", None, "can't build Vector2 value from 'NoneType'"),
                 ("step_mode", 0, "can't build StepMode value from 'int'"), ("flat", 1, "can't build bool from 'int'")]
        for name, value, text in cases:
            with self.assertRaises(TypeError) as caught:
                setattr(frame, name, value)
            self.assertEqual(str(caught.exception), text)
        with self.assertRaises(TypeError) as caught:
            a.KeyFrame(5, 0.0)
        self.assertEqual(str(caught.exception), "can't build KeyframeSequence value from 'int'")
        with self.assertRaises(AttributeError) as caught:
            del frame.time
        self.assertEqual(str(caught.exception), DELETION % ("zantor.vantrel.animation.KeyFrame", "time"))

    def test_channels(self):
        _, node = translated_node()
        channel = a.AnimationNode().get_bind_point(node.transform, "Translation", True).get_channel("Z")
        with self.assertRaises(TypeError) as caught:
            a.AnimationChannel()
        self.assertEqual(str(caught.exception), ss.NO_CTOR)
        channel.add(0.0, 3.0)
        self.assertEqual([f.value for f in channel], [3.0])
        channel.default_value = "text"
        self.assertEqual(channel.default_value, "text")
        channel.default_value = None
        self.assertIsNone(channel.default_value)
        with self.assertRaises(TypeError) as caught:
            channel.default_value = object()
        self.assertEqual(str(caught.exception), "unknown variant type")


class MainRoadTest(standin.HandleCheck, unittest.TestCase):
    def test_clip_with_a_key_framed_translation(self):
        scene, node = translated_node()
        clip = scene.create_animation_clip("move")
        anim = clip.create_animation_node("box")
        seq = anim.get_keyframe_sequence(node.transform, "Translation", "X", True)
        seq.add(0.0, 1.0)
        seq.add(1.0, 4.0)
        again = anim.get_keyframe_sequence(node.transform, "Translation", "X", False)
        self.assertTrue(again == seq)
        self.assertEqual([(f.time, f.value) for f in again], [(0.0, 1.0), (1.0, 4.0)])
        self.assertEqual(len(scene.get_animation_clip("move").animations[0].bind_points), 1)
        del again, seq, anim, clip
        gc.collect()


if __name__ == "__main__":
    unittest.main()
