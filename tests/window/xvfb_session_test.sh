#!/usr/bin/env bash
# The X session's clean-up: a script's scratch folder from xvfb_scratch goes, with its server,
# when the script ends after xvfb_start; a server a subshell starts ends with the subshell.
# Arguments: the source folder and the build folder. Exit 77: a tool the test needs is absent.
set -uo pipefail
top=$1
. "$top/tests/window/xvfb_session.sh"
xvfb_need Xvfb xwininfo
folder=$(mktemp -d "${TMPDIR:-/tmp}/xvfb_session.XXXXXX")
trap 'rm -rf "$folder"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A script that starts a server in itself and one in a subshell; it prints both servers' ids and
# its scratch folder.
TMPDIR=$folder bash -c '
    . "$1/tests/window/xvfb_session.sh"
    xvfb_scratch probe
    xvfb_start "$scratch/session" 320x240 || exit 1
    inner=$(xvfb_start "$scratch/inner" 320x240 >/dev/null && echo "$XVFB_PID") || exit 1
    echo "$XVFB_PID $inner $scratch"
' _ "$top" >"$folder/probe.out" 2>&1
code=$?
read -r outer inner scratch <"$folder/probe.out"
if [ "$code" -ne 0 ] || [ -z "${scratch:-}" ]; then
    fail "the script did not start its servers: $(cat "$folder/probe.out")"
    exit 1
fi
for pid in "$outer" "$inner"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        fail "the server $pid runs on after its shell ended"
        kill "$pid"
    fi
done
[ ! -e "$scratch" ] || fail "the scratch folder $scratch is left behind"
[ "$failures" -eq 0 ] && echo "PASS"
exit "$failures"
