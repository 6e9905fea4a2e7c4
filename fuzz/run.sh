#!/usr/bin/env bash
# Runs one libFuzzer target for a while over a corpus of its own, seeded from the sample pictures
# (the tree's, tests/data/samples and its copyleft folder, and the larger corpus ZORVAN_TESTDATA,
# ../shared/testdata, when it is there) and the regression inputs kept in tests/data:
#
#   fuzz/run.sh TARGET SECONDS [BUILD]
#
# BUILD (default build-fuzz) is configured with clang:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZORVAN_FUZZ=ON -DBUILD_TESTING=OFF
# The corpus grows in BUILD/corpus/TARGET; a crash, a leak, a timeout or running out of memory
# is written to BUILD/findings/TARGET (keep each as a regression input once fixed); a unit that
# runs over 30 s is a timeout (10 s was too short beside other fuzzers on two cores: sanitized
# decodes of 4-megapixel pictures took 0.5-3 s alone and over 10 s there). The last
# lines of libFuzzer's report (runs, coverage, corpus size) go to BUILD/findings/TARGET.log.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=$2
build=${3:-build-fuzz}
testdata=${ZORVAN_TESTDATA:-../shared/testdata}
corpus=$build/corpus/$target
seeds=$build/seeds/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$seeds" "$findings"

# Seeds: the sample pictures each target reads, from every root that holds them (a file in two
# roots is the same file and seeds once); where the first byte picks the way in, each sample is
# given the byte of its kind.
roots=(tests/data/samples tests/data/samples/copyleft "$testdata")
seed() { # prefix-byte-or-empty folder...
    local prefix=$1
    shift
    for folder in "$@"; do
        for root in "${roots[@]}"; do
            [ -d "$root/$folder" ] || continue
            find "$root/$folder" -type f -size -1024k | while read -r file; do
                local out="$seeds/$(basename "$(dirname "$file")")-$(basename "$file")"
                if [ -n "$prefix" ]; then
                    { printf "\\x$prefix"; cat "$file"; } >"$out"
                else
                    cp "$file" "$out"
                fi
            done
        done
    done
}
case $target in
fuzz_metafile) # and what it found before
    seed "" wmf emf metafile-eval
    cp tests/data/metafile/crashes/* "$seeds"/
    ;;
fuzz_jpeg | fuzz_exif) seed "" jpg ;;
fuzz_raster) # the name the first byte picks: bmp, dib, ico, gif, jpg
    seed 00 bmp
    seed 01 dib
    seed 02 ico
    seed 03 gif
    seed 04 jpg
    ;;
fuzz_colour)
    seed 00 jpg
    seed 01 bmp
    seed 02 dib
    seed 03 ico
    ;;
*) echo "unknown target $target" >&2; exit 2 ;;
esac
[ -d "tests/data/fuzz/${target#fuzz_}" ] && cp tests/data/fuzz/"${target#fuzz_}"/* "$seeds"/

# Leak checks leave out what fuzz/lsan.supp names: functions of Qt and fontconfig that sit below
# fontconfig's own frames. fontconfig is built without frame pointers, so the fast unwinder stops in
# its first frame and those names would never be seen; targets that can draw a metafile's text
# (fuzz_colour decodes whatever looks like a metafile) record allocations with the full unwinder.
# It costs runs: fuzz_metafile made about 45 a second instead of about 210 from the same seeds.
case $target in
fuzz_metafile | fuzz_colour) fast_unwind=0 ;;
*) fast_unwind=1 ;;
esac
LSAN_OPTIONS=suppressions=fuzz/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=$fast_unwind \
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=1048576 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" 2>&1 | tail -40 >"$findings.log"
