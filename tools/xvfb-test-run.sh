#!/usr/bin/env bash
# Runs a command on a private virtual X display of its own and ends the display with it. Xvfb picks a free
# display number itself (-displayfd), so tests started at the same time never race for one. Without Xvfb the
# command runs on Qt's offscreen platform instead.
#
# Usage: xvfb-test-run.sh command [argument…]
set -uo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "xvfb-test-run: Xvfb is not installed; running on the offscreen platform" >&2
  QT_QPA_PLATFORM=offscreen exec "$@"
fi

work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT

if ! read -r -t 30 number <"$work/display"; then
  echo "xvfb-test-run: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
