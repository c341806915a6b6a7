#!/usr/bin/env bash
# Robustness job: every fuzz harness for a bounded time under the address and
# undefined-behaviour sanitizers, the whole suite cross-built for big-endian
# s390x under qemu-user, and the threaded tests under ThreadSanitizer.
# Environment: FUZZ_BUDGET (seconds of wall time for all the harnesses,
# default 300), FUZZ_SECONDS (per harness, default the budget shared out,
# at most 60), FUZZ_JOBS (harnesses run at once, default the number of cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
fuzz_jobs="${FUZZ_JOBS:-$jobs}"
fuzz_budget="${FUZZ_BUDGET:-300}"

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

# The sample database, from the debug build's database tool (the test run
# before this one has usually built it, so this is a check that it is up to
# date); the settings harness and the big-endian suite read it.
cmake --preset debug >/dev/null
cmake --build --preset debug --target sample_database -j "$jobs" >/dev/null
export PRINTCORE_SAMPLE_DATABASE="$root/build/debug/data/sample-printer.db"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers -j "$jobs" >/dev/null
harnesses=()
for exe in build/fuzz/fuzz/*_fuzzer; do
  name="$(basename "$exe")"
  harnesses+=("${name%_fuzzer}")
done
# Rounds of FUZZ_JOBS harnesses share the budget, so more harnesses do not
# lengthen the job; each still runs for a useful time.
rounds=$(((${#harnesses[@]} + fuzz_jobs - 1) / fuzz_jobs))
fuzz_seconds="${FUZZ_SECONDS:-$((fuzz_budget / rounds < 60 ? fuzz_budget / rounds : 60))}"
((fuzz_seconds >= 10)) || fuzz_seconds=10
echo "== fuzzing (${#harnesses[@]} harnesses, ${fuzz_seconds} s each, ${fuzz_jobs} at once)"
# The harnesses write every input to a scratch file: on disk that runs at a
# fraction of the rate it has in memory. A tmpfs of our own when we may mount
# one, else /dev/shm when it exists and has room, else disk, said so.
scratch="$(mktemp -d)"
scratch_mounted=""
if [[ "$(id -u)" == 0 ]] && mount -t tmpfs -o size=1g,mode=0700 tmpfs "$scratch" 2>/dev/null; then
  scratch_mounted="$scratch"
  echo "robustness: fuzz scratch on a tmpfs at $scratch"
elif [[ -d /dev/shm && -w /dev/shm ]] \
  && (($(df -Pk /dev/shm | awk 'NR == 2 {print $4}') >= 262144)); then
  rmdir "$scratch"
  scratch="$(mktemp -d /dev/shm/printcore-fuzz.XXXXXX)"
  echo "robustness: fuzz scratch in $scratch"
else
  echo "robustness: no tmpfs to mount and no /dev/shm with 256 MB free;" \
    "the fuzz scratch stays on disk at $scratch (slower)" >&2
fi
cleanup_scratch() {
  [[ -n "$scratch_mounted" ]] && umount "$scratch_mounted" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup_scratch EXIT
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
printf '%s\n' "${harnesses[@]}" | xargs -P "$fuzz_jobs" -I{} bash -c 'run_harness {}'

echo "== big-endian suite (s390x under qemu-user)"
scripts/bigendian-suite.sh "$root/build/s390x" >"$scratch/bigendian.log" 2>&1 \
  || { tail -80 "$scratch/bigendian.log" >&2; exit 1; }
grep -E 'tests passed' "$scratch/bigendian.log"

echo "== ThreadSanitizer"
cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPRINTCORE_BUILD_TESTS=ON -DPRINTCORE_WERROR=ON -DPRINTCORE_BUILD_TOOLS=ON -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DPRINTCORE_SAMPLE_DATABASE="$PRINTCORE_SAMPLE_DATABASE" >/dev/null
# The libraries on threads of a host, and dotprint's band scheduler on its
# worker threads.
cmake --build "$root/build/tsan" --target threads_tests dotprint_pipeline_tests -j "$jobs" >/dev/null
for suite in threads/threads_tests tools/dotprint/dotprint_pipeline_tests; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$root/build/tsan/tests/$suite" --gtest_brief=1
done
echo "robustness: all clean"
