#!/usr/bin/env python3
"""End-to-end tests of what `verify` checks: the structure of a file alone
(the format has no checksum), its pixels against the images it was made from
with --source, and movies whose frame index is damaged, as every command
that reads a movie sees them.

    TAVREL_TOOL=path/to/tavrel python3 verify_source_test.py [ClassName]
"""
import json
import os
import re
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import TOOL, Bmp, ToolCase, make_bmp, read, run, run_tool  # noqa: E402

NO_CHECKSUM = "structure sound: every row decodes; the format has no checksum"
WIDTH, HEIGHT = 32, 8
LITERAL_ROW = 2  # stored rows count from the bottom: this is y = 5 from the top


def reads_png():
    p = run_tool([TOOL, "--version"], capture_output=True, timeout=120)
    return b"libspng" in p.stdout


def png(width, height, rows):
    """An 8-bit RGBA PNG; `rows` holds each row's RGBA bytes, top row first."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# Per depth: four distinct pixels that the row code stores as a literal,
# the background pixel, the byte that overwrites the second literal pixel's
# first byte, and how the tool names that pixel before and after.
DEPTHS = {
    8: ([b"\x0a", b"\x14", b"\x1e", b"\x28"], b"\xc8", 0x63, "index 20 (#141414)", "index 99 (#636363)"),
    16: ([b"\x00\x7c", b"\xe0\x03", b"\x1f\x00", b"\xff\x7f"], b"\x00\x00", 0xff,
         "#00FF00 (0x03E0)", "#00FFFF (0x03FF)"),
    24: ([b"\x11\x22\x33", b"\x44\x55\x66", b"\x77\x88\x99", b"\xaa\xbb\xcc"], b"\x80\x80\x80", 0x40,
         "#665544", "#665540"),
}


def literal_image(bits):
    """A bitmap of long runs but for four distinct pixels at the start of one row."""
    literal, background, _, _, _ = DEPTHS[bits]
    rows = [background * WIDTH for _ in range(HEIGHT)]
    rows[LITERAL_ROW] = b"".join(literal) + background * (WIDTH - 4)
    return make_bmp(WIDTH, HEIGHT, bits, rows)


def tampered(packed, bits):
    """`packed` with the second pixel of the literal overwritten in place."""
    literal, _, value, _, _ = DEPTHS[bits]
    at = packed.find(b"".join(literal))
    assert at > 0 and packed.find(b"".join(literal), at + 1) < 0, "the literal is not in the code once"
    data = bytearray(packed)
    data[at + len(literal[0])] = value
    return bytes(data)


class Case(ToolCase):
    def fails(self, r, file, reason):
        self.assertEqual(r.rc, 1, r)
        lines = r.err_lines()
        self.assertEqual(len(lines), 1, r)
        self.assertTrue(lines[0].startswith("tavrel: %s: " % file), r)
        self.assertIn(reason, lines[0])
        return lines[0]

    def json_entry(self, *args):
        r = run("--json", "verify", *args)
        entries = json.loads(r.text)
        self.assertEqual(len(entries), 1, r)
        return r.rc, entries[0]


class Tampering(Case):
    def test_overwritten_literal_passes_alone_and_is_named_against_its_source(self):
        for bits, (_, _, _, was, now) in DEPTHS.items():
            with self.subTest(bits=bits):
                source = self.write("lit%d.bmp" % bits, literal_image(bits))
                packed = self.path("lit%d.tvr" % bits)
                r = self.ok("--json", "compress", source, packed)
                self.assertTrue(json.loads(r.text)[0]["coded"], r)
                # The clean file: sound alone and against its source.
                r = self.ok("verify", packed)
                self.assertIn(NO_CHECKSUM, r.text)
                r = self.ok("verify", packed, "--source", source)
                self.assertIn("every row decodes; pixels equal those of %s" % source, r.text)
                self.assertNotIn("checksum", r.text)
                bad = self.write("bad%d.tvr" % bits, tampered(read(packed), bits))
                r = self.ok("verify", bad)
                self.assertIn(bad + ": ok, compressed bitmap", r.text)
                self.assertIn(NO_CHECKSUM, r.text)
                r = run("verify", bad, "--source", source)
                self.fails(r, bad, "pixel x=1, y=5 (counted from the top-left) is %s, but %s in %s" %
                           (now, was, source))
                self.assertEqual(r.out, b"")

    def test_json_says_what_was_checked_and_where_pixels_differ(self):
        source = self.write("lit.bmp", literal_image(24))
        packed = self.path("lit.tvr")
        self.ok("compress", source, packed)
        rc, entry = self.json_entry(packed)
        self.assertEqual((rc, entry["ok"], entry["checked"]), (0, True, "structure"))
        self.assertNotIn("pixels_match", entry)
        rc, entry = self.json_entry(packed, "--source", source)
        self.assertEqual((rc, entry["checked"], entry["sources"], entry["pixels_match"]),
                         (0, "pixels", [source], True))
        bad = self.write("bad.tvr", tampered(read(packed), 24))
        rc, entry = self.json_entry(bad, "--source", source)
        self.assertEqual((rc, entry["file"], entry["ok"], entry["pixels_match"]), (1, bad, False, False))
        self.assertEqual(entry["difference"], {"x": 1, "y": 5, "value": "#665540", "source": source,
                                               "source_value": "#665544"})
        self.assertIn("pixel x=1, y=5", entry["error"])

    def test_samples_and_plain_copies_match_their_sources(self):
        from tool_test import sample
        for name in ("rose_8.bmp", "logo_16.bmp", "wizard_24.bmp"):
            with self.subTest(name=name):
                packed = self.path(name + ".tvr")
                self.ok("compress", sample(name), packed)
                r = self.ok("verify", packed, "--source", sample(name))
                self.assertIn("pixels equal those of " + sample(name), r.text)
                # Another image of the same size and depth differs in some pixel.
                other = bytearray(read(sample(name)))
                other[-5] ^= 0x55
                r = run("verify", packed, "--source", self.write("other.bmp", bytes(other)))
                self.fails(r, packed, "(counted from the top-left) is ")

    def test_command_lines_that_make_no_sense_are_refused(self):
        source = self.write("lit.bmp", literal_image(8))
        packed = self.path("lit.tvr")
        self.ok("compress", source, packed)
        cases = [
            (["verify", packed, packed, "--source", source], "give one FILE"),
            (["verify", packed, "--depth", "16"], "give --source IMAGE"),
            (["verify", packed, "--source", source, "--source", source], "give one --source IMAGE"),
            (["verify", packed, "--source", source, "--rgb555", "--depth", "24"], "--rgb555"),
            (["verify", "-", "--source", "-"], "standard input"),
        ]
        for args, reason in cases:
            with self.subTest(args=args[2:]):
                r = run(*args)
                self.assertEqual(r.rc, 2, r)
                self.assertIn(reason, r.err)
        r = run("verify", packed, "--source", self.path("missing.png"))
        self.fails(r, self.path("missing.png"), "no such file")


@unittest.skipUnless(reads_png(), "this build reads no PNG")
class Conversion(Case):
    def setUp(self):
        super().setUp()
        # Red, green and blue stripes with one transparent pixel at x=2, y=1.
        rows = []
        for y in range(4):
            row = bytearray()
            for x in range(6):
                row += bytes(((255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255))[x // 2])
            rows.append(row)
        rows[1][8:12] = bytes((9, 9, 9, 0))
        self.source = self.write("p.png", png(6, 4, rows))

    def test_options_that_change_the_conversion_must_be_given_again(self):
        src = self.source
        cases = [
            # compress options, verify options, expected failure (None: sound)
            ([], [], None),
            (["--depth", "16"], ["--depth", "16"], None),
            (["--depth", "16"], [], "decodes to 6x4 16-bit (5-6-5), but %s as compress converts it "
                                     "is 6x4 24-bit" % src),
            (["--rgb555"], ["--depth", "16"], "16-bit (5-5-5), but %s as compress converts it is 6x4 16-bit "
                                              "(5-6-5)" % src),
            (["--colors", "4"], ["--colors", "4"], None),
            (["--colors", "4"], ["--depth", "8"], None),
            (["--background", "000000"], ["--background", "000000"], None),
            (["--background", "000000"], [], "pixel x=2, y=1 (counted from the top-left) is #000000, "
                                             "but #FFFFFF in %s as compress converts it" % src),
            (["--background", "000000"], ["--background", "102030"], "is #000000, but #102030"),
        ]
        for i, (made, checked, failure) in enumerate(cases):
            with self.subTest(made=made, checked=checked):
                packed = self.path("p%d.tvr" % i)
                self.ok("compress", *made, src, packed)
                r = run("verify", packed, "--source", src, *checked)
                if failure is None:
                    self.assertEqual(r.rc, 0, r)
                    self.assertIn("pixels equal those of %s as compress converts it" % src, r.text)
                else:
                    self.fails(r, packed, failure)

    def test_movie_of_converted_frames(self):
        frames = []
        for k in range(3):
            rows = [bytes(b for x in range(6) for b in (40 * k, 10 * x, 30 * y, 255)) for y in range(4)]
            frames.append(self.write("f%d.png" % k, png(6, 4, rows)))
        movie = self.path("m.tvm")
        self.ok("build-movie", "-o", movie, *frames)
        sources = [a for f in frames for a in ("--source", f)]
        r = self.ok("verify", movie, *sources)
        self.assertIn("pixels of all 3 frames equal those of 3 sources as build-movie converts them", r.text)
        r = run("verify", movie, *sources, "--depth", "16")
        self.fails(r, movie, "frame 0: decodes to 6x4 24-bit, but %s as build-movie converts it is 6x4 16-bit"
                   % frames[0])


class MovieSources(Case):
    def frames(self):
        """Three 24-bit frames of a dot moving right; frame k has it at x = k."""
        out = []
        for k in range(3):
            rows = [b"\x80\x80\x80" * 8 for _ in range(6)]
            rows[4] = b"\x80\x80\x80" * k + b"\x00\x00\xff" + b"\x80\x80\x80" * (7 - k)
            out.append(self.write(os.path.join("s", "dot%d.BMP" % (k + 1)), make_bmp(8, 6, 24, rows)))
        return out

    def test_frames_in_order_match_and_others_are_named(self):
        files = self.frames()
        movie = self.path("dot.tvm")
        self.ok("build-movie", self.path("s", "dot"), movie)
        sources = lambda names: [a for f in names for a in ("--source", f)]  # noqa: E731
        r = self.ok("verify", movie, *sources(files))
        self.assertIn("structure sound: every frame decodes; pixels of all 3 frames equal those of 3 sources",
                      r.text)
        r = self.ok("verify", movie)
        self.assertIn("structure sound: every frame decodes; the format has no checksum", r.text)
        # Frames 1 and 2 given the other way round: the dot of frame 1 is at
        # x = 1, y = 1, where the wrong source has background.
        r = run("verify", movie, *sources([files[0], files[2], files[1]]))
        self.fails(r, movie, "frame 1: pixel x=1, y=1 (counted from the top-left) is #FF0000, but #808080 in %s"
                   % files[2])
        rc, entry = self.json_entry(movie, *sources([files[0], files[2], files[1]]))
        self.assertEqual((rc, entry["difference"]["frame"], entry["difference"]["x"]), (1, 1, 1))
        r = run("verify", movie, *sources(files[:2]))
        self.fails(r, movie, "holds 3 frames, but the sources give 2")


# ---- damaged frame indexes -------------------------------------------------

def index_entries(movie):
    h = Bmp(movie)
    count, = struct.unpack_from("<I", movie, h.offbits)
    return h, [struct.unpack_from("<II", movie, h.offbits + 4 + 8 * k) for k in range(count)]


def with_entries(movie, entries, data):
    """A movie with the headers of `movie`, the index `entries` (size word,
    offset relative to the first byte after the index) and frame data `data`."""
    h = Bmp(movie)
    start = h.offbits + 4 + 8 * len(entries) + 784
    index = struct.pack("<I", len(entries)) + b"".join(struct.pack("<II", s, start + o) for s, o in entries)
    out = bytearray(movie[:h.offbits] + index + bytes(784) + data)
    struct.pack_into("<I", out, 2, len(out))
    return bytes(out)


class MovieIndex(Case):
    STARTS = r"damaged movie: frame \d+ starts at \d+ instead of \d+"

    def damaged_movies(self):
        """name -> (movie, the reason every command gives)"""
        rows = lambda k: [bytes((40 * k + x + y) % 256 for x in range(16 * 3)) for y in range(8)]  # noqa: E731
        for k in range(3):
            self.write(os.path.join("s", "f%d.BMP" % (k + 1)), make_bmp(16, 8, 24, rows(k)))
        good = self.path("good.tvm")
        self.ok("build-movie", self.path("s", "f"), good)
        movie = read(good)
        h, entries = index_entries(movie)
        start = h.offbits + 4 + 8 * len(entries) + 784
        data = movie[start:]
        (s0, o0), (s1, o1), (s2, o2) = [(s, o - start) for s, o in entries]
        frame0 = data[o0:o0 + (s0 & 0x7FFFFFFF)]
        return {
            # Frame 1 starts a byte early, inside frame 2's data.
            "overlap": (with_entries(movie, [(s0, o0), (s1, o1 - 1), (s2, o2)], data), self.STARTS),
            # Frames 0 and 2 swap places: the data stand first frame first.
            "out_of_order": (with_entries(movie, [(s2, o2), (s1, o1), (s0, o0)], data), self.STARTS),
            # Every entry of a full index on one frame's data.
            "one_frame": (with_entries(movie, [(s0, 0)] * 65535, frame0), self.STARTS),
            # Coded frames of no bytes would all share one place.
            "empty_frames": (with_entries(movie, [(s0, 0)] + [(0, len(frame0))] * 65534, frame0),
                             r"damaged movie: coded frame 1 holds no bytes, not even the end markers of its "
                             r"rows"),
        }

    def test_every_command_refuses_a_damaged_index_with_the_same_reason(self):
        for name, (movie, reason) in self.damaged_movies().items():
            with self.subTest(movie=name):
                path = self.write(name + ".tvm", movie)
                last = len(index_entries(movie)[1]) - 1
                reasons = []
                r = run("verify", path)
                reasons.append(re.search(reason, self.fails(r, path, "damaged movie: ")).group(0))
                out = self.path(name + ".bmp")
                r = run("extract-frame", path, last, out)
                reasons.append(re.search(reason, self.fails(r, path, "damaged movie: ")).group(0))
                self.assertFalse(os.path.exists(out))
                os.makedirs(self.path(name))
                r = run("extract-movie", path, self.path(name, "x"))
                reasons.append(re.search(reason, self.fails(r, path, "damaged movie: ")).group(0))
                self.assertEqual(os.listdir(self.path(name)), [])
                r = self.ok("info", path)
                self.assertIn("not usable: damaged movie: ", r.text)
                self.assertNotIn("changed", r.text)  # no frame table
                reasons.append(re.search(reason, r.text).group(0))
                self.assertEqual(len(set(reasons)), 1, reasons)

    def test_a_sound_movie_still_reads(self):
        self.damaged_movies()
        good = self.path("good.tvm")
        self.assertNotIn("not usable", self.ok("info", good).text)
        self.ok("extract-frame", good, 2, self.path("f3.bmp"))
        self.ok("extract-movie", good, self.path("out", "f"))
        self.assertSameImage(self.path("out", "f3.BMP"), self.path("s", "f3.BMP"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:2])
