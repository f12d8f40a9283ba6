#!/bin/sh
# Fuzzes the parsers: builds the libFuzzer programs with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer (coverage in every library)
# and runs every target, or one, for SECONDS each (default 600).
#
#   scripts/fuzz.sh [TARGET] [SECONDS]
#
# TARGET is a fuzz/<name>.cpp name (zip_archive). Environment: FUZZ_DIR, the
# build folder (build-fuzz); FUZZ_JOBS, targets run at once (1).
# New corpus entries are kept in FUZZ_DIR/corpus/TARGET/ (the seeds under
# fuzz/corpus/ are only read); a finding is kept with its input in
# FUZZ_DIR/findings/TARGET/; the log of each run in FUZZ_DIR/logs/. The
# status is non-zero when a target found something. Not part of CI.
set -e
self="$(cd "$(dirname "$0")" && pwd)/fuzz.sh"
cd "$(dirname "$0")/.."
dir="${FUZZ_DIR:-build-fuzz}"

# One target, already built: fuzz it and print its line of the summary.
if [ "$1" = "--run-one" ]; then
  t=$2
  seconds=$3
  prog="$dir/fuzz/fuzz_$t"
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t" "$dir/logs"
  log="$dir/logs/$t.log"
  # Leaks matter to the targets that load again in-process; a slow input is
  # not a finding below the 10 s time-out.
  "$prog" -runs=0 "fuzz/corpus/$t" >"$dir/logs/$t.seeds.log" 2>&1 || true
  status=0
  "$prog" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" \
    "$dir/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  stats() { grep -a -E '^#[0-9]+[[:space:]]+(INITED|DONE|NEW|REDUCE|pulse)' "$1" | tail -n 1 |
    sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/cov \1 ft \2 corp \3/'; }
  found=$(find "$dir/findings/$t" -type f | wc -l)
  printf '%-18s seeds: %-28s after %ss: %-28s kept %s, findings %s%s\n' "$t" \
    "$(stats "$dir/logs/$t.seeds.log")" "$seconds" "$(stats "$log")" \
    "$(find "$dir/corpus/$t" -type f | wc -l)" "$found" \
    "$([ "$status" -ne 0 ] && echo " (status $status, see $log)")"
  [ "$status" -eq 0 ] && [ "$found" -eq 0 ]
  exit
fi

target=""
seconds=600
case "$1" in
  "") ;;
  *[!0-9]*) target=$1; seconds=${2:-600} ;;
  *) seconds=$1 ;;
esac
targets=$(ls fuzz/*.cpp | sed 's|fuzz/||; s|\.cpp$||')
if [ -n "$target" ]; then
  [ -f "fuzz/$target.cpp" ] || { echo "no fuzz target $target (fuzz/*.cpp)" >&2; exit 2; }
  targets=$target
fi

# clang and the libFuzzer runtime, from the distribution (the normal build
# needs neither).
probe() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$dir/probe" >/dev/null 2>&1
}
mkdir -p "$dir"
if ! probe; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  rt=libclang-rt-dev
  apt-cache show "$rt" >/dev/null 2>&1 || rt=libclang-rt-14-dev
  apt-get install -y --no-install-recommends clang "$rt"
  probe || { echo "clang cannot build a libFuzzer program" >&2; exit 2; }
fi
rm -f "$dir/probe"

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZ8_SANITIZE=ON -DZ8_LIBFUZZER=ON -DZ8_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target $(printf 'fuzz_%s ' $targets)

echo "fuzzing $(echo $targets | wc -w) target(s) for ${seconds}s each, ${FUZZ_JOBS:-1} at once"
printf '%s\n' $targets | xargs -P "${FUZZ_JOBS:-1}" -I{} sh "$self" --run-one {} "$seconds" |
  tee "$dir/summary.txt"
! grep -q -E 'findings [1-9]|status' "$dir/summary.txt"
