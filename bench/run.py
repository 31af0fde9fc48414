"""Wall-clock comparison of zelkor._zelkor with PyGLM, pygame-ce, numpy and the built-in `complex`
(the floor), all in this one process, the candidates interleaved within every repeat round.

    python bench/run.py                      # timing table, bars, import cost, object sizes
    python bench/run.py --callgrind          # ... plus instruction counts under callgrind
    python bench/run.py --callgrind --write bench/RESULTS.md

Times are nanoseconds per operation net of the timing loop itself (an empty statement timed in the
same round is subtracted; --raw keeps it in). The operations are the rows of cases.py.
"""

import argparse
import datetime
import os
import platform
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
import timeit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402


# ---------------------------------------------------------------------------------------------
# Timing.

def autorange(timer, target):
    """The smallest loop count in 1, 2, 5, 10, 20, ... whose run takes at least `target` seconds."""
    n = 1
    while True:
        for factor in (1, 2, 5):
            count = n * factor
            if timer.timeit(count) >= target:
                return count
        n *= 10


def time_rows(rows, namespaces, repeat, target, subtract):
    """{row name: {candidate: [ns/op of each round]}} and the median cost of one empty loop turn in ns."""
    empty = timeit.Timer("pass")
    empty_n = autorange(empty, target)
    loop_costs = []
    results = {}
    for row in rows:
        timers, counts = {}, {}
        for cand in cases.CANDIDATES:
            entry = cases.cell(row, cand) if namespaces.get(cand) is not None else None
            if entry is None:
                continue
            setup, stmt = entry
            timers[cand] = timeit.Timer(stmt, setup, globals=namespaces[cand])
            counts[cand] = autorange(timers[cand], target)
        order = list(timers)
        samples = {cand: [] for cand in order}
        for r in range(repeat):
            loop = empty.timeit(empty_n) / empty_n
            loop_costs.append(loop)
            # Rotate the order so that no candidate always runs first (or right after another).
            k = r % len(order) if order else 0
            for cand in order[k:] + order[:k]:
                per_op = timers[cand].timeit(counts[cand]) / counts[cand]
                samples[cand].append((per_op - (loop if subtract else 0.0)) * 1e9)
        results[row[0]] = samples
        print("  timed %-16s %s" % (row[0], "  ".join("%s=%.1f" % (c, statistics.median(samples[c]))
                                                       for c in order)), file=sys.stderr)
    return results, statistics.median(loop_costs) * 1e9


def medians(samples):
    return {cand: statistics.median(s) for cand, s in samples.items()}


def paired_ratio(samples, a, b):
    """Median and quartiles over the rounds of a's time / b's time in the same round: the two were
    measured moments apart, so drifts of the machine's speed cancel."""
    r = sorted(x / y for x, y in zip(samples[a], samples[b]) if y > 0)
    if not r:
        return None
    q = statistics.quantiles(r, n=4) if len(r) > 1 else [r[0]] * 3
    return statistics.median(r), q[0], q[2]


def ratios(samples):
    """(zelkor / fastest peer, that peer, zelkor / floor), each a (median, q1, q3) triple or None."""
    ns = medians(samples)
    peers = [p for p in cases.PEERS if p in ns]
    best = min(peers, key=ns.get) if peers else None
    have = cases.SUBJECT in ns
    to_peer = paired_ratio(samples, cases.SUBJECT, best) if have and best else None
    to_floor = paired_ratio(samples, cases.SUBJECT, cases.FLOOR) if have and cases.FLOOR in ns else None
    return to_peer, best, to_floor


def fmt_ns(x):
    return "" if x is None else ("%.1f" % x)


def fmt_ratio(x):
    return "" if x is None else ("%.2f" % x[0])


def timing_table(rows, results):
    head = ["operation"] + list(cases.CANDIDATES) + ["zelkor / best peer", "zelkor / floor"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for row in rows:
        ns = medians(results[row[0]])
        to_peer, best, to_floor = ratios(results[row[0]])
        cells = ["`%s`" % row[0]] + [fmt_ns(ns.get(c)) for c in cases.CANDIDATES]
        cells.append("" if to_peer is None else "%s (%s)" % (fmt_ratio(to_peer), best))
        cells.append(fmt_ratio(to_floor))
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def bars(rows, results, imports):
    """Lines saying, for every bar, the figure (median, quartiles over the rounds) and whether it is met."""
    out = []
    for row in rows:
        to_peer, best, to_floor = ratios(results[row[0]])
        if to_peer is not None:
            out.append("%s `%s`: zelkor / %s = %.2f (quartiles %.2f-%.2f; bar <= %.1f)"
                       % (("met   " if to_peer[0] <= cases.PEER_BAR else "MISSED", row[0], best)
                          + to_peer + (cases.PEER_BAR,)))
        limit = cases.FLOOR_BARS.get(row[0])
        if limit is not None and to_floor is not None:
            out.append("%s `%s`: zelkor / complex = %.2f (quartiles %.2f-%.2f; bar <= %.1f)"
                       % (("met   " if to_floor[0] <= limit else "MISSED", row[0]) + to_floor + (limit,)))
    if imports is not None:
        extra = imports["difference_ms"]
        out.append("%s import cost: %.2f ms over a bare start (bar <= 5 ms)"
                   % ("met   " if extra <= 5.0 else "MISSED", extra))
    return out


# ---------------------------------------------------------------------------------------------
# Import cost and object sizes.

def import_cost(runs):
    """Median wall time of `python -c pass` and of `python -c "import zelkor._zelkor"` over fresh
    processes run alternately, and the extension's own share from -X importtime."""
    commands = {"bare": [sys.executable, "-c", "pass"],
                "import": [sys.executable, "-c", "import zelkor._zelkor"]}
    walls = {key: [] for key in commands}
    with tempfile.TemporaryDirectory() as cwd:  # nothing importable from the working directory
        for i in range(runs):
            for key in (("bare", "import") if i % 2 == 0 else ("import", "bare")):
                t0 = time.perf_counter()
                subprocess.run(commands[key], cwd=cwd, check=True)
                walls[key].append(time.perf_counter() - t0)
        selfs = []
        for _ in range(max(3, runs // 3)):
            err = subprocess.run([sys.executable, "-X", "importtime", "-c", "import zelkor._zelkor"],
                                 cwd=cwd, check=True, capture_output=True, text=True).stderr
            for line in err.splitlines():
                parts = [p.strip() for p in line.split("|")]
                if len(parts) == 3 and parts[2] == "zelkor._zelkor":
                    selfs.append(int(parts[0].split()[-1]))
    bare = statistics.median(walls["bare"]) * 1e3
    imported = statistics.median(walls["import"]) * 1e3
    return {"runs": runs, "bare_ms": bare, "import_ms": imported, "difference_ms": imported - bare,
            "extension_self_ms": statistics.median(selfs) / 1e3 if selfs else None}


def object_sizes(namespaces):
    import zelkor._zelkor as z
    names = ["Vec2", "Vec3", "Vec4", "Vec2i", "Vec3i", "Vec4i"]
    zelkor_sizes = [(n, sys.getsizeof(getattr(z, n)())) for n in names]
    zelkor_sizes += [(type(iter(getattr(z, n)())).__name__, sys.getsizeof(iter(getattr(z, n)()))) for n in names]
    peers = [("complex", sys.getsizeof(complex(1.0, 2.0)))]
    exprs = (("PyGLM", "dvec3", "dvec3(1.0, 2.0, 3.0)"), ("PyGLM", "i64vec3", "i64vec3(1, 2, 3)"),
             ("pygame-ce", "Vector3", "Vector3(1.0, 2.0, 3.0)"),
             ("numpy", "3-element float64 array", "array((1.0, 2.0, 3.0))"))
    for cand, label, expr in exprs:
        if namespaces.get(cand) is not None:
            peers.append(("%s %s" % (cand, label), sys.getsizeof(eval(expr, namespaces[cand]))))
    return zelkor_sizes, peers


# ---------------------------------------------------------------------------------------------
# Report.

def source_revision():
    """The commit the measured build comes from, as far as the work tree tells."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        head = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], check=True,
                              capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--", "src"], check=True,
                               capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown revision"
    return "commit %s%s" % (head, " with uncommitted changes in src/" if dirty else "")


def machine(revision):
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"zelkor": revision,
            "CPU": "%s (%d logical CPUs)" % (cpu, os.cpu_count() or 0),
            "OS": platform.platform(),
            "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}


def report(args, rows, results, loop_ns, imports, sizes, counts, unavailable):
    info = machine(args.revision or source_revision())
    info.update(cases.versions())
    out = ["# Benchmark results", ""]
    out.append("Produced by `python bench/run.py %s` (`make bench BENCH_ARGS=\"...\"`)."
               % shlex.join(sys.argv[1:]))
    out.append("")
    for key, value in info.items():
        out.append("- %s: %s" % (key, value))
    for reason in unavailable:
        out.append("- %s" % reason)
    out += ["", "## Time per operation (ns)", ""]
    out.append("Median of %d rounds, the candidates interleaved in each round (the ratios are medians "
               "of the per-round ratios), each measurement at "
               "least %.0f ms; %s (one empty loop turn: %.1f ns). `complex` is the floor: one "
               "operation of a built-in C number type that allocates its result; its cells are the "
               "nearest single-operation analogue (`v * w` for the dot product, `abs(v)` for the length). "
               "PyGLM: `dvec*`, `i64vec3`, `glm.dot/length/normalize`; pygame-ce: `Vector2/3`, "
               "`dot()`, `length()`, `normalize()`; numpy: float64/int64 arrays, `a @ b`, `np.linalg.norm`."
               % (args.repeat, args.target * 1e3,
                  "net of the timing loop" if not args.raw else "including the timing loop", loop_ns))
    out += ["", timing_table(rows, results), "", "## Bars", ""]
    out += ["- " + line for line in bars(rows, results, imports)]
    if imports is not None:
        out += ["", "## Import cost", ""]
        out.append("Median wall time over %d fresh processes each, run alternately: `python -c pass` "
                   "%.2f ms, `python -c \"import zelkor._zelkor\"` %.2f ms, difference **%.2f ms**."
                   % (imports["runs"], imports["bare_ms"], imports["import_ms"], imports["difference_ms"]))
        if imports["extension_self_ms"] is not None:
            out.append("`-X importtime` self time of `zelkor._zelkor` (loading and start-up of the "
                       "extension): %.2f ms." % imports["extension_self_ms"])
    if sizes is not None:
        zelkor_sizes, peers = sizes
        out += ["", "## Object sizes (`sys.getsizeof`, bytes)", ""]
        out.append("| class | bytes |")
        out.append("|---|---|")
        out += ["| `%s` | %d |" % item for item in zelkor_sizes]
        out.append("")
        out.append("For comparison: " + ", ".join("%s %d" % item for item in peers) + ".")
    if counts is not None:
        import callgrind
        out += ["", "## Instructions per operation (callgrind)", ""]
        out.append(callgrind.describe(counts))
        out += ["", callgrind.table(rows, counts)]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=41, help="rounds per operation (default 41)")
    parser.add_argument("--target", type=float, default=0.005,
                        help="minimum seconds per measurement (default 0.005): short, so that the candidates of one round run moments apart")
    parser.add_argument("--rows", default="", help="only the operations whose name contains this text")
    parser.add_argument("--raw", action="store_true", help="keep the timing loop's own cost in the times")
    parser.add_argument("--imports", type=int, default=30,
                        help="fresh processes per side for the import cost (0 skips it; default 30)")
    parser.add_argument("--callgrind", action="store_true", help="also count instructions (bench/callgrind.py)")
    parser.add_argument("--k", type=int, default=10000, help="callgrind: loop turns of the shorter run")
    parser.add_argument("--only", default=None,
                        help="callgrind: comma-separated candidates or `all` (default: see callgrind.py)")
    parser.add_argument("--write", metavar="PATH", help="write the report (markdown) to PATH")
    parser.add_argument("--revision", help="what to record as the measured source (default: the work "
                                           "tree's commit, as `make bench` builds the work tree)")
    args = parser.parse_args()

    cases.check_rows()
    rows = [r for r in cases.ROWS if args.rows in r[0]]
    namespaces, unavailable = {}, []
    for cand in cases.CANDIDATES:
        namespaces[cand], reason = cases.load(cand)
        if reason:
            unavailable.append(reason)
            print(reason, file=sys.stderr)
    if namespaces[cases.SUBJECT] is None:
        sys.exit("zelkor._zelkor cannot be imported; run `make bench` or install the package first")

    results, loop_ns = time_rows(rows, namespaces, args.repeat, args.target, not args.raw)
    imports = import_cost(args.imports) if args.imports > 0 else None
    sizes = object_sizes(namespaces)
    counts = None
    if args.callgrind:
        import callgrind
        counts = callgrind.measure(rows, callgrind.parse_only(args.only or callgrind.DEFAULT_ONLY), k=args.k)
    text = report(args, rows, results, loop_ns, imports, sizes, counts, unavailable)
    print(text)
    if args.write:
        with open(args.write, "w") as f:
            f.write(text)
        print("written to %s" % args.write, file=sys.stderr)


if __name__ == "__main__":
    main()
