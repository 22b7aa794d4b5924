#!/usr/bin/env bash
# Runs one test program; when every test passed but LeakSanitizer's own
# stop-the-world tracer crashed at exit (a known, rare fault of the sanitizer
# runtime, not a leak report), runs it once more. Any other failure stands.
set -u
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q "^Tracer caught signal" "$log" &&
   grep -q "LeakSanitizer has encountered a fatal error" "$log" && grep -q "^\[  PASSED  \]" "$log" &&
   ! grep -q "^\[  FAILED  \]" "$log"; then
    echo "== LeakSanitizer's tracer crashed after a passing run; running again"
    "$@"
    status=$?
fi
exit "$status"
