# Sourced by the comparison scripts that paste into a window: start_private_xvfb WORK starts
# an Xvfb of its own (with XTEST) whose display number it writes under WORK, sets
# `display` to it (":N"), and installs an exit trap that stops the server and removes WORK.
start_private_xvfb() {
  local work="$1"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  private_xvfb_pid=$!
  private_xvfb_work="$work"
  exec 3>&-
  trap 'kill "$private_xvfb_pid" 2>/dev/null; wait "$private_xvfb_pid" 2>/dev/null; rm -rf "$private_xvfb_work"' EXIT
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  display=":$(head -n1 "$work/display")"
}
