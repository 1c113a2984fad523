#!/usr/bin/env bash
# "--smoke-test" under a real X server through xcb: the built-in self-check passes (status 0,
# one line per passed check, no "FAIL: " line).
source "$(dirname "$0")/lib.sh"
e2e_session -- "$0" "$@"

[[ "$QT_QPA_PLATFORM" == xcb ]] || e2e_fail "the session does not select xcb"
status=0
timeout 120 "$LUMAQUILL" --smoke-test >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log" || status=$?
[[ $status -ne 124 ]] || e2e_fail "the self-check was still running after two minutes"
[[ $status -eq 0 ]] || e2e_fail "the self-check ended with status $status: $(cat "$E2E_TMP/err.log")"
grep -q . "$E2E_TMP/out.log" || e2e_fail "the self-check printed no passed check"
! grep -q '^FAIL: ' "$E2E_TMP/err.log" || e2e_fail "the self-check reported: $(grep '^FAIL: ' "$E2E_TMP/err.log")"
e2e_log "$(grep -c . "$E2E_TMP/out.log") checks passed"

# The program without its text recognition module beside it, as an installation that lost it:
# the self-check names what is missing.
mkdir "$E2E_TMP/alone"
cp "$LUMAQUILL" "$E2E_TMP/alone/lumaquill"
status=0
timeout 120 "$E2E_TMP/alone/lumaquill" --smoke-test >"$E2E_TMP/alone.log" 2>&1 || status=$?
[[ $status -ne 0 ]] || e2e_fail "the self-check passed without the text recognition module"
grep -q "找不到文字识别组件 lumaquill-text-engine.so" "$E2E_TMP/alone.log" ||
    e2e_fail "the self-check did not name the missing module: $(tail -n 3 "$E2E_TMP/alone.log")"

e2e_pass
