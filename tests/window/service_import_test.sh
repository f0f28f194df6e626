#!/usr/bin/env bash
# The real program under Xvfb against our local asset service, in one run: the service asks it
# to import the shelf package while its mesh is missing, and the program refuses it with its
# warning; the mesh back, the service asks again and the program imports it into the open
# scene, where the render shows its wood; the scene is saved; the service stops and starts
# again with the shelf no longer downloaded; the saved scene, reopened, asks to download it, the
# download dialog follows the service's progress, and the replay imports the shelf again.
# Arguments: the source folder, the build folder, and the folders of the protocol's and the
# control interface's Python modules. Exit 77: what the viewport needs is absent.
set -uo pipefail
top=$1
build=$2
export PYTHONPATH="$3:$4"
. "$top/tests/window/xvfb_session.sh"
xvfb_need Xvfb import xwininfo convert xdotool
xvfb_scratch service_import
service_pid=
stop_service() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    service_pid=
}
finish() {
    xvfb_stop
    stop_service
    rm -rf "$scratch"
}
trap finish EXIT
xvfb_start "$scratch/session" 1600x900 || exit 1
shots=${KESTRIX_KEEP_SCREENSHOTS:-}
log="$XDG_DATA_HOME/Kestrix/debug_log.txt"
fail() {
    echo "FAIL: $1"
    [ -n "$shots" ] && cp "$scratch"/*.png "$shots/" 2>/dev/null
    [ -f "$log" ] && grep -i "astrel\|tsmat\|error" "$log" | tail -n 30
    exit 1
}

# The service on a port (0: an ephemeral one) over the catalogue copy, under the image name the
# client looks for; it prints its port first.
start_service() {
    rm -f "$scratch/service.out"
    mkfifo "$scratch/service.out"
    "$build/bin/pelmarservice.exe" --catalogue "$scratch/catalogue" --port "$1" >"$scratch/service.out" 2>>"$scratch/service.err" &
    service_pid=$!
    exec 4<"$scratch/service.out"
    read -r -t 20 word port <&4 || { cat "$scratch/service.err"; fail "the service did not start"; }
    [ "$word" = port ] || fail "the service printed '$word $port'"
    # Keep reading the service's output so that it never blocks on a full pipe.
    cat <&4 >>"$scratch/service.log" &
    exec 4<&-
}
cp -r "$top/tests/data/asset_catalogue" "$scratch/catalogue"
start_service 0
export KESTRIX_ASTREL_SERVICE="127.0.0.1:$port"
export KESTRIX_COMMAND_SERVER_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The control interface: "registered PID" waits until that process's importer stream is open,
# "import PID ID" asks that process to import a package, "downloaded ID" tells whether the
# service was asked to download it.
cat >"$scratch/control.py" <<'PY'
import sys, time
import grpc
import asset_service_control_pb2 as control
import asset_service_control_pb2_grpc as control_grpc
from v1beta2 import import_api_pb2 as import_api

port, what = sys.argv[1], sys.argv[2]
stub = control_grpc.AssetServiceControlStub(grpc.insecure_channel("127.0.0.1:" + port))
if what == "registered":
    pid = int(sys.argv[3])
    deadline = time.time() + 60
    while not any(i.connected and i.process_id == pid for i in stub.GetRecords(control.GetRecordsRequest()).importers):
        if time.time() > deadline:
            sys.exit("FAIL: the program never registered with the service as an importer")
        time.sleep(0.1)
elif what == "import":
    request = import_api.WaitForImportResponse()
    request.importer.process_id = int(sys.argv[3])
    request.package_id = sys.argv[4]
    delivered = stub.PushImport(control.PushImportRequest(response=request.SerializeToString())).delivered
    if delivered != 1:
        sys.exit("FAIL: the import request reached %d streams" % delivered)
elif what == "downloaded":
    records = stub.GetRecords(control.GetRecordsRequest()).records
    if not any(r.method == "DownloadPackage" and sys.argv[3].encode() in r.request for r in records):
        sys.exit("FAIL: the service was not asked to download " + sys.argv[3])
PY
control() { /usr/bin/python3 "$scratch/control.py" "$port" "$@"; }
started=$(date +%s)
step() { echo "$(($(date +%s) - started)) s: $1"; }

# Wood-coloured pixels of the viewport (red over green over blue by clear steps, unlike the red
# cube, the pale ground and the sky); "flat" when the viewport shows one colour (images reach
# it but nothing is composited yet).
cat >"$scratch/wood.py" <<'PY'
import subprocess, sys
path, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
crop = ["convert", path, "-crop", "%dx%d+%d+%d" % (w, h - 22 - 90, x, y + 22), "+repage"]
if len(subprocess.run(crop + ["-unique-colors", "txt:-"], capture_output=True, check=True).stdout.splitlines()) <= 3:
    print("flat")
    sys.exit(0)
data = subprocess.run(crop + ["ppm:-"], capture_output=True, check=True).stdout.split(maxsplit=4)[4]
print(sum(1 for i in range(0, len(data) - 2, 3)
          if data[i] > data[i + 1] + 20 and data[i + 1] > data[i + 2] + 20 and data[i + 2] > 10))
PY
# Screenshots until the viewport shows at least $2 wood pixels (or 40 s passed); the count.
wood_until() {
    local i n
    for i in $(seq 40); do
        xvfb_screenshot "$1" || fail "no screenshot"
        n=$(python3 "$scratch/wood.py" "$1" $geometry)
        [ "$n" = flat ] && { echo flat; return; }
        [ "$n" -ge "$2" ] && { echo "$n"; return; }
        sleep 1
    done
    echo "$n"
}

# The id of the window with that title (a pattern), within that many tenths of a second.
window_named() {
    local i id
    for i in $(seq "$2"); do
        id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# The sample scene in the scratch folder, its cube moved aside and its camera lower and further
# back: the shelf comes in at its file's own coordinates, lying at the origin, since a request of
# the service carries no placement.
sed -e 's/Vector(0, 0, 1));$/Vector(-2.5, 0, 1));/' -e 's/Vector(0, -7, 1));$/Vector(0.6, -8, 0.6));/' \
    "$top/samples/render_sample.tsscene" >"$scratch/render_sample.tsscene"
mkdir -p "$XDG_CONFIG_HOME/Kestrix"
printf '[Preferences]\ndenoiserChoice=1\n' >"$XDG_CONFIG_HOME/Kestrix/kestrix.ini"
xvfb_launch "$build/bin/kestrix" "$scratch/render_sample.tsscene"
xvfb_wait_log "The viewport received its first image" 180 || { cat "$XVFB_SCRATCH/program.log"; fail "the program did not show the sample scene"; }
title="Morvek Kestrix - render_sample.tsscene"
geometry=$(xvfb_window_geometry "$title") || fail "no window titled $title"
sleep 3
xvfb_screenshot "$scratch/before-import.png" || fail "no screenshot"
before=$(python3 "$scratch/wood.py" "$scratch/before-import.png" $geometry)

step refused
# 0. The shelf's mesh is missing: the service's request is refused with the import's warning,
#    the log names the file, and nothing is imported.
shelf=9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48
mesh="$scratch/catalogue/oak_shelf/2/geometry/oak_shelf.tsmesh"
mv "$mesh" "$mesh.away"
control registered "$XVFB_PROGRAM_PID" || exit 1
control import "$XVFB_PROGRAM_PID" "$shelf" || exit 1
warning=$(window_named "Failed to import Astrel asset" 300) || fail "no warning about the missing mesh"
sleep 0.5
xvfb_screenshot "$scratch/after-refusal.png"
grep -q "not imported: its geometry file \"$mesh\"" "$log" || fail "the log does not name the missing mesh"
xdotool mousemove --window "$warning" 20 20 windowfocus --sync "$warning" key --clearmodifiers space
for i in $(seq 50); do window_named "Failed to import Astrel asset" 1 >/dev/null || break; done
window_named "Failed to import Astrel asset" 1 >/dev/null && fail "the warning did not close"
grep -q "Loaded 'Oak Wall Shelf'" "$log" && fail "the shelf was loaded without its mesh"
mv "$mesh.away" "$mesh"

step import
# 1. The service asks the program for the shelf again, its mesh back: it is imported.
control import "$XVFB_PROGRAM_PID" "$shelf" || exit 1
xvfb_wait_log 'Importing Astrel package "Oak Wall Shelf"' 60 && xvfb_wait_log "Loaded 'Oak Wall Shelf'" 60 ||
    fail "the program did not import the requested package"
grep -q "Failed to append Astrel asset\|Error loading tsmat" "$log" && fail "the package did not join the scene"
after=$(wood_until "$scratch/after-import.png" 200)
echo "wood pixels: before $before, after $after"
if [ "$after" != flat ]; then
    [ "$before" = flat ] || [ "$before" -lt 20 ] || fail "wood before the import ($before pixels)"
    [ "$after" -ge 200 ] || fail "the shelf's wood does not show ($after pixels)"
fi

step save
# 2. Saved next to the scene (Ctrl+S), with the package in its imports.
xdotool mousemove $(( ${geometry%% *} + 400 )) 400
xdotool search --name "^$title\$" windowfocus --sync key --clearmodifiers ctrl+s
for i in $(seq 100); do [ -s "$scratch/render_sample.kestrix" ] && break; sleep 0.1; done
grep -q "\"$shelf:2\"" "$scratch/render_sample.kestrix" || fail "the saved scene does not hold the package"

step restart
# 3. The service stops and starts again on its port, the shelf no longer downloaded (and quick
#    to download); the program's client reconnects.
stop_service
python3 - "$scratch/catalogue" <<'PY'
import json, sys
folder = sys.argv[1]
def edit(path, change):
    with open(path) as f:
        data = json.load(f)
    change(data)
    with open(path, "w") as f:
        json.dump(data, f)
edit(folder + "/oak_shelf/package.json", lambda p: p.update(availability="READY_TO_DOWNLOAD"))
edit(folder + "/catalogue.json", lambda c: c.update(download_bytes_per_second=24000000))
PY
start_service "$port"
control registered "$XVFB_PROGRAM_PID" || exit 1

step reopen
# 4. The saved scene reopened: the question, then the download dialog, then the replay.
loaded=$(grep -c "Loaded 'Oak Wall Shelf'" "$log")
curl -s -X POST "http://127.0.0.1:$KESTRIX_COMMAND_SERVER_PORT/command" \
    -d "{\"command\":\"openFile\",\"path\":\"$scratch/render_sample.kestrix\"}" >/dev/null ||
    fail "the command server did not take the scene"
question=$(window_named "Download missing Astrel packages\\?" 300) || fail "no question about the missing package"
sleep 0.5
xvfb_screenshot "$scratch/after-question.png"
xdotool mousemove --window "$question" 20 20 windowfocus --sync "$question" key --clearmodifiers space
window_named "Morvek Astrel Downloads" 100 >/dev/null || fail "no download dialog"
sleep 0.7
xvfb_screenshot "$scratch/after-dialog.png"
for i in $(seq 600); do
    [ "$(grep -c "Loaded 'Oak Wall Shelf'" "$log")" -gt "$loaded" ] && break
    kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null || break
    sleep 0.1
done
[ "$(grep -c "Loaded 'Oak Wall Shelf'" "$log")" -gt "$loaded" ] || fail "the reopened scene did not import the package"
control downloaded "$shelf" || exit 1
reopened=$(wood_until "$scratch/after-reopen.png" 200)
echo "wood pixels after the reopening: $reopened"
[ "$reopened" = flat ] || [ "$reopened" -ge 200 ] || fail "the reopened shelf's wood does not show ($reopened pixels)"

[ -n "$shots" ] && cp "$scratch"/*.png "$log" "$shots/"
echo PASS
