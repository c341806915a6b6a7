#!/usr/bin/env bash
# The calibration loop on the simulated printer (docs/calibration.md):
# linearise one parameter set from a measured step wedge, profile it through
# Argyll CMS, rebuild its database with the ICC generator and check a
# verification chart. Exits 1 when a goal is missed.
#
# Usage: scripts/calibration-loop.sh [options]
#   --build DIR            build directory with the tools (default build/release)
#   --work DIR             where the charts, prints and tables go (default out/calibration)
#   --mode N               print mode of the set (default 2: CMYK, 1 bit, error diffusion)
#   --tone-table ID        its tone-curve table (default 1)   --ink-table ID  its ink table (default 200)
#   --inks 4|6|7           the set's inks (default 4; profiling takes four-ink sets)
#   --steps N              wedge steps per ink (default 21)
#   --profile-patches N    patches of the profiling chart (default 1000)
#   --verify-patches N     patches of the verification chart (default 600)
#   --quality l|m|h        colprof quality (default m)
#   --dpi N                chart resolution (default 300)
#   --wedge-only           stop after the linearisation
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
work="$root/out/calibration"
mode=2 inks=4 toneTable=1 inkTable=200 steps=21 profilePatches=1000 verifyPatches=600 quality=m dpi=300
wedgeOnly=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --mode) mode="$2"; shift 2 ;;
    --inks) inks="$2"; shift 2 ;;
    --tone-table) toneTable="$2"; shift 2 ;;
    --ink-table) inkTable="$2"; shift 2 ;;
    --steps) steps="$2"; shift 2 ;;
    --profile-patches) profilePatches="$2"; shift 2 ;;
    --verify-patches) verifyPatches="$2"; shift 2 ;;
    --quality) quality="$2"; shift 2 ;;
    --dpi) dpi="$2"; shift 2 ;;
    --wedge-only) wedgeOnly=1; shift ;;
    *) echo "calibration-loop: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$inks" in
  4|6|7) ;;
  *) echo "calibration-loop: --inks takes 4, 6 or 7" >&2; exit 2 ;;
esac
if [ "$inks" != 4 ] && [ "$wedgeOnly" = 0 ]; then
  echo "calibration-loop: profiling takes a four-ink set; use --wedge-only for $inks inks" >&2
  exit 2
fi
for tool in targen printtarg colprof; do
  command -v "$tool" >/dev/null || { echo "calibration-loop: $tool (Debian package argyll) is not installed" >&2; exit 1; }
done
build="$(cd "$build" && pwd)"
dotprint="$build/tools/dotprint/dotprint"
paramdb="$build/tools/paramdb/paramdb"
simprinter="$build/tools/simprinter/simprinter"
printverify="$build/tools/simprinter/printverify"
for tool in "$dotprint" "$paramdb" "$simprinter" "$printverify"; do
  [ -x "$tool" ] || { echo "calibration-loop: $tool is not built" >&2; exit 1; }
done
build="$(cd "$build" && pwd)"
mkdir -p "$work"
cd "$work"
step() { echo "== $*"; }

# A chart laid out as a TIFF with one box per patch (printtarg), its values
# rounded to what 8 bits hold.
layout() {  # name
  rm -f "$1".tif "$1"_[0-9]*.tif
  printtarg -v0 -i SS -s -Q 8 -R 1 -t "$dpi" -p A3 "$1" >"$1.layout.txt" 2>&1
  [ -f "$1.tif" ] || { echo "calibration-loop: $1 does not fit on one page" >&2; exit 1; }
}
# A chart of patch values from targen.
chart() {  # name, targen options...
  local name="$1"; shift
  targen -v0 "$@" "$name" >/dev/null
  layout "$name"
}
# Prints a chart and measures it on the simulated printer.
measure() {  # chart name, database, readings, dotprint options...
  local name="$1" db="$2" readings="$3"; shift 3
  "$dotprint" -q --mode "$mode" --database "$db" --no-preview -o "print-$readings" "$@" "$name.tif" >/dev/null
  "$simprinter" --chart "$name.ti2" --layout "$name.cht" --print "print-$readings" --dpi "$dpi" -o "$readings.ti3"
}

step "description and database of the uncalibrated printer"
cp "$root/data/sample-printer.json" base.json
"$paramdb" build base.json -o base.db

step "step wedge: every ink alone, $steps steps"
# targen's combinations 4, 6 and 7: CMYK, CMYK + light CM, CMYK + light CMK.
chart wedge -d "$inks" -s "$steps" -e 1 -f 0
measure wedge base.db wedge-before --device-ink
"$paramdb" calibrate base.json --measured wedge-before.ti3 --tone-table "$toneTable" \
  -o linear.json --database linear.db
step "the wedge again, through the new tone curves"
measure wedge linear.db wedge-after --device-ink
"$paramdb" calibrate --measured wedge-after.ti3 --limit 1
[ "$wedgeOnly" = 1 ] && exit 0

step "profiling chart: $profilePatches patches"
chart profile -d 4 -l 300 -f "$profilePatches"
measure profile linear.db profile --device-ink
colprof -q "$quality" -l 300 -D "simulated printer, print mode $mode" profile >colprof.log
step "the ink table from the profile"
"$paramdb" calibrate linear.json --profile profile.icc --ink-table "$inkTable" \
  -o profiled.json --database profiled.db

step "verification chart: $verifyPatches RGB patches inside the gamut, printed through the colour tables"
targen -v0 -d 2 -f "$verifyPatches" -e 1 verify-template >/dev/null
"$printverify" --profile profile.icc --make-chart verify-template.ti1 -o verify.ti1
layout verify
measure verify profiled.db verify
"$printverify" --profile profile.icc --limits 1.5,4 verify.ti3
