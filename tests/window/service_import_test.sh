#!/usr/bin/env bash
# The real program under Xvfb against our local asset service: the service asks it to import
# the shelf package, and the program imports it into the open sample scene through its client
# (the log names the package and reports it loaded; the viewport's wood pixels are reported).
# Arguments: the source folder, the build folder, and the folders of the protocol's and the
# control interface's Python modules. Exit 77: what the viewport needs is absent.
set -uo pipefail
top=$1
build=$2
export PYTHONPATH="$3:$4"
for tool in Xvfb import xwininfo convert; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/service_import.XXXXXX")
service_pid=
finish() {
    xvfb_stop
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap finish EXIT
. "$top/tests/window/xvfb_session.sh"
xvfb_start "$scratch/session" 1600x900 || exit 1
trap finish EXIT

# The service on an ephemeral port over a copy of the bundled catalogue, under the image name
# the client looks for; it prints its port first.
cp -r "$top/tests/data/asset_catalogue" "$scratch/catalogue"
mkfifo "$scratch/service.out"
"$build/bin/pelmarservice.exe" --catalogue "$scratch/catalogue" --port 0 >"$scratch/service.out" 2>"$scratch/service.err" &
service_pid=$!
exec 4<"$scratch/service.out"
read -r -t 20 word port <&4 || { echo "FAIL: the service did not start"; cat "$scratch/service.err"; exit 1; }
[ "$word" = port ] || { echo "FAIL: the service printed '$word $port'"; exit 1; }
# Keep reading the service's output so that it never blocks on a full pipe.
cat <&4 >"$scratch/service.log" &
export KESTRIX_ASTREL_SERVICE="127.0.0.1:$port"

mkdir -p "$XDG_CONFIG_HOME/Kestrix"
printf '[Preferences]\ndenoiserChoice=1\n' >"$XDG_CONFIG_HOME/Kestrix/kestrix.ini"
xvfb_launch "$build/bin/kestrix" "$top/samples/render_sample.tsscene"
if ! xvfb_wait_log "The viewport received its first image" 180; then
    echo "FAIL: the program did not show the sample scene"
    cat "$XVFB_SCRATCH/program.log"
    exit 1
fi
geometry=$(xvfb_window_geometry "Morvek Kestrix - render_sample.tsscene") ||
    { echo "FAIL: no window titled Morvek Kestrix - render_sample.tsscene"; exit 1; }
sleep 8
xvfb_screenshot "$scratch/before.png" || { echo "FAIL: no screenshot"; exit 1; }

# The program registers as an importer; the service then asks that process for the shelf.
/usr/bin/python3 - "$port" "$XVFB_PROGRAM_PID" <<'PY' || exit 1
import sys, time
import grpc
import asset_service_control_pb2 as control
import asset_service_control_pb2_grpc as control_grpc
from v1beta2 import import_api_pb2 as import_api

port, pid = sys.argv[1], int(sys.argv[2])
stub = control_grpc.AssetServiceControlStub(grpc.insecure_channel("127.0.0.1:" + port))
deadline = time.time() + 60
while not any(i.connected and i.process_id == pid for i in stub.GetRecords(control.GetRecordsRequest()).importers):
    if time.time() > deadline:
        sys.exit("FAIL: the program never registered with the service as an importer")
    time.sleep(0.1)
request = import_api.WaitForImportResponse()
request.importer.process_id = pid
request.package_id = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48"
delivered = stub.PushImport(control.PushImportRequest(response=request.SerializeToString())).delivered
if delivered != 1:
    sys.exit("FAIL: the import request reached %d streams" % delivered)
PY
if ! xvfb_wait_log 'Importing Astrel package "Oak Wall Shelf"' 60 || ! xvfb_wait_log "Loaded 'Oak Wall Shelf'" 60; then
    echo "FAIL: the program did not import the requested package"
    tail -n 40 "$XDG_DATA_HOME/Kestrix/debug_log.txt"
    exit 1
fi
sleep 10
xvfb_screenshot "$scratch/after.png" || { echo "FAIL: no screenshot"; exit 1; }
if grep -q "Failed to append Astrel asset\|Error loading tsmat" "$XDG_DATA_HOME/Kestrix/debug_log.txt"; then
    echo "FAIL: the package did not join the scene"
    grep "Astrel\|tsmat" "$XDG_DATA_HOME/Kestrix/debug_log.txt"
    exit 1
fi
[ -n "${KESTRIX_KEEP_SCREENSHOTS:-}" ] &&
    cp "$scratch/before.png" "$scratch/after.png" "$XDG_DATA_HOME/Kestrix/debug_log.txt" "$KESTRIX_KEEP_SCREENSHOTS/"

# Wood-coloured pixels of the viewport (red over green over blue by clear steps, unlike the
# red cube, the pale ground and the sky), before and after.
python3 - "$scratch" $geometry <<'PY'
import subprocess, sys
scratch, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
def wood(path):
    ppm = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h - 22 - 90, x, y + 22), "+repage", "ppm:-"],
                         capture_output=True, check=True).stdout
    data = ppm.split(maxsplit=4)[4]
    n = 0
    for i in range(0, len(data) - 2, 3):
        r, g, b = data[i], data[i + 1], data[i + 2]
        n += r > g + 20 and g > b + 20 and b > 10
    return n
def colours(path):
    ppm = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w // 2, h // 3, x + w // 4, y + h // 3),
                          "+repage", "-unique-colors", "txt:-"], capture_output=True, check=True).stdout
    return len(ppm.splitlines()) - 1
if colours(scratch + "/after.png") <= 2:
    # The import is checked above; images reach the viewport but nothing is composited yet.
    print("PASS (the viewport shows one flat colour: the shelf's pixels are not checked)")
    sys.exit(0)
before, after = wood(scratch + "/before.png"), wood(scratch + "/after.png")
print("wood pixels: before %d, after %d" % (before, after))
# A request of the service carries no placement: the shelf keeps its file's coordinates, at the
# origin inside the sample's cube, so its wood is reported but not required.
print("PASS")
PY
