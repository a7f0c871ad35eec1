# Test hosts on this machine, for the fleet test and the fan-out benchmark:
# each its own sshd on its own loopback address, in its own UTS and mount
# namespaces, with its own host name and either its own login records or a
# loginctl of its own. Sourced; needs root. Sets $dir (a folder that goes at
# exit), $port, and the keys and known hosts that the client uses; every
# process started with `start` is stopped at exit by its pid.

dir=$(mktemp -d)
chmod 755 "$dir"
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${started[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT
start() {  # runs a command in the background and remembers its pid
  "$@" &
  started+=($!)
}

# The function that gives a namespace its own /etc, sourced inside each.
private_etc_script=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/private_etc.sh
ssh-keygen -q -t ed25519 -N '' -f "$dir/client-key"
cp "$dir/client-key.pub" "$dir/authorized_keys"
: >"$dir/known_hosts"
port=2222
# Words that host() starts each sshd through, when set: for the benchmark, the
# entry into the host's own network namespace.
host_through=()

# host NAME ADDRESS [sshd option]...: a test host with its own sshd.
host() {
  local name=$1 address=$2
  shift 2
  mkdir -p "$dir/$name"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/$name/host-key"
  {
    echo "ListenAddress $address:$port"
    echo "HostKey $dir/$name/host-key"
    echo "PidFile none"
    echo "PermitRootLogin prohibit-password"
    echo "AuthorizedKeysFile $dir/authorized_keys"
    echo "StrictModes no"
    echo "PasswordAuthentication no"
    echo "KbdInteractiveAuthentication no"
    echo "UsePAM no"
    echo "UseDNS no"
    printf '%s\n' "$@"
  } >"$dir/$name/sshd_config"
  # Its own host name, and its records where the C library looks for them;
  # or, with no records, systemd running, with logind's session files where
  # its sessions folder holds them. Programs in its bin folder come
  # first in PATH (a loginctl, a uname); its records-mode, when there, is the
  # records file's mode; its proc-options, when there, are those of a /proc
  # of its own; its machine, when there, is the one that the kernel names
  # in /proc (for uname -m, a uname in its bin folder); its passwd, when
  # there, is its user list, in a copy of /etc of its own.
  start "${host_through[@]}" unshare --uts --mount --propagation private bash -c '
    hostname "$1"
    mount -t tmpfs tmpfs /run
    mkdir -p /run/sshd
    if [ -e "$2/records" ]; then
      cp "$2/records" /run/utmp
      [ ! -e "$2/records-mode" ] || chmod "$(cat "$2/records-mode")" /run/utmp
    else
      mkdir -p /run/systemd/system
      [ ! -d "$2/sessions" ] || cp -r "$2/sessions" /run/systemd/sessions
    fi
    if [ -d "$2/bin" ]; then
      mount -t tmpfs tmpfs /usr/local/bin
      cp "$2/bin"/* /usr/local/bin/
    fi
    if [ -e "$2/proc-options" ]; then
      mount -t proc -o "$(cat "$2/proc-options")" proc /proc
    fi
    if [ -e "$2/machine" ] && [ -e /proc/sys/kernel/arch ]; then
      mount --bind "$2/machine" /proc/sys/kernel/arch
    fi
    if [ -e "$2/passwd" ]; then
      . "$4"
      private_etc /run/etc "$2/passwd" || exit 1
    fi
    exec /usr/sbin/sshd -D -e -f "$3" 2>/dev/null' host "$name" "$dir/$name" \
    "$dir/$name/sshd_config" "$private_etc_script"
  local key
  key=$(cut -d' ' -f1,2 "$dir/$name/host-key.pub")
  echo "$name $key" >>"$dir/known_hosts"
  echo "[$name.fleet.test]:$port $key" >>"$dir/known_hosts"
}

# ssh_config FILE ENTRY...: the client's configuration; each ENTRY is
# NAME:ADDRESS or NAME:ADDRESS:USER, reached as NAME with NAME's known host
# key, as USER (else root).
ssh_config() {
  local file=$1 entry name address user
  shift
  {
    for entry in "$@"; do
      IFS=: read -r name address user <<<"$entry"
      echo "Host $name"
      echo "  HostName $address"
      echo "  HostKeyAlias $name"
      [ -z "$user" ] || echo "  User $user"
    done
    echo "Host *"
    echo "  User root"
    echo "  Port $port"
    echo "  IdentityFile $dir/client-key"
    echo "  IdentitiesOnly yes"
    echo "  UserKnownHostsFile $dir/known_hosts"
    echo "  GlobalKnownHostsFile /dev/null"
    echo "  StrictHostKeyChecking yes"
    echo "  LogLevel QUIET"
  } >"$file"
}

# wait_for ADDRESS...: until an sshd listens on each.
wait_for() {
  local address
  for address in "$@"; do
    for _ in $(seq 200); do
      (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null && break
      sleep 0.05
    done
  done
}
