#!/usr/bin/env bash
# Installs the Debian packages that building and testing Brimwell needs.
# Idempotent: packages already present are left alone, and the package lists
# are refreshed only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ clang libclang-rt-dev lld pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libasio-dev libssl-dev libicu-dev libplist-dev
  libcurl4-openssl-dev libexpat1-dev
  libglib2.0-bin libglib2.0-dev gvfs dbus-daemon dbus procps iproute2
  libsecret-1-dev gnome-keyring
  btrfs-progs xfsprogs
  qt6-base-dev
  xvfb
  fonts-dejavu-core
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
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
