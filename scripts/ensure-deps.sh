#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, but only those that are
# missing, so a machine that has everything is not touched (and needs no network).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-webengine-dev qt6-translations-l10n
  ruby3.1 ruby3.1-dev libsqlite3-dev sqlite3
  libopenal-dev libalut-dev
  libgtest-dev googletest libbenchmark-dev libfftw3-dev
  xvfb xauth fonts-liberation fonts-dejavu-core
  dbus at-spi2-core python3-pyatspi desktop-file-utils
  poppler-utils sox
  python3-numpy python3-scipy
  clang libclang-rt-14-dev
  clang-format-14
  lintian appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installiere fehlende Pakete: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
