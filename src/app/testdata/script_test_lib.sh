# The shared start of the end-to-end script tests, sourced right after their
# `set -uo pipefail`: the source and build folders from the first two arguments ($top and
# $build), a scratch folder removed on exit ($scratch), and the two ways to run the program.

top=$1
build=$2
scratch=${TMPDIR:-/tmp}/$(basename "$0" .sh).$$
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# Runs kestrix_console directly ($console), without a display.
use_console() {
  console="$build/bin/kestrix_console"
  [ -x "$console" ] || { echo "FAIL: $console is not built"; exit 1; }
  export QT_QPA_PLATFORM=offscreen NEBX_ENABLE_EXPERIMENTAL_FEATURES=1
}

# Renders through scripts/render-sample with this build's program, at 240x136 and $1 samples
# (16 when not given).
use_render_sample() {
  export KESTRIX_SKIP_BUILD=1 KESTRIX_BUILD_DIR="$build"
  export KESTRIX_SAMPLE_WIDTH=240 KESTRIX_SAMPLE_HEIGHT=136 KESTRIX_SAMPLE_SAMPLES=${1:-16}
}

# Runs the command after the first three arguments with its output in the log $1. When it
# fails, or leaves no file $2 (an empty $2: whatever it leaves), prints the log and "FAIL: $3"
# to stderr (callers may capture stdout) and returns 1.
run_logged() {
  local log=$1 out=$2 what=$3
  shift 3
  if ! "$@" >"$log" 2>&1 || { [ -n "$out" ] && [ ! -s "$out" ]; }; then
    cat "$log" >&2
    echo "FAIL: $what" >&2
    return 1
  fi
}

# The embedded Python checks import the helpers beside this file (image_checks) and the
# camera model they share with the sample tests (tests/samples/pinhole.py).
export PYTHONPATH="$(dirname "${BASH_SOURCE[0]}"):$top/tests/samples${PYTHONPATH:+:$PYTHONPATH}"

# The program's debug log, which every run writes below XDG_DATA_HOME.
debug_log="${XDG_DATA_HOME:-$HOME/.local/share}/Kestrix/debug_log.txt"
