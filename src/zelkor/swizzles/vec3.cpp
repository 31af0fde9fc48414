// The swizzle properties of Vec3.
#include "swizzles/accessors.hpp"

namespace zk {

template struct SwizzleGroup<py_float, 3, 2>;
template struct SwizzleGroup<py_float, 3, 3>;
template struct SwizzleGroup<py_float, 3, 4>;

}  // namespace zk
