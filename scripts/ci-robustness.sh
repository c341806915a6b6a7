#!/usr/bin/env bash
# Robustness job: every fuzz harness for a bounded time under the address and
# undefined-behaviour sanitizers, the whole suite cross-built for big-endian
# s390x under qemu-user, and the threads test under ThreadSanitizer.
# Environment: FUZZ_SECONDS (per harness, default 60), FUZZ_JOBS (harnesses
# run at once, default the number of cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
fuzz_seconds="${FUZZ_SECONDS:-60}"
fuzz_jobs="${FUZZ_JOBS:-$jobs}"

# Packages: the build set, then this job's own list, only what is missing.
scripts/setup.sh
missing=()
while read -r name _; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$name")
done <scripts/packages-robust.txt
if ((${#missing[@]} > 0)); then
  echo "robustness: installing ${missing[*]}" >&2
  sudo=""
  [[ "$(id -u)" != 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The sample database, built by a host build of the database tool; the
# settings harness and the big-endian suite read it.
cmake -S "$root" -B "$root/build/host-tools" -DCMAKE_BUILD_TYPE=Release \
  -DPRINTCORE_BUILD_TESTS=OFF -DPRINTCORE_BUILD_TOOLS=ON -DPRINTCORE_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/host-tools" --target sample_database -j "$jobs" >/dev/null
export PRINTCORE_SAMPLE_DATABASE="$root/build/host-tools/data/sample-printer.db"

echo "== fuzzing (${fuzz_seconds} s per harness)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers -j "$jobs" >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
artifacts="$root/build/fuzz/artifacts"
mkdir -p "$artifacts"

# One harness: new inputs go to a scratch corpus, so the committed corpus in
# the clone stays as it is; a crash input is kept under build/fuzz/artifacts.
run_harness() {
  local name="$1" dict="$root/fuzz/dict/$1.dict" log="$scratch/$1.log"
  [[ -f "$dict" ]] || dict="$root/fuzz/dict/database.dict"
  mkdir -p "$scratch/$name"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 TMPDIR="$scratch" \
    "$root/build/fuzz/fuzz/${name}_fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -dict="$dict" \
    -artifact_prefix="$artifacts/$name-" "$scratch/$name" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "$name: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions, no fault"
  else
    echo "$name: FAULT" >&2
    grep -E -A30 '^==[0-9]+==ERROR|FUZZ_CHECK|runtime error|Test unit written' "$log" | head -60 >&2
    return 1
  fi
}
export -f run_harness
export root scratch artifacts fuzz_seconds
harnesses=()
for exe in build/fuzz/fuzz/*_fuzzer; do
  name="$(basename "$exe")"
  harnesses+=("${name%_fuzzer}")
done
printf '%s\n' "${harnesses[@]}" | xargs -P "$fuzz_jobs" -I{} bash -c 'run_harness {}'

echo "== big-endian suite (s390x under qemu-user)"
scripts/bigendian-suite.sh "$root/build/s390x" >"$scratch/bigendian.log" 2>&1 \
  || { tail -80 "$scratch/bigendian.log" >&2; exit 1; }
grep -E 'tests passed' "$scratch/bigendian.log"

echo "== ThreadSanitizer"
cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPRINTCORE_BUILD_TESTS=ON -DPRINTCORE_WERROR=ON -DPRINTCORE_BUILD_TOOLS=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DPRINTCORE_SAMPLE_DATABASE="$PRINTCORE_SAMPLE_DATABASE" >/dev/null
cmake --build "$root/build/tsan" --target threads_tests -j "$jobs" >/dev/null
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$root/build/tsan/tests/threads/threads_tests" --gtest_brief=1
echo "robustness: all clean"
