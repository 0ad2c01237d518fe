#!/usr/bin/env bash
# The control client's resident memory over a long run of random input on the
# demo's devices (simulator and server started by the bench itself), on the
# release build. --quick runs one minute instead of ten; BENCH_SECONDS,
# BENCH_SAMPLES and BENCH_SEED set length, samples and random sequence.
# See bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j 4 --target bench_client_memory
if [ "${1:-}" = "--quick" ]; then
    export BENCH_SECONDS=60 BENCH_SAMPLES=6
fi
exec build/bench/bench_client_memory
