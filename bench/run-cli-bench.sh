#!/usr/bin/env bash
# Times the command line as whole processes, from their start to their end
# (tokvane-cli-bench), beside /bin/true, the cost of starting any process:
#   1. `tokvane status` (and --format waybar) over a snapshot of three
#      providers (target: at most 10 ms);
#   2. `tokvane report daily` over the last 90 days of the ledger of the
#      history benchmark's home of three years, as `--since 90d` reads them
#      on that home's last day (table and JSON; target: at most 30 ms);
#   3. the same with every machine's rows, and `tokvane report machines`,
#      with twenty other machines' files of those 90 days in the shared
#      folder;
# and says which libraries `tokvane status` loads (ldd, LD_DEBUG=statistics).
#
#   bench/run-cli-bench.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR: a Release build with the benchmarks (default build-release,
# `make bench`); WORK_DIR holds the home (home-years/, shared with
# run-side-by-side.sh and kept between runs) and the ledger. YEARS_BYTES,
# YEARS_DAYS, YEARS_MODELS and SEED set the home as run-side-by-side.sh does;
# RUNS the runs of each command (default 200, 50 for reports).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
work=${2:-/tmp/tokvane-cli-bench}
runs=${RUNS:-200}
seed=${SEED:-1}
years_bytes=${YEARS_BYTES:-3000000000}
years_days=${YEARS_DAYS:-1095}
years_models=${YEARS_MODELS:-36}
bench=$build/bench/tokvane-cli-bench
tokvane=$build/bin/tokvane
for program in "$bench" "$tokvane" "$build/bench/tokvane-generate-log-tree" "$build/bench/tokvane-index-bench"; do
  [ -x "$program" ] || { echo "missing $program: build with the benchmarks (make bench)" >&2; exit 1; }
done

home=$work/home-years
data=$work/data
mkdir -p "$work" "$data/Tokvane" "$work/config"
if [ ! -d "$home" ]; then
  echo "writing $years_days days of logs with $years_models models under $home ..."
  "$build/bench/tokvane-generate-log-tree" --home "$home" --bytes "$years_bytes" --seed "$seed" --days "$years_days" \
    --models "$years_models" >/dev/null
fi
ledger=$data/Tokvane/usage.sqlite
if [ ! -f "$ledger" ]; then
  echo "reading it into $ledger ..."
  "$build/bench/tokvane-index-bench" --home "$home" --store "$ledger"
fi
export HOME=$home XDG_DATA_HOME=$data XDG_CONFIG_HOME=$work/config LC_ALL=C.UTF-8
snapshot=$data/K7QX4TLM2B.app.tokvane

echo "ledger: $(du -h "$ledger" | cut -f1), $(sqlite3 "$ledger" 'SELECT COUNT(*) FROM daily' 2>/dev/null || echo '?') daily rows"
echo "libraries tokvane loads:"
ldd "$tokvane" | sed 's/^/  /'
echo "dynamic loader at the start of tokvane status:"
LD_DEBUG=statistics "$tokvane" status 2>&1 >/dev/null | grep -E 'total startup time|time needed to load' | sed 's/^ *[0-9]*: */  /'

echo "whole runs (start to end), page cache warm:"
echo "  /bin/true                             $("$bench" --runs "$runs" -- /bin/true)"
echo "  tokvane status                        $("$bench" --runs "$runs" --snapshot-into "$snapshot" -- "$tokvane" status)"
echo "  tokvane status --format waybar        $("$bench" --runs "$runs" -- "$tokvane" status --format waybar)"
report_runs=$((runs / 4 > 0 ? runs / 4 : 1))
# The generated home ends on a fixed day: its last 90 days are the ones the
# report reads, whatever the clock says today (`--since 90d` on the day after
# the home's last one).
last=$(sqlite3 "$ledger" 'SELECT MAX(day) FROM daily')
first=$(date -u -d "$last -89 days" +%Y-%m-%d)
range=(--since "$first" --until "$last")
rows=$("$tokvane" report daily "${range[@]}" --format csv | tail -n +2 | wc -l)
echo "  tokvane report daily ${range[*]} ($rows rows):"
echo "    table                               $("$bench" --runs "$report_runs" -- "$tokvane" report daily "${range[@]}")"
echo "    json                                $("$bench" --runs "$report_runs" -- "$tokvane" report daily "${range[@]}" --format json)"
# What `--since 90d` costs today, when the home's days may all lie further back.
echo "  tokvane report daily --since 90d      $("$bench" --runs "$report_runs" -- "$tokvane" report daily --since 90d) ($("$tokvane" report daily --since 90d --format csv | tail -n +2 | wc -l) rows today)"
# Sharing on, with twenty other machines' files of the same 90 days (each
# as large as this ledger's) in the shared folder; the settings go again
# after, so that the runs above stay as they were.
settings=$work/config/app.tokvane/defaults.json
mkdir -p "$(dirname "$settings")"
printf '{"shareUsage": true, "shareFolder": "%s", "machineName": "bench"}\n' "$work/machines" > "$settings"
echo "  with 20 other machines' files of those 90 days in the shared folder:"
echo "    report daily --machines all         $("$bench" --runs "$report_runs" --machines-into "$work/machines" "$ledger" -- \
  "$tokvane" report daily "${range[@]}" --machines all)"
echo "    report machines                     $("$bench" --runs "$report_runs" -- "$tokvane" report machines "${range[@]}")"
rm -f "$settings"
echo "targets: status at most 10 ms, report at most 30 ms (median)"
