#!/usr/bin/env bash
# Installs what the build and the tests need and is missing, and says what
# it installs. Safe to run again: it installs nothing that is there.
set -euo pipefail

# Debian package : a file or command that shows it is installed.
need=(
  "cmake:/usr/bin/cmake"
  "g++:/usr/bin/g++"
  "make:/usr/bin/make"
  "libgtest-dev:/usr/include/gtest/gtest.h"
  "googletest:/usr/src/googletest/CMakeLists.txt"
  "clang:/usr/bin/clang"
  "libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a"
  "g++-mingw-w64-i686:/usr/bin/i686-w64-mingw32-g++"
  "binutils-mingw-w64-i686:/usr/bin/i686-w64-mingw32-windres"
  "mingw-w64-i686-dev:/usr/share/mingw-w64/include/windows.h"
  "arj:/usr/bin/arj"
  "7zip:/usr/bin/7zz"
  "wine:/usr/bin/wine"
  "wine32:i386:/usr/lib/wine/wine"
  "wine64:/usr/lib/wine/wine64"
  "xvfb:/usr/bin/Xvfb"
  "xdotool:/usr/bin/xdotool"
  "x11-utils:/usr/bin/xwininfo"
  "imagemagick:/usr/bin/import"
  "osslsigncode:/usr/bin/osslsigncode"
  "icoutils:/usr/bin/wrestool"
  "openssl:/usr/bin/openssl"
)

missing=()
for entry in "${need[@]}"; do
  pkg=${entry%:*}
  probe=${entry##*:}
  [ -e "$probe" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything needed is installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" != 0 ]; then
  echo "setup: not root; install these packages yourself: ${missing[*]}" >&2
  exit 1
fi
if printf '%s\n' "${missing[@]}" | grep -q ':i386'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: installed ${missing[*]}"
