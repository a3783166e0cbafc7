#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need.
# Idempotent: when every package is already present it only runs dpkg-query.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config bison ccache clang libclang-rt-14-dev clang-tidy clang-format
  # libraries linked into deliverables
  libboost-dev libboost-thread-dev libboost-system-dev libboost-filesystem-dev
  libboost-regex-dev libboost-date-time-dev
  libtbb-dev
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev-tools
  libicu-dev
  libgdal-dev gdal-bin gdal-data
  libproj-dev proj-bin proj-data
  # the CRS data generator only (libs/kprj/tools/crsdata); no deliverable links it
  libsqlite3-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libssl-dev libpugixml-dev
  # locale sources for the decimal-comma locale made below
  locales
  # tests and benchmarks (oracles and peers only)
  libgtest-dev libgmock-dev libbenchmark-dev
  libgeos-dev libgsl-dev libeigen3-dev liblapack-dev libopencv-dev libnova-dev
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ $(id -u) -ne 0 ]]; then
  SUDO=sudo
else
  SUDO=
fi

if ((${#missing[@]} > 0)); then
  echo "setup-deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A decimal-comma locale: the tests of the stored formats write and read
# them under it (and fail, rather than skip, under CI=true without it).
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup-deps: making the locale de_DE.UTF-8" >&2
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
