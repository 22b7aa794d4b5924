#!/usr/bin/env bash
# Builds everything from scratch and runs every test: a format check, the
# native build with AddressSanitizer and UndefinedBehaviorSanitizer (with the
# fuzzers' seed corpora replayed), a native ThreadSanitizer build of the test
# suites that start threads, and the Windows build under Wine. All tests run
# in one ctest invocation so the run ends with a single summary line; the
# exit status is non-zero when any check or test fails.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${MT_BUILD_DIR:-$ROOT/build}"
JOBS="${MT_JOBS:-$(nproc)}"

bash "$ROOT/tools/setup.sh"

rm -rf "$BUILD/native" "$BUILD/tsan" "$BUILD/windows" "$BUILD/all"

echo "== format check (.clang-format)"
cd "$ROOT"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== include layering check"
python3 "$ROOT/tools/check_layering.py" --root "$ROOT"

# Line tables only (-g1): enough for the sanitizers' reports, and much less
# to compile and link than full debug information.
SANITIZER_FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

echo "== native build (ASan + UBSan)"
cmake -S "$ROOT" -B "$BUILD/native" -G Ninja "${SANITIZER_FLAGS[@]}" -DMT_SANITIZE=ON
cmake --build "$BUILD/native" -j "$JOBS"

echo "== native build (ThreadSanitizer, threaded suites)"
# GCC's runtime: clang's static TSan runtime clashes with the tests' counting
# operator new.
cmake -S "$ROOT" -B "$BUILD/tsan" -G Ninja "${SANITIZER_FLAGS[@]}" -DMT_TSAN=ON \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
# Only the test programs and the modules and CLAP library they load; the
# tools and the AAX library are built and checked by the other two builds.
cmake --build "$BUILD/tsan" -j "$JOBS" --target tests/all

echo "== Windows build (mingw-w64)"
cmake -S "$ROOT" -B "$BUILD/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
cmake --build "$BUILD/windows" -j "$JOBS"

# One test tree over both builds.
mkdir -p "$BUILD/all"
cat > "$BUILD/all/CTestTestfile.cmake" <<CT
subdirs("$BUILD/native" "$BUILD/tsan" "$BUILD/windows")
add_test(clap_cross_state "bash" "$ROOT/tools/clap_host/cross_state_check.sh" "$BUILD/native" "$BUILD/windows")
CT

echo "== tests (native, then Windows under Wine)"
# shellcheck source=wine-env.sh
source "$ROOT/tools/wine-env.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
# Native settings and files go to a throw-away folder, never the real home.
export MT_SETTINGS_DIR="$MT_WINE_ROOT/settings"
status=0
ctest --test-dir "$BUILD/all" --output-on-failure --no-tests=error -j "$JOBS" || status=$?
exit $status
