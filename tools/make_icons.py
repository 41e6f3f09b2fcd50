#!/usr/bin/env python3
"""Draws Depotwarden's icons and writes them as Windows .ico files.

The pictures are drawn here, in code, and the .ico files this script writes
are committed next to it, so building the program never needs a drawing
program.  Re-run it after changing a picture:

    python3 tools/make_icons.py                 # writes src/res/icons/*.ico
    python3 tools/make_icons.py --check         # also re-reads and checks them
    python3 tools/make_icons.py --preview /tmp/icon-preview   # PNG previews

What it draws (all files go to src/res/icons/), each at the sizes the shell
asks for: 16x16, 20x20 and 24x24 (small icons at 100 %, 125 % and 150 %),
32x32 and 48x48 (large icons at 100 % and 150 %):

  depotwarden.ico      application icon (resource 128): a blue repository
                       cylinder of three stacked discs guarded by a gold
                       shield at its lower right; every size in 16 colours
                       and in 24-bit (16x16) or 8-bit (the others), and a
                       256x256 PNG with soft (alpha) edges for Explorer's
                       large views.
  running_hicolor.ico  tray icon (130), 24-bit: a round disc of diagonal
                       blue stripes with a white badge at the lower right
                       holding a green right-pointing triangle.
  stopped_hicolor.ico  tray icon (131), the same with a red square.
  running_16color.ico  tray icon (132), as 130 in the 16 VGA colours.
  stopped_16color.ico  tray icon (133), as 131 in the 16 VGA colours.

Pictures are described as layers of shapes given by signed distance
functions (negative inside), painted in order, except the 16x16 emblem,
which is drawn by hand one character a pixel.  The tray pictures are
designed on 16x16 pixels and scaled, their lines and stripes kept on whole
pixels.  Every colour is a "paint" that names both its high-colour RGB value
and the VGA palette entry used in the 16-colour images, so the two depths
show the same picture.  The tray images and all 16-colour images sample each
pixel once at its centre, which keeps their edges crisp; the 8-bit emblems
average several samples per pixel.  Everything outside the shapes is
transparent through the AND mask (in the PNG, through its alpha).

Only the standard library is used, and the output is the same bytes on
every run.
"""

import argparse
import math
import os
import struct
import sys
import zlib

# The standard Windows 16-colour (VGA) palette in the order Windows uses
# for 4-bit icons and bitmaps.
VGA_PALETTE = [
    (0x00, 0x00, 0x00),  # 0 black
    (0x80, 0x00, 0x00),  # 1 maroon
    (0x00, 0x80, 0x00),  # 2 green
    (0x80, 0x80, 0x00),  # 3 olive
    (0x00, 0x00, 0x80),  # 4 navy
    (0x80, 0x00, 0x80),  # 5 purple
    (0x00, 0x80, 0x80),  # 6 teal
    (0xC0, 0xC0, 0xC0),  # 7 silver
    (0x80, 0x80, 0x80),  # 8 grey
    (0xFF, 0x00, 0x00),  # 9 red
    (0x00, 0xFF, 0x00),  # 10 lime
    (0xFF, 0xFF, 0x00),  # 11 yellow
    (0x00, 0x00, 0xFF),  # 12 blue
    (0xFF, 0x00, 0xFF),  # 13 fuchsia
    (0x00, 0xFF, 0xFF),  # 14 aqua
    (0xFF, 0xFF, 0xFF),  # 15 white
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

# Samples per pixel side for the high-colour images.
HICOLOR_SAMPLES = 4


# --------------------------------------------------------------------------
# Shapes: signed distance functions d(x, y), negative inside, in pixels.

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry, exact=False):
    # A close approximation of the distance to an ellipse; exact enough for
    # the one-pixel rims drawn here.  Wide rims (the 256x256 picture) show
    # its error as steps, so there the distance is solved for: Newton's
    # method on the angle of the nearest point of the rim.
    if exact:
        return exact_ellipse(cx, cy, rx, ry)

    def d(x, y):
        px, py = (x - cx) / rx, (y - cy) / ry
        k0 = math.hypot(px, py)
        if k0 == 0.0:
            return -min(rx, ry)
        k1 = math.hypot(px / rx, py / ry)
        return k0 * (k0 - 1.0) / k1
    return d


def exact_ellipse(cx, cy, rx, ry):
    def d(x, y):
        px, py = abs(x - cx), abs(y - cy)
        inside = (px / rx) ** 2 + (py / ry) ** 2 <= 1.0
        t = math.atan2(rx * py, ry * px)
        for _ in range(8):
            c, s = math.cos(t), math.sin(t)
            f = (rx * rx - ry * ry) * c * s - px * rx * s + py * ry * c
            df = (rx * rx - ry * ry) * (c * c - s * s) - px * rx * c - py * ry * s
            if df == 0.0:
                break
            t = min(max(t - f / df, 0.0), math.pi / 2.0)
        dist = math.hypot(px - rx * math.cos(t), py - ry * math.sin(t))
        return -dist if inside else dist
    return d


def cylinder(x0, x1, top, bottom, ry):
    """A cylinder's outline: straight sides from top to bottom, and the
    outer halves of the top and bottom ellipses.  Unlike the union of the
    three shapes, its distance inside stays true near the joins, where a
    wide rim would otherwise show a step."""
    cx, rx = (x0 + x1) / 2.0, (x1 - x0) / 2.0
    cap_top = exact_ellipse(cx, top, rx, ry)
    cap_bottom = exact_ellipse(cx, bottom, rx, ry)

    def d(x, y):
        if y < top:
            return cap_top(x, y)
        if y > bottom:
            return cap_bottom(x, y)
        return max(x0 - x, x - x1)
    return d


def rect(x0, y0, x1, y1):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0, (y1 - y0) / 2.0

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0)
    return d


def polygon(points):
    """Convex polygon, points in clockwise order on screen (y down)."""
    edges = []
    n = len(points)
    for i in range(n):
        (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
        length = math.hypot(bx - ax, by - ay)
        # Outward normal of a clockwise edge with y pointing down.
        edges.append((ax, ay, (by - ay) / length, (ax - bx) / length))

    def d(x, y):
        return max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges)
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def below(y0):
    """Half-plane y >= y0."""
    return lambda x, y: y0 - y


def above(y0):
    """Half-plane y <= y0."""
    return lambda x, y: y - y0


def rim(shape, width):
    """The inner band of the given width along a shape's edge."""
    return lambda x, y: abs(shape(x, y) + width / 2.0) - width / 2.0


# --------------------------------------------------------------------------
# Paints: a high-colour value (an RGB triple or a function of the position)
# and the VGA palette index that stands for it in 16-colour images.

class Paint:
    def __init__(self, hicolor, vga):
        self.hicolor = hicolor
        self.vga = vga

    def rgb(self, x, y):
        if callable(self.hicolor):
            return self.hicolor(x, y)
        return self.hicolor


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


class Layer:
    def __init__(self, shape, paint):
        self.shape = shape
        # paint is a Paint or a function (x, y) -> Paint for patterns.
        self.paint = paint

    def paint_at(self, x, y):
        if isinstance(self.paint, Paint):
            return self.paint
        return self.paint(x, y)


def render(layers, size, samples, coverage=False):
    """Paints the layers and returns rows of pixels, top row first.

    Each pixel is (rgb, vga) or None when transparent.  With one sample the
    pixel takes the paint at its centre; with more, the rgb value is the
    mean of the opaque samples, the vga index the most frequent one, and the
    pixel is opaque when at least half the samples are.  With coverage, a
    pixel is (rgb, vga, alpha) instead, alpha the share of opaque samples
    (0 to 255), and None only when no sample is opaque.
    """
    offsets = [(i + 0.5) / samples for i in range(samples)]
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            votes = {}
            opaque = 0
            for oy in offsets:
                for ox in offsets:
                    x, y = px + ox, py + oy
                    paint = None
                    for layer in reversed(layers):
                        if layer.shape(x, y) <= 0.0:
                            paint = layer.paint_at(x, y)
                            break
                    if paint is None:
                        continue
                    opaque += 1
                    r, g, b = paint.rgb(x, y)
                    total[0] += r
                    total[1] += g
                    total[2] += b
                    votes[paint.vga] = votes.get(paint.vga, 0) + 1
            if opaque == 0 or (not coverage and opaque * 2 < samples * samples):
                row.append(None)
                continue
            rgb = tuple(min(255, max(0, int(round(c / opaque)))) for c in total)
            vga = max(sorted(votes), key=lambda k: votes[k])
            if coverage:
                alpha = int(round(255.0 * opaque / (samples * samples)))
                row.append((rgb, vga, alpha))
            else:
                row.append((rgb, vga))
        rows.append(row)
    return rows


# --------------------------------------------------------------------------
# The tray pictures: a striped blue disc with a status badge.

TRAY_RIM = Paint((12, 24, 72), BLACK)
TRAY_STRIPE_DARK = Paint((24, 56, 160), NAVY)
TRAY_STRIPE_LIGHT = Paint((40, 110, 245), BLUE)
BADGE_RIM = Paint((32, 32, 32), BLACK)
BADGE_FACE = Paint((255, 255, 255), WHITE)
MARK_RUNNING = Paint((0, 150, 30), GREEN)
MARK_STOPPED = Paint((225, 20, 20), RED)


def tray_stripe(band):
    """Diagonal bands of the given width (two pixels at 16x16) running from
    lower left to upper right."""
    def paint(x, y):
        return TRAY_STRIPE_LIGHT if int(math.floor((x + y) / band)) % 2 == 0 \
            else TRAY_STRIPE_DARK
    return paint


# The 16x16 design in its own pixels: the badge's centre and radius, and the
# square the mark stays inside (pixels 9 to 12 in both directions).  Other
# sizes scale it.
BADGE_X, BADGE_Y, BADGE_R = 11.0, 11.0, 5.0
MARK_BOX = (9, 9, 13, 13)


def tray_unit(size):
    return size / 16.0


def mark_box(size):
    """The mark's square at the given size, on whole pixels."""
    u = tray_unit(size)
    return tuple(int(round(v * u)) for v in MARK_BOX)


def tray_layers(mark, size=16):
    u = tray_unit(size)
    # Lines and bands keep whole pixels, so the crisp (one sample a pixel)
    # drawing shows them evenly.
    line = max(1.0, float(round(u)))
    band = max(2.0, float(round(2.0 * u)))
    disc = circle(8.0 * u, 8.0 * u, 8.0 * u)
    bx, by, br = BADGE_X * u, BADGE_Y * u, BADGE_R * u
    mx0, my0, mx1, my1 = mark_box(size)
    layers = [
        Layer(disc, tray_stripe(band)),
        Layer(rim(disc, line), TRAY_RIM),
        Layer(circle(bx, by, br), BADGE_RIM),
        Layer(circle(bx, by, br - line), BADGE_FACE),
    ]
    if mark == "running":
        # As high as the box and one unit more at each end, pointing right.
        tip = (mx1, (my0 + my1) / 2.0)
        layers.append(Layer(polygon([(mx0, my0 - u), tip, (mx0, my1 + u)]),
                            MARK_RUNNING))
    else:
        layers.append(Layer(rect(mx0, my0, mx1, my1), MARK_STOPPED))
    return layers


# --------------------------------------------------------------------------
# The application emblem: a repository cylinder and a shield.

APP_RIM = Paint((16, 36, 96), NAVY)
SHIELD_RIM = Paint((72, 48, 0), BLACK)
SHIELD_LIGHT = Paint((255, 214, 40), YELLOW)
SHIELD_DARK = Paint((196, 150, 0), OLIVE)


def body_paint(x0, x1):
    """The cylinder's side, brightest a third of the way across."""
    light, dark = (96, 156, 240), (28, 72, 180)

    def rgb(x, y):
        t = (x - x0) / (x1 - x0)
        if t > 0.3:
            return mix(light, dark, (t - 0.3) / 0.7)
        return mix(light, dark, (0.3 - t) / 0.3 * 0.5)
    return Paint(rgb, BLUE)


def face_paint(x0, x1):
    """The cylinder's top face, lit from the left."""
    def rgb(x, y):
        return mix((205, 228, 255), (140, 182, 240), (x - x0) / (x1 - x0))
    return Paint(rgb, SILVER)


def app_layers(size, crisp):
    """The emblem from 20x20 up; crisp drawings (sampled once a pixel)
    get whole-pixel rims so that the lines keep an even width."""
    u = size / 16.0
    # The cylinder: its left and right edges, the centres of the top face
    # and of the bottom, and the vertical radius of its ellipses.
    x0, x1 = 0.5 * u, 12.5 * u
    cx, rx = (x0 + x1) / 2.0, (x1 - x0) / 2.0
    ry = 2.5 * u
    top, bottom = 1.0 * u + ry, 15.0 * u - ry
    rim_w = max(1.0, math.floor(u * 0.75)) if crisp else u * 0.75

    exact = size > 48
    if exact:
        body = cylinder(x0, x1, top, bottom, ry)
    else:
        body = union(ellipse(cx, top, rx, ry), rect(x0, top, x1, bottom),
                     ellipse(cx, bottom, rx, ry))
    face = ellipse(cx, top, rx, ry, exact)
    layers = [
        Layer(body, body_paint(x0, x1)),
        Layer(face, face_paint(x0, x1)),
        Layer(rim(face, rim_w), APP_RIM),
    ]
    # The seams between the three discs: the front halves of ellipses.
    step = (bottom - top) / 3.0
    for k in (1, 2):
        seam = ellipse(cx, top + k * step, rx, ry, exact)
        layers.append(Layer(intersect(rim(seam, rim_w), below(top + k * step)),
                            APP_RIM))
    layers.append(Layer(rim(body, rim_w), APP_RIM))

    # The shield at the lower right: straight top and sides, and a pointed
    # foot made of two circular arcs.
    sx0, sx1 = 8.5 * u, 15.5 * u
    sy0, sym = 6.5 * u, 9.4 * u
    w = sx1 - sx0
    sy1 = sym + w * math.sqrt(3.0) / 2.0
    shield = intersect(
        rect(sx0, sy0, sx1, sy1 + 1.0),
        union(above(sym), intersect(circle(sx1, sym, w), circle(sx0, sym, w))))
    scx = (sx0 + sx1) / 2.0
    layers += [
        Layer(shield, SHIELD_LIGHT),
        Layer(intersect(shield, lambda x, y: scx - x), SHIELD_DARK),
        Layer(rim(shield, rim_w), SHIELD_RIM),
    ]
    return layers


# At 16x16 the emblem is drawn by hand: geometry sampled at so few pixels
# loses the ellipses' curves.
APP_16 = [
    "...oooooo.......",
    ".oottttttoo.....",
    "otttttttttto....",
    "oottttttttoo....",
    "oboooooooobo....",
    "obhhbbbbbbbo....",
    "obhhbbbbbbbo....",
    "oohhbbbbbboo....",
    "oboooooookkkkkkk",
    "obhhbbbbbkyyyddk",
    "obhhbbbbbkyyyddk",
    "oohhbbbbbkyyyddk",
    "oboooooookyyyddk",
    "obhhbbbbbbkyydk.",
    ".ohhbbbbbbokyk..",
    "..oooooooo..k...",
]


def app_grid_16():
    x0, x1 = 0.0, 12.0
    highlight = Paint((150, 196, 250), BLUE)
    return APP_16, {
        "o": APP_RIM, "t": face_paint(x0, x1), "b": body_paint(x0, x1),
        "h": highlight, "k": SHIELD_RIM, "y": SHIELD_LIGHT, "d": SHIELD_DARK,
    }


def render_grid(grid, legend):
    """Pixels of a hand-drawn picture: one character a pixel, '.' clear."""
    rows = []
    for y, line in enumerate(grid):
        assert len(line) == len(grid), "grid is not square"
        row = []
        for x, ch in enumerate(line):
            if ch == ".":
                row.append(None)
            else:
                paint = legend[ch]
                row.append((tuple(int(round(c)) for c in paint.rgb(x + 0.5, y + 0.5)),
                            paint.vga))
        rows.append(row)
    return rows


# --------------------------------------------------------------------------
# Images and the .ico format.

class Image:
    """One icon image: its pixels (rows of (rgb, vga) or None; for a 32-bit
    image (rgb, vga, alpha) or None) and depth.  32-bit images are stored as
    PNG, the others as bitmaps with an AND mask."""

    def __init__(self, pixels, bits):
        self.pixels = pixels
        self.bits = bits
        self.size = len(pixels)


def make_image(layers, size, bits, samples=HICOLOR_SAMPLES):
    """Renders layers; 16-colour images always sample pixel centres, 32-bit
    ones keep each pixel's coverage as its alpha."""
    if bits == 32:
        return Image(render(layers, size, samples, coverage=True), bits)
    return Image(render(layers, size, 1 if bits == 4 else samples), bits)


def _palette_8bit(colours):
    """A palette of at most 256 colours for the given ones, black first.

    Black comes first because transparent pixels must be black in the XOR
    bitmap.  When there are more colours than room, they are reduced by
    median cut, which is deterministic for a given input.
    """
    unique = sorted(set(colours) - {(0, 0, 0)})
    if len(unique) <= 255:
        return [(0, 0, 0)] + unique
    boxes = [unique]
    while len(boxes) < 255:
        # Split the box with the widest channel range.
        best, best_range, best_ch = None, -1, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for ch in range(3):
                values = [c[ch] for c in box]
                spread = max(values) - min(values)
                if spread > best_range:
                    best, best_range, best_ch = i, spread, ch
        if best is None:
            break
        box = sorted(boxes[best], key=lambda c: (c[best_ch], c))
        half = len(box) // 2
        boxes[best:best + 1] = [box[:half], box[half:]]
    palette = [(0, 0, 0)]
    for box in boxes:
        palette.append(tuple(int(round(sum(c[ch] for c in box) / len(box)))
                             for ch in range(3)))
    return palette


def _nearest(palette, rgb):
    return min(range(len(palette)),
               key=lambda i: (sum((palette[i][ch] - rgb[ch]) ** 2
                                  for ch in range(3)), i))


def encode_image(image):
    """BITMAPINFOHEADER, palette, XOR bitmap and AND mask of one image; a
    PNG file for a 32-bit image."""
    size, bits = image.size, image.bits
    if bits == 32:
        return png_bytes([[p[0] + (p[2],) if p is not None else (0, 0, 0, 0)
                           for p in row] for row in image.pixels])
    if bits == 4:
        palette = VGA_PALETTE
    elif bits == 8:
        palette = _palette_8bit([p[0] for row in image.pixels for p in row
                                 if p is not None])
        palette += [(0, 0, 0)] * (256 - len(palette))
    else:
        palette = []
    lookup = {}

    def index_of(pixel):
        if pixel is None:
            return 0
        if bits == 4:
            return pixel[1]
        rgb = pixel[0]
        if rgb not in lookup:
            lookup[rgb] = _nearest(palette, rgb)
        return lookup[rgb]

    xor_stride = ((size * bits + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(image.pixels):  # bottom-up
        line = bytearray()
        if bits == 24:
            for pixel in row:
                r, g, b = pixel[0] if pixel is not None else (0, 0, 0)
                line += bytes((b, g, r))
        elif bits == 8:
            line += bytes(index_of(p) for p in row)
        else:
            for i in range(0, size, 2):
                line.append((index_of(row[i]) << 4) | index_of(row[i + 1]))
        line += b"\0" * (xor_stride - len(line))
        xor += line
        bitsline = bytearray(and_stride)
        for i, pixel in enumerate(row):
            if pixel is None:
                bitsline[i // 8] |= 0x80 >> (i % 8)
        mask += bitsline
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + pal + bytes(xor) + bytes(mask)


def encode_ico(images):
    blobs = [encode_image(im) for im in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for im, blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", im.size % 256, im.size % 256,
                           16 if im.bits == 4 else 0, 0, 1, im.bits,
                           len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def decode_ico(data):
    """Reads an .ico back: a list of (width, height, bits, entry colour
    count, rows of (r, g, b, a)), checking that the directory and the
    bitmap headers agree."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert reserved == 0 and kind == 1, "not an icon file"
    images = []
    end = 6 + 16 * count
    for n in range(count):
        (w, h, colours, res, planes, bits, length,
         offset) = struct.unpack_from("<BBBBHHII", data, 6 + 16 * n)
        w, h = w or 256, h or 256
        assert res == 0 and planes == 1, "bad directory entry"
        assert offset == end, "images not packed in directory order"
        end = offset + length
        assert end <= len(data), "image runs past the end of the file"
        if data[offset:offset + 8] == PNG_SIGNATURE:
            pw, ph, rows = decode_png(data[offset:end])
            assert (pw, ph, bits) == (w, h, 32), \
                "PNG image disagrees with the directory"
            images.append((w, h, bits, colours, [], rows))
            continue
        (hsize, bw, bh, bplanes, bbits, comp, _, _, _, used,
         _) = struct.unpack_from("<IiiHHIIiiII", data, offset)
        assert (hsize, bw, bh, bplanes, bbits, comp) == (40, w, 2 * h, 1, bits, 0), \
            "bitmap header disagrees with the directory"
        pos = offset + 40
        palette = []
        if bits <= 8:
            for i in range(used or (1 << bits)):
                b, g, r, _ = data[pos:pos + 4]
                palette.append((r, g, b))
                pos += 4
        xor_stride = ((w * bits + 31) // 32) * 4
        and_stride = ((w + 31) // 32) * 4
        assert pos + h * (xor_stride + and_stride) == end, "wrong image size"
        rows = []
        for y in range(h):
            xrow = data[pos + (h - 1 - y) * xor_stride:][:xor_stride]
            arow = data[pos + h * xor_stride + (h - 1 - y) * and_stride:][:and_stride]
            row = []
            for x in range(w):
                if bits == 24:
                    b, g, r = xrow[3 * x:3 * x + 3]
                    rgb = (r, g, b)
                elif bits == 8:
                    rgb = palette[xrow[x]]
                else:
                    byte = xrow[x // 2]
                    rgb = palette[(byte >> 4) if x % 2 == 0 else (byte & 15)]
                transparent = arow[x // 8] & (0x80 >> (x % 8))
                if transparent:
                    assert rgb == (0, 0, 0), "transparent pixel not black"
                row.append(rgb + ((0,) if transparent else (255,)))
            rows.append(row)
        images.append((w, h, bits, colours, palette, rows))
    assert end == len(data), "trailing bytes after the last image"
    return images


# --------------------------------------------------------------------------
# The files.

# The sizes the shell asks for: small icons at 100 %, 125 % and 150 % (16,
# 20, 24), large ones at 100 % and 150 % (32, 48), and 256 for the program
# file in Explorer's large views.
ICON_SIZES = (16, 20, 24, 32, 48)
APP_PNG_SIZE = 256
# Samples per pixel side for the 256x256 picture: enough for its soft edges.
PNG_SAMPLES = 3


def build_icons():
    """Returns {file name: [Image, ...]} in the order written to the file."""
    app = app_layers
    grid16 = render_grid(*app_grid_16())
    images = [Image(grid16, 4), Image(grid16, 24)]
    for size in ICON_SIZES[1:]:
        images.append(make_image(app(size, True), size, 4))
        images.append(make_image(app(size, False), size, 8))
    images.append(make_image(app(APP_PNG_SIZE, False), APP_PNG_SIZE, 32,
                             samples=PNG_SAMPLES))
    files = {"depotwarden.ico": images}
    for state in ("running", "stopped"):
        # Crisp edges and whole-pixel stripes beat smoothed ones at these
        # sizes: the 24-bit images sample each pixel once, too.
        files[state + "_hicolor.ico"] = [
            make_image(tray_layers(state, size), size, 24, samples=1)
            for size in ICON_SIZES]
        files[state + "_16color.ico"] = [
            make_image(tray_layers(state, size), size, 4) for size in ICON_SIZES]
    return files


def _app_expected():
    images = [(16, 4), (16, 24)]
    for size in ICON_SIZES[1:]:
        images += [(size, 4), (size, 8)]
    return images + [(APP_PNG_SIZE, 32)]


EXPECTED = {
    "depotwarden.ico": _app_expected(),
    "running_hicolor.ico": [(size, 24) for size in ICON_SIZES],
    "stopped_hicolor.ico": [(size, 24) for size in ICON_SIZES],
    "running_16color.ico": [(size, 4) for size in ICON_SIZES],
    "stopped_16color.ico": [(size, 4) for size in ICON_SIZES],
}


def check(directory):
    """Re-reads every file and checks its images' sizes and depths."""
    decoded = {}
    for name, expected in EXPECTED.items():
        with open(os.path.join(directory, name), "rb") as f:
            images = decode_ico(f.read())
        got = [(w, bits) for w, h, bits, _, _, _ in images]
        assert got == expected, "%s: images %r, expected %r" % (name, got, expected)
        for w, h, bits, colours, palette, rows in images:
            assert w == h, name
            assert colours == (16 if bits == 4 else 0), name
            if bits == 4:
                assert palette == VGA_PALETTE, name + ": not the VGA palette"
            assert any(p[3] == 0 for row in rows for p in row), \
                name + ": no transparent pixel"
        decoded[name] = images
    # At every size the running and stopped pictures share everything but
    # the mark, and both depths of a state have the same outline.
    for i, size in enumerate(ICON_SIZES):
        u = tray_unit(size)
        mx0, my0, mx1, my1 = mark_box(size)
        for depth in ("hicolor", "16color"):
            run = decoded["running_%s.ico" % depth][i][5]
            stop = decoded["stopped_%s.ico" % depth][i][5]
            differ = [(x, y) for y in range(size) for x in range(size)
                      if run[y][x] != stop[y][x]]
            assert differ, "%s %d: running and stopped look the same" % (depth, size)
            for x, y in differ:
                assert mx0 <= x < mx1 and my0 - u <= y < my1 + u, \
                    "%s %d: pictures differ outside the mark at %d,%d" % (
                        depth, size, x, y)
        for state in ("running", "stopped"):
            hi = decoded[state + "_hicolor.ico"][i][5]
            lo = decoded[state + "_16color.ico"][i][5]
            assert [[p[3] for p in row] for row in hi] == \
                [[p[3] for p in row] for row in lo], \
                "%s %d: masks differ" % (state, size)
    return decoded


# --------------------------------------------------------------------------
# PNG previews.

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_bytes(rows):
    """Rows of (r, g, b, a) as an 8-bit RGBA PNG file."""
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            raw += bytes(p)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    return png


def write_png(path, rows):
    """Writes rows of (r, g, b, a) as an 8-bit RGBA PNG."""
    with open(path, "wb") as f:
        f.write(png_bytes(rows))


def decode_png(data):
    """Reads an 8-bit RGBA PNG back: (width, height, rows of (r, g, b, a))."""
    assert data[:8] == PNG_SIGNATURE, "not a PNG file"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack_from(">I", data, pos + 8 + length)
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, "bad PNG chunk"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 6, 0), "not 8-bit RGBA"
    raw = zlib.decompress(idat)
    stride = 4 * width
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[4 * x:4 * x + 4]) for x in range(width)])
        previous = line
    return width, height, rows


def scaled(rows, factor):
    out = []
    for row in rows:
        line = [p for p in row for _ in range(factor)]
        out += [line] * factor
    return out


def over(p, bg):
    """Pixel p laid over an opaque background pixel."""
    a = p[3] / 255.0
    return tuple(int(round(p[i] * a + bg[i] * (1.0 - a))) for i in range(3)) + (255,)


def on_background(rows, background):
    return [[over(p, background(x, y)) for x, p in enumerate(row)]
            for y, row in enumerate(rows)]


def write_previews(decoded, directory):
    """Writes each image 8x on a checkerboard, and sheet.png: every image
    at its real size on light, grey, blue and dark backgrounds (the whole
    sheet doubled so that it stays legible)."""
    os.makedirs(directory, exist_ok=True)

    def checker(x, y):
        return (204, 204, 204, 255) if (x // 8 + y // 8) % 2 else (255, 255, 255, 255)
    backgrounds = [(255, 255, 255, 255), (212, 208, 200, 255),
                   (58, 110, 165, 255), (24, 24, 24, 255)]
    cell = 56
    sheet = []
    for name in sorted(decoded):
        for i, (w, h, bits, _, _, rows) in enumerate(decoded[name]):
            tag = "%s_%d_%dx%d_%dbit" % (name[:-4], i, w, h, bits)
            write_png(os.path.join(directory, tag + ".png"),
                      on_background(scaled(rows, 8 if w <= 48 else 2), checker))
            if w > cell:
                continue
            band = [[] for _ in range(cell)]
            for bg in backgrounds:
                for y in range(cell):
                    for x in range(cell):
                        yy, xx = y - (cell - h) // 2, x - (cell - w) // 2
                        inside = 0 <= yy < h and 0 <= xx < w
                        band[y].append(over(rows[yy][xx], bg) if inside else bg)
            sheet += band
    write_png(os.path.join(directory, "sheet.png"), scaled(sheet, 2))


# --------------------------------------------------------------------------

def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.join(os.path.dirname(here), "src", "res", "icons")
    parser = argparse.ArgumentParser(description="Draws Depotwarden's icons.")
    parser.add_argument("--out", default=default_out,
                        help="folder for the .ico files (default: %(default)s)")
    parser.add_argument("--check", action="store_true",
                        help="re-read the written files and check them")
    parser.add_argument("--preview", metavar="DIR",
                        help="also write scaled-up PNG previews into DIR")
    args = parser.parse_args(argv)

    os.makedirs(args.out, exist_ok=True)
    for name, images in build_icons().items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(encode_ico(images))
    if args.check or args.preview:
        decoded = check(args.out)
        if args.check:
            print("checked %d icon files in %s" % (len(decoded), args.out))
        if args.preview:
            write_previews(decoded, args.preview)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
