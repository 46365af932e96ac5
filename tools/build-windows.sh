#!/usr/bin/env bash
# Builds gta3patch.exe and gta3patch-gui.exe for 64-bit Windows with Debian's
# MinGW-w64, packs them into build-windows/gta3patch-<version>-win64.zip and
# makes the installer build-windows/gta3patch-setup-<version>.exe of the same
# files with makensis (packaging/windows/installer.nsi).
# Installs what is missing first. GoogleTest is cross-built once from
# Debian's sources, libpng once from Debian's source package (both kept under
# build-windows/deps), libimagequant too; zlib is Debian's MinGW build;
# CLI11 is header-only.
# Usage: tools/build-windows.sh [--tests]   (--tests: the test programs too)
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
[ "${1:-}" = --tests ] && tests=ON
if [ "$tests" = ON ]; then tools/deps.sh windows-test; else tools/deps.sh windows; fi

build=build-windows
deps=$PWD/$build/deps
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

# CLI11's package files find the headers beside themselves: a copy of both
# under deps/ keeps the host's /usr/include out of the cross build.
if [ ! -f "$deps/share/cmake/CLI11/CLI11Config.cmake" ]; then
    mkdir -p "$deps/include" "$deps/share/cmake"
    cp -R /usr/include/CLI "$deps/include/"
    cp -R /usr/share/cmake/CLI11 "$deps/share/cmake/"
fi
if [ "$tests" = ON ] && [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$build/googletest" -j2
    cmake --install "$build/googletest" >/dev/null
fi

# Debian's source package PACKAGE of the machine's own release, unpacked
# under $sources; prints its folder. The source line is given to apt for
# this call only, in a folder of its own (the machine's sources stay as
# they are).
sources=$(mktemp -d)
trap 'rm -rf "$sources"' EXIT
fetch_source() {
    local suite mirror
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(apt-get indextargets --format '$(REPO_URI)' "Codename: $suite" "Component: main" | head -n 1)
    [ -n "$mirror" ] || { echo "no apt source for $suite main: cannot fetch $1's source" >&2; exit 1; }
    echo "deb-src $mirror $suite main" >"$sources/sources.list"
    mkdir -p "$sources/lists/partial"
    local apt_src=(-o Dir::Etc::SourceList="$sources/sources.list" -o Dir::Etc::SourceParts=/dev/null
                   -o Dir::State::Lists="$sources/lists")
    apt-get "${apt_src[@]}" update -qq
    (cd "$sources" && apt-get "${apt_src[@]}" source -qq "$1" >/dev/null)
    find "$sources" -maxdepth 1 -type d -name "$1-*" | head -n 1
}

# libpng (for gta3patch show and export), built once from Debian's source
# package with the same toolchain, as a static library.
png=$deps/lib/libpng16.a
if [ ! -f "$png" ]; then
    source_dir=$(fetch_source libpng1.6)
    cmake -S "$source_dir" -B "$build/libpng" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
    cmake --build "$build/libpng" -j2
    cmake --install "$build/libpng" >/dev/null
    rm -rf "$build/libpng"
fi

# libimagequant (make --pictures quantizes 8-bit paletted textures with it),
# built once from Debian's source package: its C files compiled as they are
# into a static library (third-party code: its warnings are not ours). It
# is GPL-3: its copyright file goes into the zip.
liq=$deps/lib/libimagequant.a
if [ ! -f "$liq" ]; then
    source_dir=$(fetch_source libimagequant)
    mkdir -p "$build/libimagequant" "$deps/include" "$deps/lib" "$deps/share/doc/libimagequant"
    for unit in blur kmeans libimagequant mediancut mempool nearest pam; do
        x86_64-w64-mingw32-gcc -O2 -std=c99 -DNDEBUG -w -c "$source_dir/$unit.c" -o "$build/libimagequant/$unit.o"
    done
    x86_64-w64-mingw32-ar rcs "$liq" "$build/libimagequant"/*.o
    cp "$source_dir/libimagequant.h" "$deps/include/"
    cp "$source_dir/COPYRIGHT" "$deps/share/doc/libimagequant/COPYRIGHT"
    rm -rf "$build/libimagequant"
fi
rm -rf "$sources"
trap - EXIT

gtest=()
[ "$tests" = ON ] && gtest=(-DGTest_DIR="$deps/lib/cmake/GTest")
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DGTA3_BUILD_GUI=ON -DGTA3_BUILD_TESTS=$tests \
    -DCLI11_DIR="$deps/share/cmake/CLI11" -DPNG_LIBRARY="$png" -DPNG_PNG_INCLUDE_DIR="$deps/include" \
    -DZLIB_LIBRARY_RELEASE=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DIMAGEQUANT_LIBRARY="$liq" -DIMAGEQUANT_INCLUDE_DIR="$deps/include" \
    "${gtest[@]}" >/dev/null
cmake --build "$build" -j2

version=$(sed -n 's/^project(gta3patch VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=$build/gta3patch-$version-win64
rm -rf "$package" "$package.zip"
mkdir -p "$package"
cp "$build/cli/gta3patch.exe" "$build/app/win32/gta3patch-gui.exe" "$package/"
cp tools/windows-readme.txt "$package/README.txt"
cp LICENSE "$package/LICENSE.txt"
# The programs are linked with libimagequant, so they are distributed under
# GPL-3 (the project's own code stays MIT).
cp "$deps/share/doc/libimagequant/COPYRIGHT" "$package/COPYING-libimagequant.txt"
sed -i 's/$/\r/' "$package/README.txt" "$package/LICENSE.txt" "$package/COPYING-libimagequant.txt"
x86_64-w64-mingw32-strip "$package"/*.exe
(cd "$build" && zip -qr "$(basename "$package").zip" "$(basename "$package")")

# The installer ships the zip's files, no more, no less: the list of them,
# as File lines to install and Delete lines to uninstall, is written here
# for installer.nsi. The folder is flat (the uninstaller removes files by
# name, never a folder's whole content).
if [ -n "$(find "$package" -mindepth 1 -type d)" ]; then
    echo "$package holds a folder: installer.nsi installs single files only" >&2
    exit 1
fi
files=$build/installer-files.nsh
{
    echo '; Made by tools/build-windows.sh: the files of the zip.'
    echo '!macro GTA3_INSTALL_FILES'
    for file in "$package"/*; do echo "  File \"$PWD/$file\""; done
    echo '!macroend'
    echo '!macro GTA3_REMOVE_FILES'
    for file in "$package"/*; do echo "  Delete \"\$INSTDIR\\$(basename "$file")\""; done
    echo '!macroend'
} >"$files"
setup=$build/gta3patch-setup-$version.exe
rm -f "$setup"
makensis -V2 -WX -DVERSION="$version" -DFILES="$PWD/$files" -DICON="$PWD/$build/packaging/gta3patch.ico" \
    -DOUTFILE="$PWD/$setup" packaging/windows/installer.nsi
echo "$package.zip"
echo "$setup"
