#!/usr/bin/env python3
# How the explorer feels, measured on the program's interactive window at
# 1280 x 720 under the current X display with real xdotool input (one xdotool
# process reading commands from a pipe, so that no process start is timed):
#
#   click  the time from a left click to the first frame that shows the view
#          it asked for (the program's "frame ... old image moved" debug line,
#          stamped on the monotonic clock this script reads too); for a build
#          without frame lines, the first "render_display()" line after the
#          click, timed as it is read: that frame shows the new view cleared
#   hold   the intervals between frames while the left button is held 5 s
#          (from 0.5 s after the press, when the hold zooms on); a build
#          without frame lines is timed by its render_display() lines
#   polls  the gaps between two looks at the window's events ("polling UI"
#          debug lines, timed as they are read) from a click at the centre 1 s
#          after the first one (a view that needs a new reference) until that
#          view's image is finished (the first result line after the view was
#          taken: "abort (updated)"), or until LIMIT seconds (default 60) have
#          passed
# With WHERE=1 in the environment, also the log lines within the three
# longest gaps or frame intervals, to see what ran there.
#
# Usage: explore.py click|hold|polls BINARY [PROGRAM_ARGUMENT...]
# (for example --view X Y R, or a parameter file). Figures, not a test.
import os, re, subprocess, sys, threading, time

mode, binary = sys.argv[1], sys.argv[2]
args = sys.argv[3:]
size = (1280, 720)
limit = float(os.environ.get("LIMIT", "60"))
proc = subprocess.Popen([binary, "--interactive", "--geometry", "%dx%d" % size, "--verbose",
                         "debug"] + args, stderr=subprocess.PIPE, stdout=subprocess.PIPE)
polls, frames, displays, results, taken = [], [], [], [], []
lines = []  # every log line with the time it was read, when WHERE is set
where = os.environ.get("WHERE")
frame_line = re.compile(rb"DEBUG\tframe \d+ at ([0-9.]+): (.*)")


def read_errors():
    for line in proc.stderr:
        t = time.monotonic()
        if where:
            lines.append((t, line))
        if b"polling UI" in line:
            polls.append(t)
        elif b"abort (updated)" in line:
            taken.append(t)
        elif b"render_display()" in line:
            displays.append(t)
        else:
            m = frame_line.match(line)
            if m:
                frames.append((float(m.group(1)), m.group(2).strip().decode()))


def read_results():
    for line in proc.stdout:
        results.append(time.monotonic())


for f in (read_errors, read_results):
    threading.Thread(target=f, daemon=True).start()

window = None
for _ in range(400):
    r = subprocess.run(["xdotool", "search", "--all", "--pid", str(proc.pid), "--name",
                        "^orbitlantern( - |$)"], capture_output=True, text=True)
    if r.stdout.split():
        window = r.stdout.split()[-1]
        break
    time.sleep(0.05)
if window is None:
    proc.kill()
    sys.exit("explore.py: the program's window did not appear within 20 s")
xdotool = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE, text=True)


def send(command):
    xdotool.stdin.write(command + "\n")
    xdotool.stdin.flush()


def wait_for(condition, timeout):
    t0 = time.monotonic()
    while time.monotonic() - t0 < timeout:
        if condition():
            return True
        time.sleep(0.002)
    return False


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(p / 100.0 * len(s)))] if s else float("nan")


def ms(x):
    return "%.1f" % (1000 * x)


def show_longest(pairs, skip):
    """The log lines within the three longest of the intervals `pairs`."""
    for a, b in sorted(pairs, key=lambda p: p[0] - p[1])[:3]:
        print("  gap of %s ms:" % ms(b - a))
        for t, line in lines:
            if a <= t <= b and not skip(line):
                print("    %+8.1f ms %s" % (1000 * (t - a),
                                            line.decode(errors="replace").rstrip()[:150]))


view = " ".join(args)
send("mousemove --window %s %d %d" % (window, size[0] // 3, size[1] // 3))
with_frames = False
if mode == "click":
    time.sleep(1.5)
    latencies = []
    for k in range(10):
        t0 = time.monotonic()
        send("click --window %s 1" % window)
        ok = wait_for(lambda: any(t > t0 and kind == "old image moved" for t, kind in frames)
                      or any(t > t0 for t in displays if not frames), 3)
        moved = [t for t, kind in frames if t > t0 and kind == "old image moved"]
        shown = moved or [t for t in displays if t > t0]
        if ok and shown:
            latencies.append(shown[0] - t0)
        time.sleep(1.0)
    with_frames = bool(frames)
    print("%s: click to first frame of the new view (%s): median %s ms, max %s ms over %d clicks"
          % (view, "the old image moved" if with_frames else "cleared, render_display",
             ms(percentile(latencies, 50)), ms(max(latencies) if latencies else float("nan")),
             len(latencies)))
elif mode == "hold":
    time.sleep(1.5)
    t0 = time.monotonic()
    send("mousedown --window %s 1" % window)
    time.sleep(5)
    send("mouseup --window %s 1" % window)
    time.sleep(0.3)
    with_frames = bool(frames)
    times = [t for t, kind in frames] if with_frames else list(displays)
    times = [t for t in times if t0 + 0.5 <= t <= t0 + 5]
    gaps = [b - a for a, b in zip(times, times[1:])]
    if gaps:
        print("%s: held 5 s: %d frames in 4.5 s (%.1f a second), interval median %s ms, "
              "95th percentile %s ms, max %s ms" % (view, len(times), len(times) / 4.5,
                                                     ms(percentile(gaps, 50)),
                                                     ms(percentile(gaps, 95)), ms(max(gaps))))
    else:
        print("%s: held 5 s: %d frames in 4.5 s" % (view, len(times)))
    if where and with_frames:
        # the frame times are the program's; the lines are stamped as read
        stamped = [t for t, line in lines if frame_line.match(line)]
        pairs = [(a, b) for a, b in zip(stamped, stamped[1:]) if t0 + 0.5 <= a <= t0 + 5]
        show_longest(pairs, lambda line: b"polling UI" in line)
elif mode == "polls":
    # The view's first image is under way; a click at the centre then asks for
    # a view that needs a new reference, while the window is watched.
    wait_for(lambda: polls, limit)
    time.sleep(1.0)
    send("mousemove --window %s %d %d click 1" % (window, size[0] // 2, size[1] // 2))
    clicked = time.monotonic()
    # the image of the new view is the first one finished after the click's
    # view was taken (an image of the first view can finish just after the
    # click)
    wait_for(lambda: taken and any(t > clicked for t in taken), limit)
    start = min([t for t in taken if t > clicked] or [clicked])
    wait_for(lambda: any(t > start for t in results), limit)
    done = [t for t in results if t > start]
    end = done[0] if done else time.monotonic()
    # A finished image waits in the event queue, which is no gap: the gaps
    # counted start at the click, which ends that wait.
    seen = [clicked] + [t for t in polls if clicked < t <= end]
    gaps = [b - a for a, b in zip(seen, seen[1:])]
    print("%s: %s s from the click to the %s of the view it asked for: "
          "%d polls, gap median %s ms, 99th percentile %s ms, max %s ms"
          % (view, "%.1f" % (end - clicked),
             "finished image" if done else "limit", len(seen), ms(percentile(gaps, 50)),
             ms(percentile(gaps, 99)), ms(max(gaps) if gaps else float("nan"))))
    if where:
        show_longest(list(zip(seen, seen[1:])), lambda line: b"poll_ui(" in line)
else:
    sys.exit("explore.py: unknown mode %s" % mode)
send("key --window %s q" % window)
xdotool.stdin.close()
try:
    proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    proc.kill()
xdotool.wait()
