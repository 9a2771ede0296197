#!/usr/bin/env python3
"""Agreement of two images of the same size (any format ffmpeg decodes):
the share of pixels of the same class (interior orange against exterior
grey, the default look) and the mean grey-level difference in [0, 1].
Prints "CLASS_PERCENT GREY_ERROR"."""
import subprocess
import sys


def rgb(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout


a, b = rgb(sys.argv[1]), rgb(sys.argv[2])
if len(a) != len(b) or not a:
    sys.exit("film_compare: images of different sizes")
same, error = 0, 0
for q in range(0, len(a), 3):
    same += (a[q] - a[q + 2] > 128) == (b[q] - b[q + 2] > 128)
    error += abs(a[q] + a[q + 1] + a[q + 2] - b[q] - b[q + 1] - b[q + 2])
n = len(a) // 3
print("%.2f %.4f" % (100.0 * same / n, error / (3 * 255.0 * n)))
