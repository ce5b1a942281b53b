#!/usr/bin/env bash
# Firebird server on loopback for the tests, without systemd.
#   fbserver.sh start <dir> <port> <sysdba-password>   lays out a private root in <dir> and starts the server
#   fbserver.sh stop <dir>                              stops the server started in <dir> by its pid
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?folder}
src=/usr/lib/x86_64-linux-gnu/firebird/3.0

stop() {
  [ -f "$dir/server.pid" ] || return 0
  local pid; pid=$(cat "$dir/server.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/server.pid"
}

case "$cmd" in
start)
  port=${3:?port}
  password=${4:?password}
  stop
  rm -rf "$dir/root" "$dir/lock"
  mkdir -p "$dir/root" "$dir/lock"
  for e in "$src"/*; do
    [ "$(basename "$e")" = include ] || cp -rL "$e" "$dir/root/"
  done
  cp /var/lib/firebird/3.0/system/security3.fdb "$dir/root/security3.fdb"
  cat >> "$dir/root/firebird.conf" <<CONF

RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/root/security3.fdb
CONF
  echo "CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Srp; COMMIT;" |
    FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" isql-fb -q -user SYSDBA "$dir/root/security3.fdb"
  FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" /usr/sbin/firebird </dev/null >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then exit 0; fi
    kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "Firebird server did not start on 127.0.0.1:$port" >&2
  cat "$dir/server.log" >&2 || true
  stop
  exit 1
  ;;
stop) stop ;;
*) echo "usage: $0 start|stop <dir> ..." >&2; exit 2 ;;
esac
