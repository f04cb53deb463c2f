#!/usr/bin/env python3
"""Figures of the conversion's dithering modes on ImageMagick's images: the
sizes the library codes and the PSNR against the source, plain and after a
Gaussian blur of sigma 1 (what the eye sees of dithering from a distance);
movie frames stored raw and pixels changed. With --pictures DIR it also
writes the README's 4x crops instead. Not a test: it prints, nothing fails.

    python3 conversion_figures.py path/to/tavrel [--pictures DIR]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

MODES = ("none", "auto", "ordered", "diffusion")


def magick(*args):
    subprocess.run(["convert", *args], check=True)


def psnr(a, b, work, blur=None):
    if blur:
        pair = []
        for n, path in enumerate((a, b)):
            pair.append(os.path.join(work, "blur%d.png" % n))
            magick(path, "-blur", "0x%s" % blur, pair[-1])
        a, b = pair
    p = subprocess.run(["compare", "-metric", "PSNR", a, b, "null:"], capture_output=True)
    return p.stderr.decode().split()[0]


class Figures:
    def __init__(self, tool, work):
        self.tool, self.work = tool, work

    def path(self, name):
        return os.path.join(self.work, name)

    def run(self, *args):
        return subprocess.run([self.tool, *args], capture_output=True, check=True).stdout.decode()

    def compress(self, src, depth, mode, colours=None):
        """(size of the .tvr, the BMP decoded)."""
        tvr, bmp = self.path("x.tvr"), self.path("x-%s-%s.bmp" % (depth, mode))
        extra = ["--colors", str(colours)] if colours else ["--depth", str(depth)]
        self.run("compress", "-f", "-q", *extra, "--dither", mode, src, tvr)
        self.run("decompress", "-f", "-q", tvr, bmp)
        return os.path.getsize(tvr), bmp

    def images(self):
        ui = self.path("ui.png")
        # A UI-like picture: flat panels, a title bar, a button, a disc.
        magick("-size", "800x480", "xc:#f0f0f0", "-fill", "#3060c0", "-draw", "rectangle 0,0 800,40",
               "-fill", "white", "-draw", "roundrectangle 40,80 360,200 8,8", "-fill", "#d04040", "-draw",
               "circle 600,200 660,200", "-fill", "#e0e4ea", "-draw", "rectangle 40,260 360,300",
               "-depth", "8", ui)
        made = {"ui 800x480": ui}
        for name, args in (("logo:", ["logo:"]), ("netscape:", ["netscape:"]),
                           ("rose: x4", ["rose:", "-scale", "400%"]),
                           ("plasma 1920x1080", ["-seed", "7", "-size", "1920x1080", "plasma:fractal", "-depth", "8"])):
            made[name] = self.path(name.split(":")[0].split()[0] + ".png")
            magick(*args, made[name])
        return made

    def table(self, images):
        print("%-18s %5s %-10s %10s %8s %8s" % ("image", "depth", "dither", "bytes", "PSNR", "blurred"))
        for name, depth in (("ui 800x480", 16), ("logo:", 16), ("netscape:", 16), ("plasma 1920x1080", 16),
                            ("rose: x4", 8), ("plasma 1920x1080", 8)):
            src = images[name]
            for mode in MODES:
                size, bmp = self.compress(src, depth, mode)
                print("%-18s %5d %-10s %10d %8s %8s" % (name, depth, mode, size, psnr(src, bmp, self.work),
                                                        psnr(src, bmp, self.work, blur=1)))

    def movie(self, images):
        # Ten frames of the plasma picture with a white square moving over it.
        base = self.path("plasma640.png")
        magick(images["plasma 1920x1080"], "-resize", "640x360", base)
        files = []
        for k in range(10):
            files.append(self.path("f%d.png" % k))
            magick(base, "-fill", "white", "-draw", "rectangle %d,100 %d,140" % (40 + 40 * k, 80 + 40 * k), files[-1])
        print("\nmovie of 10 plasma frames (640x360) with a moving square")
        print("%5s %-10s %4s %10s %s" % ("depth", "dither", "raw", "bytes", "pixels changed, frames 1 to 9"))
        for depth, modes in ((24, ("none",)), (16, MODES), (8, MODES)):
            for mode in modes:
                movie = self.path("m.tvm")
                self.run("build-movie", "-f", "-q", "--depth", str(depth), "--dither", mode, "-o", movie, *files)
                facts = json.loads(self.run("info", "--json", movie))[0]
                changed = [f["changed"] for f in facts["frames"][1:]]
                print("%5d %-10s %4d %10d %s" % (depth, mode if depth != 24 else "(source)", facts["raw_frames"],
                                                 facts["size"], " ".join(map(str, changed))))

    def pictures(self, out):
        # Flat art at 16 bits and a gradient at 8 bits (8 colours), each a
        # 4x crop: the source, then none, auto, ordered and diffusion.
        os.makedirs(out, exist_ok=True)
        art = self.path("art.png")
        magick("logo:", "-crop", "64x48+400+160", "+repage", art)
        ramp = self.path("ramp.png")
        magick("-size", "64x48", "gradient:#1d3557-#f4a261", "-depth", "8", ramp)
        for name, src, depth, colours in (("flat-art-16-bit", art, 16, None), ("gradient-8-bit", ramp, 8, 8)):
            tiles = [src] + [self.compress(src, depth, mode, colours)[1] for mode in MODES]
            args = []
            for t in tiles:
                args += ["(", t, "-scale", "400%", "-bordercolor", "white", "-border", "2", ")"]
            magick(*args, "+append", "-strip", os.path.join(out, name + ".png"))
            print(os.path.join(out, name + ".png"))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    work = tempfile.mkdtemp(prefix="tavrel-figures-")
    try:
        figures = Figures(sys.argv[1], work)
        if len(sys.argv) == 4 and sys.argv[2] == "--pictures":
            figures.pictures(sys.argv[3])
            return
        images = figures.images()
        figures.table(images)
        figures.movie(images)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
