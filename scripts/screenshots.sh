#!/usr/bin/env bash
# Pictures of the control client and the configuration tool on the demo
# installation, for the README and the issue notes (never a test). Builds what
# it needs, starts the device simulator and the server on a virtual CAN bus,
# runs vornOpcControl (then vornOpcConfig) on a virtual display (xvfb-run),
# captures their windows into docs/screenshots/ with ImageMagick's import, and
# stops everything.
#   scripts/screenshots.sh
# Environment: VORN_BUILD_DIR (default: build), VORN_CAN_PORT_BASE (default: random),
# VORN_BUILD_JOBS (default: every core).
#
# To add a picture: write a capture_<name> function below (it runs on the
# virtual display with the client up) and list it in `captures`.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
source scripts/demo-system.sh
build="${VORN_BUILD_DIR:-$root/build}"
out="$root/docs/screenshots"
captures=(capture_main_window
  capture_supplies capture_channel_control capture_module_control capture_bounds
  capture_flex_groups capture_factory capture_statistic capture_overview capture_automatic
  capture_crates capture_set_current capture_settings capture_script_console
  capture_write_profile capture_about
  capture_tool_settings capture_tool_scan)

# ---------------------------------------------------------------- captures
# Each runs with the client shown on $DISPLAY and live values in its table.

capture_main_window() {
  capture_window "vorn OPC Control Version 1.0" "$out/main-window.png"
}

# Dialogs, each opened from the client as a user would (its shortcut, or its
# menu by keyboard), given two seconds of live values, captured and closed.
# Not here: the interlock-output dialog, whose menu action the client keeps
# hidden (and its shortcut with it), so no user can open it.
capture_supplies() { capture_dialog "alt+m Down Down Down Down Down Down Down Down Return" \
  "^Supplies, Temperature and Limits$" DialogSuppliesTempLimits; }
capture_channel_control() { capture_dialog "s" "Channel .* Status / Control$" DialogChannelControl; }
capture_module_control() { capture_dialog "ctrl+s" "^Module Status / Control$" DialogModuleControl; }
capture_bounds() { capture_dialog "b" "Voltage / Current Bounds$" DialogChannelBounds; }
capture_flex_groups() { capture_dialog "ctrl+g" "^Variable Groups$" DialogFlexGroups; }
capture_factory() { capture_dialog "F11" "^Factory Settings$" DialogFactory; }
capture_statistic() { capture_dialog "F6" "^Statistic$" DialogStatistic; }
capture_overview() { capture_dialog "F5" "^System Overview$" DialogOverview; }
capture_automatic() { capture_dialog "alt+f Down Down Down Down Return" "^Automatic Control$" DialogAutomatic; }
capture_crates() { capture_dialog "alt+s Down Return" "^Dialog$" DialogCrate; }
capture_set_current() { capture_dialog "t" "^Set Current Trip$" DialogSetCurrent; }
capture_settings() { capture_dialog "alt+m Up Return" "^Settings$" DialogSettings; }
# Not here either: the special-mode dialog (F12). It opens only with the service
# word, which the client reads from the fixed system-wide file alone
# (client/main/README.md); DialogSpecial.png stays as it was taken.
capture_script_console() { capture_dialog "F4" "^Script Console$" DialogScriptConsole; }
capture_about() { capture_dialog "F1" "^About vorn OPC Control$" AboutBox; }

# The profile listing: the module's settings saved with File > Save Profile to
# File..., then loaded with File > Load Profile to Device...; the path is typed
# into each file dialog, and the listing's Cancel (Escape) writes nothing.
capture_write_profile() {
  local profile="$demo/profile.txt"
  rm -f "$profile"
  choose_file "alt+f Down Return" "^Save Module Profile$" "$profile" || return 1
  for _ in $(seq 50); do [ -s "$profile" ] && break; sleep 0.1; done
  [ -s "$profile" ] || { echo "screenshots: no profile in $profile" >&2; return 1; }
  choose_file "alt+f Return" "^Load Module Profile$" "$profile" || return 1
  capture_shown "^Write Profile to Module$" DialogWriteProfile
}

# The configuration tool's two tabs: its settings, and the scan of the
# simulated line after Next.
capture_tool_settings() { capture_tool "$out/tool-settings.png"; }
capture_tool_scan() { capture_tool "$out/tool-scan.png" scan; }

# ---------------------------------------------------------------- helpers

# window_id <window title>: the id of the shown window of that title, waiting up to 10 s.
window_id() {
  local id=""
  for _ in $(seq 100); do
    id="$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$1\"" 'index($0, t) { print $1; exit }')"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "screenshots: no window \"$1\"" >&2
  return 1
}

# capture_window <window title> <png file>
capture_window() {
  local id
  id="$(window_id "$1")" || return 1
  import -window "$id" "$2"
  echo "screenshots: $2"
}

# shown_window <title pattern>: the id of the shown window whose title matches, waiting up to 10 s.
shown_window() {
  local id=""
  for _ in $(seq 100); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "screenshots: no window matching \"$1\"" >&2
  return 1
}

# close_window <title pattern>: closes the shown window of that title, if there is one.
close_window() {
  local id
  id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)"
  [ -z "$id" ] && return 0
  xdotool windowfocus --sync "$id" key Escape
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "screenshots: \"$1\" did not close" >&2
  return 1
}

# type_into_main <keys>: types the keys into the main window.
type_into_main() {
  local main
  main="$(window_id "vorn OPC Control Version 1.0")" || return 1
  xdotool windowfocus --sync "$main"
  # shellcheck disable=SC2086  # one key or chord per word
  xdotool key --delay 150 $1
}

# capture_shown <title pattern> <name>: captures the window of that title, once
# shown and given two seconds of live values, into <name>.png and closes it.
capture_shown() {
  local id
  id="$(shown_window "$1")" || { xdotool key Escape Escape; return 1; }
  sleep 2
  import -window "$id" "$out/$2.png"
  echo "screenshots: $out/$2.png"
  close_window "$1"
}

# capture_dialog <keys> <title pattern> <name>: types the keys into the main
# window, captures the window that comes up into <name>.png and closes it.
capture_dialog() {
  type_into_main "$1" || return 1
  capture_shown "$2" "$3"
}

# choose_file <keys> <title pattern> <path>: types the keys into the main
# window and, in the file dialog of that title that they open, the file's path
# in place of the proposed name, then Return.
choose_file() {
  local id
  type_into_main "$1" || return 1
  id="$(shown_window "$2")" || { xdotool key Escape Escape; return 1; }
  xdotool windowfocus --sync "$id"
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
  xdotool key Return
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "$2" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "screenshots: the file dialog \"$2\" did not take $3" >&2
  close_window "$2"
  return 1
}

# capture_tool <png file> [scan]: runs the configuration tool on a demo
# installation and a simulator of its own (another virtual bus, so that its
# scan leaves the server's devices alone), captures its first tab, or with
# "scan" its second after pressing Next and a few seconds of scanning, and
# stops both. A subshell: the client's environment stays as it is.
capture_tool() (
  local id status=0
  gui_pid=""
  export VORN_CAN_PORT_BASE=$((VORN_CAN_PORT_BASE + 100))
  use_demo_installation "$demo/tool"
  start_simulator "$demo/tool" || { stop_demo_programs; exit 1; }
  "$build/bin/vornOpcConfig" > "$demo/tool/tool.log" 2>&1 &
  gui_pid=$!
  if id="$(window_id "vorn OPC Config Version 6.004")"; then
    sleep 1
    if [ "${2:-}" = scan ]; then
      xdotool mousemove --window "$id" 722 455 click 1   # Next, at its place on the first tab
      sleep 6
    fi
    import -window "$id" "$1" && echo "screenshots: $1" || status=1
  else
    cat "$demo/tool/tool.log" >&2
    status=1
  fi
  stop_demo_programs
  exit $status
)

opc() { python3 "$root/scripts/opc-client.py" "$@" >/dev/null; }

# Switches a few channels of the demo modules on, so that the table shows
# voltages ramping and the status column more than "Off".
set_demo_values() {
  opc write can0.ma05.ch00.VSet R4 1.5
  opc write can0.ma05.ch00.On BOOL true
  opc write can0.ma05.ch01.VSet R4 0.8
  opc write can0.ma05.ch01.ISet R4 0.5
  opc write can0.ma05.ch01.On BOOL true
  opc write can0.ma05.ch03.VSet R4 2.0
}

# Runs on the virtual display: the client, the pictures, the client's end.
inside_display() {
  (cd "$demo" && exec "$build/bin/vornOpcControl") > "$demo/client.log" 2>&1 &
  gui_pid=$!
  # The window comes up, every module connects, and the table of the first
  # module (8 channels, one row per 125 ms tick) is drawn several times.
  local status=0
  if window_id "vorn OPC Control Version 1.0" >/dev/null; then
    sleep 6
    for capture in "${captures[@]}"; do "$capture" || status=1; done
  else
    cat "$demo/client.log" >&2
    status=1
  fi
  stop_demo_programs
  return $status
}

if [ "${1:-}" = "--inside-display" ]; then
  demo="$2"
  inside_display
  exit
fi

# ---------------------------------------------------------------- the run

bash scripts/setup.sh
# The dialogs are opened by typing into the client.
if ! command -v xdotool >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends xdotool
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vornOPCServer vornsim OPCbind vornpcan3 vornOpcControl vornOpcConfig \
  -j "${VORN_BUILD_JOBS:-$(nproc)}"
mkdir -p "$out"

demo="$build/screenshots-demo"
use_demo_installation "$demo"
# The client's own settings stay inside the demo: leave the channels as they
# are when it ends.
export XDG_CONFIG_HOME="$demo/config"
mkdir -p "$XDG_CONFIG_HOME/Vorn Instruments"
printf '[General]\nOnExitBehaviour=2\n' > "$XDG_CONFIG_HOME/Vorn Instruments/vorncontrol.ini"

server_pid=""
trap stop_demo_programs EXIT
start_simulator "$demo"

# The server's status window goes to its log (console backend: no DISPLAY).
env -u DISPLAY "$build/bin/vornOPCServer" < /dev/null > "$demo/server.log" 2>&1 &
server_pid=$!
wait_for_server "$demo/server.log"
sleep 3   # the devices log on and are polled once
set_demo_values

xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" --inside-display "$demo"
