// The swizzle properties of Vec2.
#include "swizzles/accessors.hpp"

template struct zk::SwizzleShare<zk::py_float, 2, 2, 4, ZK_SWIZZLE_PART, ZK_SWIZZLE_PARTS>;
