#!/usr/bin/env bash
# The editor on the 20,000-paragraph benchmark document, Qt's document layout and our own side
# by side in one table: CPU per typed key at the top, middle and end, first screen and answered
# Ctrl+End from the process's start, Page Down through the whole document, and AbiWord's
# conversion of the same file (abiword --to=odt) as the yardstick for opening.
#
#   bench/run-big-document.sh [file.rtf]
#
# BUILD names the build folder (default: build/); bench_rtf and bench_typing must be built there.
# Without a file, bench_rtf writes its benchmark document (with LibreOffice when it is installed)
# into BUILD/bench. KEYS sets the keys typed per place (default 100), RUNS the process starts per
# layout and AbiWord conversions (default 3; the fastest counts). Further arguments go to
# bench_typing (--scanned adds Qt's layout with paragraph directions left to its scan).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
for program in bench_rtf bench_typing; do
  if [ ! -x "$BUILD/bench/$program" ]; then
    echo "No $BUILD/bench/$program: build it first (cmake --build $BUILD --target $program)." >&2
    exit 1
  fi
done
FILE="$BUILD/bench/bench-20000-paragraphs.rtf"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  FILE="$1"
  shift
fi
if [ ! -f "$FILE" ]; then
  "$BUILD/bench/bench_rtf" --generate "$FILE"
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
exec "$BUILD/bench/bench_typing" "$FILE" "${KEYS:-100}" --runs "${RUNS:-3}" "$@"
