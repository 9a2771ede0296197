#!/usr/bin/env python3
# Responsiveness during heavy renders: runs the program interactively under
# the current X display and clicks into the middle of its window again and
# again while it renders (left and right in turn, so that the view zooms in
# and out about the same centre and every click restarts the render: the
# reference search, the orbit, the table and the iteration are all hit). For
# each click it reports the time to the program's reaction (the abort of the
# render for the new view), and over the whole run the gaps between two looks
# at the event queue (the "polling UI" debug lines) while an image renders.
# Usage: latency.py BINARY RE IM RADIUS [OPTION...]   (1280 x 720)
#        latency.py BINARY FILE [OPTION...]
#        (environment: CLICKS, default 1; EVERY, seconds between clicks,
#        default 0.8, the first that long after the window appears)
import os, subprocess, sys, threading, time

binary = sys.argv[1]
if os.path.isfile(sys.argv[2]):
    view, rest, name = [sys.argv[2]], sys.argv[3:], os.path.basename(sys.argv[2])
else:
    view, rest = ["--view"] + sys.argv[2:5], sys.argv[5:]
    name = " ".join(sys.argv[2:5])
clicks = int(os.environ.get("CLICKS", "1"))
every = float(os.environ.get("EVERY", "0.8"))
size = "1280x720"
proc = subprocess.Popen([binary, "--interactive", "--size", size, "--verbose", "debug"] + view
                        + rest, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
polls, aborts, starts, ends = [], [], [], []


def reader():
    for line in proc.stderr:
        t = time.monotonic()
        if b"polling UI" in line:
            polls.append(t)
        elif b"abort (updated)" in line:
            aborts.append(t)
        elif b"render_start()" in line:
            starts.append(t)
        elif b"elapsed time:" in line:
            ends.append(t)


thread = threading.Thread(target=reader, daemon=True)
thread.start()
window = None
for _ in range(200):
    r = subprocess.run(["xdotool", "search", "--all", "--pid", str(proc.pid), "--name",
                        "^orbitlantern( - |$)"], capture_output=True, text=True)
    ids = r.stdout.split()
    if ids:
        window = ids[-1]
        break
    time.sleep(0.05)
if window is None:
    proc.kill()
    sys.exit("latency.py: the program's window did not appear within 10 s")
w, h = (int(x) for x in size.split("x"))
subprocess.run(["xdotool", "mousemove", "--window", window, str(w // 2), str(h // 2)])
latencies = []
for k in range(clicks):
    time.sleep(every)
    seen = len(aborts)
    t = time.monotonic()
    subprocess.run(["xdotool", "click", "--window", window, "1" if k % 2 == 0 else "3"])
    for _ in range(400):
        if len(aborts) > seen:
            break
        time.sleep(0.005)
    latencies.append((aborts[seen] - t) * 1000 if len(aborts) > seen else float("nan"))
time.sleep(0.3)
subprocess.run(["xdotool", "key", "--window", window, "q"])
try:
    proc.wait(timeout=10)
except subprocess.TimeoutExpired:
    proc.kill()
thread.join(timeout=1)


def rendering(t):
    """True while an image renders: after a start, before its end."""
    last_start = max((s for s in starts if s <= t), default=None)
    last_end = max((e for e in ends if e <= t), default=None)
    return last_start is not None and (last_end is None or last_end < last_start)


gaps = sorted(b - a for a, b in zip(polls, polls[1:]) if rendering(a) and rendering(b))
done = sorted(x for x in latencies if x == x)
if done:
    print("%s %s: %d clicks, click to reaction median %.1f ms, most %.1f ms%s"
          % (name, size, len(latencies), done[len(done) // 2], done[-1],
             "" if len(done) == len(latencies) else " (%d unanswered)"
             % (len(latencies) - len(done))))
else:
    print("%s %s: no click answered" % (name, size))
if gaps:
    print("  %d polls while rendering, gaps median %.1f ms, 99th percentile %.1f ms, most %.1f ms"
          % (len(gaps) + 1, 1000 * gaps[len(gaps) // 2], 1000 * gaps[int(0.99 * (len(gaps) - 1))],
             1000 * gaps[-1]))
