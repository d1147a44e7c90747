#!/usr/bin/env bash
# Runs a command against a private Xvfb display on a free display number.
#   with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail

displays=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$displays" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$displays"' EXIT
for _ in $(seq 100); do
  [[ -s "$displays" ]] && break
  sleep 0.1
done
[[ -s "$displays" ]] || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$(head -n1 "$displays")"
# No accessibility bus, session bus or dconf inside the test namespace.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
unset DBUS_SESSION_BUS_ADDRESS
"$@"
