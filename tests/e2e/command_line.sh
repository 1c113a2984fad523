#!/usr/bin/env bash
# The command line as a tool: --help and -h (exit 0, in Chinese, every switch named, also
# without a display), --version and -v, a warning line for an unknown switch (one dash or two),
# status 2 with a hint and no running copy for contradicting switches, and a first launch
# with a file that cannot be pinned ends with status 1 and no copy left running.
source "$(dirname "$0")/lib.sh"
e2e_session -- "$0" "$@"

run() {
    RUN_STATUS=0
    timeout 60 "$LUMAQUILL" "$@" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log" || RUN_STATUS=$?
}

e2e_step "--help names every switch and ends with status 0"
run --help
[[ $RUN_STATUS -eq 0 ]] || e2e_fail "--help ended with status $RUN_STATUS"
grep -q "^用法：lumaquill" "$E2E_TMP/out.log" || e2e_fail "no usage line: $(cat "$E2E_TMP/out.log")"
for switch in --capture --quick-capture --pin --toggle-pins --settings --full --clipboard \
    --path --delay --profile --demo --smoke-test --help --version; do
    grep -q -- "$switch\\b" "$E2E_TMP/out.log" || e2e_fail "--help does not name $switch"
done
# The README's table and the help name the same switches.
for switch in $(sed -n '/^## Command line/,/^## /p' "$E2E_REPO/README.md" | grep -o '`--[a-z-]*' | tr -d '`' | sort -u); do
    grep -q -- "$switch\\b" "$E2E_TMP/out.log" || e2e_fail "--help does not name the README's $switch"
done

for switch in -h -v -p -c -d -r; do
    grep -q -- "$switch, --" "$E2E_TMP/out.log" || e2e_fail "--help does not name the short $switch"
done
cp "$E2E_TMP/out.log" "$E2E_TMP/help.txt"

e2e_step "-h is --help, also without any display"
for arguments in "-h" "--capture --help" "-x -h"; do
    RUN_STATUS=0
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$LUMAQUILL" $arguments >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log" ||
        RUN_STATUS=$?
    [[ $RUN_STATUS -eq 0 ]] || e2e_fail "\"$arguments\" without a display ended with status $RUN_STATUS"
    cmp -s "$E2E_TMP/out.log" "$E2E_TMP/help.txt" || e2e_fail "\"$arguments\" printed no help"
done

e2e_step "--version and -v"
for switch in --version -v; do
    run $switch
    [[ $RUN_STATUS -eq 0 ]] || e2e_fail "$switch ended with status $RUN_STATUS"
    grep -Eqx 'Lumaquill [0-9]+\.[0-9]+(\.[0-9]+)?' "$E2E_TMP/out.log" || e2e_fail "version line: $(cat "$E2E_TMP/out.log")"
done

e2e_step "unknown switches are ignored with one warning line each, stray arguments silently"
for arguments in "--frobnicate" "-x" "-cp" "-"; do
    run $arguments --version
    [[ $RUN_STATUS -eq 0 ]] || e2e_fail "\"$arguments\" changed the status to $RUN_STATUS"
    [[ $(grep -c . "$E2E_TMP/err.log") -eq 1 ]] && grep -qxF -- "Lumaquill：忽略未知选项 $arguments" "$E2E_TMP/err.log" ||
        e2e_fail "\"$arguments\": expected one warning line: $(cat "$E2E_TMP/err.log")"
done
run stray --version
[[ $RUN_STATUS -eq 0 && ! -s "$E2E_TMP/err.log" ]] ||
    e2e_fail "a stray argument was not passed over: status $RUN_STATUS, $(cat "$E2E_TMP/err.log")"

e2e_step "contradicting switches: status 2 and a hint"
for arguments in "--capture --pin" "--capture --clipboard" "--capture --delay soon" "--pin --delay 2" \
    "--full --screen -r" "-p $E2E_TMP/a.png" "--raw" "--full" "--region 10x10 -r" \
    "--full -p $E2E_TMP/shot.jpg" "--screen -c -p $E2E_TMP/no/such/folder/"; do
    # shellcheck disable=SC2086
    run $arguments
    [[ $RUN_STATUS -eq 2 ]] || e2e_fail "\"$arguments\" ended with status $RUN_STATUS"
    grep -q -- "--help" "$E2E_TMP/err.log" || e2e_fail "\"$arguments\" gave no hint"
done
run --full -p "$E2E_TMP/shot.jpg"
grep -q -- "shot.jpg.*\.png" "$E2E_TMP/err.log" || e2e_fail "the refused .jpg is not explained: $(cat "$E2E_TMP/err.log")"
[[ ! -e "$E2E_TMP/shot.jpg" ]] || e2e_fail "a refused --path was written"

e2e_step "a first launch with a file that cannot be pinned ends with status 1"
profile=$E2E_TMP/profile
e2e_write_settings "$profile" "$E2E_TMP/shots"
printf 'text\n' >"$E2E_TMP/text.jpg"
mkfifo "$E2E_TMP/pipe.png"
for file in "$E2E_TMP/none.png" "$E2E_TMP/text.jpg" "$E2E_TMP/pipe.png" "$E2E_TMP"; do
    run --profile "$profile" --pin "$file"
    [[ $RUN_STATUS -eq 1 ]] || e2e_fail "--pin $file ended with status $RUN_STATUS"
    grep -q "$file" "$E2E_TMP/err.log" || e2e_fail "the reason does not name $file: $(cat "$E2E_TMP/err.log")"
done
[[ ! -S "$XDG_RUNTIME_DIR/org.lumaquill.Lumaquill" ]] || e2e_fail "a refused launch left a running copy"

e2e_pass
