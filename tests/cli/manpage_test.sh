#!/usr/bin/env bash
# gta3patch(1) as built: every command the program lists has its section
# under COMMANDS, before the next section begins, in the program's order.
# Usage: manpage_test.sh GTA3PATCH PAGE
set -eu
exe=$1 page=$2
commands=$("$exe" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }')
# The subsection names between ".SH COMMANDS" and the next ".SH".
listed=$(awk '/^\.SH / { inside = ($2 == "COMMANDS"); next }
              inside && /^\.SS "gta3patch / { name = $3; gsub(/"/, "", name); print name }' "$page")
if [ "$listed" != "$commands" ]; then
    echo "FAIL the COMMANDS section lists:"; echo "$listed"
    echo "the program lists:"; echo "$commands"
    exit 1
fi
echo "ok   the COMMANDS section holds every command: $(echo $commands)"
