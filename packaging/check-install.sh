#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and builds the consumer project
# against it, as a host program's developer would:
#   packaging/check-install.sh BUILD_DIR linux     find_package and pkg-config, run natively
#   packaging/check-install.sh BUILD_DIR windows   find_package with mingw-w64, run under wine;
#                                                  the DLL, import library and .def file in place
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
platform=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavix-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" > "$scratch/install.log"
expect() {
  for file in "$@"; do
    [ -f "$prefix/$file" ] || { echo "missing from the installed tree: $file"; find "$prefix" -type f; exit 1; }
  done
}

configure_and_run() {  # NAME CMAKE-ARGS...
  local name=$1
  shift
  cmake -S packaging/consumer -B "$scratch/$name" "$@" > "$scratch/$name.log" 2>&1 &&
    cmake --build "$scratch/$name" >> "$scratch/$name.log" 2>&1 ||
    { cat "$scratch/$name.log"; exit 1; }
}

if [ "$platform" = linux ]; then
  pc=$(find "$prefix" -name tavix_lib.pc)
  [ -n "$pc" ] || { echo "no tavix_lib.pc in the installed tree"; exit 1; }
  libdir=$(sed -n 's/^libdir=${prefix}\///p' "$pc")
  expect include/Tavix_Lib.h "$libdir/libTavix_Lib.so" "$libdir/cmake/Tavix_Lib/Tavix_LibConfig.cmake" \
    "$libdir/cmake/Tavix_Lib/Tavix_LibConfigVersion.cmake" "$libdir/pkgconfig/tavix_lib.pc" bin/tavix \
    "$libdir/libTavix_Host.so.0" include/tavix_host.h

  # The versioned file, its SONAME link and the link the linker looks for.
  expect "$libdir/libTavix_Lib.so.0.1.0"
  [ "$(readlink "$prefix/$libdir/libTavix_Lib.so.0")" = libTavix_Lib.so.0.1.0 ] &&
    [ "$(readlink "$prefix/$libdir/libTavix_Lib.so")" = libTavix_Lib.so.0 ] ||
    { echo "libTavix_Lib.so and .so.0 are not the links to .so.0.1.0"; ls -l "$prefix/$libdir"; exit 1; }
  soname=$(readelf -d "$prefix/$libdir/libTavix_Lib.so.0.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = libTavix_Lib.so.0 ] || { echo "SONAME is '$soname', not libTavix_Lib.so.0"; exit 1; }

  # The host library finds the numeric library beside it, wherever the prefix is.
  # (ldd's lines held first: grep -q leaving at its match would end ldd by
  # SIGPIPE, which pipefail reports as a failure.)
  deps=$(ldd "$prefix/$libdir/libTavix_Host.so.0")
  grep -qF "libTavix_Lib.so.0 => $prefix/$libdir/libTavix_Lib.so.0" <<< "$deps" ||
    { echo "the installed libTavix_Host.so.0 does not find the libTavix_Lib.so.0 beside it"; echo "$deps"; exit 1; }

  configure_and_run find-package -DCMAKE_PREFIX_PATH="$prefix"
  echo "consumer through find_package(Tavix_Lib):"
  "$scratch/find-package/consumer"

  PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" configure_and_run pkg-config -DUSE_PKG_CONFIG=ON
  echo "consumer through pkg-config (tavix_lib):"
  "$scratch/pkg-config/consumer"

  # The same by hand, as the README shows it.
  export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
  # shellcheck disable=SC2046
  cc packaging/consumer/consumer.c $(pkg-config --cflags --libs tavix_lib) -Wl,-rpath,"$prefix/$libdir" \
    -o "$scratch/by-hand"
  echo "consumer built by hand with pkg-config:"
  "$scratch/by-hand"

  echo "installed tavix:"
  (cd "$scratch" && "$prefix/bin/tavix" sum-bytes "$OLDPWD/tools/tavix/sample/pursuit-1hz-500hz.tsv")
else
  expect include/Tavix_Lib.h bin/Tavix_Lib.dll lib/libTavix_Lib.dll.a lib/Tavix_Lib.def \
    include/tavix_host.h bin/Tavix_Host.dll lib/libTavix_Host.dll.a \
    lib/cmake/Tavix_Lib/Tavix_LibConfig.cmake lib/pkgconfig/tavix_lib.pc
  # Every decorated name of the .def file is exported by the import library.
  symbols=$(i686-w64-mingw32-nm "$prefix/lib/libTavix_Lib.dll.a")
  for name in $(sed -n 's/^ *\([A-Za-z_0-9]*@[0-9]*\) .*/\1/p' "$prefix/lib/Tavix_Lib.def"); do
    grep -q " T _$name\$" <<< "$symbols" || { echo "the import library lacks $name"; exit 1; }
  done
  configure_and_run find-package -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake" \
    -DTavix_Lib_DIR="$prefix/lib/cmake/Tavix_Lib"
  cp "$prefix/bin/Tavix_Lib.dll" "$scratch/find-package/"
  echo "consumer through find_package(Tavix_Lib), under wine:"
  (cd "$scratch/find-package" && WINEDEBUG=-all wine consumer.exe | tr -d '\r')
fi
