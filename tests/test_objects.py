"""Vector objects: allocation and free lists, class records, components, length, truth value,
the value hash and the approximate-equality rule."""

import ctypes
import gc
import math
import random
import sys
import weakref

import pytest

from conftest import SOURCE, entries
from zelkor._zelkor import Vec2, Vec3, Vec4, Vec2i, Vec3i, Vec4i

FLOAT_VECTORS = [Vec2, Vec3, Vec4]
INT_VECTORS = [Vec2i, Vec3i, Vec4i]
VECTORS = FLOAT_VECTORS + INT_VECTORS
NAN = float("nan")
INF = float("inf")


def components(v):
    return tuple(getattr(v, name) for name in "xyzw"[:len(v)])


def vtab_of(v):
    """The __pyx_vtab reference stored right after the object header."""
    return ctypes.c_void_p.from_address(id(v) + object.__basicsize__).value


def table_of(cls):
    api = ctypes.pythonapi
    api.PyCapsule_GetPointer.restype = ctypes.c_void_p
    api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    return api.PyCapsule_GetPointer(cls.__dict__["__pyx_vtable__"], None)


# --------------------------------------------------------------------------------------------
# Allocation.

@pytest.mark.parametrize("cls", VECTORS)
@pytest.mark.parametrize("args", [(), (1, 2, 3), (None,), ("anything", 7)])
def test_new_ignores_arguments_and_gives_zeros(cls, args):
    v = cls.__new__(cls, *args)
    assert type(v) is cls
    zero = 0.0 if cls in FLOAT_VECTORS else 0
    assert components(v) == (zero,) * len(v)
    assert all(type(c) is type(zero) for c in components(v))


def test_new_refuses_another_class():
    with pytest.raises(TypeError):
        Vec3.__new__(Vec2)


@pytest.mark.parametrize("cls", VECTORS)
def test_every_object_refers_to_its_class_table(cls):
    table = table_of(cls)
    fresh = cls.__new__(cls)
    built = cls(1)
    result = built + built
    assert vtab_of(fresh) == vtab_of(built) == vtab_of(result) == table
    ident = id(result)
    del result
    reused = cls.__new__(cls)
    assert id(reused) == ident and vtab_of(reused) == table


@pytest.mark.parametrize("cls", [Vec3, Vec2i])
def test_free_list_holds_4096_and_reuses_last_in_first_out(cls):
    # Holding 5000 objects empties the free list, whatever earlier tests left in it.
    held = [cls.__new__(cls) for _ in range(5000)]
    for v in held:
        v.x = 7
        v.y = -3
    ids = [id(v) for v in held]
    for i in range(len(held)):
        held[i] = None  # released in order 0, 1, 2, ...
    again = [cls.__new__(cls) for _ in range(5000)]
    # The first 4096 released are reused, most recent first; the rest went to the allocator.
    assert [id(v) for v in again[:4096]] == ids[4095::-1]
    zero = 0.0 if cls in FLOAT_VECTORS else 0
    assert all(components(v) == (zero,) * len(v) for v in again)


def test_constructor_and_internal_allocation_reuse_released_objects():
    a = Vec3(1, 2, 3)
    b = Vec3(7, 8, 9)
    released = id(b)
    del b
    r = a + 1.0  # a result made inside the module, without __init__
    assert id(r) == released
    assert components(r) == (2.0, 3.0, 4.0)
    released = id(r)
    del r
    c = Vec3(5)
    assert id(c) == released and components(c) == (5.0, 5.0, 5.0)


def test_free_lists_are_per_class():
    # Releasing an object just allocated always finds room in its list.
    x = Vec2(1, 2)
    released = id(x)
    del x
    others = [Vec3(), Vec4(), Vec2i(), Vec3i(), Vec4i(), Vec3() + 1]
    assert released not in [id(o) for o in others]
    assert id(Vec2.__new__(Vec2)) == released


# --------------------------------------------------------------------------------------------
# Class records.

@pytest.mark.parametrize("cls", VECTORS)
def test_not_subclassable(cls):
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


@pytest.mark.parametrize("cls", VECTORS)
def test_no_instance_attributes_weakrefs_or_gc_tracking(cls):
    v = cls()
    with pytest.raises(AttributeError):
        v.foo = 1
    with pytest.raises(AttributeError):
        v.__dict__
    with pytest.raises(TypeError):
        weakref.ref(v)
    assert not gc.is_tracked(v)
    assert cls.__module__ == "zelkor._zelkor"
    assert repr(cls) == f"<class 'zelkor._zelkor.{cls.__name__}'>"


@pytest.mark.parametrize("cls, missing", [(Vec2, "z"), (Vec2i, "z"), (Vec3, "w"), (Vec3i, "w")])
def test_absent_component(cls, missing):
    v = cls()
    with pytest.raises(AttributeError):
        getattr(v, missing)
    with pytest.raises(AttributeError):
        setattr(v, missing, 1)


# --------------------------------------------------------------------------------------------
# Components.

@pytest.mark.parametrize("cls", VECTORS)
def test_components_are_independent(cls):
    n = len(cls())
    for i, name in enumerate("xyzw"[:n]):
        v = cls(0)
        setattr(v, name, 5)
        expected = [0] * n
        expected[i] = 5
        assert list(components(v)) == expected


def test_integer_components_hold_64_bits_exactly():
    v = Vec4i()
    v.x, v.y, v.z, v.w = 2 ** 63 - 1, -2 ** 63, 2 ** 53 + 1, -1
    assert components(v) == (2 ** 63 - 1, -2 ** 63, 2 ** 53 + 1, -1)


@pytest.mark.parametrize("value, stored", [
    (0.1, 0.1), (2 ** 53 + 1, 2.0 ** 53), (True, 1.0), (-7, -7.0), (1e308, 1e308), (5e-324, 5e-324),
])
def test_float_component_round_trip(value, stored):
    v = Vec3()
    v.x = value
    assert v.x == stored and type(v.x) is float


def test_float_component_refuses_str_and_keeps_value():
    v = Vec3(0.5, 1, 2)
    with pytest.raises(TypeError) as info:
        v.x = "1"
    assert entries(info) == [("zelkor._zelkor.Vec3.x.__set__", SOURCE)]
    assert v.x == 0.5


@pytest.mark.parametrize("value, stored", [(1.9, 1), (-1.9, -1), (True, 1), (2 ** 63 - 1, 2 ** 63 - 1)])
def test_integer_component_write(value, stored):
    v = Vec3i()
    v.x = value
    assert v.x == stored and type(v.x) is int


@pytest.mark.parametrize("value, exc, message", [
    (2 ** 63, OverflowError, None),
    (None, TypeError, "an integer is required"),
    ("3", TypeError, "an integer is required"),
])
def test_integer_component_write_refused(value, exc, message):
    v = Vec3i(4, 5, 6)
    with pytest.raises(exc) as info:
        v.x = value
    if message:
        assert str(info.value) == message
    assert entries(info) == [("zelkor._zelkor.Vec3i.x.__set__", SOURCE)]
    assert components(v) == (4, 5, 6)


def test_extended_component_reads_rounded_to_double():
    v = Vec2(1, 0)
    v += Vec2(1e-17, 0)
    assert v.x == 1.0
    # The stored component is not 1: the difference survives in extended precision.
    assert (v - Vec2(1, 0)).x != 0.0


def test_component_beyond_double_range_reads_as_infinity():
    v = Vec2(1e308, -1e308) * 10.0
    assert components(v) == (INF, -INF)


# --------------------------------------------------------------------------------------------
# Length.

def _size(func, obj):
    func.restype = ctypes.c_ssize_t
    func.argtypes = [ctypes.py_object]
    return func(obj)


@pytest.mark.parametrize("cls, n", [(Vec2, 2), (Vec3, 3), (Vec4, 4), (Vec2i, 2), (Vec3i, 3), (Vec4i, 4)])
def test_length_through_both_slots(cls, n):
    for v in (cls(), cls(7), cls.__new__(cls)):
        assert len(v) == n
        assert _size(ctypes.pythonapi.PySequence_Size, v) == n
        assert _size(ctypes.pythonapi.PyMapping_Size, v) == n


# --------------------------------------------------------------------------------------------
# Truth value: false exactly when every component is zero.

@pytest.mark.parametrize("v, truth", [
    (Vec3(), False),
    (Vec3(0, 0, 0), False),
    (Vec3(0, 0, 1), True),
    (Vec3(1, 0, 0), True),
    (Vec2(-0.0, 0.0), False),
    (Vec2(-0.0, -0.0), False),
    (Vec2(NAN, 0), True),
    (Vec2(0, NAN), True),
    (Vec4(0, 0, 0, 5e-324), True),
    (Vec4(0, 0, 0, -INF), True),
    (Vec2i(), False),
    (Vec3i(0, 0, 0), False),
    (Vec3i(0, 5, 0), True),
    (Vec4i(0, 0, 0, -1), True),
    (Vec4i(2 ** 63 - 1, 0, 0, 0), True),
])
def test_truth_value(v, truth):
    assert bool(v) is truth
    assert (not v) is (not truth)


def test_truth_value_sees_extended_components():
    # 1e-600 is far below the double range but not zero in extended precision.
    v = Vec2(1e-300, 0) * 1e-300
    assert v.x == 0.0
    assert bool(v) is True


# --------------------------------------------------------------------------------------------
# Value hash.

MASK = (1 << 64) - 1


def significand(d):
    """The 64-bit significand that a double has once widened to the x87 extended format."""
    if d == 0:
        return 0
    if math.isnan(d):
        return 0xC000000000000000
    if math.isinf(d):
        return 1 << 63
    m, _ = math.frexp(abs(d))
    return int(m * 2 ** 64)


def signed64(u):
    return u - (1 << 64) if u >= 1 << 63 else u


def expected_hash(fields):
    n = len(fields)
    h = 0
    for i, b in enumerate(fields):
        s = i * (64 // n)
        if s == 0:
            term = b & MASK
        else:  # Python's >> copies the sign bit, as the hash's right shift does
            term = ((b << s) & MASK) | ((b >> (64 - s)) & MASK)
        h ^= term
    width = sys.hash_info.width
    h &= (1 << width) - 1
    if h >= 1 << (width - 1):
        h -= 1 << width
    return -2 if h == -1 else h


def float_fields(v):
    return [signed64(significand(c)) for c in components(v)]


@pytest.mark.parametrize("v, h, hash32, hash64", [
    (Vec2i(1, 2), 0x200000001, 1, 8589934593),
    (Vec3i(1, 2, 3), 0xc0000400001, 4194305, 13194143727617),
    (Vec2i(-1, 0), MASK, -2, -2),
    (Vec2(1.0, 0.0), 0x8000000000000000, 0, -9223372036854775808),
    (Vec3(1.0, 2.0, 3.0), 0x800000fffff00000, -1048576, -9223370937344196608),
])
def test_hash_worked_examples(v, h, hash32, hash64):
    assert hash(v) == (hash64 if sys.hash_info.width == 64 else hash32)
    fields = float_fields(v) if type(v) in FLOAT_VECTORS else list(components(v))
    assert expected_hash(fields) == hash(v)


_rng = random.Random(1103)
INT_CASES = [Vec2i(0, -1), Vec3i(-1, 0, 0), Vec4i(-1, 0, 0, 0), Vec3i(0, -5, 7),
             Vec4i(2 ** 63 - 1, -2 ** 63, 12345, -98765)]
INT_CASES += [cls(*(_rng.randrange(-2 ** 63, 2 ** 63) for _ in range(len(cls()))))
              for cls in INT_VECTORS for _ in range(5)]
FLOAT_CASES = [Vec2(-1.5, 0.1), Vec3(5e-324, -2.2250738585072014e-308, 1e308), Vec2(INF, -INF),
               Vec2(NAN, 0), Vec4(0.0, -0.0, 3.0, -7.25)]
FLOAT_CASES += [cls(*(_rng.uniform(-1e6, 1e6) for _ in range(len(cls()))))
                for cls in FLOAT_VECTORS for _ in range(5)]


@pytest.mark.parametrize("v", INT_CASES + FLOAT_CASES, ids=repr)
def test_hash_formula(v):
    fields = float_fields(v) if type(v) in FLOAT_VECTORS else list(components(v))
    assert hash(v) == expected_hash(fields)


@pytest.mark.parametrize("v", [Vec2i(-1, 0), Vec3i(-1, 0, 0), Vec4i(-1, 0, 0, 0), Vec2i(0, -1)])
def test_hash_never_minus_one(v):
    assert hash(v) == -2


def test_hash_ignores_sign_and_exponent():
    assert hash(Vec2(1.0, 1.0)) == hash(Vec2(-1.0, 2.0)) == hash(Vec2(0.5, 4.0))
    assert hash(Vec3(3.0, -6.0, 0.375)) == hash(Vec3(-1.5, 12.0, 3.0))
    if sys.hash_info.width == 32:
        assert hash(Vec2(1.0, 0.0)) == hash(Vec2(0.0, 0.0)) == 0


@pytest.mark.parametrize("cls", VECTORS)
def test_hash_follows_mutation(cls):
    v = cls(1)
    before = hash(v)
    v.x = 3
    assert hash(v) != before
    assert hash(v) == hash(cls(*components(v)))
    v.x = 1
    assert hash(v) == before


def test_equal_float_vectors_hash_alike():
    v = Vec2(1, 0)
    v += Vec2(1e-17, 0)
    assert v == Vec2(1, 0)
    assert hash(v) == hash(Vec2(1, 0))


@pytest.mark.parametrize("v", [Vec3(1, 1, 1) / 3, Vec3(1, 2, 3) * 0.1, Vec2(2, 10) / 7,
                               Vec4(1, 1e-17, 1e300, -5) + 1e-18, Vec2(1e-300, 0) * 1e-300])
def test_extended_values_hash_as_their_doubles(v):
    rounded = type(v)(*components(v))
    assert v == rounded
    assert hash(v) == hash(rounded)


def test_equal_integer_vectors_hash_alike():
    assert hash(Vec3i(2, 3, 4) * 2) == hash(Vec3i(4, 6, 8))


# --------------------------------------------------------------------------------------------
# The approximate-equality rule, through Vec2.is_close on the x components.

@pytest.mark.parametrize("a, b, tolerances, close", [
    (1.0, 1.0, {}, True),
    (0.0, -0.0, {"rel_tol": 0, "abs_tol": 0}, True),
    (INF, INF, {}, True),
    (-INF, -INF, {}, True),
    (INF, -INF, {}, False),
    (1.0, INF, {}, False),
    (INF, 1.0, {"abs_tol": INF}, False),
    (NAN, NAN, {}, False),
    (NAN, 1.0, {"abs_tol": INF}, False),
    (1.0, 1.0 + 1e-10, {}, True),
    (1.0, 1.0 + 1e-8, {}, False),
    (0.0, 1e-16, {}, True),
    (0.0, 1e-14, {}, False),
    (1.0, 1.4, {"rel_tol": -0.5}, True),
    (0.0, 1e-16, {"abs_tol": -1e-15}, True),
    # Either operand may carry the relative tolerance.
    (1.0, 2.0, {"rel_tol": 0.5}, True),
    (2.0, 1.0, {"rel_tol": 0.5}, True),
    (1.0, 2.0, {"rel_tol": 0.49}, False),
    # A NaN tolerance leaves only the other one.
    (1.0, 1.5, {"rel_tol": NAN, "abs_tol": 1.0}, True),
    (1.0, 1.5, {"rel_tol": 1.0, "abs_tol": NAN}, True),
    (1.0, 1.5, {"rel_tol": NAN, "abs_tol": NAN}, False),
    (1.0, 1.0, {"rel_tol": NAN, "abs_tol": NAN}, True),
])
def test_is_close_rule(a, b, tolerances, close):
    assert Vec2(a, 0).is_close(Vec2(b, 0), **tolerances) is close


def test_is_close_rule_works_in_extended_precision():
    v = Vec2(1, 0)
    v += Vec2(1e-17, 0)
    assert v.is_close(Vec2(1, 0), 0, 1e-16) is True
    assert v.is_close(Vec2(1, 0), 0, 0) is False


def test_is_close_rule_applies_to_every_component():
    assert Vec2(1, 5).is_close(Vec2(1, 5 + 1e-6)) is False
    assert Vec2(1, 5).is_close(Vec2(1, 5 + 1e-6), 1e-6) is True
