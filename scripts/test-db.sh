#!/usr/bin/env bash
# A throwaway world-database server for the tests and the demo.
#
#   scripts/test-db.sh start DIR   starts MariaDB on 127.0.0.1 on a free port, with a fresh data
#                                  directory in DIR, an account with a generated password and the
#                                  world database "world" holding the test world schema; writes
#                                  DIR/env (export lines for DB_HOST, DB_USER, DB_PASSWORD,
#                                  DB_NAME) and prints it
#   scripts/test-db.sh stop DIR    stops that server by its process id and removes DIR
#   scripts/test-db.sh sql DIR     a client session as the server's administrator (extra
#                                  arguments go to the client)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
command=${1:?usage: test-db.sh start|stop|sql DIR}
dir=${2:?usage: test-db.sh start|stop|sql DIR}
shift 2

admin() { mariadb --no-defaults --socket="$dir/server.sock" -uroot "$@"; }

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "no free port found" >&2
  return 1
}

start() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local user_flag=()
  [ "$(id -u)" -eq 0 ] && user_flag=(--user=root)

  mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=normal \
    --skip-test-db "${user_flag[@]}" >"$dir/install.log" 2>&1 ||
    { cat "$dir/install.log" >&2; return 1; }

  # Temporary tables (every row copy makes one) keep their definitions in the server's tmpdir:
  # in memory when the machine has a /dev/shm.
  local tmp="$dir/tmp"
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    tmp=$(mktemp -d /dev/shm/valdrith-db-tmp.XXXXXX)
    echo "$tmp" >"$dir/shm-tmpdir"
  fi
  mkdir -p "$tmp"

  local port
  for attempt in 1 2 3; do
    port=$(free_port)
    mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/server.sock" \
      --pid-file="$dir/server.pid" --log-error="$dir/server.log" --bind-address=127.0.0.1 \
      --port="$port" --tmpdir="$tmp" --skip-name-resolve --innodb-buffer-pool-size=64M \
      --innodb-flush-log-at-trx-commit=2 --max-connections=200 "${user_flag[@]}" \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 300); do
      if admin -e "SELECT 1" >/dev/null 2>&1; then break 2; fi
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
      sleep 0.1
    done
    kill "$(cat "$dir/pid")" 2>/dev/null || true
    [ "$attempt" -eq 3 ] && { cat "$dir/server.log" >&2; return 1; }
  done

  local password
  password="t$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  admin <<SQL
CREATE USER 'valdrith'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'valdrith'@'127.0.0.1' WITH GRANT OPTION;
CREATE DATABASE world;
SQL
  admin world <"$root/sql/world_schema.sql"
  {
    echo "export DB_HOST=127.0.0.1:$port"
    echo "export DB_USER=valdrith"
    echo "export DB_PASSWORD=$password"
    echo "export DB_NAME=world"
  } >"$dir/env"
  cat "$dir/env"
}

stop() {
  [ -f "$dir/pid" ] || return 0
  local pid
  pid=$(cat "$dir/pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  [ -f "$dir/shm-tmpdir" ] && rm -rf "$(cat "$dir/shm-tmpdir")"
  rm -rf "$dir"
}

case "$command" in
  start) start ;;
  stop) stop ;;
  sql) admin "$@" ;;
  *) echo "unknown command $command" >&2; exit 2 ;;
esac
