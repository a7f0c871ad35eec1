#!/usr/bin/env bash
# The domain walk over real OpenSSH: `quarrow jsmith /SERVER:*` over HOSTS
# test hosts (each its own sshd, made as the fleet test makes them, with 20
# sessions of which one is jsmith's) at QUARROW_FAN_OUT = 1, 8 and 32, against
# `pdsh -R ssh -f 32 -w HOSTS who` on the same hosts. Prints the median wall
# time of ROUNDS runs of each. Needs root, sshd and pdsh; a measurement, not a
# test.
#   bash bench/fan-out-ssh.sh [HOSTS [ROUNDS]]    (32 5)
set -euo pipefail
cd "$(dirname "$0")/.."
hosts=${1:-32}
rounds=${2:-5}
[ "$(id -u)" = 0 ] || { echo "fan-out-ssh: needs root" >&2; exit 1; }
for tool in /usr/sbin/sshd ssh pdsh unshare; do
  command -v "$tool" >/dev/null || { echo "fan-out-ssh: needs $tool" >&2; exit 1; }
done
[ -x build/quarrow ] && [ -x build/tests/quarrow_write_records ] ||
  cmake --workflow --preset default >/dev/null
root=$PWD

. tests/fleet/hosts.sh

start setsid sleep 3600
leader=${started[-1]}
entries=()
: >"$dir/servers"
for ((i = 1; i <= hosts; i++)); do
  name=$(printf 'srv-%02d' "$i")
  address=127.0.1.$i
  records=(jsmith pts/1901 10.1.2.3 "$leader")
  for ((s = 2; s <= 20; s++)); do
    records+=("u$s" "pts/19$((10 + s))" "" "$leader")
  done
  mkdir -p "$dir/$name"
  "$root/build/tests/quarrow_write_records" "$dir/$name/records" "${records[@]}"
  host "$name" "$address"
  entries+=("$name:$address")
  echo "$name" >>"$dir/servers"
done
ssh_config "$dir/ssh_config" "${entries[@]}"
wait_for "${entries[@]#*:}"

now_ns() { date +%s%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
measure() {  # LABEL COMMAND...: the median wall time of ROUNDS runs
  local label=$1 r start
  shift
  for ((r = 0; r < rounds; r++)); do
    start=$(now_ns)
    "$@" >"$dir/out" 2>/dev/null || true
    echo $(( $(now_ns) - start ))
  done | median | awk -v l="$label" '{printf "%-28s %8.3f s\n", l, $1 / 1e9}'
}

walk() {  # F: quarrow's walk at that fan-out
  env QUARROW_SERVERS="$dir/servers" QUARROW_SSH_COMMAND="ssh -F $dir/ssh_config" \
    QUARROW_FAN_OUT="$1" "$root/build/quarrow" jsmith '/SERVER:*'
}

echo "$hosts hosts over ssh on loopback, 20 sessions each, median of $rounds runs"
for f in 1 8 32; do
  measure "quarrow, F = $f" walk "$f"
  walk "$f" >"$dir/walk-$f"
  [ "$(grep -c '^Processing' "$dir/walk-$f")" -eq "$hosts" ] ||
    echo "  (F = $f: not every host answered)"
  cmp -s "$dir/walk-1" "$dir/walk-$f" || echo "  (F = $f: the output differs from F = 1)"
done
measure "pdsh -f 32 ... who" env PDSH_SSH_ARGS="-F $dir/ssh_config -oBatchMode=yes -x -a %h" \
  pdsh -R ssh -f 32 -w "$(paste -sd, "$dir/servers")" who
