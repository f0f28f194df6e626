#!/usr/bin/env python3
"""Prints the mean colour of a 5x5 block around points of a render whose camera looks along +Y
with its eye H m up and a horizontal field of view of 45 degrees: each point NAME:X:Z lies D m
before the camera. Usage: sample_colours.py IMAGE WIDTH HEIGHT D H NAME:X:Z ..."""
import math
import subprocess
import sys

path, w, h, d, eye = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
scale = (w / 2) / (d * math.tan(0.785398 / 2))
for point in sys.argv[6:]:
    name, x, z = point.split(":")
    px, py = int(w / 2 + float(x) * scale), int(h / 2 - (float(z) - eye) * scale)
    text = subprocess.run(["oiiotool", path, "--cut", "5x5+%d+%d" % (px - 2, py - 2), "--printstats"],
                          capture_output=True, text=True, check=True).stdout
    line = next(l for l in text.splitlines() if "Stats Avg" in l)
    print(name, " ".join("%.3f" % float(v) for v in line.split(":")[1].split()[:3]))
