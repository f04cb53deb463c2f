// Writes the cases of the device decoder's run on ARM: every fixture and
// sample (plain, and compressed by the library), the frame series built into
// movies, and the corpus bitmaps and movies the library decodes, each as
// N.in (the file) and N.out (the library's pixels, every frame, top row
// first), listed in cases.txt as "N NAME". Usage:
//     tavrel_device_reference SOURCE_DIR OUT_DIR
#include "LibraryPixels.h"

#include "Tavrel.h"
#include "tavrel_device.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

PixelBytes ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return PixelBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const PixelBytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Cases {
    fs::path out;
    std::ofstream list;
    int count = 0;

    // Kept when the library decodes it and the device decoder is meant to
    // (not a refusal its header names).
    void Add(const std::string& name, const PixelBytes& raw)
    {
        const PixelBytes file = CappedToLength(raw);
        const LibraryPixels library = PixelsOfLibrary(file);
        if (library.outcome != LibraryPixels::Decoded || library.width == 0 || library.height == 0 ||
            (library.bitCount != 8 && library.bitCount != 16 && library.bitCount != 24))
            return;
        PixelBytes pixels;
        for (const PixelBytes& frame : library.frames)
            pixels.insert(pixels.end(), frame.begin(), frame.end());
        const std::string n = std::to_string(count++);
        WriteWhole(out / (n + ".in"), file);
        WriteWhole(out / (n + ".out"), pixels);
        list << n << ' ' << name << '\n';
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path source = argv[1];
    Cases cases{argv[2], {}, 0};
    fs::create_directories(cases.out);
    cases.list.open(cases.out / "cases.txt", std::ios::trunc);
    CTavrelImp codec;

    std::vector<fs::path> bitmaps;
    for (const char* folder : {"tests/fixtures", "samples"})
        for (const auto& entry : fs::directory_iterator(source / folder))
            if (entry.path().extension() == ".bmp")
                bitmaps.push_back(entry.path());
    std::sort(bitmaps.begin(), bitmaps.end());
    for (const fs::path& path : bitmaps) {
        const PixelBytes bmp = ReadWhole(path);
        cases.Add(path.filename().string(), bmp);
        unsigned char* out = nullptr;
        unsigned long length = 0;
        if (codec.X_IMG_CompressBmp(bmp.data(), &out, &length, 0))
            cases.Add(path.filename().string() + " compressed", PixelBytes(out, out + length));
        codec.X_IMG_xFreeMem(out);
    }
    for (const char* base : {"tests/fixtures/series8/walk", "tests/fixtures/series16/walk",
                             "tests/fixtures/series24/walk", "samples/anim/ball"}) {
        unsigned char* out = nullptr;
        unsigned long length = 0;
        const unsigned long frames = std::string(base).find("ball") != std::string::npos ? 8 : 6;
        if (codec.X_IMG_CompressMovie((source / base).string().c_str(), frames, &out, &length, 0xFF00FF, 0))
            cases.Add(std::string(base) + " movie", PixelBytes(out, out + length));
        codec.X_IMG_xFreeMem(out);
    }
    std::vector<fs::path> corpus;
    for (const auto& entry : fs::directory_iterator(source / "fuzz/corpus/device_decode"))
        corpus.push_back(entry.path());
    std::sort(corpus.begin(), corpus.end());
    for (const fs::path& path : corpus)
        cases.Add("fuzz/corpus/device_decode/" + path.filename().string(), ReadWhole(path));
    std::printf("%d cases in %s\n", cases.count, cases.out.string().c_str());
    return cases.count > 0 ? 0 : 1;
}
