"""Instructions per operation under valgrind's callgrind: each operation of cases.py runs K times
and 2K times in fresh interpreters, and the difference divided by K is the count for one turn of
the loop, the interpreter's start-up cancelling out. The cost of an empty loop turn, counted the
same way, is subtracted.

    python bench/callgrind.py                        # zelkor, the floor and PyGLM
    python bench/callgrind.py --only all             # every candidate (slower: numpy's import)
    python bench/callgrind.py --annotate "v + w"     # where zelkor's instructions go, by function

Files go to bench/results/callgrind/ (callgrind.out.* for callgrind_annotate, the scripts in scripts/).
"""

import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cases  # noqa: E402

OUT_DIR = os.path.join(HERE, "results", "callgrind")
SCRIPT_DIR = os.path.join(OUT_DIR, "scripts")

# The subject, the floor and the peer that is fastest almost everywhere.
DEFAULT_ONLY = "zelkor,complex,PyGLM"


def parse_only(text):
    if text.strip() == "all":
        return list(cases.CANDIDATES)
    only = [c.strip() for c in text.split(",") if c.strip()]
    unknown = set(only) - set(cases.CANDIDATES)
    if unknown:
        raise SystemExit("unknown candidates: %s" % ", ".join(sorted(unknown)))
    return [c for c in cases.CANDIDATES if c in only]

TEMPLATE = """\
import itertools
import sys
{prelude}

def _bench(_n):
{setup}
    for _ in itertools.repeat(None, _n):
        {stmt}

_bench(int(sys.argv[1]))
"""


def script(prelude, setup, stmt):
    """The same loop shape as timeit's, with the candidate's names as module globals."""
    body = "\n".join("    " + line for line in setup.splitlines()) or "    pass"
    return TEMPLATE.format(prelude=prelude, setup=body, stmt=stmt)


def slug(text):
    return re.sub(r"[^A-Za-z0-9]+", "_", text).strip("_").lower()


def environment(extra_path=None):
    env = dict(os.environ)
    env["PYTHONHASHSEED"] = "0"  # the K and 2K runs then start up identically
    env["OPENBLAS_NUM_THREADS"] = "1"  # no idle worker threads under valgrind
    env["SDL_VIDEODRIVER"] = "dummy"
    env["PYGAME_HIDE_SUPPORT_PROMPT"] = "1"
    if extra_path:
        env["PYTHONPATH"] = extra_path + os.pathsep + env.get("PYTHONPATH", "")
    return env


def total_instructions(path):
    with open(path) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError("no instruction total in " + path)


def run_callgrind(source_path, turns, out_path, env):
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_path,
           sys.executable, source_path, str(turns)]
    done = subprocess.run(cmd, env=env, cwd=SCRIPT_DIR, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError("callgrind failed on %s:\n%s" % (source_path, done.stderr[-2000:]))
    return total_instructions(out_path)


def write_script(name, source):
    """Scripts live apart from the output files: the interpreter lists its script's directory while
    importing, so a directory that other runs are writing into would change the start-up cost
    between the K and 2K runs."""
    os.makedirs(SCRIPT_DIR, exist_ok=True)
    path = os.path.join(SCRIPT_DIR, name + ".py")
    with open(path, "w") as f:
        f.write(source)
    return path


def per_turn(name, path, k, env):
    """Instructions of one loop turn: (I(2K) - I(K)) / K."""
    once = run_callgrind(path, k, os.path.join(OUT_DIR, "callgrind.out.%s.k" % name), env)
    twice = run_callgrind(path, 2 * k, os.path.join(OUT_DIR, "callgrind.out.%s.2k" % name), env)
    return (twice - once) / k


def measure(rows, candidates=cases.CANDIDATES, k=10000, jobs=None):
    """{"loop": instructions of an empty turn, "k": k, "rows": {row: {candidate: net count}}}."""
    if shutil.which("valgrind") is None:
        raise SystemExit("valgrind is not installed (apt-get install -y valgrind)")
    os.makedirs(OUT_DIR, exist_ok=True)
    env = environment()
    # A peer that is not installed leaves its cells empty, as in the timing table.
    candidates = [c for c in candidates if cases.load(c)[0] is not None]
    tasks = {("", "loop"): ("loop", script("", "pass", "pass"))}
    for row in rows:
        for cand in candidates:
            entry = cases.cell(row, cand)
            if entry is not None:
                # The row's position keeps names apart that slug alike (`v + w`, `v += w`).
                tasks[(row[0], cand)] = ("%02d_%s__%s" % (cases.ROWS.index(row), slug(row[0]), slug(cand)),
                                         script(cases.PRELUDE[cand], entry[0], entry[1]))
    workers = jobs or max(1, (os.cpu_count() or 2) - 1)
    paths = {key: write_script(name, source) for key, (name, source) in tasks.items()}  # all before any run
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        futures = {key: pool.submit(per_turn, tasks[key][0], paths[key], k, env) for key in tasks}
        gross = {key: f.result() for key, f in futures.items()}
    loop = gross.pop(("", "loop"))
    counts = {row[0]: {} for row in rows}
    for (row_name, cand), value in gross.items():
        counts[row_name][cand] = value - loop
    return {"loop": loop, "k": k, "rows": counts}


def describe(counts):
    return ("Instructions per operation counted by `valgrind --tool=callgrind` as (I(2K) - I(K)) / K "
            "with K = %d, net of an empty loop turn (%.0f instructions). Independent of clock speed "
            "and of other load on the machine; they do not show cache misses or the x87 unit's "
            "latencies." % (counts["k"], counts["loop"]))


def table(rows, counts):
    present = [c for c in cases.CANDIDATES if any(c in counts["rows"].get(r[0], {}) for r in rows)]
    head = ["operation"] + present + ["zelkor / best peer", "zelkor / floor"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for row in rows:
        values = counts["rows"].get(row[0], {})
        z = values.get(cases.SUBJECT)
        peers = {p: values[p] for p in cases.PEERS if p in values}
        best = min(peers, key=peers.get) if peers else None
        cells = ["`%s`" % row[0]] + ["" if c not in values else "%.0f" % values[c] for c in present]
        cells.append("%.2f (%s)" % (z / peers[best], best) if z is not None and best else "")
        floor = values.get(cases.FLOOR)
        cells.append("%.2f" % (z / floor) if z is not None and floor else "")
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def symbols_path():
    """A directory holding the package with the unstripped extension from the build tree, so that
    callgrind can name the module's functions; None when the build tree has none."""
    import zelkor
    import zelkor._zelkor as z

    installed = os.path.basename(z.__file__)
    found = sorted(glob.glob(os.path.join(HERE, "..", "build", "*", installed)), key=os.path.getmtime)
    found = [p for p in found if "sanitize" not in p]
    if not found:
        return None
    root = tempfile.mkdtemp(prefix="zelkor-symbols-")
    pkg = os.path.join(root, "zelkor")
    os.makedirs(pkg)
    shutil.copy(os.path.join(os.path.dirname(zelkor.__file__), "__init__.py"), pkg)
    shutil.copy(found[-1], pkg)
    # The build tree is shared and may hold a newer build than the installed one.
    print("using the unstripped build %s" % os.path.relpath(found[-1]), file=sys.stderr)
    return root


def annotate(row_name, turns):
    """Runs zelkor's statement of one row `turns` times and prints callgrind_annotate's function list."""
    rows = [r for r in cases.ROWS if r[0] == row_name]
    if not rows:
        raise SystemExit("no row named %r; rows: %s" % (row_name, ", ".join(r[0] for r in cases.ROWS)))
    os.makedirs(OUT_DIR, exist_ok=True)
    setup, stmt = cases.cell(rows[0], cases.SUBJECT)
    name = "annotate_" + slug(row_name)
    path = write_script(name, script(cases.PRELUDE[cases.SUBJECT], setup, stmt))
    out = os.path.join(OUT_DIR, "callgrind.out." + name)
    symbols = symbols_path()
    try:
        total = run_callgrind(path, turns, out, environment(symbols))
    finally:
        if symbols:
            shutil.rmtree(symbols, ignore_errors=True)
    print("%s: %d turns, %d instructions in all (start-up included)" % (row_name, turns, total))
    for inclusive in ("no", "yes"):
        print("\n--- %s ---" % ("exclusive (self) cost" if inclusive == "no" else "inclusive cost"))
        text = subprocess.run(["callgrind_annotate", "--inclusive=" + inclusive, out],
                              capture_output=True, text=True, check=True).stdout
        lines = text.splitlines()
        start = next((i for i, line in enumerate(lines) if "file:function" in line), 0)
        print("\n".join(lines[start:start + 30]))
    print("\nfull data: callgrind_annotate %s" % os.path.relpath(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--k", type=int, default=10000, help="loop turns of the shorter run (default 10000)")
    parser.add_argument("--only", default=DEFAULT_ONLY,
                        help="comma-separated candidates, or `all` (default: %s; numpy and pygame-ce "
                             "take longest, their imports being slow under valgrind)" % DEFAULT_ONLY)
    parser.add_argument("--rows", default="", help="only the operations whose name contains this text")
    parser.add_argument("--jobs", type=int, default=None, help="parallel valgrind runs")
    parser.add_argument("--annotate", metavar="ROW", help="profile zelkor's statement of one row instead")
    args = parser.parse_args()
    cases.check_rows()
    if args.annotate:
        annotate(args.annotate, 20 * args.k)
        return
    only = parse_only(args.only)
    rows = [r for r in cases.ROWS if args.rows in r[0]]
    counts = measure(rows, only, args.k, args.jobs)
    print(describe(counts))
    print()
    print(table(rows, counts))


if __name__ == "__main__":
    main()
