#!/usr/bin/env bash
# LZH expansion speed against Debian's lhasa on the same coded stream.
#
# Makes a corpus of text, binary records and texture-like pixels, codes it
# once with the project's LZH encoder, stores that stream both as an -lh1-
# entry of an LHA archive and as a method-2 entry of a mod archive, checks
# that both give the corpus back, then times (best of several runs, whole
# processes) `lhasa -p` against our reader writing to /dev/null the same way,
# and against our reader expanding into a memory stream.
#
# usage: bench/lzh_vs_lhasa.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#   BUILD_DIR  a build configured with -DGTA3_BUILD_BENCH=ON (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${2:-4}
runs=${3:-7}
. "$root/bench/lha_common.sh"

lha_prepare "${1:-$root/build}" lzh "$megabytes"
"$tool" expand "$work/corpus.GTA3_Mod" 1 "$work/ours.bin" >/dev/null
cmp -s "$work/ours.bin" "$work/corpus.bin" || { echo "our reader does not give the corpus back" >&2; exit 1; }

# The runs alternate between the programs, so a change in the machine's load
# (other builds on a shared machine) falls on all of them alike. `lhasa -p`
# and `codec_tool cat` both write the expanded bytes to /dev/null;
# `codec_tool expand` keeps them in a growing memory stream, as the patch
# run does with a texture.
lha_ns=999999999999 cat_ns=999999999999 ours_ns=999999999999
for _ in $(seq "$runs"); do
    t0=$(now); lhasa -pq "$work/corpus.lzh" >/dev/null; t1=$(now)
    lha_ns=$(( t1 - t0 < lha_ns ? t1 - t0 : lha_ns ))
    t0=$(now); "$tool" cat "$work/corpus.GTA3_Mod" >/dev/null; t1=$(now)
    cat_ns=$(( t1 - t0 < cat_ns ? t1 - t0 : cat_ns ))
    t0=$(now); "$tool" expand "$work/corpus.GTA3_Mod" 1 >/dev/null; t1=$(now)
    ours_ns=$(( t1 - t0 < ours_ns ? t1 - t0 : ours_ns ))
done
inner_s=$("$tool" expand "$work/corpus.GTA3_Mod" "$runs" | cut -d' ' -f1)

awk -v mb="$megabytes" -v l="$lha_ns" -v c="$cat_ns" -v o="$ours_ns" -v i="$inner_s" 'BEGIN {
    printf "corpus %.1f MB, best of the runs, whole processes\n", mb
    printf "  lhasa -p (-lh1-) > /dev/null       %8.3f s  %7.1f MB/s\n", l / 1e9, mb / (l / 1e9)
    printf "  our reader, method 2 > /dev/null   %8.3f s  %7.1f MB/s\n", c / 1e9, mb / (c / 1e9)
    printf "  our reader, into a memory stream   %8.3f s  %7.1f MB/s\n", o / 1e9, mb / (o / 1e9)
    printf "  our reader, expansion only         %8.3f s  %7.1f MB/s\n", i, mb / i
    printf "LZH vs lhasa (whole processes, both to /dev/null): %.2f\n", l / c
    printf "LZH into a memory stream vs lhasa: %.2f\n", l / o
}'
