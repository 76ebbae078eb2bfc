#!/usr/bin/env bash
# Times the first index beside the most used command-line analyzer of the
# same logs, as whole processes, alternating, medians of RUNS (7) each:
#   1. the analyzer's daily report over the Claude part of the home,
#   2. our first index of the Claude part (a fresh ledger each run),
#   3. our first index of the whole home,
#   4. cat of the whole home's log files, page cache warm,
#   5. our run with nothing new over the whole home;
# then, over a home of three years with many models, our first index (median
# of YEARS_RUNS, 3) and its cost per event beside the 1 GB home's.
#
#   bench/run-side-by-side.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR holds a Release build with the benchmarks (default: build-release
# beside this script's folder, which `make bench` builds); WORK_DIR holds the
# homes and ledgers (default: a new folder under /tmp): its home/ is reused
# when there (run-index-bench.sh writes the same one), home-years/ too.
# BYTES and SEED set the 1 GB home; YEARS_BYTES, YEARS_DAYS and YEARS_MODELS
# the other (YEARS=0 leaves it out). The analyzer, the npm package ccusage
# with its native build for this platform, goes into a temporary folder
# that is removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
work=${2:-$(mktemp -d /tmp/tokvane-side-by-side.XXXXXX)}
runs=${RUNS:-7}
bytes=${BYTES:-1100000000}
seed=${SEED:-1}
years=${YEARS:-1}
years_bytes=${YEARS_BYTES:-3000000000}
years_days=${YEARS_DAYS:-1095}
years_models=${YEARS_MODELS:-36}
years_runs=${YEARS_RUNS:-3}
generate=$build/bench/tokvane-generate-log-tree
bench=$build/bench/tokvane-index-bench

for program in "$generate" "$bench"; do
  [ -x "$program" ] || { echo "missing $program: build the targets tokvane-index-bench and tokvane-generate-log-tree" >&2; exit 1; }
done
command -v npm > /dev/null || { echo "npm is needed to install the analyzer" >&2; exit 1; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
now_ns() { date +%s%N; }
field() { sed -E "s/.*\"$1\":([0-9.]+).*/\1/"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Runs the command, its output thrown away; prints its wall time in seconds.
timed() {
  local start
  start=$(now_ns)
  "$@" > /dev/null
  awk -v n="$(( $(now_ns) - start ))" 'BEGIN { printf "%.4f", n / 1e9 }'
}

# The analyzer: its native build for this platform, from the newest
# version that has one (the wrapper's newest version may not yet).
tools=$(mktemp -d /tmp/tokvane-analyzer.XXXXXX)
trap 'rm -rf "$tools"' EXIT
case "$(uname -m)" in
  x86_64) arch=x64 ;;
  aarch64 | arm64) arch=arm64 ;;
  *) echo "no native build of the analyzer for $(uname -m)" >&2; exit 1 ;;
esac
os=$(uname -s | tr '[:upper:]' '[:lower:]')
native=@ccusage/ccusage-$os-$arch
version=$(npm view "$native" version)
echo "installing ccusage $version ($native) into $tools ..."
npm install --prefix "$tools" --no-audit --no-fund --loglevel=error "ccusage@$version" > /dev/null
analyzer=$tools/node_modules/$native/bin/ccusage
[ -f "$analyzer" ] || { echo "the analyzer's native build did not install: $analyzer" >&2; exit 1; }
chmod +x "$analyzer"

echo "load average at start: $(load)"
mkdir -p "$work"
home=$work/home
if [ ! -d "$home" ]; then
  echo "writing the log tree under $home ..."
  "$generate" --home "$home" --bytes "$bytes" --seed "$seed" > "$work/tree.json"
fi
# The Claude part alone: a home holding only the Claude folder.
claude_home=$work/claude-home
mkdir -p "$claude_home"
ln -sfn "$home/.claude" "$claude_home/.claude"

{
  find "$home/.claude/projects" "$home/.codex/sessions" "$home/.codex/archived_sessions" \
    -name '.*' -prune -o -type f -name '*.jsonl' -print0 2>/dev/null
  find "$home/.grok/sessions" -name '.*' -prune -o -type f -name usage.json -print0 2>/dev/null
} > "$work/files.list"
files=$(tr -cd '\0' < "$work/files.list" | wc -c)
total=$(xargs -0 cat < "$work/files.list" | wc -c)
claude_bytes=$(find "$home/.claude/projects" -type f -name '*.jsonl' -print0 | xargs -0 cat | wc -c)
echo "tree: $files log files, $total bytes (Claude: $claude_bytes bytes)"

claude_store=$work/side-claude.sqlite
whole_store=$work/side-whole.sqlite
idle_store=$work/side-idle.sqlite
fresh() { rm -f "$1" "$1-wal" "$1-shm"; }
analyze() { HOME=$claude_home CLAUDE_CONFIG_DIR=$home/.claude "$analyzer" claude daily --offline --json; }
ours_claude() { fresh "$claude_store"; "$bench" --home "$claude_home" --store "$claude_store"; }
ours_whole() { fresh "$whole_store"; "$bench" --home "$home" --store "$whole_store"; }
cat_all() { xargs -0 cat < "$work/files.list"; }
nothing_new() { "$bench" --home "$home" --store "$idle_store"; }

# Warm the page cache, check that the analyzer reads the logs, and fill the
# ledger that the runs with nothing new read.
cat_all > /dev/null
days=$(analyze | grep -c '"date"' || true)
echo "the analyzer's daily report: $days days"
fresh "$idle_store"
nothing_new > /dev/null

declare -a t_analyzer t_claude t_whole t_cat t_idle
echo "$runs rounds, alternating, load $(load):"
for round in $(seq 1 "$runs"); do
  t_analyzer+=("$(timed analyze)")
  t_claude+=("$(timed ours_claude)")
  t_whole+=("$(timed ours_whole)")
  t_cat+=("$(timed cat_all)")
  t_idle+=("$(timed nothing_new)")
  echo "  round $round: analyzer ${t_analyzer[-1]} s, ours Claude ${t_claude[-1]} s, ours whole ${t_whole[-1]} s," \
    "cat ${t_cat[-1]} s, nothing new ${t_idle[-1]} s (load $(load))"
done
m_analyzer=$(printf '%s\n' "${t_analyzer[@]}" | median)
m_claude=$(printf '%s\n' "${t_claude[@]}" | median)
m_whole=$(printf '%s\n' "${t_whole[@]}" | median)
m_cat=$(printf '%s\n' "${t_cat[@]}" | median)
m_idle=$(printf '%s\n' "${t_idle[@]}" | median)
run=$(ours_whole)
events=$(echo "$run" | field newEvents)
claude_events=$(ours_claude | field newEvents)
per_event=$(awk -v s="$m_whole" -v n="$events" 'BEGIN { printf "%.2f", s / n * 1e6 }')

echo
echo "summary, medians of $runs (load average now: $(load))"
echo "  analyzer, Claude daily    : ${m_analyzer} s"
echo "  ours, Claude first index  : ${m_claude} s = $(ratio "$m_claude" "$m_analyzer") x the analyzer ($claude_events events)"
echo "  ours, whole first index   : ${m_whole} s = $(ratio "$m_whole" "$m_cat") x cat ($events events, ${per_event} us per event)"
echo "  cat of the whole home     : ${m_cat} s"
echo "  ours, nothing new         : $(awk -v s="$m_idle" 'BEGIN { printf "%.1f", s * 1000 }') ms"

if [ "$years" != 0 ]; then
  years_home=$work/home-years
  if [ ! -d "$years_home" ]; then
    echo "writing $years_days days of logs with $years_models models under $years_home ..."
    "$generate" --home "$years_home" --bytes "$years_bytes" --seed "$seed" --days "$years_days" \
      --models "$years_models" > "$work/tree-years.json"
  fi
  years_store=$work/side-years.sqlite
  find "$years_home" -type f -print0 | xargs -0 cat > /dev/null
  declare -a t_years
  for _ in $(seq 1 "$years_runs"); do
    fresh "$years_store"
    start=$(now_ns)
    run=$("$bench" --home "$years_home" --store "$years_store")
    t_years+=("$(awk -v n="$(( $(now_ns) - start ))" 'BEGIN { printf "%.4f", n / 1e9 }')")
    echo "  $run (process ${t_years[-1]} s, load $(load))"
  done
  m_years=$(printf '%s\n' "${t_years[@]}" | median)
  years_events=$(echo "$run" | field newEvents)
  years_files=$(find "$years_home" -type f \( -name '*.jsonl' -o -name usage.json \) | wc -l)
  years_per_event=$(awk -v s="$m_years" -v n="$years_events" 'BEGIN { printf "%.2f", s / n * 1e6 }')
  echo "  years home, first index   : ${m_years} s (median of $years_runs), $years_files files, $years_events events," \
    "${years_per_event} us per event = $(ratio "$years_per_event" "$per_event") x the 1 GB home's"
fi
echo "  work folder               : $work"
