#!/usr/bin/env bash
# Fails when a C or C++ source differs from what clang-format makes of it
# with the repository's .clang-format. Usage: scripts/check-format.sh [--fix]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find common color halftone exports include tools tests bench fuzz examples \
    \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) 2>/dev/null)
fi
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One clang-format run over every file: a process per file costs seconds.
if out="$(clang-format --dry-run -Werror "${files[@]}" 2>&1)"; then
  exit 0
fi
mapfile -t bad < <(printf '%s\n' "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if ((${#bad[@]} == 0)); then
  # Not a formatting difference (a file it could not read): show what it said.
  printf '%s\n' "$out" | head -20 >&2
fi
for f in "${bad[@]}"; do
  echo "not formatted: $f (scripts/check-format.sh --fix)"
done
exit 1
