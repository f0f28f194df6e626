#!/usr/bin/env bash
# The real program under Xvfb, started with an option it does not know, as from a desktop
# launcher: besides the terminal's lines the error is shown in a box, which waits for its Ok;
# once it is closed the program ends with exit code 2, having written no settings and no log.
# Arguments: the source folder and the build folder. Exit 77: a tool the test needs is absent.
set -uo pipefail
top=$1
build=$2
. "$top/tests/window/xvfb_session.sh"
xvfb_need Xvfb import xwininfo xdotool
xvfb_scratch command_line_box
xvfb_start "$scratch/session" 1024x768 || exit 1

xvfb_launch "$build/bin/kestrix" -bogus
box=""
for _ in $(seq 200); do
    box=$(xdotool search --onlyvisible --name '^Command line error$' 2>/dev/null | head -n 1)
    [ -n "$box" ] && break
    kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$box" ]; then
    echo "FAIL: no box titled \"Command line error\" was shown"
    cat "$scratch/session/program.log"
    exit 1
fi
shot=${KESTRIX_SHOTS_DIR:-$scratch}/command_line_box.png
xvfb_screenshot "$shot" && echo "screenshot: $shot"
# The box waits for its answer: the program has not ended meanwhile.
sleep 0.5
kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null || { echo "FAIL: the program ended with the box open"; exit 1; }
# Ok by the keyboard, as a user would: the server's focus follows the pointer (no window manager).
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.2 key Return
code=""
for _ in $(seq 100); do
    if ! kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null; then
        wait "$XVFB_PROGRAM_PID"
        code=$?
        break
    fi
    sleep 0.1
done
XVFB_PROGRAM_PID=""
if [ "$code" != 2 ]; then
    echo "FAIL: exit code ${code:-none (still running after Ok)}, expected 2"
    exit 1
fi
if ! head -n 1 "$scratch/session/program.log" | grep -qx "Unknown option 'bogus'."; then
    echo "FAIL: the terminal's first line is not the error"
    cat "$scratch/session/program.log"
    exit 1
fi
grep -q "^  Exit codes:" "$scratch/session/program.log" || { echo "FAIL: no usage after the error"; exit 1; }
left=$(find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" -type f | head -n 1)
[ -z "$left" ] || { echo "FAIL: the run wrote $left"; exit 1; }
echo "PASS"
