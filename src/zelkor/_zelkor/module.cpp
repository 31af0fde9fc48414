// Module start-up: multi-phase initialisation, constants, and registration of every class
// through one table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "_zelkor/core.hpp"
#include "_zelkor/registry.hpp"
#include "persistence/pickle.hpp"

namespace zk {
namespace {

// The interpreter that first created the module; all state is process-wide, so only one may.
std::int64_t first_interpreter_id = -1;

// Connects one OperatorDoc bit to the slot name to look up in the class dictionary and the
// docstring to attach there.
struct OperatorDocText {
    OperatorDoc flag;
    const char *slot;
    const char *doc;
};
// attach_operator_docs copies entry i of this table into bases[i], so the order here must match
// the inner dimension of doc_bases.
constexpr OperatorDocText operator_docs[] = {
    {doc_matmul, "__matmul__", "Vector dot product"},
    {doc_xor, "__xor__", "Vector cross product"},
    {doc_or, "__or__", "Equivalent to distance_to()"},
};
// Per-class copies of the interpreter's shared slot descriptions, carrying the docstrings, so
// that the text shows on this class's wrapper only.
wrapperbase doc_bases[12][3];

// ---------------------------------------------------------------------------------------------
// Create step.

int copy_spec_attr(PyObject *spec, PyObject *dict, const char *from, const char *to, bool skip_none) {
    // An absent attribute returns 0 and copies nothing. Any other lookup error returns -1 with the
    // exception still pending.
    PyObject *value = PyObject_GetAttrString(spec, from);
    if (!value) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            return 0;
        }
        return -1;
    }
    int r = 0;
    // With skip_none set, a None value leaves the key unset. This is how a spec without search
    // locations produces no __path__ entry.
    if (!(skip_none && value == Py_None)) r = PyDict_SetItemString(dict, to, value);
    Py_DECREF(value);
    return r;
}

PyObject *module_create(PyObject *spec, PyModuleDef *) {
    // Returns -1 when the id cannot be read, and in that case the interpreter has already set the
    // error.
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (first_interpreter_id == -1) {
        first_interpreter_id = id;
        // The -1 stored just above leaves the record looking unset, so the next attempt checks the
        // id again.
        if (id == -1) return nullptr;
    } else if (id != first_interpreter_id) {
        PyErr_SetString(PyExc_ImportError, fmt::interpreter_change);
        return nullptr;
    }
    // Once exec has run, any later create in the same interpreter hands back the one module object
    // as a new reference.
    if (state.module) return new_ref(state.module);

    PyObject *name = PyObject_GetAttrString(spec, "name");
    if (!name) return nullptr;
    PyObject *module = PyModule_NewObject(name);
    Py_DECREF(name);
    if (!module) return nullptr;
    PyObject *dict = PyModule_GetDict(module);
    // Copies the spec's loader, origin, parent and search locations into the module's dunder
    // attributes. The first failure releases the half-built module.
    if (copy_spec_attr(spec, dict, "loader", "__loader__", false) < 0 ||
        copy_spec_attr(spec, dict, "origin", "__file__", false) < 0 ||
        copy_spec_attr(spec, dict, "parent", "__package__", false) < 0 ||
        copy_spec_attr(spec, dict, "submodule_search_locations", "__path__", true) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

// ---------------------------------------------------------------------------------------------
// Exec step.

// Warns when the running major.minor differs from the one the module is built for.
int check_version() {
    // Reads up to four dot-separated numbers from the start of the version text and stops at the
    // first piece that is not "number then dot". For "3.12.1 (main...)" it reads 3, 12, 1 and
    // stops at the space; only the first two are compared.
    int numbers[4] = {0, 0, 0, 0};
    const char *p = Py_GetVersion();
    for (int i = 0; i < 4; ++i) {
        char *end;
        long n = std::strtol(p, &end, 10);
        if (end == p) break;
        numbers[i] = (int)n;
        p = end;
        if (*p != '.') break;
        ++p;
    }
    if (numbers[0] == PY_MAJOR_VERSION && numbers[1] == PY_MINOR_VERSION) return 0;
    char message[200];
    std::snprintf(message, sizeof message, fmt::version_mismatch, PY_MAJOR_VERSION, PY_MINOR_VERSION,
                  "zelkor._zelkor", "does not match", numbers[0], numbers[1]);
    // Returns -1 only if the warning machinery raises, for example when warnings are turned into
    // errors, and that aborts exec.
    return PyErr_WarnEx(nullptr, message, 1);
}

int make_text(Text &t, bool intern) {
    if (t.py) return 0;
    t.py = intern ? PyUnicode_InternFromString(t.c) : PyUnicode_FromString(t.c);
    // Computing the hash once stores it in the str, so later dictionary lookups with this key do
    // not hash again.
    if (!t.py || PyObject_Hash(t.py) == -1) return -1;
    return 0;
}

int make_constants() {
    // Each constant is made only if it is missing, so a retry after a failed start-up builds only
    // what the earlier attempt did not.
    if (!state.empty_tuple && !(state.empty_tuple = PyTuple_New(0))) return -1;
    if (!state.empty_bytes && !(state.empty_bytes = PyBytes_FromStringAndSize("", 0))) return -1;
    if (!state.empty_str && !(state.empty_str = PyUnicode_FromStringAndSize("", 0))) return -1;
#define ZK_MAKE_NAME(id, text) if (make_text(txt::id, true) < 0) return -1;
#define ZK_MAKE_TEXT(id, text) if (make_text(txt::id, false) < 0) return -1;
    ZK_NAMES(ZK_MAKE_NAME)
    ZK_POSITION_TEXTS(ZK_MAKE_TEXT)
#undef ZK_MAKE_NAME
#undef ZK_MAKE_TEXT
    if (!state.int_2 && !(state.int_2 = PyLong_FromLong(2))) return -1;
    if (!state.int_3 && !(state.int_3 = PyLong_FromLong(3))) return -1;
    if (!state.int_4 && !(state.int_4 = PyLong_FromLong(4))) return -1;
    return make_pickle_constants();
}

// Looks up a builtin by name; NameError when it is missing.
PyObject *get_builtin(const Text &name) {
    PyObject *r = PyObject_GetAttr(state.builtins, name.py);
    // Only AttributeError becomes NameError naming the builtin; any other failure passes through
    // unchanged.
    if (!r && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, fmt::name_not_defined, name.py);
    }
    return r;
}

int lookup_builtins() {
    // All five lookups finish before state changes, so a failure leaves state as it was and
    // releases only the lookups already made.
    PyObject *found[5];
    const Text *names[5] = {&txt::name_staticmethod, &txt::name_TypeError, &txt::name_KeyError,
                            &txt::name_StopIteration, &txt::name_IndexError};
    for (int i = 0; i < 5; ++i) {
        if (!(found[i] = get_builtin(*names[i]))) {
            for (int j = 0; j < i; ++j) Py_DECREF(found[j]);
            return -1;
        }
    }
    // Py_XSETREF releases any object kept by an earlier start-up before storing the new one.
    Py_XSETREF(state.staticmethod, found[0]);
    Py_XSETREF(state.TypeError, found[1]);
    Py_XSETREF(state.KeyError, found[2]);
    Py_DECREF(found[3]);
    Py_XSETREF(state.IndexError, found[4]);
    return 0;
}

// A failed lookup (the key string cannot be made) propagates; a missing wrapper is skipped.
int attach_operator_docs(PyTypeObject *type, unsigned docs, wrapperbase *bases) {
    for (int i = 0; i < 3; ++i) {
        const OperatorDocText &d = operator_docs[i];
        if (!(docs & d.flag)) continue;
        PyObject *key = PyUnicode_FromString(d.slot);
        if (!key) return -1;
        // Searches only the class's own dictionary, so an inherited wrapper is never changed.
        PyObject *descr = PyDict_GetItemWithError(type->tp_dict, key);
        Py_DECREF(key);
        if (!descr && PyErr_Occurred()) return -1;
        if (!descr || Py_TYPE(descr) != &PyWrapperDescr_Type) continue;
        auto *wrapper = reinterpret_cast<PyWrapperDescrObject *>(descr);
        if (wrapper->d_base == &bases[i]) continue;  // a repeated start-up
        // Copies the interpreter's shared slot description into this class's storage and sets the
        // docstring on the copy. Other classes keep using the shared, undocumented description.
        bases[i] = *wrapper->d_base;
        bases[i].doc = d.doc;
        wrapper->d_base = &bases[i];
    }
    return 0;
}

int register_class(const ClassEntry &entry, wrapperbase *bases) {
    PyTypeObject *type = entry.type;
    // Readying happens once. prepare must run before add_pickle_methods because the latter copies
    // tp_methods, which prepare fills, and both must finish before PyType_Ready builds the
    // dictionary from that table.
    if (!(type->tp_flags & Py_TPFLAGS_READY)) {
        entry.prepare();
        if (add_pickle_methods(type) < 0 || PyType_Ready(type) < 0) return -1;
    }
    if (entry.docs && attach_operator_docs(type, entry.docs, bases) < 0) return -1;
    if (entry.vtable) {
        // The capsule has neither a name nor a destructor and points at the static vtable.
        PyObject *capsule = PyCapsule_New(const_cast<void *>(entry.vtable), nullptr, nullptr);
        if (!capsule) return -1;
        int r = PyDict_SetItem(type->tp_dict, txt::name_vtable.py, capsule);
        Py_DECREF(capsule);
        if (r < 0) return -1;
        // Needed after every direct write to tp_dict, so that the type attribute cache does not
        // keep serving the old lookup.
        PyType_Modified(type);
    }
    // The part after the last dot of the type name; for a.b.Vec2 it is Vec2.
    const char *short_name = std::strrchr(type->tp_name, '.') + 1;
    if (PyObject_SetAttrString(state.module, short_name, reinterpret_cast<PyObject *>(type)) < 0) return -1;
    // Comes after readying because it reads and moves entries of the finished class dictionary.
    return install_pickle_methods(type);
}

// Turns the factories of a transform class into static methods: each becomes a builtin function
// without a bound object, which replaces the method that readying made and is then wrapped by the
// builtin staticmethod kept at start-up.
int wrap_static_methods(PyTypeObject *type) {
    for (const Text *name : {&txt::name_translating, &txt::name_rotating, &txt::name_scaling}) {
        PyMethodDef *def = type->tp_methods;
        while (def->ml_name && std::strcmp(def->ml_name, name->c) != 0) ++def;
        // A null self leaves the function unbound, and the module name is recorded as its
        // __module__.
        PyObject *function = PyCFunction_NewEx(def, nullptr, txt::name_module.py);
        if (!function) return -1;
        int r = PyDict_SetItem(type->tp_dict, name->py, function);
        Py_DECREF(function);
        if (r < 0) return -1;
        PyType_Modified(type);
        // Reads back the function it just stored, as a borrowed reference, to pass to
        // staticmethod.
        PyObject *entry = PyDict_GetItemWithError(type->tp_dict, name->py);
        if (!entry) {
            if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, name->py);
            return -1;
        }
        // state.staticmethod is filled by lookup_builtins, so this step requires that lookup to
        // have run first.
        PyObject *wrapped = PyObject_CallOneArg(state.staticmethod, entry);
        if (!wrapped) return -1;
        r = PyDict_SetItem(type->tp_dict, name->py, wrapped);
        Py_DECREF(wrapped);
        if (r < 0) return -1;
        PyType_Modified(type);
    }
    return 0;
}

int module_exec(PyObject *module) {
    int line = 0;
    // Exec of the same module a second time does nothing. Exec of any other module after a
    // successful start-up fails.
    if (state.module) {
        if (state.module == module) return 0;
        PyErr_SetString(PyExc_RuntimeError, fmt::reinit);
        return -1;
    }
    // Set first because later steps publish through state. Both failure paths clear it, so a later
    // exec may try again.
    state.module = new_ref(module);
    Py_XSETREF(state.dict, new_ref(PyModule_GetDict(module)));
    {
        PyObject *builtins = PyImport_AddModule("builtins");
        if (!builtins) goto fail_quiet;
        Py_XSETREF(state.builtins, new_ref(builtins));
    }
    // The constant strings do not exist yet at this step.
    if (PyObject_SetAttrString(module, "__builtins__", state.builtins) < 0) goto fail_quiet;
    if (check_version() < 0) goto fail_quiet;
    if (make_constants() < 0) goto fail_quiet;

    {
        PyObject *modules = PyImport_GetModuleDict();
        // Registers the module in sys.modules under its full name only if no entry exists there
        // yet.
        int present = PyDict_Contains(modules, txt::name_module.py);
        if (present < 0 || (!present && PyDict_SetItem(modules, txt::name_module.py, module) < 0)) {
            line = __LINE__;
            goto fail;
        }
    }
    if (lookup_builtins() < 0) {
        line = __LINE__;
        goto fail;
    }
    // Twelve entries, matching the length of vector_classes and the first dimension of doc_bases.
    for (int i = 0; i < 12; ++i) {
        if (register_class(vector_classes[i], doc_bases[i]) < 0) {
            line = __LINE__;
            goto fail;
        }
    }
    // The transforms come after every vector and get no per-class docstring copies.
    for (const ClassEntry &entry : transform_classes) {
        if (register_class(entry, nullptr) < 0) {
            line = __LINE__;
            goto fail;
        }
    }
    // A separate pass, run only after every class has been registered.
    for (const ClassEntry &entry : transform_classes) {
        if (wrap_static_methods(entry.type) < 0) {
            line = __LINE__;
            goto fail;
        }
    }
    // Depends on the interned unpickle names that make_constants created. Its traceback entry
    // names the pickle source file, so it jumps past the generic one.
    if (publish_unpickle_functions() < 0) {
        add_traceback_named(fmt::init_entry, __LINE__, fmt::pickle_source_file);
        goto fail_quiet;
    }
    {
        PyObject *test = PyDict_New();
        if (!test || PyDict_SetItem(state.dict, txt::name_test.py, test) < 0) {
            Py_XDECREF(test);
            line = __LINE__;
            goto fail;
        }
        Py_DECREF(test);
    }
    return 0;

// Used by steps that leave a pending error without a traceback entry; line names the step that
// failed.
fail:
    add_traceback_named(fmt::init_entry, line, fmt::source_file);
fail_quiet:
    // The dictionary, builtins and constants stay in place, so a retried exec reuses them.
    Py_CLEAR(state.module);
    return -1;
}

// Multi-phase initialisation: module_create runs first, then module_exec runs on its result.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void *>(module_create)},
    {Py_mod_exec, reinterpret_cast<void *>(module_exec)},
    {0, nullptr},
};

// The table is empty; the unpickle functions are added to the dictionary during exec instead.
PyMethodDef module_functions[] = {{nullptr, nullptr, 0, nullptr}};

// m_size is 0, so there is no per-module state; everything lives in the process-wide state.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_zelkor", nullptr, 0, module_functions, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace zk

// Returns the definition itself, and the interpreter then runs the create and exec slots.
PyMODINIT_FUNC PyInit__zelkor() { return PyModuleDef_Init(&zk::module_def); }
