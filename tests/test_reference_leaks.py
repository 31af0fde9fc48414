"""Reference leaks: every operation of the table is run many times, on its success path and on
each of its failure paths (one hostile value per kind of failure), after a warm-up that lets the
free lists and caches settle. The interpreter's count of live allocations must not grow with the
number of calls, and no argument's, class's or singleton's reference count may drift."""

import gc
import sys
import tracemalloc
import warnings

import pytest

import operation_table as table

REPEAT = 4 if table.SANITIZE else 20
# Rounds measured at most: a leak grows in every one of them, while the interpreter's own free
# lists (80 lists, 80 dicts, 100 floats, ...) stop growing once full, after at most a few hundred
# calls of each kind.
ROUNDS = 240 // REPEAT

# One hostile value for each way an argument can fail: wrong kinds, conversions that overflow,
# raise or return the wrong type, warnings that become errors, texts that cannot be made,
# out-of-range keys and positions, short and subclassed pickle states, foreign classes.
LEAK_POOL = [
    "None", "str", "tuple", "2**31", "40000", "2**63", "10**400", "nan", "-1.9",
    "int subclass", "int subclass, raising __float__", "int subclass, __float__ of wrong type",
    "float subclass, raising __format__", "str subclass, raising __format__",
    "raising __int__", "__int__ gives a float", "__int__ gives None", "__int__ gives True",
    "__int__ gives a warned int", "raising __float__", "__float__ gives a str", "__index__ only",
    "raising __format__", "__format__ of wrong type", "raising everything", "a Vec2i", "a Vec3",
    "one-item tuple", "tuple subclass", "the class Vec3",
]


class Meter:
    """Live allocations: the interpreter's allocated blocks; under PYTHONMALLOC=malloc (the
    sanitizer build), where that count stays 0, the bytes that tracemalloc traces."""

    def __enter__(self):
        self.traced = sys.getallocatedblocks() == 0
        if self.traced:
            tracemalloc.start()
        return self

    def __exit__(self, *exc):
        if self.traced:
            tracemalloc.stop()

    def read(self):
        return tracemalloc.get_traced_memory()[0] if self.traced else sys.getallocatedblocks()

    def grew(self, delta, calls):
        # A leak of one object per call grows a round by at least `calls` blocks, or by at
        # least 16 bytes a call.
        return delta >= (calls * 16 if self.traced else calls) // 2

    def leaked(self, deltas, calls):
        return all(self.grew(d, calls) for d in deltas)


def measure(meter, calls, tracked):
    """Runs every call REPEAT times per round, after two rounds of warm-up, until a round does
    not grow or ROUNDS have; returns the growth of each round and the objects whose reference
    counts changed."""
    def run():
        for _ in range(REPEAT):
            for call in calls:
                try:
                    call()
                except Exception:  # noqa: BLE001 - failure paths are what is measured
                    pass

    with warnings.catch_warnings():
        table.warning_filters(warnings)
        gc.collect()
        run()
        run()
        refs = refcounts(tracked)
        gc.disable()
        try:
            deltas = []
            for _ in range(ROUNDS):
                before = meter.read()
                run()
                deltas.append(meter.read() - before)
                if not meter.grew(deltas[-1], len(calls) * REPEAT):
                    break
        finally:
            gc.enable()
        after = refcounts(tracked)
    return deltas, [(o, r, a) for o, r, a in zip(tracked, refs, after) if r != a]


def refcounts(objects):
    return [sys.getrefcount(o) for o in objects]


def calls_of(op, ci):
    """(label, call) for the valid argument tuples and for each failure of the leak pool. The
    receiver is made afresh for every call, so that in-place changes and exhausted iterators
    do not move later calls onto another path."""
    out = []
    for args in table.valid_calls(op, ci):
        out.append(("valid " + repr(args), args))
    for label, make_args in table.hostile_calls(op, ci, LEAK_POOL):
        out.append((label, make_args()))
    return [(label, args, lambda args=args: op.call(table.sample(ci), *args)) for label, args in out]


PAIRS = [(ci, op) for ci in table.checked_classes() for op in table.operations_for(ci)]


@pytest.fixture(scope="module")
def meter():
    # What the session holds by now is moved out of the collector's reach, so that the
    # collection before each measurement scans only what the checks make (a full collection
    # of the whole session's objects, hundreds of times, would dominate the run).
    gc.collect()
    gc.freeze()
    try:
        with Meter() as m:
            yield m
    finally:
        gc.unfreeze()


@pytest.mark.parametrize("ci, op", PAIRS, ids=[f"{ci.name}-{op.name}" for ci, op in PAIRS])
def test_no_leak(meter, ci, op):
    cases = calls_of(op, ci)
    tracked = [ci.cls, ci.companion, None, True, False, NotImplemented, table.HostileError]
    # Small ints are shared by everything, the measurement's own numbers included.
    tracked += [a for _, args, _ in cases for a in args if not (type(a) is int and -5 <= a <= 256)]
    deltas, drifted = measure(meter, [call for _, _, call in cases], tracked)
    if meter.leaked(deltas, len(cases) * REPEAT):
        # Name the calls that leak.
        culprits = [label for label, _, call in cases
                    if meter.leaked(measure(meter, [call], [])[0], REPEAT)]
        pytest.fail(f"allocations grow by {deltas} per round of {len(cases) * REPEAT} calls: {culprits}")
    assert not drifted


def test_meter_sees_a_leak(meter):
    # The measurement is not blind in either build: a call that keeps one object alive is caught.
    kept = []
    deltas, _ = measure(meter, [lambda: kept.append(object())], [])
    assert meter.leaked(deltas, REPEAT)


def test_refcount_drift_is_seen(meter):
    keep = []
    target = object()
    _, drifted = measure(meter, [lambda: keep.append(target)], [target])
    assert drifted and drifted[0][0] is target
