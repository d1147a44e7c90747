#!/usr/bin/env bash
# Runs a command in a private network namespace with only loopback up, so
# that nothing it does (discovery broadcasts, subnet scans, ping) leaves the
# machine.
set -euo pipefail

if [[ "${LUM_IN_NETNS:-}" == 1 ]]; then
  exec "$@"
fi

inner='ip link set lo up && exec "$@"'
export LUM_IN_NETNS=1
if [[ $(id -u) -eq 0 ]] && unshare --net true 2>/dev/null; then
  exec unshare --net bash -c "$inner" bash "$@"
fi
if unshare -rn true 2>/dev/null; then
  echo "in-netns: not root; using a user namespace (unshare -rn)" >&2
  exec unshare -rn bash -c "$inner" bash "$@"
fi
echo "in-netns: cannot create a private network namespace (need root or unprivileged user namespaces); refusing to run tests that may reach the network" >&2
exit 1
