#!/usr/bin/env bash
# Installs the Debian packages Zorvan needs to build, run and test; skips what is there.
set -euo pipefail
packages=(
  g++ cmake make pkg-config clang-format libxcb1-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libfontconfig-dev liblcms2-dev
  fonts-noto-cjk fonts-wqy-microhei fonts-liberation2 qt6-translations-l10n
  xvfb xauth xdotool openbox imagemagick wmctrl x11-utils x11-xserver-utils
  dbus-daemon at-spi2-core python3-pyatspi
  qt6-wayland weston # the viewer as a Wayland client, and the compositor of its Wayland test
  dpkg-dev lintian appstream man-db
  feh nsxiv libxtst-dev # the benchmarks' reference viewers and keyboard driver
  fuse3 python3-fusepy # the slow share of the tests and benchmarks (tests/support/slowfs.py)
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
