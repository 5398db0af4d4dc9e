#!/bin/sh
# The shared library must export the engine's C interface and nothing else.
# Usage: check_exports.sh <nm> <library>
nm_tool="$1"
library="$2"
symbols=$("$nm_tool" -D --defined-only "$library" | awk 'NF >= 3 { print $3 }') || exit 1
if [ -z "$symbols" ]; then
    echo "no symbols exported from $library"
    exit 1
fi
others=$(printf '%s\n' "$symbols" | grep -v '^velmo_engine_')
if [ -n "$others" ]; then
    echo "exported beyond the C interface:"
    printf '%s\n' "$others"
    exit 1
fi
for required in velmo_engine_new velmo_engine_free velmo_engine_render velmo_engine_loop_queue_swap; do
    if ! printf '%s\n' "$symbols" | grep -qx "$required"; then
        echo "missing entry point: $required"
        exit 1
    fi
done
echo "$(printf '%s\n' "$symbols" | wc -l) entry points exported, nothing else"
