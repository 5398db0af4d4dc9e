#!/usr/bin/env bash
# Runs a command inside a private network namespace whose only interface is loopback, brought up. Anything that
# enables Ableton Link (tests, probes) runs through this: Link multicasts on every interface that is up, and here
# the only one is loopback. Where no such namespace can be made (a container without the capability, user
# namespaces turned off), nothing runs: it says why and exits 77, which ctest reports as a skip.
set -euo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: $0 command [arguments…]" >&2
  exit 2
fi
if [ "$(id -u)" -eq 0 ]; then
  isolate=(unshare --net)
else
  isolate=(unshare --map-root-user --net)
fi
if ! reason=$("${isolate[@]}" -- ip link set lo up 2>&1); then
  echo "skipped: no private network namespace can be made here (${reason:-unshare failed})"
  exit 77
fi
exec "${isolate[@]}" -- bash -c 'ip link set lo up && exec "$@"' netns-run "$@"
