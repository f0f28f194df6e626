#!/usr/bin/env bash
# Runs the window's X tests on a private Xvfb. Arguments: the source folder and the test program.
set -uo pipefail
top=$1
program=$2
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || { echo "SKIPPED: Xvfb or xwininfo missing"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/window_xvfb.XXXXXX")
trap 'xvfb_stop; rm -rf "$scratch"' EXIT
. "$top/tests/window/xvfb_session.sh"
xvfb_start "$scratch/session" 1600x900 || exit 1
"$program"
