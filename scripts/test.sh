#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, then
# under ASan+UBSan, then under TSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-format.sh

run() {  # run <build kind> <build dir> <ctest timeout> [ctest options...]
  bash scripts/build.sh "$1"
  local dir="$2" timeout="$3"
  shift 3
  (cd "$dir" && ctest --output-on-failure -j 8 --timeout "$timeout" "$@")
}
# Every test runs once: a failure shows the first time it happens.
run release build 300
run sanitize build-sanitize 600
# Qt is not built for TSan: its futex-based waits are invisible to it, so a
# report inside Qt's own thread handling can come and go; the known ones
# are suppressed (scripts/tsan.supp).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  run tsan build-tsan 900
