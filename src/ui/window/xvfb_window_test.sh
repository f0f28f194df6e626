#!/usr/bin/env bash
# Runs the window's X tests on a private Xvfb. Arguments: the source folder and the test program.
# XVFB_SCREEN gives another screen size than 1600x900.
set -uo pipefail
top=$1
program=$2
. "$top/tests/window/xvfb_session.sh"
xvfb_need Xvfb xwininfo
xvfb_scratch window_xvfb
xvfb_start "$scratch/session" "${XVFB_SCREEN:-1600x900}" || exit 1
"$program"
