#!/usr/bin/env bash
# Each program answers --version with LINE alone and exit code 0, before it
# makes any window: the Linux programs run without a display for it.
# Usage: version_test.sh LINE RUNNER PROGRAM...   (RUNNER: "" or wine)
set -u
line=$1 runner=$2
shift 2
failed=0
for program in "$@"; do
    if [ -n "$runner" ]; then
        got=$("$runner" "$program" --version 2>/dev/null)
    else
        got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version 2>&1)
    fi
    code=$?
    got=${got%$'\r'}
    if [ "$code" != 0 ] || [ "$got" != "$line" ]; then
        echo "$(basename "$program") --version: exit $code, printed '$got', wanted '$line'"
        failed=1
    fi
done
[ $failed = 0 ] && echo "version ok"
exit $failed
