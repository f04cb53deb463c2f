#!/usr/bin/env python3
"""Interoperability: an independent decoder (ImageMagick's compare) reads
every bitmap the tool decompresses and every frame it extracts, and finds
each pixel-identical to its source.

    TAVREL_TOOL=tavrel TAVREL_SAMPLES=samples TAVREL_IMAGEMAGICK=compare python3 interop_test.py
(TAVREL_IMAGEMAGICK may also name ImageMagick 7's `magick`.) Exits 77 when
ImageMagick is missing, which CTest reports as skipped.
"""
import os
import shutil
import subprocess
import sys
import tempfile

TOOL = os.environ["TAVREL_TOOL"]
SAMPLES = os.environ["TAVREL_SAMPLES"]
IM = os.environ.get("TAVREL_IMAGEMAGICK", "")
# Cross builds run the tool through the build's emulator (a Wine wrapper): run_tool.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import run_tool  # noqa: E402


def im(*args):
    if os.path.basename(IM).startswith("magick"):
        return [IM] + list(args)
    # compare, compare-im6.q16, ...; convert sits beside it under the same suffix
    return [IM.replace("compare", args[0], 1)] + list(args[1:])


def tool(*args):
    r = run_tool([TOOL] + list(args), capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("tavrel %s failed: %s" % (" ".join(args), r.stderr))
    return r.stdout


failures = []
checked = 0


def same_pixels(got, want):
    """compare -metric AE prints the number of differing pixels on standard error."""
    global checked
    r = subprocess.run(im("compare", "-metric", "AE", want, got, "null:"), capture_output=True, text=True)
    count = r.stderr.strip()
    checked += 1
    if r.returncode != 0 or count != "0":
        failures.append("%s differs from %s: %s" % (got, want, count or r.stderr))
    else:
        print("identical: %s = %s" % (os.path.basename(got), want))


def main():
    if not IM or shutil.which(IM) is None:
        print("ImageMagick not found; install imagemagick to run this test")
        return 77
    # The decoder must see a difference where there is one.
    a, b = (os.path.join(SAMPLES, "anim", "ball%d.BMP" % i) for i in (1, 2))
    r = subprocess.run(im("compare", "-metric", "AE", a, b, "null:"), capture_output=True, text=True)
    if r.stderr.strip() in ("", "0"):
        print("FAIL: compare finds no difference between two different frames: %r" % r.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="tavrel-interop-")
    try:
        for name in ("rose_8.bmp", "logo_16.bmp", "wizard_24.bmp"):
            src = os.path.join(SAMPLES, name)
            packed, back = os.path.join(work, name + ".tvr"), os.path.join(work, name)
            tool("compress", src, packed)
            tool("decompress", packed, back)
            same_pixels(back, src)

        frames = [os.path.join(SAMPLES, "anim", "ball%d.BMP" % i) for i in range(1, 9)]
        # The same frames as a 16-bit BI_BITFIELDS series, written by ImageMagick itself.
        os.makedirs(os.path.join(work, "s16"))
        frames16 = []
        for i, f in enumerate(frames, 1):
            out = os.path.join(work, "s16", "ball%d.BMP" % i)
            subprocess.run(im("convert", f, "-define", "bmp:subtype=RGB565", "BMP:" + out), check=True)
            frames16.append(out)
        for label, sources in (("24", frames), ("16", frames16)):
            base = os.path.join(os.path.dirname(sources[0]), "ball")
            movie = os.path.join(work, "ball%s.tvm" % label)
            tool("build-movie", base, movie)
            os.makedirs(os.path.join(work, "x" + label))
            tool("extract-movie", movie, os.path.join(work, "x" + label, "f"))
            for i, src in enumerate(sources, 1):
                same_pixels(os.path.join(work, "x" + label, "f%d.BMP" % i), src)
                one = os.path.join(work, "one%s_%d.bmp" % (label, i))
                tool("extract-frame", movie, str(i - 1), one)
                same_pixels(one, src)
        # V5 bitmaps whose colour profile follows the rows: kept as a plain copy,
        # coded with --strip-profile, and frames of a movie; every result must be
        # one ImageMagick reads (a header pointing past the file it refuses).
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from tool_test import make_bmp, with_profile_after_rows
        v5 = os.path.join(work, "v5.bmp")
        with open(v5, "wb") as f:
            f.write(with_profile_after_rows(make_bmp(64, 8, 24, [b"\x01\x02\x03" * 64] * 8, infosize=124)))
        for extra in ([], ["--strip-profile"]):
            packed, back = os.path.join(work, "v5%d.tvr" % len(extra)), os.path.join(work, "v5%d.bmp" % len(extra))
            tool("compress", *extra, v5, packed)
            tool("decompress", packed, back)
            same_pixels(back, v5)
        os.makedirs(os.path.join(work, "v5s"))
        for i in (1, 2, 3):
            rows = [bytes([16 * i, 32, 48]) * 20] * 6
            with open(os.path.join(work, "v5s", "f%d.BMP" % i), "wb") as f:
                f.write(with_profile_after_rows(make_bmp(20, 6, 24, rows, infosize=124)))
        tool("build-movie", os.path.join(work, "v5s", "f"), os.path.join(work, "v5.tvm"))
        tool("extract-movie", os.path.join(work, "v5.tvm"), os.path.join(work, "v5s", "g"))
        for i in (1, 2, 3):
            same_pixels(os.path.join(work, "v5s", "g%d.BMP" % i), os.path.join(work, "v5s", "f%d.BMP" % i))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("%d images checked, %d differ" % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
