"""Construction of the six vector classes: forms, argument errors, atomicity and precision."""

import decimal
import fractions
import itertools
import math

import pytest

from conftest import (ALL_CLASSES, DIM, FLOAT_CLASSES, INT_CLASSES, LETTERS, SOURCE, SPECIAL_DOUBLES, comps, entries,
                      exact, special_doubles, stored_bits)
from zelkor._zelkor import Vec2, Vec2i, Vec3, Vec3i, Vec4, Vec4i


def assert_components(v, expected):
    got = comps(v)
    assert got == expected
    kind = float if type(v) in FLOAT_CLASSES else int
    assert all(type(c) is kind for c in got)


def init_entry(cls):
    return [("zelkor._zelkor.%s.__init__" % cls.__name__, SOURCE)]


class FloatSub(float):
    def __float__(self):
        return 9.0


class IntWithFloat(int):
    """An int whose float conversion disagrees with its value."""

    def __float__(self):
        return 2.5


class CountingInt(int):
    calls = 0

    def __float__(self):
        CountingInt.calls += 1
        return float(int(self))


class FloatBoom(int):
    def __float__(self):
        raise ZeroDivisionError("float boom")


class FormatBoom:
    def __format__(self, spec):
        raise LookupError("format boom")


class Shown(int):
    def __str__(self):
        return "shown-as-str"


# Every form of every class, in each class's recognition order.
FORMS = [
    # Vec2
    (Vec2, (), (0.0, 0.0)),
    (Vec2, (None, None), (0.0, 0.0)),
    (Vec2, (1, 2.5), (1.0, 2.5)),
    (Vec2, (-3,), (-3.0, -3.0)),
    (Vec2, (True,), (1.0, 1.0)),
    (Vec2, (Vec2i(1, -2),), (1.0, -2.0)),
    (Vec2, (Vec2(0.5, 4),), (0.5, 4.0)),
    # Vec3
    (Vec3, (), (0.0, 0.0, 0.0)),
    (Vec3, (None, None, None), (0.0, 0.0, 0.0)),
    (Vec3, (1, Vec2(2, 3)), (1.0, 2.0, 3.0)),
    (Vec3, (1, 2.5, False), (1.0, 2.5, 0.0)),
    (Vec3, (2,), (2.0, 2.0, 2.0)),
    (Vec3, (2, None, None), (2.0, 2.0, 2.0)),
    (Vec3, (Vec3i(1, -2, 3),), (1.0, -2.0, 3.0)),
    (Vec3, (Vec3(1, 2, 3),), (1.0, 2.0, 3.0)),
    (Vec3, (Vec2(1, 2), 3), (1.0, 2.0, 3.0)),
    # Vec4
    (Vec4, (), (0.0, 0.0, 0.0, 0.0)),
    (Vec4, (1, Vec3(2, 3, 4)), (1.0, 2.0, 3.0, 4.0)),
    (Vec4, (1, Vec2(2, 3), 4), (1.0, 2.0, 3.0, 4.0)),
    (Vec4, (1, 2, Vec2(3, 4)), (1.0, 2.0, 3.0, 4.0)),
    (Vec4, (1, 2, 3, 4), (1.0, 2.0, 3.0, 4.0)),
    (Vec4, (1.5,), (1.5, 1.5, 1.5, 1.5)),
    (Vec4, (Vec4i(1, 2, 3, 4),), (1.0, 2.0, 3.0, 4.0)),
    (Vec4, (Vec4(1, 2, 3, 4),), (1.0, 2.0, 3.0, 4.0)),
    (Vec4, (Vec2(1, 2), Vec2(3, 4)), (1.0, 2.0, 3.0, 4.0)),
    (Vec4, (Vec2(1, 2), 3, 4), (1.0, 2.0, 3.0, 4.0)),
    (Vec4, (Vec3(1, 2, 3), 4), (1.0, 2.0, 3.0, 4.0)),
    # Vec2i
    (Vec2i, (), (0, 0)),
    (Vec2i, (1, -2), (1, -2)),
    (Vec2i, (3,), (3, 3)),
    (Vec2i, (True, False), (1, 0)),
    (Vec2i, (Vec2(-0.5, 0.5),), (0, 0)),
    (Vec2i, (Vec2(1.9, -1.9),), (1, -1)),
    (Vec2i, (Vec2i(1, 2),), (1, 2)),
    # Vec3i
    (Vec3i, (), (0, 0, 0)),
    (Vec3i, (1, Vec2i(2, 3)), (1, 2, 3)),
    (Vec3i, (True, False, 2), (1, 0, 2)),
    (Vec3i, (-7,), (-7, -7, -7)),
    (Vec3i, (Vec3(1.9, -1.9, 2.5),), (1, -1, 2)),
    (Vec3i, (Vec3i(1, 2, 3),), (1, 2, 3)),
    (Vec3i, (Vec2i(1, 2), 3), (1, 2, 3)),
    # Vec4i
    (Vec4i, (), (0, 0, 0, 0)),
    (Vec4i, (1, Vec3i(2, 3, 4)), (1, 2, 3, 4)),
    (Vec4i, (1, Vec2i(2, 3), 4), (1, 2, 3, 4)),
    (Vec4i, (1, 2, Vec2i(3, 4)), (1, 2, 3, 4)),
    (Vec4i, (1, 2, 3, 4), (1, 2, 3, 4)),
    (Vec4i, (5,), (5, 5, 5, 5)),
    (Vec4i, (Vec4(1.5, -2.5, 3.99, -0.99),), (1, -2, 3, 0)),
    (Vec4i, (Vec4i(1, 2, 3, 4),), (1, 2, 3, 4)),
    (Vec4i, (Vec2i(1, 2), Vec2i(3, 4)), (1, 2, 3, 4)),
    (Vec4i, (Vec2i(1, 2), 3, 4), (1, 2, 3, 4)),
    (Vec4i, (Vec3i(1, 2, 3), 4), (1, 2, 3, 4)),
]


@pytest.mark.parametrize("cls, args, expected", FORMS,
                         ids=["%s%r" % (c.__name__, a) for c, a, _ in FORMS])
def test_every_form(cls, args, expected):
    assert_components(cls(*args), expected)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_empty_keyword_dict_is_no_error(cls):
    assert comps(cls(**{})) == (0,) * DIM[cls]


P2_V2 = "The 2th parameter expected float | int | Vec2i | Vec2 | None, got "
P3_V2 = "The 3th parameter expected float | int | None, got "
P2_V3 = "The 2th parameter expected float | int | Vec3i | Vec3 | Vec2 | None, got "
P3_V3 = "The 3th parameter expected Vec2 | float | int | None, got "
P4_V3 = "The 4th parameter expected float | int | None, got "
P2_V4 = "The 2th parameter expected float | int | Vec4i | Vec4 | Vec2 | Vec3 | None, got "
P3_V4 = "The 3th parameter expected Vec3 | Vec2 | float | int | None, got "
P4_V4 = "The 4th parameter expected Vec2 | float | int | None, got "
P5_V4 = "The 5th parameter expected float | int | None, got "
P2_V2I = "The 2th parameter expected int | Vec2 | Vec2i | None, got "
P3_V2I = "The 3th parameter expected int | None, got "
P2_V3I = "The 2th parameter expected int | Vec3 | Vec3i | Vec2i | None, got "
P3_V3I = "The 3th parameter expected Vec2i | int | None, got "
P4_V3I = "The 4th parameter expected int | None, got "
P2_V4I = "The 2th parameter expected int | Vec4 | Vec4i | Vec2i | Vec3i | None, got "
P3_V4I = "The 3th parameter expected Vec3i | Vec2i | int | None, got "
P4_V4I = "The 4th parameter expected Vec2i | int | None, got "
P5_V4I = "The 5th parameter expected int | None, got "

# A misfit at every position of every class, in the branches that reach it; the value's text
# follows the fixed text (a str unchanged, an exact int or float by repr, anything else formatted).
MISFITS = [
    # Vec2
    (Vec2, ("abc",), P2_V2 + "abc"),
    (Vec2, (Vec3(1, 2, 3),), P2_V2 + "Vec3(1.0, 2.0, 3.0)"),
    (Vec2, (fractions.Fraction(1, 2),), P2_V2 + "1/2"),
    (Vec2, (decimal.Decimal("1.25"),), P2_V2 + "1.25"),
    (Vec2, (1, "x"), P3_V2 + "x"),
    (Vec2, (1, Vec2()), P3_V2 + "Vec2(0.0, 0.0)"),
    (Vec2, (None, 1), P3_V2 + "1"),
    (Vec2, (Vec2(), 1.5), P3_V2 + "1.5"),
    (Vec2, (Vec2i(), True), P3_V2 + "True"),
    (Vec2, (Vec2(), Shown(4)), P3_V2 + "shown-as-str"),
    # Vec3
    (Vec3, ("abc",), P2_V3 + "abc"),
    (Vec3, (Vec4(),), P2_V3 + "Vec4(0.0, 0.0, 0.0, 0.0)"),
    (Vec3, (Vec2i(1, 2),), P2_V3 + "Vec2i(1, 2)"),
    (Vec3, (None, 1), P3_V3 + "1"),
    (Vec3, (Vec2(1, 2),), P3_V3 + "None"),
    (Vec3, (Vec2(1, 2), Vec2(3, 4)), P3_V3 + "Vec2(3.0, 4.0)"),
    (Vec3, (1, Vec3()), P3_V3 + "Vec3(0.0, 0.0, 0.0)"),
    (Vec3, (Vec3(), 1), P3_V3 + "1"),
    (Vec3, (Vec3i(), 1.5), P3_V3 + "1.5"),
    (Vec3, (1, 2), P4_V3 + "None"),
    (Vec3, (1, None, 3), P4_V3 + "3"),
    (Vec3, (1.5, 2, "x"), P4_V3 + "x"),
    (Vec3, (1, Vec2(), 3), P4_V3 + "3"),
    (Vec3, (Vec2(), 1, 2), P4_V3 + "2"),
    (Vec3, (Vec3(), None, 1), P4_V3 + "1"),
    (Vec3, (None, None, 0.0), P4_V3 + "0.0"),
    # Vec4
    (Vec4, ("a",), P2_V4 + "a"),
    (Vec4, (Vec3i(),), P2_V4 + "Vec3i(0, 0, 0)"),
    (Vec4, (Vec3(1, 2, 3),), P3_V4 + "None"),
    (Vec4, (Vec2(1, 2),), P3_V4 + "None"),
    (Vec4, (1, "y"), P3_V4 + "y"),
    (Vec4, (Vec4(), 1), P3_V4 + "1"),
    (Vec4, (None, 2), P3_V4 + "2"),
    (Vec4, (Vec3(), Vec2()), P3_V4 + "Vec2(0.0, 0.0)"),
    (Vec4, (Vec2(1, 2), 3), P4_V4 + "None"),
    (Vec4, (1, Vec2(2, 3)), P4_V4 + "None"),
    (Vec4, (1, 2), P4_V4 + "None"),
    (Vec4, (1, Vec3(), 1), P4_V4 + "1"),
    (Vec4, (Vec2(), Vec2(), 1), P4_V4 + "1"),
    (Vec4, (Vec3(), 1, 2), P4_V4 + "2"),
    (Vec4, (1, 2, Vec3()), P4_V4 + "Vec3(0.0, 0.0, 0.0)"),
    (Vec4, (1, 2, 3), P5_V4 + "None"),
    (Vec4, (1, 2, Vec2(3, 4), 5), P5_V4 + "5"),
    (Vec4, (1, Vec2(), 3, 4), P5_V4 + "4"),
    (Vec4, (Vec2(), 3, 4, 5), P5_V4 + "5"),
    (Vec4, (1, 2, 3, "w"), P5_V4 + "w"),
    # Vec2i
    (Vec2i, (1.0,), P2_V2I + "1.0"),
    (Vec2i, ("a",), P2_V2I + "a"),
    (Vec2i, (Vec3i(1, 2, 3),), P2_V2I + "Vec3i(1, 2, 3)"),
    (Vec2i, (fractions.Fraction(3, 1),), P2_V2I + "3"),
    (Vec2i, (1, 2.0), P3_V2I + "2.0"),
    (Vec2i, (Vec2i(), 1), P3_V2I + "1"),
    (Vec2i, (Vec2(), 1), P3_V2I + "1"),
    (Vec2i, (None, 1), P3_V2I + "1"),
    # Vec3i
    (Vec3i, (1.0,), P2_V3I + "1.0"),
    (Vec3i, (Vec2(1, 2),), P2_V3I + "Vec2(1.0, 2.0)"),
    (Vec3i, (1, 2.0, 3), P3_V3I + "2.0"),
    (Vec3i, (Vec3i(1, 2, 3), 4), P3_V3I + "4"),
    (Vec3i, (Vec2i(1, 2),), P3_V3I + "None"),
    (Vec3i, (1, Vec2()), P3_V3I + "Vec2(0.0, 0.0)"),
    (Vec3i, (Vec3(), 1), P3_V3I + "1"),
    (Vec3i, (1, 2), P4_V3I + "None"),
    (Vec3i, (1, 2, 3.0), P4_V3I + "3.0"),
    (Vec3i, (1, Vec2i(), 3), P4_V3I + "3"),
    (Vec3i, (Vec2i(), 1, 2), P4_V3I + "2"),
    # Vec4i
    (Vec4i, (1.0,), P2_V4I + "1.0"),
    (Vec4i, (Vec2(1, 2),), P2_V4I + "Vec2(1.0, 2.0)"),
    (Vec4i, (Vec3i(1, 2, 3),), P3_V4I + "None"),
    (Vec4i, (Vec2i(),), P3_V4I + "None"),
    (Vec4i, (1, 2.5), P3_V4I + "2.5"),
    (Vec4i, (Vec4i(), 1), P3_V4I + "1"),
    (Vec4i, (1, Vec4i()), P3_V4I + "Vec4i(0, 0, 0, 0)"),
    (Vec4i, (1, 2), P4_V4I + "None"),
    (Vec4i, (Vec2i(1, 2), 3), P4_V4I + "None"),
    (Vec4i, (1, Vec2i(2, 3)), P4_V4I + "None"),
    (Vec4i, (1, 2, 3.0), P4_V4I + "3.0"),
    (Vec4i, (1, 2, Vec3i()), P4_V4I + "Vec3i(0, 0, 0)"),
    (Vec4i, (1, 2, 3), P5_V4I + "None"),
    (Vec4i, (1, 2, Vec2i(3, 4), 5), P5_V4I + "5"),
    (Vec4i, (1, 2, 3, 4.0), P5_V4I + "4.0"),
]


@pytest.mark.parametrize("cls, args, message", MISFITS,
                         ids=["%s%r" % (c.__name__, a) for c, a, _ in MISFITS])
def test_misfit_position_message(cls, args, message):
    with pytest.raises(TypeError, match=exact(message)) as excinfo:
        cls(*args)
    assert entries(excinfo) == init_entry(cls)


def test_misfit_text_failure_propagates():
    with pytest.raises(LookupError, match="format boom") as excinfo:
        Vec3(1, 2, FormatBoom())
    assert entries(excinfo) == init_entry(Vec3)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_too_many_arguments(cls):
    n = DIM[cls]
    args = (1,) * (n + 1)
    message = "__init__() takes at most %d positional arguments (%d given)" % (n, n + 1)
    with pytest.raises(TypeError, match=exact(message)) as excinfo:
        cls(*args)
    assert entries(excinfo) == init_entry(cls)


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("args, kwargs, message", [
    ((), {"x": 1}, "__init__() got an unexpected keyword argument 'x'"),
    ((), {"p0": 1}, "__init__() got an unexpected keyword argument 'p0'"),
    ((1,), {"q": 1, "r": 2}, "__init__() got an unexpected keyword argument 'q'"),
    # The keyword is reported before the count is looked at.
    ((1, 2, 3, 4, 5), {"x": 1}, "__init__() got an unexpected keyword argument 'x'"),
    ((), {1: 2}, "__init__() keywords must be strings"),
])
def test_keywords_refused(cls, args, kwargs, message):
    with pytest.raises(TypeError, match=exact(message)) as excinfo:
        cls(*args, **kwargs)
    assert entries(excinfo) == init_entry(cls)


# ---------------------------------------------------------------------------------------------
# Every test precedes every conversion; conversions run in parameter order.

@pytest.mark.parametrize("cls, args, message", [
    (Vec3, (10 ** 400, 2, "x"), P4_V3 + "x"),
    (Vec4, (10 ** 400, 1, 2), P5_V4 + "None"),
    (Vec2, (10 ** 400, "y"), P3_V2 + "y"),
    (Vec3i, (1, 2 ** 63, "x"), P4_V3I + "x"),
    (Vec2i, (2 ** 64, Vec2i()), P3_V2I + "Vec2i(0, 0)"),
    (Vec3, (FloatBoom(1), 2, None), P4_V3 + "None"),
])
def test_position_checked_before_conversion(cls, args, message):
    with pytest.raises(TypeError, match=exact(message)):
        cls(*args)


@pytest.mark.parametrize("cls, args", [
    (Vec3, (10 ** 400, 2, 3)),
    (Vec2, (1, -10 ** 400)),
    (Vec4, (Vec2(), 1, 10 ** 309)),
    (Vec3i, (2 ** 63,)),
    (Vec3i, (-2 ** 63 - 1, 0, 0)),
    (Vec4i, (Vec3i(), 2 ** 64)),
])
def test_out_of_range_number_overflows(cls, args):
    with pytest.raises(OverflowError) as excinfo:
        cls(*args)
    assert entries(excinfo) == init_entry(cls)
    if cls in FLOAT_CLASSES:
        # An int is converted as the interpreter converts it to float, message included.
        with pytest.raises(OverflowError) as reference:
            float(10 ** 400)
        assert str(excinfo.value) == str(reference.value)


def test_int64_extremes_fit():
    assert comps(Vec3i(-2 ** 63, 2 ** 63 - 1, 0)) == (-2 ** 63, 2 ** 63 - 1, 0)


def test_first_failing_conversion_decides():
    with pytest.raises(ZeroDivisionError, match="float boom") as excinfo:
        Vec3(FloatBoom(1), 10 ** 400, 3)
    assert entries(excinfo) == init_entry(Vec3)
    with pytest.raises(OverflowError):
        Vec3(10 ** 400, FloatBoom(1), 3)


@pytest.mark.parametrize("make, calls", [
    (lambda c: Vec3(c), 1),
    (lambda c: Vec4(c), 1),
    (lambda c: Vec3(c, c, c), 3),
    (lambda c: Vec4(c, Vec3()), 1),
    (lambda c: Vec4(Vec2(), c, c), 2),
    (lambda c: Vec3(c, c, "x"), 0),
    (lambda c: Vec4(c, c, c, None), 0),
])
def test_each_scalar_converted_once(make, calls):
    CountingInt.calls = 0
    try:
        make(CountingInt(2))
    except TypeError:
        pass
    assert CountingInt.calls == calls


# ---------------------------------------------------------------------------------------------
# Re-initialisation of a live vector: all or nothing, in place.

@pytest.mark.parametrize("cls, start, bad_args", [
    (Vec3, (1, 2, 3), (1, "a")),
    (Vec3, (1, 2, 3), (4, 10 ** 400, 6)),
    (Vec3, (1, 2, 3), (4, FloatBoom(5), 6)),
    (Vec3, (1, 2, 3), (4, 5, 6, 7)),
    (Vec2, (1, 2), (Vec3(),)),
    (Vec4, (1, 2, 3, 4), (5, 6, 7)),
    (Vec2i, (1, 2), (5, 2 ** 63)),
    (Vec3i, (1, 2, 3), (4, 5, 2 ** 63)),
    (Vec4i, (1, 2, 3, 4), (Vec2i(5, 6), 7, 8.0)),
])
def test_failed_reinit_leaves_vector_unchanged(cls, start, bad_args):
    v = cls(*start)
    before = comps(v)
    with pytest.raises((TypeError, OverflowError, ZeroDivisionError)) as excinfo:
        v.__init__(*bad_args)
    assert comps(v) == before
    assert entries(excinfo) == init_entry(cls)


def test_reinit_in_place_seen_through_other_references():
    v = Vec3(1, 2, 3)
    alias = v
    held = [v]
    assert v.__init__(7) is None
    assert comps(alias) == (7.0, 7.0, 7.0)
    assert comps(held[0]) == (7.0, 7.0, 7.0)
    Vec3.__init__(v, Vec2(1, 2), 3)
    assert comps(alias) == (1.0, 2.0, 3.0)
    v.__init__(v)
    assert comps(alias) == (1.0, 2.0, 3.0)
    v.__init__()
    assert comps(alias) == (0.0, 0.0, 0.0)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_reinit_from_itself_keeps_components(cls):
    n = DIM[cls]
    v = cls(*range(1, n + 1))
    before = comps(v)
    v.__init__(v)
    assert comps(v) == before


# ---------------------------------------------------------------------------------------------
# Precision of the writes.

def test_int_passes_through_a_double():
    v = Vec3(2 ** 53 + 1)
    assert comps(v) == (2.0 ** 53,) * 3
    # Truncating back reads the stored value exactly: 2**53, not 2**53 + 1.
    assert comps(Vec3i(v)) == (2 ** 53,) * 3


def test_integer_vector_widens_exactly():
    v = Vec3(Vec3i(2 ** 53 + 1, -(2 ** 62) - 1, 0))
    assert comps(Vec3i(v)) == (2 ** 53 + 1, -(2 ** 62) - 1, 0)


@pytest.mark.parametrize("ivec", [
    Vec3i(-2 ** 63, 2 ** 63 - 1, 0),
    Vec3i(2 ** 63 - 1, -2 ** 63 + 1, 12345678901234567),
    Vec2i(2 ** 63 - 1, -2 ** 63),
    Vec4i(-2 ** 63, 2 ** 63 - 1, 2 ** 53 + 1, -(2 ** 53) - 1),
], ids=repr)
def test_integer_vector_round_trips_through_float_vector(ivec):
    fcls = {Vec2i: Vec2, Vec3i: Vec3, Vec4i: Vec4}[type(ivec)]
    assert type(ivec)(fcls(ivec)) == ivec


def test_truncation_reads_the_extended_value():
    # 2**63 - 0.5 is exact in extended precision and truncates to the largest int64.
    assert Vec3i(Vec3(2.0 ** 63) - 0.5).x == 2 ** 63 - 1
    assert Vec3i(Vec3(2.0 ** 62) + 1).x == 2 ** 62 + 1


def test_own_kind_vector_arguments_copied_with_full_precision():
    tiny = 2.0 ** -60
    u2 = Vec2(1, 1) + tiny
    u3 = Vec3(1, 1, 1) + tiny
    u4 = Vec4(1, 1, 1, 1) + tiny
    assert (u3 - Vec3(1)).x == tiny  # the extra bits are really there
    assert comps(Vec3(u3) - Vec3(1)) == (tiny,) * 3
    assert comps(Vec3(0, u2) - Vec3(0, 1, 1)) == (0.0, tiny, tiny)
    assert comps(Vec3(u2, 0) - Vec3(1, 1, 0)) == (tiny, tiny, 0.0)
    assert comps(Vec4(u2, u2) - Vec4(1)) == (tiny,) * 4
    assert comps(Vec4(u3, 0) - Vec4(1, 1, 1, 0)) == (tiny, tiny, tiny, 0.0)
    assert comps(Vec4(u4) - Vec4(1)) == (tiny,) * 4


def test_int_subclass_with_float_conversion():
    n = IntWithFloat(1)
    assert comps(Vec2(n)) == (2.5, 2.5)
    assert comps(Vec3(0, n, n)) == (0.0, 2.5, 2.5)
    assert comps(Vec2i(n)) == (1, 1)
    assert comps(Vec3i(n, n, 0)) == (1, 1, 0)


def test_float_subclass_gives_its_own_value():
    f = FloatSub(1.5)
    assert comps(Vec2(f)) == (1.5, 1.5)
    assert comps(Vec4(f, 2, f, 3)) == (1.5, 2.0, 1.5, 3.0)


class PlainFloatSub(float):
    pass


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
@pytest.mark.parametrize("shift", range(len(SPECIAL_DOUBLES)))
def test_floats_are_stored_as_exact_extended_values(cls, shift):
    # Floats are stored from their bits, without the x87 unit: every component given as a float,
    # a float among other kinds, one float for all components, and copied components.
    n = DIM[cls]
    values, expected = special_doubles(n, shift)
    assert stored_bits(cls(*values), n) == expected
    assert stored_bits(cls(*values[:-1], PlainFloatSub(values[-1])), n) == expected
    assert stored_bits(cls(values[0]), n) == expected[:1] * n
    assert stored_bits(cls(cls(*values)), n) == expected
    if n > 2:
        assert stored_bits(cls(Vec2(*values[:2]), *values[2:]), n) == expected


def test_zero_form_writes_positive_zeros():
    v = Vec3(-0.0, -0.0, -0.0)
    assert all(math.copysign(1, c) == -1 for c in comps(v))
    v.__init__()
    assert all(math.copysign(1, c) == 1 for c in comps(v))


# ---------------------------------------------------------------------------------------------
# Truncating a component that has no int64 value raises what int(float) raises.

NAN = float("nan")
INF = float("inf")


@pytest.mark.parametrize("fvec, error, message", [
    (Vec2(NAN, 0), ValueError, "cannot convert float NaN to integer"),
    (Vec3(0, NAN, 0), ValueError, "cannot convert float NaN to integer"),
    (Vec4(0, 0, 0, NAN), ValueError, "cannot convert float NaN to integer"),
    (Vec2(0, INF), OverflowError, "cannot convert float infinity to integer"),
    (Vec3(-INF, 0, 0), OverflowError, "cannot convert float infinity to integer"),
    (Vec4(1, 2, 3, INF), OverflowError, "cannot convert float infinity to integer"),
    (Vec2(2.0 ** 63, 0), OverflowError, "int too big to convert"),
    (Vec3(0, 0, -2.0 ** 64), OverflowError, "int too big to convert"),
    (Vec3(0, Vec2(0, 1e300)), OverflowError, "int too big to convert"),
    (Vec4(1, 2, 3, 4) * 1e308 * 10, OverflowError, "int too big to convert"),
], ids=repr)
def test_truncating_unrepresentable_component(fvec, error, message):
    icls = {Vec2: Vec2i, Vec3: Vec3i, Vec4: Vec4i}[type(fvec)]
    with pytest.raises(error, match=exact(message)) as excinfo:
        icls(fvec)
    assert entries(excinfo) == init_entry(icls)
    v = icls(*range(7, 7 + DIM[icls]))
    with pytest.raises(error, match=exact(message)):
        v.__init__(fvec)
    assert comps(v) == tuple(range(7, 7 + DIM[icls]))


def test_truncation_just_outside_int64_overflows():
    below = Vec3(-2.0 ** 63) - 1  # exactly -2**63 - 1 in extended precision
    with pytest.raises(OverflowError, match=exact("int too big to convert")):
        Vec3i(below)
    assert Vec3i(Vec3(-2.0 ** 63)).x == -2 ** 63


# ---------------------------------------------------------------------------------------------
# Every combination of argument kinds at every position, against the forms in recognition order:
# the form found, or the first position that no remaining form accepts.

# Kinds: n number (int for integer vectors), - None, 2 3 4 the class's own family of that size,
# o the other element kind's vector of the class's size, u anything else.
FORM_TABLES = {
    2: ["nn", "n-", "o-", "2-", "--"],
    3: ["n2-", "nnn", "n--", "o--", "3--", "2n-", "---"],
    4: ["n3--", "n2n-", "nn2-", "nnnn", "n---", "o---", "4---", "22--", "2nn-", "3n--", "----"],
}
POSITION_TEXTS = {
    Vec2: [P2_V2, P3_V2], Vec3: [P2_V3, P3_V3, P4_V3], Vec4: [P2_V4, P3_V4, P4_V4, P5_V4],
    Vec2i: [P2_V2I, P3_V2I], Vec3i: [P2_V3I, P3_V3I, P4_V3I], Vec4i: [P2_V4I, P3_V4I, P4_V4I, P5_V4I],
}
FAMILY = {Vec2: (Vec2, Vec3, Vec4), Vec3: (Vec2, Vec3, Vec4), Vec4: (Vec2, Vec3, Vec4),
          Vec2i: (Vec2i, Vec3i, Vec4i), Vec3i: (Vec2i, Vec3i, Vec4i), Vec4i: (Vec2i, Vec3i, Vec4i)}
OTHER = {Vec2: Vec2i, Vec3: Vec3i, Vec4: Vec4i, Vec2i: Vec2, Vec3i: Vec3, Vec4i: Vec4}


def kind_value(cls, kind, position):
    """An argument of the kind, with components that tell the positions apart."""
    base = 10 * (position + 1)
    if kind == "n":
        return base + 1 if cls in INT_CLASSES else base + 0.5
    if kind in "234":
        size = int(kind)
        return FAMILY[cls][size - 2](*range(base, base + size))
    if kind == "o":
        return OTHER[cls](*range(base, base + DIM[cls]))
    return None if kind == "-" else "u%d" % position


def shown(value):
    return value if type(value) is str else repr(value) if type(value) in (int, float) else format(value, "")


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_every_kind_combination(cls):
    n = DIM[cls]
    forms = FORM_TABLES[n]
    for kinds in itertools.product("n-234ou", repeat=n):
        args = [kind_value(cls, k, i) for i, k in enumerate(kinds)]
        misfit = next((i for i in range(n) if not any(f.startswith("".join(kinds[:i + 1])) for f in forms)), None)
        live = cls(*range(1, n + 1))
        if misfit is None:
            parts = [c for a in args if a is not None
                     for c in ((a,) if not hasattr(a, "x") else comps(type(a)(a)))]
            kind = int if cls in INT_CLASSES else float
            expected = tuple(kind(c) for c in (parts * n if len(parts) == 1 else parts or [0] * n))
            assert comps(cls(*args)) == expected, kinds
            live.__init__(*args)
            assert comps(live) == expected, kinds
        else:
            message = POSITION_TEXTS[cls][misfit] + shown(args[misfit])
            for call in (lambda: cls(*args), lambda: live.__init__(*args)):
                with pytest.raises(TypeError, match=exact(message)) as excinfo:
                    call()
                assert entries(excinfo) == init_entry(cls), kinds
            assert comps(live) == tuple(range(1, n + 1))
