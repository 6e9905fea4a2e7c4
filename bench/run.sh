#!/bin/sh
# Builds and runs all benchmarks; the figures go to stdout and to build-bench/bench-results.txt.
#
#   bench/run.sh [quick]
#
# quick: fewer rounds and a 2,000-step soak (for trying things out; figures are noisier).
# Needs: cmake, Qt 6 and libturbojpeg (development packages); for the start-up, stepping and
# outside memory figures also Xvfb, openbox, feh, nsxiv and XTest's headers (Debian packages
# xvfb, openbox, feh, nsxiv, libxtst-dev), which are skipped with a note when absent.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-bench"
DATA="$BUILD/bench-data"
OUT="$BUILD/bench-results.txt"
TESTDATA="$ROOT/../shared/testdata"

if [ "${1:-}" = quick ]; then
    DEC=2 STEP=4 MEM=1 LIST=5 SOAK=2000 START=3 ANIM=1 RAPID=8 SHARE=1
else
    DEC=6 STEP=10 MEM=3 LIST=11 SOAK=10000 START=7 ANIM=3 RAPID=12 SHARE=3
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZORVAN_BENCH=ON >/dev/null
targets="zorvan_bench zorvan_xwatch zorvan_qtfloor zorvan"
# The keyboard driver needs XTest's headers; without them its figures are skipped.
grep -q "zorvan_xstep" "$BUILD/bench/Makefile" 2>/dev/null && targets="$targets zorvan_xstep"
cmake --build "$BUILD" -j2 --target $targets >/dev/null

BENCH="$BUILD/bench/zorvan_bench"
XWATCH="$BUILD/bench/zorvan_xwatch"
XSTEP="$BUILD/bench/zorvan_xstep"
"$BENCH" make "$DATA" "$TESTDATA" 2>/dev/null

WORK=$(mktemp -d)
XPID=
WMPID=
SHAREPID=
unmountShare() {
    fusermount3 -u "$WORK/share" 2>/dev/null || umount -l "$WORK/share" 2>/dev/null || true
    wait "$SHAREPID" 2>/dev/null || true
    SHAREPID=
}
cleanup() {
    [ -n "$SHAREPID" ] && unmountShare
    [ -n "$WMPID" ] && kill "$WMPID" 2>/dev/null || true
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
    QT_QPA_PLATFORM=offscreen "$BENCH" colour "$DATA" $DEC 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" bitmap16 "$DATA" $DEC 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" step "$DATA" $STEP 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" listing "$DATA" $LIST 2>&1 | quiet
    # A share of 10,000 names answering each request in 80 ms (tests/support/slowfs.py through
    # FUSE, with Debian's python3-fusepy and fuse3).
    if [ -e /dev/fuse ] && command -v fusermount3 >/dev/null 2>&1 && /usr/bin/python3 -c 'import fusepy' 2>/dev/null; then
        mkdir -p "$WORK/share-source" "$WORK/share"
        /usr/bin/python3 "$ROOT/tests/support/slowfs.py" "$WORK/share-source" "$WORK/share" "$WORK/share-control" \
            --many many=10000 --delay-ms 80 --types >/dev/null 2>&1 &
        SHAREPID=$!
        for _ in $(seq 100); do mountpoint -q "$WORK/share" && break; sleep 0.1; done
        QT_QPA_PLATFORM=offscreen "$BENCH" share "$WORK/share/many" $SHARE 2>&1 | quiet
        unmountShare
    else
        echo "NOTE: no FUSE (/dev/fuse, Debian packages fuse3 and python3-fusepy): no share figure"
    fi
    QT_QPA_PLATFORM=offscreen "$BENCH" large "$DATA" $STEP 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" anim "$DATA" $ANIM 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" metafile "$DATA" $DEC 2>&1 | quiet
    QT_QPA_PLATFORM=offscreen "$BENCH" latency "$DATA" 2>&1 | quiet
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

# A virtual screen of 1920 x 1080 with a light window manager (openbox): it gives a new window
# the keyboard, as a desktop does, and maximises a window that asks for it.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
XPID=$!
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$WORK/display")"
export DISPLAY
if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable --startup "touch $WORK/openbox-ready" >/dev/null 2>&1 &
    WMPID=$!
    for _ in $(seq 50); do [ -e "$WORK/openbox-ready" ] && break; sleep 0.1; done
else
    echo "NOTE: no openbox (Debian package openbox): no window manager, no stepping from outside" | tee -a "$OUT"
fi

# The program runs from a home of its own: its KD.CFG lands next to its copy, its lock there too.
mkdir -p "$WORK/home/bin" "$WORK/home/run"
chmod 700 "$WORK/home/run"
cp "$BUILD/src/zorvan" "$WORK/home/bin/zorvan"
# A returning user's KD.CFG: an 800 x 600 main window (maximised with WINDOW=max), the browse
# panel on the picture's folder.
WINDOW=
zorvanIn() { tool=$1; shift; "$BENCH" options "$WORK/home/bin/KD.CFG" "$(dirname "$PIC")" $WINDOW 2>/dev/null
    (cd "$WORK/home" && HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home/run" \
    XDG_CONFIG_HOME="$WORK/home" QT_QPA_PLATFORM=xcb "$tool" "$@"); }
zorvan() { zorvanIn "$XWATCH" "$@" -- bin/zorvan "$PIC"; }
qtfloor() { (cd "$WORK/home" && HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home/run" QT_QPA_PLATFORM=xcb \
    "$XWATCH" "$@" -- "$BUILD/bench/zorvan_qtfloor" $FLOOR "$PIC"); }
FLOOR=
viewer() { name=$1; shift; (cd "$WORK/home" && HOME="$WORK/home" "$XWATCH" "$@" -- "$name" "$PIC"); }
field() { sed -n "s/.*$1=\([-0-9.,]*\).*/\1/p"; }
median() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
p90() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else {i=int(0.9*(NR-1))+1; print v[i]}}'; }
most() { sort -n | tail -1; }
list() { tr '\n' ' ' <"$1"; }

{
    QT_QPA_PLATFORM=xcb "$BENCH" memory "$DATA" $MEM 2>&1 | quiet

    echo "== memory from outside: VmHWM of the viewer showing the 6000 x 4000 picture (Xvfb 1920x1080), MiB"
    PIC="$DATA/start-large/large.jpg"
    : >"$WORK/mz"; : >"$WORK/mn"; : >"$WORK/mq"
    if command -v nsxiv >/dev/null 2>&1; then
        for _ in $(seq $MEM); do
            zorvan -h 500 | field hwm_kb >>"$WORK/mz"
            viewer nsxiv -h 500 | field hwm_kb >>"$WORK/mn"
            qtfloor -h 500 | field hwm_kb >>"$WORK/mq"
        done
        mz=$(median <"$WORK/mz"); mn=$(median <"$WORK/mn"); mq=$(median <"$WORK/mq")
        awk -v z="$mz" -v n="$mn" -v q="$mq" 'BEGIN {
            printf "%-20s %10.1f\n%-20s %10.1f\n%-20s %10.1f\n", "zorvan", z/1024, "nsxiv", n/1024, "bare Qt viewer", q/1024;
            r = z/n; printf "RESULT memory-vs-nsxiv zorvan=%.1fMiB nsxiv=%.1fMiB qtfloor=%.1fMiB ratio=%.3f target<=1.15 %s\n", z/1024, n/1024, q/1024, r, (r <= 1.15 ? "PASS" : "MISS") }'
    else
        echo "NOTE: nsxiv not installed (Debian package nsxiv): no comparison"
    fi

    echo "== start-up: process start to the marked picture on the X screen (watched from outside), ms"
    echo "   painted = the first poll of the root window (rows every 24 px, XGetImage) that finds"
    echo "   >= 24 marker pixels in one row; $START interleaved rounds, medians (cpu: the viewer's"
    echo "   processor time); Zorvan starts with a returning user's KD.CFG (browse panel on the"
    echo "   picture's folder), its main window 800 x 600 or maximised"
    if command -v feh >/dev/null 2>&1; then
        for size in small large; do
            PIC="$DATA/start-$size/$size.jpg"
            for f in sz sm sf sq st sx cz cm cf cq ct cx; do : >"$WORK/$f"; done
            for _ in $(seq $START); do
                WINDOW=; zorvan -h 100 >"$WORK/r"; field paint_ms <"$WORK/r" >>"$WORK/sz"; field cpu_ms <"$WORK/r" >>"$WORK/cz"
                WINDOW=max; zorvan -h 100 >"$WORK/r"; field paint_ms <"$WORK/r" >>"$WORK/sm"; field cpu_ms <"$WORK/r" >>"$WORK/cm"
                viewer feh -h 100 >"$WORK/r"; field paint_ms <"$WORK/r" >>"$WORK/sf"; field cpu_ms <"$WORK/r" >>"$WORK/cf"
                FLOOR=; qtfloor -h 100 >"$WORK/r"; field paint_ms <"$WORK/r" >>"$WORK/sq"; field cpu_ms <"$WORK/r" >>"$WORK/cq"
                FLOOR=--text; qtfloor -h 100 >"$WORK/r"; field paint_ms <"$WORK/r" >>"$WORK/st"; field cpu_ms <"$WORK/r" >>"$WORK/ct"
                FLOOR="--text --max"; qtfloor -h 100 >"$WORK/r"; field paint_ms <"$WORK/r" >>"$WORK/sx"; field cpu_ms <"$WORK/r" >>"$WORK/cx"
            done
            WINDOW=; FLOOR=
            for f in sz sm sf sq st sx cz cm cf cq ct cx; do eval "$f=\$(median <\"\$WORK/$f\")"; done
            echo "$size: zorvan 800x600 $sz ms (cpu $cz) | maximised $sm ms (cpu $cm) | feh $sf ms (cpu $cf) | bare Qt viewer $sq ms (cpu $cq) | bare Qt viewer with Chinese menus and status $st ms (cpu $ct), maximised $sx ms (cpu $cx)"
            echo "   zorvan: $(list "$WORK/sz")| maximised: $(list "$WORK/sm")| feh: $(list "$WORK/sf")| Qt: $(list "$WORK/sq")| Qt with text: $(list "$WORK/st")| maximised: $(list "$WORK/sx")"
            if [ $size = small ]; then
                awk -v z="$sz" -v t="$st" -v m="$sm" -v x="$sx" 'BEGIN {
                    printf "   against the Qt viewer with text: 800x600 %.3f, maximised %.3f (against it maximised too %.3f)\n", z/t, m/t, m/x
                    printf "RESULT startup-small-vs-text-800x600 zorvan=%.1fms text=%.1fms ratio=%.3f target<=1.10 %s\n", z, t, z/t, (z/t <= 1.10 ? "PASS" : "MISS")
                    printf "RESULT startup-small-vs-text-maximised zorvan=%.1fms text-maximised=%.1fms ratio=%.3f target<=1.15 %s\n", m, x, m/x, (m/x <= 1.15 ? "PASS" : "MISS") }'
                ref=$sq; refname=qtfloor; target=1.15
            else
                ref=$sf; refname=feh; target=0.40
            fi
            for w in 800x600 maximised; do
                z=$sz; [ $w = maximised ] && z=$sm
                awk -v z="$z" -v f="$ref" -v s=$size -v w=$w -v t=$target -v n=$refname 'BEGIN {
                    r = z/f; printf "RESULT startup-%s-%s zorvan=%.1fms %s=%.1fms ratio=%.3f target<=%s %s\n", s, w, z, n, f, r, t, (r <= t && z > 0 ? "PASS" : "MISS") }'
            done
        done
    else
        echo "NOTE: feh not installed (Debian package feh): no start-up comparison"
    fi

    echo "== stepping from outside: 'next' pressed (XTest) the moment each 6000 x 4000 photo shows, ms"
    echo "   from the key to the next photo's stripes on screen; 4 photos in a folder, $START rounds of"
    echo "   $RAPID steps; Zorvan: Down in its file list (800 x 600 window); feh: Right"
    if [ -x "$XSTEP" ] && [ -n "${WMPID:-}" ] && command -v feh >/dev/null 2>&1; then
        STEPS="$DATA/step-large"
        : >"$WORK/tz"; : >"$WORK/tf"
        for _ in $(seq $START); do
            PIC="$STEPS/step0.jpg"
            zorvanIn "$XSTEP" -n $RAPID -- bin/zorvan "$PIC" | field step_ms | tr ',' '\n' >>"$WORK/tz"
            (cd "$WORK/home" && HOME="$WORK/home" "$XSTEP" -n $RAPID -k Right -- feh -S filename "$STEPS") |
                field step_ms | tr ',' '\n' >>"$WORK/tf"
        done
        zm=$(median <"$WORK/tz"); z9=$(p90 <"$WORK/tz"); zx=$(most <"$WORK/tz")
        fm=$(median <"$WORK/tf"); f9=$(p90 <"$WORK/tf"); fx=$(most <"$WORK/tf")
        echo "zorvan median $zm p90 $z9 max $zx | feh median $fm p90 $f9 max $fx"
        echo "   zorvan: $(list "$WORK/tz")"
        echo "   feh: $(list "$WORK/tf")"
        awk -v z="$z9" -v m="$zm" -v x="$zx" -v f="$fm" 'BEGIN {
            r = z/f; printf "RESULT step-rapid zorvan-median=%.1fms p90=%.1fms max=%.1fms feh-median=%.1fms p90-ratio=%.3f target<=0.25 %s\n", m, z, x, f, r, (r <= 0.25 && z > 0 ? "PASS" : "MISS") }'

        echo "== memory after closing: VmRSS 3 s after Ctrl+X (close all windows) following 3 steps"
        echo "   through the 6000 x 4000 photos, against the program started without pictures, MiB"
        : >"$WORK/ce"; : >"$WORK/cc"
        for _ in $(seq $MEM); do
            PIC="$STEPS/step0.jpg"
            zorvanIn "$XSTEP" -e -r 3000 -- bin/zorvan | field rss_kb >>"$WORK/ce"
            zorvanIn "$XSTEP" -n 3 -c ctrl+x -r 3000 -- bin/zorvan "$PIC" | field rss_kb >>"$WORK/cc"
        done
        ce=$(median <"$WORK/ce"); cc=$(median <"$WORK/cc")
        awk -v e="$ce" -v c="$cc" 'BEGIN {
            printf "%-28s %8.1f\n%-28s %8.1f\n", "started without pictures", e/1024, "after 3 photos, all closed", c/1024;
            d = (c - e)/1024; printf "RESULT memory-after-close rss=%.1fMiB empty=%.1fMiB over=%.1fMiB target<=24MiB %s\n", c/1024, e/1024, d, (d <= 24 && c > 0 ? "PASS" : "MISS") }'
    else
        echo "NOTE: no xstep (needs the XTest headers, Debian package libxtst-dev), openbox or feh: skipped"
    fi
} | tee -a "$OUT"

echo
grep '^RESULT' "$OUT"
