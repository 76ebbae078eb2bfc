#!/usr/bin/env bash
# Starts engines together on one new ledger, many times over, while every
# processor is kept busy: the races of two programs started at the same
# moment (one making the ledger while the other opens it) show only now and
# then, so the suite's few starts cannot rule them out.
#   1. the crash test's case IndexCrash.TwoFirstIndexesAtOnceLeaveTheLedgerOfOne
#      (ten pairs of first indexes 0 to 100 ms apart), RUNS times, PARALLEL
#      copies at once;
#   2. the programs themselves (the tray program and tokvane-headless, two
#      of either, 0 to 30 ms apart, on a new and on an existing ledger):
#      ProgramsStartedTogether, PROGRAM_RUNS times.
# Prints how many runs passed; the logs of any that failed are kept.
#
#   bench/run-startup-stress.sh [BUILD_DIR]
#
# BUILD_DIR holds a build with the tests (default: build beside this
# script's folder). RUNS (200), PARALLEL (3) and PROGRAM_RUNS (10) set the
# counts; LOAD (the number of processors) how many busy loops run meanwhile.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${RUNS:-200}
parallel=${PARALLEL:-3}
program_runs=${PROGRAM_RUNS:-10}
load=${LOAD:-$(nproc)}
crash=$build/tests/crash/tokvane_crash_tests
programs=$build/tests/crash/tokvane_programs_tests
needed=("$crash")
[ "$program_runs" -eq 0 ] || needed+=("$programs")
for program in "${needed[@]}"; do
  [ -x "$program" ] || { echo "missing $program: build the targets tokvane_crash_tests and tokvane_programs_tests" >&2; exit 1; }
done
logs=$(mktemp -d /tmp/tokvane-startup-stress.XXXXXX)
export TZ=${TZ:-America/Los_Angeles}

busy=()
for _ in $(seq "$load"); do
  sh -c 'while :; do :; done' &
  busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT
echo "$load busy loops; load average $(cut -d' ' -f1-3 /proc/loadavg)"

run_case() {
  local n=$1
  if "$crash" --gtest_filter=IndexCrash.TwoFirstIndexesAtOnceLeaveTheLedgerOfOne >"$logs/crash-$n.log" 2>&1; then
    rm -f "$logs/crash-$n.log"
    echo pass
  else
    echo fail
  fi
}
export -f run_case
export crash logs

start=$(date +%s)
results=$(seq "$runs" | xargs -P "$parallel" -I{} bash -c 'run_case {}')
passed=$(grep -c '^pass$' <<<"$results" || true)
echo "IndexCrash.TwoFirstIndexesAtOnceLeaveTheLedgerOfOne: $passed of $runs passed" \
  "($parallel at once, $(( $(date +%s) - start )) s)"

start=$(date +%s)
program_passed=0
for n in $(seq "$program_runs"); do
  if "$programs" --gtest_filter='ProgramsStartedTogether.*' >"$logs/programs-$n.log" 2>&1; then
    rm -f "$logs/programs-$n.log"
    program_passed=$((program_passed + 1))
  fi
done
echo "ProgramsStartedTogether: $program_passed of $program_runs passed ($(( $(date +%s) - start )) s)"
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$passed" -ne "$runs" ] || [ "$program_passed" -ne "$program_runs" ]; then
  echo "logs of the failed runs: $logs"
  exit 1
fi
rmdir "$logs"
