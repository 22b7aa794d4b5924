#!/usr/bin/env bash
# A state saved by the Windows library under Wine loads in the native
# library, and the reverse: both runs keep Band 1 at +6 dB on a 1 kHz sine
# and the parameter blocks of the saved states are identical.
# Usage: cross_state_check.sh <native build folder> <windows build folder>
# Needs Wine set up (tools/wine-env.sh) and a throw-away MT_SETTINGS_DIR.
set -euo pipefail
NATIVE="$1"
WINDOWS="$2"
NATIVE_HOST="$NATIVE/tools/clap_host/clap_host"
NATIVE_PLUGIN="$NATIVE/clap/Marrowick Tarn 4.clap"
WINDOWS_HOST="$WINDOWS/tools/clap_host/clap_host.exe"
WINDOWS_PLUGIN="$WINDOWS/clap/Marrowick Tarn 4.clap"
for f in "$NATIVE_HOST" "$NATIVE_PLUGIN" "$WINDOWS_HOST" "$WINDOWS_PLUGIN"; do
  [ -f "$f" ] || { echo "cross_state_check: missing $f" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
common=(--sine 1000 --rate 48000 --seconds 0.5 --expect-gain 6:0.1)

echo "== Windows library saves"
wine "$WINDOWS_HOST" --plugin "$WINDOWS_PLUGIN" "${common[@]}" --set "Band 1 Used=1" --text "Band 1 Gain=6" \
  --save-state "$work/windows.state"
echo "== native library loads it and saves"
# The exit-time leak scan of this one host run is left to clap_tests, which
# loads the same library with leak detection: here LeakSanitizer's own
# tracer has crashed at exit (signal 11 inside the tracer) under ctest.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$NATIVE_HOST" --plugin "$NATIVE_PLUGIN" "${common[@]}" --load-state "$work/windows.state" \
  --save-state "$work/native.state"
echo "== Windows library loads the native state"
wine "$WINDOWS_HOST" --plugin "$WINDOWS_PLUGIN" "${common[@]}" --load-state "$work/native.state"
# "MKBS", version, count and 600 values.
cmp -n 2412 "$work/windows.state" "$work/native.state"
echo "cross_state_check: parameter blocks identical"
