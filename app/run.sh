#!/usr/bin/env bash
# Builds and starts the window on a fresh copy of the example: the example
# game folder with the example mod in it, as players keep their mods
# ($BUILD_DIR/example/game, BUILD_DIR defaults to build). Without a display
# (no DISPLAY or WAYLAND_DISPLAY: a server, CI) it applies the same mod with
# `gta3patch apply` instead, prints the log and says how to open the window.
# Expects the build's packages to be installed (tools/deps.sh run).
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${BUILD_DIR:-build}")
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target gta3patch gta3patch-gui make_example >/dev/null

game="$build/example/game"
rm -rf "$build/example"
"$build/tests/make_example" "$build/example" >/dev/null
mv "$build/example/example.GTA3_Mod" "$game/"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting the window: press \"Seled mod and start patching\" and pick"
    echo "  $game/example.GTA3_Mod"
    cd "$game"  # the dialog opens in the current folder
    exec "$build/app/gta3patch-gui"
fi

echo "No display: applying the example mod with gta3patch apply instead."
echo "The log:"
"$build/cli/gta3patch" apply "$game/example.GTA3_Mod"
echo
echo "To open the window, run app/run.sh again on a desktop session (or with"
echo "DISPLAY set), then pick $game/example.GTA3_Mod in its dialog."
