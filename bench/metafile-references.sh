#!/usr/bin/env bash
# Makes the reference drawings of the metafile fixtures: LibreOffice draws each X.wmf / X.emf
# on a page, and metafile_agreement --crop cuts the picture out as X.png beside it.
#   bench/metafile-references.sh BUILD_DIR DATA_DIR
set -euo pipefail
build=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/pages"
shopt -s nullglob
soffice --headless --convert-to png --outdir "$work/pages" "$data"/*.wmf "$data"/*.emf >/dev/null 2>&1
for f in "$data"/*.wmf "$data"/*.emf; do
  base=$(basename "${f%.*}")
  QT_QPA_PLATFORM=offscreen "$build/bench/metafile_agreement" --crop "$work/pages/$base.png" "$f" "$data/$base.png" ||
    echo "no reference for $f"
done
