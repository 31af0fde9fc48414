// The module core shared by every class: scalar types, module state, the argument conventions
// (calling forms, typed arguments, parameter-position messages), the float and integer
// conversions, traceback entries, the is_close rule and the value hash.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "_zelkor/messages.hpp"

namespace zk {

using py_float = long double;  // the 80-bit x87 extended format
using py_int = std::int64_t;

// ---------------------------------------------------------------------------------------------
// Module state: process-wide, made once by the exec step.

struct State {
    PyObject *module = nullptr;    // owned; set while the module is complete or completing
    PyObject *dict = nullptr;      // owned
    PyObject *builtins = nullptr;  // owned
    PyObject *empty_tuple = nullptr;
    PyObject *empty_bytes = nullptr;
    PyObject *empty_str = nullptr;
    PyObject *int_2 = nullptr;
    PyObject *int_3 = nullptr;
    PyObject *int_4 = nullptr;
    // Builtins kept at start-up; the operations raise these objects.
    PyObject *staticmethod = nullptr;
    PyObject *TypeError = nullptr;
    PyObject *KeyError = nullptr;
    PyObject *IndexError = nullptr;
    // Transform2D and Transform3D, once their classes are registered (for `v * T`).
    PyTypeObject *transform_type[2] = {nullptr, nullptr};
};
extern State state;

// ---------------------------------------------------------------------------------------------
// Traceback entries.

// Adds the entry "zelkor._zelkor.<owner>.<op>" (or "zelkor._zelkor.<op>" without an owner) to the
// propagating exception. `pickling` selects the source file of the pickling functions.
void add_traceback(const char *owner, const char *op, int line, bool pickling = false);
// Adds an entry with a fully given name (start-up's "init zelkor._zelkor").
void add_traceback_named(const char *name, int line, const char *file);

#define ZK_TB(owner, op) ::zk::add_traceback((owner), (op), __LINE__)

// ---------------------------------------------------------------------------------------------
// Argument errors.

// "%.200s() takes %.8s %zd positional argument%.1s (%zd given)"
void raise_count(const char *fname, const char *quantity, Py_ssize_t expected, Py_ssize_t given);
// Fails with the message for the first key of a non-empty keyword dictionary.
void raise_first_keyword(const char *fname, PyObject *kwds);
// TypeError with a parameter-position text followed by the value's text.
void raise_position(const Text &text, PyObject *value);
// The typed-argument check: exactly `type`, else TypeError naming the parameter. No traceback entry.
bool check_typed(PyObject *value, PyTypeObject *type, const char *param);
inline bool typed_ok(PyObject *value, PyTypeObject *type, const char *param) {
    return Py_TYPE(value) == type || check_typed(value, type, param);
}
// NotImplementedError "__del__"; returns -1 for a setter to return.
int refuse_deletion();
// NotImplementedError "Subscript deletion not supported by <full class name>"; returns -1.
int refuse_item_deletion(PyObject *self);

// Constructor form: positional arguments only, at most `max_args`. Adds the traceback entry.
bool refuse_init_args(const char *owner, PyObject *args, PyObject *kwds, Py_ssize_t max_args);
inline bool check_init_args(const char *owner, PyObject *args, PyObject *kwds, Py_ssize_t max_args) {
    if ((!kwds || PyDict_GET_SIZE(kwds) == 0) && PyTuple_GET_SIZE(args) <= max_args) return true;
    return refuse_init_args(owner, args, kwds, max_args);
}
// Call form: exactly one positional argument. Adds the traceback entry.
bool check_call_args(const char *owner, PyObject *args, PyObject *kwds);
// Fast call with keywords, all `n` parameters positional-only. Adds the traceback entry.
bool check_fast_positional(const char *owner, const char *fname, Py_ssize_t nargs, PyObject *kwnames,
                           Py_ssize_t n);
// Fast call with keywords, without parameters. No traceback entry.
bool check_fast_noargs(const char *fname, Py_ssize_t nargs, PyObject *kwnames);

// Fast call with keywords, with positional-or-keyword parameters: `npos` positional-only ones,
// then `nkw` positional-or-keyword ones named by `names`, the first `nrequired` of them required.
struct FastSignature {
    const char *owner;  // class name for the traceback entry, or nullptr for a module function
    const char *fname;
    Py_ssize_t npos;
    Py_ssize_t nkw;
    Py_ssize_t nrequired;
    const Text *const *names;  // nkw entries
    bool pickling;             // traceback source file of the pickling functions
};
// Fills out[0 .. npos+nkw-1]; parameters left unfilled stay nullptr (their defaults apply).
bool parse_fast(const FastSignature &sig, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                PyObject **out);

// ---------------------------------------------------------------------------------------------
// Conversions.

// Float conversion: an exact float by its value, anything else through the interpreter's
// conversion; always through a double. Only the exact float is worth inlining.
bool to_py_float_converted(PyObject *o, py_float &out);
inline bool to_py_float(PyObject *o, py_float &out) {
    if (!PyFloat_CheckExact(o)) return to_py_float_converted(o, out);
    out = PyFloat_AS_DOUBLE(o);
    return true;
}

// Writes the extended value of a double into *dst, exactly as the x87 conversion would. The x87
// unit's 80-bit store costs several cycles per value, more than the rest of a constructor that
// takes many floats, so normal numbers and zeros are assembled from the double's bits with integer
// operations: the significand gains its explicit leading bit and the exponent is rebiased. The
// rare rest (subnormals, infinities, NaNs) takes the unit's own conversion. Only for values written
// to an object and read later: a value about to be computed with is better loaded directly. `d`
// is taken by reference so that its bits are read from memory straight into an integer register.
inline void store_extended(py_float *dst, const double &d) {
    static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<py_float>::digits == 64 &&
                      std::numeric_limits<py_float>::max_exponent == 16384,
                  "binary64 double and x87 extended format expected");
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    const std::uint64_t sign = (bits >> 48) & 0x8000;
    const unsigned exponent = (unsigned)(bits >> 52) & 0x7ff;
    std::uint64_t significand, top;
    if (exponent - 1 < 0x7fe) {
        significand = (bits << 11) | (std::uint64_t(1) << 63);
        top = sign | (exponent + (16383 - 1023));
    } else if ((bits << 1) == 0) {
        significand = 0;
        top = sign;
    } else {
        *dst = d;
        return;
    }
    std::memcpy(dst, &significand, 8);
    std::memcpy(reinterpret_cast<char *>(dst) + 8, &top, 2);  // little-endian: the low 16 bits
}

// The float conversion into a stored value (see store_extended for an exact float).
inline bool store_py_float(PyObject *o, py_float *dst) {
    if (!PyFloat_CheckExact(o)) return to_py_float_converted(o, *dst);
    store_extended(dst, PyFloat_AS_DOUBLE(o));
    return true;
}

// Copies one stored value. An extended value is copied as its bits (not the slot's padding), in
// the 8- and 2-byte pieces that store_extended writes, so that a value stored just before is
// forwarded to the copy rather than waited for, and the x87 unit is not involved.
inline void copy_value(py_float *dst, const py_float *src) { std::memcpy(dst, src, 10); }
inline void copy_value(py_int *dst, const py_int *src) { *dst = *src; }

// The commonest constructor call gives every one of the n values as a float: then nothing can
// fail, and the values are stored at once (one test of all the types, then the stores). False,
// with nothing written, for any other call.
template <int n>
[[gnu::always_inline]] inline bool store_all_floats(py_float *dst, PyObject *const *args, Py_ssize_t given) {
    if (given != n) return false;
    bool floats = true;
#pragma GCC unroll 12
    for (int i = 0; i < n; ++i) floats &= Py_TYPE(args[i]) == &PyFloat_Type;
    if (!floats) return false;
#pragma GCC unroll 12
    for (int i = 0; i < n; ++i) store_extended(&dst[i], PyFloat_AS_DOUBLE(args[i]));
    return true;
}

// Integer conversion: an int by its value, anything else through its __int__ only.
// Returns a new reference to an int, or nullptr with an exception.
PyObject *int_from_dunder_int(PyObject *o);

inline bool to_py_int(PyObject *o, py_int &out) {
    if (PyLong_Check(o)) {
        long long v = PyLong_AsLongLong(o);
        if (v == -1 && PyErr_Occurred()) return false;
        out = v;
        return true;
    }
    PyObject *i = int_from_dunder_int(o);
    if (!i) return false;
    long long v = PyLong_AsLongLong(i);
    Py_DECREF(i);
    if (v == -1 && PyErr_Occurred()) return false;
    out = v;
    return true;
}

// The conversion of a component value, by element type.
inline bool to_scalar(PyObject *o, py_float &out) { return to_py_float(o, out); }
inline bool to_scalar(PyObject *o, py_int &out) { return to_py_int(o, out); }

// Signed 32-bit target (vector item keys, the pickle checksum). The target platform's C long is
// 32 bits wide, so its conversion's OverflowError is reproduced here.
bool to_int32(PyObject *o, std::int32_t &out);
// Signed 16-bit target (the iterator position).
bool to_int16(PyObject *o, std::int16_t &out);

// Truncation of an extended value toward zero into py_int, raising what int(float) raises for
// NaN and infinities and OverflowError for a finite value outside the range.
bool truncate_to_py_int(py_float f, py_int &out);
// The same, for callers that cannot fail: NaN gives 0 and out-of-range values saturate.
inline py_int truncate_saturating(py_float f) {
    if (f != f) return 0;
    if (f >= 9223372036854775808.0L) return INT64_MAX;
    if (f < -9223372036854775808.0L) return INT64_MIN;
    return (py_int)f;
}

// Rounds an extended value to the nearest double. Where doubles live in x87 registers (32-bit
// x86 without SSE math), a cast alone may keep the excess precision, so the value is forced
// through a double in memory.
inline double to_double(py_float f) {
#if FLT_EVAL_METHOD == 2 || FLT_EVAL_METHOD < 0
    volatile double d = (double)f;
    return d;
#else
    return (double)f;
#endif
}

// Whether every pair of values is bit for bit the same finite value (significand, sign and
// exponent; the padding of the slots is not compared). Equal bits decide equality faster than the
// x87 unit compares; anything else is left to the numeric comparison.
inline bool same_finite_bits(const py_float *p, const py_float *q, int n) {
    static_assert(std::numeric_limits<py_float>::digits == 64, "x87 extended format expected");
    if constexpr (sizeof(py_float) == 16) {
        // One 16-byte slot per value, compared whole: 16-bit lanes 0-3 hold the significand,
        // lane 4 the sign and exponent, lanes 5-7 padding.
        using Lanes = std::int16_t __attribute__((vector_size(16)));
        const Lanes exponent = {0, 0, 0, 0, 0x7fff, 0, 0, 0};
        p = static_cast<const py_float *>(__builtin_assume_aligned(p, 16));
        q = static_cast<const py_float *>(__builtin_assume_aligned(q, 16));
        Lanes diff, top;
#pragma GCC unroll 12
        for (int i = 0; i < n; ++i) {
            Lanes a, b;
            std::memcpy(&a, &p[i], 16);
            std::memcpy(&b, &q[i], 16);
            const Lanes e = a & exponent;
            diff = i ? diff | (a ^ b) : a ^ b;
            top = i ? (top > e ? top : e) : e;  // the largest exponent, in lane 4
        }
        // An all-ones exponent (infinity, NaN) is folded into lane 4 of the difference, so that
        // one test of lanes 0-4 decides.
        diff |= (top == exponent) & exponent;
        std::uint64_t low;
        std::memcpy(&low, &diff, 8);
        return (low | (std::uint16_t)diff[4]) == 0;
    } else {
        for (int i = 0; i < n; ++i) {
            std::uint64_t mp, mq;
            std::uint16_t ep, eq;
            std::memcpy(&mp, &p[i], 8);
            std::memcpy(&mq, &q[i], 8);
            std::memcpy(&ep, reinterpret_cast<const char *>(&p[i]) + 8, 2);
            std::memcpy(&eq, reinterpret_cast<const char *>(&q[i]) + 8, 2);
            // An all-ones exponent (infinity, NaN) has (e + 1) zero in its low 15 bits.
            if (mp != mq || ep != eq || ((std::uint32_t)ep + 1u) << 17 == 0) return false;
        }
        return true;
    }
}

// The result of == (op Py_EQ) or != (Py_NE), given whether the operands are equal.
inline PyObject *comparison_result(bool equal, int op) {
    Py_INCREF(equal == (op == Py_EQ) ? Py_True : Py_False);
    return equal == (op == Py_EQ) ? Py_True : Py_False;
}

// == and != between two objects of `type`, the only comparisons of the value classes (the
// interpreter passes the class's object first, also for a reflected comparison); anything else
// is not implemented. `quick()` decides the common cases inline: 1 equal, 0 unequal, -1 for
// `compare`, which is kept out of line so that the common path has no call to prepare for.
template <PyObject *(*compare)(PyObject *, PyObject *, int), class Quick>
[[gnu::always_inline]] inline PyObject *equality(PyTypeObject *type, PyObject *a, PyObject *b, int op, Quick quick) {
    if (__builtin_expect(Py_TYPE(b) == type && (op == Py_EQ || op == Py_NE), 1)) {
        const int decided = quick();
        if (decided >= 0) return comparison_result(decided, op);
        return compare(a, b, op);
    }
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    return comparison_result(false, op);
}

// ---------------------------------------------------------------------------------------------
// is_close and the value hash.

inline bool is_close(py_float a, py_float b, py_float rel_tol, py_float abs_tol) {
    if (a == b) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    py_float diff = std::fabs(a - b);
    return std::fabs(rel_tol * a) >= diff || std::fabs(rel_tol * b) >= diff ||
           std::fabs(abs_tol) >= diff;
}

// The first 64 bits of a py_float's storage: the significand of the x87 format (sign and
// exponent do not enter).
inline py_int bitcast_float(py_float f) {
    std::uint64_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (py_int)bits;
}
// Vectors compare components rounded to double, so their hash reads the significand of the
// rounded value, which keeps equal vectors hashing alike.
inline py_int hash_bits(py_float f) { return bitcast_float(to_double(f)); }
inline py_int hash_bits(py_int i) { return i; }

// Term i of n: the value shifted left by s = i * (64 / n), OR-ed with it shifted right by 64 - s
// with the sign copied in (so no rotation for negative values).
inline std::uint64_t rotl_ratio(py_int num, int i, int total) {
    int shift = i * (64 / total);
    if (shift == 0) return (std::uint64_t)num;
    return ((std::uint64_t)num << shift) | (std::uint64_t)(num >> (64 - shift));
}

// `bits` reads field i as the signed 64-bit integer that enters term i.
template <class T, class Bits>
inline Py_hash_t value_hash(const T *fields, int n, Bits bits) {
    std::uint64_t h = 0;
    for (int i = 0; i < n; ++i) h ^= rotl_ratio(bits(fields[i]), i, n);
    Py_hash_t r = (Py_hash_t)h;  // keeps the low bits of the interpreter's hash width
    return r == -1 ? -2 : r;
}
template <class T>
inline Py_hash_t value_hash(const T *fields, int n) {
    return value_hash(fields, n, [](T f) { return hash_bits(f); });
}

// The arguments of every class's is_close(other, /, rel_tol=1e-9, abs_tol=1e-15): both tolerances
// are converted before `other` (then args[0]) is checked to be of `type`.
bool is_close_args(const char *owner, PyTypeObject *type, PyObject *const *args, Py_ssize_t nargs,
                   PyObject *kwnames, py_float &rel_tol, py_float &abs_tol);

// Whether every pair of fields is close, in declaration order; the first pair that is not decides.
template <class T>
inline bool fields_close(const T *p, const T *q, int n, py_float rel_tol, py_float abs_tol) {
    for (int i = 0; i < n; ++i)
        if (!is_close((py_float)p[i], (py_float)q[i], rel_tol, abs_tol)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Free lists: released objects of one static class kept for reuse, last in, first out.

// Zeroes Size bytes. Large fields (a Transform3D's 192 bytes) are cleared with unrolled 16-byte
// stores, which cost less than starting the string instruction a plain memset would use.
template <std::size_t Size>
[[gnu::always_inline]] inline void clear_bytes(void *p) {
    if constexpr (Size % 16 == 0 && Size > 64) {
        using Chunk = long long __attribute__((vector_size(16)));
        const Chunk zero = {};
#pragma GCC unroll 16
        for (std::size_t i = 0; i < Size / 16; ++i) std::memcpy(static_cast<char *>(p) + 16 * i, &zero, 16);
    } else {
        std::memset(p, 0, Size);
    }
}

template <class Object, int Capacity>
struct FreeList {
    Object *items[Capacity];
    int count = 0;

    // The most recently released object with a fresh reference (its fields untouched), or nullptr.
    Object *pop(PyTypeObject *type) {
        if (count == 0) return nullptr;
        Object *o = items[--count];
        Py_SET_TYPE(o, type);  // static classes: no reference to the class to take
        _Py_NewReference(reinterpret_cast<PyObject *>(o));
        return o;
    }
    // The allocation of a value class's `__new__` for class t (own: the class itself): a released
    // object with its fields (the member `Fields`) cleared unless `clear` is false, or a new
    // zero-filled one from t's allocator; either way with the C-level method table set.
    template <auto Fields, bool clear = true>
    [[gnu::always_inline]] Object *allocate(PyTypeObject *t, PyTypeObject *own, const void *vtab) {
        Object *o = t->tp_basicsize == own->tp_basicsize ? pop(t) : nullptr;
        if (o) {
            if (clear) clear_bytes<sizeof(o->*Fields)>(&(o->*Fields));
        } else {
            o = reinterpret_cast<Object *>(t->tp_alloc(t, 0));
            if (!o) return nullptr;
        }
        o->vtab = vtab;
        return o;
    }
    // Keeps a released object of the class whose instance size is `size`, or hands it to the
    // class's free function.
    void release(PyObject *o, Py_ssize_t size) {
        if (Py_TYPE(o)->tp_basicsize == size && count < Capacity)
            items[count++] = reinterpret_cast<Object *>(o);
        else
            Py_TYPE(o)->tp_free(o);
    }
};

// The part of a value class's record that the vectors and transforms fill alike, from the
// class's static members: name, size, allocation, text, hash, comparison, the operator tables
// with length and item access, methods and attributes. The class adds its own slots afterwards.
template <class C>
void fill_value_class(PyTypeObject &t) {
    C::sequence_methods.sq_length = C::length;
    C::sequence_methods.sq_item = C::sq_item;
    C::mapping_methods.mp_length = C::length;
    C::mapping_methods.mp_subscript = C::mp_subscript;
    C::mapping_methods.mp_ass_subscript = C::mp_ass_subscript;
    t.tp_name = C::Traits::full_name;
    t.tp_basicsize = sizeof(typename C::Object);
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_new = C::tp_new;
    t.tp_init = C::tp_init;
    t.tp_dealloc = C::tp_dealloc;
    t.tp_repr = C::tp_repr;
    t.tp_hash = C::tp_hash;
    t.tp_richcompare = C::tp_richcompare;
    t.tp_as_number = &C::number_methods;
    t.tp_as_sequence = &C::sequence_methods;
    t.tp_as_mapping = &C::mapping_methods;
    t.tp_methods = C::methods;
    t.tp_getset = C::getset;
}

// ---------------------------------------------------------------------------------------------
// Values out.

inline PyObject *box(py_float f) { return PyFloat_FromDouble(to_double(f)); }
inline PyObject *box(py_int i) { return PyLong_FromLongLong(i); }

// Appends the text form of a component to `buf` (the repr of the double, or the decimal integer)
// and returns the number of characters written.
int format_component(char *buf, std::size_t size, py_float f);
int format_component(char *buf, std::size_t size, py_int i);

inline PyObject *new_ref(PyObject *o) {
    Py_INCREF(o);
    return o;
}

}  // namespace zk
