#!/usr/bin/env bash
# Installs what is missing, builds the library and the example host in Release (without the tests
# and benchmarks, so neither GoogleTest nor Google Benchmark is needed) and runs the example.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 4)}"
build="$root/build/example"

"$root/scripts/install-deps.sh" library
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRYN_FFT_WERROR=ON \
  -DRYN_FFT_BUILD_TESTS=OFF -DRYN_FFT_BUILD_BENCH=OFF -DRYN_FFT_BUILD_EXAMPLES=ON
cmake --build "$build" -j "$jobs" --target host_example
"$build/examples/host_example" "$@"
