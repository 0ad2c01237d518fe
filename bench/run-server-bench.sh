#!/usr/bin/env bash
# Measures one CAN line of the server under polling at CycleTime 0, against
# the simulator on a virtual bus: one 8-channel module, then eight 32-channel
# modules, first on a virtual bus whose TCP sockets send each frame at once
# (TCP_NODELAY, as a CAN bus would), then on the virtual bus as it is
# (bench/README.md explains the figures).
#   bash bench/run-server-bench.sh [build dir]        (default: build)
# BENCH_SECONDS (default 10) is the length of the measurement window,
# BENCH_IDLE_SECONDS (default 5) that of the window with polling off,
# BENCH_WRITES (default 100) the number of timed writes of each kind,
# BENCH_BIN (default: bin of the build dir) where the server, the simulator
# and the CAN library are taken from, BENCH_BUSES (default "at-once plain")
# and BENCH_SCENARIOS (default "one eight") which runs to make, BENCH_JOBS
# (default: every core) the jobs of the build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
seconds="${BENCH_SECONDS:-10}"
idle_seconds="${BENCH_IDLE_SECONDS:-5}"
writes="${BENCH_WRITES:-100}"
bin="$(realpath -m "${BENCH_BIN:-$build/bin}")"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}" --target vornOPCServer vornsim vornpcan3 OPCbind bench_server_line >/dev/null

work="$(mktemp -d /tmp/vorn-server-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# scenario <bus> <label> <channels> <identifiers...>: a demo installation with
# the given newer-series modules (class 24) on line can0 and CycleTime 0;
# <bus> is "at-once" (the sockets of the virtual bus send at once) or "plain".
scenario() {
  local bus="$1" label="$2" channels="$3"
  shift 3
  local preload=()
  if [ "$bus" = at-once ]; then
    preload=(--preload "$build/bench/libbench_tcp_nodelay.so")
    label="$label, virtual bus sending at once"
  else
    label="$label, virtual bus as it is"
  fi
  local dir="$work/$(printf '%s' "$label" | tr -c 'a-z0-9' '-')"
  bash "$root/demo/make-install.sh" "$dir" >/dev/null
  sed -i 's/^CycleTime .*/CycleTime 0/' "$dir/vornOPCServer.ini"
  rm -f "$dir/vornOPCServer.nsp"     # item names as the configuration gives them
  : > "$dir/Cfg/OpcConfig.txt"
  : > "$dir/devices.txt"
  local modules=() n=0 id
  for id in "$@"; do
    n=$((n + 1))
    printf 'can0 ma%02d %04d 24 %02d\n' "$n" "$id" "$channels" >> "$dir/Cfg/OpcConfig.txt"
    printf '0 f24 0x%x 24 %d %06d\n' "$id" "$channels" $((480100 + n)) >> "$dir/devices.txt"
    modules+=(--module "$(printf 'ma%02d=0x%x' "$n" "$id")")
  done
  "$build/bench/bench_server_line" --bin "$bin" --install "$dir" --devices "$dir/devices.txt" \
      --port-base $((20000 + RANDOM % 20000)) --seconds "$seconds" --idle-seconds "$idle_seconds" --writes "$writes" \
      --label "$label" "${preload[@]}" "${modules[@]}"
  echo
}

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for bus in ${BENCH_BUSES:-at-once plain}; do
  for which in ${BENCH_SCENARIOS:-one eight}; do
    case "$which" in
      one)   scenario "$bus" "one 8-channel module" 8 0x208 ;;
      eight) scenario "$bus" "eight 32-channel modules" 32 0x208 0x210 0x218 0x220 0x228 0x230 0x238 0x240 ;;
    esac
  done
done
