#!/usr/bin/env bash
# Runs every shared codec vector through `gta3patch expand` and compares the
# output file (or, for an expected error, stderr's class name and the prefix
# the output holds) with the manifest. An empty result may be a name the walk
# does not meet: `expand` then exits 1 with "no entry named" and makes no
# output file.
# Usage: run_codec_vectors.sh GTA3PATCH VECTOR_DIR [RUNNER...]
# RUNNER, if given, starts the program (wine for gta3patch.exe).
set -u
exe=$1
dir=$2
shift 2
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The manifest writes bytes outside printable ASCII, blanks and '\' as \xHH;
# the '.' sentinel keeps a trailing newline byte through $(...).
unescape() { local s; s=$(printf '%b.' "$1"); printf '%s' "${s%.}"; }

[ -f "$dir/manifest.tsv" ] || { echo "no codec vectors at $dir"; exit 1; }
passed=0 failed=0
while IFS=$'\t' read -r file name key expected prefix _; do
    [ "$file" = file ] && continue
    out="$work/out"
    rm -f "$out"
    entry=$(unescape "$name"; printf .)
    entry=${entry%.}
    "${runner[@]}" "$exe" expand "$dir/$file" "$entry" -o "$out" --key "$key" 2>"$work/err" >/dev/null
    code=$?
    made=0
    [ -f "$out" ] && made=1
    [ -f "$out" ] || : >"$out"
    got="$(stat -c %s "$out") $(sha256sum "$out" | cut -d' ' -f1)"
    set -- $expected
    ok=1
    case "$1" in
        ok) if [ "$code" = 1 ] && [ "$2" = 0 ] && [ "$made" = 0 ] && grep -q "no entry named" "$work/err"; then :
            elif [ "$code" != 0 ] || [ "$got" != "$2 $3" ]; then ok=0; fi ;;
        halt) [ "$got" = "$prefix" ] || ok=0 ;;
        *) [ "$code" = 1 ] && head -n1 "$work/err" | grep -q "^$1:" && [ "$got" = "$prefix" ] || ok=0 ;;
    esac
    if [ $ok = 1 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $file [$name] key $key: exit $code, output $got, stderr: $(head -c 200 "$work/err")"
    fi
done <"$dir/manifest.tsv"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
