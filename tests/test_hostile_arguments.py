"""Hostile arguments: every operation of the table is called with bad and odd arguments (None,
huge ints, NaN and infinities, strings, bools, subclasses of int, float and str, the module's
other classes, objects whose conversions or formatting raise or return the wrong type). No call
may crash; each succeeds or raises one of the operation's documented exception types; a call
that fails leaves every operand exactly as it was, and a call that succeeds changes only what
the operation writes."""

import warnings

import pytest
from hypothesis import given
from hypothesis import strategies as st

import operation_table as table
import strategies

PAIRS = [(ci, op) for ci in table.checked_classes() for op in table.operations_for(ci)]
IDS = [f"{ci.name}-{op.name}" for ci, op in PAIRS]


def check_call(op, receiver, args, sample=True):
    """Calls the operation and checks the outcome; returns the exception, if any. A receiver
    that is no sample may keep what an operation writes before a failing argument."""
    before = [table.state(receiver)] + [table.state(a) for a in args]
    try:
        op.call(receiver, *args)
    except Exception as e:  # noqa: BLE001 - checked below
        assert isinstance(e, op.allowed) and not isinstance(e, SystemError), \
            f"{op.name}{args!r} raised {type(e).__name__}: {e}"
        after = [table.state(receiver)] + [table.state(a) for a in args]
        if op.partial and not sample:
            after[0] = before[0]
        assert after == before, f"{op.name}{args!r} failed with {type(e).__name__} and changed its operands"
        return e
    assert not op.fails, f"{op.name}{args!r} succeeded"
    after = [table.state(a) for a in args]
    assert after == before[1:], f"{op.name}{args!r} changed an argument"
    if not op.mutates:
        assert table.state(receiver) == before[0], f"{op.name}{args!r} changed its receiver"
    return None


@pytest.fixture(autouse=True)
def filters():
    with warnings.catch_warnings():
        table.warning_filters(warnings)
        yield


@pytest.mark.parametrize("ci, op", PAIRS, ids=IDS)
def test_every_hostile_value_at_every_position(ci, op):
    for _, make_args in table.hostile_calls(op, ci):
        check_call(op, table.sample(ci), make_args())


@pytest.mark.parametrize("ci, op", PAIRS, ids=IDS)
def test_valid_arguments_succeed(ci, op):
    for args in table.valid_calls(op, ci):
        e = check_call(op, table.sample(ci), args)
        assert e is None or op.fails, f"{op.name}{args!r} raised {e!r}"


@pytest.mark.parametrize("ci", table.checked_classes(), ids=repr)
@given(data=st.data())
def test_generated_arguments(ci, data):
    # Any operation, any receiver (fields of every size, NaN and infinities included), and at
    # least one generated hostile value among its arguments.
    op = data.draw(st.sampled_from(table.operations_for(ci)), label="operation")
    receiver = data.draw(strategies.objects(ci), label="receiver")
    args = []
    hostile_at = data.draw(st.integers(0, max(len(op.params) - 1, 0)), label="hostile position")
    for i, valid in enumerate(op.params):
        values = valid(ci)
        if i == hostile_at or not values or data.draw(st.booleans()):
            args.append(data.draw(strategies.hostile(), label=f"argument {i + 1}"))
        else:
            args.append(data.draw(st.sampled_from(values), label=f"argument {i + 1}"))
    check_call(op, receiver, tuple(args), sample=False)
