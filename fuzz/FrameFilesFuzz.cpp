// Frame files from hostile bytes: the input is written to a series of files
// in a temporary folder, which are then loaded, checked and built into a
// movie. A movie that builds must extract again to the same pixels.
// Input: frame count (low 3 bits of byte 0), key colour (4 bytes), then the
// frame files, each a 16-bit length and that many bytes (length 0: the file
// is missing); when there are fewer files than frames they repeat.
#include "FuzzFiles.h"
#include "FuzzSupport.h"

#include "BMP_IO.h"
#include "Tavrel.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzOptions opt{data, size};
    const std::uint32_t n = opt.Byte() % 8u;
    std::uint32_t key = opt.Word();
    key |= static_cast<std::uint32_t>(opt.Word()) << 16;

    std::vector<std::vector<unsigned char>> pieces;
    while (opt.size > 0 && pieces.size() < 8) {
        std::size_t length = opt.Word();
        if (length > opt.size)
            length = opt.size;
        pieces.emplace_back(opt.data, opt.data + length);
        opt.data += length;
        opt.size -= length;
    }
    const std::string base = (FuzzTempDir() / "in").string();
    std::vector<const std::vector<unsigned char>*> files;
    for (std::uint32_t k = 0; k < n && !pieces.empty(); ++k) {
        const auto& piece = pieces[k % pieces.size()];
        files.push_back(&piece);
        if (!piece.empty())
            FuzzWriteFile(FuzzFrameName(base, n, k), piece.data(), piece.size());
    }

    // The file routines one by one on the first file.
    const std::string first = FuzzFrameName(base, n == 0 ? 1 : n, 0);
    unsigned char* image = nullptr;
    if (IMG_LoadBmpFile(first.c_str(), &image) == 0) {
        const std::uint32_t bfSize = IMG_Read32(image + IMG_OFS_SIZE);
        FUZZ_CHECK(bfSize >= 54 && bfSize <= pieces[0].size());
        FUZZ_CHECK(std::memcmp(image, pieces[0].data(), bfSize) == 0);
        IMG_Free(image);
    }
    unsigned char info[40];
    IMG_ReadBmpInfo(first.c_str(), info);
    const bool seriesOk = IMG_CheckFrameFiles(base.c_str(), n) == 0;

    CTavrelImp codec;
    unsigned char* movie = nullptr;
    unsigned long length = 0;
    if (codec.X_IMG_CompressMovie(base.c_str(), n, &movie, &length, key, 0)) {
        FUZZ_CHECK(seriesOk && n >= 2);
        FUZZ_CHECK(movie != nullptr && movie[0] == 'V' && movie[1] == 'M');
        FUZZ_CHECK(IMG_Read32(movie + IMG_OFS_SIZE) == length);
        FUZZ_CHECK(IMG_Read32(movie + IMG_OFS_RESERVED1) == key);
        std::unique_ptr<unsigned char[]> exact(new unsigned char[length]);
        std::memcpy(exact.get(), movie, length);
        codec.X_IMG_xFreeMem(movie);

        const std::string outBase = (FuzzTempDir() / "out").string();
        std::string name = outBase;
        unsigned long count = 0;
        const bool coded = (IMG_Read32(exact.get() + IMG_OFS_COMPRESSION) & IMG_FLAG_COMPRESSED) != 0;
        const bool extracted = codec.X_IMG_ExtractMovie(exact.get(), name.data(), &count, 0);
        FUZZ_CHECK(extracted == coded); // a movie of a depth without row code is refused
        if (extracted) {
            FUZZ_CHECK(count == n);
            const std::uint32_t h = IMG_Read32(exact.get() + IMG_OFS_OFFBITS);
            const std::uint32_t width = IMG_Read32(exact.get() + IMG_OFS_WIDTH);
            const std::uint32_t height = IMG_Read32(exact.get() + IMG_OFS_HEIGHT);
            const std::uint32_t bpp = IMG_Read16(exact.get() + IMG_OFS_BITCOUNT) / 8u;
            const std::uint32_t stride = (width * bpp + 3) & ~3u;
            for (std::uint32_t k = 0; k < n; ++k) {
                std::vector<unsigned char> out;
                FUZZ_CHECK(FuzzReadFile(FuzzFrameName(outBase, n, k), &out));
                FUZZ_CHECK(out.size() == h + static_cast<std::size_t>(stride) * height);
                const auto& in = *files[k];
                for (std::uint32_t r = 0; r < height && width * bpp != 0; ++r) {
                    const std::size_t at = h + static_cast<std::size_t>(r) * stride;
                    FUZZ_CHECK(at + width * bpp <= in.size());
                    FUZZ_CHECK(std::memcmp(out.data() + at, in.data() + at, width * bpp) == 0);
                }
            }
        }
    } else {
        FUZZ_CHECK(movie == nullptr);
    }
    FuzzEmptyTempDir();
    return 0;
}
