"""Measures of rendered images shared by the script tests' embedded checks."""
import subprocess


def region_mean(path, x, y, w, h):
    """The means of the first three channels over the w x h region whose corner is (x, y)."""
    text = subprocess.run(["oiiotool", path, "--cut", "%dx%d+%d+%d" % (w, h, x, y), "--printstats"],
                          capture_output=True, text=True, check=True).stdout
    line = next(l for l in text.splitlines() if "Stats Avg" in l)
    return [float(v) for v in line.split(":")[1].split()[:3]]


def block_mean(path, px, py):
    """The means over the 5x5 block around (px, py), so that a render's noise does not decide."""
    return region_mean(path, px - 2, py - 2, 5, 5)


def load_ppm(path, w, h):
    """A binary PPM of w x h pixels as rows of (r, g, b) from 0 to 1."""
    data = open(path, "rb").read()
    parts = data.split(b"\n", 3)
    assert parts[0] == b"P6" and parts[1] == b"%d %d" % (w, h), parts[:2]
    px = parts[3]
    return [[tuple(px[(y * w + x) * 3 + k] / 255.0 for k in range(3)) for x in range(w)] for y in range(h)]


def block(img, x, y, r=2):
    """The mean colour of the (2r + 1)-square block of a loaded image around (x, y)."""
    cells = [img[j][i] for j in range(y - r, y + r + 1) for i in range(x - r, x + r + 1)]
    return tuple(sum(c[k] for c in cells) / len(cells) for k in range(3))


def red(c):
    return c[0] > c[1] + 0.25 and c[0] > c[2] + 0.25


def report(failures):
    """Prints each failure and exits 1 when there is any."""
    if failures:
        print("\n".join("FAIL: " + f for f in failures))
        raise SystemExit(1)
