#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the Windows and the native trees and
# runs the main job: the Windows build's version-information program under Wine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${MT_BUILD_DIR:-$ROOT/build}"
JOBS="${MT_JOBS:-$(nproc)}"

bash "$ROOT/tools/setup.sh"

cmake -S "$ROOT" -B "$BUILD/demo-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMT_BUILD_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
cmake --build "$BUILD/demo-windows" -j "$JOBS"
cmake -S "$ROOT" -B "$BUILD/demo-native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMT_BUILD_TESTS=OFF
cmake --build "$BUILD/demo-native" -j "$JOBS"

# shellcheck source=wine-env.sh
source "$ROOT/tools/wine-env.sh"
echo "== Windows build, under Wine"
wine "$BUILD/demo-windows/tools/mt_version_info.exe" 2>/dev/null
echo "== native build"
"$BUILD/demo-native/tools/mt_version_info"
