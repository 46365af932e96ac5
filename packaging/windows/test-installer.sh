#!/usr/bin/env bash
# Checks the Windows installer under Wine, in a Wine folder of its own made
# afresh (so nothing of the build's Wine folder, nor of an earlier run, hides
# a file or key that should or should not be there):
#  1. a silent install (/S) for all users (Wine's user is an administrator):
#     the zip's files, the uninstaller, the Start menu shortcut and the keys
#     of the .GTA3_Mod association and of Add/Remove Programs are there, cmd's
#     assoc and ftype name the window, the installed gta3patch.exe prints the
#     version; then the silent uninstall (Add/Remove Programs' command) keeps
#     a journal a player left in the install folder, and leaves the rest of
#     the files and the registry as they were before;
#  2. a silent install for the current user alone (/CurrentUser) while another
#     program holds the extension: the keys go under HKCU, none under HKLM;
#     installing again goes over the first install; the uninstall gives the
#     extension back to the other program and leaves all else as it was;
#  3. a game folder as the install folder (/D=): refused, nothing written.
# Usage: packaging/windows/test-installer.sh [BUILD-FOLDER]
# The installer and the zip's folder are taken from BUILD-FOLDER (by default
# build-windows), where tools/build-windows.sh leaves them; tools/
# test-windows.sh runs this after its tests. Prints a line a check; exits 1
# when one fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-windows}")
version=$(sed -n 's/^project(gta3patch VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=$build/gta3patch-setup-$version.exe
package=$build/gta3patch-$version-win64
for made in "$setup" "$package"; do
    [ -e "$made" ] || { echo "$made is missing: tools/build-windows.sh makes it" >&2; exit 2; }
done

work=$(mktemp -d)
# No Mono or Gecko asked for; winemenubuilder off: it would copy the Start
# menu shortcut and the association into this machine's desktop menus.
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# This script's Wine server (of its own folder) ends with it.
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# A step that fails outside a check says which, before the script ends.
trap 'echo "test-installer.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR

failures=0
pass() { echo "   ok: $*"; }
fail() { echo "   FAILED: $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# Wine's programs, their output with CR LF made LF, standard input closed.
run() { wine "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# The data of value NAME ("" for the default) of registry key KEY; fails
# when the key or the value is missing.
value() {
    local out
    if [ -z "$2" ]; then out=$(run reg query "$1" /ve) || return 1
    else out=$(run reg query "$1" /v "$2") || return 1; fi
    local line
    line=$(grep -E '^ +[^ ].*  +REG_[A-Z_]+' <<<"$out" | head -n 1) || return 1
    sed -E 's/^ +.*  +REG_[A-Z_]+ {0,4}//' <<<"$line"
}
has_value() { value "$@" >/dev/null; }
key_missing() { ! run reg query "$1" >/dev/null; }
is() {  # is KEY NAME EXPECTED
    local got
    got=$(value "$1" "$2") || { echo "      no value '$2' in $1"; return 1; }
    [ "$got" = "$3" ] || { echo "      $1 '$2': '$got', expected '$3'"; return 1; }
}
unix_path() { winepath -u "$1" 2>/dev/null; }

# What install and uninstall must leave as it was: the files of drive C:
# (but the temporary folders, where the uninstaller runs a copy of itself)
# and the software keys of the machine and the user.
snapshot() {
    (cd "$WINEPREFIX/drive_c" && find . -path '*/[Tt]emp' -prune -o -print | LC_ALL=C sort) >"$work/$1.files"
    local root
    for root in HKLM HKCU; do
        # Right after an uninstall the Wine server may still be settling:
        # an export that fails is tried again before the check gives up.
        local try
        for try in 1 2 3 4 5; do
            run reg export "$root\\Software" 'T:\export.reg' /y >/dev/null && break
            [ "$try" -lt 5 ] || { echo "      reg export of $root\\Software failed" >&2; return 1; }
            sleep 1
        done
        # Wine's own state (HKCU\Software\Wine) is left out.
        iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' |
            awk '/^\[/ { wine = index($0, "[HKEY_CURRENT_USER\\Software\\Wine") == 1 } !wine' >"$work/$1.${root,,}.reg"
    done
}
same_as() {  # same_as BEFORE AFTER
    local kind ok=0
    for kind in files hklm.reg hkcu.reg; do
        if ! diff -u "$work/$1.$kind" "$work/$2.$kind" >"$work/diff" 2>&1; then
            echo "      $kind differ:"
            grep -E '^[-+][^-+]' "$work/diff" | head -n 20 | sed 's/^/      /'
            ok=1
        fi
    done
    return $ok
}

# The Wine server of this folder stays up between programs; its services
# are started here with no output, away from the pipes of run's callers,
# which they would keep open.
start_server() {
    wineserver -p
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

uninstall_by_entry() {  # runs the quiet uninstall command of HKLM or HKCU's entry
    local command program arguments status=0
    command=$(value "$1\\$entry" QuietUninstallString) || return 1
    # "PROGRAM" ARGUMENTS, as Add/Remove Programs runs it.
    program=$(sed -E 's/^"([^"]*)".*/\1/' <<<"$command")
    arguments=$(sed -E 's/^"[^"]*" *//' <<<"$command")
    # The uninstaller copies itself to the temporary folder and runs from
    # there: its end is the Wine server's (not kept up meanwhile).
    wineserver -k 2>/dev/null || true
    wineserver -w
    # shellcheck disable=SC2086 # the arguments are words
    wine "$program" $arguments </dev/null >/dev/null 2>&1 || status=$?
    wineserver -w
    start_server
    return $status
}

names() { (cd "$1" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort); }
installed_files_match() {  # installed_files_match FOLDER (unix path)
    local file ok=0 expected
    expected=$( (names "$package"; echo uninstall.exe) | LC_ALL=C sort)
    [ "$(names "$1")" = "$expected" ] || { echo "      files: $(names "$1" | tr '\n' ' ')"; ok=1; }
    for file in "$package"/*; do
        cmp -s "$file" "$1/$(basename "$file")" || { echo "      differs: $(basename "$file")"; ok=1; }
    done
    return $ok
}

echo "== installer: $(basename "$setup") in a new Wine folder ($(wine --version))"
wineboot --init >/dev/null 2>&1
wineserver -w
# T: is the work folder: the registry's exports land there.
ln -sfn "$work" "$WINEPREFIX/dosdevices/t:"
start_server

classes_m='HKLM\Software\Classes'
classes_u='HKCU\Software\Classes'
entry='Software\Microsoft\Windows\CurrentVersion\Uninstall\gta3patch'

echo "-- for all users"
snapshot before
check "silent install exits 0" run "$setup" /S
folder='C:\Program Files\gta3patch'
gui="\"$folder\\gta3patch-gui.exe\""
check "the zip's files and uninstall.exe in $folder" installed_files_match "$(unix_path "$folder")"
check "Start menu shortcut for all users" test -f "$(unix_path 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\gta3patch.lnk')"
check ".GTA3_Mod -> gta3patch.GTA3_Mod" is "$classes_m\\.GTA3_Mod" "" gta3patch.GTA3_Mod
check ".GTA3_Mod's OpenWithProgids names it" has_value "$classes_m\\.GTA3_Mod\\OpenWithProgids" gta3patch.GTA3_Mod
check "open command: the window with \"%1\"" is "$classes_m\\gta3patch.GTA3_Mod\\shell\\open\\command" "" "$gui \"%1\""
check "the icon: the window's" is "$classes_m\\gta3patch.GTA3_Mod\\DefaultIcon" "" "$gui,0"
check "cmd's assoc" test "$(run cmd /c assoc .GTA3_Mod)" = ".GTA3_Mod=gta3patch.GTA3_Mod"
check "cmd's ftype" test "$(run cmd /c ftype gta3patch.GTA3_Mod)" = "gta3patch.GTA3_Mod=$gui \"%1\""
check "Add/Remove Programs: name" is "HKLM\\$entry" DisplayName gta3patch
check "Add/Remove Programs: version $version" is "HKLM\\$entry" DisplayVersion "$version"
check "Add/Remove Programs: uninstaller" is "HKLM\\$entry" UninstallString "\"$folder\\uninstall.exe\""
check "no key for the user alone" key_missing "HKCU\\$entry"
check "installed gta3patch.exe --version" test "$(run "$folder\\gta3patch.exe" --version)" = "gta3patch $version"
# A mod applied from the install folder leaves its journal there.
machine_folder=$(unix_path "$folder")
mkdir -p "$machine_folder/gta3patch-undo"
echo journal >"$machine_folder/gta3patch-undo/journal"
check "silent uninstall" uninstall_by_entry HKLM
check "keys gone" key_missing "HKLM\\$entry"
check "the player's journal and its folder kept, nothing else" \
    test "$(cd "$machine_folder" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./gta3patch-undo ./gta3patch-undo/journal "
rm -r "$machine_folder"
snapshot after
check "files and keys as before the install" same_as before after

echo "-- for the current user, the extension another program's"
run reg add "$classes_u\\.GTA3_Mod" /ve /d Other.Mod /f >/dev/null
snapshot before
check "silent install /CurrentUser exits 0" run "$setup" /S /CurrentUser
folder=$(value "HKCU\\$entry" InstallLocation) || folder=none
user_folder=$(unix_path "$folder")
expected_folder=$(run cmd /c echo '%LOCALAPPDATA%\Programs\gta3patch')
check "installed under the user's programs folder ($folder)" test "${folder,,}" = "${expected_folder,,}"
check "the zip's files and uninstall.exe" installed_files_match "$user_folder"
check "the user's Start menu shortcut" test -f "$(unix_path "$(run cmd /c echo '%APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs\\gta3patch.lnk")"
check ".GTA3_Mod -> gta3patch.GTA3_Mod (HKCU)" is "$classes_u\\.GTA3_Mod" "" gta3patch.GTA3_Mod
check "the other program's ProgID kept" is "$classes_u\\gta3patch.GTA3_Mod" PreviousDefault Other.Mod
check "open command (HKCU)" is "$classes_u\\gta3patch.GTA3_Mod\\shell\\open\\command" "" "\"$folder\\gta3patch-gui.exe\" \"%1\""
check "nothing under HKLM" key_missing "$classes_m\\gta3patch.GTA3_Mod"
check "no machine-wide entry" key_missing "HKLM\\$entry"
check "installed gta3patch.exe --version" test "$(run "$folder\\gta3patch.exe" --version)" = "gta3patch $version"
check "installing again over it exits 0" run "$setup" /S /CurrentUser
check "the same folder again" is "HKCU\\$entry" InstallLocation "$folder"
check "the other program's ProgID still kept" is "$classes_u\\gta3patch.GTA3_Mod" PreviousDefault Other.Mod
check "silent uninstall" uninstall_by_entry HKCU
check ".GTA3_Mod -> Other.Mod again" is "$classes_u\\.GTA3_Mod" "" Other.Mod
snapshot after
check "files and keys as before the install" same_as before after

echo "-- a game folder as the install folder"
game=$WINEPREFIX/drive_c/GTA3
mkdir -p "$game"
echo game >"$game/gta3.exe"
snapshot before
check "silent install refused (exit 2)" test "$(wine "$setup" /S '/D=C:\GTA3' </dev/null >/dev/null 2>&1; echo $?)" = 2
snapshot after
check "nothing written" same_as before after
check "the game's file as it was" test "$(cat "$game/gta3.exe")" = game

echo "== installer: $failures failed"
[ "$failures" -eq 0 ]
