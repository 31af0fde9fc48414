"""Shared argument conventions: conversions, calling-form messages, typed arguments,
parameter-position texts, deletion refusals and traceback entries."""

import math
import warnings

import pytest

from conftest import SOURCE, entries, entry_names, exact
from zelkor._zelkor import Vec2, Vec3, Vec4, Vec2i, Vec3i, Vec4i

VECTORS = [Vec2, Vec3, Vec4, Vec2i, Vec3i, Vec4i]
DEPRECATED_INT = ("__int__ returned non-int (type {}).  The ability to return an instance of a "
                  "strict subclass of int is deprecated, and may be removed in a future version "
                  "of Python.")


class IntReturning:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


class IndexOnly:
    def __index__(self):
        return 2


class TruncOnly:
    def __trunc__(self):
        return 2


class FloatReturning:
    def __float__(self):
        return 2.5


class MyInt(int):
    pass


class Refusing:
    def __int__(self):
        raise ArithmeticError("refused")

    def __float__(self):
        raise ArithmeticError("refused")


# --------------------------------------------------------------------------------------------
# Integer conversion, signed 64-bit target (integer components).

@pytest.mark.parametrize("value, expected", [
    (7, 7),
    (True, 1),
    (False, 0),
    (2.9, 2),
    (-1.9, -1),
    (IntReturning(-5), -5),
    (2 ** 63 - 1, 2 ** 63 - 1),
    (-2 ** 63, -2 ** 63),
])
def test_integer_component_accepts(value, expected):
    v = Vec3i(1, 2, 3)
    v.y = value
    assert type(v.y) is int
    assert (v.x, v.y, v.z) == (1, expected, 3)


@pytest.mark.parametrize("value, exc, message", [
    ("5", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
    (Vec3i(), TypeError, "an integer is required"),
    (IndexOnly(), TypeError, "an integer is required"),
    (TruncOnly(), TypeError, "an integer is required"),
    (IntReturning(2.0), TypeError, "__int__ returned non-int (type float)"),
    (IntReturning(None), TypeError, "__int__ returned non-int (type NoneType)"),
    (Refusing(), ArithmeticError, "refused"),
    (2 ** 63, OverflowError, None),
    (-2 ** 63 - 1, OverflowError, None),
    (IntReturning(2 ** 64), OverflowError, None),
    (float("nan"), ValueError, None),
    (float("inf"), OverflowError, None),
])
def test_integer_component_refuses(value, exc, message):
    v = Vec3i(1, 2, 3)
    with pytest.raises(exc, match=exact(message) if message else None) as info:
        v.y = value
    assert type(info.value) is exc
    assert entries(info) == [("zelkor._zelkor.Vec3i.y.__set__", SOURCE)]
    assert (v.x, v.y, v.z) == (1, 2, 3)


@pytest.mark.parametrize("result, type_name", [(True, "bool"), (MyInt(9), "MyInt")])
def test_int_subclass_from_dunder_int_warns(result, type_name):
    v = Vec2i()
    with pytest.warns(DeprecationWarning, match=exact(DEPRECATED_INT.format(type_name))):
        v.x = IntReturning(result)
    assert v.x == int(result) and type(v.x) is int


def test_int_subclass_warning_as_error_fails_the_write():
    v = Vec2i(4, 5)
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning) as info:
            v.x = IntReturning(True)
    assert entry_names(info) == ["zelkor._zelkor.Vec2i.x.__set__"]
    assert (v.x, v.y) == (4, 5)


# --------------------------------------------------------------------------------------------
# Integer conversion, signed 32-bit target (item keys).

@pytest.mark.parametrize("key, expected", [
    (0, 10),
    (2, 30),
    (True, 20),
    (1.9, 20),
    (IntReturning(2), 30),
])
def test_item_key_accepts(key, expected):
    assert Vec3i(10, 20, 30)[key] == expected


@pytest.mark.parametrize("key, exc, message", [
    ("1", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
    (IndexOnly(), TypeError, "an integer is required"),
    (IntReturning(1.0), TypeError, "__int__ returned non-int (type float)"),
    (Refusing(), ArithmeticError, "refused"),
    (2 ** 31, OverflowError, "Python int too large to convert to C long"),
    (-2 ** 31 - 1, OverflowError, "Python int too large to convert to C long"),
    (2 ** 63, OverflowError, "Python int too large to convert to C long"),
    (IntReturning(2 ** 40), OverflowError, "Python int too large to convert to C long"),
    (2 ** 31 - 1, KeyError, "Vec3i index out of range: 2147483647"),
    (-2 ** 31, KeyError, "Vec3i index out of range: -2147483648"),
])
def test_item_key_refuses(key, exc, message):
    v = Vec3i(10, 20, 30)
    with pytest.raises(exc) as info:
        v[key]
    assert type(info.value) is exc
    assert info.value.args[0] == message
    assert entries(info) == [("zelkor._zelkor.Vec3i.__getitem__", SOURCE)]

    with pytest.raises(exc) as info:
        v[key] = 1
    assert info.value.args[0] == message
    assert entries(info) == [("zelkor._zelkor.Vec3i.__setitem__", SOURCE)]
    assert (v.x, v.y, v.z) == (10, 20, 30)


def test_item_key_from_int_subclass_warns():
    with pytest.warns(DeprecationWarning, match=exact(DEPRECATED_INT.format("bool"))):
        assert Vec3(4, 5, 6)[IntReturning(True)] == 5.0


def test_item_value_uses_the_64_bit_target():
    v = Vec2i()
    v[1] = 2 ** 63 - 1
    assert v.y == 2 ** 63 - 1
    with pytest.raises(OverflowError) as info:
        v[0] = 2 ** 63
    assert entry_names(info) == ["zelkor._zelkor.Vec2i.__setitem__"]
    assert v.x == 0


# --------------------------------------------------------------------------------------------
# Float conversion.

@pytest.mark.parametrize("value, expected", [
    (0.1, 0.1),
    (3, 3.0),
    (True, 1.0),
    (IndexOnly(), 2.0),
    (FloatReturning(), 2.5),
    (2 ** 53 + 1, 2.0 ** 53),
    (-(10 ** 308), -1e308),
    (float("inf"), float("inf")),
])
def test_float_component_accepts(value, expected):
    v = Vec3(1, 2, 3)
    v.z = value
    assert type(v.z) is float
    assert (v.x, v.y, v.z) == (1.0, 2.0, expected)


def test_float_component_keeps_negative_zero_and_nan():
    v = Vec2()
    v.x = -0.0
    v.y = float("nan")
    assert math.copysign(1.0, v.x) == -1.0
    assert math.isnan(v.y)


@pytest.mark.parametrize("value, exc", [
    ("3", TypeError),
    (None, TypeError),
    (Vec3(), TypeError),
    (TruncOnly(), TypeError),
    (10 ** 400, OverflowError),
    (Refusing(), ArithmeticError),
])
def test_float_component_refuses(value, exc):
    v = Vec3(1, 2, 3)
    with pytest.raises(exc) as info:
        v.z = value
    assert type(info.value) is exc
    assert entries(info) == [("zelkor._zelkor.Vec3.z.__set__", SOURCE)]
    assert (v.x, v.y, v.z) == (1.0, 2.0, 3.0)


# --------------------------------------------------------------------------------------------
# Constructor form.

@pytest.mark.parametrize("make, message", [
    (lambda: Vec2(1, 2, 3), "__init__() takes at most 2 positional arguments (3 given)"),
    (lambda: Vec3(1, 2, 3, 4), "__init__() takes at most 3 positional arguments (4 given)"),
    (lambda: Vec4i(1, 2, 3, 4, 5, 6), "__init__() takes at most 4 positional arguments (6 given)"),
    (lambda: Vec3(x=1), "__init__() got an unexpected keyword argument 'x'"),
    (lambda: Vec2i(1, p0=2, q=3), "__init__() got an unexpected keyword argument 'p0'"),
    # The keyword is reported before the count.
    (lambda: Vec3(1, 2, 3, 4, x=1), "__init__() got an unexpected keyword argument 'x'"),
    (lambda: Vec3(**{1: 2}), "__init__() keywords must be strings"),
    (lambda: Vec3().__init__(1, 2, 3, 4), "__init__() takes at most 3 positional arguments (4 given)"),
])
def test_constructor_argument_errors(make, message):
    with pytest.raises(TypeError, match=exact(message)) as info:
        make()
    assert len(entries(info)) == 1
    assert entry_names(info)[0].endswith(".__init__")


def test_constructor_error_entry_names_the_class():
    with pytest.raises(TypeError) as info:
        Vec3(1, 2, 3, 4)
    assert entries(info) == [("zelkor._zelkor.Vec3.__init__", SOURCE)]


def test_failed_reinit_leaves_vector_unchanged():
    v = Vec3(1, 2, 3)
    with pytest.raises(TypeError):
        v.__init__(4, 5, 6, 7)
    with pytest.raises(TypeError):
        v.__init__(x=4)
    assert (v.x, v.y, v.z) == (1.0, 2.0, 3.0)


# --------------------------------------------------------------------------------------------
# Fast call with positional-or-keyword parameters: is_close(other, /, rel_tol, abs_tol).

W = Vec2(1, 2)


@pytest.mark.parametrize("call, message", [
    (lambda v: v.is_close(), "is_close() takes at least 1 positional argument (0 given)"),
    (lambda v: v.is_close(rel_tol=1), "is_close() takes at least 1 positional argument (0 given)"),
    (lambda v: v.is_close(other=W), "is_close() takes at least 1 positional argument (0 given)"),
    (lambda v: v.is_close(W, 1, 2, 3), "is_close() takes at most 3 positional arguments (4 given)"),
    (lambda v: v.is_close(W, 1, 2, 3, rel_tol=1),
     "is_close() takes at most 3 positional arguments (4 given)"),
    (lambda v: v.is_close(W, 1e-3, rel_tol=1e-2),
     "is_close() got multiple values for keyword argument 'rel_tol'"),
    (lambda v: v.is_close(W, 1, 2, abs_tol=1e-2),
     "is_close() got multiple values for keyword argument 'abs_tol'"),
    (lambda v: v.is_close(W, other=W), "is_close() got an unexpected keyword argument 'other'"),
    (lambda v: v.is_close(W, tol=1), "is_close() got an unexpected keyword argument 'tol'"),
    # The first offending keyword in the call's order is reported.
    (lambda v: v.is_close(W, 1, foo=1, rel_tol=2), "is_close() got an unexpected keyword argument 'foo'"),
    (lambda v: v.is_close(W, 1, rel_tol=2, foo=1),
     "is_close() got multiple values for keyword argument 'rel_tol'"),
    # Matching by text, not only by the interned name.
    (lambda v: v.is_close(W, 1, **{"".join(["rel", "_tol"]): 2}),
     "is_close() got multiple values for keyword argument 'rel_tol'"),
])
def test_is_close_argument_errors(call, message):
    with pytest.raises(TypeError, match=exact(message)) as info:
        call(Vec2(1, 2))
    assert entries(info) == [("zelkor._zelkor.Vec2.is_close", SOURCE)]


@pytest.mark.parametrize("call, expected", [
    (lambda v: v.is_close(Vec2(1.5, 2)), False),
    (lambda v: v.is_close(Vec2(1.5, 2), 0.5), True),
    (lambda v: v.is_close(Vec2(1.5, 2), rel_tol=0.5), True),
    (lambda v: v.is_close(Vec2(1.5, 2), 0, 0.5), True),
    (lambda v: v.is_close(Vec2(1.5, 2), abs_tol=0.5, rel_tol=0), True),
    (lambda v: v.is_close(Vec2(1.5, 2), **{"".join(["abs", "_tol"]): 0.5}), True),
])
def test_is_close_keywords_by_position_or_name(call, expected):
    assert call(Vec2(1, 2)) is expected


def test_is_close_converts_tolerances_before_checking_other():
    with pytest.raises(TypeError, match="must be real number, not str") as info:
        Vec3().is_close(None, rel_tol="x")
    assert entries(info) == [("zelkor._zelkor.Vec3.is_close", SOURCE)]
    with pytest.raises(TypeError, match="must be real number, not str") as info:
        Vec3().is_close(None, 1e-9, "x")
    assert entries(info) == [("zelkor._zelkor.Vec3.is_close", SOURCE)]


# --------------------------------------------------------------------------------------------
# Fast call without parameters: __length_hint__ adds no traceback entry.

@pytest.mark.parametrize("call, message", [
    (lambda it: it.__length_hint__(1), "__length_hint__() takes exactly 0 positional arguments (1 given)"),
    (lambda it: it.__length_hint__(1, 2), "__length_hint__() takes exactly 0 positional arguments (2 given)"),
    (lambda it: it.__length_hint__(1, a=2), "__length_hint__() takes exactly 0 positional arguments (1 given)"),
    (lambda it: it.__length_hint__(a=2), "__length_hint__() got an unexpected keyword argument 'a'"),
])
def test_length_hint_argument_errors(call, message):
    with pytest.raises(TypeError, match=exact(message)) as info:
        call(iter(Vec3i()))
    assert entries(info) == []


# --------------------------------------------------------------------------------------------
# Typed-argument check: no traceback entry.

@pytest.mark.parametrize("call, message", [
    (lambda: Vec3().distance_to(None),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3, got NoneType)"),
    (lambda: Vec3().distance_to(Vec2()),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3, got zelkor._zelkor.Vec2)"),
    (lambda: Vec2i().distance_sqr_to(Vec2()),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec2i, got zelkor._zelkor.Vec2)"),
    (lambda: Vec4() @ 1,
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec4, got int)"),
    (lambda: Vec3i() ^ Vec3(),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3i, got zelkor._zelkor.Vec3)"),
    (lambda: Vec2() | (1, 2),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec2, got tuple)"),
    (lambda: Vec3().is_close(None),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3, got NoneType)"),
    (lambda: Vec3().is_close(Vec3i(), 0.5, abs_tol=1),
     "Argument 'other' has incorrect type (expected zelkor._zelkor.Vec3, got zelkor._zelkor.Vec3i)"),
])
def test_typed_argument_check(call, message):
    with pytest.raises(TypeError, match=exact(message)) as info:
        call()
    assert entries(info) == []


# --------------------------------------------------------------------------------------------
# Parameter-position message: the offending value's text.

class FormattedStr(str):
    def __format__(self, spec):
        return "formatted str"


class FormattedFloat(float):
    def __repr__(self):
        return "repr of float"

    def __format__(self, spec):
        return "formatted float[" + spec + "]"


class FormatVsStr:
    def __str__(self):
        return "by str"

    def __format__(self, spec):
        return "by format"


class FormatRaises:
    def __format__(self, spec):
        raise LookupError("no text")


POSITION = "The 2th parameter expected Vec3i | int, got "


@pytest.mark.parametrize("value, shown", [
    ("a", "a"),
    ("", ""),
    ("{}%s", "{}%s"),
    (1.5, "1.5"),
    (1e300, "1e+300"),
    (float("nan"), "nan"),
    (FormattedStr("a"), "formatted str"),
    (FormattedFloat(1.5), "formatted float[]"),
    (FormatVsStr(), "by format"),
    (None, "None"),
    (Vec3(1, 2, 3), "Vec3(1.0, 2.0, 3.0)"),
    (Vec2i(1, -2), "Vec2i(1, -2)"),
])
def test_position_message_value_text(value, shown):
    with pytest.raises(TypeError, match=exact(POSITION + shown)) as info:
        Vec3i() + value
    assert entries(info) == [("zelkor._zelkor.Vec3i.__add__", SOURCE)]


def test_position_message_for_omitted_constructor_argument():
    with pytest.raises(TypeError, match=exact("The 4th parameter expected float | int | None, got None")):
        Vec3(1, 2)


def test_position_message_format_failure_propagates():
    with pytest.raises(LookupError, match=exact("no text")) as info:
        Vec3i() - FormatRaises()
    assert entries(info) == [("zelkor._zelkor.Vec3i.__sub__", SOURCE)]


# --------------------------------------------------------------------------------------------
# Deletion refusals: no traceback entry.

@pytest.mark.parametrize("cls", VECTORS)
def test_component_deletion_refused(cls):
    v = cls(1)
    for name in "xyzw"[:len(v)]:
        with pytest.raises(NotImplementedError, match=exact("__del__")) as info:
            delattr(v, name)
        assert entries(info) == []
        assert getattr(v, name) == 1


@pytest.mark.parametrize("cls", VECTORS)
def test_iterator_component_deletion_refused(cls):
    it = iter(cls(1))
    with pytest.raises(NotImplementedError, match=exact("__del__")) as info:
        del it.x
    assert entries(info) == []


@pytest.mark.parametrize("cls", VECTORS)
@pytest.mark.parametrize("key", [0, 99, -1, "a", None, 2 ** 40])
def test_item_deletion_refused_before_key_is_looked_at(cls, key):
    v = cls(3)
    with pytest.raises(NotImplementedError,
                       match=exact(f"Subscript deletion not supported by zelkor._zelkor.{cls.__name__}")) as info:
        del v[key]
    assert entries(info) == []
    assert v == cls(3)


@pytest.mark.parametrize("cls", VECTORS)
def test_read_only_properties_raise_interpreter_attribute_error(cls):
    v = cls()
    for name in ("length", "length_sqr"):
        with pytest.raises(AttributeError) as info:
            setattr(v, name, 1)
        assert entries(info) == []
        with pytest.raises(AttributeError) as info:
            delattr(v, name)
        assert entries(info) == []


def test_normalized_is_read_only():
    with pytest.raises(AttributeError) as info:
        Vec3(1, 0, 0).normalized = Vec3()
    assert entries(info) == []


# --------------------------------------------------------------------------------------------
# Traceback entries: exactly one, named by the operation, in the module's source file; none for
# errors the interpreter raises itself.

def _set(obj, name, value):
    setattr(obj, name, value)


def _setitem(obj, key, value):
    obj[key] = value


@pytest.mark.parametrize("call, name", [
    (lambda: Vec4(1, 2, 3, 4, 5), "zelkor._zelkor.Vec4.__init__"),
    (lambda: _set(Vec4(), "w", "a"), "zelkor._zelkor.Vec4.w.__set__"),
    (lambda: _set(Vec2i(), "x", None), "zelkor._zelkor.Vec2i.x.__set__"),
    (lambda: _set(iter(Vec3()), "y", "a"), "zelkor._zelkor._Vec3iterator.y.__set__"),
    (lambda: _set(iter(Vec4i()), "w", 2 ** 64), "zelkor._zelkor._Vec4iiterator.w.__set__"),
    (lambda: Vec2()[5], "zelkor._zelkor.Vec2.__getitem__"),
    (lambda: _setitem(Vec4i(), 0, "a"), "zelkor._zelkor.Vec4i.__setitem__"),
    (lambda: Vec3i().is_close(), "zelkor._zelkor.Vec3i.is_close"),
    (lambda: Vec2() * "a", "zelkor._zelkor.Vec2.__mul__"),
])
def test_traceback_entry(call, name):
    with pytest.raises(Exception) as info:
        call()
    assert entries(info) == [(name, SOURCE)]


@pytest.mark.parametrize("call, exc", [
    (lambda: Vec3().distance_to(), TypeError),
    (lambda: Vec3().distance_to(other=Vec3()), TypeError),
    (lambda: Vec3().__repr__(1), TypeError),
    (lambda: Vec2() < Vec2(), TypeError),
    (lambda: 1 + Vec2(), TypeError),
    (lambda: Vec2().foo, AttributeError),
    (lambda: _set(Vec2(), "foo", 1), AttributeError),
])
def test_interpreter_errors_add_no_entry(call, exc):
    with pytest.raises(exc) as info:
        call()
    assert entries(info) == []
