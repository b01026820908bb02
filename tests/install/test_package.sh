#!/usr/bin/env bash
# cpack -G DEB: a package whose dependencies come from the libraries the programs link.
#
#   test_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > cpack.log 2>&1) ||
  { cat "$work/cpack.log"; echo "FAIL: cpack" >&2; exit 1; }
deb=$(ls "$work"/talvo2-console_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6core6 libqt6widgets6 libqt6sql6 libqt6sql6-sqlite libc6; do
  grep -q "$lib" <<< "$depends" || { echo "FAIL: $lib missing from Depends" >&2; exit 1; }
done
files=$(dpkg-deb -c "$deb")
for f in ./usr/bin/talvo2-console ./usr/bin/talvo2 ./usr/bin/talvo2-sim ./usr/share/talvo2/TalvoStruct1.db \
         ./usr/share/applications/com.kestro.Talvo2Console.desktop ./usr/share/man/man1/talvo2.1.gz \
         ./usr/share/doc/talvo2-console/copyright ./usr/share/doc/talvo2-console/changelog.gz; do
  grep -q " $f" <<< "$files" || { echo "FAIL: $f not in the package" >&2; exit 1; }
done
echo "package test passed: $(basename "$deb")"
