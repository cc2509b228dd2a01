#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: in an optimised build, under
# AddressSanitizer + UndefinedBehaviorSanitizer, and in an optimised build made with Clang. The
# optimised build's installation is also staged and moved into a scratch prefix, where a small host
# program finds it by each of the routes a host has. The README's install recipe is followed on a
# machine without the test frameworks, and the library is built against an FFTW in a prefix of its
# own. JOBS sets the parallelism (default: every processor).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 4)}"

"$root/scripts/install-deps.sh"

# Tests on explicitly, and no tests found is a failure: a stale cache cannot skip the suite.
run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -DRYN_FFT_WERROR=ON -DRYN_FFT_BUILD_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs")
}

echo "== optimised build =="
run_suite "$root/build/release" -DCMAKE_BUILD_TYPE=Release

echo "== host programs against the installed library, the build tree and the source tree =="
JOBS="$jobs" "$root/tests/consumer/run.sh" "$root/build/release" "$root/build/consumer"

echo "== the README's install recipe without GoogleTest and Google Benchmark =="
# The recipe's commands in a scratch tree of their own, with both frameworks hidden as on a machine
# that lacks them; then a host of the installation.
rm -rf "$root/build/recipe"
(
  cd "$root"
  cmake -S . -B build/recipe/release -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  cmake --build build/recipe/release -j "$jobs"
  cmake --install build/recipe/release --prefix "$root/build/recipe/opt/ryn_fft"
)
cmake -S "$root/tests/consumer" -B "$root/build/recipe/consumer" \
  -DCMAKE_PREFIX_PATH="$root/build/recipe/opt/ryn_fft" >/dev/null
cmake --build "$root/build/recipe/consumer" >/dev/null
"$root/build/recipe/consumer/consumer"

echo "== the library and a host of it against an FFTW in a prefix of its own =="
JOBS="$jobs" "$root/tests/consumer/own_fftw.sh" "$root/build/own-fftw"

echo "== optimised build with Clang =="
run_suite "$root/build/clang" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
run_suite "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRYN_FFT_SANITIZE=ON \
  -DRYN_FFT_BUILD_BENCH=OFF -DRYN_FFT_BUILD_EXAMPLES=OFF
