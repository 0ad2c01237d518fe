#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [release|sanitize|tsan]
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-release}"
case "$kind" in
  release)  dir=build;          opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) dir=build-sanitize; opts=(-DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=address) ;;
  tsan)     dir=build-tsan;     opts=(-DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=thread) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
# A warning fails the build.
cmake -S . -B "$dir" -G Ninja -DVORN_WERROR=ON "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
