#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests and benchmarks: a cluster in a temporary folder,
# listening on a free local port and on a socket in that folder, the role "talvo" trusted
# without a password. Run as root, the server runs as an unprivileged user (postgres, else
# nobody), since PostgreSQL refuses to run as root.
#
#   scripts/pg-test-server.sh start STATEFILE   # writes the server's address into STATEFILE
#   scripts/pg-test-server.sh stop STATEFILE    # stops it and removes the folder
#   scripts/pg-test-server.sh halt|resume STATEFILE   # stops it at once / starts it again
#
# STATEFILE's first line is the address (postgresql://talvo@127.0.0.1:PORT/postgres), the second
# the folder, the third the server's self-signed TLS certificate (made for the host name
# "localhost"; empty when openssl is missing), which a client names as sslrootcert. When no
# server can be started, start still succeeds and the first line is "# <reason>", which the
# tests show when they skip.
# The server is durable (fsync and synchronous commit on), so that a save it acknowledged
# survives a crash; PGTEST_FAST=1 trades that for speed where no test stops the server.
set -uo pipefail

cmd=${1:-}
state=${2:-}
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATEFILE" >&2
  exit 2
fi

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
runas=()
owner=""
if [ "$(id -u)" -eq 0 ]; then
  for u in postgres nobody; do
    if id -u "$u" >/dev/null 2>&1; then owner=$u; break; fi
  done
  [ -n "$owner" ] && runas=(runuser -u "$owner" --)
fi

stop() {
  [ -f "$state" ] || return 0
  local folder
  folder=$(sed -n 2p "$state")
  if [ -n "$folder" ] && [ -d "$folder/data" ] && [ -n "$bindir" ]; then
    "${runas[@]}" "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  [ -n "$folder" ] && case "$folder" in /tmp/*|"${TMPDIR:-/tmp}"/*) rm -rf "$folder" ;; esac
  rm -f "$state"
}

unavailable() {
  mkdir -p "$(dirname "$state")"
  printf '# %s\n' "$1" > "$state"
  echo "PostgreSQL test server not started: $1" >&2
  exit 0
}

settings=()
server_settings() {
  settings=(-c "unix_socket_directories=$1" -c listen_addresses=127.0.0.1 -c max_connections=200)
  if [ "${PGTEST_FAST:-0}" = 1 ]; then
    settings+=(-c fsync=off -c synchronous_commit=off -c full_page_writes=off)
  fi
  if [ -f "$1/server.crt" ]; then
    settings+=(-c ssl=on -c "ssl_cert_file=$1/server.crt" -c "ssl_key_file=$1/data/server.key")
  fi
}

case "$cmd" in
  stop)
    stop
    exit 0 ;;
  halt|resume)
    [ -f "$state" ] || { echo "$0: no server in $state" >&2; exit 1; }
    folder=$(sed -n 2p "$state")
    if [ "$cmd" = halt ]; then
      exec "${runas[@]}" "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null
    fi
    port=$(sed -n 1p "$state" | sed 's/.*:\([0-9]*\)\/.*/\1/')
    server_settings "$folder"
    exec "${runas[@]}" "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
      -o "-p $port $(printf '%q ' "${settings[@]}")" start >/dev/null ;;
  start) ;;
  *)
    echo "usage: $0 start|stop STATEFILE" >&2
    exit 2 ;;
esac

stop # a server left behind by an interrupted run
[ -n "$bindir" ] && [ -x "$bindir/initdb" ] || unavailable "initdb not found (Debian package postgresql)"
if [ "$(id -u)" -eq 0 ] && [ -z "$owner" ]; then
  unavailable "running as root and no unprivileged user (postgres or nobody) to run the server"
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/talvo2-pg.XXXXXX") || unavailable "cannot create a temporary folder"
chmod 755 "$folder"
[ -n "$owner" ] && chown "$owner" "$folder"
mkdir -p "$(dirname "$state")"
printf '# starting\n%s\n' "$folder" > "$state"

if ! "${runas[@]}" "$bindir/initdb" -D "$folder/data" -U talvo --auth=trust -E UTF8 --locale=C \
     >"$folder/initdb.log" 2>&1; then
  reason="initdb failed: $(tail -n 1 "$folder/initdb.log")"
  rm -rf "$folder"
  unavailable "$reason"
fi

# A self-signed certificate for "localhost" (not for 127.0.0.1, so that a client that checks the
# host name against it can be shown a mismatch).
if command -v openssl >/dev/null 2>&1 &&
   openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
     -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
     -keyout "$folder/data/server.key" -out "$folder/server.crt" >"$folder/openssl.log" 2>&1; then
  chmod 600 "$folder/data/server.key"
  chmod 644 "$folder/server.crt"
  [ -n "$owner" ] && chown "$owner" "$folder/data/server.key"
else
  rm -f "$folder/server.crt" "$folder/data/server.key"
fi

server_settings "$folder"

for attempt in 1 2 3 4 5 6 7 8; do
  port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue # taken
  if "${runas[@]}" "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
       -o "-p $port $(printf '%q ' "${settings[@]}")" start >/dev/null 2>&1; then
    cert=""
    [ -f "$folder/server.crt" ] && cert="$folder/server.crt"
    printf 'postgresql://talvo@127.0.0.1:%s/postgres\n%s\n%s\n' "$port" "$folder" "$cert" > "$state"
    echo "PostgreSQL test server on port $port ($folder)"
    exit 0
  fi
done
reason="the server did not start: $(tail -n 1 "$folder/server.log" 2>/dev/null)"
rm -rf "$folder"
unavailable "$reason"
