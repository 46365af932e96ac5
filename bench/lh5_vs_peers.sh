#!/usr/bin/env bash
# LH5 expansion speed against two peers, all in one run:
#   - Debian's lhasa extracting the same -lh5- stream from an .lzh file;
#   - libdeflate-gunzip expanding a gzip -9 file of the same corpus.
#
# Makes a corpus of text, binary records and texture-like pixels, codes it
# once with the project's LH5 encoder, stores that stream both as an -lh5-
# entry of an LHA archive and as a method-4 entry of a mod archive, checks
# that all three tools give the corpus back, then times whole processes that
# expand to standard output (sent to /dev/null):
#   lhasa -pq corpus.lzh | codec_tool cat corpus.GTA3_Mod | libdeflate-gunzip -c corpus.gz
# The three take turns, RUNS rounds of one run each, and each run is timed
# by wall clock and by processor time (user + system). Printed: each
# program's median and best, and the ratios as the median over the rounds
# of the two runs of a round compared (speeds relative to ours):
#   "LH5 vs lhasa: Nx"            how many times faster than lhasa we are
#   "LH5 vs libdeflate-gunzip: N" our speed as a fraction of libdeflate's
# each by processor time (the measure that suffers least from other load on
# the machine) and by wall-clock time.
#
# usage: bench/lh5_vs_peers.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#   BUILD_DIR  a build configured with -DGTA3_BUILD_BENCH=ON (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${2:-8}
runs=${3:-9}
. "$root/bench/lha_common.sh"

lha_prepare "${1:-$root/build}" lh5 "$megabytes" libdeflate-gunzip:libdeflate-tools
gzip -9 -c "$work/corpus.bin" >"$work/corpus.gz"
"$tool" cat "$work/corpus.GTA3_Mod" | cmp -s - "$work/corpus.bin" || { echo "our reader does not give the corpus back" >&2; exit 1; }
libdeflate-gunzip -c "$work/corpus.gz" | cmp -s - "$work/corpus.bin" || { echo "libdeflate-gunzip does not give the corpus back" >&2; exit 1; }

lha_run() { lhasa -pq "$work/corpus.lzh"; }
ours_run() { "$tool" cat "$work/corpus.GTA3_Mod"; }
deflate_run() { libdeflate-gunzip -c "$work/corpus.gz"; }

paired_times "$runs" lha_run ours_run deflate_run
t=$work/times
awk -v mb="$megabytes" -v runs="$runs" \
    -v lzh="$(stat -c %s "$work/corpus.lzh")" -v gz="$(stat -c %s "$work/corpus.gz")" \
    -v lw="$(median "$t.lha_run" 1)" -v ow="$(median "$t.ours_run" 1)" -v dw="$(median "$t.deflate_run" 1)" \
    -v lc="$(median "$t.lha_run" 2)" -v oc="$(median "$t.ours_run" 2)" -v dc="$(median "$t.deflate_run" 2)" \
    -v lb="$(sort -g "$t.lha_run" | head -n 1)" -v ob="$(sort -g "$t.ours_run" | head -n 1)" \
    -v db="$(sort -g "$t.deflate_run" | head -n 1)" \
    -v rlc="$(median_ratio "$t.lha_run" "$t.ours_run" 2)" -v rdc="$(median_ratio "$t.deflate_run" "$t.ours_run" 2)" \
    -v rlw="$(median_ratio "$t.lha_run" "$t.ours_run" 1)" -v rdw="$(median_ratio "$t.deflate_run" "$t.ours_run" 1)" 'BEGIN {
    printf "corpus %.1f MB; .lzh %d bytes, .gz (gzip -9) %d bytes; %d rounds, the three in turn\n", mb, lzh, gz, runs
    printf "                              median wall        median cpu   best wall\n"
    printf "  lhasa -pq (-lh5-)           %7.3f s %7.1f MB/s  %7.3f s  %7.3f s\n", lw, mb / lw, lc, lb
    printf "  codec_tool cat (ours, LH5)  %7.3f s %7.1f MB/s  %7.3f s  %7.3f s\n", ow, mb / ow, oc, ob
    printf "  libdeflate-gunzip -c        %7.3f s %7.1f MB/s  %7.3f s  %7.3f s\n", dw, mb / dw, dc, db
    printf "by processor time (median of the rounds): LH5 vs lhasa: %.2fx, LH5 vs libdeflate-gunzip: %.2f (target >= 1.0)\n", rlc, rdc
    printf "by wall-clock time (median of the rounds): LH5 vs lhasa: %.2fx, LH5 vs libdeflate-gunzip: %.2f\n", rlw, rdw
}'
