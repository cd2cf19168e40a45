"""The program as a Wayland client of weston, photographed by the compositor itself: the
announcement runs in the bottom bar while it scrolls. Run by scripts/check-wayland inside a
headless weston started with its screenshot protocol, as WAYLAND_DISPLAY names it.

Usage: weston_check.py BUILD"""
import os
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from demo_program import DemoProgram  # noqa: E402

build = sys.argv[1]
BAR = (128, 128, 128)  # the bottom bar's colour


def read_png(path):
    """Width, height and rows of RGB tuples of an 8-bit, non-interlaced RGB or RGBA PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    pos, idat = 8, b''
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, 'unexpected PNG form'
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc
                                      else corner)) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def bottom_bar(rows):
    """The rows of the lowest band that is mostly the bar's colour, or None."""
    barred = {y for y, row in enumerate(rows) if row.count(BAR) > 400}
    if not barred:
        return None
    band = [max(barred)]
    while band[-1] - 1 in barred:
        band.append(band[-1] - 1)
    return sorted(band)


def screenshot(folder):
    for name in os.listdir(folder):
        if name.startswith('wayland-screenshot'):
            os.remove(os.path.join(folder, name))
    subprocess.run(['weston-screenshooter'], cwd=folder, check=True, timeout=30)
    return next(os.path.join(folder, n) for n in os.listdir(folder)
                if n.startswith('wayland-screenshot'))


def main():
    with DemoProgram(build, QT_QPA_PLATFORM='wayland') as run:
        # The announcement starts once the configuration is in; it takes half a minute to
        # cross the bar.
        if not run.wait_line(lambda line: line.endswith('/cvp/sj.txt'), 60):
            return 'the program read no configuration'
        # Photographed until its text is drawn in the bar, for as long as it takes to come in.
        deadline = time.monotonic() + 30
        while True:
            width, height, rows = read_png(screenshot(run.folder))
            band = bottom_bar(rows)
            bright = 0 if band is None else sum(
                1 for y in band for pixel in rows[y] if min(pixel) > 200)
            if bright >= 50 or time.monotonic() > deadline:
                break
            time.sleep(0.5)  # between photographs, not a wait for the drawing
        if band is None:
            return f'no bottom bar on the {width} x {height} screen'
        print(f'bottom bar: rows {band[0]}-{band[-1]}, {bright} bright pixels of text', flush=True)
        if bright < 50:
            return 'the announcement does not show in the bottom bar'
        return None


failure = main()
print('weston check: ' + (failure or 'the announcement shows'), flush=True)
sys.exit(1 if failure else 0)
