#!/usr/bin/env bash
# The installed program: `cmake --install` into a temporary prefix, the desktop files pass
# their validators, the manual pages open and show the programs' version, the icons are there
# at every size, the console started with no argument in a fresh
# home creates and seeds its program directory, which the tool then uses without --dir, and
# the demonstration's simulator is gone once the console has been killed.
#
#   test_install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

id=com.kestro.Talvo2Console
for f in bin/talvo2-console bin/talvo2 bin/talvo2-sim \
         share/talvo2/Language/English/English.ln2 share/talvo2/Language/Italiano/Italiano.ln2 \
         share/talvo2/Language/Defaults.ini share/talvo2/TalvoStruct1.db share/talvo2/TalvoStruct2.db \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
         share/icons/hicolor/64x64/apps/$id.png share/icons/hicolor/128x128/apps/$id.png \
         share/icons/hicolor/256x256/apps/$id.png \
         share/man/man1/talvo2.1 share/man/man1/talvo2-sim.1 share/man/man1/talvo2-console.1 \
         share/bash-completion/completions/talvo2 share/bash-completion/completions/talvo2-sim; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
# Nothing of the build or the tests goes along.
extra=$(cd "$prefix" && find . -type f | grep -v -E '^\./(bin/talvo2(-console|-sim)?|share/(talvo2|applications|metainfo|icons|man|bash-completion/completions)/)' || true)
[ -z "$extra" ] || fail "unexpected files installed: $extra"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
grep -q '^Exec=talvo2-console$' "$prefix/share/applications/$id.desktop" || fail "desktop entry command"
for page in talvo2 talvo2-sim talvo2-console; do
  MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>/dev/null | grep -q "^NAME" || fail "man $page"
done
# One version everywhere: the manual pages', the AppStream release's and the tool's come from
# debian/changelog, with the commit for a development build.
release=$(dpkg-parsechangelog -l "$(dirname "$0")/../../debian/changelog" -S Version)
grep -q "<release version=\"$release\"" "$prefix/share/metainfo/$id.metainfo.xml" || fail "no AppStream release $release"
version=$(sed -n 's/^\.TH .*"Talvo 2 Console \([^"]*\)".*/\1/p' "$prefix/share/man/man1/talvo2.1")
[ "$version" = "$release" ] || [ "${version%+git.*}" = "$release" ] ||
  fail "the manual page is of version '$version', the changelog's is $release"
tool_version=$("$prefix/bin/talvo2" --version 2>&1 || true)
grep -q -F "$version" <<< "$tool_version" || fail "talvo2 --version does not say $version: $tool_version"
for size in 48 64 128 256; do
  file "$prefix/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size}x$size icon is not a picture of that size"
done

# A fresh home: only the environment of a new user.
fresh_home() {
  local home=$work/$1
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  echo "$home"
}
run_console() { # HOME, then arguments; prints the process id
  local home=$1
  shift
  cd "$home"
  env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
      talvo2-console "$@" > "$home/console.log" 2>&1 < /dev/null &
  echo $!
  cd - > /dev/null
}
wait_for() { # seconds, then a test command
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
gone() { # a process that has ended (a zombie has ended too)
  [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

# The installed console, no argument: ~/.local/share/talvo2 made and seeded, the database built.
home=$(fresh_home user)
console=$(run_console "$home")
pids+=("$console")
dir=$home/.local/share/talvo2
wait_for 60 test -e "$dir/Data/altflag.100" || { cat "$home/console.log"; fail "no program directory in $dir"; }
for f in Language/English/English.ln2 Language/Italiano/Italiano.ln2 Language/Defaults.ini TalvoStruct1.db; do
  [ -e "$dir/$f" ] || fail "$f not seeded"
done
gone "$console" && { cat "$home/console.log"; fail "the console did not keep running"; }
kill "$console"
# The tool without --dir, run from another folder, works on the console's program directory.
tool_out=$(cd "$work" && env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$home" talvo2 --quiet customer list 2>&1) ||
  fail "talvo2 without --dir does not find the console's database: $tool_out"

# The demonstration: its simulator ends with the console, even when the console is killed.
home=$(fresh_home demo)
console=$(run_console "$home" --demo)
pids+=("$console")
find_sim() { # the console's child talvo2-sim, from /proc (no procps needed)
  local p
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = talvo2-sim ] || continue
    [ "$(awk '{print $4}' "$p/stat" 2>/dev/null)" = "$console" ] || continue
    sim=${p#/proc/}
    return 0
  done
  return 1
}
wait_for 60 find_sim || { cat "$home/console.log"; fail "no demonstration simulator"; }
pids+=("$sim")
demo=$home/.local/share/talvo2-demo
grep -q "^COM97=/dev/pts/" "$demo/Language/Defaults.ini" || fail "the simulator is not in [Ports]"
grep -q "^ComPort=97" "$demo/Language/Defaults.ini" || fail "the simulator's port is not chosen"
[ ! -e "$home/.local/share/talvo2" ] || fail "the demonstration touched the user's program directory"
kill -9 "$console"
wait_for 10 gone "$sim" || fail "the simulator $sim outlived the killed console"
echo "install test passed"
