"""What the material sample tests read of their renders: images converted to PPM by
oiiotool, averaged blocks of pixels, and where a scene point lands for a pinhole camera."""
from pinhole import Camera  # noqa: F401 (the checks import it from here)


def load(path, width, height):
    data = open(path, "rb").read()
    parts = data.split(b"\n", 3)
    assert parts[0] == b"P6" and parts[1] == b"%d %d" % (width, height), parts[:2]
    px = parts[3]
    return [[tuple(px[(y * width + x) * 3 + k] / 255.0 for k in range(3)) for x in range(width)]
            for y in range(height)]


def block(img, x, y, r=2):
    cells = [img[j][i] for j in range(y - r, y + r + 1) for i in range(x - r, x + r + 1)]
    return tuple(sum(c[k] for c in cells) / len(cells) for k in range(3))


def luminance(c):
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]


def red(c):
    return c[0] > c[1] + 0.25 and c[0] > c[2] + 0.25


def green(c):
    return c[1] > c[0] + 0.25 and c[1] > c[2] + 0.25


def blue(c):
    return c[2] > c[0] + 0.25 and c[2] > c[1] + 0.1
