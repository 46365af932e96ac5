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

# The usage line names the program, not the path it was started from (on
# Windows argv[0] is the exe's full path).
"$exe" --help >"$work/out" 2>"$work/err"
check "the usage line reads gta3patch" 0 $? grep -q "^Usage: gta3patch \[OPTIONS\] SUBCOMMAND" "$work/out"

# An unknown option before the subcommand is named, with a pointer to the help
# instead of the whole help.
for option in --hepl -Q; do
    "$exe" "$option" >"$work/out" 2>"$work/err"
    check "unknown option $option is named" 2 $? \
        grep -qxF "gta3patch: unknown option '$option' (a subcommand comes first; see gta3patch --help)" "$work/err"
    [ "$(wc -l <"$work/err")" = 1 ] && [ ! -s "$work/out" ] || { echo "FAIL $option: more than one line"; failed=$((failed + 1)); }
done
"$exe" apply "$mod" --hepl >"$work/out" 2>"$work/err"
check "an unknown option after the subcommand: one line and the pointer" 2 $? \
    [ "$(wc -l <"$work/err")" = 1 ] && stderr_has "--hepl" && stderr_has "see gta3patch apply --help"

# --game-dir naming a file, for every command that takes it.
touch "$work/afile"
for command in "apply $mod" undo history "show $mod -o $work/sheet"; do
    # shellcheck disable=SC2086 # the command's words
    "$exe" $command --game-dir "$work/afile" >"$work/out" 2>"$work/err"
    check "${command%% *} --game-dir FILE says not a folder" 2 $? stderr_has "$work/afile: not a folder"
    # shellcheck disable=SC2086
    "$exe" $command --game-dir "$work/nowhere" >"$work/out" 2>"$work/err"
    check "${command%% *} --game-dir MISSING says no such folder" 2 $? stderr_has "$work/nowhere: no such folder"
done

# apply ends with one summary line on standard error; the log on standard
# output is only the log.
last_err() { tail -n 1 "$work/err"; }
cp -R "$work/ex/game" "$work/sum"
"$exe" apply "$mod" --game-dir "$work/sum" --dry-run >"$work/out" 2>"$work/err"
check "a dry run's summary says would be written" 0 $? [ "$(last_err)" = "4 of 5 textures would be written, 1 skipped" ]
"$exe" apply "$mod" --game-dir "$work/sum" >"$work/out" 2>"$work/err"
check "the summary counts written and skipped textures" 0 $? [ "$(last_err)" = "4 of 5 textures written, 1 skipped" ]
grep -q "textures written" "$work/out" && { echo "FAIL the summary reached the log"; failed=$((failed + 1)); }
cp -R "$work/ex/game" "$work/nohud"
rm "$work/nohud/txd/hud.txd"
"$exe" apply "$mod" --game-dir "$work/nohud" >"$work/out" 2>"$work/err"
check "the summary names a game file not found and where it was looked for" 0 $? [ "$(last_err)" = \
    "3 of 5 textures written, 2 skipped; 1 game file not found: hud.txd (looked in $work/nohud, its models and txd folders, and the models and txd folders beside it)" ]
"$exe" apply "$mod" --game-dir "$work/ro" --no-undo >"$work/out" 2>"$work/err"
check "the summary tells a game file that would not open from a missing one" 0 $? \
    stderr_has "1 game file could not be opened for writing (read-only, or held open by another program): txd\hud.txd"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
