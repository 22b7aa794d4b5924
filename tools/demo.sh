#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the Windows and the native trees and
# runs the main job: the Windows CLAP library, loaded under Wine by the
# command-line host, raises a generated 1 kHz sine by Band 1 set to 6 dB.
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
echo "== Windows CLAP library in the command-line host, under Wine"
wine "$BUILD/demo-windows/tools/clap_host/clap_host.exe" \
     --plugin "$BUILD/demo-windows/clap/Marrowick Tarn 4.clap" \
     --sine 1000 --rate 48000 --set "Band 1 Used=1" --text "Band 1 Gain=6" \
     --output "$BUILD/demo-windows/tarn-demo.wav" --expect-gain 6:0.1 2>/dev/null
echo "== the editor of the Windows library in a host window, at scales 1 and 2"
# Drawn with GDI (the maker-wide graphics setting): Wine cannot read an
# OpenGL child window back from the screen, a GDI window it can.
wine reg add 'HKCU\Software\Marrowick' /v GraphicsAcceleration /t REG_DWORD /d 0 /f >/dev/null 2>&1
for scale in 1 2; do
    name=tarn-editor.png
    [ "$scale" = 1 ] || name=tarn-editor_${scale}x.png
    wine "$BUILD/demo-windows/tools/clap_host/clap_host.exe" \
         --plugin "$BUILD/demo-windows/clap/Marrowick Tarn 4.clap" \
         --sine 1000 --rate 48000 --set "Band 1 Used=1" --text "Band 1 Gain=6" \
         --editor-png "$BUILD/demo-windows/$name" --editor-scale "$scale" 2>/dev/null
done
echo "== native CLAP library in the command-line host (throw-away home folder)"
HOME="$(mktemp -d)" "$BUILD/demo-native/tools/clap_host/clap_host" \
     --plugin "$BUILD/demo-native/clap/Marrowick Tarn 4.clap" \
     --sine 1000 --rate 48000 --set "Band 1 Used=1" --text "Band 1 Gain=6" \
     --output "$BUILD/demo-native/tarn-demo.wav" --expect-gain 6:0.1
