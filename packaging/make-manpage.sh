#!/bin/sh
# Writes the manual page gta3patch(1): the frame in gta3patch.1.in (version
# and date already filled in by CMake), and in its COMMANDS section each
# command's own --help text, as the program prints it, turned into roff.
# Usage: make-manpage.sh GTA3PATCH TEMPLATE OUTPUT
set -eu
exe=$1 template=$2 output=$3

# The command names: the rows under "Subcommands:" of the top-level help.
commands=$("$exe" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }')
[ -n "$commands" ] || { echo "make-manpage.sh: $exe lists no commands" >&2; exit 1; }

# CLI11's help of one command, as roff: its first line a paragraph, the usage
# line with the program's name, each "Positionals:"/"Options:" row a tagged
# paragraph (the name column ends at the first run of two or more spaces),
# the rest paragraphs. Backslashes are escaped and no line starts a request.
to_roff() {
    awk -v name="$1" '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); sub(/^[.\047]/, "\\\\&&", s); return s }
    NR == 1 { print ".PP"; print esc($0); next }
    /^Usage: / { sub(/^Usage: [^ ]*/, "gta3patch"); print ".PP"; print "\\fBUsage:\\fR " esc($0); next }
    /^[A-Za-z][A-Za-z ]*:$/ { print ".PP"; print "\\fI" esc($0) "\\fR"; table = 1; next }
    /^$/ { table = 0; next }
    table && /^  [^ ]/ {
        line = substr($0, 3)
        split_at = match(line, /  +/)
        if (split_at) { tag = substr(line, 1, split_at - 1); text = substr(line, split_at + RLENGTH) }
        else { tag = line; text = "" }
        print ".TP"; print "\\fB" esc(tag) "\\fR"; if (text != "") print esc(text); next
    }
    table && /^   +/ { sub(/^ +/, ""); print esc($0); next }
    { print ".PP"; print esc($0) }'
}

# The frame must hold the marker line once, or the commands would land
# elsewhere.
[ "$(grep -c '^\.\\" each command --help$' "$template")" = 1 ] ||
    { echo "make-manpage.sh: $template has no marker line for the commands" >&2; exit 1; }
{
    sed '/^\.\\" each command --help$/,$d' "$template"
    for command in $commands; do
        printf '.SS "gta3patch %s"\n' "$command"
        "$exe" "$command" --help | to_roff "$command"
    done
    sed '1,/^\.\\" each command --help$/d' "$template"
} >"$output.tmp"
mv "$output.tmp" "$output"
