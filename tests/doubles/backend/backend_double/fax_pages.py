"""Multi-page fax TIFFs for the demo, written by libtiff itself (through ctypes) in CCITT G4, so that the
program's thumbnails and preview show real fax pages: a frame, a heading band, lines standing for text and
the page number in large digits. Standard resolution (204 x 98 dpi) pages are half as tall in pixels."""

import ctypes
import ctypes.util
import os
import tempfile

WIDTH = 1728
DIGITS = {  # 5 x 7 cells, rows top first
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
}


def _libtiff():
    lib = ctypes.CDLL(ctypes.util.find_library("tiff") or "libtiff.so.6")
    lib.TIFFOpen.restype = ctypes.c_void_p
    lib.TIFFOpen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    lib.TIFFWriteScanline.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint32, ctypes.c_uint16]
    lib.TIFFWriteDirectory.argtypes = [ctypes.c_void_p]
    lib.TIFFClose.argtypes = [ctypes.c_void_p]
    return lib


def _spans(y, height, page, pages, scale):
    """The black runs (x0, x1) of row y; `scale` is 1 at fine resolution and 0.5 at standard."""
    top = int(80 * scale)
    if y < top or y >= height - top:
        return []
    if y < top + int(6 * scale) or y >= height - top - int(6 * scale):
        return [(80, WIDTH - 80)]
    runs = [(80, 86), (WIDTH - 86, WIDTH - 80)]
    band = (top + int(60 * scale), top + int(160 * scale))
    if band[0] <= y < band[1]:
        runs.append((160, 900))
    # The page number: "n/N" as digits of 28-pixel cells, right of the heading band.
    cell_w, cell_h = 28, max(1, int(28 * scale))
    text = f"{page}{pages}"
    glyph_top = top + int(40 * scale)
    if glyph_top <= y < glyph_top + 7 * cell_h:
        row = (y - glyph_top) // cell_h
        x = WIDTH - 160 - len(text) * 6 * cell_w
        for i, ch in enumerate(text):
            if i == 1:  # the slash between page and count
                slash_x = x + i * 6 * cell_w - 3 * cell_w
                runs.append((slash_x + (6 - row) * cell_w // 2, slash_x + (6 - row) * cell_w // 2 + cell_w))
            for c, bit in enumerate(DIGITS[ch][row]):
                if bit == "1":
                    x0 = x + i * 6 * cell_w + c * cell_w
                    runs.append((x0, x0 + cell_w))
    # Lines of "text" below the heading, each a little shorter or longer than the last.
    body_top = top + int(260 * scale)
    line_h, gap = max(1, int(18 * scale)), int(44 * scale)
    if body_top <= y < height - top - int(120 * scale):
        k, offset = divmod(y - body_top, gap)
        if offset < line_h:
            length = 1000 + ((k * 37 + page * 11) % 9) * 50
            if k % 7 != 6:  # a paragraph break every seventh line
                runs.append((160, 160 + length))
    return runs


def _row(runs):
    row = bytearray(WIDTH // 8)
    for x0, x1 in runs:
        for x in range(max(0, x0), min(WIDTH, x1)):
            row[x >> 3] |= 0x80 >> (x & 7)
    return bytes(row)


def fax_tiff(pages, standard_resolution=False):
    """A G4 TIFF of `pages` letter pages; standard resolution halves the rows and the vertical dpi."""
    lib = _libtiff()
    scale = 0.5 if standard_resolution else 1.0
    height = int(2200 * scale)
    fd, path = tempfile.mkstemp(suffix=".tif")
    os.close(fd)
    try:
        tif = lib.TIFFOpen(path.encode(), b"w")
        if not tif:
            raise RuntimeError("libtiff could not open " + path)
        cache = {}
        for page in range(1, pages + 1):
            u32 = ctypes.c_uint32
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(254), u32(2))  # a page of a multi-page file
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(256), u32(WIDTH))
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(257), u32(height))
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(258), ctypes.c_int(1))
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(277), ctypes.c_int(1))
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(259), ctypes.c_int(4))  # CCITT G4
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(262), ctypes.c_int(0))  # min-is-white
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(278), u32(height))
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(282), ctypes.c_double(204.0))
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(283), ctypes.c_double(196.0 * scale))
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(296), ctypes.c_int(2))  # inches
            lib.TIFFSetField(ctypes.c_void_p(tif), u32(297), ctypes.c_int(page - 1), ctypes.c_int(pages))
            for y in range(height):
                runs = tuple(_spans(y, height, page, pages, scale))
                if runs not in cache:
                    cache[runs] = _row(runs)
                if lib.TIFFWriteScanline(tif, cache[runs], y, 0) < 0:
                    raise RuntimeError("libtiff could not write row %d" % y)
            lib.TIFFWriteDirectory(tif)
        lib.TIFFClose(tif)
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.unlink(path)
