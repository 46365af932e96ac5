#!/usr/bin/env bash
# Takes the picture of a texture sheet in docs/seeing-textures.md: the example mod shown with
# the example game beside it, as headless Chromium draws the page.
# Usage: sheet/screenshot.sh [BUILD_DIR] [OUT_PNG]   (defaults: build, docs/sheet.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/sheet.png}
cmake --build "$build" -j2 --target gta3patch make_example >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/make_example" "$work" >/dev/null
"$build/cli/gta3patch" show "$work/example.GTA3_Mod" --game-dir "$work/game" -o "$work/sheet"
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/profile" \
    --screenshot="$PWD/$out" --window-size=1000,760 "file://$work/sheet/index.html" >/dev/null 2>&1
echo "$out"
