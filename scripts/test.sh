#!/usr/bin/env bash
# Set up, build everything and run the whole test suite.
#   scripts/test.sh [CTEST ARGS...]             normal build (build/)
#   scripts/test.sh --sanitize [CTEST ARGS...]  clang with AddressSanitizer and
#       UndefinedBehaviorSanitizer (build-asan/); the programs the tests start run
#       instrumented too, and any sanitizer report fails the run, even one that a test let pass.
# Both builds treat a compiler warning as an error (TALVO_WERROR), so a warning fails CI.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--sanitize" ]; then
  scripts/setup.sh
  cmake -S . -B build -DTALVO_WERROR=ON >/dev/null
  cmake --build build --parallel "$(nproc)"
  cd build
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@"
  exit
fi

shift
scripts/setup.sh --sanitize
cmake -S . -B build-asan -DTALVO_WERROR=ON >/dev/null
cmake --build build-asan --parallel "$(nproc)"

reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Every report goes to a file of its own (name.pid), so that reports of child programs whose
# output a test does not look at are not lost.
common="abort_on_error=1:print_stacktrace=1:log_path=$reports/report"
export ASAN_OPTIONS="$common:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="$common:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

status=0
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" \
    --timeout 600 "$@") || status=$?

shopt -s nullglob
found=("$reports"/report*)
if [ ${#found[@]} -gt 0 ]; then
  echo "Sanitizer reports (${#found[@]}):"
  for f in "${found[@]}"; do
    echo "=== $f"
    head -n 60 "$f"
  done
  status=1
fi
exit "$status"
