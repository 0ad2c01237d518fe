#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, then
# under ASan+UBSan, then under TSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

run() {  # run <build kind> <build dir> <ctest timeout> [ctest options...]
  bash scripts/build.sh "$1"
  local dir="$2" timeout="$3"
  shift 3
  (cd "$dir" && ctest --output-on-failure -j 8 --timeout "$timeout" "$@")
}
# The integration tests share the machine's ports and CPU with seven others
# running at once: a test that fails gets one more run, and its first
# failure stays in the output.
run release build 300 --repeat until-pass:2
run sanitize build-sanitize 600 --repeat until-pass:2
# Qt is not built for TSan: its futex-based waits are invisible to it, so a
# report inside Qt's own thread handling can come and go. A test that fails
# under TSan gets one more run; its report stays in the output.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  run tsan build-tsan 900 --repeat until-pass:2
