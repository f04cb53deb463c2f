// The shared rules on their own, apart from any front end: frame series
// served from memory through FileAccess, and the header checks' reading of
// OS/2 info headers by the same rule as the BMP reader's.
#include "Bmp.h"
#include "BmpReader.h"
#include "Error.h"
#include "FileAccess.h"
#include "Fixtures.h"
#include "FrameSeries.h"
#include "KeyColour.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// Files in memory, "mem/walk1.BMP" and so on: the rules must reach them
// through the access installed, never the disk.
class MemoryFiles : public ::testing::Test {
protected:
    // Puts the six series8 fixtures in the map as mem/walk1.BMP to mem/walk6.BMP and installs a
    // FileAccess whose calls all answer from it. The lambdas look in files_ at each call, so a
    // test alters the "disk" by editing the map.
    void SetUp() override
    {
        for (int k = 1; k <= 6; ++k) {
            const std::string leaf = "walk" + std::to_string(k) + ".BMP";
            files_["mem/" + leaf] = ReadFixture("series8/" + leaf);
            // A fatal failure here makes googletest skip the test body, so no rule is tried on an
            // empty frame.
            ASSERT_FALSE(files_["mem/" + leaf].empty()) << leaf;
        }
        FileAccess a;
        a.read = [this](const std::string& name) {
            auto it = files_.find(name);
            if (it == files_.end())
                throw FileError(name, "no such file");
            return it->second;
        };
        a.exists = [this](const std::string& name) { return files_.count(name) != 0; };
        a.folderOf = [](const std::string& path) {
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash);
        };
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
        // leaf.
        a.leafOf = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
        // rfind at position 0 is a starts-with test: for the folder "mem", "mem/walk1.BMP" is
        // listed as "walk1.BMP".
        a.list = [this](const std::string& folder) {
            std::vector<std::string> names;
            for (const auto& [name, data] : files_)
                if (name.rfind(folder + "/", 0) == 0)
                    names.push_back(name.substr(folder.size() + 1));
            return names;
        };
        UseFileAccess(a);
    }

    std::map<std::string, Bytes> files_;
};

TEST_F(MemoryFiles, FindsAndChecksASeries)
{
    const FoundSeries found = FindSeries("mem/walk");
    EXPECT_EQ(found.count, 6u);
    EXPECT_TRUE(found.fromZero.empty());

    KeyCensus census;
    std::vector<std::uint32_t> heard;
    // The callback must hear the running count once for each frame, in order, which is what heard
    // records.
    const Series s =
        CheckSeries("mem/walk", found.count, &census, [&](std::uint32_t done) { heard.push_back(done); });
    EXPECT_EQ(s.count, 6u);
    EXPECT_EQ(s.first.bitCount, 8);
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    // The total is of whole files, headers and colour tables included.
    std::uint64_t total = 0;
    for (const auto& [name, data] : files_)
        total += data.size();
    EXPECT_EQ(s.totalBytes, total);
}

TEST_F(MemoryFiles, NamesTheFileAtFault)
{
    struct Case {
        const char* what;
        // The cases' lambdas capture nothing, so they convert to this plain function pointer.
        void (*spoil)(std::map<std::string, Bytes>&);
        const char* file;
        const char* reason; // part of it
    };
    // Each case spoils one file. Cutting to 100 bytes leaves the 54 bytes of headers whole and
    // ends within the colour table; the XOR with 0xFF changes the first palette byte whatever its
    // value was.
    const Case cases[] = {
        {"gap", [](auto& f) { f.erase("mem/walk3.BMP"); }, "mem/walk3.BMP", "missing from the series"},
        {"truncated frame", [](auto& f) { f["mem/walk4.BMP"].resize(100); }, "mem/walk4.BMP", "truncated"},
        {"other palette", [](auto& f) { f["mem/walk5.BMP"][kHeadersSize] ^= 0xFF; }, "mem/walk5.BMP",
         "palette differs"},
    };
    // The spoilers edit the live map, so each case starts again from this copy.
    const auto original = files_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files_ = original;
        c.spoil(files_);
        try {
            // Both calls stand inside the try, so the fault may be found by the search or by the
            // check.
            const FoundSeries found = FindSeries("mem/walk");
            CheckSeries("mem/walk", found.count, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const FileError& e) {
            EXPECT_EQ(e.file(), c.file);
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// A bitmap whose info header is `infoSize` bytes long (at least 12), 1x1 at 24 bits.
Bytes WithInfoSize(std::uint32_t infoSize)
{
    // The pixels start at least 40 bytes after the file header: sizes 12 and 40 both give 54, size
    // 64 gives 78. After a shorter header there is an unused gap.
    const std::uint32_t offBits = IMG_FILE_HEADER_SIZE + std::max<std::uint32_t>(infoSize, 40);
    // One 24-bit pixel takes 3 bytes, padded to a row of 4. Fields not set below stay zero,
    // compression among them.
    Bytes b(offBits + 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    IMG_Write32(b.data() + IMG_OFS_SIZE, static_cast<std::uint32_t>(b.size()));
    IMG_Write32(b.data() + IMG_OFS_OFFBITS, offBits);
    IMG_Write32(b.data() + IMG_OFS_BISIZE, infoSize);
    // The 12-byte header has 16-bit width and height, so planes and depth follow at once. The
    // longer ones have 32-bit sizes; a 16-byte header ends just after the depth field.
    if (infoSize == 12) {
        IMG_Write16(b.data() + IMG_OFS_WIDTH, 1);
        IMG_Write16(b.data() + IMG_OFS_WIDTH + 2, 1);
        IMG_Write16(b.data() + IMG_OFS_WIDTH + 4, 1);
        IMG_Write16(b.data() + IMG_OFS_WIDTH + 6, 24);
    } else {
        IMG_Write32(b.data() + IMG_OFS_WIDTH, 1);
        IMG_Write32(b.data() + IMG_OFS_HEIGHT, 1);
        IMG_Write16(b.data() + IMG_OFS_PLANES, 1);
        IMG_Write16(b.data() + IMG_OFS_BITCOUNT, 24);
    }
    return b;
}

TEST(Os2Headers, HeaderChecksAndReaderShareOneRule)
{
    struct Case {
        std::uint32_t size;
        bool os2;
    };
    // 65 stands beside 64 to show that the rule takes that exact size and not a range around it.
    const Case cases[] = {{12, true},  {16, true}, {24, true},  {40, false},  {52, false},
                          {56, false}, {64, true}, {65, false}, {108, false}, {124, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(imageio::IsOs2HeaderSize(c.size), c.os2);
        const Bytes image = WithInfoSize(c.size);
        const Header h = ReadHeader("x.bmp", image);
        EXPECT_EQ(h.os2, c.os2);
        EXPECT_EQ(h.width, 1);
        EXPECT_EQ(h.bitCount, 24);
        // The compression check must refuse an OS/2 header even though ReadHeader and the BMP
        // reader accept it.
        if (c.os2) {
            EXPECT_THROW(CheckForCompression("x.bmp", image), FileError);
        }
        // The BMP reader takes every one of them, OS/2 or Windows.
        const imageio::Image img = imageio::ReadBmp(image.data(), image.size());
        EXPECT_EQ(img.width, 1u);
    }
}

} // namespace
} // namespace tavrel
