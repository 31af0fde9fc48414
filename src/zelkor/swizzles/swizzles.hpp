// Swizzle properties of the vector classes: their count and the entries they add to a class's
// attribute table, between the metric properties and the components.
//
// The entries of one name length M of one class form a group, SwizzleGroup<T, N, M>. Its fill()
// is defined in swizzles/accessors.hpp and instantiated explicitly in the class's own source file,
// so the thousands of accessors are compiled there (in parallel with each other) and not in every
// file that includes vector.hpp.
#pragma once

#include "vectors/layout.hpp"

namespace zk {

constexpr int ipow(int base, int exp) { return exp == 0 ? 1 : base * ipow(base, exp - 1); }

// The M-letter swizzles of an N-component class: words over its N component letters and the two
// constant letters that hold at least one component letter.
constexpr int swizzle_count(int N, int M) { return ipow(N + 2, M) - ipow(2, M); }

template <class T, int N, int M>
struct SwizzleGroup {
    static constexpr int count = swizzle_count(N, M);
    // Writes the group's entries in attribute-table order and returns the next free entry.
    static PyGetSetDef *fill(PyGetSetDef *out);
};

template <class T, int N>
struct Swizzles {
    static constexpr int count =
        SwizzleGroup<T, N, 2>::count + SwizzleGroup<T, N, 3>::count + SwizzleGroup<T, N, 4>::count;
    static PyGetSetDef *fill(PyGetSetDef *out) {
        out = SwizzleGroup<T, N, 2>::fill(out);
        out = SwizzleGroup<T, N, 3>::fill(out);
        return SwizzleGroup<T, N, 4>::fill(out);
    }
};

// Instantiated in the swizzle source files only.
#define ZK_SWIZZLE_GROUP(T, N, M) extern template struct SwizzleGroup<T, N, M>;
#define ZK_SWIZZLE_CLASS(T, N) ZK_SWIZZLE_GROUP(T, N, 2) ZK_SWIZZLE_GROUP(T, N, 3) ZK_SWIZZLE_GROUP(T, N, 4)
ZK_SWIZZLE_CLASS(py_float, 2)
ZK_SWIZZLE_CLASS(py_float, 3)
ZK_SWIZZLE_CLASS(py_float, 4)
ZK_SWIZZLE_CLASS(py_int, 2)
ZK_SWIZZLE_CLASS(py_int, 3)
ZK_SWIZZLE_CLASS(py_int, 4)
#undef ZK_SWIZZLE_CLASS
#undef ZK_SWIZZLE_GROUP

}  // namespace zk
