#!/usr/bin/env bash
# Runs every fuzz target of tests/fuzz for SECONDS each (default 60), two at a time, in the
# sanitizer build (build-asan/). Each target starts from its seed corpus (tests/fuzz/corpus and
# the shipped data files) plus what earlier runs found (build-asan/fuzz-corpus/). A crash,
# sanitizer report, time-out or failed oracle is a finding: its input is kept in
# build-asan/fuzz-findings/ and the script fails. Prints a line of figures per target.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }

targets=(fuzz_link fuzz_firmware_file fuzz_settings fuzz_catalogue fuzz_image fuzz_sim_collector)
scripts/setup.sh --sanitize
# A warning is an error here too, as in the sanitizer suite that shares this build.
cmake -S . -B build-asan -DTALVO_WERROR=ON >/dev/null
cmake --build build-asan --parallel "$(nproc)" --target "${targets[@]}"

root="$PWD"
work="$root/build-asan/fuzz-corpus"
findings="$root/build-asan/fuzz-findings"
logs="$root/build-asan/fuzz-logs"
mkdir -p "$work" "$findings" "$logs"
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
# The targets that parse files write each input to a scratch file: keep those in memory.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=$(mktemp -d /dev/shm/talvo2-fuzz.XXXXXX)
  trap 'rm -rf "$TMPDIR"' EXIT
fi
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

seeds() {
  local t=$1 dir="$work/$1"
  mkdir -p "$dir"
  cp -n "$root/tests/fuzz/corpus/$t/"* "$dir/" 2>/dev/null || true
  case "$t" in
    fuzz_catalogue) cp -n "$root"/data/Language/*/*.ln2 "$dir/" ;;
    fuzz_settings) cp -n "$root/data/Language/Defaults.ini" "$dir/" ;;
  esac
}

run() {
  local t=$1
  seeds "$t"
  # -timeout: one input that takes this long is a hang.
  "$root/build-asan/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$t-" "$work/$t" >"$logs/$t.log" 2>&1
}

status=0
pids=()
names=()
slots=$(nproc)
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  names+=("$t")
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do sleep 0.5; done
done
printf '%-20s %12s %10s %8s %8s %8s  %s\n' target runs "exec/s" cov corpus rss_mb result
for i in "${!pids[@]}"; do
  t=${names[$i]}
  result=ok
  wait "${pids[$i]}" || { result="FINDING (see $logs/$t.log)"; status=1; }
  log="$logs/$t.log"
  stat() { grep -m1 "^stat::$1:" "$log" | awk '{print $2}'; }
  cov=$(grep -E "^#[0-9]+.*cov:" "$log" | tail -1 | sed -E 's/.*cov: ([0-9]+).*/\1/')
  printf '%-20s %12s %10s %8s %8s %8s  %s\n' "$t" "$(stat number_of_executed_units)" \
      "$(stat average_exec_per_sec)" "${cov:-?}" "$(ls "$work/$t" | wc -l)" "$(stat peak_rss_mb)" "$result"
done
exit "$status"
