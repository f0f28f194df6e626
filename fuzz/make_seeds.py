#!/usr/bin/env python3
"""Makes the seed inputs of the fuzz corpora in tests/data/fuzz/<target>/seed_*.

Images in the formats OpenImageIO writes come from oiiotool; the other formats and the
variants it cannot write (palettes, interlacing, run-length forms, layers) are put together
byte by byte here. The tsmesh seeds are written by our own writer: the proxy tests write them
into the corpus when KESTRIX_FUZZ_SEED_DIR names it, so they need a build (KESTRIX_BUILD_DIR,
default build/). Every seed is a small valid file. Only seed_* files are rewritten: the
inputs that once broke a reader stay as they are.

    fuzz/make_seeds.py            # needs oiiotool (openimageio-tools) and a build
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPORA = os.path.join(TOP, "tests", "data", "fuzz")


def out(target, name):
    folder = os.path.join(CORPORA, target)
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, "seed_" + name)


def save(target, name, data):
    if isinstance(data, str):
        data = data.encode()
    with open(out(target, name), "wb") as f:
        f.write(data)


def oiio(target, name, args, output="-o"):
    """oiiotool with a small pattern; args end in the output options. A seed already there
    whose pixels idiff finds the same is kept, since some files of oiiotool differ from run to
    run in bytes no reader looks at (the padding of partial tiles)."""
    path = out(target, name)
    made = os.path.join(os.path.dirname(path), "made_" + name)
    try:
        subprocess.run(["oiiotool", "--nosoftwareattrib"] + args + [output, made], check=True)
        tidy(made)
        if os.path.exists(path) and same_image(path, made):
            return
        os.replace(made, path)
    finally:
        if os.path.exists(made):
            os.remove(made)


def same_image(a, b):
    """The same pixels in every level and the same metadata, by OpenImageIO's reading."""
    if subprocess.run(["idiff", "-q", "-a", a, b], capture_output=True).returncode != 0:
        return False
    info = [subprocess.run(["iinfo", "-v", "-a", p], capture_output=True, text=True).stdout.replace(p, "")
            for p in (a, b)]
    return info[0] == info[1]


def tidy(path):
    """Makes a file of oiiotool the same on every run: a fixed time stamp, and zeros in the
    SGI header's fields that it leaves unset."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data = bytearray(re.sub(rb"\d{4}:\d\d:\d\d \d\d:\d\d:\d\d", b"2000:01:01 00:00:00", bytes(data)))
    if path.endswith(".sgi"):
        data[20:104] = bytes(84)  # dummy, name
        data[108:512] = bytes(404)
    with open(path, "wb") as f:
        f.write(data)


PATTERN = "fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,0.25:bottomright=1,1,1,0"


def pattern(w, h, channels):
    return ["--pattern", PATTERN, "%dx%d" % (w, h), str(channels)]


# --- PNG ------------------------------------------------------------------------------

def png_chunk(kind, body):
    crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)


def png(width, height, color_type, depth, rows, interlace=0, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra +
            png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def png_seeds():
    t = "png_reader_fuzz"
    oiio(t, "rgb8.png", pattern(8, 8, 3) + ["-d", "uint8"])
    oiio(t, "rgba16.png", pattern(8, 8, 4) + ["-d", "uint16"])
    oiio(t, "grey8.png", pattern(8, 8, 1) + ["-d", "uint8"])
    oiio(t, "grey_alpha8.png", pattern(6, 5, 2) + ["-d", "uint8"])
    # Four colours, two bits an index, the last one half transparent; rows with each filter.
    palette = png_chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255]))
    trns = png_chunk(b"tRNS", bytes([255, 255, 255, 128]))
    rows = b"".join(bytes([y % 5, 0b00011011, 0b11100100]) for y in range(6))
    save(t, "palette2.png", png(8, 6, 3, 2, rows, extra=palette + trns))
    # Adam7 interlacing, 8-bit grey: the passes' rows, filter byte first.
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    rows = b""
    for x0, y0, dx, dy in passes:
        w = len(range(x0, 8, dx))
        for y in range(y0, 8, dy):
            rows += bytes([1]) + bytes((x * 30 + y) & 255 for x in range(w))
    save(t, "interlaced.png", png(8, 8, 0, 8, rows, interlace=1))
    # One bit grey, and 16-bit RGB with a gamma chunk.
    save(t, "grey1.png", png(8, 2, 0, 1, b"\x00\xaa\x00\x55"))
    gama = png_chunk(b"gAMA", struct.pack(">I", 45455))
    rows = b"".join(b"\x00" + b"".join(struct.pack(">HHH", x * 8000, y * 16000, 65535) for x in range(4))
                    for y in range(3))
    save(t, "rgb16_gamma.png", png(4, 3, 2, 16, rows, extra=gama))


# --- JPEG, BMP, TGA, HDR, SGI -----------------------------------------------------------

def jpeg_seeds():
    t = "jpeg_reader_fuzz"
    oiio(t, "rgb.jpg", pattern(16, 8, 3) + ["-d", "uint8"])
    oiio(t, "grey.jpg", pattern(8, 8, 1) + ["-d", "uint8"])
    oiio(t, "progressive.jpg", pattern(16, 16, 3) + ["--attrib", "jpeg:progressive", "1"])
    oiio(t, "subsampled.jpg", pattern(12, 10, 3) + ["--attrib", "jpeg:subsampling", "4:2:0",
                                                    "--compression", "jpeg:40"])


def bmp_header(width, height, bits, colors, data_size):
    palette_size = 4 * colors
    offset = 14 + 40 + palette_size
    file_header = b"BM" + struct.pack("<IHHI", offset + data_size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, data_size, 2835, 2835, colors, 0)
    return file_header + info


def bmp_seeds():
    t = "bmp_reader_fuzz"
    oiio(t, "rgb24.bmp", pattern(7, 5, 3) + ["-d", "uint8"])
    oiio(t, "rgba32.bmp", pattern(6, 4, 4) + ["-d", "uint8"])
    # Palettes of 1, 4 and 8 bits, rows padded to four bytes; the 8-bit one top-down and
    # with fewer colours than its bits allow.
    for bits, width, colors in ((1, 9, 2), (4, 5, 16), (8, 6, 3)):
        row_bytes = ((width * bits + 31) // 32) * 4
        height = 3
        pal = b"".join(bytes([i * 40 & 255, 255 - i * 60 & 255, i * 90 & 255, 0]) for i in range(colors))
        rows = b"".join(bytes((x * 37 + y * 11) % 256 if bits == 8 else (x * 37 + y) % 256
                              for x in range(row_bytes)) for y in range(height))
        h = -height if bits == 8 else height
        save(t, "palette%d.bmp" % bits, bmp_header(width, h, bits, colors, len(rows)) + pal + rows)


def tga_header(image_type, width, height, depth, descriptor=0, map_length=0, map_bits=0, ident=b""):
    return struct.pack("<BBBHHBHHHHBB", len(ident), 1 if map_length else 0, image_type, 0, map_length,
                       map_bits, 0, 0, width, height, depth, descriptor) + ident


def tga_seeds():
    t = "tga_reader_fuzz"
    oiio(t, "rgb.tga", pattern(7, 5, 3) + ["-d", "uint8"])
    oiio(t, "rgba_rle.tga", pattern(9, 4, 4) + ["-d", "uint8", "--compression", "rle"])
    oiio(t, "grey.tga", pattern(5, 5, 1) + ["-d", "uint8"])
    # Colour-mapped, raw and run-length (24-bit map entries, 8-bit indices), top-down.
    colors = bytes([0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255])
    save(t, "mapped.tga", tga_header(1, 4, 2, 8, 0x20, 4, 24, b"id") + colors + bytes([0, 1, 2, 3, 3, 2, 1, 0]))
    runs = bytes([0x83, 1, 0x01, 2, 3, 0x81, 0])  # 4 x index 1, then 2, 3, then 2 x index 0
    save(t, "mapped_rle.tga", tga_header(9, 4, 2, 8, 0, 4, 24) + colors + runs)
    # 16-bit pixels, run-length, grey with alpha.
    save(t, "rgb16_rle.tga", tga_header(10, 3, 1, 16) + bytes([0x82, 0x1f, 0x7c]))
    save(t, "grey_alpha_rle.tga", tga_header(11, 3, 1, 16, 8) + bytes([0x00, 10, 255, 0x81, 20, 128]))


def hdr_seeds():
    t = "hdr_reader_fuzz"
    oiio(t, "rle.hdr", pattern(16, 4, 3))  # run-length scan lines from 8 pixels wide
    oiio(t, "narrow.hdr", pattern(5, 3, 3))
    # Flat pixels, a flipped axis, an exposure line and a comment.
    pixels = b"".join(bytes([128 + x * 20, 64, 32, 129]) for x in range(6))
    save(t, "flat.hdr", b"#?RADIANCE\n# a comment\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2.0\n\n-Y 2 -X 3\n" + pixels)
    # The other header magic, rows bottom up.
    pixels = bytes([200, 100, 50, 128]) * 4
    save(t, "bottom_up.hdr", b"#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n+Y 2 +X 2\n" + pixels)


def sgi_header(storage, bpc, dimension, width, height, channels):
    return (struct.pack(">hBBHHHHII", 474, storage, bpc, dimension, width, height, channels, 0, 255) +
            bytes(4) + b"seed".ljust(80, b"\0") + struct.pack(">I", 0) + bytes(404))


def sgi_seeds():
    t = "sgi_reader_fuzz"
    oiio(t, "rgba8.sgi", pattern(7, 5, 4) + ["-d", "uint8"])
    oiio(t, "rgb16.sgi", pattern(5, 3, 3) + ["-d", "uint16"])
    oiio(t, "grey8.sgi", pattern(6, 4, 1) + ["-d", "uint8"])
    # Run-length rows of one channel: a table of starts and lengths, then the packets.
    rows = [bytes([0x04, 0x40, 0]), bytes([0x82, 1, 2, 0x02, 9, 0])]
    starts = [512 + 16, 512 + 16 + len(rows[0])]
    body = struct.pack(">II", *starts) + struct.pack(">II", *(len(r) for r in rows)) + b"".join(rows)
    save(t, "rle.sgi", sgi_header(1, 1, 2, 4, 2, 1) + body)
    # Run-length, 16 bits a value, three channels of one row.
    rows = [struct.pack(">HHH", 0x8002, 1000 * (c + 1), 2000) + struct.pack(">HH", 0x0001, 5) + b"\0\0"
            for c in range(3)]
    offsets = []
    at = 512 + 24
    for r in rows:
        offsets.append(at)
        at += len(r)
    body = struct.pack(">III", *offsets) + struct.pack(">III", *(len(r) for r in rows)) + b"".join(rows)
    save(t, "rle16.sgi", sgi_header(1, 2, 3, 3, 1, 3) + body)


# --- TIFF and OpenEXR -------------------------------------------------------------------

def tiff_seeds():
    t = "tiff_reader_fuzz"
    oiio(t, "rgb8.tif", pattern(7, 5, 3) + ["-d", "uint8"])
    oiio(t, "rgba16_lzw.tif", pattern(6, 4, 4) + ["-d", "uint16", "--compression", "lzw"])
    oiio(t, "float_zip.tif", pattern(5, 3, 3) + ["-d", "float", "--compression", "zip"])
    oiio(t, "grey_half.tif", pattern(4, 4, 1) + ["-d", "half"])
    oiio(t, "tiled.tif", pattern(32, 16, 3) + ["-d", "uint8", "--tile", "16", "16"])  # whole tiles: oiiotool leaves the padding of partial ones unset
    oiio(t, "separate.tif", pattern(5, 4, 3) + ["-d", "uint8", "--planarconfig", "separate"])
    oiio(t, "mipmap.tif", pattern(32, 16, 3) + ["-d", "uint8"], output="-otex")


def exr_seeds():
    t = "exr_reader_fuzz"
    oiio(t, "half_rgb.exr", pattern(7, 5, 3) + ["-d", "half", "--compression", "none"])
    oiio(t, "float_rgba_zip.exr", pattern(6, 4, 4) + ["-d", "float", "--compression", "zip"])
    oiio(t, "half_piz.exr", pattern(8, 8, 4) + ["-d", "half", "--compression", "piz"])
    oiio(t, "y_rle.exr", pattern(5, 3, 1) + ["-d", "half", "--compression", "rle", "--chnames", "Y"])
    oiio(t, "tiled.exr", pattern(20, 12, 3) + ["-d", "half", "--tile", "16", "16", "--compression", "zip"])
    oiio(t, "window.exr", pattern(6, 4, 3) + ["-d", "half", "--origin", "+2+3", "--fullsize", "10x8+0+0"])
    oiio(t, "mipmap.exr", pattern(32, 16, 3) + ["-d", "half"], output="-otex")


# --- Softimage PIC, DDS, Photoshop (written here; OpenImageIO only reads them) ------------

def pic(width, height, packets, body):
    head = struct.pack(">II", 0x5380F634, 0) + b"seed".ljust(80, b"\0") + b"PICT"
    head += struct.pack(">HHfHH", width, height, 1.0, 3, 0)
    for chained, size, kind, channels in packets:
        head += bytes([chained, size, kind, channels])
    return head + body


def pic_seeds():
    t = "pic_reader_fuzz"
    # RGB and alpha stored apart, raw; 2 x 2.
    rows = b"".join(bytes([x * 100, y * 200, 50]) for y in range(2) for x in range(2))
    alpha = bytes([255, 128, 64, 0])
    body = b"".join(rows[y * 6:(y + 1) * 6] + alpha[y * 2:(y + 1) * 2] for y in range(2))
    save(t, "raw.pic", pic(2, 2, [(1, 8, 0, 0xE0), (0, 8, 0, 0x10)], body))
    # RGBA pure run-length: a run of 3 then one of 1, per row.
    body = (bytes([3, 10, 20, 30, 255, 1, 40, 50, 60, 128])) * 2
    save(t, "rle.pic", pic(4, 2, [(0, 8, 1, 0xF0)], body))
    # Mixed run-length: literal pixels, a short run, a long run with a 16-bit count.
    row = bytes([1, 9, 8, 7, 6, 5, 4]) + bytes([130, 1, 2, 3]) + bytes([128]) + struct.pack(">H", 3) + bytes([7, 7, 7])
    alpha = bytes([135, 200])  # alpha: a run of 8
    save(t, "mixed.pic", pic(8, 1, [(1, 8, 2, 0xE0), (0, 8, 2, 0x10)], row + alpha))


def dds(width, height, flags, fourcc=0, bits=0, masks=(0, 0, 0, 0), caps=0x1000, size=124):
    head = b"DDS " + struct.pack("<IIII", size, 0x1007, height, width) + bytes(4 * 14)
    head += struct.pack("<IIII", 32, flags, fourcc, bits) + struct.pack("<IIII", *masks)
    return head + struct.pack("<I", caps) + bytes(16)


def cc(text):
    return struct.unpack("<I", text.encode())[0]


def dds_seeds():
    t = "dds_reader_fuzz"
    blocks = b"".join(struct.pack("<HHI", 0xF800, 0x001F, 0xE4E4E4E4 >> (2 * b)) for b in range(4))
    save(t, "dxt1.dds", dds(6, 6, 4, cc("DXT1")) + blocks)
    save(t, "dxt1_three.dds", dds(4, 4, 4, cc("DXT1")) + struct.pack("<HHI", 0x07E0, 0x07E0, 0xFFFFFFF2))
    alpha = bytes([255, 0, 0x08, 0, 0, 0, 0, 0])
    save(t, "dxt5.dds", dds(4, 4, 4, cc("DXT5")) + alpha + struct.pack("<HHI", 0xFFFF, 0x001F, 0x55AA55AA))
    save(t, "dxt3.dds", dds(4, 4, 4, cc("DXT3")) + bytes(range(0, 256, 32)) + struct.pack("<HHI", 0x8000, 0x0400, 0x1B1B1B1B))
    save(t, "dxt2.dds", dds(4, 4, 4, cc("DXT2")) + struct.pack("<H", 0x0008) + bytes(6) + struct.pack("<HHI", 0x8000, 0x8000, 0))
    # Masked pixels: 32-bit ARGB, 565, luminance with alpha, alpha only, A2B10G10R10.
    argb = b"".join(struct.pack("<I", 0x80000000 | (x * 60) << 16 | (y * 80) << 8 | 40) for y in range(2) for x in range(3))
    save(t, "argb32.dds", dds(3, 2, 0x41, 0, 32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000)) + argb)
    save(t, "rgb565.dds", dds(2, 2, 0x40, 0, 16, (0xF800, 0x07E0, 0x001F, 0)) + struct.pack("<HHHH", 0xF800, 0x07E0, 0x001F, 0xFFFF))
    save(t, "lum_alpha.dds", dds(2, 1, 0x20001, 0, 16, (0x00FF, 0, 0, 0xFF00)) + struct.pack("<HH", 0x8040, 0xFF10))
    save(t, "alpha8.dds", dds(2, 1, 2, 0, 8, (0, 0, 0, 0xFF)) + bytes([0x33, 0xFF]))
    save(t, "a2b10g10r10.dds", dds(1, 1, 0x41, 0, 32, (0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000)) + struct.pack("<I", 0xC00003FF))
    # Wide formats by number: 32-bit float, half and 16-bit RGBA.
    save(t, "float.dds", dds(1, 1, 4, 116) + struct.pack("<ffff", 2.5, -1, 0.25, 1))
    save(t, "half.dds", dds(1, 1, 4, 113) + struct.pack("<HHHH", 0x3C00, 0x0001, 0xC000, 0x3800))
    save(t, "u16.dds", dds(1, 1, 4, 36) + struct.pack("<HHHH", 65535, 0, 32768, 65535))
    # Mip levels past the first (the reader takes the first).
    save(t, "mipmaps.dds", dds(4, 4, 4, cc("DXT1"), caps=0x401008) + blocks[:8] + blocks[8:16] + blocks[16:24])


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def section(body):
    return be32(len(body)) + body


def psd_channel(plane, w, h, compression):
    """One layer channel as stored: its compression, then the rows."""
    data = be16(compression)
    if compression == 0:
        return data + plane
    if compression == 1:
        rows = []
        for y in range(h):
            row = plane[y * w:(y + 1) * w]
            packed = bytes([0, row[0]])
            if w > 1:
                packed += bytes([w - 2]) + row[1:]
            rows.append(packed)
        return data + b"".join(be16(len(r)) for r in rows) + b"".join(rows)
    raw = bytearray(plane)
    if compression == 3:
        for y in range(h):
            for x in range(w - 1, 0, -1):
                raw[y * w + x] = (raw[y * w + x] - raw[y * w + x - 1]) & 255
    return data + zlib.compress(bytes(raw))


def psd(width, height, channels, depth, mode, merged, layers=(), rle=False, color_data=b"",
        alpha_names=()):
    """A Photoshop file: merged planes (raw bytes each) and RGB layers given as dicts."""
    outp = b"8BPS" + be16(1) + bytes(6) + be16(channels) + be32(height) + be32(width) + be16(depth) + be16(mode)
    outp += section(color_data)
    resources = b""
    if alpha_names:
        names = b"".join(be32(len(n) + 1) + b"".join(be16(ord(c)) for c in n) + be16(0) for n in alpha_names)
        resources += b"8BIM" + be16(1045) + b"\0\0" + section(names) + (b"\0" if len(names) % 2 else b"")
    dpi = be32(72 << 16) + be16(1) + be16(1)
    resources += b"8BIM" + be16(1005) + b"\0\0" + section(dpi + dpi)  # resolution: 72 dpi
    resources += b"8BIM" + be16(4000) + b"\3abc" + section(be16(7))  # a block to step over
    outp += section(resources)
    layer_info = b""
    if layers:
        records, data = b"", b""
        for L in layers:
            top, left, bottom, right = L["rect"]
            w, h = right - left, bottom - top
            planes = [bytearray(), bytearray(), bytearray(), bytearray()]  # A, R, G, B
            for y in range(top, bottom):
                for x in range(left, right):
                    r, g, b, a = L["pixel"](x, y)
                    planes[0].append(a)
                    planes[1].append(r)
                    planes[2].append(g)
                    planes[3].append(b)
            comp = L.get("compression", 0) if w > 0 and h > 0 else 0
            stored = [psd_channel(bytes(p), w, h, comp) for p in planes]
            mask = L.get("mask")
            records += be32(top) + be32(left) + be32(bottom) + be32(right) + be16(5 if mask else 4)
            for cid, s in zip((-1, 0, 1, 2), stored):
                records += be16(cid) + be32(len(s))
            mask_plane = b""
            if mask:
                mt, ml, mb, mr = mask["rect"]
                mask_plane = bytes((x * 50 + y * 30) & 255 for y in range(mt, mb) for x in range(ml, mr))
                records += be16(-2) + be32(len(mask_plane) + 2)
            records += b"8BIM" + L.get("key", b"norm") + bytes([L.get("opacity", 255), L.get("clipping", 0),
                                                                2 if L.get("hidden") else 0, 0])
            extra = section(be32(mask["rect"][0]) + be32(mask["rect"][1]) + be32(mask["rect"][2]) +
                            be32(mask["rect"][3]) + bytes([mask.get("default", 0), 0]) + be16(0)) if mask else be32(0)
            extra += be32(0)  # blending ranges
            name = L.get("name", "")
            legacy = name.encode()[:31]
            pascal = bytes([len(legacy)]) + legacy
            extra += pascal + bytes((-len(pascal)) % 4)
            luni = be32(len(name)) + b"".join(be16(ord(c)) for c in name)
            luni += b"\0" * (len(luni) % 2)
            extra += b"8BIM" + b"luni" + section(luni)
            if "section" in L:
                lsct = be32(L["section"]) + (b"8BIM" + L["section_key"] if "section_key" in L else b"")
                extra += b"8BIM" + b"lsct" + section(lsct)
            records += section(extra)
            data += b"".join(stored) + (be16(0) + mask_plane if mask else b"")
        layer_info = be16(len(layers)) + records + data
        layer_info += bytes((-len(layer_info)) % 4)
    outp += section(section(layer_info) + be32(0))
    row_bytes = (width + 7) // 8 if depth == 1 else width * depth // 8
    if not rle:
        return outp + be16(0) + b"".join(merged)
    rows = []
    for plane in merged:
        for y in range(height):
            row = plane[y * row_bytes:(y + 1) * row_bytes]
            packed = b""
            for x in range(0, row_bytes, 128):
                chunk = row[x:x + 128]
                packed += bytes([len(chunk) - 1]) + chunk
            rows.append(packed)
    return outp + be16(1) + b"".join(be16(len(r)) for r in rows) + b"".join(rows)


def plane(w, h, f):
    return bytes(f(x, y) & 255 for y in range(h) for x in range(w))


def psd_seeds():
    t = "psd_reader_fuzz"
    rgb = [plane(4, 3, lambda x, y: x * 80), plane(4, 3, lambda x, y: 100), plane(4, 3, lambda x, y: y * 100)]
    save(t, "rgb8.psd", psd(4, 3, 3, 8, 3, rgb))
    rgba = rgb + [plane(4, 3, lambda x, y: x * 85)]
    save(t, "rgba8_rle.psd", psd(4, 3, 4, 8, 3, rgba, rle=True, alpha_names=("Mask",)))
    save(t, "grey16.psd", psd(3, 2, 1, 16, 1, [b"".join(be16(v * 9000) for v in range(6))]))
    save(t, "bitmap1.psd", psd(10, 2, 1, 1, 0, [bytes([0xA5, 0x80, 0x0F, 0x40])]))
    palette = bytes(range(0, 256)) + bytes(255 - i for i in range(256)) + bytes(i * 7 & 255 for i in range(256))
    save(t, "indexed.psd", psd(3, 2, 1, 8, 2, [bytes([0, 1, 2, 250, 251, 252])], color_data=palette))
    save(t, "float32.psd", psd(2, 1, 3, 32, 3, [struct.pack(">ff", 0.5, 1.0)] * 3))
    cmyk = [plane(2, 2, lambda x, y, c=c: 255 - (x + y + c) * 40) for c in range(4)]
    save(t, "cmyk.psd", psd(2, 2, 4, 8, 4, cmyk))

    def red(x, y):
        return (255, 0, 0, 255)

    def half_green(x, y):
        return (0, 200, x * 60, 128)

    # Two layers over the merged image: a named one with run-length channels and a mask, and a
    # zip-compressed one that multiplies.
    layers = [
        dict(rect=(0, 0, 3, 4), pixel=red, name="Layer 1", compression=1,
             mask=dict(rect=(0, 1, 2, 3), default=255)),
        dict(rect=(1, 1, 3, 3), pixel=half_green, name="Top", key=b"mul ", opacity=200, compression=2),
    ]
    save(t, "layers.psd", psd(4, 3, 3, 8, 3, rgb, layers=layers))
    # A group: its end marker, a layer inside (zip with prediction), the group's opening record.
    group = [
        dict(rect=(0, 0, 0, 0), pixel=red, name="</Layer group>", section=3),
        dict(rect=(0, 0, 2, 2), pixel=half_green, name="Inside", compression=3, clipping=0),
        dict(rect=(0, 0, 3, 4), pixel=red, name="Clipped", clipping=1, hidden=True),
        dict(rect=(0, 0, 0, 0), pixel=red, name="Group", section=1, section_key=b"pass"),
    ]
    save(t, "group.psd", psd(4, 3, 3, 8, 3, rgb, layers=group))


def image_file_seeds():
    """Files that carry a content hash, for the hash readers of content detection."""
    t = "image_file_reader_fuzz"
    sha = "SHA-1=0123456789abcdef0123456789abcdef01234567"
    oiio(t, "hash_comments.exr", pattern(4, 2, 3) + ["-d", "half", "--attrib", "comments", "seed " + sha])
    # oiiotool keeps its own oiio: attributes out of the file: write one of the same length
    # under another name, then rename it in place.
    oiio(t, "hash_attribute.exr", pattern(4, 2, 3) + ["-d", "half", "--sattrib", "kestrixsha", sha[6:]])
    path = out(t, "hash_attribute.exr")
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data.replace(b"kestrixsha\0string\0", b"oiio:SHA-1\0string\0"))
    oiio(t, "hash_description.tif", pattern(4, 2, 3) + ["-d", "uint8", "--attrib", "ImageDescription", sha])


# --- The image library and the image texture: a content-type byte, then the file -------------

VERRIN_IMAGE_TYPES = {"png": 0, "jpg": 1, "tif": 2, "exr": 3, "hdr": 4}
VERRIN_PATTERN = ("fill:topleft=0.9,0.1,0.2,1:topright=0.3,0.8,0.4,0.5:bottomleft=0.1,0.2,0.7,0.25:"
                  "bottomright=0.6,0.5,0.05,0.75")


def verrin_image(name, data):
    """A seed of the image target: the byte that picks the file's content type, then the file."""
    save("verrin_image_fuzz", name, bytes([VERRIN_IMAGE_TYPES[name.rsplit(".", 1)[1]]]) + data)


def verrin_image_oiio(name, width, height, channels, args):
    """As oiio(), for the image target's prefixed seeds: a seed whose file idiff finds the same
    is kept."""
    path = out("verrin_image_fuzz", name)
    with tempfile.TemporaryDirectory() as folder:
        made = os.path.join(folder, name)
        subprocess.run(["oiiotool", "--nosoftwareattrib", "--pattern", VERRIN_PATTERN,
                        "%dx%d" % (width, height), str(channels)] + args + ["-o", made], check=True)
        tidy(made)
        if os.path.exists(path):
            old = os.path.join(folder, "old_" + name)
            with open(path, "rb") as f, open(old, "wb") as g:
                g.write(f.read()[1:])
            if same_image(old, made):
                return
        with open(made, "rb") as f:
            verrin_image(name, f.read())


def verrin_image_seeds():
    """The images of the image library's peer table, small, and one tall enough that its mip
    levels are filtered row-parallel; palette and gamma PNGs put together here."""
    for name, channels, args in (
            ("grey8.png", 1, ["-d", "uint8"]), ("grey16.png", 1, ["-d", "uint16"]),
            ("grey_alpha8.png", 2, ["-d", "uint8"]), ("rgb8.png", 3, ["-d", "uint8"]),
            ("rgba16.png", 4, ["-d", "uint16"]), ("rgb.jpg", 3, ["-d", "uint8"]), ("grey.jpg", 1, ["-d", "uint8"]),
            ("rgb8.tif", 3, ["-d", "uint8", "--compression", "lzw"]), ("rgba16.tif", 4, ["-d", "uint16"]),
            ("rgb_float.tif", 3, ["-d", "float", "--compression", "zip"]),
            ("planar.tif", 3, ["-d", "uint8", "--planarconfig", "separate"]), ("half_rgb.exr", 3, ["-d", "half"]),
            ("float_rgba.exr", 4, ["-d", "float", "--compression", "zip"]),
            ("y.exr", 1, ["-d", "half", "--chnames", "Y"]), ("rgb.hdr", 3, [])):
        verrin_image_oiio(name, 5, 3, channels, args)
    verrin_image_oiio("run_length.hdr", 19, 3, 3, [])
    verrin_image_oiio("tall.png", 16, 24, 3, ["-d", "uint8"])
    palette = png_chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30]))
    trns = png_chunk(b"tRNS", bytes([255, 128, 0]))
    rows = b"".join(bytes([0, 0b00011011]) for _ in range(2))
    verrin_image("palette.png", png(4, 2, 3, 2, rows, extra=palette + trns))
    gama = png_chunk(b"gAMA", struct.pack(">I", 55556))
    verrin_image("gamma.png", png(3, 2, 0, 8, b"\x00\x01\x02\x03\x00\x04\x05\x06", extra=gama))


def text_seeds():
    save("pxml_fuzzer", "declaration.xml",
         '<?xml version="1.0" encoding="UTF-8"?>\n<!-- a comment -->\n'
         '<root a="1" b=\'two\'><child>text &amp; &lt;more&gt; &#65;&#x42;</child><empty/></root>\n')
    save("pxml_fuzzer", "nested.xml",
         "<a><b><c x=\"&quot;q&quot;\">deep</c><c/></b><b>second<d>mixed</d>tail</b></a>")
    save("pxml_fuzzer", "instruction.xml", "<doc><?pi target?><t k=\"v\"  >  spaced  </t></doc>")
    save("pxml_fuzzer", "whitespace.xml", "<doc>\n\t<t k=\"v\"\n  j='w'>a&#10;b</t><!-- c --></doc>\n")
    save("pxml_fuzzer", "unclosed.xml", "<a><b attr=\"x\">text</a>")

    save("tsmat_fuzzer", "version1_small.tsmat",
         '<Materials version="1"><plugin name="M" type="BRDFDiffuse" class="BRDF">'
         '<prop name="c" type="color"><r>1</r><g>0.5</g><b>0</b></prop>'
         '<prop name="l" type="float"><li>1</li><li>2</li></prop>'
         '<prop name="f" type="bitmap" filepath="1">a/b.png</prop></plugin></Materials>\n')
    save("tsmat_fuzzer", "version0_small.tsmat",
         '<Materials version="0"><Asset url="/A" type="material"><plugin>'
         '<zelkplugin name="BRDFDiffuse" type="BRDF" version="1"><parameters>'
         '<parameter name="anim" type="float"><value><times><list><entry>0</entry><entry>1</entry></list></times>'
         '<values><list><entry>0.5</entry><entry>1</entry></list></values></value></parameter>'
         '<parameter name="s" type="list" listType="string"><value><list><entry>x</entry></list></value></parameter>'
         '<parameter name="t" type="componentTransform"><value><c><x_offset>1</x_offset></c></value></parameter>'
         '</parameters></zelkplugin></plugin><preview>p</preview></Asset></Materials>\n')
    save("tsmat_fuzzer", "assets_small.tsmat",
         '<Assets><Asset url="U"><plugin><zelkplugin name="N" type="T"><parameters>'
         '<parameter name="m" type="matrix"><value><row><c>1</c></row></value></parameter>'
         '</parameters></zelkplugin></plugin></Asset></Assets>\n')

    ids = struct.pack("<16i", *range(0, 48, 3))
    z = zlib.compress(ids)
    zipb = "ZIPB" + struct.pack("<II", len(ids), len(z)).hex() + z.hex()
    save("tsscene_fuzzer", "values.tsscene",
         "// Every value form once.\n"
         "Node n@node {\n"
         "  i=3; d=-2.5e-3; b=true; s=\"line\\n\\t\\\"q\\\" \\\\ C:\\\\dir\";\n"
         "  v=Vector(1, 2, 3); c=Color(1, 0, 0); a=AColor(1, 0.5, 0, 0.25);\n"
         "  m=Matrix(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9));\n"
         "  t=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(1, 2, 3));\n"
         "  l=List(1, 2.5, \"x\", List(List()), other_mesh, Color(0, 1, 0));\n"
         "  ls=ListString(\"a\", \"b\"); lf=ListFloat(1, 2); lc=ListColor(Color(1, 1, 1));\n"
         "  /* a block comment */ ref=other_mesh::out;\n"
         "}\n"
         "GeomStaticMesh other_mesh { vertices=ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)); }\n")
    save("tsscene_fuzzer", "animated.tsscene",
         "Node n {\n"
         "  a=interpolate((0, 1), (10, 2.5));\n"
         "  s=interpolate((-1, \"x\"), (2, \"y\"));\n"
         "  t=interpolate((0, Transform(Matrix(Vector(1,0,0),Vector(0,1,0),Vector(0,0,1)), Vector(0,0,0))),\n"
         "                (5, Transform(Matrix(Vector(2,0,0),Vector(0,2,0),Vector(0,0,2)), Vector(1,2,3))));\n"
         "  f=interpolate((1, ListFloat(1, 2)), (2, ListFloat(3, 4)));\n"
         "}\n")
    identity = (struct.pack("<9f", 1, 0, 0, 0, 1, 0, 0, 0, 1) + struct.pack("<3d", 4, 5, 6)).hex()
    save("tsscene_fuzzer", "hex_lists.tsscene",
         "GeomStaticMesh m {\n"
         "  faces=ListIntHex(\"%s\");\n"
         "  packed=ListIntHex(\"%s\");\n"
         "  uv=ListFloatHex(\"%s\");\n"
         "  vertices=ListVectorHex(\"%s\");\n"
         "  colors=ListColorHex(\"%s\");\n"
         "}\n"
         "Node m@node { transform=TransformHex(\"%s\"); geometry=m; }\n"
         % (struct.pack("<3i", 0, 1, 2).hex(), zipb, struct.pack("<2f", 0.5, 1).hex(),
            struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0).hex(), struct.pack("<3f", 1, 0.5, 0).hex(), identity))
    save("tsscene_fuzzer", "include.tsscene",
         "#include \"missing_part.tsscene\"\nSettingsUnitsInfo u { meters_scale=0.01; }\n")


def tsimg_tag(tag, params=(), payload=b"", size=None):
    params = list(params) + [0] * (8 - len(params))
    return struct.pack("<ii8i", tag, 40 + len(payload) if size is None else size, *params) + payload


def tsimg(compressed, channels, closed=True):
    """A tsimg file of 4 x 2 pixels as the writer lays it out: the header, tags, and for a
    closed file the table of the tags that are not framed. channels: (type, alias, name,
    element floats or "int")."""
    width, height = 4, 2
    tags = []  # (bytes, in the table)
    tags.append((tsimg_tag(256, (width, height, struct.unpack("<i", struct.pack("<f", 1.0))[0])), True))
    tags.append((tsimg_tag(257, (width, height, 0)), True))
    records = b"".join(struct.pack("<iiii", i, c[0], c[1], 0x4000) + c[2].encode().ljust(64, b"\0")
                       for i, c in enumerate(channels))
    tags.append((tsimg_tag(262, (len(channels), 80, 1), records), True))
    names = b"".join(bytes([len(c[2])]) + c[2].encode() for c in channels)
    tags.append((tsimg_tag(281, (len(channels),), names), True))
    tags.append((tsimg_tag(264, (), struct.pack("<16f", *[1 if i % 5 == 0 else 0 for i in range(16)])
                           + struct.pack("<i9f", 0, 36, 0.8, 10, 0, 100, 0.1, 1000, 35, 8)), False))
    element_tags = {1: 260, 2: 258, 3: 259, 4: 261, 5: 258, 6: 270}
    for i, (kind, alias, name, floats) in enumerate(channels):
        if floats == "int":
            data = struct.pack("<%di" % (width * height), *range(width * height))
        else:
            data = struct.pack("<%df" % (width * height * floats),
                               *[(p * 7 + k * 3) % 11 / 10 for p in range(width * height) for k in range(floats)])
        payload = zlib.compress(data) if compressed else data
        tags.append((tsimg_tag(element_tags[kind], (kind, 0, 0, width, height, 0, 0, i), payload), True))
    tags.append((tsimg_tag(278, (7,)), True))
    tags.append((tsimg_tag(279, (), b"owner=seed;take=2"), True))
    tags.append((tsimg_tag(271, (), b"stamp\0"), True))
    body = b""
    entries = b""
    for data, listed in tags:
        if listed:
            entries += data[:40] + struct.pack("<q", 32 + len(body))
        body += data
    table_offset = 32 + len(body) if closed else 0
    header = struct.pack("<iiiqi", 0x53544D50, 1, 3, table_offset, 1 if compressed else 0).ljust(32, b"\0")
    table = tsimg_tag(263, (len(entries) // 48,), entries) if closed else b""
    return header + body + table


def tsimg_seeds():
    color = [(2, 126, "RGB color", 3), (1, 117, "Z", 1), (4, 4, "Render ID", "int"), (5, 5, "Normals", 3)]
    save("tsimg_fuzzer", "compressed.tsimg", tsimg(True, color))
    save("tsimg_fuzzer", "stored.tsimg", tsimg(False, color + [(3, 3, "Velocity", 2), (6, 6, "Raw RGBA", 4)]))
    save("tsimg_fuzzer", "unclosed.tsimg", tsimg(True, color[:2], closed=False))


def ies_seeds():
    """Small LM-63 files: the editions, TILT forms, separators and symmetries the reader knows."""
    t = "ies_profile_fuzzer"

    def ies(header, tilt, numbers, vertical, horizontal, candela, sep=" "):
        lines = [header, tilt, sep.join(str(n) for n in numbers[:10]), sep.join(str(n) for n in numbers[10:]),
                 " ".join(str(v) for v in vertical), " ".join(str(h) for h in horizontal),
                 " ".join(str(c) for c in candela)]
        return "\n".join(lines) + "\n"

    def grid(vertical, horizontal, kind=1, lumens=1000, units=2, size=(0, 0, 0)):
        numbers = [1, lumens, 1, len(vertical), len(horizontal), kind, units] + list(size) + [1, 1, 50]
        candela = [100 + 10 * i for i in range(len(vertical) * len(horizontal))]
        return numbers, vertical, horizontal, candela

    old, new = "IESNA:LM-63-1995\n[TEST] seed", "IESNA:LM-63-2002\n[TEST] seed"
    save(t, "axial.ies", ies(old, "TILT=NONE", *grid([0, 45, 90], [0])))
    save(t, "quadrant.ies", ies(new, "TILT=NONE", *grid([0, 30, 60, 90], [0, 30, 60, 90], size=(-0.3, 0.6, -0.3))))
    save(t, "shifted.ies", ies(old, "tilt=none", *grid([0, 90, 180], [90, 180, 270], units=1, size=(2, 1, 0))))
    save(t, "full.ies", ies(new, "TILT=NONE", *grid([0, 90, 180], [0, 90, 180, 270, 360], lumens=-1), sep=","))
    save(t, "include.ies", ies(old, "TILT=INCLUDE\n1\n2\n0 90\n1 1", *grid([0, 90], [0, 180])))
    save(t, "type_a.ies", ies(old, "TILT=lamp.tlt", *grid([-90, 0, 90], [0, 45, 90], kind=3)))
    save(t, "type_b.ies", ies(new, "TILT=NONE", *grid([-90, 0, 90], [-90, 0, 90], kind=2)))
    many = [round(180 * i / 119, 3) for i in range(120)]
    save(t, "coarse.ies", ies(old, "TILT=NONE", *grid(many, [0, 90])).replace("\n", "\r"))


def lut_seeds():
    """Look-up tables: the first byte picks the extension, the second the colour space."""
    t = "lut_fuzzer"
    corners = "".join("%d %d %d\n" % (i & 1, (i >> 1) & 1, i >> 2) for i in range(8))
    save(t, "cube3d", "c0TITLE \"corners\"\n# comment\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n"
         + corners)
    save(t, "cube1d", "c2LUT_1D_SIZE 3\n0 0 0\n0.5 +0.25 1e-1\n1 1 1\n")
    shaper = " ".join(str(v) for v in (0, 256, 512, 768, 1023))
    data = "".join("%d %d %d\n" % (r * 1000, g * 1000, b * 1000)
                   for r in range(5) for g in range(5) for b in range(5))
    save(t, "shaper.3dl", "30" + shaper + "\n" + data)
    words = "".join(struct.pack("<3f", i & 1, (i >> 1) & 1, i >> 2).hex().upper() + "\n" for i in range(8))
    save(t, "corners.look", "l0<?xml version=\"1.0\"?>\n<look><LUT><size>\"2\"</size><data>"
         + words + "</data></LUT></look>\n")
    save(t, "unknown", "x1LUT_3D_SIZE 2\n" + corners)


def ply(fmt, vertices, faces, extra_header="", vertex_props=("x", "y", "z")):
    """A PLY file: vertices are tuples of the float properties, faces lists of indices."""
    head = "ply\nformat %s 1.0\ncomment fuzz seed\nelement vertex %d\n" % (fmt, len(vertices))
    head += "".join("property float %s\n" % p for p in vertex_props)
    head += "element face %d\nproperty list uchar int vertex_indices\n" % len(faces) + extra_header
    head += "end_header\n"
    if fmt == "ascii":
        body = "".join(" ".join("%g" % x for x in v) + "\n" for v in vertices)
        body += "".join("%d %s\n" % (len(f), " ".join(str(i) for i in f)) for f in faces)
        return (head + body).encode()
    order = "<" if fmt == "binary_little_endian" else ">"
    body = b"".join(struct.pack(order + "%df" % len(v), *v) for v in vertices)
    body += b"".join(struct.pack(order + "B%di" % len(f), len(f), *f) for f in faces)
    return head.encode() + body


def ply_seeds():
    square = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0.5, 0)]
    faces = [[0, 1, 2, 3], [1, 4, 2]]
    save("ply_fuzzer", "ascii.ply", ply("ascii", square, faces))
    save("ply_fuzzer", "little.ply", ply("binary_little_endian", square, faces))
    save("ply_fuzzer", "big.ply", ply("binary_big_endian", square, faces))
    full = [p + (0, 0, 1, p[0] / 2, p[1]) for p in square]
    save("ply_fuzzer", "normals_uv.ply",
         ply("binary_little_endian", full, [[0, 1, 2, 3, 4], [0, 1]],
             vertex_props=("x", "y", "z", "nx", "ny", "nz", "s", "t")))
    save("ply_fuzzer", "extra_element.ply",
         ply("ascii", square, faces, extra_header="element edge 1\nproperty int vertex1\nproperty int vertex2\n")
         + b"0 1\n")


def tsmesh_seeds():
    build = os.environ.get("KESTRIX_BUILD_DIR", os.path.join(TOP, "build"))
    tests = os.path.join(build, "tests", "sdkutils_proxy_tests")
    if not os.access(tests, os.X_OK):
        sys.exit("make_seeds: the tsmesh seeds need %s (build sdkutils_proxy_tests first)" % tests)
    folder = os.path.join(CORPORA, "tsmesh_fuzzer")
    os.makedirs(folder, exist_ok=True)
    env = dict(os.environ, KESTRIX_FUZZ_SEED_DIR=folder)
    subprocess.run([tests, "--gtest_filter=TsmeshFuzzSeeds.*"], check=True, env=env, capture_output=True)


def networking_seeds():
    for name, text in (("v4", "192.168.1.20"), ("v4prefix", "ipv4:10.0.0.1"), ("v6bracket", "[::1]"),
                       ("v6prefix", "ipv6:fe80::1"), ("mapped", "::ffff:1.2.3.4"), ("short", "1.2.3"),
                       ("hostport", "example:8080"), ("v6port", "[::1]:443"), ("num", "-5"),
                       ("numplus", "+42"), ("digits", "42"), ("digitsx", "12x"), ("pct", "a%20b"),
                       ("pctend", "100%"), ("pctbad", "%zz"), ("pctshort", "%2")):
        save("networking_text_fuzzer", name, text)


def http_client_seeds():
    # The first byte: bit 0x10 the peer closes after the bytes, the low four bits the piece size.
    answers = (
        ("length", 0x00, b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"),
        ("pieces", 0x03, b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"),
        ("chunked", 0x05, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"
                          b"4;x=y\r\ndefg\r\n0\r\nTrailer: t\r\n\r\n"),
        ("to_close", 0x10, b"HTTP/1.0 200 OK\r\n\r\nuntil the end"),
        ("interim", 0x00, b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n"),
        ("pipelined", 0x07, b"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"
                            b"HTTP/1.1 302 Found\r\nLocation: /other\r\nContent-Length: 0\r\n\r\n"
                            b"HTTP/1.1 304 Not Modified\r\n\r\n"),
        ("redirect_abs", 0x00, b"HTTP/1.1 301 Moved\r\nLocation: https://[::1]:8443/a/b\r\n"
                               b"Content-Length: 0\r\n\r\n"),
        ("redirect_host", 0x00, b"HTTP/1.1 307 Temporary\r\nLocation: HTTP://example.com/x?y=1\r\n\r\n"),
        ("truncated", 0x10, b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"),
        ("garbage", 0x00, b"NOT HTTP\r\n\r\n"),
    )
    for name, mode, text in answers:
        save("http_client_response_fuzzer", name, bytes([mode]) + text)


def main():
    try:
        subprocess.run(["oiiotool", "--version"], check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        sys.exit("make_seeds: needs oiiotool (Debian: openimageio-tools)")
    for make in (png_seeds, jpeg_seeds, bmp_seeds, tga_seeds, hdr_seeds, sgi_seeds, tiff_seeds, exr_seeds,
                 pic_seeds, dds_seeds, psd_seeds, image_file_seeds, text_seeds, tsimg_seeds, ies_seeds,
                 lut_seeds, ply_seeds, tsmesh_seeds, networking_seeds, http_client_seeds, verrin_image_seeds):
        make()


if __name__ == "__main__":
    main()
