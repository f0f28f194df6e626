# The real program on a private X server: source this file, then
#   xvfb_need TOOL...                    exit 77 (skipped) unless every tool is installed
#   xvfb_scratch NAME                    $scratch, a fresh folder that goes with the server on exit
#   xvfb_start SCRATCH [WIDTHxHEIGHT]   a server on a free display, private XDG folders under SCRATCH
#   xvfb_launch PROGRAM ARGS...          the program on that display, its output in SCRATCH/program.log
#   xvfb_wait_log PATTERN SECONDS        until the program's debug log holds PATTERN (1 on time-out)
#   xvfb_screenshot OUT.png              the whole screen
#   xvfb_window_geometry TITLE           "X Y WIDTH HEIGHT" of the window with that title
#   xvfb_stop                            ends the program and the server (also on exit)
# Needs Xvfb, import (imagemagick) and xwininfo (x11-utils).

xvfb_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
    done
}

xvfb_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || exit 1
    trap 'xvfb_stop; rm -rf "$scratch"' EXIT
    XVFB_TRAP_SHELL=$BASHPID
}

xvfb_start() {
    XVFB_SCRATCH=$1
    local screen=${2:-1600x900}
    mkdir -p "$XVFB_SCRATCH"/{data,config,run,tmp}
    chmod 700 "$XVFB_SCRATCH/run"
    export XDG_DATA_HOME="$XVFB_SCRATCH/data" XDG_CONFIG_HOME="$XVFB_SCRATCH/config"
    export XDG_RUNTIME_DIR="$XVFB_SCRATCH/run" TMPDIR="$XVFB_SCRATCH/tmp"
    unset QT_QPA_PLATFORM
    # Xvfb takes a free display itself and writes its number, with a newline, once it accepts
    # clients (-displayfd): servers started at once never share a display, as two that each
    # checked the lock files first could, the later one then running its tests on the other's.
    # A server whose last client leaves resets and refuses connections meanwhile: the check
    # below is such a client, and the program connects just after it, so the server keeps its
    # state (-noreset) unless a test asks for the reset it checks (XVFB_RESETS=1).
    local numberFile="$XVFB_SCRATCH/display" n i reset=-noreset
    [ "${XVFB_RESETS:-0}" = 1 ] && reset=
    : >"$numberFile"
    # XVFB_ARGS adds to the server's arguments (more screens, extensions); unquoted, so that
    # it splits into words.
    # shellcheck disable=SC2086
    Xvfb -displayfd 3 -screen 0 "${screen}x24" ${XVFB_ARGS:-} -nolisten tcp $reset 3>"$numberFile" >"$XVFB_SCRATCH/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for i in $(seq 100); do
        if [ "$(wc -l <"$numberFile")" -ge 1 ]; then
            n=$(head -n 1 "$numberFile")
            if xwininfo -display ":$n" -root >/dev/null 2>&1; then
                export DISPLAY=":$n"
                # The exit trap of xvfb_scratch (or one a script set after it) stops the server
                # too and stays: replaced, the scratch folder would be left behind. A subshell
                # runs no trap of its parent's and gets its own.
                [ "${XVFB_TRAP_SHELL:-}" = "$BASHPID" ] || trap xvfb_stop EXIT
                return 0
            fi
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    echo "xvfb_start: the X server did not start (see $XVFB_SCRATCH/xvfb.log)" >&2
    return 1
}

xvfb_launch() {
    "$@" >"$XVFB_SCRATCH/program.log" 2>&1 &
    XVFB_PROGRAM_PID=$!
}

xvfb_wait_log() {
    local pattern=$1 seconds=$2 i
    for i in $(seq $((seconds * 10))); do
        grep -q -- "$pattern" "$XDG_DATA_HOME"/Kestrix/debug_log.txt 2>/dev/null && return 0
        kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

xvfb_screenshot() { import -display "$DISPLAY" -window root "$1"; }

xvfb_window_geometry() {
    xwininfo -display "$DISPLAY" -name "$1" 2>/dev/null | awk '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
        END {if (w) print x, y, w, h; else exit 1}'
}

# The live-link servers on a free pair P, P + 1 with P + 1 the command server's port, as at the
# default ports, so that the second server answers the command server's routes: exported, and
# kept in $livePort and $commandPort.
xvfb_use_free_port_pair() {
    local ports
    ports=$(python3 - <<'PY'
import socket
for _ in range(50):
    a = socket.socket(); a.bind(("127.0.0.1", 0)); p = a.getsockname()[1]
    b = socket.socket()
    try:
        if p < 65535: b.bind(("127.0.0.1", p + 1)); print(p, p + 1); break
    except OSError: pass
    finally: a.close(); b.close()
PY
)
    read -r livePort commandPort <<<"$ports"
    export KESTRIX_LIVE_LINK_PORT=$livePort KESTRIX_COMMAND_SERVER_PORT=$commandPort
}

xvfb_stop() {
    if [ -n "${XVFB_PROGRAM_PID:-}" ]; then
        kill "$XVFB_PROGRAM_PID" 2>/dev/null
        wait "$XVFB_PROGRAM_PID" 2>/dev/null
        XVFB_PROGRAM_PID=
    fi
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    fi
}
