// Shared conventions: traceback entries, argument errors, calling forms and conversions.
#include "_zelkor/core.hpp"

#include <frameobject.h>

#include <cstdio>

namespace zk {

// The one module state; add_traceback_named uses its dict as the frame's globals, and
// raise_position uses its empty_str and the TypeError object it keeps.
State state;

// ---------------------------------------------------------------------------------------------
// Traceback entries: a frame made from an empty code object that carries the name and the file.

void add_traceback_named(const char *name, int line, const char *file) {
    PyObject *type, *value, *tb;
    // The pending exception is set aside so that making the code object and frame runs with no
    // exception set; every path below either restores it or chains it.
    PyErr_Fetch(&type, &value, &tb);
    PyCodeObject *code = PyCode_NewEmpty(file, name, line);
    PyFrameObject *frame = nullptr;
    PyObject *globals = state.dict;
    bool own_globals = false;
    // Before the module dict exists, for example during start-up, a temporary dict serves as the
    // globals. The reference taken here is dropped right after the frame is made.
    if (code && !globals) {
        globals = PyDict_New();
        own_globals = true;
    }
    if (code && globals) frame = PyFrame_New(PyThreadState_Get(), code, globals, nullptr);
    if (own_globals) Py_XDECREF(globals);
    if (!frame) {
        // Making the entry failed: that error (MemoryError) is what propagates, with the original
        // exception as its context, as when the interpreter cannot add a traceback entry itself.
        Py_XDECREF(code);
        _PyErr_ChainExceptions(type, value, tb);
        return;
    }
    // The frame's line is set explicitly so the entry reports `line`.
    frame->f_lineno = line;
    // The exception must be current again before PyTraceBack_Here, which attaches the frame to the
    // exception that is being raised.
    PyErr_Restore(type, value, tb);
    PyTraceBack_Here(frame);
    Py_DECREF(frame);
    Py_DECREF(code);
}

void add_traceback(const char *owner, const char *op, int line, bool pickling) {
    // Names longer than 255 characters are cut off by snprintf. For example, owner "Vector2" and
    // op "dot" give the module prefix followed by "Vector2.dot".
    char name[256];
    if (owner)
        std::snprintf(name, sizeof name, "%s%s.%s", fmt::module_prefix, owner, op);
    else
        std::snprintf(name, sizeof name, "%s%s", fmt::module_prefix, op);
    add_traceback_named(name, line, pickling ? fmt::pickle_source_file : fmt::source_file);
}

// ---------------------------------------------------------------------------------------------
// Argument errors.

void raise_count(const char *fname, const char *quantity, Py_ssize_t expected, Py_ssize_t given) {
    // The plural suffix is empty only for 1. For example, ("f", "exactly", 2, 3) reads "f() takes
    // exactly 2 positional arguments (3 given)".
    PyErr_Format(PyExc_TypeError, fmt::count, fname, quantity, expected, expected == 1 ? "" : "s",
                 given);
}

static void raise_keyword(const char *fname, PyObject *key) {
    // A key that is not a str cannot be shown, so it gets a message without it.
    if (PyUnicode_Check(key))
        PyErr_Format(PyExc_TypeError, fmt::unexpected_kw, fname, key);
    else
        PyErr_Format(PyExc_TypeError, fmt::kw_not_str, fname);
}

void raise_first_keyword(const char *fname, PyObject *kwds) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    // Only the first key in dict order is reported. An empty dict raises nothing, so callers test
    // for a non-empty dict first.
    if (PyDict_Next(kwds, &pos, &key, &value)) raise_keyword(fname, key);
}

void raise_position(const Text &text, PyObject *value) {
    PyObject *shown;
    // A str is shown as it is, an exact int or float by its repr, and anything else through
    // format(value, ""). If that conversion fails, its error propagates instead of the TypeError.
    if (PyUnicode_CheckExact(value))
        shown = new_ref(value);
    else if (PyLong_CheckExact(value) || PyFloat_CheckExact(value))
        shown = PyObject_Repr(value);
    else
        shown = PyObject_Format(value, state.empty_str);
    if (!shown) return;
    PyObject *message = PyUnicode_Concat(text.py, shown);
    Py_DECREF(shown);
    if (!message) return;
    PyErr_SetObject(state.TypeError, message);
    Py_DECREF(message);
}

bool check_typed(PyObject *value, PyTypeObject *type, const char *param) {
    // Exact type is tested first as the cheap case; PyObject_TypeCheck also accepts instances of
    // subclasses.
    if (Py_TYPE(value) == type || PyObject_TypeCheck(value, type)) return true;
    PyErr_Format(PyExc_TypeError, fmt::typed_arg, param, type->tp_name, Py_TYPE(value)->tp_name);
    return false;
}

int refuse_deletion() {
    PyErr_SetString(PyExc_NotImplementedError, fmt::refuse_deletion);
    return -1;
}

int refuse_item_deletion(PyObject *self) {
    PyErr_Format(PyExc_NotImplementedError, fmt::subscript_deletion, Py_TYPE(self)->tp_name);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Calling forms.

bool refuse_init_args(const char *owner, PyObject *args, PyObject *kwds, Py_ssize_t max_args) {
    // Keywords are tested before the count, so a call that has both kinds of error reports the
    // keyword.
    if (kwds && PyDict_GET_SIZE(kwds) != 0) {
        raise_first_keyword("__init__", kwds);
    } else if (PyTuple_GET_SIZE(args) > max_args) {
        raise_count("__init__", "at most", max_args, PyTuple_GET_SIZE(args));
    } else {
        return true;
    }
    // The traceback entry is added only on the failing paths.
    ZK_TB(owner, "__init__");
    return false;
}

bool check_call_args(const char *owner, PyObject *args, PyObject *kwds) {
    if (kwds && PyDict_GET_SIZE(kwds) != 0) {
        raise_first_keyword("__call__", kwds);
    } else if (PyTuple_GET_SIZE(args) != 1) {
        raise_count("__call__", "exactly", 1, PyTuple_GET_SIZE(args));
    } else {
        return true;
    }
    ZK_TB(owner, "__call__");
    return false;
}

bool check_fast_positional(const char *owner, const char *fname, Py_ssize_t nargs, PyObject *kwnames,
                           Py_ssize_t n) {
    if (kwnames && PyTuple_GET_SIZE(kwnames) != 0) {
        raise_keyword(fname, PyTuple_GET_ITEM(kwnames, 0));
    } else if (nargs != n) {
        raise_count(fname, "exactly", n, nargs);
    } else {
        return true;
    }
    ZK_TB(owner, fname);
    return false;
}

bool check_fast_noargs(const char *fname, Py_ssize_t nargs, PyObject *kwnames) {
    // Unlike check_fast_positional, the count is tested before keywords here, and no traceback
    // entry is added.
    if (nargs != 0) {
        raise_count(fname, "exactly", 0, nargs);
        return false;
    }
    if (kwnames && PyTuple_GET_SIZE(kwnames) != 0) {
        raise_keyword(fname, PyTuple_GET_ITEM(kwnames, 0));
        return false;
    }
    return true;
}

// The parameter index that a keyword names among the positional-or-keyword parameters, or -1.
static Py_ssize_t keyword_index(const FastSignature &sig, PyObject *key) {
    // Names are first matched by pointer, which is cheap when keys are interned. Only str keys go
    // on to a text comparison.
    for (Py_ssize_t i = 0; i < sig.nkw; ++i)
        if (key == sig.names[i]->py) return i;
    if (!PyUnicode_Check(key)) return -1;
    for (Py_ssize_t i = 0; i < sig.nkw; ++i)
        if (PyUnicode_Compare(key, sig.names[i]->py) == 0) return i;
    return -1;
}

bool parse_fast(const FastSignature &sig, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                PyObject **out) {
    // For is_close (npos 1, nkw 2, nrequired 0), min is 1 and max is 3.
    const Py_ssize_t min = sig.npos + sig.nrequired, max = sig.npos + sig.nkw;
    const Py_ssize_t nkwargs = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    // In the fast calling form, the keyword values follow the positional ones in the same array.
    PyObject *const *kwvalues = args + nargs;

    // Fewer than npos positional arguments is an error even with keywords, because the
    // positional-only parameters cannot be named.
    if (nargs > max || nargs < sig.npos) {
        if (min == max)
            raise_count(sig.fname, "exactly", min, nargs);
        else if (nargs > max)
            raise_count(sig.fname, "at most", max, nargs);
        else
            raise_count(sig.fname, "at least", min, nargs);
        goto fail;
    }
    // Slots past nargs start as nullptr, which marks them as not yet given for the keyword pass.
    for (Py_ssize_t i = 0; i < max; ++i) out[i] = i < nargs ? args[i] : nullptr;

    if (nkwargs) {
        // Parameters not given by position are looked up by name, identity first.
        Py_ssize_t collected = nargs;
        // Because nargs is at least npos, k is never negative here.
        for (Py_ssize_t p = nargs; p < max; ++p) {
            const Py_ssize_t k = p - sig.npos;
            PyObject *name = sig.names[k]->py;
            for (Py_ssize_t j = 0; j < nkwargs && !out[p]; ++j)
                if (PyTuple_GET_ITEM(kwnames, j) == name) out[p] = kwvalues[j];
            for (Py_ssize_t j = 0; j < nkwargs && !out[p]; ++j) {
                PyObject *key = PyTuple_GET_ITEM(kwnames, j);
                if (PyUnicode_Check(key) && PyUnicode_Compare(key, name) == 0) out[p] = kwvalues[j];
            }
            // `collected` counts the parameters found so far. For example, with npos 0 and
            // nrequired 2, if only the second is given by keyword, the first is missing and the
            // error reports 0 given.
            if (out[p]) {
                ++collected;
            } else if (k < sig.nrequired) {
                raise_count(sig.fname, min == max ? "exactly" : "at least", min, collected);
                goto fail;
            }
        }
        // Every keyword must name a positional-or-keyword parameter not filled by position.
        for (Py_ssize_t j = 0; j < nkwargs; ++j) {
            PyObject *key = PyTuple_GET_ITEM(kwnames, j);
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, fmt::kw_not_str, sig.fname);
                goto fail;
            }
            Py_ssize_t k = keyword_index(sig, key);
            if (k < 0) {
                PyErr_Format(PyExc_TypeError, fmt::unexpected_kw, sig.fname, key);
                goto fail;
            }
            if (sig.npos + k < nargs) {
                PyErr_Format(PyExc_TypeError, fmt::multiple_kw, sig.fname, key);
                goto fail;
            }
        }
    } else {
        // Without keywords, only the positional count can fall short.
        if (nargs < min) {
            raise_count(sig.fname, min == max ? "exactly" : "at least", min, nargs);
            goto fail;
        }
    }
    return true;

fail:
    // Every failure of parse_fast shares this one entry line.
    add_traceback(sig.owner, sig.fname, __LINE__, sig.pickling);
    return false;
}

bool is_close_args(const char *owner, PyTypeObject *type, PyObject *const *args, Py_ssize_t nargs,
                   PyObject *kwnames, py_float &rel_tol, py_float &abs_tol) {
    static const Text *const names[] = {&txt::name_rel_tol, &txt::name_abs_tol};
    // "other" is positional-only, and both tolerances are optional keywords, so arg holds other,
    // rel_tol and abs_tol.
    const FastSignature sig = {owner, "is_close", 1, 2, 0, names, false};
    PyObject *arg[3];
    if (!parse_fast(sig, args, nargs, kwnames, arg)) return false;
    // The defaults are written only after parsing succeeds. A tolerance left as nullptr keeps its
    // default.
    rel_tol = 1e-9;
    abs_tol = 1e-15;
    if ((arg[1] && !to_py_float(arg[1], rel_tol)) || (arg[2] && !to_py_float(arg[2], abs_tol))) {
        // A failure of typed_ok below adds no entry, because check_typed adds none.
        ZK_TB(owner, "is_close");
        return false;
    }
    return typed_ok(arg[0], type, "other");
}

// ---------------------------------------------------------------------------------------------
// Conversions.

bool to_py_float_converted(PyObject *o, py_float &out) {
    // An exact int is converted as the interpreter's float conversion would, without the
    // intermediate float object.
    const double d = PyLong_CheckExact(o) ? PyLong_AsDouble(o) : PyFloat_AsDouble(o);
    // A result of -1.0 is also a valid value, so only a set exception marks a failure.
    if (d == -1.0 && PyErr_Occurred()) return false;
    out = d;
    return true;
}

PyObject *int_from_dunder_int(PyObject *o) {
    PyNumberMethods *nb = Py_TYPE(o)->tp_as_number;
    if (!nb || !nb->nb_int) {
        PyErr_SetString(PyExc_TypeError, fmt::integer_required);
        return nullptr;
    }
    // The __int__ slot is called directly, so there is no index or trunc fallback.
    PyObject *result = nb->nb_int(o);
    if (!result) {
        // A null result without an exception still becomes a TypeError.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, fmt::integer_required);
        return nullptr;
    }
    if (PyLong_CheckExact(result)) return result;
    if (PyLong_Check(result)) {
        // An int subclass is accepted with a DeprecationWarning. If the warning filters turn it
        // into an error, the result is dropped and the call fails.
        if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1, fmt::int_subclass_deprecated,
                             Py_TYPE(result)->tp_name) < 0) {
            Py_DECREF(result);
            return nullptr;
        }
        return result;
    }
    PyErr_Format(PyExc_TypeError, fmt::int_returned_non_int, "int", "int", Py_TYPE(result)->tp_name);
    Py_DECREF(result);
    return nullptr;
}

// Reads an int or an __int__ result as a C long of the target platform (32 bits wide).
static bool to_long32(PyObject *o, long long &out) {
    // Any int, including a subclass, is read directly without calling __int__.
    PyObject *i = PyLong_Check(o) ? new_ref(o) : int_from_dunder_int(o);
    if (!i) return false;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(i, &overflow);
    Py_DECREF(i);
    if (v == -1 && PyErr_Occurred()) return false;
    // Both values past the long long range (the overflow flag) and values outside 32 bits fail.
    // For example, 2**31 raises OverflowError.
    if (overflow || v < INT32_MIN || v > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, fmt::too_large_long32);
        return false;
    }
    out = v;
    return true;
}

bool to_int32(PyObject *o, std::int32_t &out) {
    long long v;
    if (!to_long32(o, v)) return false;
    out = (std::int32_t)v;
    return true;
}

bool to_int16(PyObject *o, std::int16_t &out) {
    long long v;
    if (!to_long32(o, v)) return false;
    // The check has two stages: 40000 passes the 32-bit check and fails here with the short
    // message, while 2**40 fails earlier with the 32-bit message.
    if (v < INT16_MIN || v > INT16_MAX) {
        PyErr_SetString(PyExc_OverflowError, fmt::too_large_short);
        return false;
    }
    out = (std::int16_t)v;
    return true;
}

bool truncate_to_py_int(py_float f, py_int &out) {
    if (std::isnan(f)) {
        PyErr_SetString(PyExc_ValueError, fmt::float_nan_to_int);
        return false;
    }
    if (std::isinf(f)) {
        PyErr_SetString(PyExc_OverflowError, fmt::float_inf_to_int);
        return false;
    }
    // Both bounds are exact in the 64-bit significand, and any finite value strictly between them
    // truncates into the int64 range, for example 9223372036854775807.5 to INT64_MAX.
    if (!(f > -9223372036854775809.0L && f < 9223372036854775808.0L)) {
        PyErr_SetString(PyExc_OverflowError, fmt::too_big_int64);
        return false;
    }
    out = (py_int)f;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Text of components.

int format_component(char *buf, std::size_t size, py_float f) {
    // The value is first rounded to double, then given its shortest round-trip repr with ".0"
    // added to whole numbers, so 1 becomes "1.0". The result is -1 if conversion fails; otherwise
    // it is the snprintf length, which exceeds the written text when `size` is too small.
    char *text = PyOS_double_to_string(to_double(f), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (!text) return -1;
    int n = std::snprintf(buf, size, "%s", text);
    PyMem_Free(text);
    return n;
}

int format_component(char *buf, std::size_t size, py_int i) {
    // The cast matches %lld whatever type int64_t is defined as.
    return std::snprintf(buf, size, "%lld", (long long)i);
}

}  // namespace zk
