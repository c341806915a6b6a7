#!/usr/bin/env bash
# Prints through a CUPS scheduler of the test's own: cupsd as a child process
# with its configuration, spool, cache, state and log directories under a
# temporary directory, listening only on a Unix socket there, with the filter
# and a capture backend in a program directory of its own. A queue made with
# lpadmin from the generated PPD prints a JPEG and a two-page PDF; the dot
# pages it delivers must equal, byte for byte, what dotprint makes of the same
# raster with the same settings. Then every PPD option once through
# cupsfilter, a job no parameter set serves, broken raster streams, and a
# SIGTERM in the middle of a page.
# Usage: queue_test.sh RASTERTODOTS DOTPRINT PARAMDB RASTERPAGES DATABASE
set -euo pipefail
filter="$1" dotprint="$2" paramdb="$3" rasterpages="$4" database="$5"

fail() {
  echo "FAIL: $*" >&2
  if [[ -n "${t:-}" && -s "$t/log/error_log" ]]; then
    echo "--- the end of cupsd's error log:" >&2
    grep -E '^[EW]|rastertodots|capture|PAGE' "$t/log/error_log" | tail -n 25 >&2 || true
  fi
  exit 1
}

for tool in cupsd lpadmin lp lpstat cupsfilter cupstestppd gs; do
  command -v "$tool" >/dev/null ||
    fail "$tool is not installed (scripts/setup.sh installs the packages of scripts/packages-build.txt)"
done
serverbin="$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)"

t="$(mktemp -d)"
cupsd_pid=""
stop_cupsd() {
  [[ -z "$cupsd_pid" ]] && return 0
  kill -TERM "$cupsd_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$cupsd_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$cupsd_pid" 2>/dev/null || true
  wait "$cupsd_pid" 2>/dev/null || true
  cupsd_pid=""
}
trap 'stop_cupsd; rm -rf "$t"' EXIT

# The scheduler runs filters as an unprivileged user, and runs only programs
# that no one but their owner can change, in directories likewise: so the
# directory is readable by all and the programs are copies owned by us.
chmod 755 "$t"
mkdir -p "$t"/{etc/ppd,bin/filter,bin/backend,cache,state,spool/tmp,log,out,data,job}
chmod 1777 "$t/spool/tmp"
chmod 777 "$t/out"
for f in "$serverbin"/filter/*; do ln -s "$f" "$t/bin/filter/"; done
ln -s "$serverbin/daemon" "$t/bin/daemon"
install -m 755 "$filter" "$t/bin/filter/rastertodots"
cat >"$t/bin/backend/capture" <<'EOF'
#!/bin/sh
# capture:DIR writes each job's data to DIR/job-ID.ras.
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Test capture"'
  exit 0
fi
dir="${DEVICE_URI#capture:}"
if [ $# -ge 6 ]; then cat "$6"; else cat; fi >"$dir/job-$1.part" || exit 1
mv "$dir/job-$1.part" "$dir/job-$1.ras"
EOF
chmod 700 "$t/bin/backend/capture"
install -m 644 "$database" "$t/data/printer.db"

"$paramdb" ppd "$t/data/printer.db" --model 1 >"$t/job/model1.ppd" || fail "paramdb ppd failed"
cat >"$t/etc/cups-files.conf" <<EOF
ServerRoot $t/etc
ServerBin $t/bin
DataDir /usr/share/cups
CacheDir $t/cache
StateDir $t/state
RequestRoot $t/spool
TempDir $t/spool/tmp
AccessLog $t/log/access_log
ErrorLog $t/log/error_log
PageLog $t/log/page_log
FileDevice No
Printcap $t/etc/printcap
EOF
cat >"$t/etc/cupsd.conf" <<EOF
Listen $t/cupsd.sock
LogLevel debug
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
JobRetryLimit 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
export CUPS_SERVER="$t/cupsd.sock"

cupsd -f -c "$t/etc/cupsd.conf" -s "$t/etc/cups-files.conf" >"$t/log/cupsd.out" 2>&1 &
cupsd_pid=$!
for _ in $(seq 100); do
  lpstat -r 2>/dev/null | grep -q "is running" && break
  kill -0 "$cupsd_pid" 2>/dev/null ||
    fail "cupsd did not start: $(tail -n 5 "$t/log/cupsd.out" "$t/log/error_log" 2>/dev/null)"
  sleep 0.1
done
lpstat -r 2>/dev/null | grep -q "is running" ||
  fail "cupsd did not answer on $CUPS_SERVER within 10 s"

lpadmin -p dots -E -v "capture:$t/out" -P "$t/job/model1.ppd" -o printer-error-policy=abort-job \
  2>"$t/log/lpadmin.err" ||
  fail "lpadmin could not make the queue"

# The inputs: a JPEG and a two-page PDF made from one PostScript program.
cat >"$t/job/chart.ps" <<'EOF'
%!PS
<< /PageSize [297 420] >> setpagedevice
0 1 9 { /i exch def i 0.1 mul 1 i 0.1 mul sub 0.5 setrgbcolor i 29 mul 0 29 420 rectfill } for
0 0 1 setrgbcolor 40 200 moveto /Helvetica findfont 30 scalefont setfont (dots) show
showpage
1 0 0 setrgbcolor 20 20 200 300 rectfill 0 setgray 100 100 80 80 rectfill
0 1 0 setrgbcolor 150 250 moveto 250 400 lineto 5 setlinewidth stroke
showpage
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$t/job/two.pdf" "$t/job/chart.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r50 -dLastPage=1 -o "$t/job/chart.jpg" \
  "$t/job/chart.ps"

# Small pages keep the test quick.
job_options=(-o PageSize=A6 -o Resolution=150dpi)
lp -d dots "${job_options[@]}" "$t/job/chart.jpg" >/dev/null || fail "lp refused the JPEG"
lp -d dots "${job_options[@]}" "$t/job/two.pdf" >/dev/null || fail "lp refused the PDF"
for _ in $(seq 300); do
  [[ -z "$(lpstat -o dots 2>/dev/null)" ]] && break
  sleep 0.1
done
[[ -z "$(lpstat -o dots 2>/dev/null)" ]] || fail "the jobs did not finish within 30 s"
stop_cupsd
grep -q 'PAGE: 1 1' "$t/log/error_log" || fail "the filter reported no page"
for job in 1 2; do
  [[ -s "$t/out/job-$job.ras" ]] || fail "job $job delivered nothing"
done

# dotprint on the same raster: what cupsfilter makes of the inputs with the
# same PPD and options, printed with the PPD's default choices (the first
# parameter set of model 1).
compare() {  # JOB INPUT PAGES
  local job="$1" input="$2" pages="$3" name
  name="$(basename "$input")"
  cupsfilter -c "$t/etc/cups-files.conf" -p "$t/job/model1.ppd" -m application/vnd.cups-raster \
    "${job_options[@]}" "$input" >"$t/job/$name.ras" 2>"$t/job/$name.log" ||
    fail "cupsfilter could not make the raster of $name"
  "$dotprint" -q --database "$t/data/printer.db" --model 1 --no-preview -o "$t/job/dp-$name" \
    "$t/job/$name.ras" || fail "dotprint failed on the raster of $name"
  "$rasterpages" "$t/out/job-$job.ras" >"$t/job/queue-$name.txt" ||
    fail "the queue's pages of $name are cut short"
  "$rasterpages" "$t/job/dp-$name/dots.ras" >"$t/job/dotprint-$name.txt"
  [[ "$(wc -l <"$t/job/queue-$name.txt")" == "$pages" ]] ||
    fail "the queue printed $(wc -l <"$t/job/queue-$name.txt") page(s) of $name, not $pages"
  diff "$t/job/queue-$name.txt" "$t/job/dotprint-$name.txt" >&2 ||
    fail "the queue's pages of $name differ from dotprint's"
  cmp "$t/out/job-$job.ras" "$t/job/dp-$name/dots.ras" ||
    fail "the queue's dot stream of $name differs from dotprint's"
}
compare 1 "$t/job/chart.jpg" 1
compare 2 "$t/job/two.pdf" 2
grep -q 'space 6, order 1, .* 150x150 dpi, inks CMYK, set 0x00000020, model 1' \
  "$t/job/queue-two.pdf.txt" || fail "the pages are not 1-bit banded CMYK at 150 dpi"

# cupstestppd passes the PPD of every model of the database.
mkdir -p "$t/ppdroot/$serverbin/filter"
install -m 755 "$filter" "$t/ppdroot/$serverbin/filter/rastertodots"
for model in $("$dotprint" --list --database "$t/data/printer.db" | sed -n 's/^model \([0-9]*\) .*/\1/p'); do
  "$paramdb" ppd "$t/data/printer.db" --model "$model" >"$t/job/m$model.ppd"
  cupstestppd -R "$t/ppdroot" "$t/job/m$model.ppd" >"$t/job/m$model.check" 2>&1 ||
    fail "cupstestppd rejects the PPD of model $model: $(cat "$t/job/m$model.check")"
done

# Every option of the PPD once, through cupsfilter and the filter: its first
# choice other than the default. A choice no set serves with the other
# defaults must fail naming itself.
raster() {  # LOG ARGS... : the JPEG through the whole chain to dot pages
  local log="$1"
  shift
  cupsfilter -c "$t/etc/cups-files.conf" -p "$t/job/model1.ppd" -m printer/dots -e "$@" \
    "$t/job/chart.jpg" 2>"$log"
}
options=$(sed -n 's/^\*OpenUI \*\([A-Za-z]*\).*/\1/p' "$t/job/model1.ppd")
for option in $options; do
  default=$(sed -n "s/^\*Default$option: //p" "$t/job/model1.ppd")
  choice=$(sed -n "s/^\*$option \([^/: ]*\).*/\1/p" "$t/job/model1.ppd" | grep -vx "$default" | head -n 1)
  extra=("${job_options[@]}")
  [[ "$option" == PageSize || "$option" == PageRegion ]] && extra=(-o Resolution=150dpi)
  [[ "$option" == Resolution ]] && extra=(-o PageSize=A6)
  log="$t/job/option-$option.log"
  if raster "$log" "${extra[@]}" -o "$option=$choice" >"$t/job/option.ras"; then
    grep -q '^PAGE: 1 1' "$log" || fail "$option=$choice printed no page"
    "$rasterpages" "$t/job/option.ras" >/dev/null || fail "$option=$choice gave a broken page"
  else
    grep -q "^ERROR: .*$option=$choice" "$log" ||
      fail "$option=$choice failed without naming itself: $(grep ERROR "$log")"
  fi
done

# A job no parameter set serves fails, naming the option and value.
if raster "$t/job/unserved.log" "${job_options[@]}" -o PrintMode=Mode1 -o InkSet=Inks6 \
  >/dev/null; then
  fail "a job with PrintMode=Mode1 and InkSet=Inks6 printed"
fi
grep -q '^ERROR: no parameter set of model 1 serves PrintMode=Mode1, InkSet=Inks6' \
  "$t/job/unserved.log" || fail "unserved job: $(grep ERROR "$t/job/unserved.log")"

# Broken raster streams: the filter says what is wrong, exits 1, and writes
# no page.
jpg_raster="$t/job/chart.jpg.ras"
size=$(stat -c %s "$jpg_raster")
head -c $((size / 2)) "$jpg_raster" >"$t/job/truncated.ras"
head -c 1000 /dev/zero | tr '\0' 'x' >"$t/job/garbage.ras"
{ printf 'RaS2'; head -c 2000 /dev/zero; } >"$t/job/zeroheader.ras"
for case in "truncated:ends inside page 1" "garbage:not a raster stream" \
  "zeroheader:holds no raster page"; do
  name="${case%%:*}" want="${case#*:}"
  status=0
  PPD="$t/job/model1.ppd" "$filter" 1 user title 1 "" "$t/job/$name.ras" \
    >"$t/job/$name.out" 2>"$t/job/$name.err" || status=$?
  [[ $status == 1 ]] || fail "$name raster: exit status $status, not 1"
  grep -q "^ERROR: .*$want" "$t/job/$name.err" ||
    fail "$name raster: no message saying \"$want\": $(cat "$t/job/$name.err")"
  [[ "$("$rasterpages" "$t/job/$name.out" 2>/dev/null | wc -l)" == 0 ]] ||
    fail "$name raster: a page was written"
done

# SIGTERM in the middle of page 2: the filter ends promptly, page 1 whole.
pdf_raster="$t/job/two.pdf.ras"
size=$(stat -c %s "$pdf_raster")
mkfifo "$t/job/feed"
PPD="$t/job/model1.ppd" "$filter" 1 user title 1 "" <"$t/job/feed" >"$t/job/cancelled.out" \
  2>"$t/job/cancelled.err" &
filter_pid=$!
exec 3>"$t/job/feed"
head -c $((size - 2000)) "$pdf_raster" >&3
for _ in $(seq 100); do
  grep -q '^PAGE: 1' "$t/job/cancelled.err" && break
  sleep 0.1
done
grep -q '^PAGE: 1' "$t/job/cancelled.err" || fail "the filter did not finish page 1 within 10 s"
kill -TERM "$filter_pid"
for _ in $(seq 50); do
  kill -0 "$filter_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$filter_pid" 2>/dev/null; then
  kill -KILL "$filter_pid"
  fail "the filter was still running 5 s after SIGTERM"
fi
exec 3>&-
wait "$filter_pid" || true
grep -q '^INFO: cancelled' "$t/job/cancelled.err" ||
  fail "no word of the cancel: $(cat "$t/job/cancelled.err")"
"$rasterpages" "$t/job/cancelled.out" >"$t/job/cancelled.txt" ||
  fail "a page was cut short at the cancel"
head -n 1 "$t/job/queue-two.pdf.txt" | diff - "$t/job/cancelled.txt" >&2 ||
  fail "the pages before the cancel are not page 1 whole"
echo "CUPS queue test passed"
