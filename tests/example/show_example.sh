#!/usr/bin/env bash
# `gta3patch show` on the example mod and game: the sheets' pages name every
# record or texture and link PNG files that are there; the game files stay as
# they were; usage errors exit 2 and failures 1.
# Usage: show_example.sh MAKE_EXAMPLE GTA3PATCH [RUNNER...]
# RUNNER, if given, starts both programs (wine for the .exe files).
set -u
make_example=$(realpath "$1")
program=$(realpath "$2")
shift 2
runner=("$@")
exe() { "${runner[@]}" "$program" "$@"; }
# Every path below is absolute. Under Wine a Unix path names a folder of the
# current drive, so the current folder is one of the root's drive.
cd /
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

"${runner[@]}" "$make_example" "$work" >/dev/null || exit 1
cp -r "$work/game" "$work/game-before"

# Checks a sheet folder: its page names each NAME and links exactly the PNGs
# there, COUNT of them.
check_sheet() {
    local dir=$1 count=$2
    shift 2
    [ -f "$dir/index.html" ] || fail "$dir: no index.html"
    for name in "$@"; do
        grep -q "<td>$name</td>" "$dir/index.html" || fail "$dir: $name not named"
    done
    local linked present
    linked=$(grep -o 'src="[^"]*"' "$dir/index.html" | sed 's/^src="//; s/"$//' | sort)
    present=$(cd "$dir" && ls -1 -- *.png 2>/dev/null | sort)
    [ "$linked" = "$present" ] || fail "$dir: linked pictures differ from those written: $linked / $present"
    [ "$(printf '%s\n' "$present" | grep -c .)" = "$count" ] || fail "$dir: not $count pictures: $present"
    for png in $present; do
        [ "$(head -c 8 "$dir/$png" | od -A n -t x1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "$dir/$png: no PNG"
    done
}

exe show "$work/example.GTA3_Mod" --game-dir "$work/game" -o "$work/sheet" >"$work/out" || fail "show failed"
grep -q "5 records in manifest order; 4 replacements shown, 4 game textures shown" "$work/out" || fail "$(cat "$work/out")"
check_sheet "$work/sheet" 8 road sign smoke radar compass 'models\\gta3.dir'
grep -q '<td>hud.txd<br><span class="found">found as txd\\hud.txd</span></td>' "$work/sheet/index.html" ||
    fail "hud.txd is not shown with where it was found"
grep -q "What a run would do" "$work/sheet/index.html" || fail "no outcome column"
# Under Wine the program names the folder the Windows way (Z:\...\game).
grep -Eq "Compared with the game folder .*[/\\]game; made " "$work/sheet/index.html" || fail "no game folder at the top"
# The outcomes are a dry run's, in plain words with the log line as tooltip:
# four records would be written, one is not found.
[ "$(grep -o 'title="Check OK, Injecting [a-z.]*/[a-z]*  - not written (dry run)">would be written<' \
    "$work/sheet/index.html" | wc -l)" = 4 ] || fail "not four records that would be written"
grep -q 'title="--&gt; Skipping:  not found : hud.txd/compass">skipped: the game file has no texture hud.txd/compass<' \
    "$work/sheet/index.html" || fail "the skipped record's line is missing"
[ ! -e "$work/game/gta3patch-undo" ] || fail "show made an undo journal"

exe show "$work/example.GTA3_Mod" -o "$work/mod-only" >/dev/null || fail "show without the game failed"
check_sheet "$work/mod-only" 4 road sign smoke radar compass

exe show "$work/game/models/gta3.dir" -o "$work/img" >/dev/null || fail "show of the IMG failed"
check_sheet "$work/img" 5 road kerb sign smoke spark generic.txd particle.txd
(cd "$work/game/txd" && exe show hud.txd -o ../../lone >/dev/null) || fail "show of the lone TXD failed"
check_sheet "$work/lone" 2 radar crosshair

diff -r "$work/game" "$work/game-before" >/dev/null || fail "show changed the game files"

exe show "$work/example.GTA3_Mod" --game-dir "$work/none" -o "$work/x" 2>/dev/null
[ $? = 2 ] || fail "a missing game folder did not exit 2"
exe show "$work/game/txd/hud.txd" --game-dir "$work/game" -o "$work/x" 2>/dev/null
[ $? = 2 ] || fail "--game-dir with a game file did not exit 2"
exe show "$work/example.GTA3_Mod" 2>/dev/null
[ $? = 2 ] || fail "a missing -o did not exit 2"
exe show "$work/none.dir" -o "$work/x" 2>"$work/err"
[ $? = 1 ] && grep -q '^EFOpenError: ' "$work/err" || fail "a missing game file did not fail with EFOpenError"
echo "show ok"
