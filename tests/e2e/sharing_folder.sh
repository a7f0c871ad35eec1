#!/usr/bin/env bash
# The folder of QUARROW_SSH_PERSIST's sockets where another user could
# change the path to it: TMPDIR in a folder that user owns and may write to,
# while that user swaps the sockets' folder for a link into a folder of
# theirs as fast as a loop can; and XDG_RUNTIME_DIR as a link into such a
# folder. Sharing is refused each time, so ssh is never told to bind a
# socket there. The other user is a bare number, run with setpriv: no
# account is made. An ssh of the test's own writes down its arguments.
# Skipped (77) without root or setpriv.
#   sharing_folder.sh QUARROW
set -euo pipefail
quarrow=$1
[ "$(id -u)" = 0 ] || { echo "sharing: skipped, needs root"; exit 77; }
command -v setpriv >/dev/null || { echo "sharing: skipped, no setpriv"; exit 77; }
other=4242

dir=$(mktemp -d)
chmod 755 "$dir"
swapper=
cleanup() {
  [ -z "$swapper" ] || kill "$swapper" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# The other user's: a folder open to all where TMPDIR points, and the one
# that the links lead into.
mkdir -m 777 "$dir/shared" "$dir/theirs"
chown "$other:$other" "$dir/shared" "$dir/theirs"
mkdir -m 700 "$dir/mine"
: >"$dir/servers"
# As ssh does, it makes its log (-E) and its socket, here a file, at the
# control path (the last run's own name standing for %C), then fails.
cat >"$dir/ssh" <<'SSH'
#!/bin/sh
printf '%s\n' "$*" >>"$(dirname "$0")/ssh-arguments"
while [ "$#" -gt 0 ]; do
  case $1 in
    -E) : >"$2" 2>/dev/null; shift ;;
    -oControlPath=*) path=${1#-oControlPath=}; : >"${path%/%C}/socket-$$" 2>/dev/null ;;
  esac
  shift
done
exit 255
SSH
chmod 755 "$dir/ssh"

result=0
# run LABEL VARIABLE=VALUE...: one walk of one named server, its debug lines
# in $dir/LABEL.err.
run() {
  local label=$1
  shift
  : >"$dir/ssh-arguments"
  env -u XDG_RUNTIME_DIR -u TMPDIR QUARROW_SSH_PERSIST=60 QUARROW_DEBUG=1 \
    QUARROW_SSH_COMMAND="$dir/ssh" QUARROW_SERVERS="$dir/servers" "$@" \
    "$quarrow" nobody /SERVER:srv-x >/dev/null 2>"$dir/$label.err" || true
}
# refused LABEL: sharing was refused with its line, and ssh was told of no
# socket.
refused() {
  if ! grep -q "; ssh connections are not shared" "$dir/$1.err" ||
    grep -q ControlPath "$dir/ssh-arguments"; then
    echo "sharing: $1: not refused:"
    cat "$dir/$1.err"
    cut -c1-240 "$dir/ssh-arguments"
    result=1
  fi
}

# Without a swap: the other user's open folder is refused at once.
run still TMPDIR="$dir/shared"
refused still

# The swap: the other user moves each folder that quarrow makes aside and
# puts a link to theirs in its place for a moment, then takes the link away
# so that the next run makes its folder again. The loop is bounded, in case it outlives
# the test.
setpriv --reuid="$other" --regid="$other" --clear-groups bash -c '
  cd "$1"
  for ((n = 0; n < 100000; n++)); do
    if [ -d quarrow-0 ] && [ ! -L quarrow-0 ]; then
      mv -T quarrow-0 "taken-$n" 2>/dev/null || true
    fi
    ln -sfn "$2" quarrow-0 2>/dev/null || true
    sleep 0.02
    rm -f quarrow-0 2>/dev/null || true
  done' swapper "$dir/shared" "$dir/theirs" &
swapper=$!
for i in $(seq 1 20); do
  run "swap-$i" TMPDIR="$dir/shared"
  refused "swap-$i"
done
kill "$swapper"
wait "$swapper" 2>/dev/null || true
swapper=
if [ -n "$(ls -A "$dir/theirs")" ]; then
  echo "sharing: the swap: files in the other user's folder:"
  ls -la "$dir/theirs"
  result=1
fi

# The link: XDG_RUNTIME_DIR leads into the other user's open folder.
ln -s "$dir/theirs" "$dir/runtime-theirs"
run link XDG_RUNTIME_DIR="$dir/runtime-theirs"
refused link
if [ -e "$dir/theirs/quarrow" ]; then
  echo "sharing: the link: a folder was made in the other user's folder"
  result=1
fi

# A link to the user's own folder is taken, and ssh is given the folder it
# leads to, not the link.
ln -s "$dir/mine" "$dir/runtime-mine"
run own XDG_RUNTIME_DIR="$dir/runtime-mine"
if ! grep -q -- "-oControlPath=$dir/mine/quarrow/%C" "$dir/ssh-arguments"; then
  echo "sharing: a link to the user's own folder: not shared by its resolved path:"
  cat "$dir/own.err"
  cut -c1-240 "$dir/ssh-arguments"
  result=1
fi
exit "$result"
