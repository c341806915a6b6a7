#!/usr/bin/env bash
# Fails when a tracked file is larger than 1 MiB, apart from the fuzz corpora
# and the documentation's images: build outputs, downloaded packages and data
# dumps stay out of the repository. Usage: scripts/check-file-sizes.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
limit=$((1024 * 1024))
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-file-sizes: $root is not a git checkout; nothing to check"
  exit 0
fi
bad=0
while IFS= read -r -d '' file; do
  case "$file" in
    fuzz/corpus/* | docs/images/*) continue ;;
  esac
  [[ -f "$file" ]] || continue
  size=$(stat -c %s -- "$file")
  if ((size > limit)); then
    echo "too large: $file ($size bytes; tracked files stay under $limit bytes)"
    bad=1
  fi
done < <(git ls-files -z)
exit "$bad"
