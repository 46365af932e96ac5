#!/usr/bin/env bash
# A whole patch run at the scale of GTA3 against its floor, in one run.
#
# patch_game_tool writes a game folder (gta3.dir/gta3.img with 5,000 entries,
# 1,500 TXDs and about 15,000 textures, plus lone TXD files in models/ and
# txd/) and a mod of 1,500 LH5-coded replacements, once. Then, each on a
# fresh copy of the game folder, taking turns, RUNS rounds:
#   - gta3patch apply MOD --game-dir COPY     the patch run, keeping its undo
#     journal (old bytes flushed before each batch is written, game files
#     flushed at the end)
#   - gta3patch apply --no-undo ...           the patch run without journal
#   - patch_floor_tool MOD COPY               the plain floor: the mod read
#     once, the manifest and each injected replacement expanded once, the
#     bytes written at their offsets (known beforehand; no index, no checks)
#   - patch_floor_tool --durable MOD COPY     the durable floor: the same, plus
#     the old bytes of every range read and written to one file, flushed
#     (fdatasync) before the first write, and each written game file flushed
#     at the end: the least any run that survives a crash must do
# Times are the best wall-clock time of the runs (the processor time, user +
# system, of the best run by that measure is printed too, as it suffers less
# from other load on the machine); peak memory is the largest maximum
# resident set size (GNU time's %M) of the patch runs. The journaled run is
# measured against the durable floor, the --no-undo run against the plain
# one. The game files the last patch runs leave must equal those the last
# floor runs leave, byte for byte, and every replacement must have been
# injected; otherwise the script fails.
#
# usage: bench/patch_run.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  build folder; configured with -DGTA3_BUILD_BENCH=ON if it has
#              no build yet (default: build-pbench); the three programs
#              are built in it
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-pbench}
runs=${2:-5}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DGTA3_BUILD_GUI=OFF -DGTA3_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j2 --target gta3patch patch_game_tool patch_floor_tool >/dev/null
patcher=$build/cli/gta3patch
generator=$build/bench/patch_game_tool
floor=$build/bench/patch_floor_tool
for program in "$patcher" "$generator" "$floor"; do
    [ -x "$program" ] || { echo "missing $program: configure $build with -DGTA3_BUILD_BENCH=ON" >&2; exit 1; }
done
[ -x /usr/bin/time ] || apt-get install -y time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$generator" "$work/gen"
mod=$work/gen/mod.GTA3_Mod
expected=$(wc -l <"$work/gen/floor.tsv")

now() { date +%s%N; }

# fresh_copy DIR: DIR becomes a copy of the generated game folder, on disk.
fresh_copy() {
    rm -rf "$1"
    cp -r "$work/gen/game" "$1"
    sync
}

# Each run under GNU time, which leaves "maximum-RSS-KB user-s system-s" in
# $work/usage.
apply_run() { /usr/bin/time -f "%M %U %S" -o "$work/usage" "$patcher" apply "$mod" --game-dir "$1" >"$work/apply.log"; }
plain_run() {
    /usr/bin/time -f "%M %U %S" -o "$work/usage" "$patcher" apply --no-undo "$mod" --game-dir "$1" >"$work/plain.log"
}
floor_run() { /usr/bin/time -f "%M %U %S" -o "$work/usage" "$floor" "$mod" "$1"; }
durable_run() { /usr/bin/time -f "%M %U %S" -o "$work/usage" "$floor" --durable "$mod" "$1"; }

# One round runs each of the four once, on a fresh copy in $work/NAME; the
# rounds repeat $runs times. Taking turns, the four meet the same load from
# whatever else the machine does. Per NAME: best_ns (best wall-clock),
# best_cpu (least user + system seconds) and peak_kb (largest maximum RSS).
declare -A best_ns best_cpu peak_kb
names=(apply plain floor durable)
declare -A runner=([apply]=apply_run [plain]=plain_run [floor]=floor_run [durable]=durable_run)
for _ in $(seq "$runs"); do
    for name in "${names[@]}"; do
        fresh_copy "$work/$name"
        t0=$(now)
        "${runner[$name]}" "$work/$name" || { echo "$name run failed" >&2; exit 1; }
        t1=$(now)
        if [ -z "${best_ns[$name]:-}" ] || [ $((t1 - t0)) -lt "${best_ns[$name]}" ]; then best_ns[$name]=$((t1 - t0)); fi
        read -r kb user system < <(tail -n 1 "$work/usage")
        if [ "$kb" -gt "${peak_kb[$name]:-0}" ]; then peak_kb[$name]=$kb; fi
        best_cpu[$name]=$(awk -v b="${best_cpu[$name]:-}" -v c="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" \
            'BEGIN { print (b == "" || c < b) ? c : b }')
    done
done
apply_ns=${best_ns[apply]} apply_cpu=${best_cpu[apply]} apply_kb=${peak_kb[apply]}
plain_ns=${best_ns[plain]} plain_cpu=${best_cpu[plain]} plain_kb=${peak_kb[plain]}
floor_ns=${best_ns[floor]} floor_cpu=${best_cpu[floor]} floor_kb=${peak_kb[floor]}
durable_ns=${best_ns[durable]} durable_cpu=${best_cpu[durable]}

injected=$(grep -c -- " - OK!$" "$work/apply.log" || true)
if [ "$injected" -ne "$expected" ]; then
    echo "the patch run injected $injected textures, the floor $expected" >&2
    exit 1
fi
if ! diff -r -q -x gta3patch-undo "$work/apply" "$work/floor" >&2 || ! diff -r -q "$work/plain" "$work/floor" >&2 ||
    ! diff -r -q -x gta3patch-undo "$work/durable" "$work/floor" >&2; then
    echo "FAILED: the patch run and the floor leave different game files" >&2
    exit 1
fi
if diff -r -q "$work/gen/game" "$work/apply" >/dev/null; then
    echo "FAILED: the patch run changed nothing" >&2
    exit 1
fi

awk -v runs="$runs" -v n="$expected" -v an="$apply_ns" -v fn="$floor_ns" -v dn="$durable_ns" -v ak="$apply_kb" \
    -v fk="$floor_kb" -v ac="$apply_cpu" -v fc="$floor_cpu" -v dc="$durable_cpu" -v pn="$plain_ns" -v pc="$plain_cpu" \
    -v pk="$plain_kb" 'BEGIN {
    printf "%d textures injected, same game files as the floors; best of %d runs each\n", n, runs
    printf "journaled run: %.3f s, durable floor: %.3f s, ratio: %.2f (target <= 1.3)\n", an / 1e9, dn / 1e9, an / dn
    printf "--no-undo run: %.3f s, plain floor: %.3f s, ratio: %.2f (target <= 1.2)\n", pn / 1e9, fn / 1e9, pn / fn
    printf "processor time (user + system): journaled %.2f s, durable floor %.2f s, --no-undo %.2f s, plain floor %.2f s, ratios %.2f and %.2f\n",
        ac, dc, pc, fc, (dc > 0 ? ac / dc : 0), (fc > 0 ? pc / fc : 0)
    printf "peak memory: journaled %.1f MB, --no-undo %.1f MB (target < 64 MB); plain floor: %.1f MB\n", ak / 1024, pk / 1024, fk / 1024
}'
