# The snapshot of a Linux server's sessions that quarrow asks for over ssh.
# linux_remote.cpp sends it to the server's /bin/sh, with the arms of
# record_size written in from its table of record layouts; linux_snapshot.cpp
# decodes what it prints, and its grammar is written there. It reads nothing
# from standard input, runs nothing that it is sent, says nothing on
# standard error and always exits 0: whether its answer is whole is for the
# client to tell, by the end marker.
#
# Where the sessions come from follows ChooseSessionSource (linux_logins.h):
# the login-records file wherever it exists, even unreadable; else, where
# systemd is the init system, logind; else none.
LC_ALL=C
export LC_ALL
hex() { od -An -v -tx1 "$@"; }
# The size of one login record on machine $1, whose C library has longs of
# $2 bits; nothing for a machine of no known layout.
record_size() {
  case $1 in
    # quarrow: record sizes
    *) ;;
  esac
}
main() {
  echo quarrow-snapshot-1
  m=$(uname -m)
  echo machine
  printf '%s\n' "$m" | hex
  w=$(getconf LONG_BIT)
  case $w in 32|64) echo "long-bits $w" ;; esac
  t=$(date +%s)
  case $t in ''|*[!0-9]*) ;; *) echo "clock $t" ;; esac
  recorded=
  if [ -e /var/run/utmp ]; then
    echo records
    hex /var/run/utmp || echo unreadable
    size=$(record_size "$m" "$w")
    if [ -n "$size" ]; then
      recorded=$(od -An -v -w"$size" -td4 /var/run/utmp | while read -r _ pid _; do
        echo "$pid"
      done)
    fi
  elif [ -d /run/systemd/system ]; then
    echo logind
    ids=$(loginctl list-sessions --no-legend) || echo unreadable
    for id in $(printf '%s\n' "$ids" | while read -r i _; do echo "$i"; done); do
      case $id in *[!A-Za-z0-9]*) continue ;; esac
      echo session
      {
        loginctl show-session \
          -p Id,Name,Class,TTY,Display,Seat,Service,Remote,RemoteHost,Leader,State -- "$id"
        grep -e '^LEADER=' -e '^REALTIME=' "/run/systemd/sessions/$id"
      } | hex
    done
  else
    echo no-records
  fi
  echo terminals
  stat -L -c '%X %f %t %T %n' -- /dev/pts/[0-9]* /dev/tty* /dev/console | hex
  (read -r _ </proc/1/stat) || echo hidden-processes
  echo pids
  for d in /proc/[0-9]*; do
    echo "${d#/proc/}"
  done
  # The fields after the command name, split on blanks: the state, the
  # parent, the group, the session and the terminal.
  for d in /proc/[0-9]*; do
    p=${d#/proc/}
    read -r s <"$d/stat" || continue
    # shellcheck disable=SC2086
    set -- ${s##*) }
    [ "$4" = "$p" ] || continue
    echo "leader $p $5"
    hex "$d/cmdline"
  done
  for p in $recorded; do
    case $p in *[!0-9]*|0) continue ;; esac
    read -r s <"/proc/$p/stat" || continue
    # shellcheck disable=SC2086
    set -- ${s##*) }
    [ "$4" = "$p" ] && continue
    echo "process $p"
    hex "/proc/$p/cmdline"
  done
  echo quarrow-snapshot-end
}
main </dev/null 2>/dev/null
exit 0
