/* xstep: drives a picture viewer from outside on an X screen, as a user at the keyboard.
 *
 *   xstep [-n STEPS] [-m PHOTOS] [-k KEY] [-c KEY] [-r REST_MS] [-t TIMEOUT_MS] -- COMMAND [ARGS...]
 *   xstep -e [-r REST_MS] -- COMMAND          (the viewer started with nothing to show)
 *
 * The viewer starts on the first of PHOTOS (4) marked photos: photo k carries magenta stripes
 * whose width is (k + 1) tenths of their period (photoLike's markers), so a photo is told from
 * the next at any scale. Needs a window manager that gives new windows the keyboard. Once the
 * first one shows on the viewer's window with the keyboard, KEY (default Down) is pressed through XTest
 * the moment each photo shows, STEPS times: each step's time runs from the key's press to the
 * first look at the screen that finds the next photo's stripes (the list wraps round).
 * With -c: after the steps, KEY (say ctrl+x) is pressed, and REST_MS (3000) later the viewer's
 * resident memory is read. With -e the memory is read REST_MS after a start without pictures.
 * The viewer is then ended (SIGTERM, then SIGKILL).
 * Prints: step_ms=A,B,... rss_kb=... hwm_kb=...   (step_ms=-1 where a step timed out) */

#include "xscreen.h"

#include <algorithm>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/Xatom.h>

using namespace xscreen;

namespace {

// The photo whose stripes one row of the screen shows (0 ...), or -1: the widths of its whole
// stripes against the distance from one stripe to the next.
int photoInRow(Display *dpy, Window root, int width, int y)
{
    XImage *img = XGetImage(dpy, root, 0, y, (unsigned)width, 1, AllPlanes, ZPixmap);
    if (!img)
        return -1;
    std::vector<int> starts, widths;
    int runStart = -1;
    for (int x = 0; x <= width; ++x) {
        bool on = false;
        if (x < width) {
            const unsigned long p = XGetPixel(img, x, 0);
            const unsigned r = (p & img->red_mask) >> 16, g = (p & img->green_mask) >> 8, b = p & img->blue_mask;
            on = r >= 200 && g <= 60 && b >= 200;
        }
        if (on && runStart < 0)
            runStart = x;
        if (!on && runStart >= 0) {
            if (runStart > 0 && x < width && x - runStart >= 3) { // whole stripes only
                starts.push_back(runStart);
                widths.push_back(x - runStart);
            }
            runStart = -1;
        }
    }
    XDestroyImage(img);
    if (widths.size() < 2)
        return -1;
    std::vector<int> periods;
    for (size_t i = 1; i < starts.size(); ++i)
        periods.push_back(starts[i] - starts[i - 1]);
    std::sort(widths.begin(), widths.end());
    std::sort(periods.begin(), periods.end());
    const double tenths = 10.0 * widths[widths.size() / 2] / periods[periods.size() / 2];
    const int k = int(tenths + 0.5) - 1;
    return k >= 0 && std::abs(tenths - (k + 1)) < 0.3 ? k : -1;
}

int photoShown(Display *dpy, Window root, int width, int height)
{
    for (int y = 12; y < height; y += 24) {
        const int k = photoInRow(dpy, root, width, y);
        if (k >= 0)
            return k;
    }
    return -1;
}

// The process that owns the window with the keyboard focus (by its _NET_WM_PID), or -1.
long focusedPid(Display *dpy)
{
    Window w = None;
    int revert = 0;
    XGetInputFocus(dpy, &w, &revert);
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
    while (w != None && w != PointerRoot && pidAtom != None) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, left = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &data) ==
                Success &&
            data) {
            const long pid = n == 1 && format == 32 ? long(*reinterpret_cast<unsigned long *>(data)) : -1;
            XFree(data);
            if (pid > 0)
                return pid;
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        w = parent;
    }
    return -1;
}

// Presses and releases a key given as an X key name, with "ctrl+" in front for Control.
void press(Display *dpy, const std::string &key)
{
    std::string name = key;
    const bool ctrl = name.rfind("ctrl+", 0) == 0;
    if (ctrl)
        name = name.substr(5);
    const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(name.c_str()));
    const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
    if (ctrl)
        XTestFakeKeyEvent(dpy, control, True, 0);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    if (ctrl)
        XTestFakeKeyEvent(dpy, control, False, 0);
    XFlush(dpy);
}

void end(pid_t pid)
{
    int status = 0;
    kill(pid, SIGTERM);
    for (int k = 0; k < 200; ++k) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char **argv)
{
    int steps = 10, photos = 4;
    double rest = 3000, timeout = 10000;
    std::string key = "Down", closeKey;
    bool empty = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-n" && i + 1 < argc)
            steps = atoi(argv[++i]);
        else if (a == "-m" && i + 1 < argc)
            photos = atoi(argv[++i]);
        else if (a == "-k" && i + 1 < argc)
            key = argv[++i];
        else if (a == "-c" && i + 1 < argc)
            closeKey = argv[++i];
        else if (a == "-r" && i + 1 < argc)
            rest = atof(argv[++i]);
        else if (a == "-t" && i + 1 < argc)
            timeout = atof(argv[++i]);
        else if (a == "-e")
            empty = true;
        else if (a == "--") {
            ++i;
            break;
        }
    }
    if (i >= argc) {
        fprintf(stderr, "usage: xstep [-n steps] [-m photos] [-k key] [-c key] [-r ms] [-e] -- command [args]\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(NULL);
    int eventBase, errorBase, major, minor;
    if (!dpy || !XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor)) {
        fprintf(stderr, "xstep: no X display with XTest\n");
        return 2;
    }
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes attr;
    XGetWindowAttributes(dpy, root, &attr);
    clearRoot(dpy);
    for (int k = 0; k < 500 && lookAt(dpy, root, attr.width, attr.height).count >= 24; ++k)
        sleepMs(10);
    // A photo left on the screen by the viewer before would be taken for this one's steps.
    if (lookAt(dpy, root, attr.width, attr.height).count >= 24) {
        fprintf(stderr, "xstep: a marked photo was still on the screen before the start\n");
        XCloseDisplay(dpy);
        printf("step_ms=- rss_kb=-1 hwm_kb=-1\n");
        return 1;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[i], argv + i);
        _exit(127);
    }
    std::string times;
    bool ok = true;
    if (empty) {
        sleepMs(rest);
    } else {
        // The first photo, with the keyboard on the viewer's window (the window manager gives it
        // on mapping), then each next one as soon as the one before shows.
        double t0 = nowMs();
        while (photoShown(dpy, root, attr.width, attr.height) != 0 || focusedPid(dpy) != long(pid)) {
            if (nowMs() - t0 > timeout || waitpid(pid, NULL, WNOHANG) == pid) {
                fprintf(stderr, "xstep: the first photo never showed\n");
                ok = false;
                break;
            }
            sleepMs(1);
        }
        for (int step = 1; ok && step <= steps; ++step) {
            const int want = step % photos;
            t0 = nowMs();
            press(dpy, key);
            double took = -1;
            while (nowMs() - t0 < timeout) {
                if (photoShown(dpy, root, attr.width, attr.height) == want) {
                    took = nowMs() - t0;
                    break;
                }
                sleepMs(1);
            }
            char buf[32];
            snprintf(buf, sizeof buf, "%s%.1f", step > 1 ? "," : "", took);
            times += buf;
            if (took < 0)
                ok = false;
        }
        if (ok && !closeKey.empty()) {
            press(dpy, closeKey);
            sleepMs(rest);
        }
    }
    const long rss = statusKb(pid, "VmRSS"), hwm = statusKb(pid, "VmHWM");
    end(pid);
    XCloseDisplay(dpy);
    printf("step_ms=%s rss_kb=%ld hwm_kb=%ld\n", times.empty() ? "-" : times.c_str(), rss, hwm);
    return ok ? 0 : 1;
}
