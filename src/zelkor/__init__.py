"""Small fixed-size geometry value types: extended-precision float vectors, 64-bit integer
vectors and affine transforms, implemented in the compiled module ``zelkor._zelkor``."""

from zelkor._zelkor import Vec2, Vec3, Vec4, Vec2i, Vec3i, Vec4i, Transform2D, Transform3D  # noqa: F401

__all__ = ["Vec2", "Vec3", "Vec4", "Vec2i", "Vec3i", "Vec4i", "Transform2D", "Transform3D"]
