// Swizzle properties of the vector classes: their count and the entries they add to a class's
// attribute table, between the metric properties and the components.
//
// The entries of one name length M of one class form a group, cut into chunks of up to
// swizzle_chunk names. A chunk's fill() is defined in swizzles/accessors.hpp, which only the
// swizzle source files include: the thousands of accessors are compiled there (see SwizzleShare),
// and everywhere else fill() is only declared.
#pragma once

#include <utility>

#include "vectors/layout.hpp"

namespace zk {

constexpr int ipow(int base, int exp) { return exp == 0 ? 1 : base * ipow(base, exp - 1); }

// The M-letter swizzles of an N-component class: words over its N component letters and the two
// constant letters that hold at least one component letter.
constexpr int swizzle_count(int N, int M) { return ipow(N + 2, M) - ipow(2, M); }

inline constexpr int swizzle_chunk = 64;
constexpr int chunk_count(int N, int M) { return (swizzle_count(N, M) + swizzle_chunk - 1) / swizzle_chunk; }

// Chunk C of the group of M-letter names of the N-component class over T.
template <class T, int N, int M, int C>
struct SwizzleChunk {
    // Writes the chunk's entries in attribute-table order and returns the next free entry.
    static PyGetSetDef *fill(PyGetSetDef *out);
};

template <class T, int N>
struct Swizzles {
    static constexpr int count = swizzle_count(N, 2) + swizzle_count(N, 3) + swizzle_count(N, 4);
    static PyGetSetDef *fill(PyGetSetDef *out) {
        out = fill_group<2>(out);
        out = fill_group<3>(out);
        return fill_group<4>(out);
    }
    template <int M>
    static PyGetSetDef *fill_group(PyGetSetDef *out) {
        [&]<int... C>(std::integer_sequence<int, C...>) {
            ((out = SwizzleChunk<T, N, M, C>::fill(out)), ...);
        }(std::make_integer_sequence<int, chunk_count(N, M)>{});
        return out;
    }
};

}  // namespace zk
