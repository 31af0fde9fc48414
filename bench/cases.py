"""What the benchmarks measure: the candidates, their imports and operand setups, and the table of
operations. Both run.py (wall-clock timing) and callgrind.py (instruction counts) read this file, so
a new operation is one new line in ROWS."""

import os
import sys

# zelkor is the subject; the peers are what a user would otherwise reach for; `complex` is the floor:
# one binary operation of a built-in C number type that allocates its result.
SUBJECT = "zelkor"
PEERS = ("PyGLM", "pygame-ce", "numpy")
FLOOR = "complex"
CANDIDATES = (SUBJECT,) + PEERS + (FLOOR,)

# Source run once per candidate to make the names its statements use. The names are module globals
# of the timed code, as after a user's `from x import y`.
PRELUDE = {
    "zelkor": "from zelkor._zelkor import Vec2, Vec3, Vec4, Vec2i, Vec3i, Vec4i, Transform2D, Transform3D",
    "PyGLM": (
        "from glm import dvec2, dvec3, dvec4, dot, length, normalize\n"
        "from glm import dmat3x2, dmat4x3, dmat3x3, dmat4x4, inverse\n"
        # glm.ivec* is 32-bit; the 64-bit one matches Vec3i where PyGLM has it.
        "try:\n    from glm import i64vec3\nexcept ImportError:\n    from glm import ivec3 as i64vec3\n"
    ),
    "pygame-ce": (
        "import os\n"
        "os.environ.setdefault('SDL_VIDEODRIVER', 'dummy')\n"
        "os.environ.setdefault('PYGAME_HIDE_SUPPORT_PROMPT', '1')\n"
        "from pygame.math import Vector2, Vector3\n"
    ),
    "numpy": "from numpy import append, array, int64, vstack\nfrom numpy.linalg import inv, norm",
    "complex": "",
}
# Pickling and copying go through the standard modules, the same functions for every candidate.
PRELUDE = {cand: "from pickle import dumps, loads\nfrom copy import copy\n" + source
           for cand, source in PRELUDE.items()}

# Operand setup per candidate and operand kind: `v` and `w` differ, `u` equals `v` (so `v == u`
# compares every component).
SETUP = {
    "zelkor": {
        "f2": "v = Vec2(1.0, 2.0); w = Vec2(0.5, -1.5); u = Vec2(1.0, 2.0)",
        "f3": "v = Vec3(1.0, 2.0, 3.0); w = Vec3(0.5, -1.5, 2.25); u = Vec3(1.0, 2.0, 3.0)",
        "f4": "v = Vec4(1.0, 2.0, 3.0, 4.0); w = Vec4(0.5, -1.5, 2.25, 8.0); u = Vec4(1.0, 2.0, 3.0, 4.0)",
        "i3": "v = Vec3i(1, 2, 3); w = Vec3i(5, -7, 9); u = Vec3i(1, 2, 3)",
        # Transforms: T and U differ, E equals T; v is the vector they act on.
        "t2": ("T = Transform2D(0.5, 1.5, -2.0, 0.25, 4.0, -5.0); E = Transform2D(T); "
               "U = Transform2D(1.25, -0.5, 2.0, 1.5, -2.0, 1.0); v = Vec2(1.0, 2.0)"),
        "t3": ("T = Transform3D(0.5, 1.5, -2.0, 2.5, 0.25, 1.0, -1.0, 3.0, 0.75, 4.0, -5.0, 6.0); "
               "E = Transform3D(T); "
               "U = Transform3D(1.25, -0.5, 2.0, 0.5, 2.0, -1.5, 3.0, 0.25, 1.0, -2.0, 1.0, 0.5); "
               "v = Vec3(1.0, 2.0, 3.0)"),
    },
    "PyGLM": {
        "f2": "v = dvec2(1.0, 2.0); w = dvec2(0.5, -1.5); u = dvec2(1.0, 2.0)",
        "f3": "v = dvec3(1.0, 2.0, 3.0); w = dvec3(0.5, -1.5, 2.25); u = dvec3(1.0, 2.0, 3.0)",
        "f4": "v = dvec4(1.0, 2.0, 3.0, 4.0); w = dvec4(0.5, -1.5, 2.25, 8.0); u = dvec4(1.0, 2.0, 3.0, 4.0)",
        "i3": "v = i64vec3(1, 2, 3); w = i64vec3(5, -7, 9); u = i64vec3(1, 2, 3)",
        # The same fields in the affine forms dmat3x2 / dmat4x3 (columns x, y, (z,) origin), in the
        # square dmat3x3 / dmat4x4 where GLM composes and inverts, and the 3D basis as dmat3x3 for
        # the row-vector product v * m.
        "t2": ("T = dmat3x2(0.5, 1.5, -2.0, 0.25, 4.0, -5.0); E = dmat3x2(T); M = dmat3x3(T); "
               "N = dmat3x3(dmat3x2(1.25, -0.5, 2.0, 1.5, -2.0, 1.0)); v3 = dvec3(1.0, 2.0, 1.0)"),
        "t3": ("T = dmat4x3(0.5, 1.5, -2.0, 2.5, 0.25, 1.0, -1.0, 3.0, 0.75, 4.0, -5.0, 6.0); "
               "E = dmat4x3(T); M = dmat4x4(T); "
               "N = dmat4x4(dmat4x3(1.25, -0.5, 2.0, 0.5, 2.0, -1.5, 3.0, 0.25, 1.0, -2.0, 1.0, 0.5)); "
               "m = dmat3x3(0.5, 1.5, -2.0, 2.5, 0.25, 1.0, -1.0, 3.0, 0.75); "
               "v = dvec3(1.0, 2.0, 3.0); v4 = dvec4(1.0, 2.0, 3.0, 1.0)"),
    },
    "pygame-ce": {
        "f2": "v = Vector2(1.0, 2.0); w = Vector2(0.5, -1.5); u = Vector2(1.0, 2.0)",
        "f3": "v = Vector3(1.0, 2.0, 3.0); w = Vector3(0.5, -1.5, 2.25); u = Vector3(1.0, 2.0, 3.0)",
    },
    "numpy": {
        "f2": "v = array((1.0, 2.0)); w = array((0.5, -1.5)); u = array((1.0, 2.0))",
        "f3": "v = array((1.0, 2.0, 3.0)); w = array((0.5, -1.5, 2.25)); u = array((1.0, 2.0, 3.0))",
        "f4": "v = array((1.0, 2.0, 3.0, 4.0)); w = array((0.5, -1.5, 2.25, 8.0)); u = array((1.0, 2.0, 3.0, 4.0))",
        "i3": "v = array((1, 2, 3), dtype=int64); w = array((5, -7, 9), dtype=int64); u = v.copy()",
        # The same fields as matrices acting on column vectors: T is 2x3 / 3x4 (affine), M and N
        # square with the row (0, ..., 0, 1) added, m the 3D basis part.
        "t2": ("T = array(((0.5, -2.0, 4.0), (1.5, 0.25, -5.0))); M = vstack((T, (0.0, 0.0, 1.0))); "
               "N = vstack((array(((1.25, 2.0, -2.0), (-0.5, 1.5, 1.0))), (0.0, 0.0, 1.0))); "
               "v3 = array((1.0, 2.0, 1.0))"),
        "t3": ("T = array(((0.5, 2.5, -1.0, 4.0), (1.5, 0.25, 3.0, -5.0), (-2.0, 1.0, 0.75, 6.0))); "
               "M = vstack((T, (0.0, 0.0, 0.0, 1.0))); "
               "N = vstack((array(((1.25, 0.5, 3.0, -2.0), (-0.5, 2.0, 0.25, 1.0), (2.0, -1.5, 1.0, 0.5))), "
               "(0.0, 0.0, 0.0, 1.0))); m = T[:, :3].copy(); "
               "v = array((1.0, 2.0, 3.0)); v4 = array((1.0, 2.0, 3.0, 1.0))"),
    },
    "complex": {
        k: "v = complex(1.0, 2.0); w = complex(0.5, -1.5); u = complex(1.0, 2.0)"
        for k in ("f2", "f3", "f4", "i3", "t2", "t3")
    },
}

# Loading a protocol-5 pickle of the operand.
LOADS_V = ("data = dumps(v, 5)", "loads(data)")
LOADS_T = ("data = dumps(T, 5)", "loads(data)")

# One line per operation: (name, operand kind, zelkor, PyGLM, pygame-ce, numpy, complex).
# A cell is the statement to time, None where that candidate has no equivalent (or, for the floor,
# no single-operation analogue), or a pair (extra setup, statement) for operands beyond v, w, u.
ROWS = [
    ("Vec3(x, y, z)",    "f3", "Vec3(1.0, 2.0, 3.0)", "dvec3(1.0, 2.0, 3.0)", "Vector3(1.0, 2.0, 3.0)", "array((1.0, 2.0, 3.0))", "complex(1.0, 2.0)"),
    ("Vec3(Vec2, z)",    "f3", ("a = Vec2(1.0, 2.0)", "Vec3(a, 3.0)"), ("a = dvec2(1.0, 2.0)", "dvec3(a, 3.0)"),
     ("a = Vector2(1.0, 2.0)", "Vector3(*a, 3.0)"), ("a = array((1.0, 2.0))", "append(a, 3.0)"), None),
    ("Vec4(x, y, z, w)", "f4", "Vec4(1.0, 2.0, 3.0, 4.0)", "dvec4(1.0, 2.0, 3.0, 4.0)", None, "array((1.0, 2.0, 3.0, 4.0))", "complex(1.0, 2.0)"),
    ("Vec3i(i, j, k)",   "i3", "Vec3i(1, 2, 3)", "i64vec3(1, 2, 3)", None, "array((1, 2, 3), dtype=int64)", "complex(1, 2)"),
    ("v.x",              "f3", "v.x",            "v.x",              "v.x",            "v[0]",             "v.real"),
    ("v + w",            "f3", "v + w",          "v + w",            "v + w",          "v + w",            "v + w"),
    ("v * 2.0",          "f3", "v * 2.0",        "v * 2.0",          "v * 2.0",        "v * 2.0",          "v * 2.0"),
    ("v += w",           "f3", "v += w",         "v += w",           "v += w",         "v += w",           "v += w"),
    ("v @ w (dot)",      "f3", "v @ w",          "dot(v, w)",        "v.dot(w)",       "v @ w",            "v * w"),
    ("v.length",         "f3", "v.length",       "length(v)",        "v.length()",     "norm(v)",          "abs(v)"),
    ("v.normalized",     "f3", "v.normalized",   "normalize(v)",     "v.normalize()",  "v / norm(v)",      None),
    ("v == u",           "f3", "v == u",         "v == u",           "v == u",         None,               "v == u"),
    ("hash(v)",          "f3", "hash(v)",        "hash(v)",          None,             None,               "hash(v)"),
    ("list(v)",          "f3", "list(v)",        "list(v)",          "list(v)",        None,               None),
    ("Vec2 v + w",       "f2", "v + w",          "v + w",            "v + w",          "v + w",            "v + w"),
    ("Vec4 v + w",       "f4", "v + w",          "v + w",            None,             "v + w",            "v + w"),
    ("Vec3i v + w",      "i3", "v + w",          "v + w",            None,             "v + w",            "v + w"),
    ("pickle.dumps(v)",  "f3", "dumps(v)",       "dumps(v)",         "dumps(v)",       "dumps(v)",         "dumps(v)"),
    ("pickle.loads(data)", "f3", LOADS_V,        LOADS_V,            LOADS_V,          LOADS_V,            LOADS_V),
    ("copy.copy(v)",     "f3", "copy(v)",        "copy(v)",          "copy(v)",        "copy(v)",          "copy(v)"),
    ("Transform3D(12 floats)", "t3",
     "Transform3D(0.5, 1.5, -2.0, 2.5, 0.25, 1.0, -1.0, 3.0, 0.75, 4.0, -5.0, 6.0)",
     "dmat4x3(0.5, 1.5, -2.0, 2.5, 0.25, 1.0, -1.0, 3.0, 0.75, 4.0, -5.0, 6.0)", None,
     "array(((0.5, 2.5, -1.0, 4.0), (1.5, 0.25, 3.0, -5.0), (-2.0, 1.0, 0.75, 6.0)))", None),
    ("Transform2D(6 floats)", "t2", "Transform2D(0.5, 1.5, -2.0, 0.25, 4.0, -5.0)",
     "dmat3x2(0.5, 1.5, -2.0, 0.25, 4.0, -5.0)", None, "array(((0.5, -2.0, 4.0), (1.5, 0.25, -5.0)))", None),
    ("T * v",            "t3", "T * v",          "T * v4",           None,             "T @ v4",           None),
    ("v * T",            "t3", "v * T",          "v * m",            None,             "v @ m",            None),
    ("T @ U",            "t3", "T @ U",          "M * N",            None,             "M @ N",            None),
    ("~T",               "t3", "~T",             "inverse(M)",       None,             "inv(M)",           None),
    ("T == U",           "t3", "T == E",         "T == E",           None,             None,               None),
    ("Transform2D T * v", "t2", "T * v",         "T * v3",           None,             "T @ v3",           None),
    ("Transform2D T @ U", "t2", "T @ U",         "M * N",            None,             "M @ N",            None),
    ("v.zyx",            "f3", "v.zyx",          "v.zyx",            "v.zyx",          "v[[2, 1, 0]]",     None),
    ("v.xy",             "f3", "v.xy",           "v.xy",             "v.xy",           "v[:2].copy()",     None),
    ("Vec4 v.wzyx",      "f4", "v.wzyx",         "v.wzyx",           None,             "v[::-1].copy()",   None),
    ("Vec2 v.yx = w",    "f2", "v.yx = w",       "v.yx = w",         "v.yx = w",       "v[[1, 0]] = w",    None),
    ("pickle.dumps(T)",  "t3", "dumps(T)",       "dumps(T)",         None,             "dumps(T)",         None),
    ("pickle.loads(data of T)", "t3", LOADS_T,     LOADS_T,            None,             LOADS_T,            None),
    ("copy.copy(T)",     "t3", "copy(T)",        "copy(T)",          None,             "copy(T)",          None),
]

# Operations whose zelkor cost is held to a multiple of the floor.
FLOOR_BARS = {"v + w": 1.5, "v * 2.0": 1.5}
PEER_BAR = 1.0


def check_rows():
    for row in ROWS:
        if len(row) != 2 + len(CANDIDATES):
            raise ValueError("row %r has %d cells, expected %d" % (row[0], len(row) - 2, len(CANDIDATES)))
        if row[1] not in SETUP[SUBJECT]:
            raise ValueError("row %r: unknown operand kind %r" % (row[0], row[1]))


def cell(row, candidate):
    """(setup, statement) of one candidate for one row, or None when the cell is empty."""
    kind, stmt = row[1], row[2 + CANDIDATES.index(candidate)]
    if stmt is None:
        return None
    base = SETUP[candidate].get(kind)
    if base is None:
        raise ValueError("row %r: %s has a statement but no %r setup" % (row[0], candidate, kind))
    if isinstance(stmt, tuple):
        extra, stmt = stmt
        base = base + "\n" + extra
    return base, stmt


def load(candidate):
    """The globals dict for a candidate's statements, or the reason it is unavailable."""
    namespace = {"__name__": "bench_" + candidate.replace("-", "_")}
    try:
        exec(PRELUDE[candidate], namespace)
    except ImportError as exc:
        return None, "%s unavailable: %s" % (candidate, exc)
    return namespace, None


def versions():
    """Versions of the interpreter and of the peers, for the results header."""
    found = {"Python": sys.version.split()[0]}
    for label, module, attr in (("numpy", "numpy", "__version__"), ("PyGLM", "glm", "__version__"),
                                ("pygame-ce", "pygame", "__version__")):
        try:
            os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
            os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
            found[label] = str(getattr(__import__(module), attr, "?"))
        except ImportError:
            found[label] = "not installed"
    return found
