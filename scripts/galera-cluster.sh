#!/usr/bin/env bash
# A throwaway three-node MariaDB Galera cluster on 127.0.0.1, for the cluster test and for trying
# the tool on a cluster by hand.
#
#   scripts/galera-cluster.sh start DIR   starts three nodes, each with its own data directory in
#                                         DIR/nodeN and its own free ports on 127.0.0.1 (client,
#                                         group communication, incremental state transfer and
#                                         rsync state transfer); the first node starts the
#                                         cluster, the two others join it by rsync state
#                                         transfer. Then an account with a generated password and
#                                         the world database "world" holding the test world
#                                         schema are made (they replicate to every node). Writes
#                                         DIR/nodeN/env (export lines for DB_HOST, DB_USER,
#                                         DB_PASSWORD, DB_NAME of node N) and DIR/env (the same,
#                                         with DB_HOST naming the three nodes, separated by
#                                         commas), and prints DIR/env
#                                         (a start that fails stops what it started)
#   scripts/galera-cluster.sh stop DIR    stops the three nodes by their process ids and
#                                         removes DIR
#   scripts/galera-cluster.sh sql DIR N   a client session on node N as its administrator
#                                         (extra arguments go to the client)
#
# As root, the nodes run as the mysql user: rsync state transfer does not run as root.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
command=${1:?usage: galera-cluster.sh start|stop|sql DIR}
dir=${2:?usage: galera-cluster.sh start|stop|sql DIR}
shift 2
nodes=(1 2 3)
provider=/usr/lib/galera/libgalera_smm.so

admin() {
  local node=$1
  shift
  mariadb --no-defaults --socket="$dir/node$node/server.sock" -uroot "$@"
}

# Sets `picked` to a free port on 127.0.0.1 that no other start holds, in 10000-19999: below the
# ports that the system gives outgoing connections and those that scripts/test-db.sh and the
# tests pick (20000 and up), since a node binds its ports only when it starts, and nothing may
# take them before. Another start of this script at the same time (a second test suite) picks
# from the same range: each port is held for DIR under $reservations (an atomic mkdir) until the
# stop of DIR; a hold whose DIR is gone is taken over.
reservations=${TMPDIR:-/tmp}/valdrith-galera-ports
picked=""
hold_port() {
  local port=$1 hold="$reservations/$1"
  if ! mkdir "$hold" 2>/dev/null; then
    local owner
    owner=$(cat "$hold/owner" 2>/dev/null) || return 1
    [ -n "$owner" ] && [ ! -d "$owner" ] || return 1
    rm -rf "$hold"
    mkdir "$hold" 2>/dev/null || return 1
  fi
  echo "$dir" >"$hold/owner"
}
pick_port() {
  local port
  mkdir -p "$reservations"
  for _ in $(seq 1 400); do
    port=$((10000 + RANDOM % 10000))
    hold_port "$port" || continue
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      picked=$port
      return 0
    fi
    rm -rf "${reservations:?}/$port"
  done
  echo "no free port found" >&2
  return 1
}

# Lets go of the ports held for DIR.
release_ports() {
  local hold
  for hold in "$reservations"/*/; do
    [ "$(cat "$hold/owner" 2>/dev/null)" = "$dir" ] && rm -rf "$hold"
  done
  return 0
}

# The ports of node N, from DIR/nodeN/ports: client, group communication, IST, SST.
ports_of() { cat "$dir/node$1/ports"; }

# As root, the server switches to the mysql user itself, before it runs a state transfer.
user_flag=()
[ "$(id -u)" -eq 0 ] && user_flag=(--user=mysql)

install_node() {
  local node=$1 home="$dir/node$1"
  mkdir -p "$home/install-tmp" "$home/tmp"
  [ ${#user_flag[@]} -gt 0 ] && chown -R mysql:mysql "$home"
  TMPDIR="$home/install-tmp" mariadb-install-db --no-defaults --datadir="$home/data" \
    --auth-root-authentication-method=normal --skip-test-db "${user_flag[@]}" \
    >"$home/install.log" 2>&1 || { cat "$home/install.log" >&2; return 1; }
  local ports=()
  for _ in client group ist sst; do
    pick_port
    ports+=("$picked")
  done
  echo "${ports[*]}" >"$home/ports"
}

# Starts node N; "new" starts a new cluster, otherwise the node joins the nodes listed.
start_node() {
  local node=$1 how=$2 home="$dir/node$1"
  local client group ist sst
  read -r client group ist sst <"$home/ports"
  local members=()
  for other in "${nodes[@]}"; do
    members+=("127.0.0.1:$(ports_of "$other" | cut -d' ' -f2)")
  done
  local address="gcomm://"
  local new_cluster=()
  if [ "$how" = new ]; then
    new_cluster=(--wsrep-new-cluster)
  else
    address="gcomm://$(IFS=,; echo "${members[*]}")"
  fi
  # The state transfer script finds the server's binaries and its own helpers on PATH.
  PATH=/usr/sbin:/usr/bin:/sbin:/bin mariadbd --no-defaults "${user_flag[@]}" \
    --datadir="$home/data" --socket="$home/server.sock" --pid-file="$home/server.pid" \
    --log-error="$home/server.log" --bind-address=127.0.0.1 --port="$client" \
    --tmpdir="$home/tmp" --skip-name-resolve --innodb-buffer-pool-size=64M \
    --innodb-flush-log-at-trx-commit=2 --max-connections=200 \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-name=valdrith-test \
    --wsrep-node-name="node$node" --wsrep-node-address="127.0.0.1:$group" \
    --wsrep-node-incoming-address="127.0.0.1:$client" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$group;ist.recv_addr=127.0.0.1:$ist;gcache.size=64M" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$sst" \
    --wsrep-cluster-address="$address" "${new_cluster[@]}" \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$home/pid"
}

# Waits until node N is a synced member of the primary component.
wait_synced() {
  local node=$1 home="$dir/node$1"
  for _ in $(seq 1 1200); do
    if [ "$(admin "$node" -N -e "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS
        WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE_COMMENT'" 2>/dev/null)" = Synced ]; then
      return 0
    fi
    if ! kill -0 "$(cat "$home/pid")" 2>/dev/null; then
      echo "node $node ended before it was synced:" >&2
      tail -n 40 "$home/server.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "node $node was not synced after 120 s:" >&2
  tail -n 40 "$home/server.log" >&2
  return 1
}

start() {
  "$root/scripts/deps.sh" server galera
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  # The mysql user must reach the nodes' folders.
  [ ${#user_flag[@]} -gt 0 ] && chmod a+x "$dir"
  for node in "${nodes[@]}"; do install_node "$node"; done
  if [ ${#user_flag[@]} -gt 0 ] && ! runuser -u mysql -- test -w "$dir/node1/data"; then
    echo "the mysql user cannot reach $dir: every folder above it must be searchable (a+x)" >&2
    return 1
  fi

  start_node 1 new
  wait_synced 1
  # Each joiner takes the whole state from a donor, one at a time.
  for node in "${nodes[@]:1}"; do
    start_node "$node" join
    wait_synced "$node"
  done

  local password
  password="t$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  admin 1 <<SQL
CREATE USER 'valdrith'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'valdrith'@'127.0.0.1' WITH GRANT OPTION;
CREATE DATABASE world;
SQL
  admin 1 world <"$root/sql/world_schema.sql"
  # Every node has the account and the schema before anyone uses them.
  for node in "${nodes[@]}"; do
    admin "$node" -e "SET SESSION wsrep_sync_wait = 15; SELECT COUNT(*) FROM world.item_template" \
      >/dev/null
  done

  local hosts=()
  for node in "${nodes[@]}"; do
    local client
    client=$(ports_of "$node" | cut -d' ' -f1)
    hosts+=("127.0.0.1:$client")
    write_env "127.0.0.1:$client" "$password" >"$dir/node$node/env"
  done
  write_env "$(IFS=,; echo "${hosts[*]}")" "$password" >"$dir/env"
  cat "$dir/env"
}

write_env() {
  echo "export DB_HOST=$1"
  echo "export DB_USER=valdrith"
  echo "export DB_PASSWORD=$2"
  echo "export DB_NAME=world"
}

stop() {
  [ -d "$dir" ] || { release_ports; return 0; }
  dir=$(cd "$dir" && pwd)
  # All three at once: a node that leaves waits for no other.
  local pids=()
  for node in "${nodes[@]}"; do
    [ -f "$dir/node$node/pid" ] && pids+=("$(cat "$dir/node$node/pid")")
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  release_ports
  rm -rf "$dir"
}

case "$command" in
  start)
    # A start that fails leaves no node running.
    trap stop EXIT
    start
    trap - EXIT
    ;;
  stop) stop ;;
  sql)
    node=${1:?usage: galera-cluster.sh sql DIR N}
    shift
    admin "$node" "$@"
    ;;
  *) echo "unknown command $command" >&2; exit 2 ;;
esac
