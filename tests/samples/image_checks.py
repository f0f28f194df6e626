"""What the material sample tests read of their renders: images converted to PPM by
oiiotool, averaged blocks of pixels, and where a scene point lands for a pinhole camera."""
import math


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


class Camera:
    """A camera at eye with right, up and forward axes and a horizontal field of view."""

    def __init__(self, eye, right, up, forward, fov, width, height):
        self.eye, self.right, self.up, self.forward = eye, right, up, forward
        self.scale = (width / 2) / math.tan(fov / 2)
        self.width, self.height = width, height

    @classmethod
    def looking_at(cls, eye, target, fov, width, height):
        """A level camera (no roll, Z up) at eye looking at target."""
        forward = [t - e for t, e in zip(target, eye)]
        n = math.sqrt(sum(c * c for c in forward))
        forward = [c / n for c in forward]
        right = [forward[1], -forward[0], 0.0]
        n = math.sqrt(sum(c * c for c in right))
        right = [c / n for c in right]
        up = [right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
              right[0] * forward[1] - right[1] * forward[0]]
        return cls(eye, right, up, forward, fov, width, height)

    def pixel(self, p):
        d = [p[i] - self.eye[i] for i in range(3)]
        dot = lambda a: sum(a[i] * d[i] for i in range(3))
        z = dot(self.forward)
        return (int(round(self.width / 2 + dot(self.right) / z * self.scale)),
                int(round(self.height / 2 - dot(self.up) / z * self.scale)))
