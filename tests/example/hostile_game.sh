#!/usr/bin/env bash
# Game folders of about 100 KB whose directories list far more than their
# bytes hold (make_hostile_game): `index`, `show`, `make` and a dry run stay
# under 256 MB of peak memory each and refuse the directory with "Error
# parsing" and the reason; an IMG directory file over the entry bound (a
# sparse 4 GB file) is refused the same way before its entries are read; the
# sheet of a mod whose 20 records name one large entry writes its picture
# once (its memory, a 4096x4096 picture's, is not held to the bound: under
# AddressSanitizer it passes it). Memory only: timings belong to
# bench/hostile_game.sh.
# Usage: hostile_game.sh MAKE_HOSTILE_GAME GTA3PATCH
set -u
make_hostile=$(realpath "$1")
exe=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
limit_kb=262144

"$make_hostile" "$work" || fail "make_hostile_game failed"

# Runs a command: its standard output in $work/out, its standard error in
# $work/err, its exit code in $rc.
run() {
    "$@" >"$work/out" 2>"$work/err"
    rc=$?
}
# The same under /usr/bin/time; fails past the limit.
measure() {
    /usr/bin/time -f %M -o "$work/mem" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    local kb
    kb=$(tail -n 1 "$work/mem")
    [ "$kb" -lt "$limit_kb" ] 2>/dev/null || fail "$*: peak $kb KB"
}
refused() {
    [ "$rc" = 1 ] || fail "$1: exit $rc, not 1"
    grep -q "^Error parsing .*: EIndexLimit: .*$2" "$work/err" || fail "$1: $(cat "$work/err")"
}

for game in repeat overlap; do
    dir=$work/$game
    measure "$exe" index "$dir/models/gta3.dir"
    refused "index $game" "overlap or repeat"
    measure "$exe" show "$dir/models/gta3.dir" -o "$work/sheet-$game"
    refused "show $game" "overlap or repeat"
    measure "$exe" apply "$work/big.GTA3_Mod" --game-dir "$dir" --dry-run
    grep -q '^Error parsing models\\gta3.dir$' "$work/out" || fail "dry run $game: $(cat "$work/out")"
    grep -q 'overlap or repeat' "$work/err" || fail "dry run $game: no reason: $(cat "$work/err")"
    # The edited side differs in one byte of a texture.
    cp -r "$dir" "$dir-edited"
    printf '\377' | dd of="$dir-edited/models/gta3.img" bs=1 seek=200 conv=notrunc status=none
    measure "$exe" make "$dir" "$dir-edited" -o "$work/$game.GTA3_Mod"
    [ "$rc" = 1 ] && grep -q 'overlap or repeat' "$work/err" || fail "make $game: exit $rc: $(cat "$work/err")"
    run "$exe" show "$work/big.GTA3_Mod" --game-dir "$dir" -o "$work/big-$game"
    [ "$rc" = 0 ] || fail "show of the mod with $game: exit $rc: $(cat "$work/err")"
    pictures=$(cd "$work/big-$game" && ls -1 -- *.png)
    [ "$pictures" = "001-after-t0.png" ] || fail "show of the mod with $game wrote: $pictures"
    [ "$(grep -c '001-after-t0.png' "$work/big-$game/index.html")" -ge 20 ] || fail "not every row shows the picture"
done

# A sparse directory file of 4 GB: refused from its length.
mkdir -p "$work/sparse/models"
truncate -s 4G "$work/sparse/models/gta3.dir"
: >"$work/sparse/models/gta3.img"
measure "$exe" index "$work/sparse/models/gta3.dir"
refused "index of a 4 GB directory" "134217728 entries"
measure "$exe" apply "$work/big.GTA3_Mod" --game-dir "$work/sparse" --dry-run
grep -q '^Error parsing models\\gta3.dir$' "$work/out" || fail "dry run of a 4 GB directory: $(cat "$work/out")"
echo "hostile game folders ok"
