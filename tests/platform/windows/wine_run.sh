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
