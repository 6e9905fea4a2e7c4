#!/bin/sh
# Builds and runs all benchmarks; the figures go to stdout and to build-bench/bench-results.txt.
#
#   bench/run.sh [quick]
#
# quick: fewer rounds and a 2,000-step soak (for trying things out; figures are noisier).
# Needs: cmake, Qt 6 and libturbojpeg (development packages); for the start-up and the
# outside memory figures also Xvfb, feh and nsxiv (Debian packages xvfb, feh, nsxiv), which are
# skipped with a note when absent.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-bench"
DATA="$BUILD/bench-data"
OUT="$BUILD/bench-results.txt"
TESTDATA="$ROOT/../shared/testdata"

if [ "${1:-}" = quick ]; then
    DEC=2 STEP=4 MEM=1 LIST=5 SOAK=2000 START=3 ANIM=1
else
    DEC=6 STEP=10 MEM=3 LIST=11 SOAK=10000 START=7 ANIM=3
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZORVAN_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target zorvan_bench zorvan_xwatch zorvan_qtfloor zorvan >/dev/null

BENCH="$BUILD/bench/zorvan_bench"
XWATCH="$BUILD/bench/zorvan_xwatch"
"$BENCH" make "$DATA" "$TESTDATA" 2>/dev/null

WORK=$(mktemp -d)
XPID=
cleanup() {
    [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# Qt's own chatter (unsupported window calls, libpng complaints) is left out of the figures.
quiet() { grep -v -E 'XDG_RUNTIME_DIR|does not support|libpng|^message:' || true; }

{
    echo "# Zorvan benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$ROOT" rev-parse --short HEAD)"
    echo "# machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    QT_QPA_PLATFORM=offscreen "$BENCH" decode "$DATA" $DEC 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" step "$DATA" $STEP 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" listing "$DATA" $LIST 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" large "$DATA" $STEP 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" anim "$DATA" $ANIM 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" metafile "$DATA" $DEC 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" soak "$DATA" $SOAK 2>&1 | quiet
    # Control: the same soak with one malloc arena, to tell allocator growth from a leak.
    echo "== soak control: MALLOC_ARENA_MAX=1"
    MALLOC_ARENA_MAX=1 QT_QPA_PLATFORM=offscreen "$BENCH" soak "$DATA" $SOAK 2>&1 | quiet |
        grep -E '^ +[0-9]+ |^RESULT' | sed 's/^RESULT soak-/RESULT control-soak-/'
} | tee "$OUT"

if ! command -v Xvfb >/dev/null 2>&1 || [ ! -x "$XWATCH" ]; then
    echo "NOTE: no Xvfb or no Xlib: memory under offscreen only, no start-up figures" | tee -a "$OUT"
    QT_QPA_PLATFORM=offscreen "$BENCH" memory "$DATA" $MEM 2>&1 | quiet | tee -a "$OUT"
    exit 0
fi

# A virtual screen of 1920 x 1080, no window manager.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
XPID=$!
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$WORK/display")"
export DISPLAY

# The program runs from a home of its own: its KD.CFG lands next to its copy, its lock there too.
mkdir -p "$WORK/home/bin" "$WORK/home/run"
chmod 700 "$WORK/home/run"
cp "$BUILD/src/zorvan" "$WORK/home/bin/zorvan"
# A returning user's KD.CFG: an 800 x 600 main window, the browse panel on the picture's folder.
zorvan() { "$BENCH" options "$WORK/home/bin/KD.CFG" "$(dirname "$PIC")" 2>/dev/null
    (cd "$WORK/home" && HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home/run" \
    XDG_CONFIG_HOME="$WORK/home" QT_QPA_PLATFORM=xcb "$XWATCH" "$@" -- bin/zorvan "$PIC"); }
qtfloor() { (cd "$WORK/home" && HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home/run" QT_QPA_PLATFORM=xcb \
    "$XWATCH" "$@" -- "$BUILD/bench/zorvan_qtfloor" "$PIC"); }
viewer() { name=$1; shift; (cd "$WORK/home" && HOME="$WORK/home" "$XWATCH" "$@" -- "$name" "$PIC"); }
field() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"; }
median() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

{
    QT_QPA_PLATFORM=xcb "$BENCH" memory "$DATA" $MEM 2>&1 | quiet

    echo "== memory from outside: VmHWM of the viewer showing the 6000 x 4000 picture (Xvfb 1920x1080), MiB"
    PIC="$DATA/start-large/large.jpg"
    : >"$WORK/mz"; : >"$WORK/mn"
    if command -v nsxiv >/dev/null 2>&1; then
        for _ in $(seq $MEM); do
            zorvan -h 500 | field hwm_kb >>"$WORK/mz"
            viewer nsxiv -h 500 | field hwm_kb >>"$WORK/mn"
        done
        mz=$(median <"$WORK/mz"); mn=$(median <"$WORK/mn")
        awk -v z="$mz" -v n="$mn" 'BEGIN {
            printf "%-20s %10.1f\n%-20s %10.1f\n", "zorvan", z/1024, "nsxiv", n/1024;
            r = z/n; printf "RESULT memory-vs-nsxiv zorvan=%.1fMiB nsxiv=%.1fMiB ratio=%.3f target<=1.15 %s\n", z/1024, n/1024, r, (r <= 1.15 ? "PASS" : "MISS") }'
    else
        echo "NOTE: nsxiv not installed (Debian package nsxiv): no comparison"
    fi

    echo "== start-up: process start to the marked picture on the X screen (watched from outside), ms"
    echo "   painted = the first poll of the root window (rows every 24 px, XGetImage) that finds"
    echo "   >= 24 marker pixels in one row; $START interleaved rounds, medians; Zorvan starts with a"
    echo "   returning user's KD.CFG (800 x 600 window, browse panel on the picture's folder)"
    if command -v feh >/dev/null 2>&1; then
        for size in small large; do
            PIC="$DATA/start-$size/$size.jpg"
            : >"$WORK/sz"; : >"$WORK/sf"; : >"$WORK/sq"
            for _ in $(seq $START); do
                zorvan -h 100 | field paint_ms >>"$WORK/sz"
                viewer feh -h 100 | field paint_ms >>"$WORK/sf"
                qtfloor -h 100 | field paint_ms >>"$WORK/sq"
            done
            sz=$(median <"$WORK/sz"); sf=$(median <"$WORK/sf"); sq=$(median <"$WORK/sq")
            echo "$size: a bare Qt Widgets viewer (bench/qtfloor.cpp, one QLabel) $sq ms ($(tr '\n' ' ' <"$WORK/sq"))"
            target=1.4; [ $size = large ] && target=0.5
            awk -v z="$sz" -v f="$sf" -v s=$size -v t=$target -v all="$(tr '\n' ' ' <"$WORK/sz")" -v allf="$(tr '\n' ' ' <"$WORK/sf")" 'BEGIN {
                printf "%-8s zorvan %8.1f   feh %8.1f   (zorvan: %s| feh: %s)\n", s, z, f, all, allf;
                r = z/f; printf "RESULT startup-%s zorvan=%.1fms feh=%.1fms ratio=%.3f target<=%s %s\n", s, z, f, r, t, (r <= t && z > 0 ? "PASS" : "MISS") }'
        done
    else
        echo "NOTE: feh not installed (Debian package feh): no start-up comparison"
    fi
} | tee -a "$OUT"

echo
grep '^RESULT' "$OUT"
