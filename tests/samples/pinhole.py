"""Where a scene point lands in a render of a pinhole camera: the one camera model of the
script tests' checks (tests/samples and src/app/testdata)."""
import math


class Camera:
    """A camera at eye with right, up and forward axes and a horizontal field of view, for a
    render of width x height pixels."""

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
        n = math.hypot(right[0], right[1])
        right = [c / n for c in right]
        up = [right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
              right[0] * forward[1] - right[1] * forward[0]]
        return cls(eye, right, up, forward, fov, width, height)

    def pixel(self, p):
        """The pixel (x, y), y from the top, that the scene point p lands on."""
        d = [p[i] - self.eye[i] for i in range(3)]
        dot = lambda a: sum(a[i] * d[i] for i in range(3))
        z = dot(self.forward)
        return (int(round(self.width / 2 + dot(self.right) / z * self.scale)),
                int(round(self.height / 2 - dot(self.up) / z * self.scale)))
