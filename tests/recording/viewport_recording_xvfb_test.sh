#!/usr/bin/env bash
# The real program's viewport recording under Xvfb, driven by its key (Ctrl+Backspace) and read
# back by ffprobe: a recording stopped at once still holds a frame; a scene opened while the
# viewport records ends that recording whole, and the next key press starts a new one; SIGINT
# and SIGTERM during a recording end the program by the signal (130, 143), and the loss of the
# display (its X server ends) ends it with exit code 1 and a line on standard error, each with
# the recording finished into a whole video and no temporary file left beside it.
# Arguments: the source folder and the build folder. Exit 77: what the test needs is absent.
set -uo pipefail
top=$1
build=$2
. "$top/tests/window/xvfb_session.sh"
xvfb_need Xvfb xwininfo xdotool ffprobe
xvfb_scratch viewport_recording
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Lines of the program's log holding PATTERN.
log_count() { grep -c -- "$1" "$XDG_DATA_HOME/Kestrix/debug_log.txt" 2>/dev/null || true; }
# Until the log holds PATTERN N times (1 on time-out).
wait_count() {
    local pattern=$1 count=$2 i
    for i in $(seq 300); do
        [ "$(log_count "$pattern")" -ge "$count" ] && return 0
        sleep 0.1
    done
    return 1
}
# ffprobe's flat value KEY of FILE.
probed() {
    ffprobe -v error -count_frames -show_entries format=nb_streams,duration:stream=codec_name,nb_read_frames \
        -of flat "$2" 2>&1 | sed -n "s/^$1=\"\{0,1\}\([^\"]*\)\"\{0,1\}$/\1/p"
}
videos() { find "$scenes" -maxdepth 1 -name '*.mp4' | sort; }
# Until N videos have their names (the log says a recording ends before its file is closed).
wait_videos() {
    local i
    for i in $(seq 300); do
        [ "$(videos | wc -l)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
temporaries() { find "$scenes" -maxdepth 1 -name '*.tmp'; }
toggle() { xdotool key --window "$window" ctrl+BackSpace; }

# The program on a copy of the animated cube; its recordings go beside the scene.
launch() {
    xvfb_start "$scratch/session$1" 1600x900 || exit 1
    mkdir -p "$XDG_CONFIG_HOME/Kestrix"
    printf '[Preferences]\ndenoiserChoice=1\n' >"$XDG_CONFIG_HOME/Kestrix/kestrix.ini"
    scenes=$scratch/scenes$1
    mkdir -p "$scenes"
    cp -r "$top/samples/cube_animated.tsscene" "$top/samples/render_sample.tsscene" "$top/samples/materials" \
        "$top/samples/textures" "$scenes/"
    xvfb_use_free_port_pair
    xvfb_launch "$build/bin/kestrix" "$scenes/cube_animated.tsscene"
    if ! xvfb_wait_log "The viewport received its first image" 120; then
        echo "FAIL: no presented image reached the viewport"
        cat "$XVFB_SCRATCH/program.log"
        exit 1
    fi
    window=$(xdotool search --name "Morvek Kestrix" | head -n 1)
    [ -n "$window" ] || { echo "FAIL: no main window"; exit 1; }
    xdotool windowactivate --sync "$window" >/dev/null 2>&1
    xdotool windowfocus --sync "$window" >/dev/null 2>&1
    sleep 1
}

# A recording of some two seconds, then the signal (or "display": its X server is ended): the
# program ends by it, the recording whole.
interrupt() {
    local signal=$1 status=$2 started
    local before cause="SIG$signal"
    before=$(log_count "Starting video capture")
    toggle
    wait_count "Starting video capture" $((before + 1)) || { fail "$signal: the recording did not start"; return; }
    started=$(date +%s.%N)
    sleep 2
    [ "$(temporaries | wc -l)" -eq 1 ] || fail "$signal: the recording is not written under a temporary name"
    if [ "$signal" = display ]; then
        cause="the loss of the display"
        kill "$XVFB_PID"
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
        local i
        for i in $(seq 600); do kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$XVFB_PROGRAM_PID" 2>/dev/null &&
            { fail "display: the program still runs a minute after its display went"; kill -KILL "$XVFB_PROGRAM_PID"; }
    else
        kill -"$signal" "$XVFB_PROGRAM_PID"
    fi
    wait "$XVFB_PROGRAM_PID"
    local code=$? elapsed
    elapsed=$(echo "$(date +%s.%N) - $started" | bc)
    XVFB_PROGRAM_PID=
    [ "$code" -eq "$status" ] || fail "$signal: exit status $code, not $status"
    if [ "$signal" = display ]; then
        # Qt's exit while the render workers still traced the scene ended in a crash.
        grep -q "^kestrix: the connection to the display was lost: the program ends" "$XVFB_SCRATCH/program.log" ||
            fail "display: the program does not say why it ends: $(tail -n 5 "$XVFB_SCRATCH/program.log")"
        ! grep -q "Writing crash dump" "$XVFB_SCRATCH/program.log" || fail "display: the program crashed at its end"
    fi
    [ -z "$(temporaries)" ] || fail "$signal: left $(temporaries)"
    grep -q "Viewport recording interrupted by $cause: the video .* was finished" \
        "$XDG_DATA_HOME/Kestrix/debug_log.txt" || fail "$signal: the log does not say the video was finished"
    local video frames duration
    video=$(videos | tail -n 1)
    [ -n "$video" ] || { fail "$signal: no video"; return; }
    frames=$(probed streams.stream.0.nb_read_frames "$video")
    duration=$(probed format.duration "$video")
    echo "$signal: $(basename "$video"): ${frames:-no} frames, ${duration:-no} s (recorded for $elapsed s)"
    [ "$(probed streams.stream.0.codec_name "$video")" = h264 ] || fail "$signal: $video is no H.264 video"
    # 30 frames a second from the start to the signal, give or take the start's first frame.
    [ "${frames:-0}" -ge 45 ] || fail "$signal: $frames frames in $video"
    [ "$(echo "${duration:-0} <= $elapsed + 0.5" | bc)" = 1 ] || fail "$signal: $duration s in $video"
}

# The SIGTERM session and then the lost display's run beside the first one, each on an X server,
# in folders and on ports of its own; they tell their failures and end with their count.
(
    launch 2
    interrupt TERM 143
    xvfb_stop
    launch 3
    interrupt display 1
    xvfb_stop
    exit "$failures"
) >"$scratch/second.log" 2>&1 &
second=$!

launch 1
# Stopped at once: one frame, the image shown.
toggle
toggle
wait_count "Ending video capture" 1 || fail "the quick recording did not end"
wait_videos 1
short=$(videos | head -n 1)
if [ -z "$short" ]; then
    fail "the quick recording left no video"
else
    [ "$(probed format.nb_streams "$short")" = 1 ] || fail "the quick recording $short has no video stream"
    [ "$(probed streams.stream.0.nb_read_frames "$short")" -ge 1 ] 2>/dev/null ||
        fail "the quick recording $short has no frame"
fi

# A scene opened while recording ends the recording; the key then starts the next one.
toggle
wait_count "Starting video capture" 2 || fail "the second recording did not start"
sleep 1
curl -s -X POST -d "{\"command\":\"openFile\",\"path\":\"$scenes/render_sample.tsscene\"}" \
    "http://127.0.0.1:$KESTRIX_COMMAND_SERVER_PORT/command" >/dev/null
wait_count "Ending video capture" 2 || fail "opening a scene did not end the recording"
xvfb_wait_log "Loaded 'render_sample'" 120 || fail "the second scene did not load"
wait_videos 2
[ "$(videos | wc -l)" -eq 2 ] || fail "the recording ended by the scene's opening is not a video: $(videos)"
[ "$(probed streams.stream.0.codec_name "$(videos | tail -n 1)")" = h264 ] ||
    fail "the recording ended by the scene's opening is no H.264 video"
interrupt INT 130
xvfb_stop

wait "$second"
failures=$((failures + $?))
cat "$scratch/second.log"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
