// The swizzle properties of Vec2i.
#include "swizzles/accessors.hpp"

namespace zk {

template struct SwizzleGroup<py_int, 2, 2>;
template struct SwizzleGroup<py_int, 2, 3>;
template struct SwizzleGroup<py_int, 2, 4>;

}  // namespace zk
