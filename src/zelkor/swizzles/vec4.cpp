// The swizzle properties of Vec4.
#include "swizzles/accessors.hpp"

namespace zk {

template struct SwizzleGroup<py_float, 4, 2>;
template struct SwizzleGroup<py_float, 4, 3>;
template struct SwizzleGroup<py_float, 4, 4>;

}  // namespace zk
