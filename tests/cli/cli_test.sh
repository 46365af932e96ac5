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

"$exe" apply --help >"$work/out" 2>"$work/err"
check "apply --help states the exit codes" 0 $? grep -q "Exit codes: 0" "$work/out"

# A name the mod lacks: nothing written, the output not made, an existing one
# left as it was.
rm -f "$work/made"
"$exe" expand "$mod" nosuch.tex -o "$work/made" >"$work/out" 2>"$work/err"
check "expand of a missing entry makes no output file" 1 $? [ ! -e "$work/made" ]
stderr_has "no entry named nosuch.tex in $mod" || { echo "FAIL no-entry message"; failed=$((failed + 1)); }
printf 'keep me' >"$work/existing"
"$exe" expand "$mod" nosuch.tex -o "$work/existing" >"$work/out" 2>"$work/err"
check "expand of a missing entry leaves an existing output alone" 1 $? [ "$(cat "$work/existing")" = "keep me" ]
"$exe" expand "$mod" nosuch.tex >"$work/out" 2>"$work/err"
check "expand of a missing entry writes nothing to standard output" 1 $? [ ! -s "$work/out" ]

# --key takes a decimal integer with an optional sign, in 32 bits, only.
while read -r want key; do
    key=${key#\'}; key=${key%\'}
    "$exe" expand "$mod" radar.tex --key "$key" >"$work/out" 2>"$work/err"
    check "expand --key '$key'" "$want" $?
    "$exe" pack -o "$work/keyed.mod" --key "$key" "$work/existing" >"$work/out" 2>"$work/err"
    check "pack --key '$key'" "$want" $?
done <<'KEYS'
2 ''
2 ' 5'
2 '5 '
2 '0x10'
2 '5x'
2 '+-5'
2 '1e3'
2 '2147483648'
2 '-2147483649'
0 '-5'
0 '+5'
0 '010'
0 '2147483647'
0 '-2147483648'
KEYS

# Output that cannot be written fails every command, with the reason.
cp -R "$work/ex/game" "$work/full"
cp -R "$work/ex/game" "$work/edited"
"$exe" apply "$mod" --game-dir "$work/edited" --no-undo >/dev/null 2>&1
while read -r name; do
    args=()
    case $name in
    list) args=(list "$mod") ;;
    expand) args=(expand "$mod" radar.tex) ;;
    apply) args=(apply "$mod" --game-dir "$work/full") ;;
    history) args=(history --game-dir "$work/full") ;;
    undo) args=(undo --game-dir "$work/full") ;;
    index) args=(index "$work/ex/game/models/gta3.dir") ;;
    show) args=(show "$mod" -o "$work/sheet") ;;
    pack) args=(pack -o "$work/packed.mod" "$work/existing") ;;
    make) args=(make "$work/ex/game" "$work/edited" -o "$work/made.GTA3_Mod") ;;
    esac
    [ "$name" = show ] && ! "$exe" show --help >/dev/null 2>&1 && continue
    "$exe" "${args[@]}" >/dev/full 2>"$work/err"
    check "$name with standard output on a full disk" 1 $? stderr_has "standard output could not be written"
done <<'COMMANDS'
list
expand
apply
history
undo
index
show
pack
make
COMMANDS

# Nothing but regular files: a FIFO (nobody writes to it) is refused at once,
# never waited on. timeout turns a hang into a failure (exit 124).
cp -R "$work/ex/game" "$work/fifo"
rm "$work/fifo/txd/hud.txd"
mkfifo "$work/fifo/txd/hud.txd" "$work/fifo.GTA3_Mod" "$work/fifo.out"
cp -R "$work/edited" "$work/fifo-edited"
rm "$work/fifo-edited/txd/hud.txd"
mkfifo "$work/fifo-edited/txd/hud.txd"
while read -r want name; do
    args=()
    case $name in
    apply) args=(apply "$mod" --game-dir "$work/fifo" --no-undo) ;;
    apply-dry-run) args=(apply "$mod" --game-dir "$work/fifo" --dry-run) ;;
    apply-mod) args=(apply "$work/fifo.GTA3_Mod" --game-dir "$work/fifo") ;;
    index) args=(index "$work/fifo/txd/hud.txd") ;;
    show) args=(show "$work/fifo/txd/hud.txd" -o "$work/fifo-sheet") ;;
    show-mod) args=(show "$work/fifo.GTA3_Mod" -o "$work/fifo-sheet") ;;
    list) args=(list "$work/fifo.GTA3_Mod") ;;
    expand) args=(expand "$work/fifo.GTA3_Mod" radar.tex) ;;
    expand-output) args=(expand "$mod" radar.tex -o "$work/fifo.out") ;;
    pack) args=(pack -o "$work/packed.mod" "$work/fifo/txd/hud.txd") ;;
    pack-output) args=(pack -o "$work/fifo.out" "$work/existing") ;;
    make) args=(make "$work/ex/game" "$work/fifo-edited" -o "$work/fifo-made.GTA3_Mod") ;;
    make-output) args=(make "$work/ex/game" "$work/edited" -o "$work/fifo.out") ;;
    esac
    timeout 20 "$exe" "${args[@]}" >"$work/out" 2>"$work/err"
    check "a FIFO: $name" "$want" $? stderr_has "not a regular file"
done <<'FIFOS'
0 apply
0 apply-dry-run
1 apply-mod
1 index
1 show
1 show-mod
1 list
1 expand
1 expand-output
1 pack
1 pack-output
1 make
1 make-output
FIFOS

# A game file another program holds: the run did not do its job (exit 1); a
# missing one stays a skip (exit 0).
if command -v flock >/dev/null; then
    cp -R "$work/ex/game" "$work/held"
    flock -s "$work/held/txd/hud.txd" "$exe" apply "$mod" --game-dir "$work/held" >"$work/out" 2>"$work/err"
    check "a game file in use by another program fails the run" 1 $? stderr_has "in use by another program"
    grep -qx 'Cannot find txd\\hud.txd' "$work/out" || { echo "FAIL in-use log line"; failed=$((failed + 1)); }
fi
cp -R "$work/ex/game" "$work/missing"
rm "$work/missing/txd/hud.txd"
"$exe" apply "$mod" --game-dir "$work/missing" >"$work/out" 2>"$work/err"
check "a missing game file is a skip" 0 $? grep -qx 'Cannot find hud.txd' "$work/out"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
