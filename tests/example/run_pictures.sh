#!/usr/bin/env bash
# gta3patch export and make --pictures end to end on the example game:
# unedited pictures make no mod (exit 1); edited ones (one indexed, one
# saved as RGBA, a 32-bit and a 16-bit one) make a mod that apply writes and
# undo takes back byte for byte; a picture of another size is named (exit
# 1, the rest still written); an OUTDIR inside the game folder and outputs
# inside the folders read are refused (exit 2), as are wrong arguments.
# Usage: run_pictures.sh MAKE_EXAMPLE GTA3PATCH DRAW_PICTURE
set -u
make_example=$1
exe=$2
draw=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
expect() {  # expect STATUS command...: runs it, output in $work/out and $work/err
    local want=$1
    shift
    "$@" >"$work/out" 2>"$work/err"
    local status=$?
    [ "$status" = "$want" ] || { cat "$work/out" "$work/err"; fail "$* exited $status, expected $want"; }
}

"$make_example" "$work" >/dev/null || fail "make_example failed"
pics=$work/pictures
expect 0 "$exe" export "$work/game" -o "$pics"
grep -qx "7 pictures of 7 textures from 2 game files in $pics; 0 cannot travel" "$work/out" || { cat "$work/out"; fail "export summary"; }

expect 1 "$exe" make --pictures "$pics" "$work/game" -o "$work/none.GTA3_Mod"
grep -q "no picture differs: no mod written" "$work/err" || { cat "$work/err"; fail "no-edit message"; }
[ -e "$work/none.GTA3_Mod" ] && fail "a mod was written with no picture edited"

# One game file alone, named as a manifest names it.
expect 0 "$exe" export "$work/game/txd/hud.txd" -o "$work/one"
grep -q "^txd\\\\hud.txd	hud.txd	radar	" "$work/one/gta3patch-pictures.txt" || fail "a lone TXD's index line"

"$draw" "$pics/txd/hud.txd/radar.png" || fail "draw radar"
"$draw" "$pics/models/gta3.dir/generic.txd/sign.png" --rgba || fail "draw sign"
"$draw" "$pics/models/gta3.dir/generic.txd/road.png" || fail "draw road"
"$draw" "$pics/models/gta3.dir/generic.txd/kerb.png" || fail "draw kerb"
expect 0 "$exe" make --pictures "$pics" "$work/game" -o "$work/mine.GTA3_Mod"
grep -q "4 textures from 4 edited pictures (7 pictures compared); 0 pictures could not travel" "$work/out" || { cat "$work/out"; fail "make summary"; }

cp -r "$work/game" "$work/player"
expect 0 "$exe" apply "$work/mine.GTA3_Mod" --game-dir "$work/player"
[ "$(grep -c ' - OK!$' "$work/out")" = 4 ] || { cat "$work/out"; fail "apply wrote other than 4 textures"; }
# Made again from the player's game, whose textures now decode to the
# pictures as drawn (32-bit exactly, 8-bit ones of at most 256 colours too):
# only the kerb's band, rounded to 16 bits, still differs.
expect 0 "$exe" make --pictures "$pics" "$work/player" -o "$work/again.GTA3_Mod"
grep -q "^$work/again.GTA3_Mod: 1 texture from 4 edited pictures" "$work/out" || { cat "$work/out"; fail "made again"; }
expect 0 "$exe" undo --game-dir "$work/player"
diff -r -x gta3patch-undo "$work/player" "$work/game" >/dev/null || fail "undo did not give the game back byte for byte"

# A picture of another size: named, exit 1, the rest still written.
cp "$pics/txd/hud.txd/radar.png" "$pics/models/gta3.dir/particle.txd/smoke.png"
expect 1 "$exe" make --pictures "$pics" "$work/game" -o "$work/some.GTA3_Mod"
grep -qx 'cannot travel: models\\gta3.dir: particle.txd/smoke: the picture is 32x32, the texture 8x8' "$work/out" || { cat "$work/out"; fail "size line"; }
[ -s "$work/some.GTA3_Mod" ] || fail "no mod written with the rest"

# Refusals: exit 2, nothing written.
expect 2 "$exe" export "$work/game" -o "$work/game/models/pictures"
[ -e "$work/game/models/pictures" ] && fail "export wrote inside the game folder"
expect 2 "$exe" make --pictures "$pics" "$work/game" -o "$work/game/x.GTA3_Mod"
expect 2 "$exe" make --pictures "$pics" "$work/game" -o "$pics/x.GTA3_Mod"
expect 2 "$exe" make --pictures "$pics" -o "$work/x.GTA3_Mod"
expect 2 "$exe" make --pictures "$pics" "$work/game" "$work/game" -o "$work/x.GTA3_Mod"
expect 2 "$exe" make "$work/game" "$work/game" --dither -o "$work/x.GTA3_Mod"
expect 2 "$exe" export "$work/nothing" -o "$work/x"
expect 2 "$exe" export "$work/game/models/gta3.img" -o "$work/x"
grep -q "pass its directory file instead" "$work/err" || { cat "$work/err"; fail "export of an .img"; }
# An index file that is none: exit 1 with its reason.
echo "hello" >"$work/pictures/gta3patch-pictures.txt"
expect 1 "$exe" make --pictures "$pics" "$work/game" -o "$work/x.GTA3_Mod"
grep -q "^EPictureIndexError: " "$work/err" || { cat "$work/err"; fail "index file error"; }
echo "pictures_cli: ok"
