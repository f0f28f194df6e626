#!/usr/bin/env bash
# Runs the window's X tests on a private Xvfb. Arguments: the source folder and the test program.
set -uo pipefail
top=$1
program=$2
. "$top/tests/window/xvfb_session.sh"
xvfb_need Xvfb xwininfo
xvfb_scratch window_xvfb
xvfb_start "$scratch/session" 1600x900 || exit 1
"$program"
