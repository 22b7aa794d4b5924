#!/usr/bin/env bash
# Builds everything from scratch and runs every test: the native build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows build
# under Wine. Both are run by one ctest invocation so the run ends with a
# single summary line; the exit status is non-zero when any test fails.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${MT_BUILD_DIR:-$ROOT/build}"
JOBS="${MT_JOBS:-$(nproc)}"

bash "$ROOT/tools/setup.sh"

rm -rf "$BUILD/native" "$BUILD/windows" "$BUILD/all"

echo "== native build (ASan + UBSan)"
cmake -S "$ROOT" -B "$BUILD/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMT_SANITIZE=ON
cmake --build "$BUILD/native" -j "$JOBS"

echo "== Windows build (mingw-w64)"
cmake -S "$ROOT" -B "$BUILD/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
cmake --build "$BUILD/windows" -j "$JOBS"

# One test tree over both builds.
mkdir -p "$BUILD/all"
cat > "$BUILD/all/CTestTestfile.cmake" <<CT
subdirs("$BUILD/native" "$BUILD/windows")
CT

echo "== tests (native, then Windows under Wine)"
# shellcheck source=wine-env.sh
source "$ROOT/tools/wine-env.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Native settings and files go to a throw-away folder, never the real home.
export MT_SETTINGS_DIR="$MT_WINE_ROOT/settings"
status=0
ctest --test-dir "$BUILD/all" --output-on-failure -j "$JOBS" || status=$?
exit $status
