#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, then
# under ASan+UBSan, then under TSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

run() {  # run <build kind> <build dir> <ctest timeout>
  bash scripts/build.sh "$1"
  (cd "$2" && ctest --output-on-failure -j 8 --timeout "$3")
}
run release build 300
run sanitize build-sanitize 600
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" run tsan build-tsan 900
