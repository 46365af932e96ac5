# Shared start of the scripts that race our reader against LHA peers
# (lzh_vs_lhasa.sh, lh5_vs_peers.sh); sourced by them, not run.
#
# lha_prepare BUILD_DIR METHOD MEGABYTES [COMMAND:PACKAGE]...
#   Sets $tool to BUILD_DIR/bench/codec_tool (fails when it is not built),
#   installs the Debian package of each COMMAND that is missing (lhasa always
#   counts as one), and makes a folder $work, removed on exit, holding
#     corpus.bin        MEGABYTES of synthetic data
#     corpus.lzh        an LHA archive of it, coded once by METHOD (lzh, lh5)
#     corpus.GTA3_Mod   a mod archive entry holding that same stream
#   then checks that lhasa gives the corpus back. lhasa is called by its own
#   name: with jlha-utils installed, Debian makes `lha` the Java jlha.
# now  prints the wall-clock time in nanoseconds.
# paired_times RUNS FUNCTION...
#   Runs the functions in turn, RUNS rounds of each once, standard output to
#   /dev/null, so that a change in the machine's load (other builds on a
#   shared machine) falls on all of them alike. Leaves one line per run,
#   "wall-seconds processor-seconds" (user + system), in $work/times.FUNCTION.
# median FILE COLUMN  prints the median of a column of such a file.
# median_ratio FILE_A FILE_B COLUMN
#   prints the median over the rounds of A's value divided by B's, each
#   round's runs paired.

lha_prepare() {
    local build=$1 method=$2 megabytes=$3 pair
    local missing=()
    shift 3
    tool=$build/bench/codec_tool
    if [ ! -x "$tool" ]; then
        echo "missing $tool: configure with -DGTA3_BUILD_BENCH=ON and build the target codec_tool" >&2
        exit 1
    fi
    for pair in lhasa:lhasa "$@"; do
        command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        apt-get install -y "${missing[@]}"
    fi

    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT

    "$tool" corpus "$work/corpus.bin" "$megabytes"
    "$tool" pack "$method" "$work/corpus.bin" "$work/corpus.lzh" "$work/corpus.GTA3_Mod"
    mkdir "$work/lha-out"
    (cd "$work/lha-out" && lhasa -xq ../corpus.lzh)
    cmp -s "$work/lha-out/corpus.bin" "$work/corpus.bin" || { echo "lhasa does not give the corpus back" >&2; exit 1; }
}

now() { date +%s%N; }

paired_times() {
    local runs=$1 f t
    shift
    for f in "$@"; do : >"$work/times.$f"; done
    for _ in $(seq "$runs"); do
        for f in "$@"; do
            t=$( { TIMEFORMAT='%3R %3U %3S'; time "$f" >/dev/null; } 2>&1 )
            awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f %.3f\n", a[1], a[2] + a[3] }' >>"$work/times.$f"
        done
    done
}

median() {
    sort -g -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

median_ratio() {
    paste "$1" "$2" | awk -v c="$3" '{ print ($(c + 2) > 0 ? $c / $(c + 2) : 0) }' | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
