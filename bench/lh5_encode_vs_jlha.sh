#!/usr/bin/env bash
# Our LH5 coder against jlha (Debian's jlha-utils, the Java LHA archiver),
# on the same corpus of text, binary records, texture-like pixels and
# incompressible stretches, whole processes:
#   codec_tool pack lh5 corpus.bin ours.lzh ours.GTA3_Mod   (codes once, writes both)
#   jlha ao5q jlha.lzh corpus.bin                            (-lh5-)
# Checks that Debian's lhasa expands our stream, wrapped as an -lh5- entry,
# back to the corpus (and jlha's too), then prints the best wall-clock time
# of RUNS runs of each and the ratios:
#   "LH5 size vs jlha: N"    our archive's size over jlha's (at most 1 is the target)
#   "LH5 coding speed vs jlha: Nx"  how many times faster we are (at least 2 is the target)
#
# usage: bench/lh5_encode_vs_jlha.sh [BUILD_DIR] [MEGABYTES] [RUNS]
#   BUILD_DIR  a build configured with -DGTA3_BUILD_BENCH=ON (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${2:-30}
runs=${3:-3}
. "$root/bench/lha_common.sh"

lha_prepare "$(cd "${1:-$root/build}" && pwd)" lh5 "$megabytes" jlha:jlha-utils
cd "$work"

ours_run() { "$tool" pack lh5 corpus.bin ours.lzh ours.GTA3_Mod >/dev/null; }
jlha_run() { rm -f jlha.lzh; jlha ao5q jlha.lzh corpus.bin >/dev/null 2>&1; }

best_wall() {
    local best= t0 t1
    for _ in $(seq "$runs"); do
        t0=$(now); "$1"; t1=$(now)
        if [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
    done
    echo "$best"
}

ours_wall=$(best_wall ours_run)
jlha_wall=$(best_wall jlha_run)

lhasa -pq ours.lzh | cmp -s - corpus.bin || { echo "lhasa does not expand our -lh5- stream to the corpus" >&2; exit 1; }
lhasa -pq jlha.lzh | cmp -s - corpus.bin || { echo "lhasa does not expand jlha's archive to the corpus" >&2; exit 1; }
echo "lhasa expands our -lh5- stream to the corpus"

awk -v mb="$megabytes" -v runs="$runs" -v os="$(stat -c %s ours.lzh)" -v js="$(stat -c %s jlha.lzh)" \
    -v ow="$ours_wall" -v jw="$jlha_wall" 'BEGIN {
    printf "corpus %.1f MB; best wall-clock of %d runs, whole processes\n", mb, runs
    printf "  ours (codec_tool pack lh5)  %10d bytes  %8.3f s  %6.1f MB/s\n", os, ow / 1e9, mb / (ow / 1e9)
    printf "  jlha ao5 (-lh5-)            %10d bytes  %8.3f s  %6.1f MB/s\n", js, jw / 1e9, mb / (jw / 1e9)
    printf "LH5 size vs jlha: %.4f\n", os / js
    printf "LH5 coding speed vs jlha: %.2fx\n", jw / ow
}'
