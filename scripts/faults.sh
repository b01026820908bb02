#!/usr/bin/env bash
# Fault matrix: talvo2 get all, send all and get log against talvo2-sim under each fault kind
# at a fixed probability and several seeds, with the real time-outs (not run in CI: it takes
# real time). Every run must end in success with exactly the data of a run without faults, or
# in a clean failure (exit status 1); a success with other data or a hang is a fault of the
# console. Prints one row per fault and command.
#   scripts/faults.sh [-p PROBABILITY] [-s "SEEDS"] [-j PARALLEL] [-k "KINDS"] [-t TIMEOUT_S]
# Defaults: -p 0.1, seeds "1 2 3", 8 runs at a time, every kind, late once more at 0.3 and dup
# (every reply sent a second time 5..100 ms later) once more on every reply.
set -euo pipefail
cd "$(dirname "$0")/.."

prob=0.1
seeds="1 2 3"
parallel=8
kinds="silent drop corrupt truncate wrong-code garbage late late=0.3 dup dup=always"
limit=900
while getopts "p:s:j:k:t:" o; do
  case $o in
    p) prob=$OPTARG ;;
    s) seeds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    k) kinds=$OPTARG ;;
    t) limit=$OPTARG ;;
    *) sed -n '2,9p' "$0"; exit 2 ;;
  esac
done

[ -x build/bin/talvo2 ] && [ -x build/bin/talvo2-sim ] || { scripts/setup.sh; cmake --build build --parallel "$(nproc)" --target talvo2 talvo2-sim; }
bin="$PWD/build/bin"
work=$(mktemp -d /tmp/talvo2-faults.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The device's tables, its event log and the image sent to it: random, the same for every run
# (each run is compared with the run without faults, not with these files).
head -c 4248 /dev/urandom >"$work/device.tv2"
head -c 4248 /dev/urandom >"$work/send.tv2"
awk 'BEGIN { srand(7); for (i = 0; i < 256; i++) printf "%d %d %d\n", 1 + int(rand() * 249), int(rand() * 256), int(rand() * 256) }' >"$work/log.txt"

# One run: KIND SEED OP -> "KIND OP RESULT SECONDS"
one() {
  local kind=$1 seed=$2 op=$3 dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  local fault=()
  case "$kind" in
    none) ;;
    *=*) fault=(--fault "$kind") ;;
    *) fault=(--fault "$kind=$prob") ;;
  esac
  local device=(--image "$work/device.tv2" --log-records "$work/log.txt")
  [ "$op" = "send-all" ] && device=(--dump "$dir/dump.tv2")
  "$bin/talvo2-sim" --ignore-stdin --seed "$seed" "${device[@]}" "${fault[@]}" >"$dir/sim.out" 2>"$dir/sim.err" </dev/null &
  local sim=$!
  local pts=""
  for _ in $(seq 100); do
    pts=$(sed -n 's/^device: //p' "$dir/sim.out" 2>/dev/null | head -1)
    [ -n "$pts" ] && break
    sleep 0.05
  done
  local start=$SECONDS status=0
  case "$op" in
    get-all) timeout "$limit" "$bin/talvo2" --dir "$dir" --quiet --device "$pts" get all "$dir/out.tv2" 2>"$dir/err" || status=$? ;;
    get-log) timeout "$limit" "$bin/talvo2" --dir "$dir" --quiet --device "$pts" get log "$dir/out.tv2" 2>"$dir/err" || status=$? ;;
    send-all) timeout "$limit" "$bin/talvo2" --dir "$dir" --quiet --device "$pts" send all "$work/send.tv2" 2>"$dir/err" || status=$? ;;
  esac
  local took=$((SECONDS - start))
  kill -TERM "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  local got="$dir/out.tv2" result
  [ "$op" = "send-all" ] && got="$dir/dump.tv2"
  if [ "$status" = 124 ]; then
    result=hang
  elif [ "$status" = 0 ]; then
    if [ "$kind" = none ]; then
      cp "$got" "$work/ref-$op.tv2"
      result=equal
    elif cmp -s "$got" "$work/ref-$op.tv2"; then
      result=equal
    else
      result=wrong
      cp "$got" "$work/../talvo2-faults-wrong-$kind-$seed-$op.tv2" 2>/dev/null || true
    fi
  elif [ "$status" = 1 ]; then
    result=failed
  else
    result="other($status)"
  fi
  rm -rf "$dir"
  echo "$kind $op $result $took"
}
export -f one
export work bin prob limit

# References: the same commands without faults.
for op in get-all send-all get-log; do
  r=$(one none 1 "$op")
  case "$r" in *" equal "*) ;; *) echo "the run without faults failed: $r" >&2; exit 1 ;; esac
done

jobs=()
for kind in $kinds; do
  for seed in $seeds; do
    for op in get-all send-all get-log; do
      jobs+=("$kind $seed $op")
    done
  done
done
started=$SECONDS
printf '%s\n' "${jobs[@]}" | xargs -P "$parallel" -L 1 bash -c 'one "$0" "$1" "$2"' >"$work/results"

label() { case "$1" in *=*) echo "$1" ;; *) echo "$1=$prob" ;; esac; }
printf '| %-14s | %-8s | %4s | %14s | %13s | %14s | %5s | %5s | %8s |\n' fault command runs "ok, equal data" "clean failure" "ok, WRONG data" hangs other "time (s)"
printf '|%s|\n' "----------------|----------|------|----------------|---------------|----------------|-------|-------|----------"
bad=0
for kind in $kinds; do
  for op in get-all send-all get-log; do
    read -r runs eq fail wrong hang other secs < <(awk -v k="$kind" -v o="$op" '
      $1 == k && $2 == o { n++; t += $4
        if ($3 == "equal") e++; else if ($3 == "failed") f++; else if ($3 == "wrong") w++;
        else if ($3 == "hang") h++; else x++ }
      END { printf "%d %d %d %d %d %d %d\n", n, e, f, w, h, x, t }' "$work/results")
    printf '| %-14s | %-8s | %4d | %14d | %13d | %14d | %5d | %5d | %8d |\n' "$(label "$kind")" "$op" "$runs" "$eq" "$fail" "$wrong" "$hang" "$other" "$secs"
    bad=$((bad + wrong + hang + other))
  done
done
echo "wall time: $((SECONDS - started)) s"
[ "$bad" = 0 ]
