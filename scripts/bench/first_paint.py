#!/usr/bin/env python3
"""Starts a program and prints, in milliseconds, how long it took until its page's dark
background is on the screen: one pixel of the root window, read straight from the X server
every 2 ms. The program is then stopped. Usage: first_paint.py X Y COMMAND [ARG...]"""
import ctypes
import subprocess
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]


class Image(ctypes.Structure):  # the leading members of XImage
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte))]


def pixel(display, root, x, y):
    image = x11.XGetImage(display, root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return (0, 0, 0)
    data = Image.from_address(image).data
    b, g, r = data[0], data[1], data[2]  # 24-bit depth, 32 bits per pixel, little-endian
    x11.XFree(ctypes.cast(data, ctypes.c_void_p))
    x11.XFree(image)
    return (r, g, b)


def page_background(rgb):
    # Dark blue: neither the bare screen (black) nor an empty GTK window (light grey).
    r, g, b = rgb
    return rgb != (0, 0, 0) and r < 60 and g < 70 and b < 90


x, y = int(sys.argv[1]), int(sys.argv[2])
display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)
if page_background(pixel(display, root, x, y)):
    sys.exit("the screen already shows a dark page")
start = time.monotonic()
child = subprocess.Popen(sys.argv[3:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while not page_background(pixel(display, root, x, y)):
    if child.poll() is not None or time.monotonic() - start > 120:
        sys.exit("no page appeared")
    time.sleep(0.002)
elapsed = (time.monotonic() - start) * 1000
child.terminate()
child.wait()
print(f"{elapsed:.0f}")
