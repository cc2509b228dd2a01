#!/usr/bin/env bash
# Builds the library alone against an FFTW in a prefix of its own, reached through PKG_CONFIG_PATH as
# a packager's or a user's FFTW would be, installs it and builds the consumer against the
# installation. Every FFTW library that the built library, the installed one and the consumer load
# must come from that prefix: a threads library from the system's FFTW would put two FFTW builds in
# one process. The prefix holds a copy of the system FFTW's headers, libraries and pkg-config files,
# outside the project's trees, whose directories CMake leaves out of the installed library's run path.
# A second copy without the threads libraries must stop the configure step, naming the directory
# searched and the cache variable that points at the right library.
#   tests/consumer/own_fftw.sh <scratch directory>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_tree="$(cd "$here/../.." && pwd)"
rm -rf "$1"
mkdir -p "$1"
scratch="$(cd "$1" && pwd)"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 4)}"
fftw="$(mktemp -d)"
unthreaded="$(mktemp -d)"
trap 'rm -rf "$fftw" "$unthreaded"' EXIT

# A copy of the system FFTW in the prefix <dir>, with its threads libraries unless told "unthreaded".
#   copy_fftw <dir> [unthreaded]
copy_fftw() {
  local module libdir
  mkdir -p "$1/include" "$1/lib/pkgconfig"
  cp "$(pkg-config --variable=includedir fftw3)/fftw3.h" "$1/include/"
  for module in fftw3 fftw3f; do
    libdir="$(pkg-config --variable=libdir "$module")"
    cp -P "$libdir/lib$module.so"* "$1/lib/"
    if [[ "${2:-}" != unthreaded ]]; then cp -P "$libdir/lib${module}_threads.so"* "$1/lib/"; fi
    sed -e "s|^prefix=.*|prefix=$1|" -e 's|^libdir=.*|libdir=${prefix}/lib|' \
      -e 's|^includedir=.*|includedir=${prefix}/include|' \
      "$(pkg-config --variable=pcfiledir "$module")/$module.pc" >"$1/lib/pkgconfig/$module.pc"
  done
}
copy_fftw "$fftw"
copy_fftw "$unthreaded" unthreaded

# CMake's warning of a run path that cannot serve every library means two places for one library.
configure() {
  local log="$scratch/$(basename "$2").log"
  if ! cmake -S "$1" -B "$2" "${@:3}" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  if grep -q "Cannot generate a safe runtime search path" "$log"; then
    cat "$log" >&2
    exit 1
  fi
}

# Each of FFTW's four libraries, as the dynamic loader resolves them for the file, is the prefix's.
#   loads_prefix_fftw <what> <file>
loads_prefix_fftw() {
  local resolved lib
  resolved="$(env -u LD_LIBRARY_PATH ldd "$2" | awk '/libfftw3/ {print $1, $3}')"
  for lib in libfftw3.so.3 libfftw3f.so.3 libfftw3_threads.so.3 libfftw3f_threads.so.3; do
    if ! grep -qxF "$lib $fftw/lib/$lib" <<<"$resolved"; then
      echo "own_fftw.sh: $1 ($2) does not load $lib from $fftw/lib:" >&2
      echo "$resolved" >&2
      exit 1
    fi
  done
  echo "-- $1 loads every FFTW library from the FFTW prefix"
}

library_only=(-DCMAKE_BUILD_TYPE=Release -DRYN_FFT_WERROR=ON -DRYN_FFT_BUILD_TESTS=OFF -DRYN_FFT_BUILD_BENCH=OFF
  -DRYN_FFT_BUILD_EXAMPLES=OFF)

# Without threads libraries beside FFTW, the system's are not taken in their place.
log="$scratch/unthreaded.log"
if PKG_CONFIG_PATH="$unthreaded/lib/pkgconfig" cmake -S "$source_tree" -B "$scratch/unthreaded" \
  "${library_only[@]}" >"$log" 2>&1; then
  echo "own_fftw.sh: the configure step took threads libraries that are not beside $unthreaded/lib" >&2
  exit 1
fi
# CMake folds the message's lines: its words are compared with the lines joined.
message="$(tr -s ' \n' ' ' <"$log")"
for expected in "searched: $unthreaded/lib" "FFTW3_THREADS_LIBRARY"; do
  if ! grep -qF -- "$expected" <<<"$message"; then
    cat "$log" >&2
    echo "own_fftw.sh: the configure step's error does not say \"$expected\"" >&2
    exit 1
  fi
done
echo "-- configure step without threads libraries beside FFTW: stopped, naming $unthreaded/lib"

export PKG_CONFIG_PATH="$fftw/lib/pkgconfig"
configure "$source_tree" "$scratch/build" "${library_only[@]}"
cmake --build "$scratch/build" -j "$jobs" >/dev/null
cmake --install "$scratch/build" --prefix "$scratch/prefix" >/dev/null
configure "$here" "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix"
cmake --build "$scratch/consumer" >/dev/null
echo "-- consumer: find_package(ryn_fft CONFIG), built against an FFTW in a prefix of its own"
"$scratch/consumer/consumer"

loads_prefix_fftw "the built library" "$scratch/build/libryn_fft.so"
loads_prefix_fftw "the installed library" "$(find "$scratch/prefix" -name libryn_fft.so)"
loads_prefix_fftw "the consumer" "$scratch/consumer/consumer"
