#!/usr/bin/env bash
# Builds velquin and runs it in build/demo, a folder holding a copy of the target picture.
# With a display it runs until the window is closed. Without one (DISPLAY unset) it runs on a virtual
# X display for DEMO_SECONDS seconds (default 10) and saves a screenshot of the window as a PNG.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target velquin
program=$root/build/release/src/app/velquin

mkdir -p build/demo
cp data/tralo_color.bmp build/demo/tralo_color.bmp
cd build/demo

if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi

seconds=${DEMO_SECONDS:-10}
echo "No display (DISPLAY is not set): running the demo on a virtual X display for ${seconds} s."
source "$root/scripts/x_display.sh"
if [ -z "${DISPLAY:-}" ]; then
  echo "could not start a virtual X display (Xvfb)" >&2
  exit 1
fi
"$program" &
velquin_pid=$!
trap 'kill "$velquin_pid" 2>/dev/null || true; kill "${velquin_xvfb_pid:-}" 2>/dev/null || true' EXIT

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Velquin$' | head -n 1) || true
if [ -z "$window" ]; then
  echo "the Velquin window did not appear" >&2
  exit 1
fi
sleep "$seconds"
if ! kill -0 "$velquin_pid" 2>/dev/null; then
  echo "velquin ended early" >&2
  exit 1
fi
import -window "$window" velquin.png
echo "Screenshot of the window after ${seconds} s: build/demo/velquin.png"
