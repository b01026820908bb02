#!/usr/bin/env bash
# Installs what the build needs (Debian packages) and configures the build directory.
# Idempotent: packages already present are not fetched again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6sql6-sqlite libgl-dev
          libgtest-dev googletest
          # Qt's own dialog texts (buttons, file dialogs) in the console's languages
          qt6-translations-l10n
          # installing and packaging: desktop entry and AppStream checks, .deb dependencies
          # (dpkg-shlibdeps needs dpkg-dev and file), manual pages, a port held busy in tests
          desktop-file-utils appstream dpkg-dev file man-db util-linux)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
