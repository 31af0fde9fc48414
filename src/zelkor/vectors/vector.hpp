// One generic vector class over element type T (py_float or py_int) and size N (2..4). The six
// classes are instantiations of this template plus the traits in layout.hpp.
#pragma once

#include <array>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>

#include "_zelkor/forms.hpp"
#include "swizzles/swizzles.hpp"
#include "vectors/components.hpp"
#include "vectors/layout.hpp"

namespace zk {

template <class T, int N>
struct VecIter;

// The enumerator order indexes op_name and the second index of op_py_name: Add is 0, Div is 3.
enum class Op { Add, Sub, Mul, Div };

// Element arithmetic: float vectors in extended precision; integer vectors modulo 2^64, with
// division truncating toward zero (callers exclude zero divisors).
template <Op op, class T>
inline T apply(T a, T b) {
    // Integer arithmetic goes through uint64_t, so overflow wraps instead of being undefined:
    // INT64_MAX + 1 gives INT64_MIN. Integer division truncates, so -7 / 2 is -3.
    if constexpr (is_float_v<T>) {
        if constexpr (op == Op::Add) return a + b;
        if constexpr (op == Op::Sub) return a - b;
        if constexpr (op == Op::Mul) return a * b;
        if constexpr (op == Op::Div) return a / b;
    } else {
        using U = std::uint64_t;
        if constexpr (op == Op::Add) return (T)((U)a + (U)b);
        if constexpr (op == Op::Sub) return (T)((U)a - (U)b);
        if constexpr (op == Op::Mul) return (T)((U)a * (U)b);
        // INT64_MIN / -1 is the one quotient outside the range: it wraps to INT64_MIN.
        if constexpr (op == Op::Div) return b == -1 ? (T)(U(0) - (U)a) : a / b;
    }
}

// These wrappers name the operations used by dot, distance_sqr, length_of and the cross product;
// for float elements they are plain arithmetic.
template <class T>
inline T wrap_mul(T a, T b) {
    return apply<Op::Mul>(a, b);
}
template <class T>
inline T wrap_add(T a, T b) {
    return apply<Op::Add>(a, b);
}
template <class T>
inline T wrap_sub(T a, T b) {
    return apply<Op::Sub>(a, b);
}

inline constexpr const char *op_name[4] = {"add", "sub", "mul", "truediv"};
// Indexed as op_py_name[inplace][(int)op]; the names label the traceback entries of nb_arith.
inline constexpr const char *op_py_name[2][4] = {
    {"__add__", "__sub__", "__mul__", "__truediv__"},
    {"__iadd__", "__isub__", "__imul__", "__itruediv__"},
};

// Every method is static and reaches the object through cast, so each instantiation is one class
// with its own type record, method table and free list; prepare fills the type record, the method
// table and the property list.
template <class T, int N>
struct Vec {
    using Traits = VecTraits<T, N>;
    using Object = VecObject<T, N>;
    using Elem = T;
    static constexpr int size = N;
    using Other = Vec<other_t<T>, N>;
    static constexpr bool is_float = is_float_v<T>;
    static constexpr int free_capacity = 4096;
    // Constructor variants, 12 arithmetic variants, the transform variant (N < 4), 4 division ones.
    static constexpr int ctor_variants = N == 2 ? 5 : N == 3 ? 7 : 11;
    // For N = 2: 5 + 12 + 1 + 4 = 22 slots; N = 3: 7 + 12 + 1 + 4 = 24; N = 4 has no transform
    // variant: 11 + 12 + 4 = 27. fill_vtable must write exactly this many.
    static constexpr int vtable_slots = ctor_variants + 12 + (N < 4 ? 1 : 0) + 4;

    using Slot = void (*)();
    // Slots are identified only by position; fill_vtable fixes the order, and each entry must be
    // cast back to its own signature before a call.
    struct VTable {
        Slot slot[vtable_slots];
    };

    static inline PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    static inline VTable vtable;
    static inline FreeList<Object, free_capacity> free_list;

    static const char *name() { return Traits::name; }
    static Object *cast(PyObject *o) { return reinterpret_cast<Object *>(o); }

    // -----------------------------------------------------------------------------------------
    // Allocation and release.

    // The allocation of `__new__` and, with the class fixed, the internal allocation that every
    // result vector comes from: components zero, the method table set, no __init__. Always
    // inlined: a call would make its caller store the x87 values it holds across it (80-bit
    // stores and loads, as in `v.normalized`, where it cost 3 ns).
    [[gnu::always_inline]] static Object *alloc(PyTypeObject *t = &type) {
        return free_list.template allocate<&Object::c>(t, &type, &vtable);
    }
    static PyObject *tp_new(PyTypeObject *t, PyObject *, PyObject *) {
        return reinterpret_cast<PyObject *>(alloc(t));
    }
    static void tp_dealloc(PyObject *o) { free_list.release(o, type.tp_basicsize); }

    // -----------------------------------------------------------------------------------------
    // Scalars in.

    static bool is_number(PyObject *o) {
        // Float vectors take float and int subclasses (bool included, as a subclass of int);
        // integer vectors take ints only, so 1.5 is not a number for them.
        if constexpr (is_float)
            return PyFloat_CheckExact(o) || PyFloat_Check(o) || PyLong_Check(o);
        else
            return PyLong_Check(o);
    }
    // -----------------------------------------------------------------------------------------
    // Constructor.

    // The kinds do not overlap, so the cheap pointer comparisons come first, numbers (the
    // commonest arguments) before the rest.
    static Kind classify(PyObject *o) {
        PyTypeObject *t = Py_TYPE(o);
        // An exact float is settled here for both element kinds; for an integer vector it is
        // Unknown, which no row of forms contains, so Vec2i(1.5) is refused.
        if (t == &PyFloat_Type) return is_float ? Kind::Num : Kind::Unknown;
        if (t == &PyLong_Type) return Kind::Num;
        if (o == Py_None) return Kind::None;
        if (t == &Vec<T, 2>::type) return Kind::Own2;
        if (t == &Vec<T, 3>::type) return Kind::Own3;
        if (t == &Vec<T, 4>::type) return Kind::Own4;
        if (t == &Other::type) return Kind::Other;
        // Reached by subclasses of float and int, by bool and by everything else; a subclass of a
        // vector class is Unknown because the tests above compare exact types.
        return is_number(o) ? Kind::Num : Kind::Unknown;
    }

    template <int K>
    static void copy_from(T *&out, PyObject *o) {
        // o must be a VecObject<T, K>; out advances by K, past the components written.
        const VecObject<T, K> *v = reinterpret_cast<const VecObject<T, K> *>(o);
        for (int i = 0; i < K; ++i) copy_value(out++, &v->c[i]);
    }

    static constexpr auto &forms = CtorForms<N>::forms;
    static constexpr int nforms = sizeof forms / sizeof forms[0];
    // match returns a row index of forms, or -1 - p when argument p is the one refused; construct
    // uses p for both the message and the argument it names.
    static constexpr auto matcher = make_form_matcher<kind_count>(forms);

    // Components that an argument of each kind supplies.
    static constexpr int width(Kind k) {
        switch (k) {
            case Kind::Num: return 1;
            case Kind::Own2: return 2;
            case Kind::Own3: return 3;
            case Kind::Own4: return 4;
            case Kind::Other: return N;
            default: return 0;
        }
    }

    // Appends what one argument of kind K supplies to `out`: a scalar is converted, a vector's
    // components are copied (or, from the other element kind, widened or truncated).
    template <Kind K>
    static bool take(PyObject *a, T *&out) {
        if constexpr (K == Kind::Num && is_float) {
            return store_py_float(a, out++);
        } else if constexpr (K == Kind::Num) {
            return to_scalar(a, *out++);
        } else if constexpr (K == Kind::Own2 || K == Kind::Own3 || K == Kind::Own4) {
            copy_from<width(K)>(out, a);
        } else if constexpr (K == Kind::Other) {
            // Float from integer widens exactly; integer from float goes through
            // truncate_to_py_int, which can refuse a component, and then the whole construction
            // fails before anything is written.
            const auto *v = Other::cast(a);
            for (int j = 0; j < N; ++j) {
                if constexpr (is_float)
                    *out++ = (py_float)v->c[j];  // every 64-bit integer is exact
                else if (!truncate_to_py_int(v->c[j], *out++))
                    return false;
            }
        }
        // A None argument reaches here untouched: it supplies no component and cannot fail.
        return true;
    }

    // Form F, its arguments already tested: every conversion, in parameter order, into a
    // temporary, and only then the writes, so a failure leaves the vector as it was.
    template <int F>
    static bool init_form(Object *o, PyObject *const *arg) {
        // The number of components the row supplies, e.g. the Vec3 row {Own2, Num, None} gives 2 +
        // 1 + 0 = 3, {Num, None, None} gives 1 and {None, None, None} gives 0.
        constexpr int filled = [] {
            int n = 0;
            for (Kind k : forms[F]) n += width(k);
            return n;
        }();
        static_assert(filled == 0 || filled == 1 || filled == N);
        T out[N];
        T *w = out;
        // The && fold converts in parameter order and stops at the first failure, leaving the
        // remaining temporaries unread.
        const bool ok = [&]<int... I>(std::integer_sequence<int, I...>) {
            return (take<forms[F][I]>(arg[I], w) && ...);
        }(std::make_integer_sequence<int, N>{});
        if (!ok) return false;
        // Three cases: 0 zeroes the vector, 1 broadcasts the single number, so Vec3(5) gives (5,
        // 5, 5), and N copies position by position.
        for (int i = 0; i < N; ++i) {
            if constexpr (filled == 0)
                std::memset(&o->c[i], 0, sizeof o->c[i]);
            else
                copy_value(&o->c[i], &out[filled == 1 ? 0 : i]);
        }
        return true;
    }

    using InitForm = bool (*)(Object *, PyObject *const *);
    // One instantiation of init_form per row, so the row index from the matcher selects its
    // converter directly.
    static constexpr auto init_forms = []<int... F>(std::integer_sequence<int, F...>) {
        return std::array<InitForm, nforms>{init_form<F>...};
    }(std::make_integer_sequence<int, nforms>{});

    // The constructor over `given` (at most N) positional arguments: every argument is tested
    // before any is converted; omitted ones are None.
    static int construct(PyObject *self, PyObject *const *args, Py_ssize_t given) {
        PyObject *arg[N];
        Kind kind[N];
        // Omitted arguments become None before classification: Vec3(1) is classified as (Num,
        // None, None).
        [&]<int... I>(std::integer_sequence<int, I...>) {
            ((arg[I] = I < given ? args[I] : Py_None, kind[I] = classify(arg[I])), ...);
        }(std::make_integer_sequence<int, N>{});
        const int form = matcher.match(kind);
        // A negative form names the refused argument: -2 gives position 1, whose message is
        // ctor_text[1]; a converter failure has already set its own exception, and both paths end
        // in the one traceback entry.
        if (form < 0)
            raise_position(*Traits::ctor_text[-1 - form], arg[-1 - form]);
        else if (init_forms[form](cast(self), arg))
            return 0;
        ZK_TB(name(), "__init__");
        return -1;
    }

    static int tp_init(PyObject *self, PyObject *args, PyObject *kwds) {
        // N is passed as the largest argument count, the limit that construct relies on.
        if (!check_init_args(name(), args, kwds, N)) return -1;
        PyObject *const *items = &PyTuple_GET_ITEM(args, 0);
        // For float vectors store_all_floats is tried first; when it reports success the general
        // path is skipped, otherwise construct classifies the same items from the start.
        if constexpr (is_float)
            if (store_all_floats<N>(cast(self)->c, items, PyTuple_GET_SIZE(args))) return 0;
        return construct(self, items, PyTuple_GET_SIZE(args));
    }

    // -----------------------------------------------------------------------------------------
    // C-level constructor variants (reached through __pyx_vtable__ only).

    using V2 = VecObject<T, 2>;
    using V3 = VecObject<T, 3>;
    // Writes as many components as values, from c[0]; each variant put in the table for a given N
    // passes exactly N.
    static void write(Object *s, std::initializer_list<T> values) {
        int i = 0;
        for (T v : values) s->c[i++] = v;
    }
    static void init_0(Object *s) {
        for (int i = 0; i < N; ++i) s->c[i] = 0;
    }
    static void init_1(Object *s, T v) {
        for (int i = 0; i < N; ++i) s->c[i] = v;
    }
    // Unlike take, this C-level path has no way to report a failure, so float components reach an
    // integer vector through the saturating conversion.
    static void init_2(Object *s, typename Other::Object *v) {
        for (int i = 0; i < N; ++i) {
            if constexpr (is_float)
                s->c[i] = (py_float)v->c[i];
            else
                s->c[i] = truncate_saturating(v->c[i]);
        }
    }
    static void init_3(Object *s, Object *v) {
        for (int i = 0; i < N; ++i) copy_value(&s->c[i], &v->c[i]);
    }
    static void init_xy(Object *s, T x, T y) { write(s, {x, y}); }
    static void init_x_yz(Object *s, T x, V2 *yz) { write(s, {x, yz->c[0], yz->c[1]}); }
    static void init_xy_z(Object *s, V2 *xy, T z) { write(s, {xy->c[0], xy->c[1], z}); }
    static void init_x_y_z(Object *s, T x, T y, T z) { write(s, {x, y, z}); }
    static void init_x_yzw(Object *s, T x, V3 *v) { write(s, {x, v->c[0], v->c[1], v->c[2]}); }
    static void init_xy_zw(Object *s, V2 *a, V2 *b) { write(s, {a->c[0], a->c[1], b->c[0], b->c[1]}); }
    static void init_xyz_w(Object *s, V3 *v, T w) { write(s, {v->c[0], v->c[1], v->c[2], w}); }
    static void init_x_y_zw(Object *s, T x, T y, V2 *v) { write(s, {x, y, v->c[0], v->c[1]}); }
    static void init_x_yz_w(Object *s, T x, V2 *v, T w) { write(s, {x, v->c[0], v->c[1], w}); }
    static void init_xy_z_w(Object *s, V2 *v, T z, T w) { write(s, {v->c[0], v->c[1], z, w}); }
    static void init_x_y_z_w(Object *s, T x, T y, T z, T w) { write(s, {x, y, z, w}); }

    // -----------------------------------------------------------------------------------------
    // Arithmetic variants.

    static void variant_traceback(const char *op, int variant) {
        // For Vec3 and op "add", variant 1 gives the qualified name _Vec3___add___1; 64 bytes hold
        // the longest, _Vec4i___itruediv___1.
        char qual[64];
        std::snprintf(qual, sizeof qual, "_%s___%s___%d", name(), op, variant);
        add_traceback(name(), qual, __LINE__);
    }

    // Integer division refuses a zero divisor before anything is written.
    static bool divisor_ok(const T *d, int n, const char *op, int variant) {
        // Float vectors skip the test and divide as the floating type does; for integers a zero in
        // any of the n divisor components refuses the whole operation, before allocation or
        // writes.
        if constexpr (!is_float) {
            for (int i = 0; i < n; ++i)
                if (d[i] == 0) {
                    PyErr_SetString(PyExc_ZeroDivisionError, fmt::int_div_zero);
                    variant_traceback(op, variant);
                    return false;
                }
        }
        return true;
    }

    template <Op op>
    static PyObject *binop_0(Object *self, Object *other) {
        // The divisor is tested before alloc, so a refused division allocates nothing.
        if (op == Op::Div && !divisor_ok(other->c, N, "truediv", 0)) return nullptr;
        Object *r = alloc();
        if (!r) {
            variant_traceback(op_name[(int)op], 0);
            return nullptr;
        }
        // alloc() with no argument makes the result the exact base class.
        for (int i = 0; i < N; ++i) r->c[i] = apply<op>(self->c[i], other->c[i]);
        return reinterpret_cast<PyObject *>(r);
    }
    template <Op op>
    static PyObject *binop_1(Object *self, T s) {
        if (op == Op::Div && !divisor_ok(&s, 1, "truediv", 1)) return nullptr;
        Object *r = alloc();
        if (!r) {
            variant_traceback(op_name[(int)op], 1);
            return nullptr;
        }
        for (int i = 0; i < N; ++i) r->c[i] = apply<op>(self->c[i], s);
        return reinterpret_cast<PyObject *>(r);
    }
    template <Op op>
    static PyObject *ibinop_0(Object *self, Object *other) {
        // A zero divisor is found before the first write, so v /= w leaves v unchanged when any
        // component of w is zero.
        if (op == Op::Div && !divisor_ok(other->c, N, "itruediv", 0)) return nullptr;
        // Component i reads only component i of other, so `v += v` doubles every component.
        for (int i = 0; i < N; ++i) self->c[i] = apply<op>(self->c[i], other->c[i]);
        // The in-place protocol binds the returned object to the name, so self is returned with a
        // new reference.
        return new_ref(reinterpret_cast<PyObject *>(self));
    }
    template <Op op>
    static PyObject *ibinop_1(Object *self, T s) {
        if (op == Op::Div && !divisor_ok(&s, 1, "itruediv", 1)) return nullptr;
        for (int i = 0; i < N; ++i) self->c[i] = apply<op>(self->c[i], s);
        return new_ref(reinterpret_cast<PyObject *>(self));
    }

    // The reverse mapping `v * T`: component k is the dot product of v - origin with basis
    // vector k, in extended precision; integer vectors give a float vector.
    static PyObject *mul_2(Object *self, TransformObject<N> *t) {
        static_assert(N == 2 || N == 3);
        auto *r = Vec<py_float, N>::alloc();
        if (!r) {
            variant_traceback("mul", 2);
            return nullptr;
        }
        py_float d[N];
        // The origin starts at f[N * N], after the N basis vectors of N components: for N = 2 the
        // layout is x0, x1, y0, y1, o0, o1.
        for (int i = 0; i < N; ++i) d[i] = (py_float)self->c[i] - t->f[N * N + i];
        for (int k = 0; k < N; ++k) {
            py_float s = d[0] * t->f[k * N];
            // For N = 2, r.x = (v.x - o0) * x0 + (v.y - o1) * x1 and r.y uses y0, y1; the result
            // is a float vector even for integer input.
            for (int i = 1; i < N; ++i) s = s + d[i] * t->f[k * N + i];
            r->c[k] = s;
        }
        return reinterpret_cast<PyObject *>(r);
    }

    // The Python operators: the vector must be the left operand; the right operand is tried as
    // this class, then as a number, then (for `*`) as the transform of this dimension.
    template <Op op, bool inplace>
    static PyObject *nb_arith(PyObject *a, PyObject *b) {
        // When the vector is only the right operand, as in 2 * v, this answers NotImplemented, and
        // Python then raises TypeError unless the other operand handles it.
        if (!inplace && Py_TYPE(a) != &type) Py_RETURN_NOTIMPLEMENTED;
        Object *self = cast(a);
        PyObject *r;
        // Only this exact class is accepted as a vector operand; a subclass instance or the other
        // element kind falls through to the error branches.
        if (Py_TYPE(b) == &type) {
            r = inplace ? ibinop_0<op>(self, cast(b)) : binop_0<op>(self, cast(b));
        } else if (is_number(b)) {
            T s;
            if (!to_scalar(b, s))
                r = nullptr;
            else
                r = inplace ? ibinop_1<op>(self, s) : binop_1<op>(self, s);
        } else if constexpr (op == Op::Mul && !inplace && N < 4) {
            // The transform type for this dimension is read from module state and may be null, in
            // which case every non-number is refused with mul_text.
            PyTypeObject *tt = state.transform_type[N - 2];
            if (tt && Py_TYPE(b) == tt) {
                r = mul_2(self, reinterpret_cast<TransformObject<N> *>(b));
            } else {
                raise_position(*Traits::mul_text, b);
                r = nullptr;
            }
        } else {
            raise_position(*Traits::arith_text, b);
            r = nullptr;
        }
        // One traceback entry for every failure, e.g. an in-place division is labelled
        // __itruediv__.
        if (!r) ZK_TB(name(), op_py_name[inplace][(int)op]);
        return r;
    }

    template <bool negate>
    static PyObject *nb_unary(PyObject *a) {
        Object *r = alloc();
        if (!r) {
            ZK_TB(name(), negate ? "__neg__" : "__pos__");
            return nullptr;
        }
        const Object *self = cast(a);
        // Unary plus still builds a new object rather than returning self; negating an integer
        // goes through uint64_t, so -INT64_MIN wraps to INT64_MIN.
        for (int i = 0; i < N; ++i) {
            if constexpr (!negate)
                copy_value(&r->c[i], &self->c[i]);
            else if constexpr (is_float)
                r->c[i] = -self->c[i];
            else
                r->c[i] = (T)(std::uint64_t(0) - (std::uint64_t)self->c[i]);
        }
        return reinterpret_cast<PyObject *>(r);
    }

    // -----------------------------------------------------------------------------------------
    // Products and metrics.

    static bool other_ok(PyObject *o) { return typed_ok(o, &type, "other"); }

    static T dot(const Object *a, const Object *b) {
        // For integer vectors the sum wraps in int64; for float vectors it is accumulated in
        // py_float.
        T s = wrap_mul(a->c[0], b->c[0]);
        for (int i = 1; i < N; ++i) s = wrap_add(s, wrap_mul(a->c[i], b->c[i]));
        return s;
    }
    // The squared distance: in extended precision, or wrapping in py_int and then widened.
    static py_float distance_sqr(const Object *a, const Object *b) {
        // Differences and squares wrap for integers before the one conversion to py_float at the
        // end: (3, 4) and (0, 0) give 9 + 16 = 25, and | then returns 5.
        T d = wrap_sub(a->c[0], b->c[0]);
        T q = wrap_mul(d, d);
        for (int i = 1; i < N; ++i) {
            d = wrap_sub(a->c[i], b->c[i]);
            q = wrap_add(q, wrap_mul(d, d));
        }
        return (py_float)q;
    }

    static PyObject *finish(PyObject *r, const char *op) {
        if (!r) ZK_TB(name(), op);
        return r;
    }

    static PyObject *nb_matmul(PyObject *a, PyObject *b) {
        if (Py_TYPE(a) != &type) Py_RETURN_NOTIMPLEMENTED;
        if (!other_ok(b)) return nullptr;
        return finish(box(dot(cast(a), cast(b))), "__matmul__");
    }
    static PyObject *nb_or(PyObject *a, PyObject *b) {
        if (Py_TYPE(a) != &type) Py_RETURN_NOTIMPLEMENTED;
        if (!other_ok(b)) return nullptr;
        // a | b is the Euclidean distance, the square root of distance_sqr.
        return finish(box(sqrtl(distance_sqr(cast(a), cast(b)))), "__or__");
    }
    static PyObject *nb_xor(PyObject *a, PyObject *b) {
        // Only the three-component classes register this slot, so other instantiations never
        // compile it.
        static_assert(N == 3);
        if (Py_TYPE(a) != &type) Py_RETURN_NOTIMPLEMENTED;
        if (!other_ok(b)) return nullptr;
        Object *r = alloc();
        if (!r) {
            ZK_TB(name(), "__xor__");
            return nullptr;
        }
        const T *p = cast(a)->c, *q = cast(b)->c;
        // Cross product: (1, 0, 0) ^ (0, 1, 0) gives 0*0 - 0*1 = 0, 0*0 - 1*0 = 0 and 1*1 - 0*0 =
        // 1, so (0, 0, 1).
        r->c[0] = wrap_sub(wrap_mul(p[1], q[2]), wrap_mul(p[2], q[1]));
        r->c[1] = wrap_sub(wrap_mul(p[2], q[0]), wrap_mul(p[0], q[2]));
        r->c[2] = wrap_sub(wrap_mul(p[0], q[1]), wrap_mul(p[1], q[0]));
        return reinterpret_cast<PyObject *>(r);
    }
    static PyObject *distance_to(PyObject *a, PyObject *b) {
        if (!other_ok(b)) return nullptr;
        return finish(box(sqrtl(distance_sqr(cast(a), cast(b)))), "distance_to");
    }
    static PyObject *distance_sqr_to(PyObject *a, PyObject *b) {
        if (!other_ok(b)) return nullptr;
        return finish(box(distance_sqr(cast(a), cast(b))), "distance_sqr_to");
    }

    static PyObject *get_length_sqr(PyObject *a, void *) {
        const Object *o = cast(a);
        // The sum stays in T (wrapping for integers), unlike length_of, which sums the squares in
        // py_float.
        return finish(box(dot(o, o)), "length_sqr.__get__");
    }
    // The squares are formed in T (wrapping for integers) and summed in extended precision.
    static py_float length_of(const Object *o) {
        py_float s = (py_float)wrap_mul(o->c[0], o->c[0]);
        for (int i = 1; i < N; ++i) s = s + (py_float)wrap_mul(o->c[i], o->c[i]);
        return sqrtl(s);
    }
    static PyObject *get_length(PyObject *a, void *) {
        return finish(box(length_of(cast(a))), "length.__get__");
    }
    static PyObject *get_normalized(PyObject *a, void *) {
        const Object *o = cast(a);
        // The length is taken once and every component divided by it; this property is registered
        // for float vectors only.
        const py_float l = length_of(o);
        Object *r = alloc();
        if (!r) {
            ZK_TB(name(), "normalized.__get__");
            return nullptr;
        }
        for (int i = 0; i < N; ++i) r->c[i] = o->c[i] / l;
        return reinterpret_cast<PyObject *>(r);
    }

    // -----------------------------------------------------------------------------------------
    // Components, length, truth value.

    static Py_ssize_t length(PyObject *) { return N; }

    // False exactly when every component is zero (-0.0 included); a NaN makes it true.
    static int nb_bool(PyObject *a) {
        const Object *o = cast(a);
        for (int i = 0; i < N; ++i)
            if (o->c[i] != 0) return 1;
        return 0;
    }

    // -----------------------------------------------------------------------------------------
    // Equality, hash, text form.

    // Float components compare as the doubles they read as. Identical finite components are
    // equal without rounding, which spares the x87 round trip through memory in the common case;
    // anything else is rounded and compared out of line.
    [[gnu::noinline]] static PyObject *compare_rounded(PyObject *a, PyObject *b, int op) {
        bool equal = true;
        // Stops at the first component whose rounded doubles differ.
        for (int i = 0; i < N && equal; ++i) equal = to_double(cast(a)->c[i]) == to_double(cast(b)->c[i]);
        return comparison_result(equal, op);
    }
    static PyObject *tp_richcompare(PyObject *a, PyObject *b, int op) {
        // The lambda answers 1 for equal, 0 for unequal and -1 for undecided; float vectors never
        // answer 0, so any bit difference or non-finite component is settled by compare_rounded.
        return equality<compare_rounded>(&type, a, b, op, [&] {
            const Object *p = cast(a), *q = cast(b);
            if constexpr (is_float) {
                return same_finite_bits(p->c, q->c, N) ? 1 : -1;
            } else {
                bool equal = true;
                // Integer components are compared exactly, with no rounding step.
                for (int i = 0; i < N; ++i) equal &= p->c[i] == q->c[i];
                return (int)equal;
            }
        });
    }

    static Py_hash_t tp_hash(PyObject *a) { return value_hash(cast(a)->c, N); }

    static PyObject *tp_repr(PyObject *a) {
        const Object *o = cast(a);
        // 16 bytes for the class name, parentheses and terminator, 40 per component with its
        // separator: 96 bytes for N = 2.
        char buf[16 + N * 40];
        int n = std::snprintf(buf, sizeof buf, "%s(", name());
        for (int i = 0; i < N; ++i) {
            if (i) n += std::snprintf(buf + n, sizeof buf - n, ", ");
            int k = format_component(buf + n, sizeof buf - n, o->c[i]);
            // format_component reports a negative count when a component does not format, and the
            // repr then fails.
            if (k < 0) return finish(nullptr, "__repr__");
            n += k;
        }
        n += std::snprintf(buf + n, sizeof buf - n, ")");
        return finish(PyUnicode_FromStringAndSize(buf, n), "__repr__");
    }
    // Exposed as __repr__ with METH_COEXIST, alongside the tp_repr slot.
    static PyObject *repr_method(PyObject *a, PyObject *) { return tp_repr(a); }

    // -----------------------------------------------------------------------------------------
    // Item access: keys are signed 32-bit integers 0..N-1; there is no counting from the end.

    static PyObject *raise_index(std::int32_t key) {
        // Out-of-range keys raise the module's KeyError with, e.g., "Vec3 index out of range: 5";
        // if the message cannot be built, that error is left set instead.
        PyObject *msg = PyUnicode_FromFormat("%s index out of range: %d", name(), (int)key);
        if (msg) {
            PyErr_SetObject(state.KeyError, msg);
            Py_DECREF(msg);
        }
        return nullptr;
    }

    static PyObject *mp_subscript(PyObject *a, PyObject *key) {
        std::int32_t k;
        PyObject *r;
        // Keys outside int32 fail in to_int32; -1 is out of range, not the last component.
        if (!to_int32(key, k))
            r = nullptr;
        else if (k < 0 || k >= N)
            r = raise_index(k);
        else
            r = box(cast(a)->c[k]);
        return finish(r, "__getitem__");
    }
    static PyObject *sq_item(PyObject *a, Py_ssize_t i) {
        // Sequence indexing is boxed and sent through mp_subscript, so both protocols share the
        // range test and messages.
        PyObject *key = PyLong_FromSsize_t(i);
        if (!key) return finish(nullptr, "__getitem__");
        PyObject *r = mp_subscript(a, key);
        Py_DECREF(key);
        return r;
    }
    static int mp_ass_subscript(PyObject *a, PyObject *key, PyObject *value) {
        if (!value) return refuse_item_deletion(a);
        std::int32_t k;
        T v;
        // The value is converted before the position is examined.
        if (to_int32(key, k) && to_scalar(value, v)) {
            // Because key and value convert first, v[7] = x with an unconvertible x reports the
            // conversion error, not the index one.
            if (k >= 0 && k < N) {
                cast(a)->c[k] = v;
                return 0;
            }
            raise_index(k);
        }
        ZK_TB(name(), "__setitem__");
        return -1;
    }

    // -----------------------------------------------------------------------------------------
    // is_close(other, /, rel_tol=1e-9, abs_tol=1e-15)

    static PyObject *is_close_method(PyObject *a, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames) {
        py_float rel_tol, abs_tol;
        // is_close_args checks that the first argument is of this class and fills both tolerances,
        // with the defaults in the heading when omitted.
        if (!is_close_args(name(), &type, args, nargs, kwnames, rel_tol, abs_tol)) return nullptr;
        return PyBool_FromLong(fields_close(cast(a)->c, cast(args[0])->c, N, rel_tol, abs_tol));
    }

    // Defined after VecIter, whose allocation it needs.
    static PyObject *tp_iter(PyObject *a);

    // -----------------------------------------------------------------------------------------
    // The class record.

    static inline PyNumberMethods number_methods;
    static inline PySequenceMethods sequence_methods;
    static inline PyMappingMethods mapping_methods;
    static inline PyMethodDef methods[] = {
        {"__repr__", (PyCFunction)repr_method, METH_NOARGS | METH_COEXIST, nullptr},
        {"is_close", (PyCFunction)(void (*)(void))is_close_method, METH_FASTCALL | METH_KEYWORDS, nullptr},
        {"distance_to", (PyCFunction)distance_to, METH_O, nullptr},
        {"distance_sqr_to", (PyCFunction)distance_sqr_to, METH_O, nullptr},
        {nullptr, nullptr, 0, nullptr},
    };

    // length, length_sqr, [normalized], the swizzles, then the components.
    static constexpr int metric_props = is_float ? 3 : 2;
    // For Vec3: length, length_sqr, normalized, the swizzle entries, then x, y, z; the array adds
    // one zero entry as terminator.
    static constexpr int getset_count = metric_props + Swizzles<T, N>::count + N;
    static inline PyGetSetDef getset[getset_count + 1];

    template <class F>
    static Slot slot(F f) {
        // Erases every signature to one pointer type so the table can hold them; nothing in the
        // table is callable until cast back.
        return reinterpret_cast<Slot>(f);
    }

    static void fill_vtable() {
        // Vec3 layout: 0-3 init_0 to init_3, 4-6 the three-argument forms, 7-18 add, sub, mul each
        // as binop_0, binop_1, ibinop_0, ibinop_1, 19 mul_2, 20-23 the four division slots: 24 in
        // all.
        Slot *s = vtable.slot;
        *s++ = slot(init_0);
        *s++ = slot(init_1);
        *s++ = slot(init_2);
        *s++ = slot(init_3);
        if constexpr (N == 2) {
            *s++ = slot(init_xy);
        } else if constexpr (N == 3) {
            *s++ = slot(init_x_yz);
            *s++ = slot(init_xy_z);
            *s++ = slot(init_x_y_z);
        } else {
            *s++ = slot(init_x_yzw);
            *s++ = slot(init_xy_zw);
            *s++ = slot(init_xyz_w);
            *s++ = slot(init_x_y_zw);
            *s++ = slot(init_x_yz_w);
            *s++ = slot(init_xy_z_w);
            *s++ = slot(init_x_y_z_w);
        }
        for (Slot f : {slot(binop_0<Op::Add>), slot(binop_1<Op::Add>), slot(ibinop_0<Op::Add>),
                       slot(ibinop_1<Op::Add>), slot(binop_0<Op::Sub>), slot(binop_1<Op::Sub>),
                       slot(ibinop_0<Op::Sub>), slot(ibinop_1<Op::Sub>), slot(binop_0<Op::Mul>),
                       slot(binop_1<Op::Mul>), slot(ibinop_0<Op::Mul>), slot(ibinop_1<Op::Mul>)})
            *s++ = f;
        // mul_2 precedes the division slots, so the position of those slots depends on whether N <
        // 4.
        if constexpr (N < 4) *s++ = slot(mul_2);
        for (Slot f : {slot(binop_0<Op::Div>), slot(binop_1<Op::Div>), slot(ibinop_0<Op::Div>),
                       slot(ibinop_1<Op::Div>)})
            *s++ = f;
    }

    static void fill_getset() {
        PyGetSetDef *g = getset;
        *g++ = {"length", get_length, nullptr, nullptr, nullptr};
        *g++ = {"length_sqr", get_length_sqr, nullptr, nullptr, nullptr};
        if constexpr (is_float) *g++ = {"normalized", get_normalized, nullptr, nullptr, nullptr};
        g = Swizzles<T, N>::fill(g);
        g = ComponentProperties<Vec>::fill(g);
        *g = {nullptr, nullptr, nullptr, nullptr, nullptr};
    }

    static void prepare() {
        fill_vtable();
        fill_getset();
        // number_methods starts zeroed as a static, so any slot not set here, such as nb_xor
        // outside N = 3, stays null and Python raises TypeError for that operator.
        PyNumberMethods &nb = number_methods;
        nb.nb_add = nb_arith<Op::Add, false>;
        nb.nb_subtract = nb_arith<Op::Sub, false>;
        nb.nb_multiply = nb_arith<Op::Mul, false>;
        nb.nb_true_divide = nb_arith<Op::Div, false>;
        nb.nb_inplace_add = nb_arith<Op::Add, true>;
        nb.nb_inplace_subtract = nb_arith<Op::Sub, true>;
        nb.nb_inplace_multiply = nb_arith<Op::Mul, true>;
        nb.nb_inplace_true_divide = nb_arith<Op::Div, true>;
        nb.nb_negative = nb_unary<true>;
        nb.nb_positive = nb_unary<false>;
        nb.nb_bool = nb_bool;
        nb.nb_matrix_multiply = nb_matmul;
        nb.nb_or = nb_or;
        if constexpr (N == 3) nb.nb_xor = nb_xor;
        fill_value_class<Vec>(type);
        type.tp_iter = tp_iter;
    }
};

}  // namespace zk
