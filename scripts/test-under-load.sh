#!/usr/bin/env bash
# Runs the integration tests of a built tree (every test on the real server or
# simulator carries the label "integration") twice, eight at a time, while one
# busy loop per core loads the machine, as a busy CI machine would. Reports
# every failure and exits non-zero when any test failed.
#
#   scripts/test-under-load.sh [build dir]     (default: build)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A build dir given relative to where the script is called from; by default
# the source tree's build/.
dir="${1:-$root/build}"
rounds=2
parallel=8

if [[ ! -f "$dir/CTestTestfile.cmake" ]]; then
  echo "test-under-load: $dir is not a built tree (no CTestTestfile.cmake)" >&2
  exit 2
fi
dir=$(cd "$dir" && pwd)

# The time one test may take: as scripts/test.sh gives each kind of build.
sanitizer=$(sed -n 's/^VORN_SANITIZE:STRING=//p' "$dir/CMakeCache.txt" 2>/dev/null)
case "$sanitizer" in
  address) timeout=600 ;;
  thread)
    timeout=900
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp}"
    ;;
  *) timeout=300 ;;
esac

count=$(cd "$dir" && ctest -N -L integration | sed -n 's/^Total Tests: //p')
if [[ -z "$count" || "$count" -eq 0 ]]; then
  echo "test-under-load: no integration tests in $dir" >&2
  exit 2
fi

busy=()
stop_busy() {
  if ((${#busy[@]})); then
    kill "${busy[@]}" 2>/dev/null
    wait "${busy[@]}" 2>/dev/null
  fi
  busy=()
}
trap stop_busy EXIT
# Stopped from outside: the running ctest goes as well (its own jobs only).
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT
trap 'kill $(jobs -p) 2>/dev/null; exit 143' TERM

cores=$(nproc)
for ((i = 0; i < cores; ++i)); do
  (while :; do :; done) &
  busy+=($!)
done
echo "test-under-load: $count integration tests in $dir, $rounds rounds, $parallel at a time, $cores busy loops"

failures=()
logs=$(mktemp -d)
for ((round = 1; round <= rounds; ++round)); do
  log="$logs/round$round.log"
  echo "=== round $round of $rounds"
  (cd "$dir" && ctest -L integration -j "$parallel" --timeout "$timeout" --output-on-failure) 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  # ctest lists the failed tests after "The following tests FAILED:".
  mapfile -t failed < <(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]\+ - \(.*\)$/\1/p' "$log")
  for test in "${failed[@]}"; do
    failures+=("round $round: $test")
  done
  if ((status != 0 && ${#failed[@]} == 0)); then
    failures+=("round $round: ctest ended with status $status")
  fi
done
stop_busy
rm -rf "$logs"

echo
if ((${#failures[@]})); then
  echo "test-under-load: ${#failures[@]} failure(s) under load:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "test-under-load: all $count integration tests passed in each of $rounds rounds under load"
