#!/usr/bin/env bash
# The editor timed as its user sees it, on documents of 1, 10, 50 and 100 MB: each run starts
# the program with the file on its command line under Xvfb and a window manager, and
# screen_watch grabs the screen every 20 ms: first text shown and the screen settled (the whole
# file in), counted from the process's start, and Ctrl+End answered, counted from the key (sent
# once the first screen has stood still for half a second). AbiWord's conversion of the same
# file to text (abiword --to=txt, once per file; SKIP_ABIWORD=1 leaves it out, ABIWORD_TIMEOUT
# bounds it, default 900 s) is timed in the same run as the yardstick.
#
#   bench/run-first-screen.sh [file.rtf ...]
#
# BUILD names the build folder (default: build/); tesmo, bench_rtf and screen_watch must be built
# there. TESMO names the program to time (default: BUILD/tesmo). Without files, the documents
# are made in BUILD/bench/first-screen/ (and kept): the 1 MB one written by LibreOffice from
# plain text, the others bench_rtf's 20,000-paragraph document (LibreOffice-written when it is
# installed) with its paragraphs repeated up to the size. Each file is read once before each
# run, so that it comes from the page cache. RUNS sets the runs per file (default
# 3; the fastest counts); DISPLAY_NUMBER the X display started (default 97).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
TESMO="${TESMO:-$BUILD/tesmo}"
for program in "$BUILD/bench/bench_rtf" "$BUILD/bench/screen_watch" "$TESMO"; do
  if [ ! -x "$program" ]; then
    echo "No $program: build it first." >&2
    exit 1
  fi
done
RUNS="${RUNS:-3}"
DIR="$BUILD/bench/first-screen"
mkdir -p "$DIR"

FILES=("$@")
if [ ${#FILES[@]} -eq 0 ]; then
  base="$DIR/bench-20000-paragraphs.rtf"
  [ -f "$base" ] || "$BUILD/bench/bench_rtf" --generate "$base" >/dev/null
  if [ ! -f "$DIR/doc-1MB.rtf" ]; then
    # Plain French paragraphs, about 1 MB once LibreOffice has written them as RTF.
    awk 'BEGIN { srand(1); split("le rapport annuel présente les résultats des politiques européennes dont engagement mérite être salué", w, " ");
                 for (p = 0; p < 1650; ++p) { line = ""; for (i = 0; i < 50; ++i) line = line w[int(rand() * 15) + 1] " "; print line "." } }' \
      >"$DIR/doc-1MB.txt"
    soffice --headless --convert-to rtf --outdir "$DIR" "$DIR/doc-1MB.txt" >/dev/null 2>&1
  fi
  for size in 10 50 100; do
    out="$DIR/doc-${size}MB.rtf"
    [ -f "$out" ] && continue
    # The header up to the line of the first paragraph, then the paragraphs again and again.
    python3 - "$base" "$out" "$size" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
start = data.rfind(b'\n', 0, data.find(b'\\pard')) + 1
body = data[start:data.rstrip().rfind(b'}')]
size = int(sys.argv[3]) * 1000 * 1000
with open(sys.argv[2], 'wb') as out:
    out.write(data[:start])
    written = start
    while written + len(body) // 2 < size:
        out.write(body)
        written += len(body)
    out.write(b'}\n')
PY
  done
  FILES=("$DIR/doc-1MB.rtf" "$DIR/doc-10MB.rtf" "$DIR/doc-50MB.rtf" "$DIR/doc-100MB.rtf")
fi

DISPLAY_NUMBER="${DISPLAY_NUMBER:-97}"
Xvfb ":$DISPLAY_NUMBER" -screen 0 1600x900x24 >/dev/null 2>&1 &
XVFB=$!
sleep 1
DISPLAY=":$DISPLAY_NUMBER" openbox >/dev/null 2>&1 &
WM=$!
trap 'kill $WM $XVFB 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=":$DISPLAY_NUMBER"

best() { sort -n | head -1; }
printf '%-14s %6s %11s %13s %11s %13s\n' file MB "first text" "Ctrl+End" settled "AbiWord txt"
for file in "${FILES[@]}"; do
  first=() key=() settled=()
  for ((run = 0; run < RUNS; ++run)); do
    cat "$file" >/dev/null # from the page cache, as the program meets it the second time
    out=$("$BUILD/bench/screen_watch" -- "$TESMO" "$file")
    first+=("$(sed -n 's/^first text \([0-9-]*\) ms/\1/p' <<<"$out")")
    key+=("$(sed -n 's/^ctrl+end \([0-9-]*\) ms after.*/\1/p' <<<"$out")")
    settled+=("$(sed -n 's/^settled \([0-9-]*\) ms/\1/p' <<<"$out")")
  done
  abi=-
  if [ -z "${SKIP_ABIWORD:-}" ] && command -v abiword >/dev/null; then
    t0=$(date +%s%N)
    if timeout "${ABIWORD_TIMEOUT:-900}" abiword --to=txt -o "$DIR/abiword-out.txt" "$file" >/dev/null 2>&1; then
      abi="$((($(date +%s%N) - t0) / 1000000)) ms"
    else
      abi="> ${ABIWORD_TIMEOUT:-900} s"
    fi
  fi
  printf '%-14s %6.1f %8s ms %10s ms %8s ms %13s\n' "$(basename "$file")" \
    "$(awk -v b="$(stat -c %s "$file")" 'BEGIN { print b / 1e6 }')" \
    "$(printf '%s\n' "${first[@]}" | best)" "$(printf '%s\n' "${key[@]}" | best)" \
    "$(printf '%s\n' "${settled[@]}" | best)" "$abi"
done
