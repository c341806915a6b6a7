#!/usr/bin/env bash
# Installs a release build into a scratch prefix and builds the C host example
# against it twice: through find_package and through pkg-config.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$root/scripts/setup.sh"
cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DPRINTCORE_BUILD_TESTS=OFF \
  -DPRINTCORE_BUILD_TOOLS=OFF -DCMAKE_INSTALL_PREFIX="$work/prefix" >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
cmake --install "$work/build" >/dev/null

libdir="$(find "$work/prefix" -name 'libchromexa.so' -printf '%h\n' | head -1)"
for lib in chromexa dotrune; do
  # The development link and the SONAME link both point at the versioned file.
  [[ -L "$libdir/lib$lib.so" && -L "$libdir/lib$lib.so.0" ]] \
    || { echo "check-install: SONAME links of lib$lib missing" >&2; exit 1; }
  [[ -f "$libdir/cmake/$lib/${lib}Config.cmake" && -f "$libdir/pkgconfig/$lib.pc" ]] \
    || { echo "check-install: package files of lib$lib missing" >&2; exit 1; }
done

cmake -S "$root/examples" -B "$work/example-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/example-cmake" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/example-cmake/host_example" missing.db

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -std=c99 -Wall -Werror "$root/examples/host_example.c" -o "$work/host_example_pc" \
  $(pkg-config --cflags --libs chromexa dotrune)
LD_LIBRARY_PATH="$libdir" "$work/host_example_pc" missing.db
echo "check-install: example built with CMake and with pkg-config"
