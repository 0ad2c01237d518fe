# shellcheck shell=bash disable=SC2154  # root and build come from the caller
# The demo system's processes, shared by run-demo.sh and screenshots.sh (source
# it; it runs nothing by itself). The caller sets $root (the checkout) and
# $build (the build directory with bin/), and may set server_pid and gui_pid
# for stop_demo_programs.

# use_demo_installation <dir>: a fresh demo installation in <dir>, and the
# environment that makes the programs started from here use it over a virtual
# CAN bus (VORN_CAN_PORT_BASE is kept when set, else a random one).
use_demo_installation() {
  rm -rf "$1"
  bash "$root/demo/make-install.sh" "$1" >/dev/null
  export VORN_CAN_PLUGIN=virtualcan
  export VORN_CAN_PORT_BASE="${VORN_CAN_PORT_BASE:-$((20000 + RANDOM % 20000))}"
  export VORN_REGISTRY_FILE="$1/registry.ini"
  export VORN_OPC_SOCKET="$1/vornOPCServer.sock"
}

# start_simulator <dir>: starts the device simulator on the demo's devices, with
# its command input (a fifo), output and log in <dir>, and waits up to 10 s until
# it is ready. Sets sim_pid, and sim_input: the descriptor that keeps the
# command input open.
start_simulator() {
  mkfifo "$1/sim.in"
  "$build/bin/vornsim" --quiet --devices "$root/demo/devices.txt" \
    < "$1/sim.in" > "$1/sim.out" 2> "$1/sim.log" &
  sim_pid=$!
  exec {sim_input}> "$1/sim.in"
  for _ in $(seq 100); do
    grep -q '^ready' "$1/sim.out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the simulator did not start; see $1/sim.log" >&2
  return 1
}

# wait_for_server [log]: waits up to 10 s for the server's socket; names the
# server's log, when given, if the socket does not come.
wait_for_server() {
  for _ in $(seq 100); do [ -S "$VORN_OPC_SOCKET" ] && return 0; sleep 0.1; done
  echo "the server did not start${1:+; see $1}" >&2
  return 1
}

# stop_demo_programs: stops the window program (gui_pid), the server
# (server_pid) and the simulator, whichever of them were started, in that order.
stop_demo_programs() {
  trap '' INT TERM PIPE   # Ctrl-C reaches the programs too: the simulator may be gone already
  local pid
  for pid in "${gui_pid:-}" "${server_pid:-}"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  gui_pid=""
  server_pid=""
  [ -n "${sim_pid:-}" ] || return 0
  echo quit 1>&"$sim_input" 2>/dev/null || true
  exec {sim_input}>&- || true
  for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
}
