// Runs a fuzz target over files without the fuzzer: every file named on the
// command line, and every file inside every folder named (not recursive).
// A crash input found by the fuzzer reruns with `<target>_replay crash-...`.
// Folders that do not exist are skipped; no input at all is a failure.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(TAVREL_REPLAY_LIMIT)
#include "TestSeams.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
#if defined(TAVREL_REPLAY_LIMIT)
    IMG_SeamLimitBlocks(64u << 20); // as IMG_Malloc does in fuzz builds
#endif
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else if (std::filesystem::is_regular_file(p)) {
            files.push_back(p);
        } else if (!std::filesystem::exists(p)) {
            // A target without regression inputs yet has no folder for them.
            std::fprintf(stderr, "skipping missing %s\n", argv[i]);
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return files.empty() ? 1 : 0;
}
