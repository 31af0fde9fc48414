// Per-class facts of the transform classes, for every part of the module that reads or makes
// transforms. The object layout itself, TransformObject<D>, is in vectors/layout.hpp: f[] holds
// the fields in the order of `field_names` (basis vector k component c at k * D + c, then the
// origin).
#pragma once

#include "vectors/layout.hpp"

namespace zk {

// Argument kinds of the transform constructors: a number, the vector of the transform's dimension,
// the transform class itself.
enum class TKind : unsigned char { None, Num, Vec, Transform, Unknown };
inline constexpr int tkind_count = static_cast<int>(TKind::Unknown) + 1;

// The constructor forms in recognition order: all numbers (the fields in declaration order), the
// basis vectors and the origin as vectors, a transform to copy, nothing (the identity).
template <int D>
struct TransformForms {
    enum Form { numbers, vectors, copy, identity };
    static constexpr int n = D * (D + 1);
    TKind forms[4][n] = {};
    constexpr TransformForms() {
        for (int i = 0; i < n; ++i) {
            forms[numbers][i] = TKind::Num;
            forms[vectors][i] = i <= D ? TKind::Vec : TKind::None;
            forms[copy][i] = i == 0 ? TKind::Transform : TKind::None;
            forms[identity][i] = TKind::None;
        }
    }
};

template <int D>
struct TransformTraits;

template <>
struct TransformTraits<2> {
    static constexpr const char *name = "Transform2D";
    static constexpr const char *full_name = "zelkor._zelkor.Transform2D";
    static constexpr const char *field_names[6] = {"xx", "xy", "yx", "yy", "ox", "oy"};
    enum Field : int { xx, xy, yx, yy, ox, oy };
    static constexpr Text *ctor_text[6] = {&txt::p2_num_Vec2_T2_None, &txt::p3_num_Vec2_None,
                                           &txt::p4_num_Vec2_None,   &txt::p5_num_None,
                                           &txt::p6_num_None,        &txt::p7_num_None};
    static constexpr Text *call_text = &txt::p2_Vec2_T2;
    static constexpr const char *call_variant[2] = {"_Transform2D___call___0", "_Transform2D___call___1"};
    // Basis vectors, then the origin: property names and the text-form row openings.
    static constexpr const char *part_name[3] = {"x", "y", "origin"};
    static constexpr const char *part_get[3] = {"x.__get__", "y.__get__", "origin.__get__"};
    static constexpr const char *row_open[3] = {"\u23a1X: (", ")\n\u23a2Y: (", ")\n\u23a3O: ("};
};

template <>
struct TransformTraits<3> {
    static constexpr const char *name = "Transform3D";
    static constexpr const char *full_name = "zelkor._zelkor.Transform3D";
    static constexpr const char *field_names[12] = {"xx", "xy", "xz", "yx", "yy", "yz",
                                                    "zx", "zy", "zz", "ox", "oy", "oz"};
    enum Field : int { xx, xy, xz, yx, yy, yz, zx, zy, zz, ox, oy, oz };
    static constexpr Text *ctor_text[12] = {
        &txt::p2_num_Vec3_T3_None, &txt::p3_num_Vec3_None, &txt::p4_num_Vec3_None, &txt::p5_num_Vec3_None,
        &txt::p6_num_None,         &txt::p7_num_None,      &txt::p8_num_None,      &txt::p9_num_None,
        &txt::p10_num_None,        &txt::p11_num_None,     &txt::p12_num_None,     &txt::p13_num_None};
    static constexpr Text *call_text = &txt::p2_Vec3_T3;
    static constexpr const char *call_variant[2] = {"_Transform3D___call___0", "_Transform3D___call___1"};
    static constexpr const char *part_name[4] = {"x", "y", "z", "origin"};
    static constexpr const char *part_get[4] = {"x.__get__", "y.__get__", "z.__get__", "origin.__get__"};
    static constexpr const char *row_open[4] = {"\u23a1X: (", ")\n\u23a2Y: (", ")\n\u23a2Z: (",
                                                ")\n\u23a3O: ("};
};

}  // namespace zk
