#!/usr/bin/env python3
"""Runs end-to-end scenarios of zorvan in an X session of their own.

    run_e2e.py --zorvan BUILT_ZORVAN --dragsource BUILT_DRAGSOURCE SCENARIO...

SCENARIO names a file test_SCENARIO.py beside this script. The runner starts Xvfb on a free
display (from :40 up), openbox on it, and a private D-Bus session with the accessibility bus, then
runs the scenario's unittest cases inside that session. Missing tools fail the run with a list of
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
]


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


def start_xvfb(log):
    """Starts Xvfb on the first free display from :40 up; returns (process, display)."""
    for number in range(40, 99):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-dpi", "96",
                                 "-nolisten", "tcp", "-noreset"], stdout=log, stderr=log)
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
        xvfb, display = start_xvfb(log)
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
