#!/usr/bin/env bash
# The installed local launcher runs with the checkout out of its sight: `cmake --install` into a temporary
# prefix, then, in a mount namespace where the source and build folders are empty, `korvandel-local --help`
# prints its usage, `--services-only` serves a client that trusts only the printed certificate, and the studio
# itself starts, signs in and, on SIGTERM, quits leaving nothing in the temporary folder. Where no mount
# namespace with its own tmpfs can be made (a container without the capability, a chroot whose root is not a
# mount point), the test cannot hide the checkout: it says why and exits 77, which ctest reports as a skip.
# Usage: installed_launcher_test.sh <build folder> <source folder>
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d /tmp/korvandel-installed.XXXXXX)
# Not exec: the isolated run is a child, so this trap still removes the prefix and the home when it ends.
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp" "$work/run"
chmod 700 "$work/run"
if [ "$(id -u)" -eq 0 ]; then isolate=(unshare --mount); else isolate=(unshare --map-root-user --mount); fi
if ! reason=$("${isolate[@]}" -- mount -t tmpfs none "$work/run" 2>&1); then
  echo "skipped: no mount namespace with a tmpfs of its own can be made here (${reason:-unshare failed})"
  exit 77
fi
cmake --install "$build" --prefix "$work/prefix" >/dev/null

# A ThreadSanitizer build names its suppressions file in the checkout; a copy beside the prefix stays in sight.
if [[ "${TSAN_OPTIONS:-}" =~ suppressions=([^ :]+) ]]; then
  cp "${BASH_REMATCH[1]}" "$work/tsan-suppressions.txt"
  export TSAN_OPTIONS="${TSAN_OPTIONS/${BASH_REMATCH[1]}/$work/tsan-suppressions.txt}"
fi

hidden=("$source")
case "$build/" in "$source/"*) ;; *) hidden+=("$build") ;; esac

"${isolate[@]}" -- env WORK="$work" bash -euo pipefail -c '
for folder in "$@"; do mount -t tmpfs none "$folder"; done
[ -z "$(ls -A "$1")" ] || { echo "the checkout is still visible" >&2; exit 1; }
launcher="$WORK/prefix/bin/korvandel-local"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config"
export XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK/tmp" VELMO_AUDIO_OUTPUT=null QT_QPA_PLATFORM=offscreen

"$launcher" --help > "$WORK/help"
grep -q "^Usage: korvandel-local" "$WORK/help" || { echo "--help printed no usage" >&2; exit 1; }

# Waits up to a minute for a line matching $2 in the file $1.
wait_for() {
  for _ in $(seq 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "no \"$2\" in $1:" >&2; cat "$1" >&2; return 1
}

"$launcher" --services-only > "$WORK/services" 2> "$WORK/services.err" &
services=$!
wait_for "$WORK/services" "^ca "
gateway=$(sed -n "s/^gateway //p" "$WORK/services")
token=$(sed -n "s/^token //p" "$WORK/services")
ca=$(sed -n "s/^ca //p" "$WORK/services")
curl --silent --show-error --cacert "$ca" -H "Authorization: Bearer $token" "${gateway}api/me/credits" \
  > "$WORK/credits"
grep -q "\"creditBalance\":100" "$WORK/credits" || { echo "credits: $(cat "$WORK/credits")" >&2; exit 1; }
kill -TERM "$services"
wait "$services"

"$launcher" > /dev/null 2> "$WORK/studio.err" &
studio=$!
wait_for "$WORK/studio.err" "signed in as"
sleep 1
kill -TERM "$studio"
wait "$studio"
left=$(find "$TMPDIR" -mindepth 1)
[ -z "$left" ] || { echo "left in the temporary folder: $left" >&2; exit 1; }
echo "the installed launcher ran from $WORK/prefix"
' installed-launcher "${hidden[@]}"
