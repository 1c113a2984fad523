#!/usr/bin/env bash
# Lumaquill runs as the one process it was started as, in the environment it was given:
# - the self-check under strace runs a single program, Lumaquill itself, once;
# - a running copy has no GLIBC_TUNABLES in its environment unless it was started with one,
#   and then the very value it was given.
source "$(dirname "$0")/lib.sh"
e2e_session --wm -- "$0" "$@"

command -v strace >/dev/null || e2e_fail "strace is not installed (scripts/install-deps.sh)"

e2e_step "the self-check under strace executes one program"
status=0
# LeakSanitizer stops the world through ptrace, which a traced process cannot do: a sanitizer
# build checks for leaks in every other run, not in this one.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    timeout 120 strace -f -qq -e trace=execve -o "$E2E_TMP/strace.log" \
    "$LUMAQUILL" --smoke-test >"$E2E_TMP/smoke.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || e2e_fail "the self-check under strace ended with status $status"
executions=$(grep -c 'execve(' "$E2E_TMP/strace.log" || true)
[[ $executions -eq 1 ]] ||
    e2e_fail "expected one execve, saw $executions: $(grep 'execve(' "$E2E_TMP/strace.log")"
grep -q "execve(\"$LUMAQUILL\"" "$E2E_TMP/strace.log" ||
    e2e_fail "the one execve was not Lumaquill: $(grep 'execve(' "$E2E_TMP/strace.log")"

# The value of a variable in the running copy's environment, or "<unset>".
running_value() {
    local entry
    entry=$(tr '\0' '\n' <"/proc/$APP_PID/environ" | grep "^$1=" || true)
    [[ -n "$entry" ]] && echo "${entry#*=}" || echo "<unset>"
}

profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
cases=("<unset>" "glibc.malloc.check=0")
for given in "${cases[@]}"; do
    e2e_step "a running copy started with GLIBC_TUNABLES $given"
    if [[ "$given" == "<unset>" ]]; then
        unset GLIBC_TUNABLES
    else
        export GLIBC_TUNABLES=$given
    fi
    e2e_start_app --profile "$profile"
    e2e_wait_app_ready
    [[ "$(readlink "/proc/$APP_PID/exe")" == "$(readlink -f "$LUMAQUILL")" ]] ||
        e2e_fail "process $APP_PID is not Lumaquill"
    seen=$(running_value GLIBC_TUNABLES)
    [[ "$seen" == "$given" ]] || e2e_fail "GLIBC_TUNABLES in the running copy is $seen, not $given"
    e2e_stop_app
done
unset GLIBC_TUNABLES

e2e_pass
