#!/bin/sh
# Installs what building and testing need on a Debian machine (run as root).
set -e
PKGS="build-essential cmake ninja-build pkg-config zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev libpng-dev ccache libfreetype-dev fonts-dejavu-core lld clang libclang-rt-dev libavcodec-dev"
missing=""
for p in $PKGS; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends $missing
fi
