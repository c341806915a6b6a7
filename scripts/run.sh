#!/usr/bin/env bash
# The main job: builds the libraries and tools in release mode and prints the
# built-in test chart with the sample database (scripts/print-test-chart.sh).
# Usage: [JOBS=N] scripts/run.sh [-j N | --jobs N] [DOTPRINT OPTIONS]
# (N parallel build jobs, default the number of cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec "$root/scripts/print-test-chart.sh" "$@"
