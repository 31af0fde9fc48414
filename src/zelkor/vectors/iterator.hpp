// One iterator class per vector class: a snapshot of the components and a 16-bit position.
#pragma once

#include "vectors/vector.hpp"

namespace zk {

// Iterates over a copy of a vector's components, so changing the vector during a loop does not
// change what the loop yields.
template <class T, int N>
struct VecIter {
    using Traits = VecTraits<T, N>;
    using Object = VecIterObject<T, N>;
    using Elem = T;
    static constexpr int size = N;
    static constexpr int free_capacity = 8;

    static inline PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    static inline FreeList<Object, free_capacity> free_list;

    static const char *name() { return Traits::iter_name; }
    static Object *cast(PyObject *o) { return reinterpret_cast<Object *>(o); }

    // Components and position zero; the same allocation serves `__new__` and a vector's __iter__.
    static Object *alloc(PyTypeObject *t = &type) {
        // The free list serves only objects of this class's exact size; a subclass with a larger
        // layout goes to tp_alloc, which as PyType_GenericAlloc zeroes the object, so both paths
        // start at position 0.
        Object *o = t->tp_basicsize == type.tp_basicsize ? free_list.pop(t) : nullptr;
        if (!o) return reinterpret_cast<Object *>(t->tp_alloc(t, 0));
        std::memset(static_cast<void *>(o->c), 0, sizeof o->c);
        o->index = 0;
        return o;
    }
    static PyObject *tp_new(PyTypeObject *t, PyObject *, PyObject *) {
        return reinterpret_cast<PyObject *>(alloc(t));
    }
    static void tp_dealloc(PyObject *o) { free_list.release(o, type.tp_basicsize); }

    // One step: any position outside 0..N-1 ends the iteration without touching memory.
    static PyObject *step(PyObject *a) {
        Object *it = cast(a);
        const int p = it->index;
        // For N = 3, positions 0, 1, 2 yield x, y, z, and position 3 returns nullptr with no
        // exception set, which tp_iternext callers read as the end.
        if (p < 0 || p >= N) return nullptr;
        it->index = (std::int16_t)(p + 1);
        PyObject *r = box(it->c[p]);
        if (!r) ZK_TB(name(), "__next__");
        return r;
    }
    static PyObject *next_method(PyObject *a, PyObject *) {
        PyObject *r = step(a);
        // Called as a method, a null result with no exception set would be an error, so exhaustion
        // becomes StopIteration here; METH_COEXIST lets this entry stand beside the tp_iternext
        // slot.
        if (!r && !PyErr_Occurred()) PyErr_SetNone(PyExc_StopIteration);
        return r;
    }
    static PyObject *length_hint(PyObject *, PyObject *const *, Py_ssize_t nargs, PyObject *kwnames) {
        if (!check_fast_noargs("__length_hint__", nargs, kwnames)) return nullptr;
        // The hint is always N, read from integer objects kept in the module state, whatever the
        // position.
        return new_ref(N == 2 ? state.int_2 : N == 3 ? state.int_3 : state.int_4);
    }

    static inline PyMethodDef methods[] = {
        {"__next__", (PyCFunction)next_method, METH_NOARGS | METH_COEXIST, nullptr},
        {"__length_hint__", (PyCFunction)(void (*)(void))length_hint, METH_FASTCALL | METH_KEYWORDS, nullptr},
        {nullptr, nullptr, 0, nullptr},
    };
    // N component entries from ComponentProperties plus the zero terminator written in prepare.
    static inline PyGetSetDef getset[N + 1];

    static void prepare() {
        *ComponentProperties<VecIter>::fill(getset) = {nullptr, nullptr, nullptr, nullptr, nullptr};

        PyTypeObject &t = type;
        t.tp_name = Traits::iter_full_name;
        t.tp_basicsize = sizeof(Object);
        t.tp_flags = Py_TPFLAGS_DEFAULT;
        t.tp_new = tp_new;
        t.tp_dealloc = tp_dealloc;
        t.tp_iter = PyObject_SelfIter;
        t.tp_iternext = step;
        t.tp_methods = methods;
        t.tp_getset = getset;
    }
};

// A vector's __iter__: a new iterator holding an exact copy of the components.
template <class T, int N>
PyObject *Vec<T, N>::tp_iter(PyObject *a) {
    auto *it = VecIter<T, N>::alloc();
    if (!it) {
        ZK_TB(name(), "__iter__");
        return nullptr;
    }
    // The position stays at the 0 set by alloc, and copy_value gives the iterator its own copy of
    // each component.
    for (int i = 0; i < N; ++i) copy_value(&it->c[i], &cast(a)->c[i]);
    return reinterpret_cast<PyObject *>(it);
}

}  // namespace zk
