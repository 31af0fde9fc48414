"""Vector iterators: snapshot, stepping, length hint, components, class behaviour."""

import gc
import math
import operator
import weakref

import pytest

from conftest import ALL_CLASSES, DIM, FLOAT_CLASSES, INT_CLASSES, LETTERS, entry_names, exact
from zelkor import _zelkor
from zelkor._zelkor import (Vec2, Vec2i, Vec3, Vec3i, Vec4, Vec4i, _Vec2iiterator, _Vec2iterator,
                            _Vec3iiterator, _Vec3iterator, _Vec4iiterator, _Vec4iterator)

ITERATOR_OF = {Vec2: _Vec2iterator, Vec3: _Vec3iterator, Vec4: _Vec4iterator,
               Vec2i: _Vec2iiterator, Vec3i: _Vec3iiterator, Vec4i: _Vec4iiterator}


def sample(cls):
    return cls(*range(1, DIM[cls] + 1))


def values(cls):
    kind = float if cls in FLOAT_CLASSES else int
    return [kind(i) for i in range(1, DIM[cls] + 1)]


def shown(seq):
    return [(type(x), repr(x)) for x in seq]


# ---------------------------------------------------------------------------------------------
# Iterating over vectors.

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_yields_components_in_order_with_their_type(cls):
    assert shown(list(sample(cls))) == shown(values(cls))
    it = iter(sample(cls))
    assert type(it) is ITERATOR_OF[cls]
    assert shown(next(it) for _ in range(DIM[cls])) == shown(values(cls))


def test_documented_iteration_uses():
    assert list(Vec3(1, 2, 3)) == [1.0, 2.0, 3.0]
    assert shown(list(Vec3i(1, 2, 3))) == shown([1, 2, 3])
    x, y = Vec2(5, 6)
    assert shown([x, y]) == shown([5.0, 6.0])
    assert 2.0 in Vec2(1, 2)
    assert 3 not in Vec2i(1, 2)
    assert [c for c in Vec4i(-1, 0, 2 ** 63 - 1, -2 ** 63)] == [-1, 0, 2 ** 63 - 1, -2 ** 63]


def test_float_components_are_yielded_rounded_to_double():
    v = Vec2(1, 0) + Vec2(2.0 ** -60, 0)
    assert next(iter(v)) == 1.0 == v.x
    assert shown(list(-Vec2(0, math.inf))) == shown([-0.0, -math.inf])
    assert math.isnan(list(Vec3(math.nan, 0, 0))[0])


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_snapshot_is_independent_of_the_vector(cls):
    v = sample(cls)
    it = iter(v)
    for letter in LETTERS[:DIM[cls]]:
        setattr(v, letter, 9)
    assert shown(list(it)) == shown(values(cls))
    # And the other way: changing the iterator leaves the vector alone.
    v = sample(cls)
    it = iter(v)
    it.x = 7
    assert v.x == values(cls)[0]
    assert next(it) == 7


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_each_iteration_makes_a_new_iterator(cls):
    v = sample(cls)
    a, b = iter(v), iter(v)
    assert a is not b
    next(a)
    assert shown(list(b)) == shown(values(cls))
    assert shown(list(a)) == shown(values(cls)[1:])


# ---------------------------------------------------------------------------------------------
# The end of the iteration.

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_exhausted_iterator_stays_exhausted(cls):
    it = iter(sample(cls))
    assert len(list(it)) == DIM[cls]
    for _ in range(3):
        with pytest.raises(StopIteration) as ei:
            next(it)
        assert ei.value.args == ()
        assert entry_names(ei) == []
    assert next(it, None) is None
    with pytest.raises(StopIteration) as ei:
        it.__next__()
    assert ei.value.args == ()
    ran = False
    for _ in it:
        ran = True
    assert not ran
    # Assigning a component after the end brings nothing back.
    it.x = 5
    assert next(it, "end") == "end"


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_next_method_takes_the_same_step(cls):
    it = iter(sample(cls))
    got = [it.__next__() for _ in range(DIM[cls])]
    assert shown(got) == shown(values(cls))
    with pytest.raises(StopIteration):
        it.__next__()
    # The class carries its own method, not the interpreter's generic wrapper of the slot.
    assert type(vars(ITERATOR_OF[cls])["__next__"]).__name__ == "method_descriptor"


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_next_method_takes_no_arguments(cls):
    it = iter(sample(cls))
    with pytest.raises(TypeError) as ei:
        it.__next__(1)
    assert entry_names(ei) == []
    assert next(it) == values(cls)[0]


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_iter_of_an_iterator_is_itself(cls):
    it = iter(sample(cls))
    assert iter(it) is it
    assert it.__iter__() is it
    next(it)
    assert iter(it) is it
    assert shown(list(iter(it))) == shown(values(cls)[1:])


# ---------------------------------------------------------------------------------------------
# __length_hint__.

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_length_hint_is_always_n(cls):
    n = DIM[cls]
    it = iter(sample(cls))
    for _ in range(n + 2):
        hint = it.__length_hint__()
        assert type(hint) is int and hint == n
        assert operator.length_hint(it) == n
        next(it, None)
    assert operator.length_hint(iter(Vec4())) == 4
    assert ITERATOR_OF[cls]().__length_hint__() == n


@pytest.mark.parametrize("call, message", [
    (lambda it: it.__length_hint__(1),
     "__length_hint__() takes exactly 0 positional arguments (1 given)"),
    (lambda it: it.__length_hint__(1, 2),
     "__length_hint__() takes exactly 0 positional arguments (2 given)"),
    (lambda it: it.__length_hint__(None, a=1),
     "__length_hint__() takes exactly 0 positional arguments (1 given)"),
    (lambda it: it.__length_hint__(a=1),
     "__length_hint__() got an unexpected keyword argument 'a'"),
    (lambda it: it.__length_hint__(b=1, a=2),
     "__length_hint__() got an unexpected keyword argument 'b'"),
])
@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_length_hint_argument_errors(cls, call, message):
    it = iter(sample(cls))
    with pytest.raises(TypeError, match=exact(message)) as ei:
        call(it)
    assert entry_names(ei) == []
    assert next(it) == values(cls)[0]


# ---------------------------------------------------------------------------------------------
# Component properties.

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_components_are_readable_and_writable(cls):
    n = DIM[cls]
    it = iter(sample(cls))
    assert shown(getattr(it, c) for c in LETTERS[:n]) == shown(values(cls))
    setattr(it, LETTERS[n - 1], 40)
    assert shown(list(it)) == shown(values(cls)[:-1] + [type(values(cls)[0])(40)])
    # Read after the loop, and written after the component was yielded.
    assert getattr(it, LETTERS[n - 1]) == 40
    it.x = 50
    assert it.x == 50
    for missing in LETTERS[n:]:
        assert not hasattr(it, missing)


def test_documented_component_assignment():
    it = iter(Vec2(1, 2))
    it.y = 7
    assert list(it) == [1.0, 7.0]
    assert it.x == 1.0


def test_assigning_a_yielded_component_changes_nothing_later():
    it = iter(Vec3i(1, 2, 3))
    assert next(it) == 1
    it.x = 100
    assert list(it) == [2, 3]


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_component_order_in_the_class(cls):
    names = [k for k in vars(ITERATOR_OF[cls]) if k in LETTERS]
    assert names == list(LETTERS[:DIM[cls]])


class OnlyIndex:
    def __index__(self):
        return 2


class IntReturnsBool:
    def __int__(self):
        return True


@pytest.mark.parametrize("cls", FLOAT_CLASSES)
@pytest.mark.parametrize("value, expected", [(3, 3.0), (True, 1.0), (OnlyIndex(), 2.0),
                                             (-0.0, -0.0), (2.5, 2.5), (math.inf, math.inf)])
def test_float_component_assignment_converts(cls, value, expected):
    it = iter(cls())
    it.y = value
    assert shown([it.y]) == shown([expected])


@pytest.mark.parametrize("cls", INT_CLASSES)
@pytest.mark.parametrize("value, expected", [(2.9, 2), (-2.9, -2), (True, 1), (2 ** 63 - 1, 2 ** 63 - 1),
                                             (-2 ** 63, -2 ** 63)])
def test_int_component_assignment_converts(cls, value, expected):
    it = iter(cls())
    it.y = value
    assert shown([it.y]) == shown([expected])


def test_int_component_from_int_returning_bool_warns():
    it = iter(Vec2i())
    with pytest.warns(DeprecationWarning, match="^__int__ returned non-int \\(type bool\\)"):
        it.x = IntReturnsBool()
    assert it.x == 1


@pytest.mark.parametrize("cls, value, error, message", [
    (Vec2i, 2 ** 63, OverflowError, None),
    (Vec3i, -2 ** 63 - 1, OverflowError, None),
    (Vec4i, "5", TypeError, "an integer is required"),
    (Vec2i, None, TypeError, "an integer is required"),
    (Vec3i, OnlyIndex(), TypeError, "an integer is required"),
    (Vec4i, math.nan, ValueError, None),
    (Vec2, "3", TypeError, None),
    (Vec3, 10 ** 400, OverflowError, None),
    (Vec4, None, TypeError, None),
])
def test_refused_component_assignment(cls, value, error, message):
    it = iter(sample(cls))
    letter = LETTERS[DIM[cls] - 1]
    with pytest.raises(error, match=None if message is None else exact(message)) as ei:
        setattr(it, letter, value)
    assert entry_names(ei) == ["zelkor._zelkor.%s.%s.__set__" % (ITERATOR_OF[cls].__name__, letter)]
    assert getattr(it, letter) == values(cls)[-1]
    assert shown(list(it)) == shown(values(cls))


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_deleting_a_component_is_refused(cls):
    it = iter(sample(cls))
    for letter in LETTERS[:DIM[cls]]:
        with pytest.raises(NotImplementedError, match=exact("__del__")) as ei:
            delattr(it, letter)
        assert entry_names(ei) == []
    assert shown(list(it)) == shown(values(cls))


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_index_is_no_attribute(cls):
    it = iter(sample(cls))
    with pytest.raises(AttributeError):
        it.index
    with pytest.raises(AttributeError):
        it.index = 1
    with pytest.raises(AttributeError):
        del it.index
    assert shown(list(it)) == shown(values(cls))


# ---------------------------------------------------------------------------------------------
# The iterator classes.

@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_calling_the_class_makes_a_fresh_iterator(cls):
    it_cls = ITERATOR_OF[cls]
    zero = 0.0 if cls in FLOAT_CLASSES else 0
    for it in (it_cls(), it_cls(1, 2, 3), it_cls(5, key="ignored")):
        assert type(it) is it_cls
        assert shown(list(it)) == shown([zero] * DIM[cls])


def test_documented_direct_calls():
    assert shown(list(_Vec2iterator())) == shown([0.0, 0.0])
    assert shown(list(_Vec4iiterator())) == shown([0, 0, 0, 0])
    assert shown(list(_Vec3iterator(1, 2, 3))) == shown([0.0, 0.0, 0.0])


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_class_names_and_publication(cls):
    it_cls = ITERATOR_OF[cls]
    name = "_%siterator" % cls.__name__
    assert it_cls.__name__ == name
    assert "%s.%s" % (it_cls.__module__, it_cls.__qualname__) == "zelkor._zelkor." + name
    assert getattr(_zelkor, name) is it_cls


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_identity_equality_hash_and_text(cls):
    v = sample(cls)
    a, b = iter(v), iter(v)
    assert a == a and not (a != a)
    assert a != b and not (a == b)
    assert hash(a) == object.__hash__(a)
    assert {a: 1, b: 2}[a] == 1
    with pytest.raises(TypeError):
        a < b
    text = repr(a)
    assert text.startswith("<zelkor._zelkor._%siterator object at 0x" % cls.__name__)
    assert str(a) == text


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_class_flags(cls):
    it_cls = ITERATOR_OF[cls]
    it = it_cls()
    with pytest.raises(TypeError):
        type("Sub", (it_cls,), {})
    with pytest.raises(AttributeError):
        it.other = 1
    with pytest.raises(TypeError):
        weakref.ref(it)
    assert not gc.is_tracked(it)
    assert "__pyx_vtable__" not in vars(it_cls)
    assert not hasattr(it, "is_close")


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_no_docstrings(cls):
    it_cls = ITERATOR_OF[cls]
    assert it_cls.__doc__ is None
    assert it_cls.__next__.__doc__ is None
    assert it_cls.__length_hint__.__doc__ is None
    for letter in LETTERS[:DIM[cls]]:
        assert vars(it_cls)[letter].__doc__ is None
