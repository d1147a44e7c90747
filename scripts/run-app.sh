#!/usr/bin/env bash
# Installs dependencies, builds, and starts the application.
#   scripts/run-app.sh          the application window
#   scripts/run-app.sh --demo   the window against a demo photo server
# (The host core from the command line is scripts/lum-host.sh.)
# Without a display the application runs its smoke test on a virtual
# display instead and prints the report, one check per line; with --demo it
# runs the end-to-end selection flow there and prints where its screenshots are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

demo=0
case "$#:${1:-}" in
  0:) ;;
  1:--demo) demo=1 ;;
  *)
    echo "usage: scripts/run-app.sh [--demo]" >&2
    echo "run-app: the host core from the command line is scripts/lum-host.sh" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh
scripts/build.sh normal >/dev/null
source scripts/runtime-env.sh

app=$root/build/normal/bin/lum-selection
photo_server=$root/build/normal/tools/lum-photo-server/lum-photo-server
has_display=0
[[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]] && has_display=1

if (( demo && has_display )); then
  # A demo tree and a photo server on loopback (no discovery listener: this
  # is the machine's own network), stopped when the window closes.
  work=$(mktemp -d)
  "$photo_server" --make-demo "$work/demo" >/dev/null
  coproc server { exec "$photo_server" --photos "$work/demo" --port 0 --discovery-port 0 2>"$work/server.log"; }
  trap 'kill "$server_PID" 2>/dev/null; wait "$server_PID" 2>/dev/null; rm -rf "$work"' EXIT
  read -r ready port <&"${server[0]}" || true
  if [[ "${ready:-}" != READY ]]; then
    cat "$work/server.log" >&2
    echo "run-app: the demo photo server did not start" >&2
    exit 1
  fi
  echo "run-app: demo photo server at http://127.0.0.1:$port with the order lines DEMO-1001/L1, DEMO-1001/L2, DEMO-1001/L3 (a burst), DEMO-1001/L4 (a RAW+JPEG pair), DEMO-1002/L1"
  "$app" "--photo-server=http://127.0.0.1:$port"
  exit 0
fi
if (( demo )); then
  echo "run-app: no display here, so the demo runs the end-to-end selection flow on a" >&2
  echo "run-app: virtual display, in a private network and with a temporary home folder." >&2
  "$root/scripts/in-netns.sh" "$root/scripts/with-xvfb.sh" /usr/bin/python3 "$root/tests/e2e/selection_flow.py" \
    --app "$app" --photo-server "$photo_server" \
    --screenshots "$root/build/normal/screenshots"
  exit 0
fi
if (( has_display )); then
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
