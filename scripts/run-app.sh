#!/usr/bin/env bash
# Installs dependencies, builds, and starts the application; with arguments,
# runs the host core from the command line instead.
#   scripts/run-app.sh                          the application window
#   scripts/run-app.sh [lum-host arguments...]  e.g. call list_directory '{"path":"/tmp"}'
# Without a display the application runs its smoke test on a virtual
# display instead and prints the report, one check per line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh
scripts/build.sh normal >/dev/null
source scripts/runtime-env.sh
if [[ $# -gt 0 ]]; then
  exec build/normal/tools/lum-host/lum-host "$@"
fi

app=$root/build/normal/bin/lum-selection
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$app"
fi

echo "run-app: no display here, so the application runs its smoke test on a virtual" >&2
echo "run-app: display, in a private network and with a temporary home folder." >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
(cd "$work" && HOME="$work/home" LUM_SMOKE_OUT="$work/report.json" \
  "$root/scripts/in-netns.sh" "$root/scripts/with-xvfb.sh" "$app" --smoke >/dev/null 2>"$work/app.log") ||
  status=$?
if [[ ! -s "$work/report.json" ]]; then
  cat "$work/app.log" >&2
  echo "run-app: the application wrote no report (exit status $status)" >&2
  exit 1
fi
build/normal/tools/smoke-report/lum-smoke-report "$work/report.json"
if (( status == 0 )); then
  echo "run-app: the page loaded and the checks above ran (exit status 0)"
else
  echo "run-app: the page did not load (exit status $status)"
fi
exit "$status"
