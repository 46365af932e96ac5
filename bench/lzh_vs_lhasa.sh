#!/usr/bin/env bash
# LZH expansion speed against Debian's lhasa on the same coded stream.
#
# Makes a corpus of text, binary records and texture-like pixels, codes it
# once with the project's LZH encoder, stores that stream both as an -lh1-
# entry of an LHA archive and as a method-2 entry of a mod archive, checks
# that both give the corpus back, then times whole processes: `lhasa -p`
# against our reader writing to /dev/null the same way, and against our
# reader expanding into a memory stream. The three take turns, RUNS rounds
# of one run each, each run timed by wall clock and by processor time (user
# + system); the ratios are medians over the rounds of the runs of a round
# compared. Last, it times the adaptive model's count alone over the
# corpus's symbols (codec_tool count), against what 4x lhasa leaves per
# symbol for the whole expansion.
#
# usage: bench/lzh_vs_lhasa.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#   BUILD_DIR  a build configured with -DGTA3_BUILD_BENCH=ON (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${2:-4}
runs=${3:-9}
. "$root/bench/lha_common.sh"

lha_prepare "${1:-$root/build}" lzh "$megabytes"
"$tool" expand "$work/corpus.GTA3_Mod" 1 "$work/ours.bin" >/dev/null
cmp -s "$work/ours.bin" "$work/corpus.bin" || { echo "our reader does not give the corpus back" >&2; exit 1; }

# `lhasa -p` and `codec_tool cat` both write the expanded bytes to
# /dev/null; `codec_tool expand` keeps them in a growing memory stream, as
# the patch run does with a texture.
lha_run() { lhasa -pq "$work/corpus.lzh"; }
cat_run() { "$tool" cat "$work/corpus.GTA3_Mod"; }
memory_run() { "$tool" expand "$work/corpus.GTA3_Mod" 1; }
paired_times "$runs" lha_run cat_run memory_run
inner_s=$("$tool" expand "$work/corpus.GTA3_Mod" "$runs" | cut -d' ' -f1)
read -r count_s symbols < <("$tool" count "$work/corpus.bin" 3)

t=$work/times
awk -v mb="$megabytes" -v runs="$runs" -v i="$inner_s" -v n="$count_s" -v syms="$symbols" \
    -v lw="$(median "$t.lha_run" 1)" -v cw="$(median "$t.cat_run" 1)" -v mw="$(median "$t.memory_run" 1)" \
    -v lc="$(median "$t.lha_run" 2)" -v cc="$(median "$t.cat_run" 2)" -v mc="$(median "$t.memory_run" 2)" \
    -v rcc="$(median_ratio "$t.lha_run" "$t.cat_run" 2)" -v rcw="$(median_ratio "$t.lha_run" "$t.cat_run" 1)" \
    -v rmc="$(median_ratio "$t.lha_run" "$t.memory_run" 2)" -v rmw="$(median_ratio "$t.lha_run" "$t.memory_run" 1)" 'BEGIN {
    printf "corpus %.1f MB, whole processes, %d rounds, the three in turn\n", mb, runs
    printf "                                     median wall        median cpu\n"
    printf "  lhasa -p (-lh1-) > /dev/null       %7.3f s %7.1f MB/s  %7.3f s\n", lw, mb / lw, lc
    printf "  our reader, method 2 > /dev/null   %7.3f s %7.1f MB/s  %7.3f s\n", cw, mb / cw, cc
    printf "  our reader, into a memory stream   %7.3f s %7.1f MB/s  %7.3f s\n", mw, mb / mw, mc
    printf "  our reader, expansion only (best)  %7.3f s %7.1f MB/s\n", i, mb / i
    printf "LZH vs lhasa (both to /dev/null) by processor time: %.2fx (target >= 4), by wall-clock time: %.2fx\n", rcc, rcw
    printf "LZH into a memory stream vs lhasa by processor time: %.2fx, by wall-clock time: %.2fx\n", rmc, rmw
    printf "the model'"'"'s count alone (best of 3): %.3f s, %.1f ns per symbol of %d; 4x lhasa leaves %.1f ns per symbol\n", n, n * 1e9 / syms, syms, lc / 4 * 1e9 / syms
}'
