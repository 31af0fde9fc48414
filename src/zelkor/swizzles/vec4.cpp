// The swizzle properties of Vec4.
#include "swizzles/accessors.hpp"

template struct zk::SwizzleShare<zk::py_float, 4, 2, 4, ZK_SWIZZLE_PART, ZK_SWIZZLE_PARTS>;
