#!/bin/sh
# The tests that make certificates and serve files in scratch folders of their own, in a scratch
# folder whose path holds a space, as a build folder's may: they pass, and they remove nothing
# outside it (a folder named as the path up to the space stays). Other programs' tests that do
# the same name their own filter.
#   scratch_with_space_test.sh <source dir> <build dir> <test program> [gtest filter]
program=$3
filter=${4:-'HttpServer.ServesTls*:HttpServer.ServesItsOwnSelfSigned*:HttpClientTest.PythonHttpServerServesAFile:HttpClientTest.TlsVerifiesTheChainAndTheHostName:PoolsAndFiles.ACachedFile*:HttpServerHostile.BadClients*:X509CertificateTest.*'}
base=${TMPDIR:-/tmp}/scratch_with_space
rm -rf "$base"
mkdir -p "$base/kept" "$base/kept scratch" || exit 1
echo kept >"$base/kept/file"
TMPDIR="$base/kept scratch" KESTRIX_TEST_SKIP_CODE=77 "$program" --gtest_filter="$filter"
rc=$?
if [ ! -f "$base/kept/file" ]; then
    echo "FAIL: the tests removed $base/kept, outside their scratch folder"
    exit 1
fi
rm -rf "$base"
exit "$rc"
