#!/usr/bin/env bash
# Cross-builds the libraries and their tests for big-endian s390x and runs the
# whole suite under qemu-user, so every byte-swap path runs on the
# little-endian database files for real.
# Usage: scripts/bigendian-suite.sh [build directory]   (default build/s390x)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/s390x}"
jobs="$(nproc)"
toolchain="$root/cmake/toolchain-s390x.cmake"

# GoogleTest for the target, built from the Debian source package.
gtest_prefix="$build/googletest"
if [[ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]]; then
  cmake -S /usr/src/googletest -B "$build/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

# The sample database, built by the host's database tool (the tools are not
# cross-built), for the suite's runs of every sample job.
# PRINTCORE_SAMPLE_DATABASE names one already built.
sample="${PRINTCORE_SAMPLE_DATABASE:-}"
if [[ -z "$sample" ]]; then
  cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release -DPRINTCORE_BUILD_TESTS=OFF \
    -DPRINTCORE_BUILD_TOOLS=ON -DPRINTCORE_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build/host" --target sample_database -j "$jobs" >/dev/null
  sample="$build/host/data/sample-printer.db"
fi

# Libraries and tests only; the test helpers under tools/ come along because
# the tests need the database writer.
cmake -S "$root" -B "$build/project" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Debug -DPRINTCORE_BUILD_TESTS=ON -DPRINTCORE_BUILD_TOOLS=OFF \
  -DPRINTCORE_BUILD_BENCH=OFF -DCMAKE_PREFIX_PATH="$gtest_prefix" \
  -DPRINTCORE_SAMPLE_DATABASE="$sample" >/dev/null
cmake --build "$build/project" -j "$jobs"

# The suite must know it runs big-endian, or the swap paths were not taken.
probe="$build/endianness-probe"
printf '#include <stdio.h>\nint main(void){unsigned short v=0x1234;' >"$probe.c"
printf 'return *(unsigned char*)&v==0x12?0:1;}\n' >>"$probe.c"
s390x-linux-gnu-gcc "$probe.c" -o "$probe"
qemu-s390x -L /usr/s390x-linux-gnu "$probe" || { echo "bigendian: target is not big-endian" >&2; exit 1; }

ctest --test-dir "$build/project" --output-on-failure -j "$jobs"
