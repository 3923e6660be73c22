# Sourced: when no X display is set, starts Xvfb on a free display number and exports DISPLAY.
# The server is stopped when the sourcing shell exits.
if [ -z "${DISPLAY:-}" ]; then
  for number in $(seq 90 140); do
    [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ] && continue
    Xvfb ":${number}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    velquin_xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X${number}" ] && break
      sleep 0.1
    done
    if kill -0 "$velquin_xvfb_pid" 2>/dev/null; then
      export DISPLAY=":${number}"
      trap 'kill "$velquin_xvfb_pid" 2>/dev/null || true' EXIT
      break
    fi
  done
fi
