"""Module start-up: the module object, its attributes, class registration and import failures."""

import builtins
import ctypes
import importlib
import subprocess
import sys
import textwrap

import pytest

import zelkor._zelkor as zmod
from zelkor._zelkor import Vec2, Vec3, Vec4, Vec2i, Vec3i, Vec4i

VECTORS = [Vec2, Vec3, Vec4, Vec2i, Vec3i, Vec4i]
ITERATORS = [zmod._Vec2iterator, zmod._Vec3iterator, zmod._Vec4iterator,
             zmod._Vec2iiterator, zmod._Vec3iiterator, zmod._Vec4iiterator]
REGISTRATION_ORDER = ["Vec2", "_Vec2iterator", "Vec3", "_Vec3iterator", "Vec4", "_Vec4iterator",
                      "Vec2i", "_Vec2iiterator", "Vec3i", "_Vec3iiterator", "Vec4i", "_Vec4iiterator"]


def run_python(code, tmp_path):
    """Runs `code` in a fresh interpreter (start-up happens once per process)."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)


# --------------------------------------------------------------------------------------------
# One module object per process.

def test_reimport_after_removal_gives_same_module_and_classes():
    vec3 = zmod.Vec3
    del sys.modules["zelkor._zelkor"]
    try:
        again = importlib.import_module("zelkor._zelkor")
    finally:
        sys.modules["zelkor._zelkor"] = zmod
    assert again is zmod
    assert again.Vec3 is vec3


def test_reload_keeps_module_and_classes():
    classes = {name: getattr(zmod, name) for name in REGISTRATION_ORDER}
    assert importlib.reload(zmod) is zmod
    for name, cls in classes.items():
        assert getattr(zmod, name) is cls


# --------------------------------------------------------------------------------------------
# Final attributes.

def test_module_attributes():
    assert zmod.__doc__ is None
    assert type(zmod.__test__) is dict and zmod.__test__ == {}
    assert zmod.__builtins__ is builtins
    assert sys.modules["zelkor._zelkor"] is zmod
    assert zmod.__name__ == "zelkor._zelkor"
    assert zmod.__package__ == "zelkor"
    assert zmod.__file__ == zmod.__spec__.origin
    assert zmod.__loader__ is zmod.__spec__.loader
    # An extension module has no submodule search locations, so no __path__ is copied.
    assert not hasattr(zmod, "__path__")


def test_no_module_level_is_close():
    assert not hasattr(zmod, "is_close")


def test_classes_published_in_registration_order():
    published = [name for name in zmod.__dict__ if name in REGISTRATION_ORDER]
    assert published == REGISTRATION_ORDER
    for name in REGISTRATION_ORDER:
        cls = getattr(zmod, name)
        assert cls.__name__ == name
        assert cls.__module__ == "zelkor._zelkor"


# --------------------------------------------------------------------------------------------
# Docstrings.

@pytest.mark.parametrize("cls, slot, doc", [
    (Vec2, "__matmul__", "Vector dot product"),
    (Vec3, "__matmul__", "Vector dot product"),
    (Vec4i, "__matmul__", "Vector dot product"),
    (Vec3, "__xor__", "Vector cross product"),
    (Vec3i, "__xor__", "Vector cross product"),
    (Vec4, "__or__", "Equivalent to distance_to()"),
    (Vec2i, "__or__", "Equivalent to distance_to()"),
])
def test_operator_docstrings(cls, slot, doc):
    assert getattr(cls, slot).__doc__ == doc


@pytest.mark.parametrize("cls", VECTORS)
@pytest.mark.parametrize("slot, doc", [
    ("__rmatmul__", "Return value@self."),
    ("__ror__", "Return value|self."),
    ("__add__", "Return self+value."),
    ("__sub__", "Return self-value."),
])
def test_other_wrappers_keep_interpreter_docstrings(cls, slot, doc):
    assert getattr(cls, slot).__doc__ == doc


def test_docstring_is_per_class_wrapper():
    # The texts must not leak into the interpreter's shared slot descriptions.
    assert Vec3.__rxor__.__doc__ == "Return value^self."
    assert int.__or__.__doc__ == "Return self|value."
    assert int.__xor__.__doc__ == "Return self^value."
    assert set.__or__.__doc__ == "Return self|value."


@pytest.mark.parametrize("cls", [Vec2, Vec4, Vec2i, Vec4i])
def test_no_cross_product_outside_three_components(cls):
    assert not hasattr(cls, "__xor__")


@pytest.mark.parametrize("cls", VECTORS + ITERATORS)
def test_no_docstrings_of_our_own(cls):
    assert cls.__doc__ is None
    own = [(name, attr) for name, attr in vars(cls).items()
           if type(attr).__name__ in ("getset_descriptor", "method_descriptor")]
    assert own  # properties and methods exist to be checked
    for name, attr in own:
        assert attr.__doc__ is None, name


# --------------------------------------------------------------------------------------------
# C-level method tables.

def _capsule_api():
    api = ctypes.pythonapi
    api.PyCapsule_GetName.restype = ctypes.c_char_p
    api.PyCapsule_GetName.argtypes = [ctypes.py_object]
    api.PyCapsule_GetPointer.restype = ctypes.c_void_p
    api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    api.PyCapsule_GetDestructor.restype = ctypes.c_void_p
    api.PyCapsule_GetDestructor.argtypes = [ctypes.py_object]
    return api


def test_vector_classes_publish_unnamed_capsules():
    api = _capsule_api()
    pointers = set()
    for cls in VECTORS:
        capsule = cls.__dict__["__pyx_vtable__"]
        assert type(capsule).__name__ == "PyCapsule"
        assert api.PyCapsule_GetName(capsule) is None
        assert api.PyCapsule_GetDestructor(capsule) is None
        pointers.add(api.PyCapsule_GetPointer(capsule, None))
    assert len(pointers) == len(VECTORS)  # one table per class


@pytest.mark.parametrize("cls", ITERATORS)
def test_iterators_have_no_method_table(cls):
    assert "__pyx_vtable__" not in cls.__dict__


# --------------------------------------------------------------------------------------------
# Failures and special loading, each in a process of its own.

def test_second_interpreter_is_refused(tmp_path):
    result = run_python("""
        import sys, _testcapi
        import zelkor._zelkor
        rc = _testcapi.run_in_subinterp("import zelkor._zelkor")
        print("rc", rc)
        print(zelkor._zelkor.Vec3(1, 2, 3))
    """, tmp_path)
    assert result.returncode == 0, result.stderr
    assert ("ImportError: Interpreter change detected - this module can only be loaded into one "
            "interpreter per process.\n") in result.stderr
    # The first interpreter keeps a working module.
    assert result.stdout.split("\n")[:2] == ["rc -1", "Vec3(1.0, 2.0, 3.0)"]


def test_missing_staticmethod_fails_import_until_restored(tmp_path):
    result = run_python("""
        import builtins, sys, traceback
        saved = builtins.staticmethod
        del builtins.staticmethod
        try:
            import zelkor._zelkor
        except NameError as e:
            builtins.staticmethod = saved
            print(str(e))
            print([(f.name, f.filename) for f in traceback.extract_tb(e.__traceback__)
                   if f.filename == "src/zelkor/_zelkor"])
        import zelkor._zelkor as z
        print(sys.modules["zelkor._zelkor"] is z, z.Vec3(1, 2, 3) + 1)
    """, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "name 'staticmethod' is not defined",
        "[('init zelkor._zelkor', 'src/zelkor/_zelkor')]",
        "True Vec3(2.0, 3.0, 4.0)",
    ]


# The import machinery itself relies on some of these builtins (KeyError), so the module is
# loaded straight from its file while the builtin is missing (without importing the package,
# whose own import would start the module first).
LOAD_DIRECTLY = f"""
    import builtins, importlib, importlib.machinery, importlib.util, sys, traceback
    loader = importlib.machinery.ExtensionFileLoader("zelkor._zelkor", {zmod.__file__!r})
    spec = importlib.util.spec_from_loader("zelkor._zelkor", loader)

    def load():
        mod = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mod)
        return mod
"""


@pytest.mark.parametrize("name", ["staticmethod", "TypeError", "KeyError", "StopIteration", "IndexError"])
def test_each_builtin_looked_up_at_start_up(tmp_path, name):
    result = run_python(LOAD_DIRECTLY + f"""
    saved = builtins.{name}
    del builtins.{name}
    try:
        load()
    except BaseException as e:
        builtins.{name} = saved
        print(type(e).__name__, str(e))
        print([(f.name, f.filename) for f in traceback.extract_tb(e.__traceback__)
               if f.filename == "src/zelkor/_zelkor"])
    else:
        builtins.{name} = saved
        print("loaded")
    # The failed run's sys.modules registration stays; a new import starts afresh without it.
    failed = sys.modules.pop("zelkor._zelkor", None)
    print(failed is not None and not hasattr(failed, "Vec2"))
    z = importlib.import_module("zelkor._zelkor")
    print(z is not failed, z.Vec3(1, 2, 3) + 1)
    """, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        f"NameError name '{name}' is not defined",
        "[('init zelkor._zelkor', 'src/zelkor/_zelkor')]",
        "True",
        "True Vec3(2.0, 3.0, 4.0)",
    ]


def test_operations_raise_the_builtins_kept_at_start_up(tmp_path):
    result = run_python(LOAD_DIRECTLY + """
    class KeptTypeError(TypeError):
        pass
    class KeptKeyError(KeyError):
        pass
    real_type_error, real_key_error = TypeError, KeyError
    builtins.TypeError, builtins.KeyError = KeptTypeError, KeptKeyError
    try:
        z = load()
    finally:
        builtins.TypeError, builtins.KeyError = real_type_error, real_key_error
    for f in (lambda: z.Vec3() + "a", lambda: z.Vec3()[3]):
        try:
            f()
        except BaseException as e:
            print(type(e).__name__)
    """, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["KeptTypeError", "KeptKeyError"]


def test_loading_under_another_name_registers_canonical_entry(tmp_path):
    result = run_python(f"""
        import importlib.machinery, importlib.util, sys
        path = {zmod.__file__!r}
        loader = importlib.machinery.ExtensionFileLoader("other._zelkor", path)
        spec = importlib.util.spec_from_file_location("other._zelkor", path, loader=loader)
        assert "zelkor._zelkor" not in sys.modules
        mod = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mod)
        print(mod.__name__, mod.__package__, mod.__file__ == path)
        print(sys.modules.get("zelkor._zelkor") is mod, "other._zelkor" in sys.modules)
        print(mod.Vec2(1, 2))
        print(importlib.import_module("zelkor._zelkor") is mod)
    """, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "other._zelkor other True",
        "True False",
        "Vec2(1.0, 2.0)",
        "True",
    ]


def test_no_version_warning_under_3_9(tmp_path):
    result = run_python("""
        import warnings
        warnings.simplefilter("error")
        import zelkor._zelkor
        print("ok")
    """, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "ok\n"
