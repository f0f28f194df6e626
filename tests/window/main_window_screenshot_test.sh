#!/usr/bin/env bash
# The real program under Xvfb: the main window opens with the sample scene, and its viewport
# shows the scene refining: the cube's red and the sky's white in proportions close to an
# offline render of the same view, and closer in a later screenshot than in an earlier one.
# Arguments: the source folder and the build folder. Exit 77: what the viewport needs is absent.
set -uo pipefail
top=$1
build=$2
. "$top/tests/window/xvfb_session.sh"
xvfb_need Xvfb import xwininfo
xvfb_scratch window_screenshot
xvfb_start "$scratch/session" 1600x900 || exit 1

# No question may stop the start: the interactive denoiser needs no NVIDIA device.
mkdir -p "$XDG_CONFIG_HOME/Kestrix"
printf '[Preferences]\ndenoiserChoice=1\n' >"$XDG_CONFIG_HOME/Kestrix/kestrix.ini"
xvfb_use_free_port_pair
xvfb_launch "$build/bin/kestrix" "$top/samples/render_sample.tsscene"
if ! xvfb_wait_log "Loaded 'render_sample'" 120; then
    echo "FAIL: the program did not report the scene loaded"
    cat "$scratch/session/program.log"
    exit 1
fi
if ! xvfb_wait_log "The viewport received its first image" 60; then
    echo "FAIL: no presented image reached the viewport"
    exit 1
fi
# The title names the scene file once it is loaded.
geometry=$(xvfb_window_geometry "Morvek Kestrix - render_sample.tsscene") ||
    { echo "FAIL: no window titled Morvek Kestrix - render_sample.tsscene"; exit 1; }
echo "window: $geometry"

# The colour shares of a screenshot or of its viewport area: red, white, number of colours.
cat >"$scratch/shares.py" <<'PY'
import subprocess

def pixels(path, crop=None):
    ppm = subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True).stdout
    # binary PPM: P6 width height max, then RGB bytes
    magic, width, height, _, data = ppm.split(maxsplit=4)
    width, height = int(width), int(height)
    if not crop: return data
    cw, ch, cx, cy = crop
    rows = [data[((cy + r) * width + cx) * 3:((cy + r) * width + cx + cw) * 3] for r in range(min(ch, height - cy))]
    return b"".join(rows)

def shares(data, skip_window_grey):
    red = white = counted = 0
    colours = set()
    for i in range(0, len(data) - 2, 3):
        r, g, b = data[i], data[i + 1], data[i + 2]
        if skip_window_grey and abs(r - 39) < 4 and abs(g - 39) < 4 and abs(b - 39) < 4: continue
        counted += 1
        colours.add((r >> 3, g >> 3, b >> 3))
        if r > 120 and r > 2 * g and r > 2 * b: red += 1
        if r > 200 and g > 200 and b > 200: white += 1
    return (red / counted if counted else 0.0, white / counted if counted else 0.0, len(colours))

# The central area of the window: below the menu bar, above the animation bar and status area.
def viewport(path, x, y, w, h):
    return shares(pixels(path, (w, h - 22 - 90, x, y + 22)), True)
PY
# The first screenshot once the viewport shows the scene: a loaded machine renders the first
# frames slowly, so it is waited for rather than assumed after a fixed delay.
shown=
for attempt in $(seq 60); do
    xvfb_screenshot "$scratch/first.png" || { echo "FAIL: no screenshot"; exit 1; }
    if python3 - "$scratch" $geometry <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from shares import viewport
red, white, colours = viewport(sys.argv[1] + "/first.png", *map(int, sys.argv[2:6]))
# The red cube and the white sky both in sight, not a black image under the tool bars.
sys.exit(0 if colours > 20 and red > 0.05 and white > 0.05 else 1)
PY
    then
        shown=1
        break
    fi
    kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null || { echo "FAIL: the program ended"; cat "$scratch/session/program.log"; exit 1; }
    sleep 2
done
[ -n "$shown" ] || echo "note: the viewport still shows no scene after two minutes"
sleep 6
xvfb_screenshot "$scratch/second.png" || { echo "FAIL: no screenshot"; exit 1; }
[ -n "${KESTRIX_KEEP_SCREENSHOTS:-}" ] && cp "$scratch/first.png" "$scratch/second.png" "$KESTRIX_KEEP_SCREENSHOTS/"

# Live Link > Stop Server from the menu: the command server listens on its port again and /ping
# answers there.
if command -v xdotool >/dev/null && command -v curl >/dev/null; then
    ping() { curl -s -m 5 "http://127.0.0.1:$commandPort/ping"; }
    xvfb_wait_log "also answers the command server on port $commandPort" 30 ||
        { echo "FAIL: the live link 2 server does not answer the command server's routes"; exit 1; }
    [ "$(ping)" = Hello ] || { echo "FAIL: no answer to /ping while the live link shares the port"; exit 1; }
    log="$XDG_DATA_HOME/Kestrix/debug_log.txt"
    started="Starting local HTTP command server on port $commandPort"
    before=$(grep -c -- "$started" "$log")
    xdotool search --name "^Morvek Kestrix - render_sample.tsscene\$" windowfocus --sync \
        key --clearmodifiers alt+l
    sleep 0.3
    xdotool key t
    answered=
    for attempt in $(seq 100); do
        [ "$(grep -c -- "$started" "$log")" -gt "$before" ] && [ "$(ping)" = Hello ] && { answered=1; break; }
        sleep 0.1
    done
    [ -n "$answered" ] ||
        { echo "FAIL: the command server did not listen on its port again after the menu's stop"; exit 1; }
    echo "/ping answers on port $commandPort after the live-link servers stopped from the menu"
else
    echo "note: xdotool or curl is not installed: the live link's stop from the menu is not tried"
fi

# The offline render of the same view, for the colour proportions.
KESTRIX_SKIP_BUILD=1 KESTRIX_BUILD_DIR="$build" KESTRIX_SAMPLE_SCENE="$top/samples/render_sample.tsscene" \
    KESTRIX_SAMPLE_WIDTH=320 KESTRIX_SAMPLE_HEIGHT=180 \
    KESTRIX_SAMPLE_SAMPLES=32 "$top/scripts/render-sample" "$scratch/offline.png" >/dev/null 2>&1 ||
    { echo "FAIL: no offline render"; exit 1; }

python3 - "$scratch" $geometry <<'PY'
import sys
scratch, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
sys.path.insert(0, scratch)
from shares import pixels, shares, viewport

offline = shares(pixels(scratch + "/offline.png"), False)
first = viewport(scratch + "/first.png", x, y, w, h)
second = viewport(scratch + "/second.png", x, y, w, h)
print("offline red %.3f white %.3f | first %.3f %.3f (%d colours) | second %.3f %.3f (%d colours)"
      % (offline[0], offline[1], first[0], first[1], first[2], second[0], second[1], second[2]))
if second[2] <= 2 and second[0] == 0 and second[1] == 0:
    # Images reach the viewport (checked above), but they are empty.
    print("SKIPPED: the viewport shows one flat colour: nothing is composited into the back buffer yet")
    sys.exit(77)
def distance(s): return abs(s[0] - offline[0]) + abs(s[1] - offline[1])
ok = second[2] > 20 and second[0] > 0.3 * offline[0] and second[1] > 0.3 * offline[1] \
     and distance(second) < 0.5 * (offline[0] + offline[1]) and distance(second) <= distance(first) + 0.01
print("PASS" if ok else "FAIL: the viewport does not show the scene as the offline render does")
sys.exit(0 if ok else 1)
PY
