#!/usr/bin/env bash
# The main job: builds the libraries and tools in release mode and prints the
# built-in test chart with the sample database, when the printing tool exists.
# Usage: [JOBS=N] scripts/run.sh [-j N | --jobs N] [DOTPRINT OPTIONS]
# (N parallel build jobs, default the number of cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ -x "$root/scripts/print-test-chart.sh" ]]; then
  exec "$root/scripts/print-test-chart.sh" "$@"
fi

"$root/scripts/setup.sh"
cd "$root"
cmake --preset release -DPRINTCORE_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}"
echo "Built:"
find build/release -maxdepth 3 \( -name 'lib*.so*' -o -type f -perm -u+x -path '*/tools/*' \) \
  -not -path '*/CMakeFiles/*' | sort | sed 's/^/  /'
