"""The C-level method tables published as __pyx_vtable__, called the way another compiled module
would call them: through the capsule's pointer, slot by slot."""

import ctypes

import pytest

from zelkor._zelkor import Vec2, Vec2i, Vec3, Vec3i, Vec4, Vec4i

PyCapsule_GetPointer = ctypes.pythonapi.PyCapsule_GetPointer
PyCapsule_GetPointer.restype = ctypes.c_void_p
PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]

OBJ = ctypes.py_object
LD = ctypes.c_longdouble
I64 = ctypes.c_int64


def slot(cls, index, restype, *argtypes):
    table = PyCapsule_GetPointer(cls.__dict__["__pyx_vtable__"], None)
    address = ctypes.c_void_p.from_address(table + index * ctypes.sizeof(ctypes.c_void_p)).value
    return ctypes.CFUNCTYPE(restype, *argtypes)(address)


def scalar(cls):
    return I64 if cls in (Vec2i, Vec3i, Vec4i) else LD


# Constructor variants: (class, slot, argument builder, expected components)
CTOR_CASES = [
    (Vec2, 0, lambda: (), (0, 0)),
    (Vec2, 1, lambda: (LD(2.5),), (2.5, 2.5)),
    (Vec2, 2, lambda: (Vec2i(3, -4),), (3, -4)),
    (Vec2, 3, lambda: (Vec2(5, 6),), (5, 6)),
    (Vec2, 4, lambda: (LD(1), LD(2)), (1, 2)),
    (Vec3, 4, lambda: (LD(1), Vec2(2, 3)), (1, 2, 3)),
    (Vec3, 5, lambda: (Vec2(1, 2), LD(3)), (1, 2, 3)),
    (Vec3, 6, lambda: (LD(1), LD(2), LD(3)), (1, 2, 3)),
    (Vec4, 4, lambda: (LD(1), Vec3(2, 3, 4)), (1, 2, 3, 4)),
    (Vec4, 5, lambda: (Vec2(1, 2), Vec2(3, 4)), (1, 2, 3, 4)),
    (Vec4, 6, lambda: (Vec3(1, 2, 3), LD(4)), (1, 2, 3, 4)),
    (Vec4, 7, lambda: (LD(1), LD(2), Vec2(3, 4)), (1, 2, 3, 4)),
    (Vec4, 8, lambda: (LD(1), Vec2(2, 3), LD(4)), (1, 2, 3, 4)),
    (Vec4, 9, lambda: (Vec2(1, 2), LD(3), LD(4)), (1, 2, 3, 4)),
    (Vec4, 10, lambda: (LD(1), LD(2), LD(3), LD(4)), (1, 2, 3, 4)),
    (Vec3i, 2, lambda: (Vec3(1.9, -1.9, 2.5),), (1, -1, 2)),
    (Vec4i, 10, lambda: (I64(1), I64(2), I64(3), I64(-4)), (1, 2, 3, -4)),
]


@pytest.mark.parametrize("cls, index, build, expected", CTOR_CASES)
def test_constructor_variants_write_in_slot_order(cls, index, build, expected):
    v = cls(*([7] * len(expected)))
    args = build()
    types = [OBJ] + [type(a) if isinstance(a, (LD, I64)) else OBJ for a in args]
    slot(cls, index, None, *types)(v, *args)
    assert tuple(v) == expected


def test_integer_truncation_variant_cannot_fail():
    # The C-level variant has no error path: NaN gives 0 and out-of-range values saturate.
    v = Vec2i(5, 5)
    slot(Vec2i, 2, None, OBJ, OBJ)(v, Vec2(float("nan"), 1e300))
    assert tuple(v) == (0, 2 ** 63 - 1)


# First arithmetic slot of each class, and whether it has the transform variant.
FIRST_ARITH = {Vec2: 5, Vec2i: 5, Vec3: 7, Vec3i: 7, Vec4: 11, Vec4i: 11}
ARITH = ["add", "iadd", "sub", "isub", "mul", "imul"]


@pytest.mark.parametrize("cls", [Vec2, Vec3, Vec4, Vec2i, Vec3i, Vec4i])
def test_arithmetic_variants_in_slot_order(cls):
    base = FIRST_ARITH[cls]
    n = len(cls())
    a_vals, b_vals = list(range(10, 10 + n)), list(range(1, 1 + n))
    ops = {"add": lambda p, q: p + q, "sub": lambda p, q: p - q, "mul": lambda p, q: p * q}
    index = base
    for name in ARITH:
        op = ops[name.lstrip("i")]
        for variant in (0, 1):
            a, b = cls(*a_vals), cls(*b_vals)
            other, argtype = (b, OBJ) if variant == 0 else (scalar(cls)(3), scalar(cls))
            result = slot(cls, index, OBJ, OBJ, argtype)(a, other)
            expected = [op(p, q) for p, q in zip(a_vals, b_vals if variant == 0 else [3] * n)]
            assert list(result) == expected, (name, variant)
            if name.startswith("i"):
                assert result is a
            else:
                assert result is not a and list(a) == a_vals
            index += 1
    if n < 4:
        index += 1  # the transform variant of mul
    a = cls(*[12] * n)
    for name, variant in [("truediv", 0), ("truediv", 1), ("itruediv", 0), ("itruediv", 1)]:
        other, argtype = (cls(*[4] * n), OBJ) if variant == 0 else (scalar(cls)(4), scalar(cls))
        result = slot(cls, index, OBJ, OBJ, argtype)(a, other)
        assert list(result) == [3] * n
        assert (result is a) == name.startswith("i")
        a = cls(*[12] * n)
        index += 1
