# Shared by the sample tests: a scratch folder and small renders through scripts/render-sample.
# Source it with top (the source folder) and build (the build folder) set.

export KESTRIX_SKIP_BUILD=1 KESTRIX_BUILD_DIR="$build"
export KESTRIX_SAMPLE_WIDTH=240 KESTRIX_SAMPLE_HEIGHT=136 KESTRIX_SAMPLE_SAMPLES=16

# Makes $scratch, a folder of this test's own that goes when the test ends.
sample_scratch() {
  scratch=${TMPDIR:-/tmp}/$1.$$
  mkdir -p "$scratch"
  trap 'rm -rf "$scratch"' EXIT
}

# render_sample scene image what: renders the scene small; on failure shows the log and says
# that what did not render.
render_sample() {
  if ! KESTRIX_SAMPLE_SCENE="$1" "$top/scripts/render-sample" "$2" >"${2%.png}.log" 2>&1; then
    cat "${2%.png}.log" >&2
    echo "FAIL: $3 did not render" >&2
    return 1
  fi
}
