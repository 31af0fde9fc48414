"""Allocation-failure probe, run as a script in a fresh interpreter (never imported by pytest).

    python alloc_probe.py startup EXTENSION_PATH BUDGET
    python alloc_probe.py operations TESTS_DIR CASE_NAME...

The parent process never loads the extension. For every allocation number it forks a child,
makes exactly that allocation fail with `_testcapi.set_nomemory(n, n + 1)` (the allocation
after the first n, counted from 0), runs the step under
test, switches the failure off again and reports what happened as one JSON line on stdout. A
child that dies from a signal is reported as a crash by the parent.

startup: the step is the module's start-up (create and exec step of a direct load from the
file). A failed start-up is retried in the same child without failures; every successful load is
checked for completeness (`module_problems`).

operations: the parent imports the module once, then forks; the cases come from
`operation_table.alloc_cases()` and name the operation, its operands and the traceback entries
its MemoryError must carry. Each child first empties the free lists the result would come
from, so that the result is really allocated.
"""

import importlib.machinery
import importlib.util
import json
import os
import signal
import sys
import traceback
import types

import _testcapi

SOURCE_FILES = ("src/zelkor/_zelkor", "<stringsource>")

# What a complete module holds. Each class that start-up registers adds its row here.
VECTOR_DOCS = {
    "__matmul__": "Vector dot product",
    "__or__": "Equivalent to distance_to()",
}
CROSS_DOC = {"__xor__": "Vector cross product"}
CLASSES = [
    # (name, operator docstrings, has a C-level method table)
    ("Vec2", VECTOR_DOCS, True),
    ("_Vec2iterator", {}, False),
    ("Vec3", {**VECTOR_DOCS, **CROSS_DOC}, True),
    ("_Vec3iterator", {}, False),
    ("Vec4", VECTOR_DOCS, True),
    ("_Vec4iterator", {}, False),
    ("Vec2i", VECTOR_DOCS, True),
    ("_Vec2iiterator", {}, False),
    ("Vec3i", {**VECTOR_DOCS, **CROSS_DOC}, True),
    ("_Vec3iiterator", {}, False),
    ("Vec4i", VECTOR_DOCS, True),
    ("_Vec4iiterator", {}, False),
    ("Transform2D", {}, True),
    ("Transform3D", {}, True),
]
STATIC_METHODS = {"Transform2D": ("translating", "rotating", "scaling"),
                  "Transform3D": ("translating", "rotating", "scaling")}


def fingerprint(mod):
    """The attribute names of the module and of each of its classes."""
    out = {"": sorted(vars(mod))}
    for name, _, _ in CLASSES:
        cls = vars(mod).get(name)
        out[name] = sorted(vars(cls)) if cls is not None else []
    return out


REFERENCE = {}  # the fingerprint of a start-up without failures, made first


def module_problems(mod):
    """What a module that start-up reported complete is missing (an empty list when nothing)."""
    problems = []
    for name, names in fingerprint(mod).items():
        if REFERENCE and REFERENCE[name] != names:
            missing = sorted(set(REFERENCE[name]) - set(names))[:4]
            # CPython 3.9's PyType_Ready, run again after failing in its last step, adds slot
            # wrappers for what the class had meanwhile inherited from object; they act as the
            # inherited slots do. Any other difference is a fault.
            extra = sorted(n for n in set(names) - set(REFERENCE[name])
                           if not (n in vars(object) and type(vars(object)[n]).__name__ == "wrapper_descriptor"))
            if missing or extra:
                problems.append(f"attributes of {name or 'the module'}: missing {missing}, extra {extra[:4]}")
    if mod.__dict__.get("__test__") != {}:
        problems.append("__test__")
    if mod.__dict__.get("__builtins__") is not __builtins__ and \
            mod.__dict__.get("__builtins__") is not sys.modules["builtins"]:
        problems.append("__builtins__")
    if sys.modules.get("zelkor._zelkor") is not mod:
        problems.append("sys.modules entry")
    for name, docs, has_vtable in CLASSES:
        cls = mod.__dict__.get(name)
        if cls is None:
            problems.append(f"class {name}")
            continue
        for slot, doc in docs.items():
            if getattr(cls, slot).__doc__ != doc:
                problems.append(f"{name}.{slot}.__doc__ is {getattr(cls, slot).__doc__!r}")
        if ("__pyx_vtable__" in cls.__dict__) != has_vtable:
            problems.append(f"{name}.__pyx_vtable__")
        for method in STATIC_METHODS.get(name, ()):
            if type(cls.__dict__.get(method)) is not staticmethod:
                problems.append(f"{name}.{method} is no static method")
    try:
        # The kept builtins raise and the constants exist.
        v = mod.Vec3(1, 2, 3) + 1
        if repr(v) != "Vec3(2.0, 3.0, 4.0)" or list(v) != [2.0, 3.0, 4.0]:
            problems.append(f"arithmetic gives {v!r}")
        if v * mod.Transform3D() != v or mod.Transform2D.translating(mod.Vec2(1, 2)).origin != mod.Vec2(1, 2):
            problems.append("transforms")
        for call, error in ((lambda: mod.Vec3() + "a", TypeError), (lambda: mod.Vec2()[2], KeyError),
                            (lambda: mod.Transform2D()[3], IndexError),
                            (lambda: mod.Vec2().is_close(mod.Vec2(), rel_tol=0), None)):
            try:
                call()
            except BaseException as e:  # noqa: BLE001 - reported, not swallowed
                if error is None or type(e) is not error:
                    problems.append(f"{type(e).__name__}: {e}")
    except BaseException as e:  # noqa: BLE001
        problems.append(f"{type(e).__name__}: {e}")
    return problems


def entries(exc):
    """The module's traceback entries, outermost first."""
    return [f.name for f in traceback.extract_tb(exc.__traceback__) if f.filename in SOURCE_FILES]


def entry_files(exc):
    return [f.filename for f in traceback.extract_tb(exc.__traceback__) if f.filename in SOURCE_FILES]


def describe(exc):
    return {"error": type(exc).__name__, "message": str(exc)[:200], "entries": entries(exc),
            "files": entry_files(exc)}


def run_children(numbers, child):
    """Runs `child(n)` in a forked process for each n, several at a time; prints one JSON line
    per n, in the order of the numbers."""
    jobs = int(os.environ.get("ZELKOR_PROBE_JOBS", "0")) or os.cpu_count() or 1
    running = {}  # pid -> (n, read end of the child's pipe)
    results = {}

    def reap():
        pid, status = os.wait()
        n, read_end = running.pop(pid)
        with os.fdopen(read_end) as inp:
            text = inp.read()
        if os.WIFSIGNALED(status):
            result = {"crash": signal.Signals(os.WTERMSIG(status)).name}
        elif not text:
            result = {"crash": f"exit status {os.WEXITSTATUS(status)}"}
        else:
            result = json.loads(text)
        result["n"] = n
        results[n] = result

    for n in numbers:
        while len(running) >= jobs:
            reap()
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            try:
                result = child(n)
            except BaseException as e:  # noqa: BLE001 - a failure of the probe itself
                _testcapi.remove_mem_hooks()
                result = {"probe_error": f"{type(e).__name__}: {e}"}
            with os.fdopen(write_end, "w") as out:
                out.write(json.dumps(result))
            os._exit(0)
        os.close(write_end)
        running[pid] = (n, read_end)
    while running:
        reap()
    for n in sorted(results):
        print(json.dumps(results[n]), flush=True)


# ---------------------------------------------------------------------------------------------
# Start-up.

def stub_package(path):
    """Registers a bare `zelkor` package whose only content is the extension's directory, so that
    importing `zelkor._zelkor` runs the extension's start-up and nothing else of the package."""
    package = types.ModuleType("zelkor")
    package.__path__ = [os.path.dirname(path)]
    sys.modules["zelkor"] = package
    # Warms the import system's caches for that directory without loading anything.
    assert importlib.util.find_spec("zelkor._zelkor").origin == path


def load():
    import zelkor._zelkor as mod
    return mod


def startup(path, budget):
    """Fails each allocation number of a start-up in turn; with more allocations than `budget`
    children, every k-th number for the smallest k that keeps within it."""
    stub_package(path)

    def child(n):
        _testcapi.set_nomemory(n, n + 1)
        try:
            mod = load()
        except BaseException as e:  # noqa: BLE001 - described below
            _testcapi.remove_mem_hooks()
            result = describe(e)
            try:
                result["retry_problems"] = module_problems(load())
            except BaseException as again:  # noqa: BLE001
                result["retry_error"] = describe(again)
            return result
        _testcapi.remove_mem_hooks()
        return {"problems": module_problems(mod)}

    total = count_allocations()
    stride = -(-total // budget)
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.write(write_end, json.dumps(fingerprint(load())).encode())
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end) as inp:
        REFERENCE.update(json.loads(inp.read()))
    os.waitpid(pid, 0)
    print(json.dumps({"allocations": total, "stride": stride}), flush=True)
    run_children(range(0, total, stride), child)


def count_allocations():
    """The number of allocations a start-up makes: the smallest n for which failing every
    allocation from the (n+1)th on still lets it succeed, found by bisection."""
    def succeeds(n):
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            _testcapi.set_nomemory(n, 0)
            try:
                load()
                ok = True
            except BaseException:  # noqa: BLE001 - any failure counts
                ok = False
            _testcapi.remove_mem_hooks()
            os.write(write_end, b"1" if ok else b"0")
            os._exit(0)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as inp:
            answer = inp.read()
        os.waitpid(pid, 0)
        return answer == b"1"

    low, high = 0, 1024
    while not succeeds(high):
        low, high = high, high * 2
    while low < high:
        middle = (low + high) // 2
        if succeeds(middle):
            high = middle
        else:
            low = middle + 1
    return high


# ---------------------------------------------------------------------------------------------
# Operations.

def refusal(exc):
    """An expected exception as the probe compares it: class, text and the module's entries."""
    return ["refused", type(exc).__name__, str(exc), entries(exc)]


def operations(tests_dir, names):
    import zelkor._zelkor  # noqa: F401 - loaded normally; the children share it
    sys.path.insert(0, tests_dir)
    import operation_table as table

    cases = {case.name: case for case in table.alloc_cases()}
    for name in names:
        case = cases[name]
        # A dry run gives the expected result (or the refusal that the case expects) and lets
        # the interpreter make what it caches.
        try:
            expected = table.describe_result(case.call(*case.make()))
        except Exception as e:  # noqa: BLE001 - the refusal is the expected result
            expected = refusal(e)

        def child(n, case=case, expected=expected):
            args = case.make()
            before = case.state(args)
            # Last, since reading the state makes and releases objects of the class.
            keep = table.drain(case.drain)  # noqa: F841 - alive until the child ends
            call = case.call
            _testcapi.set_nomemory(n, n + 1)
            try:
                result = call(*args)
            except BaseException as e:  # noqa: BLE001 - described below
                _testcapi.remove_mem_hooks()
                if refusal(e) == expected:
                    return {"result_ok": True}
                out = describe(e)
                out["unchanged"] = case.state(args) == before
                if e.__context__ is not None:
                    out["context"] = describe(e.__context__)
                return out
            _testcapi.remove_mem_hooks()
            return {"result_ok": table.describe_result(result) == expected}

        print(json.dumps({"case": name}), flush=True)
        run_children(range(case.numbers), child)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "startup":
        startup(sys.argv[2], int(sys.argv[3]))
    elif mode == "operations":
        operations(sys.argv[2], sys.argv[3:])
    else:
        raise SystemExit(f"unknown mode {mode}")
