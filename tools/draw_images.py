#!/usr/bin/env python3
"""Draws the product's images and turns them into in-memory resources.

Every image is described once, in points, and rendered at scale 1 ("Name.png")
and scale 2 ("Name_2x.png") from the same shapes, so both resolutions match.
Shapes are antialiased by their signed distance to the pixel centre (one
evaluation per pixel, exact for the straight and round edges used here).

Outputs: the PNG files (for looking at and for the Windows resource script)
and a C++ source that registers every file with registerResource under its
file name, which is what Bitmap::loadResource asks for.
"""

import argparse
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- raster


class Raster:
    """Premultiplied RGBA floats in 0..1, drawn in points times `scale`."""

    def __init__(self, width, height, scale):
        self.scale = scale
        self.w = int(round(width * scale))
        self.h = int(round(height * scale))
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.w * self.h)]

    def fill(self, distance, color, bounds=None):
        """Covers pixels by 0.5 - d (d in device pixels, negative inside).

        `distance` takes a point in points and returns the signed distance in
        points; `color` is (r, g, b, a) in 0..255 or a function of (x, y) in
        points that returns one."""
        s = self.scale
        x0, y0, x1, y1 = (0, 0, self.w, self.h)
        if bounds:
            x0 = max(0, int(math.floor(bounds[0] * s)) - 1)
            y0 = max(0, int(math.floor(bounds[1] * s)) - 1)
            x1 = min(self.w, int(math.ceil(bounds[2] * s)) + 1)
            y1 = min(self.h, int(math.ceil(bounds[3] * s)) + 1)
        for j in range(y0, y1):
            py = (j + 0.5) / s
            row = j * self.w
            for i in range(x0, x1):
                px = (i + 0.5) / s
                cover = 0.5 - distance(px, py) * s
                if cover <= 0.0:
                    continue
                cover = min(cover, 1.0)
                c = color(px, py) if callable(color) else color
                a = c[3] / 255.0 * cover
                if a <= 0.0:
                    continue
                dst = self.px[row + i]
                keep = 1.0 - a
                dst[0] = c[0] / 255.0 * a + dst[0] * keep
                dst[1] = c[1] / 255.0 * a + dst[1] * keep
                dst[2] = c[2] / 255.0 * a + dst[2] * keep
                dst[3] = a + dst[3] * keep

    def png(self):
        raw = bytearray()
        for j in range(self.h):
            raw.append(0)
            for i in range(self.w):
                r, g, b, a = self.px[j * self.w + i]
                if a <= 0.0:
                    raw += b"\0\0\0\0"
                    continue
                raw += bytes(min(255, int(v / a * 255.0 + 0.5)) for v in (r, g, b))
                raw.append(min(255, int(a * 255.0 + 0.5)))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


# ---------------------------------------------------------------- shapes
# Signed distances in points; negative inside.


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return d


def circle(cx, cy, radius):
    return lambda x, y: math.hypot(x - cx, y - cy) - radius


def segment(ax, ay, bx, by, width):
    """A stroke with round caps."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def d(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2

    return d


def polygon(points):
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for k in range(n):
            ax, ay = points[k]
            bx, by = points[(k + 1) % n]
            ex, ey = bx - ax, by - ay
            l2 = ex * ex + ey * ey
            t = max(0.0, min(1.0, ((x - ax) * ex + (y - ay) * ey) / l2))
            best = min(best, math.hypot(x - ax - t * ex, y - ay - t * ey))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / (by - ay):
                inside = not inside
        return -best if inside else best

    return d


def outline(shape, width):
    """A stroke of `width` centred on the shape's edge."""
    return lambda x, y: abs(shape(x, y)) - width / 2


def inset(shape, amount):
    return lambda x, y: shape(x, y) + amount


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def star(cx, cy, outer, inner, points=5):
    corners = []
    for k in range(points * 2):
        r = outer if k % 2 == 0 else inner
        angle = -math.pi / 2 + k * math.pi / points
        corners.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return polygon(corners)


def vertical(top_color, bottom_color, y0, y1):
    def color(x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top_color, bottom_color))

    return color


# ---------------------------------------------------------------- the images
# Colours: light strokes on the dark editor, one accent for active states.

WHITE = (255, 255, 255)
ACCENT = (86, 182, 255)
GOLD = (255, 196, 72)


def rgba(rgb, alpha):
    return (rgb[0], rgb[1], rgb[2], alpha)


def tag_background(r):
    # A chip and the search field: sliced, so the corners stay round at any width.
    box = rounded_rect(0.5, 0.5, 19.5, 19.5, 5.5)
    r.fill(box, rgba(WHITE, 26))
    r.fill(outline(box, 1.0), rgba(WHITE, 56))


def search_active_background(r):
    box = rounded_rect(0.5, 0.5, 19.5, 19.5, 5.5)
    r.fill(box, rgba(ACCENT, 30))
    r.fill(outline(box, 1.0), rgba(ACCENT, 200))


def search_clear(r):
    # The cross is cut out of the disc so it reads on any background.
    cross = union(segment(3.9, 3.9, 8.1, 8.1, 1.5), segment(8.1, 3.9, 3.9, 8.1, 1.5))
    disc = circle(6, 6, 5.5)
    r.fill(lambda x, y: max(disc(x, y), -cross(x, y)), rgba(WHITE, 170))


def add_tag(r):
    r.fill(union(segment(6, 2.5, 6, 9.5, 1.6), segment(2.5, 6, 9.5, 6, 1.6)), rgba(WHITE, 220))


def remove_tag(r):
    r.fill(circle(8, 8, 5.5), rgba((40, 44, 52), 230))
    r.fill(union(segment(6, 6, 10, 10, 1.4), segment(10, 6, 6, 10, 1.4)), rgba(WHITE, 230))


def favorite_outline(r):
    r.fill(outline(star(8, 8.5, 7, 2.9), 1.2), rgba(WHITE, 230))


def favorite_filled(r):
    r.fill(star(8, 8.5, 7, 2.9), rgba(WHITE, 235))


def favorite_on(r):
    r.fill(star(8, 8.5, 7, 2.9), rgba(GOLD, 255))


def list_favorite(r):
    r.fill(star(11, 11.5, 5, 2.1), rgba(GOLD, 255))


def list_arrow(r):
    r.fill(union(segment(9.5, 7, 13.5, 11, 1.6), segment(13.5, 11, 9.5, 15, 1.6)), rgba(WHITE, 230))


def separator(r):
    # Stretched vertically; the ends fade so columns do not look boxed in.
    r.fill(lambda x, y: abs(x - 1.0) - 0.5, lambda x, y: rgba(WHITE, 48 * min(1.0, y / 8, (40 - y) / 8)))


def active_item(r):
    # The selection bar, stretched horizontally. Its grey body is what the
    # current-preset bar is recoloured from.
    r.fill(rounded_rect(0.5, 1, 19.5, 21, 4), rgba((127, 127, 127), 255))


def active_line(r):
    r.fill(rounded_rect(0, 2, 2, 20, 1), rgba(ACCENT, 255))


def browser_background(r):
    box = rounded_rect(0.5, 0.5, 63.5, 63.5, 8)
    r.fill(box, vertical((40, 44, 52, 255), (33, 36, 43, 255), 0, 64))
    r.fill(outline(box, 1.0), rgba(WHITE, 30))


def scrollbar(r):
    r.fill(rounded_rect(1, 1, 7, 23, 3), rgba(WHITE, 90))


def scrollbar_horizontal(r):
    r.fill(rounded_rect(1, 1, 23, 7, 3), rgba(WHITE, 90))


def options_menu(r):
    for y in (6, 10, 14):
        r.fill(segment(5, y, 15, y, 1.5), rgba(WHITE, 230))


def instance_background(r):
    browser_background(r)


def instance_arrow(r):
    # The pointer from a browser opened beside an instance towards its strip.
    r.fill(polygon([(12, 0), (0, 12), (12, 24)]), (40, 44, 52, 255))
    r.fill(union(segment(12, 0.5, 0.8, 12, 1.0), segment(0.8, 12, 12, 23.5, 1.0)), rgba(WHITE, 30))



def help_hint_background(r):
    # Pale note with a soft edge; stretched behind wrapped hint text (black).
    box = rounded_rect(1.5, 1.5, 62.5, 46.5, 7)
    r.fill(rounded_rect(2.5, 3.5, 63.5, 47.5, 7), (0, 0, 0, 60))
    r.fill(box, vertical((255, 252, 232, 250), (246, 238, 206, 250), 1.5, 46.5))
    r.fill(outline(box, 1.0), (120, 110, 80, 200))


def dialog_generic(r):
    # Light card for black label text; the band on the left carries the mark,
    # labels start right of it.
    box = rounded_rect(0.5, 0.5, 419.5, 219.5, 10)
    r.fill(box, vertical((242, 244, 248, 255), (216, 220, 228, 255), 0, 220))
    r.fill(rounded_rect(12, 12, 108, 208, 8), rgba(ACCENT, 40), (12, 12, 108, 208))
    r.fill(outline(circle(60, 60, 30), 5.0), rgba(ACCENT, 255), (25, 25, 95, 95))
    r.fill(circle(60, 60, 12), rgba(ACCENT, 255), (45, 45, 75, 75))
    r.fill(outline(box, 1.0), (90, 96, 110, 255))


# name: (width, height in points, painter)
IMAGES = {
    "PresetBrowserTagBackground": (20, 20, tag_background),
    "PresetBrowserSearchBarActiveBackground": (20, 20, search_active_background),
    "PresetBrowserIconSearchClear": (12, 12, search_clear),
    "PresetBrowserIconAddTag": (12, 12, add_tag),
    "PresetBrowserIconRemoveTag": (16, 16, remove_tag),
    "PresetBrowserIconFilterFavorites": (16, 16, favorite_outline),
    "PresetBrowserIconFavorite": (16, 16, favorite_filled),
    "PresetBrowserIconFavoriteOn": (16, 16, favorite_on),
    "PresetBrowserListIconFavorite": (22, 22, list_favorite),
    "PresetBrowserIconArrow": (22, 22, list_arrow),
    "PresetBrowserSeparator": (2, 40, separator),
    "PresetBrowserActiveItem": (20, 22, active_item),
    "PresetBrowserActiveLine": (2, 22, active_line),
    "PresetBrowserBackground": (64, 64, browser_background),
    "PresetBrowserButtonScrollbar": (8, 24, scrollbar),
    "PresetBrowserButtonScrollbarHor": (24, 8, scrollbar_horizontal),
    "PresetBrowserIconOptionsMenu": (20, 20, options_menu),
    "PresetBrowserBackgroundInstance": (64, 64, instance_background),
    "PresetBrowserBackgroundInstanceArrow": (12, 24, instance_arrow),
    "HelpHintBackground": (64, 48, help_hint_background),
    "DialogGeneric": (420, 220, dialog_generic),
}


def render(name, scale):
    width, height, painter = IMAGES[name]
    raster = Raster(width, height, scale)
    painter(raster)
    return raster.png()


# ---------------------------------------------------------------- outputs


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, help="folder for the PNG files")
    parser.add_argument("--cpp", required=True, help="the C++ source that registers them")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)

    files = []
    for name in sorted(IMAGES):
        for suffix, scale in (("", 1), ("_2x", 2)):
            file_name = name + suffix + ".png"
            data = render(name, scale)
            write_if_changed(os.path.join(args.out, file_name), data)
            files.append((file_name, data))

    lines = [
        "// Generated by tools/draw_images.py; do not edit.",
        "#include <cstddef>",
        "",
        '#include "base/files.h"',
        '#include "resources/image_resources.h"',
        "",
        "namespace {",
    ]
    for k, (_, data) in enumerate(files):
        body = ",".join(str(b) for b in data)
        lines.append(f"const unsigned char kImage{k}[] = {{{body}}};")
    lines.append("} // namespace")
    lines.append("")
    lines.append("void registerImageResources() {")
    for k, (file_name, data) in enumerate(files):
        lines.append(f'    registerResource("{file_name}", kImage{k}, sizeof kImage{k});')
    lines.append("}")
    lines.append("")
    lines.append("const char* const kImageResourceNames[] = {")
    for name in sorted(IMAGES):
        lines.append(f'    "{name}.png",')
    lines.append("};")
    lines.append(f"const std::size_t kImageResourceCount = {len(IMAGES)};")
    lines.append("")
    lines.append("const ImageResourceSize kImageResourceSizes[] = {")
    for name in sorted(IMAGES):
        width, height, _ = IMAGES[name]
        lines.append(f"    {{{width}, {height}}},")
    lines.append("};")
    write_if_changed(args.cpp, ("\n".join(lines) + "\n").encode())
    return 0


# ---- top and bottom bars
# The bars: logo strip, bottom strip, bar and dialog buttons, their icons,
# the MIDI light and the value read-out. Strips are plain along their
# length so that stretching and the bottom bar's end piece never cut a mark.

BAR_TOP = (46, 50, 58, 255)
BAR_BOTTOM = (30, 33, 39, 255)
ICON = (222, 226, 234)


def logo_bar(r):
    # 1110 wide: centred in the window, up to 175 off the left edge; the top
    # bar starts 300 into the visible part, the mark sits left of it.
    r.fill(lambda x, y: -1.0, vertical(BAR_TOP, BAR_BOTTOM, 0, 38))
    r.fill(lambda x, y: abs(y - 37.5) - 0.5, (12, 13, 16, 255))
    r.fill(lambda x, y: abs(y - 0.5) - 0.5, rgba(WHITE, 22))
    # The mark: a ring holding a bell of an equalizer curve.
    cx, cy = 175 + 30, 19
    r.fill(outline(circle(cx, cy, 11), 1.6), rgba(ACCENT, 255), (cx - 13, cy - 13, cx + 13, cy + 13))
    bell = []
    for k in range(21):
        t = k / 20.0
        x = cx - 8 + 16 * t
        bell.append((x, cy + 4 - 9 * math.exp(-((t - 0.5) ** 2) / 0.02)))
    curve = union(*[segment(a[0], a[1], b[0], b[1], 1.5) for a, b in zip(bell, bell[1:])])
    r.fill(curve, rgba(WHITE, 235), (cx - 10, cy - 10, cx + 10, cy + 8))
    # A wordmark of simple bars beside it, stretched nowhere.
    for k, h in enumerate((8, 12, 16, 12, 8, 14, 10)):
        x = cx + 22 + k * 5
        r.fill(rounded_rect(x, cy + 6 - h, x + 2.4, cy + 6, 1.2), rgba(WHITE, 150), (x - 1, cy - 12, x + 4, cy + 8))


def bottom_bar(r):
    r.fill(lambda x, y: -1.0, vertical(BAR_BOTTOM, (22, 24, 29, 255), 0, 30))
    r.fill(lambda x, y: abs(y - 0.5) - 0.5, (12, 13, 16, 255))
    r.fill(lambda x, y: abs(y - 1.5) - 0.5, rgba(WHITE, 16))


def bar_button(top, bottom, edge):
    # Opaque body: bar buttons take the pointer where they are at least half opaque.
    def paint(r):
        box = rounded_rect(0.5, 0.5, 23.5, 19.5, 4)
        r.fill(box, vertical(top, bottom, 0, 20))
        r.fill(outline(box, 1.0), edge)
        r.fill(lambda x, y: max(box(x, y) + 1.0, abs(y - 1.75) - 0.5), rgba(WHITE, 20), (1, 1, 23, 3))

    return paint


def dialog_button(top, bottom):
    def paint(r):
        box = rounded_rect(0.5, 0.5, 79.5, 21.5, 5)
        r.fill(box, vertical(top, bottom, 0, 22))
        r.fill(outline(box, 1.0), (90, 96, 110, 255))

    return paint


def icon_remove(r):
    r.fill(circle(6, 6, 5.5), rgba((40, 44, 52), 230))
    r.fill(union(segment(4.2, 4.2, 7.8, 7.8, 1.3), segment(7.8, 4.2, 4.2, 7.8, 1.3)), rgba(WHITE, 235))


def arc_arrow(mirror):
    # A three-quarter turn ending in an arrow head; undo turns left, redo right.
    def paint(r):
        def fx(x):
            return 16 - x if mirror else x

        pts = []
        for k in range(17):
            a = math.pi * (0.15 + 1.05 * k / 16)
            pts.append((fx(8 + 5 * math.cos(a)), 9 - 5 * math.sin(a)))
        arc = union(*[segment(a[0], a[1], b[0], b[1], 1.6) for a, b in zip(pts, pts[1:])])
        r.fill(arc, rgba(ICON, 240))
        tip = pts[-1]
        r.fill(polygon([(fx(tip[0] - 3.2), tip[1] - 0.5), (fx(tip[0] + 3.2), tip[1] - 0.5), (fx(tip[0]), tip[1] + 3.8)]),
               rgba(ICON, 240))

    return paint


def chevron(left):
    def paint(r):
        a, b = (8, 3) if left else (4, 9)
        r.fill(union(segment(a, 2.5, b, 6, 1.7), segment(b, 6, a, 9.5, 1.7)), rgba(ICON, 240))

    return paint


def icon_full_screen(r):
    # Four corner brackets pointing out.
    strokes = []
    for (x, y, dx, dy) in ((2, 2, 1, 1), (12, 2, -1, 1), (2, 12, 1, -1), (12, 12, -1, -1)):
        strokes.append(segment(x, y, x + 3.5 * dx, y, 1.5))
        strokes.append(segment(x, y, x, y + 3.5 * dy, 1.5))
    r.fill(union(*strokes), rgba(ICON, 240))


def full_screen_on(r):
    box = rounded_rect(0.5, 0.5, 21.5, 19.5, 4)
    r.fill(box, rgba(ACCENT, 110))
    r.fill(outline(box, 1.0), rgba(ACCENT, 230))


def icon_menu(r):
    r.fill(polygon([(2, 4), (10, 4), (6, 8.5)]), rgba(ICON, 240))


def light(on):
    def paint(r):
        if on:
            r.fill(circle(4, 4, 4), rgba((120, 255, 150), 90))
            r.fill(circle(4, 4, 3), (110, 240, 140, 255))
            r.fill(circle(3.2, 3.2, 1.1), rgba(WHITE, 200))
        else:
            r.fill(circle(4, 4, 3), (24, 40, 30, 255))
            r.fill(outline(circle(4, 4, 3), 0.8), rgba(WHITE, 40))

    return paint


def value_display_background(r):
    # Light box for dark read-out text, sliced to the text's width.
    box = rounded_rect(0.5, 0.5, 23.5, 19.5, 4)
    r.fill(rounded_rect(0.5, 1.5, 23.5, 20, 4), (0, 0, 0, 50))
    r.fill(box, vertical((246, 247, 250, 240), (226, 229, 236, 240), 0, 20))
    r.fill(outline(box, 1.0), (0, 0, 0, 90))


IMAGES.update({
    "LogoBar": (1110, 38, logo_bar),
    "BottomBar": (1110, 30, bottom_bar),
    "ButtonBarNormal": (24, 20, bar_button((64, 69, 80, 255), (52, 56, 65, 255), (16, 18, 22, 255))),
    "ButtonBarActive": (24, 20, bar_button((78, 84, 97, 255), (64, 69, 80, 255), (16, 18, 22, 255))),
    "ButtonBarDown": (24, 20, bar_button((36, 39, 46, 255), (46, 50, 58, 255), rgba(ACCENT, 200))),
    "ButtonBarOn": (24, 20, bar_button(rgba(ACCENT, 120), rgba(ACCENT, 90), rgba(ACCENT, 230))),
    "ButtonDialogNormal": (80, 22, dialog_button((250, 251, 253, 255), (226, 229, 236, 255))),
    "ButtonDialogActive": (80, 22, dialog_button((255, 255, 255, 255), (236, 240, 248, 255))),
    "ButtonDialogDown": (80, 22, dialog_button((206, 210, 218, 255), (226, 229, 236, 255))),
    "IconRemove": (12, 12, icon_remove),
    "IconUndo": (16, 16, arc_arrow(False)),
    "IconRedo": (16, 16, arc_arrow(True)),
    "IconPrevious": (12, 12, chevron(True)),
    "IconNext": (12, 12, chevron(False)),
    "IconFullScreen": (14, 14, icon_full_screen),
    "ButtonBarFullScreen": (22, 20, full_screen_on),
    "IconMenu": (12, 12, icon_menu),
    "LightOff": (8, 8, light(False)),
    "LightOn": (8, 8, light(True)),
    "ParameterValueDisplayBackground": (24, 20, value_display_background),
})


# ---- interface size and scaling
# The size button's icon: a diagonal between two corner brackets, the usual
# sign for a window that can grow or shrink.


def icon_resize(r):
    stroke = 1.5
    corners = union(
        segment(7, 1.5, 10.5, 1.5, stroke),
        segment(10.5, 1.5, 10.5, 5, stroke),
        segment(1.5, 7, 1.5, 10.5, stroke),
        segment(1.5, 10.5, 5, 10.5, stroke),
    )
    r.fill(union(corners, segment(3.5, 8.5, 8.5, 3.5, stroke)), rgba(ICON, 240))


IMAGES.update({
    "IconResize": (12, 12, icon_resize),
})


# ---- MIDI learn


def midi_learn_label(r):
    # The controller badge: its top-left corner sits on the control's centre,
    # so the tab points there; stretched sideways when the clear button joins
    # it (end pieces 16). Black digits read on the amber face.
    r.fill(rounded_rect(1.5, 2.5, 29.5, 19.5, 5), (0, 0, 0, 90))
    face = rounded_rect(0.5, 0.5, 28.5, 17.5, 5)
    r.fill(face, vertical((255, 208, 96, 255), (240, 176, 48, 255), 0.5, 17.5))
    r.fill(polygon([(0, 0), (7, 0), (0, 7)]), (255, 226, 150, 255))
    r.fill(outline(face, 1.0), (120, 80, 10, 220))


def midi_learn_label_background(r):
    # The prompt strip across the top of the overlay (bold black text),
    # stretched by quarter-width end pieces.
    box = rounded_rect(0.5, 0.5, 95.5, 35.5, 6)
    r.fill(box, vertical((255, 236, 176, 245), (244, 214, 140, 245), 0.5, 35.5))
    r.fill(rounded_rect(4, 4, 92, 6, 1), rgba(WHITE, 90), (4, 4, 92, 6))
    r.fill(outline(box, 1.0), (120, 90, 30, 230))


def midi_min_max_overlay(r):
    # "Held at the lower end": a stop bar with the arrow into it; shown
    # mirrored for the upper end.
    box = rounded_rect(0.5, 0.5, 119.5, 59.5, 10)
    r.fill(box, (20, 22, 28, 215))
    r.fill(outline(box, 1.0), rgba(WHITE, 60))
    r.fill(rounded_rect(34, 14, 40, 46, 2), rgba(GOLD, 255), (34, 14, 40, 46))
    r.fill(polygon([(46, 30), (66, 16), (66, 44)]), rgba(GOLD, 255), (46, 16, 66, 44))
    r.fill(segment(66, 30, 88, 30, 6), rgba(GOLD, 255), (62, 26, 92, 34))


IMAGES.update({
    "MidiLearnLabel": (30, 20, midi_learn_label),
    "MidiLearnLabelBackground": (96, 36, midi_learn_label_background),
    "MidiMinMaxOverlay": (120, 60, midi_min_max_overlay),
})


# ---- EQ display band knobs: dynamic range knob and threshold slider
# The dynamic range knob is 48 points square: a dark cap inside a ring band
# (radius 18.5 to 22) on which the range and the live dynamic gain are shown.
# Images that are turned are drawn pointing up (angle 0); those that are
# also mirrored lean towards the left, where a positive range lies from its
# end. The level-back ring is opaque all round: it is also the mask that
# keeps the markers on the band.

KNOB_C = 24.0
RING_IN, RING_OUT = 18.5, 22.0
DYN = (255, 170, 60)


def ring(inner, outer):
    return lambda x, y: abs(math.hypot(x - KNOB_C, y - KNOB_C) - (inner + outer) / 2) - (outer - inner) / 2


def turn_of(x, y):
    """Clockwise fraction of a turn from 12 o'clock, in [0, 1)."""
    return (math.atan2(x - KNOB_C, KNOB_C - y) / (2 * math.pi)) % 1.0


def knob_back(lit):
    def paint(r):
        r.fill(ring(RING_IN, RING_OUT), rgba(WHITE, 34 if lit else 24))
        r.fill(circle(KNOB_C, KNOB_C + 0.8, 16.5), (0, 0, 0, 110))
        top, bottom = ((78, 84, 97, 255), (46, 50, 58, 255)) if lit else ((64, 69, 80, 255), (36, 39, 46, 255))
        cap = circle(KNOB_C, KNOB_C, 16)
        r.fill(cap, vertical(top, bottom, 8, 40))
        r.fill(outline(cap, 1.0), (14, 15, 19, 255))
        r.fill(lambda x, y: max(cap(x, y) + 1.2, abs(y - 9.6) - 0.5), rgba(WHITE, 30))

    return paint


def knob_pointer(r):
    r.fill(segment(KNOB_C, 9.5, KNOB_C, 16.5, 2.2), rgba(WHITE, 240))


def level_back(r):
    # Bright where the range ends (up), darker along the band to the left.
    def colour(x, y):
        t = (1.0 - turn_of(x, y)) % 1.0
        k = 0.3 + 0.7 * max(0.0, 1.0 - t / 0.5) ** 1.5
        return (DYN[0] * k, DYN[1] * k, DYN[2] * k, 255)

    r.fill(ring(RING_IN, RING_OUT), colour)


def level(r):
    r.fill(ring(19.6, 20.9), (255, 236, 200, 245))


def range_marker(r):
    r.fill(segment(KNOB_C, 17.5, KNOB_C, 1.5, 2.0), rgba(WHITE, 250))
    r.fill(polygon([(KNOB_C, 3.2), (KNOB_C, 6.8), (KNOB_C - 3.2, 5.0)]), rgba(WHITE, 250))


def gain_marker(r):
    r.fill(segment(KNOB_C, 17.5, KNOB_C, 1.5, 1.6), rgba(ICON, 230))
    r.fill(polygon([(KNOB_C, 3.6), (KNOB_C, 6.4), (KNOB_C - 2.4, 5.0)]), rgba(ICON, 200))


# The threshold slider's handle, stretched across the slider's width; the
# auto look takes the dynamics colour.
def slider_handle(body, edge, mark):
    def paint(r):
        r.fill(rounded_rect(1.5, 2.5, 18.5, 10.5, 3), (0, 0, 0, 90))
        box = rounded_rect(1.5, 1.5, 18.5, 9.5, 3)
        r.fill(box, body)
        r.fill(outline(box, 1.0), edge)
        r.fill(segment(5.5, 5.5, 14.5, 5.5, 1.2), mark)

    return paint


IMAGES.update({
    "KnobDynamicBackNormal": (48, 48, knob_back(False)),
    "KnobDynamicBackActive": (48, 48, knob_back(True)),
    "KnobDynamicOverlayNormal": (48, 48, knob_pointer),
    "KnobDynamicLevelBack": (48, 48, level_back),
    "KnobDynamicLevel": (48, 48, level),
    "KnobDynamicMarkerRange": (48, 48, range_marker),
    "KnobDynamicMarkerGain": (48, 48, gain_marker),
    "ThresholdSliderNormal": (20, 11, slider_handle((150, 156, 168, 255), (20, 22, 27, 255), (40, 44, 52, 255))),
    "ThresholdSliderActive": (20, 11, slider_handle((214, 219, 228, 255), (20, 22, 27, 255), (40, 44, 52, 255))),
    "ThresholdSliderAutoNormal": (20, 11, slider_handle(rgba(DYN, 230), (60, 36, 8, 255), (90, 52, 10, 255))),
    "ThresholdSliderAutoActive": (20, 11, slider_handle((255, 198, 120, 255), (60, 36, 8, 255), (90, 52, 10, 255))),
})


# ---- EQ display speaker panel, stereo placement and slope menus
# Speaker icons face down, towards the listener in the middle of the panel;
# the panel turns them to each speaker's direction and recolours them from
# their hue: the source colour has lightness 160 (the grey 0xA0 of an off
# speaker) and saturation 190, so a recoloured icon takes the placement
# colour itself. Placement cells carry a stroked name and the placement's
# colour dot; slope menus are dark cards whose lower part frames the button
# they open from, left clear so that the button shows through.

SPEAKER = (65, 150, 255)
PANEL_FILL = (28, 31, 37)
PLACEMENT_DOTS = ((255, 255, 255), (255, 65, 65), (255, 186, 0), (125, 255, 125), (90, 211, 251))

# Capital strokes on a 4 x 6 grid.
GLYPHS = {
    "L": [[(0, 0), (0, 6), (4, 6)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "F": [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "I": [[(2, 0), (2, 6)], [(1, 0), (3, 0)], [(1, 6), (3, 6)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "M": [[(0, 6), (0, 0), (2, 3.2), (4, 0), (4, 6)]],
    "R": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)], [(2, 3), (4, 6)]],
    "D": [[(0, 0), (0, 6), (2.4, 6), (4, 4.4), (4, 1.6), (2.4, 0), (0, 0)]],
    "O": [[(1.4, 0), (2.6, 0), (4, 1.4), (4, 4.6), (2.6, 6), (1.4, 6), (0, 4.6), (0, 1.4), (1.4, 0)]],
    "S": [[(4, 0.8), (3.2, 0), (0.8, 0), (0, 0.8), (0, 2.2), (0.8, 3), (3.2, 3), (4, 3.8), (4, 5.2), (3.2, 6),
           (0.8, 6), (0, 5.2)]],
    "G": [[(4, 0.8), (3.2, 0), (0.8, 0), (0, 0.8), (0, 5.2), (0.8, 6), (3.2, 6), (4, 5.2), (4, 3.4), (2.4, 3.4)]],
}


def text_shape(text, cx, cy, height, stroke):
    u = height / 6.0
    advance = 6.2 * u
    x = cx - (len(text) * advance - 2.2 * u) / 2
    parts = []
    for ch in text:
        for line in GLYPHS.get(ch, []):
            pts = [(x + px * u, cy - height / 2 + py * u) for px, py in line]
            parts += [segment(a[0], a[1], b[0], b[1], stroke) for a, b in zip(pts, pts[1:])]
        x += advance
    left, right = cx - len(text) * advance / 2 - 1, cx + len(text) * advance / 2 + 1
    return union(*parts), (left, cy - height / 2 - 1, right, cy + height / 2 + 1)


def speaker_icon(r):
    # Magnet at the back, cone opening towards the listener, two wave arcs.
    r.fill(rounded_rect(6.2, 2.2, 11.8, 6.6, 1.2), rgba(SPEAKER, 255))
    r.fill(polygon([(7.2, 6.2), (10.8, 6.2), (14.2, 11.4), (3.8, 11.4)]), rgba(SPEAKER, 255))
    arc = lambda radius: (lambda x, y: max(abs(math.hypot(x - 9, y - 8.4) - radius) - 0.6, 12.6 - y,
                                           abs(x - 9) - radius * 0.62))
    r.fill(arc(6.2), rgba(SPEAKER, 200))
    r.fill(arc(8.4), rgba(SPEAKER, 120))


def speaker_top_icon(r):
    # Seen from below: the cone as rings, a cap on top of the head.
    r.fill(outline(circle(9, 9, 6.6), 1.3), rgba(SPEAKER, 255))
    r.fill(circle(9, 9, 3.6), rgba(SPEAKER, 255))
    r.fill(circle(9, 9, 1.4), rgba(SPEAKER, 90))
    r.fill(polygon([(6, 2.6), (9, 0.4), (12, 2.6)]), rgba(SPEAKER, 200))


def speaker_lfe_icon(r):
    box = rounded_rect(2.5, 2.5, 15.5, 15.5, 2.5)
    r.fill(outline(box, 1.3), rgba(SPEAKER, 255))
    r.fill(outline(circle(9, 9, 4.4), 1.3), rgba(SPEAKER, 255))
    r.fill(circle(9, 9, 1.8), rgba(SPEAKER, 255))


def surround_panel_background(r):
    # Flat inside so that the middle third repeats cleanly as the panel grows.
    box = rounded_rect(0.5, 0.5, 199.5, 95.5, 6)
    r.fill(box, rgba(PANEL_FILL, 238))
    r.fill(outline(box, 1.0), rgba(WHITE, 26))


def placement_menu(r):
    box = rounded_rect(0.5, 0.5, 83.5, 135.5, 5)
    r.fill(box, (22, 24, 29, 246))
    r.fill(outline(box, 1.0), rgba(WHITE, 40))


PLACEMENT_NAMES = ("LEFT", "RIGHT", "STEREO", "MID", "SIDE")


def placement_cell(r, top, name, dot, active):
    pill = rounded_rect(2.5, top + 2.5, 81.5, top + 23.5, 4)
    r.fill(pill, (40, 44, 52, 255) if active else (31, 34, 41, 255), (2, top + 2, 82, top + 24))
    r.fill(outline(pill, 1.0), rgba(WHITE, 70 if active else 34), (2, top + 2, 82, top + 24))
    if dot:
        r.fill(circle(13, top + 13, 3), rgba(dot, 255 if active else 200), (9, top + 9, 17, top + 17))
    if name:
        shape, bounds = text_shape(name, 46, top + 13, 6.5, 1.15)
        r.fill(shape, rgba(WHITE, 235 if active else 165), bounds)


def placement_items(active):
    def paint(r):
        for k, name in enumerate(PLACEMENT_NAMES):
            placement_cell(r, 26 * k, name, PLACEMENT_DOTS[k], active)

    return paint


def placement_ambiguous(active):
    def paint(r):
        placement_cell(r, 0, "", None, active)
        for k in range(3):
            r.fill(circle(36 + 6 * k, 13, 1.3), rgba(WHITE, 230 if active else 150), (32, 9, 52, 17))

    return paint


def slope_menu(width, height, side_margin):
    # Rows from 7 down to height - 35; the rest frames the button below.
    def paint(r):
        rows_bottom = height - 35
        card = rounded_rect(0.5, 0.5, width - 0.5, rows_bottom + 5.5, 6)
        r.fill(card, (22, 24, 29, 246))
        r.fill(outline(card, 1.0), rgba(WHITE, 40))
        r.fill(lambda x, y: abs(y - (rows_bottom + 0.5)) - 0.5, rgba(WHITE, 14),
               (side_margin, rows_bottom - 1, width - side_margin, rows_bottom + 2))
        frame = rounded_rect(0.5, rows_bottom + 6.5, width - 0.5, height - 0.5, 5)
        r.fill(outline(frame, 1.0), rgba(WHITE, 40), (0, rows_bottom + 5, width, height))

    return paint


def readout_slope_menu(width, height):
    # Beside the read-out: the card leaves 6 points on either side for the
    # arrow that points at the button; below the rows nothing is drawn.
    def paint(r):
        rows_bottom = height - 35
        card = rounded_rect(6.5, 0.5, width - 6.5, rows_bottom + 6.5, 6)
        r.fill(card, (22, 24, 29, 246))
        r.fill(outline(card, 1.0), rgba(WHITE, 40))

    return paint


def slope_menu_dot(active):
    def paint(r):
        if active:
            r.fill(circle(3, 3, 3), rgba(ACCENT, 255))
        else:
            r.fill(circle(3, 3, 2.2), rgba(WHITE, 255))

    return paint


def slope_handle(active, width):
    # A ring around the current row's dot with a notch towards the text.
    def paint(r):
        ring = rounded_rect(0.75, 0.75, width - 0.75, 9.25, 4.25)
        r.fill(outline(ring, 1.5), rgba(ACCENT if active else WHITE, 255 if active else 170))

    return paint


def slope_arrow(pointing_left):
    def paint(r):
        tip, base = (0.5, 9.5) if pointing_left else (9.5, 0.5)
        r.fill(polygon([(base, 1), (tip, 6), (base, 11)]), (22, 24, 29, 246))
        r.fill(union(segment(base, 1, tip, 6, 1.0), segment(tip, 6, base, 11, 1.0)), rgba(WHITE, 40))

    return paint


IMAGES.update({
    "SurroundPanelSpeaker": (18, 18, speaker_icon),
    "SurroundPanelSpeakerLFE": (18, 18, speaker_lfe_icon),
    "SurroundPanelSpeakerTop": (18, 18, speaker_top_icon),
    "SurroundPanelBackground": (200, 96, surround_panel_background),
    "StereoPlacementMenu": (84, 136, placement_menu),
    "StereoPlacementItems": (84, 130, placement_items(False)),
    "StereoPlacementItemsActive": (84, 130, placement_items(True)),
    "StereoPlacementAmbiguousItem": (84, 26, placement_ambiguous(False)),
    "StereoPlacementAmbiguousItemActive": (84, 26, placement_ambiguous(True)),
    "VariableSlopeMenu": (112, 218, slope_menu(112, 218, 6)),
    "VariableSlopeMenuDot": (6, 6, slope_menu_dot(False)),
    "VariableSlopeMenuDotActive": (6, 6, slope_menu_dot(True)),
    "VariableSlopeSliderHandle": (14, 10, slope_handle(False, 14)),
    "VariableSlopeSliderHandleActive": (14, 10, slope_handle(True, 14)),
    "PVDVariableSlopeMenu": (120, 218, readout_slope_menu(120, 218)),
    "PVDVariableSlopeSliderHandle": (14, 10, slope_handle(False, 14)),
    "PVDVariableSlopeSliderHandleActive": (14, 10, slope_handle(True, 14)),
    "PVDVariableSlopeMenuArrowLeft": (10, 12, slope_arrow(True)),
    "PVDVariableSlopeMenuArrowRight": (10, 12, slope_arrow(False)),
})



# ---- EQ display piano and side-chain filter range
# The two handles of the side-chain filter range: a dark grip with a bracket
# that opens towards the range ("[" for the low edge, "]" for the high one),
# lit in the accent colour while hovered or dragged. Centred on their
# frequency, so both are symmetric pills of the same size.


def filter_handle(mirror, active):
    def paint(r):
        body = rounded_rect(1.5, 0.5, 8.5, 17.5, 3)
        r.fill(rounded_rect(1.5, 1.5, 8.5, 18, 3), (0, 0, 0, 70))
        if active:
            r.fill(body, vertical((104, 190, 255, 255), (58, 138, 214, 255), 0.5, 17.5))
        else:
            r.fill(body, vertical((92, 97, 108, 255), (58, 62, 70, 255), 0.5, 17.5))
        r.fill(outline(body, 1.0), (0, 0, 0, 130))
        x, d = (6.0, -1.8) if mirror else (4.0, 1.8)
        mark = union(segment(x, 5, x, 13, 1.2), segment(x, 5, x + d, 5, 1.2), segment(x, 13, x + d, 13, 1.2))
        r.fill(mark, rgba(WHITE, 240 if active else 200))

    return paint


IMAGES.update({
    "SideChainFilterLeft": (10, 18, filter_handle(False, False)),
    "SideChainFilterLeftActive": (10, 18, filter_handle(False, True)),
    "SideChainFilterRight": (10, 18, filter_handle(True, False)),
    "SideChainFilterRightActive": (10, 18, filter_handle(True, True)),
})


# ---- EQ Sketch
# The sketch button (a pen drawing a curve on a round-cornered tile: normal,
# hover and on) and the soft dot the stroke's trail and pointer are drawn with.

SKETCH_ACCENT = (53, 196, 255)


def sketch_icon(tile_top, tile_bottom, edge, stroke):
    def paint(r):
        box = rounded_rect(1, 1, 31, 31, 7)
        r.fill(rounded_rect(1, 2, 31, 32, 7), (0, 0, 0, 70))
        r.fill(box, vertical(tile_top, tile_bottom, 1, 31))
        r.fill(outline(box, 1.0), edge)
        # The sketched curve: a rise into a bump, then a shelf to the right.
        pts = []
        for k in range(25):
            t = k / 24
            x = 6 + 17 * t
            y = 22 - 7 * math.exp(-((t - 0.35) / 0.16) ** 2) - 4 * t
            pts.append((x, y))
        curve = union(*[segment(a[0], a[1], b[0], b[1], 1.8) for a, b in zip(pts, pts[1:])])
        r.fill(curve, stroke)
        # The pen, its tip at the curve's end.
        tip = pts[-1]
        body = polygon([(tip[0] + 1.2, tip[1] - 2.6), (tip[0] + 6.8, tip[1] - 10.2), (tip[0] + 9.2, tip[1] - 8.4),
                        (tip[0] + 3.6, tip[1] - 0.8)])
        r.fill(body, stroke)
        r.fill(polygon([(tip[0], tip[1]), (tip[0] + 1.2, tip[1] - 2.6), (tip[0] + 3.6, tip[1] - 0.8)]), stroke)

    return paint


def sketch_glow(r):
    # Bright centre fading to nothing at the edge, drawn with a per-use alpha.
    def color(x, y):
        d = math.hypot(x - 12, y - 12) / 12
        a = max(0.0, 1.0 - d) ** 2
        return (200, 238, 255, 255 * a)

    r.fill(circle(12, 12, 12), color)


IMAGES.update({
    "IconSketch": (32, 32, sketch_icon((52, 57, 66, 220), (40, 44, 52, 220), (16, 18, 22, 200), rgba(ICON, 235))),
    "IconSketchActive": (32, 32, sketch_icon((68, 74, 86, 235), (54, 59, 69, 235), (16, 18, 22, 220),
                                             rgba(WHITE, 250))),
    "IconSketchOn": (32, 32, sketch_icon(rgba(SKETCH_ACCENT, 150), rgba(SKETCH_ACCENT, 110),
                                         rgba(SKETCH_ACCENT, 240), rgba(WHITE, 255))),
    "EQSketchGlow": (24, 24, sketch_glow),
})


# ---- preset browser


# ---- product EQ display
# The band handle and its selection halo, the placement tags beside it, the
# dynamics handle, the speaker-label and peak-label backgrounds, the solo
# edge glow, the new-band marker and the strip of shape icons (one square
# icon per shape position: Bell, Low Shelf, Low Cut, High Shelf, High Cut,
# Notch, Band Pass, Tilt Shelf, Flat Tilt, All Pass). Handle and marker
# are light and neutral: the display tints them with the band's colour.

TAG_FILL = (20, 22, 27, 200)
TAG_EDGE = (255, 255, 255, 46)
TAG_TEXT = (236, 240, 246, 245)


def curve_peak(r):
    # Fully saturated, so that the band's colour replaces the hue and keeps
    # the shading; any hue will do.
    r.fill(circle(10, 10.7, 7.6), (0, 0, 0, 64))
    disc = circle(10, 10, 6)
    r.fill(disc, vertical((255, 150, 150, 255), (214, 20, 20, 255), 4, 16))
    r.fill(outline(disc, 1.0), (110, 0, 0, 220))
    r.fill(circle(10, 8.4, 2.2), (255, 214, 214, 150))


def curve_select(r):
    halo = circle(10, 10, 8.6)
    r.fill(halo, (255, 255, 255, 52))
    r.fill(outline(halo, 1.4), (255, 255, 255, 210))


def stroke_path(points, width):
    return union(*[segment(a[0], a[1], b[0], b[1], width) for a, b in zip(points, points[1:])])


def arc_points(cx, cy, radius, start, end, steps=10):
    return [(cx + radius * math.cos(start + (end - start) * k / steps),
             cy + radius * math.sin(start + (end - start) * k / steps)) for k in range(steps + 1)]


# Letters on a 6 x 8 box from (x, y): strokes as polylines.
def letter_strokes(letter, x, y):
    if letter == "L":
        return [[(x, y), (x, y + 8), (x + 5, y + 8)]]
    if letter == "R":
        bowl = [(x, y), (x + 2.6, y)] + arc_points(x + 2.6, y + 2.1, 2.1, -math.pi / 2, math.pi / 2)[1:] + \
            [(x, y + 4.2)]
        return [[(x, y), (x, y + 8)], bowl, [(x + 2.4, y + 4.2), (x + 5, y + 8)]]
    if letter == "M":
        return [[(x, y + 8), (x, y), (x + 3, y + 5), (x + 6, y), (x + 6, y + 8)]]
    if letter == "S":
        top = arc_points(x + 3, y + 2, 2.2, -0.1, -math.pi * 1.5)
        bottom = arc_points(x + 3, y + 6, 2.2, -math.pi / 2, math.pi * 0.9)
        return [top + bottom]
    return []


def peak_tag(letter):
    def paint(r):
        box = rounded_rect(1, 1, 19, 13, 4)
        r.fill(box, TAG_FILL)
        r.fill(outline(box, 1.0), TAG_EDGE)
        width = 6 if letter == "M" else 5
        strokes = letter_strokes(letter, 10 - width / 2, 3)
        r.fill(union(*[stroke_path(s, 1.4) for s in strokes]), TAG_TEXT)

    return paint


def speaker_label(r):
    box = rounded_rect(0.5, 0.5, 15.5, 13.5, 4)
    r.fill(box, TAG_FILL)
    r.fill(outline(box, 1.0), TAG_EDGE)


def solo_border(r):
    def glow(x, y):
        t = max(0.0, 1.0 - x / 24.0)
        return (255, 196, 72, 150 * t * t)

    r.fill(rounded_rect(-1, -1, 24, 65, 0), glow)
    r.fill(rounded_rect(0, 0, 1.5, 64, 0), (255, 214, 120, 230))


def curve_dynamic_range(r):
    ring = circle(7, 7, 4.8)
    r.fill(circle(7, 7, 6.2), (0, 0, 0, 60))
    r.fill(ring, (255, 255, 255, 40))
    r.fill(outline(ring, 1.5), (250, 250, 250, 235))


def spectrum_peak_dot(r):
    r.fill(circle(4, 4, 3.4), (0, 0, 0, 110))
    r.fill(circle(4, 4, 2.4), (255, 255, 255, 250))


def spectrum_peak_label(r):
    box = rounded_rect(1, 1, 39, 17, 5)
    r.fill(rounded_rect(1, 2, 39, 18, 5), (0, 0, 0, 60))
    r.fill(box, (18, 20, 25, 215))
    r.fill(outline(box, 1.0), (255, 255, 255, 60))


def curve_create(r):
    ring = circle(10, 10, 7)
    r.fill(circle(10, 10.6, 8.2), (0, 0, 0, 60))
    r.fill(ring, (255, 255, 255, 60))
    r.fill(outline(ring, 1.5), (250, 250, 250, 240))
    r.fill(union(segment(10, 6.5, 10, 13.5, 1.6), segment(6.5, 10, 13.5, 10, 1.6)), (255, 255, 255, 250))


def sigmoid(t, centre, steep):
    return 1.0 / (1.0 + math.exp(-(t - centre) * steep))


# Each shape's response over t in 0..1 as a height in -1..1 (up is boost).
SHAPE_RESPONSES = [
    lambda t: 0.75 * math.exp(-((t - 0.5) / 0.16) ** 2),   # Bell
    lambda t: 0.65 * (1 - sigmoid(t, 0.45, 12)) - 0.1,      # Low Shelf
    lambda t: -1.3 + 1.4 * sigmoid(t, 0.3, 22),             # Low Cut
    lambda t: 0.65 * sigmoid(t, 0.55, 12) - 0.1,            # High Shelf
    lambda t: -1.3 + 1.4 * (1 - sigmoid(t, 0.7, 22)),       # High Cut
    lambda t: -1.0 * math.exp(-((t - 0.5) / 0.07) ** 2),    # Notch
    lambda t: -0.9 + 1.55 * math.exp(-((t - 0.5) / 0.17) ** 2),  # Band Pass
    lambda t: -0.55 + 1.1 * sigmoid(t, 0.5, 9),             # Tilt Shelf
    lambda t: -0.55 + 1.1 * t,                              # Flat Tilt
    lambda t: 0.0,                                          # All Pass
]


def shape_icon(index, x0, color, side=16):
    response = SHAPE_RESPONSES[index]
    mid = side / 2
    pts = []
    for k in range(33):
        t = k / 32
        pts.append((x0 + 2.5 + (side - 5) * t, mid - response(t) * (side / 2 - 3)))
    shape = stroke_path(pts, 1.6)
    if index == 9:
        # All Pass: flat in level, a turn in phase.
        shape = union(shape, outline(circle(x0 + mid, mid, 3.2), 1.3))
    return shape


def shape_icons(color):
    def paint(r):
        for k in range(len(SHAPE_RESPONSES)):
            r.fill(shape_icon(k, 16 * k, color), color)

    return paint


IMAGES.update({
    "CurvePeak": (20, 20, curve_peak),
    "CurveSelect": (20, 20, curve_select),
    "CurvePeakLabelL": (20, 14, peak_tag("L")),
    "CurvePeakLabelR": (20, 14, peak_tag("R")),
    "CurvePeakLabelM": (20, 14, peak_tag("M")),
    "CurvePeakLabelS": (20, 14, peak_tag("S")),
    "CurvePeakSpeakerLabel": (16, 14, speaker_label),
    "SoloBorder": (24, 64, solo_border),
    "CurveDynamicRange": (14, 14, curve_dynamic_range),
    "SpectrumPeakDot": (8, 8, spectrum_peak_dot),
    "SpectrumPeakLabel": (40, 18, spectrum_peak_label),
    "CurveCreate": (20, 20, curve_create),
    "ShapeEQIconsOn": (160, 16, shape_icons((236, 242, 250, 255))),
})



# ---- product band read-out
# The band read-out: a dark card with a soft shadow (a 10 pt margin that takes
# no pointer), a strip along its pointer edge with the pointer tip that is
# recoloured in the band's colour (white here, multiplied at run time), the
# enable switch, the shape icons at rest (the display's icon cells, dimmer),
# and the delete, menu and solo buttons.

READOUT_FILL = (24, 27, 33)


def readout_card(r):
    # Uniform between 15 pt corners so that it stretches in both directions.
    r.fill(rounded_rect(7, 8.5, 97, 43, 7), (0, 0, 0, 36))
    r.fill(rounded_rect(8.5, 9.5, 95.5, 41.5, 5.5), (0, 0, 0, 60))
    box = rounded_rect(10, 10, 94, 38, 4)
    r.fill(box, rgba(READOUT_FILL, 236))
    r.fill(outline(box, 1.0), rgba(WHITE, 34))


def readout_pointer_strip(r):
    # A 2 pt rule along the card's edge with the tip below it: caps of 20 pt,
    # the tip 14 pt wide in the middle.
    r.fill(rounded_rect(10, 0, 46, 2, 1), rgba(WHITE, 255))
    r.fill(polygon([(21, 1), (35, 1), (28, 8.5)]), rgba(WHITE, 255))


def readout_switch(on):
    def paint(r):
        track = rounded_rect(2, 3, 20, 11, 4)
        if on:
            r.fill(track, rgba(ACCENT, 190))
            r.fill(circle(15, 7, 3.2), rgba(WHITE, 250))
        else:
            r.fill(track, rgba(WHITE, 40))
            r.fill(outline(track, 0.8), rgba(WHITE, 60))
            r.fill(circle(7, 7, 3.2), rgba(WHITE, 150))

    return paint


def shape_menu_mark(r):
    r.fill(polygon([(1, 1), (7, 1), (4, 4.5)]), rgba(WHITE, 160))


def round_button(alpha, mark_alpha, mark):
    def paint(r):
        r.fill(circle(7, 7, 6.5), rgba(WHITE, alpha))
        r.fill(mark, rgba(WHITE, mark_alpha))

    return paint


DELETE_MARK = union(segment(4.5, 4.5, 9.5, 9.5, 1.4), segment(9.5, 4.5, 4.5, 9.5, 1.4))


def up_down(r):
    r.fill(polygon([(4, 6), (10, 6), (7, 2.5)]), rgba(WHITE, 200))
    r.fill(polygon([(4, 8), (10, 8), (7, 11.5)]), rgba(WHITE, 200))


def solo_button(fill, edge, stroke):
    def paint(r):
        box = rounded_rect(0.5, 0.5, 17.5, 13.5, 3.5)
        r.fill(box, fill)
        if edge:
            r.fill(outline(box, 0.8), edge)
        letter, _ = text_shape("S", 9, 7, 7, 1.2)
        r.fill(letter, stroke)

    return paint


IMAGES.update({
    "EQParameterDisplay": (104, 48, readout_card),
    "EQParameterDisplayBottom": (104, 48, readout_card),
    "EQParameterDisplayGlow": (56, 10, readout_pointer_strip),
    "IconEnabled": (22, 14, readout_switch(False)),
    "IconEnabledOn": (22, 14, readout_switch(True)),
    # The same cells as the display's "ShapeEQIconsOn", dimmer.
    "ShapeEQIconsOff": (160, 16, shape_icons((236, 242, 250, 150))),
    "ShapeMenu": (8, 6, shape_menu_mark),
    "ButtonEQDeleteNormal": (14, 14, round_button(30, 170, DELETE_MARK)),
    "ButtonEQDeleteActive": (14, 14, round_button(55, 240, DELETE_MARK)),
    "ButtonEQDeleteDown": (14, 14, round_button(90, 255, DELETE_MARK)),
    "IconUpDown": (14, 14, up_down),
    "ButtonSoloNormal": (18, 14, solo_button(rgba(WHITE, 30), rgba(WHITE, 70), rgba(WHITE, 200))),
    "ButtonSoloActive": (18, 14, solo_button(rgba(WHITE, 55), rgba(WHITE, 110), rgba(WHITE, 250))),
    "ButtonSoloDown": (18, 14, solo_button(rgba(GOLD, 220), None, (40, 30, 10, 255))),
})


# ---- instance header strip
# The strip over a shown instance: bypass, undo, redo and instance-menu
# icons on 20-point buttons, the output button's dot and level ring (drawn
# saturated at a fixed lightness: the button recolours them to the
# instance's hue and saturation), the Emphasize button, the vertical label,
# and the output knobs. Knob images work by the role the knob gives them:
# the first of a style is the face, the second the face on hover, the third
# the pointer that turns (at 12 o'clock here) and the fourth the pointer on
# hover. The outer knob's face is a whole knob, so the inner knob drawn on
# its cap in stereo and the large look alone in surround both read as one
# control.

BYPASS_RED = (255, 72, 58)
STRIP_TINT = (255, 64, 64)  # hue 0 at full saturation; recoloured


def power_symbol(colour, glow):
    def paint(r):
        if glow:
            r.fill(circle(8, 8.5, 7.6), rgba(colour, 60))
        pts = []
        for k in range(25):
            a = math.radians(-60 + 300 * k / 24)
            pts.append((8 + 5 * math.sin(a), 8.5 - 5 * math.cos(a)))
        ring = union(*[segment(a[0], a[1], b[0], b[1], 1.7) for a, b in zip(pts, pts[1:])])
        r.fill(union(ring, segment(8, 2.2, 8, 8, 1.7)), rgba(colour, 245))

    return paint


def menu_lines(r):
    for y, length in ((4.5, 10), (8, 10), (11.5, 10)):
        r.fill(segment(8 - length / 2, y, 8 + length / 2, y, 1.6), rgba(ICON, 240))


def boost_icon(r):
    # A loudspeaker with an arrow rising beside it.
    r.fill(polygon([(2, 6), (4.5, 6), (8, 3), (8, 13), (4.5, 10), (2, 10)]), rgba(ICON, 240))
    r.fill(segment(12, 12.5, 12, 4, 1.6), rgba(ICON, 240))
    r.fill(polygon([(9.4, 6.2), (14.6, 6.2), (12, 2.6)]), rgba(ICON, 240))


def boost_background(top, bottom, edge):
    def paint(r):
        box = rounded_rect(0.5, 0.5, 19.5, 19.5, 4)
        r.fill(box, vertical(top, bottom, 0, 20))
        r.fill(outline(box, 1.0), edge)

    return paint


def output_dot(r):
    # A faint track for the level ring and a small centre dot.
    r.fill(outline(circle(9, 9, 7), 1.8), rgba(STRIP_TINT, 55))
    r.fill(circle(9, 9, 2.2), rgba(STRIP_TINT, 255))


def output_ring(r):
    r.fill(outline(circle(9, 9, 7), 1.8), rgba(STRIP_TINT, 255))


def output_on(r):
    box = circle(11, 11, 10.3)
    r.fill(box, rgba(WHITE, 36))
    r.fill(outline(box, 1.0), rgba(WHITE, 110))


def strip_label(r):
    # "EQ" in strokes, reading upwards along the left edge.
    def at(x, y):
        # Letter space (x along the text, y across it) to the image, turned.
        return (1 + y, 27 - x)

    strokes = []
    for a, b in (((0, 0), (0, 8)), ((0, 0), (5, 0)), ((0, 4), (4, 4)), ((0, 8), (5, 8)),
                 ((8, 0), (8, 8)), ((8, 0), (13, 0)), ((13, 0), (13, 8)), ((8, 8), (13, 8)), ((11, 6), (14, 9))):
        ax, ay = at(*a)
        bx, by = at(*b)
        strokes.append(segment(ax, ay, bx, by, 1.3))
    r.fill(union(*strokes), rgba(WHITE, 120))


def strip_knob_face(size, lit, band):
    # A cap inside a ring band; `band` 0 draws the cap alone (an inner knob).
    def paint(r):
        c = size / 2
        edge = c - 0.5
        if band:
            r.fill(lambda x, y: abs(math.hypot(x - c, y - c) - (edge - band / 2)) - band / 2,
                   rgba(WHITE, 40 if lit else 26))
        cap_r = edge - band - (1.0 if band else 0.0)
        r.fill(circle(c, c + 0.7, cap_r + 0.4), (0, 0, 0, 100))
        top, bottom = ((84, 90, 104, 255), (50, 54, 63, 255)) if lit else ((68, 73, 85, 255), (38, 41, 48, 255))
        cap = circle(c, c, cap_r)
        r.fill(cap, vertical(top, bottom, c - cap_r, c + cap_r))
        r.fill(outline(cap, 1.0), (14, 15, 19, 255))
        r.fill(lambda x, y: max(cap(x, y) + 1.1, abs(y - (c - cap_r + 1.6)) - 0.5), rgba(WHITE, 34))

    return paint


def strip_knob_tick(size, band, lit):
    # The turning mark on the ring band.
    def paint(r):
        c = size / 2
        r.fill(segment(c, 1.6, c, 1.0 + band, 2.0), rgba(ACCENT if lit else WHITE, 250))

    return paint


def strip_knob_line(size, inner, outer, lit):
    # A pointer line from near the centre towards the edge.
    def paint(r):
        c = size / 2
        r.fill(segment(c, c - outer, c, c - inner, 2.0 if size > 24 else 1.7), rgba(ACCENT if lit else WHITE, 245))

    return paint


def strip_large_face(size, band):
    # The hovered face of a knob standing alone: the band lit in the accent.
    def paint(r):
        strip_knob_face(size, True, band)(r)
        c = size / 2
        r.fill(lambda x, y: abs(math.hypot(x - c, y - c) - (c - 0.5 - band / 2)) - band / 2, rgba(ACCENT, 70))

    return paint


# Main interface: outer 44 with a 6-point band, inner 28; instance: 34 and 22.
OUTER, OUTER_BAND, INNER = 44, 6, 28
I_OUTER, I_OUTER_BAND, I_INNER = 34, 5, 22

IMAGES.update({
    "ButtonInstanceBoostActive": (20, 20, boost_background((78, 84, 97, 255), (64, 69, 80, 255), (16, 18, 22, 255))),
    "ButtonInstanceBoostDown": (20, 20, boost_background(rgba(ACCENT, 150), rgba(ACCENT, 110), rgba(ACCENT, 240))),
    "ButtonInstanceListOutputDot": (18, 18, output_dot),
    "ButtonInstanceListOutputRing": (18, 18, output_ring),
    "ButtonInstanceListOutputOn": (22, 22, output_on),
    "KnobOuterBackNormal": (OUTER, OUTER, strip_knob_face(OUTER, False, OUTER_BAND)),
    "KnobOuterBackActive": (OUTER, OUTER, strip_knob_tick(OUTER, OUTER_BAND, False)),
    "KnobOuterOverlayNormal": (OUTER, OUTER, strip_knob_face(OUTER, True, OUTER_BAND)),
    "KnobOuterOverlayActive": (OUTER, OUTER, strip_knob_tick(OUTER, OUTER_BAND, True)),
    "KnobInnerBackNormal": (INNER, INNER, strip_knob_face(INNER, False, 0)),
    "KnobInnerBackActive": (INNER, INNER, strip_knob_line(INNER, 4, INNER / 2 - 3, False)),
    "KnobInnerOverlayNormal": (INNER, INNER, strip_knob_face(INNER, True, 0)),
    "KnobInnerOverlayActive": (INNER, INNER, strip_knob_line(INNER, 4, INNER / 2 - 3, True)),
    "KnobInstanceInnerBackNormal": (I_INNER, I_INNER, strip_knob_face(I_INNER, False, 0)),
    "KnobInstanceInnerBackActive": (I_INNER, I_INNER, strip_knob_line(I_INNER, 3, I_INNER / 2 - 2.5, False)),
    "KnobInstanceInnerOverlayNormal": (I_INNER, I_INNER, strip_knob_face(I_INNER, True, 0)),
    "KnobInstanceInnerOverlayActive": (I_INNER, I_INNER, strip_knob_line(I_INNER, 3, I_INNER / 2 - 2.5, True)),
    "KnobInstanceOuterBackNormal": (I_OUTER, I_OUTER, strip_knob_face(I_OUTER, False, I_OUTER_BAND)),
    "KnobInstanceOuterBackActive": (I_OUTER, I_OUTER, strip_knob_tick(I_OUTER, I_OUTER_BAND, False)),
    "KnobInstanceOuterOverlayNormal": (I_OUTER, I_OUTER, strip_knob_face(I_OUTER, True, I_OUTER_BAND)),
    "KnobInstanceOuterOverlayActive": (I_OUTER, I_OUTER, strip_knob_tick(I_OUTER, I_OUTER_BAND, True)),
    "KnobInstanceLargeOverlayNormal": (I_OUTER, I_OUTER, strip_large_face(I_OUTER, I_OUTER_BAND)),
    "KnobInstanceLargeOverlayActive": (I_OUTER, I_OUTER, strip_knob_line(I_OUTER, 4, I_OUTER / 2 - 1.6, True)),
    "KnobLargeOverlayNormal": (OUTER, OUTER, strip_large_face(OUTER, OUTER_BAND)),
    "KnobLargeOverlayActive": (OUTER, OUTER, strip_knob_line(OUTER, 5, OUTER / 2 - 1.6, True)),
    "IconInstanceBoost": (16, 16, boost_icon),
    "IconInstanceBypass": (16, 16, power_symbol(ICON, False)),
    "IconInstanceBypassOn": (16, 16, power_symbol(BYPASS_RED, True)),
    "IconInstanceMenu": (16, 16, menu_lines),
    "InstanceListLabelText": (12, 30, strip_label),
})


# ---- main editor styles and band strip
# The band strip (its background, the band-coloured glow line, the wider
# background with the manual dynamics section, and the knob captions), the
# shared button looks of the editor (dark buttons with a status line, the
# shape and placement menus, the hover, gain scale, instance, spectral and
# side-chain filtering buttons), the three knob families, the spectral
# density slider, and the product's shared icons. Glows are drawn in one
# saturated hue: the strip recolours them to the band's colour.

PANEL_TOP = (46, 42, 50, 255)
PANEL_BOTTOM = (33, 30, 36, 255)
PANEL_EDGE = (13, 12, 15, 255)
DARK_TOP = (58, 54, 63, 255)
DARK_BOTTOM = (44, 41, 48, 255)
GLOW_HUE = (255, 64, 64)
YELLOW = (240, 189, 68)
STRIP_W, STRIP_H = 460, 140
DYNAMICS_W = 168
DYNAMICS_X = 263  # the threshold section's left edge in the strip

# Letters the captions need beyond the shared strokes.
GLYPHS.update({
    "A": [[(0, 6), (0, 2), (2, 0), (4, 2), (4, 6)], [(0, 3.5), (4, 3.5)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "Q": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)], [(2.6, 4.4), (4.4, 6.4)]],
})


def dark_panel(r, width, height, radius):
    # A charcoal card with a drop shadow, light at its top edge.
    r.fill(rounded_rect(1, 3, width - 1, height - 1, radius + 2), (0, 0, 0, 75))
    box = rounded_rect(2.5, 2.5, width - 2.5, height - 5.5, radius)
    r.fill(box, vertical(PANEL_TOP, PANEL_BOTTOM, 2, height - 6))
    r.fill(outline(box, 1.0), PANEL_EDGE)
    r.fill(lambda x, y: max(box(x, y) + 1.0, abs(y - 4.25) - 0.5), rgba(WHITE, 22))


def strip_panel(width, height, dynamics):
    # Uniform between its rounded ends, so that it widens in the middle.
    def paint(r):
        dark_panel(r, width, height, 10)
        if dynamics:
            well = rounded_rect(DYNAMICS_X + 4, 22, DYNAMICS_X + DYNAMICS_W - 4, height - 14, 6)
            r.fill(well, (0, 0, 0, 46), (DYNAMICS_X, 18, DYNAMICS_X + DYNAMICS_W, height - 10))
            r.fill(outline(well, 1.0), rgba(WHITE, 16), (DYNAMICS_X, 18, DYNAMICS_X + DYNAMICS_W, height - 10))

    return paint


def glow_line(width, x0, x1, y):
    # A line that fades out at both ends, with a soft halo below it.
    def paint(r):
        def alpha(x, _y):
            edge = min(1.0, (x - x0) / 24.0, (x1 - x) / 24.0)
            return rgba(GLOW_HUE, 255 * max(0.0, edge))

        r.fill(lambda x, yy: abs(yy - y) - 1.0, alpha, (x0, y - 2, x1, y + 2))
        r.fill(lambda x, yy: abs(yy - (y + 2)) - 1.5, lambda x, yy: rgba(GLOW_HUE, alpha(x, yy)[3] * 0.25),
               (x0, y, x1, y + 5))

    return paint


def strip_captions(r):
    for k, text in enumerate(("FREQ", "GAIN", "Q")):
        letters, _ = text_shape(text, 32.5 + 65 * k, 80, 6, 1.1)
        r.fill(letters, rgba(WHITE, 120), (65 * k, 70, 65 * k + 65, 87))


def dark_button(top, bottom, edge, shine):
    return wide_button(24, 20, top, bottom, edge, shine, 4)


def status_line(colour, alpha, halo):
    # The overlay of a dark toggle: a short line along the bottom edge.
    def paint(r):
        if halo:
            r.fill(rounded_rect(4, 14, 20, 18.5, 2), rgba(colour, 50))
        r.fill(rounded_rect(6, 15.5, 18, 17, 0.75), rgba(colour, alpha))

    return paint


def wide_button(width, height, top, bottom, edge, shine, radius=5):
    def paint(r):
        box = rounded_rect(0.5, 0.5, width - 0.5, height - 0.5, radius)
        r.fill(box, vertical(top, bottom, 0, height))
        r.fill(outline(box, 1.0), edge)
        r.fill(lambda x, y: max(box(x, y) + 1.0, abs(y - 1.75) - 0.5), rgba(WHITE, shine), (1, 1, width - 1, 3))

    return paint


REST, HOVER, PRESSED = ((DARK_TOP, DARK_BOTTOM, 18), ((72, 67, 78, 255), (56, 52, 61, 255), 26),
                         ((34, 31, 37, 255), (44, 41, 48, 255), 8))


def button_family(base, width, height, radius=5):
    # The three background looks of a dark button: at rest, hovered, pressed.
    return {base + look: (width, height, wide_button(width, height, top, bottom, PANEL_EDGE, shine, radius))
            for look, (top, bottom, shine) in (("Normal", REST), ("Active", HOVER), ("Down", PRESSED))}


def knob_family(base, size):
    return {base + "BackNormal": (size, size, knob_face(size, False)),
            base + "BackActive": (size, size, knob_face(size, True)),
            base + "OverlayNormal": (size, size, knob_pointer(size, False)),
            base + "OverlayActive": (size, size, knob_pointer(size, True))}


def soft_fill(width, height, alpha, radius=5):
    def paint(r):
        r.fill(rounded_rect(0.5, 0.5, width - 0.5, height - 0.5, radius), rgba(WHITE, alpha))

    return paint


def button_glow(width, height):
    # Saturated: the look that carries a band colour is recoloured. Soft, as
    # it shows at rest.
    def paint(r):
        box = rounded_rect(1, 1, width - 1, height - 1, 6)
        r.fill(outline(box, 1.0), rgba(GLOW_HUE, 120))
        r.fill(inset(box, 1.5), rgba(GLOW_HUE, 16))

    return paint


def knob_face(size, lit):
    def paint(r):
        c = size / 2
        r.fill(circle(c, c + 1, c - 1), (0, 0, 0, 90))
        cap = circle(c, c, c - 3)
        top, bottom = ((82, 77, 88, 255), (50, 46, 54, 255)) if lit else ((68, 64, 74, 255), (40, 37, 44, 255))
        r.fill(cap, vertical(top, bottom, 3, size - 3))
        r.fill(outline(cap, 1.0), PANEL_EDGE)
        r.fill(lambda x, y: max(cap(x, y) + 1.2, abs(y - 4.8) - 0.6), rgba(WHITE, 40))

    return paint


def knob_pointer(size, lit):
    def paint(r):
        c = size / 2
        r.fill(segment(c, 5.5, c, c * 0.55, 2.0 if size > 40 else 1.6), rgba(WHITE, 250 if lit else 210))

    return paint


def density_track(lit):
    def paint(r):
        track = rounded_rect(1, 3, 59, 9, 3)
        r.fill(track, (0, 0, 0, 110))
        r.fill(outline(track, 1.0), rgba(WHITE, 36 if lit else 22))

    return paint


def density_level(lit):
    def paint(r):
        r.fill(rounded_rect(2, 4, 58, 8, 2), rgba(WHITE, 200 if lit else 150))

    return paint


def density_handle(lit):
    def paint(r):
        r.fill(circle(6, 6.6, 5), (0, 0, 0, 90))
        knob = circle(6, 6, 4.6)
        r.fill(knob, vertical((236, 232, 240, 255), (184, 180, 190, 255), 1, 11) if lit
               else vertical((206, 202, 210, 255), (150, 146, 156, 255), 1, 11))
        r.fill(outline(knob, 0.8), PANEL_EDGE)

    return paint


def output_panel(width, height):
    return lambda r: dark_panel(r, width, height, 8)


def peak_label_background(r):
    box = rounded_rect(0.5, 0.5, 33.5, 17.5, 3)
    r.fill(box, (18, 16, 20, 230))
    r.fill(outline(box, 1.0), rgba(WHITE, 26))


def track_dot(r):
    r.fill(circle(5, 5, 4), rgba(GLOW_HUE, 255))


def track_name(r):
    box = rounded_rect(0.5, 0.5, 119.5, 19.5, 4)
    r.fill(box, (20, 18, 22, 200))
    r.fill(outline(box, 1.0), rgba(WHITE, 30))


def auto_gain_icon(colour, alpha):
    # A level bar pulled towards a mark: the output follows the input's loudness.
    def paint(r):
        for k, h in enumerate((5, 8, 11)):
            x = 3 + 4 * k
            r.fill(rounded_rect(x, 13 - h, x + 2.4, 13, 1), rgba(colour, alpha))
        r.fill(segment(2, 3.5, 14, 3.5, 1.2), rgba(colour, alpha))

    return paint


def phase_icon(colour, alpha):
    # The phase-invert sign: a circle crossed by a slash.
    def paint(r):
        r.fill(outline(circle(8, 8, 4.6), 1.5), rgba(colour, alpha))
        r.fill(segment(4.2, 13, 11.8, 3, 1.5), rgba(colour, alpha))

    return paint


def pencil_icon(colour, alpha):
    def paint(r):
        r.fill(segment(4, 12, 11.5, 4.5, 3.0), rgba(colour, alpha))
        r.fill(polygon([(2.2, 13.8), (3.0, 10.8), (5.2, 13.0)]), rgba(colour, alpha))
        r.fill(segment(2.5, 14.5, 13.5, 14.5, 1.0), rgba(colour, alpha * 0.5))

    return paint


def match_icon(r):
    # Two curves, one following the other.
    for offset, alpha in ((0, 240), (3, 120)):
        pts = [(2 + k * 0.6, 9 + offset - 4 * math.sin(k * 0.6 / 12 * 2 * math.pi)) for k in range(21)]
        r.fill(union(*[segment(a[0], a[1], b[0], b[1], 1.4) for a, b in zip(pts, pts[1:])]), rgba(WHITE, alpha))


def match_error(r):
    r.fill(polygon([(8, 1.5), (15, 14.5), (1, 14.5)]), rgba((255, 102, 0), 235))
    r.fill(union(segment(8, 6, 8, 10, 1.6), circle(8, 12.4, 0.9)), (30, 20, 10, 255))


IMAGES.update({
    "ControlsBackground": (STRIP_W, STRIP_H, strip_panel(STRIP_W, STRIP_H, False)),
    "ControlsGlow": (320, 8, glow_line(320, 0, 320, 2)),
    "ControlsLabels": (195, 87, strip_captions),
    "ControlsDynamicBackground": (STRIP_W + DYNAMICS_W, STRIP_H, strip_panel(STRIP_W + DYNAMICS_W, STRIP_H, True)),
    "ControlsDynamicGlow": (STRIP_W + DYNAMICS_W, STRIP_H, glow_line(STRIP_W + DYNAMICS_W, DYNAMICS_X + 10,
                                                                      DYNAMICS_X + DYNAMICS_W - 10, 18)),
    "BottomBackgroundLarge": (98, 126, output_panel(98, 126)),
    "PeakLabelBackground": (34, 18, peak_label_background),
    "InstanceListTrackDot": (10, 10, track_dot),
    "InstanceListTrackName": (120, 20, track_name),
    "ButtonDarkOff": (24, 20, status_line(WHITE, 60, False)),
    "ButtonDarkYellow": (24, 20, status_line(YELLOW, 255, True)),
    "ButtonOutputOptionActive": (27, 22, soft_fill(27, 22, 22)),
    "ButtonOutputOptionDown": (27, 22, soft_fill(27, 22, 10)),
    "ButtonOutputOptionOn": (27, 22, soft_fill(27, 22, 34)),
    "ButtonShapeGlow": (84, 24, button_glow(84, 24)),
    "ButtonStereoGlow": (86, 24, button_glow(86, 24)),
    "ButtonHoverNormal": (24, 20, soft_fill(24, 20, 6, 4)),
    "ButtonHoverActive": (24, 20, soft_fill(24, 20, 24, 4)),
    "ButtonHoverDown": (24, 20, soft_fill(24, 20, 12, 4)),
    "ButtonHoverOn": (24, 20, status_line(ACCENT, 255, True)),
    "ButtonGainScaleNormal": (24, 20, dark_button(DARK_TOP, DARK_BOTTOM, PANEL_EDGE, 18)),
    "ButtonGainScaleActive": (24, 20, dark_button((72, 67, 78, 255), (56, 52, 61, 255), PANEL_EDGE, 26)),
    "ButtonGainScaleOff": (24, 20, status_line(WHITE, 60, False)),
    "ButtonGainScaleOn": (24, 20, status_line(ACCENT, 255, True)),
    "ButtonSpectralGlow": (63, 41, button_glow(63, 41)),
    "ButtonSpectralExpandedGlow": (63, 41, button_glow(63, 41)),
    "SliderSpectralDensityBack": (60, 12, density_track(False)),
    "SliderSpectralDensityBackActive": (60, 12, density_track(True)),
    "SliderSpectralDensityLevel": (60, 12, density_level(False)),
    "SliderSpectralDensityLevelActive": (60, 12, density_level(True)),
    "SliderSpectralDensityHandle": (12, 12, density_handle(False)),
    "SliderSpectralDensityHandleActive": (12, 12, density_handle(True)),
    "InstanceListOutputPanel": (90, 110, output_panel(90, 110)),
    "IconBypass": (16, 16, power_symbol(ICON, False)),
    "IconBypassOn": (16, 16, power_symbol(BYPASS_RED, True)),
    "IconAutoGain": (16, 16, auto_gain_icon(ICON, 200)),
    "IconAutoGainOn": (16, 16, auto_gain_icon(YELLOW, 255)),
    "IconPhase": (16, 16, phase_icon(ICON, 200)),
    "IconPhaseOn": (16, 16, phase_icon((48, 157, 251), 255)),
    "IconSketchSmall": (16, 16, pencil_icon(ICON, 170)),
    "IconSketchSmallActive": (16, 16, pencil_icon(WHITE, 240)),
    "IconSketchSmallOn": (16, 16, pencil_icon(ACCENT, 255)),
    "EQMatchIcon": (16, 16, match_icon),
    "EQMatchError": (16, 16, match_error),
})
# The instance-list button stretches between 30-point caps: wide enough for both.
for base, width, height, radius in (("ButtonDark", 24, 20, 4), ("ButtonShape", 84, 24, 5), ("ButtonStereo", 86, 24, 5),
                                    ("ButtonInstance", 80, 22, 5), ("ButtonSidechainFiltering", 50, 18, 5)):
    IMAGES.update(button_family(base, width, height, radius))
# The gain knob sits inside the dynamic range knob's 48-point ring.
for base, size in (("KnobFreqQ", 50), ("KnobGain", 26), ("KnobTime", 32)):
    IMAGES.update(knob_family(base, size))


# ---- main editor band panel
# The band strip's controls: round faces for the enable and delete buttons,
# the shape menu in the placement menu's look (a response curve and a name
# per cell), the dynamics section's small icons in the dynamics colour when
# lit, and the manual dynamics panel's background and meter.

for _letter, _strokes in {
    "B": [[(0, 0), (0, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)], [(0, 0), (3, 0), (4, 1), (4, 2), (3, 3)]],
    "C": [[(4, 0.8), (3.2, 0), (0.8, 0), (0, 0.8), (0, 5.2), (0.8, 6), (3.2, 6), (4, 5.2)]],
    "U": [[(0, 0), (0, 5.2), (0.8, 6), (3.2, 6), (4, 5.2), (4, 0)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "A": [[(0, 6), (2, 0), (4, 6)], [(0.7, 4), (3.3, 4)]],
    "P": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]],
}.items():
    GLYPHS.setdefault(_letter, _strokes)

BAND_FACE_TOP, BAND_FACE_BOTTOM, BAND_FACE_EDGE = (64, 69, 80, 255), (46, 50, 58, 255), (14, 15, 19, 255)
BAND_DIM = (150, 156, 168)
BAND_BYPASS = (255, 96, 82)
BAND_SHAPE_NAMES = ("BELL", "LO SHELF", "LO CUT", "HI SHELF", "HI CUT", "NOTCH", "BAND PASS", "TILT SHELF",
               "FLAT TILT", "ALL PASS")


def band_round_face(size, top, bottom, edge):
    def paint(r):
        c = size / 2
        r.fill(circle(c, c + 0.7, c - 0.8), (0, 0, 0, 90))
        face = circle(c, c, c - 1)
        r.fill(face, vertical(top, bottom, 1, size - 1))
        r.fill(outline(face, 1.0), edge)
        r.fill(lambda x, y: max(face(x, y) + 1.2, abs(y - 2.6) - 0.5), rgba(WHITE, 26))

    return paint


def band_bypass_ring(r):
    r.fill(circle(11, 11, 10), rgba(BAND_BYPASS, 46))
    r.fill(outline(circle(11, 11, 9.5), 1.4), rgba(BAND_BYPASS, 235))


def band_cross_icon(size, stroke, alpha):
    def paint(r):
        a, b = size * 0.25, size * 0.75
        r.fill(union(segment(a, a, b, b, stroke), segment(b, a, a, b, stroke)), rgba(ICON, alpha))

    return paint


def band_shape_menu_card(r):
    box = rounded_rect(0.5, 0.5, 83.5, 265.5, 5)
    r.fill(box, (22, 24, 29, 246))
    r.fill(outline(box, 1.0), rgba(WHITE, 40))


def band_shape_cell(r, top, index, active):
    pill = rounded_rect(2.5, top + 2.5, 81.5, top + 23.5, 4)
    r.fill(pill, (40, 44, 52, 255) if active else (31, 34, 41, 255), (2, top + 2, 82, top + 24))
    r.fill(outline(pill, 1.0), rgba(WHITE, 70 if active else 34), (2, top + 2, 82, top + 24))
    if index is None:
        return
    curve = shape_icon(index, 4, None, 18)
    r.fill(lambda x, y: curve(x, y - top - 4), rgba(ACCENT if active else WHITE, 255 if active else 190),
           (4, top + 3, 24, top + 23))
    words = BAND_SHAPE_NAMES[index]
    shape, bounds = text_shape(words, 53, top + 13, 5, 0.95)
    r.fill(shape, rgba(WHITE, 235 if active else 165), bounds)


def band_shape_items(active):
    def paint(r):
        for k in range(len(BAND_SHAPE_NAMES)):
            band_shape_cell(r, 26 * k, k, active)

    return paint


def band_shape_ambiguous(active):
    def paint(r):
        band_shape_cell(r, 0, None, active)
        for k in range(3):
            r.fill(circle(36 + 6 * k, 13, 1.3), rgba(WHITE, 230 if active else 150), (32, 9, 52, 17))

    return paint


def band_mono_label(r):
    pill = rounded_rect(2.5, 2.5, 81.5, 23.5, 4)
    r.fill(outline(pill, 1.0), rgba(WHITE, 30))
    shape, bounds = text_shape("MONO", 42, 13, 6.5, 1.15)
    r.fill(shape, rgba(WHITE, 120), bounds)


def band_threshold_button(top, bottom, edge):
    def paint(r):
        box = rounded_rect(0.5, 0.5, 25.5, 17.5, 4)
        r.fill(box, vertical(top, bottom, 0, 18))
        r.fill(outline(box, 1.0), edge)

    return paint


def band_chevrons(pointing_right, color):
    def paint(r):
        strokes = []
        for x0 in (1.5, 6.5):
            a, b = (x0, x0 + 3.5) if pointing_right else (x0 + 3.5, x0)
            strokes += [segment(a, 1.5, b, 5, 1.4), segment(b, 5, a, 8.5, 1.4)]
        r.fill(union(*strokes), color)

    return paint


def band_power_icon(color):
    def paint(r):
        arc = lambda x, y: max(abs(math.hypot(x - 6, y - 6.5) - 4) - 0.7, -(abs(x - 6) - 1.6) if y < 6 else -9)
        r.fill(arc, color)
        r.fill(segment(6, 1.5, 6, 6, 1.4), color)

    return paint


def band_spectral_icon(color):
    def paint(r):
        for k, h in enumerate((4, 7, 10, 8, 11, 6, 9, 5, 7, 3)):
            x = 2 + k * 3
            r.fill(rounded_rect(x, 13 - h, x + 1.8, 13, 0.9), color, (x - 1, 1, x + 3, 14))

    return paint


def band_scissors_icon(r):
    color = rgba(ICON, 235)
    r.fill(outline(circle(4, 10.5, 2.2), 1.2), color)
    r.fill(outline(circle(10, 10.5, 2.2), 1.2), color)
    r.fill(union(segment(5.3, 8.7, 10.5, 1.5, 1.2), segment(8.7, 8.7, 3.5, 1.5, 1.2)), color)


def band_small_chevron(pointing_right):
    def paint(r):
        a, b = (2.5, 5.5) if pointing_right else (5.5, 2.5)
        r.fill(union(segment(a, 1.2, b, 4, 1.3), segment(b, 4, a, 6.8, 1.3)), rgba(ICON, 240))

    return paint


def band_gain_q_face(alpha):
    def paint(r):
        r.fill(circle(8, 8, 7.5), rgba(WHITE, alpha))

    return paint


def band_gain_q_link(color):
    # Two links of a chain: gain and Q moving together.
    def paint(r):
        r.fill(outline(rounded_rect(2, 5.5, 9, 10.5, 2.5), 1.2), color)
        r.fill(outline(rounded_rect(7, 5.5, 14, 10.5, 2.5), 1.2), color)

    return paint


def band_label_0db(r):
    shape, bounds = text_shape("ODB", 11, 4, 5, 0.9)
    r.fill(shape, rgba(WHITE, 110), bounds)


def band_dynamic_section_background(r):
    # The attack and release row; ends above the strip's own rounded bottom.
    box = rounded_rect(4.5, 0.5, 163.5, 29.5, 6)
    r.fill(box, vertical((24, 26, 31, 200), (18, 20, 24, 225), 0, 30))
    r.fill(outline(box, 1.0), rgba(WHITE, 16))


def band_density_labels(r):
    for text, cx in (("LO", 6), ("HI", 54)):
        shape, bounds = text_shape(text, cx, 4, 5, 0.9)
        r.fill(shape, rgba(WHITE, 120), bounds)


def band_threshold_meter(r):
    # The lit bar, loud at the top.
    r.fill(rounded_rect(1, 0, 5, 112, 1), vertical((255, 214, 120, 240), rgba(DYN, 200), 0, 112))


def band_ramp_icon(rising):
    def paint(r):
        pts = [(2, 12), (6, 2.5), (12, 2.5)] if rising else [(2, 2.5), (8, 2.5), (12, 12)]
        r.fill(union(segment(*pts[0], *pts[1], 1.4), segment(*pts[1], *pts[2], 1.4)), rgba(ICON, 230))

    return paint


def band_side_chain_icon(color):
    # A key: the external signal that opens the detector.
    def paint(r):
        r.fill(outline(circle(5, 8, 3), 1.3), color)
        r.fill(union(segment(8, 8, 14, 8, 1.3), segment(12, 8, 12, 11, 1.3), segment(14, 8, 14, 10.5, 1.3)), color)

    return paint


def band_headphones_icon(color):
    def paint(r):
        r.fill(lambda x, y: max(abs(math.hypot(x - 8, y - 9) - 5.2) - 0.65, y - 9), color)
        r.fill(rounded_rect(2, 8.5, 4.6, 13.5, 1.2), color)
        r.fill(rounded_rect(11.4, 8.5, 14, 13.5, 1.2), color)

    return paint


def band_tilt_icon(color):
    def paint(r):
        r.fill(segment(2.5, 12, 13.5, 4, 1.4), color)
        r.fill(segment(2.5, 13.5, 13.5, 13.5, 1.0), rgba(color[:3], 120))

    return paint


def band_filtering_menu(r):
    box = rounded_rect(0.5, 0.5, 21.5, 47.5, 4)
    r.fill(box, (22, 24, 29, 246))
    r.fill(outline(box, 1.0), rgba(WHITE, 40))


def band_filtering_items(r):
    # The band's own range, then a free range.
    color = rgba(ICON, 235)
    r.fill(lambda x, y: max(abs(math.hypot(x - 10, y - 13) - 6) - 0.7, y - 13), color, (2, 4, 18, 15))
    r.fill(union(segment(4, 26, 4, 36, 1.3), segment(16, 26, 16, 36, 1.3), segment(4, 31, 16, 31, 1.0)), color)


IMAGES.update({
    "ButtonEnableNormal": (22, 22, band_round_face(22, BAND_FACE_TOP, BAND_FACE_BOTTOM, BAND_FACE_EDGE)),
    "ButtonEnableActive": (22, 22, band_round_face(22, (78, 84, 97, 255), (58, 63, 73, 255), BAND_FACE_EDGE)),
    "ButtonEnableDown": (22, 22, band_round_face(22, (36, 39, 46, 255), (46, 50, 58, 255), rgba(ACCENT, 200))),
    "ButtonEnableOff": (22, 22, band_bypass_ring),
    "ButtonDeleteNormal": (22, 22, band_round_face(22, BAND_FACE_TOP, BAND_FACE_BOTTOM, BAND_FACE_EDGE)),
    "ButtonDeleteActive": (22, 22, band_round_face(22, (78, 84, 97, 255), (58, 63, 73, 255), BAND_FACE_EDGE)),
    "ButtonDeleteDown": (22, 22, band_round_face(22, (36, 39, 46, 255), (46, 50, 58, 255), rgba(BAND_BYPASS, 200))),
    "IconDelete": (12, 12, band_cross_icon(12, 1.5, 235)),
    "ShapeButtonMenu": (84, 266, band_shape_menu_card),
    "ShapeButtonItems": (84, 260, band_shape_items(False)),
    "ShapeButtonItemsActive": (84, 260, band_shape_items(True)),
    "ShapeButtonAmbiguousItem": (84, 26, band_shape_ambiguous(False)),
    "ShapeButtonAmbiguousItemActive": (84, 26, band_shape_ambiguous(True)),
    "ButtonThresholdNormal": (26, 18, band_threshold_button(BAND_FACE_TOP, BAND_FACE_BOTTOM, rgba(DYN, 120))),
    "ButtonThresholdActive": (26, 18, band_threshold_button((78, 84, 97, 255), (58, 63, 73, 255), rgba(DYN, 200))),
    "ButtonThresholdDown": (26, 18, band_threshold_button((36, 39, 46, 255), (46, 50, 58, 255), rgba(DYN, 255))),
    "ButtonThresholdAutoOff": (12, 10, band_chevrons(True, rgba(DYN, 240))),
    "ButtonThresholdAutoOn": (12, 10, band_chevrons(False, rgba(DYN, 240))),
    "IconEnabledSmall": (12, 12, band_power_icon(rgba(BAND_DIM, 200))),
    "IconEnabledSmallOff": (12, 12, band_power_icon(rgba(DYN, 250))),
    "ButtonDynamicsDeleteNormal": (14, 14, round_button(30, 170, DELETE_MARK)),
    "ButtonDynamicsDeleteActive": (14, 14, round_button(55, 240, DELETE_MARK)),
    "ButtonDynamicsDeleteDown": (14, 14, round_button(90, 255, DELETE_MARK)),
    "IconSpectral": (32, 14, band_spectral_icon(rgba(BAND_DIM, 210))),
    "IconSpectralOn": (32, 14, band_spectral_icon(rgba(ACCENT, 250))),
    "IconScissors": (14, 14, band_scissors_icon),
    "MonoLabel": (84, 26, band_mono_label),
    "IconPreviousSmall": (8, 8, band_small_chevron(False)),
    "IconNextSmall": (8, 8, band_small_chevron(True)),
    "ButtonGainQActive": (16, 16, band_gain_q_face(30)),
    "ButtonGainQDown": (16, 16, band_gain_q_face(60)),
    "ButtonGainQOff": (16, 16, band_gain_q_link(rgba(BAND_DIM, 220))),
    "ButtonGainQOn": (16, 16, band_gain_q_link(rgba(ACCENT, 255))),
    "Label0dB": (22, 8, band_label_0db),
    "DynamicSectionBackground": (168, 30, band_dynamic_section_background),
    "SliderSpectralDensityLabels": (60, 8, band_density_labels),
    "ThresholdLevelMeter": (6, 112, band_threshold_meter),
    "IconAttack": (14, 14, band_ramp_icon(True)),
    "IconRelease": (14, 14, band_ramp_icon(False)),
    "IconSideChain": (16, 16, band_side_chain_icon(rgba(BAND_DIM, 210))),
    "IconSideChainOn": (16, 16, band_side_chain_icon(rgba(DYN, 250))),
    "IconAudition": (16, 16, band_headphones_icon(rgba(BAND_DIM, 210))),
    "IconAuditionOn": (16, 16, band_headphones_icon(rgba(DYN, 250))),
    "IconSpectralTilt": (16, 16, band_tilt_icon(rgba(BAND_DIM, 210))),
    "IconSpectralTiltOn": (16, 16, band_tilt_icon(rgba(ACCENT, 250))),
    "SidechainFilteringMenuBackground": (22, 48, band_filtering_menu),
    "SideChainItems": (20, 44, band_filtering_items),
})


# ---- main editor bottom bar and output panel
# The output meter: one lit segment (light grey, recoloured along the
# meter's gradient; its transparent last row is the gap between segments),
# the unlit column stretched behind it and the speaker labels of surround
# layouts, 22 cells of 12 points in the meter's cell order. Then the bottom
# bar's icons, the bypass toggle's overlays, the output panel's pan mode
# button and the three output option toggles, lit in the colours of the
# indicator bars that repeat their state on the output button.

PHASE_BLUE = (48, 157, 251)
AUTO_GAIN_AMBER = (240, 189, 68)
METER_GREY = (151, 145, 153)
WARNING_AMBER = (255, 176, 46)
LABEL_GREY = (150, 148, 158)

# Letters the speaker labels need beyond the shared strokes.
GLYPHS.update({
    "B": [[(0, 0), (0, 6), (3.2, 6), (4, 5.2), (4, 3.8), (3.2, 3), (0, 3)],
          [(0, 0), (3, 0), (3.8, 0.8), (3.8, 2.2), (3, 3)]],
    "C": [[(4, 0.8), (3.2, 0), (0.8, 0), (0, 0.8), (0, 5.2), (0.8, 6), (3.2, 6), (4, 5.2)]],
    "W": [[(0, 0), (1, 6), (2, 2.4), (3, 6), (4, 0)]],
})


def meter_segment(r):
    r.fill(rounded_rect(0, 0, 12, 2, 0.6), (236, 236, 236, 255))


def meter_background(r):
    box = rounded_rect(0, 0, 12, 24, 1.5)
    r.fill(box, vertical((20, 19, 23, 255), (14, 13, 16, 255), 0, 24))
    r.fill(outline(inset(box, 0.5), 1.0), rgba(WHITE, 10))


# Cell order of the meter's labels, pairs by azimuth: centre-front (up to
# 29 degrees), front (30), wide (50-69), side (70-109), surround (110-134),
# back; the three height pairs; centre, two back centres and the LFE.
SPEAKER_LABELS = ["LC", "RC", "L", "R", "LW", "RW", "LS", "RS", "LS", "RS", "LB", "RB",
                  "TFL", "TFR", "TL", "TR", "TBL", "TBR", "C", "CS", "CS", "LFE"]


def meter_labels(r):
    for n, label in enumerate(SPEAKER_LABELS):
        cx = n * 12 + 6
        shape, _ = text_shape(label, cx, 4.5, 4.6 if len(label) < 3 else 3.3, 0.85)
        r.fill(shape, rgba(LABEL_GREY, 235), (cx - 6, 0, cx + 6, 9))


def icon_character(r):
    # A sine rounded off at its crests: the saturation the character adds.
    pts = []
    for k in range(33):
        t = k / 32.0
        pts.append((2 + 12 * t, 8 - 5.2 * math.tanh(2.4 * math.sin(2 * math.pi * t)) / math.tanh(2.4)))
    r.fill(union(*[segment(a[0], a[1], b[0], b[1], 1.6) for a, b in zip(pts, pts[1:])]), rgba(ICON, 240))


def toggle_off(r):
    box = rounded_rect(0.5, 0.5, 26.5, 19.5, 4)
    r.fill(outline(box, 1.0), rgba(WHITE, 14))


def toggle_red(r):
    box = rounded_rect(0.5, 0.5, 26.5, 19.5, 4)
    r.fill(box, vertical((214, 58, 46, 150), (170, 36, 30, 150), 0, 20))
    r.fill(outline(box, 1.0), (255, 96, 80, 230))
    r.fill(lambda x, y: max(box(x, y) + 1.0, abs(y - 1.75) - 0.5), rgba(WHITE, 40), (1, 1, 26, 3))


def icon_spectral(r):
    # Spectrum lines of a band: a comb under a soft envelope.
    for x, h in ((3, 4), (5.5, 8), (8, 11), (10.5, 7), (13, 3.5)):
        r.fill(segment(x, 13.5, x, 13.5 - h, 1.6), rgba(ICON, 235))


def icon_warning(r):
    tri = polygon([(8, 1.6), (15, 14.4), (1, 14.4)])
    body = inset(tri, 0.4)
    mark = union(segment(8, 6, 8, 9.6, 1.7), circle(8, 12, 1.0))
    r.fill(lambda x, y: max(body(x, y), -mark(x, y)), rgba(WARNING_AMBER, 250))


def pan_mode_button(top, bottom, edge):
    def paint(r):
        box = rounded_rect(0.5, 0.5, 21.5, 13.5, 6.5)
        r.fill(box, vertical(top, bottom, 0, 14))
        r.fill(outline(box, 1.0), edge)

    return paint


def pan_mode_caption(text):
    def paint(r):
        shape, bounds = text_shape(text, 11, 7, 6, 1.1)
        r.fill(shape, rgba(ICON, 250), bounds)

    return paint


def option_lit(colour):
    # The lit face of an output option toggle, stretched like its background.
    def paint(r):
        box = rounded_rect(0.5, 0.5, 26.5, 21.5, 4)
        r.fill(box, vertical(rgba(colour, 120), rgba(colour, 80), 0, 22))
        r.fill(outline(box, 1.0), rgba(colour, 235))
        r.fill(lambda x, y: max(box(x, y) + 1.0, abs(y - 1.75) - 0.5), rgba(WHITE, 40), (1, 1, 26, 3))

    return paint


def icon_phase(r):
    r.fill(union(outline(circle(8, 8, 4.6), 1.5), segment(3.2, 12.8, 12.8, 3.2, 1.5)), rgba(ICON, 240))


def icon_auto_gain(r):
    # A level line held between two arrows: the gain that follows the EQ.
    r.fill(segment(3, 8, 13, 8, 1.5), rgba(ICON, 240))
    r.fill(polygon([(5.2, 1.8), (10.8, 1.8), (8, 5.4)]), rgba(ICON, 240))
    r.fill(polygon([(5.2, 14.2), (10.8, 14.2), (8, 10.6)]), rgba(ICON, 240))


def icon_metering(r):
    for x, h in ((4, 6), (8, 10), (12, 8)):
        for y in range(int(h // 2)):
            top = 14 - 2 * (y + 1)
            r.fill(rounded_rect(x - 1.5, top + 0.4, x + 1.5, top + 1.6, 0.3), rgba(ICON, 240))


IMAGES.update({
    "LevelMeter": (12, 3, meter_segment),
    "LevelMeterBackground": (12, 24, meter_background),
    "MeterLabelsVer": (264, 9, meter_labels),
    "IconCharacter": (16, 16, icon_character),
    "ButtonToggleOff": (27, 20, toggle_off),
    "ButtonToggleRed": (27, 20, toggle_red),
    "IconBypass": (16, 16, power_symbol(ICON, False)),
    "IconSpectral": (16, 16, icon_spectral),
    "IconWarning": (16, 16, icon_warning),
    "ButtonPanModeNormal": (22, 14, pan_mode_button((58, 62, 72, 255), (46, 49, 57, 255), (16, 18, 22, 255))),
    "ButtonPanModeActive": (22, 14, pan_mode_button((74, 79, 91, 255), (60, 64, 74, 255), (16, 18, 22, 255))),
    "ButtonPanModeDown": (22, 14, pan_mode_button((36, 39, 46, 255), (46, 50, 58, 255), rgba(ACCENT, 200))),
    "ButtonPanModeLR": (22, 14, pan_mode_caption("LR")),
    "ButtonPanModeMS": (22, 14, pan_mode_caption("MS")),
    "ButtonOutputOptionPhase": (27, 22, option_lit(PHASE_BLUE)),
    "ButtonOutputOptionAutoGain": (27, 22, option_lit(AUTO_GAIN_AMBER)),
    "ButtonOutputOptionMetering": (27, 22, option_lit(METER_GREY)),
    "IconPhase": (16, 16, icon_phase),
    "IconAutoGain": (16, 16, icon_auto_gain),
    "IconMetering": (16, 16, icon_metering),
})


# ---- main editor analyzer panel and piano roll
# The analyzer options card that pops up above the bottom bar's analyzer
# button (three rows of controls, hairlines between them, a tip pointing
# down at the button), the joined "Ext" toggle and source drop-down, the
# coloured on-lights of the dark toggles, the panel's icons, the piano roll
# toggle, the piano's note tag and the plate under the MIDI-learn band
# selector. Button faces keep their middle columns plain: they are sliced.

# The editor's charcoal, at the card's opacity (what lies below shows by 7/255).
ANALYZER_CARD_ALPHA = 248


def analyzer_background(r):
    card = rounded_rect(0.5, 0.5, 207.5, 176.5, 7)
    tip = polygon([(96, 176), (112, 176), (104, 184)])
    body = union(card, tip)
    r.fill(rounded_rect(1.5, 2.5, 207.5, 178, 7), (0, 0, 0, 70))
    r.fill(body, vertical(rgba(PANEL_TOP, ANALYZER_CARD_ALPHA), rgba(PANEL_BOTTOM, ANALYZER_CARD_ALPHA), 0, 184))
    r.fill(outline(body, 1.0), PANEL_EDGE)
    r.fill(lambda x, y: max(card(x, y) + 1.0, abs(y - 1.75) - 0.5), rgba(WHITE, 22), (2, 1, 206, 3))
    for y in (44.5, 135.5):
        r.fill(rounded_rect(12, y - 0.5, 196, y + 0.5, 0), rgba(WHITE, 18), (12, y - 1, 196, y + 1))


def one_sided_face(shape, look):
    # A dark button face rounded on one side only: the "Ext" toggle and the
    # source drop-down close each other's open side.
    top, bottom, shine = look

    def paint(r):
        r.fill(shape, vertical(top, bottom, 0, 20))
        r.fill(outline(shape, 1.0), PANEL_EDGE)
        r.fill(lambda x, y: max(shape(x, y) + 1.0, abs(y - 1.75) - 0.5), rgba(WHITE, shine), (0, 1, 24, 3))

    return paint


LEFT_HALF = rounded_rect(0.5, 0.5, 31.5, 19.5, 4)
RIGHT_HALF = rounded_rect(-9.5, 0.5, 21.5, 19.5, 4)


def ext_face(look):
    def paint(r):
        one_sided_face(RIGHT_HALF, look)(r)
        # The seam with the toggle on its left.
        r.fill(rounded_rect(0, 3, 1, 17, 0), (0, 0, 0, 120), (0, 3, 1, 17))

    return paint


def icon_spectrum_grab(r):
    # A spectrum line with a target ring caught on its highest peak.
    pts = [(1.5, 13), (3.5, 11), (5, 12), (7.5, 6.5), (9.5, 9.5), (11, 8), (12.5, 11.5), (14.5, 13)]
    r.fill(stroke_path(pts, 1.3), rgba(WHITE, 235))
    r.fill(outline(circle(7.5, 4.6, 2.9), 1.1), rgba(WHITE, 235))


def icon_collisions(r):
    # Two spectra that overlap; their shared part is filled.
    a, b = circle(6, 8, 4.6), circle(10, 8, 4.6)
    r.fill(lambda x, y: max(a(x, y), b(x, y)), rgba(WHITE, 200))
    r.fill(outline(a, 1.2), rgba(WHITE, 235))
    r.fill(outline(b, 1.2), rgba(WHITE, 235))


def icon_freeze(r):
    strokes = []
    for k in range(3):
        a = math.pi * k / 3 + math.pi / 2
        dx, dy = 6 * math.cos(a), 6 * math.sin(a)
        strokes.append(segment(8 - dx, 8 - dy, 8 + dx, 8 + dy, 1.3))
        for s in (1, -1):
            ex, ey = 8 + s * dx * 0.62, 8 + s * dy * 0.62
            for turn in (0.7, -0.7):
                b = a + (0 if s > 0 else math.pi) + turn
                strokes.append(segment(ex, ey, ex + 2.2 * math.cos(b), ey + 2.2 * math.sin(b), 1.1))
    r.fill(union(*strokes), rgba(WHITE, 235))


def icon_piano(on):
    # Three white keys and two black ones; lit, the keys glow in the accent.
    def paint(r):
        body = rounded_rect(2.5, 3.5, 15.5, 14.5, 2)
        colour = ACCENT if on else WHITE
        r.fill(body, rgba(colour, 70 if on else 30))
        r.fill(outline(body, 1.1), rgba(colour, 255 if on else 220))
        for x in (6.8, 11.2):
            r.fill(segment(x, 9.5, x, 14, 0.9), rgba(colour, 255 if on else 220))
        for x in (6.8, 11.2):
            r.fill(rounded_rect(x - 1.3, 3.5, x + 1.3, 10, 0.6), rgba(colour, 255 if on else 235))

    return paint


def piano_display_label(r):
    # Behind the note name over the hovered key; plain enough to stretch.
    box = rounded_rect(0.5, 0.5, 27.5, 15.5, 4)
    r.fill(box, (28, 26, 30, 235))
    r.fill(outline(box, 1.0), rgba(WHITE, 50))


def midi_learn_band_label(r):
    # The plate under the band picker, in the MIDI-learn prompt's amber.
    box = rounded_rect(0.5, 0.5, 103.5, 31.5, 7)
    r.fill(rounded_rect(1, 2, 104, 32, 7), (0, 0, 0, 70))
    r.fill(box, vertical((255, 236, 176, 245), (244, 214, 140, 245), 0.5, 31.5))
    r.fill(outline(box, 1.0), (120, 90, 30, 230))


IMAGES.update({
    "AnalyzerBackground": (208, 185, analyzer_background),
    "ButtonDarkPurple": (24, 20, status_line((176, 96, 226), 255, True)),
    "ButtonDarkRed": (24, 20, status_line((232, 64, 76), 255, True)),
    "ButtonDarkBlue": (24, 20, status_line((64, 168, 255), 255, True)),
    "IconSpectrumGrab": (16, 16, icon_spectrum_grab),
    "IconCollisions": (16, 16, icon_collisions),
    "IconFreeze": (16, 16, icon_freeze),
    "IconPiano": (18, 18, icon_piano(False)),
    "IconPianoOn": (18, 18, icon_piano(True)),
    "PianoDisplayLabel": (28, 16, piano_display_label),
    "MidiLearnBandLabel": (104, 32, midi_learn_band_label),
})
for look, colours in (("Normal", REST), ("Active", HOVER), ("Down", PRESSED)):
    IMAGES.update({
        "ButtonDarkLeft" + look: (24, 20, one_sided_face(LEFT_HALF, colours)),
        "ButtonExt" + look: (22, 20, ext_face(colours)),
    })


# ---- main editor side-chain filter
# (images of this part of the editor)
IMAGES.update({
})


# ---- EQ Match panel
# The box over the EQ display: a charcoal card whose pointer notch, centred,
# points at the anchor (below the card for "Top", above it for "Bottom");
# round record and pause marks for the two record buttons, the reference
# menu's mark, engraved captions under the buttons and the slider, and the
# band-count slider's track and handle.

GLYPHS.setdefault("P", [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]])
GLYPHS.setdefault("U", [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]])

MATCH_BOX_W, MATCH_BOX_H = 335, 160
MATCH_RECORD = (236, 64, 72)


def match_box(notch_below):
    def paint(r):
        cx = MATCH_BOX_W / 2
        if notch_below:
            top, bottom = 6.5, 148.5
            tip = polygon([(cx - 10, bottom - 1), (cx + 10, bottom - 1), (cx, bottom + 9)])
        else:
            top, bottom = 12.5, 154.5
            tip = polygon([(cx - 10, top + 1), (cx + 10, top + 1), (cx, top - 9)])
        card = rounded_rect(2.5, top, MATCH_BOX_W - 2.5, bottom, 9)
        body = union(card, tip)
        r.fill(rounded_rect(1.5, top + 1.5, MATCH_BOX_W - 1.5, bottom + 2.5, 10), (0, 0, 0, 80))
        r.fill(body, vertical(rgba(PANEL_TOP, 250), rgba(PANEL_BOTTOM, 250), top, bottom))
        r.fill(outline(body, 1.0), PANEL_EDGE)
        r.fill(lambda x, y: max(card(x, y) + 1.0, abs(y - (top + 1.25)) - 0.5), rgba(WHITE, 24),
               (3, top, MATCH_BOX_W - 3, top + 3))
        # A faint rule between the status text and the buttons.
        y = top + 73
        r.fill(lambda x, yy: max(abs(yy - y) - 0.5, abs(x - cx) - (cx - 22)), rgba(WHITE, 14),
               (20, y - 1, MATCH_BOX_W - 20, y + 1))

    return paint


def record_icon(r):
    r.fill(circle(8, 8, 5.6), (90, 20, 24, 120))
    r.fill(circle(8, 8, 4.6), rgba(MATCH_RECORD, 255))
    r.fill(circle(6.8, 6.6, 1.6), rgba(WHITE, 70))


def pause_icon(r):
    r.fill(union(rounded_rect(4.5, 3.5, 7, 12.5, 0.8), rounded_rect(9, 3.5, 11.5, 12.5, 0.8)), rgba(ICON, 210))


def source_menu_icon(r):
    # A signal line entering a small chevron: "choose where from".
    r.fill(union(segment(2.5, 6, 9.5, 6, 1.4), segment(2.5, 10, 7.5, 10, 1.4)), rgba(ICON, 200))
    r.fill(polygon([(10, 7.5), (15, 7.5), (12.5, 10.5)]), rgba(ICON, 230))


def match_caption(words):
    def paint(r):
        for text, cx in words:
            shape, bounds = text_shape(text, cx, 5, 5, 0.9)
            r.fill(shape, rgba(WHITE, 110), bounds)

    return paint


def match_slider_track(lit):
    def paint(r):
        groove = rounded_rect(6, 6.5, 94, 9.5, 1.5)
        r.fill(rounded_rect(5.5, 6.5, 94.5, 10.5, 2), (0, 0, 0, 90))
        r.fill(groove, (20, 19, 23, 255))
        r.fill(outline(groove, 1.0), rgba(WHITE, 26 if lit else 14))
        for k in range(5):
            x = 6 + k * 22
            r.fill(lambda px, py, x=x: max(abs(px - x) - 0.5, abs(py - 13.5) - 1.0), rgba(WHITE, 40),
                   (x - 1, 12, x + 1, 15))

    return paint


def match_slider_handle(lit):
    def paint(r):
        r.fill(rounded_rect(1, 2.5, 11, 15.5, 3), (0, 0, 0, 90))
        cap = rounded_rect(1.5, 1.5, 10.5, 14.5, 3)
        top, bottom = ((226, 230, 238, 255), (170, 176, 188, 255)) if lit else ((188, 192, 202, 255),
                                                                              (138, 143, 154, 255))
        r.fill(cap, vertical(top, bottom, 1.5, 14.5))
        r.fill(outline(cap, 1.0), PANEL_EDGE)
        r.fill(segment(6, 5.5, 6, 10.5, 1.2), (60, 64, 74, 255))

    return paint


IMAGES.update({
    "EQMatchBackgroundTop": (MATCH_BOX_W, MATCH_BOX_H, match_box(True)),
    "EQMatchBackgroundBottom": (MATCH_BOX_W, MATCH_BOX_H, match_box(False)),
    "IconPause": (16, 16, pause_icon),
    "IconRecord": (16, 16, record_icon),
    "IconSideChainMenu": (16, 16, source_menu_icon),
    "EQMatchLabelsSelectInput": (196, 10, match_caption((("INPUT", 12.5), ("REFERENCE", 164)))),
    "EQMatchLabelsSetBands": (76, 10, match_caption((("BANDS", 38),))),
    "SliderNormalBack": (100, 16, match_slider_track(False)),
    "SliderActiveBack": (100, 16, match_slider_track(True)),
    "SliderNormalButton": (12, 16, match_slider_handle(False)),
    "SliderActiveButton": (12, 16, match_slider_handle(True)),
})


# ---- instance list: rows and boxes
# The box behind each shown instance (stretched; its flat centre is also the
# colour the shown interface is told to blend into), the tab at the box's
# left, the row's pin and collision-reference toggles, the maximize overlay
# and the strip's scroll buttons. The colour dot is drawn white: the row
# multiplies it by the track colour, which then shows exactly.

TRACK_FILL = (37, 33, 40, 255)
TAB_FILL = (52, 47, 56, 255)


def instance_track(r):
    box = rounded_rect(0.5, 0.5, 63.5, 63.5, 6)
    r.fill(box, TRACK_FILL)
    r.fill(outline(box, 1.0), rgba(WHITE, 22))


def instance_tab(height):
    # The grip on the box's left edge: rounded outside, flush with the box.
    def paint(r):
        body = rounded_rect(0.5, 0.5, 21.5, height - 0.5, 5)
        r.fill(lambda x, y: max(body(x, y), x - 16.0), TAB_FILL)
        r.fill(lambda x, y: max(outline(body, 1.0)(x, y), x - 16.0), rgba(WHITE, 26))
        mid = height / 2
        for dy in (-4, 0, 4):
            r.fill(circle(8, mid + dy, 1.1), rgba(WHITE, 90))

    return paint


def row_pin(on):
    def paint(r):
        colour = ACCENT if on else WHITE
        alpha = 255 if on else 200
        head = rounded_rect(6.5, 3.5, 13.5, 9.5, 1.5)
        r.fill(head if on else outline(head, 1.2), rgba(colour, alpha))
        r.fill(segment(5, 10.5, 15, 10.5, 1.4), rgba(colour, alpha))
        r.fill(segment(10, 11, 10, 16.5, 1.2), rgba(colour, alpha))

    return paint


def collision_reference(on):
    # Two spectra meeting: the overlap is where collisions show.
    def paint(r):
        colour = (230, 60, 76) if on else WHITE
        alpha = 255 if on else 200
        r.fill(outline(circle(8, 10, 4.6), 1.3), rgba(colour, alpha))
        r.fill(outline(circle(12, 10, 4.6), 1.3), rgba(colour, alpha))
        if on:
            left, right = circle(8, 10, 4.6), circle(12, 10, 4.6)
            r.fill(lambda x, y: max(left(x, y), right(x, y)), rgba(colour, 150))

    return paint


def white_track_dot(r):
    r.fill(circle(5, 5, 4), rgba(WHITE, 255))


def maximize_icon(r):
    r.fill(rounded_rect(1, 1, 19, 19, 4), (20, 18, 22, 170))
    strokes = []
    for cx, cy, sx, sy in ((5, 5, 1, 1), (15, 5, -1, 1), (5, 15, 1, -1), (15, 15, -1, -1)):
        strokes.append(segment(cx, cy, cx + 3.2 * sx, cy, 1.4))
        strokes.append(segment(cx, cy, cx, cy + 3.2 * sy, 1.4))
    r.fill(union(*strokes), rgba(WHITE, 235))


def instance_scroll(towards_end, look):
    # A round button on the strip's edge with a chevron pointing the way.
    fill, alpha = look

    def paint(r):
        cx = 26 if towards_end else 14
        r.fill(circle(cx, 20, 11), fill)
        r.fill(outline(circle(cx, 20, 11), 1.0), rgba(WHITE, 40))
        d = 1 if towards_end else -1
        r.fill(union(segment(cx - 2 * d, 15, cx + 3 * d, 20, 2.0), segment(cx + 3 * d, 20, cx - 2 * d, 25, 2.0)),
               rgba(WHITE, alpha))

    return paint


IMAGES.update({
    "InstanceListTrack": (64, 64, instance_track),
    "InstanceListTrackDot": (10, 10, white_track_dot),
    "InstanceListLabel": (16, 40, instance_tab(40)),
    "InstanceListLabelSmall": (16, 20, instance_tab(20)),
    "InstanceListIconPinnedOn": (20, 20, row_pin(True)),
    "InstanceListIconPinnedOff": (20, 20, row_pin(False)),
    "IconCollisionRefOn": (20, 20, collision_reference(True)),
    "IconCollisionRef": (20, 20, collision_reference(False)),
    "IconMaximize": (20, 20, maximize_icon),
})
for look, face in (("Normal", ((58, 54, 63, 220), 200)), ("Active", ((78, 72, 86, 240), 255)),
                   ("Down", ((40, 37, 44, 240), 230))):
    IMAGES.update({
        "ButtonInstanceScrollLeft" + look: (40, 40, instance_scroll(False, face)),
        "ButtonInstanceScrollRight" + look: (40, 40, instance_scroll(True, face)),
    })


# ---- instance list: toolbar
# Icons sit centred on the 28 x 20 bar buttons; the zoom slider is a thin
# track with a level fill and a round handle.


def list_zoom_track(lit):
    def paint(r):
        track = rounded_rect(1, 4, 79, 10, 3)
        r.fill(track, (0, 0, 0, 120))
        r.fill(outline(track, 1.0), rgba(WHITE, 40 if lit else 24))

    return paint


def list_zoom_level(lit):
    return lambda r: r.fill(rounded_rect(2, 5, 78, 9, 2), rgba(ACCENT, 220 if lit else 160))


def list_zoom_handle(lit):
    def paint(r):
        r.fill(circle(7, 7.6, 5.6), (0, 0, 0, 90))
        knob = circle(7, 7, 5.2)
        r.fill(knob, vertical((240, 238, 244, 255), (190, 186, 196, 255), 2, 12) if lit
               else vertical((210, 206, 214, 255), (150, 146, 156, 255), 2, 12))
        r.fill(outline(knob, 0.8), (16, 18, 22, 255))

    return paint


def list_zoom_icon(on):
    # A magnifier with a plus; lit in the accent while on.
    def paint(r):
        colour = rgba(ACCENT, 255) if on else rgba(WHITE, 170)
        r.fill(outline(circle(9, 9, 5), 1.6), colour)
        r.fill(segment(12.8, 12.8, 17, 17, 2.2), colour)
        r.fill(union(segment(6.6, 9, 11.4, 9, 1.4), segment(9, 6.6, 9, 11.4, 1.4)), colour)

    return paint


def list_search_field(active):
    def paint(r):
        box = rounded_rect(0.5, 0.5, 139.5, 21.5, 6)
        r.fill(box, rgba(ACCENT, 28) if active else (0, 0, 0, 110))
        r.fill(outline(box, 1.0), rgba(ACCENT, 200) if active else rgba(WHITE, 46))
        lens = rgba(WHITE, 120)
        r.fill(outline(circle(10, 10, 3.6), 1.2), lens)
        r.fill(segment(12.6, 12.6, 15, 15, 1.4), lens)

    return paint


def list_options_icon(r):
    for x in (5, 10, 15):
        r.fill(circle(x, 10, 1.6), rgba(WHITE, 220))


def list_filter_pinned_icon(on):
    def paint(r):
        colour = rgba(GOLD, 255) if on else rgba(WHITE, 170)
        r.fill(polygon([(3, 4), (17, 4), (11.5, 10.5), (11.5, 16), (8.5, 14.5), (8.5, 10.5)]), colour)

    return paint


def list_minimap_icon(on):
    def paint(r):
        colour = rgba(ACCENT, 255) if on else rgba(WHITE, 170)
        frame = rounded_rect(4, 3, 16, 17, 2)
        r.fill(outline(frame, 1.2), colour)
        for y in (6.5, 9.5, 12.5):
            r.fill(segment(7, y, 13, y, 1.2), colour)
        r.fill(rounded_rect(5.2, 8, 14.8, 11, 0.8), rgba(colour[:3], 70))

    return paint


def list_close_icon(r):
    r.fill(union(segment(6, 6, 14, 14, 1.8), segment(14, 6, 6, 14, 1.8)), rgba(WHITE, 220))


def list_scroll_bar(r):
    r.fill(rounded_rect(2, 1, 8, 39, 3), rgba(WHITE, 80))


IMAGES.update({
    "SliderZoomButtonNormal": (14, 14, list_zoom_handle(False)),
    "SliderZoomButtonActive": (14, 14, list_zoom_handle(True)),
    "SliderZoomNormalBack": (80, 14, list_zoom_track(False)),
    "SliderZoomActiveBack": (80, 14, list_zoom_track(True)),
    "SliderZoomLevelNormal": (80, 14, list_zoom_level(False)),
    "SliderZoomLevelActive": (80, 14, list_zoom_level(True)),
    "IconInstanceZoomOn": (20, 20, list_zoom_icon(True)),
    "IconInstanceZoomOff": (20, 20, list_zoom_icon(False)),
    "InstanceSearchNormal": (140, 22, list_search_field(False)),
    "InstanceSearchActive": (140, 22, list_search_field(True)),
    "InstanceIconSearchClear": (12, 12, search_clear),
    "IconInstanceListOptions": (20, 20, list_options_icon),
    "IconFilterPinnedOn": (20, 20, list_filter_pinned_icon(True)),
    "IconFilterPinned": (20, 20, list_filter_pinned_icon(False)),
    "IconMinimapOn": (20, 20, list_minimap_icon(True)),
    "IconMinimapOff": (20, 20, list_minimap_icon(False)),
    "IconClose": (20, 20, list_close_icon),
    "ButtonScrollBar": (10, 40, list_scroll_bar),
})


# ---- instance list: quick jump
# The quick-jump panel's box, drawn stretched over the whole frame: a dark
# rounded card inside a soft shadow. The shadow lies in the margin around the
# content (43 pt at the sides, 33 pt at top and bottom), and everything
# between the corner pieces is uniform so that the middle repeats cleanly.

QUICK_JUMP_FILL = (30, 28, 34, 255)


def quick_jump_background(r):
    shadow = rounded_rect(28, 22, 122, 100, 12)

    def shadow_colour(x, y):
        d = max(shadow(x, y), 0.0)
        t = max(0.0, 1.0 - d / 16.0)
        return (0, 0, 0, 120 * t * t)

    r.fill(lambda x, y: -1.0, shadow_colour)
    box = rounded_rect(28, 18, 122, 96, 10)
    r.fill(box, QUICK_JUMP_FILL)
    r.fill(outline(box, 1.0), rgba(WHITE, 30))


IMAGES.update({
    "QuickJumpPanelBackground": (150, 120, quick_jump_background),
})


# ---- instance list: minimap
# The highlight behind the rows that are on screen (stretched by three
# slices, so its frame stays one pixel wide) and the small pin mark drawn
# after a pinned row's name.


def minimap_view_background(r):
    r.fill(rounded_rect(0, 0, 24, 24, 2), rgba(WHITE, 26))
    r.fill(outline(rounded_rect(0.5, 0.5, 23.5, 23.5, 1.5), 1.0), rgba(WHITE, 70))


def minimap_pin(r):
    r.fill(rounded_rect(2, 0.8, 6, 4.6, 1), rgba(WHITE, 230))
    r.fill(segment(0.9, 5.3, 7.1, 5.3, 1.2), rgba(WHITE, 230))
    r.fill(segment(4, 5.6, 4, 9.3, 1.0), rgba(WHITE, 230))


IMAGES.update({
    "MinimapViewBackground": (24, 24, minimap_view_background),
    "IconPinMini": (8, 10, minimap_pin),
})


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
