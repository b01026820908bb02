#!/usr/bin/env bash
# Fault matrix: talvo2 get all, send all and get log against talvo2-sim under each fault kind
# at a fixed probability and several seeds, with the real time-outs (not run in CI: it takes
# real time). Every run must end in success with exactly the data of a run without faults, or
# in a clean failure (exit status 1, or 3 when tables were passed over); a success with other data or a hang is a fault of the
# console. Prints one row per fault and command.
#   scripts/faults.sh [-p PROBABILITY] [-s "SEEDS"] [-j PARALLEL] [-k "KINDS"] [-t TIMEOUT_S]
# Defaults: -p 0.1, seeds "1 2 3", 8 runs at a time, every kind, late once more at 0.3 and dup
# (every reply sent a second time 5..100 ms later) once more on every reply.
#   scripts/faults.sh -T [-j PARALLEL] [-k "KINDS"] [-c "COMMANDS"] [-t TIMEOUT_S]
# Per table: every transfer command of the tool (get/send/verify all, send all --verify, get and
# send of each section, get log) with each fault kind (default silent corrupt wrong-code dup
# late) striking always, confined with --fault-table to one table, for every table the command
# touches. Exit 0 must give exactly the data of the run without faults; exit 1 or 3 must name
# the table ("(table N)") on stderr. Real time-outs: hours with every kind.
#   scripts/faults.sh -m
# The same matrix in-process on an injected clock (the link tests' FaultMatrix with
# TALVO2_FAULT_MATRIX=full): about half an hour instead of many hours.
#   scripts/faults.sh -S
# The store's fault matrix in full: every store command of the tool against a server nobody
# listens on, one refusing the password, one without the database, one frozen, and table files
# locked, missing or damaged; a save frozen at each of its messages in turn
# (TALVO_FAULTS_FULL=1); a loader beside a saver; four tools saving at once.
set -euo pipefail
cd "$(dirname "$0")/.."

prob=0.1
seeds="1 2 3"
parallel=8
kinds="silent drop corrupt truncate wrong-code garbage late late=0.3 dup dup=always"
limit=900
mode=random
commands=""
kinds_given=""
while getopts "p:s:j:k:t:c:TmS" o; do
  case $o in
    p) prob=$OPTARG ;;
    s) seeds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    k) kinds=$OPTARG; kinds_given=1 ;;
    t) limit=$OPTARG ;;
    c) commands=$OPTARG ;;
    T) mode=table ;;
    m) mode=inprocess ;;
    S) mode=store ;;
    *) sed -n '2,25p' "$0"; exit 2 ;;
  esac
done

if [ "$mode" = store ]; then
  [ -x build/tests/store_tests ] || { scripts/setup.sh; cmake --build build --parallel "$(nproc)" --target store_tests talvo2; }
  cd build && TALVO_FAULTS_FULL=1 exec ctest --output-on-failure \
    -R 'StoreFaultTest|ServerDeadlineTest|ServerTablesTest|SharingTest|BusyFileTest'
fi

if [ "$mode" = inprocess ]; then
  [ -x build/tests/link_tests ] || cmake --build build --parallel "$(nproc)" --target link_tests
  cd build && TALVO2_FAULT_MATRIX=full exec ./tests/link_tests --gtest_filter='FaultMatrix.*'
fi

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
  elif [ "$status" = 1 ] || [ "$status" = 3 ]; then
    result=failed
  else
    result="other($status)"
  fi
  rm -rf "$dir"
  echo "$kind $op $result $took"
}
export -f one
export work bin prob limit

if [ "$mode" = table ]; then
  [ -n "$kinds_given" ] || kinds="silent corrupt wrong-code dup late"
  [ -n "$commands" ] || commands="get-all send-all verify-all send-verify get-phonebook get-outputs get-events get-options get-log send-phonebook send-outputs send-events send-options"
  phonebook="101 112 123 141 181"; outputs="410 419 420 429"; options="300 320 321 322 323 400 500 250"
  events="611 651 612 652 613 653 614 654 615 655 616 656 617 657 618 619"
  for row in 62 63 64; do
    for k in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
      if [ $((k % 2)) = 1 ]; then events="$events ${row}$(((k + 1) / 2))"; else events="$events $((row + 4))$((k / 2))"; fi
    done
  done
  tables_of() {
    case "$1" in
      *-all|send-verify) echo "$phonebook $outputs $events $options" ;;
      *-phonebook) echo "$phonebook" ;;
      *-outputs) echo "$outputs" ;;
      get-events) echo "$options $events" ;;
      send-events) echo "$events" ;;
      *-options) echo "$options" ;;
      get-log) echo "1 2" ;;
    esac
  }
  # One run: OP KIND TABLE -> "OP KIND TABLE RESULT SECONDS"; KIND none makes the reference.
  table_run() {
    local op=$1 kind=$2 table=$3 dir
    dir=$(mktemp -d "$work/run.XXXXXX")
    cp -r "$src/data/Language" "$dir/Language"
    local fault=()
    [ "$kind" = none ] || fault=(--fault "$kind" --fault-table "$table")
    "$bin/talvo2-sim" --ignore-stdin --image "$work/device.tv2" --log-records "$work/log.txt" --dump "$dir/dump.tv2" \
      "${fault[@]}" >"$dir/sim.out" 2>"$dir/sim.err" </dev/null &
    local sim=$! pts=""
    for _ in $(seq 100); do
      pts=$(sed -n 's/^device: //p' "$dir/sim.out" 2>/dev/null | head -1)
      [ -n "$pts" ] && break
      sleep 0.05
    done
    local args section=${op#*-} start=$SECONDS status=0
    case "$op" in
      get-*) args=(get "$section" "$dir/out.tv2") ;;
      send-verify) args=(send all "$work/send.tv2" --verify) ;;
      send-*) args=(send "$section" "$work/send.tv2") ;;
      verify-all) args=(verify all "$work/send.tv2") ;;
    esac
    timeout "$limit" "$bin/talvo2" --dir "$dir" --lang English --quiet --device "$pts" "${args[@]}" >"$dir/out" 2>"$dir/err" || status=$?
    local took=$((SECONDS - start))
    kill -TERM "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    local got="$dir/out.tv2" ref="$work/ref-$op" result
    case "$op" in send-*) got="$dir/dump.tv2" ;; verify-all) got="$dir/out" ;; esac
    if [ "$kind" = none ]; then
      cp "$got" "$ref"
      result="ref($status)"
    elif [ "$status" = 124 ]; then
      result=hang
    elif [ "$status" = 0 ]; then
      if cmp -s "$got" "$ref"; then result=equal; else result=WRONG; fi
    elif [ "$status" = 1 ] || [ "$status" = 3 ]; then
      if [ "$op" = verify-all ] && [ "$status" = 1 ] && [ -s "$dir/out" ] && ! grep -q "(table $table)" "$dir/err"; then
        # differences printed: each must be a true one
        if grep -vxFf "$ref" "$dir/out" >/dev/null; then result=WRONG; else result=differs; fi
      elif grep -q "(table $table)" "$dir/err"; then
        result="named($status)"
      else
        result="UNNAMED($status)"
      fi
    else
      result="other($status)"
    fi
    rm -rf "$dir"
    echo "$op $kind $table $result $took"
  }
  export -f table_run
  export src="$PWD"
  for op in $commands; do
    r=$(table_run "$op" none 0)
    case "$r" in *" ref(0) "*|"verify-all"*" ref(1) "*) ;; *) echo "the run without faults failed: $r" >&2; exit 1 ;; esac
  done
  jobs=()
  for op in $commands; do
    for kind in $kinds; do
      for table in $(tables_of "$op"); do jobs+=("$op $kind $table"); done
    done
  done
  started=$SECONDS
  printf '%s\n' "${jobs[@]}" | xargs -P "$parallel" -L 1 bash -c 'table_run "$0" "$1" "$2"' | tee "$work/results"
  printf '| %-14s | %-11s | %4s | %6s | %6s | %6s | %5s | %5s |\n' command fault runs equal named WRONG hangs other
  bad=0
  for op in $commands; do
    for kind in $kinds; do
      read -r runs eq named wrong hang other < <(awk -v k="$kind" -v o="$op" '
        $1 == o && $2 == k { n++
          if ($4 == "equal") e++; else if ($4 ~ /^named/ || $4 == "differs") m++; else if ($4 == "WRONG") w++;
          else if ($4 == "hang") h++; else x++ }
        END { printf "%d %d %d %d %d %d\n", n, e, m, w, h, x }' "$work/results")
      printf '| %-14s | %-11s | %4d | %6d | %6d | %6d | %5d | %5d |\n' "$op" "$kind" "$runs" "$eq" "$named" "$wrong" "$hang" "$other"
      bad=$((bad + wrong + hang + other))
    done
  done
  echo "wall time: $((SECONDS - started)) s"
  [ "$bad" = 0 ]
  exit
fi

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
