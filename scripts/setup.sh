#!/usr/bin/env bash
# Shared by scripts/run and scripts/test: installs what is missing on a Debian 12 machine
# and configures and builds the editor in build/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Packages to build and run the editor.
BUILD_PACKAGES=(cmake g++ make qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n
  libgl1-mesa-dev locales fonts-dejavu-core xdg-utils
  libgsf-1-dev libwmf-dev libemf2svg-dev libuemf-dev libjpeg-dev pkg-config libenchant-2-dev hunspell-fr
  fonts-noto-cjk fonts-crosextra-carlito fonts-crosextra-caladea fonts-liberation2 fonts-liberation)
# Extra packages the tests need: peers (Draw draws the metafile references), the print queue,
# sanitizers and fuzzing.
TEST_PACKAGES=(clang libclang-rt-14-dev libreoffice-writer-nogui libreoffice-draw-nogui abiword unrtf cups cups-client
  cups-bsd printer-driver-cups-pdf poppler-utils xvfb xauth xclip openbox xdotool imagemagick linux-perf)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

ensure_french_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
    as_root sed -i 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
  fi
}

configure_and_build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
