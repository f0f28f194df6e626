#!/bin/bash
# Checks of the built libmorvek_networking.so.
#   library_checks_test.sh SOURCE BUILD LIBRARY exports LIST
#       its dynamic symbols (nm -D --defined-only, demangled) are exactly the lines of LIST
#   library_checks_test.sh SOURCE BUILD LIBRARY no-program-libraries
#       of the build's own libraries it needs only the shared allocator and the log sink
set -euo pipefail
build=$2
library=$3
mode=$4

case "$mode" in
exports)
    list=$5
    expected=$(grep -v -e '^#' -e '^$' "$list" | LC_ALL=C sort -u)
    actual=$(nm -D --defined-only -C "$library" | sed -E 's/^[0-9a-f]+ [A-Za-z] //' | LC_ALL=C sort -u)
    if [ "$expected" != "$actual" ]; then
        echo "the dynamic symbols of $library differ from $list (< listed only, > exported only):"
        diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' || true
        echo "an intended change of the library's interface updates the list:"
        echo "  nm -D --defined-only -C $library | sed -E 's/^[0-9a-f]+ [A-Za-z] //' | LC_ALL=C sort -u"
        exit 1
    fi
    echo "$(echo "$actual" | wc -l) exported symbols, as listed"
    ;;
no-program-libraries)
    status=0
    needed=$(readelf -d "$library" | sed -n -E 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
    [ -n "$needed" ] || { echo "readelf found no NEEDED entries in $library"; exit 1; }
    for name in $needed; do
        case "$name" in
        libkx_alloc.so | libkx_log.so) continue ;;
        esac
        # Any other library the build makes (libzelk.so, the program's own) must not be needed.
        if [ -n "$(find "$build/bin" "$build/lib" -name "$name" -print -quit 2>/dev/null)" ]; then
            echo "$library needs $name, a library of the build"
            status=1
        fi
    done
    # And what the loader resolves: nothing from the build tree but the two shared ones.
    while read -r name _ path _; do
        case "$path" in
        "$build"/*)
            case "$(basename "$path")" in
            libkx_alloc.so | libkx_log.so) ;;
            *) echo "$library loads $path from the build"; status=1 ;;
            esac
            ;;
        esac
        if [ "$path" = "not" ]; then
            echo "$library: $name not found"
            status=1
        fi
    done < <(ldd "$library" | grep '=>')
    [ $status -eq 0 ] && echo "needs: $(echo $needed)"
    exit $status
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
