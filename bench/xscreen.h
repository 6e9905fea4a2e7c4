// Shared by the outside watchers (xwatch, xstep): the clock, the marker on the X screen and
// the viewer's memory figures.
//
// The marker is pure magenta (red and blue >= 200, green <= 60; see photoLike in common.cpp),
// laid over the benchmark's photos as vertical stripes; nothing else on the screen comes near
// that colour. Rows every 24 px are read from the root window with XGetImage.
#pragma once

#include <chrono>
#include <thread>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xscreen {

inline double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline void sleepMs(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

// What one look at the screen found: the most marker pixels in one row, and the longest run of
// them (a stripe's width where a whole stripe is on screen).
struct Marker {
    int count = 0;
    int run = 0;
};

// Reads the screen's rows until one holds at least enough marker pixels (then stops), or to
// the bottom.
inline Marker lookAt(Display *dpy, Window root, int width, int height, int enough = 24)
{
    Marker best;
    for (int y = 12; y < height; y += 24) {
        XImage *img = XGetImage(dpy, root, 0, y, (unsigned)width, 1, AllPlanes, ZPixmap);
        if (!img)
            continue;
        int count = 0, run = 0, longest = 0;
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(img, x, 0);
            const unsigned r = (p & img->red_mask) >> 16, g = (p & img->green_mask) >> 8, b = p & img->blue_mask;
            if (r >= 200 && g <= 60 && b >= 200) {
                ++count;
                longest = ++run > longest ? run : longest;
            } else {
                run = 0;
            }
        }
        XDestroyImage(img);
        if (count > best.count)
            best = Marker{count, longest};
        if (count >= enough)
            break;
    }
    return best;
}

// Paints the screen's background black: a window manager may leave the last viewer's pixels on
// the root window, markers and all.
inline void clearRoot(Display *dpy)
{
    const Window root = DefaultRootWindow(dpy);
    XSetWindowBackground(dpy, root, BlackPixel(dpy, DefaultScreen(dpy)));
    XClearWindow(dpy, root);
    XSync(dpy, False);
}

// A field of /proc/PID/status in kB (VmHWM, VmRSS), or -1.
inline long statusKb(pid_t pid, const char *field)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    long kb = -1;
    if (!f)
        return -1;
    const size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':')
            kb = strtol(line + n + 1, NULL, 10);
    fclose(f);
    return kb;
}

} // namespace xscreen
