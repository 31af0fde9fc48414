"""Transform classes as objects: registration, allocation and free lists, class records,
constructors, length and the C-level method tables."""

import ctypes
import gc
import types
import weakref

import numpy as np
import pytest

import zelkor._zelkor as zmod
from conftest import SPECIAL_DOUBLES, entry_names, exact, exact_fields, special_doubles, stored_bits, transform
from zelkor._zelkor import Transform2D, Transform3D, Vec2, Vec2i, Vec3, Vec3i

TRANSFORMS = [Transform2D, Transform3D]
NFIELDS = {Transform2D: 6, Transform3D: 12}
VEC = {Transform2D: Vec2, Transform3D: Vec3}
IDENTITY = {Transform2D: [1, 0, 0, 1, 0, 0], Transform3D: [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}
# Fields with no symmetry between basis vectors and components.
SAMPLE = {Transform2D: [1, 2, 3, 4, 5, 6], Transform3D: [1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13]}
THIRD = np.longdouble(1) / np.longdouble(3)  # not a double


def fields(t):
    return [float(f) for f in exact_fields(t)]


def capsule_pointer(cls):
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype = ctypes.c_void_p
    get.argtypes = [ctypes.py_object, ctypes.c_char_p]
    return get(cls.__dict__["__pyx_vtable__"], None)


def vtab_of(obj):
    return ctypes.c_void_p.from_address(id(obj) + object.__basicsize__).value


# --------------------------------------------------------------------------------------------
# Registration.

def test_published_after_the_vectors_and_iterators():
    names = [n for n in zmod.__dict__ if isinstance(getattr(zmod, n), type)]
    assert names[-2:] == ["Transform2D", "Transform3D"]
    assert len(names) == 14
    assert zmod.Transform2D is Transform2D


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_class_record(cls):
    assert cls.__module__ == "zelkor._zelkor"
    assert repr(cls) == "<class 'zelkor._zelkor.%s'>" % cls.__name__
    assert cls.__doc__ is None
    assert type(cls.__dict__["__pyx_vtable__"]).__name__ == "PyCapsule"
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    t = cls()
    with pytest.raises(AttributeError):
        t.foo = 1
    with pytest.raises(TypeError):
        weakref.ref(t)
    assert not gc.is_tracked(t)


@pytest.mark.parametrize("cls, attributes", [
    (Transform2D, ["x", "y", "origin", "determinant", "rotation", "scale"]),
    (Transform3D, ["x", "y", "z", "origin", "determinant"]),
])
def test_attribute_table_order(cls, attributes):
    found = [k for k, v in vars(cls).items() if isinstance(v, types.GetSetDescriptorType)]
    assert found == attributes


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_method_table_order(cls):
    # (__repr__ stands among them too, but its slot wrapper came into the dictionary first.)
    expected = ["translating", "rotating", "scaling", "is_close", "translate_ip", "translated",
                "rotate_ip", "rotated", "scale_ip", "scaled"]
    assert [k for k in vars(cls) if k in expected] == expected


@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("name", ["translating", "rotating", "scaling"])
def test_factories_are_static_methods(cls, name):
    entry = cls.__dict__[name]
    assert type(entry) is staticmethod
    function = getattr(cls, name)
    assert type(function) is types.BuiltinFunctionType
    assert function is entry.__func__
    assert function.__self__ is None
    assert function.__name__ == name
    assert function.__module__ == "zelkor._zelkor"
    assert getattr(cls(), name) is function


# --------------------------------------------------------------------------------------------
# Allocation.

@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("args", [(), (1, 2, 3), ("anything",)])
def test_new_gives_zero_fields_not_identity(cls, args):
    t = cls.__new__(cls, *args)
    assert type(t) is cls
    assert fields(t) == [0.0] * NFIELDS[cls]


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_free_list_holds_1024_and_reuses_last_in_first_out(cls):
    held = [cls(*SAMPLE[cls]) for _ in range(1500)]  # empties the list whatever was in it
    ids = [id(t) for t in held]
    for i in range(len(held)):
        held[i] = None  # released in order 0, 1, 2, ...
    again = [cls.__new__(cls) for _ in range(1500)]
    assert [id(t) for t in again[:1024]] == ids[1023::-1]
    assert all(fields(t) == [0.0] * NFIELDS[cls] for t in again)


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_results_reuse_released_objects_and_refer_to_the_class_table(cls):
    a = cls(*SAMPLE[cls])
    b = cls()
    released = id(b)
    del b
    results = [a @ a]
    assert id(results[0]) == released
    results += [~a, a.translated(VEC[cls]()), cls.translating(VEC[cls]()), cls.__new__(cls)]
    assert all(vtab_of(r) == capsule_pointer(cls) for r in results + [a])
    # a @ a ran no constructor: its fields are the composition's, not the identity.
    assert results[0] == a @ a


# --------------------------------------------------------------------------------------------
# Constructors.

@pytest.mark.parametrize("cls", TRANSFORMS)
def test_number_form(cls):
    assert fields(cls(*SAMPLE[cls])) == SAMPLE[cls]
    floats = [0.1 * k - 0.25 for k in range(NFIELDS[cls])]
    assert exact_fields(cls(*floats)) == [np.longdouble(f) for f in floats]
    t = cls(*floats)
    t.__init__(*SAMPLE[cls])
    assert fields(t) == SAMPLE[cls]
    values = [True] + [0] * (NFIELDS[cls] - 1)
    assert fields(cls(*values))[0] == 1.0


class FloatSub(float):
    pass


class IntSub(int):
    pass


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_numbers_pass_through_a_double(cls):
    values = [2 ** 53 + 1, FloatSub(0.1), IntSub(-3)] + [0] * (NFIELDS[cls] - 3)
    got = exact_fields(cls(*values))
    assert got[:3] == [np.longdouble(2.0 ** 53), np.longdouble(0.1), np.longdouble(-3)]


@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("shift", range(len(SPECIAL_DOUBLES)))
def test_floats_are_stored_as_exact_extended_values(cls, shift):
    # A call giving every field as a float builds the stored format from each double's bits; one
    # float subclass among the arguments sends the whole call down the general conversion; the
    # vector and copy forms copy the bits.
    n, vec = NFIELDS[cls], VEC[cls]
    dim = n // len(cls())
    values, expected = special_doubles(n, shift)
    t = cls(*values)
    assert stored_bits(t, n) == expected
    assert stored_bits(cls(*values[:-1], FloatSub(values[-1])), n) == expected
    assert stored_bits(cls(t), n) == expected
    assert stored_bits(cls(*(vec(*values[k:k + dim]) for k in range(0, n, dim))), n) == expected


def test_vector_form_copies_extended_components():
    x, y, o = Vec2(1, 2) / 3, Vec2(3, 4), Vec2(5, 6) / 3
    t = Transform2D(x, y, o)
    assert exact_fields(t)[0] == THIRD
    assert t.x == x and t.y == y and t.origin == o
    t3 = Transform3D(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 10) / 3, Vec3(11, 12, 13))
    assert exact_fields(t3)[6] == np.longdouble(7) / 3
    assert fields(t3)[9:] == [11.0, 12.0, 13.0]


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_copy_form_is_exact_and_independent(cls):
    t = transform(cls, [THIRD * k for k in range(1, NFIELDS[cls] + 1)])
    c = cls(t)
    assert c is not t and exact_fields(c) == exact_fields(t)
    t.x = VEC[cls]()
    assert exact_fields(c)[0] == THIRD


@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("count", [0, 1, 3])
def test_identity_form(cls, count):
    assert fields(cls(*[None] * count)) == IDENTITY[cls]


P2 = {
    "2": "The 2th parameter expected float | int | Vec2 | Transform2D | None, got ",
    "3": "The 3th parameter expected float | int | Vec2 | None, got ",
    "4": "The 4th parameter expected float | int | Vec2 | None, got ",
    "5": "The 5th parameter expected float | int | None, got ",
    "6": "The 6th parameter expected float | int | None, got ",
    "7": "The 7th parameter expected float | int | None, got ",
}
P3 = {
    "2": "The 2th parameter expected float | int | Vec3 | Transform3D | None, got ",
    "3": "The 3th parameter expected float | int | Vec3 | None, got ",
    "4": "The 4th parameter expected float | int | Vec3 | None, got ",
    "5": "The 5th parameter expected float | int | Vec3 | None, got ",
}
P3.update({str(k): "The %dth parameter expected float | int | None, got " % k for k in range(6, 14)})


@pytest.mark.parametrize("cls, args, text", [
    (Transform2D, (1, 2), P2["4"] + "None"),
    (Transform2D, (Vec2(1, 0), Vec2(0, 1)), P2["4"] + "None"),
    (Transform2D, (Vec2(1, 0), 1.0, Vec2(0, 0)), P2["3"] + "1.0"),
    (Transform2D, (None, 1), P2["3"] + "1"),
    (Transform2D, ("abc",), P2["2"] + "abc"),
    (Transform2D, (Vec2i(1, 0),), P2["2"] + "Vec2i(1, 0)"),
    (Transform2D, (Transform3D(),), P2["2"] + repr(Transform3D())),
    (Transform2D, (1, 2, 3, 4, 5, "x"), P2["7"] + "x"),
    (Transform2D, (10 ** 400, 2, 3, 4, 5, "x"), P2["7"] + "x"),  # tests before conversions
    (Transform2D, (1, 2, 3, 4, 5, None), P2["7"] + "None"),
    (Transform2D, (1, 2, 3, Vec2(), 5, 6), P2["5"] + "Vec2(0.0, 0.0)"),
    (Transform2D, (Vec2(), Vec2(), Vec2(), 1), P2["5"] + "1"),
    (Transform2D, (Vec2(), Vec2(), Vec2(), None, None, 0.5), P2["7"] + "0.5"),
    (Transform2D, (Transform2D(), None, 2), P2["4"] + "2"),
    (Transform2D, (1.5j,), P2["2"] + "1.5j"),
    (Transform3D, (Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)), P3["5"] + "None"),
    (Transform3D, (Vec3(), Vec3(), Vec3(), Vec3(), Vec3()), P3["6"] + "Vec3(0.0, 0.0, 0.0)"),
    (Transform3D, (Vec3(), Vec3(), Vec2(), Vec3()), P3["4"] + "Vec2(0.0, 0.0)"),
    (Transform3D, tuple(range(11)), P3["13"] + "None"),
    (Transform3D, tuple(range(9)) + (True, "y", 1), P3["12"] + "y"),
    (Transform3D, (Vec3i(),), P3["2"] + "Vec3i(0, 0, 0)"),
    (Transform3D, (None,) * 8 + (0,), P3["10"] + "0"),
])
def test_constructor_misfits(cls, args, text):
    with pytest.raises(TypeError, match=exact(text)) as ei:
        cls(*args)
    assert entry_names(ei) == ["zelkor._zelkor.%s.__init__" % cls.__name__]


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_constructor_arity_and_keywords(cls):
    n = NFIELDS[cls]
    with pytest.raises(TypeError, match=exact("__init__() takes at most %d positional arguments (%d given)" % (n, n + 1))) as ei:
        cls(*range(n + 1))
    assert entry_names(ei) == ["zelkor._zelkor.%s.__init__" % cls.__name__]
    with pytest.raises(TypeError, match=exact("__init__() got an unexpected keyword argument 'p0'")) as ei:
        cls(*range(n + 1), p0=1)
    assert entry_names(ei) == ["zelkor._zelkor.%s.__init__" % cls.__name__]
    with pytest.raises(TypeError, match=exact("__init__() keywords must be strings")) as ei:
        cls(**{1: 2})
    assert entry_names(ei) == ["zelkor._zelkor.%s.__init__" % cls.__name__]


class BadFloat(float):
    pass


@pytest.mark.parametrize("cls", TRANSFORMS)
@pytest.mark.parametrize("bad, exc", [(10 ** 400, OverflowError)])
def test_failed_conversion_keeps_fields(cls, bad, exc):
    t = transform(cls, [THIRD * k for k in range(1, NFIELDS[cls] + 1)])
    before = exact_fields(t)
    with pytest.raises(exc) as ei:
        t.__init__(*([1] * (NFIELDS[cls] - 1) + [bad]))
    assert entry_names(ei) == ["zelkor._zelkor.%s.__init__" % cls.__name__]
    assert exact_fields(t) == before
    with pytest.raises(TypeError):
        t.__init__(1, 2)
    assert exact_fields(t) == before
    t.__init__()
    assert fields(t) == IDENTITY[cls]


@pytest.mark.parametrize("cls, n", [(Transform2D, 3), (Transform3D, 4)])
def test_length_and_truth(cls, n):
    zero = cls.__new__(cls)
    assert len(zero) == n and len(cls(*SAMPLE[cls])) == n
    assert bool(zero) is True


# --------------------------------------------------------------------------------------------
# C-level method tables, called through the capsule as another compiled module would.

OBJ = ctypes.py_object
LD = ctypes.c_longdouble


def slot(cls, index, restype, *argtypes):
    address = ctypes.c_void_p.from_address(capsule_pointer(cls) + index * ctypes.sizeof(ctypes.c_void_p)).value
    return ctypes.CFUNCTYPE(restype, *argtypes)(address)


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_constructor_slots(cls):
    n, d = NFIELDS[cls], len(VEC[cls]())
    t = cls(*SAMPLE[cls])
    slot(cls, 0, None, OBJ)(t)
    assert fields(t) == IDENTITY[cls]
    t = cls(*SAMPLE[cls])
    slot(cls, 1, None, OBJ)(t)
    assert fields(t) == IDENTITY[cls]
    slot(cls, 2, None, OBJ, *[LD] * n)(t, *[LD(v) for v in SAMPLE[cls]])
    assert fields(t) == SAMPLE[cls]
    parts = [VEC[cls](*SAMPLE[cls][k:k + d]) / 3 for k in range(0, n, d)]
    slot(cls, 3, None, OBJ, *[OBJ] * (d + 1))(t, *parts)
    assert exact_fields(t) == [np.longdouble(v) / 3 for v in SAMPLE[cls]]
    source = cls(*SAMPLE[cls])
    slot(cls, 4, None, OBJ, OBJ)(t, source)
    assert exact_fields(t) == exact_fields(source)
    copied = slot(cls, 5, OBJ, OBJ)(source)
    assert type(copied) is cls and copied is not source and copied == source


@pytest.mark.parametrize("cls", TRANSFORMS)
def test_arithmetic_slots(cls):
    d = len(VEC[cls]())
    t = cls(*SAMPLE[cls])
    p = [1.5, -2.0, 0.25][:d]
    for c in range(d):
        basis = sum(p[j] * t[j][c] for j in range(d))
        assert slot(cls, 6 + 2 * c, LD, OBJ, *[LD] * d)(t, *map(LD, p)) == basis  # tdotx, tdoty, ...
        assert slot(cls, 7 + 2 * c, LD, OBJ, *[LD] * d)(t, *map(LD, p)) == basis + t[d][c]  # mulx, ...
    base = 6 + 2 * d
    v = VEC[cls](*p)
    assert slot(cls, base, OBJ, OBJ, OBJ)(t, v) == t * v
    u = cls(*reversed(SAMPLE[cls]))
    assert slot(cls, base + 1, OBJ, OBJ, OBJ)(t, u) == t @ u
    assert slot(cls, base + 2, LD, OBJ)(t) == t.determinant


def test_rotation_and_scale_slots_of_transform2d():
    t = Transform2D(0, 2, 3, 0, 5, 6)  # x = (0, 2), y = (3, 0): mirrored
    assert slot(Transform2D, 13, LD, OBJ)(t) == t.rotation
    assert slot(Transform2D, 15, LD, OBJ)(t) == 2.0
    assert slot(Transform2D, 16, LD, OBJ)(t) == -3.0
    slot(Transform2D, 17, None, OBJ, LD)(t, 4)
    assert t.x == Vec2(0, 4)
    # The C-level set_scale_y rescales y by the requested length as it is, without M6's flip.
    slot(Transform2D, 18, None, OBJ, LD)(t, 6)
    assert t.y == Vec2(6, 0)
    slot(Transform2D, 14, None, OBJ, LD)(t, 0)
    assert fields(t) == [4.0, 0.0, 0.0, -6.0, 5.0, 6.0]
