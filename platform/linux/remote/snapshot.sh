# The snapshot of a Linux server's sessions that quarrow asks for over ssh.
# remote/script.cpp writes the arms of the machines' record sizes in from its
# table of record layouts, drops the comments, blank lines and indents, and
# sends the rest as ssh's remote command; remote/decoder.cpp decodes what it
# prints, and its grammar is written there. So no quoted text here may span
# lines whose leading blanks or "#" matter. It reads nothing from standard
# input, runs nothing that it is sent, says nothing on standard error and
# always exits 0: whether its answer is whole is for the client to tell, by
# its end line.
#
# It runs no loop of its own over a file, and as few programs as it can,
# since starting them is nearly all of its time: base64 of the records,
# stat of the terminals, cat of the processes' stat files, one awk for all
# the rest, and grep and base64 of the command lines (and, where xrdp
# runs, stat, grep and base64 of what its sessions need); uname too where the
# kernel does not give the machine in /proc, getconf on the machines whose
# record size depends on it, loginctl and grep for logind. base64 carries
# every byte that the server's files and users' programs hold, so that none
# can pass for a line of the answer's own; the lines in plain text are
# numbers, names of its own and terminals' lines of stat that awk lets
# through only in their form. It needs only what every Linux has: a POSIX
# sh, awk, and base64, cat, grep (with -z), stat and uname as coreutils,
# grep and busybox give them.
#
# Where the sessions come from follows ChooseSessionSource (logins.h):
# the login-records file wherever it exists, even unreadable; else, where
# systemd is the init system, logind; else none.
LC_ALL=C
export LC_ALL
main() {
  echo quarrow-snapshot-3
  # The machine as uname -m names it: where the kernel gives it in /proc
  # (since Linux 6.1), sh reads it without starting a program.
  m=
  read -r m </proc/sys/kernel/arch || m=$(uname -m)
  # The size of one login record on this machine ($bits, the C library's
  # long, asked where it matters); none for a machine of no known layout.
  size=
  bits=
  case $m in
    # quarrow: record sizes
    *) ;;
  esac
  case $m in ''|*[!0-9A-Za-z_.-]*) ;; *) echo "machine $m" ;; esac
  case $bits in 32|64) echo "long-bits $bits" ;; esac
  # xrdp makes its folder at its start: only where it is there are its
  # processes, connections and logs gathered.
  xrdp=
  [ ! -d /run/xrdp ] || xrdp=1
  # awk reads the source, the terminals and the processes from its
  # standard input and passes on to the answer (fd 3) what its rules use;
  # it gives back on its standard error the command lines to send. It
  # opens no file itself: one that cat finds gone since /proc was listed is
  # passed over, where mawk would end at the read of it.
  wanted=$({
    if [ -e /var/run/utmp ]; then
      echo login-records
      base64 /var/run/utmp || echo cannot-read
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
    # /proc/self first: the kernel stamps the folder of a process with the
    # time at which it is first looked up, so that its times are the clock's
    # now, and no date need run.
    echo terminal-stat
    stat -L -c '%X %f %t %T %n' -- /proc/self /dev/pts/[0-9]* /dev/tty* /dev/console
    # /proc/stat first, for the boot time: none of its lines begins with a
    # digit, and every process's stat does.
    echo process-list
    cat /proc/stat /proc/[0-9]*/stat
  } | awk -v size="$size" -v xrdp="$xrdp" '
    # The records come as the lines of base64, each of whole groups of 4
    # characters for 3 bytes, and are passed on as they are; each record
    # begins every $size bytes, at byte o. scan(text, end) reads the first
    # 8 bytes (the type, 2 bytes and 2 of padding, then the process) of
    # each record that begins before byte end, in text, which holds the
    # base64 of the bytes from byte at on; the line after the one that a
    # record begins in is there too. The process of a user process (type 7,
    # in either byte order, whatever the padding holds) is kept once the
    # record is known to be whole: when the next one begins, or the file
    # ends at its end or past it.
    function scan(text, end,  g, r, k, v, x, p) {
      while (o < end) {
        r = o - at
        g = int(r / 3)
        r -= 3 * g
        for (k = 0; k < 4; k++) {
          v = substr(text, 4 * (g + k) + 1, 4)
          v = ((D[substr(v, 1, 1)] * 64 + D[substr(v, 2, 1)]) * 64 + D[substr(v, 3, 1)]) * 64 + D[substr(v, 4, 1)]
          x[3 * k] = int(v / 65536)
          x[3 * k + 1] = int(v / 256) % 256
          x[3 * k + 2] = v % 256
        }
        p = 0
        if (x[r] == 7 && x[r + 1] == 0) p = x[r + 4] + 256 * (x[r + 5] + 256 * (x[r + 6] + 256 * x[r + 7]))
        if (x[r] == 0 && x[r + 1] == 7) p = x[r + 7] + 256 * (x[r + 6] + 256 * (x[r + 5] + 256 * x[r + 4]))
        if (named > 0) recorded[named] = 1
        named = p
        named_at = o
        o += size
      }
      at = end
    }
    function finish() {
      scan(last, at + length(last) / 4 * 3 - (last ~ /==$/ ? 2 : last ~ /=$/))
      if (named > 0 && at >= named_at + size) recorded[named] = 1
      named = 0
    }
    BEGIN {
      A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      for (i = 0; i < 64; i++) D[substr(A, i + 1, 1)] = i
    }
    # The last part, /proc/stat and then the stat files of every process
    # that can be read, one after another; none is passed on. Of /proc/stat
    # the boot time is kept. Kept of the processes: every process that a
    # record names, with its terminal where it leads a session there (else
    # 0) and its start, and every leader of a session on a terminal with its
    # terminal. The fields after the command name, which ends at the last
    # ")", are the state, parent, group, session and terminal, the start
    # 17 fields on, and some fifty in all. A name that holds a newline
    # breaks its file into lines of which the first is cut short (a name is
    # 15 bytes at most); every line is passed over up to one whole one, so
    # that none that such a name makes can pass for a process. The command
    # lines are sent of those kept, and where logind tells of the sessions,
    # those of every leader of a session; the files are given back a
    # hundred at a time.
    part == "process-list" && !procs {
      if ($1 ~ /^[0-9]+$/) procs = 1
      else {
        if ($1 == "btime") boot = $2
        next
      }
    }
    part == "process-list" {
      for (j = length($0); j > 0 && substr($0, j, 1) != ")"; j--) ;
      whole = j > 0 && split(substr($0, j + 1), f, " ") >= 20
      after = broken
      broken = !whole
      if (!whole || after || $1 !~ /^[0-9]+$/) next
      if ($1 == 1) init = 1
      # For xrdp, the parent, start and kind (by the name) of every process.
      if (xrdp) {
        i = index($0, "(")
        c = substr($0, i + 1, j - i - 1)
        k[$1] = c ~ /^xrdp-ses(man|exec)$/ ? "h" : c == "xrdp" ? "x" : c == "xrdp-chansrv" ? "c" : "o"
        u[$1] = f[2]
        t[$1] = f[20]
        if (k[$1] == "h") h[$1] = 1
      }
      leads = f[4] == $1 && f[5] ~ /^[0-9]+$/
      if (($1 in recorded) && f[20] ~ /^[0-9]+$/) print $1, (leads ? f[5] : 0), f[20]
      else if (leads && f[5] != 0) print $1, f[5]
      else if ($1 in recorded) print $1
      else if (f[4] != $1 || !every) next
      files = files "/proc/" $1 "/cmdline\n"
      if (++given % 100 == 0) {
        printf "%s", files > "/dev/stderr"
        files = ""
      }
      next
    }
    # Only lines of the form that stat prints, the seconds, the mode, the
    # major and the minor number in hex, and a name of visible characters.
    # /proc/self gives the clock.
    part == "terminal-stat" && $0 != "process-list" {
      if (NF != 5 || $1 !~ /^[0-9]+$/) next
      if ($5 == "/proc/self") clock = $1
      else if (($2 $3 $4) ~ /^[0-9a-f]+$/ && $5 ~ /^\/dev\/[!-~]+$/) print
      next
    }
    # A part begins: a word of the answer, which base64 cannot write (a
    # "-" in it).
    /^[a-z]+(-[a-z]+)+$/ {
      if (part == "login-records" && size != "") finish()
      part = $0
      if (part == "logind-sessions") every = 1
      print
      next
    }
    part == "login-records" {
      print
      if (size != "") {
        scan(last $0, at + length(last) / 4 * 3)
        last = $0
      }
      next
    }
    { print }
    # Where process 1 cannot be read, the server hides the processes of
    # other users.
    # The holders of the xrdp sessions, their children and the processes of
    # xrdp itself, with the command lines of all (whose files tell their
    # owners too) and the descriptors of those of xrdp.
    END {
      if (clock != "") print "clock " clock
      if (boot != "") print "boot-time " boot
      if (!init) print "hidden-processes"
      if (xrdp) print "xrdp-processes"
      for (p in k) if (k[p] != "o" || u[p] in h) {
        print p, u[p], t[p], k[p]
        files = files "/proc/" p "/cmdline\n" (k[p] == "x" ? "/proc/" p "/fd/*\n" : "")
      }
      printf "%s", files > "/dev/stderr"
    }' 2>&1 >&3)
  # The owners of the processes whose command lines are sent, and the
  # sockets of xrdp's processes, where they can be read; then, each after
  # its file's name, the lines of xrdp's logs that tell of sessions and
  # clients where they can be read, the TCP connections and listeners, and
  # the sockets of xorgxrdp's displays.
  if [ -n "$xrdp" ]; then
    l=/var/log/xrdp
    [ ! -r $l-sesman.log ] || echo sesman-log
    [ ! -r $l.log ] || echo xrdp-log
    echo xrdp-stat
    # shellcheck disable=SC2086
    { stat -c '%u %U %N' $wanted
      grep -aH -e 'session: ' -e 'ved from' -e 'name: ' -e 'login ' -e ' 0[1A] ' -e _display_ \
        $l-sesman.log $l.log /proc/net/tcp /proc/net/tcp6 /proc/net/unix
    } 2>/dev/null | base64
  fi
  # grep gives each argument, ended by a zero byte, after its file's name.
  echo command-lines
  set -f
  # shellcheck disable=SC2086
  grep -a -H -z '' $wanted | base64
  echo quarrow-snapshot-end
}
main </dev/null 3>&1 2>/dev/null
exit 0
