#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, then under ASan+UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
(cd build && ctest --output-on-failure -j 8 --timeout 300)
bash scripts/build.sh sanitize
(cd build-sanitize && ctest --output-on-failure -j 8 --timeout 600 -LE no-sanitize)
