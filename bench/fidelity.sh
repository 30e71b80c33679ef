#!/bin/sh
# Fidelity benchmark: reads every .rtf file of the folders given with our reader and with
# LibreOffice (through flat ODF) and prints, per file and overall, the share of characters
# whose text agrees and whose bold, italic, underline, size, colour and alignment agree.
#   bench/fidelity.sh [BUILD_DIR] FOLDER...      (BUILD_DIR defaults to ./build)
set -eu
build=build
if [ $# -gt 0 ] && [ -x "$1/bench/fidelity" ]; then build=$1; shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [BUILD_DIR] FOLDER..." >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fidelity.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/lo"
# Copies with distinct names, so that files of the same name in two folders do not meet.
n=0
for dir in "$@"; do
  for f in "$dir"/*.rtf; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    cp "$f" "$work/in/$(printf %03d $n)-$(basename "$f")"
  done
done
[ "$n" -gt 0 ] || { echo "no .rtf file in $*" >&2; exit 1; }
HOME="$work" soffice "-env:UserInstallation=file://$work/profile" --headless --norestore \
  --convert-to fodt --outdir "$work/lo" "$work"/in/*.rtf >/dev/null 2>&1 || true
set --
for f in "$work"/in/*.rtf; do
  b=$(basename "$f" .rtf)
  set -- "$@" "$f" "$work/lo/$b.fodt"
done
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/fidelity" "$@"
