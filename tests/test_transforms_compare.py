"""Transform equality, hashing, item access, text form and is_close."""

import sys

import numpy as np
import pytest

from conftest import entry_names, exact, exact_components, exact_fields, transform
from zelkor._zelkor import Transform2D, Transform3D, Vec2, Vec3

TRANSFORMS = [Transform2D, Transform3D]
NFIELDS = {Transform2D: 6, Transform3D: 12}
VEC = {Transform2D: Vec2, Transform3D: Vec3}
SAMPLE = {Transform2D: [1, 2, 3, 4, 5, 6], Transform3D: [1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13]}
THIRD = np.longdouble(1) / np.longdouble(3)
NAN = float("nan")
INF = float("inf")
MASK = (1 << 64) - 1


def sample(cls):
    return cls(*SAMPLE[cls])


def with_field(cls, i, value):
    values = list(SAMPLE[cls])
    values[i] = value
    return transform(cls, values)


# --------------------------------------------------------------------------------------------
# Equality.

@pytest.mark.parametrize("cls, i", [(c, i) for c in TRANSFORMS for i in range(NFIELDS[c])])
def test_each_field_decides(cls, i):
    a, b = sample(cls), with_field(cls, i, 100)
    assert (a == b) is False and (a != b) is True
    assert (a == sample(cls)) is True and (a != sample(cls)) is False


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_equality_is_exact_in_extended_precision(cls):
    a = with_field(cls, 0, THIRD)
    b = with_field(cls, 0, float(THIRD))
    assert repr(a) == repr(b)
    assert a != b and not a == b
    assert with_field(cls, 1, -0.0) == with_field(cls, 1, 0.0)


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_nan_field_is_unequal_to_itself(cls):
    t = with_field(cls, NFIELDS[cls] - 2, NAN)
    assert (t == t) is False and (t != t) is True


@pytest.mark.parametrize("other", [None, 3, (1, 0, 0, 1, 0, 0), Vec2(1, 0), "t"], ids=repr)
def test_other_objects_are_unequal_from_either_side(other):
    t = Transform2D()
    assert (t == other) is False and (t != other) is True
    assert (other == t) is False and (other != t) is True
    assert (Transform2D() == Transform3D()) is False
    assert (Transform3D() != Transform2D()) is True


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_no_ordering(cls):
    with pytest.raises(TypeError):
        cls() < cls()
    with pytest.raises(TypeError):
        cls() >= cls()


# --------------------------------------------------------------------------------------------
# Hash: the value hash over the fields' 64-bit significands, shift steps 10 (2D) and 5 (3D).

def significand(x):
    bits = int.from_bytes(np.longdouble(x).tobytes()[:8], "little")
    return bits - (1 << 64) if bits >= 1 << 63 else bits


def expected_hash(t):
    values = exact_fields(t)
    n = len(values)
    h = 0
    for i, x in enumerate(values):
        b, s = significand(x), i * (64 // n)
        h ^= b & MASK if s == 0 else ((b << s) & MASK) | ((b >> (64 - s)) & MASK)
    width = sys.hash_info.width
    h &= (1 << width) - 1
    if h >= 1 << (width - 1):
        h -= 1 << width
    return -2 if h == -1 else h


HASH_CASES = [
    Transform2D(), Transform3D(), Transform2D(1, 2, 3, 4, 5, 6), Transform2D(-1.5, 0.1, INF, NAN, 0, -0.0),
    Transform3D(*SAMPLE[Transform3D]), Transform3D(*[0.1 * k - 0.35 for k in range(12)]),
    transform(Transform2D, [THIRD * k for k in range(1, 7)]),
    transform(Transform3D, [THIRD * k for k in range(1, 13)]),
]


@pytest.mark.parametrize("t", HASH_CASES, ids=range(len(HASH_CASES)))
def test_hash_formula(t):
    assert hash(t) == expected_hash(t)


@pytest.mark.parametrize("t, h", [
    # Only the significands of the ones enter: terms 0 and 3 (shift 30) in 2D, 0, 4 and 8
    # (shifts 20 and 40) in 3D, each shifted term filled with ones from its shift upward.
    (Transform2D(), 0x7fffffffe0000000),
    (Transform3D(), 0x8000007ffff80000),
])
def test_hash_worked_examples(t, h):
    width = sys.hash_info.width
    low = h & ((1 << width) - 1)
    assert hash(t) == (low - (1 << width) if low >> (width - 1) else low)


def test_hash_ignores_sign_and_exponent():
    assert hash(Transform2D()) == hash(Transform2D(2, 0, 0, 2, 0, 0)) == hash(Transform2D(-1, 0, 0, -1, 0, 0))
    assert hash(with_field(Transform2D, 0, -0.0)) == hash(with_field(Transform2D, 0, 0.0))


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_equal_transforms_hash_alike_and_hash_follows_mutation(cls):
    a = transform(cls, [THIRD * k for k in range(1, NFIELDS[cls] + 1)])
    b = transform(cls, [THIRD * k for k in range(1, NFIELDS[cls] + 1)])
    assert a == b and hash(a) == hash(b)
    before = hash(a)
    a.origin = VEC[cls](*[0.3] * len(VEC[cls]()))
    assert hash(a) != before and hash(a) == expected_hash(a)


# --------------------------------------------------------------------------------------------
# Item access.

def test_items_of_transform2d_are_exact_new_vectors():
    t = transform(Transform2D, [THIRD * k for k in range(1, 7)])
    for k, part in enumerate([t.x, t.y, t.origin]):
        item = t[k]
        assert type(item) is Vec2 and item == part
        assert item.x - part.x == 0.0 and (item - part).y == 0.0
    v = t[1]
    v.x = 99
    assert t[1] != v


def test_items_of_transform3d_are_rounded_to_double():
    t = transform(Transform3D, [THIRD * k for k in range(1, 13)])
    item, exact_x = t[0], t.x
    assert type(item) is Vec3
    assert (exact_x - item).x != 0.0  # the property keeps the extended value
    assert list(item) == [float(THIRD * k) for k in (1, 2, 3)]
    assert (item - Vec3(*item)).x == 0.0
    big = Transform3D(exact_x * 1e308 * 1e308, Vec3(), Vec3(), Vec3())
    assert list(big[0]) == [INF, INF, INF]
    assert list(Transform3D(*SAMPLE[Transform3D])[3]) == [11.0, 12.0, 13.0]


@pytest.mark.parametrize("key", [1, True, 1.9], ids=repr)
def test_item_keys_convert_to_integers(key):
    assert Transform2D(1, 2, 3, 4, 5, 6)[key] == Vec2(3, 4)


@pytest.mark.parametrize("cls, key", [(Transform2D, 3), (Transform2D, -1), (Transform3D, 4),
                                      (Transform3D, -4), (Transform2D, 2 ** 62)])
def test_item_out_of_range(cls, key):
    with pytest.raises(IndexError) as ei:
        cls()[key]
    assert ei.value.args == (key,)
    assert entry_names(ei) == ["zelkor._zelkor.%s.__getitem__" % cls.__name__]


@pytest.mark.parametrize("key, exc, text", [
    ("0", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
    (2 ** 63, OverflowError, None),
])
def test_item_key_conversion_errors(key, exc, text):
    for access in (lambda t: t[key], lambda t: t.__setitem__(key, Vec2())):
        with pytest.raises(exc, match=exact(text) if text else None) as ei:
            access(Transform2D())
        assert entry_names(ei)[-1].startswith("zelkor._zelkor.Transform2D.__")


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_sequence_protocol(cls):
    t = sample(cls)
    parts = [t.x, t.y, t.z, t.origin] if cls is Transform3D else [t.x, t.y, t.origin]
    assert list(t) == parts
    assert list(reversed(t)) == parts[::-1]
    assert parts[-1] in t and VEC[cls]() not in t


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_item_assignment(cls):
    d = len(VEC[cls]())
    for k in range(d + 1):
        t = sample(cls)
        value = VEC[cls](*[7.0 + j for j in range(d)]) / 3
        t[k] = value
        expected = list(SAMPLE[cls])
        expected[k * d:(k + 1) * d] = exact_components(value)
        assert exact_fields(t) == expected
        value.x = 0  # the transform keeps a copy
        assert exact_fields(t) == expected


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_item_assignment_refusals_leave_transform_unchanged(cls):
    t = sample(cls)
    name = cls.__name__
    vec = VEC[cls].__name__
    with pytest.raises(IndexError) as ei:
        t[len(t)] = VEC[cls]()
    assert ei.value.args == (len(t),)
    assert entry_names(ei) == ["zelkor._zelkor.%s.__setitem__" % name]
    for value, got in [(3, "int"), (None, "NoneType"), (Transform2D(), "zelkor._zelkor.Transform2D")]:
        # The value is checked before the position.
        with pytest.raises(TypeError, match=exact("Argument 'value' has incorrect type (expected zelkor._zelkor.%s, got %s)" % (vec, got))) as ei:
            t[5] = value
        assert entry_names(ei) == []
    assert t == sample(cls)


@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("key", [0, 9, "a"], ids=repr)
def test_item_deletion_refused(cls, key):
    t = sample(cls)
    with pytest.raises(NotImplementedError, match=exact("Subscript deletion not supported by zelkor._zelkor.%s" % cls.__name__)) as ei:
        del t[key]
    assert entry_names(ei) == []


# --------------------------------------------------------------------------------------------
# Text form.

@pytest.mark.parametrize("t, text", [
    (Transform2D(), "⎡X: (1.0, 0.0)\n⎢Y: (0.0, 1.0)\n⎣O: (0.0, 0.0)"),
    (Transform2D(1, 2, 3, 4, 5, 6), "⎡X: (1.0, 2.0)\n⎢Y: (3.0, 4.0)\n⎣O: (5.0, 6.0)"),
    (Transform2D(INF, NAN, -0.0, 1e16, 0.1, -2.5e-300), "⎡X: (inf, nan)\n⎢Y: (-0.0, 1e+16)\n⎣O: (0.1, -2.5e-300)"),
    (Transform3D(*SAMPLE[Transform3D]),
     "⎡X: (1.0, 2.0, 3.0)\n⎢Y: (4.0, 5.0, 6.0)\n⎢Z: (7.0, 8.0, 10.0)\n⎣O: (11.0, 12.0, 13.0)"),
    (transform(Transform3D, [THIRD] * 12), "\n".join(
        p + "(0.3333333333333333, 0.3333333333333333, 0.3333333333333333)"
        for p in ["⎡X: ", "⎢Y: ", "⎢Z: ", "⎣O: "])),
], ids=range(5))
def test_text_form(t, text):
    assert repr(t) == text and str(t) == text and t.__repr__() == text


def test_text_form_of_a_field_beyond_double_range():
    t = Transform2D(Vec2(1, 0) * 1e308 * 10, Vec2(), Vec2() - Vec2(1, 1) * 1e308 * 10)
    assert repr(t) == "⎡X: (inf, 0.0)\n⎢Y: (0.0, 0.0)\n⎣O: (-inf, -inf)"


# --------------------------------------------------------------------------------------------
# is_close(other, /, rel_tol=1e-9, abs_tol=1e-15)

@pytest.mark.parametrize("cls", TRANSFORMS)
def test_is_close(cls):
    n = NFIELDS[cls]
    t = sample(cls)
    assert t.is_close(with_field(cls, n - 1, SAMPLE[cls][-1] * (1 + 1e-10))) is True
    assert t.is_close(with_field(cls, n - 1, SAMPLE[cls][-1] * (1 + 1e-8))) is False
    assert t.is_close(with_field(cls, n - 1, SAMPLE[cls][-1] * (1 + 1e-8)), 1e-7) is True
    ident = cls()
    nudged = list(ident[len(ident) - 1])
    nudged[-1] = 1e-16
    near = cls(*[*(f for k in range(len(ident) - 1) for f in ident[k]), *nudged])
    assert ident.is_close(near) is True
    assert ident.is_close(near, abs_tol=0) is False
    assert ident.is_close(near, 1e-9, 0) is False
    assert ident.is_close(near, rel_tol=0.0, abs_tol=1e-16) is True


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_is_close_special_values(cls):
    nan_t = with_field(cls, 0, NAN)
    assert nan_t.is_close(nan_t) is False
    inf_t = with_field(cls, 1, INF)
    assert inf_t.is_close(with_field(cls, 1, INF)) is True
    assert inf_t.is_close(with_field(cls, 1, 1e308), rel_tol=1.0) is False


@pytest.mark.parametrize("call, exc, text, entry", [
    (lambda t: t.is_close(Transform3D()), TypeError,
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Transform2D, got zelkor._zelkor.Transform3D)", False),
    (lambda t: t.is_close(None), TypeError,
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Transform2D, got NoneType)", False),
    (lambda t: t.is_close(None, rel_tol="x"), TypeError, "must be real number, not str", True),
    (lambda t: t.is_close(), TypeError, "is_close() takes at least 1 positional argument (0 given)", True),
    (lambda t: t.is_close(rel_tol=1), TypeError, "is_close() takes at least 1 positional argument (0 given)", True),
    (lambda t: t.is_close(t, 1, 2, 3), TypeError, "is_close() takes at most 3 positional arguments (4 given)", True),
    (lambda t: t.is_close(t, other=t), TypeError, "is_close() got an unexpected keyword argument 'other'", True),
    (lambda t: t.is_close(t, 1e-3, rel_tol=1e-3), TypeError,
     "is_close() got multiple values for keyword argument 'rel_tol'", True),
])
def test_is_close_argument_errors(call, exc, text, entry):
    with pytest.raises(exc, match=exact(text)) as ei:
        call(Transform2D())
    assert entry_names(ei) == (["zelkor._zelkor.Transform2D.is_close"] if entry else [])
