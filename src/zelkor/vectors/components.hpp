// The component properties x, y, z, w, shared by the vectors and their iterators: any owner whose
// objects hold `Elem c[size]` and that names itself for traceback entries.
#pragma once

#include <utility>

#include "vectors/layout.hpp"

namespace zk {

template <class Owner>
struct ComponentProperties {
    template <int I>
    static PyObject *get(PyObject *a, void *) {
        PyObject *r = box(Owner::cast(a)->c[I]);
        if (!r) ZK_TB(Owner::name(), component_get[I]);
        return r;
    }
    template <int I>
    static int set(PyObject *a, PyObject *value, void *) {
        if (!value) return refuse_deletion();
        typename Owner::Elem v;
        if (!to_scalar(value, v)) {
            ZK_TB(Owner::name(), component_set[I]);
            return -1;
        }
        Owner::cast(a)->c[I] = v;
        return 0;
    }
    // Appends the entries in the order x, y, z, w and returns the next free entry.
    static PyGetSetDef *fill(PyGetSetDef *g) {
        [&]<int... I>(std::integer_sequence<int, I...>) {
            ((*g++ = {component_name[I], get<I>, set<I>, nullptr, nullptr}), ...);
        }(std::make_integer_sequence<int, Owner::size>{});
        return g;
    }
};

}  // namespace zk
