// Object layouts and per-class facts of the vector classes, shared by every part of the module
// that reads or makes vectors.
#pragma once

#include <type_traits>

#include "_zelkor/core.hpp"

namespace zk {

template <class T>
inline constexpr bool is_float_v = std::is_same_v<T, py_float>;

// The element type of the vector of the other kind (float <-> integer).
template <class T>
using other_t = std::conditional_t<is_float_v<T>, py_int, py_float>;

template <class T, int N>
struct VecObject {
    PyObject_HEAD
    const void *vtab;  // __pyx_vtab: the class's C-level method table
    T c[N];            // x, y, z, w
};

template <class T, int N>
struct VecIterObject {
    PyObject_HEAD
    T c[N];
    std::int16_t index;  // position of the next component; outside 0..N-1 means exhausted
};

// A transform: basis vectors (x, y[, z]) then the origin, each D components.
template <int D>
struct TransformObject {
    PyObject_HEAD
    const void *vtab;
    py_float f[D * (D + 1)];
};

// Argument kinds of the constructors. The forms and their recognition order are the same for
// both element kinds: `Other` is the vector of the other element kind and the same size.
enum class Kind : unsigned char { None, Num, Own2, Own3, Own4, Other, Unknown };
inline constexpr int kind_count = static_cast<int>(Kind::Unknown) + 1;

template <int N>
struct CtorForms;
template <>
struct CtorForms<2> {
    static constexpr Kind forms[][2] = {
        {Kind::Num, Kind::Num},  {Kind::Num, Kind::None},  {Kind::Other, Kind::None},
        {Kind::Own2, Kind::None}, {Kind::None, Kind::None},
    };
};
template <>
struct CtorForms<3> {
    static constexpr Kind forms[][3] = {
        {Kind::Num, Kind::Own2, Kind::None},  {Kind::Num, Kind::Num, Kind::Num},
        {Kind::Num, Kind::None, Kind::None},  {Kind::Other, Kind::None, Kind::None},
        {Kind::Own3, Kind::None, Kind::None}, {Kind::Own2, Kind::Num, Kind::None},
        {Kind::None, Kind::None, Kind::None},
    };
};
template <>
struct CtorForms<4> {
    static constexpr Kind forms[][4] = {
        {Kind::Num, Kind::Own3, Kind::None, Kind::None},  {Kind::Num, Kind::Own2, Kind::Num, Kind::None},
        {Kind::Num, Kind::Num, Kind::Own2, Kind::None},   {Kind::Num, Kind::Num, Kind::Num, Kind::Num},
        {Kind::Num, Kind::None, Kind::None, Kind::None},  {Kind::Other, Kind::None, Kind::None, Kind::None},
        {Kind::Own4, Kind::None, Kind::None, Kind::None}, {Kind::Own2, Kind::Own2, Kind::None, Kind::None},
        {Kind::Own2, Kind::Num, Kind::Num, Kind::None},   {Kind::Own3, Kind::Num, Kind::None, Kind::None},
        {Kind::None, Kind::None, Kind::None, Kind::None},
    };
};

// Names and message texts of each vector class.
template <class T, int N>
struct VecTraits;

#define ZK_VEC_TRAITS(T, N, NAME, ARITH, MUL, ...)                                                 \
    template <>                                                                                    \
    struct VecTraits<T, N> {                                                                       \
        static constexpr const char *name = #NAME;                                                 \
        static constexpr const char *full_name = "zelkor._zelkor." #NAME;                          \
        static constexpr const char *iter_name = "_" #NAME "iterator";                             \
        static constexpr const char *iter_full_name = "zelkor._zelkor._" #NAME "iterator";         \
        static constexpr Text *arith_text = &txt::ARITH;                                           \
        static constexpr Text *mul_text = &txt::MUL;                                               \
        static constexpr Text *ctor_text[N] = {__VA_ARGS__};                                       \
    };

ZK_VEC_TRAITS(py_float, 2, Vec2, p2_Vec2_num, p2_Vec2_num_T2, &txt::p2_num_Vec2i_Vec2_None, &txt::p3_num_None)
ZK_VEC_TRAITS(py_float, 3, Vec3, p2_Vec3_num, p2_Vec3_num_T3, &txt::p2_num_Vec3i_Vec3_Vec2_None,
              &txt::p3_Vec2_num_None, &txt::p4_num_None)
ZK_VEC_TRAITS(py_float, 4, Vec4, p2_Vec4_num, p2_Vec4_num, &txt::p2_num_Vec4i_Vec4_Vec2_Vec3_None,
              &txt::p3_Vec3_Vec2_num_None, &txt::p4_Vec2_num_None, &txt::p5_num_None)
ZK_VEC_TRAITS(py_int, 2, Vec2i, p2_Vec2i_int, p2_Vec2i_int_T2, &txt::p2_int_Vec2_Vec2i_None, &txt::p3_int_None)
ZK_VEC_TRAITS(py_int, 3, Vec3i, p2_Vec3i_int, p2_Vec3i_int_T3, &txt::p2_int_Vec3_Vec3i_Vec2i_None,
              &txt::p3_Vec2i_int_None, &txt::p4_int_None)
ZK_VEC_TRAITS(py_int, 4, Vec4i, p2_Vec4i_int, p2_Vec4i_int, &txt::p2_int_Vec4_Vec4i_Vec2i_Vec3i_None,
              &txt::p3_Vec3i_Vec2i_int_None, &txt::p4_Vec2i_int_None, &txt::p5_int_None)
#undef ZK_VEC_TRAITS

// Component letters, and the accessor names used in traceback entries.
inline constexpr const char *component_get[4] = {"x.__get__", "y.__get__", "z.__get__", "w.__get__"};
inline constexpr const char *component_set[4] = {"x.__set__", "y.__set__", "z.__set__", "w.__set__"};
inline constexpr const char *component_name[4] = {"x", "y", "z", "w"};

}  // namespace zk
