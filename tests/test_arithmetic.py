"""Vector arithmetic: + - * / and their in-place forms, unary - and +."""

import decimal
import fractions
import math
import operator
import random

import numpy as np
import pytest

from conftest import ALL_CLASSES, DIM, FLOAT_CLASSES, INT64_MAX, INT64_MIN, INT_CLASSES, LETTERS, comps, entry_names, exact, exact_components
from zelkor._zelkor import Vec2, Vec2i, Vec3, Vec3i, Vec4, Vec4i


# The operand kinds that each class names in its messages.
ARITH_TEXT = {
    Vec2: "The 2th parameter expected Vec2 | float | int, got ",
    Vec3: "The 2th parameter expected Vec3 | float | int, got ",
    Vec4: "The 2th parameter expected Vec4 | float | int, got ",
    Vec2i: "The 2th parameter expected Vec2i | int, got ",
    Vec3i: "The 2th parameter expected Vec3i | int, got ",
    Vec4i: "The 2th parameter expected Vec4i | int, got ",
}
MUL_TEXT = {
    Vec2: "The 2th parameter expected Vec2 | float | int | Transform2D, got ",
    Vec3: "The 2th parameter expected Vec3 | float | int | Transform3D, got ",
    Vec4: "The 2th parameter expected Vec4 | float | int, got ",
    Vec2i: "The 2th parameter expected Vec2i | int | Transform2D, got ",
    Vec3i: "The 2th parameter expected Vec3i | int | Transform3D, got ",
    Vec4i: "The 2th parameter expected Vec4i | int, got ",
}

PLAIN = [("__add__", operator.add), ("__sub__", operator.sub),
         ("__mul__", operator.mul), ("__truediv__", operator.truediv)]
INPLACE = [("__iadd__", operator.iadd), ("__isub__", operator.isub),
           ("__imul__", operator.imul), ("__itruediv__", operator.itruediv)]


def shown(values):
    """Component values as text, so that -0.0, nan and the int/float distinction all count."""
    return tuple(repr(x) for x in values)


def check(v, cls, expected):
    assert type(v) is cls
    assert shown(comps(v)) == shown(expected)


def wrap(n):
    return (n + 2 ** 63) % 2 ** 64 - 2 ** 63


def tdiv(a, b):
    q = abs(a) // abs(b)
    return wrap(q if (a < 0) == (b < 0) else -q)


def text_for(cls, name):
    return MUL_TEXT[cls] if name == "__mul__" else ARITH_TEXT[cls]


# ---------------------------------------------------------------------------------------------
# Results of the four operations, every class, every accepted operand kind.

LEFT = (6, -4, 9, 1.5)
RIGHT = (2, 8, -3, 0.5)  # every float result below is exact in double
LEFT_I = (7, -7, 9, -8)
RIGHT_I = (2, 2, -4, 3)


class IntSub(int):
    pass


class FloatSub(float):
    pass


def py_op(name, a, b):
    if name.endswith("add__"):
        return a + b
    if name.endswith("sub__"):
        return a - b
    if name.endswith("mul__"):
        return a * b
    return a / b


def int_op(name, a, b):
    if name.endswith("truediv__"):
        return tdiv(a, b)
    return wrap(py_op(name, a, b))


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
@pytest.mark.parametrize("name, op", PLAIN)
def test_float_plain_with_vector_and_numbers(cls, name, op):
    n = DIM[cls]
    a, b = cls(*LEFT[:n]), cls(*RIGHT[:n])
    check(op(a, b), cls, [py_op(name, float(x), float(y)) for x, y in zip(LEFT[:n], RIGHT[:n])])
    for scalar in (4.0, 4, True, IntSub(4), FloatSub(4.0)):
        check(op(a, scalar), cls, [py_op(name, float(x), float(scalar)) for x in LEFT[:n]])
    # Both operands are left as they were.
    check(a, cls, [float(x) for x in LEFT[:n]])
    check(b, cls, [float(x) for x in RIGHT[:n]])


@pytest.mark.parametrize("cls", INT_CLASSES)
@pytest.mark.parametrize("name, op", PLAIN)
def test_int_plain_with_vector_and_numbers(cls, name, op):
    n = DIM[cls]
    a, b = cls(*LEFT_I[:n]), cls(*RIGHT_I[:n])
    check(op(a, b), cls, [int_op(name, x, y) for x, y in zip(LEFT_I[:n], RIGHT_I[:n])])
    for scalar in (3, -2, True, IntSub(3)):
        check(op(a, scalar), cls, [int_op(name, x, int(scalar)) for x in LEFT_I[:n]])
    check(a, cls, list(LEFT_I[:n]))
    check(b, cls, list(RIGHT_I[:n]))


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("name, op", PLAIN)
def test_plain_result_is_a_new_object(cls, name, op):
    a = cls(*([1] * DIM[cls]))
    b = cls(*([1] * DIM[cls]))
    r = op(a, b)
    assert r is not a and r is not b
    r2 = op(a, 1)
    assert r2 is not a and r2 is not r


@pytest.mark.parametrize("expr, cls, expected", [
    (lambda: Vec3(1, 2, 3) + 0.5, Vec3, (1.5, 2.5, 3.5)),
    (lambda: Vec3(1, 2, 3) - 1, Vec3, (0.0, 1.0, 2.0)),
    (lambda: Vec3(2, 4, 8) / 2, Vec3, (1.0, 2.0, 4.0)),
    (lambda: Vec3(1, 2, 3) * Vec3(2, 0, -1), Vec3, (2.0, 0.0, -3.0)),
    (lambda: Vec3(1, 2, 3) * True, Vec3, (1.0, 2.0, 3.0)),
    (lambda: Vec3i(1, 2, 3) + True, Vec3i, (2, 3, 4)),
    (lambda: Vec3(1, 2, 3).__add__(1), Vec3, (2.0, 3.0, 4.0)),
    # The scalar is on the right of subtraction and division.
    (lambda: Vec2(1, 10) - 3, Vec2, (-2.0, 7.0)),
    (lambda: Vec2(1, 10) / 4, Vec2, (0.25, 2.5)),
    (lambda: Vec4i(1, 10, 100, -100) - 3, Vec4i, (-2, 7, 97, -103)),
])
def test_documented_results(expr, cls, expected):
    check(expr(), cls, expected)


# ---------------------------------------------------------------------------------------------
# Right operands that are refused: the message of the class and operation, and its entry.

@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("name, op", PLAIN + INPLACE)
def test_refused_operand_message_and_entry(cls, name, op):
    v = cls(*range(1, DIM[cls] + 1))
    before = comps(v)
    text = MUL_TEXT[cls] if name == "__mul__" else ARITH_TEXT[cls]
    with pytest.raises(TypeError, match=exact(text + "None")) as ei:
        op(v, None)
    assert entry_names(ei) == ["zelkor._zelkor.%s.%s" % (cls.__name__, name)]
    assert comps(v) == before


OTHER_VECTOR = {Vec2: Vec2i(1, 2), Vec3: Vec3i(1, 2, 3), Vec4: Vec4i(1, 2, 3, 4),
                Vec2i: Vec2(1, 2), Vec3i: Vec3(1, 2, 3), Vec4i: Vec4(1, 2, 3, 4)}
OTHER_SIZE = {Vec2: Vec3(), Vec3: Vec2(), Vec4: Vec3(), Vec2i: Vec3i(), Vec3i: Vec4i(), Vec4i: Vec2i()}


class Formatted:
    def __format__(self, format_spec):
        return "formatted<%s>" % format_spec


class BadFormat:
    def __format__(self, format_spec):
        raise ValueError("no text")


class Reflecting:
    """Offers every reflected operation: the vector must never consult them."""

    def __radd__(self, other):
        return "radd"

    __rsub__ = __rmul__ = __rtruediv__ = __radd__


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("name, op", PLAIN + INPLACE)
def test_refused_operand_kinds(cls, name, op):
    text = text_for(cls, name)
    other = OTHER_VECTOR[cls]
    cases = [
        ("a", "a"),
        (1j, "1j"),
        (fractions.Fraction(1, 2), "1/2"),
        (decimal.Decimal("1.5"), "1.5"),
        (other, repr(other)),
        (OTHER_SIZE[cls], repr(OTHER_SIZE[cls])),
        ((1, 2), "(1, 2)"),
        (Formatted(), "formatted<>"),
    ]
    if cls in INT_CLASSES:
        # A float is refused by integer vectors, even with an integral value.
        cases += [(2.0, "2.0"), (FloatSub(2.5), "2.5")]
    for operand, tail in cases:
        v = cls(*range(1, DIM[cls] + 1))
        before = comps(v)
        with pytest.raises(TypeError, match=exact(text + tail)) as ei:
            op(v, operand)
        assert entry_names(ei) == ["zelkor._zelkor.%s.%s" % (cls.__name__, name)]
        assert comps(v) == before


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("name, op", PLAIN + INPLACE)
def test_right_operands_reflected_operation_is_never_tried(cls, name, op):
    v, right = cls(), Reflecting()
    with pytest.raises(TypeError, match=exact(text_for(cls, name) + format(right, ""))) as ei:
        op(v, right)
    assert entry_names(ei) == ["zelkor._zelkor.%s.%s" % (cls.__name__, name)]


@pytest.mark.parametrize("cls", [Vec3, Vec2i])
@pytest.mark.parametrize("name, op", [PLAIN[0], INPLACE[2]])
def test_failing_text_of_operand_propagates_with_entry(cls, name, op):
    v = cls(*range(1, DIM[cls] + 1))
    with pytest.raises(ValueError, match=exact("no text")) as ei:
        op(v, BadFormat())
    assert entry_names(ei) == ["zelkor._zelkor.%s.%s" % (cls.__name__, name)]
    assert comps(v) == comps(cls(*range(1, DIM[cls] + 1)))


@pytest.mark.parametrize("expr, text", [
    (lambda: Vec3(1, 2, 3) + Vec3i(1, 2, 3),
     "The 2th parameter expected Vec3 | float | int, got Vec3i(1, 2, 3)"),
    (lambda: Vec3() + None, "The 2th parameter expected Vec3 | float | int, got None"),
    (lambda: Vec3() - "a", "The 2th parameter expected Vec3 | float | int, got a"),
    (lambda: Vec3i(1, 2, 3) * 2.0, "The 2th parameter expected Vec3i | int | Transform3D, got 2.0"),
    (lambda: Vec4i() / 2.0, "The 2th parameter expected Vec4i | int, got 2.0"),
    (lambda: Vec2() * "t", "The 2th parameter expected Vec2 | float | int | Transform2D, got t"),
    (lambda: Vec2i() * 0.5, "The 2th parameter expected Vec2i | int | Transform2D, got 0.5"),
    (lambda: Vec4() * None, "The 2th parameter expected Vec4 | float | int, got None"),
])
def test_documented_refusals(expr, text):
    with pytest.raises(TypeError, match=exact(text)):
        expr()


@pytest.mark.parametrize("cls", [Vec2, Vec3, Vec2i, Vec3i])
def test_in_place_multiplication_names_no_transform(cls):
    # Only the plain `*` accepts a transform, so `*=` uses the text of + - /.
    v = cls()
    with pytest.raises(TypeError, match=exact(ARITH_TEXT[cls] + "None")) as ei:
        v *= None
    assert entry_names(ei) == ["zelkor._zelkor.%s.__imul__" % cls.__name__]


# ---------------------------------------------------------------------------------------------
# A vector on the right of a foreign left operand.

@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("op, symbol", [(operator.add, "+"), (operator.sub, "-"),
                                        (operator.mul, "*"), (operator.truediv, "/")])
@pytest.mark.parametrize("left", [2, 1.5])
def test_foreign_left_operand_is_unsupported(cls, op, symbol, left):
    v = cls()
    message = "unsupported operand type(s) for %s: '%s' and 'zelkor._zelkor.%s'" % (
        symbol, type(left).__name__, cls.__name__)
    with pytest.raises(TypeError, match=exact(message)) as ei:
        op(left, v)
    assert entry_names(ei) == []


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("name", ["__radd__", "__rsub__", "__rmul__", "__rtruediv__"])
def test_reflected_names_return_not_implemented(cls, name):
    v = cls(*range(1, DIM[cls] + 1))
    assert getattr(v, name)(1) is NotImplemented
    assert getattr(v, name)(None) is NotImplemented


def test_number_plus_equals_vector_is_unsupported():
    n = 1
    with pytest.raises(TypeError) as ei:
        n += Vec3()
    assert entry_names(ei) == []
    assert n == 1


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("expr", [
    lambda v: v // 2, lambda v: v % 2, lambda v: v ** 2, lambda v: divmod(v, 2),
    lambda v: abs(v), lambda v: ~v, lambda v: v << 1, lambda v: v >> 1,
])
def test_no_other_arithmetic(cls, expr):
    with pytest.raises(TypeError) as ei:
        expr(cls(*range(1, DIM[cls] + 1)))
    assert entry_names(ei) == []


# ---------------------------------------------------------------------------------------------
# In-place forms.

@pytest.mark.parametrize("cls", FLOAT_CLASSES)
@pytest.mark.parametrize("name, iop", INPLACE)
def test_float_in_place_changes_and_returns_the_same_object(cls, name, iop):
    n = DIM[cls]
    plain = dict(zip([p[0] for p in INPLACE], [p[0] for p in PLAIN]))[name]
    for right, right_values in ((cls(*RIGHT[:n]), RIGHT[:n]), (4, [4] * n), (2.0, [2.0] * n),
                                (True, [1] * n)):
        v = cls(*LEFT[:n])
        alias = v
        r = iop(v, right)
        assert r is alias and v is alias
        check(alias, cls, [py_op(plain, float(x), float(y)) for x, y in zip(LEFT[:n], right_values)])


@pytest.mark.parametrize("cls", INT_CLASSES)
@pytest.mark.parametrize("name, iop", INPLACE)
def test_int_in_place_changes_and_returns_the_same_object(cls, name, iop):
    n = DIM[cls]
    plain = dict(zip([p[0] for p in INPLACE], [p[0] for p in PLAIN]))[name]
    for right, right_values in ((cls(*RIGHT_I[:n]), RIGHT_I[:n]), (3, [3] * n), (True, [1] * n),
                                (IntSub(-2), [-2] * n)):
        v = cls(*LEFT_I[:n])
        alias = v
        r = iop(v, right)
        assert r is alias and v is alias
        check(alias, cls, [int_op(plain, x, y) for x, y in zip(LEFT_I[:n], right_values)])


def test_in_place_alias_and_self_operand():
    a = Vec3(1, 2, 3)
    b = a
    a += 1
    assert a is b
    check(b, Vec3, (2.0, 3.0, 4.0))
    v = Vec3(1, 2, 3)
    v += v
    check(v, Vec3, (2.0, 4.0, 6.0))
    v -= v
    check(v, Vec3, (0.0, 0.0, 0.0))
    w = Vec4i(1, -2, 3, 5)
    w *= w
    check(w, Vec4i, (1, 4, 9, 25))
    w /= w
    check(w, Vec4i, (1, 1, 1, 1))


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("name, iop", INPLACE)
def test_in_place_never_falls_back(cls, name, iop):
    # A right operand that reflects would be used if the in-place form returned NotImplemented.
    v = cls(*range(1, DIM[cls] + 1))
    with pytest.raises(TypeError) as ei:
        iop(v, Reflecting())
    assert entry_names(ei) == ["zelkor._zelkor.%s.%s" % (cls.__name__, name)]
    assert comps(v) == comps(cls(*range(1, DIM[cls] + 1)))


class BadFloat(int):
    """An int whose float conversion fails."""

    def __float__(self):
        raise ValueError("no float")


class WeirdInt(int):
    """An int whose __int__ and __index__ lie: integer vectors read its value."""

    def __int__(self):
        raise ValueError("not used")

    __index__ = __int__


@pytest.mark.parametrize("cls, big", [(Vec2, 10 ** 400), (Vec3, 10 ** 400), (Vec4, -10 ** 400),
                                      (Vec2i, 2 ** 63), (Vec3i, INT64_MIN - 1), (Vec4i, 2 ** 64)])
@pytest.mark.parametrize("name, op", PLAIN + INPLACE)
def test_unconvertible_number_raises_overflow(cls, big, name, op):
    v = cls(*range(1, DIM[cls] + 1))
    before = comps(v)
    with pytest.raises(OverflowError) as ei:
        op(v, big)
    assert entry_names(ei) == ["zelkor._zelkor.%s.%s" % (cls.__name__, name)]
    assert comps(v) == before


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
@pytest.mark.parametrize("name, op", PLAIN + INPLACE)
def test_failing_conversion_of_int_subclass(cls, name, op):
    v = cls(*range(1, DIM[cls] + 1))
    before = comps(v)
    with pytest.raises(ValueError, match=exact("no float")) as ei:
        op(v, BadFloat(3))
    assert entry_names(ei) == ["zelkor._zelkor.%s.%s" % (cls.__name__, name)]
    assert comps(v) == before


@pytest.mark.parametrize("cls", INT_CLASSES)
def test_int_subclass_is_read_by_value(cls):
    v = cls(*range(1, DIM[cls] + 1))
    check(v + WeirdInt(5), cls, [i + 5 for i in range(1, DIM[cls] + 1)])
    v *= WeirdInt(-2)
    check(v, cls, [-2 * i for i in range(1, DIM[cls] + 1)])


# ---------------------------------------------------------------------------------------------
# Float results: extended precision, IEEE rules, scalars through a double.

def test_extended_precision_is_kept_between_operations():
    assert ((Vec3(1, 0, 0) + 2.0 ** -60) - 1).x == 2.0 ** -60
    assert ((Vec3(1e308, 0, 0) * 10) / 10).x == 1e308
    assert (Vec3(1e308, 0, 0) * 10).x == math.inf
    v = Vec2(1, 0)
    v += 2.0 ** -60
    v -= 1
    assert v.x == 2.0 ** -60
    # The exponent range is the extended one too.
    assert ((Vec4(1e-300, 0, 0, 0) * 1e-300) * 1e300).x == 1e-300


def test_scalar_passes_through_a_double():
    assert (Vec3() + (2 ** 53 + 1)).x == 9007199254740992.0
    assert (Vec3i() + (2 ** 53 + 1)).x == 9007199254740993
    v = Vec2()
    v += 2 ** 53 + 1
    assert ((v - 2 ** 53).x) == 0.0


@pytest.mark.parametrize("expr, cls, expected", [
    (lambda: Vec3(1, -1, 0) / 0, Vec3, (math.inf, -math.inf, math.nan)),
    (lambda: Vec3(1, 1, 1) / Vec3(0, -0.0, 1), Vec3, (math.inf, -math.inf, 1.0)),
    (lambda: Vec2(1, -1) / -0.0, Vec2, (-math.inf, math.inf)),
    (lambda: Vec4(math.inf, math.nan, 1, -math.inf) + 1, Vec4, (math.inf, math.nan, 2.0, -math.inf)),
    (lambda: Vec2(math.inf, 0) - Vec2(math.inf, math.inf), Vec2, (math.nan, -math.inf)),
    (lambda: Vec2(math.inf, 0) * 0, Vec2, (math.nan, 0.0)),
    (lambda: Vec2(0, -1) * 0.0, Vec2, (0.0, -0.0)),
])
def test_ieee_special_values(expr, cls, expected):
    r = expr()
    assert type(r) is cls
    for got, want in zip(comps(r), expected):
        if math.isnan(want):
            assert math.isnan(got)
        else:
            assert repr(got) == repr(want)


def test_float_division_by_zero_in_place_raises_nothing():
    v = Vec3(1, -1, 0)
    v /= 0
    assert comps(v)[:2] == (math.inf, -math.inf) and math.isnan(v.z)
    w = Vec2(2, 3)
    w /= Vec2(0, 1)
    assert comps(w) == (math.inf, 3.0)


# ---------------------------------------------------------------------------------------------
# Integer results: wrapping modulo 2**64 and truncating division.

@pytest.mark.parametrize("expr, cls, expected", [
    (lambda: Vec2i(7, -7) / 2, Vec2i, (3, -3)),
    (lambda: Vec2i(7, -7) / Vec2i(-2, -2), Vec2i, (-3, 3)),
    (lambda: Vec2i(1, 2) / Vec2i(3, 3), Vec2i, (0, 0)),
    (lambda: Vec2i(2 ** 63 - 1, 0) + 1, Vec2i, (INT64_MIN, 1)),
    (lambda: Vec2i(2 ** 62, 3) * 4, Vec2i, (0, 12)),
    (lambda: Vec2i(-2 ** 63, 6) / -1, Vec2i, (INT64_MIN, -6)),
    (lambda: Vec2i(-2 ** 63, 6) / Vec2i(-1, -1), Vec2i, (INT64_MIN, -6)),
    (lambda: Vec3i(INT64_MIN, 0, 1) - 1, Vec3i, (INT64_MAX, -1, 0)),
    (lambda: Vec3i(INT64_MAX, INT64_MIN, 3) * Vec3i(INT64_MAX, INT64_MIN, -1), Vec3i,
     (wrap(INT64_MAX ** 2), wrap(INT64_MIN ** 2), -3)),
    (lambda: Vec4i(INT64_MAX, INT64_MIN, -9, 9) / 2, Vec4i, (2 ** 62 - 1, -2 ** 62, -4, 4)),
    (lambda: Vec4i(INT64_MIN, INT64_MAX, -1, 5) + INT64_MIN, Vec4i,
     (0, -1, INT64_MAX, wrap(5 + INT64_MIN))),
    (lambda: Vec2i(-2 ** 63, 1) / Vec2i(INT64_MIN, INT64_MIN), Vec2i, (1, 0)),
])
def test_int_wrapping_and_truncation(expr, cls, expected):
    check(expr(), cls, expected)


def test_int_in_place_wrapping():
    v = Vec2i(INT64_MIN, INT64_MAX)
    v /= -1
    check(v, Vec2i, (INT64_MIN, -INT64_MAX))
    v *= 2
    check(v, Vec2i, (0, 2))
    v -= INT64_MIN
    check(v, Vec2i, (INT64_MIN, INT64_MIN + 2))


def test_int_random_against_python_integers():
    rng = random.Random(1106)
    pick = lambda: rng.choice([rng.randint(INT64_MIN, INT64_MAX), rng.randint(-1000, 1000),
                               INT64_MIN, INT64_MAX, -1, 1])
    for _ in range(500):
        a = [pick() for _ in range(4)]
        b = [pick() or 1 for _ in range(4)]
        s = pick() or 1
        for name, op in PLAIN:
            check(op(Vec4i(*a), Vec4i(*b)), Vec4i, [int_op(name, x, y) for x, y in zip(a, b)])
            check(op(Vec4i(*a), s), Vec4i, [int_op(name, x, s) for x in a])
        for (name, iop), (plain, _) in zip(INPLACE, PLAIN):
            v = Vec4i(*a)
            iop(v, Vec4i(*b))
            check(v, Vec4i, [int_op(plain, x, y) for x, y in zip(a, b)])


# ---------------------------------------------------------------------------------------------
# Integer division by zero: refused before anything is written.

ZERO_DIVISORS = {
    Vec2i: (Vec2i(2, 3), Vec2i(1, 0)),
    Vec3i: (Vec3i(6, 8, 10), Vec3i(2, 2, 0)),
    Vec4i: (Vec4i(6, 8, 10, 12), Vec4i(2, 0, 2, 2)),
}


@pytest.mark.parametrize("cls", INT_CLASSES)
@pytest.mark.parametrize("name, op", [PLAIN[3], INPLACE[3]])
@pytest.mark.parametrize("scalar", [False, True])
def test_int_division_by_zero(cls, name, op, scalar):
    v, divisor = ZERO_DIVISORS[cls]
    v = +v
    before = comps(v)
    with pytest.raises(ZeroDivisionError, match=exact("integer division or modulo by zero")) as ei:
        op(v, 0 if scalar else divisor)
    names = entry_names(ei)
    assert names and names[0] == "zelkor._zelkor.%s.%s" % (cls.__name__, name)
    assert comps(v) == before


def test_int_zero_division_leaves_in_place_operand_unchanged():
    v = Vec2i(1, 1)
    with pytest.raises(ZeroDivisionError):
        v /= Vec2i(1, 0)
    check(v, Vec2i, (1, 1))
    with pytest.raises(ZeroDivisionError):
        v /= False
    check(v, Vec2i, (1, 1))


# ---------------------------------------------------------------------------------------------
# Unary operations.

@pytest.mark.parametrize("expr, cls, expected", [
    (lambda: -Vec3(0, 1, -2), Vec3, (-0.0, -1.0, 2.0)),
    (lambda: -Vec3i(1, -2, 0), Vec3i, (-1, 2, 0)),
    (lambda: -Vec2i(-2 ** 63, 1), Vec2i, (INT64_MIN, -1)),
    (lambda: -Vec4i(INT64_MAX, INT64_MIN, 0, -5), Vec4i, (-INT64_MAX, INT64_MIN, 0, 5)),
    (lambda: -Vec2(-0.0, math.inf), Vec2, (0.0, -math.inf)),
    (lambda: -Vec4(1, 2, 3, 4), Vec4, (-1.0, -2.0, -3.0, -4.0)),
    (lambda: +Vec4(-0.0, 1, -2, 3), Vec4, (-0.0, 1.0, -2.0, 3.0)),
    (lambda: +Vec3i(INT64_MIN, 0, 7), Vec3i, (INT64_MIN, 0, 7)),
])
def test_unary(expr, cls, expected):
    check(expr(), cls, expected)


def test_negation_flips_the_sign_of_nan():
    v = Vec2(math.nan, -math.nan)
    n = -v
    assert math.copysign(1, n.x) == -math.copysign(1, v.x)
    assert math.copysign(1, n.y) == -math.copysign(1, v.y)


def test_unary_keeps_extended_precision():
    v = Vec2(1, 0) + 2.0 ** -60
    assert ((+v) - 1).x == 2.0 ** -60
    assert ((-v) + 1).x == -(2.0 ** -60)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_unary_results_are_new_objects(cls):
    v = cls(*range(1, DIM[cls] + 1))
    p, n = +v, -v
    assert p is not v and n is not v
    assert p == v
    assert comps(v) == comps(cls(*range(1, DIM[cls] + 1)))


# ---------------------------------------------------------------------------------------------
# Differential test of float arithmetic against numpy's 80-bit long double.

L = np.longdouble


def random_double(rng):
    return rng.choice([-1, 1]) * rng.uniform(1, 2) * 2.0 ** rng.randint(-40, 40)


def np_apply(name, a, b):
    return {"add": a + b, "sub": a - b, "mul": a * b, "div": a / b}[name]


def test_exact_reading_sees_the_extended_bits():
    v = Vec3(1, 3, -5) + 2.0 ** -60
    assert exact_components(v) == [L(1) + L(2.0 ** -60), L(3) + L(2.0 ** -60), L(-5) + L(2.0 ** -60)]
    assert exact_components(v)[0] != L(1)


OPS_NP = [("add", operator.add, operator.iadd), ("sub", operator.sub, operator.isub),
          ("mul", operator.mul, operator.imul), ("div", operator.truediv, operator.itruediv)]


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
@pytest.mark.parametrize("opname, op, iop", OPS_NP)
def test_float_arithmetic_matches_long_double(cls, opname, op, iop):
    rng = random.Random("%s-%s" % (cls.__name__, opname))
    n = DIM[cls]
    extended = 0  # results that a double could not hold: the test must be able to tell
    for _ in range(300):
        a = [random_double(rng) for _ in range(n)]
        b = [random_double(rng) for _ in range(n)]
        s_float = random_double(rng)
        s_int = rng.randint(-2 ** 62, 2 ** 62)
        want_vec = [np_apply(opname, L(x), L(y)) for x, y in zip(a, b)]
        assert exact_components(op(cls(*a), cls(*b))) == want_vec
        v = cls(*a)
        iop(v, cls(*b))
        assert exact_components(v) == want_vec
        for s in (s_float, s_int):
            want = [np_apply(opname, L(x), L(float(s))) for x in a]
            assert exact_components(op(cls(*a), s)) == want
            v = cls(*a)
            iop(v, s)
            assert exact_components(v) == want
        extended += sum(L(float(w)) != w for w in want_vec)
    assert extended > 100 * n


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
def test_float_chains_match_long_double(cls):
    # Operands that are themselves extended results: nothing is rounded between operations.
    rng = random.Random("chain-%s" % cls.__name__)
    n = DIM[cls]
    for _ in range(300):
        p, q, r, t = ([random_double(rng) for _ in range(n)] for _ in range(4))
        s = random_double(rng)
        a = cls(*p) / cls(*q)
        b = cls(*r) * cls(*t)
        want_a = [L(x) / L(y) for x, y in zip(p, q)]
        want_b = [L(x) * L(y) for x, y in zip(r, t)]
        assert exact_components(a + b) == [x + y for x, y in zip(want_a, want_b)]
        assert exact_components(a - b) == [x - y for x, y in zip(want_a, want_b)]
        assert exact_components((a * b) / s) == [x * y / L(s) for x, y in zip(want_a, want_b)]
        v = +a
        v *= b
        v -= s
        v /= a
        v += b
        assert exact_components(v) == [(x * y - L(s)) / x + y for x, y in zip(want_a, want_b)]
