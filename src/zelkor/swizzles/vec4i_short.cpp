// The two- and three-letter swizzle properties of Vec4i (results Vec2i and Vec3i).
#include "swizzles/accessors.hpp"

template struct zk::SwizzleShare<zk::py_int, 4, 2, 3, ZK_SWIZZLE_PART, ZK_SWIZZLE_PARTS>;
