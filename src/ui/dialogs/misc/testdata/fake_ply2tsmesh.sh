#!/bin/sh
# A scriptable stand-in for the proxy-mesh converter, steered by the environment:
#   FAKE_CONVERTER_ARGS   file that receives the command line, one argument per line
#   FAKE_CONVERTER_LINES  lines to print on standard output (separated by "|")
#   FAKE_CONVERTER_DELAY  seconds to wait before ending (fractions allowed)
#   FAKE_CONVERTER_WRITE  1: write the output file (the second argument)
#   FAKE_CONVERTER_EXIT   the exit code (0 when unset)
if [ -n "$FAKE_CONVERTER_ARGS" ]; then
    : > "$FAKE_CONVERTER_ARGS"
    for a in "$@"; do printf '%s\n' "$a" >> "$FAKE_CONVERTER_ARGS"; done
fi
if [ -n "$FAKE_CONVERTER_LINES" ]; then
    printf '%s\n' "$FAKE_CONVERTER_LINES" | tr '|' '\n'
fi
[ "$FAKE_CONVERTER_WRITE" = "1" ] && printf 'tsmesh' > "$2"
[ -n "$FAKE_CONVERTER_DELAY" ] && sleep "$FAKE_CONVERTER_DELAY"
exit "${FAKE_CONVERTER_EXIT:-0}"
