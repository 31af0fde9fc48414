// Every fixed text of the module, defined once. Start-up turns each into a Python str (names
// interned, every hash computed), so that no call path builds a name or a message prefix unless
// it is failing.
#pragma once

#include <Python.h>

namespace zk {

// A constant string: its C text and the Python object made from it at start-up.
struct Text {
    // The C text, fixed at compile time; make_text reads it at start-up to build the matching
    // Python object.
    const char *c;
    // Null until make_constants creates it. make_text skips a Text whose object already exists, so
    // a repeated start-up reuses it instead of making a second one.
    PyObject *py;
};

// Attribute and parameter names: interned, so keyword matching can compare by identity first.
#define ZK_NAMES(X)                                                                                \
    X(name_rel_tol, "rel_tol")                                                                     \
    X(name_abs_tol, "abs_tol")                                                                     \
    X(name_origin, "origin")                                                                       \
    X(name_translating, "translating")                                                             \
    X(name_rotating, "rotating")                                                                   \
    X(name_scaling, "scaling")                                                                     \
    X(name_module, "zelkor._zelkor")                                                               \
    X(name_test, "__test__")                                                                       \
    X(name_vtable, "__pyx_vtable__")                                                               \
    X(name_staticmethod, "staticmethod")                                                           \
    X(name_TypeError, "TypeError")                                                                 \
    X(name_KeyError, "KeyError")                                                                   \
    X(name_StopIteration, "StopIteration")                                                         \
    X(name_IndexError, "IndexError")                                                               \
    X(name_new, "__new__")                                                                         \
    X(name_name, "__name__")                                                                       \
    X(name_reduce, "__reduce__")                                                                   \
    X(name_reduce_ex, "__reduce_ex__")                                                             \
    X(name_getstate, "__getstate__")                                                               \
    X(name_setstate, "__setstate__")                                                               \
    X(name_pickle_reduce, "_pickle_reduce")                                                        \
    X(name_pickle_setstate, "_pickle_setstate")                                                    \
    X(name_pyx_type, "__pyx_type")                                                                 \
    X(name_pyx_checksum, "__pyx_checksum")                                                         \
    X(name_pyx_state, "__pyx_state")                                                               \
    X(name_pickle, "pickle")                                                                       \
    X(name_PickleError, "PickleError")

// The opening of every parameter-position message; the offending value's text completes it.
#define ZK_POSITION_TEXTS(X)                                                                       \
    X(p2_Vec2_num, "The 2th parameter expected Vec2 | float | int, got ")                          \
    X(p2_Vec2_num_T2, "The 2th parameter expected Vec2 | float | int | Transform2D, got ")         \
    X(p2_Vec2_T2, "The 2th parameter expected Vec2 | Transform2D, got ")                           \
    X(p2_Vec2i_int, "The 2th parameter expected Vec2i | int, got ")                                \
    X(p2_Vec2i_int_T2, "The 2th parameter expected Vec2i | int | Transform2D, got ")               \
    X(p2_Vec3_num, "The 2th parameter expected Vec3 | float | int, got ")                          \
    X(p2_Vec3_num_T3, "The 2th parameter expected Vec3 | float | int | Transform3D, got ")         \
    X(p2_Vec3_T3, "The 2th parameter expected Vec3 | Transform3D, got ")                           \
    X(p2_Vec3i_int, "The 2th parameter expected Vec3i | int, got ")                                \
    X(p2_Vec3i_int_T3, "The 2th parameter expected Vec3i | int | Transform3D, got ")               \
    X(p2_Vec4_num, "The 2th parameter expected Vec4 | float | int, got ")                          \
    X(p2_Vec4i_int, "The 2th parameter expected Vec4i | int, got ")                                \
    X(p2_num_Vec2i_Vec2_None, "The 2th parameter expected float | int | Vec2i | Vec2 | None, got ") \
    X(p2_num_Vec3i_Vec3_Vec2_None,                                                                 \
      "The 2th parameter expected float | int | Vec3i | Vec3 | Vec2 | None, got ")                 \
    X(p2_num_Vec4i_Vec4_Vec2_Vec3_None,                                                            \
      "The 2th parameter expected float | int | Vec4i | Vec4 | Vec2 | Vec3 | None, got ")          \
    X(p2_num_Vec2_T2_None, "The 2th parameter expected float | int | Vec2 | Transform2D | None, got ") \
    X(p2_num_Vec3_T3_None, "The 2th parameter expected float | int | Vec3 | Transform3D | None, got ") \
    X(p2_int_Vec2_Vec2i_None, "The 2th parameter expected int | Vec2 | Vec2i | None, got ")        \
    X(p2_int_Vec3_Vec3i_Vec2i_None, "The 2th parameter expected int | Vec3 | Vec3i | Vec2i | None, got ") \
    X(p2_int_Vec4_Vec4i_Vec2i_Vec3i_None,                                                          \
      "The 2th parameter expected int | Vec4 | Vec4i | Vec2i | Vec3i | None, got ")                \
    X(p3_Vec2_num_None, "The 3th parameter expected Vec2 | float | int | None, got ")              \
    X(p3_Vec2i_int_None, "The 3th parameter expected Vec2i | int | None, got ")                    \
    X(p3_Vec3_Vec2_num_None, "The 3th parameter expected Vec3 | Vec2 | float | int | None, got ")  \
    X(p3_Vec3i_Vec2i_int_None, "The 3th parameter expected Vec3i | Vec2i | int | None, got ")      \
    X(p3_num_None, "The 3th parameter expected float | int | None, got ")                          \
    X(p3_num_Vec2_None, "The 3th parameter expected float | int | Vec2 | None, got ")              \
    X(p3_num_Vec3_None, "The 3th parameter expected float | int | Vec3 | None, got ")              \
    X(p3_int_None, "The 3th parameter expected int | None, got ")                                  \
    X(p4_Vec2_num_None, "The 4th parameter expected Vec2 | float | int | None, got ")              \
    X(p4_Vec2i_int_None, "The 4th parameter expected Vec2i | int | None, got ")                    \
    X(p4_num_None, "The 4th parameter expected float | int | None, got ")                          \
    X(p4_num_Vec2_None, "The 4th parameter expected float | int | Vec2 | None, got ")              \
    X(p4_num_Vec3_None, "The 4th parameter expected float | int | Vec3 | None, got ")              \
    X(p4_int_None, "The 4th parameter expected int | None, got ")                                  \
    X(p5_num_None, "The 5th parameter expected float | int | None, got ")                          \
    X(p5_num_Vec3_None, "The 5th parameter expected float | int | Vec3 | None, got ")              \
    X(p5_int_None, "The 5th parameter expected int | None, got ")                                  \
    X(p6_num_None, "The 6th parameter expected float | int | None, got ")                          \
    X(p7_num_None, "The 7th parameter expected float | int | None, got ")                          \
    X(p8_num_None, "The 8th parameter expected float | int | None, got ")                          \
    X(p9_num_None, "The 9th parameter expected float | int | None, got ")                          \
    X(p10_num_None, "The 10th parameter expected float | int | None, got ")                        \
    X(p11_num_None, "The 11th parameter expected float | int | None, got ")                        \
    X(p12_num_None, "The 12th parameter expected float | int | None, got ")                        \
    X(p13_num_None, "The 13th parameter expected float | int | None, got ")

namespace txt {
// Each entry of an X-list becomes one inline variable, so every translation unit that includes
// this header shares a single definition. The Python half starts null.
#define ZK_DECLARE(id, text) inline Text id{text, nullptr};
// The names and the position texts both expand into zk::txt, so an id may appear in only one of
// the two lists. The names are interned at start-up and the position texts are not.
ZK_NAMES(ZK_DECLARE)
ZK_POSITION_TEXTS(ZK_DECLARE)
#undef ZK_DECLARE
}  // namespace txt

// C-level formats, used only on failure paths.
namespace fmt {
// Filled with the function name, a qualifier of at most 8 characters, the expected count, a plural
// suffix of at most 1 character and the given count. For example, "f", "at most", 1, "" and 2 read
// "f() takes at most 1 positional argument (2 given)".
inline constexpr const char *count = "%.200s() takes %.8s %zd positional argument%.1s (%zd given)";
// %U takes a Python str, so the offending keyword is passed as the object itself while %s takes
// the C name of the function; the format therefore needs a call that accepts both, such as
// PyErr_Format.
inline constexpr const char *unexpected_kw = "%s() got an unexpected keyword argument '%U'";
// Takes the same two arguments as unexpected_kw: the C function name, then the keyword as a str
// object.
inline constexpr const char *multiple_kw = "%s() got multiple values for keyword argument '%U'";
// Only the function name is filled in, capped at 200 bytes.
inline constexpr const char *kw_not_str = "%.200s() keywords must be strings";
// Filled with the parameter name, the expected type name and the received type's name, each capped
// at 200 bytes.
inline constexpr const char *typed_arg = "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)";
// Both %.4s conversions take the same short word. With "int" it reads "__int__ returned non-int
// (type ...)", and the cap of 4 keeps a longer word from spilling.
inline constexpr const char *int_returned_non_int = "__%.4s__ returned non-%.4s (type %.200s)";
// Two adjacent literals that the compiler joins into one string; the only conversion is the type
// name.
inline constexpr const char *int_subclass_deprecated =
    "__int__ returned non-int (type %.200s).  The ability to return an instance of a strict "
    "subclass of int is deprecated, and may be removed in a future version of Python.";
// None of the messages from here to float_inf_to_int has a conversion, so each can be passed as
// literal text.
inline constexpr const char *integer_required = "an integer is required";
inline constexpr const char *too_large_short = "value too large to convert to short";
inline constexpr const char *too_large_long32 = "Python int too large to convert to C long";
inline constexpr const char *too_big_int64 = "int too big to convert";
inline constexpr const char *float_nan_to_int = "cannot convert float NaN to integer";
inline constexpr const char *float_inf_to_int = "cannot convert float infinity to integer";
inline constexpr const char *refuse_deletion = "__del__";
// The one conversion is the type name of the object that refused the deletion.
inline constexpr const char *subscript_deletion = "Subscript deletion not supported by %.200s";
inline constexpr const char *int_div_zero = "integer division or modulo by zero";
// module_create raises this as an ImportError when a second interpreter tries to create the
// module; the first interpreter's id is kept for the whole process.
inline constexpr const char *interpreter_change =
    "Interpreter change detected - this module can only be loaded into one interpreter per process.";
// module_exec raises this as a RuntimeError when its state already holds a different module
// object.
inline constexpr const char *reinit =
    "Module '_zelkor' has already been imported. Re-initialisation is not supported.";
// check_version fills this with the build's major and minor, the module name, the phrase "does not
// match" and the running major and minor. It is written into a 200-byte buffer, so a longer result
// is cut.
inline constexpr const char *version_mismatch =
    "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d";
// get_builtin passes the name's Python object, which is why %U is used here and not %s.
inline constexpr const char *name_not_defined = "name '%U' is not defined";
inline constexpr const char *module_prefix = "zelkor._zelkor.";
// The function name shown in every traceback entry that module_exec adds when start-up fails.
inline constexpr const char *init_entry = "init zelkor._zelkor";
// The file name for those entries. When publishing the unpickle functions fails,
// pickle_source_file is used instead.
inline constexpr const char *source_file = "src/zelkor/_zelkor";
inline constexpr const char *pickle_source_file = "<stringsource>";
// Raised by the restore routine when the state is None, before any field is read.
inline constexpr const char *none_not_subscriptable = "'NoneType' object is not subscriptable";
// raise_expected_tuple fills %s with "tuple" and the rest with the received type's name.
inline constexpr const char *expected_type = "Expected %s, got %.200s";
// Raised by the restore routine when the state tuple has fewer items than the class has fields,
// before anything is written.
inline constexpr const char *tuple_index = "tuple index out of range";
// Filled with the sign and magnitude of the checksum given, the layout's three checksums and its
// field names joined by ", ".
inline constexpr const char *checksum_mismatch = "Incompatible checksums (0x%s%llx vs (0x%07x, 0x%07x, 0x%07x) = (%s))";
// add_pickle_methods raises this for a type that has no pickle row. install_pickle_methods raises
// it when a failure leaves no exception pending.
inline constexpr const char *pickling_init = "Unable to initialize pickling for %.200s";
}  // namespace fmt

}  // namespace zk
