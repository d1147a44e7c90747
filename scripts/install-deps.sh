#!/usr/bin/env bash
# Installs the Debian packages the project needs; skips what is present.
#   scripts/install-deps.sh          build, run and test dependencies
#   scripts/install-deps.sh --bench  also the benchmark-only anchors
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  iproute2 util-linux
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libvips-dev libraw-dev libjpeg-dev
  xvfb xauth libxtst-dev xdg-utils iputils-ping libcpp-httplib-dev
  xclip dbus-daemon fonts-wqy-microhei
  dpkg-dev desktop-file-utils appstream
  nodejs webkit2gtk-driver python3-selenium
  # Image sets others wrote, for the preview's outside-corpora test.
  golang-github-rwcarlsen-goexif-dev golang-github-disintegration-imaging-dev golang-src
)

if [[ "${1:-}" == "--bench" ]]; then
  packages+=(rapidjson-dev nlohmann-json3-dev imagemagick libvips-tools nmap curl)
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
