// The one mechanism behind every swizzle property of every vector class. For a class of N
// components and a name length M, the names are enumerated at compile time in attribute-table
// order, and each name gets its own read accessor (and, for a permutation of all component
// letters, its own write accessor) as a template instantiation with its letters fixed. Nothing
// looks at a name while a property is read or written.
//
// Included only by the swizzle source files, one per class (two for Vec4i).
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "swizzles/swizzles.hpp"
#include "vectors/vector.hpp"

namespace zk {

// Letter codes: 0 to 3 name the components x, y, z, w; the constants follow.
inline constexpr int letter_o = 4;  // the constant 0
inline constexpr int letter_l = 5;  // the constant 1
inline constexpr char letter_char[] = "xyzwol";

struct SwizzleName {
    std::uint8_t letter[4];  // codes, `length` of them used
    std::uint8_t length;
    char name[5];            // the attribute name
};

// The alphabet of an N-component class in its order: the component letters, then o, then l.
constexpr int alphabet_code(int N, int digit) { return digit < N ? digit : letter_o + (digit - N); }

// Every M-letter word over the alphabet that holds a component letter, in lexicographic order
// over the alphabet order: the words counted as base-(N + 2) numerals, first letter most
// significant, the constant-only ones left out.
template <int N, int M>
constexpr auto swizzle_names() {
    constexpr int base = N + 2;
    std::array<SwizzleName, swizzle_count(N, M)> out{};
    int n = 0;
    for (int k = 0; k < ipow(base, M); ++k) {
        SwizzleName s{};
        s.length = M;
        bool has_component = false;
        for (int i = M - 1, rest = k; i >= 0; --i, rest /= base) {
            s.letter[i] = (std::uint8_t)alphabet_code(N, rest % base);
            has_component |= s.letter[i] < letter_o;
        }
        if (!has_component) continue;
        for (int i = 0; i < M; ++i) s.name[i] = letter_char[s.letter[i]];
        out[n++] = s;
    }
    return out;
}

// A permutation of all N component letters (the identity order included) is writable.
constexpr bool is_writable(int N, const SwizzleName &s) {
    if (s.length != N) return false;
    unsigned seen = 0;
    for (int i = 0; i < s.length; ++i) {
        if (s.letter[i] >= N) return false;
        seen |= 1u << s.letter[i];
    }
    return seen == (1u << N) - 1;
}

// Stores the value of letter L into a result component: a source component whole (every stored
// bit of an extended value, never through a double), or the constant +0 or 1.
template <int L, class T>
inline void put(T &dst, const T *src) {
    if constexpr (L < letter_o)
        std::memcpy(&dst, &src[L], sizeof(T));
    else
        dst = L == letter_o ? T(0) : T(1);
}

// A failed read: the allocation's MemoryError gets the entry "<class>.<name>.__get__".
[[gnu::cold, gnu::noinline]] inline PyObject *swizzle_read_failed(const char *owner, const char *name,
                                                                  int line) {
    char op[16];
    std::snprintf(op, sizeof op, "%s.__get__", name);
    add_traceback(owner, op, line);
    return nullptr;
}

template <class T, int N, int M>
struct SwizzleAccessors {
    using Source = Vec<T, N>;
    using Result = Vec<T, M>;
    static constexpr auto names = swizzle_names<N, M>();

    // A new vector of the name's length from the result class's allocation (no __init__), which
    // is inlined here, whatever the size of the file.
    template <int I>
    [[gnu::flatten]] static PyObject *get(PyObject *self, void *) {
        constexpr const std::uint8_t *L = names[I].letter;
        typename Result::Object *r = Result::alloc();
        if (!r) return swizzle_read_failed(Source::name(), names[I].name, __LINE__);
        const T *s = Source::cast(self)->c;
        put<L[0]>(r->c[0], s);
        put<L[1]>(r->c[1], s);
        if constexpr (M > 2) put<L[2]>(r->c[2], s);
        if constexpr (M > 3) put<L[3]>(r->c[3], s);
        return reinterpret_cast<PyObject *>(r);
    }

    // Component i of `vec` goes into the target component that letter i names. All components of
    // `vec` are read before the first write, so assigning a vector to a permutation of itself
    // permutes it (`v.yx = v` swaps x and y).
    template <int I>
    static int set(PyObject *self, PyObject *value, void *) {
        if (!value) return refuse_deletion();
        if (!typed_ok(value, &Source::type, "vec")) return -1;
        T v[N];
        std::memcpy(v, Source::cast(value)->c, sizeof v);
        T *d = Source::cast(self)->c;
        constexpr const std::uint8_t *L = names[I].letter;
        [&]<int... J>(std::integer_sequence<int, J...>) {
            (std::memcpy(&d[L[J]], &v[J], sizeof(T)), ...);
        }(std::make_integer_sequence<int, N>{});
        return 0;
    }

    template <int I>
    static constexpr PyGetSetDef entry() {
        if constexpr (is_writable(N, names[I]))
            return {names[I].name, get<I>, set<I>, nullptr, nullptr};
        else
            return {names[I].name, get<I>, nullptr, nullptr, nullptr};
    }
    template <int First, int... I>
    static constexpr std::array<PyGetSetDef, sizeof...(I)> make_table(std::integer_sequence<int, I...>) {
        return {{entry<First + I>()...}};
    }
    template <int C>
    static constexpr auto chunk_table = make_table<C * swizzle_chunk>(
        std::make_integer_sequence<int, std::min(swizzle_chunk, (int)names.size() - C * swizzle_chunk)>{});
};

template <class T, int N, int M, int C>
PyGetSetDef *SwizzleChunk<T, N, M, C>::fill(PyGetSetDef *out) {
    constexpr auto &table = SwizzleAccessors<T, N, M>::template chunk_table<C>;
    return std::copy(table.begin(), table.end(), out);
}

// A swizzle source file names its class and groups in one explicit instantiation of
// SwizzleShare, passing ZK_SWIZZLE_PART and ZK_SWIZZLE_PARTS. The build may compile a large file
// into several objects, each with its own part, so that the accessors compile on several cores
// at once: the file's chunks, counted in table order, are dealt out round-robin, and each object
// instantiates its share (all of them when the file is one object). The part is a template
// argument, so the objects of one file instantiate different classes.
#ifndef ZK_SWIZZLE_PARTS
#define ZK_SWIZZLE_PART 0
#define ZK_SWIZZLE_PARTS 1
#endif

template <class T, int N, int First, int Last, int part, int parts>
struct SwizzleShare {
    using Fill = PyGetSetDef *(*)(PyGetSetDef *);
    static_assert(0 <= part && part < parts);

    // The position of the first chunk of group M among the file's chunks.
    static constexpr int offset(int M) { return M == First ? 0 : offset(M - 1) + chunk_count(N, M - 1); }

    template <int M, int C>
    static constexpr Fill pick() {
        if constexpr ((offset(M) + C) % parts == part)
            return SwizzleChunk<T, N, M, C>::fill;
        else
            return nullptr;
    }
    template <int M>
    static constexpr auto group() {
        if constexpr (M < First || M > Last)
            return std::array<Fill, 0>{};
        else
            return []<int... C>(std::integer_sequence<int, C...>) {
                return std::array<Fill, sizeof...(C)>{pick<M, C>()...};
            }(std::make_integer_sequence<int, chunk_count(N, M)>{});
    }
    // Referring to the share's fill functions is what instantiates them in this object.
    static constexpr auto two = group<2>();
    static constexpr auto three = group<3>();
    static constexpr auto four = group<4>();
};

}  // namespace zk
