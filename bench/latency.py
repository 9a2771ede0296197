#!/usr/bin/env python3
# Responsiveness during a heavy render: runs the program interactively under
# the current X display, clicks into its window with xdotool while it renders
# and reports the time from the click to the program's reaction (the abort of
# the render for the new view), and the gaps between two looks at the event
# queue (the "polling UI" debug lines) before the click.
# Usage: latency.py BINARY RE IM RADIUS [OPTION...]   (1280 x 720)
import subprocess, sys, threading, time

binary, re_, im, radius = sys.argv[1:5]
size = "1280x720"
proc = subprocess.Popen([binary, "--interactive", "--view", re_, im, radius, "--size", size,
                         "--verbose", "debug"] + sys.argv[5:], stderr=subprocess.PIPE,
                        stdout=subprocess.DEVNULL)
polls, events = [], []
click = {}

def reader():
    for line in proc.stderr:
        t = time.monotonic()
        if b"polling UI" in line:
            polls.append(t)
        elif b"abort (updated)" in line:
            events.append(t)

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
time.sleep(0.8)  # well into the render
w, h = (int(x) for x in size.split("x"))
subprocess.run(["xdotool", "mousemove", "--window", window, str(w // 3), str(h // 3)])
click["t"] = time.monotonic()
subprocess.run(["xdotool", "click", "--window", window, "1"])
for _ in range(200):
    if events:
        break
    time.sleep(0.005)
time.sleep(0.3)
subprocess.run(["xdotool", "key", "--window", window, "q"])
try:
    proc.wait(timeout=10)
except subprocess.TimeoutExpired:
    proc.kill()
before = [p for p in polls if p < click["t"]]
gaps = sorted(b - a for a, b in zip(before, before[1:]))
latency = (events[0] - click["t"]) * 1000 if events else float("nan")
if gaps:
    print("%s %s %s %s: click to reaction %.1f ms; %d polls before it, gaps median %.1f ms, "
          "max %.1f ms" % (re_, im, radius, size, latency, len(gaps) + 1,
                           1000 * gaps[len(gaps) // 2], 1000 * gaps[-1]))
else:
    print("%s %s %s %s: click to reaction %.1f ms; no polls seen" % (re_, im, radius, size, latency))
