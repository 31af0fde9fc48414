// The swizzle properties of Vec2.
#include "swizzles/accessors.hpp"

namespace zk {

template struct SwizzleGroup<py_float, 2, 2>;
template struct SwizzleGroup<py_float, 2, 3>;
template struct SwizzleGroup<py_float, 2, 4>;

}  // namespace zk
