#!/usr/bin/env bash
# Builds everything and starts qbatch in the current directory.
set -euo pipefail
start_dir=$PWD
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
program="$PWD/build/program/qbatch"
if [[ ! -x $program ]]; then
  echo "Built everything; qbatch itself is not part of the tree yet (it would start $program)."
  exit 0
fi
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "qbatch is a windowed program and no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Start it from a desktop session, or under a virtual display: xvfb-run $program" >&2
  exit 1
fi
cd "$start_dir"
exec "$program"
