#!/usr/bin/env bash
# Builds the Debian package build-package/gta3patch_<version>_<arch>.deb from
# a clean build, with dpkg-deb: the programs in /usr/bin, their manual pages,
# the desktop entry, icons and AppStream file, the README and its docs/ pages, copyright and
# changelog, and an example game folder with a mod for it (examples/), in
# /usr/share/doc/gta3patch. Dependencies come from the programs
# themselves (dpkg-shlibdeps). Installs what is missing first.
#
# Usage: tools/package.sh [--check]
#   --check  then checks the package as CI does: lintian without errors, the
#            desktop entry and the AppStream file valid, installed with
#            dpkg -i and apt-get -f install, the example mod applied by the
#            installed gta3patch, and the package removed again.
#
# GTA3_MAINTAINER overrides the package's Maintainer field.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
tools/deps.sh package

version=$(sed -n 's/^project(gta3patch VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
released=$(sed -n 's/^set(GTA3_RELEASE_DATE \([0-9-]*\))$/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
maintainer=${GTA3_MAINTAINER:-"gta3patch authors <gta3patch-authors@example.org>"}
out=$PWD/build-package
build=$out/build
root=$out/root
deb=$out/gta3patch_${version}_${arch}.deb

# A clean build with Debian's build flags (hardening included).
rm -rf "$out"
mkdir -p "$out"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DGTA3_BUILD_GUI=ON -DGTA3_BUILD_TESTS=OFF -DGTA3_RENDER_ICONS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j2
DESTDIR=$root cmake --install "$build" >/dev/null

# As Debian ships them: programs stripped, manual pages, the README and the
# changelog compressed.
for program in "$root"/usr/bin/*; do
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$program"
done
doc=$root/usr/share/doc/gta3patch
{
    echo "gta3patch ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version."
    echo
    echo " -- $maintainer  $(LC_ALL=C date -R -u -d "$released")"
} >"$doc/changelog"
gzip -9n "$doc/changelog" "$doc/README.md" "$doc"/docs/*.md "$root"/usr/share/man/man1/*.1

# The example game folder and mod the README's walkthrough uses, made by the
# example maker of the test build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGTA3_BUILD_GUI=ON -DGTA3_BUILD_TESTS=ON >/dev/null
cmake --build build -j2 --target make_example >/dev/null
build/tests/make_example "$doc/examples" >/dev/null

# dpkg-shlibdeps reads the package's name from a debian/control beside it.
mkdir -p "$out/shlibdeps/debian"
printf 'Source: gta3patch\n\nPackage: gta3patch\nArchitecture: any\n' >"$out/shlibdeps/debian/control"
depends=$(cd "$out/shlibdeps" && dpkg-shlibdeps -O "$root"/usr/bin/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: gta3patch
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: utils
Priority: optional
Description: apply, undo and make texture mods for the game GTA3
 gta3patch applies a GTA3 texture mod (a .GTA3_Mod file) to the game's IMG
 archives and TXD texture dictionaries in place, logging every texture it
 writes or skips. Every run keeps an undo journal, so that it can be taken
 back, even after a crash.
 .
 The package holds the window gta3patch-gui and the command-line program
 gta3patch, which also lists and undoes runs, draws the textures of a mod
 and of the game as pictures, and makes mods from two game folders.
CONTROL
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
echo "$deb"

[ "${1:-}" = --check ] || exit 0

echo "== lintian"
lintian --fail-on error "$deb"
echo "== desktop entry and AppStream file"
desktop-file-validate "$root/usr/share/applications/gta3patch-gui.desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
xmllint --noout "$root/usr/share/mime/packages/gta3patch.xml"

echo "== installed with dpkg -i and apt-get -f install"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo dpkg -i "$deb" || DEBIAN_FRONTEND=noninteractive $sudo apt-get -f install -y --no-install-recommends
trap '$sudo dpkg -r gta3patch >/dev/null' EXIT
[ "$(/usr/bin/gta3patch --version)" = "gta3patch $version" ] || { echo "gta3patch --version is wrong" >&2; exit 1; }
[ "$(/usr/bin/gta3patch-gui --version)" = "gta3patch $version" ] || { echo "gta3patch-gui --version is wrong" >&2; exit 1; }
man -w gta3patch >/dev/null && man -w gta3patch-gui >/dev/null
# Each command's own text sits under COMMANDS, before EXIT STATUS.
man -P cat gta3patch 2>/dev/null | awk '/^COMMANDS/ { on = 1 } /^EXIT STATUS/ { on = 0 } on && /gta3patch apply/ { found = 1 }
                                        END { exit !found }' ||
    { echo "man gta3patch: the commands are not under COMMANDS" >&2; exit 1; }

echo "== the mod's file type, opened by the desktop entry"
# dpkg's triggers have run update-mime-database and update-desktop-database.
grep -q '^application/x-gta3-mod$' /usr/share/mime/types ||
    { echo "application/x-gta3-mod is not in the MIME database" >&2; exit 1; }
[ "$(xdg-mime query default application/x-gta3-mod)" = gta3patch-gui.desktop ] ||
    { echo "no desktop entry opens application/x-gta3-mod" >&2; exit 1; }

echo "== the installed example mod through the installed gta3patch"
example=$(mktemp -d)
trap '$sudo dpkg -r gta3patch >/dev/null; rm -rf "$example"' EXIT
cp -r /usr/share/doc/gta3patch/examples "$example/try"
(cd "$example" && /usr/bin/gta3patch apply try/example.GTA3_Mod --game-dir try/game) | tee "$example/log"
[ "$(grep -c -- ' - OK!$' "$example/log")" = 4 ] || { echo "the example's four textures were not written" >&2; exit 1; }

echo "== removed"
$sudo dpkg -r gta3patch >/dev/null
trap 'rm -rf "$example"' EXIT
! command -v gta3patch >/dev/null || { echo "gta3patch is still installed" >&2; exit 1; }
echo "package ok: $deb"
