#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config python3
    juce-modules-source libcurl4-gnutls-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    lilv-utils jalv jackd2
    xvfb openbox x11-utils xdotool libx11-dev
    valgrind
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo DEBIAN_FRONTEND=noninteractive "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
