"""Equality, item access, text form and is_close of the six vector classes."""

import math

import pytest

from conftest import ALL_CLASSES, FLOAT_CLASSES, INT_CLASSES, SOURCE, entries, exact
from zelkor._zelkor import Vec2, Vec2i, Vec3, Vec3i, Vec4, Vec4i

SIZE = {Vec2: 2, Vec3: 3, Vec4: 4, Vec2i: 2, Vec3i: 3, Vec4i: 4}
NAN = float("nan")
INF = float("inf")
TINY = 2.0 ** -60  # lost when rounding 1 + TINY to double, kept in extended precision


def counting(cls):
    """The vector (1, 2, ..., N) of the class."""
    return cls(*range(1, SIZE[cls] + 1))


def entry(cls, op):
    return [("zelkor._zelkor.%s.%s" % (cls.__name__, op), SOURCE)]


def interpreter_float_error(value):
    """The exception the interpreter's float conversion raises for this value."""
    try:
        math.isnan(value)
    except Exception as e:  # noqa: BLE001 - the reference is whatever the interpreter raises
        return type(e), str(e)
    raise AssertionError("value converts to float")


class OnlyIndex:
    def __index__(self):
        return 1


class WithInt:
    def __int__(self):
        return 2


# ---------------------------------------------------------------------------------------------
# Equality

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_equal_vectors(cls):
    a, b = counting(cls), counting(cls)
    assert (a == b) is True
    assert (a != b) is False


@pytest.mark.parametrize("cls, position", [(c, i) for c in ALL_CLASSES for i in range(SIZE[c])])
def test_each_component_decides(cls, position):
    n = SIZE[cls]
    values = list(range(1, n + 1))
    values[position] += 100
    a, b = counting(cls), cls(*values)
    assert (a == b) is False
    assert (a != b) is True


@pytest.mark.parametrize("vec, other", [
    (Vec3(1, 2, 3), Vec3i(1, 2, 3)),
    (Vec3i(1, 2, 3), Vec3(1, 2, 3)),
    (Vec2(1, 2), Vec3(1, 2, 0)),
    (Vec4i(1, 2, 3, 4), Vec2i(1, 2)),
    (Vec3(1, 2, 3), (1.0, 2.0, 3.0)),
    (Vec3(1, 2, 3), [1.0, 2.0, 3.0]),
    (Vec2(3, 3), 3),
    (Vec2i(3, 3), 3),
    (Vec3(), None),
    (Vec3(), 0.0),
], ids=repr)
def test_other_objects_are_unequal_from_either_side(vec, other):
    assert (vec == other) is False
    assert (vec != other) is True
    assert (other == vec) is False
    assert (other != vec) is True


def test_other_object_is_never_asked():
    asked = []

    class Agreeable:
        def __eq__(self, other):
            asked.append("eq")
            return True

        def __ne__(self, other):
            asked.append("ne")
            return False

    v = Vec3(1, 2, 3)
    assert (v == Agreeable()) is False
    assert (v != Agreeable()) is True
    assert asked == []


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
def test_nan_component_is_unequal_even_to_itself(cls):
    v = cls(0)
    v.x = NAN
    assert (v == v) is False
    assert (v != v) is True


@pytest.mark.parametrize("cls, position", [(c, i) for c in FLOAT_CLASSES for i in range(SIZE[c])])
@pytest.mark.parametrize("value, equal", [(NAN, False), (-NAN, False), (INF, True), (-INF, True)], ids=repr)
def test_identical_non_finite_component_in_any_position(cls, position, value, equal):
    # Identical stored bits decide equality at once, except where a component is not finite.
    v = counting(cls)
    v[position] = value
    assert (v == v) is equal and (v == cls(v)) is equal
    assert (v != v) is not equal


def test_signed_zeros_compare_equal():
    assert Vec2(0.0, -0.0) == Vec2(-0.0, 0.0)


def test_float_vectors_compare_at_double_precision():
    extended = Vec3(1, 0, 0) + TINY
    rounded = Vec3(1, TINY, TINY)
    assert (extended - Vec3(1, 0, 0)).x == TINY  # the two really differ in storage
    assert (extended == rounded) is True
    assert (extended != rounded) is False

    third = Vec3(1, 1, 1) / 3
    assert (third - Vec3(1 / 3)).x != 0.0
    assert third == Vec3(1 / 3)


def test_components_beyond_double_range_compare_as_infinities():
    big = Vec2(1e308, -1e308) * 10
    assert math.isfinite((big / 10).x)  # still finite in extended precision
    assert big == Vec2(1e308, -1e308) * 100
    assert big == Vec2(INF, -INF)
    assert big != Vec2(INF, INF)


def test_integer_vectors_compare_exactly():
    # These two differ by 1 but round to the same double.
    a, b = Vec3i(2 ** 63 - 1, 0, 0), Vec3i(2 ** 63 - 2, 0, 0)
    assert (a == b) is False
    assert (a != b) is True


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("compare", [
    lambda a, b: a < b, lambda a, b: a <= b, lambda a, b: a > b, lambda a, b: a >= b,
], ids=["<", "<=", ">", ">="])
def test_ordering_unsupported(cls, compare):
    with pytest.raises(TypeError):
        compare(counting(cls), counting(cls))


# ---------------------------------------------------------------------------------------------
# Item access

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_getitem_every_position(cls):
    v = counting(cls)
    kind = float if cls in FLOAT_CLASSES else int
    for i in range(SIZE[cls]):
        assert v[i] == i + 1
        assert type(v[i]) is kind


def test_getitem_rounds_to_double_and_keeps_int64():
    assert (Vec3(1, 0, 0) + TINY)[0] == 1.0
    assert Vec2i(-2 ** 63, 2 ** 63 - 1)[1] == 2 ** 63 - 1


@pytest.mark.parametrize("key, expected", [
    (True, 2.0), (False, 1.0), (1.9, 2.0), (-0.9, 1.0), (2.0, 3.0), (WithInt(), 3.0),
], ids=repr)
def test_key_conversion(key, expected):
    assert Vec3(1, 2, 3)[key] == expected


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("offset", ["N", -1, "huge", "lowest"])
def test_position_out_of_range(cls, offset):
    key = {"N": SIZE[cls], "huge": 2 ** 31 - 1, "lowest": -2 ** 31}.get(offset, offset)
    v = counting(cls)
    message = "%s index out of range: %d" % (cls.__name__, key)
    with pytest.raises(KeyError) as excinfo:
        v[key]
    assert excinfo.value.args == (message,)
    assert entries(excinfo) == entry(cls, "__getitem__")
    with pytest.raises(KeyError) as excinfo:
        v[key] = 0
    assert excinfo.value.args == (message,)
    assert entries(excinfo) == entry(cls, "__setitem__")
    assert v == counting(cls)


@pytest.mark.parametrize("key, error, message", [
    ("0", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
    (OnlyIndex(), TypeError, "an integer is required"),
    (2 ** 40, OverflowError, None),
    (2 ** 31, OverflowError, None),
    (-2 ** 31 - 1, OverflowError, None),
], ids=repr)
def test_unconvertible_key(key, error, message):
    v = Vec3(1, 2, 3)
    with pytest.raises(error, match=exact(message) if message else None) as excinfo:
        v[key]
    assert entries(excinfo) == entry(Vec3, "__getitem__")
    with pytest.raises(error, match=exact(message) if message else None) as excinfo:
        v[key] = 1.0
    assert entries(excinfo) == entry(Vec3, "__setitem__")
    assert v == Vec3(1, 2, 3)


@pytest.mark.parametrize("cls, value, stored", [
    (Vec3, 5.5, 5.5),
    (Vec3, True, 1.0),
    (Vec3, 7, 7.0),
    (Vec3, OnlyIndex(), 1.0),
    (Vec2, -INF, -INF),
    (Vec4, 2 ** 53 + 1, 2.0 ** 53),
    (Vec3i, 2.9, 2),
    (Vec3i, -2.9, -2),
    (Vec3i, True, 1),
    (Vec3i, WithInt(), 2),
    (Vec2i, 2 ** 63 - 1, 2 ** 63 - 1),
    (Vec4i, -2 ** 63, -2 ** 63),
], ids=repr)
def test_setitem_converts_value(cls, value, stored):
    n = SIZE[cls]
    v = counting(cls)
    v[n - 1] = value
    assert v[n - 1] == stored
    assert type(v[n - 1]) is type(stored)
    assert [v[i] for i in range(n - 1)] == list(range(1, n))


def test_setitem_value_goes_through_a_double():
    v = Vec3()
    v[0] = 2 ** 53 + 1
    assert Vec3i(v).x == 2 ** 53


@pytest.mark.parametrize("cls, value", [
    (Vec3, "a"), (Vec2, None), (Vec4, 10 ** 400), (Vec3, Vec3()),
], ids=repr)
def test_float_setitem_bad_value(cls, value):
    error, message = interpreter_float_error(value)
    v = counting(cls)
    with pytest.raises(error, match=exact(message)) as excinfo:
        v[0] = value
    assert entries(excinfo) == entry(cls, "__setitem__")
    assert v == counting(cls)


@pytest.mark.parametrize("cls, value, error, message", [
    (Vec3i, "a", TypeError, "an integer is required"),
    (Vec2i, OnlyIndex(), TypeError, "an integer is required"),
    (Vec4i, 2 ** 63, OverflowError, None),
    (Vec3i, -2 ** 63 - 1, OverflowError, None),
    (Vec3i, NAN, ValueError, "cannot convert float NaN to integer"),
    (Vec2i, INF, OverflowError, "cannot convert float infinity to integer"),
], ids=repr)
def test_int_setitem_bad_value(cls, value, error, message):
    v = counting(cls)
    with pytest.raises(error, match=exact(message) if message else None) as excinfo:
        v[0] = value
    assert entries(excinfo) == entry(cls, "__setitem__")
    assert v == counting(cls)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_value_converted_before_position_examined(cls):
    v = counting(cls)
    with pytest.raises(TypeError) as excinfo:
        v[5] = "a"
    assert entries(excinfo) == entry(cls, "__setitem__")
    with pytest.raises(KeyError):
        v[5] = 1
    assert v == counting(cls)


def test_key_converted_before_value():
    v = Vec3()
    with pytest.raises(TypeError, match=exact("an integer is required")):
        v["0"] = "a"


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("key", [0, 99, -1, "a", None, 2 ** 100], ids=repr)
def test_item_deletion_refused(cls, key):
    v = counting(cls)
    message = "Subscript deletion not supported by zelkor._zelkor.%s" % cls.__name__
    with pytest.raises(NotImplementedError, match=exact(message)) as excinfo:
        del v[key]
    assert entries(excinfo) == []
    assert v == counting(cls)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_reversed(cls):
    n = SIZE[cls]
    got = list(reversed(counting(cls)))
    assert got == list(range(n, 0, -1))
    assert all(type(c) is (float if cls in FLOAT_CLASSES else int) for c in got)


# ---------------------------------------------------------------------------------------------
# Text form

@pytest.mark.parametrize("vec, text", [
    (Vec3(1, 2, 3), "Vec3(1.0, 2.0, 3.0)"),
    (Vec2(0.1, -0.0), "Vec2(0.1, -0.0)"),
    (Vec2(), "Vec2(0.0, 0.0)"),
    (Vec4(1e16, INF, -INF, NAN), "Vec4(1e+16, inf, -inf, nan)"),
    (Vec2(1 / 3, 1e-300), "Vec2(0.3333333333333333, 1e-300)"),
    (Vec2(1e308, -1e308) * 10, "Vec2(inf, -inf)"),
    (Vec3(1, 0, 0) + TINY, "Vec3(1.0, 8.673617379884035e-19, 8.673617379884035e-19)"),
    (Vec3i(1, -2, 3), "Vec3i(1, -2, 3)"),
    (Vec2i(), "Vec2i(0, 0)"),
    (Vec4i(-2 ** 63, 2 ** 63 - 1, 0, -1),
     "Vec4i(-9223372036854775808, 9223372036854775807, 0, -1)"),
], ids=lambda x: x if isinstance(x, str) else "")
def test_text_form(vec, text):
    assert repr(vec) == text
    assert str(vec) == text
    assert vec.__repr__() == text


# ---------------------------------------------------------------------------------------------
# is_close

@pytest.mark.parametrize("a, b, args, kwargs, expected", [
    (Vec3(1, 2, 3), Vec3(1, 2, 3 + 1e-12), (), {}, True),
    (Vec3(1, 2, 3), Vec3(1, 2, 3 + 1e-12), (), {"rel_tol": 0}, False),
    (Vec3(1000, 0, 0), Vec3(1000 + 5e-7, 0, 0), (), {}, True),
    (Vec3(1000, 0, 0), Vec3(1000 + 2e-6, 0, 0), (), {}, False),
    (Vec2(0, 0), Vec2(1e-15, 0), (), {}, True),
    (Vec2(0, 0), Vec2(2e-15, 0), (), {}, False),
    (Vec2(0, 0), Vec2(1e-10, 0), (), {"rel_tol": 0, "abs_tol": 1e-9}, True),
    (Vec2(0, 0), Vec2(1e-10, 0), (0, 1e-9), {}, True),
    (Vec2(0, 0), Vec2(1e-10, 0), (0,), {"abs_tol": -1e-9}, True),
    (Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 4.5), (0.125,), {}, True),
    (Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 4.5), (0.1,), {}, False),
    (Vec3i(2, 0, 0), Vec3i(3, 0, 0), (0.5,), {}, True),
    (Vec3i(2, 0, 0), Vec3i(3, 0, 0), (0.25,), {}, False),
    (Vec3i(2, 0, 0), Vec3i(3, 0, 0), (-0.5,), {}, True),
    (Vec2i(5, 7), Vec2i(5, 7), (0, 0), {}, True),
    (Vec4i(1, 2, 3, 4), Vec4i(1, 2, 3, 5), (), {"abs_tol": 1}, True),
    (Vec4i(1, 2, 3, 4), Vec4i(1, 2, 3, 5), (), {}, False),
    # int64 components are compared exactly, not rounded to double.
    (Vec3i(2 ** 63 - 1, 0, 0), Vec3i(2 ** 63 - 2, 0, 0), (0, 0), {}, False),
    (Vec3i(2 ** 63 - 1, 0, 0), Vec3i(2 ** 63 - 2, 0, 0), (0, 1), {}, True),
    # Float components are compared in extended precision, unlike ==.
    (Vec3(1, 0, 0) + TINY, Vec3(1, TINY, TINY), (0, 0), {}, False),
    (Vec3(1, 0, 0) + TINY, Vec3(1, 0, 0) + TINY, (0, 0), {}, True),
], ids=repr)
def test_is_close(a, b, args, kwargs, expected):
    assert a.is_close(b, *args, **kwargs) is expected


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
def test_is_close_non_finite(cls):
    nan = cls(1)
    nan.x = NAN
    assert nan.is_close(nan) is False
    assert nan.is_close(nan, 1e300, 1e300) is False
    inf = cls(1)
    inf.x = INF
    same = cls(1)
    same.x = INF
    assert inf.is_close(same) is True
    big = cls(1)
    big.x = 1e308
    assert inf.is_close(big, 1e300, 1e300) is False
    same.x = -INF
    assert inf.is_close(same, 1e300, 1e300) is False


@pytest.mark.parametrize("tol", [1, True, OnlyIndex()], ids=repr)
def test_is_close_tolerance_float_conversion(tol):
    assert Vec3i(2, 0, 0).is_close(Vec3i(3, 0, 0), tol) is True
    assert Vec3(0).is_close(Vec3(1, 0, 0), 0, abs_tol=tol) is True


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "is_close() takes at least 1 positional argument (0 given)"),
    ((), {"rel_tol": 1e-3}, "is_close() takes at least 1 positional argument (0 given)"),
    ((), {"other": "w"}, "is_close() takes at least 1 positional argument (0 given)"),
    (("w", 1, 2, 3), {}, "is_close() takes at most 3 positional arguments (4 given)"),
    (("w", 1, 2, 3), {"foo": 1}, "is_close() takes at most 3 positional arguments (4 given)"),
    (("w",), {"other": "w"}, "is_close() got an unexpected keyword argument 'other'"),
    (("w",), {"foo": 1}, "is_close() got an unexpected keyword argument 'foo'"),
    (("w", 1e-3), {"rel_tol": 1e-2}, "is_close() got multiple values for keyword argument 'rel_tol'"),
    (("w", 1e-3, 1e-3), {"abs_tol": 1}, "is_close() got multiple values for keyword argument 'abs_tol'"),
], ids=repr)
@pytest.mark.parametrize("cls", [Vec3, Vec2i])
def test_is_close_argument_errors(cls, args, kwargs, message):
    v = counting(cls)
    args = tuple(v if a == "w" else a for a in args)
    kwargs = {k: (v if a == "w" else a) for k, a in kwargs.items()}
    with pytest.raises(TypeError, match=exact(message)) as excinfo:
        v.is_close(*args, **kwargs)
    assert entries(excinfo) == entry(cls, "is_close")


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("other", [None, "other-class", 1.0], ids=repr)
def test_is_close_other_must_be_same_class(cls, other):
    v = counting(cls)
    if other == "other-class":
        other = {Vec2: Vec2i, Vec3: Vec3i, Vec4: Vec4i, Vec2i: Vec2, Vec3i: Vec4i, Vec4i: Vec3}[cls]()
    got = "zelkor._zelkor." + type(other).__name__ if type(other) in SIZE else type(other).__name__
    message = "Argument 'other' has incorrect type (expected zelkor._zelkor.%s, got %s)" % (
        cls.__name__, got)
    with pytest.raises(TypeError, match=exact(message)) as excinfo:
        v.is_close(other)
    assert entries(excinfo) == []


@pytest.mark.parametrize("args, kwargs, bad", [
    ((None,), {"rel_tol": "x"}, "x"),
    ((None, 1e-3, "x"), {}, "x"),
    ((None,), {"abs_tol": None}, None),
    ((Vec3(),), {"rel_tol": 10 ** 400}, 10 ** 400),
    ((Vec3(),), {"abs_tol": "x", "rel_tol": 10 ** 400}, 10 ** 400),
], ids=repr)
def test_is_close_tolerances_converted_before_other(args, kwargs, bad):
    error, message = interpreter_float_error(bad)
    with pytest.raises(error, match=exact(message)) as excinfo:
        Vec3().is_close(*args, **kwargs)
    assert entries(excinfo) == entry(Vec3, "is_close")
