#!/usr/bin/env python3
"""Runs end-to-end scenarios of zorvan in an X session of their own.

    run_e2e.py --zorvan BUILT_ZORVAN --dragsource BUILT_DRAGSOURCE SCENARIO...

SCENARIO names a file test_SCENARIO.py beside this script. The runner starts Xvfb on a free
display (from :40 up), openbox on it, and a private D-Bus session with the accessibility bus, then
runs the scenario's unittest cases inside that session. A scenario module may ask for a screen of
another size (X_SCREEN = (width, height)) split into monitors side by side (X_MONITORS = [(name,
x, width)], each as tall as the screen), which the runner sets up with RandR before openbox starts. Missing tools fail the run with a list of
what to install; ZORVAN_SKIP_E2E=1 skips it instead (exit code 77, which ctest reports as skipped).
Screenshots of failed cases are left in ./e2e-failures/.
"""
import argparse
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

# (program, Debian package)
TOOLS = [
    ("Xvfb", "xvfb"),
    ("xdotool", "xdotool"),
    ("openbox", "openbox"),
    ("import", "imagemagick"),
    ("dbus-run-session", "dbus-daemon"),
    ("wmctrl", "wmctrl"),
    ("xrandr", "x11-xserver-utils"),
    ("xrdb", "x11-xserver-utils"),
]
DEFAULT_SCREEN = (1280, 800)


def bus_launcher():
    for folder in BUS_LAUNCHER_DIRS:
        path = os.path.join(folder, "at-spi-bus-launcher")
        if os.access(path, os.X_OK):
            return path
    return None


def missing_tools(args):
    missing = [f"{tool} (package {package})" for tool, package in TOOLS if not shutil.which(tool)]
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


def screen_layout(scenarios):
    """(screen size, monitors) the scenarios ask for; they must agree, as they share one X server."""
    sys.path.insert(0, HERE)
    layouts = set()
    for scenario in scenarios:
        module = importlib.import_module(f"test_{scenario}")
        layouts.add((tuple(getattr(module, "X_SCREEN", DEFAULT_SCREEN)), tuple(getattr(module, "X_MONITORS", ()))))
    if len(layouts) != 1:
        raise RuntimeError(f"the scenarios {scenarios} ask for different screens: {layouts}")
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
    missing = missing_tools(args)
    if missing:
        print("e2e: cannot run, missing: " + "; ".join(missing), file=sys.stderr)
        print("e2e: install the packages with scripts/deps.sh, or set ZORVAN_SKIP_E2E=1 to skip these tests",
              file=sys.stderr)
        return 1
    started = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="zorvan-e2e-session-")  # mode 0700: it serves as XDG_RUNTIME_DIR too
    log = open(os.path.join(scratch, "x.log"), "w")
    xvfb = openbox = None
    try:
        size, monitors = screen_layout(args.scenarios)
        xvfb, display = start_xvfb(log, size)
        if monitors:
            set_monitors(display, size[1], monitors)
        openbox = start_openbox(display, scratch, log)
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=scratch, ZORVAN_E2E_BIN=os.path.abspath(args.zorvan),
                   ZORVAN_E2E_DRAGSOURCE=os.path.abspath(args.dragsource))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        inner_cmd = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner"] + args.scenarios
        rc = subprocess.call(inner_cmd, env=env)
    finally:
        stop(openbox)
        stop(xvfb)
        log.close()
        if "rc" in locals() and rc != 0:
            with open(os.path.join(scratch, "x.log")) as f:
                tail = f.read()[-3000:]
            if tail.strip():
                print("---- X server and window manager log ----\n" + tail, file=sys.stderr)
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
