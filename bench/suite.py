#!/usr/bin/env python3
# The deep-zoom suite at 512 x 512 (or SIZE), one-shot as a user runs it,
# beside the build before: the three public benchmark locations at hand and
# every view of bench/views/, of which three stand in for the public
# locations kept for an independent check (a long-period minibrot near
# 1e-227, a minibrot of period about 53,000 near 1e-533, a view near
# 1e-1086; bench/suite_views.py). For each view and build: wall time of the process (median of
# RUNS, the builds interleaved), the first reference's search and orbit time,
# loop turns (table steps and plain iterations) and iterations per pixel,
# verdict and passes; and the share of pixels whose class (escaped or not)
# agrees between the two builds' images. Then the goals on the six suite
# locations: under 20 s in all, none over 6 s, 99.9 % class agreement.
# Figures to track, not a test; the machine may be shared, so repeat.
# Usage: bench/suite.py [BUILD_DIR] [BASE_BINARY]
#        (environment: SIZE, default 512x512; RUNS, default 1; VIEWS, a
#        space-separated list of files to run instead of the suite)
import os, re, statistics, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
if not os.environ.get("DISPLAY"):
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable]
              + [os.path.abspath(__file__)] + sys.argv[1:])
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
base = sys.argv[2] if len(sys.argv) > 2 else "/work/base/build/orbitlantern"
ours = os.path.join(build, "orbitlantern")
classes = os.path.join(build, "bench", "bench_classes")
for b in (ours, classes):
    if not os.access(b, os.X_OK):
        sys.exit("suite.py: %s not built (cmake --build %s)" % (b, build))
size = os.environ.get("SIZE", "512x512")
runs = int(os.environ.get("RUNS", "1"))
sys.path.insert(0, here)
sys.dont_write_bytecode = True
import suite_views

# name, arguments, the public location it is or stands in for
suite = [(name, args, name) for name, args in suite_views.public]
if os.environ.get("VIEWS"):
    suite = [(os.path.basename(v), [v], None) for v in os.environ["VIEWS"].split()]
else:
    for f in sorted(os.listdir(suite_views.views)):
        suite.append((f, [os.path.join(suite_views.views, f)], suite_views.stand_ins.get(f)))

work = tempfile.mkdtemp(prefix="suite")


def run(binary, args, out):
    """One one-shot render: wall time and the figures its log gives."""
    cmd = [binary, "--one-shot", "--size", size, "--verbose", "info", "--format", "exr",
           "--overwrite", "--output", out] + args
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work)
    stamps = []
    for line in p.stderr:
        stamps.append((time.monotonic() - t0, line.decode(errors="replace")))
    result = p.stdout.read().decode().strip().splitlines()
    p.wait()
    wall = time.monotonic() - t0
    f = {"wall": wall, "result": result[-1] if result else "", "turns": None, "iters": None,
         "orbit": None, "search": None}
    begin = None
    for t, line in stamps:
        if "\tpass: 1" in line and begin is None:
            begin = t
        if "fpxx rendering" in line and begin is not None and f["search"] is None:
            # the reference is chosen before the location is printed
            f["search"] = t - begin
        m = re.search(r"steps per pixel: ([0-9.]+), iterations per pixel: ([0-9.]+)", line)
        if m:
            f["turns"], f["iters"] = float(m.group(1)), float(m.group(2))
        m = re.search(r"reference: ([0-9.]+) s, tables", line)
        if m:
            f["orbit"] = float(m.group(1))
    return f


def agreement(a, b):
    r = subprocess.run([classes, a, b], capture_output=True, text=True)
    m = re.match(r"([0-9.]+) %", r.stdout)
    return (float(m.group(1)) if m else None), r.stdout.strip() or r.stderr.strip()


def fmt(x, form):
    return "-" if x is None else form % x


rows = []
print("%s, %d run(s) each, builds interleaved; ours %s, before %s" % (size, runs, ours, base))
for name, args, public in suite:
    figures = {"ours": [], "base": []}
    for k in range(runs):
        for who, binary in (("ours", ours), ("base", base)):
            figures[who].append(run(binary, args, os.path.join(work, "%s_%s_%d" % (name, who, k))))
    files = {who: os.path.join(work, "%s_%s_0_0000_00_00.exr" % (name, who)) for who in figures}
    share, detail = agreement(files["ours"], files["base"])
    row = {"name": name, "public": public, "share": share}
    print("%s%s" % (name, " (%s)" % public if public else ""))
    for who in ("ours", "base"):
        f = figures[who]
        wall = statistics.median(x["wall"] for x in f)
        row[who] = wall
        last = f[-1]
        print("  %-6s %6.2f s  search %s s  orbit %s s  turns %s  iterations %s per pixel  %s"
              % ("ours" if who == "ours" else "before", wall, fmt(last["search"], "%.2f"),
                 fmt(last["orbit"], "%.3f"), fmt(last["turns"], "%.0f"),
                 fmt(last["iters"], "%.0f"), last["result"].split(",", 1)[-1]))
    print("  classes: %s" % detail)
    rows.append(row)

chosen = [r for r in rows if r["public"]]
if chosen:
    total = sum(r["ours"] for r in chosen)
    before = sum(r["base"] for r in chosen)
    worst = max(chosen, key=lambda r: r["ours"])
    least = min((r["share"] if r["share"] is not None else 0) for r in chosen)
    print("suite (%s): %.1f s in all (before %.1f s), longest %s %.1f s, class agreement at "
          "least %.3f %%" % (", ".join(r["public"] for r in chosen), total, before,
                             worst["public"], worst["ours"], least))
    print("goals: under 20 s in all %s, none over 6 s %s, 99.9 %% agreement %s"
          % ("met" if total < 20 else "missed", "met" if worst["ours"] <= 6 else "missed",
             "met" if least >= 99.9 else "missed"))
subprocess.run(["rm", "-rf", work])
