"""The stand-in's curves and profiles (standins/bridge/curves.cpp and
profiles.cpp) as the suites of curves and profiles reach them: the .NET-side
data the Python classes have no member for (the points and knots of a
curve), a point of any curve, NurbsCurve's sampling, the bytes a font keeps,
and members told to answer null.

Import zantor.vantrel before using these: its start-up loads the bridge."""
import ctypes

import interop_standin as si
import scene_standin as ss
import standin

PREFIX = "WrpNs_Zantor.WrpNs_Vantrel."
NURBS_CURVE_BRIDGE = PREFIX + "WrpNs_Entities.WrpCs_NurbsCur_42215DA2"

double_p = ctypes.POINTER(ctypes.c_double)
# The bridge assembly, PyDLL: a refusal's .NET exception is raised as the
# module's Python error after the call.
bridge = si.declared(si.bridge, {
    "standin_curve_set_points": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int32, double_p, ctypes.c_int32, double_p]),
    "standin_curve_point": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_double, double_p]),
    "standin_vector4_array": (ctypes.c_int32, [ctypes.c_void_p, double_p, ctypes.c_int32]),
    "standin_curves_answer_null": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p]),
    "standin_font_data": (ctypes.c_int32, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8), ctypes.c_int32]),
})


def set_points(curve, points, knots=None):
    """Gives a NurbsCurve its control points ((x, y, z) or (x, y, z, w), w the
    weight, 1 by default) and knots (None: derived from its curve type), or a
    Line its points."""
    flat = []
    for point in points:
        flat.extend(tuple(point) + ((1.0,) if len(point) == 3 else ()))
    xyzw = (ctypes.c_double * max(1, len(flat)))(*flat)
    knot_values = (ctypes.c_double * max(1, len(knots or ())))(*(knots or ()))
    bridge().standin_curve_set_points(si.handle_of(curve), len(points), xyzw,
                                      -1 if knots is None else len(knots), knot_values)


def point(curve, s):
    """The point (x, y, z) of any curve at s in [0, 1] of its domain."""
    out = (ctypes.c_double * 3)()
    bridge().standin_curve_point(si.handle_of(curve), s, out)
    return tuple(out)


def vector4_array(handle):
    """The elements of a .NET Vector4[] as (x, y, z, w) tuples."""
    count = bridge().standin_vector4_array(handle, None, 0)
    if count < 0:
        raise AssertionError("no Vector4[] behind the handle")
    out = (ctypes.c_double * max(1, 4 * count))()
    bridge().standin_vector4_array(handle, out, count)
    return [tuple(out[4 * i:4 * i + 4]) for i in range(count)]


def evaluate(curve, steps):
    """NurbsCurve's evaluate(steps) called through its delegate, so that a
    refusal and the points computed are seen without the array wrapper: the
    points of the array it returns, which is released; None for a null
    array."""
    delegate = ss.net_delegate(NURBS_CURVE_BRIDGE, "call_000_Evaluate", ctypes.c_void_p, ctypes.c_void_p,
                               ctypes.c_int32)
    handle = delegate(si.handle_of(curve), steps)
    if not handle:
        return None
    try:
        return vector4_array(handle)
    finally:
        standin.runtime().standin_release_handle(handle)


def answer_null(net_type, delegate):
    """The next call of the typed member answers null."""
    bridge().standin_curves_answer_null(net_type.encode(), delegate.encode())


def font_data(font):
    """The bytes a FontFile keeps."""
    count = bridge().standin_font_data(si.handle_of(font), None, 0)
    if count < 0:
        raise AssertionError("no FontFile behind %r" % (font,))
    out = (ctypes.c_uint8 * max(1, count))()
    bridge().standin_font_data(si.handle_of(font), out, count)
    return bytes(out[:count])
