#!/usr/bin/env bash
# gta3patch export and make --pictures at the scale of GTA3.
#
# patch_game_tool writes the bench game folder (gta3.dir/gta3.img with
# 5,000 entries and about 15,000 textures, plus lone TXD files), once. Then,
# RUNS rounds each, taking turns:
#   - gta3patch export GAME -o PICTURES      every texture as a PNG, with the
#     index file, safe names and hashes
#   - picture_floor_tool GAME FLOOR ...      the floor: the same textures
#     found by the patch run's index, decoded and written as the same PNGs
#     (libpng, the same zlib level), in one loop
# and, after draw_picture has edited 1,500 of the exported pictures (every
# tenth; of them the 8-bit ones saved as RGBA, so that they are quantized):
#   - gta3patch make --pictures PICTURES GAME -o MOD
# Times are the best wall-clock time of the rounds (with the processor time
# of the best round by that measure); peak memory is the largest maximum
# resident set size (GNU time's %M).
#
# usage: bench/pictures.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  build folder; configured with -DGTA3_BUILD_BENCH=ON if it has
#              no build yet (default: build-pbench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-pbench}
runs=${2:-3}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DGTA3_BUILD_GUI=OFF -DGTA3_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j2 --target gta3patch patch_game_tool picture_floor_tool draw_picture >/dev/null
patcher=$build/cli/gta3patch
generator=$build/bench/patch_game_tool
floor=$build/bench/picture_floor_tool
draw=$build/tests/draw_picture
for program in "$patcher" "$generator" "$floor" "$draw"; do
    [ -x "$program" ] || { echo "missing $program: configure $build with -DGTA3_BUILD_BENCH=ON" >&2; exit 1; }
done
[ -x /usr/bin/time ] || apt-get install -y time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" "$work/gen" >/dev/null
game=$work/gen/game
gamefiles=()
while IFS= read -r file; do
    gamefiles+=("$file")
done < <(cd "$game" && find . -iname '*.dir' -o -iname '*.txd' | sed 's|^\./||; s|/|\\|g' | sort)

# measure NAME COMMAND...: appends "NAME wall cpu peak_kb" to $work/times.
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
    read -r wall user sys peak <"$work/time"
    echo "$name $wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $peak" >>"$work/times"
}

for round in $(seq "$runs"); do
    rm -rf "$work/pictures" "$work/floor"
    measure export "$patcher" export "$game" -o "$work/pictures"
    measure floor "$floor" "$game" "$work/floor" "${gamefiles[@]}"
done
exported=$(find "$work/pictures" -name '*.png' | wc -l)
floored=$(find "$work/floor" -name '*.png' | wc -l)

# 1,500 edited pictures: every tenth picture line of the index file.
awk -F'\t' 'NR > 2 && $9 != "-" && $10 == "travels" && ++n % 10 == 0 { print $9 "\t" $4 }' \
    "$work/pictures/gta3patch-pictures.txt" | head -n 1500 >"$work/edited"
while IFS=$'\t' read -r picture kind; do
    if [[ $kind == 8-bit* ]]; then "$draw" "$work/pictures/$picture" --rgba; else "$draw" "$work/pictures/$picture"; fi
done <"$work/edited"
for round in $(seq "$runs"); do
    rm -f "$work/mine.GTA3_Mod"
    measure make "$patcher" make --pictures "$work/pictures" "$game" -o "$work/mine.GTA3_Mod"
done
records=$("$patcher" list "$work/mine.GTA3_Mod" | grep -c '_' || true)

best() { awk -v n="$1" '$1 == n' "$work/times" | sort -k2 -g | head -n 1; }
peak() { awk -v n="$1" '$1 == n { if ($4 > m) m = $4 } END { printf "%.1f", m / 1024 }' "$work/times"; }
read -r _ export_wall export_cpu _ < <(best export)
read -r _ floor_wall floor_cpu _ < <(best floor)
read -r _ make_wall make_cpu _ < <(best make)
echo "export: $exported pictures; floor: $floored pictures"
echo "export:          ${export_wall} s wall, ${export_cpu} s processor; peak $(peak export) MB"
echo "floor:           ${floor_wall} s wall, ${floor_cpu} s processor; peak $(peak floor) MB"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "export / floor:  $(ratio "$export_wall" "$floor_wall")x wall, $(ratio "$export_cpu" "$floor_cpu")x processor"
echo "make --pictures: $(wc -l <"$work/edited") edited pictures, $records entries in the mod; ${make_wall} s wall, ${make_cpu} s processor; peak $(peak make) MB"
