#!/usr/bin/env bash
# Fails when an include runs upward between the code's folders, or when a
# folder below the front ends names a window toolkit.
#
# Each folder lists the folders it may include from (its own is always
# allowed). Headers are included by file name ("Stream.h"); a name is looked
# up among the headers of all the folders below, where each is unique.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
    [platform]=""
    [archive]="platform"
    [tables]="platform"
    [game]="tables platform"
    [mod]="game archive tables platform"
    [journal]="game platform"
    [patch]="mod journal game archive tables platform"
    [sheet]="patch mod journal game archive tables platform"
    [pictures]="sheet patch mod journal game archive tables platform"
    [cli]="pictures sheet patch mod journal game archive tables platform"
    [app]="pictures sheet patch mod journal game archive tables platform"
)

declare -A home=()
for folder in "${!allowed[@]}"; do
    while IFS= read -r header; do
        name=$(basename "$header")
        if [[ -n "${home[$name]:-}" && "${home[$name]}" != "$folder" ]]; then
            echo "check-includes: $name is in both ${home[$name]}/ and $folder/" >&2
            exit 1
        fi
        home[$name]=$folder
    done < <(find "$folder" -name '*.h' -not -path '*/tools/*')
done

faults=0
for folder in "${!allowed[@]}"; do
    while IFS= read -r file; do
        while IFS= read -r line; do
            number=${line%%:*}
            text=${line#*:}
            if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
                name=$(basename "${BASH_REMATCH[1]}")
                target=${home[$name]:-}
                [[ -z $target || $target == "$folder" ]] && continue
                if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
                    echo "$file:$number: includes $name from $target/, which $folder/ may not use" >&2
                    faults=$((faults + 1))
                fi
            elif [[ $folder != app && $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|commctrl\.h|commdlg\.h)\> ]]; then
                echo "$file:$number: includes <${BASH_REMATCH[1]}>: only app/ knows the windows" >&2
                faults=$((faults + 1))
            fi
        done < <(grep -n '#[[:space:]]*include' "$file" || true)
    done < <(find "$folder" -name '*.h' -o -name '*.cpp')
done

if ((faults > 0)); then
    echo "check-includes: $faults include(s) against the layout (README, \"Layout\")" >&2
    exit 1
fi
echo "check-includes: every include runs downward"
