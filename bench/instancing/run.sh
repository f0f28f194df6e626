#!/usr/bin/env bash
# The instancing benchmark: a scene of 1,000,000 instances (a 1000 x 1000 grid) of one small
# cube placed by an Instancer2 is loaded and one frame is rendered through the real program
# (an offline render job of kestrix_console). Prints the wall-clock seconds and the peak
# resident memory of the run. Usage: bench/instancing/run.sh [build folder] [side]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
side=${2:-1000}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/instancing_bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
python3 "$top/bench/instancing/make_instancer_scene.py" "$scratch/instances.tsscene" "$side" 0.1 0.06 \
  "$(python3 -c "print($side * 0.1 * 1.25)")"
echo "instancing: $((side * side)) instances, scene file $(du -h "$scratch/instances.tsscene" | cut -f1)"
export KESTRIX_SKIP_BUILD=1 KESTRIX_BUILD_DIR="$build" KESTRIX_SAMPLE_SAMPLES=${KESTRIX_SAMPLE_SAMPLES:-1}
export KESTRIX_SAMPLE_SCENE="$scratch/instances.tsscene"
/usr/bin/time -f "instancing: %e s wall, %M KB peak resident" "$top/scripts/render-sample" "$scratch/frame.png" \
  >"$scratch/run.log" 2>"$scratch/time.log" || { cat "$scratch/run.log" "$scratch/time.log" >&2; exit 1; }
grep "kestrix: rendered" "$scratch/run.log" || true
tail -1 "$scratch/time.log"
cp "$scratch/frame.png" "${INSTANCING_BENCH_IMAGE:-/dev/null}" 2>/dev/null || true
