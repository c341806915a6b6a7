#!/usr/bin/env bash
# Builds the project and runs the whole test suite.
# Usage: [JOBS=N] scripts/test.sh [-j N | --jobs N] [PRESET]
# (debug by default; asan-ubsan for the sanitizers; N parallel jobs, default
# the number of cores; -j wins over JOBS)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
case "${1:-}" in
  -j | --jobs) jobs="${2:?test.sh: $1 needs a job count}"; shift 2 ;;
  -j* ) jobs="${1#-j}"; shift ;;
  --jobs=*) jobs="${1#--jobs=}"; shift ;;
esac
if [[ ! "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: the job count must be a whole number from 1 (got \"$jobs\")" >&2
  exit 2
fi
preset="${1:-debug}"

"$root/scripts/setup.sh"
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
