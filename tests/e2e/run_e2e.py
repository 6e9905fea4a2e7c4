#!/usr/bin/env python3
"""Runs end-to-end scenarios of zorvan in a desktop session of their own.

    run_e2e.py --zorvan BUILT_ZORVAN --dragsource BUILT_DRAGSOURCE SCENARIO...

SCENARIO names a file test_SCENARIO.py beside this script. The runner starts Xvfb on a free
display (from :40 up), openbox on it, and a private D-Bus session with the accessibility bus, then
runs the scenario's unittest cases inside that session. A scenario module may ask for a screen of
another size (X_SCREEN = (width, height)) split into monitors side by side (X_MONITORS = [(name,
x, width)], each as tall as the screen), which the runner sets up with RandR before openbox starts.
A scenario with SESSION = "wayland" runs in a Wayland session instead: Weston, headless, with one
output of WAYLAND_OUTPUT = (width, height) and a desktop of the one colour WAYLAND_BACKGROUND =
(r, g, b), and no X server at all (no DISPLAY). Missing tools fail the run with a list of what to
install; ZORVAN_SKIP_E2E=1 skips it instead (exit code 77, which ctest reports as skipped).
Screenshots of failed cases are left in ./e2e-failures/.
"""
import argparse
import ast
import glob
import importlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
BUS_LAUNCHER_DIRS = ("/usr/libexec", "/usr/lib/at-spi2-core")

# (program, Debian package) for each kind of session
TOOLS = {
    "x": [
        ("Xvfb", "xvfb"),
        ("xdotool", "xdotool"),
        ("openbox", "openbox"),
        ("import", "imagemagick"),
        ("dbus-run-session", "dbus-daemon"),
        ("wmctrl", "wmctrl"),
        ("xrandr", "x11-xserver-utils"),
        ("xrdb", "x11-xserver-utils"),
    ],
    "wayland": [
        ("weston", "weston"),
        ("weston-screenshooter", "weston"),
        ("convert", "imagemagick"),
        ("dbus-run-session", "dbus-daemon"),
    ],
}
DEFAULT_SCREEN = (1280, 800)
# Qt's Wayland platform, where Debian's Qt 6 looks for it.
QT_WAYLAND_PLUGINS = ("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so",
                      "/usr/lib/qt6/plugins/platforms/libqwayland-generic.so")
WESTON_SOCKET = "wayland-zorvan"
# The desktop shell without its panel, screen lock, animations and on-screen keyboard: the output
# shows the background colour and the program's windows only, and a window shows at once.
WESTON_INI = """[core]
idle-time=0

[shell]
background-color=0xff{background}
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none

[input-method]
path=
"""


def bus_launcher():
    for folder in BUS_LAUNCHER_DIRS:
        path = os.path.join(folder, "at-spi-bus-launcher")
        if os.access(path, os.X_OK):
            return path
    return None


def missing_tools(args, kind):
    missing = [f"{tool} (package {package})" for tool, package in TOOLS[kind] if not shutil.which(tool)]
    if kind == "wayland" and not any(glob.glob(pattern) for pattern in QT_WAYLAND_PLUGINS):
        missing.append("Qt's Wayland platform plugin (package qt6-wayland)")
    if not bus_launcher():
        missing.append("at-spi-bus-launcher (package at-spi2-core)")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append(f"the pyatspi module for {sys.executable} (package python3-pyatspi)")
    for name, path in (("zorvan", args.zorvan), ("dragsource", args.dragsource)):
        if not os.access(path, os.X_OK):
            missing.append(f"the built {name} at {path}")
    return missing


def session_kind(scenario):
    """"x", or "wayland" when the scenario's file says SESSION = "wayland"; read without importing
    it, since the scenarios import pyatspi, which may be one of the things missing."""
    with open(os.path.join(HERE, f"test_{scenario}.py")) as f:
        tree = ast.parse(f.read())
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(isinstance(t, ast.Name) and t.id == "SESSION" for t in node.targets):
            return ast.literal_eval(node.value)
    return "x"


def session_layout(scenarios):
    """(kind, screen size, monitors or desktop colour) the scenarios ask for: ("x", size,
    monitors) or ("wayland", output size, background). They must agree, as they share one session."""
    sys.path.insert(0, HERE)
    layouts = set()
    for scenario in scenarios:
        module = importlib.import_module(f"test_{scenario}")
        if getattr(module, "SESSION", "x") == "wayland":
            layouts.add(("wayland", tuple(module.WAYLAND_OUTPUT), tuple(module.WAYLAND_BACKGROUND)))
        else:
            layouts.add(("x", tuple(getattr(module, "X_SCREEN", DEFAULT_SCREEN)),
                         tuple(getattr(module, "X_MONITORS", ()))))
    if len(layouts) != 1:
        raise RuntimeError(f"the scenarios {scenarios} ask for different sessions: {layouts}")
    return layouts.pop()


def start_xvfb(log, size):
    """Starts Xvfb on the first free display from :40 up; returns (process, display)."""
    width, height = size
    for number in range(40, 99):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{width}x{height}x24", "-dpi", "96",
                                 "+extension", "RANDR", "-nolisten", "tcp", "-noreset"], stdout=log, stderr=log)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and proc.poll() is None:
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=f":{number}"),
                                       capture_output=True)
                if probe.returncode == 0:
                    return proc, f":{number}"
            time.sleep(0.1)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    raise RuntimeError("no free X display between :40 and :98 (or Xvfb does not start)")


def set_monitors(display, height, monitors):
    """Splits the screen into RandR 1.5 monitors; Qt's xcb plugin makes a screen of each. The first
    takes over Xvfb's one output (named "screen"), whose own monitor would otherwise cover them
    all; the others stand on no output. Sizes in millimetres are those of 96 dots an inch."""
    env = dict(os.environ, DISPLAY=display)
    for i, (name, x, width) in enumerate(monitors):
        mm_w, mm_h = round(width * 25.4 / 96), round(height * 25.4 / 96)
        subprocess.run(["xrandr", "--setmonitor", name, f"{width}/{mm_w}x{height}/{mm_h}+{x}+0",
                        "screen" if i == 0 else "none"], env=env, check=True, capture_output=True)
    listed = subprocess.run(["xrandr", "--listmonitors"], env=env, check=True, capture_output=True,
                            text=True).stdout
    if not listed.startswith(f"Monitors: {len(monitors)}\n"):
        raise RuntimeError(f"RandR did not take the monitors {monitors}:\n{listed}")


def start_openbox(display, scratch, log):
    ready = os.path.join(scratch, "openbox-ready")
    proc = subprocess.Popen(["openbox", "--sm-disable", "--startup", f"touch {ready}"],
                            env=dict(os.environ, DISPLAY=display), stdout=log, stderr=log)
    deadline = time.monotonic() + 15
    while not os.path.exists(ready):
        if time.monotonic() > deadline or proc.poll() is not None:
            raise RuntimeError("openbox did not start")
        time.sleep(0.1)
    return proc


def start_weston(scratch, log, size, background):
    """Starts Weston with its headless back end, drawing with pixman, in scratch (its
    XDG_RUNTIME_DIR); returns (process, the absolute path of its socket). --debug lets
    weston-screenshooter take screenshots: without it Weston refuses them."""
    width, height = size
    config = os.path.join(scratch, "weston.ini")
    with open(config, "w") as f:
        f.write(WESTON_INI.format(background="".join(f"{c:02x}" for c in background)))
    env = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_RUNTIME_DIR"] = scratch
    proc = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={width}",
                             f"--height={height}", f"--socket={WESTON_SOCKET}", f"--config={config}", "--debug"],
                            env=env, stdout=log, stderr=log)
    socket = os.path.join(scratch, WESTON_SOCKET)
    deadline = time.monotonic() + 15
    while not os.path.exists(socket):
        if time.monotonic() > deadline or proc.poll() is not None:
            raise RuntimeError("weston did not start")
        time.sleep(0.1)
    return proc, socket


def stop(proc):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def outer(args):
    if os.environ.get("ZORVAN_SKIP_E2E") == "1":
        print("e2e: skipped because ZORVAN_SKIP_E2E=1")
        return SKIP
    kinds = {session_kind(scenario) for scenario in args.scenarios}
    if len(kinds) != 1:
        raise RuntimeError(f"the scenarios {args.scenarios} ask for different sessions: {kinds}")
    missing = missing_tools(args, kinds.pop())
    if missing:
        print("e2e: cannot run, missing: " + "; ".join(missing), file=sys.stderr)
        print("e2e: install the packages with scripts/deps.sh, or set ZORVAN_SKIP_E2E=1 to skip these tests",
              file=sys.stderr)
        return 1
    started = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="zorvan-e2e-session-")  # mode 0700: it serves as XDG_RUNTIME_DIR too
    log = open(os.path.join(scratch, "session.log"), "w")
    xvfb = openbox = weston = None
    kind, size, extra = session_layout(args.scenarios)
    try:
        env = dict(os.environ, XDG_RUNTIME_DIR=scratch, ZORVAN_E2E_SESSION=kind,
                   ZORVAN_E2E_BIN=os.path.abspath(args.zorvan), ZORVAN_E2E_DRAGSOURCE=os.path.abspath(args.dragsource))
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        if kind == "wayland":
            weston, socket = start_weston(scratch, log, size, extra)
            env.update(WAYLAND_DISPLAY=socket, XDG_SESSION_TYPE="wayland")
        else:
            xvfb, display = start_xvfb(log, size)
            if extra:
                set_monitors(display, size[1], extra)
            openbox = start_openbox(display, scratch, log)
            env.update(DISPLAY=display, XDG_SESSION_TYPE="x11")
        inner_cmd = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner"] + args.scenarios
        rc = subprocess.call(inner_cmd, env=env)
    finally:
        stop(openbox)
        stop(xvfb)
        stop(weston)
        log.close()
        if "rc" not in locals() or rc != 0:
            with open(os.path.join(scratch, "session.log")) as f:
                tail = f.read()[-3000:]
            if tail.strip():
                what = "Weston" if kind == "wayland" else "X server and window manager"
                print(f"---- {what} log ----\n" + tail, file=sys.stderr)
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"e2e: {' '.join(args.scenarios)} took {time.monotonic() - started:.1f} s")
    return rc


def inner(args):
    """Inside the private D-Bus session: the accessibility bus, then the scenarios."""
    launcher = subprocess.Popen([bus_launcher(), "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        sys.path.insert(0, HERE)
        import harness
        harness.wait_for_registry()
        kind, _, background = session_layout(args.scenarios)
        if kind == "wayland":
            harness.wait_for_desktop(background)
        suite = unittest.TestSuite()
        for scenario in args.scenarios:
            module = importlib.import_module(f"test_{scenario}")
            suite.addTests(unittest.defaultTestLoader.loadTestsFromModule(module))
        result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
        return 0 if result.wasSuccessful() else 1
    finally:
        stop(launcher)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zorvan", default=os.environ.get("ZORVAN_E2E_BIN", ""))
    parser.add_argument("--dragsource", default=os.environ.get("ZORVAN_E2E_DRAGSOURCE", ""))
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("scenarios", nargs="+")
    args = parser.parse_args()
    sys.exit(inner(args) if args.inner else outer(args))


if __name__ == "__main__":
    main()
