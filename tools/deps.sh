#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, only those not yet installed.
# Usage: tools/deps.sh run|test|ci|bench|windows|windows-test
set -euo pipefail

base="g++ cmake ninja-build pkg-config libcli11-dev libpng-dev qt6-base-dev fonts-dejavu-core"
case "${1:-run}" in
    run)   wanted="$base libgtest-dev" ;;
    test)  wanted="$base libgtest-dev libgmock-dev chromium" ;;
    ci)    wanted="$base libgtest-dev libgmock-dev chromium clang libclang-rt-14-dev" ;;
    bench) wanted="$base libgtest-dev libbenchmark-dev lhasa libdeflate-tools jlha-utils time" ;;
    # The Windows build (MinGW-w64, GoogleTest's sources), and its tests
    # under Wine, the window's on a virtual X display.
    windows) wanted="cmake ninja-build libcli11-dev g++-mingw-w64-x86-64-posix zip" ;;
    windows-test) wanted="cmake ninja-build libcli11-dev g++-mingw-w64-x86-64-posix zip googletest wine wine64 xvfb xauth" ;;
    *) echo "usage: $0 run|test|ci|bench|windows|windows-test" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
