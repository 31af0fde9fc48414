"""Vector products and metrics: @, |, ^, distance_to, distance_sqr_to, length, length_sqr,
normalized."""

import math
import operator
import random

import numpy as np
import pytest

from conftest import ALL_CLASSES, DIM, FLOAT_CLASSES, INT64_MAX, INT64_MIN, INT_CLASSES, LETTERS, comps, entry_names, exact, exact_components
from zelkor._zelkor import Vec2, Vec2i, Vec3, Vec3i, Vec4, Vec4i

L = np.longdouble


def same(a, b):
    """Equal as values, with nan equal to nan and -0.0 told from 0.0."""
    if isinstance(a, float) and math.isnan(a):
        return isinstance(b, float) and math.isnan(b)
    return type(a) is type(b) and repr(a) == repr(b)


def wrap(n):
    return (n + 2 ** 63) % 2 ** 64 - 2 ** 63


# ---------------------------------------------------------------------------------------------
# Documented values.

@pytest.mark.parametrize("expr, expected", [
    (lambda: Vec3(1, 2, 3) @ Vec3(4, 5, 6), 32.0),
    (lambda: Vec3i(1, 2, 3) @ Vec3i(4, 5, 6), 32),
    (lambda: Vec2i(2 ** 62, 0) @ Vec2i(4, 0), 0),
    (lambda: Vec3(1e16, 1, -1e16) @ Vec3(1, 1, 1), 1.0),
    (lambda: Vec2(1, 2) @ Vec2(3, -4), -5.0),
    (lambda: Vec4(1, 2, 3, 4) @ Vec4(1, 1, 1, 0.5), 8.0),
    (lambda: Vec4i(1, 2, 3, 4) @ Vec4i(-1, 1, 1, 2), 12),
    (lambda: Vec2(3, 4).length, 5.0),
    (lambda: Vec2(3, 4).length_sqr, 25.0),
    (lambda: Vec2i(3, 4).length, 5.0),
    (lambda: Vec2i(3, 4).length_sqr, 25),
    (lambda: Vec4(1, 1, 1, 1).length, 2.0),
    (lambda: Vec3i(2, 3, 6).length, 7.0),
    (lambda: Vec4i(1, 1, 1, 1).length_sqr, 4),
    (lambda: Vec2(0, 0) | Vec2(3, 4), 5.0),
    (lambda: Vec2(0, 0).distance_to(Vec2(3, 4)), 5.0),
    (lambda: Vec2i(0, 0).distance_sqr_to(Vec2i(3, 4)), 25.0),
    (lambda: Vec2i(0, 0) | Vec2i(3, 4), 5.0),
    (lambda: Vec3(1, 2, 3).distance_sqr_to(Vec3(2, 4, 6)), 14.0),
    (lambda: Vec4i(1, 1, 1, 1).distance_to(Vec4i(2, 2, 2, 2)), 2.0),
    (lambda: Vec4(1, 1, 1, 1) | Vec4(0, 0, 0, 0), 2.0),
    (lambda: Vec3i(1, 2, 3).distance_sqr_to(Vec3i(1, 2, 3)), 0.0),
])
def test_documented_values(expr, expected):
    assert same(expr(), expected)


def test_squares_stay_extended_until_the_result():
    v = Vec2(1e200, 1e200)
    assert v.length_sqr == math.inf
    assert v.length == float(np.sqrt(L(1e200) * L(1e200) * 2))
    assert math.isfinite(v.length)
    assert Vec3(1e200, 0, 0).distance_to(Vec3(-1e200, 0, 0)) == 2e200
    assert Vec2(1e-200, 0).length == 1e-200


def test_int_squares_wrap_exactly_as_given():
    v = Vec3i(2000000000, 2000000000, 2000000000)
    assert same(v.length_sqr, -6446744073709551616)
    assert abs(v.length - 3464101615.137754) < 1e-5
    d = v.distance_sqr_to(Vec3i())
    assert type(d) is float and d == -6446744073709551616.0
    assert math.isnan(v.distance_to(Vec3i()))
    assert math.isnan(v | Vec3i())
    assert same(v @ v, -6446744073709551616)


def test_int_length_wraps_each_square_on_its_own():
    # 3037000500 ** 2 exceeds 2 ** 63 - 1: the square alone wraps to a negative number.
    assert math.isnan(Vec2i(3037000500, 0).length)
    assert math.isnan(Vec2i(-3037000500, 0).length)
    # Just below: no square wraps, and the sum of two is formed in extended precision.
    v = Vec2i(3037000499, 3037000499)
    assert v.length == float(np.sqrt(L(3037000499 ** 2) * 2))
    assert v.length_sqr == wrap(2 * 3037000499 ** 2) < 0
    assert Vec4i(INT64_MIN, 0, 0, 0).length == 0.0  # (-2**63)**2 wraps to 0


@pytest.mark.parametrize("expr, cls, expected", [
    (lambda: Vec3(1, 0, 0) ^ Vec3(0, 1, 0), Vec3, (0.0, 0.0, 1.0)),
    (lambda: Vec3(0, 1, 0) ^ Vec3(1, 0, 0), Vec3, (0.0, 0.0, -1.0)),
    (lambda: Vec3i(1, 0, 0) ^ Vec3i(0, 1, 0), Vec3i, (0, 0, 1)),
    (lambda: Vec3(1, 2, 3) ^ Vec3(4, 5, 6), Vec3, (-3.0, 6.0, -3.0)),
    (lambda: Vec3i(1, 2, 3) ^ Vec3i(4, 5, 6), Vec3i, (-3, 6, -3)),
    (lambda: Vec3i(2 ** 62, 1, 0) ^ Vec3i(0, 4, 1), Vec3i, (1, wrap(-(2 ** 62)), 0)),
    (lambda: Vec3i(INT64_MAX, INT64_MIN, 3) ^ Vec3i(2, 2, INT64_MAX), Vec3i,
     (wrap(INT64_MIN * INT64_MAX - 6), wrap(6 - INT64_MAX * INT64_MAX),
      wrap(2 * INT64_MAX - 2 * INT64_MIN))),
])
def test_cross_product(expr, cls, expected):
    r = expr()
    assert type(r) is cls
    assert all(same(g, w) for g, w in zip(comps(r), expected))


@pytest.mark.parametrize("cls", [Vec3, Vec3i])
def test_cross_with_itself_is_zero_and_operands_unchanged(cls):
    a, b = cls(1, -2, 7), cls(3, 5, -4)
    assert comps(a ^ a) == comps(cls())
    r = a ^ b
    assert r is not a and r is not b
    assert comps(a) == comps(cls(1, -2, 7)) and comps(b) == comps(cls(3, 5, -4))


@pytest.mark.parametrize("v, expected", [
    (Vec2(0, 2), (0.0, 1.0)),
    (Vec2(-3, 4), (-0.6, 0.8)),
    (Vec4(2, 0, 0, 0), (1.0, 0.0, 0.0, 0.0)),
    (Vec3(0, -0.0, 5), (0.0, -0.0, 1.0)),
    (Vec3(), (math.nan, math.nan, math.nan)),
    (Vec2(math.nan, 1), (math.nan, math.nan)),
    (Vec2(math.inf, 1), (math.nan, 0.0)),
    (Vec3(-math.inf, -1, 2), (math.nan, -0.0, 0.0)),
    (Vec4(1, math.inf, -math.inf, -3), (0.0, math.nan, math.nan, -0.0)),
])
def test_normalized(v, expected):
    before = comps(v)
    r = v.normalized
    assert type(r) is type(v) and r is not v
    assert all(same(g, w) for g, w in zip(comps(r), expected))
    assert all(same(g, w) for g, w in zip(comps(v), before))
    assert v.normalized is not r


def test_normalized_is_a_quotient_by_the_unrounded_length():
    v = Vec3(1, 2, 3)
    n = v.normalized
    length = np.sqrt(L(14))
    want = [L(1) / length, L(2) / length, L(3) / length]
    assert exact_components(n) == want
    assert any(L(float(w)) != w for w in want)


# ---------------------------------------------------------------------------------------------
# Result types.

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_result_types(cls):
    a = cls(*range(1, DIM[cls] + 1))
    b = cls(*range(2, DIM[cls] + 2))
    is_int = cls in INT_CLASSES
    assert type(a @ b) is (int if is_int else float)
    assert type(a.length_sqr) is (int if is_int else float)
    assert type(a.length) is float
    assert type(a | b) is float
    assert type(a.distance_to(b)) is float
    assert type(a.distance_sqr_to(b)) is float
    assert (a | b) == a.distance_to(b) == math.sqrt(a.distance_sqr_to(b))


# ---------------------------------------------------------------------------------------------
# The vector argument: typed-argument check, no traceback entry.

OPERATIONS = {
    "@": lambda a, b: a @ b,
    "|": lambda a, b: a | b,
    "^": lambda a, b: a ^ b,
    "distance_to": lambda a, b: a.distance_to(b),
    "distance_sqr_to": lambda a, b: a.distance_sqr_to(b),
}
WRONG = {Vec2: Vec2i(), Vec3: Vec3i(), Vec4: Vec2(), Vec2i: Vec3i(), Vec3i: Vec3(), Vec4i: Vec4()}


@pytest.mark.parametrize("cls, opname", [(cls, name) for cls in ALL_CLASSES for name in OPERATIONS
                                         if name != "^" or DIM[cls] == 3])
def test_wrong_other_is_refused_without_entry(cls, opname):
    op = OPERATIONS[opname]
    a = cls()
    for other, type_name in ((None, "NoneType"), (2, "int"), (1.5, "float"),
                             ((1, 2, 3), "tuple"),
                             (WRONG[cls], "zelkor._zelkor." + type(WRONG[cls]).__name__)):
        message = "Argument 'other' has incorrect type (expected zelkor._zelkor.%s, got %s)" % (
            cls.__name__, type_name)
        with pytest.raises(TypeError, match=exact(message)) as ei:
            op(a, other)
        assert entry_names(ei) == []


@pytest.mark.parametrize("expr, message", [
    (lambda: Vec3() @ None,
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3, got NoneType)"),
    (lambda: Vec3() | Vec3i(),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3, got zelkor._zelkor.Vec3i)"),
    (lambda: Vec3() ^ 2,
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3, got int)"),
    (lambda: Vec3().distance_to(None),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3, got NoneType)"),
    (lambda: Vec3().distance_to(Vec2()),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3, got zelkor._zelkor.Vec2)"),
])
def test_documented_refusals(expr, message):
    with pytest.raises(TypeError, match=exact(message)) as ei:
        expr()
    assert entry_names(ei) == []


class Reflecting:
    def __rmatmul__(self, other):
        return "rmatmul"

    def __ror__(self, other):
        return "ror"

    def __rxor__(self, other):
        return "rxor"


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_right_operands_reflected_operation_is_never_tried(cls):
    ops = [operator.matmul, operator.or_] + ([operator.xor] if DIM[cls] == 3 else [])
    for op in ops:
        with pytest.raises(TypeError, match="^Argument 'other' has incorrect type"):
            op(cls(), Reflecting())


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("op, symbol", [(operator.matmul, "@"), (operator.or_, "|"),
                                        (operator.xor, "^")])
@pytest.mark.parametrize("left", [2, (1, 2, 3)])
def test_foreign_left_operand_is_unsupported(cls, op, symbol, left):
    message = "unsupported operand type(s) for %s: '%s' and 'zelkor._zelkor.%s'" % (
        symbol, type(left).__name__, cls.__name__)
    with pytest.raises(TypeError, match=exact(message)) as ei:
        op(left, cls())
    assert entry_names(ei) == []


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_reflected_names_return_not_implemented(cls):
    v = cls()
    assert v.__rmatmul__(2) is NotImplemented
    assert v.__ror__(None) is NotImplemented
    if DIM[cls] == 3:
        assert v.__rxor__(2) is NotImplemented


@pytest.mark.parametrize("cls", [Vec2, Vec4, Vec2i, Vec4i])
def test_no_cross_product_outside_three_components(cls):
    assert not hasattr(cls, "__xor__")
    message = "unsupported operand type(s) for ^: 'zelkor._zelkor.{0}' and 'zelkor._zelkor.{0}'".format(
        cls.__name__)
    with pytest.raises(TypeError, match=exact(message)) as ei:
        cls() ^ cls()
    assert entry_names(ei) == []


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("call", [
    lambda v: v.distance_to(),
    lambda v: v.distance_to(v, v),
    lambda v: v.distance_to(other=v),
    lambda v: v.distance_sqr_to(),
    lambda v: v.distance_sqr_to(v, v),
    lambda v: v.distance_sqr_to(other=v),
])
def test_one_argument_methods_call_shape(cls, call):
    with pytest.raises(TypeError) as ei:
        call(cls())
    assert entry_names(ei) == []


# ---------------------------------------------------------------------------------------------
# Properties and docstrings.

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_metric_properties_are_read_only(cls):
    v = cls(*range(1, DIM[cls] + 1))
    names = ["length", "length_sqr"] + (["normalized"] if cls in FLOAT_CLASSES else [])
    for name in names:
        with pytest.raises(AttributeError) as ei:
            setattr(v, name, 1)
        assert entry_names(ei) == []
        with pytest.raises(AttributeError) as ei:
            delattr(v, name)
        assert entry_names(ei) == []
    assert comps(v) == comps(cls(*range(1, DIM[cls] + 1)))


@pytest.mark.parametrize("cls", INT_CLASSES)
def test_integer_vectors_have_no_normalized(cls):
    with pytest.raises(AttributeError):
        cls().normalized
    assert "normalized" not in vars(cls)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_docstrings(cls):
    assert cls.__matmul__.__doc__ == "Vector dot product"
    assert cls.__or__.__doc__ == "Equivalent to distance_to()"
    if DIM[cls] == 3:
        assert cls.__xor__.__doc__ == "Vector cross product"
    assert cls.distance_to.__doc__ is None
    assert cls.distance_sqr_to.__doc__ is None
    for name in ("length", "length_sqr", "normalized"):
        if name in vars(cls):
            assert vars(cls)[name].__doc__ is None


def test_docstrings_stay_on_the_vector_classes():
    # The texts belong to these classes' wrappers, not to the interpreter's shared descriptions.
    class Plain:
        def __matmul__(self, other):
            return 0

    assert Plain.__matmul__.__doc__ is None
    assert np.ndarray.__matmul__.__doc__ == "Return self@value."
    assert int.__or__.__doc__ == "Return self|value."
    assert int.__xor__.__doc__ == "Return self^value."


# ---------------------------------------------------------------------------------------------
# Differential tests against numpy's 80-bit long double.

def random_double(rng):
    return rng.choice([-1, 1]) * rng.uniform(1, 2) * 2.0 ** rng.randint(-30, 30)


def cancelling(rng, n):
    """Two vectors whose dot product nearly cancels, so that rounding each step to double would
    show."""
    a = [random_double(rng) for _ in range(n)]
    b = [random_double(rng) for _ in range(n)]
    partial = sum(x * y for x, y in zip(a[:-1], b[:-1]))
    a[-1] = -partial / b[-1]
    return a, b


def ld_sum(terms):
    s = terms[0]
    for t in terms[1:]:
        s = s + t
    return s


def d_sum(terms):
    s = terms[0]
    for t in terms[1:]:
        s = s + t
    return s


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
def test_float_products_match_long_double(cls):
    rng = random.Random("products-%s" % cls.__name__)
    n = DIM[cls]
    # How often a double-precision computation would have given another answer.
    differs = {"dot": 0, "length_sqr": 0, "length": 0, "distance_sqr": 0, "distance": 0}
    for i in range(400):
        if i % 2:
            a, b = cancelling(rng, n)
        else:
            a = [random_double(rng) for _ in range(n)]
            b = [a_k + random_double(rng) * 2.0 ** -20 for a_k in a]  # near: differences cancel
        va, vb = cls(*a), cls(*b)
        la, lb = [L(x) for x in a], [L(x) for x in b]

        dot = ld_sum([x * y for x, y in zip(la, lb)])
        assert (va @ vb) == float(dot)
        differs["dot"] += d_sum([x * y for x, y in zip(a, b)]) != float(dot)

        p = ld_sum([x * x for x in la])
        assert va.length_sqr == float(p)
        assert va.length == float(np.sqrt(p))
        differs["length_sqr"] += d_sum([x * x for x in a]) != float(p)
        differs["length"] += math.sqrt(d_sum([x * x for x in a])) != float(np.sqrt(p))

        d = [x - y for x, y in zip(la, lb)]
        q = ld_sum([x * x for x in d])
        assert va.distance_sqr_to(vb) == float(q)
        assert va.distance_to(vb) == float(np.sqrt(q))
        assert (va | vb) == float(np.sqrt(q))
        dd = [x - y for x, y in zip(a, b)]
        differs["distance_sqr"] += d_sum([x * x for x in dd]) != float(q)
        differs["distance"] += math.sqrt(d_sum([x * x for x in dd])) != float(np.sqrt(q))

        root = np.sqrt(p)
        assert exact_components(va.normalized) == [x / root for x in la]

        if n == 3:
            want = [la[1] * lb[2] - la[2] * lb[1], la[2] * lb[0] - la[0] * lb[2],
                    la[0] * lb[1] - la[1] * lb[0]]
            assert exact_components(va ^ vb) == want
    assert all(count > 0 for count in differs.values()), differs


@pytest.mark.parametrize("cls", INT_CLASSES)
@np.errstate(invalid="ignore")  # the root of a wrapped, negative square is NaN on purpose
def test_int_products_match_wrapping_rules(cls):
    rng = random.Random("int-products-%s" % cls.__name__)
    n = DIM[cls]
    pick = lambda: rng.choice([rng.randint(INT64_MIN, INT64_MAX), rng.randint(-2 ** 32, 2 ** 32),
                               rng.randint(-10 ** 6, 10 ** 6), INT64_MIN, INT64_MAX])
    sqrt = lambda x: float(np.sqrt(x))
    for _ in range(400):
        a = [pick() for _ in range(n)]
        b = [pick() for _ in range(n)]
        va, vb = cls(*a), cls(*b)
        assert same(va @ vb, wrap(sum(x * y for x, y in zip(a, b))))
        assert same(va.length_sqr, wrap(sum(x * x for x in a)))
        squares = [L(wrap(x * x)) for x in a]
        assert same(va.length, sqrt(ld_sum(squares)))
        q = wrap(sum(wrap(x - y) ** 2 for x, y in zip(a, b)))
        assert same(va.distance_sqr_to(vb), float(q))
        assert same(va.distance_to(vb), sqrt(L(q)))
        assert same(va | vb, sqrt(L(q)))
        if n == 3:
            r = va ^ vb
            assert comps(r) == (wrap(a[1] * b[2] - a[2] * b[1]), wrap(a[2] * b[0] - a[0] * b[2]),
                                wrap(a[0] * b[1] - a[1] * b[0]))
        assert comps(va) == tuple(a) and comps(vb) == tuple(b)


def test_int_distance_root_is_taken_in_extended_precision():
    # A squared distance that a double cannot hold: the root of the exact 64-bit value counts.
    a, b = Vec2i(3037000499, 1), Vec2i(0, 0)
    q = 3037000499 ** 2 + 1
    assert a.distance_to(b) == float(np.sqrt(L(q)))
    assert a.distance_sqr_to(b) == float(q)
