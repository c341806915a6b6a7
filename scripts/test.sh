#!/usr/bin/env bash
# Builds the project and runs the whole test suite.
# Usage: [JOBS=N] scripts/test.sh [PRESET]   (debug by default; asan-ubsan for the sanitizers; N parallel jobs, default all cores)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-debug}"
jobs="${JOBS:-$(nproc)}"

"$root/scripts/setup.sh"
cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
