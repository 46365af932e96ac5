#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tool's main job.
# With a display: makes the example game folder and mod, puts the mod in the
# game folder and opens the window there (press "Seled mod and start
# patching" and pick example.GTA3_Mod). Without one: lists the example mod and applies it to a
# fresh copy of the example game folder with `gta3patch apply`, printing the log.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGTA3_BUILD_GUI=ON -DGTA3_BUILD_TESTS=ON >/dev/null
cmake --build build -j2 --target gta3patch gta3patch-gui make_example

example="$PWD/build/example"
rm -rf "$example"
build/tests/make_example "$example"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # Choosing a mod makes its folder the one game-file names are looked up from.
    cp "$example/example.GTA3_Mod" "$example/game/"
    echo "Opening the window in $example/game: press \"Seled mod and start patching\" and pick example.GTA3_Mod."
    cd "$example/game"
    exec "$OLDPWD/build/app/gta3patch-gui"
fi

echo "No display: applying the example mod with the command line."
echo "(On a desktop, run build/app/gta3patch-gui to use the window.)"
echo
echo "\$ gta3patch list example.GTA3_Mod"
build/cli/gta3patch list "$example/example.GTA3_Mod"
echo
echo "\$ gta3patch apply example.GTA3_Mod --game-dir game"
build/cli/gta3patch apply "$example/example.GTA3_Mod" --game-dir "$example/game"
