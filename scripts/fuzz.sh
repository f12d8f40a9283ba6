#!/bin/sh
# Fuzzes the parsers: builds the libFuzzer programs with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer (coverage in every library)
# and runs every target, or one, for SECONDS each (default 600).
#
#   scripts/fuzz.sh [TARGET] [SECONDS]
#
# TARGET is a fuzz/<name>.cpp name (zip_archive). Environment: FUZZ_DIR, the
# build folder (build-fuzz); FUZZ_JOBS, targets run at once (1);
# FUZZ_KEEP_GOING=1, keep fuzzing a target after a finding (libFuzzer's fork
# mode, crashes, time-outs and memory limits ignored: each finding is kept and
# the run goes on to its end).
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
  # A slow input is not a finding below the 10 s time-out. The game's console
  # (standard output) is closed: every fatal error of a damaged input would
  # print its report there. The harness checks each run for leaks itself
  # (fuzz/runner/fuzz_leaks.cpp); libFuzzer's own check would run every
  # input that ended in a fatal error twice and scan the heap.
  "$prog" -runs=0 -close_fd_mask=1 -detect_leaks=0 "fuzz/corpus/$t" >"$dir/logs/$t.seeds.log" 2>&1 || true
  mode=""
  [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && mode="-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1"
  status=0
  # shellcheck disable=SC2086
  "$prog" $mode -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -close_fd_mask=1 -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" \
    "$dir/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  # The last status line: "#N ... cov: C ft: F corp: K" (in fork mode "#N: cov: C ft: F corp: K").
  stats() { grep -a -E '^#[0-9]+:?[[:space:]]+(INITED|DONE|NEW|REDUCE|pulse|cov:)' "$1" | tail -n 1 |
    sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/cov \1 ft \2 corp \3/'; }
  # Inputs a second: libFuzzer's final figure, or in fork mode the runs of the
  # last status line over its time.
  rate() {
    r=$(grep -a 'stat::average_exec_per_sec' "$1" | tail -n 1 | awk '{print $2}')
    [ -n "$r" ] || r=$(grep -a -E '^#[0-9]+: cov:' "$1" | tail -n 1 |
      sed -E 's/^#([0-9]+):.* time: ([0-9]+)s.*/\1 \2/' | awk '$2 > 0 {printf "%d", $1 / $2}')
    echo "${r:-?}"
  }
  found=$(find "$dir/findings/$t" -type f | wc -l)
  printf '%-20s seeds: %-28s after %ss: %-28s %7s inputs/s, kept %s, findings %s%s\n' "$t" \
    "$(stats "$dir/logs/$t.seeds.log")" "$seconds" "$(stats "$log")" "$(rate "$log")" \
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
