"""Swizzle properties: the names and their attribute-table order (checked against an enumeration
written here), reads of every name, exact copies, the writable permutations, errors and the
traceback entry of a failed read."""

import ctypes
import itertools
import math

import pytest

from conftest import (ALL_CLASSES, DIM, FLOAT_CLASSES, INT64_MAX, INT64_MIN, INT_CLASSES, LETTERS,
                      SOURCE, comps, entries, exact, exact_components)
from zelkor._zelkor import Vec2, Vec2i, Vec3, Vec3i, Vec4, Vec4i

GETSET = type(Vec2.x)


# --------------------------------------------------------------------------------------------
# The names, enumerated independently of the module: every word of 2 to 4 letters over the
# class's alphabet (component letters, then o, then l) that holds a component letter, in
# lexicographic order over the alphabet.

def components_of(cls):
    return LETTERS[:DIM[cls]]


def names_of(cls, length=None):
    alphabet = components_of(cls) + "ol"
    lengths = (length,) if length else (2, 3, 4)
    return ["".join(word) for m in lengths for word in itertools.product(alphabet, repeat=m)
            if any(letter in components_of(cls) for letter in word)]


def is_permutation(cls, name):
    return sorted(name) == sorted(components_of(cls))


def result_class(cls, name):
    kind = FLOAT_CLASSES if cls in FLOAT_CLASSES else INT_CLASSES
    return kind[len(name) - 2]


def expected_read(cls, values, name):
    """The components that reading `name` from cls(*values) must give."""
    zero, one = (0.0, 1.0) if cls in FLOAT_CLASSES else (0, 1)
    source = dict(zip(components_of(cls), values), o=zero, l=one)
    return tuple(source[letter] for letter in name)


def expected_write(cls, target, value, name):
    """The target's components after assigning a vector holding `value` to `name`."""
    out = list(target)
    for i, letter in enumerate(name):
        out[LETTERS.index(letter)] = value[i]
    return tuple(out)


# Distinct components, so every misplaced copy shows.
DISTINCT = {cls: ((1.5, -2.25, 3.75, -4.5) if cls in FLOAT_CLASSES else (7, -3, 11, -13))[:DIM[cls]]
            for cls in ALL_CLASSES}
OTHER = {cls: ((10.5, 20.25, -30.75, 40.125) if cls in FLOAT_CLASSES else (17, 23, -29, 31))[:DIM[cls]]
         for cls in ALL_CLASSES}


def table_names(cls):
    """The class's attribute-table entries in table order."""
    return [name for name, attr in vars(cls).items() if type(attr) is GETSET]


# --------------------------------------------------------------------------------------------
# Names and the attribute table.

@pytest.mark.parametrize("cls, swizzles, table", [
    (Vec2, 308, 313), (Vec3, 747, 753), (Vec4, 1520, 1527),
    (Vec2i, 308, 312), (Vec3i, 747, 752), (Vec4i, 1520, 1526),
])
def test_counts(cls, swizzles, table):
    assert len(names_of(cls)) == swizzles
    assert len(table_names(cls)) == table


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_table_order(cls):
    metrics = ["length", "length_sqr"] + (["normalized"] if cls in FLOAT_CLASSES else [])
    assert table_names(cls) == metrics + names_of(cls) + list(components_of(cls))


@pytest.mark.parametrize("cls, length, first, last", [
    (Vec2, 2, ["xx", "xy", "xo", "xl", "yx"], ["yl", "ox", "oy", "lx", "ly"]),
    (Vec3, 3, ["xxx", "xxy", "xxz", "xxo", "xxl", "xyx"], ["loz", "llx", "lly", "llz"]),
    (Vec4, 2, ["xx", "xy", "xz", "xw", "xo", "xl", "yx"], ["wl", "ox", "oy", "oz", "ow", "lx", "ly", "lz", "lw"]),
    (Vec4, 4, ["xxxx", "xxxy", "xxxz", "xxxw", "xxxo"], ["llow", "lllx", "llly", "lllz", "lllw"]),
    (Vec4i, 3, ["xxx", "xxy", "xxz", "xxw", "xxo", "xxl"], ["loz", "low", "llx", "lly", "llz", "llw"]),
])
def test_enumeration_matches_the_listed_ends(cls, length, first, last):
    # Pins the test's own enumeration to the published ends of each group.
    names = names_of(cls, length)
    assert names[:len(first)] == first and names[-len(last):] == last


@pytest.mark.parametrize("cls, name, position", [
    (Vec3i, "xyz", 31), (Vec3i, "zyx", 79), (Vec4i, "xyzw", 294), (Vec4i, "wzyx", 969),
    (Vec2i, "yx", 7), (Vec4i, "xx", 3), (Vec4i, "xxxx", 243),
])
def test_table_positions(cls, name, position):
    assert table_names(cls).index(name) + 1 == position


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_no_other_names(cls):
    constant_words = ["".join(w) for m in (2, 3, 4) for w in itertools.product("ol", repeat=m)]
    outside = [letter for letter in "zw" if letter not in components_of(cls)]
    others = constant_words + ["o", "l", "xxxxx", "XY", "Xy", "xq", "xyq"]
    others += [name + letter for letter in outside for name in ("x", "xy", "xyo")]
    for name in others:
        assert not hasattr(cls(), name), name


# --------------------------------------------------------------------------------------------
# Reading.

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_every_name_reads_its_letters(cls):
    v = cls(*DISTINCT[cls])
    for name in names_of(cls):
        r = getattr(v, name)
        assert type(r) is result_class(cls, name), name
        assert comps(r) == expected_read(cls, DISTINCT[cls], name), name
    assert comps(v) == DISTINCT[cls]


@pytest.mark.parametrize("cls, args, name, result", [
    (Vec2, (1, 2), "yx", Vec2(2, 1)),
    (Vec2, (1, 2), "xo", Vec2(1, 0)),
    (Vec2, (1, 2), "ly", Vec2(1, 2)),
    (Vec2, (1, 2), "xoy", Vec3(1, 0, 2)),
    (Vec2, (1, 2), "lyxx", Vec4(1, 2, 1, 1)),
    (Vec2, (1, 2), "oloy", Vec4(0, 1, 0, 2)),
    (Vec3, (1, 2, 3), "xzy", Vec3(1, 3, 2)),
    (Vec3, (1, 2, 3), "lz", Vec2(1, 3)),
    (Vec3, (1, 2, 3), "llzy", Vec4(1, 1, 3, 2)),
    (Vec3, (1, 2, 3), "ozoz", Vec4(0, 3, 0, 3)),
    (Vec4, (1, 2, 3, 4), "zz", Vec2(3, 3)),
    (Vec4, (1, 2, 3, 4), "wzy", Vec3(4, 3, 2)),
    (Vec4, (1, 2, 3, 4), "xzl", Vec3(1, 3, 1)),
    (Vec4, (1, 2, 3, 4), "lowx", Vec4(1, 0, 4, 1)),
    (Vec4, (1, 2, 3, 4), "oolx", Vec4(0, 0, 1, 1)),
    (Vec2i, (7, -3), "lyox", Vec4i(1, -3, 0, 7)),
    (Vec2i, (7, -3), "oxl", Vec3i(0, 7, 1)),
    (Vec2i, (5, 7), "lxoy", Vec4i(1, 5, 0, 7)),
    (Vec3i, (1, 2, 3), "zol", Vec3i(3, 0, 1)),
    (Vec3i, (1, 2, 3), "zx", Vec2i(3, 1)),
    (Vec3i, (1, 2, 3), "zyxl", Vec4i(3, 2, 1, 1)),
    (Vec4i, (1, 2, 3, 4), "wx", Vec2i(4, 1)),
    (Vec4i, (1, 2, 3, 4), "lwo", Vec3i(1, 4, 0)),
    (Vec4i, (5, 6, 7, 8), "ooyo", Vec4i(0, 0, 6, 0)),
    (Vec4i, (-1, -1, -1, -1), "lxo", Vec3i(1, -1, 0)),
])
def test_examples(cls, args, name, result):
    r = getattr(cls(*args), name)
    assert type(r) is type(result)
    assert comps(r) == comps(result)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_results_are_new_and_independent(cls):
    v = cls(*DISTINCT[cls])
    name = components_of(cls)  # the identity name: equal to v
    a, b = getattr(v, name), getattr(v, name)
    assert a == v and b == v and a is not v and a is not b
    a.x = 99
    assert comps(v) == DISTINCT[cls]
    v.x = 42
    assert comps(b) == DISTINCT[cls]


def extended(cls):
    """A float vector whose every component needs more than a double: 1 + k * 2**-60."""
    n = DIM[cls]
    return cls(*[1.0] * n) + cls(*[k * 2.0 ** -60 for k in range(1, n + 1)])


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
def test_reads_copy_all_80_bits(cls):
    v = extended(cls)
    exact_v = exact_components(v)
    assert exact_v[0] - 1 == 2.0 ** -60  # the values really exceed a double
    source = dict(zip(components_of(cls), exact_v), o=0, l=1)
    for name in names_of(cls):
        assert exact_components(getattr(v, name)) == [source[c] for c in name], name
    assert (v.xx - 1).x == 2.0 ** -60


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
def test_special_values_and_signed_zero(cls):
    v = cls(*(-0.0, float("nan"), float("-inf"), 5.0)[:DIM[cls]])
    r = getattr(v, components_of(cls))
    assert math.copysign(1, r.x) == -1.0 and math.isnan(r.y)
    if DIM[cls] > 2:
        assert r.z == float("-inf")
    zero = v.xo  # o is +0 whatever the source holds
    assert math.copysign(1, zero.x) == -1.0 and math.copysign(1, zero.y) == 1.0
    assert comps(cls(*[-7.0] * DIM[cls]).lxo) == (1.0, -7.0, 0.0)


@pytest.mark.parametrize("cls", INT_CLASSES)
def test_integer_extremes(cls):
    values = (INT64_MIN, INT64_MAX, -1, 2 ** 40)[:DIM[cls]]
    v = cls(*values)
    assert comps(v.yxol) == (INT64_MAX, INT64_MIN, 0, 1)
    assert comps(getattr(v, components_of(cls)[::-1])) == values[::-1]


def vtab_of(v):
    return ctypes.c_void_p.from_address(id(v) + object.__basicsize__).value


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_results_come_from_the_result_class_allocation(cls):
    v = cls(*DISTINCT[cls])
    for result in (FLOAT_CLASSES if cls in FLOAT_CLASSES else INT_CLASSES):
        name = ("xy" + "o" * 2)[:DIM[result]]
        # A released object of the result class is the next one the read takes; every component
        # is written, so nothing of its old values shows.
        spare = result(*[9] * DIM[result])
        address = id(spare)
        del spare
        r = getattr(v, name)
        assert id(r) == address
        assert comps(r) == expected_read(cls, DISTINCT[cls], name)
        assert vtab_of(r) == vtab_of(result())


# --------------------------------------------------------------------------------------------
# Writing.

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_exactly_the_permutations_are_writable(cls):
    writable = []
    for name in names_of(cls):
        v = cls(*DISTINCT[cls])
        value = result_class(cls, name)(*OTHER[result_class(cls, name)][:len(name)])
        if is_permutation(cls, name):
            setattr(v, name, value)
            assert comps(v) == expected_write(cls, DISTINCT[cls], comps(value), name), name
            assert getattr(v, name) == value
            writable.append(name)
        else:
            with pytest.raises(AttributeError, match=exact(
                    "attribute '%s' of 'zelkor._zelkor.%s' objects is not writable" % (name, cls.__name__))):
                setattr(v, name, value)
            with pytest.raises(AttributeError):
                delattr(v, name)
            assert comps(v) == DISTINCT[cls]
    assert writable == ["".join(p) for p in itertools.permutations(components_of(cls))]


@pytest.mark.parametrize("cls, name, result", [
    (Vec2, "yx", (2, 1)),
    (Vec2, "xy", (1, 2)),
    (Vec3, "yzx", (3, 1, 2)),
    (Vec3, "zxy", (2, 3, 1)),
    (Vec3, "xzy", (1, 3, 2)),
    (Vec4, "wzyx", (4, 3, 2, 1)),
    (Vec4, "yzwx", (4, 1, 2, 3)),
    (Vec4, "zwxy", (3, 4, 1, 2)),
    (Vec2i, "yx", (2, 1)),
    (Vec3i, "zxy", (2, 3, 1)),
    (Vec4i, "yxzw", (2, 1, 3, 4)),
    (Vec4i, "wzyx", (4, 3, 2, 1)),
])
def test_assigning_a_vector_to_a_permutation_of_itself_permutes_it(cls, name, result):
    v = cls(*range(1, DIM[cls] + 1))
    setattr(v, name, v)
    assert comps(v) == result


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_self_assignment_equals_assigning_a_copy(cls):
    for name in itertools.permutations(components_of(cls)):
        name = "".join(name)
        v, u = cls(*DISTINCT[cls]), cls(*DISTINCT[cls])
        setattr(v, name, v)
        setattr(u, name, cls(*DISTINCT[cls]))
        assert comps(v) == comps(u) == expected_write(cls, DISTINCT[cls], DISTINCT[cls], name), name


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
def test_writes_copy_all_80_bits(cls):
    w = extended(cls)
    exact_w = exact_components(w)
    for name in itertools.permutations(components_of(cls)):
        name = "".join(name)
        v = cls()
        setattr(v, name, w)
        assert exact_components(v) == list(expected_write(cls, [None] * DIM[cls], exact_w, name))
        u = extended(cls)
        setattr(u, name, u)
        assert exact_components(u) == list(expected_write(cls, [None] * DIM[cls], exact_w, name))
    assert exact_components(w) == exact_w


@pytest.mark.parametrize("cls", INT_CLASSES)
def test_writes_copy_integer_extremes(cls):
    w = cls(*(INT64_MIN, INT64_MAX, -1, 2 ** 40)[:DIM[cls]])
    v = cls()
    name = components_of(cls)[::-1]
    setattr(v, name, w)
    assert comps(v) == comps(w)[::-1]
    assert v is not w


@pytest.mark.parametrize("cls, name, value, type_name", [
    (Vec2, "xy", (1, 2), "tuple"),
    (Vec2, "yx", Vec2i(1, 2), "zelkor._zelkor.Vec2i"),
    (Vec2, "xy", Vec3(1, 2, 3), "zelkor._zelkor.Vec3"),
    (Vec2, "yx", None, "NoneType"),
    (Vec3, "xyz", (1, 2, 3), "tuple"),
    (Vec3, "zyx", Vec3i(1, 2, 3), "zelkor._zelkor.Vec3i"),
    (Vec3, "yzx", Vec2(1, 2), "zelkor._zelkor.Vec2"),
    (Vec3, "yzx", None, "NoneType"),
    (Vec4, "xyzw", None, "NoneType"),
    (Vec4, "wzyx", [1, 2, 3, 4], "list"),
    (Vec4, "wzyx", Vec4i(1, 2, 3, 4), "zelkor._zelkor.Vec4i"),
    (Vec4, "xyzw", Vec3(1, 2, 3), "zelkor._zelkor.Vec3"),
    (Vec4, "xyzw", 1.0, "float"),
    (Vec2i, "yx", None, "NoneType"),
    (Vec2i, "yx", Vec3i(1, 2, 3), "zelkor._zelkor.Vec3i"),
    (Vec3i, "xyz", Vec2i(1, 2), "zelkor._zelkor.Vec2i"),
    (Vec3i, "xyz", Vec3(1.0, 2.0, 3.0), "zelkor._zelkor.Vec3"),
    (Vec4i, "xyzw", (1, 2, 3, 4), "tuple"),
    (Vec4i, "xyzw", Vec4(1, 2, 3, 4), "zelkor._zelkor.Vec4"),
    (Vec4i, "wzyx", iter(Vec4i(1, 2, 3, 4)), "zelkor._zelkor._Vec4iiterator"),
])
def test_value_of_another_class_is_refused(cls, name, value, type_name):
    v = cls(*DISTINCT[cls])
    message = "Argument 'vec' has incorrect type (expected zelkor._zelkor.%s, got %s)" % (cls.__name__, type_name)
    with pytest.raises(TypeError, match=exact(message)) as info:
        setattr(v, name, value)
    assert entries(info) == []
    assert comps(v) == DISTINCT[cls]


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_deleting_a_writable_swizzle_is_refused(cls):
    for name in (components_of(cls), components_of(cls)[::-1]):
        v = cls(*DISTINCT[cls])
        with pytest.raises(NotImplementedError, match=exact("__del__")) as info:
            delattr(v, name)
        assert entries(info) == []
        assert comps(v) == DISTINCT[cls]


# --------------------------------------------------------------------------------------------
# A failed read: the allocation's MemoryError, with the entry naming the source class and the
# property (never the result class).

@pytest.mark.parametrize("cls, name", [
    (Vec2, "xoy"), (Vec2, "yx"), (Vec3, "xzy"), (Vec3, "xyzl"), (Vec4, "lowx"), (Vec4, "xz"),
    (Vec2i, "lxoy"), (Vec3i, "zyxl"), (Vec4i, "lwo"), (Vec4i, "wx"), (Vec4i, "lowx"),
])
def test_failed_allocation_adds_the_entry(cls, name):
    testcapi = pytest.importorskip("_testcapi")
    result = result_class(cls, name)
    v = cls(*DISTINCT[cls])
    held = [result() for _ in range(5000)]  # empties the result class's free list
    with pytest.raises(MemoryError) as info:
        testcapi.set_nomemory(0, 1)  # the next allocation fails, later ones succeed
        try:
            getattr(v, name)
        finally:
            testcapi.remove_mem_hooks()
    assert entries(info) == [("zelkor._zelkor.%s.%s.__get__" % (cls.__name__, name), SOURCE)]
    assert comps(v) == DISTINCT[cls]
    del held


def test_read_from_the_free_list_needs_no_allocator():
    testcapi = pytest.importorskip("_testcapi")
    v = Vec2(1, 2)
    spare = Vec3()
    del spare
    testcapi.set_nomemory(0)  # every allocation fails
    try:
        r = v.xoy
    finally:
        testcapi.remove_mem_hooks()
    assert comps(r) == (1.0, 0.0, 2.0)
