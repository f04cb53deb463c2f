#!/usr/bin/env python3
"""End-to-end tests of input formats and depth conversion in the tavrel tool:
every lossless fixture of tests/imageio through compress and decompress,
compared pixel for pixel with ImageMagick's reading of the source; each
option; refusals; movies from files.

    TAVREL_TOOL=path/to/tavrel python3 conversion_test.py [ClassName]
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

TOOL = os.environ.get("TAVREL_TOOL", "tavrel")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tool_test import run_tool  # noqa: E402
FIXTURES = os.path.join(HERE, "..", "imageio", "fixtures")
SAMPLES = os.environ.get("TAVREL_SAMPLES", os.path.join(HERE, "..", "..", "samples"))


def run(*args, env=None):
    p = run_tool([TOOL] + [str(a) for a in args], capture_output=True, timeout=120, env=env)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def readers():
    """The formats this build of the tool reads, from --version."""
    p = run_tool([TOOL, "--version"], capture_output=True, timeout=120)
    text = p.stdout.decode(errors="replace")
    found = {".bmp"}
    for library, suffix in (("libspng", ".png"), ("libjpeg-turbo", ".jpg"), ("giflib", ".gif")):
        if library in text:
            found.add(suffix)
    return found


READERS = readers()


def readable(name):
    return os.path.splitext(name)[1] in READERS | {".txt"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def fixture(name):
    return os.path.join(FIXTURES, name)


def manifest():
    for line in read(fixture("manifest.txt")).decode().splitlines():
        f = line.split()
        yield f


def magick_rgba(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout


def over(rgba, bg=(255, 255, 255)):
    """RGBA composed over a background, as the tool does it."""
    out = bytearray()
    for i in range(0, len(rgba), 4):
        a = rgba[i + 3]
        for c in range(3):
            out.append((rgba[i + c] * a + bg[c] * (255 - a) + 127) // 255)
        out.append(255)
    return bytes(out)


def header(data):
    off, = struct.unpack_from("<I", data, 10)
    bits, compression = struct.unpack_from("<HI", data, 28)
    used, = struct.unpack_from("<I", data, 46)
    return off, bits, compression, used


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavrel-conversion-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def ok(self, *args):
        rc, out, err = run(*args)
        self.assertEqual(rc, 0, (args, out, err))
        return out

    def fails(self, rc_wanted, *args):
        rc, out, err = run(*args)
        self.assertEqual(rc, rc_wanted, (args, out, err))
        return err

    def round_trip(self, src, *options):
        """compress then decompress: the BMP the library coded."""
        packed, back = self.path("x.tvr"), self.path("x.bmp")
        for p in (packed, back):
            if os.path.exists(p):
                os.remove(p)
        line = self.ok("compress", *options, src, packed)
        self.ok("decompress", packed, back)
        return back, line


class Formats(Case):
    def test_every_lossless_fixture_keeps_every_pixel(self):
        for f in manifest():
            if f[0] != "read" or f[5] != "0" or f[4] != "1":
                continue
            name = f[1]
            if not readable(name):
                continue
            with self.subTest(name=name):
                back, line = self.round_trip(fixture(name))
                if " from " not in line:  # a bitmap the library takes: untouched, alpha and all
                    self.assertEqual(read(back), read(fixture(name)))
                    continue
                want = over(read(fixture(name + ".rgba")))
                self.assertEqual(magick_rgba(back), want, line)

    def test_depth_without_options(self):
        cases = [("pal4.png", 8), ("pal.gif", 8), ("pal1.bmp", 8), ("pal4_rle4.bmp", 8), ("rgb16_565_topdown.bmp", 16),
                 ("rgb16_555.bmp", 16), ("rgba8.png", 24), ("rgb32.bmp", 24), ("rgb.jpg", 24), ("gray8.png", 8)]
        for name, depth in cases:
            if not readable(name):
                continue
            with self.subTest(name=name):
                back, _ = self.round_trip(fixture(name))
                self.assertEqual(header(read(back))[1], depth)

    def test_bitmaps_the_library_takes_go_untouched(self):
        # Decompressing gives back the very bytes compressed: nothing was
        # converted on the way (headers, palette and pixels as they were).
        own = {"rose_8.bmp": ["--depth", "8"], "logo_16.bmp": ["--rgb555"], "wizard_24.bmp": ["--depth", "24"]}
        for name in own:
            for options in ([], own[name], ["--dither", "ordered", "--background", "000000"]):
                with self.subTest(name=name, options=options):
                    back, line = self.round_trip(os.path.join(SAMPLES, name), *options)
                    self.assertEqual(read(back), read(os.path.join(SAMPLES, name)))
                    self.assertNotIn("from BMP", line)

    def test_frames_the_library_takes_go_untouched(self):
        # The library's own frame files, given in shell order (or backwards,
        # sorted by name): the very movie the series form builds.
        ball = os.path.join(SAMPLES, "anim", "ball")
        files = sorted(os.path.join(SAMPLES, "anim", n) for n in os.listdir(os.path.join(SAMPLES, "anim"))
                       if n.startswith("ball") and n.endswith(".BMP"))
        self.ok("build-movie", ball, self.path("series.tvm"))
        self.ok("build-movie", "-o", self.path("files.tvm"), *files)
        self.assertEqual(read(self.path("files.tvm")), read(self.path("series.tvm")))
        self.ok("build-movie", "--sort", "name", "-o", self.path("sorted.tvm"), *reversed(files))
        self.assertEqual(read(self.path("sorted.tvm")), read(self.path("series.tvm")))

    def test_info_describes_what_compress_converts(self):
        # info names the source and the very depth compress then makes.
        cases = [("os2v1_rgb24.bmp", "OS/2 BMP 24-bit", "24-bit"), ("os2v2_pal4.bmp", "OS/2 BMP 4-bit", "8-bit"),
                 ("pal8_rle8.bmp", "BMP 8-bit BI_RLE8", "8-bit"), ("pal4.bmp", "BMP 4-bit", "8-bit"),
                 ("rgb24_topdown.bmp", "BMP 24-bit top-down", "24-bit"), ("rgb32.bmp", "BMP 32-bit", "24-bit"),
                 ("gray16.png", "PNG 16-bit", "8-bit grey, 91 levels, 16-bit channels reduced to 8"),
                 ("pal.gif", "GIF 8-bit", "8-bit")]
        for name, source, form in cases:
            if not readable(name):
                continue
            with self.subTest(name=name):
                text = self.ok("info", fixture(name))
                self.assertRegex(text, r"^%s: (bitmap|image), %s, 13x7, \d+ bytes; compress converts it to %s"
                                 % (re.escape(fixture(name)), re.escape(source), re.escape(form)))
                facts = json.loads(self.ok("info", "--json", fixture(name)))[0]
                back, line = self.round_trip(fixture(name))
                self.assertIn("converted from %s to %s" % (source, form), line)
                self.assertEqual(facts["source"], source)
                self.assertEqual(facts["converted_depth"], header(read(back))[1])
                self.assertEqual(facts["channels_reduced"], "reduced" in form)

    def test_os2_bitmaps_are_named_by_verify_and_decompress(self):
        # Also one of 30 bytes: its 12-byte header ends before the 54 bytes
        # of Windows headers.
        tiny = self.path("tiny.bmp")
        with open(tiny, "wb") as f:
            f.write(b"BM" + struct.pack("<IHHI", 30, 0, 0, 26) + struct.pack("<IHHHH", 12, 1, 1, 1, 24) +
                    b"\x10\x20\x30\x00")
        self.assertEqual(self.ok("info", tiny),
                         "%s: bitmap, OS/2 BMP 24-bit, 1x1, 30 bytes; compress converts it to 24-bit\n" % tiny)
        for path in [fixture(n) for n in ("os2v1_rgb24.bmp", "os2v2_pal4.bmp", "os2v2_short_pal1.bmp")] + [tiny]:
            for command in ("verify", "decompress"):
                with self.subTest(path=path, command=command):
                    err = self.fails(1, command, path, self.path("out.bmp"))
                    self.assertIn("%s: an OS/2 bitmap, not a compressed one" % path, err)
        report = json.loads(run("verify", "--json", fixture("os2v1_rgb24.bmp"))[1])
        self.assertEqual([(e["ok"], e["error"]) for e in report], [(False, "an OS/2 bitmap, not a compressed one")])

    def test_channels_reduced_are_told(self):
        # 16-bit PNG samples become 8 bits: the line and the JSON say so;
        # 8-bit ones lose nothing and say nothing of it.
        for name, reduced in (("gray16.png", True), ("rgb8.png", False)):
            if not readable(name):
                continue
            with self.subTest(name=name):
                _, line = self.round_trip(fixture(name))
                self.assertEqual("16-bit channels reduced to 8" in line, reduced, line)
                entry = json.loads(self.ok("compress", "--json", "-f", fixture(name), self.path("j.tvr")))[0]
                self.assertEqual(entry.get("channels_reduced", False), reduced, entry)
                self.assertTrue(entry["converted_from"].startswith("PNG "), entry)

    def test_one_widening_rule_for_conversion_and_export(self):
        # A 16-bit 5-5-5 pixel of 5-bit value 7 in each field: 57 (bits
        # repeated) both when compress converts it to 24 bits and in export's PNG.
        pixel = struct.pack("<HH", 7 << 10 | 7 << 5 | 7, 0x7FFF)
        bmp = (b"BM" + struct.pack("<IHHI", 54 + 4, 0, 0, 54) +
               struct.pack("<IiiHHIIiiII", 40, 2, 1, 1, 16, 0, 4, 0, 0, 0, 0) + pixel)
        src = self.path("p16.bmp")
        with open(src, "wb") as f:
            f.write(bmp)
        back, _ = self.round_trip(src, "--depth", "24")
        converted = read(back)[header(read(back))[0]:][:3]
        self.assertEqual(list(converted), [57, 57, 57])
        if ".png" not in READERS:
            return  # export writes PNG with the library that reads it
        png = self.path("p16.png")
        self.ok("export", src, png)
        self.assertEqual(list(magick_rgba(png)[:3]), [57, 57, 57])

    @unittest.skipUnless(".png" in READERS, "this build reads no PNG")
    def test_by_content_not_by_name(self):
        disguised = self.path("picture.bmp")
        shutil.copy(fixture("rgb8.png"), disguised)
        back, line = self.round_trip(disguised)
        self.assertIn("from PNG", line)
        self.assertEqual(magick_rgba(back), read(fixture("rgb8.png.rgba")))


class Options(Case):
    def setUp(self):
        super().setUp()
        if not {".png", ".jpg"} <= READERS:
            self.skipTest("this build reads no PNG or JPEG")

    def test_headers_of_each_depth(self):
        src = fixture("rgb24.bmp")
        cases = [(["--depth", "16"], 16, 3), (["--rgb555"], 16, 0), (["--depth", "24"], 24, 0),
                 (["--depth", "8"], 8, 0)]
        for options, bits, compression in cases:
            with self.subTest(options=options):
                back, _ = self.round_trip(src, *options)
                data = read(back)
                self.assertEqual(header(data)[1:3], (bits, compression))
                if compression == 3:
                    self.assertEqual(struct.unpack_from("<III", data, 54), (0xF800, 0x7E0, 0x1F))

    def test_colours_and_dithering(self):
        src = fixture("rgb.jpg")
        for dither in ("none", "ordered", "diffusion"):
            for colours in ("2", "16", "256"):
                with self.subTest(dither=dither, colours=colours):
                    rc, out, err = run("compress", "--colors", colours, "--dither", dither, src, self.path("c.tvr"))
                    if "libimagequant" in err:
                        self.assertEqual(rc, 1)
                        continue
                    self.assertEqual(rc, 0, err)
                    self.ok("decompress", self.path("c.tvr"), self.path("c.bmp"))
                    _, bits, _, used = header(read(self.path("c.bmp")))
                    self.assertEqual(bits, 8)
                    self.assertLessEqual(used, int(colours))
                    os.remove(self.path("c.tvr"))
                    os.remove(self.path("c.bmp"))

    def test_transparency_over_the_background(self):
        back, line = self.round_trip(fixture("rgba8.png"), "--background", "203040")
        self.assertIn("transparent pixels over #203040", line)
        want = over(read(fixture("rgba8.png.rgba")), (0x20, 0x30, 0x40))
        self.assertEqual(magick_rgba(back), want)

    def test_wrong_options_are_usage_errors(self):
        src = fixture("rgb24.bmp")
        cases = [["--depth", "12"], ["--colors", "1"], ["--colors", "300"], ["--background", "red"],
                 ["--dither", "random"], ["--colors", "4", "--depth", "24"], ["--rgb555", "--depth", "8"]]
        for options in cases:
            with self.subTest(options=options):
                self.fails(2, "compress", *options, src, self.path("x.tvr"))
                self.assertFalse(os.path.exists(self.path("x.tvr")))

    def test_help_and_version_name_the_options_and_libraries(self):
        for sub in ("compress", "build-movie"):
            text = self.ok(sub, "--help")
            for option in ("--depth", "--rgb555", "--dither", "--colors", "--background"):
                self.assertIn(option, text, sub)
        self.assertRegex(self.ok("--version"), r"quantising: (libimagequant .*\(GPL-3\)|built-in variance cut)\n")


class Refusals(Case):
    def test_each_damaged_file_gets_one_line_with_its_reason(self):
        for f in manifest():
            if f[0] != "refuse":
                continue
            name, word = f[1], " ".join(f[2:])
            if not readable(name) or name in ("bad_zero_width.bmp", "bad_bitfields_8bit.bmp", "bad_no_palette.bmp"):
                continue  # bitmaps the library's own checks take as they are, as ever
            with self.subTest(name=name):
                out = self.path(name + ".tvr")
                err = self.fails(1, "compress", fixture(name), out)
                lines = [l for l in err.splitlines() if l]
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("tavrel: %s: " % fixture(name)), lines[0])
                self.assertIn(word, lines[0])
                self.assertFalse(os.path.exists(out))


class MovieFiles(Case):
    def setUp(self):
        super().setUp()
        if not {".png", ".gif"} <= READERS:
            self.skipTest("this build reads no PNG or GIF")

    def extract(self, movie):
        os.makedirs(self.path("frames"), exist_ok=True)
        self.ok("extract-movie", movie, self.path("frames", "f"))
        names = sorted(os.listdir(self.path("frames")), key=lambda n: int(n[1:-4]))
        return [os.path.join(self.path("frames"), n) for n in names]

    def solid(self, name, colour, size="20x10"):
        path = self.path(name)
        subprocess.run(["convert", "-size", size, "xc:" + colour, path], check=True)
        return path

    def test_natural_order_and_any_format(self):
        files = [self.solid("f10.png", "#C80000"), self.solid("f2.bmp", "#280000"), self.solid("f1.gif", "#140000")]
        movie = self.path("m.tvm")
        self.ok("build-movie", "--sort", "name", "-o", movie, *files)
        firsts = [magick_rgba(f)[:3] for f in self.extract(movie)]
        self.assertEqual(firsts, [b"\x14\0\0", b"\x28\0\0", b"\xc8\0\0"])

    def test_an_animated_gif_gives_every_frame(self):
        movie = self.path("anim.tvm")
        self.ok("build-movie", "-o", movie, fixture("anim.gif"))
        frames = self.extract(movie)
        self.assertEqual(len(frames), 3)
        want = over(read(fixture("anim.gif.rgba")))
        size = len(want) // 3
        for k, f in enumerate(frames):
            self.assertEqual(magick_rgba(f), want[k * size:(k + 1) * size], f)

    def test_frames_share_one_palette_at_8_bits(self):
        files = [fixture("rgb8.png"), fixture("rgb24_topdown.bmp"), fixture("rgba8.png")]
        rc, out, err = run("build-movie", "-o", self.path("m.tvm"), "--depth", "8", *files)
        if rc == 1 and "libimagequant" in err:
            self.skipTest("no libimagequant in this build")
        self.assertEqual(rc, 0, err)
        frames = [read(f) for f in self.extract(self.path("m.tvm"))]
        off = header(frames[0])[0]
        for f in frames:
            self.assertEqual(header(f)[1], 8)
            self.assertEqual(f[54:off], frames[0][54:off])

    def test_frames_of_another_size_are_named(self):
        a, b = self.solid("a1.png", "red"), self.solid("a2.png", "blue", "21x10")
        err = self.fails(1, "build-movie", "-o", self.path("m.tvm"), a, b)
        self.assertIn("tavrel: %s: is 21x10, but the first frame (%s) is 20x10" % (b, a), err)
        self.assertFalse(os.path.exists(self.path("m.tvm")))

    def test_working_folder_is_private_and_goes(self):
        tmp = self.path("tmp")
        os.makedirs(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        files = [self.solid("f1.png", "red"), self.solid("f2.png", "blue")]
        p = run_tool([TOOL, "build-movie", "-o", self.path("m.tvm")] + files, env=env, capture_output=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(os.listdir(tmp), [])

    def test_mistakes(self):
        one = self.solid("only.png", "red")
        self.assertIn("at least 2 frames", self.fails(1, "build-movie", "-o", self.path("m.tvm"), one))
        self.fails(2, "build-movie", "--depth", "8", os.path.join(SAMPLES, "anim", "ball"), self.path("m.tvm"))
        self.fails(2, "build-movie", "-o", self.path("m.tvm"), "--frames", "3", one, one)


if __name__ == "__main__":
    unittest.main(verbosity=2)
