#!/usr/bin/env bash
# The main job from a fresh clone: installs what is missing (CMake, make and
# a C++ compiler, from Debian's packages, as root or through sudo), builds the
# library and tavix in build/demo, and runs `tavix demo`, which fits every
# cycle of the built-in pursuit recording, prints the table and writes the
# plot of one cycle to build/demo/tavix-demo.svg.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi

# The build's own output goes to build/demo/build.log, shown only if it fails.
mkdir -p build/demo
log=build/demo/build.log
echo "building tavix in build/demo ..."
{ cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DTAVIX_BUILD_TESTS=OFF &&
  cmake --build build/demo --target tavix -j "$(nproc)"; } > "$log" 2>&1 || { cat "$log"; exit 1; }
build/demo/tools/tavix/tavix demo --plot build/demo/tavix-demo.svg "$@"
