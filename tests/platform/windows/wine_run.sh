# Running a program under Wine for the Windows tests. Sourced.
# wine_run OUT ERR PROGRAM ARGUMENT...: runs it with standard output to OUT
# and standard error to ERR, and sets $status to its exit status. The
# programs end with 0 to 4; any other status with no output at all is Wine
# failing to start the program, which is tried once more and said.
wine_run() {
  local out=$1 err=$2 attempt
  shift 2
  for attempt in 1 2; do
    status=0
    "$wine" "$@" >"$out" 2>"$err" || status=$?
    if [ -s "$out" ] || [ "$status" -le 4 ] || [ "$attempt" -eq 2 ]; then
      return 0
    fi
    echo "wine: $* ended with $status and no output; once more"
  done
}

# standin_folder DIR EXE STANDIN: the program beside the stand-in in DIR,
# which Wine then loads in place of its own, and DIR/servers listing TS01
# to TS03; no setting of the user's is left to change a walk.
standin_folder() {
  unset QUARROW_SERVERS QUARROW_DIRECTORY QUARROW_DIRECTORY_BIND QUARROW_DEBUG QUARROW_FAN_OUT \
    QUARROW_SESSION_FAN_OUT QUARROW_CONNECT_TIMEOUT
  cp "$2" "$1/quarrow.exe"
  cp "$3" "$1/"
  printf 'TS01\r\nTS02\r\nTS03\r\n' >"$1/servers"
}
