#!/usr/bin/env bash
# Builds static Windows libpng and libjpeg from Debian's own source packages
# (Debian's JUCE uses the system's image libraries, and Debian ships no
# Windows builds of them). Usage: windows-deps.sh <prefix>. Cached: does
# nothing when the prefix is complete.
set -euo pipefail
prefix=$(realpath -m "$1")
[ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && exit 0

work="$prefix/../deps-src"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src" "$prefix"
# A source list of our own, so the system's apt configuration stays as it is.
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    > "$work/apt/sources.list"
apt_opts=(-o "Dir::Etc::sourcelist=$work/apt/sources.list" -o "Dir::Etc::sourceparts=-"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
apt-get "${apt_opts[@]}" update -q
(cd "$work/src" && apt-get "${apt_opts[@]}" source -q libpng1.6 libjpeg-turbo)

toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

png=$(find "$work/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
cmake -S "$png" -B "$work/png-build" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
cmake --build "$work/png-build" --target install

jpeg=$(find "$work/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
cmake -S "$jpeg" -B "$work/jpeg-build" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
cmake --build "$work/jpeg-build" --target install
# JUCE's JPEG loader reads libjpeg's internals, and includes jpeglib.h inside
# a namespace after windows.h: the namespace must see jconfig.h's "boolean"
# typedef even though rpcndr.h already declared one at global scope.
cp "$jpeg/jpegint.h" "$prefix/include/"
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* always: also inside a C++ namespace */|' "$prefix/include/jconfig.h"
rm -rf "$work"
