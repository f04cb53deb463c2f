// The subcommands. Each returns the process exit status: 0 when everything
// worked, 1 when some file could not be handled (after saying why).
#ifndef TAVREL_TOOL_COMMANDS_H
#define TAVREL_TOOL_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

struct Common {
    bool quiet = false;
    bool force = false;
};

enum class Direction { Compress, Decompress };

struct BitmapJob {
    Direction direction = Direction::Compress;
    std::vector<std::string> files; // IN OUT, or the inputs with outDir
    std::string outDir;             // batch mode when not empty
    unsigned jobs = 0;              // 0: one per core
};
int RunBitmaps(const BitmapJob& job, const Common& common);

struct BuildMovieJob {
    std::string base;
    std::string out;
    std::uint32_t frames = 0;         // 0: count the series on disk
    std::optional<std::uint32_t> key; // none: choose one
};
int RunBuildMovie(const BuildMovieJob& job, const Common& common);

struct ExtractMovieJob {
    std::string movie;
    std::string base;
};
int RunExtractMovie(const ExtractMovieJob& job, const Common& common);

struct ExtractFrameJob {
    std::string movie;
    std::uint32_t index = 0;
    std::string out;
};
int RunExtractFrame(const ExtractFrameJob& job, const Common& common);

struct InfoJob {
    std::vector<std::string> files;
    bool json = false;
};
int RunInfo(const InfoJob& job);

// Shared wording of results.
std::string Percent(std::uint64_t part, std::uint64_t whole); // "18.8%"
std::string Seconds(double s);                                // "0.02 s"

} // namespace tavrel

#endif
