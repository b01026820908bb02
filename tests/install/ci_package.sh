#!/usr/bin/env bash
# The Debian package as a user gets it (a CI stage; it installs and removes a system package,
# so it is not part of the test suite): scripts/package.sh builds the source and binary
# packages the Debian way into OUTDIR, lintian has nothing to say about them (no error, no
# warning; the informational tags are shown), the desktop entry and AppStream metadata in the
# package pass their validators, the package holds what it should and depends on what the
# programs link, apt installs it, the installed console starts offscreen in a fresh home and
# seeds its program directory, the installed tool finds that directory without --dir from
# another folder and shows the package's version, and apt removes the package again.
#
#   tests/install/ci_package.sh OUTDIR
#
# Needs root or sudo for apt, and a machine where talvo2-console is not installed already.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
work=$(mktemp -d)
chmod 755 "$work" # apt reads the package as its own sandbox user
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
installed=0
console=""
cleanup() {
  [ -n "$console" ] && kill -9 "$console" 2>/dev/null || true
  [ "$installed" = 1 ] && $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q talvo2-console > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

if dpkg-query -W -f='${Status}' talvo2-console 2>/dev/null | grep -q "install ok installed"; then
  fail "talvo2-console is installed on this machine already; this check installs and removes it"
fi

step "dpkg-buildpackage (scripts/package.sh --source $out)"
"$root/scripts/package.sh" --source "$out" > /dev/null || fail "the package build"
out=$(cd "$out" && pwd)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
deb=$out/talvo2-console_${version}_$(dpkg-architecture -q DEB_HOST_ARCH).deb
changes=${deb%.deb}.changes
[ -f "$deb" ] && [ -f "$changes" ] || fail "no $deb and $changes"
chmod 644 "$deb"

step "lintian $(basename "$changes")"
# The source and binary packages. Errors and warnings fail; the informational tags are shown
# as well, for whoever looks.
lintian --display-info --fail-on error,warning "$changes" | tee "$work/lintian.log" || fail "lintian"
# The distribution's hardening (relro, bind-now, PIE, fortified calls, stack protector) in every
# program, and nothing left that dh_strip takes away: lintian tells them as information only.
if grep -E "hardening-no-|binary-has-unneeded-section" "$work/lintian.log"; then
  fail "the programs are built without the distribution's hardening or keep unneeded sections"
fi

step "what the package holds"
dpkg-deb -x "$deb" "$work/root"
id=com.kestro.Talvo2Console
desktop-file-validate "$work/root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package is not of version $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# From the libraries the programs link (dpkg-shlibdeps), and Qt's SQLite driver, a plug-in.
for lib in libqt6core6 libqt6widgets6 libqt6sql6 libqt6sql6-sqlite libc6; do
  grep -q "$lib" <<< "$depends" || fail "$lib missing from Depends"
done
for f in usr/bin/talvo2-console usr/bin/talvo2 usr/bin/talvo2-sim usr/share/talvo2/TalvoStruct1.db \
         usr/share/talvo2/Language/English/English.ln2 usr/share/applications/$id.desktop \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/256x256/apps/$id.png \
         usr/share/man/man1/talvo2.1.gz usr/share/man/man1/talvo2-sim.1.gz usr/share/man/man1/talvo2-console.1.gz \
         usr/share/doc/talvo2-console/copyright usr/share/doc/talvo2-console/changelog.gz; do
  [ -e "$work/root/$f" ] || fail "$f not in the package"
done

step "apt install"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }
installed=1
for f in /usr/bin/talvo2-console /usr/bin/talvo2 /usr/bin/talvo2-sim /usr/share/doc/talvo2-console/copyright; do
  [ -e "$f" ] || fail "$f not installed"
done

step "the installed console and tool in a fresh home"
home=$work/home
mkdir -p "$home/run" "$work/elsewhere"
chmod 700 "$home/run"
run() { # a command as a new user's session would run it
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen "$@"
}
# The background job is the console itself (exec, no shell in between), so that the pid kept
# here is the one to end: killing a subshell would leave the console running.
(cd "$work/elsewhere" && exec env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" \
   QT_QPA_PLATFORM=offscreen talvo2-console > "$work/console.log" 2>&1 < /dev/null) &
console=$!
dir=$home/.local/share/talvo2
for _ in $(seq 600); do
  [ -e "$dir/Data/altflag.100" ] && break
  kill -0 "$console" 2>/dev/null || { cat "$work/console.log"; fail "the installed console ended"; }
  sleep 0.1
done
[ -e "$dir/Data/altflag.100" ] || { cat "$work/console.log"; fail "no program directory in $dir"; }
[ -e "$dir/Language/English/English.ln2" ] || fail "the program directory was not seeded"
sleep 1
kill -0 "$console" 2>/dev/null || { cat "$work/console.log"; fail "the installed console did not keep running"; }
kill "$console"
wait "$console" 2>/dev/null || true
console=""

out=$(cd "$work/elsewhere" && run talvo2 --quiet customer list 2>&1) ||
  fail "the installed talvo2 does not find the console's customers: $out"
out=$(cd "$work/elsewhere" && run talvo2 --help 2>&1) || fail "talvo2 --help: $out"
grep -q "local/share/talvo2" <<< "$out" || fail "talvo2 --help does not name the program directory"
man -w talvo2 > /dev/null 2>&1 || fail "man talvo2"
out_version=$(run talvo2 --version 2>&1) || true
grep -q -F "$version" <<< "$out_version" || fail "talvo2 --version does not say $version: $out_version"
if grep -q -F "+git" <<< "$out_version"; then fail "the package's talvo2 shows a development version: $out_version"; fi

step "apt remove"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q talvo2-console > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get purge"; }
installed=0
for f in /usr/bin/talvo2-console /usr/bin/talvo2 /usr/share/talvo2 /usr/share/doc/talvo2-console; do
  [ ! -e "$f" ] || fail "$f left after removal"
done
echo "package check passed: $(basename "$deb")"
