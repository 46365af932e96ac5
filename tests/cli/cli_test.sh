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
# stderr_has TEXT...: standard error holds every one of them.
stderr_has() {
    local text
    for text; do grep -qF -- "$text" "$work/err" || return 1; done
}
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

# A download not yet unpacked: told what it is and what to do.
while IFS='|' read -r kind signature; do
    printf "$signature%s" "some bytes after the signature" >"$work/RoadsHD.$kind"
    "$exe" apply "$work/RoadsHD.$kind" --game-dir "$work/ex/game" >"$work/out" 2>"$work/err"
    check "a $kind file given as a mod is named as one" 1 $? \
        stderr_has "EInvalidHeader: Can't recognize compressed file header; this is a" \
                   "archive, not a mod: unpack it and apply the .GTA3_Mod inside"
done <<'SIGNATURES'
zip|PK\003\004
7z|7z\274\257\047\034
rar|Rar!\032\007\001\000
SIGNATURES

"$exe" apply "$work/none.GTA3_Mod" --game-dir "$work/ex/game" >"$work/out" 2>"$work/err"
check "a mod that cannot be opened: exit 1 and the reason" 1 $? stderr_has "Error opening mod-file: EFOpenError"

cp -R "$work/ex/game" "$work/ro"
chmod a-w "$work/ro/txd/hud.txd"
"$exe" apply "$mod" --game-dir "$work/ro" >"$work/out" 2>"$work/err"
check "a read-only game file: the log stays terse, the reason goes to stderr" 1 $? \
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

# One gta3patch at a time on a game folder: while another holds its lock
# (here flock(1) on the lock file), apply, undo and forget with --no-wait
# refuse and change nothing; without it they wait, saying so, and go on once
# the other ends.
if command -v flock >/dev/null; then
    cp -R "$work/ex/game" "$work/l"
    "$exe" apply "$mod" --game-dir "$work/l" >/dev/null 2>&1
    cp "$work/l/models/gta3.img" "$work/img.applied"
    for step in "apply $mod" "undo" "forget --run 1"; do
        flock "$work/l/gta3patch-undo/gta3patch.lock" "$exe" $step --no-wait --game-dir "$work/l" >"$work/out" 2>"$work/err"
        check "$step --no-wait refuses while another works on the folder" 1 $? stderr_has "another gta3patch is working on"
    done
    check "and nothing changed" 0 0 same "$work/l/models/gta3.img" "$work/img.applied"
    flock "$work/l/gta3patch-undo/gta3patch.lock" sleep 2 &
    sleep 0.5
    "$exe" undo --game-dir "$work/l" >"$work/out" 2>"$work/err"
    check "undo waits for the other, saying so, then takes the run back" 0 $? \
        stderr_has "waiting for another gta3patch working on this game folder"
    wait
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

# undo --run, forget: a run taken back or not there is said so (exit 1);
# forget drops a stale run only.
"$exe" undo --run 1 --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "undo --run of a run taken back says so" 1 $? grep -q "^run 1 (example.GTA3_Mod) was taken back already" "$work/out"
"$exe" undo --run 7 --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "undo --run of a run not there says so" 1 $? grep -qx "no run 7 in $work/u/gta3patch-undo" "$work/out"
"$exe" undo --run 0 --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "undo --run 0 is a usage error" 2 $? stderr_has "is not a run number"
"$exe" forget --run 1 --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "forget leaves a run taken back" 1 $? grep -q "forget drops only stale or damaged runs" "$work/out"
"$exe" forget --run 2 --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "forget drops a stale run" 0 $? [ ! -e "$work/u/gta3patch-undo/run-000002.journal" ]
"$exe" history --game-dir "$work/u" >"$work/out" 2>"$work/err"
check "history lists what is left, newest first" 0 $? [ "$(sed -n '2s/  .*//p' "$work/out")" = "run 1" ]

# Applied twice, undone once: the game is still modded, and undo says so,
# with the command that goes on (the folder quoted: it holds a space).
mkdir -p "$work/two runs"
cp -R "$work/ex/game" "$work/two runs/game"
"$exe" apply "$mod" --game-dir "$work/two runs/game" >/dev/null 2>&1
"$exe" apply "$mod" --game-dir "$work/two runs/game" >/dev/null 2>&1
"$exe" undo --game-dir "$work/two runs/game" >"$work/out" 2>"$work/err"
check "undo of one of two runs says the other is still applied" 0 $? \
    stderr_has "gta3patch undo: run 1 (example.GTA3_Mod) is still applied: \`gta3patch undo --game-dir '$work/two runs/game'\` again takes it back"
"$exe" undo --game-dir "$work/two runs/game" >"$work/out" 2>"$work/err"
check "the last undo says nothing more" 0 $? [ ! -s "$work/err" ]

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

# An output folder that cannot be made: said as the other refusals are.
"$exe" show "$mod" -o /dev/null/sheet >"$work/out" 2>"$work/err"
check "show -o a folder that cannot be made" 1 $? \
    [ "$(cat "$work/err")" = "gta3patch show: cannot make /dev/null/sheet: Not a directory" ]

# A mistyped option is named with the one that was meant, for every command.
for command in "apply $mod" undo history "forget --run 1" "show $mod -o $work/sheet"; do
    # shellcheck disable=SC2086 # the command's words
    "$exe" $command --gamedir "$work" >"$work/out" 2>"$work/err"
    check "${command%% *} --gamedir: did you mean --game-dir?" 2 $? \
        [ "$(wc -l <"$work/err")" = 1 ] && stderr_has "--gamedir" "(did you mean --game-dir?)"
done
"$exe" apply "$mod" --dryrun >"$work/out" 2>"$work/err"
check "apply --dryrun: did you mean --dry-run?" 2 $? stderr_has "(did you mean --dry-run?)"
"$exe" apply "$mod" --frobnicate >"$work/out" 2>"$work/err"
check "an option nothing is close to gets no guess" 2 $? eval '! stderr_has "did you mean"'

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
check "the summary tells a game file that would not open from a missing one" 1 $? \
    stderr_has "1 game file could not be opened for writing (read-only, or held open by another program): txd\hud.txd"
check "a read-only game file: the summary says what to do" 1 1 \
    stderr_has "; the file is read-only: make it writable and apply again"

# Exit 1 when the run could not do its job: nothing written, or a game file
# held by another program (here the IMG archive, its directory free).
mkdir -p "$work/downloads"
cp "$mod" "$work/downloads/"
"$exe" apply "$work/downloads/example.GTA3_Mod" >"$work/out" 2>"$work/err"
check "a mod away from the game, without --game-dir: exit 1 and the way on" 1 $? \
    stderr_has "0 of 5 textures written, 5 skipped; 2 game files not found: " \
    "; the mod's game files were not found in $work/downloads: give the game folder with --game-dir"
"$exe" apply "$mod" --game-dir "$work/downloads" >"$work/out" 2>"$work/err"
check "a --game-dir holding none of the game files: exit 1" 1 $? \
    stderr_has ": is it the game folder, the one holding models and txd?"
if command -v flock >/dev/null; then
    cp -R "$work/ex/game" "$work/held"
    flock "$work/held/models/gta3.img" "$exe" apply "$mod" --game-dir "$work/held" >"$work/out" 2>"$work/err"
    check "an IMG archive held by another program: exit 1, close it and apply again" 1 $? \
        stderr_has "held by another program (the game?) and not written; close it and apply the mod again"
fi

# An IMG archive that is a link leading out of the game (here through the
# current folder, as /proc/self/cwd reaches it): a name refused, as one
# leading outside is, with the reason (the run goes on with the other game
# files); the file outside keeps its bytes.
mkdir -p "$work/linked" "$work/home"
cp -R "$work/ex/game" "$work/linked/game"
mv "$work/linked/game/models/gta3.img" "$work/home/gta3.img"
cp "$work/home/gta3.img" "$work/home.copy"
ln -s /proc/self/cwd/gta3.img "$work/linked/game/models/gta3.img"
(cd "$work/home" && "$exe" apply "$mod" --game-dir "$work/linked/game") >"$work/out" 2>"$work/err"
check "an archive behind a link leading out of the game is refused" 0 $? \
    stderr_has "leads outside the game folder" "1 game-file name refused, leading outside the game folder: models\\gta3.dir"
same "$work/home/gta3.img" "$work/home.copy" || { echo "FAIL the file behind the link was written"; failed=$((failed + 1)); }

# A name the mod lacks: said on standard error; as for any walk that meets no
# such entry, the output holds nothing and the exit code is 0.
rm -f "$work/made"
"$exe" expand "$mod" nosuch.tex -o "$work/made" >"$work/out" 2>"$work/err"
check "expand of a missing entry leaves an empty output" 0 $? [ -e "$work/made" ] && [ ! -s "$work/made" ]
stderr_has "no entry named nosuch.tex in $mod" || { echo "FAIL no-entry message"; failed=$((failed + 1)); }
printf 'keep me' >"$work/existing"
"$exe" expand "$mod" nosuch.tex >"$work/out" 2>"$work/err"
check "expand of a missing entry writes nothing to standard output" 0 $? [ ! -s "$work/out" ]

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
    forget) args=(forget --run 1 --game-dir "$work/full") ;;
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
forget
index
show
pack
make
COMMANDS

# Outputs may be what people type for "nowhere" and "here": /dev/null, "-"
# (standard output, no file named "-") and /dev/stdout; the bytes are those
# a file would get, and what the command says goes to standard error.
(cd "$work" && "$exe" expand "$mod" radar.tex -o "$work/radar.file" && "$exe" expand "$mod" radar.tex -o - >"$work/radar.dash") 2>"$work/err"
check "expand -o - writes standard output, no file named -" 0 $? same "$work/radar.file" "$work/radar.dash"
[ ! -e "$work/-" ] || { echo "FAIL a file named - was made"; failed=$((failed + 1)); }
"$exe" expand "$mod" radar.tex -o /dev/null >"$work/out" 2>"$work/err"
check "expand -o /dev/null" 0 $?
"$exe" pack -o /dev/stdout "$work/radar.file" 2>"$work/err" | cat >"$work/packed.pipe"
check "pack -o /dev/stdout through a pipe" 0 "${PIPESTATUS[0]}" [ -s "$work/packed.pipe" ]
"$exe" pack -o - "$work/radar.file" >"$work/packed.dash" 2>"$work/err"
check "pack -o - says what it did on standard error" 0 $? stderr_has "1 entry"
check "and the bytes are the archive's" 0 0 same "$work/packed.dash" "$work/packed.pipe"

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
