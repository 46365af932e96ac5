#!/usr/bin/env bash
# gta3patch as a script sees it: what it refuses, what it leaves alone, and
# its exit codes. Usage: cli_test.sh MAKE_EXAMPLE GTA3PATCH
set -u
make_example=$1
exe=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
"$make_example" "$work/ex" >/dev/null || exit 1
mod="$work/ex/example.GTA3_Mod"

passed=0 failed=0
# check NAME EXPECTED_EXIT ACTUAL_EXIT [CONDITION...]: the exit code, and a
# condition (a command) that must hold.
check() {
    local name=$1 want=$2 got=$3
    shift 3
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: exit $got, expected $want; stderr: $(head -c 300 "$work/err")"
        failed=$((failed + 1))
    elif [ $# -gt 0 ] && ! "$@"; then
        echo "FAIL $name: $*; stderr: $(head -c 300 "$work/err")"
        failed=$((failed + 1))
    else
        echo "ok   $name"
        passed=$((passed + 1))
    fi
}
stderr_has() { grep -qF -- "$1" "$work/err"; }
same() { cmp -s "$1" "$2"; }

cp "$mod" "$work/mod.copy"
"$exe" expand "$mod" radar.tex -o "$mod" >/dev/null 2>"$work/err"
check "expand refuses the mod itself as output" 2 $? same "$mod" "$work/mod.copy"
ln "$mod" "$work/hardlink.GTA3_Mod"
"$exe" expand "$mod" radar.tex -o "$work/hardlink.GTA3_Mod" >/dev/null 2>"$work/err"
check "expand refuses another name of the mod" 2 $? same "$mod" "$work/mod.copy"

printf 'keep me' >"$work/existing"
"$exe" expand "$work/missing.GTA3_Mod" radar.tex -o "$work/existing" >/dev/null 2>"$work/err"
check "expand of a missing mod leaves the output alone" 1 $? [ "$(cat "$work/existing")" = "keep me" ]

"$exe" expand "$mod" radar.tex -o "$work/existing" >/dev/null 2>"$work/err"
check "expand writes the entry" 0 $? [ "$(stat -c %s "$work/existing")" = 2164 ]

"$exe" index "$work/ex/game/models/gta3.img" >"$work/out" 2>"$work/err"
check "index of an IMG archive names its directory file" 2 $? stderr_has "gta3.dir"

"$exe" frobnicate >/dev/null 2>"$work/err"
check "an unknown subcommand is named" 2 $? stderr_has "frobnicate"

"$exe" apply "$work/none.GTA3_Mod" --game-dir "$work/ex/game" >"$work/out" 2>"$work/err"
check "a mod that cannot be opened: exit 1 and the reason" 1 $? stderr_has "Error opening mod-file: EFOpenError"

cp -R "$work/ex/game" "$work/ro"
chmod a-w "$work/ro/txd/hud.txd"
"$exe" apply "$mod" --game-dir "$work/ro" >"$work/out" 2>"$work/err"
check "a read-only game file: the log stays terse, the reason goes to stderr" 0 $? \
    stderr_has 'Cannot find txd\hud.txd: EFOpenError: Cannot open file'
grep -qx 'Cannot find txd\\hud.txd' "$work/out" || { echo "FAIL log line"; failed=$((failed + 1)); }

# On a terminal (script(1) gives one) the log keeps its line breaks.
if command -v script >/dev/null; then
    cp -R "$work/ex/game" "$work/tty"
    script -qec "'$exe' apply '$mod' --game-dir '$work/tty' --no-undo" /dev/null >"$work/out" 2>"$work/err"
    check "on a terminal the log keeps its lines" 0 $? [ "$(grep -c 'Check OK, Injecting' "$work/out")" = 4 ]
    script -qec "'$exe' index '$work/tty/models/gta3.dir'" /dev/null >"$work/out" 2>"$work/err"
    check "on a terminal index keeps its rows" 0 $? [ "$(grep -c 'txd\.' "$work/out")" = 5 ]
fi

# Undo and history name the folder they look in; a damaged journal stops
# undo (exit 1, saying how to go on) until --skip-damaged leaves it.
cp -R "$work/ex/game" "$work/u"
"$exe" history --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "history names the folder it looked in" 0 $? grep -qx "no runs in $work/u/gta3patch-undo" "$work/out"
"$exe" apply "$mod" --game-dir "$work/u" >/dev/null 2>&1
printf 'not a journal at all' >"$work/u/gta3patch-undo/run-000002.journal"
"$exe" history --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "history shows a damaged journal with the reason" 0 $? grep -q "^run 2  damaged: .*no undo journal" "$work/out"
"$exe" undo --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "undo stops at a damaged journal" 1 $? stderr_has "--skip-damaged"
grep -q "run 2 in $work/u/gta3patch-undo is damaged" "$work/out" || { echo "FAIL damaged line"; failed=$((failed + 1)); }
(cd "$work/u" && "$exe" undo --skip-damaged >"$work/out" 2>"$work/err")
check "undo --skip-damaged, from the current folder, takes back the older run" 0 $? grep -qx "run 1 undone" "$work/out"
(cd "$work/u" && "$exe" undo --skip-damaged >"$work/out" 2>"$work/err")
check "undo names the folder when there is nothing to undo" 0 $? grep -qx "nothing to undo in $work/u/gta3patch-undo" "$work/out"
rm "$work/u/gta3patch-undo/run-000002.journal"
"$exe" apply "$mod" --game-dir "$work/u" >/dev/null 2>&1
printf 'x' >>"$work/u/txd/hud.txd"
"$exe" history --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "history calls a run whose file has another length stale" 0 $? grep -qF 'stale: txd\hud.txd has another length' "$work/out"
cp "$work/u/txd/hud.txd" "$work/hud.copy"
"$exe" undo --force --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "undo leaves a file of another length alone, also forced" 1 $? same "$work/u/txd/hud.txd" "$work/hud.copy"

"$exe" apply --help >"$work/out" 2>"$work/err"
check "apply --help states the exit codes" 0 $? grep -q "Exit codes: 0" "$work/out"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
