# shellcheck shell=bash
# shellcheck disable=SC2154  # $dir and $started are hosts.sh's
# shellcheck disable=SC2016  # the words in single quotes are another shell's
# shellcheck disable=SC2034  # the link_ settings are for the script that sources this
# Test hosts behind links of a real network's delay, for the benchmarks: each
# host in a network namespace of its own, its link through a wire in user space
# that holds every frame some milliseconds each way (vde_switch and
# wirefilter, since this kernel has no netem). Sourced after
# tests/fleet/hosts.sh, whose `start` and $dir it uses, by a script that runs
# in a network namespace of its own: that namespace holds the client, the
# network's bridge and every tap, so nothing here touches the machine's own
# network, and every address exists only inside these namespaces. Addresses
# are from 198.18.0.0/15, the range set aside for benchmarking networks.
#
#   host's namespace:  eth0 = veth pair = vN ─┐
#   this namespace:    bridge bN ── tap aN ── vde_switch (a hub)
#                                                 │ wirefilter -d MS
#                      bridge lan ── tap cN ──────┘
#                      the client, 198.18.0.1, on lan
#
# Every neighbour entry is static, so that no ARP crosses the wires while the
# walks run.

link_client=198.18.0.1
link_mac=02:00:00:00:00:01
link_switches=()   # the pid files of the vde_switch daemons
link_wires=()      # the pid files of the wirefilter process groups
link_devices=()    # the devices made in this namespace, deleted at the end
link_inits=()      # the first process of each host's process namespace

# links_up MS: the network's bridge, each wire to hold frames MS ms each way.
links_up() {
  link_delay=$1
  ip link set lo up
  # No IPv6 here: its router and neighbour traffic would cross the wires too.
  sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 2>/dev/null || true
  ip link add lan type bridge
  link_devices+=(lan)
  ip link set lan address "$link_mac"
  ip addr add "$link_client/15" dev lan
  ip link set lan up
}

# link_address N: the address of host N (1 to 250).
link_address() { echo "198.18.1.$1"; }

# linked_namespaces N: network and process namespaces for host N, held by a
# process of their own, the network linked to lan through its own delayed
# wire. The host
# sees its own processes only, not the client's, the wires' or the other
# hosts'; one of them, a sleep, leads a session, for the host's records to
# name. Sets $link_net and $link_pid, the namespaces' files for nsenter, and
# $link_leader, the sleep's process number as the host sees it.
linked_namespaces() {
  local n=$1 holder init='' leader='' mac address
  # (unshare says a word of its own at its end, with no harm done.)
  start unshare --net --pid --fork --kill-child sh -c 'setsid sleep infinity & wait' 2>/dev/null
  holder=${started[-1]}
  for _ in $(seq 200); do
    [ -n "$init" ] || init=$(pgrep -P "$holder" || true)
    [ -z "$init" ] || leader=$(pgrep -P "$init" -x sleep || true)
    [ -z "$leader" ] || break
    sleep 0.01
  done
  [ -n "$leader" ] || { echo "delayed-links: no namespaces for host $n" >&2; return 1; }
  link_inits+=("$init")
  link_net=/proc/$holder/ns/net
  link_pid=/proc/$init/ns/pid
  link_leader=$(awk '$1 == "NSpid:" {print $NF}' "/proc/$leader/status")
  mac=$(printf '02:00:00:00:01:%02x' "$n")
  address=$(link_address "$n")

  ip link add "v$n" type veth peer name eth0 netns "$link_net"
  ip link add "b$n" type bridge
  ip tuntap add dev "a$n" mode tap
  ip tuntap add dev "c$n" mode tap
  link_devices+=("v$n" "b$n" "a$n" "c$n")
  ip link set "v$n" master "b$n"
  ip link set "a$n" master "b$n"
  ip link set "c$n" master lan
  local device
  for device in "v$n" "b$n" "a$n" "c$n"; do
    ip link set "$device" up
  done
  nsenter --net="$link_net" sh -e -c '
    sysctl -qw net.ipv6.conf.all.disable_ipv6=1 2>/dev/null || true
    ip link set lo up
    ip link set eth0 address "$1"
    ip addr add "$2/15" dev eth0
    ip link set eth0 up
    ip neigh replace "$3" lladdr "$4" dev eth0 nud permanent' sh "$mac" "$address" \
    "$link_client" "$link_mac"
  ip neigh replace "$address" lladdr "$mac" dev lan nud permanent

  # The hub joins tap aN to its socket folder; wirefilter joins that folder
  # to tap cN, holding frames both ways. wirefilter reads commands from its
  # standard input and ends at its end, hence the sleep.
  vde_switch --daemon --hub --tap "a$n" --sock "$dir/switch-$n" --pidfile "$dir/switch-$n.pid" \
    </dev/null >"$dir/switch-$n.log" 2>&1
  link_switches+=("$dir/switch-$n.pid")
  setsid -f sh -c 'echo $$ >"$1"; sleep infinity | wirefilter -v "$2:tap://$3" -d "$4"' \
    wire "$dir/wire-$n.pid" "$dir/switch-$n" "c$n" "$link_delay" \
    </dev/null >"$dir/wire-$n.log" 2>&1
  link_wires+=("$dir/wire-$n.pid")
}

# links_wait: until every wire passes frames, its pid written.
links_wait() {
  local file
  for file in "${link_switches[@]}" "${link_wires[@]}"; do
    for _ in $(seq 200); do
      [ -s "$file" ] && break
      sleep 0.01
    done
  done
}

# links_down: stops each wire and hub by its pid (a wire's whole process
# group: its sh, sleep and wirefilter), and each host's namespaces by the pid
# of their first process, whose end ends every process in them (it heeds no
# other signal; the holder, unshare, ignores SIGTERM while it waits, and ends
# with it); then deletes the devices made here.
links_down() {
  local file pid device
  for pid in "${link_inits[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  for file in "${link_wires[@]}"; do
    pid=$(cat "$file" 2>/dev/null) || continue
    [ -z "$pid" ] || kill -- "-$pid" 2>/dev/null || true
  done
  for file in "${link_switches[@]}"; do
    pid=$(cat "$file" 2>/dev/null) || continue
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  done
  for device in "${link_devices[@]}"; do
    ip link del "$device" 2>/dev/null || true
  done
  link_wires=()
  link_switches=()
  link_devices=()
  link_inits=()
}
