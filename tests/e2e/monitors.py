"""Splits an X screen into RandR monitors, as a desktop with several
monitors side by side shows them to programs, and holds them: the server
forgets monitors made by a client when that client disconnects, so this runs
until its standard input closes (or it is ended).

    python3 monitors.py WIDTHxHEIGHT+X+Y [WIDTHxHEIGHT+X+Y ...]

The first monitor is the primary one. Prints "ready" once the server has
them. Xvfb's own Xinerama stacks its screens at 0,0 and cannot serve."""
import ctypes
import ctypes.util
import re
import sys


class MonitorInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_ulong), ("primary", ctypes.c_int), ("automatic", ctypes.c_int),
                ("noutput", ctypes.c_int), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int), ("mwidth", ctypes.c_int),
                ("mheight", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong))]


class ScreenResources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("config_timestamp", ctypes.c_ulong), ("ncrtc", ctypes.c_int),
                ("crtcs", ctypes.POINTER(ctypes.c_ulong)), ("noutput", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong)), ("nmode", ctypes.c_int), ("modes", ctypes.c_void_p)]


def library(name, fallback):
    return ctypes.CDLL(ctypes.util.find_library(name) or fallback)


def main(specs):
    x11 = library("X11", "libX11.so.6")
    xrandr = library("Xrandr", "libXrandr.so.2")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xrandr.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(MonitorInfo)]
    xrandr.XRRGetMonitors.restype = ctypes.POINTER(MonitorInfo)
    xrandr.XRRGetMonitors.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    xrandr.XRRFreeMonitors.argtypes = [ctypes.POINTER(MonitorInfo)]
    xrandr.XRRGetScreenResourcesCurrent.restype = ctypes.POINTER(ScreenResources)
    xrandr.XRRGetScreenResourcesCurrent.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xrandr.XRRFreeScreenResources.argtypes = [ctypes.POINTER(ScreenResources)]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("monitors: no display")
    root = x11.XDefaultRootWindow(display)
    # The server's own output goes to the primary monitor: left alone, it
    # would stay a monitor of its own spanning the whole screen.
    res = xrandr.XRRGetScreenResourcesCurrent(display, root)
    output = (ctypes.c_ulong * 1)(res.contents.outputs[0]) if res.contents.noutput else None
    xrandr.XRRFreeScreenResources(res)
    for i, spec in enumerate(specs):
        m = re.fullmatch(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", spec)
        if not m:
            sys.exit(f"monitors: not WIDTHxHEIGHT+X+Y: {spec}")
        w, h, x, y = (int(v) for v in m.groups())
        # About 96 dots per inch, in millimetres.
        info = MonitorInfo(name=x11.XInternAtom(display, f"TEST-{i}".encode(), 0), primary=int(i == 0),
                           automatic=0, noutput=int(i == 0 and output is not None), x=x, y=y, width=w, height=h,
                           mwidth=w * 254 // 960, mheight=h * 254 // 960,
                           outputs=output if i == 0 and output is not None else None)
        xrandr.XRRSetMonitor(display, root, ctypes.byref(info))
    x11.XSync(display, 0)
    count = ctypes.c_int(0)
    got = xrandr.XRRGetMonitors(display, root, 0, ctypes.byref(count))
    have = {(got[i].x, got[i].y, got[i].width, got[i].height) for i in range(count.value)}
    xrandr.XRRFreeMonitors(got)
    want = {tuple(int(v) for v in re.fullmatch(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", s).group(3, 4, 1, 2))
            for s in specs}
    if want != have:
        sys.exit(f"monitors: the server holds {sorted(have)}, not {sorted(want)}")
    print("ready", flush=True)
    sys.stdin.read()  # held until the caller closes the pipe


if __name__ == "__main__":
    main(sys.argv[1:])
