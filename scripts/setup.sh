#!/usr/bin/env bash
# Installs what the build needs (Debian packages) and configures the build directory.
# Idempotent: packages already present are not fetched again.
#   scripts/setup.sh              the normal build (build/)
#   scripts/setup.sh --sanitize   also clang, its sanitizer and libFuzzer runtimes and the
#                                 symbolizer, and the sanitizer/fuzz build (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
[ "${1:-}" = "--sanitize" ] && sanitize=1

packages=(cmake g++ make qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6sql6-sqlite libqt6sql6-psql postgresql
          # pg_trgm, the trigram index of the customer search on a server
          postgresql-contrib
          # the engine's own interface, which the customer list reads through on Qt's connection
          libsqlite3-dev
          libgl-dev
          libgtest-dev googletest
          # the test server's self-signed TLS certificate; pgbench (part of postgresql) for bench_store
          openssl
          # Qt's own dialog texts (buttons, file dialogs) in the console's languages
          qt6-translations-l10n
          # installing and packaging: desktop entry and AppStream checks, .deb dependencies
          # (dpkg-shlibdeps needs dpkg-dev and file), manual pages, a port held busy in tests
          desktop-file-utils appstream dpkg-dev file man-db util-linux
          # the configuration sheet's tests read the PDF back as text (pdftotext)
          poppler-utils)
# The Debian package (scripts/package.sh, debian/) and its checks in CI
# (tests/install/ci_package.sh): debhelper builds it, ccache lets the second build of the
# reproducibility check reuse the first one's compiling, lintian reads it.
packages+=(debhelper ccache lintian)
# diffoscope says where two builds differ; without its long list of recommended tools (it
# compares .deb archives, ELF files, text and SQLite files with these).
lean_packages=(diffoscope-minimal python3-debian sqlite3 xxd)
# The sanitizer suite and the fuzz targets: clang 14 with compiler-rt (AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer) and llvm-symbolizer for readable reports.
sanitize_packages=(clang libclang-rt-14-dev llvm-14)
[ "$sanitize" = 1 ] && packages+=("${sanitize_packages[@]}")

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(missing "${packages[@]}")
mapfile -t lean_missing < <(missing "${lean_packages[@]}")
if [ $((${#missing[@]} + ${#lean_missing[@]})) -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]} ${lean_missing[*]}"
  $sudo apt-get update
  [ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
  [ ${#lean_missing[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${lean_missing[@]}"
fi

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

if [ "$sanitize" = 1 ] && [ ! -f build-asan/CMakeCache.txt ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # -O1 with line tables only: the reports keep file and line, the build stays quick.
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
        -DCMAKE_CXX_COMPILER=clang++ -DTALVO_SANITIZE=ON -DTALVO_FUZZ=ON -DTALVO_BUILD_BENCH=OFF \
        "${launcher[@]}"
fi
