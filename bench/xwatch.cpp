/* xwatch: starts a picture viewer and watches the X screen from outside until the marked
 * picture is painted.
 *
 *   xwatch [-t TIMEOUT_MS] [-h HOLD_MS] -- COMMAND [ARGS...]
 *
 * "Painted" means: one screen row (rows every 24 px are read from the root window with
 * XGetImage) holds at least 24 pixels of the marker colour (pure magenta, see photoLike in
 * common.cpp: red and blue >= 200, green <= 60). The clock runs from just before fork() to
 * the first poll that sees it; polls run back to back with a 1 ms pause.
 * After HOLD_MS more, the viewer's peak resident memory (VmHWM) is read and it is ended
 * (SIGTERM, then SIGKILL). Prints: paint_ms=... hwm_kb=... cpu_ms=...   or   paint_ms=-1
 * (timeout). cpu_ms is the viewer's processor time (user and system, all its threads) from
 * its start to its end; it idles while held, so it is about what the start cost. */

#include <chrono>
#include <thread>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

static double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void sleepMs(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

static int markerShown(Display *dpy, Window root, int width, int height)
{
    for (int y = 12; y < height; y += 24) {
        XImage *img = XGetImage(dpy, root, 0, y, (unsigned)width, 1, AllPlanes, ZPixmap);
        if (!img)
            continue;
        int count = 0;
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(img, x, 0);
            const unsigned r = (p & img->red_mask) >> 16, g = (p & img->green_mask) >> 8, b = p & img->blue_mask;
            if (r >= 200 && g <= 60 && b >= 200)
                ++count;
        }
        XDestroyImage(img);
        if (count >= 24)
            return 1;
    }
    return 0;
}

static long hwmKb(pid_t pid)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    long kb = -1;
    if (!f)
        return -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmHWM:", 6) == 0)
            kb = strtol(line + 6, NULL, 10);
    fclose(f);
    return kb;
}

int main(int argc, char **argv)
{
    double timeout = 20000, hold = 300;
    int i = 1;
    for (; i < argc; ++i) {
        if (!strcmp(argv[i], "-t") && i + 1 < argc)
            timeout = atof(argv[++i]);
        else if (!strcmp(argv[i], "-h") && i + 1 < argc)
            hold = atof(argv[++i]);
        else if (!strcmp(argv[i], "--")) {
            ++i;
            break;
        }
    }
    if (i >= argc) {
        fprintf(stderr, "usage: xwatch [-t ms] [-h ms] -- command [args]\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xwatch: no X display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes attr;
    XGetWindowAttributes(dpy, root, &attr);
    /* The screen must be clear of the marker before the start (the last viewer gone). */
    for (int k = 0; k < 500 && markerShown(dpy, root, attr.width, attr.height); ++k)
        sleepMs(10);

    const double t0 = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[i], argv + i);
        _exit(127);
    }
    double painted = -1;
    int status = 0;
    while (nowMs() - t0 < timeout) {
        if (markerShown(dpy, root, attr.width, attr.height)) {
            painted = nowMs() - t0;
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "xwatch: %s ended before painting\n", argv[i]);
            XCloseDisplay(dpy);
            printf("paint_ms=-1 hwm_kb=-1\n");
            return 1;
        }
        sleepMs(1);
    }
    if (painted >= 0)
        sleepMs(hold);
    const long hwm = hwmKb(pid);
    kill(pid, SIGTERM);
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    for (int k = 0; k < 200; ++k) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid)
            break;
        sleepMs(10);
        if (k == 199) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
        }
    }
    XCloseDisplay(dpy);
    const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    printf("paint_ms=%.1f hwm_kb=%ld cpu_ms=%.1f\n", painted, hwm, cpu);
    return painted >= 0 ? 0 : 1;
}
