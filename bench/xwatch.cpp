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
 * (timeout, or the marker still on the screen before the start); it exits with 1 then. cpu_ms
 * is the viewer's processor time (user and system, all its threads) from its start to its end;
 * it idles while held, so it is about what the start cost. */

#include "xscreen.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace xscreen;

static int markerShown(Display *dpy, Window root, int width, int height)
{
    return lookAt(dpy, root, width, height).count >= 24;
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
    clearRoot(dpy);
    /* The screen must be clear of the marker before the start (the last viewer gone): a marker
     * left there would be seen at once, a start timed that painted nothing. */
    for (int k = 0; k < 500 && markerShown(dpy, root, attr.width, attr.height); ++k)
        sleepMs(10);
    if (markerShown(dpy, root, attr.width, attr.height)) {
        fprintf(stderr, "xwatch: the marker was still on the screen before the start\n");
        XCloseDisplay(dpy);
        printf("paint_ms=-1 hwm_kb=-1\n");
        return 1;
    }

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
    const long hwm = statusKb(pid, "VmHWM");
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
