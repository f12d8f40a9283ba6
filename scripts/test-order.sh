#!/bin/sh
# Runs every test program of a built tree whole, its cases shuffled, to catch
# cases that pass only in their own process or in their usual order (CTest
# starts one process a case, so it never sees that).
#
#   scripts/test-order.sh BUILD [--seeds "S ..."] [--repeat N] [--jobs N]
#
# Each program runs once per seed (default: one seed from the clock, printed,
# so a failure can be run again with --seeds), N times over (--gtest_repeat,
# default 1). Logs go to BUILD/test-order/. Exit status 1 names the programs,
# seeds and cases that failed.
set -e
cd "$(dirname "$0")/.."
build="$1"
[ -n "$build" ] && shift || { echo "usage: $0 BUILD [--seeds \"S ...\"] [--repeat N] [--jobs N]" >&2; exit 2; }
seeds="$(( $(date +%s) % 99991 + 1 ))"
repeat=1
jobs="$(nproc)"
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
done
build="$(cd "$build" && pwd)"
list="$build/test-programs.txt"
[ -f "$list" ] || { echo "$0: no $list (configure and build the tree first)" >&2; exit 2; }

# The inputs CTest builds once a run for the cases that read them.
ctest --test-dir "$build" -R '^z8_test_(disc|physics)$' --output-on-failure >/dev/null
export Z8_TEST_DISC="$build/test_disc" Z8_TEST_PHYSICS="$build/test_physics"

out="$build/test-order"
rm -rf "$out"
mkdir -p "$out"
programs="$(wc -l <"$list")"
echo "test-order: $programs programs, seeds $seeds, repeat $repeat"

# One job a program and seed, by line number, so that paths may hold blanks.
export Z8_ORDER_LIST="$list" Z8_ORDER_OUT="$out" Z8_ORDER_REPEAT="$repeat"
for seed in $seeds; do
  n=1
  while [ "$n" -le "$programs" ]; do
    echo "$n $seed"
    n=$((n + 1))
  done
done | xargs -P "$jobs" -L 1 sh -c '
  line="$(sed -n "${1}p" "$Z8_ORDER_LIST")"
  tab="$(printf "\t")"
  program="${line%%"$tab"*}"
  dir="${line#*"$tab"}"
  log="$Z8_ORDER_OUT/$(basename "$program")-$2.log"
  if ! (cd "$dir" && timeout 1200 "$program" --gtest_shuffle --gtest_random_seed="$2" \
          --gtest_repeat="$Z8_ORDER_REPEAT") >"$log" 2>&1; then
    echo "$(basename "$program") seed $2: failed (log $log)"
    if grep -q "^\[  FAILED  \] [A-Za-z]" "$log"; then
      grep "^\[  FAILED  \] [A-Za-z]" "$log" | grep -v " ms)$" | sort -u | sed "s/^/  /"
    else
      tail -n 5 "$log" | sed "s/^/  /"  # it did not end normally
    fi
    touch "$Z8_ORDER_OUT/failed"
  fi
' sh || true

if [ -e "$out/failed" ]; then
  echo "test-order: failures above"
  exit 1
fi
echo "test-order: every program passed"
