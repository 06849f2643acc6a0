# Sourced by the window tests: waiting for an event, never for a time.
# await WHAT COMMAND...: runs COMMAND until it succeeds; fails the test
# (through the script's own `fail`) with WHAT when it has not after
# $patience seconds, adding what the file $await_log holds when it is set.
patience=120  # seconds: far longer than any step takes on a busy machine
await_log=""
await() {
  local what=$1 until=$((SECONDS + patience))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$until" ]; then
      if [ -n "$await_log" ]; then fail "$what did not come: $(cat "$await_log" 2>/dev/null)"; fi
      fail "$what did not come"
    fi
    sleep 0.02  # a poll's interval, not a wait for anything
  done
}
