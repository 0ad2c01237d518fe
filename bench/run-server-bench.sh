#!/usr/bin/env bash
# Measures one CAN line of the server under polling at CycleTime 0, against
# the simulator on a virtual bus: one 8-channel module, then eight 32-channel
# modules (bench/README.md explains the figures).
#   bash bench/run-server-bench.sh [build dir]        (default: build)
# BENCH_SECONDS (default 10) is the length of the measurement window,
# BENCH_WRITES (default 100) the number of timed writes of each kind.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
seconds="${BENCH_SECONDS:-10}"
writes="${BENCH_WRITES:-100}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target vornOPCServer vornsim vornpcan3 OPCbind bench_server_line >/dev/null

work="$(mktemp -d /tmp/vorn-server-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# scenario <label> <channels> <identifiers...>: a demo installation with the
# given newer-series modules (class 24) on line can0 and CycleTime 0.
scenario() {
  local label="$1" channels="$2"
  shift 2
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
  "$build/bench/bench_server_line" --bin "$build/bin" --install "$dir" --devices "$dir/devices.txt" \
      --port-base $((20000 + RANDOM % 20000)) --seconds "$seconds" --writes "$writes" \
      --label "$label" "${modules[@]}"
  echo
}

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
scenario "one 8-channel module" 8 0x208
scenario "eight 32-channel modules" 32 0x208 0x210 0x218 0x220 0x228 0x230 0x238 0x240
