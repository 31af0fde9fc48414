// The two- and three-letter swizzle properties of Vec4i (results Vec2i and Vec3i).
#include "swizzles/accessors.hpp"

namespace zk {

template struct SwizzleGroup<py_int, 4, 2>;
template struct SwizzleGroup<py_int, 4, 3>;

}  // namespace zk
