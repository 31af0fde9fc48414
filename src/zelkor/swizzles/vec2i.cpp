// The swizzle properties of Vec2i.
#include "swizzles/accessors.hpp"

template struct zk::SwizzleShare<zk::py_int, 2, 2, 4, ZK_SWIZZLE_PART, ZK_SWIZZLE_PARTS>;
