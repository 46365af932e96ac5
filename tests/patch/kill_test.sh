#!/usr/bin/env bash
# Kills `gta3patch apply` (SIGKILL) at a random moment on a copy of a game
# folder, in half the trials kills the `undo` that follows too, then runs
# `undo --all` and compares every game file's SHA-256 with the original's.
#
# usage: kill_test.sh GTA3PATCH COUNT GAME_DIR MODFILE
#        kill_test.sh GTA3PATCH COUNT --example MAKE_EXAMPLE
#   GAME_DIR  the game folder (the run's --game-dir); copied afresh per trial
#   --example the small game folder and mod that make_example writes
set -u
export LC_ALL=C
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
count=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$3" = --example ]; then
    "$4" "$work/example" >/dev/null || exit 1
    game=$work/example/game mod=$work/example/example.GTA3_Mod
else
    game=$(cd "$3" && pwd) mod=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
fi

# The hashes of every file under DIR but the journal.
hashes() { (cd "$1" && find . -type d -name gta3patch-undo -prune -o -type f -print0 | sort -z | xargs -0 sha256sum); }
now_us() { echo $(( $(date +%s%N) / 1000 )); }

original=$(hashes "$game")
# How long a whole run takes, to pick the moments to kill within.
cp -r "$game" "$work/timing"
t0=$(now_us)
"$exe" apply "$mod" --game-dir "$work/timing" >/dev/null 2>&1
t1=$(now_us)
"$exe" undo --game-dir "$work/timing" >/dev/null 2>&1
t2=$(now_us)
apply_us=$(( t1 - t0 + 1 )) undo_us=$(( t2 - t1 + 1 ))
rm -rf "$work/timing"

# kill_within PROGRAM_ARGS...: runs it, kills it at a random moment within
# its usual time (it may have ended by then).
kill_within() {
    local span=$1; shift
    "$exe" "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep "$(awk -v r="$RANDOM" -v s="$span" 'BEGIN { printf "%.6f", r / 32768 * s / 1e6 }')"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

failed=0
for trial in $(seq "$count"); do
    copy=$work/game
    rm -rf "$copy"
    cp -r "$game" "$copy"
    kill_within "$apply_us" apply "$mod" --game-dir "$copy"
    (( RANDOM % 2 )) && kill_within "$undo_us" undo --all --game-dir "$copy"
    if ! "$exe" undo --all --game-dir "$copy" >"$work/undo.out" 2>&1; then
        echo "trial $trial: undo failed:"; sed 's/^/    /' "$work/undo.out"
        failed=$((failed + 1))
        continue
    fi
    if [ "$(hashes "$copy")" != "$original" ]; then
        echo "trial $trial: game files differ from the original after undo:"
        diff <(echo "$original") <(hashes "$copy") | sed 's/^/    /'
        "$exe" history --game-dir "$copy" | sed 's/^/    /'
        failed=$((failed + 1))
    fi
done
echo "$count trials (apply ~${apply_us} us, undo ~${undo_us} us): $failed failed"
[ "$failed" = 0 ]
