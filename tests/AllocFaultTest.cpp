// Every allocation of every working operation fails in turn (and, in a second
// pass, every allocation from the k-th on): the operation must fail with
// IMG_EID_MEMALLOC and its one line, leave its outputs as the failure tables
// say, change no frame file, and give back every block it took.
#include "FaultLoop.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const FaultPass kAllocPasses[] = {
    {IMG_SeamBit(IMG_SEAM_MALLOC), false, IMG_SeamShort::All},
    {IMG_SeamBit(IMG_SEAM_MALLOC), true, IMG_SeamShort::All},
};

std::string FixtureTestName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string n = info.param;
    for (char& c : n)
        if (c == '.' || c == '/')
            c = '_';
    return n;
}

// Runs both passes; the allocation count is the same in both.
std::uint64_t AllocationPoints(FaultOperation& op)
{
    std::uint64_t points = FailEachInTurn(op, kAllocPasses[0]);
    EXPECT_EQ(FailEachInTurn(op, kAllocPasses[1]), points);
    return points;
}

Bytes Compressed(const Bytes& bmp)
{
    ExactCopy in(bmp);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    Quietly([&] { return CTavrelImp().X_IMG_CompressBmp(in.data.get(), &out, &length, 0); });
    Bytes r(out, out + length);
    CTavrelImp().X_IMG_xFreeMem(out);
    return r;
}

class CompressAllocFault : public ::testing::TestWithParam<const char*> {};
class ExtractAllocFault : public ::testing::TestWithParam<const char*> {};
class MovieAllocFault : public ::testing::TestWithParam<const char*> {};

TEST_P(CompressAllocFault, FailsEachAllocationInTurn)
{
    BitmapOperation op(true, LoadFixture(GetParam()));
    EXPECT_EQ(AllocationPoints(op), 1u) << "compression allocates its result only";
}

TEST_P(ExtractAllocFault, FailsEachAllocationInTurn)
{
    const Bytes packed = Compressed(LoadFixture(GetParam()));
    ASSERT_TRUE(Field32(packed, 30) & IMG_FLAG_COMPRESSED) << "the fixture must code";
    BitmapOperation op(false, packed);
    EXPECT_EQ(AllocationPoints(op), 1u) << "decompression allocates its result only";
}

TEST_P(MovieAllocFault, CompressFailsEachAllocationInTurn)
{
    CompressMovieOperation op(GetParam());
    const auto points = AllocationPoints(op);
    // The index block, the movie block and one block per frame load.
    EXPECT_GE(points, 2u + op.Count());
    std::printf("X_IMG_CompressMovie over %s: %llu allocations\n", GetParam(),
                static_cast<unsigned long long>(points));
}

TEST_P(MovieAllocFault, ExtractFailsEachAllocationInTurn)
{
    CompressMovieOperation movie(GetParam());
    ExtractMovieOperation op(movie.Movie(), movie.Count());
    EXPECT_EQ(AllocationPoints(op), 3u) << "the index copy and two working frames";
}

TEST_P(MovieAllocFault, ExtractByIndexFailsEachAllocationInTurn)
{
    CompressMovieOperation movie(GetParam());
    for (unsigned index : {0u, 1u, movie.Count() - 1}) {
        SCOPED_TRACE("frame " + std::to_string(index));
        ExtractByIndexOperation op(movie.Movie(), static_cast<unsigned short>(index));
        EXPECT_EQ(AllocationPoints(op), 3u) << "the index copy and two working frames";
    }
}

// Plain copies too: the rose photo does not pay, the 32-bit one has no row code.
INSTANTIATE_TEST_SUITE_P(Fixtures, CompressAllocFault,
                         ::testing::Values("logo_8.bmp", "logo_16.bmp", "logo_16_565.bmp", "logo_24.bmp",
                                           "rose_8.bmp", "rose_24.bmp", "rose_32.bmp"),
                         FixtureTestName);
INSTANTIATE_TEST_SUITE_P(Fixtures, ExtractAllocFault,
                         ::testing::Values("logo_8.bmp", "logo_16.bmp", "logo_16_565.bmp", "logo_24.bmp"),
                         FixtureTestName);
INSTANTIATE_TEST_SUITE_P(Series, MovieAllocFault,
                         ::testing::Values("series8", "series16", "series24", "noise"), FixtureTestName);

} // namespace
