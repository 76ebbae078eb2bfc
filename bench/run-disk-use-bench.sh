#!/usr/bin/env bash
# Measures what the ledger takes on disk over a generated home with years of
# tool logs:
#   1. writes the tree (BYTES, default 1.5 GB, its sessions spread over DAYS,
#      default three years) unless it exists,
#   2. first full index into a fresh ledger, then a prune that keeps the last
#      RETAIN days (default 90) of the tree, then an idle spell of IDLE
#      seconds (default 60); the ledger file's and its write-ahead log's
#      sizes after each, against the bytes of the pages that hold data,
#   3. the same again with a second thread calling the store as the main
#      thread does (the longest one call took, during the first index and
#      during the prune with the giving back of pages that follows it).
#
#   bench/run-disk-use-bench.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR holds a Release build (default: build-release beside this
# script's folder); WORK_DIR receives the tree and the ledger (default: a
# new folder under /tmp). SEED sets the tree's seed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
work=${2:-$(mktemp -d /tmp/tokvane-disk-use-bench.XXXXXX)}
bytes=${BYTES:-1500000000}
days=${DAYS:-1095}
retain=${RETAIN:-90}
idle=${IDLE:-60}
seed=${SEED:-1}
generate=$build/bench/tokvane-generate-log-tree
bench=$build/bench/tokvane-index-bench
mkdir -p "$work"
home=$work/home
store=$work/usage.sqlite

for program in "$generate" "$bench"; do
  [ -x "$program" ] || { echo "missing $program: build the targets tokvane-index-bench and tokvane-generate-log-tree" >&2; exit 1; }
done

if [ ! -d "$home" ]; then
  echo "writing the log tree under $home ($bytes bytes over $days days) ..."
  "$generate" --home "$home" --bytes "$bytes" --seed "$seed" --days "$days" > "$work/tree.json"
  cat "$work/tree.json"
fi
# The tree's sessions end at 2026-01-01T00:00:00Z; the prune keeps the
# last $retain days before it.
cutoff=$(date -u -d "@$((1767225600 - retain * 86400))" +%Y-%m-%dT%H:%M:%SZ)

# Pulls a number out of a JSON text: $1 the key, or "$1.$2" inside object $1.
field() {
  if [ $# -eq 2 ]; then
    sed -E "s/.*\"$1\":\{[^}]*\"$2\":([0-9.]+).*/\1/"
  else
    sed -E "s/.*\"$1\":([0-9.]+).*/\1/"
  fi
}
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

run() {
  rm -f "$store" "$store-wal" "$store-shm"
  "$bench" --home "$home" --store "$store" --prune-before "$cutoff" --idle "$idle" "$@"
}

echo "first index, prune before $cutoff, idle ${idle} s:"
plain=$(run)
echo "  $plain"
echo "the same, the store called from another thread meanwhile:"
probed=$(run --probe-store)
echo "  $probed"

echo
echo "summary"
echo "  tree                 : $(echo "$plain" | field bytes) bytes read, $(echo "$plain" | field newEvents) events"
for stage in afterRun afterPrune afterIdle; do
  printf '  %-20s : file %s, log %s, data (used pages) %s\n' "$stage" \
    "$(mib "$(echo "$plain" | field "$stage" fileBytes)")" \
    "$(mib "$(echo "$plain" | field "$stage" logBytes)")" \
    "$(mib "$(echo "$plain" | field "$stage" usedBytes)")"
done
echo "  prune                : $(echo "$plain" | field pruneSeconds) s on the caller, settled after $(echo "$plain" | field settledSeconds) s"
probe_first=$(echo "$probed" | sed -E 's/,"afterRun".*//' | field longestStoreCallMs)
probe_prune=$(echo "$probed" | sed -E 's/.*"settledSeconds"//' | field longestStoreCallMs)
echo "  store call, longest  : ${probe_first} ms during the first index, ${probe_prune} ms during the prune and after"
echo "  work folder          : $work"
