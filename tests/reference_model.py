"""An independent reference model of the module's arithmetic, and exact read-back of its values.

Float fields are modelled in numpy.longdouble, which on x86_64 is the same 80-bit x87 format
that the module computes in, so every operation that is exact in extended precision (a single
rounding of +, -, *, /) must agree bit for bit. Integer fields are Python ints reduced modulo
2**64 into the signed range. Nothing here calls the module: the model works on plain values
(tuples of longdouble or int), and `exact_fields` reads an object back through its public
operations without losing a bit.
"""

import hashlib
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


# ---------------------------------------------------------------------------------------------
# Swizzles: a name's letters pick components (x, y, z, w) or the constants o (+0) and l (1).

def swizzle(kind, a, name):
    """`v.name`: component i is the source component letter i names, copied exactly, or a
    constant."""
    constants = {"o": ld_from_double(0.0), "l": ld_from_double(1.0)} if kind == "float" else {"o": 0, "l": 1}
    return tuple(constants[ch] if ch in constants else a["xyzw".index(ch)] for ch in name)


def swizzle_write(a, name, w):
    """`v.name = w` for a permutation of the component letters: every component of w is read
    first, then component i goes into the component letter i names, so `v.name = v` permutes v
    (the model of the right side is taken before the write)."""
    out = list(a)
    for i, ch in enumerate(name):
        out["xyzw".index(ch)] = w[i]
    return tuple(out)


# ---------------------------------------------------------------------------------------------
# Transform2D's rotation and scale, the transforming methods and the factories. Sine and cosine
# are passed in (`s`, `c`): the checks take them from the module and hold them against numpy's
# within a tolerance, so that everything computed from them can be compared bit for bit.

def sign(d):
    """1 for d > 0, -1 for d < 0, 0 for a zero of either sign, NaN for NaN."""
    if d > 0:
        return L(1)
    if d < 0:
        return L(-1)
    return L(0) if d == 0 else d


def basis_length(t, k):
    d = _dim(t)
    with np.errstate(all="ignore"):
        return np.sqrt(t[k * d] * t[k * d] + t[k * d + 1] * t[k * d + 1])


def rotation(t):
    """The angle of basis vector x, atan2(xy, xx), rounded to double."""
    with np.errstate(all="ignore"):
        return to_double(np.arctan2(t[1], t[0]))


def scale(t):
    """The signed lengths of the basis vectors: y's is negative on a mirrored transform."""
    with np.errstate(all="ignore"):
        return basis_length(t, 0), sign(determinant_ld(t)) * basis_length(t, 1)


def set_scale_component(t, k, value):
    """Basis vector k rescaled to the length `value` (no zero test: a zero vector becomes NaN)."""
    out = list(t)
    with np.errstate(all="ignore"):
        g = value / basis_length(t, k)
        out[2 * k] = t[2 * k] * g
        out[2 * k + 1] = t[2 * k + 1] * g
    return tuple(out)


def set_scale(t, v):
    """Assigning `scale`: x's length, then y's, flipped where the transform is then mirrored, so
    that the getter reads back what was written."""
    t = set_scale_component(t, 0, v[0])
    with np.errstate(all="ignore"):
        y = -v[1] if determinant_ld(t) < 0 else v[1]
    return set_scale_component(t, 1, y)


def set_rotation(t, s, c):
    """Assigning `rotation`: the basis becomes the pure rotation, rescaled to the old signed
    lengths; the origin stays."""
    sx, sy = scale(t)
    with np.errstate(all="ignore"):
        r = (c, s, -s, c) + tuple(t[4:])
    return set_scale_component(set_scale_component(r, 0, sx), 1, sy)


def rotation_fields(s, c, axis=None):
    """The fields of `rotating` without an origin: 2D (axis None) the plain rotation; 3D the
    diagonal in extended precision and each off-diagonal pair formed in doubles (products of two
    extended values rounded once to double, the factor 1 - c rounded to double, the difference and
    sum taken in doubles)."""
    zero = ld_from_double(0.0)
    if axis is None:
        with np.errstate(all="ignore"):
            return (c, s, -s, c, zero, zero)
    ax, ay, az = axis
    f = [zero] * 12
    with np.errstate(all="ignore"):
        f[0], f[4], f[8] = ((a * a) + c * (L(1) - (a * a)) for a in (ax, ay, az))
        t = to_double(L(1) - c)

        def pair(p, q):
            big_p, big_q = to_double(p) * t, to_double(q)
            return ld_from_double(big_p - big_q), ld_from_double(big_p + big_q)

        f[3], f[1] = pair(ax * ay, s * az)  # yx, xy
        f[2], f[6] = pair(ax * az, s * ay)  # xz, zx
        f[7], f[5] = pair(ay * az, ax * s)  # zy, yz
    return tuple(f)


def with_origin(t, origin):
    d = _dim(t)
    return tuple(t[:d * d]) + tuple(origin) if origin is not None else tuple(t)


def translating(d, v):
    """The identity basis; Transform2D copies the translation, Transform3D adds it to a zero
    origin (so -0.0 becomes +0.0)."""
    basis = (L(1), L(0), L(0), L(1)) if d == 2 else (L(1), L(0), L(0), L(0), L(1), L(0), L(0), L(0), L(1))
    if d == 2:
        return basis + tuple(v)
    return basis + tuple(L(0) + x for x in v)


def scaling(v, origin=None):
    d = len(v)
    f = [ld_from_double(0.0)] * (d * (d + 1))
    for k in range(d):
        f[k * d + k] = v[k]
    return with_origin(tuple(f), origin)


def translate(t, v):
    """translate_ip: the translation is added to the origin (both classes)."""
    d = len(v)
    with np.errstate(all="ignore"):
        return tuple(t[:d * d]) + tuple(t[d * d + c] + v[c] for c in range(d))


def scale_by(t, v):
    """scale_ip: component c of every basis vector times v[c]; Transform2D scales its origin too."""
    d = len(v)
    parts = d + 1 if d == 2 else d
    with np.errstate(all="ignore"):
        return tuple(t[i] * v[i % d] if i < parts * d else t[i] for i in range(len(t)))


# ---------------------------------------------------------------------------------------------
# Pickling. A state tuple holds every stored field, in ascending order of the field names; float
# fields travel rounded to double, integer fields and an iterator's position exactly. The layout
# checksum is the first seven hex digits of a digest of the sorted names joined by spaces:
# SHA-256 is written, SHA-1 and MD5 are accepted too.

INT16_MIN, INT16_MAX = -2 ** 15, 2 ** 15 - 1
INT32_MIN, INT32_MAX = -2 ** 31, 2 ** 31 - 1


def declared_fields(role, size):
    """The stored fields in declaration order: a vector's components; an iterator's components,
    then its position `index`; a transform's basis fields (basis vector, then component), then
    its origin. `size` is the number of components or the transform's dimension."""
    if role == "transform":
        axes = "xyz"[:size]
        return [k + c for k in axes for c in axes] + ["o" + c for c in axes]
    components = list("xyzw"[:size])
    return components + ["index"] if role == "iterator" else components


def checksums(names):
    """The accepted checksums of a layout, the written one first."""
    layout = " ".join(sorted(names)).encode()
    return tuple(int(hashlib.new(h, layout).hexdigest()[:7], 16) for h in ("sha256", "sha1", "md5"))


def mismatch_message(names, given):
    sums = ", ".join("0x%07x" % c for c in checksums(names))
    return f"Incompatible checksums (0x{given:x} vs ({sums}) = ({', '.join(sorted(names))}))"


def pickle_state(names, kind, values):
    """The state tuple of an object whose fields (declaration order) hold `values`."""
    def item(name, value):
        return to_double(value) if kind == "float" and name != "index" else int(value)
    return tuple(item(n, v) for n, v in sorted(zip(names, values)))


def unpickled(names, kind, values):
    """The fields (declaration order) of the object that a round trip gives."""
    return tuple(ld_from_double(to_double(v)) if kind == "float" and name != "index" else v
                 for name, v in zip(names, values))


def _convert_item(kind, item):
    """What a state item stores in a field of the kind "float", "int" or "index", or the
    exception the conversion raises (for the items that the checks generate: numbers and
    strings)."""
    if kind == "float":
        if not isinstance(item, (int, float)):
            raise ModelError(TypeError)
        try:
            return ld_from_double(float(item))
        except OverflowError:
            raise ModelError(OverflowError) from None
    if isinstance(item, float):
        value = truncate(ld_from_double(item))
    elif isinstance(item, int):
        value = int(item)
    else:
        raise ModelError(TypeError)
    low, high = (INT16_MIN, INT16_MAX) if kind == "index" else (INT64_MIN, INT64_MAX)
    if not low <= value <= high:
        raise ModelError(OverflowError)
    return value


def restore(names, kind, values, items):
    """`__setstate__` with the tuple `items` on an object holding `values` (declaration order):
    (the fields afterwards, the exception class raised or None). A tuple shorter than the field
    list is refused before anything is written; otherwise each item is converted and stored in
    turn, a failing one ending the restore with the fields before it written; extra items are
    ignored."""
    out = list(values)
    if len(items) < len(names):
        return tuple(out), IndexError
    for item, name in zip(items, sorted(names)):
        field_kind = "index" if name == "index" else kind
        try:
            out[names.index(name)] = _convert_item(field_kind, item)
        except ModelError as e:
            return tuple(out), e.expected
    return tuple(out), None
