// The exported class: forwarding, the status word and its copies, and the
// rule that GetLastError gives the status, never the error id.
#include "FileTestSupport.h"
#include "ImgDefs.h"
#include "Tavrel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Its two rows code to 8 bytes, well below the budget, so compressing it succeeds without a
// diagnostic line.
Bytes OneColourBmp()
{
    return MakeBmp({16, 2, 8, 0, 0, {}}, Repeat(Hex("42"), 32));
}

TEST(CodecObject, NewObjectReportsSuccess)
{
    CTavrelImp codec;
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0u);
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0u);
}

// Takes one object through failure, a harmless call and success. The class reports failure only as
// all ones; the reason must be read from IMG_CurrentErrorId, which lies outside the object.
TEST(CodecObject, FailureGivesAllOnesNotTheId)
{
    CTavrelImp codec;
    const Bytes bmp = OneColourBmp();
    unsigned long length = 0;
    const auto lines =
        Diagnosed([&] { EXPECT_FALSE(codec.X_IMG_CompressBmp(bmp.data(), nullptr, &length, 0)); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].id, "IMG_EID_INVALIDPARA");
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0xFFFFFFFFul);
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0xFFFFFFFFul) << "reading the status leaves it";
    EXPECT_EQ(IMG_CurrentErrorId(), IMG_EID_INVALIDPARA);

    codec.X_IMG_xFreeMem(nullptr);
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0xFFFFFFFFul) << "freeing null leaves the status";

    unsigned char* out = nullptr;
    // The last argument is an arbitrary nonzero number here and 0 elsewhere, and the call succeeds
    // with both.
    EXPECT_TRUE(codec.X_IMG_CompressBmp(bmp.data(), &out, &length, 12345));
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0u) << "a success after a failure clears the status";
    codec.X_IMG_xFreeMem(out);
}

TEST(CodecObject, CopiesTakeTheStatusAndThenGoTheirOwnWay)
{
    CTavrelImp failed;
    Diagnosed([&] { EXPECT_FALSE(failed.X_IMG_ExtractBmp(nullptr, nullptr, nullptr, 0)); });

    // Copy construction and assignment both carry over the failed status. The later success of
    // copy must change neither the source nor the other copy, so the status cannot be shared
    // between objects.
    CTavrelImp copy(failed);
    EXPECT_EQ(copy.X_IMG_GetLastError(), 0xFFFFFFFFul);
    CTavrelImp assigned;
    CTavrelImp& self = (assigned = failed);
    EXPECT_EQ(&self, &assigned);
    EXPECT_EQ(assigned.X_IMG_GetLastError(), 0xFFFFFFFFul);

    const Bytes bmp = OneColourBmp();
    unsigned char* out = nullptr;
    unsigned long length = 0;
    ASSERT_TRUE(copy.X_IMG_CompressBmp(bmp.data(), &out, &length, 0));
    copy.X_IMG_xFreeMem(out);
    EXPECT_EQ(copy.X_IMG_GetLastError(), 0u);
    EXPECT_EQ(failed.X_IMG_GetLastError(), 0xFFFFFFFFul);
    EXPECT_EQ(assigned.X_IMG_GetLastError(), 0xFFFFFFFFul);
}

// For this depth the routine returns an id together with a full copy of the bitmap. The class
// counts that as success and sets the status to 0, so the printed line is the caller's only hint
// that nothing was compressed.
TEST(CodecObject, UnsupportedDepthSucceedsWithADiagnosticLine)
{
    CTavrelImp codec;
    const Bytes bmp = MakeBmp({4, 2, 32, 0, 0, {}}, Bytes(32, 9));
    unsigned char* out = nullptr;
    unsigned long length = 0;
    const auto lines = Diagnosed([&] { EXPECT_TRUE(codec.X_IMG_CompressBmp(bmp.data(), &out, &length, 0)); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].id, "IMG_EID_PIXELFORMAT");
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0u);
    ASSERT_EQ(length, bmp.size());
    EXPECT_EQ(Bytes(out, out + length), bmp);
    codec.X_IMG_xFreeMem(out);
}

// The movie routines that go on past a fault return its id; the class still
// counts those calls a success, after the lines, while the failures the
// class never printed stay silent and all ones.
TEST(CodecObject, MovieCallsThatGoOnPastAFaultSucceed)
{
    TempDir dir;
    WriteSeries(dir / "deep",
                {MakeBmp({4, 2, 32, 0, 0, {}}, Bytes(32, 1)), MakeBmp({4, 2, 32, 0, 0, {}}, Bytes(32, 2))});
    CTavrelImp codec;
    unsigned char* movie = nullptr;
    unsigned long length = 0;
    // Both frames have 32 bits per pixel, which the row codes do not handle, yet a movie is still
    // produced. All three lines come from the bitmap encoder.
    auto lines = Diagnosed(
        [&] { EXPECT_TRUE(codec.X_IMG_CompressMovie((dir / "deep").c_str(), 2, &movie, &length, 0, 0)); });
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0u);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) {
        EXPECT_EQ(l.id, "IMG_EID_PIXELFORMAT");
        EXPECT_EQ(l.file, "codec/BMP_ENCODER.cpp");
    }
    // The movie is released before the same pointer receives the next one, as each result is a
    // separate buffer owned by the caller.
    codec.X_IMG_xFreeMem(movie);

    WriteSeries(dir / "f", {OneColourBmp(), OneColourBmp()});
    ASSERT_TRUE(codec.X_IMG_CompressMovie((dir / "f").c_str(), 2, &movie, &length, 0, 0));
    unsigned long count = 0;
    char base[] = "/nonexistent-folder/g";
    // The folder does not exist, so no frame can be written. The call still returns true and
    // reports a count of 2, with one line for each of the two frames, so the count does not prove
    // that files exist.
    lines = Diagnosed([&] { EXPECT_TRUE(codec.X_IMG_ExtractMovie(movie, base, &count, 0)); });
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0u);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].id, "IMG_EID_FILEWRITE");
    codec.X_IMG_xFreeMem(movie);

    unsigned char* untouched = nullptr;
    // A movie of a single frame is refused. It prints nothing, so the return value and the status
    // are the only signs.
    lines = Diagnosed(
        [&] { EXPECT_FALSE(codec.X_IMG_CompressMovie((dir / "f").c_str(), 1, &untouched, &length, 0, 0)); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(codec.X_IMG_GetLastError(), 0xFFFFFFFFul);
}

TEST(CodecObject, ReleaseDestroysInPlaceAndKeepsTheStorage)
{
    // The storage is a local array, aligned for the class because placement new requires it.
    // Release may therefore only run the destructor: handing this memory to operator delete would
    // be undefined behaviour.
    alignas(CTavrelImp) unsigned char storage[sizeof(CTavrelImp)];
    ITavrelCodec* codec = new (storage) CTavrelImp();
    EXPECT_EQ(codec->X_IMG_GetLastError(), 0u);
    codec->Release();
    // The storage is the host's: it is still here and reusable.
    ITavrelCodec* again = new (storage) CTavrelImp();
    EXPECT_EQ(again->X_IMG_GetLastError(), 0u);
    again->Release();
}

// The expected size is 16 bytes with 8-byte pointers and 8 with 4-byte pointers. A host provides
// the storage itself, so an added data member would outgrow space reserved for the present size.
TEST(CodecObject, ObjectIsTheTablePointerAndTheStatus)
{
    EXPECT_EQ(sizeof(CTavrelImp), sizeof(void*) + (sizeof(void*) > 4 ? 8 : 4));
}

} // namespace
