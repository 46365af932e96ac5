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
# Each is timed as the best wall-clock time of RUNS single runs and as the
# processor time (user + system) per run over a batch of RUNS runs. The
# ratios printed are speeds relative to ours, from the best wall-clock times:
#   "LH5 vs lhasa: Nx"            how many times faster than lhasa we are
#   "LH5 vs libdeflate-gunzip: N" our speed as a fraction of libdeflate's
#
# usage: bench/lh5_vs_peers.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#   BUILD_DIR  a build configured with -DGTA3_BUILD_BENCH=ON (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${2:-8}
runs=${3:-7}
. "$root/bench/lha_common.sh"

lha_prepare "${1:-$root/build}" lh5 "$megabytes" libdeflate-gunzip:libdeflate-tools
gzip -9 -c "$work/corpus.bin" >"$work/corpus.gz"
"$tool" cat "$work/corpus.GTA3_Mod" | cmp -s - "$work/corpus.bin" || { echo "our reader does not give the corpus back" >&2; exit 1; }
libdeflate-gunzip -c "$work/corpus.gz" | cmp -s - "$work/corpus.bin" || { echo "libdeflate-gunzip does not give the corpus back" >&2; exit 1; }

lha_run() { lhasa -pq "$work/corpus.lzh"; }
ours_run() { "$tool" cat "$work/corpus.GTA3_Mod"; }
deflate_run() { libdeflate-gunzip -c "$work/corpus.gz"; }

# Best wall-clock nanoseconds of $runs single runs of $1.
best_wall() {
    local best= t0 t1
    for _ in $(seq "$runs"); do
        t0=$(now); "$1" >/dev/null; t1=$(now)
        if [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
    done
    echo "$best"
}

# Processor seconds (user + system) per run over a batch of $runs runs of $1.
cpu_per_run() {
    local TIMEFORMAT='%3U %3S' times
    times=$( { time (for _ in $(seq "$runs"); do "$1" >/dev/null; done) ; } 2>&1 )
    awk -v t="$times" -v n="$runs" 'BEGIN { split(t, a, " "); printf "%.6f", (a[1] + a[2]) / n }'
}

lha_wall=$(best_wall lha_run)
ours_wall=$(best_wall ours_run)
deflate_wall=$(best_wall deflate_run)
lha_cpu=$(cpu_per_run lha_run)
ours_cpu=$(cpu_per_run ours_run)
deflate_cpu=$(cpu_per_run deflate_run)

awk -v mb="$megabytes" -v runs="$runs" \
    -v lzh="$(stat -c %s "$work/corpus.lzh")" -v gz="$(stat -c %s "$work/corpus.gz")" \
    -v lw="$lha_wall" -v ow="$ours_wall" -v dw="$deflate_wall" \
    -v lc="$lha_cpu" -v oc="$ours_cpu" -v dc="$deflate_cpu" 'BEGIN {
    printf "corpus %.1f MB; .lzh %d bytes, .gz (gzip -9) %d bytes; %d runs each\n", mb, lzh, gz, runs
    printf "                                 best wall            cpu per run\n"
    printf "  lhasa -pq (-lh5-)           %8.3f s %7.1f MB/s  %8.3f s\n", lw / 1e9, mb / (lw / 1e9), lc
    printf "  codec_tool cat (ours, LH5)  %8.3f s %7.1f MB/s  %8.3f s\n", ow / 1e9, mb / (ow / 1e9), oc
    printf "  libdeflate-gunzip -c        %8.3f s %7.1f MB/s  %8.3f s\n", dw / 1e9, mb / (dw / 1e9), dc
    printf "by processor time: vs lhasa %.2fx, vs libdeflate-gunzip %.2f\n", lc / oc, dc / oc
    printf "LH5 vs lhasa: %.2fx\n", lw / ow
    printf "LH5 vs libdeflate-gunzip: %.2f\n", dw / ow
}'
