// The four-letter swizzle properties of Vec4i, its writable swizzles among them.
#include "swizzles/accessors.hpp"

template struct zk::SwizzleShare<zk::py_int, 4, 4, 4, ZK_SWIZZLE_PART, ZK_SWIZZLE_PARTS>;
