#!/usr/bin/env python3
"""End-to-end tests of the tavrel tool: every subcommand run on the samples
and on small bitmaps made here, with outputs checked by content.

Run by CTest, one test class per CTest test:
    TAVREL_TOOL=path/to/tavrel TAVREL_SAMPLES=samples python3 tool_test.py ClassName
"""
import json
import os
import re
import resource
import shutil
import struct
import subprocess
import tempfile
import unittest

TOOL = os.environ.get("TAVREL_TOOL", "tavrel")
# Cross builds: the command that runs a program of the build (a Wine wrapper).
RUNNER = [a for a in os.environ.get("TAVREL_TOOL_RUNNER", "").split("|") if a]
SAMPLES = os.environ.get("TAVREL_SAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "samples"))
SAMPLE_BITMAPS = ["rose_8.bmp", "logo_16.bmp", "wizard_24.bmp"]
BALL_FRAMES = ["ball%d.BMP" % i for i in range(1, 9)]
LIBRARY_LINE = re.compile(r"^tavrel: \(library\): .* \((IMG|TAVREL)_EID_\w+\)$")


# ---- BMP files -------------------------------------------------------------

class Bmp:
    """The header fields of a BMP file image (or a movie) and its rows."""

    def __init__(self, data):
        self.data = data
        (self.type, self.size, self.reserved, self.offbits) = struct.unpack_from("<2sIII", data, 0)
        (self.infosize, self.width, self.height, self.planes, self.bits, self.compression,
         self.sizeimage) = struct.unpack_from("<IiiHHII", data, 14)

    @property
    def stride(self):
        return (self.bits * self.width // 8 + 3) & ~3

    def rows(self):
        """Pixel bytes of each row, bottom row first, without padding."""
        n = self.width * self.bits // 8
        return [self.data[self.offbits + r * self.stride:self.offbits + r * self.stride + n]
                for r in range(self.height)]


def make_bmp(width, height, bits, rows, palette=None, compression=0, infosize=40, extra=b""):
    """A BMP file image; `rows` holds each row's pixel bytes, bottom row first."""
    stride = (bits * width // 8 + 3) & ~3
    pixels = b"".join(bytes(r).ljust(stride, b"\0") for r in rows)
    if palette is None and bits == 8:
        palette = bytes(b for i in range(256) for b in (i, i, i, 0))
    head_extra = (palette or b"") + extra
    offbits = 14 + infosize + len(head_extra)
    info = struct.pack("<IiiHHIIiiII", infosize, width, height, 1, bits, compression, len(pixels),
                       2835, 2835, 256 if bits == 8 else 0, 0)
    info = info.ljust(infosize, b"\0")
    size = offbits + len(pixels)
    return struct.pack("<2sIHHI", b"BM", size, 0, 0, offbits) + info + head_extra + pixels


def with_field(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def with_profile_after_rows(image, profile=b"ICC profile bytes" * 8, cs_type=b"DEBM"):
    """A V5 bitmap (`image` made with infosize=124) whose embedded colour profile follows the
    pixel rows, as ImageMagick writes them. `cs_type` is the word 'MBED' as the file stores it."""
    data = bytearray(image + profile)
    struct.pack_into("<I", data, 2, len(data))
    data[70:74] = cs_type
    struct.pack_into("<II", data, 126, len(image) - 14, len(profile))
    return bytes(data)


# ---- running the tool ------------------------------------------------------

class Result:
    def __init__(self, proc):
        self.rc = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr.decode("utf-8", "replace").replace("\r\n", "\n")

    @property
    def text(self):
        """Standard output as text (lines may end in CR LF on Windows)."""
        return self.out.decode("utf-8", "replace").replace("\r\n", "\n")

    def err_lines(self):
        """The tool's own lines on standard error, without the library's diagnostics."""
        return [l for l in self.err.replace("\r", "").split("\n") if l and not LIBRARY_LINE.search(l)]

    def __repr__(self):
        return "rc=%d stdout=%r stderr=%r" % (self.rc, self.out[:300], self.err)


# What Wine prints when, now and then, it fails to start a program at all
# (exit status 1, nothing of the program run).
WINE_START_FAILED = "ShellExecuteEx failed"


def run_tool(command, **kwargs):
    """subprocess.run of a command line of the tool through RUNNER, started
    again (twice at most) where Wine failed to start it."""
    for _ in range(3):
        proc = subprocess.run(RUNNER + command, **kwargs)
        out = proc.stdout or ""
        failed = WINE_START_FAILED if isinstance(out, str) else WINE_START_FAILED.encode()
        if not (RUNNER and proc.returncode == 1 and failed in out):
            break
    return proc


def run(*args, stdin=None, cwd=None, limit_memory=None):
    def limit():
        if limit_memory:
            resource.setrlimit(resource.RLIMIT_AS, (limit_memory, limit_memory))
    proc = run_tool([TOOL] + [str(a) for a in args], input=stdin, cwd=cwd, capture_output=True, timeout=120,
                    preexec_fn=limit if limit_memory else None)
    return Result(proc)


def build_reads():
    """The suffixes of the formats this build reads: BMP, and those whose
    library --version names."""
    text = run("--version").text
    return {".bmp"} | {suffix for library, suffix in (("libspng", ".png"), ("libjpeg-turbo", ".jpg"),
                                                     ("giflib", ".gif")) if library in text}


def sample(name):
    return os.path.join(SAMPLES, name)


def ball(i):
    return os.path.join(SAMPLES, "anim", "ball%d.BMP" % i)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavrel-tool-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def ok(self, *args, **kw):
        r = run(*args, **kw)
        self.assertEqual(r.rc, 0, r)
        return r

    def assertSameImage(self, got_path, want_path):
        """Same headers that matter and the same pixel rows."""
        got, want = Bmp(read(got_path)), Bmp(read(want_path))
        self.assertEqual(got.type, b"BM", got_path)
        self.assertEqual((got.width, got.height, got.bits, got.compression & 0xFFF),
                         (want.width, want.height, want.bits, want.compression & 0xFFF), got_path)
        self.assertEqual(got.data[54:got.offbits], want.data[54:want.offbits], "palette of " + got_path)
        self.assertEqual(got.size, len(got.data), got_path)
        self.assertTrue(got.rows() == want.rows(), "pixels of %s differ from %s" % (got_path, want_path))

    def assertNoLeftovers(self, folder=None):
        names = [n for n in os.listdir(folder or self.dir) if n.startswith(".")]
        self.assertEqual(names, [], "temporary files left behind")

    def assertFails(self, r, file, reason):
        """Exit status 1, nothing on standard output, one line naming the file and the reason."""
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(r.out, b"", r)
        lines = r.err_lines()
        self.assertEqual(len(lines), 1, r)
        self.assertTrue(lines[0].startswith("tavrel: %s: " % file), r)
        self.assertRegex(lines[0], reason)


SUMMARY = re.compile(r"^(?P<name>.+): (?P<a>\d+) -> (?P<b>\d+) bytes(?: \((?P<pct>[\d.]+)%\))?, "
                     r"(?P<w>\d+)x(?P<h>\d+) (?P<bits>\d+)-bit, (?P<how>.+)$")


class CommandLine(ToolCase):
    def test_help_of_every_subcommand_explains_it(self):
        cases = {
            "compress": ["-o,--output-dir", "-j,--jobs", "--force", "Example"],
            "decompress": ["-o,--output-dir", "plain copy", "Example"],
            "build-movie": ["--frames", "--key", "RRGGBB|auto", "two", "Example"],
            "extract-movie": ["MOVIE", "BASE", "--force", "Example"],
            "extract-frame": ["INDEX", "0 for the first", "Example"],
            "info": ["--json", "frame table", "Example"],
        }
        for sub, words in cases.items():
            for flag in ("--help", "-h"):
                r = self.ok(sub, flag)
                text = r.text
                self.assertIn("Usage: tavrel " + sub, text)
                for w in words:
                    self.assertIn(w, text, "%s %s" % (sub, flag))
        r = self.ok("--help")
        for sub in cases:
            self.assertIn(sub, r.text)

    def test_version(self):
        for flag in ("--version", "-V"):
            r = self.ok(flag)
            self.assertRegex(r.text, r"^tavrel \d+\.\d+\.\d+\nimage input: BMP .*\nquantising: .*\n$")

    def test_help_command_shows_the_help_pages(self):
        for sub in ("compress", "build-movie", "info"):
            self.assertEqual(self.ok("help", sub).text, self.ok(sub, "--help").text)
        self.assertEqual(self.ok("help").text, self.ok("--help").text)
        r = run("help", "frobnicate")
        self.assertEqual(r.rc, 2, r)
        self.assertIn("no command is called 'frobnicate'", r.err)

    def test_common_flags_before_or_after_the_command(self):
        src = sample("rose_8.bmp")
        for before, after in [(["-q", "-f"], []), ([], ["-q", "-f"]), (["-q"], ["--force"])]:
            out = self.write("out.bmp", b"precious")
            r = self.ok(*before, "compress", *after, src, out)
            self.assertEqual((r.out, r.err), (b"", ""), (before, after))
            self.assertEqual(read(out), read(src))
        self.assertIn(b"rose_8.bmp: bitmap", self.ok("info", "-q", src).out)  # info's text is its product

    def test_usage_errors_exit_2_with_a_hint(self):
        bmp = sample("rose_8.bmp")
        cases = [
            [],
            ["frobnicate"],
            ["compress", bmp, self.path("a"), self.path("b")],
            ["compress", "--bogus", bmp, self.path("a")],
            ["compress", "-j", "0", "-o", self.path("d"), bmp],
            ["compress", "-o", self.path("d"), bmp, bmp],
            ["compress", "-o", self.path("d"), "-"],
            ["decompress"],
            ["build-movie", "base"],
            ["build-movie", "base", "out", "--key", "zz00zz"],
            ["build-movie", "base", "out", "--key", "FF00F"],
            ["build-movie", "base", "out", "--frames", "1"],
            ["extract-movie", "movie"],
            ["extract-frame", "movie", "first", "out"],
            ["extract-frame", "movie", "-1", "out"],
            ["extract-frame", "movie", "1e3", "out"],
            ["extract-frame", "movie", "99999999999", "out"],
            ["extract-movie", "movie", "-"],
            ["info"],
        ]
        for args in cases:
            r = run(*args)
            self.assertEqual(r.rc, 2, "%s: %r" % (args, r))
            self.assertIn("--help", r.err, args)
            self.assertEqual(r.out, b"", args)
        self.assertIn("unknown command 'frobnicate'", run("frobnicate").err)
        # An option of some commands before the command, and no files: said in those words.
        for args, why in [(["-j", "2", "compress", bmp], r"-j is an option of compress, decompress, update: give it "
                                                         r"after the command"),
                          (["--depth=16", "compress", bmp], r"--depth is an option of compress, build-movie"),
                          (["compress"], r"give IN \[OUT\], or -o DIR"),
                          (["decompress", "-q"], r"give IN \[OUT\], or -o DIR")]:
            r = run(*args)
            self.assertEqual(r.rc, 2, (args, r))
            self.assertRegex(r.err.splitlines()[0], why)
        # A bad frame index or base name: one line that says why, then the hint.
        for args, why in [(["extract-frame", "m.tvm", "-1", "x.bmp"], "must be a frame number .*not '-1'"),
                          (["extract-movie", "m.tvm", "-"], "BASE cannot be -")]:
            lines = run(*args).err.splitlines()
            self.assertEqual(len(lines), 2, lines)
            self.assertRegex(lines[0], why)
            self.assertLess(len(lines[0]), 200)
        self.assertNoLeftovers()


class Bitmaps(ToolCase):
    def test_names_beyond_ascii(self):
        """Under Wine too: names reach the tool whole, its files are made, replaced and removed by
        those names, and its lines spell them in UTF-8."""
        shutil.copy(sample("rose_8.bmp"), self.path("wín.bmp"))
        self.write("wín.tvr", b"old")
        r = self.ok("compress", "-f", "wín.bmp", cwd=self.dir)
        self.assertIn("wín.bmp: 13958 -> ", r.text)
        self.ok("decompress", "wín.tvr", "ünpacked/wín ✓.bmp", cwd=self.dir)
        self.assertSameImage(self.path("ünpacked", "wín ✓.bmp"), sample("rose_8.bmp"))
        r = run("compress", "wín.bmp", "./wín.bmp", cwd=self.dir)
        self.assertEqual(r.rc, 2, r)
        self.assertIn("./wín.bmp is the input wín.bmp", r.err)
        self.ok("build-movie", "-o", "bälle.tvm", ball(1), ball(2), cwd=self.dir)
        self.ok("extract-movie", "bälle.tvm", "bäll", cwd=self.dir)
        self.assertEqual(read(self.path("bäll2.BMP")), read(ball(2)))
        # The library opens the frame files itself: also beyond any one code page (ß, ✓).
        self.ok("extract-movie", "bälle.tvm", "ß✓/x✓", cwd=self.dir)
        self.assertEqual(read(self.path("ß✓", "x✓2.BMP")), read(ball(2)))
        self.ok("build-movie", "ß✓/x✓", "again.tvm", cwd=self.dir)
        self.ok("build-movie", "bäll", "again2.tvm", cwd=self.dir)
        self.assertEqual(read(self.path("again.tvm")), read(self.path("bälle.tvm")))
        self.assertEqual(read(self.path("again2.tvm")), read(self.path("bälle.tvm")))
        self.assertNoLeftovers(self.path("ß✓"))
        self.assertEqual(json.loads(self.ok("info", "--json", "bälle.tvm", cwd=self.dir).text)[0]["file"],
                         "bälle.tvm")
        self.assertNoLeftovers()
        self.assertNoLeftovers(self.path("ünpacked"))

    def test_round_trip_of_every_sample(self):
        for name in SAMPLE_BITMAPS:
            src = sample(name)
            packed, back = self.path(name + ".tvr"), self.path(name)
            r = self.ok("compress", src, packed)
            m = SUMMARY.match(r.text.strip())
            self.assertTrue(m, r)
            want = Bmp(read(src))
            got = Bmp(read(packed))
            self.assertEqual((m["name"], int(m["a"]), int(m["b"])), (src, len(want.data), len(got.data)))
            self.assertEqual((int(m["w"]), int(m["h"]), int(m["bits"])), (want.width, want.height, want.bits))
            self.assertEqual(got.size, len(got.data))
            if m["how"] == "coded":
                self.assertEqual(got.compression, want.compression | 0x1000, name)
                self.assertLess(len(got.data), len(want.data))
                self.assertEqual(got.data[:30], want.data[:2] + got.data[2:6] + want.data[6:30])
            else:
                self.assertEqual(m["how"], "plain copy (coding does not pay)")
                self.assertEqual(got.data, want.data)
            r = self.ok("decompress", packed, back)
            self.assertEqual(read(back), want.data, name)  # these sources come back byte for byte
        self.assertNoLeftovers()

    def test_coded_and_plain_results(self):
        flat = make_bmp(64, 8, 24, [b"\x01\x02\x03" * 64] * 8)
        noise = make_bmp(16, 4, 8, [bytes((i * 37 + r * 11) % 256 for i in range(16)) for r in range(4)])
        for name, image, how in [("flat.bmp", flat, "coded"), ("noise.bmp", noise, "plain copy")]:
            src = self.write(name, image)
            r = self.ok("compress", src, src + ".tvr")
            self.assertIn(how, r.text)
            r = self.ok("decompress", src + ".tvr", src + ".back")
            self.assertEqual(read(src + ".back"), image)
            if how == "plain copy":
                self.assertIn("plain copy (was not coded), written unchanged", r.text)

    def test_bitfields_16_bit_keeps_masks(self):
        masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
        image = make_bmp(40, 6, 16, [b"\x1f\xf8" * 40] * 6, compression=3, extra=masks)
        src = self.write("masks.bmp", image)
        self.ok("compress", src, self.path("masks.tvr"))
        self.assertEqual(Bmp(read(self.path("masks.tvr"))).compression, 0x1003)
        self.ok("decompress", self.path("masks.tvr"), self.path("back.bmp"))
        self.assertEqual(read(self.path("back.bmp")), image)

    def test_the_windows_null_device_is_written_in_place(self):
        if not RUNNER and os.name != "nt":
            self.skipTest("Windows device names")
        for name in ("NUL", "nul.bmp"):
            self.ok("compress", sample("logo_16.bmp"), name, cwd=self.dir)
        self.assertEqual(os.listdir(self.dir), [])  # no file, no temporary

    def test_quiet_prints_nothing(self):
        r = self.ok("compress", "-q", sample("logo_16.bmp"), self.path("a"))
        self.assertEqual((r.out, r.err), (b"", ""))
        r = self.ok("-q", "decompress", self.path("a"), self.path("b"))
        self.assertEqual((r.out, r.err), (b"", ""))
        self.assertEqual(read(self.path("b")), read(sample("logo_16.bmp")))


class StandardStreams(ToolCase):
    def test_compress_and_decompress_through_pipes(self):
        for name in SAMPLE_BITMAPS:
            src = read(sample(name))
            r = self.ok("compress", "-", "-", stdin=src)
            self.assertEqual(Bmp(r.out).size, len(r.out))
            self.assertIn("(standard input): ", r.err)  # the summary moves to standard error
            self.ok("compress", sample(name), self.path(name))
            self.assertEqual(r.out, read(self.path(name)))
            back = self.ok("decompress", "-", "-", stdin=r.out)
            self.assertEqual(back.out, src, name)

    def test_mixed_file_and_stream(self):
        r = self.ok("compress", "-", self.path("a.tvr"), stdin=read(sample("wizard_24.bmp")))
        self.assertTrue(r.out.startswith(b"(standard input): "))
        r = self.ok("decompress", self.path("a.tvr"), "-")
        self.assertEqual(r.out, read(sample("wizard_24.bmp")))

    def test_movie_through_pipes(self):
        movie = self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), "-").out
        self.assertEqual(movie[:2], b"VM")
        self.assertEqual(Bmp(movie).size, len(movie))
        for index in (0, 7):
            frame = self.ok("extract-frame", "-", index, "-", stdin=movie).out
            self.assertEqual(frame, read(ball(index + 1)))
        self.ok("extract-movie", "-", self.path("f"), stdin=movie)
        self.assertEqual(read(self.path("f1.BMP")), read(ball(1)))

    def test_library_diagnostics_stay_out_of_standard_output(self):
        # A well-formed movie whose frames are too large for the memory the
        # tool may use: the library's reason for the failed allocation never
        # reaches the data stream.
        if RUNNER:
            self.skipTest("an address-space limit cannot be put on a program run through " + RUNNER[0])
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("an address-space limit does not work under AddressSanitizer")
        movie = bytearray(read_movie_of_balls(self))
        struct.pack_into("<ii", movie, 18, 12000, 12000)  # 432 MB a frame
        # With --verbose the library's reason shows on a line of its own on
        # standard error; without, only the tool's own line does.
        for sub in (["extract-frame", "-", "0", "-"], ["extract-movie", "-", self.path("big")]):
            for verbose in (["--verbose"], []):
                r = run(*verbose, *sub, stdin=bytes(movie), limit_memory=256 << 20)
                self.assertEqual(r.rc, 1, r)
                self.assertEqual(r.out, b"", r)
                if verbose:
                    self.assertRegex(r.err, r"(?m)^tavrel: \(library\): out of memory \(IMG_EID_MEMALLOC\)$")
                else:
                    self.assertNotIn("(library)", r.err)
                self.assertEqual(len(r.err_lines()), 1, r)
                self.assertTrue(r.err_lines()[0].startswith("tavrel: (standard input): "), r)


def read_movie_of_balls(case):
    out = case.path("balls.tvm")
    if not os.path.exists(out):
        case.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), out)
    return read(out)


def open_pty(case):
    """A pseudo-terminal (master, slave); skips the test where there is none (a bare chroot)."""
    import pty
    try:
        return pty.openpty()
    except OSError as e:
        case.skipTest("no pseudo-terminal: %s" % e)


class Progress(ToolCase):
    def run_on_terminal(self, *args):
        """Runs the tool with standard error on a pseudo-terminal; returns what it showed there."""
        master, slave = open_pty(self)
        proc = subprocess.Popen([TOOL] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        proc.communicate(timeout=60)
        os.close(master)
        self.assertEqual(proc.returncode, 0)
        return shown.decode()

    def test_counters_show_on_a_terminal_only(self):
        if RUNNER:
            self.skipTest("no terminal through " + RUNNER[0])
        base = os.path.join(SAMPLES, "anim", "ball")
        shown = self.run_on_terminal("build-movie", base, self.path("a.tvm"))
        self.assertIn("[reading frame 8/8]", shown)
        shown = self.run_on_terminal("extract-movie", self.path("a.tvm"), self.path("f"))
        self.assertIn("[writing frame 8/8]", shown)
        shown = self.run_on_terminal("compress", "-j", "1", "-o", self.path("out"), *[ball(i) for i in range(1, 9)])
        self.assertIn("[files 7/8]", shown)
        # Not a terminal: not a trace of them.
        r = self.ok("build-movie", base, self.path("b.tvm"))
        self.assertEqual(r.err, "")


class Batch(ToolCase):
    def inputs(self):
        return [sample(n) for n in SAMPLE_BITMAPS] + [ball(i) for i in range(1, 9)]

    def test_many_files_in_parallel(self):
        for jobs in ("1", "4", None):
            out = self.path("out%s" % jobs)
            args = ["compress", "-o", out] + (["-j", jobs] if jobs else []) + self.inputs()
            r = self.ok(*args)
            lines = r.text.splitlines()
            self.assertEqual(len(lines), len(self.inputs()) + 1)
            # one line per file in the order given, then the total
            self.assertEqual([SUMMARY.match(l)["name"] for l in lines[:-1]], self.inputs())
            total_in = sum(os.path.getsize(p) for p in self.inputs())
            packed = [os.path.join(out, os.path.splitext(os.path.basename(p))[0] + ".tvr") for p in self.inputs()]
            total_out = sum(os.path.getsize(p) for p in packed)
            self.assertRegex(lines[-1], r"^total: 11 files, %d -> %d bytes \([\d.]+%%\), [\d.]+ s$"
                             % (total_in, total_out))
            back = self.path("back%s" % jobs)
            self.ok("decompress", "-o", back, *packed)
            for p in self.inputs():
                self.assertEqual(read(os.path.join(back, os.path.splitext(os.path.basename(p))[0] + ".bmp")),
                                 read(p), p)
            self.assertNoLeftovers(out)

    def test_a_bad_file_does_not_stop_the_others(self):
        bad = self.write("in/bad.bmp", b"not a bitmap at all, but long enough to have headers..." * 2)
        inputs = [sample("rose_8.bmp"), bad, sample("logo_16.bmp")]
        r = run("compress", "-j", "2", "-o", self.path("out"), *inputs)
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(r.err_lines(), ["tavrel: %s: not an image this tool reads (BMP, PNG, JPEG or GIF)" % bad])
        self.assertRegex(r.text.splitlines()[-1], r"^total: 2 files, .*, 1 failed$")
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["logo_16.tvr", "rose_8.tvr"])


class Errors(ToolCase):
    def test_a_damaged_movie_is_named_with_the_frame_that_does_not_decode(self):
        data = bytearray(read_movie_of_balls(self))
        entry = Bmp(bytes(data)).offbits + 4 + 8 * 2
        length = (struct.unpack_from("<I", data, entry)[0] & 0x7FFFFFFF) - 1
        struct.pack_into("<I", data, entry, length)
        bad = self.write("bad.tvm", bytes(data))
        why = run("verify", bad).err_lines()[0].split(": ", 2)[2]
        self.assertIn("frame 1", why)  # the gap the shortened frame 2 leaves before frame 1
        # The library's answer names the frame it could not rebuild; the
        # words are those verify has for such a frame.
        why = "damaged movie: frame 2 does not decode (its codes do not end where its length of %d bytes says)" % length
        for args in (["extract-movie", bad, self.path("x", "x")], ["extract-frame", bad, "3", self.path("x.bmp")]):
            self.assertFails(run(*args), bad, "^tavrel: %s: %s$" % (re.escape(bad), re.escape(why)))
        self.assertFalse(os.path.exists(self.path("x.bmp")))
        self.assertFalse(os.path.exists(self.path("x")))  # the folder made for the frames went again
        self.assertNoLeftovers()

    def test_missing_output_folders_are_made_and_a_file_in_the_way_is_refused(self):
        movie = self.path("m.tvm")
        self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), movie)
        bmp = sample("rose_8.bmp")
        writers = [  # (command line, an output it writes)
            (["compress", bmp, "packed/logo.res"], "packed/logo.res"),
            (["decompress", "packed/logo.res", "a/b/rose.bmp"], "a/b/rose.bmp"),
            (["build-movie", os.path.join(SAMPLES, "anim", "ball"), "movies/m.tvm"], "movies/m.tvm"),
            (["build-movie", "-o", "list/m.tvm", ball(1), ball(2)], "list/m.tvm"),
            (["extract-movie", movie, "frames9/w"], "frames9/w8.BMP"),
            (["extract-movie", movie, "frames10/"], "frames10/8.BMP"),
            (["extract-frame", movie, "2", "one/f.bmp"], "one/f.bmp"),
            (["embed", "-o", "headers/m.h", movie], "headers/m.h"),
        ]
        for args, made in writers:
            self.ok(*args, cwd=self.dir)
            self.assertTrue(os.path.isfile(self.path(made)), args)
            self.assertNoLeftovers(os.path.dirname(self.path(made)))
        self.assertEqual(read(self.path("one", "f.bmp")), read(ball(3)))
        self.write("plain", b"a file, not a folder")
        for args in (["compress", bmp, "plain/x.tvr"], ["extract-movie", movie, "plain/deeper/w"]):
            r = run(*args, cwd=self.dir)
            self.assertFails(r, args[-1] if args[0] == "compress" else "plain/deeper/w1.BMP",
                             r"cannot write: plain is not a folder")
        self.assertEqual(read(self.path("plain")), b"a file, not a folder")

    def test_each_error_names_the_file_and_the_reason(self):
        good = read(sample("wizard_24.bmp"))
        rle = with_field(read(sample("rose_8.bmp")), 30, "<I", 1)
        cases = [
            # (file name, contents or None for missing, subcommand, reason)
            ("missing.bmp", None, "compress", r"no such file$"),
            ("empty.bmp", b"", "compress", r"empty file"),
            ("text.bmp", b"hello, this is not an image" * 3, "compress", r"not an image this tool reads"),
            ("short.bmp", good[:40], "compress", r"truncated: 40 bytes"),
            ("cut.bmp", good[:5000], "compress", r"truncated: the header says 129654 bytes but the file has 5000"),
            ("liar.bmp", with_field(good, 2, "<I", len(good) + 1), "compress", r"truncated"),
            ("tiny.bmp", with_field(good, 2, "<I", 20), "compress", r"bfSize 20 is smaller"),
            ("rows.bmp", with_field(good, 2, "<I", 2000), "compress", r"truncated: the pixel rows need"),
            # (32-bit, 1-bit, RLE, top-down and OS/2 bitmaps are converted: conversion_test.py)
            ("rle.bmp", with_field(rle, 22, "<i", -92), "compress", r"run-length coded bitmap cannot be top-down"),
            ("deep.bmp", with_field(good, 28, "<H", 7), "compress", r"unsupported depth: 7 bits"),
            ("plain.bmp", good, "decompress-then-compress", r"already compressed"),
            ("movie.tvm", "balls", "decompress", r"is a Tavrel movie"),
            ("movie.tvm", "balls", "compress", r"is a Tavrel movie"),
            ("notmovie.bmp", good, "extract-movie", r"not a Tavrel movie"),
            ("folder", "folder", "compress", r"is a folder"),
        ]
        for name, contents, sub, reason in cases:
            with self.subTest(name=name, sub=sub):
                src = self.path(name)
                if contents == "folder":
                    os.makedirs(src, exist_ok=True)
                elif contents == "balls":
                    shutil.copy(self.path("balls.tvm") if os.path.exists(self.path("balls.tvm"))
                                else self.write("balls.tvm", read_movie_of_balls(self)), src)
                elif contents is not None:
                    self.write(name, contents)
                if sub == "decompress-then-compress":
                    self.ok("compress", src, src + ".tvr")
                    src, sub = src + ".tvr", "compress"
                out = self.path("out", name)
                os.makedirs(self.path("out"), exist_ok=True)
                args = [sub, src, out if sub != "extract-movie" else self.path("out", "f")]
                r = run(*args)
                self.assertFails(r, src, reason)
                self.assertEqual(os.listdir(self.path("out")), [], "nothing written")

    def test_damaged_compressed_bitmap_writes_nothing(self):
        self.ok("compress", sample("logo_16.bmp"), self.path("a.tvr"))
        data = read(self.path("a.tvr"))
        broken = with_field(data, 34, "<I", Bmp(data).sizeimage - 1)  # one code byte short
        broken = with_field(broken, 2, "<I", len(data) - 1)[:len(data) - 1]
        src = self.write("broken.tvr", broken)
        r = run("decompress", src, self.path("b.bmp"))
        self.assertFails(r, src, "damaged")
        self.assertFalse(os.path.exists(self.path("b.bmp")))
        self.assertNoLeftovers()


class NoClobber(ToolCase):
    def test_existing_output_is_kept_without_force(self):
        for sub, src, extra in [("compress", sample("rose_8.bmp"), []),
                                ("build-movie", os.path.join(SAMPLES, "anim", "ball"), []),
                                ("extract-frame", None, ["2"])]:
            if sub == "extract-frame":
                src = self.path("m.tvm")
                self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), src)
            out = self.write("existing-" + sub, b"precious")
            r = run(sub, src, *extra, out)
            self.assertFails(r, out, r"already exists \(use --force to overwrite\)")
            self.assertEqual(read(out), b"precious")
            self.ok(sub, "--force", src, *extra, out)
            self.assertNotEqual(read(out), b"precious")
        self.assertNoLeftovers()

    def test_extract_movie_checks_every_frame_name_first(self):
        movie = self.path("m.tvm")
        self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), movie)
        os.makedirs(self.path("f"))
        taken = self.write("f/ball6.BMP", b"precious")
        r = run("extract-movie", movie, self.path("f", "ball"))
        self.assertFails(r, taken, "already exists")
        self.assertEqual(os.listdir(self.path("f")), ["ball6.BMP"])  # not even ball1 was written
        self.assertEqual(read(taken), b"precious")
        r = self.ok("extract-movie", "-f", movie, self.path("f", "ball"))
        for i in range(1, 9):
            self.assertEqual(read(self.path("f", "ball%d.BMP" % i)), read(ball(i)))
        self.assertNoLeftovers(self.path("f"))


    def test_an_output_that_is_an_input_is_refused_however_it_is_named(self):
        """Also with --force: ./NAME, the full path and a link are the input too."""
        self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), self.path("w1.BMP"))  # named like a frame
        for i in (1, 2):
            shutil.copy(ball(i), self.path("f%d.bmp" % i))
        shutil.copy(sample("rose_8.bmp"), self.path("b.bmp"))
        shutil.copy(sample("rose_8.bmp"), self.path("p.png"))  # export reads the content, not the name
        self.ok("compress", self.path("b.bmp"), self.path("b.tvr"))
        writers = [  # (input, the command line with OUT)
            ("b.bmp", lambda out: ["compress", "-f", "b.bmp", out]),
            ("b.tvr", lambda out: ["decompress", "-f", "b.tvr", out]),
            ("f1.bmp", lambda out: ["build-movie", "-f", "-o", out, "f1.bmp", "f2.bmp"]),
            ("w1.BMP", lambda out: ["extract-frame", "-f", "w1.BMP", "0", out]),
            ("b.tvr", lambda out: ["embed", "-f", "b.tvr", "-o", out]),
            ("p.png", lambda out: ["export", "-f", "p.png", out]),
        ]
        for name, args in writers:
            before = read(self.path(name))
            spellings = [os.path.join(".", name), self.path(name)]
            if not RUNNER and os.name == "posix":
                if not os.path.lexists(self.path("link-" + name)):
                    os.symlink(name, self.path("link-" + name))
                spellings.append("link-" + name)
            for out in spellings:
                r = run(*args(out), cwd=self.dir)
                self.assertEqual(r.rc, 2, (args(out), r))
                self.assertIn("%s is the input %s" % (out, name), r.err)
                self.assertEqual(read(self.path(name)), before, args(out))
        # Outputs named after their inputs: the batch targets and the frames of extract-movie.
        before = read(self.path("b.bmp"))
        for args in (["compress", "-f", "-o", ".", "--suffix", ".bmp", "b.bmp", "f1.bmp"],
                     ["compress", "-f", "-o", self.dir, "--suffix", ".bmp", "b.bmp"],
                     ["decompress", "-f", "-o", ".", "b.tvr", "b.bmp"]):
            r = run(*args, cwd=self.dir)
            self.assertEqual(r.rc, 2, (args, r))
            self.assertRegex(r.err, r"b\.bmp is the input b\.bmp")
        self.assertEqual(read(self.path("b.bmp")), before)
        movie = read(self.path("w1.BMP"))
        for base in ("w", os.path.join(".", "w"), self.path("w")):
            r = run("extract-movie", "-f", "w1.BMP", base, cwd=self.dir)
            self.assertEqual(r.rc, 2, (base, r))
            self.assertIn("w1.BMP is the input w1.BMP", r.err)
            self.assertEqual(read(self.path("w1.BMP")), movie)
        self.assertFalse(os.path.exists(self.path("w2.BMP")))
        self.assertNoLeftovers()


class Movies(ToolCase):
    def test_build_extract_and_frames_of_the_sample_series(self):
        movie = self.path("ball.tvm")
        r = self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), movie)
        text = r.text.strip()
        m = re.match(r"^(.+): 8 frames \((\d+) raw\), (\d+) -> (\d+) bytes \([\d.]+%\), 160x120 24-bit, "
                     r"key (#[0-9A-F]{6}) \(auto: occurs in no frame\), [\d.]+ s$", text)
        self.assertTrue(m, text)
        data = read(movie)
        mv = Bmp(data)
        self.assertEqual((mv.type, mv.size, int(m[4])), (b"VM", len(data), len(data)))
        self.assertEqual(int(m[3]), sum(os.path.getsize(ball(i)) for i in range(1, 9)))
        self.assertEqual("#%06X" % (mv.reserved & 0xFFFFFF), m[5])
        self.assertEqual(int(m[2]), 0)  # no frame needs to be raw for a key clash

        r = self.ok("extract-movie", movie, self.path("frame"))
        self.assertRegex(r.text, r"8 frames \(0 raw\) -> .*frame1\.BMP \.\. .*frame8\.BMP, %d -> %d bytes"
                         % (len(data), 8 * 57654))
        for i in range(1, 9):
            self.assertEqual(read(self.path("frame%d.BMP" % i)), read(ball(i)), i)
            r = self.ok("extract-frame", movie, i - 1, self.path("one%d.bmp" % i))
            self.assertEqual(read(self.path("one%d.bmp" % i)), read(ball(i)), i)
            self.assertRegex(r.text, r"frame %d of 8 \((coded|raw)\)" % (i - 1))
        self.assertNoLeftovers()

    def series(self, folder, frames, digits):
        for i, image in enumerate(frames, 1):
            self.write(os.path.join(folder, "f%0*d.BMP" % (digits, i)), image)
        return self.path(folder, "f")

    def moving_dot(self, count, bits=8, width=12, height=6, dot=None):
        bpp = bits // 8
        back = {1: b"\x10", 2: b"\x00\x01", 3: b"\x20\x30\x40"}[bpp]
        dot = dot or {1: b"\x90", 2: b"\x1f\x00", 3: b"\x00\x00\xff"}[bpp]
        frames = []
        for k in range(count):
            rows = [bytearray(back * width) for _ in range(height)]
            x = k % width
            rows[k % height][x * bpp:(x + 1) * bpp] = dot
            frames.append(make_bmp(width, height, bits, rows))
        return frames

    def test_frame_numbering_follows_the_count(self):
        for count, digits in [(2, 1), (9, 1), (10, 2), (12, 2), (100, 3)]:
            with self.subTest(count=count):
                frames = self.moving_dot(count)
                base = self.series("s%d" % count, frames, digits)
                movie = self.path("s%d.tvm" % count)
                r = self.ok("build-movie", base, movie)
                self.assertIn("%d frames" % count, r.text)
                out = self.path("s%d" % count, "g")
                self.ok("extract-movie", movie, out)
                for i, image in enumerate(frames, 1):
                    self.assertEqual(read("%s%0*d.BMP" % (out, digits, i)), image)
                # --frames names the files by the count given
                r = run("build-movie", "--frames", 2, base, movie + "2")
                if digits == 1:
                    self.assertEqual(r.rc, 0, r)
                    self.assertEqual(len(json.loads(self.ok("info", "--json", movie + "2").out)[0]["frames"]), 2)
                else:
                    self.assertFails(r, base + "1.BMP", r"no such file \(a series of 2 frames is numbered "
                                     r"with 1 digit; found .*f%s1\.BMP\)" % ("0" * (digits - 1)))

    def test_series_that_cannot_make_a_movie(self):
        dot = self.moving_dot(3)
        other_palette = make_bmp(12, 6, 8, Bmp(dot[1]).rows(), palette=bytes(4 * 256))
        cases = [
            ("misnumbered", [(f"f0{i}.BMP", dot[0]) for i in range(1, 4)], "f01.BMP",
             r"series of 3 frames is numbered with 1 digit"),
            ("lowercase", [("f1.bmp", dot[0]), ("f2.bmp", dot[1])], "f1.bmp", r"upper-case \.BMP"),
            ("single", [("f1.BMP", dot[0])], "f1.BMP", r"at least 2 frames"),
            ("none", [], "f1.BMP", r"no such file"),
            ("sizes", [("f1.BMP", dot[0]), ("f2.BMP", make_bmp(8, 6, 8, [b"\0" * 8] * 6))], "f2.BMP",
             r"is 8x6 8-bit but .*f1\.BMP is 12x6 8-bit"),
            ("palette", [("f1.BMP", dot[0]), ("f2.BMP", other_palette)], "f2.BMP",
             r"its palette differs from that of .*f1\.BMP; .*one palette \(build-movie -o OUT --depth 8 FILE\.\.\. gives"),
            ("depth", [("f1.BMP", dot[0]), ("f2.BMP", self.moving_dot(1, bits=24)[0])], "f2.BMP",
             r"is 12x6 24-bit"),
            ("truncated", [("f1.BMP", dot[0]), ("f2.BMP", dot[1][:100])], "f2.BMP", r"truncated"),
        ]
        for folder, files, culprit, reason in cases:
            if folder == "lowercase" and RUNNER:
                continue  # Windows file names ignore case: f1.bmp is f1.BMP there
            with self.subTest(folder):
                os.makedirs(self.path(folder))
                for name, image in files:
                    self.write(os.path.join(folder, name), image)
                out = self.path(folder + ".tvm")
                r = run("build-movie", self.path(folder, "f"), out)
                self.assertFails(r, self.path(folder, culprit), reason)
                self.assertFalse(os.path.exists(out))

    def test_a_counted_series_is_never_cut_short(self):
        dot = self.moving_dot(30)
        named = lambda fmt, numbers: [(fmt % i, dot[k]) for k, i in enumerate(numbers)]
        cases = [
            # (folder, files, culprit, reason)
            ("gap", named("f%02d.BMP", [i for i in range(1, 31) if i != 17]), "f17.BMP",
             r"missing from the series: .*f01\.BMP \.\. .*f16\.BMP end before it, but 13 files, .*f18\.BMP \.\. "
             r".*f30\.BMP follow; fill the gap, or give --frames 16"),
            ("gap0", named("f%d.BMP", [0, 1, 2, 4]), "f3.BMP", r"missing from the series: .*f0\.BMP .* but .*f4\.BMP follow"),
            # the frames before the gap would be numbered with fewer digits: still the gap is named
            ("gap_early", named("f%02d.BMP", [i for i in range(1, 13) if i != 5]), "f05.BMP",
             r"missing from the series: .*f01\.BMP \.\. .*f04\.BMP end before it, but 7 files, .*f06\.BMP \.\. "
             r".*f12\.BMP follow; fill the gap$"),
            ("past", named("f%d.BMP", range(1, 10)) + named("f%d.BMP", [10]), "f10.BMP",
             r"does not fit the series .*f1\.BMP \.\. .*f9\.BMP \(9 frames numbered with 1 digit\); a series of 10 "
             r"frames is numbered with 2 digits \(.*f01\.BMP \.\. .*f10\.BMP\): rename the files, or give --frames 9"),
            ("stray", named("f%d.BMP", [1, 2, 3]) + named("f%02d.BMP", [5]), "f05.BMP", r"does not fit the series"),
            ("late", named("f%d.BMP", [2, 3]), "f1.BMP", r"no such file .*; found 2 files, .*f2\.BMP \.\. .*f3\.BMP"),
        ]
        for folder, files, culprit, reason in cases:
            with self.subTest(folder):
                for name, image in files:
                    self.write(os.path.join(folder, name), image)
                out = self.path(folder + ".tvm")
                r = run("build-movie", self.path(folder, "f"), out)
                self.assertFails(r, self.path(folder, culprit), reason)
                self.assertFalse(os.path.exists(out))
        # --frames takes the part before the gap, as the message says
        r = self.ok("build-movie", "--frames", 16, self.path("gap", "f"), self.path("gap.tvm"))
        self.assertIn("16 frames", r.text)

    def test_a_series_numbered_from_zero_is_taken_whole(self):
        for count, digits in [(5, 1), (12, 2)]:
            with self.subTest(count=count):
                frames = self.moving_dot(count)
                folder = "zero%d" % count
                for i, image in enumerate(frames):
                    self.write(os.path.join(folder, "f%0*d.BMP" % (digits, i)), image)
                movie = self.path(folder + ".tvm")
                r = self.ok("build-movie", self.path(folder, "f"), movie)
                self.assertRegex(r.text, r"^.*: %d frames .*, frames .*f%s\.BMP \.\. .*f%d\.BMP\n$"
                                 % (count, "0" * digits, count - 1))
                self.ok("extract-movie", movie, self.path(folder, "g"))
                for i, image in enumerate(frames):  # frame 0 first
                    self.assertEqual(read(self.path(folder, "g%0*d.BMP" % (frame_digits(count), i + 1))), image)
                self.assertNoLeftovers(self.path(folder))

    def test_auto_key_avoids_colours_of_the_frames(self):
        # Frames that hold the form of the first few preferred keys: the chosen
        # key must avoid them, so that no frame is stored raw and every frame
        # comes back exactly.
        for bits, dot, clashing in [(8, b"\xe7", "FF00FF"), (16, b"\x1f\xf8", "FF00FF"),
                                    (24, b"\xff\x00\xff", "FF00FF")]:
            with self.subTest(bits=bits):
                frames = self.moving_dot(6, bits=bits, width=40, height=8, dot=dot)
                base = self.series("k%d" % bits, frames, 1)
                movie = self.path("k%d.tvm" % bits)
                r = self.ok("build-movie", base, movie)
                key = Bmp(read(movie)).reserved
                self.assertNotEqual("%06X" % key, clashing)
                self.assertIn("(auto: occurs in no frame)", r.text)
                self.assertIn("(0 raw)", r.text)
                form, bpp = key_form(key, bits), bits // 8
                if bits == 8:  # the key as the palette index it stands for
                    self.assertIn("key #%06X (palette index %d) (auto" % (key, form[0]), r.text)
                    self.assertIn("key #%06X (palette index %d)," % (key, form[0]), self.ok("info", movie).text)
                pixels = {row[i:i + bpp] for f in frames for row in Bmp(f).rows() for i in range(0, len(row), bpp)}
                self.assertIn(dot, pixels)
                self.assertNotIn(form, pixels)
                out = self.path("k%d" % bits, "g")
                self.ok("extract-movie", movie, out)
                for i, image in enumerate(frames, 1):
                    self.assertEqual(read("%s%d.BMP" % (out, i)), image)
                # A key that clashes is honoured with a warning; the frames that
                # hold it are stored raw and still come back exactly.
                r = self.ok("build-movie", "--key", clashing, base, movie + "2")
                self.assertRegex(r.err, r"warning: key colour #%s( \(palette index 231\))? occurs in frames after "
                                 r"the first" % clashing)
                self.assertEqual(Bmp(read(movie + "2")).reserved, int(clashing, 16))
                self.assertRegex(r.text, r"\(([1-9]\d*) raw\)")
                self.ok("extract-movie", "-f", movie + "2", out)
                for i, image in enumerate(frames, 1):
                    self.assertEqual(read("%s%d.BMP" % (out, i)), image)

    def test_damaged_movies_are_refused(self):
        data = read_movie_of_balls(self)
        h = Bmp(data).offbits
        cases = [
            ("nocount.tvm", with_field(data, h, "<I", 0), r"holds no frames"),
            ("bigcount.tvm", with_field(data, h, "<I", 100000), r"index of 100000 frames reaches past"),
            ("offset.tvm", with_field(data, h + 8, "<I", len(data)), r"data of frame 0 lie outside"),
            ("raw.tvm", with_field(data, h + 4, "<I", 0x80000000 | 100), r"raw frame 0 holds 100 bytes"),
            ("plain.tvm", with_field(data, 30, "<I", 0), r"biCompression 0"),
            ("cut.tvm", data[:len(data) // 2], r"truncated"),
        ]
        for name, movie, reason in cases:
            with self.subTest(name):
                src = self.write(name, movie)
                for args in (["extract-movie", src, self.path("o")], ["extract-frame", src, 0, self.path("o.bmp")]):
                    self.assertFails(run(*args), src, reason)
                self.assertNoLeftovers()
        r = run("extract-frame", self.write("m.tvm", data), 8, self.path("o.bmp"))
        self.assertFails(r, self.path("m.tvm"), r"has 8 frames \(indexes 0 to 7\); there is no frame 8")


def frame_digits(count):
    """Digits of the frame numbers of a series of `count` frames."""
    return 1 if count <= 9 else 2 if count <= 99 else len(str(count))


def key_form(key, bits):
    r, g, b = (key >> 16) & 255, (key >> 8) & 255, key & 255
    if bits == 8:
        return bytes([(r & 0xE0) | (g & 0x18) | (b & 0x07)])
    if bits == 16:
        return struct.pack("<H", ((key >> 8) & 0xF800) | ((key >> 5) & 0x07E0) | (key & 0x1F))
    return bytes([b, g, r])


class Info(ToolCase):
    def test_bytes_after_the_end_are_ignored_and_told_but_verify_calls_them_damaged(self):
        self.ok("compress", sample("logo_16.bmp"), self.path("x.tvr"))
        plain = self.path("rose.tvr")
        self.ok("compress", sample("rose_8.bmp"), plain)  # a plain copy
        movie = self.path("m.tvm")
        self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), movie)
        for path in (self.path("x.tvr"), plain, movie):
            with open(path, "ab") as f:
                f.write(b"junk\n")
            r = self.ok("info", path)
            self.assertIn(", 5 bytes after the end of the data ignored", r.text.splitlines()[0])
            self.assertEqual(json.loads(self.ok("info", "--json", path).text)[0]["bytes_after_end"], 5)
            r = run("verify", path)  # coded data must end where they say; a plain bitmap reads as any BMP
            self.assertEqual(r.rc, 0 if path == plain else 1, r)
            if path != plain:
                self.assertIn("but its header says", r.err)
        for path, want in ((self.path("x.tvr"), sample("logo_16.bmp")), (plain, sample("rose_8.bmp"))):
            out = self.path("out.bmp")
            r = self.ok("decompress", "-f", path, out)
            self.assertRegex(r.text, r"^.*: \d+ -> \d+ bytes, .*, 5 bytes after the end of the data ignored\n$")
            self.assertEqual(json.loads(self.ok("decompress", "-f", "--json", path, out).text)[0]
                             ["bytes_after_end"], 5)
            self.assertEqual(read(out), read(want))
        self.assertNotIn("bytes_after_end", json.loads(self.ok("info", "--json", sample("rose_8.bmp")).text)[0])

    def test_text_and_json_describe_each_kind(self):
        self.ok("compress", sample("logo_16.bmp"), self.path("logo.tvr"))
        movie = self.path("balls.tvm")
        read_movie_of_balls(self)
        files = [sample("rose_8.bmp"), self.path("logo.tvr"), movie]
        text = self.ok("info", *files).text
        self.assertRegex(text, r"rose_8\.bmp: bitmap, 140x92 8-bit, BI_RGB, 13958 bytes\n")
        self.assertRegex(text, r"logo\.tvr: compressed bitmap, 320x240 16-bit, BI_RGB, \d+ bytes, "
                               r"153654 when decoded \([\d.]+%\)\n")
        self.assertRegex(text, r"balls\.tvm: movie, 8 frames \(0 raw\), 160x120 24-bit, BI_RGB, key #[0-9A-F]{6}, "
                               r"\d+ bytes, 461232 when extracted")
        self.assertEqual(len(re.findall(r"^ +\d+  (coded|raw) +\d+ +\d+ +\d+$", text, re.M)), 8)

        facts = json.loads(self.ok("info", "--json", *files).out)
        self.assertEqual([f["kind"] for f in facts], ["bitmap", "compressed bitmap", "movie"])
        for f, path in zip(facts, files):
            b = Bmp(read(path))
            self.assertEqual((f["file"], f["width"], f["height"], f["depth"], f["size"]),
                             (path, b.width, b.height, b.bits, len(b.data)))
        self.assertEqual(facts[1]["decoded_size"], 153654)
        mv = facts[2]
        data = read(movie)
        self.assertEqual(mv["key"], "#%06X" % (Bmp(data).reserved & 0xFFFFFF))
        self.assertEqual((mv["frame_count"], mv["raw_frames"], len(mv["frames"])), (8, 0, 8))
        # The frame table matches the movie's index, data last frame first.
        h, n = Bmp(data).offbits, 8
        for k, fr in enumerate(mv["frames"]):
            size_word, offset = struct.unpack_from("<II", data, h + 4 + 8 * k)
            self.assertEqual((fr["index"], fr["length"], fr["offset"]), (k, size_word & 0x7FFFFFFF, offset))
        self.assertEqual(mv["frames"][7]["offset"], h + 8 * n + 788)
        self.assertEqual(mv["frames"][0]["offset"] + mv["frames"][0]["length"], len(data))

    def test_unreadable_files_are_errors_and_others_still_shown(self):
        bad = self.write("bad.bmp", b"nothing")
        r = run("info", sample("rose_8.bmp"), bad, self.path("missing.bmp"))
        self.assertEqual(r.rc, 1, r)
        self.assertIn("rose_8.bmp: bitmap", r.text)
        self.assertEqual(r.err_lines(), ["tavrel: %s: not a BMP file (it does not start with \"BM\")" % bad,
                                         "tavrel: %s: no such file" % self.path("missing.bmp")])
        facts = json.loads(run("info", "--json", bad, sample("rose_8.bmp")).out)
        self.assertIn("error", facts[0])
        self.assertEqual(facts[1]["kind"], "bitmap")

    def test_unusable_bitmap_is_described_with_the_problem(self):
        # What compress converts is described as what it becomes; what
        # neither the library nor the converter reads keeps its problem.
        deep = self.write("deep.bmp", make_bmp(4, 2, 32, [b"\0" * 16] * 2))
        odd = self.write("odd.bmp", make_bmp(4, 2, 7, [b"\0" * 4] * 2))
        r = self.ok("info", deep, odd)
        self.assertIn("deep.bmp: bitmap, BMP 32-bit, 4x2, 86 bytes; compress converts it to 8-bit grey, 1 level\n", r.text)
        self.assertIn("odd.bmp: bitmap, 4x2 7-bit, BI_RGB, 62 bytes; not usable: unsupported depth: 7-bit", r.text)

# ---- special files, interrupts, write failures ------------------------------

def posix_only(case):
    if RUNNER or os.name != "posix":
        case.skipTest("special files and signals of a POSIX system")


def run_with_stdout(args, stdout):
    """Runs the tool with standard output going to the file object `stdout`."""
    proc = subprocess.run([TOOL] + [str(a) for a in args], stdout=stdout, stderr=subprocess.PIPE, timeout=120)
    return proc.returncode, proc.stderr.decode("utf-8", "replace")


class FifoReader:
    """Reads a FIFO in a thread; `data` holds what arrived once `join` returns."""

    def __init__(self, path):
        import threading
        self.path = path
        self.data = b""
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        with open(self.path, "rb") as f:
            self.data = f.read()

    def join(self):
        """After the writer has finished: a reader still waiting for one is let go."""
        self.thread.join(timeout=2)
        if self.thread.is_alive():
            try:
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            self.thread.join(timeout=10)


class SpecialFiles(ToolCase):
    """Devices, FIFOs and sockets given as outputs are written in place, never replaced."""

    def device(self, name, minor):
        """A character device (1, minor: 3 null, 7 full) of this test where root may make one, so
        that a tool that replaced devices would not damage the system's; else the system's."""
        if os.geteuid() == 0:
            import stat
            path = self.path(name)
            try:
                os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
                with open(path, "wb") as f:
                    f.write(b"x")
                return path
            except OSError as e:
                if minor == 7 and e.errno == 28:  # a working full device
                    return path
                if os.path.exists(path):
                    os.unlink(path)
        return "/dev/" + name

    def setUp(self):
        super().setUp()
        posix_only(self)
        self.movie = self.path("m.tvm")
        self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), self.movie)
        self.packed = self.path("logo.tvr")
        self.ok("compress", sample("logo_16.bmp"), self.packed)

    def writers(self, out):
        """Every command that writes one output, with what it must write there."""
        return [
            (["compress", sample("logo_16.bmp"), out], read(self.packed)),
            (["decompress", self.packed, out], read(sample("logo_16.bmp"))),
            (["build-movie", os.path.join(SAMPLES, "anim", "ball"), out], read(self.movie)),
            (["extract-frame", self.movie, "3", out], read(ball(4))),
        ]

    def test_dev_null_is_written_without_force_and_stays_a_device(self):
        import stat
        null = self.device("null", 3)
        for args, _ in self.writers(null) + [(["compress", "-o", null, sample("rose_8.bmp"),
                                               sample("logo_16.bmp")], None)]:
            for force in ([], ["-f"]):
                r = run(*args, *force)
                self.assertEqual(r.rc, 0, (args, r))
                self.assertTrue(stat.S_ISCHR(os.stat(null).st_mode))
        self.assertEqual([n for n in os.listdir(os.path.dirname(null)) if ".tavrel-" in n], [])

    def test_export_writes_devices_in_place_and_refuses_a_terminal_before_decoding(self):
        png = self.path("logo.png")
        r = run("export", self.packed, png)
        if "without PNG support" in r.err:
            self.skipTest("built without a PNG writer")
        self.assertEqual(r.rc, 0, r)
        null = self.device("null", 3)
        for args in (["export", self.packed, null], ["export", self.movie, null]):
            self.assertEqual(run(*args).rc, 0, args)
        os.mkfifo(self.path("fifo"))
        reader = FifoReader(self.path("fifo"))
        self.ok("export", self.packed, self.path("fifo"))
        reader.join()
        self.assertEqual(reader.data, read(png))  # the PNG file, whatever the device's name
        # A terminal is refused first: a damaged frame would otherwise be named.
        data = bytearray(read(self.movie))
        entry = Bmp(bytes(data)).offbits + 4 + 8 * 2
        struct.pack_into("<I", data, entry, (struct.unpack_from("<I", data, entry)[0] & 0x7FFFFFFF) - 1)
        damaged = self.write("damaged.tvm", bytes(data))
        self.assertIn("frame 2 does not decode", run("export", damaged, self.path("d.gif")).err)
        master, slave = open_pty(self)
        proc = subprocess.run([TOOL, "export", damaged, "-"], stdout=slave, stderr=subprocess.PIPE, timeout=120)
        os.close(slave)
        os.close(master)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"is a terminal", proc.stderr)

    def test_fifo_output_reaches_its_reader(self):
        import stat
        for args, want in self.writers(self.path("fifo")):
            os.mkfifo(self.path("fifo"))
            reader = FifoReader(self.path("fifo"))
            r = run(*args)
            reader.join()
            self.assertEqual(r.rc, 0, (args, r))
            self.assertEqual(reader.data, want, args)
            self.assertTrue(stat.S_ISFIFO(os.stat(self.path("fifo")).st_mode))
            os.unlink(self.path("fifo"))
        # extract-movie: a frame name that is a FIFO receives that frame
        os.mkfifo(self.path("f3.BMP"))
        reader = FifoReader(self.path("f3.BMP"))
        self.ok("extract-movie", self.movie, self.path("f"))
        reader.join()
        self.assertEqual(reader.data, read(ball(3)))
        self.assertEqual(read(self.path("f4.BMP")), read(ball(4)))
        self.assertNoLeftovers()

    def test_unix_socket_output_receives_the_data(self):
        import socket
        import threading
        path = self.path("sock")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        server.listen(1)
        got = []

        def accept():
            conn, _ = server.accept()
            chunks = []
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
            got.append(b"".join(chunks))
            conn.close()
        t = threading.Thread(target=accept)
        t.start()
        r = run("compress", sample("logo_16.bmp"), path)
        t.join(timeout=60)
        server.close()
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(got, [read(self.packed)])

    def test_a_full_device_is_a_failure_with_the_reason(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        full = self.device("full", 7)
        for args, _ in self.writers(full):
            for force in ([], ["-f"]):
                self.assertFails(run(*args, *force), full, r"cannot write: No space left on device$")
        # standard output on a full device: data, result lines, info (text and JSON), help
        with open("/dev/full", "wb") as full:
            for args in (["compress", sample("logo_16.bmp"), "-"], ["compress", sample("logo_16.bmp"), self.path("x")],
                         ["info", sample("logo_16.bmp")], ["info", "--json", self.movie], ["--help"],
                         ["help", "info"]):
                rc, err = run_with_stdout(args, full)
                self.assertEqual(rc, 1, (args, err))
                self.assertEqual(err, "tavrel: (standard output): cannot write: No space left on device\n", args)

    def test_binary_data_is_not_written_to_a_terminal(self):
        master, slave = open_pty(self)
        try:
            slave_name = os.ttyname(slave)
            for args in (["compress", sample("logo_16.bmp"), "-"], ["extract-frame", self.movie, "0", "-"]):
                proc = subprocess.run([TOOL] + args, stdout=slave, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(proc.returncode, 1, args)
                self.assertRegex(proc.stderr.decode(), r"^tavrel: \(standard output\): is a terminal: binary data "
                                 r"is not written to one; redirect it .* or use --force\n$")
            r = run("compress", sample("logo_16.bmp"), slave_name)
            self.assertFails(r, slave_name, r"is a terminal: .*use --force")
            # --force writes it all the same
            import threading
            shown = []
            t = threading.Thread(target=lambda: shown.append(read_all(master, len(read(self.packed)))))
            t.start()
            proc = subprocess.run([TOOL, "compress", "-f", sample("logo_16.bmp"), "-"], stdout=slave,
                                  stderr=subprocess.PIPE, timeout=60)
            t.join(timeout=60)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertGreater(len(shown[0]), 1000)
        finally:
            os.close(master)
            os.close(slave)


def read_all(fd, want):
    """Reads from `fd` until `want` bytes arrived or it ends."""
    data = b""
    while len(data) < want:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


class Interrupts(ToolCase):
    """SIGINT and SIGTERM remove every temporary the run made; later runs remove a crash's leftovers."""

    def setUp(self):
        super().setUp()
        posix_only(self)

    def start(self, *args, ignore_sigint=False):
        import signal
        def preexec():
            if ignore_sigint:
                signal.signal(signal.SIGINT, signal.SIG_IGN)
        return subprocess.Popen([TOOL] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=preexec)

    @staticmethod
    def fifo_has_reader(fifo, writers):
        """Whether a reader has the FIFO open (a write end then opens at once); the
        end is kept in `writers`, so that the reader waits for bytes until it closes."""
        try:
            writers.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            return True
        except OSError:  # ENXIO: no reader yet
            return False

    def wait_until(self, condition, what):
        import time
        for _ in range(6000):
            if condition():
                return
            time.sleep(0.005)
        self.fail("timed out waiting for " + what)

    def big_movie(self):
        """A movie whose frames do not fit a pipe's buffer (65536 bytes)."""
        if not os.path.exists(self.path("big.tvm")):
            frames = Movies.moving_dot(self, 4, bits=24, width=200, height=120)
            self.ok("build-movie", Movies.series(self, "big", frames, 1), self.path("big.tvm"))
        return self.path("big.tvm")

    def interrupted_extract_movie(self, sig, **kw):
        """extract-movie stopped by `sig` while its private folder holds every frame."""
        os.makedirs(self.path("out"))
        os.mkfifo(self.path("out", "f1.BMP"))
        proc = self.start("extract-movie", self.big_movie(), self.path("out", "f"), **kw)
        # Once frame 1 flows into the FIFO, the other frames wait in the private folder.
        fd = os.open(self.path("out", "f1.BMP"), os.O_RDONLY | os.O_NONBLOCK)
        try:
            self.wait_until(lambda: self.nonblocking_read(fd), "frame 1 in the FIFO")
            self.assertEqual(len([n for n in os.listdir(self.path("out")) if n.startswith(".tavrel-")]), 1)
            proc.send_signal(sig)
            return proc
        finally:
            self.fd_to_close = fd

    @staticmethod
    def nonblocking_read(fd):
        try:
            return len(os.read(fd, 4096)) > 0
        except BlockingIOError:
            return False

    def tearDown(self):
        if getattr(self, "fd_to_close", None) is not None:
            os.close(self.fd_to_close)
        super().tearDown()

    def test_signals_remove_the_private_folder_and_exit_128_plus_the_signal(self):
        import signal
        for sig, status in [(signal.SIGINT, 130), (signal.SIGTERM, 143)]:
            with self.subTest(sig=sig):
                proc = self.interrupted_extract_movie(sig)
                proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, status)
                self.assertEqual(os.listdir(self.path("out")), ["f1.BMP"])
                os.close(self.fd_to_close)
                self.fd_to_close = None
                shutil.rmtree(self.path("out"))

    def test_signals_during_batch_compress_and_build_movie(self):
        import signal
        # Inputs that are FIFOs nobody writes keep the run waiting in the middle.
        os.makedirs(self.path("in"))
        os.mkfifo(self.path("in", "stuck.bmp"))
        shutil.copy(sample("logo_16.bmp"), self.path("in", "logo.bmp"))
        frames = [self.path("s", "f%d.BMP" % i) for i in (1, 2, 3)]
        os.makedirs(self.path("s"))
        shutil.copy(ball(1), frames[0])
        shutil.copy(ball(2), frames[2])
        os.mkfifo(frames[1])
        cases = [
            (["compress", "-j", "2", "-o", self.path("out"), self.path("in", "logo.bmp"), self.path("in", "stuck.bmp")],
             lambda: os.path.exists(self.path("out", "logo.tvr")), signal.SIGTERM, 143),
            (["build-movie", "--frames", "3", self.path("s", "f"), self.path("m.tvm")],
             lambda: self.fifo_has_reader(frames[1], writers), signal.SIGINT, 130),
        ]
        import time
        writers = []  # write ends of the FIFOs, held open so that their readers keep waiting
        try:
            for args, ready, sig, status in cases:
                with self.subTest(args[0]):
                    proc = self.start(*args)
                    self.wait_until(ready, "the run to be under way")
                    time.sleep(0.2)  # the run waits for the FIFO
                    self.assertIsNone(proc.poll())
                    proc.send_signal(sig)
                    proc.communicate(timeout=60)
                    self.assertEqual(proc.returncode, status)
        finally:
            for fd in writers:
                os.close(fd)
        self.assertEqual(os.listdir(self.path("out")), ["logo.tvr"])  # the finished output stays
        self.assertFalse(os.path.exists(self.path("m.tvm")))
        self.assertNoLeftovers(self.path("out"))
        self.assertNoLeftovers()

    def test_sigint_stays_ignored_when_it_was_ignored_at_start(self):
        import signal
        import time
        proc = self.interrupted_extract_movie(signal.SIGINT, ignore_sigint=True)
        time.sleep(0.3)
        self.assertIsNone(proc.poll(), "a background job ignores SIGINT")
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 143)
        self.assertEqual(os.listdir(self.path("out")), ["f1.BMP"])

    def test_a_reader_that_has_gone_ends_the_run_quietly(self):
        # As SIGPIPE would end it (status 141), but with the temporaries removed.
        inputs = [sample(n) for n in SAMPLE_BITMAPS] + [ball(i) for i in range(1, 9)]
        for args in (["compress", "-j", "2", "-o", self.path("out")] + inputs, ["compress", sample("logo_16.bmp"), "-"],
                     ["info"] + inputs):
            read_end, write_end = os.pipe()
            os.close(read_end)
            proc = subprocess.run([TOOL] + args, stdout=write_end, stderr=subprocess.PIPE, timeout=60)
            os.close(write_end)
            self.assertEqual((proc.returncode, proc.stderr), (141, b""), args)
        self.assertNoLeftovers(self.path("out"))

    def test_leftovers_of_a_crashed_run_are_removed_by_the_next(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        alive = os.getpid()
        os.makedirs(self.path("out"))
        leftovers = {
            ".logo.bmp.tavrel-%d-abcdefgh.tmp" % dead.pid: True,   # a crashed run's temporary file
            ".tavrel-%d-0123abcd" % dead.pid: True,                # and its private folder
            ".other.bmp.tavrel-%d-abcdefgh.tmp" % alive: False,    # a run still going on
            ".tavrel-%d-zzzzzzzz" % alive: False,
            ".tavrel-notapid-abcdefgh": False,                     # not our naming
            ".logo.bmp.tavrel-%d-abc.tmp" % dead.pid: False,
        }
        import time
        an_hour_ago = time.time() - 3600
        for name in leftovers:
            if name.endswith(".tmp"):
                self.write(os.path.join("out", name), b"partial")
            else:
                self.write(os.path.join("out", name, "f1.BMP"), b"partial")
            os.utime(self.path("out", name), (an_hour_ago, an_hour_ago))
        # What changed a moment ago may belong to a run of another PID namespace: kept.
        recent = ".tavrel-%d-recently" % dead.pid
        self.write(os.path.join("out", recent, "f1.BMP"), b"partial")
        leftovers[recent] = False
        for sub in (["compress", sample("logo_16.bmp"), self.path("out", "logo.bmp")],
                    ["extract-movie", read_movie_path(self), self.path("out", "g")]):
            self.ok(*sub)
            kept = sorted(n for n in os.listdir(self.path("out")) if n.startswith("."))
            self.assertEqual(kept, sorted(n for n, stale in leftovers.items() if not stale))


def read_movie_path(case):
    read_movie_of_balls(case)
    return case.path("balls.tvm")


class WriteFailures(ToolCase):
    """A file the library could not write is named with the system's reason, one line each."""

    def test_extract_movie_names_each_frame_and_the_reason(self):
        posix_only(self)
        movie = read_movie_path(self)
        os.makedirs(self.path("out"))

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (30000, 30000))  # frames are 57654 bytes
        proc = subprocess.run([TOOL, "extract-movie", movie, self.path("out", "f")], capture_output=True,
                              timeout=60, preexec_fn=small_files)
        r = Result(proc)
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(r.err.splitlines(), ["tavrel: %s: could not be written: File too large"
                                              % self.path("out", "f%d.BMP" % i) for i in range(1, 9)])
        self.assertEqual(os.listdir(self.path("out")), [])

    def test_extract_movie_on_a_full_disk(self):
        posix_only(self)
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("a small file system of its own needs root and unshare")
        movie = read_movie_path(self)
        os.makedirs(self.path("small"))
        script = ('mount -t tmpfs -o size=200k tavrel-test "$1" || exit 99; echo mounted; '
                  '"$2" extract-movie "$3" "$1/f"; rc=$?; ls -A "$1"; exit $rc')
        proc = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", self.path("small"), TOOL, movie],
                              capture_output=True, timeout=60)
        r = Result(proc)
        if not r.out.startswith(b"mounted\n"):
            self.skipTest("cannot mount a file system of its own here: " + r.err.strip())
        self.assertEqual(r.rc, 1, r)
        lines = r.err.splitlines()
        self.assertGreaterEqual(len(lines), 1, r)
        for line in lines:
            self.assertRegex(line, r"^tavrel: .*/small/f\d\.BMP: could not be written: No space left on device$")
        self.assertEqual(r.out, b"mounted\n")  # nothing moved into place, nothing left behind


class AfterTheRows(ToolCase):
    """Bytes after the pixel rows: a colour profile there keeps the image a plain copy unless
    --strip-profile; other bytes there are dropped by coding, and every summary says so."""

    def flat(self, infosize=40):
        return make_bmp(64, 8, 24, [b"\x01\x02\x03" * 64] * 8, infosize=infosize)

    def test_compress_and_info_say_what_follows_the_rows(self):
        flat = self.flat()
        cases = [
            # (name, image, summary of compress, what info adds)
            ("plain.bmp", flat, r", coded$", r"BI_RGB, \d+ bytes$"),
            ("junk.bmp", with_field(flat + b"\xAA" * 100, 2, "<I", len(flat) + 100),
             r", coded, 100 bytes after the pixel rows dropped$",
             r"; 100 bytes after the pixel rows \(dropped when compressed\)$"),
            ("profile.bmp", with_profile_after_rows(self.flat(124)),
             r", plain copy \(its colour profile lies after the pixel rows; --strip-profile codes it without\)$",
             r"; its colour profile lies after the pixel rows \(compress keeps it as a plain copy, or strips "
             r"the profile with --strip-profile\)$"),
        ]
        for name, image, summary, described in cases:
            with self.subTest(name):
                src = self.write(name, image)
                r = self.ok("compress", src, src + ".tvr")
                self.assertRegex(r.text.strip(), summary)
                self.assertRegex(self.ok("info", src).text.strip(), described)
                facts = json.loads(self.ok("info", "--json", src).out)[0]
                self.assertEqual((facts["bytes_after_rows"], facts["profile_after_rows"]),
                                 (len(image) - Bmp(image).offbits - 64 * 3 * 8, name == "profile.bmp"))
                back = self.ok("decompress", src + ".tvr", src + ".back")
                got = read(src + ".back")
                if name == "profile.bmp":  # the plain copy keeps the profile where the header says
                    self.assertEqual(got, image)
                    self.assertIn("plain copy (was not coded)", back.text)
                else:
                    self.assertSameImage(src + ".back", src)

    def test_strip_profile_codes_it_with_an_srgb_header(self):
        image = with_profile_after_rows(self.flat(124))
        src = self.write("profile.bmp", image)
        r = self.ok("compress", "--strip-profile", src, self.path("p.tvr"))
        self.assertRegex(r.text.strip(), r": %d -> \d+ bytes .*, coded, colour profile stripped \(136 bytes after "
                         r"the pixel rows\)$" % len(image))
        self.ok("decompress", self.path("p.tvr"), self.path("p.bmp"))
        got = read(self.path("p.bmp"))
        self.assertEqual(got[70:74], b"BGRs")  # 'sRGB' as the file stores it
        self.assertEqual(struct.unpack_from("<II", got, 126), (0, 0))
        self.assertEqual(len(got), len(image) - 136)
        self.assertEqual(got[134:], image[134:len(image) - 136])  # all else as it was
        self.assertEqual(got[:70], with_field(image, 2, "<I", len(got))[:70])
        self.assertEqual(Bmp(got).rows(), Bmp(image).rows())
        # without a profile past the rows the option changes nothing
        flat = self.write("flat.bmp", self.flat())
        self.ok("compress", "--strip-profile", flat, self.path("f1.tvr"))
        self.ok("compress", flat, self.path("f2.tvr"))
        self.assertEqual(read(self.path("f1.tvr")), read(self.path("f2.tvr")))

    def test_build_movie_says_the_frames_profiles_were_dropped(self):
        frames = []
        for k in range(3):
            rows = [bytearray(b"\x10\x20\x30" * 20) for _ in range(6)]
            rows[k][3 * k:3 * k + 3] = b"\x00\x00\xff"
            frames.append(with_profile_after_rows(make_bmp(20, 6, 24, rows, infosize=124)))
        for i, f in enumerate(frames, 1):
            self.write("s/f%d.BMP" % i, f)
        r = self.ok("build-movie", self.path("s", "f"), self.path("m.tvm"))
        self.assertRegex(r.text.strip(), r", the frames' colour profiles dropped \(a movie holds none\)$")
        self.ok("extract-movie", self.path("m.tvm"), self.path("s", "g"))
        for i, f in enumerate(frames, 1):
            got = read(self.path("s", "g%d.BMP" % i))
            self.assertEqual(got[70:74], b"BGRs")
            self.assertEqual(struct.unpack_from("<II", got, 126), (0, 0))
            self.assertEqual(Bmp(got).rows(), Bmp(f).rows())
        r = self.ok("build-movie", os.path.join(SAMPLES, "anim", "ball"), self.path("b.tvm"))
        self.assertNotIn("profile", r.text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
