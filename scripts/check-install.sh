#!/usr/bin/env bash
# Builds the project as a distribution would (plain configure: no test suite,
# no -Werror outside CI), installs it into an empty prefix and checks the tree: the
# libraries and package files, the tools with their relative RUNPATH, the
# sample database as the tools' default, the manual pages, and the C host
# example built against the installed package with CMake and with
# pkg-config, run on the installed sample. The tree is then moved to show
# that nothing in it depends on where it was installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
jobs="${JOBS:-$(nproc)}"
fail() {
  echo "check-install: $*" >&2
  exit 1
}

"$root/scripts/setup.sh"
# Under CI the optimised build is also held to no warnings: the test presets
# build at -O0 and -O1, and some of GCC's warnings only appear at -O2.
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DPRINTCORE_WERROR="$werror" \
  -DCMAKE_INSTALL_PREFIX="$work/prefix" >/dev/null
cmake --build "$work/build" -j "$jobs" >/dev/null
cmake --install "$work/build" >/dev/null
prefix="$work/prefix"

libdir="$(find "$prefix" -name 'libchromexa.so' -printf '%h\n' | head -1)"
for lib in chromexa dotrune; do
  # The development link and the SONAME link both point at the versioned file.
  [[ -L "$libdir/lib$lib.so" && -L "$libdir/lib$lib.so.0" ]] || fail "SONAME links of lib$lib missing"
  [[ -f "$libdir/cmake/$lib/${lib}Config.cmake" && -f "$libdir/pkgconfig/$lib.pc" ]] \
    || fail "package files of lib$lib missing"
done
for tool in dotprint paramdb; do
  [[ -x "$prefix/bin/$tool" ]] || fail "$tool not installed"
  runpath="$(readelf -d "$prefix/bin/$tool" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  [[ "$runpath" == "\$ORIGIN/../${libdir##*/}" ]] || fail "$tool has RUNPATH '$runpath'"
done
share="$prefix/share/printcore"
for file in sample-printer.db sample-printer.json sample-jobs.json; do
  [[ -f "$share/$file" ]] || fail "$file not installed under share/printcore"
done
for page in man1/dotprint.1 man1/paramdb.1 man3/chromexa.3 man3/dotrune.3; do
  [[ -f "$prefix/share/man/$page" ]] || fail "manual page $page not installed"
  # man formats the page without complaint and it has a NAME section.
  text="$(MANWIDTH=80 man -l "$prefix/share/man/$page" 2>&1 >/dev/null)" || fail "man -l $page failed"
  [[ -z "$text" ]] || fail "man -l $page: $text"
  MANWIDTH=80 man -l "$prefix/share/man/$page" 2>/dev/null | grep -q '^NAME' \
    || fail "manual page $page has no NAME section"
done
[[ -f "$prefix/share/doc/printcore/host-guide.md" ]] || fail "host guide not installed"

# Move the tree: the tools must find their libraries and the sample anyway.
mv "$prefix" "$work/moved"
prefix="$work/moved"
libdir="$prefix/${libdir#"$work/prefix/"}"
share="$prefix/share/printcore"

mkdir "$work/chart"
(cd "$work/chart" && "$prefix/bin/dotprint" -q --chart-size 240x160 -o out) \
  || fail "installed dotprint cannot print the test chart with its default database"
ls "$work/chart/out"/*.png >/dev/null 2>&1 || fail "installed dotprint wrote no planes"
"$prefix/bin/dotprint" --help | grep -q "$share/sample-printer.db" \
  || fail "installed dotprint does not default to the installed sample"
"$prefix/bin/paramdb" check "$share/sample-printer.db" --job "$share/sample-jobs.json" >/dev/null \
  || fail "installed paramdb check rejects the installed sample and its jobs"

# The example, without arguments, opens the installed sample.
cmake -S "$root/examples" -B "$work/example-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example-cmake" >/dev/null
mkdir "$work/run-cmake"
(cd "$work/run-cmake" && LD_LIBRARY_PATH="$libdir" "$work/example-cmake/host_example" >/dev/null) \
  || fail "host example (CMake build) failed"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# The .pc files name the prefix they were installed to; point them at the moved tree.
pcflags=(--define-variable=prefix="$prefix")
cc -std=c99 -Wall -Wextra -pedantic -Werror "$root/examples/host_example.c" \
  -o "$work/host_example_pc" $(pkg-config "${pcflags[@]}" --cflags --libs chromexa dotrune) \
  -DHOST_EXAMPLE_DATABASE_DIR="\"$(pkg-config "${pcflags[@]}" --variable=sampledir chromexa)\""
mkdir "$work/run-pc"
(cd "$work/run-pc" && LD_LIBRARY_PATH="$libdir" "$work/host_example_pc" >/dev/null) \
  || fail "host example (pkg-config build) failed"
for run in run-cmake run-pc; do
  ls "$work/$run"/ink*.p[bg]m >/dev/null 2>&1 || fail "host example ($run) wrote no inks"
done
cmp -s <(cat "$work/run-cmake"/ink*) <(cat "$work/run-pc"/ink*) \
  || fail "the two builds of the host example print different dots"
# The example exits non-zero, naming the status, when it cannot work.
if msg="$(cd "$work/run-pc" && LD_LIBRARY_PATH="$libdir" "$work/host_example_pc" missing.db 2>&1)"; then
  fail "host example succeeded on a missing database"
fi
[[ "$msg" == *ERR_FILEIO* ]] || fail "host example on a missing database said: $msg"
echo "check-install: tools, sample, manual pages and the host example work from the installed tree"
