# Sourced by the test scripts. Starts a virtual display when there is none and
# sets xvfb_pid (empty when the caller's own display is used).
# -noreset: by default the server resets whenever its last client leaves, and a
# test process that connects in that moment loses its connection (SIGPIPE).
start_virtual_display() {
  xvfb_pid=""
  [ -n "${DISPLAY:-}" ] && return 0
  local n=97
  while [ -e "/tmp/.X$n-lock" ] && [ "$n" -lt 160 ]; do n=$((n + 1)); done
  export DISPLAY=":$n"
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -S "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.1
  done
  echo "the virtual display $DISPLAY did not start" >&2
  return 1
}
