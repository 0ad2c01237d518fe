#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system on the device simulator
# over a virtual CAN bus, on the demo installation (demo/).
#
# With DISPLAY set: the simulator, the server (its status window opens on the
# display) and the control client vornOpcControl. Closing the client's window,
# stopping the server (q in its status window) or Ctrl-C here stops all three.
#
# Without DISPLAY (or with --tour-only): the simulator and the server, whose
# status lines appear here (type q to stop it, or Ctrl-C), and a short tour that
# reads and writes items through the server's socket; scripts/opc-client.py does
# the same by hand from another shell.
#
# --config (needs DISPLAY): the simulator and the configuration tool
# vornOpcConfig on a demo installation of its own (build/demo-config): scan the
# simulated line on the second tab and write the configuration with Finish.
#   scripts/run-demo.sh [--tour-only | --config]   (--tour-only: stop after the tour)
# Environment: VORN_BUILD_DIR (default: build), VORN_CAN_PORT_BASE (default: random).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${VORN_BUILD_DIR:-$root/build}"

mode=console
case "${1:-}" in
  "") [ -n "${DISPLAY:-}" ] && mode=client ;;
  --tour-only) mode=tour ;;
  --config) mode=config ;;
  *) echo "usage: $0 [--tour-only | --config]" >&2; exit 2 ;;
esac
if [ "$mode" = config ] && [ -z "${DISPLAY:-}" ]; then
  echo "run-demo: --config shows the configuration tool's window and needs a display (DISPLAY is not set)" >&2
  exit 2
fi

bash scripts/setup.sh
# Only what the demo runs; scripts/test.sh builds the tests and benchmarks too.
case "$mode" in
  client) programs=(vornOPCServer vornsim vornOpcControl); targets=(vornOPCServer vornsim vornpcan3 OPCbind vornOpcControl)
          what="the server, the device simulator, the control client and their libraries" ;;
  config) programs=(vornsim vornOpcConfig); targets=(vornsim vornOpcConfig)
          what="the device simulator, the configuration tool and its CAN library" ;;
  *)      programs=(vornOPCServer vornsim); targets=(vornOPCServer vornsim vornpcan3)
          what="the server, the device simulator and the CAN library" ;;
esac
for program in "${programs[@]}"; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "Building $what: the first build takes a few minutes."
    break
  fi
done
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

demo="$build/demo"
[ "$mode" = config ] && demo="$build/demo-config"
source scripts/demo-system.sh
use_demo_installation "$demo"
client=(python3 "$root/scripts/opc-client.py")

server_pid=""
gui_pid=""
trap stop_demo_programs EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_simulator "$demo"

# The simulator hosts the virtual bus, so the server's attempt to host it too
# fails, as it should, with Qt's warning that the port is already in use.
without_expected_warning() { grep -v --line-buffered 'could not be started, port .* is already in use' || true; }

tour() {
  wait_for_server || true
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
  # --tour-only stops by itself; the console tour runs without a display.
  if [ "$mode" = console ]; then
    echo "--- to stop the server: type q here (or press Ctrl-C)"
  fi
}

case "$mode" in
  tour)
    "$build/bin/vornOPCServer" < /dev/null 2> >(without_expected_warning >&2) &
    server_pid=$!
    tour
    kill -TERM "$server_pid"
    wait "$server_pid" || true
    server_pid=""
    ;;
  console)
    tour &
    "$build/bin/vornOPCServer" 2> >(without_expected_warning >&2)
    ;;
  client)
    "$build/bin/vornOPCServer" < /dev/null > "$demo/server.log" 2> >(without_expected_warning >&2) &
    server_pid=$!
    wait_for_server "$demo/server.log"
    (cd "$demo" && exec "$build/bin/vornOpcControl") > "$demo/client.log" 2>&1 &
    gui_pid=$!
    echo "--- the control client shows the demo's modules (ma05, ma06, ma07 on line can0); its messages go to $demo/client.log"
    echo "--- to stop everything: close the client's window (or press Ctrl-C here)"
    # Whichever ends first, the client or the server, the rest is stopped.
    wait -n "$gui_pid" "$server_pid" || true
    ;;
  config)
    "$build/bin/vornOpcConfig" &
    gui_pid=$!
    echo "--- the configuration tool edits $demo/vornOPCServer.ini"
    echo "--- press Next to scan the simulated line can0; \"Add all\" and Finish write $demo/Cfg/OpcConfig.txt"
    echo "--- to stop: close the tool's window (or press Ctrl-C here)"
    wait "$gui_pid" || true
    gui_pid=""
    echo "--- $demo/Cfg/OpcConfig.txt:"
    cat "$demo/Cfg/OpcConfig.txt"
    ;;
esac
