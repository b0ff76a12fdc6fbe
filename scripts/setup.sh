#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing. Safe to run again.
#   scripts/setup.sh        what the build and the tests need
#   scripts/setup.sh fuzz   that, and the clang with libFuzzer that scripts/fuzz.sh uses
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libcurl4-openssl-dev libxml2-dev libicu-dev nlohmann-json3-dev libfmt-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libjpeg-dev fonts-dejavu-core libarchive-dev
  libxkbcommon-dev xkb-data libx11-data uuid-dev
  libcpp-httplib-dev curl
  # bsdtar: the catalog's extraction benchmark compares against it.
  libarchive-tools
  # kiwisolver: the constraint solver's benchmark compares against it.
  python3-kiwisolver
  # The window that shows the simulated screen on a real display, and what
  # its tests run it under (a virtual X server, a tool that clicks in it, and
  # the X library that reads back what the window shows).
  libsdl2-dev xvfb xdotool libxcb1-dev
  # The updater page's script engine.
  duktape-dev
  # Distributed notifications between processes travel on the D-Bus session
  # bus (sd-bus); the tests start a private bus daemon of their own.
  libsystemd-dev dbus-daemon
)

# clang 16: the first Debian 12 clang that takes lambdas capturing structured
# bindings; its runtime package carries libFuzzer and the sanitizers.
if [ "${1:-}" = fuzz ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
