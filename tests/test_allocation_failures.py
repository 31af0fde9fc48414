"""Allocation-failure injection: start-up and a sample of operations, with one allocation made to
fail at a time (`_testcapi.set_nomemory`) in a fresh process of its own (alloc_probe.py). Every
failure must surface as MemoryError with the traceback entries of the operation, never be
swallowed and never crash; a failed start-up must succeed when tried again."""

import json
import os
import subprocess
import sys

import pytest

import zelkor._zelkor as zmod
from conftest import PICKLE_SOURCE, SOURCE
from operation_table import PROFILE, alloc_cases

pytest.importorskip("_testcapi")

TESTS = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.join(TESTS, "alloc_probe.py")
INIT_ENTRY = "init zelkor._zelkor"
# At most this many start-ups are run, each failing one allocation; beyond it the allocation
# numbers are sampled at an even stride.
STARTUP_BUDGET = {"sanitize": 400, "explore": 10 ** 9}.get(PROFILE, 3000)


def run_probe(*args):
    result = subprocess.run([sys.executable, PROBE, *args], cwd=TESTS, capture_output=True, text=True,
                            timeout=600)
    assert result.returncode == 0, result.stderr[-3000:]
    return [json.loads(line) for line in result.stdout.splitlines()]


# --------------------------------------------------------------------------------------------
# Start-up.

@pytest.fixture(scope="module")
def startup():
    lines = run_probe("startup", zmod.__file__, str(STARTUP_BUDGET))
    return lines[0]["allocations"], lines[0]["stride"], lines[1:]


def test_start_up_failures_surface_and_retry_succeeds(startup):
    total, _, results = startup
    assert total > 100
    faults = []
    for r in results:
        n = r["n"]
        if "crash" in r or "probe_error" in r:
            faults.append((n, r))
        elif "problems" in r:
            # Succeeded: either the failure was outside start-up's reach, or it was swallowed.
            if r["problems"]:
                faults.append((n, "reported success but", r["problems"]))
        else:
            # The import system's own lock allocation fails with its RuntimeError before any
            # code of the module runs.
            interpreter_lock = r["error"] == "RuntimeError" and r["message"] == "can't allocate lock"
            if r["error"] != "MemoryError" and not (interpreter_lock and not r["entries"]):
                faults.append((n, r["error"], r["message"]))
            if r["entries"] not in ([], [INIT_ENTRY]):
                faults.append((n, "entries", r["entries"]))
            if "retry_error" in r or r.get("retry_problems"):
                faults.append((n, "retry", r.get("retry_error") or r["retry_problems"]))
    assert not faults


def test_start_up_failures_from_registration_on_carry_the_init_entry(startup):
    # Steps before the sys.modules registration add no entry; from there to the end of the exec
    # step every failure does, so the numbers whose failure carries it form one unbroken run.
    _, stride, results = startup
    marked = [i for i, r in enumerate(results) if r.get("entries") == [INIT_ENTRY]]
    assert len(marked) * stride > 100
    # A success there is a failure the interpreter itself absorbs (interning a name keeps it
    # uninterned); the module must then be complete (checked above).
    failed = [r for r in results[marked[0]:marked[-1] + 1] if "problems" not in r]
    for r in failed:
        assert r.get("entries") == [INIT_ENTRY] and r["files"] in ([SOURCE], [PICKLE_SOURCE]), r
    # Only publishing the unpickle functions names "<stringsource>"; it is one step, whose
    # failures form one unbroken run. Its 14 functions make more than 14 allocations, so only a
    # wide stride steps over all of them.
    publishing = [k for k, r in enumerate(failed) if r["files"] == [PICKLE_SOURCE]]
    assert publishing or stride > 4
    if publishing:
        assert publishing == list(range(publishing[0], publishing[-1] + 1))


# --------------------------------------------------------------------------------------------
# Operations.

CASES = {case.name: case for case in alloc_cases()}


@pytest.fixture(scope="module")
def operations():
    results, current = {}, None
    for line in run_probe("operations", TESTS, *CASES):
        if "case" in line:
            current = results[line["case"]] = []
        else:
            current.append(line)
    return results


def refused_all_the_same(case, r):
    """Outcomes of a call that refuses its arguments, where the failing allocation was one of the
    refusal's own: the MemoryError of making the refusal's traceback entry (or the caller's),
    with the refusal as its context; or the refusal without its text, which the interpreter's
    error functions leave when they cannot make the text. Anything else must be the MemoryError
    of the operation, with its entry."""
    name = case.refusal.__name__
    chained = r["error"] == "MemoryError" and not r["entries"] and r.get("context", {}).get("error") == name
    textless = r["error"] == name and not r["message"] and tuple(r["entries"]) in case.entries
    return chained or textless


@pytest.mark.parametrize("name", list(CASES))
def test_operation_failures_surface_with_their_entries(operations, name):
    case, results = CASES[name], operations[name]
    assert [r["n"] for r in results] == list(range(case.numbers))
    failures = 0
    for r in results:
        assert "crash" not in r and "probe_error" not in r, r
        if "error" in r and case.refusal and refused_all_the_same(case, r):
            continue
        if "error" in r:
            failures += 1
            assert r["error"] == "MemoryError", r
            assert tuple(r["entries"]) in case.entries, r
            assert set(r["files"]) == {case.source}, r
            assert r["unchanged"] or not case.keeps_state, r
        else:
            assert r["result_ok"], r
    # The failure was armed where the operation allocates, and once it is past the
    # operation's allocations the operation succeeds.
    assert failures
    assert "result_ok" in results[-1]
