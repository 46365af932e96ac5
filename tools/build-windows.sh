#!/usr/bin/env bash
# Builds gta3patch.exe and gta3patch-gui.exe for 64-bit Windows with Debian's
# MinGW-w64 and packs them into build-windows/gta3patch-<version>-win64.zip.
# Installs what is missing first. GoogleTest is cross-built once from
# Debian's sources, libpng once from Debian's source package (both kept under
# build-windows/deps); zlib is Debian's MinGW build; CLI11 is header-only.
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

# libpng (for gta3patch show), built once from Debian's source package of the
# machine's own release, with the same toolchain, as a static library. The
# source line is given to apt for this call only, in a folder of its own.
png=$deps/lib/libpng16.a
if [ ! -f "$png" ]; then
    sources=$(mktemp -d)
    trap 'rm -rf "$sources"' EXIT
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(apt-get indextargets --format '$(REPO_URI)' "Codename: $suite" "Component: main" | head -n 1)
    [ -n "$mirror" ] || { echo "no apt source for $suite main: cannot fetch libpng's source" >&2; exit 1; }
    echo "deb-src $mirror $suite main" >"$sources/sources.list"
    mkdir -p "$sources/lists/partial"
    apt_src=(-o Dir::Etc::SourceList="$sources/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$sources/lists")
    apt-get "${apt_src[@]}" update -qq
    (cd "$sources" && apt-get "${apt_src[@]}" source -qq libpng1.6 >/dev/null)
    source_dir=$(find "$sources" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
    cmake -S "$source_dir" -B "$build/libpng" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
    cmake --build "$build/libpng" -j2
    cmake --install "$build/libpng" >/dev/null
    rm -rf "$sources" "$build/libpng"
    trap - EXIT
fi

gtest=()
[ "$tests" = ON ] && gtest=(-DGTest_DIR="$deps/lib/cmake/GTest")
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DGTA3_BUILD_GUI=ON -DGTA3_BUILD_TESTS=$tests \
    -DCLI11_DIR="$deps/share/cmake/CLI11" -DPNG_LIBRARY="$png" -DPNG_PNG_INCLUDE_DIR="$deps/include" \
    -DZLIB_LIBRARY_RELEASE=/usr/x86_64-w64-mingw32/lib/libz.a \
    "${gtest[@]}" >/dev/null
cmake --build "$build" -j2

version=$(sed -n 's/^project(gta3patch VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=$build/gta3patch-$version-win64
rm -rf "$package" "$package.zip"
mkdir -p "$package"
cp "$build/cli/gta3patch.exe" "$build/app/win32/gta3patch-gui.exe" "$package/"
cp tools/windows-readme.txt "$package/README.txt"
cp LICENSE "$package/LICENSE.txt"
sed -i 's/$/\r/' "$package/README.txt" "$package/LICENSE.txt"
x86_64-w64-mingw32-strip "$package"/*.exe
(cd "$build" && zip -qr "$(basename "$package").zip" "$(basename "$package")")
echo "$package.zip"
