# The snapshot of a Linux server's sessions that quarrow asks for over ssh.
# linux_remote.cpp writes the arms of record_size in from its table of record
# layouts, drops the comments, blank lines and indents, and sends the rest as
# ssh's remote command; linux_snapshot.cpp decodes what it prints, and its
# grammar is written there. So no quoted text here may span lines whose
# leading blanks or "#" matter. It reads nothing from standard input, runs
# nothing that it is sent, says nothing on standard error and always exits
# 0: whether its answer is whole is for the client to tell, by its end line.
#
# It runs no loop of its own over a file: each file is streamed whole by one
# program, and base64 carries every byte that the server holds, so that none
# can pass for a line of the answer's own. It needs only what every Linux
# has: a POSIX sh, awk, and base64, cat, cut, fold, grep, od, stat and tr as
# coreutils, grep and busybox give them.
#
# Where the sessions come from follows ChooseSessionSource (linux_logins.h):
# the login-records file wherever it exists, even unreadable; else, where
# systemd is the init system, logind; else none.
LC_ALL=C
export LC_ALL
# The size of one login record on machine $1, whose C library has longs of
# $2 bits; nothing for a machine of no known layout.
record_size() {
  case $1 in
    # quarrow: record sizes
    *) ;;
  esac
}
# The numbers of the processes that the records of size $1 on standard input
# name, if of type USER_PROCESS (7), each once: every record's first eight
# bytes (its type and its process, read in the machine's own byte order by
# od) cut out by fold and cut, which count in lines, so that a newline in the
# records is first read as a byte 0xff. A byte 0xff of a number may then have
# been either, and both are given: a number that names no process costs
# nothing, and the client takes only those that its rules ask for.
recorded_processes() {
  tr '\n' '\377' | fold -b -w "$1" | cut -b 1-8 | tr -d '\n' | od -An -v -tx4 -w8 | awk '
    function value(hex,  i, n) {
      n = 0
      for (i = 1; i <= length(hex); i++) n = n * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
      return n
    }
    $1 == "00000007" || $1 == "00070000" {
      n = 1
      c[1] = $2
      for (at = 7; at >= 3; at -= 2)
        for (i = n; i >= 1; i--)
          if (substr(c[i], at, 2) == "ff") c[++n] = substr(c[i], 1, at - 1) "0a" substr(c[i], at + 2)
      for (i = 1; i <= n; i++) {
        p = value(c[i])
        if (p > 0 && !(p in seen)) { seen[p] = 1; print p }
      }
    }'
}
main() {
  echo quarrow-snapshot-2
  m=$(uname -m)
  echo uname-m
  printf '%s\n' "$m" | base64
  w=$(getconf LONG_BIT)
  case $w in 32|64) echo "long-bits $w" ;; esac
  t=$(date +%s)
  case $t in ''|*[!0-9]*) ;; *) echo "clock $t" ;; esac
  recorded=
  if [ -e /var/run/utmp ]; then
    echo login-records
    base64 /var/run/utmp || echo cannot-read
    size=$(record_size "$m" "$w")
    [ -z "$size" ] || recorded=$(recorded_processes "$size" </var/run/utmp)
  elif [ -d /run/systemd/system ]; then
    echo logind-sessions
    if ids=$(loginctl list-sessions --no-legend); then
      ids=$(printf '%s\n' "$ids" | awk '$1 ~ /^[A-Za-z0-9]+$/ { print $1 }')
      if [ -n "$ids" ]; then
        echo logind-properties
        # The ids are letters and digits, split on purpose.
        # shellcheck disable=SC2086
        loginctl show-session \
          -p Id,Name,Class,TTY,Display,Seat,Service,Remote,RemoteHost,Leader,State -- $ids | base64
        echo logind-files
        # shellcheck disable=SC2046,SC2086
        grep -H -e '^LEADER=' -e '^REALTIME=' $(printf '/run/systemd/sessions/%s\n' $ids) | base64
      fi
    else
      echo cannot-read
    fi
  else
    echo no-records
  fi
  echo terminal-stat
  stat -L -c '%X %f %t %T %n' -- /dev/pts/[0-9]* /dev/tty* /dev/console | base64
  (read -r _ </proc/1/stat) || echo hidden-processes
  # Every process that can be read, by its number, and with its terminal's
  # device number where it leads a session: the fields after its command
  # name (which ends at the last ")") are its state, parent, group, session
  # and terminal. A name that holds a newline leaves its process out.
  processes=$(cat /proc/[0-9]*/stat | awk '{
    for (i = length($0); i > 0 && substr($0, i, 1) != ")"; i--) ;
    if (i == 0 || $1 !~ /^[0-9]+$/) next
    split(substr($0, i + 1), f, " ")
    if (f[4] != $1) print $1
    else print $1, (f[5] ~ /^[0-9]+$/ ? f[5] : 0)
  }')
  echo process-list
  [ -z "$processes" ] || printf '%s\n' "$processes"
  # The command lines of every session leader and of the recorded
  # processes, each once, in one stream: grep gives each argument, ended by
  # a zero byte, after its file's name.
  wanted=$({ printf '%s\n' "$processes" | awk 'NF == 2 { print $1 }'
    printf '%s\n' "$recorded"; } | awk 'NF == 1 && !seen[$1]++')
  echo command-lines
  # shellcheck disable=SC2046,SC2086
  grep -a -H -z '' $(printf '/proc/%s/cmdline\n' $wanted) | base64
  echo quarrow-snapshot-end
}
main </dev/null 2>/dev/null
exit 0
