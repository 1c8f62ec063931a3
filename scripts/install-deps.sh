#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# this machine lacks.  Safe to run again: present packages are skipped.
# The core list is here; each further test stage lists its own packages in
# scripts/deps.d/*.txt (one package per line, # starts a comment).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake make g++ pkg-config libgtest-dev libbenchmark-dev g++-mingw-w64-i686 wine wine32:i386)
shopt -s nullglob
for list in deps.d/*.txt; do
  while read -r package _; do
    [[ -z "$package" || "$package" == \#* ]] || packages+=("$package")
  done < "$list"
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
