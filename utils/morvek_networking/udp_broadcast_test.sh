#!/bin/sh
# The broadcast case of the UDP tests, inside a network namespace made for it (only loopback,
# which carries the broadcast), so that nothing reaches a real network. Reports itself skipped
# (77) where no namespace can be made.
#   udp_broadcast_test.sh <source dir> <build dir> <test program>
program=$3
if ! command -v ip >/dev/null 2>&1; then
    echo "no ip command to bring the namespace's loopback up: skipped"
    exit 77
fi
# As root a plain network namespace; otherwise one inside a user namespace, where allowed.
if unshare -n true 2>/dev/null; then
    flags=-n
elif unshare -rn true 2>/dev/null; then
    flags=-rn
else
    echo "no network namespace can be made here: skipped"
    exit 77
fi
exec unshare $flags sh -c 'ip link set lo up && ip route add default dev lo &&
    MORVEK_TEST_PRIVATE_NETWORK=1 exec "$0" --gtest_filter="UdpBroadcast.*"' "$program"
