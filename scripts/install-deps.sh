#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running cad2tiff need.
# Idempotent: when every package is already present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libtiff-dev libjpeg62-turbo-dev libpng-dev libgif-dev zlib1g-dev libexpat1-dev
  libcairo2-dev libfreetype-dev libfontconfig-dev libzip-dev
  librecad-data fonts-dejavu-core fonts-wqy-microhei fonts-liberation2
  libwmf-bin emf2svg  # independent WMF and EMF readers for the metafile tests
  locales  # localedef: the code-page tests generate a single-byte locale
  python3-ezdxf gdal-bin pstoedit  # independent DXF writers of the writer corpus tests
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
