#!/usr/bin/env bash
# Reproducible package (a CI stage, after ci_package.sh): the same source built a second time,
# in another folder, later, in another time zone and with another umask, gives byte-identical
# .deb files. Where they differ, diffoscope says where, and the stage fails.
#
#   tests/install/ci_reproducible.sh FIRST_OUTDIR SECOND_OUTDIR
#
# FIRST_OUTDIR holds the packages of ci_package.sh (scripts/package.sh); the second build goes
# to SECOND_OUTDIR. With ccache installed it reuses what the first build compiled.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
first=$(cd "$1" && pwd)
second=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
debs=("$first"/*_"$version"_*.deb)
[ -e "${debs[0]}" ] || fail "no packages of version $version in $first"

echo "--- the second build (scripts/package.sh $second)"
(umask 0002 && TZ=Pacific/Auckland "$root/scripts/package.sh" "$second") > /dev/null ||
  fail "the second package build"
second=$(cd "$second" && pwd)

echo "--- comparing"
status=0
for deb in "${debs[@]}"; do
  name=$(basename "$deb")
  other=$second/$name
  [ -f "$other" ] || { echo "$name: not made by the second build" >&2; status=1; continue; }
  if cmp -s "$deb" "$other"; then
    echo "$name: the same ($(sha256sum < "$deb" | cut -c1-16)...)"
  else
    echo "$name: differs" >&2
    status=1
    if command -v diffoscope > /dev/null; then
      diffoscope --text - --max-text-report-size 200000 "$deb" "$other" || true
    fi
  fi
done
extra=$(cd "$second" && ls ./*_"$version"_*.deb | sed 's|^\./||' | while read -r n; do [ -e "$first/$n" ] || echo "$n"; done)
[ -z "$extra" ] || { echo "only in the second build: $extra" >&2; status=1; }
[ "$status" = 0 ] || fail "two builds of the same source differ"
echo "reproducible: ${#debs[@]} package(s)"
