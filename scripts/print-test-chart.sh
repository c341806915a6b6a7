#!/usr/bin/env bash
# The main job: builds the libraries and tools (release preset), builds the
# sample printer database, and prints the built-in test chart with it through
# dotprint. Results go to out/: one PNG per ink, preview.png, summary.json.
# Usage: [JOBS=N] scripts/print-test-chart.sh [-j N | --jobs N] [DOTPRINT OPTIONS]
# N is the build's parallel job count (default: the number of cores). The
# other arguments go to dotprint (for example --threads 1 or --chart-size
# 4960x7016); without any, the job is four inks, 1-bit dots, table error
# diffusion. The build shows its progress; its full output is kept only when
# it fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The caller's directory is kept, so relative image paths in the arguments work.

jobs="${JOBS:-$(nproc)}"
case "${1:-}" in
  -j | --jobs) jobs="${2:?print-test-chart: $1 needs a job count}"; shift 2 ;;
  -j* ) jobs="${1#-j}"; shift ;;
  --jobs=*) jobs="${1#--jobs=}"; shift ;;
esac
if [[ ! "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "print-test-chart: the job count must be a whole number from 1 (got \"$jobs\")" >&2
  exit 2
fi

"$root/scripts/setup.sh"
build="$root/build/release"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Progress: the build's percentage on one line on a terminal, else a line
# every tenth.
show_progress() {
  awk -v tty="$([[ -t 2 ]] && echo 1 || echo 0)" '
    match($0, /^\[ *[0-9]+%\]/) {
      p = substr($0, RSTART + 1, RLENGTH - 3) + 0
      if (tty) { printf "\rbuilding (release, %d jobs): %3d %%", jobs, p > "/dev/stderr" }
      else if (p >= next_p) { printf "building (release, %d jobs): %3d %%\n", jobs, p > "/dev/stderr"; next_p = p - p % 10 + 10 }
      fflush("/dev/stderr")
    }
    END { if (tty) printf "\n" > "/dev/stderr" }' jobs="$jobs"
}
if ! (cd "$root" && cmake --preset release -DPRINTCORE_BUILD_BENCH=OFF &&
      cmake --build "$build" -j "$jobs") 2>&1 | tee "$log" | show_progress; then
  tail -n 40 "$log" >&2
  echo "print-test-chart: the release build failed (output above)" >&2
  exit 1
fi

# The build makes the sample database from data/sample-printer.json.
dotprint="$build/tools/dotprint/dotprint"
database="$build/data/sample-printer.db"

mkdir -p "$root/out"
# Print mode 2 of the sample: four inks, 1-bit dots, table error diffusion.
if (($# == 0)); then set -- --mode 2; fi
"$dotprint" --database "$database" --output "$root/out" "$@"
