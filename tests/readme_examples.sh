#!/usr/bin/env bash
# Runs the examples of the README and of the pages in docs/ beside it as a
# reader would, and checks what they print.
# Usage: readme_examples.sh README BUILD_DIR
#
# The README's blocks run first, then each docs/*.md page's, pages in the
# order of their file names, all in one temporary folder: a page goes on from
# the README's example game.
#
# Marks in the pages' Markdown source (HTML comments, not shown), each
# followed by an indented (4-space) block:
#
#   <!-- example -->   commands, run in order in one bash each with `set -e`,
#                      from a folder where `build` is BUILD_DIR. Where lines
#                      begin with "$ ", those are the commands and the lines
#                      after each are the output it must print.
#   <!-- output -->    what the example block before it must print last on
#                      standard output (its final lines).
#   <!-- commands ...  pairs of lines, "gta3patch SUBCOMMAND ARGS..." and
#                      the subcommand's description: the description must be
#                      the first line of `gta3patch SUBCOMMAND --help`, and
#                      the options on each side must be the same.
#
# Every "/tmp/ex" in commands and outputs stands for a fresh temporary folder.
set -u
readme=$(realpath "$1")
pages=("$readme")
for page in "$(dirname "$readme")"/docs/*.md; do
    [ -f "$page" ] && pages+=("$page")
done
build=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build" "$work/build"
ex="$work/ex"

passed=0 failed=0
fail() {
    echo "FAIL $*"
    failed=$((failed + 1))
}
ok() {
    echo "ok   $*"
    passed=$((passed + 1))
}

# Splits the pages into numbered block files: NNN.example, NNN.output,
# NNN.commands, each holding its block without the indentation; numbers run
# on from page to page.
mkdir "$work/blocks"
LC_ALL=C awk -v dir="$work/blocks" '
    FNR == 1 && inblock { close(file); inblock = 0; n++ }
    FNR == 1 { kind = "" }
    /^<!-- example -->$/ { kind = "example"; next }
    /^<!-- output -->$/ { kind = "output"; next }
    /^<!-- commands/ { kind = "commands"; next }
    kind != "" && /^$/ && !inblock { next }
    kind != "" && /^    / { inblock = 1; file = sprintf("%s/%03d.%s", dir, n, kind); print substr($0, 5) > file; next }
    inblock { close(file); inblock = 0; kind = ""; n++ }
' "${pages[@]}"
[ -n "$(ls "$work/blocks")" ] || { echo "FAIL no marked blocks in $readme or its docs/ pages"; exit 1; }

# What a block holds, with /tmp/ex as the temporary folder.
text_of() { sed "s|/tmp/ex|$ex|g" "$1"; }

# The last N lines of FILE equal EXPECTED_FILE; shows both where not.
ends_with() {
    local got=$1 want=$2 name=$3
    if [ "$(tail -n "$(wc -l <"$want")" "$got")" = "$(cat "$want")" ]; then
        ok "$name"
    else
        fail "$name"
        echo "  expected (at the end):"
        sed 's/^/    /' "$want"
        echo "  printed:"
        sed 's/^/    /' "$got"
    fi
}

run_example() {
    local block=$1 name
    name="example $(basename "$block" .example): $(head -n 1 "$block")"
    text_of "$block" >"$work/script"
    if grep -q '^\$ ' "$work/script"; then
        # Commands with their output beneath each.
        local command="" i=0
        : >"$work/want"
        while IFS= read -r line || [ -n "$line" ]; do
            if [ "${line#\$ }" != "$line" ]; then
                [ -n "$command" ] && check_prompted "$command" "$name" $((i++))
                command=${line#\$ }
                : >"$work/want"
            else
                printf '%s\n' "$line" >>"$work/want"
            fi
        done <"$work/script"
        [ -n "$command" ] && check_prompted "$command" "$name" $((i++))
        return
    fi
    if (cd "$work" && bash -e "$work/script") >"$work/last.out" 2>"$work/last.err"; then
        ok "$name"
    else
        fail "$name: exit $?; stderr: $(head -c 400 "$work/last.err")"
    fi
}

check_prompted() {
    local command=$1 name=$2 i=$3
    if ! (cd "$work" && bash -e -c "$command") >"$work/last.out" 2>"$work/last.err"; then
        fail "$name ($command): exit $?; stderr: $(head -c 400 "$work/last.err")"
        return
    fi
    if [ -s "$work/want" ] && ! cmp -s "$work/last.out" "$work/want"; then
        fail "$name ($command): output differs"
        diff "$work/want" "$work/last.out" | sed 's/^/    /'
        return
    fi
    ok "$name ($command)"
}

check_output() {
    text_of "$1" >"$work/want"
    ends_with "$work/last.out" "$work/want" "output $(basename "$1" .output): $(head -n 1 "$1")"
}

# The option names (-o, --game-dir) in a text.
options_in() { grep -oE '(^|[ [,])--?[A-Za-z][A-Za-z-]*' | sed 's/^[ [,]//' | sort -u; }

check_commands() {
    local exe="$build/cli/gta3patch" synopsis description sub
    # A subcommand may have several lines (show): its help's options are
    # looked for in all of them.
    while IFS= read -r synopsis && IFS= read -r description; do
        sub=$(echo "$synopsis" | awk '{ print $2 }')
        echo "$synopsis" | options_in >>"$work/usage.$sub"
    done <"$1"
    while IFS= read -r synopsis && IFS= read -r description; do
        description=${description#    }
        sub=$(echo "$synopsis" | awk '{ print $2 }')
        "$exe" "$sub" --help >"$work/help" 2>&1
        if [ "$(head -n 1 "$work/help")" != "$description" ]; then
            fail "gta3patch $sub --help begins '$(head -n 1 "$work/help")', the README says '$description'"
            continue
        fi
        # Each option of the help (-h,--help aside) in the README's lines,
        # by one of its names; each of this line's options in the help.
        local missing="" names name found
        while IFS= read -r names; do
            found=""
            for name in ${names//,/ }; do
                grep -qxF -- "$name" "$work/usage.$sub" && found=1
            done
            [ -n "$found" ] || missing="$missing $names"
        done < <(sed -n '/^Options:/,/^$/p' "$work/help" | grep -oE '^ +(-[A-Za-z],)?--[A-Za-z-]+' | tr -d ' ' |
            grep -vxF -- '-h,--help')
        for name in $(echo "$synopsis" | options_in); do
            grep -qE -- "(^| |,)$name( |,|$)" "$work/help" || missing="$missing $name(not in the help)"
        done
        if [ -n "$missing" ]; then
            fail "gta3patch $sub: the README's line and --help differ in:$missing"
        else
            ok "gta3patch $sub: the README's line agrees with --help"
        fi
    done <"$1"
}

: >"$work/last.out"
for block in "$work"/blocks/*; do
    case $block in
    *.example) run_example "$block" ;;
    *.output) check_output "$block" ;;
    *.commands) check_commands "$block" ;;
    esac
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
