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
