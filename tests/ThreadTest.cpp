// Several host threads driving the library at once, through the public
// header only: on objects of their own, where every status is the thread's
// own, and on one shared object, whose status is always one of the two
// values. Run under ThreadSanitizer by the tsan preset (label "tsan").
#include "Tavrel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 40;

// A bitmap that codes (rows of one colour each), different per thread.
Bytes ThreadBmp(int t)
{
    Bytes pixels;
    for (int row = 0; row < 4; ++row)
        pixels = Concat({pixels, Repeat(Bytes{static_cast<unsigned char>(t * 4 + row)}, 32)});
    return MakeBmp({32, 4, 8, 0, 0, {}}, pixels);
}

// One round: a compression and an extraction that succeed, then a call that
// fails (and prints one diagnostic line). False when a result is wrong.
bool Round(CTavrelImp& codec, const Bytes& bmp, bool checkStatus)
{
    unsigned char* packed = nullptr;
    unsigned long packedLength = 0;
    if (!codec.X_IMG_CompressBmp(bmp.data(), &packed, &packedLength, 0))
        return false;
    if (checkStatus && codec.X_IMG_GetLastError() != 0)
        return false;
    unsigned char* back = nullptr;
    unsigned long backLength = 0;
    const bool extracted = codec.X_IMG_ExtractBmp(packed, &back, &backLength, 0);
    codec.X_IMG_xFreeMem(packed);
    if (!extracted)
        return false;
    const bool same = Bytes(back, back + backLength) == bmp;
    codec.X_IMG_xFreeMem(back);
    if (!same)
        return false;
    if (codec.X_IMG_ExtractBmp(nullptr, &back, &backLength, 0))
        return false;
    return !checkStatus || codec.X_IMG_GetLastError() == 0xFFFFFFFFul;
}

// Runs `body(t)` on kThreads threads at once; the number of them that failed.
template <class F> int OnThreads(F body)
{
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            if (!body(t))
                ++failed;
        });
    for (auto& th : threads)
        th.join();
    return failed.load();
}

TEST(Threads, ObjectsOfTheirOwnKeepTheirOwnStatus)
{
    int failed = 0;
    const auto lines = Diagnosed([&] {
        failed = OnThreads([](int t) {
            CTavrelImp codec;
            const Bytes bmp = ThreadBmp(t);
            for (int r = 0; r < kRounds; ++r)
                if (!Round(codec, bmp, true))
                    return false;
            return true;
        });
    });
    EXPECT_EQ(failed, 0);
    // One whole line per failure: lines from several threads never interleave.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRounds));
    for (const auto& l : lines)
        EXPECT_EQ(l.id, "IMG_EID_INVALIDPARA");
}

TEST(Threads, ASharedObjectGivesOneOfTheTwoStatusValues)
{
    CTavrelImp shared;
    std::atomic<bool> strange{false};
    int failed = 0;
    const auto lines = Diagnosed([&] {
        failed = OnThreads([&](int t) {
            const Bytes bmp = ThreadBmp(t);
            for (int r = 0; r < kRounds; ++r) {
                if (!Round(shared, bmp, false))
                    return false;
                const unsigned long status = shared.X_IMG_GetLastError();
                if (status != 0 && status != 0xFFFFFFFFul)
                    strange = true;
                CTavrelImp copy(shared); // copies read the status while others write it
                const unsigned long copied = copy.X_IMG_GetLastError();
                if (copied != 0 && copied != 0xFFFFFFFFul)
                    strange = true;
            }
            return true;
        });
    });
    EXPECT_EQ(failed, 0) << "every call's own result is right whatever the others do";
    EXPECT_FALSE(strange.load());
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRounds));

    unsigned char* out = nullptr;
    unsigned long length = 0;
    const Bytes bmp = ThreadBmp(0);
    ASSERT_TRUE(shared.X_IMG_CompressBmp(bmp.data(), &out, &length, 0));
    shared.X_IMG_xFreeMem(out);
    EXPECT_EQ(shared.X_IMG_GetLastError(), 0u) << "once the threads are done, the last call's result";
}

} // namespace
