#!/usr/bin/env bash
# Builds and runs the consumer against a ryn_fft build tree and its installation, by each route a
# host has: the CMake package of the installation, the CMake package of the build tree, pkg-config,
# and add_subdirectory of the source tree. The CMake package is staged with DESTDIR, as a packager
# does, and used from another place than its prefix, so that a path left behind by either shows;
# pkg-config is used on an installation made into its own prefix.
#   tests/consumer/run.sh <build tree> <scratch directory>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_tree="$(cd "$here/../.." && pwd)"
build="$(cd "$1" && pwd)"
rm -rf "$2"
mkdir -p "$2"
scratch="$(cd "$2" && pwd)"
prefix="$scratch/prefix"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 4)}"

DESTDIR="$scratch/stage" cmake --install "$build" --prefix /opt/ryn_fft >/dev/null
mv "$scratch/stage/opt/ryn_fft" "$prefix"
rm -r "$scratch/stage"

echo "-- consumer: find_package(ryn_fft CONFIG) in the installation"
cmake -S "$here" -B "$scratch/installed" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/installed" >/dev/null
"$scratch/installed/consumer"

echo "-- consumer: find_package(ryn_fft CONFIG) in the build tree"
cmake -S "$here" -B "$scratch/build-tree" -Dryn_fft_DIR="$build" >/dev/null
cmake --build "$scratch/build-tree" >/dev/null
"$scratch/build-tree/consumer"

# The staged file names the prefix it was installed for, never DESTDIR; the pkg-config route uses an
# installation made straight into its prefix, whose paths pkg-config must print clean.
staged_pc="$(find "$prefix" -name ryn_fft.pc)"
if ! grep -qx 'prefix=/opt/ryn_fft' "$staged_pc"; then
  echo "run.sh: the staged pkg-config file does not name its prefix /opt/ryn_fft:" >&2
  cat "$staged_pc" >&2
  exit 1
fi
pc_prefix="$scratch/pc-prefix"
cmake --install "$build" --prefix "$pc_prefix" >/dev/null
export PKG_CONFIG_PATH="$(dirname "$(find "$pc_prefix" -name ryn_fft.pc)")${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
pc_flags="$(pkg-config --cflags --libs ryn_fft) $(pkg-config --variable=libdir ryn_fft)"
if [[ "$pc_flags" == *..* ]]; then
  echo "run.sh: pkg-config's paths are not normalised: $pc_flags" >&2
  exit 1
fi
# With each compiler at hand, under the shadowing warnings of each as errors.
compilers=("${CXX:-c++}")
if command -v clang++ >/dev/null 2>&1; then compilers+=(clang++); fi
for cxx in "${compilers[@]}"; do
  if "$cxx" --version | grep -qi clang; then shadow=-Wshadow-all; else shadow=-Wshadow; fi
  echo "-- consumer: pkg-config ryn_fft, $cxx"
  # shellcheck disable=SC2046
  "$cxx" -std=c++17 -O2 -Wall -Wextra "$shadow" -Werror "$here/consumer.cpp" -o "$scratch/consumer-pc" \
    $(pkg-config --cflags --libs ryn_fft) -Wl,-rpath,"$(pkg-config --variable=libdir ryn_fft)"
  "$scratch/consumer-pc"
done

echo "-- consumer: add_subdirectory(ryn_fft) of the source tree"
cmake -S "$here" -B "$scratch/subproject" -DRYN_FFT_SOURCE_DIR="$source_tree" -DRYN_FFT_WERROR=ON >/dev/null
cmake --build "$scratch/subproject" -j "$jobs" >/dev/null
"$scratch/subproject/consumer"
# A subproject installs nothing unless its parent asks for it.
DESTDIR="$scratch/subproject-installed" cmake --install "$scratch/subproject" >/dev/null
if [ -e "$scratch/subproject-installed" ]; then
  echo "run.sh: the subproject installed:" >&2
  find "$scratch/subproject-installed" -type f >&2
  exit 1
fi
