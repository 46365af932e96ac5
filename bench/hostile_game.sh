#!/usr/bin/env bash
# Time and peak memory of `index`, `show`, `make` and a dry run on the
# hostile game folders of tests/example/make_hostile_game (about 100 KB,
# 1,600 directory entries onto one TXD of 370 textures, or onto overlapping
# ranges), on a sparse 4 GB directory file, and of `show` of a 1 KB mod whose
# 20 records name one 4096x4096 texture. Each line: wall-clock seconds, peak
# memory (GNU time's %M) and the command. Target: each under 10 s and 256 MB
# (tests/example/hostile_game.sh checks the memory and the refusals).
#
# usage: bench/hostile_game.sh [BUILD_DIR]
#   BUILD_DIR  a configured build folder with tests on (default: build);
#              gta3patch and make_hostile_game are built in it
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
cmake --build "$build" -j2 --target gta3patch make_hostile_game >/dev/null
exe=$build/cli/gta3patch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/make_hostile_game" "$work"
mkdir -p "$work/sparse/models"
truncate -s 4G "$work/sparse/models/gta3.dir"
: >"$work/sparse/models/gta3.img"
for game in repeat overlap; do
    cp -r "$work/$game" "$work/$game-edited"
    printf '\377' | dd of="$work/$game-edited/models/gta3.img" bs=1 seek=200 conv=notrunc status=none
done

run() {
    /usr/bin/time -f '%e s  %M KB' -o "$work/time" "$@" >/dev/null 2>&1 || true
    printf '%-16s  %s\n' "$(tail -n 1 "$work/time")" "${*#"$exe" }" | sed "s|$work/||g"
}
for game in repeat overlap; do
    run "$exe" index "$work/$game/models/gta3.dir"
    run "$exe" show "$work/$game/models/gta3.dir" -o "$work/sheet"
    run "$exe" make "$work/$game" "$work/$game-edited" -o "$work/made.GTA3_Mod"
    run "$exe" apply "$work/big.GTA3_Mod" --game-dir "$work/$game" --dry-run
    run "$exe" show "$work/big.GTA3_Mod" --game-dir "$work/$game" -o "$work/sheet-$game"
done
run "$exe" index "$work/sparse/models/gta3.dir"
run "$exe" apply "$work/big.GTA3_Mod" --game-dir "$work/sparse" --dry-run
run "$exe" show "$work/big.GTA3_Mod" -o "$work/sheet-mod"
