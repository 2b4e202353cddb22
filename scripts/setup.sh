#!/usr/bin/env bash
# Installs the Debian packages this project needs, only those that are missing.
# Runs as root (as on a fresh machine) or through sudo.
set -euo pipefail

packages=(
  g++ cmake make pkg-config ninja-build ccache git ca-certificates curl
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libfmt-dev libglm-dev libtbb-dev
  libzip-dev zipcmp zipmerge ziptool libfribidi-dev libfreetype-dev libharfbuzz-dev
  libpng-dev libboost-stacktrace-dev libcpp-httplib-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-core fonts-droid-fallback fonts-dejavu-core
  clang libclang-rt-14-dev
  nginx-light
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages are installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
  SUDO=sudo
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
