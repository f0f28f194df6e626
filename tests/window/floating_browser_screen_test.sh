#!/usr/bin/env bash
# The real program under Xvfb on a 1024 x 768 screen, with the settings of a run on a larger
# one: the asset browser floating at the lower right of it. The window and the browser both
# open wholly on this screen (the browser, docked for a moment before it floats, once widened
# the window past the screen's right edge), and the file keeps what they showed.
# Arguments: the source folder and the build folder. Exit 77: what the window needs is absent.
set -uo pipefail
top=$1
build=$2
. "$top/tests/window/xvfb_session.sh"
xvfb_need Xvfb import xwininfo
xvfb_scratch floating_browser_screen
service_pid=
finish() {
    xvfb_stop
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap finish EXIT
xvfb_start "$scratch/session" 1024x768 || exit 1
fail() {
    echo "FAIL: $1"
    [ -n "${KESTRIX_KEEP_SCREENSHOTS:-}" ] && cp "$scratch"/*.png "$KESTRIX_KEEP_SCREENSHOTS/" 2>/dev/null
    exit 1
}

# The service on an ephemeral port, which it prints first.
mkfifo "$scratch/service.out"
"$build/bin/pelmarservice.exe" --catalogue "$top/tests/data/asset_catalogue" --port 0 >"$scratch/service.out" 2>"$scratch/service.err" &
service_pid=$!
exec 4<"$scratch/service.out"
read -r -t 20 word port <&4 || { cat "$scratch/service.err"; fail "the service did not start"; }
[ "$word" = port ] || fail "the service printed '$word $port'"
cat <&4 >/dev/null &
exec 4<&-
export KESTRIX_ASTREL_SERVICE="127.0.0.1:$port" QTWEBENGINE_DISABLE_SANDBOX=1

ini="$XDG_CONFIG_HOME/Kestrix/kestrix.ini"
mkdir -p "$(dirname "$ini")"
cat >"$ini" <<'INI'
[WindowState]
Size=@Size(1000 700)
Pos=@Point(0 0)
IsMaximized=false
LeftPinned=false
RightPinned=false
AstrelShown=true
AstrelUndocked=true
AstrelDockArea=2
AstrelDockPos=@Point(1300 700)
AstrelSize=@Size(640 420)
INI

xvfb_launch "$build/bin/kestrix" "$top/samples/proxy_sample.tsscene"
xvfb_wait_log "The viewport received its first image" 120 || fail "the program did not show the scene"
# The browser's page loads and the window settles.
for i in $(seq 100); do
    xvfb_window_geometry "Morvek Astrel Browser" >/dev/null && break
    sleep 0.2
done
sleep 3
xvfb_screenshot "$scratch/floating_browser_screen.png"
browser=$(xvfb_window_geometry "Morvek Astrel Browser") || fail "no floating browser"
xvfb_stop
echo "browser at $browser"
read -r bx by bw bh <<<"$browser"
[ $((bx + bw)) -le 1024 ] && [ $((by + bh)) -le 768 ] && [ "$bx" -ge 0 ] && [ "$by" -ge 0 ] ||
    fail "the browser at $browser is past the screen's edges"
size=$(sed -n 's/^Size=@Size(\([0-9]*\) \([0-9]*\))$/\1 \2/p' "$ini")
echo "window saved at $size"
read -r ww wh <<<"$size"
[ -n "$ww" ] && [ "$ww" -le 1024 ] && [ "$wh" -le 768 ] || fail "the window, $size, is wider or taller than the screen"
echo "PASS"
