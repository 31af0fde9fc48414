"""Transform properties (x, y, z, origin; rotation and scale of Transform2D), the transforming
methods with their copying twins, and the static factories."""

import math

import numpy as np
import pytest

from conftest import entry_names, exact, exact_components, exact_fields, transform
from zelkor._zelkor import Transform2D, Transform3D, Vec2, Vec2i, Vec3

TRANSFORMS = [Transform2D, Transform3D]
VEC = {Transform2D: Vec2, Transform3D: Vec3}
PARTS = {Transform2D: ["x", "y", "origin"], Transform3D: ["x", "y", "z", "origin"]}
SAMPLE = {Transform2D: [1, 2, 3, 4, 5, 6], Transform3D: [1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13]}
L = np.longdouble
NAN = float("nan")


def sample(cls):
    return cls(*SAMPLE[cls])


def third(cls):
    """A transform whose fields no double holds."""
    return transform(cls, [L(k) / 3 for k in range(1, len(SAMPLE[cls]) + 1)])


def typed_error(param, expected, got):
    return exact("Argument '%s' has incorrect type (expected zelkor._zelkor.%s, got %s)" % (param, expected, got))


# --------------------------------------------------------------------------------------------
# x, y, z, origin

@pytest.mark.parametrize("cls", TRANSFORMS)
def test_vector_properties_read_exact_independent_copies(cls):
    t = third(cls)
    fields = exact_fields(t)
    d = len(VEC[cls]())
    for k, name in enumerate(PARTS[cls]):
        v = getattr(t, name)
        assert type(v) is VEC[cls] and v is not getattr(t, name)
        assert exact_components(v) == fields[k * d:(k + 1) * d]
        v.x = 5
        assert exact_fields(t) == fields


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_vector_properties_write_exact_copies(cls):
    d = len(VEC[cls]())
    for k, name in enumerate(PARTS[cls]):
        t = sample(cls)
        value = VEC[cls](*[k + 1.0] * d) / 3
        setattr(t, name, value)
        expected = [L(f) for f in SAMPLE[cls]]
        expected[k * d:(k + 1) * d] = exact_components(value)
        value.x = 0
        assert exact_fields(t) == expected


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_vector_property_refusals(cls):
    t = sample(cls)
    other = Vec3() if cls is Transform2D else Vec2()
    for name in PARTS[cls]:
        for value, got in [(None, "NoneType"), (other, "zelkor._zelkor." + type(other).__name__), (Vec2i(), "zelkor._zelkor.Vec2i")]:
            with pytest.raises(TypeError, match=typed_error("value", VEC[cls].__name__, got)) as ei:
                setattr(t, name, value)
            assert entry_names(ei) == []
        with pytest.raises(NotImplementedError, match=exact("__del__")) as ei:
            delattr(t, name)
        assert entry_names(ei) == []
    assert t == sample(cls)
    if cls is Transform2D:
        with pytest.raises(AttributeError):
            t.z


# --------------------------------------------------------------------------------------------
# rotation and scale of Transform2D.

@pytest.mark.parametrize("t, rotation, scale", [
    (Transform2D(), 0.0, Vec2(1, 1)),
    (Transform2D(0, 2, -3, 0, 7, 8), math.pi / 2, Vec2(2, 3)),
    (Transform2D(0, 2, 3, 0, 7, 8), math.pi / 2, Vec2(2, -3)),  # mirrored
    (Transform2D(-1, 0, 0, 1, 0, 0), math.pi, Vec2(1, -1)),
    (Transform2D(3, 4, 0, 0, 0, 0), math.atan2(4, 3), Vec2(5, 0)),  # determinant 0: y reads 0
])
def test_rotation_and_scale_read(t, rotation, scale):
    assert type(t.rotation) is float and t.rotation == rotation
    assert t.scale == scale


def test_scale_reads_nan_for_a_nan_determinant():
    s = Transform2D(NAN, 0, 0, 1, 0, 0).scale
    assert math.isnan(s.x) and math.isnan(s.y)


@pytest.mark.parametrize("fields", [(1, 2, -3, 0.5, 7, 8), (1, 2, 3, -4, 7, 8)], ids=["direct", "mirrored"])
@pytest.mark.parametrize("rotation", [0.0, 1.0, -2.5, 3])
def test_setting_rotation_keeps_scale_origin_and_mirroring(fields, rotation):
    t = Transform2D(*fields)
    scale, det = t.scale, t.determinant
    t.rotation = rotation
    assert t.rotation == pytest.approx(rotation, abs=1e-15)
    assert t.scale.is_close(scale, 1e-15)
    assert t.origin == Vec2(7, 8)
    assert (t.determinant < 0) == (det < 0)


def test_setting_rotation_fields():
    t = Transform2D(0, 3, -2, 0, 1, 1)
    t.rotation = 0
    assert exact_fields(t) == [3, 0, 0, 2, 1, 1]
    singular = Transform2D(1, 2, 2, 4, 0, 0)
    singular.rotation = 1.0
    assert singular.y == Vec2(0, 0) and singular.x.length == pytest.approx(math.sqrt(5), rel=1e-15)


def test_rotation_setter_refusals():
    t = Transform2D(1, 2, 3, 4, 5, 6)
    with pytest.raises(TypeError) as ei:
        t.rotation = "a"
    assert entry_names(ei) == ["zelkor._zelkor.Transform2D.rotation.__set__"]
    with pytest.raises(NotImplementedError, match=exact("__del__")) as ei:
        del t.rotation
    assert entry_names(ei) == []
    assert t == Transform2D(1, 2, 3, 4, 5, 6)


def test_setting_scale_rescales_the_basis_vectors():
    t = Transform2D(3, 4, 0, 2, 7, 8)
    t.scale = Vec2(10, 3)
    assert exact_fields(t) == [6, 8, 0, 3, 7, 8]
    t.scale = Vec2(10, -1)  # reverses y: now mirrored
    assert exact_fields(t) == [6, 8, 0, -1, 7, 8]
    t.scale = Vec2(10, -2)  # mirrored already: y keeps its direction
    assert exact_fields(t) == [6, 8, 0, -2, 7, 8]
    t.scale = Vec2(0, 1)  # x becomes zero, so the determinant no longer says mirrored
    assert t.x == Vec2(0, 0) and t.y == Vec2(0, -1)
    t.scale = Vec2(2, 3)  # x has length 0 now
    assert math.isnan(t.x.x) and math.isnan(t.x.y) and t.y == Vec2(0, -3)


@pytest.mark.parametrize("fields", [(1, 2, -3, 0.5, 7, 8), (1, 2, 3, -4, 7, 8), (0.1, 0.7, 0.3, -2.5, 0, 0)],
                         ids=["direct", "mirrored", "mirrored-inexact"])
def test_scale_assigned_to_itself_keeps_the_transform(fields):
    t = Transform2D(*fields)
    t.scale = t.scale
    assert t.is_close(Transform2D(*fields), 1e-15)


@pytest.mark.parametrize("fields", [(1, 2, -3, 0.5, 7, 8), (1, 2, 3, -4, 7, 8)], ids=["direct", "mirrored"])
@pytest.mark.parametrize("scale", [Vec2(2, 5), Vec2(2, -5), Vec2(0.5, 0.25)], ids=repr)
def test_scale_reads_back_as_written(fields, scale):
    t = Transform2D(*fields)
    t.scale = scale
    assert t.scale.is_close(scale, 1e-15)
    assert t.origin == Vec2(7, 8)


def test_scale_with_negative_x_length_keeps_y_as_written():
    # Reversing x mirrors the transform, so y's requested length keeps the sign it reads back with.
    t = Transform2D(1, 0, 0, 1, 0, 0)
    t.scale = Vec2(-2, 3)
    assert t.scale == Vec2(2, 3)
    assert exact_fields(t)[:4] == [-2, 0, 0, -3]


def test_scale_setter_refusals():
    t = Transform2D(1, 2, 3, 4, 5, 6)
    with pytest.raises(TypeError, match=typed_error("value", "Vec2", "tuple")) as ei:
        t.scale = (1, 2)
    assert entry_names(ei) == []
    with pytest.raises(NotImplementedError, match=exact("__del__")):
        del t.scale
    assert t == Transform2D(1, 2, 3, 4, 5, 6)


def test_transform3d_has_no_rotation_or_scale():
    assert not hasattr(Transform3D(), "rotation") and not hasattr(Transform3D(), "scale")


# --------------------------------------------------------------------------------------------
# Transforming methods.

@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("in_place, twin", [("translate_ip", "translated"), ("scale_ip", "scaled")])
def test_copying_twins_change_a_copy(cls, in_place, twin):
    t = third(cls)
    before = exact_fields(t)
    arg = VEC[cls](*[3.0, -0.5, 2.0][:len(VEC[cls]())])
    r = getattr(t, twin)(arg)
    assert type(r) is cls and r is not t and exact_fields(t) == before
    assert getattr(t, in_place)(arg) is t
    assert exact_fields(r) == exact_fields(t) != before


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_translate_adds_to_the_origin(cls):
    t = third(cls)
    v = VEC[cls](*[0.5, -1.0, 2.0][:len(VEC[cls]())])
    t.translate_ip(v)
    d = len(v)
    assert exact_fields(t)[:-d] == exact_fields(third(cls))[:-d]
    assert exact_components(t.origin) == exact_components(third(cls).origin + v)
    t.translate_ip(v)
    assert exact_components(t.origin) == exact_components(third(cls).origin + v + v)


def test_scale_ip_scales_the_2d_origin_but_not_the_3d_one():
    t = Transform2D(1, 2, 3, 4, 1, 1)
    t.scale_ip(Vec2(2, 3))
    assert exact_fields(t) == [2, 6, 6, 12, 2, 3]
    t3 = Transform3D(1, 2, 3, 4, 5, 6, 7, 8, 10, 1, 1, 1)
    t3.scale_ip(Vec3(2, 3, -1))
    assert exact_fields(t3) == [2, 6, -3, 8, 15, -6, 14, 24, -10, 1, 1, 1]


@pytest.mark.parametrize("angle", [0.0, 0.3, -2.0, 3])
def test_rotate_ip_applies_the_rotation_after_the_transform(angle):
    t = Transform2D(1, 2, 3, -4, 5, 6)
    expected = Transform2D.rotating(angle) @ t
    copy = t.rotated(angle)
    assert t == Transform2D(1, 2, 3, -4, 5, 6)
    assert t.rotate_ip(angle) is t
    assert exact_fields(t) == exact_fields(expected) == exact_fields(copy)


@pytest.mark.parametrize("axis, angle", [(Vec3(0, 0, 1), 0.5), (Vec3(1, 2, 2) / 3, -1.25), (Vec3(0, 2, 0), 3)])
def test_rotate_ip_of_transform3d(axis, angle):
    t = third(Transform3D)
    expected = Transform3D.rotating(axis, angle) @ t
    copy = t.rotated(axis, angle)
    assert exact_fields(t) == exact_fields(third(Transform3D))
    assert t.rotate_ip(axis, angle) is t
    assert exact_fields(t) == exact_fields(expected) == exact_fields(copy)


def test_rotation_turns_the_origin():
    t = Transform2D.translating(Vec2(1, 0))
    t.rotate_ip(math.pi / 2)
    assert t.origin.is_close(Vec2(0, 1), abs_tol=1e-16)
    t3 = Transform3D.translating(Vec3(1, 0, 0)).rotated(Vec3(0, 0, 1), math.pi / 2)
    assert t3.origin.is_close(Vec3(0, 1, 0), abs_tol=1e-16)


@pytest.mark.parametrize("call, exc, text, entry", [
    (lambda t: t.translate_ip(Vec3(1, 2, 3)), TypeError,
     "Argument 'translation' has incorrect type (expected zelkor._zelkor.Vec2, got zelkor._zelkor.Vec3)", None),
    (lambda t: t.translated(None), TypeError,
     "Argument 'translation' has incorrect type (expected zelkor._zelkor.Vec2, got NoneType)", None),
    (lambda t: t.scale_ip(2), TypeError, "Argument 'scale' has incorrect type (expected zelkor._zelkor.Vec2, got int)", None),
    (lambda t: t.scaled(Vec2i()), TypeError,
     "Argument 'scale' has incorrect type (expected zelkor._zelkor.Vec2, got zelkor._zelkor.Vec2i)", None),
    (lambda t: t.rotate_ip("a"), TypeError, "must be real number, not str", "rotate_ip"),
    (lambda t: t.rotated(None), TypeError, "must be real number, not NoneType", "rotated"),
    (lambda t: t.rotate_ip(10 ** 400), OverflowError, "int too large to convert to float", "rotate_ip"),
])
def test_transform2d_method_refusals(call, exc, text, entry):
    t = Transform2D(1, 2, 3, 4, 5, 6)
    with pytest.raises(exc, match=exact(text)) as ei:
        call(t)
    assert entry_names(ei) == (["zelkor._zelkor.Transform2D." + entry] if entry else [])
    assert t == Transform2D(1, 2, 3, 4, 5, 6)


@pytest.mark.parametrize("name", ["translate_ip", "translated", "scale_ip", "scaled", "rotate_ip", "rotated"])
def test_one_argument_methods_are_checked_by_the_interpreter(name):
    t = Transform2D()
    for args, kwargs in [((Vec2(), Vec2()), {}), ((), {}), ((), {"translation": Vec2()})]:
        with pytest.raises(TypeError) as ei:
            getattr(t, name)(*args, **kwargs)
        assert entry_names(ei) == []


@pytest.mark.parametrize("name", ["rotate_ip", "rotated"])
@pytest.mark.parametrize("args, kwargs, exc, text, entry", [
    ((Vec3(0, 0, 1),), {}, TypeError, "{}() takes exactly 2 positional arguments (1 given)", True),
    ((Vec3(0, 0, 1), 1.0, 2.0), {}, TypeError, "{}() takes exactly 2 positional arguments (3 given)", True),
    ((Vec3(0, 0, 1), 1.0), {"angle": 1.0}, TypeError, "{}() got an unexpected keyword argument 'angle'", True),
    ((), {"axis": Vec3()}, TypeError, "{}() got an unexpected keyword argument 'axis'", True),
    ((None, "a"), {}, TypeError, "must be real number, not str", True),  # the angle comes first
    ((None, 1.0), {}, TypeError, "Argument 'axis' has incorrect type (expected zelkor._zelkor.Vec3, got NoneType)", False),
    ((Vec2(), 1.0), {}, TypeError,
     "Argument 'axis' has incorrect type (expected zelkor._zelkor.Vec3, got zelkor._zelkor.Vec2)", False),
])
def test_transform3d_rotation_method_refusals(name, args, kwargs, exc, text, entry):
    t = third(Transform3D)
    with pytest.raises(exc, match=exact(text.format(name))) as ei:
        getattr(t, name)(*args, **kwargs)
    assert entry_names(ei) == (["zelkor._zelkor.Transform3D." + name] if entry else [])
    assert exact_fields(t) == exact_fields(third(Transform3D))


# --------------------------------------------------------------------------------------------
# Factories.

def test_translating():
    t = Transform2D.translating(Vec2(-0.0, 1) / 3)
    assert exact_fields(t) == [1, 0, 0, 1, 0, L(1) / 3]
    assert repr(t.origin.x) == "-0.0"  # copied
    t3 = Transform3D.translating(Vec3(-0.0, 1, 2) / 3)
    assert exact_fields(t3) == [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, L(1) / 3, L(2) / 3]
    assert repr(t3.origin.x) == "0.0"  # added to a zero origin


def test_rotating_transform2d():
    t = Transform2D.rotating(math.pi / 2)
    xx, xy, yx, yy, ox, oy = exact_fields(t)
    assert xx == yy and xx == pytest.approx(6.123233995736766e-17, rel=1e-3)
    assert yx == -xy and xy == 1
    assert (ox, oy) == (0, 0)
    assert Transform2D.rotating(0.0, Vec2(1, 2)) == Transform2D.translating(Vec2(1, 2))
    assert repr(Transform2D.rotating(0).y.x) == "-0.0"
    # The origin is the translation, not a centre: q goes to R·q + p.
    r = Transform2D.rotating(math.pi / 2, origin=Vec2(10, 20))
    assert (r * Vec2(1, 0)).is_close(Vec2(10, 21), abs_tol=1e-15)
    assert exact_fields(Transform2D.rotating(True)) == exact_fields(Transform2D.rotating(1.0))


def rotating_3d(axis, angle):
    """The 3D factory from its formulas: the diagonal in extended precision, the off-diagonal pairs
    in doubles. Sine and cosine come from the 2D factory, which computes them the same way."""
    c, s = exact_fields(Transform2D.rotating(angle))[:2]
    ax, ay, az = exact_components(axis)
    diagonal = [(a * a) + c * (1 - (a * a)) for a in (ax, ay, az)]
    t = float(1 - c)

    def pair(p, q):
        big_p, big_q = float(p) * t, float(q)
        return L(big_p - big_q), L(big_p + big_q)

    yx, xy = pair(ax * ay, s * az)
    xz, zx = pair(ax * az, s * ay)
    zy, yz = pair(ay * az, ax * s)
    return [diagonal[0], xy, xz, yx, diagonal[1], yz, zx, zy, diagonal[2], 0, 0, 0]


@pytest.mark.parametrize("axis, angle", [
    (Vec3(0, 0, 1), 0.7), (Vec3(1, 2, 2) / 3, 2.5), (Vec3(0.6, -0.8, 0), -1.0), (Vec3(1, 1, 1), 0.1),
    (Vec3(0, 0, 2), math.pi / 2),
], ids=range(5))
def test_rotating_transform3d_in_mixed_precision(axis, angle):
    assert exact_fields(Transform3D.rotating(axis, angle)) == rotating_3d(axis, angle)


def test_rotating_transform3d_examples():
    assert Transform3D.rotating(Vec3(0, 0, 1), 0.0) == Transform3D()
    assert Transform3D.rotating(Vec3(0, 0, 2), 0.0).z.z == 1.0
    assert Transform3D.rotating(Vec3(0, 0, 2), math.pi / 2).z.z == pytest.approx(4.0)
    # Right-handed: about z, x turns towards y; about x, y turns towards z.
    assert (Transform3D.rotating(Vec3(0, 0, 1), math.pi / 2) * Vec3(1, 0, 0)).is_close(Vec3(0, 1, 0), abs_tol=1e-16)
    assert (Transform3D.rotating(Vec3(1, 0, 0), math.pi / 2) * Vec3(0, 1, 0)).is_close(Vec3(0, 0, 1), abs_tol=1e-16)
    r = Transform3D.rotating(Vec3(0, 1, 0), 1.0, Vec3(1, 2, 3))
    assert r.origin == Vec3(1, 2, 3) and r.y == Vec3(0, 1, 0)


def test_scaling():
    t = Transform2D.scaling(Vec2(2, 3), Vec2(1, 1))
    assert exact_fields(t) == [2, 0, 0, 3, 1, 1]
    assert t * Vec2(1, 1) == Vec2(3, 4)
    assert exact_fields(Transform2D.scaling(Vec2(-1, 0), origin=None)) == [-1, 0, 0, 0, 0, 0]
    t3 = Transform3D.scaling(Vec3(2, 3, 4) / 3, origin=Vec3(5, 6, 7))
    assert exact_fields(t3) == [L(2) / 3, 0, 0, 0, 1, 0, 0, 0, L(4) / 3, 5, 6, 7]


def test_factories_through_an_instance_ignore_it():
    t = Transform2D(1, 2, 3, 4, 5, 6)
    assert t.rotating(1.0) == Transform2D.rotating(1.0)
    assert Transform3D().scaling(Vec3(1, 2, 3)) == Transform3D.scaling(Vec3(1, 2, 3))


V2, V3 = Vec2(1, 2), Vec3(1, 2, 3)


@pytest.mark.parametrize("call, exc, text, entry", [
    (lambda: Transform2D.translating(V2, origin=V2), TypeError, "translating() got an unexpected keyword argument 'origin'", "translating"),
    (lambda: Transform2D.translating(translation=V2), TypeError, "translating() got an unexpected keyword argument 'translation'", "translating"),
    (lambda: Transform2D.translating(), TypeError, "translating() takes exactly 1 positional argument (0 given)", "translating"),
    (lambda: Transform3D.translating(V3, V3), TypeError, "translating() takes exactly 1 positional argument (2 given)", "translating"),
    (lambda: Transform3D.translating(V2), TypeError,
     "Argument 'translation' has incorrect type (expected zelkor._zelkor.Vec3, got zelkor._zelkor.Vec2)", None),
    (lambda: Transform2D.rotating(), TypeError, "rotating() takes at least 1 positional argument (0 given)", "rotating"),
    (lambda: Transform2D.rotating(origin=V2), TypeError, "rotating() takes at least 1 positional argument (0 given)", "rotating"),
    (lambda: Transform2D.rotating(1.0, V2, V2), TypeError, "rotating() takes at most 2 positional arguments (3 given)", "rotating"),
    (lambda: Transform2D.rotating(1.0, V2, origin=V2), TypeError, "rotating() got multiple values for keyword argument 'origin'", "rotating"),
    (lambda: Transform2D.rotating(1.0, rotation=1.0), TypeError, "rotating() got an unexpected keyword argument 'rotation'", "rotating"),
    (lambda: Transform2D.rotating("a", 3), TypeError, "must be real number, not str", "rotating"),
    (lambda: Transform2D.rotating(1.0, 3), TypeError, "Argument 'origin' has incorrect type (expected zelkor._zelkor.Vec2, got int)", None),
    (lambda: Transform3D.rotating(V3), TypeError, "rotating() takes at least 2 positional arguments (1 given)", "rotating"),
    (lambda: Transform3D.rotating(V3, 1, V3, V3), TypeError, "rotating() takes at most 3 positional arguments (4 given)", "rotating"),
    (lambda: Transform3D.rotating(V3, 1, axis=V3), TypeError, "rotating() got an unexpected keyword argument 'axis'", "rotating"),
    (lambda: Transform3D.rotating(None, "a"), TypeError, "must be real number, not str", "rotating"),
    (lambda: Transform3D.rotating(None, 1.0), TypeError, "Argument 'axis' has incorrect type (expected zelkor._zelkor.Vec3, got NoneType)", None),
    (lambda: Transform3D.rotating(V3, 1.0, origin=V2), TypeError,
     "Argument 'origin' has incorrect type (expected zelkor._zelkor.Vec3, got zelkor._zelkor.Vec2)", None),
    (lambda: Transform2D.scaling(V2, 3), TypeError, "Argument 'origin' has incorrect type (expected zelkor._zelkor.Vec2, got int)", None),
    (lambda: Transform2D.scaling(None, 3), TypeError, "Argument 'scale' has incorrect type (expected zelkor._zelkor.Vec2, got NoneType)", None),
    (lambda: Transform2D.scaling(V2, V2, V2), TypeError, "scaling() takes at most 2 positional arguments (3 given)", "scaling"),
    (lambda: Transform3D.scaling(scale=V3), TypeError, "scaling() takes at least 1 positional argument (0 given)", "scaling"),
    (lambda: Transform3D.scaling(V3, origin=V3, scale=V3), TypeError, "scaling() got an unexpected keyword argument 'scale'", "scaling"),
])
def test_factory_argument_errors(call, exc, text, entry):
    with pytest.raises(exc, match=exact(text)) as ei:
        call()
    names = entry_names(ei)
    assert len(names) == (1 if entry else 0)
    if entry:
        assert names[0].startswith("zelkor._zelkor.Transform") and names[0].endswith("." + entry)
