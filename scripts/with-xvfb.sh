#!/usr/bin/env bash
# Runs a command against a private Xvfb display on a free display number.
#   with-xvfb.sh COMMAND [ARGS...]
# The screen is LUM_XVFB_SCREEN (WIDTHxHEIGHTxDEPTH), by default 1280x800x24.
# When the command fails, says whether the X server was still running and
# shows the server's own messages.
set -euo pipefail

displays=$(mktemp)
server_log=$(mktemp)
# -noreset: the server would otherwise start over each time its last client
# leaves, which a test's next window may meet half-way.
Xvfb -displayfd 3 -screen 0 "${LUM_XVFB_SCREEN:-1280x800x24}" -nolisten tcp -noreset 3>"$displays" 2>"$server_log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$displays" "$server_log"' EXIT
for _ in $(seq 100); do
  [[ -s "$displays" ]] && break
  sleep 0.1
done
[[ -s "$displays" ]] || { echo "with-xvfb: Xvfb did not start" >&2; cat "$server_log" >&2; exit 1; }

export DISPLAY=":$(head -n1 "$displays")"
# No accessibility bus, session bus or dconf inside the test namespace.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
unset DBUS_SESSION_BUS_ADDRESS
status=0
"$@" || status=$?
if ((status != 0)); then
  server_state="had exited"
  kill -0 "$xvfb" 2>/dev/null && server_state="was still running"
  echo "with-xvfb: the command failed ($status); Xvfb on $DISPLAY $server_state" >&2
  sed 's/^/with-xvfb: Xvfb: /' "$server_log" >&2
fi
exit "$status"
