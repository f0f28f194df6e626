#!/usr/bin/env bash
# Building the program builds the plug-ins it loads from its plugins folder: the main command
# builds a few targets by name, not every plug-in, and a program started without its transport
# plug-in has no live link (its first server fails to start). Every module a full build put under
# bin/plugins must be among the program target's inputs in the build graph.
# Arguments: the source folder, the build folder and the build tool (ninja).
set -uo pipefail
build=$2
ninja=${3:-ninja}
[ -f "$build/build.ninja" ] || { echo "SKIPPED: not a Ninja build"; exit 77; }
modules=$(cd "$build" && find bin/plugins -name '*.so' 2>/dev/null | sort)
[ -n "$modules" ] || { echo "SKIPPED: no plug-in is built in $build/bin/plugins"; exit 77; }
inputs=$("$ninja" -C "$build" -t inputs kestrix) || { echo "FAIL: $ninja cannot list the inputs of kestrix"; exit 1; }
missing=0
for module in $modules; do
  if grep -qxF "$module" <<<"$inputs"; then
    echo "built with the program: $module"
  else
    echo "FAIL: building kestrix does not build $module"
    missing=1
  fi
done
[ "$missing" -eq 0 ] && echo "PASS"
exit "$missing"
