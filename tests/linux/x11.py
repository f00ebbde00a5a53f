"""What the tray tests and screenshots do on an X display: find a window by
its title, read its state, press keys (XTEST, through xdotool) and press its
close box (WM_DELETE_WINDOW, as a window manager sends it)."""

import ctypes
import os
import subprocess
import time
import unittest

import room


class ScreenTest(unittest.TestCase):
    """Tests of a class that share one Xvfb, as cls.display."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = room.Xvfb()
        cls.display = Display(cls.xvfb.start())

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()


class Display:
    def __init__(self, name):
        self.name = name
        self.env = {'DISPLAY': name}

    def run(self, *args):
        env = dict(os.environ, **self.env)
        return subprocess.run(args, capture_output=True, text=True, env=env, timeout=30)

    def windows(self, title):
        """The mapped windows whose title is exactly title."""
        out = self.run('xdotool', 'search', '--onlyvisible', '--name', f'^{title}$').stdout
        return [int(w) for w in out.split()]

    def wait_window(self, title, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(title)
            if found:
                return found[0]
            time.sleep(0.05)
        return None

    def wait_gone(self, title, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.windows(title):
                return True
            time.sleep(0.05)
        return False

    def focused(self):
        out = self.run('xdotool', 'getwindowfocus').stdout.strip()
        return int(out) if out.isdigit() else None

    def wm_state(self, window):
        return self.run('xprop', '-id', str(window), '_NET_WM_STATE').stdout

    def key(self, *names):
        self.run('xdotool', 'key', *names)

    def screenshot(self, path, window=None):
        self.run('import', '-window', str(window) if window else 'root', str(path))

    def close_box(self, window):
        """Sends the window manager's close request, as the close box does."""
        xlib = ctypes.cdll.LoadLibrary('libX11.so.6')
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                        ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                        ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]

        display = xlib.XOpenDisplay(self.name.encode())
        if not display:
            raise RuntimeError(f'cannot open display {self.name}')
        try:
            event = Event()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = xlib.XInternAtom(display, b'WM_PROTOCOLS', 0)
            event.xclient.format = 32
            event.xclient.data[0] = xlib.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
            event.xclient.data[1] = 0  # CurrentTime
            xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            xlib.XFlush(display)
        finally:
            xlib.XCloseDisplay(display)
