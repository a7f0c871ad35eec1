#!/usr/bin/env bash
# The domain walk over real OpenSSH across links with a real network's delay.
# HOSTS test hosts (32), made as the fleet test makes them (each its own sshd
# in UTS and mount namespaces of its own, with 20 sessions of which one is
# jsmith's), each in a network namespace of its own behind a wire that holds
# every frame MS ms each way (20, some 40 ms of round trip; see
# delayed-links.sh). In ROUNDS paired rounds (7), the order reversed every
# other round, it times:
#   - `quarrow jsmith /SERVER:*` cold, and `pdsh -R ssh -f 32 -w HOSTS who`;
#   - the walk with shared ssh connections: the first walk, which starts the
#     masters, then 3 warm walks (the masters are closed at the round's end);
#   - the walk over the HOSTS and 8 more, 4 that refuse connections (nothing
#     listens) and 4 whose packets nftables drops, at quarrow's own connect
#     timeout;
# while ping measures the round trip to the first and the last host. Then,
# untimed: one connection to the first host taken apart for each kind
# (tcpdump: its waits for the far end and its bytes), what quarrow sends and
# gets back (the script's size, its run time on a host, the answer's size),
# and one dropped and one refused host alone. Every walk's output is checked
# against the first cold walk's.
#
# Sharing is the built-in QUARROW_SSH_PERSIST where the binary shares by
# itself, else ssh's own options through QUARROW_SSH_COMMAND; --sharing
# chooses.
# --timeline prints the packets of the connections taken apart; --kex=NAMES
# sets ssh's key exchange (KexAlgorithms) for quarrow and pdsh alike, to see
# what the default one costs.
#
# Needs root, sshd, pdsh, vde_switch, wirefilter, nft, ping and tcpdump
# (tools/install-deps bench). It runs in a network namespace of its own, and
# sends packets only to its own hosts; everything it starts is stopped by
# process id, and its namespaces, devices, nftables table and files go at exit,
# interrupted too. A measurement, not a test.
#   bash bench/fan-out-ssh.sh [--sharing=auto|builtin|command] [--delay=MS]
#        [--quarrow=PATH] [--timeline] [--kex=NAMES] [HOSTS [ROUNDS]]  (auto 20 32 7)
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."
root=$PWD

sharing=auto
delay=20
quarrow=$root/build/quarrow
timeline=no
kex=
while [ $# -gt 0 ]; do
  case $1 in
  --sharing=auto | --sharing=builtin | --sharing=command) sharing=${1#*=} ;;
  --delay=*) delay=${1#*=} ;;
  --quarrow=*) quarrow=$(realpath "${1#*=}") ;;
  --timeline) timeline=yes ;;
  --kex=*) kex=${1#*=} ;;
  -*) echo "fan-out-ssh: unknown option $1" >&2; exit 2 ;;
  *) break ;;
  esac
  shift
done
hosts=${1:-32}
rounds=${2:-7}
warm_walks=3
refused=4
dropped=4
case $delay$hosts$rounds in *[!0-9]*) echo "fan-out-ssh: MS, HOSTS and ROUNDS are numbers" >&2; exit 2 ;; esac
if [ "$hosts" -lt 1 ] || [ $((hosts + refused + dropped)) -gt 250 ] || [ "$rounds" -lt 1 ]; then
  echo "fan-out-ssh: 1 to 242 hosts, 1 round or more" >&2
  exit 2
fi

[ "$(id -u)" = 0 ] || { echo "fan-out-ssh: needs root" >&2; exit 1; }
for tool in /usr/sbin/sshd ssh ssh-keygen pdsh unshare nsenter setsid ip sysctl \
            vde_switch wirefilter nft ping tcpdump; do
  command -v "$tool" >/dev/null ||
    { echo "fan-out-ssh: needs $tool (tools/install-deps bench)" >&2; exit 1; }
done
# The client, the bridge and the taps live in a network namespace of this run's
# own: the machine's own network is never touched.
if [ -z "${FAN_OUT_SSH_OWN_NETWORK:-}" ]; then
  options=(--sharing="$sharing" --delay="$delay" --quarrow="$quarrow")
  [ "$timeline" = no ] || options+=(--timeline)
  [ -z "$kex" ] || options+=(--kex="$kex")
  exec unshare --net -- env FAN_OUT_SSH_OWN_NETWORK=1 bash "$script" "${options[@]}" "$hosts" "$rounds"
fi
if [ ! -x "$quarrow" ] || [ ! -x build/tests/quarrow_write_records ]; then
  cmake --workflow --preset default >/dev/null
fi

. tests/fleet/hosts.sh
. bench/delayed-links.sh

helpers=()   # pings and captures, stopped by pid
forget() {   # PID: one of them that has ended
  local pid rest=()
  for pid in "${helpers[@]}"; do [ "$pid" = "$1" ] || rest+=("$pid"); done
  helpers=("${rest[@]}")
}
mux=$dir/mux
runtime=$dir/runtime
mkdir -p "$mux" "$runtime"
chmod 700 "$mux" "$runtime"
bench_cleanup() {
  local pid
  set +e
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${helpers[@]}"; do wait "$pid" 2>/dev/null; done
  masters_close
  nft delete table inet fan_out_ssh 2>/dev/null
  # Without the shell's word on each host that ends.
  {
    links_down
    cleanup
  } 2>/dev/null
}
trap bench_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# masters_close: every shared connection of this run, in either folder, asked
# to end; one that is still there a second later is stopped by its pid.
masters_close() {
  local socket pid pids=()
  for socket in "$mux"/* "$runtime"/quarrow/*; do
    [ -S "$socket" ] || continue
    pid=$(ssh -F /dev/null -oControlPath="$socket" -O check master 2>&1 |
      sed -n 's/.*(pid=\([0-9]*\)).*/\1/p')
    ssh -F /dev/null -oControlPath="$socket" -O exit master >/dev/null 2>&1
    [ -z "$pid" ] || pids+=("$pid")
    rm -f "$socket"
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.01
    done
    if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  done
}

# The hosts: 1 to HOSTS answer; then 4 with nothing listening; then 4 whose
# packets are dropped. Each sees its own processes (a /proc of its own), and
# root logs in to a home of its own, empty, as on a server: not to this
# machine's, whose shell start-up files would run in every session.
links_up "$delay"
mkdir -p "$dir/home"
awk -F: -v OFS=: -v home="$dir/home" '$1 == "root" {$6 = home} {print}' /etc/passwd >"$dir/passwd"
entries=()
good=()
drop_addresses=()
: >"$dir/servers"
: >"$dir/servers-faults"
for ((i = 1; i <= hosts + refused + dropped; i++)); do
  linked_namespaces "$i"
  address=$(link_address "$i")
  if ((i <= hosts)); then
    name=$(printf 'srv-%02d' "$i")
    good+=("$name")
  elif ((i <= hosts + refused)); then
    name=refused-$((i - hosts))
  else
    name=dropped-$((i - hosts - refused))
    drop_addresses+=("$address")
  fi
  entries+=("$name:$address")
  if ((i <= hosts)) || ((i > hosts + refused)); then
    mkdir -p "$dir/$name"
    records=(jsmith pts/1901 10.1.2.3 "$link_leader")
    for ((s = 2; s <= 20; s++)); do
      records+=("u$s" "pts/19$((10 + s))" "" "$link_leader")
    done
    build/tests/quarrow_write_records "$dir/$name/records" "${records[@]}"
    echo nosuid,nodev,noexec >"$dir/$name/proc-options"
    cp "$dir/passwd" "$dir/$name/passwd"
    host_through=(nsenter --net="$link_net" --pid="$link_pid")
    host "$name" "$address"
  fi
  if ((i <= hosts)); then echo "$name" >>"$dir/servers"; fi
done
# The faulty hosts among the others, one after every fourth, refused and
# dropped by turns.
faulty=()
for ((i = 1; i <= refused || i <= dropped; i++)); do
  ((i > refused)) || faulty+=("refused-$i")
  ((i > dropped)) || faulty+=("dropped-$i")
done
{
  f=0
  for ((i = 1; i <= hosts; i++)); do
    echo "${good[i - 1]}"
    if ((i % 4 == 0 && f < ${#faulty[@]})); then
      echo "${faulty[f]}"
      f=$((f + 1))
    fi
  done
  for ((; f < ${#faulty[@]}; f++)); do echo "${faulty[f]}"; done
} >"$dir/servers-faults"
ssh_config "$dir/ssh_config" "${entries[@]}"
[ -z "$kex" ] || echo "  KexAlgorithms $kex" >>"$dir/ssh_config"
links_wait
listening=()
for entry in "${entries[@]}"; do
  case $entry in refused-*) ;; *) listening+=("${entry#*:}") ;; esac
done
wait_for "${listening[@]}"
nft -f - <<NFT
table inet fan_out_ssh {
  chain output {
    type filter hook output priority 0; policy accept;
    ip daddr { $(IFS=,; echo "${drop_addresses[*]}") } drop
  }
}
NFT

plain_ssh="ssh -F $dir/ssh_config"
# walk SERVERS-FILE [SETTING=VALUE]...: quarrow's walk, cold unless the
# settings share connections.
walk() {
  local servers=$1
  shift
  env -u QUARROW_FAN_OUT -u QUARROW_SSH_PERSIST -u QUARROW_DEBUG QUARROW_SERVERS="$servers" \
    XDG_RUNTIME_DIR="$runtime" QUARROW_SSH_COMMAND="$plain_ssh" "$@" "$quarrow" jsmith '/SERVER:*'
}
# one NAME [SETTING=VALUE]...: the search on that server alone, cold.
one() {
  local name=$1
  shift
  env -u QUARROW_FAN_OUT -u QUARROW_SSH_PERSIST -u QUARROW_DEBUG QUARROW_SERVERS="$dir/servers-faults" \
    XDG_RUNTIME_DIR="$runtime" QUARROW_SSH_COMMAND="$plain_ssh" "$@" "$quarrow" jsmith "/SERVER:$name"
}
cold() { walk "$dir/servers"; }
faults() { walk "$dir/servers-faults"; }
shared() {
  if [ "$sharing" = builtin ]; then
    walk "$dir/servers" QUARROW_SSH_PERSIST=120
  else
    walk "$dir/servers" QUARROW_SSH_COMMAND="$plain_ssh -oControlMaster=auto -oControlPath=$mux/%C -oControlPersist=120"
  fi
}
# Whether the binary shares connections itself: one search with the setting
# leaves a master's socket in its folder, $XDG_RUNTIME_DIR/quarrow.
builtin=no
one srv-01 QUARROW_SSH_PERSIST=120 >/dev/null 2>&1 || true
if [ -n "$(find "$runtime" -type s)" ]; then builtin=yes; fi
masters_close
case $sharing in
auto) sharing="command"; [ "$builtin" = no ] || sharing=builtin ;;
builtin) [ "$builtin" = yes ] || { echo "fan-out-ssh: $quarrow does not share with QUARROW_SSH_PERSIST" >&2; exit 1; } ;;
esac

pdsh_who() {
  env PDSH_SSH_ARGS="-F $dir/ssh_config -oBatchMode=yes -x -a %h" \
    pdsh -R ssh -f 32 -w "$(paste -sd, "$dir/servers")" who
}
masters() { find "$mux" "$runtime" -type s | wc -l; }

# ping_start KIND, ping_stop: the round trip to the first and the last host
# while KIND runs, every 50 ms, into KIND.ping.
pings=()
ping_start() {
  local address
  for address in "$(link_address 1)" "$(link_address "$hosts")"; do
    ping -n -i 0.05 -w 120 "$address" >>"$dir/$1.ping" 2>/dev/null &
    pings+=($!)
    helpers+=($!)
  done
}
ping_stop() {
  local pid
  for pid in "${pings[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${pings[@]}"; do
    wait "$pid" 2>/dev/null || true
    forget "$pid"
  done
  pings=()
}

# timed KIND COMMAND...: one run, its output in KIND.out, its wall time in µs
# added to KIND.times, the round trip measured meanwhile.
timed() {
  local kind=$1 begin end
  shift
  ping_start "$kind"
  begin=${EPOCHREALTIME/./}
  "$@" >"$dir/$kind.out" 2>"$dir/$kind.err" || true
  end=${EPOCHREALTIME/./}
  ping_stop
  echo $((end - begin)) >>"$dir/$kind.times"
}
# check KIND REFERENCE: counts an output that is not the reference's bytes.
check() {
  cmp -s "$dir/$1.out" "$dir/$2" || echo "$1" >>"$dir/differs"
}

# The reference outputs, and that they are what is expected.
ping -n -c 40 -i 0.05 "$(link_address 1)" >"$dir/idle.ping" 2>/dev/null || true
ping -n -c 40 -i 0.05 "$(link_address "$hosts")" >>"$dir/idle.ping" 2>/dev/null || true
cold >"$dir/cold.expected" 2>/dev/null || true
faults >"$dir/faults.expected" 2>/dev/null || true
if [ "$(grep -c '^Processing' "$dir/cold.expected")" -ne "$hosts" ] ||
   [ "$(grep -c '^TS Client Username Name: jsmith' "$dir/cold.expected")" -ne "$hosts" ]; then
  echo "fan-out-ssh: not every host answered the cold walk:" >&2
  cat "$dir/cold.expected" >&2
  exit 1
fi
if [ "$(grep -c '^Processing' "$dir/faults.expected")" -ne "$hosts" ] ||
   [ "$(grep -c 'cannot open server' "$dir/faults.expected")" -ne $((refused + dropped)) ]; then
  echo "fan-out-ssh: the walk with faults is not as expected:" >&2
  cat "$dir/faults.expected" >&2
  exit 1
fi
: >"$dir/differs"

for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then order=(cold pdsh shared faults); else order=(faults shared pdsh cold); fi
  for step in "${order[@]}"; do
    case $step in
    cold) timed cold cold; check cold cold.expected ;;
    pdsh)
      timed pdsh pdsh_who
      [ "$(cut -d: -f1 "$dir/pdsh.out" | sort -u | wc -l)" -eq "$hosts" ] || echo pdsh >>"$dir/differs"
      ;;
    faults) timed faults faults; check faults faults.expected ;;
    shared)
      timed first shared
      check first cold.expected
      masters >>"$dir/masters"
      : >"$dir/warm-round.times"
      for ((w = 1; w <= warm_walks; w++)); do
        timed warm shared
        check warm cold.expected
        tail -n 1 "$dir/warm.times" >>"$dir/warm-round.times"
      done
      masters_close
      ;;
    esac
  done
  # The round's own ratios, from its last figures.
  c=$(tail -n 1 "$dir/cold.times")
  echo "$c $(tail -n 1 "$dir/pdsh.times")" | awk '{print $1 / $2}' >>"$dir/cold-pdsh.ratios"
  sort -g "$dir/warm-round.times" | awk -v c="$c" '{a[NR] = $1} END {print a[int((NR + 1) / 2)] / c}' \
    >>"$dir/warm-cold.ratios"
  echo "$(tail -n 1 "$dir/faults.times") $c" | awk '{print ($1 - $2) / 1e6}' >>"$dir/faults-cost.times"
done

# stats FILE SCALE: the median, the least and the most of FILE's numbers, each
# divided by SCALE.
stats() {
  sort -g "$1" | awk -v s="$2" '{a[NR] = $1 / s} END {
    m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf "%.3f  (%.3f to %.3f, %d)", m, a[1], a[NR], NR }'
}
# rtt FILE...: the median, 10th and 90th percentile and most of the pings' times.
rtt() {
  cat "$@" | sed -n 's/.* time=\([0-9.]*\) ms/\1/p' | sort -g | awk '{a[NR] = $1} END {
    if (NR == 0) { print "no answers"; exit }
    p90 = int(NR * 0.9); if (p90 < 1) p90 = 1
    printf "median %.1f ms (p10 %.1f, p90 %.1f, most %.1f, %d pings)",
      a[int((NR + 1) / 2)], a[int(NR * 0.1) + 1], a[p90], a[NR], NR }'
}

# One connection to the first host taken apart, for each kind: its packets
# as the client's side of the wire sees them.
rtt_ms=$(sed -n 's/.* time=\([0-9.]*\) ms/\1/p' "$dir/idle.ping" | sort -g |
  awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
capture() {  # KIND COMMAND...
  local kind=$1 pid
  shift
  sleep 1   # the last connections' ends gone by
  tcpdump -i c1 -n -U --immediate-mode -s 128 -w "$dir/$kind.pcap" "tcp port $port" >/dev/null 2>"$dir/$kind.tcpdump" &
  pid=$!
  helpers+=("$pid")
  for _ in $(seq 200); do
    grep -q listening "$dir/$kind.tcpdump" && break
    sleep 0.01
  done
  "$@" >/dev/null 2>&1 || true
  sleep 0.5
  kill -INT "$pid"
  wait "$pid" || true
  forget "$pid"
}
# connection KIND: the packets' times from the first, their sides and sizes
# (to KIND.timeline), and a summary up to the last of the server's data: the
# time to it; the waits for the server of at least 3/4 of a round trip (a
# client packet, then the server's after it), their count and time; the time
# before the client's own packets (its work, and its delayed acknowledgements);
# the payload each way.
connection() {
  local syn filter=
  # The connection that the capture saw begin, where it saw one begin.
  syn=$(tcpdump -r "$dir/$1.pcap" -n 'tcp[tcpflags] & (tcp-syn | tcp-ack) == tcp-syn' 2>/dev/null |
    head -n 1 | awk '{print $3}')
  [ -z "$syn" ] || filter="tcp port ${syn##*.}"
  # shellcheck disable=SC2086  # the filter's words
  tcpdump -r "$dir/$1.pcap" -n -tt $filter 2>/dev/null | awk -v server="$(link_address 1).$port" \
    -v rtt="$rtt_ms" -v out="$dir/$1.timeline" '
    {
      t[NR] = $1 * 1000; down[NR] = ($3 == server); size[NR] = 0; flags[NR] = ""
      if (match($0, /length [0-9]+/)) size[NR] = substr($0, RSTART + 7, RLENGTH - 7) + 0
      if (match($0, /Flags \[[^]]*\]/)) flags[NR] = substr($0, RSTART + 7, RLENGTH - 8)
      if (down[NR] && size[NR] > 0) end = NR
    }
    END {
      for (i = 1; i <= NR; i++)
        printf "%9.1f ms  %s  %-6s %6d\n", t[i] - t[1], down[i] ? "<- server" : "-> server",
          flags[i], size[i] > out
      for (i = 1; i <= end; i++) {
        if (down[i]) received += size[i]; else sent += size[i]
        if (i == 1) continue
        gap = t[i] - t[i - 1]
        if (down[i] && !down[i - 1] && gap >= 0.75 * rtt) { waits++; waited += gap }
        if (!down[i]) client += gap
      }
      printf "%6.0f ms to the last answer byte: %2d waits of a round trip (%3.0f ms), client %3.0f ms; %4.1f KB up, %4.1f KB down\n",
        t[end] - t[1], waits, waited, client, sent / 1000, received / 1000
    }'
}

# What quarrow sends one server and what comes back: the script, its run time
# there (the median of 9), the answer.
probe=$dir/probe
one srv-01 QUARROW_SSH_COMMAND="bash $root/bench/record-ssh.sh $probe $plain_ssh" >/dev/null 2>&1 || true
connect_timeout=$(sed -n 's/^-oConnectTimeout=\([0-9]*\)$/\1/p' "$probe.args" | tail -n 1)
remote=$(awk 'found == 2 {print} found == 1 {found = 2} $0 == "--" {found = 1}' "$probe.args" | paste -sd' ')
for _ in $(seq 9); do
  ssh -F "$dir/ssh_config" -T srv-01 "s=\$(date +%s%N); { $remote
} >/dev/null; e=\$(date +%s%N); echo \$(((e - s) / 1000))" <"$probe.in"
done >"$dir/script.times"
alone() {  # NAME: one server's walk alone, in µs
  local begin end
  begin=${EPOCHREALTIME/./}
  one "$1" >/dev/null 2>&1 || true
  end=${EPOCHREALTIME/./}
  echo $((end - begin))
}

capture cold cold
capture pdsh pdsh_who
capture first shared
capture warm shared
masters_close

echo "quarrow's walk over ssh: $hosts hosts, 20 sessions each, each link $delay ms each way"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), Linux $(uname -r)"
echo "sharing: $sharing; ssh's connect timeout: ${connect_timeout:-not given} s; key exchange: ${kex:-the default}"
echo "round trip, idle: $(rtt "$dir/idle.ping")"
echo "round trip, during the walks: $(rtt "$dir"/{cold,pdsh,first,warm,faults}.ping)"
echo "$rounds rounds, paired, the order reversed every other round; median (least to most, count):"
printf '  %-40s %s s\n' "quarrow cold" "$(stats "$dir/cold.times" 1e6)" \
  "pdsh -R ssh -f 32 ... who" "$(stats "$dir/pdsh.times" 1e6)" \
  "quarrow shared, the first walk" "$(stats "$dir/first.times" 1e6)" \
  "quarrow shared, warm ($warm_walks a round)" "$(stats "$dir/warm.times" 1e6)" \
  "with $refused refused and $dropped dropped hosts" "$(stats "$dir/faults.times" 1e6)" \
  "  less the round's cold walk" "$(stats "$dir/faults-cost.times" 1)"
if [ -n "$connect_timeout" ]; then
  awk -v c="$connect_timeout" '{print $1 / 1e6 - c}' "$dir/faults.times" >"$dir/faults-over.times"
  printf '  %-40s %s s\n' "  less the connect timeout" "$(stats "$dir/faults-over.times" 1)"
fi
printf '  %-40s %s\n' "cold / pdsh, each round" "$(stats "$dir/cold-pdsh.ratios" 1)" \
  "warm / cold, each round" "$(stats "$dir/warm-cold.ratios" 1)"
echo "  masters after each first walk: $(sort -u "$dir/masters" | paste -sd' ')"
if [ -s "$dir/differs" ]; then
  echo "  outputs unlike the reference: $(sort "$dir/differs" | uniq -c | paste -sd' ')"
else
  echo "  every walk's output: the bytes of the first cold walk (pdsh: every host)"
fi
echo "one host alone: dropped $(alone dropped-1 | awk '{printf "%.3f", $1 / 1e6}') s," \
  "refused $(alone refused-1 | awk '{printf "%.3f", $1 / 1e6}') s," \
  "answering $(alone srv-01 | awk '{printf "%.3f", $1 / 1e6}') s"
echo "what quarrow sends srv-01: $(wc -c <"$probe.in") bytes on standard input," \
  "a command of $(printf '%s' "$remote" | wc -c) bytes ($(printf '%s' "$remote" | head -c 40));" \
  "the script's run time there: $(stats "$dir/script.times" 1000) ms; the answer: $(wc -c <"$probe.answer") bytes"
echo "one connection to srv-01, as the client sees it (round trip $rtt_ms ms):"
for kind in cold pdsh first warm; do
  printf '  %-14s %s\n' "$kind" "$(connection "$kind")"
done
if [ "$timeline" = yes ]; then
  for kind in cold pdsh first warm; do
    echo "the packets of $kind:"
    cat "$dir/$kind.timeline"
  done
fi
