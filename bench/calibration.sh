#!/usr/bin/env bash
# The calibration loop at full size on the simulated printer, for the figures
# in docs/calibration.md: linearisation of a 1-, a 2- and a 4-bit set and a
# six-ink set (21-step wedges), then profiling of the 1-bit set from 1000 patches and a
# verification chart of 600 patches inside the gamut.
# Usage: bench/calibration.sh [BUILD_DIR] [WORK_DIR]   (default build/release, out/calibration-bench)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
work="${2:-$root/out/calibration-bench}"
loop="$root/scripts/calibration-loop.sh"
start=$SECONDS
echo "### 2-bit set (print mode 3, error diffusion with dot swap): linearisation"
"$loop" --build "$build" --work "$work/mode3" --mode 3 --tone-table 1 --wedge-only
echo "### 4-bit set (print mode 12, error diffusion): linearisation"
"$loop" --build "$build" --work "$work/mode12" --mode 12 --tone-table 3 --wedge-only
echo "### 6 inks, 1 bit (print mode 4, dot-history error diffusion): linearisation"
"$loop" --build "$build" --work "$work/mode4" --mode 4 --inks 6 --tone-table 1 --wedge-only
echo "### 1 bit, 8 x 8 ordered dither (print mode 1): linearisation, for comparison"
"$loop" --build "$build" --work "$work/mode1" --mode 1 --tone-table 1 --wedge-only ||
  echo "(an 8 x 8 threshold matrix prints 65 coverages only)"
echo "### 1-bit set (print mode 2, error diffusion): linearisation, profile, verification"
"$loop" --build "$build" --work "$work/mode2" --mode 2 --tone-table 1 --ink-table 200 \
  --profile-patches 1000 --verify-patches 600 --quality m
echo "### $((SECONDS - start)) s"
