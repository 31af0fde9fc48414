// The swizzle properties of Vec3i.
#include "swizzles/accessors.hpp"

namespace zk {

template struct SwizzleGroup<py_int, 3, 2>;
template struct SwizzleGroup<py_int, 3, 3>;
template struct SwizzleGroup<py_int, 3, 4>;

}  // namespace zk
