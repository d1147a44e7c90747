#!/usr/bin/env bash
# Installs dependencies, builds, and starts the application; with arguments,
# runs the host core from the command line instead.
#   scripts/run-app.sh                          the application window
#   scripts/run-app.sh [lum-host arguments...]  e.g. call list_directory '{"path":"/tmp"}'
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh normal >/dev/null
if [[ $# -gt 0 ]]; then
  exec build/normal/tools/lum-host/lum-host "$@"
fi

app=build/normal/bin/lum-selection
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat >&2 <<MESSAGE
run-app: no display here (DISPLAY and WAYLAND_DISPLAY are unset), so the
window cannot open. On a desktop, run this command again. On a headless
machine the application still starts on a virtual display:
    xvfb-run -a $app
(it shows nothing there; stop it with Ctrl-C).
MESSAGE
  exit 1
fi
exec "$app"
