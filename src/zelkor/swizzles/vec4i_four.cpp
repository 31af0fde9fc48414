// The four-letter swizzle properties of Vec4i, its writable swizzles among them.
#include "swizzles/accessors.hpp"

namespace zk {

template struct SwizzleGroup<py_int, 4, 4>;

}  // namespace zk
