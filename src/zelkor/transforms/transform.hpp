// One generic affine transform class over its dimension D (2 or 3). Transform2D and Transform3D
// are its two instantiations plus the traits in transforms/layout.hpp; the few places where the
// classes differ are marked with `if constexpr (D == 2)`.
//
// All arithmetic is in py_float on the fields directly, each sum grouped from the left exactly as
// written, so that results are the same bits on every build.
#pragma once

#include <cmath>
#include <cstdio>
#include <utility>

#include "_zelkor/forms.hpp"
#include "transforms/layout.hpp"
#include "vectors/vector.hpp"

namespace zk {

// One C-level parameter of type T per index of a pack.
template <std::size_t, class T>
struct Each {
    using type = T;
};

template <int D>
struct Transform {
    using Traits = TransformTraits<D>;
    using F = Traits;  // field indexes: F::xx, F::xy, ...
    using Object = TransformObject<D>;
    using V = Vec<py_float, D>;  // the vector class of this dimension
    using VObject = typename V::Object;
    static constexpr int n = D * (D + 1);  // fields
    static constexpr int O = D * D;        // the first field of the origin
    static constexpr int free_capacity = 1024;
    // identity, four constructor variants, copy, tdot and mul per component, two call variants,
    // _determinant, then Transform2D's rotation and scale slots.
    static constexpr int vtable_slots = 6 + 2 * D + 3 + (D == 2 ? 6 : 0);

    using Slot = void (*)();
    struct VTable {
        Slot slot[vtable_slots];
    };

    static inline PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    static inline VTable vtable;
    static inline FreeList<Object, free_capacity> free_list;

    static const char *name() { return Traits::name; }
    static Object *cast(PyObject *o) { return reinterpret_cast<Object *>(o); }
    template <class Any>
    static PyObject *obj(Any *o) {
        return reinterpret_cast<PyObject *>(o);
    }
    static PyObject *finish(PyObject *r, const char *op) {
        if (!r) ZK_TB(name(), op);
        return r;
    }

    // -----------------------------------------------------------------------------------------
    // Allocation and release: as for the vectors, every field zero and the method table set.

    // `clear` false serves results that write every field before anyone sees them.
    template <bool clear = true>
    static Object *alloc(PyTypeObject *t = &type) {
        return free_list.template allocate<&Object::f, clear>(t, &type, &vtable);
    }
    static PyObject *tp_new(PyTypeObject *t, PyObject *, PyObject *) { return obj(alloc(t)); }
    static void tp_dealloc(PyObject *o) { free_list.release(o, type.tp_basicsize); }

    // -----------------------------------------------------------------------------------------
    // Arithmetic on field arrays.

    // Written as bits: zeros, then the diagonal's ones.
    static void set_identity(py_float *f) {
        clear_bytes<sizeof(py_float) * n>(f);
        for (int k = 0; k < D; ++k) store_extended(&f[k * D + k], 1.0);
    }

    // The basis part of `a` applied to p, component c: ((p0·a.xc) + (p1·a.yc)) + (p2·a.zc).
    static py_float tdot(const py_float *a, int c, const py_float *p) {
        py_float s = p[0] * a[c];
        for (int j = 1; j < D; ++j) s = s + p[j] * a[j * D + c];
        return s;
    }
    // The point mapping, component c: the basis part, then the origin added.
    static py_float mul(const py_float *a, int c, const py_float *p) { return tdot(a, c, p) + a[O + c]; }

    // r = a∘b (b applied first); r must be neither a nor b.
    static void compose(py_float *__restrict r, const py_float *a, const py_float *b) {
        for (int k = 0; k < D; ++k)
            for (int c = 0; c < D; ++c) r[k * D + c] = tdot(a, c, b + k * D);
        for (int c = 0; c < D; ++c) r[O + c] = mul(a, c, b + O);
    }
    // target = a∘b, where target may be a or b: every input is read before the first write.
    static void compose_into(py_float *target, const py_float *a, const py_float *b) {
        py_float r[n];
        compose(r, a, b);
        std::memcpy(target, r, sizeof r);
    }

    static py_float determinant(const py_float *f) {
        if constexpr (D == 2)
            return f[F::xx] * f[F::yy] - f[F::xy] * f[F::yx];
        else
            return ((f[F::yy] * f[F::zz] - f[F::yz] * f[F::zy]) * f[F::xx] -
                    (f[F::xy] * f[F::zz] - f[F::xz] * f[F::zy]) * f[F::yx]) +
                   (f[F::xy] * f[F::yz] - f[F::xz] * f[F::yy]) * f[F::zx];
    }

    // The inverse by cofactors, with no test of the determinant. Each cofactor is computed once
    // and scaled as soon as the determinant is known, so that none is stored twice. Kept out of
    // line at a 64-byte boundary: the time of this code, dense in multi-micro-op x87 loads and
    // stores, depends on how its instructions fall into the processor's fetch and decode windows
    // (placed inline it ran 5% slower, at other offsets up to 10%), so unrelated code must not move it.
    [[gnu::noinline, gnu::aligned(64)]] static void invert(py_float *__restrict r, const py_float *t) {
        if constexpr (D == 2) {
            const py_float inv = 1 / (t[F::xx] * t[F::yy] - t[F::xy] * t[F::yx]);
            r[F::xx] = t[F::yy] * inv;
            r[F::xy] = -(t[F::xy] * inv);
            r[F::yx] = -(t[F::yx] * inv);
            r[F::yy] = t[F::xx] * inv;
        } else {
            const py_float cxx = t[F::yy] * t[F::zz] - t[F::yz] * t[F::zy];
            const py_float cxy = t[F::xz] * t[F::zy] - t[F::xy] * t[F::zz];
            const py_float cxz = t[F::xy] * t[F::yz] - t[F::xz] * t[F::yy];
            const py_float inv = 1 / ((t[F::xx] * cxx + t[F::yx] * cxy) + t[F::zx] * cxz);
            r[F::xx] = cxx * inv;
            r[F::xy] = cxy * inv;
            r[F::xz] = cxz * inv;
            r[F::yx] = (t[F::yz] * t[F::zx] - t[F::yx] * t[F::zz]) * inv;
            r[F::yy] = (t[F::xx] * t[F::zz] - t[F::xz] * t[F::zx]) * inv;
            r[F::yz] = (t[F::xz] * t[F::yx] - t[F::xx] * t[F::yz]) * inv;
            r[F::zx] = (t[F::yx] * t[F::zy] - t[F::yy] * t[F::zx]) * inv;
            r[F::zy] = (t[F::xy] * t[F::zx] - t[F::xx] * t[F::zy]) * inv;
            r[F::zz] = (t[F::xx] * t[F::yy] - t[F::xy] * t[F::yx]) * inv;
        }
        // The new origin is the new basis part applied to the old origin, negated.
        for (int c = 0; c < D; ++c) r[O + c] = -tdot(r, c, t + O);
    }

    // The basis of a rotation by `angle` (about `axis` in 3D, which is not normalised); the other
    // fields of f are left alone.
    static void rotation_basis(py_float *f, const VObject *axis, py_float angle) {
        py_float s, c;
        ::sincosl(angle, &s, &c);
        if constexpr (D == 2) {
            (void)axis;
            f[F::xx] = c;
            f[F::xy] = s;
            f[F::yx] = -s;
            f[F::yy] = c;
        } else {
            const py_float ax = axis->c[0], ay = axis->c[1], az = axis->c[2];
            f[F::xx] = (ax * ax) + c * (1 - (ax * ax));
            f[F::yy] = (ay * ay) + c * (1 - (ay * ay));
            f[F::zz] = (az * az) + c * (1 - (az * az));
            // The off-diagonal pairs are formed in double precision: each product of two extended
            // values rounded once to double, the multiplication by t and the sum and difference
            // done in doubles.
            const double t = to_double(1 - c);
            auto pair = [t](py_float &minus, py_float &plus, py_float p, py_float q) {
                const double P = to_double(to_double(p) * t), Q = to_double(q);
                minus = to_double(P - Q);
                plus = to_double(P + Q);
            };
            pair(f[F::yx], f[F::xy], ax * ay, s * az);
            pair(f[F::xz], f[F::zx], ax * az, s * ay);
            pair(f[F::zy], f[F::yz], ay * az, ax * s);
        }
    }

    // 1 for d > 0, -1 for d < 0, 0 for a zero of either sign, NaN for NaN.
    static py_float sign(py_float d) { return d > 0 ? 1 : d < 0 ? -1 : d == 0 ? 0 : d; }
    static py_float basis_length(const py_float *f, int k) {
        return sqrtl(f[k * D] * f[k * D] + f[k * D + 1] * f[k * D + 1]);
    }

    static void write_part(Object *t, int k, const VObject *v) {
        for (int c = 0; c < D; ++c) copy_value(&t->f[k * D + c], &v->c[c]);
    }

    // -----------------------------------------------------------------------------------------
    // C-level method table (reached through __pyx_vtable__; the Python operations below share the
    // arithmetic above).

    static void identity(Object *s) { set_identity(s->f); }
    template <std::size_t... I>
    static void init_1(Object *s, typename Each<I, py_float>::type... v) {
        const py_float f[] = {v...};
        std::memcpy(s->f, f, sizeof f);
    }
    template <std::size_t... I>
    static void init_2(Object *s, typename Each<I, VObject *>::type... v) {
        const VObject *parts[] = {v...};
        for (int k = 0; k <= D; ++k) write_part(s, k, parts[k]);
    }
    static void init_3(Object *s, Object *t) { std::memcpy(s->f, t->f, sizeof s->f); }

    static PyObject *copy(Object *s) {
        Object *r = alloc<false>();
        if (!r) return finish(nullptr, "copy");
        std::memcpy(r->f, s->f, sizeof r->f);
        return obj(r);
    }

    template <int C, std::size_t... I>
    static py_float tdot_slot(Object *s, typename Each<I, py_float>::type... p) {
        const py_float q[] = {p...};
        return tdot(s->f, C, q);
    }
    template <int C, std::size_t... I>
    static py_float mul_slot(Object *s, typename Each<I, py_float>::type... p) {
        const py_float q[] = {p...};
        return mul(s->f, C, q);
    }

    // The point mapping of v and the composition self∘other, as new objects; nullptr when the
    // allocation fails.
    static PyObject *mapped(const Object *t, const VObject *v) {
        VObject *r = V::alloc();
        if (!r) return nullptr;
        for (int c = 0; c < D; ++c) r->c[c] = mul(t->f, c, v->c);
        return obj(r);
    }
    static PyObject *composed(const Object *a, const Object *b) {
        Object *r = alloc<false>();
        if (!r) return nullptr;
        compose(r->f, a->f, b->f);
        return obj(r);
    }
    static PyObject *call_0(Object *s, VObject *v) { return finish(mapped(s, v), Traits::call_variant[0]); }
    static PyObject *call_1(Object *s, Object *t) { return finish(composed(s, t), Traits::call_variant[1]); }

    static py_float determinant_slot(Object *s) { return determinant(s->f); }

    // Transform2D: rotation and signed scales.
    static py_float get_rotation(Object *s) { return atan2l(s->f[F::xy], s->f[F::xx]); }
    static py_float get_scale_x(Object *s) { return basis_length(s->f, 0); }
    static py_float get_scale_y(Object *s) { return sign(determinant(s->f)) * basis_length(s->f, 1); }
    template <int K>
    static void set_scale(Object *s, py_float value) {
        const py_float g = value / basis_length(s->f, K);
        s->f[K * D] = s->f[K * D] * g;
        s->f[K * D + 1] = s->f[K * D + 1] * g;
    }
    static void set_rotation(Object *s, py_float rotation) {
        const py_float sx = get_scale_x(s), sy = get_scale_y(s);
        rotation_basis(s->f, nullptr, rotation);
        set_scale<0>(s, sx);
        set_scale<1>(s, sy);
    }

    template <class Fn>
    static Slot slot(Fn f) {
        return reinterpret_cast<Slot>(f);
    }

    static void fill_vtable() {
        Slot *s = vtable.slot;
        *s++ = slot(identity);
        *s++ = slot(identity);  // __init__ without arguments gives the identity
        [&]<std::size_t... I>(std::index_sequence<I...>) { *s++ = slot(init_1<I...>); }(std::make_index_sequence<n>{});
        [&]<std::size_t... I>(std::index_sequence<I...>) { *s++ = slot(init_2<I...>); }(std::make_index_sequence<D + 1>{});
        *s++ = slot(init_3);
        *s++ = slot(copy);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            [&]<int... C>(std::integer_sequence<int, C...>) {
                ((*s++ = slot(tdot_slot<C, I...>), *s++ = slot(mul_slot<C, I...>)), ...);
            }(std::make_integer_sequence<int, D>{});
        }(std::make_index_sequence<D>{});
        *s++ = slot(call_0);
        *s++ = slot(call_1);
        *s++ = slot(determinant_slot);
        if constexpr (D == 2) {
            for (Slot f : {slot(get_rotation), slot(set_rotation), slot(get_scale_x), slot(get_scale_y),
                           slot(set_scale<0>), slot(set_scale<1>)})
                *s++ = f;
        }
    }

    // -----------------------------------------------------------------------------------------
    // Constructor: the forms of TransformForms, matched as the vectors' are; every argument is
    // tested, then every number converted, then the fields written, so a failing call leaves the
    // object as it was.

    static TKind classify(PyObject *o) {
        PyTypeObject *t = Py_TYPE(o);
        if (t == &PyFloat_Type || t == &PyLong_Type) return TKind::Num;
        if (t == &V::type) return TKind::Vec;
        if (t == &type) return TKind::Transform;
        if (o == Py_None) return TKind::None;
        return PyFloat_Check(o) || PyLong_Check(o) ? TKind::Num : TKind::Unknown;
    }

    using Forms = TransformForms<D>;
    static constexpr Forms forms{};
    static constexpr auto matcher = make_form_matcher<tkind_count>(forms.forms);

    // The constructor over `given` (at most n) positional arguments; omitted ones are None.
    static int construct(PyObject *self, PyObject *const *args, Py_ssize_t given) {
        PyObject *arg[n];
        TKind kind[n];
        for (int i = 0; i < n; ++i) kind[i] = classify(arg[i] = i < given ? args[i] : Py_None);
        const int form = matcher.match(kind);
        if (form < 0) {
            raise_position(*Traits::ctor_text[-1 - form], arg[-1 - form]);
        } else {
            // Only numbers can fail to convert: they go through a temporary. The other forms
            // cannot fail and are written directly, except a copy, which measured faster through
            // a temporary than from object to object.
            Object *t = cast(self);
            switch (form) {
                case Forms::numbers: {
                    py_float f[n];
                    for (int i = 0; i < n; ++i)
                        if (!store_py_float(arg[i], &f[i])) goto fail;
                    std::memcpy(t->f, f, sizeof f);
                    break;
                }
                case Forms::vectors:
                    for (int k = 0; k <= D; ++k) write_part(t, k, V::cast(arg[k]));
                    break;
                case Forms::copy: {
                    py_float f[n];
                    std::memcpy(f, cast(arg[0])->f, sizeof f);
                    std::memcpy(t->f, f, sizeof f);
                    break;
                }
                default: set_identity(t->f); break;
            }
            return 0;
        }
    fail:
        ZK_TB(name(), "__init__");
        return -1;
    }

    static int tp_init(PyObject *self, PyObject *args, PyObject *kwds) {
        if (!check_init_args(name(), args, kwds, n)) return -1;
        PyObject *const *items = &PyTuple_GET_ITEM(args, 0);
        if (store_all_floats<n>(cast(self)->f, items, PyTuple_GET_SIZE(args))) return 0;
        return construct(self, items, PyTuple_GET_SIZE(args));
    }

    // -----------------------------------------------------------------------------------------
    // Operators: the transform must be the left operand.

    static PyObject *nb_multiply(PyObject *a, PyObject *b) {
        if (Py_TYPE(a) != &type) Py_RETURN_NOTIMPLEMENTED;
        if (!typed_ok(b, &V::type, "other")) return nullptr;
        return finish(mapped(cast(a), V::cast(b)), "__mul__");
    }
    static PyObject *nb_matmul(PyObject *a, PyObject *b) {
        if (Py_TYPE(a) != &type) Py_RETURN_NOTIMPLEMENTED;
        if (!typed_ok(b, &type, "other")) return nullptr;
        return finish(composed(cast(a), cast(b)), "__matmul__");
    }
    // `a @= b` stores a∘b, as `a = a @ b` would, into a itself.
    static PyObject *nb_imatmul(PyObject *a, PyObject *b) {
        if (!typed_ok(b, &type, "other")) return nullptr;
        compose_into(cast(a)->f, cast(a)->f, cast(b)->f);
        return new_ref(a);
    }
    static PyObject *nb_invert(PyObject *a) {
        Object *r = alloc<false>();
        if (!r) return finish(nullptr, "__invert__");
        invert(r->f, cast(a)->f);
        return obj(r);
    }

    static PyObject *tp_call(PyObject *self, PyObject *args, PyObject *kwds) {
        if (!check_call_args(name(), args, kwds)) return nullptr;
        PyObject *arg = PyTuple_GET_ITEM(args, 0), *r;
        if (Py_TYPE(arg) == &V::type) {
            r = call_0(cast(self), V::cast(arg));
        } else if (Py_TYPE(arg) == &type) {
            r = call_1(cast(self), cast(arg));
        } else {
            raise_position(*Traits::call_text, arg);
            r = nullptr;
        }
        return finish(r, "__call__");
    }

    // -----------------------------------------------------------------------------------------
    // Equality (exact, in py_float), hash, text form, is_close.

    // Fields compare exactly in extended precision; identical finite ones are equal without the
    // x87 unit's loads, and anything else is compared out of line.
    [[gnu::noinline]] static PyObject *compare_exact(PyObject *a, PyObject *b, int op) {
        bool equal = true;
        for (int i = 0; i < n && equal; ++i) equal = cast(a)->f[i] == cast(b)->f[i];
        return comparison_result(equal, op);
    }
    static PyObject *tp_richcompare(PyObject *a, PyObject *b, int op) {
        return equality<compare_exact>(&type, a, b, op,
                                       [&] { return same_finite_bits(cast(a)->f, cast(b)->f, n) ? 1 : -1; });
    }

    // Equality is exact, so the hash reads each field's own significand.
    static Py_hash_t tp_hash(PyObject *a) {
        return value_hash(cast(a)->f, n, [](py_float f) { return bitcast_float(f); });
    }

    static PyObject *tp_repr(PyObject *a) {
        const py_float *f = cast(a)->f;
        char buf[32 + n * 40];
        int len = 0;
        for (int k = 0; k <= D; ++k) {
            len += std::snprintf(buf + len, sizeof buf - len, "%s", Traits::row_open[k]);
            for (int c = 0; c < D; ++c) {
                if (c) len += std::snprintf(buf + len, sizeof buf - len, ", ");
                const int m = format_component(buf + len, sizeof buf - len, f[k * D + c]);
                if (m < 0) return finish(nullptr, "__repr__");
                len += m;
            }
        }
        len += std::snprintf(buf + len, sizeof buf - len, ")");
        return finish(PyUnicode_DecodeUTF8(buf, len, nullptr), "__repr__");
    }
    static PyObject *repr_method(PyObject *a, PyObject *) { return tp_repr(a); }

    static PyObject *is_close_method(PyObject *a, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames) {
        py_float rel_tol, abs_tol;
        if (!is_close_args(name(), &type, args, nargs, kwnames, rel_tol, abs_tol)) return nullptr;
        return PyBool_FromLong(fields_close(cast(a)->f, cast(args[0])->f, n, rel_tol, abs_tol));
    }

    // -----------------------------------------------------------------------------------------
    // Items: the basis vectors, then the origin, as new vectors; positions 0..D only.

    static Py_ssize_t length(PyObject *) { return D + 1; }

    static PyObject *raise_index(py_int k) {
        PyObject *key = PyLong_FromLongLong(k);
        if (key) {
            PyErr_SetObject(state.IndexError, key);
            Py_DECREF(key);
        }
        return nullptr;
    }

    static PyObject *item(const Object *t, py_int k) {
        VObject *r = V::alloc();
        if (!r) return nullptr;
        if (k < 0 || k > D) {
            Py_DECREF(obj(r));
            return raise_index(k);
        }
        for (int c = 0; c < D; ++c) {
            if constexpr (D == 3)
                r->c[c] = to_double(t->f[k * D + c]);  // Transform3D hands out doubles
            else
                copy_value(&r->c[c], &t->f[k * D + c]);
        }
        return obj(r);
    }
    static PyObject *mp_subscript(PyObject *a, PyObject *key) {
        py_int k;
        return finish(to_py_int(key, k) ? item(cast(a), k) : nullptr, "__getitem__");
    }
    static PyObject *sq_item(PyObject *a, Py_ssize_t i) { return finish(item(cast(a), i), "__getitem__"); }

    // The key is converted, then the value checked, and only then the position examined.
    static int mp_ass_subscript(PyObject *a, PyObject *key, PyObject *value) {
        if (!value) return refuse_item_deletion(a);
        py_int k;
        if (!to_py_int(key, k)) {
            ZK_TB(name(), "__setitem__");
            return -1;
        }
        if (!typed_ok(value, &V::type, "value")) return -1;
        if (k < 0 || k > D) {
            raise_index(k);
            ZK_TB(name(), "__setitem__");
            return -1;
        }
        write_part(cast(a), (int)k, V::cast(value));
        return 0;
    }

    // -----------------------------------------------------------------------------------------
    // Properties.

    template <int K>
    static PyObject *get_part(PyObject *a, void *) {
        VObject *r = V::alloc();
        if (!r) return finish(nullptr, Traits::part_get[K]);
        for (int c = 0; c < D; ++c) copy_value(&r->c[c], &cast(a)->f[K * D + c]);
        return obj(r);
    }
    template <int K>
    static int set_part(PyObject *a, PyObject *value, void *) {
        if (!value) return refuse_deletion();
        if (!typed_ok(value, &V::type, "value")) return -1;
        write_part(cast(a), K, V::cast(value));
        return 0;
    }
    static PyObject *get_determinant(PyObject *a, void *) {
        return finish(box(determinant(cast(a)->f)), "determinant.__get__");
    }

    static PyObject *get_rotation_property(PyObject *a, void *) {
        return finish(box(get_rotation(cast(a))), "rotation.__get__");
    }
    static int set_rotation_property(PyObject *a, PyObject *value, void *) {
        if (!value) return refuse_deletion();
        py_float rotation;
        if (!to_py_float(value, rotation)) {
            ZK_TB(name(), "rotation.__set__");
            return -1;
        }
        set_rotation(cast(a), rotation);
        return 0;
    }
    static PyObject *get_scale_property(PyObject *a, void *) {
        VObject *r = V::alloc();
        if (!r) return finish(nullptr, "scale.__get__");
        r->c[0] = get_scale_x(cast(a));
        r->c[1] = get_scale_y(cast(a));
        return obj(r);
    }
    // The getter reports y's length negative on a mirrored transform, so the setter flips the
    // sign of the requested y length there: reading back gives what was written, and
    // `t.scale = t.scale` keeps t. The sign is tested after x is set, since a negative x length
    // mirrors the transform itself.
    static int set_scale_property(PyObject *a, PyObject *value, void *) {
        if (!value) return refuse_deletion();
        if (!typed_ok(value, &V::type, "value")) return -1;
        Object *t = cast(a);
        const VObject *v = V::cast(value);
        set_scale<0>(t, v->c[0]);
        set_scale<1>(t, determinant(t->f) < 0 ? -v->c[1] : v->c[1]);
        return 0;
    }

    // -----------------------------------------------------------------------------------------
    // Transforming methods: the `_ip` forms change self and return it; their copying twins check
    // the arguments the same way first, then apply the change to an exact copy.

    template <class Change>
    static PyObject *apply(PyObject *self, bool copying, const char *op, Change change) {
        if (!copying) {
            change(cast(self));
            return new_ref(self);
        }
        PyObject *r = copy(cast(self));
        if (!r) return finish(nullptr, op);
        change(cast(r));
        return r;
    }

    // The origin moves by the translation.
    static void translate(Object *t, const VObject *v) {
        for (int c = 0; c < D; ++c) t->f[O + c] = t->f[O + c] + v->c[c];
    }
    // Component c of every basis vector (and, in 2D, of the origin) times the scale's component c.
    static void scale(Object *t, const VObject *v) {
        constexpr int parts = D == 2 ? D + 1 : D;
        for (int k = 0; k < parts; ++k)
            for (int c = 0; c < D; ++c) t->f[k * D + c] = t->f[k * D + c] * v->c[c];
    }

    struct VectorChange {
        void (*change)(Object *, const VObject *);
        const char *param;
        const char *op[2];  // the in-place method, the copying twin
    };
    static constexpr VectorChange translation = {translate, "translation", {"translate_ip", "translated"}};
    static constexpr VectorChange scaling_change = {scale, "scale", {"scale_ip", "scaled"}};

    template <const VectorChange &C, bool copying>
    static PyObject *vector_method(PyObject *self, PyObject *arg) {
        if (!typed_ok(arg, &V::type, C.param)) return nullptr;
        const VObject *v = V::cast(arg);
        return apply(self, copying, C.op[copying], [v](Object *t) { C.change(t, v); });
    }

    // rotate_ip / rotated: T becomes R∘T, R the rotation that `rotating` makes without an origin,
    // so the rotation acts after the transform and turns its origin too.
    static PyObject *rotate(PyObject *self, PyObject *axis, PyObject *angle_arg, bool copying) {
        const char *op = copying ? "rotated" : "rotate_ip";
        py_float angle;
        if (!to_py_float(angle_arg, angle)) return finish(nullptr, op);
        if (D == 3 && !typed_ok(axis, &V::type, "axis")) return nullptr;
        py_float r[n] = {};
        rotation_basis(r, D == 3 ? V::cast(axis) : nullptr, angle);
        return apply(self, copying, op, [&r](Object *t) { compose_into(t->f, r, t->f); });
    }
    template <bool copying>
    static PyObject *rotate_method(PyObject *self, PyObject *angle) {
        return rotate(self, nullptr, angle, copying);
    }
    template <bool copying>
    static PyObject *rotate_axis_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                        PyObject *kwnames) {
        if (!check_fast_positional(name(), copying ? "rotated" : "rotate_ip", nargs, kwnames, 2)) return nullptr;
        return rotate(self, args[0], args[1], copying);
    }

    // -----------------------------------------------------------------------------------------
    // Factories (static methods once start-up has wrapped them; `self` is then null).

    static bool origin_ok(PyObject *o) { return !o || o == Py_None || typed_ok(o, &V::type, "origin"); }
    static PyObject *with_origin(Object *r, PyObject *origin) {
        if (origin && origin != Py_None) write_part(r, D, V::cast(origin));
        return obj(r);
    }

    // translating(translation, /): the identity basis; Transform2D copies the translation into
    // the origin, Transform3D adds it to a zero origin (so -0.0 becomes +0.0).
    static PyObject *translating(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (!check_fast_positional(name(), "translating", nargs, kwnames, 1)) return nullptr;
        if (!typed_ok(args[0], &V::type, "translation")) return nullptr;
        Object *r = alloc();
        if (!r) return finish(nullptr, "translating");
        set_identity(r->f);
        const VObject *v = V::cast(args[0]);
        if constexpr (D == 2)
            write_part(r, D, v);
        else
            translate(r, v);
        return obj(r);
    }

    // rotating(rotation, /, origin=None) in 2D, rotating(axis, angle, /, origin=None) in 3D.
    static PyObject *rotating(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        static const Text *const names[] = {&txt::name_origin};
        static const FastSignature sig = {name(), "rotating", D - 1, 1, 0, names, false};
        PyObject *arg[D];
        if (!parse_fast(sig, args, nargs, kwnames, arg)) return nullptr;
        py_float angle;
        if (!to_py_float(arg[D - 2], angle)) return finish(nullptr, "rotating");
        if (D == 3 && !typed_ok(arg[0], &V::type, "axis")) return nullptr;
        if (!origin_ok(arg[D - 1])) return nullptr;
        Object *r = alloc();
        if (!r) return finish(nullptr, "rotating");
        rotation_basis(r->f, D == 3 ? V::cast(arg[0]) : nullptr, angle);
        return with_origin(r, arg[D - 1]);
    }

    // scaling(scale, /, origin=None): a diagonal basis.
    static PyObject *scaling(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        static const Text *const names[] = {&txt::name_origin};
        static const FastSignature sig = {name(), "scaling", 1, 1, 0, names, false};
        PyObject *arg[2];
        if (!parse_fast(sig, args, nargs, kwnames, arg)) return nullptr;
        if (!typed_ok(arg[0], &V::type, "scale") || !origin_ok(arg[1])) return nullptr;
        Object *r = alloc();
        if (!r) return finish(nullptr, "scaling");
        for (int k = 0; k < D; ++k) r->f[k * D + k] = V::cast(arg[0])->c[k];
        return with_origin(r, arg[1]);
    }

    // -----------------------------------------------------------------------------------------
    // The class record.

    template <class Fn>
    static PyCFunction method(Fn f) {
        return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
    }
    static constexpr int fast_kw = METH_FASTCALL | METH_KEYWORDS;
    static constexpr int rotate_flags = D == 2 ? METH_O : fast_kw;
    template <bool copying>
    static PyCFunction rotate_entry() {
        if constexpr (D == 2)
            return method(rotate_method<copying>);
        else
            return method(rotate_axis_method<copying>);
    }

    static inline PyNumberMethods number_methods;
    static inline PySequenceMethods sequence_methods;
    static inline PyMappingMethods mapping_methods;
    // Start-up turns the first three entries into static methods.
    static inline PyMethodDef methods[] = {
        {"translating", method(translating), fast_kw, nullptr},
        {"rotating", method(rotating), fast_kw, nullptr},
        {"scaling", method(scaling), fast_kw, nullptr},
        {"__repr__", method(repr_method), METH_NOARGS | METH_COEXIST, nullptr},
        {"is_close", method(is_close_method), fast_kw, nullptr},
        {"translate_ip", method(vector_method<translation, false>), METH_O, nullptr},
        {"translated", method(vector_method<translation, true>), METH_O, nullptr},
        {"rotate_ip", rotate_entry<false>(), rotate_flags, nullptr},
        {"rotated", rotate_entry<true>(), rotate_flags, nullptr},
        {"scale_ip", method(vector_method<scaling_change, false>), METH_O, nullptr},
        {"scaled", method(vector_method<scaling_change, true>), METH_O, nullptr},
        {nullptr, nullptr, 0, nullptr},
    };

    // x, y, (z,) origin, determinant, then Transform2D's rotation and scale.
    static inline PyGetSetDef getset[D + 2 + (D == 2 ? 2 : 0) + 1];

    static void fill_getset() {
        PyGetSetDef *g = getset;
        [&]<int... K>(std::integer_sequence<int, K...>) {
            ((*g++ = {Traits::part_name[K], get_part<K>, set_part<K>, nullptr, nullptr}), ...);
        }(std::make_integer_sequence<int, D + 1>{});
        *g++ = {"determinant", get_determinant, nullptr, nullptr, nullptr};
        if constexpr (D == 2) {
            *g++ = {"rotation", get_rotation_property, set_rotation_property, nullptr, nullptr};
            *g++ = {"scale", get_scale_property, set_scale_property, nullptr, nullptr};
        }
        *g = {nullptr, nullptr, nullptr, nullptr, nullptr};
    }

    static void prepare() {
        fill_vtable();
        fill_getset();
        PyNumberMethods &nb = number_methods;
        nb.nb_multiply = nb_multiply;
        nb.nb_matrix_multiply = nb_matmul;
        nb.nb_inplace_matrix_multiply = nb_imatmul;
        nb.nb_invert = nb_invert;
        fill_value_class<Transform>(type);
        type.tp_call = tp_call;
        // From now on `v * T` of the vectors of this dimension accepts this class.
        state.transform_type[D - 2] = &type;
    }
};

}  // namespace zk
