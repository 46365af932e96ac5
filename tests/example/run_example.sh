#!/usr/bin/env bash
# Makes the example game folder and mod, applies the mod with `gta3patch
# apply` and compares the log; then lists the patched IMG with `index`.
# Usage: run_example.sh MAKE_EXAMPLE GTA3PATCH
set -u
make_example=$1
exe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$make_example" "$work" >/dev/null || exit 1
cp "$work/game/models/gta3.img" "$work/before.img"
"$exe" apply "$work/example.GTA3_Mod" --game-dir "$work/game" >"$work/log" || { echo "apply failed"; exit 1; }
expected="Let's start modding :)
Indexing txd\\hud.txd
Parsed 2 textures
Check OK, Injecting hud.txd/radar  - OK!
--> Skipping:  not found : hud.txd/compass
Indexing models\\gta3.dir
Parsed 5 textures
Check OK, Injecting generic.txd/road  - OK!
Check OK, Injecting generic.txd/sign  - OK!
Check OK, Injecting particle.txd/smoke  - OK!"
if [ "$(cat "$work/log")" != "$expected" ]; then
    echo "unexpected log:"
    cat "$work/log"
    exit 1
fi
cmp -s "$work/before.img" "$work/game/models/gta3.img" && { echo "the IMG archive did not change"; exit 1; }
[ "$(stat -c %s "$work/before.img")" = "$(stat -c %s "$work/game/models/gta3.img")" ] || { echo "length changed"; exit 1; }
"$exe" index "$work/game/models/gta3.dir" >"$work/index" || { echo "index failed"; exit 1; }
grep -q "particle.txd.smoke" "$work/index" && grep -q "^5 textures in 3 entries" "$work/index" || {
    echo "unexpected index:"
    cat "$work/index"
    exit 1
}
echo "example ok"
