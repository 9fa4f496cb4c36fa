#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
cd build
# The cases whose look or focus needs a window system run on an X display
# too: a virtual one when none is given.
display=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  display=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
QT_QPA_PLATFORM=offscreen "${display[@]}" ctest --output-on-failure -j "$jobs" --timeout 300
