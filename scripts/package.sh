#!/usr/bin/env bash
# Builds the Debian package the Debian way (dpkg-buildpackage with debian/) from a clean copy of
# the source tree, so that nothing of a local build goes into it.
#   scripts/package.sh [--source] [OUTDIR]
# OUTDIR (default build-deb/) receives the .deb files and the .changes and .buildinfo; with
# --source also the source package (.dsc, .tar.xz) for lintian to read. The copy of the tree is
# OUTDIR/tree/talvo2-console-VERSION, made afresh each time; the build runs without tests (CI
# runs the suite on its own). With ccache installed the compiler goes through it, based at
# OUTDIR's parent, so that a second build of the same source in another folder reuses what the
# first compiled.
set -euo pipefail
source_too=0
[ "${1:-}" = "--source" ] && { source_too=1; shift; }
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
tree=$out/tree/talvo2-console-$version
rm -rf "$out/tree"
mkdir -p "$tree"
# The files of the source: in a git checkout those git knows of or would add (not ignored),
# as they are in the working tree; elsewhere all but build folders.
if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
     tar --null --files-from=- -cf -) | tar -xf - -C "$tree"
else
  tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -xf - -C "$tree"
fi

if command -v ccache > /dev/null; then
  # debhelper gives the build a home of its own, so the cache and its settings are named here.
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  config=${XDG_CONFIG_HOME:-$HOME/.config}/ccache/ccache.conf
  [ -z "${CCACHE_CONFIGPATH:-}" ] && [ -f "$config" ] && export CCACHE_CONFIGPATH=$config
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$out")}
  export PATH=/usr/lib/ccache:$PATH
fi

what=-b
[ "$source_too" = 1 ] && what=-F
rm -f "$out"/talvo2-console*_"$version"_* "$out"/talvo2-console_"$version".*
(cd "$tree" && dpkg-buildpackage -us -uc -J"$(nproc)" "$what" > "$out/build.log" 2>&1) ||
  { tail -50 "$out/build.log"; echo "FAIL: dpkg-buildpackage (the whole log: $out/build.log)" >&2; exit 1; }
mv "$out"/tree/talvo2-console*_"$version"* "$out"/
ls "$out"/talvo2-console_"$version"_*.deb
