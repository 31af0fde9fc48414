"""Differential checks: generated vectors and scalars go through the module and through the
reference model of reference_model.py (numpy.longdouble for float fields, Python ints modulo
2**64 for integer fields), and the two must agree.

Agreement is bit-exact (NaN matching NaN, zeros matching in sign) wherever the operation is a
sequence of single roundings in extended precision. Only results that pass through sqrtl may
differ: lengths and distances by one unit in the last place of the double they return,
normalised components by 2**-62 relative to the extended value. Float fields are read back in
full through `operation_table.exact_vector`; Python floats that the module returns are compared
with the model's value rounded to double.
"""

import copy
import math
import operator
import pickle
import re
import sys

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st
from zelkor import _zelkor as z

import operation_table as table
import reference_model as model
import strategies
from reference_model import ModelError
from strategies import rounded, scalars, transform_sample, transforms, vector_sample, vectors, with_field

VECTORS = table.checked_classes("vector")
FLOATS = [ci for ci in VECTORS if ci.kind == "float"]
THREE = [ci for ci in VECTORS if ci.n == 3]
OPS = {"add": operator.add, "sub": operator.sub, "mul": operator.mul, "div": operator.truediv}
IOPS = {"add": operator.iadd, "sub": operator.isub, "mul": operator.imul, "div": operator.itruediv}


def assert_vector(result, ci, expected):
    assert type(result) is ci.cls
    got = table.exact_vector(result)
    if ci.kind == "float":
        assert all(model.same(g, e) for g, e in zip(got, expected)), (got, expected)
    else:
        assert got == expected


def run(call, expected):
    """Calls `call`; `expected` is a function giving the model's result or raising ModelError.
    Returns (result, model result), or (None, None) after checking that both raised alike."""
    try:
        want = expected()
    except ModelError as e:
        with pytest.raises(e.expected):
            call()
        return None, None
    return call(), want


def scalar_model(kind, s):
    return model.float_scalar(s) if kind == "float" else model.int_scalar(s)


# --------------------------------------------------------------------------------------------
# The operands themselves: built by the module with +=, *= from doubles.

@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_operands_hold_their_model(ci, data):
    a = data.draw(vectors(ci))
    assert_vector(a.make(), ci, a.model)


# --------------------------------------------------------------------------------------------
# Arithmetic.

def right_operands(ci):
    """The right operand of arithmetic, a vector of the class or a number (some beyond what
    converts), as (make, model); model() may raise ModelError."""
    return st.one_of(
        vectors(ci).map(lambda b: (b.make, lambda: b.model)),
        scalars(ci.kind, in_range=False).map(lambda s: (lambda: s, lambda: scalar_model(ci.kind, s))))


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@pytest.mark.parametrize("op", list(OPS))
@pytest.mark.parametrize("in_place", [False, True], ids=["plain", "in place"])
@given(data=st.data())
def test_arithmetic(ci, op, in_place, data):
    a = data.draw(vectors(ci))
    make_b, model_b = data.draw(right_operands(ci))
    v = a.make()
    result, want = run(lambda: (IOPS if in_place else OPS)[op](v, make_b()),
                       lambda: model.vec_binop(ci.kind, op, a.model, model_b()))
    if result is None:
        assert_vector(v, ci, a.model)  # refused before anything is written
        return
    assert (result is v) is in_place
    assert_vector(result, ci, want)
    if not in_place:
        assert_vector(v, ci, a.model)


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_in_place_with_itself(ci, data):
    # Component k reads only component k of the operand, so `v op= v` is `v op v`.
    a = data.draw(vectors(ci))
    op = data.draw(st.sampled_from(list(IOPS)))
    v = a.make()
    result, want = run(lambda: IOPS[op](v, v), lambda: model.vec_binop(ci.kind, op, a.model, a.model))
    if result is not None:
        assert_vector(v, ci, want)


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_unary(ci, data):
    a = data.draw(vectors(ci))
    v = a.make()
    assert_vector(-v, ci, model.vec_neg(ci.kind, a.model))
    positive = +v
    assert positive is not v
    assert_vector(positive, ci, a.model)
    assert_vector(v, ci, a.model)


# --------------------------------------------------------------------------------------------
# Products and metrics.

@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_dot_product(ci, data):
    a, b = data.draw(vectors(ci)), data.draw(vectors(ci))
    got = a.make() @ b.make()
    want = model.dot(ci.kind, a.model, b.model)
    if ci.kind == "float":
        assert type(got) is float and model.same_double(got, want)
    else:
        assert type(got) is int and got == want


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_squared_length_and_distance(ci, data):
    a, b = data.draw(vectors(ci)), data.draw(vectors(ci))
    v = a.make()
    got = v.length_sqr
    want = model.length_sqr(ci.kind, a.model)
    assert type(got) is (float if ci.kind == "float" else int)
    assert model.same_double(got, want) if ci.kind == "float" else got == want
    got = v.distance_sqr_to(b.make())
    assert type(got) is float and model.same_double(got, model.distance_sqr(ci.kind, a.model, b.model))


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_length_and_distance(ci, data):
    a, b = data.draw(vectors(ci)), data.draw(vectors(ci))
    v, w = a.make(), b.make()
    assert model.within_ulps(v.length, model.length(ci.kind, a.model))
    want = model.distance(ci.kind, a.model, b.model)
    assert model.within_ulps(v.distance_to(w), want)
    assert model.within_ulps(v | w, want)


@pytest.mark.parametrize("ci", FLOATS, ids=repr)
@given(data=st.data())
def test_normalized(ci, data):
    a = data.draw(vectors(ci))
    v = a.make()
    got = table.exact_vector(v.normalized)
    want = model.normalized(a.model)
    assert all(model.ld_within(g, e) for g, e in zip(got, want)), (got, want)
    assert_vector(v, ci, a.model)


@pytest.mark.parametrize("ci", THREE, ids=repr)
@given(data=st.data())
def test_cross_product(ci, data):
    a, b = data.draw(vectors(ci)), data.draw(vectors(ci))
    assert_vector(a.make() ^ b.make(), ci, model.cross(ci.kind, a.model, b.model))


# --------------------------------------------------------------------------------------------
# Equality, hash, is_close, truth, text, items, iteration.

@st.composite
def pairs(draw, ci):
    """Two vectors: independent, the same, the second the first rounded to double, or the
    second the first with one field replaced."""
    a = draw(vectors(ci))
    how = draw(st.sampled_from(["independent", "same", "rounded", "one field"]))
    if how == "same":
        return a, a
    if how == "rounded":
        return a, rounded(a)
    b = draw(vectors(ci))
    if how == "one field":
        return a, with_field(a, b, draw(st.integers(0, ci.n - 1)))
    return a, b


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_equality_and_hash(ci, data):
    a, b = data.draw(pairs(ci))
    v, w = a.make(), b.make()
    want = model.equal(ci.kind, a.model, b.model)
    assert (v == w) is want
    assert (v != w) is (not want)
    assert hash(v) == model.value_hash(ci.kind, a.model, sys.hash_info.width)


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_is_close(ci, data):
    a, b = data.draw(pairs(ci))
    tolerances = data.draw(st.sampled_from([(), (0.0,), (1e-3, 0.0), (0.0, 1e-300), (-0.5, 1e10), (float("nan"), 1.0)]))
    tol = [model.ld_from_double(t) for t in tolerances] + [model.L(1e-9), model.L(1e-15)][len(tolerances):]
    got = a.make().is_close(b.make(), *tolerances)
    assert got is model.is_close(ci.kind, a.model, b.model, tol[0], tol[1])


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_reading_out(ci, data):
    a = data.draw(vectors(ci))
    v = a.make()
    values = model.out_values(ci.kind, a.model)
    shown = [repr(x) for x in values]
    assert [repr(getattr(v, f)) for f in ci.fields] == shown
    assert [repr(v[i]) for i in range(ci.n)] == shown
    assert [repr(x) for x in v] == shown
    assert [repr(x) for x in reversed(v)] == shown[::-1]
    assert repr(v) == str(v) == model.text(ci.name, ci.kind, a.model)
    assert bool(v) is model.truth(a.model)
    assert len(v) == ci.n


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_iterator_snapshot_and_writes(ci, data):
    a = data.draw(vectors(ci))
    s = data.draw(scalars(ci.kind))
    i = data.draw(st.integers(0, ci.n - 1))
    v = a.make()
    it = iter(v)
    v[0] = s  # the iterator holds a copy
    setattr(it, ci.fields[i], s)
    expected = list(a.model)
    expected[i] = model.ld_from_double(float(s)) if ci.kind == "float" else int(s)
    assert [repr(x) for x in it] == [repr(x) for x in model.out_values(ci.kind, expected)]
    assert it.__length_hint__() == ci.n


# --------------------------------------------------------------------------------------------
# Writes and constructors.

@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_component_writes(ci, data):
    a = data.draw(vectors(ci))
    i = data.draw(st.integers(0, ci.n - 1))
    value = data.draw(scalars(ci.kind, in_range=False) | st.floats(-1e19, 1e19))
    v = a.make()
    expected = list(a.model)
    try:
        if ci.kind == "float":
            expected[i] = model.float_scalar(value)
        elif isinstance(value, float):
            # An integer component takes a float through its __int__: truncation.
            expected[i] = model.truncate(model.ld_from_double(value))
        else:
            expected[i] = model.int_scalar(value)
    except ModelError as e:
        with pytest.raises(e.expected):
            v[i] = value
        with pytest.raises(e.expected):
            setattr(v, ci.fields[i], value)
        assert_vector(v, ci, a.model)
        return
    v[i] = value
    assert_vector(v, ci, tuple(expected))
    w = a.make()
    setattr(w, ci.fields[i], value)
    assert_vector(w, ci, tuple(expected))


# The constructor forms, written from the argument kinds each class accepts: a number, a vector
# of the class's element kind and size 2, 3 or 4, or the other element kind's vector of the
# class's own size; omitted trailing arguments are None.
FORMS = {
    2: [("num", "num"), ("num",), ("other",), ("own2",), ()],
    3: [("num", "own2"), ("num", "num", "num"), ("num",), ("other",), ("own3",), ("own2", "num"), ()],
    4: [("num", "own3"), ("num", "own2", "num"), ("num", "num", "own2"), ("num", "num", "num", "num"),
        ("num",), ("other",), ("own4",), ("own2", "own2"), ("own2", "num", "num"), ("own3", "num"), ()],
}


@st.composite
def constructor_call(draw, ci):
    form = draw(st.sampled_from(FORMS[ci.n]))
    args, fields = [], []
    for kind in form:
        if kind == "num":
            s = draw(scalars(ci.kind, in_range=False))
            args.append(lambda s=s: s)
            fields.append(lambda s=s: [scalar_model(ci.kind, s)])
        elif kind == "other":
            other = table.vector_of("int" if ci.kind == "float" else "float", ci.n)
            o = draw(vectors(other))
            args.append(o.make)
            if ci.kind == "float":
                fields.append(lambda o=o: [model.ld_from_int(x) for x in o.model])
            else:
                fields.append(lambda o=o: [model.truncate(x) for x in o.model])
        else:
            o = draw(vectors(table.vector_of(ci.kind, int(kind[-1]))))
            args.append(o.make)
            fields.append(lambda o=o: list(o.model))
    if form and draw(st.booleans()):
        args += [lambda: None] * (ci.n - len(form))
    return form, args, fields


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_constructor_forms(ci, data):
    form, args, fields = data.draw(constructor_call(ci))

    def expected():
        out = [x for f in fields for x in f()]
        if not out:
            return (model.ld_from_double(0.0) if ci.kind == "float" else 0,) * ci.n
        return tuple(out * ci.n if len(out) == 1 else out)

    result, want = run(lambda: ci.cls(*[a() for a in args]), expected)
    if result is not None:
        assert_vector(result, ci, want)
        # __init__ on a live vector writes the same.
        v = table.sample(ci)
        v.__init__(*[a() for a in args])
        assert_vector(v, ci, want)


# --------------------------------------------------------------------------------------------
# Transforms: composition, point mapping, reverse mapping, inversion, determinant, equality.

TRANSFORMS = table.checked_classes("transform")


def assert_transform(result, ci, expected):
    assert type(result) is ci.cls
    got = table.exact_transform(result)
    assert all(model.same(g, e) for g, e in zip(got, expected)), (got, expected)


def vector_of_dim(ci):
    return table.INFO[ci.companion]


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@given(data=st.data())
def test_transform_operands_hold_their_model(ci, data):
    a = data.draw(transforms(ci))
    assert_transform(a.make(), ci, a.model)


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@given(data=st.data())
def test_composition(ci, data):
    a, b = data.draw(transforms(ci)), data.draw(transforms(ci))
    want = model.compose(a.model, b.model)
    assert_transform(a.make() @ b.make(), ci, want)
    assert_transform(a.make()(b.make()), ci, want)
    # The module stores a @ b in a (its choice, see the design notes), as Python's `@=` reads.
    t = a.make()
    result = t.__imatmul__(b.make())
    assert result is t
    assert_transform(t, ci, want)


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@given(data=st.data())
def test_point_mapping(ci, data):
    t, v = data.draw(transforms(ci)), data.draw(vectors(vector_of_dim(ci)))
    want = model.basis_apply(t.model, v.model, True)
    assert_vector(t.make() * v.make(), vector_of_dim(ci), want)
    assert_vector(t.make()(v.make()), vector_of_dim(ci), want)


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@pytest.mark.parametrize("kind", ["float", "int"])
@given(data=st.data())
def test_reverse_mapping(ci, kind, data):
    t = data.draw(transforms(ci))
    v = data.draw(vectors(table.vector_of(kind, ci.dim)))
    assert_vector(v.make() * t.make(), vector_of_dim(ci), model.reverse_map(kind, v.model, t.model))


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@given(data=st.data())
def test_inversion_and_determinant(ci, data):
    t = data.draw(transforms(ci))
    obj = t.make()
    assert_transform(~obj, ci, model.invert(t.model))
    assert model.same_double(obj.determinant, model.to_double(model.determinant_ld(t.model)))
    assert_transform(obj, ci, t.model)


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@given(data=st.data())
def test_transform_equality_and_hash(ci, data):
    a = data.draw(transforms(ci))
    how = data.draw(st.sampled_from(["same", "rounded", "independent"]))
    if how == "same":
        b = a
    elif how == "rounded":
        b = transform_sample(ci, [rounded(vector_sample(vector_of_dim(ci), p)) for p in a.parts])
    else:
        b = data.draw(transforms(ci))
    want = model.transform_equal(a.model, b.model)
    s, t = a.make(), b.make()
    assert (s == t) is want and (s != t) is (not want)
    assert hash(s) == model.value_hash("float", a.model, sys.hash_info.width, rounded=False)


# --------------------------------------------------------------------------------------------
# Swizzles: reads of every length and class, constants included; writes of every permutation,
# self-assignment included. Every component is compared in full (all 80 bits of a float field).

@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_swizzle_reads(ci, data):
    a = data.draw(vectors(ci))
    drawn = data.draw(st.sampled_from(table.swizzle_names(ci.n)), label="name")
    v = a.make()
    for name in table.representative_swizzles(ci.n) + [drawn]:
        result = getattr(v, name)
        assert result is not v
        assert_vector(result, table.vector_of(ci.kind, len(name)), model.swizzle(ci.kind, a.model, name))
    assert_vector(v, ci, a.model)


@pytest.mark.parametrize("ci", VECTORS, ids=repr)
@given(data=st.data())
def test_swizzle_writes(ci, data):
    a, b = data.draw(vectors(ci)), data.draw(vectors(ci))
    name = data.draw(st.sampled_from(table.writable_swizzles(ci.n)), label="name")
    v, w = a.make(), b.make()
    assert setattr(v, name, w) is None
    assert_vector(v, ci, model.swizzle_write(a.model, name, b.model))
    assert_vector(w, ci, b.model)
    assert_vector(getattr(v, name), ci, b.model)  # reading the name back gives what was written
    u = a.make()
    setattr(u, name, u)
    assert_vector(u, ci, model.swizzle_write(a.model, name, a.model))


# --------------------------------------------------------------------------------------------
# Transform2D's rotation and scale, the transforming methods and the factories.
#
# Sine and cosine are taken from the module (the 2D factory stores them unchanged) and must agree
# with numpy's sinl and cosl within TRIG_TOLERANCE (relative); everything computed from them is
# then compared bit for bit. atan2l results (the `rotation` getter) may differ by one unit in the
# last place of the double they return; results that pass through sqrtl (`scale` and the
# setters) by SQRT_TOLERANCE relative to the extended value.

TRIG_TOLERANCE = 2.0 ** -60
SQRT_TOLERANCE = 2.0 ** -62
TWO_D = table.INFO[z.Transform2D]
ANGLES = st.one_of(
    st.floats(width=64),
    st.sampled_from([0.0, -0.0, math.pi, math.pi / 2, -math.pi / 4, 1e22, 1e300, 5e-324, math.inf, math.nan]),
    st.integers(-7, 7),
    st.booleans())


def sine_cosine(angle):
    """The module's sine and cosine of an angle (as the factories convert it), checked against
    numpy's."""
    c, s, minus_s, c_again, ox, oy = table.exact_transform(z.Transform2D.rotating(angle))
    x = model.ld_from_double(float(angle))
    with np.errstate(all="ignore"):
        assert model.ld_within(s, np.sin(x), TRIG_TOLERANCE), (angle, s, np.sin(x))
        assert model.ld_within(c, np.cos(x), TRIG_TOLERANCE), (angle, c, np.cos(x))
    # The 2D factory's other fields follow exactly: -s, c and a zero origin.
    assert model.same(minus_s, -s) and model.same(c_again, c)
    assert model.same(ox, model.L(0)) and model.same(oy, model.L(0))
    return s, c


def assert_transform_close(result, ci, expected, rel=SQRT_TOLERANCE):
    assert type(result) is ci.cls
    got = table.exact_transform(result)
    assert all(model.ld_within(g, e, rel) for g, e in zip(got, expected)), (got, expected)


def origins(ci):
    """None or a vector of the transform's dimension, as (make, model)."""
    return st.one_of(st.just((lambda: None, None)),
                     vectors(vector_of_dim(ci)).map(lambda o: (o.make, o.model)))


@given(data=st.data())
def test_rotation_getter(data):
    t = data.draw(transforms(TWO_D))
    got = t.make().rotation
    assert type(got) is float and model.within_ulps(got, model.rotation(t.model)), (got, model.rotation(t.model))


@given(data=st.data())
def test_scale_getter(data):
    t = data.draw(transforms(TWO_D))
    obj = t.make()
    got = table.exact_vector(obj.scale)
    want = model.scale(t.model)
    assert all(model.ld_within(g, e, SQRT_TOLERANCE) for g, e in zip(got, want)), (got, want)
    assert_transform(obj, TWO_D, t.model)


@given(data=st.data())
def test_rotation_setter(data):
    t, angle = data.draw(transforms(TWO_D)), data.draw(ANGLES, label="angle")
    s, c = sine_cosine(angle)
    obj = t.make()
    obj.rotation = angle
    assert_transform_close(obj, TWO_D, model.set_rotation(t.model, s, c))


@given(data=st.data())
def test_scale_setter(data):
    t, v = data.draw(transforms(TWO_D)), data.draw(vectors(vector_of_dim(TWO_D)))
    obj = t.make()
    obj.scale = v.make()
    assert_transform_close(obj, TWO_D, model.set_scale(t.model, v.model))


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@given(data=st.data())
def test_translate_and_scale_methods(ci, data):
    t, v = data.draw(transforms(ci)), data.draw(vectors(vector_of_dim(ci)))
    for in_place, twin, want in (("translate_ip", "translated", model.translate(t.model, v.model)),
                                 ("scale_ip", "scaled", model.scale_by(t.model, v.model))):
        obj = t.make()
        copy = getattr(obj, twin)(v.make())
        assert copy is not obj
        assert_transform(copy, ci, want)
        assert_transform(obj, ci, t.model)
        assert getattr(obj, in_place)(v.make()) is obj
        assert_transform(obj, ci, want)


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@given(data=st.data())
def test_rotate_methods(ci, data):
    # The rotation `rotating` makes, without an origin, applied after the transform.
    t, angle = data.draw(transforms(ci)), data.draw(ANGLES, label="angle")
    s, c = sine_cosine(angle)
    args = (angle,)
    axis = None
    if ci.dim == 3:
        a = data.draw(vectors(vector_of_dim(ci)), label="axis")
        args, axis = (a.make(), angle), a.model
    want = model.compose(model.rotation_fields(s, c, axis), t.model)
    obj = t.make()
    assert_transform(obj.rotated(*args), ci, want)
    assert_transform(obj, ci, t.model)
    assert obj.rotate_ip(*args) is obj
    assert_transform(obj, ci, want)


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@given(data=st.data())
def test_rotating(ci, data):
    angle = data.draw(ANGLES, label="angle")
    make_origin, origin = data.draw(origins(ci), label="origin")
    s, c = sine_cosine(angle)
    if ci.dim == 2:
        result, axis = ci.cls.rotating(angle, make_origin()), None
    else:
        a = data.draw(vectors(vector_of_dim(ci)), label="axis")
        result, axis = ci.cls.rotating(a.make(), angle, origin=make_origin()), a.model
    assert_transform(result, ci, model.with_origin(model.rotation_fields(s, c, axis), origin))


@pytest.mark.parametrize("ci", TRANSFORMS, ids=repr)
@given(data=st.data())
def test_translating_and_scaling(ci, data):
    v = data.draw(vectors(vector_of_dim(ci)))
    make_origin, origin = data.draw(origins(ci), label="origin")
    assert_transform(ci.cls.translating(v.make()), ci, model.translating(ci.dim, v.model))
    assert_transform(ci.cls.scaling(v.make(), make_origin()), ci, model.scaling(v.model, origin))
    assert_transform(ci.cls.scaling(v.make(), origin=make_origin()), ci, model.scaling(v.model, origin))


# --------------------------------------------------------------------------------------------
# Pickling: the reduce value, round trips through every protocol and the copy module, state
# restore field by field and the unpickle functions, all against the model's state tuples.

PICKLED = table.checked_classes()
COPIERS = {"copy": copy.copy, "deepcopy": copy.deepcopy,
           **{f"protocol {p}": lambda o, p=p: pickle.loads(pickle.dumps(o, p))
              for p in range(pickle.HIGHEST_PROTOCOL + 1)}}


def field_names(ci):
    return model.declared_fields(ci.role, ci.dim or ci.n)


def kind_values(ci):
    """Every value of a field's kind that the model says converts, for generated states."""
    if ci.kind == "float":
        return st.one_of(st.floats(width=64), st.integers(-2 ** 70, 2 ** 70), st.booleans())
    return st.one_of(strategies.int_component(), st.floats(-1e19, 1e19), st.booleans())


BAD_ITEMS = st.sampled_from(["a", None, 2 ** 64, -2 ** 1100, math.nan, math.inf, 40000, 2 ** 31, 1.5])


@st.composite
def pickled_objects(draw, ci):
    """(object, model of its fields in declaration order): vectors and transforms as generated;
    an iterator over a generated vector, advanced by 0 to n + 1 steps."""
    if ci.role == "iterator":
        a = draw(vectors(ci))
        steps = draw(st.integers(0, ci.n + 1), label="steps")
        it = iter(a.make())
        for _ in range(steps):
            next(it, None)
        return it, a.model + (min(steps, ci.n),)
    s = draw(vectors(ci) if ci.role == "vector" else transforms(ci))
    return s.make(), s.model


def shown(values):
    return [repr(x) for x in values]


def assert_fields(obj, ci, expected):
    """The object holds the model's fields: in full for vectors and transforms; for an
    iterator, its pickle state (fields rounded to double, the position) and what it yields."""
    assert type(obj) is ci.cls
    if ci.role == "vector":
        assert_vector(obj, ci, expected)
    elif ci.role == "transform":
        assert_transform(obj, ci, expected)
    else:
        assert shown(obj.__reduce__()[1][2]) == shown(model.pickle_state(field_names(ci), ci.kind, expected))
        *components, index = expected
        rest = model.out_values(ci.kind, components)[index:] if 0 <= index < ci.n else []
        assert shown(obj) == shown(rest)


@pytest.mark.parametrize("ci", PICKLED, ids=repr)
@given(data=st.data())
def test_pickling_round_trip(ci, data):
    obj, values = data.draw(pickled_objects(ci))
    names = field_names(ci)
    function, (cls, checksum, state) = obj.__reduce__()
    assert function is getattr(z, "__pyx_unpickle_" + ci.name) and cls is ci.cls
    assert checksum == model.checksums(names)[0]
    assert shown(state) == shown(model.pickle_state(names, ci.kind, values))
    how = data.draw(st.sampled_from(list(COPIERS)), label="how")
    copied = COPIERS[how](obj)
    assert copied is not obj
    assert_fields(copied, ci, model.unpickled(names, ci.kind, values))
    assert_fields(obj, ci, values)  # the source, an iterator included, is where it stood


@st.composite
def state_items(draw, ci):
    """A state tuple for the class: items of each field's kind in state order, perhaps one bad
    item, perhaps items missing or extra ones (which are ignored, whatever they are)."""
    names = sorted(field_names(ci))
    items = [draw(st.integers(-2 ** 15, 2 ** 15 - 1) | st.sampled_from([-1, ci.n]) if name == "index"
                  else kind_values(ci), label=name) for name in names]
    bad = draw(st.none() | st.integers(0, len(names) - 1), label="bad item at")
    if bad is not None:
        items[bad] = draw(BAD_ITEMS, label="bad item")
    shape = draw(st.sampled_from(["exact", "exact", "longer", "shorter"]), label="shape")
    if shape == "longer":
        items += draw(st.lists(BAD_ITEMS, min_size=1, max_size=3))
    elif shape == "shorter":
        items = items[:draw(st.integers(0, len(names) - 1))]
    return tuple(items)


@pytest.mark.parametrize("ci", PICKLED, ids=repr)
@given(data=st.data())
def test_setstate(ci, data):
    obj, values = data.draw(pickled_objects(ci))
    items = data.draw(state_items(ci))
    want, error = model.restore(field_names(ci), ci.kind, values, items)
    if error is None:
        assert obj.__setstate__(items) is None
    else:
        with pytest.raises(error):
            obj.__setstate__(items)
    # A failing item leaves the fields before it written and the others as they were.
    assert_fields(obj, ci, want)


@pytest.mark.parametrize("ci", PICKLED, ids=repr)
@given(data=st.data())
def test_unpickle_function(ci, data):
    names = field_names(ci)
    accepted = model.checksums(names)
    checksum = data.draw(st.one_of(st.sampled_from(accepted), st.sampled_from(accepted).map(lambda c: c + 0.75),
                                   st.integers(model.INT32_MIN, model.INT32_MAX)), label="checksum")
    items = data.draw(st.none() | state_items(ci), label="state")
    zero = tuple(model.ld_from_double(0.0) if ci.kind == "float" and n != "index" else 0 for n in names)
    function = getattr(z, "__pyx_unpickle_" + ci.name)
    if int(checksum) not in accepted:
        with pytest.raises(pickle.PickleError, match=f"^{re.escape(model.mismatch_message(names, int(checksum)))}$"):
            function(ci.cls, checksum, items)
        return
    want, error = model.restore(names, ci.kind, zero, items) if items is not None else (zero, None)
    if error is not None:
        with pytest.raises(error):
            function(ci.cls, checksum, items)
        return
    assert_fields(function(ci.cls, checksum, items), ci, want)
