#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each of them,
# seeded from the shared test vectors, for HOURS hours in all (shared equally;
# fractions allowed: 0.05 is three minutes). Each input may take at most 2 s
# and allocate at most 256 MB in one block; the process as a whole may grow to
# 2 GB, since ASan's quarantine and shadow alone pass 256 MB on a long run.
# Findings are kept in build-fuzz/findings/TARGET/ and shown; the script then
# exits 1. Every finding should become a test.
# Usage: fuzz/run.sh HOURS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
hours=${1:?usage: fuzz/run.sh HOURS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(archive_fuzz manifest_fuzz game_index_fuzz patch_run_fuzz show_mod_fuzz texture_decode_fuzz journal_fuzz picture_fuzz)
vectors=../shared/vectors

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGTA3_BUILD_FUZZ=ON -DGTA3_BUILD_TESTS=OFF -DGTA3_BUILD_GUI=OFF >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}"

seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{archive_fuzz,manifest_fuzz,game_index_fuzz,patch_run_fuzz,show_mod_fuzz,texture_decode_fuzz,journal_fuzz,picture_fuzz}

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
size() { stat -c %s "$1"; }

# Archive and manifest targets: every mod file there is.
for arc in "$vectors"/codec/*.arc "$vectors"/patch/*/mod.GTA3_Mod; do
    [ -e "$arc" ] || continue
    name=$(echo "$arc" | tr '/' '_')
    { printf '\000'; cat "$arc"; } >"$seeds/archive_fuzz/$name.0"
    { printf '\201'; cat "$arc"; } >"$seeds/archive_fuzz/$name.1"
    cp "$arc" "$seeds/manifest_fuzz/$name"
done
# Index and whole-run targets: the games of the whole-run vectors.
for scenario in "$vectors"/patch/*/; do
    [ -d "$scenario/game" ] || continue
    base=$(basename "$scenario")
    game="$scenario/game/$(awk -F'\t' -v s="$base" '$1 == s { print $2 }' "$vectors/patch/manifest.tsv")"
    [ -d "$game" ] || continue
    (cd "$game" && find . -type f | sed 's|^\./||' | sort) >"$seeds/files"
    while IFS= read -r file; do
        case "$file" in
            *.txd|*.TXD) { printf '\000'; cat "$game/$file"; } >"$seeds/game_index_fuzz/$base-$(echo "$file" | tr '/' '_')" ;;
            *.dir)
                img="${file%.dir}.img"
                [ -f "$game/$img" ] || continue
                { printf '\001'; le16 "$(size "$game/$file")"; cat "$game/$file" "$game/$img"; } \
                    >"$seeds/game_index_fuzz/$base-$(echo "$file" | tr '/' '_')" ;;
        esac
    done <"$seeds/files"
    {
        head -n 6 "$seeds/files" | while IFS= read -r file; do
            le16 ${#file} | head -c 1
            printf '%s' "$file"
            le32 "$(size "$game/$file")"
            cat "$game/$file"
        done
        printf '\000'
        cat "$scenario/mod.GTA3_Mod"
    } >"$seeds/patch_run_fuzz/$base"
    # The sheet of a mod reads the same inputs as a run.
    cp "$seeds/patch_run_fuzz/$base" "$seeds/show_mod_fuzz/$base"
done
rm -f "$seeds/files"

# Journal target: journals of both versions over the target's game folder
# (flags 3: the target makes magic and CRCs right; zeros stand for them here).
le64() { le32 "$1"; le32 0; }
entry() { le32 "$1"; le32 "$2"; }  # kind, payload length; the CRC follows the payload
crc() { printf '\000\000\000\000'; }
text() { le32 ${#1}; printf '%s' "$1"; }
range() {  # path position length count
    entry 2 $((4 + ${#1} + 8 + 8 + 32 + 4 + $4)); text "$1"; le64 "$2"; le64 "$3"
    head -c 32 /dev/zero; le32 "$4"; head -c "$4" /dev/zero | tr '\0' '\7'; crc
}
{
    printf '\003G3UNDO\r\n'; le32 1; crc
    entry 1 24; le64 1; text mod.GTA3_Mod; crc
    range fonts.txd 16 256 8
    range models/gta3.img 100 4096 40
    entry 3 $((4 + 14 + 4 + 18 + 8)); text models/txd.img; text run-000001.cache-1; le64 16; crc
    entry 4 16; le64 2; le32 2; le32 0; crc
} >"$seeds/journal_fuzz/v1"
{
    printf '\003G3UNDO\r\n'; le32 2; crc
    entry 1 24; le64 1; text mod.GTA3_Mod; crc
    entry 7 4; le32 0; crc
    range fonts.txd 16 256 8
    entry 7 4; le32 1; crc
    range ../models/gta3.img 100 4096 40
    entry 8 36; le32 0; head -c 32 /dev/zero; crc
    entry 5 16; le64 3; le32 1; le32 1; crc
} >"$seeds/journal_fuzz/v2"

seconds=$(awk -v h="$hours" -v n=${#targets[@]} 'BEGIN { s = int(h * 3600 / n); print (s < 1 ? 1 : s) }')
found=0
# Picture target: a 4x4 RGBA PNG and a 4x4 paletted one (3 entries, one
# half transparent), each before every raster kind's selector byte.
rgba_png=89504e470d0a1a0a0000000d4948445200000004000000040806000000a9f19e7e0000003e49444154789c0dc8410100210c03c17580031ce0204a501207c8e9275e2ae7aef31c804fd0860a3cd084565bbba233e109efb655f19dc8444e3bb792f77ee20a198d886a9c8f0000000049454e44ae426082
paletted_png=89504e470d0a1a0a0000000d49484452000000040000000408030000009e2f6e4c00000009504c5445ff000000ff000000ff2d4acd8a0000000174524e5380ad5e5b460000001349444154789c6360606462006146062618130000a7001099290bf40000000049454e44ae426082
for kind in 0 1 2 3 4 5 6 7 22; do
    for png in rgba_png paletted_png; do
        printf "\\x$(printf %02x "$kind")$(echo "${!png}" | sed 's/../\\x&/g')" >"$seeds/picture_fuzz/$png.$kind"
    done
done

for target in "${targets[@]}"; do
    findings=build-fuzz/findings/$target
    corpus=build-fuzz/corpus/$target
    mkdir -p "$findings" "$corpus"
    echo "== $target: $seconds s"
    if ! build-fuzz/fuzz/$target -max_total_time="$seconds" -timeout=2 -malloc_limit_mb=256 -rss_limit_mb=2048 -max_len=262144 \
            -artifact_prefix="$findings/" "$corpus" "$seeds/$target" >"$findings/log.txt" 2>&1; then
        found=1
        tail -n 40 "$findings/log.txt"
        for input in "$findings"/*-*; do
            [ -f "$input" ] && { echo "== $input"; od -A d -t x1 "$input" | head -n 40 || true; }
        done
    else
        tail -n 2 "$findings/log.txt"
    fi
done
[ "$found" = 0 ] && echo "fuzzing: no crash, leak, timeout or memory overrun"
exit "$found"
