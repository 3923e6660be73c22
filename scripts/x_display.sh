# Sourced: when no X display is set, starts Xvfb on a free display number and exports DISPLAY.
#
# The server stops when the sourcing shell exits: the script adds that to the shell's EXIT trap, after
# whatever the trap already held. A caller that sets its own EXIT trap later replaces that step and calls
# velquin_stop_x_display there itself; calling it again, or when no server was started, does nothing.
#
# By hand, in an interactive shell:  source scripts/x_display.sh; ...; velquin_stop_x_display

velquin_stop_x_display() {
  if [ -n "${velquin_xvfb_pid:-}" ]; then
    kill "$velquin_xvfb_pid" 2>/dev/null || true
    wait "$velquin_xvfb_pid" 2>/dev/null || true
    velquin_xvfb_pid=
    unset DISPLAY
  fi
}

velquin_start_x_display() {
  local number previous _
  for number in $(seq 90 140); do
    { [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; } && continue
    # -noreset: without it the server resets whenever its last client leaves, and a test that connects
    # during the reset is refused.
    Xvfb ":${number}" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    velquin_xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X${number}" ] && break
      sleep 0.1
    done
    if kill -0 "$velquin_xvfb_pid" 2>/dev/null; then
      export DISPLAY=":${number}"
      # trap -p prints the current EXIT trap as a trap command; its third word is the action.
      previous=$(trap -p EXIT)
      eval "set -- ${previous:-}"
      # The caller's action runs first, so it still sees the exit status and the display.
      trap "${3:+$3
}velquin_stop_x_display" EXIT
      return 0
    fi
    velquin_xvfb_pid=
  done
  return 0
}

if [ -z "${DISPLAY:-}" ] && [ -z "${velquin_xvfb_pid:-}" ]; then
  velquin_start_x_display
fi
