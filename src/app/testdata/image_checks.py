"""Measures of rendered images shared by the script tests' embedded checks."""
import os
import subprocess
import tempfile

from pinhole import Camera  # noqa: F401 (tests/samples/pinhole.py, shared with the sample tests)

_images = {}


def _pixels(path):
    """An image's first three channels as (width, height, rows of floats from the top), read
    once per file: a check reads many regions of the same render, and each oiiotool run costs
    more than the reading."""
    if path not in _images:
        with tempfile.TemporaryDirectory() as tmp:
            tif = os.path.join(tmp, "rgb.tif")
            subprocess.run(["oiiotool", path, "--ch", "0,1,2", "-d", "float", "-o", tif],
                           capture_output=True, check=True)
            text = subprocess.run(["oiiotool", "--dumpdata", tif], capture_output=True, text=True,
                                  check=True).stdout
        lines = text.splitlines()
        size = lines[0].split(":", 1)[1].split(",")[0].split("x")
        w, h = int(size[0]), int(size[1])
        values = [float(v) for line in lines[1:] if "Pixel (" in line for v in line.split(":")[1].split()[:3]]
        if len(values) != w * h * 3:
            raise ValueError("%s: oiiotool gave %d values for %dx%d pixels" % (path, len(values), w, h))
        _images[path] = (w, h, [values[y * w * 3:(y + 1) * w * 3] for y in range(h)])
    return _images[path]


def region_mean(path, x, y, w, h):
    """The means of the first three channels over the w x h region whose corner is (x, y)."""
    width, height, rows = _pixels(path)
    if not (0 <= x and 0 <= y and w > 0 and h > 0 and x + w <= width and y + h <= height):
        raise ValueError("%s: region %dx%d+%d+%d outside the %dx%d image" % (path, w, h, x, y, width, height))
    sums = [0.0, 0.0, 0.0]
    for row in rows[y:y + h]:
        for k in range(3):
            sums[k] += sum(row[x * 3 + k:(x + w) * 3:3])
    return [s / (w * h) for s in sums]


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
