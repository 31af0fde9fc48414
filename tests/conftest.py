"""Shared helpers for the test suite."""

import ctypes
import math
import os
import re
import struct
import traceback

import numpy as np
import pytest

from zelkor import _zelkor
from zelkor._zelkor import Transform2D, Vec2, Vec2i, Vec3, Vec3i, Vec4, Vec4i

SOURCE = "src/zelkor/_zelkor"
PICKLE_SOURCE = "<stringsource>"

FLOAT_CLASSES = (Vec2, Vec3, Vec4)
INT_CLASSES = (Vec2i, Vec3i, Vec4i)
ALL_CLASSES = FLOAT_CLASSES + INT_CLASSES
DIM = {Vec2: 2, Vec3: 3, Vec4: 4, Vec2i: 2, Vec3i: 3, Vec4i: 4}
LETTERS = "xyzw"
INT64_MIN = -2 ** 63
INT64_MAX = 2 ** 63 - 1


def comps(v):
    """The components as Python values (floats rounded to double), in the order x, y, z, w."""
    return tuple(getattr(v, c) for c in LETTERS[:DIM[type(v)]])


def exact_components(v):
    """The stored components of a float vector in full, as numpy.longdouble: the double each
    rounds to plus the residue left when that double is subtracted inside the vector (the
    residue fits a double exactly)."""
    hi = comps(v)
    lo = comps(v - type(v)(*hi))
    return [np.longdouble(h) + np.longdouble(l) if np.isfinite(h) and l else np.longdouble(h)
            for h, l in zip(hi, lo)]


def extended(cls, values):
    """A float vector holding these numpy.longdouble values exactly: the doubles they round to
    plus the residues, added inside the vector."""
    hi = [float(x) for x in values]
    lo = [float(np.longdouble(x) - np.longdouble(h)) if np.isfinite(h) else 0.0 for x, h in zip(values, hi)]
    return cls(*hi) + cls(*lo)


def exact_fields(t):
    """The stored fields of a transform in declaration order, as numpy.longdouble."""
    parts = [t.x, t.y, t.z, t.origin] if hasattr(t, "z") else [t.x, t.y, t.origin]
    return [f for part in parts for f in exact_components(part)]


def transform(cls, fields):
    """A transform of the class holding these fields (numbers or numpy.longdouble) exactly."""
    d = 2 if cls is Transform2D else 3
    vec = Vec2 if d == 2 else Vec3
    return cls(*(extended(vec, fields[k:k + d]) for k in range(0, len(fields), d)))


def stored_bits(obj, n):
    """The sign, exponent and significand bytes (not the slot padding) of the n extended values
    that fill the end of a float vector or transform object."""
    slot = ctypes.sizeof(ctypes.c_longdouble)
    raw = ctypes.string_at(id(obj) + type(obj).__basicsize__ - n * slot, n * slot)
    return [raw[i * slot:i * slot + 10] for i in range(n)]


def extended_bits(value):
    """What stored_bits shows for a double converted to the extended format."""
    return np.longdouble(value).tobytes()[:10]


# Doubles whose extended form takes each path of the conversion: zeros, subnormals, normals at
# both ends of the range, infinities and NaNs (a signaling one comes out quiet).
SIGNALING_NAN = struct.unpack("<d", struct.pack("<Q", 0x7FF0000000000001))[0]
SPECIAL_DOUBLES = [0.0, -0.0, 5e-324, -1e-310, 2.2250738585072014e-308, -1.7976931348623157e308,
                   math.inf, -math.inf, math.nan, SIGNALING_NAN, 0.1, -3.5, 2.0 ** 1000]


def special_doubles(n, shift):
    """n of SPECIAL_DOUBLES, cyclically from position `shift`, and their extended bits."""
    values = [SPECIAL_DOUBLES[(shift + i) % len(SPECIAL_DOUBLES)] for i in range(n)]
    return values, [extended_bits(v) for v in values]


def entries(excinfo):
    """The (function name, file name) pairs of the module's traceback entries, innermost last."""
    return [(f.name, f.filename) for f in traceback.extract_tb(excinfo.tb)
            if f.filename in (SOURCE, PICKLE_SOURCE)]


def entry_names(excinfo):
    return [name for name, _ in entries(excinfo)]


def exact(text):
    """A `match=` pattern that accepts exactly this message."""
    return "^" + re.escape(text) + "$"


@pytest.fixture
def z():
    return _zelkor


# Hypothesis runs derandomised and without an example database, so every run tests the same
# examples; `make test-sanitize` sets ZELKOR_TEST_PROFILE=sanitize for a smaller budget, and
# "explore" runs many random examples by hand.
from hypothesis import HealthCheck, settings  # noqa: E402

_SETTINGS = dict(database=None, deadline=None, print_blob=True,
                 suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                                        HealthCheck.filter_too_much])
settings.register_profile("normal", max_examples=50, derandomize=True, **_SETTINGS)
settings.register_profile("sanitize", max_examples=12, derandomize=True, **_SETTINGS)
settings.register_profile("explore", max_examples=3000, **_SETTINGS)
settings.load_profile(os.environ.get("ZELKOR_TEST_PROFILE", "normal"))
