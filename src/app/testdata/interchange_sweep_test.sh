#!/usr/bin/env bash
# The interchange sweep: models of Debian's assimp-testmodels opened by the real program, each
# in an offline job of its own with a time limit: a model either renders a frame or fails with
# the loader's message; a crash, a hang or a silent failure fails the sweep. A summary line
# gives the counts.
#
# By default the first model of each importer's folder (the folders right below the models')
# runs, two at a time, so that every importer is met once and the sweep stays well inside a CI
# budget on two cores; KESTRIX_SWEEP_MAX=N runs an evenly spread sample of N models instead,
# KESTRIX_SWEEP_MAX=0 every model. Each job has KESTRIX_SWEEP_SECONDS (30) before it counts as
# hung.
# Usage: interchange_sweep_test.sh <source dir> <build dir>
set -uo pipefail
src=$1
build=$2
models=${KESTRIX_SWEEP_MODELS:-/usr/share/assimp/models}
max=${KESTRIX_SWEEP_MAX:-}
limit=${KESTRIX_SWEEP_SECONDS:-30}
jobs=${KESTRIX_SWEEP_JOBS:-2}
console=$build/bin/kestrix_console

if [ ! -d "$models" ]; then
  echo "interchange sweep: $models is missing (install assimp-testmodels); skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/interchange_sweep.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Model files only: images, buffers, material libraries, shaders and notes are parts of models.
find "$models" -type f | LC_ALL=C sort | grep -viE \
  '\.(png|jpg|jpeg|bmp|tga|dds|gif|tif|tiff|bin|mtl|txt|glsl|vert|frag|xml|material|uc|max|md|pk3|zip|skin|shader|program|cfg|ini|pcx|wal)$' \
  > "$work/all"
total=$(wc -l < "$work/all")
if [ -z "$max" ]; then
  # A file with an extension where the folder has one (not a README or a detection probe).
  awk -v top="$models/" '{
      d = substr($0, length(top) + 1); sub("/.*", "", d); b = $0; sub(".*/", "", b)
      if (!(d in first)) { first[d] = $0; order[++n] = d }
      if (b ~ /\./ && !(d in named)) named[d] = $0
    }
    END { for (i = 1; i <= n; ++i) print (order[i] in named) ? named[order[i]] : first[order[i]] }' \
    "$work/all" > "$work/list"
elif [ "$max" -gt 0 ] && [ "$total" -gt "$max" ]; then
  awk -v n="$total" -v m="$max" 'int((NR - 1) * m / n) != int(NR * m / n)' "$work/all" > "$work/list"
else
  cp "$work/all" "$work/list"
fi
count=$(wc -l < "$work/list")

# One model: "<verdict> <file>" where the verdict is rendered, failed (with the loader's
# message), crashed, hung or silent.
run_one() {
  local file=$1 n=$2 dir="$work/$2"
  mkdir -p "$dir/data" "$dir/config" "$dir/run" "$dir/tmp"
  local rc=0
  env QT_QPA_PLATFORM=offscreen NEBX_ENABLE_EXPERIMENTAL_FEATURES=1 XDG_DATA_HOME="$dir/data" \
    XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run" TMPDIR="$dir/tmp" \
    timeout -s KILL "$limit" "$console" -ow=128 -oh=128 -samples=1 -headless -sceneFile="$file" \
    -o="$dir/out.png" > "$dir/log" 2>&1 || rc=$?
  local verdict
  if [ "$rc" -eq 137 ]; then
    verdict=hung
  elif [ "$rc" -eq 0 ] && [ -s "$dir/out.png" ]; then
    verdict=rendered
  elif [ "$rc" -eq 1 ] && grep -qE 'Failed to load|Error loading scene' "$dir/log"; then
    verdict=failed
  elif [ "$rc" -gt 128 ]; then
    verdict=crashed
  else
    verdict=silent
  fi
  echo "$verdict $file"
  if [ "$verdict" != rendered ] && [ "$verdict" != failed ]; then
    echo "---- $file (exit $rc)"
    tail -n 20 "$dir/log"
  fi
  rm -rf "$dir"
}
export -f run_one
export work limit console

t0=$(date +%s)
awk '{print NR "\t" $0}' "$work/list" |
  xargs -P "$jobs" -d '\n' -I{} bash -c 'line=$1; run_one "${line#*$'"'"'\t'"'"'}" "${line%%$'"'"'\t'"'"'*}"' _ {} \
  > "$work/results"
t1=$(date +%s)

grep -v '^\(rendered\|failed\|crashed\|hung\|silent\) ' "$work/results"
grep '^failed ' "$work/results" | sed 's/^/  /'
rendered=$(grep -c '^rendered ' "$work/results")
failed=$(grep -c '^failed ' "$work/results")
crashed=$(grep -c '^crashed ' "$work/results")
hung=$(grep -c '^hung ' "$work/results")
silent=$(grep -c '^silent ' "$work/results")
echo "interchange sweep: $count of $total models, $rendered rendered, $failed failed with a message," \
  "$crashed crashed, $hung hung, $silent failed silently, $((t1 - t0)) s"
[ $((crashed + hung + silent)) -eq 0 ] && [ "$((rendered + failed))" -eq "$count" ]
