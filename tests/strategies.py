"""Hypothesis strategies for the robustness checks: objects of every class together with their
reference model, scalars, and hostile values."""

import math
from dataclasses import dataclass
from typing import Callable, Tuple

import numpy as np
from hypothesis import strategies as st

import operation_table as table
from reference_model import INT64_MAX, INT64_MIN, ld_from_double

# Powers of two that carry a component beyond the double range (or below it) while staying
# exact in extended precision.
SCALES = [1.0, 1.0, 1.0, 1.0, 2.0 ** 600, 2.0 ** -600, 2.0 ** 1000, 2.0 ** -1000]


@st.composite
def float_component(draw):
    """(hi, lo, scale): the component is (hi + lo) * scale, each step rounded once in extended
    precision, so it can hold bits below double precision and values beyond the double range."""
    special = draw(st.integers(0, 9))
    if special == 0:
        hi = draw(st.sampled_from([0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, -2.2250738585072014e-308,
                                   1.7976931348623157e308, 1.0, -1.0]))
        return hi, 0.0, 1.0
    hi = draw(st.floats(allow_nan=False, allow_infinity=False, width=64))
    if special <= 3 or hi == 0.0:
        return hi, 0.0, 1.0
    # A residue below hi's last bit: 2**-54 .. 2**-75 of hi, rounded to a double.
    lo = hi * draw(st.floats(0.5, 1.0)) * 2.0 ** -draw(st.integers(54, 75))
    if draw(st.booleans()):
        lo = -lo
    scale = draw(st.sampled_from(SCALES))
    return hi, lo, scale


INT_EDGES = [0, 1, -1, 2, INT64_MIN, INT64_MAX, INT64_MIN + 1, INT64_MAX - 1, 2 ** 31, -2 ** 31, 2 ** 32,
             3037000499, 3037000500, -3037000500, 2 ** 53 + 1, -(2 ** 53) - 1, 2 ** 62]


def int_component():
    return st.one_of(st.integers(INT64_MIN, INT64_MAX), st.sampled_from(INT_EDGES), st.integers(-100, 100))


@dataclass(frozen=True)
class Sample:
    """An object description: `make()` builds a fresh object holding exactly `model`, made from
    `parts` (per field: (hi, lo, scale) of a float field, the value of an integer field)."""
    ci: table.ClassInfo
    parts: Tuple
    model: Tuple
    make: Callable

    def __repr__(self):
        return f"{self.ci.name}{tuple(repr(x) for x in self.model)}"


def vector_sample(ci, parts):
    parts = tuple(parts)
    if ci.kind == "int":
        return Sample(ci, parts, parts, lambda: ci.cls(*parts))
    hi, lo, scale = zip(*parts)
    with np.errstate(all="ignore"):
        model = tuple((ld_from_double(h) + ld_from_double(l)) * ld_from_double(s) for h, l, s in parts)

    def make():
        v = ci.cls(*hi)
        v += ci.cls(*lo)
        v *= ci.cls(*scale)
        return v
    return Sample(ci, parts, model, make)


def rounded(sample):
    """The same vector with every float field rounded to double."""
    return vector_sample(sample.ci, [(float(x), 0.0, 1.0) for x in sample.model]) \
        if sample.ci.kind == "float" else sample


def with_field(a, b, i):
    """Vector a with field i taken from vector b."""
    parts = list(a.parts)
    parts[i] = b.parts[i]
    return vector_sample(a.ci, parts)


def vectors(ci):
    """Samples of a vector class (or, for an iterator class, of its vector)."""
    if ci.role == "iterator":
        ci = table.INFO[ci.companion]
    component = float_component() if ci.kind == "float" else int_component()
    return st.lists(component, min_size=ci.n, max_size=ci.n).map(lambda p: vector_sample(ci, p))


def transform_sample(ci, basis_and_origin):
    """A transform from vector samples of its dimension (basis vectors, then the origin); the
    vector form of the constructor copies them exactly."""
    vs = tuple(basis_and_origin)
    return Sample(ci, tuple(v.parts for v in vs), tuple(x for v in vs for x in v.model),
                  lambda: ci.cls(*[v.make() for v in vs]))


def transforms(ci):
    return st.lists(vectors(table.INFO[ci.companion]), min_size=ci.dim + 1, max_size=ci.dim + 1).map(
        lambda vs: transform_sample(ci, vs))


def objects(ci):
    """Fresh objects of the class with generated fields (iterators over generated vectors)."""
    if ci.role == "iterator":
        return vectors(ci).map(lambda s: iter(s.make()))
    if ci.role == "transform":
        return transforms(ci).map(lambda s: s.make())
    return vectors(ci).map(lambda s: s.make())


def scalars(kind, in_range=True):
    """Numbers that a vector of this kind accepts (floats, ints, bools; ints for integer
    vectors). With in_range False, also values that fail to convert."""
    if kind == "float":
        parts = [st.floats(width=64), st.integers(-2 ** 80, 2 ** 80), st.booleans(),
                 st.sampled_from([0, -0.0, 2 ** 53 + 1, 2 ** 64 + 1, 1e308, 5e-324])]
        if not in_range:
            parts.append(st.integers(2 ** 1024, 2 ** 1100))
    else:
        parts = [int_component(), st.booleans()]
        if not in_range:
            parts.append(st.integers(INT64_MAX + 1, 2 ** 70) | st.integers(-2 ** 70, INT64_MIN - 1))
    return st.one_of(*parts)


def hostile():
    """Bad or odd arguments: the table's hostile values, generated numbers of every size,
    strings, subclasses of the builtin number and text types, and objects of every class."""
    return st.one_of(
        st.sampled_from([make for _, make in table.HOSTILE]).map(lambda make: make()),
        st.integers(-2 ** 200, 2 ** 200),
        st.floats(width=64),
        st.text(max_size=4),
        st.integers(-2 ** 70, 2 ** 70).map(table.IntSub),
        st.floats(width=64).map(table.FloatSub),
        st.text(max_size=3).map(table.StrSub),
        st.sampled_from(table.CLASSES).flatmap(objects),
    )
