#!/usr/bin/env bash
# history and undo --run among many runs of one game folder.
#
# Applies the three stacking mods of make_example --several in turn RUNS
# times over (RUNS runs in all, default 1000) to the example game, then
# measures, with GNU time (wall clock and peak resident memory):
#   - gta3patch history          every run's line, newest first
#   - gta3patch history --run 1  run 1's textures against every later run
#   - gta3patch undo --run 1     the oldest run taken back from under all the
#                                later ones (it reads their range tables)
# usage: bench/history_runs.sh [BUILD_DIR] [RUNS]   (BUILD_DIR default: build,
# holding cli/gta3patch and tests/make_example)
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-1000}
exe=$build/cli/gta3patch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/make_example" "$work" --several >/dev/null
mods=(Roads Signs Night)
for i in $(seq "$runs"); do
    "$exe" apply "$work/${mods[$((i % 3))]}.GTA3_Mod" --game-dir "$work/game" >/dev/null 2>&1
done
echo "$runs runs; journal folder: $(du -sh "$work/game/gta3patch-undo" | cut -f1)"
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e s, %M KB peak" -o "$work/time" "$exe" "$@" --game-dir "$work/game" >"$work/out" 2>&1 || true
    printf '%-22s %s (%s lines)\n' "$name" "$(cat "$work/time")" "$(wc -l <"$work/out")"
}
measure "history" history
measure "history --run 1" history --run 1
measure "undo --run 1" undo --run 1
tail -n 2 "$work/out"
