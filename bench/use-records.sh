# use_records FILE: within a private mount namespace, makes FILE the login
# database that the C library reads by default; the machine's own file is
# never touched. Sourced by the benchmarks that run inside such a namespace.
use_records() {
  local target=/var/run/utmp
  if [ -e "$target" ]; then
    mount --bind "$1" "$target"
  else
    # No database here: a private tmpfs over the directory holds ours.
    mount -t tmpfs tmpfs "$(dirname "$(readlink -f "$target")")"
    cp "$1" "$target"
  fi
}
