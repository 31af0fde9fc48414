"""The tables that the robustness checks walk: the module's classes, every public operation with
the arguments it accepts, the hostile values that are thrown at them, and the operations sampled
under allocation failure.

A new class adds a row to CLASSES (with its role), a new capability adds rows to OPERATIONS (and,
where it allocates, to ALLOC_CASES); the reference-leak, hostile-argument and allocation-failure
checks then cover it without further code.
"""

import copy
import decimal
import fractions
import itertools
import math
import operator
import os
import pickle
from dataclasses import dataclass
from typing import Callable, Optional, Tuple

from zelkor import _zelkor as z
from reference_model import exact_fields

# "normal", or "sanitize" for the sanitizer build's smaller budget (see conftest.py).
PROFILE = os.environ.get("ZELKOR_TEST_PROFILE", "normal")
SANITIZE = PROFILE == "sanitize"


# ---------------------------------------------------------------------------------------------
# Classes.

@dataclass(frozen=True)
class ClassInfo:
    cls: type
    role: str                     # "vector", "iterator" or "transform"
    kind: str                     # element type of the fields: "float" or "int"
    fields: Tuple[str, ...]       # readable fields (a transform's: its vector properties)
    companion: Optional[type] = None  # a vector's iterator class, an iterator's vector class
    dim: int = 0                  # a transform's dimension

    @property
    def name(self):
        return self.cls.__name__

    @property
    def n(self):
        return len(self.fields)

    def __repr__(self):
        return self.name


def _vector(cls, kind, n, iterator):
    return [ClassInfo(cls, "vector", kind, "xyzw"[:n], iterator),
            ClassInfo(iterator, "iterator", kind, "xyzw"[:n], cls)]


CLASSES = [
    *_vector(z.Vec2, "float", 2, z._Vec2iterator),
    *_vector(z.Vec3, "float", 3, z._Vec3iterator),
    *_vector(z.Vec4, "float", 4, z._Vec4iterator),
    *_vector(z.Vec2i, "int", 2, z._Vec2iiterator),
    *_vector(z.Vec3i, "int", 3, z._Vec3iiterator),
    *_vector(z.Vec4i, "int", 4, z._Vec4iiterator),
    ClassInfo(z.Transform2D, "transform", "float", ("x", "y", "origin"), z.Vec2, 2),
    ClassInfo(z.Transform3D, "transform", "float", ("x", "y", "z", "origin"), z.Vec3, 3),
]
INFO = {ci.cls: ci for ci in CLASSES}
VECTORS = [ci for ci in CLASSES if ci.role == "vector"]
ITERATORS = [ci for ci in CLASSES if ci.role == "iterator"]
TRANSFORMS = [ci for ci in CLASSES if ci.role == "transform"]


def vector_of(kind, n):
    return next(ci for ci in VECTORS if ci.kind == kind and ci.n == n)


def checked_classes(role=None):
    """The classes a check runs on: all of them, or in the sanitizer build one float and one
    integer class of each role (the six vector classes share one template)."""
    chosen = [ci for ci in CLASSES if role is None or ci.role == role]
    if SANITIZE:
        chosen = [ci for ci in chosen if ci.n == 3 or ci.dim == 3]
    return chosen


# ---------------------------------------------------------------------------------------------
# Swizzle names of an n-component vector class.

def swizzle_names(n):
    """Every name: two to four letters over the components and the constants o, l, with at least
    one component letter."""
    alphabet = "xyzw"[:n] + "ol"
    return ["".join(p) for m in (2, 3, 4) for p in itertools.product(alphabet, repeat=m)
            if any(ch in "xyzw" for ch in p)]


def writable_swizzles(n):
    """The permutations of all component letters, the identity order first."""
    return ["".join(p) for p in itertools.permutations("xyzw"[:n])]


def representative_swizzles(n):
    """For each result length: the components backwards (repeating where the name is longer), a
    component among both constants, a constant run ending in a component, and the components in
    order (repeating)."""
    comps = "xyzw"[:n]
    out = []
    for m in (2, 3, 4):
        out += ["".join(comps[(n - 1 - i) % n] for i in range(m)),
                (comps[-1] + "o" + "l" * m)[:m] if m > 2 else "o" + comps[-1],
                "l" * (m - 1) + comps[0],
                (comps * 4)[:m]]
    return out


# ---------------------------------------------------------------------------------------------
# Reading and making objects.

def rounded_fields(obj):
    return tuple(getattr(obj, f) for f in INFO[type(obj)].fields)


def exact_vector(v):
    """Every field exactly: longdoubles for float vectors, ints for integer vectors."""
    ci = INFO[type(v)]
    if ci.kind == "int":
        return rounded_fields(v)
    cls = ci.cls
    return exact_fields(v, rounded_fields, lambda o, f: o * cls(*f), lambda o, d: o - cls(*d))


def exact_transform(t):
    """Every field of a transform exactly, read through its vector properties (exact copies)."""
    return tuple(x for f in INFO[type(t)].fields for x in exact_vector(getattr(t, f)))


def state(obj):
    """What a failed call must leave unchanged: the exact fields of a vector or a transform, the
    readable fields and the position of an iterator (which only its pickle state shows); other
    objects have no state of ours."""
    ci = INFO.get(type(obj))
    if ci is None:
        return None
    if ci.role == "vector":
        return tuple(repr(x) for x in exact_vector(obj))
    if ci.role == "transform":
        return tuple(repr(x) for x in exact_transform(obj))
    return tuple(repr(x) for x in rounded_fields(obj)) + (obj.__reduce__()[1][2][0],)


def sample(ci, values=None):
    """A fresh object of the class with distinct non-zero fields (or the given ones)."""
    count = ci.dim * (ci.dim + 1) if ci.role == "transform" else ci.n
    if values is None:
        values = [i + 1.5 for i in range(count)] if ci.kind == "float" else [3 * i - 7 for i in range(count)]
    if ci.role == "iterator":
        return iter(ci.companion(*values))
    return ci.cls(*values)


# ---------------------------------------------------------------------------------------------
# Hostile values: each a named factory, so every use gets a fresh object.

class HostileError(Exception):
    """Raised by the hostile objects' own methods; it must come out of the module unchanged."""


class IntSub(int):
    pass


class FloatSub(float):
    pass


class StrSub(str):
    pass


class IntSubRaisingFloat(int):
    def __float__(self):
        raise HostileError("__float__")


class IntSubFloatWrongType(int):
    def __float__(self):
        return "not a float"


class FloatSubRaisingFormat(float):
    def __format__(self, spec):
        raise HostileError("__format__")


class StrSubRaisingFormat(str):
    def __format__(self, spec):
        raise HostileError("__format__")


class IntSubRaisingFormat(int):
    def __format__(self, spec):
        raise HostileError("__format__")


class TupleSub(tuple):
    pass


class RaisingInt:
    def __int__(self):
        raise HostileError("__int__")


class IntReturning:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


class WarnedInt(int):
    """An int subclass returned by __int__: its DeprecationWarning is made an error in the
    checks (see `warning_filters`), so the warning path fails where plain IntSub succeeds."""


class RaisingFloat:
    def __float__(self):
        raise HostileError("__float__")


class FloatReturning:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class IndexOnly:
    def __index__(self):
        return 2


class RaisingIndex:
    def __index__(self):
        raise HostileError("__index__")


class RaisingFormat:
    def __format__(self, spec):
        raise HostileError("__format__")


class FormatWrongType:
    def __format__(self, spec):
        return 42


class RaisingEverything:
    """Every protocol the module might consult raises."""

    def _raise(self, *args):
        raise HostileError("called")

    __int__ = __float__ = __index__ = __format__ = __eq__ = __ne__ = __lt__ = __gt__ = _raise
    __hash__ = __repr__ = __str__ = __len__ = __iter__ = __bool__ = _raise


def _module_objects():
    out = []
    for ci in CLASSES:
        out.append((f"a {ci.name}", lambda ci=ci: sample(ci)))
    return out


def _module_classes():
    """A class of each role: given where a class is expected, only the operation's own passes."""
    return [(f"the class {c.__name__}", lambda c=c: c) for c in (z.Vec3, z._Vec2iiterator, z.Transform2D)]


HOSTILE = [
    ("None", lambda: None),
    ("True", lambda: True),
    ("False", lambda: False),
    ("str", lambda: "abc"),
    ("empty str", lambda: ""),
    ("numeric str", lambda: "1.5"),
    ("bytes", lambda: b"1"),
    ("complex", lambda: 1j),
    ("Fraction", lambda: fractions.Fraction(1, 3)),
    ("Decimal", lambda: decimal.Decimal("2.5")),
    ("tuple", lambda: (1.0, 2.0, 3.0, 4.0)),
    ("empty tuple", tuple),
    ("one-item tuple", lambda: (1,)),
    ("tuple subclass", lambda: TupleSub([1.0] * 12)),
    ("list", lambda: [1, 2]),
    ("object", object),
    ("type", lambda: int),
    ("2**31", lambda: 2 ** 31),
    ("-2**31-1", lambda: -2 ** 31 - 1),
    ("40000", lambda: 40000),
    ("2**63", lambda: 2 ** 63),
    ("-2**63-1", lambda: -2 ** 63 - 1),
    ("2**64", lambda: 2 ** 64),
    ("10**400", lambda: 10 ** 400),
    ("-10**400", lambda: -10 ** 400),
    ("nan", lambda: math.nan),
    ("inf", lambda: math.inf),
    ("-inf", lambda: -math.inf),
    ("-0.0", lambda: -0.0),
    ("1e308", lambda: 1e308),
    ("5e-324", lambda: 5e-324),
    ("1.9", lambda: 1.9),
    ("-1.9", lambda: -1.9),
    ("int subclass", lambda: IntSub(3)),
    ("huge int subclass", lambda: IntSub(2 ** 70)),
    ("float subclass", lambda: FloatSub(2.5)),
    ("nan float subclass", lambda: FloatSub(math.nan)),
    ("str subclass", lambda: StrSub("s")),
    ("int subclass, raising __float__", lambda: IntSubRaisingFloat(2)),
    ("int subclass, __float__ of wrong type", lambda: IntSubFloatWrongType(2)),
    ("int subclass, raising __format__", lambda: IntSubRaisingFormat(2)),
    ("float subclass, raising __format__", lambda: FloatSubRaisingFormat(2.0)),
    ("str subclass, raising __format__", lambda: StrSubRaisingFormat("s")),
    ("raising __int__", RaisingInt),
    ("__int__ gives a float", lambda: IntReturning(2.0)),
    ("__int__ gives None", lambda: IntReturning(None)),
    ("__int__ gives True", lambda: IntReturning(True)),
    ("__int__ gives a warned int", lambda: IntReturning(WarnedInt(2))),
    ("__int__ gives 2**70", lambda: IntReturning(2 ** 70)),
    ("raising __float__", RaisingFloat),
    ("__float__ gives a str", lambda: FloatReturning("x")),
    ("__float__ gives an int", lambda: FloatReturning(2)),
    ("__float__ gives a float subclass", lambda: FloatReturning(FloatSub(1.5))),
    ("__index__ only", IndexOnly),
    ("raising __index__", RaisingIndex),
    ("raising __format__", RaisingFormat),
    ("__format__ of wrong type", FormatWrongType),
    ("raising everything", RaisingEverything),
    *_module_objects(),
    *_module_classes(),
]
HOSTILE_BY_NAME = dict(HOSTILE)

SOURCE = "src/zelkor/_zelkor"
PICKLE_SOURCE = "<stringsource>"

# Exceptions that a bad argument may raise: the module's documented ones and the interpreter's
# conversions (ValueError for int(nan)), ZeroDivisionError (integer division by zero), and what
# the hostile objects raise themselves. A DeprecationWarning turned into an error by a filter is
# the warning machinery's failure, which must propagate.
DOCUMENTED = (TypeError, KeyError, IndexError, NotImplementedError, OverflowError, ValueError,
              ZeroDivisionError, HostileError, DeprecationWarning)


def warning_filters(warnings):
    """The filters under which the checks run: the deprecation of int subclasses returned by
    __int__ is an error for WarnedInt (so that path fails) and ignored otherwise."""
    warnings.simplefilter("ignore", DeprecationWarning)
    warnings.filterwarnings("error", message=r".*\(type WarnedInt\)", category=DeprecationWarning)


# ---------------------------------------------------------------------------------------------
# Operations.

def _numbers(ci):
    if ci.kind == "float":
        return [2.5, 3, True, -0.0]
    return [3, -5, True, 2 ** 62]


def _same(ci):
    return [sample(ci)]


def _operand(ci):
    return _same(ci) + _numbers(ci)


def _keys(ci):
    return list(range(ci.n)) + [True]


def _tolerances(ci):
    return [1e-3, 0, 2]


def _anything(ci):
    return [h() for _, h in HOSTILE[:14]]


def _nothing(ci):
    return []


@dataclass(frozen=True)
class Operation:
    name: str
    roles: Tuple[str, ...]            # the roles of the classes that have it
    call: Callable                    # call(receiver, *arguments)
    params: Tuple[Callable, ...] = ()  # per argument: valid(ci) -> values it accepts
    mutates: bool = False             # a successful call changes the receiver
    allowed: Tuple[type, ...] = DOCUMENTED  # what a bad argument may raise
    only: Optional[Callable] = None   # further restriction: only(ci) -> bool
    fails: bool = False               # raises one of `allowed` even with valid arguments
    partial: bool = False             # a failing argument leaves what came before it written

    def applies(self, ci):
        return ci.role in self.roles and (self.only is None or self.only(ci))

    def __repr__(self):
        return self.name


def _arith(name, fn, mutates=False):
    return Operation(name, ("vector",), fn, (_operand,), mutates=mutates)


def _init(v, *args):
    return v.__init__(*args)


def _new(v, *args):
    return type(v)(*args)


def _set_field(f):
    def call(obj, value):
        setattr(obj, f, value)
    return call


def _del_field(f):
    def call(obj):
        delattr(obj, f)
    return call


def _set_readonly(name):
    def call(obj, value):
        setattr(obj, name, value)
    return call


def _setitem(v, key, value):
    v[key] = value


def _delitem(v, key):
    del v[key]


def _ctor_params(ci):
    return tuple(_numbers for _ in range(ci.n))


def _field_ops():
    ops = []
    for i, f in enumerate("xyzw"):
        def has(ci, i=i):
            return ci.n > i
        ops += [
            Operation(f"get {f}", ("vector", "iterator"), operator.attrgetter(f), only=has),
            Operation(f"set {f}", ("vector", "iterator"), _set_field(f), (_numbers,), mutates=True, only=has),
            Operation(f"del {f}", ("vector", "iterator"), _del_field(f), allowed=(NotImplementedError,),
                      only=has, fails=True),
        ]
    return ops


def _is_float(ci):
    return ci.kind == "float"


def _three(ci):
    return ci.n == 3


OPERATIONS = [
    # Construction: __init__ on a live vector, and calling the class.
    *(Operation(f"__init__ ({k} arguments)", ("vector",), _init, (_numbers,) * k, mutates=True,
                only=lambda ci, k=k: k in (0, 1, ci.n)) for k in range(5)),
    *(Operation(f"class call ({k} arguments)", ("vector",), _new, (_numbers,) * k,
                only=lambda ci, k=k: k in (0, 1, ci.n)) for k in range(5)),
    Operation("__new__", ("vector", "iterator"), lambda v, a: type(v).__new__(type(v), a), (_anything,)),
    Operation("iterator class call", ("iterator",), lambda it, a: type(it)(a), (_anything,)),
    # Arithmetic.
    _arith("+", operator.add),
    _arith("-", operator.sub),
    Operation("*", ("vector",), operator.mul, (lambda ci: _mul_operand(ci),)),
    _arith("/", operator.truediv),
    _arith("+=", operator.iadd, mutates=True),
    _arith("-=", operator.isub, mutates=True),
    _arith("*=", operator.imul, mutates=True),
    _arith("/=", operator.itruediv, mutates=True),
    Operation("__radd__", ("vector",), lambda v, a: v.__radd__(a), (_anything,), allowed=()),
    Operation("__rmul__", ("vector",), lambda v, a: v.__rmul__(a), (_anything,), allowed=()),
    Operation("foreign left +", ("vector",), lambda v, a: a + v, (_nothing,),
              allowed=(TypeError, HostileError)),
    Operation("unary -", ("vector",), operator.neg),
    Operation("unary +", ("vector",), operator.pos),
    # Products and metrics.
    Operation("@", ("vector",), operator.matmul, (_same,)),
    Operation("|", ("vector",), operator.or_, (_same,)),
    Operation("^", ("vector",), operator.xor, (_same,), only=_three),
    Operation("distance_to", ("vector",), lambda v, o: v.distance_to(o), (_same,)),
    Operation("distance_sqr_to", ("vector",), lambda v, o: v.distance_sqr_to(o), (_same,)),
    Operation("length", ("vector",), operator.attrgetter("length")),
    Operation("length_sqr", ("vector",), operator.attrgetter("length_sqr")),
    Operation("normalized", ("vector",), operator.attrgetter("normalized"), only=_is_float),
    *(Operation(f"set {p}", ("vector",), _set_readonly(p), (_numbers,), allowed=(AttributeError,),
                fails=True) for p in ("length", "length_sqr")),
    # Comparison, hash, truth, length, text.
    Operation("==", ("vector",), operator.eq, (_anything,), allowed=()),
    Operation("!=", ("vector",), operator.ne, (_anything,), allowed=()),
    Operation("<", ("vector",), operator.lt, (_same,), allowed=(TypeError, HostileError), fails=True),
    Operation("hash", ("vector",), hash),
    Operation("bool", ("vector",), bool),
    Operation("len", ("vector",), len),
    Operation("repr", ("vector",), repr),
    Operation("str", ("vector",), str),
    # Items.
    Operation("getitem", ("vector",), operator.getitem, (_keys,)),
    Operation("setitem", ("vector",), _setitem, (_keys, _numbers), mutates=True),
    Operation("delitem", ("vector",), _delitem, (_keys,), allowed=(NotImplementedError,), fails=True),
    Operation("reversed", ("vector",), lambda v: list(reversed(v))),
    # is_close, positional and by keyword.
    Operation("is_close", ("vector",), lambda v, o, r, a: v.is_close(o, r, a), (_same, _tolerances, _tolerances)),
    Operation("is_close (keywords)", ("vector",), lambda v, o, r, a: v.is_close(o, abs_tol=a, rel_tol=r),
              (_same, _tolerances, _tolerances)),
    # Iteration.
    Operation("iter", ("vector", "iterator"), iter),
    Operation("list", ("vector",), list),
    Operation("list", ("iterator",), list, mutates=True),  # runs the iterator to its end
    Operation("next", ("iterator",), lambda it: next(it, None), mutates=True),
    Operation("__next__ method", ("iterator",), lambda it: type(it).__next__(it), mutates=True,
              allowed=(StopIteration,)),  # StopIteration once the iterator is exhausted
    Operation("__length_hint__", ("iterator",), lambda it: it.__length_hint__()),
    Operation("__length_hint__ with an argument", ("iterator",), lambda it, a: it.__length_hint__(a),
              (_anything,), allowed=(TypeError,), fails=True),
    Operation("__length_hint__ with a keyword", ("iterator",), lambda it, a: it.__length_hint__(k=a),
              (_anything,), allowed=(TypeError,), fails=True),
    *_field_ops(),
]


def _vector_of_dim(ci):
    return [sample(INFO[ci.companion])]


def _vec_or_same(ci):
    return _vector_of_dim(ci) + _same(ci)


def _angles(ci):
    return [0.5, -3, True]


def _origins(ci):
    return [None] + _vector_of_dim(ci)


def _transform_keys(ci):
    return list(range(len(ci.fields))) + [True]


def _mul_operand(ci):
    """`*` of a vector also takes the transform of its dimension (the reverse mapping)."""
    out = _operand(ci)
    if ci.n < 4:
        out.append(sample(next(t for t in TRANSFORMS if t.dim == ci.n)))
    return out


def _has_rotation(ci):
    return ci.dim == 2


def _transform_ops():
    T = ("transform",)
    d2 = _has_rotation

    def d3(ci):
        return ci.dim == 3

    def each_init(k_of):
        return [Operation(f"{what} ({k} numbers)", T, call, (_numbers,) * k, mutates=mutates,
                          only=lambda ci, k=k: k_of(ci) == k)
                for k in (6, 12) for what, call, mutates in (("__init__", _init, True), ("class call", _new, False))]

    ops = [
        *each_init(lambda ci: ci.dim * (ci.dim + 1)),
        Operation("__init__ (none)", T, _init, mutates=True),
        Operation("__init__ (vectors)", T, lambda t, *v: t.__init__(*v), (_vector_of_dim,) * 4, mutates=True,
                  only=d3),
        Operation("__init__ (vectors) ", T, lambda t, *v: t.__init__(*v), (_vector_of_dim,) * 3, mutates=True,
                  only=d2),
        Operation("__init__ (copy)", T, _init, (_same,), mutates=True),
        Operation("__new__", T, lambda t, a: type(t).__new__(type(t), a), (_anything,)),
        Operation("@", T, operator.matmul, (_same,)),
        Operation("@=", T, operator.imatmul, (_same,), mutates=True),
        Operation("* vector", T, operator.mul, (_vector_of_dim,)),
        Operation("call", T, lambda t, a: t(a), (_vec_or_same,)),
        Operation("call with a keyword", T, lambda t, a: t(other=a), (_vec_or_same,), allowed=(TypeError,),
                  fails=True),
        Operation("~", T, operator.invert),
        Operation("determinant", T, operator.attrgetter("determinant")),
        Operation("set determinant", T, _set_readonly("determinant"), (_numbers,), allowed=(AttributeError,),
                  fails=True),
        Operation("==", T, operator.eq, (_anything,), allowed=()),
        Operation("!=", T, operator.ne, (_anything,), allowed=()),
        Operation("<", T, operator.lt, (_same,), allowed=(TypeError, HostileError), fails=True),
        Operation("hash", T, hash),
        Operation("bool", T, bool),
        Operation("len", T, len),
        Operation("repr", T, repr),
        Operation("list", T, list),
        Operation("getitem", T, operator.getitem, (_transform_keys,)),
        Operation("setitem", T, _setitem, (_transform_keys, _vector_of_dim), mutates=True),
        Operation("delitem", T, _delitem, (_transform_keys,), allowed=(NotImplementedError,), fails=True),
        Operation("is_close", T, lambda t, o, r, a: t.is_close(o, r, a), (_same, _tolerances, _tolerances)),
        Operation("is_close (keywords)", T, lambda t, o, r, a: t.is_close(o, abs_tol=a, rel_tol=r),
                  (_same, _tolerances, _tolerances)),
        Operation("translate_ip", T, lambda t, v: t.translate_ip(v), (_vector_of_dim,), mutates=True),
        Operation("translated", T, lambda t, v: t.translated(v), (_vector_of_dim,)),
        Operation("scale_ip", T, lambda t, v: t.scale_ip(v), (_vector_of_dim,), mutates=True),
        Operation("scaled", T, lambda t, v: t.scaled(v), (_vector_of_dim,)),
        Operation("rotate_ip", T, lambda t, a: t.rotate_ip(a), (_angles,), mutates=True, only=d2),
        Operation("rotated", T, lambda t, a: t.rotated(a), (_angles,), only=d2),
        Operation("rotate_ip", T, lambda t, v, a: t.rotate_ip(v, a), (_vector_of_dim, _angles), mutates=True,
                  only=d3),
        Operation("rotated", T, lambda t, v, a: t.rotated(v, a), (_vector_of_dim, _angles), only=d3),
        Operation("translating", T, lambda t, v: type(t).translating(v), (_vector_of_dim,)),
        Operation("scaling", T, lambda t, v, o: type(t).scaling(v, o), (_vector_of_dim, _origins)),
        Operation("scaling (origin by keyword)", T, lambda t, v, o: type(t).scaling(v, origin=o),
                  (_vector_of_dim, _origins)),
        Operation("rotating", T, lambda t, a, o: type(t).rotating(a, o), (_angles, _origins), only=d2),
        Operation("rotating", T, lambda t, v, a, o: type(t).rotating(v, a, o), (_vector_of_dim, _angles, _origins),
                  only=d3),
        Operation("rotating (origin by keyword)", T, lambda t, v, a, o: type(t).rotating(v, a, origin=o),
                  (_vector_of_dim, _angles, _origins), only=d3),
        Operation("get rotation", T, operator.attrgetter("rotation"), only=d2),
        Operation("set rotation", T, _set_field("rotation"), (_angles,), mutates=True, only=d2),
        Operation("del rotation", T, _del_field("rotation"), allowed=(NotImplementedError,), fails=True, only=d2),
        Operation("get scale", T, operator.attrgetter("scale"), only=d2),
        Operation("set scale", T, _set_field("scale"), (_vector_of_dim,), mutates=True, only=d2),
        Operation("del scale", T, _del_field("scale"), allowed=(NotImplementedError,), fails=True, only=d2),
    ]
    for f in ("x", "y", "z", "origin"):
        def has(ci, f=f):
            return f in ci.fields
        ops += [
            Operation(f"get {f}", T, operator.attrgetter(f), only=has),
            Operation(f"set {f}", T, _set_field(f), (_vector_of_dim,), mutates=True, only=has),
            Operation(f"del {f}", T, _del_field(f), allowed=(NotImplementedError,), fails=True, only=has),
        ]
    return ops


OPERATIONS += _transform_ops()


def _swizzle_ops():
    """Swizzle properties: reads of representative names (every result length, the constants),
    writes of the identity and the reversed order, self-assignment, deletion, and the refusals of
    a read-only name of the class's own length."""
    V = ("vector",)

    def permutation(v, which):
        return writable_swizzles(INFO[type(v)].n)[which]

    def read_only(v):
        return "x" * INFO[type(v)].n

    return [
        Operation("swizzle reads", V, lambda v: [getattr(v, s) for s in representative_swizzles(INFO[type(v)].n)]),
        Operation("set swizzle (identity order)", V, lambda v, w: setattr(v, permutation(v, 0), w), (_same,),
                  mutates=True),
        Operation("set swizzle (reversed order)", V, lambda v, w: setattr(v, permutation(v, -1), w), (_same,),
                  mutates=True),
        Operation("set swizzle to itself", V, lambda v: setattr(v, permutation(v, -1), v), mutates=True),
        Operation("del swizzle", V, lambda v: delattr(v, permutation(v, -1)), allowed=(NotImplementedError,),
                  fails=True),
        Operation("set read-only swizzle", V, lambda v, w: setattr(v, read_only(v), w), (_same,),
                  allowed=(AttributeError,), fails=True),
        Operation("del read-only swizzle", V, lambda v: delattr(v, read_only(v)), allowed=(AttributeError,),
                  fails=True),
    ]


OPERATIONS += _swizzle_ops()


# Pickling: every class has the same pickle interface.
def _unpickler(cls):
    return getattr(z, "__pyx_unpickle_" + cls.__name__)


def _reduced(ci):
    """The arguments that the unpickle function of a sample of the class is called with."""
    return sample(ci).__reduce__()[1]


def _own_class(ci):
    return [ci.cls]


def _checksum(ci):
    return [_reduced(ci)[1]]


def _state(ci):
    return [_reduced(ci)[2]]


def _state_items(ci):
    """The whole state as separate arguments, one per field, each taking the item a pickle holds."""
    return tuple(lambda ci, i=i: [_reduced(ci)[2][i]] for i in range(len(_reduced(ci)[2])))


def _field_count(ci):
    return len(_reduced(ci)[2])


def _pickle_ops():
    every = ("vector", "iterator", "transform")
    unpickling = DOCUMENTED + (pickle.PickleError,)
    ops = [
        Operation("__reduce__", every, lambda o: o.__reduce__()),
        Operation("__reduce__ with an argument", every, lambda o, a: o.__reduce__(a), (_anything,),
                  allowed=(TypeError,), fails=True),
        Operation("__reduce__ with a keyword", every, lambda o, a: o.__reduce__(protocol=a), (_anything,),
                  allowed=(TypeError,), fails=True),
        Operation("__setstate__", every, lambda o, s: o.__setstate__(s), (_state,), mutates=True),
        Operation("__setstate__ (keyword)", every, lambda o, s: o.__setstate__(__pyx_state=s), (_state,),
                  mutates=True),
        Operation("copy.copy", every, copy.copy),
        Operation("pickle round trip", every, lambda o: pickle.loads(pickle.dumps(o, pickle.HIGHEST_PROTOCOL))),
        # A new object each time, so a failing item leaves nothing half written behind.
        Operation("unpickle function", every, lambda o, c, k, s: _unpickler(type(o))(c, k, s),
                  (_own_class, _checksum, _state), allowed=unpickling),
        Operation("unpickle function (keywords)", every,
                  lambda o, c, k, s: _unpickler(type(o))(__pyx_state=s, __pyx_checksum=k, __pyx_type=c),
                  (_own_class, _checksum, _state), allowed=unpickling),
    ]
    for count in sorted({_field_count(ci) for ci in CLASSES}):
        def has(ci, count=count):
            return _field_count(ci) == count
        items = next(_state_items(ci) for ci in CLASSES if has(ci))
        ops += [
            Operation(f"unpickle function ({count} state items)", every,
                      lambda o, *items: _unpickler(type(o))(type(o), _reduced(INFO[type(o)])[1], items), items,
                      only=has),
            # The fields before a failing item stay written; on a sample, which holds the
            # values of the state, they leave it as it was.
            Operation(f"__setstate__ ({count} state items)", every, lambda o, *items: o.__setstate__(items), items,
                      mutates=True, only=has, partial=True),
        ]
    return ops


OPERATIONS += _pickle_ops()


def operations_for(ci):
    return [op for op in OPERATIONS if op.applies(ci)]


def valid_calls(op, ci):
    """Argument tuples that the operation accepts (the first value of every parameter, then each
    further value of each parameter with the others at their first)."""
    choices = [p(ci) for p in op.params]
    if any(not c for c in choices):
        return []
    base = [c[0] for c in choices]
    calls = [tuple(base)]
    for i, c in enumerate(choices):
        for value in c[1:]:
            calls.append(tuple(base[:i] + [value] + base[i + 1:]))
    return calls


def first_valid(op, ci, position):
    """The argument list with every parameter valid except `position`, left for the caller."""
    out = []
    for i, p in enumerate(op.params):
        values = p(ci)
        out.append(values[0] if values and i != position else None)
    return out


def hostile_calls(op, ci, names=None):
    """(label, argument factory) for every hostile value at every position, the other
    arguments valid. Operations without parameters take no hostile value."""
    pool = HOSTILE if names is None else [(n, HOSTILE_BY_NAME[n]) for n in names]
    for position in range(len(op.params)):
        for label, make in pool:
            def args(position=position, make=make):
                out = first_valid(op, ci, position)
                out[position] = make()
                return tuple(out)
            yield f"{op.name}: argument {position + 1} {label}", args


# ---------------------------------------------------------------------------------------------
# Allocation failures: operations whose result the module allocates, run with one allocation
# failing at a time (alloc_probe.py). `entries` lists the traceback entries that a MemoryError
# may carry, outermost first (one tuple for each place where an allocation can fail).

@dataclass
class AllocCase:
    name: str
    make: Callable            # () -> argument tuple, made before the failure is armed
    call: Callable            # a C-level callable, so that the probe adds no allocation itself
    entries: Tuple[Tuple[str, ...], ...]
    drain: Tuple[type, ...]   # classes whose free lists must be empty so the result is allocated
    numbers: int = 6          # allocation numbers to try, from 0
    source: str = SOURCE      # the file of the traceback entries
    keeps_state: bool = True  # a failed call leaves its operands as they were
    refusal: Optional[type] = None  # what the call raises when no allocation fails

    def state(self, args):
        return [state(a) for a in args]


def drain(classes):
    """Objects that empty the free lists of these classes (float: the interpreter's float free
    list) while they are alive, so that the next object of the class is allocated."""
    keep = []
    for c in classes:
        if c is float:
            keep.append([i + 0.5 for i in range(300)])
        else:
            capacity = {"vector": 4096, "transform": 1024, "iterator": 8}[INFO[c].role]
            keep.append([c() for _ in range(capacity + 100)])
    return keep


def describe_result(r):
    return [type(r).__name__, state(r) if type(r) in INFO else repr(r)]


def _qual(cls, op):
    return f"zelkor._zelkor.{cls.__name__}.{op}"


def alloc_cases(mod=z):
    """The sampled operations, for every checked vector class."""
    cases = []
    for ci in checked_classes("vector"):
        cls, it = ci.cls, ci.companion
        name = cls.__name__
        # Float components leave as new Python floats; integer ones beyond the small-int cache.
        vals = [0.1 * (i + 1) for i in range(ci.n)] if ci.kind == "float" else [10 ** 12 + i for i in range(ci.n)]

        def vec(cls=cls, vals=vals):
            return cls(*vals)

        def it_of(cls=cls, vals=vals):
            return iter(cls(*vals))

        rows = [
            ("+ vector", lambda vec=vec: (vec(), vec()), operator.add, ("__add__", f"_{name}___add___0")),
            # An int scalar becomes a float object first in a float vector: its failure names
            # the operation alone.
            ("- scalar", lambda vec=vec: (vec(), 2), operator.sub, ("__sub__", f"_{name}___sub___1"), ("__sub__",)),
            ("* vector", lambda vec=vec: (vec(), vec()), operator.mul, ("__mul__", f"_{name}___mul___0")),
            ("/ scalar", lambda vec=vec: (vec(), 3), operator.truediv, ("__truediv__", f"_{name}___truediv___1"),
             ("__truediv__",)),
            ("unary -", lambda vec=vec: (vec(),), operator.neg, ("__neg__",)),
            ("unary +", lambda vec=vec: (vec(),), operator.pos, ("__pos__",)),
            ("@", lambda vec=vec: (vec(), vec()), operator.matmul, ("__matmul__",)),
            ("|", lambda vec=vec: (vec(), vec() * 3), operator.or_, ("__or__",)),
            ("distance_to", lambda vec=vec: (vec(), vec() * 3), cls.distance_to, ("distance_to",)),
            ("distance_sqr_to", lambda vec=vec: (vec(), vec() * 3), cls.distance_sqr_to, ("distance_sqr_to",)),
            ("length", lambda vec=vec: (vec(),), operator.attrgetter("length"), ("length.__get__",)),
            ("x", lambda vec=vec: (vec(),), operator.attrgetter("x"), ("x.__get__",)),
            ("getitem", lambda vec=vec: (vec(), 1), operator.getitem, ("__getitem__",)),
            ("sequence item", lambda vec=vec: (reversed(vec()),), next, ("__getitem__",)),
            ("repr", lambda vec=vec: (vec(),), repr, ("__repr__",)),
            ("iter", lambda vec=vec: (vec(),), iter, ("__iter__",)),
        ]
        if ci.kind == "int":
            rows.append(("length_sqr", lambda vec=vec: (vec(),), operator.attrgetter("length_sqr"),
                         ("length_sqr.__get__",)))
        if ci.kind == "float":
            rows.append(("normalized", lambda vec=vec: (vec(),), operator.attrgetter("normalized"),
                         ("normalized.__get__",)))
        if ci.n == 3:
            rows.append(("^", lambda vec=vec: (vec(), vec() * 2 + 1), operator.xor, ("__xor__",)))
        iter_rows = [
            ("next", lambda it_of=it_of: (it_of(),), next, ("__next__",)),
            ("__next__ method", lambda it_of=it_of: (it_of(),), it.__next__, ("__next__",)),
            ("x", lambda it_of=it_of: (it_of(),), operator.attrgetter("x"), ("x.__get__",)),
        ]
        # A failed step stays advanced, its component skipped.
        advancing = {"next", "__next__ method"}
        if ci.n < 4:
            tci = next(t for t in TRANSFORMS if t.dim == ci.n)
            rows.append(("* transform", lambda vec=vec, tci=tci: (vec(), sample(tci)), operator.mul,
                         ("__mul__", f"_{name}___mul___2")))
        result_classes = (cls, it, float, vector_of("float", ci.n).cls)
        for owner, table in ((cls, rows), (it, iter_rows)):
            for label, make, call, *accepted in table:
                entries = tuple(tuple(_qual(owner, o) for o in ops) for ops in accepted)
                cases.append(AllocCase(f"{owner.__name__} {label}", make, call, entries, result_classes,
                                       keeps_state=owner is cls or label not in advancing))
        # Swizzle reads with a result of each length, constants among the letters; the entry
        # names the source class and the property whatever the result class.
        for prop in representative_swizzles(ci.n)[1::4]:
            cases.append(AllocCase(f"{name} swizzle {prop}", lambda vec=vec: (vec(),), operator.attrgetter(prop),
                                   ((_qual(cls, f"{prop}.__get__"),),), (cls, vector_of(ci.kind, len(prop)).cls)))
    for ci in checked_classes("transform"):
        cls, vec_cls = ci.cls, ci.companion
        name = cls.__name__

        def t(ci=ci):
            return sample(ci)

        def v(vec_cls=vec_cls, d=ci.dim):
            return vec_cls(*[0.25 * (i + 1) for i in range(d)])

        axis = (v(),) if ci.dim == 3 else ()
        rows = [
            ("@", lambda t=t: (t(), t()), operator.matmul, ("__matmul__",)),
            ("~", lambda t=t: (t(),), operator.invert, ("__invert__",)),
            ("* vector", lambda t=t, v=v: (t(), v()), operator.mul, ("__mul__",)),
            ("call vector", lambda t=t, v=v: (t(), v()), cls.__call__, ("__call__", f"_{name}___call___0")),
            ("call transform", lambda t=t: (t(), t()), cls.__call__, ("__call__", f"_{name}___call___1")),
            ("determinant", lambda t=t: (t(),), operator.attrgetter("determinant"), ("determinant.__get__",)),
            ("getitem", lambda t=t: (t(), 1), operator.getitem, ("__getitem__",)),
            ("origin", lambda t=t: (t(),), operator.attrgetter("origin"), ("origin.__get__",)),
            ("translated", lambda t=t, v=v: (t(), v()), cls.translated, ("translated", "copy")),
            ("scaled", lambda t=t, v=v: (t(), v()), cls.scaled, ("scaled", "copy")),
            ("translating", lambda v=v: (v(),), cls.translating, ("translating",)),
            ("scaling", lambda v=v: (v(),), cls.scaling, ("scaling",)),
            ("rotating", lambda axis=axis: axis + (0.5,), cls.rotating, ("rotating",)),
        ]
        if ci.dim == 2:
            rows += [
                ("rotation", lambda t=t: (t(),), operator.attrgetter("rotation"), ("rotation.__get__",)),
                ("scale", lambda t=t: (t(),), operator.attrgetter("scale"), ("scale.__get__",)),
            ]
        for label, make, call, *accepted in rows:
            entries = tuple(tuple(_qual(cls, o) for o in ops) for ops in accepted)
            cases.append(AllocCase(f"{name} {label}", make, call, entries, (cls, vec_cls, float)))
        # The text form makes a float text for each of its fields, then the text itself.
        cases.append(AllocCase(f"{name} repr", lambda t=t: (t(),), repr, ((_qual(cls, "__repr__"),),),
                               (cls, vec_cls, float), numbers=3 * ci.dim * (ci.dim + 1)))
    for ci in checked_classes():
        # Pickling makes a Python value of every field (integers beyond the small-int cache) and
        # three tuples; unpickling makes the checksum's int and the object.
        cls, count = ci.cls, _field_count(ci)
        made = count - (ci.role == "iterator")  # an iterator's vector has no `index`
        values = [0.1 * (i + 1) for i in range(made)] if ci.kind == "float" else [10 ** 12 + i for i in range(made)]

        def obj(ci=ci, values=values):
            return sample(ci, values)

        unpickle = "zelkor._zelkor.__pyx_unpickle_" + cls.__name__
        cases += [
            AllocCase(f"{cls.__name__} __reduce__", lambda obj=obj: (obj(),), cls.__reduce__,
                      ((_qual(cls, "_pickle_reduce"),),), (float,), numbers=count + 4, source=PICKLE_SOURCE),
            AllocCase(f"{cls.__name__} unpickle function", lambda obj=obj: obj().__reduce__()[1],
                      _unpickler(cls), ((unpickle,),), (cls,), numbers=4, source=PICKLE_SOURCE),
        ]
        if cls in (z.Vec3, z._Vec3iterator, z.Transform3D):
            # The refusals allocate too: the mismatch imports PickleError and makes its message,
            # a foreign class goes through the class's __new__. Until the failure falls past
            # them, the call must raise MemoryError; then the refusal it raises without one.
            def mismatch(obj=obj):
                c, _, s = obj().__reduce__()[1]
                return c, 12345678, s

            def foreign(obj=obj):
                _, k, s = obj().__reduce__()[1]
                return z.Vec4, k, s
            cases += [
                AllocCase(f"{cls.__name__} unpickle function, checksum mismatch", mismatch, _unpickler(cls),
                          ((unpickle,),), (), numbers=40, source=PICKLE_SOURCE, refusal=pickle.PickleError),
                AllocCase(f"{cls.__name__} unpickle function, foreign class", foreign, _unpickler(cls),
                          ((unpickle,),), (), numbers=20, source=PICKLE_SOURCE, refusal=TypeError),
            ]
    return cases
