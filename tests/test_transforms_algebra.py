"""Transform composition (@, @=, the call form), point mapping (T * v), the vectors' reverse
mapping (v * T), inversion and the determinant. The transforms are not symmetric, so a transposed
formula fails; results are checked against the vector classes and, in extended precision, against
numpy.longdouble computed from the definitions."""

import random
from fractions import Fraction

import numpy as np
import pytest

from conftest import entry_names, exact, exact_components, exact_fields, transform
from zelkor._zelkor import Transform2D, Transform3D, Vec2, Vec2i, Vec3, Vec3i, Vec4

TRANSFORMS = [Transform2D, Transform3D]
DIM = {Transform2D: 2, Transform3D: 3}
VEC = {Transform2D: Vec2, Transform3D: Vec3}
INF = float("inf")
L = np.longdouble


def random_fields(cls, seed):
    """Fields that no double holds (a random double divided by 3 in extended precision)."""
    rng = random.Random(seed)
    d = DIM[cls]
    return [L(rng.uniform(-4, 4)) / L(3) for _ in range(d * (d + 1))]


def random_transform(cls, seed):
    return transform(cls, random_fields(cls, seed))


def parts(fields, d):
    """Basis vectors, then the origin, as lists of fields."""
    return [fields[k:k + d] for k in range(0, len(fields), d)]


def dot(p, q):
    """Sum of products, left to right, in the precision of the operands."""
    s = p[0] * q[0]
    for a, b in zip(p[1:], q[1:]):
        s = s + a * b
    return s


def map_point(t, p):
    """p.x·x + p.y·y (+ p.z·z) + origin, component by component, left to right."""
    *basis, origin = parts(t, len(p))
    return [dot(p, [b[c] for b in basis]) + origin[c] for c in range(len(p))]


def basis_part(t, p):
    *basis, _ = parts(t, len(p))
    return [dot(p, [b[c] for b in basis]) for c in range(len(p))]


def composition(a, b, d):
    """a∘b: a's basis part applied to b's basis vectors, a's point mapping to b's origin."""
    *basis, origin = parts(b, d)
    return [f for v in basis for f in basis_part(a, v)] + map_point(a, origin)


# Non-symmetric samples with exactly representable results.
A2 = Transform2D(1, 2, 3, 4, 5, 6)
B2 = Transform2D(0, 1, -1, 0, 10, 0)
A3 = Transform3D(1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13)
B3 = Transform3D(0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3)


# --------------------------------------------------------------------------------------------
# Point mapping T * v and T(v).

def by_vectors(t, v, with_origin=True):
    """v.x·x + v.y·y (+ v.z·z) (+ origin) in vector arithmetic, for a double-valued v."""
    basis = [getattr(t, name) for name in "xyz"[:len(v)]]
    r = basis[0] * v[0]
    for b, c in zip(basis[1:], list(v)[1:]):
        r = r + b * c
    return r + t.origin if with_origin else r


@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("seed", range(3))
def test_point_mapping_against_vector_arithmetic(cls, seed):
    t = random_transform(cls, seed)
    v = VEC[cls](*[1.5, -2.25, 0.75][:DIM[cls]])
    expected = exact_components(by_vectors(t, v))
    assert exact_components(t * v) == expected
    assert exact_components(t(v)) == expected


@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("seed", range(5))
def test_point_mapping_in_extended_precision(cls, seed):
    fields = random_fields(cls, seed)
    p = random_fields(cls, seed + 100)[:DIM[cls]]
    v = transform(cls, fields) * extended_vec(cls, p)
    assert exact_components(v) == map_point(fields, p)


def extended_vec(cls, values):
    return transform(cls, list(values) * (DIM[cls] + 1)).x


def test_point_mapping_examples():
    assert A2 * Vec2(1, 0) == Vec2(6, 8)
    assert A2 * Vec2(0, 1) == Vec2(8, 10)
    assert B2 * Vec2(1, 0) == Vec2(10, 1)
    assert A3 * Vec3(0, 0, 1) == Vec3(18, 20, 23)
    v = Vec2(1, 2)
    r = A2 * v
    assert type(r) is Vec2 and r is not v and v == Vec2(1, 2)


# --------------------------------------------------------------------------------------------
# Composition a @ b, a(b) and a @= b.

@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("seed", range(3))
def test_composition_against_point_mapping(cls, seed):
    a = random_transform(cls, seed)
    b = transform(cls, [float(f) for f in random_fields(cls, seed + 10)])  # double-valued fields
    r = a @ b
    for name in "xyz"[:DIM[cls]]:
        # Basis vector k of a∘b is a's basis part applied to basis vector k of b.
        assert exact_components(getattr(r, name)) == exact_components(by_vectors(a, getattr(b, name), False))
    assert exact_components(r.origin) == exact_components(a * b.origin)
    assert exact_fields(a(b)) == exact_fields(r)


@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("seed", range(5))
def test_composition_in_extended_precision(cls, seed):
    fa, fb = random_fields(cls, seed), random_fields(cls, seed + 50)
    a, b = transform(cls, fa), transform(cls, fb)
    expected = composition(fa, fb, DIM[cls])
    assert exact_fields(a @ b) == expected
    assert exact_fields(a(b)) == expected
    assert exact_fields(a) == fa and exact_fields(b) == fb


def test_composition_examples_and_order():
    assert A2 @ B2 == Transform2D(3, 4, -1, -2, 15, 26)  # b first: x -> A2.y, y -> -A2.x
    assert B2 @ A2 == Transform2D(-2, 1, -4, 3, 4, 5)
    assert A3 @ B3 == Transform3D(4, 5, 6, -1, -2, -3, 7, 8, 10, 41, 48, 58)
    t = Transform3D(*range(1, 13))
    assert exact_fields(t @ t) == composition(exact_fields(t), exact_fields(t), 3)


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_in_place_composition_stores_a_after_b(cls):
    a, b = random_transform(cls, 1), random_transform(cls, 2)
    expected = exact_fields(a @ b)
    assert expected != exact_fields(b @ a)
    same = a
    a @= b
    assert a is same
    assert exact_fields(a) == expected
    t = random_transform(cls, 3)
    square = exact_fields(t @ t)
    t @= t  # every field read before the first is written
    assert exact_fields(t) == square


def type_name(obj):
    cls = type(obj)
    return cls.__name__ if cls.__module__ == "builtins" else cls.__module__ + "." + cls.__name__


@pytest.mark.parametrize("cls, other", [(c, o) for c in TRANSFORMS
                                        for o in [None, 3, Vec2(), Transform2D(), Transform3D()] if type(o) is not c],
                         ids=repr)
def test_wrong_right_operands_of_composition(cls, other):
    got = type_name(other)
    text = "Argument 'other' has incorrect type (expected zelkor._zelkor.%s, got %s)" % (cls.__name__, got)
    a = A2 if cls is Transform2D else A3
    with pytest.raises(TypeError, match=exact(text)) as ei:
        a @ other
    assert entry_names(ei) == []
    t = cls(a)
    with pytest.raises(TypeError, match=exact(text)) as ei:
        t @= other
    assert entry_names(ei) == [] and t == a


@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("other", [None, 3, 2.0, Vec2i(), Vec4(), Transform2D(), Transform3D()], ids=repr)
def test_wrong_right_operands_of_point_mapping(cls, other):
    vec = VEC[cls]
    text = "Argument 'other' has incorrect type (expected zelkor._zelkor.%s, got %s)" % (vec.__name__, type_name(other))
    with pytest.raises(TypeError, match=exact(text)) as ei:
        cls() * other
    assert entry_names(ei) == []


@pytest.mark.parametrize("expr, op", [
    (lambda: 3 * Transform2D(), "*"), (lambda: 3 @ Transform2D(), "@"), (lambda: 1.5 * Transform3D(), "*"),
    (lambda: None @ Transform3D(), "@"),
])
def test_transform_on_the_right_of_a_foreign_operand(expr, op):
    with pytest.raises(TypeError, match="unsupported operand type") as ei:
        expr()
    assert entry_names(ei) == []
    assert Transform2D().__rmul__(3) is NotImplemented
    assert Transform2D().__rmatmul__(3) is NotImplemented


# --------------------------------------------------------------------------------------------
# The call form.

@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("call, text", [
    (lambda t: t(None), "The 2th parameter expected {v} | {t}, got None"),
    (lambda t: t(1.5), "The 2th parameter expected {v} | {t}, got 1.5"),
    (lambda t: t("p"), "The 2th parameter expected {v} | {t}, got p"),
    (lambda t: t(Vec4(1, 2, 3, 4)), "The 2th parameter expected {v} | {t}, got Vec4(1.0, 2.0, 3.0, 4.0)"),
    (lambda t: t(t, t), "__call__() takes exactly 1 positional argument (2 given)"),
    (lambda t: t(), "__call__() takes exactly 1 positional argument (0 given)"),
    (lambda t: t(other=t), "__call__() got an unexpected keyword argument 'other'"),
    (lambda t: t(t, t, other=t), "__call__() got an unexpected keyword argument 'other'"),
])
def test_call_form_errors(cls, call, text):
    text = text.format(v=VEC[cls].__name__, t=cls.__name__)
    with pytest.raises(TypeError, match=exact(text)) as ei:
        call(cls())
    assert entry_names(ei) == ["zelkor._zelkor.%s.__call__" % cls.__name__]


def test_call_form_of_the_other_dimension_names_this_class():
    with pytest.raises(TypeError, match=exact("The 2th parameter expected Vec2 | Transform2D, got " + repr(Transform3D()))):
        Transform2D()(Transform3D())


# --------------------------------------------------------------------------------------------
# The reverse mapping v * T of the vectors.

@pytest.mark.parametrize("vec, cls", [(Vec2, Transform2D), (Vec3, Transform3D), (Vec2i, Transform2D), (Vec3i, Transform3D)])
@pytest.mark.parametrize("seed", range(3))
def test_reverse_mapping_in_extended_precision(vec, cls, seed):
    fields = random_fields(cls, seed)
    t = transform(cls, fields)
    d = DIM[cls]
    components = [7, -3, 5][:d]
    v = vec(*components)
    r = v * t
    assert type(r) is VEC[cls]
    *basis, origin = parts(fields, d)
    diff = [L(c) - o for c, o in zip(components, origin)]
    assert exact_components(r) == [dot(diff, b) for b in basis]  # component k: d · basis k
    assert v == vec(*components) and exact_fields(t) == fields


@pytest.mark.parametrize("vec, cls", [(Vec2, Transform2D), (Vec3, Transform3D)])
def test_reverse_mapping_against_dot_products(vec, cls):
    t = random_transform(cls, 7)
    v = vec(*[1.25, -0.5, 3.0][:DIM[cls]])
    d = v - t.origin
    basis = [t.x, t.y, t.z] if cls is Transform3D else [t.x, t.y]
    assert list(v * t) == [d @ b for b in basis]


def test_reverse_mapping_examples():
    t = Transform2D(0, 1, -1, 0, 10, 0)
    assert t * Vec2(1, 0) == Vec2(10, 1)
    assert Vec2(10, 1) * t == Vec2(1, 0)
    r = Vec2i(10, 1) * t
    assert type(r) is Vec2 and r == Vec2(1, 0)
    assert Vec2(2, 2) * Transform2D(2, 0, 0, 2, 0, 0) == Vec2(4, 4)
    assert Vec3(1, 3, 3) * Transform3D(0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3) == Vec3(1, 0, 0)
    assert Vec3(1, 2, 3) * Transform3D() == Vec3(1, 2, 3)
    # Not the inverse mapping unless the basis is orthonormal: here basis x is (1, 2).
    assert Vec2(1, 2) * Transform2D(1, 2, 3, 4, 0, 0) == Vec2(5, 11)
    assert Vec3i(2 ** 62, 0, 0) * Transform3D() == Vec3(2.0 ** 62, 0, 0)


@pytest.mark.parametrize("expr, text", [
    (lambda: Vec4(1, 2, 3, 4) * Transform3D(), "The 2th parameter expected Vec4 | float | int, got " + repr(Transform3D())),
    (lambda: Vec3() * Transform2D(), "The 2th parameter expected Vec3 | float | int | Transform3D, got " + repr(Transform2D())),
    (lambda: Vec2() * Transform3D(), "The 2th parameter expected Vec2 | float | int | Transform2D, got " + repr(Transform3D())),
    (lambda: Vec2i() * Transform3D(), "The 2th parameter expected Vec2i | int | Transform2D, got " + repr(Transform3D())),
    (lambda: Vec3i() * Transform2D(), "The 2th parameter expected Vec3i | int | Transform3D, got " + repr(Transform2D())),
])
def test_reverse_mapping_refusals(expr, text):
    with pytest.raises(TypeError, match=exact(text)) as ei:
        expr()
    assert entry_names(ei)[-1].endswith(".__mul__")


@pytest.mark.parametrize("vec, cls, text", [
    (Vec3, Transform3D, "The 2th parameter expected Vec3 | float | int, got "),
    (Vec2i, Transform2D, "The 2th parameter expected Vec2i | int, got "),
])
def test_in_place_multiplication_by_a_transform_is_refused(vec, cls, text):
    v = vec(*[1] * DIM[cls])
    with pytest.raises(TypeError, match=exact(text + repr(cls()))) as ei:
        v *= cls()
    assert entry_names(ei) == ["zelkor._zelkor.%s.__imul__" % vec.__name__]
    assert v == vec(*[1] * DIM[cls])


# --------------------------------------------------------------------------------------------
# Inversion and the determinant.

def exact_inverse(t, d):
    """The inverse of an integer transform in fractions, by Gauss-Jordan elimination."""
    f = [Fraction(int(x)) for x in exact_fields(t)]
    *basis, origin = parts(f, d)
    m = [[basis[c][r] for c in range(d)] + [Fraction(int(r == j)) for j in range(d)] for r in range(d)]
    for col in range(d):
        pivot = next(r for r in range(col, d) if m[r][col] != 0)
        m[col], m[pivot] = m[pivot], m[col]
        m[col] = [x / m[col][col] for x in m[col]]
        for r in range(d):
            if r != col:
                m[r] = [x - m[r][col] * y for x, y in zip(m[r], m[col])]
    inv = [[m[r][d + c] for c in range(d)] for r in range(d)]  # inv[row][column]
    new_basis = [[inv[r][k] for r in range(d)] for k in range(d)]
    new_origin = [-sum(inv[r][c] * origin[c] for c in range(d)) for r in range(d)]
    return [x for v in new_basis for x in v] + new_origin


@pytest.mark.parametrize("t", [
    Transform2D(2, 0, 0, 4, 2, 4),
    Transform2D(2, 1, 0, 4, -3, 5),  # determinant 8
    Transform3D(2, 3, -3, -2, 3, 1, -3, -1, 3, 1, -2, 5),  # determinant -4
    Transform3D(1, 2, 3, 0, 1, 4, 5, 6, 0, 7, -8, 9),  # determinant 1
], ids=range(4))
def test_inverse_of_exactly_invertible_transforms(t):
    d = DIM[type(t)]
    inv = ~t
    assert type(inv) is type(t) and inv is not t
    assert exact_fields(inv) == [L(float(x)) for x in exact_inverse(t, d)]
    assert inv @ t == type(t)() and t @ inv == type(t)()


def test_inverse_example_with_negative_zeros():
    inv = ~Transform2D(2, 0, 0, 4, 2, 4)
    assert [repr(float(x)) for x in exact_fields(inv)] == ["0.5", "-0.0", "-0.0", "0.25", "-1.0", "-1.0"]


def inverse_3d(f):
    xx, xy, xz, yx, yy, yz, zx, zy, zz, ox, oy, oz = f
    c = [yy * zz - yz * zy, xz * zy - xy * zz, xy * yz - xz * yy,
         yz * zx - yx * zz, xx * zz - xz * zx, xz * yx - xx * yz,
         yx * zy - yy * zx, xy * zx - xx * zy, xx * yy - xy * yx]
    inv = L(1) / ((xx * c[0] + yx * c[1]) + zx * c[2])
    r = [x * inv for x in c]
    return r + [-((r[i] * ox + r[3 + i] * oy) + r[6 + i] * oz) for i in range(3)]


def inverse_2d(f):
    xx, xy, yx, yy, ox, oy = f
    inv = L(1) / (xx * yy - xy * yx)
    r = [yy * inv, -(xy * inv), -(yx * inv), xx * inv]
    return r + [-(r[0] * ox + r[2] * oy), -(r[1] * ox + r[3] * oy)]


@pytest.mark.parametrize("cls, oracle", [(Transform2D, inverse_2d), (Transform3D, inverse_3d)])
@pytest.mark.parametrize("seed", range(4))
def test_inverse_in_extended_precision(cls, oracle, seed):
    fields = random_fields(cls, seed)
    assert exact_fields(~transform(cls, fields)) == oracle(fields)


@pytest.mark.parametrize("t", [Transform2D(1, 2, 2, 4, 5, 6), Transform3D(0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1),
                               Transform2D.__new__(Transform2D)], ids=range(3))
def test_inverse_of_singular_transforms_raises_nothing(t):
    inv = ~t
    assert not all(np.isfinite(f) for f in exact_fields(inv))


@pytest.mark.parametrize("t, det", [
    (Transform2D(), 1.0), (Transform2D(-1, 0, 0, 1, 5, 5), -1.0), (Transform2D(1, 2, 3, 4, 5, 6), -2.0),
    (Transform3D(), 1.0), (Transform3D(-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0), -1.0),
    (Transform3D(2, 3, -3, -2, 3, 1, -3, -1, 3, 1, -2, 5), -4.0),
    (Transform3D(1, 2, 3, 0, 1, 4, 5, 6, 0, 7, -8, 9), 1.0),
    (Transform2D(1e200, 0, 0, 1e200, 0, 0), INF),
], ids=range(8))
def test_determinant(t, det):
    assert type(t.determinant) is float and t.determinant == det


def determinant_3d(f):
    xx, xy, xz, yx, yy, yz, zx, zy, zz = f[:9]
    return (((yy * zz) - (yz * zy)) * xx - ((xy * zz) - (xz * zy)) * yx) + ((xy * yz) - (xz * yy)) * zx


@pytest.mark.parametrize("seed", range(4))
def test_determinant_in_extended_precision(seed):
    f3, f2 = random_fields(Transform3D, seed), random_fields(Transform2D, seed)
    assert transform(Transform3D, f3).determinant == float(determinant_3d(f3))
    assert transform(Transform2D, f2).determinant == float(f2[0] * f2[3] - f2[1] * f2[2])


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_determinant_is_read_only(cls):
    t = cls()
    with pytest.raises(AttributeError):
        t.determinant = 1
    with pytest.raises(AttributeError):
        del t.determinant
