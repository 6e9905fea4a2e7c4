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

# Runs zorvan_bench MODE ... on PLATFORM: its tables and RESULT lines. A figure refused by the
# benchmark (the work it times was not done) says INVALID in its RESULT line and the benchmark
# exits with 2; a benchmark that ended otherwise (a crash: its later figures never came) or
# refused without a figure gets a RESULT line saying INVALID here.
runBench() {
    platform=$1 mode=$2
    shift
    { status=0; QT_QPA_PLATFORM=$platform "$BENCH" "$@" 2>&1 || status=$?; echo $status >"$WORK/status"; } |
        quiet | tee "$WORK/out"
    status=$(cat "$WORK/status")
    case $status in
    0 | 1) ;;
    2) grep -q '^RESULT .* INVALID' "$WORK/out" || echo "RESULT $mode INVALID (zorvan_bench $mode refused to run)" ;;
    *) echo "RESULT $mode INVALID (zorvan_bench $mode ended with status $status)" ;;
    esac
}

# The verdict of a figure taken here, for awk: INVALID and why when why (see refusal) is not
# empty, else PASS or MISS.
VERDICT='function verdict(met) { return why != "" ? "INVALID (" why ")" : (met ? "PASS" : "MISS") }'

# Ends the script: the RESULT lines again, and a failing status when a figure was refused.
finish() {
    echo
    grep '^RESULT' "$OUT"
    if grep -q '^RESULT .* INVALID' "$OUT"; then
        echo "some figures are INVALID: the work they time was not all done" >&2
        exit 1
    fi
    exit 0
}

{
    echo "# Zorvan benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$ROOT" rev-parse --short HEAD)"
    echo "# machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    runBench offscreen decode "$DATA" $DEC
    runBench offscreen colour "$DATA" $DEC
    runBench offscreen bitmap16 "$DATA" $DEC
    runBench offscreen step "$DATA" $STEP
    runBench offscreen listing "$DATA" $LIST
    # A share of 10,000 names answering each request in 80 ms (tests/support/slowfs.py through
    # FUSE, with Debian's python3-fusepy and fuse3).
    if [ -e /dev/fuse ] && command -v fusermount3 >/dev/null 2>&1 && /usr/bin/python3 -c 'import fusepy' 2>/dev/null; then
        mkdir -p "$WORK/share-source" "$WORK/share"
        /usr/bin/python3 "$ROOT/tests/support/slowfs.py" "$WORK/share-source" "$WORK/share" "$WORK/share-control" \
            --many many=10000 --delay-ms 80 --types >/dev/null 2>&1 &
        SHAREPID=$!
        for _ in $(seq 100); do mountpoint -q "$WORK/share" && break; sleep 0.1; done
        runBench offscreen share "$WORK/share/many" $SHARE
        unmountShare
    else
        echo "NOTE: no FUSE (/dev/fuse, Debian packages fuse3 and python3-fusepy): no share figure"
    fi
    runBench offscreen large "$DATA" $STEP
    runBench offscreen anim "$DATA" $ANIM
    runBench offscreen metafile "$DATA" $DEC
    runBench offscreen latency "$DATA"
    runBench offscreen soak "$DATA" $SOAK
    # Control: the same soak with one malloc arena, to tell allocator growth from a leak.
    echo "== soak control: MALLOC_ARENA_MAX=1"
    (MALLOC_ARENA_MAX=1 && export MALLOC_ARENA_MAX && runBench offscreen soak "$DATA" $SOAK) |
        grep -E '^ +[0-9]+ |^RESULT' | sed 's/^RESULT soak/RESULT control-soak/'
} | tee "$OUT"

if ! command -v Xvfb >/dev/null 2>&1 || [ ! -x "$XWATCH" ]; then
    echo "NOTE: no Xvfb or no Xlib: memory under offscreen only, no start-up figures" | tee -a "$OUT"
    runBench offscreen memory "$DATA" $MEM | tee -a "$OUT"
    finish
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
fehSteps() { (cd "$WORK/home" && HOME="$WORK/home" "$XSTEP" -n $RAPID -k Right -- feh -S filename "$STEPS"); }
field() { sed -n "s/.*$1=\([-0-9.,]*\).*/\1/p"; }
median() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
p90() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else {i=int(0.9*(NR-1))+1; print v[i]}}'; }
most() { sort -n | tail -1; }
list() { tr '\n' ' ' <"$1"; }

# Runs a watcher (zorvan, viewer, qtfloor, zorvanIn ... with their arguments): its output in
# $WORK/r, its exit status in $ran.
observe() { ran=0; "$@" >"$WORK/r" || ran=$?; }
# Appends the values of field NAME (comma-separated) of the last watcher's output to FILE when
# the watcher ended well and gave a figure for each (none -1, as a timed-out wait says); else
# notes that LABEL's run failed in FILE.bad.
keep() {
    v=$(field "$1" <"$WORK/r")
    if [ "$ran" -eq 0 ] && [ -n "$v" ] && [ "${v#*-}" = "$v" ]; then
        echo "$v" | tr ',' '\n' >>"$2"
    else
        echo "$3" >>"$2.bad"
    fi
}
# Empty files for figures: keep's values and failures.
fresh() { for f in "$@"; do : >"$WORK/$f"; rm -f "$WORK/$f.bad"; done; }
# Why a figure taken from FILES cannot stand (for VERDICT): a file with fewer than WANT values
# (runs that failed, or never ran).
refusal() {
    want=$1
    shift
    for f in "$@"; do
        n=$(wc -l <"$f")
        [ "$n" -ge "$want" ] ||
            printf '%s: %s of %s values (a run timed out or failed); ' "$(head -n1 "$f.bad" 2>/dev/null || basename "$f")" "$n" "$want"
    done | sed 's/; $//'
}

{
    runBench xcb memory "$DATA" $MEM

    echo "== memory from outside: VmHWM of the viewer showing the 6000 x 4000 picture (Xvfb 1920x1080), MiB"
    PIC="$DATA/start-large/large.jpg"
    fresh mz mn mq
    if command -v nsxiv >/dev/null 2>&1; then
        for _ in $(seq $MEM); do
            observe zorvan -h 500; keep hwm_kb "$WORK/mz" zorvan
            observe viewer nsxiv -h 500; keep hwm_kb "$WORK/mn" nsxiv
            observe qtfloor -h 500; keep hwm_kb "$WORK/mq" "bare Qt viewer"
        done
        mz=$(median <"$WORK/mz"); mn=$(median <"$WORK/mn"); mq=$(median <"$WORK/mq")
        awk -v z="$mz" -v n="$mn" -v q="$mq" -v why="$(refusal $MEM "$WORK/mz" "$WORK/mn")" "$VERDICT"' BEGIN {
            printf "%-20s %10.1f\n%-20s %10.1f\n%-20s %10.1f\n", "zorvan", z/1024, "nsxiv", n/1024, "bare Qt viewer", q/1024;
            r = z/n; printf "RESULT memory-vs-nsxiv zorvan=%.1fMiB nsxiv=%.1fMiB qtfloor=%.1fMiB ratio=%.3f target<=1.15 %s\n", z/1024, n/1024, q/1024, r, verdict(r <= 1.15) }'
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
            fresh sz sm sf sq st sx cz cm cf cq ct cx
            # One start: its paint time into $1, its processor time into $2.
            keepStart() { keep paint_ms "$WORK/$1" "$3"; keep cpu_ms "$WORK/$2" "$3"; }
            for _ in $(seq $START); do
                WINDOW=; observe zorvan -h 100; keepStart sz cz "zorvan $size"
                WINDOW=max; observe zorvan -h 100; keepStart sm cm "zorvan $size maximised"
                observe viewer feh -h 100; keepStart sf cf "feh $size"
                FLOOR=; observe qtfloor -h 100; keepStart sq cq "bare Qt viewer $size"
                FLOOR=--text; observe qtfloor -h 100; keepStart st ct "bare Qt viewer with text $size"
                FLOOR="--text --max"; observe qtfloor -h 100; keepStart sx cx "bare Qt viewer with text $size maximised"
            done
            WINDOW=; FLOOR=
            for f in sz sm sf sq st sx cz cm cf cq ct cx; do eval "$f=\$(median <\"\$WORK/$f\")"; done
            echo "$size: zorvan 800x600 $sz ms (cpu $cz) | maximised $sm ms (cpu $cm) | feh $sf ms (cpu $cf) | bare Qt viewer $sq ms (cpu $cq) | bare Qt viewer with Chinese menus and status $st ms (cpu $ct), maximised $sx ms (cpu $cx)"
            echo "   zorvan: $(list "$WORK/sz")| maximised: $(list "$WORK/sm")| feh: $(list "$WORK/sf")| Qt: $(list "$WORK/sq")| Qt with text: $(list "$WORK/st")| maximised: $(list "$WORK/sx")"
            if [ $size = small ]; then
                awk -v z="$sz" -v t="$st" -v m="$sm" -v x="$sx" -v why1="$(refusal $START "$WORK/sz" "$WORK/st")" \
                    -v why2="$(refusal $START "$WORK/sm" "$WORK/sx")" "$VERDICT"' BEGIN {
                    printf "   against the Qt viewer with text: 800x600 %.3f, maximised %.3f (against it maximised too %.3f)\n", z/t, m/t, m/x
                    why = why1; printf "RESULT startup-small-vs-text-800x600 zorvan=%.1fms text=%.1fms ratio=%.3f target<=1.10 %s\n", z, t, z/t, verdict(z/t <= 1.10)
                    why = why2; printf "RESULT startup-small-vs-text-maximised zorvan=%.1fms text-maximised=%.1fms ratio=%.3f target<=1.15 %s\n", m, x, m/x, verdict(m/x <= 1.15) }'
                ref=sq; refname=qtfloor; target=1.15
            else
                ref=sf; refname=feh; target=0.40
            fi
            for w in 800x600 maximised; do
                z=sz; [ $w = maximised ] && z=sm
                awk -v z="$(median <"$WORK/$z")" -v f="$(median <"$WORK/$ref")" -v s=$size -v w=$w -v t=$target -v n=$refname \
                    -v why="$(refusal $START "$WORK/$z" "$WORK/$ref")" "$VERDICT"' BEGIN {
                    r = z/f; printf "RESULT startup-%s-%s zorvan=%.1fms %s=%.1fms ratio=%.3f target<=%s %s\n", s, w, z, n, f, r, t, verdict(r <= t) }'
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
        fresh tz tf
        for _ in $(seq $START); do
            PIC="$STEPS/step0.jpg"
            observe zorvanIn "$XSTEP" -n $RAPID -- bin/zorvan "$PIC"; keep step_ms "$WORK/tz" "zorvan's steps"
            observe fehSteps; keep step_ms "$WORK/tf" "feh's steps"
        done
        zm=$(median <"$WORK/tz"); z9=$(p90 <"$WORK/tz"); zx=$(most <"$WORK/tz")
        fm=$(median <"$WORK/tf"); f9=$(p90 <"$WORK/tf"); fx=$(most <"$WORK/tf")
        echo "zorvan median $zm p90 $z9 max $zx | feh median $fm p90 $f9 max $fx"
        echo "   zorvan: $(list "$WORK/tz")"
        echo "   feh: $(list "$WORK/tf")"
        awk -v z="$z9" -v m="$zm" -v x="$zx" -v f="$fm" -v why="$(refusal $((START * RAPID)) "$WORK/tz" "$WORK/tf")" \
            "$VERDICT"' BEGIN {
            r = z/f; printf "RESULT step-rapid zorvan-median=%.1fms p90=%.1fms max=%.1fms feh-median=%.1fms p90-ratio=%.3f target<=0.25 %s\n", m, z, x, f, r, verdict(r <= 0.25) }'

        echo "== memory after closing: VmRSS 3 s after Ctrl+X (close all windows) following 3 steps"
        echo "   through the 6000 x 4000 photos, against the program started without pictures, MiB"
        fresh ce cc
        for _ in $(seq $MEM); do
            PIC="$STEPS/step0.jpg"
            observe zorvanIn "$XSTEP" -e -r 3000 -- bin/zorvan; keep rss_kb "$WORK/ce" "zorvan without pictures"
            observe zorvanIn "$XSTEP" -n 3 -c ctrl+x -r 3000 -- bin/zorvan "$PIC"; keep rss_kb "$WORK/cc" "zorvan after 3 photos and Ctrl+X"
        done
        ce=$(median <"$WORK/ce"); cc=$(median <"$WORK/cc")
        awk -v e="$ce" -v c="$cc" -v why="$(refusal $MEM "$WORK/ce" "$WORK/cc")" "$VERDICT"' BEGIN {
            printf "%-28s %8.1f\n%-28s %8.1f\n", "started without pictures", e/1024, "after 3 photos, all closed", c/1024;
            d = (c - e)/1024; printf "RESULT memory-after-close rss=%.1fMiB empty=%.1fMiB over=%.1fMiB target<=24MiB %s\n", c/1024, e/1024, d, verdict(d <= 24) }'
    else
        echo "NOTE: no xstep (needs the XTest headers, Debian package libxtst-dev), openbox or feh: skipped"
    fi
} | tee -a "$OUT"

finish
