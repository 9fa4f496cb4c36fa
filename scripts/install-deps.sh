#!/usr/bin/env bash
# Installs whatever of the build and test dependencies is missing (Debian 12).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5xml5 qt5-image-formats-plugins
  libopencv-dev libexiv2-dev libcfitsio-dev libtiff-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev
  exiv2 ffmpeg libcfitsio-bin fitsverify imagemagick xvfb xauth libx11-dev
  # Glyphs for the Japanese, Korean, Chinese and Thai interface texts.
  fonts-noto-cjk fonts-thai-tlwg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
