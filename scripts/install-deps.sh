#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
#   install-deps.sh [library|all]
# library: what the library and the example host need; all (the default): also Clang and the
# frameworks of the tests and benchmarks.
set -euo pipefail

packages=(cmake g++ make pkg-config libfftw3-dev libtbb-dev)
case "${1:-all}" in
  library) ;;
  all) packages+=(clang libgtest-dev libbenchmark-dev) ;;
  *)
    echo "usage: install-deps.sh [library|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# sudo -n fails at once where a password would be asked; sudo drops the environment, so
# DEBIAN_FRONTEND is passed through env.
if [ "$(id -u)" -eq 0 ]; then
  as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo -n env DEBIAN_FRONTEND=noninteractive)
else
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root, or with sudo that needs no password, or install them first" >&2
  exit 1
fi

"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
