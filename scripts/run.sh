#!/bin/sh
# Installs, builds, lays out the disc and runs the demo headless.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if build/tools/z8tool help 2>/dev/null | grep -q ' build-data'; then
  build/tools/z8tool build-data data build/disc
fi
exec build/app/z8demo "$@"
