#!/usr/bin/env bash
# Takes docs/window.png: the window right after a run of a mod, on a virtual
# X display (Xvfb, 96 dpi); then docs/window-menu.png, the same window with
# its Game menu open, and docs/applied.png, its "Mods applied here" window. When icewm is installed it draws the window's
# frame and caption bar; without a window manager the picture shows the
# client area only.
#
# Usage: app/screenshot.sh [MODFILE [OUTPUT.png]]
# The two other pictures go beside OUTPUT.png.
# Without MODFILE it makes the example mod and game folder (make_example) in a
# temporary folder and puts the mod in the game folder, where players keep
# it. The run patches the game files beside MODFILE, as the window would.
# Builds in $BUILD_DIR (default: build). Needs the Debian packages xvfb and
# xauth; icewm is optional.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${2:-docs/window.png}")
menu=$(dirname "$out")/window-menu.png
applied=$(dirname "$out")/applied.png
command -v xvfb-run >/dev/null || { echo "xvfb-run not found: apt-get install xvfb xauth" >&2; exit 1; }

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target gta3patch-gui-shot make_example >/dev/null
shot=$(realpath "$build/app/gta3patch-gui-shot")
mkdir -p "$(dirname "$out")"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
if [ $# -ge 1 ]; then
    mod=$(realpath "$1")
else
    "$build/tests/make_example" "$home/example" >/dev/null
    mv "$home/example/example.GTA3_Mod" "$home/example/game/"
    mod="$home/example/game/example.GTA3_Mod"
fi

# A home of its own for the window manager: a caption font the size of the
# window's own, so the whole caption shows.
mkdir -p "$home/.icewm"
cat >"$home/.icewm/preferences" <<'PREFS'
TitleFontNameXft="sans-serif:size=8"
ShowTaskBar=0
PREFS

HOME="$home" XDG_RUNTIME_DIR="$home" xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
    if command -v icewm >/dev/null; then icewm >/dev/null 2>&1 & sleep 1; fi
    "$0" "$1" "$2" "$3" "$4"' "$shot" "$mod" "$out" "$menu" "$applied"
echo "wrote $out, $menu and $applied"
