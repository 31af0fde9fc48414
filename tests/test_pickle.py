"""Pickling, unpickling and copying: reduce values, unpickle functions, state restore, installation."""

import builtins
import copy
import math
import pickle
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

from conftest import (INT64_MAX, INT64_MIN, PICKLE_SOURCE, entries, entry_names, exact, exact_components,
                      exact_fields, transform)
from zelkor import _zelkor
from zelkor._zelkor import (Transform2D, Transform3D, Vec2, Vec2i, Vec3, Vec3i, Vec4, Vec4i, _Vec2iiterator,
                            _Vec2iterator, _Vec3iiterator, _Vec3iterator, _Vec4iiterator, _Vec4iterator)

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


def advanced(vector, steps):
    it = iter(vector)
    for _ in range(steps):
        next(it)
    return it


# One row per class, in registration order: a sample object, the checksum written for its layout
# and its exact state tuple (fields in alphabetical order of their names).
CASES = [
    (Vec2, lambda: Vec2(1.5, -2), 143129834, (1.5, -2.0)),
    (_Vec2iterator, lambda: advanced(Vec2(7.5, -1), 1), 18673557, (1, 7.5, -1.0)),
    (Vec3, lambda: Vec3(1, 2, 3), 891889, (1.0, 2.0, 3.0)),
    (_Vec3iterator, lambda: advanced(Vec3(1, 2, 3), 3), 236313272, (3, 1.0, 2.0, 3.0)),
    (Vec4, lambda: Vec4(1, 2, 3, 4), 98188770, (4.0, 1.0, 2.0, 3.0)),
    (_Vec4iterator, lambda: advanced(Vec4(1, 2, 3, 4), 2), 149243497, (2, 4.0, 1.0, 2.0, 3.0)),
    (Vec2i, lambda: Vec2i(5, -6), 143129834, (5, -6)),
    (_Vec2iiterator, lambda: advanced(Vec2i(5, -6), 1), 18673557, (1, 5, -6)),
    (Vec3i, lambda: Vec3i(1, 2, 3), 891889, (1, 2, 3)),
    (_Vec3iiterator, lambda: advanced(Vec3i(INT64_MIN, 0, INT64_MAX), 0), 236313272, (0, INT64_MIN, 0, INT64_MAX)),
    (Vec4i, lambda: Vec4i(1, 2, 3, 4), 98188770, (4, 1, 2, 3)),
    (_Vec4iiterator, lambda: advanced(Vec4i(1, 2, 3, 4), 4), 149243497, (4, 4, 1, 2, 3)),
    # Transforms travel origin first: ox, oy (oz) before the basis fields.
    (Transform2D, lambda: Transform2D(1, 2, 3, 4, 5, -6), 129829867, (5.0, -6.0, 1.0, 2.0, 3.0, 4.0)),
    (Transform3D, lambda: Transform3D(0.5, 1.5, -2, 2.5, 0.25, 1, -1, 3, 0.75, 4, -5, 6), 140396250,
     (4.0, -5.0, 6.0, 0.5, 1.5, -2.0, 2.5, 0.25, 1.0, -1.0, 3.0, 0.75)),
]
CLASSES = [case[0] for case in CASES]
CHECKSUM = {case[0]: case[2] for case in CASES}
STATE = {case[0]: case[3] for case in CASES}
SAMPLE = {case[0]: case[1] for case in CASES}
ITERATORS = {_Vec2iterator, _Vec3iterator, _Vec4iterator, _Vec2iiterator, _Vec3iiterator, _Vec4iiterator}
TRANSFORMS = {Transform2D, Transform3D}

# The three accepted checksums of each layout (written, then the two also accepted) and the
# layout's mismatch message.
ACCEPTED = {
    "x y": (0x887fcea, 0x73dec59, 0xc8d1ae9),
    "x y z": (0x00d9bf1, 0xa8641f1, 0xa0971f3),
    "w x y z": (0x5da3de2, 0x5ddb5ce, 0x49feeee),
    "index x y": (0x11cef95, 0x53b5c68, 0x51bd4fb),
    "index x y z": (0xe15dab8, 0x8f7327b, 0x6bb2e17),
    "index w x y z": (0x8e54669, 0xef871af, 0x9739772),
    "ox oy xx xy yx yy": (0x7bd0beb, 0x47a24fb, 0x11833a1),
    "ox oy oz xx xy xz yx yy yz zx zy zz": (0x85e46da, 0x250495e, 0x1f20a20),
}
MISMATCH = {
    "x y": "Incompatible checksums (0x%x vs (0x887fcea, 0x73dec59, 0xc8d1ae9) = (x, y))",
    "x y z": "Incompatible checksums (0x%x vs (0x00d9bf1, 0xa8641f1, 0xa0971f3) = (x, y, z))",
    "w x y z": "Incompatible checksums (0x%x vs (0x5da3de2, 0x5ddb5ce, 0x49feeee) = (w, x, y, z))",
    "index x y": "Incompatible checksums (0x%x vs (0x11cef95, 0x53b5c68, 0x51bd4fb) = (index, x, y))",
    "index x y z": "Incompatible checksums (0x%x vs (0xe15dab8, 0x8f7327b, 0x6bb2e17) = (index, x, y, z))",
    "index w x y z":
        "Incompatible checksums (0x%x vs (0x8e54669, 0xef871af, 0x9739772) = (index, w, x, y, z))",
    "ox oy xx xy yx yy":
        "Incompatible checksums (0x%x vs (0x7bd0beb, 0x47a24fb, 0x11833a1) = (ox, oy, xx, xy, yx, yy))",
    "ox oy oz xx xy xz yx yy yz zx zy zz":
        "Incompatible checksums (0x%x vs (0x85e46da, 0x250495e, 0x1f20a20) = "
        "(ox, oy, oz, xx, xy, xz, yx, yy, yz, zx, zy, zz))",
}
LAYOUT = {cls: next(layout for layout, sums in ACCEPTED.items() if sums[0] == CHECKSUM[cls]) for cls in CLASSES}


def unpickler(cls):
    return getattr(_zelkor, "__pyx_unpickle_" + cls.__name__)


def state_of(obj):
    return obj.__reduce__()[1][2]


def change(obj):
    """Changes an object in place: moves a transform, writes the x of a vector or iterator."""
    if type(obj) in TRANSFORMS:
        obj.translate_ip(obj.origin)
    else:
        obj.x = 99


def shown(values):
    """Values with their types and exact text, so 1 and 1.0, or 0.0 and -0.0, differ."""
    return [(type(x), repr(x)) for x in values]


# ---------------------------------------------------------------------------------------------
# Installation and publication.

@pytest.mark.parametrize("cls", CLASSES)
def test_pickle_methods_installed(cls):
    own = vars(cls)
    assert type(own["__reduce__"]).__name__ == type(own["__setstate__"]).__name__ == "method_descriptor"
    assert cls.__reduce__.__name__ == "_pickle_reduce"
    assert cls.__setstate__.__name__ == "_pickle_setstate"
    assert cls.__reduce__.__qualname__ == cls.__name__ + "._pickle_reduce"
    assert cls.__setstate__.__qualname__ == cls.__name__ + "._pickle_setstate"
    assert cls.__reduce__.__doc__ is None and cls.__setstate__.__doc__ is None
    assert not hasattr(cls, "_pickle_reduce") and not hasattr(cls, "_pickle_setstate")
    assert cls.__reduce_ex__ is object.__reduce_ex__
    assert not hasattr(cls, "__copy__") and not hasattr(cls, "__deepcopy__")


def test_unpickle_functions_published_in_registration_order():
    published = [name for name in vars(_zelkor) if name.startswith("__pyx_unpickle_")]
    assert published == ["__pyx_unpickle_" + cls.__name__ for cls in CLASSES]
    names = list(vars(_zelkor))
    assert names.index(published[-1]) < names.index("__test__")
    assert names.index(CLASSES[-1].__name__) < names.index(published[0])
    for cls in CLASSES:
        f = unpickler(cls)
        assert type(f).__name__ == "builtin_function_or_method"
        assert f.__name__ == f.__qualname__ == "__pyx_unpickle_" + cls.__name__
        assert f.__module__ == "zelkor._zelkor"
        assert f.__doc__ is None
        assert f.__self__ is None


# ---------------------------------------------------------------------------------------------
# The reduce value.

@pytest.mark.parametrize("cls", CLASSES)
def test_reduce_value(cls):
    obj = SAMPLE[cls]()
    before = state_of(obj)
    value = obj.__reduce__()
    assert type(value) is tuple and len(value) == 2
    function, args = value
    assert function is unpickler(cls)
    assert type(args) is tuple and len(args) == 3
    assert args[0] is cls
    assert type(args[1]) is int and args[1] == CHECKSUM[cls]
    assert type(args[2]) is tuple
    assert shown(args[2]) == shown(STATE[cls])
    assert state_of(obj) == before  # reading the state changes nothing


@pytest.mark.parametrize("cls, state", [
    (Transform2D, (0.0, 0.0, 1.0, 0.0, 0.0, 1.0)),
    (Transform3D, (0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0)),
])
def test_reduce_value_of_the_identity(cls, state):
    assert cls().__reduce__() == (unpickler(cls), (cls, CHECKSUM[cls], state))


def test_reduce_writes_the_stored_checksum_object():
    assert Vec2(1, 2).__reduce__()[1][1] is Vec2i(3, 4).__reduce__()[1][1]


def test_float_fields_travel_rounded_to_double():
    v = Vec3(1, 0, 0) + 2.0 ** -60  # x holds 1 + 2**-60, which no double holds
    assert exact_components(v)[0] != 1
    state = state_of(v)
    assert shown(state) == shown((1.0, 2.0 ** -60, 2.0 ** -60))
    for restored in (pickle.loads(pickle.dumps(v)), copy.copy(v), copy.deepcopy(v)):
        assert exact_components(restored) == [1, 2.0 ** -60, 2.0 ** -60]


def test_transform_fields_travel_rounded_to_double():
    # A transform compares its fields exactly, so it equals its copy only when every field was a double.
    fields = [1 + np.longdouble(2) ** -60] + [0.5] * 11
    t = transform(Transform3D, fields)
    assert exact_fields(t) == fields and exact_fields(t)[0] != 1
    assert shown(state_of(t)) == shown((0.5,) * 3 + (1.0,) + (0.5,) * 8)
    for restored in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t)):
        assert exact_fields(restored) == [1] + [0.5] * 11
        assert restored != t


def test_special_floats_travel_as_themselves():
    restored = pickle.loads(pickle.dumps(Vec4(math.inf, -math.inf, math.nan, -0.0)))
    x, y, z, w = restored.x, restored.y, restored.z, restored.w
    assert (x, y) == (math.inf, -math.inf)
    assert math.isnan(z)
    assert w == 0 and math.copysign(1, w) == -1


@pytest.mark.parametrize("cls", [Vec2i, Vec3i, Vec4i])
def test_integer_fields_travel_over_the_whole_range(cls):
    v = cls(INT64_MIN, INT64_MAX, *[-1] * (len(cls()) - 2))
    assert state_of(pickle.loads(pickle.dumps(v))) == state_of(v)


# ---------------------------------------------------------------------------------------------
# Round trips and copies.

@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("cls", CLASSES)
def test_round_trip(cls, protocol):
    obj = SAMPLE[cls]()
    restored = pickle.loads(pickle.dumps(obj, protocol))
    assert type(restored) is cls and restored is not obj
    assert shown(state_of(restored)) == shown(STATE[cls])
    if cls not in ITERATORS:
        assert restored == obj


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
@pytest.mark.parametrize("cls", CLASSES)
def test_copies_are_new_and_independent(cls, copier):
    obj = SAMPLE[cls]()
    duplicate = copier(obj)
    assert type(duplicate) is cls and duplicate is not obj
    assert shown(state_of(duplicate)) == shown(STATE[cls])
    change(duplicate)
    assert shown(state_of(duplicate)) != shown(STATE[cls])
    assert shown(state_of(obj)) == shown(STATE[cls])


def test_iterator_copy_continues_where_the_source_stood():
    it = advanced(Vec4i(1, 2, 3, 4), 1)
    twin = copy.copy(it)
    assert next(it) == 2
    assert list(twin) == [2, 3, 4]
    assert list(it) == [3, 4]


def test_exhausted_iterator_travels_exhausted():
    it = advanced(Vec3(1, 2, 3), 3)
    assert state_of(it)[0] == 3
    restored = pickle.loads(pickle.dumps(it))
    assert state_of(restored)[0] == 3
    assert list(restored) == []


@pytest.mark.parametrize("index", [-32768, -1, 3, 4, 32767])
def test_any_iterator_position_travels_and_ends_iteration_outside_the_components(index):
    it = _zelkor.__pyx_unpickle__Vec3iterator(_Vec3iterator, 236313272, (index, 1.0, 2.0, 3.0))
    restored = pickle.loads(pickle.dumps(it))
    assert state_of(restored)[0] == index
    with pytest.raises(StopIteration):
        next(restored)
    with pytest.raises(StopIteration):
        restored.__next__()
    assert state_of(restored)[0] == index  # an ended iteration leaves the position alone


def test_round_trip_between_processes(tmp_path):
    # Every protocol's pickle of every sample is written by one interpreter and read by another,
    # which has only the module (not this file) imported.
    write = textwrap.dedent("""\
        import pickle, sys
        sys.path.insert(0, sys.argv[2])
        from test_pickle import CASES
        samples = [make() for _, make, _, _ in CASES]
        with open(sys.argv[1], "wb") as f:
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                pickle.dump(samples, f, protocol)
        """)
    read = textwrap.dedent("""\
        import pickle, sys
        with open(sys.argv[1], "rb") as f:
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                print([(type(o).__name__, o.__reduce__()[1][2]) for o in pickle.load(f)])
        """)
    data = tmp_path / "samples.pickle"
    for code in (write, read):
        done = subprocess.run([sys.executable, "-c", code, str(data), str(Path(__file__).parent)],
                              cwd=tmp_path, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
    expected = repr([(cls.__name__, STATE[cls]) for cls in CLASSES])
    assert done.stdout.splitlines() == [expected] * len(PROTOCOLS)


# ---------------------------------------------------------------------------------------------
# Unpickle functions.

@pytest.mark.parametrize("cls", CLASSES)
def test_unpickle_without_state_gives_zero_fields(cls):
    obj = unpickler(cls)(cls, CHECKSUM[cls], None)
    assert type(obj) is cls
    assert all(x == 0 for x in state_of(obj))
    if cls in ITERATORS:
        assert list(obj) == [0] * (len(state_of(obj)) - 1)


@pytest.mark.parametrize("cls", CLASSES)
def test_every_accepted_checksum_of_the_layout(cls):
    for checksum in ACCEPTED[LAYOUT[cls]]:
        assert shown(state_of(unpickler(cls)(cls, checksum, STATE[cls]))) == shown(STATE[cls])


@pytest.mark.parametrize("checksum", [143129834, 143129834.99, 121498713, 210574057])
def test_checksum_goes_through_the_integer_conversion(checksum):
    # Vec2i shares the layout of Vec2; a float checksum truncates toward zero.
    assert state_of(_zelkor.__pyx_unpickle_Vec2i(Vec2i, checksum, (1, 2))) == (1, 2)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("checksum, shown_as", [(True, "1"), (-1, "-1"), (0, "0"), (2 ** 31 - 1, "7fffffff"),
                                                (-2 ** 31, "-80000000"), (0x887fceb, "887fceb")])
def test_checksum_mismatch(cls, checksum, shown_as):
    with pytest.raises(pickle.PickleError) as info:
        unpickler(cls)(cls, checksum, STATE[cls])
    assert type(info.value) is pickle.PickleError
    assert str(info.value) == MISMATCH[LAYOUT[cls]].replace("%x", shown_as)
    assert entries(info) == [("zelkor._zelkor.__pyx_unpickle_" + cls.__name__, PICKLE_SOURCE)]


def test_checksum_of_another_layout_is_refused():
    with pytest.raises(pickle.PickleError, match=exact(MISMATCH["x y z"] % 143129834)):
        _zelkor.__pyx_unpickle_Vec3(Vec3, 143129834, (1.0, 2.0))


def test_pickle_error_is_imported_at_each_mismatch(monkeypatch):
    class Replacement(Exception):
        pass
    fake = type(sys)("pickle")
    fake.PickleError = Replacement
    monkeypatch.setitem(sys.modules, "pickle", fake)
    with pytest.raises(Replacement, match=exact(MISMATCH["x y"] % 0)):
        _zelkor.__pyx_unpickle_Vec2(Vec2, 0, None)


@pytest.mark.parametrize("checksum, exc, message", [
    (2 ** 31, OverflowError, "Python int too large to convert to C long"),
    (-2 ** 31 - 1, OverflowError, "Python int too large to convert to C long"),
    ("143129834", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
    (math.nan, ValueError, "cannot convert float NaN to integer"),
])
def test_checksum_conversion_errors(checksum, exc, message):
    with pytest.raises(exc, match=exact(message)) as info:
        _zelkor.__pyx_unpickle_Vec2(Vec2, checksum, (1.0, 2.0))
    assert entry_names(info) == ["zelkor._zelkor.__pyx_unpickle_Vec2"]


class Point(tuple):
    pass


class Plain:
    pass


def interpreter_new_error(cls, given):
    with pytest.raises(TypeError) as info:
        cls.__new__(given)
    return str(info.value)


# A foreign class is refused by the class's own __new__, also one whose objects have the same
# size, and a non-class too: nothing is ever allocated with this module's layout for them.
@pytest.mark.parametrize("cls, given", [
    (Vec2i, Vec2), (Vec2, Vec2i), (Vec2, Vec3), (Vec3, int), (Vec3, Plain), (Vec4, tuple), (Vec2, object),
    (_Vec2iterator, Vec2), (_Vec3iiterator, _Vec3iterator), (Vec3, "Vec3"), (Vec2, None), (Vec3, type),
    (Transform2D, Transform3D), (Transform3D, Transform2D), (Transform3D, Vec4), (Transform2D, None),
])
def test_class_is_checked_through_its_new(cls, given):
    with pytest.raises(TypeError, match=exact(interpreter_new_error(cls, given))) as info:
        unpickler(cls)(given, CHECKSUM[cls], STATE[cls])
    assert entry_names(info) == ["zelkor._zelkor.__pyx_unpickle_" + cls.__name__]


def test_unpickle_function_holds_its_registered_class(monkeypatch):
    monkeypatch.setattr(_zelkor, "Vec2", Vec2i)
    assert type(_zelkor.__pyx_unpickle_Vec2(Vec2, 143129834, (1.0, 2.0))) is Vec2
    with pytest.raises(TypeError):
        _zelkor.__pyx_unpickle_Vec2(_zelkor.Vec2, 143129834, (1.0, 2.0))


def test_checksum_is_tested_before_class_and_state():
    with pytest.raises(pickle.PickleError, match=exact(MISMATCH["x y z"] % 0)):
        _zelkor.__pyx_unpickle_Vec3(int, 0, "state")


def test_class_is_tested_before_state():
    with pytest.raises(TypeError, match=exact(interpreter_new_error(Vec3, int))):
        _zelkor.__pyx_unpickle_Vec3(int, 891889, "state")


@pytest.mark.parametrize("state, type_name", [([1.0, 2.0], "list"), (Point((1.0, 2.0)), "Point"),
                                              ("xy", "str"), (Vec2(1, 2), "zelkor._zelkor.Vec2")])
def test_state_must_be_exactly_a_tuple(state, type_name):
    with pytest.raises(TypeError, match=exact("Expected tuple, got " + type_name)) as info:
        _zelkor.__pyx_unpickle_Vec2(Vec2, 143129834, state)
    assert entry_names(info) == ["zelkor._zelkor.__pyx_unpickle_Vec2"]


@pytest.mark.parametrize("kwargs", [
    dict(__pyx_type=Vec2, __pyx_checksum=143129834, __pyx_state=(1.0, 2.0)),
    dict(__pyx_state=(1.0, 2.0), __pyx_checksum=143129834, __pyx_type=Vec2),
])
def test_unpickle_parameters_by_keyword(kwargs):
    assert _zelkor.__pyx_unpickle_Vec2(**kwargs) == Vec2(1, 2)
    assert _zelkor.__pyx_unpickle_Vec2(Vec2, __pyx_state=(1.0, 2.0), __pyx_checksum=143129834) == Vec2(1, 2)


U2 = "__pyx_unpickle_Vec2"


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, U2 + "() takes exactly 3 positional arguments (0 given)"),
    ((Vec2,), {}, U2 + "() takes exactly 3 positional arguments (1 given)"),
    ((Vec2, 143129834, None, None), {}, U2 + "() takes exactly 3 positional arguments (4 given)"),
    ((Vec2, 143129834, None, None), dict(__pyx_state=None), U2 + "() takes exactly 3 positional arguments (4 given)"),
    ((Vec2,), dict(__pyx_state=None), U2 + "() takes exactly 3 positional arguments (1 given)"),
    ((), dict(__pyx_type=Vec2, __pyx_state=None), U2 + "() takes exactly 3 positional arguments (1 given)"),
    ((Vec2, 143129834, None), dict(__pyx_type=Vec2), U2 + "() got multiple values for keyword argument '__pyx_type'"),
    ((Vec2, 143129834), dict(__pyx_state=None, state=None), U2 + "() got an unexpected keyword argument 'state'"),
    ((Vec2, 143129834, None), dict(other=1, __pyx_checksum=1),
     U2 + "() got an unexpected keyword argument 'other'"),
])
def test_unpickle_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError, match=exact(message)) as info:
        _zelkor.__pyx_unpickle_Vec2(*args, **kwargs)
    assert entries(info) == [("zelkor._zelkor." + U2, PICKLE_SOURCE)]


def test_argument_errors_come_before_the_checksum():
    with pytest.raises(TypeError, match="takes exactly 3"):
        _zelkor.__pyx_unpickle_Vec2(Vec2, 0)


def test_state_item_error_adds_the_restore_entry_inside_the_unpickle_entry():
    with pytest.raises(TypeError) as info:
        _zelkor.__pyx_unpickle_Vec2(Vec2, 143129834, (1.0, "2"))
    assert entries(info) == [("zelkor._zelkor.__pyx_unpickle_Vec2", PICKLE_SOURCE),
                             ("zelkor._zelkor.__pyx_unpickle_Vec2__set_state", PICKLE_SOURCE)]


# ---------------------------------------------------------------------------------------------
# State restore, through __setstate__ and the unpickle functions alike.

def set_state(cls, state, target=None):
    """Restores `state` into an existing object (given, or a zero object of `cls`) through
    __setstate__, and into a new object through the unpickle function: both must agree."""
    target = target if target is not None else unpickler(cls)(cls, CHECKSUM[cls], None)
    assert target.__setstate__(state) is None
    made = unpickler(cls)(cls, CHECKSUM[cls], state)
    assert state_of(made) == state_of(target)
    return target


@pytest.mark.parametrize("cls", CLASSES)
def test_setstate_writes_every_field(cls):
    obj = set_state(cls, STATE[cls])
    assert shown(state_of(obj)) == shown(STATE[cls])


def test_setstate_examples():
    assert state_of(set_state(Vec4i, (4, 1, 2, 3))) == (4, 1, 2, 3)
    v = set_state(Vec4i, (4, 1, 2, 3))
    assert (v.x, v.y, v.z, v.w) == (1, 2, 3, 4)
    it = set_state(_Vec2iterator, (2, 7.5, -1.0))
    assert (it.x, it.y) == (7.5, -1.0)
    assert list(it) == []
    v = Vec2(9, 9)
    assert v.__setstate__((3.0, 4.0)) is None
    assert v == Vec2(3, 4)
    assert Vec2.__setstate__(v, __pyx_state=(5.0, 6.0)) is None
    assert v == Vec2(5, 6)


class Floaty:
    def __float__(self):
        return 0.25


class Inty:
    def __int__(self):
        return 7


@pytest.mark.parametrize("cls, state, expected", [
    (Vec2i, (2.9, -2.9), (2, -2)),
    (Vec2i, (True, False), (1, 0)),
    (Vec2, (2 ** 53 + 1, True), (2.0 ** 53, 1.0)),
    (Vec3, (1, 2.5, -0.0), (1.0, 2.5, -0.0)),
    (_Vec2iiterator, (1.9, 7, 8), (1, 7, 8)),
    (_Vec2iterator, (True, 1, 2), (1, 1.0, 2.0)),
    (Vec2, (1.0, 2.0, "extra", None, object()), (1.0, 2.0)),  # items after the fields are ignored
    (Transform2D, (1, -2, 2 ** 53 + 1, True, Floaty(), 0.5, "extra"), (1.0, -2.0, 2.0 ** 53, 1.0, 0.25, 0.5)),
])
def test_state_items_are_converted(cls, state, expected):
    assert shown(state_of(set_state(cls, state))) == shown(expected)


def test_state_items_through_their_conversion_methods():
    assert state_of(set_state(Vec2, (Floaty(), Floaty()))) == (0.25, 0.25)
    assert state_of(set_state(Vec2i, (Inty(), Inty()))) == (7, 7)
    assert state_of(set_state(_Vec3iterator, (Inty(), 0.0, 0.0, 0.0))) == (7, 0.0, 0.0, 0.0)


@pytest.mark.parametrize("cls, state, exc, message", [
    (Vec2i, (1, 2 ** 63), OverflowError, None),
    (Vec2i, (1, "5"), TypeError, "an integer is required"),
    (Vec2i, (1, None), TypeError, "an integer is required"),
    (Vec2, (1.0, "2"), TypeError, None),
    (Vec2, (1.0, 10 ** 400), OverflowError, None),
    (_Vec2iterator, (40000, 1.0, 2.0), OverflowError, "value too large to convert to short"),
    (_Vec2iterator, (-40000, 1.0, 2.0), OverflowError, "value too large to convert to short"),
    (_Vec2iiterator, (2 ** 31, 1, 2), OverflowError, "Python int too large to convert to C long"),
    (_Vec2iiterator, ("0", 1, 2), TypeError, "an integer is required"),
    (Transform2D, (1.0, None, 1.0, 0.0, 0.0, 1.0), TypeError, None),
    (Transform3D, (0.0,) * 11 + ("1",), TypeError, None),
])
def test_state_item_errors(cls, state, exc, message):
    for restore in (lambda: cls.__new__(cls).__setstate__(state),
                    lambda: unpickler(cls)(cls, CHECKSUM[cls], state)):
        with pytest.raises(exc, match=None if message is None else exact(message)) as info:
            restore()
        assert entry_names(info)[-1] == "zelkor._zelkor.__pyx_unpickle_%s__set_state" % cls.__name__


def test_failed_restore_keeps_the_fields_written_before_the_failing_item():
    v = Vec3(7, 8, 9)
    with pytest.raises(TypeError):
        v.__setstate__((1.0, "2", 3.0))
    assert state_of(v) == (1.0, 8.0, 9.0)
    it = advanced(Vec2i(5, 6), 1)
    with pytest.raises(OverflowError):
        it.__setstate__((0, 1, 2 ** 64))
    assert state_of(it) == (0, 1, 6)
    t = Transform2D(1, 2, 3, 4, 5, 6)
    with pytest.raises(TypeError):
        t.__setstate__((10.0, 20.0, 30.0, "xy", 50.0, 60.0))
    assert state_of(t) == (10.0, 20.0, 30.0, 2.0, 3.0, 4.0)  # ox, oy, xx written; xy, yx, yy kept


@pytest.mark.parametrize("cls", CLASSES)
def test_short_state_is_refused_before_anything_is_written(cls):
    obj = SAMPLE[cls]()
    for length in range(len(STATE[cls])):
        short = tuple(range(100, 100 + length))
        with pytest.raises(IndexError, match=exact("tuple index out of range")) as info:
            obj.__setstate__(short)
        assert entries(info) == [("zelkor._zelkor.%s._pickle_setstate" % cls.__name__, PICKLE_SOURCE),
                                 ("zelkor._zelkor.__pyx_unpickle_%s__set_state" % cls.__name__, PICKLE_SOURCE)]
        with pytest.raises(IndexError, match=exact("tuple index out of range")):
            unpickler(cls)(cls, CHECKSUM[cls], short)
    assert shown(state_of(obj)) == shown(STATE[cls])


@pytest.mark.parametrize("state, message", [
    (None, "'NoneType' object is not subscriptable"),
    ([3.0, 4.0], "Expected tuple, got list"),
    (Point((3.0, 4.0)), "Expected tuple, got Point"),
    ({}, "Expected tuple, got dict"),
])
def test_setstate_refuses_anything_but_a_tuple(state, message):
    v = Vec2(1, 2)
    with pytest.raises(TypeError, match=exact(message)) as info:
        v.__setstate__(state)
    assert v == Vec2(1, 2)
    expected = ["zelkor._zelkor.Vec2._pickle_setstate"]
    if state is None:
        expected.append("zelkor._zelkor.__pyx_unpickle_Vec2__set_state")
    assert entry_names(info) == expected


S = "_pickle_setstate"


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, S + "() takes exactly 1 positional argument (0 given)"),
    (((1.0, 2.0), None), {}, S + "() takes exactly 1 positional argument (2 given)"),
    (((1.0, 2.0), None), dict(__pyx_state=None), S + "() takes exactly 1 positional argument (2 given)"),
    ((), dict(state=(1.0, 2.0)), S + "() takes exactly 1 positional argument (0 given)"),
    (((1.0, 2.0),), dict(__pyx_state=None), S + "() got multiple values for keyword argument '__pyx_state'"),
    (((1.0, 2.0),), dict(state=None), S + "() got an unexpected keyword argument 'state'"),
    ((), dict(__pyx_state=(1.0, 2.0), state=None), S + "() got an unexpected keyword argument 'state'"),
])
def test_setstate_argument_errors(args, kwargs, message):
    v = Vec2(7, 8)
    with pytest.raises(TypeError, match=exact(message)) as info:
        v.__setstate__(*args, **kwargs)
    assert entries(info) == [("zelkor._zelkor.Vec2." + S, PICKLE_SOURCE)]
    assert v == Vec2(7, 8)


def test_setstate_applies_only_to_its_own_class():
    with pytest.raises(TypeError, match="doesn't apply to a 'zelkor._zelkor.Vec3' object"):
        Vec2.__setstate__(Vec3(1, 2, 3), (1.0, 2.0))
    with pytest.raises(TypeError, match="doesn't apply to a 'tuple' object"):
        Vec4i.__setstate__((1, 2, 3, 4), (1, 2, 3, 4))
    with pytest.raises(TypeError, match="doesn't apply to a 'zelkor._zelkor.Vec2' object"):
        Vec2i.__reduce__(Vec2(1, 2))


# ---------------------------------------------------------------------------------------------
# The pickling method.

@pytest.mark.parametrize("call, message", [
    (lambda v: v.__reduce__(1), "_pickle_reduce() takes exactly 0 positional arguments (1 given)"),
    (lambda v: v.__reduce__(1, 2), "_pickle_reduce() takes exactly 0 positional arguments (2 given)"),
    (lambda v: v.__reduce__(protocol=2), "_pickle_reduce() got an unexpected keyword argument 'protocol'"),
    (lambda v: v.__reduce__(1, protocol=2), "_pickle_reduce() takes exactly 0 positional arguments (1 given)"),
])
def test_reduce_argument_errors_add_no_entry(call, message):
    with pytest.raises(TypeError, match=exact(message)) as info:
        call(Vec3(1, 2, 3))
    assert entries(info) == []


def test_reduce_looks_up_the_unpickle_function_at_each_call(monkeypatch):
    v = Vec3(1, 2, 3)
    original = _zelkor.__pyx_unpickle_Vec3
    assert v.__reduce__()[0] is original
    monkeypatch.delattr(_zelkor, "__pyx_unpickle_Vec3")
    with pytest.raises(NameError, match=exact("name '__pyx_unpickle_Vec3' is not defined")) as info:
        v.__reduce__()
    assert entries(info) == [("zelkor._zelkor.Vec3._pickle_reduce", PICKLE_SOURCE)]
    with pytest.raises(NameError):
        pickle.dumps(v)
    # Then the builtins, then the module again, whatever is bound there.
    monkeypatch.setattr(builtins, "__pyx_unpickle_Vec3", len, raising=False)
    assert v.__reduce__()[0] is len
    monkeypatch.setattr(_zelkor, "__pyx_unpickle_Vec3", print, raising=False)
    assert v.__reduce__()[0] is print
    monkeypatch.setattr(_zelkor, "__pyx_unpickle_Vec3", original)
    assert v.__reduce__()[0] is original
    assert pickle.loads(pickle.dumps(v)) == v
