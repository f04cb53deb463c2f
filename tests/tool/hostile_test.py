#!/usr/bin/env python3
"""End-to-end tests of the tool on images from outside made to cost much:
files of a few bytes that claim big images, cut JPEG scans, JPEGs of many
scans, GIFs of many frames. Each is refused (or, a GIF, handled) and the
tool's peak memory stays near what the file holds, not what it claims.
Also what the tool says of the frames of an animated GIF.

    TAVREL_TOOL=path/to/tavrel python3 hostile_test.py [ClassName]
"""
import json
import os
import struct
import subprocess
import sys
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tool_test import RUNNER, TOOL, ToolCase, build_reads, read, run  # noqa: E402

MIB = 1024  # ru_maxrss counts KiB

# Runs a command and prints its exit status and the peak resident memory of
# that command alone (a child of this small process, none before it).
PEAK = ("import resource, subprocess, sys\n"
        "p = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)\n"
        "sys.stderr.buffer.write(p.stdout)\n"
        "print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")


# What the tool itself holds cannot be told in a sanitized build, whose
# allocator keeps what is freed (the build says so), nor under an emulator.
MEASURED = (not RUNNER and "ASAN_OPTIONS" not in os.environ
            and not os.environ.get("TAVREL_MEMORY_UNMEASURED"))


READS = build_reads()


def peak(*args):
    """(exit status, peak KiB, standard output and error) of one run of the tool."""
    p = subprocess.run([sys.executable, "-c", PEAK, TOOL] + [str(a) for a in args], capture_output=True,
                       timeout=120)
    rc, kib = p.stdout.split()
    return int(rc), int(kib), p.stderr.decode(errors="replace")


_baseline = []


def baseline_kib():
    """The peak of a run that reads nothing: what the program itself takes."""
    if not _baseline:
        _baseline.append(peak("--version")[1])
    return _baseline[0]


# ---- crafted files -----------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_claiming(width, height):
    """A PNG whose header claims width x height and whose pixel data are a few bytes."""
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(bytes(64))) + png_chunk(b"IEND", b""))


def rle8_claiming(width, height):
    """A BI_RLE8 bitmap of width x height whose code ends inside row 0."""
    code = bytes([255, 1]) * 400  # runs, never an end of row
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    offbits = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(code), 2835, 2835, 2, 0)
    return b"BM" + struct.pack("<IHHI", offbits + len(code), 0, 0, offbits) + info + palette + code


def gif(width, height, frames, frame_size=1):
    """A GIF screen of width x height with `frames` images of frame_size
    pixels square, each one step further along the top row."""
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0))
    out += bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])  # 4 colours
    out += b"!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    side = frame_size
    # Clear, index 1 for every pixel, end: codes of 3 bits (packed LSB first)
    # suffice for one pixel; bigger frames repeat index 1 as literals, the
    # code width growing as the table does.
    for k in range(frames):
        out += b"!\xf9\x04\x04\x0a\x00\x00\x00"  # 0.1 s, keep the frame
        out += b"," + struct.pack("<HHHHB", (k * side) % max(1, width - side + 1), 0, side, side, 0)
        out += bytes([2]) + lzw_literals(1 + k % 3, side * side)
    out += b";"
    return bytes(out)


def lzw_literals(index, count):
    """GIF LZW sub-blocks (minimum code size 2) coding `count` pixels of
    `index`, each as a literal, with a clear code often enough that the code
    width stays 3 bits."""
    codes = []
    for i in range(count):
        if i % 2 == 0:
            codes.append(4)  # clear: the next code adds one entry at most
        codes.append(index)
    codes.append(5)  # end
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 255)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 255)
    blocks = bytearray()
    for at in range(0, len(data), 255):
        part = data[at:at + 255]
        blocks += bytes([len(part)]) + part
    return bytes(blocks) + b"\0"


def jpeg_segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def jpeg_head(width, height, sof):
    """SOI, a quantisation table, a one-component frame header and Huffman
    tables of one code each ('0': DC difference 0; '0': end of block), so
    that a block of zeros is coded in a bit or two."""
    return (b"\xff\xd8" + jpeg_segment(0xDB, bytes(1) + bytes([1] * 64))
            + jpeg_segment(sof, struct.pack(">BHHB", 8, height, width, 1) + bytes([1, 0x11, 0]))
            + jpeg_segment(0xC4, bytes([0x00, 1]) + bytes(15) + bytes([0]))
            + jpeg_segment(0xC4, bytes([0x10, 1]) + bytes(15) + bytes([0])))


def jpeg_scan(start, end, high, low, data):
    return jpeg_segment(0xDA, bytes([1, 1, 0x00, start, end, high << 4 | low])) + data


def jpeg_cut_scan(width, height):
    """A baseline JPEG whose scan data end after 16 bytes (64 of its blocks), then EOI."""
    return jpeg_head(width, height, 0xC0) + jpeg_scan(0, 63, 0, 0, bytes(16)) + b"\xff\xd9"


def jpeg_many_scans():
    """A progressive JPEG of one 8x8 block of zeros in a valid sequence of 896
    scans: DC and each AC coefficient alone, first at bit 13, then refined
    bit by bit. Each scan is one byte of data ('0' and padding)."""
    scans = [jpeg_scan(0, 0, 0, 13, b"\x7f")]
    scans += [jpeg_scan(0, 0, bit + 1, bit, b"\x7f") for bit in range(12, -1, -1)]
    for k in range(1, 64):
        scans.append(jpeg_scan(k, k, 0, 13, b"\x7f"))
        scans += [jpeg_scan(k, k, bit + 1, bit, b"\x7f") for bit in range(12, -1, -1)]
    return jpeg_head(8, 8, 0xC2) + b"".join(scans) + b"\xff\xd9"


# ---- the tests ---------------------------------------------------------------

class Hostile(ToolCase):
    """Each crafted file, per command that reads it: refused with its reason,
    and the peak memory bounded."""

    def check(self, name, data, command, reason, bound_mib, ok=False):
        """Runs `command` on the file `name`; its peak memory beyond the
        program's own must stay below bound_mib (None: no bound)."""
        path = self.write(name, data)
        out = self.path(name + "." + command)
        args = {"compress": ["compress", path, out + ".tvr"],
                "build-movie": ["build-movie", "-o", out + ".tvm", path, path],
                "info": ["info", path]}[command]
        with self.subTest(name=name, command=command):
            if os.path.splitext(name)[1] not in READS:
                self.skipTest("this build does not read " + name)
            if not MEASURED:
                r = run(*args)
                rc, err = r.rc, r.text + r.err
                kib = 0
            else:
                rc, kib, err = peak(*args)
            if ok:
                self.assertEqual(rc, 0, err)
            else:  # info tells of a bitmap it cannot use and goes on
                self.assertEqual(rc, 0 if command == "info" and name.endswith(".bmp") else 1, err)
                self.assertIn(name, err)
                self.assertRegex(err, reason)
            if kib and bound_mib is not None:
                self.assertLess(kib - baseline_kib(), bound_mib * MIB, "peak memory of %s %s" % (command, name))

    def test_tiny_files_claiming_big_images_cost_little(self):
        png, bmp = png_claiming(10000, 10000), rle8_claiming(10000, 10000)
        self.assertLess(max(len(png), len(bmp)), 1200)
        for name, data, command, reason in [
                ("claims.png", png, "compress", "truncated PNG: .* cannot hold a 10000x10000 image"),
                ("claims.png", png, "info", "truncated PNG"),
                ("claims.png", png, "build-movie", "truncated PNG"),
                ("claims.bmp", bmp, "compress", "truncated: the run-length code ends at row 0 of 10000"),
                ("claims.bmp", bmp, "info", "not usable"),
                ("claims.bmp", bmp, "build-movie", "ends at row 0 of 10000")]:
            self.check(name, data, command, reason, 8)

    def test_jpeg_with_missing_data_or_endless_scans_is_refused(self):
        cut = jpeg_cut_scan(3000, 3000)
        self.assertLess(len(cut), 1000)
        many = jpeg_many_scans()
        # 16 bytes of scan hold a bit for each block of 80x64 but not the two
        # codes of each: the decoder finds the data short.
        short = jpeg_cut_scan(80, 64)
        for name, data, reason, bound in (
                ("short.jpg", short, "truncated JPEG.*premature end of data segment", None),
                ("cut.jpg", cut, "truncated JPEG: its scans hold 16 bytes, too few for the 140625 blocks", 8),
                ("scans.jpg", many, "damaged JPEG.*more than 500 scans", None)):
            for command in ("compress", "build-movie"):
                self.check(name, data, command, reason, bound)
        # info reads the header alone: none of the 36 MB of the 3000x3000 image is made
        self.check("cut.jpg", cut, "info", "", 8, ok=True)
        self.check("scans.jpg", many, "info", "", 8, ok=True)

    @unittest.skipUnless(".gif" in READS, "this build does not read GIF")
    def test_gif_frames_are_held_one_at_a_time(self):
        # A 2000x2000 screen, 15 MiB of RGBA a frame shown, and 5 frames of one pixel.
        screen = gif(2000, 2000, 5)
        self.assertLess(len(screen), 400)
        frame_mib = 2000 * 2000 * 4 / 1024 / 1024
        self.check("screen.gif", screen, "compress", "", 1.0 * frame_mib, ok=True)  # the first alone
        self.check("screen.gif", screen, "build-movie", "", 2.0 * frame_mib, ok=True)
        # 400 frames of 160x160 (100 KB each shown, 80 MB in all) cost a few frames.
        many = gif(160, 160, 400, frame_size=4)
        self.check("many.gif", many, "build-movie", "", 8, ok=True)
        r = self.ok("info", "--json", self.path("many.gif.build-movie.tvm"))
        self.assertEqual(json.loads(r.out)[0]["frame_count"], 400 * 2)  # the file was given twice


@unittest.skipUnless(".gif" in READS, "this build does not read GIF")
class FramesInInput(ToolCase):
    """compress codes the first frame of an animated GIF and says so;
    build-movie -o takes them all, from standard input too."""

    def test_every_frame_of_a_gif_from_standard_input(self):
        data = gif(8, 4, 3, frame_size=2)
        anim = self.write("anim.gif", data)
        self.ok("build-movie", "-o", self.path("files.tvm"), anim, anim)
        # Read once to choose the form and once to convert: standard input is kept.
        r = self.ok("build-movie", "-o", self.path("stdin.tvm"), "-", anim, stdin=data)
        self.assertIn("6 frames", r.text)
        self.assertEqual(read(self.path("stdin.tvm")), read(self.path("files.tvm")))

    def test_summary_json_and_info_say_how_many_frames_the_input_has(self):
        anim = self.write("anim.gif", gif(8, 4, 6, frame_size=2))
        note = "frame 1 of 6 coded; build-movie -o OUT %s makes a movie of all" % anim
        r = self.ok("compress", anim, self.path("anim.tvr"))
        self.assertIn(note, r.text)
        r = self.ok("--json", "compress", "-f", anim, self.path("anim.tvr"))
        self.assertEqual(json.loads(r.out)[0]["frames_in_input"], 6)
        r = self.ok("info", anim)
        self.assertIn(note, r.text)
        r = self.ok("info", "--json", anim)
        self.assertEqual(json.loads(r.out)[0]["frames_in_input"], 6)

        still = self.write("still.gif", gif(8, 4, 1, frame_size=2))
        for args in (("compress", "-f", still, self.path("still.tvr")), ("info", still)):
            self.assertNotIn("frame 1 of", self.ok(*args).text)
        r = self.ok("--json", "compress", "-f", still, self.path("still.tvr"))
        self.assertEqual(json.loads(r.out)[0]["frames_in_input"], 1)


if __name__ == "__main__":
    unittest.main()
