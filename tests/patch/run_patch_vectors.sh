#!/usr/bin/env bash
# Runs every whole-run vector through `gta3patch apply` on a fresh copy of its
# game tree and compares standard output, the exit code and the tree after
# the run (see the vectors' README).
# Usage: run_patch_vectors.sh GTA3PATCH VECTOR_DIR [RUNNER...]
# RUNNER, if given, starts the program (wine for gta3patch.exe).
set -u
export LC_ALL=C
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(cd "$2" && pwd)
shift 2
runner=("$@")
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# The skip lines a record whose write would leave its place must not be.
other_skips=("--> Skipping: Sizes do not match: " "--> Skipping : Names do not match: "
             "--> Skipping:  not found : " "--> Skipping: Compression error at image ")

# prefix_line GOT: 0 when GOT is an acceptable "write would run past" line.
prefix_line() {
    case "$1" in "--> Skipping"*) ;; *) return 1 ;; esac
    local p
    for p in "${other_skips[@]}"; do
        case "$1" in "$p"*) return 1 ;; esac
    done
    # the plain line of a record whose game file is not open: "--> Skipping txd/texture"
    [[ "$1" =~ ^"--> Skipping "[^\ ]*/[^\ ]*$ ]] && return 1
    return 0
}

compare_log() {  # expected.log, output, prefix line numbers
    local -a want got
    mapfile -t want <"$1"
    mapfile -t got <"$2"
    local prefixes=",${3//[ ;]/,},"
    if [ ${#want[@]} != ${#got[@]} ]; then
        echo "  log: ${#got[@]} lines, expected ${#want[@]}"
    fi
    local i n=$(( ${#want[@]} > ${#got[@]} ? ${#want[@]} : ${#got[@]} ))
    for ((i = 0; i < n; i++)); do
        if [[ "$prefixes" == *",$((i + 1)),"* ]]; then
            prefix_line "${got[i]-}" || echo "  log line $((i + 1)): '${got[i]-}' is no acceptable skip line"
        elif [ "${want[i]-<none>}" != "${got[i]-<none>}" ]; then
            echo "  log line $((i + 1)): got '${got[i]-<none>}', expected '${want[i]-<none>}'"
        fi
    done
}

# The files under DIR, leaving out the undo journal.
game_files() { (cd "$1" && find . -type d -name gta3patch-undo -prune -o -type f -print | sort); }

compare_tree() {  # scenario folder, run tree
    local game="$1/game" expected="$1/expected" tree="$2" f
    if ! diff <(game_files "$game") <(game_files "$tree") >/dev/null; then
        echo "  files appeared or vanished:"
        diff <(game_files "$game") <(game_files "$tree") | sed 's/^/    /'
    fi
    while IFS= read -r f; do
        [ -f "$tree/$f" ] || continue
        if [ "$(stat -c %s "$game/$f")" != "$(stat -c %s "$tree/$f")" ]; then
            echo "  $f changed its length"
        elif [ -f "$expected/$f" ]; then
            cmp -s "$expected/$f" "$tree/$f" || echo "  $f differs from the expected file"
        else
            cmp -s "$game/$f" "$tree/$f" || echo "  $f changed"
        fi
    done < <(cd "$game" && find . -type f | sed 's|^\./||')
}

passed=0 failed=0
while IFS=$'\t' read -r scenario game_dir exit_expected prefix_lines _; do
    [ "$scenario" = scenario ] && continue
    tree="$work/$scenario"
    mkdir -p "$tree"
    cp -R "$dir/$scenario/game/." "$tree/"
    chmod -R u+w "$tree"
    (cd / && "${runner[@]}" "$exe" apply "$dir/$scenario/mod.GTA3_Mod" --game-dir "$tree/$game_dir") \
        >"$work/$scenario.out" 2>"$work/$scenario.err"
    code=$?
    [ "$prefix_lines" = - ] && prefix_lines=
    report=$(
        [ "$code" = "$exit_expected" ] || echo "  exit $code, expected $exit_expected; stderr: $(head -c 300 "$work/$scenario.err")"
        compare_log "$dir/$scenario/expected.log" "$work/$scenario.out" "$prefix_lines"
        compare_tree "$dir/$scenario" "$tree"
    )
    if [ -z "$report" ]; then
        passed=$((passed + 1))
        echo "ok   $scenario"
    else
        failed=$((failed + 1))
        echo "FAIL $scenario"
        echo "$report"
    fi
done <"$dir/manifest.tsv"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
