#!/usr/bin/env bash
# The editor timed as its user sees it, on documents of 1, 10, 50 and 100 MB: each run starts
# the program with the file on its command line under Xvfb and a window manager, and
# screen_watch grabs the screen every 20 ms: first text shown and the screen settled (the whole
# file in), counted from the process's start, Ctrl+End answered, counted from the key (sent
# once the first screen has stood still for half a second), and the program's peak memory, in
# MB and as a multiple of the file's size. AbiWord's conversion of the same file to text
# (abiword --to=txt, once per file; SKIP_ABIWORD=1 leaves it out, ABIWORD_TIMEOUT bounds it,
# default 900 s) is timed in the same run as the yardstick, with a twentieth of it beside.
#
#   bench/run-first-screen.sh [file.rtf ...]
#
# BUILD names the build folder (default: build/); tesmo, bench_rtf and screen_watch must be built
# there. TESMO names the program to time (default: BUILD/tesmo). Without files, the documents
# are made in BUILD/bench/first-screen/ (and kept): the 1 MB one written by LibreOffice from
# plain text, the others bench_rtf's 20,000-paragraph document (LibreOffice-written when it is
# installed) with its paragraphs repeated up to the size, then documents of short formatted
# paragraphs (mixed bold, italic and colours, a list every fifty paragraphs; LibreOffice-written)
# repeated up to 10, 50 and 100 MB. Each file is read once before each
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
  short="$DIR/short-paragraphs.rtf"
  if [ ! -f "$short" ]; then
    # 5,000 short paragraphs of a few formatted words each, three list items every fifty.
    python3 - "$DIR/short-paragraphs.html" <<'PY'
import random, sys
random.seed(7)
words = "le rapport annuel présente les résultats des équipes dont engagement mérite être salué cette année".split()
styles = [("", ""), ("<b>", "</b>"), ("<i>", "</i>"), ('<span style="color:#c00000">', "</span>"),
          ('<span style="color:#0050a0">', "</span>"), ("<b><i>", "</i></b>"), ('<b style="color:#207020">', "</b>")]
out = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>short</title></head><body>\n']
for p in range(5000):
    spans = []
    for s in range(random.randint(2, 4)):
        o, c = styles[0] if s % 2 == 0 else random.choice(styles[1:])
        spans.append(o + " ".join(random.choice(words) for _ in range(random.randint(1, 3))) + " " + c)
    out.append("<p>" + "".join(spans) + "%d.</p>\n" % p)
    if p % 50 == 49:
        tag = "ul" if p % 100 == 49 else "ol"
        out.append("<%s>" % tag + "".join("<li>élément <b>%d</b> de la liste</li>" % i for i in range(3)) + "</%s>\n" % tag)
out.append("</body></html>\n")
open(sys.argv[1], "w", encoding="utf-8").write("".join(out))
PY
    soffice --headless --convert-to "rtf:Rich Text Format" --outdir "$DIR" "$DIR/short-paragraphs.html" >/dev/null 2>&1
  fi
  for name in doc-10MB:10:"$base" doc-50MB:50:"$base" doc-100MB:100:"$base" \
      short-10MB:10:"$short" short-50MB:50:"$short" short-100MB:100:"$short"; do
    out="$DIR/${name%%:*}.rtf"
    size="${name#*:}"
    from="${size#*:}"
    size="${size%%:*}"
    [ -f "$out" ] && continue
    # The header up to the line of the first paragraph, then the paragraphs again and again.
    python3 - "$from" "$out" "$size" <<'PY'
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
  FILES=("$DIR/doc-1MB.rtf" "$DIR/doc-10MB.rtf" "$DIR/doc-50MB.rtf" "$DIR/doc-100MB.rtf"
         "$DIR/short-10MB.rtf" "$DIR/short-50MB.rtf" "$DIR/short-100MB.rtf")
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
printf '%-15s %6s %11s %11s %11s %15s %13s %11s\n' file MB "first text" "Ctrl+End" settled "peak memory" "AbiWord txt" "AbiWord/20"
for file in "${FILES[@]}"; do
  first=() key=() settled=() memory=()
  for ((run = 0; run < RUNS; ++run)); do
    cat "$file" >/dev/null # from the page cache, as the program meets it the second time
    out=$("$BUILD/bench/screen_watch" -- "$TESMO" "$file")
    first+=("$(sed -n 's/^first text \([0-9-]*\) ms/\1/p' <<<"$out")")
    key+=("$(sed -n 's/^ctrl+end \([0-9-]*\) ms after.*/\1/p' <<<"$out")")
    settled+=("$(sed -n 's/^settled \([0-9-]*\) ms/\1/p' <<<"$out")")
    memory+=("$(sed -n 's/^peak memory \([0-9.]*\) MB/\1/p' <<<"$out")")
  done
  abi=- twentieth=-
  if [ -z "${SKIP_ABIWORD:-}" ] && command -v abiword >/dev/null; then
    t0=$(date +%s%N)
    if timeout "${ABIWORD_TIMEOUT:-900}" abiword --to=txt -o "$DIR/abiword-out.txt" "$file" >/dev/null 2>&1; then
      abi="$((($(date +%s%N) - t0) / 1000000)) ms"
      twentieth="$((($(date +%s%N) - t0) / 20000000)) ms"
    else
      abi="> ${ABIWORD_TIMEOUT:-900} s"
    fi
  fi
  mb="$(awk -v b="$(stat -c %s "$file")" 'BEGIN { print b / 1e6 }')"
  peak="$(printf '%s\n' "${memory[@]}" | best)"
  printf '%-15s %6.1f %8s ms %8s ms %8s ms %6s MB %5sx %13s %11s\n' "$(basename "$file")" "$mb" \
    "$(printf '%s\n' "${first[@]}" | best)" "$(printf '%s\n' "${key[@]}" | best)" \
    "$(printf '%s\n' "${settled[@]}" | best)" "$peak" "$(awk -v p="$peak" -v m="$mb" 'BEGIN { printf "%.2f", p / m }')" \
    "$abi" "$twentieth"
done
