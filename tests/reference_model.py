"""An independent reference model of the module's arithmetic, and exact read-back of its values.

Float fields are modelled in numpy.longdouble, which on x86_64 is the same 80-bit x87 format
that the module computes in, so every operation that is exact in extended precision (a single
rounding of +, -, *, /) must agree bit for bit. Integer fields are Python ints reduced modulo
2**64 into the signed range. Nothing here calls the module: the model works on plain values
(tuples of longdouble or int), and `exact_fields` reads an object back through its public
operations without losing a bit.
"""

import math

import numpy as np

L = np.longdouble
assert np.finfo(L).nmant == 63, "the model needs the 80-bit x87 format for numpy.longdouble"

INT64_MIN = -2 ** 63
INT64_MAX = 2 ** 63 - 1
HASH_MASK = 2 ** 64 - 1


class ModelError(Exception):
    """What the model says an operation raises: `expected` is the exception class."""

    def __init__(self, expected):
        super().__init__(expected.__name__)
        self.expected = expected


# ---------------------------------------------------------------------------------------------
# Scalars.

def wrap(i):
    """A Python int reduced modulo 2**64 into the signed 64-bit range."""
    return (i + 2 ** 63) % 2 ** 64 - 2 ** 63


def ld_from_int(i):
    """The exact longdouble of a signed 64-bit int (64 significand bits hold every one)."""
    return L(np.int64(i))


def ld_from_double(d):
    return L(np.float64(d))


def to_double(x):
    """A longdouble rounded to the nearest double (beyond the double range: an infinity)."""
    return float(x)


def float_scalar(s):
    """How a float vector takes a number: through a double, widened exactly."""
    try:
        return ld_from_double(float(s))
    except OverflowError:
        raise ModelError(OverflowError) from None


def int_scalar(s):
    """How an integer vector takes an int: by value, OverflowError outside 64 bits."""
    if not INT64_MIN <= int(s) <= INT64_MAX:
        raise ModelError(OverflowError)
    return int(s)


def tdiv(a, b):
    """Integer division truncating toward zero; -2**63 / -1 wraps. A zero divisor is refused
    with ZeroDivisionError (the module's choice, made before anything is written)."""
    if b == 0:
        raise ModelError(ZeroDivisionError)
    q = abs(a) // abs(b)
    return wrap(q if (a < 0) == (b < 0) else -q)


def truncate(x):
    """A longdouble truncated toward zero into 64 bits, raising what int(float) would for NaN
    and infinities and OverflowError outside the range (the module's choice)."""
    if np.isnan(x):
        raise ModelError(ValueError)
    if np.isinf(x):
        raise ModelError(OverflowError)
    i = int(np.trunc(x))
    if not INT64_MIN <= i <= INT64_MAX:
        raise ModelError(OverflowError)
    return i


def same(a, b):
    """Bit-level agreement of two longdoubles as far as the read-back can tell: NaN matches
    NaN, and zeros must agree in sign."""
    if np.isnan(a) or np.isnan(b):
        return bool(np.isnan(a) and np.isnan(b))
    return bool(a == b) and bool(np.signbit(a) == np.signbit(b))


def same_double(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1, a) == math.copysign(1, b)


def within_ulps(a, b, ulps=1):
    """Python floats agreeing within `ulps` units in the last place (sqrtl results)."""
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    if math.isinf(a) or math.isinf(b):
        return a == b
    return abs(a - b) <= ulps * math.ulp(max(abs(a), abs(b)))


def ld_within(a, b, rel=2.0 ** -62):
    """Longdoubles agreeing within a relative tolerance (results that pass through sqrtl)."""
    if np.isnan(a) or np.isnan(b):
        return bool(np.isnan(a) and np.isnan(b))
    if np.isinf(a) or np.isinf(b):
        return bool(a == b)
    return bool(abs(a - b) <= L(rel) * max(abs(a), abs(b)))


# ---------------------------------------------------------------------------------------------
# Vectors: a model value is a tuple of components, longdouble for float vectors and int for
# integer vectors. `kind` is "float" or "int".

def _float_op(op, a, b):
    with np.errstate(all="ignore"):
        if op == "add":
            return a + b
        if op == "sub":
            return a - b
        if op == "mul":
            return a * b
        return a / b


def _int_op(op, a, b):
    if op == "add":
        return wrap(a + b)
    if op == "sub":
        return wrap(a - b)
    if op == "mul":
        return wrap(a * b)
    return tdiv(a, b)


def element_op(kind, op, a, b):
    return _float_op(op, a, b) if kind == "float" else _int_op(op, a, b)


def vec_binop(kind, op, a, b):
    """`a op b` with a vector or a scalar (already converted) on the right."""
    if isinstance(b, tuple):
        return tuple(element_op(kind, op, x, y) for x, y in zip(a, b))
    return tuple(element_op(kind, op, x, b) for x in a)


def vec_neg(kind, a):
    return tuple(-x for x in a) if kind == "float" else tuple(wrap(-x) for x in a)


def _sum_left(values, add):
    s = values[0]
    for v in values[1:]:
        s = add(s, v)
    return s


def dot(kind, a, b):
    """A Python float (float vectors: the longdouble sum rounded once) or a Python int."""
    if kind == "float":
        with np.errstate(all="ignore"):
            return to_double(_sum_left([x * y for x, y in zip(a, b)], lambda s, t: s + t))
    return wrap(sum(x * y for x, y in zip(a, b)))


def distance_sqr_ld(kind, a, b):
    if kind == "float":
        with np.errstate(all="ignore"):
            d = [x - y for x, y in zip(a, b)]
            return _sum_left([t * t for t in d], lambda s, t: s + t)
    d = [wrap(x - y) for x, y in zip(a, b)]
    return ld_from_int(wrap(sum(t * t for t in d)))


def distance_sqr(kind, a, b):
    return to_double(distance_sqr_ld(kind, a, b))


def distance(kind, a, b):
    with np.errstate(all="ignore"):
        return to_double(np.sqrt(distance_sqr_ld(kind, a, b)))


def length_sqr(kind, a):
    return dot(kind, a, a)


def _length_ld(kind, a):
    with np.errstate(all="ignore"):
        if kind == "float":
            squares = [x * x for x in a]
        else:
            squares = [ld_from_int(wrap(x * x)) for x in a]
        return np.sqrt(_sum_left(squares, lambda s, t: s + t))


def length(kind, a):
    return to_double(_length_ld(kind, a))


def normalized(a):
    l = _length_ld("float", a)
    with np.errstate(all="ignore"):
        return tuple(x / l for x in a)


def cross(kind, a, b):
    if kind == "float":
        with np.errstate(all="ignore"):
            return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
    return (wrap(a[1] * b[2] - a[2] * b[1]), wrap(a[2] * b[0] - a[0] * b[2]),
            wrap(a[0] * b[1] - a[1] * b[0]))


def is_close_scalar(a, b, rel_tol, abs_tol):
    """The approximate-equality rule, every step in longdouble."""
    if a == b:
        return True
    if not (np.isfinite(a) and np.isfinite(b)):
        return False
    with np.errstate(all="ignore"):
        diff = abs(a - b)
        return bool(abs(rel_tol * a) >= diff or abs(rel_tol * b) >= diff or abs(abs_tol) >= diff)


def is_close(kind, a, b, rel_tol=L(1e-9), abs_tol=L(1e-15)):
    if kind == "int":
        a = tuple(ld_from_int(x) for x in a)
        b = tuple(ld_from_int(x) for x in b)
    return all(is_close_scalar(x, y, rel_tol, abs_tol) for x, y in zip(a, b))


def out_values(kind, a):
    """The components as Python values (iteration, item and attribute reads)."""
    return [to_double(x) for x in a] if kind == "float" else list(a)


def equal(kind, a, b):
    return out_values(kind, a) == out_values(kind, b)


def truth(a):
    """The usual numeric convention, which the module keeps: false exactly when every component
    is zero (-0.0 included); a NaN makes the vector true."""
    return any(x != 0 for x in a)


def text(name, kind, a):
    parts = [repr(v) for v in out_values(kind, a)]
    return f"{name}({', '.join(parts)})"


def significand(x):
    """The first 64 bits of a longdouble's storage (its significand), as a signed int."""
    return int.from_bytes(x.tobytes()[:8], "little", signed=True)


def value_hash(kind, a, hash_width=64, rounded=True):
    """The value hash. Float fields enter by their significand; a vector's by that of the double
    they read as (the module rounds first, so that vectors that compare equal hash alike), a
    transform's (rounded=False) by their own, its equality being exact."""
    n = len(a)
    if kind == "float":
        fields = [significand(ld_from_double(to_double(x)) if rounded else x) for x in a]
    else:
        fields = list(a)
    h = 0
    for i, b in enumerate(fields):
        s = i * (64 // n)
        term = b & HASH_MASK if s == 0 else ((b << s) | (b >> (64 - s))) & HASH_MASK
        h ^= term
    h &= (1 << hash_width) - 1
    if h >= 1 << (hash_width - 1):
        h -= 1 << hash_width
    return -2 if h == -1 else h


# ---------------------------------------------------------------------------------------------
# Transforms: a model value is the flat tuple of fields, basis vector k component c at k*D + c,
# then the origin at D*D + c.

def _dim(t):
    return 2 if len(t) == 6 else 3


def basis_apply(t, p, with_origin):
    """The basis part (or, with the origin, the point mapping) of t applied to the tuple p, each
    component summed left to right."""
    d = _dim(t)
    with np.errstate(all="ignore"):
        out = []
        for c in range(d):
            s = _sum_left([p[k] * t[k * d + c] for k in range(d)], lambda u, w: u + w)
            out.append(s + t[d * d + c] if with_origin else s)
        return tuple(out)


def compose(a, b):
    """a @ b: b first, then a."""
    d = _dim(a)
    fields = []
    for k in range(d):
        fields += basis_apply(a, b[k * d:(k + 1) * d], False)
    fields += basis_apply(a, b[d * d:], True)
    return tuple(fields)


def determinant_ld(t):
    with np.errstate(all="ignore"):
        if _dim(t) == 2:
            xx, xy, yx, yy = t[:4]
            return xx * yy - xy * yx
        xx, xy, xz, yx, yy, yz, zx, zy, zz = t[:9]
        return (((yy * zz) - (yz * zy)) * xx - ((xy * zz) - (xz * zy)) * yx) + ((xy * yz) - (xz * yy)) * zx


def invert(t):
    with np.errstate(all="ignore"):
        if _dim(t) == 2:
            xx, xy, yx, yy, ox, oy = t
            inv = L(1) / (xx * yy - xy * yx)
            r = [yy * inv, -(xy * inv), -(yx * inv), xx * inv]
            return tuple(r + [-((r[0] * ox) + (r[2] * oy)), -((r[1] * ox) + (r[3] * oy))])
        xx, xy, xz, yx, yy, yz, zx, zy, zz, ox, oy, oz = t
        cof = [yy * zz - yz * zy, xz * zy - xy * zz, xy * yz - xz * yy,
               yz * zx - yx * zz, xx * zz - xz * zx, xz * yx - xx * yz,
               yx * zy - yy * zx, xy * zx - xx * zy, xx * yy - xy * yx]
        inv = L(1) / (((xx * cof[0]) + (yx * cof[1])) + (zx * cof[2]))
        r = [c * inv for c in cof]
        origin = [-(((r[c] * ox) + (r[3 + c] * oy)) + (r[6 + c] * oz)) for c in range(3)]
        return tuple(r + origin)


def transform_equal(a, b):
    """Exact equality of every field in extended precision."""
    return all(x == y for x, y in zip(a, b))


def reverse_map(kind, v, t):
    """`v * T`: component k is the dot product of v - origin with basis vector k (t is the
    transform's flat model)."""
    if kind == "int":
        v = tuple(ld_from_int(x) for x in v)
    n = len(v)
    with np.errstate(all="ignore"):
        d = [v[i] - t[n * n + i] for i in range(n)]
        return tuple(_sum_left([d[i] * t[k * n + i] for i in range(n)], lambda s, u: s + u)
                     for k in range(n))


# ---------------------------------------------------------------------------------------------
# Exact read-back of float fields through public operations.

_BIG = 2.0 ** 1000
_SMALL = 2.0 ** -1000
_LOW, _HIGH = 2.0 ** -960, 2.0 ** 960


def exact_fields(obj, read, scale, subtract):
    """The stored extended values of an object's float fields, as longdoubles.

    `read(obj)` gives the fields rounded to double, `scale(obj, factors)` a new object with
    field i multiplied by factors[i] (a power of two, exact in extended precision) and
    `subtract(obj, doubles)` a new object with field i minus doubles[i]. Once a field rounds to
    a double well inside the normal range, the residue it leaves when that double is subtracted
    has at most 11 significant bits and so reads back exactly; fields outside that range are
    scaled into it first, and NaN, infinities and zeros are recognised on the way.
    """
    n = len(read(obj))
    exponent = [0] * n
    done = [None] * n
    current = obj
    for _ in range(40):
        values = read(current)
        factors = [1.0] * n
        for i, d in enumerate(values):
            if done[i] is not None:
                continue
            if math.isnan(d):
                done[i] = L("nan")
            elif math.isinf(d):
                if exponent[i] <= -17000:
                    done[i] = L(d)
                else:
                    factors[i] = _SMALL
            elif d == 0.0:
                if exponent[i] >= 17000:
                    done[i] = ld_from_double(d)
                else:
                    factors[i] = _BIG
            elif abs(d) < _LOW:
                factors[i] = _BIG
            elif abs(d) >= _HIGH:
                factors[i] = _SMALL
        pending = [i for i in range(n) if done[i] is None and factors[i] == 1.0]
        if pending:
            residue = read(subtract(current, [values[i] if i in pending else 0.0 for i in range(n)]))
            for i in pending:
                done[i] = np.ldexp(ld_from_double(values[i]) + ld_from_double(residue[i]), -exponent[i])
        if all(x is not None for x in done):
            return tuple(done)
        for i, f in enumerate(factors):
            if f == _BIG:
                exponent[i] += 1000
            elif f == _SMALL:
                exponent[i] -= 1000
        current = scale(current, factors)
    raise AssertionError("exact read-back did not settle")
