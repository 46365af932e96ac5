#!/usr/bin/env bash
# gta3patch make and pack end to end. The example mod applied to a copy of
# the example game folder gives an "edited" folder; `make` turns the two
# folders into a new mod, which applied to a fresh copy of the original gives
# the edited folder byte for byte, and applied twice changes nothing more.
# An output over what make or pack reads is refused (exit 2), as is a mod
# of folders without a changed texture (exit 1). Then `pack` archives files
# that `list` and `expand` read back, enciphered ones with their key; usage
# errors exit 2.
# Usage: run_make_pack.sh MAKE_EXAMPLE GTA3PATCH
set -u
make_example=$1
exe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

"$make_example" "$work" >/dev/null || fail "make_example failed"
cp -r "$work/game" "$work/edited"
"$exe" apply "$work/example.GTA3_Mod" --game-dir "$work/edited" >/dev/null || fail "apply of the example failed"

for method in lh5 lzh rle non; do
    rm -rf "$work/applied" && cp -r "$work/game" "$work/applied"
    "$exe" make "$work/game" "$work/edited" -o "$work/made.GTA3_Mod" --method "$method" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 0 ] || { cat "$work/out" "$work/err"; fail "make ($method) exited $status"; }
    [ -s "$work/err" ] && { cat "$work/err"; fail "make wrote to standard error without a terminal"; }
    grep -qF "4 textures from 2 game files" "$work/out" &&
        grep -qF "0 changes could not travel; original $work/game, edited $work/edited" "$work/out" ||
        { cat "$work/out"; fail "summary"; }
    for round in 1 2; do
        "$exe" apply "$work/made.GTA3_Mod" --game-dir "$work/applied" >"$work/log" || fail "apply ($method) failed"
        diff -r --exclude=gta3patch-undo "$work/applied" "$work/edited" >/dev/null || { cat "$work/log"; fail "applied ($method, round $round) differs from edited"; }
    done
done

# An output that is, or lies inside, a folder make reads, by any name: exit
# 2, every file as it was, nothing made.
ln -s "$work/game" "$work/link"
ln -s "$work/game/new.GTA3_Mod" "$work/dangling"
ln "$work/game/models/gta3.img" "$work/hardlink.img"
cp -a "$work/game" "$work/game.before"
cp -a "$work/edited" "$work/edited.before"
for out in "$work/game/models/gta3.img" "$work/edited/fonts.txd" "$work/game/MODELS/GTA3.IMG" \
    "$work/link/models/gta3.img" "$work/edited/../game/models/gta3.dir" "$work/dangling" "$work/hardlink.img" \
    "$work/game" "$work/edited/"; do
    "$exe" make "$work/game" "$work/edited" -o "$out" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 2 ] || { cat "$work/out" "$work/err"; fail "make -o $out exited $status, expected 2"; }
    grep -q "nothing was written" "$work/err" || { cat "$work/err"; fail "make -o $out: no reason"; }
    diff -r "$work/game" "$work/game.before" >/dev/null || fail "make -o $out changed the original folder"
    diff -r "$work/edited" "$work/edited.before" >/dev/null || fail "make -o $out changed the edited folder"
done
[ -e "$work/game/new.GTA3_Mod" ] && fail "make followed a dangling link into the original folder"

# No texture differs: no mod, exit 1, an existing output left alone.
printf 'keep me' >"$work/kept.GTA3_Mod"
"$exe" make "$work/game" "$work/game.before" -o "$work/kept.GTA3_Mod" >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 1 ] || fail "make of two equal folders exited $status, expected 1"
grep -qF "no texture differs: no mod written" "$work/err" || { cat "$work/err"; fail "no texture differs: not said"; }
[ "$(cat "$work/kept.GTA3_Mod")" = "keep me" ] || fail "make of two equal folders wrote the output"

# A change that cannot travel: exit 1, the mod still written.
printf 'x' >>"$work/edited/txd/hud.txd"
rm -f "$work/made.GTA3_Mod"
"$exe" make "$work/game" "$work/edited" -o "$work/made.GTA3_Mod" >"$work/out"
[ $? = 1 ] || fail "make with an untravelled change should exit 1"
grep -q "^cannot travel: txd\\\\hud.txd: " "$work/out" || { cat "$work/out"; fail "no report"; }
[ -s "$work/made.GTA3_Mod" ] || fail "mod not written"

"$exe" make "$work/game" "$work/nowhere" -o "$work/x.GTA3_Mod" 2>"$work/err"
[ $? = 2 ] || fail "a missing folder should exit 2"
grep -qxF "gta3patch make: $work/nowhere: no such folder" "$work/err" || { cat "$work/err"; fail "missing folder"; }
"$exe" make "$work/game/txd/hud.txd" "$work/edited" -o "$work/x.GTA3_Mod" 2>"$work/err"
[ $? = 2 ] || fail "a file given as a folder should exit 2"
grep -qxF "gta3patch make: $work/game/txd/hud.txd: not a folder" "$work/err" || { cat "$work/err"; fail "not a folder"; }
"$exe" make "$work/game" "$work/edited" -o "$work/x.GTA3_Mod" --method zip 2>/dev/null
[ $? = 2 ] || fail "an unknown method should exit 2"

# pack, list, expand.
printf 'hello hello hello hello' >"$work/a.txt"
head -c 20000 /dev/urandom >"$work/noise.bin"
"$exe" pack -o "$work/p.GTA3_Mod" "$work/a.txt" "$work/noise.bin" >/dev/null || fail "pack failed"
"$exe" list "$work/p.GTA3_Mod" | grep -q "^a.txt  *4 LH5" || fail "list: a.txt is not LH5"
"$exe" list "$work/p.GTA3_Mod" | grep -q "^noise.bin  *0 NON" || fail "list: noise is not stored"
"$exe" expand "$work/p.GTA3_Mod" A.TXT | cmp -s - "$work/a.txt" || fail "expand a.txt"
"$exe" pack -o "$work/k.GTA3_Mod" --method lzh --key -77 "$work/a.txt" >/dev/null || fail "pack --key failed"
"$exe" list "$work/k.GTA3_Mod" | grep -q "enciphered" || fail "not enciphered"
"$exe" expand "$work/k.GTA3_Mod" a.txt --key -77 | cmp -s - "$work/a.txt" || fail "expand with the key"
"$exe" expand "$work/k.GTA3_Mod" a.txt >/dev/null 2>&1 && fail "expand without the key should fail"
# pack onto one of its inputs, by any name: exit 2, the input as it was.
ln "$work/a.txt" "$work/a.hard"
ln -s "$work/a.txt" "$work/a.link"
mkdir "$work/sub"
cp "$work/a.txt" "$work/a.before"
for out in "$work/a.txt" "$work/a.hard" "$work/a.link" "$work/sub/../a.txt"; do
    "$exe" pack -o "$out" "$work/noise.bin" "$work/a.txt" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 2 ] || { cat "$work/out" "$work/err"; fail "pack -o $out exited $status, expected 2"; }
    grep -q "is the input file" "$work/err" || { cat "$work/err"; fail "pack -o $out: no reason"; }
    cmp -s "$work/a.txt" "$work/a.before" || fail "pack -o $out changed its input"
done
echo "make and pack ok"
