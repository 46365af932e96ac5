#!/usr/bin/env bash
# Builds the Windows programs and their tests with MinGW-w64 (tools/
# build-windows.sh --tests) and runs them under Wine: the library suites, the
# shared codec and patch vectors through gta3patch.exe, the texture sheets,
# and the window, driven by another Win32 program on a virtual X display,
# which leaves the window's picture in build-windows/window-win32.png; then
# the installer, installed and uninstalled in a Wine folder of its own
# (packaging/windows/test-installer.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

build=$PWD/build-windows
# A Wine folder of the build's own; no Mono or Gecko asked for.
export WINEPREFIX=$build/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

run_tests() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "== making the Wine folder"
        wineboot --init
        wineserver -w
    fi
    # Temporary folders as short as /tmp's: test names must fit the
    # manifest's 40-byte fields. T: is /tmp.
    ln -sfn /tmp "$WINEPREFIX/dosdevices/t:"
    # One Wine server for every program of the run; its services are started
    # here, away from the tests' output pipes, which they would keep open.
    wineserver -p
    trap 'wineserver -k 2>/dev/null || true' EXIT
    for name in TEMP TMP; do
        wine reg add 'HKCU\Environment' /v $name /t REG_EXPAND_SZ /d 'T:\' /f
    done </dev/null >/dev/null 2>&1
    echo "== tests under Wine: $(wine --version)"
    local status=0
    ctest --test-dir "$build" --output-on-failure -j2 || status=1
    packaging/windows/test-installer.sh "$build" || status=1
    return $status
}

# The tests run on a virtual X display: this script again, inside xvfb-run.
if [ "${1:-}" = --on-display ]; then
    run_tests
    exit
fi
tools/build-windows.sh --tests
xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-display
