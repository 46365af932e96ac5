#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, only those not yet installed.
# Usage: tools/deps.sh run|test|ci|bench|windows|windows-test|package
set -euo pipefail

base="g++ cmake ninja-build pkg-config libcli11-dev libpng-dev libimagequant-dev qt6-base-dev fonts-dejavu-core"
case "${1:-run}" in
    run)   wanted="$base libgtest-dev" ;;
    test)  wanted="$base libgtest-dev libgmock-dev chromium time" ;;
    ci)    wanted="$base libgtest-dev libgmock-dev chromium time clang libclang-rt-14-dev" ;;
    bench) wanted="$base libgtest-dev libbenchmark-dev lhasa libdeflate-tools jlha-utils time" ;;
    # The Windows build (MinGW-w64, GoogleTest's sources), and its tests
    # under Wine, the window's on a virtual X display.
    # libpng is built from Debian's source package (dpkg-dev unpacks it),
    # zlib is Debian's; the icon is drawn with rsvg-convert and icotool;
    # the installer is made with makensis.
    windows) wanted="cmake ninja-build libcli11-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev librsvg2-bin icoutils zip nsis" ;;
    windows-test) wanted="cmake ninja-build libcli11-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev librsvg2-bin icoutils zip nsis googletest wine wine64 xvfb xauth" ;;
    # The Debian package: its build and its checks.
    package) wanted="$base dpkg-dev fakeroot librsvg2-bin lintian desktop-file-utils appstream man-db libxml2-utils xdg-utils shared-mime-info" ;;
    *) echo "usage: $0 run|test|ci|bench|windows|windows-test|package" >&2; exit 2 ;;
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
