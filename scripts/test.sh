#!/bin/sh
# Installs, builds and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs="$(nproc)"
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build/tools/z8tool build-data data build/disc
build/tools/z8tool build-data --check data build/disc
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
sh scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZ8_SANITIZE=ON -DZ8_BUILD_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
