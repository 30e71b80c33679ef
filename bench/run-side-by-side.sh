#!/usr/bin/env bash
# Times LibreOffice, AbiWord and unrtf on one RTF file next to Tesmo's reader and editor, with
# the peak memory of each process (/usr/bin/time -v), and prints the ratios against Tesmo's
# targets: editor load at most 1/10 of AbiWord's conversion time, peak memory below AbiWord's,
# reading alone at least 5 times faster than unrtf.
#
#   bench/run-side-by-side.sh [file.rtf]
#
# BUILD names the build folder (default: build/); bench_rtf must be built there
# (cmake --build build --target bench_rtf). Without a file, bench_rtf writes its 20,000-paragraph
# document (with LibreOffice when it is installed). RUNS sets the runs per program (default 3);
# the fastest run counts.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
BENCH="$BUILD/bench/bench_rtf"
RUNS="${RUNS:-3}"
TIMEOUT="${TIMEOUT:-600}"

if [ ! -x "$BENCH" ]; then
  echo "No $BENCH: build it first (cmake --build $BUILD --target bench_rtf)." >&2
  exit 1
fi
if [ ! -x /usr/bin/time ]; then
  echo "/usr/bin/time is needed (Debian package: time)." >&2
  exit 1
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

FILE="${1:-$BUILD/bench/bench-20000-paragraphs.rtf}"
if [ ! -f "$FILE" ]; then
  "$BENCH" --generate "$FILE"
fi
FILE="$(cd "$(dirname "$FILE")" && pwd)/$(basename "$FILE")"
SIZE_MB=$(awk -v b="$(stat -c %s "$FILE")" 'BEGIN { printf "%.1f", b / 1e6 }')

# Runs a command RUNS times; prints "<best wall seconds> <peak RSS kB of that run>", or "- -"
# when the command fails.
measure() {
  local best="" rss="" i seconds kb
  for ((i = 0; i < RUNS; i++)); do
    if ! timeout "$TIMEOUT" /usr/bin/time -v -o "$WORK/time.txt" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt"; then
      echo "- -"
      return
    fi
    seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, p, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s }' "$WORK/time.txt")
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.txt")
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds
      rss=$kb
      cp "$WORK/out.txt" "$WORK/best.txt"
    fi
  done
  echo "$best $rss"
}

# The value of key=... in the line our benchmark printed in its fastest run.
ours() { tr ' ' '\n' <"$WORK/best.txt" | awk -F= -v k="$1" '$1 == k { print $2 }'; }

declare -A WALL RSS INNER
row() { # name, then the command
  local name="$1"; shift
  read -r WALL[$name] RSS[$name] < <(measure "$@")
}

echo "File: $FILE ($SIZE_MB MB), best of $RUNS runs"
echo

if command -v soffice >/dev/null; then
  LO_PROFILE="file://$WORK/lo-profile"
  # The first start creates the profile; it is not what is being measured.
  soffice -env:UserInstallation="$LO_PROFILE" --headless --norestore --convert-to txt:Text \
    --outdir "$WORK/lo" "$FILE" >/dev/null 2>&1 || true
  row libreoffice soffice -env:UserInstallation="$LO_PROFILE" --headless --norestore \
    --convert-to txt:Text --outdir "$WORK/lo" "$FILE"
fi
if command -v abiword >/dev/null; then
  row abiword abiword --to=txt -o "$WORK/abiword.txt" "$FILE"
fi
if command -v unrtf >/dev/null; then
  row unrtf sh -c 'unrtf --text "$1" >/dev/null' unrtf "$FILE"
fi
row tesmo_read "$BENCH" --measure read --file "$FILE"
INNER[tesmo_read]=$(ours ms)
row tesmo_load "$BENCH" --measure load --file "$FILE"
INNER[tesmo_load]=$(ours ms)
row tesmo_write "$BENCH" --measure write --file "$FILE"
INNER[tesmo_write]=$(ours ms)

printf '%-44s %12s %14s %14s\n' "program" "wall (s)" "in-process (ms)" "peak RSS (MB)"
line() {
  local key="$1" label="$2"
  [ -n "${WALL[$key]:-}" ] || return 0
  printf '%-44s %12s %14s %14s\n' "$label" "${WALL[$key]}" "${INNER[$key]:--}" \
    "$(awk -v k="${RSS[$key]}" 'BEGIN { if (k == "-") print "-"; else printf "%.1f", k / 1024 }')"
}
line libreoffice "LibreOffice (soffice --convert-to txt)"
line abiword "AbiWord (abiword --to=txt)"
line unrtf "unrtf --text"
line tesmo_read "Tesmo read (readRtf)"
line tesmo_load "Tesmo editor load + first screen (TRichEdit)"
line tesmo_write "Tesmo write (read, then writeRtf timed)"
echo

# ratio name, ours, theirs, target text, pass test (awk expression on r = ours / theirs)
verdict() {
  local label="$1" a="$2" b="$3" target="$4" test="$5"
  if [ -z "$a" ] || [ -z "$b" ] || [ "$a" = "-" ] || [ "$b" = "-" ]; then
    printf '%-58s %s\n' "$label" "n/a (peer missing or failed)"
    return
  fi
  awk -v a="$a" -v b="$b" -v label="$label" -v target="$target" "BEGIN {
    r = a / b; ok = ($test);
    printf \"%-58s %8.3f  (target %s)  %s\n\", label, r, target, ok ? \"met\" : \"NOT MET\" }"
}
echo "Ratios (whole processes, wall clock; in-process times above are without start-up):"
verdict "editor load time / AbiWord conversion time" "${WALL[tesmo_load]:-}" "${WALL[abiword]:-}" "<= 0.100" "r <= 0.1"
verdict "editor peak memory / AbiWord peak memory" "${RSS[tesmo_load]:-}" "${RSS[abiword]:-}" "< 1" "r < 1"
verdict "unrtf time / Tesmo read time (speed-up)" "${WALL[unrtf]:-}" "${WALL[tesmo_read]:-}" ">= 5" "r >= 5"
