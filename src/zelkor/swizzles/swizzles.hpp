// Swizzle properties of the vector classes: their count and the entries they add to a class's
// attribute table, between the metric properties and the components.
#pragma once

#include "vectors/layout.hpp"

namespace zk {

template <class T, int N>
struct Swizzles {
    static constexpr int count = 0;
    static PyGetSetDef *fill(PyGetSetDef *out) { return out; }
};

}  // namespace zk
