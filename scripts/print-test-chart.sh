#!/usr/bin/env bash
# The main job: builds the libraries and tools (release preset), builds the
# sample printer database, and prints the built-in test chart with it through
# dotprint. Results go to out/: one PNG per ink, preview.png, summary.json.
# Arguments go to dotprint (for example --threads 1 or --chart-size 4960x7016);
# without any, the job is four inks, 1-bit dots, table error diffusion.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The caller's directory is kept, so relative image paths in the arguments work.

"$root/scripts/setup.sh"
build="$root/build/release"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! (cd "$root" && cmake --preset release -DPRINTCORE_BUILD_BENCH=OFF &&
      cmake --build "$build" -j "$(nproc)") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "print-test-chart: the release build failed (output above)" >&2
  exit 1
fi

dotprint="$build/tools/dotprint/dotprint"
if [[ ! -x "$dotprint" ]]; then
  missing="$(cat "$build/tools/dotprint/missing-exports.txt" 2>/dev/null || true)"
  echo "print-test-chart: dotprint is not built: the libraries do not yet export" \
       "${missing//;/, }" >&2
  exit 1
fi

database="$build/data/sample-printer.db"
if [[ ! -f "$database" || "$root/data/sample-printer.json" -nt "$database" ]]; then
  paramdb="$build/tools/paramdb/paramdb"
  if [[ ! -f "$root/data/sample-printer.json" ]]; then
    echo "print-test-chart: the sample printer description data/sample-printer.json is missing" >&2
    exit 1
  fi
  if [[ ! -x "$paramdb" ]]; then
    echo "print-test-chart: the database tool (tools/paramdb) is not built" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$database")"
  "$paramdb" build "$root/data/sample-printer.json" -o "$database"
fi

mkdir -p "$root/out"
if (($# == 0)); then set -- --inks 4 --bits 1 --method 1; fi
"$dotprint" --database "$database" --output "$root/out" "$@"
