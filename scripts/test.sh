#!/bin/sh
# Installs, builds and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Flags chosen for a short run: the optimised tree carries no debug
# information (it costs half of every compile) and compiles the test sources
# themselves at -O0 (the code under test stays -O2; optimising the test
# sources took most of that tree's build); the sanitizer tree optimises the
# code under test a little (-O1, the usual sanitizer setting, several times
# faster than -O0), also compiles the tests at -O0, and keeps line tables so
# that reports name the files and lines of the code under test. The test
# sources themselves carry no debug information there: their line tables cost
# an eighth of their compile, and a report still names the test's function
# (and the test framework its file and line). The sanitizer tree is built with clang:
# it compiles the instrumented code in about two thirds of GCC's time, and a
# second compiler sees what the first lets pass.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs="$(nproc)"
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" -DZ8_TEST_FLAGS=-O0
build/tools/z8tool build-data data build/disc
build/tools/z8tool build-data --check data build/disc
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
# Each program once more, whole and its cases shuffled (about 40 s with two jobs
# here): CTest runs one case a process, which hides cases that depend on
# what ran before them.
sh scripts/test-order.sh build --jobs "$jobs"
CC=clang CXX=clang++ sh scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZ8_SANITIZE=ON -DZ8_BUILD_BENCHMARKS=OFF \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DZ8_TEST_FLAGS=-O0 -g0"
# Under the sanitizers every program runs whole, its cases shuffled: the same
# cases as the optimised tree's one-process-a-case run, in about half the time
# (an instrumented process's start-up is paid once a program, not once a
# case). The tests that are not a program's cases (names without a dot, less
# the shared inputs test-order.sh builds itself) run through CTest.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sh scripts/test-order.sh build-asan --jobs "$jobs"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" -E '[.]|^z8_test_(disc|physics)$'
