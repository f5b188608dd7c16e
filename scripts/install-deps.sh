#!/usr/bin/env bash
# Installs every Debian 12 package ORVE needs to build, run and test. Safe to run again.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PKGS=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-svg-dev qt6-qpa-plugins qt6-translations-l10n
  libgl-dev libglx-dev libxkbcommon-dev
  libespeak-ng-dev espeak-ng-data espeak-ng
  libhyphen-dev hyphen-it hyphen-en-us hyphen-en-gb
  festival festival-dev libsamplerate0-dev
  festvox-italp16k festvox-itapc16k festvox-kallpc16k festvox-kdlpc16k festvox-us-slt-hts
  libmp3lame-dev lame
  libicu-dev libglib2.0-dev
  libpoppler-qt6-dev poppler-utils qpdf
  libzip-dev unzip
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-ita tesseract-ocr-osd qt6-image-formats-plugins
  libpulse-dev pulseaudio pulseaudio-utils
  pipewire pipewire-pulse wireplumber dbus-daemon
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  sox libsox-fmt-mp3 mpg123
  xvfb xauth x11-utils imagemagick xdotool
  fonts-dejavu-core fonts-opendyslexic
  sed time ccache clang-format stress-ng
  file lintian desktop-file-utils appstream man-db
)
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${PKGS[@]}"
