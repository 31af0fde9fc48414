"""A short tour of zelkor's vector and transform types."""

import copy
import math
import pickle

from zelkor import Transform2D, Transform3D, Vec2, Vec3, Vec3i

a = Vec3(1, 2, 3)
b = Vec3(Vec2(4, 5), 6)
print("a =", a, " b =", b)
print("a + b =", a + b, " a * 2 =", a * 2, " b / 4 =", b / 4)
print("a @ b =", a @ b, " a ^ b =", a ^ b)
print("|a| =", a.length, " a.normalized =", a.normalized)
print("distance a-b =", a | b)

# Extended precision: 1 + 2**-60 is kept inside the vector, and rounded to double on reading.
tiny = (Vec3(1, 0, 0) + 2.0 ** -60) - 1
print("(1 + 2**-60) - 1 =", tiny.x)

# Integer vectors hold signed 64-bit components and wrap around.
i = Vec3i(2 ** 63 - 1, 7, -7)
print("Vec3i wraps:", i + 1, " truncating division:", Vec3i(7, -7, 9) / 2)

# Swizzles build new vectors from named components and the constants o (0) and l (1).
print("a.zyx =", a.zyx, " a.xy =", a.xy, " a.xzol =", a.xzol)
p = Vec2(1, 2)
p.yx = p  # every component is read before any is written: a swap
print("after p.yx = p:", p)

x, y, z = a
print("unpacked:", x, y, z, " hashable:", {a: "a"}[Vec3(1, 2, 3)])

# Affine transforms: basis vectors and origin in extended precision; `T * v` maps a point,
# `T @ U` applies U first and then T, `~T` inverts.
turn = Transform2D.rotating(math.pi / 2, origin=Vec2(10, 0))
stretch = Transform2D.scaling(Vec2(2, 3))
both = turn @ stretch
print("stretch, then turn and move:")
print(both)
print("both * (1, 1) =", both * Vec2(1, 1), " undone:", ~both * (both * Vec2(1, 1)))
print("rotation", both.rotation, "scale", both.scale, "determinant", both.determinant)
spin = Transform3D.rotating(Vec3(0, 0, 1), math.pi / 2)
print("3D quarter turn about z maps x to", spin * Vec3(1, 0, 0), " and v * T gives", Vec3(0, 1, 0) * spin)

# Pickles and copies: float fields travel as doubles, iterators with their position. A transform
# compares exactly, so a copy of one whose fields need more than a double is close but not equal.
a2, i2, spin2 = pickle.loads(pickle.dumps([a, i, spin]))
print("pickled and loaded:", a2, i2, " transform close:", spin2.is_close(spin), " equal:", spin2 == spin)
print("a copied transform of doubles is equal:", copy.copy(stretch) == stretch)
it = iter(a)
next(it)
print("copied iterator continues at:", list(copy.copy(it)), " the original too:", list(it))
