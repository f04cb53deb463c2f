// The tool's subcommands, one file each; main() adds them in this order.
#ifndef TAVREL_TOOL_COMMANDS_H
#define TAVREL_TOOL_COMMANDS_H

#include "CommandLine.h"

namespace tavrel {

void AddCompressCommand(CommandLine& cli);     // CmdBitmap.cpp
void AddDecompressCommand(CommandLine& cli);   // CmdBitmap.cpp
void AddBuildMovieCommand(CommandLine& cli);   // CmdBuildMovie.cpp
void AddExtractMovieCommand(CommandLine& cli); // CmdExtractMovie.cpp
void AddExtractFrameCommand(CommandLine& cli); // CmdExtractFrame.cpp
void AddInfoCommand(CommandLine& cli);         // CmdInfo.cpp
void AddVerifyCommand(CommandLine& cli);       // CmdVerify.cpp
void AddExportCommand(CommandLine& cli);       // CmdExport.cpp
void AddEmbedCommand(CommandLine& cli);        // CmdEmbed.cpp
void AddRcCommand(CommandLine& cli);           // CmdRc.cpp
void AddUpdateCommand(CommandLine& cli);       // CmdUpdate.cpp

// Each command by the name it adds, so that a command line naming one needs
// only that one built (main.cpp).
struct CommandEntry {
    const char* name;
    void (*add)(CommandLine&);
};

inline constexpr CommandEntry kCommands[] = {
    {"compress", AddCompressCommand},
    {"decompress", AddDecompressCommand},
    {"build-movie", AddBuildMovieCommand},
    {"extract-movie", AddExtractMovieCommand},
    {"extract-frame", AddExtractFrameCommand},
    {"info", AddInfoCommand},
    {"verify", AddVerifyCommand},
    {"export", AddExportCommand},
    {"embed", AddEmbedCommand},
    {"rc", AddRcCommand},
    {"update", AddUpdateCommand},
};

} // namespace tavrel

#endif
