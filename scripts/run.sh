#!/usr/bin/env bash
# Builds the program and runs it with the given arguments. Without a display it
# runs inside a virtual X server.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

"$top/scripts/build.sh" >&2
if [ -n "${DISPLAY:-}" ]; then
    exec "$top/build/orbitlantern" "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$top/build/orbitlantern" "$@"
