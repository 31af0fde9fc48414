// Pickling, unpickling and copying of every class. Each class is one row of `rows`; the pickling
// method, the state method, the restore routine and the unpickle function are one template each,
// instantiated per row.
#include <array>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "persistence/format.hpp"
#include "persistence/pickle.hpp"
#include "transforms/transform.hpp"
#include "vectors/iterator.hpp"

namespace zk {
namespace pickling {
namespace {

struct PickleClass {
    PyTypeObject *type;
    const char *name;           // class name, for the methods' traceback entries
    const char *unpickle_name;  // __pyx_unpickle_<name>
    const char *restore_name;   // __pyx_unpickle_<name>__set_state
    Fields fields;              // in state order
    int layout;                 // index into `layouts`
};

constexpr PickleClass row(PyTypeObject *type, const char *name, const char *unpickle_name,
                          const char *restore_name, Fields declared) {
    const Fields s = sorted(declared);
    return {type, name, unpickle_name, restore_name, s, layout_of(s)};
}
#define ZK_PICKLE_NAMES(NAME) #NAME, "__pyx_unpickle_" #NAME, "__pyx_unpickle_" #NAME "__set_state"

// Registration order.
constexpr PickleClass rows[] = {
    row(&Vec<py_float, 2>::type, ZK_PICKLE_NAMES(Vec2), vector_fields<py_float, 2>()),
    row(&VecIter<py_float, 2>::type, ZK_PICKLE_NAMES(_Vec2iterator), iterator_fields<py_float, 2>()),
    row(&Vec<py_float, 3>::type, ZK_PICKLE_NAMES(Vec3), vector_fields<py_float, 3>()),
    row(&VecIter<py_float, 3>::type, ZK_PICKLE_NAMES(_Vec3iterator), iterator_fields<py_float, 3>()),
    row(&Vec<py_float, 4>::type, ZK_PICKLE_NAMES(Vec4), vector_fields<py_float, 4>()),
    row(&VecIter<py_float, 4>::type, ZK_PICKLE_NAMES(_Vec4iterator), iterator_fields<py_float, 4>()),
    row(&Vec<py_int, 2>::type, ZK_PICKLE_NAMES(Vec2i), vector_fields<py_int, 2>()),
    row(&VecIter<py_int, 2>::type, ZK_PICKLE_NAMES(_Vec2iiterator), iterator_fields<py_int, 2>()),
    row(&Vec<py_int, 3>::type, ZK_PICKLE_NAMES(Vec3i), vector_fields<py_int, 3>()),
    row(&VecIter<py_int, 3>::type, ZK_PICKLE_NAMES(_Vec3iiterator), iterator_fields<py_int, 3>()),
    row(&Vec<py_int, 4>::type, ZK_PICKLE_NAMES(Vec4i), vector_fields<py_int, 4>()),
    row(&VecIter<py_int, 4>::type, ZK_PICKLE_NAMES(_Vec4iiterator), iterator_fields<py_int, 4>()),
    row(&Transform<2>::type, ZK_PICKLE_NAMES(Transform2D), transform_fields<2>()),
    row(&Transform<3>::type, ZK_PICKLE_NAMES(Transform3D), transform_fields<3>()),
};
#undef ZK_PICKLE_NAMES
constexpr int row_count = sizeof rows / sizeof rows[0];

constexpr bool every_row_has_a_layout() {
    for (const PickleClass &r : rows)
        if (r.layout < 0) return false;
    return true;
}
static_assert(every_row_has_a_layout(), "a class's field names spell no known layout");

// ---------------------------------------------------------------------------------------------
// Constants made at start-up.

PyObject *checksum_int[layout_count][3];  // written first, then the two also accepted
PyObject *accepted[layout_count];         // the three as a tuple
PyObject *unpickle_name[row_count];       // interned

// Where the pickling method last found each unpickle function: the module dictionary's version
// tag then, and the (borrowed) object bound there, or nullptr when the name was absent.
struct FunctionCache {
    std::uint64_t version = 0;  // dictionary version tags start at 1
    PyObject *found = nullptr;
};
FunctionCache function_cache[row_count];

// ---------------------------------------------------------------------------------------------
// Fields in and out.

char *at(PyObject *o, const Field &f) { return reinterpret_cast<char *>(o) + f.offset; }

PyObject *field_value(PyObject *o, const Field &f) {
    switch (f.kind) {
        case FieldKind::Float: return box(*reinterpret_cast<py_float *>(at(o, f)));
        case FieldKind::Int: return box(*reinterpret_cast<py_int *>(at(o, f)));
        case FieldKind::Index: return PyLong_FromLong(*reinterpret_cast<std::int16_t *>(at(o, f)));
    }
    return nullptr;
}

// Converts one state item by the field's kind and stores it.
bool store_field(PyObject *o, const Field &f, PyObject *item) {
    switch (f.kind) {
        case FieldKind::Float: {
            py_float v;
            if (!to_py_float(item, v)) return false;
            *reinterpret_cast<py_float *>(at(o, f)) = v;
            return true;
        }
        case FieldKind::Int: {
            py_int v;
            if (!to_py_int(item, v)) return false;
            *reinterpret_cast<py_int *>(at(o, f)) = v;
            return true;
        }
        case FieldKind::Index: {
            std::int16_t v;
            if (!to_int16(item, v)) return false;
            *reinterpret_cast<std::int16_t *>(at(o, f)) = v;
            return true;
        }
    }
    return false;
}

// The unpickle function bound to the name now: the module's own, else a builtin.
PyObject *unpickle_function(int i) {
    FunctionCache &c = function_cache[i];
    const std::uint64_t version = reinterpret_cast<PyDictObject *>(state.dict)->ma_version_tag;
    if (c.version != version) {
        // The tag is taken before the lookup: should the lookup change the dictionary, the next
        // call looks again.
        PyObject *found = PyDict_GetItemWithError(state.dict, unpickle_name[i]);
        if (!found && PyErr_Occurred()) return nullptr;
        c.version = version;
        c.found = found;
    }
    if (c.found) return new_ref(c.found);
    PyObject *builtin = PyDict_GetItemWithError(PyModule_GetDict(state.builtins), unpickle_name[i]);
    if (builtin) return new_ref(builtin);
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, fmt::name_not_defined, unpickle_name[i]);
    return nullptr;
}

// Takes ownership of the items; nullptr items (failures) release the rest.
PyObject *tuple_of(std::initializer_list<PyObject *> items) {
    PyObject *t = nullptr;
    bool complete = true;
    for (PyObject *item : items) complete = complete && item;
    if (complete) t = PyTuple_New((Py_ssize_t)items.size());
    Py_ssize_t i = 0;
    for (PyObject *item : items) {
        if (t)
            PyTuple_SET_ITEM(t, i++, item);
        else
            Py_XDECREF(item);
    }
    return t;
}

void raise_expected_tuple(PyObject *value) {
    PyErr_Format(PyExc_TypeError, fmt::expected_type, "tuple", Py_TYPE(value)->tp_name);
}

void raise_checksum_mismatch(const PickleClass &r, std::int32_t given) {
    char names[128];
    int n = 0;
    for (int i = 0; i < r.fields.count; ++i)
        n += std::snprintf(names + n, sizeof names - n, i ? ", %s" : "%s", r.fields.f[i].name);
    const std::int32_t *accepted_sums = layouts[r.layout].checksum;
    const long long magnitude = given < 0 ? -(long long)given : given;
    PyObject *pickle = PyImport_Import(txt::name_pickle.py);
    if (!pickle) return;
    PyObject *error = PyObject_GetAttr(pickle, txt::name_PickleError.py);
    Py_DECREF(pickle);
    if (!error) return;
    char message[256];
    std::snprintf(message, sizeof message, fmt::checksum_mismatch, given < 0 ? "-" : "", magnitude,
                  accepted_sums[0], accepted_sums[1], accepted_sums[2], names);
    PyErr_SetString(error, message);
    Py_DECREF(error);
}

// A new object of the row's class through its own __new__: only the class itself passes the
// interpreter's check there, so no other class is ever allocated with this layout.
PyObject *create(const PickleClass &r, PyObject *type) {
    if (type == reinterpret_cast<PyObject *>(r.type)) return r.type->tp_new(r.type, state.empty_tuple, nullptr);
    PyObject *new_ = PyObject_GetAttr(reinterpret_cast<PyObject *>(r.type), txt::name_new.py);
    if (!new_) return nullptr;
    PyObject *o = PyObject_CallOneArg(new_, type);
    Py_DECREF(new_);
    return o;
}

// ---------------------------------------------------------------------------------------------
// The per-class functions.

template <int I>
struct Pickler {
    static constexpr const PickleClass &r = rows[I];
    static constexpr int n = r.fields.count;

    // The restore routine: a state that is None or exactly a tuple, written field by field.
    static bool restore(PyObject *o, PyObject *s) {
        if (s == Py_None) {
            PyErr_SetString(PyExc_TypeError, fmt::none_not_subscriptable);
        } else if (PyTuple_GET_SIZE(s) < n) {
            // Nothing is written from a state that cannot fill every field.
            PyErr_SetString(state.IndexError, fmt::tuple_index);
        } else {
            int i = 0;
            while (i < n && store_field(o, r.fields.f[i], PyTuple_GET_ITEM(s, i))) ++i;
            if (i == n) return true;
        }
        add_traceback(nullptr, r.restore_name, __LINE__, true);
        return false;
    }

    static PyObject *reduce(PyObject *self, PyObject *const *, Py_ssize_t nargs, PyObject *kwnames) {
        if (!check_fast_noargs(txt::name_pickle_reduce.c, nargs, kwnames)) return nullptr;
        PyObject *values = PyTuple_New(n);
        if (values) {
            for (int i = 0; i < n; ++i) {
                PyObject *v = field_value(self, r.fields.f[i]);
                if (!v) {
                    Py_CLEAR(values);
                    break;
                }
                PyTuple_SET_ITEM(values, i, v);
            }
        }
        PyObject *result = nullptr;
        if (values) {
            PyObject *function = unpickle_function(I);
            PyObject *args = tuple_of(
                {new_ref(reinterpret_cast<PyObject *>(r.type)), new_ref(checksum_int[r.layout][0]), values});
            result = tuple_of({function, args});
        }
        if (!result) add_traceback(r.name, txt::name_pickle_reduce.c, __LINE__, true);
        return result;
    }

    static PyObject *setstate(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        static const Text *const names[] = {&txt::name_pyx_state};
        const FastSignature sig = {r.name, txt::name_pickle_setstate.c, 0, 1, 1, names, true};
        PyObject *s;
        if (!parse_fast(sig, args, nargs, kwnames, &s)) return nullptr;
        if (s != Py_None && !PyTuple_CheckExact(s))
            raise_expected_tuple(s);
        else if (restore(self, s))
            Py_RETURN_NONE;
        add_traceback(r.name, txt::name_pickle_setstate.c, __LINE__, true);
        return nullptr;
    }

    static PyObject *unpickle(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        static const Text *const names[] = {&txt::name_pyx_type, &txt::name_pyx_checksum, &txt::name_pyx_state};
        const FastSignature sig = {nullptr, r.unpickle_name, 0, 3, 3, names, true};
        PyObject *arg[3];
        if (!parse_fast(sig, args, nargs, kwnames, arg)) return nullptr;
        PyObject *type = arg[0], *s = arg[2];
        std::int32_t checksum;
        PyObject *o = nullptr;
        if (to_int32(arg[1], checksum)) {
            PyObject *given = PyLong_FromLong(checksum);
            const int known = given ? PySequence_Contains(accepted[r.layout], given) : -1;
            Py_XDECREF(given);
            if (known == 0) raise_checksum_mismatch(r, checksum);
            if (known == 1 && (o = create(r, type))) {
                if (s != Py_None && !PyTuple_CheckExact(s)) {
                    raise_expected_tuple(s);
                    Py_CLEAR(o);
                } else if (s != Py_None && !restore(o, s)) {
                    Py_CLEAR(o);
                }
            }
        }
        if (!o) add_traceback(nullptr, r.unpickle_name, __LINE__, true);
        return o;
    }
};

using FastFunction = PyObject *(*)(PyObject *, PyObject *const *, Py_ssize_t, PyObject *);
struct RowFunctions {
    FastFunction reduce, setstate, unpickle;
};
template <std::size_t... I>
constexpr std::array<RowFunctions, sizeof...(I)> functions_of(std::index_sequence<I...>) {
    return {{{Pickler<I>::reduce, Pickler<I>::setstate, Pickler<I>::unpickle}...}};
}
constexpr auto functions = functions_of(std::make_index_sequence<row_count>{});

PyMethodDef method_def(const char *name, FastFunction f) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)), METH_FASTCALL | METH_KEYWORDS,
            nullptr};
}

int row_of(PyTypeObject *type) {
    for (int i = 0; i < row_count; ++i)
        if (rows[i].type == type) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Installation helpers.

// An attribute of the class, or nullptr: absent (AttributeError, cleared) or failed (pending).
PyObject *class_attr(PyTypeObject *type, const Text &name) {
    PyObject *r = PyObject_GetAttr(reinterpret_cast<PyObject *>(type), name.py);
    if (!r && PyErr_ExceptionMatches(PyExc_AttributeError)) PyErr_Clear();
    return r;
}

// Whether `o.__name__ == name`; an error on the way counts as unequal and is cleared.
bool named(PyObject *o, const Text &name) {
    PyObject *n = PyObject_GetAttr(o, txt::name_name.py);
    const int equal = n ? PyObject_RichCompareBool(n, name.py, Py_EQ) : -1;
    Py_XDECREF(n);
    if (equal < 0) PyErr_Clear();
    return equal == 1;
}

// Moves the class's own attribute `own` to `key` in its dictionary.
int move_entry(PyTypeObject *type, PyObject *value, const Text &key, const Text &own) {
    if (PyDict_SetItem(type->tp_dict, key.py, value) < 0) return -1;
    return PyDict_DelItem(type->tp_dict, own.py);
}

// Steps 4 and 6 below: moves `own` to `key`. `installed` says whether the class already has a
// method under `key` that is allowed to stand when `own` is gone (it was moved before).
int move_method(PyTypeObject *type, const Text &key, const Text &own, bool installed) {
    PyObject *method = class_attr(type, own);
    if (!method) return installed && !PyErr_Occurred() ? 0 : -1;
    const int r = move_entry(type, method, key, own);
    Py_DECREF(method);
    return r;
}

}  // namespace
}  // namespace pickling

using namespace pickling;

int make_pickle_constants() {
    if (accepted[layout_count - 1]) return 0;
    for (int l = 0; l < layout_count; ++l)
        for (int k = 0; k < 3; ++k)
            if (!checksum_int[l][k] && !(checksum_int[l][k] = PyLong_FromLong(layouts[l].checksum[k]))) return -1;
    for (int i = 0; i < row_count; ++i)
        if (!unpickle_name[i] && !(unpickle_name[i] = PyUnicode_InternFromString(rows[i].unpickle_name))) return -1;
    for (int l = 0; l < layout_count; ++l)
        if (!accepted[l] &&
            !(accepted[l] = PyTuple_Pack(3, checksum_int[l][0], checksum_int[l][1], checksum_int[l][2])))
            return -1;
    return 0;
}

int add_pickle_methods(PyTypeObject *type) {
    const int i = row_of(type);
    if (i < 0) {
        PyErr_Format(PyExc_RuntimeError, fmt::pickling_init, type->tp_name);
        return -1;
    }
    Py_ssize_t count = 0;
    while (type->tp_methods && type->tp_methods[count].ml_name) ++count;
    // Lives as long as the class, which is static.
    auto *table = static_cast<PyMethodDef *>(PyMem_Malloc((count + 3) * sizeof(PyMethodDef)));
    if (!table) {
        PyErr_NoMemory();
        return -1;
    }
    for (Py_ssize_t k = 0; k < count; ++k) table[k] = type->tp_methods[k];
    table[count] = method_def(txt::name_pickle_reduce.c, functions[i].reduce);
    table[count + 1] = method_def(txt::name_pickle_setstate.c, functions[i].setstate);
    table[count + 2] = {nullptr, nullptr, 0, nullptr};
    type->tp_methods = table;
    return 0;
}

// Leaves a class alone that customises pickling some other way.
int install_pickle_methods(PyTypeObject *type) {
    {
        PyObject *getstate = _PyType_Lookup(type, txt::name_getstate.py);
        if (getstate && getstate != _PyType_Lookup(&PyBaseObject_Type, txt::name_getstate.py)) return 0;
    }
    {
        PyObject *object_reduce_ex = _PyType_Lookup(&PyBaseObject_Type, txt::name_reduce_ex.py);
        PyObject *reduce_ex = object_reduce_ex ? PyObject_GetAttr(reinterpret_cast<PyObject *>(type),
                                                                  txt::name_reduce_ex.py)
                                               : nullptr;
        if (!reduce_ex) goto fail;
        Py_DECREF(reduce_ex);
        if (reduce_ex != object_reduce_ex) return 0;
    }
    {
        PyObject *object_reduce = _PyType_Lookup(&PyBaseObject_Type, txt::name_reduce.py);
        PyObject *reduce =
            object_reduce ? PyObject_GetAttr(reinterpret_cast<PyObject *>(type), txt::name_reduce.py) : nullptr;
        if (!reduce) goto fail;
        const bool inherited = reduce == object_reduce;
        const bool ours = !inherited && named(reduce, txt::name_pickle_reduce);
        Py_DECREF(reduce);
        if (!inherited && !ours) return 0;
        if (move_method(type, txt::name_reduce, txt::name_pickle_reduce, ours) < 0) goto fail;
    }
    {
        PyObject *setstate = PyObject_GetAttr(reinterpret_cast<PyObject *>(type), txt::name_setstate.py);
        if (!setstate) PyErr_Clear();
        const bool present = setstate != nullptr;
        const bool foreign = present && !named(setstate, txt::name_pickle_setstate);
        Py_XDECREF(setstate);
        if (!foreign && move_method(type, txt::name_setstate, txt::name_pickle_setstate, present) < 0) goto fail;
    }
    PyType_Modified(type);
    return 0;

fail:
    // The entries moved so far stay; the attribute cache must not keep serving the names they
    // left, or a repeated start-up would find a method that its dictionary no longer holds.
    PyType_Modified(type);
    if (!PyErr_Occurred()) PyErr_Format(PyExc_RuntimeError, fmt::pickling_init, type->tp_name);
    return -1;
}

int publish_unpickle_functions() {
    static PyMethodDef defs[row_count];
    for (int i = 0; i < row_count; ++i) {
        defs[i] = method_def(rows[i].unpickle_name, functions[i].unpickle);
        PyObject *f = PyCFunction_NewEx(&defs[i], nullptr, txt::name_module.py);
        if (!f) return -1;
        const int r = PyDict_SetItem(state.dict, unpickle_name[i], f);
        Py_DECREF(f);
        if (r < 0) return -1;
    }
    return 0;
}

}  // namespace zk
