// The pickle format: what travels for each class. A class is described once, as a list of its
// fields (name, kind, offset in the object); the state order, the layout and its checksums follow
// from the names at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/layout.hpp"
#include "vectors/layout.hpp"

namespace zk::pickling {

enum class FieldKind : unsigned char {
    Float,  // py_float: travels as a Python float (rounded to double)
    Int,    // py_int: travels exactly
    Index,  // an iterator's signed 16-bit position
};

struct Field {
    const char *name;
    FieldKind kind;
    std::uint16_t offset;  // from the start of the object
};

inline constexpr int max_fields = 12;

struct Fields {
    Field f[max_fields];
    int count;
};

// A layout: the sorted field names joined by one space, and the checksums accepted for it, the
// one written first. Each checksum is the first seven hex digits of a digest of the layout string
// (SHA-256 written; SHA-1 and MD5 accepted); float and integer classes of one shape share a layout.
struct Layout {
    const char *names;
    std::int32_t checksum[3];
};

inline constexpr Layout layouts[] = {
    {"x y", {0x887fcea, 0x73dec59, 0xc8d1ae9}},
    {"x y z", {0x00d9bf1, 0xa8641f1, 0xa0971f3}},
    {"w x y z", {0x5da3de2, 0x5ddb5ce, 0x49feeee}},
    {"index x y", {0x11cef95, 0x53b5c68, 0x51bd4fb}},
    {"index x y z", {0xe15dab8, 0x8f7327b, 0x6bb2e17}},
    {"index w x y z", {0x8e54669, 0xef871af, 0x9739772}},
    {"ox oy xx xy yx yy", {0x7bd0beb, 0x47a24fb, 0x11833a1}},
    {"ox oy oz xx xy xz yx yy yz zx zy zz", {0x85e46da, 0x250495e, 0x1f20a20}},
};
inline constexpr int layout_count = sizeof layouts / sizeof layouts[0];

// ---------------------------------------------------------------------------------------------
// Compile-time helpers.

constexpr int compare(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return (unsigned char)*a - (unsigned char)*b;
}

// The state order: ascending code points of the names.
constexpr Fields sorted(Fields in) {
    for (int i = 1; i < in.count; ++i)
        for (int j = i; j > 0 && compare(in.f[j - 1].name, in.f[j].name) > 0; --j) {
            Field t = in.f[j];
            in.f[j] = in.f[j - 1];
            in.f[j - 1] = t;
        }
    return in;
}

// Whether the names, joined by single spaces, spell `layout`.
constexpr bool spells(const Fields &fields, const char *layout) {
    for (int i = 0; i < fields.count; ++i) {
        if (i && *layout++ != ' ') return false;
        for (const char *n = fields.f[i].name; *n; ++n)
            if (*layout++ != *n) return false;
    }
    return *layout == 0;
}

constexpr int layout_of(const Fields &sorted_fields) {
    for (int i = 0; i < layout_count; ++i)
        if (spells(sorted_fields, layouts[i].names)) return i;
    return -1;
}

template <class T>
constexpr FieldKind kind_of() {
    return is_float_v<T> ? FieldKind::Float : FieldKind::Int;
}

// Declaration-order fields of each object layout: `n` fields of one kind stored one after another
// from `offset`.
constexpr Fields array_fields(const char *const *names, int n, FieldKind kind, std::size_t offset,
                              std::size_t size) {
    Fields r{};
    for (int i = 0; i < n; ++i) r.f[r.count++] = {names[i], kind, std::uint16_t(offset + i * size)};
    return r;
}

template <class T, int N>
constexpr Fields vector_fields() {
    using Object = VecObject<T, N>;
    return array_fields(component_name, N, kind_of<T>(), offsetof(Object, c), sizeof(T));
}

template <class T, int N>
constexpr Fields iterator_fields() {
    using Object = VecIterObject<T, N>;
    Fields r = array_fields(component_name, N, kind_of<T>(), offsetof(Object, c), sizeof(T));
    r.f[r.count++] = {"index", FieldKind::Index, std::uint16_t(offsetof(Object, index))};
    return r;
}

template <int D>
constexpr Fields transform_fields() {
    using Object = TransformObject<D>;
    return array_fields(TransformTraits<D>::field_names, D * (D + 1), FieldKind::Float, offsetof(Object, f),
                        sizeof(py_float));
}

}  // namespace zk::pickling
