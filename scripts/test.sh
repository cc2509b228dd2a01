#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: in an optimised build, under
# AddressSanitizer + UndefinedBehaviorSanitizer, and in an optimised build made with Clang. The
# optimised build's installation is also staged and moved into a scratch prefix, where a small host
# program finds it by each of the routes a host has. The README's install recipe is followed on a
# machine without the test frameworks, and the library is built against an FFTW in a prefix of its
# own. JOBS sets the parallelism (default: every processor).
#
# Each step's output goes to a log under build/logs/, printed in full when the step fails; the run
# ends with a summary of every pass.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 4)}"
logs="$root/build/logs"
summary=()

"$root/scripts/install-deps.sh"
mkdir -p "$logs"

# Runs a command with its output in a log; a failure prints the log and ends the run.
#   step <log name> <command...>
step() {
  local log="$logs/$1.log"
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "test.sh: failed: $* (log: $log)" >&2
    exit 1
  fi
}

# A suite's line of the summary from its ctest log: the tests passed and skipped, the seconds of the
# ctest step alone and those of the configure step and build before it.
#   suite_summary <name> <ctest log> <test seconds> <configure+build seconds>
suite_summary() {
  local total skipped
  total="$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$2")"
  skipped="$(grep -c '(Skipped)$' "$2" || true)"
  printf '%-28s %4d passed, %3d skipped, tests %4d s (configure+build %4d s)' "$1:" "$((total - skipped))" \
    "$skipped" "$3" "$4"
}

# Tests on explicitly, and no tests found is a failure: a stale cache cannot skip the suite.
#   run_suite <name> <build dir> <cmake options...>
run_suite() {
  local name="$1" dir="$2" started=$SECONDS built
  shift 2
  echo "== $name =="
  step "$name-configure" cmake -S "$root" -B "$dir" -DRYN_FFT_WERROR=ON -DRYN_FFT_BUILD_TESTS=ON "$@"
  step "$name-build" cmake --build "$dir" -j "$jobs"
  built=$SECONDS
  step "$name-tests" bash -c "cd '$dir' && ctest --output-on-failure --no-tests=error -j '$jobs'"
  summary+=("$(suite_summary "$name" "$logs/$name-tests.log" "$((SECONDS - built))" "$((built - started))")")
}

# The result line of every consumer route a log holds, after the route's name.
#   consumer_routes <log>
consumer_routes() {
  awk '/^-- consumer: / { route = substr($0, 14) }
       /^largest error/ { printf "  consumer, %s: %s\n", route, $0 }' "$1"
}

run_suite "optimised (GCC)" "$root/build/release" -DCMAKE_BUILD_TYPE=Release

echo "== host programs against the installed library, the build tree and the source tree =="
step consumer env JOBS="$jobs" "$root/tests/consumer/run.sh" "$root/build/release" "$root/build/consumer"
while IFS= read -r line; do summary+=("$line"); done < <(consumer_routes "$logs/consumer.log")

echo "== the README's install recipe without GoogleTest and Google Benchmark =="
# The recipe's commands in a scratch tree of their own, with both frameworks hidden as on a machine
# that lacks them; then a host of the installation.
rm -rf "$root/build/recipe"
recipe() {
  cd "$root"
  cmake -S . -B build/recipe/release -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  cmake --build build/recipe/release -j "$jobs"
  cmake --install build/recipe/release --prefix "$root/build/recipe/opt/ryn_fft"
  cmake -S "$root/tests/consumer" -B "$root/build/recipe/consumer" -DCMAKE_PREFIX_PATH="$root/build/recipe/opt/ryn_fft"
  cmake --build "$root/build/recipe/consumer"
  echo "-- consumer: the install recipe without the test frameworks"
  "$root/build/recipe/consumer/consumer"
}
step recipe recipe
while IFS= read -r line; do summary+=("$line"); done < <(consumer_routes "$logs/recipe.log")

echo "== the library and a host of it against an FFTW in a prefix of its own =="
step own-fftw env JOBS="$jobs" "$root/tests/consumer/own_fftw.sh" "$root/build/own-fftw"
while IFS= read -r line; do summary+=("$line"); done < <(consumer_routes "$logs/own-fftw.log")
summary+=("  $(grep -c 'loads every FFTW library from the FFTW prefix' "$logs/own-fftw.log") of 3 files (built and \
installed library, consumer) load every FFTW library from that prefix")
if grep -q 'without threads libraries beside FFTW: stopped' "$logs/own-fftw.log"; then
  summary+=("  configure against an FFTW without its threads libraries beside it: stopped")
fi

run_suite "optimised (Clang)" "$root/build/clang" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
run_suite "ASan + UBSan" "$root/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRYN_FFT_SANITIZE=ON \
  -DRYN_FFT_BUILD_BENCH=OFF -DRYN_FFT_BUILD_EXAMPLES=OFF

echo
echo "== summary ($SECONDS s; logs in $logs) =="
printf '%s\n' "${summary[@]}"
