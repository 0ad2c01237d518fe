#!/usr/bin/env bash
# Measures an older commit and this tree side by side, in one run on one
# machine: reads through libOPCbind (bench_opcbind_read) and one CAN line
# polling at CycleTime 0 (bench_server_line, bench/run-server-bench.sh), the
# old and the new build taking turns, BENCH_ROUNDS (default 3) times.
#   bash bench/run-comparison.sh <old commit> [build dir]     (default: build)
# The old commit is taken from `git archive` into <build dir>-old-src and
# built in <build dir>-old; both are measured by the benchmark programs of
# this tree. BENCH_JOBS (default: every core) sets the jobs of the builds.
# BENCH_OVERVIEW=1 measures instead the client's busiest refresh tick with the
# overview open on 8 and on 64 modules of 32 channels
# (bench_client_overview_pass; BENCH_PASSES module passes each).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old_commit="${1:?usage: run-comparison.sh <old commit> [build dir]}"
build="$(realpath -m "${2:-$root/build}")"
old_build="$build-old"
rounds="${BENCH_ROUNDS:-3}"
targets=(vornOPCServer vornsim vornpcan3 OPCbind bench_server_line bench_opcbind_read)
overview="${BENCH_OVERVIEW:-0}"
[ "$overview" = 1 ] && targets=(vornOPCServer vornsim vornpcan3 OPCbind bench_client_overview_pass)

old_source="$build-old-src"
rm -rf "$old_source"
mkdir -p "$old_source"
git -C "$root" archive "$old_commit" | tar -x -C "$old_source"
cp "$root/bench/OpcbindReadBench.cpp" "$old_source/bench/"   # the same read benchmark for both
if [ "$overview" = 1 ]; then   # and the same overview benchmark
  cp "$root/bench/OverviewPassBench.cpp" "$root/bench/CMakeLists.txt" "$old_source/bench/"
fi

for pair in "$root:$build" "$old_source:$old_build"; do
  src="${pair%%:*}" dir="${pair#*:}"
  [ -f "$dir/CMakeCache.txt" ] || cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" -j "${BENCH_JOBS:-$(nproc)}" --target "${targets[@]}" >/dev/null
done

echo "old: $(git -C "$root" log -1 --format='%h %s' "$old_commit")"
echo "new: $(git -C "$root" log -1 --format='%h %s') (and the working tree)"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for side in old new; do
    dir="$build"
    [ "$side" = old ] && dir="$old_build"
    echo "== round $round, $side"
    if [ "$overview" = 1 ]; then
      for modules in 8 64; do
        echo "-- $modules modules"
        BENCH_MODULES=$modules "$dir/bench/bench_client_overview_pass" 2>/dev/null | grep -E 'tick' || true
      done
      continue
    fi
    "$dir/bench/bench_opcbind_read" --benchmark_min_time=2 2>/dev/null | grep '^BM_' || true
    BENCH_BIN="$dir/bin" BENCH_BUSES=at-once BENCH_WRITES=0 bash "$root/bench/run-server-bench.sh" "$build" |
      grep -E '^== |^server|^fast-list passes' || true
  done
done
