#!/usr/bin/env bash
# Installs what is missing, builds, and runs the server on the device simulator
# over a virtual CAN bus. With DISPLAY set the server's status window opens on
# the display: type q in it or close it to stop the server; otherwise its status
# lines appear here: type q. Ctrl-C stops it either way. Meanwhile a short tour
# reads and writes items through the server's socket; scripts/opc-client.py does
# the same by hand from another shell.
#   scripts/run-demo.sh [--tour-only]   (--tour-only: stop after the tour)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/setup.sh
# Only what the demo runs; scripts/test.sh builds the tests and benchmarks too.
if [ ! -x build/bin/vornOPCServer ] || [ ! -x build/bin/vornsim ]; then
  echo "Building the server, the device simulator and the CAN library: the first build takes a few minutes."
fi
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vornOPCServer vornsim vornpcan3

demo="$root/build/demo"
rm -rf "$demo"
bash demo/make-install.sh "$demo" >/dev/null

export VORN_CAN_PLUGIN=virtualcan
export VORN_CAN_PORT_BASE="${VORN_CAN_PORT_BASE:-$((20000 + RANDOM % 20000))}"
export VORN_REGISTRY_FILE="$demo/registry.ini"
export VORN_OPC_SOCKET="$demo/vornOPCServer.sock"
client=(python3 "$root/scripts/opc-client.py")

sim_out="$demo/sim.out"
mkfifo "$demo/sim.in"
build/bin/vornsim --quiet --devices demo/devices.txt < "$demo/sim.in" > "$sim_out" 2> "$demo/sim.log" &
sim_pid=$!
exec 3> "$demo/sim.in"   # keeps the simulator's command input open
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  echo quit >&3 2>/dev/null || true
  exec 3>&- || true
  sleep 0.5
  kill "$sim_pid" 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 100); do grep -q '^ready' "$sim_out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$sim_out" || { echo "the simulator did not start; see $demo/sim.log" >&2; exit 1; }

# The simulator hosts the virtual bus, so the server's attempt to host it too
# fails, as it should, with Qt's warning that the port is already in use.
without_expected_warning() { grep -v --line-buffered 'could not be started, port .* is already in use' || true; }

tour() {
  for _ in $(seq 100); do [ -S "$VORN_OPC_SOCKET" ] && break; sleep 0.1; done
  sleep 3   # the devices log on and are polled once
  echo "--- the namespace"
  "${client[@]}" browse can0
  echo "--- a module and one of its channels"
  "${client[@]}" read can0.ma05.DeviceID can0.ma05.Status can0.ma05.ch00.NominalV \
      can0.ma05.ch00.NominalV#100 can0.ma05.ch00.VSet can0.ma05.ch00.VMeas || true
  echo "--- set channel 0 of ma05 to 1.5 kV (its unit, see NominalV#100) and switch it on"
  "${client[@]}" write can0.ma05.ch00.VSet R4 1.5 || true
  "${client[@]}" write can0.ma05.ch00.On BOOL true || true
  sleep 2
  "${client[@]}" read can0.ma05.ch00.VSet can0.ma05.ch00.On can0.ma05.ch00.VMeas || true
  echo "--- the crate and the server"
  "${client[@]}" read can0.crate00.Alive can0.crate00.Supply24V Status.CAN Status.HeartBeat || true
  echo "--- try: VORN_OPC_SOCKET=$VORN_OPC_SOCKET scripts/opc-client.py read can0.ma05.ch00.VMeas"
  if [ -n "${DISPLAY:-}" ]; then
    echo "--- to stop the server: type q in its status window or close the window (or press Ctrl-C here)"
  else
    echo "--- to stop the server: type q here (or press Ctrl-C)"
  fi
}

if [ "${1:-}" = "--tour-only" ]; then
  build/bin/vornOPCServer < /dev/null 2> >(without_expected_warning >&2) &
  server_pid=$!
  tour
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
else
  tour &
  build/bin/vornOPCServer 2> >(without_expected_warning >&2)
fi
