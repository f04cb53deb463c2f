#!/usr/bin/env python3
"""End-to-end tests of the tool's outputs for people and other programs:
export (PNG, animated GIF, folders of PNG frames), verify and --verify,
embed (C arrays, compiled here), the manual page and bash completion.

PNG files are read by the small decoder below (zlib and the five row
filters); GIF files by ImageMagick, an independent decoder.

    TAVREL_TOOL=tavrel TAVREL_SAMPLES=samples TAVREL_IMAGEMAGICK=compare \\
        python3 output_test.py ClassName
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import Bmp, ToolCase, make_bmp, read, run, sample  # noqa: E402

IM = os.environ.get("TAVREL_IMAGEMAGICK", "")
HELP_FILES = os.environ.get("TAVREL_HELP_FILES", "")  # the folder holding the built tavrel.1


# ---- reading PNG files -------------------------------------------------------

class Png:
    """Chunks and pixel rows (top row first, filters undone) of an 8-bit PNG."""

    def __init__(self, data):
        assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
        self.chunks = {}
        idat = b""
        pos = 8
        while pos < len(data):
            length, kind = struct.unpack_from(">I4s", data, pos)
            body = data[pos + 8:pos + 8 + length]
            crc, = struct.unpack_from(">I", data, pos + 8 + length)
            assert zlib.crc32(kind + body) == crc, "bad CRC in " + kind.decode()
            if kind == b"IDAT":
                idat += body
            else:
                self.chunks[kind.decode()] = body
            pos += 12 + length
        (self.width, self.height, self.depth, self.colour, _, _, self.interlace) = struct.unpack(
            ">IIBBBBB", self.chunks["IHDR"])
        assert self.depth == 8 and self.interlace == 0
        bpp = {2: 3, 3: 1, 0: 1, 6: 4}[self.colour]
        raw = zlib.decompress(idat)
        stride = self.width * bpp
        self.rows = []
        prev = bytearray(stride)
        for y in range(self.height):
            f = raw[y * (stride + 1)]
            line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                if f == 1:
                    line[i] = (line[i] + a) & 255
                elif f == 2:
                    line[i] = (line[i] + b) & 255
                elif f == 3:
                    line[i] = (line[i] + (a + b) // 2) & 255
                elif f == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            self.rows.append(bytes(line))
            prev = line

    def palette(self):
        return self.chunks.get("PLTE", b"")


def bmp_rgb_rows(bmp):
    """Each row of a 16 or 24-bit BMP as RGB triples, top row first, and the
    channel bit counts (16-bit: 5-5-5, or the BI_BITFIELDS masks)."""
    rows = []
    if bmp.bits == 24:
        for r in reversed(bmp.rows()):
            rows.append(b"".join(bytes((r[i + 2], r[i + 1], r[i])) for i in range(0, len(r), 3)))
        return rows, None
    masks = (0x7C00, 0x03E0, 0x001F)
    if bmp.compression & 0xFFF == 3:
        masks = struct.unpack_from("<III", bmp.data, 54)
    fields = []
    for m in masks:
        shift = (m & -m).bit_length() - 1
        fields.append((shift, bin(m).count("1")))
    for r in reversed(bmp.rows()):
        out = bytearray()
        for i in range(0, len(r), 2):
            v = r[i] | r[i + 1] << 8
            out += bytes(((v >> s) & ((1 << n) - 1)) for s, n in fields)  # the stored values, not widened
        rows.append(bytes(out))
    return rows, [n for _, n in fields]


# ---- reading GIF files (ImageMagick) ---------------------------------------

def im(*args):
    if os.path.basename(IM).startswith("magick"):
        return [IM] + list(args)
    return [IM.replace("compare", args[0], 1)] + list(args[1:])


def gif_frames(path):
    """RGB bytes of every frame as shown, and each frame's delay (1/100 s)."""
    ident = subprocess.run(im("identify", "-format", "%w %h %T\n", path), capture_output=True, text=True,
                           check=True).stdout.split("\n")
    frames = [tuple(int(x) for x in l.split()) for l in ident if l.strip()]
    w, h = frames[0][0], frames[0][1]
    raw = subprocess.run(im("convert", path, "-coalesce", "-depth", "8", "rgb:-"), capture_output=True,
                         check=True).stdout
    size = w * h * 3
    assert len(raw) == size * len(frames), "ImageMagick returned %d bytes" % len(raw)
    return [raw[i * size:(i + 1) * size] for i in range(len(frames))], [f[2] for f in frames]


def frame_rgb(bmp):
    """A frame BMP of any supported depth as RGB bytes, top row first."""
    if bmp.bits == 8:
        pal = bmp.data[14 + bmp.infosize:bmp.offbits]
        return b"".join(bytes((pal[4 * p + 2], pal[4 * p + 1], pal[4 * p])) for r in reversed(bmp.rows())
                        for p in r)
    rows, bits = bmp_rgb_rows(bmp)
    if bits is None:
        return b"".join(rows)
    out = bytearray()
    for r in rows:
        for i, v in enumerate(r):
            n = bits[i % 3]
            out.append(round(v * 255 / ((1 << n) - 1)))
    return bytes(out)


# ---- frame series made here ------------------------------------------------

def square_frames(n, width=24, height=16, colours=3):
    """24-bit frames of a square moving over a still background; few colours."""
    frames = []
    palette = [(30 * k % 256, 90 + 40 * k % 166, 200 - 17 * k % 200) for k in range(colours)]
    for k in range(n):
        rows = []
        for y in range(height):
            row = bytearray()
            for x in range(width):
                c = palette[(x // 6 + y // 4) % (colours - 1) + 1]
                if k + 2 <= x < k + 8 and 4 <= y < 10:
                    c = palette[0]
                row += bytes((c[2], c[1], c[0]))
            rows.append(bytes(row))
        frames.append(make_bmp(width, height, 24, list(reversed(rows))))
    return frames


def gradient_frames(n, width=40, height=32):
    """24-bit frames of far more than 256 colours each."""
    frames = []
    for k in range(n):
        rows = [bytes(b for x in range(width) for b in ((x * 6 + k) % 256, (y * 8) % 256, (x * y + 3 * k) % 256))
                for y in range(height)]
        frames.append(make_bmp(width, height, 24, rows))
    return frames


class OutputCase(ToolCase):
    def series(self, name, frames):
        base = self.path("src", name)
        for i, data in enumerate(frames):
            self.write(os.path.join("src", "%s%d.BMP" % (name, i + 1)), data)
        return base

    def movie(self, name, frames):
        base = self.series(name, frames)
        out = self.path(name + ".tvm")
        self.ok("build-movie", base, out)
        return out


# ---- export ------------------------------------------------------------------

class Export(OutputCase):
    def test_bitmaps_become_lossless_png(self):
        cases = ["rose_8.bmp", "logo_16.bmp", "wizard_24.bmp"]
        fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
        cases += [os.path.join(fixtures, n) for n in ("logo_16_565.bmp", "rose_16_565_v5.bmp", "logo_8.bmp")]
        for name in cases:
            src = sample(name) if os.sep not in name else name
            bmp = Bmp(read(src))
            packed = self.path(os.path.basename(name) + ".tvr")
            self.ok("compress", src, packed)
            for given in (src, packed):
                out = self.path("out.png")
                r = self.ok("export", "-f", given, out)
                self.assertIn("lossless", r.text)
                png = Png(read(out))
                self.assertEqual((png.width, png.height), (bmp.width, bmp.height), name)
                if bmp.bits == 8:
                    self.assertEqual(png.colour, 3, name)
                    bgrx = bmp.data[14 + bmp.infosize:bmp.offbits]
                    entries = len(png.palette()) // 3
                    self.assertEqual(png.palette(), b"".join(bytes((bgrx[4 * i + 2], bgrx[4 * i + 1], bgrx[4 * i]))
                                                             for i in range(entries)), name)
                    self.assertEqual(png.rows, list(reversed(bmp.rows())), name)
                    continue
                self.assertEqual(png.colour, 2, name)
                want, bits = bmp_rgb_rows(bmp)
                if bits is None:
                    self.assertEqual(png.rows, want, name)
                    self.assertNotIn("sBIT", png.chunks, name)
                    continue
                # Widened channels: the stored value is in the top bits, and
                # the sBIT chunk says how many there are.
                self.assertEqual(tuple(png.chunks["sBIT"]), tuple(bits), name)
                got = [bytes(v >> (8 - bits[i % 3]) for i, v in enumerate(r)) for r in png.rows]
                self.assertEqual(got, want, name)
                # ... and repeated below them, so that full scale is 255.
                widened = {(v, bits[i % 3]) for r in png.rows for i, v in enumerate(r)}
                for v, n in widened:
                    top = v >> (8 - n)
                    self.assertEqual(v, ((top << n | top) << n | top) >> (3 * n - 8), (name, v, n))

    def test_movie_becomes_gif_with_every_colour_kept(self):
        frames = square_frames(5)
        movie = self.movie("sq", frames)
        out = self.path("sq.gif")
        r = self.ok("export", "--fps", "3", movie, out)
        self.assertIn("every colour kept", r.text)
        shown, delays = gif_frames(out)
        self.assertEqual(len(shown), 5)
        for k, data in enumerate(frames):
            self.assertTrue(shown[k] == frame_rgb(Bmp(data)), "frame %d differs" % k)
        self.assertEqual(delays, [33, 34, 33, 33, 34])  # 3 fps: the total stays 5/3 s

    def test_8_bit_series_keeps_its_palette_in_gif(self):
        fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "series8")
        movie = self.path("walk8.tvm")
        self.ok("build-movie", os.path.join(fixtures, "walk"), movie)
        out = self.path("walk8.gif")
        self.ok("export", movie, out)
        shown, delays = gif_frames(out)
        self.assertEqual(delays, [10] * 6)  # 10 fps by default
        for k in range(6):
            want = frame_rgb(Bmp(read(os.path.join(fixtures, "walk%d.BMP" % (k + 1)))))
            self.assertTrue(shown[k] == want, "frame %d differs" % k)

    def test_only_frames_of_more_than_256_colours_are_quantised(self):
        frames = gradient_frames(3)
        movie = self.movie("grad", frames)
        out = self.path("grad.gif")
        r = self.ok("export", movie, out)
        self.assertIn("3 frames reduced to 256 colours", r.text)
        shown, _ = gif_frames(out)
        for k, data in enumerate(frames):
            want = frame_rgb(Bmp(data))
            got = shown[k]
            self.assertLessEqual(len({got[i:i + 3] for i in range(0, len(got), 3)}), 256)
            err = sum(abs(a - b) for a, b in zip(got, want)) / len(want)
            self.assertLess(err, 12, "frame %d: mean error %.1f" % (k, err))

    def test_movie_to_a_folder_of_png_frames(self):
        movie = self.path("ball.tvm")
        self.ok("build-movie", os.path.join(os.environ["TAVREL_SAMPLES"], "anim", "ball"), movie)
        for target in (self.path("pngs") + os.sep, self.path("made")):
            if not target.endswith(os.sep):
                os.mkdir(target)  # an existing folder needs no slash
            r = self.ok("export", movie, target)
            self.assertIn("ball1.png .. ", r.text)
            names = sorted(os.listdir(target))
            self.assertEqual(names, ["ball%d.png" % i for i in range(1, 9)])
            for i in range(1, 9):
                png = Png(read(os.path.join(target, "ball%d.png" % i)))
                bmp = Bmp(read(os.path.join(os.environ["TAVREL_SAMPLES"], "anim", "ball%d.BMP" % i)))
                self.assertEqual(png.rows, bmp_rgb_rows(bmp)[0], "ball%d" % i)
        # No clobbering: one existing frame stops the export before any is written.
        again = self.path("again")
        os.mkdir(again)
        self.write(os.path.join("again", "ball5.png"), b"mine")
        r = run("export", movie, again + os.sep)
        self.assertEqual(r.rc, 1, r)
        self.assertIn("ball5.png", r.err)
        self.assertEqual(os.listdir(again), ["ball5.png"])
        self.assertEqual(read(os.path.join(again, "ball5.png")), b"mine")

    def test_errors(self):
        movie = self.movie("sq", square_frames(3))
        bmp = sample("rose_8.bmp")
        for args in (["export", movie, self.path("x.png")], ["export", bmp, self.path("x.gif")],
                     ["export", movie, self.path("x.gif"), "--fps", "0"]):
            r = run(*args)
            self.assertEqual(r.rc, 2, r)
            self.assertIn("--help", r.err)
        # A coded frame whose codes are cut short: named, and nothing written.
        data = bytearray(read(movie))
        h = Bmp(data)
        size, offset = struct.unpack_from("<II", data, h.offbits + 4 + 8 * 2)
        struct.pack_into("<I", data, h.offbits + 4 + 8 * 2, (size & 0x7FFFFFFF) - 1)
        bad = self.write("bad.tvm", bytes(data))
        r = run("export", bad, self.path("bad.gif"))
        self.assertFails(r, bad, "frame 2 does not decode")
        self.assertFalse(os.path.exists(self.path("bad.gif")))
        self.assertNoLeftovers()


# ---- verify ------------------------------------------------------------------

class Verify(OutputCase):
    def test_sound_files_pass(self):
        movie = self.movie("sq", square_frames(4))
        packed = self.path("logo.tvr")
        self.ok("compress", sample("logo_16.bmp"), packed)
        plain = self.path("rose.tvr")
        self.ok("compress", sample("rose_8.bmp"), plain)  # a plain copy
        r = self.ok("verify", movie, packed, plain)
        lines = r.text.strip().split("\n")
        self.assertEqual(len(lines), 4, r)
        self.assertTrue(lines[0].startswith(movie + ": ok, movie, 4 frames"), r)
        self.assertTrue(lines[1].startswith(packed + ": ok, compressed bitmap"), r)
        self.assertTrue(lines[2].startswith(plain + ": ok, bitmap (not coded)"), r)
        self.assertEqual(lines[3], "total: 3 sound, 0 damaged")

    def test_each_damaged_file_is_named_with_what_is_wrong(self):
        self.ok("compress", sample("logo_16.bmp"), self.path("logo.tvr"))
        packed = read(self.path("logo.tvr"))
        movie = read(self.movie("sq", square_frames(4)))
        h = Bmp(movie)
        entry = lambda k: h.offbits + 4 + 8 * k  # noqa: E731

        def frame_length(data, k, delta):
            data = bytearray(data)
            size, = struct.unpack_from("<I", data, entry(k))
            struct.pack_into("<I", data, entry(k), size + delta)
            return bytes(data)

        def flipped_end(data):
            # The last byte of frame 0 (the end marker of its last row).
            data = bytearray(data)
            size, offset = struct.unpack_from("<II", data, entry(0))
            data[offset + (size & 0x7FFFFFFF) - 1] ^= 0xFF
            return bytes(data)

        def patched(data, offset, delta):
            value, = struct.unpack_from("<I", data, offset)
            return data[:offset] + struct.pack("<I", value + delta) + data[offset + 4:]

        cases = {
            "size_field.tvr": (patched(packed, 34, -1), "but biSizeImage says"),
            # The last row's code cut short, with both sizes telling the same.
            "code_cut.tvr": (patched(patched(packed, 2, -1), 34, -1)[:-1], "do not end where biSizeImage"),
            "cut.tvr": (packed[:-10], "truncated"),
            "tail.tvr": (packed + b"\0\0", "file has %d bytes but its header says %d" % (len(packed) + 2,
                                                                                        len(packed))),
            "frame_short.tvm": (frame_length(movie, 3, -1), "frame 2 starts at"),
            "frame_end.tvm": (flipped_end(movie), "frame 0 does not decode"),
            "index.tvm": (movie[:h.offbits + 100], "truncated"),
        }
        good = self.path("good.tvr")
        with open(good, "wb") as f:
            f.write(packed)
        paths = [self.write(name, data) for name, (data, _) in cases.items()]
        r = run("verify", good, *paths)
        self.assertEqual(r.rc, 1, r)
        lines = r.err_lines()
        self.assertEqual(len(lines), len(cases), r)
        for line, path, (_, reason) in zip(lines, paths, cases.values()):
            self.assertTrue(line.startswith("tavrel: %s: " % path), line)
            self.assertIn(reason, line)
        self.assertIn(good + ": ok", r.text)
        self.assertIn("total: 1 sound, %d damaged" % len(cases), r.text)

    def test_compress_and_build_movie_verify_what_they_wrote(self):
        r = self.ok("compress", "--verify", sample("wizard_24.bmp"), self.path("w.tvr"))
        self.assertIn("coded, verified", r.text)
        r = self.ok("compress", "--verify", sample("rose_8.bmp"), self.path("r.tvr"))
        self.assertIn("plain copy (coding does not pay), verified", r.text)
        r = self.ok("compress", "--verify", "-o", self.path("batch"), sample("logo_16.bmp"), sample("rose_8.bmp"))
        self.assertEqual(r.text.count("verified"), 2)
        base = self.series("sq", square_frames(4))
        r = self.ok("build-movie", "--verify", base, self.path("sq.tvm"))
        self.assertIn("verified", r.text)
        fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
        for depth in ("series8", "series16"):
            r = self.ok("build-movie", "--verify", os.path.join(fixtures, depth, "walk"), self.path(depth + ".tvm"))
            self.assertIn("verified", r.text)


# ---- embed -------------------------------------------------------------------

PROBE = r"""
#include <stdio.h>
#include <stdint.h>
#include "%s"
static int dump(const unsigned char* p, size_t n, const char* name)
{
    if (((uintptr_t)p) %% 4 != 0) {
        fprintf(stderr, "%%s is not aligned to 4 bytes\n", name);
        return 1;
    }
    printf("%%s %%u\n", name, (unsigned)n);
    return fwrite(p, 1, n, stdout) == n ? 0 : 1;
}
int main(void)
{
    int bad = 0;
%s
    return bad;
}
"""


def compilers():
    """(name, command) of every C and C++ compiler found, strict and warning-clean."""
    found = []
    strict = ["-Wall", "-Wextra", "-Wpedantic", "-Werror"]
    for cc, std in (("gcc", "c99"), ("clang", "c99"), ("gcc", "c11")):
        if shutil.which(cc):
            found.append(("%s -std=%s" % (cc, std), [cc, "-std=" + std] + strict +
                          ["-Wunused-const-variable=2" if cc == "gcc" else "-Wunused-const-variable",
                           "-Wcast-align", "-Wshadow"]))
    for cxx, std in (("g++", "c++98"), ("g++", "c++11"), ("g++", "c++17"), ("clang++", "c++20")):
        if shutil.which(cxx):
            found.append(("%s -std=%s" % (cxx, std), [cxx, "-std=" + std, "-x", "c++"] + strict +
                          ["-Wunused-const-variable=2" if cxx == "g++" else "-Wunused-const-variable",
                           "-Wshadow"]))
    if shutil.which("clang++"):
        found.append(("clang++ -Weverything", ["clang++", "-std=c++17", "-x", "c++", "-Weverything", "-Werror",
                                               "-Wno-unknown-warning-option", "-Wno-c++98-compat",
                                               "-Wno-old-style-cast", "-Wno-unsafe-buffer-usage"]))
    if shutil.which("clang"):
        found.append(("clang -Weverything", ["clang", "-std=c99", "-Weverything", "-Werror",
                                             "-Wno-unknown-warning-option", "-Wno-declaration-after-statement",
                                             "-Wno-unsafe-buffer-usage"]))
    return found


class Embed(OutputCase):
    def probe(self, header, names, cflags):
        dumps = "\n".join("    bad |= dump(%s, sizeof %s, \"%s\");" % (n, n, n) for n in names) or "    (void)dump;"
        src = self.write("probe.c", (PROBE % (os.path.basename(header), dumps)).encode())
        exe = self.path("probe")
        build = subprocess.run(cflags + ["-I", os.path.dirname(header), src, "-o", exe], capture_output=True,
                               text=True)
        self.assertEqual(build.returncode, 0, "%s:\n%s" % (" ".join(cflags), build.stderr))
        out = subprocess.run([exe], capture_output=True, check=True).stdout
        arrays = {}
        while out:
            line, out = out.split(b"\n", 1)
            name, size = line.decode().split()
            arrays[name], out = out[:int(size)], out[int(size):]
        return arrays

    def test_header_compiles_everywhere_and_holds_the_bytes(self):
        packed = self.path("logo-16.tvr")
        self.ok("compress", sample("logo_16.bmp"), packed)
        movie = self.movie("sq", square_frames(3))
        odd = self.write("3d.bin", bytes(range(256)) * 3 + b"\x01")  # not a multiple of 4 or of a line
        header = self.path("res.h")
        r = self.ok("embed", packed, movie, odd, "-o", header)
        self.assertIn("3 arrays (logo_16_tvr, sq_tvm, file_3d_bin)", r.text)
        text = read(header).decode()
        self.assertIn("static const unsigned char logo_16_tvr[%d] = {" % os.path.getsize(packed), text)
        self.assertIn("/* logo-16.tvr: compressed bitmap, %d bytes, 320x240 16-bit */" % os.path.getsize(packed),
                      text)
        self.assertRegex(text, r"/\* sq.tvm: movie, \d+ bytes, 24x16 24-bit, 3 frames \*/")
        self.assertIn("/* 3d.bin: data, 769 bytes */", text)
        want = {"logo_16_tvr": read(packed), "sq_tvm": read(movie), "file_3d_bin": read(odd)}
        tried = compilers()
        self.assertTrue(tried, "no C compiler found")
        for name, cflags in tried:
            self.assertEqual(self.probe(header, list(want), cflags), want, name)
            self.assertEqual(self.probe(header, [], cflags), {}, name + ", arrays unused")

    def test_names_and_errors(self):
        src = sample("rose_8.bmp")
        header = self.path("one.h")
        self.ok("embed", src, "--name", "rose", "-o", header)
        self.assertIn("static const unsigned char rose[%d]" % os.path.getsize(src), read(header).decode())
        self.assertEqual(self.probe(header, ["rose"], ["cc", "-std=c99", "-Wall", "-Werror"]), {"rose": read(src)})
        # Standard input and output.
        r = self.ok("embed", "-", "--name", "piped", "-o", "-", stdin=read(src))
        self.assertIn(b"static const unsigned char piped[%d]" % os.path.getsize(src), r.out)

        # --name-from: the array named after another file's stem, by the rule
        # of names made from file names (what tavrel_add_resources relies on).
        for source, name in (("3d.png", "file_3d"), ("art/logo-16.png", "logo_16"), ("int.png", "int_data"),
                             ("_x.png", "file__x"), ("a.b.bmp", "a_b")):
            r = self.ok("embed", src, "--name-from", source, "-o", "-")
            self.assertIn(b"static const unsigned char %s[" % name.encode(), r.out, source)

        empty = self.write("empty.bin", b"")
        twin = self.write(os.path.join("sub", "rose_8.bmp"), read(src))
        usage = [["embed", src, "--name", "x", "--name-from", "x.png", "-o", self.path("a.h")],
                 ["embed", src, src, "--name-from", "x.png", "-o", self.path("a.h")],
                 ["embed", src, "--name", "int", "-o", self.path("a.h")],
                 ["embed", src, "--name", "9lives", "-o", self.path("a.h")],
                 ["embed", src, src, "--name", "x", "-o", self.path("a.h")],
                 ["embed", src, twin, "-o", self.path("a.h")],
                 ["embed", src]]
        for args in usage:
            r = run(*args)
            self.assertEqual(r.rc, 2, "%s: %r" % (args, r))
        self.assertFails(run("embed", empty, "-o", self.path("a.h")), empty, "empty file")
        r = run("embed", src, "-o", header)
        self.assertFails(r, header, "exists")
        self.assertFalse(os.path.exists(self.path("a.h")))
        self.assertNoLeftovers()


# ---- names ------------------------------------------------------------------

class Names(OutputCase):
    def test_outputs_named_after_inputs(self):
        src = read(sample("logo_16.bmp"))
        cases = [
            # (command line, files made from the input "logo.bmp" in the work folder)
            (["compress", "logo.bmp"], ["logo.tvr"]),
            (["compress", "logo.bmp", "--suffix", ".res"], ["logo.res"]),
            (["compress", "-o", "packed", "logo.bmp", "plain"], ["packed/logo.tvr", "packed/plain.tvr"]),
            (["compress", "-o", "packed", "--suffix", ".bin", "logo.bmp"], ["packed/logo.bin"]),
        ]
        for args, made in cases:
            work = tempfile.mkdtemp(dir=self.dir)
            for name in ("logo.bmp", "plain"):
                with open(os.path.join(work, name), "wb") as f:
                    f.write(src)
            self.ok(*args, cwd=work)
            for m in made:
                self.assertTrue(os.path.exists(os.path.join(work, m)), (args, m))
            back = made[0]
            self.ok("decompress", "-f", back, cwd=work)  # logo.bmp is there already
            self.assertEqual(read(os.path.join(work, os.path.splitext(back)[0] + ".bmp")), src, args)
            self.ok("decompress", "-o", "unpacked", *made, cwd=work)
            for m in made:
                name = os.path.splitext(os.path.basename(m))[0] + ".bmp"
                self.assertEqual(read(os.path.join(work, "unpacked", name)), src, (args, m))

    def test_no_clobbering_and_refusals(self):
        logo = self.write("logo.bmp", read(sample("logo_16.bmp")))
        self.write("logo.tvr", b"precious")
        r = run("compress", logo)
        self.assertFails(r, self.path("logo.tvr"), "already exists")
        self.assertEqual(read(self.path("logo.tvr")), b"precious")
        self.ok("compress", "-f", logo)
        self.assertEqual(read(self.path("logo.tvr"))[:2], b"BM")
        plain = self.write("rose.bmp", read(sample("rose_8.bmp")))
        usage = [["decompress", plain],                      # would write over itself
                 ["decompress", "-f", "-o", self.dir, plain],  # the same, in batch mode
                 ["compress", "-"],                          # no name to go by
                 ["compress", logo, self.path("x"), "--suffix", ".x"],
                 ["compress", logo, "--suffix", "tvr"],
                 ["compress", logo, "--suffix", "./x"]]
        for args in usage:
            r = run(*args)
            self.assertEqual(r.rc, 2, "%s: %r" % (args, r))
        self.assertEqual(read(plain), read(sample("rose_8.bmp")))


# ---- JSON ---------------------------------------------------------------------

class Json(OutputCase):
    def report(self, *args, rc=0, **kw):
        r = run(*args, **kw)
        self.assertEqual(r.rc, rc, r)
        return json.loads(r.out)

    def test_every_command_reports_in_json_before_or_after_its_name(self):
        logo, rose = sample("logo_16.bmp"), sample("rose_8.bmp")
        base = self.series("sq", square_frames(3))
        movie = self.path("sq.tvm")
        packed = self.path("logo.tvr")
        os.mkdir(self.path("x"))
        runs = [
            (["compress", logo, packed], {"file": logo, "output": packed, "kind": "compressed bitmap",
                                           "coded": True, "width": 320, "height": 240, "depth": 16,
                                           "size": 153654}),
            (["decompress", packed, self.path("logo.bmp")], {"file": packed, "kind": "compressed bitmap",
                                                            "output_size": 153654}),
            (["build-movie", base, movie], {"file": movie, "kind": "movie", "frame_count": 3, "raw_frames": 0,
                                            "depth": 24, "verified": False}),
            (["extract-movie", movie, self.path("x", "sq")],
             {"file": movie, "frame_count": 3, "outputs": [self.path("x", "sq%d.BMP" % i) for i in (1, 2, 3)]}),
            (["extract-frame", movie, "2", self.path("f.bmp")], {"file": movie, "index": 2, "stored": "coded"}),
            (["verify", movie], {"file": movie, "ok": True, "kind": "movie", "frame_count": 3}),
            (["info", rose], {"file": rose, "kind": "bitmap", "depth": 8, "size": 13958}),
            (["export", movie, self.path("sq.gif")], {"file": movie, "format": "gif", "fps": 10,
                                                     "quantised_frames": 0}),
            (["embed", rose, "-o", self.path("r.h")], {"file": rose, "name": "rose_8_bmp", "size": 13958}),
        ]
        if not os.environ.get("TAVREL_CAN_EXPORT"):
            runs = [r for r in runs if r[0][0] != "export"]
        for args, want in runs:
            for place in ("before", "after"):
                line = ["--json"] + args if place == "before" else args[:1] + ["--json"] + args[1:]
                report = self.report("-f", *line)
                self.assertEqual(len(report), 1, (line, report))
                got = {k: report[0].get(k) for k in want}
                self.assertEqual(got, want, line)
        self.assertTrue(self.ok("--json", "help").text.rstrip().endswith("wrong command line."))  # text only
        compressed = self.report("--json", "-f", "compress", "--verify", logo, packed)[0]
        self.assertEqual(compressed["output_size"], os.path.getsize(packed))
        self.assertAlmostEqual(compressed["ratio"], os.path.getsize(packed) / 153654, places=3)
        self.assertTrue(compressed["verified"])

    def test_failures_are_entries_with_an_error(self):
        bad = self.write("bad.bmp", b"plain text, no image of any kind, but long enough to have headers")
        logo = sample("logo_16.bmp")
        r = run("--json", "compress", "-o", self.path("out"), logo, bad)
        self.assertEqual(r.rc, 1, r)
        report = json.loads(r.out)
        self.assertEqual([e["file"] for e in report], [logo, bad])
        self.assertNotIn("error", report[0])
        self.assertTrue(report[1]["error"])
        self.assertEqual(r.err_lines(), ["tavrel: %s: %s" % (bad, report[1]["error"])])  # still on stderr
        for args in (["build-movie", self.path("none"), self.path("m.tvm")], ["verify", bad],
                     ["extract-frame", bad, "0", self.path("f.bmp")], ["info", bad]):
            report = self.report("--json", *args, rc=1)
            self.assertEqual(len(report), 1, args)
            self.assertIn("error", report[0], args)

    def test_data_on_standard_output_sends_the_report_to_standard_error(self):
        r = run("--json", "compress", "-", "-", stdin=read(sample("logo_16.bmp")))
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out[:2], b"BM")
        self.assertEqual(json.loads(r.err)[0]["output"], "(standard output)")


class InfoChanges(OutputCase):
    def test_changed_pixels_per_frame(self):
        frames = square_frames(4)
        movie = self.movie("sq", frames)
        pixels = [[Bmp(f).rows()[y][x * 3:x * 3 + 3] for y in range(16) for x in range(24)] for f in frames]
        want = [24 * 16] + [sum(a != b for a, b in zip(pixels[k], pixels[k - 1])) for k in range(1, 4)]
        self.assertEqual(want[1:], [12, 12, 12])  # the square moves one pixel a frame
        text = self.ok("info", movie).text
        rows = re.findall(r"^ +(\d+)  (?:coded|raw) +\d+ +\d+ +(\d+)$", text, re.M)
        self.assertEqual([int(c) for _, c in rows], want)
        report = json.loads(self.ok("info", "--json", movie).out)
        self.assertEqual([f["changed"] for f in report[0]["frames"]], want)
        # A frame that does not decode: counted up to it, and the problem told.
        data = bytearray(read(movie))
        h = Bmp(data)
        size, offset = struct.unpack_from("<II", data, h.offbits + 4 + 8 * 2)
        data[offset + (size & 0x7FFFFFFF) - 1] ^= 0xFF
        bad = self.write("bad.tvm", bytes(data))
        report = json.loads(self.ok("info", "--json", bad).out)
        self.assertEqual([f.get("changed") for f in report[0]["frames"]], want[:2] + [None, None])
        self.assertEqual(report[0]["problem"], "frame 2 does not decode")


# ---- manual page and completion --------------------------------------------

class HelpFiles(OutputCase):
    def test_manual_page_holds_every_help_page(self):
        man = self.ok("help", "--man").text
        if HELP_FILES:
            self.assertEqual(read(os.path.join(HELP_FILES, "tavrel.1")).decode(), man)
        commands = re.findall(r"^  ([a-z-]+)\s+\S", self.ok("--help").text.split("Subcommands:")[1], re.M)
        self.assertIn("export", commands)
        plain = man
        for escape in ("\\fB", "\\fR", "\\fI", "\\&"):
            plain = plain.replace(escape, "")
        plain = plain.replace("\\-", "-")
        for command in commands:
            self.assertIn('.SS "tavrel %s ' % command, plain)
            page = self.ok(command, "--help").text
            for option in re.findall(r"^\s+(-\w|--[\w-]+)", page, re.M):
                self.assertRegex(plain, r"\.SS \"tavrel %s [^\0]*?%s" % (re.escape(command), re.escape(option)))
            footer = page.rstrip("\n").split("\n\n")[-1]
            for line in footer.split("\n"):
                self.assertIn(line, plain, command)
        if shutil.which("groff"):
            check = subprocess.run(["groff", "-man", "-ww", "-z"], input=man, capture_output=True, text=True)
            self.assertEqual((check.returncode, check.stderr), (0, ""))

    def test_bash_completion(self):
        if not shutil.which("bash"):
            self.skipTest("no bash")
        script = self.write("tavrel.bash", self.ok("help", "--bash-completion").out)
        os.mkdir(self.path("folder"))
        self.write("file.tvr", b"x")

        def complete(line):
            words = line.split(" ")
            prog = ("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _tavrel; printf '%%s\\n' \"${COMPREPLY[@]}\""
                    % (script, " ".join("'%s'" % w for w in words), len(words) - 1))
            out = subprocess.run(["bash", "-c", prog], capture_output=True, text=True, cwd=self.dir)
            self.assertEqual(out.stderr, "")
            return sorted(w for w in out.stdout.split("\n") if w)

        self.assertEqual(complete("tavrel ex"), ["export", "extract-frame", "extract-movie"])
        self.assertEqual(complete("tavrel help ve"), ["verify"])
        self.assertEqual(complete("tavrel export --f"), ["--force", "--fps"])
        self.assertEqual(complete("tavrel -q build-movie --veri"), ["--verify"])
        self.assertEqual(complete("tavrel compress -o "), ["folder"])
        self.assertEqual(complete("tavrel verify fi"), ["file.tvr"])
        # The values of options: their set, nothing for a number or a colour, files for OUT only.
        for line, want in [("tavrel compress --depth ", ["16", "24", "8"]),
                           ("tavrel compress --dither o", ["ordered"]),
                           ("tavrel build-movie --key a", ["auto"]),
                           ("tavrel build-movie --depth 1", ["16"]),
                           ("tavrel compress -j ", []),
                           ("tavrel export --fps ", []),
                           ("tavrel compress --background ", []),
                           ("tavrel embed -o fi", ["file.tvr"]),
                           ("tavrel compress --depth 8 fi", ["file.tvr"])]:
            self.assertEqual(complete(line), want, line)


if __name__ == "__main__":
    unittest.main(verbosity=2)
