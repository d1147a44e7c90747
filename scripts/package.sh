#!/usr/bin/env bash
# Builds the normal configuration and makes the Debian package a studio
# installs; prints the package's path.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh normal
status=0
output=$(cpack --config build/normal/CPackConfig.cmake 2>&1) || status=$?
package=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$output")
if (( status != 0 )) || [[ -z "$package" ]]; then
  echo "$output" >&2
  echo "package: cpack made no package (exit status $status)" >&2
  exit 1
fi
echo "$package"
