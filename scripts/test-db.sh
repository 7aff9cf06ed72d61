#!/usr/bin/env bash
# A throwaway world-database server for the tests and the demo.
#
#   scripts/test-db.sh start DIR   starts MariaDB on 127.0.0.1 on a free port, with a fresh data
#                                  directory in DIR, the administrative account test_admin (every
#                                  privilege, a generated password; not named valdrith, so that
#                                  the README's account for valdrith can be made beside it) and
#                                  the world database "world" holding the test world schema;
#                                  writes DIR/env (export lines for DB_HOST, DB_USER, DB_PASSWORD,
#                                  DB_NAME) and prints it
#   scripts/test-db.sh start [--tls] [--tls-names=SAN] DIR
#                                  (the options go before or after DIR) the same, but the server
#                                  requires TLS on every connection
#                                  (require_secure_transport): a fresh CA and a server certificate
#                                  that it signed, naming SAN (default IP:127.0.0.1,DNS:localhost),
#                                  are made in DIR/tls with openssl, together with an unrelated CA;
#                                  DIR/env also exports TEST_DB_CA (the server's CA) and
#                                  TEST_DB_UNRELATED_CA (a CA that signed nothing the server has)
#   scripts/test-db.sh start DIR --server-option=OPTION
#                                  the same, with OPTION (say --max-user-connections=10) given
#                                  to the server as well; may be given more than once
#   scripts/test-db.sh run [--tls …] DIR [--tls …] -- COMMAND [ARG …]
#                                  starts a server in DIR as start does, runs COMMAND with the
#                                  settings of DIR/env exported and TEST_DB_DIR=DIR, then stops
#                                  the server by its process id, also when COMMAND fails or the
#                                  script is interrupted; exits with COMMAND's status
#   scripts/test-db.sh restart DIR starts that server again (after a kill, say) on the same port
#                                  and data directory
#   scripts/test-db.sh stop DIR    stops that server by its process id and removes DIR
#   scripts/test-db.sh sql DIR     a client session as the server's administrator (extra
#                                  arguments go to the client)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: test-db.sh start|run [--tls] [--tls-names=SAN] [--server-option=OPTION] DIR [-- COMMAND …] | restart|stop|sql DIR"
command=${1:?$usage}
shift

# start and run take their options before or after DIR; restart, stop and sql take DIR first.
tls=""
tls_names="IP:127.0.0.1,DNS:localhost"
dir=""
server_options=()
if [ "$command" = start ] || [ "$command" = run ]; then
  while [ $# -gt 0 ]; do
    case "$1" in
      --tls) tls=1 ;;
      --tls-names=*) tls=1; tls_names=${1#--tls-names=} ;;
      --server-option=*) server_options+=("${1#--server-option=}") ;;
      --) shift; break ;;
      -*) echo "unknown option $1 ($usage)" >&2; exit 2 ;;
      *)
        [ -z "$dir" ] || { echo "unexpected argument $1 ($usage)" >&2; exit 2; }
        dir=$1
        ;;
    esac
    shift
  done
else
  dir=${1:-}
  [ $# -gt 0 ] && shift
fi
[ -n "$dir" ] || { echo "$usage" >&2; exit 2; }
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

# A CA, a server certificate for $tls_names signed by it and an unrelated CA, in DIR/tls.
make_certificates() {
  local certs="$dir/tls"
  mkdir -p "$certs"
  local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${key[@]}" -days 2 -subj "/CN=valdrith test CA" \
    -keyout "$certs/ca-key.pem" -out "$certs/ca.pem" 2>>"$dir/openssl.log"
  openssl req -x509 "${key[@]}" -days 2 -subj "/CN=valdrith unrelated CA" \
    -keyout "$certs/unrelated-ca-key.pem" -out "$certs/unrelated-ca.pem" 2>>"$dir/openssl.log"
  openssl req "${key[@]}" -subj "/CN=valdrith test server" \
    -keyout "$certs/server-key.pem" -out "$certs/server.csr" 2>>"$dir/openssl.log"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$tls_names" >"$certs/server.ext"
  openssl x509 -req -in "$certs/server.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca-key.pem" \
    -CAcreateserial -days 2 -extfile "$certs/server.ext" -out "$certs/server-cert.pem" \
    2>>"$dir/openssl.log"
}

# Starts mariadbd on DIR's data directory on port $1, with the flags in DIR/server-flags (the
# server's tmpdir first), and waits until it answers; fails when it does not.
launch() {
  local flags=()
  mapfile -t flags <"$dir/server-flags"
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/server.sock" \
    --pid-file="$dir/server.pid" --log-error="$dir/server.log" --bind-address=127.0.0.1 \
    --port="$1" --tmpdir="${flags[0]}" --skip-name-resolve --innodb-buffer-pool-size=64M \
    --innodb-flush-log-at-trx-commit=2 --max-connections=200 "${flags[@]:1}" \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 1 300); do
    if admin -e "SELECT 1" >/dev/null 2>&1; then return 0; fi
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The server of DIR, killed or stopped, started again on its port and data directory.
restart() {
  dir=$(cd "$dir" && pwd)
  launch "$(cat "$dir/port")" || { cat "$dir/server.log" >&2; return 1; }
}

start() {
  "$root/scripts/deps.sh" server
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local tls_flags=()
  if [ -n "$tls" ]; then
    make_certificates || { cat "$dir/openssl.log" >&2; return 1; }
    tls_flags=(--ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/server-cert.pem"
      --ssl-key="$dir/tls/server-key.pem" --require-secure-transport=ON)
  fi
  local user_flag=()
  [ "$(id -u)" -eq 0 ] && user_flag=(--user=root)

  # The installing server has a temporary folder of its own: a server that starts removes the
  # temporary tables it finds in its folder, which would break installs running at the same time.
  mkdir -p "$dir/install-tmp"
  TMPDIR="$dir/install-tmp" mariadb-install-db --no-defaults --datadir="$dir/data" \
    --auth-root-authentication-method=normal --skip-test-db "${user_flag[@]}" \
    >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; return 1; }

  # Temporary tables (every row copy makes one) keep their definitions in the server's tmpdir:
  # in memory when the machine has a /dev/shm.
  local tmp="$dir/tmp"
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    tmp=$(mktemp -d /dev/shm/valdrith-db-tmp.XXXXXX)
    echo "$tmp" >"$dir/shm-tmpdir"
  fi
  mkdir -p "$tmp"

  # What restart needs to start the same server again.
  printf '%s\n' "$tmp" "${tls_flags[@]}" "${user_flag[@]}" "${server_options[@]}" >"$dir/server-flags"
  local port
  for attempt in 1 2 3; do
    port=$(free_port)
    launch "$port" && break
    kill "$(cat "$dir/pid")" 2>/dev/null || true
    [ "$attempt" -eq 3 ] && { cat "$dir/server.log" >&2; return 1; }
  done
  echo "$port" >"$dir/port"

  local password
  password="t$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  admin <<SQL
CREATE USER 'test_admin'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'test_admin'@'127.0.0.1' WITH GRANT OPTION;
CREATE DATABASE world;
SQL
  admin world <"$root/sql/world_schema.sql"
  {
    echo "export DB_HOST=127.0.0.1:$port"
    echo "export DB_USER=test_admin"
    echo "export DB_PASSWORD=$password"
    echo "export DB_NAME=world"
    if [ -n "$tls" ]; then
      echo "export TEST_DB_CA=$dir/tls/ca.pem"
      echo "export TEST_DB_UNRELATED_CA=$dir/tls/unrelated-ca.pem"
    fi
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

run() {
  [ $# -gt 0 ] || { echo "usage: test-db.sh run [--tls …] DIR [--tls …] -- COMMAND [ARG …]" >&2; exit 2; }
  trap stop EXIT
  trap 'exit 130' INT TERM
  start >/dev/null
  set -a
  # shellcheck disable=SC1091 # written by start
  source "$dir/env"
  set +a
  export TEST_DB_DIR="$dir"
  local status=0
  "$@" || status=$?
  return "$status"
}

case "$command" in
  start) start ;;
  restart) restart ;;
  run) run "$@" ;;
  stop) stop ;;
  sql) admin "$@" ;;
  *) echo "unknown command $command" >&2; exit 2 ;;
esac
